// Deep View in the running program on a simulated board: the notice on entering and leaving, a
// zoom window placed on the decimated display and turned into a zoom display through the zoom
// dialog, the main frame's Deep Memory Zoom command, and the window given back when its zoom
// display closes.
#include "engine/IDirectZentravControl.h"

#include "shell_sim.h"
#include "modal_script.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>

#include <chrono>

#include <string>
#include <vector>

#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTStartupEnvironment.h"
#include "testkit/testkit.h"
#include "ui/childframe.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTZoomDMBDialog.h"

namespace {

using zt::ui::RecordedCall;

class Environment : public ZTStartupEnvironment {
public:
    int PrimaryScreenWidth() override { return 1024; }
};

class Application : public ZTApplication {
public:
    using ZTApplication::ZTApplication;
    void SaveLastConfiguration() override {}
    int RestoreSetup(const std::string&, bool) override { return 0; }
};

void Settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What a notice showed when the script answered it.
struct NoticeSeen {
    std::string caption;
    std::string message;
    bool help = false;
};

class DeepViewTest : public ::testing::Test {
protected:
    void SetUp() override { ConfigureSim(SimSystems({"A"}, "256Mi")); }

    zt::testkit::TempDir dir_{"deep"};
    zt::testkit::ScopedEnv registry_{"ZENTRAV_REGISTRY", (dir_ / "registry").string()};
    zt::testkit::ScopedEnv splash_{kZTTestSplashMs, "0"};
    zt::testkit::ScopedEnv close_{kZTTestCloseAfterMs, std::nullopt};
    zt::ui::RecordingUiServices ui_;
    Environment env_;
};

TEST_F(DeepViewTest, TheNoticeTellsBothWaysAndKeepsItsBoxOnlyAfterOk)
{
    Application app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ZTCard* card = system->GetCard();
    std::vector<NoticeSeen> seen;
    // Entering: Help, then the box and OK. Leaving: the box, then Esc.
    ModalScript script([&](QWidget* w) {
        auto* notice = dynamic_cast<CDecimationInfoDlg*>(w);
        if (!notice)
            return false;
        seen.push_back({notice->windowTitle().toStdString(),
                        notice->itemText(zt::ui::ControlId{CDecimationInfoDlg::kMessage}),
                        notice->isItemVisibleTo(zt::ui::ControlId{CDecimationInfoDlg::kHelp})});
        if (seen.size() == 1)
            ClickItem(notice, CDecimationInfoDlg::kHelp);
        ClickItem(notice, CDecimationInfoDlg::kDoNotShow);
        if (seen.size() == 1) {
            ClickItem(notice, zt::ui::kIdOk);
        } else {
            // Closed with Esc.
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(notice, &esc);
        }
        return true;
    });

    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    Settle();
    ASSERT_TRUE(card->IsDeepView());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Entering Deep View Mode");
    EXPECT_NE(seen[0].message.find("The total record size of "), std::string::npos);
    EXPECT_NE(seen[0].message.find("exceeds the max DM Buffer size of "), std::string::npos);
    EXPECT_EQ(seen[0].message.find("%I64i"), std::string::npos);
    EXPECT_TRUE(seen[0].help);
    const auto help = ui_.callsOf(RecordedCall::Kind::Help);
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].value, 98697u);
    EXPECT_FALSE(card->GetEntryNoticeFlag());

    ASSERT_TRUE(card->SetPostTriggerSize(8192));
    Settle();
    EXPECT_FALSE(card->IsDeepView());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].caption, "Leaving Deep View Mode");
    EXPECT_NE(seen[1].message.find("is less than the max DM Buffer size"), std::string::npos);
    EXPECT_FALSE(seen[1].help);
    // Closed with Esc although the box was checked: the notice stays on.
    EXPECT_TRUE(card->GetExitNoticeFlag());

    // Entering again: the notice is off in that direction.
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    Settle();
    EXPECT_TRUE(card->IsDeepView());
    EXPECT_EQ(seen.size(), 2u);
    app.ExitInstance();
}

TEST_F(DeepViewTest, AZoomWindowBecomesAZoomDisplayAndComesBackFreeWhenItCloses)
{
    Application app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ZTCard* card = system->GetCard();
    IDirectZentravControl* control = card->GetControl();
    ModalScript notices([](QWidget* w) {
        auto* notice = dynamic_cast<CDecimationInfoDlg*>(w);
        return notice && ClickItem(notice, zt::ui::kIdOk);
    });
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    Settle();
    auto* dec = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay());
    ASSERT_NE(dec, nullptr);
    // One capture of the deep record.
    system->StartOneShot();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(system->GetStatusWord() != 0 && control->GetCommonLength() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    ASSERT_GT(control->GetCommonLength(), 0);
    ASSERT_NE(system->GetStatusWord(), 0) << system->IsCaptureRunning();

    ZTMainFrame* frame = app.GetMainFrame();
    auto frameChecks = [&] {
        zt::ui::CmdUI probe(ztdeep::DeepMemoryZoom);
        return frame->runUpdate(probe) && probe.check().value_or(0) == 1;
    };
    frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(dec->frame()));
    Settle();
    ASSERT_EQ(frame->activeView(), dec);
    frame->runCommand(ztdeep::DeepMemoryZoom);
    for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
        ADD_FAILURE() << c.text;
    ASSERT_TRUE(dec->IsPlacing()) << system->GetStatusWord();
    EXPECT_TRUE(frameChecks());

    int64_t f = 0, l = 0, t = 0;
    ModalScript zoomDialog([&](QWidget* w) {
        auto* d = dynamic_cast<ZTDialogZoomDMBChannels*>(w);
        if (!d)
            return false;
        using D = ZTDialogZoomDMBChannels;
        f = std::stoll(d->itemText(zt::ui::ControlId{D::kFirst}));
        l = std::stoll(d->itemText(zt::ui::ControlId{D::kLast}));
        t = std::stoll(d->itemText(zt::ui::ControlId{D::kTrigger}));
        EXPECT_EQ(d->GetList()->itemCount(), 2);
        return ClickItem(d, zt::ui::kIdOk);
    });
    QWidget* viewport = dec->viewport();
    const QPointF at(300, 100);
    QMouseEvent release(QEvent::MouseButtonRelease, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    dec->onMouse(&release);
    Settle();
    EXPECT_FALSE(dec->IsPlacing());
    EXPECT_FALSE(frameChecks());
    ASSERT_EQ(zoomDialog.handled(), 1);
    EXPECT_GE(l - f + 1, 256);
    ZTDisplay* zoom = dec->GetZoomWindow(0).display;
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->IsZoomDisplay());
    ASSERT_EQ(zoom->GetTraceList().size(), 2u);
    for (ZTTrace* trace : zoom->GetTraceList()) {
        ZTChannel* channel = ZTDisplay::ChannelOf(trace);
        ASSERT_NE(channel, nullptr);
        EXPECT_TRUE(channel->IsZoom());
        EXPECT_EQ(channel->GetZoomNumber(), 0);
        EXPECT_TRUE(channel->HasData());
        EXPECT_TRUE(trace->IsShown());
    }
    ZTZoomCondition expected;
    expected.triggerPosition = t;
    expected.recordCount = 1;
    expected.firstRecord = 1;
    expected.length = l - f + 1;
    expected.firstSample = f;
    EXPECT_EQ(*control->GetZoomCondition(0), expected);
    const long double interval = control->GetSampleIntervalNs();
    EXPECT_EQ(ztdeep::TimeToSample(dec->GetZoomWindow(0).start, interval), f);
    EXPECT_EQ(ztdeep::TimeToSample(dec->GetZoomWindow(0).end, interval), l);
    EXPECT_TRUE(ui_.callsOf(RecordedCall::Kind::MessageBox).empty());

    // The zoom display closes: the window is free, the condition back to nothing, the zoom
    // channels gone; the next placement takes the same window.
    const int channelsBefore = system->GetChannelCount();
    app.CloseViewFrame(zoom);
    Settle();
    EXPECT_EQ(dec->GetZoomWindow(0).display, nullptr);
    ZTZoomCondition reset;
    reset.recordCount = 1;
    EXPECT_EQ(*control->GetZoomCondition(0), reset);
    EXPECT_EQ(system->GetChannelCount(), channelsBefore - 2);
    frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(dec->frame()));
    Settle();
    frame->runCommand(ztdeep::DeepMemoryZoom);
    EXPECT_TRUE(dec->IsPlacing());
    EXPECT_EQ(dec->GetHighlighted(), 0);
    dec->CancelPlacement();

    // The board's refit message raises a too fine time base to the minimum.
    dec->SetTimeBase(1e-12f);
    zt::ui::send(frame->handle(), ztframe::MsgDeepViewFit, 0, reinterpret_cast<intptr_t>(system));
    EXPECT_FLOAT_EQ(static_cast<float>(dec->GetTimeBase()), dec->GetMinimumTimeBase());
    app.ExitInstance();
}

// With the board stopped before Deep View starts, the refresh cycle asked for at the switch waits
// for a capture after the first one, so the status word stays 0; the first One Shot still gives a
// signal to zoom into.
TEST_F(DeepViewTest, TheFirstCaptureAfterAStoppedSwitchCanBeZoomed)
{
    Application app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ZTCard* card = system->GetCard();
    IDirectZentravControl* control = card->GetControl();
    ModalScript notices([](QWidget* w) {
        auto* notice = dynamic_cast<CDecimationInfoDlg*>(w);
        return notice && ClickItem(notice, zt::ui::kIdOk);
    });
    system->StopCapture();
    Settle();
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    Settle();
    auto* dec = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay());
    ASSERT_NE(dec, nullptr);
    ZTMainFrame* frame = app.GetMainFrame();
    frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(dec->frame()));
    Settle();

    // Before any capture in Deep View there is nothing to zoom into.
    frame->runCommand(ztdeep::DeepMemoryZoom);
    EXPECT_FALSE(dec->IsPlacing());
    ASSERT_EQ(ui_.callsOf(RecordedCall::Kind::MessageBox).size(), 1u);
    ui_.clear();

    const uint64_t captures = control->GetCaptureSerial();
    system->StartOneShot();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (control->GetCaptureSerial() == captures && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    ASSERT_NE(control->GetCaptureSerial(), captures);
    Settle();
    frame->runCommand(ztdeep::DeepMemoryZoom);
    for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
        ADD_FAILURE() << c.text;
    EXPECT_TRUE(dec->IsPlacing());
    dec->CancelPlacement();
    app.ExitInstance();
}

} // namespace
