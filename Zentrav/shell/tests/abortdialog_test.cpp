// The abort dialog between a board's capture control and the user-interface thread: the
// application's services post "show", the window comes up window-modal to the main frame, the
// control's progress and close requests reach it, and its answer comes back, on the simulated board.
#include <gtest/gtest.h>

#include <QPointer>
#include <QApplication>
#include <QEvent>
#include <QProgressBar>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCommandLineInfo.h"
#include "shell/ZTAppServices.h"
#include "ui/application.h"
#include "ui/mainframe.h"
#include "uicore/message.h"
#include "views/ZTAbortDialogWindow.h"
#include "win/clock.h"

namespace {

using W = ZTAbortDialogWindow;

// The application's services, counting the "show" requests they accepted and the answers that
// came back (each answer stores NoDialog once).
class CountingServices : public ZTAppServices {
public:
    CountingServices() : ZTAppServices(nullptr, [] { return true; }) {}
    bool PostShowAbortDialog(IDirectZentravControl& control, uint32_t generation) override
    {
        const bool posted = ZTAppServices::PostShowAbortDialog(control, generation);
        if (posted)
            ++shows;
        return posted;
    }
    void SetNoDialog(bool on) override
    {
        ++answers;
        ZTAppServices::SetNoDialog(on);
    }
    // Pieces of 1 MiB: a 10 M-sample record moves in 20 pieces.
    int64_t GetTransferPieceSize() const override { return 1 << 20; }
    std::atomic<int> shows{0};
    std::atomic<int> answers{0};
};

class Owner : public IZTCaptureOwner {
public:
    uint32_t GetSlotNumber() const override { return 1; }
    bool IsPreTriggerEnabled() const override { return true; }
    bool IsAbortOnOverrunSwitch() const override { return false; }
    bool IsDisplayAbortedSwitch() const override { return false; }
};

// A board whose sample transfers wait for the test's go: the driver's pace, under the test's control.
class PacedControl : public IDirectZentravControl {
public:
    using IDirectZentravControl::IDirectZentravControl;
    ~PacedControl() override
    {
        SetAllowed(kUnpaced);
        StopCaptureThread();
    }
    static constexpr int64_t kUnpaced = int64_t{1} << 40;
    // How many sample transfers may have started; more wait.
    void SetAllowed(int64_t n)
    {
        {
            std::lock_guard lk(mu);
            allowed = n;
        }
        cv.notify_all();
    }
    void Release(int64_t n)
    {
        {
            std::lock_guard lk(mu);
            allowed += n;
        }
        cv.notify_all();
    }
    std::atomic<int64_t> served{0};

protected:
    int32_t TransferData(const DrevikTransferRequest& request, DrevikTransferResult& result) override
    {
        if (request.destination) {
            std::unique_lock lk(mu);
            cv.wait_for(lk, std::chrono::seconds(120), [&] { return served.load() < allowed; });
            ++served;
        }
        return IDirectZentravControl::TransferData(request, result);
    }

private:
    std::mutex mu;
    std::condition_variable cv;
    int64_t allowed = kUnpaced;
};

// Counts show events of abort-dialog windows.
class ShowSpy : public QObject {
public:
    std::atomic<int> shown{0};

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The receiver first: the type of an event a worker posted to the application is read only
        // where Qt's queue hands it over, which the thread sanitizer cannot see.
        if (qobject_cast<W*>(o) && e->type() == QEvent::Show)
            ++shown;
        return false;
    }
};

class AbortDialogFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
        ZTSetCaptureServices(&services);
        ZTSetEngineServices(&services);
        frame->resize(800, 600);
        frame->show();
        qApp->installEventFilter(&spy);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&spy);
        if (worker.joinable()) {
            control->SetAllowed(PacedControl::kUnpaced);
            worker.join();
        }
        control.reset();
        Drain();
        if (handle)
            DrevikCloseSystem(handle);
        ZTSetCaptureServices(nullptr);
        ZTSetEngineServices(nullptr);
        frame.reset();
        Drain();
    }

    void Boot(const char* text)
    {
        ASSERT_EQ(DrevikSimConfigure(text), DREVIK_OK);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        control = std::make_unique<PacedControl>(&owner, false, handle);
    }

    // Runs the GUI thread until the condition holds (false after a generous time).
    static bool RunUntil(const std::function<bool()>& condition, int ms = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }
    static void Drain()
    {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::vector<W*> Windows() const
    {
        const QList<W*> found = frame->findChildren<W*>();
        return {found.begin(), found.end()};
    }
    W* VisibleWindow() const
    {
        for (W* w : Windows())
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // A new decimated operation that has come far enough to ask.
    void AskForOperation()
    {
        control->ResetAbortDialog();
        control->GetAbortDialog().SetTotalTime(ZTAbortDialog::kTotalPercent, 0);
        control->UpdateAbortProgress(1000);
    }

    CountingServices services;
    Owner owner;
    ShowSpy spy;
    std::unique_ptr<zt::ui::Application> app = std::make_unique<zt::ui::Application>();
    std::unique_ptr<zt::ui::MainFrame> frame = std::make_unique<zt::ui::MainFrame>();
    uint32_t handle = 0;
    std::unique_ptr<PacedControl> control;
    std::thread worker;
};

TEST_F(AbortDialogFlowTest, ShowAndCloseBeforeTheGuiRunsNeverShowsTheWindow)
{
    Boot("[simulator]\npace = fast\n");
    AskForOperation();
    ASSERT_EQ(services.shows.load(), 1);
    ASSERT_TRUE(control->IsAbortDialogUp());
    control->CloseAbortDialog();
    ASSERT_TRUE(RunUntil([&] { return services.answers.load() == 1 && Windows().empty(); }));
    Drain();
    EXPECT_EQ(services.answers.load(), 1) << "one answer, Continue";
    EXPECT_EQ(spy.shown.load(), 0);
    EXPECT_FALSE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort);
    EXPECT_FALSE(control->IsAbortDialogUp());
}

TEST_F(AbortDialogFlowTest, CloseWhileShownEndsWithContinue)
{
    Boot("[simulator]\npace = fast\n");
    AskForOperation();
    ASSERT_TRUE(RunUntil([&] { return VisibleWindow() != nullptr; }));
    W* w = VisibleWindow();
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(w->windowModality(), Qt::WindowModal);
    EXPECT_EQ(w->parentWidget(), frame.get());
    control->CloseAbortDialog();
    ASSERT_TRUE(RunUntil([&] { return Windows().empty(); }));
    EXPECT_EQ(services.answers.load(), 1);
    EXPECT_FALSE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort);
    EXPECT_FALSE(control->IsAbortDialogUp());
}

TEST_F(AbortDialogFlowTest, AStaleShowOpensNothing)
{
    Boot("[simulator]\npace = fast\n");
    AskForOperation();
    control->ResetAbortDialog(); // the next operation began before the GUI thread ran
    ASSERT_TRUE(RunUntil([&] { return services.answers.load() == 1 && Windows().empty(); }));
    EXPECT_EQ(spy.shown.load(), 0);
    EXPECT_EQ(control->GetAbortDialogState(), ZTAbortDialog::kStateReset) << "the new operation is untouched";
}

TEST_F(AbortDialogFlowTest, AControlThatGoesTakesItsWindowAndPendingShowWithIt)
{
    Boot("[simulator]\npace = fast\n");
    AskForOperation();
    ASSERT_TRUE(RunUntil([&] { return VisibleWindow() != nullptr; }));
    control->ResetAbortDialog();
    AskForOperation(); // a second "show" still on its way
    control.reset();
    EXPECT_TRUE(Windows().empty());
    Drain();
    EXPECT_TRUE(Windows().empty());
    EXPECT_EQ(spy.shown.load(), 1);
}

TEST_F(AbortDialogFlowTest, AThousandOperationsAgainstARunningGuiLeaveNoWindowAndOneAnswerEach)
{
    Boot("[simulator]\npace = fast\n");
    std::atomic<bool> done{false};
    worker = std::thread([&] {
        for (int i = 0; i < 1000; ++i) {
            control->ResetAbortDialog();
            control->GetAbortDialog().SetTotalTime(ZTAbortDialog::kTotalPercent, 0);
            control->UpdateAbortProgress(1000);
            control->UpdateAbortProgress(5000);
            if (i % 7 == 0)
                std::this_thread::yield();
            control->CloseAbortDialog();
        }
        done = true;
    });
    ASSERT_TRUE(RunUntil([&] { return done.load(); }, 300000));
    worker.join();
    ASSERT_TRUE(RunUntil([&] { return services.answers.load() == services.shows.load() && Windows().empty(); }));
    Drain();
    EXPECT_GE(services.shows.load(), 1000);
    EXPECT_EQ(services.answers.load(), services.shows.load());
    EXPECT_EQ(VisibleWindow(), nullptr);
    EXPECT_FALSE(control->IsAbortDialogUp());
    EXPECT_FALSE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort);
}

// ---- end to end on the simulated board ------------------------------------------------------------

constexpr const char* kDeep = R"(
[simulator]
pace = fast
[system 1]
trigger = immediate
memory = 64Mi
rate = 10e6
)";

class DeepTransferTest : public AbortDialogFlowTest {
protected:
    // Captures a 10 M-sample record with a 16 MiB deep-memory buffer and a 1 ms abort delay.
    void Prepare()
    {
        ZTCommandLineInfo info;
        info.abort_delay = 1;
        services.ApplyCommandLine(info);
        services.SetDMBufferSize(ZTAppServices::kDefaultDMLowerBound);
        ASSERT_NO_FATAL_FAILURE(Boot(kDeep));
        control->GetPendingConfig().SetPostTriggerSize(10'000'000);
        control->GetPendingConfig().SetPreTriggerSize(0, true);
        control->RequestReconfigure();
        ASSERT_TRUE(control->ApplyConfiguration());
        ASSERT_TRUE(control->Capture());
        ASSERT_TRUE(control->IsDeepMemory());
        control->GetRecordWindow(1, 1); // as the channel buffer's fetch of a deep record does
        ASSERT_EQ(control->GetCommonLength(), 10'000'000);
        step = control->GetCommonLength() / (control->GetMemoryLimit() / 2) + 1;
        out.assign(size_t(control->GetCommonLength() / step + 1) * 2, 0);
    }

    // Starts the decimated transfer on a worker; `paced`: each piece waits for the test.
    void Start(bool paced)
    {
        control->served = 0;
        control->SetAllowed(paced ? 1 : PacedControl::kUnpaced); // the first piece goes, then one at a time
        rc = 1;
        worker = std::thread([this] {
            rc = control->TransferDecimated(1, out.data(), 1, step, 0, int64_t(out.size()));
        });
    }
    int32_t Finish()
    {
        control->SetAllowed(PacedControl::kUnpaced);
        worker.join();
        return rc.load();
    }

    // Lets pieces go one by one, each at least kPaceMs after the last (time for the user-interface
    // thread to show the progress of one), until the condition holds.
    static constexpr uint64_t kPaceMs = 20;
    bool PaceUntil(const std::function<bool()>& condition)
    {
        uint64_t last = zt::win::tickCount64();
        return RunUntil([&] {
            if (condition())
                return true;
            if (zt::win::tickCount64() - last >= kPaceMs) {
                control->Release(1);
                last = zt::win::tickCount64();
            }
            return false;
        });
    }

    int64_t step = 1;
    std::vector<int32_t> out;
    std::atomic<int32_t> rc{1};
};

TEST_F(DeepTransferTest, AbortEndsTheTransferContinueWithAlwaysAbortIsRememberedForTheNext)
{
    ASSERT_NO_FATAL_FAILURE(Prepare());
    control->SetContinuous(true);

    // 1. The window appears in percent mode during the transfer and its bar rises.
    Start(true);
    ASSERT_TRUE(PaceUntil([&] { return VisibleWindow() != nullptr; }));
    W* w = VisibleWindow();
    EXPECT_EQ(w->windowTitle(), "Decimation in progress");
    const int first = w->GetProgressBar()->value();
    // The window goes when the transfer ends, which a slow user-interface thread may not see coming.
    const QPointer<W> window(w);
    ASSERT_TRUE(PaceUntil([&] { return !window || w->GetProgressBar()->value() > first; }));
    ASSERT_TRUE(window) << "the transfer ended before its bar moved";
    EXPECT_EQ(w->itemText(W::kProgressTextId), "Percent completed: " + std::to_string(w->GetProgressBar()->value()) + " %");

    // Abort: the transfer ends within one piece and continuous capture is over.
    QTest::mouseClick(w->item(zt::ui::ControlId{zt::ui::kIdOk}), Qt::LeftButton);
    const int64_t servedAtAbort = control->served.load();
    EXPECT_LT(Finish(), 0) << "an aborted transfer fails, so its buffer publishes nothing";
    EXPECT_LE(control->served.load(), servedAtAbort + 1);
    EXPECT_LT(control->served.load(), 20);
    EXPECT_FALSE(control->IsContinuous());
    ASSERT_TRUE(RunUntil([&] { return Windows().empty(); }));

    // 2. "Do not ask for this operation mode" with "Always abort", closed with Continue: this
    // transfer completes and the application remembers the answers.
    ASSERT_TRUE(control->ApplyConfiguration()); // the next capture's start clears the abort request
    Start(true);
    ASSERT_TRUE(PaceUntil([&] { return VisibleWindow() != nullptr; }));
    w = VisibleWindow();
    QTest::mouseClick(w->item(W::kAskModeId), Qt::LeftButton, {}, QPoint(6, w->item(W::kAskModeId)->height() / 2));
    QTest::mouseClick(w->item(W::kAlwaysAbortId), Qt::LeftButton, {},
                      QPoint(6, w->item(W::kAlwaysAbortId)->height() / 2));
    EXPECT_EQ(w->GetDefaultAction(), 1);
    QTest::mouseClick(w->item(zt::ui::ControlId{zt::ui::kIdCancel}), Qt::LeftButton);
    EXPECT_EQ(Finish(), DREVIK_OK);
    EXPECT_TRUE(services.GetNoDialog());
    EXPECT_TRUE(services.GetAlwaysAbort());
    ASSERT_TRUE(RunUntil([&] { return Windows().empty(); }));

    // 3. The next decimation aborts without showing the window.
    const int shows = services.shows.load();
    const int shown = spy.shown.load();
    ASSERT_TRUE(control->ApplyConfiguration()); // reloads the remembered answers
    Start(true);
    ASSERT_TRUE(PaceUntil([&] { return rc.load() != 1; }));
    EXPECT_LT(Finish(), 0);
    Drain();
    EXPECT_EQ(services.shows.load(), shows);
    EXPECT_EQ(spy.shown.load(), shown);
    EXPECT_TRUE(Windows().empty());
}

} // namespace
