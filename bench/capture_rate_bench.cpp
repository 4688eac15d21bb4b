// Deep records through the whole program (offscreen, in-process, one simulated board of two
// channels at fast pace, so that a capture completes as soon as it starts and the program's own
// work sets the rate):
// - continuous capture of 2 x 16 Mi samples, with nothing measured and with all 22 measurements of
//   both channels in the Info View: captures per second, against the rate the program is meant to
//   keep, and the time per capture as a ratio to copying the capture's points (2 x 16 Mi x 4
//   bytes) with all threads;
// - One Shot of 2 x 64 Mi with all 22 measurements of both channels: the time from the capture's
//   end until every Info View row holds a value of that capture.
#include "pump_events.h"
#include "program_bench.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "com/variant.h"
#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTStartupEnvironment.h"
#include "shell/ZTWatchBar.h"
#include "views/ZTDisplay.h"
#include "vornparameters.h"
#include "vornranges.h"

#include "../Zentrav/shell/tests/watch_parameters.h"

namespace {

constexpr int kWindowMs = 2000;
constexpr int kWarmUpMs = 1000;
constexpr double kRateBar = 30.0;         // captures per second, nothing measured
constexpr double kMeasuredRateBar = 25.0; // with all 22 measurements of both channels
constexpr double kValuesBarSeconds = 1.0; // One Shot of 2 x 64 Mi until every row has its value

constexpr const char* kBoard = "[simulator]\npace = fast\n[system 1]\nname = \"Bench\"\nchannels = 2\n"
                               "memory = 256Mi\ntrigger = immediate\nrate = 100e6\n";

// Every measurement of every channel of the active display checked, and the Info View filled.
bool CheckAllMeasurements(ZTMainFrame* frame)
{
    ZTSystem* system = frame ? frame->GetActiveSystem() : nullptr;
    ZTDisplay* display = frame ? frame->GetActiveDisplay() : nullptr;
    if (!system || !display)
        return false;
    int checked = 0;
    for (int c = 0; c < system->GetChannelCount(); ++c) {
        const auto parameters = WatchParametersOf(system->GetChannelAt(c), display);
        if (parameters.empty())
            return false;
        for (const auto& p : parameters)
            if (SUCCEEDED(p->put_Checked(1)))
                ++checked;
    }
    frame->RebuildWatchTree();
    return checked == 44;
}

// The measured value rows of the Info View: how many, and how many hold a value of the buffers'
// present data.
struct Rows {
    int total = 0;
    int current = 0;
};

Rows ReadRows(ZTWatchWnd* tree)
{
    Rows r;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if (!tree->MeasurementOf(*it).parameter)
            continue;
        ++r.total;
        r.current += tree->IsValueCurrent(*it) ? 1 : 0;
    }
    return r;
}

struct Program {
    ZTApplication app;
    bool started = false;
    // Two channels of records of `record` samples (pre-trigger included), nothing capturing yet.
    explicit Program(int64_t record)
    {
        if (DrevikSimConfigure(kBoard) != DREVIK_OK)
            return;
        if (!app.InitInstance({"/multiinstance"}) || app.Services().GetCardCount() != 1)
            return;
        ZTSystem* system = app.GetMainFrame() ? app.GetMainFrame()->GetActiveSystem() : nullptr;
        ZTCard* card = app.Services().GetCard(0);
        if (!system || !card)
            return;
        system->StopCapture();
        // The deep-memory buffer at its largest: a 64 Mi record of each channel stays whole.
        app.Services().SetDMBufferSize(int64_t{256} << 20);
        started = card->SetPostTriggerSize(record - card->GetPreTriggerSize());
        bench_app::Pump(200);
    }
    ~Program() { app.ExitInstance(); }
    ZTMainFrame* Frame() { return app.GetMainFrame(); }
    IDirectZentravControl* Control()
    {
        ZTCard* card = app.Services().GetCard(0);
        return card ? card->GetControl() : nullptr;
    }
};

void Continuous(benchmark::State& state, bool measured)
{
    Program p(int64_t{16} << 20);
    if (!p.started || !p.Control()) {
        state.SkipWithError("the program did not start on the board");
        return;
    }
    if (measured && !CheckAllMeasurements(p.Frame())) {
        state.SkipWithError("the measurements could not be checked");
        return;
    }
    ZTSystem* system = p.Frame()->GetActiveSystem();
    system->StartContinuous();
    bench_app::Pump(kWarmUpMs);
    double best = 0;
    for (auto _ : state) {
        const uint64_t before = p.Control()->GetCaptureSerial();
        const auto t0 = std::chrono::steady_clock::now();
        bench_app::Pump(kWindowMs);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const uint64_t captures = p.Control()->GetCaptureSerial() - before;
        best = std::max(best, double(captures) / seconds);
        state.SetIterationTime(captures ? seconds / double(captures) : seconds);
    }
    state.counters["captures_per_s"] = best;
    state.counters["record"] = double(p.Control()->GetCommonLength());
    system->StopCapture();
    bench_app::Pump(200);
}

void BM_Continuous2x16Mi(benchmark::State& state) { Continuous(state, false); }
BENCHMARK(BM_Continuous2x16Mi)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Continuous2x16MiAll22(benchmark::State& state) { Continuous(state, true); }
BENCHMARK(BM_Continuous2x16MiAll22)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The points of one capture copied with every thread, each its own share.
void BM_MemcpyCapturePointsAllThreads(benchmark::State& state)
{
    const size_t bytes = size_t(2) * (size_t(16) << 20) * 4;
    std::vector<char> from(bytes, 1), to(bytes, 0);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state) {
        std::vector<std::thread> pool;
        const size_t share = bytes / threads;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                const size_t at = t * share, n = t + 1 == threads ? bytes - at : share;
                std::memcpy(to.data() + at, from.data() + at, n);
            });
        for (std::thread& t : pool)
            t.join();
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyCapturePointsAllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// One Shot after One Shot: seconds from the capture's end until every row holds a value of it.
void BM_OneShot2x64MiAll22Values(benchmark::State& state)
{
    Program p(int64_t{64} << 20);
    if (!p.started || !p.Control()) {
        state.SkipWithError("the program did not start on the board");
        return;
    }
    ZTSystem* system = p.Frame()->GetActiveSystem();
    if (!CheckAllMeasurements(p.Frame())) {
        state.SkipWithError("the measurements could not be checked");
        return;
    }
    ZTWatchWnd* tree = p.Frame()->GetWatchBar()->GetTree();
    double worst = 0;
    // The channels' buffers publish the new capture: their produced sequence moves.
    auto published = [&](const std::vector<int64_t>& before) {
        for (int c = 0; c < system->GetChannelCount(); ++c)
            if (system->GetChannelAt(c)->GetBuffer()->GetProducedSequence() == before[size_t(c)])
                return false;
        return true;
    };
    for (auto _ : state) {
        std::vector<int64_t> before;
        for (int c = 0; c < system->GetChannelCount(); ++c)
            before.push_back(system->GetChannelAt(c)->GetBuffer()->GetProducedSequence());
        const uint64_t serial = p.Control()->GetCaptureSerial();
        system->StartOneShot();
        auto ended = std::chrono::steady_clock::now();
        bool captured = false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        Rows rows;
        for (;;) {
            bench_app::Pump(1);
            if (!captured && p.Control()->GetCaptureSerial() != serial) {
                captured = true;
                ended = std::chrono::steady_clock::now();
            }
            rows = ReadRows(tree);
            if ((captured && published(before) && rows.total > 0 && rows.current == rows.total) ||
                std::chrono::steady_clock::now() > limit)
                break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
        if (!captured || rows.total == 0 || rows.current != rows.total) {
            state.SkipWithError("the rows did not all get their values");
            break;
        }
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_s"] = worst;
}
BENCHMARK(BM_OneShot2x64MiAll22Values)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenches("capture_rate_bench", argc, argv, [&](RatioReporter& reporter) {
        int over = 0;
        const char* const suffix = "/iterations:3/manual_time";
        for (const auto& [name, bar] : {std::pair<const char*, double>{"BM_Continuous2x16Mi", kRateBar},
                                        std::pair<const char*, double>{"BM_Continuous2x16MiAll22", kMeasuredRateBar}}) {
            const double ms = reporter.perIteration(std::string(name) + suffix);
            if (ms <= 0)
                continue;
            const double perSecond = 1000.0 / ms;
            std::printf("%-26s %7.1f captures/s (bar %.0f) %s\n", name, perSecond, bar, perSecond >= bar ? "ok" : "UNDER");
            over += perSecond < bar;
        }
        // Bars of the time per capture against the all-threads copy of its points: the rate bars above
        // on this machine's copy speed.
        const double copyMs = reporter.perIteration("BM_MemcpyCapturePointsAllThreads/real_time");
        std::vector<RatioBar> bars;
        if (copyMs > 0) {
            bars.push_back({std::string("BM_Continuous2x16Mi") + suffix, "BM_MemcpyCapturePointsAllThreads/real_time",
                            1000.0 / kRateBar / copyMs});
            bars.push_back({std::string("BM_Continuous2x16MiAll22") + suffix, "BM_MemcpyCapturePointsAllThreads/real_time",
                            1000.0 / kMeasuredRateBar / copyMs});
        }
        std::printf("(ratios to a copy of the capture's points on all threads)\n");
        over += printRatios(reporter, bars);
        const double values = reporter.perIteration(std::string("BM_OneShot2x64MiAll22Values") + suffix) / 1000.0;
        if (values > 0) {
            std::printf("%-26s %7.3f s from a capture's end to every value (bar %.1f) %s\n", "BM_OneShot2x64MiAll22Values",
                        values, kValuesBarSeconds, values <= kValuesBarSeconds ? "ok" : "OVER");
            over += values > kValuesBarSeconds;
        }
        return over;
    });
}
