#pragma once
// What the fuzz entries that lay out folders share: a scratch folder of the process's own, removed
// at exit, and the test of a line's name as one folder entry.
#include <filesystem>
#include <string>
#include <string_view>

#include "testkit/fuzz_scratch.h"

namespace ztfuzz {

// The folder "<tag>" in the process's scratch folder (on /dev/shm where the machine has one: an
// input lays out a folder tree, made and removed again for each input).
inline std::filesystem::path ScratchFolder(const char* tag)
{
    return zt::fuzz::ScratchFolder() / tag;
}

// A name that makes exactly one entry of a folder.
inline bool UsableName(std::string_view name)
{
    return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace ztfuzz
