// The AutoSave playback scan of a folder holding 8 channels x 10000 records (80000 files), against
// one plain listing of the same folder: the scan lists each folder once, so it stays within a
// small factor of the listing however many channels the folder holds.
#include "ratio_reporter.h"

#include "model/ZTPlaybackScan.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double kBar = 3.0;
constexpr int kChannels = 8;
constexpr int kRecords = 10000;

// A folder of empty auto-save files, made once per run and removed at exit. Its name is never
// destroyed: a function-local static would be gone before the exit handler that needs it runs.
const std::string* g_folder = nullptr;

const std::string& Folder()
{
    if (!g_folder) {
        // A run that was killed left its folder (80 000 files): those of processes gone go now.
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
            const std::string name = e.path().filename().string();
            constexpr std::string_view kPrefix = "zt-playback-scan-";
            if (name.rfind(kPrefix, 0) != 0)
                continue;
            const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                fs::remove_all(e.path(), ec);
        }
        std::string dir = (fs::temp_directory_path() / ("zt-playback-scan-" + std::to_string(::getpid()))).string();
        fs::create_directories(dir);
        char name[32];
        for (int c = 1; c <= kChannels; ++c)
            for (int r = 0; r < kRecords; ++r) {
                std::snprintf(name, sizeof name, "AS%04d%02d.sig", r, c);
                std::ofstream(dir + "/" + name).put('x');
            }
        g_folder = new std::string(dir);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(*g_folder, ec);
        });
    }
    return *g_folder;
}

void BM_PlainListing(benchmark::State& state)
{
    const std::string& dir = Folder();
    std::size_t n = 0;
    for (auto _ : state)
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            n += e.path().filename().native().size();
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_PlainListing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AutoSaveScan(benchmark::State& state)
{
    const std::string& dir = Folder();
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto sets = ZTScanAutoSaveSets(dir, "AS", ZTAutoSaveIndexDigits(kRecords));
        if (sets.size() != kChannels || sets.front().files != kRecords) {
            state.SkipWithError("the scan did not find the sets");
            return;
        }
        rows += sets.size();
    }
    benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_AutoSaveScan)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over = printRatios(reporter, {{"BM_AutoSaveScan", "BM_PlainListing", kBar}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
