// A min/max trace of 1920 vertical segments into a 1920 x 1080 bitmap through a memory DC, against
// QPainter::drawLines of the same segments in the same run. The DC must stay within 1.3x of the raw
// painter; the ratio is printed at the end. A DC over a painter (the widget path) is shown as well.
#include "ratio_reporter.h"

#include "gdi/gdi.h"

#include <QGuiApplication>
#include <QImage>
#include <QLine>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace zt::gdi;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Trace {
    std::vector<POINT> points;
    std::vector<std::uint32_t> counts;
    std::vector<QLine> lines;

    Trace()
    {
        // A noisy sine: each column spans the minimum to the maximum of its samples.
        unsigned seed = 12345;
        for (int x = 0; x < kWidth; ++x) {
            const double centre = kHeight / 2 + 300 * std::sin(x * 0.01);
            seed = seed * 1103515245u + 12345u;
            const int spread = 5 + int((seed >> 16) % 120);
            const int lo = int(centre) - spread;
            const int hi = int(centre) + spread;
            points.push_back({x, lo});
            points.push_back({x, hi + 1});
            counts.push_back(2);
            lines.emplace_back(x, lo, x, hi + 1);
        }
    }
};

const Trace& trace()
{
    static const Trace t;
    return t;
}

void RawQPainterDrawLines(benchmark::State& state)
{
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    QPen pen(QColor(0, 0, 255), 0, Qt::SolidLine, Qt::FlatCap);
    pen.setCosmetic(true);
    p.setPen(pen);
    const auto& lines = trace().lines;
    for (auto _ : state) {
        p.drawLines(lines.data(), int(lines.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(RawQPainterDrawLines)->Unit(benchmark::kMicrosecond);

void DcPolyPolyline(benchmark::State& state)
{
    Bitmap bmp;
    Dc dc;
    if (!bmp.CreateCompatibleBitmap(nullptr, kWidth, kHeight) || !dc.CreateCompatibleDC(nullptr)) {
        state.SkipWithError("no bitmap");
        return;
    }
    dc.SelectObject(&bmp);
    Pen pen(PS_SOLID, 0, RGB(0, 0, 255));
    dc.SelectObject(&pen);
    const auto& t = trace();
    for (auto _ : state) {
        dc.PolyPolyline(t.points.data(), t.counts.data(), int(t.counts.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DcPolyPolyline)->Unit(benchmark::kMicrosecond);

void DcOverPainterPolyPolyline(benchmark::State& state)
{
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    Dc dc(p);
    Pen pen(PS_SOLID, 0, RGB(0, 0, 255));
    dc.SelectObject(&pen);
    const auto& t = trace();
    for (auto _ : state) {
        dc.PolyPolyline(t.points.data(), t.counts.data(), int(t.counts.size()));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DcOverPainterPolyPolyline)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double raw = reporter.perIteration("RawQPainterDrawLines");
    const double dc = reporter.perIteration("DcPolyPolyline");
    if (raw > 0 && dc > 0) {
        const double ratio = dc / raw;
        std::printf("gdi_polyline: DC / raw QPainter = %.2f (bar 1.30) %s\n", ratio, ratio <= 1.3 ? "ok" : "OVER");
    }
    benchmark::Shutdown();
    return 0;
}
