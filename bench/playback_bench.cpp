// Playing back an auto-saved set against plain reads of its files: a flat set of 1000 signal files
// of one 64 Ki-sample record each is stepped through record by record as the record player and a
// trace do (SetCurrentRecord, then the record's minimum and maximum under the buffer's shared lock),
// and the same files' bytes are read with pread() into fresh memory of the size a load commits.
// The set is written once into a private folder and removed at the end. After the runs the
// playback's time is printed as a ratio to the plain reads against its bar.
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "model/ZTMultiFileChannel.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace {

constexpr double kBar = 3.0;
constexpr int kFiles = 1000;
constexpr int64_t kSamples = int64_t(64) << 10;

std::string FileName(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "AS%04d01.sig", n);
    return name;
}

struct Set {
    fs::path folder;
    bool ok = false;

    Set()
    {
        const auto base = zt::win::privateTempFolder();
        if (!base)
            return;
        folder = *base / ("playback-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        zt::com::ComPtr<IVornBuffer> data;
        if (FAILED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, data.putVoid())) ||
            FAILED(data->put_Type(dtInt32)) || FAILED(data->put_Records(1)) || FAILED(data->put_Size(kSamples)))
            return;
        data->put_Start(-1e-6);
        data->put_Finish((kSamples - 100) * 1e-8);
        data->put_Resolution(32768);
        data->put_SampleBits(16);
        std::intptr_t p = 0;
        data->get_BaseData(&p);
        if (!p)
            return;
        auto* codes = reinterpret_cast<int32_t*>(p);
        for (int f = 0; f < kFiles; ++f) {
            for (int64_t i = 0; i < kSamples; ++i)
                codes[i] = static_cast<int32_t>((i * 7 + f) % 60000 - 30000);
            if (FAILED(data->SaveAs(zt::com::bstrFromPath((folder / FileName(f)).string())->get())))
                return;
        }
        ok = true;
    }
    ~Set()
    {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
};

Set& TheSet()
{
    static Set set;
    return set;
}

void BM_PlainReads(benchmark::State& state)
{
    Set& s = TheSet();
    if (!s.ok) {
        state.SkipWithError("cannot write the set");
        return;
    }
    for (auto _ : state) {
        for (int f = 0; f < kFiles; ++f) {
            const std::string path = (s.folder / FileName(f)).string();
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st{};
            if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size <= 0) {
                if (fd >= 0)
                    ::close(fd);
                state.SkipWithError("plain read failed");
                return;
            }
            // Fresh memory as large as the load commits for the samples, or the file when larger.
            const std::size_t bytes = static_cast<std::size_t>(st.st_size);
            const std::size_t fresh = std::max<std::size_t>(bytes, static_cast<std::size_t>(kSamples) * 4);
            void* p = ::mmap(nullptr, fresh, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            bool ok = p != MAP_FAILED;
            std::size_t done = 0;
            while (ok && done < bytes) {
                const ssize_t n = ::pread(fd, static_cast<char*>(p) + done, bytes - done, static_cast<off_t>(done));
                ok = n > 0;
                done += ok ? static_cast<std::size_t>(n) : 0;
            }
            ::close(fd);
            if (!ok)
                state.SkipWithError("plain read failed");
            benchmark::DoNotOptimize(p);
            if (p != MAP_FAILED)
                ::munmap(p, fresh);
        }
    }
}
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlaybackSteps(benchmark::State& state)
{
    Set& s = TheSet();
    if (!s.ok) {
        state.SkipWithError("cannot write the set");
        return;
    }
    ZTChannel83DosFlat channel(nullptr, (s.folder / FileName(0)).string(), "AS*01.sig", s.folder.string());
    if (channel.GetRecordCount() != kFiles) {
        state.SkipWithError("the set does not play");
        return;
    }
    int64_t sum = 0;
    for (auto _ : state) {
        // From the last record, so that every step of an iteration loads a file.
        channel.SetCurrentRecord(kFiles - 1, 0);
        for (int r = 0; r < kFiles; ++r) {
            channel.SetCurrentRecord(r, 0);
            int lo = 0, hi = 0;
            if (!channel.LockAndGetInfo(ZTChannel::kLockShared)) {
                state.SkipWithError("buffer busy");
                return;
            }
            const HRESULT hr = channel.GetMinMax(r, 0, kSamples - 1, &lo, &hi);
            channel.UnlockBuffer(ZTChannel::kLockShared);
            if (FAILED(hr)) {
                state.SkipWithError("record not read");
                return;
            }
            sum += hi - lo;
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlaybackSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over = printRatios(reporter, {{"BM_PlaybackSteps", "BM_PlainReads", kBar}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
