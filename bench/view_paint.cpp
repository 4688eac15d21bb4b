// One paint of a time-domain view's plot (800 x 600) with its background cached against one that
// must rebuild the background (fill, grid point by point, six tick rulers) first. The cached paint
// is what every refresh of a display costs before its traces are drawn.
#include <benchmark/benchmark.h>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "views/ZTView.h"

#include <QApplication>

namespace {

constexpr int kW = 800, kH = 600;

struct Scene {
    ZTView view;
    zt::gdi::Bitmap window;
    zt::gdi::Dc dc;

    Scene()
    {
        view.ResizePlot(kH, kW, nullptr);
        dc.CreateCompatibleDC(nullptr);
        window.CreateCompatibleBitmap(&dc, kW, kH);
        dc.SelectObject(&window);
    }
};

void CachedBackground(benchmark::State& state)
{
    Scene s;
    for (auto _ : state)
        s.view.OnDraw(s.dc);
    state.counters["rebuilds"] = s.view.GetBackgroundRebuilds();
}
BENCHMARK(CachedBackground)->Unit(benchmark::kMicrosecond);

void RebuiltBackground(benchmark::State& state)
{
    Scene s;
    for (auto _ : state) {
        s.view.RequestErase();
        s.view.OnDraw(s.dc);
    }
}
BENCHMARK(RebuiltBackground)->Unit(benchmark::kMicrosecond);

void InfinitePersistence(benchmark::State& state)
{
    Scene s;
    s.view.SetPersistence(ZTView::kPersistInfinite);
    for (auto _ : state)
        s.view.OnDraw(s.dc);
}
BENCHMARK(InfinitePersistence)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
