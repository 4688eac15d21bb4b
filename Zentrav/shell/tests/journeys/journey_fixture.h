#pragma once
// The journeys' fixture: the real application started in-process on the simulated board with the
// journeys' board file, and the hands of an operator: menu items and tool-bar buttons through the
// frame's command routing, typing and picking in the property pages, answers to modal dialogs,
// mouse drags on a plot, and a picture of the main window at the end of each journey.
//
// A journey may read the model to check a result; every action that causes one goes through the
// widgets here.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTimer>

#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTStartupEnvironment.h"
#include "shell/ZTTestGrab.h"
#include "testkit/testkit.h"
#include "ui/dialog.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"

class QAction;
class QMenu;
class QWidget;
class ZTCard;
class ZTChannel;
class ZTDisplay;
class ZTSystem;
class ZTTrace;

namespace zt::ui {
class MainFrame;
class PreviewWindow;
class QtTimers;
class TabControl;
class View;
} // namespace zt::ui

namespace journeys {

// The screen the journeys run on (offscreen): large enough for the operator's window, or the one
// a journey's build sets (ZT_JOURNEY_SCREEN_WIDTH, ZT_JOURNEY_SCREEN_HEIGHT).
#ifndef ZT_JOURNEY_SCREEN_WIDTH
#define ZT_JOURNEY_SCREEN_WIDTH 1600
#define ZT_JOURNEY_SCREEN_HEIGHT 1200
#endif
inline constexpr QSize kScreenSize{ZT_JOURNEY_SCREEN_WIDTH, ZT_JOURNEY_SCREEN_HEIGHT};
// Whether the program runs on that screen (false on another platform than the offscreen one).
bool OnJourneyScreen();

// Waits, pumping the program's events, until `done` holds or `ms` milliseconds have gone; the
// condition's last answer. The timeout is a guard for a loaded machine, never a measurement.
bool PumpUntil(const std::function<bool()>& done, int ms = 30000);
// Delivers what is queued (posted events, window messages) a few times over.
void ProcessEvents();
// The print preview window once it is up; null when none comes.
zt::ui::PreviewWindow* WaitForPreview();

// The text of the journeys' board file (channel 1 a square, channel 2 a noisy sine).
std::string JourneysSimText();
// The journeys' board and a second one: `second` is its "[system 2]" section.
std::string JourneysSimTextWith(const std::string& second);

// A menu item's or a tab's text as the operator reads it: without its mnemonic marks and its
// shortcut.
std::string PlainText(QString text);

// Every item of the menu bar's menus and their submenus, each menu opened (its items updated, as
// opening it does) while its items are visited: visit(item, its menu, "File > Print Preview").
void ForEachMenuItem(zt::ui::MainFrame& frame,
                     const std::function<void(QAction*, QMenu*, const std::string&)>& visit);

// What the journeys' board file sets; the journeys compute expected columns and values from it.
namespace sim {
inline constexpr double kRate = 10e6;           // samples per second
inline constexpr int kDepth = 8192;             // samples per record
inline constexpr int kPreTrigger = 4096;        // of them before the trigger
inline constexpr double kSquareFrequency = 100e3;
inline constexpr double kSquareAmplitude = 0.5; // V: levels -0.5 V and +0.5 V
inline constexpr double kSquareDuty = 0.3;
inline constexpr double kSineFrequency = 50e3;
inline constexpr double kSineAmplitude = 0.8;   // V
inline constexpr double kSineNoise = 0.02;      // V, uniform
inline constexpr double kRangeMv = 2000;        // input range of both channels
} // namespace sim

// Answers modal dialogs in order: each expectation waits for the next modal dialog (of a template
// id, or of a class) and runs its script on it; a dialog the script left open is cancelled.
class ModalAnswers {
public:
    using Script = std::function<void(zt::ui::Dialog&)>;
    ModalAnswers();
    // templateId 0 takes any zt::ui::Dialog.
    void Expect(std::uint32_t templateId, Script script);
    template <class D>
    void Expect(std::function<void(D&)> script)
    {
        Add([](QWidget* w) { return dynamic_cast<D*>(w) != nullptr; },
            [script](QWidget* w) { script(*dynamic_cast<D*>(w)); });
    }
    // Any modal widget (a Qt dialog that is no zt::ui::Dialog, too) accepted by `match`.
    void Add(std::function<bool(QWidget*)> match, std::function<void(QWidget*)> script);
    int Answered() const { return answered_; }
    bool AllAnswered() const { return pending_.empty(); }

private:
    struct Pending {
        std::function<bool(QWidget*)> match;
        std::function<void(QWidget*)> script;
    };
    void Poll();
    QTimer timer_;
    std::deque<Pending> pending_;
    int answered_ = 0;
    bool running_ = false;
};

// The machine as the program's, with a screen wide enough and no key held down at start.
class JourneyEnvironment : public ZTStartupEnvironment {
public:
    bool IsControlKeyDown() override { return false; }
    int PrimaryScreenWidth() override { return 1280; }
};

class Journey : public ::testing::Test {
protected:
    Journey();
    ~Journey() override;
    // Configures the board from SimText() and starts the program on a fresh registry; waits until
    // the active display has painted captured data of both channels.
    void SetUp() override;
    void TearDown() override;
    // The board file of this journey; the journeys' board by default.
    virtual std::string SimText() const { return JourneysSimText(); }
    // The size the operator gives the main window after each start: large enough that the bars and
    // the plot show everything; none leaves the window as the program placed it.
    virtual std::optional<QSize> OperatorWindowSize() const { return QSize(1280, 960); }

    // ---- the program ----
    // A new application on this journey's registry folder; false (with a test failure) when it
    // did not start.
    bool Start();
    // File > Exit through the menu, then the program started again on the same registry.
    void ExitAndRestart();
    ZTApplication& App() const { return *app_; }
    ZTMainFrame& Frame() const { return *app_->GetMainFrame(); }
    ZTSystem* ActiveSystem() const;
    ZTDisplay* ActiveDisplay() const;
    // The first board's system (the one the program opened at start).
    ZTSystem* FirstSystem() const;
    // Board channel `n` (1-based) of the first system.
    ZTChannel* Channel(int n) const;
    // The board's count of finished captures.
    std::uint64_t CaptureSerial(ZTSystem* system = nullptr) const;
    // Waits for `captures` more captures and a paint of the active display after them.
    bool WaitForCaptures(int captures = 2, int ms = 30000);
    // The active display shows a visible trace of each of both board channels with captured data.
    bool BothChannelsShown() const;
    // One Shot from the Capture menu (or the tool bar) once the board is at rest; waits until the
    // capture is in and both board channels' buffers have fetched it, so that whatever is read
    // next comes from that capture.
    void OneShot(bool fromToolBar = false);

    // ---- commands ----
    // The menu item of the command, found in the menu bar (its menus refreshed as opening them
    // does) and chosen; fails the test when it is missing or greyed.
    void Menu(zt::ui::CommandId id);
    // The tool-bar button of the command, clicked with the mouse; fails when missing or greyed.
    void ToolBar(zt::ui::CommandId id);
    // Whether the command's menu item is there and enabled now.
    bool MenuEnabled(zt::ui::CommandId id);
    bool ToolBarEnabled(zt::ui::CommandId id);
    // The menu item (and the menus leading to it) of a command; null when no menu has it.
    QAction* MenuAction(zt::ui::CommandId id, std::vector<QMenu*>* path = nullptr) const;

    // ---- the New dialog ----
    // Every pane of the New dialog as the Tools menu (and the tool bar's Math, Averaging,
    // SubChannel) opens it, each tab and each kind of its list clicked, as the dialog opened and
    // again maximised: one line per widget that its host cuts or a dialog off the screen.
    std::vector<std::string> NewDialogPanesCut();

    // ---- property pages ----
    // Brings the page to the front as the operator does: the tab of its object in the bar (system,
    // display, channel) and then its own tab; the bar is shown when it was hidden.
    void ShowPage(zt::ui::Dialog* page);
    // Clicks the tab of that caption in any tab control inside `within`; false when none has it.
    bool ClickTab(QWidget* within, const std::string& caption);
    void ClickTab(zt::ui::TabControl* tabs, int index);
    // Types into a control of a shown page: focus, the old text selected, the keys, then Return
    // (the page applies the entry), or Tab with `tabOut`.
    void Type(zt::ui::Dialog* page, std::uint32_t id, const std::string& text, bool tabOut = false);
    void TypeInto(QWidget* edit, const std::string& text, bool tabOut = false);
    // Chooses the item of that text in a combo box of a page with the arrow keys, as the operator
    // steps onto it; fails when there is no such item.
    void Pick(zt::ui::Dialog* page, std::uint32_t id, const std::string& text);
    void PickIn(QWidget* combo, const std::string& text);
    // Clicks a button (push, check or radio) of a page with the mouse.
    void Click(zt::ui::Dialog* page, std::uint32_t id);
    // The text a control of a page shows.
    static std::string Text(zt::ui::Dialog* page, std::uint32_t id) { return page->itemText(zt::ui::ControlId{id}); }

    // ---- the plot ----
    // The widget of a view that takes the mouse (its viewport for a scrolling view).
    static QWidget* MouseWidget(zt::ui::View* view);
    // Left button down at `from`, moved in steps, released at `to` (widget coordinates).
    static void Drag(QWidget* widget, QPoint from, QPoint to, int steps = 8);
    static void ClickAt(QWidget* widget, QPoint at, bool right = false);
    static void DoubleClickAt(QWidget* widget, QPoint at);

    // ---- pictures ----
    // The main window drawn offscreen into <build>/journeys/<name>.png; the path written (empty
    // with a test failure when it could not be).
    std::filesystem::path Grab(const std::string& name);
    // The folder of the grabs.
    static std::filesystem::path GrabFolder();

    zt::testkit::TempDir dir_{"journey"};
    zt::testkit::ScopedEnv registry_{"ZENTRAV_REGISTRY", (dir_ / "registry").string()};
    zt::testkit::ScopedEnv splash_{kZTTestSplashMs, "0"};
    zt::testkit::ScopedEnv close_{kZTTestCloseAfterMs, std::nullopt};
    zt::testkit::ScopedEnv grab_{kZTTestGrabVariable, std::nullopt};
    // Message boxes are recorded and answered from its script; file dialogs answered with
    // ui_.answerFiles({...}) in a folder of dir_.
    zt::ui::RecordingUiServices ui_;
    ModalAnswers modals_;
    JourneyEnvironment env_;

private:
    std::unique_ptr<zt::ui::QtTimers> timers_;
    std::unique_ptr<ZTApplication> app_;
};

// ---- reading the plot (journeys 1-3) ----------------------------------------------------------
// Where things are drawn, for checks and for aiming the mouse: a display's viewport grabbed as it
// is on the screen, and the viewport point of a time (and of a value of a trace).
QImage PlotImage(ZTDisplay* display);
// The viewport column of a time; the row of a value (volts) of a trace.
int ColumnOfTime(ZTDisplay* display, double seconds);
int RowOfValue(ZTDisplay* display, ZTTrace* trace, double volts);
// The colour a COLORREF stands for.
QRgb RgbOf(std::uint32_t colorref);
// The columns where a trace of `colour` crosses `row` (the centres of the runs of its pixels on
// that row and the rows next to it), from `left` to `right`.
std::vector<int> Crossings(const QImage& image, int row, QRgb colour, int left, int right);
// Whether a pixel of the colour lies within `slack` rows of `row` in column x.
bool DrawnNear(const QImage& image, int x, int row, QRgb colour, int slack);

// ---- reading a channel's data (journeys 4-5) -------------------------------------------------
// A channel's current record as the program holds it: codes read under the buffer's shared lock,
// and the values (in volts) its read-outs show for them (the scaled value of a code divided by
// minus a million: the boards' resolution is negative).
struct Record {
    std::vector<std::int32_t> codes;
    std::vector<double> volts;
    std::int64_t trigger = 0; // index of the trigger sample
    double step = 0;          // volts of one code
    double period = 0;        // seconds between samples
};
// Empty when the channel has no data or its buffer could not be locked.
Record Read(ZTChannel* channel);

} // namespace journeys
