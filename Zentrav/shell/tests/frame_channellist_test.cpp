// The channel list of a display on a simulated board: one row per trace of an active channel, drawn
// on the display's background in each channel's colour with its state image, toggled by a click on
// the name (which also selects the channel), deaf right of its column, and safe when a trace goes
// elsewhere before the next paint.
#include "frame_fixture.h"

#include <QMouseEvent>
#include <QScrollBar>

#include <set>
#include <vector>

#include "gdi/imagelist.h"
#include "model/ZTChannel.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTTrace.h"
#include "panels/ZTChannelsListCtrl.h"

using namespace frametest;

namespace {

const QColor kStateColours[] = {QColor(250, 0, 250), QColor(0, 250, 250)}; // unchecked, checked

struct ListFixture {
    ListFixture()
    {
        fx.Boards({"Alpha"}, SimSystems({"Alpha"}, "64Ki", 4));
        if (::testing::Test::HasFatalFailure())
            return;
        system = fx.NewSystem(Kind::Display, fx.cards[0].get());
        display = dynamic_cast<ZTDisplay*>(system->views().front());
        state.Create(16, 15, zt::gdi::RGB(255, 255, 255));
        for (const QColor& c : kStateColours) {
            QImage square(16, 15, QImage::Format_RGB32);
            square.fill(c);
            state.Add(square);
        }
        host.resize(220, 200);
        list = new ZTChannelsListCtrl(&host);
        list->setGeometry(0, 0, 200, 180);
        list->SetImageLists(nullptr, &state);
        host.show();
        ProcessAll();
    }
    QImage Grab()
    {
        return list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    void Click(QPoint at)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &release);
        ProcessAll();
    }
    std::vector<ZTTrace*> ActiveTraces() const
    {
        std::vector<ZTTrace*> out;
        for (ZTTrace* t : display->GetTraceList())
            if (t->GetChannel()->IsActive())
                out.push_back(t);
        return out;
    }
    static QColor ColourOf(ZTTrace* t)
    {
        const auto* c = dynamic_cast<const IZTTraceChannelColor*>(t->GetChannel());
        const zt::gdi::COLORREF v = c ? c->GetColor() : 0;
        return QColor(zt::gdi::GetRValue(v), zt::gdi::GetGValue(v), zt::gdi::GetBValue(v));
    }

    FrameFixture fx;
    ZTSystem* system = nullptr;
    ZTDisplay* display = nullptr;
    zt::gdi::ImageList state;
    QWidget host;
    ZTChannelsListCtrl* list = nullptr;
};

TEST(ChannelsList, DisplayRowsAreDrawnInTheChannelsColoursOnTheBackground)
{
    ListFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NE(f.display, nullptr);
    ASSERT_GE(f.display->GetTraceList().size(), 2u);
    f.display->HideTrace(f.display->GetTraceList()[1]);
    f.list->FillFromDisplay(f.display);
    const std::vector<ZTTrace*> active = f.ActiveTraces();
    ASSERT_EQ(f.list->itemCount(), static_cast<int>(active.size()));
    for (int row = 0; row < f.list->itemCount(); ++row)
        EXPECT_EQ(f.list->stateImage(row), active[static_cast<size_t>(row)]->IsShown() ? 2 : 1) << row;

    ProcessAll();
    const QImage image = f.Grab();
    const zt::gdi::COLORREF bg = f.display->GetBackgroundColor();
    const QColor background(zt::gdi::GetRValue(bg), zt::gdi::GetGValue(bg), zt::gdi::GetBValue(bg));
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), background);
    for (int row = 0; row < f.list->itemCount(); ++row) {
        const QRect r = f.list->itemRect(row);
        EXPECT_EQ(r.height(), ZTChannelsListCtrl::kItemHeight);
        // The state image at the row's left, the name's ink in the channel's colour right of the icons.
        const QColor stateInk = kStateColours[f.list->stateImage(row) - 1];
        EXPECT_EQ(image.pixelColor(r.left() + 8, r.top() + 7), stateInk) << row;
        const QColor ink = ListFixture::ColourOf(active[static_cast<size_t>(row)]);
        int inked = 0;
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            for (int x = r.left() + 34; x < r.left() + 90; ++x)
                inked += image.pixelColor(x, y) == ink;
        EXPECT_GT(inked, 5) << row;
    }

    // One row per page: the vertical bar shows.
    f.list->setGeometry(0, 0, 200, ZTChannelsListCtrl::kItemHeight + 4);
    ProcessAll();
    f.list->FillFromDisplay(f.display);
    EXPECT_EQ(f.list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    f.list->setGeometry(0, 0, 200, 180);
    ProcessAll();
    f.list->FillFromDisplay(f.display);
    EXPECT_EQ(f.list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(ChannelsList, ClickingANameTogglesTheTraceAndSelectsItsChannel)
{
    ListFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    f.list->FillFromDisplay(f.display);
    ASSERT_GE(f.list->itemCount(), 2);
    ZTTrace* second = f.ActiveTraces()[1];
    ASSERT_TRUE(second->IsShown());
    const QRect r = f.list->itemRect(1);

    f.Click(QPoint(r.left() + 45, r.center().y()));
    EXPECT_EQ(f.list->stateImage(1), 1);
    EXPECT_FALSE(second->IsVisible());
    EXPECT_EQ(f.system->GetSelectedChannel(), ZTDisplay::ChannelOf(second));

    // Right of column 0: nothing.
    f.system->SetSelectedChannel(nullptr);
    f.Click(QPoint(ZTChannelsListCtrl::kItemWidth + 20, r.center().y()));
    EXPECT_EQ(f.list->stateImage(1), 1);
    EXPECT_FALSE(second->IsVisible());
    EXPECT_EQ(f.system->GetSelectedChannel(), nullptr);

    // The state icon turns it back on.
    f.Click(QPoint(r.left() + 6, r.center().y()));
    EXPECT_EQ(f.list->stateImage(1), 2);
    EXPECT_TRUE(second->IsVisible());
}

TEST(ChannelsList, ATraceRemovedElsewhereIsNeverTouchedAndTheRowsCatchUp)
{
    ListFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    f.list->FillFromDisplay(f.display);
    const int rows = f.list->itemCount();
    ASSERT_GE(rows, 2);
    ZTTrace* second = f.ActiveTraces()[1];
    ZTChannel* channel = ZTDisplay::ChannelOf(second);
    const QRect r = f.list->itemRect(1);
    f.display->RemoveTraceOfChannel(channel);

    // A click on the stale row does nothing with it (the trace is gone), and the rows refill.
    f.system->SetSelectedChannel(nullptr);
    f.Click(QPoint(r.left() + 45, r.center().y()));
    EXPECT_EQ(f.system->GetSelectedChannel(), nullptr);
    EXPECT_EQ(f.list->itemCount(), rows - 1);

    // A paint over a stale row draws nothing there and queues one refill.
    f.list->FillFromDisplay(f.display);
    ASSERT_EQ(f.display->AddTraceOfChannel(channel, true) != nullptr, true);
    f.list->FillFromDisplay(f.display);
    ASSERT_EQ(f.list->itemCount(), rows);
    f.display->RemoveTraceOfChannel(channel);
    f.Grab();
    EXPECT_EQ(f.list->itemCount(), rows) << "the paint itself changes no row";
    ProcessAll();
    EXPECT_EQ(f.list->itemCount(), rows - 1);
}

} // namespace
