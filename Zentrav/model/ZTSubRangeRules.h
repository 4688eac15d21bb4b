#pragma once
// The rules by which an operator's entries become a sub-range condition's fields: which counts a
// reference allows, how a typed or stepped count lands in them (0 is never a count), and how the
// combo indices map to the condition's codes. Shared by every page that edits the conditions.
#include <cstdint>
#include <string>

namespace ztsub {

struct CountLimits {
    int32_t low;
    int32_t high;
};

// Reference codes 1 record start, 2 trigger, 3 record end; any other code counts as 1.
CountLimits LimitsOf(int32_t reference);
// A count brought into the reference's limits; 0 reads as 1 first.
int32_t BoundCount(int64_t count, int32_t reference);
// A typed count: the text as an integer (no number: 0), then BoundCount.
int32_t ReadCount(const std::string& text, int32_t reference);
// One step of an up-down control: a negative delta (the up arrow) counts up, a positive one down,
// skipping 0 both ways; then BoundCount.
int32_t StepCount(int32_t count, int delta, int32_t reference);
// One step of an offset (samples): up on a negative delta, down on a positive one, kept in 32 bits.
int32_t StepOffset(int32_t offset, int delta);

// Condition codes 4 rising .. 8 trough as combo entries 0 .. 4; other codes show entry 0.
int ConditionIndex(int32_t condition);
// Entry 0 .. 4 to its code; any other entry gives 0 (no condition).
int32_t ConditionOfIndex(int index);
// Reference codes 1 .. 3 as combo entries 0 .. 2; other codes show entry 0.
int ReferenceIndex(int32_t reference);
// Entry 0 .. 2 to its code; any other entry gives 1.
int32_t ReferenceOfIndex(int index);

} // namespace ztsub
