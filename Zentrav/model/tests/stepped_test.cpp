/*
 * Exercises a quantity that moves along a 1-2-5 scale of 25 decades. A position is a mantissa
 * index 0 to 2 and a decade index 0 to 24, and its value is 1, 2 or 5 times 10^(12 - decade
 * index), so a larger decade index means a smaller value. Tests reach a position through the
 * constructor, the steps or SetValue, then read back the indices, the value and the text. Table
 * rows pin chosen points and limits, while nested loops cover all 75 positions.
 */
#include "model/ZTSteppedVariable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace {

// A variable placed on (mantissa index, decade index) through its public operations.
ZTSteppedVariable at(int mantissaIndex, int decadeIndex)
{
    // The constructor lands on mantissa index 0, so the loop only has to step up inside the
    // decade: at(2, 13) goes 0.1, 0.2, 0.5. A mantissaIndex above 2 would carry into the next
    // larger decade and fail the two checks below.
    ZTSteppedVariable v(decadeIndex);
    for (int i = 0; i < mantissaIndex; ++i)
        v.StepUp();
    EXPECT_EQ(v.GetDecadeIndex(), decadeIndex);
    EXPECT_EQ(v.GetMantissaIndex(), mantissaIndex);
    return v;
}

// The factor scales the value before the prefix is chosen, so position (1, 12), which is 2, reads
// "2 k" with a factor of 1000.
std::string text(ZTSteppedVariable& v, int factor)
{
    std::string s;
    v.GetText(&s, factor);
    return s;
}

TEST(SteppedVariable, ConstructorClampsTheDecade)
{
    // Arguments outside 0 to 24 go to the nearer end, and INT_MIN tries the lower end with the
    // most negative int.
    const struct {
        int arg;
        int decade;
    } cases[] = {{0, 0}, {-3, 0}, {30, 24}, {15, 15}, {24, 24}, {INT_MIN, 0}};
    for (const auto& c : cases) {
        ZTSteppedVariable v(c.arg);
        EXPECT_EQ(v.GetDecadeIndex(), c.decade) << c.arg;
        EXPECT_EQ(v.GetMantissaIndex(), 0) << c.arg;
    }
    // Decade index 12 is the power zero, 10^(12 - 12), hence exactly 1.
    ZTSteppedVariable unit(12);
    EXPECT_FLOAT_EQ(unit.GetValue(), 1.0f);
}

TEST(SteppedVariable, StepsStopAtTheEnds)
{
    // Position (2, 0) is 5 x 10^12, the largest point. A further step up has to leave both indices
    // alone instead of wrapping the mantissa to 0.
    ZTSteppedVariable top = at(2, 0);
    EXPECT_FLOAT_EQ(top.GetValue(), 5e12f);
    top.StepUp();
    EXPECT_EQ(top.GetDecadeIndex(), 0);
    EXPECT_EQ(top.GetMantissaIndex(), 2);
    EXPECT_FLOAT_EQ(top.GetValue(), 5e12f);

    ZTSteppedVariable bottom(24);
    EXPECT_FLOAT_EQ(bottom.GetValue(), 1e-12f);
    bottom.StepDown();
    EXPECT_EQ(bottom.GetDecadeIndex(), 24);
    EXPECT_EQ(bottom.GetMantissaIndex(), 0);
    EXPECT_FLOAT_EQ(bottom.GetValue(), 1e-12f);
}

TEST(SteppedVariable, StepsCrossDecades)
{
    // 5e-6 is position (2, 18). Stepping up wraps the mantissa to 0 and lowers the decade index to
    // 17, giving 1 x 10^-5; stepping down has to undo both changes.
    ZTSteppedVariable v(15);
    v.SetValue(5e-6f);
    EXPECT_FLOAT_EQ(v.GetValue(), 5e-6f);
    v.StepUp();
    EXPECT_FLOAT_EQ(v.GetValue(), 1e-5f);
    EXPECT_EQ(v.GetDecadeIndex(), 17);
    v.StepDown();
    EXPECT_FLOAT_EQ(v.GetValue(), 5e-6f);
    EXPECT_EQ(v.GetDecadeIndex(), 18);
}

TEST(SteppedVariable, WalkVisitsEveryPointInOrder)
{
    // From the bottom to the top: 25 decades of 1, 2, 5, each value larger than the last, and the
    // cached value always follows the position.
    ZTSteppedVariable v(24);
    float previous = v.GetValue();
    int steps = 0;
    while (!(v.GetDecadeIndex() == 0 && v.GetMantissaIndex() == 2)) {
        v.StepUp();
        ++steps;
        float value = v.GetValue();
        EXPECT_GT(value, previous);
        EXPECT_FLOAT_EQ(value, v.ComputeValue(v.GetMantissaIndex(), v.GetDecadeIndex()));
        previous = value;
        // Ends the loop if the position stops advancing before it reaches the top.
        ASSERT_LT(steps, 100);
    }
    // 25 decades of 3 points are 75 positions, so the walk between the two ends takes 74 steps.
    EXPECT_EQ(steps, 74);
    while (!(v.GetDecadeIndex() == 24 && v.GetMantissaIndex() == 0)) {
        v.StepDown();
        ASSERT_LT(--steps, 100);
    }
    EXPECT_EQ(steps, 0);
}

TEST(SteppedVariable, SetValueTakesTheSmallestPointNotBelow)
{
    // Values between two points round up: 2.0001e-3 lies just above 2e-3 and goes to 5e-3, and
    // 6e-3 crosses into the next decade as 1e-2. Zero, negative and tiny inputs end at the bottom
    // point.
    const struct {
        float x;
        float expected;
    } cases[] = {
        {3e-3f, 5e-3f}, {2e-3f, 2e-3f}, {2.0001e-3f, 5e-3f}, {6e-3f, 1e-2f}, {5e-6f, 5e-6f},
        {0.0f, 1e-12f}, {-4.0f, 1e-12f}, {1e-15f, 1e-12f}, {5e12f, 5e12f}, {4e12f, 5e12f},
    };
    for (const auto& c : cases) {
        // The start value is 1, which no row expects, so a cached value that survived SetValue
        // would fail the row.
        ZTSteppedVariable v(12);
        v.GetValue(); // fill the cache: SetValue must make it stale
        v.SetValue(c.x);
        EXPECT_FLOAT_EQ(v.GetValue(), c.expected) << c.x;
    }

    // Above the top nothing changes (not even the cached value).
    for (float x : {1e13f, INFINITY, NAN}) {
        // One step up from decade index 13 gives 2 x 10^-1, the 0.2 that has to survive. A NaN
        // compares false with every number, so it has to end up with the values that no point
        // reaches.
        ZTSteppedVariable v(13);
        v.StepUp();
        v.SetValue(x);
        EXPECT_EQ(v.GetDecadeIndex(), 13) << x;
        EXPECT_EQ(v.GetMantissaIndex(), 1) << x;
        EXPECT_FLOAT_EQ(v.GetValue(), 0.2f) << x;
    }
}

TEST(SteppedVariable, ComputeValueIsSinglePrecisionOfTheExactPower)
{
    ZTSteppedVariable v(0);
    for (int decade = 0; decade <= 24; ++decade) {
        for (int m = 0; m < 3; ++m) {
            const double mantissa[] = {1, 2, 5};
            // The product is formed in double and narrowed once, so the expected value does not
            // gather single-precision errors from repeated multiplication.
            float expected = static_cast<float>(mantissa[m] * std::pow(10.0, 12 - decade));
            EXPECT_FLOAT_EQ(v.ComputeValue(m, decade), expected) << m << " " << decade;
        }
    }
}

TEST(SteppedVariable, TextExamples)
{
    // The text is a number, a blank and a prefix. The blank stays when the prefix is empty, as in
    // "1 ", and 10^-6 is written as "<".
    const struct {
        int mantissaIndex;
        int decade;
        int factor;
        const char* expected;
    } cases[] = {
        {2, 18, 1, "5 <"},     {1, 13, 1, "200 m"}, {0, 12, 1, "1 "},     {2, 0, 1, "5 T"},
        {0, 24, 1, "1 p"},     {0, 23, 1, "10 p"},  {0, 1, 1, "100 G"},   {1, 12, 1000, "2 k"},
        {2, 13, 3, "2 "},      // 500 m x 3 = 1.5 rounds up
        {2, 0, 1000, "5 T"},   // beyond tera the largest prefix stays
    };
    for (const auto& c : cases) {
        ZTSteppedVariable v = at(c.mantissaIndex, c.decade);
        EXPECT_EQ(text(v, c.factor), c.expected) << c.mantissaIndex << " " << c.decade << " x" << c.factor;
    }
}

TEST(SteppedVariable, TextOfEveryPointNamesItsValue)
{
    const std::map<std::string, double> prefix = {{"T", 1e12}, {"G", 1e9}, {"M", 1e6}, {"k", 1e3}, {"", 1.0},
                                                  {"m", 1e-3}, {"<", 1e-6}, {"n", 1e-9}, {"p", 1e-12}};
    for (int decade = 0; decade <= 24; ++decade) {
        for (int m = 0; m < 3; ++m) {
            ZTSteppedVariable v = at(m, decade);
            std::string t = text(v, 1);
            SCOPED_TRACE(t);
            size_t blank = t.find(' ');
            ASSERT_NE(blank, std::string::npos);
            // An empty prefix leaves the blank as the last character; substr at the very end then
            // yields an empty string, which the map holds as a factor of 1.
            int number = std::stoi(t.substr(0, blank));
            std::string p = t.substr(blank + 1);
            EXPECT_GE(number, 1);
            EXPECT_LE(number, 500);
            ASSERT_EQ(prefix.count(p), 1u);
            // The ratio is compared with 1 because the values span more than 24 powers of ten,
            // where one absolute tolerance could not suit both ends.
            EXPECT_NEAR(number * prefix.at(p) / v.GetValue(), 1.0, 1e-6);
        }
    }
}

TEST(SteppedVariable, HugeFactorsStayInsideThePrefixTable)
{
    const std::string table[] = {"T", "G", "M", "k", "", "m", "<", "n", "p"};
    for (int decade = 0; decade <= 24; ++decade) {
        for (int m = 0; m < 3; ++m) {
            ZTSteppedVariable v = at(m, decade);
            std::string t = text(v, INT_MAX);
            std::string p = t.substr(t.find(' ') + 1);
            EXPECT_NE(std::find(std::begin(table), std::end(table), p), std::end(table)) << t;
            // Where the prefix index would fall below the table, it stays at the largest prefix.
            if (decade <= 2) {
                // Up to decade index 2 the value is at least 1e10, and times INT_MAX that is over
                // 2e19, far beyond the tera range.
                EXPECT_EQ(p, "T") << t;
            }
        }
    }
}

} // namespace
