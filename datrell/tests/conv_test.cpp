// Conversions between positions, sample indexes and values, shared by rendering, ranges and
// measurements, and the buffer's GetIndex built on them.
#include "com/com.h"
#include "datrell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zt::datrell;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// Both functions drop the fraction toward zero, so -1.5 gives -1 and not -2. NaN gives 0, and a
// value outside the target type ends at the nearer limit, where a plain cast would be undefined
// behaviour.
TEST(Conversions, SaturatingTruncation)
{
    // The widths need separate expectations because they saturate at different points: 3e9 fits in
    // 64 bits but lies above 2147483647. The literal 9223372036854775808.0 is 2^63, one more than
    // kMax64, while its negative is exactly kMin64.
    const struct {
        double x;
        std::int64_t i64;
        std::int32_t i32;
    } rows[] = {
        {2.9, 2, 2},
        {-1.5, -1, -1},
        {kNaN, 0, 0},
        {kInf, kMax64, std::numeric_limits<std::int32_t>::max()},
        {-kInf, kMin64, std::numeric_limits<std::int32_t>::min()},
        {9223372036854775808.0, kMax64, std::numeric_limits<std::int32_t>::max()},
        {-9223372036854775808.0, kMin64, std::numeric_limits<std::int32_t>::min()},
        {1e19, kMax64, std::numeric_limits<std::int32_t>::max()},
        {3e9, 3000000000, std::numeric_limits<std::int32_t>::max()},
        {-3e9, -3000000000, std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(saturatingTrunc64(r.x), r.i64) << r.x;
        EXPECT_EQ(saturatingTrunc32(r.x), r.i32) << r.x;
    }
}

TEST(Conversions, PositionToIndex)
{
    // A position is scaled to samples, rounded with halves going up, then clamped. On the falling
    // axis, 2.5 scales to (2.5 - 10) / (0 - 10) x 10 = 7.5 and gives index 8. Scaling 1e300 over
    // an axis of 1e-300 overflows a double to infinity, which must still end at the last sample.
    const struct {
        double start, finish;
        std::int64_t size;
        double position;
        std::int64_t index;
    } rows[] = {
        {0, 10, 10, 0.5, 1},   // half-way between samples 0 and 1 rounds to the later one
        {0, 10, 10, 0.49, 0},
        {0, 10, 10, 3.0, 3},
        {0, 10, 10, 11, 9},    // beyond Finish: the last sample
        {0, 10, 10, -3, 0},    // before Start: the first sample
        {5, 5, 10, 7, 0},      // Start = Finish
        {0, 10, 0, 3, -1},     // no samples: the clamp to Size - 1 wins
        {10, 0, 10, 2.5, 8},   // a falling axis
        {0, 10, 10, kNaN, 0},
        {0, 10, 10, kInf, 9},
        {0, 10, 10, -kInf, 0},
        {0, 10, 10, 1e300, 9}, // far beyond 2^63 samples
        {0, 1e-300, 10, 1e300, 9},
        {0, 10, 10, -1e300, 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(positionToIndex(r.position, r.start, r.finish, r.size), r.index)
            << r.start << ".." << r.finish << " size " << r.size << " at " << r.position;
}

TEST(Conversions, IndexToPositionStepAndWindow)
{
    // The index is limited to 0 .. Size, not Size - 1, so index 10 of 10 samples is Finish itself.
    // The falling axis has a step of -1, which puts index 3 at 10 - 3 = 7.
    const struct {
        double start, finish;
        std::int64_t size;
        double index;
        double position;
    } rows[] = {
        {0, 10, 10, 3, 3.0},   {0, 10, 10, 10, 10.0}, {0, 10, 10, -1, 0.0}, {0, 10, 10, 20, 10.0},
        {0, 10, 0, 3, 0.0},    {10, 0, 10, 3, 7.0},   {2, 12, 10, 0, 2.0},
    };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(indexToPosition(r.index, r.start, r.finish, r.size), r.position)
            << r.start << ".." << r.finish << " size " << r.size << " index " << r.index;

    // The step keeps the sign of the axis, and a size of 0 gives 0.0 in place of a division by
    // zero.
    EXPECT_EQ(stepOf(0, 10, 4), 2.5);
    EXPECT_EQ(stepOf(0, 10, 0), 0.0);
    EXPECT_EQ(stepOf(10, 0, 4), -2.5);

    const struct {
        double low, high, expectLow, expectHigh;
    } windows[] = {
        {0, 0, 0, 10},    // (0, 0): the whole axis
        {-5, 5, 0, 5},    {3, 20, 3, 10}, {12, 15, 10, 10}, // entirely beyond Finish
        {8, 2, 2, 2},     // crossed edges end as one point
        {-9, -7, 0, 0},   // entirely before Start
    };
    for (const auto& w : windows) {
        // limitWindow changes its arguments in place, so the edges are copied and the row stays
        // intact for the failure message.
        double low = w.low, high = w.high;
        limitWindow(low, high, 0, 10);
        EXPECT_EQ(low, w.expectLow) << w.low << ", " << w.high;
        EXPECT_EQ(high, w.expectHigh) << w.low << ", " << w.high;
    }
}

TEST(Conversions, CodeToValueInBothPolarities)
{
    // Resolution counts the codes in half the scale, measured from its midpoint. For 0 .. 10 and
    // resolution 2048, code 1024 lies 1024 / 2048 x 5 = 2.5 away from 5: at 7.5 with polarity 0
    // and at 2.5 with polarity 1.
    const struct {
        double code, min, max;
        std::int32_t resolution, polarity;
        double value;
    } rows[] = {
        {4, -1, 1, 4, 1, -1.0},  // polarity 1: codes fall as the value rises
        {-4, -1, 1, 4, 1, 1.0},
        {4, -1, 1, 4, 0, 1.0},   // polarity 0: they rise with it
        {-4, -1, 1, 4, 0, -1.0},
        {0, -1, 1, 4, 1, 0.0},
        {1024, 0, 10, 2048, 0, 7.5},
        {1024, 0, 10, 2048, 1, 2.5},
        {100, -1, 1, 0, 1, 0.0}, // no resolution
    };
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(codeToValue(r.code, r.min, r.max, r.resolution, r.polarity), r.value)
            << "code " << r.code << " polarity " << r.polarity;
}

ComPtr<IVornBuffer> axisBuffer(double start, double finish, std::int64_t size)
{
    // The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    // Type 0 has no storage, so any size is only an axis.
    EXPECT_EQ(b->put_Size(size), S_OK);
    EXPECT_EQ(b->put_Start(start), S_OK);
    EXPECT_EQ(b->put_Finish(finish), S_OK);
    return b;
}

TEST(Conversions, GetIndexChoosesTheDirectionByVariantType)
{
    ComPtr<IVornBuffer> b = axisBuffer(2, 12, 10);
    // Floating-point input is a position and gives a VT_I4 index; 32-bit, 16-bit and unsigned
    // 8-bit integers are indexes and give a VT_R8 position. With a step of 1 from Start = 2,
    // position 4.5 is 2.5 samples in and rounds to 3, and index 4 lies at 2 + 4 = 6.
    const struct {
        Variant in;
        VARTYPE outType;
        double out;
    } rows[] = {
        {Variant(2.5), VT_I4, 1},
        {Variant(2.49), VT_I4, 0},
        {Variant(100.0), VT_I4, 9},
        {Variant(-1.0), VT_I4, 0},
        {Variant(4.5f), VT_I4, 3},
        {Variant(kNaN), VT_I4, 0},
        {Variant(kInf), VT_I4, 9},
        {Variant(-kInf), VT_I4, 0},
        {Variant(std::int32_t{10}), VT_R8, 12.0}, // Size: Finish
        {Variant(std::int32_t{-1}), VT_R8, 2.0},  // before the first: Start
        {Variant(std::int16_t{4}), VT_R8, 6.0},
        {Variant(std::uint8_t{7}), VT_R8, 9.0},
        {Variant(std::u16string_view(u"5")), VT_R8, 2.0}, // any other type: index 0
        {Variant(std::int64_t{5}), VT_R8, 2.0},
    };
    for (const auto& r : rows) {
        Variant out;
        ASSERT_EQ(b->GetIndex(r.in, &out), S_OK);
        // The type is settled first because lVal and dblVal share storage in a variant, so reading
        // the wrong one would compare meaningless bits.
        ASSERT_EQ(out.vt, r.outType) << "input type " << r.in.vt;
        if (r.outType == VT_I4)
            EXPECT_EQ(out.lVal, r.out) << "input type " << r.in.vt;
        else
            EXPECT_DOUBLE_EQ(out.dblVal, r.out) << "input type " << r.in.vt;
    }
}

TEST(Conversions, GetIndexSaturatesToItsThirtyTwoBitResult)
{
    // With one sample per unit, 4e9 is a valid index on this axis but lies above 2147483647, so
    // the result must stop there and not wrap to a negative number.
    ComPtr<IVornBuffer> b = axisBuffer(0, 5e9, 5000000000);
    Variant out;
    ASSERT_EQ(b->GetIndex(Variant(4e9), &out), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, std::numeric_limits<std::int32_t>::max());
}

} // namespace
