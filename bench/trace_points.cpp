// Decimation of a channel's samples into screen points (ZTTrace::ComputePoints) against memcpy of
// the same bytes. Each iteration times the decimation and a memcpy of the bytes it reads back to
// back, so a busy machine slows both alike; `x_memcpy` is the decimation's time over memcpy's
// (the dense and paired paths should stay within 2). The BM_Channel runs read the same samples
// through a real channel and its buffer lock, the path a display takes. The sparse path with
// smoothing reads little and is reported for its own time only.
#include "engine/IDirectZentravBuffer.h"
#include "model/ZTChannel.h"
#include "model/ZTTrace.h"
#include "model/ZTTraceChannelLink.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

using zt::gdi::POINT;

namespace {

// One record of samples in memory, read as a channel reads its buffer.
class MemoryChannel : public IZTTraceChannel {
public:
    // `samples` counts points, so the vector holds `samples * valuesPerPoint` codes, while
    // `samplesPerRecord` stays the point count.
    MemoryChannel(int64_t samples, int valuesPerPoint) : codes(static_cast<size_t>(samples * valuesPerPoint))
    {
        info.samplePeriod = 1.0;
        info.samplesPerRecord = samples;
        info.recordCount = 1;
        info.valuesPerPoint = valuesPerPoint;
        info.resolution = 32768;
        info.dataInputRange = 2000.0;
        // The fixed seed gives every run the same data. The unsigned product wraps by definition,
        // and the shift drops the generator's low bits, which repeat soonest. The result lies in
        // -32768..32767: the first x is 3554416254, shifted 13884438, modulo 65536 it is 56342,
        // and the code is 23574.
        uint32_t x = 12345;
        for (auto& c : codes) {
            x = x * 1103515245u + 12345u;
            c = static_cast<int32_t>((x >> 8) % 65536) - 32768;
        }
    }
    // RealChannel hands out a raw pointer into this vector, so it must not be resized once a
    // buffer describes it. Changing codes in place is fine.
    std::vector<int32_t> codes;
    ZTTraceDataInfo info;

    int32_t GetObjectKind() const override { return 10; }
    bool IsActive() const override { return true; }
    bool IsBoardFed() const override { return false; }
    bool IsDeepMemory() const override { return false; }
    int32_t GetDeepMemoryRecordCount() const override { return 1; }
    bool IsDecimated() const override { return info.valuesPerPoint > 1; }
    void SignalUpdate() override {}
    // Always granted, as nothing else writes the samples; the cost of a real lock shows only in
    // the BM_Channel runs.
    bool LockShared(uint32_t) override { return true; }
    void UnlockShared() override {}
    ZTTraceDataInfo GetInfo() const override { return info; }
    // Both ends are inclusive and index codes, not points. A range past the end collapses onto the
    // last code instead of failing: of 1000 codes, 1200..1500 becomes 999..999. False is left for
    // a range still reversed after clamping, such as 5..3. There must be at least one code, or the
    // upper bound passed to std::clamp falls below the lower.
    bool Clamp(int64_t* first, int64_t* last) const
    {
        const int64_t n = static_cast<int64_t>(codes.size());
        *first = std::clamp<int64_t>(*first, 0, n - 1);
        *last = std::clamp<int64_t>(*last, 0, n - 1);
        return *first <= *last;
    }
    bool GetMinMax(int, int64_t first, int64_t last, int32_t* min, int32_t* max) override
    {
        if (!Clamp(&first, &last))
            return false;
        // `last` is inclusive, hence the + 1: 10..19 is ten codes.
        ZTBlockMinMax(codes.data() + first, last - first + 1, min, max);
        return true;
    }
    bool GetMean(int, int64_t first, int64_t last, int32_t* mean) override
    {
        if (!Clamp(&first, &last))
            return false;
        *mean = ZTBlockMean(codes.data() + first, last - first + 1);
        return true;
    }
    int32_t GetSample(int, int64_t index) override
    {
        // No failure can be reported here, so an index outside the data yields the nearest end: -1
        // reads the first code.
        return codes[static_cast<size_t>(std::clamp<int64_t>(index, 0, static_cast<int64_t>(codes.size()) - 1))];
    }
    int32_t GetCurrentRecord() const override { return 0; }
    void SetCurrentRecord(int32_t) override {}
    int32_t GetLastRecordIndex() const override { return 0; }
    std::string GetUnits() const override { return "V"; }
    bool GetBufferScale(ZTTraceBufferScale*) const override { return false; }
    int64_t SampleToValue(int32_t) const override { return 0; }
    bool HasTimeStampCounter() const override { return false; }
    int32_t GetDataCurrentRecord() const override { return 0; }
    void PutDataCurrentRecord(int32_t) override {}
    std::shared_ptr<IZTTraceRange> GetRange(intptr_t) const override { return nullptr; }
};

// A display with fixed geometry, no window and empty redraw calls, so that a trace can compute its
// points without any painting in the measured time.
class PlainDisplay : public IZTTraceDisplay {
public:
    // With a sample period of 1.0, `span` is also the number of points across the width.
    PlainDisplay(int width, double span) : m_width(width), m_span(span) {}
    bool HasWindow() const override { return false; }
    int GetDivisions() const override { return 10; }
    int GetPlotHeight() const override { return 1000; }
    int GetPlotWidth() const override { return m_width; }
    double GetLeftTime() const override { return 0.0; }
    double GetTimeSpan() const override { return m_span; }
    uint32_t GetTextColor() const override { return 0; }
    const zt::gdi::Font* GetLabelFont() const override { return nullptr; }
    std::vector<ZTTrace*> GetTraces() const override { return {}; }
    void RedrawNow() override {}
    void Invalidate() override {}
    void InvalidateLeftBar() override {}
    void UpdateVertScrollBar() override {}
    void UpdateTimeRange() override {}
    IZTTraceSystem* GetSystem() const override { return nullptr; }
    intptr_t GetRangeCookie() const override { return 0; }
    void UpdatePositionPage(const IZTTraceChannel*) override {}
    void UpdateTraceStylesPage() override {}

private:
    int m_width;
    double m_span;
};

// A real channel over a buffer whose description points at the samples of a MemoryChannel.
class DescribedBuffer : public IDirectZentravBuffer {
public:
    void Describe(const ZTBufferInfo& info) { m_info = info; }
};

// Ties a channel, its buffer and a trace link together over borrowed samples: the MemoryChannel
// must outlive this object. `link` is built from the address of `channel`, so `channel` has to
// stay declared first.
struct RealChannel {
    explicit RealChannel(MemoryChannel& memory)
    {
        ZTBufferInfo info;
        info.sampleData = memory.codes.data();
        info.samplesPerRecord = memory.info.samplesPerRecord;
        info.recordCount = 1;
        // Values per point, matching samplesPerRecord, which counts points: 2 for the paired
        // samples, 1 for the dense ones.
        info.multiSampleCount = static_cast<uint16_t>(memory.info.valuesPerPoint);
        info.sampleBits = 16;
        // Resolution and input range repeat the MemoryChannel's figures, so both routes describe
        // the same signal.
        info.resolution = 32768;
        info.inputRange = 2000;
        info.sampleInterval = 1000000000000; // one second, as the memory channel's period
        auto buffer = IDirectVornBuffer::Create<DescribedBuffer>();
        // Described before the channel receives it, so the channel never holds a buffer without
        // samples.
        buffer->Describe(info);
        channel.SetBuffer(buffer);
    }
    ZTChannel channel;
    ZTTraceChannelLink link{&channel};
};

// 67108864 codes of 4 bytes, 256 MiB; over 1920 columns that is about 34952 samples a column.
constexpr int64_t kDenseSamples = int64_t{64} << 20;
// Half as many points with two values each, so the paired runs cover the same 256 MiB as the dense
// ones.
constexpr int64_t kPairs = int64_t{32} << 20;
constexpr uint32_t kColumns = 1920;

// Decimates `memory`'s samples read through `source` (the memory channel itself, or a real
// channel over the same samples).
void RunAgainstMemcpy(benchmark::State& state, MemoryChannel& channel, int drawStyle, uint32_t columns,
                      IZTTraceChannel* source = nullptr)
{
    // The span is the whole record, so the decimation covers all the samples that memcpy copies.
    PlainDisplay display(static_cast<int>(columns), static_cast<double>(channel.info.samplesPerRecord));
    ZTTrace trace(source ? source : &channel, &display);
    trace.SetDrawStyle(drawStyle);
    const size_t bytes = channel.codes.size() * sizeof(int32_t);
    // Filling the vector here touches its pages before the loop, so the first memcpy is not
    // charged for page faults.
    std::vector<int32_t> copy(channel.codes.size());
    double traceTotal = 0.0;
    double copyTotal = 0.0;
    int points = 0;
    for (auto _ : state) {
        POINT* p = nullptr;
        int32_t* counts = nullptr;
        const auto t0 = std::chrono::steady_clock::now();
        points = trace.ComputePoints(&p, &counts, 0.0, display.GetTimeSpan(), columns);
        benchmark::DoNotOptimize(p);
        const auto t1 = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), channel.codes.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        // Makes the copied bytes count as observed before the clock is read, so the memcpy cannot
        // be dropped or moved past it.
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        const double t = std::chrono::duration<double>(t1 - t0).count();
        traceTotal += t;
        copyTotal += std::chrono::duration<double>(t2 - t1).count();
        // Only the decimation counts as iteration time, so the bytes per second below are its own.
        // This needs UseManualTime at the registration.
        state.SetIterationTime(t);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    state.counters["points"] = points;
    // The counter divides the sum by the iterations: milliseconds for one memcpy.
    state.counters["memcpy_ms"] = benchmark::Counter(copyTotal * 1e3, benchmark::Counter::kAvgIterations);
    // A ratio of totals, not a mean of ratios: 0.30 s against 0.20 s gives 1.5. Zero stands for no
    // measured copy.
    state.counters["x_memcpy"] = copyTotal > 0.0 ? traceTotal / copyTotal : 0.0;
}

// Built on first use, ahead of the timed loop, then shared by the dense runs and kept until exit;
// runs must leave the codes unchanged.
MemoryChannel& DenseSamples()
{
    static MemoryChannel channel(kDenseSamples, 1);
    return channel;
}

// If the dense set already exists, both sets and the copy buffer together take 768 MiB.
MemoryChannel& PairedSamples()
{
    static MemoryChannel channel(kPairs, 2);
    return channel;
}

void BM_DenseMinMax(benchmark::State& state)
{
    RunAgainstMemcpy(state, DenseSamples(), 1, kColumns);
}

void BM_DenseMean(benchmark::State& state)
{
    RunAgainstMemcpy(state, DenseSamples(), 0, kColumns);
}

void BM_Paired(benchmark::State& state)
{
    RunAgainstMemcpy(state, PairedSamples(), 1, kColumns);
}

// Same samples, style and columns as BM_DenseMinMax, so the difference between the two is the cost
// of going through the channel.
void BM_ChannelDenseMinMax(benchmark::State& state)
{
    RealChannel real(DenseSamples());
    RunAgainstMemcpy(state, DenseSamples(), 1, kColumns, &real.link);
}

void BM_ChannelDenseMean(benchmark::State& state)
{
    RealChannel real(DenseSamples());
    RunAgainstMemcpy(state, DenseSamples(), 0, kColumns, &real.link);
}

void BM_ChannelPaired(benchmark::State& state)
{
    RealChannel real(PairedSamples());
    RunAgainstMemcpy(state, PairedSamples(), 1, kColumns, &real.link);
}

void BM_SparseSmoothed(benchmark::State& state)
{
    // A channel of its own, since the codes are overwritten next and the shared sets must stay as
    // they are.
    MemoryChannel channel(1000, 1);
    for (size_t i = 0; i < channel.codes.size(); ++i)
        channel.codes[i] = static_cast<int32_t>(std::lround(20000 * std::sin(static_cast<double>(i) / 9.0)));
    // 1000 samples over 4000 columns leave four columns to each sample, the opposite of the dense
    // case.
    PlainDisplay display(4000, 1000.0);
    ZTTrace trace(&channel, &display);
    trace.SetDrawStyle(0);
    int points = 0;
    for (auto _ : state) {
        POINT* p = nullptr;
        int32_t* counts = nullptr;
        points = trace.ComputePoints(&p, &counts, 0.0, 1000.0, 4000);
        benchmark::DoNotOptimize(p);
    }
    state.counters["points"] = points;
}

} // namespace

// Manual time keeps the memcpy inside each iteration out of the reported figure.
BENCHMARK(BM_DenseMinMax)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DenseMean)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paired)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelDenseMinMax)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelDenseMean)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChannelPaired)->UseManualTime()->Unit(benchmark::kMillisecond);
// Timed by the library itself, as this loop sets no iteration time.
BENCHMARK(BM_SparseSmoothed)->Unit(benchmark::kMicrosecond);

// The ratios are only reported as counters; no bar here affects the exit code.
BENCHMARK_MAIN();
