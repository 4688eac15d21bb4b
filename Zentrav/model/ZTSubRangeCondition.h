#pragma once
// Where a sub-range channel's part of each record starts or ends: a reference point, a condition
// on the source's samples, a count of occurrences and an offset in samples. The channel keeps
// copies of its two conditions; the sub-range buffer evaluates them.
#include <cstdint>

struct ZTSubRangeCondition {
    int32_t reference = 0;
    int32_t condition = 0;
    int32_t count = 0;
    int32_t offset = 0;

    bool operator==(const ZTSubRangeCondition&) const = default;
};
