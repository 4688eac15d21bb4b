#include "ui/screenfit.h"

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

bool fitOnScreen(QWidget* window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen())
        return false;
    std::vector<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.push_back(primary->availableGeometry());
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            areas.push_back(s->availableGeometry());
    const QRect client = window->geometry();
    const QRect outer = window->frameGeometry();
    const QMargins frame(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                         outer.bottom() - client.bottom());
    const QRect fitted = fitClientRect(client, frame, areas);
    if (fitted == client)
        return false;
    window->setGeometry(fitted);
    return true;
}

} // namespace zt::ui
