#pragma once
// The rules of the channel input page's offset, kept free of widgets: the offset is edited in
// percent of half the input range R (millivolts) and written to the board in millivolts.
#include <cstdint>
#include <string>
#include <vector>

namespace ztinput {

// The edit's text for an offset of `offsetMv` on a range of `rangeMv`: "%.1f" of the offset,
// brought into -R/2 .. R/2, in percent of R/2. A range of 0 or less has no percent: "0.0".
std::string OffsetPercentText(int32_t offsetMv, double rangeMv);
// The offset in millivolts of `percent` on a range of `rangeMv`, cut toward zero.
int32_t OffsetForPercent(double rangeMv, float percent);
// One change of the offset up-down (a negative change is the up arrow: one percent more; a
// positive one one less; 0 is Enter, which rounds to one decimal), brought into low .. high.
float StepPercent(float percent, int change, float low, float high);

// The multi-channel page's check boxes: all checked 1, all cleared 0, mixed 2 (indeterminate);
// no channel reads checked.
int AggregateChecks(const std::vector<int>& states);
// One step of the multi-channel offset up-down over the channels' present percents: up (change
// below 0) the highest plus 1, down the lowest minus 1, 0 for a change of 0 or no channel; then
// brought into low .. high. Each channel then takes its own millivolts of that percent.
float StepCommonPercent(const std::vector<float>& percents, int change, float low, float high);
// The range entries every channel offers: those of `reference` in its order for which each other
// list has an entry beginning with that text (compared without regard to case).
std::vector<std::string> CommonRanges(const std::vector<std::string>& reference,
                                      const std::vector<std::vector<std::string>>& others);
// The index of the first entry of `list` beginning with `prefix` (without regard to case); -1.
int FindPrefix(const std::vector<std::string>& list, const std::string& prefix);

} // namespace ztinput
