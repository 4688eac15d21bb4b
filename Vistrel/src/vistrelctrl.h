#pragma once
// The spectrum display control: the object model behind _DVistrel, its events, the cached
// background and the paint routine shared by the window and printing.
#include "vistrel.h" // first: it includes the dispatch adapter

#include "com/connection.h"
#include "com/errorinfo.h"
#include "gdi/dc.h"
#include "gdi/objects.h"
#include "layout.h"
#include "vorngraphics.h"
#include "zoom.h"

#include <QCursor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QMenu;
class QScrollBar;
class QToolButton;

namespace zt::vistrel {

class VistrelCursor;
class VistrelCtrl;

// Child ids of the strip and its parts.
inline constexpr int kStripId = 0xE900;
inline constexpr int kStripScrollId = 0xEC00;
inline constexpr int kStripVertScrollId = 0xECFF;
inline constexpr int kStripZoomInId = 0xEA33;
inline constexpr int kStripZoomOutId = 0xEA34;

// The first menu command that attaches a cursor to a graphic: graphic i answers to kCmdGraphicBase + i.
inline constexpr std::uint32_t kCmdGraphicBase = 108;

// The scroll-and-zoom strip: two icon buttons and a 32-bit scroll bar. The control keeps a
// horizontal one along its bottom edge; a vertical one zooms and scrolls the levels instead.
class VistrelBar : public QWidget {
public:
    VistrelBar(VistrelCtrl& ctrl, QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);
    Qt::Orientation orientation() const { return orientation_; }

    // Fills the scroll bar the way the platform's scroll info does: range nMin to
    // nMax - nPage + 1, pageStep nPage, thumb at nPos.
    void setScrollInfo(int nMin, int nMax, int nPage, int nPos);
    QScrollBar* scrollBar() const { return bar_; }
    QToolButton* button(int index) const { return index == 0 ? zoomIn_ : zoomOut_; }
    // Horizontal: buttons at the left, each 25 pixels wide, and the scroll bar over the rest;
    // vertical: buttons at the top, each 25 pixels high, and the scroll bar below.
    void layoutChildren();
    // The scroll code a slider action stands for; none for an action that moves nothing.
    static std::optional<zoom::ScrollCode> scrollCode(int sliderAction);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void scrollAction(int action);

    VistrelCtrl& ctrl_;
    Qt::Orientation orientation_;
    QScrollBar* bar_ = nullptr;
    QToolButton* zoomIn_ = nullptr;
    QToolButton* zoomOut_ = nullptr;
};

// The control's window: paints through the control and reports its size.
class VistrelWidget : public QWidget {
public:
    VistrelWidget(VistrelCtrl& ctrl, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    VistrelCtrl& ctrl_;
};

class VistrelCtrl final
    : public zt::com::Object<VistrelCtrl, zt::com::DispatchImpl<VistrelCtrl, _DVistrel>,
                             zt::com::ConnectionPointContainerImpl, IVistrelWindow, IViewObject, IOleInPlaceObject> {
public:
    using Clock = std::function<std::uint32_t()>;

    VistrelCtrl();
    ~VistrelCtrl() override;

    static const zt::com::DispatchTable<VistrelCtrl>& dispatchTable();
    // Controls alive in this library (the unload check counts them through the module count too).
    static long liveControls();

    // _DVistrel
    HRESULT get_GridColor(std::uint32_t* p) override;
    HRESULT put_GridColor(std::uint32_t v) override;
    HRESULT get_NumVertDiv(std::int32_t* p) override;
    HRESULT put_NumVertDiv(std::int32_t v) override;
    HRESULT get_NumHorDiv(std::int32_t* p) override;
    HRESULT put_NumHorDiv(std::int32_t v) override;
    HRESULT get_BackColor(std::uint32_t* p) override;
    HRESULT put_BackColor(std::uint32_t v) override;
    HRESULT get_GridVisible(bool* p) override;
    HRESULT put_GridVisible(bool v) override;
    HRESULT get_Graphics(IDispatch** pp) override;
    HRESULT put_Graphics(IDispatch* p) override;
    HRESULT get_Start(double* p) override;
    HRESULT put_Start(double v) override;
    HRESULT get_Finish(double* p) override;
    HRESULT put_Finish(double v) override;
    HRESULT get_HorStep(double* p) override;
    HRESULT put_HorStep(double v) override;
    HRESULT get_VertStep(double* p) override;
    HRESULT put_VertStep(double v) override;
    HRESULT get_MouseMode(std::int16_t* p) override;
    HRESULT put_MouseMode(std::int16_t v) override;
    HRESULT SetVertPosition(double VertPos) override;
    HRESULT SetHorPosition(double HorPos) override;
    HRESULT SetPersistenceTime(std::int32_t lPersistenceTime) override;
    HRESULT AddGraphicFromFile(BSTR FileName, std::int32_t* pResult) override;
    HRESULT EnableCursor(std::int16_t nIndex, bool bEnable, IDispatch* pIGraphic) override;
    HRESULT IsCursorEnabled(std::int16_t sIndex, bool* pEnabled) override;
    HRESULT EnableTrackMode(bool bEnable) override;
    HRESULT IsTrackModeEnabled(bool* pEnabled) override;
    HRESULT GetCursor(std::int16_t sIndex, IDispatch** ppCursor) override;
    HRESULT DetachCursorForRemovedChannel(IDispatch* pIVornBuffer) override;
    HRESULT SetPrinting(std::int32_t bVal) override;
    HRESULT get_ReadyState(std::int32_t* p) override;
    HRESULT AboutBox() override;

    // IVistrelWindow
    HRESULT CreateControlWindow(QWidget* parent, QWidget** ppWidget) override;
    HRESULT GetControlWindow(QWidget** ppWidget) override;
    // IViewObject: printing and off-screen drawing.
    HRESULT Draw(std::uint32_t dwAspect, zt::gdi::Dc* dc, const zt::gdi::RECT* bounds) override;
    // IOleInPlaceObject
    HRESULT SetObjectRects(const zt::gdi::RECT* pPos, const zt::gdi::RECT* pClip) override;

    // The paint routine (window and printing alike).
    void draw(zt::gdi::Dc& target, const zt::gdi::RECT& bounds);

    // Window messages and their handlers.
    void onPaint(VistrelWidget& w);
    void onSize(int width, int height);
    // Strip actions (the horizontal strip's and a vertical strip's).
    void onStripZoomIn();
    void onStripZoomOut();
    // value: the scroll bar's position when the action began; thumb: where the action put it.
    void onStripScroll(zoom::ScrollCode code, int value, int thumb);
    void onStripVertZoomIn();
    void onStripVertZoomOut();
    void onStripVertScroll(zoom::ScrollCode code, int value, int thumb);
    // Horizontal operations on the container's window.
    void zoomIn();
    void zoomOut();
    void zoomToBand(int x0, int x1);
    void clickZoomOut(int x);

    // Mouse input in client coordinates.
    void onMousePress(gdi::POINT p);
    void onMouseMove(gdi::POINT p);
    void onMouseRelease(gdi::POINT p);
    // delta < 0: turned towards the user (zoom in); > 0: away (zoom out).
    void onWheel(int delta);
    void onMouseLeave();
    void onContextMenu(gdi::POINT client, QPoint global);
    // The first visible cursor within reach of x, or -1.
    int hitCursor(int x) const;

    // Context menus, built apart from acting on their commands. The cursor menu makes `cursor`
    // the menu cursor.
    QMenu* buildCursorMenu(int cursor, QWidget* parent);
    QMenu* buildGridMenu(QWidget* parent);
    // Runs a context-menu command; false for an id no menu of the control offers.
    bool onMenuCommand(std::uint32_t id);

    // Cursors and their host events.
    VistrelCursor* cursor(int index) const;
    void fireCursorPositionChanged(int index, IDispatch* cursor);
    // Repaints now outside a paint, else at the next one.
    void redrawNow();
    // Asks for a repaint (with the background kept).
    void invalidate();
    gdi::RECT plotRect() const;
    int clientWidth() const;
    int clientHeight() const;
    const layout::Margins& margins() const { return margins_; }
    IVornGraphics* graphics() const { return graphics_.get(); }
    // The first graphic of the container (1-based order) that satisfies visibleOnly, or null.
    ComPtr<IVornGraphic> firstGraphic(bool visibleOnly) const;

    // State that the mouse handling sets; exposed for hosts' tests as well.
    void setMouseState(int state) { mouseState_ = state; }
    int mouseState() const { return mouseState_; }
    void setZoomBand(gdi::POINT anchor, gdi::POINT current) { anchor_ = anchor, current_ = current; }
    bool isModified() const { return modified_; }
    bool isBackgroundDirty() const { return bgDirty_; }
    VistrelBar* strip() const { return bar_; }
    std::int16_t mouseMode() const { return mouseMode_; }
    bool trackMode() const { return trackMode_; }
    int draggedCursor() const { return draggedCursor_; }
    int menuCursor() const { return menuCursor_; }
    // The shape the mouse shows over the control now.
    QCursor currentShape() const;
    QWidget* window() const { return widget_; }
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // Counts paints (process-wide); shown in paint failure messages.
    static std::uint32_t paintCount();

private:
    HRESULT ensureGraphics();
    void propertyChanged();
    void readWindow(double& start, double& finish, double& min, double& max) const;
    bool drawBackground(zt::gdi::Dc& target, zt::gdi::Dc& bg, int w, int h, const zt::gdi::Font& font);
    void drawCursor(zt::gdi::Dc& dc, VistrelCursor& c);
    void fitFont(const zt::gdi::Dc& dc, zt::gdi::Font& font);
    void reportFailure(const char* what, std::uint32_t count);
    void updateCursorShape();
    int referenceGraphic(ComPtr<IVornGraphic>& graphic, ComPtr<IVornBuffer>& buffer) const;
    bool resolutionAllows() const;
    void keepWindowOnData();
    void finishHorizontal();
    bool plotExtent(int& left, int& right) const;
    void resetMouse();

    std::array<ComPtr<VistrelCursor>, 2> cursors_;
    std::int32_t persistence_ = 0;
    std::uint32_t bgTime_ = 0;
    bool trackMode_ = false;
    QPointer<VistrelBar> bar_;
    zt::gdi::Bitmap bgBitmap_;
    int mouseState_ = 0;
    layout::Margins margins_;
    std::int16_t mouseMode_ = ModeNormal;
    ComPtr<IVornGraphics> graphics_;
    bool graphicsTried_ = false;
    gdi::POINT current_{};
    gdi::POINT anchor_{};
    double vertStep_ = 0.1;
    double horStep_ = 0.1;
    bool bgDirty_ = true;
    gdi::SIZE bgSize_{0, 0};
    int draggedCursor_ = -1;
    int menuCursor_ = -1;
    bool leaveRequested_ = false;
    std::int32_t printing_ = 0;
    std::uint32_t gridColor_ = 0x0000FFFF;
    std::int32_t numVertDiv_ = 10;
    std::int32_t numHorDiv_ = 10;
    std::uint32_t backColor_ = 0;
    bool gridVisible_ = true;

    bool modified_ = false;
    bool inPaint_ = false;
    QPointer<VistrelWidget> widget_;
    gdi::SIZE extent_{400, 200};
    Clock clock_;
    struct FontKey {
        int dpi, mapMode, windowExt, viewportExt;
        bool operator==(const FontKey&) const = default;
    };
    std::optional<FontKey> fontKey_;
    int fontHeight_ = 7;
    zt::com::ConnectionPoint* events_ = nullptr;
};

} // namespace zt::vistrel
