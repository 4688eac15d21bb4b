// The display's time axis, scroll ranges, hit test and cursor shapes over plain numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "uicore/ids.h"
#include "views/ZTDisplayAxis.h"

using namespace ztaxis;
namespace sb = zt::ui::sb;

// In single precision 1e-6f lies just below 1e-6 and 1e-3f just above 1e-3. Compared as doubles,
// the first would miss the lower limit and the second would pass the upper one, so both edges need
// the limits taken in float.
TEST(DisplayAxis, TimeBaseLimitsHoldAtTheirEdgesInSinglePrecision)
{
    // The time base is a float: 1 us and 1 ms per division are a hair off their decimal values.
    EXPECT_TRUE(TimeBaseAllowed(1e-6f, false, 2e-6, 0, 0)) << "2 x 1 us covers a 2 us period";
    // Zooming in stops once two time base values no longer span a sample period: 2 x 500 ns is 1
    // us, short of 2 us.
    EXPECT_FALSE(TimeBaseAllowed(500e-9f, false, 2e-6, 0, 0));
    EXPECT_TRUE(TimeBaseAllowed(1e-3f, true, 1e-9, 0.0, 1e-3)) << "1 ms per division over 1 ms of data";
    // Zooming out is bounded by the data's length instead: 2 ms per division is more than the 1 ms
    // between start and end.
    EXPECT_FALSE(TimeBaseAllowed(2e-3f, true, 1e-9, 0.0, 1e-3));
    EXPECT_FALSE(TimeBaseAllowed(1e-9f, true, 1e-9, 0.0, 0.0)) << "no data: nothing to zoom out over";
    // The smallest positive double becomes zero when narrowed to float, and a zero period must
    // still allow zooming in.
    EXPECT_TRUE(TimeBaseAllowed(1e-12f, false, std::numeric_limits<double>::denorm_min(), 0, 0));
}

TEST(DisplayAxis, RescaledLeftEdgeKeepsTimeZeroOrRecentres)
{
    // Time 0 keeps its column: a quarter from the left stays a quarter.
    EXPECT_DOUBLE_EQ(RescaledLeftEdge(-25.0, 100.0, 50.0, false, false, 0.0), -12.5);
    // Recentring only when time 0 leaves the plot or (on x) x lies outside the window.
    EXPECT_DOUBLE_EQ(RescaledLeftEdge(-25.0, 100.0, 50.0, true, true, 10.0), -12.5);
    // The rescaled window would be -12.5 to 37.5. 60 was visible in the old window, -25 to 75, but
    // is outside the new one, so the window is centred on it: 60 - 50 / 2 = 35.
    EXPECT_DOUBLE_EQ(RescaledLeftEdge(-25.0, 100.0, 50.0, true, true, 60.0), 35.0);
    // The same 60 without the on-x flag is ignored, because time 0 is still inside the plot.
    EXPECT_DOUBLE_EQ(RescaledLeftEdge(-25.0, 100.0, 50.0, true, false, 60.0), -12.5);
    EXPECT_DOUBLE_EQ(RescaledLeftEdge(10.0, 100.0, 50.0, true, false, 40.0), 15.0) << "time 0 left of the plot";
    EXPECT_DOUBLE_EQ(RescaledLeftEdge(-200.0, 100.0, 50.0, true, false, -70.0), -95.0) << "time 0 right of it";
}

TEST(DisplayAxis, HorizontalScrollRangeAndBarActions)
{
    // One unit is a tenth of a division: 10 us over 10 divisions is 1 us each, so 0.1 us. The page
    // is the window in units, 100. The left edge may run from -5 - 10 + 0.9 to 15 - 0.9 us, which
    // leaves 0.9 us of data in view at either end.
    const HorzScroll s = ComputeHorzScroll(10e-6, -5e-6, 15e-6, 10);
    EXPECT_DOUBLE_EQ(s.unit, 0.1e-6);
    EXPECT_EQ(s.rangeMin, -141);
    // The range end is the largest left edge plus a page, 141 + 100, since a scroll bar's thumb
    // takes up a page of its range.
    EXPECT_EQ(s.rangeMax, 241);
    EXPECT_EQ(s.page, 100);
    EXPECT_EQ(s.rangeMax - s.page + 1, 142) << "the bar's last position";
    EXPECT_DOUBLE_EQ(s.lmin, -14.1e-6);
    EXPECT_DOUBLE_EQ(s.lmax, 14.1e-6);

    struct Case {
        int code;
        int64_t track;
        double left;
        double expect;
    };
    // A line step moves one unit, 0.1 us, and a page step one division, 1 us, not a whole window.
    // Results are clamped to lmin and lmax: 14 us plus a page would be 15 us but stops at 14.1,
    // and track 142, the bar's last position, gives 14.1 as well. EndScroll leaves the edge where
    // it was.
    const Case cases[] = {
        {sb::LineLeft, 0, 0.0, -0.1e-6},      {sb::LineRight, 0, 0.0, 0.1e-6},
        {sb::PageLeft, 0, 0.0, -1e-6},        {sb::PageRight, 0, 0.0, 1e-6},
        {sb::LineLeft, 0, -14.1e-6, -14.1e-6}, {sb::PageRight, 0, 14e-6, 14.1e-6},
        {sb::ThumbTrack, 50, 0.0, 5e-6},      {sb::ThumbTrack, 142, 0.0, 14.1e-6},
        {sb::ThumbTrack, -141, 0.0, -14.1e-6}, {sb::Left, 0, 3e-6, -14.1e-6},
        {sb::Right, 0, 3e-6, 14.1e-6},        {sb::EndScroll, 0, 3e-6, 3e-6},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(LeftEdgeAfterScroll(c.code, c.track, c.left, s, 10), c.expect, 1e-15)
            << "code " << c.code << " track " << c.track << " from " << c.left;
    EXPECT_EQ(HorzBarPosition(5e-6, s), 50);
}

TEST(DisplayAxis, DeepRecordAtFineTimeBaseStaysInSixtyFourBits)
{
    // 10 s of data at 1 ns per division: 1e11 units of 0.1 ns, far past an int.
    const HorzScroll s = ComputeHorzScroll(10e-9, 0.0, 10.0, 10);
    // The range reaches about 1e11, while 32 bits end near 2.1e9, so positions have to be carried
    // as int64_t.
    EXPECT_GT(s.rangeMax, int64_t{1} << 31);
    EXPECT_EQ(LeftEdgeAfterScroll(sb::Bottom, 0, 0.0, s, 10), s.lmax) << "the end is the data's end";
    const double atThumbEnd = LeftEdgeAfterScroll(sb::ThumbTrack, s.rangeMax - s.page + 1, 0.0, s, 10);
    // One unit of slack allows for the last bar position and the data's limit being rounded
    // separately.
    EXPECT_LE(std::abs(atThumbEnd - s.lmax), s.unit);
    EXPECT_LE(std::llabs(HorzBarPosition(s.lmax, s) - (s.rangeMax - s.page)), 1);
    // Converting an out-of-range double or a NaN to an integer is undefined in C++, so the helper
    // has to settle these cases before the cast: the extremes saturate and NaN becomes 0.
    EXPECT_EQ(ClampToInt64(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ClampToInt64(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(ClampToInt64(std::nan("")), 0);
}

TEST(DisplayAxis, VerticalExtentClampAndBarActions)
{
    // The extent is symmetric about zero; an empty list gives one plot height, 8 divisions, each
    // way.
    const VertExtent e = ComputeVertExtent({2.0, 12.0, 5.0}, 8);
    EXPECT_DOUBLE_EQ(e.max, 16.0);
    EXPECT_DOUBLE_EQ(e.min, -16.0);
    EXPECT_EQ(ComputeVertExtent({}, 8), (VertExtent{8.0, -8.0}));

    // The narrow clamp: the thumb stays inside the bar's range in both paths.
    EXPECT_EQ(ClampVertPosition(500, e, 8), 120);
    // Positions are tenths of a division and name the middle of the view. With a range of -160 to
    // 160 and a page of 80, half a page is kept free at each end, leaving -120 to 120.
    EXPECT_EQ(ClampVertPosition(-500, e, 8), -120);
    const VertBar top = VertBarFor(120, e, 8);
    EXPECT_EQ(top.min, -160);
    EXPECT_EQ(top.max, 160);
    EXPECT_EQ(top.page, 80);
    // The bar counts from the page's start, half a page below the position: 120 - 40 = 80, which
    // equals 160 - 80.
    EXPECT_EQ(top.pos, top.max - top.page) << "the highest position puts the thumb at the bar's end";
    EXPECT_EQ(VertBarFor(-120, e, 8).pos, top.min);

    struct Case {
        int code;
        int64_t track;
        int p;
        int expect;
    };
    // Thumb tracks are bar positions, so half a page is added back: -40 gives 0, 80 gives 120 and
    // -160 gives -120. A page step of 80 from 100 would reach 180 and is clamped to 120.
    const Case cases[] = {
        {sb::LineUp, 0, 0, -1}, {sb::LineDown, 0, 0, 1}, {sb::PageUp, 0, 0, -80},
        {sb::PageDown, 0, 0, 80},     {sb::PageDown, 0, 100, 120},   {sb::Top, 0, 0, 120},
        {sb::Bottom, 0, 0, -120}, {sb::ThumbTrack, -40, 0, 0}, {sb::ThumbPosition, -160, 0, -120},
        {sb::ThumbTrack, 80, 0, 120}, {sb::EndScroll, 0, 7, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VertPositionAfterScroll(c.code, c.track, c.p, e, 8), c.expect) << "code " << c.code;
}

TEST(DisplayAxis, HitTestPriorityAndTolerances)
{
    HitState state;
    state.cursorColumns = {100, std::nullopt};
    // Each trace has its zero row and, if its reference lines are shown, their rows in the order
    // high, low, middle.
    state.traces = {{200, std::array<int, 3>{50, 150, 100}}, {300, std::nullopt}};
    state.triggerColumn = 250;

    struct Case {
        int x, y, code, trace, object;
    };
    // Cursors are hit within 5 pixels, zero and reference lines within 4, the trigger column
    // within 3. Where they cross, a cursor wins over a zero line, as at 105,200, and a zero line
    // over the trigger, as at 250,200. The object is the cursor's index or the reference type, and
    // -1 elsewhere.
    const Case cases[] = {
        {105, 200, kHitCursor, -1, 0},      {106, 10, kHitNone, -1, -1},     {95, 10, kHitCursor, -1, 0},
        {400, 204, kHitZeroLine, 0, -1},    {400, 205, kHitNone, -1, -1},    {400, 296, kHitZeroLine, 1, -1},
        {400, 54, kHitReference, 0, kRefHigh}, {400, 146, kHitReference, 0, kRefLow},
        {400, 104, kHitReference, 0, kRefMiddle}, {400, 105, kHitNone, -1, -1},
        {253, 10, kHitTrigger, -1, -1},     {254, 10, kHitNone, -1, -1},     {250, 200, kHitZeroLine, 0, -1},
        {100, 300, kHitCursor, -1, 0},
    };
    for (const Case& c : cases) {
        const Hit hit = HitTest(state, c.x, c.y);
        EXPECT_EQ(hit.code, c.code) << c.x << "," << c.y;
        EXPECT_EQ(hit.trace, c.trace) << c.x << "," << c.y;
        EXPECT_EQ(hit.object, c.object) << c.x << "," << c.y;
    }

    // With no shown trace only the trigger column can be hit, cursors and all.
    HitState empty;
    empty.cursorColumns = {100, 200};
    empty.triggerColumn = 250;
    EXPECT_EQ(HitTest(empty, 100, 10).code, kHitNone);
    EXPECT_EQ(HitTest(empty, 250, 10).code, kHitTrigger);
}

TEST(DisplayAxis, CursorShapeByModeAndHit)
{
    struct Case {
        int mode, hit;
        MouseCursor expect;
    };
    // An armed zoom or a running drag decides the shape before the hit does: zoom-in over a zero
    // line still shows ZoomIn. In idle mode the hit chooses.
    const Case cases[] = {
        {kModeZoomInArmed, kHitZeroLine, MouseCursor::ZoomIn},   {kModeZoomBand, kHitNone, MouseCursor::ZoomIn},
        {kModeZoomOutArmed, kHitCursor, MouseCursor::ZoomOut},   {kModeDragPosition, 0, MouseCursor::VerticalMove},
        {kModeDragReference, 0, MouseCursor::VerticalMove},     {kModeDragTrigger, 0, MouseCursor::HorizontalMove},
        {kModeIdle, kHitCursor, MouseCursor::HorizontalMove},    {kModeIdle, kHitTrigger, MouseCursor::HorizontalMove},
        {kModeIdle, kHitZeroLine, MouseCursor::VerticalMove},    {kModeIdle, kHitReference, MouseCursor::VerticalMove},
        {kModeIdle, kHitNone, MouseCursor::Arrow},               {kModeDragCursor, kHitNone, MouseCursor::Arrow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CursorFor(c.mode, c.hit), c.expect) << "mode " << c.mode << " hit " << c.hit;
}

TEST(DisplayAxis, ReferencesReassignedBySizeWithTheDraggedTypeFollowing)
{
    // Low dragged above high: it becomes high, the old high middle, the old middle low.
    std::array<double, 3> f = {0.1, 0.5, 0.9};
    // The new value replaces the dragged one, then the three are sorted as low, middle, high. The
    // return value is the slot it landed in, which a drag has to continue with or it would move
    // another line.
    EXPECT_EQ(ReorderReferences(f, kRefLow, 0.95), kRefHigh);
    EXPECT_EQ(f, (std::array<double, 3>{0.5, 0.9, 0.95}));
    // A drag that keeps the order keeps the type.
    f = {0.1, 0.5, 0.9};
    EXPECT_EQ(ReorderReferences(f, kRefMiddle, 0.6), kRefMiddle);
    EXPECT_EQ(f, (std::array<double, 3>{0.1, 0.6, 0.9}));
    // High dragged to the bottom becomes low.
    f = {0.1, 0.5, 0.9};
    EXPECT_EQ(ReorderReferences(f, kRefHigh, 0.0), kRefLow);
    EXPECT_EQ(f, (std::array<double, 3>{0.0, 0.1, 0.5}));
}
