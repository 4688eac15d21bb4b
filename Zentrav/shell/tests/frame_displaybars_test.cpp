// The "Display Properties" bar of the main frame with real views on simulated boards: one tab per
// view across systems, tabs that follow views as they close and are renamed, tabs that bring their
// view forward, and the "General" and "Settings" pages driven by control id.
#include "panels/ZTBarLayout.h"
#include "frame_fixture.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <string>
#include <vector>

#include "model/ZTSteppedVariable.h"
#include "model/ZTTrace.h"
#include "panels/ZTChannelsListCtrl.h"
#include "panels/ZTDisplayPages.h"
#include "panels/ZTDisplayPrprtBar.h"
#include "panels/ZTLinkControls.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "ui/controls.h"
#include "views/ZTChildFrm.h"
#include "views/ZTStatusBar.h"

using namespace frametest;
using namespace ztdisppage;
using zt::ui::ControlId;

namespace {

// A left click at `at`, as the operator's mouse gives it.
void Click(QWidget* w, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

void PressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods)
{
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &up);
}

struct DisplayBarsFixture {
    explicit DisplayBarsFixture(int channels = 2)
    {
        fx.cardsAtCreation = true;
        fx.programFrames = true;
        fx.Boards({"Alpha", "Beta"}, SimSystems({"Alpha", "Beta"}, "64Ki", channels));
        bars = fx.frame->GetDisplaysBar();
        tabs = bars ? bars->GetTabCtrl() : nullptr;
    }
    // System A with its first display.
    ZTDisplay* FirstDisplay()
    {
        a = fx.NewSystem(Kind::Display, fx.cards[0].get());
        return a ? dynamic_cast<ZTDisplay*>(a->views().front()) : nullptr;
    }
    // Another display of system A in a frame of its own.
    ZTDisplay* SecondDisplay()
    {
        fx.nextKind = Kind::Display;
        zt::ui::Frame* frame = fx.tmpl->createNewFrame(*a, nullptr);
        if (!frame)
            return nullptr;
        fx.tmpl->initialUpdateFrame(*frame, *a, true);
        ProcessAll();
        return dynamic_cast<ZTDisplay*>(a->views().back());
    }
    // System B with a spectrum view, in the program's plain frame for it.
    ZTAxView* SpectrumOfSecondSystem()
    {
        fx.programFrames = false;
        ZTSystem* b = fx.NewSystem(Kind::Plain, fx.cards[1].get());
        if (!b)
            return nullptr;
        fx.nextKind = Kind::Spectrum;
        auto* fft = dynamic_cast<ZTAxView*>(fx.frame->NewSpectrumView(b));
        ProcessAll();
        return fft;
    }
    static ZTDisplayPrprtBar* BarOf(zt::ui::View* v)
    {
        if (auto* t = dynamic_cast<ZTView*>(v))
            return dynamic_cast<ZTDisplayPrprtBar*>(t->GetDisplayBar());
        if (auto* s = dynamic_cast<ZTAxView*>(v))
            return dynamic_cast<ZTDisplayPrprtBar*>(s->GetDisplayBar());
        return nullptr;
    }
    static zt::ui::ChildFrame* FrameOf(zt::ui::View* v) { return dynamic_cast<zt::ui::ChildFrame*>(v->frame()); }
    std::vector<std::string> TabTexts() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < tabs->getItemCount(); ++i)
            texts.push_back(tabs->itemText(i));
        return texts;
    }
    // The tab control's size from the bars it holds: the largest bar + (5, tab row + 5).
    QSize ExpectedTabsSize() const
    {
        int w = 0, h = 0;
        for (int i = 0; i < tabs->getItemCount(); ++i) {
            QWidget* window = bars->GetDisplayBar(i)->GetWindow();
            w = std::max(w, window->width() + 5);
            h = std::max(h, tabs->itemRect(i).height() + window->height() + 5);
        }
        return QSize(w, h);
    }
    static void ClickTab(zt::ui::TabControl* t, int index)
    {
        Click(t->tabBar(), t->tabBar()->tabRect(index).center());
    }
    static void Close(zt::ui::View* v)
    {
        FrameOf(v)->close();
        ProcessAll();
    }

    FrameFixture fx;
    ZTDisplaysPrprtBar* bars = nullptr;
    ZTMainTabCtrl* tabs = nullptr;
    ZTSystem* a = nullptr;
};

// A page's control clicked by the operator (it is shown first, as the bar shows its page).
void ClickItem(zt::ui::Dialog* page, std::uint32_t id)
{
    QWidget* w = page->item(ControlId{id});
    ASSERT_NE(w, nullptr) << id;
    Click(w, QPoint(4, w->height() / 2));
    ProcessAll();
}

void ClickSpin(zt::ui::Dialog* page, bool up)
{
    auto* spin = dynamic_cast<zt::ui::UpDown*>(page->item(ControlId{kPersistSpin}));
    ASSERT_NE(spin, nullptr);
    Click(spin, (up ? spin->upRect() : spin->downRect()).center());
    ProcessAll();
}

// Shows the page's tab in the view's bar, as the operator's click on it does.
void ShowPage(ZTDisplayPrprtBar* bar, int tab)
{
    DisplayBarsFixture::ClickTab(bar->GetTabCtrl(), tab);
    ProcessAll();
}

QColor ToQColor(zt::gdi::COLORREF c) { return QColor(zt::gdi::GetRValue(c), zt::gdi::GetGValue(c), zt::gdi::GetBValue(c)); }

} // namespace

TEST(DisplaysBar, TabsFollowViewsAcrossSystemsAndKeepTheirIndexRight)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_NE(f.tabs, nullptr);
    ZTDisplay* yt1 = f.FirstDisplay();
    ZTDisplay* yt2 = f.SecondDisplay();
    ASSERT_TRUE(yt1 && yt2 && yt1 != yt2);
    // System B shows a spectrum view.
    ZTAxView* fft = f.SpectrumOfSecondSystem();
    ASSERT_NE(fft, nullptr);

    ASSERT_EQ(f.tabs->getItemCount(), 3);
    EXPECT_EQ(f.TabTexts(), (std::vector<std::string>{"YT1", "YT2", fft->GetName()}));
    EXPECT_EQ(yt1->GetDisplayTabIndex(), 0);
    EXPECT_EQ(yt2->GetDisplayTabIndex(), 1);
    EXPECT_EQ(fft->GetDisplayTabIndex(), 2u);
    EXPECT_EQ(f.tabs->size(), f.ExpectedTabsSize());
    // The bar needs what its largest page needs; the tabs are as wide as the bar lets them be.
    EXPECT_EQ(f.bars->calcFixedLayout(), ZTBarNaturalSize(f.tabs) + QSize(6, 6));
    EXPECT_LE(ZTBarNaturalSize(f.tabs).width(), f.tabs->width());
    EXPECT_EQ(ZTBarNaturalSize(f.tabs).height(), f.tabs->height());
    // A spectrum view's bar has one "General" page; a display's two.
    ZTDisplayPrprtBar* fftBar = DisplayBarsFixture::BarOf(fft);
    ASSERT_NE(fftBar, nullptr);
    ASSERT_EQ(fftBar->GetTabCtrl()->getItemCount(), 1);
    EXPECT_EQ(fftBar->GetTabCtrl()->itemText(0), "General");
    ZTPrprtTabCtrl* ytPages = DisplayBarsFixture::BarOf(yt1)->GetTabCtrl();
    ASSERT_EQ(ytPages->getItemCount(), 2);
    EXPECT_EQ(ytPages->itemText(0), "General");
    EXPECT_EQ(ytPages->itemText(1), "Settings");

    // The second closes: the spectrum view's tab moves to 1, and activating its view shows its bar.
    DisplayBarsFixture::Close(yt2);
    ASSERT_EQ(f.tabs->getItemCount(), 2);
    EXPECT_EQ(fft->GetDisplayTabIndex(), 1u);
    EXPECT_EQ(f.TabTexts(), (std::vector<std::string>{"YT1", fft->GetName()}));
    f.fx.frame->activateChild(DisplayBarsFixture::FrameOf(yt1));
    ProcessAll();
    f.fx.frame->activateChild(DisplayBarsFixture::FrameOf(fft));
    ProcessAll();
    EXPECT_EQ(f.tabs->getCurSel(), 1);
    EXPECT_TRUE(fftBar->GetWindow()->isVisible());
    EXPECT_FALSE(DisplayBarsFixture::BarOf(yt1)->GetWindow()->isVisible());
    EXPECT_EQ(fftBar->GetWindow()->pos(), QPoint(2, 2));
    EXPECT_EQ(f.tabs->size(), f.ExpectedTabsSize());

    // A view without a tab renames nothing; a spectrum view's new short name reaches its tab and
    // renames the watch tree once.
    ZTDisplay loose;
    f.bars->UpdateDisplayTitle(&loose);
    f.bars->UpdateDisplayTitle(nullptr);
    EXPECT_EQ(f.TabTexts(), (std::vector<std::string>{"YT1", fft->GetName()}));
    int renames = 0;
    f.bars->SetViewNamesChanged([&] {
        ++renames;
        f.fx.frame->UpdateWatchViewNames();
    });
    fft->SetShortName("FFT7");
    fftBar->UpdateTitle();
    EXPECT_EQ(renames, 1);
    EXPECT_EQ(f.TabTexts(), (std::vector<std::string>{"YT1", "FFT7"}));

    // Closing every view leaves an empty tab control of no size.
    DisplayBarsFixture::Close(fft);
    f.a->onCloseDocument();
    ProcessAll();
    EXPECT_EQ(f.tabs->getItemCount(), 0);
    EXPECT_EQ(f.tabs->size(), QSize(0, 0));
}

// The sizes worked out from the pages: a view's bar is its largest page + (10, page tab row + 12);
// the tab control is the largest bar + (5, its own tab row + 5), with one bar as with two.
TEST(DisplaysBar, TheTabControlFitsTheLargestBar)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* yt = f.FirstDisplay();
    ASSERT_NE(yt, nullptr);
    ZTAxView* fft = f.SpectrumOfSecondSystem();
    ASSERT_NE(fft, nullptr);
    ASSERT_EQ(f.tabs->getItemCount(), 2);

    auto barSize = [](ZTDisplayPrprtBar* bar) {
        std::vector<QWidget*> pages;
        if (bar->GetGeneralPage())
            pages = {bar->GetGeneralPage(), bar->GetSettingsPage()};
        else
            pages = {bar->GetSpectrumPage()};
        int w = 0, h = 0;
        for (QWidget* p : pages) {
            w = std::max(w, p->width());
            h = std::max(h, p->height());
        }
        return QSize(w + 10, h + bar->GetTabCtrl()->TabRowHeight() + 12);
    };
    ZTDisplayPrprtBar* ytBar = DisplayBarsFixture::BarOf(yt);
    ZTDisplayPrprtBar* fftBar = DisplayBarsFixture::BarOf(fft);
    const QSize ytSize = barSize(ytBar), fftSize = barSize(fftBar);
    EXPECT_EQ(ytBar->GetWindow()->size(), ytSize);
    EXPECT_EQ(fftBar->GetWindow()->size(), fftSize);
    const int t = f.tabs->itemRect(0).height();
    EXPECT_EQ(f.tabs->pos(), QPoint(2, 2));
    EXPECT_EQ(f.tabs->size(),
              QSize(std::max(ytSize.width(), fftSize.width()) + 5, std::max(ytSize.height(), fftSize.height()) + t + 5));

    // With the spectrum view gone the display's bar alone sets the size.
    DisplayBarsFixture::Close(fft);
    ASSERT_EQ(f.tabs->getItemCount(), 1);
    EXPECT_EQ(f.tabs->pos(), QPoint(2, 2));
    EXPECT_EQ(f.tabs->size(), QSize(ytSize.width() + 5, ytSize.height() + t + 5));
}

TEST(DisplaysBar, ChoosingATabBringsItsViewForward)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* yt1 = f.FirstDisplay();
    ZTDisplay* yt2 = f.SecondDisplay();
    ASSERT_TRUE(yt1 && yt2);
    zt::ui::ChildFrame* frame1 = DisplayBarsFixture::FrameOf(yt1);
    zt::ui::ChildFrame* frame2 = DisplayBarsFixture::FrameOf(yt2);
    f.fx.frame->activateChild(frame2);
    ProcessAll();
    EXPECT_EQ(f.tabs->getCurSel(), 1);

    // The inactive view's tab posts one activation, which brings its frame to the front.
    auto& loop = zt::ui::MessageLoop::instance();
    const std::size_t before = loop.pendingCount();
    DisplayBarsFixture::ClickTab(f.tabs, 0);
    EXPECT_EQ(loop.pendingCount(), before + 1);
    ProcessAll();
    EXPECT_EQ(f.fx.frame->activeChild(), frame1);
    EXPECT_TRUE(DisplayBarsFixture::BarOf(yt1)->GetWindow()->isVisible());
    EXPECT_FALSE(DisplayBarsFixture::BarOf(yt2)->GetWindow()->isVisible());
    // The active view's own tab posts nothing.
    const std::size_t after = loop.pendingCount();
    f.bars->SelectDisplayTab(0);
    f.bars->SelectViewTab(yt1);
    EXPECT_EQ(loop.pendingCount(), after);

    // A request for a frame that closes before it runs is dropped.
    DisplayBarsFixture::ClickTab(f.tabs, 1);
    EXPECT_EQ(loop.pendingCount(), after + 1);
    frame2->close();
    ProcessAll();
    EXPECT_EQ(f.fx.frame->activeChild(), frame1);
    EXPECT_EQ(f.TabTexts(), std::vector<std::string>{"YT1"});
    EXPECT_TRUE(DisplayBarsFixture::BarOf(yt1)->GetWindow()->isVisible());
}

TEST(DisplayPages, PersistenceStepTable)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* d = f.FirstDisplay();
    ASSERT_NE(d, nullptr);
    d->SetTickClock([] { return 1000u; });
    ZTDisplayPrprtBar* bar = DisplayBarsFixture::BarOf(d);
    ASSERT_NE(bar, nullptr);
    ZTDisplaySettingPrprtDlg* page = bar->GetSettingsPage();
    ASSERT_NE(page, nullptr);
    ShowPage(bar, 1);
    ASSERT_TRUE(page->isVisible());

    int erases = 0;
    int rebuilds = d->GetBackgroundRebuilds();
    auto erasesSince = [&] {
        ProcessAll();
        erases += d->GetBackgroundRebuilds() - rebuilds;
        rebuilds = d->GetBackgroundRebuilds();
        return erases;
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        int persistence;
        const char* caption; // null: the time box is hidden
        bool timeChecked;
        bool spinShown;
        int erasesSoFar;
    };
    const Step steps[] = {
        {"start", [] {}, 0, "none", false, false, 0},
        {"time box on", [&] { ClickItem(page, kPersistTime); }, 500, "0.5 s", true, true, 0},
        {"up", [&] { ClickSpin(page, true); }, 1000, "1.0 s", true, true, 0},
        {"up", [&] { ClickSpin(page, true); }, 1500, "1.5 s", true, true, 0},
        {"infinite on", [&] { ClickItem(page, kInfinite); }, ZTView::kPersistInfinite, nullptr, true, false, 0},
        {"infinite off", [&] { ClickItem(page, kInfinite); }, 1500, "1.5 s", true, true, 1},
        {"down", [&] { ClickSpin(page, false); }, 1000, "1.0 s", true, true, 1},
        {"down", [&] { ClickSpin(page, false); }, 500, "0.5 s", true, true, 1},
        {"down", [&] { ClickSpin(page, false); }, 0, "none", false, false, 2},
        {"time box on again", [&] { ClickItem(page, kPersistTime); }, 500, "0.5 s", true, true, 2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(d->GetPersistence(), s.persistence);
        EXPECT_EQ(page->isItemVisibleTo(ControlId{kPersistTime}), s.caption != nullptr);
        if (s.caption) {
            EXPECT_EQ(page->itemText(ControlId{kPersistTime}), s.caption);
            EXPECT_EQ(page->isItemChecked(ControlId{kPersistTime}) != 0, s.timeChecked);
        }
        EXPECT_EQ(page->isItemVisibleTo(ControlId{kPersistSpin}), s.spinShown);
        EXPECT_EQ(erasesSince(), s.erasesSoFar);
    }
}

TEST(DisplayPages, APageOpenedOnInfiniteShowsThePersistenceItRestores)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* d = f.FirstDisplay();
    ASSERT_NE(d, nullptr);
    ZTDisplayPrprtBar* bar = DisplayBarsFixture::BarOf(d);
    ASSERT_NE(bar, nullptr);
    // A restored setup with infinite persistence, read by a page made for it.
    d->SetPersistence(ZTView::kPersistInfinite);
    QWidget host;
    ZTDisplaySettingPrprtDlg page(d);
    ASSERT_TRUE(page.CreatePage(&host));
    host.show();
    page.show();
    ProcessAll();
    EXPECT_EQ(page.isItemChecked(ControlId{kInfinite}), 1);
    EXPECT_FALSE(page.isItemVisibleTo(ControlId{kPersistTime}));
    ClickItem(&page, kInfinite);
    EXPECT_EQ(d->GetPersistence(), 0);
    EXPECT_TRUE(page.isItemVisibleTo(ControlId{kPersistTime}));
    EXPECT_EQ(page.itemText(ControlId{kPersistTime}), "none");
    EXPECT_EQ(page.isItemChecked(ControlId{kPersistTime}), 0);
    EXPECT_FALSE(page.isItemVisibleTo(ControlId{kPersistSpin}));
}

TEST(DisplayPages, SettingsByIdWriteTheView)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* d = f.FirstDisplay();
    ASSERT_NE(d, nullptr);
    ZTDisplayPrprtBar* bar = DisplayBarsFixture::BarOf(d);
    ZTDisplaySettingPrprtDlg* page = bar->GetSettingsPage();
    ShowPage(bar, 1);
    struct Flag {
        std::uint32_t id;
        std::function<bool()> read;
    };
    const Flag flags[] = {
        {kGrid, [d] { return d->IsGridShown(); }},
        {kXAxis, [d] { return d->IsXAxisShown(); }},
        {kYAxis, [d] { return d->IsYAxisShown(); }},
        {kTriggerLines, [d] { return d->GetTriggerLines(); }},
        {kZeroLines, [d] { return d->GetZeroLines(); }},
    };
    for (const Flag& flag : flags) {
        SCOPED_TRACE(flag.id);
        EXPECT_TRUE(page->isItemEnabled(ControlId{flag.id}));
        const bool was = flag.read();
        EXPECT_EQ(page->isItemChecked(ControlId{flag.id}) != 0, was);
        ClickItem(page, flag.id);
        EXPECT_EQ(flag.read(), !was);
        ClickItem(page, flag.id);
        EXPECT_EQ(flag.read(), was);
    }

    // The colour buttons through the colour dialog: a chosen colour is taken, a cancelled one kept.
    struct Colour {
        std::uint32_t id;
        std::function<zt::gdi::COLORREF()> read;
    };
    const Colour colours[] = {
        {kBackColor, [d] { return d->GetBackgroundColor(); }},
        {kGridColor, [d] { return d->GetGridColor(); }},
        {kXAxisColor, [d] { return d->GetXAxisColor(); }},
        {kYAxisColor, [d] { return d->GetYAxisColor(); }},
    };
    zt::gdi::COLORREF next = zt::gdi::RGB(10, 200, 30);
    for (const Colour& c : colours) {
        SCOPED_TRACE(c.id);
        f.fx.ui.answerColor(next);
        ClickItem(page, c.id);
        EXPECT_EQ(c.read(), next);
        f.fx.ui.answerColor(std::nullopt);
        ClickItem(page, c.id);
        EXPECT_EQ(c.read(), next);
        next += 0x010101;
    }
}

TEST(DisplayPages, LinesFollowTheKindOfView)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    // A decimated display is a display: both boxes stay enabled and the group reads "Timebase".
    f.a = f.fx.NewSystem(Kind::DecDisplay, f.fx.cards[0].get());
    ASSERT_NE(f.a, nullptr);
    auto* dec = dynamic_cast<ZTDisplay*>(f.a->views().front());
    ZTDisplayPrprtBar* decBar = DisplayBarsFixture::BarOf(dec);
    ASSERT_NE(decBar, nullptr);
    EXPECT_TRUE(decBar->GetSettingsPage()->isItemEnabled(ControlId{kTriggerLines}));
    EXPECT_TRUE(decBar->GetSettingsPage()->isItemEnabled(ControlId{kZeroLines}));
    EXPECT_EQ(decBar->GetGeneralPage()->itemText(ControlId{kTimeBaseGroup}), "Timebase");

    // A time-domain view that is no display: disabled, and the group reads "Span".
    ZTView plain;
    QWidget host;
    ZTDisplayPrprtBar bar(&plain);
    ASSERT_TRUE(bar.Create(&host));
    EXPECT_FALSE(bar.GetSettingsPage()->isItemEnabled(ControlId{kTriggerLines}));
    EXPECT_FALSE(bar.GetSettingsPage()->isItemEnabled(ControlId{kZeroLines}));
    EXPECT_EQ(bar.GetGeneralPage()->itemText(ControlId{kTimeBaseGroup}), "Span");
    // Any other view gets no bar at all.
    PlainView other;
    EXPECT_EQ(f.bars->AddDisplayBar(&other), nullptr);
}

std::string LabelText(const ZTDisplay* d) { return d->GetTimeBaseText() + "/d"; }

TEST(DisplayPages, TimeBaseButtonsStepTheViewOnceEach)
{
    // A display that counts its steps.
    struct StepDisplay : ZTDisplay {
        void TimeBaseUp(int) override { ++ups; }
        void TimeBaseDown(int) override { ++downs; }
        int ups = 0, downs = 0;
    } d;
    QWidget host;
    ZTDisplayPrprtBar bar(&d);
    ASSERT_TRUE(bar.Create(&host));
    host.show();
    bar.GetWindow()->show();
    ProcessAll();
    ZTDisplayGeneralPrprtDlg* page = bar.GetGeneralPage();
    ASSERT_TRUE(page->isVisible());
    ClickItem(page, kTimeBaseUp);
    EXPECT_EQ(d.ups, 1);
    EXPECT_EQ(d.downs, 0);
    ClickItem(page, kTimeBaseDown);
    EXPECT_EQ(d.ups, 1);
    EXPECT_EQ(d.downs, 1);
    EXPECT_EQ(page->itemText(ControlId{kTimeBaseText}), LabelText(&d));
}

TEST(DisplayPages, TimeBaseKeysReachTheActiveDisplaysPage)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* d = f.FirstDisplay();
    ASSERT_NE(d, nullptr);
    f.fx.frame->activateChild(DisplayBarsFixture::FrameOf(d));
    ProcessAll();
    ZTDisplayGeneralPrprtDlg* page = DisplayBarsFixture::BarOf(d)->GetGeneralPage();
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(page->itemText(ControlId{kTimeBaseText}), LabelText(d));

    // Ctrl+F1 reaches 1176: one step less time per division, and the label follows.
    ZTSteppedVariable less = *d->GetTimeBaseVariable();
    less.StepDown();
    PressKey(f.fx.frame.get(), Qt::Key_F1, Qt::ControlModifier);
    ProcessAll();
    EXPECT_FLOAT_EQ(static_cast<float>(d->GetTimeBase()), less.GetValue());
    EXPECT_EQ(page->itemText(ControlId{kTimeBaseText}), LabelText(d));
    // Ctrl+F2 reaches 1177: one step more, which a display without data refuses with one beep.
    const auto beeps = f.fx.ui.callsOf(zt::ui::RecordedCall::Kind::Beep).size();
    PressKey(f.fx.frame.get(), Qt::Key_F2, Qt::ControlModifier);
    ProcessAll();
    EXPECT_EQ(f.fx.ui.callsOf(zt::ui::RecordedCall::Kind::Beep).size(), beeps + 1);
    EXPECT_FLOAT_EQ(static_cast<float>(d->GetTimeBase()), less.GetValue());
}

TEST(DisplayPages, UpdatePageShowsEachTracesStateAndTheDisplayFollows)
{
    DisplayBarsFixture f(3);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* d = f.FirstDisplay();
    ASSERT_NE(d, nullptr);
    ZTDisplayPrprtBar* bar = DisplayBarsFixture::BarOf(d);
    ZTChannelsListCtrl* list = bar->GetGeneralPage()->GetChannelList();
    ASSERT_GE(d->GetTraceList().size(), 3u);
    ZTTrace* hidden = d->GetTraceList()[1];
    d->HideTrace(hidden);
    bar->UpdatePages();
    ASSERT_EQ(list->itemCount(), 3);
    EXPECT_EQ(list->stateImage(0), 2);
    EXPECT_EQ(list->stateImage(1), 1);
    EXPECT_EQ(list->stateImage(2), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(d->GetTraceList()[static_cast<size_t>(i)]->IsShown(), i != 1) << i;

    // The drawn rows: a shown trace's icon carries the green "shown" tick, a hidden one's does not.
    f.fx.frame->activateChild(DisplayBarsFixture::FrameOf(d));
    ProcessAll();
    ASSERT_TRUE(list->isVisible());
    const QImage rows = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list->RowOverlay(row), row == 1 ? 0 : 1) << row;
        const QRect r = list->itemRect(row);
        int tick = 0;
        for (int y = r.top(); y <= r.bottom() && y < rows.height(); ++y)
            for (int x = r.left() + 16; x < r.left() + 32; ++x)
                tick += rows.pixelColor(x, y) == QColor(0, 150, 0);
        if (row == 1)
            EXPECT_EQ(tick, 0) << row;
        else
            EXPECT_GT(tick, 3) << row;
    }
}

// Counts the status bar's paints that cover both its time-base and its position pane.
struct PanePaints : QObject {
    explicit PanePaints(ZTStatusBar* bar) : bar(bar) { bar->installEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == bar && e->type() == QEvent::Paint) {
            const QRegion region = static_cast<QPaintEvent*>(e)->region();
            const auto rect = [](const zt::gdi::RECT& r) { return QRect(r.left, r.top, r.Width(), r.Height()); };
            both += region.contains(rect(bar->GetTimeBasePane())) && region.contains(rect(bar->GetPositionPane()));
        }
        return false;
    }
    ZTStatusBar* bar;
    int both = 0;
};

TEST(DisplayPages, ATimeBaseStepAsksTheVisibleStatusBarToRepaintItsPanes)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* d = f.FirstDisplay();
    ASSERT_NE(d, nullptr);
    f.fx.frame->activateChild(DisplayBarsFixture::FrameOf(d));
    ProcessAll();
    ZTChildFrm* child = d->GetChildFrame();
    ASSERT_NE(child, nullptr);
    // The bars the program gives a display's frame.
    ASSERT_TRUE(child->CreateBars(ZTViewKind::Display));
    ProcessAll();
    ZTStatusBar* status = child->GetStatusBar();
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(status->isVisible());
    ASSERT_FALSE(status->GetTimeBasePane().IsRectEmpty());
    ASSERT_FALSE(status->GetPositionPane().IsRectEmpty());
    PanePaints paints(status);
    ProcessAll();
    const int idle = paints.both;

    ZTDisplayGeneralPrprtDlg* page = DisplayBarsFixture::BarOf(d)->GetGeneralPage();
    ASSERT_TRUE(page->isVisible());
    ClickItem(page, kTimeBaseDown);
    EXPECT_GT(paints.both, idle);
}

TEST(DisplayPages, Look)
{
    DisplayBarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTDisplay* yt1 = f.FirstDisplay();
    ZTDisplay* yt2 = f.SecondDisplay();
    ASSERT_TRUE(yt1 && yt2);
    f.fx.frame->activateChild(DisplayBarsFixture::FrameOf(yt1));
    ProcessAll();
    ZTDisplayPrprtBar* bar = DisplayBarsFixture::BarOf(yt1);

    // Clearing "Grid" leaves no grid pixel at the division corners of the plot.
    yt1->SetGridColor(zt::gdi::RGB(0, 255, 0), true);
    ProcessAll();
    const int w = yt1->GetPlotWidthPx(), h = yt1->GetPlotHeightPx();
    ASSERT_GT(w, 50);
    ASSERT_GT(h, 50);
    auto cornersInGrid = [&] {
        const QImage plot = yt1->GetBackgroundBitmap().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (unsigned i = 1; i < yt1->GetHorzDivisions(); ++i)
            for (unsigned j = 1; j < yt1->GetVertDivisions(); ++j) {
                const int x = static_cast<int>(i * 5 * (double(w) / yt1->GetHorzDivisions() / 5.0));
                const int y = static_cast<int>(j * 5 * (double(h) / yt1->GetVertDivisions() / 5.0));
                n += plot.pixelColor(x, y) == QColor(0, 255, 0);
            }
        return n;
    };
    EXPECT_GT(cornersInGrid(), 20);
    ShowPage(bar, 1);
    ClickItem(bar->GetSettingsPage(), kGrid);
    EXPECT_EQ(cornersInGrid(), 0);

    // A new background reaches the time-base label with its complement as ink.
    f.fx.ui.answerColor(zt::gdi::RGB(0, 0, 70));
    yt1->SetBackgroundColor(zt::gdi::RGB(40, 40, 40), true);
    ClickItem(bar->GetSettingsPage(), kBackColor);
    ShowPage(bar, 0);
    auto* label = dynamic_cast<CLabel*>(bar->GetGeneralPage()->item(ControlId{kTimeBaseText}));
    ASSERT_NE(label, nullptr);
    const QImage text = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(text.pixelColor(1, 1), QColor(0, 0, 70));
    int ink = 0;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            ink += text.pixelColor(x, y) == QColor(255, 255, 185);
    EXPECT_GT(ink, 10);

    // Both captions are drawn centred in their bottom tabs.
    const QImage strip = f.tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QRect r = f.tabs->itemRect(i);
        EXPECT_GT(r.top(), f.tabs->height() / 2); // bottom tabs
        long sum = 0, n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (strip.pixelColor(x, y) == ToQColor(ZTMainTabCtrl::kTextColour)) {
                    sum += x;
                    ++n;
                }
        ASSERT_GT(n, 5);
        const int centre = static_cast<int>(sum / n);
        const int expected = (r.left() + ZTMainTabCtrl::kTextIndent + r.right()) / 2;
        EXPECT_NEAR(centre, expected, 8);
    }

    // The general page's rows: the state mark and the name in the channel's colour, on the
    // display's background.
    ZTChannelsListCtrl* list = bar->GetGeneralPage()->GetChannelList();
    ProcessAll();
    const QImage rows = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(rows.pixelColor(rows.width() - 2, rows.height() - 2), QColor(0, 0, 70));
    ASSERT_GE(list->itemCount(), 1);
    for (int row = 0; row < list->itemCount(); ++row) {
        const QRect r = list->itemRect(row);
        // The ticked box of a shown trace: white inside, black tick.
        EXPECT_EQ(rows.pixelColor(r.left() + 10, r.top() + 3), QColor(Qt::white)) << row;
        EXPECT_EQ(rows.pixelColor(r.left() + 7, r.top() + 11), QColor(Qt::black)) << row;
        const auto* c = dynamic_cast<const IZTTraceChannelColor*>(yt1->GetTraceList()[static_cast<size_t>(row)]->GetChannel());
        ASSERT_NE(c, nullptr);
        int named = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 34; x < r.left() + 90 && x < rows.width(); ++x)
                named += rows.pixelColor(x, y) == ToQColor(c->GetColor());
        EXPECT_GT(named, 5) << row;
    }
}

