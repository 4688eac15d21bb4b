// Per-column min/max rendering of a long record against a plain copy of the same bytes in the same
// run: rendering 64 Mi 32-bit samples into 1920 columns must cost no more than twice a memcpy of
// their 256 MiB (the ratio is printed at the end). The mean, 16-bit and float records, a sparse
// record, and Draw of the long record into a 1920 x 1080 image are shown as well, without a bar.
#include "ratio_reporter.h"

#include "buffer.h"
#include "gdi/gdi.h"
#include "render.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using zt::datrell::CVornBuffer;

namespace {

// 64 Mi is 67,108,864 samples, so 4-byte samples make 256 MiB, and the count still fits the
// int32_t that CreateEmpty takes.
constexpr std::int64_t kSamples = std::int64_t(64) << 20;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A record of kSamples noisy samples of one type, filled once.
template <class T>
CVornBuffer* record(dataType type, std::int64_t samples = kSamples)
{
    // Each sample type T has its own map, keyed by the count alone: a T must keep to one dataType
    // per count, or the second caller gets the first one's record. The map owns the buffers;
    // callers borrow a plain pointer and share its state.
    static std::map<std::int64_t, ComPtr<CVornBuffer>> made;
    auto& b = made[samples];
    if (!b) {
        b = CVornBuffer::create();
        if (FAILED(b->CreateEmpty(type, static_cast<std::int32_t>(samples))))
            return nullptr;
        std::intptr_t data = 0;
        b->get_Data(&data);
        T* p = reinterpret_cast<T*>(data);
        std::uint32_t seed = 12345;
        for (std::int64_t i = 0; i < samples; ++i) {
            // The fixed seed gives the same samples in every run; the unsigned product wraps
            // modulo 2^32 by definition.
            seed = seed * 1103515245u + 12345u;
            // The shift leaves at most 24 bits, so the cast cannot go negative and the result lies
            // in -1000..999, which int16_t and float hold exactly. The first seed, 3554416254,
            // gives 13884438, then 438, then -562.
            p[i] = static_cast<T>(static_cast<std::int32_t>(seed >> 8) % 2000 - 1000);
        }
        b->put_Finish(1.0);
        b->put_Min(-1.0);
        b->put_Max(1.0);
        b->put_Resolution(1024);
    }
    return b.get();
}

// What RenderGraphic runs for a 1920-column graphic, without the graphic's property calls.
void renderInto(benchmark::State& state, CVornBuffer* b, renderOpCode type, std::int64_t bytes)
{
    if (!b) {
        state.SkipWithError("no memory for the record");
        return;
    }
    // Two points per column and one column to spare: 3842 points, the capacity passed to
    // renderPoints.
    std::vector<zt::gdi::POINT> points(2 * (kWidth + 1));
    const zt::datrell::ViewRect rect{0, 0, kWidth, kHeight};
    for (auto _ : state) {
        const zt::datrell::SampleView s = zt::datrell::sampleViewOf(b);
        // The window is the record's own extent, so the full-length record puts about 34,953
        // samples in each of the 1920 columns.
        const auto done = zt::datrell::renderPoints(s, rect, {s.start, s.finish, s.max, s.min}, type, points.data(),
                                                    static_cast<std::int64_t>(points.size()));
        benchmark::DoNotOptimize(done);
        // Makes the compiler assume the points are read, so their stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = kSamples * sizeof(std::int32_t);
    std::unique_ptr<char[]> from(new char[bytes]), to(new char[bytes]);
    // Writing both blocks first brings their pages in before timing; otherwise the first copy
    // would also pay for the page faults.
    std::memset(from.get(), 1, bytes);
    std::memset(to.get(), 2, bytes);
    for (auto _ : state) {
        std::memcpy(to.get(), from.get(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_RenderMinMax(benchmark::State& state)
{
    renderInto(state, record<std::int32_t>(dtInt32), rgMinMax, kSamples * 4);
}
BENCHMARK(BM_RenderMinMax)->Unit(benchmark::kMillisecond);

void BM_RenderMean(benchmark::State& state) { renderInto(state, record<std::int32_t>(dtInt32), rgMean, kSamples * 4); }
BENCHMARK(BM_RenderMean)->Unit(benchmark::kMillisecond);

void BM_RenderMinMaxInt16(benchmark::State& state)
{
    renderInto(state, record<std::int16_t>(dtInt16, kSamples + 1), rgMinMax, kSamples * 2);
}
BENCHMARK(BM_RenderMinMaxInt16)->Unit(benchmark::kMillisecond);

void BM_RenderMinMaxFloat(benchmark::State& state)
{
    renderInto(state, record<float>(dtFloat, kSamples + 2), rgMinMax, kSamples * 4);
}
BENCHMARK(BM_RenderMinMaxFloat)->Unit(benchmark::kMillisecond);

void BM_RenderSparse(benchmark::State& state)
{
    // With 1000 samples for 1920 columns there is about one sample to every two columns, the
    // opposite of the long record.
    renderInto(state, record<std::int32_t>(dtInt32, 1000), rgMinMax, 1000 * 4);
}
BENCHMARK(BM_RenderSparse)->Unit(benchmark::kMicrosecond);

void BM_DrawImage(benchmark::State& state)
{
    CVornBuffer* b = record<std::int32_t>(dtInt32);
    // Declared before dc, so it is destroyed after the dc it stays selected into.
    zt::gdi::Bitmap bmp;
    zt::gdi::Dc dc;
    if (!b || !bmp.CreateCompatibleBitmap(nullptr, kWidth, kHeight) || !dc.CreateCompatibleDC(nullptr)) {
        state.SkipWithError("no record or bitmap");
        return;
    }
    dc.SelectObject(&bmp);
    // This is the record the min/max and mean cases use, and the colour stays set on it after this
    // case.
    b->put_Color(0x00FF00 | zt::datrell::kBackgroundFlag);
    for (auto _ : state) {
        b->Draw(&dc, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kSamples * 4);
}
BENCHMARK(BM_DrawImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt sees only the program name, leaving the benchmark flags to Initialize. QGuiApplication
    // keeps a reference to this count, so it must outlive app.
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double copy = reporter.perIteration("BM_Memcpy");
    const double render = reporter.perIteration("BM_RenderMinMax");
    // A case left out by a filter reads as 0, and then no ratio is printed.
    if (copy > 0 && render > 0) {
        // Both cases report in milliseconds, so the units cancel: 70 ms against 40 ms gives 1.75,
        // "ok".
        const double ratio = render / copy;
        std::printf("render_bench: min/max rendering / memcpy of the same bytes = %.2f (bar 2.00) %s\n", ratio,
                    ratio <= 2.0 ? "ok" : "OVER");
    }
    benchmark::Shutdown();
    return 0;
}
