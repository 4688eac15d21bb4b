// Cycles and the waveform measurements of a range, against signals whose answers are known in
// closed form.
#include "parameters.h"
#include "rangefixture.h"

#include <QImage>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace rangefixture;

// A VT_I4 variant owns no memory, so callers pass it by value and never need VariantClear.
VARIANT i4(std::int32_t v)
{
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

// VT_EMPTY takes the place of the cycle number where a test gives none; get_ValueWithUnitName for
// NumCycles accepts it and returns S_OK.
VARIANT none()
{
    VARIANT x;
    VariantInit(&x);
    return x;
}

ComPtr<IVornParameter> measure(IRange* r, const char* name) { return rangefixture::measurementNamed(r, name); }

struct Got {
    // Stays E_UNEXPECTED when the range has no measurement of that name, so a misspelt name can't
    // pass for the E_FAIL that tests expect from a missing value.
    HRESULT status = E_UNEXPECTED;
    double value = 0;
    VARTYPE vt = VT_EMPTY;
};

// Fetches the measurement by name on each call and keeps the status beside the value, so callers
// can check a failure and a number in the same way. The cycle comes before the kind here, the
// reverse of textOf.
Got valueOf(IRange* r, const char* name, std::int32_t cycle = 1, ParameterValue kind = pvStandard)
{
    Got g;
    ComPtr<IVornParameter> p = measure(r, name);
    if (!p)
        return g;
    VARIANT v;
    VariantInit(&v);
    g.status = p->get_Value(kind, i4(cycle), &v);
    g.vt = v.vt;
    // lVal and dblVal share storage in the variant, so the tag decides which one to read. Reading
    // a VT_I4 count of 4 through dblVal would give a meaningless double.
    g.value = v.vt == VT_I4 ? v.lVal : v.dblVal;
    return g;
}

// Takes the kind before the cycle, unlike valueOf, and doesn't test the pointer, so the name must
// exist in the range. Even a measurement without a value must return S_OK here, since its text is
// then "--".
std::string textOf(IRange* r, const char* name, ParameterValue kind = pvStandard, std::int32_t cycle = 1)
{
    ComPtr<IVornParameter> p = measure(r, name);
    zt::com::Bstr s;
    EXPECT_EQ(p->get_String(kind, i4(cycle), s.put()), S_OK);
    return zt::com::bstrToLatin1(s.get());
}

std::string unitOf(IRange* r, const char* name)
{
    zt::com::Bstr s;
    EXPECT_EQ(measure(r, name)->get_UnitName(s.put()), S_OK);
    return zt::com::bstrToLatin1(s.get());
}

// The fine integer scale lets levels such as 1.1 V be stored closely enough for the 1e-6
// tolerances in the tests below.
Shape int32Shape()
{
    Shape s;
    s.type = dtInt32;
    s.resolution = 1 << 20;
    s.min = -2;
    s.max = 2;
    s.sampleBits = 12;
    return s;
}

// +-1 square wave whose level changes at the given samples (rising first); the sample at each
// change holds 0, so every middle crossing lies exactly on a sample.
double edges(std::int64_t i, const std::vector<std::int64_t>& changes, double high = 1.0)
{
    // Counts the changes that lie before i; an odd count means the last one was a rise. With
    // changes {1000, 2000}, sample 999 gives -1, 1000 gives 0, 1500 gives high, 2000 gives 0 and
    // 2001 gives -1.
    int passed = 0;
    for (std::int64_t c : changes) {
        if (i == c)
            return 0.0;
        if (i > c)
            ++passed;
    }
    return passed % 2 ? high : -1.0;
}

// ---- Trapezoid in closed form ---------------------------------------------------------------------------

// +-1 V in a +-2 V 12-bit buffer; per 1000-sample period 473 samples at -1, a 128-sample rise
// (-1 + k/64), 272 samples at 1 and a 128-sample fall (1 - k/64). 1 ns per sample; the range's
// window holds five whole periods (the sample at a window's end is not part of it).
double trapezoid(std::int64_t i)
{
    // The ramps cross 0 at k = 536 and k = 936, so the high phase is 400 samples and the low phase
    // 600. The step of 1/64 V is 16 steps of the 4/4096 V scale, so storing the samples loses
    // nothing.
    const std::int64_t k = i % 1000;
    if (k < 472)
        return -1.0;
    if (k < 600)
        return -1.0 + static_cast<double>(k - 472) / 64;
    if (k < 872)
        return 1.0;
    return 1.0 - static_cast<double>(k - 872) / 64;
}

class Trapezoid : public ::testing::Test {
protected:
    static constexpr std::int64_t kSize = 5000;
    void SetUp() override
    {
        Shape s;
        s.type = dtInt16;
        s.resolution = 2048;
        s.min = -2;
        s.max = 2;
        // The extra sample, number 5000, lies at the window's end. It lets the range stop at
        // exactly 5000 ns inside the buffer while measuring samples 0 to 4999.
        buffer = makeBuffer(s, kSize + 1, [](std::int32_t, std::int64_t i) { return trapezoid(i); });
        // 5001 samples over 5001 ns give 1 ns per sample. Using kSize here instead would stretch
        // the scale and shift all the expected times.
        ASSERT_EQ(buffer->put_Finish((kSize + 1) * 1e-9), S_OK);
        ASSERT_EQ(buffer->put_RefMethod(crmMinMax), S_OK);
        ASSERT_EQ(buffer->BufferChanged(), S_OK);
        range = rangeOf(buffer.get(), 0, kSize * 1e-9);
    }
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
};

TEST_F(Trapezoid, EveryMeasurementInClosedForm)
{
    double sum = 0, squares = 0;
    for (std::int64_t i = 0; i < kSize; ++i) {
        sum += trapezoid(i);
        squares += trapezoid(i) * trapezoid(i);
    }
    const double mean = sum / kSize, rms = std::sqrt(squares / kSize);
    // Guards the reference itself: in one period 473 samples at -1 and 273 at +1 remain after each
    // ramp's inner samples cancel, so the sum is -200 and the mean -0.2.
    ASSERT_NEAR(mean, -0.2, 1e-12);
    struct Row {
        const char* name;
        double want;
    };
    // Rise and fall run from 10% to 90% of the amplitude, that is from -0.8 V to 0.8 V: 1.6 V at
    // 1/64 V per ns is 102.4 ns. Sigma follows from the mean and RMS computed above.
    const Row rows[] = {
        {"RiseTime", 102.4e-9}, {"FallTime", 102.4e-9}, {"PosWidth", 400e-9}, {"NegWidth", 600e-9},
        {"Period", 1e-6},       {"Frequency", 1e6},     {"PosDuty", 40},      {"NegDuty", 60},
        {"Top", 1},             {"Bottom", -1},         {"Amplitude", 2},     {"PeakToPeak", 2},
        {"Mean", mean},         {"RMS", rms},           {"Sigma", std::sqrt(rms * rms - mean * mean)},
    };
    for (const Row& row : rows) {
        const Got g = valueOf(range.get(), row.name);
        EXPECT_EQ(g.status, S_OK) << row.name;
        EXPECT_EQ(g.vt, VT_R8) << row.name;
        // The tolerance is relative, so a row whose wanted value is 0 would have to match exactly.
        EXPECT_NEAR(g.value, row.want, 1e-9 * std::fabs(row.want)) << row.name;
    }
    // The rises at samples 536, 1536, 2536, 3536 and 4536 are five crossings, which bound only
    // four cycles although the window holds five periods.
    const Got cycles = valueOf(range.get(), "NumCycles");
    EXPECT_EQ(cycles.vt, VT_I4);
    EXPECT_EQ(cycles.value, 4);
    EXPECT_EQ(unitOf(range.get(), "NumCycles"), "");
    EXPECT_EQ(textOf(range.get(), "NumCycles"), "4");
    // Overshoots need the histogram levels.
    EXPECT_EQ(textOf(range.get(), "PosOvershoot"), "--");
    EXPECT_EQ(textOf(range.get(), "NegOvershoot"), "--");
    EXPECT_EQ(textOf(range.get(), "Period"), "1.000 <s");
    EXPECT_EQ(textOf(range.get(), "PosDuty"), "40");
}

TEST_F(Trapezoid, HistogramLevelsAndOvershoots)
{
    ASSERT_EQ(buffer->put_RefMethod(crmHistogram), S_OK);
    // One code of the 12-bit scale, about 0.98 mV. A level taken from a histogram is known only to
    // about a bin, hence the allowance of two bins below.
    const double bin = 4.0 / 4096;
    struct Row {
        const char* name;
        double want;
    };
    for (const Row& row : {Row{"Top", 1}, Row{"Bottom", -1}, Row{"PosOvershoot", 0}, Row{"NegOvershoot", 0}}) {
        const Got g = valueOf(range.get(), row.name);
        EXPECT_EQ(g.status, S_OK) << row.name;
        // The same small allowance serves the overshoots, whose wanted value of 0 would leave no
        // room under a relative tolerance.
        EXPECT_NEAR(g.value, row.want, 2 * bin) << row.name;
    }
}

// ---- Cycles ---------------------------------------------------------------------------------------------

class Cycles : public ::testing::Test {
protected:
    // Rising middle crossings at 1, 3, 5, 7 ms and falling ones at 2, 4, 6 ms; 1 us per sample.
    void SetUp() override
    {
        buffer = makeBuffer(int32Shape(), 8000, [](std::int32_t, std::int64_t i) {
            return edges(i, {1000, 2000, 3000, 4000, 5000, 6000, 7000});
        });
        // 8000 samples over 8 ms put sample 1000 at exactly 1 ms, the first rise.
        ASSERT_EQ(buffer->put_Finish(8e-3), S_OK);
        ASSERT_EQ(buffer->put_RefMethod(crmMinMax), S_OK);
        ASSERT_EQ(buffer->BufferChanged(), S_OK);
    }
    // Reads the cycles through the collection's one-based index and returns their start and finish
    // in milliseconds.
    std::vector<std::pair<double, double>> spans(IRange* r)
    {
        ComPtr<ICycles> cycles;
        EXPECT_EQ(r->get_Cycles(cycles.put()), S_OK);
        std::vector<std::pair<double, double>> out;
        // If get_Count writes nothing, the loop doesn't run and the list comes back empty.
        std::int32_t n = 0;
        cycles->get_Count(&n);
        for (std::int32_t i = 1; i <= n; ++i) {
            ComPtr<ICycle> c;
            EXPECT_EQ(cycles->get_Item(i, c.put()), S_OK);
            double s = 0, f = 0;
            c->get_Start(&s);
            c->get_Finish(&f);
            // Rounding to whole microseconds before scaling to milliseconds removes floating-point
            // noise, so the tests can compare pairs with ==. A start of 0.0030000001 s becomes
            // 3000 and then 3.0.
            out.emplace_back(std::round(s * 1e6) / 1e3, std::round(f * 1e6) / 1e3);
        }
        return out;
    }
    ComPtr<IVornBuffer> buffer;
};

TEST_F(Cycles, DirectionFollowsTheFirstCrossing)
{
    using Spans = std::vector<std::pair<double, double>>;
    // The first crossing is the rise at 1 ms, so cycles run from rise to rise. The rise at 7 ms
    // only closes the third cycle and starts none.
    ComPtr<IRange> whole = rangeOf(buffer.get(), 0, 8e-3, 1);
    EXPECT_EQ(spans(whole.get()), (Spans{{1, 3}, {3, 5}, {5, 7}}));
    // From 1.5 ms the first crossing is the fall at 2 ms, so the same signal is now cut from fall
    // to fall, and the rise at 7 ms plays no part.
    ComPtr<IRange> late = rangeOf(buffer.get(), 1.5e-3, 8e-3, 2);
    EXPECT_EQ(spans(late.get()), (Spans{{2, 4}, {4, 6}}));
    // This window holds only the rise at 1 ms; without a second crossing in the same direction
    // there is no cycle.
    ComPtr<IRange> one = rangeOf(buffer.get(), 0, 1.5e-3, 3);
    EXPECT_EQ(spans(one.get()), Spans{});

    ComPtr<ICycles> cycles;
    ASSERT_EQ(whole->get_Cycles(cycles.put()), S_OK);
    ComPtr<ICycle> c, n;
    // Valid indices are 1 to 3, so both neighbours of that range must fail instead of being
    // clamped.
    EXPECT_EQ(cycles->get_Item(0, c.put()), E_FAIL);
    EXPECT_EQ(cycles->get_Item(4, c.put()), E_FAIL);
    ASSERT_EQ(cycles->get_Item(3, c.put()), S_OK);
    std::int32_t index = 0;
    EXPECT_EQ(c->get_Index(&index), S_OK);
    EXPECT_EQ(index, 3);
    // Cycle 3 is the last, so Next fails rather than wrapping round to the first.
    EXPECT_EQ(c->get_Next(n.put()), E_FAIL);
    ASSERT_EQ(c->get_Previous(n.put()), S_OK);
    n->get_Index(&index);
    EXPECT_EQ(index, 2);
    // The two ids start out different, so they can't compare equal if neither call writes its
    // result.
    std::int32_t id = 0, bufferId = 1;
    cycles->get_DataID(&id);
    buffer->get_DataID(&bufferId);
    EXPECT_EQ(id, bufferId);

    // A cycle's search runs past its own Finish: the first falling crossing after the third
    // cycle's Start (5 ms) is at 6 ms, and from there the next is beyond its Finish (7 ms).
    ComPtr<IVornPoint> p, q;
    ASSERT_EQ(c->FindPoint(ptDown, rtMiddleReference, nullptr, p.put()), S_OK);
    double at = 0;
    p->get_Position(&at);
    EXPECT_NEAR(at, 6e-3, 1e-12);
    ComPtr<ICycle> first;
    cycles->get_Item(1, first.put());
    // The first cycle ends at 3 ms, yet a search continued from p at 6 ms still reaches the rise
    // at 7 ms. The search down fails because no fall is left in the buffer after 6 ms.
    ASSERT_EQ(first->FindPoint(ptDown, rtMiddleReference, p.get(), q.put()), E_FAIL);
    ASSERT_EQ(first->FindPoint(ptUp, rtMiddleReference, p.get(), q.put()), S_OK);
    q->get_Position(&at);
    EXPECT_NEAR(at, 7e-3, 1e-12);
}

// ---- Averages and deviations -----------------------------------------------------------------------------

TEST(Averages, PeriodsAlternatingAroundTheirMean)
{
    // Rising changes 900 and 1100 samples apart, each followed by a fall 400 samples later.
    std::vector<std::int64_t> changes;
    // The rises land at 500, 1400, 2500, 3400, 4500, 5400 and 6500: seven rises and so six
    // periods, three of 900 and three of 1100. The last fall, at 6900, still fits in the 7200
    // samples.
    std::int64_t at = 500;
    for (int k = 0; k <= 6; ++k) {
        changes.push_back(at);
        changes.push_back(at + 400);
        at += k % 2 ? 1100 : 900;
    }
    // No finish is set, so positions count samples: the range runs from 0 to 7200 and a period of
    // 1000 means 1000 samples.
    ComPtr<IVornBuffer> b = makeBuffer(int32Shape(), 7200, [&](std::int32_t, std::int64_t i) { return edges(i, changes); });
    ASSERT_EQ(b->put_RefMethod(crmMinMax), S_OK);
    ComPtr<IRange> r = rangeOf(b.get(), 0, 7200);
    const Got avg = valueOf(r.get(), "Period", 1, pvAverage);
    EXPECT_EQ(avg.status, S_OK);
    EXPECT_NEAR(avg.value, 1000, 1e-9 * 1000);
    // An average covers the whole range and ignores the cycle number. Number 7 is past the six
    // periods, yet it must give exactly the same value, hence the tolerance of 0.
    EXPECT_NEAR(valueOf(r.get(), "Period", 7, pvAverage).value, avg.value, 0);
    const Got dev = valueOf(r.get(), "Period", 1, pvDeviation);
    EXPECT_EQ(dev.status, S_OK);
    // Each period is 100 from the mean, and the squares are divided by the count of 6. Dividing by
    // 5 would give about 109.5.
    EXPECT_NEAR(dev.value, 100, 1e-9 * 100);
    EXPECT_EQ(valueOf(r.get(), "Period", 6).status, S_OK);
    EXPECT_EQ(valueOf(r.get(), "Period", 7).status, E_FAIL);
    // New samples with fewer cycles (periods 900, 1100, 900), the deviation read before the
    // average: each follows the new record, not the cycles counted before.
    std::intptr_t data = 0;
    ASSERT_EQ(b->get_Data(&data), S_OK);
    // The first eight changes are four rises with their falls. Their three periods average 966.67
    // and deviate by about 94.28.
    const std::vector<std::int64_t> fewer(changes.begin(), changes.begin() + 8);
    for (std::int64_t i = 0; i < 7200; ++i)
        store(int32Shape(), reinterpret_cast<void*>(data), i, edges(i, fewer));
    // The samples were written straight into the buffer's memory, so this call is what tells the
    // measurements that their earlier results no longer hold.
    ASSERT_EQ(b->BufferChanged(), S_OK);
    const double mean = 2900.0 / 3;
    const double spread = std::sqrt((2 * (900 - mean) * (900 - mean) + (1100 - mean) * (1100 - mean)) / 3);
    EXPECT_NEAR(valueOf(r.get(), "Period", 1, pvDeviation).value, spread, 1e-9 * spread);
    EXPECT_NEAR(valueOf(r.get(), "Period", 1, pvAverage).value, mean, 1e-9 * mean);
    EXPECT_NEAR(valueOf(r.get(), "Period", 1, pvDeviation).value, spread, 1e-9 * spread);
    // Top has no value per cycle.
    EXPECT_EQ(valueOf(r.get(), "Top", 1, pvAverage).status, E_FAIL);
    EXPECT_EQ(textOf(r.get(), "Top", pvDeviation), "--");
    // The integer count averages as an integer.
    EXPECT_EQ(valueOf(r.get(), "NumCycles", 1, pvAverage).status, E_FAIL);

    // Three rising crossings: two periods.
    ComPtr<IVornBuffer> three = makeBuffer(int32Shape(), 4000, [](std::int32_t, std::int64_t i) {
        return edges(i, {1000, 1500, 2000, 2500, 3000, 3500});
    });
    three->put_RefMethod(crmMinMax);
    ComPtr<IRange> r3 = rangeOf(three.get(), 0, 4000);
    // The third rise only ends the second period, so asking for a third fails and its text is
    // "--".
    EXPECT_EQ(valueOf(r3.get(), "Period", 2).status, S_OK);
    EXPECT_EQ(valueOf(r3.get(), "Period", 3).status, E_FAIL);
    EXPECT_EQ(textOf(r3.get(), "Period", pvStandard, 3), "--");
}

TEST(Averages, PeaksStepByHighPhase)
{
    // High phases of 1.0, 1.1 and 1.2 V.
    ComPtr<IVornBuffer> b = makeBuffer(int32Shape(), 4000, [](std::int32_t, std::int64_t i) {
        // The level steps at 1500 and 2500, where the signal falls through 0, so each high phase
        // keeps one level from beginning to end.
        const double high = i < 1500 ? 1.0 : i < 2500 ? 1.1 : 1.2;
        return edges(i, {1000, 1500, 2000, 2500, 3000, 3500}, high);
    });
    b->put_RefMethod(crmMinMax);
    ComPtr<IRange> r = rangeOf(b.get(), 0, 4000);
    // Three peaks are found although the three rises bound only two periods: Peak is counted by
    // high phase, and the last one needs no further rise.
    for (int c = 1; c <= 3; ++c)
        EXPECT_NEAR(valueOf(r.get(), "Peak", c).value, 0.9 + 0.1 * c, 1e-6) << c;
    EXPECT_EQ(valueOf(r.get(), "Peak", 4).status, E_FAIL);
    EXPECT_NEAR(valueOf(r.get(), "Trough", 1).value, -1.0, 1e-6);
}

// ---- Records and time stamps -----------------------------------------------------------------------------

TEST(Records, MeasurementsFollowTheCurrentRecord)
{
    // Record 0 has rises at 1000, 2000 and 3000, giving two cycles. Record 1 has them at 500,
    // 1500, 2500 and 3500, giving three cycles of the same period at half the height.
    Shape s = int32Shape();
    s.records = 2;
    ComPtr<IVornBuffer> b = makeBuffer(s, 4000, [](std::int32_t record, std::int64_t i) {
        return record == 0 ? edges(i, {1000, 1500, 2000, 2500, 3000, 3500})
                           : 0.5 * edges(i, {500, 1000, 1500, 2000, 2500, 3000, 3500});
    });
    b->put_RefMethod(crmMinMax);
    ComPtr<IRange> r = rangeOf(b.get(), 0, 4000);
    EXPECT_NEAR(valueOf(r.get(), "Top").value, 1.0, 1e-6);
    EXPECT_NEAR(valueOf(r.get(), "Period").value, 1000, 1e-9);
    EXPECT_EQ(valueOf(r.get(), "NumCycles").value, 2);
    EXPECT_EQ(textOf(r.get(), "Top"), "1.000 V");
    // The range is not built again: switching the record alone must change its results, and
    // switching back must bring the first ones back. The half-volt level also moves the text from
    // V to mV.
    ASSERT_EQ(b->put_CurrentRecord(1), S_OK);
    EXPECT_NEAR(valueOf(r.get(), "Top").value, 0.5, 1e-6);
    EXPECT_NEAR(valueOf(r.get(), "Period").value, 1000, 1e-9);
    EXPECT_EQ(valueOf(r.get(), "NumCycles").value, 3);
    EXPECT_EQ(textOf(r.get(), "Top"), "500.000 mV");
    ASSERT_EQ(b->put_CurrentRecord(0), S_OK);
    EXPECT_EQ(valueOf(r.get(), "NumCycles").value, 2);
}

TEST(Records, TimeStamps)
{
    struct Row {
        const char* what;
        std::int32_t records;
        // Zero-based: with three records and stamps {100, 250, 400}, record 2 reads 400.
        std::int32_t current;
        // Number of counter bits. A negative stamp or difference gets 2^width added once, so -5
        // becomes 251 with width 8 and -4 with width 0.
        std::int32_t width;
        // Raw counter values, copied as they are into the buffer as 64-bit integers.
        std::vector<std::int64_t> stamps;
        const char* name;
        std::int32_t cycle;
        HRESULT status;
        double want; // in ticks
    };
    const double tick = 1e-8;
    const std::int64_t w40 = std::int64_t{1} << 40;
    // An interval is the next stamp minus this one: 20 after 2^40 - 10 differs by 30 - 2^40, and
    // adding 2^40 gives 30. From width 63 on, 2^width doesn't fit a signed 64-bit integer, so a
    // needed wrap fails, while a positive stamp still reads normally. With several records the
    // current record picks the stamp and the cycle is ignored, so cycles 1 and 2 both give 400 -
    // 250 = 150.
    const Row rows[] = {
        {"stamp of cycle 2", 1, 0, 40, {100, 250, 400}, "TimeStamp", 2, S_OK, 250},
        {"negative count wraps", 1, 0, 40, {-5, 0}, "TimeStamp", 1, S_OK, static_cast<double>(w40 - 5)},
        {"width 0 wraps by one", 1, 0, 0, {-5, 0}, "TimeStamp", 1, S_OK, -4},
        {"width 8", 1, 0, 8, {-5, 0}, "TimeStamp", 1, S_OK, 251},
        {"width 62", 1, 0, 62, {-5, 0}, "TimeStamp", 1, S_OK, static_cast<double>((std::int64_t{1} << 62) - 5)},
        {"width 63 cannot wrap in 64 bits", 1, 0, 63, {-5, 0}, "TimeStamp", 1, E_FAIL, -1},
        {"width 63 is not needed without a wrap", 1, 0, 63, {5, 0}, "TimeStamp", 1, S_OK, 5},
        {"interval, width 0", 1, 0, 0, {100, -20}, "TimeInterval", 1, S_OK, -119},
        {"interval, width 1", 1, 0, 1, {100, -20}, "TimeInterval", 1, S_OK, -118},
        {"interval, width 40", 1, 0, 40, {100, -20}, "TimeInterval", 1, S_OK, static_cast<double>(w40 - 120)},
        {"interval, width 62", 1, 0, 62, {100, -20}, "TimeInterval", 1, S_OK,
         static_cast<double>((std::int64_t{1} << 62) - 120)},
        {"interval, width 63", 1, 0, 63, {100, -20}, "TimeInterval", 1, E_FAIL, -1},
        {"interval, width 64", 1, 0, 64, {100, -20}, "TimeInterval", 1, E_FAIL, -1},
        {"interval, negative width", 1, 0, -1, {100, -20}, "TimeInterval", 1, E_FAIL, -1},
        {"interval beyond 64 bits", 1, 0, 62, {INT64_MIN, INT64_MAX}, "TimeInterval", 1, E_FAIL, -1},
        {"interval", 1, 0, 40, {100, 250, 400}, "TimeInterval", 2, S_OK, 150},
        {"interval across the wrap", 1, 0, 40, {w40 - 10, 20}, "TimeInterval", 1, S_OK, 30},
        {"missing stamp", 1, 0, 40, {100}, "TimeStamp", 2, E_FAIL, -1},
        {"missing second stamp", 1, 0, 40, {100}, "TimeInterval", 1, E_FAIL, -1},
        {"several records: the current one", 3, 2, 40, {100, 250, 400}, "TimeStamp", 1, S_OK, 400},
        {"several records, cycle 1 interval", 3, 1, 40, {100, 250, 400}, "TimeInterval", 1, S_OK, 150},
        {"several records, cycle 2 interval", 3, 1, 40, {100, 250, 400}, "TimeInterval", 2, S_OK, 150},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Shape s = int32Shape();
        s.records = row.records;
        ComPtr<IVornBuffer> b = makeBuffer(s, 100, [](std::int32_t, std::int64_t i) { return i % 20 < 10 ? -1 : 1; });
        b->put_TMB(1);
        // The count is set before the data pointer is fetched, so that the memory behind it has
        // room for all the stamps copied below.
        ASSERT_EQ(b->put_TMBEventCount(static_cast<std::uint32_t>(row.stamps.size())), S_OK);
        std::intptr_t data = 0;
        ASSERT_EQ(b->get_TMBData(&data), S_OK);
        std::memcpy(reinterpret_cast<void*>(data), row.stamps.data(), row.stamps.size() * 8);
        // Stamps are counts, and this increment turns them into time: 250 ticks of 1e-8 s are
        // 2.5e-6 s.
        b->put_TimeStampInc(tick);
        b->put_TmbCounterBits(row.width);
        b->put_CurrentRecord(row.current);
        ComPtr<IRange> r = rangeOf(b.get(), 0, 100);
        ComPtr<IVornParameter> p = measure(r.get(), row.name);
        VARIANT v;
        VariantInit(&v);
        EXPECT_EQ(p->get_Value(pvStandard, i4(row.cycle), &v), row.status);
        // Failed rows are checked too: a failure still writes a value, minus one tick.
        EXPECT_NEAR(v.dblVal, row.want * tick, 1e-12 * std::fabs(row.want * tick));
        if (FAILED(row.status)) {
            // Not cached: once the stamp exists the value follows.
            ASSERT_EQ(b->put_TMBEventCount(4), S_OK);
            // The pointer is fetched again after the count has changed, because the earlier one
            // may no longer point at the stamps.
            ASSERT_EQ(b->get_TMBData(&data), S_OK);
            // These stamps are positive and rising, so neither a stamp nor an interval needs a
            // wrap. Rows that failed because of their width therefore succeed as well, without the
            // width being changed.
            const std::int64_t more[4] = {100, 300, 500, 700};
            std::memcpy(reinterpret_cast<void*>(data), more, sizeof more);
            EXPECT_EQ(p->get_Value(pvStandard, i4(row.cycle), &v), S_OK);
        }
    }
}

// ---- Texts ---------------------------------------------------------------------------------------------

class Texts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A square wave between -0.0125 and 0.0125 V in a +-0.05 V buffer.
        Shape s = int32Shape();
        s.min = -0.05;
        s.max = 0.05;
        // The rises at 100, 500 and 900 bound two cycles of 400 samples, each high for 200, which
        // gives the count of 2 and the duty of 50 expected in check().
        buffer = makeBuffer(s, 1000, [](std::int32_t, std::int64_t i) {
            return 0.0125 * edges(i, {100, 300, 500, 700, 900});
        });
        buffer->put_RefMethod(crmMinMax);
        range = rangeOf(buffer.get(), 0, 1000);
    }
    // Shared by the plain test and the locale test, so both must meet the same texts. It expects
    // the default precision of three decimals and must run before a test changes precision or
    // scaling.
    void check()
    {
        ComPtr<IVornParameter> top = measure(range.get(), "Top");
        EXPECT_EQ(textOf(range.get(), "Top"), "12.500 mV");
        EXPECT_EQ(unitOf(range.get(), "Top"), "mV");
        VARIANT v;
        zt::com::Bstr unit;
        // The number comes back already scaled to its unit, 12.5 with "mV" rather than 0.0125, so
        // the two belong together.
        ASSERT_EQ(top->get_ValueWithUnitName(i4(1), &v, unit.put()), S_OK);
        EXPECT_EQ(v.vt, VT_R8);
        EXPECT_DOUBLE_EQ(v.dblVal, 12.5);
        EXPECT_EQ(zt::com::bstrToLatin1(unit.get()), "mV");
        // Kind 0 (ratio) and kind 1 (count).
        EXPECT_EQ(textOf(range.get(), "PosDuty"), "50");
        EXPECT_EQ(textOf(range.get(), "NumCycles"), "2");
        ComPtr<IVornParameter> count = measure(range.get(), "NumCycles");
        // v still holds 12.5 as VT_R8 here, so the checks on type and count show that the call
        // replaced both.
        ASSERT_EQ(count->get_ValueWithUnitName(none(), &v, unit.put()), S_OK);
        EXPECT_EQ(v.vt, VT_I4);
        EXPECT_EQ(v.lVal, 2);
        // No value: "--", 0 and no unit, all S_OK.
        ComPtr<IVornParameter> period = measure(range.get(), "Period");
        EXPECT_EQ(textOf(range.get(), "Period", pvStandard, 9), "--");
        // Cycle 9 doesn't exist. Callers of this method can't tell that from the status; the empty
        // unit beside a 0 is the sign.
        ASSERT_EQ(period->get_ValueWithUnitName(i4(9), &v, unit.put()), S_OK);
        EXPECT_EQ(v.vt, VT_R8);
        EXPECT_EQ(v.dblVal, 0.0);
        EXPECT_EQ(zt::com::bstrToLatin1(unit.get()), "");
    }
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
};

TEST_F(Texts, ValueTextsAndUnits)
{
    check();
    ComPtr<IVornParameter> top = measure(range.get(), "Top");
    // Precision is held between 0 and 6 decimals: 9 prints six and -1 prints none. textOf looks
    // the measurement up again by name, so the setting must live in the range's own measurement
    // and not just in this pointer.
    for (auto [put, want] : {std::pair{9, "12.500000 mV"}, std::pair{-1, "12 mV"}, std::pair{1, "12.5 mV"}}) {
        top->put_Precision(put);
        EXPECT_EQ(textOf(range.get(), "Top"), want) << put;
    }
    top->put_Precision(3);
    // The impedance half of ImpedCoupling scales volts; 0 counts as 1. OutUnits scales too.
    buffer->put_ImpedCoupling(0x00050002);
    EXPECT_EQ(textOf(range.get(), "Top"), "25.000 mV");
    // Also takes the factor of 2 away again, so the InUnits check below sees only its own factor:
    // 12.5 times 4 is 50, now in mA.
    buffer->put_ImpedCoupling(0);
    EXPECT_EQ(textOf(range.get(), "Top"), "12.500 mV");
    zt::com::Bstr amps = zt::com::bstrFromLatin1("A");
    ASSERT_EQ(buffer->InUnits(amps.get(), 4.0), S_OK);
    EXPECT_EQ(textOf(range.get(), "Top"), "50.000 mA");
}

TEST_F(Texts, SameInADecimalCommaLocale)
{
    // setlocale returns null when the locale isn't installed, and otherwise changes number
    // formatting for the whole process.
    const char* set = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (!set)
        set = std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    if (!set)
        GTEST_SKIP() << "no decimal-comma locale installed";
    check();
    // Puts the locale back for the tests that run after this one. A failed ASSERT inside check()
    // returns only from check(), so this line is still reached.
    std::setlocale(LC_NUMERIC, "C");
}

TEST(Parameters, CollectionAndSelfReference)
{
    ComPtr<IVornBuffer> b = makeBuffer(int32Shape(), 100, [](std::int32_t, std::int64_t i) { return i % 20 < 10 ? -1 : 1; });
    ComPtr<IRange> r = rangeOf(b.get(), 0, 100);
    ComPtr<IVornParameters> params;
    ASSERT_EQ(r->get_Parameters(params.put()), S_OK);
    std::int32_t n = 0;
    params->get_Count(&n);
    // The loop below indexes the list of 22 names, so a wrong count has to stop the test here.
    ASSERT_EQ(n, 22);
    // The position in this list is the index callers use, counted from 1, so moving a name changes
    // what an index means.
    const char* order[] = {"Top",      "Bottom",       "Mean",     "RMS",      "Sigma",    "Amplitude",
                           "PeakToPeak", "Period",     "Frequency", "TimeStamp", "TimeInterval", "FallTime",
                           "RiseTime", "PosWidth",     "NegWidth", "PosDuty",  "NegDuty",  "PosOvershoot",
                           "NegOvershoot", "Peak",     "Trough",   "NumCycles"};
    for (std::int32_t i = 1; i <= 22; ++i) {
        ComPtr<IVornParameter> p;
        ASSERT_EQ(params->get_Item(i4(i), p.put()), S_OK);
        zt::com::Bstr name;
        p->get_Name(name.put());
        EXPECT_EQ(zt::com::bstrToLatin1(name.get()), order[i - 1]);
        std::int32_t index = 0;
        EXPECT_EQ(p->get_Index(&index), S_OK);
        EXPECT_EQ(index, i);
    }
    ComPtr<IVornParameter> p;
    EXPECT_EQ(params->get_Item(i4(0), p.put()), E_FAIL);
    EXPECT_EQ(params->get_Item(i4(23), p.put()), E_FAIL);
    // Names are case-sensitive: "top" must not find "Top".
    zt::com::Bstr lower = zt::com::bstrFromLatin1("top");
    VARIANT byName;
    VariantInit(&byName);
    byName.vt = VT_BSTR;
    // The variant only borrows the string held by lower; calling VariantClear on it would free a
    // string that lower still uses.
    byName.bstrVal = lower.get();
    EXPECT_EQ(params->get_Item(byName, p.put()), E_FAIL);
    // An index must be an integer variant. A real number is refused even when it is a whole number
    // within range.
    VARIANT real;
    VariantInit(&real);
    real.vt = VT_R8;
    real.dblVal = 1;
    EXPECT_EQ(params->get_Item(real, p.put()), E_FAIL);
    VARIANT v;
    EXPECT_EQ(params->get_Value(i4(23), none(), &v), E_FAIL);
    ASSERT_EQ(params->get_Value(i4(1), none(), &v), S_OK);
    EXPECT_NEAR(v.dblVal, 1.0, 1e-6);

    // Checked 1, -1, 0 leaves no self-reference: the measurement goes with its last holder.
    ComPtr<IVornParameter> top;
    params->get_Item(i4(1), top.put());
    // AddRef returns the new count, so subtracting 1 gives the count before the call, and the
    // Release that follows restores it.
    const std::uint32_t base = top->AddRef() - 1;
    top->Release();
    top->put_Checked(1);
    top->put_Checked(-1);
    std::int32_t checked = 0;
    top->get_Checked(&checked);
    // The value is kept as given, -1, and not reduced to 1.
    EXPECT_EQ(checked, -1);
    // Two non-zero settings in a row add one reference, not two. A second one would never be
    // released by the single put_Checked(0) below, and the measurement would stay alive for good.
    EXPECT_EQ(top->AddRef() - 1, base + 1);
    top->Release();
    top->put_Checked(0);
    EXPECT_EQ(top->AddRef() - 1, base);
    top->Release();
    top->put_Checked(1);
    // Unchecking through the collection must drop the self-reference just as put_Checked(0) does.
    params->CheckAll(0);
    EXPECT_EQ(top->AddRef() - 1, base);
    top->Release();

    // The two icons differ and are 16 x 16.
    ComPtr<IUnknown> plain, selected;
    ASSERT_EQ(top->get_Picture(0, plain.put()), S_OK);
    ASSERT_EQ(top->get_Picture(1, selected.put()), S_OK);
    ComPtr<IPicture> a, c;
    ASSERT_EQ(plain->QueryInterface(IID_IPicture, a.putVoid()), S_OK);
    ASSERT_EQ(selected->QueryInterface(IID_IPicture, c.putVoid()), S_OK);
    zt::gdi::Bitmap ba, bc;
    a->GetBitmap(&ba);
    c->GetBitmap(&bc);
    EXPECT_EQ(ba.width(), 16);
    EXPECT_EQ(ba.height(), 16);
    EXPECT_TRUE(ba.toImage() != bc.toImage());
    // The top left pixel is opaque white, in the order alpha, red, green, blue.
    EXPECT_EQ(ba.toImage().pixel(0, 0), 0xFFFFFFFFu);
    std::int32_t icon = 0;
    top->get_Icon(&icon);
    EXPECT_EQ(icon, 246);

    // Detached from its range, a measurement has nothing to measure.
    ComPtr<IVornParameter> lone;
    // Created directly through COM and not by a range, so there is nothing behind it to read
    // samples from.
    ASSERT_EQ(CoCreateInstance(CLSID_VornParameter, nullptr, CLSCTX_INPROC_SERVER, IID_IVornParameter, lone.putVoid()),
              S_OK);
    EXPECT_EQ(lone->get_Value(pvStandard, none(), &v), E_FAIL);
}

TEST(Parameters, FloatBufferHasNone)
{
    Shape s;
    s.type = dtFloat;
    ComPtr<IVornBuffer> b = makeBuffer(s, 100, [](std::int32_t, std::int64_t i) { return i % 20 < 10 ? -1 : 1; });
    ComPtr<IRange> r = rangeOf(b.get(), 0, 100);
    ComPtr<IVornParameters> params;
    ASSERT_EQ(r->get_Parameters(params.put()), S_OK);
    // Starts at -1 so that a count of 0 proves the call wrote it. Getting the collection succeeds
    // for a float buffer too; it is simply empty, and index 1 fails.
    std::int32_t n = -1;
    params->get_Count(&n);
    EXPECT_EQ(n, 0);
    ComPtr<IVornParameter> p;
    EXPECT_EQ(params->get_Item(i4(1), p.put()), E_FAIL);
}

TEST(Parameters, SigmaOfAConstantSignalIsZero)
{
    // With constant samples the mean square and the squared mean are nearly equal, and rounding
    // can leave their difference just below zero. A square root taken of that would be NaN.
    ComPtr<IVornBuffer> b = makeBuffer(int32Shape(), 1000, [](std::int32_t, std::int64_t) { return 0.3; });
    ComPtr<IRange> r = rangeOf(b.get(), 0, 1000);
    const Got g = valueOf(r.get(), "Sigma");
    EXPECT_EQ(g.status, S_OK);
    EXPECT_FALSE(std::isnan(g.value));
    // A square root enlarges small errors: one of 1e-16 in the variance becomes 1e-8 in sigma, so
    // the tolerance can't be as tight as for the mean.
    EXPECT_NEAR(g.value, 0.0, 1e-6);
}

} // namespace
