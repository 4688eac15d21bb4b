// The zoom and scroll arithmetic on plain numbers: the reference graphic, the resolution check,
// bands and clicks to positions, scroll codes to new positions, and keeping the window on the data.
#include "zoom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace zt::vistrel::zoom {
namespace {

TEST(Zoom, ReferenceIsTheLargestVisibleBufferTheLaterWinningATie)
{
    struct Case {
        std::vector<GraphicExtent> graphics;
        int expected;
    };
    const Case cases[] = {
        {{}, -1},
        {{{false, 1000}}, -1},
        {{{true, 100}, {true, 513}, {true, 200}}, 1},
        {{{true, 513}, {false, 9999}, {true, 513}}, 2},  // tie: the later one
        {{{true, 0}}, -1},                             // an empty buffer has no sample step
        {{{true, 0}, {true, 1}}, 1},
        {{{true, 7}, {true, 0}}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(referenceGraphic(c.graphics), c.expected) << c.graphics.size();
}

TEST(Zoom, ResolutionStopsBelowFiveSampleSteps)
{
    // 0 .. 5e6 Hz in 513 samples: five steps are 5e6 * 10 / 1026 = 48732.9 Hz.
    EXPECT_FALSE(belowResolution(0, 48733, 0, 5e6, 513));
    EXPECT_TRUE(belowResolution(0, 48732, 0, 5e6, 513));
    EXPECT_FALSE(belowResolution(1.25e6, 3.75e6, 0, 5e6, 513));
    EXPECT_TRUE(belowResolution(0, 1e9, 0, 5e6, 0)); // no samples: nothing to zoom into
}

TEST(Zoom, BandAndClickToPositions)
{
    // Plot from 38 to 380: width 342, centre 209.
    auto band = bandWindow(100, 200, 38, 380);
    ASSERT_TRUE(band);
    EXPECT_NEAR(band->start, (100.0 - 38) / 342 - 0.5, 1e-12);
    EXPECT_NEAR(band->finish, (200.0 - 38) / 342 - 0.5, 1e-12);
    // Reversed drag, same band.
    auto reversed = bandWindow(200, 100, 38, 380);
    ASSERT_TRUE(reversed);
    EXPECT_DOUBLE_EQ(reversed->start, band->start);
    // 10 pixels or fewer: twice the detail around the band's centre.
    auto narrow = bandWindow(205, 213, 38, 380);
    ASSERT_TRUE(narrow);
    EXPECT_DOUBLE_EQ(narrow->finish - narrow->start, 0.5);
    EXPECT_DOUBLE_EQ((narrow->start + narrow->finish) / 2, 0.0);
    auto eleven = bandWindow(100, 111, 38, 380);
    ASSERT_TRUE(eleven);
    EXPECT_NEAR(eleven->finish - eleven->start, 11.0 / 342, 1e-12);
    // A plot without width gives nothing.
    EXPECT_FALSE(bandWindow(0, 50, 38, 38));
    EXPECT_FALSE(bandWindow(0, 50, 38, 20));
    EXPECT_FALSE(clickPosition(10, 38, 20));
    EXPECT_DOUBLE_EQ(*clickPosition(38, 38, 380), -0.5);
    EXPECT_DOUBLE_EQ(*clickPosition(380, 38, 380), 0.5);
    EXPECT_DOUBLE_EQ(*clickPosition(209, 38, 380), 0.0);
}

TEST(Zoom, FitWindowNeedsAFinitePositiveExtent)
{
    auto w = fitWindow(-0.1, 0.3);
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->start, -0.2);
    EXPECT_DOUBLE_EQ(w->finish, 0.2);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(fitWindow(0.2, 0.2));
    EXPECT_FALSE(fitWindow(0.3, 0.2));
    EXPECT_FALSE(fitWindow(-inf, 0.2));
    EXPECT_FALSE(fitWindow(std::numeric_limits<double>::quiet_NaN(), 0.2));
    EXPECT_FALSE(fitWindow(1.7976931348623157e308, -1.7976931348623157e308)); // no members
}

TEST(Zoom, ScrollCodesToPositions)
{
    // Page 10, data from -0.5 to 1.5 windows: left end -5, at most 15 - 10 + 1 = 6.
    struct Case {
        ScrollCode code;
        long long n, thumb;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {ScrollCode::LineLeft, -5, 0, -6},  // line steps are not clamped
        {ScrollCode::LineRight, 6, 0, 7},
        {ScrollCode::PageLeft, 0, 0, -5},
        {ScrollCode::PageRight, -4, 0, 6},
        {ScrollCode::PageRight, 5, 0, 6},
        {ScrollCode::Thumb, -4, 3, 3},
        {ScrollCode::Thumb, -4, 100, 6},
        {ScrollCode::LeftEnd, 3, 0, -5},
        {ScrollCode::RightEnd, -4, 0, 6},
        {ScrollCode::EndScroll, -4, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrollTarget(c.code, c.n, c.thumb, 10, -0.5, 1.5), c.expected) << int(c.code);
    EXPECT_EQ(scrollPage(0.1), 10);
    EXPECT_EQ(scrollPage(0.3), 3);
    EXPECT_EQ(scrollPage(1.0), 1);
    EXPECT_DOUBLE_EQ(scrollShift(-4, 6, 10), 1.0);
    EXPECT_DOUBLE_EQ(scrollShift(-4, -3, 10), 0.1);
    // Positions far past 16 bits still reach both ends; extents past 32 bits saturate.
    EXPECT_EQ(scrollTarget(ScrollCode::RightEnd, 0, 0, 10, -0.5, 9000.0), 90000 - 10 + 1);
    EXPECT_EQ(scrollTarget(ScrollCode::LeftEnd, 0, 0, 10, -9000.0, 0.5), -90000);
    EXPECT_EQ(scrollTarget(ScrollCode::RightEnd, 0, 0, 10, -0.5, 1e300), 2147483647LL - 9);
}

TEST(Zoom, EndOfDataMovesToTheRightEdge)
{
    auto w = endAtRight(0.25);
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(w->start, -0.75);
    EXPECT_DOUBLE_EQ(w->finish, 0.25);
    EXPECT_FALSE(endAtRight(0.5));
    EXPECT_FALSE(endAtRight(3.0));
    EXPECT_FALSE(endAtRight(std::numeric_limits<double>::quiet_NaN()));
}

} // namespace
} // namespace zt::vistrel::zoom
