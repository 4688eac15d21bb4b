// Tabs, docking bars, list views, trees and tool tips.
#include "kittest.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "testkit/testkit.h"
#include "ui/application.h"
#include "ui/controlbar.h"
#include "ui/dialog.h"
#include "ui/imagelist.h"
#include "ui/mainframe.h"
#include "ui/tabctrl.h"
#include "ui/tooltip.h"
#include "uicore/recording_ui.h"
#include "win/registry.h"

#include <QHelpEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>

using namespace zt::ui;
using namespace zt::ui::kittest;
using zt::gdi::RGB;

namespace {

// A parent that records what its controls report and may answer.
struct Host : QWidget, NotifySink {
    // Copies of the notifications in order of arrival.
    std::vector<Notify> seen;
    std::function<void(Notify&)> answer;
    void onControlNotify(Notify& n) override
    {
        // Copied before `answer` runs, so the record holds what the control sent and not the
        // result written into it.
        seen.push_back(n);
        if (answer) answer(n);
    }
    std::vector<int> codes() const
    {
        std::vector<int> c;
        for (const Notify& n : seen) c.push_back(n.code);
        return c;
    }
};

// Renders the widget into an image, so nothing has to be read from the screen; each call paints
// the widget again.
QColor pixelAt(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }

} // namespace

// A click on another tab first asks with TCN_SELCHANGING and, unless refused, then tells with
// TCN_SELCHANGE.
TEST(TabControl, UserChangeAsksThenTellsAndMayBeRefused)
{
    Host host;
    // The host is the parent and so deletes the control; it is also the sink that gets the
    // notifications.
    auto* tabs = new TabControl(0, &host);
    setControlId(tabs, ControlId{33001});
    tabs->setGeometry(0, 0, 400, 120);
    const std::string longName(300, 'n'); // texts of any length
    tabs->insertItem(0, "Display 1", -1, 11);
    // The value 2^33 does not fit in 32 bits, so item data cut to an int would show.
    tabs->insertItem(1, longName, -1, std::int64_t(1) << 33);
    tabs->insertItem(2, "Display 3", -1, 13);
    host.show();
    processAll();
    EXPECT_EQ(tabs->itemText(1), longName);
    EXPECT_EQ(tabs->getItemData(1), std::int64_t(1) << 33);
    EXPECT_EQ(tabs->getCurSel(), 0);
    // Neither the control nor the bar inside it may take the focus.
    EXPECT_EQ(tabs->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(tabs->tabBar()->focusPolicy(), Qt::NoFocus);

    click(tabs->tabBar(), tabs->tabBar()->tabRect(2).center());
    EXPECT_EQ(host.codes(), (std::vector<int>{nc::TCN_SELCHANGING, nc::TCN_SELCHANGE}));
    EXPECT_EQ(host.seen.back().id.value, 33001u);
    EXPECT_EQ(tabs->getCurSel(), 2);

    host.seen.clear();
    // A result of 1 for TCN_SELCHANGING refuses the change: the selection stays at 2 and no
    // TCN_SELCHANGE follows.
    host.answer = [](Notify& n) { n.result = n.code == nc::TCN_SELCHANGING ? 1 : 0; };
    click(tabs->tabBar(), tabs->tabBar()->tabRect(0).center());
    EXPECT_EQ(host.codes(), (std::vector<int>{nc::TCN_SELCHANGING}));
    EXPECT_EQ(tabs->getCurSel(), 2);

    // Image indexes come from the tab's image list.
    zt::gdi::ImageList images;
    ASSERT_TRUE(images.Create(16, 16));
    // 32 by 16 pixels make two images of 16, so index 1, used by the new tab, exists.
    QImage red(32, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    images.Add(red);
    tabs->insertItem(3, "Display 4", 1, 14);
    // Set after the tab was inserted: the tab must get its icon then too, while tabs given -1 stay
    // without one.
    tabs->setImageList(&images);
    EXPECT_EQ(tabs->itemImage(3), 1);
    EXPECT_FALSE(tabs->tabBar()->tabIcon(3).isNull());
    EXPECT_TRUE(tabs->tabBar()->tabIcon(0).isNull());
    EXPECT_TRUE(tabs->deleteItem(3));
    EXPECT_EQ(tabs->getItemCount(), 3);

    // Clicking the selected tab, and selecting by code, tell nobody.
    host.seen.clear();
    // Without an answer nothing could be refused, so an empty record below means nobody was asked.
    host.answer = nullptr;
    click(tabs->tabBar(), tabs->tabBar()->tabRect(2).center());
    // setCurSel returns the tab that was selected before, here 2.
    EXPECT_EQ(tabs->setCurSel(0), 2);
    EXPECT_TRUE(host.seen.empty());
}

TEST(TabControl, OwnerDrawFillsEachItemAndFixedSizeHolds)
{
    Host host;
    auto* tabs = new TabControl(cs::TcsFixedWidth | cs::TcsOwnerDrawFixed, &host);
    tabs->setGeometry(0, 0, 300, 80);
    for (int i = 0; i < 3; ++i) tabs->insertItem(i, "Tab " + std::to_string(i));
    tabs->setCurSel(1);
    std::vector<std::pair<int, bool>> calls;
    tabs->setOwnerDraw([&](const ItemDraw& d) {
        calls.emplace_back(d.row, d.selected);
        zt::gdi::Brush b(d.selected ? RGB(0, 0, 255) : RGB(0, 200, 0));
        // QRect::right() and bottom() name the last pixel inside, while FillRect stops before its
        // right and bottom edges, hence the + 1. A 70-pixel item at 0 has right() 69 and is filled
        // up to 70.
        const QRect r = d.rect;
        d.dc->FillRect({r.left(), r.top(), r.right() + 1, r.bottom() + 1}, &b);
    });
    host.show();
    processAll();
    // Drops the calls made while the window was being shown, so that the next line's single grab
    // is what gets counted.
    calls.clear();
    const QImage img = tabs->grab().toImage();
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}}));
    for (int i = 0; i < 3; ++i) {
        const QRect r = tabs->itemRect(i);
        // Neither the test nor the captions set a size; with the fixed-width style each tab is 70
        // by 18.
        EXPECT_EQ(r.size(), QSize(70, 18)) << i;
        const QColor want = i == 1 ? QColor(0, 0, 255) : QColor(0, 200, 0);
        EXPECT_EQ(img.pixelColor(r.center()), want) << i;
        // Near the corner as well as at the centre, so a fill that leaves a border would fail.
        EXPECT_EQ(img.pixelColor(r.topLeft() + QPoint(1, 1)), want) << i;
    }
    // Under what the owner draws, the style draws the tabs' shapes, the selected one not as the
    // others: an owner that draws only a caption leaves the selection to be seen.
    tabs->setOwnerDraw([](const ItemDraw&) {});
    const QImage shapes = tabs->grab().toImage();
    // The pixels down the middle of a tab, top to bottom. Two tabs drawn with the same shape give
    // equal lists.
    const auto column = [&](int i) {
        std::vector<QRgb> c;
        const QRect r = tabs->itemRect(i);
        for (int y = r.top(); y <= r.bottom(); ++y) c.push_back(shapes.pixel(r.center().x(), y));
        return c;
    };
    // Tab 1 is selected; 0 and 2 are not and must look alike.
    EXPECT_NE(column(1), column(0));
    EXPECT_EQ(column(0), column(2));
    // Pages go under the strip: the display area starts below tab 0.
    EXPECT_GE(tabs->displayRect().top(), tabs->itemRect(0).bottom());
    // With the strip at the bottom the relation turns round: the display area now ends above the
    // tabs.
    tabs->setBottom(true);
    EXPECT_LE(tabs->displayRect().bottom(), tabs->itemRect(0).top());
}

namespace {

// An application and a shown main frame for the docking tests. `app` is declared first so that it
// is built before the frame and destroyed after it.
struct BarFixture {
    Application app;
    MainFrame main;
    BarFixture()
    {
        // The size is set and the events run here, so a test starts from a finished layout.
        main.resize(1000, 700);
        main.show();
        processAll();
    }
};

} // namespace

TEST(ControlBar, GrowsWithItsContentUnclipped)
{
    BarFixture f;
    auto* bar = new ControlBar(ControlId{0xE900}, "Systems", &f.main);
    auto* content = new QWidget;
    content->resize(200, 100);
    bar->setContent(content);
    // The bar is docked 150 wide though its content needs more, so the content has to widen it.
    dockBars(&f.main, Qt::LeftDockWidgetArea, {bar}, 150);
    processAll();
    // The bar adds 6 pixels each way to its content: 200x100 becomes 206x106.
    EXPECT_EQ(bar->calcFixedLayout(), QSize(206, 106));

    // Resizing the content alone must be enough; the bar is not told by the test.
    content->resize(300, 200);
    processAll();
    EXPECT_EQ(bar->calcFixedLayout(), QSize(306, 206));
    EXPECT_GE(bar->body()->width(), 306);
    EXPECT_GE(bar->body()->height(), 206);
    // The visible region equals the whole rectangle just when no parent cuts any part of it.
    EXPECT_EQ(content->visibleRegion(), QRegion(content->rect())) << "the content is not clipped";
}

// Four tall pages on one edge must not force their total height on the frame. Each bar scrolls its
// own page instead, and the scroll bar goes once the page fits.
TEST(ControlBar, BarsStackedAtAnEdgeScrollRatherThanMakeTheFrameTall)
{
    BarFixture f;
    std::vector<ControlBar*> bars;
    std::vector<QWidget*> contents;
    for (std::uint32_t i = 0; i < 4; ++i) {
        auto* bar = new ControlBar(ControlId{0xE910 + i}, "Bar " + std::to_string(i), &f.main);
        auto* content = new QWidget;
        content->resize(250, 400);
        bar->setContent(content);
        bars.push_back(bar);
        contents.push_back(content);
    }
    dockBars(&f.main, Qt::LeftDockWidgetArea, bars, 150);
    processAll();
    // Four pages of 400 pixels would need a frame taller than 1600 pixels; the frame asks for much
    // less, and fits a small screen with room for its other parts.
    EXPECT_LT(f.main.minimumSizeHint().height(), 600);
    // Smaller than the pages together, so each bar gets less than the 400 pixels of its page.
    f.main.resize(800, 600);
    processAll();
    EXPECT_LE(f.main.height(), 600);
    for (size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        // The scroll area is found by type among the bar's children; the test depends on there
        // being one.
        auto* scroller = bars[i]->findChild<QScrollArea*>();
        ASSERT_NE(scroller, nullptr);
        // Across the edge the page is whole; along it the page scrolls to its last line.
        EXPECT_GE(bars[i]->width(), 256);
        // The scroll bar must not take its room from the page: all 250 pixels across stay visible.
        EXPECT_EQ(contents[i]->visibleRegion().boundingRect().width(), 250);
        QScrollBar* along = scroller->verticalScrollBar();
        EXPECT_GT(along->maximum(), 0) << "a page taller than its bar scrolls";
        // Scrolled to the end, the page must show y = 399, the last line of its 400.
        along->setValue(along->maximum());
        processAll();
        EXPECT_TRUE(contents[i]->visibleRegion().contains(QPoint(10, 399))) << "its last line can be shown";
    }
    // A page that fits shows whole, without a scroll bar.
    f.main.resize(800, 2000);
    for (ControlBar* b : {bars[1], bars[2], bars[3]})
        b->hide();
    // With the other three hidden, bar 0 has the edge to itself.
    processAll();
    // The checks below mean something only if the frame really got this height, so a smaller one
    // stops the test.
    ASSERT_EQ(f.main.height(), 2000);
    auto* scroller = bars[0]->findChild<QScrollArea*>();
    EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(contents[0]->visibleRegion(), QRegion(contents[0]->rect()));
}

// A bar with a caption callback has a title widget that the callback paints in place of the usual
// caption.
TEST(ControlBar, OwnerDrawnCaption)
{
    BarFixture f;
    auto* bar = new ControlBar(ControlId{0xE901}, "Displays", &f.main);
    auto* content = new QWidget;
    content->resize(120, 60);
    bar->setContent(content);
    // Declared in the test and captured by reference, so it counts paints made by the screen and
    // by the grab.
    int paints = 0;
    bar->setCaptionDraw([&](const ItemDraw& d) {
        ++paints;
        zt::gdi::Brush b(RGB(128, 0, 128));
        d.dc->FillRect(zt::gdi::fromQRect(d.rect), &b);
    });
    dockBars(&f.main, Qt::RightDockWidgetArea, {bar}, 150);
    processAll();
    QWidget* caption = bar->titleBarWidget();
    ASSERT_NE(caption, nullptr);
    // The grab paints the caption, so the colour comes from the callback having run.
    EXPECT_EQ(pixelAt(caption, caption->rect().center()), QColor(128, 0, 128));
    EXPECT_GT(paints, 0);
}

// Saves the bars of one frame and loads them into a second one laid out differently, with one
// stored entry damaged in between.
TEST(ControlBar, FourBarsKeepOrderAndStateRoundTrips)
{
    // A directory of the test's own, so the stored settings do not mix with those of another run.
    zt::testkit::TempDir dir;
    zt::win::Registry store(dir / "registry");
    const std::string key = "Software\\Vorn\\Zentrav\\Bars";
    {
        // The fixture lives in its own block: the first frame and its bars are gone before the
        // second is built, and the state can come only from the store.
        BarFixture f;
        std::vector<ControlBar*> bars;
        for (std::uint32_t i = 0; i < 5; ++i) {
            auto* b = new ControlBar(ControlId{0xE910 + i}, "Bar " + std::to_string(i), &f.main);
            auto* c = new QWidget;
            c->resize(120, 80); // with the room for a scroll bar still narrower than the 150 given
            b->setContent(c);
            bars.push_back(b);
        }
        // Bars 0 to 3 go on the left; bar 4 is docked at the top and then floated, so both kinds
        // of state get saved.
        const std::vector<ControlBar*> left(bars.begin(), bars.begin() + 4);
        dockBars(&f.main, Qt::LeftDockWidgetArea, left, 150);
        dockBars(&f.main, Qt::TopDockWidgetArea, {bars[4]}, 100);
        bars[4]->setFloating(true);
        bars[4]->setGeometry(QRect(500, 300, 220, 160));
        processAll();
        EXPECT_EQ(dockedOrder(&f.main, Qt::LeftDockWidgetArea), left);
        for (ControlBar* b : left) {
            EXPECT_EQ(b->area(), Qt::LeftDockWidgetArea);
            EXPECT_EQ(b->width(), 150);
        }
        // Hidden after the order was checked, so that the saved state holds a hidden bar that
        // still has its place.
        bars[2]->hide();
        processAll();
        ASSERT_TRUE(saveBarState(store, key, bars));
    }
    {
        BarFixture f;
        std::vector<ControlBar*> bars;
        // The same ids as in the first block, since the stored entries are found by them: bar 3
        // has the key "Bar" plus the number 0xE913.
        for (std::uint32_t i = 0; i < 5; ++i) {
            auto* b = new ControlBar(ControlId{0xE910 + i}, "Bar " + std::to_string(i), &f.main);
            auto* c = new QWidget;
            c->resize(140, 80);
            b->setContent(c);
            bars.push_back(b);
        }
        dockBars(&f.main, Qt::TopDockWidgetArea, {bars[4]}, 100);
        // Docked the other way round and on another edge; the saved state puts them back.
        dockBars(&f.main, Qt::RightDockWidgetArea, {bars[3], bars[2], bars[1], bars[0]}, 150);
        processAll();
        // A damaged entry for one bar leaves that bar alone.
        store.setString(zt::win::RegRoot::CurrentUser, key + "\\Bar" + std::to_string(0xE913), "Geometry", "x,y");
        // The result counts the bars restored: five are given and the entry of bar 3 cannot be
        // read, which leaves 4.
        EXPECT_EQ(loadBarState(store, key, bars), 4);
        processAll();
        EXPECT_TRUE(bars[2]->isHidden());
        EXPECT_FALSE(bars[0]->isHidden());
        const auto left = dockedOrder(&f.main, Qt::LeftDockWidgetArea);
        // Bar 2 is hidden and still listed between its neighbours, so showing it again brings it
        // back in place.
        EXPECT_EQ(left, (std::vector<ControlBar*>{bars[0], bars[1], bars[2]}));
        // The right edge is where this block docked bar 3, not where it was when saved.
        EXPECT_EQ(bars[3]->area(), Qt::RightDockWidgetArea);
        EXPECT_TRUE(bars[4]->isFloating());
        // The floating bar gets back its position as well as its size.
        EXPECT_EQ(bars[4]->geometry(), QRect(500, 300, 220, 160));
    }
}

TEST(ControlBar, IdlePassReachesTheBar)
{
    BarFixture f;
    // Counts the update calls the bar gets from the frame, without doing any work of its own.
    struct Counting : ControlBar {
        using ControlBar::ControlBar;
        int updates = 0;
        void onUpdateCmdUI(const CommandRouter&) override { ++updates; }
    };
    auto* bar = new Counting(ControlId{0xE920}, "Idle", &f.main);
    f.main.updateCmdUI();
    EXPECT_EQ(bar->updates, 1);
    // Deleted directly, not through the frame, which must drop its reference by itself or the next
    // pass would call a dead object.
    delete bar;
    f.main.updateCmdUI(); // a gone bar is no longer called
}

// One click on a row's check box must give exactly one change notification, with the old and the
// new state image.
TEST(ListView, StateIconClickTogglesWithOneChange)
{
    Host host;
    auto* list = new ListView(cs::LvsReport | cs::LvsSingleSel, &host);
    setControlId(list, ControlId{1126});
    list->setGeometry(0, 0, 300, 200);
    list->insertColumn(0, {"Measurement", 150});
    list->insertColumn(1, {"Value", 80, Qt::AlignRight});
    list->setCheckBoxes(true);
    for (int i = 0; i < 3; ++i) list->insertItem(i, "m" + std::to_string(i), -1, 100 + i);
    list->setItemText(1, 1, "42");
    host.show();
    processAll();
    // With check boxes on, a new row starts with state image 1, the unchecked one.
    EXPECT_EQ(list->stateImage(1), 1);
    EXPECT_EQ(list->itemText(1, 1), "42");
    EXPECT_EQ(list->itemData(2), 102);

    // The row is selected and focused beforehand, so the click on its icon cannot add a selection
    // or focus change to the record.
    list->setItemState(1, lvis::Selected | lvis::Focused, lvis::Selected | lvis::Focused);
    processAll();
    host.seen.clear();

    // Find the state icon of row 1 as a hit test sees it, and click there.
    const QRect row = list->itemRect(1);
    QPoint icon(-1, -1);
    // Walks along the middle of the row until a point hits the icon, then steps 2 pixels further
    // in. The icon's place is thus asked from the list and not assumed.
    for (int x = row.left(); x < row.left() + 60 && icon.x() < 0; ++x)
        if (list->hitTest({x, row.center().y()}).hit == ListView::Hit::StateIcon) icon = {x + 2, row.center().y()};
    // Still -1 when no point in the first 60 pixels hit the icon; clicking there would prove
    // nothing.
    ASSERT_GE(icon.x(), 0);
    click(list->viewport(), icon);
    processAll();
    std::vector<Notify> changes;
    for (const Notify& n : host.seen)
        if (n.code == nc::LVN_ITEMCHANGED) changes.push_back(n);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].item, 1);
    // Masked to the state image, as the state word carries other bits too. Image 1 is unchecked
    // and image 2 checked.
    EXPECT_EQ(changes[0].oldState & lvis::StateImageMask, lvis::stateImage(1));
    EXPECT_EQ(changes[0].newState & lvis::StateImageMask, lvis::stateImage(2));
    EXPECT_TRUE(list->getCheck(1));
    EXPECT_EQ(list->hitTest(list->itemRect(0).center()).row, 0);

    // As on the platform, the list reports state changes made by code too; filling it does not.
    host.seen.clear();
    list->setCheck(2, true);
    list->insertItem(3, "m3");
    list->setItemText(3, 1, "7");
    // One entry for the three calls above: setCheck reports, while inserting a row and setting its
    // text do not.
    ASSERT_EQ(host.seen.size(), 1u);
    EXPECT_EQ(host.seen[0].code, nc::LVN_ITEMCHANGED);
    EXPECT_EQ(host.seen[0].item, 2);
    // Four rows end well above y = 190, so this point lies in the empty part of the view.
    EXPECT_EQ(list->hitTest(QPoint(5, 190)).hit, ListView::Hit::Nowhere);
}

// Each row in view must be handed to the owner once, for the whole row and not once per column.
TEST(ListView, OwnerDrawRunsOncePerVisibleRow)
{
    Host host;
    auto* list = new ListView(cs::LvsReport | cs::LvsOwnerDrawFixed | cs::LvsNoColumnHeader, &host);
    list->setGeometry(0, 0, 200, 104);
    // Without scroll bars, and with no header by style, the viewport keeps the height the row
    // counts below are taken from.
    list->setScrollBarsShown(false);
    list->insertColumn(0, {"Trace", 120});
    list->insertColumn(1, {"Scale", 60});
    for (int i = 0; i < 50; ++i) list->insertItem(i, "row");
    std::map<int, int> calls;
    std::map<int, ItemDraw> last;
    // Rows are 20 pixels high. The callback keeps the last draw for each row so that rectangle and
    // selection can be compared afterwards.
    list->setOwnerDraw(20, [&](const ItemDraw& d) {
        ++calls[d.row];
        last[d.row] = d;
        zt::gdi::Brush b(d.selected ? RGB(255, 0, 0) : RGB(255, 255, 0));
        d.dc->FillRect(zt::gdi::fromQRect(d.rect), &b);
    });
    list->setItemState(2, lvis::Selected, lvis::Selected);
    host.show();
    processAll();
    // A page counts whole rows, so the division rounds down.
    EXPECT_EQ(list->countPerPage(), list->viewport()->height() / 20);
    calls.clear();
    const QImage img = list->viewport()->grab().toImage();
    // A row cut by the lower edge is painted too, so this one rounds up: 104 pixels would show 6
    // rows, of which 5 are whole.
    const int visible = (list->viewport()->height() + 19) / 20;
    ASSERT_EQ(int(calls.size()), visible);
    for (const auto& [row, n] : calls) {
        EXPECT_EQ(n, 1) << row;
        EXPECT_LT(row, visible);
        // The owner must get the same rectangle that itemRect reports.
        EXPECT_EQ(last[row].rect, list->itemRect(row)) << row;
        EXPECT_EQ(last[row].rect.height(), 20);
        EXPECT_EQ(last[row].selected, row == 2) << row;
    }
    EXPECT_EQ(img.pixelColor(list->itemRect(2).center()), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(list->itemRect(1).center()), QColor(255, 255, 0));
}

// Callback columns are filled when a row is painted, so a long tree must not ask for the rows out
// of view.
TEST(TreeCtrl, ColumnTextIsAskedOnlyForPaintedRows)
{
    Host host;
    auto* tree = new TreeCtrl(cs::TvsHasButtons, &host);
    setControlId(tree, ControlId{1125});
    tree->setGeometry(0, 0, 300, 120);
    std::vector<TreeCtrl::Item> rows;
    for (int i = 0; i < 60; ++i) rows.push_back(tree->insertItem("channel " + std::to_string(i), nullptr, -1, -1, i));
    // Its parent is not expanded, so the child has no place on the screen until expand() is called
    // below.
    TreeCtrl::Item child = tree->insertItem("child", rows[0], -1, -1, 1000);
    std::set<TreeCtrl::Item> asked;
    // Column 0 is the item's own text, so the first callback column has the number 1.
    tree->setCallbackColumns({{"Value", 100}}, [&](TreeCtrl::Item item, int column) {
        EXPECT_EQ(column, 1);
        asked.insert(item);
        return std::string("v");
    });
    tree->setColors(RGB(0, 0, 0), RGB(255, 255, 224));
    host.show();
    processAll();
    // Showing the window has painted already; from here the set holds what one grab of the
    // viewport asks for.
    asked.clear();
    tree->viewport()->grab();
    ASSERT_FALSE(asked.empty());
    // 60 rows exist but the tree is 120 pixels high, so far fewer may be asked.
    EXPECT_LT(asked.size(), 20u);
    for (TreeCtrl::Item it : asked) EXPECT_TRUE(tree->visualItemRect(it).intersects(tree->viewport()->rect()));
    EXPECT_EQ(asked.count(child), 0u) << "a collapsed row is not painted";

    EXPECT_EQ(tree->parentItem(child), rows[0]);
    EXPECT_EQ(tree->itemData(child), 1000);
    // The tree reports selection changes, also those made by code, as the platform's tree does.
    host.seen.clear();
    // Expanding adds nothing to the record: the single entry expected below is that of the
    // selection.
    tree->expand(rows[0]);
    tree->selectItem(child);
    ASSERT_EQ(host.codes(), (std::vector<int>{nc::TVN_SELCHANGED}));
    EXPECT_EQ(tree->selectedItem(), child);
    // Its colours are its own.
    EXPECT_EQ(tree->viewport()->palette().color(QPalette::Base), QColor(255, 255, 224));
    // The application's palette must stay as it was, or other widgets would change colour with the
    // tree.
    EXPECT_NE(QApplication::palette().color(QPalette::Base), QColor(255, 255, 224));
}

// The tip is placed by code, not by the mouse, and must show without taking the focus or the
// active window.
TEST(ToolTips, TrackingTipShowsColourWrapsAndHides)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    auto tip = TrackingToolTip::create(&owner);
    ASSERT_TRUE(tip);
    tip->setTipBkColor(RGB(255, 0, 0));
    tip->setMaxTipWidth(135);
    // Leaves runs of 50, 69 and 79 letters, parted by a space and a line break. Each run is far
    // wider than 135 pixels, so the tip has to break inside words as well.
    tip->setText(std::string(200, 'W').replace(50, 1, " ").replace(120, 1, "\n"));
    tip->trackPosition(QPoint(300, 200));
    tip->activate(true);
    processAll();
    TipWindow* w = tip->window();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isActiveWindow());
    EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(w->pos(), QPoint(300, 200));
    EXPECT_LE(w->width(), 135);
    EXPECT_GT(w->height(), 4 * w->fontMetrics().height()) << "200 characters wrap into many lines";
    EXPECT_EQ(pixelAt(w, QPoint(1, 1)), QColor(255, 0, 0));
    tip->trackPosition(QPoint(320, 210));
    // Moving a tip that is shown takes effect at once, with no events run in between.
    EXPECT_EQ(w->pos(), QPoint(320, 210));
    tip->activate(false);
    EXPECT_FALSE(w->isVisible());

    // A larger font makes a larger tip for the same text.
    tip->setMaxTipWidth(0);
    tip->setText("Trig at: 12:00:00");
    // Taken after the new text is set, so the font is the one thing that differs between the two
    // sizes.
    const QSize small = w->size();
    QFont big = w->font();
    // QFont::pixelSize() is -1 for a font set in points; QFontInfo gives the size really used.
    big.setPixelSize(2 * QFontInfo(big).pixelSize());
    tip->setFont(big);
    EXPECT_GT(w->width(), small.width());
    EXPECT_GT(w->height(), small.height());
}

// In the label font '<' stands for the micro sign and '>' for plus-minus. The tip shows the signs
// while tipText() keeps the characters as given.
TEST(ToolTips, TipsInTheLabelFontShowTheMicroAndPlusMinusSigns)
{
    QWidget owner;
    owner.show();
    auto tip = TrackingToolTip::create(&owner);
    ASSERT_TRUE(tip);
    tip->setText("1.5 <s;\n>5V");
    EXPECT_EQ(tip->window()->text(), "1.5 <s;\n>5V") << "another font shows the text as it is";
    // The same font is passed again; the second argument alone marks it as the label font.
    tip->setFont(tip->window()->font(), true);
    EXPECT_EQ(tip->window()->text(), QString::fromUtf8("1.5 \u00B5s;\n\u00B15V"));
    EXPECT_EQ(tip->window()->tipText(), "1.5 <s;\n>5V") << "the text as given";

    // A control's tip reads as the control does.
    Host host;
    auto* label = new StaticText(&host);
    auto* plain = new StaticText(&host);
    label->setGeometry(0, 0, 100, 20);
    plain->setGeometry(0, 30, 100, 20);
    // Marks the one control and leaves the other, so that both readings are tried with the same
    // ToolTips object.
    setLabelFont(label, true);
    host.show();
    ToolTips tips;
    tips.addTool(label, [] { return std::string("2 <V"); });
    tips.addTool(plain, [] { return std::string("<none>"); });
    for (auto [control, shown] : {std::pair<QWidget*, QString>{label, QString::fromUtf8("2 \u00B5V")},
                                  std::pair<QWidget*, QString>{plain, QStringLiteral("<none>")}}) {
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), control->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(control, &help);
        EXPECT_EQ(tips.window()->text(), shown);
    }
}

// A failed creation reports itself in a message box and gives an empty result, and the owner can
// try again.
TEST(ToolTips, FailedCreationLeavesOwnerWithoutTips)
{
    // Records message boxes instead of showing them, so the test does not wait for a user.
    RecordingUiServices ui;
    QWidget owner;
    // Only the next creation fails; the one at the end of the test must succeed.
    TrackingToolTip::failNextCreations(1);
    EXPECT_FALSE(TrackingToolTip::create(&owner));
    const auto boxes = ui.callsOf(RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Couldn't create the tooltip control.");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_TRUE(TrackingToolTip::create(&owner));
}

TEST(ToolTips, ControlTipTextIsAskedAtShowTime)
{
    QWidget owner;
    owner.resize(300, 200);
    auto* button = new QWidget(&owner);
    button->setGeometry(10, 10, 80, 24);
    owner.show();
    processAll();
    ToolTips tips;
    tips.setMaxTipWidth(300);
    int asks = 0;
    std::string text = "short";
    // The callback reads `text` by reference, so a change made after addTool must be in the tip.
    tips.addTool(button, [&] {
        ++asks;
        return text;
    });
    // Registering a tool must not ask for its text.
    EXPECT_EQ(asks, 0);
    text = std::string(400, 'x');
    // Qt sends this event when the mouse rests on a widget; sending it directly spares the test
    // the delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &help);
    EXPECT_EQ(asks, 1);
    EXPECT_EQ(tips.shownFor(), button);
    EXPECT_EQ(tips.window()->tipText(), text);
    // 400 letters without a blank still have to keep to the width limit.
    EXPECT_LE(tips.window()->width(), 300);
    // The tip goes when the mouse leaves the control.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    EXPECT_FALSE(tips.window()->isVisible());

    registerString(StringId{40001}, "From the table");
    auto* other = new QWidget(&owner);
    // This form takes the text from the string table by its id and not from a callback.
    tips.addTool(other, StringId{40001});
    // `other` was not shown and has no geometry, but the event is sent straight to it, so its
    // place does not matter.
    QHelpEvent help2(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QApplication::sendEvent(other, &help2);
    EXPECT_EQ(tips.window()->tipText(), "From the table");
}

namespace {

// A strip of solid images with a white corner that the mask takes out.
QImage strip(int side, const std::vector<QColor>& colours)
{
    // One square per colour, side by side. Image i starts at x = i * side, and its top-left 3 by 3
    // pixels are white.
    QImage img(side * int(colours.size()), side, QImage::Format_RGB32);
    for (size_t i = 0; i < colours.size(); ++i)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                img.setPixelColor(int(i) * side + x, y, (x < 3 && y < 3) ? QColor(Qt::white) : colours[i]);
    return img;
}

} // namespace

TEST(ImageList, StripsMaskAndOverlays)
{
    // The second size is odd and is not a common icon size, so sums that hold just for 16 would
    // fail.
    for (int side : {16, 13}) {
        ImageList list;
        // White is the mask colour, which makes the white corner of each image transparent.
        ASSERT_TRUE(list.Create(side, side, RGB(255, 255, 255)));
        // Add returns the index of the first image it added, though the strip holds three.
        ASSERT_EQ(list.Add(strip(side, {Qt::red, Qt::green, Qt::blue})), 0);
        EXPECT_EQ(list.GetImageCount(), 3);
        // Refused because the list has images 0 to 2; the next call is refused for its overlay
        // number, 16.
        EXPECT_FALSE(list.SetOverlayImage(7, 1));
        EXPECT_FALSE(list.SetOverlayImage(2, 16));
        ASSERT_TRUE(list.SetOverlayImage(2, 1));

        // Drawn on a grey memory bitmap: the mask keeps the grey, the overlay covers the image.
        zt::gdi::Dc dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        zt::gdi::Bitmap bmp;
        // Wide enough for two drawings, at x = 0 and x = 20.
        ASSERT_TRUE(bmp.CreateCompatibleBitmap(&dc, 40, 20));
        dc.SelectObject(&bmp);
        zt::gdi::Brush grey(RGB(128, 128, 128));
        dc.FillRect({0, 0, 40, 20}, &grey);
        ASSERT_TRUE(list.Draw(&dc, 0, {0, 0}, zt::gdi::ILD_TRANSPARENT));
        // The overlay travels in the draw flags: number 1 was set above to image 2, the blue one.
        ASSERT_TRUE(list.Draw(&dc, 0, {20, 0}, zt::gdi::ILD_TRANSPARENT | indexToOverlayMask(1)));
        // (1, 1) lies in the masked corner, so the grey shows. (28, 8) and (21, 1) are the points
        // (8, 8) and (1, 1) of the second drawing, whose overlay has the same corner.
        EXPECT_EQ(dc.GetPixel(1, 1), RGB(128, 128, 128)) << side;
        EXPECT_EQ(dc.GetPixel(8, 8), RGB(255, 0, 0)) << side;
        EXPECT_EQ(dc.GetPixel(28, 8), RGB(0, 0, 255)) << side;
        EXPECT_EQ(dc.GetPixel(21, 1), RGB(128, 128, 128)) << side;
        dc.DeleteDC();

        const QImage over = list.pixmap(0, 1).toImage();
        EXPECT_EQ(over.size(), QSize(side, side));
        EXPECT_EQ(over.pixelColor(8, 8), QColor(Qt::blue));
        // In a pixmap the masked corner is transparent rather than grey, as there is no ground
        // below it.
        EXPECT_EQ(over.pixelColor(1, 1).alpha(), 0);
        EXPECT_EQ(list.pixmap(0).toImage().pixelColor(8, 8), QColor(Qt::red));
    }
}

// A row can show a state image, its own image and an overlay at once; each has a colour of its own
// here so that it can be told apart.
TEST(ListView, ImagesOverlaysStateImagesAndInfoTips)
{
    Host host;
    auto* list = new ListView(cs::LvsReport, &host);
    list->setGeometry(0, 0, 300, 200);
    ImageList small;
    ASSERT_TRUE(small.Create(16, 16, RGB(255, 255, 255)));
    small.Add(strip(16, {Qt::red, Qt::green, Qt::blue}));
    small.SetOverlayImage(2, 1);
    zt::gdi::ImageList states;
    ASSERT_TRUE(states.Create(16, 16));
    // Image 0 is a black filler: unchecked rows use image 1, yellow, and checked rows image 2,
    // magenta.
    states.Add(strip(16, {Qt::black, Qt::yellow, Qt::magenta}));
    list->insertColumn(0, {"Channel Name", 120});
    list->setCheckBoxes(true);
    list->setImageList(&small);
    list->setStateImageList(&states);
    list->insertItem(0, "Ch 1", 0);
    list->insertItem(1, "Ch 2", 1);
    // Row 1 has the green image 1; overlay 1 puts the blue image 2 over it.
    list->setItemOverlay(1, 1);
    list->setCheck(1, true);
    list->setInfoTip([](int row) { return row == 1 ? std::string("second channel") : std::string(); });
    host.show();
    processAll();
    // No current row: the style tints the row that has it.
    list->selectionModel()->clearCurrentIndex();

    const QImage img = list->viewport()->grab().toImage();
    // Looks along the middle line of a row, in its first 80 pixels, for an exact match. The images
    // are solid there, as their white corner is 3 pixels high at the top.
    auto colourIn = [&](int row, const QColor& c) {
        const QRect r = list->itemRect(row);
        for (int x = r.left(); x < r.left() + 80; ++x)
            if (img.pixelColor(x, r.center().y()) == c) return true;
        return false;
    };
    EXPECT_TRUE(colourIn(0, Qt::red)) << "row 0 shows image 0";
    EXPECT_TRUE(colourIn(0, Qt::yellow)) << "unchecked: state image 1";
    EXPECT_FALSE(colourIn(0, Qt::magenta));
    EXPECT_TRUE(colourIn(1, Qt::magenta)) << "checked: state image 2";
    EXPECT_TRUE(colourIn(1, Qt::blue)) << "overlay 1 over image 1";

    // The event goes to the viewport, in its coordinates, as that is the widget under the mouse.
    QHelpEvent help(QEvent::ToolTip, list->itemRect(1).center(), list->viewport()->mapToGlobal(list->itemRect(1).center()));
    QApplication::sendEvent(list->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("second channel"));
    // QToolTip is shared by the whole process, so the text must not stay for the next test.
    QToolTip::hideText();
}

// The window takes over its pages, shows one at a time and passes Enter on to that one.
TEST(TabWindow, OwnsPagesShowsTheActiveOneAndGivesItEnter)
{
    struct Page : Dialog {
        using Dialog::Dialog;
        int oks = 0;
        // Counts instead of closing the page, so the test can see which page got Enter.
        void onOK() override { ++oks; }
    };
    DialogTemplate t;
    t.id = 500;
    t.kind = DialogKind::Child;
    t.dlu = QSize(100, 60);
    QWidget host;
    // The first argument puts the tabs at the bottom, which isBottom() confirms below.
    auto* win = new TabWindow(true, &host);
    win->setGeometry(0, 0, 400, 300);
    // A QPointer turns null when its object is deleted, which is how the end of the test sees that
    // the pages went with the window.
    QPointer<Page> a = new Page(t);
    QPointer<Page> b = new Page(t);
    QPixmap icon(16, 16);
    icon.fill(Qt::red);
    EXPECT_EQ(win->addTab(a, "Cursors", QIcon(icon)), 0);
    EXPECT_EQ(win->addTab(b, std::string(120, 'L')), 1);
    host.show();
    processAll();
    EXPECT_TRUE(win->tabControl()->isBottom());
    EXPECT_EQ(win->tabControl()->itemText(1).size(), 120u);
    EXPECT_EQ(win->activePage(), a);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(b->isVisible());
    EXPECT_LE(a->geometry().bottom(), win->tabControl()->itemRect(0).top()) << "pages sit above bottom tabs";

    // The click is on the tab bar, so the page change runs through the control's own notification
    // path.
    click(win->tabControl()->tabBar(), win->tabControl()->tabBar()->tabRect(1).center());
    EXPECT_EQ(win->activePage(), b);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(b->isVisible());

    // Sent to the window and not to a page: it has to find the active page, now b.
    key(win, Qt::Key_Return);
    EXPECT_EQ(b->oks, 1);
    EXPECT_EQ(a->oks, 0);

    delete win;
    EXPECT_TRUE(a.isNull()) << "the window owns its pages";
    EXPECT_TRUE(b.isNull());
}

TEST(ListView, SortedListPlacesRowsByText)
{
    Host host;
    auto* list = new ListView(cs::LvsReport | cs::LvsSortAscending, &host);
    list->insertColumn(0, {"Trace", 72, Qt::AlignHCenter});
    // The rows are inserted in this order, each with the position it must get at that moment. "CH
    // 2" equals "Ch 2" when case is ignored and goes after it, at 2, which moves "Ch 3" to 3.
    const struct {
        const char* text;
        int row;
    } cases[] = {{"Ch 2", 0}, {"ch 1", 0}, {"Ch 3", 2}, {"CH 2", 2}, {"a", 0}};
    for (const auto& c : cases) EXPECT_EQ(list->insertItem(-1, c.text), c.row) << c.text;
    std::vector<std::string> rows;
    for (int r = 0; r < list->itemCount(); ++r) rows.push_back(list->itemText(r, 0));
    EXPECT_EQ(rows, (std::vector<std::string>{"a", "ch 1", "Ch 2", "CH 2", "Ch 3"}));

    // Without the sort style -1 means the end, so "a" comes after "b".
    ListView plain(cs::LvsReport);
    plain.insertItem(-1, "b");
    EXPECT_EQ(plain.insertItem(-1, "a"), 1);
}

TEST(TreeCtrl, RowsTextBoldAndRemoval)
{
    TreeCtrl tree(cs::TvsHasButtons);
    auto* sys = tree.insertItem("System", nullptr, -1, -1, 0);
    auto* ch = tree.insertItem("Ch 1", sys, -1, -1, 1);
    tree.insertItem("Rise time", ch, -1, -1, 2);
    tree.setItemBold(sys, true);
    tree.setItemText(ch, "Ch A");
    EXPECT_TRUE(sys->font(0).bold());
    EXPECT_FALSE(ch->font(0).bold());
    EXPECT_EQ(tree.itemText(ch), "Ch A");
    // Takes the "Rise time" row below it along, and leaves `sys` with no children.
    tree.deleteItem(ch);
    EXPECT_EQ(sys->childCount(), 0);
    EXPECT_EQ(tree.topLevelItemCount(), 1);

    // A row shows its selected image while it is the selected row.
    ImageList images;
    ASSERT_TRUE(images.Create(16, 16, RGB(255, 255, 255)));
    images.Add(strip(16, {Qt::red, Qt::green}));
    tree.setImageList(&images);
    // Image 0, red, is the normal one and image 1, green, the one for the selected row.
    auto* disp = tree.insertItem("Display", sys, 0, 1, 7);
    auto* other = tree.insertItem("Other", sys, 0, 1, 8);
    // Reads the icon the item holds now, so a change of selection must have updated the item
    // itself.
    auto colourOf = [](TreeCtrl::Item it) { return it->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8); };
    EXPECT_EQ(colourOf(disp), QColor(Qt::red));
    tree.selectItem(disp);
    EXPECT_EQ(colourOf(disp), QColor(Qt::green));
    // Selecting another row must also give the old one its normal image back.
    tree.selectItem(other);
    EXPECT_EQ(colourOf(disp), QColor(Qt::red));
    EXPECT_EQ(colourOf(other), QColor(Qt::green));
}

// A row's value is owned by the row: it lives on when the caller lets go and dies with the row.
TEST(TreeCtrl, ARowsValueLivesExactlyAsLongAsTheRow)
{
    TreeCtrl tree(cs::TvsHasButtons);
    auto* sys = tree.insertItem("System", nullptr, 14, 15, 0);
    auto* ch = tree.insertItem("Ch 1", sys, 4, 5, 0);
    EXPECT_EQ(tree.itemImage(ch), 4);
    EXPECT_EQ(tree.itemSelectedImage(ch), 5);
    // A row without a value gives an invalid QVariant.
    EXPECT_FALSE(tree.itemValue(ch).isValid());
    auto held = std::make_shared<int>(42);
    std::weak_ptr<int> watch = held;
    tree.setItemValue(ch, QVariant::fromValue(held));
    // Drops the test's own reference, so the row's value is what keeps the number alive.
    held.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*tree.itemValue(ch).value<std::shared_ptr<int>>(), 42);
    // Deletes the parent, not the row itself, so values further down must be released as well.
    tree.deleteItem(sys);
    EXPECT_TRUE(watch.expired());
}
