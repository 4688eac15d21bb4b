// The running average per acquisition (its Compute and Publish) over a 1 Mi-sample window. The
// newest window enters and the oldest leaves one running total, so a ring of 64 acquisitions
// costs about what a ring of 2 does (adding up the whole ring would cost some 30 times more);
// and a ring of 2 stays within a small factor of copying the window's bytes. Both are printed as
// ratios against their bars, measured in the same run.
#include "ratio_reporter.h"

#include "engine/ZTAvgBuffer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kWindow = int64_t(1) << 20;

// A source holding one record of the window; each acquisition only moves its produced sequence.
class BenchSource : public IDirectZentravBuffer {
public:
    BenchSource() : m_samples(static_cast<size_t>(kWindow))
    {
        uint32_t x = 12345;
        for (int32_t& s : m_samples) {
            x = x * 1103515245u + 12345u;
            s = static_cast<int32_t>(x >> 18) - 8192; // 14-bit codes
        }
        m_info.sampleData = m_samples.data();
        m_info.samplesPerRecord = kWindow;
        m_info.recordCount = 1;
        m_info.triggerIndex = 0;
        m_info.sampleInterval = 1000;
    }
    void NextAcquisition() { m_produced.store(m_produced.load() + 1); }
    const std::vector<int32_t>& Samples() const { return m_samples; }

private:
    std::vector<int32_t> m_samples;
};

// Driven step by step by the benchmark instead of by a worker.
class BenchAvg : public ZTAvgBuffer {
public:
    using ZTAvgBuffer::ZTAvgBuffer;
    bool Acquire() { return Compute() && Publish(); }

protected:
    friend class IDirectVornBuffer;
    void OnCreated() override {}
};

void BM_RunningAverage(benchmark::State& state)
{
    auto source = IDirectVornBuffer::Create<BenchSource>();
    ZTControlVertAvgInfo settings;
    settings.Depth = kWindow;
    settings.NumAcq = static_cast<uint32_t>(state.range(0));
    settings.Running = true;
    auto avg = IDirectVornBuffer::Create<BenchAvg>(source, settings);
    // The ring full, as in a long continuous capture.
    for (int64_t i = 0; i <= state.range(0); ++i) {
        source->NextAcquisition();
        if (!avg->Acquire()) {
            state.SkipWithError("the average did not publish");
            return;
        }
    }
    for (auto _ : state) {
        source->NextAcquisition();
        benchmark::DoNotOptimize(avg->Acquire());
    }
    state.SetBytesProcessed(state.iterations() * kWindow * 4);
}
BENCHMARK(BM_RunningAverage)->Arg(2)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyWindow(benchmark::State& state)
{
    auto source = IDirectVornBuffer::Create<BenchSource>();
    std::vector<int32_t> to(static_cast<size_t>(kWindow));
    for (auto _ : state) {
        std::memcpy(to.data(), source->Samples().data(), static_cast<size_t>(kWindow) * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kWindow * 4);
}
BENCHMARK(BM_MemcpyWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over =
        printRatios(reporter, {{"BM_RunningAverage/64/real_time", "BM_RunningAverage/2/real_time", 1.5},
                               {"BM_RunningAverage/2/real_time", "BM_MemcpyWindow/real_time", 10.0}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
