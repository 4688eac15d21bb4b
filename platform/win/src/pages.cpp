#include "win/pages.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <sys/mman.h>
#include <unordered_map>

namespace zt::win {

namespace {

// Sizes of the committed blocks, so that a release needs only the address.
struct Registry {
    std::mutex lock;
    std::unordered_map<const void*, std::size_t> sizes;
};

Registry& registry()
{
    static Registry* r = new Registry; // never destroyed: blocks may be released during exit
    return *r;
}

std::atomic<bool> g_failNext{false};

constexpr std::size_t kHugePage = std::size_t{2} << 20;

} // namespace

void* commitPages(std::size_t bytes)
{
    if (g_failNext.exchange(false))
        return nullptr;
    if (bytes == 0 || bytes > std::numeric_limits<std::size_t>::max() - (kPageSize - 1))
        return nullptr;
    const std::size_t size = (bytes + kPageSize - 1) / kPageSize * kPageSize;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    // Sample blocks are filled front to back right after the commit: in huge pages a 256 MiB block
    // takes 128 faults instead of 65 536. Only advice; where the kernel declines, small pages serve.
    if (size >= kHugePage)
        ::madvise(p, size, MADV_HUGEPAGE);
    Registry& r = registry();
    std::lock_guard g(r.lock);
    r.sizes.emplace(p, size);
    return p;
}

void* commitPages(std::size_t count, std::size_t elementSize)
{
    if (elementSize != 0 && count > std::numeric_limits<std::size_t>::max() / elementSize) {
        g_failNext.store(false);
        return nullptr;
    }
    return commitPages(count * elementSize);
}

bool releasePages(void* p)
{
    if (!p)
        return false;
    std::size_t size;
    {
        Registry& r = registry();
        std::lock_guard g(r.lock);
        auto it = r.sizes.find(p);
        if (it == r.sizes.end())
            return false;
        size = it->second;
        r.sizes.erase(it);
    }
    return ::munmap(p, size) == 0;
}

bool prefaultPages(void* p, std::size_t bytes)
{
    const std::size_t size = committedSize(p);
    if (size == 0 || bytes == 0)
        return false;
#ifdef MADV_POPULATE_WRITE
    // Rounded to whole pages and held inside the block.
    const std::size_t pages = std::min(size, (bytes + kPageSize - 1) / kPageSize * kPageSize);
    return ::madvise(p, pages, MADV_POPULATE_WRITE) == 0;
#else
    return false;
#endif
}

std::size_t committedSize(const void* p)
{
    Registry& r = registry();
    std::lock_guard g(r.lock);
    auto it = r.sizes.find(p);
    return it == r.sizes.end() ? 0 : it->second;
}

void failNextCommit()
{
    g_failNext.store(true);
}

} // namespace zt::win
