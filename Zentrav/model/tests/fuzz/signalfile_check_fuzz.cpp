// Fuzz entry of the check that tells why a file is no loadable signal file: for any bytes it
// answers one of its faults, never reading past them, and "None" only for at least 512 bytes
// with the check word 26 at byte 285 and a version text the program knows.
#include "model/ZTFileHelpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that a read past the input shows under the address sanitizer.
    std::vector<std::uint8_t> bytes(data, data + size);
    const ZTSignalFileFault fault = ZTCheckSignalFileHeader(bytes.data(), bytes.size());
    switch (fault) {
    case ZTSignalFileFault::None: {
        if (size < 512 || bytes[285] != 26 || bytes[286] != 0 || SignalFileVersionOf(bytes.data(), size) == 0) {
            std::fprintf(stderr, "accepted a header that is not a signal file's\n");
            std::abort();
        }
        break;
    }
    case ZTSignalFileFault::NotSignalFile:
    case ZTSignalFileFault::UnsupportedVersion:
        break;
    default:
        std::fprintf(stderr, "a fault that only a path can have\n");
        std::abort();
    }
    return 0;
}
