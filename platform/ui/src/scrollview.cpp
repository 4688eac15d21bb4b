#include "ui/scrollview.h"

#include "gdi/dc.h"
#include "ui/application.h"
#include "uicore/ids.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QWindow>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace zt::ui {

namespace {
// One paint at a time in the whole program: a paint that would start inside another is deferred.
bool g_painting = false;

// Steps a Qt scroll bar holds comfortably; larger ranges are scaled down onto it.
constexpr std::int64_t kBarSteps = std::int64_t(1) << 30;

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// How often a view looks whether a paint its waiters need can still come.
constexpr int kPaintWatchMs = 50;
} // namespace

ScrollView::ScrollView(QWidget* parent) : QAbstractScrollArea(parent)
{
    paintWatch_.setInterval(kPaintWatchMs);
    connect(&paintWatch_, &QTimer::timeout, this, [this] {
        if (!canPaint())
            releasePainted();
    });
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent); // nothing is erased before a paint
    viewport()->setAutoFillBackground(false);
    viewport()->setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, o](int action) { onBarAction(o, action); });
        connect(bar, &QAbstractSlider::sliderReleased, this, [this, o] {
            onScroll(o, sb::ThumbPosition, axis(o).info.trackPos);
            onScroll(o, sb::EndScroll, axis(o).info.pos);
        });
    }
}

ScrollView::~ScrollView()
{
    markDead();
    releaseHandle();
    releasePainted();
}

void ScrollView::onDraw(gdi::Dc&) {}

void ScrollView::onSize(int, int) {}

void ScrollView::invalidate() { viewport()->update(); }

bool ScrollView::paintInProgress() { return g_painting; }

void ScrollView::redrawNow()
{
    if (g_painting)
        viewport()->update(); // a nested paint would be dropped; this one comes after
    else
        viewport()->repaint();
}

void ScrollView::releasePainted()
{
    paintWatch_.stop();
    std::vector<std::function<void()>> done;
    done.swap(painted_);
    for (auto& p : done)
        if (p)
            p();
}

bool ScrollView::canPaint() const
{
    const QWindow* win = window()->windowHandle();
    return isVisible() && viewport()->width() > 0 && viewport()->height() > 0 && win && win->isExposed() &&
           !window()->isMinimized() && !viewport()->visibleRegion().isEmpty();
}

void ScrollView::onRedrawRequest(std::function<void()> painted)
{
    // Nothing will be painted for a hidden, empty, unexposed (minimised) or covered view (another
    // window maximised over it, say): the waiter goes on at once instead of waiting for a paint
    // that does not come.
    if (!canPaint()) {
        if (painted)
            painted();
        return;
    }
    painted_.push_back(std::move(painted));
    viewport()->update();
    // The view may yet be covered or its window hidden before the paint is due, and then Qt drops
    // the paint: the waiters are looked after until it comes.
    if (!paintWatch_.isActive())
        paintWatch_.start();
}

bool ScrollView::isViewVisible() const
{
    const QWidget* top = window();
    return top && isVisibleTo(top);
}

void ScrollView::paintEvent(QPaintEvent*)
{
    if (g_painting) {
        viewport()->update();
        return;
    }
    g_painting = true;
    {
        QPainter painter(viewport());
        gdi::Dc dc(painter);
        onDraw(dc);
    }
    ++paints_;
    g_painting = false;
    releasePainted();
    // Bars refresh their command states after every paint.
    if (Application* app = Application::instance())
        app->requestIdleUpdate();
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    onSize(viewport()->width(), viewport()->height());
}

void ScrollView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    releasePainted();
}

// ---- scrolling ----

void ScrollView::setScrollInfo(Qt::Orientation o, std::int64_t min, std::int64_t max, std::int64_t page,
                               std::int64_t pos)
{
    Axis& a = axis(o);
    if (max < min)
        max = min;
    page = std::clamp<std::int64_t>(page, 0, max - min + 1);
    a.info.min = min;
    a.info.max = max;
    a.info.page = page;
    a.info.pos = std::clamp(pos, min, a.lastPos());
    a.info.trackPos = a.info.pos;
    const std::int64_t span = max - min;
    const bool fitsDirectly = span <= kBarSteps && min >= -kBarSteps && max <= kBarSteps;
    a.base = fitsDirectly ? 0 : min;
    a.scale = fitsDirectly ? 1 : std::max<std::int64_t>(1, ceilDiv(span, kBarSteps));
    applyToBar(o);
}

ScrollInfo ScrollView::scrollInfo(Qt::Orientation o) const { return axis(o).info; }

void ScrollView::setScrollPos(Qt::Orientation o, std::int64_t pos)
{
    Axis& a = axis(o);
    setScrollInfo(o, a.info.min, a.info.max, a.info.page, pos);
}

void ScrollView::showScrollBar(Qt::Orientation o, bool show)
{
    const Qt::ScrollBarPolicy p = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (o == Qt::Horizontal)
        setHorizontalScrollBarPolicy(p);
    else
        setVerticalScrollBarPolicy(p);
}

void ScrollView::applyToBar(Qt::Orientation o)
{
    const Axis& a = axis(o);
    QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    syncingBar_ = true;
    // The bar's maximum is the last position: max - page + 1 (max itself is inclusive).
    bar->setRange(a.toBar(a.info.min), a.toBar(a.lastPos()));
    bar->setPageStep(static_cast<int>(std::max<std::int64_t>(a.scale == 1 ? 0 : 1, a.info.page / a.scale)));
    bar->setSingleStep(1);
    bar->setValue(a.toBar(a.info.pos));
    syncingBar_ = false;
}

void ScrollView::onBarAction(Qt::Orientation o, int action)
{
    if (syncingBar_)
        return;
    QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    Axis& a = axis(o);
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = sb::LineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = sb::LineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = sb::PageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = sb::PageDown; break;
    case QAbstractSlider::SliderToMinimum: code = sb::Top; break;
    case QAbstractSlider::SliderToMaximum: code = sb::Bottom; break;
    case QAbstractSlider::SliderMove: code = sb::ThumbTrack; break;
    default: return;
    }
    if (code == sb::ThumbTrack) {
        // A scaled bar's steps do not meet the last position exactly: its end stands for it.
        const int v = bar->sliderPosition();
        a.info.trackPos = v >= bar->maximum() ? a.lastPos() : std::clamp(a.fromBar(v), a.info.min, a.lastPos());
    }
    else
        bar->setSliderPosition(a.toBar(a.info.pos)); // the bar moves only when the view sets a position
    onScroll(o, code, code == sb::ThumbTrack ? a.info.trackPos : a.info.pos);
}

void ScrollView::onScroll(Qt::Orientation, int, std::int64_t) {}

std::intptr_t ScrollView::onMessage(const Message& m)
{
    if (m.msg == msg::HScroll || m.msg == msg::VScroll) {
        const Qt::Orientation o = m.msg == msg::HScroll ? Qt::Horizontal : Qt::Vertical;
        const int code = static_cast<int>(loWord(m.wParam));
        onScroll(o, code, code == sb::ThumbTrack || code == sb::ThumbPosition ? axis(o).info.trackPos
                                                                                : axis(o).info.pos);
    }
    return 0;
}

// ---- input ----

void ScrollView::onMouse(QMouseEvent*) {}
void ScrollView::onWheel(QWheelEvent*) {}
void ScrollView::onContextMenu(QPoint) {}
void ScrollView::onDropFiles(const std::vector<std::string>&) {}

void ScrollView::mousePressEvent(QMouseEvent* e) { onMouse(e); }
void ScrollView::mouseReleaseEvent(QMouseEvent* e) { onMouse(e); }
void ScrollView::mouseDoubleClickEvent(QMouseEvent* e) { onMouse(e); }

void ScrollView::mouseMoveEvent(QMouseEvent* e)
{
    if (std::optional<Qt::CursorShape> c = cursorAt(e->position().toPoint()))
        viewport()->setCursor(*c);
    onMouse(e);
}

void ScrollView::wheelEvent(QWheelEvent* e) { onWheel(e); }

bool ScrollView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::Leave)
        onMouseLeave();
    return QAbstractScrollArea::viewportEvent(e);
}

void ScrollView::contextMenuEvent(QContextMenuEvent* e) { onContextMenu(e->globalPos()); }

void ScrollView::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void ScrollView::dropEvent(QDropEvent* e)
{
    std::vector<std::string> paths;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile())
            paths.push_back(QFile::encodeName(u.toLocalFile()).toStdString());
    e->acceptProposedAction();
    if (!paths.empty())
        onDropFiles(paths);
}

} // namespace zt::ui
