/*
 * Turns typed, stepped and picked entries into the count, offset and codes of a sub-range
 * condition. Typed and stepped counts both end in BoundCount, which takes the allowed range from
 * LimitsOf, so no path can produce 0.
 */
#include "model/ZTSubRangeRules.h"

#include <algorithm>
#include <limits>

#include "model/engunits.h"

namespace ztsub {

CountLimits LimitsOf(int32_t reference)
{
    constexpr int32_t lo = std::numeric_limits<int32_t>::min();
    constexpr int32_t hi = std::numeric_limits<int32_t>::max();
    switch (reference) {
    case 2:
        return {lo, hi};
    case 3:
        return {lo, -1};
    default:
        return {1, hi};
    }
}

int32_t BoundCount(int64_t count, int32_t reference)
{
    // Replaced before clamping: 0 becomes 1 for the record start and the trigger, but ends as -1
    // for the record end.
    if (count == 0)
        count = 1;
    const CountLimits l = LimitsOf(reference);
    return static_cast<int32_t>(std::clamp<int64_t>(count, l.low, l.high));
}

int32_t ReadCount(const std::string& text, int32_t reference) { return BoundCount(ParseInt(text), reference); }

int32_t StepCount(int32_t count, int delta, int32_t reference)
{
    // 64 bits leave room for a step past either 32-bit end. With the record start as reference, 1
    // stepped down becomes -1 and is clamped back to 1.
    int64_t n = count;
    if (delta < 0)
        n = n == -1 ? 1 : n + 1;
    else if (delta > 0)
        n = n == 1 ? -1 : n - 1;
    return BoundCount(n, reference);
}

int32_t StepOffset(int32_t offset, int delta)
{
    const int64_t n = static_cast<int64_t>(offset) + (delta < 0 ? 1 : delta > 0 ? -1 : 0);
    return static_cast<int32_t>(
        std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Code 4 needs no case of its own, as it shares entry 0 with the codes outside the range; such a
// code therefore reads back as 4 through ConditionOfIndex.
int ConditionIndex(int32_t condition) { return condition >= 5 && condition <= 8 ? condition - 4 : 0; }

int32_t ConditionOfIndex(int index) { return index >= 0 && index <= 4 ? 4 + index : 0; }

int ReferenceIndex(int32_t reference) { return reference == 2 ? 1 : reference == 3 ? 2 : 0; }

int32_t ReferenceOfIndex(int index) { return index == 1 ? 2 : index == 2 ? 3 : 1; }

} // namespace ztsub
