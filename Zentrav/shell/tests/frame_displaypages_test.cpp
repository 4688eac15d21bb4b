// The "Trace" pages on the main frame with real displays of the simulated board's system: the
// channel page's record, scale and units controls, the record controls the drawing shows, and the
// " All " page acting on every shown trace (scale steps also from Ctrl+F3, record, method, Connect
// Dots).
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "bars_fixture.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <filesystem>
#include <string>
#include <vector>

#include "model/ZTChannel.h"
#include "model/ZTMultiFileChannel.h"
#include "model/ZTTrace.h"
#include "panels/ZTChannelDisplayPrprtDlg.h"
#include "panels/ZTLinkControls.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTDisplayPageRules.h"
#include "panels/ZTEngUnitsDlg.h"
#include "panels/ZTSmartControls.h"
#include "panels/ZTTraceStylesPrprtDlg.h"
#include "shell/ZTSigOpenDialog.h"
#include "testkit/testkit.h"
#include "ui/controls.h"
#include "uicore/recording_ui.h"
#include "uicore/uiservices.h"

using namespace frametest;
using namespace barstest;
using namespace ztdisppage;
using zt::ui::ControlId;

namespace {

ZTChannelDisplayPrprtDlg* PageOf(ZTChannel* c)
{
    ZTChannelPrprtBar* bar = BarOf(c);
    return bar ? dynamic_cast<ZTChannelDisplayPrprtDlg*>(bar->GetDisplayPage()) : nullptr;
}

std::string Text(const zt::ui::Dialog* page, std::uint32_t id) { return page->itemText(ControlId{id}); }

std::string ScaleText(const ZTTrace* t)
{
    std::string s;
    t->GetVerticalScaleText(&s);
    return s;
}

void Click(zt::ui::Dialog* page, std::uint32_t id)
{
    QTest::mouseClick(page->item(id), Qt::LeftButton);
    ProcessAll();
}

void TypeAndEnter(zt::ui::Dialog* page, const char* text)
{
    auto* e = page->bind<ZTSmartEdit>(kRecordEditId);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
    ProcessAll();
}

int CountBeeps(const zt::ui::RecordingUiServices& ui)
{
    int n = 0;
    for (const auto& c : ui.callsOf(zt::ui::RecordedCall::Kind::Beep))
        n += c.value == kZTTraceLimitBeep;
    return n;
}

// The " All " bar's "Trace" page.
ZTCompositeChannelDisplayPrprtDlg* AllPage(const BarsFixture& f)
{
    return dynamic_cast<ZTCompositeChannelDisplayPrprtDlg*>(f.bar->GetCompositeDisplayPage());
}

// Only these channels' traces shown, the tabs following.
void ShowAndSync(BarsFixture& f, const std::vector<ZTChannel*>& shown)
{
    f.ShowOnly(shown);
    f.bar->SetActiveView(f.display, true);
}

// Two channels' traces, the only ones shown, and the " All " page over them.
struct ShownPair {
    ZTTrace* t1;
    ZTTrace* t2;
    ZTCompositeChannelDisplayPrprtDlg* all;
};
ShownPair ShowPair(BarsFixture& f, ZTChannel* a, ZTChannel* b)
{
    ShownPair p{f.display->FindTrace(a), f.display->FindTrace(b), nullptr};
    ShowAndSync(f, {a, b});
    p.all = AllPage(f);
    return p;
}

TEST(DisplayPageRules, OneRecordRuleForBothPages)
{
    const struct {
        int32_t typed;
        bool splitFile;
        int32_t record;
    } entries[] = {{0, false, -1}, {0, true, 0}, {3, false, 2}, {3, true, 2}, {-4, false, -1}, {-4, true, 0}};
    for (const auto& e : entries)
        EXPECT_EQ(ztdisp::RecordForEntry(e.typed, e.splitFile), e.record) << e.typed << " " << e.splitFile;
    const struct {
        int32_t record;
        bool splitFile;
        const char* text;
    } texts[] = {{-1, false, "All"}, {-1, true, "1"}, {4, false, "5"}, {0, true, "1"}};
    for (const auto& t : texts)
        EXPECT_EQ(ztdisp::RecordText(t.record, t.splitFile), t.text);

    const ztdisp::ScaleWalk mixed = ztdisp::WalkScales({{1.0, "1 V/div", "V"}, {0.2, "200 mV/div", "V"}});
    EXPECT_EQ(mixed.lowestText, "200 mV/div");
    EXPECT_EQ(mixed.highestText, "1 V/div");
    EXPECT_EQ(ztdisp::CommonScaleText(mixed), " ");
    EXPECT_EQ(ztdisp::CommonScaleText(ztdisp::WalkScales({{0.1, "100 mV/div", "V"}, {0.1, "100 mV/div", "V"}})),
              "100 mV/div");
    const ztdisp::ScaleWalk units = ztdisp::WalkScales({{0.1, "100 mV/div", "V"}, {0.1, "100 mA/div", "A"}});
    EXPECT_EQ(units.lowestText, "---");
    EXPECT_EQ(ztdisp::CommonScaleText(units), "---");
    EXPECT_EQ(ztdisp::CommonScaleText(ztdisp::WalkScales({})), " ");
}

TEST(ChannelDisplayPage, RecordScaleAndUnitsActOnTheTraceOfTheActiveDisplay)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    const zt::ui::RecordingUiServices& ui = f.fx.ui;
    ZTChannel* file = f.FileChannel(8);
    ASSERT_NE(file, nullptr);
    ZTTrace* trace = f.display->FindTrace(file);
    ASSERT_NE(trace, nullptr);
    ASSERT_EQ(zt::ui::activeView(), f.display);
    ZTChannelDisplayPrprtDlg* page = PageOf(file);
    ASSERT_NE(page, nullptr);

    // What the record edit shows for the trace's record; a typed, pending value is kept.
    trace->SetCurrentRecord(-1);
    page->UpdateFromActiveView();
    EXPECT_EQ(Text(page, kRecordEditId), "All");
    trace->SetCurrentRecord(4);
    page->UpdateFromActiveView();
    EXPECT_EQ(Text(page, kRecordEditId), "5");
    auto* edit = page->bind<ZTSmartEdit>(kRecordEditId);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "7");
    EXPECT_TRUE(edit->IsMarkedModified());
    page->UpdateFromActiveView();
    EXPECT_EQ(Text(page, kRecordEditId), "7");
    EXPECT_EQ(Text(page, kScaleLabelId), ScaleText(trace));

    // Enter: "All" and 0 give all records on an ordinary channel, a number its record.
    const struct {
        const char* typed;
        int32_t record;
        const char* shown;
    } entries[] = {{"3", 2, "3"}, {"All", -1, "All"}, {"0", -1, "All"}, {"8", 7, "8"}};
    for (const auto& e : entries) {
        // The edit takes no letters from the keyboard: "All" is what the page itself wrote.
        edit->setText8(e.typed);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        ProcessAll();
        EXPECT_EQ(trace->GetCurrentRecord(), e.record) << e.typed;
        EXPECT_EQ(Text(page, kRecordEditId), e.shown) << e.typed;
        EXPECT_FALSE(edit->IsMarkedModified());
    }

    // The up-down: left below record 1 beeps once and gives 1; right moves on.
    TypeAndEnter(page, "1");
    const int beeps = CountBeeps(ui);
    auto* spin = page->bind<zt::ui::UpDown>(kRecordSpinId);
    spin->stepDown();
    ProcessAll();
    EXPECT_EQ(CountBeeps(ui), beeps + 1);
    EXPECT_EQ(trace->GetCurrentRecord(), 0);
    EXPECT_EQ(Text(page, kRecordEditId), "1");
    spin->stepUp();
    ProcessAll();
    EXPECT_EQ(trace->GetCurrentRecord(), 1);
    EXPECT_EQ(Text(page, kRecordEditId), "2");

    // Scale and position buttons step the trace and rewrite the labels.
    const double scale = trace->GetVerticalScale();
    Click(page, kScaleDownId);
    EXPECT_LT(trace->GetVerticalScale(), scale);
    EXPECT_EQ(Text(page, kScaleLabelId), ScaleText(trace));
    const double position = trace->GetPosition();
    Click(page, kPositionUpId);
    EXPECT_NE(trace->GetPosition(), position);
    std::string positionText;
    trace->GetPositionText(&positionText);
    EXPECT_EQ(Text(page, kPositionLabelId), positionText);
    // A position set elsewhere reaches the label through the display.
    trace->SetPosition(1.5);
    trace->GetPositionText(&positionText);
    EXPECT_EQ(Text(page, kPositionLabelId), positionText);

    // "Units ...": Cancel after editing the factor and tabbing out changes nothing.
    file->SetUnitFactor(1.0);
    file->SetUnits("V");
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<ZTEngUnitsDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        auto* factor = qobject_cast<QLineEdit*>(dlg->item(ZTEngUnitsDlg::kFactorId));
        factor->setFocus();
        factor->selectAll();
        QTest::keyClicks(factor, "5");
        QTest::keyClick(factor, Qt::Key_Tab);
        QTest::mouseClick(qobject_cast<QAbstractButton*>(dlg->item(zt::ui::kIdCancel)), Qt::LeftButton);
    });
    Click(page, kZTUnitsButtonId);
    EXPECT_DOUBLE_EQ(file->GetUnitFactor(), 1.0);
    EXPECT_EQ(file->GetUnits(), "V");
}

// A split-file playback set of three one-record files, shown alone on the display.
ZTChannel* SplitFileChannel(BarsFixture& f)
{
    const std::filesystem::path leaf = f.dir / "Split" / "Folder.00001";
    std::filesystem::create_directories(leaf);
    for (int i = 1; i <= 3; ++i)
        WriteSignalFile((leaf / ("AA_CH01-" + std::to_string(i) + ".sig")).string(), 1);
    const std::string folder = (f.dir / "Split").string();
    std::string first;
    ZTChannelLongNameTree(folder).GetFileName(&first, 0, true);
    if (first.empty())
        return nullptr;
    auto* split = new ZTChannelLongNameTree(f.system, folder, first);
    if (!split->HasData() || !split->SetNumber(5) || !f.system->AddChannel(split, ZTSystem::kFirstDisplay, true)) {
        delete split;
        return nullptr;
    }
    ShowAndSync(f, {split});
    return split;
}

TEST(ChannelDisplayPage, ASplitFileChannelFollowsTheSameRecordRuleOnBothPages)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTChannel* split = SplitFileChannel(f);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(split->GetRecordCount(), 3);
    ZTTrace* trace = f.display->FindTrace(split);
    ASSERT_NE(trace, nullptr);
    ZTChannelDisplayPrprtDlg* page = PageOf(split);
    ZTCompositeChannelDisplayPrprtDlg* all = AllPage(f);
    ASSERT_TRUE(page && all);

    // All records read "1": a split-file channel shows one file at a time.
    trace->SetCurrentRecord(-1);
    page->UpdateFromActiveView();
    EXPECT_EQ(Text(page, kRecordEditId), "1");

    // Both pages send "All" and 0 to the first file; the channel page then reads "1", the " All "
    // page a blank (a split-file channel is among its traces).
    const struct {
        const char* typed;
        int32_t record;
        const char* ownShows;
        const char* allShows;
    } entries[] = {{"3", 2, "3", "3"}, {"All", 0, "1", " "}, {"2", 1, "2", "2"}, {"0", 0, "1", " "}};
    for (zt::ui::Dialog* on : {static_cast<zt::ui::Dialog*>(page), static_cast<zt::ui::Dialog*>(all)}) {
        auto* edit = on->bind<ZTSmartEdit>(kRecordEditId);
        for (const auto& e : entries) {
            edit->setText8(e.typed);
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_Return);
            ProcessAll();
            const bool own = on == page;
            EXPECT_EQ(trace->GetCurrentRecord(), e.record) << (own ? "own " : "all ") << e.typed;
            EXPECT_EQ(Text(on, kRecordEditId), own ? e.ownShows : e.allShows) << (own ? "own " : "all ") << e.typed;
            EXPECT_EQ(Text(page, kRecordEditId), e.ownShows) << (own ? "own " : "all ") << e.typed;
        }
    }
}

TEST(ChannelDisplayPage, TheDrawingShowsTheRecordControlsFromTwoRecords)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTChannel* one = f.FileChannel(1);
    ZTChannel* two = f.FileChannel(2);
    ASSERT_TRUE(one && two);
    f.system->SetStatusWord(0x1A);
    RenderDisplay(*f.display, 600, 400);
    ProcessAll();
    EXPECT_FALSE(PageOf(one)->isItemVisibleTo(ControlId{kRecordEditId}));
    EXPECT_TRUE(PageOf(two)->isItemVisibleTo(ControlId{kRecordEditId}));
    EXPECT_TRUE(PageOf(two)->isItemVisibleTo(ControlId{kRecordSpinId}));
    EXPECT_EQ(Text(PageOf(two), kRecordEditId), "1");
}

TEST(CompositeDisplayPage, ScaleRecordMethodAndConnectDotsOnEveryShownTrace)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTChannel* ch1 = f.system->GetChannelAt(0);
    ZTChannel* ch2 = f.system->GetChannelAt(1);
    const auto [t1, t2, all] = ShowPair(f, ch1, ch2);
    ASSERT_TRUE(t1 && t2 && all);

    // 1 V and 200 mV per division: no common scale; 1178 takes both to 200 mV, then one step down.
    t1->SetVerticalScale(1.0);
    t2->SetVerticalScale(0.2);
    all->Refresh();
    EXPECT_EQ(Text(all, kScaleLabelId), " ");
    Click(all, kScaleDownId);
    EXPECT_FLOAT_EQ(t1->GetVerticalScale(), 0.1f);
    EXPECT_FLOAT_EQ(t2->GetVerticalScale(), 0.1f);
    EXPECT_EQ(Text(all, kScaleLabelId), ScaleText(t1));
    EXPECT_EQ(Text(all, kScaleLabelId), "100 mV");
    EXPECT_EQ(Text(PageOf(ch2), kScaleLabelId), "100 mV");
    // Ctrl+F3 to the main frame is the page's 1178: one more step down.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_F3, Qt::ControlModifier);
    QApplication::sendEvent(f.fx.frame.get(), &down);
    ProcessAll();
    EXPECT_LT(t1->GetVerticalScale(), 0.09);
    EXPECT_DOUBLE_EQ(t1->GetVerticalScale(), t2->GetVerticalScale());

    // Different units: "---".
    ch2->SetUnits("A");
    all->Refresh();
    EXPECT_EQ(Text(all, kScaleLabelId), "---");
    ch2->SetUnits("V");

    // Label colours: the complement of the display's background.
    const zt::gdi::COLORREF bk = f.display->GetBackgroundColor();
    EXPECT_EQ(all->bind<CLabel>(kScaleLabelId)->GetTextColor(), bk ^ 0xFFFFFFu);
    {
        const QImage look = all->bind<CLabel>(kScaleLabelId)->grab().toImage();
        const QColor background(zt::gdi::GetRValue(bk), zt::gdi::GetGValue(bk), zt::gdi::GetBValue(bk));
        EXPECT_EQ(look.pixelColor(1, 1), background);
        EXPECT_GT(CountColour(look, bk ^ 0xFFFFFFu), 3) << "the label's text in the complement of the background";
    }

    // "Min Max" on every shown trace and in each channel's "Drawing" page; Connect Dots likewise.
    auto* method = all->bind<zt::ui::ComboBox>(kMethodId);
    method->setFocus();
    method->setCurSel(0);
    QTest::keyClick(method, Qt::Key_Down);
    ProcessAll();
    for (ZTChannel* c : {ch1, ch2}) {
        EXPECT_EQ(f.display->FindTrace(c)->GetDrawStyle(), 1);
        EXPECT_EQ(BarOf(c)->GetTraceStylesPage()->bind<zt::ui::ComboBox>(ZTTraceStylesPrprtDlg::kMethodId)->getCurSel(), 1);
    }
    const bool dots = t1->GetConnectDots();
    Click(all, kConnectDotsId);
    for (ZTChannel* c : {ch1, ch2}) {
        EXPECT_EQ(f.display->FindTrace(c)->GetConnectDots(), !dots);
        EXPECT_EQ(BarOf(c)->GetTraceStylesPage()->isItemChecked(ControlId{ZTTraceStylesPrprtDlg::kConnectDotsId}),
                  dots ? 0 : 1);
    }
}

// Ctrl with the wheel on the plot runs the " All " page's scale buttons: towards the operator its
// 1178 (one step smaller), away its 1179 (one step larger), on every shown trace.
TEST(CompositeDisplayPage, CtrlWheelStepsEveryShownTraceAsTheScaleButtonsDo)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    // Channels with data: the largest scale a trace may step to follows its data's range, which
    // for these files is a few millivolts (the scales below leave room both ways).
    ZTChannel* ch1 = f.FileChannel();
    ZTChannel* ch2 = f.FileChannel();
    ASSERT_TRUE(ch1 && ch2);
    const auto [t1, t2, all] = ShowPair(f, ch1, ch2);
    ASSERT_TRUE(t1 && t2 && all);
    QWidget* plot = f.display->viewport();
    ASSERT_NE(plot, nullptr);
    const struct {
        const char* direction;
        int delta; // angle delta: positive turns the wheel away from the operator
        std::uint32_t button;
    } cases[] = {{"towards the operator", -120, kScaleDownId}, {"away from the operator", 120, kScaleUpId}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        const auto start = [t1 = t1, t2 = t2, all = all] {
            t1->SetVerticalScale(0.0002f);
            t2->SetVerticalScale(0.0001f);
            all->Refresh();
        };
        start();
        Click(all, c.button);
        const std::pair<float, float> byButton{t1->GetVerticalScale(), t2->GetVerticalScale()};
        ASSERT_NE(byButton.first, 0.0002f) << "the button steps the scale";
        start();
        const QPointF at(plot->width() / 2.0, plot->height() / 2.0);
        QWheelEvent wheel(at, plot->mapToGlobal(at), QPoint(), QPoint(0, c.delta), Qt::NoButton,
                          Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &wheel);
        ProcessAll();
        EXPECT_FLOAT_EQ(t1->GetVerticalScale(), byButton.first);
        EXPECT_FLOAT_EQ(t2->GetVerticalScale(), byButton.second);
    }
}

TEST(CompositeDisplayPage, TheRightArrowMovesEveryTracePastTheHighestRecord)
{
    BarsFixture f;
    ASSERT_NE(f.display, nullptr);
    ZTChannel* a = f.FileChannel(8);
    ZTChannel* b = f.FileChannel(8);
    ASSERT_TRUE(a && b);
    ShowAndSync(f, {a, b});
    ZTTrace* ta = f.display->FindTrace(a);
    ZTTrace* tb = f.display->FindTrace(b);
    ta->SetCurrentRecord(2);
    tb->SetCurrentRecord(4);
    ZTCompositeChannelDisplayPrprtDlg* all = AllPage(f);
    ASSERT_NE(all, nullptr);
    all->Refresh();
    EXPECT_TRUE(all->isItemVisibleTo(ControlId{kRecordEditId}));
    EXPECT_EQ(Text(all, kRecordEditId), " ");
    all->bind<zt::ui::UpDown>(kRecordSpinId)->stepUp();
    ProcessAll();
    EXPECT_EQ(ta->GetCurrentRecord(), 5);
    EXPECT_EQ(tb->GetCurrentRecord(), 5);
    EXPECT_EQ(Text(all, kRecordEditId), "6");
    EXPECT_EQ(Text(PageOf(a), kRecordEditId), "6");
    // "All" (0) gives all records on ordinary channels.
    TypeAndEnter(all, "0");
    EXPECT_EQ(ta->GetCurrentRecord(), -1);
    EXPECT_EQ(tb->GetCurrentRecord(), -1);
    EXPECT_EQ(Text(all, kRecordEditId), "All");
}

TEST(CompositeDisplayPage, MethodAndConnectDotsAreOffOnADecimatedDisplay)
{
    BarsFixture f(Kind::DecDisplay);
    ASSERT_NE(f.display, nullptr);
    ShowAndSync(f, {f.system->GetChannelAt(0)});
    ZTCompositeChannelDisplayPrprtDlg* all = AllPage(f);
    ASSERT_NE(all, nullptr);
    all->Refresh();
    EXPECT_FALSE(all->isItemEnabled(ControlId{kMethodId}));
    EXPECT_FALSE(all->isItemEnabled(ControlId{kConnectDotsId}));
}

} // namespace
