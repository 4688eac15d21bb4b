// A 16 Mi-sample, 2-byte sine record from the simulated board against a plain copy of as many bytes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "drevik.h"
#include "drevik_sim.h"

namespace {

// Times the driver handing over one captured record and a memcpy of the same 32 MiB, both reported
// as bytes per second so they compare directly. The capture runs once, outside the timed loops,
// and each transfer rereads that record.
constexpr int64_t kSamples = int64_t(16) << 20;

// The static initialiser runs on the first call only; later calls, as when the library reruns a
// benchmark to settle its iteration count, reuse the open handle.
uint32_t CapturedSystem() {
    static uint32_t handle = [] {
        DrevikSimConfigure("[simulator]\npace = fast\n[system 1]\ntrigger = immediate\nmode = 1\nmemory = 64Mi\n"
                           "depth = 16Mi\nsegment = 16Mi\nbytes_per_sample = 2\nsample_bits = 14\nalign = 1\n"
                           "[system 1 channel 1]\nwaveform = sine\nfrequency = 1.234e6\namplitude = 0.9\n");
        uint32_t h = 0;
        DrevikOpenSystem(&h, 0, 0, 0, 1);
        DrevikExecuteAction(h, DREVIK_ACTION_START);
        while (DrevikGetAcquisitionStatus(h) != DREVIK_STATUS_COMPLETE) {
        }
        return h;
    }();
    return handle;
}

void BM_TransferSine16Mi(benchmark::State& state) {
    const uint32_t h = CapturedSystem();
    // Sized in bytes while rq.length counts samples: 16 Mi x 2 = 33,554,432, matching
    // bytes_per_sample = 2 above.
    std::vector<uint8_t> dest(2 * kSamples);
    DrevikTransferRequest rq{};
    rq.channel = 1;
    rq.mode = DREVIK_TRANSFER_SAMPLES;
    rq.record = 1;
    rq.first = 0;
    rq.length = kSamples;
    rq.destination = reinterpret_cast<uintptr_t>(dest.data());
    DrevikTransferResult res{};
    for (auto _ : state) {
        // A short transfer also fails, since it would inflate the rate; SkipWithError does not
        // leave the loop, hence the break.
        if (DrevikTransferData(h, &rq, &res) != DREVIK_OK || res.actualLength != kSamples) {
            state.SkipWithError("transfer failed");
            break;
        }
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(BM_TransferSine16Mi)->Unit(benchmark::kMillisecond);

void BM_MemcpySameBytes(benchmark::State& state) {
    // Both vectors are written here, so first-touch page faults stay out of the timing.
    std::vector<uint8_t> src(2 * kSamples, 1), dest(2 * kSamples);
    for (auto _ : state) {
        std::memcpy(dest.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * kSamples);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
