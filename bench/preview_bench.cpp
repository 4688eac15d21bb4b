// The open dialog's preview of a signal file at the small-file limit: ZTPreview::Draw of a 32-bit
// signal file of exactly 16 MiB (header included, so it is loaded and drawn) into 300 x 120
// pixels, against read() of the same file's bytes from the warm cache, measured in the same run
// (at most 3x).
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "vornbuffer.h"
#include "vornglobal.h"
#include "vornids.h"

#include "ratio_reporter.h"
#include "shell/ZTSigOpenDialog.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr int64_t kFileBytes = int64_t{16} << 20;

struct File {
    std::string path;
    bool ok = false;
    File()
    {
        path = (fs::temp_directory_path() / ("zt-preview-bench-" + std::to_string(::getpid()) + ".sig")).string();
        // The writer stores whole pages of sample memory: the bytes past the last sample go, so the
        // file is the 512-byte header and its samples, exactly 16 MiB.
        const int64_t written = Write((kFileBytes - 512) / 4);
        std::error_code ec;
        if (written > kFileBytes)
            fs::resize_file(path, static_cast<std::uintmax_t>(kFileBytes), ec);
        ok = written >= kFileBytes && !ec && static_cast<int64_t>(fs::file_size(path, ec)) == kFileBytes;
        if (!ok)
            std::fprintf(stderr, "preview_bench: no signal file of exactly %lld bytes\n",
                         static_cast<long long>(kFileBytes));
    }
    // Writes a file of `samples` 32-bit samples; its size, -1 on failure.
    int64_t Write(int64_t samples) const
    {
        zt::com::ComPtr<IVornBuffer> b;
        if (FAILED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid())))
            return -1;
        b->put_Type(dtInt32);
        b->put_Records(1);
        b->put_Size(samples);
        b->put_Start(-1e-6);
        b->put_Finish(-1e-6 + static_cast<double>(samples) * 1e-9);
        b->put_Resolution(1 << 23);
        b->put_SampleBits(24);
        std::intptr_t p = 0;
        b->get_BaseData(&p);
        if (!p)
            return -1;
        for (int64_t i = 0; i < samples; ++i)
            reinterpret_cast<int32_t*>(p)[i] = static_cast<int32_t>((i * 7919) % (1 << 23)) - (1 << 22);
        if (FAILED(b->SaveAs(zt::com::bstrFromPath(path)->get())))
            return -1;
        std::error_code ec;
        const auto bytes = fs::file_size(path, ec);
        return ec ? -1 : static_cast<int64_t>(bytes);
    }
    ~File() { fs::remove(path); }
};

File& TheFile()
{
    static File f;
    return f;
}

void BM_ReadFile(benchmark::State& state)
{
    File& f = TheFile();
    if (!f.ok) {
        state.SkipWithError("no 16 MiB signal file");
        return;
    }
    std::vector<char> bytes(static_cast<size_t>(kFileBytes));
    for (auto _ : state) {
        const int fd = ::open(f.path.c_str(), O_RDONLY | O_CLOEXEC);
        int64_t done = 0;
        while (fd >= 0 && done < kFileBytes) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(kFileBytes - done));
            if (n <= 0)
                break;
            done += n;
        }
        if (fd >= 0)
            ::close(fd);
        if (done != kFileBytes)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PreviewDraw(benchmark::State& state)
{
    File& f = TheFile();
    zt::com::ComPtr<IGlobal> global;
    if (!f.ok || FAILED(CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobal, global.putVoid()))) {
        state.SkipWithError("no 16 MiB signal file or no global object");
        return;
    }
    ZTPreview::SetSources({[] { return kFileBytes; }, [&global] { return global.get(); }});
    ZTPreview preview;
    preview.resize(300, 120);
    preview.SetFile(f.path);
    for (auto _ : state)
        if (!preview.Draw(nullptr, nullptr))
            state.SkipWithError("the preview did not draw");
    ZTPreview::SetSources({});
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}
BENCHMARK(BM_PreviewDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over = printRatios(reporter, {{"BM_PreviewDraw", "BM_ReadFile", 3.0}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
