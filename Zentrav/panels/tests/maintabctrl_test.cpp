// The property bars' tab strip drawn offscreen: icons (the next one on the selected tab), caption
// ink, placement and weight, long captions, item data and the notifications of a user's choice.
#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gdi/imagelist.h"
#include "panels/ZTMainTabCtrl.h"
#include "ui/controls.h"

namespace {

const QColor kImageColours[] = {QColor(200, 0, 0),  QColor(0, 160, 0),   QColor(200, 200, 0),
                                QColor(0, 160, 160), QColor(160, 0, 160), QColor(255, 128, 0)};

struct Host : QWidget, zt::ui::NotifySink {
    std::vector<std::pair<int, int>> notes; // code, item
    void onControlNotify(zt::ui::Notify& n) override { notes.emplace_back(n.code, n.item); }
};

struct TabFixture {
    TabFixture()
    {
        images.Create(16, 16, zt::gdi::RGB(255, 255, 255));
        for (const QColor& c : kImageColours) {
            QImage square(16, 16, QImage::Format_RGB32);
            square.fill(c);
            images.Add(square);
        }
        tabs = new ZTMainTabCtrl(&images, &host);
        tabs->setItemSize(QSize(150, 20));
        host.resize(500, 80);
        tabs->setGeometry(0, 0, 500, 80);
        host.show();
    }
    QImage Grab() { return tabs->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    zt::gdi::ImageList images;
    Host host;
    ZTMainTabCtrl* tabs = nullptr;
};

// The columns in [left, right) of the rectangle holding pixels of exactly this colour.
std::pair<int, int> InkSpan(const QImage& image, const QRect& r, int left, QColor ink)
{
    int first = -1, last = -1;
    for (int x = left; x <= r.right(); ++x)
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (image.pixelColor(x, y) == ink) {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
    return {first, last};
}

TEST(MainTabCtrl, SelectedTabShowsTheNextImageAndCentresABolderCaptionPastTheIcon)
{
    TabFixture fx;
    ASSERT_EQ(fx.tabs->InsertTab(0, 10, "Board", 0), 0);
    ASSERT_EQ(fx.tabs->InsertTab(1, 11, "Board", 2), 1);
    ASSERT_EQ(fx.tabs->InsertTab(2, 12, "Board", 4), 2);
    fx.tabs->userSelect(1);
    ASSERT_EQ(fx.tabs->getCurSel(), 1);
    const QImage grab = fx.Grab();

    const int expected[] = {0, 3, 4};
    for (int i = 0; i < 3; ++i) {
        const QRect r = fx.tabs->itemRect(i);
        ASSERT_FALSE(r.isEmpty());
        const QRect square(r.left() + 3, r.top(), 16, 16);
        for (QPoint p : {square.topLeft(), square.bottomRight(), square.center()})
            EXPECT_EQ(grab.pixelColor(p), kImageColours[expected[i]]) << "tab " << i << " at " << p.x() << "," << p.y();
    }

    const QColor ink(0, 0, 170);
    std::vector<int> widths;
    for (int i : {0, 1}) {
        const QRect r = fx.tabs->itemRect(i);
        const int textLeft = r.left() + ZTMainTabCtrl::kTextIndent;
        const auto [first, last] = InkSpan(grab, r, textLeft, ink);
        ASSERT_GE(first, textLeft) << "no caption ink in tab " << i;
        // Centred between the moved left edge and the right edge, give or take a pixel of rounding.
        EXPECT_NEAR((first + last) / 2.0, (textLeft + r.right()) / 2.0, 2.0) << "tab " << i;
        widths.push_back(last - first);
    }
    EXPECT_GT(widths[1], widths[0]) << "the selected caption is bold";
}

TEST(MainTabCtrl, LongCaptionsAndWideItemDataAreKeptWhole)
{
    TabFixture fx;
    // Wide enough for 20 bold characters, far too narrow for 300.
    fx.host.resize(900, 80);
    fx.tabs->setGeometry(0, 0, 900, 80);
    fx.tabs->setItemSize(QSize(420, 20));
    const std::string caption(300, 'W');
    const std::int64_t data = std::int64_t(0x7EDC'BA98'7654'3210);
    ASSERT_EQ(fx.tabs->InsertTab(0, data, caption, 0), 0);
    ASSERT_EQ(fx.tabs->InsertTab(0, -2, "first", 2), 0);
    EXPECT_EQ(fx.tabs->itemText(1), caption);
    EXPECT_EQ(fx.tabs->getItemData(1), data);
    EXPECT_EQ(fx.tabs->getItemData(0), -2);
    EXPECT_EQ(fx.tabs->itemImage(1), 0);
    // Only the first 20 characters are drawn: the ink stays inside the tab.
    fx.tabs->userSelect(1);
    const QImage grab = fx.Grab();
    const QRect r = fx.tabs->itemRect(1);
    const auto [first, last] = InkSpan(grab, r, r.left() + ZTMainTabCtrl::kTextIndent, QColor(0, 0, 170));
    EXPECT_GT(first, r.left() + ZTMainTabCtrl::kTextIndent);
    EXPECT_LT(last, r.right());
}

TEST(MainTabCtrl, AUsersChoiceNotifiesChangingThenChangeOnce)
{
    TabFixture fx;
    fx.tabs->InsertTab(0, 1, "A", 0);
    fx.tabs->InsertTab(1, 2, "B", 2);
    fx.host.notes.clear();
    fx.tabs->userSelect(1);
    const std::vector<std::pair<int, int>> expected{{zt::ui::nc::TCN_SELCHANGING, 0}, {zt::ui::nc::TCN_SELCHANGE, 1}};
    EXPECT_EQ(fx.host.notes, expected);
    // Choosing the tab already shown says nothing; code's choice neither.
    fx.host.notes.clear();
    fx.tabs->userSelect(1);
    fx.tabs->setCurSel(0);
    EXPECT_TRUE(fx.host.notes.empty());
}

} // namespace
