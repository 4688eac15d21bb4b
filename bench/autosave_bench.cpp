// Channel auto-save on the real board path: the program starts in-process (offscreen) on a simulated
// board at fast pace, gives it its system and display and starts continuous capture as it does for a
// user; then every channel auto-saves a run of records with short names into a private temporary
// folder. The time of a case is the whole run divided by the files it wrote, so its rate is the
// sustained files per second. Its baseline writes as many files of the same bytes, made durable as
// the signal writer makes them. Bar: at least half the baseline's rate (a time per file within 2x).
//
// After each run every file is read back and matched against the simulator's pattern: a record lost,
// saved twice or saved with another capture's samples fails the case instead of giving a rate.
//
// The record length is set on the card as the depth page sets it; a file of any other length fails
// the case, so a depth the program did not take cannot pass for the case's.
//
// Arguments: the usual benchmark ones; ZT_AUTOSAVE_FILES sets the files per case, shared evenly by
// its channels (default 2000).
#include "durable_write.h"
#include "program_bench.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

// The component model's headers come before Qt's, whose `slots` keyword they would meet.
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "pump_events.h"

#include <QApplication>
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "shell/ZTApplication.h"
#include "shell/ZTStartupEnvironment.h"
#include "uicore/message.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBar = 2.0;
constexpr int kBits = 14;
constexpr int64_t kStep = 1001; // odd: a record's first code names its capture
constexpr int kRunTimeoutS = 1800;

uint32_t FilesPerChannel(int channels)
{
    const char* text = std::getenv("ZT_AUTOSAVE_FILES");
    const long n = text ? std::strtol(text, nullptr, 10) : 0;
    const uint32_t perCase = n > 0 ? uint32_t(n) : 2000u;
    return (perCase + uint32_t(channels) - 1) / uint32_t(channels);
}

std::string Board(int channels, int64_t samples)
{
    std::string text = "[simulator]\npace = fast\n[system 1]\nname = \"Bench autosave\"\nchannels = " +
                       std::to_string(channels) + "\ntrigger = immediate\nrate = 100e6\nbytes_per_sample = 2\n"
                       "sample_bits = 14\ndepth = " + std::to_string(samples) + "\nmemory = " +
                       std::to_string(samples * channels * 4) + "\n";
    for (int c = 1; c <= channels; ++c)
        text += "[system 1 channel " + std::to_string(c) + "]\nwaveform = pattern\npattern_step = " +
                std::to_string(kStep) + "\n";
    return text;
}

using bench_app::Pump;

// The simulator's pattern before its placement in the sample word: (channel * 4099 + 257 +
// capture * step + position) mod 2^bits, centred.
int64_t PatternPhase(int channel, int64_t position)
{
    return (int64_t(channel) * 4099 + 257 + position) & ((int64_t(1) << kBits) - 1);
}

// The capture a record holds, from its first sample; -1 when any sample departs from that capture.
int64_t CaptureOf(const int32_t* codes, int64_t samples, int64_t trigger, int channel)
{
    const int64_t mod = int64_t(1) << kBits;
    const int shift = 16 - kBits;
    auto phase = [&](int32_t code) { return ((int64_t(code) >> shift) + mod / 2) & (mod - 1); };
    // step * inverse = 1 (mod 2^bits), by Newton's iteration on an odd step.
    int64_t inverse = kStep;
    for (int i = 0; i < 5; ++i)
        inverse = (inverse * (2 - kStep * inverse)) & (mod - 1);
    const int64_t first = (phase(codes[0]) - PatternPhase(channel, -trigger)) & (mod - 1);
    const int64_t capture = (first * inverse) & (mod - 1);
    for (int64_t i = 0, m = phase(codes[0]); i < samples; ++i, m = (m + 1) & (mod - 1))
        if (phase(codes[i]) != m)
            return -1;
    return capture;
}

struct Check {
    bool ok = false;
    std::string why;
    int64_t fileBytes = 0;
};

// Every file of every channel, in counter order: consecutive captures, file k of each channel the
// same capture (modulo the pattern's period, far beyond a run).
Check CheckRun(const fs::path& folder, int channels, uint32_t files, int64_t samples)
{
    Check out;
    std::vector<int64_t> firstOf(size_t(channels), -1);
    for (int c = 1; c <= channels; ++c) {
        char sub[32];
        std::snprintf(sub, sizeof sub, "DATE_TIME_CH%02d", c);
        const fs::path dir = folder / sub;
        const auto count = fs::exists(dir) ? std::distance(fs::directory_iterator(dir), fs::directory_iterator()) : 0;
        if (count != files) {
            out.why = std::string(sub) + " holds " + std::to_string(count) + " files, not " + std::to_string(files);
            return out;
        }
        for (uint32_t k = 0; k < files; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "AS%04u%02d.sig", k, c);
            const fs::path file = dir / name;
            if (out.fileBytes == 0)
                out.fileBytes = int64_t(fs::file_size(file));
            auto loaded = IDirectVornBuffer::Create<IDirectZentravBuffer>(file.string(), 1, 1, -1, -1);
            // A buffer's worker holds it until stopped, as its owners in the program stop it: else
            // every file checked would stay in memory with a thread of its own.
            const std::unique_ptr<IDirectZentravBuffer, void (*)(IDirectZentravBuffer*)> stop(
                loaded.get(), [](IDirectZentravBuffer* b) {
                    if (b)
                        b->StopThread();
                });
            ZTBufferInfo info{};
            if (!loaded || !loaded->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 5000)) {
                out.why = file.string() + " does not load";
                return out;
            }
            const bool whole = info.samplesPerRecord == samples;
            const int64_t capture =
                whole && info.sampleData
                    ? CaptureOf(static_cast<const int32_t*>(info.sampleData), info.samplesPerRecord, info.triggerIndex, c)
                    : -1;
            loaded->Unlock(IDirectVornBuffer::kLockShared);
            const int64_t mod = int64_t(1) << kBits;
            const int64_t expected = k == 0 ? capture : (firstOf[size_t(c - 1)] + k) & (mod - 1);
            if (k == 0)
                firstOf[size_t(c - 1)] = capture;
            if (capture < 0 || capture != expected || (c > 1 && capture != ((firstOf[0] + k) & (mod - 1)))) {
                out.why = file.string() + (!whole    ? " holds " + std::to_string(info.samplesPerRecord) + " samples"
                                           : capture < 0 ? " holds no whole capture"
                                                         : " holds another capture than expected");
                return out;
            }
        }
    }
    out.ok = true;
    return out;
}

struct Case {
    int channels;
    int64_t samples;
};

// Bytes of the last run's first file and its number of files, for the baseline of the same case.
std::vector<char> g_fileBytes;
int64_t g_files = 0;

void BM_AutoSave(benchmark::State& state)
{
    const Case c{int(state.range(0)), state.range(1)};
    const uint32_t files = FilesPerChannel(c.channels);
    if (DrevikSimConfigure(Board(c.channels, c.samples).c_str()) != DREVIK_OK) {
        state.SkipWithError("the simulator refused the configuration");
        return;
    }
    ZTApplication app;
    ZTCard* card = nullptr;
    if (!app.InitInstance({"/multiinstance"}) || !(card = app.Services().GetCard(0)) ||
        card->GetChannelCount() < c.channels) {
        state.SkipWithError("the program did not start on the board");
        app.ExitInstance();
        return;
    }
    // The post-trigger depth as the depth page sets it, the pre-trigger depth left as the program
    // has it; the captures take it once the capture thread commits it.
    card->SetPostTriggerSize(c.samples - card->GetPreTriggerSize());
    IDirectZentravControl* control = card->GetControl();
    for (int waited = 0; waited < 30000 && control->GetCommonLength() != c.samples; waited += 10)
        Pump(10);
    if (card->GetPreTriggerSize() + card->GetPostTriggerSize() != c.samples || control->GetCommonLength() != c.samples) {
        state.SkipWithError("the board did not take the record length");
        app.ExitInstance();
        return;
    }
    Pump(300);
    for (auto _ : state) {
        auto folder = zt::win::privateTempFolder();
        if (!folder) {
            state.SkipWithError("no private temporary folder");
            break;
        }
        const fs::path run = *folder / ("autosave-bench-" + std::to_string(::getpid()));
        fs::remove_all(run);
        fs::create_directories(run);
        ChannelAutoSaveInfo settings(nullptr);
        settings.SetPath(run.string());
        settings.SetPrefix("AS");
        settings.SetRecords(files);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < c.channels; ++i)
            card->GetChannel(i)->StartAutoSave(settings);
        auto saving = [&] {
            for (int i = 0; i < c.channels; ++i)
                if (card->GetChannel(i)->IsAutoSaving())
                    return true;
            return false;
        };
        while (saving() && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(kRunTimeoutS))
            Pump(5);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bool failed = false;
        for (int i = 0; i < c.channels; ++i) {
            failed = failed || card->GetChannel(i)->IsAutoSaving();
            card->GetChannel(i)->StopAutoSave();
        }
        if (failed) {
            fs::remove_all(run);
            state.SkipWithError("the run did not end in time");
            break;
        }
        const Check check = CheckRun(run, c.channels, files, c.samples);
        if (!check.ok) {
            fs::remove_all(run);
            state.SkipWithError(("a record was lost or saved twice: " + check.why).c_str());
            break;
        }
        {
            std::ifstream in(run / "DATE_TIME_CH01" / "AS000001.sig", std::ios::binary);
            g_fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        g_files = int64_t(files) * c.channels;
        fs::remove_all(run);
        state.SetIterationTime(seconds / double(g_files));
        state.counters["files_per_s"] = double(g_files) / seconds;
        state.counters["file_bytes"] = double(g_fileBytes.size());
    }
    app.ExitInstance();
}

// As many files of the same bytes as the case before it wrote, each made durable.
void BM_PlainFiles(benchmark::State& state)
{
    if (g_fileBytes.empty() || g_files == 0) {
        state.SkipWithError("its auto-save case did not run");
        return;
    }
    auto folder = zt::win::privateTempFolder();
    if (!folder) {
        state.SkipWithError("no private temporary folder");
        return;
    }
    const fs::path run = *folder / ("autosave-plain-" + std::to_string(::getpid()));
    for (auto _ : state) {
        fs::remove_all(run);
        fs::create_directories(run);
        const auto t0 = std::chrono::steady_clock::now();
        for (int64_t k = 0; k < g_files; ++k) {
            const std::string name = "AS" + std::to_string(k) + ".sig";
            if (!bench_io::DurableWrite(run, name.c_str(), g_fileBytes.data(), int64_t(g_fileBytes.size()), 1 << 20)) {
                state.SkipWithError("the plain write failed");
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(seconds / double(g_files));
        state.counters["files_per_s"] = double(g_files) / seconds;
    }
    fs::remove_all(run);
}

// Each auto-save case is followed by its baseline, which writes what that case wrote. Both are run
// three times and held by their medians: one run of durable writes can meet the write-back of
// whatever the machine wrote before it, and would decide the ratio alone.
#define AUTOSAVE_CASE(channels, samples)                                                                          \
    BENCHMARK(BM_AutoSave)->Args({channels, samples})->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond) \
        ->Apply([](benchmark::internal::Benchmark* b) { Repeated(b, 3); });                                      \
    BENCHMARK(BM_PlainFiles)                                                                                      \
        ->Name("BM_PlainFiles/" #channels "/" #samples)                                                           \
        ->Iterations(1)                                                                                           \
        ->UseManualTime()                                                                                         \
        ->Unit(benchmark::kMicrosecond)                                                                           \
        ->Apply([](benchmark::internal::Benchmark* b) { Repeated(b, 3); })

AUTOSAVE_CASE(1, 16384);
AUTOSAVE_CASE(4, 16384);
AUTOSAVE_CASE(1, 1048576);
AUTOSAVE_CASE(4, 1048576);

} // namespace

int main(int argc, char** argv)
{
    return RunProgramBenches("autosave_bench", argc, argv, [&](RatioReporter& reporter) {
        std::vector<RatioBar> bars;
        for (const char* c : {"1/16384", "4/16384", "1/1048576", "4/1048576"})
            bars.push_back({std::string("BM_AutoSave/") + c, std::string("BM_PlainFiles/") + c, kBar});
        return printRatios(reporter, bars);
    });
}
