#pragma once
// The texts and list rules of the advanced trigger set-up, apart from any window so that they can
// be checked by tables: level and range texts, the captions of the external-input boxes, the
// impedance toggle, and which sources each row of the engine list may choose.
//
// Texts are 8-bit model text for the label font ('>' is drawn as the plus-minus sign).
#include <cstdint>
#include <string>
#include <vector>

// One engine as the advanced dialog edits it until OK.
struct ZTEngineRow {
    int32_t source = 0;    // channel number (> 0), external input -n, 0 disabled
    int32_t slope = 0;     // 1 positive, 0 negative
    int32_t level = 0;     // percent, -100 .. 100
    int32_t range = 0;     // mV
    int32_t coupling = 0;  // 1 DC, 2 AC
    int32_t impedance = 0; // ohms
    bool operator==(const ZTEngineRow&) const = default;
};

// "100 %", "50.0 %", "5.00 %": whole at exactly 100, one decimal from 10, two below.
std::string FormatPercent(double value);
// A range in mV: the external input of a unipolar board "+1000 mV" / "+10.0 V"; otherwise half
// the span either way, ">500 mV" / ">5.0 V". Millivolts below 2000 stay in mV.
std::string FormatRange(double millivolts, bool unipolarExternal);

// Caption of the external range box: "+%.1fV" on a unipolar board, else ">5V" for 10000 mV and
// ">1V" for any other range.
std::string ZTExtRangeCaption(int32_t millivolts, bool unipolar);
// "AC" for coupling 2, "DC" otherwise.
const char* ZTCouplingCaption(int32_t coupling);
// Impedance box caption: "50", "1M" for 1000000, "Hi Z" otherwise (high impedance).
const char* ZTImpedanceCaption(int32_t ohms);
// Impedance list column: "50 Ohm", "1 MOhm" for 1000000, "Hi Z" otherwise.
const char* ZTImpedanceColumn(int32_t ohms);
// The impedance box is checked exactly at 50 ohms; a click toggles 50 with the board's high
// impedance (1000 when it offers it, else 1000000).
inline bool ZTImpedanceChecked(int32_t ohms) { return ohms == 50; }
int32_t ZTToggledImpedance(int32_t ohms, bool highZAvailable);

// How a board's engines may pick their sources.
enum class ZTTriggerKind {
    Plain,    // only the first board's channels, one external input
    Type1,    // one engine set per board
    Advanced, // trigger type 100 or 101: engines shared by every channel of the system
};

struct ZTSourceRules {
    ZTTriggerKind kind = ZTTriggerKind::Plain;
    int channels = 1;          // N, channels of the driver system
    int boards = 1;            // B
    int step = 1;              // distance between the channels the mode samples
    int enginesPerChannel = 1; // how many rows may share one channel
    int externalCount = 1;     // external inputs
    int ChannelsPerBoard() const { return boards > 0 ? channels / boards : channels; }
};

struct ZTSourceEntry {
    std::string text;
    int32_t value = 0; // a row's source value
    bool operator==(const ZTSourceEntry&) const = default;
};

// The sources the first engine may take: "Channel %d" for the sampled channels (every board's for
// Type1 and Advanced, the first board's otherwise), "External %d" for each input, "Disabled".
std::vector<ZTSourceEntry> ZTFirstEngineSources(const ZTSourceRules& rules);
// The sources row `selected` may take, given every row's current choice: a channel or input that
// other rows already use up is left out, except for the row that holds it. Always ends with
// "Disabled". A selected index outside the rows lists as for a row without a source.
std::vector<ZTSourceEntry> ZTRowSources(const ZTSourceRules& rules, const std::vector<ZTEngineRow>& rows, int selected);
