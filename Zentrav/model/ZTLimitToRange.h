#pragma once
// Clamps a value typed into a control to the range the control allows.
#include <cstdint>

inline int64_t LimitToRange(int64_t value, int64_t low, int64_t high)
{
    return value < low ? low : value > high ? high : value;
}

inline int32_t LimitToRange(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}
