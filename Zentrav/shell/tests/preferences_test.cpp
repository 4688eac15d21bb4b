// "Preferences" by control id: what each option shows at open and what Apply writes back, Cancel,
// help, the deep-memory buffer size field, the folders (created, or kept and named in one box),
// the layout of template 402, and in the running program: the menu command, the tool-tip hint
// to the views, and the options back after a close and a restart on the same registry store.
#include "close_app.h"
#include "shell_sim.h"
#include "signal_dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTSystem.h"
#include "model/ZTUpdateHint.h"
#include "shell/ZTAppServices.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTStartupEnvironment.h"
#include "shell/ZTTestGrab.h"
#include "shell/ZentravOptionsDlg.h"
#include "testkit/testkit.h"
#include "ui/controls.h"
#include "ui/menu.h"
#include "uicore/recording_ui.h"

namespace fs = std::filesystem;

namespace {

using D = ZentravOptionsDlg;
using zt::ui::ControlId;
using zt::ui::RecordedCall;
// Real Qt mouse and key events are sent to the dialog's widgets, and the results are read back
// from ZTApplication and its ZTAppServices. DialogDriver does the clicking, typing and reading;
// OpenDialog puts it on a dialog the test makes itself, while PreferencesProgram::FromMenu puts it
// on the one the running program opens. The Preferences fixture provides a temporary folder, a
// registry store inside it and recorded user-interface calls, all in place before a test makes its
// ZTApplication. Options are set before the dialog that shows them is made, and are compared after
// OK or Cancel has closed it.
constexpr int64_t kMiB = int64_t{1} << 20;

// Fixed answers, so that neither a key held down nor the size of the real screen changes a start.
class TestEnvironment : public ZTStartupEnvironment {
public:
    bool IsControlKeyDown() override { return false; }
    int PrimaryScreenWidth() override { return 1024; }
};

// Acts on the dialog's controls as the operator does.
class DialogDriver {
public:
    // Only a reference is kept: the dialog must outlive its driver.
    explicit DialogDriver(ZentravOptionsDlg& d) : dlg(d) {}
    // A wrong id or widget type records a failure and returns null without ending the test, so T
    // must match the control's real class.
    template <class T = QWidget>
    T* Item(std::uint32_t id)
    {
        auto* w = dynamic_cast<T*>(dlg.item(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // Check boxes and radios take clicks on their box and text only: the box is clicked.
    void Click(std::uint32_t id)
    {
        auto* b = Item<QAbstractButton>(id);
        const bool boxed = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
        // The x of 6 is measured from the widget's left edge, so the length of the caption does
        // not matter. Push buttons are clicked in their centre.
        QTest::mouseClick(b, Qt::LeftButton, {}, boxed ? QPoint(6, b->height() / 2) : b->rect().center());
    }
    std::string Text(std::uint32_t id) const { return dlg.itemText(ControlId{id}); }
    bool Checked(std::uint32_t id) const { return dlg.isItemChecked(ControlId{id}) != 0; }
    bool Enabled(std::uint32_t id) const { return dlg.isItemEnabled(ControlId{id}); }
    // Types into an edit and leaves it for the Cancel button.
    void Type(std::uint32_t id, const std::string& text)
    {
        auto* edit = Item<zt::ui::Edit>(id);
        edit->setFocus();
        // Selecting everything makes the typed keys replace the old text instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromLatin1(text));
        // Moving the focus makes the field take its text, which is when the buffer size is
        // clamped. The Cancel button is only focused here, not pressed.
        Item(zt::ui::kIdCancel)->setFocus();
    }
    void StepUp(std::uint32_t spin)
    {
        auto* s = Item<zt::ui::UpDown>(spin);
        // The arrow's own rectangle is used, so one call is one step up.
        QTest::mouseClick(s, Qt::LeftButton, {}, s->upRect().center());
    }
    ZentravOptionsDlg& dlg;
};

// A base class and not a member, because bases are built in the order they are listed: OpenDialog
// needs the dialog to exist before DialogDriver takes a reference to it. Destruction runs the
// other way, so the dialog goes last.
struct OwnedDialog {
    explicit OwnedDialog(ZTApplication& app) : own(std::make_unique<ZentravOptionsDlg>(app)) {}
    std::unique_ptr<ZentravOptionsDlg> own;
};

// The dialog made, shown and active, so that focus moves as the operator's clicks move it.
class OpenDialog : private OwnedDialog, public DialogDriver {
public:
    explicit OpenDialog(ZTApplication& app) : OwnedDialog(app), DialogDriver(*own)
    {
        // EXPECT lets a constructor record the failure, with the dialog's own reason.
        EXPECT_TRUE(dlg.create()) << dlg.createError();
        dlg.show();
        dlg.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dlg));
    }
};

class Preferences : public ::testing::Test {
protected:
    // Handed to each ZTApplication by address. The applications are locals of the test bodies, so
    // they are gone before this member is.
    TestEnvironment env;
    zt::testkit::TempDir dir{"prefs"};
    // Must stay below `dir`, whose path it uses: members are built in order of declaration and
    // destroyed in reverse.
    zt::testkit::ScopedEnv registry{"ZENTRAV_REGISTRY", (dir / "registry").string()};
    // Message boxes, folder prompts and help requests are recorded here, and folder prompts are
    // answered from a queue, so no test waits for a person.
    zt::ui::RecordingUiServices ui;
};

TEST_F(Preferences, EachOptionShowsInItsControl)
{
    ZTApplication app(&env);
    // The stored value and the radio it must check. 7 is none of the three known values and falls
    // back to "by trigger".
    const struct {
        int32_t alignment;
        std::uint32_t radio;
    } alignments[] = {{1, D::kByStart}, {0, D::kByTrigger}, {2, D::kSmart}, {7, D::kByTrigger}};
    for (const auto& a : alignments) {
        app.SetDefaultTraceAlignment(a.alignment);
        OpenDialog d(app);
        // All three radios are compared, so a second one left checked would fail as well.
        for (std::uint32_t r : {D::kByStart, D::kByTrigger, D::kSmart})
            EXPECT_EQ(d.Checked(r), r == a.radio) << a.alignment << " " << r;
    }

    // Relative, backslashed and absolute forms: the fields must show each exactly as it was set,
    // with nothing normalised.
    app.SetDefaultLoadPath("./Load Here");
    app.SetDefaultSavePath(".\\Signal Files");
    app.SetAutoSavePath("/tmp/auto");
    app.SetUserConfigPath("user");
    app.SetSmartTab(false);
    app.SetShowToolTip(true);
    app.SetAutoRestore(true);
    app.SetRestoreFromDeep(false);
    app.Services().SetNoDialog(false);
    app.Services().SetAlwaysAbort(true);
    app.SetPlayBackDelay(1500);
    app.SetDefaultDecimMethod(1);
    app.SetCursorPrecision(3, 4); // time digits 3 ("Marker Vertical"), value digits 4 ("Marker Horizontal")
    // The digits 3 to 7 are all different, so two precision fields that were swapped would show.
    app.SetFftPrecision(5, 6);
    app.SetParameterPrecision(7);
    OpenDialog d(app);
    EXPECT_EQ(d.dlg.windowTitle(), "Preferences");
    EXPECT_EQ(d.Text(D::kLoadPath), "./Load Here");
    EXPECT_EQ(d.Text(D::kSavePath), ".\\Signal Files");
    EXPECT_EQ(d.Text(D::kAutoSavePath), "/tmp/auto");
    EXPECT_EQ(d.Text(D::kUserPath), "user");
    EXPECT_FALSE(d.Checked(D::kSmartTab));
    EXPECT_TRUE(d.Checked(D::kShowToolTip));
    EXPECT_TRUE(d.Checked(D::kAutoRestore));
    EXPECT_FALSE(d.Checked(D::kRestoreFromDeep));
    EXPECT_FALSE(d.Checked(D::kNoDialog));
    // With "no dialog" off both radios are disabled, yet the stored choice must still be visible
    // in their checks.
    EXPECT_FALSE(d.Enabled(D::kAlwaysWait));
    EXPECT_FALSE(d.Enabled(D::kAlwaysAbort));
    EXPECT_TRUE(d.Checked(D::kAlwaysAbort));
    EXPECT_FALSE(d.Checked(D::kAlwaysWait));
    auto* slider = d.Item<zt::ui::Slider>(D::kPlayBackDelay);
    EXPECT_EQ(slider->minimum(), 200);
    EXPECT_EQ(slider->maximum(), 2000);
    EXPECT_EQ(slider->getPos(), 1500);
    auto* methods = d.Item<zt::ui::ComboBox>(D::kDecimMethod);
    ASSERT_EQ(methods->getCount(), 2);
    EXPECT_EQ(methods->getLBText(0), "Min/Max");
    EXPECT_EQ(methods->getLBText(1), "Skip Samples");
    // The stored method is the index in the list: 1 selects "Skip Samples".
    EXPECT_EQ(methods->getCurSel(), 1);
    const std::pair<std::uint32_t, std::string> precisions[] = {{D::kMarkerHorizontal, "4"},
                                                                {D::kMarkerVertical, "3"},
                                                                {D::kFftFrequency, "5"},
                                                                {D::kFftPower, "6"},
                                                                {D::kParameter, "7"}};
    for (const auto& [edit, text] : precisions) {
        EXPECT_EQ(d.Text(edit), text) << edit;
        // Read-only edits leave the spins as the way to change a precision, which keeps it to one
        // digit, 0 to 9.
        EXPECT_TRUE(d.Item<zt::ui::Edit>(edit)->isReadOnly()) << edit;
    }
    for (std::uint32_t spin : {D::kMarkerHorizontalSpin, D::kMarkerVerticalSpin, D::kFftFrequencySpin,
                               D::kFftPowerSpin, D::kParameterSpin}) {
        EXPECT_EQ(d.Item<zt::ui::UpDown>(spin)->lower(), 0) << spin;
        EXPECT_EQ(d.Item<zt::ui::UpDown>(spin)->upper(), 9) << spin;
    }

    // The 100 ms default lies below the slider's range: it shows 200.
    app.SetPlayBackDelay(100);
    // The first dialog was made while the delay was 1500, so the new value is read through a
    // second one.
    OpenDialog low(app);
    EXPECT_EQ(low.Item<zt::ui::Slider>(D::kPlayBackDelay)->getPos(), 200);
}

TEST_F(Preferences, ApplyWritesEveryChangeAndCancelNone)
{
    ZTApplication app(&env);
    // The starting values differ from what `change` sets below, so an option that was written can
    // be told from one left alone.
    app.SetSmartTab(true);
    app.SetShowToolTip(true);
    app.SetAutoRestore(false);
    app.SetRestoreFromDeep(false);
    app.SetDefaultTraceAlignment(0);
    app.Services().SetNoDialog(false);
    app.Services().SetAlwaysAbort(false);
    app.SetPlayBackDelay(100);
    app.SetDefaultDecimMethod(0);
    app.SetCursorPrecision(1, 2);
    app.SetFftPrecision(2, 1);
    app.SetParameterPrecision(3);
    app.SetDefaultSavePath("old-save");

    // The operator changes everything, then cancels: nothing is written.
    auto change = [&](OpenDialog& d) {
        d.Click(D::kSmartTab);
        d.Click(D::kShowToolTip);
        d.Click(D::kAutoRestore);
        d.Click(D::kRestoreFromDeep);
        d.Click(D::kSmart);
        // Has to come before the click on "always abort": both radios are disabled until this box
        // is checked, and Qt ignores clicks on a disabled widget.
        d.Click(D::kNoDialog);
        EXPECT_TRUE(d.Enabled(D::kAlwaysWait));
        EXPECT_TRUE(d.Enabled(D::kAlwaysAbort));
        d.Click(D::kAlwaysAbort);
        auto* slider = d.Item<zt::ui::Slider>(D::kPlayBackDelay);
        slider->setFocus();
        // End moves the slider to its maximum, 2000.
        QTest::keyClick(slider, Qt::Key_End);
        auto* methods = d.Item<zt::ui::ComboBox>(D::kDecimMethod);
        methods->setFocus();
        // Down selects the next entry, from method 0 to method 1.
        QTest::keyClick(methods, Qt::Key_Down);
        d.StepUp(D::kMarkerHorizontalSpin); // 2 -> 3: the value digits
        d.StepUp(D::kFftPowerSpin);         // 1 -> 2
        d.StepUp(D::kParameterSpin);        // 3 -> 4
        d.Type(D::kSavePath, (dir / "new-save").string());
    };
    {
        OpenDialog d(app);
        change(d);
        // The step has reached the field, so the later checks show Cancel dropping a real change.
        EXPECT_EQ(d.Text(D::kMarkerHorizontal), "3");
        d.Click(zt::ui::kIdCancel);
        EXPECT_FALSE(d.dlg.isVisible());
    }
    EXPECT_TRUE(app.GetSmartTab());
    EXPECT_TRUE(app.GetShowToolTip());
    EXPECT_FALSE(app.GetAutoRestore());
    EXPECT_EQ(app.GetDefaultTraceAlignment(), 0);
    EXPECT_FALSE(app.Services().GetNoDialog());
    EXPECT_FALSE(app.Services().GetAlwaysAbort());
    // Still 100, although the slider could only show 200: Cancel must not write back even the
    // values the dialog adjusted by itself.
    EXPECT_EQ(app.GetPlayBackDelay(), 100u);
    EXPECT_EQ(app.GetDefaultDecimMethod(), 0);
    EXPECT_EQ(app.GetCursorVPrecision(), 2);
    EXPECT_EQ(app.GetDefaultSavePath(), "old-save");
    // Typing a folder's name does not create it; that is left to Apply.
    EXPECT_FALSE(fs::exists(dir / "new-save"));

    {
        // The same clicks work a second time because the cancelled dialog left every option at its
        // starting value.
        OpenDialog d(app);
        change(d);
        d.Click(zt::ui::kIdOk);
        EXPECT_FALSE(d.dlg.isVisible());
    }
    EXPECT_FALSE(app.GetSmartTab());
    EXPECT_FALSE(app.GetShowToolTip());
    EXPECT_TRUE(app.GetAutoRestore());
    EXPECT_TRUE(app.GetRestoreFromDeep());
    EXPECT_EQ(app.GetDefaultTraceAlignment(), 2);
    EXPECT_TRUE(app.Services().GetNoDialog());
    EXPECT_TRUE(app.Services().GetAlwaysAbort());
    EXPECT_EQ(app.GetPlayBackDelay(), 2000u);
    EXPECT_EQ(app.GetDefaultDecimMethod(), 1);
    EXPECT_EQ(app.GetCursorVPrecision(), 3); // "Marker Horizontal"
    // The time digits were not stepped: still 1, they show that the step for the value digits did
    // not reach their neighbour.
    EXPECT_EQ(app.GetCursorHPrecision(), 1);
    EXPECT_EQ(app.GetFftVPrecision(), 2);
    EXPECT_EQ(app.GetFftHPrecision(), 2);
    EXPECT_EQ(app.GetParameterPrecision(), 4);
    EXPECT_EQ(app.GetDefaultSavePath(), (dir / "new-save").string());
    EXPECT_TRUE(fs::is_directory(dir / "new-save"));

    // Apply untouched: the delay below the slider's range is stored as the slider's 200; the
    // alignment "by Start" is 1; "Always wait" is no always-abort.
    app.SetPlayBackDelay(100);
    {
        OpenDialog d(app);
        d.Click(D::kByStart);
        // This radio can be clicked because the Apply before stored "no dialog" as on.
        d.Click(D::kAlwaysWait);
        d.Click(zt::ui::kIdOk);
    }
    EXPECT_EQ(app.GetPlayBackDelay(), 200u);
    EXPECT_EQ(app.GetDefaultTraceAlignment(), 1);
    EXPECT_FALSE(app.Services().GetAlwaysAbort());

    // Unchecking "Do not display Abort dialog" disables both radios and keeps their checks.
    {
        OpenDialog d(app);
        d.Click(D::kNoDialog);
        EXPECT_FALSE(d.Enabled(D::kAlwaysWait));
        EXPECT_FALSE(d.Enabled(D::kAlwaysAbort));
        EXPECT_TRUE(d.Checked(D::kAlwaysWait));
        // The box is on again after this click, so the radios are enabled and "always wait" has
        // kept its check throughout.
        d.Click(D::kNoDialog);
        EXPECT_TRUE(d.Checked(D::kAlwaysWait));
        EXPECT_TRUE(d.Enabled(D::kAlwaysAbort));
        // F1 asks for the program-settings topic.
        QTest::keyClick(&d.dlg, Qt::Key_F1);
        // The recorder has not been cleared in this test, so a size of 1 also means that no
        // earlier step asked for help.
        const auto help = ui.callsOf(RecordedCall::Kind::Help);
        ASSERT_EQ(help.size(), 1u);
        EXPECT_EQ(help[0].value, 98511u);
    }
}

TEST_F(Preferences, BufferSizeFieldClampsToTheBoundsInUnitsOfFourMiB)
{
    ZTApplication app(&env);
    ZTAppServices& services = app.Services();
    // The numbers below rest on these bounds: in units of 4 MiB, 16 MiB is 4 and 256 MiB is 64.
    // The size of 128 MiB set next shows as 32.
    ASSERT_EQ(services.GetDMLowerBound(), 16 * kMiB);
    ASSERT_EQ(services.GetDMUpperBound(), 256 * kMiB);
    services.SetDMBufferSize(128 * kMiB);
    {
        OpenDialog d(app);
        EXPECT_EQ(d.Text(D::kBufferSize), "32");
        auto* spin = d.Item<zt::ui::UpDown>(D::kBufferSpin);
        EXPECT_EQ(spin->lower(), 4);
        EXPECT_EQ(spin->upper(), 64);
        EXPECT_EQ(spin->getPos(), 32);
        // What is typed and what the field shows on leaving it: 100 lies above 64 and becomes 64,
        // "abc" is no number and becomes 4, -3 lies below 4 and becomes 4, and 10 stays. The order
        // matters, as the last entry is what OK stores.
        const std::pair<std::string, std::string> typed[] = {{"100", "64"}, {"abc", "4"}, {"-3", "4"}, {"10", "10"}};
        for (const auto& [text, shown] : typed) {
            d.Type(D::kBufferSize, text);
            EXPECT_EQ(d.Text(D::kBufferSize), shown) << text;
            EXPECT_EQ(std::to_string(spin->getPos()), shown) << text;
        }
        d.Click(zt::ui::kIdOk);
    }
    // The last entry, 10 units of 4 MiB.
    EXPECT_EQ(services.GetDMBufferSize(), 40 * kMiB);

    // Equal bounds: the field and the spin are disabled and show the upper bound.
    services.RaiseDMBufferLowerBound(256 * kMiB);
    OpenDialog d(app);
    EXPECT_FALSE(d.Enabled(D::kBufferSize));
    EXPECT_FALSE(d.Enabled(D::kBufferSpin));
    EXPECT_EQ(d.Text(D::kBufferSize), "64");
    // Apply must store the one size the bounds allow, 64 units or 256 MiB, although the field
    // could not be edited.
    d.Click(zt::ui::kIdOk);
    EXPECT_EQ(services.GetDMBufferSize(), 256 * kMiB);
}

// Applying a new buffer size asks every board to commit its configuration again before its next
// capture; applying the size it has asks none.
TEST_F(Preferences, ApplyingANewBufferSizeAsksEachBoardToReconfigure)
{
    ConfigureSim(SimSystems({"A", "B"}));
    ZTApplication app(&env);
    ZTAppServices& services = app.Services();
    ASSERT_TRUE(services.OpenBoards({}));
    // Frees the boards on every way out, a failed ASSERT included. Declared after `app`, it is
    // destroyed first, while the services still exist.
    struct Free {
        ZTAppServices& s;
        ~Free() { s.FreeBoards(); }
    } free{services};
    ASSERT_EQ(services.GetCardCount(), 2);
    // Only the reconfigure bit is looked at; other requests a board may have pending do not count.
    auto requested = [&](int i) {
        return (services.GetCard(i)->GetControl()->GetRequestFlags() & IDirectZentravControl::kRequestReconfigure) != 0;
    };
    // The flags must start clear, or finding them set at the end would prove nothing.
    ASSERT_FALSE(requested(0));
    ASSERT_FALSE(requested(1));
    const int64_t before = services.GetDMBufferSize();
    {
        OpenDialog d(app);
        d.Click(zt::ui::kIdOk);
    }
    EXPECT_EQ(services.GetDMBufferSize(), before);
    EXPECT_FALSE(requested(0));
    EXPECT_FALSE(requested(1));

    int units = 0;
    {
        OpenDialog d(app);
        auto* spin = d.Item<zt::ui::UpDown>(D::kBufferSpin);
        ASSERT_LT(spin->lower(), spin->upper()) << "the bounds leave no choice";
        // Picks a size certain to differ from the present one: with bounds 4 and 64, 32 gives 33,
        // while 64 cannot go up and gives 4.
        units = spin->getPos() < spin->upper() ? spin->getPos() + 1 : spin->lower();
        d.Type(D::kBufferSize, std::to_string(units));
        d.Click(zt::ui::kIdOk);
    }
    // Shifting by 22 multiplies by 4 MiB: 33 units are 132 MiB. The value is widened to 64 bits
    // first, so the shift cannot overflow an int.
    EXPECT_EQ(services.GetDMBufferSize(), int64_t{units} << 22);
    EXPECT_TRUE(requested(0));
    EXPECT_TRUE(requested(1));
}

TEST_F(Preferences, FoldersAreCreatedOrKeptAndTheOnesNotTakenAreNamedOnce)
{
    ZTApplication app(&env);
    app.SetDefaultLoadPath("old-load");
    app.SetDefaultSavePath("old-save");
    app.SetAutoSavePath("old-auto");
    app.SetUserConfigPath((dir / "user").string());
    {
        // The block closes the stream, so the file is on disk before any path beneath it is tried.
        std::ofstream file(dir / "plain-file");
        file << "x";
    }
    const std::string nested = (dir / "a" / "b" / "c").string();
    // A folder cannot be made beneath a regular file, whatever rights the user running the test
    // has.
    const std::string blocked1 = (dir / "plain-file" / "sub").string();
    const std::string blocked2 = (dir / "plain-file" / "other").string();

    // The browse button puts the chosen folder in its edit.
    ui.answerFolder(nested);
    // Answers are used in the order of the prompts: the save button gets the folder, the load
    // button this empty answer.
    ui.answerFolder(std::nullopt);
    {
        OpenDialog d(app);
        d.Click(D::kBrowseSave);
        EXPECT_EQ(d.Text(D::kSavePath), nested);
        d.Click(D::kBrowseLoad); // cancelled: the edit keeps its text
        EXPECT_EQ(d.Text(D::kLoadPath), "old-load");
        d.Type(D::kLoadPath, blocked1);
        d.Type(D::kAutoSavePath, blocked2);
        d.Click(zt::ui::kIdOk);
    }
    const auto browsed = ui.callsOf(RecordedCall::Kind::BrowseFolder);
    ASSERT_EQ(browsed.size(), 2u);
    EXPECT_EQ(browsed[0].text, "Save signal files directory");
    EXPECT_EQ(browsed[1].text, "Load signal files directory");
    EXPECT_EQ(app.GetDefaultSavePath(), nested);
    EXPECT_TRUE(fs::is_directory(nested));
    // A folder that cannot be made costs only its own option, which keeps its old value; the save
    // path from the same Apply is stored.
    EXPECT_EQ(app.GetDefaultLoadPath(), "old-load");
    EXPECT_EQ(app.GetAutoSavePath(), "old-auto");
    EXPECT_EQ(app.GetUserConfigPath(), (dir / "user").string());
    const auto boxes = ui.callsOf(RecordedCall::Kind::MessageBox);
    // Two folders failed, but both are named in a single box, and the one that was created is not
    // mentioned.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(blocked1), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find(blocked2), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find(nested), std::string::npos) << boxes[0].text;

    // Every folder made: no box.
    ui.clear();
    {
        // The dialog now offers the kept names again, "old-load" and "old-auto" among them, and
        // these can be created.
        OpenDialog d(app);
        d.Click(zt::ui::kIdOk);
    }
    EXPECT_TRUE(ui.callsOf(RecordedCall::Kind::MessageBox).empty());
}

TEST_F(Preferences, LayoutKeepsEveryControlInsideAndApart)
{
    ZTApplication app(&env);
    OpenDialog d(app);
    // The template's size, grown where a caption needed room.
    const QSize mapped = zt::ui::mapDialogSize(QSize(299, 278), d.dlg.baseUnits());
    // Compared with "at least", since fitting the captions may enlarge the dialog but never shrink
    // it below the template's size.
    const QSize size = d.dlg.fittedSize();
    EXPECT_GE(size.width(), mapped.width());
    EXPECT_GE(size.height(), mapped.height());
    EXPECT_EQ(d.dlg.size(), size);
    const QImage grab = d.dlg.grab().toImage();
    EXPECT_EQ(grab.size(), size);

    const QRect client(QPoint(0, 0), size);
    const std::uint32_t ids[] = {1220, 1221, 1224, 1225, 1222, 1223, 1226, 1227, 1047, 1050, 1461, 1462, 1028,
                                 1029, 1030, 1005, 1138, 1146, 1318, 1305, 1306, 1436, 1392, 1393, 1394, 1395,
                                 1396, 1539, 1540, 1541, 1542, 1543, 1,    2};
    for (std::uint32_t id : ids) {
        QWidget* w = d.dlg.item(id);
        // Stops at an id without a widget, because its geometry is read next.
        ASSERT_NE(w, nullptr) << id;
        EXPECT_TRUE(client.contains(w->geometry())) << id;
    }
    // Every control, labels included, apart from every other; group boxes hold them.
    for (QWidget* w : d.dlg.controls()) {
        // A group box surrounds other controls and would overlap all of them, so it is left out on
        // both sides of the comparison.
        if (qobject_cast<QGroupBox*>(w))
            continue;
        EXPECT_TRUE(client.contains(w->geometry())) << zt::ui::controlText(w);
        for (QWidget* v : d.dlg.controls()) {
            if (v != w && !qobject_cast<QGroupBox*>(v)) {
                // Rectangles that merely touch pass: QRect counts an overlap only when pixels are
                // shared.
                EXPECT_FALSE(w->geometry().intersects(v->geometry()))
                    << zt::ui::controlText(w) << " / " << zt::ui::controlText(v) << " " << zt::ui::controlId(w).value
                    << " " << zt::ui::controlId(v).value;
            }
        }
    }
    // Each control lies from template 402's rectangle as laid out (a caption takes no more of it
    // than it needs).
    const auto tmpl = zt::ui::findDialogTemplate(D::IDD);
    ASSERT_TRUE(tmpl.has_value());
    for (const zt::ui::ControlTemplate& c : tmpl->controls) {
        if (c.id.value == 0xFFFF || c.cls == zt::ui::ControlClass::Combo)
            continue;
        const QRect mapped = d.dlg.mapDialogRect(c.dlu);
        const QRect g = d.dlg.item(c.id)->geometry();
        using zt::ui::ControlClass;
        if (c.cls == ControlClass::Static || c.cls == ControlClass::CheckBox || c.cls == ControlClass::Radio ||
            c.cls == ControlClass::Button) {
            // The same top left corner together with lying inside the rectangle means that only
            // the right and bottom edges may move inwards.
            EXPECT_EQ(g.topLeft(), mapped.topLeft()) << c.id.value;
            EXPECT_TRUE(mapped.contains(g)) << c.id.value;
        } else {
            EXPECT_EQ(g, mapped) << c.id.value;
        }
    }
}

// ---- the running program -----------------------------------------------------------------------

// Counts the display-option hints it is told.
class HintCounter : public zt::ui::View {
public:
    void onUpdate(zt::ui::View*, std::intptr_t hint, void*) override
    {
        // Other updates reach the view as well while the program runs; counting them would spoil
        // the exact numbers expected.
        if (hint == ZT_HINT_DISPLAY_OPTION)
            ++hints;
    }
    int hints = 0;
};

class PreferencesProgram : public Preferences {
protected:
    void SetUp() override
    {
        // The boards must be configured before InitInstance, which opens them.
        ConfigureSim(SimSystems({"A"}));
    }

    bool Start(ZTApplication& app) { return app.InitInstance({}); }

    // Preferences from the main window's menu; `act` runs on the dialog once it is up.
    void FromMenu(ZTApplication& app, std::function<void(DialogDriver&)> act)
    {
        QAction* command = nullptr;
        for (QAction* a : app.GetMainFrame()->findChildren<QAction*>())
            if (zt::ui::actionCommand(a) == ztframe::Preferences)
                command = a;
        // Ends only this helper, not the test that called it.
        ASSERT_NE(command, nullptr);
        // Set up before the trigger, because a modal dialog holds the call until it closes. `act`
        // therefore has to end with OK or Cancel. It is copied into the callback.
        auto ran = sigtest::WhenModal<ZentravOptionsDlg>([act](ZentravOptionsDlg& d) {
            // Typing needs the focus, which only the active window gives.
            d.activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
            DialogDriver driver(d);
            act(driver);
        });
        command->trigger();
        // Without this check, a command that opened no dialog would pass with none of the checks
        // inside `act` having run.
        EXPECT_TRUE(*ran);
    }

    zt::testkit::ScopedEnv splash{kZTTestSplashMs, "0"};
    // No closing time is set, so the program stays up until the test closes it.
    zt::testkit::ScopedEnv closeAfter{kZTTestCloseAfterMs, std::nullopt};
};

TEST_F(PreferencesProgram, TheMenuCommandAppliesToolTipsBufferSizeAndTheOptionsComeBackAfterARestart)
{
    // Two levels that do not exist yet, so Apply has to create the parent as well.
    const std::string saveFolder = (dir / "signals" / "today").string();
    {
        // The first program lives in its own block and is gone before the second starts, leaving
        // only what was saved to the store.
        ZTApplication app(&env);
        ASSERT_TRUE(Start(app));
        ZTSystem* system = app.GetSystems().front();
        system->StopCapture();
        HintCounter counter;
        system->addView(&counter);
        // The click below toggles the box, so it turns tool tips off only if they start on.
        ASSERT_TRUE(app.GetShowToolTip());

        // Nothing changed: no hint.
        FromMenu(app, [](DialogDriver& d) { d.Click(zt::ui::kIdOk); });
        EXPECT_EQ(counter.hints, 0);

        FromMenu(app, [&](DialogDriver& d) {
            d.Click(D::kShowToolTip);
            d.Click(D::kAutoRestore);
            d.Click(D::kSmart);
            d.Type(D::kSavePath, saveFolder);
            EXPECT_EQ(d.Text(D::kSavePath), saveFolder);
            d.Type(D::kBufferSize, "10");
            EXPECT_EQ(d.Text(D::kBufferSize), "10");
            // One step up from 3, the value at a fresh start; the restarted program must show 4.
            d.StepUp(D::kParameterSpin);
            d.Click(zt::ui::kIdOk);
        });
        // One Apply gives one hint, however many options it changed, and the untouched Apply
        // before it added none.
        EXPECT_EQ(counter.hints, 1);
        EXPECT_FALSE(app.GetShowToolTip());
        EXPECT_EQ(app.Services().GetDMBufferSize(), 40 * kMiB);
        EXPECT_TRUE(fs::is_directory(saveFolder));
        // The system was given the counter's address, and the counter is a local, so it is
        // detached before the close and before it goes out of scope.
        counter.detachFromDocument();

        // Closing the window and then ExitInstance is how a run ends; the options must be in the
        // store once both are done.
        ASSERT_TRUE(CloseMainFrame(app));
        app.ExitInstance();
    }

    ZTApplication app(&env);
    ASSERT_TRUE(Start(app));
    EXPECT_TRUE(app.GetAutoRestore());
    EXPECT_FALSE(app.GetShowToolTip());
    EXPECT_EQ(app.GetDefaultTraceAlignment(), 2);
    EXPECT_EQ(app.GetDefaultSavePath(), saveFolder);
    // Tool tips began on and these digits at 3, so finding them off and at 4 shows that the values
    // came from the store and not from the defaults.
    EXPECT_EQ(app.GetParameterPrecision(), 4);
    EXPECT_EQ(app.Services().GetDMBufferSize(), 40 * kMiB);
    app.ExitInstance();
}

} // namespace
