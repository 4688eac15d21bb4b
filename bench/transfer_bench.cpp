// The capture control's board transfers against a plain copy of the raw bytes each case reads:
// TransferRecords of 32 Mi 2-byte samples (SuperRes 1 and 4) and TransferDecimated of a 64 Mi-sample
// record (min/max pairs and picked samples, step 64). A benchmark driver serves a prefilled image
// by copying it, as a board's transfer would; decimation reads in pieces of kPieceBytes. After the
// runs each case's time is printed as a ratio to its copy against its bar.
#include "ratio_reporter.h"
#include "image_board.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "engine/ZTChannelBufferFactory.h"

namespace {

constexpr int64_t kRecordSamples = int64_t(32) << 20;
constexpr int64_t kDeepSamples = int64_t(64) << 20;
constexpr int64_t kPieceBytes = int64_t(1) << 20;
constexpr int64_t kStep = 64;

class BenchServices : public ZTCaptureServices {
public:
    int64_t GetBufferSize() const override { return kRecordSamples * 4; } // a limit of 32 Mi samples
    int64_t GetTransferPieceSize() const override { return kPieceBytes; }
};

// The services and the factory are declared before the control, so the control is destroyed first,
// while both still exist. Keep that order.
struct Bench {
    BenchServices services;
    bench_board::IdleFactory factory;
    uint32_t handle = 0;
    std::unique_ptr<bench_board::ImageControl> control;
    bool ok = false;

    // Either early return leaves ok false, and after a failed driver load control is also null.
    // The benchmarks use control without checking it, so main must test ok first.
    Bench()
    {
        // The driver library is the one this program links: point the loader at it.
        std::string error;
        if (!bench_board::LoadLinkedDriver(&error)) {
            std::fprintf(stderr, "transfer_bench: %s\n", error.c_str());
            return;
        }
        // These two calls register the addresses of members, which is why the object must stay
        // where it is. They come before the control is built.
        ZTSetCaptureServices(&services);
        ZTSetChannelBufferFactory(&factory);
        DrevikSimConfigure(bench_board::kImageSim);
        DrevikOpenSystem(&handle, 0, 0, 0, 1);
        control = std::make_unique<bench_board::ImageControl>(nullptr, false, handle);
        control->GetPendingConfig().SetPostTriggerSize(kRecordSamples);
        control->GetPendingConfig().SetPreTriggerSize(0, true);
        control->RequestReconfigure();
        // A 32 Mi-sample record needs 67,108,864 bytes at 2 bytes a sample. A smaller staging
        // block for channel 1 ends the setup here instead of letting a case run on less.
        if (!control->ApplyConfiguration() || control->GetStagingBytes(1) < kRecordSamples * 2) {
            std::fprintf(stderr, "transfer_bench: no staging block for %lld samples\n", (long long)kRecordSamples);
            return;
        }
        // One image serves every case. It is filled to the deeper size, and the shorter record
        // cases read only its first half.
        control->FillImage(kDeepSamples);
        ok = true;
    }
    // The control is shared, so a factor set by one case stays until another changes it. Each
    // transfer case therefore calls this first; the decimation case goes back to 1 after the
    // record case has used 4.
    void SuperRes(uint32_t f)
    {
        control->SetSuperResFactor(f);
        control->RequestReconfigure();
        control->ApplyConfiguration();
    }
};

Bench& TheBench()
{
    // Built on the first call, which main makes before any benchmark runs, so setup never falls
    // inside a timed loop.
    static Bench bench;
    return bench;
}

void BM_MemcpyRecordBytes(benchmark::State& state)
{
    Bench& b = TheBench();
    // The vector zeroes its memory here, so the first touch of its pages is not part of the
    // timing.
    std::vector<uint8_t> dest(size_t(kRecordSamples) * 2);
    for (auto _ : state) {
        std::memcpy(dest.data(), b.control->image.data(), dest.size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kRecordSamples * 2);
}

void BM_TransferRecords(benchmark::State& state)
{
    Bench& b = TheBench();
    const uint32_t f = uint32_t(state.range(0));
    b.SuperRes(f);
    b.control->SetCommonWindow(kRecordSamples, 0);
    // A factor of 4 yields 33,554,432 / 4 = 8,388,608 points, each stored as a 4-byte integer.
    const int64_t points = kRecordSamples / f;
    std::vector<int32_t> dest(static_cast<size_t>(points));
    for (auto _ : state) {
        // A negative result marks the run as failed. The break is needed because SkipWithError
        // does not leave the loop by itself.
        if (b.control->TransferRecords(1, dest.data(), 0, points, 1, 1, points) < 0) {
            state.SkipWithError("TransferRecords failed");
            break;
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    // Counts the raw bytes behind the record, not the integers written, so the rate compares
    // directly with the plain copy at either factor.
    state.SetBytesProcessed(state.iterations() * kRecordSamples * 2);
}

void BM_MemcpyDeepBytes(benchmark::State& state)
{
    Bench& b = TheBench();
    std::vector<uint8_t> dest(size_t(kDeepSamples) * 2);
    for (auto _ : state) {
        std::memcpy(dest.data(), b.control->image.data(), dest.size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kDeepSamples * 2);
}

void BM_TransferDecimated(benchmark::State& state)
{
    Bench& b = TheBench();
    const uint32_t method = uint32_t(state.range(0));
    b.SuperRes(1);
    b.control->SetCommonWindow(kDeepSamples, 0);
    // 67,108,864 / 64 gives 1,048,576 steps. Method 0 stores a pair for each step, 2,097,152
    // values, while method 1 stores one.
    const int64_t values = kDeepSamples / kStep * (method == 0 ? 2 : 1);
    std::vector<int32_t> dest(static_cast<size_t>(values));
    state.SetLabel("piece " + std::to_string(kPieceBytes) + " bytes");
    for (auto _ : state) {
        if (b.control->TransferDecimated(1, dest.data(), 1, kStep, method, values) < 0) {
            state.SkipWithError("TransferDecimated failed");
            break;
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kDeepSamples * 2);
}

BENCHMARK(BM_MemcpyRecordBytes)->Unit(benchmark::kMillisecond);
// The argument becomes part of the case name, as in BM_TransferRecords/4. The table in main looks
// cases up by these names, so change both together.
BENCHMARK(BM_TransferRecords)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyDeepBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransferDecimated)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!TheBench().ok)
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each row holds a case, its baseline and the highest ratio allowed. Exit code 2 means
    // printRatios returned non-zero, and 1 is kept for a failed setup.
    const int over = printRatios(reporter, {{"BM_TransferRecords/1", "BM_MemcpyRecordBytes", 2.0},
                                            {"BM_TransferRecords/4", "BM_MemcpyRecordBytes", 2.0},
                                            {"BM_TransferDecimated/0", "BM_MemcpyDeepBytes", 2.5},
                                            {"BM_TransferDecimated/1", "BM_MemcpyDeepBytes", 2.5}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
