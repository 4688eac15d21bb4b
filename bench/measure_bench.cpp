// Measuring a range as the program does by default (histogram reference levels, the 32-bit record
// of a 14-bit board: codes that are multiples of 4, Resolution 32768, inverted polarity) against a
// plain copy of as many bytes, each ratio taken in the same run from the median of five runs:
// - the crossing search and the average Period over every cycle of a noisy sine, a square and a
//   noisy square at 1, 16 and 128 Mi samples (the same period in samples at every length), the
//   histogram levels included: at most 4 copies each;
// - the flat levels (the window's level histogram) of a sine, clean and noisy, at 1, 16 and 128 Mi,
//   and of noisy sines of 8, 12 and 16-bit boards at 16 Mi: at most 3 copies each;
// - all 22 measurements of a fresh 16 Mi capture of the noisy sine, each with its average and
//   deviation over the cycles where it has them: at most 10 copies;
// - the same for fast signals, millions of cycles in the record: noisy sines of 8.1, 81 and 1000
//   samples a period, at most 20 copies each, with the peak memory of the process while each runs
//   printed beside (at most 1 GiB at 8.1 samples a period, the capture included), and the crossing
//   search alone printed for comparison;
// - the statistics pass over a 64 Mi sine: at most 3 copies.
// The level histogram, the crossing search and the statistics of a window of 4 Mi samples or more
// are worked out in pieces on up to eight helper threads: those cases are held against the same
// copy made in as many pieces on the same helpers, and their ratios to a copy on one thread are
// printed beside. The measurements of a capture are worked out on the same helpers too. Everything
// else runs on one thread and is held against a copy on one thread.
#include "peak_memory.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "buffer.h"
#include "datrell.h"
#include "scankernels.h"

namespace {

constexpr std::int64_t kMi = std::int64_t{1} << 20;
constexpr std::int64_t kStatSamples = 64 * kMi;
constexpr std::int64_t kPeriod = 1678; // samples: 10 000 periods in 16 Mi
// The measurements of a record of 2 Mi cycles: a few times its 64 MiB, well within a small machine.
constexpr double kDenseMemoryBarMiB = 1024;

// A copy of n Mi 32-bit samples' bytes on one thread.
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

// The same copy in the pieces a level histogram of as many bytes is counted in, on the same helper
// threads: the baseline runs on as many threads as the code it is held against, and pays no thread
// start that the code does not pay.
void BM_MemcpyAll(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(state.range(0) * kMi) * 4;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes, 0);
    const unsigned pieces = zt::datrell::scan::piecesFor(static_cast<std::int64_t>(bytes),
                                                        zt::datrell::scan::kPieceBytes / 4);
    for (auto _ : state) {
        zt::datrell::scan::runPieces(pieces, [&](unsigned k) {
            const std::size_t a = bytes * k / pieces, b = bytes * (k + 1) / pieces;
            std::memcpy(to.data() + a, from.data() + a, b - a);
        });
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
    state.counters["pieces"] = pieces;
}

enum class Shape { Sine, NoisySine, Square, NoisySquare };

const char* nameOf(Shape s)
{
    switch (s) {
    case Shape::Sine:
        return "Sine";
    case Shape::NoisySine:
        return "NoisySine";
    case Shape::Square:
        return "Square";
    case Shape::NoisySquare:
        return "NoisySquare";
    }
    return "?";
}

// A board's capture as the channel buffer holds it: a dtInt32 record of `bits`-bit codes (multiples
// of 2^(16 - bits) on the 16-bit scale), +-1 V, Resolution -32768, one sample a nanosecond. The
// signal swings over 80 % of the range; noise adds -3 .. 3 steps of the board's code to a sample.
struct Capture {
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
    std::int64_t samples = 0;
    Shape shape{};
    int bits = 0;
    double period = 0.0;

    Capture(Shape s, int b, std::int64_t n, double samplesPerPeriod)
        : samples(n), shape(s), bits(b), period(samplesPerPeriod)
    {
        zt::datrell::createVornBuffer(IID_IVornBuffer, buffer.putVoid());
        if (!buffer || FAILED(buffer->CreateEmpty(dtInt32, static_cast<std::int32_t>(n)))) {
            buffer = nullptr;
            return;
        }
        buffer->put_Resolution(-32768);
        buffer->put_Min(-1.0);
        buffer->put_Max(1.0);
        buffer->put_SampleBits(bits);
        buffer->put_Start(0.0);
        buffer->put_Finish(static_cast<double>(n) * 1e-9);
        std::intptr_t data = 0;
        buffer->get_Data(&data);
        auto* codes = reinterpret_cast<std::int32_t*>(data);
        const std::int32_t step = 1 << (16 - bits);
        const bool sine = s == Shape::Sine || s == Shape::NoisySine;
        const bool noisy = s == Shape::NoisySine || s == Shape::NoisySquare;
        auto codeAt = [&](double phase) { // phase in periods
            const double x = sine ? std::sin(2 * std::numbers::pi * phase) : (phase - std::floor(phase) < 0.5 ? -1.0 : 1.0);
            return static_cast<std::int32_t>(std::lround(0.8 * 32768 * x / step)) * step;
        };
        // A whole period in samples repeats from a table; any other is worked out sample by sample.
        const auto whole = static_cast<std::int64_t>(samplesPerPeriod);
        const bool tabled = static_cast<double>(whole) == samplesPerPeriod;
        std::vector<std::int32_t> table;
        for (std::int64_t k = 0; tabled && k < whole; ++k)
            table.push_back(codeAt(static_cast<double>(k) / samplesPerPeriod));
        std::uint64_t lcg = 12345;
        for (std::int64_t i = 0; i < n; ++i) {
            std::int32_t c = tabled ? table[static_cast<std::size_t>(i % whole)]
                                    : codeAt(static_cast<double>(i) / samplesPerPeriod);
            if (noisy) {
                lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
                c += (static_cast<std::int32_t>((lcg >> 33) % 7) - 3) * step;
            }
            codes[i] = std::clamp(c, -32768, 32768 - step);
        }
        buffer->BufferChanged();
        buffer->get_Range(0, range.put());
    }
};

// One capture at a time is kept: the cases of a signal run one after another.
std::shared_ptr<Capture> captureOf(Shape s, int bits, std::int64_t n, double period = kPeriod)
{
    static std::shared_ptr<Capture> kept;
    if (!kept || kept->shape != s || kept->bits != bits || kept->samples != n || kept->period != period) {
        kept.reset();
        kept = std::make_shared<Capture>(s, bits, n, period);
    }
    return kept;
}

// Each case's peak, by the case's run name, for the lines printed after the run.
std::map<std::string, double>& peakMiB()
{
    static std::map<std::string, double> kept;
    return kept;
}

VARIANT emptyVariant()
{
    VARIANT v;
    VariantInit(&v);
    return v;
}

// The reference crossings of a fresh capture: its level histogram, then the search.
void crossPoints(benchmark::State& state, Shape s, std::int64_t n, double period = kPeriod)
{
    auto c = captureOf(s, 14, n, period);
    if (!c->range) {
        state.SkipWithError("no buffer");
        return;
    }
    // The program searches again after every capture: measure that steady state, not the first
    // search's page faults in a fresh point list.
    {
        ComPtr<IVornPoints> warm;
        c->range->GetReferenceCrossPoints(warm.put());
    }
    for (auto _ : state) {
        c->buffer->BufferChanged();
        ComPtr<IVornPoints> points;
        if (c->range->GetReferenceCrossPoints(points.put()) != S_OK) {
            state.SkipWithError("crossing search failed");
            break;
        }
        benchmark::DoNotOptimize(points.get());
    }
    state.SetBytesProcessed(state.iterations() * n * 4);
    ComPtr<IVornPoints> points;
    c->range->GetReferenceCrossPoints(points.put());
    std::int32_t count = 0;
    if (points)
        points->get_Count(&count);
    state.counters["points"] = count;
}

ComPtr<IVornParameter> measurement(IRange* range, std::int32_t index)
{
    ComPtr<IVornParameters> params;
    ComPtr<IVornParameter> p;
    if (FAILED(range->get_Parameters(params.put())) || !params)
        return p;
    VARIANT i = emptyVariant();
    i.vt = VT_I4;
    i.lVal = index;
    params->get_Item(i, p.put());
    return p;
}

// The average Period over every cycle of a fresh capture: levels, search and the cycles' periods.
void averagePeriod(benchmark::State& state, Shape s, std::int64_t n)
{
    auto c = captureOf(s, 14, n);
    ComPtr<IVornParameter> period = c->range ? measurement(c->range.get(), 8) : nullptr;
    if (!period) {
        state.SkipWithError("no buffer");
        return;
    }
    VARIANT cycle = emptyVariant(), value = emptyVariant();
    period->get_Value(pvAverage, cycle, &value); // steady state, as for the crossing search
    for (auto _ : state) {
        c->buffer->BufferChanged();
        if (period->get_Value(pvAverage, cycle, &value) != S_OK) {
            state.SkipWithError("average failed");
            break;
        }
        benchmark::DoNotOptimize(value.dblVal);
    }
    state.SetBytesProcessed(state.iterations() * n * 4);
}

// The flat levels of a fresh capture: one level histogram of the window.
void flatLevels(benchmark::State& state, Shape s, int bits, std::int64_t n)
{
    auto c = captureOf(s, bits, n);
    if (!c->range) {
        state.SkipWithError("no buffer");
        return;
    }
    for (auto _ : state) {
        c->buffer->BufferChanged();
        double top = 0;
        if (FAILED(c->range->get_MaxFlatValue(&top))) {
            state.SkipWithError("flat levels failed");
            break;
        }
        benchmark::DoNotOptimize(top);
    }
    state.SetBytesProcessed(state.iterations() * n * 4);
}

// Every measurement's text after a capture, as the Info View shows them all: the value of cycle 1
// and, where a measurement has one per cycle, the average and the deviation over the cycles.
// `period` is in samples: the signals an operator meets run from about 8 samples a period (a fast
// signal, millions of cycles in a deep record) to thousands. The process's peak resident memory
// while the case runs, the capture included, goes to the counter "peak_MiB".
void allParameters(benchmark::State& state, Shape s, std::int64_t n, double period, const std::string& name)
{
    auto c = captureOf(s, 14, n, period);
    PeakMemory peak;
    std::vector<ComPtr<IVornParameter>> all;
    for (std::int32_t i = 1; c->range && i <= 22; ++i)
        all.push_back(measurement(c->range.get(), i));
    if (all.size() != 22 || !all.back()) {
        state.SkipWithError("no measurements");
        return;
    }
    VARIANT one = emptyVariant();
    one.vt = VT_I4;
    one.lVal = 1;
    auto readAll = [&] {
        int values = 0;
        for (const ComPtr<IVornParameter>& p : all) {
            std::int32_t perCycle = 0;
            p->get_IsAverage(&perCycle);
            for (ParameterValue kind : {pvStandard, pvAverage, pvDeviation}) {
                if (kind != pvStandard && !perCycle)
                    continue;
                BSTR text = nullptr;
                p->get_String(kind, one, &text);
                values += text && SysStringLen(text) > 0 && text[0] != u'-';
                SysFreeString(text);
            }
        }
        return values;
    };
    const int expected = readAll();
    for (auto _ : state) {
        c->buffer->BufferChanged();
        if (readAll() != expected) {
            state.SkipWithError("the values changed with the same data");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * n * 4);
    state.counters["values"] = expected;
    state.counters["peak_MiB"] = peak.MiB();
    double& kept = peakMiB().try_emplace(name, -1.0).first->second;
    kept = std::max(kept, peak.MiB());
}

// The statistics pass over a sine of 64 Mi samples.
void statistics(benchmark::State& state)
{
    auto c = captureOf(Shape::Sine, 14, kStatSamples);
    if (!c->range) {
        state.SkipWithError("no buffer");
        return;
    }
    for (auto _ : state) {
        // New data each time, so the pass runs rather than the cache answering.
        c->buffer->BufferChanged();
        double rms = 0;
        if (FAILED(c->range->get_RMS(&rms))) {
            state.SkipWithError("statistics failed");
            break;
        }
        benchmark::DoNotOptimize(rms);
    }
    state.SetBytesProcessed(state.iterations() * kStatSamples * 4);
}

std::string mi(std::int64_t n) { return std::to_string(n / kMi); }

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<RatioBar> bars;
    const std::string one = "one thread";
    for (auto* b : {benchmark::RegisterBenchmark("BM_Memcpy", BM_Memcpy),
                    benchmark::RegisterBenchmark("BM_MemcpyAll", BM_MemcpyAll)})
        Repeated(b->Arg(1)->Arg(16)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->UseRealTime());
    // Grouped by capture, so that each is made once. A histogram of 4 Mi samples or more is counted
    // on a few helper threads: its cases are held against the copy on as many.
    std::vector<RatioBar> single;
    // Peak memory of a case, printed beside the ratios; a bar of 0 is printed without one.
    std::vector<std::pair<std::string, double>> memoryBars;
    auto bar = [&](const std::string& name, std::int64_t n, double limit) {
        if (n >= 4 * kMi) {
            bars.push_back({name, "BM_MemcpyAll/" + mi(n), limit, "same pieces, same helpers"});
            single.push_back({name, "BM_Memcpy/" + mi(n), limit, one});
        } else {
            bars.push_back({name, "BM_Memcpy/" + mi(n), limit, one});
        }
    };
    for (std::int64_t n : {1 * kMi, 16 * kMi, 128 * kMi}) {
        for (Shape s : {Shape::NoisySine, Shape::Square, Shape::NoisySquare}) {
            const std::string tail = std::string(nameOf(s)) + "/" + mi(n);
            const std::string search = "BM_CrossPoints/" + tail, period = "BM_AveragePeriod/" + tail;
            Repeated(benchmark::RegisterBenchmark(search.c_str(), [s, n](benchmark::State& st) { crossPoints(st, s, n); })
                         ->Unit(benchmark::kMillisecond)
                         ->UseRealTime());
            Repeated(benchmark::RegisterBenchmark(period.c_str(), [s, n](benchmark::State& st) { averagePeriod(st, s, n); })
                         ->Unit(benchmark::kMillisecond)
                         ->UseRealTime());
            bar(search, n, 4.0);
            bar(period, n, 4.0);
            if (s == Shape::NoisySine) {
                const std::string flat = "BM_FlatLevels/NoisySine/14/" + mi(n);
                Repeated(benchmark::RegisterBenchmark(flat.c_str(),
                                                      [n](benchmark::State& st) { flatLevels(st, Shape::NoisySine, 14, n); })
                             ->Unit(benchmark::kMillisecond)
                             ->UseRealTime());
                bar(flat, n, 3.0);
            }
            if (s == Shape::NoisySine && n == 16 * kMi) {
                const std::string all = "BM_AllParameters/NoisySine/" + mi(n);
                Repeated(benchmark::RegisterBenchmark(all.c_str(),
                                                      [n, all](benchmark::State& st) { allParameters(st, Shape::NoisySine, n, kPeriod, all); })
                             ->Unit(benchmark::kMillisecond)
                             ->UseRealTime());
                bar(all, n, 10.0);
                // Cycle-dense records: a fast signal in a deep record has millions of cycles.
                for (const char* period : {"8.1", "81", "1000"}) {
                    const std::string dense = all + "/period:" + period;
                    const double samples = std::strtod(period, nullptr);
                    Repeated(benchmark::RegisterBenchmark(dense.c_str(),
                                                          [n, samples, dense](benchmark::State& st) {
                                                              allParameters(st, Shape::NoisySine, n, samples, dense);
                                                          })
                                 ->Unit(benchmark::kMillisecond)
                                 ->UseRealTime());
                    bar(dense, n, 20.0);
                    // The crossing search alone, for comparison: a share of the above.
                    const std::string search = "BM_CrossPoints/NoisySine/16/period:" + std::string(period);
                    Repeated(benchmark::RegisterBenchmark(search.c_str(),
                                                          [n, samples](benchmark::State& st) {
                                                              crossPoints(st, Shape::NoisySine, n, samples);
                                                          })
                                 ->Unit(benchmark::kMillisecond)
                                 ->UseRealTime());
                    single.push_back({search, "BM_MemcpyAll/" + mi(n), 20.0, "same pieces, same helpers"});
                    memoryBars.emplace_back(dense, std::string(period) == "8.1" ? kDenseMemoryBarMiB : 0.0);
                }
            }
        }
        const std::string flat = "BM_FlatLevels/Sine/14/" + mi(n);
        Repeated(benchmark::RegisterBenchmark(flat.c_str(), [n](benchmark::State& st) { flatLevels(st, Shape::Sine, 14, n); })
                     ->Unit(benchmark::kMillisecond)
                     ->UseRealTime());
        bar(flat, n, 3.0);
    }
    for (int bits : {8, 12, 16}) {
        const std::string flat = "BM_FlatLevels/NoisySine/" + std::to_string(bits) + "/16";
        Repeated(benchmark::RegisterBenchmark(flat.c_str(),
                                              [bits](benchmark::State& st) {
                                                  flatLevels(st, Shape::NoisySine, bits, 16 * kMi);
                                              })
                     ->Unit(benchmark::kMillisecond)
                     ->UseRealTime());
        bar(flat, 16 * kMi, 3.0);
    }
    Repeated(benchmark::RegisterBenchmark("BM_Statistics", statistics)->Unit(benchmark::kMillisecond)->UseRealTime());
    bar("BM_Statistics", kStatSamples, 3.0);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    int over = printRatios(reporter, bars);
    std::printf("The same cases against the copy on one thread, for comparison:\n");
    printRatios(reporter, single);
    std::printf("Peak resident memory of the process while a case ran (its 64 MiB capture included):\n");
    for (const auto& [name, limit] : memoryBars) {
        const auto kept = peakMiB().find(name);
        const double mib = kept == peakMiB().end() ? -1 : kept->second;
        if (mib < 0) {
            std::printf("%-44s peak memory not known here\n", name.c_str());
        } else if (limit > 0) {
            std::printf("%-44s peak %7.0f MiB (bar %.0f MiB) %s\n", name.c_str(), mib, limit, mib <= limit ? "ok" : "OVER");
            over += mib > limit;
        } else {
            std::printf("%-44s peak %7.0f MiB\n", name.c_str(), mib);
        }
    }
    benchmark::Shutdown();
    return over ? 2 : 0;
}
