// The split-file save against plain writes of the same bytes: a 64 Mi-sample single record of
// 2-byte samples saved as 1024 signal files of 64 Ki samples by SaveSplitFiles (served from a
// prefilled image by the control's driver transfer), and the same bytes written with write() into
// as many files, each made durable as AtomicFileWriter's commit does. Every run writes a new set
// into the same private folder (the set of the run before is removed outside the timing). After
// the runs the split save's time is printed as a ratio to the plain writes against its bar.
#include "deep_bench.h"
#include "durable_write.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/ZTSplitFileSaveParam.h"

namespace {

constexpr double kBar = 3.0;
constexpr int64_t kFileSamples = int64_t(64) << 10;
constexpr int32_t kFiles = static_cast<int32_t>(bench_deep::kSamples / kFileSamples);

using bench_deep::Bench;

Bench& TheBench()
{
    static Bench bench("split_bench");
    return bench;
}

void RemoveSet(const std::filesystem::path& set)
{
    std::error_code ec;
    std::filesystem::remove_all(set, ec);
}

void BM_PlainFiles(benchmark::State& state)
{
    Bench& b = TheBench();
    const auto* bytes = reinterpret_cast<const uint8_t*>(b.control->image.data());
    const std::filesystem::path set = b.folder / "plain";
    for (auto _ : state) {
        state.PauseTiming();
        RemoveSet(set);
        std::filesystem::create_directories(set);
        state.ResumeTiming();
        for (int32_t i = 0; i < kFiles; ++i) {
            const std::string name = "AA-" + std::to_string(i + 1) + ".sig";
            if (!bench_io::DurableWrite(set, name.c_str(), bytes + int64_t(i) * kFileSamples * 2, kFileSamples * 2,
                                        kFileSamples * 2)) {
                state.SkipWithError("plain write failed");
                return;
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * bench_deep::kSamples * 2);
}

void BM_SplitFileSave(benchmark::State& state)
{
    Bench& b = TheBench();
    const std::filesystem::path set = b.folder / "split";
    for (auto _ : state) {
        state.PauseTiming();
        RemoveSet(set);
        ZTSplitFileSaveParam param;
        param.folderPath = set.string() + "/";
        param.filePrefix = "AA";
        param.fileSize = static_cast<int32_t>(kFileSamples);
        param.filesToCreate = kFiles;
        param.filesPerFolder = kFiles;
        state.ResumeTiming();
        if (!b.buffer->SaveSplitFiles(param)) {
            state.SkipWithError("split save failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bench_deep::kSamples * 2);
}

BENCHMARK(BM_PlainFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SplitFileSave)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!TheBench().ok)
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over = printRatios(reporter, {{"BM_SplitFileSave", "BM_PlainFiles", kBar}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
