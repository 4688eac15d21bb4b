// Every enabled command does something. The program runs on simulated boards; for each kind of
// view (a board's display, its spectrum view, the print preview) and each capture state (stopped,
// continuous, waiting for a trigger), every item of every menu of the menu bar
// and every button of the main tool bar (and of the print preview's tool bar) is clicked as an
// operator clicks it. An enabled command must change something an operator can see (the frame,
// its windows and bars, a system's capture or its settings, a command's check) or open a window
// (a dialog is answered by a script that finds it and cancels it); a message box counts only where
// the command's own description says it shows that message. Commands with an effect of their own
// (force a trigger, erase, the record player, track mode, deep-memory zoom) are visited in a state
// where they are enabled and must show that effect. The commands the program greys out in that
// state are listed per row and must show disabled.
// The component model's headers come before Qt's, whose `slots` keyword they would meet.
#include "../../../model/tests/signal_file.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QPrintPreviewWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTSystem.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewChannelFFT.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTSystemPrprtBar.h"
#include "views/ZTDecDisplay.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTSigOpenDialog.h"
#include "shell/ZTStartupEnvironment.h"
#include "journey_fixture.h"
#include "modal_script.h"
#include "shell_sim.h"
#include "signal_dialogs.h"
#include "testkit/testkit.h"
#include "ui/childframe.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/print.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"
#include "views/ZTAxView.h"
#include "views/ZTDisplay.h"
#include "model/ZTTrace.h"

namespace {

namespace fs = std::filesystem;
using zt::ui::CommandId;
using zt::ui::RecordedCall;

// A second board that never triggers: a one shot on it waits until it is forced, stopped or aborted.
// Its deep memory takes records larger than the program's buffer, which it shows in Deep View.
constexpr const char kWaitingBoard[] = R"(
[system 2]
name = "Waiting"
channels = 2
memory = 256Mi
trigger = never
)";

// ---- the program ----------------------------------------------------------------------------------

// The UI services that answer every question they are asked with Cancel/No/nothing, and record it.
class CancellingUi : public zt::ui::RecordingUiServices {
public:
    int messageBox(const std::string& text, const std::string& caption, zt::ui::BoxButtons buttons,
                   zt::ui::BoxIcon icon) override
    {
        if (buttons != zt::ui::BoxButtons::Ok)
            answerBox(buttons == zt::ui::BoxButtons::YesNo ? 7 /* IDNO */ : 2 /* IDCANCEL */);
        return RecordingUiServices::messageBox(text, caption, buttons, icon);
    }
    std::optional<zt::ui::ColorRef> chooseColor(zt::ui::ColorRef initial) override
    {
        answerColor(std::nullopt);
        return RecordingUiServices::chooseColor(initial);
    }
    std::optional<std::string> browseFolder(const std::string& title, const std::string& initial) override
    {
        answerFolder(std::nullopt);
        return RecordingUiServices::browseFolder(title, initial);
    }
    std::vector<std::string> fileDialog(const zt::ui::FileDialogRequest& request) override
    {
        answerFiles({});
        return RecordingUiServices::fileDialog(request);
    }
    // The colour, folder and file dialogs the operator was asked.
    size_t Asked() const
    {
        size_t n = 0;
        for (const RecordedCall& c : calls())
            n += c.kind == RecordedCall::Kind::ChooseColor || c.kind == RecordedCall::Kind::BrowseFolder ||
                 c.kind == RecordedCall::Kind::FileDialog;
        return n;
    }
    // What the operator was shown: message boxes, help, opened documents, beeps.
    size_t Shown() const
    {
        size_t n = 0;
        for (const RecordedCall& c : calls())
            n += c.kind == RecordedCall::Kind::MessageBox || c.kind == RecordedCall::Kind::Help ||
                 c.kind == RecordedCall::Kind::OpenDocument || c.kind == RecordedCall::Kind::Beep;
        return n;
    }
};

// The print dialogs, counted and cancelled.
class CancellingPrintDialogs : public zt::ui::PrintDialogs {
public:
    CancellingPrintDialogs() : previous_(zt::ui::printDialogs()) { zt::ui::setPrintDialogs(this); }
    ~CancellingPrintDialogs() override { zt::ui::setPrintDialogs(previous_); }
    bool printDialog(QPrinter*, zt::ui::PrintInfo&) override
    {
        ++asked;
        return false;
    }
    bool printSetup(QPrinter*) override
    {
        ++asked;
        return false;
    }
    int asked = 0;

private:
    zt::ui::PrintDialogs* previous_;
};

void Settle(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

using journeys::PumpUntil;

// ---- what an operator sees ------------------------------------------------------------------------

std::string Hex(const void* p)
{
    std::ostringstream s;
    s << p;
    return s.str();
}

// Each command's visible state at the frame: E/D and the check.
std::string CommandStates(ZTMainFrame* frame, const std::vector<CommandId>& ids)
{
    std::string t;
    for (CommandId id : ids) {
        const zt::ui::CommandState s = frame->queryState(id);
        t += std::to_string(id.value) + (s.unchanged ? "U" : s.enabled ? "E" : "D");
        if (s.check)
            t += *s.check ? "C" : "-";
        if (s.text)
            t += "'" + *s.text + "'";
        t += ' ';
    }
    return t;
}

// The program as an operator would see it, written out so that two moments can be compared:
// windows and their places, bars, each system's capture and its whole configuration (as Save
// Setup writes it), and the commands' states.
struct Look {
    std::string frame;
    std::string capture;
    std::string settings;
    std::string commands;
    std::set<QWidget*> windows;
    uint64_t actions = 0;
    QImage picture;
    bool operator==(const Look&) const = default;
};

// ---- the walk -------------------------------------------------------------------------------------

// One clickable entry: a menu item (with its menu, opened before the click so that its update
// handlers run) or a tool-bar button.
struct Entry {
    QAction* action = nullptr;
    QMenu* menu = nullptr;       // the item's menu, null for a button
    QToolBar* bar = nullptr;     // the button's bar
    std::string where;           // "File > Print Preview", "tool bar 32944"
    CommandId id;
};

std::vector<Entry> FrameEntries(ZTMainFrame* frame)
{
    std::vector<Entry> out;
    journeys::ForEachMenuItem(*frame, [&](QAction* a, QMenu* menu, const std::string& where) {
        out.push_back({a, menu, nullptr, where, zt::ui::actionCommand(a)});
    });
    QToolBar* bar = frame->GetMainToolBar();
    for (QAction* a : bar->actions()) {
        const CommandId id = zt::ui::actionCommand(a);
        if (a->isSeparator() || id.value == 0)
            continue;
        out.push_back({a, nullptr, bar, "tool bar " + std::to_string(id.value) + " " + journeys::PlainText(a->text()), id});
    }
    return out;
}

enum class Effect { Disabled, Hidden, State, Window, Message, AlreadySo, NotClicked, Nothing, OtherMessage, OwnMissing };

const char* EffectName(Effect e)
{
    switch (e) {
    case Effect::Disabled: return "disabled";
    case Effect::Hidden: return "hidden";
    case Effect::State: return "changes state";
    case Effect::Window: return "opens a window";
    case Effect::Message: return "shows a message";
    case Effect::AlreadySo: return "selects what already holds";
    case Effect::NotClicked: return "not clicked here (it ends the program; the settings journey quits through it)";
    case Effect::Nothing: return "DOES NOTHING";
    case Effect::OtherMessage: return "DOES NOTHING BUT SHOW A MESSAGE ITS DESCRIPTION DOES NOT GIVE";
    case Effect::OwnMissing: return "DOES NOT DO WHAT IT IS FOR";
    }
    return "?";
}

// The capture commands and the window list select a state; chosen while it holds (their check
// shows it), they leave it so.
bool SelectsAState(const Entry& e)
{
    static const std::set<uint32_t> radio = {32944, 32945, 32943, 32924, 32925, 32926};
    const bool windowEntry = e.id.value >= zt::ui::cmd::FirstMdiChild.value && e.id.value < zt::ui::cmd::FirstMdiChild.value + 256;
    return radio.count(e.id.value) || windowEntry;
}

class Walk {
public:
    Walk(ZTApplication& app, CancellingUi& ui, CancellingPrintDialogs& print) : app_(app), ui_(ui), print_(print)
    {
        frame_ = app.GetMainFrame();
        modals_ = std::make_unique<ModalScript>([this](QWidget* w) { return Cancel(w); });
    }

    ZTMainFrame* Frame() const { return frame_; }

    // Every id the menus and the tool bar carry.
    std::vector<CommandId> Ids() const
    {
        std::vector<CommandId> ids;
        for (const Entry& e : FrameEntries(frame_))
            if (e.id.value && std::find(ids.begin(), ids.end(), e.id) == ids.end())
                ids.push_back(e.id);
        return ids;
    }

    Look Observe() const
    {
        Look l;
        std::ostringstream f;
        f << "children:";
        for (zt::ui::ChildFrame* c : frame_->childFrames()) {
            QWidget* w = c;
            f << ' ' << Hex(c) << '@' << w->geometry().x() << ',' << w->geometry().y() << ','
              << w->geometry().width() << 'x' << w->geometry().height() << (w->isMaximized() ? "max" : "")
              << (w->isVisible() ? "" : "hidden");
        }
        f << " active " << Hex(frame_->activeChild()) << " view " << Hex(frame_->activeView());
        f << " bars";
        for (int i = 0; i < ZTMainFrame::kBarCount; ++i)
            f << ' ' << frame_->GetBar(static_cast<ZTMainFrame::Bar>(i))->isVisible();
        f << " toolbar " << frame_->GetMainToolBar()->isVisible() << " full " << frame_->IsFullScreen();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* preview = qobject_cast<zt::ui::PreviewWindow*>(w); preview && preview->isVisible())
                f << " preview " << preview->previewWidget()->zoomFactor() << " pages " << preview->pageCount();
        l.frame = f.str();
        std::ostringstream c;
        bool anyContinuous = false;
        for (ZTSystem* s : app_.GetSystems()) {
            std::string name;
            s->GetCardName(&name);
            c << name << ": channels " << s->GetChannelCount() << " views " << s->views().size();
            if (ZTCard* card = s->GetCard()) {
                IDirectZentravControl* control = card->GetControl();
                const bool continuous = control->IsContinuous();
                c << " continuous " << continuous << " deep " << card->IsDeepView() << " running "
                  << ((control->GetStatus() & IDirectZentravControl::kStatusRunning) != 0);
                // While it captures on its own, each capture is no sign of a command.
                if (!continuous)
                    c << " captures " << control->GetCaptureSerial();
                anyContinuous = anyContinuous || continuous;
            }
            c << '\n';
        }
        l.capture = c.str();
        const fs::path file = dir_ / "look.ini";
        const_cast<ZTApplication&>(app_).SaveSetup(file.string(), false);
        l.settings = zt::testkit::readFile(file);
        l.commands = CommandStates(frame_, Ids());
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != frame_)
                l.windows.insert(w);
        // What the boards were told to do (start, force, abort, commit).
        if (!anyContinuous)
            l.actions = DrevikSimCallCount("DrevikExecuteAction");
        if (picture)
            if (auto* v = dynamic_cast<QWidget*>(frame_->activeView()))
                l.picture = v->grab().toImage();
        return l;
    }

    // Clicks the entry as the mouse does and says what came of it. `own`, when given, is the
    // command's own effect, which must come; `message` the message box its description gives it
    // here, the only one that counts as an effect. `judged` false: the row expects no effect an
    // operator could see, and the entry is only looked at.
    Effect Click(const Entry& e, const std::function<bool()>& own = {}, const std::string* message = nullptr,
                 bool judged = true)
    {
        if (e.menu) {
            emit e.menu->aboutToShow();
        } else if (auto* preview = qobject_cast<zt::ui::PreviewWindow*>(e.bar->parentWidget())) {
            preview->updateCmdUI();
        } else {
            frame_->updateCmdUI();
        }
        lastWhere_ = e.where + " (not clicked)";
        if (!e.action->isVisible())
            return Effect::Hidden;
        if (!e.action->isEnabled())
            return Effect::Disabled;
        if (e.id == zt::ui::cmd::AppExit)
            return Effect::NotClicked;
        const bool checked = e.action->isCheckable() && e.action->isChecked();
        const std::optional<int> checkBefore = frame_->queryState(e.id).check;
        const Look before = Observe();
        const size_t shown = ui_.Shown();
        const size_t boxes = ui_.callsOf(RecordedCall::Kind::MessageBox).size();
        const size_t asked = ui_.Asked();
        const int modals = modals_->handled();
        const int printed = print_.asked;
        if (e.menu) {
            e.action->trigger();
            emit e.menu->aboutToHide();
        } else {
            auto* button = qobject_cast<QToolButton*>(e.bar->widgetForAction(e.action));
            if (button)
                QTest::mouseClick(button, Qt::LeftButton);
            else
                e.action->trigger();
        }
        Effect effect = Effect::Nothing;
        auto judge = [&] {
            if (modals_->handled() != modals || print_.asked != printed || ui_.Asked() != asked)
                effect = Effect::Window;
            else if (ui_.Shown() != shown)
                effect = Effect::Message;
            else if (!(Observe() == before)) {
                const Look after = Observe();
                effect = after.windows.size() > before.windows.size() ? Effect::Window : Effect::State;
            } else
                return false;
            return true;
        };
        // A command with an effect of its own is judged by it alone. Most others act at once; the
        // board's actions come from its capture thread, and a loaded machine may keep that waiting:
        // an effect is waited for as long as a hang would take to tell. A selection of what
        // already holds, and an entry the row does not judge, are expected to change nothing: a
        // short look suffices (an effect that came later would only be missed, never invented).
        const bool selected = checked && SelectsAState(e);
        if (own) {
            effect = own() || PumpUntil(own, 30000) ? Effect::State : Effect::OwnMissing;
        } else if (!judge() && !PumpUntil(judge, selected || !judged ? 300 : 30000)) {
            if (checked && SelectsAState(e))
                effect = Effect::AlreadySo;
        }
        lastMessage_.clear();
        if (effect == Effect::Message) {
            const std::vector<RecordedCall> shownBoxes = ui_.callsOf(RecordedCall::Kind::MessageBox);
            if (shownBoxes.size() > boxes)
                lastMessage_ = shownBoxes.back().text;
            if (!message || shownBoxes.size() == boxes || lastMessage_ != *message)
                effect = Effect::OtherMessage;
        }
        // A toggle goes back, so that the next command starts from the row's state.
        const zt::ui::CommandState now = frame_->queryState(e.id);
        if (effect == Effect::State && !SelectsAState(e) && checkBefore && now.check && *now.check != *checkBefore &&
            now.enabled) {
            frame_->execute(e.id);
            Settle(3);
        }
        lastWhere_ = e.where;
        return effect;
    }

    // A dialog that comes up is cancelled, once; the New dialog is accepted while asked to be, and
    // one that `answer` takes is answered by it.
    bool Cancel(QWidget* w)
    {
        if (answer && answer(w))
            return true;
        if (acceptNew && ZTDialogNew::IsOpen()) {
            if (auto* d = dynamic_cast<zt::ui::Dialog*>(w); d && d->item(zt::ui::kIdOk)) {
                QTimer::singleShot(0, d, [this, d] {
                    if (onNew)
                        onNew(*d);
                    ClickItem(d, zt::ui::kIdOk);
                });
                return true;
            }
        }
        if (auto* d = qobject_cast<QDialog*>(w)) {
            QTimer::singleShot(0, d, [d] { d->reject(); });
            return true;
        }
        w->close();
        return true;
    }

    const std::string& LastWhere() const { return lastWhere_; }
    // The message box the last click brought, if any.
    const std::string& LastMessage() const { return lastMessage_; }
    int Dialogs() const { return modals_->handled(); }
    bool acceptNew = false;
    std::function<bool(QWidget*)> answer;
    // What the operator chooses in the New dialog before OK.
    std::function<void(zt::ui::Dialog&)> onNew;
    // Whether the active view's picture counts (not while a board captures on its own).
    bool picture = false;

private:
    ZTApplication& app_;
    CancellingUi& ui_;
    CancellingPrintDialogs& print_;
    ZTMainFrame* frame_ = nullptr;
    std::unique_ptr<ModalScript> modals_;
    zt::testkit::TempDir dir_{"look"};
    std::string lastWhere_;
    std::string lastMessage_;
};

} // namespace

namespace {

// What an operator does to reach a row's state, and what the row expects.
struct Row {
    const char* name;
    // The commands the program greys out there, menu and tool bar alike.
    std::set<uint32_t> disabled;
    // Commands whose effect no operator could see in this state, each with the reason; they are
    // not judged there (each is judged in a row where its effect shows).
    std::map<uint32_t, std::string> unseen = {};
    // The message box a command's description says it shows in this state.
    std::map<uint32_t, std::string> messages = {};
    // A command's own effect: called before the click, it answers what must hold after it.
    std::map<uint32_t, std::function<std::function<bool()>()>> own = {};
};

std::string Join(const std::set<uint32_t>& ids)
{
    std::string t;
    for (uint32_t id : ids)
        t += std::to_string(id) + ' ';
    return t;
}

class CommandTable : public journeys::Journey {
protected:
    // The journeys' board and the board that never triggers.
    std::string SimText() const override
    {
        return journeys::JourneysSimTextWith(kWaitingBoard);
    }
    // Over the fixture's services: every question is cancelled.
    CancellingUi cancelling_;
    CancellingPrintDialogs print_;
};

// The child frame showing a view of the system named `card`, of the kind asked.
template <class V>
zt::ui::ChildFrame* ChildOf(ZTMainFrame* frame, const std::string& card)
{
    for (zt::ui::ChildFrame* c : frame->childFrames()) {
        auto* v = dynamic_cast<V*>(c->view());
        auto* s = v ? dynamic_cast<ZTSystem*>(c->view()->document()) : nullptr;
        std::string name;
        if (s)
            s->GetCardName(&name);
        if (s && name == card)
            return c;
    }
    return nullptr;
}

// The row's walk: every entry clicked from the row's state, which `enter` makes again before each.
void WalkRow(Walk& walk, const Row& row, const std::function<void()>& enter,
             const std::function<void(const Entry&)>& prepare, std::vector<std::string>& nothing,
             std::vector<std::string>& report, std::function<std::vector<Entry>()> entries = {})
{
    SCOPED_TRACE(row.name);
    enter();
    std::set<uint32_t> disabled;
    // The entries are found again after each step: the window list is rebuilt as windows come
    // and go.
    for (size_t i = 0;; ++i) {
        enter();
        const std::vector<Entry> all = entries ? entries() : FrameEntries(walk.Frame());
        if (i >= all.size())
            break;
        const Entry& e = all[i];
        if (prepare)
            prepare(e);
        const auto own = row.own.find(e.id.value);
        const auto message = row.messages.find(e.id.value);
        Effect effect = walk.Click(e, own != row.own.end() ? own->second() : std::function<bool()>{},
                                   message != row.messages.end() ? &message->second : nullptr,
                                   !row.unseen.count(e.id.value));
        walk.picture = false;
        std::string line = std::string(row.name) + ": " + e.where + ": " + EffectName(effect);
        if (!walk.LastMessage().empty())
            line += " (\"" + walk.LastMessage() + "\")";
        if (effect != Effect::Disabled && effect != Effect::Hidden && row.unseen.count(e.id.value)) {
            line += " (not judged: " + row.unseen.at(e.id.value) + ")";
            effect = Effect::NotClicked;
        }
        report.push_back(line);
        if (effect == Effect::Disabled && e.id.value)
            disabled.insert(e.id.value);
        if (effect == Effect::Nothing || effect == Effect::OtherMessage || effect == Effect::OwnMissing)
            nothing.push_back(std::string(row.name) + ": " + e.where + ": " + EffectName(effect));
    }
    EXPECT_EQ(Join(disabled), Join(row.disabled));
}

// The pixels of a view that are not of its most common colour (its background): what its traces
// and grid leave on it.
int Ink(QWidget* view)
{
    if (!view)
        return 0;
    const QImage image = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (const auto& [colour, n] : counts)
        most = std::max(most, n);
    return image.width() * image.height() - most;
}

// Ctrl+Alt+O: every shown trace to the centre, as the operator's keys do.
void CentreTraces(ZTMainFrame* frame)
{
    QTest::keyClick(frame, Qt::Key_O, Qt::ControlModifier | Qt::AltModifier);
    Settle(3);
}

TEST_F(CommandTable, EveryEnabledCommandDoesSomethingInEveryState)
{
    ZTMainFrame* frame = &Frame();
    Walk walk(App(), cancelling_, print_);
    ZTSystem* main = nullptr;
    ZTSystem* waiting = nullptr;
    for (ZTSystem* s : App().GetSystems()) {
        std::string name;
        s->GetCardName(&name);
        (name == "Waiting" ? waiting : main) = s;
    }
    ASSERT_TRUE(main && waiting);
    std::string mainName;
    main->GetCardName(&mainName);
    zt::ui::ChildFrame* mainDisplay = ChildOf<ZTDisplay>(frame, mainName);
    zt::ui::ChildFrame* waitingDisplay = ChildOf<ZTDisplay>(frame, "Waiting");
    ASSERT_TRUE(mainDisplay && waitingDisplay);
    std::vector<std::string> nothing, report;

    // Back to the row's state after a command: its windows only, no full screen, every bar shown,
    // the row's window active and its capture as the row says, each by the operator's commands.
    std::set<zt::ui::ChildFrame*> keep = {mainDisplay, waitingDisplay};
    QWidget* keepTop = nullptr;
    auto tidy = [&](zt::ui::ChildFrame* active) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != frame && w != keepTop && !w->isModal() && qobject_cast<QMainWindow*>(w))
                w->close();
        for (zt::ui::ChildFrame* c : frame->childFrames())
            if (!keep.count(c))
                c->close();
        Settle(3);
        if (frame->IsFullScreen())
            frame->execute(ztframe::FullScreen);
        for (CommandId bar : {ztframe::ViewSystems, ztframe::ViewDisplays, ztframe::ViewChannels,
                              ztframe::ViewInfoView, ztframe::ViewToolbar})
            if (frame->queryState(bar).check == 0)
                frame->execute(bar);
        if (active && frame->activeChild() != active)
            frame->activateChild(active);
        Settle(3);
    };
    auto running = [](ZTSystem* s) {
        return (s->GetCard()->GetControl()->GetStatus() & IDirectZentravControl::kStatusRunning) != 0;
    };
    // Stopped means also that the buffers have fetched the last capture: Abort stays enabled
    // while a fetch is in progress, and a deep record takes a while to fetch on a loaded machine.
    auto stopped = [&](ZTSystem* s, zt::ui::ChildFrame* child) {
        tidy(child);
        if (s->GetCard()->GetControl()->IsContinuous() || running(s))
            frame->execute(ztcmd::StopCapture);
        const uint64_t serial = CaptureSerial(s);
        EXPECT_TRUE(PumpUntil([&] { return s->GetCard()->GetControl()->IsAtRest(); }, 120000))
            << "the capture stops and its fetches end after " << walk.LastWhere() << ": running " << running(s)
            << ", continuous " << s->GetCard()->GetControl()->IsContinuous() << ", fetches "
            << s->GetCard()->GetControl()->GetFetchesInProgress() << ", captures " << serial << " -> "
            << CaptureSerial(s);
    };
    // Infinite persistence and one more capture of the noisy sine: the picture then holds two
    // captures, which Erase clears (a board that captures on its own redraws anyway).
    auto persisted = [&] {
        if (frame->queryState(ztframe::OverdrawMode).check == 0)
            frame->execute(ztframe::OverdrawMode);
        auto* view = dynamic_cast<QWidget*>(frame->activeView());
        const int ink = Ink(view);
        const bool capture =
            !main->GetCard()->GetControl()->IsContinuous() && frame->activeChild() != waitingDisplay;
        if (capture) {
            const uint64_t serial = CaptureSerial(main);
            frame->execute(ztcmd::OneShot);
            EXPECT_TRUE(PumpUntil([&] { return CaptureSerial(main) > serial && !running(main); }));
        }
        CentreTraces(frame);
        // The new capture (a spectrum computes after it) is drawn over what persisted.
        if (capture)
            PumpUntil([&] { return Ink(view) > ink; });
        walk.picture = true;
    };
    // Arrange has work only when the traces are not arranged; Erase only with persisted traces,
    // which moving the traces leaves behind (the picture then shows what it cleared).
    auto displayPrepare = [&](const Entry& e) {
        if (e.id == ztframe::ArrangeChannels) {
            CentreTraces(frame);
        } else if (e.id == ztframe::EraseDisplay) {
            persisted();
        }
    };
    // Both boards stopped first.
    stopped(waiting, waitingDisplay);
    auto* bar = dynamic_cast<ZTSystemPrprtBar*>(waiting->GetSystemPropertyBar());
    ASSERT_NE(bar, nullptr);
    auto* depth = dynamic_cast<ZTTriggerDepthPrprtDlg*>(bar->GetDepthPage());
    ASSERT_NE(depth, nullptr);
    stopped(main, mainDisplay);

    // Greyed in every row but the one that gives each its state: the record player without a
    // trace of several records, Recent File before any file was opened, Track Mode while the
    // cursors are hidden, Deep Memory Zoom outside a decimated display.
    const std::set<uint32_t> always = {32957, 32953, 32979, 32954, 32956, 32955, 57616, 57617, 57618, 57619, 32942, 33161};
    // Printing waits while the board captures.
    const std::initializer_list<uint32_t> printing = {57606, 57607, 57609};
    auto with = [](std::set<uint32_t> a, std::initializer_list<uint32_t> b) -> std::set<uint32_t> {
        a.insert(b);
        return a;
    };
    // Erase clears what persisted: the active view keeps less ink.
    auto erases = [&]() -> std::function<bool()> {
        auto* view = dynamic_cast<QWidget*>(frame->activeView());
        const int before = Ink(view);
        return [view, before] { return Ink(view) < before; };
    };
    const Row displayStopped{"display, stopped", with(always, {32976, 32974}), {}, {}, {{32964, erases}}};
    WalkRow(walk, displayStopped, [&] { stopped(main, mainDisplay); }, displayPrepare, nothing, report);

    const Row displayContinuous{"display, continuous", with(with(always, printing), {}),
                                {{32976, "the board triggers every capture at once: there is nothing to force"},
                                 {32964, "each capture redraws the display anyway"}}};
    WalkRow(walk, displayContinuous, [&] {
        tidy(mainDisplay);
        if (!main->GetCard()->GetControl()->IsContinuous())
            frame->execute(ztcmd::Continuous);
    }, displayPrepare, nothing, report);
    stopped(main, mainDisplay);

    // The waiting board waits only without a trigger time-out, which a fresh start sets to 10 ms:
    // the operator switches it off on the board's Depth page.
    tidy(waitingDisplay);
    ShowPage(depth);
    if (depth->isItemChecked(zt::ui::ControlId{ZTTriggerDepthPrprtDlg::kTimeoutBox}) == 1)
        Click(depth, ZTTriggerDepthPrprtDlg::kTimeoutBox);
    ASSERT_TRUE(PumpUntil([&] { return waiting->GetCard()->GetTriggerTimeout() == -1; }))
        << "the Depth page's Timeout box left the time-out at " << waiting->GetCard()->GetTriggerTimeout();

    // Force Trigger ends the capture that waits: the board's count of captures moves on.
    auto forces = [&]() -> std::function<bool()> {
        const uint64_t before = CaptureSerial(waiting);
        return [this, waiting, before] { return CaptureSerial(waiting) > before; };
    };
    const Row displayWaiting{"display, waiting for a trigger", with(with(always, printing), {}),
                             {{32964, "no capture comes while the board waits, so nothing persisted is there to clear"}},
                             {}, {{32976, forces}}};
    WalkRow(walk, displayWaiting, [&] {
        tidy(waitingDisplay);
        // The capture commands go to the active display's board: the operator sees the waiting
        // board's display active before clicking.
        ASSERT_TRUE(PumpUntil([&] {
            if (frame->activeChild() != waitingDisplay)
                frame->activateChild(waitingDisplay);
            return frame->activeChild() == waitingDisplay;
        })) << "the waiting board's display does not become active after " << walk.LastWhere();
        // A capture that the last entry stopped, forced or aborted may still be ending (the board
        // reads running until it has): every entry starts from a capture of its own that waits.
        {
            IDirectZentravControl* control = waiting->GetCard()->GetControl();
            if (running(waiting) || control->IsContinuous())
                frame->execute(ztcmd::StopCapture);
            ASSERT_TRUE(PumpUntil([&] { return control->IsAtRest(); }))
                << "the waiting board did not come to rest after " << walk.LastWhere();
            const uint64_t serial = CaptureSerial(waiting);
            ASSERT_TRUE(frame->execute(ztcmd::OneShot));
            ASSERT_TRUE(PumpUntil([&] { return running(waiting); }, 60000))
                << "One Shot did not start the waiting board after " << walk.LastWhere() << "; active "
                << (frame->activeChild() == waitingDisplay ? "waiting" : frame->activeChild() == mainDisplay ? "main" : "other")
                << ", captures " << serial << " -> " << CaptureSerial(waiting);
        }
    }, displayPrepare, nothing, report);
    stopped(waiting, waitingDisplay);
    // The time-out back on, as the rest of the walk knows the board.
    tidy(waitingDisplay);
    ShowPage(depth);
    if (depth->isItemChecked(zt::ui::ControlId{ZTTriggerDepthPrprtDlg::kTimeoutBox}) != 1)
        Click(depth, ZTTriggerDepthPrprtDlg::kTimeoutBox);
    ASSERT_TRUE(PumpUntil([&] { return waiting->GetCard()->GetTriggerTimeout() != -1; }))
        << "the Depth page's Timeout box did not bring the time-out back";

    // A signal file of four records loaded onto the board's display through File > Load Channel,
    // and both cursors shown: the record player and Track Mode are enabled.
    stopped(main, mainDisplay);
    const std::string fourRecords = (dir_ / "records.sig").string();
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile(fourRecords, 4));
    const int channels = main->GetChannelCount();
    walk.answer = [&](QWidget* w) {
        auto* open = dynamic_cast<ZTSigOpenDialog*>(w);
        if (open)
            QTimer::singleShot(0, open, [open, &fourRecords] { sigtest::Accept(*open, fourRecords); });
        return open != nullptr;
    };
    Menu(CommandId{32922});
    ASSERT_TRUE(PumpUntil([&] { return main->GetChannelCount() == channels + 1; }));
    walk.answer = nullptr;
    auto* display = dynamic_cast<ZTDisplay*>(mainDisplay->view());
    ZTTrace* played = display ? display->FindTrace(main->GetChannelAt(channels)) : nullptr;
    ASSERT_NE(played, nullptr);
    auto record = [played] { return played->GetCurrentRecord(); };
    auto paused = [&] {
        if (display->GetPlayerMode() != 0)
            frame->execute(CommandId{32954});
        return PumpUntil([&] { return display->GetPlayerMode() == 0; });
    };
    // Each command's own effect on the file's trace, from its second record.
    auto steps = [&](int delta) {
        return [&, delta]() -> std::function<bool()> {
            const int from = record();
            return [&, from, delta] { return record() == from + delta; };
        };
    };
    auto reaches = [&](int to) {
        return [&, to]() -> std::function<bool()> { return [&, to] { return record() == to; }; };
    };
    const Row player{"display with a file of four records and both cursors",
                     [&] {
                         std::set<uint32_t> greyed = with(always, {32976, 32974});
                         for (uint32_t id : {32957, 32953, 32979, 32954, 32956, 32955, 32942})
                             greyed.erase(id);
                         return greyed;
                     }(),
                     {},
                     {},
                     {{32964, erases},
                      {32955, steps(1)},
                      {32956, steps(-1)},
                      {32957, reaches(0)},
                      {32953, reaches(3)},
                      {32979,
                       [&]() -> std::function<bool()> {
                           const int from = record();
                           return [&, from] { return record() != from; };
                       }},
                      {32954, [&]() -> std::function<bool()> { return [&] { return display->GetPlayerMode() == 0; }; }},
                      {32942, [&]() -> std::function<bool()> {
                           const bool before = display->IsTrackMode();
                           return [&, before] { return display->IsTrackMode() != before; };
                       }}}};
    WalkRow(walk, player, [&] {
        stopped(main, mainDisplay);
        ASSERT_TRUE(paused()) << "the player did not stop after " << walk.LastWhere();
        for (CommandId cursor : {CommandId{32936}, CommandId{32940}})
            if (frame->queryState(cursor).check == 0)
                frame->execute(cursor);
    }, [&](const Entry& e) {
        displayPrepare(e);
        played->SetCurrentRecord(1);
        // Pause has a player to stop.
        if (e.id.value == 32954) {
            frame->execute(CommandId{32979});
            ASSERT_TRUE(PumpUntil([&] { return display->GetPlayerMode() == 2; }));
        }
    }, nothing, report);
    ASSERT_TRUE(paused());

    // A spectrum view of the board's first channel, made through Tools > FFT's dialog.
    stopped(main, mainDisplay);
    // Of channel 2, whose noise differs from capture to capture (so that persisted spectra show).
    walk.onNew = [this](zt::ui::Dialog& d) {
        for (auto* pane : d.findChildren<zt::ui::Dialog*>())
            if (auto* source = qobject_cast<QComboBox*>(pane->item(zt::ui::ControlId{ZTDialogNewChannelFFT::kSource})))
                for (int i = 0; i < source->count(); ++i)
                    if (source->itemText(i).contains("02"))
                        PickIn(source, source->itemText(i).toStdString());
    };
    walk.acceptNew = true;
    frame->execute(CommandId{32971});
    walk.acceptNew = false;
    walk.onNew = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return ChildOf<ZTAxView>(frame, mainName) != nullptr; }));
    zt::ui::ChildFrame* spectrum = ChildOf<ZTAxView>(frame, mainName);
    keep.insert(spectrum);
    const Row spectrumStopped{"spectrum view, stopped",
                              with(always, {32922, 32927, 32976, 32974, 32924, 32925, 32926, 32935, 33019}),
                              {},
                              {},
                              {{32964, erases}}};
    WalkRow(walk, spectrumStopped, [&] { stopped(main, spectrum); }, [&](const Entry& e) {
        if (e.id == ztframe::EraseDisplay)
            persisted();
    }, nothing, report);

    // Deep View: on the deep board's Depth page a post-trigger depth beyond the program's buffer
    // (64 Mi samples here; every capture of this row is decimated, which under a sanitizer takes a
    // while per Mi); the notice that comes up is answered, and the decimated display takes the
    // window.
    tidy(waitingDisplay);
    ShowPage(depth);
    Type(depth, ZTTriggerDepthPrprtDlg::kPostEdit, std::to_string(int64_t{72} << 20));
    ASSERT_TRUE(PumpUntil([&] { return ChildOf<ZTDecDisplay>(frame, "Waiting") != nullptr; }))
        << "no decimated display; the depth page shows " << Text(depth, ZTTriggerDepthPrprtDlg::kPostEdit)
        << ", deep " << waiting->GetCard()->IsDeepView() << ", post " << waiting->GetCard()->GetPostTriggerSize()
        << ", boxes " << cancelling_.callsOf(RecordedCall::Kind::MessageBox).size() << ", buffer "
        << App().Services().GetDMBufferSize() << ", dialogs " << walk.Dialogs();
    zt::ui::ChildFrame* decimated = ChildOf<ZTDecDisplay>(frame, "Waiting");
    keep.insert(decimated);
    // Deep View greys the new channels, full screen, SuperRes and New Display; Deep Memory Zoom
    // opens zoom windows here.
    std::set<uint32_t> deep = with(always, {32976, 32974, 32970, 32992, 32993, 32971, 32973, 32972, 33138, 32991,
                                            33019, 32937, 32964, 32977, 57648});
    deep.erase(33161);
    // Load Channel says it needs another window; Deep Memory Zoom arms the placing of a window.
    auto placing = [&]() -> std::function<bool()> {
        auto* dec = dynamic_cast<ZTDecDisplay*>(decimated->view());
        const bool before = dec && dec->IsPlacing();
        return [dec, before] { return dec && dec->IsPlacing() != before; };
    };
    const Row decimatedStopped{"decimated display, stopped",
                               deep,
                               {},
                               {{32922, "In order to 'Load Channel', you \nmust be in a DMZ or Normal window."}},
                               {{33161, placing}}};
    WalkRow(walk, decimatedStopped, [&] { stopped(waiting, decimated); }, [&](const Entry& e) {
        if (e.id == ztframe::ArrangeChannels)
            CentreTraces(frame);
    }, nothing, report);

    // The print preview of the board's display, opened through File > Print Preview, and the
    // buttons of its own tool bar.
    auto previewWindow = [] () -> zt::ui::PreviewWindow* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<zt::ui::PreviewWindow*>(w); p && p->isVisible() && !p->isFinished())
                return p;
        return nullptr;
    };
    const Row preview{"print preview of the display", {}};
    WalkRow(walk, preview, [&] {
        keepTop = previewWindow();
        if (!keepTop) {
            stopped(main, mainDisplay);
            frame->execute(zt::ui::cmd::FilePrintPreview);
            ASSERT_TRUE(PumpUntil([&] { return previewWindow() != nullptr; }));
            keepTop = previewWindow();
        }
    }, {}, nothing, report, [&] {
        std::vector<Entry> out;
        if (zt::ui::PreviewWindow* p = previewWindow())
            for (QAction* a : p->toolBar()->actions())
                if (!a->isSeparator() && zt::ui::actionCommand(a).value)
                    out.push_back({a, nullptr, p->toolBar(), "preview tool bar " + journeys::PlainText(a->text()), zt::ui::actionCommand(a)});
        return out;
    });
    if (zt::ui::PreviewWindow* p = previewWindow())
        p->close();
    keepTop = nullptr;
    tidy(mainDisplay);
    // Every window in a row of its own for the picture.
    frame->execute(zt::ui::CommandId{57651});
    Settle();
    Grab("commands");

    for (const std::string& line : report)
        std::printf("%s\n", line.c_str());
    EXPECT_TRUE(nothing.empty()) << [&] {
        std::string t;
        for (const std::string& n : nothing)
            t += n + "\n";
        return t;
    }();
}

} // namespace
