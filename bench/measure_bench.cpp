// Measuring a range against a plain copy of as many bytes: one statistics pass over a 64 Mi-sample
// dtInt32 record (256 MiB) should cost no more than a few copies of it. The crossing search and the
// average period over all cycles of a 16 Mi-sample square wave: the average (one search plus a
// look-up per cycle) should stay within twice the search alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "buffer.h"
#include "datrell.h"

namespace {

constexpr std::int64_t kSamples = std::int64_t{64} << 20;
constexpr std::size_t kBytes = static_cast<std::size_t>(kSamples) * 4;

void BM_Memcpy(benchmark::State& state)
{
    std::vector<std::uint8_t> from(kBytes, 1), to(kBytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// A 64 Mi-sample record of a sine, with a range over all of it.
struct Record {
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
    Record()
    {
        zt::datrell::createVornBuffer(IID_IVornBuffer, buffer.putVoid());
        if (!buffer || FAILED(buffer->CreateEmpty(dtInt32, static_cast<std::int32_t>(kSamples))))
            return;
        buffer->put_Resolution(1 << 20);
        buffer->put_Min(-1.0);
        buffer->put_Max(1.0);
        buffer->put_Start(0.0);
        buffer->put_Finish(static_cast<double>(kSamples));
        std::intptr_t data = 0;
        buffer->get_Data(&data);
        auto* codes = reinterpret_cast<std::int32_t*>(data);
        for (std::int64_t i = 0; i < kSamples; ++i)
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
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond);

// A 16 Mi-sample dtInt32 square wave of 10 000 periods, with a range over all of it.
struct Square {
    static constexpr std::int64_t kSquareSamples = std::int64_t{16} << 20;
    static constexpr std::int64_t kPeriods = 10000;
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
    Square()
    {
        zt::datrell::createVornBuffer(IID_IVornBuffer, buffer.putVoid());
        if (!buffer || FAILED(buffer->CreateEmpty(dtInt32, static_cast<std::int32_t>(kSquareSamples))))
            return;
        buffer->put_Resolution(1 << 20);
        buffer->put_Min(-1.0);
        buffer->put_Max(1.0);
        buffer->put_Start(0.0);
        buffer->put_Finish(static_cast<double>(kSquareSamples));
        buffer->put_RefMethod(crmMinMax);
        std::intptr_t data = 0;
        buffer->get_Data(&data);
        auto* codes = reinterpret_cast<std::int32_t*>(data);
        for (std::int64_t i = 0; i < kSquareSamples; ++i)
            codes[i] = ((i * kPeriods * 2) / kSquareSamples) % 2 ? 800000 : -800000;
        buffer->get_Range(0, range.put());
    }
};

void BM_CrossPoints(benchmark::State& state)
{
    Square square;
    if (!square.range) {
        state.SkipWithError("no buffer");
        return;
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
}
BENCHMARK(BM_CrossPoints)->Unit(benchmark::kMillisecond);

void BM_AveragePeriod(benchmark::State& state)
{
    Square square;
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
    for (auto _ : state) {
        square.buffer->BufferChanged();
        if (!measure || FAILED(measure->get_Value(pvAverage, cycle, &value))) {
            state.SkipWithError("average failed");
            break;
        }
        benchmark::DoNotOptimize(value.dblVal);
    }
}
BENCHMARK(BM_AveragePeriod)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
