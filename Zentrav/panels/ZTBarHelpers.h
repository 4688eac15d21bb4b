#pragma once
// What the property bars share: their button-face background, how they make a page and how a
// tab change hides one bar's window and shows another's.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "gdi/types.h"
#endif

#include <cstdint>

#include <QColor>
#include <QPalette>
#include <QWidget>

// Fills the widget's background with the system button-face colour.
inline void ZTFillWithButtonFace(QWidget* w)
{
    const zt::gdi::COLORREF c = zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(zt::gdi::GetRValue(c), zt::gdi::GetGValue(c), zt::gdi::GetBValue(c)));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Creates a page made by a factory (or a test's own) as a child of `parent`; null when there is no
// page or it cannot be created (it is then deleted).
template <class Page>
Page* ZTMakeBarPage(Page* page, QWidget* parent)
{
    if (!page)
        return nullptr;
    if (!page->CreatePage(parent)) {
        delete page;
        return nullptr;
    }
    return page;
}

// The tab of the bar's window is being left: its window hides.
inline void ZTHideBarWindow(QWidget* window)
{
    if (window)
        window->hide();
}

// The tab of the bar's window was chosen: its window shows at the tab area's origin with the focus.
inline void ZTShowBarWindow(QWidget* window)
{
    if (!window)
        return;
    window->move(2, 2);
    window->show();
    window->setFocus(Qt::OtherFocusReason);
}

// The bar a tab's item data points at; null for an index outside the tabs.
template <class Bar, class Tabs>
Bar* ZTTabItemBar(const Tabs* tabs, int index)
{
    if (!tabs || index < 0 || index >= tabs->getItemCount())
        return nullptr;
    return reinterpret_cast<Bar*>(static_cast<std::intptr_t>(tabs->getItemData(index)));
}

// The tab whose item data is `data`; -1 when there is none.
template <class Tabs>
int ZTFindTabItem(const Tabs* tabs, std::int64_t data)
{
    for (int i = 0; tabs && i < tabs->getItemCount(); ++i)
        if (tabs->getItemData(i) == data)
            return i;
    return -1;
}
