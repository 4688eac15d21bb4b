// Rendering a buffer into another buffer: the resampled copy and the histogram, with their
// refusals and the debugger texts of samples beyond the histogram's bins.
#include "fakegraphic.h"
#include "pages.h"
#include "plainmeasure.h"
#include "render.h"
#include "win/sinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <type_traits>
#include <limits>
#include <string>
#include <vector>

namespace {

using zt::datrell::testing::makeBuffer;
using plainmeasure::plainHistogram;

HRESULT renderInto(IVornBuffer* src, double start, double finish, renderOpCode type, IVornBuffer* dest)
{
    return src->Render(start, finish, type, dest);
}

template <class T>
std::vector<T> samplesOf(IVornBuffer* b)
{
    std::int64_t n = 0;
    std::intptr_t data = 0;
    b->get_Size(&n);
    if (FAILED(b->get_Data(&data)) || !data)
        return {};
    const T* p = reinterpret_cast<const T*>(data);
    return std::vector<T>(p, p + n);
}

ComPtr<IVornBuffer> emptyBuffer()
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    return b;
}

struct DebugTexts {
    std::vector<std::string> lines;
    zt::win::ScopedDebugSink sink{[this](std::string_view t) { lines.emplace_back(t); }};
    int count(const char* text) const
    {
        int n = 0;
        for (const auto& l : lines)
            n += l == text;
        return n;
    }
};

TEST(Resample, EmptyDestinationBecomesFloatOf1024)
{
    auto src = makeBuffer<std::int32_t>(dtInt32, {-512, 0, 512, 1024}, 0, 4, -1, 1, 1024);
    auto dest = emptyBuffer();
    EXPECT_EQ(renderInto(src.get(), 0, 4, rgMinMax, dest.get()), S_OK);
    dataType type{};
    std::int64_t size = 0;
    dest->get_Type(&type);
    dest->get_Size(&size);
    EXPECT_EQ(type, dtFloat);
    EXPECT_EQ(size, 1024);
    double start = 0, finish = 0, min = 0, max = 0;
    dest->get_Start(&start);
    dest->get_Finish(&finish);
    dest->get_Min(&min);
    dest->get_Max(&max);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(finish, 4);
    EXPECT_EQ(min, -1);
    EXPECT_EQ(max, 1);
    // Values with Polarity taken as 1; past the source's end the last sample repeats.
    const auto v = samplesOf<float>(dest.get());
    ASSERT_EQ(v.size(), 1024u);
    EXPECT_FLOAT_EQ(v[0], 0.5f);
    EXPECT_FLOAT_EQ(v[1], 0.0f);
    EXPECT_FLOAT_EQ(v[2], -0.5f);
    EXPECT_FLOAT_EQ(v[3], -1.0f);
    EXPECT_FLOAT_EQ(v[1023], -1.0f);
}

TEST(Resample, LongerDestinationStaysInsideTheSource)
{
    // Ten samples into 5000 of each integer type: every element is one of the source's codes.
    for (dataType type : {dtInt8, dtInt16, dtInt32}) {
        SCOPED_TRACE(type);
        std::vector<std::int32_t> codes{3, 1, 4, 1, 5, 9, 2, 6, 5, 3};
        auto src = makeBuffer<std::int32_t>(dtInt32, codes, 0, 10, -1, 1, 100);
        auto dest = emptyBuffer();
        ASSERT_EQ(dest->CreateEmpty(type, 5000), S_OK);
        EXPECT_EQ(renderInto(src.get(), 0, 10, rgOriginal, dest.get()), S_OK);
        std::vector<std::int64_t> got;
        if (type == dtInt8)
            for (auto c : samplesOf<std::uint8_t>(dest.get()))
                got.push_back(c - 128);
        else if (type == dtInt16)
            for (auto c : samplesOf<std::int16_t>(dest.get()))
                got.push_back(c);
        else
            for (auto c : samplesOf<std::int32_t>(dest.get()))
                got.push_back(c);
        ASSERT_EQ(got.size(), 5000u);
        EXPECT_EQ(got.front(), 3);
        EXPECT_EQ(got.back(), 3);
        EXPECT_EQ(got[2500], 9); // position 5.0 of the destination axis: source sample 5
        double min = 0, max = 0;
        dest->get_Min(&min);
        dest->get_Max(&max);
        EXPECT_EQ(min, -100); // the codes became the values
        EXPECT_EQ(max, 100);
    }
}

TEST(Resample, SourceReadByItsOwnType)
{
    auto src = makeBuffer<std::int16_t>(dtInt16, {-100, 100, 7, 8}, 0, 4, -1, 1, 100);
    auto dest = emptyBuffer();
    ASSERT_EQ(dest->CreateEmpty(dtDouble, 4), S_OK);
    EXPECT_EQ(renderInto(src.get(), 0, 4, rgMean, dest.get()), S_OK);
    EXPECT_EQ(samplesOf<double>(dest.get()), (std::vector<double>{1.0, -1.0, -0.07, -0.08}));
}

TEST(Resample, Refusals)
{
    auto src = makeBuffer<std::int32_t>(dtInt32, {1, 2, 3}, 0, 3, -1, 1, 100);
    auto dest = emptyBuffer();
    ASSERT_EQ(dest->CreateEmpty(dtInt32, 3), S_OK);
    // No horizontal extent to place samples on.
    EXPECT_EQ(renderInto(src.get(), 2, 2, rgMinMax, dest.get()), E_FAIL);
    double start = -1;
    dest->get_Start(&start);
    EXPECT_EQ(start, 0);
    // An empty source, a missing destination, the source itself.
    auto empty = emptyBuffer();
    EXPECT_EQ(renderInto(empty.get(), 0, 1, rgMinMax, dest.get()), E_FAIL);
    EXPECT_EQ(renderInto(src.get(), 0, 3, rgMinMax, nullptr), E_POINTER);
    EXPECT_EQ(renderInto(src.get(), 0, 3, rgMinMax, src.get()), E_INVALIDARG);
    // A destination whose type has no storage.
    auto none = emptyBuffer();
    none->put_Type(dtInt20);
    none->put_Size(10);
    EXPECT_EQ(renderInto(src.get(), 0, 3, rgMinMax, none.get()), E_FAIL);
}

// Codes -4 .. 4 and one trailing sample, Resolution 4, full scale -1 .. 1, over [0, 10).
ComPtr<IVornBuffer> histogramSource(std::vector<std::int32_t> codes, std::int32_t polarity)
{
    auto b = makeBuffer<std::int32_t>(dtInt32, codes, 0, static_cast<double>(codes.size()), -1, 1, 4);
    b->put_Polarity(polarity);
    return b;
}

ComPtr<IVornBuffer> bins(dataType type, std::int32_t n)
{
    auto b = emptyBuffer();
    EXPECT_EQ(b->CreateEmpty(type, n), S_OK);
    return b;
}

TEST(Histogram, OneCountPerBin)
{
    for (std::int32_t polarity : {0, 1}) {
        DebugTexts texts;
        auto src = histogramSource({-4, -3, -2, -1, 0, 1, 2, 3, 4, 99}, polarity);
        auto dest = bins(dtInt32, 9);
        // The window's end index is exclusive: the trailing sample is not counted.
        EXPECT_EQ(renderInto(src.get(), 0, 10, rgHistogram, dest.get()), S_OK);
        EXPECT_EQ(samplesOf<std::int32_t>(dest.get()), std::vector<std::int32_t>(9, 1));
        EXPECT_TRUE(texts.lines.empty());
        double start = 0, finish = 0, min = 0, max = 0;
        std::int32_t resolution = -1;
        dest->get_Start(&start);
        dest->get_Finish(&finish);
        dest->get_Min(&min);
        dest->get_Max(&max);
        dest->get_Resolution(&resolution);
        EXPECT_EQ(start, -1);
        EXPECT_EQ(finish, 1);
        EXPECT_EQ(min, 1);
        EXPECT_EQ(max, 1);
        EXPECT_EQ(resolution, 0);
    }
}

TEST(Histogram, SamplesBeyondTheBinsGoToTheEndBinsWithOneTextEach)
{
    const struct {
        std::int32_t polarity;
        int bin;
        const char* text;
        const char* other;
    } rows[] = {
        {0, 8, zt::datrell::kHistogramOverflow, zt::datrell::kHistogramUnderflow},
        {1, 0, zt::datrell::kHistogramUnderflow, zt::datrell::kHistogramOverflow},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.polarity);
        DebugTexts texts;
        auto src = histogramSource({6, 6, 6, 6, 0, 0}, row.polarity);
        auto dest = bins(dtInt32, 9);
        EXPECT_EQ(renderInto(src.get(), 0, 6, rgHistogram, dest.get()), S_OK);
        const auto counts = samplesOf<std::int32_t>(dest.get());
        ASSERT_EQ(counts.size(), 9u);
        EXPECT_EQ(counts[row.bin], 4);
        EXPECT_EQ(counts[4], 1); // code 0 in the middle; the last sample is past the window
        EXPECT_EQ(texts.count(row.text), 1);
        EXPECT_EQ(texts.count(row.other), 0);
        double min = 0, max = 0;
        dest->get_Min(&min);
        dest->get_Max(&max);
        EXPECT_EQ(min, 4);
        EXPECT_EQ(max, 1);
    }
}

// Integer codes are binned without a divide per sample; every count must still be the rule's, also
// at bin edges, far offsets, inverted scales and windows long enough for the code tables.
template <class T>
void compareWithThePlainRule(dataType type, std::int32_t resolution, std::int64_t lowCode, std::int64_t highCode)
{
    std::mt19937_64 random(static_cast<std::uint64_t>(type) * 7919 + 1);
    const struct {
        double min, max, scale;
    } scales[] = {{-1, 1, 1}, {-2.5, 1.75, 1}, {1, -1, 1}, {-1, 1, -1}, {999.0, 1001.0, 1}, {-0.3, 0.7, 3.0}};
    for (const auto& sc : scales)
        for (std::int64_t n : {9, 256, 4096})
            for (std::int32_t polarity : {0, 1})
                for (std::size_t length : {std::size_t{1000}, std::size_t{300000}}) {
                    SCOPED_TRACE(testing::Message() << "min " << sc.min << " max " << sc.max << " scale " << sc.scale
                                                    << " bins " << n << " polarity " << polarity << " length "
                                                    << length);
                    std::vector<T> samples(length);
                    std::uniform_int_distribution<std::int64_t> any(lowCode, highCode);
                    // Runs of equal codes, as signals have, between random jumps: single samples,
                    // runs shorter than a block of eight and runs of several blocks.
                    std::uniform_int_distribution<std::size_t> runLength(1, 40);
                    T current{};
                    for (std::size_t i = 0, run = 0; i < length; ++i, --run) {
                        if (run == 0) {
                            current = static_cast<T>(any(random));
                            run = runLength(random);
                        }
                        samples[i] = current;
                    }
                    auto src = makeBuffer<T>(type, samples, 0, static_cast<double>(length), sc.min, sc.max, resolution);
                    src->put_Polarity(polarity);
                    src->put_Scale(sc.scale);
                    auto dest = bins(dtInt32, static_cast<std::int32_t>(n));
                    ASSERT_EQ(renderInto(src.get(), 0, static_cast<double>(length), rgHistogram, dest.get()), S_OK);
                    samples.pop_back(); // the window's end is exclusive
                    ASSERT_EQ(samplesOf<std::int32_t>(dest.get()),
                              plainHistogram(samples, sc.min, sc.max, sc.scale, resolution, polarity, n));
                }
}

TEST(Histogram, IntegerCodesCountAsThePlainRuleCounts)
{
    DebugTexts quiet;
    compareWithThePlainRule<std::uint8_t>(dtInt8, 128, 0, 255);
    compareWithThePlainRule<std::int16_t>(dtInt16, 2048, -32768, 32767);
    compareWithThePlainRule<std::int32_t>(dtInt32, 1 << 20, -(3 << 20), 3 << 20);
    compareWithThePlainRule<std::int32_t>(dtInt32, 3, -7, 7);
}

// The 32-bit records boards deliver: codes of 8 to 16 bits on the 16-bit scale (multiples of
// 2^(16 - bits)) in 2^bits bins, swept by sines and squares, clean and noisy, with the odd code
// beyond full scale (a sum of SuperRes, a clipped converter) among them. Every count must be the
// plain rule's, in windows short and long and in one long enough to be counted in pieces; also
// where a code leaves the board's step now and then, and where the codes a look at the window
// takes are all one.
TEST(Histogram, CapturesOfEveryBoardWidthCountAsThePlainRule)
{
    DebugTexts quiet;
    struct Row {
        int bits;
        const char* shape;
        std::size_t length;
        std::int32_t resolution; // negative: Polarity 0, as the boards deliver
    };
    const Row rows[] = {
        {14, "noisy sine", 5000, -32768},       {14, "noisy sine", 400000, -32768},
        {14, "sine", 400000, 32768},           {14, "noisy square", 400000, -32768},
        {14, "noisy sine", (std::size_t{5} << 20) + 7, -32768},
        {8, "noisy sine", 400000, -32768},      {8, "noisy square", 400000, 32768},
        {12, "noisy sine", 400000, -32768},     {12, "sine", 400000, -32768},
        {16, "noisy sine", 400000, -32768},     {16, "noisy square", 400000, -32768},
        {16, "sine", (std::size_t{5} << 20) + 7, 32768},
        {14, "noisy sine, off its step now and then", 400000, -32768},
        {14, "noisy sine, 0 at every 6250th sample", 400000, -32768},
    };
    std::mt19937_64 random(91);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.bits << " bits, " << row.shape << ", " << row.length << " samples, "
                                        << "resolution " << row.resolution);
        const std::int32_t step = 1 << (16 - row.bits);
        const bool noisy = std::strncmp(row.shape, "noisy", 5) == 0;
        const bool square = std::string(row.shape).find("square") != std::string::npos;
        std::uniform_int_distribution<std::int32_t> noise(-3, 3);
        std::vector<std::int32_t> samples(row.length);
        for (std::size_t i = 0; i < row.length; ++i) {
            const double x = square ? ((i / 839) % 2 ? 0.8 : -0.8) : 0.95 * std::sin(static_cast<double>(i) * 0.0037);
            std::int32_t c = static_cast<std::int32_t>(std::lround(x * 32768 / step)) * step;
            if (noisy)
                c += noise(random) * step;
            if (i % 997 == 0)
                c = (i / 997) % 2 ? 32768 + 3 * step : -32768 - 2 * step;
            if (std::strstr(row.shape, "off its step") && i % 1009 == 0)
                c += 1;
            if (std::strstr(row.shape, "6250th") && i % 6250 == 0)
                c = 0;
            samples[i] = c;
        }
        auto src = makeBuffer<std::int32_t>(dtInt32, samples, 0, static_cast<double>(row.length), -1, 1,
                                            row.resolution);
        const std::int64_t n = std::int64_t{1} << row.bits;
        auto dest = bins(dtInt32, static_cast<std::int32_t>(n));
        ASSERT_EQ(renderInto(src.get(), 0, static_cast<double>(row.length), rgHistogram, dest.get()), S_OK);
        samples.pop_back(); // the window's end is exclusive
        const std::int32_t polarity = row.resolution < 0 ? 0 : 1;
        ASSERT_EQ(samplesOf<std::int32_t>(dest.get()),
                  plainHistogram(samples, -1, 1, 1, std::abs(row.resolution), polarity, n));
    }
}

// A window beyond the caches is counted in pieces on several threads, more pieces than threads,
// each thread counting every piece it takes into bins of its own: every count must still be the
// plain rule's, pieces that do not divide the window evenly included, for wide codes and for 16-bit
// ones read through a table of every code's bin that all pieces share.
TEST(Histogram, AWindowCountedOnSeveralThreadsCountsAsThePlainRule)
{
    DebugTexts quiet;
    {
        constexpr std::size_t kLength = (std::size_t{17} << 20) + 5; // 68 MiB of codes
        std::vector<std::int32_t> samples(kLength);
        std::mt19937_64 random(17);
        std::uniform_int_distribution<std::int32_t> noise(-3, 3);
        for (std::size_t i = 0; i < kLength; ++i)
            samples[i] = ((i / 1678) % 2 ? 400000 : -400000) + (i % 5000 < 2500 ? 0 : noise(random) * 256);
        auto src = makeBuffer<std::int32_t>(dtInt32, samples, 0, static_cast<double>(kLength), -1, 1, 1 << 20);
        src->put_Polarity(0);
        auto dest = bins(dtInt32, 4096);
        ASSERT_EQ(renderInto(src.get(), 0, static_cast<double>(kLength), rgHistogram, dest.get()), S_OK);
        samples.pop_back(); // the window's end is exclusive
        EXPECT_EQ(samplesOf<std::int32_t>(dest.get()), plainHistogram(samples, -1, 1, 1, 1 << 20, 0, 4096));
    }
    {
        // A board's codes, tallied by code over all the pieces a thread takes: the first third on
        // the board's step, the next off it, the last with codes now and then far beyond any
        // table of codes. A thread's table must follow the codes from piece to piece.
        constexpr std::size_t kLength = (std::size_t{17} << 20) + 9;
        std::vector<std::int32_t> samples(kLength);
        std::mt19937_64 random(29);
        std::uniform_int_distribution<std::int32_t> noise(-3, 3);
        for (std::size_t i = 0; i < kLength; ++i) {
            const double x = 0.95 * std::sin(static_cast<double>(i) * 0.0037);
            std::int32_t c = static_cast<std::int32_t>(std::lround(x * 8192)) * 4 + noise(random) * 4;
            if (i > kLength / 3 && i % 3 == 0)
                c += 2;
            if (i > 2 * kLength / 3 && i % 100003 == 0)
                c = (i / 100003) % 2 ? 1 << 30 : -(1 << 30);
            samples[i] = c;
        }
        auto src = makeBuffer<std::int32_t>(dtInt32, samples, 0, static_cast<double>(kLength), -1, 1, -32768);
        auto dest = bins(dtInt32, 16384);
        ASSERT_EQ(renderInto(src.get(), 0, static_cast<double>(kLength), rgHistogram, dest.get()), S_OK);
        samples.pop_back();
        EXPECT_EQ(samplesOf<std::int32_t>(dest.get()), plainHistogram(samples, -1, 1, 1, 32768, 0, 16384));
    }
    {
        constexpr std::size_t kLength = (std::size_t{35} << 20) + 3; // 70 MiB of 16-bit codes
        std::vector<std::int16_t> samples(kLength);
        std::mt19937_64 random(23);
        std::uniform_int_distribution<std::int32_t> noise(-40, 40);
        for (std::size_t i = 0; i < kLength; ++i)
            samples[i] = static_cast<std::int16_t>(std::lround(30000 * std::sin(static_cast<double>(i) * 0.0037)) +
                                                   noise(random));
        auto src = makeBuffer<std::int16_t>(dtInt16, samples, 0, static_cast<double>(kLength), -1, 1, 32768);
        auto dest = bins(dtInt32, 3000);
        ASSERT_EQ(renderInto(src.get(), 7, static_cast<double>(kLength), rgHistogram, dest.get()), S_OK);
        samples.pop_back();
        samples.erase(samples.begin(), samples.begin() + 7);
        EXPECT_EQ(samplesOf<std::int32_t>(dest.get()), plainHistogram(samples, -1, 1, 1, 32768, 1, 3000));
    }
}

// A board's window is tallied by code from its lowest code on the codes' common step, and split
// over threads from a few MiB on: every count must be the plain rule's at the edges of both, in
// windows that start and end off the record's ends, of lengths just below and above a split and
// not divisible by the threads, with the codes' span just inside and just beyond the table of
// codes, and with codes at the ends of the 32-bit range.
TEST(Histogram, WindowsAtTheEdgesOfTheCodeTableAndTheThreadSplit)
{
    DebugTexts quiet;
    struct Row {
        const char* codes;
        int bits;
        std::size_t length;
        std::size_t skip; // samples left out at either end of the window
    };
    const Row rows[] = {
        {"noisy sine", 14, (std::size_t{1} << 16) - 1, 0},  {"noisy sine", 14, std::size_t{1} << 16, 0},
        {"noisy sine", 14, (std::size_t{1} << 18) + 1, 3},  {"noisy sine", 14, (std::size_t{1} << 19) - 1, 0},
        {"noisy sine", 14, (std::size_t{1} << 19) + 1, 0},  {"noisy sine", 14, (std::size_t{1} << 20) + 3, 1},
        {"noisy sine", 8, (std::size_t{1} << 20) + 3, 0},   {"noisy sine", 12, (std::size_t{3} << 20) + 1, 5},
        {"noisy sine", 16, (std::size_t{1} << 20) + 3, 7},  {"square", 14, (std::size_t{1} << 20) + 5, 2},
        {"every 16-bit code", 16, (std::size_t{1} << 20) + 3, 0},
        {"every 16-bit code and one more", 16, (std::size_t{1} << 20) + 3, 0},
        {"32-bit ends", 16, (std::size_t{1} << 20) + 3, 0},
        {"32-bit ends first", 14, (std::size_t{1} << 20) + 3, 0},
        {"flat, then noisy sine", 14, (std::size_t{1} << 20) + 3, 0},
        {"noisy sine, off its step from the middle on", 14, (std::size_t{1} << 20) + 3, 0},
    };
    std::mt19937_64 random(1103);
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.codes << ", " << row.bits << " bits, " << row.length << " samples, "
                                        << row.skip << " left out at either end");
        const std::string codes = row.codes;
        const std::int32_t step = 1 << (16 - row.bits);
        std::uniform_int_distribution<std::int32_t> noise(-3, 3);
        std::vector<std::int32_t> samples(row.length);
        for (std::size_t i = 0; i < row.length; ++i) {
            std::int32_t c = 0;
            if (codes == "square") {
                c = (i / 839) % 2 ? 26208 : -26208;
            } else if (codes.starts_with("flat") && i < 70000) {
                c = 1200;
            } else if (codes.starts_with("every 16-bit code")) {
                c = static_cast<std::int32_t>(i % 65536) - 32768;
            } else {
                const double x = 0.95 * std::sin(static_cast<double>(i) * 0.0037);
                c = static_cast<std::int32_t>(std::lround(x * 32768 / step)) * step + noise(random) * step;
                if (codes.find("off its step") != std::string::npos && i > row.length / 2)
                    c += 2;
            }
            samples[i] = c;
        }
        if (codes == "every 16-bit code and one more")
            samples[row.length / 2] = 32768;
        if (codes == "32-bit ends") {
            samples[row.length / 3] = std::numeric_limits<std::int32_t>::min();
            samples[2 * row.length / 3] = std::numeric_limits<std::int32_t>::max();
        }
        if (codes == "32-bit ends first") {
            samples[row.skip] = std::numeric_limits<std::int32_t>::min();
            samples[row.length - 2] = std::numeric_limits<std::int32_t>::max();
        }
        auto src = makeBuffer<std::int32_t>(dtInt32, samples, 0, static_cast<double>(row.length), -1, 1, -32768);
        const std::int64_t n = std::int64_t{1} << row.bits;
        auto dest = bins(dtInt32, static_cast<std::int32_t>(n));
        ASSERT_EQ(renderInto(src.get(), static_cast<double>(row.skip), static_cast<double>(row.length - row.skip),
                             rgHistogram, dest.get()),
                  S_OK);
        // The window's end is exclusive, and the last sample's index at most.
        const std::size_t end = std::min(row.length - row.skip, row.length - 1);
        const std::vector<std::int32_t> window(samples.begin() + static_cast<std::ptrdiff_t>(row.skip),
                                               samples.begin() + static_cast<std::ptrdiff_t>(end));
        ASSERT_EQ(samplesOf<std::int32_t>(dest.get()), plainHistogram(window, -1, 1, 1, 32768, 0, n));
    }
}

TEST(Histogram, InvertedScalesCount)
{
    // Min above Max: the bins run from Min down to Max.
    auto src = histogramSource({-4, -3, -2, -1, 0, 1, 2, 3, 4, 99}, 0);
    src->put_Min(1);
    src->put_Max(-1);
    auto dest = bins(dtInt32, 9);
    EXPECT_EQ(renderInto(src.get(), 0, 10, rgHistogram, dest.get()), S_OK);
    EXPECT_EQ(samplesOf<std::int32_t>(dest.get()), std::vector<std::int32_t>(9, 1));
    double start = 0, finish = 0;
    dest->get_Start(&start);
    dest->get_Finish(&finish);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(finish, -1);
}

TEST(Histogram, RefusedBeforeAnythingIsWritten)
{
    auto src = histogramSource({-4, 0, 4, 0}, 1);
    const struct {
        const char* what;
        dataType type;
        std::int32_t n;
        double min, max, scale;
    } rows[] = {
        {"one bin", dtInt32, 1, -1, 1, 1},
        {"float bins", dtFloat, 9, -1, 1, 1},
        {"16-bit bins", dtInt16, 9, -1, 1, 1},
        {"flat scale", dtInt32, 9, 1, 1, 1},
        {"scale 0", dtInt32, 9, -1, 1, 0},
        {"infinite scale", dtInt32, 9, -1, std::numeric_limits<double>::infinity(), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        src->put_Min(row.min);
        src->put_Max(row.max);
        src->put_Scale(row.scale);
        auto dest = bins(row.type, row.n);
        dest->put_Start(5);
        std::intptr_t data = 0;
        dest->get_Data(&data);
        std::memset(reinterpret_cast<void*>(data), 0x5A, 4);
        EXPECT_EQ(renderInto(src.get(), 0, 4, rgHistogram, dest.get()), E_FAIL);
        double start = 0;
        dest->get_Start(&start);
        EXPECT_EQ(start, 5);
        EXPECT_EQ(*reinterpret_cast<const std::uint8_t*>(data), 0x5A);
    }
    // A destination of 32-bit bins whose memory could not be committed.
    src->put_Min(-1);
    src->put_Max(1);
    src->put_Scale(1);
    auto& pages = zt::datrell::pageMemory();
    const auto commit = pages.commit;
    pages.commit = [](std::size_t) -> void* { return nullptr; };
    auto none = emptyBuffer();
    EXPECT_EQ(none->CreateEmpty(dtInt32, 9), E_OUTOFMEMORY);
    pages.commit = commit;
    EXPECT_EQ(renderInto(src.get(), 0, 4, rgHistogram, none.get()), E_FAIL);
}

} // namespace
