// The averaging limits of the new-average pane and the averaging page, step order included, and
// the spectrum pane's point-count step.
#include <gtest/gtest.h>

#include <limits>

#include "panels/ZTAvgLimits.h"
#include "panels/ZTFFTPaneSteps.h"

namespace {

// Default limits, used by the averaging tables. A const object without an initializer compiles
// because the type supplies its own values, and the expected numbers below depend on them.
const ZTAvgAppLimits kApp;

// The record length is pre + post, and start positions count from the trigger: pre 2048 and post
// 8192 give 10240 samples from -2048 on.
ZTAvgSourceShape Source(int64_t records, int32_t bits, int64_t pre, int64_t post)
{
    return {records, bits, pre, post};
}

// The count is capped at 2^(31 - bits) and is at least 1. 17 bits allow 2^14 = 16384, 30 bits
// allow 2 and 31 bits allow 1; from 32 bits on, where the exponent would be negative, the answer
// stays 1. A width of 0 or less leaves the count alone.
TEST(AvgLimits, CountForSampleWidth)
{
    const struct {
        int64_t count;
        int32_t bits;
        int64_t want;
    } rows[] = {
        {32768, 8, 32768}, {32768, 16, 32768}, {32768, 17, 16384}, {256, 30, 2},  {256, 31, 1},
        {256, 32, 1},      {256, 64, 1},       {256, 1000, 1},      {256, 0, 256}, {256, -3, 256},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ZTAvgCountForBits(r.count, r.bits), r.want) << r.bits;
}

// Bounds are listed as largest count, largest depth, smallest start, largest start; values as
// count, start, depth, record. The largest start is post minus the typed depth, so an oversized
// depth makes it negative: 16384 - 100000 = -83616. The start then stays at the lower bound, 0.
TEST(AvgLimits, PaneTable)
{
    const struct {
        const char* what;
        ZTAvgSourceShape source;
        ZTAvgChoice choice;
        ZTAvgValues typed;
        ZTAvgBounds bounds;
        ZTAvgValues shown;
    } rows[] = {
        {"running average, 8 bits", Source(1, 8, 0, 16384), {true, true, false}, {300, 0, 100000, 1},
         {256, 8192, 0, 16384 - 100000}, {256, 0, 100000, 1}},
        {"co-add, 16 bits", Source(1, 16, 0, 16384), {false, false, false}, {50000, 0, 4096, 1},
         {32768, 16384, 0, 12288}, {32768, 0, 4096, 1}},
        {"co-add on 10 records", Source(10, 16, 0, 16384), {false, false, true}, {50, 0, 4096, 1},
         {10, 16384, 0, 12288}, {10, 0, 4096, 1}},
        {"start below the pre-trigger part", Source(1, 8, 2048, 8192), {false, false, false},
         {4, -100000, 4096, 1}, {32768, 10240, -2048, 4096}, {4, -2048, 4096, 1}},
        {"32-bit math source", Source(1, 32, 0, 8192), {false, false, false}, {4, 0, 4096, 1},
         {1, 8192, 0, 4096}, {1, 0, 4096, 1}},
        {"record number within the records", Source(3, 8, 0, 8192), {true, true, false}, {4, 0, 4096, 9},
         {256, 8192, 0, 4096}, {4, 0, 4096, 3}},
        {"no record counts as one", Source(0, 8, 0, 8192), {true, true, false}, {0, 0, 4096, 0},
         {256, 8192, 0, 4096}, {1, 0, 4096, 1}},
    };
    for (const auto& r : rows) {
        // The limits function corrects the values in place, so each row works on a copy of what
        // was typed.
        ZTAvgValues v = r.typed;
        const ZTAvgBounds b = ZTAvgPaneLimits(r.source, r.choice, kApp, v);
        EXPECT_EQ(b.maxCount, r.bounds.maxCount) << r.what;
        EXPECT_EQ(b.maxDepth, r.bounds.maxDepth) << r.what;
        EXPECT_EQ(b.minStart, r.bounds.minStart) << r.what;
        EXPECT_EQ(b.maxStart, r.bounds.maxStart) << r.what;
        EXPECT_EQ(v.count, r.shown.count) << r.what;
        EXPECT_EQ(v.start, r.shown.start) << r.what;
        EXPECT_EQ(v.depth, r.shown.depth) << r.what; // the pane never clamps the depth
        EXPECT_EQ(v.record, r.shown.record) << r.what;
    }
}

// OK runs the pane's limits with the depth brought into 1..D first: the start range then follows
// the depth the channel gets.
TEST(AvgLimits, PaneAtOkBringsTheDepthIntoItsRange)
{
    const struct {
        const char* what;
        ZTAvgChoice choice;
        int64_t typedDepth, typedStart;
        int64_t depth, maxStart, start;
    } rows[] = {
        {"depth 0", {false, false, false}, 0, 20000, 1, 16383, 16383},
        {"negative depth", {false, false, false}, -7, 0, 1, 16383, 0},
        {"beyond the record", {false, false, false}, 100000, 0, 16384, 0, 0},
        {"beyond a running average's", {true, true, false}, 100000, 9000, 8192, 8192, 8192},
        {"in range", {false, false, false}, 4096, 100, 4096, 12288, 100},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The order here is count, start, depth, record, so the start goes in before the depth.
        ZTAvgValues v{4, r.typedStart, r.typedDepth, 1};
        // The final true asks for the depth to be clamped first. A typed depth of 0 becomes 1, the
        // largest start is then 16384 - 1 = 16383, and a typed start of 20000 ends there. With the
        // start handled first, its range would come from a depth the channel never gets.
        const ZTAvgBounds b = ZTAvgPaneLimits(Source(1, 8, 0, 16384), r.choice, kApp, v, true);
        EXPECT_EQ(v.depth, r.depth);
        EXPECT_EQ(b.maxStart, r.maxStart);
        EXPECT_EQ(v.start, r.start);
    }
}

// The same v is passed three times on purpose: the initial values are set afresh, so the depth
// goes from 4096 to 1000 and back to 4096.
TEST(AvgLimits, PaneInitialValues)
{
    ZTAvgValues v;
    ZTAvgSourceShape eightBit = Source(1, 8, 0, 16384);
    ZTAvgBounds b = ZTAvgPaneInitial(&eightBit, true, kApp, v);
    EXPECT_EQ(b.maxCount, 256);
    EXPECT_EQ(b.maxDepth, 8192);
    EXPECT_EQ(v.count, 4);
    EXPECT_EQ(v.depth, 4096);
    EXPECT_EQ(b.maxStart, 16384 - 4096);
    // A short record takes the whole record as depth; a wide sample allows a count of 1.
    ZTAvgSourceShape shortWide = Source(1, 31, 100, 900);
    b = ZTAvgPaneInitial(&shortWide, true, kApp, v);
    EXPECT_EQ(b.maxDepth, 1000);
    EXPECT_EQ(v.depth, 1000);
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(b.minStart, -100);
    // Depth equals the whole record, so one start is left: 900 - 1000 = -100, the same as the
    // lower bound.
    EXPECT_EQ(b.maxStart, -100);
    EXPECT_EQ(v.start, -100);
    // Without a source the pane still gets usable bounds: count 4 of 256, depth 4096, and starts
    // from 0 to 4096.
    b = ZTAvgPaneInitial(nullptr, true, kApp, v);
    EXPECT_EQ(b.maxCount, 256);
    EXPECT_EQ(b.maxDepth, 4096);
    EXPECT_EQ(b.minStart, 0);
    EXPECT_EQ(b.maxStart, 4096);
    EXPECT_EQ(v.count, 4);
    EXPECT_EQ(v.depth, 4096);
}

// Unlike the pane, the page clamps the depth as well, and does so before it works out the start
// range. A running average stops at 8192 samples, while a block average may take the full 16384.
// Count, depth and record have 1 as their smallest value, even with no records.
TEST(AvgLimits, PageTable)
{
    const struct {
        const char* what;
        ZTAvgSourceShape source;
        ZTAvgChoice choice;
        ZTAvgValues typed;
        ZTAvgValues shown;
        int64_t maxCount, maxDepth;
    } rows[] = {
        {"zeros become the smallest values", Source(10, 8, 0, 16384), {true, true, false}, {0, 0, 0, 0},
         {1, 0, 1, 1}, 256, 8192},
        {"running average depth", Source(10, 8, 0, 16384), {true, true, false}, {4, 0, 100000, 1},
         {4, 0, 8192, 1}, 256, 8192},
        {"block average depth is the record", Source(10, 16, 0, 16384), {true, false, false}, {4, 0, 100000, 11},
         {4, 0, 16384, 10}, 32768, 16384},
        {"co-add on records", Source(10, 16, 1024, 7168), {false, true, true}, {99, -5000, 4096, 1},
         {10, -1024, 4096, 1}, 10, 8192},
        {"start after the window end", Source(1, 8, 0, 8192), {false, false, false}, {1, 8000, 4096, 1},
         {1, 4096, 4096, 1}, 32768, 8192},
        {"wide samples", Source(1, 48, 0, 8192), {false, false, false}, {7, 0, 10, 1}, {1, 0, 10, 1}, 1, 8192},
        {"no records", Source(0, 8, 0, 8192), {true, true, false}, {4, 0, 10, 0}, {4, 0, 10, 1}, 256, 8192},
    };
    for (const auto& r : rows) {
        ZTAvgValues v = r.typed;
        const ZTAvgBounds b = ZTAvgPageLimits(r.source, r.choice, kApp, v);
        EXPECT_EQ(b.maxCount, r.maxCount) << r.what;
        EXPECT_EQ(b.maxDepth, r.maxDepth) << r.what;
        EXPECT_EQ(v.count, r.shown.count) << r.what;
        EXPECT_EQ(v.start, r.shown.start) << r.what;
        EXPECT_EQ(v.depth, r.shown.depth) << r.what;
        EXPECT_EQ(v.record, r.shown.record) << r.what;
    }
    // The application's limits bound both.
    ZTAvgValues v{1000, 0, 100000, 1};
    // The application limits are given as count, then depth. Here they are tighter than what the
    // source allows, so 1000 becomes 500 and 100000 becomes 2000.
    const ZTAvgBounds b = ZTAvgPageLimits(Source(1, 8, 0, 16384), {false, false, false}, {500, 2000}, v);
    EXPECT_EQ(b.maxCount, 500);
    EXPECT_EQ(v.count, 500);
    EXPECT_EQ(v.depth, 2000);
}

} // namespace

namespace {

// A step is about ten percent in integers: 1024 * 11 / 10 = 1126 up, 1024 * 10 / 11 = 930 down. A
// step that would pass a power of two stops on it, so 1000 goes to 1024 instead of 1100. Near the
// top, the division comes before the multiplication to avoid overflow, and the largest 64-bit
// value stays where it is.
TEST(FFTPaneSteps, PointCountStep)
{
    const struct {
        int64_t points;
        bool up;
        int64_t want;
    } rows[] = {
        {1024, true, 1126},  {1024, false, 930},  {1000, true, 1024}, {1126, false, 1024},
        {1125, false, 1024}, {2000, true, 2048},  {2048, true, 2252}, {1, true, 1},
        {0, true, 0},        {0, false, 0},       {int64_t{1} << 62, true, (int64_t{1} << 62) / 10 * 11 + 4},
        {std::numeric_limits<int64_t>::max(), true, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& r : rows)
        EXPECT_EQ(ZTStepFFTPoints(r.points, r.up), r.want) << r.points << (r.up ? " up" : " down");
}

} // namespace
