// Deep View in the running program on a simulated board: the notice on entering and leaving, a
// zoom window placed on the decimated display and turned into a zoom display through the zoom
// dialog (its traces holding the board's samples), File > Save Channel on the zoom and the
// decimated display, the main frame's Deep Memory Zoom command, the window given back when its zoom
// display closes, and two zoom windows brought back by File > Load Setup.
#include "engine/IDirectZentravControl.h"
#include "engine/IDirectZentravBuffer.h"

#include "capture_wait.h"
#include "shell_sim.h"
#include "modal_script.h"
#include "signal_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>

#include <string>
#include <vector>

#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTRestoreDialogs.h"
#include "shell/ZTSaveSignalDlg.h"
#include "shell/ZTStartupEnvironment.h"
#include "testkit/testkit.h"
#include "ui/childframe.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTDisplay.h"
#include "model/ZTTrace.h"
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
    // The last configuration stays out; a setup file the test loads is restored.
    int RestoreSetup(const std::string& path, bool fromRegistry) override
    {
        return fromRegistry ? 0 : ZTApplication::RestoreSetup(path, fromRegistry);
    }
};

void Settle()
{
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Pumps until done holds, at most a minute: a loaded machine may take a while to switch or capture.
bool SettleUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done();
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

    // Deep View on the first system and one capture of its deep record.
    static void CaptureDeep(ZTSystem* system)
    {
        ASSERT_TRUE(system->GetCard()->SetPostTriggerSize(int64_t{40} << 20));
        Settle();
        IDirectZentravControl* control = system->GetCard()->GetControl();
        // The capture that entering Deep View forced ends first; the one shot's is the deep one.
        ASSERT_TRUE(SettleUntil([&] { return control->IsAtRest(); }));
        const CaptureWait capture(system->GetCard());
        system->StartOneShot();
        ASSERT_TRUE(SettleUntil([&] { return capture.Done() && system->GetStatusWord() != 0; }))
            << "the deep one shot did not come in: " << capture.Describe();
        ASSERT_GT(control->GetCommonLength(), 0);
    }

    // Deep Memory Zoom on the decimated display, then a click at x: the zoom dialog comes up.
    static void PlaceAt(ZTMainFrame* frame, ZTDecDisplay* dec, double x)
    {
        frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(dec->frame()));
        Settle();
        frame->runCommand(ztdeep::DeepMemoryZoom);
        EXPECT_TRUE(dec->IsPlacing());
        const QPointF point(x, 100);
        QMouseEvent up(QEvent::MouseButtonRelease, point, dec->viewport()->mapToGlobal(point), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        dec->onMouse(&up);
        Settle();
    }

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
    ASSERT_TRUE(SettleUntil([&] { return card->IsDeepView(); }));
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
    EXPECT_TRUE(SettleUntil([&] { return !card->IsDeepView(); }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].caption, "Leaving Deep View Mode");
    EXPECT_NE(seen[1].message.find("is less than the max DM Buffer size"), std::string::npos);
    EXPECT_FALSE(seen[1].help);
    // Closed with Esc although the box was checked: the notice stays on.
    EXPECT_TRUE(card->GetExitNoticeFlag());

    // Entering again: the notice is off in that direction.
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    EXPECT_TRUE(SettleUntil([&] { return card->IsDeepView(); }));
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
    ModalScript notices(ConfirmWithOk<CDecimationInfoDlg>);
    ASSERT_NO_FATAL_FAILURE(CaptureDeep(system));
    auto* dec = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay());
    ASSERT_NE(dec, nullptr);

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

    // Each zoom trace holds the board's samples F..L of its channel, sample for sample, once the
    // zoom channels have fetched the board's newest record: compared with their buffers and then
    // the control held, in the workers' order, so that no fetch and no capture moves anything
    // while the test reads.
    const int64_t length = l - f + 1;
    std::vector<ZTChannel*> zooms;
    std::vector<int32_t> boards;
    for (ZTTrace* trace : zoom->GetTraceList()) {
        zooms.push_back(ZTDisplay::ChannelOf(trace));
        boards.push_back(zooms.back()->GetBoardChannelNumber());
    }
    auto newest = [&] {
        for (ZTChannel* channel : zooms)
            if (auto* b = dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer()); !b || !b->HoldsNewestCapture())
                return false;
        return system->GetCard()->GetControl()->IsAtRest();
    };
    std::vector<int64_t> held(zooms.size(), -1), differing(zooms.size(), -1);
    bool compared = false;
    for (int attempt = 0; attempt < 10 && !compared; ++attempt) {
        ASSERT_TRUE(SettleUntil(newest)) << "the zoom channels never fetched the newest capture";
        size_t locked = 0;
        while (locked < zooms.size() && zooms[locked]->LockAndGetInfo(ZTChannel::kLockShared))
            ++locked;
        const bool controlLocked = locked == zooms.size() && control->TryLockShared(5000);
        if (controlLocked && newest()) {
            std::vector<int32_t> record(static_cast<size_t>(length));
            for (size_t k = 0; k < zooms.size(); ++k) {
                held[k] = zooms[k]->GetSamplesPerRecord();
                if (held[k] != length ||
                    control->TransferRecords(static_cast<uint32_t>(boards[k]), record.data(), f, length, 1, 1, length) < 0)
                    continue;
                differing[k] = 0;
                for (int64_t i = 0; i < length; ++i) {
                    int value = 0;
                    differing[k] +=
                        zooms[k]->GetSample(0, i, &value) != S_OK || value != record[static_cast<size_t>(i)];
                }
            }
            compared = true;
        }
        if (controlLocked)
            control->Unlock(IDirectZentravControl::kLockShared);
        while (locked > 0)
            zooms[--locked]->UnlockBuffer(ZTChannel::kLockShared);
    }
    ASSERT_TRUE(compared);
    // Entering Deep View left the depth asked for on the board: the last configuration's sizes
    // were only saved, never committed.
    EXPECT_EQ(control->GetPendingConfig().GetPostTriggerSize(), int64_t{40} << 20);
    for (size_t k = 0; k < zooms.size(); ++k) {
        SCOPED_TRACE(boards[k]);
        EXPECT_EQ(held[k], length);
        EXPECT_EQ(differing[k], 0);
    }
    std::sort(boards.begin(), boards.end());
    EXPECT_EQ(boards, (std::vector<int32_t>{1, 2}));

    // File > Save Channel on the zoom display offers its zoom channels only: no "All", no channel
    // of the deep record.
    frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(zoom->frame()));
    Settle();
    ASSERT_EQ(frame->GetActiveDisplay(), zoom);
    auto comboTexts = [](ZTSaveSignalDlg& d) {
        std::vector<std::string> texts;
        if (auto* box = dynamic_cast<QComboBox*>(d.item(zt::ui::ControlId{ZTSaveSignalDlg::kChannel})))
            for (int i = 0; i < box->count(); ++i)
                texts.push_back(box->itemText(i).toStdString());
        return texts;
    };
    std::vector<std::string> zoomNames;
    for (ZTTrace* trace : zoom->GetTraceList())
        zoomNames.push_back(ZTDisplay::ChannelOf(trace)->GetName());
    std::vector<std::string> offered, types;
    auto saveScript = sigtest::WhenModal<ZTSaveSignalDlg>([&](ZTSaveSignalDlg& d) {
        offered = comboTexts(d);
        types = sigtest::TypeTexts(d);
        d.endDialog(zt::ui::kIdCancel);
    });
    system->SaveChannel(ZTDisplay::ChannelOf(zoom->GetTraceList().front()));
    ASSERT_TRUE(*saveScript);
    std::sort(offered.begin(), offered.end());
    std::sort(zoomNames.begin(), zoomNames.end());
    EXPECT_EQ(offered, zoomNames);
    EXPECT_EQ(types.size(), 3u) << "a zoom channel is no deep-memory channel";

    // On the decimated display a board channel of the deep record is decimated: only signal files
    // are offered, and OK answers a signal save.
    frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(dec->frame()));
    Settle();
    ZTChannel* deep = ZTDisplay::ChannelOf(dec->GetTraceList().front());
    ASSERT_TRUE(deep->IsDeepMemory());
    ASSERT_TRUE(deep->IsDecimated());
    std::string splitState;
    saveScript = sigtest::WhenModal<ZTSaveSignalDlg>([&](ZTSaveSignalDlg& d) {
        offered = comboTexts(d);
        types = sigtest::TypeTexts(d);
        splitState = sigtest::State(d, ZTSaveSignalDlg::kSplit);
        d.endDialog(zt::ui::kIdCancel);
    });
    system->SaveChannel(deep);
    ASSERT_TRUE(*saveScript);
    EXPECT_EQ(types, std::vector<std::string>{"Zentrav signal file(*.sig)"});
    EXPECT_NE(std::find(offered.begin(), offered.end(), deep->GetName()), offered.end());
    EXPECT_EQ(splitState, "VE-") << "a deep record can go to split files";
    {
        ZTSaveSignalDlg dialog(dir_.path().string(), system, deep->IsDeepMemory(), deep->IsDecimated(), frame);
        saveScript = sigtest::WhenModal<ZTSaveSignalDlg>([](ZTSaveSignalDlg& d) { sigtest::Accept(d, "deep"); });
        ASSERT_EQ(dialog.doModal(), int(zt::ui::kIdOk));
        EXPECT_EQ(dialog.GetTypeId(), ZTSaveSignalDlg::kTypeSignal);
        EXPECT_EQ(dialog.GetPathName(), (dir_ / "deep.sig").string());
    }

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

    // Two zoom windows, the second with its first trace hidden, go into a setup file and come
    // back from it: their displays, zoom channels, trace visibility and window times.
    const int dialogs = zoomDialog.handled();
    PlaceAt(frame, dec, 200);
    PlaceAt(frame, dec, 500);
    ASSERT_EQ(zoomDialog.handled(), dialogs + 2);
    ASSERT_NE(dec->GetZoomWindow(0).display, nullptr);
    ASSERT_NE(dec->GetZoomWindow(1).display, nullptr);
    ZTDisplay* second = dec->GetZoomWindow(1).display;
    second->HideTrace(second->GetTraceList().front());
    struct Saved {
        double start, end, trigger;
        std::vector<bool> shown;
    } saved[2];
    for (int i = 0; i < 2; ++i) {
        const ZTZoomWindow& w = dec->GetZoomWindow(i);
        saved[i] = {w.start, w.end, w.trigger, {}};
        for (ZTTrace* trace : w.display->GetTraceList())
            saved[i].shown.push_back(trace->IsShown());
    }
    EXPECT_EQ(saved[1].shown, (std::vector<bool>{false, true}));
    const zt::ui::WindowHandle before[2] = {dec->GetZoomWindow(0).display->handle(), second->handle()};
    const std::string setup = (dir_ / "deep.ini").string();
    app.SaveSetup(setup, false);
    const int zoomChannels = system->GetChannelCount();

    // File > Load Setup, as the operator gives it.
    ui_.answerFiles({setup});
    app.OnLoadSetup();
    Settle();
    for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
        ADD_FAILURE() << c.text;
    // The load cleared the zoom channels and their displays before it made them again.
    EXPECT_FALSE(before[0].isAlive());
    EXPECT_FALSE(before[1].isAlive());
    // No display of the session is left standing beside them: the decimated one and two zoom displays.
    EXPECT_EQ(std::count_if(system->views().begin(), system->views().end(),
                            [](zt::ui::View* v) {
                                const ZTViewKind kind = ZTGetViewKind(v);
                                return kind == ZTViewKind::Display || kind == ZTViewKind::DecDisplay;
                            }),
              3);
    auto* restored = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(system->GetChannelCount(), zoomChannels);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ZTZoomWindow& w = restored->GetZoomWindow(i);
        ASSERT_NE(w.display, nullptr);
        EXPECT_TRUE(w.display->IsZoomDisplay());
        EXPECT_DOUBLE_EQ(w.start, saved[i].start);
        EXPECT_DOUBLE_EQ(w.end, saved[i].end);
        EXPECT_DOUBLE_EQ(w.trigger, saved[i].trigger);
        std::vector<bool> shown;
        for (ZTTrace* trace : w.display->GetTraceList()) {
            ZTChannel* channel = ZTDisplay::ChannelOf(trace);
            EXPECT_TRUE(channel->IsZoom());
            EXPECT_EQ(channel->GetZoomNumber(), i);
            shown.push_back(trace->IsShown());
        }
        EXPECT_EQ(shown, saved[i].shown);
    }
    EXPECT_EQ(restored->GetZoomWindow(2).display, nullptr);
    app.ExitInstance();
}

// A setup holding two zoom windows and a spectrum view, loaded by a program whose board has not
// captured yet: the operator is told, the spectrum view is closed and no zoom display opens.
TEST_F(DeepViewTest, WithoutACaptureASetupBringsNoZoomDisplayBack)
{
    const std::string setup = (dir_ / "deep.ini").string();
    {
        Application app(&env_);
        ASSERT_TRUE(app.InitInstance({}));
        ZTSystem* system = app.GetSystems().front();
        ModalScript notices(ConfirmWithOk<CDecimationInfoDlg>);
        ModalScript zooms(ConfirmWithOk<ZTDialogZoomDMBChannels>);
        ASSERT_NO_FATAL_FAILURE(CaptureDeep(system));
        auto* dec = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay());
        ASSERT_NE(dec, nullptr);
        PlaceAt(app.GetMainFrame(), dec, 200);
        PlaceAt(app.GetMainFrame(), dec, 500);
        ASSERT_NE(dec->GetZoomWindow(0).display, nullptr);
        ASSERT_NE(dec->GetZoomWindow(1).display, nullptr);
        ASSERT_NE(app.GetMainFrame()->NewSpectrumView(system), nullptr);
        Settle();
        app.SaveSetup(setup, false);
        app.ExitInstance();
    }
    const std::string text = zt::testkit::readFile(setup);
    ASSERT_NE(text.find("Zoom 00]"), std::string::npos);
    ASSERT_NE(text.find("Zoom 01]"), std::string::npos);
    for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
        ADD_FAILURE() << c.text;

    // The same board on a clock that only the test could move: a capture, even a forced one (as
    // entering Deep View forces it), never ends, so no buffer ever holds data. A board that never
    // triggers would not do: the program's own trigger time-out ends its captures.
    std::string sim = SimSystems({"A"}, "256Mi");
    sim.replace(sim.find("pace = fast"), 11, "pace = manual");
    ConfigureSim(sim);
    Application app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    IDirectZentravControl* control = system->GetCard()->GetControl();
    ModalScript notices(ConfirmWithOk<CDecimationInfoDlg>);
    ModalScript zooms(ConfirmWithOk<ZTDialogZoomDMBChannels>);
    ASSERT_TRUE(system->GetCard()->SetPostTriggerSize(int64_t{40} << 20));
    ASSERT_TRUE(SettleUntil([&] { return system->GetDecDisplay() != nullptr; }));
    Settle();
    ui_.clear();
    ui_.answerFiles({setup});
    app.OnLoadSetup();
    Settle();
    ASSERT_TRUE(system->GetCard()->IsDeepView());
    EXPECT_EQ(control->GetCaptureSerial(), 0u);
    auto* dec = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay());
    ASSERT_NE(dec, nullptr);
    ASSERT_FALSE(dec->GetTraceList().empty());
    // No fetch brought samples. Holding samples is no sign of one: a board channel's buffer
    // describes the pending depth from its making on, until a fetch that finds nothing empties it;
    // on a busy machine the capture forced at the switch holds the board before that fetch comes.
    for (ZTTrace* trace : dec->GetTraceList()) {
        auto* buffer = dynamic_cast<IDirectZentravBuffer*>(ZTDisplay::ChannelOf(trace)->GetBuffer());
        ASSERT_NE(buffer, nullptr);
        ASSERT_FALSE(buffer->IsDataValid());
    }
    std::vector<std::string> boxes;
    for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
        boxes.push_back(c.text);
    EXPECT_EQ(boxes, std::vector<std::string>{"Derivative windows cannot be restored as no capture has occurred."});
    std::vector<ZTViewKind> kinds;
    for (zt::ui::View* v : system->views())
        kinds.push_back(ZTGetViewKind(v));
    EXPECT_EQ(kinds, std::vector<ZTViewKind>{ZTViewKind::DecDisplay});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dec->GetZoomWindow(i).display, nullptr) << i;
    EXPECT_EQ(zooms.handled(), 0);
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
    ModalScript notices(ConfirmWithOk<CDecimationInfoDlg>);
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

namespace {

// A setup saved in Deep View with a spectrum view beside the decimated display, loaded while the
// board runs in normal mode: the load switches to Deep View and brings both views back.
TEST_F(DeepViewTest, ADeepViewSetupWithASpectrumViewLoadsFromNormalMode)
{
    Application app(&env_);
    ASSERT_TRUE(app.InitInstance({}));
    ZTSystem* system = app.GetSystems().front();
    ZTCard* card = system->GetCard();
    ModalScript notices(ConfirmWithOk<CDecimationInfoDlg>);
    ASSERT_NO_FATAL_FAILURE(CaptureDeep(system));
    ZTMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame->NewSpectrumView(system), nullptr);
    Settle();
    auto kinds = [&] {
        std::vector<ZTViewKind> k;
        for (zt::ui::View* v : system->views())
            k.push_back(ZTGetViewKind(v));
        std::sort(k.begin(), k.end());
        return k;
    };
    const std::vector<ZTViewKind> saved = kinds();
    ASSERT_EQ(saved.size(), 2u);
    const std::string setup = (dir_ / "deep-spectrum.ini").string();
    app.SaveSetup(setup, false);

    ASSERT_TRUE(card->SetPostTriggerSize(8192));
    ASSERT_TRUE(SettleUntil([&] {
        return !card->IsDeepView() && !system->IsLeavingDeepView() && system->GetDecDisplay() == nullptr;
    })) << "the decimated display stayed after Deep View ended";
    for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
        ADD_FAILURE() << c.text;
    // The operator works in a spectrum view of the normal session when the load comes.
    zt::ui::View* normalSpectrum = frame->NewSpectrumView(system);
    ASSERT_NE(normalSpectrum, nullptr);
    frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(normalSpectrum->frame()));
    Settle();
    // File > Load Setup is greyed while a restore or a wait window runs; the operator loads once
    // the command is there.
    ASSERT_TRUE(SettleUntil([&] { return !app.IsSetupBusy(); }))
        << "Load Setup stayed greyed: restore progress " << (app.GetRestoreProgressDialog() != nullptr)
        << ", wait window " << ZTIsWaitDialogOpen();
    ui_.clear();

    ui_.answerFiles({setup});
    app.OnLoadSetup();
    ASSERT_EQ(ui_.callsOf(RecordedCall::Kind::FileDialog).size(), 1u) << "the load never asked for its file";
    EXPECT_TRUE(SettleUntil([&] { return card->IsDeepView() && kinds() == saved; }))
        << system->views().size() << " views, deep " << card->IsDeepView() << ", kinds "
        << testing::PrintToString(kinds()) << " saved " << testing::PrintToString(saved);
    for (const RecordedCall& c : ui_.callsOf(RecordedCall::Kind::MessageBox))
        ADD_FAILURE() << c.text;
    app.ExitInstance();
}

} // namespace
