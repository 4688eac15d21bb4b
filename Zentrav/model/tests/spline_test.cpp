/*
 * Checks the cubic spline builder by the properties of its result rather than by stored
 * coefficients. Each test passes n + 1 knots and room for n segments to ComputeCubicSpline, then
 * inspects the status and the coefficients. A segment is a cubic in t, the distance from its own
 * left knot, so t = 0 is its start and the knot gap h its end.
 */
#include "model/ZTSpline.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using zt::gdi::POINT;

namespace {

double Value(const ZTSplineSegment& s, double t) { return static_cast<double>(EvalCubicSegment(&s, t)); }
double Slope(const ZTSplineSegment& s, double t) { return s.b + 2 * s.c * t + 3 * s.d * t * t; }
double Curvature(const ZTSplineSegment& s, double t) { return 2 * s.c + 6 * s.d * t; }

} // namespace

TEST(Spline, CollinearKnotsGiveTheLine)
{
    // The gaps 3, 1, 6 and 1 are uneven but the slope stays 2, as in (16 - 10) / 3, so b must be 2
    // and the bending terms zero.
    const std::vector<POINT> knots = {{0, 10}, {3, 16}, {4, 18}, {10, 30}, {11, 32}};
    std::vector<ZTSplineSegment> seg(knots.size() - 1);
    ASSERT_EQ(ComputeCubicSpline(static_cast<int>(seg.size()), knots.data(), seg.data()), ZTSplineStatus::kOk);
    for (size_t i = 0; i < seg.size(); ++i) {
        EXPECT_NEAR(seg[i].a, knots[i].y, 1e-12);
        EXPECT_NEAR(seg[i].b, 2.0, 1e-12) << i;
        EXPECT_NEAR(seg[i].c, 0.0, 1e-12) << i;
        EXPECT_NEAR(seg[i].d, 0.0, 1e-12) << i;
    }
}

TEST(Spline, RandomKnotsJoinSmoothlyWithNaturalEnds)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 20; ++round) {
        const int n = 2 + static_cast<int>(rng() % 30);
        std::vector<POINT> knots;
        int x = static_cast<int>(rng() % 50) - 25;
        for (int i = 0; i <= n; ++i) {
            // x grows by 1 to 40 per knot, never 0, since equal x values would be refused.
            knots.push_back({x, static_cast<int>(rng() % 2001) - 1000});
            x += 1 + static_cast<int>(rng() % 40);
        }
        std::vector<ZTSplineSegment> seg(n);
        ASSERT_EQ(ComputeCubicSpline(n, knots.data(), seg.data()), ZTSplineStatus::kOk);
        for (int i = 0; i < n; ++i) {
            const double h = knots[i + 1].x - knots[i].x;
            EXPECT_NEAR(Value(seg[i], 0), knots[i].y, 1e-9);
            EXPECT_NEAR(Value(seg[i], h), knots[i + 1].y, 1e-9 * 1000);
            // The last segment has no right neighbour to compare with.
            if (i + 1 < n) {
                EXPECT_NEAR(Value(seg[i], h), Value(seg[i + 1], 0), 1e-9 * 1000);
                EXPECT_NEAR(Slope(seg[i], h), Slope(seg[i + 1], 0), 1e-9 * 100);
                EXPECT_NEAR(Curvature(seg[i], h), Curvature(seg[i + 1], 0), 1e-9 * 100);
            }
        }
        // Natural ends have zero curvature. At t = 0 that is just 2c; the far end sums 2c + 6dh,
        // so it gets a looser tolerance.
        EXPECT_NEAR(Curvature(seg[0], 0), 0.0, 1e-12);
        EXPECT_NEAR(Curvature(seg[n - 1], knots[n].x - knots[n - 1].x), 0.0, 1e-9);
    }
}

TEST(Spline, OneIntervalIsTheLineAndNoneWritesNothing)
{
    const std::vector<POINT> knots = {{2, 5}, {6, -3}};
    ZTSplineSegment seg[2];
    // A marker past the single requested segment, to show a write beyond n.
    seg[1].a = 77;
    ASSERT_EQ(ComputeCubicSpline(1, knots.data(), seg), ZTSplineStatus::kOk);
    EXPECT_DOUBLE_EQ(seg[0].a, 5.0);
    // (-3 - 5) / (6 - 2) = -2.
    EXPECT_DOUBLE_EQ(seg[0].b, -2.0);
    EXPECT_DOUBLE_EQ(seg[0].c, 0.0);
    EXPECT_DOUBLE_EQ(seg[0].d, 0.0);
    EXPECT_DOUBLE_EQ(seg[1].a, 77.0);

    ZTSplineSegment untouched{1, 2, 3, 4};
    EXPECT_EQ(ComputeCubicSpline(0, knots.data(), &untouched), ZTSplineStatus::kOk);
    EXPECT_DOUBLE_EQ(untouched.a, 1.0);
    EXPECT_DOUBLE_EQ(untouched.d, 4.0);
}

TEST(Spline, KnotsNotStrictlyIncreasingAreRefused)
{
    const std::vector<std::vector<POINT>> cases = {
        {{0, 0}, {5, 1}, {5, 2}, {9, 0}},
        {{0, 0}, {5, 1}, {4, 2}, {9, 0}},
        {{3, 0}, {3, 1}},
    };
    for (const auto& knots : cases) {
        // The 9s reveal a partial write: the first two cases begin with a valid interval, yet a
        // refusal must leave every segment as it was.
        std::vector<ZTSplineSegment> seg(knots.size() - 1, ZTSplineSegment{9, 9, 9, 9});
        EXPECT_EQ(ComputeCubicSpline(static_cast<int>(seg.size()), knots.data(), seg.data()),
                  ZTSplineStatus::kNotIncreasing);
        for (const auto& s : seg) {
            EXPECT_EQ(s.a, 9.0);
            EXPECT_EQ(s.b, 9.0);
            EXPECT_EQ(s.c, 9.0);
            EXPECT_EQ(s.d, 9.0);
        }
    }
}
