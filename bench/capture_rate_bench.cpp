// Deep records through the whole program (offscreen, in-process, one simulated board of two
// channels at fast pace, so that a capture completes as soon as it starts and the program's own
// work sets the rate):
// - continuous capture of 2 x 16 Mi samples, with nothing measured and with all 22 measurements of
//   both channels in the Info View: captures per second, against the rate the program is meant to
//   keep, and the time per capture as a ratio to copying the capture's points (2 x 16 Mi x 4
//   bytes) with all threads;
// - One Shot of 2 x 64 Mi with all 22 measurements of both channels: the time from the capture's
//   end until every Info View row holds a value of that capture;
// - continuous capture of 2 x 16 Mi at 10 MS/s of a 10 kHz sine on channel 1 and a 1.234 MHz sine
//   on channel 2 (14-bit codes with a board's noise; 2 Mi cycles in channel 2's record), all 22
//   measurements of both channels in the Info View: captures per second, the process's peak
//   resident memory, and, read after every capture, how long each row took to show its first value
//   after the first capture, how old its value grew before a newer one came (measured on newer
//   data), and whether it ever fell back to "--".
#include "peak_memory.h"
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
#include <map>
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
#include "engine/ZTMeasureWorker.h"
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
constexpr int kSettleMs = 10000; // the longest the measurements of the starting capture are waited for
constexpr double kRateBar = 30.0;         // captures per second, nothing measured
constexpr double kMeasuredRateBar = 25.0; // with all 22 measurements of both channels
constexpr double kValuesBarSeconds = 1.0; // One Shot of 2 x 64 Mi until every row has its value

constexpr const char* kBoard = "[simulator]\npace = fast\n[system 1]\nname = \"Bench\"\nchannels = 2\n"
                               "memory = 256Mi\ntrigger = immediate\nrate = 100e6\n";

// A slow and a fast sine at 10 MS/s, 14-bit codes with noise of a few codes as a board gives them.
// The noise repeats after 64 Ki samples, so that the simulator makes a record at memory speed as a
// board does (noise that never repeats costs it a second per capture).
constexpr const char* kSinesBoard =
    "[simulator]\npace = fast\n[system 1]\nname = \"Bench\"\nchannels = 2\nmemory = 256Mi\n"
    "trigger = immediate\nrate = 10e6\nsample_bits = 14\n"
    "[system 1 channel 1]\nwaveform = sine\nfrequency = 10e3\nnoise = 0.0004\nnoise_repeat = 64Ki\n"
    "[system 1 channel 2]\nwaveform = sine\nfrequency = 1.234e6\nnoise = 0.0004\nnoise_repeat = 64Ki\n";
constexpr double kSinesRateBar = 30.0;       // captures per second with all 22 measured
constexpr double kSinesPeakBarMiB = 1536.0;  // the process, while it captures and measures
constexpr double kFirstValueBarSeconds = 1.0; // every row's first value after the first capture
constexpr double kValueAgeBarSeconds = 1.0;  // a row's value before a newer one comes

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
    explicit Program(int64_t record, const char* board = kBoard)
    {
        if (DrevikSimConfigure(board) != DREVIK_OK)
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

// Whether the program started on its board and, when `measured`, has all 22 measurements of both
// channels checked; the case is skipped with the reason when not.
bool Ready(benchmark::State& state, Program& p, bool measured)
{
    if (!p.started || !p.Control()) {
        state.SkipWithError("the program did not start on the board");
        return false;
    }
    if (measured && !CheckAllMeasurements(p.Frame())) {
        state.SkipWithError("the measurements could not be checked");
        return false;
    }
    return true;
}

void Continuous(benchmark::State& state, bool measured)
{
    Program p(int64_t{16} << 20);
    if (!Ready(state, p, measured))
        return;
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
    if (!Ready(state, p, true))
        return;
    ZTSystem* system = p.Frame()->GetActiveSystem();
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

// What the sines case found, for the lines printed after the run.
struct SinesFigures {
    bool ran = false;
    double capturesPerSecond = 0;
    double sampleRate = 0;
    double peakMiB = -1;
    int rows = 0;
    int reads = 0;
    double worstFirstValue = 0; // s after the first capture
    double worstAge = 0;        // s a row's value stood before a newer one
    int dashes = 0;             // reads that found "--" in a row that had shown a value
    std::vector<std::string> unvalued; // rows that never showed a value, with what they showed last
    std::vector<std::string> dashOnly; // rows whose value was "--" throughout
};
SinesFigures& Sines()
{
    static SinesFigures figures;
    return figures;
}

// Every value row of the Info View, read after each capture: when it showed its first value of the
// run's data, when its value last came from newer data, and whether it fell back to "--" after it
// had shown a number. A row's value may be "--" itself (there is no time interval between the
// records of a capture of one record): such rows are named, not held against the bar.
class RowWatch {
public:
    RowWatch(ZTWatchWnd* tree, const ZTMeasureWorker* measurer) : m_tree(tree), m_measurer(measurer) {}

    // What the rows held before the run: the values of earlier data do not count. The capture the
    // program made as it started is measured first, for at most kSettleMs: a value of it that came
    // after the run's first capture would count as that capture's, at once.
    void Start()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
        for (;;) {
            bool all = true;
            ForEachRow([&](Row&, const std::string&, const std::optional<ZTMeasureWorker::Reading>& reading) {
                all = all && reading.has_value();
            });
            if (all || std::chrono::steady_clock::now() >= end)
                break;
            bench_app::Pump(10);
        }
        ForEachRow([&](Row& row, const std::string&, const std::optional<ZTMeasureWorker::Reading>& reading) {
            row.before = reading ? reading->publication : -1;
        });
    }
    void FirstCapture(std::chrono::steady_clock::time_point at) { m_first = at; }

    void Read()
    {
        const auto now = std::chrono::steady_clock::now();
        ++m_reads;
        ForEachRow([&](Row& row, const std::string& text, const std::optional<ZTMeasureWorker::Reading>& reading) {
            row.text = text;
            if (reading && reading->publication != row.before && reading->publication != row.publication) {
                if (row.publication == -1)
                    row.firstValue = Seconds(now - m_first);
                row.publication = reading->publication;
                row.since = now;
            }
            if (row.publication != -1)
                m_worstAge = std::max(m_worstAge, Seconds(now - row.since));
            if (!text.empty() && text != "--")
                row.hadNumber = true;
            else if (row.hadNumber && text == "--")
                ++m_dashes;
        });
    }

    void Report(SinesFigures& f) const
    {
        f.rows = int(m_rows.size());
        f.reads = m_reads;
        f.dashes = m_dashes;
        f.worstAge = m_worstAge;
        f.worstFirstValue = 0;
        f.unvalued.clear();
        f.dashOnly.clear();
        for (const auto& [key, row] : m_rows) {
            if (row.publication == -1)
                f.unvalued.push_back(row.name + " (" + (row.text.empty() ? "empty" : row.text) + ")");
            else
                f.worstFirstValue = std::max(f.worstFirstValue, row.firstValue);
            if (row.publication != -1 && !row.hadNumber)
                f.dashOnly.push_back(row.name);
        }
    }

private:
    struct Row {
        std::string name, text;
        int64_t before = -1;      // the publication of the reading before the run
        int64_t publication = -1; // of the newest reading of the run's data; -1 before the first
        double firstValue = 0;
        std::chrono::steady_clock::time_point since{};
        bool hadNumber = false;
    };

    template <class F>
    void ForEachRow(F f)
    {
        for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
            const ZTWatchWnd::RowMeasurement m = m_tree->MeasurementOf(*it);
            if (!m.parameter)
                continue;
            Row& row = m_rows[{m.parameter, m.kind}];
            if (row.name.empty())
                row.name = NameOf(*it);
            f(row, m_tree->ValueText(*it), m_measurer->Read(m.parameter, m.kind));
        }
    }
    static double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }
    // "YT1 Ch 01 Period", "Ch 01 Period Average": the row with its parents.
    static std::string NameOf(QTreeWidgetItem* item)
    {
        std::string name;
        for (int up = 0; item && up < 3; ++up, item = item->parent())
            name = item->text(0).toStdString() + (name.empty() ? "" : " " + name);
        return name;
    }

    ZTWatchWnd* m_tree;
    const ZTMeasureWorker* m_measurer;
    std::chrono::steady_clock::time_point m_first{};
    std::map<std::pair<const IVornParameter*, ParameterValue>, Row> m_rows;
    int m_reads = 0;
    int m_dashes = 0;
    double m_worstAge = 0;
};

// With `measured`, all 22 measurements of both channels are checked and the Info View's rows read
// after every capture.
void ContinuousSines(benchmark::State& state, bool measured)
{
    Program p(int64_t{16} << 20, kSinesBoard);
    if (!Ready(state, p, measured))
        return;
    ZTSystem* system = p.Frame()->GetActiveSystem();
    ZTWatchControlBar* bar = p.Frame()->GetWatchBar();
    RowWatch rows(bar->GetTree(), bar->GetMeasurer());
    // The whole record on the display (16 Mi samples at 10 MS/s are 1.68 s; 1 s a division shows
    // more): the measurements read what the display shows, all of each channel's record, 2 Mi
    // cycles of the fast sine.
    if (ZTDisplay* display = p.Frame()->GetActiveDisplay()) {
        display->SetTimeBase(1.0f);
        display->ApplyTimeBase();
    }
    if (measured)
        rows.Start();
    PeakMemory peak;
    IDirectZentravControl* control = p.Control();
    uint64_t seen = control->GetCaptureSerial();
    system->StartContinuous();
    // Pumps for `ms`, reading the rows after every capture; the captures it saw.
    bool first = true;
    auto run = [&](int ms) {
        uint64_t captures = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            bench_app::Pump(1);
            const uint64_t serial = control->GetCaptureSerial();
            if (serial == seen)
                continue;
            captures += serial - seen;
            seen = serial;
            if (first)
                rows.FirstCapture(std::chrono::steady_clock::now());
            first = false;
            if (measured)
                rows.Read();
        }
        return captures;
    };
    run(kWarmUpMs);
    double best = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const uint64_t captures = run(kWindowMs);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (measured && !first)
            rows.Read();
        best = std::max(best, double(captures) / seconds);
        state.SetIterationTime(captures ? seconds / double(captures) : seconds);
    }
    state.counters["captures_per_s"] = best;
    state.counters["peak_MiB"] = peak.MiB();
    if (measured) {
        SinesFigures& f = Sines();
        f.ran = true;
        f.capturesPerSecond = best;
        f.peakMiB = peak.MiB();
        rows.Report(f);
        auto* buffer = dynamic_cast<IDirectZentravBuffer*>(system->GetChannelAt(0)->GetBuffer());
        int64_t rate = 0;
        if (buffer && buffer->GetDataObject())
            buffer->GetDataObject()->get_SampleRate(&rate);
        f.sampleRate = double(rate);
        state.counters["rows"] = f.rows;
        state.counters["reads"] = f.reads;
    }
    system->StopCapture();
    bench_app::Pump(200);
}

void BM_Continuous2x16MiSines(benchmark::State& state) { ContinuousSines(state, false); }
BENCHMARK(BM_Continuous2x16MiSines)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Continuous2x16MiSinesAll22(benchmark::State& state) { ContinuousSines(state, true); }
BENCHMARK(BM_Continuous2x16MiSinesAll22)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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
        // The same board and display with nothing measured: what the measurements' cost is seen
        // against (no bar of its own; a loaded machine draws the whole record more slowly).
        if (const double ms = reporter.perIteration(std::string("BM_Continuous2x16MiSines") + suffix); ms > 0)
            std::printf("%-26s %7.1f captures/s with nothing measured\n", "BM_Continuous2x16MiSines", 1000.0 / ms);
        if (const SinesFigures& f = Sines(); f.ran) {
            const char* name = "BM_Continuous2x16MiSinesAll22";
            std::printf("%-26s %7.1f captures/s at %.0f MS/s (bar %.0f) %s\n", name, f.capturesPerSecond,
                        f.sampleRate / 1e6, kSinesRateBar, f.capturesPerSecond >= kSinesRateBar ? "ok" : "UNDER");
            over += f.capturesPerSecond < kSinesRateBar;
            const bool peakOk = f.peakMiB >= 0 && f.peakMiB <= kSinesPeakBarMiB;
            std::printf("%-26s %7.0f MiB peak resident memory (bar %.0f) %s\n", name, f.peakMiB, kSinesPeakBarMiB,
                        peakOk ? "ok" : "OVER");
            over += !peakOk;
            const bool firstOk = f.rows > 0 && f.unvalued.empty() && f.worstFirstValue <= kFirstValueBarSeconds;
            std::printf("%-26s %7.3f s to every row's first value after the first capture, %zu of %d rows never "
                        "valued (bar %.1f) %s\n",
                        name, f.worstFirstValue, f.unvalued.size(), f.rows, kFirstValueBarSeconds, firstOk ? "ok" : "OVER");
            over += !firstOk;
            for (const std::string& row : f.unvalued)
                std::printf("    never valued: %s\n", row.c_str());
            if (!f.dashOnly.empty()) {
                std::string rows;
                for (const std::string& row : f.dashOnly)
                    rows += (rows.empty() ? "" : ", ") + row;
                std::printf("    \"--\" throughout (no value in such a record): %s\n", rows.c_str());
            }
            const bool ageOk = f.worstAge <= kValueAgeBarSeconds;
            std::printf("%-26s %7.3f s the oldest a row's value grew, over %d reads (bar %.1f) %s\n", name, f.worstAge,
                        f.reads, kValueAgeBarSeconds, ageOk ? "ok" : "OVER");
            over += !ageOk;
            std::printf("%-26s %7d reads of \"--\" in a row that had a value (bar 0) %s\n", name, f.dashes,
                        f.dashes == 0 ? "ok" : "OVER");
            over += f.dashes != 0;
        }
        return over;
    });
}
