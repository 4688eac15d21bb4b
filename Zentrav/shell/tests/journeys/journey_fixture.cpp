/*
 * Runs the program in-process on a simulated board and works it through its widgets the way a user
 * would. A fixed offscreen screen is set up before main, SetUp starts the application and waits
 * for painted data, and TearDown ends it and checks the expected dialogs. Almost every action ends
 * in ProcessEvents, and waits go through PumpUntil, which polls a condition while events flow.
 * Modal dialogs block the action that opens them, so their answers must be queued in ModalAnswers
 * beforehand. The free functions at the end turn a grabbed plot or a locked channel buffer into
 * values a journey can compare.
 */
#include "journey_fixture.h"

#include "capture_wait.h"
#include "shell_sim.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <cmath>
#include <thread>

#include <unistd.h>

#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "shell/ZTTestGrab.h"
#include "ui/application.h"
#include "ui/controlbar.h"
#include "ui/menu.h"
#include "ui/print.h"
#include "ui/qtservices.h"
#include "ui/tabctrl.h"
#include "uicore/message.h"
#include "uitest/captions.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayDraw.h"

namespace journeys {

namespace fs = std::filesystem;

namespace {

// The offscreen platform gets the journey's screen before the application exists (this runs
// before main): as large as the window the operator works in, or the small screen a journey is
// about. Another platform than the offscreen one is left as it is.
const bool g_screen = [] {
    // An unset variable counts as offscreen, and an offscreen setting that is already there is
    // replaced by the one built below.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("offscreen"))
        return false;
    // The process id keeps test programs running at the same time off each other's file. The path
    // is static because the atexit handler must be a lambda without captures and still needs it
    // when the process ends.
    static const fs::path file = fs::temp_directory_path() / ("zentrav-screen-" + std::to_string(::getpid()) + ".json");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the platform plugin can read the file.
    std::ofstream(file) << R"({"screens": [{"name": "journey", "x": 0, "y": 0, "width": )" << kScreenSize.width()
                        << R"(, "height": )" << kScreenSize.height()
                        << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    std::atexit([] {
        std::error_code ec;
        fs::remove(file, ec);
    });
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QByteArray::fromStdString(file.string()));
    return true;
}();

} // namespace

bool OnJourneyScreen() { return g_screen; }

void ProcessEvents()
{
    // One round is not enough: a handler run by one queue may post to another that this round has
    // already emptied. Three rounds carry such short chains through; anything longer needs
    // PumpUntil.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        zt::ui::MessageLoop::instance().processPending();
    }
}

// A preview that is finished but not yet destroyed is still among the top-level widgets, so it is
// passed over. The wait is PumpUntil's default of 30 seconds, after which the result is null.
zt::ui::PreviewWindow* WaitForPreview()
{
    zt::ui::PreviewWindow* preview = nullptr;
    PumpUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = dynamic_cast<zt::ui::PreviewWindow*>(w); p && !p->isFinished() && p->isVisible())
                preview = p;
        return preview != nullptr;
    });
    return preview;
}

// Events are pumped before each check, so `done` sees the state after delivery. It may be called
// many times and must bear that.
bool PumpUntil(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        ProcessEvents();
        if (done())
            return true;
        // Lets the capture threads run on a loaded machine; the condition decides, not the time.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last check for a condition that came true during the final sleep. With `ms` at 0 the
    // loop is skipped and this is the only check, made without pumping.
    return done();
}

std::string PlainText(QString text)
{
    // "&Open...\tCtrl+O" becomes "Open...": every ampersand goes, a doubled one included, and the
    // text is cut at its first tab.
    text.remove('&');
    const int tab = text.indexOf('\t');
    return (tab >= 0 ? text.left(tab) : text).toStdString();
}

namespace {
void VisitMenu(QMenu* menu, const std::string& path,
               const std::function<void(QAction*, QMenu*, const std::string&)>& visit)
{
    // The items a menu shows are those it has when it opens.
    emit menu->aboutToShow();
    // The list is read only after aboutToShow, since handlers of that signal may add, remove or
    // enable items. Submenus are visited before aboutToHide is sent for this menu, so the whole
    // chain of parents counts as open during a visit.
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        if (QMenu* sub = a->menu())
            VisitMenu(sub, path + " > " + PlainText(a->text()), visit);
        else
            visit(a, menu, path + " > " + PlainText(a->text()));
    }
    emit menu->aboutToHide();
}
} // namespace

void ForEachMenuItem(zt::ui::MainFrame& frame, const std::function<void(QAction*, QMenu*, const std::string&)>& visit)
{
    // The first index without a popup ends the walk.
    for (int i = 0; QMenu* m = frame.menuBarPopup(i); ++i)
        VisitMenu(m, PlainText(m->title()), visit);
}

std::string JourneysSimText()
{
    return zt::testkit::readFile(ZT_JOURNEYS_SIM);
}

std::string JourneysSimTextWith(const std::string& second)
{
    // The board text must contain "system_count = 1" literally; without it find returns npos and
    // replace throws std::out_of_range. The second section goes at the very end, after everything
    // the first board sets.
    std::string text = JourneysSimText();
    const std::string one = "system_count = 1";
    text.replace(text.find(one), one.size(), "system_count = 2");
    return text + second;
}

namespace {

// Depth-first search that keeps `path` as the chain of menus from the outermost to the one holding
// the item. A menu without the command takes itself off again, so after a failed search `path` is
// as it was on entry. An item that opens a submenu is searched, never matched itself.
bool FindInMenu(QMenu* menu, zt::ui::CommandId id, std::vector<QMenu*>& path, QAction*& found)
{
    path.push_back(menu);
    for (QAction* a : menu->actions()) {
        if (a->menu()) {
            if (FindInMenu(a->menu(), id, path, found))
                return true;
        } else if (!a->isSeparator() && zt::ui::actionCommand(a) == id) {
            found = a;
            return true;
        }
    }
    path.pop_back();
    return false;
}

} // namespace

// ---- modal answers -------------------------------------------------------------------------------

ModalAnswers::ModalAnswers()
{
    // The timer also fires inside the nested event loop of a modal dialog. That is how a script
    // gets to run while the call that opened the dialog is still blocked.
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
}

// Call this before the action that opens the dialog, because that action may not return until the
// dialog is closed.
void ModalAnswers::Expect(std::uint32_t templateId, Script script)
{
    Add([templateId](QWidget* w) {
            auto* d = dynamic_cast<zt::ui::Dialog*>(w);
            return d && (templateId == 0 || d->templateId() == templateId);
        },
        [script](QWidget* w) { script(*dynamic_cast<zt::ui::Dialog*>(w)); });
}

void ModalAnswers::Add(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> script)
{
    pending_.push_back({std::move(match), std::move(script)});
}

void ModalAnswers::Poll()
{
    // A script that opens another modal dialog runs this poll inside its own loop.
    if (running_ || pending_.empty())
        return;
    QWidget* modal = QApplication::activeModalWidget();
    // The property marks a dialog that already had its script, so one that is slow to close does
    // not use up the next expectation.
    if (!modal || !modal->isVisible() || modal->property("zt-journey-answered").toBool())
        return;
    // Only the front expectation is tried. A dialog it does not match stays open and is looked at
    // again on the next tick, so expectations must be queued in the order in which the dialogs
    // come.
    if (!pending_.front().match(modal))
        return;
    // Taken off the queue before the script runs, so the script may queue further expectations.
    // AllAnswered can therefore be true while the last script is still at work.
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    // Each dialog once: a new one may come up at the address of the last.
    modal->setProperty("zt-journey-answered", true);
    running_ = true;
    next.script(modal);
    running_ = false;
    ++answered_;
    // The script may have closed and destroyed the dialog. Comparing the pointer with the active
    // modal widget comes first, so that isVisible is not called on a dead object.
    if (modal == QApplication::activeModalWidget() && modal->isVisible()) {
        if (auto* d = dynamic_cast<zt::ui::Dialog*>(modal))
            d->endDialog(zt::ui::kIdCancel);
        else
            modal->close();
    }
}

// ---- the program ---------------------------------------------------------------------------------

Journey::Journey() : timers_(std::make_unique<zt::ui::QtTimers>()) {}

// Defined here and not in the header, because unique_ptr needs the complete QtTimers to destroy it
// and the header only declares that class.
Journey::~Journey() = default;

void Journey::SetUp()
{
    // A fatal assertion inside a called function returns from that function only, hence the
    // explicit check before the program is started.
    ConfigureSim(SimText());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(Start());
    ASSERT_TRUE(PumpUntil([this] { return BothChannelsShown(); }))
        << "the display did not show both channels with captured data";
}

void Journey::TearDown()
{
    // There is no application when SetUp stopped before Start. ExitInstance must come before the
    // object is destroyed.
    if (app_) {
        app_->ExitInstance();
        app_.reset();
    }
    ProcessEvents();
    EXPECT_TRUE(modals_.AllAnswered()) << "a dialog the journey expected never came up";
}

bool Journey::Start()
{
    app_ = std::make_unique<ZTApplication>(&env_);
    if (!app_->InitInstance({})) {
        ADD_FAILURE() << "the program did not start";
        return false;
    }
    ZTMainFrame& frame = Frame();
    // showNormal comes first because a maximised window would not take the new size as its own.
    if (const std::optional<QSize> size = OperatorWindowSize()) {
        frame.showNormal();
        frame.resize(*size);
    }
    ProcessEvents();
    return true;
}

void Journey::ExitAndRestart()
{
    // Held as a pointer so that the wait watches the window that was told to close. The
    // application object stays until that window is hidden.
    ZTMainFrame* frame = &Frame();
    Menu(zt::ui::cmd::AppExit);
    ASSERT_TRUE(PumpUntil([frame] { return !frame->isVisible(); })) << "File > Exit did not close the window";
    // The old application is destroyed and its queued events are delivered before Start builds the
    // next one, so two never exist together. The registry folder belongs to the fixture and
    // outlives both.
    app_->ExitInstance();
    app_.reset();
    ProcessEvents();
    ASSERT_TRUE(Start());
}

ZTSystem* Journey::ActiveSystem() const
{
    return Frame().GetActiveSystem();
}

ZTDisplay* Journey::ActiveDisplay() const
{
    return Frame().GetActiveDisplay();
}

ZTSystem* Journey::FirstSystem() const
{
    const std::vector<ZTSystem*> systems = app_->GetSystems();
    return systems.empty() ? nullptr : systems.front();
}

ZTChannel* Journey::Channel(int n) const
{
    ZTSystem* system = FirstSystem();
    // Channel 1 is index 0. Zero, a negative number or one above the channel count gives null, as
    // does a missing system.
    return system && n >= 1 && n <= system->GetChannelCount() ? system->GetChannelAt(n - 1) : nullptr;
}

std::uint64_t Journey::CaptureSerial(ZTSystem* system) const
{
    if (!system)
        system = FirstSystem();
    ZTCard* card = system ? system->GetCard() : nullptr;
    IDirectZentravControl* control = card ? card->GetControl() : nullptr;
    // Without a system, card or control the count is 0, the same as before the first capture.
    // BothChannelsShown relies on that and treats 0 as no data yet.
    return control ? control->GetCaptureSerial() : 0;
}

bool Journey::WaitForCaptures(int captures, int ms)
{
    // Two stages in one condition. From serial 7 with 2 captures asked for, it waits for serial 9,
    // then notes the paint count, say 40, and succeeds at 41. Taking the paint count only after
    // the captures are in keeps an earlier paint from passing for the one wanted. Without a
    // display the captures alone decide.
    const std::uint64_t from = CaptureSerial();
    ZTDisplay* display = ActiveDisplay();
    bool counted = false;
    std::uint64_t paints = 0;
    return PumpUntil(
        [&] {
            if (!counted) {
                if (CaptureSerial() < from + static_cast<std::uint64_t>(captures))
                    return false;
                counted = true;
                paints = display ? ZTGetDataPaintCount(display) : 0;
                return false;
            }
            return !display || ZTGetDataPaintCount(display) > paints;
        },
        ms);
}

void Journey::OneShot(bool fromToolBar)
{
    ZTSystem* system = FirstSystem();
    ASSERT_NE(system, nullptr);
    IDirectZentravControl* control = system->GetCard()->GetControl();
    // A capture on its way at a Stop still ends and is fetched: it must not pass for the new one.
    ASSERT_TRUE(PumpUntil([control] { return control->IsAtRest(); })) << "the board does not come to rest";
    // Must be created after the board has come to rest and before the command is given: it stands
    // for the state from which the new capture is told apart.
    const CaptureWait capture(system->GetCard());
    if (fromToolBar)
        ToolBar(ztcmd::OneShot);
    else
        Menu(ztcmd::OneShot);
    ASSERT_TRUE(PumpUntil([&] { return capture.Done(); }, 60000)) << "One Shot: " << capture.Describe();
}

bool Journey::BothChannelsShown() const
{
    ZTDisplay* display = ActiveDisplay();
    ZTSystem* system = display ? display->GetSystem() : nullptr;
    if (!system || system->GetChannelCount() < 2 || ZTGetDataPaintCount(display) == 0 || CaptureSerial(system) == 0)
        return false;
    // One channel may have several traces, so each trace can only add to these flags. Two shown
    // traces of channel 1 still leave the second flag false.
    bool shown[2] = {false, false};
    for (ZTTrace* trace : display->GetTraceList()) {
        ZTChannel* channel = trace && trace->IsShown() ? ZTDisplay::ChannelOf(trace) : nullptr;
        for (int i = 0; i < 2; ++i)
            shown[i] = shown[i] || channel == system->GetChannelAt(i);
    }
    return shown[0] && shown[1];
}

// ---- commands ------------------------------------------------------------------------------------

QAction* Journey::MenuAction(zt::ui::CommandId id, std::vector<QMenu*>* path) const
{
    // Stays empty when the command sits directly on the menu bar or is not found, because
    // FindInMenu undoes its additions on failure. The first match in menu-bar order wins.
    std::vector<QMenu*> found;
    QAction* action = nullptr;
    for (QAction* top : Frame().menuBar()->actions()) {
        if (top->menu()) {
            if (FindInMenu(top->menu(), id, found, action))
                break;
        } else if (zt::ui::actionCommand(top) == id) {
            action = top;
            break;
        }
    }
    if (path)
        *path = found;
    return action;
}

bool Journey::MenuEnabled(zt::ui::CommandId id)
{
    std::vector<QMenu*> path;
    QAction* action = MenuAction(id, &path);
    if (!action)
        return false;
    // The enabled state is only as fresh as the last update, so it is renewed for the frame and
    // then for each menu, outermost first, before it is read.
    Frame().updateCmdUI();
    // Opening each menu on the way refreshes its items from the route.
    for (QMenu* menu : path)
        emit menu->aboutToShow();
    return action->isEnabled();
}

void Journey::Menu(zt::ui::CommandId id)
{
    QAction* action = MenuAction(id);
    ASSERT_NE(action, nullptr) << "no menu item for command " << id.value;
    // QAction::trigger does nothing on a disabled action, so a greyed item has to fail here or the
    // journey would go on as if the command had run.
    ASSERT_TRUE(MenuEnabled(id)) << "the menu item " << action->text().toStdString() << " is greyed";
    action->trigger();
    ProcessEvents();
}

bool Journey::ToolBarEnabled(zt::ui::CommandId id)
{
    QAction* action = Frame().toolBarAction(id);
    if (!action)
        return false;
    Frame().updateCmdUI();
    return action->isEnabled();
}

void Journey::ToolBar(zt::ui::CommandId id)
{
    QAction* action = Frame().toolBarAction(id);
    ASSERT_NE(action, nullptr) << "no tool-bar button for command " << id.value;
    ASSERT_TRUE(ToolBarEnabled(id)) << "the button " << action->text().toStdString() << " is greyed";
    // The same action may sit on several tool bars. Only a visible widget can be clicked, and the
    // last one found is used.
    QWidget* button = nullptr;
    for (QToolBar* bar : Frame().findChildren<QToolBar*>())
        if (QWidget* w = bar->widgetForAction(action); w && w->isVisible())
            button = w;
    ASSERT_NE(button, nullptr) << "the button " << action->text().toStdString() << " is not on a shown tool bar";
    QTest::mouseClick(button, Qt::LeftButton);
    ProcessEvents();
}

// ---- property pages ------------------------------------------------------------------------------

void Journey::ClickTab(zt::ui::TabControl* tabs, int index)
{
    ASSERT_NE(tabs, nullptr);
    ASSERT_GE(index, 0);
    ASSERT_LT(index, tabs->getItemCount());
    // A tab already in front gets no click, so no selection change is raised for it.
    if (tabs->getCurSel() == index)
        return;
    QTabBar* strip = tabs->tabBar();
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(index).center());
    ProcessEvents();
    ASSERT_EQ(tabs->getCurSel(), index) << "the click did not select tab " << tabs->itemText(index);
}

// True means that the caption was found on a visible tab control, the first such one being used.
// Whether the click took effect is asserted in the other overload.
bool Journey::ClickTab(QWidget* within, const std::string& caption)
{
    for (zt::ui::TabControl* tabs : within->findChildren<zt::ui::TabControl*>()) {
        if (!tabs->isVisible())
            continue;
        for (int i = 0; i < tabs->getItemCount(); ++i)
            if (tabs->itemText(i) == caption) {
                ClickTab(tabs, i);
                return true;
            }
    }
    return false;
}

std::vector<std::string> Journey::NewDialogPanesCut()
{
    std::vector<std::string> cut;
    const std::pair<zt::ui::CommandId, bool> commands[] = {
        {ztframe::MathAveragingSubChannel, true}, {ztframe::Fft, false},
        {ztframe::ExtendedMath, false},           {ztframe::AutoSavePlayBack, false},
        {ztframe::SplitFilePlayBack, false},      {ztframe::WaveformParameters, false},
    };
    for (const auto& [command, onToolBar] : commands) {
        const std::string opened = "command " + std::to_string(command.value);
        bool ran = false;
        // Queued before the command, because the script runs inside the dialog's own event loop
        // while ToolBar or Menu below is still waiting. `ran` then tells whether it came up at
        // all.
        modals_.Expect<ZTDialogNew>([&](ZTDialogNew& d) {
            ran = true;
            // Every pane is checked at the opening size first; the dialog then stays maximised for
            // the second pass over all tabs.
            for (bool maximised : {false, true}) {
                if (maximised) {
                    d.showMaximized();
                    ProcessEvents();
                }
                zt::ui::TabControl* tabs = d.Tabs()->tabControl();
                for (int t = 0; t < tabs->getItemCount(); ++t) {
                    ClickTab(tabs, t);
                    auto* chooser = dynamic_cast<ZTDialogNewChannel*>(d.Tabs()->page(t));
                    zt::ui::ListView* kinds = chooser ? chooser->KindList() : nullptr;
                    // A pane without a kind list is still checked once. A list of four kinds gives
                    // four checks, an empty list none.
                    for (int k = 0; k < (kinds ? kinds->itemCount() : 1); ++k) {
                        std::string where = opened + (maximised ? " maximised, " : ", ") + tabs->itemText(t);
                        if (kinds) {
                            where += " / " + kinds->itemText(k, 0);
                            // The row's rectangle is in viewport coordinates, so the click goes to
                            // the viewport and not to the list itself.
                            const QRect row = kinds->visualItemRect(kinds->topLevelItem(k));
                            QTest::mouseClick(kinds->viewport(), Qt::LeftButton, {}, row.center());
                        }
                        ProcessEvents();
                        // The frame geometry includes the title bar and borders, so a dialog whose
                        // title bar alone sticks out is reported too.
                        const QRect screen = d.screen()->availableGeometry();
                        if (!screen.contains(d.frameGeometry()))
                            cut.push_back(where + ": the dialog lies off the screen");
                        for (const std::string& line : zt::uitest::CutByTheirHosts(&d))
                            cut.push_back(where + ": " + line);
                    }
                }
            }
            QTest::mouseClick(d.item(zt::ui::kIdCancel), Qt::LeftButton);
        });
        if (onToolBar)
            ToolBar(command);
        else
            Menu(command);
        ProcessEvents();
        if (!ran)
            cut.push_back(opened + " opened no New dialog");
    }
    return cut;
}

void Journey::ShowPage(zt::ui::Dialog* page)
{
    ASSERT_NE(page, nullptr);
    ZTPrprtTabCtrl* pageTabs = nullptr;
    zt::ui::ControlBar* bar = nullptr;
    // Climbs all the way up and keeps the nearest widget of each kind. The page tabs and the bar
    // are looked for separately because they lie at different depths.
    for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
        if (!pageTabs)
            pageTabs = qobject_cast<ZTPrprtTabCtrl*>(w);
        if (!bar)
            bar = dynamic_cast<zt::ui::ControlBar*>(w);
    }
    ASSERT_NE(pageTabs, nullptr) << "the page is in no bar's tabs";
    ASSERT_NE(bar, nullptr) << "the page is in no bar";
    if (!bar->isVisible()) {
        bar->show();
        ProcessEvents();
    }
    // The object's tab in the bar's strip: the one under which the page's tabs show.
    if (!pageTabs->isVisible()) {
        for (ZTMainTabCtrl* objects : bar->findChildren<ZTMainTabCtrl*>()) {
            if (!objects->isVisible())
                continue;
            // Nothing here tells which object tab holds the page, so they are clicked from the
            // first on until the page's tabs appear. The objects before it are selected on the
            // way.
            for (int i = 0; i < objects->getItemCount() && !pageTabs->isVisible(); ++i)
                ClickTab(objects, i);
        }
    }
    ASSERT_TRUE(pageTabs->isVisible()) << "no tab of the bar shows the page's tabs";
    for (int i = 0; i < pageTabs->getItemCount(); ++i)
        if (pageTabs->GetPage(i) == page) {
            ClickTab(pageTabs, i);
            break;
        }
    ASSERT_TRUE(page->isVisible()) << "the page did not come to the front";
}

void Journey::TypeInto(QWidget* edit, const std::string& text, bool tabOut)
{
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled()) << "the field is greyed";
    // An editable combo box and a spin box take their typing in an inner line edit, so focus and
    // keys must go there. A combo box without one gets the keys itself.
    QWidget* keys = edit;
    if (auto* combo = qobject_cast<QComboBox*>(edit); combo && combo->lineEdit())
        keys = combo->lineEdit();
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(edit))
        keys = spin->findChild<QLineEdit*>();
    ASSERT_NE(keys, nullptr);
    keys->setFocus(Qt::MouseFocusReason);
    // The old entry selected, as a double click or Ctrl+A does, so the typing replaces it.
    if (auto* line = qobject_cast<QLineEdit*>(keys))
        line->selectAll();
    else
        QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    // Each byte is read as one Latin-1 character: byte 0xB5 types a micro sign, whereas its
    // two-byte UTF-8 form would type two characters.
    QTest::keyClicks(keys, QString::fromLatin1(text.c_str()));
    QTest::keyClick(keys, tabOut ? Qt::Key_Tab : Qt::Key_Return);
    ProcessEvents();
}

void Journey::Type(zt::ui::Dialog* page, std::uint32_t id, const std::string& text, bool tabOut)
{
    ASSERT_NE(page, nullptr);
    QWidget* w = page->item(id);
    ASSERT_NE(w, nullptr) << "the page has no control " << id;
    TypeInto(w, text, tabOut);
}

void Journey::PickIn(QWidget* widget, const std::string& text)
{
    auto* combo = qobject_cast<QComboBox*>(widget);
    ASSERT_NE(combo, nullptr) << "not a combo box";
    ASSERT_TRUE(combo->isEnabled()) << "the combo box is greyed";
    const int index = combo->findText(QString::fromLatin1(text.c_str()));
    ASSERT_GE(index, 0) << "no item \"" << text << "\"";
    // An item that is already current is left alone, so the page hears of no change.
    if (combo->currentIndex() == index)
        return;
    // The list stands on the neighbour and the arrow key steps onto the item: one choice, as the
    // mouse in the opened list makes it.
    ASSERT_GE(combo->count(), 2);
    // For index 3 the list is put on 2 and Down is pressed; for index 0, which has nothing above
    // it, it is put on 1 and Up is pressed. Either way a neighbour is needed, hence the minimum of
    // two items.
    const bool fromAbove = index > 0;
    {
        // Signals are blocked only for this block, so the page does not act on the neighbour. They
        // must be back on before the key press, whose change is the one the page has to see.
        const QSignalBlocker quiet(combo);
        combo->setCurrentIndex(fromAbove ? index - 1 : index + 1);
    }
    combo->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(combo, fromAbove ? Qt::Key_Down : Qt::Key_Up);
    ProcessEvents();
    ASSERT_EQ(combo->currentIndex(), index) << "the combo box did not take \"" << text << "\"";
}

void Journey::Pick(zt::ui::Dialog* page, std::uint32_t id, const std::string& text)
{
    ASSERT_NE(page, nullptr);
    // An unknown id that yields a null widget fails in PickIn as "not a combo box".
    PickIn(page->item(id), text);
}

void Journey::Click(zt::ui::Dialog* page, std::uint32_t id)
{
    ASSERT_NE(page, nullptr);
    QWidget* w = page->item(id);
    ASSERT_NE(w, nullptr) << "the page has no control " << id;
    ASSERT_TRUE(w->isEnabled()) << "control " << id << " is greyed";
    // A check box or radio is clicked on its box, as the operator aims (its control may reach far
    // past its caption); anything else in its middle.
    QPoint at = w->rect().center();
    auto* check = qobject_cast<QCheckBox*>(w);
    auto* radio = qobject_cast<QRadioButton*>(w);
    // A push-like check box or radio is drawn as a button without an indicator, so it is clicked
    // in its middle. The static casts require that such controls on a page are the program's own
    // CheckBox and RadioButton classes.
    const bool pushLike = (check && (static_cast<zt::ui::CheckBox*>(check)->buttonStyle() & zt::ui::bs::PushLike)) ||
                          (radio && static_cast<zt::ui::RadioButton*>(radio)->isPushLike());
    if ((check || radio) && !pushLike) {
        QStyleOptionButton opt;
        // initFrom fills in the widget's rectangle and layout direction, from which the style
        // works out where the indicator lies.
        opt.initFrom(w);
        at = w->style()->subElementRect(check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &opt, w).center();
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    ProcessEvents();
}

// ---- the plot ------------------------------------------------------------------------------------

QWidget* Journey::MouseWidget(zt::ui::View* view)
{
    // A null view, or one that is no widget, comes out as null, which Drag and the click helpers
    // reject.
    auto* widget = dynamic_cast<QWidget*>(view);
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        return area->viewport();
    return widget;
}

void Journey::Drag(QWidget* widget, QPoint from, QPoint to, int steps)
{
    ASSERT_NE(widget, nullptr);
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing keeps rounding from adding up. Over 90 pixels in 8 steps the
        // first move goes to 11 and the last exactly to 90. With `steps` at 0 there is a press and
        // a release and no move.
        const QPoint at = from + (to - from) * i / steps;
        // A move is caused by no button but reports the left one as held; without that, a handler
        // that checks the held buttons would take it for hovering.
        QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(widget, &move);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
    ProcessEvents();
}

void Journey::ClickAt(QWidget* widget, QPoint at, bool right)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, right ? Qt::RightButton : Qt::LeftButton, {}, at);
    ProcessEvents();
}

void Journey::DoubleClickAt(QWidget* widget, QPoint at)
{
    ASSERT_NE(widget, nullptr);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    ProcessEvents();
}

// ---- pictures ------------------------------------------------------------------------------------

fs::path Journey::GrabFolder()
{
    return ZT_JOURNEYS_GRABS;
}

fs::path Journey::Grab(const std::string& name)
{
    ProcessEvents();
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, the save below fails and is
    // reported.
    fs::create_directories(GrabFolder(), ec);
    const fs::path path = GrabFolder() / (name + ".png");
    const QImage image = Frame().grab().toImage();
    if (image.isNull() || !image.save(QString::fromStdString(path.string()))) {
        ADD_FAILURE() << "the grab " << path << " could not be written";
        return {};
    }
    return path;
}

// ---- reading the plot ----------------------------------------------------------------------------

QImage PlotImage(ZTDisplay* display)
{
    // Pending repaints are delivered first, so the picture shows the current state. RGB32 gives
    // pixels that compare by their low 24 bits. A display that is no scroll area gives a null
    // image.
    ProcessEvents();
    auto* area = qobject_cast<QAbstractScrollArea*>(static_cast<QWidget*>(display));
    return area ? area->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

int ColumnOfTime(ZTDisplay* display, double seconds)
{
    // The result holds for the present left time, span and plot width only, so work it out again
    // after a zoom, scroll or resize.
    return display->GetPlotOrigin().x() +
           ztdraw::TimeToColumn(seconds, display->GetLeftTime(), display->GetVisibleSpan(), display->GetPlotWidthPx());
}

int RowOfValue(ZTDisplay* display, ZTTrace* trace, double volts)
{
    return display->GetPlotOrigin().y() + trace->ValueToY(volts);
}

QRgb RgbOf(std::uint32_t colorref)
{
    // A COLORREF has red in its lowest byte, the reverse of QRgb: 0x000080FF gives red 255, green
    // 128, blue 0.
    return qRgb(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF);
}

std::vector<int> Crossings(const QImage& image, int row, QRgb colour, int left, int right)
{
    std::vector<int> columns;
    int runStart = -1;
    // Runs one column past `right`, where nothing is tested and `hit` stays false, so a run that
    // reaches the edge is closed and counted.
    for (int x = left; x <= right + 1; ++x) {
        bool hit = false;
        for (int y = row - 1; x <= right && y <= row + 1 && !hit; ++y)
            hit = image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        if (hit && runStart < 0)
            runStart = x;
        if (!hit && runStart >= 0) {
            // `x` is the first column after the run: a run over 100 to 103 ends at x = 104 and
            // gives (100 + 103) / 2 = 101.
            columns.push_back((runStart + x - 1) / 2);
            runStart = -1;
        }
    }
    return columns;
}

bool DrawnNear(const QImage& image, int x, int row, QRgb colour, int slack)
{
    // Looks at 2 * slack + 1 rows, so a slack of 0 tests `row` alone. Pixels outside the image
    // count as not drawn.
    for (int y = row - slack; y <= row + slack; ++y)
        if (image.valid(x, y) && (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
            return true;
    return false;
}

// ---- reading a channel's data ------------------------------------------------------------------

Record Read(ZTChannel* channel)
{
    Record r;
    if (!channel || !channel->LockAndGetInfo(ZTChannel::kLockShared))
        return r;
    const std::int32_t* data = channel->GetSampleData();
    // Without data the length is 0 and the copy below is empty. With several records, record 2 of
    // 8192 samples starts 16384 samples in, and a negative current record is taken as the first.
    const std::int64_t n = data ? channel->GetSamplesPerRecord() : 0;
    // A multi-record buffer holds its records one after the other.
    if (data && channel->GetRecordCount() > 1)
        data += std::int64_t{std::max(channel->GetCurrentRecord(), 0)} * n;
    r.codes.assign(data, data + std::max<std::int64_t>(n, 0));
    // A scaled value of -500000 becomes 0.5 V.
    for (std::int32_t c : r.codes)
        r.volts.push_back(static_cast<double>(channel->SampleToValue(c)) * -1e-6);
    r.trigger = channel->GetTriggerIndex();
    // Measured across 65536 codes and divided back, so that rounding in one scaled value hardly
    // counts. A difference of -2000000 gives 2 V / 65536, about 30.5 microvolts a code, and abs
    // drops the sign.
    r.step = std::abs(static_cast<double>(channel->SampleToValue(1 << 16) - channel->SampleToValue(0))) * 1e-6 /
             65536.0;
    r.period = channel->GetSamplePeriod();
    // Released with the same mode it was taken with, and only after the last read, since `data`
    // points into the locked buffer. The record returned holds its own copies.
    channel->UnlockBuffer(ZTChannel::kLockShared);
    return r;
}

} // namespace journeys

