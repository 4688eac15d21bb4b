/*
 * Routes drag and drop events of a view's viewport to the view by way of an event filter. Register
 * must come first; until then, and after Revoke, events pass through untouched.
 */
#include "views/ZTOLEDropTarget.h"

#include <QDropEvent>

#include "views/ZTView.h"

ZTOLEDropTarget::~ZTOLEDropTarget() { Revoke(); }

bool ZTOLEDropTarget::Register(ZTView* view)
{
    // One view at a time: a second Register fails until Revoke has cleared the first.
    if (view_ || !view)
        return false;
    view_ = view;
    target_ = view->viewport();
    target_->setAcceptDrops(true);
    target_->installEventFilter(this);
    return true;
}

void ZTOLEDropTarget::Revoke()
{
    if (target_)
        target_->removeEventFilter(this);
    target_ = nullptr;
    view_ = nullptr;
}

bool ZTOLEDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != target_ || !view_)
        return false;
    Qt::DropAction action = Qt::IgnoreAction;
    switch (event->type()) {
    case QEvent::DragEnter: action = view_->OnDragEnter(static_cast<QDragEnterEvent*>(event)); break;
    case QEvent::DragMove: action = view_->OnDragOver(static_cast<QDragMoveEvent*>(event)); break;
    case QEvent::Drop: action = view_->OnDrop(static_cast<QDropEvent*>(event)); break;
    default: return false;
    }
    // Accepted, so no parent sees it; the view's answer is the drop action, "none" refuses it.
    auto* drop = static_cast<QDropEvent*>(event);
    // The cast holds for all three events, since Qt derives the drag enter and move events from
    // QDropEvent.
    drop->setDropAction(action);
    drop->accept();
    return true;
}
