#pragma once
// Shared pieces of the board transfer and channel buffer tests: recording application services
// with a fake tick clock and a headless abort dialog, a control whose driver transfers a test can
// script, and a fixture that boots the simulated board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTAbortDialog.h"
#include "engine/ZTCaptureServices.h"
#include "win/wait.h"

namespace transfer_test {

// The abort dialog's window as the tests see it: it comes up when asked and records what the
// control posts to it.
class HeadlessDialog : public IZTAbortDialogPresenter {
public:
    void PostClose() override { ++closes; }
    void PostProgress() override
    {
        std::lock_guard lk(mu);
        progress.push_back(model ? model->GetElapsed() : -1);
    }
    std::vector<int32_t> Progress()
    {
        std::lock_guard lk(mu);
        return progress;
    }
    ZTAbortDialog* model = nullptr;
    std::atomic<int> closes{0};

private:
    std::mutex mu;
    std::vector<int32_t> progress;
};

class TestServices : public ZTCaptureServices {
public:
    int64_t bufferSize = int64_t{128} << 20;
    int64_t pieceSize = 0x7FFFFFFF;
    uint32_t abortDelay = 10000;
    int32_t decimMethod = 0;
    bool dialogWindow = true; // a window exists to show the abort dialog in
    std::atomic<uint64_t> clock{0};
    std::atomic<int> showRequests{0};
    std::function<void()> onShow; // runs when the dialog is asked to show
    HeadlessDialog dialog;

    int64_t GetBufferSize() const override { return bufferSize; }
    int64_t GetTransferPieceSize() const override { return pieceSize; }
    uint32_t GetAbortDelayMs() const override { return abortDelay; }
    int32_t GetDefaultDecimMethod() const override { return decimMethod; }
    uint64_t TickCount() override { return clock.load(); }
    bool PostShowAbortDialog(IDirectZentravControl& control, uint32_t generation) override
    {
        if (!dialogWindow)
            return false;
        ++showRequests;
        // The window comes up at once: it shows the control's model.
        dialog.model = &control.GetAbortDialog();
        EXPECT_TRUE(control.BeginAbortDialog(generation, &dialog));
        if (onShow)
            onShow();
        return true;
    }
    void PostDriverMessage(const std::string& text) override
    {
        std::lock_guard lk(mu);
        messages.push_back(text);
    }
    std::vector<std::string> Messages()
    {
        std::lock_guard lk(mu);
        return messages;
    }

private:
    std::mutex mu;
    std::vector<std::string> messages;
};

class Owner : public IZTCaptureOwner {
public:
    uint32_t GetSlotNumber() const override { return 1; }
    bool IsPreTriggerEnabled() const override { return true; }
    bool IsAbortOnOverrunSwitch() const override { return false; }
    bool IsDisplayAbortedSwitch() const override { return false; }
};

// A control whose driver transfers a test may answer itself.
class ScriptedControl : public IDirectZentravControl {
public:
    using Hook = std::function<int32_t(const DrevikTransferRequest&, DrevikTransferResult&)>;
    using IDirectZentravControl::IDirectZentravControl;
    using IDirectZentravControl::SetCommonWindow;
    // The threads go before this part of the object does: they call its TransferData.
    ~ScriptedControl() override { StopCaptureThread(); }

    Hook hook; // null: the simulated driver answers
    // Transfers that deliver data (a sample piece is first asked for its window, which is not one).
    std::atomic<int> transfers{0};

protected:
    int32_t TransferData(const DrevikTransferRequest& request, DrevikTransferResult& result) override
    {
        if (request.destination)
            ++transfers;
        return hook ? hook(request, result) : IDirectZentravControl::TransferData(request, result);
    }
};

// Answers transfers like a board holding `image` (raw samples of `width` bytes) at positions
// [first, first + samples) of every record.
inline ScriptedControl::Hook ServeImage(std::shared_ptr<const std::vector<uint8_t>> image, uint32_t width, int64_t first)
{
    return [image, width, first](const DrevikTransferRequest& rq, DrevikTransferResult& rs) -> int32_t {
        const int64_t samples = int64_t(image->size() / width);
        const int64_t a = std::max<int64_t>(rq.first, first);
        const int64_t b = std::min<int64_t>(rq.first + rq.length, first + samples);
        std::memset(&rs, 0, sizeof rs);
        rs.actualFirst = a;
        rs.actualLength = std::max<int64_t>(b - a, 0);
        if (rq.destination && rs.actualLength > 0)
            std::memcpy(reinterpret_cast<void*>(rq.destination), image->data() + (a - first) * width,
                        size_t(rs.actualLength) * width);
        return DREVIK_OK;
    };
}

inline std::string ErrorText(int32_t status)
{
    char text[260] = {};
    DrevikGetErrorText(status, text, sizeof text);
    return text;
}

inline bool IsSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).isObject(0); }

inline bool WaitFor(const std::function<bool()>& condition, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
        ZTSetCaptureServices(&services);
    }
    void TearDown() override
    {
        control.reset();
        if (handle)
            DrevikCloseSystem(handle);
        ZTSetCaptureServices(nullptr);
        ZTSetEngineServices(nullptr); // a test may have put its own in
    }

    void Boot(const std::string& text)
    {
        ASSERT_EQ(DrevikSimConfigure(text.c_str()), DREVIK_OK) << ErrorText(DREVIK_ERR_CONFIGURATION);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        control = std::make_unique<ScriptedControl>(&owner, false, handle);
    }

    // Commits the pending configuration with these settings (staging blocks follow).
    void Commit(uint32_t superRes = 1, uint32_t records = 1, int64_t depth = -1, int64_t pre = -1)
    {
        control->SetSuperResFactor(superRes);
        control->SetRecordCount(records);
        if (depth >= 0)
            control->GetPendingConfig().SetPostTriggerSize(depth);
        if (pre >= 0)
            control->GetPendingConfig().SetPreTriggerSize(pre, true);
        control->RequestReconfigure();
        ASSERT_TRUE(control->ApplyConfiguration());
    }

    TestServices services;
    Owner owner;
    uint32_t handle = 0;
    std::unique_ptr<ScriptedControl> control;
};

} // namespace transfer_test
