// The deep-memory signal save against a plain write of the same bytes: 64 Mi 2-byte samples
// (128 MiB) written with write() in 614400-sample pieces and made durable as AtomicFileWriter's
// commit does (fsync, rename, fsync of the folder), and WriteDeepSingleRecord of the same samples,
// served from a prefilled image by the control's driver transfer, into the same private folder.
// After the runs the save's time is printed as a ratio to the plain write against its bar.
#include "durable_write.h"
#include "ratio_reporter.h"
#include "deep_bench.h"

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

constexpr double kBar = 1.5;

using bench_deep::Bench;
using bench_deep::kPieceSamples;
using bench_deep::kSamples;

Bench& TheBench()
{
    static Bench bench("save_bench");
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
