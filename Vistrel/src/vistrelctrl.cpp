/*
 * Implements a spectrum display control whose window and scroll strip hold no logic of their own
 * and pass input, size and paint on to the control object. Property setters store their value and,
 * where it shows in the picture, mark the cached background dirty and ask for a repaint. A paint
 * works out the margins, redraws the background bitmap if it is dirty, resized or too old, lets
 * the graphics container draw its curves, adds the cursors and the selection band, and copies the
 * result to the target in one step. The container is created on first demand, so code that only
 * reads it must cope with its absence. Painting also fires the cursor event, so handlers may call
 * back into the control while a paint is running.
 */
#include "vistrelctrl.h"

#include "cursor.h"
#include "resources.h"

#include "com/create.h"
#include "gdi/text.h"
#include "uicore/uiservices.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "win/clock.h"


#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zt::vistrel {

namespace {

// Shared by all controls in the process and raised once per draw call, even one that returns early
// for an empty area. The failure messages print it as NCount.
std::atomic<std::uint32_t> g_paintCount{0};
std::atomic<long> g_liveControls{0};

// When the translation returns zero, the low 24 bits of the value serve as the colour, so
// 0x0100FF00 would give 0x0000FF00.
gdi::COLORREF translated(std::uint32_t ole)
{
    gdi::COLORREF c = 0;
    if (!gdi::OleTranslateColor(ole, &c))
        c = ole & 0x00FFFFFF;
    return c;
}

} // namespace

// ---- Strip --------------------------------------------------------------------------------------

VistrelBar::VistrelBar(VistrelCtrl& ctrl, QWidget* parent, Qt::Orientation orientation)
    : QWidget(parent), ctrl_(ctrl), orientation_(orientation)
{
    const bool horizontal = orientation == Qt::Horizontal;
    setObjectName(QStringLiteral("VistrelBar"));
    setProperty("ztChildId", kStripId);
    zoomIn_ = new QToolButton(this);
    zoomIn_->setProperty("ztChildId", kStripZoomInId);
    zoomIn_->setIcon(stripIcon(horizontal ? 0 : 2));
    zoomOut_ = new QToolButton(this);
    zoomOut_->setProperty("ztChildId", kStripZoomOutId);
    zoomOut_->setIcon(stripIcon(horizontal ? 1 : 3));
    bar_ = new QScrollBar(orientation, this);
    bar_->setProperty("ztChildId", horizontal ? kStripScrollId : kStripVertScrollId);
    // Placeholder geometry until layoutChildren runs, which does nothing as long as the strip has
    // no area.
    for (QWidget* w : {static_cast<QWidget*>(zoomIn_), static_cast<QWidget*>(zoomOut_), static_cast<QWidget*>(bar_)})
        w->setGeometry(0, 0, 1, 1);
    // The strip's notifications reach the control at once, as a sent message would.
    QObject::connect(zoomIn_, &QToolButton::clicked, this, [this] {
        orientation_ == Qt::Horizontal ? ctrl_.onStripZoomIn() : ctrl_.onStripVertZoomIn();
    });
    QObject::connect(zoomOut_, &QToolButton::clicked, this, [this] {
        orientation_ == Qt::Horizontal ? ctrl_.onStripZoomOut() : ctrl_.onStripVertZoomOut();
    });
    // actionTriggered comes from user actions on the bar and not from setValue, so the positions
    // written by setScrollInfo do not come back as scroll requests.
    QObject::connect(bar_, &QScrollBar::actionTriggered, this, [this](int action) { scrollAction(action); });
}

// The left and right codes serve the vertical strip too; scrollAction picks the receiving method
// by orientation. SliderNoAction and unknown values give nullopt, which the caller drops.
std::optional<zoom::ScrollCode> VistrelBar::scrollCode(int sliderAction)
{
    using A = QAbstractSlider::SliderAction;
    using zoom::ScrollCode;
    switch (static_cast<A>(sliderAction)) {
    case A::SliderSingleStepSub: return ScrollCode::LineLeft;
    case A::SliderSingleStepAdd: return ScrollCode::LineRight;
    case A::SliderPageStepSub: return ScrollCode::PageLeft;
    case A::SliderPageStepAdd: return ScrollCode::PageRight;
    case A::SliderMove: return ScrollCode::Thumb;
    case A::SliderToMinimum: return ScrollCode::LeftEnd;
    case A::SliderToMaximum: return ScrollCode::RightEnd;
    case A::SliderNoAction: break;
    }
    return std::nullopt;
}

void VistrelBar::scrollAction(int action)
{
    const std::optional<zoom::ScrollCode> code = scrollCode(action);
    if (!code)
        return;
    // The slider has its new position already; its value is still the one the action started from.
    const int thumb = bar_->sliderPosition();
    if (orientation_ == Qt::Horizontal)
        ctrl_.onStripScroll(*code, bar_->value(), thumb);
    else
        ctrl_.onStripVertScroll(*code, bar_->value(), thumb);
}

// Takes a range in which the page counts as part of the span, while QScrollBar wants the last
// position the slider can reach, so the maximum is converted.
void VistrelBar::setScrollInfo(int nMin, int nMax, int nPage, int nPos)
{
    // Range and value change one after the other; blocking keeps listeners from seeing the state
    // in between.
    const QSignalBlocker block(bar_);
    // With nMin 0, nMax 99 and nPage 10 the last slider position is 90. The sum is done in 64 bits
    // because a large nMax with a negative page would overflow an int.
    const long long max = static_cast<long long>(nMax) - nPage + 1;
    // A page longer than the whole range would put the maximum below the minimum; clamping to nMin
    // leaves a bar with a single position instead.
    bar_->setRange(nMin, static_cast<int>(std::clamp<long long>(max, nMin, INT32_MAX)));
    bar_->setPageStep(std::max(nPage, 0));
    bar_->setValue(nPos);
}

void VistrelBar::resizeEvent(QResizeEvent*) { layoutChildren(); }

// Gives each button 25 pixels along the strip and the scroll bar the rest: a horizontal strip 200
// wide has its bar at 50 with width 150. Below 50 pixels the bar shrinks to zero length. The
// control also calls this directly, because a hidden widget gets its resize event only when shown.
void VistrelBar::layoutChildren()
{
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0)
        return;
    if (orientation_ == Qt::Horizontal) {
        zoomIn_->setGeometry(0, 0, 25, h);
        zoomOut_->setGeometry(25, 0, 25, h);
        bar_->setGeometry(50, 0, std::max(w - 50, 0), h);
    } else {
        zoomIn_->setGeometry(0, 0, w, 25);
        zoomOut_->setGeometry(0, 25, w, 25);
        bar_->setGeometry(0, 50, w, std::max(h - 50, 0));
    }
}

// ---- Window -------------------------------------------------------------------------------------

VistrelWidget::VistrelWidget(VistrelCtrl& ctrl, QWidget* parent) : QWidget(parent), ctrl_(ctrl)
{
    setObjectName(QStringLiteral("Vistrel"));
    // Every pixel comes from the paint's single copy: no background erase in between.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::ClickFocus);
    // The shape follows the pointer over the cursors without a button held.
    setMouseTracking(true);
}

void VistrelWidget::paintEvent(QPaintEvent*) { ctrl_.onPaint(*this); }

void VistrelWidget::resizeEvent(QResizeEvent*) { ctrl_.onSize(width(), height()); }

// Accepting the event keeps key releases from travelling on to the parent widget.
void VistrelWidget::keyReleaseEvent(QKeyEvent* e) { e->accept(); }

namespace {
// toPoint rounds to the nearest pixel rather than cutting off, so 10.6 becomes 11.
gdi::POINT pointOf(const QPointF& p)
{
    const QPoint q = p.toPoint();
    return {q.x(), q.y()};
}
} // namespace

// Only the left button acts, but presses of the other buttons are accepted as well and so do not
// reach the parent.
void VistrelWidget::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        ctrl_.onMousePress(pointOf(e->position()));
    e->accept();
}

void VistrelWidget::mouseMoveEvent(QMouseEvent* e)
{
    ctrl_.onMouseMove(pointOf(e->position()));
    e->accept();
}

void VistrelWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        ctrl_.onMouseRelease(pointOf(e->position()));
    e->accept();
}

void VistrelWidget::wheelEvent(QWheelEvent* e)
{
    // Qt reports the angle in eighths of a degree, 120 for a notch of a common wheel. A purely
    // horizontal scroll arrives here as 0.
    ctrl_.onWheel(e->angleDelta().y());
    e->accept();
}

void VistrelWidget::leaveEvent(QEvent*) { ctrl_.onMouseLeave(); }

void VistrelWidget::contextMenuEvent(QContextMenuEvent* e)
{
    // The control gets the place twice: in widget coordinates for its own geometry and in screen
    // coordinates.
    ctrl_.onContextMenu(gdi::POINT{e->pos().x(), e->pos().y()}, e->globalPos());
    e->accept();
}

// ---- Control ------------------------------------------------------------------------------------

VistrelCtrl::VistrelCtrl()
{
    // The cursors get a plain pointer back to this control, which is why the destructor must
    // detach them. They exist for the control's whole life, so the other methods use both entries
    // without a null check.
    for (int i = 0; i < 2; ++i)
        cursors_[i] = VistrelCursor::create(this, i);
    events_ = &addConnectionPoint(DIID__DVistrelEvents);
    // Both time readings of the persistence logic, in draw and in drawBackground, go through
    // clock_, so they must stay on the same source to be comparable.
    clock_ = [] { return zt::win::tickCount(); };
    g_liveControls.fetch_add(1);
}

VistrelCtrl::~VistrelCtrl()
{
    // A host may still hold a cursor: it stays a valid object that knows its control is gone.
    for (auto& c : cursors_) {
        c->detach();
        c = nullptr;
    }
    graphics_ = nullptr;
    // The widget holds a reference to this control and calls it from its events, so it must not
    // outlive it. The strip goes with it as its child.
    delete widget_.data();
    g_liveControls.fetch_sub(1);
}

long VistrelCtrl::liveControls() { return g_liveControls.load(); }
std::uint32_t VistrelCtrl::paintCount() { return g_paintCount.load(); }

// Built once on first use and shared by all instances; it holds member function pointers and no
// per-object state. A read-write property takes two entries under one id. The three entries passed
// withResult end in an out-pointer for the call's result, while GetCursor is registered without
// it.
const zt::com::DispatchTable<VistrelCtrl>& VistrelCtrl::dispatchTable()
{
    static const auto table = [] {
        using C = VistrelCtrl;
        zt::com::DispatchTable<C> t;
        t.get(dispid::GridColor, "GridColor", &C::get_GridColor)
            .put(dispid::GridColor, "GridColor", &C::put_GridColor)
            .get(dispid::NumVertDiv, "NumVertDiv", &C::get_NumVertDiv)
            .put(dispid::NumVertDiv, "NumVertDiv", &C::put_NumVertDiv)
            .get(dispid::NumHorDiv, "NumHorDiv", &C::get_NumHorDiv)
            .put(dispid::NumHorDiv, "NumHorDiv", &C::put_NumHorDiv)
            .get(dispid::BackColor, "BackColor", &C::get_BackColor)
            .put(dispid::BackColor, "BackColor", &C::put_BackColor)
            .get(dispid::GridVisible, "GridVisible", &C::get_GridVisible)
            .put(dispid::GridVisible, "GridVisible", &C::put_GridVisible)
            .get(dispid::Graphics, "Graphics", &C::get_Graphics)
            .put(dispid::Graphics, "Graphics", &C::put_Graphics)
            .get(dispid::Start, "Start", &C::get_Start)
            .put(dispid::Start, "Start", &C::put_Start)
            .get(dispid::Finish, "Finish", &C::get_Finish)
            .put(dispid::Finish, "Finish", &C::put_Finish)
            .get(dispid::HorStep, "HorStep", &C::get_HorStep)
            .put(dispid::HorStep, "HorStep", &C::put_HorStep)
            .get(dispid::VertStep, "VertStep", &C::get_VertStep)
            .put(dispid::VertStep, "VertStep", &C::put_VertStep)
            .get(dispid::MouseMode, "MouseMode", &C::get_MouseMode)
            .put(dispid::MouseMode, "MouseMode", &C::put_MouseMode)
            .method(dispid::SetVertPosition, "SetVertPosition", &C::SetVertPosition)
            .method(dispid::SetHorPosition, "SetHorPosition", &C::SetHorPosition)
            .method(dispid::SetPersistenceTime, "SetPersistenceTime", &C::SetPersistenceTime)
            .method(dispid::AddGraphicFromFile, "AddGraphicFromFile", &C::AddGraphicFromFile, zt::com::withResult)
            .method(dispid::EnableCursor, "EnableCursor", &C::EnableCursor)
            .method(dispid::IsCursorEnabled, "IsCursorEnabled", &C::IsCursorEnabled, zt::com::withResult)
            .method(dispid::EnableTrackMode, "EnableTrackMode", &C::EnableTrackMode)
            .method(dispid::IsTrackModeEnabled, "IsTrackModeEnabled", &C::IsTrackModeEnabled, zt::com::withResult)
            .method(dispid::GetCursor, "GetCursor", &C::GetCursor)
            .method(dispid::DetachCursorForRemovedChannel, "DetachCursorForRemovedChannel",
                    &C::DetachCursorForRemovedChannel)
            .method(dispid::SetPrinting, "SetPrinting", &C::SetPrinting)
            .get(dispid::ReadyState, "ReadyState", &C::get_ReadyState)
            .method(dispid::AboutBox, "AboutBox", &C::AboutBox);
        return t;
    }();
    return table;
}

// The grid, the labels and the back colour live in the cached bitmap, so a repaint alone would
// show the old look. The dirty flag makes the next draw rebuild it.
void VistrelCtrl::propertyChanged()
{
    bgDirty_ = true;
    modified_ = true;
    invalidate();
}

// update only queues a paint, so several property changes in a row end in one repaint.
void VistrelCtrl::invalidate()
{
    if (widget_)
        widget_->update();
}

// Repaints before returning, unlike invalidate. Inside a paint, for instance when a handler of the
// cursor event calls EnableCursor, repaint would recurse, so the request is queued instead.
void VistrelCtrl::redrawNow()
{
    if (!widget_)
        return;
    if (inPaint_)
        widget_->update();
    else
        widget_->repaint();
}

// ---- Properties ---------------------------------------------------------------------------------

#define ZT_OUT(p)        \
    if (!(p))            \
        return E_POINTER;

HRESULT VistrelCtrl::get_GridColor(std::uint32_t* p)
{
    ZT_OUT(p);
    *p = gridColor_;
    return S_OK;
}
// The value is kept in its OLE form and translated at paint time, so the getter returns exactly
// what was set.
HRESULT VistrelCtrl::put_GridColor(std::uint32_t v)
{
    gridColor_ = v;
    propertyChanged();
    return S_OK;
}
HRESULT VistrelCtrl::get_NumVertDiv(std::int32_t* p)
{
    ZT_OUT(p);
    *p = numVertDiv_;
    return S_OK;
}
// Divisions are divisors of the grid and label layout: kept within 1 to 1000.
HRESULT VistrelCtrl::put_NumVertDiv(std::int32_t v)
{
    // Clamped rather than refused: 0 becomes 1 and 5000 becomes 1000, and the call still succeeds.
    numVertDiv_ = std::clamp(v, 1, 1000);
    propertyChanged();
    return S_OK;
}
HRESULT VistrelCtrl::get_NumHorDiv(std::int32_t* p)
{
    ZT_OUT(p);
    *p = numHorDiv_;
    return S_OK;
}
HRESULT VistrelCtrl::put_NumHorDiv(std::int32_t v)
{
    numHorDiv_ = std::clamp(v, 1, 1000);
    propertyChanged();
    return S_OK;
}
HRESULT VistrelCtrl::get_BackColor(std::uint32_t* p)
{
    ZT_OUT(p);
    *p = backColor_;
    return S_OK;
}
HRESULT VistrelCtrl::put_BackColor(std::uint32_t v)
{
    backColor_ = v;
    // Only the widget's palette needs the window. The picture is filled from backColor_ in
    // drawBackground, so a colour set before the window exists still takes effect there.
    if (widget_) {
        QPalette pal = widget_->palette();
        pal.setColor(QPalette::Window, gdi::toQColor(translated(v)));
        widget_->setPalette(pal);
    }
    propertyChanged();
    return S_OK;
}
HRESULT VistrelCtrl::get_GridVisible(bool* p)
{
    ZT_OUT(p);
    *p = gridVisible_;
    return S_OK;
}
HRESULT VistrelCtrl::put_GridVisible(bool v)
{
    gridVisible_ = v;
    propertyChanged();
    return S_OK;
}

// Creates the container on the first call and reuses it afterwards. A creation that reports
// success without delivering an object counts as E_FAIL, so S_OK means graphics_ can be used.
HRESULT VistrelCtrl::ensureGraphics()
{
    if (graphics_)
        return S_OK;
    ComPtr<IVornGraphics> g;
    HRESULT h = CoCreateInstance(CLSID_VornGraphics, nullptr, CLSCTX_INPROC_SERVER, IID_IVornGraphics, g.putVoid());
    if (FAILED(h) || !g)
        return FAILED(h) ? h : E_FAIL;
    // No site and no ambient colour: the container draws its curves straight onto our surface
    // and leaves the grid and the accumulated traces under them alone.
    graphics_ = std::move(g);
    return S_OK;
}

HRESULT VistrelCtrl::get_Graphics(IDispatch** pp)
{
    ZT_OUT(pp);
    *pp = nullptr;
    // Reading the property is enough to create the container. If that fails the caller sees S_OK
    // with a null pointer, so the pointer must be tested, not just the result code.
    if (FAILED(ensureGraphics()))
        return S_OK;
    // QueryInterface hands out a counted reference, which the caller has to release.
    return graphics_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pp));
}
HRESULT VistrelCtrl::put_Graphics(IDispatch*) { return CTL_E_SETNOTSUPPORTED; }

// Reads the start of the buffers without creating a container; with none, or if the call fails,
// the answer is 0. The local variable keeps a failing call from leaving a half-written value in
// the output.
HRESULT VistrelCtrl::get_Start(double* p)
{
    ZT_OUT(p);
    *p = 0.0;
    if (graphics_) {
        double v = 0.0;
        if (SUCCEEDED(graphics_->get_BuffersStartPos(&v)))
            *p = v;
    }
    return S_OK;
}
HRESULT VistrelCtrl::put_Start(double) { return CTL_E_SETNOTSUPPORTED; }
HRESULT VistrelCtrl::get_Finish(double* p)
{
    ZT_OUT(p);
    *p = 0.0;
    if (graphics_) {
        double v = 0.0;
        if (SUCCEEDED(graphics_->get_BuffersFinishPos(&v)))
            *p = v;
    }
    return S_OK;
}
HRESULT VistrelCtrl::put_Finish(double) { return CTL_E_SETNOTSUPPORTED; }

// Steps set the scroll page (1 / step): kept within 0.001 to 1, and non-finite values ignored.
HRESULT VistrelCtrl::get_HorStep(double* p)
{
    ZT_OUT(p);
    *p = horStep_;
    return S_OK;
}
// Nothing is redrawn here: the step is used by SetHorPosition, which runs on each paint that has a
// container.
HRESULT VistrelCtrl::put_HorStep(double v)
{
    if (std::isfinite(v))
        horStep_ = std::clamp(v, 0.001, 1.0);
    modified_ = true;
    return S_OK;
}
HRESULT VistrelCtrl::get_VertStep(double* p)
{
    ZT_OUT(p);
    *p = vertStep_;
    return S_OK;
}
HRESULT VistrelCtrl::put_VertStep(double v)
{
    if (std::isfinite(v))
        vertStep_ = std::clamp(v, 0.001, 1.0);
    modified_ = true;
    return S_OK;
}
HRESULT VistrelCtrl::get_MouseMode(std::int16_t* p)
{
    ZT_OUT(p);
    *p = mouseMode_;
    return S_OK;
}
// Changes the pointer shape at once but needs no repaint, as nothing in the picture depends on the
// mode. The value is not checked; one that currentShape does not know gets the ordinary shapes.
HRESULT VistrelCtrl::put_MouseMode(std::int16_t v)
{
    mouseMode_ = v;
    updateCursorShape();
    modified_ = true;
    return S_OK;
}

// The two mouse modes win over the position. Otherwise the pointer changes over a cursor, as
// judged by the last known x, except in mouse state 3, where the arrow stays.
QCursor VistrelCtrl::currentShape() const
{
    if (mouseMode_ == ModeZoom)
        return mouseCursor(201);
    if (mouseMode_ == ModeDragScreen)
        return mouseCursor(202);
    if (mouseState_ != 3 && hitCursor(current_.x) >= 0)
        return mouseCursor(211);
    return QCursor(Qt::ArrowCursor);
}

void VistrelCtrl::updateCursorShape()
{
    if (widget_)
        widget_->setCursor(currentShape());
}

HRESULT VistrelCtrl::get_ReadyState(std::int32_t* p)
{
    ZT_OUT(p);
    *p = 4; // complete: the control has no asynchronous loading
    return S_OK;
}

// ---- Methods ------------------------------------------------------------------------------------

HRESULT VistrelCtrl::SetVertPosition(double) { return S_OK; }

// Maps the container's range onto whole scroll units, with one page standing for a width of 1.0,
// and hands it to the strip. For a step of 0.1 and a range of -1 to 1 the page is 10, nMin -9,
// nMax 10 and, for position 0, nPos -4, which is the middle of the resulting slider range -9 to 1.
// Without a container or members the strip keeps its last state.
HRESULT VistrelCtrl::SetHorPosition(double HorPos)
{
    if (!graphics_ || !std::isfinite(HorPos))
        return S_OK;
    std::int32_t count = 0;
    if (FAILED(graphics_->get_Count(&count)) || count <= 0)
        return S_OK;
    double lo = -0.5, hi = 0.5;
    if (FAILED(graphics_->get_GraphicsStartPos(&lo)) || FAILED(graphics_->get_GraphicsFinishPos(&hi)))
        return S_OK;
    // The added half rounds to the nearest whole number. The limits kept by put_HorStep give pages
    // from 1 to 1000.
    const int page = static_cast<int>(std::trunc(1.0 / horStep_ + 0.5));
    auto toInt = [](double v) {
        // Converting a double outside the int range is undefined, so the value is clamped first;
        // half the range leaves room for the page arithmetic on nPos.
        return static_cast<int>(std::clamp(std::trunc(v), double(INT32_MIN / 2), double(INT32_MAX / 2)));
    };
    // The clamp in toInt lets a NaN through, so such limits must be stopped here.
    if (!std::isfinite(lo) || !std::isfinite(hi))
        return S_OK;
    const int nMin = toInt(page * lo + 0.5);
    const int nMax = toInt(page * hi + 0.5);
    const int nPos = toInt(page * HorPos) - page / 2 + 1;
    if (bar_)
        bar_->setScrollInfo(nMin, nMax, page, nPos);
    return S_OK;
}

// The value steers draw in three ways. With 0 the curves are drawn on a copy and leave nothing
// behind; with -1 they pile up in the background without a time limit; a positive value wipes them
// once the background is older than that many clock ticks.
HRESULT VistrelCtrl::SetPersistenceTime(std::int32_t lPersistenceTime)
{
    persistence_ = lPersistenceTime;
    return S_OK;
}

HRESULT VistrelCtrl::AddGraphicFromFile(BSTR FileName, std::int32_t* pResult)
{
    // The result pointer is optional here, unlike the outputs guarded by ZT_OUT.
    if (pResult)
        *pResult = 0;
    if (SUCCEEDED(ensureGraphics())) {
        ComPtr<IVornGraphic> g;
        graphics_->AddFromFile(FileName, g.put());
    }
    invalidate();
    return S_OK;
}

// Members are numbered from 1. One that cannot be fetched is skipped instead of ending the search,
// and null means that none qualified. The returned pointer holds its own reference.
ComPtr<IVornGraphic> VistrelCtrl::firstGraphic(bool visibleOnly) const
{
    if (!graphics_)
        return nullptr;
    std::int32_t count = 0;
    if (FAILED(graphics_->get_Count(&count)))
        return nullptr;
    for (std::int32_t i = 1; i <= count; ++i) {
        ComPtr<IVornGraphic> g;
        if (FAILED(graphics_->get_Item(i, g.put())) || !g)
            continue;
        if (!visibleOnly || graphicVisible(g.get()))
            return g;
    }
    return nullptr;
}

// Shows or hides one of the two cursors. A null graphic means the first visible one; an object
// that is not an IVornGraphic leaves the cursor on the graphic it had. An index other than 0 or 1
// changes nothing, yet the control is still redrawn.
HRESULT VistrelCtrl::EnableCursor(std::int16_t nIndex, bool bEnable, IDispatch* pIGraphic)
{
    if (nIndex == 0 || nIndex == 1) {
        VistrelCursor& c = *cursors_[nIndex];
        if (bEnable) {
            if (pIGraphic) {
                ComPtr<IVornGraphic> g;
                if (SUCCEEDED(pIGraphic->QueryInterface(IID_IVornGraphic, g.putVoid())) && g)
                    c.setGraphic(g.get());
            } else {
                // The temporary pointer keeps the graphic alive until setGraphic has returned.
                c.setGraphic(firstGraphic(true).get());
            }
            // Spreads the cursors over thirds of the window: at a width of 600 cursor 0 starts at
            // 200 and cursor 1 at 400. Enabling a cursor that is already visible moves it back
            // there.
            c.moveToPixel(clientWidth() * (nIndex + 1) / 3);
        }
        c.setVisible(bEnable);
        // Track mode requires both cursors to be visible, so hiding either one ends it.
        if (!bEnable)
            trackMode_ = false;
    }
    redrawNow();
    return S_OK;
}

HRESULT VistrelCtrl::IsCursorEnabled(std::int16_t sIndex, bool* pEnabled)
{
    ZT_OUT(pEnabled);
    *pEnabled = (sIndex == 0 || sIndex == 1) && cursors_[sIndex]->visible();
    return S_OK;
}

// Switching on is silently ignored unless both cursors are visible; switching off works in any
// state. Callers can check the outcome with IsTrackModeEnabled.
HRESULT VistrelCtrl::EnableTrackMode(bool bEnable)
{
    if (cursors_[0]->visible() && cursors_[1]->visible())
        trackMode_ = bEnable;
    else if (!bEnable)
        trackMode_ = false;
    redrawNow();
    return S_OK;
}

HRESULT VistrelCtrl::IsTrackModeEnabled(bool* pEnabled)
{
    ZT_OUT(pEnabled);
    *pEnabled = trackMode_;
    return S_OK;
}

// The returned pointer is counted and must be released by the caller. An index other than 0 or 1
// gives null with S_OK.
HRESULT VistrelCtrl::GetCursor(std::int16_t sIndex, IDispatch** ppCursor)
{
    ZT_OUT(ppCursor);
    *ppCursor = nullptr;
    if (sIndex == 0 || sIndex == 1) {
        *ppCursor = static_cast<IVistrelCursor*>(cursors_[sIndex].get());
        (*ppCursor)->AddRef();
    }
    return S_OK;
}

// Both cursors are checked, as they may sit on the same graphic. A detached cursor stays visible
// and is then placed by the branch of drawCursor that works without a graphic.
HRESULT VistrelCtrl::DetachCursorForRemovedChannel(IDispatch* pIVornBuffer)
{
    if (!pIVornBuffer)
        return S_OK;
    for (auto& c : cursors_) {
        IVornGraphic* g = c->graphic();
        if (!g)
            continue;
        ComPtr<IVornBuffer> b;
        // One object answers through different interface pointers: compare identities.
        if (SUCCEEDED(g->get_Buffer(b.put())) && b && zt::com::sameObject(b.get(), pIVornBuffer))
            c->setGraphic(nullptr);
    }
    return S_OK;
}

// Only the change between zero and nonzero matters: going from 1 to 2 keeps the cached background.
HRESULT VistrelCtrl::SetPrinting(std::int32_t bVal)
{
    // The cached background carries the grid of the other kind: the next paint draws it afresh.
    if ((bVal != 0) != (printing_ != 0))
        bgDirty_ = true;
    printing_ = bVal;
    return S_OK;
}

HRESULT VistrelCtrl::AboutBox()
{
    runAboutBox(widget_);
    return S_OK;
}

VistrelCursor* VistrelCtrl::cursor(int index) const
{
    return index == 0 || index == 1 ? cursors_[index].get() : nullptr;
}

void VistrelCtrl::fireCursorPositionChanged(int index, IDispatch* cursor)
{
    if (events_)
        events_->fire(dispid::CursorPositionChanged, static_cast<std::int32_t>(index), cursor);
}

// ---- Window -------------------------------------------------------------------------------------

HRESULT VistrelCtrl::CreateControlWindow(QWidget* parent, QWidget** ppWidget)
{
    // The window is created once; a later call returns the existing one and ignores its parent
    // argument.
    if (!widget_) {
        auto* w = new VistrelWidget(*this, parent);
        widget_ = w;
        // The strip must exist before onSize below, which places and shows it.
        bar_ = new VistrelBar(*this, w);
        w->resize(extent_.cx, extent_.cy);
        // A host sets its colours after the window exists.
        put_GridColor(0x0000FFFF);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, Qt::black);
        w->setPalette(pal);
        updateCursorShape();
        onSize(w->width(), w->height());
    }
    if (ppWidget)
        *ppWidget = widget_;
    return S_OK;
}

HRESULT VistrelCtrl::GetControlWindow(QWidget** ppWidget)
{
    ZT_OUT(ppWidget);
    *ppWidget = widget_;
    return S_OK;
}

// Sizes come from the differences of the edges, so {10, 20, 410, 320} gives 400 by 300. An
// inverted rectangle becomes a zero-sized widget, and onSize then leaves the layout alone.
HRESULT VistrelCtrl::SetObjectRects(const gdi::RECT* pPos, const gdi::RECT*)
{
    ZT_OUT(pPos);
    extent_ = {pPos->right - pPos->left, pPos->bottom - pPos->top};
    if (widget_) {
        widget_->setGeometry(pPos->left, pPos->top, std::max(extent_.cx, 0), std::max(extent_.cy, 0));
        // A hidden window hears of its size only when shown; the layout must not wait for that.
        onSize(widget_->width(), widget_->height());
    }
    return S_OK;
}

// Lets a host render into its own device through the same path as a window paint. If the size
// differs from the window's, the cached bitmap is rebuilt for it and again at the next window
// paint.
HRESULT VistrelCtrl::Draw(std::uint32_t dwAspect, gdi::Dc* dc, const gdi::RECT* bounds)
{
    if (dwAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!dc || !bounds)
        return E_POINTER;
    draw(*dc, *bounds);
    return S_OK;
}

int VistrelCtrl::clientWidth() const { return widget_ ? widget_->width() : extent_.cx; }
int VistrelCtrl::clientHeight() const { return widget_ ? widget_->height() : extent_.cy; }

// Margins wider than the window would turn the rectangle inside out; the swaps keep left <= right
// and top <= bottom. With a width of 60 and margins of 50 and 20 the edges 50 and 40 become 40 and
// 50.
gdi::RECT VistrelCtrl::plotRect() const
{
    gdi::RECT r{margins_.left, margins_.top, clientWidth() - margins_.right, clientHeight() - margins_.bottom};
    if (r.right < r.left)
        std::swap(r.left, r.right);
    if (r.bottom < r.top)
        std::swap(r.top, r.bottom);
    return r;
}

void VistrelCtrl::onSize(int width, int height)
{
    // An empty size is ignored, so the last usable extent and layout survive it.
    if (width <= 0 || height <= 0)
        return;
    extent_ = {width, height};
    bgDirty_ = true;
    invalidate();
    if (bar_) {
        // The strip takes the bottom 16 pixels and leaves a 16 pixel corner free: at 400 by 300 it
        // sits at y 284 and is 384 wide.
        bar_->setGeometry(0, height - 16, std::max(width - 16, 0), 16);
        bar_->layoutChildren();
        bar_->show();
    }
}


// While inPaint_ is set, redrawNow and reportFailure put their work off until the paint is over.
// The painter is declared before the Dc built on it, so it is destroyed after it.
void VistrelCtrl::onPaint(VistrelWidget& w)
{
    QPainter painter(&w);
    gdi::Dc dc(painter);
    inPaint_ = true;
    draw(dc, gdi::RECT{0, 0, w.width(), w.height()});
    inPaint_ = false;
}

// ---- Paint --------------------------------------------------------------------------------------

void VistrelCtrl::reportFailure(const char* what, std::uint32_t count)
{
    // snprintf cuts a longer text to fit and still terminates it.
    char text[128];
    std::snprintf(text, sizeof text, "%s\nNCount = %u", what, count);
    std::string message = text;
    // A box opened inside the paint would paint again under it: tell the user once it is over.
    if (inPaint_ && widget_)
        QTimer::singleShot(0, widget_.data(), [message] { zt::ui::messageBox(message); });
    else
        zt::ui::messageBox(message);
}

// Finds the label font height for the device by trial: the layout code proposes heights and the
// callback returns how tall the text really comes out. The result is cached by resolution and
// mapping, so ordinary repaints skip the search.
void VistrelCtrl::fitFont(const gdi::Dc& dc, gdi::Font& font)
{
    // The resolution is a divisor below, so a device that reports 0 must not get through.
    const int dpi = std::max(dc.GetDeviceCaps(gdi::LOGPIXELSY), 1);
    // The fitted height depends only on the device's resolution and mapping: measured once per kind.
    const FontKey key{dpi, dc.GetMapMode(), dc.GetWindowExt().cy, dc.GetViewportExt().cy};
    if (fontKey_ && *fontKey_ == key) {
        font.CreateFont(fontHeight_, 0, 400, false, false, false, gdi::kLabelFace);
        return;
    }
    // Measuring has to select trial fonts into the device, but the previous font is put back each
    // time, so the caller sees no change.
    gdi::Dc& mdc = const_cast<gdi::Dc&>(dc);
    const gdi::Font* old = mdc.currentFont();
    const int height = layout::fitLabelFontHeight([&](int h) {
        gdi::Font f(h, 0, 400, false, false, false, gdi::kLabelFace);
        mdc.SelectObject(&f);
        gdi::SIZE ext = mdc.GetTextExtent("21");
        // The trial font dies at the end of the callback and must not still be selected then.
        mdc.SelectObject(old);
        gdi::POINT pts[2] = {{0, 0}, {0, ext.cy}};
        mdc.LPtoDP(pts, 2);
        // The y axis may point upwards in some mapping modes, which would make the difference
        // negative.
        const long long px = std::llabs(static_cast<long long>(pts[1].y) - pts[0].y);
        // Converts pixels to hundredths of a millimetre, 2540 to the inch: 12 pixels at 96 dpi
        // give 317.
        return static_cast<int>(px * 2540 / dpi);
    });
    fontKey_ = key;
    fontHeight_ = height;
    font.CreateFont(height, 0, 400, false, false, false, gdi::kLabelFace);
}

void VistrelCtrl::readWindow(double& start, double& finish, double& min, double& max) const
{
    // Without a common value (or a member) the container leaves its outputs alone or fails;
    // the values without a container stand in then.
    start = -1, finish = 1, min = -1, max = 1;
    if (!graphics_)
        return;
    double v = 0;
    if (v = start; SUCCEEDED(graphics_->get_Start(&v)) && std::isfinite(v))
        start = v;
    if (v = finish; SUCCEEDED(graphics_->get_Finish(&v)) && std::isfinite(v))
        finish = v;
    if (v = min; SUCCEEDED(graphics_->get_Min(&v)) && std::isfinite(v))
        min = v;
    if (v = max; SUCCEEDED(graphics_->get_Max(&v)) && std::isfinite(v))
        max = v;
}

// Redraws the cached bitmap with fill, grid and axis labels, which also wipes any curves
// accumulated in it. It relies on margins_ already being set for this paint. False means the
// bitmap could not be created.
bool VistrelCtrl::drawBackground(gdi::Dc& target, gdi::Dc& bg, int w, int h, const gdi::Font& font)
{
    if (bgSize_.cx != w || bgSize_.cy != h || !bgBitmap_.isCreated()) {
        bgBitmap_.DeleteObject();
        // Cleared before the attempt, so that after a failure the next paint sees a size mismatch
        // and tries again.
        bgSize_ = {0, 0};
        if (!bgBitmap_.CreateCompatibleBitmap(&target, w, h))
            return false;
        bgSize_ = {w, h};
    }
    bg.SelectObject(&bgBitmap_);
    const gdi::RECT all{0, 0, w, h};
    gdi::Brush back(translated(backColor_));
    bg.FillRect(all, &back);
    // Built from the size passed in rather than from plotRect, because a host's Draw may use
    // another size than the window.
    const gdi::RECT plot{std::min(margins_.left, w - margins_.right), std::min(margins_.top, h - margins_.bottom),
                         std::max(margins_.left, w - margins_.right), std::max(margins_.top, h - margins_.bottom)};
    const gdi::COLORREF grid = translated(gridColor_);
    if (gridVisible_) {
        if (printing_) {
            gdi::Pen pen(gdi::PS_DOT, 0, grid);
            const gdi::Pen* old = bg.SelectObject(&pen);
            for (const layout::Line& l : layout::printGridLines(plot, numHorDiv_, numVertDiv_)) {
                bg.MoveTo(l.from);
                bg.LineTo(l.to);
            }
            // The pen is local to this block and must be out of the device before it is destroyed.
            bg.SelectObject(old);
        } else {
            for (const gdi::POINT& p : layout::screenGridPoints(plot, numHorDiv_, numVertDiv_))
                bg.SetPixel(p.x, p.y, grid);
        }
    }
    double start, finish, min, max;
    readWindow(start, finish, min, max);
    const gdi::Font* oldFont = bg.SelectObject(&font);
    bg.SetTextColor(grid);
    bg.SetBkMode(gdi::TRANSPARENT);
    // Measures with whatever font bg holds at the time of the call, so the label font has to be
    // selected first.
    auto measure = [&bg](std::string_view s) { return bg.GetTextExtent(s); };
    // Frequency labels go into the strip below the plot, level labels into the column to its left.
    for (layout::Label& l : layout::frequencyLabels(measure, gdi::RECT{margins_.left, h - margins_.bottom, w - margins_.right, h},
                                                    numHorDiv_, start, finish))
        bg.DrawText(l.text, &l.rect, l.format);
    for (layout::Label& l :
         layout::levelLabels(measure, gdi::RECT{0, margins_.top, margins_.left, h - margins_.bottom}, numVertDiv_, min, max))
        bg.DrawText(l.text, &l.rect, l.format);
    bg.SelectObject(oldFont);
    // The persistence time counts from this moment.
    bgTime_ = clock_();
    return true;
}

// Composes the picture off screen in a fixed order: font, margins, background, curves, cursors,
// band, copy. Each step uses the results of the earlier ones; the margins, for example, need the
// font and place the grid, the labels and the curves.
void VistrelCtrl::draw(gdi::Dc& target, const gdi::RECT& bounds)
{
    const std::uint32_t count = ++g_paintCount;
    const int w = bounds.right - bounds.left;
    const int h = bounds.bottom - bounds.top;
    if (w <= 0 || h <= 0)
        return;

    gdi::Font font;
    fitFont(target, font);

    gdi::Dc bg;
    if (!bg.CreateCompatibleDC(&target)) {
        reportFailure("Vistrel: BackgroundDC failed", count);
        return;
    }
    bg.SetMapMode(target.GetMapMode());
    std::int32_t members = 0;
    // Margins depend on the values shown, so without members the last ones stay in force.
    if (graphics_ && SUCCEEDED(graphics_->get_Count(&members)) && members > 0) {
        double start, finish, min, max;
        readWindow(start, finish, min, max);
        // Measured where the labels are drawn, in the font they are drawn with.
        const gdi::Font* old = bg.SelectObject(&font);
        margins_ = layout::margins([&bg](std::string_view s) { return bg.GetTextExtent(s); }, h, numVertDiv_, min,
                                   max, finish);
        bg.SelectObject(old);
    }
    const std::uint32_t now = clock_();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ticks. The value -1 is tested first because the cast would turn it into a very long but
    // finite time.
    const bool expired = persistence_ != -1 && now - bgTime_ > static_cast<std::uint32_t>(persistence_);
    const bool resized = bgSize_.cx != w || bgSize_.cy != h || !bgBitmap_.isCreated();
    if (expired || bgDirty_ || resized) {
        if (!drawBackground(target, bg, w, h, font)) {
            reportFailure("Vistrel: BackgroundDC failed", count);
            return;
        }
        // Cleared only after success, so a failed background is attempted again at the next paint.
        bgDirty_ = false;
    }
    // Needed when the background was still good: drawBackground did not run and the fresh device
    // has no cached bitmap selected.
    bg.SelectObject(&bgBitmap_);

    // With persistence the spectra go into the background itself and stay until it is redrawn.
    gdi::Dc work;
    gdi::Bitmap workBitmap;
    gdi::Dc* surface = &bg;
    // Without persistence the copy is made before the curves are drawn, so the cached bitmap stays
    // free of them.
    if (persistence_ == 0) {
        if (!work.CreateCompatibleDC(&target)) {
            reportFailure("Vistrel: BasicDC-1 failed", count);
            return;
        }
        work.SetMapMode(target.GetMapMode());
        if (!workBitmap.CreateCompatibleBitmap(&target, w, h)) {
            reportFailure("Vistrel: bitmap-1 failed", count);
            return;
        }
        work.SelectObject(&workBitmap);
        work.BitBlt(0, 0, w, h, &bg, 0, 0, gdi::SRCCOPY);
        surface = &work;
    }

    gdi::RECT plot{margins_.left, margins_.top, w - margins_.right, h - margins_.bottom};
    if (plot.right < plot.left)
        std::swap(plot.left, plot.right);
    if (plot.bottom < plot.top)
        std::swap(plot.top, plot.bottom);
    if (graphics_) {
        ComPtr<IViewObject> view;
        if (SUCCEEDED(graphics_->QueryInterface(IID_IViewObject, view.putVoid())) && view)
            view->Draw(DVASPECT_CONTENT, surface, &plot);
        // Refreshes the strip, since the container's range may have changed since the last paint.
        SetHorPosition(0);
        SetVertPosition(0);
    }

    // The curves are now part of the cached bitmap. Cursors and band must not stay in it, so they
    // go onto a copy made at this point.
    if (persistence_ != 0) {
        if (!work.CreateCompatibleDC(&target)) {
            reportFailure("Vistrel: Basic-2 failed", count);
            return;
        }
        work.SetMapMode(target.GetMapMode());
        if (!workBitmap.CreateCompatibleBitmap(&target, w, h)) {
            reportFailure("Vistrel: bitmat-2 failed", count);
            return;
        }
        work.SelectObject(&workBitmap);
        work.BitBlt(0, 0, w, h, &bg, 0, 0, gdi::SRCCOPY);
        surface = &work;
    }
    // Whichever branch ran, surface now points to work, so this device is no longer needed.
    bg.DeleteDC();

    for (auto& c : cursors_)
        if (c->visible())
            drawCursor(*surface, *c);

    // The smaller x becomes the left edge, so dragging from 300 back to 120 gives a band from 120
    // to 300. Starting at -1 puts the top edge outside the picture.
    if (mouseState_ == 1) {
        gdi::RECT band{std::min(anchor_.x, current_.x), -1, std::max(anchor_.x, current_.x), h};
        surface->DrawFocusRect(band);
    }

    target.BitBlt(bounds.left, bounds.top, w, h, surface, 0, 0, gdi::SRCCOPY);
    // workBitmap is declared after work and so is destroyed first; the device holding it has to go
    // before that.
    work.DeleteDC();
}

// Finds the cursor's pixel, records it, then draws the marker, the handle and the line. A cursor
// on a graphic follows its curve; one without takes its scale from the first graphic and keeps its
// own y. The early returns leave the recorded pixel untouched and fire no event.
void VistrelCtrl::drawCursor(gdi::Dc& dc, VistrelCursor& c)
{
    IVornGraphic* g = c.graphic();
    const gdi::COLORREF colour = translated(cursorColor(g));
    gdi::RECT r = plotRect();
    int x = 0, y = 0;
    bool marker = false;
    if (g) {
        if (!graphicVisible(g))
            return; // nothing of a cursor on a hidden trace shows; its place stays as it was
        r = graphicRect(g);
        if (r.IsRectEmpty())
            r = plotRect();
        double start = 0, finish = 0;
        g->get_Start(&start);
        g->get_Finish(&finish);
        ComPtr<IVornBuffer> buffer;
        double bufferFinish = 0;
        // A cursor beyond the end of the buffered data has no curve point to ask for, so its x is
        // extended along the graphic's scale. With start 0, finish 100 and a rectangle from 50 to
        // 450, position 110 lands at 490.
        if (SUCCEEDED(g->get_Buffer(buffer.put())) && buffer && SUCCEEDED(buffer->get_Finish(&bufferFinish)) &&
            bufferFinish < c.position()) {
            const double d = finish - start;
            if (d == 0 || !std::isfinite(d))
                return;
            const double px = r.left + std::trunc((c.position() - start) * (r.right - r.left) / d);
            // Checked before the cast, since converting an oversized double to int is undefined.
            if (!std::isfinite(px) || std::fabs(px) > gdi::kCoordLimit)
                return;
            x = static_cast<int>(px);
            y = 0;
        } else {
            std::int32_t cx = 0, cy = 0;
            // Outside the drawn stretch the cursor is not drawn in this paint.
            if (g->HorzValueToCoords(c.position(), &cx, &cy) != S_OK)
                return;
            x = cx;
            y = cy;
        }
        marker = true;
    } else {
        // Hidden graphics count here too, because only the scale is wanted. If no usable scale is
        // found the cursor goes to the middle of the window.
        ComPtr<IVornGraphic> first = firstGraphic(false);
        gdi::RECT fr = graphicRect(first.get());
        double start = 0, finish = 0;
        if (first && !fr.IsRectEmpty() && SUCCEEDED(first->get_Start(&start)) &&
            SUCCEEDED(first->get_Finish(&finish)) && finish != start) {
            r = fr;
            const double px = r.left + std::trunc((c.position() - start) * (r.right - r.left) / (finish - start) + 0.5);
            x = std::isfinite(px) && std::fabs(px) < gdi::kCoordLimit ? static_cast<int>(px) : clientWidth() / 2;
        } else {
            x = clientWidth() / 2;
        }
        y = c.pixelY();
    }
    c.setPixel(x, y);

    // Rounds up, so any non-empty plot gives at least 1: a height of 400 gives t 2 and s 3, a
    // height of 401 gives t 3 and s 4.
    const int t = (r.bottom - r.top + 199) / 200;
    const int s = t * 3 / 2;
    if (marker) {
        gdi::Pen markerPen(gdi::PS_SOLID, 1, colour);
        const gdi::Pen* old = dc.SelectObject(&markerPen);
        // An empty brush leaves the curve visible inside the marker square.
        const gdi::Brush* oldBrush = dc.SelectObject(gdi::StockBrush(gdi::NULL_BRUSH));
        dc.Rectangle(x - t, y - t, x + t, y + t);
        dc.SelectObject(oldBrush);
        dc.SelectObject(old);
    }
    {
        gdi::Pen edge(gdi::PS_SOLID, 1, colour);
        gdi::Brush fill(colour);
        const gdi::Pen* old = dc.SelectObject(&edge);
        const gdi::Brush* oldBrush = dc.SelectObject(&fill);
        // A triangle hanging from the top edge with its tip at the cursor's x; the line below
        // starts at that tip.
        const gdi::POINT tri[3] = {{x - s, r.top}, {x, r.top + s}, {x + s, r.top}};
        dc.Polygon(tri, 3);
        dc.SelectObject(oldBrush);
        dc.SelectObject(old);
    }
    {
        // The line style tells the cursors apart even when they share a colour: dashes for 0, dots
        // for 1.
        gdi::Pen line(c.index() == 0 ? gdi::PS_DASH : gdi::PS_DOT, 1, colour);
        const gdi::Pen* old = dc.SelectObject(&line);
        dc.MoveTo(x, r.top + s);
        dc.LineTo(x, r.bottom);
        dc.SelectObject(old);
    }
    // Fired each time a cursor is drawn, not only when it has moved, and before the finished
    // picture reaches the target. The pixel is already recorded, so a handler reading the cursor
    // gets current values.
    fireCursorPositionChanged(c.index(), static_cast<IVistrelCursor*>(&c));
}

} // namespace zt::vistrel
