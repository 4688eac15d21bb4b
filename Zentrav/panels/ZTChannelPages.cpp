/*
 * Holds one unowned factory pointer for the whole program; while it is null, lookups answer a
 * factory with no members set.
 */
#include "panels/ZTChannelPages.h"

namespace {

const ZTChannelPageFactory g_standardFactory;
const ZTChannelPageFactory* g_factory = nullptr;

} // namespace

const ZTChannelPageFactory& ZTGetChannelPageFactory() { return g_factory ? *g_factory : g_standardFactory; }

void ZTSetChannelPageFactory(const ZTChannelPageFactory* factory) { g_factory = factory; }
