#pragma once
// The plot under every time-domain display of a system document: a cached background (fill, grid,
// rulers), flicker-free paints with trace persistence, the four display colours, one-page printing
// and print preview, and the child-frame commands for full screen, left bar and status bar.
// Derived views draw their traces and overlay through DrawTraces and DrawOverlay.
//
// Threads: user-interface thread only. The system's refresh thread only asks for repaints through
// the framework (ScrollView::onRedrawRequest), which signals "painted" after every paint, skipped
// ones too, and at once for a view that cannot paint.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "gdi/objects.h"
#include "gdi/types.h"
#include "model/ZTTrace.h"
#include "uicore/ids.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#endif

#include "ui/print.h"
#include "ui/scrollview.h"

class ZTSystem;
class ZTChildFrm;
class IZTDisplayBar;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;

namespace zt::gdi {
class Dc;
}

// How long a paint waits for one trace's buffer before it leaves that trace out of this paint:
// the traces' own bound, shared by the display's time range and its drawing.
inline constexpr uint32_t kZTPaintLockTimeoutMs = kZTTracePaintLockMs;

// The view's own commands.
namespace ztviewcmd {
inline constexpr zt::ui::CommandId FullScreen{32937};
inline constexpr zt::ui::CommandId LeftBar{32938};
inline constexpr zt::ui::CommandId StatusBar{32939};
inline constexpr zt::ui::CommandId TileVertically{57652};
inline constexpr zt::ui::CommandId PrintColors{32941};
} // namespace ztviewcmd

// "Command failed."
inline constexpr zt::ui::StringId kZTStrCommandFailed{61705};

// The main frame's full-screen mode as a view reaches it (the program's main frame implements it
// beside the framework's main frame).
class IZTFullScreenFrame {
public:
    virtual ~IZTFullScreenFrame() = default;
    virtual void ToggleFullScreen() = 0;
    virtual bool IsFullScreen() const = 0;
};

// Takes the system's redraw mutex for a print job: waits in slices that serve pending paints (the
// refresh thread may hold the mutex while it waits for this thread to paint) and gives up after
// limitMs or when the program quits. True when taken (or without a system: nothing to take).
bool ZTWaitForPrintLock(ZTSystem* system, uint32_t limitMs, bool* taken);

// Opens the print preview of a view (the program's preview tool bar with "Colors...") and counts
// it in the system's open previews; false, and the count as it was, when it cannot start.
bool ZTStartPrintPreview(zt::ui::Printable& view, zt::ui::Document* document, ZTSystem* system);

class ZTView : public zt::ui::ScrollView, public zt::ui::Printable {
public:
    using COLORREF = zt::gdi::COLORREF;
    // Milliseconds since some start, wrapping like the platform's tick count.
    using TickClock = std::function<uint32_t()>;

    static constexpr COLORREF kDefaultGridColor = 0xA0A0A0;
    static constexpr COLORREF kDefaultAxisColor = 0xA0A0A0;
    static constexpr COLORREF kDefaultBackgroundColor = 0x460000;
    static constexpr unsigned kDefaultVertDivisions = 8;
    static constexpr unsigned kDefaultHorzDivisions = 10;
    static constexpr int kPersistInfinite = -1;
    // Printer colour modes.
    static constexpr int kMonochromePrinter = 1;
    static constexpr int kColourPrinter = 2;
    // How long printing waits, in total and per slice, for the redraw mutex.
    static constexpr uint32_t kPrintLockSliceMs = 200;
    static constexpr uint32_t kPrintLockLimitMs = 10000;

    explicit ZTView(QWidget* parent = nullptr);
    ~ZTView() override;

    ZTSystem* GetSystem() const;
    ZTChildFrm* GetChildFrame() const;

    // ---- virtual operations ----
    virtual void DrawBackground(zt::gdi::Dc* dc);
    virtual void DrawGrid(zt::gdi::Dc* dc);
    virtual void DrawAxes(zt::gdi::Dc* dc, int x1, int y1, int x2, int y2);
    virtual void TimeBaseUp(int) {}
    virtual void TimeBaseDown(int) {}
    virtual void DrawTraces(zt::gdi::Dc*) {}
    virtual void DrawOverlay(zt::gdi::Dc*) {}
    virtual void OnPlotResized() {}
    virtual void DrawLeftMargin(zt::gdi::Dc*, int, int, int, int) {}
    virtual void DrawBottomMargin(zt::gdi::Dc*, int, int, int, int) {}
    virtual void DoFilePrint();
    virtual double GetTriggerMarkTime() { return 0.0; }

    // The paint pipeline.
    virtual void OnDraw(zt::gdi::Dc& dc);

    // ---- drags over the plot (through a registered ZTOLEDropTarget) ----
    // The drop action the view takes; "none" (Qt::IgnoreAction) refuses the drag. Nothing is
    // taken by default: dropped files load only on the main frame.
    virtual Qt::DropAction OnDragEnter(QDragEnterEvent*) { return Qt::IgnoreAction; }
    virtual Qt::DropAction OnDragOver(QDragMoveEvent*) { return Qt::IgnoreAction; }
    virtual Qt::DropAction OnDrop(QDropEvent*) { return Qt::IgnoreAction; }

    // ---- colours and shown flags ----
    void SetBackgroundColor(COLORREF color, bool redraw);
    void SetGridColor(COLORREF color, bool redraw);
    void SetXAxisColor(COLORREF color, bool redraw);
    void SetYAxisColor(COLORREF color, bool redraw);
    void SetGridShown(bool shown);
    void SetXAxisShown(bool shown);
    void SetYAxisShown(bool shown);
    // 1 background, 2 grid, 3 X axis, 4 Y axis.
    void ChooseColor(int which);

    COLORREF GetBackgroundColor() const { return m_backgroundColor; }
    COLORREF GetGridColor() const { return m_gridColor; }
    COLORREF GetXAxisColor() const { return m_xAxisColor; }
    COLORREF GetYAxisColor() const { return m_yAxisColor; }
    COLORREF GetPrevBackgroundColor() const { return m_prevBackgroundColor; }
    COLORREF GetPrevGridColor() const { return m_prevGridColor; }
    bool IsGridShown() const { return m_gridShown; }
    bool IsXAxisShown() const { return m_xAxisShown; }
    bool IsYAxisShown() const { return m_yAxisShown; }

    // ---- plot ----
    void ResizePlot(int height, int width, zt::gdi::Dc* dc);
    int GetPlotWidthPx() const { return m_plotWidth; }
    int GetPlotHeightPx() const { return m_plotHeight; }
    // The plot's top-left corner in the view's client area (the margins drawn around it).
    QPoint GetPlotOrigin() const { return QPoint(m_leftMargin, m_topMargin); }
    unsigned GetVertDivisions() const { return m_vertDivisions; }
    unsigned GetHorzDivisions() const { return m_horzDivisions; }
    const zt::gdi::Bitmap& GetBackgroundBitmap() const { return m_background; }
    void SetTitle(const std::string& title) { m_title = title; }
    const std::string& GetTitle() const { return m_title; }

    // ---- persistence ----
    int GetPersistence() const { return m_persistence; }
    void SetPersistence(int ms) { m_persistence = ms; }
    void RequestErase() { m_eraseRequest = true; }
    bool IsEraseRequested() const { return m_eraseRequest; }
    // How many times the background was rebuilt (tests and benchmarks watch it).
    int GetBackgroundRebuilds() const { return m_backgroundRebuilds; }
    void SetTickClock(TickClock clock);
    uint32_t GetTickCount() const;

    // ---- the view's tab in the displays bar ----
    // Its position among the tabs (-1 while it has none); the bar keeps it right.
    int GetDisplayTabIndex() const { return m_displayTabIndex; }
    void SetDisplayTabIndex(int index) { m_displayTabIndex = index; }
    // The tab's pages, or null while the view has no tab.
    IZTDisplayBar* GetDisplayBar() const { return m_displayBar.get(); }

    // ---- printing ----
    bool IsPrinting() const { return m_printing; }
    // How long a print job waits for the system's redraw lock before it gives up (tests shorten it).
    void SetPrintLockLimitMs(uint32_t ms) { m_printLockLimitMs = ms; }
    int GetPrinterColourMode() const { return m_printerColourMode; }
    // The print-preview command (57609).
    void OnFilePrintPreview();

    // ---- child-frame commands ----
    void OnFullScreen();
    void OnToggleLeftBar();
    void OnToggleStatusBar();

    // Printable
    bool onPreparePrinting(zt::ui::PrintInfo& info) override;
    bool onBeginPrinting(zt::gdi::Dc& dc, zt::ui::PrintInfo& info) override;
    void onPrepareDC(zt::gdi::Dc& dc, zt::ui::PrintInfo& info) override;
    void onPrint(zt::gdi::Dc& dc, zt::ui::PrintInfo& info) override;
    void onEndPrinting(zt::gdi::Dc& dc, zt::ui::PrintInfo& info) override;
    void onEndPrintPreview() override;

    // A new display window opens at a size that shows a readable plot.
    QSize sizeHint() const override { return QSize(480, 360); }

    // ScrollView
    void onDraw(zt::gdi::Dc& dc) override;
    void onSize(int width, int height) override;
    void onInitialUpdate() override;
    std::intptr_t onMessage(const zt::ui::Message& m) override;

protected:
    // Print hooks for derived views: table rows under the plot, whether a cursor gap is kept,
    // the print colours of their traces and back, and the information table.
    virtual int GetPrintRowCount() const { return 0; }
    virtual bool HasPrintCursorGap() const { return false; }
    virtual void ApplyTracePrintColors(bool /*monochrome*/) {}
    virtual void RestoreTraceColors() {}
    virtual void PrintInfoTable(zt::gdi::Dc&, bool /*monochrome*/) {}
    // The time at the plot's left edge and the time across it, for the printed time labels;
    // false for a view without a time axis.
    virtual bool GetPrintTimeWindow(double* /*left*/, double* /*span*/) const { return false; }
    // The background colour changed with redraw.
    virtual void OnBackgroundColorChanged() {}

    // Repaint later (a paint that could not make its images tries again).
    void ScheduleRepaint();

    // The paint's own step, run while the system's paint mutex is polled.
    void PaintPlot(zt::gdi::Dc& dc);
    void PrintHeader(zt::gdi::Dc& dc, const zt::ui::PrintInfo& info, zt::gdi::RECT* drawRect);
    bool WaitForPrintLock();

    // Fields in the order of the view's data model.
    bool m_printing = false;
    int m_printPageWidth = 0; // the printed page's drawing width while printing
    int m_printerColourMode = kMonochromePrinter;
    int m_leftMargin = 0;
    int m_rightMargin = 0;
    int m_topMargin = 0;
    int m_bottomMargin = 0;
    std::string m_title;
    unsigned m_vertDivisions = kDefaultVertDivisions;
    unsigned m_horzDivisions = kDefaultHorzDivisions;
    zt::gdi::Bitmap m_background;
    int m_plotWidth = 0;
    int m_plotHeight = 0;
    bool m_gridShown = true;
    COLORREF m_gridColor = kDefaultGridColor;
    COLORREF m_prevGridColor = kDefaultGridColor;
    bool m_xAxisShown = true;
    COLORREF m_xAxisColor = kDefaultAxisColor;
    COLORREF m_prevXAxisColor = kDefaultAxisColor;
    bool m_yAxisShown = true;
    COLORREF m_yAxisColor = kDefaultAxisColor;
    COLORREF m_prevYAxisColor = kDefaultAxisColor;
    COLORREF m_backgroundColor = kDefaultBackgroundColor;
    COLORREF m_prevBackgroundColor = kDefaultBackgroundColor;
    bool m_eraseRequest = false;
    bool m_leftBarHiddenForPreview = false;
    uint32_t m_lastBackgroundTime = 0;
    int m_persistence = 0;
    int m_displayTabIndex = -1;
    std::unique_ptr<IZTDisplayBar> m_displayBar;

    // Own state beyond the data model.
    TickClock m_tickClock;
    int m_backgroundRebuilds = 0;
    bool m_printLockHeld = false;
    zt::ui::CommandId m_printCommand = zt::ui::cmd::FilePrint;
    uint32_t m_printLockLimitMs = kPrintLockLimitMs;
    // The screen plot while a print job has the plot (restored when no client size is known).
    int m_screenPlotWidth = 0;
    int m_screenPlotHeight = 0;
};

// The tick clock of the platform (milliseconds, wrapping).
uint32_t ZTDefaultTickCount();
