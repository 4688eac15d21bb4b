// The board page and the Depth page of a system's bar on simulated boards, driven through Qt's
// test events: modes and rates written into the board's edited configuration, the external clock
// with its notices and limits, the power switch, depths, spins, records and time-outs, and what
// the pages look like.
#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "../../model/tests/card_fixture.h"
#include "brindex.h"
#include "model/engunits.h"
#include "panels/ZTBoardGeneralPage.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTSmartControls.h"
#include "uicore/message.h"

namespace {

using P = ZTCardGeneralPrprtDlg;
using D = ZTTriggerDepthPrprtDlg;
using zt::ui::ControlId;
using zt::ui::RecordedCall;

// Handling an event may post another one, to Qt's queue or to the application's own message loop,
// so both are emptied several times. The fixed five rounds keep a control that reposts forever
// from hanging the test.
void ProcessAll()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// A board of eight channels with the flip clock, in mode 0x481 (one channel, power and
// reference clock on).
constexpr const char* kFlipBoard = R"(
[simulator]
pace = fast
[system 1]
name = "Sim1793 flip"
channels = 8
triggers = 1
modes = 0x80F
mode = 0x481
rates_mode1 = 1e9 500e6
rates_mode2 = 500e6 250e6
rates_mode4 = 250e6 100e6
rates_mode8 = 100e6 50e6
)";

// Two channels in single mode, an external clock limited to 1 .. 40 MHz.
std::string ExtClockBoard(const std::string& extra = {})
{
    // The extra lines land at the end of the [system 1] section and can add a key or give one a
    // new value. Single mode lists three internal rates and dual mode two, so "ExtClk" is entry 3
    // in single mode and entry 2 in dual; the tests rely on these indexes.
    return "[simulator]\npace = fast\n[system 1]\nname = \"Sim1793 ext\"\nchannels = 2\ntriggers = 1\nmodes = 0x3\n"
           "mode = 1\nrate = 100e6\nrates_mode1 = 100e6 50e6 20e6\nrates_mode2 = 50e6 20e6\next_clock_min = 1e6\n"
           "ext_clock_max = 40e6\n" +
           extra;
}

// Puts both pages side by side in one host window on a simulated board, with a recording link in
// place of the system. The page pointers are plain ones and are good only while the host lives. A
// test that opens a second board resets the host first, since the pages were built on the previous
// card.
class PagesFixture : public CardFixture {
protected:
    // An ASSERT in a helper leaves only the helper, so each caller follows this with
    // ASSERT_FALSE(HasFatalFailure()) before it touches the page pointers.
    void Open(const std::string& sim)
    {
        Boot(sim);
        ASSERT_TRUE(card && card->IsUsable());
        // Attached before the pages exist, so stops and hints caused by them are recorded from the
        // start.
        card->AttachSystem(&link);
        host = std::make_unique<QWidget>();
        host->resize(560, 360);
        board = new P(card.get());
        depth = new D(card.get());
        ASSERT_TRUE(board->CreatePage(host.get())) << board->createError();
        ASSERT_TRUE(depth->CreatePage(host.get())) << depth->createError();
        // Links the pages: a mode change on the board page also applies what was typed on the
        // depth page.
        board->SetDepthPage(depth);
        board->move(0, 0);
        depth->move(280, 0);
        board->show();
        depth->show();
        host->show();
        // Qt gives keyboard focus to widgets of the active window; without this the setFocus calls
        // before the simulated keys would have no effect.
        QApplication::setActiveWindow(host.get());
        // As the bar's first refresh does.
        depth->UpdateControls();
        board->UpdateControls();
        ProcessAll();
    }

    // The pages hold the card, so they go before the base fixture takes the board down.
    void TearDown() override
    {
        host.reset();
        CardFixture::TearDown();
    }

    zt::ui::ComboBox* Combo(std::uint32_t id) const { return board->bind<zt::ui::ComboBox>(id); }
    ZTSmartEdit* Edit(zt::ui::Dialog* page, std::uint32_t id) const { return page->bind<ZTSmartEdit>(id); }
    std::vector<std::string> Texts(std::uint32_t id) const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < Combo(id)->getCount(); ++i)
            texts.push_back(Combo(id)->getLBText(i));
        return texts;
    }

    // The operator picks an entry of a closed drop-down list with the arrow keys.
    void Pick(std::uint32_t id, int index)
    {
        zt::ui::ComboBox* c = Combo(id);
        ASSERT_TRUE(index >= 0 && index < c->getCount());
        c->setFocus();
        // The selection is placed next to the target and the arrow key makes the last step, so the
        // control reports the change as it does for an operator. For entry 5, that is 4 and then
        // Down; entry 0 has no upper neighbour and is reached from 1 with Up, which needs a list
        // of at least two.
        if (index > 0) {
            c->setCurSel(index - 1);
            QTest::keyClick(c, Qt::Key_Down);
        } else {
            c->setCurSel(1);
            QTest::keyClick(c, Qt::Key_Up);
        }
        ProcessAll();
        // Checked after the events have run, because the page may refill the list in response and
        // has to keep the choice.
        ASSERT_EQ(c->getCurSel(), index);
    }
    // Gives the index of the first entry with exactly this text, or -1.
    int FindText(std::uint32_t id, const std::string& text) const
    {
        const std::vector<std::string> t = Texts(id);
        for (size_t i = 0; i < t.size(); ++i)
            if (t[i] == text)
                return static_cast<int>(i);
        return -1;
    }

    // Aims near the left edge at half height, where a check box has its indicator. The centre of a
    // wide box can lie beyond its label, and Qt ignores a click there.
    void Click(zt::ui::Dialog* page, std::uint32_t id)
    {
        QWidget* w = page->item(ControlId{id});
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
        ProcessAll();
    }

    // Selects the old text so that typing replaces it, and sends real key events so that the
    // field's key filter takes part. Tests that need to get round the filter, as a paste does,
    // call setText instead.
    void TypeAndEnter(zt::ui::Dialog* page, std::uint32_t id, const char* text)
    {
        ZTSmartEdit* e = Edit(page, id);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
        ProcessAll();
    }

    // Lists the message boxes recorded so far, oldest first. The record goes on across a second
    // Open in the same test, so tests compare counts taken before and after a step.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::MessageBox))
            texts.push_back(c.text);
        return texts;
    }

    // The cast to a signed type makes the infinite time-out read as -1.
    int PendingTimeout() { return static_cast<int>(Pending().GetTriggerTimeout()); }

    RecordingSystemLink link;
    std::unique_ptr<QWidget> host;
    P* board = nullptr;
    D* depth = nullptr;
};

// ---- model and engine rows -------------------------------------------------------------------

TEST_F(CardFixture, PowerAndReferenceBitsBoardTypeAndTheRememberedExternalRate)
{
    Boot(std::string(kFlipBoard) + "type = 1793\n");
    IDirectZentravControl* control = card->GetControl();
    ASSERT_NE(control, nullptr);
    // The board starts in mode 0x481. Power off must give 0x401 and power on 0x481 again;
    // comparing whole words shows that no other bit moves.
    const uint32_t before = Pending().GetMode();
    for (bool on : {false, true, false}) {
        card->SetPowerOn(on);
        EXPECT_EQ(Pending().GetMode(), on ? (before | 0x80u) : (before & ~0x80u)) << on;
        EXPECT_EQ(control->IsPowerOn(), on);
        EXPECT_EQ(card->IsPowerOn(), on);
    }
    EXPECT_TRUE(card->IsReferenceClock());
    // Written through the edited configuration and read through the control, which shows that both
    // look at the same state.
    Pending().SetReferenceClock(false);
    EXPECT_FALSE(control->IsReferenceClock());
    EXPECT_EQ(card->GetBoardType(), 1793u);

    card->SetExternalRate(12345678);
    EXPECT_EQ(card->GetExternalClockRate(), 12345678);

    // A setter waits for the configuration's lock: at once on the thread that holds it, on another
    // thread until it is released.
    std::atomic<bool> done{false};
    // Declared outside the locked block so that it can be joined after the lock is gone. Joining
    // inside would deadlock, as the thread is waiting for that lock.
    std::thread other;
    {
        ZTBoardConfigLock lock(Pending());
        // The lock can be taken again by the thread that holds it, so this setter returns at once.
        card->SetPowerOn(true);
        EXPECT_TRUE(card->IsPowerOn());
        other = std::thread([&] {
            card->SetPowerOn(false);
            done = true;
        });
        // Gives the other thread up to 50 * 2 ms = 100 ms to break the rule and stops early if it
        // does. A thread that starts late cannot make the test fail.
        for (int i = 0; i < 50 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_FALSE(done.load()) << "the other thread wrote under a held lock";
        EXPECT_TRUE(card->IsPowerOn());
    }
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(card->IsPowerOn());
}

// ---- board page ------------------------------------------------------------------------------

TEST_F(PagesFixture, ModesInOrderThenTheFlipSeriesWhichKeepsThePowerAndReferenceBits)
{
    Open(kFlipBoard);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Texts(P::kModeCombo), (std::vector<std::string>{"Single +", "Dual +", "Quad +", "Octal +", "Single -",
                                                               "Dual -", "Quad -", "Octal -"}));
    // The flip series is the same four modes with 0x800 added, listed after the plain ones.
    const int64_t data[] = {1, 2, 4, 8, 0x801, 0x802, 0x804, 0x808};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Combo(P::kModeCombo)->getItemData(i), data[i]) << i;
    EXPECT_EQ(Combo(P::kModeCombo)->getCurSel(), 0) << "the page shows the board's mode";

    // Entry 5 is "Dual -", 0x802. Only the mode bits are replaced, and 0x480 for power and
    // reference clock is kept: 0x802 | 0x480 = 0xC82.
    Pick(P::kModeCombo, 5);
    EXPECT_EQ(Pending().GetMode(), 0xC82u);
    // The page refilled the rates of the new mode and shows the board's rate.
    EXPECT_EQ(Texts(P::kRateCombo).front(), "500 MS/s");
    EXPECT_EQ(Combo(P::kModeCombo)->getCurSel(), 5);

    // A restore selects a mode by its word; an unknown one changes nothing.
    board->SelectMode(0x4);
    EXPECT_EQ(Pending().GetMode() & ZTCard::kModeMask, 4u);
    // No entry has the word 3, so the selection and the board's mode stay at 4.
    board->SelectMode(0x3);
    EXPECT_EQ(Pending().GetMode() & ZTCard::kModeMask, 4u);
}

TEST_F(PagesFixture, ABoardClockedOnlyFromOutsideOpensInTheExternalStateForGood)
{
    // The second rates_mode1 line leaves single mode without internal rates, so "ExtClk" is the
    // whole list.
    Open(ExtClockBoard("rates_mode1 = ,\n"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Texts(P::kRateCombo), (std::vector<std::string>{"ExtClk"}));
    EXPECT_TRUE(board->isItemVisibleTo(ControlId{P::kExtRateEdit}));
    EXPECT_FALSE(board->isItemVisibleTo(ControlId{P::kRateCombo}));
    EXPECT_TRUE(board->isItemVisibleTo(ControlId{P::kExtClockBox}));
    // The box is shown checked-state only, so to speak: with no internal clock to return to, it
    // must not be clickable.
    EXPECT_FALSE(board->isItemEnabled(ControlId{P::kExtClockBox}));
    EXPECT_EQ(Pending().GetExternalClock(), 1u);
    EXPECT_EQ(Edit(board, P::kExtRateEdit)->text(), "1.00 MHz");
    EXPECT_TRUE(Boxes().empty()) << "no notice for a board that has no other clock";
}

TEST_F(PagesFixture, ExternalClockNoticeLimitsAndTypedRates)
{
    Open(ExtClockBoard());
    ASSERT_FALSE(HasFatalFailure());
    IDirectZentravControl* control = card->GetControl();
    const int ext = FindText(P::kRateCombo, "ExtClk");
    // Three internal rates come first; the picks below depend on the external entry being 3.
    ASSERT_EQ(ext, 3);

    Pick(P::kRateCombo, ext);
    // Changing the clock source stops the system once and shows one notice.
    EXPECT_EQ(link.stops, 1);
    ASSERT_EQ(Boxes().size(), 1u);
    // Compares just the opening of the notice with the string table; the next check looks for a
    // later list item, with its line break and tab in place.
    EXPECT_EQ(Boxes()[0].substr(0, 60), std::string(zt::ui::loadString(kZTStrExternalClockNotice)).substr(0, 60));
    EXPECT_NE(Boxes()[0].find("\n\t1.  You have connected"), std::string::npos);
    EXPECT_EQ(Pending().GetExternalClock(), 1u);
    EXPECT_TRUE(board->isItemVisibleTo(ControlId{P::kExtRateEdit}));
    EXPECT_FALSE(board->isItemVisibleTo(ControlId{P::kRateCombo}));

    // Choosing it again while external: no stop, no notice.
    board->RefillSampleRates();
    // The drop-down list is hidden in the external state and cannot take keys, so the selection is
    // set in code and the notification sent by hand.
    Combo(P::kRateCombo)->setCurSel(ext);
    zt::ui::sendNotify(Combo(P::kRateCombo), zt::ui::nc::CBN_SELCHANGE);
    ProcessAll();
    EXPECT_EQ(link.stops, 1);
    EXPECT_EQ(Boxes().size(), 1u);

    // Above the board's maximum: clamped, continuous capture ended, message with the name.
    control->SetContinuous(true);
    // 50 MHz is above the board's 40 MHz limit. The clamped rate is still applied in full: it is
    // written to the board, shown in the field, and the field no longer counts as modified.
    TypeAndEnter(board, P::kExtRateEdit, "50 MHz");
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1], "Specified external clock frequency is outside allowable range for " + card->GetName() + ".");
    EXPECT_EQ(Edit(board, P::kExtRateEdit)->text(), "40.0 MHz");
    EXPECT_FALSE(control->IsContinuous());
    EXPECT_NE(control->GetRequestFlags() & IDirectZentravControl::kRequestForce, 0u);
    EXPECT_EQ(Pending().GetSampleRate(), 40000000);
    EXPECT_FALSE(Edit(board, P::kExtRateEdit)->IsMarkedModified());

    // Typed values round to the nearest hertz.
    TypeAndEnter(board, P::kExtRateEdit, "33.3 MHz");
    EXPECT_EQ(Pending().GetSampleRate(), 33300000);
    EXPECT_EQ(card->GetExternalClockRate(), 33300000);
    EXPECT_EQ(Boxes().size(), 2u);
    // The skip count is in thousandths, so the sample rate shown is the clock times 1000 divided
    // by it.
    EXPECT_EQ(board->itemText(ControlId{P::kRateText}), FormatEngineeringValue("S/s", 33.3e6 * 1000.0 / card->GetSkipCount()));

    // Unchecking the box returns to the rate that was left.
    Click(board, P::kExtClockBox);
    // The box leads back to 100 MHz, the internal rate in force before the external clock was
    // picked, and the list takes the place of the edit field again.
    EXPECT_EQ(Pending().GetExternalClock(), 0u);
    EXPECT_EQ(Pending().GetSampleRate(), 100000000);
    EXPECT_TRUE(board->isItemVisibleTo(ControlId{P::kRateCombo}));
    EXPECT_FALSE(board->isItemVisibleTo(ControlId{P::kExtRateEdit}));
}

// Text that is no frequency (typed letters the key filter lets through, or pasted) changes
// nothing: the message names the field and the text, the field shows the rate in force again.
TEST_F(PagesFixture, ATypedRateThatIsNoFrequencyIsNamedAndChangesNothing)
{
    Open(ExtClockBoard());
    ASSERT_FALSE(HasFatalFailure());
    Pick(P::kRateCombo, 3);
    TypeAndEnter(board, P::kExtRateEdit, "20 MHz");
    ASSERT_EQ(Pending().GetSampleRate(), 20000000);
    // The notice for the external clock is already in the list, so later checks count from here.
    const size_t before = Boxes().size();
    ZTSmartEdit* edit = Edit(board, P::kExtRateEdit);

    // Refused keys never reach the field.
    TypeAndEnter(board, P::kExtRateEdit, "abc");
    EXPECT_EQ(Boxes().size(), before);
    // The refused letters did not even replace the selected text. It still reads "20 MHz" as
    // typed, whereas a refused entry below rewrites the field from the rate in force as "20.0
    // MHz".
    EXPECT_EQ(edit->text(), "20 MHz");
    // Zero and negative values are refused in the same way as text without a number, and are not
    // clamped to the board's minimum.
    for (const char* text : {"mhz", "12 zz", "-5 MHz", "0", "abc"}) {
        SCOPED_TRACE(text);
        edit->setFocus();
        edit->setText(QString::fromLatin1(text)); // as a paste leaves it
        QTest::keyClick(edit, Qt::Key_Return);
        ProcessAll();
        EXPECT_EQ(Boxes().back(), std::string("Sample rate: \"") + text +
                                      "\" is not a frequency. Type a number with Hz, kHz, MHz or GHz.");
        EXPECT_EQ(Pending().GetSampleRate(), 20000000);
        EXPECT_EQ(card->GetExternalClockRate(), 20000000);
        EXPECT_EQ(edit->text(), "20.0 MHz");
        EXPECT_FALSE(edit->IsMarkedModified());
    }
    // Blanks and any case of the unit are fine.
    TypeAndEnter(board, P::kExtRateEdit, " 2.5 mhz ");
    // 2.5 MHz lies within 1..40 MHz, so it is applied exactly.
    EXPECT_EQ(Pending().GetSampleRate(), 2500000);
}

// Leaving the external clock: the rate last used in this mode when it is listed, else the entry
// before the last remembered selection, else the second-to-last entry.
TEST_F(PagesFixture, LeavingTheExternalClockFallsBackByThreeRules)
{
    // First rule: the rate used last in this mode is still listed, so each internal entry has to
    // come back as it was left, the first and last ones included.
    struct Case {
        int leftFrom; // the internal rate chosen before the external clock
        int64_t expectRate;
    } cases[] = {{1, 50000000}, {2, 20000000}, {0, 100000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leftFrom);
        Open(ExtClockBoard());
        ASSERT_FALSE(HasFatalFailure());
        Pick(P::kRateCombo, c.leftFrom);
        Pick(P::kRateCombo, 3);
        ASSERT_EQ(Pending().GetExternalClock(), 1u);
        Click(board, P::kExtClockBox);
        EXPECT_EQ(Combo(P::kRateCombo)->getCurSel(), c.leftFrom);
        EXPECT_EQ(Pending().GetExternalClock(), 0u);
        EXPECT_EQ(Pending().GetSampleRate(), c.expectRate);
        // The pages go before the next Open boots a new board under them.
        host.reset();
    }

    // Nothing remembered for the mode, a selection remembered: the entry before it. Leaving the
    // single mode's external clock for "Dual" keeps the external clock, selected as entry 2.
    Open(ExtClockBoard());
    ASSERT_FALSE(HasFatalFailure());
    Pick(P::kRateCombo, 1);
    Pick(P::kRateCombo, 3);
    const size_t notices = Boxes().size();
    Pick(P::kModeCombo, 1);
    ASSERT_EQ(Pending().GetMode() & 0xF, 2u);
    ASSERT_EQ(Pending().GetExternalClock(), 1u);
    // The dual list is 50 MHz, 20 MHz, "ExtClk", so the external entry is 2. Dual mode has no
    // remembered rate, and one entry before 2 is entry 1, 20 MHz.
    ASSERT_EQ(Combo(P::kRateCombo)->getCurSel(), 2);
    EXPECT_EQ(Boxes().size(), notices) << "the mode change keeps the external clock without a new notice";
    Click(board, P::kExtClockBox);
    EXPECT_EQ(Combo(P::kRateCombo)->getCurSel(), 1);
    EXPECT_EQ(Pending().GetSampleRate(), 20000000);
    host.reset();

    // A board opened on its external clock: nothing remembered at all, the second-to-last entry.
    Open(ExtClockBoard("external_clock = 1\n"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(board->isItemVisibleTo(ControlId{P::kExtRateEdit}));
    // Opening a board that already runs on its external clock adds no notice; only choosing it
    // does.
    EXPECT_EQ(Boxes().size(), notices);
    Click(board, P::kExtClockBox);
    // The list has four entries, so the second to last is 4 - 2 = 2, which is 20 MHz.
    EXPECT_EQ(Combo(P::kRateCombo)->getCurSel(), 2);
    EXPECT_EQ(Pending().GetExternalClock(), 0u);
    EXPECT_EQ(Pending().GetSampleRate(), 20000000);
}

TEST_F(PagesFixture, ADividerOfZeroStillShowsARate)
{
    Open(ExtClockBoard("skip_count = 0\n"));
    ASSERT_FALSE(HasFatalFailure());
    Pick(P::kRateCombo, 3);
    // The divider is shown as it is, but the rate leaves it out: the external clock's 1 MHz
    // appears undivided instead of as a division by zero.
    EXPECT_EQ(board->itemText(ControlId{P::kDividerText}), "0.0");
    EXPECT_EQ(board->itemText(ControlId{P::kRateText}), "1.00 MS/s");
}

TEST_F(PagesFixture, PowerSwitchFollowsTheBoardsDefaultAndTheConfigurationsBit)
{
    for (uint32_t type : {1u, 1793u}) {
        SCOPED_TRACE(type);
        Open(ExtClockBoard("type = " + std::to_string(type) + "\n"));
        ASSERT_FALSE(HasFatalFailure());
        // Two board types are tried, and the expected state comes from the same default the page
        // goes by, not from a constant here.
        const bool standard = GetDefaultPowerSetting(type);
        EXPECT_FALSE(board->isItemVisibleTo(ControlId{P::kPowerOnBox}));
        // The switch is hidden until this call; when it appears, it shows the default for the
        // board type.
        board->TogglePowerOnControl();
        EXPECT_TRUE(board->isItemVisibleTo(ControlId{P::kPowerOnBox}));
        EXPECT_EQ(board->isItemChecked(ControlId{P::kPowerOnBox}), standard ? 1 : 0);

        // A click toggles the board's bit, whatever the box showed.
        const bool was = card->IsPowerOn();
        // Brings the box in line with the board's bit before the click, so that the click has one
        // known result for both.
        board->checkItem(ControlId{P::kPowerOnBox}, was ? 1 : 0);
        Click(board, P::kPowerOnBox);
        EXPECT_EQ(card->IsPowerOn(), !was);
        EXPECT_EQ(board->isItemChecked(ControlId{P::kPowerOnBox}), was ? 0 : 1);

        board->TogglePowerOnControl();
        // Hiding the switch leaves the power at the type's default, so a hidden switch cannot hold
        // a different setting.
        EXPECT_FALSE(board->isItemVisibleTo(ControlId{P::kPowerOnBox}));
        EXPECT_EQ(card->IsPowerOn(), standard);
        host.reset();
    }
}

// ---- depth page ------------------------------------------------------------------------------

TEST_F(PagesFixture, TimeoutsTypedRefusedSwitchedOffAndBack)
{
    Open(ExtClockBoard());
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        const char* typed;
        int us;
    } cases[] = {{"1.5 ms", 1500}, {"250 us", 250}, {"4.1 ms", 4100}};
    // The board stores microseconds: 1.5 ms becomes 1500. The last value, 4100, is the one the
    // refusals below must keep.
    for (const Case& c : cases) {
        TypeAndEnter(depth, D::kTimeoutEdit, c.typed);
        EXPECT_EQ(PendingTimeout(), c.us) << c.typed;
    }
    EXPECT_EQ(depth->itemText(ControlId{D::kTimeoutEdit}), "4.10 ms");

    // A negative time typed, a non-finite one pasted: refused with a beep, the board keeps 4100.
    const int beeps = CountBeeps(ui);
    TypeAndEnter(depth, D::kTimeoutEdit, "-1 ms");
    EXPECT_EQ(PendingTimeout(), 4100);
    // Set directly, as a paste would, so that the text reaches the parser whatever the key filter
    // lets through.
    Edit(depth, D::kTimeoutEdit)->setText("inf");
    Edit(depth, D::kTimeoutEdit)->setFocus();
    QTest::keyClick(Edit(depth, D::kTimeoutEdit), Qt::Key_Return);
    ProcessAll();
    EXPECT_EQ(PendingTimeout(), 4100);
    // One beep for each of the two refused entries.
    EXPECT_EQ(CountBeeps(ui), beeps + 2);
    EXPECT_EQ(depth->itemText(ControlId{D::kTimeoutEdit}), "4.10 ms");

    // The box turns the time-out off: the field reads "Infinite" and is disabled, and the board
    // gets -1. The second click brings back the 4100 from before, so the finite value has to be
    // kept somewhere other than the field.
    Click(depth, D::kTimeoutBox);
    EXPECT_EQ(depth->itemText(ControlId{D::kTimeoutEdit}), "Infinite");
    EXPECT_EQ(PendingTimeout(), -1);
    EXPECT_FALSE(depth->isItemEnabled(ControlId{D::kTimeoutEdit}));
    Click(depth, D::kTimeoutBox);
    EXPECT_EQ(PendingTimeout(), 4100);
    EXPECT_TRUE(depth->isItemEnabled(ControlId{D::kTimeoutEdit}));

    // The word is accepted in any case. Setting the text sends no Enter key, so the value is
    // applied by an explicit call.
    depth->setItemText(ControlId{D::kTimeoutEdit}, "INFINITE");
    depth->ApplyTimeout();
    EXPECT_EQ(PendingTimeout(), -1);
    depth->setItemText(ControlId{D::kTimeoutEdit}, "2.0004 ms");
    depth->ApplyTimeout();
    // 2.0004 ms is 2000.4 microseconds, rounded to 2000.
    EXPECT_EQ(PendingTimeout(), 2000);
}

// Needs no board, since the parser is a static function. Values round to the nearest microsecond,
// 1.6 to 2. 3000 s would be 3,000,000,000 microseconds, more than a 32-bit signed integer holds,
// so it is accepted but limited and flagged. An empty text counts as 0, while infinity and
// not-a-number are refused.
TEST(DepthPage, TimeoutTextsInMicroseconds)
{
    struct Case {
        const char* text;
        bool ok;
        int us;
        bool clamped;
    } cases[] = {
        {"1.5 ms", true, 1500, false}, {"4.1 ms", true, 4100, false},  {"1.6 us", true, 2, false},
        {"-1 ms", false, 0, false},    {"inf", false, 0, false},       {"nan", false, 0, false},
        {"3000 s", true, 2147483647, true}, {"", true, 0, false},
    };
    for (const Case& c : cases) {
        // No row expects -7, so an accepted text that leaves the output unwritten is noticed.
        int us = -7;
        bool clamped = false;
        EXPECT_EQ(D::ParseTimeout(c.text, &us, &clamped), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(us, c.us) << c.text;
            EXPECT_EQ(clamped, c.clamped) << c.text;
        }
    }
}

TEST_F(PagesFixture, SpinsStepByTheResolutionOverSuperResAndRecordCountsFollowTheirMaximum)
{
    Open(ExtClockBoard("trigger_resolution = 32\nmemory = 1Mi\n"));
    ASSERT_FALSE(HasFatalFailure());
    // The spin moves by the trigger resolution divided by this factor: 32 / 4 = 8 samples.
    card->SetSuperResFactor(4);
    depth->UpdateControls();
    auto* post = depth->bind<zt::ui::UpDown>(D::kPostSpin);
    ASSERT_NE(post, nullptr);
    const int64_t start = card->GetPostTriggerSize();
    post->stepUp();
    ProcessAll();
    EXPECT_EQ(card->GetPostTriggerSize(), start + 8);
    EXPECT_EQ(depth->itemText(ControlId{D::kPostEdit}), std::to_string(start + 8));
    post->stepDown();
    EXPECT_EQ(card->GetPostTriggerSize(), start);

    // Down at 0 stays 0, which the board raises to its minimum.
    card->SetPostTriggerSize(0);
    // Read back instead of assumed: the board decides what a size of 0 becomes.
    const int64_t minimum = card->GetPostTriggerSize();
    for (int i = 0; i < 3; ++i)
        post->stepDown();
    EXPECT_EQ(card->GetPostTriggerSize(), std::max<int64_t>(minimum, 0));
    card->SetSuperResFactor(1);

    // A record count at the maximum follows the new maximum; a smaller count stays.
    IDirectZentravControl* control = card->GetControl();
    card->SetPostTriggerSize(4096);
    Click(depth, D::kMulRecBox);
    ASSERT_EQ(depth->isItemChecked(ControlId{D::kMulRecBox}), 1);
    ASSERT_TRUE(depth->isItemVisibleTo(ControlId{D::kRecordEdit}));
    // The largest record count depends on how many records of the current depth fit in the 1 Mi of
    // memory, so it falls as the depth grows.
    const uint32_t max = control->GetMaxRecordCount();
    ASSERT_GT(max, 4u);
    ASSERT_TRUE(card->SetRecordCount(static_cast<int>(max)));
    // With the factor back at 1, a step is 32 samples and four of them add 128. The count was at
    // the old maximum and must come down with it; otherwise the board would be asked for more than
    // it can store.
    for (int i = 0; i < 4; ++i)
        post->stepUp();
    EXPECT_LT(control->GetMaxRecordCount(), max);
    EXPECT_EQ(Pending().GetRecordCount(), control->GetMaxRecordCount());
    EXPECT_EQ(depth->itemText(ControlId{D::kRecordEdit}), std::to_string(control->GetMaxRecordCount()));

    ASSERT_TRUE(card->SetRecordCount(2));
    post->stepUp();
    // A count of 2 is below the maximum before and after the step, so it is not touched.
    EXPECT_EQ(Pending().GetRecordCount(), 2u);
    auto* records = depth->bind<zt::ui::UpDown>(D::kRecordSpin);
    records->stepUp();
    EXPECT_EQ(Pending().GetRecordCount(), 3u);
    EXPECT_EQ(depth->itemText(ControlId{D::kRecordEdit}), "3");
}

TEST_F(PagesFixture, MultipleRecordsOnABoardWithoutPreTriggerInThatMode)
{
    // Legacy type 1 with the multiple-record option and no pre-trigger in multiple-record mode.
    Open(ExtClockBoard("type = 1\noptions = 0x1\n"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(card->IsMultipleRecordAvailable());
    ASSERT_FALSE(card->AreTimeStampsAvailable());
    // Clicks only if needed, so the test does not depend on the state the page opens in.
    if (!depth->IsPreTriggerOn())
        Click(depth, D::kPreTriggerBox);
    ASSERT_TRUE(depth->IsPreTriggerOn());
    TypeAndEnter(depth, D::kPreEdit, "256");
    // The board may adjust the typed 256, so the size it really took is the one expected back
    // later.
    const int64_t pre = card->GetPreTriggerSize();
    ASSERT_GT(pre, 0);

    Click(depth, D::kMulRecBox);
    for (std::uint32_t id : {D::kPreSpin, D::kPreEdit, D::kPreTriggerBox})
        EXPECT_FALSE(depth->isItemEnabled(ControlId{id})) << id;
    // Switching multiple records on clears the pre-trigger part on the board as well as disabling
    // its controls, and the record count starts at 16.
    EXPECT_EQ(card->GetPreTriggerSize(), 0);
    EXPECT_EQ(Pending().GetRecordCount(), 16u);
    EXPECT_FALSE(depth->IsPreTriggerOn());

    Click(depth, D::kMulRecBox);
    for (std::uint32_t id : {D::kPreSpin, D::kPreEdit, D::kPreTriggerBox})
        EXPECT_TRUE(depth->isItemEnabled(ControlId{id})) << id;
    // Switching back restores the earlier pre-trigger size, and a single record again.
    EXPECT_EQ(card->GetPreTriggerSize(), pre);
    EXPECT_TRUE(depth->IsPreTriggerOn());
    EXPECT_EQ(Pending().GetRecordCount(), 1u);
    // One hint in total for the two clicks, not one for each.
    EXPECT_EQ(link.HintCount(ZT_HINT_ALIGN_RECORDS), 1);
    EXPECT_FALSE(depth->isItemVisibleTo(ControlId{D::kRecordEdit}));
}

TEST_F(PagesFixture, ABoardWithoutMultipleRecordsNeverShowsTheCount)
{
    Open(ExtClockBoard("type = 1\noptions = 0\n"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(card->IsMultipleRecordAvailable());
    EXPECT_FALSE(depth->isItemEnabled(ControlId{D::kMulRecBox}));
    EXPECT_EQ(depth->isItemChecked(ControlId{D::kMulRecBox}), 0);
    // Both a refresh and OK set the controls anew; neither may bring the count into view.
    depth->UpdateControls();
    depth->onOK();
    EXPECT_FALSE(depth->isItemVisibleTo(ControlId{D::kRecordEdit}));
    EXPECT_FALSE(depth->isItemVisibleTo(ControlId{D::kRecordSpin}));
}

TEST_F(PagesFixture, ADepthBeyondAQuarterOfTheBufferStopsTheContinuousCaptureFirst)
{
    Open(ExtClockBoard("memory = 64Mi\n"));
    ASSERT_FALSE(HasFatalFailure());
    // A quarter of this buffer is 8192 samples, so the 20000 used below is well beyond it.
    services.bufferSize = 4 * 8192;
    int64_t postAtStop = -1;
    // Records the depth at the moment of the stop, which proves the order: the old depth here
    // means the capture ended before the change. -1 would mean that no stop came.
    link.onStop = [&] { postAtStop = card->GetPostTriggerSize(); };
    const int64_t before = card->GetPostTriggerSize();
    ASSERT_LT(before, 20000);

    // Not continuous: no stop.
    depth->setItemText(ControlId{D::kPostEdit}, "20000");
    depth->onOK();
    EXPECT_EQ(link.stops, 0);
    // Back to the old depth, so that the same typed value is a real change the second time.
    card->SetPostTriggerSize(before);

    card->GetControl()->SetContinuous(true);
    TypeAndEnter(depth, D::kPostEdit, "20000");
    EXPECT_EQ(link.stops, 1);
    EXPECT_EQ(postAtStop, before) << "the capture stops before the depth changes";
    // At least 20000 rather than exactly, since the board may raise a size to fit its own steps.
    EXPECT_GE(card->GetPostTriggerSize(), 20000);
    EXPECT_GE(services.superResFills, 2);
}

TEST_F(PagesFixture, AModeChangeAppliesTheDepthPagesTypedValues)
{
    Open(kFlipBoard);
    ASSERT_FALSE(HasFatalFailure());
    // Typed but not confirmed with Enter; the mode change alone has to carry it to the board.
    Edit(depth, D::kPostEdit)->setText("4096");
    Pick(P::kModeCombo, 1);
    EXPECT_EQ(Pending().GetMode() & ZTCard::kModeMask, 2u);
    EXPECT_EQ(card->GetPostTriggerSize(), 4096);
    EXPECT_EQ(depth->itemText(ControlId{D::kPostEdit}), "4096");
}

// Both pages drawn: every visible control lies inside its page and none overlaps another (the
// group box holds its members); the typed external rate is underlined until Enter.
TEST_F(PagesFixture, EveryControlInsideItsPageAndNoneOverlapping)
{
    Open(ExtClockBoard());
    ASSERT_FALSE(HasFatalFailure());
    // Shows the record count and the power switch too, so that the layout is checked with these
    // optional controls in view.
    Click(depth, D::kMulRecBox);
    board->TogglePowerOnControl();
    for (int state = 0; state < 2; ++state) {
        // The second pass repeats the checks in the external state, where the edit field has
        // replaced the rate list.
        if (state == 1)
            Pick(P::kRateCombo, 3);
        for (zt::ui::Dialog* page : {static_cast<zt::ui::Dialog*>(board), static_cast<zt::ui::Dialog*>(depth)}) {
            std::vector<QWidget*> shown;
            for (QWidget* w : page->controls())
                if (w->isVisibleTo(page))
                    shown.push_back(w);
            // With few or no visible controls the checks below would pass without testing
            // anything.
            ASSERT_GE(shown.size(), 5u);
            for (QWidget* w : shown)
                EXPECT_TRUE(page->rect().contains(w->geometry()))
                    << state << " " << zt::ui::controlId(w).value << " outside its page";
            for (size_t i = 0; i < shown.size(); ++i)
                for (size_t k = i + 1; k < shown.size(); ++k) {
                    const QRect a = shown[i]->geometry(), b = shown[k]->geometry();
                    const bool group = zt::ui::controlId(shown[i]).value == P::kExtClockGroup ||
                                       zt::ui::controlId(shown[k]).value == P::kExtClockGroup;
                    // The group box may enclose a control or stay clear of it, but may not cut
                    // through one.
                    if (group)
                        EXPECT_TRUE(a.contains(b) || b.contains(a) || !a.intersects(b));
                    else
                        EXPECT_FALSE(a.intersects(b)) << state << " " << zt::ui::controlId(shown[i]).value << " and "
                                                      << zt::ui::controlId(shown[k]).value;
                }
        }
    }

    // The loop ended in the external state, so this field is visible and can take the focus.
    ZTSmartEdit* edit = Edit(board, P::kExtRateEdit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "20 MHz");
    // Taken before Enter, while the text is still underlined, for the comparison at the end.
    const QImage typed = edit->grab().toImage();
    EXPECT_TRUE(edit->IsMarkedModified());
    EXPECT_TRUE(edit->font().underline());
    QTest::keyClick(edit, Qt::Key_Return);
    ProcessAll();
    EXPECT_FALSE(edit->IsMarkedModified());
    EXPECT_FALSE(edit->font().underline());
    EXPECT_NE(edit->grab().toImage(), typed) << "the underline goes once applied";
    EXPECT_EQ(Pending().GetSampleRate(), 20000000);
}

} // namespace
