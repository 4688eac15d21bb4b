/*
 * Formats trigger values as short texts and works out which sources a row of the engine list may
 * offer. The two list builders depend only on the rules and rows passed in, so nothing is
 * remembered between calls. For the later lists the rows are first tallied per channel and per
 * external input, and the tally is then compared with the limits of the board kind. A single row
 * has nobody to share with and gets the unrestricted list.
 */
#include "panels/ZTAdvTrigRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

std::string Printf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string ChannelText(int ch) { return "Channel " + std::to_string(ch); }
std::string ExternalText(int n) { return "External " + std::to_string(n); }

// How many rows use each channel 1..N and each external input 1..X; other values count nowhere.
struct Usage {
    std::vector<int> channel;
    std::vector<int> external;
    // Slot 0 stays unused so that a channel or input number is its own index. The source is
    // widened to 64 bits because negating the smallest 32-bit value would overflow.
    Usage(const ZTSourceRules& r, const std::vector<ZTEngineRow>& rows)
        : channel(static_cast<size_t>(std::max(r.channels, 0)) + 1, 0),
          external(static_cast<size_t>(std::max(r.externalCount, 0)) + 1, 0)
    {
        for (const ZTEngineRow& row : rows) {
            const int64_t s = row.source;
            if (s > 0 && s < static_cast<int64_t>(channel.size()))
                ++channel[static_cast<size_t>(s)];
            else if (s < 0 && -s < static_cast<int64_t>(external.size()))
                ++external[static_cast<size_t>(-s)];
        }
    }
    int Channel(int ch) const { return ch > 0 && ch < static_cast<int>(channel.size()) ? channel[static_cast<size_t>(ch)] : 0; }
    int External(int n) const { return n > 0 && n < static_cast<int>(external.size()) ? external[static_cast<size_t>(n)] : 0; }
};

int Step(const ZTSourceRules& r) { return std::max(r.step, 1); }

} // namespace

std::string FormatPercent(double value)
{
    const double a = std::fabs(value);
    // The choice looks at the unrounded value, so 9.996 still takes two decimals and reads "10.00
    // %".
    const char* format = a == 100.0 ? "%.f " : a >= 10.0 ? "%.1f " : "%.2f ";
    return Printf(format, value) + "%";
}

std::string FormatRange(double millivolts, bool unipolarExternal)
{
    if (unipolarExternal)
        return millivolts < 2000 ? Printf("+%.f mV", millivolts) : Printf("+%.1f V", millivolts / 1000);
    // The threshold applies to the whole span before halving: 2000 mV already reads ">1.0 V".
    return millivolts < 2000 ? Printf(">%.f mV", millivolts / 2) : Printf(">%.1f V", millivolts / 2000);
}

std::string ZTExtRangeCaption(int32_t millivolts, bool unipolar)
{
    if (unipolar)
        return Printf("+%.1fV", millivolts / 1000.0);
    return millivolts == 10000 ? ">5V" : ">1V";
}

const char* ZTCouplingCaption(int32_t coupling) { return coupling == 2 ? "AC" : "DC"; }

const char* ZTImpedanceCaption(int32_t ohms) { return ohms == 50 ? "50" : ohms == 1000000 ? "1M" : "Hi Z"; }

const char* ZTImpedanceColumn(int32_t ohms) { return ohms == 50 ? "50 Ohm" : ohms == 1000000 ? "1 MOhm" : "Hi Z"; }

int32_t ZTToggledImpedance(int32_t ohms, bool highZAvailable)
{
    if (ohms != 50)
        return 50;
    return highZAvailable ? 1000 : 1000000;
}

std::vector<ZTSourceEntry> ZTFirstEngineSources(const ZTSourceRules& r)
{
    std::vector<ZTSourceEntry> out;
    // With 16 channels on 2 boards, Plain stops at channel 8 while the other kinds go on to 16.
    const int last = r.kind == ZTTriggerKind::Plain ? r.ChannelsPerBoard() : r.channels;
    for (int ch = 1; ch <= last; ch += Step(r))
        out.push_back({ChannelText(ch), ch});
    for (int n = 1; n <= r.externalCount; ++n)
        out.push_back({ExternalText(n), -n});
    out.push_back({"Disabled", 0});
    return out;
}

std::vector<ZTSourceEntry> ZTRowSources(const ZTSourceRules& r, const std::vector<ZTEngineRow>& rows, int selected)
{
    if (rows.size() <= 1)
        return ZTFirstEngineSources(r);
    // Zero matches neither a channel nor an external input below, so a disabled row gets no
    // exception for a source it holds.
    const int32_t c = selected >= 0 && selected < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(selected)].source : 0;
    const Usage u(r, rows);
    const int E = r.enginesPerChannel;
    std::vector<ZTSourceEntry> out;
    switch (r.kind) {
    case ZTTriggerKind::Advanced:
        // The tally includes the selected row itself. Without the test against c, a row on a fully
        // used channel would lose its own source from its list.
        for (int ch = 1; ch <= r.channels; ch += Step(r))
            if (u.Channel(ch) < E || ch == c)
                out.push_back({ChannelText(ch), ch});
        for (int n = 1; n <= r.externalCount; ++n)
            if (u.External(n) != 1 || -n == c)
                out.push_back({ExternalText(n), -n});
        break;
    case ZTTriggerKind::Type1: {
        const auto first = std::find_if(rows.begin(), rows.end(), [](const ZTEngineRow& row) { return row.source != 0; });
        // While no row has a source, no board is decided yet, so the sources of every board are
        // offered.
        if (first == rows.end()) {
            for (int ch = 1; ch <= r.channels; ch += Step(r))
                out.push_back({ChannelText(ch), ch});
            for (int n = 1; n <= r.externalCount; ++n)
                out.push_back({ExternalText(n), -n});
            break;
        }
        // The board of the first chosen source decides; its channels run (t - 1) x P + 1 .. t x P.
        const int P = std::max(r.ChannelsPerBoard(), 1);
        // With P = 4, source 6 gives (6 - 1) / 4 + 1 = 2, whose channels start at 5; source -2
        // gives 2 directly.
        const int t = first->source < 0 ? -first->source : (first->source - 1) / P + 1;
        int ch = (t - 1) * P + 1;
        for (int k = 0; k < E && ch <= r.channels; k += Step(r), ch += Step(r))
            if (ch == c || u.Channel(ch) < E)
                out.push_back({ChannelText(ch), ch});
        if (c < 0 || u.External(t) < r.externalCount)
            out.push_back({ExternalText(t), -t});
        break;
    }
    case ZTTriggerKind::Plain:
        for (int ch = 1; ch <= r.ChannelsPerBoard(); ch += Step(r))
            if (ch == c || u.Channel(ch) < E)
                out.push_back({ChannelText(ch), ch});
        if (c < 0 || u.External(1) < r.externalCount)
            out.push_back({"External", -1});
        break;
    }
    out.push_back({"Disabled", 0});
    return out;
}
