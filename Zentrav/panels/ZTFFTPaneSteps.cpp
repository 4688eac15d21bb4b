/*
 * Moves a point count by a factor of 11/10 or 10/11 and stops on a power of two the step would
 * jump over.
 */
#include "panels/ZTFFTPaneSteps.h"

#include <limits>

#include "model/engunits.h"

namespace {

// points * num / den in 128 bits, kept inside int64.
int64_t Scale(int64_t points, int num, int den)
{
    const __int128 v = static_cast<__int128>(points) * num / den;
    if (v > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

bool IsPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

} // namespace

int64_t ZTStepFFTPoints(int64_t points, bool up)
{
    const int64_t t = up ? Scale(points, 11, 10) : Scale(points, 10, 11);
    // From 1000 up, 1100 passes 1024, so 1024 is returned. A count already on a power may leave
    // it: 1024 goes to 1126 or 930.
    const bool passes = FloorPowerOfTwo64(t) != FloorPowerOfTwo64(points) && !IsPowerOfTwo(points);
    if (!passes)
        return t;
    return up ? FloorPowerOfTwo64(t) : FloorPowerOfTwo64(points);
}
