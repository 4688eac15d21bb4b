#include "ui/controlbar.h"

#include "gdi/dc.h"
#include "win/registry.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace zt::ui {

namespace {

constexpr int kMargin = 3;

// The caption strip of an owner-drawn bar.
class Caption : public QWidget {
public:
    Caption(ControlBar* bar, std::function<void(const ItemDraw&)> hook) : QWidget(bar), hook_(std::move(hook))
    {
        setFixedHeight(fontMetrics().height() + 6);
    }
    // The dock places its content below the height its title bar asks for: a widget without a
    // layout asks for none, and the content then lay under the caption.
    QSize sizeHint() const override { return QSize(0, fontMetrics().height() + 6); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        gdi::Dc dc;
        if (!dc.AttachPaint(p)) return;
        ItemDraw d;
        d.dc = &dc;
        d.rect = rect();
        d.row = 0;
        d.focused = hasFocus();
        hook_(d);
        dc.DeleteDC();
    }

private:
    std::function<void(const ItemDraw&)> hook_;
};

// Lines of a page a bar still shows when the main frame is short: below that the bar scrolls.
constexpr int kMinShownLines = 3;

// Holds the bar's body. Across the bar the body's whole width is always there, with room for the
// vertical scroll bar (so that the width does not change when it comes); along the bar it asks for
// the body's whole height but makes do with a few lines and scrolls the rest, so that the bars
// stacked at one edge never make the main frame taller than the screen.
class BarScroller : public QScrollArea {
public:
    explicit BarScroller(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Neither a tab stop of its own nor a taker of the keys its pages pass up.
        setFocusPolicy(Qt::NoFocus);
        // The page's own size where the edge has room; the room left is a filling bar's.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // A bar that fills its edge asks for no more than its few lines: the edge's room goes to the
    // pages' whole lengths first, and what is left to it (a layout short of room shares it out
    // between the bars in proportion to what each asks beyond its minimum).
    QSize sizeHint() const override
    {
        return fills ? minimumSizeHint() : QSize(acrossWidth(), bodyMinimum().height());
    }
    QSize minimumSizeHint() const override
    {
        int shortest = kMinShownLines * fontMetrics().height();
        // A bar that fills its edge shows at least what its content asks for (a tree's first
        // rows): the other bars scroll a little more for it.
        if (fills && content) shortest = std::max(shortest, content->minimumSizeHint().height() + 2 * kMargin);
        return QSize(acrossWidth(), std::min(bodyMinimum().height(), shortest));
    }

    bool fills = false;
    QPointer<QWidget> content;

protected:
    void keyPressEvent(QKeyEvent* e) override { e->ignore(); }
    // Tab and Backtab bring the control they reach into view. The focus leaving a page that is
    // being hidden (a click on another tab) moves on without scrolling: brought to whatever control
    // came next, the bar scrolled the strip just clicked out of view.
    bool focusNextPrevChild(bool next) override
    {
        const QWidget* focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus) && !focus->isVisible()) return QWidget::focusNextPrevChild(next);
        return QScrollArea::focusNextPrevChild(next);
    }

private:
    QSize bodyMinimum() const { return widget() ? widget()->minimumSize() : QSize(); }
    int acrossWidth() const { return bodyMinimum().width() + verticalScrollBar()->sizeHint().width(); }
};

bool vertical(Qt::DockWidgetArea a) { return a == Qt::LeftDockWidgetArea || a == Qt::RightDockWidgetArea; }

std::string barKey(const std::string& key, ControlBar* bar) { return key + "\\Bar" + std::to_string(bar->barId().value); }

} // namespace

ControlBar::ControlBar(ControlId id, const std::string& title, MainFrame* main)
    : QDockWidget(QString::fromLatin1(title), main), id_(id), main_(main), scroller_(new BarScroller(this)),
      body_(new QWidget)
{
    setObjectName(objectNameFor(id));
    scroller_->setWidget(body_);
    setWidget(scroller_);
    body_->installEventFilter(this);
    if (main_) {
        mainHandle_ = main_->handle();
        main_->addCmdUIBar(this);
    }
}

QString ControlBar::objectNameFor(ControlId id) { return QStringLiteral("ZtBar%1").arg(id.value); }

ControlBar::~ControlBar()
{
    if (main_ && mainHandle_.isAlive()) main_->removeCmdUIBar(this);
}

void ControlBar::setFillsEdge(bool fills)
{
    const QSizePolicy::Policy p = fills ? QSizePolicy::Expanding : QSizePolicy::Preferred;
    static_cast<BarScroller*>(scroller_)->fills = fills;
    scroller_->setSizePolicy(p, p);
    scroller_->updateGeometry();
}

void ControlBar::setContent(QWidget* content)
{
    if (content_) content_->removeEventFilter(this);
    content_ = content;
    static_cast<BarScroller*>(scroller_)->content = content;
    if (content_) {
        content_->setParent(body_);
        content_->move(kMargin, kMargin);
        content_->installEventFilter(this);
        content_->show();
    }
    recalcLayout();
}

QSize ControlBar::calcFixedLayout() const
{
    if (!content_) return QSize(2 * kMargin, 2 * kMargin);
    return content_->geometry().adjusted(-kMargin, -kMargin, kMargin, kMargin).size();
}

void ControlBar::recalcLayout()
{
    if (laying_ || (main_ && !mainHandle_.isAlive())) return;
    laying_ = true;
    layoutContent();
    const QSize s = calcFixedLayout();
    const bool changed = body_->minimumSize() != s;
    if (changed) {
        body_->setMinimumSize(s);
        body_->resize(body_->size().expandedTo(s));
        scroller_->updateGeometry();
    }
    laying_ = false;
    if (changed) fitPageAlongEdge();
    if (main_) main_->recalcLayout();
}

void ControlBar::onContentChanged(QWidget*) { recalcLayout(); }

bool ControlBar::fillsEdge() const { return static_cast<BarScroller*>(scroller_)->fills; }

void ControlBar::fitPageAlongEdge()
{
    // The edge keeps the lengths its bars had; a page that grew asks again for its whole length,
    // taken from the bar that fills the edge first (or shared when the edge is short). A filling
    // bar takes what the edge leaves: setting a length of its own would hand the difference to
    // its neighbours instead.
    if (!fillsEdge()) fitAlongEdge({this});
}

void ControlBar::fitAlongEdge(const std::vector<ControlBar*>& pages)
{
    const Qt::DockWidgetArea edge = area();
    if (!main_ || edge == Qt::NoDockWidgetArea || isHidden()) return;
    const Qt::Orientation along = vertical(edge) ? Qt::Vertical : Qt::Horizontal;
    auto length = [along](QSize s) { return along == Qt::Vertical ? s.height() : s.width(); };
    QList<QDockWidget*> docks;
    QList<int> lengths;
    for (ControlBar* b : pages) {
        docks.push_back(b);
        lengths.push_back(length(b->sizeHint()));
    }
    // The edge lays its bars out from the lengths they have, and a short edge takes as much from
    // a filling bar as from each page: one that had more room would keep it while the pages
    // scroll. It goes back to what it asks at least, and takes what the pages leave.
    for (ControlBar* b : dockedOrder(main_, edge))
        if (!b->isHidden() && b->fillsEdge()) {
            docks.push_back(b);
            lengths.push_back(length(b->minimumSizeHint()));
        }
    if (!docks.isEmpty()) main_->resizeDocks(docks, lengths, along);
}

void ControlBar::resizeEvent(QResizeEvent* e)
{
    QDockWidget::resizeEvent(e);
    if (!fillsEdge() || !main_) return;
    // Once the main frame's layout has settled: when the edge itself changed length (the frame was
    // resized, not a splitter dragged between two bars), the room it gained goes to the pages
    // that are shorter than they ask before this bar takes it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            const Qt::DockWidgetArea edge = area();
            if (edge == Qt::NoDockWidgetArea || isHidden()) return;
            std::vector<ControlBar*> pages;
            int edgeLength = 0;
            for (ControlBar* b : dockedOrder(main_, edge)) {
                if (b->isHidden()) continue;
                edgeLength += vertical(edge) ? b->height() : b->width();
                if (!b->fillsEdge()) pages.push_back(b);
            }
            if (edgeLength == fittedEdgeLength_) return;
            fittedEdgeLength_ = edgeLength;
            fitAlongEdge(pages);
        },
        Qt::QueuedConnection);
}

void ControlBar::showEvent(QShowEvent* e)
{
    QDockWidget::showEvent(e);
    // Docked while the frame was hidden, the bar's length was settled before its page was there.
    QMetaObject::invokeMethod(this, [this] { fitPageAlongEdge(); }, Qt::QueuedConnection);
}

bool ControlBar::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == content_ && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) recalcLayout();
    // A wider (or narrower) bar places its content in the width it now has.
    if (watched == body_ && e->type() == QEvent::Resize && !laying_) {
        laying_ = true;
        layoutContent();
        laying_ = false;
    }
    return QDockWidget::eventFilter(watched, e);
}

void ControlBar::setCaptionDraw(std::function<void(const ItemDraw&)> hook)
{
    QWidget* old = titleBarWidget();
    setTitleBarWidget(hook ? new Caption(this, std::move(hook)) : nullptr);
    delete old;
}

void ControlBar::onControlNotify(Notify& n)
{
    auto it = handlers_.find({n.id.value, n.code});
    if (it != handlers_.end()) {
        it->second(n);
        return;
    }
    runNotify(n.id, n.code);
}

Qt::DockWidgetArea ControlBar::area() const
{
    if (isFloating() || !main_) return Qt::NoDockWidgetArea;
    return main_->dockWidgetArea(const_cast<ControlBar*>(this));
}

void dockBars(MainFrame* main, Qt::DockWidgetArea area, const std::vector<ControlBar*>& bars, int size)
{
    if (!main || bars.empty()) return;
    const Qt::Orientation along = vertical(area) ? Qt::Vertical : Qt::Horizontal;
    QList<QDockWidget*> docks;
    QList<int> sizes;
    int index = 0;
    // Appended one after the other, each bar takes the length its page asks for at the next
    // layout (the room left goes to a bar that fills the edge; where the edge is too short, they
    // share it).
    for (ControlBar* b : bars) {
        b->setDockIndex(index++);
        b->setFloating(false);
        main->addDockWidget(area, b, along);
        docks.push_back(b);
        sizes.push_back(size);
    }
    main->resizeDocks(docks, sizes, vertical(area) ? Qt::Horizontal : Qt::Vertical);
}

std::vector<ControlBar*> dockedOrder(MainFrame* main, Qt::DockWidgetArea area)
{
    std::vector<ControlBar*> out;
    if (!main) return out;
    for (ControlBar* b : main->findChildren<ControlBar*>())
        if (!b->isFloating() && main->dockWidgetArea(b) == area) out.push_back(b);
    const bool v = vertical(area);
    std::stable_sort(out.begin(), out.end(), [](ControlBar* a, ControlBar* b) { return a->dockIndex() < b->dockIndex(); });
    // Shown bars take the order the screen shows; hidden ones stay in their slots.
    std::vector<ControlBar*> shown;
    for (ControlBar* b : out)
        if (!b->isHidden()) shown.push_back(b);
    std::stable_sort(shown.begin(), shown.end(), [v](ControlBar* a, ControlBar* b) {
        return v ? a->geometry().top() < b->geometry().top() : a->geometry().left() < b->geometry().left();
    });
    size_t next = 0;
    for (ControlBar*& b : out)
        if (!b->isHidden()) b = shown[next++];
    for (size_t i = 0; i < out.size(); ++i) out[i]->setDockIndex(int(i));
    return out;
}

bool saveBarState(win::Registry& store, const std::string& key, const std::vector<ControlBar*>& bars)
{
    auto batch = store.batch();
    bool ok = true;
    for (ControlBar* b : bars) {
        const std::string k = barKey(key, b);
        const Qt::DockWidgetArea area = b->area();
        int order = 0;
        if (area != Qt::NoDockWidgetArea) {
            const auto docked = dockedOrder(b->mainFrame(), area);
            order = int(std::find(docked.begin(), docked.end(), b) - docked.begin());
        }
        const QRect g = b->geometry();
        const auto root = win::RegRoot::CurrentUser;
        const std::string geo = std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) +
                                "," + std::to_string(g.height());
        ok = ok && batch.setDword(root, k, "Visible", b->isHidden() ? 0 : 1) == win::RegStatus::Ok;
        ok = ok && batch.setDword(root, k, "Area", std::uint32_t(area)) == win::RegStatus::Ok;
        ok = ok && batch.setDword(root, k, "Order", std::uint32_t(order)) == win::RegStatus::Ok;
        ok = ok && batch.setDword(root, k, "Floating", b->isFloating() ? 1 : 0) == win::RegStatus::Ok;
        ok = ok && batch.setString(root, k, "Geometry", geo) == win::RegStatus::Ok;
    }
    // All bars or none: a half-written state would restore bars against each other's order.
    return ok && batch.commit() == win::RegStatus::Ok;
}

int loadBarState(win::Registry& store, const std::string& key, const std::vector<ControlBar*>& bars)
{
    struct Saved {
        ControlBar* bar;
        bool visible;
        Qt::DockWidgetArea area;
        std::uint32_t order;
        bool floating;
        QRect geometry;
    };
    std::vector<Saved> saved;
    for (ControlBar* b : bars) {
        const std::string k = barKey(key, b);
        const auto vis = store.getDword(win::RegRoot::CurrentUser, k, "Visible");
        const auto area = store.getDword(win::RegRoot::CurrentUser, k, "Area");
        const auto order = store.getDword(win::RegRoot::CurrentUser, k, "Order");
        const auto floating = store.getDword(win::RegRoot::CurrentUser, k, "Floating");
        const auto geo = store.getString(win::RegRoot::CurrentUser, k, "Geometry");
        if (!vis || !area || !order || !floating || !geo) continue;
        const std::uint32_t a = *area;
        const bool knownArea = a == Qt::LeftDockWidgetArea || a == Qt::RightDockWidgetArea ||
                               a == Qt::TopDockWidgetArea || a == Qt::BottomDockWidgetArea || a == Qt::NoDockWidgetArea;
        if (!knownArea || *vis > 1 || *floating > 1 || *order > 1000) continue;
        const QStringList parts = QString::fromLatin1(*geo).split(',');
        if (parts.size() != 4) continue;
        int v[4];
        bool good = true;
        for (int i = 0; i < 4; ++i) {
            v[i] = parts[i].trimmed().toInt(&good);
            if (!good) break;
        }
        if (!good || v[2] <= 0 || v[3] <= 0 || v[2] > 32767 || v[3] > 32767) continue;
        if (a == Qt::NoDockWidgetArea && *floating == 0) continue;
        saved.push_back({b, *vis == 1, Qt::DockWidgetArea(a), *order, *floating == 1, QRect(v[0], v[1], v[2], v[3])});
    }
    std::stable_sort(saved.begin(), saved.end(), [](const Saved& x, const Saved& y) { return x.order < y.order; });
    for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea, Qt::TopDockWidgetArea,
                                    Qt::BottomDockWidgetArea}) {
        std::vector<ControlBar*> edge;
        int across = 0;
        for (const Saved& s : saved)
            if (!s.floating && s.area == area) {
                edge.push_back(s.bar);
                across = std::max(across, vertical(area) ? s.geometry.width() : s.geometry.height());
            }
        if (edge.empty()) continue;
        for (ControlBar* b : edge)
            if (MainFrame* m = b->mainFrame()) m->removeDockWidget(b);
        dockBars(edge.front()->mainFrame(), area, edge, across);
    }
    for (const Saved& s : saved) {
        if (s.floating) {
            s.bar->setFloating(true);
            s.bar->setGeometry(s.geometry);
        }
        s.bar->setVisible(s.visible);
    }
    return int(saved.size());
}

} // namespace zt::ui
