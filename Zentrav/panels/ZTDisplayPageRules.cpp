/*
 * Converts between typed record numbers and record indexes, and reduces the scales of several
 * traces to one walk that CommonScaleText turns into a single label. The functions work on their
 * arguments alone and keep no state.
 */
#include "panels/ZTDisplayPageRules.h"

namespace ztdisp {

int32_t RecordForEntry(int32_t typed, bool splitFile)
{
    if (typed < 1)
        return splitFile ? 0 : -1;
    return typed - 1;
}

std::string RecordText(int32_t record, bool splitFile)
{
    if (record < 0)
        return splitFile ? "1" : "All";
    // Widened before 1 is added, so index 2147483647 gives "2147483648" instead of overflowing.
    return std::to_string(static_cast<int64_t>(record) + 1);
}

ScaleWalk WalkScales(const std::vector<ScaleOf>& traces)
{
    ScaleWalk w;
    for (const ScaleOf& t : traces) {
        if (!w.any || t.scale < w.lowest) {
            w.lowest = t.scale;
            w.lowestText = t.text;
        }
        if (!w.any || t.scale > w.highest) {
            w.highest = t.scale;
            w.highestText = t.text;
        }
        if (w.any && t.units != traces.front().units)
            w.unitsDiffer = true;
        w.any = true;
    }
    if (w.unitsDiffer)
        w.lowestText = w.highestText = "---";
    return w;
}

std::string CommonScaleText(const ScaleWalk& walk)
{
    if (walk.unitsDiffer)
        return "---";
    // With no traces any is false, and the blank text is returned as for differing scales.
    return walk.any && walk.lowest == walk.highest ? walk.lowestText : std::string(" ");
}

} // namespace ztdisp
