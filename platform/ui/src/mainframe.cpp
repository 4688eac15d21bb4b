/*
 * Runs the main window of a multiple-document application: its children, commands, bars, status
 * panes and stored bar layout. children_ decides which children count, even where the QMdiArea
 * disagrees, and lastActive_ stands in while the area reports none active. commandRoute lists the
 * command targets from the active view outwards, and updateCmdUI refreshes menus, tool bars and
 * panes from their handlers. A layout applied by loadBarStateAtStart leaves a mark in the profile;
 * barStateShown must follow once the window is up, or the next start sets that layout aside.
 */
#include "ui/mainframe.h"

#include "ui/application.h"
#include "ui/barlayout.h"
#include "ui/childframe.h"
#include "uicore/uiservices.h"
#include "win/registry.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>
#include <QWidgetAction>

#include <algorithm>
#include <cmath>
#include <functional>

namespace zt::ui {

namespace {
QString toQt(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// The prompt of a command: the first line of its string.
std::string promptOf(CommandId id)
{
    // A command and its string share one number. From "Open a file\nOpen" the prompt is "Open a
    // file"; the rest is the tool tip. Without a string the prompt is empty.
    std::string s = findString(StringId{id.value}).value_or(std::string());
    if (auto nl = s.find('\n'); nl != std::string::npos)
        s.resize(nl);
    return s;
}

// A submenu's own action is only a way down to its items and gets no state itself. Actions without
// a command id keep the state they have.
void updateActionsOf(QWidget* w, const CommandRouter& router)
{
    for (QAction* a : w->actions()) {
        if (a->isSeparator())
            continue;
        if (QMenu* m = a->menu()) {
            updateActionsOf(m, router);
            continue;
        }
        if (const CommandId id = actionCommand(a); id.value != 0)
            applyCommandState(a, router.queryState(id));
    }
}
} // namespace

// Returns n rectangles that cover the area in order, lane by lane. Five windows give
// floor(sqrt(5)) = 2 cells per lane and (5 + 1) / 2 = 3 lanes, filled with 2, 2 and 1.
std::vector<QRect> tileRects(int n, QRect area, bool sideBySide)
{
    std::vector<QRect> out;
    if (n <= 0 || area.isEmpty())
        return out;
    // Work in "lanes" (columns side by side, rows otherwise) of cells.
    const int perLane = std::max(1, static_cast<int>(std::floor(std::sqrt(static_cast<double>(n)))));
    const int lanes = (n + perLane - 1) / perLane;
    const int laneSpan = sideBySide ? area.width() : area.height();
    const int cellSpanTotal = sideBySide ? area.height() : area.width();
    int placed = 0;
    for (int lane = 0; lane < lanes; ++lane) {
        // The last lane takes what is left, and its fewer cells are larger. The count of lanes is
        // rounded up, so at least one cell remains for it.
        const int cells = (lane == lanes - 1) ? n - placed : perLane;
        // Each border is computed from the whole span, so rounding does not add up and no gap
        // stays at the end: 100 pixels in 3 lanes split at 0, 33, 66 and 100.
        const int l0 = laneSpan * lane / lanes;
        const int l1 = laneSpan * (lane + 1) / lanes;
        for (int c = 0; c < cells; ++c) {
            const int c0 = cellSpanTotal * c / cells;
            const int c1 = cellSpanTotal * (c + 1) / cells;
            if (sideBySide)
                out.emplace_back(area.left() + l0, area.top() + c0, l1 - l0, c1 - c0);
            else
                out.emplace_back(area.left() + c0, area.top() + l0, c1 - c0, l1 - l0);
        }
        placed += cells;
    }
    return out;
}

MainFrame::MainFrame(QWidget* parent) : QMainWindow(parent), mdi_(new QMdiArea(this))
{
    setCentralWidget(mdi_);
    setAcceptDrops(true);
    mdi_->setActivationOrder(QMdiArea::CreationOrder);
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
        // Deactivation (focus left the area) keeps the last active child.
        if (auto* child = qobject_cast<ChildFrame*>(w))
            noteChildActivated(child);
    });

    on(cmd::WindowNew, [this] { onWindowNew(); });
    on(cmd::WindowTileVert, [this] { tileVertically(); });
    on(cmd::WindowTileHorz, [this] { tileHorizontally(); });
    on(cmd::WindowCascade, [this] { cascade(); });
    // Window commands need a child to act on.
    for (CommandId id : {cmd::WindowNew, cmd::WindowTileVert, cmd::WindowTileHorz, cmd::WindowCascade})
        onUpdate(id, [this](CmdUI& ui) { ui.enable(activeChild() != nullptr); });
    // The offset from the first id is the index in children_, the same numbering rebuildWindowList
    // gives its entries. An index beyond the list is ignored, as when a child has closed in the
    // meantime.
    onRange(cmd::FirstMdiChild, CommandId{cmd::FirstMdiChild.value + 255}, [this](CommandId id) {
        const std::size_t i = id.value - cmd::FirstMdiChild.value;
        if (i < children_.size())
            activateChild(children_[i]);
    });
    onUpdateRange(cmd::FirstMdiChild, CommandId{cmd::FirstMdiChild.value + 255}, [this](CmdUI& ui) {
        const std::size_t i = ui.id().value - cmd::FirstMdiChild.value;
        ui.enable(i < children_.size());
        ui.setCheck(i < children_.size() && children_[i] == activeChild() ? 1 : 0);
    });
    // The first frame takes these three process-wide roles; a later one leaves them with their
    // holder.
    if (auto* app = Application::instance())
        if (!app->mainFrame())
            app->setMainFrame(this);
    if (!mainWindowHandle().isAlive())
        setMainWindowHandle(handle());
    if (!activeViewSource())
        setActiveViewSource(this);
}

MainFrame::~MainFrame()
{
    // Gone without ending the process: the layout applied at the start did not cost it.
    barStateShown();
    // Each role is given back only if this frame still holds it, since another may have taken it
    // over. The handle is compared here, before releaseHandle lets it go.
    if (mainWindowHandle() == handle())
        setMainWindowHandle(WindowHandle());
    if (activeViewSource() == this)
        setActiveViewSource(nullptr);
    releaseHandle();
    if (auto* app = Application::instance(); app && app->mainFrame() == this)
        app->setMainFrame(nullptr);
    // Children still open go now, while this frame is whole: they must not call back into a
    // half-destroyed main frame, and their views leave their documents as they go.
    disconnect(mdi_, nullptr, this, nullptr);
    const std::vector<ChildFrame*> children = children_;
    // With main_ cleared, a child has no frame to report to when the area destroys it below.
    for (ChildFrame* c : children)
        c->main_ = nullptr;
    children_.clear();
    lastActive_ = nullptr;
    windowMenu_ = nullptr;
    windowListActions_.clear();
    // Deleted by hand because Qt would otherwise delete the area in the base class destructor,
    // after the members of this class are gone.
    delete mdi_;
    mdi_ = nullptr;
}

std::vector<ChildFrame*> MainFrame::childFrames() const { return children_; }

ChildFrame* MainFrame::activeChild() const
{
    // A child on its way out may still be the area's active window until the area lets it go.
    if (auto* c = qobject_cast<ChildFrame*>(mdi_->activeSubWindow());
        c && std::find(children_.begin(), children_.end(), c) != children_.end())
        return c;
    // The area forgets its active child while focus is elsewhere (a dock): keep the last one.
    if (lastActive_ && std::find(children_.begin(), children_.end(), lastActive_) != children_.end())
        return lastActive_;
    return nullptr;
}

View* MainFrame::activeView() const
{
    ChildFrame* c = activeChild();
    return c ? c->activeView() : nullptr;
}

Document* MainFrame::activeDocument() const
{
    View* v = activeView();
    return v ? v->document() : nullptr;
}

// Moves activation from the old child's view to the new one's: the old view is told first, then
// the new, and each learns of the other. A repeated call for the same child switches no views, so
// the area's signal and unregisterChild may both report one change.
void MainFrame::noteChildActivated(ChildFrame* child)
{
    if (child == lastActive_) {
        child->noteActivated();
        return;
    }
    View* oldView = lastActive_ ? lastActive_->activeView() : nullptr;
    // Set before the views are told, so that a nested call for the same child takes the short way
    // above.
    lastActive_ = child;
    if (oldView)
        oldView->onActivateView(false, child->activeView(), oldView);
    if (View* v = child->activeView())
        v->onActivateView(true, v, oldView);
    child->noteActivated();
    emit childActivated(child);
    if (auto* app = Application::instance())
        app->requestIdleUpdate();
}

void MainFrame::activateChild(ChildFrame* child)
{
    // Only asks the area; the bookkeeping follows when its subWindowActivated signal reaches
    // noteChildActivated.
    if (child)
        mdi_->setActiveSubWindow(child);
}

void MainFrame::mdiNext()
{
    if (children_.empty())
        return;
    auto it = std::find(children_.begin(), children_.end(), activeChild());
    // Without an active child the search ends at end(), and the first test keeps it from being
    // advanced further. Past the last child it starts again at the first.
    if (it == children_.end() || ++it == children_.end())
        it = children_.begin();
    activateChild(*it);
}

void MainFrame::maximizeChild(ChildFrame* child)
{
    if (child)
        child->showMaximized();
}

// Returns true if the new child should open maximized, because the active one is, and leaves its
// geometry alone. Otherwise it places the child and returns false.
bool MainFrame::placeNewChild(ChildFrame* child)
{
    ChildFrame* active = activeChild();
    if (active && active != child && active->isMaximized())
        return true;
    const QRect area = mdi_->viewport()->rect();
    // At least 8 pixels, so that children stay visibly offset under a style with a tiny title bar.
    const int step = std::max(child->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, child), 8);
    // The default size of a new child: three quarters of the area, never below its own minimum.
    const QSize size = QSize(area.width() * 3 / 4, area.height() * 3 / 4).expandedTo(child->minimumSizeHint());
    QPoint at(0, 0);
    // Looks from the newest child back to the first one that is neither hidden nor minimized, and
    // steps from there: a child at (30, 30) with a step of 30 puts the new one at (60, 60). If
    // that child is maximized, its position says nothing and the corner is used.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        ChildFrame* c = *it;
        if (c == child || c->isHidden() || c->isMinimized())
            continue;
        if (!c->isMaximized())
            at = c->geometry().topLeft() + QPoint(step, step);
        break;
    }
    // Back to the top-left corner before the child, and with it its caption, would leave the area.
    if (!area.contains(QRect(at, size)))
        at = QPoint(0, 0);
    child->setGeometry(QRect(at, size));
    return false;
}

void MainFrame::tile(bool sideBySide)
{
    std::vector<ChildFrame*> shown;
    for (ChildFrame* c : children_)
        if (!c->isHidden() && !c->isMinimized())
            shown.push_back(c);
    const std::vector<QRect> rects = tileRects(static_cast<int>(shown.size()), mdi_->viewport()->rect(), sideBySide);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Restored first, so that the tile becomes the child's visible geometry.
        if (shown[i]->isMaximized())
            shown[i]->showNormal();
        shown[i]->setGeometry(rects[i]);
    }
}

// Vertical means that the dividing lines are vertical: the children stand side by side.
void MainFrame::tileVertically() { tile(true); }
void MainFrame::tileHorizontally() { tile(false); }
void MainFrame::cascade() { mdi_->cascadeSubWindows(); }

ChildFrame* MainFrame::onWindowNew()
{
    ChildFrame* active = activeChild();
    Document* doc = activeDocument();
    // Without a document there is nothing to show in a second window, and no message is given; a
    // document without a template, or a failed frame, is reported.
    if (!doc)
        return nullptr;
    if (!doc->docTemplate()) {
        messageBox(str::CommandFailed);
        return nullptr;
    }
    DocTemplate* t = doc->docTemplate();
    Frame* f = t->createNewFrame(*doc, active);
    if (!f) {
        messageBox(str::CommandFailed);
        return nullptr;
    }
    t->initialUpdateFrame(*f, *doc, true);
    // Null if the template made a frame of another kind, although that frame exists and has been
    // initialised.
    return dynamic_cast<ChildFrame*>(f);
}

void MainFrame::setMenuResource(const MenuResource& resource)
{
    // The window menu was part of the old bar. It is forgotten together with its list, and no
    // children are listed until setWindowMenu names a menu of the new bar.
    menuBar()->clear();
    windowMenu_ = nullptr;
    windowListActions_.clear();
    fillMenuBar(menuBar(), resource, this);
    // The prompt pane tells what the highlighted item does, and goes back to "Ready" after.
    std::function<void(QWidget*)> hook = [&](QWidget* w) {
        // The function captures itself by reference to recurse, which holds because it runs only
        // during this call. The connected lambdas outlive it and capture just this and the id.
        for (QAction* a : w->actions()) {
            if (QMenu* m = a->menu()) {
                connect(m, &QMenu::aboutToHide, this, [this] { setPromptText({}); });
                hook(m);
            } else if (const CommandId id = actionCommand(a); id.value != 0) {
                connect(a, &QAction::hovered, this, [this, id] { showCommandPrompt(id); });
            }
        }
    };
    hook(menuBar());
}

void MainFrame::setWindowMenu(QMenu* menu)
{
    // A null menu is allowed: rebuildWindowList then does nothing.
    windowMenu_ = menu;
    windowListActions_.clear();
    rebuildWindowList();
}

// Null both for a position outside the bar and for an item that opens no popup.
QMenu* MainFrame::menuBarPopup(int pos) const
{
    const auto acts = menuBar()->actions();
    if (pos < 0 || pos >= acts.size())
        return nullptr;
    return acts[pos]->menu();
}

void MainFrame::rebuildWindowList()
{
    if (!windowMenu_)
        return;
    // Only the entries recorded by the last rebuild are removed, so the menu's fixed commands
    // stay.
    for (QAction* a : windowListActions_) {
        windowMenu_->removeAction(a);
        delete a;
    }
    windowListActions_.clear();
    if (children_.empty())
        return;
    windowListActions_.push_back(windowMenu_->addSeparator());
    for (std::size_t i = 0; i < children_.size(); ++i) {
        // The third child, with index 2, is shown as "&3" and its title and carries the id
        // FirstMdiChild + 2, which the range handler in the constructor turns back into index 2.
        QAction* a = windowMenu_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(children_[i]->windowTitle()));
        setActionCommand(a, CommandId{cmd::FirstMdiChild.value + static_cast<std::uint32_t>(i)});
        windowListActions_.push_back(a);
    }
}

QToolBar* MainFrame::addToolBarFromButtons(ControlId barId, const QString& title,
                                           const std::vector<ToolBarButton>& buttons)
{
    auto* bar = new QToolBar(title, this);
    // saveState and restoreState recognise a bar by its object name, so the name is derived from
    // the fixed id. A changed name would no longer match a stored layout.
    bar->setObjectName(QStringLiteral("bar%1").arg(barId.value));
    for (const ToolBarButton& b : buttons) {
        // An id of 0 stands for a separator.
        if (b.id.value == 0) {
            bar->addSeparator();
            continue;
        }
        QString text = toQt(b.text);
        if (text.isEmpty()) {
            // The tip is the second line of the command's string.
            std::string s = findString(StringId{b.id.value}).value_or(std::string());
            // From "Open a file\nOpen" the tip is "Open"; a string of one line is used whole.
            auto nl = s.find('\n');
            text = toQt(nl == std::string::npos ? s : s.substr(nl + 1));
        }
        QAction* a = bar->addAction(b.icon, text);
        setActionCommand(a, b.id);
        connect(a, &QAction::triggered, this, [this, id = b.id] { execute(id, 0); });
        connect(a, &QAction::hovered, this, [this, id = b.id] { showCommandPrompt(id); });
    }
    // Leaving the bar puts "Ready" back, as closing a menu does.
    bar->installEventFilter(this);
    addToolBar(Qt::TopToolBarArea, bar);
    toolBars_.emplace_back(barId, bar);
    return bar;
}

QToolBar* MainFrame::toolBarById(ControlId barId) const
{
    for (const auto& [id, bar] : toolBars_)
        if (id == barId)
            return bar;
    return nullptr;
}

// Finds real buttons only: an action that wraps a widget is passed over. The first bar with a
// match wins.
QAction* MainFrame::toolBarAction(CommandId id) const
{
    for (const auto& [barId, bar] : toolBars_)
        for (QAction* a : bar->actions())
            if (!qobject_cast<QWidgetAction*>(a) && actionCommand(a) == id)
                return a;
    return nullptr;
}

// Puts a widget in the place of the first button with this command. On success the tool bar owns
// the widget; if no button matches, false is returned and the widget stays with the caller.
bool MainFrame::replaceButton(CommandId id, QWidget* widget, ControlId controlId)
{
    for (const auto& [barId, bar] : toolBars_) {
        for (QAction* a : bar->actions()) {
            if (actionCommand(a) != id)
                continue;
            // Inserted before the button while that is still in the bar, since the button marks
            // the place.
            QAction* w = bar->insertWidget(a, widget);
            setActionCommand(w, CommandId{}); // the control speaks for itself by its own id
            bar->removeAction(a);
            // Deleted later, because the call may come from a signal of this very action.
            a->deleteLater();
            controls_.emplace_back(controlId, widget);
            return true;
        }
    }
    return false;
}

QWidget* MainFrame::findControl(ControlId id) const
{
    for (const auto& [cid, w] : controls_)
        if (cid == id)
            return w;
    return nullptr;
}

// Rebuilds the panes from scratch in the order of the ids, so a label obtained from pane() before
// the call is no longer valid.
void MainFrame::setIndicators(const std::vector<ControlId>& ids)
{
    for (auto& [id, label] : panes_) {
        statusBar()->removeWidget(label);
        delete label;
    }
    panes_.clear();
    for (ControlId id : ids) {
        auto* label = new QLabel(statusBar());
        label->setObjectName(QStringLiteral("pane%1").arg(id.value));
        // The separator id marks the prompt pane. It stretches over the free width, while the
        // others are permanent widgets at the right end that a temporary message does not cover.
        if (id == ctl::Separator) {
            label->setText(toQt(loadString(str::Ready)));
            statusBar()->addWidget(label, 1);
        } else {
            if (id == ctl::IndicatorCaps || id == ctl::IndicatorNum || id == ctl::IndicatorScroll) {
                // Lock-key state cannot be read portably: the pane shows its name, greyed.
                static const char* names[] = {"CAP", "NUM", "SCRL"};
                // Relies on the three ids being consecutive: the one after IndicatorCaps gives
                // index 1, "NUM".
                label->setText(QString::fromLatin1(names[id.value - ctl::IndicatorCaps.value]));
                label->setEnabled(false);
            }
            label->setFrameShape(QFrame::Panel);
            label->setFrameShadow(QFrame::Sunken);
            statusBar()->addPermanentWidget(label);
        }
        panes_.emplace_back(id, label);
    }
}

QLabel* MainFrame::pane(ControlId id) const
{
    for (const auto& [pid, label] : panes_)
        if (pid == id)
            return label;
    return nullptr;
}

// Empty text means "Ready". Without a prompt pane the call has no effect.
void MainFrame::setPromptText(const std::string& text)
{
    if (QLabel* p = pane(ctl::Separator))
        p->setText(text.empty() ? toQt(loadString(str::Ready)) : toQt(text));
}

bool MainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == captionBar_ && captionCorner_) {
        // Each of these events can change the bar's width, its menus or its corner widgets. The
        // filter sees them before the bar does, so placing is only scheduled here; the event
        // itself is passed on.
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
        case QEvent::ActionRemoved:
            schedulePlaceCaptionCorner();
            break;
        default:
            break;
        }
    }
    if (event->type() == QEvent::Leave)
        for (const auto& [barId, bar] : toolBars_)
            if (bar == watched)
                setPromptText({});
    return QMainWindow::eventFilter(watched, event);
}

// Unlike setPromptText, this leaves the pane blank for a command without a prompt instead of
// showing "Ready".
void MainFrame::showCommandPrompt(CommandId id)
{
    if (QLabel* p = pane(ctl::Separator))
        p->setText(toQt(promptOf(id)));
}

std::string MainFrame::promptText() const
{
    QLabel* p = pane(ctl::Separator);
    return p ? p->text().toLatin1().toStdString() : std::string();
}

// Null and repeated bars are ignored. The frame does not own the bars, so a bar must be removed
// before it is destroyed.
void MainFrame::addCmdUIBar(CmdUIBar* bar)
{
    if (bar && std::find(bars_.begin(), bars_.end(), bar) == bars_.end())
        bars_.push_back(bar);
}

void MainFrame::removeCmdUIBar(CmdUIBar* bar) { std::erase(bars_, bar); }

void MainFrame::updateCmdUI()
{
    for (const auto& [barId, bar] : toolBars_)
        updateActionsOf(bar, *this);
    updateActionsOf(menuBar(), *this);
    // Panes: a pane is enabled (shows its text) only while its update handler says so; key-lock
    // panes have no portable state and keep their text.
    for (const auto& [id, label] : panes_) {
        if (id == ctl::Separator)
            continue;
        // A pane's id doubles as the command id of its update handler.
        CmdUI ui(CommandId{id.value});
        if (updateCommand(ui)) {
            // A handler that says nothing about the state leaves the pane enabled. Without a
            // handler the pane is not touched.
            label->setEnabled(ui.enabled().value_or(true));
            if (ui.text())
                label->setText(toQt(*ui.text()));
        }
    }
    // Loops over a copy, because a bar's update may add or remove bars and so invalidate iterators
    // into bars_.
    const std::vector<CmdUIBar*> bars = bars_;
    for (CmdUIBar* b : bars)
        b->onUpdateCmdUI(*this);
}

void MainFrame::recalcLayout()
{
    // Lays out at once instead of waiting for the queued layout request.
    if (QLayout* l = layout())
        l->activate();
    updateGeometry();
}

// The frame takes over the widget and deletes the one before it; passing the present widget again
// changes nothing, and null just removes it.
void MainFrame::setCaptionCornerWidget(QWidget* widget)
{
    if (widget == captionCorner_)
        return;
    delete captionCorner_.data();
    captionCorner_ = widget;
    if (!widget)
        return;
    QMenuBar* bar = menuBar();
    // The menu bar may have been exchanged since the last call, so the event filter moves to the
    // new one.
    if (captionBar_ != bar) {
        if (captionBar_)
            captionBar_->removeEventFilter(this);
        captionBar_ = bar;
        bar->installEventFilter(this);
    }
    // Changing the parent hides a widget; placeCaptionCorner shows it again if there is room.
    widget->setParent(bar);
    placeCaptionCorner();
}

QWidget* MainFrame::captionCornerWidget() const { return captionCorner_; }

void MainFrame::schedulePlaceCaptionCorner()
{
    // Several events before the queue runs lead to a single placement.
    if (captionPlacePending_)
        return;
    captionPlacePending_ = true;
    // After the bar has laid out its own corner widgets.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before placing, so that a change during the placement can schedule another.
            captionPlacePending_ = false;
            placeCaptionCorner();
        },
        Qt::QueuedConnection);
}

void MainFrame::placeCaptionCorner()
{
    QWidget* w = captionCorner_;
    if (!w || !captionBar_ || w->parentWidget() != captionBar_)
        return;
    constexpr int kGap = 4;
    const QSize size = w->sizeHint();
    int right = captionBar_->width();
    // The free space ends at the leftmost visible corner widget. One at x 0 stands before the
    // menus and sets no limit.
    for (Qt::Corner corner : {Qt::TopRightCorner, Qt::TopLeftCorner}) {
        QWidget* c = captionBar_->cornerWidget(corner);
        if (c && c != w && !c->isHidden() && c->x() > 0)
            right = std::min(right, c->x());
    }
    // QRect::right is the last column inside, so one is added to get the first free one. Hidden
    // menus take no room.
    int menusEnd = 0;
    for (QAction* a : captionBar_->actions())
        if (a->isVisible())
            menusEnd = std::max(menusEnd, captionBar_->actionGeometry(a).right() + 1);
    const int left = right - kGap - size.width();
    // In a bar 800 wide without corner widgets, a widget of 120 would start at 800 - 4 - 120 =
    // 676, so it shows only while the menus end at 672 or before. It is hidden rather than
    // squeezed, and comes back when a later placement finds room.
    if (left < menusEnd + kGap || size.height() > captionBar_->height()) {
        w->hide();
        return;
    }
    w->setGeometry(left, (captionBar_->height() - size.height()) / 2, size.width(), size.height());
    w->show();
    w->raise();
}

void MainFrame::onDropFiles(const std::vector<std::string>&) {}

// The most specific target comes first, so a view can handle a command before its document, child
// frame, main frame or the application. The list is built anew for each call, since the active
// view may change between commands.
std::vector<CommandTarget*> MainFrame::commandRoute() const
{
    std::vector<CommandTarget*> r;
    ChildFrame* child = activeChild();
    View* v = child ? child->activeView() : nullptr;
    if (v) {
        r.push_back(v);
        if (v->document())
            r.push_back(v->document());
    }
    if (child)
        r.push_back(child);
    // The route holds targets that can be changed, while this method is const.
    r.push_back(const_cast<MainFrame*>(this));
    if (Application* app = Application::instance())
        r.push_back(app);
    return r;
}

std::intptr_t MainFrame::onMessage(const Message& m)
{
    switch (m.msg) {
    case msg::Command:
        // 0 means that the command was handled, 1 that nobody took it.
        return dispatchCommandMessage(m.wParam, m.lParam) ? 0 : 1;
    case msg::Close:
        // Leads to closeEvent, which may refuse; the answer is 0 either way.
        close();
        return 0;
    case msg::MdiActivate: {
        // The frame travels as a handle: one that closed while the post waited is dropped.
        auto* child = dynamic_cast<ChildFrame*>(WindowHandle::fromParam(m.wParam).resolve());
        if (!child || std::find(children_.begin(), children_.end(), child) == children_.end())
            return 0;
        // A catch-up that a later activation overtook is stale.
        if (m.lParam == kMdiActivateCatchUp && child != lastActive_)
            return 0;
        activateChild(child);
        return 0;
    }
    default:
        return 0;
    }
}

void MainFrame::registerChild(ChildFrame* child)
{
    // Added at the end, so the numbers in the window menu follow the order of opening.
    children_.push_back(child);
    rebuildWindowList();
}

void MainFrame::unregisterChild(ChildFrame* child)
{
    if (!mdi_)
        return;
    // Worked out before the child leaves the list and lastActive_ is cleared, after which the
    // answer would be lost.
    const bool wasActive = mdi_->activeSubWindow() == child || lastActive_ == child;
    std::erase(children_, child);
    if (lastActive_ == child)
        lastActive_ = nullptr;
    rebuildWindowList();
    if (!wasActive)
        return;
    // As an MDI client does, the child active before the closing one takes its place, so that what
    // runs right after the close (a Deep View switch, a restore) still has an active child.
    const QList<QMdiSubWindow*> history = mdi_->subWindowList(QMdiArea::ActivationHistoryOrder);
    // The history runs from the least to the most recently active, so it is read backwards: with
    // A, B, C and C closing, B is found first. The closing child may still be in it and is passed
    // over.
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        auto* next = qobject_cast<ChildFrame*>(*it);
        if (!next || next == child || std::find(children_.begin(), children_.end(), next) == children_.end())
            continue;
        activateChild(next);
        // The area may not switch while the closing child is still in it: the frame takes the new
        // child as active now, and the area follows once the closing child is gone.
        if (mdi_->activeSubWindow() != next) {
            noteChildActivated(next);
            // When this arrives, activateChild makes the area follow. noteChildActivated then
            // finds lastActive_ already set, so the views are not switched a second time.
            post(handle(), msg::MdiActivate, next->handle().toParam(), kMdiActivateCatchUp);
        }
        break;
    }
}

namespace {
// Raised when the bar layout changes shape, so an older stored layout is not applied.
constexpr int kBarStateVersion = 1;
constexpr std::string_view kBarStateEntry = "State";
// Set while a stored layout is being applied at the start; see loadBarStateAtStart.
constexpr std::string_view kBarStateMark = "Applying";
} // namespace

// Returns the stored layout only if it unwraps and passes the check against the bars' names, so
// that bytes Qt might stumble over never reach restoreState.
std::optional<QByteArray> MainFrame::soundBarState(const win::AppProfile& profile, std::string_view section,
                                                   const QStringList& laterDocks) const
{
    const std::optional<std::vector<std::uint8_t>> bytes = profile.getBinary(section, kBarStateEntry);
    if (!bytes || bytes->empty())
        return std::nullopt;
    // A damaged or older value keeps the default layout; the next save replaces it.
    std::optional<QByteArray> state = unwrapBarLayout(*bytes);
    if (!state)
        return std::nullopt;
    // The bars must exist before a layout is read, because their present names are what it is
    // checked against. Docks created only afterwards are announced by name in laterDocks.
    BarLayoutNames names;
    for (const QToolBar* bar : findChildren<QToolBar*>())
        names.toolBars.push_back(bar->objectName());
    for (const QDockWidget* bar : findChildren<QDockWidget*>())
        names.docks.push_back(bar->objectName());
    names.docks += laterDocks;
    if (!isBarLayoutSound(*state, kBarStateVersion, names))
        return std::nullopt;
    return state;
}

// Applies a layout without leaving a mark, unlike loadBarStateAtStart. False means that none was
// stored, that it did not pass the check, or that Qt refused it.
bool MainFrame::loadBarState(const win::AppProfile& profile, std::string_view section, const QStringList& laterDocks)
{
    const std::optional<QByteArray> state = soundBarState(profile, section, laterDocks);
    return state && restoreState(*state, kBarStateVersion);
}

MainFrame::StartLayout MainFrame::loadBarStateAtStart(win::AppProfile& profile, std::string_view section,
                                                      const QStringList& laterDocks)
{
    if (profile.hasEntry(section, kBarStateMark)) {
        // The last start ended while its layout was being applied or shown: whatever the layout
        // does to Qt, it is not tried again.
        const bool aside = !profile.hasEntry(section, kBarStateEntry) ||
                           profile.setEntryAside(section, kBarStateEntry,
                                                 "a bar layout that the last start did not get past; the "
                                                 "default bars are used");
        // The mark goes only once the layout is out of the way or was not there. If it could not
        // be set aside, the mark stays and the next start skips the layout again.
        if (aside)
            profile.deleteEntry(section, kBarStateMark);
        return StartLayout::SetAside;
    }
    const std::optional<QByteArray> state = soundBarState(profile, section, laterDocks);
    // The mark must be stored before the layout is applied. If it cannot be written, the layout is
    // not tried, since a failed start would then leave no trace.
    if (!state || !profile.writeInt(section, kBarStateMark, 1))
        return StartLayout::Default;
    // The profile is kept by address and must outlive the call to barStateShown, which the
    // destructor makes at the latest. The section is copied, since the caller's text may be gone
    // by then.
    barStateMarkProfile_ = &profile;
    barStateMarkSection_ = std::string(section);
    // On success the mark stays, because showing the window is still ahead.
    if (restoreState(*state, kBarStateVersion))
        return StartLayout::Applied;
    // Qt refused the layout but came back normally, so there is nothing to warn the next start
    // about.
    barStateShown();
    return StartLayout::Default;
}

// Takes the mark away once the layout has proved itself. Without a pending mark, as on a second
// call, it does nothing.
void MainFrame::barStateShown()
{
    if (!barStateMarkProfile_)
        return;
    barStateMarkProfile_->deleteEntry(barStateMarkSection_, kBarStateMark);
    barStateMarkProfile_ = nullptr;
    barStateMarkSection_.clear();
}

bool MainFrame::saveBarState(win::AppProfile& profile, std::string_view section) const
{
    // Saved with the same version that restoreState is given, which refuses any other, and wrapped
    // in the form soundBarState unwraps.
    const QByteArray state = wrapBarLayout(saveState(kBarStateVersion));
    const std::vector<std::uint8_t> bytes(state.begin(), state.end());
    return profile.writeBinary(section, kBarStateEntry, bytes);
}

void MainFrame::closeEvent(QCloseEvent* event)
{
    // The frame's own question comes first, before any document is closed.
    if (!onClose()) {
        event->ignore();
        return;
    }
    Application* app = Application::instance();
    if (app) {
        for (DocTemplate* t : app->docTemplates()) {
            // Documents are closed template by template. A refusal keeps the frame open, but
            // documents of the templates before it are closed by then.
            if (!t->closeAllDocuments()) {
                event->ignore(); // a document refused (unsaved changes kept)
                return;
            }
        }
    }
    event->accept();
    // Only the application's main frame ends the process by closing.
    if (app && app->mainFrame() == this)
        app->requestQuit(0);
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Only files can be loaded: a drag of web addresses alone is refused (the forbidden cursor)
    // rather than taken and then quietly dropped.
    const QMimeData* data = event->mimeData();
    // One local file is enough to accept a mixed drag; dropEvent leaves out the rest.
    bool files = false;
    if (data && data->hasUrls())
        for (const QUrl& u : data->urls())
            files = files || u.isLocalFile();
    if (files)
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainFrame::dropEvent(QDropEvent* event)
{
    // The paths are bytes in the file system's encoding, not Latin-1 like the other strings here.
    std::vector<std::string> paths;
    for (const QUrl& u : event->mimeData()->urls())
        if (u.isLocalFile())
            paths.push_back(QFile::encodeName(u.toLocalFile()).toStdString());
    event->acceptProposedAction();
    // The program the drag came from is usually still in front, so the frame is activated before
    // the files are handled.
    activateWindow();
    if (!paths.empty())
        onDropFiles(paths);
}

} // namespace zt::ui
