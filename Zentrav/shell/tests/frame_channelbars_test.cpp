// The "Channel Properties" bar on the main frame with real displays on a simulated board: which
// pages each channel kind's bar has, how the tabs follow the active view, which page a bar opens
// on, what removing bars does, the sizes, and the "Drawing" page acting on a real display's trace.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "panels/ZTBarLayout.h"
#include "../../model/tests/signal_file.h"
#include "engine/IDirectZentravBuffer.h"
#include "fourvex.h"
#include "views/CAxTrace.h"

#include "bars_fixture.h"
#include "frame_fixture.h"
#include "signal_dialogs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QImage>
#include <QTest>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gdi/dc.h"
#include "model/ZTChannel.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTSubRangeCondition.h"
#include "model/ZTTrace.h"
#include "panels/ZTChannelDisplayPrprtDlg.h"
#include "panels/ZTLinkControls.h"
#include "panels/ZTChannelPages.h"
#include "panels/ZTChannelParametersPrprtDlg.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTEngUnitsDlg.h"
#include "panels/ZTTraceFormatDlg.h"
#include "panels/ZTMainTabCtrl.h"
#include "panels/ZTPrprtTabCtrl.h"
#include "panels/ZTTraceStylesPrprtDlg.h"
#include "shell/ZTSigOpenDialog.h"
#include "testkit/testkit.h"
#include "ui/controls.h"
#include "uicore/uiservices.h"
#include "views/ZTViewServices.h"

using namespace frametest;
using namespace barstest;
namespace fs = std::filesystem;

namespace {


class SmartTabServices : public IZTViewServices {
public:
    SmartTabServices() { ZTSetViewServices(this); }
    ~SmartTabServices() override { ZTSetViewServices(nullptr); }
    bool GetSmartTab() const override { return smartTab; }
    bool smartTab = true;
};

std::vector<std::string> Captions(const zt::ui::TabControl* tabs)
{
    std::vector<std::string> out;
    for (int i = 0; tabs && i < tabs->getItemCount(); ++i)
        out.push_back(tabs->itemText(i));
    return out;
}


// A click on tab `index` of a tab control, as the operator chooses it.
void ClickTab(zt::ui::TabControl* tabs, int index)
{
    const QPoint at = tabs->itemRect(index).center();
    QWidget* target = tabs->childAt(at);
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(tabs, at));
    ProcessAll();
}



TEST(ChannelBars, EachChannelKindGetsItsPagesAndOpensOnTrace)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ASSERT_NE(f.bar, nullptr);
    ZTChannel* board = f.system->GetChannelAt(0);
    ZTChannel* file = f.FileChannel();
    ASSERT_NE(file, nullptr);
    ZTChannel* math = f.Math();
    ASSERT_NE(math, nullptr);
    ZTControlVertAvgInfo avgInfo;
    auto* avg = new ZTChannel(file, f.system, avgInfo);
    ASSERT_TRUE(avg->SetNumber(6));
    ASSERT_TRUE(f.system->AddChannel(avg, ZTSystem::kNoView, false));
    auto* sub = new ZTChannel(file, f.system, ZTSubRangeCondition{}, ZTSubRangeCondition{});
    ASSERT_TRUE(sub->SetNumber(7));
    ASSERT_TRUE(f.system->AddChannel(sub, ZTSystem::kNoView, false));

    const struct {
        ZTChannel* channel;
        std::vector<std::string> pages;
        int selected;
    } cases[] = {
        {board, {"KY Input", "Trace", "Drawing"}, 1},
        {avg, {"Averaging", "Trace", "Drawing"}, 1},
        {sub, {"SubChannel", "Trace", "Drawing"}, 1},
        {math, {"Trace", "Drawing"}, 0},
        {file, {"Trace", "Drawing"}, 0},
    };
    for (const auto& c : cases) {
        ZTChannelPrprtBar* b = BarOf(c.channel);
        ASSERT_NE(b, nullptr) << c.channel->GetName();
        EXPECT_EQ(Captions(b->GetTabCtrl()), c.pages) << c.channel->GetName();
        EXPECT_EQ(b->GetTabCtrl()->getCurSel(), c.selected) << c.channel->GetName();
        EXPECT_NE(b->GetTraceStylesPage(), nullptr);
        EXPECT_EQ(b->GetTraceStylesPage()->GetChannel(), c.channel);
        EXPECT_EQ(b->GetWindow()->parentWidget(), f.bar->GetTabCtrl());
    }
    // One multi-channel bar for them all, with "KY Input" and "Trace" (selected).
    ZTCompositeChannelPrprtBar* all = f.bar->GetCompositeBar();
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(Captions(all->GetTabCtrl()), (std::vector<std::string>{"KY Input", "Trace"}));

    // The captions are the string table's own texts, and a bar made later reads the table again.
    const std::pair<zt::ui::StringId, const char*> strings[] = {
        {kZTStrAllTab, " All "},      {kZTStrInputPage, "KY Input"},         {kZTStrTracePage, "Trace"},
        {kZTStrDrawingPage, "Drawing"}, {kZTStrAveragingPage, "Averaging"}, {kZTStrSubChannelPage, "SubChannel"},
    };
    for (const auto& [id, text] : strings)
        EXPECT_EQ(zt::ui::findString(id), std::optional<std::string>(text)) << id.value;
    zt::ui::registerString(kZTStrDrawingPage, "Look");
    auto* relabelled = new ZTChannel(board, f.system, 5, nullptr);
    ASSERT_TRUE(relabelled->SetNumber(8));
    const bool added = f.system->AddChannel(relabelled, ZTSystem::kNoView, false);
    zt::ui::registerString(kZTStrDrawingPage, "Drawing");
    if (!added)
        delete relabelled;
    ASSERT_TRUE(added);
    EXPECT_EQ(Captions(BarOf(relabelled)->GetTabCtrl()), (std::vector<std::string>{"Trace", "Look"}));

    // A page that cannot be made refuses the channel and leaves nothing behind.
    ZTChannelPageFactory failing;
    failing.display = [](ZTChannel*) { return nullptr; };
    ZTSetChannelPageFactory(&failing);
    auto* refused = new ZTChannel(board, f.system, 5, nullptr);
    const int count = f.system->GetChannelCount();
    EXPECT_FALSE(f.system->AddChannel(refused, ZTSystem::kNoView, false));
    ZTSetChannelPageFactory(nullptr);
    EXPECT_EQ(f.system->GetChannelCount(), count);
    EXPECT_EQ(refused->GetPropertyBar(), nullptr);
    delete refused;
    EXPECT_EQ(f.bar->GetCompositeBar(), all);
}

TEST(ChannelBars, TheChannelReachesItsPagesAndUnitsChangeItsUnits)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTChannel* ch1 = f.system->GetChannelAt(0);
    ZTChannelPrprtBar* b = BarOf(ch1);
    ASSERT_NE(b, nullptr);
    auto* display = dynamic_cast<ZTChannelDisplayPrprtDlg*>(b->GetDisplayPage());
    auto* input = dynamic_cast<ZTChannelParametersPrprtDlg*>(b->GetInputPage());
    ASSERT_TRUE(display && input);
    ASSERT_EQ(zt::ui::activeView(), f.display);
    ch1->SetColor(0x123456, true);
    ch1->SetInvert(true);
    // The labels in the channel's colour on the display's background.
    const zt::gdi::COLORREF bk = f.display->GetBackgroundColor();
    for (std::uint32_t label : {ztdisppage::kScaleLabelId, ztdisppage::kPositionLabelId}) {
        EXPECT_EQ(display->bind<CLabel>(label)->GetTextColor(), 0x123456u);
        const QImage look = display->bind<CLabel>(label)->grab().toImage();
        EXPECT_EQ(look.pixelColor(1, 1), QColor(zt::gdi::GetRValue(bk), zt::gdi::GetGValue(bk), zt::gdi::GetBValue(bk)));
    }
    EXPECT_EQ(input->isItemChecked(zt::ui::ControlId{ZTChannelParametersPrprtDlg::kInvertId}), 1);

    // "Units ..." on the "Trace" page: the dialog on the channel's units, written back on OK.
    ch1->SetUnitFactor(1.0);
    ch1->SetUnits("V");
    std::string shownFactor;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<ZTEngUnitsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        auto* factor = qobject_cast<QLineEdit*>(dlg->item(ZTEngUnitsDlg::kFactorId));
        auto* units = qobject_cast<QLineEdit*>(dlg->item(ZTEngUnitsDlg::kUnitsId));
        shownFactor = factor->text().toStdString();
        factor->setText("-2");
        units->setText(QString::fromUtf8("\xC2\xB5" "A"));
        QTest::mouseClick(qobject_cast<QAbstractButton*>(dlg->item(zt::ui::kIdOk)), Qt::LeftButton);
    });
    QTest::mouseClick(qobject_cast<QAbstractButton*>(display->item(kZTUnitsButtonId)), Qt::LeftButton);
    EXPECT_EQ(shownFactor, "1.0000");
    EXPECT_DOUBLE_EQ(ch1->GetUnitFactor(), 2.0);
    EXPECT_EQ(ch1->GetUnits(), "<A");
}

TEST(ChannelBars, TabsFollowTheShownTracesOfTheView)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTMainTabCtrl* tabs = f.bar->GetTabCtrl();
    ZTChannel* ch1 = f.system->GetChannelAt(0);
    ZTChannel* math = f.Math();
    ASSERT_NE(math, nullptr);

    // A display without traces: no tabs, and the frame is not laid out again (a layout pass would
    // size the bar's body to its tab control once more).
    ZTSystem* empty = f.fx.NewSystem(Kind::Display);
    auto* bare = dynamic_cast<ZTDisplay*>(empty->views().front());
    ASSERT_TRUE(bare && bare->GetTraceList().empty());
    const QSize laidOut = f.bar->calcFixedLayout();
    ASSERT_NE(laidOut, QSize(1, 1));
    f.bar->body()->setMinimumSize(1, 1);
    f.bar->SetActiveView(bare, true);
    EXPECT_EQ(tabs->getItemCount(), 0);
    EXPECT_EQ(f.bar->body()->minimumSize(), QSize(1, 1));

    // Traces, none shown: no tabs either, but the frame is laid out.
    f.display->AddTraceOfChannel(math, false);
    f.ShowOnly({});
    f.bar->SetActiveView(f.display, true);
    EXPECT_EQ(tabs->getItemCount(), 0);
    EXPECT_EQ(f.bar->body()->minimumSize(), laidOut);

    // Only the math channel: " All " with "Trace" only, then the channel.
    f.ShowOnly({math});
    f.bar->SetActiveView(f.display, true);
    EXPECT_EQ(Captions(tabs), (std::vector<std::string>{" All ", math->GetName()}));
    EXPECT_EQ(tabs->itemImage(0), kZTAllTabImage);
    EXPECT_EQ(tabs->itemImage(1), math->GetObjectKind());
    EXPECT_EQ(Captions(f.bar->GetCompositeBar()->GetTabCtrl()), std::vector<std::string>{"Trace"});
    EXPECT_EQ(tabs->getCurSel(), 0);

    // Showing a board trace (on the display itself) brings "KY Input" back in front.
    f.display->ShowTrace(f.display->FindTrace(ch1));
    EXPECT_EQ(Captions(tabs), (std::vector<std::string>{" All ", ch1->GetName(), math->GetName()}));
    EXPECT_EQ(Captions(f.bar->GetCompositeBar()->GetTabCtrl()), (std::vector<std::string>{"KY Input", "Trace"}));

    // The same view again without force: nothing changes, the selection comes back.
    ClickTab(tabs, 2);
    ASSERT_EQ(tabs->getCurSel(), 2);
    f.ShowOnly({});
    EXPECT_EQ(f.bar->SetActiveView(f.display, false), 2);
    EXPECT_EQ(tabs->getItemCount(), 3);
    // Only the selected bar's window is shown.
    EXPECT_TRUE(BarOf(math)->GetWindow()->isVisibleTo(tabs));
    EXPECT_FALSE(BarOf(ch1)->GetWindow()->isVisibleTo(tabs));
}

TEST(ChannelBars, TheChosenPageAndChannelAreChosenAgain)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    SmartTabServices options;
    ZTMainTabCtrl* tabs = f.bar->GetTabCtrl();
    ZTChannel* ch1 = f.system->GetChannelAt(0);
    ZTChannel* ch2 = f.system->GetChannelAt(1);
    ZTChannel* math = f.MathBesideCh1();
    ASSERT_NE(math, nullptr);
    ASSERT_EQ(Captions(tabs), (std::vector<std::string>{" All ", ch1->GetName(), math->GetName()}));

    // "Drawing" in Ch 01, then the math channel's tab: its "Drawing" (index 1).
    ClickTab(tabs, 1);
    ClickTab(BarOf(ch1)->GetTabCtrl(), 2);
    EXPECT_EQ(f.bar->GetLastPageIndex(), 2);
    ClickTab(tabs, 2);
    EXPECT_EQ(BarOf(math)->GetTabCtrl()->getCurSel(), 1);
    // "Trace" in the math bar, back to Ch 01: its "Trace" (index 1).
    ClickTab(BarOf(math)->GetTabCtrl(), 0);
    ClickTab(tabs, 1);
    EXPECT_EQ(BarOf(ch1)->GetTabCtrl()->getCurSel(), 1);

    // " All " without a board channel has "Trace" as its only tab. Reached from the math bar's
    // "Trace", it keeps "Trace" as the chosen page, so a board channel's bar then opens on
    // "Trace", not on its "KY Input".
    f.ShowOnly({math});
    f.bar->SetActiveView(f.display, true);
    ClickTab(tabs, 1);
    ClickTab(BarOf(math)->GetTabCtrl(), 0);
    ClickTab(tabs, 0);
    EXPECT_EQ(f.bar->GetLastPageIndex(), 1);
    f.ShowOnly({ch1, math});
    f.bar->SetActiveView(f.display, true);
    ClickTab(tabs, 1);
    EXPECT_EQ(BarOf(ch1)->GetTabCtrl()->getCurSel(), 1);

    // With the option off every bar keeps the page it showed.
    options.smartTab = false;
    ClickTab(BarOf(ch1)->GetTabCtrl(), 0);
    const int mathPage = BarOf(math)->GetTabCtrl()->getCurSel();
    ClickTab(tabs, 2);
    EXPECT_EQ(BarOf(math)->GetTabCtrl()->getCurSel(), mathPage);
    ClickTab(tabs, 1);
    EXPECT_EQ(BarOf(ch1)->GetTabCtrl()->getCurSel(), 0);
    options.smartTab = true;

    // Another display: the channel selected before keeps its tab when that display shows it.
    f.fx.nextKind = Kind::Display;
    ASSERT_TRUE(f.fx.frame->execute(zt::ui::cmd::WindowNew));
    ProcessAll();
    ASSERT_EQ(f.system->views().size(), 2u);
    auto* second = dynamic_cast<ZTDisplay*>(f.system->views().back());
    ASSERT_NE(second, nullptr);
    for (ZTTrace* t : second->GetTraceList())
        t->SetVisible(ZTDisplay::ChannelOf(t) != ch2);
    f.bar->SetActiveView(f.display, false);
    ClickTab(tabs, 1);
    ASSERT_EQ(tabs->itemText(1), ch1->GetName());
    f.bar->SetActiveView(second, false);
    const std::vector<std::string> captions = Captions(tabs);
    ASSERT_GE(captions.size(), 2u);
    const auto at = std::find(captions.begin(), captions.end(), ch1->GetName());
    ASSERT_NE(at, captions.end());
    EXPECT_EQ(tabs->getCurSel(), at - captions.begin());
    // A display that does not show it opens on " All ".
    for (ZTTrace* t : second->GetTraceList())
        t->SetVisible(ZTDisplay::ChannelOf(t) == ch2);
    f.bar->SetActiveView(second, true);
    EXPECT_EQ(tabs->getCurSel(), 0);
}

TEST(ChannelBars, ASpectrumViewListsItsShownTracesByTheirSources)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTChannel* first = f.FileChannel();
    ZTChannel* second = f.FileChannel();
    ASSERT_TRUE(first && second);
    f.fx.nextKind = Kind::Spectrum;
    auto* ax = dynamic_cast<ZTAxView*>(f.fx.frame->NewSpectrumView(f.system));
    ASSERT_NE(ax, nullptr);
    std::vector<CAxTrace*> traces;
    for (ZTChannel* c : {first, second}) {
        auto* source = dynamic_cast<IDirectZentravBuffer*>(c->GetBuffer());
        ASSERT_NE(source, nullptr);
        CAxTrace* t = ax->AddTrace(source, fft_ExactBlackman, fft_dBfs, 64, 0, 1, 0);
        ASSERT_NE(t, nullptr);
        // Each trace owns a bar holding its spectrum page, named after its source.
        auto* bar = dynamic_cast<ZTChannelPrprtBar*>(t->GetPrprtBar());
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(Captions(bar->GetTabCtrl()), std::vector<std::string>{"Trace"});
        EXPECT_EQ(t->GetFFTTracePrprtDlg(), bar->GetSpectrumPage());
        traces.push_back(t);
    }
    ZTMainTabCtrl* tabs = f.bar->GetTabCtrl();
    const int lastPage = f.bar->GetLastPageIndex();
    f.bar->SetActiveView(ax, true);
    EXPECT_EQ(Captions(tabs), (std::vector<std::string>{first->GetName(), second->GetName()}));
    EXPECT_EQ(tabs->itemImage(0), kZTSpectrumTabImage);
    EXPECT_EQ(tabs->itemImage(1), kZTSpectrumTabImage);
    ClickTab(tabs, 1);
    EXPECT_EQ(f.bar->GetLastPageIndex(), lastPage); // a spectrum bar stores nothing

    // Hiding a trace drops its tab; removing a trace takes its bar and tab away.
    ax->HideTrace(traces[0]);
    EXPECT_EQ(Captions(tabs), std::vector<std::string>{second->GetName()});
    ax->RemoveTrace(traces[1]);
    EXPECT_TRUE(Captions(tabs).empty());
    ax->ShowTrace(traces[0]);
    EXPECT_EQ(Captions(tabs), std::vector<std::string>{first->GetName()});
}

TEST(ChannelBars, LookBottomTabsOverTheSelectedBarWithItsTopTabsAndPage)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTChannel* ch1 = f.system->GetChannelAt(0);
    f.ShowOnly({ch1, f.system->GetChannelAt(1)});
    f.bar->SetActiveView(f.display, true);
    ZTMainTabCtrl* tabs = f.bar->GetTabCtrl();
    ASSERT_EQ(tabs->getItemCount(), 3);
    ClickTab(tabs, 1);
    ClickTab(BarOf(ch1)->GetTabCtrl(), 2);
    f.bar->show();
    ProcessAll();
    const QImage image = tabs->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QWidget* window = BarOf(ch1)->GetWindow();
    ZTTraceStylesPrprtDlg* drawing = BarOf(ch1)->GetTraceStylesPage();
    // The channel tabs run along the bottom, under the selected bar.
    for (int i = 0; i < 3; ++i) {
        const QRect r = tabs->itemRect(i);
        EXPECT_GE(r.top(), window->geometry().bottom()) << i;
        // The caption's dark blue ink sits about the middle of the tab, right of the icon.
        int left = r.right(), right = r.left();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixel(x, y) == QColor(0, 0, 170).rgb()) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        ASSERT_LT(left, right) << i;
        const int middle = (left + right) / 2;
        EXPECT_NEAR(middle, r.left() + ZTMainTabCtrl::kTextIndent + (r.width() - ZTMainTabCtrl::kTextIndent) / 2, 4)
            << i;
    }
    // The bar shows its tabs on top and its "Drawing" page under them.
    EXPECT_TRUE(window->isVisibleTo(tabs));
    EXPECT_TRUE(drawing->isVisibleTo(window));
    EXPECT_LT(BarOf(ch1)->GetTabCtrl()->itemRect(0).bottom(), drawing->geometry().top());
    EXPECT_TRUE(drawing->item(ZTTraceStylesPrprtDlg::kColorId)->isVisibleTo(drawing));
}

TEST(ChannelBars, RemovingBarsAndChannelsLeavesNoTabOfAGoneBar)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTMainTabCtrl* tabs = f.bar->GetTabCtrl();
    ZTChannel* ch1 = f.system->GetChannelAt(0);
    ZTChannel* ch2 = f.system->GetChannelAt(1);
    ZTChannel* math = f.MathBesideCh1();
    ASSERT_NE(math, nullptr);
    ClickTab(tabs, 2);

    // A bar that is no tab (Ch 02 is hidden) stays; tab 0 is selected again.
    f.bar->RemoveChannelBar(ch2);
    EXPECT_NE(ch2->GetPropertyBar(), nullptr);
    EXPECT_EQ(tabs->getCurSel(), 0);
    EXPECT_EQ(tabs->getItemCount(), 3);

    // A tab's bar goes, and the channel no longer names it.
    f.bar->RemoveChannelBar(ch1);
    EXPECT_EQ(ch1->GetPropertyBar(), nullptr);
    EXPECT_EQ(Captions(tabs), (std::vector<std::string>{" All ", math->GetName()}));

    // A channel deleted while its bar is the selected tab takes the tab with it (no shown trace
    // keeps a bar, so no tab is left); the next re-sync works on what is left.
    ClickTab(tabs, 1);
    f.system->RemoveChannel(math);
    EXPECT_TRUE(Captions(tabs).empty());
    f.ShowOnly({ch2});
    f.bar->SetActiveView(f.display, true);
    EXPECT_EQ(Captions(tabs), (std::vector<std::string>{" All ", ch2->GetName()}));
}

// The real "Trace" pages at a fixed size; the " All " one also notes the refreshes and commands
// that reach it.
class SizedDisplayPage : public ZTChannelDisplayPrprtDlg {
public:
    SizedDisplayPage(ZTChannel* c, QSize size) : ZTChannelDisplayPrprtDlg(c), size_(size) {}

protected:
    bool OnInitPage() override
    {
        setFixedSize(size_);
        return ZTChannelDisplayPrprtDlg::OnInitPage();
    }

private:
    QSize size_;
};

class SizedInputPage : public ZTChannelParametersPrprtDlg {
public:
    SizedInputPage(ZTChannel* c, QSize size) : ZTChannelParametersPrprtDlg(c), size_(size) {}

protected:
    bool OnInitPage() override
    {
        setFixedSize(size_);
        return ZTChannelParametersPrprtDlg::OnInitPage();
    }

private:
    QSize size_;
};

class RecordingAllPage : public ZTCompositeChannelDisplayPrprtDlg {
public:
    explicit RecordingAllPage(QSize size) : size_(size) {}
    std::intptr_t onMessage(const zt::ui::Message& m) override
    {
        if (m.msg == kZTRefreshPageMsg)
            calls.push_back("Refresh " + std::to_string(m.wParam));
        else if (m.msg == zt::ui::msg::Command)
            calls.push_back("Command " + std::to_string(zt::ui::loWord(m.wParam)));
        return ZTCompositeChannelDisplayPrprtDlg::onMessage(m);
    }
    std::vector<std::string> calls;

protected:
    bool OnInitPage() override
    {
        setFixedSize(size_);
        return ZTCompositeChannelDisplayPrprtDlg::OnInitPage();
    }

private:
    QSize size_;
};

TEST(ChannelBars, SizesFollowThePagesAndTheChannelsBarNeverShrinks)
{
    // Pages of known sizes: W = 300, H = 120 (the largest of each).
    ZTChannelPageFactory sized;
    sized.input = [](ZTChannel* c) -> ZTChannelInputPageBase* {
        if (c)
            return new SizedInputPage(c, QSize(300, 60));
        return new ZTCompositeChannelParametersPrprtDlg;
    };
    sized.display = [](ZTChannel* c) { return new SizedDisplayPage(c, QSize(200, 120)); };
    sized.compositeDisplay = [] { return new RecordingAllPage(QSize(100, 50)); };
    ZTSetChannelPageFactory(&sized);
    BarsFixture f;
    ZTSetChannelPageFactory(nullptr);
    ASSERT_NE(f.display, nullptr);
    ZTChannelPrprtBar* b = BarOf(f.system->GetChannelAt(0));
    ASSERT_NE(b, nullptr);
    const int h = b->GetTabCtrl()->TabRowHeight();
    // As high as the largest page needs, and at least as wide; wider as the bar is wider.
    const int w = b->GetWindow()->width();
    EXPECT_GE(w, 310);
    EXPECT_EQ(b->GetTabCtrl()->geometry(), QRect(2, 2, w - 5, 120 + h + 7));
    EXPECT_EQ(b->GetWindow()->size(), QSize(w, 120 + h + 12));

    f.ShowOnly({f.system->GetChannelAt(0)});
    f.bar->SetActiveView(f.display, true);
    ZTMainTabCtrl* tabs = f.bar->GetTabCtrl();
    const QSize grown = tabs->size();
    EXPECT_GE(ZTBarNaturalSize(tabs).width(), 315);
    EXPECT_EQ(f.bar->calcFixedLayout(), ZTBarNaturalSize(tabs) + QSize(6, 6));
    f.ShowOnly({});
    f.bar->SetActiveView(f.display, true);
    EXPECT_EQ(tabs->size(), grown);

    // The " All " page gets one refresh per RefreshCompositeBar while its tab is selected.
    f.ShowOnly({f.system->GetChannelAt(0)});
    f.bar->SetActiveView(f.display, true);
    ASSERT_EQ(tabs->getCurSel(), 0);
    auto* page = dynamic_cast<RecordingAllPage*>(f.bar->GetCompositeDisplayPage());
    ASSERT_NE(page, nullptr);
    ClickTab(f.bar->GetCompositeBar()->GetTabCtrl(), 1);
    page->calls.clear();
    f.bar->RefreshCompositeBar();
    EXPECT_EQ(page->calls, std::vector<std::string>{"Refresh 1"});
    // Ctrl+F3 reaches the same page as its command 1178.
    page->calls.clear();
    f.bar->SendDisplayPageCommand(ztframe::PageScaleDown);
    EXPECT_EQ(page->calls, std::vector<std::string>{"Command 1178"});
}

TEST(ChannelBars, DrawingPageActsOnTheTraceOfTheActiveDisplay)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTChannel* file = f.FileChannel();
    ASSERT_NE(file, nullptr);
    ZTTrace* trace = f.display->FindTrace(file);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(zt::ui::activeView(), f.display);
    ZTTraceStylesPrprtDlg* page = BarOf(file)->GetTraceStylesPage();
    ASSERT_NE(page, nullptr);
    page->UpdateFromActiveView();
    using P = ZTTraceStylesPrprtDlg;
    auto* method = dynamic_cast<QComboBox*>(page->item(P::kMethodId));
    ASSERT_NE(method, nullptr);
    auto click = [&](std::uint32_t id) {
        QTest::mouseClick(page->item(id), Qt::LeftButton, {}, page->item(id)->rect().center());
        ProcessAll();
    };

    // Method and Connect Dots.
    trace->SetDrawStyle(1);
    page->UpdateFromActiveView();
    EXPECT_EQ(method->currentIndex(), 1);
    method->setFocus();
    QTest::keyClick(method, Qt::Key_Up);
    EXPECT_EQ(trace->GetDrawStyle(), 0);
    const bool dots = trace->GetConnectDots();
    click(P::kConnectDotsId);
    EXPECT_EQ(trace->GetConnectDots(), !dots);

    // The record runs from before the trigger to after it: no alignment radios.
    page->UpdateFromActiveView();
    EXPECT_FALSE(page->isItemVisibleTo(zt::ui::ControlId{P::kAlignStartId}));
    EXPECT_FALSE(page->isItemVisibleTo(zt::ui::ControlId{P::kAlignTriggerId}));
    // A sub-range channel shows them; its default alignment 2 checks neither.
    auto* sub = new ZTChannel(file, f.system, ZTSubRangeCondition{}, ZTSubRangeCondition{});
    ASSERT_TRUE(sub->SetNumber(8));
    ASSERT_TRUE(f.system->AddChannel(sub, f.display, true));
    ZTTraceStylesPrprtDlg* subPage = BarOf(sub)->GetTraceStylesPage();
    ZTTrace* subTrace = f.display->FindTrace(sub);
    ASSERT_TRUE(subPage && subTrace);
    subTrace->SetTimeAlignment(2);
    subPage->UpdateFromActiveView();
    EXPECT_TRUE(subPage->isItemVisibleTo(zt::ui::ControlId{P::kAlignStartId}));
    EXPECT_EQ(subPage->isItemChecked(zt::ui::ControlId{P::kAlignStartId}), 0);
    EXPECT_EQ(subPage->isItemChecked(zt::ui::ControlId{P::kAlignTriggerId}), 0);
    QTest::mouseClick(subPage->item(P::kAlignStartId), Qt::LeftButton);
    EXPECT_EQ(subTrace->GetTimeAlignment(), 1);
    QTest::mouseClick(subPage->item(P::kAlignTriggerId), Qt::LeftButton);
    EXPECT_EQ(subTrace->GetTimeAlignment(), 0);

    // Range shade and its transparency.
    trace->SetDisplayFlag(2, 1);
    trace->SetAlpha(180);
    page->UpdateFromActiveView();
    EXPECT_TRUE(page->isItemVisibleTo(zt::ui::ControlId{P::kAlphaId}));
    zt::ui::Notify scroll;
    scroll.msg = zt::ui::msg::HScroll;
    scroll.code = zt::ui::sb::ThumbTrack;
    scroll.pos = 150;
    zt::ui::sendNotify(page->item(P::kAlphaId), scroll);
    EXPECT_EQ(trace->GetAlpha(), 150);
    click(P::kRangeShadeId);
    EXPECT_EQ(trace->GetDisplayFlag(2), 0);
    EXPECT_FALSE(page->isItemVisibleTo(zt::ui::ControlId{P::kAlphaId}));
    EXPECT_EQ(trace->GetAlpha(), 150);

    // Color...: the scripted colour is drawn on the display; a cancelled dialog keeps the colour.
    constexpr zt::gdi::COLORREF kPicked = 0x2080FF;
    f.ShowOnly({file});
    EXPECT_EQ(CountColour(RenderDisplay(*f.display, 600, 400), kPicked), 0);
    f.fx.ui.answerColor(kPicked);
    click(P::kColorId);
    EXPECT_EQ(file->GetColor(), kPicked);
    EXPECT_GT(CountColour(RenderDisplay(*f.display, 600, 400), kPicked), 20);
    f.fx.ui.answerColor(std::nullopt);
    click(P::kColorId);
    EXPECT_EQ(file->GetColor(), kPicked);

    // Format...: a pen width of 0 and an unknown style open as width 1, solid; dot and width 3
    // with Apply reach the trace, Cancel leaves it.
    trace->SetPenWidth(0);
    trace->SetPenStyle(7);
    for (const int answer : {zt::ui::kIdCancel, zt::ui::kIdOk}) {
        bool opened = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<ZTTraceFormatDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            opened = true;
            EXPECT_EQ(dlg->isItemChecked(zt::ui::ControlId{1156}), 1);
            EXPECT_EQ(dlg->isItemChecked(zt::ui::ControlId{1139}), 1);
            EXPECT_EQ(dlg->penColor, file->GetColor());
            EXPECT_EQ(dlg->backgroundColor, f.display->GetBackgroundColor());
            QTest::mouseClick(qobject_cast<QAbstractButton*>(dlg->item(1149)), Qt::LeftButton);
            QTest::mouseClick(qobject_cast<QAbstractButton*>(dlg->item(1157)), Qt::LeftButton);
            QTest::mouseClick(qobject_cast<QAbstractButton*>(dlg->item(answer)), Qt::LeftButton);
        });
        click(P::kFormatId);
        EXPECT_TRUE(opened);
        EXPECT_EQ(trace->GetPenStyle(), answer == zt::ui::kIdOk ? 2 : 7) << answer;
        EXPECT_EQ(trace->GetPenWidth(), answer == zt::ui::kIdOk ? 3 : 0) << answer;
    }

    // A paint that finds a new shift has the page read the trace again once the paint is over.
    trace->SetTimeAlignment(0);
    page->UpdateFromActiveView();
    ASSERT_EQ(page->isItemChecked(zt::ui::ControlId{P::kAlignStartId}), 0);
    trace->SetTimeAlignment(1);
    RenderDisplay(*f.display, 600, 400);
    EXPECT_EQ(page->isItemChecked(zt::ui::ControlId{P::kAlignStartId}), 0);
    ProcessAll();
    EXPECT_EQ(page->isItemChecked(zt::ui::ControlId{P::kAlignStartId}), 1);

    // Without an active display only Color... acts.
    f.fx.NewSystem(Kind::Plain);
    ASSERT_EQ(dynamic_cast<ZTDisplay*>(zt::ui::activeView()), nullptr);
    const int style = trace->GetDrawStyle();
    method->setFocus();
    QTest::keyClick(method, style == 0 ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(trace->GetDrawStyle(), style);
    const bool dotsNow = trace->GetConnectDots();
    click(P::kConnectDotsId);
    EXPECT_EQ(trace->GetConnectDots(), dotsNow);
    f.fx.ui.answerColor(0x102030);
    click(P::kColorId);
    EXPECT_EQ(file->GetColor(), 0x102030u);
}

} // namespace
