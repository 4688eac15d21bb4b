#pragma once
// The page service behind every sample and time-stamp block of the library. Tests swap the two
// functions to make a commit or a release fail.
#include <cstddef>

namespace zt::datrell {

struct PageMemory {
    // Zero-filled whole pages; null when the memory cannot be had.
    void* (*commit)(std::size_t bytes);
    // False when the block could not be released (it then stays committed).
    bool (*release)(void* p);
};

PageMemory& pageMemory();
// The platform's page service.
PageMemory defaultPageMemory();

} // namespace zt::datrell
