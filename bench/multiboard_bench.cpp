// Continuous capture on one, two and four simulated boards at once, through the whole program: the
// application object starts in-process (offscreen), opens the boards, gives each its system with a
// display, and starts continuous capture on every board as it does for a user. Each board's capture
// control, channel buffers and its system's refresh thread then run as they do in the program, the
// boards paced in real time (10 MS/s, 8192 samples per capture, triggering at once).
//
// Each iteration pumps the event loop for a fixed window and counts the captures each board
// completed; its time is the window divided by the slowest board's count, so the time per iteration
// is the time per capture of a board. After the runs each case is printed as captures per second
// per board and as its rate relative to one board alone; with a core per board every board keeps
// at least 0.7 of that rate.
#include "pump_events.h"
#include "program_bench.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "shell/ZTApplication.h"
#include "shell/ZTStartupEnvironment.h"
#include "uicore/message.h"

namespace {

constexpr int kWindowMs = 1000;
constexpr int kWarmUpMs = 500;
constexpr double kBar = 0.7;

std::string Boards(int n)
{
    std::string text = "[simulator]\npace = real\nsystem_count = " + std::to_string(n) + "\n";
    for (int i = 1; i <= n; ++i)
        text += "[system " + std::to_string(i) + "]\nname = \"Bench " + std::to_string(i) +
                "\"\nchannels = 2\nmemory = 64Ki\ntrigger = immediate\nrate = 10e6\ndepth = 8192\n";
    return text;
}

using bench_app::Pump;

std::vector<uint64_t> Serials(ZTApplication& app, int n)
{
    std::vector<uint64_t> out;
    for (int slot = 0; slot < n; ++slot) {
        ZTCard* card = app.Services().GetCard(slot);
        IDirectZentravControl* control = card ? card->GetControl() : nullptr;
        out.push_back(control ? control->GetCaptureSerial() : 0);
    }
    return out;
}

void BM_ContinuousBoards(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    if (DrevikSimConfigure(Boards(n).c_str()) != DREVIK_OK) {
        state.SkipWithError("the simulator refused the configuration");
        return;
    }
    ZTApplication app;
    if (!app.InitInstance({"/multiinstance"}) || app.Services().GetCardCount() != n) {
        state.SkipWithError("the program did not start on the boards");
        app.ExitInstance();
        return;
    }
    Pump(kWarmUpMs);
    double slowest = 1e300, total = 0;
    for (auto _ : state) {
        const std::vector<uint64_t> before = Serials(app, n);
        const auto t0 = std::chrono::steady_clock::now();
        Pump(kWindowMs);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::vector<uint64_t> after = Serials(app, n);
        uint64_t least = UINT64_MAX, sum = 0;
        for (int i = 0; i < n; ++i) {
            least = std::min(least, after[i] - before[i]);
            sum += after[i] - before[i];
        }
        slowest = std::min(slowest, double(least) / seconds);
        total += double(sum) / seconds;
        state.SetIterationTime(least ? seconds / double(least) : seconds);
    }
    state.counters["slowest_board_per_s"] = slowest;
    state.counters["mean_board_per_s"] = total / double(state.iterations()) / n;
    app.ExitInstance();
}
BENCHMARK(BM_ContinuousBoards)->Arg(1)->Arg(2)->Arg(4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenches("multiboard_bench", argc, argv, [&](RatioReporter& reporter) {
        const unsigned cores = std::thread::hardware_concurrency();
        const double one = reporter.perIteration("BM_ContinuousBoards/1/iterations:3/manual_time");
        int over = 0;
        for (int n : {1, 2, 4}) {
            const double t = reporter.perIteration("BM_ContinuousBoards/" + std::to_string(n) + "/iterations:3/manual_time");
            if (t <= 0 || one <= 0)
                continue;
            const double ratio = one / t; // a board's capture rate relative to one board alone
            const double perSecond = 1000.0 / t; // t in ms per capture
            const bool counted = cores >= unsigned(n);
            std::printf("%d board(s): %7.1f captures/s per board, %.2f of one board (bar %.1f) %s\n", n, perSecond, ratio,
                        kBar, !counted ? "(fewer cores than boards)" : ratio >= kBar ? "ok" : "UNDER");
            over += counted && ratio < kBar;
        }
        return over;
    });
}
