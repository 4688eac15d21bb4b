// Fuzz harness of the command-line parser: the input is an argument list (arguments separated by
// NUL bytes). Whatever it holds, every value the start-up takes from it lies within its limits and
// File Open is asked only with a file name.
#include "model/ZTCommandLineInfo.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            words.emplace_back();
        else
            words.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> argv{"zentrav"};
    for (const std::string& w : words)
        argv.push_back(w.c_str());

    ZTCommandLineInfo info;
    info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    if (info.abort_delay < 0 || info.abort_delay > ZTCommandLineInfo::kMaxAbortDelaySeconds * 1000 ||
        info.abort_delay % 1000 != 0)
        std::abort();
    if (info.drvtimeout < 0 || info.drvtimeout > ZTCommandLineInfo::kMaxDriverTimeoutMs)
        std::abort();
    if (info.cardindex < 0 || info.cardindex > ZTCommandLineInfo::kMaxCardIndex)
        std::abort();
    if (info.precision < 1 || info.precision > ZTCommandLineInfo::kMaxPrecision)
        std::abort();
    if (info.shellCommand == ZTCommandLineInfo::FileOpen && info.fileName.empty())
        std::abort();
    return 0;
}
