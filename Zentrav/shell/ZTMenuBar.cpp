#include "shell/ZTMenuBar.h"

#include <QEvent>

ZTMenuBar::ZTMenuBar(QWidget* parent) : QMenuBar(parent) { setObjectName("ZTMenuBar"); }

bool ZTMenuBar::event(QEvent* e)
{
    const bool handled = QMenuBar::event(e);
    // The corner buttons arrive and leave as children of the bar.
    if (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved)
        SyncButtons();
    return handled;
}

void ZTMenuBar::SyncButtons()
{
    updateGeometry();
    update();
}
