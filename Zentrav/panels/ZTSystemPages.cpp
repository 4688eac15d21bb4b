/*
 * Holds the page factory in force as one global pointer, where null stands for a built-in factory
 * with no members set.
 */
#include "panels/ZTSystemPages.h"


namespace {

const ZTSystemPageFactory g_standardFactory;
const ZTSystemPageFactory* g_factory = nullptr;

} // namespace

const ZTSystemPageFactory& ZTGetSystemPageFactory() { return g_factory ? *g_factory : g_standardFactory; }

void ZTSetSystemPageFactory(const ZTSystemPageFactory* factory) { g_factory = factory; }

