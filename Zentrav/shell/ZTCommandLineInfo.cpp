#include "model/ZTCommandLineInfo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

namespace {

// Keywords in the order they are tested: the first one contained in the switch decides, so
// "display_aborted" must come before "default" and "digital" could match inside it.
enum class Switch {
    ExtClk, DisplayAborted, Btoe, Dept, Default, Digital, PerfMeas, AltSync, Ptm, HwTimeout,
    MultiInstance, AbortDelay, DrvTimeout, CardIndex, Precision, None
};

constexpr std::pair<std::string_view, Switch> kKeywords[] = {
    {"extclk", Switch::ExtClk},       {"display_aborted", Switch::DisplayAborted},
    {"btoe", Switch::Btoe},           {"dept", Switch::Dept},
    {"default", Switch::Default},     {"digital", Switch::Digital},
    {"perfmeas", Switch::PerfMeas},   {"altsync", Switch::AltSync},
    {"ptm", Switch::Ptm},             {"hwtimeout", Switch::HwTimeout},
    {"multiinstance", Switch::MultiInstance}, {"abort_delay", Switch::AbortDelay},
    {"drvtimeout", Switch::DrvTimeout}, {"cardindex", Switch::CardIndex},
    {"precision", Switch::Precision},
};

Switch FindKeyword(std::string_view text)
{
    for (const auto& [keyword, which] : kKeywords)
        if (text.find(keyword) != std::string_view::npos)
            return which;
    return Switch::None;
}

// The value after the first ':', read like the C library's decimal conversion (leading digits,
// 0 when none) but in 64 bits, so that large values are checked before they are narrowed. False
// when there is no ':' or nothing follows it.
bool ReadValue(std::string_view text, int64_t* value)
{
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 >= text.size())
        return false;
    const std::string rest(text.substr(colon + 1));
    errno = 0;
    const long long v = std::strtoll(rest.c_str(), nullptr, 10); // saturates on overflow
    *value = v;
    return true;
}

} // namespace

void ZTCommandLineInfo::ParseParam(const char* param, bool isFlag, bool isLast)
{
    const char* text = param ? param : "";
    if (isFlag) {
        std::string lower(text, strnlen(text, kMaxSwitchLength));
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        int64_t value = 0;
        const bool hasValue = ReadValue(lower, &value);
        switch (FindKeyword(lower)) {
        case Switch::ExtClk: extclk = 1; break;
        case Switch::DisplayAborted: display_aborted = 1; break;
        case Switch::Btoe: btoe = 1; break;
        case Switch::Dept: dept = 1; break;
        case Switch::Default: default_ = true; break;
        case Switch::Digital: digital = 1; break;
        case Switch::PerfMeas: perfmeas = true; break;
        case Switch::AltSync: altsync = true; break;
        case Switch::Ptm: ptm = 1; break;
        case Switch::HwTimeout: hwtimeout = true; break;
        case Switch::MultiInstance: multiinstance = true; break;
        case Switch::AbortDelay:
            if (hasValue)
                abort_delay = static_cast<int32_t>(std::clamp<int64_t>(value, 0, kMaxAbortDelaySeconds) * 1000);
            break;
        case Switch::DrvTimeout:
            if (hasValue)
                drvtimeout = static_cast<int32_t>(std::clamp<int64_t>(value, 0, kMaxDriverTimeoutMs));
            break;
        case Switch::CardIndex:
            if (hasValue) {
                if (value < 0 || value > kMaxCardIndex)
                    std::fprintf(stderr, "zentrav: card index %lld ignored: it must lie between 0 and %lld\n",
                                 static_cast<long long>(value), static_cast<long long>(kMaxCardIndex));
                else
                    cardindex = static_cast<int16_t>(value);
            }
            break;
        case Switch::Precision: {
            const int64_t p = hasValue ? value : precision;
            precision = static_cast<uint8_t>(std::clamp<int64_t>(p, 1, kMaxPrecision));
            break;
        }
        case Switch::None: break;
        }
    } else if (fileName.empty()) {
        fileName = text;
    }
    if (isLast && shellCommand == FileNew && !fileName.empty())
        shellCommand = FileOpen;
}

void ZTCommandLineInfo::ParseCommandLine(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i] ? argv[i] : "";
        bool isFlag = word[0] == '-';
        if (word[0] == '/') {
            // Anything that exists at that path (a file, a folder, a FIFO) is a path; so is a path
            // to something missing (a further '/'). Either then fails to open with its reason
            // instead of passing silently as a switch.
            struct stat st {};
            isFlag = ::stat(word, &st) != 0 && std::strchr(word + 1, '/') == nullptr;
        }
        ParseParam(isFlag ? word + 1 : word, isFlag, i == argc - 1);
    }
}
