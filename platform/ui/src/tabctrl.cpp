/*
 * Shows a row of tabs above or below a framed area and tells the owner when the user picks another
 * one. A left press on the strip goes to userSelect, which asks by notification, switches, then
 * reports; changes made by code pass through setCurSel and send nothing. A tab's data, image and
 * text live in three vectors that run parallel to the strip's own tabs, so inserting and deleting
 * must touch all of them. layoutBar places the strip, and displayRect gives the room left beside
 * it. TabWindow builds on this by keeping one page per tab and showing the page of the current tab
 * there.
 */
#include "ui/tabctrl.h"

#include "gdi/dc.h"
#include "gdi/imagelist.h"
#include "ui/dialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStyleOptionTabWidgetFrame>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

namespace zt::ui {

// The strip itself: clicks go through the owner's notification rules, wheel and keys change nothing.
class TabStrip : public QTabBar {
public:
    explicit TabStrip(TabControl* owner) : QTabBar(owner), owner_(owner)
    {
        setFocusPolicy(Qt::NoFocus);
        setDrawBase(false);
        setExpanding(false);
        setElideMode(Qt::ElideNone);
        setUsesScrollButtons(true);
    }

protected:
    // The base handler is not called, since it would change the current tab without asking the
    // owner. A press beside the tabs makes tabAt return -1 and is dropped.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) return;
        const int i = tabAt(e->position().toPoint());
        if (i >= 0) owner_->userSelect(i);
    }
    void mouseReleaseEvent(QMouseEvent*) override {}
    void mouseMoveEvent(QMouseEvent*) override {}
    // An ignored event passes on to the parent widget, so a wheel turn over the strip can still
    // scroll something around it.
    void wheelEvent(QWheelEvent* e) override { e->ignore(); }
    void keyPressEvent(QKeyEvent* e) override { e->ignore(); }

    // Room around an owner-drawn tab's content for the style's frame.
    static constexpr int kInset = 2;

    QSize tabSizeHint(int index) const override
    {
        const bool fixed = owner_->fixedSize_.isValid() && !owner_->fixedSize_.isEmpty();
        QSize s;
        if (fixed) {
            s = owner_->fixedSize_;
        } else {
            const QSize q = QTabBar::tabSizeHint(index);
            // A padding of 6 by 3 leaves the style's own size as it is: 2 * 6 - 12 = 0 and 2 * 3 -
            // 6 = 0. A padding of 10 by 5 adds 8 to the width and 4 to the height.
            s = QSize(q.width() + 2 * owner_->padding_.width() - 12, q.height() + 2 * owner_->padding_.height() - 6);
        }
        if (owner_->ownerDraw_ && owner_->ownerMeasure_) {
            QSize content = owner_->ownerMeasure_(index);
            // Fixed-size tabs must stay equal, so the largest content among them counts for this
            // one too. With a fixed size of 70 by 18 and a largest content of 80 by 10, the result
            // is 84 by 18.
            if (fixed)
                for (int i = 0; i < count(); ++i) content = content.expandedTo(owner_->ownerMeasure_(i));
            s = s.expandedTo(content + QSize(2 * kInset, 2 * kInset));
        }
        return s;
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void paintEvent(QPaintEvent* e) override
    {
        if (!owner_->ownerDraw_) {
            QTabBar::paintEvent(e);
            return;
        }
        QPainter p(this);
        // The style draws the tabs' shapes, the selected one last so that it stands out over its
        // neighbours; the owner draws what is inside them.
        const int current = currentIndex();
        std::vector<int> order;
        for (int i = 0; i < count(); ++i)
            if (i != current) order.push_back(i);
        if (current >= 0) order.push_back(current);
        for (int i : order) {
            QStyleOptionTab opt;
            initStyleOption(&opt, i);
            // Text and icon are emptied because the owner's hook draws the content in the second
            // pass.
            opt.text.clear();
            opt.icon = QIcon();
            style()->drawControl(QStyle::CE_TabBarTabShape, &opt, &p, this);
        }
        for (int i = 0; i < count(); ++i) {
            gdi::Dc dc;
            // Saving and restoring around the hook keeps its changes to the painter from reaching
            // the next tab. If the Dc cannot attach, the tab keeps its bare shape.
            p.save();
            if (dc.AttachPaint(p)) {
                ItemDraw d;
                d.dc = &dc;
                // The hook gets the whole tab in the strip's coordinates; the inset that
                // tabSizeHint adds is not taken off here.
                d.rect = tabRect(i);
                d.row = i;
                d.selected = i == currentIndex();
                owner_->ownerDraw_(d);
                dc.DeleteDC();
            }
            p.restore();
        }
    }

private:
    TabControl* owner_;
};

TabControl::TabControl(std::uint32_t style, QWidget* parent) : QWidget(parent), bar_(new TabStrip(this))
{
    setFocusPolicy(Qt::NoFocus);
    if (style & cs::TcsBottom) bar_->setShape(QTabBar::RoundedSouth);
    // This size holds until setItemSize replaces it; an empty or invalid size there returns the
    // tabs to sizes measured by the style.
    if (style & cs::TcsFixedWidth) fixedSize_ = QSize(70, 18);
    layoutBar();
}

// An index outside 0 to the count appends, which is how addTab uses -1. The return value is the
// index really used. The first tab becomes current without a notification.
int TabControl::insertItem(int index, const std::string& text, int image, std::int64_t data)
{
    const bool wasEmpty = bar_->count() == 0;
    if (index < 0 || index > bar_->count()) index = bar_->count();
    {
        const QSignalBlocker block(bar_);
        bar_->insertTab(index, QString::fromLatin1(text.data(), qsizetype(text.size())));
        if (wasEmpty) bar_->setCurrentIndex(0);
    }
    data_.insert(data_.begin() + index, data);
    images_.insert(images_.begin() + index, image);
    // The bytes are kept as given, so itemText returns them unchanged whatever the strip displays.
    texts_.insert(texts_.begin() + index, text);
    // The image number is stored even when there is no list yet; setImageList later gives the tab
    // its icon from it.
    if (imageList_ && image >= 0) bar_->setTabIcon(index, QIcon(imageList_->pixmap(image)));
    layoutBar();
    return index;
}

bool TabControl::deleteItem(int index)
{
    if (index < 0 || index >= bar_->count()) return false;
    {
        const QSignalBlocker block(bar_);
        // Removing the current tab makes Qt choose another one, and with signals blocked that
        // change is silent.
        bar_->removeTab(index);
    }
    data_.erase(data_.begin() + index);
    images_.erase(images_.begin() + index);
    texts_.erase(texts_.begin() + index);
    layoutBar();
    return true;
}

// Going from the last tab to the first means that no remaining index shifts.
void TabControl::deleteAllItems()
{
    while (bar_->count() > 0) deleteItem(bar_->count() - 1);
}

int TabControl::getItemCount() const { return bar_->count(); }

bool TabControl::setItemText(int index, const std::string& text)
{
    if (index < 0 || index >= bar_->count()) return false;
    texts_[size_t(index)] = text;
    bar_->setTabText(index, QString::fromLatin1(text.data(), qsizetype(text.size())));
    layoutBar();
    return true;
}

std::string TabControl::itemText(int index) const
{
    return index >= 0 && index < int(texts_.size()) ? texts_[size_t(index)] : std::string();
}

bool TabControl::setItemData64(int index, std::int64_t data)
{
    if (index < 0 || index >= int(data_.size())) return false;
    data_[size_t(index)] = data;
    return true;
}

std::int64_t TabControl::getItemData(int index) const
{
    // An index out of range gives 0, which a caller cannot tell from a stored 0.
    return index >= 0 && index < int(data_.size()) ? data_[size_t(index)] : 0;
}

int TabControl::itemImage(int index) const
{
    return index >= 0 && index < int(images_.size()) ? images_[size_t(index)] : -1;
}

int TabControl::getCurSel() const { return bar_->currentIndex(); }

// Returns the tab that was current before, or -1 if the index is refused or nothing was current.
int TabControl::setCurSel(int index)
{
    if (index < 0 || index >= bar_->count()) return -1;
    const int before = bar_->currentIndex();
    const QSignalBlocker block(bar_);
    bar_->setCurrentIndex(index);
    bar_->update();
    return before;
}

// Pressing the current tab sends nothing. With tab 0 current and tab 2 pressed, TCN_SELCHANGING
// carries item 0 while getCurSel is still 0; a nonzero answer stops there. Otherwise TCN_SELCHANGE
// carries item 2 once getCurSel is already 2.
void TabControl::userSelect(int index)
{
    if (index < 0 || index >= bar_->count() || index == bar_->currentIndex()) return;
    Notify n;
    n.msg = kNotifyMsg;
    n.code = nc::TCN_SELCHANGING;
    n.item = bar_->currentIndex();
    if (sendNotify(this, n) != 0) return;
    {
        const QSignalBlocker block(bar_);
        bar_->setCurrentIndex(index);
    }
    bar_->update();
    Notify c;
    c.msg = kNotifyMsg;
    c.code = nc::TCN_SELCHANGE;
    c.item = index;
    sendNotify(this, c);
}

void TabControl::setImageList(const gdi::ImageList* images)
{
    // Only the pointer is kept, and insertItem reads through it later, so the list must live until
    // another list or null is set here.
    imageList_ = images;
    if (images) {
        const gdi::SIZE s = images->GetImageSize();
        bar_->setIconSize(QSize(s.cx, s.cy));
    }
    for (int i = 0; i < bar_->count(); ++i)
        bar_->setTabIcon(i, images && images_[size_t(i)] >= 0 ? QIcon(images->pixmap(images_[size_t(i)])) : QIcon());
    layoutBar();
}

void TabControl::setBottom(bool bottom)
{
    bar_->setShape(bottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
    layoutBar();
}

bool TabControl::isBottom() const { return bar_->shape() == QTabBar::RoundedSouth; }

void TabControl::setItemSize(QSize size)
{
    fixedSize_ = size;
    layoutBar();
}

void TabControl::setPadding(QSize padding)
{
    padding_ = padding;
    layoutBar();
}

void TabControl::setOwnerDraw(std::function<void(const ItemDraw&)> hook)
{
    ownerDraw_ = std::move(hook);
    bar_->update();
}

void TabControl::setOwnerMeasure(std::function<QSize(int index)> measure)
{
    // The measure is consulted only while an owner-draw hook is set as well.
    ownerMeasure_ = std::move(measure);
    layoutBar();
}

QRect TabControl::itemRect(int index) const
{
    if (index < 0 || index >= bar_->count()) return {};
    // The strip's tab rectangles are relative to the strip; adding its position gives coordinates
    // of this control. hitTest goes the other way.
    return bar_->tabRect(index).translated(bar_->pos());
}

// Uses the same strip height as layoutBar, so the two must change together. For a control of 200
// by 100 with a 20 high strip on top, the result starts at (2, 22) and measures 196 by 76.
QRect TabControl::displayRect() const
{
    const int h = bar_->count() > 0 ? bar_->tabRect(0).height() : bar_->sizeHint().height();
    QRect r = rect();
    if (isBottom()) r.setBottom(r.bottom() - h);
    else r.setTop(r.top() + h);
    return r.adjusted(2, 2, -2, -2);
}

int TabControl::hitTest(QPoint pos) const { return bar_->tabAt(pos - bar_->pos()); }

QSize TabControl::sizeHint() const
{
    const QSize b = bar_->sizeHint();
    return QSize(std::max(b.width(), 100), b.height() + 60);
}

void TabControl::layoutBar()
{
    bar_->adjustSize();
    // T: the strip is as high as tab 0.
    const int h = bar_->count() > 0 ? bar_->tabRect(0).height() : bar_->sizeHint().height();
    const int w = width();
    // A strip at the bottom depends on the control's height, so resizeEvent has to come back here.
    bar_->setGeometry(0, isBottom() ? height() - h : 0, w, h);
    update();
}

void TabControl::resizeEvent(QResizeEvent*) { layoutBar(); }

void TabControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    // Undoes the margin of 2 that displayRect takes off, so the frame meets the strip's edge.
    opt.rect = displayRect().adjusted(-2, -2, 2, 2);
    opt.shape = bar_->shape();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}

// ---- tab window ----

TabWindow::TabWindow(bool tabsAtBottom, QWidget* parent)
    : QWidget(parent), tabs_(new TabControl(tabsAtBottom ? cs::TcsBottom : 0, this))
{
    setControlId(tabs_, ControlId{1});
}

TabWindow::~TabWindow() = default;

// Returns -1 and adds no tab for a null page or one that cannot be created. Page and tab are both
// appended, which keeps their indices equal.
int TabWindow::addTab(Dialog* page, const std::string& caption, const QIcon& icon)
{
    if (!page) return -1;
    page->setParent(this);
    if (!page->isCreated() && !page->create()) return -1;
    // Makes the page a plain child instead of a window of its own. Changing the flags hides a
    // widget, so setVisible must come afterwards.
    page->setWindowFlags(Qt::Widget);
    pages_.push_back(page);
    const int index = tabs_->insertItem(-1, caption);
    if (!icon.isNull()) {
        tabs_->tabBar()->setIconSize(QSize(16, 16));
        tabs_->tabBar()->setTabIcon(index, icon);
    }
    page->setVisible(index == tabs_->getCurSel());
    place();
    return index;
}

Dialog* TabWindow::page(int index) const
{
    // An index of -1, as getCurSel gives with no tabs, yields null; activePage relies on this.
    return index >= 0 && index < int(pages_.size()) ? pages_[size_t(index)] : nullptr;
}

Dialog* TabWindow::activePage() const { return page(tabs_->getCurSel()); }

void TabWindow::activateTab(int index)
{
    if (!page(index)) return;
    // setCurSel sends no notification, so this does not run back into onControlNotify. After a
    // user's click the strip has already switched and only the pages change.
    tabs_->setCurSel(index);
    for (size_t i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(int(i) == index);
}

void TabWindow::onControlNotify(Notify& n)
{
    if (n.control == tabs_ && n.code == nc::TCN_SELCHANGE) activateTab(n.item);
}

void TabWindow::keyPressEvent(QKeyEvent* e)
{
    // Enter that no page took (the focus is on the window itself) goes to the active page.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && activePage()) {
        e->accept();
        activePage()->onCommand(kIdOk);
        return;
    }
    QWidget::keyPressEvent(e);
}

void TabWindow::resizeEvent(QResizeEvent*) { place(); }

void TabWindow::place()
{
    tabs_->setGeometry(rect());
    const QRect area = tabs_->displayRect();
    // Pages are moved but keep their own size. The tab control fills the window from (0, 0), so
    // its display area is valid in the window's coordinates too.
    for (Dialog* p : pages_) p->move(area.topLeft());
}

} // namespace zt::ui
