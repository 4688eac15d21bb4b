#pragma once
// The rules the channel and multi-channel display pages share, kept free of widgets: how a typed
// record number becomes a trace's record (one rule for both pages), what the record edit shows,
// and the common scale of several traces.
#include <cstdint>
#include <string>
#include <vector>

namespace ztdisp {

// The record index (from 0; -1 all records) a typed number selects: "All" or 0 (any number below
// 1) gives all records, except on a split-file playback channel, which goes to record 1.
int32_t RecordForEntry(int32_t typed, bool splitFile);
// The record edit's text for a trace's current record (from 0; -1 all records): "All", but "1" on
// a split-file playback channel, else the number from 1.
std::string RecordText(int32_t record, bool splitFile);

// One shown trace as the common scale sees it.
struct ScaleOf {
    double scale;     // units per division
    std::string text; // its label text
    std::string units;
};
struct ScaleWalk {
    double lowest = 0.0, highest = 0.0;
    std::string lowestText, highestText;
    bool any = false;
    bool unitsDiffer = false;
};
// The lowest and highest scale with their texts; both texts "---" when the units differ.
ScaleWalk WalkScales(const std::vector<ScaleOf>& traces);
// The label outside a button press: "---" when the units differ, the common text when lowest and
// highest agree, else " ".
std::string CommonScaleText(const ScaleWalk& walk);

} // namespace ztdisp
