// The deep-memory signal save against a plain write of the same bytes: 64 Mi 2-byte samples
// (128 MiB) written with write() in 614400-sample pieces and made durable as AtomicFileWriter's
// commit does (fsync, rename, fsync of the folder), and WriteDeepSingleRecord of the same samples,
// served from a prefilled image by the control's driver transfer, into the same private folder.
// After the runs the save's time is printed as a ratio to the plain write against its bar.
#include "durable_write.h"
#include "ratio_reporter.h"
#include "image_board.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "engine/ZTChannelBufferFactory.h"
#include "win/files.h"

namespace {

constexpr int64_t kSamples = int64_t(64) << 20;
constexpr int64_t kPieceSamples = 614400;
constexpr double kBar = 1.5;

class BenchServices : public ZTCaptureServices {
public:
    int64_t GetBufferSize() const override { return int64_t(128) << 20; } // a limit of 32 Mi samples
};

struct Bench {
    BenchServices services;
    bench_board::IdleFactory factory;
    uint32_t handle = 0;
    std::unique_ptr<bench_board::ImageControl> control;
    std::shared_ptr<IDirectZentravBuffer> buffer;
    std::filesystem::path folder;
    bool ok = false;

    Bench()
    {
        std::string error;
        if (!bench_board::LoadLinkedDriver(&error)) {
            std::fprintf(stderr, "save_bench: %s\n", error.c_str());
            return;
        }
        auto temp = zt::win::privateTempFolder();
        if (!temp) {
            std::fprintf(stderr, "save_bench: no private temporary folder\n");
            return;
        }
        folder = *temp / ("save-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        ZTSetCaptureServices(&services);
        ZTSetChannelBufferFactory(&factory);
        DrevikSimConfigure(bench_board::kImageSim);
        DrevikOpenSystem(&handle, 0, 0, 0, 1);
        control = std::make_unique<bench_board::ImageControl>(nullptr, false, handle);
        control->GetPendingConfig().SetPostTriggerSize(kSamples);
        control->GetPendingConfig().SetPreTriggerSize(0, true);
        control->RequestReconfigure();
        if (!control->ApplyConfiguration() || control->GetMemoryLimit() < kPieceSamples) {
            std::fprintf(stderr, "save_bench: the configuration was refused\n");
            return;
        }
        control->SetCommonWindow(kSamples, 0);
        control->FillImage(kSamples);
        // Made without its worker: the benchmark only saves through it.
        buffer = std::make_shared<IDirectZentravBuffer>(*control, 0, nullptr);
        ok = true;
    }
    ~Bench()
    {
        buffer.reset();
        control.reset();
        if (handle)
            DrevikCloseSystem(handle);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Bench& TheBench()
{
    static Bench bench;
    return bench;
}

void BM_RawWrite(benchmark::State& state)
{
    Bench& b = TheBench();
    for (auto _ : state) {
        if (!bench_io::DurableWrite(b.folder, "raw.sig", b.control->image.data(), kSamples * 2, kPieceSamples * 2)) {
            state.SkipWithError("raw write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
}

void BM_DeepSingleRecordSave(benchmark::State& state)
{
    Bench& b = TheBench();
    const std::string path = (b.folder / "deep.sig").string();
    const ZTChannelSaveValues channel{"Bench", 0, 2000.0, 1.0, "V", true};
    ZTBufferInfo info{};
    info.sampleInterval = 100000;
    ZTSignalHeader header{};
    BuildSignalFileHeader(b.control->GetActiveConfig(), header, info, channel.name, 1);
    for (auto _ : state) {
        if (!b.buffer->WriteDeepSingleRecord(header, channel, kSamples, 0, path, nullptr)) {
            state.SkipWithError("save failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kSamples * 2);
}

BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DeepSingleRecordSave)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!TheBench().ok)
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over = printRatios(reporter, {{"BM_DeepSingleRecordSave", "BM_RawWrite", kBar}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
