// What a range measures in its window: statistics of every sample width, the flat levels found in
// the window's histogram, the reference levels built on them, and the record a multi-record buffer
// is browsed to.
#include "levels.h"
#include "pages.h"
#include "rangefixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace rangefixture;

std::string nameOf(const Shape& s)
{
    return "type " + std::to_string(s.type) + " polarity " + std::to_string(s.polarity);
}

TEST(RangeStatistics, SineOverWholePeriodsInEveryWidthAndPolarity)
{
    const Shape shapes[] = {
        {dtInt8, 128, 1, -1, 1, 8},         {dtInt8, 128, 0, -1, 1, 8},
        {dtInt16, 32768, 1, -1, 1, 16},     {dtInt16, 32768, 0, -1, 1, 16},
        {dtInt32, 1 << 30, 1, -1, 1, 31},   {dtInt32, 1 << 30, 0, -1, 1, 31},
        {dtDouble, 1, 1, -1, 1, 16},        {dtDouble, 1, 0, -1, 1, 16},
    };
    constexpr double amplitude = 0.75;
    for (const Shape& s : shapes) {
        SCOPED_TRACE(nameOf(s));
        // Eight periods of 64 samples, then one sample that the window's end leaves out: a spike.
        ComPtr<IVornBuffer> b = makeBuffer(s, 8 * 64 + 1, [&](std::int32_t, std::int64_t i) {
            return i == 8 * 64 ? 0.99 : amplitude * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 64);
        });
        ASSERT_TRUE(b);
        ComPtr<IRange> r = rangeOf(b.get(), 0.0, 0.0);
        ASSERT_TRUE(r);
        const Stats st = statsOf(r.get());
        ASSERT_EQ(st.status, S_OK);
        // Integer samples are a code step apart; stored doubles are exact.
        const double tolerance = s.type == dtDouble ? 1e-12 : codeStep(s);
        EXPECT_NEAR(st.mean, 0.0, tolerance);
        EXPECT_NEAR(st.rms, amplitude / std::numbers::sqrt2, tolerance);
        EXPECT_NEAR(st.min, -amplitude, tolerance);
        EXPECT_NEAR(st.max, amplitude, tolerance);
    }
}

TEST(RangeStatistics, EmptyWindowsAndMissingSamples)
{
    const Shape s{dtInt16, 2048, 1};
    ComPtr<IVornBuffer> b = makeBuffer(s, 100, [](std::int32_t, std::int64_t i) { return i / 100.0; });
    ASSERT_TRUE(b);
    // Both edges on sample 10: nothing inside.
    ComPtr<IRange> r = rangeOf(b.get(), 10.2, 9.9);
    const Stats one = statsOf(r.get());
    EXPECT_EQ(one.status, S_OK);
    EXPECT_EQ(one.mean, 0.0);
    EXPECT_EQ(one.rms, 0.0);
    EXPECT_EQ(one.min, DBL_MAX);
    EXPECT_EQ(one.max, -DBL_MAX);

    // A window given crossed (start after finish) holds nothing either.
    ComPtr<IRange> crossed = rangeOf(b.get(), 60.0, 20.0, 2);
    EXPECT_EQ(statsOf(crossed.get()).max, -DBL_MAX);

    // A type without per-sample storage, and a buffer without samples at all.
    for (dataType t : {dtInt20, dtInt8}) {
        ComPtr<IVornBuffer> none = newBuffer();
        ASSERT_EQ(none->put_Type(t), S_OK);
        none->put_Size(t == dtInt20 ? 100 : 0);
        none->put_Finish(100.0);
        ComPtr<IRange> nr = rangeOf(none.get(), 0.0, 0.0);
        EXPECT_EQ(statsOf(nr.get()).status, E_FAIL) << t;
    }
}

// Long windows, long enough to be summed in pieces on several threads, of codes whose sums and
// squares leave a double's 53 bits: codes across the whole 32-bit range, a narrow signal far from
// code 0, spans just either side of the width the pass sums in doubles, and signals that jump
// between narrow and wide stretches. The statistics are those of the exact integer sums, whatever
// the split, and as close to a long-double reference as a double result gets.
TEST(RangeStatistics, LongWindowsAreSummedExactlyHoweverTheyAreSplit)
{
    std::uint64_t lcg = 99;
    auto next = [&lcg] {
        lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
        return lcg >> 11;
    };
    const std::int64_t n = (std::int64_t{4} << 20) + 37;
    const struct {
        const char* what;
        dataType type;
        std::function<std::int64_t(std::int64_t)> code;
    } cases[] = {
        {"32-bit codes anywhere", dtInt32,
         [&](std::int64_t) { return static_cast<std::int64_t>(static_cast<std::int32_t>(next())); }},
        {"32-bit codes at the ends", dtInt32,
         [&](std::int64_t i) { return i % 3 ? std::int64_t{INT32_MAX} - (i & 7) : std::int64_t{INT32_MIN} + (i & 5); }},
        {"a narrow signal far from 0", dtInt32,
         [&](std::int64_t i) { return (std::int64_t{1} << 30) + 4 * ((i * 7919) % 16384) + static_cast<std::int64_t>(next() % 7); }},
        {"a span just below the double width", dtInt32,
         [&](std::int64_t i) { return -1000 + (i % 2 ? (std::int64_t{1} << 21) - 1 : 0); }},
        {"a span of the double width", dtInt32,
         [&](std::int64_t i) { return -1000 + (i % 2 ? std::int64_t{1} << 21 : 0); }},
        {"narrow and wide stretches", dtInt32,
         [&](std::int64_t i) {
             const std::int64_t noise = static_cast<std::int64_t>(next() % 9) - 4;
             return (i / 3001) % 2 ? noise + (i % 2 ? 2000000000 : -2000000000) : 123456789 + noise;
         }},
        {"16-bit codes anywhere", dtInt16,
         [&](std::int64_t) { return static_cast<std::int64_t>(static_cast<std::int16_t>(next())); }},
        {"8-bit codes anywhere", dtInt8, [&](std::int64_t) { return static_cast<std::int64_t>(next() % 256) - 128; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Shape shape{c.type, 1 << 30, 1, -1, 1, 31};
        ComPtr<IVornBuffer> b = newBuffer();
        ASSERT_EQ(b->put_Type(c.type), S_OK);
        ASSERT_EQ(b->put_Size(n), S_OK);
        ASSERT_EQ(b->put_Resolution(shape.resolution), S_OK);
        ASSERT_EQ(b->put_Min(-1.0), S_OK);
        ASSERT_EQ(b->put_Max(1.0), S_OK);
        ASSERT_EQ(b->put_Finish(static_cast<double>(n)), S_OK);
        std::intptr_t data = 0;
        ASSERT_EQ(b->get_Data(&data), S_OK);
        ASSERT_NE(data, 0);
        std::vector<std::int64_t> codes(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t k = c.code(i);
            codes[static_cast<std::size_t>(i)] = k;
            if (c.type == dtInt32)
                reinterpret_cast<std::int32_t*>(data)[i] = static_cast<std::int32_t>(k);
            else if (c.type == dtInt16)
                reinterpret_cast<std::int16_t*>(data)[i] = static_cast<std::int16_t>(k);
            else
                reinterpret_cast<std::uint8_t*>(data)[i] = static_cast<std::uint8_t>(k + 128);
        }
        ASSERT_EQ(b->BufferChanged(), S_OK);
        zt::datrell::RecordSamples samples;
        ASSERT_EQ(samples.open(b.get()), S_OK);

        // Windows from the whole record down to a few samples, at odd starts.
        for (const auto& [first, last] : std::vector<std::pair<std::int64_t, std::int64_t>>{
                 {0, n}, {3, n - 5}, {4097, 4097 + 2049}, {11, 12}, {5, 40}}) {
            SCOPED_TRACE(testing::Message() << "samples " << first << " .. " << last);
            const zt::datrell::WindowStatistics w = zt::datrell::windowStatistics(samples, first, last);
            const std::int64_t origin = codes[static_cast<std::size_t>(first)];
            __int128 sum = 0, squares = 0;
            std::int64_t lo = origin, hi = origin;
            for (std::int64_t i = first; i < last; ++i) {
                const std::int64_t k = codes[static_cast<std::size_t>(i)];
                lo = std::min(lo, k);
                hi = std::max(hi, k);
                sum += k - origin;
                squares += static_cast<__int128>(k - origin) * (k - origin);
            }
            const auto count = static_cast<double>(last - first);
            const double step = (samples.valueOfCode(1 << 30) - samples.valueOfCode(-(1 << 30))) / (2.0 * (1 << 30));
            const double meanOffset = static_cast<double>(sum) / count;
            const double spread = std::max(0.0, static_cast<double>(squares) / count - meanOffset * meanOffset);
            const double mean = samples.valueOfCode(static_cast<double>(origin) + meanOffset);
            // The polarity turns the scale round: the lowest code is the highest value.
            EXPECT_EQ(w.min, samples.valueOfCode(static_cast<double>(hi)));
            EXPECT_EQ(w.max, samples.valueOfCode(static_cast<double>(lo)));
            EXPECT_EQ(w.mean, mean);
            EXPECT_EQ(w.rms, std::sqrt(mean * mean + step * step * spread));

            // The values are zero + step * code.
            const long double ls = static_cast<long double>(origin) * (last - first) + static_cast<long double>(sum);
            const long double lq = static_cast<long double>(squares) +
                                   2.0L * origin * static_cast<long double>(sum) +
                                   static_cast<long double>(origin) * origin * (last - first);
            const long double refMean = step * (ls / (last - first));
            const auto refRms = static_cast<double>(std::fabs(step) * std::sqrt(lq / (last - first)));
            EXPECT_NEAR(w.mean, static_cast<double>(refMean), 1e-15 * std::max(1.0, refRms));
            EXPECT_NEAR(w.rms, refRms, 1e-13 * refRms);
        }
    }
}

// Two-level signals of every kind the histogram meets: levels within two bin widths.
TEST(RangeFlatLevels, TwoLevelSignalsGiveTheirLevels)
{
    struct Case {
        const char* name;
        Shape shape;
        bool trapezoid;
        double scale = 1.0;
    } cases[] = {
        {"square 12-bit", {dtInt16, 2048, 1, -2, 2, 12}, false},
        {"square 12-bit polarity 0", {dtInt16, 2048, 0, -2, 2, 12}, false},
        {"square 8-bit", {dtInt8, 128, 1, -2, 2, 8}, false},
        {"trapezoid 12-bit", {dtInt16, 2048, 1, -2, 2, 12}, true},
        // A scale running downwards turns the histogram's axis round; the levels stay in order.
        {"Min above Max", {dtInt16, 2048, 1, 2, -2, 12}, false},
        {"Min above Max, polarity 0", {dtInt16, 2048, 0, 2, -2, 12}, false},
        {"Min above Max, 8-bit", {dtInt8, 128, 1, 2, -2, 8}, false},
        {"negative Scale", {dtInt16, 2048, 1, -2, 2, 12}, false, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double binWidth = 4.0 / static_cast<double>(1 << c.shape.sampleBits);
        ComPtr<IVornBuffer> b = makeBuffer(c.shape, 4096, [&](std::int32_t, std::int64_t i) {
            if (!c.trapezoid)
                return square(i, 128, -1.0, 1.0);
            // 512 samples high, a 128-sample fall, 512 low, a 128-sample rise.
            const std::int64_t k = i % 1280;
            if (k < 512)
                return 1.0;
            if (k < 640)
                return 1.0 - 2.0 * static_cast<double>(k - 512) / 128;
            if (k < 1152)
                return -1.0;
            return -1.0 + 2.0 * static_cast<double>(k - 1152) / 128;
        });
        ASSERT_TRUE(b);
        ASSERT_EQ(b->put_Scale(c.scale), S_OK);
        ComPtr<IRange> r = rangeOf(b.get(), 0.0, 0.0);
        const Flat f = flatOf(r.get());
        EXPECT_EQ(f.status, S_OK);
        EXPECT_NEAR(f.base, -1.0, 2 * binWidth);
        EXPECT_NEAR(f.top, 1.0, 2 * binWidth);
    }
}

// The rules that pick the two levels from a histogram, on 256 bins whose values are their numbers
// (4 bins a group).
TEST(RangeFlatLevels, HistogramRules)
{
    struct Bins {
        std::int64_t from, to;
        std::int32_t count;
    };
    const struct {
        const char* rule;
        std::vector<Bins> bins;
        bool found;
        double base, top;
    } cases[] = {
        {"two spikes", {{40, 40, 100}, {200, 200, 50}}, true, 40, 200},
        {"of equal highest bins the later", {{40, 41, 100}, {200, 200, 50}}, true, 41, 200},
        {"of equal peaks the lower groups", {{40, 40, 100}, {120, 120, 100}, {200, 200, 100}}, true, 40, 120},
        // Groups 10 .. 20 level: one peak, at group 19, whose bins all lie below twice the mean
        // count, so its bin is the middle of its group and the next.
        {"a plateau counts once", {{40, 83, 10}, {200, 200, 500}}, true, 80, 200},
        // Counts above twice the mean but below four times it: the middle of the first and last.
        {"middle of the bins above the lower threshold", {{100, 100, 5}, {101, 102, 6}, {103, 103, 5},
                                                           {200, 200, 500}},
         true, 101, 200},
        {"one peak", {{40, 43, 100}}, false, 0, 0},
        {"nothing counted", {}, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        std::vector<std::int32_t> counts(256, 0);
        for (const Bins& b : c.bins)
            for (std::int64_t i = b.from; i <= b.to; ++i)
                counts[static_cast<std::size_t>(i)] = b.count;
        double base = -1, top = -1;
        EXPECT_EQ(zt::datrell::flatLevelsOf(counts.data(), 256, 0.0, 256.0, base, top), c.found);
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(top, c.top);
    }
    // An axis without extent has no groups.
    std::vector<std::int32_t> counts(256, 0);
    counts[40] = counts[200] = 100;
    double base = -1, top = -1;
    EXPECT_FALSE(zt::datrell::flatLevelsOf(counts.data(), 256, 1.0, 1.0, base, top));
    EXPECT_EQ(base, 0.0);
    EXPECT_EQ(top, 0.0);
}

TEST(RangeFlatLevels, OnePeakFailsAndZeroesEveryHistogramLevel)
{
    const Shape s{dtInt16, 2048, 1, -2, 2, 12};
    ComPtr<IVornBuffer> b = makeBuffer(s, 1000, [](std::int32_t, std::int64_t) { return 0.5; });
    ComPtr<IRange> r = rangeOf(b.get(), 0.0, 0.0);
    for (int read = 0; read < 2; ++read) { // the cached answer is the same
        const Flat f = flatOf(r.get());
        EXPECT_EQ(f.status, E_FAIL);
        EXPECT_EQ(f.base, 0.0);
        EXPECT_EQ(f.top, 0.0);
    }
    ASSERT_EQ(r->put_CalculateReferencesMethod(crmHistogram), S_OK);
    for (enumRefType t : {rtLowReference, rtMiddleReference, rtHighReference}) {
        double v = -1;
        EXPECT_EQ(r->get_ReferenceValue(t, &v), S_OK);
        EXPECT_EQ(v, 0.0) << t;
    }
}

TEST(RangeReferenceLevels, MinMaxSpansTheWindowAndOnlyThreeTypesExist)
{
    // Codes -2048 .. +2048 cover -1 V .. +1 V exactly; one more sample at the end is left out.
    const Shape s{dtInt16, 2048, 0, -1, 1, 12};
    ComPtr<IVornBuffer> b = makeBuffer(s, 4098, [](std::int32_t, std::int64_t i) {
        return i == 4097 ? 0.0 : -1.0 + static_cast<double>(i) / 2048;
    });
    ComPtr<IRange> r = rangeOf(b.get(), 0.0, 0.0);
    ASSERT_EQ(r->put_CalculateReferencesMethod(crmMinMax), S_OK);
    const struct {
        enumRefType type;
        HRESULT status;
        double value;
    } rows[] = {
        {rtLowReference, S_OK, -0.8}, {rtMiddleReference, S_OK, 0.0}, {rtHighReference, S_OK, 0.8},
        {rtNone, E_FAIL, 0.0},        {rtLowHighReference, E_FAIL, 0.0},
    };
    for (const auto& row : rows) {
        double v = -99;
        EXPECT_EQ(r->get_ReferenceValue(row.type, &v), row.status) << row.type;
        EXPECT_NEAR(v, row.value, 1e-12) << row.type;
    }
}

// The min/max reference levels read the window's extremes from a pass of their own: the same two
// values the statistics give, in every width and polarity, for every length and offset around the
// pass's vector steps, with the extreme sample anywhere.
TEST(RangeReferenceLevels, ExtremesPassEqualsTheStatistics)
{
    const Shape shapes[] = {
        {dtInt8, 128, 1, -1, 1, 8},       {dtInt8, 128, 0, -1, 1, 8},     {dtInt16, 32768, 1, -1, 1, 16},
        {dtInt16, 32768, 0, -1, 1, 16},   {dtInt32, 1 << 30, 1, -1, 1, 31}, {dtInt32, 1 << 30, 0, -1, 1, 31},
        {dtDouble, 1, 1, -1, 1, 16},
    };
    std::uint32_t seed = 37;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / static_cast<double>(1u << 24);
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(nameOf(s));
        constexpr std::int64_t n = 160;
        ComPtr<IVornBuffer> b = makeBuffer(s, n, [&](std::int32_t, std::int64_t) { return 1.98 * next() - 0.99; });
        zt::datrell::RecordSamples samples;
        ASSERT_EQ(samples.open(b.get()), S_OK);
        for (std::int64_t first = 0; first < 40; first += 3) {
            for (std::int64_t last = first; last <= n + 2; last += 1 + (last % 7)) {
                SCOPED_TRACE(testing::Message() << "samples " << first << " .. " << last);
                const zt::datrell::WindowStatistics w = zt::datrell::windowStatistics(samples, first, last);
                double lo = 0, hi = 0;
                zt::datrell::windowExtremes(samples, first, last, lo, hi);
                EXPECT_EQ(lo, w.min);
                EXPECT_EQ(hi, w.max);
            }
        }
    }
    // Through the range: a changed record is read again.
    const Shape s{dtInt16, 2048, 1, -1, 1, 12};
    ComPtr<IVornBuffer> b = makeBuffer(s, 100, [](std::int32_t, std::int64_t i) { return i == 37 ? 0.5 : -0.5; });
    ComPtr<IRange> r = rangeOf(b.get(), 0.0, 0.0);
    ASSERT_EQ(r->put_CalculateReferencesMethod(crmMinMax), S_OK);
    double high = 0;
    ASSERT_EQ(r->get_ReferenceValue(rtHighReference, &high), S_OK);
    EXPECT_NEAR(high, 0.4, 1e-12); // 90 % of the way from -0.5 to 0.5
    std::intptr_t data = 0;
    ASSERT_EQ(b->get_Data(&data), S_OK);
    reinterpret_cast<std::int16_t*>(data)[60] = static_cast<std::int16_t>(codeFor(s, 0.75));
    ASSERT_EQ(b->BufferChanged(), S_OK);
    ASSERT_EQ(r->get_ReferenceValue(rtHighReference, &high), S_OK);
    EXPECT_NEAR(high, 0.625, 1e-12);
}

class RangeHistogramLimits : public ::testing::Test {
protected:
    void TearDown() override { zt::datrell::pageMemory() = zt::datrell::defaultPageMemory(); }
};

TEST_F(RangeHistogramLimits, NoBitsAndARefusedWorkBufferFailWithZeroLevels)
{
    const Shape s{dtInt16, 2048, 1, -2, 2, 12};
    ComPtr<IVornBuffer> b = makeBuffer(s, 4096, [](std::int32_t, std::int64_t i) { return square(i, 128, -1, 1); });
    ComPtr<IRange> r = rangeOf(b.get(), 0.0, 0.0);

    ASSERT_EQ(b->put_SampleBits(0), S_OK);
    Flat f = flatOf(r.get());
    EXPECT_EQ(f.status, E_FAIL);
    EXPECT_EQ(f.base, 0.0);
    EXPECT_EQ(f.top, 0.0);

    // The histogram's counts cannot be committed.
    ASSERT_EQ(b->put_SampleBits(12), S_OK);
    b->BufferChanged();
    zt::datrell::pageMemory().commit = [](std::size_t) -> void* { return nullptr; };
    f = flatOf(r.get());
    EXPECT_EQ(f.status, E_FAIL);
    EXPECT_EQ(f.base, 0.0);
    EXPECT_EQ(f.top, 0.0);

    // With memory again, the next change of data finds the levels.
    zt::datrell::pageMemory() = zt::datrell::defaultPageMemory();
    b->BufferChanged();
    f = flatOf(r.get());
    EXPECT_EQ(f.status, S_OK);
    EXPECT_NEAR(f.top, 1.0, 8.0 / 4096);
}

std::size_t gLargestCommit = 0;

TEST_F(RangeHistogramLimits, ThirtyOneBitsUseAtMostTwoToTheTwentyBins)
{
    const Shape s{dtInt32, 1 << 30, 1, -2, 2, 31};
    ComPtr<IVornBuffer> b = makeBuffer(s, 4096, [](std::int32_t, std::int64_t i) { return square(i, 128, -1, 1); });
    ComPtr<IRange> r = rangeOf(b.get(), 0.0, 0.0);
    gLargestCommit = 0;
    zt::datrell::pageMemory().commit = [](std::size_t n) {
        gLargestCommit = std::max(gLargestCommit, n);
        return zt::datrell::defaultPageMemory().commit(n);
    };
    const Flat f = flatOf(r.get());
    EXPECT_EQ(f.status, S_OK);
    const double binWidth = 4.0 / (1 << 20);
    EXPECT_NEAR(f.base, -1.0, 2 * binWidth);
    EXPECT_NEAR(f.top, 1.0, 2 * binWidth);
    EXPECT_GT(gLargestCommit, 0u);
    EXPECT_LE(gLargestCommit, std::size_t{4} << 20);
}

// Record browsing alone changes what every measurement reads.
TEST(RangeRecords, BrowsingRecordsFollowsEachRecord)
{
    Shape s{dtInt16, 2048, 1, -4, 4, 12};
    s.records = 3;
    // One sample more than the records' whole periods: the window's end leaves it out.
    ComPtr<IVornBuffer> b = makeBuffer(s, 4097, [](std::int32_t record, std::int64_t i) {
        switch (record) {
        case 0:
            return square(i, 128, -1, 1);
        case 1:
            return square(i, 128, -2, 2);
        default:
            return 0.5;
        }
    });
    ComPtr<IRange> r = rangeOf(b.get(), 0.0, 0.0);
    const double binWidth = 8.0 / 4096;
    const struct {
        std::int32_t record;
        HRESULT flat;
        double top, min, max, mean, middle;
    } rows[] = {
        {0, S_OK, 1.0, -1.0, 1.0, 0.0, 0.0},
        {1, S_OK, 2.0, -2.0, 2.0, 0.0, 0.0},
        {2, E_FAIL, 0.0, 0.5, 0.5, 0.5, 0.5},
        {0, S_OK, 1.0, -1.0, 1.0, 0.0, 0.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("record " + std::to_string(row.record));
        ASSERT_EQ(b->put_CurrentRecord(row.record), S_OK);
        ASSERT_EQ(r->put_CalculateReferencesMethod(crmHistogram), S_OK);
        double top = -99, high = -99;
        EXPECT_EQ(r->get_MaxFlatValue(&top), row.flat);
        EXPECT_NEAR(top, row.top, 2 * binWidth);
        // The high reference follows the flat levels of the record shown.
        EXPECT_EQ(r->get_ReferenceValue(rtHighReference, &high), S_OK);
        EXPECT_NEAR(high, row.flat == S_OK ? -row.top + 2 * row.top * 0.9 : 0.0, 4 * binWidth);
        const Stats st = statsOf(r.get());
        EXPECT_EQ(st.status, S_OK);
        EXPECT_NEAR(st.min, row.min, 1e-12);
        EXPECT_NEAR(st.max, row.max, 1e-12);
        EXPECT_NEAR(st.mean, row.mean, 1e-12);
        ASSERT_EQ(r->put_CalculateReferencesMethod(crmMinMax), S_OK);
        double middle = -99;
        EXPECT_EQ(r->get_ReferenceValue(rtMiddleReference, &middle), S_OK);
        EXPECT_NEAR(middle, row.middle, 1e-12);
    }
}

} // namespace
