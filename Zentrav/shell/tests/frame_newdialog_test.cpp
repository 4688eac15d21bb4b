// The New dialog in the main frame on a simulated board of four channels: the Tools commands while
// a dialog exists, the math pane (operations, operand 2, the length warning, the result number,
// the display the channel joins, tool tips), the sub pane (defaults, check boxes, references and
// count steps), the Parameter tab on the real data objects (rows, levels, Cancel, OK and the watch
// tree) and what the dialog shows.
// The component model's headers come before Qt's, whose `slots` keyword they would meet.
#include "engine/ZTMathBuffer.h"
#include "watch_parameters.h"
#include "views/CAxTrace.h"

#include "capture_wait.h"
#include "frame_fixture.h"
#include "../../engine/tests/buffer_holder.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

#include "model/ZTChannel.h"
#include "model/ZTSubRangeCondition.h"
#include "panels/ZTChannelsComboBox.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewChannelFFT.h"
#include "panels/ZTDialogNewChannelMath.h"
#include "panels/ZTDialogNewParameter.h"
#include "panels/ZTDialogNewParameter1.h"
#include "panels/ZTDialogNewSubChannel.h"
#include "shell/ZTWatchBar.h"
#include "ui/tooltip.h"
#include "views/ZTAxView.h"
#include "views/ZTSystemsTree.h"
#include "views/ZTViewServices.h"

using zt::com::ComPtr;
using zt::ui::RecordedCall;
using namespace frametest;

namespace {

using Math = ZTDialogNewChannelMath;
using Sub = ZTDialogNewSubChannel;
using P1 = ZTDialogNewParameter1;

// Stands in for the frame's system services with one card to give out. It keeps a plain pointer to
// the frame, so the frame has to outlive it.
class BoardServices : public FrameSystemServices {
public:
    explicit BoardServices(ZTMainFrame* frame) : FrameSystemServices(frame), frame_(frame) {}
    // Hands the card out once: the exchange empties `next`, so a second request gets null until a
    // test fills it again.
    ZTCard* GetNextFreeCard() override { return std::exchange(next, nullptr); }
    // Both removals go on to the frame, so it still hears of channels and views that leave while
    // this object takes the place of the usual services.
    void RemoveWatchedChannel(ZTChannel* c) override { frame_->RemoveWatchedChannel(c); }
    void RemoveWatchedView(zt::ui::View* v) override { frame_->RemoveWatchedView(v); }
    ZTCard* next = nullptr;

private:
    ZTMainFrame* frame_;
};

// Sends the press straight to the widget, so neither focus nor an active window is needed. The
// handlers have run by the time it returns; a key that closes the dialog has already closed it.
void PressKey(QWidget* w, Qt::Key key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
}

// A failed assertion here leaves only this helper, not the calling test. A missing control and one
// that is no button both end as null in the cast.
void Click(zt::ui::Dialog* d, std::uint32_t id)
{
    auto* b = qobject_cast<QAbstractButton*>(d->item(id));
    ASSERT_NE(b, nullptr) << id;
    QTest::mouseClick(b, Qt::LeftButton);
}

// Selects a row as the operator does: the selection, then the list's change notification.
void Choose(zt::ui::Dialog* d, std::uint32_t id, int row)
{
    auto* combo = qobject_cast<zt::ui::ComboBox*>(d->item(id));
    ASSERT_NE(combo, nullptr) << id;
    combo->setCurSel(row);
    zt::ui::sendNotify(combo, zt::ui::nc::CBN_SELCHANGE);
}

// Finds the channel by its pointer, not by its name. The answer is -1 when the control is no
// channel combo box or lists no such channel.
int RowOf(zt::ui::Dialog* d, std::uint32_t id, const ZTChannel* channel)
{
    auto* combo = dynamic_cast<ZTChannelsComboBox*>(d->item(id));
    for (int i = 0; combo && i < combo->GetCount(); ++i)
        if (combo->GetItemData(i).channel == channel)
            return i;
    return -1;
}

// The program's answer: the watch bar's tree is the watch bar (it lists checked measurements).
class WatchViews : public IZTViewServices {
public:
    // The program has one slot for these services: the constructor fills it and the destructor
    // empties it. Two objects alive together would disturb each other, the first to go leaving the
    // slot empty for the other.
    WatchViews() { ZTSetViewServices(this); }
    ~WatchViews() override { ZTSetViewServices(nullptr); }
    bool IsWatchBar(const QWidget* w) const override { return ZTIsWatchBarWindow(w); }
};

// The order of the members matters. `views` is registered before the frame is built and withdrawn
// after it is gone; `services` needs the finished frame and is destroyed before it.
struct NewFixture {
    WatchViews views;
    FrameFixture fx;
    BoardServices services{fx.frame.get()};
    ZTSystem* system = nullptr;
    ZTDisplay* yt1 = nullptr;

    NewFixture()
    {
        fx.Boards({"SimBoard"}, SimSystems({"SimBoard"}, "1Mi", 4));
        // The card is laid ready before the system is made, so a request for a free card during
        // NewSystem finds it.
        services.next = fx.cards[0].get();
        system = fx.NewSystem(Kind::Display);
        // yt1 stays null if no system came or its first view is not a ZTDisplay. Capture() reports
        // that as a failure, so a test that starts with it needs no check of its own.
        if (system && !system->views().empty())
            yt1 = dynamic_cast<ZTDisplay*>(system->views()[0]);
    }
    ~NewFixture()
    {
        // The destructor's body runs before the members are destroyed, so the capture is stopped
        // while the frame, the card and the services still exist.
        if (system)
            system->StopCapture();
    }
    // The index counts from zero: Ch(0) is "Ch 01" and Ch(2) is "Ch 03". The system is not checked
    // here.
    ZTChannel* Ch(int i) const { return system->GetChannelAt(i); }
    // Runs one capture on the simulated board and pumps events until its data can be used. It
    // returns false if the fixture is incomplete or the wait runs out, and tests assert on it
    // before they read any lengths.
    bool Capture()
    {
        if (!system || system->GetChannelCount() < 4 || !yt1)
            return false;
        // Made before the start, so that what it notes of the card is the state before this
        // capture.
        const CaptureWait capture(system->GetCard());
        system->StartOneShot();
        // The capture in the buffers, and the channels' own description of it brought up to date.
        return PumpUntil(
            [&] {
                if (!capture.Done())
                    return false;
                // The first three channels are enough, as the tests take their operands from Ch(0)
                // to Ch(2). Data alone does not do: the record length must be known too, because
                // tests compare it.
                for (int i = 0; i < 3; ++i)
                    if (!Ch(i)->HasData() || Ch(i)->GetSamplesPerRecord() <= 0)
                        return false;
                return true;
            },
            60000);
    }
    // `panes` is a set of bits: 1 gives the Channel tab, 4 the Parameter tab, 16 the Analysis tab,
    // so 17 gives the first and the last. The caller owns the dialog. OK and Cancel merely hide
    // it, so a test resets the pointer before it shows another one.
    std::unique_ptr<ZTDialogNew> Show(std::uint32_t kinds, std::uint32_t panes)
    {
        auto d = ZTDialogNew::Open(kinds, panes);
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. A refused
        // Open is reported here and comes back as null.
        EXPECT_TRUE(d && d->create()) << (d ? d->createError() : "refused");
        if (d) {
            d->show();
            ProcessAll();
        }
        return d;
    }
    // The system's last channel, which is the new one after a successful creation. After a refused
    // creation it is still an old one, so tests also compare the count or the pointer.
    ZTChannel* Last() const { return system->GetChannelAt(system->GetChannelCount() - 1); }
    std::vector<RecordedCall> Boxes() const { return fx.Boxes(); }
};

// One class serves both places: the plain operations in the Channel tab and the extended ones in
// the Analysis tab. The result is null if the dialog was opened without the tab in question.
Math* MathPane(ZTDialogNew& d, bool extended)
{
    ZTDialogNewChannel* chooser = extended ? d.AnalysisPane() : d.ChannelPane();
    return chooser ? dynamic_cast<Math*>(chooser->Pane(extended ? ztnew::kExtended : ztnew::kMath)) : nullptr;
}

// The (1, 31) dialog with Ch 01's measurement `row` checked in its Parameter tab (as a click on
// the box does), every other one of them cleared; `params` gets the measurements.
std::unique_ptr<ZTDialogNew> ShowWithMeasurementChecked(NewFixture& f, int row,
                                                        std::vector<ComPtr<IVornParameter>>* params)
{
    *params = WatchParametersOf(f.Ch(0), f.yt1);
    if (params->size() <= size_t(row))
        return nullptr;
    // Clearing first gives a known start and makes the later check a real change: a list item that
    // is already checked reports nothing when it is checked again.
    for (const auto& p : *params)
        p->put_Checked(0);
    auto d = f.Show(1, 31);
    d->Tabs()->activateTab(1);
    ZTDialogNewParameter* tab = d->ParameterPane();
    zt::ui::TreeCtrl* tree = tab->Tree();
    // Selecting the channel's row fills the measurement list, so this has to come before the list
    // is counted below.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (ZTGetTreeItemData(*tree, *it).channel == f.Ch(0))
            tree->selectItem(*it);
    auto* list = qobject_cast<zt::ui::CheckListBox*>(tab->OneChannel()->item(P1::kList));
    if (list->getCount() <= row)
        return nullptr;
    // The row is made current before its box changes, the order a click on the box gives.
    list->setCurrentRow(row);
    list->item(row)->setCheckState(Qt::Checked);
    return d;
}

// Which measurements of `params` are checked.
std::vector<int> CheckedOf(const std::vector<ComPtr<IVornParameter>>& params)
{
    // Flags are brought to 0 or 1, so that another nonzero value for "checked" still compares
    // equal to 1.
    std::vector<int> out;
    for (const auto& p : params) {
        int32_t c = 0;
        p->get_Checked(&c);
        out.push_back(c ? 1 : 0);
    }
    return out;
}

TEST(FrameNewDialog, ToolsCommandsOpenNothingWhileADialogExists)
{
    NewFixture f;
    {
        // Open() alone is enough to count as an existing dialog; this one is never created as a
        // window or shown. The braces end its life before the second half of the test.
        auto held = ZTDialogNew::Open(1, 1);
        ASSERT_TRUE(held);
        // With a dialog in existence the command returns at once: no second dialog, no box.
        EXPECT_TRUE(f.fx.frame->execute(zt::ui::CommandId{32971}));
        EXPECT_TRUE(f.Boxes().empty());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(dynamic_cast<ZTDialogNew*>(w) && w->isVisible());
    }
    // Once it is gone, Tools > FFT opens the Analysis tab with the FFT kind.
    std::vector<std::string> kinds;
    // The command returns only after its dialog has closed, so the dialog is looked at and closed
    // from a timer that fires while the command is still running. The timer has to be started
    // before the command.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<ZTDialogNew*>(w); d && d->isVisible()) {
                // Stopped before anything else, so that events handled during the closing cannot
                // bring a second visit and a second entry in `kinds`.
                poll.stop();
                if (d->AnalysisPane())
                    kinds.push_back(d->AnalysisPane()->KindList()->itemText(0, 0));
                // The button has no use for Escape and lets it pass to its parent, so the key
                // reaches the dialog as it would from the keyboard.
                PressKey(d->item(zt::ui::kIdCancel), Qt::Key_Escape);
            }
    });
    poll.start(10);
    EXPECT_TRUE(f.fx.frame->execute(zt::ui::CommandId{32971}));
    // Needed if no dialog appeared: the timer would otherwise still be running. `kinds` is then
    // empty and the comparison below fails.
    poll.stop();
    EXPECT_EQ(kinds, std::vector<std::string>{"FFT"});
    EXPECT_FALSE(ZTDialogNew::IsOpen());
}

// Operand 2 is chosen while correlation shows it and hidden again by the return to integration.
// The choice left in the hidden combo box must not reach the new channel, which is why its second
// source is expected to be null.
TEST(FrameNewDialog, ExtendedMathChoosesOperationsAndOperandTwo)
{
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    const int before = f.system->GetChannelCount();
    auto d = f.Show(1, 16);
    Math* pane = MathPane(*d, true);
    ASSERT_NE(pane, nullptr);
    // The extended pane opens on integration, opcode 6, which takes one operand; correlation,
    // opcode 7, takes two. The visibility of operand 2 and its group follows from that.
    EXPECT_EQ(pane->Opcode(), 6);
    EXPECT_FALSE(pane->isItemVisibleTo(zt::ui::ControlId{Math::kOperand2}));
    EXPECT_FALSE(pane->isItemVisibleTo(zt::ui::ControlId{Math::kOperand2Group}));
    Click(pane, 1153);
    EXPECT_TRUE(pane->isItemVisibleTo(zt::ui::ControlId{Math::kOperand2}));
    EXPECT_EQ(pane->Opcode(), 7);
    Choose(pane, Math::kOperand1, RowOf(pane, Math::kOperand1, f.Ch(0)));
    Choose(pane, Math::kOperand2, RowOf(pane, Math::kOperand2, f.Ch(1)));
    // Back to "+": an integration of operand 1 alone.
    Click(pane, 1137);
    EXPECT_FALSE(pane->isItemVisibleTo(zt::ui::ControlId{Math::kOperand2}));
    EXPECT_EQ(pane->Opcode(), 6);
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    // The dialog is hidden but still owned by `d`, so asking it for its visibility is valid.
    EXPECT_FALSE(d->isVisible());
    ASSERT_EQ(f.system->GetChannelCount(), before + 1);
    auto* buffer = dynamic_cast<ZTMathBuffer*>(f.Last()->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSource1(), f.Ch(0)->GetBuffer());
    EXPECT_EQ(buffer->GetSource2(), nullptr);
    EXPECT_TRUE(f.Boxes().empty());
}

// A new channel whose buffer its worker keeps past one lock slice (a computation waiting for a
// capture on a loaded machine) is made all the same: the pane asks what the buffer holds, which a
// busy buffer answers from its last computation, and no "Cannot create channel." comes.
TEST(FrameNewDialog, ANewChannelWhoseBufferIsBusyIsStillMade)
{
    // The creation steps of the panes, as every pane runs them after building its channel.
    class CreatingPane : public Math {
    public:
        // The using declaration makes the inherited creation step callable from the test, so the
        // step runs without a dialog around it.
        CreatingPane() : Math(false) {}
        using ZTDialogNewPane::AddNewChannel;
    };
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    CreatingPane pane;
    // Opcode 1 is addition: the sum of Ch 01 and Ch 02, built but not yet part of the system.
    auto sum = std::make_unique<ZTChannel>(f.Ch(0), f.system, 1, f.Ch(1));
    ASSERT_NE(sum->GetBuffer(), nullptr);
    const int before = f.system->GetChannelCount();
    // Declared outside the block so that it outlives the holder. The buffer is released at the
    // closing brace, before the results are examined.
    ZTNewResult result = ZTNewResult::Nothing;
    {
        // Held until the channel joins the system and its display asks for it.
        BufferHolder computing(*sum->GetBuffer(), 2);
        // The channel is moved into the call, so `sum` is empty afterwards and the test looks at
        // the system instead.
        result = pane.AddNewChannel(f.system, std::move(sum), 5, ZTSystem::kFirstDisplay);
    }
    EXPECT_EQ(result, ZTNewResult::Created);
    EXPECT_EQ(f.system->GetChannelCount(), before + 1);
    // The message is evaluated only when the expectation fails, that is when there is a box, so
    // front() is not called on an empty list.
    EXPECT_TRUE(f.Boxes().empty()) << f.Boxes().front().text;
}

TEST(FrameNewDialog, CorrelationWarnsOfTheTemplateLimitAndTakesTheFirstFreeNumber)
{
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    // The premise of the test: with 1024 samples or fewer there would be nothing to cut and no
    // warning to expect.
    ASSERT_GT(f.Ch(0)->GetSamplesPerRecord(), 1024);
    auto d = f.Show(1, 16);
    Math* pane = MathPane(*d, true);
    ASSERT_NE(pane, nullptr);
    Click(pane, 1153);
    Choose(pane, Math::kOperand1, RowOf(pane, Math::kOperand1, f.Ch(0)));
    Choose(pane, Math::kOperand2, RowOf(pane, Math::kOperand2, f.Ch(1)));
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    const auto boxes = f.Boxes();
    // One box and a new channel together show that the warning informs and does not stop the
    // creation.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Length of the argument channel will be truncated to 1024 samples");
    EXPECT_EQ(boxes[0].icon, zt::ui::BoxIcon::Warning);
    // The board's channels hold the numbers 1 to 4, so the first free one is 5.
    EXPECT_EQ(f.Last()->GetName(), "Ch 05");
    EXPECT_EQ(f.Last()->GetKind(), 3);
}

// The sum must appear as a trace in yt1 twice: first with yt1 as the active display, then with a
// decimated display in front of it.
TEST(FrameNewDialog, PlainAdditionJoinsTheActiveFullDisplay)
{
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    auto d = f.Show(1, 1);
    Math* pane = MathPane(*d, false);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->Opcode(), 1);
    EXPECT_TRUE(pane->isItemVisibleTo(zt::ui::ControlId{Math::kOperand2}));
    Choose(pane, Math::kOperand1, RowOf(pane, Math::kOperand1, f.Ch(0)));
    Choose(pane, Math::kOperand2, RowOf(pane, Math::kOperand2, f.Ch(2)));
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    EXPECT_TRUE(f.Boxes().empty());
    ZTChannel* sum = f.Last();
    ASSERT_EQ(sum->GetKind(), 3);
    EXPECT_NE(f.yt1->FindTrace(sum), nullptr);
    // The first dialog is hidden but still exists, and the second Show needs it gone.
    d.reset();

    // With a decimated display active the channel goes to the system's first full display.
    f.fx.nextKind = Kind::DecDisplay;
    ASSERT_NE(f.fx.frame->onWindowNew(), nullptr);
    ASSERT_NE(f.system->GetDecDisplay(), nullptr);
    ProcessAll();
    d = f.Show(1, 1);
    pane = MathPane(*d, false);
    Choose(pane, Math::kOperand1, RowOf(pane, Math::kOperand1, f.Ch(0)));
    Choose(pane, Math::kOperand2, RowOf(pane, Math::kOperand2, f.Ch(1)));
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    // Proves that a second channel was made. Without it the next line could pass on the first sum,
    // which yt1 already shows.
    ASSERT_NE(f.Last(), sum);
    EXPECT_NE(f.yt1->FindTrace(f.Last()), nullptr);
}

// The counterpart of the correlation test: addition takes operands of unequal length without a
// message, and both sources must arrive in the buffer in the order chosen.
TEST(FrameNewDialog, AdditionOfChannelsOfDifferentLengthsWarnsNothing)
{
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    const int64_t full = f.Ch(2)->GetSamplesPerRecord();
    ASSERT_GE(full, 4096);
    // Ch 01 cut to its first half: a channel of half the length beside the full Ch 03.
    ZTSubRangeCondition start, end;
    start.Set(0, 1, 1, 0);
    // For a full length of 4096 the end offset is 4096 / 2 - 1 = 2047, so the samples 0 to 2047
    // remain, which is 2048 of them.
    end.Set(0, 1, 1, static_cast<int32_t>(full / 2 - 1));
    auto* half = new ZTChannel(f.Ch(0), f.system, start, end);
    // The number is set before the channel joins the system; 5 is the first one the board leaves
    // free. With kNoView the channel joins without being given to a display.
    ASSERT_TRUE(half->SetNumber(5));
    ASSERT_TRUE(f.system->AddChannel(half, ZTSystem::kNoView, false));
    // The shortened channel has to be computed before its length means anything, so events are
    // pumped until it has both data and a length.
    ASSERT_TRUE(PumpUntil([&] { return half->HasData() && half->GetSamplesPerRecord() > 0; }, 60000));
    ASSERT_LT(half->GetSamplesPerRecord(), full);

    const int before = f.system->GetChannelCount();
    auto d = f.Show(1, 1);
    Math* pane = MathPane(*d, false);
    ASSERT_NE(pane, nullptr);
    Choose(pane, Math::kOperand1, RowOf(pane, Math::kOperand1, f.Ch(2)));
    Choose(pane, Math::kOperand2, RowOf(pane, Math::kOperand2, half));
    ASSERT_EQ(pane->Opcode(), 1);
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    EXPECT_TRUE(f.Boxes().empty());
    EXPECT_FALSE(d->isVisible());
    ASSERT_EQ(f.system->GetChannelCount(), before + 1);
    ZTChannel* sum = f.Last();
    EXPECT_EQ(sum->GetKind(), 3);
    auto* buffer = dynamic_cast<ZTMathBuffer*>(sum->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->GetSource1(), f.Ch(2)->GetBuffer());
    EXPECT_EQ(buffer->GetSource2(), half->GetBuffer());
    EXPECT_NE(f.yt1->FindTrace(sum), nullptr);
}

TEST(FrameNewDialog, MathRefusesWhenNoNumberIsFreeAndTipsNameTheOperations)
{
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    // The board's four channels. The count is the yardstick for "nothing made" and also gives the
    // first filler its number, 5.
    const int before = f.system->GetChannelCount();
    auto d = f.Show(1, 1);
    Math* pane = MathPane(*d, false);
    ASSERT_NE(pane, nullptr);
    // An emptied result list refuses OK: the message, nothing made, the dialog stays.
    dynamic_cast<ZTChannelsComboBox*>(pane->item(Math::kResult))->ResetContent();
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    auto boxes = f.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "You can't add any more channels  to the system.");
    EXPECT_EQ(f.system->GetChannelCount(), before);
    EXPECT_TRUE(d->isVisible());
    d.reset();

    // Real channels on every number from 2 to 63 (the board's four, then 5..63): the pane offers
    // no number and refuses the same way.
    for (int number = before + 1; number <= 63; ++number) {
        auto* filler = new ZTChannel(f.Ch(0), f.system, 0, nullptr); // no opcode: no buffer to run
        // The loop runs from 5 to 63 and makes 59 fillers. With the board's four that is 63
        // channels, and no number is left for the result list.
        ASSERT_TRUE(filler->SetNumber(number));
        ASSERT_TRUE(f.system->AddChannel(filler, ZTSystem::kNoView, false)) << number;
    }
    const int full = f.system->GetChannelCount();
    d = f.Show(1, 1);
    pane = MathPane(*d, false);
    ASSERT_NE(pane, nullptr);
    // Here the pane itself finds no free number, whereas the first half of the test emptied a
    // filled list by hand. Both ways must lead to the same refusal.
    EXPECT_EQ(dynamic_cast<ZTChannelsComboBox*>(pane->item(Math::kResult))->GetCount(), 0);
    Choose(pane, Math::kOperand1, RowOf(pane, Math::kOperand1, f.Ch(0)));
    Choose(pane, Math::kOperand2, RowOf(pane, Math::kOperand2, f.Ch(1)));
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    boxes = f.Boxes();
    // Boxes add up over the whole test, so the second refusal is entry 1 and the total is two.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "You can't add any more channels  to the system.");
    EXPECT_EQ(f.system->GetChannelCount(), full);
    EXPECT_TRUE(d->isVisible());
    d.reset();

    // The first index is `extended` taken as 0 or 1, the second the button's place in kButtons.
    // The texts are compared letter for letter with what the pane shows, spelling included.
    const char* tips[2][4] = {{"Addition", "Substraction", "Multiplication", "Devision"},
                              {"Integration", "Derivative", "Correlation", "Convolution"}};
    d = f.Show(1, 17);
    for (bool extended : {false, true}) {
        Math* p = MathPane(*d, extended);
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 4; ++i) {
            QWidget* button = p->item(Math::kButtons[i]);
            // The event carries the position in the button and on the screen, as a real one does.
            // Sending it directly saves the wait for the pointer to rest, and the tip's text can
            // be read at once.
            QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(button, &help);
            EXPECT_EQ(p->Tips()->window()->tipText(), tips[extended][i]) << extended << i;
        }
    }
}

// The same failure has two endings. Enter in the pane shows the message and leaves the dialog open
// for another try; OK shows it again and closes the dialog. Neither adds a channel.
TEST(FrameNewDialog, ChannelWithoutDataEndsOnOkButStaysOnEnter)
{
    NewFixture f; // no capture: the math channel has nothing to compute from
    ASSERT_GE(f.system->GetChannelCount(), 2);
    const int before = f.system->GetChannelCount();
    const std::string text =
        "Cannot create channel.\nSystem has run out of virtual memory or an empty channel was defined.";
    auto d = f.Show(1, 1);
    Math* pane = MathPane(*d, false);
    PressKey(pane->item(Math::kOperand1), Qt::Key_Return);
    ProcessAll();
    ASSERT_EQ(f.Boxes().size(), 1u);
    EXPECT_EQ(f.Boxes()[0].text, text);
    EXPECT_TRUE(d->isVisible());
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    // The second box comes from OK; the first, from Enter, is still in the record.
    EXPECT_EQ(f.Boxes().size(), 2u);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(f.system->GetChannelCount(), before);
}

// Enter in the math pane must end the dialog as OK does. If it ended as Cancel, the measurement
// checked earlier in the Parameter tab would be taken back.
TEST(FrameNewDialog, EnterInTheMathPaneCreatesAndKeepsTheMeasurementChoices)
{
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    const int before = f.system->GetChannelCount();
    std::vector<ComPtr<IVornParameter>> params;
    auto d = ShowWithMeasurementChecked(f, 0, &params);
    ASSERT_TRUE(d);
    ASSERT_EQ(CheckedOf(params)[0], 1);

    d->Tabs()->activateTab(0);
    Math* pane = MathPane(*d, false);
    Choose(pane, Math::kOperand1, RowOf(pane, Math::kOperand1, f.Ch(0)));
    Choose(pane, Math::kOperand2, RowOf(pane, Math::kOperand2, f.Ch(1)));
    PressKey(pane->item(Math::kOperand1), Qt::Key_Return);
    ProcessAll();
    EXPECT_EQ(f.system->GetChannelCount(), before + 1);
    EXPECT_FALSE(d->isVisible());
    // The result is that of OK although the button was never pressed.
    EXPECT_EQ(d->result(), int(zt::ui::kIdOk));
    EXPECT_EQ(CheckedOf(params)[0], 1);
}

TEST(FrameNewDialog, SubPaneDefaultsAndConditions)
{
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    auto d = f.Show(16, 1);
    auto* pane = dynamic_cast<Sub*>(d->ChannelPane()->Pane(ztnew::kSub));
    ASSERT_NE(pane, nullptr);
    // The start and end groups have the same build and the same defaults except for the offset.
    // With the search unchecked, count and peak are disabled, yet the rise button is already
    // chosen.
    for (const Sub::Ids& g : {Sub::kStart, Sub::kEnd}) {
        EXPECT_EQ(qobject_cast<zt::ui::ComboBox*>(pane->item(g.reference))->currentText(), "Trigger");
        EXPECT_EQ(pane->isItemChecked(zt::ui::ControlId{g.check}), 0);
        EXPECT_FALSE(pane->isItemEnabled(zt::ui::ControlId{g.count}));
        EXPECT_FALSE(pane->isItemEnabled(zt::ui::ControlId{g.peak}));
        EXPECT_EQ(pane->isItemChecked(zt::ui::ControlId{g.rise}), 1);
    }
    EXPECT_EQ(pane->itemText(zt::ui::ControlId{Sub::kStart.offset}), "0");
    EXPECT_EQ(pane->itemText(zt::ui::ControlId{Sub::kEnd.offset}), "100");
    Choose(pane, Sub::kSource, RowOf(pane, Sub::kSource, f.Ch(0)));
    Click(d.get(), zt::ui::kIdOk);
    ProcessAll();
    ZTChannel* sub = f.Last();
    ASSERT_EQ(sub->GetKind(), ZTChannel::kKindSubRange);
    ASSERT_NE(sub->GetStartCondition(), nullptr);
    // The fields are reference, condition, count and offset. "Trigger" is row 1 of the combo box
    // but is stored as reference 2; condition 0 means that no search was switched on.
    EXPECT_EQ(*sub->GetStartCondition(), (ZTSubRangeCondition{2, 0, 1, 0}));
    // Without a condition the count means nothing: the channel's "SubChannel" page, opening in its
    // bar, may already have written its own placeholder there.
    const ZTSubRangeCondition end = *sub->GetEndCondition();
    // The count is replaced by 0 on the left, so only reference, condition and offset take part in
    // the comparison.
    EXPECT_EQ((ZTSubRangeCondition{end.reference, end.condition, 0, end.offset}), (ZTSubRangeCondition{2, 0, 0, 100}));
}

// This test works on the controls alone and therefore needs no capture. Its steps build on one
// another: each starts from the reference, check box and count the step before left behind.
TEST(FrameNewDialog, SubPaneCountsFollowTheirReference)
{
    NewFixture f;
    auto d = f.Show(16, 1);
    auto* pane = dynamic_cast<Sub*>(d->ChannelPane()->Pane(ztnew::kSub));
    ASSERT_NE(pane, nullptr);
    // Both helpers look the control up on every call, so a comparison sees the text as it stands
    // after the latest step.
    auto count = [&](const Sub::Ids& g) { return pane->itemText(zt::ui::ControlId{g.count}); };
    auto spin = [&](const Sub::Ids& g) { return qobject_cast<zt::ui::UpDown*>(pane->item(g.countSpin)); };

    // Changing the end reference rewrites only the end count.
    Choose(pane, Sub::kEnd.reference, 0);
    EXPECT_EQ(count(Sub::kEnd), "0");
    // The start count still has its default, which shows that the two groups do not write into
    // each other.
    EXPECT_EQ(count(Sub::kStart), "1");

    // "Src. End": switching the search on makes the count -1.
    Choose(pane, Sub::kStart.reference, 2);
    // The same row is chosen a second time on purpose: the notification goes out again although
    // nothing changed, and it must not upset the count.
    Choose(pane, Sub::kStart.reference, 2);
    Click(pane, Sub::kStart.check);
    EXPECT_EQ(count(Sub::kStart), "-1");
    EXPECT_TRUE(pane->isItemEnabled(zt::ui::ControlId{Sub::kStart.count}));

    // "Src. Start": 1, 2, 3 upward, and never below 1.
    Choose(pane, Sub::kStart.reference, 0);
    // The search is still on from the "Src. End" step, so it takes two clicks to switch it on
    // afresh under the new reference.
    Click(pane, Sub::kStart.check); // off
    Click(pane, Sub::kStart.check); // on: count from the bounds
    EXPECT_EQ(count(Sub::kStart), "1");
    std::vector<std::string> seen;
    for (bool up : {true, true, false, false, false}) {
        // From 1 the five steps give 2 and 3 upward, then 2 and 1 downward; the last step down
        // meets the lower bound and stays at 1.
        up ? spin(Sub::kStart)->stepUp() : spin(Sub::kStart)->stepDown();
        seen.push_back(count(Sub::kStart));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "3", "2", "1", "1"}));

    // "Trigger": steps over 0 both ways.
    Choose(pane, Sub::kEnd.reference, 1);
    Click(pane, Sub::kEnd.check);
    EXPECT_EQ(count(Sub::kEnd), "1");
    spin(Sub::kEnd)->stepDown();
    EXPECT_EQ(count(Sub::kEnd), "-1");
    spin(Sub::kEnd)->stepUp();
    EXPECT_EQ(count(Sub::kEnd), "1");
    // A typed 0 is taken as 1.
    auto* edit = qobject_cast<QLineEdit*>(pane->item(Sub::kEnd.count));
    edit->setText("0");
    // Setting the text moves no focus, so the notification that makes the pane check the entry is
    // sent by hand.
    zt::ui::sendNotify(edit, zt::ui::nc::EN_KILLFOCUS);
    EXPECT_EQ(count(Sub::kEnd), "1");
    // The checked radio gives the condition.
    Click(pane, Sub::kEnd.trough);
    EXPECT_EQ(pane->EndCondition().condition, 8);
}

// Adds the Parameter tab to the fixture. The dialog owns `tab`, `page` and `list`, which are plain
// pointers into it. As members of the derived part, the dialog, the measurements and the range go
// before the base stops the capture and takes down the frame.
struct ParameterFixture : NewFixture {
    std::unique_ptr<ZTDialogNew> d;
    ZTDialogNewParameter* tab = nullptr;
    P1* page = nullptr;
    zt::ui::CheckListBox* list = nullptr;
    std::vector<ComPtr<IVornParameter>> params;
    ComPtr<IRange> range;

    // Prepares the data objects first and shows the dialog last, so that the tab opens on cleared
    // checks and known levels. False means that some link of the chain was missing, and the
    // pointers may then be null.
    bool Open()
    {
        if (!Capture())
            return false;
        params = WatchParametersOf(Ch(0), yt1);
        for (const auto& p : params)
            p->put_Checked(0);
        auto* buffer = dynamic_cast<IDirectZentravBuffer*>(Ch(0)->GetBuffer());
        // The data object keeps its ranges by display, and yt1's cookie picks the one the tab will
        // edit. A call that succeeds without giving a range counts as a failure too.
        if (!buffer || FAILED(buffer->GetDataObject()->get_Range(yt1->GetRangeCookie(), range.put())) || !range)
            return false;
        // Levels are stored as fractions and shown as whole percent. 0.204 and 0.806 are chosen to
        // tell rounding from cutting: 20.4 shows as 20 and 80.6 as 81.
        range->put_Reference(rtLowReference, 0.204);
        range->put_Reference(rtMiddleReference, 0.5);
        range->put_Reference(rtHighReference, 0.806);
        d = Show(1, 4);
        tab = d ? d->ParameterPane() : nullptr;
        page = tab ? tab->OneChannel() : nullptr;
        list = page ? qobject_cast<zt::ui::CheckListBox*>(page->item(P1::kList)) : nullptr;
        return list != nullptr;
    }
    void SelectChannel()
    {
        zt::ui::TreeCtrl* tree = tab->Tree();
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (ZTGetTreeItemData(*tree, *it).channel == Ch(0))
                tree->selectItem(*it);
    }
    // Flips the box from whatever state it is in, so two calls on one row cancel each other.
    void Toggle(int row)
    {
        list->setCurrentRow(row);
        QListWidgetItem* item = list->item(row);
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
    std::vector<int> Checks() const
    {
        std::vector<int> out;
        for (const auto& p : params) {
            int32_t c = 0;
            p->get_Checked(&c);
            out.push_back(c ? 1 : 0);
        }
        return out;
    }
    // Enters a text as a user leaving the field would: the edit takes its value on the loss of
    // focus, which is sent here because setting the text alone does not cause it.
    void Type(std::uint32_t id, const char* text)
    {
        auto* edit = qobject_cast<QLineEdit*>(page->item(id));
        edit->setText(text);
        zt::ui::sendNotify(edit, zt::ui::nc::EN_KILLFOCUS);
    }
};

TEST(FrameNewDialog, EnterInTheSpectrumPaneAddsATraceAndKeepsTheMeasurementChoices)
{
    NewFixture f;
    ASSERT_TRUE(f.Capture());
    std::vector<ComPtr<IVornParameter>> params;
    auto d = ShowWithMeasurementChecked(f, 1, &params);
    ASSERT_TRUE(d);
    // Every measurement is expected clear except row 1. The index is valid because the helper
    // returns null for a row beyond the list.
    std::vector<int> wanted(params.size(), 0);
    wanted[1] = 1;
    ASSERT_EQ(CheckedOf(params), wanted);

    // The Analysis tab opens on the spectrum pane; Enter in its point count adds the trace to a
    // new spectrum view.
    d->Tabs()->activateTab(2);
    ASSERT_NE(d->AnalysisPane(), nullptr);
    ASSERT_EQ(d->AnalysisPane()->ShownKind(), ztnew::kFFT);
    auto* pane = dynamic_cast<ZTDialogNewChannelFFT*>(d->AnalysisPane()->Pane(ztnew::kFFT));
    ASSERT_NE(pane, nullptr);
    // Set before Enter, since the view is made while the key is being handled.
    f.fx.nextKind = Kind::Spectrum;
    PressKey(pane->item(ZTDialogNewChannelFFT::kPointsEdit), Qt::Key_Return);
    ProcessAll();
    const std::vector<ZTAxView*> spectra = SpectrumViewsOf(f.system);
    ASSERT_EQ(spectra.size(), 1u);
    // The new view must hold the one trace, not merely have been opened.
    EXPECT_EQ(spectra[0]->GetTraces().size(), 1u);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), int(zt::ui::kIdOk));
    EXPECT_EQ(CheckedOf(params), wanted);
    // The views are closed here while the system and the frame still exist. The loop runs over the
    // test's own list, so a view that leaves the system does not disturb it.
    for (ZTAxView* s : spectra)
        s->OnDestroy();
}

TEST(FrameNewDialog, ParameterTabShowsTheChannelsMeasurementsAndLevels)
{
    ParameterFixture f;
    ASSERT_TRUE(f.Open());
    // The first row is the system: the no-channel state.
    EXPECT_TRUE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kNoData}));
    EXPECT_TRUE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kSelectHint}));
    EXPECT_FALSE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kList}));
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kNoData}), "No data available");

    f.SelectChannel();
    EXPECT_FALSE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kNoData}));
    EXPECT_TRUE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kList}));
    EXPECT_FALSE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kGroup}));
    // Both counts are asserted because the loop below indexes the list and the measurements side
    // by side.
    ASSERT_EQ(f.list->getCount(), 22);
    ASSERT_EQ(f.params.size(), 22u);
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(f.list->getText(i), WatchParameterName(f.params[size_t(i)].get())) << i;
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kLow}), "20");
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kMiddle}), "50");
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kHigh}), "81");

    // Out of range and not a number keep the level and the range; 100 is taken.
    for (const char* bad : {"150", "abc", ""}) {
        f.Type(P1::kHigh, bad);
        EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kHigh}), "81") << bad;
        double high = 0;
        f.range->get_Reference(rtHighReference, &high);
        // The range must keep 0.806 exactly. A refused entry that wrote back the displayed 81
        // would leave 0.81 here.
        EXPECT_NEAR(high, 0.806, 1e-9) << bad;
    }
    f.Type(P1::kHigh, "100");
    double high = 0;
    f.range->get_Reference(rtHighReference, &high);
    EXPECT_DOUBLE_EQ(high, 1.0);
    // The spin steps by one within 0..100.
    qobject_cast<zt::ui::UpDown*>(f.page->item(P1::kHighSpin))->stepUp();
    // Already at the upper bound, the step up changes nothing.
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kHigh}), "100");
    qobject_cast<zt::ui::UpDown*>(f.page->item(P1::kLowSpin))->stepDown();
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kLow}), "19");
    double low = 0;
    f.range->get_Reference(rtLowReference, &low);
    // The step starts from the shown whole number: 20 - 1 = 19 is stored as 0.19, not as 0.204 -
    // 0.01 = 0.194.
    EXPECT_NEAR(low, 0.19, 1e-9);

    // The system row, chosen in the tree, returns to the no-channel state.
    f.tab->Tree()->selectItem(f.tab->Tree()->topLevelItem(0));
    EXPECT_TRUE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kNoData}));
    EXPECT_FALSE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kList}));

    // A channel whose data object keeps no range for the display: method row 0, levels 10/50/90.
    std::intptr_t cookie = 0;
    f.range->get_Cookie(&cookie);
    // Under a changed cookie the range no longer answers for yt1. The system row is the current
    // one at this point, so selecting the channel next is a real change and fills the page anew.
    f.range->put_Cookie(cookie + 0x5A5A);
    f.SelectChannel();
    EXPECT_TRUE(f.page->isItemVisibleTo(zt::ui::ControlId{P1::kList}));
    EXPECT_EQ(f.list->getCount(), 0);
    EXPECT_EQ(qobject_cast<zt::ui::ComboBox*>(f.page->item(P1::kMethod))->getCurSel(), 0);
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kLow}), "10");
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kMiddle}), "50");
    EXPECT_EQ(f.page->itemText(zt::ui::ControlId{P1::kHigh}), "90");
    // The cookie is put back so that the range belongs to the display again when the fixture is
    // taken down.
    f.range->put_Cookie(cookie);
}

// Open() has cleared every check. Rows 0 and 5 are toggled once and row 3 twice, so during the
// dialog only 0 and 5 differ from the start, and Cancel must bring those two back.
TEST(FrameNewDialog, ParameterCancelTakesBackTheChecksOnce)
{
    ParameterFixture f;
    ASSERT_TRUE(f.Open());
    f.SelectChannel();
    const std::vector<int> before = f.Checks();
    f.Toggle(0);
    f.Toggle(3);
    f.Toggle(5);
    f.Toggle(3);
    std::vector<int> during = before;
    during[0] = during[5] = 1;
    EXPECT_EQ(f.Checks(), during);
    // The key goes to the list, not to the dialog, so this also shows that Escape reaches the
    // dialog from inside the tab.
    PressKey(f.list, Qt::Key_Escape);
    ProcessAll();
    EXPECT_FALSE(f.d->isVisible());
    EXPECT_EQ(f.Checks(), before);
    // The dialog is already closed. If the recorded changes were undone by flipping them again,
    // rows 0 and 5 would come back checked.
    f.d->onCancel(); // a second cancel restores nothing more
    EXPECT_EQ(f.Checks(), before);
}

// Unlike single toggles, the checks set by "select all" outlast Cancel. The first fixture sits in
// a block of its own because the view services have a single slot and it must be emptied before
// the second fixture fills it.
TEST(FrameNewDialog, ParameterSelectAllIsKeptByCancelAndOkFillsTheWatchTree)
{
    {
        ParameterFixture f;
        ASSERT_TRUE(f.Open());
        f.SelectChannel();
        Click(f.page, P1::kSelectAll);
        EXPECT_EQ(f.Checks(), std::vector<int>(f.params.size(), 1));
        Click(f.d.get(), zt::ui::kIdCancel);
        ProcessAll();
        EXPECT_EQ(f.Checks(), std::vector<int>(f.params.size(), 1));
    }
    ParameterFixture f;
    ASSERT_TRUE(f.Open());
    f.SelectChannel();
    f.Toggle(2);
    Click(f.d.get(), zt::ui::kIdOk);
    ProcessAll();
    EXPECT_FALSE(f.d->isVisible());
    ZTWatchWnd* tree = f.fx.frame->GetWatchBar()->GetTree();
    ASSERT_NE(tree, nullptr);
    bool found = false;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const ZTTreeItemData row = ZTGetTreeItemData(*tree, *it);
        // The measurement is matched by its object, not by its name, since another channel may
        // have one of the same name.
        if (row.kind != ZTTreeItemData::Kind::Measurement || row.parameter.get() != f.params[2].get())
            continue;
        QTreeWidgetItem* channel = (*it)->parent();
        QTreeWidgetItem* display = channel ? channel->parent() : nullptr;
        // The place in the tree counts as well: the measurement has to hang under Ch 01, and that
        // under yt1. The null checks cover a row that sits too high in the tree to have both
        // parents.
        found = channel && ZTGetTreeItemData(*tree, channel).channel == f.Ch(0) && display &&
                ZTGetTreeItemData(*tree, display).display == f.yt1->handle();
    }
    EXPECT_TRUE(found);
}

// Pixels of the colour in the image.
int Pixels(const QImage& image, QRgb rgb)
{
    // The top byte is masked off on both sides, so only red, green and blue are compared. The
    // match is exact, which leaves out pixels blended at the edges; the callers therefore ask for
    // more than zero and not for a number.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
    return n;
}

TEST(FrameNewDialog, LookOfTabsLabelsAndButtons)
{
    NewFixture f;
    auto d = f.Show(1, 31);
    ASSERT_TRUE(d);
    QTabBar* bar = d->Tabs()->tabControl()->tabBar();
    ASSERT_EQ(bar->count(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(bar->tabIcon(i).isNull()) << i;
    // All images are brought to one format, so the pixel values do not depend on the format the
    // grab delivers.
    const QImage tabs = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(Pixels(tabs, qRgb(0, 0, 128)), 0);  // the Channel tab's trace
    EXPECT_GT(Pixels(tabs, qRgb(128, 0, 0)), 0);  // the Parameter tab's ruler
    EXPECT_GT(Pixels(tabs, qRgb(0, 128, 0)), 0);  // the Analysis tab's bars

    // The no-channel labels in their colours.
    d->Tabs()->activateTab(1);
    ProcessAll();
    P1* page = d->ParameterPane()->OneChannel();
    const QImage labels = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_GT(Pixels(labels, qRgb(128, 0, 0)), 0);
    EXPECT_GT(Pixels(labels, qRgb(0, 0, 128)), 0);

    // The plain and the extended pane show different pictures on the same button.
    d->Tabs()->activateTab(0);
    ProcessAll();
    // Control 1137 exists in both panes, as addition here and as integration in the extended one.
    // The tab is brought to the front and events are handled before the grab, so the picture is
    // that of a shown button.
    const QImage plain = MathPane(*d, false)->item(1137)->grab().toImage();
    d->Tabs()->activateTab(2);
    // The Analysis tab opens on the spectrum pane, so the extended math pane has to be chosen
    // first.
    d->AnalysisPane()->ShowPane(ztnew::kExtended);
    ProcessAll();
    const QImage extended = MathPane(*d, true)->item(1137)->grab().toImage();
    EXPECT_NE(plain, extended);
}

} // namespace
