#pragma once
// The spectrum pane's point-count spin: one step is a tenth up (or down), landing on a power of
// two when the step passes one. Qt-free.
#include <cstdint>

// The point count after one step of the spin from `points`.
int64_t ZTStepFFTPoints(int64_t points, bool up);
