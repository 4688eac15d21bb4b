#pragma once
// What the property bars share: their button-face background and how they make a page.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "gdi/types.h"
#endif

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

// Creates a page made by a factory (or a stand-in) as a child of `parent`; null when there is no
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
