// The ASCII export of a channel of 16 Mi samples, Raw and Volts, with the time column, against a
// plain write of the same number of bytes made durable as AtomicFileWriter's commit does (fsync,
// rename, fsync of the folder), into the same private folder. After the runs each export's time
// is printed as a ratio to the plain write of its size against its bar.
#include "durable_write.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/IDirectZentravBuffer.h"
#include "model/ZTChannel.h"
#include "win/files.h"

namespace {

constexpr int64_t kSamples = int64_t(16) << 20;
constexpr double kBar = 4.0;
constexpr short kFormats[] = {ZTChannel::kAsciiRaw, ZTChannel::kAsciiVolts};

// A channel buffer without worker over samples the benchmark made.
class BenchBuffer : public IDirectZentravBuffer {
public:
    void Describe(const ZTBufferInfo& info) { m_info = info; }
};

struct Bench {
    std::vector<int32_t> samples;
    std::shared_ptr<BenchBuffer> buffer;
    std::unique_ptr<ZTChannel> channel;
    std::filesystem::path folder;
    int64_t bytes[2] = {0, 0}; // the file size of each format's export
    std::vector<char> text;
    bool ok = false;

    Bench()
    {
        auto temp = zt::win::privateTempFolder();
        if (!temp) {
            std::fprintf(stderr, "ascii_export: no private temporary folder\n");
            return;
        }
        folder = *temp / ("ascii-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        samples.resize(size_t(kSamples));
        // A 14-bit sine-like sweep: numbers of every length the digitizer writes.
        for (int64_t i = 0; i < kSamples; ++i)
            samples[size_t(i)] = int32_t((i * 2654435761u) % 16384) - 8192;
        ZTBufferInfo info;
        info.sampleData = samples.data();
        info.samplesPerRecord = kSamples;
        info.recordCount = 1;
        info.multiSampleCount = 1;
        info.sampleBits = 14;
        info.bytesPerSample = 4;
        info.resolution = 8192;
        info.inputRange = 2000;
        info.sampleOffset = 8192;
        info.triggerIndex = kSamples / 4;
        info.sampleInterval = 4000; // 4 ns
        info.scale = 1.0;
        buffer = IDirectVornBuffer::Create<BenchBuffer>();
        buffer->Describe(info);
        channel = std::make_unique<ZTChannel>();
        channel->SetBuffer(buffer);
        for (int f = 0; f < 2; ++f) {
            const std::string path = (folder / "size.asc").string();
            if (!channel->ExportAscii(path, ZTChannel::kAsciiTimeColumn, kFormats[f])) {
                std::fprintf(stderr, "ascii_export: the export failed\n");
                return;
            }
            bytes[f] = int64_t(std::filesystem::file_size(path));
        }
        text.assign(size_t(std::max(bytes[0], bytes[1])), '7');
        ok = true;
    }
    ~Bench()
    {
        channel.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Bench& TheBench()
{
    static Bench b;
    return b;
}

// Arg: 0 the Raw export's size, 1 the Volts export's, written in 1 MiB pieces.
void BM_RawWrite(benchmark::State& state)
{
    Bench& b = TheBench();
    const int64_t size = b.bytes[state.range(0)];
    for (auto _ : state) {
        if (!bench_io::DurableWrite(b.folder, "raw.asc", b.text.data(), size, int64_t(1) << 20)) {
            state.SkipWithError("raw write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// Arg: 0 Raw, 1 Volts; both with the time column.
void BM_AsciiExport(benchmark::State& state)
{
    Bench& b = TheBench();
    const std::string path = (b.folder / "export.asc").string();
    for (auto _ : state) {
        if (!b.channel->ExportAscii(path, ZTChannel::kAsciiTimeColumn, kFormats[state.range(0)])) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * b.bytes[state.range(0)]);
}

BENCHMARK(BM_RawWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AsciiExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!TheBench().ok)
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const int over = printRatios(reporter, {{"BM_AsciiExport/0/real_time", "BM_RawWrite/0/real_time", kBar},
                                            {"BM_AsciiExport/1/real_time", "BM_RawWrite/1/real_time", kBar}});
    benchmark::Shutdown();
    return over ? 2 : 0;
}
