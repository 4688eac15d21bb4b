#pragma once
// Clamps a value typed into a control to the range the control allows: the closed range between
// the smaller and the larger of the two bounds, whichever order they come in.
#include <cstdint>
#include <utility>

inline int64_t LimitToRange(int64_t value, int64_t a, int64_t b)
{
    if (a > b)
        std::swap(a, b);
    return value < a ? a : value > b ? b : value;
}

inline int32_t LimitToRange(int32_t value, int32_t a, int32_t b)
{
    if (a > b)
        std::swap(a, b);
    return value < a ? a : value > b ? b : value;
}
