/*
 * Builds and runs the main window: menus, tool bar, accelerators, docking bars and the table that
 * ties command ids to actions. The constructor fills that table, and LoadFrame creates the bars
 * later, so handlers look up bars and the active system when they run and must cope with null.
 * System commands act on the document behind the active view, and settings such as the SuperRes
 * factor go to its card first and then to its property pages. Requests from other objects arrive
 * in onMessage, where systems, pages and card slots are checked before use. The window layout is
 * read in LoadFrame and written in onClose.
 */
#include "shell/ZTMainFrame.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QWidgetAction>

#include "engine/IDirectZentravControl.h"
#include "model/AppProfile.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemView.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTSplitFileSave.h"
#include "res/ZTCommandStrings.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMenuBar.h"
#include "shell/ZTMessageLogUi.h"
#include "ui/application.h"
#include "ui/childframe.h"
#include "ui/screenfit.h"
#include "uicore/uiservices.h"
#include "views/ZTAxView.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayDraw.h"

using zt::ui::CmdUI;
using zt::ui::CommandId;
using zt::ui::View;

namespace {

// The fallback is used only when no string is registered under the id, so a message has a text
// even if the string table lacks it.
std::string Text(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

void ShowText(zt::ui::StringId id, const char* fallback) { zt::ui::messageBox(Text(id, fallback)); }

void CommandFailed() { ShowText(zt::ui::str::CommandFailed, "Command failed."); }

// The dynamic type tests of the views. The decimated display is a display that says so.
bool IsDisplay(const View* v) { return dynamic_cast<const ZTDisplay*>(v) != nullptr; }
bool IsDecDisplay(const View* v)
{
    // A null view stays null through the cast, so callers may pass activeView() without testing
    // it. The other type tests here rely on the same rule.
    const auto* d = dynamic_cast<const ZTDisplay*>(v);
    return d && d->GetViewKind() == ZTViewKind::DecDisplay;
}
bool IsAxView(const View* v) { return dynamic_cast<const ZTAxView*>(v) != nullptr; }
bool IsTimeView(const View* v) { return dynamic_cast<const ZTView*>(v) != nullptr; }

// ceil(log2(n)) for n >= 1.
int CeilLog2(uint64_t n) { return n <= 1 ? 0 : static_cast<int>(std::bit_width(n - 1)); }

// ---- tool bar -------------------------------------------------------------------------------------

struct ButtonDef {
    uint32_t id;
    const char* picture; // under :/zentrav/toolbar/, without ".png"
    const char* theme;   // the desktop theme's standard icon, null when there is none
};

// The 46 entries of the main tool bar; 0 is a separator. Tool tips come from the command strings.
constexpr ButtonDef kButtons[] = {
    {32922, "document-open", "document-open"},
    {32927, "document-save", "document-save"},
    {0, nullptr, nullptr},
    {57607, "document-print", "document-print"},
    {0, nullptr, nullptr},
    {32944, "capture-one-shot", nullptr},
    {32945, "capture-continuous", nullptr},
    {32943, "capture-stop", nullptr},
    {32976, "capture-force-trigger", nullptr},
    {32974, "capture-abort", nullptr},
    {0, nullptr, nullptr},
    {32924, "trigger-left", nullptr},
    {32925, "trigger-center", nullptr},
    {32926, "trigger-right", nullptr},
    {0, nullptr, nullptr},
    {32910, "zoom-in", "zoom-in"},
    {32911, "zoom-out", "zoom-out"},
    {33161, "deep-memory-zoom", nullptr},
    {0, nullptr, nullptr},
    {32935, "arrange-channels", nullptr},
    {32934, "persistence", nullptr},
    {32964, "erase-display", nullptr},
    {0, nullptr, nullptr},
    {32991, "math", nullptr},
    {32971, "fft", nullptr},
    {32973, "extended-math", nullptr},
    {33019, "waveform-parameters", nullptr},
    {32972, "autosave-playback", nullptr},
    {0, nullptr, nullptr},
    {32957, "go-first", "go-first"},
    {32953, "media-playback-start", "media-playback-start"},
    {32979, "go-last", "media-playlist-repeat"},
    {32954, "media-playback-stop", "media-playback-pause"},
    {32956, "media-seek-backward", "media-seek-backward"},
    {32955, "media-seek-forward", "media-seek-forward"},
    {0, nullptr, nullptr},
    {32936, "cursor-1", nullptr},
    {32940, "cursor-2", nullptr},
    {0, nullptr, nullptr},
    {32942, "track-mode", nullptr},
    {0, nullptr, nullptr},
    {32977, "superres", nullptr},
    {32978, nullptr, nullptr}, // becomes the SuperRes bits combo
    {0, nullptr, nullptr},
    {57648, "window-new", "window-new"},
    {32937, "view-fullscreen", "view-fullscreen"},
};
// Guards the table against an entry added or dropped by accident: a deliberate change has to
// adjust this count too.
static_assert(std::size(kButtons) == 46);

// The theme's picture where the desktop has one for the command, else our own.
QIcon ButtonPicture(const ButtonDef& b)
{
    // The entry that gives way to the SuperRes combo has no picture, and an empty icon is enough
    // for it.
    if (!b.picture)
        return {};
    // Our own picture is handed to fromTheme as its fallback, so a desktop theme without the named
    // icon still yields a picture.
    const QIcon own(QStringLiteral(":/zentrav/toolbar/%1.png").arg(QLatin1String(b.picture)));
    return b.theme ? QIcon::fromTheme(QLatin1String(b.theme), own) : own;
}

// Ids that already have a string are left alone, so a text registered earlier wins and a second
// run changes nothing. LoadFrame calls this before BuildToolBar because the tool tips are taken
// from these strings.
void RegisterCommandStrings()
{
    for (const ZTCommandString& s : ZTCommandStrings())
        if (!zt::ui::findString(zt::ui::StringId{s.id}))
            zt::ui::registerString(zt::ui::StringId{s.id}, s.text);
}

// ---- menus ----------------------------------------------------------------------------------------

zt::ui::MenuResource MainMenu()
{
    using zt::ui::MenuItem;
    // The order of the popups matters, since kWindowMenuPos picks the Window menu by position. The
    // ids and key names are repeated in kFrameKeys: Math, for example, is 32970 with Ctrl+F5 in
    // both places, so a changed shortcut needs both edits. The four Recent File items match the
    // four ids that the update range in BuildCommandTable fills.
    return {
        MenuItem::popup("&File",
                        {
                            MenuItem::command("&Load Channel...\tCtrl+O", 32922),
                            MenuItem::command("&Save Channel...\tCtrl+S", 32927),
                            MenuItem::separator(),
                            MenuItem::command("Save Set&up...\tCtrl+E", 32966),
                            MenuItem::command("Loa&d Setup...\tCtrl+L", 32967),
                            MenuItem::command("Save Signal &Files Directory...", 33125),
                            MenuItem::separator(),
                            MenuItem::command("&Print...\tCtrl+P", 57607),
                            MenuItem::command("Print Pre&view", 57609),
                            MenuItem::command("P&rint Setup...", 57606),
                            MenuItem::separator(),
                            MenuItem::command("Recent File", 57616),
                            MenuItem::command("Recent File", 57617),
                            MenuItem::command("Recent File", 57618),
                            MenuItem::command("Recent File", 57619),
                            MenuItem::separator(),
                            MenuItem::command("E&xit", 57665),
                        }),
        MenuItem::popup("&View",
                        {
                            MenuItem::command("&Systems", 32930),
                            MenuItem::command("&Displays", 32932),
                            MenuItem::command("&Channels", 32931),
                            MenuItem::command("&Info View", 32959),
                            MenuItem::command("&Toolbar", 32960),
                            MenuItem::separator(),
                            MenuItem::command("&Full Screen", 32937),
                        }),
        MenuItem::popup("&Capture",
                        {
                            MenuItem::command("&One Shot\tCtrl+1", 32944),
                            MenuItem::command("&Continuous\tCtrl+U", 32945),
                            MenuItem::command("&Stop\tCtrl+K", 32943),
                            MenuItem::command("&Force Trigger\tCtrl+F", 32976),
                            MenuItem::command("&Abort\tCtrl+A", 32974),
                            MenuItem::separator(),
                            MenuItem::command("Auto&Save Setup...", 32968),
                        }),
        MenuItem::popup("&Tools",
                        {
                            MenuItem::command("&Math...\tCtrl+F5", 32970),
                            MenuItem::command("&SubChannel...\tCtrl+F7", 32992),
                            MenuItem::command("&Averaged Channel...\tCtrl+F8", 32993),
                            MenuItem::command("&FFT...\tCtrl+F6", 32971),
                            MenuItem::command("&Extended Math...\tCtrl+F9", 32973),
                            MenuItem::command("Auto&Save Play Back...", 32972),
                            MenuItem::command("S&plitFile Play Back...", 33138),
                            MenuItem::separator(),
                            MenuItem::command("&Waveform Parameters...\tCtrl+F10", 33019),
                            MenuItem::separator(),
                            MenuItem::command("P&references...\tF10", 32975),
                        }),
        MenuItem::popup("&Window",
                        {
                            MenuItem::command("&New Display", 57648),
                            MenuItem::command("Tile &Horizontally\tF11", 57651),
                            MenuItem::command("Tile &Vertically\tF12", 57652),
                            MenuItem::separator(),
                            // The active child frame's own status bar.
                            MenuItem::command("Status &Bar", 32939),
                        }),
        MenuItem::popup("&Help", {MenuItem::command("&About Zentrav...", 57664)}),
    };
}

// Zero-based position in MainMenu: File 0, View 1, Capture 2, Tools 3, Window 4. A popup inserted
// before Window must raise it.
constexpr int kWindowMenuPos = 4;
// Where the layout of the tool bar (and, once saved, the docking bars) is kept in the profile.
constexpr const char kBarStateSection[] = "Bar State";
// Keys of the main window's rectangle, in the same section as the bar layout. SaveWindowRect
// writes them and LoadWindowRect reads them; a missing width or height reads as 0 there, which
// means that no size is stored.
constexpr const char kWindowLeft[] = "Left";
constexpr const char kWindowTop[] = "Top";
constexpr const char kWindowWidth[] = "Width";
constexpr const char kWindowHeight[] = "Height";
// Limits for a stored side length: 50 is raised to 200 and 100000 is cut to 16384. Zero and
// negative sizes never reach the clamp, because LoadWindowRect gives up on them first.
constexpr int kMinWindowSide = 200;
constexpr int kMaxWindowSide = 16384;

// ---- accelerators ---------------------------------------------------------------------------------

struct KeyDef {
    const char* keys;
    uint32_t id;
};

constexpr KeyDef kFrameKeys[] = {
    {"Ctrl+O", 32922},         {"Ctrl+S", 32927},         {"Ctrl+E", 32966},          {"Ctrl+L", 32967},
    {"Ctrl+P", 57607},         {"Ctrl+C", 57634},         {"Ctrl+X", 57635},          {"Ctrl+V", 57637},
    {"Ctrl+F5", 32970},        {"Ctrl+F6", 32971},        {"Ctrl+F7", 32992},         {"Ctrl+F8", 32993},
    {"Ctrl+F9", 32973},        {"Ctrl+F10", 33019},       {"F10", 32975},             {"F11", 57651},
    {"F12", 57652},            {"F1", 57670},             {"Shift+F1", 57669},        {"Alt+A", 32935},
    {"Alt+C", 32964},          {"Alt+O", 32934},          {"Alt+Home", 32925},        {"Alt+End", 32925},
    {"Ctrl+Alt+O", 33154},     {"Ctrl+Alt+P", 32996},     {"Ctrl+F1", 33143},         {"Ctrl+F2", 33142},
    {"Ctrl+F3", 33145},        {"Ctrl+F4", 33144},        {"Alt+Shift+Home", 33146},  {"Alt+Shift+End", 33147},
    {"Ctrl+Left", 33148},      {"Ctrl+Right", 33149},
};

zt::ui::AcceleratorTable FrameAccelerators()
{
    zt::ui::AcceleratorTable t;
    // The capture shortcuts live in their own table in ztcmd, so a new key has to be checked for a
    // clash against both tables.
    for (const ztcmd::CaptureKey& k : ztcmd::kCaptureKeys)
        t.add(k.keys, k.id);
    for (const KeyDef& k : kFrameKeys)
        t.add(k.keys, k.id);
    return t;
}

// The program's application object as the frame's host.
class ApplicationHost : public IZTFrameHost {
public:
    int GetCardCount() const override
    {
        // Each method asks for the application object again and answers with a neutral value when
        // there is none, so the frame can also work without a ZTApplication.
        ZTApplication* app = ZTApplication::Get();
        return app ? app->Services().GetCardCount() : 0;
    }
    int RearmCapture(int slot) override
    {
        ZTApplication* app = ZTApplication::Get();
        return app ? app->RearmCapture(slot) : 0;
    }
    ZTCard* GetCardOfSystem(ZTSystem* system) const override
    {
        ZTApplication* app = ZTApplication::Get();
        // Without an application the system is asked for its card directly, and a null system
        // gives a null card.
        return app ? app->Services().GetCardOfSystem(system) : (system ? system->GetCard() : nullptr);
    }
    int64_t GetDMBufferSize() const override
    {
        ZTApplication* app = ZTApplication::Get();
        // The constant 0 without an application makes the size before and after the preferences
        // dialog equal, so OnPreferences then stops without touching a card.
        return app ? app->Services().GetDMBufferSize() : 0;
    }
    zt::ui::DocTemplate* GetSpectrumTemplate() const override
    {
        ZTApplication* app = ZTApplication::Get();
        // A null template is a normal answer here: NewSpectrumView reports it as a failed command.
        return app ? app->GetSpectrumTemplate() : nullptr;
    }
};

// These three ids bypass the command table. The overrides of hasCommandHandler, runCommand and
// runUpdate use this test to send them to the text field that has the focus.
bool IsEditCommand(CommandId id)
{
    return id == zt::ui::cmd::EditCopy || id == zt::ui::cmd::EditCut || id == zt::ui::cmd::EditPaste;
}

} // namespace

// ---- free functions -------------------------------------------------------------------------------

QIcon ZTProgramIcon()
{
    // The pictures live in this static library: make sure they are linked and registered.
    static const bool once = [] {
        // The initialiser of the static runs on the first call only; later calls go straight to
        // the icon.
        Q_INIT_RESOURCE(zentrav);
        return true;
    }();
    (void)once;
    return QIcon(QStringLiteral(":/zentrav/toolbar/zentrav.png"));
}

// Lists the choices of the SuperRes combo. Item i stands for i extra bits and therefore for the
// factor 2 to the power i, which is why other methods use the combo index as an exponent. With 12
// bits and a maximum exponent of 3 the items are "12 bits" to "15 bits", for the factors 1, 2, 4
// and 8. A negative maximum gives an empty list.
std::vector<std::string> ZTSuperResItems(uint32_t bits, int64_t length)
{
    const int m = ZTCard::GetSuperResMaxExponent(bits, length);
    // The registered string serves as a printf format below, so it must hold exactly one
    // conversion, and that for an int.
    const std::string format = Text(kZTStrSuperResBits, "%2d bits");
    std::vector<std::string> items;
    for (int i = 0; i <= m; ++i) {
        // snprintf cuts the text at 31 characters, so a long registered format shortens the item
        // instead of running past the buffer.
        char text[32];
        std::snprintf(text, sizeof text, format.c_str(), static_cast<int>(bits) + i);
        items.emplace_back(text);
    }
    return items;
}

// ---- construction ---------------------------------------------------------------------------------

namespace {

// The bars a spectrum view reaches: its tab comes from this frame's displays bar, a trace's
// channel bar from its channels bar, the watch calls go to its watch bar.
class FrameAxViewBars : public ZTAxRecordingBars {
public:
    // The pointer is not owned. The frame holds this object in axBars_, so the frame outlives it.
    explicit FrameAxViewBars(ZTMainFrame* frame) : frame_(frame) {}
    std::unique_ptr<IZTAxDisplayBar> AddDisplayBar(ZTAxView* view) override
    {
        // The bar is looked up on each call rather than kept, because the frame decides when its
        // bars exist.
        if (ZTDisplaysPrprtBar* bar = frame_->GetDisplaysBar())
            return bar->AddDisplayBar(view);
        return nullptr;
    }
    void RemoveDisplayBar(ZTAxView* view) override
    {
        if (ZTDisplaysPrprtBar* bar = frame_->GetDisplaysBar())
            bar->RemoveDisplayBar(view);
    }
    std::unique_ptr<IZTAxChannelBar> CreateChannelBar(CAxTrace* trace) override
    {
        if (ZTChannelsPrprtBar* bar = frame_->GetChannelsBar())
            return bar->CreateChannelBar(trace);
        // Without a channels bar the base class supplies the object, whereas AddDisplayBar answers
        // null in the same situation.
        return ZTAxRecordingBars::CreateChannelBar(trace);
    }
    void RemoveChannelBar(IZTAxChannelBar* channelBar) override
    {
        if (ZTChannelsPrprtBar* bar = frame_->GetChannelsBar())
            bar->RemoveChannelBar(channelBar);
    }
    void RedrawWatchTree() override { frame_->RedrawWatchTree(); }
    void RemoveWatchBuffer(IDirectVornBuffer* buffer) override
    {
        // Tested because a frame that is going away has already cleared its watch bar pointer, and
        // a view closing late may still call in here.
        if (ZTWatchControlBar* bar = frame_->GetWatchBar())
            bar->RemoveBuffer(buffer);
    }

private:
    ZTMainFrame* frame_;
};

} // namespace

// Wires the commands only; no window parts are made yet. That works because the handlers read the
// bar members when they run, not when they are registered. LoadFrame has to follow before the
// window is of use.
ZTMainFrame::ZTMainFrame()
{
    setObjectName(QStringLiteral("ZTMainFrame"));
    BuildCommandTable();
    // The cast gives null when there is no GUI application object, and then there is no session
    // signal to connect to.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The desktop's log-out question is answered yes: nothing is saved or refused here.
        connect(app, &QGuiApplication::commitDataRequest, this, [](QSessionManager&) {});
    }
}

// The framework's frame gives up its window handle first thing in its own destructor.
ZTMainFrame::~ZTMainFrame()
{
    // The hook set in LoadFrame captures this frame, so it has to go before the frame does.
    // Testing loaded_ is enough, since LoadFrame has no failing return between setting the hook
    // and setting the flag.
    if (loaded_)
        ZTSetRedrawWatchTreeHook({});
    // The global registration is withdrawn only if it still points at this frame's object, so bars
    // installed by someone else in the meantime stay in place. A load that failed early leaves
    // axBars_ null and has nothing to withdraw.
    if (axBars_ && &ZTAxGetViewBars() == axBars_.get())
        ZTAxSetViewBars(nullptr);
    // Views that go after this point find no bar to tell.
    watchBar_ = nullptr;
}

// Builds the visible parts in a fixed order: strings and menus, tool bar, stored layout, docking
// bars, then the hooks that need the bars. It returns false as soon as the menus, the tool bar,
// the SuperRes combo or the docking bars are missing, and loaded_ then stays false.
bool ZTMainFrame::LoadFrame()
{
    // A second call after a successful load changes nothing; building again would double the bars
    // and connections.
    if (loaded_)
        return true;
    // Lets docking bars be split both side by side and one above the other within the same dock
    // area.
    setDockNestingEnabled(true);
    RegisterCommandStrings();
    // Every window of the program shows its own icon, not the toolkit's.
    QApplication::setWindowIcon(ZTProgramIcon());
    setWindowIcon(ZTProgramIcon());
    // QMainWindow takes ownership of the menu bar. It is installed before the menu resource,
    // because replacing the bar later would discard the menus built in the earlier one.
    setMenuBar(new ZTMenuBar(this));
    setMenuResource(MainMenu());
    // An empty menu bar means the resource produced nothing, and the Window popup asked for next
    // would not exist.
    if (menuBar()->actions().isEmpty())
        return false;
    setWindowMenu(menuBarPopup(kWindowMenuPos));
    setAccelerators(FrameAccelerators());
    BuildToolBar();
    // BuildToolBar has no return value; it leaves superResCombo_ null when the placeholder button
    // could not be replaced.
    if (!GetMainToolBar() || !superResCombo_)
        return false;
    // Only the tool bar exists yet: the docking bars below always start docked on the left. A
    // layout that ended a start is not tried again; the store tells of it with its other damage.
    const QStringList laterDocks{zt::ui::ControlBar::objectNameFor(kZTSystemsBarId),
                                 zt::ui::ControlBar::objectNameFor(kZTDisplaysBarId),
                                 zt::ui::ControlBar::objectNameFor(kZTChannelsBarId),
                                 zt::ui::ControlBar::objectNameFor(kZTWatchBarId)};
    loadBarStateAtStart(ZTAppProfile::GetApplicationProfile().GetPlatformProfile(), kBarStateSection, laterDocks);
    // Runs before the first show, so the window opens at its stored place. showEvent fits it once
    // more when the size of the window's border is known.
    LoadWindowRect();
    // There may be no active system and so no card yet; the combo then stays empty until it is
    // filled again.
    FillSuperResCombo();
    // Starts greyed. ToggleSuperRes and OnUpdateSuperRes enable it when the active system has
    // SuperRes switched on.
    superResCombo_->setEnabled(false);
    // The message pane only: lock-key state cannot be read portably.
    setIndicators({zt::ui::ctl::Separator});
    if (!BuildBars())
        return false;
    setWindowTitle(QString::fromLatin1(GetVersionText(true).c_str()));
    // The displays redraw the watch tree after each paint of their traces.
    ZTSetRedrawWatchTreeHook([this] { RedrawWatchTree(); });
    // The spectrum views reach the watch bar through the frame's bars.
    axBars_ = std::make_unique<FrameAxViewBars>(this);
    // Only the raw address is registered. Ownership stays in axBars_, which is why the destructor
    // has to withdraw it.
    ZTAxSetViewBars(axBars_.get());
    // Remember which command the prompt shows, so that F1 asks help for it.
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        connect(m, &QMenu::aboutToHide, this, [this] { promptCommand_ = 0; });
    // Actions with id 0, such as separators, carry no command and are left out. The id is captured
    // by value, so the handler does not need the action any more.
    for (QAction* a : menuBar()->findChildren<QAction*>())
        if (const CommandId id = zt::ui::actionCommand(a); id.value != 0)
            connect(a, &QAction::hovered, this, [this, id] { promptCommand_ = id.value; });
    for (QAction* a : GetMainToolBar()->actions())
        if (const CommandId id = zt::ui::actionCommand(a); id.value != 0)
            connect(a, &QAction::hovered, this, [this, id] { promptCommand_ = id.value; });
    // Set last, so that only a complete load counts, both for a repeated call and for the clean-up
    // in the destructor.
    loaded_ = true;
    return true;
}

// Translates kButtons into the framework's button list and then swaps the SuperRes placeholder for
// a combo. On failure superResCombo_ stays null, which makes LoadFrame return false.
void ZTMainFrame::BuildToolBar()
{
    std::vector<zt::ui::ToolBarButton> buttons;
    for (const ButtonDef& b : kButtons) {
        // An empty command id stands for a separator in the button list, as 0 does in kButtons.
        if (b.id == 0)
            buttons.push_back({CommandId{}, {}, {}});
        else
            buttons.push_back({CommandId{b.id}, ButtonPicture(b), {}});
    }
    QToolBar* bar = addToolBarFromButtons(zt::ui::ctl::ToolBar, QStringLiteral("MAINFRAME"), buttons);
    bar->setIconSize(QSize(17, 16));
    // Tight buttons, so that the whole bar fits a 1024-pixel window.
    bar->setStyleSheet(QStringLiteral("QToolButton { padding: 0px; margin: 0px; }"));
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("SuperResBits"));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // A failed replacement leaves the combo without a parent, so it has to be deleted here.
    if (!replaceButton(ztframe::SuperResButton, combo, ztframe::SuperResCombo)) {
        delete combo;
        return;
    }
    // The member is set only once the combo sits in the bar. The notification code 1 sent below
    // must match the one registered for SuperResCombo in BuildCommandTable, or the user's choice
    // goes unheard.
    superResCombo_ = combo;
    // Only the user's choice is a selection change; filling and selecting from code are not.
    connect(combo, &QComboBox::activated, this, [this](int) { notify(ztframe::SuperResCombo, 1); });
}

// Creates the four docking bars and docks them together on the left. Until this has run GetBar
// returns null for each of them, and the bar calls further down do nothing or use the window-less
// bars.
bool ZTMainFrame::BuildBars()
{
    ZTApplication* app = ZTApplication::Get();
    // The image list belongs to the application object; without one the bars are given null
    // instead.
    systemsBar_ = new ZTSystemsPrprtBar(this, app ? &app->GetImageList(ZTImageList::Boards) : nullptr);
    displaysBar_ = new ZTDisplaysPrprtBar(this, app ? &app->GetImageList(ZTImageList::Boards) : nullptr);
    // When the displays bar changes a view's name, the watch tree has to show the new one. The
    // watch bar is created only below, but UpdateWatchViewNames tests for it, so an early call
    // does no harm.
    displaysBar_->SetViewNamesChanged([this] { UpdateWatchViewNames(); });
    channelsBar_ = new ZTChannelsPrprtBar(this, app ? &app->GetImageList(ZTImageList::Boards) : nullptr);
    watchBar_ = new ZTWatchControlBar(this);
    // The Info View's tree shows as many rows as there is room for; the pages keep their height.
    watchBar_->setFillsEdge(true);
    // The order in this list is the order in which dockBars receives the bars.
    std::vector<zt::ui::ControlBar*> bars{systemsBar_, displaysBar_, channelsBar_, watchBar_};
    for (zt::ui::ControlBar* b : bars) {
        b->setAllowedAreas(Qt::AllDockWidgetAreas);
        b->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable |
                       QDockWidget::DockWidgetClosable);
    }
    zt::ui::dockBars(this, Qt::LeftDockWidgetArea, bars, 150);
    return true;
}

// Null means either a bar that is not built yet or a value outside the four, so callers have to
// test the result. ToggleFullScreen depends on this, as it walks the numbers from 0 to kBarCount -
// 1.
zt::ui::ControlBar* ZTMainFrame::GetBar(Bar which) const
{
    switch (which) {
    case kChannelBar:
        return channelsBar_;
    case kSystemBar:
        return systemsBar_;
    case kDisplayBar:
        return displaysBar_;
    case kInfoBar:
        return watchBar_;
    default:
        return nullptr;
    }
}

// Found by id on each call instead of being kept in a member, so the result is null before
// BuildToolBar has run.
QToolBar* ZTMainFrame::GetMainToolBar() const { return toolBarById(zt::ui::ctl::ToolBar); }

// ---- routing --------------------------------------------------------------------------------------

std::vector<zt::ui::CommandTarget*> ZTMainFrame::commandRoute() const
{
    // Moves the frame to the front, so that its handlers come before those of the view and the
    // document. A base route of view, document, frame becomes frame, view, document. Handlers that
    // want the view or system to act therefore have to forward the command themselves.
    std::vector<zt::ui::CommandTarget*> route = MainFrame::commandRoute();
    // The route holds non-const pointers while this method is const. The cast to the base class
    // gives the same address type as the entries, so the erase below can find the frame.
    auto* self = static_cast<zt::ui::CommandTarget*>(const_cast<ZTMainFrame*>(this));
    // Erasing before inserting keeps the frame on the route once only; otherwise it could be asked
    // twice for the same command.
    std::erase(route, self);
    route.insert(route.begin(), self);
    return route;
}

// Finds the text field the clipboard commands act on, or null. It is evaluated afresh for the
// handler test, the run and the update, because the focus can move between them.
QWidget* ZTMainFrame::FocusedEdit() const
{
    QWidget* w = QApplication::focusWidget();
    // Focus in another window, for instance a dialog with its own fields, does not count.
    if (!w || (w->window() != this && !isAncestorOf(w)))
        return nullptr;
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
        return w;
    // An editable combo is resolved to its inner line edit, so that runCommand meets one of the
    // classes it knows. A combo without text entry has no line edit and falls through to null.
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit())
        return combo->lineEdit();
    return nullptr;
}

// Clipboard commands are claimed only while a text field has the focus. Otherwise the answer is
// false, and another target on the route can take them.
bool ZTMainFrame::hasCommandHandler(CommandId id) const
{
    if (IsEditCommand(id))
        return FocusedEdit() != nullptr;
    return MainFrame::hasCommandHandler(id);
}

bool ZTMainFrame::runCommand(CommandId id)
{
    if (!IsEditCommand(id))
        return MainFrame::runCommand(id);
    // Asked again rather than trusted from hasCommandHandler; false tells the caller that the
    // command was not handled.
    QWidget* w = FocusedEdit();
    if (!w)
        return false;
    // A generic lambda, because the three edit classes each have copy, cut and paste but share no
    // base class that declares them.
    auto act = [&](auto* edit) {
        if (id == zt::ui::cmd::EditCopy)
            edit->copy();
        else if (id == zt::ui::cmd::EditCut)
            edit->cut();
        else
            edit->paste();
    };
    if (auto* e = qobject_cast<QLineEdit*>(w))
        act(e);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        act(t);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        act(p);
    // True means that the command reached a field, even if there was no selection to copy or
    // nothing to paste.
    return true;
}

bool ZTMainFrame::runUpdate(CmdUI& ui)
{
    if (!IsEditCommand(ui.id()))
        return MainFrame::runUpdate(ui);
    if (!FocusedEdit())
        return false;
    // The items are enabled by focus alone; neither the selection nor the clipboard's content is
    // looked at.
    ui.enable(true);
    return true;
}

// ---- active system and views ----------------------------------------------------------------------

ZTSystem* ZTMainFrame::GetActiveSystem() const
{
    // Null when no view is active or when its document is not a ZTSystem. Nearly every system
    // command starts with this test.
    View* v = activeView();
    return v ? dynamic_cast<ZTSystem*>(v->document()) : nullptr;
}

// A decimated display counts too, because IsDisplay looks at the class and not at the view kind.
View* ZTMainFrame::GetActiveDisplayView() const
{
    View* v = activeView();
    return IsDisplay(v) ? v : nullptr;
}

ZTDisplay* ZTMainFrame::GetActiveDisplay() const { return dynamic_cast<ZTDisplay*>(activeView()); }

// Picks the display that shortcut keys act on: the active view if it is a display, otherwise the
// first display of the active system. With a spectrum view in front, the time-base and scroll keys
// can thus still reach a display of the same system.
View* ZTMainFrame::AcceleratorDisplay() const
{
    if (View* v = GetActiveDisplayView())
        return v;
    ZTSystem* system = GetActiveSystem();
    if (!system)
        return nullptr;
    for (View* v : system->views())
        if (IsDisplay(v))
            return v;
    return nullptr;
}

void ZTMainFrame::ScrollDisplay(int code, bool onlyWithFocus)
{
    View* display = AcceleratorDisplay();
    if (!display)
        return;
    if (onlyWithFocus) {
        // A view is not necessarily a widget by type, hence the cross cast. The focus may be on
        // the display itself or on a child inside it; with no focus widget at all the test fails
        // and nothing scrolls.
        auto* w = dynamic_cast<QWidget*>(display);
        if (!w || !(w->hasFocus() || w->isAncestorOf(QApplication::focusWidget())))
            return;
    }
    // Sent as a scroll message, so the keys take the same path through the display as a scroll bar
    // would.
    zt::ui::send(display->handle(), zt::ui::msg::HScroll, static_cast<std::uintptr_t>(code), 0);
}

// Null without an active system or card; callers test for it.
ZTCard* ZTMainFrame::SuperResCard() const { return Host()->GetCardOfSystem(GetActiveSystem()); }

IZTFrameHost* ZTMainFrame::Host() const
{
    // The default host is made on first use and shared. A host set in host_ takes precedence over
    // it, which lets the frame run against something other than the application.
    static ApplicationHost application;
    return host_ ? host_ : &application;
}

// Accepts a null system, so callers can test the pages alone.
IZTSystemPropertyBar* ZTMainFrame::PagesOf(ZTSystem* system) const
{
    return system ? system->GetSystemPropertyBar() : nullptr;
}

// ---- command table --------------------------------------------------------------------------------

void ZTMainFrame::BuildCommandTable()
{
    // Capture: forwarded to the active system; without one nothing runs and the items stay as
    // they are.
    struct CaptureCommand {
        CommandId id;
        // Member pointers let one loop register the run and update handlers of all five capture
        // commands.
        void (ZTSystem::*run)();
        void (ZTSystem::*update)(CmdUI&) const;
    };
    const CaptureCommand capture[] = {
        {ztcmd::OneShot, &ZTSystem::StartOneShot, &ZTSystem::OnUpdateOneShot},
        {ztcmd::Continuous, &ZTSystem::StartContinuous, &ZTSystem::OnUpdateContinuous},
        {ztcmd::StopCapture, &ZTSystem::StopCapture, &ZTSystem::OnUpdateStop},
        {ztcmd::ForceTrigger, &ZTSystem::ForceTrigger, &ZTSystem::OnUpdateForceTrigger},
        {ztcmd::AbortCapture, &ZTSystem::AbortCapture, &ZTSystem::OnUpdateAbort},
    };
    for (const CaptureCommand& c : capture) {
        // The member pointer is copied into the handler, because the capture array is gone by the
        // time a command runs.
        on(c.id, [this, run = c.run] {
            if (ZTSystem* s = GetActiveSystem())
                (s->*run)();
        });
        onUpdate(c.id, [this, update = c.update](CmdUI& ui) {
            if (ZTSystem* s = GetActiveSystem())
                (s->*update)(ui);
            else
                ui.leaveUnchanged();
        });
    }
    on(ztcmd::RequestTransfer, [this] {
        if (ZTSystem* s = GetActiveSystem())
            s->RequestTransfer();
    });

    // The update handlers below copy this lambda. It looks up the system on each call, so the
    // items follow the active window.
    auto hasBoard = [this] {
        ZTSystem* s = GetActiveSystem();
        return s && s->GetCard();
    };
    // The frame comes first on the route and so receives the command before the system does; it
    // has to pass it on explicitly.
    on(ztframe::AutoSaveSetup, [this] {
        if (ZTSystem* s = GetActiveSystem())
            s->runCommand(ztframe::AutoSaveSetup);
    });
    onUpdate(ztframe::AutoSaveSetup, [hasBoard](CmdUI& ui) { ui.enable(hasBoard()); });
    on(ztframe::SaveSignalFilesDirectory, [this] {
        if (ZTSystem* s = GetActiveSystem())
            RunSplitFileSaveDialog(s);
    });
    onUpdate(ztframe::SaveSignalFilesDirectory, [hasBoard](CmdUI& ui) { ui.enable(hasBoard()); });

    // Tools: the new-channel dialog with channel kinds and pane set; Math and the tool-bar button
    // act only for an active system.
    struct Tool {
        CommandId id;
        // Both are sets of bits. The last row's kinds value 81 is 64 + 16 + 1, the kinds of the
        // Averaged Channel, SubChannel and Math rows put together.
        uint32_t kinds, panes;
        // True for commands that do nothing unless a system is active; the others open the dialog
        // in either case.
        bool systemOnly;
    };
    const Tool tools[] = {
        {ztframe::Math, 1, 1, true},          {ztframe::SubChannel, 16, 1, false},
        {ztframe::AveragedChannel, 64, 1, false},    {ztframe::Fft, 1, 8, false},
        {ztframe::ExtendedMath, 1, 16, false},       {ztframe::AutoSavePlayBack, 1, 2, false},
        {ztframe::SplitFilePlayBack, 1, 64, false},  {ztframe::MathAveragingSubChannel, 81, 1, true},
    };
    for (const Tool& t : tools) {
        // The row is copied into the handler, since the table is local to this method.
        on(t.id, [this, t] {
            if (t.systemOnly && !GetActiveSystem())
                return;
            RunNewChannelDialog(t.kinds, t.panes);
        });
    }
    // Used by the update handlers of commands that are not offered while the decimated display is
    // the active view.
    auto onDec = [this] { return IsDecDisplay(activeView()); };
    onUpdate(ztframe::Math, [this, onDec](CmdUI& ui) {
        if (!GetActiveSystem()) {
            ui.enable(true);
            return;
        }
        ui.setText(Text(kZTStrMathMenu, "Math..."));
        ui.enable(!onDec());
    });
    for (CommandId id : {ztframe::SubChannel, ztframe::Fft, ztframe::ExtendedMath, ztframe::MathAveragingSubChannel})
        onUpdate(id, [onDec](CmdUI& ui) { ui.enable(!onDec()); });
    for (CommandId id : {ztframe::AveragedChannel, ztframe::AutoSavePlayBack, ztframe::SplitFilePlayBack})
        onUpdate(id, [this, onDec](CmdUI& ui) {
            // Without an active system the items stay enabled. With one, they need both a card and
            // an active view other than the decimated display.
            ZTSystem* s = GetActiveSystem();
            ui.enable(!s || (s->GetCard() && !onDec()));
        });
    // The watch bar carries out this command; the frame only passes it on as a command message.
    // The update below also demands a time view that is not decimated.
    on(ztframe::WaveformParameters, [this] {
        if (watchBar_)
            zt::ui::send(watchBar_->handle(), zt::ui::msg::Command,
                         zt::ui::makeCommandWParam(ztframe::WaveformParameters.value, 0), 0);
    });
    onUpdate(ztframe::WaveformParameters, [this, onDec](CmdUI& ui) {
        ui.enable(GetActiveSystem() && IsTimeView(activeView()) && !onDec());
    });
    on(ztframe::Preferences, [this] { OnPreferences(); });
    // Displays ask for the watch tree's refill through the main window.
    on(kZTCmdRebuildWatchTree, [this] { RebuildWatchTree(); });

    // Bars.
    const struct {
        CommandId id;
        Bar bar;
    } barCommands[] = {{ztframe::ViewSystems, kSystemBar},
                       {ztframe::ViewDisplays, kDisplayBar},
                       {ztframe::ViewChannels, kChannelBar},
                       {ztframe::ViewInfoView, kInfoBar}};
    for (const auto& b : barCommands) {
        // The bar is captured by its enumerator, not by pointer, because none of the bars exists
        // when the constructor fills this table.
        on(b.id, [this, which = b.bar] { ToggleBar(which); });
        onUpdate(b.id, [this, which = b.bar](CmdUI& ui) {
            zt::ui::ControlBar* bar = GetBar(which);
            // Greyed while the bar does not exist; the check mark follows the bar's visibility, so
            // it is right however the bar was closed.
            ui.enable(bar != nullptr);
            ui.setCheck(bar && bar->isVisible() ? 1 : 0);
        });
    }
    on(ztframe::ViewToolbar, [this] {
        if (QToolBar* t = GetMainToolBar())
            t->setVisible(!t->isVisible());
    });
    onUpdate(ztframe::ViewToolbar, [this](CmdUI& ui) {
        QToolBar* t = GetMainToolBar();
        ui.enable(t != nullptr);
        ui.setCheck(t && t->isVisible() ? 1 : 0);
    });

    // Full screen: a view that keeps its own full-screen command (it also maximises its child)
    // acts for itself; otherwise the frame toggles.
    on(ztframe::FullScreen, [this] {
        View* v = activeView();
        if (v && v->hasCommandHandler(ztframe::FullScreen)) {
            v->runCommand(ztframe::FullScreen);
            return;
        }
        ToggleFullScreen();
    });
    onUpdate(ztframe::FullScreen, [this, onDec](CmdUI& ui) {
        // The decimated display offers no full-screen mode, so the item is greyed and its check
        // left as it is.
        if (onDec()) {
            ui.enable(false);
            return;
        }
        ui.enable(true);
        ui.setCheck(fullScreen_ ? 1 : 0);
    });

    // SuperRes.
    on(ztframe::EnableSuperRes, [this] { ToggleSuperRes(GetActiveSystem()); });
    onUpdate(ztframe::EnableSuperRes, [this](CmdUI& ui) { OnUpdateSuperRes(ui); });
    onNotify(ztframe::SuperResCombo, 1, [this] { OnSuperResSelChange(); });

    // Window > New Display: the Deep Memory Zoom of a system in Deep View, else a new window.
    on(zt::ui::cmd::WindowNew, [this] {
        ZTSystem* s = GetActiveSystem();
        // While a system is leaving Deep View its decimated display can still be set, so that
        // state is excluded and a plain new window is opened. In Deep View the command goes
        // through DeepMemoryZoom, which acts only when the decimated display is the active view.
        if (s && s->GetDecDisplay() && !s->IsLeavingDeepView()) {
            runCommand(ztframe::DeepMemoryZoom);
            return;
        }
        onWindowNew();
    });
    // The system decides about another display; without one a child is needed.
    onUpdate(zt::ui::cmd::WindowNew, [this](CmdUI& ui) {
        if (ZTSystem* s = GetActiveSystem()) {
            // The system fills in the item itself. Only when it has no answer does the test for an
            // active child decide.
            if (s->runUpdate(ui))
                return;
        }
        ui.enable(activeChild() != nullptr);
    });
    on(ztframe::DeepMemoryZoom, [this] {
        View* v = activeView();
        // The zoom is carried out by the decimated display; with another view active nothing
        // happens.
        if (IsDecDisplay(v))
            v->runCommand(ztframe::DeepMemoryZoom);
    });
    onUpdate(ztframe::DeepMemoryZoom, [this](CmdUI& ui) {
        View* v = activeView();
        // Three conditions have to hold: an active system, room for one more view in it, and the
        // decimated display as the active view. The last also guarantees that v is not null below.
        if (!GetActiveSystem() || !ZTSystem::CanAddView(GetActiveSystem()) || !IsDecDisplay(v)) {
            ui.enable(false);
            ui.setCheck(0);
            return;
        }
        ui.enable(true);
        // The zoom-placement flag is the decimated display's to tell.
        CmdUI probe(ztframe::DeepMemoryZoom);
        // A separate probe is passed to the view, so that whatever else the view sets does not
        // spill into the real item. A view that sets no check counts as unchecked.
        ui.setCheck(v->runUpdate(probe) && probe.check().value_or(0) == 1 ? 1 : 0);
    });

    // File.
    onUpdate(ztframe::LoadChannel, [this](CmdUI& ui) { ui.enable(!IsAxView(activeView())); });
    onUpdate(ztframe::SaveChannel, [this](CmdUI& ui) {
        ZTSystem* s = GetActiveSystem();
        if (!s || IsAxView(activeView())) {
            ui.enable(false);
            return;
        }
        ZTCard* card = s->GetCard();
        // Saving is blocked only while a card in Deep View captures continuously. A system without
        // a card, or a card without a control object, can still save.
        const bool deepContinuous =
            card && card->IsDeepView() && card->GetControl() && card->GetControl()->IsContinuous();
        ui.enable(!deepContinuous);
    });
    // Covers four ids, one for each Recent File item in the menu.
    onUpdateRange(zt::ui::cmd::FileMruFirst, CommandId{zt::ui::cmd::FileMruFirst.value + 3}, [](CmdUI& ui) {
        zt::ui::Application* app = zt::ui::Application::instance();
        // Without an application object the list is empty, and all four items end up greyed.
        const std::vector<std::string> recent = app ? app->recentFiles() : std::vector<std::string>{};
        const size_t i = ui.id().value - zt::ui::cmd::FileMruFirst.value;
        if (i < recent.size()) {
            // The second id gives i = 1 and a title that starts with "&2", which makes the digit
            // the item's access key.
            ui.setText("&" + std::to_string(i + 1) + " " + recent[i]);
            ui.enable(true);
        } else {
            // Unused slots get their plain title back, since an item may still show a path from a
            // longer list.
            ui.setText("Recent File");
            ui.enable(false);
        }
    });

    // Keys without a menu item.
    on(ztframe::PowerOnControl, [this] {
        if (ZTSystem* s = GetActiveSystem())
            s->TogglePowerOnControl();
    });
    // Pairs a shortcut's id with the id the property page understands, so the frame translates one
    // into the other before passing it on.
    const struct {
        CommandId key, page;
    } timeBaseKeys[] = {{ztframe::TimeBaseStepDown, ztframe::PageTimeBaseDown},
                        {ztframe::TimeBaseStepUp, ztframe::PageTimeBaseUp}},
      scaleKeys[] = {{ztframe::VertScaleStepDown, ztframe::PageScaleDown},
                     {ztframe::VertScaleStepUp, ztframe::PageScaleUp}};
    for (const auto& k : timeBaseKeys)
        on(k.key, [this, page = k.page] {
            // The display goes along with the command, because AcceleratorDisplay may pick one
            // that is not the active view.
            if (View* d = AcceleratorDisplay(); d && displaysBar_)
                displaysBar_->SendTimeBasePageCommand(d, page);
        });
    for (const auto& k : scaleKeys)
        on(k.key, [this, page = k.page] {
            if (channelsBar_)
                channelsBar_->SendDisplayPageCommand(page);
        });
    // The jumps to either end need the focus inside the display, so that they do not act while the
    // user is working elsewhere. The page keys below pass false and scroll wherever the focus is.
    on(ztframe::ScrollToStart, [this] { ScrollDisplay(zt::ui::sb::Left, true); });
    on(ztframe::ScrollToEnd, [this] { ScrollDisplay(zt::ui::sb::Right, true); });
    on(ztframe::ScrollPageLeft, [this] { ScrollDisplay(zt::ui::sb::PageLeft, false); });
    on(ztframe::ScrollPageRight, [this] { ScrollDisplay(zt::ui::sb::PageRight, false); });

    // Help: F1 asks for the prompted command's topic, else the watch tree's own when it has the
    // focus; context-help requests are consumed.
    on(zt::ui::cmd::Help, [this] {
        zt::ui::UiServices* ui = zt::ui::uiServices();
        if (!ui)
            return;
        // The topic number is the base plus the command id, so hovering over Load Channel asks for
        // the base plus 32922. A prompted command takes precedence over the watch tree.
        if (promptCommand_ != 0)
            ui->showHelp(ztframe::kCommandHelpBase + promptCommand_);
        else if (watchBar_ && watchBar_->TakesHelpRequest())
            ui->showHelp(kZTWatchHelpContext);
    });
    on(zt::ui::cmd::ContextHelp, [] {});
}

void ZTMainFrame::ToggleBar(Bar which)
{
    zt::ui::ControlBar* bar = GetBar(which);
    if (!bar)
        return;
    bar->setVisible(!bar->isVisible());
}

// ---- full screen ----------------------------------------------------------------------------------

void ZTMainFrame::ToggleFullScreen()
{
    // Takes the focus out of the bars, some of which may be hidden below.
    setFocus();
    // Leaving puts each bar back to its saved state, so a bar shown or hidden during full screen
    // loses that change. The window itself stays maximised.
    if (fullScreen_) {
        for (int i = 0; i < kBarCount; ++i)
            if (zt::ui::ControlBar* bar = GetBar(static_cast<Bar>(i)))
                bar->setVisible(savedBarVisible_[i]);
        fullScreen_ = false;
        return;
    }
    for (int i = 0; i < kBarCount; ++i) {
        zt::ui::ControlBar* bar = GetBar(static_cast<Bar>(i));
        // Saved for each bar before anything is hidden; the array index is the Bar enumerator. A
        // missing bar is stored as not visible.
        savedBarVisible_[i] = bar && bar->isVisible();
        // Passing this test proves that the bar exists, which is why watchBar_ can be used below
        // without a null test.
        if (!savedBarVisible_[i])
            continue;
        // The Info View stays while its tree has rows.
        if (i == kInfoBar && watchBar_->GetTreeRowCount() != 0)
            continue;
        bar->hide();
    }
    showMaximized();
    // Besides steering the next toggle, the flag keeps onClose from storing a layout with the bars
    // hidden.
    fullScreen_ = true;
}

// ---- bars and watch tree --------------------------------------------------------------------------

std::unique_ptr<IZTSystemPropertyBar> ZTMainFrame::AddSystemBar(ZTSystem* system)
{
    // Before the bars exist (or without them) a system gets the window-less bar.
    if (!systemsBar_)
        return ZTSystemServices().AddSystemBar(system);
    // The caller owns the returned pages.
    return systemsBar_->AddSystemBar(system);
}

std::unique_ptr<IZTChannelPropertyBar> ZTMainFrame::CreateChannelBar(ZTChannel* channel)
{
    // Before the bars exist (or without them) a channel gets the window-less bar.
    if (!channelsBar_)
        return ZTSystemServices().CreateChannelBar(channel);
    return channelsBar_->CreateChannelBar(channel);
}

void ZTMainFrame::RemoveChannelBar(ZTChannel* channel)
{
    if (channelsBar_)
        channelsBar_->RemoveChannelBar(channel);
}

void ZTMainFrame::SetActiveView(View* view, bool force)
{
    if (channelsBar_)
        channelsBar_->SetActiveView(view, force);
}

// Brings the property bars in line with a view: the systems bar shows the page of the view's
// system, and the displays bar the view's own tab. Each half is skipped on its own when the system
// or the bar is missing.
void ZTMainFrame::SelectPropertyBarsForView(View* view)
{
    if (!view)
        return;
    auto* system = dynamic_cast<ZTSystem*>(view->document());
    if (system && systemsBar_)
        systemsBar_->SelectSystemBar(system->GetSystemPropertyBar());
    // Time views and spectrum views have tabs in the displays bar; other kinds of view are not
    // looked up there.
    if ((IsTimeView(view) || IsAxView(view)) && displaysBar_)
        displaysBar_->SelectViewTab(view);
}

void ZTMainFrame::RemoveWatchedChannel(ZTChannel* channel)
{
    if (watchBar_)
        watchBar_->RemoveChannel(channel);
}

void ZTMainFrame::RemoveWatchedView(View* view)
{
    // The watch bar knows views by window handle, so the view has to be alive enough here to give
    // its handle.
    if (watchBar_ && view)
        watchBar_->RemoveView(view->handle());
}

void ZTMainFrame::UpdateWatchViewNames()
{
    if (watchBar_)
        watchBar_->UpdateViewNames();
}

void ZTMainFrame::RebuildWatchTree()
{
    // Goes to the watch bar as a command message under the same id by which displays ask the frame
    // for it.
    if (watchBar_)
        zt::ui::send(watchBar_->handle(), zt::ui::msg::Command,
                     zt::ui::makeCommandWParam(kZTCmdRebuildWatchTree.value, 0), 0);
}

// Called by the redraw hook and by the spectrum views' bars. The null test matters, because both
// can call while there is no watch bar.
void ZTMainFrame::RedrawWatchTree()
{
    if (watchBar_)
        watchBar_->RedrawTree();
}

// ---- systems and views ----------------------------------------------------------------------------

bool ZTMainFrame::ActivateSystemByCardName(const char* cardName)
{
    // Searches the child windows for a display whose system has this card name. On success the
    // matching child is left active, which NewSpectrumView builds on; on failure the child that
    // was active at the start is active again.
    zt::ui::ChildFrame* first = activeChild();
    if (!first || !activeDocument() || !cardName)
        return false;
    auto matches = [cardName](zt::ui::ChildFrame* child) {
        View* v = child->activeView();
        // Only children that show a display are compared, so a spectrum window of the same system
        // is passed over.
        if (!IsDisplay(v))
            return false;
        auto* system = dynamic_cast<ZTSystem*>(v->document());
        if (!system)
            return false;
        std::string name;
        system->GetCardName(&name);
        // The names must be equal to the letter, including upper and lower case.
        return name == cardName;
    };
    const std::vector<zt::ui::ChildFrame*> children = childFrames();
    auto start = std::find(children.begin(), children.end(), first);
    if (start == children.end())
        return false;
    // The children after the active one in MDI order, then round to it again; the active one is
    // asked last, so a name it carries is found too.
    const size_t n = children.size();
    const size_t at = static_cast<size_t>(start - children.begin());
    for (size_t step = 1; step <= n; ++step) {
        // With three children and the active one at index 1, the order is 2, 0, 1. The remainder
        // wraps the search round past the end.
        zt::ui::ChildFrame* child = children[(at + step) % n];
        // Activated before it is tested, so a match needs no further step.
        activateChild(child);
        if (matches(child))
            return true;
    }
    activateChild(first);
    return false;
}

// Opens a spectrum window on the active document, after switching to the named card's system if a
// name is given. A null name means the system that is already active. It returns null on failure.
View* ZTMainFrame::NewSpectrumView(const char* cardName)
{
    if (cardName && !ActivateSystemByCardName(cardName)) {
        CommandFailed();
        return nullptr;
    }
    zt::ui::ChildFrame* child = activeChild();
    zt::ui::Document* doc = activeDocument();
    zt::ui::DocTemplate* tmpl = Host()->GetSpectrumTemplate();
    // Taken after the switch above, so child and document are those of the requested card.
    if (!child || !doc || !tmpl) {
        CommandFailed();
        return nullptr;
    }
    zt::ui::Frame* frame = tmpl->createNewFrame(*doc, child);
    if (!frame) {
        CommandFailed();
        return nullptr;
    }
    // The frame's view is asked for only after this call, when the new window has had its initial
    // update.
    tmpl->initialUpdateFrame(*frame, *doc, true);
    View* view = frame->activeView();
    if (!IsAxView(view))
        return nullptr;
    // Tiles the windows, so that the spectrum appears beside the display it was opened from.
    execute(zt::ui::cmd::WindowTileVert);
    return view;
}

View* ZTMainFrame::NewSpectrumView(ZTSystem* system)
{
    // The cast selects the overload that takes a name; a bare nullptr would fit both overloads and
    // not compile.
    if (!system)
        return NewSpectrumView(static_cast<const char*>(nullptr));
    // If the system is already active no search is made, and the window in front stays the one the
    // spectrum is opened from.
    if (GetActiveSystem() != system) {
        zt::ui::ChildFrame* found = nullptr;
        for (zt::ui::ChildFrame* c : childFrames())
            if (View* v = c->activeView(); v && v->document() == system) {
                found = c;
                break;
            }
        // A system with no child window whose active view belongs to it cannot be brought forward,
        // so the command fails before anything is created.
        if (!found) {
            CommandFailed();
            return nullptr;
        }
        activateChild(found);
    }
    return NewSpectrumView(static_cast<const char*>(nullptr));
}

// ---- SuperRes -------------------------------------------------------------------------------------

ZTMainFrame::SuperResInputs ZTMainFrame::ReadSuperResInputs(ZTCard* card) const
{
    // Gathers what decides the combo's content. The card must not be null; the callers test it.
    SuperResInputs in;
    in.bits = card->GetSampleBits();
    // The record length is the sum of the samples before and after the trigger, and it limits how
    // many extra bits are on offer.
    in.length = card->GetPostTriggerSize() + card->GetPreTriggerSize();
    // A factor of 0 is raised to 1, so the logarithm taken from it is defined.
    in.factor = std::max<uint32_t>(1, card->GetSuperResFactor());
    return in;
}

void ZTMainFrame::ApplySuperResFactor(ZTCard* card, uint32_t factor) { card->SetSuperResFactor(static_cast<int>(factor)); }

// Rebuilds the combo for the active system's card and selects the item that matches the card's
// factor. Without a card the old items stay.
void ZTMainFrame::FillSuperResCombo()
{
    ZTCard* card = SuperResCard();
    if (!superResCombo_ || !card)
        return;
    superResCombo_->clear();
    const SuperResInputs in = ReadSuperResInputs(card);
    for (const std::string& item : ZTSuperResItems(in.bits, in.length))
        superResCombo_->addItem(QString::fromLatin1(item.c_str()));
    // The item index is the base-2 logarithm of the factor: 1 gives 0 and 8 gives 3. Rounding
    // absorbs small floating-point errors.
    const int index = static_cast<int>(std::lround(std::log2(static_cast<double>(std::max<uint32_t>(in.factor, 1)))));
    if (index < superResCombo_->count()) {
        superResCombo_->setCurrentIndex(index);
    } else {
        // The card's factor is larger than the present record length allows, so the first item,
        // factor 1, is chosen. Selecting from code does not emit activated, so the change is
        // passed on to the card by the direct call below.
        superResCombo_->setCurrentIndex(0);
        OnSuperResSelChange();
    }
}

void ZTMainFrame::OnSuperResSelChange()
{
    if (!superResCombo_)
        return;
    const int index = superResCombo_->currentIndex();
    // Nothing is selected, so the combo is set from the card's factor and the card is left as it
    // is. This also ends the call from FillSuperResCombo when the list is empty.
    if (index < 0) {
        ZTCard* card = SuperResCard();
        const uint32_t f = card ? ReadSuperResInputs(card).factor : 1;
        superResCombo_->setCurrentIndex(CeilLog2(f));
        return;
    }
    // Index 3 becomes the factor 8. The last argument is false because the combo already shows the
    // choice.
    SetSuperResFactor(GetActiveSystem(), 1u << index, false);
}

// Sets the factor on the card, optionally shows it in the combo, and then refreshes the system's
// pages. Without a system or card nothing happens.
void ZTMainFrame::SetSuperResFactor(ZTSystem* system, uint32_t factor, bool selectInCombo)
{
    if (!system || !system->GetCard())
        return;
    ApplySuperResFactor(system->GetCard(), factor);
    // CeilLog2 rounds up to the next item: 4 gives 2, and 5 gives 3. No loop arises, because
    // selecting from code does not send the combo's notification.
    if (selectInCombo && superResCombo_)
        superResCombo_->setCurrentIndex(CeilLog2(std::max<uint32_t>(factor, 1)));
    if (IZTSystemPropertyBar* pages = PagesOf(system)) {
        // The pages come after the card, so that anything they read back from it reflects the new
        // factor.
        pages->RefillSampleRates();
        pages->UpdateDepthControls();
    }
}

uint32_t ZTMainFrame::GetSuperResFactor() const
{
    // Factor 1, which adds no bits, stands in when there is no combo or no selection. The value
    // comes from the combo and not from the card.
    if (!superResCombo_ || superResCombo_->currentIndex() < 0)
        return 1;
    return 1u << superResCombo_->currentIndex();
}

// Switches SuperRes for a system and gives its card the matching factor: 1 when switching off, the
// combo's choice when switching on.
void ZTMainFrame::ToggleSuperRes(ZTSystem* system)
{
    setFocus();
    if (!system)
        return;
    // The combo's enabled state speaks for the active system only, so it is not touched when
    // another system is toggled.
    const bool active = system == GetActiveSystem();
    uint32_t factor = 1;
    if (system->GetSuperResMode()) {
        if (active && superResCombo_)
            superResCombo_->setEnabled(false);
        system->SetSuperResMode(false);
        // Back to the first item, so switching on again starts at factor 1 unless another item has
        // been selected in between.
        if (superResCombo_ && superResCombo_->count() > 0)
            superResCombo_->setCurrentIndex(0);
    } else {
        if (active && superResCombo_)
            superResCombo_->setEnabled(true);
        system->SetSuperResMode(true);
        // Read after the mode is on, and only in this branch; the other one keeps the factor 1
        // from above.
        factor = GetSuperResFactor();
    }
    // The mode is kept by the system and changes even without a card; only the factor needs one.
    if (ZTCard* card = system->GetCard())
        ApplySuperResFactor(card, factor);
    if (IZTSystemPropertyBar* pages = PagesOf(system)) {
        pages->UpdateDepthControls();
        pages->RefillSampleRates();
    }
}

void ZTMainFrame::OnUpdateSuperRes(CmdUI& ui)
{
    ZTSystem* s = GetActiveSystem();
    // SuperRes is not available without a card or while a decimated display exists. Returning here
    // leaves the check mark as it was.
    if (s && (!s->GetCard() || s->GetDecDisplay())) {
        ui.enable(false);
        if (superResCombo_)
            superResCombo_->setEnabled(false);
        return;
    }
    // Runs on each update, so the combo follows the active system's mode after a window change as
    // well.
    if (s && superResCombo_)
        superResCombo_->setEnabled(s->GetSuperResMode());
    ui.enable(superResCommandEnabled_);
    // The check is derived from the combo's enabled state set just above, so this line has to come
    // after it.
    ui.setCheck(superResCombo_ && superResCombo_->isEnabled() && superResCommandEnabled_ ? 1 : 0);
}

// ---- preferences ----------------------------------------------------------------------------------

void ZTMainFrame::OnPreferences()
{
    // The buffer size is compared across the dialog, and only a difference leads to work here;
    // other preferences need nothing from this method.
    const int64_t before = Host()->GetDMBufferSize();
    if (optionsDialog_)
        optionsDialog_();
    const int64_t after = Host()->GetDMBufferSize();
    if (after == before)
        return;
    ZTSystem* system = GetActiveSystem();
    ZTCard* card = system ? system->GetCard() : nullptr;
    IZTSystemPropertyBar* pages = PagesOf(system);
    // Only the active system is adapted, and only if it has a card and its pages include a depth
    // page.
    if (!card || !pages || !pages->HasDepthPage())
        return;
    // The capture is stopped first, so the card does not change its Deep View mode in the middle
    // of one.
    StopSystemCapture(system);
    // The old buffer size is passed as the old limit, so the card can compare it with the new one.
    // The old trigger sizes are given as 0.
    UpdateBoardDeepViewMode(card, 0, 0, before);
}

void ZTMainFrame::StopSystemCapture(ZTSystem* system) { system->StopCapture(); }

void ZTMainFrame::UpdateBoardDeepViewMode(ZTCard* card, int64_t oldPre, int64_t oldPost, int64_t oldLimit)
{
    card->UpdateDeepViewMode(oldPre, oldPost, oldLimit);
}

bool ZTMainFrame::EnterDeepViewMode(ZTSystem* system) { return system->EnterDeepViewMode(); }
bool ZTMainFrame::LeaveDeepViewMode(ZTSystem* system) { return system->LeaveDeepViewMode(); }
void ZTMainFrame::FitDecDisplayTimeBase(View* decDisplay)
{
    // Other kinds of view, and null, are ignored.
    if (auto* dec = dynamic_cast<ZTDecDisplay*>(decDisplay))
        dec->FitTimeBase();
}
bool ZTMainFrame::RunNewChannelDialog(uint32_t channelKinds, uint32_t paneSet)
{
    ZTNewDialogImages images;
    // Without an application object the dialog is run with the image set as it was constructed.
    if (ZTApplication* app = ZTApplication::Get()) {
        images.kinds = &app->GetImageList(ZTImageList::Small);
        images.tree = &app->GetImageList(ZTImageList::Tree);
    }
    // Passes the dialog's answer on; the tool commands in BuildCommandTable do not use it.
    return ZTRunNewDialog(channelKinds, paneSet, images, this);
}
void ZTMainFrame::RunSplitFileSaveDialog(ZTSystem* system)
{
    if (!system)
        return;
    ZTApplication* app = ZTApplication::Get();
    // The suggested folder is empty when there is no application object to supply a default path.
    ZTSplitFileSave dialog(system, app ? app->GetDefaultSavePath() : std::string(), this);
    dialog.doModal();
}

// ---- messages -------------------------------------------------------------------------------------

ZTSystem* ZTMainFrame::FindLiveSystem(std::intptr_t param) const
{
    // Turns a message parameter back into a system by searching the open documents, and gives null
    // if none matches. Two addresses are accepted for each system, because with several base
    // classes the IZTSystemLink part may lie at another address than the ZTSystem itself, and
    // plain numbers are not adjusted the way pointers are.
    if (param == 0)
        return nullptr;
    zt::ui::Application* app = zt::ui::Application::instance();
    if (!app)
        return nullptr;
    // Compared as numbers: a stale pointer is never followed.
    for (zt::ui::DocTemplate* t : app->docTemplates())
        for (zt::ui::Document* d : t->documents())
            if (auto* s = dynamic_cast<ZTSystem*>(d))
                if (param == reinterpret_cast<std::intptr_t>(static_cast<IZTSystemLink*>(s)) ||
                    param == reinterpret_cast<std::intptr_t>(s))
                    return s;
    return nullptr;
}

// Enters or leaves Deep View, depending on the state the card is in. The result is 1 when the
// views switched and 0 when they did not, and each failure is also shown to the user.
std::intptr_t ZTMainFrame::OnDeepViewSwitch(std::intptr_t lParam)
{
    ZTSystem* system = FindLiveSystem(lParam);
    ZTCard* card = system ? system->GetCard() : nullptr;
    // An active child window is required as well, not just a live system with a card.
    if (!card || !activeChild()) {
        CommandFailed();
        return 0;
    }
    // The card keeps its Deep View flag unless the views switched.
    const bool switched = card->IsDeepView() ? LeaveDeepViewMode(system) : EnterDeepViewMode(system);
    if (!switched)
        CommandFailed();
    return switched ? 1 : 0;
}

std::intptr_t ZTMainFrame::OnDeepViewFit(std::intptr_t lParam)
{
    // A system that has closed meanwhile, or has no decimated display, is passed over without a
    // message; the result is 0 in either case.
    if (ZTSystem* system = FindLiveSystem(lParam))
        if (View* dec = system->GetDecDisplay())
            FitDecDisplayTimeBase(dec);
    return 0;
}

std::intptr_t ZTMainFrame::onMessage(const zt::ui::Message& m)
{
    switch (m.msg) {
    case ztframe::MsgTreeItemToggled:
        if (watchBar_)
            zt::ui::send(watchBar_->handle(), ztframe::MsgTreeItemToggled, 0, 0);
        return 0;
    case ztframe::MsgHidePendingUpdate: {
        // The page travels as its window handle: a page that went meanwhile is not reached.
        zt::ui::MessageTarget* target = zt::ui::WindowHandle::fromParam(m.wParam).resolve();
        // A handle that no longer resolves gives null, the cast keeps it null, and the request is
        // dropped.
        if (auto* page = dynamic_cast<IZTPendingUpdatePage*>(target))
            page->HideUpdate();
        return 0;
    }
    case ztframe::MsgDeepViewSwitch:
        return OnDeepViewSwitch(m.lParam);
    case ztframe::MsgDeepViewFit:
        return OnDeepViewFit(m.lParam);
    case ztframe::MsgRearmCapture:
        // The slot arrives as an unsigned number. With four cards 0 to 3 are accepted; a negative
        // count is raised to 0 first, because converted to unsigned it would let huge slots
        // through.
        if (m.wParam < static_cast<std::uintptr_t>(std::max(Host()->GetCardCount(), 0)))
            Host()->RearmCapture(static_cast<int>(m.wParam));
        return 0;
    default:
        return MainFrame::onMessage(m);
    }
}

// ---- dropped files --------------------------------------------------------------------------------

void ZTMainFrame::onDropFiles(const std::vector<std::string>& paths)
{
    activateWindow();
    ZTSystem* system = GetActiveSystem();
    View* display = GetActiveDisplayView();
    // A drop needs an active display to put the channels in; with any other view in front it is
    // ignored as a whole.
    if (!system || !display)
        return;
    bool added = false;
    for (const std::string& path : paths) {
        // Version 0 marks something that is not a signal file, and it is skipped without a
        // message.
        if (GetSignalFileVersion(path) == 0)
            continue;
        int64_t pre = 0;
        int64_t post = 0;
        int32_t records = 0;
        ZTChannel* channel = nullptr;
        // False together with a record count of at least 1 means that the header was readable but
        // the data is too large; the refusal below uses this to choose its message.
        const bool fits = ProbeSignalFileHeader(path, &pre, &post, &records);
        if (fits && records >= 1)
            channel = new ZTChannel(system, path, 0, records, pre, post);
        // Once AddChannel succeeds the channel is left to the system. In each other case it still
        // belongs to this loop and is deleted below; deleting null has no effect.
        if (channel && channel->GetRecordCount() >= 1 && system->AddChannel(channel, display, true)) {
            added = true;
            continue;
        }
        delete channel;
        // Several files may come in one drop: each refusal names its file and why.
        if (!fits && records >= 1)
            zt::ui::messageBox(SignalFileTooLargeMessage(path, pre + post, records,
                                                         ZTGetSystemServices().GetSampleMemoryBudget()));
        else
            zt::ui::messageBox(Text(kZTStrCannotLoadChannel, "Cannot load channel.") + "\n" +
                               ZTSignalFileFaultText(path, ZTSignalFileLoadFault(path)));
    }
    // The display's own Arrange Channels command lays out what came in.
    if (added)
        display->runCommand(ztframe::ArrangeChannels);
}

// ---- close and activation -------------------------------------------------------------------------

bool ZTMainFrame::onClose()
{
    // The handler can refuse the close. It is asked first, so a refused close stores nothing.
    if (closeHandler_ && !closeHandler_())
        return false;
    // Full screen hides the bars only for a while: the layout kept is the one before it. A save
    // that fails is told by the store itself, once a run, with the file and the reason.
    barStateShown();
    if (!fullScreen_) {
        saveBarState(ZTAppProfile::GetApplicationProfile().GetPlatformProfile(), kBarStateSection);
        SaveWindowRect();
    }
    return true;
}

// The display windows come back at the rectangles they had in the main window's client area;
// the main window keeps its own size with the bar layout, so that the next start has the room to
// place them again instead of squeezing them into a window of the default size.
void ZTMainFrame::SaveWindowRect() const
{
    zt::win::AppProfile& profile = ZTAppProfile::GetApplicationProfile().GetPlatformProfile();
    // For a maximised window this is the rectangle it returns to, so the maximised size is not
    // stored. The plain geometry is used when no such rectangle is known.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    profile.writeInt(kBarStateSection, kWindowLeft, r.x());
    profile.writeInt(kBarStateSection, kWindowTop, r.y());
    profile.writeInt(kBarStateSection, kWindowWidth, r.width());
    profile.writeInt(kBarStateSection, kWindowHeight, r.height());
}

void ZTMainFrame::LoadWindowRect()
{
    const zt::win::AppProfile& profile = ZTAppProfile::GetApplicationProfile().GetPlatformProfile();
    const int width = profile.getInt(kBarStateSection, kWindowWidth, 0);
    const int height = profile.getInt(kBarStateSection, kWindowHeight, 0);
    // Nothing usable is stored, as on a first start; the window keeps its default size.
    if (width <= 0 || height <= 0)
        return;
    // Stored values are outside input: a size within reason, then onto the screens of this run
    // (a store written on a larger screen, or with another screen beside it, still fits).
    setGeometry(QRect(profile.getInt(kBarStateSection, kWindowLeft, 0), profile.getInt(kBarStateSection, kWindowTop, 0),
                      std::clamp(width, kMinWindowSide, kMaxWindowSide),
                      std::clamp(height, kMinWindowSide, kMaxWindowSide)));
    // Size limits alone do not bring a window back whose stored position lies on a screen that is
    // no longer there.
    zt::ui::fitOnScreen(this);
}

void ZTMainFrame::showEvent(QShowEvent* e)
{
    zt::ui::MainFrame::showEvent(e);
    // The window's frame is known once it is shown: the frame, too, goes onto the screen.
    if (!fittedOnScreen_) {
        // Done on the first show only, so later shows leave the window where the user has put it.
        fittedOnScreen_ = true;
        zt::ui::fitOnScreen(this);
    }
}

void ZTMainFrame::ActivateFromSecondInstance()
{
    // Also brings back a minimised window; raising and activating alone would not show it again.
    showMaximized();
    raise();
    activateWindow();
}
