#pragma once
// Stand-in for the platform layer's RECT (the drawing layer's rectangle), which has not landed
// yet: the same four signed 32-bit fields in the same order. When the drawing layer provides
// RECT, this header includes it instead and the definition below goes.
#include <cstdint>

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
