// The spectrum trace page's rules without a window: type and window fall-backs, the FFT size
// steps, the averaging count an Apply writes and the change test.
#include "panels/ZTFFTTraceRules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

// One input goes through both checks. The spectrum type keeps 4 and turns 5 into 0, while the
// window type still keeps 7 and falls back to 5, so an input of 7 gives type 0 but window 7.
TEST(FFTTraceRules, TypesOutsideTheListsFallBack)
{
    struct Case {
        std::int32_t in, type, window;
    };
    const Case cases[] = {{-1, 0, 5}, {0, 0, 0}, {3, 3, 3}, {4, 4, 4}, {5, 0, 5}, {7, 0, 7}, {8, 0, 5},
                          {std::numeric_limits<std::int32_t>::min(), 0, 5}};
    for (const Case& c : cases) {
        EXPECT_EQ(ZTFFTSpectrumTypeOrDefault(c.in), c.type) << c.in;
        EXPECT_EQ(ZTFFTWindowTypeOrDefault(c.in), c.window) << c.in;
    }
}

TEST(FFTTraceRules, SizeStepsStopOnEveryPowerOfTwo)
{
    struct Case {
        std::int64_t from;
        bool up;
        std::int64_t to;
    };
    // A step up multiplies by 1.1 and a step down divides by 1.1, cut toward zero: 1126 * 1.1 =
    // 1238.6 gives 1238, and 1024 / 1.1 = 930.9 gives 930. A step that would cross a power of two
    // lands on it, so 545 / 1.1 = 495 becomes 512. Because of the cut, 1 cannot step up, and -1
    // steps down to 0.
    const Case cases[] = {
        {1000, true, 1024}, // 1100 passed 1024
        {1024, true, 1126}, {1126, true, 1238}, {1900, true, 2048}, {2048, true, 2252},
        {1024, false, 930}, {930, false, 845},  {545, false, 512},  {512, false, 465},
        {600, false, 545},  {32, false, 29},    {33, false, 32},    {1, true, 1},
        {0, true, 0},       {-1, true, -1},     {-1, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZTFFTStepPointCount(c.from, c.up), c.to) << c.from << (c.up ? " up" : " down");

    // Walking the whole way up and down never steps over a power of two.
    for (bool up : {true, false}) {
        // Above 40 a step is worth several whole points, so the cut cannot hold it in place.
        // Doubling takes about 8 steps, so 400 are enough for the 35 or so doublings up to 2^40.
        std::int64_t p = up ? 41 : (std::int64_t{1} << 40);
        for (int i = 0; i < 400 && p > 40 && p <= (std::int64_t{1} << 40); ++i) {
            const std::int64_t next = ZTFFTStepPointCount(p, up);
            const std::int64_t lo = up ? p : next, hi = up ? next : p;
            // Both bounds are strict, so landing on a power of two or starting from one passes.
            for (std::int64_t two = 64; two <= (std::int64_t{1} << 40); two <<= 1)
                EXPECT_FALSE(lo < two && two < hi) << p << " -> " << next << " passes " << two;
            ASSERT_NE(next, p);
            p = next;
        }
    }

    // Near the 64-bit limit the step saturates instead of wrapping negative.
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Only the sign is checked, not the value the step stops at.
    EXPECT_GT(ZTFFTStepPointCount(kMax - 5, true), 0);
    EXPECT_GT(ZTFFTStepPointCount(kMax, false), 0);
}

// Unchecked gives 1 whatever the count, here 16. Checked raises a count below 2 to 2, so averaging
// that is on never applies as 1.
TEST(FFTTraceRules, CheckedAveragingAppliesAtLeastTwo)
{
    EXPECT_EQ(ZTFFTAppliedAverageCount(false, 16), 1);
    EXPECT_EQ(ZTFFTAppliedAverageCount(true, -1), 2);
    EXPECT_EQ(ZTFFTAppliedAverageCount(true, 1), 2);
    EXPECT_EQ(ZTFFTAppliedAverageCount(true, 2), 2);
    EXPECT_EQ(ZTFFTAppliedAverageCount(true, 17), 17);
}

TEST(FFTTraceRules, ChangeTest)
{
    ZTFFTTraceValues trace;
    trace.pointCount = 1024;
    trace.offset = 10;
    trace.averageCount = 8;
    trace.running = true;
    trace.fftType = 1;
    trace.windowType = 5;
    // This page matches the trace in every field, so each case's edit alone decides its result.
    ZTFFTPageValues same;
    same.pointCount = 1024;
    same.offset = 10;
    same.averageCount = 8;
    same.averagingChecked = true;
    same.runningChecked = true;
    same.fftType = 1;
    same.windowType = 5;
    EXPECT_FALSE(ZTFFTPageIsChanged(same, trace));

    struct Case {
        const char* what;
        void (*edit)(ZTFFTPageValues&, ZTFFTTraceValues&);
        bool changed;
    };
    const Case cases[] = {
        {"count differs", [](ZTFFTPageValues& p, ZTFFTTraceValues&) { p.averageCount = 9; }, true},
        {"averaging cleared", [](ZTFFTPageValues& p, ZTFFTTraceValues&) { p.averagingChecked = false; }, true},
        {"averaging set on a count of 1",
         [](ZTFFTPageValues& p, ZTFFTTraceValues& t) {
             // The counts are equal, but the checked box would apply 2 against the trace's 1.
             t.averageCount = 1;
             p.averageCount = 1;
         },
         true},
        {"off on both sides, remembered count ignored",
         [](ZTFFTPageValues& p, ZTFFTTraceValues& t) {
             // A cleared box applies 1, which the trace already has, so the 40 does not count.
             t.averageCount = 1;
             t.running = false;
             p.averagingChecked = false;
             p.runningChecked = false;
             p.averageCount = 40;
         },
         false},
        {"size", [](ZTFFTPageValues& p, ZTFFTTraceValues&) { p.pointCount = 1126; }, true},
        {"running", [](ZTFFTPageValues& p, ZTFFTTraceValues&) { p.runningChecked = false; }, true},
        {"type", [](ZTFFTPageValues& p, ZTFFTTraceValues&) { p.fftType = 2; }, true},
        {"window", [](ZTFFTPageValues& p, ZTFFTTraceValues&) { p.windowType = 0; }, true},
        {"offset", [](ZTFFTPageValues& p, ZTFFTTraceValues&) { p.offset = 0; }, true},
    };
    for (const Case& c : cases) {
        // Fresh copies keep one case's edit out of the next.
        ZTFFTPageValues p = same;
        ZTFFTTraceValues t = trace;
        c.edit(p, t);
        EXPECT_EQ(ZTFFTPageIsChanged(p, t), c.changed) << c.what;
    }
}
