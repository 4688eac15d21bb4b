#pragma once
// The one rule by which rendering, ranges, points and measurements turn positions into sample
// indexes and sample codes into values. Every conversion of a double to an integer goes through
// the saturating functions here: a plain cast of NaN, an infinity or a value beyond the target type
// is undefined.
#include <cmath>
#include <cstdint>
#include <limits>

namespace zt::datrell {

// Integer part toward zero, saturated to the 64-bit range; NaN gives 0.
constexpr std::int64_t saturatingTrunc64(double x) noexcept
{
    if (x != x)
        return 0;
    // 2^63 is exact in a double; everything at or beyond it (and below -2^63) saturates.
    constexpr double limit = 9223372036854775808.0;
    if (x >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (x < -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

constexpr std::int32_t saturate32(std::int64_t v) noexcept
{
    if (v > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Integer part toward zero, saturated to the 32-bit range; NaN gives 0.
constexpr std::int32_t saturatingTrunc32(double x) noexcept { return saturate32(saturatingTrunc64(x)); }

// The nearest sample index of a position on the axis [start, finish) of size samples (half-way
// rounds to the later index), then clamped: 0 below, size - 1 above (so -1 for an empty axis);
// 0 when start equals finish.
constexpr std::int64_t positionToIndex(double position, double start, double finish, std::int64_t size) noexcept
{
    if (start == finish)
        return 0;
    std::int64_t index =
        saturatingTrunc64((position - start) * static_cast<double>(size) / (finish - start) + 0.5);
    if (index < 0)
        index = 0;
    if (index > size - 1)
        index = size - 1;
    return index;
}

// The position of a sample index, clamped to the axis; 0.0 for an empty axis.
constexpr double indexToPosition(double index, double start, double finish, std::int64_t size) noexcept
{
    if (size == 0)
        return 0.0;
    double p = start + (finish - start) * index / static_cast<double>(size);
    double lo = start < finish ? start : finish;
    double hi = start < finish ? finish : start;
    if (p < lo)
        p = lo;
    if (p > hi)
        p = hi;
    return p;
}

// The value of sample code s for full scale [min, max] at codes -resolution .. +resolution.
// polarity 0: codes rise with the value; otherwise (1) they fall as it rises. 0.0 for resolution 0.
constexpr double codeToValue(double code, double min, double max, std::int32_t resolution,
                             std::int32_t polarity) noexcept
{
    if (resolution == 0)
        return 0.0;
    double offset = (max - min) * code / (2.0 * resolution);
    return polarity != 0 ? (max + min) / 2 - offset : (max + min) / 2 + offset;
}

// Axis distance between two samples; 0.0 for an empty axis.
constexpr double stepOf(double start, double finish, std::int64_t size) noexcept
{
    return size == 0 ? 0.0 : (finish - start) / static_cast<double>(size);
}

// Limits a window to the axis: (0, 0) means the whole axis; otherwise each edge is pulled inside
// [start, finish] and low never ends above high.
constexpr void limitWindow(double& low, double& high, double start, double finish) noexcept
{
    if (low == 0.0 && high == 0.0) {
        low = start;
        high = finish;
        return;
    }
    low = low > start ? low : start;
    high = high < finish ? high : finish;
    low = low < finish ? low : finish;
    high = high > start ? high : start;
    low = low < high ? low : high;
}

} // namespace zt::datrell
