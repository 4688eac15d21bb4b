#include "panels/ZTBarLayout.h"

#include <algorithm>
#include <vector>

#include <QVariant>

#include "panels/ZTPrprtTabCtrl.h"
#include "ui/dialog.h"
#include "ui/tabctrl.h"

namespace {

// Page tab control and window around pages of this size: W + 5 by H + T + 7 and W + 10 by
// H + T + 12, T the height of the page tabs.
constexpr int kTabsExtra = 5;
constexpr int kWindowExtra = 10;
// Where the objects' tab control keeps the size its pages need.
constexpr const char* kNaturalSize = "zt_bar_natural_size";

QSize PageNeed(const QWidget* page)
{
    if (auto* d = qobject_cast<const zt::ui::Dialog*>(page); d && d->isCreated())
        return d->fittedSize();
    return page->minimumSize().expandedTo(page->size());
}

} // namespace

QSize ZTLayoutBarContent(zt::ui::TabControl* objects, int width)
{
    if (!objects)
        return {};
    // Without tabs the control keeps the size its owner gave it, and the bar what it needed
    // last, unless the owner emptied the control.
    if (objects->getItemCount() == 0) {
        if (objects->size().isEmpty())
            objects->setProperty(kNaturalSize, QVariant());
        return {};
    }
    struct Window {
        QWidget* window;
        ZTPrprtTabCtrl* pages;
        QSize need; // of the largest page
    };
    std::vector<Window> windows;
    int windowW = 0, windowH = 0;
    for (QWidget* w : objects->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == objects->tabBar() || w->isWindow())
            continue;
        auto* pages = w->findChild<ZTPrprtTabCtrl*>(QString(), Qt::FindDirectChildrenOnly);
        QSize need;
        for (int i = 0; pages && i < pages->getItemCount(); ++i)
            if (QWidget* page = pages->GetPage(i))
                need = need.expandedTo(PageNeed(page));
        if (!pages || need.isEmpty()) {
            // Nothing to fit: the window keeps the size its bar gave it.
            windowW = std::max(windowW, w->width());
            windowH = std::max(windowH, w->height());
            windows.push_back({w, nullptr, {}});
            continue;
        }
        const int t = pages->TabRowHeight();
        windowW = std::max(windowW, need.width() + kWindowExtra);
        windowH = std::max(windowH, need.height() + t + kWindowExtra + 2);
        windows.push_back({w, pages, need});
    }
    const int t = objects->getItemCount() > 0 ? objects->itemRect(0).height() : 0;
    const QSize natural(windowW + kTabsExtra, windowH + t + kTabsExtra);
    objects->setProperty(kNaturalSize, natural);
    const int across = std::max(natural.width(), width);
    objects->resize(across, std::max(natural.height(), objects->height()));
    for (const Window& w : windows) {
        if (!w.pages) {
            w.window->resize(std::max(w.window->width(), across - kTabsExtra), w.window->height());
            continue;
        }
        const int tabRow = w.pages->TabRowHeight();
        const int pageW = across - kTabsExtra - kWindowExtra;
        w.window->resize(pageW + kWindowExtra, w.need.height() + tabRow + kWindowExtra + 2);
        w.pages->resize(pageW + kTabsExtra, w.need.height() + tabRow + kTabsExtra + 2);
        for (int i = 0; i < w.pages->getItemCount(); ++i)
            if (QWidget* page = w.pages->GetPage(i))
                page->resize(pageW, std::max(PageNeed(page).height(), page->height()));
    }
    return natural;
}

QSize ZTBarNaturalSize(const zt::ui::TabControl* objects)
{
    if (!objects)
        return {};
    const QVariant natural = objects->property(kNaturalSize);
    return natural.isValid() ? natural.toSize() : objects->size();
}

QSize ZTBarFixedLayout(const zt::ui::TabControl* objects)
{
    if (!objects)
        return QSize(6, 6);
    return QRect(objects->pos(), ZTBarNaturalSize(objects)).adjusted(-3, -3, 3, 3).size();
}
