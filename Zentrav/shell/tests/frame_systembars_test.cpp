// The "System Properties" bar of the main frame with real systems on simulated boards: one tab per
// system, each system's bar with its pages (journalling the calls they get), how the bars follow the
// active view and bring a system's display forward, and how a closing system takes its tab along.
#include "panels/ZTBarLayout.h"
#include "../../model/tests/signal_file.h"
#include "frame_fixture.h"

#include "../../panels/tests/fixed_pages.h"

#include <QMouseEvent>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "panels/ZTBoardGeneralPage.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "panels/ZTSystemPages.h"
#include "panels/ZTSystemPrprtBar.h"
#include "panels/ZTTriggerSourcePrprtDlg.h"
#include "testkit/testkit.h"

using namespace frametest;

namespace {

// Records which page refreshed in which order and, when a page goes, how many system tabs remain.
struct PageJournal {
    std::vector<std::string> updates;
    std::vector<int> tabsLeftAtBoardPageEnd;
    ZTMainTabCtrl* systemTabs = nullptr;
};

class JournalBoardPage : public FixedSizePage<ZTCardGeneralPrprtDlg> {
public:
    JournalBoardPage(ZTCard* card, QSize size, PageJournal* j) : FixedSizePage(card, size), j_(j) {}
    ~JournalBoardPage() override
    {
        if (j_->systemTabs)
            j_->tabsLeftAtBoardPageEnd.push_back(j_->systemTabs->getItemCount());
    }
    void UpdateControls() override
    {
        j_->updates.push_back("board");
        FixedSizePage::UpdateControls();
    }
    void RefillSampleRates() override
    {
        j_->updates.push_back("refill");
        FixedSizePage::RefillSampleRates();
    }

private:
    PageJournal* j_;
};

// The real trigger page, held at 180 x 120 pixels, counting its refreshes and applies.
class JournalTriggerPage : public ZTTriggerSourcePrprtDlg {
public:
    JournalTriggerPage(ZTTrigger* t, QSize size, PageJournal* j) : ZTTriggerSourcePrprtDlg(t), size_(size), j_(j) {}
    void UpdateControls() override
    {
        j_->updates.push_back("trigger");
        ZTTriggerSourcePrprtDlg::UpdateControls();
    }
    int applied = 0;

protected:
    bool OnInitPage() override
    {
        setFixedSize(size_);
        return ZTTriggerSourcePrprtDlg::OnInitPage();
    }
    void OnApply() override { ++applied; }

private:
    QSize size_;
    PageJournal* j_;
};

class JournalDepthPage : public FixedSizePage<ZTTriggerDepthPrprtDlg> {
public:
    JournalDepthPage(ZTCard* card, QSize size, PageJournal* j) : FixedSizePage(card, size), j_(j) {}
    void UpdateControls() override
    {
        j_->updates.push_back("depth");
        FixedSizePage::UpdateControls();
    }
    void UpdateDepthControls() override
    {
        j_->updates.push_back("depths");
        FixedSizePage::UpdateDepthControls();
    }
    void ApplyTimeout() override
    {
        j_->updates.push_back("timeout");
        FixedSizePage::ApplyTimeout();
    }

private:
    PageJournal* j_;
};

// The real pages held at 200 x 100, 180 x 120 and 150 x 90 pixels, keeping a journal.
struct InjectedPages {
    InjectedPages()
    {
        factory.board = [this](ZTCard* c) { return new JournalBoardPage(c, QSize(200, 100), &journal); };
        factory.trigger = [this](ZTTrigger* t) { return new JournalTriggerPage(t, QSize(180, 120), &journal); };
        factory.depth = [this](ZTCard* c) { return new JournalDepthPage(c, QSize(150, 90), &journal); };
        ZTSetSystemPageFactory(&factory);
    }
    ~InjectedPages() { ZTSetSystemPageFactory(nullptr); }
    PageJournal journal;
    ZTSystemPageFactory factory;
};

// Two boards handed to their systems as they are made, and the frame's systems bar.
struct BarsFixture {
    BarsFixture()
    {
        fx.cardsAtCreation = true;
        fx.Boards({"Alpha", "Beta"});
        bars = fx.frame->GetSystemsBar();
        tabs = bars ? bars->GetTabCtrl() : nullptr;
    }
    ZTSystem* Board(int i) { return fx.NewSystem(Kind::Display, fx.cards[static_cast<size_t>(i)].get()); }
    static ZTSystemPrprtBar* BarOf(ZTSystem* s) { return dynamic_cast<ZTSystemPrprtBar*>(s->GetSystemPropertyBar()); }
    static zt::ui::ChildFrame* FrameOf(ZTSystem* s)
    {
        return s->views().empty() ? nullptr : dynamic_cast<zt::ui::ChildFrame*>(s->views().front()->frame());
    }
    std::vector<std::string> TabTexts() const
    {
        std::vector<std::string> texts;
        for (int i = 0; i < tabs->getItemCount(); ++i)
            texts.push_back(tabs->itemText(i));
        return texts;
    }
    // A press on the tab, as the operator's click gives it.
    static void ClickTab(zt::ui::TabControl* t, int index)
    {
        const QPointF at = t->tabBar()->tabRect(index).center();
        QMouseEvent press(QEvent::MouseButtonPress, at, t->tabBar()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(t->tabBar(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, t->tabBar()->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(t->tabBar(), &release);
    }
    FrameFixture fx;
    ZTSystemsPrprtBar* bars = nullptr;
    ZTMainTabCtrl* tabs = nullptr;
};

TEST(SystemsBar, OneTabPerSystemEachNewBarShownAloneAndTheTabControlFitsTheLargest)
{
    InjectedPages pages;
    BarsFixture f;
    ASSERT_NE(f.tabs, nullptr);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(f.tabs->itemSize(), QSize(70, 18));
    EXPECT_TRUE(f.tabs->isBottom());
    EXPECT_EQ(f.tabs->focusPolicy(), Qt::NoFocus);

    ZTSystem* a = f.Board(0);
    ZTSystemPrprtBar* barA = BarsFixture::BarOf(a);
    ASSERT_NE(barA, nullptr);
    EXPECT_TRUE(barA->GetWindow()->isVisible());
    EXPECT_EQ(barA->GetWindow()->pos(), QPoint(2, 2));

    ZTSystem* b = f.Board(1);
    ZTSystemPrprtBar* barB = BarsFixture::BarOf(b);
    ASSERT_NE(barB, nullptr);
    EXPECT_FALSE(barA->GetWindow()->isVisible());
    EXPECT_TRUE(barB->GetWindow()->isVisible());
    EXPECT_EQ(barB->GetWindow()->pos(), QPoint(2, 2));

    // The third system has no board: it is opened from a signal file.
    zt::testkit::TempDir dir{"systembars"};
    const std::string file = (dir / "boardless.sig").string();
    WriteSignalFile(file, 1);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    f.fx.nextKind = Kind::Display;
    auto* none = dynamic_cast<ZTSystem*>(f.fx.tmpl->openDocumentFile(file));
    ProcessAll();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetCard(), nullptr);
    EXPECT_EQ(none->GetChannelCount(), 1);
    ZTSystemPrprtBar* barNone = BarsFixture::BarOf(none);
    ASSERT_NE(barNone, nullptr);
    EXPECT_EQ(f.TabTexts(), (std::vector<std::string>{"Alpha", "Beta", "NoCard"}));
    EXPECT_FALSE(barB->GetWindow()->isVisible());
    EXPECT_TRUE(barNone->GetWindow()->isVisible());
    EXPECT_EQ(f.tabs->getCurSel(), 2);

    // The tab control holds the largest bar above its tab row; the bar is the tab control + 3.
    const int t = f.tabs->itemRect(0).height();
    const QSize largest = barA->GetWindow()->size().expandedTo(barNone->GetWindow()->size());
    EXPECT_EQ(f.tabs->geometry(), QRect(2, 2, largest.width() + 5, t + largest.height() + 5));
    // The bar needs what its largest page needs (the tabs as wide as the bar lets them be).
    EXPECT_EQ(f.bars->calcFixedLayout(), QRect(f.tabs->pos(), ZTBarNaturalSize(f.tabs)).adjusted(-3, -3, 3, 3).size());
    EXPECT_LE(ZTBarNaturalSize(f.tabs).width(), f.tabs->width());

    // The boardless bar: no tabs, no pages, and its page calls reach nothing.
    EXPECT_EQ(barNone->GetTabCtrl()->getItemCount(), 0);
    EXPECT_EQ(barNone->GetBoardPage(), nullptr);
    EXPECT_FALSE(barNone->HasDepthPage());
    pages.journal.updates.clear();
    barNone->UpdatePages();
    barNone->ApplyTriggerTimeout();
    EXPECT_TRUE(pages.journal.updates.empty());

    // A board's bar refreshes depth, trigger and board page in that order; the trigger page is its
    // trigger's source page.
    pages.journal.updates.clear();
    a->UpdatePropertyBar();
    EXPECT_EQ(pages.journal.updates, (std::vector<std::string>{"depth", "depths", "trigger", "board"}));
    EXPECT_EQ(a->GetCard()->GetTrigger(0)->GetSourcePage(),
              static_cast<IZTTriggerSourcePage*>(barA->GetTriggerPage()));
    EXPECT_EQ(barA->GetTabCtrl()->itemText(0), "Alpha");
    EXPECT_EQ(barA->GetTabCtrl()->itemText(1), "Trigger");
    EXPECT_EQ(barA->GetTabCtrl()->itemText(2), "Depth");
}

TEST(SystemsBar, ASystemBarIsSizedByItsLargestPageAndShowsOnePageAtATime)
{
    InjectedPages pages;
    BarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTSystemPrprtBar* bar = BarsFixture::BarOf(f.Board(0));
    ASSERT_NE(bar, nullptr);
    ZTPrprtTabCtrl* pageTabs = bar->GetTabCtrl();
    const int t = pageTabs->TabRowHeight();
    ASSERT_GT(t, 0);
    // As high as the largest page needs, and at least as wide; wider as the bar is wider.
    const int w = bar->GetWindow()->width();
    EXPECT_GE(w, 210);
    EXPECT_EQ(pageTabs->geometry(), QRect(2, 2, w - 5, 120 + t + 7));
    EXPECT_EQ(bar->GetWindow()->geometry(), QRect(2, 2, w, 120 + t + 12));
    EXPECT_EQ(bar->calcFixedLayout(), pageTabs->geometry().adjusted(-3, -3, 3, 3).size());
    EXPECT_EQ(bar->GetBoardPage()->pos(), QPoint(2, t + 5));
    EXPECT_TRUE(bar->GetBoardPage()->isVisible());

    struct Case {
        int tab;
        zt::ui::Dialog* page;
    } cases[] = {{1, bar->GetTriggerPage()}, {2, bar->GetDepthPage()}, {0, bar->GetBoardPage()}};
    zt::ui::Dialog* all[] = {bar->GetBoardPage(), bar->GetTriggerPage(), bar->GetDepthPage()};
    for (const Case& c : cases) {
        const QSize before = c.page->size();
        BarsFixture::ClickTab(pageTabs, c.tab);
        ProcessAll();
        for (zt::ui::Dialog* p : all)
            EXPECT_EQ(p->isVisible(), p == c.page) << c.tab;
        EXPECT_EQ(c.page->geometry(), QRect(QPoint(2, t + 5), before)) << c.tab;
    }
}

TEST(SystemsBar, ViewsSelectTabsAndTabsBringTheSystemsFirstDisplayForward)
{
    InjectedPages pages;
    BarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTSystem* a = f.Board(0);
    ZTSystem* b = f.Board(1);
    zt::ui::ChildFrame* frameA = BarsFixture::FrameOf(a);
    zt::ui::ChildFrame* frameB = BarsFixture::FrameOf(b);
    ASSERT_TRUE(frameA && frameB);

    // Activating a view selects its system's tab; the selected system's own view changes nothing.
    f.fx.frame->activateChild(frameA);
    ProcessAll();
    EXPECT_EQ(f.tabs->getCurSel(), 0);
    f.fx.frame->activateChild(frameB);
    ProcessAll();
    EXPECT_EQ(f.tabs->getCurSel(), 1);
    const std::size_t quiet = zt::ui::MessageLoop::instance().pendingCount();
    f.bars->SelectSystemBar(b->GetSystemPropertyBar());
    EXPECT_EQ(zt::ui::MessageLoop::instance().pendingCount(), quiet);
    EXPECT_TRUE(BarsFixture::BarOf(b)->GetWindow()->isVisible());

    // Clicking system A's tab while B's display is active posts one activation; afterwards A's
    // frame is the active one and choosing its tab again posts nothing.
    const std::size_t before = zt::ui::MessageLoop::instance().pendingCount();
    BarsFixture::ClickTab(f.tabs, 0);
    EXPECT_EQ(zt::ui::MessageLoop::instance().pendingCount(), before + 1);
    ProcessAll();
    EXPECT_EQ(f.fx.frame->activeChild(), frameA);
    EXPECT_EQ(f.tabs->getCurSel(), 0);
    const std::size_t after = zt::ui::MessageLoop::instance().pendingCount();
    BarsFixture::ClickTab(f.tabs, 0);
    f.bars->SelectSystemBar(a->GetSystemPropertyBar());
    EXPECT_EQ(zt::ui::MessageLoop::instance().pendingCount(), after);

    // The apply message reaches the trigger page once; past the last tab it reaches nobody.
    ZTSystemPrprtBar* barA = BarsFixture::BarOf(a);
    auto* trigger = static_cast<JournalTriggerPage*>(barA->GetTriggerPage());
    zt::ui::send(barA->GetTabCtrl()->handle(), ZTPrprtTabCtrl::kApplyPageMsg, 1);
    zt::ui::send(barA->GetTabCtrl()->handle(), ZTPrprtTabCtrl::kApplyPageMsg, 7);
    EXPECT_EQ(trigger->applied, 1);
    EXPECT_EQ(static_cast<JournalBoardPage*>(barA->GetBoardPage())->applies, 0);

    // A SuperRes change through the frame refreshes the sample rates and the depths.
    pages.journal.updates.clear();
    f.fx.frame->SetSuperResFactor(a, 2, true);
    EXPECT_EQ(pages.journal.updates, (std::vector<std::string>{"refill", "depths"}));

    // B's tab posts an activation of B's frame, which closes before the post runs: it is dropped.
    BarsFixture::ClickTab(f.tabs, 1);
    b->onCloseDocument();
    ProcessAll();
    EXPECT_EQ(f.fx.frame->activeChild(), frameA);
    EXPECT_EQ(f.TabTexts(), (std::vector<std::string>{"Alpha"}));
}

// The operator activates a system's second display: its tab is selected, and the display stays
// in front rather than the system's first one being brought back over it.
TEST(SystemsBar, ASecondDisplayActivatedKeepsTheFront)
{
    BarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ZTSystem* a = f.Board(0);
    ZTSystem* b = f.Board(1);
    ASSERT_TRUE(a && b);
    zt::ui::ChildFrame* second = f.fx.frame->onWindowNew();
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(b->views().size(), 2u);
    ProcessAll();
    f.fx.frame->activateChild(BarsFixture::FrameOf(a));
    ProcessAll();
    ASSERT_EQ(f.tabs->getCurSel(), 0);

    f.fx.frame->activateChild(second);
    ProcessAll();
    EXPECT_EQ(f.tabs->getCurSel(), 1);
    EXPECT_EQ(f.fx.frame->activeChild(), second);
}

TEST(SystemsBar, AClosingSystemRemovesItsTabBeforeItsBarGoes)
{
    InjectedPages pages;
    BarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    pages.journal.systemTabs = f.tabs;
    ZTSystem* a = f.Board(0);
    ZTSystem* b = f.Board(1);
    ZTSystem* none = f.fx.NewSystem(Kind::Display);
    ASSERT_TRUE(a && b && none);

    a->onCloseDocument();
    ProcessAll();
    EXPECT_EQ(pages.journal.tabsLeftAtBoardPageEnd, (std::vector<int>{2}));
    EXPECT_EQ(f.TabTexts(), (std::vector<std::string>{"Beta", "NoCard"}));
    for (int round = 0; round < 2; ++round)
        for (int i : {0, 1}) {
            BarsFixture::ClickTab(f.tabs, i);
            ProcessAll();
            ZTSystemPrprtBar* shown = f.bars->GetSystemBar(i);
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->GetWindow()->isVisible());
            EXPECT_FALSE(f.bars->GetSystemBar(1 - i)->GetWindow()->isVisible());
        }
}

// The bar drawn: 70 x 18 tabs under the bars with the board names in the tab ink, and a page
// tab row inside the selected system's bar.
TEST(SystemsBar, GrabShowsBottomTabsWithCaptionsAndThePageTabs)
{
    BarsFixture f;
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    f.Board(0);
    f.Board(1);
    f.fx.frame->GetBar(ZTMainFrame::kSystemBar)->show();
    ProcessAll();
    const QImage image = f.tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ink = QColor(0, 0, 170).rgb();
    for (int i : {0, 1}) {
        const QRect r = f.tabs->itemRect(i);
        EXPECT_EQ(r.size(), QSize(70, 18));
        EXPECT_GT(r.top(), f.tabs->height() / 2) << "tabs sit under the bars";
        int inked = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                inked += image.pixel(x, y) == ink;
        EXPECT_GT(inked, 10) << i;
    }
    // Above the tabs: the selected system's bar with its own page tabs.
    ZTSystemPrprtBar* shown = f.bars->GetSystemBar(f.tabs->getCurSel());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->GetTabCtrl()->isVisible());
    EXPECT_LT(shown->GetWindow()->geometry().bottom(), f.tabs->itemRect(0).top());
}

} // namespace
