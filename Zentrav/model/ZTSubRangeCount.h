#pragma once
// Which occurrence of a feature a sub-range point uses, counted from its reference: from the
// record start 1 upward, around the trigger any non-zero number (negative before it), from the
// record end -1 downward. The New dialog's sub pane and the sub-range page share these rules.
#include <algorithm>
#include <cstdint>
#include <limits>

struct ZTSubRangeCountBounds {
    int32_t lowest = std::numeric_limits<int32_t>::min();
    int32_t highest = std::numeric_limits<int32_t>::max();

    // The bounds of a reference (1 record start, 2 trigger, 3 record end; others as the trigger).
    static ZTSubRangeCountBounds Of(int32_t reference)
    {
        switch (reference) {
        case 1: return {1, std::numeric_limits<int32_t>::max()};
        case 3: return {std::numeric_limits<int32_t>::min(), -1};
        default: return {};
        }
    }
    int32_t Clamp(int64_t count) const
    {
        return static_cast<int32_t>(std::clamp<int64_t>(count, lowest, highest));
    }
    // A search switched on: clamped, and 1 where that leaves 0.
    int32_t Enable(int32_t count) const
    {
        const int32_t c = Clamp(count);
        return c == 0 ? 1 : c;
    }
    // A typed count: 0 is taken as 1, then clamped.
    int32_t Typed(int64_t count) const { return Clamp(count == 0 ? 1 : count); }
    // One spin step: the count never steps onto 0 (-1 up is 1, 1 down is -1), then clamped.
    int32_t Step(int32_t count, bool up) const
    {
        int64_t c = count;
        if (up)
            c = c == -1 ? 1 : c + 1;
        else
            c = c == 1 ? -1 : c - 1;
        return Clamp(c);
    }
};
