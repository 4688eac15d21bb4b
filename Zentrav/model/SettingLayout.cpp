#include "model/SettingLayout.h"

#include <cstdio>

namespace zt::layout {

namespace {

// Every format here holds exactly one integer conversion, so the text is at most the fixed part
// plus 11 characters.
template <size_t N>
std::string withIndex(const char (&format)[N], int index)
{
    char buf[N + 16];
    int n = std::snprintf(buf, sizeof buf, format, index);
    return std::string(buf, n < 0 ? 0 : static_cast<size_t>(n));
}

} // namespace

std::string SystemNodeName(int index) { return withIndex(kNodeSystemFormat, index); }
std::string TriggerNodeName(int index) { return withIndex(kNodeTriggerFormat, index); }
std::string ChannelNodeName(int index) { return withIndex(kNodeChannelFormat, index); }
std::string DisplayNodeName(int index) { return withIndex(kNodeDisplayFormat, index); }
std::string TraceNodeName(int index) { return withIndex(kNodeTraceFormat, index); }
std::string FftViewNodeName(int index) { return withIndex(kNodeFftViewFormat, index); }
std::string FftTraceNodeName(int index) { return withIndex(kNodeFftTraceFormat, index); }

} // namespace zt::layout
