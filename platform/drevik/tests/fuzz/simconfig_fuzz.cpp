// Fuzz harness of the simulated driver's configuration ($DREVIK_SIM): any text is either refused
// with a reason the driver can tell, or loaded; every board it describes then opens, answers its
// information and closes again.
#include "drevik.h"
#include "drevik_sim.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The driver reads the file as text: a NUL ends it.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const std::int32_t loaded = DrevikSimConfigure(text.c_str());
    if (loaded != DREVIK_OK) {
        char why[512] = {};
        if (loaded != DREVIK_ERR_CONFIGURATION || DrevikGetErrorText(loaded, why, sizeof why) <= 0 ||
            why[0] == '\0')
            std::abort(); // a refusal says why
        return 0;
    }
    const std::int32_t count = DrevikGetSystemCount();
    if (count < 0)
        return 0; // the configuration asks for a driver without boards
    if (count > 64)
        std::abort();
    std::vector<std::uint32_t> handles;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint32_t h = 0;
        if (DrevikOpenSystem(&h, 0, 0, 0, static_cast<std::uint16_t>(i + 1)) != DREVIK_OK)
            continue; // a board set up to refuse its opening
        DrevikSystemInfo info{};
        info.size = sizeof info;
        if (DrevikQuerySystemInfo(h, &info) != DREVIK_OK || std::memchr(info.boardName, 0, sizeof info.boardName) == nullptr)
            std::abort();
        handles.push_back(h);
    }
    for (std::uint32_t h : handles)
        if (DrevikCloseSystem(h) != DREVIK_OK)
            std::abort();
    return 0;
}
