// The New dialog driven through its controls, without a system: the code pairs (tabs, kinds,
// selection, help), the one-dialog reservation on every path, and how OK, Enter, Esc and a pane's
// close request end it.
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewParameter.h"
#include "ui/controls.h"
#include "uicore/recording_ui.h"

namespace {

using zt::ui::RecordedCall;

// The tests build ZTDialogNew in-process, press keys and click on its controls, and compare what
// the dialog shows, records or returns. Shown opens, creates and shows a dialog. Script decides
// beforehand which pane stands behind the Math kind, and ui_ collects the help requests. Three
// things outlive a single dialog: the registered pane maker, the static ScriptedPane::calls and
// the one-dialog reservation. A test therefore has to destroy its dialog before opening another
// and reset the counter between dialogs. Effects that are queued rather than immediate are visible
// only after ProcessAll has run.
void ProcessAll()
{
    // Work handled in one round can queue more work, in Qt's queue or in the MessageLoop, so a
    // single pass could leave a follow-up undelivered.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
    }
}

// sendEvent delivers the key before it returns and needs neither focus nor an active window. What
// the handler does at once can be checked on the next line; what it posts needs ProcessAll. No key
// release follows.
void PressKey(QWidget* w, Qt::Key key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

// The captions come in tab order, so comparing with a vector checks the order as well as the
// names.
std::vector<std::string> TabCaptions(const ZTDialogNew& d)
{
    std::vector<std::string> out;
    for (int i = 0; i < d.Tabs()->tabCount(); ++i)
        out.push_back(d.Tabs()->tabControl()->itemText(i));
    return out;
}

// A dialog without this chooser passes null and gets an empty list, which is what the table rows
// expect for an absent tab.
std::vector<std::string> KindRows(const ZTDialogNewChannel* c)
{
    std::vector<std::string> out;
    if (c)
        for (int i = 0; i < c->KindList()->itemCount(); ++i)
            out.push_back(c->KindList()->itemText(i, 0));
    return out;
}

// A pane that answers as told and, when asked, requests the close a built channel makes.
class ScriptedPane : public ZTDialogNewPane {
public:
    // The template is built by a lambda called on the spot, because the base class needs it before
    // the body or the members of this class exist.
    ScriptedPane(ZTNewResult answer, bool close, QWidget* parent)
        : ZTDialogNewPane(
              [] {
                  zt::ui::DialogTemplate t;
                  // The help test relies on this id: F1 in the pane is expected to ask for
                  // kHelpDialogBase + 9001.
                  t.id = 9001;
                  t.dlu = QSize(168, 140);
                  t.kind = zt::ui::DialogKind::Child;
                  // The one edit, id 1000, gives the tests a child control inside the pane to send
                  // Enter, Esc and F1 to.
                  t.controls = {zt::ui::ControlTemplate{zt::ui::ControlId{1000}, zt::ui::ControlClass::Edit, {}, {},
                                                        QRect(5, 5, 60, 12),
                                                        zt::ui::ws::Child | zt::ui::ws::Visible | zt::ui::ws::TabStop}};
                  return t;
              }(),
              parent),
          answer_(answer), close_(close)
    {
    }
    // The close request and the answer are independent settings, and the request is made before
    // the answer is returned. The caller therefore sees a result while the close is still pending.
    ZTNewResult CreateChannel() override
    {
        ++calls;
        if (close_)
            RequestClose();
        return answer_;
    }
    // Static because the dialog makes the pane itself and the count must stay readable whichever
    // instance was asked.
    static inline int calls = 0;

private:
    ZTNewResult answer_;
    bool close_;
};

class NewDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ScriptedPane::calls = 0; }
    // The maker is registered outside the fixture, so without this the scripted Math pane would
    // carry over into the next test.
    void TearDown() override { ZTSetNewPaneMaker(ztnew::kMath, {}); }
    void Script(ZTNewResult answer, bool close)
    {
        // The lambda runs later, when the dialog makes its panes, so it holds copies of both
        // settings. Call Script before Shown, since Shown already creates the dialog.
        ZTSetNewPaneMaker(ztnew::kMath, [answer, close](QWidget* parent) { return new ScriptedPane(answer, close, parent); });
    }
    // Returns null when Open refuses, for example while another dialog still exists, so callers
    // assert on the result. The checks here are EXPECT because the ASSERT macros cannot be used in
    // a function that returns a value.
    std::unique_ptr<ZTDialogNew> Shown(std::uint32_t kinds, std::uint32_t panes)
    {
        auto d = ZTDialogNew::Open(kinds, panes);
        EXPECT_TRUE(d && d->create()) << (d ? d->createError() : "refused");
        if (d) {
            // Shown without a modal loop, so control returns to the test, which then drives the
            // dialog itself.
            d->show();
            ProcessAll();
        }
        return d;
    }
    zt::ui::RecordingUiServices ui_;
};

// Each row pairs the two codes with everything they decide. In (81, 1), 81 is 64 + 16 + 1 and
// gives the Math, Sub and Average rows on one Channel tab. In (1, 31) the pane code 31 is 16 + 8 +
// 4 + 2 + 1, which brings up all three tabs; there the dialog's help context is 0, while each
// single-tab row has its own.
TEST_F(NewDialogTest, CodePairsGiveTabsKindsSelectionAndHelp)
{
    using V = std::vector<std::string>;
    const struct {
        std::uint32_t kinds, panes;
        V tabs;
        V channelKinds;
        V analysisKinds;
        // The Channel chooser counts as first when it exists, otherwise the Analysis one. The
        // Parameter row has neither, so its 0 is not compared.
        std::uint32_t selected; // of the first chooser
        std::uint32_t help;
    } cases[] = {
        {1, 31, {"Channel", "Parameter", "Analysis"}, {"Math channel", "AutoSave playback"}, {"FFT", "Extended math"},
         ztnew::kMath, 0},
        {1, 1, {"Channel"}, {"Math channel"}, {}, ztnew::kMath, 131418},
        {81, 1, {"Channel"}, {"Math channel", "Sub Channel", "Average channel"}, {}, ztnew::kMath, 131418},
        {16, 1, {"Channel"}, {"Sub Channel"}, {}, ztnew::kSub, 131501},
        {64, 1, {"Channel"}, {"Average channel"}, {}, ztnew::kAverage, 131507},
        {1, 8, {"Analysis"}, {}, {"FFT"}, ztnew::kFFT, 131424},
        {1, 16, {"Analysis"}, {}, {"Extended math"}, ztnew::kExtended, 131187},
        {1, 2, {"Channel"}, {"AutoSave playback"}, {}, ztnew::kAutoSave, 131180},
        {1, 64, {"Channel"}, {"SplitFile playback"}, {}, ztnew::kSplitFile, 131185},
        {1, 4, {"Parameter"}, {}, {}, 0, 131186},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.kinds << ", " << c.panes << ")");
        // The pointer lives for one round of the loop, so the reservation is free again before the
        // next row opens its dialog.
        auto d = Shown(c.kinds, c.panes);
        ASSERT_TRUE(d);
        EXPECT_EQ(TabCaptions(*d), c.tabs);
        EXPECT_EQ(KindRows(d->ChannelPane()), c.channelKinds);
        EXPECT_EQ(KindRows(d->AnalysisPane()), c.analysisKinds);
        EXPECT_EQ(d->ParameterPane() != nullptr, ZTDialogNew::HasParameterTab(c.panes));
        EXPECT_EQ(d->Tabs()->activeIndex(), 0);
        ZTDialogNewChannel* first = d->ChannelPane() ? d->ChannelPane() : d->AnalysisPane();
        if (first) {
            EXPECT_EQ(first->SelectedKind(), c.selected);
            EXPECT_EQ(first->ShownKind(), c.selected);
            const int row = first->KindList()->selectedRow();
            // Stops the test before a missing selection, row -1, is used as an index below.
            ASSERT_GE(row, 0);
            // A row's item data is its image number, not its kind, so it is translated back before
            // the comparison.
            EXPECT_EQ(ztnew::KindOfImage(static_cast<int>(first->KindList()->itemData(row))), c.selected);
        }
        // Drops whatever was recorded while opening, so that exactly one help call can be expected
        // after the key.
        ui_.clear();
        // The OK button lies outside the chooser and its panes, so the context expected here is
        // the dialog's own.
        PressKey(d->item(zt::ui::kIdOk), Qt::Key_F1);
        ASSERT_EQ(ui_.callsOf(RecordedCall::Kind::Help).size(), 1u);
        EXPECT_EQ(ui_.callsOf(RecordedCall::Kind::Help)[0].value, c.help);
        d->endDialog(zt::ui::kIdCancel);
    }
}

TEST_F(NewDialogTest, ChooserHelpAndImagesFollowTheKind)
{
    const struct {
        std::uint32_t kind;
        int image;
        std::uint32_t help;
    } cases[] = {{ztnew::kMath, 1, 131418},     {ztnew::kFFT, 2, 131424},     {ztnew::kAutoSave, 3, 131180},
                 {ztnew::kExtended, 4, 131187}, {ztnew::kSub, 5, 131501},     {ztnew::kAverage, 6, 131507},
                 {ztnew::kSplitFile, 7, 131185}};
    for (const auto& c : cases) {
        // Checking both directions shows that the kind and image numbers undo each other for all
        // seven kinds.
        EXPECT_EQ(ztnew::KindImage(c.kind), c.image);
        EXPECT_EQ(ztnew::KindOfImage(c.image), c.kind);
        EXPECT_EQ(ZTDialogNewChannel::HelpContextOf(c.kind), c.help);
    }
    // F1 inside the chooser asks for the selected kind's context.
    auto d = Shown(16, 1);
    ASSERT_TRUE(d);
    ui_.clear();
    PressKey(d->ChannelPane()->KindList(), Qt::Key_F1);
    ASSERT_EQ(ui_.callsOf(RecordedCall::Kind::Help).size(), 1u);
    EXPECT_EQ(ui_.callsOf(RecordedCall::Kind::Help)[0].value, 131501u);
    // Needed before the next Shown. In a plain assignment the right side runs first, while the old
    // dialog still holds the reservation, and Open would return null.
    d.reset();

    // A request that carries its own context keeps it: F1 inside a pane carries the pane's; the
    // chooser and the dialog fall back on their tables only for a request without one.
    Script(ZTNewResult::Nothing, false);
    d = Shown(1, 1);
    ASSERT_TRUE(d);
    ui_.clear();
    ZTDialogNewPane* pane = d->ChannelPane()->Pane(ztnew::kMath);
    ASSERT_NE(pane, nullptr);
    PressKey(pane->item(1000), Qt::Key_F1);
    d->ChannelPane()->Help(0);
    d->ChannelPane()->Help(4321);
    d->Help(0);
    d->Help(4322);
    std::vector<std::uint32_t> asked;
    for (const auto& c : ui_.callsOf(RecordedCall::Kind::Help))
        asked.push_back(static_cast<std::uint32_t>(c.value));
    // In call order: the key in the pane gives the pane's own context, Help(0) on the chooser
    // falls back to Math's 131418, 4321 passes through, Help(0) on the dialog gives 131418 for the
    // codes (1, 1), and 4322 passes through.
    EXPECT_EQ(asked, (std::vector<std::uint32_t>{zt::ui::kHelpDialogBase + 9001, 131418, 4321, 131418, 4322}));
    // First kind: 1; then 4 over 2; 8 over 16; 64 over 32.
    EXPECT_EQ(ZTDialogNewChannel::FirstKind(81), ztnew::kMath);
    // 10 is 8 + 2 and FFT is expected to win; 24 is 16 + 8 and the extended kind wins. The order
    // is thus neither plainly lowest nor plainly highest bit first, as 96 (64 + 32) giving Average
    // shows.
    EXPECT_EQ(ZTDialogNewChannel::FirstKind(10), ztnew::kFFT);
    EXPECT_EQ(ZTDialogNewChannel::FirstKind(6), ztnew::kAutoSave);
    EXPECT_EQ(ZTDialogNewChannel::FirstKind(24), ztnew::kExtended);
    EXPECT_EQ(ZTDialogNewChannel::FirstKind(96), ztnew::kAverage);
}

// A pane on a template of its own that builds nothing.
class EmptyPane : public ZTDialogNewPane {
public:
    EmptyPane(std::uint32_t templateId, QWidget* parent)
        : ZTDialogNewPane(
              [templateId] {
                  zt::ui::DialogTemplate t;
                  t.id = templateId;
                  t.dlu = QSize(168, 140);
                  t.kind = zt::ui::DialogKind::Child;
                  return t;
              }(),
              parent)
    {
    }
    ZTNewResult CreateChannel() override { return ZTNewResult::Nothing; }
};

TEST_F(NewDialogTest, OnlyOneDialogAtATimeOnEveryPath)
{
    {
        // Open alone takes the reservation: this dialog is never created or shown, yet the second
        // Open and ZTRunNewDialog are both turned away. Leaving the block destroys it and frees
        // the place.
        auto first = ZTDialogNew::Open(1, 1);
        ASSERT_TRUE(first);
        EXPECT_TRUE(ZTDialogNew::IsOpen());
        EXPECT_EQ(ZTDialogNew::Open(1, 8), nullptr);
        EXPECT_FALSE(ZTRunNewDialog(1, 8));
    }
    EXPECT_FALSE(ZTDialogNew::IsOpen());
    // A pane that cannot be made fails the dialog's creation; the reservation still goes.
    ZTSetNewPaneMaker(ztnew::kMath, [](QWidget* parent) -> ZTDialogNewPane* {
        return new EmptyPane(9002, parent);
    });
    {
        auto d = ZTDialogNew::Open(1, 1);
        ASSERT_TRUE(d);
        zt::ui::DialogTemplate broken;
        broken.id = 9002;
        broken.kind = zt::ui::DialogKind::Child;
        // The template names a control class that does not exist, which makes creating the pane
        // fail.
        broken.controls = {zt::ui::ControlTemplate{zt::ui::ControlId{1}, zt::ui::ControlClass::Custom, "NoSuchClass", {}, QRect(0, 0, 10, 10)}};
        // Registered after Open but before doModal. The failure expected below shows that the
        // maker is looked up when the dialog is created, not when it is opened.
        ZTSetNewPaneMaker(ztnew::kMath, [broken](QWidget* parent) -> ZTDialogNewPane* {
            struct Broken : ZTDialogNewPane {
                using ZTDialogNewPane::ZTDialogNewPane;
                ZTNewResult CreateChannel() override { return ZTNewResult::Nothing; }
            };
            return new Broken(broken, parent);
        });
        // -1 reports failed creation, so no modal loop starts and the test does not hang waiting
        // for input.
        EXPECT_EQ(d->doModal(), -1);
    }
    EXPECT_FALSE(ZTDialogNew::IsOpen());
    EXPECT_TRUE(ZTDialogNew::Open(1, 1));
}

TEST_F(NewDialogTest, OkButtonRoutesToTheSelectedKind)
{
    // No selected row: nothing is asked and the dialog ends.
    Script(ZTNewResult::Created, false);
    auto d = Shown(1, 1);
    ASSERT_TRUE(d);
    d->ChannelPane()->KindList()->clearSelection();
    QTest::mouseClick(qobject_cast<QPushButton*>(d->item(zt::ui::kIdOk)), Qt::LeftButton);
    EXPECT_EQ(ScriptedPane::calls, 0);
    EXPECT_FALSE(d->isVisible());
    // Ending without a selection still counts as OK, not as a cancel.
    EXPECT_EQ(d->result(), int(zt::ui::kIdOk));
    d.reset();

    // A refusing pane keeps the dialog open.
    Script(ZTNewResult::Refused, false);
    d = Shown(1, 1);
    QTest::mouseClick(qobject_cast<QPushButton*>(d->item(zt::ui::kIdOk)), Qt::LeftButton);
    // One call with the dialog still visible shows that the pane was really asked and that its
    // refusal held the dialog open.
    EXPECT_EQ(ScriptedPane::calls, 1);
    EXPECT_TRUE(d->isVisible());
    d.reset();

    // A pane that built its channel and asked to close: the OK button ends the dialog once.
    ScriptedPane::calls = 0;
    Script(ZTNewResult::Created, true);
    d = Shown(1, 1);
    QTest::mouseClick(qobject_cast<QPushButton*>(d->item(zt::ui::kIdOk)), Qt::LeftButton);
    // The pane's close request may still be queued after the click. Draining it here proves that
    // it neither asks the pane again nor changes the result.
    ProcessAll();
    EXPECT_EQ(ScriptedPane::calls, 1);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), int(zt::ui::kIdOk));
}

TEST_F(NewDialogTest, EnterAndEscInsideAPane)
{
    // Enter in a pane that builds nothing keeps the dialog open.
    Script(ZTNewResult::Refused, false);
    auto d = Shown(1, 1);
    ASSERT_TRUE(d);
    QWidget* edit = d->ChannelPane()->Pane(ztnew::kMath)->item(1000);
    // The key goes straight to the edit, and the single call counted below shows that Enter there
    // reaches the pane's CreateChannel without the OK button.
    PressKey(edit, Qt::Key_Return);
    ProcessAll();
    EXPECT_EQ(ScriptedPane::calls, 1);
    EXPECT_TRUE(d->isVisible());
    // Esc in the pane ends the whole dialog as cancelled.
    PressKey(edit, Qt::Key_Escape);
    ProcessAll();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), int(zt::ui::kIdCancel));
    d.reset();

    // Enter in a pane that built its channel: the close request ends the dialog as accepted.
    ScriptedPane::calls = 0;
    Script(ZTNewResult::Created, true);
    d = Shown(1, 1);
    PressKey(d->ChannelPane()->Pane(ztnew::kMath)->item(1000), Qt::Key_Return);
    EXPECT_TRUE(d->isVisible()); // the close is queued
    ProcessAll();
    EXPECT_EQ(ScriptedPane::calls, 1);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), int(zt::ui::kIdOk));
}

TEST_F(NewDialogTest, KindClickShowsItsPaneAndEmptyClickChangesNothing)
{
    auto d = Shown(81, 1);
    ASSERT_TRUE(d);
    ZTDialogNewChannel* chooser = d->ChannelPane();
    zt::ui::ListView* list = chooser->KindList();
    ASSERT_EQ(list->itemCount(), 3);
    // Item rectangles are in viewport coordinates, so the click goes to the viewport. Row 1 of
    // Math, Sub, Average is Sub.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(1).center());
    EXPECT_EQ(chooser->ShownKind(), ztnew::kSub);
    EXPECT_FALSE(chooser->Pane(ztnew::kMath)->isVisible());
    // Two pixels inside the bottom right corner, meant to miss the three rows.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(list->viewport()->width() - 2, list->viewport()->height() - 2));
    EXPECT_EQ(chooser->ShownKind(), ztnew::kSub);
    chooser->ShowPane(0); // clamped to 1: Math
    EXPECT_EQ(chooser->ShownKind(), ztnew::kMath);
    chooser->ShowPane(1000); // clamped to 64: Average
    EXPECT_EQ(chooser->ShownKind(), ztnew::kAverage);
    // FFT lies within the 1 to 64 range, so clamping does not alter it. It is turned down because
    // 81 offers only Math, Sub and Average.
    chooser->ShowPane(ztnew::kFFT); // not offered: nothing changes
    EXPECT_EQ(chooser->ShownKind(), ztnew::kAverage);
}

} // namespace
