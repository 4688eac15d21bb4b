/*
 * Wraps the platform's page calls as plain functions and keeps one shared, mutable table; a
 * swapped entry stays until reassigned.
 */
#include "pages.h"

#include "win/pages.h"

namespace zt::datrell {

namespace {
void* commitWin(std::size_t bytes) { return zt::win::commitPages(bytes); }
bool releaseWin(void* p) { return zt::win::releasePages(p); }
} // namespace

PageMemory defaultPageMemory() { return PageMemory{&commitWin, &releaseWin}; }

PageMemory& pageMemory()
{
    static PageMemory memory = defaultPageMemory();
    return memory;
}

} // namespace zt::datrell
