#include "panels/ZTFFTTraceRules.h"

#include <algorithm>
#include <limits>

#include "model/engunits.h"

std::int32_t ZTFFTSpectrumTypeOrDefault(std::int32_t type) { return type >= 0 && type <= 4 ? type : 0; }

std::int32_t ZTFFTWindowTypeOrDefault(std::int32_t type) { return type >= 0 && type <= 7 ? type : 5; }

namespace {

__extension__ using i128 = __int128;

bool IsPowerOfTwo(std::int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

} // namespace

std::int64_t ZTFFTStepPointCount(std::int64_t points, bool up)
{
    // In 128 bits: a size near the 64-bit limit saturates rather than wrapping.
    const i128 wide = up ? static_cast<i128>(points) * 11 / 10 : static_cast<i128>(points) * 10 / 11;
    const std::int64_t t = static_cast<std::int64_t>(
        std::clamp<i128>(wide, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()));
    if (FloorPowerOfTwo64(t) == FloorPowerOfTwo64(points) || IsPowerOfTwo(points))
        return t;
    // Going up the step crossed a power of two and stops on it; going down it stops on the one
    // below the current size.
    return up ? FloorPowerOfTwo64(t) : FloorPowerOfTwo64(points);
}

std::int32_t ZTFFTAppliedAverageCount(bool averagingChecked, std::int32_t pageCount)
{
    if (!averagingChecked)
        return 1;
    return std::max<std::int32_t>(pageCount, 2);
}

bool ZTFFTPageIsChanged(const ZTFFTPageValues& page, const ZTFFTTraceValues& trace)
{
    if (trace.averageCount == 1 && page.averagingChecked)
        return true;
    if (trace.averageCount != 1 && (trace.averageCount != page.averageCount || !page.averagingChecked))
        return true;
    if (page.pointCount != trace.pointCount)
        return true;
    if (page.runningChecked != trace.running)
        return true;
    return page.fftType != trace.fftType || page.windowType != trace.windowType || page.offset != trace.offset;
}
