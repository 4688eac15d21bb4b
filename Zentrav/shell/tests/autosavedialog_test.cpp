// The auto-save dialog through the program: the application started in-process on the simulated
// board, the dialog opened by its command through the main frame and driven by control id.
#include "shell_sim.h"

#include "com/apartment.h"
// The data-object interfaces come before any Qt header: Qt defines "slots" as a keyword.
#include "../../model/tests/signal_file.h"

#include "signal_dialogs.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/SettingValue.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "panels/ZTAutoSaveDialog.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTSigOpenDialog.h"
#include "shell/ZTStartupEnvironment.h"
#include "testkit/reference_image.h"
#include "testkit/testkit.h"
#include "ui/controls.h"
#include "uicore/message.h"
#include "uicore/recording_ui.h"
#include "win/files.h"
#include "views/ZTDisplay.h"

namespace {

namespace fs = std::filesystem;
using zt::ui::RecordedCall;

// The ids belong to two windows: Start, Stop, Apply, Save setup and Load setup are items of the
// dialog, while the others are items of its page and must be looked up through d.Page(). Click on
// the wrong one of the two fails at its null check.
constexpr zt::ui::ControlId kStart{1094}, kStop{1211}, kApply{1212}, kSaveSetup{1098}, kLoadSetup{1214},
    kEvaluate{1093}, kLongNames{1511}, kFilesPerFolder{1394}, kFilesSpin{1446}, kFolderPrefix{1088},
    kPause{1072}, kPicker{1192}, kFolder{1166}, kRecords{1086}, kPrefix{1193}, kStatus{1194}, kCycle{1206},
    kPreview{1209}, kRequired{1203}, kFree{1207};

// Qt's queue and the program's own message loop are emptied in turn, three times over, because
// handling a message in one can post to the other. One round would leave such a follow-up waiting,
// for example a status text set by a message that a Qt event posted.
void Pump()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// Worker threads report through posted messages, so waiting has to keep pumping rather than block.
// The condition is tested after each round and a last time at the deadline; false means it still
// did not hold, and callers wrap the call in an assertion.
bool PumpUntil(const std::function<bool()>& done, int ms = 30000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        if (done())
            return true;
        // The short sleep leaves the processor to the threads that capture and save, instead of
        // spinning on empty queues.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Gives what was recorded since the last ui_.clear(), so a test that expects exact boxes has to
// clear earlier ones first or know that there were none.
std::vector<std::string> BoxTexts(const zt::ui::RecordingUiServices& ui)
{
    std::vector<std::string> texts;
    for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::MessageBox))
        texts.push_back(c.text);
    return texts;
}

// Counts through sub-folders as well. The extension is compared exactly and with its dot, so
// ".sig" is meant, not "sig".
int CountFiles(const fs::path& root, const std::string& extension)
{
    int n = 0;
    std::error_code ec;
    // The error code is set when the root cannot be opened, so a folder that was never made counts
    // as 0 files instead of throwing.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
        n += it->is_regular_file() && it->path().extension() == extension;
    return n;
}

// Keeps the tests apart from stored setups: saving the last configuration does nothing, and
// restoring one reports 0 without reading a file.
class TestApplication : public ZTApplication {
public:
    using ZTApplication::ZTApplication;
    void SaveLastConfiguration() override {}
    int RestoreSetup(const std::string&, bool) override { return 0; }
};

// SetUp leaves a started application with one system, its board idle and no recorded calls. Tests
// then work inside WithDialog and look at what remains after it has returned. The application
// starts anew for each test, since gtest builds a new fixture object every time.
class AutoSaveDialogTest : public ::testing::Test {
protected:
    // Read from SetUp, not from a constructor, so an override in a derived fixture takes effect
    // before the application starts.
    virtual std::string Sim() const { return SimSystems({"A"}); }
    void SetUp() override
    {
        // The simulated boards have to be described before InitInstance, because the system and
        // card used below are taken from the application as soon as it has started.
        ConfigureSim(Sim());
        here_ = fs::current_path();
        // Relative folders now fall into the temporary folder; the dialog's default target is one
        // of them.
        fs::current_path(dir_.path());
        ASSERT_TRUE(app_.InitInstance({}));
        system_ = app_.GetSystems().front();
        card_ = system_->GetCard();
        // The dialog is to start capture itself.
        system_->StopCapture();
        // Stopping capture need not be finished when the call returns. Without this wait, a later
        // check of IsContinuous could see the capture from startup instead of the one the dialog
        // starts.
        ASSERT_TRUE(PumpUntil([&] { return !card_->GetControl()->IsContinuous(); }));
        // Drops what startup recorded, so that BoxTexts shows only what the test itself caused.
        ui_.clear();
    }
    void TearDown() override
    {
        // The probe is static and would outlive the fixture, giving the next test a false amount
        // of free space.
        ZTDlgChannelAutosave::SetFreeSpaceProbe(nullptr);
        app_.ExitInstance();
        // Has to happen before the members are destroyed, so that the process no longer stands in
        // the temporary folder when dir_ goes.
        fs::current_path(here_);
    }

    // Opens the dialog by its command through the main frame and runs body on it while it is up;
    // body ends it (Close) unless it is still open afterwards, then Close is clicked.
    void WithDialog(const std::function<void(ZTAutoSaveDialog&)>& body)
    {
        bool seen = false;
        // The timer is set before the command runs because runCommand does not come back until the
        // modal dialog has closed. The body therefore runs inside the dialog's own event loop, and
        // the captured locals stay alive all the while.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<ZTAutoSaveDialog*>(QApplication::activeModalWidget());
            // Falls back to searching the visible top-level windows when Qt does not name the
            // dialog as the active modal widget.
            if (!dialog) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = dynamic_cast<ZTAutoSaveDialog*>(w); d && d->isVisible())
                        dialog = d;
            }
            ASSERT_NE(dialog, nullptr);
            // Set before the body runs, so the check after the command tells "the dialog never
            // came up" apart from a failure within the body.
            seen = true;
            body(*dialog);
            // A fatal assertion in the body returns only from the body, so this line is still
            // reached and closes the dialog; otherwise runCommand would go on waiting.
            if (dialog->isVisible())
                Click(*dialog, zt::ui::ControlId{2});
        });
        EXPECT_TRUE(app_.GetMainFrame()->runCommand(zt::ui::CommandId{32968}));
        EXPECT_TRUE(seen);
    }

    // Sends a real mouse click, so the enabled state counts: a disabled widget would ignore the
    // click, and the test would go on as if it had been made. The assertions leave only this
    // function, not the calling test.
    static void Click(zt::ui::Dialog& d, zt::ui::ControlId id)
    {
        QWidget* w = d.item(id);
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->isEnabled()) << id.value;
        QTest::mouseClick(w, Qt::LeftButton);
        Pump();
    }

    // Aims at the middle of the row's state image, the part of the row that toggles the check. The
    // event goes to the viewport because Qt item views take mouse input there and the rectangle is
    // in its coordinates. Rows count from 0 among the top-level items.
    static void ClickState(ZTAutoSaveDialog& d, int row)
    {
        ZTAutoSaveTreeCtrl* tree = d.Tree();
        QTreeWidgetItem* item = tree->topLevelItem(row);
        ASSERT_NE(item, nullptr);
        const QRect r = tree->stateImageRect(item);
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, r.center());
        Pump();
    }

    // The texts come in the order of Items(), and the tests compare them with row numbers, so row
    // 0 is "Ch 01" and row 1 "Ch 02".
    static std::vector<std::string> TreeTexts(ZTAutoSaveDialog& d)
    {
        std::vector<std::string> texts;
        for (auto* it : d.Tree()->Items())
            texts.push_back(d.Tree()->itemText(it));
        return texts;
    }

    // Imitates the message a running channel sends. Status sits in the low 16 bits and the counter
    // above it: status 3 with counter 6 gives 3 + 6 * 65536 = 393219. The counter must therefore
    // fit in 16 bits. The channel travels as its serial number, not as a pointer, and has to exist
    // in the system.
    void PostProgress(ZTAutoSaveDialog& d, int status, uint32_t counter, const char* channel)
    {
        zt::ui::post(d.Page()->handle(), ChannelAutoSaveInfo::kProgressMessage, uintptr_t(status) | (counter << 16),
                     std::intptr_t(system_->FindChannel(channel)->GetSerial()));
        Pump();
    }

    // Order matters among these members. dir_ comes first because the next two build their paths
    // from it, and the environment is set before app_ is constructed. Destruction runs backwards,
    // so app_ goes while the variables and the folder are still there.
    zt::testkit::TempDir dir_{"autosave"};
    zt::testkit::ScopedEnv registry_{"ZENTRAV_REGISTRY", (dir_ / "registry").string()};
    zt::testkit::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
    zt::testkit::ScopedEnv splash_{kZTTestSplashMs, "0"};
    zt::testkit::ScopedEnv close_{kZTTestCloseAfterMs, std::nullopt};
    zt::ui::RecordingUiServices ui_;
    ZTStartupEnvironment env_;
    TestApplication app_{&env_};
    // Neither pointer owns anything: both point into what the application holds and are good from
    // SetUp until ExitInstance.
    ZTSystem* system_ = nullptr;
    ZTCard* card_ = nullptr;
    fs::path here_;
};

TEST_F(AutoSaveDialogTest, TheTreeListsTheShownBoardFedChannelsAndAClickChecksOne)
{
    // A math channel of Ch 01 is listed; a file channel is not.
    ZTChannel* ch1 = system_->FindChannel("Ch 01");
    ASSERT_NE(ch1, nullptr);
    ASSERT_TRUE(system_->AddChannel(new ZTChannel(ch1, system_, 5, nullptr)));
    // A new channel is appended at the end, so the last index finds it; its name is read back
    // rather than assumed.
    const std::string math = system_->GetChannelAt(system_->GetChannelCount() - 1)->GetName();
    WriteSignalFile((dir_ / "file.sig").string());
    const int before = system_->GetChannelCount();
    // The answer has to be armed before LoadChannel, which opens the file dialog modally and would
    // otherwise wait for a user.
    auto opened = sigtest::WhenModal<ZTSigOpenDialog>(
        [&](ZTSigOpenDialog& d) { sigtest::Accept(d, (dir_ / "file.sig").string()); });
    system_->LoadChannel(GetActiveDisplay());
    EXPECT_TRUE(*opened);
    // Proves that the file channel really is in the system, so its absence from the tree below
    // comes from the dialog's choice and not from a failed load.
    ASSERT_EQ(system_->GetChannelCount(), before + 1);
    Pump();
    ui_.clear();

    // Together with the check inside the dialog, this shows that opening it creates the node,
    // before Apply or Start is clicked.
    ASSERT_EQ(system_->GetAutoSaveSetup(), nullptr);
    WithDialog([&](ZTAutoSaveDialog& d) {
        EXPECT_EQ(TreeTexts(d), (std::vector<std::string>{"Ch 01", "Ch 02", math}));
        // The first opening made the system's node; nothing is checked, so Start and Stop wait.
        EXPECT_NE(system_->GetAutoSaveSetup(), nullptr);
        EXPECT_FALSE(d.isItemEnabled(kStart));
        EXPECT_FALSE(d.isItemEnabled(kStop));
        EXPECT_FALSE(d.Page()->isItemEnabled(kEvaluate));
        EXPECT_TRUE(d.isItemEnabled(kApply));

        ClickState(d, 1);
        // The toggled row has to be the one clicked, and the count of 1 shows that no other row
        // changed with it.
        EXPECT_TRUE(d.Tree()->IsChecked(d.Tree()->topLevelItem(1)));
        EXPECT_EQ(d.Tree()->GetCheckedCount(), 1);
        EXPECT_TRUE(d.isItemEnabled(kStart));
        EXPECT_TRUE(d.isItemEnabled(kStop));
        EXPECT_TRUE(d.Page()->isItemEnabled(kEvaluate));
        EXPECT_TRUE(d.Tree()->selectedItems().isEmpty()); // the click selects nothing
        EXPECT_NE(d.Page()->itemText(kRequired), "");
        // rfind with position 0 looks only at the start of the text, so this is a "begins with"
        // test; the rest of the name is left open.
        EXPECT_EQ(d.Page()->itemText(kPreview).rfind("AS_CH02-", 0), 0u);

        // The tree draws the state images at the rows' rectangles.
        const QImage shot = d.Tree()->viewport()->grab().toImage();
        const QRect checked = d.Tree()->stateImageRect(d.Tree()->topLevelItem(1));
        const QRect unchecked = d.Tree()->stateImageRect(d.Tree()->topLevelItem(0));
        // Counts dark pixels in a rectangle given in viewport coordinates. The grab may have more
        // pixels than the viewport has units on a scaled screen, hence the conversion: at a scale
        // of 2, x = 10 is read at pixel 20.
        auto dark = [&](const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += qGray(shot.pixel(x * shot.width() / d.Tree()->viewport()->width(),
                                          y * shot.height() / d.Tree()->viewport()->height())) < 80;
            return n;
        };
        // Both rows draw a box, so only the check mark makes the difference; the margin of 5
        // pixels keeps a stray pixel from passing for a mark.
        EXPECT_GT(dark(checked), dark(unchecked) + 5);
    });
}

TEST_F(AutoSaveDialogTest, WithASpectrumViewActiveNothingIsListed)
{
    // The system still has its channels here. Only the kind of the active view differs from the
    // first test, and it alone empties the list.
    ASSERT_NE(app_.GetMainFrame()->NewSpectrumView(system_), nullptr);
    Pump();
    WithDialog([&](ZTAutoSaveDialog& d) {
        EXPECT_TRUE(TreeTexts(d).empty());
        EXPECT_FALSE(d.isItemEnabled(kStart));
        EXPECT_FALSE(d.Page()->isItemEnabled(kEvaluate));
    });
}

// A math channel of Ch 01 saving (with Ch 01, or alone) is removed by the model mid-run, as a
// restore or a closing system removes it: it leaves the run. The delete command itself refuses
// while capture runs continuously.
class AutoSaveRemovalTest : public AutoSaveDialogTest {
protected:
    // Starts the run, waits for the math channel's first record, removes it and hands the dialog on.
    void RunAndRemoveMath(bool withCh1, const std::function<void(ZTAutoSaveDialog&, ZTChannel* ch1)>& after)
    {
        // The math channel is computed from Ch 01, which therefore keeps being captured even in
        // the case where it is not saved itself.
        ZTChannel* ch1 = system_->FindChannel("Ch 01");
        ASSERT_TRUE(system_->AddChannel(new ZTChannel(ch1, system_, 5, nullptr)));
        ZTChannel* math = system_->GetChannelAt(system_->GetChannelCount() - 1);
        const std::string mathName = math->GetName();
        // Lets the views take in the new channel before the dialog builds its tree.
        Pump();
        WithDialog([&](ZTAutoSaveDialog& d) {
            // The click below picks the last row, so the math channel has to be there.
            ASSERT_EQ(TreeTexts(d).back(), mathName);
            if (withCh1)
                ClickState(d, 0);
            ClickState(d, int(TreeTexts(d).size()) - 1);
            ZTDlgChannelAutosave& page = *d.Page();
            page.setItemText(kFolder, (dir_ / "removed").string());
            // Far more records than can matter here: the run must still be going when the channel
            // is taken away.
            page.setItemText(kRecords, "10000");
            Click(page, kPause);
            Click(d, kStart);
            // An empty list of boxes means that Start accepted the target; a refusal would show
            // its message here and not as a timeout in the wait below.
            ASSERT_EQ(BoxTexts(ui_), std::vector<std::string>{});
            // The counter going above 0 marks the first record, so the removal hits a channel that
            // is truly saving and not one still waiting to start.
            ASSERT_TRUE(PumpUntil([&] { return math->GetAutoSaveInfo()->GetCounter() > 0; }, 60000));
            // The user's delete is refused at this moment, while RemoveChannel goes past that
            // question, which is the path under test.
            EXPECT_FALSE(system_->CanDeleteChannel(math));
            system_->RemoveChannel(math);
            Pump();
            // Looked up by the saved name, because the math pointer must not be used once the
            // channel has been removed.
            EXPECT_EQ(system_->FindChannel(mathName), nullptr);
            after(d, ch1);
        });
    }
};

TEST_F(AutoSaveRemovalTest, TheOtherChannelGoesOnSaving)
{
    RunAndRemoveMath(true, [&](ZTAutoSaveDialog& d, ZTChannel* ch1) {
        ASSERT_TRUE(card_->GetControl()->IsContinuous());
        // The count is taken after the removal, and two more records are asked for, so one record
        // already under way at that moment is not enough to pass.
        const uint32_t before = ch1->GetAutoSaveInfo()->GetCounter();
        ASSERT_TRUE(PumpUntil([&] { return ch1->GetAutoSaveInfo()->GetCounter() >= before + 2; }, 60000))
            << d.Page()->itemText(kStatus);
        // The status line must now speak of the remaining channel and no longer of the one
        // removed.
        EXPECT_EQ(d.Page()->itemText(kStatus).rfind("Ch 01 ", 0), 0u) << d.Page()->itemText(kStatus);
        EXPECT_TRUE(d.isItemEnabled(kStop));
        Click(d, kStop);
        EXPECT_FALSE(ch1->GetAutoSaveInfo()->IsActive());
        // The channel is inactive right after the click, but the dialog returns to idle only when
        // the end of the run has come through the message queue. Capture is therefore checked
        // after this wait.
        ASSERT_TRUE(PumpUntil([&] { return d.isItemEnabled(kStart); }, 60000));
        EXPECT_FALSE(card_->GetControl()->IsContinuous());
    });
}

TEST_F(AutoSaveRemovalTest, RemovingTheLastChannelEndsTheRun)
{
    RunAndRemoveMath(false, [&](ZTAutoSaveDialog& d, ZTChannel*) {
        // Nobody clicks Stop here: Start becoming available again is the dialog noticing by itself
        // that no channel is left to save.
        ASSERT_TRUE(PumpUntil([&] { return d.isItemEnabled(kStart); }, 60000));
        EXPECT_FALSE(d.isItemEnabled(kStop));
        // The capture the run started goes with it.
        EXPECT_FALSE(card_->GetControl()->IsContinuous());
    });
}

TEST_F(AutoSaveDialogTest, LongNamesAndThePauseBoxSwitchTheirFields)
{
    WithDialog([&](ZTAutoSaveDialog& d) {
        ZTDlgChannelAutosave& page = *d.Page();
        EXPECT_TRUE(page.isItemChecked(kLongNames));
        // The spin control beside the record count; its upper limit follows the long-names box.
        auto* spin = dynamic_cast<zt::ui::UpDown*>(page.item(zt::ui::ControlId{1061}));
        ASSERT_NE(spin, nullptr);
        EXPECT_EQ(spin->upper(), 2147483647);
        page.setItemText(kRecords, "50000");
        // The box starts checked, so this click turns long names off. The limit drops from the
        // largest 32-bit integer to 10000, and the 50000 typed just before is cut to 10000.
        Click(page, kLongNames);
        EXPECT_FALSE(page.isItemEnabled(kFilesPerFolder));
        EXPECT_FALSE(page.isItemEnabled(kFilesSpin));
        EXPECT_FALSE(page.isItemEnabled(kFolderPrefix));
        EXPECT_EQ(spin->upper(), 10000);
        EXPECT_EQ(page.itemText(kRecords), "10000");
        // Turning long names on again frees the fields and the limit.
        Click(page, kLongNames);
        EXPECT_TRUE(page.isItemEnabled(kFilesPerFolder));
        EXPECT_EQ(spin->upper(), 2147483647);

        auto* picker = dynamic_cast<zt::ui::TimePicker*>(page.item(kPicker));
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->displayFormat(), "HH 'h' mm 'm' s 's'");
        picker->setHms(1, 2, 5);
        EXPECT_EQ(picker->text(), "01 h 02 m 5 s");
        // Checking the box shows a pause of zero and locks the picker, but the time set before is
        // kept aside: the second click brings back 1 h 2 m 5 s.
        Click(page, kPause);
        EXPECT_EQ(picker->text(), "00 h 00 m 0 s");
        EXPECT_FALSE(picker->isEnabled());
        Click(page, kPause);
        EXPECT_EQ(picker->text(), "01 h 02 m 5 s");
        EXPECT_TRUE(picker->isEnabled());

        // Apply keeps the pause in milliseconds in the system's node.
        Click(d, kApply);
        const ZTBaseSettingValue* delay = system_->GetAutoSaveSetup()->GetRestoredItem("InterSampleDelay");
        ASSERT_NE(delay, nullptr);
        int32_t ms = 0;
        delay->GetInt(&ms);
        // 1 h 2 m 5 s is 3600 + 120 + 5 = 3725 seconds, thus 3,725,000 milliseconds. The picker
        // was unlocked again before Apply, so the set time counts and not the zero.
        EXPECT_EQ(ms, 3'725'000);

        // A non-numeric count is refused with a message before anything is applied.
        ui_.clear();
        page.setItemText(kRecords, "12x");
        Click(d, kApply);
        EXPECT_EQ(BoxTexts(ui_), (std::vector<std::string>{"Please enter an integer."}));
    });
}

TEST_F(AutoSaveDialogTest, AnUnusableTargetGivesItsMessageAndNothingStarts)
{
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ZTDlgChannelAutosave& page = *d.Page();
        // One unusable target: the folder typed in, the free bytes the probe reports, and the
        // exact message expected.
        struct Row {
            std::string folder;
            int64_t free;
            std::string message;
        };
        fs::create_directories(dir_ / "locked");
        zt::testkit::writeFile(dir_ / "plain.txt", "a file, not a folder");
        fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        // Asks the system instead of trusting the mode bits, since root may write despite them. In
        // that case the locked folder is a usable target, and its row is left out.
        const bool rootCanWrite = ::access((dir_ / "locked").c_str(), W_OK) == 0;
        // The first two rows report 1 TiB free, so only the folder can be at fault. The last has a
        // folder that could be made but just 100 bytes of room, so it gets as far as the space
        // check.
        std::vector<Row> rows = {
            {(dir_ / "missing" / "deeper").string(), 1LL << 40,
             "A non-existing directory was specified: " + (dir_ / "missing" / "deeper").string()},
            // Under a plain file no folder can be made, whoever asks (root too).
            {(dir_ / "plain.txt" / "autosave").string(), 1LL << 40,
             "A non-existing directory was specified: " + (dir_ / "plain.txt" / "autosave").string()},
            {(dir_ / "out").string(), 100, "The required disk space exceeds the available one on the selected drive."},
        };
        if (!rootCanWrite)
            rows.push_back({(dir_ / "locked").string(), 1LL << 40,
                            "The specified directory cannot be written to: " + (dir_ / "locked").string()});
        for (const Row& r : rows) {
            SCOPED_TRACE(r.folder);
            // The probe holds its own copy of the number and stays in force until the next row or
            // TearDown replaces it.
            ZTDlgChannelAutosave::SetFreeSpaceProbe([free = r.free](const std::string&) { return free; });
            ui_.clear();
            page.setItemText(kFolder, r.folder);
            Click(d, kStart);
            EXPECT_EQ(BoxTexts(ui_), (std::vector<std::string>{r.message}));
            EXPECT_FALSE(system_->FindChannel("Ch 01")->GetAutoSaveInfo()->IsActive());
            EXPECT_FALSE(card_->GetControl()->IsContinuous());
            // Being idle again is also what lets the next row click Start, since Click insists on
            // an enabled button.
            EXPECT_TRUE(d.isItemEnabled(kStart));
            EXPECT_FALSE(d.isItemEnabled(kStop));
        }
        // Gives the owner full rights back before the temporary folder is removed.
        fs::permissions(dir_ / "locked", fs::perms::owner_all);
    });
}

// A board whose trigger never comes: the channels wait for their first record until stopped, so
// only the messages posted here move the line.
class AutoSaveDialogWaitingTest : public AutoSaveDialogTest {
protected:
    // Extends the usual board description by one line, so these tests differ from the others only
    // in the missing trigger.
    std::string Sim() const override { return SimSystems({"A"}) + "trigger = never\n"; }
};

TEST_F(AutoSaveDialogWaitingTest, ProgressMessagesDriveTheStatusLine)
{
    card_->SetTriggerTimeout(-1);
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ClickState(d, 1);
        ZTDlgChannelAutosave& page = *d.Page();
        page.setItemText(kFolder, (dir_ / "runs").string());
        page.setItemText(kRecords, "10000");
        Click(d, kStart);
        ASSERT_TRUE(BoxTexts(ui_).empty());
        EXPECT_TRUE(card_->GetControl()->IsContinuous());
        EXPECT_FALSE(d.isItemEnabled(kStart));
        EXPECT_TRUE(d.isItemEnabled(kStop));
        // Two channels are checked, and the line begins with the first one; numbering starts at 1
        // although no record exists yet.
        EXPECT_EQ(page.itemText(kStatus), "Ch 01 Waiting for trigger # 1...");
        Pump();

        // The counter holds the records already done, so 6 is shown as record 7. The message also
        // moves the line from Ch 01 to Ch 02.
        PostProgress(d, 3, 6, "Ch 02");
        EXPECT_EQ(page.itemText(kStatus), "Ch 02 Saving record 7...");
        // Done for both channels: idle buttons, and the capture the dialog started is stopped.
        for (ZTChannel* c : {system_->FindChannel("Ch 01"), system_->FindChannel("Ch 02")})
            c->StopAutoSave();
        // Stopping the channels directly bypasses the Stop button: the dialog learns of it only
        // through messages, so the text is waited for.
        ASSERT_TRUE(PumpUntil([&] { return page.itemText(kStatus) == "Done ..."; }));
        EXPECT_TRUE(d.isItemEnabled(kStart));
        EXPECT_FALSE(d.isItemEnabled(kStop));
        EXPECT_FALSE(card_->GetControl()->IsContinuous());
        // The target folder is open for editing again once the run has ended.
        EXPECT_TRUE(page.isItemEnabled(kFolder));

    });
}

TEST_F(AutoSaveDialogWaitingTest, AnErrorFromOneChannelEndsTheRunsDisplay)
{
    card_->SetTriggerTimeout(-1);
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ZTDlgChannelAutosave& page = *d.Page();
        page.setItemText(kFolder, (dir_ / "runs").string());
        page.setItemText(kRecords, "10000");
        Click(d, kStart);
        ASSERT_TRUE(BoxTexts(ui_).empty());
        ASSERT_TRUE(card_->GetControl()->IsContinuous());
        Pump();

        // The failure path a worker takes; stopping capture then forces one more trigger, which
        // must not bring the finished channel back onto the line.
        ChannelAutoSaveInfo* info = system_->FindChannel("Ch 01")->GetAutoSaveInfo();
        // Passes the info's own current generation, so the failure counts for the run now in
        // progress.
        info->OnRecordFailed(info->GetGeneration());
        Pump();
        Pump();
        // With no file to blame, the line has only the general text; a failed save adds a colon
        // and the path, as the next test shows. The leading space belongs to the text.
        EXPECT_EQ(page.itemText(kStatus), " An error has occurred ...");
        EXPECT_TRUE(d.isItemEnabled(kStart));
        EXPECT_FALSE(d.isItemEnabled(kStop));
        EXPECT_FALSE(card_->GetControl()->IsContinuous());
        EXPECT_TRUE(page.isItemEnabled(kFolder));
    });
}

// A run whose channel folder cannot be made (a plain file holds its name): the worker's failed
// save reaches the line, not a silent "Done", naming the file and the system's reason there and
// once in a box.
TEST_F(AutoSaveDialogTest, AFailedSaveShowsTheErrorLine)
{
    const fs::path target = dir_ / "blocked";
    fs::create_directories(target);
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ZTDlgChannelAutosave& page = *d.Page();
        page.setItemText(kFolder, target.string());
        page.setItemText(kRecords, "3");
        Click(page, kPause);
        // The channel folders are named from this prefix, which the page makes up itself, so it
        // has to be read before the blocking files can take those names.
        const std::string prefix = page.itemText(kFolderPrefix);
        for (const char* ch : {"_CH01", "_CH02"})
            std::ofstream(target / (prefix + ch)) << "not a folder";
        Click(d, kStart);
        // Stops at "_CH0", before the channel's last digit, so a file of either channel fits.
        const std::string error = " An error has occurred: " + (target / (prefix + "_CH0")).string();
        ASSERT_TRUE(PumpUntil([&] { return page.itemText(kStatus).rfind(error, 0) == 0; }, 60000))
            << page.itemText(kStatus);
        const std::string line = page.itemText(kStatus);
        // strlen leaves out the closing null, so exactly the tail of the line is compared. The
        // reason is the system's text for a path that leads through a plain file.
        EXPECT_EQ(line.substr(line.size() - std::strlen(".sig: Not a directory")), ".sig: Not a directory") << line;
        EXPECT_TRUE(d.isItemEnabled(kStart));
        EXPECT_FALSE(d.isItemEnabled(kStop));
        EXPECT_FALSE(card_->GetControl()->IsContinuous());
        // Both channels failed: one box, naming a file and the reason as the line does.
        Pump();
        const std::vector<std::string> boxes = BoxTexts(ui_);
        // The pump before this gives a second box the chance to appear, so a size of 1 means the
        // failure was reported once.
        ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
        EXPECT_NE(boxes[0].find("\n" + (target / (prefix + "_CH0")).string()), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(".sig: Not a directory"), std::string::npos) << boxes[0];
    });
    // Checked after the dialog has closed, so the channel has to be free of the run and not merely
    // shown as stopped.
    EXPECT_FALSE(system_->FindChannel("Ch 01")->GetAutoSaveInfo()->IsActive());
}

// A run that cannot write its first record, because its channel folders' names are held by plain
// files or because its file names are longer than the file system takes: the line names the file,
// and the run takes back the folders it made, so the target holds what it held before.
struct FailedRun {
    const char* what;
    // When true, plain files take the channel folders' names before Start, so making the folders
    // fails; when false, the names are free and the length below causes the failure.
    bool blockFolders;
    // Number of letters in the file-name prefix. 300 is beyond the 255 bytes that the usual Linux
    // file systems allow for one name, while 3 is harmless.
    int prefixLength;
};

// gtest finds this by argument-dependent lookup and prints the case's name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const FailedRun& run, std::ostream* os) { *os << run.what; }

class AutoSaveFailureTest : public AutoSaveDialogTest, public ::testing::WithParamInterface<FailedRun> {};

TEST_P(AutoSaveFailureTest, NamesTheFileAndLeavesNoFolder)
{
    const FailedRun& c = GetParam();
    const fs::path target = dir_ / "target";
    fs::create_directories(target);
    // Sorted because a directory is walked in no fixed order, and two listings are compared as
    // vectors. Only the top level is read, which is where channel folders appear.
    const auto listed = [&] {
        std::vector<fs::path> paths;
        for (const auto& e : fs::directory_iterator(target))
            paths.push_back(e.path());
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    std::vector<fs::path> before;
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ZTDlgChannelAutosave& page = *d.Page();
        page.setItemText(kFolder, target.string());
        page.setItemText(kRecords, "3");
        page.setItemText(kPrefix, std::string(static_cast<size_t>(c.prefixLength), 'P'));
        Click(page, kPause);
        const std::string prefix = page.itemText(kFolderPrefix);
        if (c.blockFolders)
            for (const char* ch : {"_CH01", "_CH02"})
                std::ofstream(target / (prefix + ch)) << "not a folder";
        // Taken after the blocking files are written and just before Start, so they count as part
        // of what must remain.
        before = listed();
        Click(d, kStart);
        const std::string error = " An error has occurred: " + (target / (prefix + "_CH0")).string();
        ASSERT_TRUE(PumpUntil([&] { return page.itemText(kStatus).rfind(error, 0) == 0; }, 60000))
            << page.itemText(kStatus);
        EXPECT_TRUE(d.isItemEnabled(kStart));
        EXPECT_FALSE(d.isItemEnabled(kStop));
    });
    EXPECT_FALSE(system_->FindChannel("Ch 01")->GetAutoSaveInfo()->IsActive());
    // With blocked folders the two plain files must still be there and nothing else; with the long
    // prefix the target was empty and has to be empty again, although a folder could be made in
    // it.
    EXPECT_EQ(listed(), before);
}

// The name function gives each case a readable suffix such as "BlockedFolders" in place of an
// index. gtest takes only letters, digits and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Runs, AutoSaveFailureTest,
                         ::testing::Values(FailedRun{"BlockedFolders", true, 3}, FailedRun{"NamesTooLong", false, 300}),
                         [](const auto& info) { return std::string(info.param.what); });

// An auto-save that meets a disk with no room (taken after the dialog's own look at the free
// space, as by another program): the line and one box name the record's file and the system's
// reason, and the run ends.
class AutoSaveNoRoomTest : public AutoSaveDialogTest {
protected:
    // Runs one failing save and checks line, capture and box. The callback is called with the
    // folder prefix after the dialog has filled it in and before Start, so the room disappears
    // only once the dialog is up.
    void ExpectNoRoomNamed(const fs::path& target, const std::function<void(const std::string& prefix)>& takeTheRoom)
    {
        // Reports 1 TiB whatever the disk holds, so the dialog's own space check passes and the
        // failure has to come from the save itself.
        ZTDlgChannelAutosave::SetFreeSpaceProbe([](const std::string&) { return int64_t{1} << 40; });
        WithDialog([&](ZTAutoSaveDialog& d) {
            ClickState(d, 0);
            ZTDlgChannelAutosave& page = *d.Page();
            page.setItemText(kFolder, target.string());
            page.setItemText(kRecords, "3");
            const std::string prefix = page.itemText(kFolderPrefix);
            takeTheRoom(prefix);
            Click(d, kStart);
            const std::string error = " An error has occurred: " + (target / (prefix + "_CH0")).string();
            ASSERT_TRUE(PumpUntil([&] { return page.itemText(kStatus).rfind(error, 0) == 0; }, 60000))
                << page.itemText(kStatus);
            const std::string line = page.itemText(kStatus);
            const std::string reason = ".sig: No space left on device";
            // The sizes are unsigned: on a line shorter than the reason, the subtraction below
            // would wrap round and substr would throw.
            ASSERT_GE(line.size(), reason.size());
            EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << line;
            EXPECT_FALSE(card_->GetControl()->IsContinuous());
            Pump();
            const std::vector<std::string> boxes = BoxTexts(ui_);
            ASSERT_EQ(boxes.size(), 1u) << testing::PrintToString(boxes);
            EXPECT_NE(boxes[0].find("\n" + (target / (prefix + "_CH0")).string()), std::string::npos) << boxes[0];
            EXPECT_NE(boxes[0].find(reason), std::string::npos) << boxes[0];
        });
    }
};

TEST_F(AutoSaveNoRoomTest, AnAutoSaveOntoAFullDiskNamesTheFileAndTheReason)
{
    const fs::path target = dir_ / "full";
    // Needs a small file system mounted at the target, which not every machine permits; the test
    // is then skipped with the reason, and the next one covers the message without a mount.
    zt::testkit::FullFileSystem disk(target);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why() << "; the failure seam's test covers the message";
    ExpectNoRoomNamed(target, [&](const std::string&) { ASSERT_TRUE(disk.fill()); });
}

TEST_F(AutoSaveNoRoomTest, AnAutoSaveThatMeetsNoRoomNamesTheFileAndTheReason)
{
    const fs::path target = dir_ / "no-room";
    fs::create_directories(target);
    std::vector<fs::path> folders;
    ExpectNoRoomNamed(target, [&](const std::string& prefix) {
        // A channel's records go to its own folder, with long names into numbered sub-folders.
        for (const char* ch : {"_CH01", "_CH02"})
            for (const fs::path& folder : {target / (prefix + ch), target / (prefix + ch) / "Folder.00001"}) {
                // Each folder is remembered as it is armed, so the same list can disarm it at the
                // end.
                folders.push_back(folder);
                zt::win::injectSaveFailureForTests(folder, zt::win::FileError::NoSpace);
            }
    });
    // The injected failures are tied to folder paths, not to the dialog, so they are taken back
    // one by one after it has closed.
    for (const fs::path& folder : folders)
        zt::win::injectSaveFailureForTests(folder, zt::win::FileError::None);
}

// The texts that depend on the clock, the machine and the temporary folder are pinned so that the
// grabs show only what the dialog itself decides.
void PinVariableTexts(ZTDlgChannelAutosave& page)
{
    // These edits only replace what the fields show for the picture. The caller has to put a
    // usable folder back before it clicks Start.
    page.setItemText(kFolder, "/data/zentrav");
    page.setItemText(kFolderPrefix, "2026-01-02_03-04-05");
    page.setItemText(kFree, "1,000,000,000 bytes");
    page.setItemText(kPreview, "");
    Pump();
}

TEST_F(AutoSaveDialogWaitingTest, TheIdleAndTheRunningDialogLookAsKept)
{
    card_->SetTriggerTimeout(-1);
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ZTDlgChannelAutosave& page = *d.Page();
        page.setItemText(kRecords, "25");
        PinVariableTexts(page);

        // The tree rows: the checked image at row 0's state rectangle, the unchecked one at row 1's.
        ZTAutoSaveTreeCtrl* tree = d.Tree();
        const zt::gdi::ImageList* states = tree->stateImageList();
        ASSERT_NE(states, nullptr);
        const QImage view = tree->viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // Compares the drawn row with the list's own image pixel by pixel. Pixels that are not
        // fully opaque are passed over, because they mix with the row's background. An image
        // without a single opaque pixel counts as no match, so an empty one cannot pass.
        const auto showsState = [&](int row, int state) {
            const QRect r = tree->stateImageRect(tree->topLevelItem(row));
            const QImage want = states->image(state).convertToFormat(QImage::Format_ARGB32);
            int opaque = 0, same = 0;
            for (int y = 0; y < want.height(); ++y)
                for (int x = 0; x < want.width(); ++x) {
                    const QRgb w = want.pixel(x, y);
                    if (qAlpha(w) < 255)
                        continue;
                    ++opaque;
                    same += view.pixel(r.left() + x, r.top() + y) == w;
                }
            return opaque > 0 && same == opaque;
        };
        // Index 2 is the checked image and index 1 the unchecked one.
        EXPECT_TRUE(showsState(0, 2));
        EXPECT_TRUE(showsState(1, 1));
        // The counter-check: if the two images could not be told apart, the two lines above would
        // prove nothing.
        EXPECT_FALSE(showsState(0, 1));

        ZT_EXPECT_MATCHES_REFERENCE(d.grab().toImage(), "autosave-idle");

        // The pinned folder served only for the picture, so a real one goes in before Start.
        page.setItemText(kFolder, (dir_ / "runs").string());
        Click(d, kStart);
        ASSERT_TRUE(BoxTexts(ui_).empty());
        ASSERT_EQ(page.itemText(kStatus), "Ch 01 Waiting for trigger # 1...");
        // Pinned a second time because the folder has just been changed and the running state is
        // to be compared under the same fixed texts.
        PinVariableTexts(page);
        ZT_EXPECT_MATCHES_REFERENCE(d.grab().toImage(), "autosave-running");
        // The trigger never comes, so the run would not end by itself; it is stopped before the
        // dialog closes.
        Click(d, kStop);
    });
}

TEST_F(AutoSaveDialogTest, ARealRunWritesTheFilesAndStopsCapture)
{
    const fs::path target = dir_ / "real";
    std::string firstPrefix;
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ClickState(d, 1);
        ZTDlgChannelAutosave& page = *d.Page();
        page.setItemText(kFolder, target.string());
        page.setItemText(kRecords, "5");
        page.setItemText(kPrefix, "RUN");
        Click(page, kPause); // no pause between records
        // Must be read before Start: the page moves to a new prefix once the run is done, and the
        // files below lie under the old one.
        firstPrefix = page.itemText(kFolderPrefix);
        Click(d, kStart);
        ASSERT_TRUE(BoxTexts(ui_).empty());
        ASSERT_TRUE(PumpUntil([&] { return page.itemText(kStatus) == "Done ..."; }, 60000))
            << page.itemText(kStatus);
        EXPECT_FALSE(card_->GetControl()->IsContinuous());
        EXPECT_TRUE(d.isItemEnabled(kStart));
        // The next run gets folders of its own.
        EXPECT_NE(page.itemText(kFolderPrefix), firstPrefix);
    });
    for (const char* ch : {"_CH01", "_CH02"}) {
        // Each channel has its own folder, and with long names the records go into numbered
        // sub-folders. Five records fit in the first, from "RUN_CH01-1.sig" on.
        const fs::path folder = target / (firstPrefix + ch) / "Folder.00001";
        EXPECT_EQ(CountFiles(folder, ".sig"), 5) << folder;
        EXPECT_TRUE(fs::exists(folder / (std::string("RUN") + ch + "-1.sig"))) << folder;
    }
    // The system keeps what the run used.
    const ZTBaseSettingValue* channels = system_->GetAutoSaveSetup()->GetRestoredItem("Channels");
    ASSERT_NE(channels, nullptr);
    std::string names;
    channels->GetString(&names);
    // The checked channels are kept as one comma-separated text, with the last row first.
    EXPECT_EQ(names, "Ch 02,Ch 01");
}

// The dialog's own folder, ".\Autosave" below the current folder, takes the records once applied,
// also with an empty prefix (each name then starts at the channel's part).
TEST_F(AutoSaveDialogTest, TheDefaultFolderAndAnEmptyPrefixTakeTheRecords)
{
    std::string folderPrefix;
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ZTDlgChannelAutosave& page = *d.Page();
        // The field shows a Windows-style path, yet the records are found in "Autosave" below the
        // current folder, which SetUp placed in the temporary folder.
        EXPECT_EQ(page.itemText(kFolder), ".\\Autosave");
        page.setItemText(kRecords, "3");
        page.setItemText(kPrefix, "");
        Click(page, kPause);
        Click(d, kApply);
        // Read after Apply and before Start, so it is the prefix that this run uses for its
        // folders.
        folderPrefix = page.itemText(kFolderPrefix);
        Click(d, kStart);
        ASSERT_TRUE(PumpUntil([&] { return page.itemText(kStatus) == "Done ..."; }, 60000)) << page.itemText(kStatus);
    });
    const fs::path folder = dir_ / "Autosave" / (folderPrefix + "_CH01") / "Folder.00001";
    EXPECT_EQ(CountFiles(folder, ".sig"), 3) << folder;
    // With nothing in front, "_CH01-1.sig" is what remains of a name like "RUN_CH01-1.sig".
    EXPECT_TRUE(fs::exists(folder / "_CH01-1.sig")) << folder;
}

TEST_F(AutoSaveDialogTest, CloseDuringAFastBenchmarkStopsEverythingAndGivesTheBoardBack)
{
    // The benchmark puts its own trigger timeout of 0 on the board, so the earlier value is noted
    // here and must be back at the end.
    const int timeout = card_->GetTriggerTimeout();
    fs::path bench;
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ZTDlgChannelAutosave& page = *d.Page();
        page.setItemText(kFolder, (dir_ / "bench").string());
        Click(page, kEvaluate);
        ASSERT_TRUE(BoxTexts(ui_).empty());
        // The folder has to be asked for while the benchmark runs, since the page forgets it when
        // the benchmark finishes.
        bench = page.BenchmarkFolder();
        ASSERT_FALSE(bench.empty());
        EXPECT_EQ(card_->GetTriggerTimeout(), 0);
        EXPECT_TRUE(card_->GetControl()->IsContinuous());
        // Closes in the middle of the benchmark. What follows is checked after WithDialog has
        // returned, so the cleaning up must be complete by then.
        Click(d, zt::ui::ControlId{2});
    });
    EXPECT_FALSE(system_->FindChannel("Ch 01")->GetAutoSaveInfo()->IsActive());
    EXPECT_EQ(card_->GetTriggerTimeout(), timeout);
    EXPECT_FALSE(card_->GetControl()->IsContinuous());
    EXPECT_FALSE(fs::exists(bench));
}

TEST_F(AutoSaveDialogTest, TheBenchmarkShowsOneCycleAndLeavesNothingBehind)
{
    const int timeout = card_->GetTriggerTimeout();
    fs::path firstFolder;
    WithDialog([&](ZTAutoSaveDialog& d) {
        ClickState(d, 0);
        ZTDlgChannelAutosave& page = *d.Page();
        page.setItemText(kFolder, (dir_ / "bench").string());
        Click(page, kEvaluate);
        firstFolder = page.BenchmarkFolder();
        // Unlike the test before, this one lets the benchmark come to its own end, with a longer
        // limit than a normal run gets.
        ASSERT_TRUE(PumpUntil([&] { return page.itemText(kStatus) == "Done ..."; }, 120000))
            << page.itemText(kStatus);
        const std::string cycle = page.itemText(kCycle);
        // Asks for at least one character before " ms". The length test comes first because
        // compare would throw if the start position wrapped below zero.
        EXPECT_TRUE(cycle.size() > 3 && cycle.compare(cycle.size() - 3, 3, " ms") == 0) << cycle;
        EXPECT_TRUE(page.BenchmarkFolder().empty());
        EXPECT_TRUE(d.isItemEnabled(kStart));
    });
    EXPECT_FALSE(fs::exists(firstFolder));
    EXPECT_EQ(card_->GetTriggerTimeout(), timeout);
    EXPECT_FALSE(card_->GetControl()->IsContinuous());
    // Looks through the whole chosen folder, so a record left outside the benchmark's own folder
    // would be found too.
    EXPECT_EQ(CountFiles(dir_ / "bench", ".sig"), 0);
}

TEST_F(AutoSaveDialogTest, SetupFilesGoThroughTheFileDialogs)
{
    const std::string file = (dir_ / "mine.asf").string();
    // Contains two awkward values: a channel named twice, which must give one checked row, and a
    // prefix with a slash, which cannot stand in a file name and comes back as "a_b".
    zt::testkit::writeFile(file, "[AutoSave]\r\nRecords=50000\r\nChannels=Ch 02,Ch 02\r\nPrefix=a/b\r\n");
    WithDialog([&](ZTAutoSaveDialog& d) {
        ZTDlgChannelAutosave& page = *d.Page();
        // The answer is laid ready before the click, because the button asks for the file at once.
        ui_.answerFiles({file});
        Click(d, kLoadSetup);
        EXPECT_EQ(page.itemText(kRecords), "50000");
        EXPECT_EQ(page.itemText(kPrefix), "a_b");
        EXPECT_EQ(d.Tree()->GetCheckedCount(), 1);
        EXPECT_TRUE(d.Tree()->IsChecked(d.Tree()->topLevelItem(1)));
        EXPECT_TRUE(d.isItemEnabled(kStart));

        page.setItemText(kFolder, (dir_ / "saved").string());
        const std::string out = (dir_ / "out.asf").string();
        ui_.answerFiles({out});
        Click(d, kSaveSetup);
        const std::vector<zt::ui::FileDialogRequest> requests = ui_.fileRequests();
        // One request for each button, in the order of the clicks: index 0 is the load and index 1
        // the save.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_FALSE(requests[0].save);
        EXPECT_EQ(requests[0].initialName, "ZentravAS.asf");
        EXPECT_TRUE(requests[1].save);
        EXPECT_EQ(requests[1].initialName, "ZentravAS.Asf");
        EXPECT_EQ(requests[1].defaultExtension, "Asf");
        ASSERT_EQ(requests[1].filters.size(), 2u);
        EXPECT_EQ(requests[1].filters[0].description, "ASF Files (*.asf)");
        const std::string text = zt::testkit::readFile(out);
        // The saved file has the channel once although the loaded one named it twice, and it keeps
        // the CR LF line ends.
        EXPECT_NE(text.find("Records=50000\r\nChannels=Ch 02\r\n"), std::string::npos) << text;
        EXPECT_NE(text.find("[Halvorn, LLC]\r\nSignature=Zentrav\r\n"), std::string::npos);

        // With short names the same file comes back limited.
        Click(page, kLongNames);
        ui_.answerFiles({file});
        Click(d, kLoadSetup);
        // The file still says 50000, but without long names a loaded count is held to the same
        // 10000 as a typed one.
        EXPECT_EQ(page.itemText(kRecords), "10000");
    });
}

} // namespace
