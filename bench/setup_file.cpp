// Saving and restoring a large setup through a setup file: four systems, each with 70 channels and
// 16 displays of 8 traces, 8 keys per node: about 6900 entries in 860 sections. The restore reads
// every entry by section and key, so its cost shows how lookups grow with the size of the file.
#include "model/SetupConfiguration.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSystems = 4, kChannels = 70, kDisplays = 16, kTraces = 8, kKeys = 8;

std::string name(const char* format, int i)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, format, i);
    return buf;
}

// The whole tree; with assign, every value gets a value of its own.
void build(ZTCompositeSettingValue* root, bool assign)
{
    int n = 0;
    auto leaves = [&](ZTCompositeSettingValue* node) {
        for (int k = 0; k < kKeys; ++k) {
            auto* v = new ZTIntSettingValue(node, name("Key%d", k));
            int32_t x = n++;
            if (assign)
                v->SetInt(&x);
        }
    };
    for (int s = 0; s < kSystems; ++s) {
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

std::string setupPath()
{
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path dir = tmp && *tmp ? tmp : "/tmp";
    return (dir / ("zentrav-bench-setup-" + std::to_string(::getpid()) + ".ini")).string();
}

void BM_SaveLargeSetup(benchmark::State& state)
{
    const std::string path = setupPath();
    for (auto _ : state) {
        ZTSetupConfiguration cfg(path, "Application");
        build(cfg.GetRoot(), true);
        if (!cfg.Save())
            state.SkipWithError("save failed");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveLargeSetup)->Unit(benchmark::kMillisecond);

void BM_RestoreLargeSetup(benchmark::State& state)
{
    const std::string path = setupPath();
    {
        ZTSetupConfiguration cfg(path, "Application");
        build(cfg.GetRoot(), true);
        if (!cfg.Save()) {
            state.SkipWithError("save failed");
            return;
        }
    }
    for (auto _ : state) {
        ZTSetupConfiguration cfg(path, "Application");
        build(cfg.GetRoot(), false);
        if (!cfg.Load())
            state.SkipWithError("load failed");
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_RestoreLargeSetup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
