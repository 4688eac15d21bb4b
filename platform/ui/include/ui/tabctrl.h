#pragma once
// Tab controls: a strip of tabs over (or under) a display area where the owner places its pages.
//
// TabControl keeps the platform's rules: any text length, an image index, 64-bit item data, an
// optional fixed item size and padding, never takes the focus, and a user's change asks
// TCN_SELCHANGING first (an answer of 1 keeps the tab) and then sends TCN_SELCHANGE once. Changes
// made by code send nothing. Pages are not owned: the owner places them in displayRect().
//
// TabWindow is a tabbed pane that owns its child dialogs, shows the active one and gives it Enter.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "ui/controls.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#endif

#include <QIcon>
#include <QTabBar>
#include <QWidget>

class QLabel;

namespace zt::ui {

class Dialog;

class TabControl : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(std::uint32_t style = 0, QWidget* parent = nullptr);

    int insertItem(int index, const std::string& text, int image = -1, std::int64_t data = 0);
    bool deleteItem(int index);
    void deleteAllItems();
    int getItemCount() const;
    bool setItemText(int index, const std::string& text);
    std::string itemText(int index) const;
    bool setItemData64(int index, std::int64_t data);
    std::int64_t getItemData(int index) const;
    int itemImage(int index) const;
    int getCurSel() const;
    // Selects by code: no notification. Returns the previous selection (-1 for a bad index).
    int setCurSel(int index);

    void setImageList(const gdi::ImageList* images);
    void setBottom(bool bottom);
    bool isBottom() const;
    // Every tab gets this size (the platform's fixed-width tabs); an empty size lets tabs fit text.
    void setItemSize(QSize size);
    QSize itemSize() const { return fixedSize_; }
    void setPadding(QSize padding);

    // Owner draw: the style draws each tab's shape (the selected tab stands out), then the hook
    // draws over it (context, the tab's rectangle in the control, index as row, whether it is the
    // selected tab).
    void setOwnerDraw(std::function<void(const ItemDraw&)> hook);
    // What an owner-drawn tab's content needs: a tab (a fixed-size tab too) is never smaller
    // than that, so that its caption shows whole. Fixed-size tabs all take the largest.
    void setOwnerMeasure(std::function<QSize(int index)> measure);

    // A tab's rectangle in this control's coordinates (empty for a bad index).
    QRect itemRect(int index) const;
    // The area under (over) the strip where pages go.
    QRect displayRect() const;
    // The tab under a point of this control, or -1.
    int hitTest(QPoint pos) const;

    // What the user does: clicking the tab at `index` (the strip's mouse press calls this).
    void userSelect(int index);

    QTabBar* tabBar() const { return bar_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    friend class TabStrip;
    void layoutBar();
    std::vector<std::int64_t> data_;
    std::vector<int> images_;
    std::vector<std::string> texts_;
    QTabBar* bar_;
    QSize fixedSize_;
    QSize padding_{6, 3};
    const gdi::ImageList* imageList_ = nullptr;
    std::function<void(const ItemDraw&)> ownerDraw_;
    std::function<QSize(int)> ownerMeasure_;
    bool inCode_ = false;
};

class TabWindow : public QWidget, public NotifySink {
    Q_OBJECT
public:
    explicit TabWindow(bool tabsAtBottom = false, QWidget* parent = nullptr);
    ~TabWindow() override;

    // Takes the page (created as a child dialog if it was not yet); returns its index or -1.
    int addTab(Dialog* page, const std::string& caption, const QIcon& icon = {});
    int tabCount() const { return int(pages_.size()); }
    Dialog* page(int index) const;
    Dialog* activePage() const;
    int activeIndex() const { return tabs_->getCurSel(); }
    void activateTab(int index);
    TabControl* tabControl() const { return tabs_; }

    void onControlNotify(Notify& n) override;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void place();
    TabControl* tabs_;
    std::vector<Dialog*> pages_;
};

} // namespace zt::ui
