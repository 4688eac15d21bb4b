/*
 * Works out how many records and samples averaging may take and where its window may start, and
 * brings the edited values into those bounds. The entry points first narrow the count and depth,
 * then derive the start range from the depth, since a longer window must start earlier. Nothing is
 * kept between calls: the values are changed in place and the bounds are returned.
 */
#include "panels/ZTAvgLimits.h"

#include <algorithm>

namespace {

constexpr int64_t kRunningMaxCount = 256;
constexpr int64_t kRunningMaxDepth = 8192;

int64_t RecordLength(const ZTAvgSourceShape& s) { return s.preTrigger + s.postTrigger; }
int64_t MinStart(const ZTAvgSourceShape& s) { return std::max(-s.preTrigger, -kZTAvgLimit32); }
// The last start whose window still ends inside the post-trigger part: 1000 samples after the
// trigger and a depth of 400 give 600.
int64_t MaxStart(const ZTAvgSourceShape& s, int64_t depth) { return std::min(s.postTrigger - depth, kZTAvgLimit32); }

// The start between the two bounds, whichever way round they are.
int64_t ClampEitherWay(int64_t v, int64_t a, int64_t b)
{
    // std::clamp needs its bounds in order, and a depth larger than the record puts the largest
    // start below the smallest.
    return std::clamp(v, std::min(a, b), std::max(a, b));
}

} // namespace

int64_t ZTAvgCountForBits(int64_t count, int32_t bits)
{
    if (bits <= 0)
        return count;
    // From 31 bits on, the shift below would be zero or negative.
    if (bits >= 31)
        return std::min<int64_t>(count, 1);
    // 16-bit samples allow 2^15 = 32768 of them.
    return std::min(count, int64_t{1} << (31 - bits));
}

int64_t ZTAvgRecords(const ZTAvgSourceShape& source) { return std::max<int64_t>(source.records, 1); }

ZTAvgBounds ZTAvgPaneLimits(const ZTAvgSourceShape& source, const ZTAvgChoice& choice, const ZTAvgAppLimits& app,
                            ZTAvgValues& values, bool applying)
{
    const int64_t records = ZTAvgRecords(source);
    values.record = std::clamp<int64_t>(values.record, 1, records);
    ZTAvgBounds b{app.maxCount, kZTAvgLimit32, -kZTAvgLimit32, kZTAvgLimit32};
    b.maxDepth = std::min(b.maxDepth, RecordLength(source));
    if (choice.mulRec)
        b.maxCount = std::min(b.maxCount, records);
    if (choice.average && choice.running) {
        b.maxCount = kRunningMaxCount;
        b.maxDepth = kRunningMaxDepth;
    }
    // This follows the running limits because wide samples cut those too: 24 bits bring 256 down
    // to 128.
    b.maxCount = ZTAvgCountForBits(b.maxCount, source.sampleBits);
    if (applying)
        values.depth = std::clamp<int64_t>(values.depth, 1, std::max<int64_t>(b.maxDepth, 1));
    b.minStart = MinStart(source);
    b.maxStart = MaxStart(source, values.depth);
    values.start = ClampEitherWay(values.start, b.minStart, b.maxStart);
    values.count = std::clamp<int64_t>(values.count, 1, std::max<int64_t>(b.maxCount, 1));
    return b;
}

ZTAvgBounds ZTAvgPaneInitial(const ZTAvgSourceShape* source, bool average, const ZTAvgAppLimits& app,
                             ZTAvgValues& values)
{
    values.count = 4;
    values.depth = 4096;
    values.start = 0;
    values.record = 1;
    ZTAvgBounds b;
    if (source) {
        b.maxCount = ZTAvgCountForBits(average ? kRunningMaxCount : app.maxCount, source->sampleBits);
        b.maxDepth = std::min(average ? kRunningMaxDepth : kZTAvgLimit32, RecordLength(*source));
        values.depth = std::min<int64_t>(4096, b.maxDepth);
        b.maxStart = MaxStart(*source, values.depth);
        b.minStart = MinStart(*source);
    } else {
        b = {kRunningMaxCount, 4096, 0, 4096};
    }
    // 32-bit samples allow just one, so the usual 4 drops to 1.
    values.count = std::min<int64_t>(4, b.maxCount);
    values.depth = std::min(values.depth, b.maxDepth);
    values.start = ClampEitherWay(0, b.minStart, b.maxStart);
    return b;
}

ZTAvgBounds ZTAvgPageLimits(const ZTAvgSourceShape& source, const ZTAvgChoice& choice, const ZTAvgAppLimits& app,
                            ZTAvgValues& values)
{
    const int64_t records = ZTAvgRecords(source);
    ZTAvgBounds b{app.maxCount, app.maxLength, 0, 0};
    if (choice.mulRec)
        b.maxCount = std::min(b.maxCount, records);
    if (choice.average && choice.running) {
        b.maxCount = kRunningMaxCount;
        b.maxDepth = kRunningMaxDepth;
    }
    b.maxCount = ZTAvgCountForBits(b.maxCount, source.sampleBits);
    // Taken after the running limits, so their 8192 is still cut to a shorter record.
    b.maxDepth = std::min(b.maxDepth, RecordLength(source));
    // A record of no samples still averages one: the buffer fits the window when it starts.
    values.depth = std::clamp<int64_t>(values.depth, 1, std::max<int64_t>(b.maxDepth, 1));
    b.minStart = MinStart(source);
    b.maxStart = MaxStart(source, values.depth);
    // An empty record gives a smallest start of 0 and a largest of -1; std::clamp is undefined
    // there, and here the upper bound wins.
    values.start = std::min(std::max(values.start, b.minStart), b.maxStart);
    values.record = std::clamp<int64_t>(values.record, 1, records);
    values.count = std::clamp<int64_t>(values.count, 1, std::max<int64_t>(b.maxCount, 1));
    return b;
}
