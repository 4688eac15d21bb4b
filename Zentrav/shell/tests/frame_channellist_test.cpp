// The channel list of a display on a simulated board: one row per trace of an active channel, drawn
// on the display's background in each channel's colour with its state image, toggled by a click on
// the name (which also selects the channel), deaf right of its column, and safe when a trace goes
// elsewhere before the next paint. For a spectrum view, its context menu shows every trace,
// toggles one and removes one after asking.
// The data-object headers behind the spectrum traces come before any Qt header.
#include "engine/IDirectZentravBuffer.h"
#include "fourvex.h"
#include "views/CAxTrace.h"
#include "views/ZTAxView.h"

#include "frame_fixture.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include <optional>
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
    explicit ListFixture(const std::string& board = SimSystems({"Alpha"}, "64Ki", 4))
    {
        fx.Boards({"Alpha"}, board);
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
    // A press and release of the button at a point of the rows.
    void Click(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent press(QEvent::MouseButtonPress, at, list->viewport()->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, list->viewport()->mapToGlobal(at), button, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &release);
        ProcessAll();
    }
    // What menu 438 showed for a row, and the command picked in it (none: the menu is closed).
    struct MenuSeen {
        bool shown = false;
        std::vector<std::string> texts;
        bool toggleChecked = false;
        bool deleteEnabled = false;
    };
    MenuSeen ContextMenu(int row, std::optional<uint32_t> pick)
    {
        MenuSeen seen;
        // A right-button press selects the row, as the menu's request follows it.
        const QPoint at(list->itemRect(row).left() + 45, list->itemRect(row).center().y());
        Click(at, Qt::RightButton);
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            seen.shown = true;
            for (int i = 0; i < zt::ui::menuItemCount(menu); ++i)
                seen.texts.push_back(zt::ui::menuItemText(menu, i));
            QAction* toggle = zt::ui::findMenuAction(menu, zt::ui::CommandId{ZTChannelsListCtrl::kCmdToggle});
            QAction* remove = zt::ui::findMenuAction(menu, zt::ui::CommandId{ZTChannelsListCtrl::kCmdDelete});
            seen.toggleChecked = toggle && toggle->isChecked();
            seen.deleteEnabled = remove && remove->isEnabled();
            if (pick) {
                menu->setActiveAction(zt::ui::findMenuAction(menu, zt::ui::CommandId{*pick}));
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(menu, &key);
            } else {
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &event);
        ProcessAll();
        return seen;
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

TEST(ChannelsList, ATraceOfAnInactiveChannelGetsNoRowButCountsForTheScrollBar)
{
    // Four channels in the two-channel mode: Ch 02 and Ch 04 are out of the mode.
    ListFixture f(SimSystems({"Alpha"}, "64Ki", 4) + "modes = 0x807\nmode = 2\n");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NE(f.display, nullptr);
    ZTChannel* ch1 = f.system->GetChannelAt(0);
    ZTChannel* ch2 = f.system->GetChannelAt(1);
    ZTChannel* ch3 = f.system->GetChannelAt(2);
    ZTChannel* ch4 = f.system->GetChannelAt(3);
    ASSERT_TRUE(ch1 && ch2 && ch3 && ch4);
    ASSERT_TRUE(ch1->IsActive() && !ch2->IsActive() && ch3->IsActive() && !ch4->IsActive());
    // Three traces: Ch 01, Ch 02 (inactive) and Ch 03.
    for (ZTChannel* c : {ch1, ch2, ch3}) {
        if (!f.display->FindTrace(c)) {
            ASSERT_NE(f.display->AddTraceOfChannel(c, true), nullptr);
        }
    }
    if (f.display->FindTrace(ch4))
        f.display->RemoveTraceOfChannel(ch4);
    ASSERT_EQ(f.display->GetTraceList().size(), 3u);
    for (ZTTrace* t : f.display->GetTraceList())
        t->SetVisible(true);

    f.list->FillFromDisplay(f.display);
    ASSERT_EQ(f.list->itemCount(), 2);
    EXPECT_EQ(f.list->itemText(0, 0), ch1->GetName());
    EXPECT_EQ(f.list->itemText(1, 0), ch3->GetName());
    f.list->setFocus();
    f.list->setItemState(1, zt::ui::lvis::Focused, zt::ui::lvis::Focused);
    // Focused, not selected: the row is drawn as the others, with the focus rectangle.
    f.list->clearSelection();
    ASSERT_EQ(f.list->itemState(1) & (zt::ui::lvis::Focused | zt::ui::lvis::Selected), zt::ui::lvis::Focused);
    ProcessAll();

    // The display's background, each name in its channel's colour, the state images and the focus
    // rectangle of the focused row.
    const QImage image = f.Grab();
    const zt::gdi::COLORREF bg = f.display->GetBackgroundColor();
    const QColor background(zt::gdi::GetRValue(bg), zt::gdi::GetGValue(bg), zt::gdi::GetBValue(bg));
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), background);
    const ZTTrace* traces[] = {f.display->FindTrace(ch1), f.display->FindTrace(ch3)};
    for (int row = 0; row < 2; ++row) {
        const QRect r = f.list->itemRect(row);
        EXPECT_EQ(image.pixelColor(r.left() + 8, r.top() + 7), kStateColours[1]) << row;
        const QColor ink = ListFixture::ColourOf(const_cast<ZTTrace*>(traces[row]));
        int inked = 0;
        for (int y = r.top() + 1; y < r.bottom(); ++y)
            for (int x = r.left() + 34; x < r.left() + 90; ++x)
                inked += image.pixelColor(x, y) == ink;
        EXPECT_GT(inked, 5) << row;
    }
    // The focus rectangle is a dotted frame along the focused row's edges: its top edge differs from
    // the unfocused row's.
    const QRect focused = f.list->itemRect(1), other = f.list->itemRect(0);
    int differs = 0;
    for (int x = focused.left() + 40; x < focused.right() - 2; ++x)
        differs += image.pixelColor(x, focused.top()) != image.pixelColor(x, other.top());
    EXPECT_GT(differs, 5);

    // Two rows fit, but the display has three traces: the bar shows.
    f.list->setGeometry(0, 0, 200, 2 * ZTChannelsListCtrl::kItemHeight + 4);
    ProcessAll();
    ASSERT_GE(f.list->countPerPage(), 2);
    ASSERT_LT(f.list->countPerPage(), 3);
    f.list->FillFromDisplay(f.display);
    EXPECT_EQ(f.list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // A click on a name hides that trace and selects its channel; right of column 0 nothing.
    f.list->setGeometry(0, 0, 200, 180);
    ProcessAll();
    f.list->FillFromDisplay(f.display);
    const QRect r = f.list->itemRect(1);
    f.Click(QPoint(ZTChannelsListCtrl::kItemWidth + 20, r.center().y()));
    EXPECT_EQ(f.list->stateImage(1), 2);
    EXPECT_TRUE(f.display->FindTrace(ch3)->IsVisible());
    f.Click(QPoint(r.left() + 45, r.center().y()));
    EXPECT_EQ(f.list->stateImage(1), 1);
    EXPECT_FALSE(f.display->FindTrace(ch3)->IsVisible());
    EXPECT_EQ(f.system->GetSelectedChannel(), ch3);
    EXPECT_TRUE(f.display->FindTrace(ch2)->IsVisible()) << "the inactive channel's trace is left alone";
}

// A spectrum view of the list's system with a trace of each of the first three board channels.
struct SpectrumListFixture : ListFixture {
    ZTAxView* view = nullptr;
    std::vector<CAxTrace*> traces;

    SpectrumListFixture()
    {
        if (::testing::Test::HasFatalFailure() || !system)
            return;
        fx.nextKind = Kind::Spectrum;
        view = dynamic_cast<ZTAxView*>(fx.frame->NewSpectrumView(system));
        if (!view)
            return;
        for (int i = 0; i < 3; ++i) {
            auto* source = dynamic_cast<IDirectZentravBuffer*>(system->GetChannelAt(i)->GetBuffer());
            CAxTrace* t = source ? view->AddTrace(source, fft_ExactBlackman, fft_dBfs, 64, 0, 1, 0) : nullptr;
            if (t)
                traces.push_back(t);
        }
        ProcessAll();
    }
};

TEST(ChannelsList, TheSpectrumMenuShowsTogglesAndRemovesAfterAsking)
{
    SpectrumListFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NE(f.view, nullptr);
    ASSERT_EQ(f.traces.size(), 3u);
    ASSERT_EQ(zt::ui::activeView(), f.view);
    f.view->HideTrace(f.traces[1]);
    f.list->FillFromSpectrumView(f.view);
    ASSERT_EQ(f.list->itemCount(), 3);
    const std::string name0 = f.traces[0]->GetChannelName(), name1 = f.traces[1]->GetChannelName();

    // The captions and the check follow the row's trace.
    ListFixture::MenuSeen seen = f.ContextMenu(0, std::nullopt);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"&View all channels", "", name0, "Delete channel " + name0}));
    EXPECT_TRUE(seen.toggleChecked);
    EXPECT_TRUE(seen.deleteEnabled);
    seen = f.ContextMenu(1, std::nullopt);
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"&View all channels", "", name1, "Delete channel " + name1}));
    EXPECT_FALSE(seen.toggleChecked);

    // 110 toggles the row's trace.
    f.ContextMenu(1, ZTChannelsListCtrl::kCmdToggle);
    EXPECT_TRUE(f.traces[1]->IsShown());
    EXPECT_EQ(f.list->stateImage(1), 2);
    f.ContextMenu(0, ZTChannelsListCtrl::kCmdToggle);
    EXPECT_FALSE(f.traces[0]->IsShown());
    EXPECT_EQ(f.list->stateImage(0), 1);

    // 32987 shows every trace.
    f.view->HideTrace(f.traces[2]);
    f.list->FillFromSpectrumView(f.view);
    f.ContextMenu(1, ZTChannelsListCtrl::kCmdViewAll);
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(f.traces[static_cast<size_t>(row)]->IsShown()) << row;
        EXPECT_EQ(f.list->stateImage(row), 2) << row;
    }

    // 111 is greyed while the active system captures continuously.
    f.system->StartContinuous();
    seen = f.ContextMenu(1, std::nullopt);
    EXPECT_TRUE(seen.shown);
    EXPECT_FALSE(seen.deleteEnabled);
    f.system->StopCapture();
    ProcessAll();

    // 111 asks; No keeps the trace, Yes removes it and the rows follow.
    f.fx.ui.answerBox(zt::ui::IDNO);
    f.ContextMenu(1, ZTChannelsListCtrl::kCmdDelete);
    ASSERT_FALSE(f.fx.Boxes().empty());
    const zt::ui::RecordedCall box = f.fx.Boxes().back();
    EXPECT_EQ(box.text, "Remove channel " + name1 + " from FFT view ?");
    EXPECT_EQ(box.buttons, zt::ui::BoxButtons::YesNo);
    EXPECT_EQ(box.icon, zt::ui::BoxIcon::Warning);
    EXPECT_EQ(f.view->GetTraces().size(), 3u);
    f.fx.ui.answerBox(zt::ui::IDYES);
    f.ContextMenu(1, ZTChannelsListCtrl::kCmdDelete);
    ASSERT_EQ(f.view->GetTraces().size(), 2u);
    EXPECT_EQ(f.view->FindTraceBySource(f.system->GetChannelAt(1)->GetBuffer()), nullptr);
    f.Grab();
    ProcessAll();
    ASSERT_EQ(f.list->itemCount(), 2);
    EXPECT_EQ(f.list->itemText(1, 0), f.traces[2]->GetChannelName());

    // A display's list has no menu.
    f.list->FillFromDisplay(f.display);
    EXPECT_FALSE(f.ContextMenu(0, std::nullopt).shown);
}

TEST(ChannelsList, ASpectrumTraceRemovedElsewhereQueuesOneRefillAndIsNeverTouched)
{
    SpectrumListFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NE(f.view, nullptr);
    ASSERT_EQ(f.traces.size(), 3u);
    f.list->FillFromSpectrumView(f.view);
    ASSERT_EQ(f.list->itemCount(), 3);
    int inserted = 0;
    QObject::connect(f.list->model(), &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });

    // The paint draws nothing for the stale rows and changes none; one refill follows.
    f.view->RemoveTrace(f.traces[2]);
    f.list->viewport()->repaint();
    f.Grab();
    EXPECT_EQ(f.list->itemCount(), 3) << "the paint itself changes no row";
    EXPECT_EQ(inserted, 0);
    ProcessAll();
    EXPECT_EQ(f.list->itemCount(), 2);
    EXPECT_EQ(inserted, 2) << "one refill";

    // A click and the menu on a row whose trace went meanwhile do nothing with it.
    const QRect r = f.list->itemRect(1);
    f.view->RemoveTrace(f.traces[1]);
    f.Click(QPoint(r.left() + 45, r.center().y()));
    EXPECT_TRUE(f.traces[0]->IsShown());
    EXPECT_EQ(f.list->itemCount(), 1) << "the rows caught up";
    f.list->FillFromSpectrumView(f.view);
    f.view->HideTrace(f.traces[0]);
    f.view->RemoveTrace(f.traces[0]);
    EXPECT_FALSE(f.ContextMenu(0, std::nullopt).shown);
    EXPECT_EQ(f.list->itemCount(), 0);
}

} // namespace
