/*
 * An MDI child window that lays out a view with an optional bar to its left and another below, and
 * keeps the main frame and the document informed. It registers with the main frame when built, and
 * activateFrame places it on first showing. Closing runs from closeEvent through onClose, which
 * may refuse, to destroyFrame, which detaches the view at once and leaves deletion to the event
 * loop. destroying_ keeps that teardown from running twice.
 */
#include "ui/childframe.h"

#include "ui/mainframe.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QMdiArea>

namespace zt::ui {

ChildFrame::ChildFrame(MainFrame* main) : QMdiSubWindow(nullptr), main_(main), body_(new QWidget), grid_(new QGridLayout(body_))
{
    setAttribute(Qt::WA_DeleteOnClose, false); // the frame decides when it goes (destroyFrame)
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(0);
    // Spare room goes to the cell at row 0, column 1, where the view sits; the bars keep to the
    // size they ask for.
    grid_->setColumnStretch(1, 1);
    grid_->setRowStretch(0, 1);
    setWidget(body_);
    if (main_) {
        main_->mdiArea()->addSubWindow(this);
        main_->registerChild(this);
    }
}

ChildFrame::~ChildFrame()
{
    releaseHandle();
    // destroyFrame has already unregistered and cleared main_; this serves a frame deleted any
    // other way.
    if (main_)
        main_->unregisterChild(this);
    if (View* v = view()) {
        // The view widget is a child of this window and dies with it; it leaves its document now.
        v->detachFromDocument();
    }
}

void ChildFrame::attachView(View* view)
{
    Frame::attachView(view);
    if (auto* w = dynamic_cast<QWidget*>(view)) {
        grid_->addWidget(w, 0, 1);
        w->setFocus();
    }
}

QWidget* ChildFrame::viewWidget() const { return dynamic_cast<QWidget*>(view()); }

void ChildFrame::setLeftBar(QWidget* bar)
{
    // The old bar goes from the event loop, so one of its own handlers may be the caller. Null
    // just removes it.
    if (left_)
        left_->deleteLater();
    left_ = bar;
    if (bar)
        grid_->addWidget(bar, 0, 0);
}

void ChildFrame::setBottomBar(QWidget* bar)
{
    if (bottom_)
        bottom_->deleteLater();
    bottom_ = bar;
    if (bar)
        grid_->addWidget(bar, 1, 0, 1, 2);
}

void ChildFrame::showLeftBar(bool show)
{
    if (left_)
        left_->setVisible(show);
}

void ChildFrame::showBottomBar(bool show)
{
    if (bottom_)
        bottom_->setVisible(show);
}

// isHidden looks at the bar alone; isVisible would also be false whenever the frame itself is
// hidden.
bool ChildFrame::isLeftBarVisible() const { return left_ && !left_->isHidden(); }
bool ChildFrame::isBottomBarVisible() const { return bottom_ && !bottom_->isHidden(); }

void ChildFrame::setCaptionVisible(bool on)
{
    // Changing a window flag hides the widget, so the state is read first and the frame shown
    // again.
    const bool visible = isVisible();
    setWindowFlag(Qt::FramelessWindowHint, !on);
    if (visible)
        show();
}

bool ChildFrame::isCaptionVisible() const { return !(windowFlags() & Qt::FramelessWindowHint); }

void ChildFrame::setFrameTitle(const std::string& title)
{
    Frame::setFrameTitle(title);
    setWindowTitle(QString::fromLatin1(title.data(), static_cast<qsizetype>(title.size())));
    if (main_)
        main_->rebuildWindowList();
}

void ChildFrame::activateFrame()
{
    if (isHidden()) {
        // placeNewChild is asked only on the first showing; later ones keep the frame's place.
        const bool maximise = !placed_ && main_ && main_->placeNewChild(this);
        placed_ = true;
        if (maximise)
            showMaximized();
        else
            show();
    }
    if (main_)
        main_->activateChild(this);
    noteActivated();
}

void ChildFrame::noteActivated()
{
    if (activatedOnce_)
        return;
    // Set before the hook, so an activation from inside it does not run it again.
    activatedOnce_ = true;
    onFirstActivation();
}

void ChildFrame::destroyFrame()
{
    if (destroying_)
        return;
    destroying_ = true;
    releaseHandle();
    // The view leaves its document at once (which may close the document); the widgets go when
    // control is back in the event loop, so a handler of this frame may still be on the stack.
    if (View* v = view())
        v->detachFromDocument();
    if (main_) {
        main_->unregisterChild(this);
        main_->mdiArea()->removeSubWindow(this);
        // Keeps the destructor from unregistering a second time.
        main_ = nullptr;
    }
    hide();
    deleteLater();
}

bool ChildFrame::onClose()
{
    Document* d = activeDocument();
    // Only the document's last view asks about saving; with two open, one closes without a
    // question.
    if (d && d->views().size() == 1)
        return d->saveModified();
    return true;
}

std::intptr_t ChildFrame::onMessage(const Message& m)
{
    switch (m.msg) {
    case msg::Close:
        close();
        return 0;
    case msg::Command:
        // 0 means the main frame handled the command, 1 that it did not or that there is none.
        return main_ && main_->dispatchCommandMessage(m.wParam, m.lParam) ? 0 : 1;
    default:
        return 0;
    }
}

void ChildFrame::closeEvent(QCloseEvent* event)
{
    event->ignore(); // the frame goes through destroyFrame, never by Qt's own close
    if (destroying_)
        return;
    if (!onClose())
        return;
    destroyFrame();
}

void ChildFrame::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    if (Document* d = activeDocument())
        d->updateFrameCounts();
}

void ChildFrame::hideEvent(QHideEvent* event)
{
    QMdiSubWindow::hideEvent(event);
    // By now destroyFrame has detached the view, so there is no count to update for it.
    if (destroying_)
        return;
    if (Document* d = activeDocument())
        d->updateFrameCounts();
}

} // namespace zt::ui
