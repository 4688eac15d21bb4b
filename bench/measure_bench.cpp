// Measuring a range against a plain copy of as many bytes, each ratio taken in the same run:
// - the statistics pass over a 64 Mi-sample dtInt32 sine (256 MiB): a few copies at most;
// - the crossing search and the average Period over every cycle of a dtInt32 square wave at 1, 16
//   and 128 Mi samples (the same period in samples at every length): at most 8 copies each, and
//   the cost per sample at 128 Mi within 1.3x of that at 1 Mi;
// - the flat levels (the window's level histogram) of a 16 Mi-sample 12-bit square, clean and noisy:
//   at most 3 copies each.
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "buffer.h"
#include "datrell.h"

namespace {

constexpr std::int64_t kMi = std::int64_t{1} << 20;
constexpr std::int64_t kStatSamples = 64 * kMi;

// A copy of n 32-bit samples' bytes.
void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0) * kMi) * 4;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

ComPtr<IVornBuffer> int32Buffer(std::int64_t samples)
{
    ComPtr<IVornBuffer> buffer;
    zt::datrell::createVornBuffer(IID_IVornBuffer, buffer.putVoid());
    if (!buffer || FAILED(buffer->CreateEmpty(dtInt32, static_cast<std::int32_t>(samples))))
        return nullptr;
    buffer->put_Resolution(1 << 20);
    buffer->put_Min(-1.0);
    buffer->put_Max(1.0);
    buffer->put_Start(0.0);
    buffer->put_Finish(static_cast<double>(samples));
    return buffer;
}

std::int32_t* codesOf(IVornBuffer* b)
{
    std::intptr_t data = 0;
    b->get_Data(&data);
    return reinterpret_cast<std::int32_t*>(data);
}

// A 64 Mi-sample record of a sine, with a range over all of it.
struct Record {
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
    Record()
    {
        buffer = int32Buffer(kStatSamples);
        if (!buffer)
            return;
        std::int32_t* codes = codesOf(buffer.get());
        for (std::int64_t i = 0; i < kStatSamples; ++i)
            codes[i] = static_cast<std::int32_t>(std::lround(900000.0 * std::sin(static_cast<double>(i) * 0.001)));
        buffer->get_Range(0, range.put());
    }
};

void BM_Statistics(benchmark::State& state)
{
    Record record;
    if (!record.range) {
        state.SkipWithError("no buffer");
        return;
    }
    for (auto _ : state) {
        // New data each time, so the pass runs rather than the cache answering.
        record.buffer->BufferChanged();
        double rms = 0;
        if (FAILED(record.range->get_RMS(&rms))) {
            state.SkipWithError("statistics failed");
            break;
        }
        benchmark::DoNotOptimize(rms);
    }
    state.SetBytesProcessed(state.iterations() * kStatSamples * 4);
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond);

// A dtInt32 square wave of period 1678 samples (10 000 periods in 16 Mi), with a range over all of
// it and min/max reference levels.
struct Square {
    static constexpr std::int64_t kPeriod = 1678;
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
    std::int64_t samples;
    // noise > 0 adds a random step of -noise .. noise codes (each `step` apart) to every sample.
    explicit Square(std::int64_t n, std::int32_t high = 800000, std::int32_t bits = 0, std::int32_t noise = 0,
                    std::int32_t step = 1)
        : samples(n)
    {
        buffer = int32Buffer(n);
        if (!buffer)
            return;
        if (bits > 0)
            buffer->put_SampleBits(bits);
        buffer->put_RefMethod(crmMinMax);
        std::int32_t* codes = codesOf(buffer.get());
        std::uint64_t lcg = 12345;
        for (std::int64_t i = 0; i < n; ++i) {
            codes[i] = (i % kPeriod) * 2 < kPeriod ? -high : high;
            if (noise > 0) {
                lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
                const auto spread = static_cast<std::uint64_t>(2 * noise + 1);
                codes[i] += (static_cast<std::int32_t>((lcg >> 33) % spread) - noise) * step;
            }
        }
        buffer->get_Range(0, range.put());
    }
};

void BM_CrossPoints(benchmark::State& state)
{
    Square square(state.range(0) * kMi);
    if (!square.range) {
        state.SkipWithError("no buffer");
        return;
    }
    // The program searches again after every capture: measure that steady state, not the first
    // search's page faults in a fresh point list.
    {
        ComPtr<IVornPoints> warm;
        square.range->GetReferenceCrossPoints(warm.put());
    }
    for (auto _ : state) {
        square.buffer->BufferChanged();
        ComPtr<IVornPoints> points;
        if (FAILED(square.range->GetReferenceCrossPoints(points.put()))) {
            state.SkipWithError("crossing search failed");
            break;
        }
        benchmark::DoNotOptimize(points.get());
    }
    state.SetBytesProcessed(state.iterations() * square.samples * 4);
}
BENCHMARK(BM_CrossPoints)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

void BM_AveragePeriod(benchmark::State& state)
{
    Square square(state.range(0) * kMi);
    ComPtr<IVornParameters> params;
    if (!square.range || FAILED(square.range->get_Parameters(params.put()))) {
        state.SkipWithError("no buffer");
        return;
    }
    VARIANT period, cycle, value;
    VariantInit(&period);
    VariantInit(&cycle);
    VariantInit(&value);
    period.vt = VT_I4;
    period.lVal = 8; // Period
    ComPtr<IVornParameter> measure;
    params->get_Item(period, measure.put());
    if (measure)
        measure->get_Value(pvAverage, cycle, &value); // steady state, as for the crossing search
    for (auto _ : state) {
        square.buffer->BufferChanged();
        if (!measure || FAILED(measure->get_Value(pvAverage, cycle, &value))) {
            state.SkipWithError("average failed");
            break;
        }
        benchmark::DoNotOptimize(value.dblVal);
    }
    state.SetBytesProcessed(state.iterations() * square.samples * 4);
}
BENCHMARK(BM_AveragePeriod)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

// The flat levels of a 12-bit square of 16 Mi samples: one level histogram of the window. Arg 0 is
// the clean square (its tops are runs of one code), arg 1 the square with a few codes of noise on
// every sample, as a real input gives.
void BM_FlatLevels(benchmark::State& state)
{
    Square square(16 * kMi, 1500 << 8, 12, state.range(0) ? 3 : 0, 1 << 8);
    if (!square.range) {
        state.SkipWithError("no buffer");
        return;
    }
    for (auto _ : state) {
        square.buffer->BufferChanged();
        double top = 0;
        if (FAILED(square.range->get_MaxFlatValue(&top))) {
            state.SkipWithError("flat levels failed");
            break;
        }
        benchmark::DoNotOptimize(top);
    }
    state.SetBytesProcessed(state.iterations() * square.samples * 4);
}
BENCHMARK(BM_FlatLevels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::vector<RatioBar> bars = {{"BM_Statistics", "BM_Memcpy/64", 3.0}, {"BM_FlatLevels/0", "BM_Memcpy/16", 3.0},
                                  {"BM_FlatLevels/1", "BM_Memcpy/16", 3.0}};
    for (const char* n : {"1", "16", "128"}) {
        bars.push_back({std::string("BM_CrossPoints/") + n, std::string("BM_Memcpy/") + n, 8.0});
        bars.push_back({std::string("BM_AveragePeriod/") + n, std::string("BM_Memcpy/") + n, 8.0});
    }
    int over = printRatios(reporter, bars);
    // Cost per sample at 128 Mi over that at 1 Mi.
    for (const char* what : {"BM_CrossPoints", "BM_AveragePeriod"}) {
        const double small = reporter.perIteration(std::string(what) + "/1");
        const double large = reporter.perIteration(std::string(what) + "/128");
        if (small > 0 && large > 0) {
            const double ratio = large / 128 / small;
            std::printf("%-26s %7.2fx per sample of /1 (bar 1.3) %s\n", (std::string(what) + "/128").c_str(), ratio,
                        ratio <= 1.3 ? "ok" : "OVER");
            over += ratio > 1.3;
        }
    }
    benchmark::Shutdown();
    return over ? 2 : 0;
}
