// The math buffer's two heavy operations against plain loops over the same amounts, measured in
// one run: the addition of two 10 Mi-sample channels (equal periods and windows) against a loop
// adding two int32 arrays into a third, and the correlation of a 256 Ki-sample channel with a
// 1024-sample template against the same number of int64 multiply-adds. Each computation is the
// buffer's whole Compute (format, time axis and the operation under the class mutex).
#include "ratio_reporter.h"

#include "com/apartment.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTMathBuffer.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int64_t kAddSamples = int64_t(10) << 20;
constexpr int64_t kCorrelationSamples = int64_t(256) << 10;
constexpr int64_t kTemplate = 1024;

// 14-bit codes of a 16-bit board in one record at 1 GS/s, 2000 mV.
class BenchSource : public IDirectZentravBuffer {
public:
    BenchSource(int64_t samples, uint32_t seed)
    {
        if (!m_data)
            return;
        m_data->put_Records(1);
        m_data->put_Size(samples);
        std::intptr_t base = 0;
        m_data->get_BaseData(&base);
        auto* codes = reinterpret_cast<int32_t*>(base);
        if (!codes)
            return;
        uint32_t x = seed;
        for (int64_t i = 0; i < samples; ++i) {
            x = x * 1103515245u + 12345u;
            codes[i] = (static_cast<int32_t>((x >> 9) % 16384) - 8192) * 4;
        }
        m_data->put_Start(0.0);
        m_data->put_Finish(double(samples) * 1e-9);
        m_info.sampleData = codes;
        m_info.samplesPerRecord = samples;
        m_info.recordCount = 1;
        m_info.inputRange = 2000;
        m_info.resolution = 32768;
        m_info.sampleInterval = 1000;
        m_info.triggerIndex = 0;
        m_info.sampleBits = 14;
        m_info.bytesPerSample = 4;
        ok = true;
    }
    bool ok = false;
};

// The buffer without its worker: each iteration runs one Compute on the benchmark's thread.
class BenchMath : public ZTMathBuffer {
public:
    using ZTMathBuffer::ZTMathBuffer;
    bool Run() { return Compute(); }
    int64_t Size()
    {
        int64_t size = 0;
        GetDataObject()->get_Size(&size);
        return size;
    }
};

struct Bench {
    std::shared_ptr<BenchSource> add1 = std::make_shared<BenchSource>(kAddSamples, 1);
    std::shared_ptr<BenchSource> add2 = std::make_shared<BenchSource>(kAddSamples, 2);
    std::shared_ptr<BenchSource> signal = std::make_shared<BenchSource>(kCorrelationSamples, 3);
    std::shared_ptr<BenchSource> pattern = std::make_shared<BenchSource>(kTemplate, 4);
    std::shared_ptr<BenchMath> sum = std::make_shared<BenchMath>(add1, add2, ZTMathBuffer::kAdd);
    std::shared_ptr<BenchMath> correlation = std::make_shared<BenchMath>(signal, pattern, ZTMathBuffer::kCorrelation);

    bool Ready()
    {
        return add1->ok && add2->ok && signal->ok && pattern->ok && sum->Size() == kAddSamples &&
               correlation->Size() == kCorrelationSamples && correlation->GetTemplateLength() == kTemplate;
    }
};

Bench& TheBench()
{
    // Never destroyed: the data objects' server may be gone by the time statics are.
    static Bench* bench = new Bench;
    return *bench;
}

void BM_MathAdd(benchmark::State& state)
{
    BenchMath& m = *TheBench().sum;
    for (auto _ : state)
        if (!m.Run())
            state.SkipWithError("the addition was not computed");
    state.SetItemsProcessed(state.iterations() * kAddSamples);
}
BENCHMARK(BM_MathAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainAdd(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(kAddSamples);
    std::vector<int32_t> a(n), b(n), c(n);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = int32_t(i * 7);
        b[i] = int32_t(i * 13);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < c.size(); ++i)
            c[i] = a[i] + b[i];
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAddSamples);
}
BENCHMARK(BM_PlainAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MathCorrelation(benchmark::State& state)
{
    BenchMath& m = *TheBench().correlation;
    for (auto _ : state)
        if (!m.Run())
            state.SkipWithError("the correlation was not computed");
    state.SetItemsProcessed(state.iterations() * kCorrelationSamples * kTemplate);
}
BENCHMARK(BM_MathCorrelation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainMultiplyAdd(benchmark::State& state)
{
    std::vector<int64_t> x(static_cast<size_t>(kCorrelationSamples + kTemplate)), y(static_cast<size_t>(kTemplate));
    std::vector<int64_t> out(static_cast<size_t>(kCorrelationSamples));
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = int64_t(i % 16384) * 61 - 500000;
    for (size_t p = 0; p < y.size(); ++p)
        y[p] = int64_t(p) * 97 - 50000;
    for (auto _ : state) {
        for (int64_t n = 0; n < kCorrelationSamples; ++n) {
            const int64_t* w = x.data() + n;
            benchmark::DoNotOptimize(w);
            int64_t s = 0;
            for (int64_t p = 0; p < kTemplate; ++p)
                s += w[p] * y[size_t(p)];
            out[size_t(n)] = s;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCorrelationSamples * kTemplate);
}
BENCHMARK(BM_PlainMultiplyAdd)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (!TheBench().Ready()) {
        std::fprintf(stderr, "math_bench: the sources or the math buffers could not be set up\n");
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Against the plain loops: the addition within 12x, the correlation within 4x.
    const int over = printRatios(reporter, {{"BM_MathAdd", "BM_PlainAdd", 12.0},
                                            {"BM_MathCorrelation", "BM_PlainMultiplyAdd", 4.0}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
