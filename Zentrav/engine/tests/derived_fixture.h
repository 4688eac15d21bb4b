#pragma once
// Shared by the derived-buffer tests: a source buffer whose answers a test scripts, and a channel
// link that records auto-save traffic (its "waiting" posts mark the worker entering its idle wait).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTChannelLink.h"
#include "win/wait.h"

namespace derived_test {

using namespace std::chrono_literals;

// "It happens": long enough for a sanitizer run on a loaded machine, short of the test's own time-out.
inline constexpr auto kEventually = 30s;

inline bool isSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).isObject(0); }

inline bool waitSet(const zt::win::Event& e, std::chrono::milliseconds limit)
{
    return zt::win::waitOne(e, static_cast<uint32_t>(limit.count())).isObject(0);
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::duration_cast<std::chrono::milliseconds>(kEventually))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= until)
            return pred();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// A channel buffer (base part: data object and information block, no worker) that answers requests
// as the test says: with new data, ready without new data, or never.
class TestSource : public IDirectZentravBuffer {
public:
    // Republishes: new data under the sequence already produced (a fetch no request asked for).
    enum class Mode { Produces, ReadyNoData, NeverReady, Republishes };

    TestSource() = default;

    std::atomic<Mode> mode{Mode::Produces};
    std::atomic<int> requests{0};

    zt::win::Event Request(int64_t sequence) override
    {
        ++requests;
        zt::win::Event ready = IDirectVornBuffer::Request(sequence);
        switch (mode.load()) {
        case Mode::Produces:
            m_produced.store(sequence);
            m_ready.set();
            break;
        case Mode::ReadyNoData:
            m_ready.set();
            break;
        case Mode::NeverReady:
            break;
        case Mode::Republishes:
            m_publications.fetch_add(1);
            m_ready.set();
            break;
        }
        return ready;
    }

    ZTBufferInfo& info() { return m_info; }
    void setProduced(int64_t s) { m_produced.store(s); }
};

class RecordingLink : public IZTChannelLink {
public:
    std::atomic<bool> saving{true};
    std::atomic<bool> saveOk{true};
    std::atomic<int> waiting{0};
    std::atomic<int> saves{0};

    std::string GetName() const override { return "Math 1"; }
    uint32_t GetNumber() const override { return 5; }
    void CopyHardwareInputSettings() override {}
    bool IsAutoSaving() const override { return saving.load(); }
    void PostAutoSaveStatus(int status) override
    {
        if (status == kStatusWaiting)
            ++waiting;
        std::lock_guard<std::mutex> g(lock);
        statuses.push_back(status);
    }
    // Records go to `folder`, or, while saveOk is false, to a folder that does not exist.
    bool TakeAutoSaveRecord(ZTAutoSaveRecord* record) override
    {
        if (!saving.load())
            return false;
        PostAutoSaveStatus(kStatusSaving);
        const int n = ++saves;
        record->path = (saveOk.load() ? folder() : folder() + "/missing") + "/rec" + std::to_string(n) + ".sig";
        record->values = GetSaveValues();
        return true;
    }
    ZTAutoSavePause ReportAutoSaveRecord(const ZTAutoSaveRecord&, bool written) override
    {
        std::lock_guard<std::mutex> g(lock);
        (written ? writtenCount : failedCount) += 1;
        if (!written)
            finishes.push_back(kStatusError);
        return {};
    }
    ZTChannelSaveValues GetSaveValues() const override { return {"Math 1", 0, 2000.0, 1.0, "V", false}; }
    int Written()
    {
        std::lock_guard<std::mutex> g(lock);
        return writtenCount;
    }

    static const std::string& folder()
    {
        static const std::string path = [] {
            const auto dir = std::filesystem::temp_directory_path() /
                             ("zt-derived-autosave-" + std::to_string(static_cast<long>(::getpid())));
            std::filesystem::create_directories(dir);
            return dir.string();
        }();
        return path;
    }

    std::vector<int> Statuses()
    {
        std::lock_guard<std::mutex> g(lock);
        return statuses;
    }
    std::vector<int> Finishes()
    {
        std::lock_guard<std::mutex> g(lock);
        return finishes;
    }
    // The worker is back in its idle wait for the n-th time.
    bool waitIdle(int n) { return eventually([&] { return waiting.load() >= n; }); }

private:
    std::mutex lock;
    std::vector<int> statuses;
    std::vector<int> finishes;
    int writtenCount = 0;
    int failedCount = 0;
};

} // namespace derived_test
