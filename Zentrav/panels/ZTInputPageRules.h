#pragma once
// The rules of the channel input page's offset, kept free of widgets: the offset is edited in
// percent of half the input range R (millivolts) and written to the board in millivolts.
#include <cstdint>
#include <string>

namespace ztinput {

// The edit's text for an offset of `offsetMv` on a range of `rangeMv`: "%.1f" of the offset,
// brought into -R/2 .. R/2, in percent of R/2. A range of 0 or less has no percent: "0.0".
std::string OffsetPercentText(int32_t offsetMv, double rangeMv);
// The offset in millivolts of `percent` on a range of `rangeMv`, cut toward zero.
int32_t OffsetForPercent(double rangeMv, float percent);
// One change of the offset up-down (a negative change is the up arrow: one percent more; a
// positive one one less; 0 is Enter, which rounds to one decimal), brought into low .. high.
float StepPercent(float percent, int change, float low, float high);

} // namespace ztinput
