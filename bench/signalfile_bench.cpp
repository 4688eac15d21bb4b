// Saving and loading a signal file of 64 Mi 12-bit samples (stored 2 bytes wide) against the bare
// system calls for the same bytes, measured in the same run:
// - save against write + fsync + rename of as many bytes (at most 1.3x);
// - load into the library's page memory against a read of the file into fresh memory of the size
//   the load commits (at most 1.3x).
// A 32-bit case (4 Mi samples, width 4) shows the other packing.
#include "ratio_reporter.h"
#include "sigfile.h"
#include "win/pages.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

namespace sig = zt::datrell::sig;

constexpr std::int64_t kSamples = std::int64_t{64} << 20;

std::string tempPath(const char* tag)
{
    return (std::filesystem::temp_directory_path() /
            ("zt-sig-bench-" + std::to_string(::getpid()) + "-" + tag + ".sig"))
        .string();
}

struct Fixture {
    std::vector<std::int32_t> codes;
    sig::SaveSource src;
    std::string path;

    Fixture(std::int64_t samples, std::int32_t resolution)
    {
        codes.resize(static_cast<std::size_t>(samples));
        for (std::size_t i = 0; i < codes.size(); ++i)
            codes[i] = static_cast<std::int32_t>(i * 7919 % (2 * static_cast<std::size_t>(resolution))) - resolution;
        src.type = 32;
        src.size = samples;
        src.resolution = resolution;
        src.sampleBits = resolution == 2048 ? 12 : 24;
        src.start = -1e-6;
        src.finish = src.start + static_cast<double>(samples) * 1e-9;
        src.min = -1;
        src.max = 1;
        src.samples = codes.data();
        src.sampleBytes = samples * 4;
        path = tempPath(std::to_string(resolution).c_str());
    }
    ~Fixture() { std::filesystem::remove(path); }
};

Fixture& wide2()
{
    static Fixture f(kSamples, 2048);
    return f;
}

// The platform's page memory, which the buffers commit their samples from.
sig::Pages libraryPages()
{
    return {[](std::size_t n) { return zt::win::commitPages(n); }, [](void* p) { return zt::win::releasePages(p); }};
}

std::int64_t fileBytes(const std::string& path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

// write + fsync + rename (and the folder's fsync, as the writer does) of `bytes` bytes.
bool rawSave(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temp = path + ".raw";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    bool ok = ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), (path + ".copy").c_str()) == 0;
    int dfd = ::open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return ok;
}

void BM_RawWrite(benchmark::State& state)
{
    Fixture& f = wide2();
    // As many bytes as the signal file has.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(512 + kSamples * 2), 0x5A);
    for (auto _ : state)
        if (!rawSave(f.path, bytes))
            state.SkipWithError("raw write failed");
    std::filesystem::remove(f.path + ".copy");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Save(benchmark::State& state)
{
    Fixture& f = wide2();
    for (auto _ : state)
        if (sig::writeFile(f.path, f.src) != S_OK)
            state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * fileBytes(f.path));
}
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file's bytes read into fresh anonymous memory as large as the load commits.
void BM_RawRead(benchmark::State& state)
{
    Fixture& f = wide2();
    if (fileBytes(f.path) == 0 && sig::writeFile(f.path, f.src) != S_OK) {
        state.SkipWithError("save failed");
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(fileBytes(f.path));
    const std::size_t fresh = static_cast<std::size_t>(*sig::sampleBytes(1, kSamples));
    for (auto _ : state) {
        void* p = ::mmap(nullptr, fresh, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        bool ok = p != MAP_FAILED && fd >= 0;
        std::size_t done = 0;
        while (ok && done < bytes) {
            ssize_t n = ::pread(fd, static_cast<std::uint8_t*>(p) + done, bytes - done, static_cast<off_t>(done));
            ok = n > 0;
            done += ok ? static_cast<std::size_t>(n) : 0;
        }
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            state.SkipWithError("raw read failed");
        benchmark::DoNotOptimize(p);
        if (p != MAP_FAILED)
            ::munmap(p, fresh);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Load(benchmark::State& state)
{
    Fixture& f = wide2();
    if (fileBytes(f.path) == 0 && sig::writeFile(f.path, f.src) != S_OK) {
        state.SkipWithError("save failed");
        return;
    }
    for (auto _ : state) {
        auto src = sig::FileSource::open(f.path);
        sig::Loaded out;
        if (!src || sig::load(*src, {}, libraryPages(), out) != S_OK) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(out.memory);
        zt::win::releasePages(out.memory);
    }
    state.SetBytesProcessed(state.iterations() * fileBytes(f.path));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

// 32-bit codes stored 4 bytes wide.
void BM_SaveLoadWide(benchmark::State& state)
{
    Fixture f(4 << 20, 65536);
    for (auto _ : state) {
        auto src = f.src;
        sig::Loaded out;
        auto file = sig::writeFile(f.path, src) == S_OK ? sig::FileSource::open(f.path) : nullptr;
        if (!file || sig::load(*file, {}, libraryPages(), out) != S_OK) {
            state.SkipWithError("save or load failed");
            break;
        }
        zt::win::releasePages(out.memory);
    }
}
BENCHMARK(BM_SaveLoadWide)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over = printRatios(reporter, {{"BM_Save", "BM_RawWrite", 1.3}, {"BM_Load", "BM_RawRead", 1.3}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
