// The math buffer's operations against plain loops over the same amounts, measured in one run:
// - the addition of two 10 Mi-sample channels (equal periods and windows) against a loop adding two
//   int32 arrays into a third (at most 12x); the addition splits a record into pieces on every
//   core, and so does the loop it is held against;
// - the sum, the difference, the product and the quotient of two 16 Mi-sample channels and the
//   derivative and the integral of one, against a copy of the bytes they read (at most 4x, median
//   of five runs); these split a record into pieces on every core and are held against a copy on
//   every core;
// - the correlation of a 256 Ki-sample channel with a 1024-sample template against the same number
//   of int64 multiply-adds (at most 4x).
// Each computation is the buffer's whole Compute (format, time axis and the operation under the
// class mutex). The ratios of the cases split over every core to their baselines on one thread are
// printed beside, for comparison.
#include "ratio_reporter.h"

#include "com/apartment.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTMathBuffer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int64_t kAddSamples = int64_t(10) << 20;
constexpr int64_t kDeepSamples = int64_t(16) << 20;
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
    std::shared_ptr<BenchSource> deep1 = std::make_shared<BenchSource>(kDeepSamples, 5);
    std::shared_ptr<BenchSource> deep2 = std::make_shared<BenchSource>(kDeepSamples, 6);
    std::shared_ptr<BenchMath> deepSum = std::make_shared<BenchMath>(deep1, deep2, ZTMathBuffer::kAdd);
    std::shared_ptr<BenchMath> deepDifference = std::make_shared<BenchMath>(deep1, deep2, ZTMathBuffer::kSubtract);
    std::shared_ptr<BenchMath> product = std::make_shared<BenchMath>(deep1, deep2, ZTMathBuffer::kMultiply);
    std::shared_ptr<BenchMath> quotient = std::make_shared<BenchMath>(deep1, deep2, ZTMathBuffer::kDivide);
    std::shared_ptr<BenchMath> derivative = std::make_shared<BenchMath>(deep1, nullptr, ZTMathBuffer::kDerivative);
    std::shared_ptr<BenchMath> integral = std::make_shared<BenchMath>(deep1, nullptr, ZTMathBuffer::kIntegral);

    bool Ready()
    {
        return add1->ok && add2->ok && signal->ok && pattern->ok && deep1->ok && deep2->ok &&
               sum->Size() == kAddSamples && correlation->Size() == kCorrelationSamples &&
               correlation->GetTemplateLength() == kTemplate && deepSum->Size() == kDeepSamples &&
               deepDifference->Size() == kDeepSamples && product->Size() == kDeepSamples &&
               quotient->Size() == kDeepSamples && derivative->Size() == kDeepSamples - 6 &&
               integral->Size() == kDeepSamples;
    }
};

Bench& TheBench()
{
    // Never destroyed: the data objects' server may be gone by the time statics are.
    static Bench* bench = new Bench;
    return *bench;
}

// Runs work(from, to) over [0, n) in a piece per core, a thread each, as the math buffer splits a
// deep record.
template <typename Work>
void OnEveryCore(size_t n, const Work& work)
{
    const unsigned pieces = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < pieces; ++k)
        threads.emplace_back([&work, n, pieces, k] { work(n * k / pieces, n * (k + 1) / pieces); });
    for (std::thread& t : threads)
        t.join();
}

// A plain loop adding two int32 arrays of the 10 Mi-sample addition into a third, on one thread or
// split over every core.
void PlainAdd(benchmark::State& state, bool everyCore)
{
    const size_t n = static_cast<size_t>(kAddSamples);
    std::vector<int32_t> a(n), b(n), c(n);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = int32_t(i * 7);
        b[i] = int32_t(i * 13);
    }
    const auto add = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            c[i] = a[i] + b[i];
    };
    for (auto _ : state) {
        if (everyCore)
            OnEveryCore(n, add);
        else
            add(0, n);
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAddSamples);
}

// One Compute of an operation of two sources: the sum over 10 Mi samples, or over 16 Mi the sum,
// the difference, the product and the quotient; or of one 16 Mi-sample source: the derivative and
// the integral.
enum class Op { kAdd10, kAdd, kSubtract, kProduct, kQuotient, kDerivative, kIntegral };

void MathCompute(benchmark::State& state, Op op)
{
    Bench& b = TheBench();
    BenchMath* const ops[] = {b.sum.get(),     b.deepSum.get(),    b.deepDifference.get(), b.product.get(),
                              b.quotient.get(), b.derivative.get(), b.integral.get()};
    BenchMath& m = *ops[static_cast<int>(op)];
    for (auto _ : state)
        if (!m.Run())
            state.SkipWithError("the operation was not computed");
    state.SetItemsProcessed(state.iterations() * (op == Op::kAdd10 ? kAddSamples : kDeepSamples));
}

// A copy of n Mi 32-bit samples' bytes: one source (16) or two (32).
void BM_Memcpy(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) << 22;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

// The same copy split over every core, a thread per piece, as the deep operations split theirs.
void BM_MemcpyAll(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) << 22;
    std::vector<uint8_t> from(bytes, 1), to(bytes, 0);
    for (auto _ : state) {
        OnEveryCore(bytes, [&](size_t a, size_t b) { std::memcpy(to.data() + a, from.data() + a, b - a); });
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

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
    const struct {
        const char* name;
        Op op;
    } ops[] = {{"BM_MathAdd/10", Op::kAdd10},          {"BM_MathAdd/16", Op::kAdd},
               {"BM_MathSubtract/16", Op::kSubtract},  {"BM_MathProduct", Op::kProduct},
               {"BM_MathQuotient", Op::kQuotient},     {"BM_MathDerivative", Op::kDerivative},
               {"BM_MathIntegral", Op::kIntegral}};
    for (const auto& o : ops)
        Repeated(benchmark::RegisterBenchmark(o.name, [op = o.op](benchmark::State& s) { MathCompute(s, op); })
                     ->Unit(benchmark::kMillisecond)
                     ->UseRealTime());
    Repeated(benchmark::RegisterBenchmark("BM_PlainAdd", [](benchmark::State& s) { PlainAdd(s, false); })
                 ->Unit(benchmark::kMillisecond)
                 ->UseRealTime());
    Repeated(benchmark::RegisterBenchmark("BM_PlainAddAll", [](benchmark::State& s) { PlainAdd(s, true); })
                 ->Unit(benchmark::kMillisecond)
                 ->UseRealTime());
    for (auto* b :
         {benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy), benchmark::RegisterBenchmark("BM_MemcpyAll", BM_MemcpyAll)})
        Repeated(b->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string one = "one thread", all = "all threads";
    const int over = printRatios(reporter, {{"BM_MathAdd/10", "BM_PlainAddAll", 12.0, all},
                                            {"BM_MathAdd/16", "BM_MemcpyAll/32", 4.0, all},
                                            {"BM_MathSubtract/16", "BM_MemcpyAll/32", 4.0, all},
                                            {"BM_MathProduct", "BM_MemcpyAll/32", 4.0, all},
                                            {"BM_MathQuotient", "BM_MemcpyAll/32", 4.0, all},
                                            {"BM_MathDerivative", "BM_MemcpyAll/16", 4.0, all},
                                            {"BM_MathIntegral", "BM_MemcpyAll/16", 4.0, all},
                                            {"BM_MathCorrelation", "BM_PlainMultiplyAdd", 4.0, one}});
    std::printf("The operations split over every core against their baselines on one thread, for comparison:\n");
    printRatios(reporter, {{"BM_MathAdd/10", "BM_PlainAdd", 12.0, one},
                           {"BM_MathAdd/16", "BM_Memcpy/32", 4.0, one},
                           {"BM_MathSubtract/16", "BM_Memcpy/32", 4.0, one},
                           {"BM_MathProduct", "BM_Memcpy/32", 4.0, one},
                           {"BM_MathQuotient", "BM_Memcpy/32", 4.0, one},
                           {"BM_MathDerivative", "BM_Memcpy/16", 4.0, one},
                           {"BM_MathIntegral", "BM_Memcpy/16", 4.0, one}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
