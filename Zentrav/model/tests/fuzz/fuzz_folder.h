#pragma once
// What the fuzz entries that lay out folders share: a private scratch folder per process, removed
// at exit, and the test of a line's name as one folder entry.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "win/files.h"

namespace ztfuzz {

// The scratch folder "<tag>-<pid>" below the private temporary folder; aborts without one.
inline const std::filesystem::path& ScratchFolder(const char* tag)
{
    static const struct Folder {
        std::filesystem::path path;
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder{[tag] {
        const auto base = zt::win::privateTempFolder();
        if (!base) {
            std::fprintf(stderr, "%s: no private temporary folder\n", tag);
            std::abort();
        }
        return *base / (std::string(tag) + "-" + std::to_string(::getpid()));
    }()};
    return folder.path;
}

// A name that makes exactly one entry of a folder.
inline bool UsableName(std::string_view name)
{
    return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

} // namespace ztfuzz
