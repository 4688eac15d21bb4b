#pragma once
// Shared by the deep-memory save benchmarks: a 64 Mi-sample single record of 2-byte samples on an
// image board, a channel buffer over it made without its worker, and a private folder the runs
// write into (removed at the end).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "image_board.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "engine/ZTChannelBufferFactory.h"
#include "win/files.h"

namespace bench_deep {

constexpr int64_t kSamples = int64_t(64) << 20;
constexpr int64_t kPieceSamples = 614400;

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

    explicit Bench(const char* name)
    {
        std::string error;
        if (!bench_board::LoadLinkedDriver(&error)) {
            std::fprintf(stderr, "%s: %s\n", name, error.c_str());
            return;
        }
        auto temp = zt::win::privateTempFolder();
        if (!temp) {
            std::fprintf(stderr, "%s: no private temporary folder\n", name);
            return;
        }
        folder = *temp / (std::string(name) + "-" + std::to_string(::getpid()));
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
            std::fprintf(stderr, "%s: the configuration was refused\n", name);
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

} // namespace bench_deep
