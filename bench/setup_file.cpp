// Saving and restoring a large setup through a setup file: four systems, each with 70 channels and
// 16 displays of 70 traces, 48 keys per node: about 230 000 entries in 4 800 sections, 5 MB, as
// large as a setup of the program grows. The restore reads every entry by section and key, so its
// cost shows how lookups grow with the size of the file: it is given as a ratio to the restore of a
// file of one of the four systems (linear: 4x, quadratic: 16x) and to reading the same bytes raw from
// the file (one thread, all three).
#include "model/SetupConfiguration.h"
#include "ratio_reporter.h"
#include "win/files.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSystems = 4, kChannels = 70, kDisplays = 16, kTraces = 70, kKeys = 48;
// A restore that grows with the file, not with its square: four times the systems, at most six
// times the time.
constexpr double kGrowthBar = 6.0;
// The 5 MB in under a second where its bytes are read in about half a millisecond: a restore makes
// and fills a node for each of the 230 000 entries, the raw read only copies them.
constexpr double kLoadBar = 2000.0;

std::string name(const char* format, int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, format, i);
    return buf;
}

// The whole tree; with assign, every value gets a value of its own.
void build(ZTCompositeSettingValue* root, bool assign, int systems)
{
    int n = 0;
    auto leaves = [&](ZTCompositeSettingValue* node) {
        for (int k = 0; k < kKeys; ++k) {
            auto* v = new ZTIntSettingValue(node, name("Setting%02d", k));
            int32_t x = 10000000 + n++;
            if (assign)
                v->SetInt(&x);
        }
    };
    for (int s = 0; s < systems; ++s) {
        auto* sys = new ZTCompositeSettingValue(name("System %02d", s), root);
        for (int c = 0; c < kChannels; ++c)
            leaves(new ZTCompositeSettingValue(name("Channel %02d", c), sys));
        for (int d = 0; d < kDisplays; ++d) {
            auto* disp = new ZTCompositeSettingValue(name("Display %02d", d), sys);
            leaves(disp);
            for (int t = 0; t < kTraces; ++t)
                leaves(new ZTCompositeSettingValue(name("Trace %02d", t), disp));
        }
    }
}

std::string setupPath(const char* what)
{
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path dir = tmp && *tmp ? tmp : "/tmp";
    return (dir / ("zentrav-bench-" + std::string(what) + "-" + std::to_string(::getpid()) + ".ini")).string();
}

// A setup of `systems` systems, written once for the reading cases.
struct SavedSetup {
    int systems;
    std::string path;
    bool ok = false;
    std::uintmax_t bytes = 0;
    explicit SavedSetup(int n) : systems(n), path(setupPath(("load" + std::to_string(n)).c_str()))
    {
        ZTSetupConfiguration cfg(path, "Application");
        build(cfg.GetRoot(), true, systems);
        ok = cfg.Save();
        std::error_code ec;
        bytes = std::filesystem::file_size(path, ec);
    }
    ~SavedSetup() { std::filesystem::remove(path); }
};

SavedSetup& Saved()
{
    static SavedSetup saved(kSystems);
    return saved;
}

SavedSetup& SavedOneSystem()
{
    static SavedSetup saved(1);
    return saved;
}

void BM_SaveLargeSetup(benchmark::State& state)
{
    const std::string path = setupPath("save");
    for (auto _ : state) {
        ZTSetupConfiguration cfg(path, "Application");
        build(cfg.GetRoot(), true, kSystems);
        if (!cfg.Save())
            state.SkipWithError("save failed");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveLargeSetup)->Unit(benchmark::kMillisecond);

// The baseline: the file's bytes read whole.
void BM_ReadSetupBytes(benchmark::State& state)
{
    if (!Saved().ok) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        const std::optional<std::string> bytes = zt::win::readWholeFile(Saved().path);
        if (!bytes)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Saved().bytes));
}
BENCHMARK(BM_ReadSetupBytes)->Unit(benchmark::kMillisecond);

// The tree declared and loaded from the file, every entry looked up by its section and key.
void Restore(benchmark::State& state, SavedSetup& saved)
{
    if (!saved.ok) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        ZTSetupConfiguration cfg(saved.path, "Application");
        build(cfg.GetRoot(), false, saved.systems);
        if (!cfg.Load())
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * saved.bytes));
}

void BM_RestoreOneSystemSetup(benchmark::State& state) { Restore(state, SavedOneSystem()); }
BENCHMARK(BM_RestoreOneSystemSetup)->Unit(benchmark::kMillisecond);

void BM_RestoreLargeSetup(benchmark::State& state) { Restore(state, Saved()); }
BENCHMARK(BM_RestoreLargeSetup)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("setup file of %.1f MB, read on one thread\n", static_cast<double>(Saved().bytes) / 1e6);
    const double restore = reporter.perIteration("BM_RestoreLargeSetup");
    if (restore > 0)
        std::printf("restore of the whole file: %.3f s\n", restore / 1e3);
    const int over = printRatios(reporter, {{"BM_RestoreLargeSetup", "BM_RestoreOneSystemSetup", kGrowthBar},
                                            {"BM_RestoreLargeSetup", "BM_ReadSetupBytes", kLoadBar}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
