// The main frame's commands: their states for every kind of active system and view and every
// capture state, the accelerators as keys to the window, the tool bar and full screen.
#include "frame_fixture.h"

#include <array>
#include <map>
#include <random>

#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>
#include <QToolBar>
#include <QTreeWidget>
#include <QWidgetAction>

#include "engine/IDirectZentravControl.h"
#include "model/AppProfile.h"
#include "model/ZTFileHelpers.h"
#include "shell/ZTMessageLogUi.h"
#include "ui/barlayout.h"
#include "ui/controls.h"
#include "ui/menu.h"
#include "win/wait.h"

namespace frametest {
namespace {

// Four boards: one for each board system of the state table; "Waiting" never triggers, so a one
// shot on it stays running.
constexpr const char* kBoards = R"([simulator]
pace = fast
system_count = 4
[system 1]
name = "Main"
channels = 2
memory = 64Ki
[system 2]
name = "Dec"
channels = 2
memory = 64Ki
[system 3]
name = "Spec"
channels = 2
memory = 64Ki
[system 4]
name = "Waiting"
channels = 2
memory = 64Ki
trigger = never
)";

// "U" unchanged, else E(nabled) or D(isabled), then C(hecked) or - (unchecked) when a check is set.
std::string StateText(const zt::ui::CommandState& s)
{
    // Tested first, so "U" stands alone: a state marked unchanged compares equal whatever its
    // enabled and check fields hold.
    if (s.unchanged)
        return "U";
    std::string t = s.enabled ? "E" : "D";
    // The check is optional, and its absence is a result of its own. An enabled command with a
    // check of 0 gives "E-", with a check of 1 "EC", and with no check just "E", so the table also
    // tells a plain command from an unchecked one.
    if (s.check)
        t += *s.check ? "C" : "-";
    return t;
}

// The order here is the column order of every row in kRows: states[i] belongs to kIds[i]. The
// heading above the rows repeats the last digits of each id, so the three have to be changed
// together.
constexpr uint32_t kIds[] = {32944, 32945, 32943, 32976, 32974, 32968, 33125, 32970, 32992, 32993,
                             32971, 32973, 32972, 33138, 32991, 33019, 32975, 32930, 32932, 32931,
                             32959, 32960, 32937, 32977, 57648, 33161, 32922, 32927};
// Sizes the state array of each row. A row with too few strings would still compile, its tail
// filled with null pointers, so a new id needs a new string in every row.
constexpr size_t kIdCount = std::size(kIds);

// Keys of the map of systems in the state test. None has no entry there: its row is checked before
// the first system is made. Waiting is a display like Board, but on the board that never triggers.
enum class Sys { None, Boardless, Board, Dec, Spectrum, Waiting };
// What the test does to a row's system before reading the states. Each value but Stopped has a
// matching step afterwards that undoes it.
enum class Capture { Stopped, Single, Continuous, Preview };

// One line of the state table: which system to activate, what to put its capture into, and what
// every command must then answer. The name goes into the failure trace.
struct Row {
    const char* name;
    Sys system;
    Capture capture;
    std::array<const char*, kIdCount> states;
    const char* mathText; // text of 32970, null when none is set
};

// clang-format off
const Row kRows[] = {
    //                                  44   45   43   76   74   68   125  70   92   93   71   73   72   138  91   019  75   30   32   31   59   60   37   77   648  161  22   27
    {"no system", Sys::None, Capture::Stopped,
        {"U", "U", "U", "U", "U", "D", "D", "E", "E", "E", "E", "E", "E", "E", "E", "D", "E", "EC","EC","EC","EC","EC","E-","E-","D", "D-","E", "D"}, nullptr},
    {"boardless display", Sys::Boardless, Capture::Stopped,
        {"D-","D-","D-","D", "D", "D", "D", "E", "E", "D", "E", "E", "D", "D", "E", "E", "E", "EC","EC","EC","EC","EC","E-","D", "D", "D-","E", "E"}, "Math..."},
    {"board display stopped", Sys::Board, Capture::Stopped,
        {"E-","E-","EC","D", "D", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "EC","EC","EC","EC","EC","E-","E-","E", "D-","E", "E"}, "Math..."},
    {"board display continuous", Sys::Board, Capture::Continuous,
        {"E-","EC","E-","E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "EC","EC","EC","EC","EC","E-","E-","E", "D-","E", "E"}, "Math..."},
    {"board display single", Sys::Waiting, Capture::Single,
        {"EC","E-","E-","E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "EC","EC","EC","EC","EC","E-","E-","E", "D-","E", "E"}, "Math..."},
    {"board display preview open", Sys::Board, Capture::Preview,
        {"D-","D-","EC","D", "D", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "EC","EC","EC","EC","EC","E-","E-","E", "D-","E", "E"}, "Math..."},
    {"board decimated display", Sys::Dec, Capture::Stopped,
        {"E-","E-","EC","D", "D", "E", "E", "D", "D", "D", "D", "D", "D", "D", "D", "D", "E", "EC","EC","EC","EC","EC","D", "D", "D", "E-","E", "E"}, "Math..."},
    {"board spectrum view", Sys::Spectrum, Capture::Stopped,
        {"E-","E-","EC","D", "D", "E", "E", "E", "E", "E", "E", "E", "E", "E", "E", "D", "E", "EC","EC","EC","EC","EC","E-","E-","E", "D-","D", "D"}, "Math..."},
};
// clang-format on

TEST(FrameCommands, StatesFollowTheActiveSystemItsViewAndTheCapture)
{
    FrameFixture fx;
    fx.Boards({"Main", "Dec", "Spec", "Waiting"}, kBoards);
    // A fatal assertion inside a helper returns from that helper alone. Without this test the body
    // would run on and index fx.cards even though the boards had not come up.
    if (::testing::Test::HasFatalFailure())
        return;
    // Before any system exists.
    auto check = [&](const Row& row) {
        // A mismatch is reported from inside this lambda, which looks the same for every row; the
        // trace adds the row's name to the message.
        SCOPED_TRACE(row.name);
        for (size_t i = 0; i < kIdCount; ++i) {
            const zt::ui::CommandState s = fx.frame->queryState(zt::ui::CommandId{kIds[i]});
            EXPECT_EQ(StateText(s), row.states[i]) << "command " << kIds[i];
        }
        // The text is looked at apart from the states because StateText leaves it out. A row with
        // a null mathText demands that no text is set at all, which is not the same as an empty
        // one.
        const zt::ui::CommandState math = fx.frame->queryState(ztframe::Math);
        if (row.mathText) {
            // Guards the dereference on the next line. As it returns from the lambda and not from
            // the test, the caller still goes on to undo the row's capture state.
            ASSERT_TRUE(math.text.has_value());
            EXPECT_EQ(*math.text, row.mathText);
        } else {
            EXPECT_FALSE(math.text.has_value());
        }
    };
    // Has to run before the first NewSystem call, since row 0 describes the frame with no system
    // in it.
    check(kRows[0]);

    // All systems are made once and stay open together, so each row also shows that the states
    // come from the activated system and not from the one created last. The card indexes follow
    // the names given to Boards: "Main" is cards[0], "Waiting" is cards[3].
    std::map<Sys, ZTSystem*> systems;
    systems[Sys::Boardless] = fx.NewSystem(Kind::Display);
    systems[Sys::Board] = fx.NewSystem(Kind::Display, fx.cards[0].get());
    systems[Sys::Dec] = fx.NewSystem(Kind::DecDisplay, fx.cards[1].get());
    systems[Sys::Spectrum] = fx.NewSystem(Kind::Spectrum, fx.cards[2].get());
    systems[Sys::Waiting] = fx.NewSystem(Kind::Display, fx.cards[3].get());
    for (auto& [kind, s] : systems)
        ASSERT_NE(s, nullptr);

    for (const Row& row : kRows) {
        if (row.system == Sys::None)
            continue;
        ZTSystem* system = systems[row.system];
        // A system is activated through the child frame around its first view, so the cast must
        // succeed before the frame can be told to switch.
        auto* child = dynamic_cast<zt::ui::ChildFrame*>(system->views().front()->frame());
        ASSERT_NE(child, nullptr);
        fx.frame->activateChild(child);
        ProcessAll();
        // A precondition for the row: if the switch had not taken place, the states read below
        // would be those of the previous row's system.
        ASSERT_EQ(fx.frame->GetActiveSystem(), system);
        // Null for the boardless system. Its one row is Stopped, which touches no control; a
        // boardless row with a continuous or single capture would dereference null here.
        IDirectZentravControl* control = system->GetCard() ? system->GetCard()->GetControl() : nullptr;
        switch (row.capture) {
        case Capture::Stopped:
            break;
        case Capture::Continuous:
            control->SetContinuous(true);
            break;
        case Capture::Preview:
            // The argument is a step and not a total: the matching call with -1 after the check
            // takes this preview away again.
            system->AddPrintPreview(1);
            break;
        case Capture::Single:
            // A one shot armed on a board that never triggers keeps running.
            control->GetPendingConfig().SetTriggerTimeout(0xFFFFFFFF);
            // The thread is started before the one shot is armed and the request made, so there is
            // something running to take them up.
            ASSERT_TRUE(control->StartCaptureThread());
            system->StartOneShot();
            control->Request(1);
            // The running bit is set some time after the request, not by it. Reading the states
            // straight away could still find the board stopped, so the test waits for the bit
            // first.
            ASSERT_TRUE(PumpUntil(
                [&] { return (control->GetStatus() & IDirectZentravControl::kStatusRunning) != 0; }));
            break;
        }
        check(row);
        // Puts the system back to stopped. Three rows share the "Main" board, and a continuous run
        // left on would spoil the preview row, which expects the capture commands disabled and
        // 32943 checked.
        switch (row.capture) {
        case Capture::Continuous:
            control->SetContinuous(false);
            break;
        case Capture::Preview:
            system->AddPrintPreview(-1);
            break;
        case Capture::Single:
            // The capture is aborted first and its thread stopped after that, the reverse of the
            // order in which they were started.
            system->AbortCapture();
            control->StopCaptureThread();
            break;
        default:
            break;
        }
    }
}

// The other side of the "U" entries in the table: with no system, an update of the command states
// must leave the tool bar action exactly as it was. The test sets a look by hand, runs the update
// and compares.
TEST(FrameCommands, CaptureItemsWithoutASystemKeepWhatTheyShow)
{
    FrameFixture fx;
    QAction* oneShot = fx.frame->toolBarAction(ztcmd::OneShot);
    ASSERT_NE(oneShot, nullptr);
    // Qt ignores setChecked on an action that is not checkable, so without this the checked half
    // of the test would prove nothing.
    oneShot->setCheckable(true);
    // Both values are tried because either one alone could agree by chance with a default that the
    // update had written.
    for (bool on : {true, false}) {
        oneShot->setEnabled(on);
        oneShot->setChecked(on);
        fx.frame->updateCmdUI();
        EXPECT_EQ(oneShot->isEnabled(), on);
        EXPECT_EQ(oneShot->isChecked(), on);
    }
    // A command no target handles shows disabled.
    EXPECT_FALSE(fx.frame->queryState(zt::ui::CommandId{32924}).enabled);
}

// Runs the commands through the frame and reads the effect from the board's control, so the whole
// route from frame to active system to board is covered. The new system has to be the active one
// for this.
TEST(FrameCommands, CaptureCommandsReachTheActiveSystemsBoard)
{
    FrameFixture fx;
    fx.Boards({"Main"});
    if (::testing::Test::HasFatalFailure())
        return;
    ZTSystem* system = fx.NewSystem(Kind::Display, fx.cards[0].get());
    IDirectZentravControl* control = fx.cards[0]->GetControl();
    EXPECT_TRUE(fx.frame->execute(ztcmd::Continuous));
    EXPECT_TRUE(control->IsContinuous());
    EXPECT_TRUE(fx.frame->execute(ztcmd::StopCapture));
    EXPECT_FALSE(control->IsContinuous());
    // The event is cleared first, so that a signal left over from the continuous run above cannot
    // pass for the effect of the request.
    control->GetTransferEvent().reset();
    EXPECT_TRUE(fx.frame->execute(ztcmd::RequestTransfer));
    // A timeout of 0 polls without waiting: the event must already be signalled when the command
    // has returned.
    EXPECT_TRUE(zt::win::waitOne(control->GetTransferEvent(), 0).acquired());
    (void)system;
}

// ---- accelerators ---------------------------------------------------------------------------------

struct Key {
    // A key with its modifiers and the one command it must run. Several keys may share an id:
    // Ctrl+U and Shift+F5 both give 32945, and Alt+Home and Alt+End both give 32925.
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    uint32_t id;
};

const Key kKeys[] = {
    {Qt::Key_1, Qt::ControlModifier, 32944},    {Qt::Key_U, Qt::ControlModifier, 32945},
    {Qt::Key_F5, Qt::ShiftModifier, 32945},     {Qt::Key_K, Qt::ControlModifier, 32943},
    {Qt::Key_F, Qt::ControlModifier, 32976},    {Qt::Key_A, Qt::ControlModifier, 32974},
    {Qt::Key_F6, Qt::ShiftModifier, 33171},     {Qt::Key_O, Qt::ControlModifier, 32922},
    {Qt::Key_S, Qt::ControlModifier, 32927},    {Qt::Key_E, Qt::ControlModifier, 32966},
    {Qt::Key_L, Qt::ControlModifier, 32967},    {Qt::Key_P, Qt::ControlModifier, 57607},
    {Qt::Key_C, Qt::ControlModifier, 57634},    {Qt::Key_X, Qt::ControlModifier, 57635},
    {Qt::Key_V, Qt::ControlModifier, 57637},    {Qt::Key_F5, Qt::ControlModifier, 32970},
    {Qt::Key_F6, Qt::ControlModifier, 32971},   {Qt::Key_F7, Qt::ControlModifier, 32992},
    {Qt::Key_F8, Qt::ControlModifier, 32993},   {Qt::Key_F9, Qt::ControlModifier, 32973},
    {Qt::Key_F10, Qt::ControlModifier, 33019},  {Qt::Key_F10, Qt::NoModifier, 32975},
    {Qt::Key_F11, Qt::NoModifier, 57651},       {Qt::Key_F12, Qt::NoModifier, 57652},
    {Qt::Key_F1, Qt::NoModifier, 57670},        {Qt::Key_F1, Qt::ShiftModifier, 57669},
    {Qt::Key_A, Qt::AltModifier, 32935},        {Qt::Key_C, Qt::AltModifier, 32964},
    {Qt::Key_O, Qt::AltModifier, 32934},        {Qt::Key_Home, Qt::AltModifier, 32925},
    {Qt::Key_End, Qt::AltModifier, 32925},      {Qt::Key_O, Qt::ControlModifier | Qt::AltModifier, 33154},
    {Qt::Key_P, Qt::ControlModifier | Qt::AltModifier, 32996},
    {Qt::Key_F1, Qt::ControlModifier, 33143},   {Qt::Key_F2, Qt::ControlModifier, 33142},
    {Qt::Key_F3, Qt::ControlModifier, 33145},   {Qt::Key_F4, Qt::ControlModifier, 33144},
    {Qt::Key_Home, Qt::AltModifier | Qt::ShiftModifier, 33146},
    {Qt::Key_End, Qt::AltModifier | Qt::ShiftModifier, 33147},
    {Qt::Key_Left, Qt::ControlModifier, 33148}, {Qt::Key_Right, Qt::ControlModifier, 33149},
};

// Sends a press and its release straight to the widget and returns when both have been handled,
// with no event loop in between. The receiver is the one named here, not whichever has the focus,
// though Qt passes an ignored key on to the parent widgets.
void Press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods, const QString& text = {})
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(w, &up);
}

// The spy collects the ids of the commands that the frame routes, and each key of the table is
// checked against that list.
TEST(FrameAccelerators, EachKeyRoutesExactlyItsCommand)
{
    FrameFixture fx;
    RouterSpy spy;
    fx.frame->spy = &spy;
    for (const Key& k : kKeys) {
        SCOPED_TRACE(k.id);
        // Emptied for each key, so that the comparison below sees this key's commands alone.
        spy.ran.clear();
        QKeyEvent down(QEvent::KeyPress, k.key, k.mods);
        QApplication::sendEvent(fx.frame.get(), &down);
        // The whole list is compared, so a key that runs its command twice, or a second command as
        // well, fails just like one that runs nothing.
        EXPECT_EQ(spy.ran, std::vector<uint32_t>{k.id});
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
    spy.ran.clear();
    // Two keys that are not in the table, Ctrl+B and plain F6, must run no command.
    Press(fx.frame.get(), Qt::Key_B, Qt::ControlModifier);
    Press(fx.frame.get(), Qt::Key_F6, Qt::NoModifier);
    EXPECT_TRUE(spy.ran.empty());
    // The spy is declared after the fixture and therefore destroyed before it. Clearing the
    // pointer keeps the frame from holding a dangling one while it is torn down.
    fx.frame->spy = nullptr;
}

// The page keys scroll the display even when the frame has the focus, while the start and end keys
// scroll it only when the display itself has it. The cases spell out both, with the scroll codes
// the display is to record.
TEST(FrameAccelerators, ScrollKeysReachTheActiveOrTheSystemsFirstDisplay)
{
    FrameFixture fx;
    ZTSystem* system = fx.NewSystem(Kind::Display);
    auto* display = dynamic_cast<CountingDisplay*>(system->views().front());
    ASSERT_NE(display, nullptr);
    fx.frame->activateWindow();
    // Qt gives a widget the keyboard focus only inside the active window, and the cases below
    // depend on who has the focus.
    QApplication::setActiveWindow(fx.frame.get());
    fx.frame->setFocus();
    ProcessAll();

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool focused;
        std::vector<int> scrolls;
    } cases[] = {
        {"page left", Qt::Key_Left, Qt::ControlModifier, false, {zt::ui::sb::PageLeft}},
        {"page right", Qt::Key_Right, Qt::ControlModifier, false, {zt::ui::sb::PageRight}},
        {"start without focus", Qt::Key_Home, Qt::AltModifier | Qt::ShiftModifier, false, {}},
        {"end without focus", Qt::Key_End, Qt::AltModifier | Qt::ShiftModifier, false, {}},
        {"start with focus", Qt::Key_Home, Qt::AltModifier | Qt::ShiftModifier, true, {zt::ui::sb::Left}},
        {"end with focus", Qt::Key_End, Qt::AltModifier | Qt::ShiftModifier, true, {zt::ui::sb::Right}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        display->scrolls.clear();
        if (c.focused)
            display->setFocus();
        else
            fx.frame->setFocus();
        ProcessAll();
        // The key goes where a real one would: to the focused widget, or to the frame when nothing
        // has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fx.frame.get();
        QKeyEvent down(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(target, &down);
        ProcessAll();
        EXPECT_EQ(display->scrolls, c.scrolls);
    }

    // With a spectrum view of the system active, the system's first display takes the page keys.
    fx.nextKind = Kind::Spectrum;
    // The new window belongs to the active system and takes its kind from nextKind, which
    // therefore has to be set before this call.
    ASSERT_NE(fx.frame->onWindowNew(), nullptr);
    ProcessAll();
    ASSERT_NE(dynamic_cast<ZTAxView*>(fx.frame->activeView()), nullptr);
    // Drops what the cases recorded, so that the one page step below must come from this command.
    display->scrolls.clear();
    EXPECT_TRUE(fx.frame->execute(ztframe::ScrollPageRight));
    EXPECT_EQ(display->scrolls, std::vector<int>{zt::ui::sb::PageRight});
}

// The handler's answer decides whether the window closes, and its count shows that every attempt
// asks once. Between the refused and the granted close, the call for a second instance must leave
// the frame maximised.
TEST(FrameWindow, CloseAsksTheApplicationsSequenceAndASecondInstanceMaximises)
{
    FrameFixture fx;
    // Captured by reference, so changing it later changes the answer of the handler already
    // installed.
    bool allow = false;
    int asks = 0;
    fx.frame->SetCloseHandler([&] {
        ++asks;
        return allow;
    });
    fx.frame->close();
    EXPECT_EQ(asks, 1);
    EXPECT_TRUE(fx.frame->isVisible()) << "the sequence kept it open";
    fx.frame->ActivateFromSecondInstance();
    ProcessAll();
    EXPECT_TRUE(fx.frame->isMaximized());
    allow = true;
    fx.frame->close();
    EXPECT_EQ(asks, 2);
    EXPECT_FALSE(fx.frame->isVisible());
    EXPECT_TRUE(fx.frame->OnQueryEndSession());
}

TEST(FrameAccelerators, CopyCutAndPasteActOnTheFocusedEdit)
{
    FrameFixture fx;
    auto* edit = new QLineEdit(fx.frame->GetSystemsBar());
    fx.frame->GetSystemsBar()->setContent(edit);
    fx.frame->activateWindow();
    QApplication::setActiveWindow(fx.frame.get());
    edit->setFocus();
    ProcessAll();
    // The keys below are sent directly to the edit, but what copy, cut and paste act on is the
    // focused widget, so the focus has to be right first.
    ASSERT_EQ(QApplication::focusWidget(), edit);

    edit->setText("channel one");
    edit->selectAll();
    // Leaves nothing on the clipboard that could pass for the copied text.
    QApplication::clipboard()->clear();
    Press(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "channel one");
    EXPECT_EQ(edit->text(), "channel one");

    // Takes the first 8 of the 11 characters, so the cut leaves "one" in the edit and "channel "
    // with its blank on the clipboard.
    edit->setSelection(0, 8); // "channel "
    Press(edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "channel ");
    EXPECT_EQ(edit->text(), "one");

    // Position 3 is the end of "one", so the pasted text lands behind it and gives "onechannel ".
    edit->setCursorPosition(3);
    Press(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "onechannel ");

    // Without an edit in focus the commands are the route's: here nobody handles them.
    edit->clearFocus();
    fx.frame->setFocus();
    ProcessAll();
    EXPECT_FALSE(fx.frame->queryState(zt::ui::cmd::EditCopy).enabled);
}

// F1 asks help for the command last prompted, here by hovering over its action. The recorded help
// calls show each step: none before the hover, one after it, and still one after Shift+F1.
TEST(FrameAccelerators, FunctionOneAsksHelpForThePromptedCommand)
{
    FrameFixture fx;
    QAction* save = fx.frame->toolBarAction(ztframe::SaveChannel);
    ASSERT_NE(save, nullptr);
    // The focus away from the watch tree, which answers F1 with its own topic.
    fx.frame->setFocus();
    Press(fx.frame.get(), Qt::Key_F1, Qt::NoModifier);
    EXPECT_TRUE(fx.ui.callsOf(zt::ui::RecordedCall::Kind::Help).empty()) << "no prompted command: consumed";
    // Hovering is what makes the command the prompted one; the action is not triggered, so nothing
    // is saved.
    save->hover();
    Press(fx.frame.get(), Qt::Key_F1, Qt::NoModifier);
    const auto help = fx.ui.callsOf(zt::ui::RecordedCall::Kind::Help);
    ASSERT_EQ(help.size(), 1u);
    // The help topic is the command id raised by 0x10000: 65536 + 32927 = 98463.
    EXPECT_EQ(help[0].value, 0x10000u + 32927u);
    Press(fx.frame.get(), Qt::Key_F1, Qt::ShiftModifier);
    EXPECT_EQ(fx.ui.callsOf(zt::ui::RecordedCall::Kind::Help).size(), 1u) << "context help is consumed";
}

// ---- tool bar, menus and bars ---------------------------------------------------------------------

TEST(FrameBars, TheToolBarHoldsItsEntriesInOrderWithTheCombo)
{
    FrameFixture fx;
    // The expected bar from left to right, where 0 stands for a separator and 5010 for the combo
    // box.
    const uint32_t expected[] = {32922, 32927, 0,     57607, 0,     32944, 32945, 32943, 32976, 32974, 0,     32924,
                                 32925, 32926, 0,     32910, 32911, 33161, 0,     32935, 32934, 32964, 0,     32991,
                                 32971, 32973, 33019, 32972, 0,     32957, 32953, 32979, 32954, 32956, 32955, 0,
                                 32936, 32940, 0,     32942, 0,     32977, 5010,  0,     57648, 32937};
    QToolBar* bar = fx.frame->GetMainToolBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->windowTitle(), "MAINFRAME");
    std::vector<uint32_t> seen;
    for (QAction* a : bar->actions()) {
        if (a->isSeparator())
            seen.push_back(0);
        else if (bar->widgetForAction(a) == fx.frame->findControl(ztframe::SuperResCombo))
            seen.push_back(5010);
        else
            seen.push_back(zt::ui::actionCommand(a).value);
    }
    EXPECT_EQ(seen, std::vector<uint32_t>(std::begin(expected), std::end(expected)));
    EXPECT_EQ(bar->iconSize(), QSize(17, 16));
    auto* combo = qobject_cast<QComboBox*>(fx.frame->findControl(ztframe::SuperResCombo));
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEnabled()) << "disabled at creation";
}

TEST(FrameBars, MenusStatusBarAndTheFourBarsDockedLeft)
{
    FrameFixture fx;
    std::vector<std::string> menus;
    // Runs until menuBarPopup gives null past the last menu, so an additional menu lengthens the
    // list and fails the comparison.
    for (int i = 0; QMenu* m = fx.frame->menuBarPopup(i); ++i)
        menus.push_back(m->title().toStdString());
    EXPECT_EQ(menus, (std::vector<std::string>{"&File", "&View", "&Capture", "&Tools", "&Window", "&Help"}));
    EXPECT_NE(zt::ui::findMenuAction(fx.frame->menuBarPopup(0), ztframe::SaveSignalFilesDirectory), nullptr);
    EXPECT_EQ(zt::ui::findMenuAction(fx.frame->menuBarPopup(2), ztcmd::RequestTransfer), nullptr)
        << "the re-read has its key only";
    EXPECT_EQ(fx.frame->windowMenu(), fx.frame->menuBarPopup(4));
    EXPECT_EQ(fx.frame->windowTitle().toStdString(), GetVersionText(true));
    ASSERT_NE(fx.frame->pane(zt::ui::ctl::Separator), nullptr);
    EXPECT_EQ(fx.frame->pane(zt::ui::ctl::IndicatorCaps), nullptr) << "the message pane only";

    // The order counts as well as the set: the titles are compared in the sequence in which the
    // bars are docked.
    const std::vector<zt::ui::ControlBar*> left = zt::ui::dockedOrder(fx.frame.get(), Qt::LeftDockWidgetArea);
    std::vector<std::string> titles;
    for (zt::ui::ControlBar* b : left)
        titles.push_back(b->windowTitle().toStdString());
    EXPECT_EQ(titles,
              (std::vector<std::string>{"System Properties", "Display Properties", "Channel Properties", "Info View"}));
    EXPECT_EQ(fx.frame->GetWatchBar()->barId(), zt::ui::ControlId{33018});
    for (zt::ui::ControlBar* b : left)
        EXPECT_EQ(b->allowedAreas(), Qt::AllDockWidgetAreas);
}

TEST(FrameBars, TheToolBarLayoutOfAClosedFrameIsTheNextOnesStart)
{
    // The profile outlives the frames: what one block stores, the next one reads. The blocks of
    // this test therefore depend on their order.
    zt::win::AppProfile& profile = ZTAppProfile::GetApplicationProfile().GetPlatformProfile();
    // Gives the frame a layout that differs from the default, with the tool bar at the bottom and
    // one bar hidden, and closes it. Going to full screen comes last, so the flag alone decides
    // whether that layout is kept.
    const auto closeWith = [](FrameFixture& fx, bool fullScreen) {
        fx.frame->addToolBar(Qt::BottomToolBarArea, fx.frame->GetMainToolBar());
        fx.frame->GetChannelsBar()->hide();
        if (fullScreen)
            fx.frame->ToggleFullScreen();
        EXPECT_TRUE(fx.frame->close());
    };
    {
        // Each frame lives in its own block, so it is gone before the next one is made and reads
        // the stored layout.
        FrameFixture fx;
        EXPECT_EQ(fx.frame->toolBarArea(fx.frame->GetMainToolBar()), Qt::TopToolBarArea) << "nothing stored yet";
        closeWith(fx, true);
    }
    EXPECT_FALSE(profile.getBinary("Bar State", "State")) << "a full-screen layout is not kept";
    {
        FrameFixture fx;
        closeWith(fx, false);
    }
    ASSERT_TRUE(profile.getBinary("Bar State", "State"));
    {
        FrameFixture fx;
        EXPECT_EQ(fx.frame->toolBarArea(fx.frame->GetMainToolBar()), Qt::BottomToolBarArea);
        // The docking bars are made after the layout is read: they start docked on the left.
        EXPECT_TRUE(fx.frame->GetChannelsBar()->isVisible());
        EXPECT_EQ(zt::ui::dockedOrder(fx.frame.get(), Qt::LeftDockWidgetArea).size(), 4u);
    }
    // A damaged entry leaves the default layout.
    ASSERT_TRUE(profile.writeBinary("Bar State", "State", {0xde, 0xad, 0xbe, 0xef, 0, 1, 2}));
    {
        FrameFixture fx;
        EXPECT_EQ(fx.frame->toolBarArea(fx.frame->GetMainToolBar()), Qt::TopToolBarArea);
    }
}

// The display windows are stored by their place in the main window: the main window comes back at
// its own size, so that they fit there again; a size or place that does not fit the screen of this
// run (a larger screen, values out of all reason) comes back on it.
TEST(FrameBars, TheMainWindowComesBackAtTheSizeItWasClosedAt)
{
    zt::win::AppProfile& profile = ZTAppProfile::GetApplicationProfile().GetPlatformProfile();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Uses the frame geometry, which includes the window's border and title, so these have to fit
    // on the screen too.
    const auto wholeOnScreen = [&](const QWidget& w) { return screen.contains(w.frameGeometry()); };
    {
        FrameFixture fx;
        // Sizes are taken from the screen of this run. On one 1920 wide that starts at 0, the
        // width is 1820 and the right edge lies at 40 + 1820 = 1860, so the rectangle fits and
        // must come back unchanged.
        fx.frame->setGeometry(40, 30, screen.width() - 100, screen.height() - 100);
        EXPECT_TRUE(fx.frame->close());
    }
    EXPECT_EQ(profile.getInt("Bar State", "Width", 0), screen.width() - 100);
    {
        // The fixture sizes its frame after the load: the stored rectangle is taken again here.
        FrameFixture fx;
        fx.frame->LoadWindowRect();
        EXPECT_EQ(fx.frame->geometry(), QRect(40, 30, screen.width() - 100, screen.height() - 100));
    }
    {
        FrameFixture fx;
        fx.frame->setGeometry(40, 30, screen.width() + 300, screen.height() + 300);
        EXPECT_TRUE(fx.frame->close());
    }
    // The size is stored as it was, larger than the screen; it is fitted when it is loaded, not
    // when it is saved.
    EXPECT_EQ(profile.getInt("Bar State", "Width", 0), screen.width() + 300);
    {
        FrameFixture fx;
        fx.frame->LoadWindowRect();
        EXPECT_TRUE(wholeOnScreen(*fx.frame)) << "closed on a larger screen, it comes back on this one";
    }
    // Sizes out of all reason are bounded; a corner far off every screen is brought back onto one.
    ASSERT_TRUE(profile.writeInt("Bar State", "Width", 2000000000));
    // One side far too large and one far too small, so both bounds are tried in a single load.
    ASSERT_TRUE(profile.writeInt("Bar State", "Height", 3));
    ASSERT_TRUE(profile.writeInt("Bar State", "Left", -2000000000));
    ASSERT_TRUE(profile.writeInt("Bar State", "Top", 2000000000));
    {
        FrameFixture fx;
        fx.frame->LoadWindowRect();
        // The height as low as the frame's own minimum lets it be.
        EXPECT_GE(fx.frame->geometry().height(), 200);
        // Staying under 700, the frame's own height in the last block, shows that the stored 3 was
        // used and raised to a minimum, not dropped for the default.
        EXPECT_LT(fx.frame->geometry().height(), 700);
        EXPECT_TRUE(wholeOnScreen(*fx.frame));
    }
    // No size stored: the frame's own.
    ASSERT_TRUE(profile.writeInt("Bar State", "Width", 0));
    {
        FrameFixture fx;
        fx.frame->LoadWindowRect();
        EXPECT_EQ(fx.frame->geometry().size(), QSize(1000, 700));
        EXPECT_TRUE(fx.frame->close());
    }
}

// A real close supplies a valid layout, from which damaged copies are made. Every one of them must
// be refused, and a frame started on such a value must show the default bars and later store a
// good layout again.
TEST(FrameBars, AnyOneByteChangeOfAStoredLayoutStartsWithTheDefaultBars)
{
    zt::win::AppProfile& profile = ZTAppProfile::GetApplicationProfile().GetPlatformProfile();
    {
        FrameFixture fx;
        fx.frame->addToolBar(Qt::BottomToolBarArea, fx.frame->GetMainToolBar());
        EXPECT_TRUE(fx.frame->close());
    }
    const std::optional<std::vector<uint8_t>> valid = profile.getBinary("Bar State", "State");
    ASSERT_TRUE(valid && zt::ui::unwrapBarLayout(*valid));
    // The envelope is taken off to get at Qt's bare layout, which is the first of the damaged
    // values: without its envelope it must be refused although Qt wrote it.
    const QByteArray qtLayout = *zt::ui::unwrapBarLayout(*valid);

    // A fixed seed, so each run damages the same bytes in the same way and a failure can be
    // repeated.
    std::mt19937 random(74);
    std::vector<std::vector<uint8_t>> damaged;
    // Qt's own layout as stored before the envelope, and one byte changed in it.
    damaged.emplace_back(qtLayout.begin(), qtLayout.end());
    damaged.push_back(damaged.back());
    // The copy just added is changed in its middle byte. XOR with a value other than 0 is certain
    // to alter it.
    damaged.back()[damaged.back().size() / 2] ^= 0x5a;
    for (int i = 0; i < 1000; ++i) {
        // Each round starts from the valid value again, so the changes do not add up and exactly
        // one byte differs.
        damaged.push_back(*valid);
        std::vector<uint8_t>& v = damaged.back();
        const size_t at = random() % v.size();
        // The mask lies between 1 and 255 and is never 0, which would leave the byte as it was. A
        // remainder of 0 gives mask 1 and turns 0x41 into 0x40.
        v[at] = static_cast<uint8_t>(v[at] ^ (1 + random() % 255));
    }
    {
        FrameFixture fx;
        // One frame tries all 1002 values, the two bare layouts and the 1000 changed ones.
        for (const std::vector<uint8_t>& v : damaged) {
            ASSERT_TRUE(profile.writeBinary("Bar State", "State", v));
            ASSERT_FALSE(fx.frame->loadBarState(profile, "Bar State"));
        }
    }
    // A fresh frame on the last damaged value: default bars, and its close writes a layout that loads.
    {
        FrameFixture fx;
        EXPECT_EQ(fx.frame->toolBarArea(fx.frame->GetMainToolBar()), Qt::TopToolBarArea);
        EXPECT_EQ(zt::ui::dockedOrder(fx.frame.get(), Qt::LeftDockWidgetArea).size(), 4u);
        EXPECT_TRUE(fx.frame->close());
    }
    const std::optional<std::vector<uint8_t>> rewritten = profile.getBinary("Bar State", "State");
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(zt::ui::unwrapBarLayout(*rewritten));
}

TEST(FrameBars, ViewCommandsToggleTheBarsAndTheToolBar)
{
    FrameFixture fx;
    // The command ids beside the widgets they show and hide; the tool bar is toggled in the same
    // way as the docking bars.
    const std::pair<uint32_t, QWidget*> items[] = {
        {32930, fx.frame->GetSystemsBar()},  {32932, fx.frame->GetDisplaysBar()},
        {32931, fx.frame->GetChannelsBar()}, {32959, fx.frame->GetWatchBar()},
        {32960, fx.frame->GetMainToolBar()},
    };
    for (auto [id, w] : items) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(w->isVisible());
        EXPECT_TRUE(fx.frame->execute(zt::ui::CommandId{id}));
        EXPECT_FALSE(w->isVisible());
        // The check is optional, and an empty one is not equal to 0, so a command that reports no
        // check at all fails here too.
        EXPECT_EQ(fx.frame->queryState(zt::ui::CommandId{id}).check, 0);
        EXPECT_TRUE(fx.frame->execute(zt::ui::CommandId{id}));
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(fx.frame->queryState(zt::ui::CommandId{id}).check, 1);
    }
}

// Hides and shows the bars in every combination and goes into full screen and back, comparing what
// is visible. After that come the same command with an active display and the bar that stays.
TEST(FrameBars, FullScreenTwiceRestoresExactlyTheVisibleBars)
{
    FrameFixture fx;
    // Bit i of the mask is bar i: mask 5, binary 0101, shows bars 0 and 2. Sixteen masks are all
    // the combinations of four bars; a fifth would need 32. Mask 0 checks that bars hidden before
    // are not brought up on return.
    for (int mask = 0; mask < 16; ++mask) {
        SCOPED_TRACE(mask);
        for (int i = 0; i < ZTMainFrame::kBarCount; ++i)
            fx.frame->GetBar(static_cast<ZTMainFrame::Bar>(i))->setVisible((mask >> i) & 1);
        ProcessAll();
        ASSERT_TRUE(fx.frame->execute(ztframe::FullScreen));
        EXPECT_TRUE(fx.frame->IsFullScreen());
        EXPECT_EQ(fx.frame->queryState(ztframe::FullScreen).check, 1);
        for (int i = 0; i < ZTMainFrame::kBarCount; ++i)
            EXPECT_FALSE(fx.frame->GetBar(static_cast<ZTMainFrame::Bar>(i))->isVisible()) << "bar " << i;
        ASSERT_TRUE(fx.frame->execute(ztframe::FullScreen));
        EXPECT_FALSE(fx.frame->IsFullScreen());
        for (int i = 0; i < ZTMainFrame::kBarCount; ++i)
            EXPECT_EQ(fx.frame->GetBar(static_cast<ZTMainFrame::Bar>(i))->isVisible(), ((mask >> i) & 1) != 0)
                << "bar " << i;
    }
    EXPECT_TRUE(fx.frame->isMaximized());

    // An active display toggles through its own command, which reaches the frame.
    fx.Boards({"A"});
    if (::testing::Test::HasFatalFailure())
        return;
    ZTSystem* system = fx.NewSystem(Kind::Display, fx.cards[0].get());
    // Makes sure that a display is active, so the command below takes the route through it.
    ASSERT_NE(fx.frame->GetActiveDisplay(), nullptr);
    EXPECT_TRUE(fx.frame->queryState(zt::ui::cmd::WindowNew).enabled);
    EXPECT_TRUE(fx.frame->execute(ztframe::FullScreen));
    EXPECT_TRUE(fx.frame->IsFullScreen());
    EXPECT_FALSE(fx.frame->queryState(zt::ui::cmd::WindowNew).enabled) << "no new display in full screen";
    EXPECT_TRUE(fx.frame->execute(ztframe::FullScreen));
    EXPECT_FALSE(fx.frame->IsFullScreen());
    EXPECT_TRUE(fx.frame->queryState(zt::ui::cmd::WindowNew).enabled);
    // Closes the system, so that the last part runs without an active display.
    system->onCloseDocument();
    ProcessAll();

    // An Info View with rows stays through full screen.
    new QTreeWidgetItem(fx.frame->GetWatchBar()->GetTree(), QStringList{"Ch 01"});
    // Called directly and not as a command, since here the bars matter and not the route.
    fx.frame->ToggleFullScreen();
    EXPECT_TRUE(fx.frame->GetWatchBar()->isVisible());
    EXPECT_FALSE(fx.frame->GetSystemsBar()->isVisible());
    fx.frame->ToggleFullScreen();
    EXPECT_TRUE(fx.frame->GetSystemsBar()->isVisible());
}

} // namespace
} // namespace frametest
