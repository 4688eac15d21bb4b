// One paint of the spectrum display control with its background cached against one that must draw
// the background (fill, grid, labels) again, for an 800 x 400 control showing one 4096-point
// spectrum. The cached paint is what every data update costs.
#include <benchmark/benchmark.h>

#include "vistrelctrl.h" // first: it includes the dispatch adapter

#include "com/create.h"
#include "com/server.h"
#include "datrell.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>

namespace {

using zt::vistrel::VistrelCtrl;

constexpr int kW = 800, kH = 400;

// The data-object server lives in the program folder of the build; benchmarks run from their own.
bool registerContainerServer(const char* argv0)
{
    namespace fs = std::filesystem;
    // Built from the program's own path, not the working directory: /b/bench/vistrel_paint leads
    // to /b/bench/../bin/libdatrell.so.
    const fs::path lib = fs::absolute(fs::path(argv0)).parent_path() / ".." / "bin" / "libdatrell.so";
    // The handle is never closed, because the factories registered below run code from this
    // library and it must stay loaded.
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return false;
    using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(dlsym(h, "DllGetClassObject"));
    if (!get)
        return false;
    // The first failure ends the loop and returns false, leaving earlier classes registered. The
    // cookies are dropped, so nothing here revokes a registration before the process ends.
    for (const CLSID* c : {&CLSID_VornGraphics, &CLSID_VornBuffer, &CLSID_VornGraphic}) {
        ComPtr<IUnknown> factory;
        std::uint32_t cookie = 0;
        if (FAILED(get(*c, IID_IUnknown, factory.putVoid())) ||
            FAILED(CoRegisterClassObject(*c, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)))
            return false;
    }
    return true;
}

// The bitmap is declared before the device context, so the context that has it selected is
// destroyed first.
struct Scene {
    ComPtr<VistrelCtrl> ctrl = VistrelCtrl::create();
    zt::gdi::Bitmap bmp;
    zt::gdi::Dc dc;

    Scene()
    {
        const zt::gdi::RECT pos{0, 0, kW, kH};
        ctrl->SetObjectRects(&pos, nullptr);
        ctrl->SetPersistenceTime(-1);
        ComPtr<IDispatch> d;
        ctrl->get_Graphics(d.put());
        // Without a container the scene stays empty, and both benchmarks check for that before
        // they paint.
        if (IVornGraphics* g = ctrl->graphics()) {
            ComPtr<IVornBuffer> b;
            CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid());
            if (b) {
                b->CreateEmpty(dtDouble, 4096);
                std::intptr_t data = 0;
                b->get_Data(&data);
                // The levels swing between -90 and -30, inside the -100 to 0 range set below, so
                // the curve is not cut off. A null data address ends the loop before the first
                // write.
                for (int i = 0; data && i < 4096; ++i)
                    reinterpret_cast<double*>(data)[i] = -60 + 30 * std::sin(i * 0.01);
                b->put_Start(0);
                b->put_Finish(1e6);
                b->put_Min(-100);
                b->put_Max(0);
                g->Add(b.get(), nullptr);
            }
        }
        bmp.CreateCompatibleBitmap(nullptr, kW, kH);
        dc.CreateCompatibleDC(nullptr);
        dc.SelectObject(&bmp);
    }
    void paint() { ctrl->draw(dc, zt::gdi::RECT{0, 0, kW, kH}); }
};

void BM_PaintCachedBackground(benchmark::State& state)
{
    Scene s;
    if (!s.ctrl->graphics()) {
        state.SkipWithError("no graphics container");
        return;
    }
    // This untimed paint builds the background, so the loop measures only paints that find it
    // cached.
    s.paint();
    for (auto _ : state)
        s.paint();
}
BENCHMARK(BM_PaintCachedBackground)->Unit(benchmark::kMicrosecond);

void BM_PaintBackgroundRedrawn(benchmark::State& state)
{
    Scene s;
    if (!s.ctrl->graphics()) {
        state.SkipWithError("no graphics container");
        return;
    }
    for (auto _ : state) {
        // The setter is called inside the loop, so its own cost counts towards the result.
        s.ctrl->put_GridColor(0x0000FFFF); // marks the background
        s.paint();
    }
}
BENCHMARK(BM_PaintBackgroundRedrawn)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Must happen before the application object exists, since Qt picks its platform plugin on
    // construction. A value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt gets a count of its own, limited to the program name, so the benchmark flags in argv are
    // left for Initialize. Qt keeps a reference to the count, so it must outlive app.
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    // Registration comes before the benchmarks, whose scenes create a buffer by class identifier.
    // A failure only prints a warning here.
    if (!registerContainerServer(argv[0]))
        std::fprintf(stderr, "vistrel_paint: the data-object server was not found beside the build's programs\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
