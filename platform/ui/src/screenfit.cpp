#include "ui/screenfit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zt::ui {

namespace {

long long overlapArea(const QRect& a, const QRect& b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : static_cast<long long>(common.width()) * common.height();
}

} // namespace

QRect fitClientRect(const QRect& client, const QMargins& frame, const std::vector<QRect>& areas)
{
    if (areas.empty())
        return client;
    const QRect outer = client.marginsAdded(frame);
    for (const QRect& area : areas)
        if (area.contains(outer))
            return client;
    const QRect* best = &areas.front();
    long long bestOverlap = overlapArea(outer, *best);
    for (const QRect& area : areas) {
        const long long o = overlapArea(outer, area);
        if (o > bestOverlap) {
            best = &area;
            bestOverlap = o;
        }
    }
    const QRect area = *best;
    QRect r = outer;
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    r.moveLeft(std::clamp(r.left(), area.left(), area.right() + 1 - r.width()));
    r.moveTop(std::clamp(r.top(), area.top(), area.bottom() + 1 - r.height()));
    return r.marginsRemoved(frame);
}

namespace {

QMargins frameOf(const QWidget* window)
{
    const QRect client = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                    outer.bottom() - client.bottom());
}

// A window manager draws its frame around a window once the window is shown, and nothing tells
// the window: fitted when it was shown, a window from a larger screen took the whole screen for
// its client and its caption lay above the screen. The watch fits the window again at its next
// event (a paint, a move, an activation) after its frame came or changed; a window that keeps its
// frame is left where the operator puts it.
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QWidget* window) : QObject(window), window_(window) { window->installEventFilter(this); }
    QMargins fitted;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Paint:
        case QEvent::WindowActivate:
            if (watched == window_ && window_->isVisible() && frameOf(window_) != fitted) fitOnScreen(window_);
            break;
        default: break;
        }
        return false;
    }

private:
    QWidget* window_;
};

} // namespace

bool fitOnScreen(QWidget* window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen())
        return false;
    FrameWatch* watch = nullptr;
    for (QObject* child : window->children())
        if ((watch = dynamic_cast<FrameWatch*>(child))) break;
    if (!watch) watch = new FrameWatch(window);
    std::vector<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            areas.push_back(s->availableGeometry());
    const QRect client = window->geometry();
    const QMargins frame = frameOf(window);
    watch->fitted = frame;
    const QRect fitted = fitClientRect(client, frame, areas);
    if (fitted == client)
        return false;
    window->setGeometry(fitted);
    return true;
}

} // namespace zt::ui
