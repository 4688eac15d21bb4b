// Saving and loading a signal file of 64 Mi 12-bit samples (stored 2 bytes wide) against the bare
// system calls for the same bytes, each run in a process of its own (as a save or a load after a
// capture meets memory: pages the process has never touched), median of five runs:
// - save against write (in the writer's pieces) + fsync + rename of as many bytes (at most 1.3x);
// - load into the library's page memory against a read of the file into fresh memory of the size
//   the load commits (at most 1.3x).
// All on one thread. A 32-bit case (4 Mi samples, width 4, in this process) shows the other packing.
#include "durable_write.h"
#include "ratio_reporter.h"
#include "sigfile.h"
#include "win/pages.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace sig = zt::datrell::sig;

constexpr std::int64_t kSamples = std::int64_t{64} << 20;
// The writer packs and writes 64 Ki samples at a time: 128 KiB of 2-byte codes.
constexpr std::int64_t kWritePiece = std::int64_t{128} << 10;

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

    Fixture(std::int64_t samples, std::int32_t resolution, std::string at)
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
        path = std::move(at);
    }
};

// The platform's page memory, which the buffers commit their samples from.
sig::Pages libraryPages()
{
    return {[](std::size_t n) { return zt::win::commitPages(n); }, [](void* p) { return zt::win::releasePages(p); },
            [](void* p, std::size_t n) { return zt::win::prefaultPages(p, n); }};
}

std::int64_t fileBytes(const std::string& path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

// The file's bytes read into fresh anonymous memory as large as the load commits.
bool rawRead(const std::string& path)
{
    const std::size_t bytes = static_cast<std::size_t>(fileBytes(path));
    const std::size_t fresh = static_cast<std::size_t>(*sig::sampleBytes(1, kSamples));
    void* p = ::mmap(nullptr, fresh, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = p != MAP_FAILED && fd >= 0 && bytes > 0;
    std::size_t done = 0;
    while (ok && done < bytes) {
        ssize_t n = ::pread(fd, static_cast<std::uint8_t*>(p) + done, bytes - done, static_cast<off_t>(done));
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    if (fd >= 0)
        ::close(fd);
    benchmark::DoNotOptimize(p);
    if (p != MAP_FAILED)
        ::munmap(p, fresh);
    return ok;
}

bool load(const std::string& path)
{
    auto src = sig::FileSource::open(path);
    sig::Loaded out;
    if (!src || sig::load(*src, {}, libraryPages(), out) != S_OK)
        return false;
    benchmark::DoNotOptimize(out.memory);
    zt::win::releasePages(out.memory);
    return true;
}

// One case in this process, as a child started for it: what it takes, in seconds (negative when
// it failed). Whatever the case needs besides its own work is made before the clock starts.
double runOne(const std::string& what, const std::string& path)
{
    using Clock = std::chrono::steady_clock;
    if (what == "raw-write") {
        // As many bytes as the file has, in the pieces the writer writes, made durable as it does.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(512 + kSamples * 2), 0x5A);
        const std::filesystem::path at(path);
        const auto t0 = Clock::now();
        const bool ok = bench_io::DurableWrite(at.parent_path(), at.filename().c_str(), bytes.data(),
                                               static_cast<std::int64_t>(bytes.size()), kWritePiece);
        return ok ? std::chrono::duration<double>(Clock::now() - t0).count() : -1;
    }
    if (what == "save") {
        Fixture f(kSamples, 2048, path);
        const auto t0 = Clock::now();
        const bool ok = sig::writeFile(f.path, f.src) == S_OK;
        return ok ? std::chrono::duration<double>(Clock::now() - t0).count() : -1;
    }
    const auto t0 = Clock::now();
    const bool ok = what == "raw-read" ? rawRead(path) : what == "load" ? load(path) : false;
    return ok ? std::chrono::duration<double>(Clock::now() - t0).count() : -1;
}

// The file the loads read: written once, by this process.
const std::string& loadedFile()
{
    static const std::string path = [] {
        const std::string p = tempPath("load");
        Fixture f(kSamples, 2048, p);
        if (sig::writeFile(p, f.src) != S_OK)
            std::fprintf(stderr, "signalfile_bench: the file to load could not be written\n");
        return p;
    }();
    return path;
}

// Each iteration starts this program for one case and takes the time the child measured.
void Fresh(benchmark::State& state, const char* what, bool reads)
{
    const std::string path = reads ? loadedFile() : tempPath(what);
    for (auto _ : state) {
        const std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' --zt-one " + what + " '" + path + "'";
        FILE* child = ::popen(command.c_str(), "r");
        double seconds = -1;
        if (!child || std::fscanf(child, "%lf", &seconds) != 1)
            seconds = -1;
        if ((child && ::pclose(child) != 0) || seconds < 0) {
            state.SkipWithError("the child failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    if (!reads)
        std::filesystem::remove(path);
    state.SetBytesProcessed(state.iterations() * (512 + kSamples * 2));
}

// 32-bit codes stored 4 bytes wide.
void BM_SaveLoadWide(benchmark::State& state)
{
    Fixture f(4 << 20, 65536, tempPath("65536"));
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
    std::filesystem::remove(f.path);
}
BENCHMARK(BM_SaveLoadWide)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--zt-one") == 0) {
        std::printf("%.9f\n", runOne(argv[2], argv[3]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    const struct {
        const char* name;
        const char* what;
        bool reads;
    } fresh[] = {{"BM_RawWrite", "raw-write", false},
                 {"BM_Save", "save", false},
                 {"BM_RawRead", "raw-read", true},
                 {"BM_Load", "load", true}};
    for (const auto& f : fresh)
        Repeated(benchmark::RegisterBenchmark(f.name, [f](benchmark::State& s) { Fresh(s, f.what, f.reads); })
                     ->Iterations(1)
                     ->UseManualTime()
                     ->Unit(benchmark::kMillisecond));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string one = "one thread, a fresh process each";
    const int over = printRatios(reporter, {{"BM_Save", "BM_RawWrite", 1.3, one}, {"BM_Load", "BM_RawRead", 1.3, one}});
    std::filesystem::remove(loadedFile());
    benchmark::Shutdown();
    return over ? 2 : 0;
}
