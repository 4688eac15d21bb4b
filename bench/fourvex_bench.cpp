// The spectrum object's Calculate against the bare transform it wraps: the same length, planned the
// same way (FFTW_ESTIMATE, out of place, page-aligned arrays). Each Calculate case reports
// `x_raw`, its time per call over the bare transform's, both timed in the same iterations.
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include "buffer.h"
#include "cfourvex.h"
#include "dsp.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

using zt::fourvex::CFourvex;
using zt::fourvex::PageArray;
using zt::fourvex::RealFft;

// A bare transform of n points, planned as the object plans its own.
struct Raw {
    PageArray in, out;
    RealFft fft;
    explicit Raw(std::int64_t n)
    {
        in.allocate(static_cast<std::size_t>(n) + 1);
        out.allocate(static_cast<std::size_t>(n) + 1);
        for (std::int64_t i = 0; i < n; ++i)
            in.data()[i] = static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
        fft.plan(n, in.data(), out.data());
    }
    void run()
    {
        fft.execute(in.data(), out.data());
        benchmark::DoNotOptimize(out.data()[1]);
    }
};

ComPtr<IVornBuffer> sourceOf(std::int64_t n)
{
    ComPtr<IVornBuffer> b = zt::datrell::CVornBuffer::create();
    b->put_Type(dtInt16);
    b->put_Size(n);
    std::intptr_t base = 0;
    b->get_BaseData(&base);
    auto* s = reinterpret_cast<std::int16_t*>(base);
    for (std::int64_t i = 0; i < n; ++i)
        s[i] = static_cast<std::int16_t>(std::lround(1500 * std::sin(0.0123 * static_cast<double>(i))));
    b->put_Resolution(2048);
    b->put_SampleRate(100000000);
    return b;
}

// Arguments: length, window type, averaging count, running (0 or 1).
void BM_Calculate(benchmark::State& state)
{
    const std::int64_t n = state.range(0);
    ComPtr<IFourvex> fft = CFourvex::create();
    ComPtr<IVornBuffer> source = sourceOf(n);
    ComPtr<IVornBuffer> result = zt::datrell::CVornBuffer::create();
    fft->put_ResBuffer(result.get());
    fft->put_Buffer(source.get());
    fft->put_AverageRunning(static_cast<std::int32_t>(state.range(3)));
    fft->put_Size(n);
    fft->put_AverageCount(static_cast<std::int32_t>(state.range(2)));
    fft->put_WindowType(static_cast<FFTWindowType>(state.range(1)));
    fft->put_Type(fft_dBfs);
    fft->Calculate(); // plans
    Raw raw(n);
    raw.run();

    // Each iteration times one Calculate and one bare transform back to back, so a busy machine
    // slows both alike and their ratio stays meaningful. The reported time is Calculate's alone.
    using Clock = std::chrono::steady_clock;
    double calcTotal = 0, rawTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(fft->Calculate());
        auto t1 = Clock::now();
        raw.run();
        auto t2 = Clock::now();
        const double calc = std::chrono::duration<double>(t1 - t0).count();
        calcTotal += calc;
        rawTotal += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(calc);
    }
    state.counters["raw_us"] = benchmark::Counter(rawTotal * 1e6, benchmark::Counter::kAvgIterations);
    state.counters["x_raw"] = rawTotal > 0 ? calcTotal / rawTotal : 0.0;
}

void BM_RawTransform(benchmark::State& state)
{
    const std::int64_t n = state.range(0);
    PageArray in, out;
    in.allocate(static_cast<std::size_t>(n) + 1);
    out.allocate(static_cast<std::size_t>(n) + 1);
    RealFft fft;
    fft.plan(n, in.data(), out.data());
    for (auto _ : state) {
        fft.execute(in.data(), out.data());
        benchmark::DoNotOptimize(out.data()[1]);
    }
}

// Single spectra, rect and Hann, at a small and two large lengths (targets: 4x at 1024, 2x above).
BENCHMARK(BM_Calculate)
    ->ArgNames({"n", "window", "avg", "running"})
    ->Args({1024, fft_Rect, 1, 0})
    ->Args({1024, fft_Hann, 1, 0})
    ->Args({65536, fft_Rect, 1, 0})
    ->Args({65536, fft_Hann, 1, 0})
    ->Args({1048576, fft_Rect, 1, 0})
    ->Args({1048576, fft_Hann, 1, 0})
    // Running averages of 2 and 16 at 4096: a result costs the same whatever the count.
    ->Args({4096, fft_Hann, 2, 1})
    ->Args({4096, fft_Hann, 16, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawTransform)->Arg(1024)->Arg(4096)->Arg(65536)->Arg(1048576)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A result of the running average of 16 over one of 2, both at 4096 points.
    const int over = printRatios(reporter, {{"BM_Calculate/n:4096/window:2/avg:16/running:1/manual_time",
                                             "BM_Calculate/n:4096/window:2/avg:2/running:1/manual_time", 1.2}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
