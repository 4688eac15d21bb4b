#pragma once
// Page-granular memory: zero-filled whole pages, released by address alone.
#include <cstddef>

namespace zt::win {

inline constexpr std::size_t kPageSize = 4096;

// Commits `bytes` rounded up to whole pages, all zero. Null for 0 bytes, for a size that cannot be
// rounded up without overflow, when the system has no memory, or when a failure was injected.
void* commitPages(std::size_t bytes);
// The same for `count` elements of `elementSize` bytes; null when the product overflows.
void* commitPages(std::size_t count, std::size_t elementSize);

// Releases a block from commitPages; false (and nothing released) for any other address or null.
bool releasePages(void* p);

// Backs the first `bytes` of a committed block with memory now, all pages in one step, before
// they are written: a block about to be filled front to back (a file read into it) then takes no
// page fault per page while it is filled. Only a hint: false, and nothing done, where the system
// cannot or for any other address; the pages then come as they are written.
bool prefaultPages(void* p, std::size_t bytes);

// Size in bytes (whole pages) of a committed block; 0 for any other address.
std::size_t committedSize(const void* p);

// Makes the next commitPages call fail, to test how callers handle a refused commit.
void failNextCommit();

} // namespace zt::win
