// Saving and loading a large signal file: the block-wise sample conversion in both directions.
#include "sigfile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace sig = zt::datrell::sig;

struct Fixture {
    std::vector<std::int32_t> codes;
    sig::SaveSource src;
    std::string path;

    Fixture(std::int64_t samples, std::int32_t resolution)
    {
        codes.resize(static_cast<std::size_t>(samples));
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::int32_t>(i * 7919 % (2 * resolution)) - resolution;
        src.type = 32;
        src.size = samples;
        src.resolution = resolution;
        src.start = -1e-6;
        src.finish = src.start + static_cast<double>(samples) * 1e-9;
        src.min = -1;
        src.max = 1;
        src.samples = codes.data();
        src.sampleBytes = samples * 4;
        path = (std::filesystem::temp_directory_path() / ("zt-sig-bench-" + std::to_string(::getpid()) + ".sig")).string();
    }
    ~Fixture() { std::filesystem::remove(path); }
};

sig::Pages heapPages()
{
    return {[](std::size_t n) { return std::calloc(n, 1); }, [](void* p) {
                std::free(p);
                return true;
            }};
}

void BM_Save(benchmark::State& state)
{
    Fixture f(4 << 20, static_cast<std::int32_t>(state.range(0)));
    for (auto _ : state)
        if (sig::writeFile(f.path, f.src) != S_OK)
            state.SkipWithError("save failed");
    state.SetItemsProcessed(state.iterations() * f.src.size);
}
BENCHMARK(BM_Save)->Arg(2048)->Arg(65536)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state)
{
    Fixture f(4 << 20, static_cast<std::int32_t>(state.range(0)));
    if (sig::writeFile(f.path, f.src) != S_OK) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        auto src = sig::FileSource::open(f.path);
        sig::Loaded out;
        if (!src || sig::load(*src, {}, heapPages(), out) != S_OK) {
            state.SkipWithError("load failed");
            break;
        }
        std::free(out.memory);
    }
    state.SetItemsProcessed(state.iterations() * f.src.size);
}
BENCHMARK(BM_Load)->Arg(2048)->Arg(65536)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
