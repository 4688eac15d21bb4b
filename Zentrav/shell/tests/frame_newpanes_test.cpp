// The "Average channel" and "FFT" panes of the New dialog on systems of the simulated board: the
// limits the average pane shows, the channel it builds, the spectrum pane's values, targets and
// the trace it adds.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/ZTAvgBuffer.h"
#include "views/CAxTrace.h"

#include "capture_wait.h"
#include "frame_fixture.h"

#include <QTest>

#include "model/ZTChannel.h"
#include "model/ZTControlVertAvgInfo.h"
#include "panels/ZTChannelsComboBox.h"
#include "panels/ZTDialogNew.h"
#include "panels/ZTDialogNewAvgChannel.h"
#include "panels/ZTDialogNewChannelFFT.h"
#include "ui/controls.h"

using namespace frametest;

namespace {

using A = ZTDialogNewAvgChannel;
using F = ZTDialogNewChannelFFT;

// One board whose channels capture `bits`-bit samples in records of 16 Ki samples.
std::string Board(int bits, const std::string& memory = "64Ki")
{
    // The settings follow the text from SimSystems. Up to 8 bits take one byte per sample and
    // wider samples two, so 8 gives 1 and 16 gives 2.
    return SimSystems({"Main"}, memory) + "sample_bits = " + std::to_string(bits) +
           "\nbytes_per_sample = " + std::to_string(bits <= 8 ? 1 : 2) + "\ndepth = 16384\n";
}

// Brings up one system with a finished one-shot capture. A constructor can return no result, so it
// just stops at the first failure and leaves `captured` false; a test must assert `captured`
// before it uses `system` or Ch(0), as either may be null.
struct PanesFixture {
    // records: records per capture.
    explicit PanesFixture(int bits = 8, int records = 1)
    {
        // Ten records of 16384 samples are 163840 samples, more than 64Ki holds, so a capture of
        // several records gets the larger memory.
        fx.Boards({"Main"}, Board(bits, records > 1 ? "1Mi" : "64Ki"));
        // A fatal assertion inside a helper returns from that helper only. Without this test the
        // constructor would go on to read cards[0] after a failed setup.
        if (::testing::Test::HasFatalFailure())
            return;
        fx.cardsAtCreation = true;
        system = fx.NewSystem(Kind::Display, fx.cards[0].get());
        if (!system)
            return;
        // The record count goes to the card before the one-shot starts, so the capture is made
        // with it. If the card refuses, `captured` stays false.
        if (records > 1 && !fx.cards[0]->SetRecordCount(records))
            return;
        // Made before the one-shot starts, so that the wait is in place for the whole capture.
        const CaptureWait capture(system->GetCard());
        system->StartOneShot();
        // The end of the capture alone is not enough: the tests read limits that come from the
        // channel, so its data and trigger position must have arrived too. Ch(0) is tested first
        // because it is null while the system has no channels.
        captured = PumpUntil(
            [&] { return capture.Done() && Ch(0) && Ch(0)->HasData() && Ch(0)->GetPostTriggerSamples() > 0; },
            60000);
    }
    ~PanesFixture()
    {
        // The constructor may have returned before there was a system. The capture is stopped
        // before the views go, and both happen while `fx` is still alive, since members are
        // destroyed after this body.
        if (system)
            system->StopCapture();
        fx.ReleaseViews<ZTDisplay, ZTAxView>();
    }
    // The message for a failed `captured` assertion, so it has to work in each state an early
    // return leaves: no system, no channel, or a channel without data.
    std::string Describe() const
    {
        if (!system)
            return "no system";
        std::string d = std::to_string(system->GetChannelCount()) + " channels";
        if (ZTChannel* c = Ch(0))
            d += std::string(", data ") + (c->HasData() ? "yes" : "no") + ", post " +
                 std::to_string(c->GetPostTriggerSamples()) + ", bits " + std::to_string(c->GetSampleBits());
        return d;
    }
    // Null without a system or when `i` is past the last channel. Only the upper bound is tested,
    // so `i` must not be negative.
    ZTChannel* Ch(int i) const { return system && i < system->GetChannelCount() ? system->GetChannelAt(i) : nullptr; }

    FrameFixture fx;
    ZTSystem* system = nullptr;
    bool captured = false;
};

std::string Text(const zt::ui::Dialog* d, std::uint32_t id) { return d->itemText(zt::ui::ControlId{id}); }
bool Enabled(const zt::ui::Dialog* d, std::uint32_t id) { return d->isItemEnabled(zt::ui::ControlId{id}); }
// Only the state 1 counts as checked; a different value from isItemChecked reads as false.
bool Checked(const zt::ui::Dialog* d, std::uint32_t id) { return d->isItemChecked(zt::ui::ControlId{id}) == 1; }

// Replaces the text through key events, as typing does, and stops there: nothing is confirmed. The
// tests follow it with an arrow click or OK to make the pane take the value. A failed assertion
// here returns only to the caller, which carries on.
void TypeInto(zt::ui::Dialog* d, std::uint32_t id, const std::string& text)
{
    auto* edit = qobject_cast<QLineEdit*>(d->item(zt::ui::ControlId{id}));
    ASSERT_NE(edit, nullptr) << id;
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromLatin1(text.c_str()));
}

// Clicks the middle of the up or down half of the arrow control. Besides changing its own number
// by a step, this makes the pane bring typed values within their limits.
void Step(zt::ui::Dialog* d, std::uint32_t spinId, bool up)
{
    auto* spin = dynamic_cast<zt::ui::UpDown*>(d->item(zt::ui::ControlId{spinId}));
    ASSERT_NE(spin, nullptr) << spinId;
    QTest::mouseClick(spin, Qt::LeftButton, {}, (up ? spin->upRect() : spin->downRect()).center());
    ProcessAll();
}

void Click(zt::ui::Dialog* d, std::uint32_t id)
{
    QWidget* w = d->item(zt::ui::ControlId{id});
    ASSERT_NE(w, nullptr) << id;
    // Near the left edge, where a check box or radio button has its indicator. The middle of a
    // wide control can lie beyond its label, where a click may have no effect.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2));
    ProcessAll();
}

// The steps build on each other: the count of 4 raised to 5, the start and the depth typed last
// are the settings CreateChannel works with at the end.
TEST(NewAveragePane, EightBitSourceLimitsAndTheChannelItBuilds)
{
    PanesFixture f(8);
    ASSERT_TRUE(f.captured) << f.Describe();
    auto d = ZTDialogNew::Open(ztnew::kAverage, ztnew::kPanesChannel);
    ASSERT_TRUE(d && d->create()) << (d ? d->createError() : "refused");
    auto* pane = dynamic_cast<A*>(d->ChannelPane()->Pane(ztnew::kAverage));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->helpContext(), 131507u);
    EXPECT_TRUE(Checked(pane, A::kRunningBox));
    EXPECT_TRUE(Checked(pane, A::kAverageRadio));
    EXPECT_FALSE(Enabled(pane, A::kCoAddRadio));
    EXPECT_EQ(Text(pane, A::kCountMax), "Max: 256");
    EXPECT_EQ(Text(pane, A::kDepthMax), "Max: 8192");
    EXPECT_EQ(Text(pane, A::kCountEdit), "4");
    EXPECT_EQ(Text(pane, A::kDepthEdit), "4096");
    const int64_t pre = f.Ch(0)->GetPreTriggerSamples();
    // With no samples before the trigger the text expected below would be "-0", so the test needs
    // a positive number.
    ASSERT_GT(pre, 0);
    EXPECT_EQ(Text(pane, A::kStartMin), "Min: -" + std::to_string(pre));
    // One record: no record row, and "Average MulRec" stays off even without a running average.
    EXPECT_FALSE(pane->isItemVisibleTo(zt::ui::ControlId{A::kRecordEdit}));
    Click(pane, A::kRunningBox);
    EXPECT_FALSE(Checked(pane, A::kRunningBox));
    EXPECT_FALSE(Enabled(pane, A::kMulRecBox));
    EXPECT_FALSE(pane->isItemVisibleTo(zt::ui::ControlId{A::kRecordEdit}));
    // A start before the record begins becomes its first sample; a deep window stays typed.
    TypeInto(pane, A::kStartEdit, "-100000");
    // The arrow of the count, not of the start, is clicked: the start is then only brought within
    // its limit and not stepped as well, so exactly -pre is expected.
    Step(pane, A::kCountSpin, true);
    EXPECT_EQ(Text(pane, A::kStartEdit), std::to_string(-pre));
    EXPECT_EQ(Text(pane, A::kCountEdit), "5");
    TypeInto(pane, A::kDepthEdit, "100");
    Step(pane, A::kDepthSpin, false);
    EXPECT_EQ(Text(pane, A::kDepthEdit), "99");
    TypeInto(pane, A::kDepthEdit, "100000");
    Step(pane, A::kDepthSpin, true);
    EXPECT_EQ(Text(pane, A::kDepthEdit), "100001");

    // Read again here rather than taken as 8192, because the start and the running box have
    // changed since that check. Cutting the five characters of "Max: " leaves the number.
    const std::string largest = Text(pane, A::kDepthMax).substr(std::string("Max: ").size());
    const int before = f.system->GetChannelCount();
    EXPECT_EQ(pane->CreateChannel(), ZTNewResult::Created);
    ASSERT_EQ(f.system->GetChannelCount(), before + 1);
    // A new channel goes to the end of the list, so the old count is its index: with two channels
    // before, the new one is at 2.
    ZTChannel* avg = f.system->GetChannelAt(before);
    EXPECT_EQ(avg->GetKind(), ZTChannel::kKindAverage);
    auto* buffer = dynamic_cast<ZTAvgBuffer*>(avg->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    ZTControlVertAvgInfo s;
    ASSERT_TRUE(buffer->GetRequested(s));
    EXPECT_EQ(s.NumAcq, 5u);
    // OK brings the typed depth into the record: the largest the pane showed.
    EXPECT_EQ(Text(pane, A::kDepthEdit), largest);
    EXPECT_EQ(s.Depth, std::stoll(largest));
    EXPECT_FALSE(s.Running);
    EXPECT_EQ(s.AverageMethod, 0);
    // The pane's own settings must agree with what the buffer was asked for, so the limited depth
    // has to reach both.
    EXPECT_EQ(s.NumAcq, pane->Settings().NumAcq);
    EXPECT_EQ(s.Depth, pane->Settings().Depth);
    EXPECT_EQ(s.Start, pane->Settings().Start);
}

// A depth of 0 typed and confirmed with the New dialog's OK makes a channel of the smallest
// depth the averaging takes, one sample, not "Cannot create channel."
TEST(NewAveragePane, ATypedDepthOfZeroGivesTheSmallestDepthAtOk)
{
    PanesFixture f(8);
    ASSERT_TRUE(f.captured) << f.Describe();
    auto d = ZTDialogNew::Open(ztnew::kAverage, ztnew::kPanesChannel);
    ASSERT_TRUE(d && d->create()) << (d ? d->createError() : "refused");
    // This test goes through the real OK button, so the dialog is shown and laid out before the
    // mouse click.
    d->show();
    ProcessAll();
    auto* pane = dynamic_cast<A*>(d->ChannelPane()->Pane(ztnew::kAverage));
    ASSERT_NE(pane, nullptr);
    // No arrow click follows: the edit still holds 0 when OK is pressed, so the OK path itself has
    // to raise it to 1.
    TypeInto(pane, A::kDepthEdit, "0");
    const int before = f.system->GetChannelCount();
    Click(d.get(), zt::ui::kIdOk);
    // The streamed text is evaluated only when the expectation fails, that is when there is a box,
    // so front() is not called on an empty list.
    EXPECT_TRUE(f.fx.Boxes().empty()) << f.fx.Boxes().front().text;
    ASSERT_EQ(f.system->GetChannelCount(), before + 1);
    auto* buffer = dynamic_cast<ZTAvgBuffer*>(f.system->GetChannelAt(before)->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    ZTControlVertAvgInfo s;
    ASSERT_TRUE(buffer->GetRequested(s));
    EXPECT_EQ(s.Depth, 1);
    // No further capture is started, so the data must come from the one the fixture made.
    EXPECT_TRUE(f.system->GetChannelAt(before)->HasData());
}

TEST(NewAveragePane, SixteenBitsCoAdd)
{
    PanesFixture f(16);
    ASSERT_TRUE(f.captured) << f.Describe();
    auto d = ZTDialogNew::Open(ztnew::kAverage, ztnew::kPanesChannel);
    ASSERT_TRUE(d && d->create());
    auto* pane = dynamic_cast<A*>(d->ChannelPane()->Pane(ztnew::kAverage));
    ASSERT_NE(pane, nullptr);
    // The running average is switched off first, because choosing co-add disables its box, as
    // checked below.
    Click(pane, A::kRunningBox);
    EXPECT_TRUE(Enabled(pane, A::kCoAddRadio));
    Click(pane, A::kCoAddRadio);
    EXPECT_TRUE(Checked(pane, A::kCoAddRadio));
    EXPECT_EQ(Text(pane, A::kMulRecBox), "CoAdd MulRec");
    EXPECT_TRUE(Enabled(pane, A::kIntResultsBox));
    EXPECT_FALSE(Enabled(pane, A::kRunningBox));
    // Sums of 2^15 16-bit samples still fit in 31 bits.
    TypeInto(pane, A::kCountEdit, "99999");
    Step(pane, A::kCountSpin, true);
    EXPECT_EQ(Text(pane, A::kCountMax), "Max: 32768");
    EXPECT_EQ(Text(pane, A::kCountEdit), "32768");
    Click(pane, A::kIntResultsBox);
    EXPECT_EQ(pane->CreateChannel(), ZTNewResult::Created);
    EXPECT_EQ(pane->Settings().AverageMethod, 1);
    // Running is set in the co-add settings even though its box was cleared above. The method is 1
    // here and 0 for the plain average in the 8-bit test.
    EXPECT_TRUE(pane->Settings().Running);
    EXPECT_EQ(pane->Settings().NumAcq, 32768u);
    Click(pane, A::kAverageRadio);
    EXPECT_EQ(Text(pane, A::kMulRecBox), "Average MulRec");
}

// The row of a channel list that stands for `channel`, chosen as the operator does.
void ChooseChannel(zt::ui::Dialog* d, std::uint32_t id, const ZTChannel* channel)
{
    auto* combo = dynamic_cast<ZTChannelsComboBox*>(d->item(zt::ui::ControlId{id}));
    ASSERT_NE(combo, nullptr) << id;
    // Rows are matched by channel pointer, not by text. The -1 stays when the channel is not
    // listed, and the assertion then stops before a selection is made.
    int row = -1;
    for (int i = 0; i < combo->GetCount(); ++i)
        if (combo->GetItemData(i).channel == channel)
            row = i;
    ASSERT_GE(row, 0) << "not listed";
    combo->setCurSel(row);
    // Selecting a row from code is not an operator's choice, so the change notification is sent
    // explicitly; the pane's limits depend on the chosen source.
    zt::ui::sendNotify(combo, zt::ui::nc::CBN_SELCHANGE);
    ProcessAll();
}

TEST(NewAveragePane, TenRecordsWithAverageMulRecAndAThirtyTwoBitMathSource)
{
    PanesFixture f(16, 10);
    ASSERT_TRUE(f.captured) << f.Describe();
    // The fixture's wait asks only for data and a trigger position, not for the number of records,
    // so the ten are awaited separately.
    ASSERT_TRUE(PumpUntil([&] { return f.Ch(0)->GetRecordCount() == 10; }, 60000)) << f.Ch(0)->GetRecordCount();
    // An integration of the board's data: 32-bit results.
    auto* math = new ZTChannel(f.Ch(0), f.system, 6, nullptr);
    ASSERT_TRUE(math->SetNumber(3));
    ASSERT_TRUE(f.system->AddChannel(math, ZTSystem::kNoView, false));
    // The result is computed after the channel is added, so its width is checked only once there
    // is data and a width above 0.
    ASSERT_TRUE(PumpUntil([&] { return math->HasData() && math->GetSampleBits() > 0; }, 60000));
    ASSERT_EQ(math->GetSampleBits(), 32);

    auto d = ZTDialogNew::Open(ztnew::kAverage, ztnew::kPanesChannel);
    ASSERT_TRUE(d && d->create()) << (d ? d->createError() : "refused");
    auto* pane = dynamic_cast<A*>(d->ChannelPane()->Pane(ztnew::kAverage));
    ASSERT_NE(pane, nullptr);
    // The system now has two possible sources, so the board's channel is chosen explicitly.
    ChooseChannel(pane, A::kSource, f.Ch(0));
    // A running average follows one of the ten records: the record row, clamped to 1..10.
    ASSERT_TRUE(Checked(pane, A::kRunningBox));
    EXPECT_FALSE(Enabled(pane, A::kMulRecBox));
    ASSERT_TRUE(pane->isItemVisibleTo(zt::ui::ControlId{A::kRecordEdit}));
    EXPECT_EQ(Text(pane, A::kRecordMin), "Min: 1");
    EXPECT_EQ(Text(pane, A::kRecordMax), "Max: 10");
    TypeInto(pane, A::kRecordEdit, "25");
    Step(pane, A::kRecordSpin, true);
    EXPECT_EQ(Text(pane, A::kRecordEdit), "10");
    // Switched off, "Average MulRec" averages the ten records of one capture: ten at most.
    Click(pane, A::kRunningBox);
    EXPECT_FALSE(pane->isItemVisibleTo(zt::ui::ControlId{A::kRecordEdit}));
    ASSERT_TRUE(Enabled(pane, A::kMulRecBox));
    EXPECT_EQ(Text(pane, A::kMulRecBox), "Average MulRec");
    Click(pane, A::kMulRecBox);
    ASSERT_TRUE(Checked(pane, A::kMulRecBox));
    // The two boxes exclude each other: a running average disables "Average MulRec" above, and
    // this one disables the running average. One must be cleared before the other can be set.
    EXPECT_FALSE(Enabled(pane, A::kRunningBox));
    EXPECT_EQ(Text(pane, A::kCountMax), "Max: 10");
    TypeInto(pane, A::kCountEdit, "300");
    Step(pane, A::kCountSpin, true);
    EXPECT_EQ(Text(pane, A::kCountEdit), "10");

    // 32-bit samples leave no room to sum: one acquisition at most.
    ChooseChannel(pane, A::kSource, math);
    EXPECT_EQ(Text(pane, A::kCountMax), "Max: 1");
    // The count was 10 and drops to 1 through the change of source alone. The arrow click that
    // follows shows that it cannot be raised again.
    EXPECT_EQ(Text(pane, A::kCountEdit), "1");
    Step(pane, A::kCountSpin, true);
    EXPECT_EQ(Text(pane, A::kCountEdit), "1");
}

TEST(NewSpectrumPane, ValuesTargetsAndTheTraceItAdds)
{
    PanesFixture f(8);
    ASSERT_TRUE(f.captured) << f.Describe();
    auto d = ZTDialogNew::Open(1, ztnew::kPanesFFT);
    ASSERT_TRUE(d && d->create());
    auto* pane = dynamic_cast<F*>(d->AnalysisPane()->Pane(ztnew::kFFT));
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->AnalysisObject(), nullptr);
    EXPECT_EQ(Text(pane, F::kPointsEdit), "1024");
    // A running average needs more than one acquisition: the box is off at the initial count of 1
    // and comes on when the count is stepped to 2.
    EXPECT_FALSE(Enabled(pane, F::kRunningBox));
    // No spectrum view yet: "New" is the target.
    ASSERT_EQ(pane->Targets().size(), 1u);
    EXPECT_EQ(pane->Targets()[0], nullptr);
    // One step up asks for 1126, which the analysis object rounds to 1125.
    Step(pane, F::kPointsSpin, true);
    EXPECT_EQ(Text(pane, F::kPointsEdit), "1125");
    Step(pane, F::kCountSpin, true);
    EXPECT_EQ(Text(pane, F::kCountEdit), "2");
    EXPECT_TRUE(Enabled(pane, F::kRunningBox));
    // A typed offset past 32 bits is taken whole.
    TypeInto(pane, F::kOffsetEdit, "3000000000");

    // Set before CreateChannel, which opens the new view during the call.
    f.fx.nextKind = Kind::Spectrum;
    EXPECT_EQ(pane->CreateChannel(), ZTNewResult::Created);
    ProcessAll();
    const std::vector<ZTAxView*> spectra = SpectrumViewsOf(f.system);
    ASSERT_EQ(spectra.size(), 1u);
    ASSERT_EQ(spectra[0]->GetTraces().size(), 1u);
    CAxTrace* trace = spectra[0]->GetTraces()[0];
    EXPECT_EQ(trace->GetSourceChannel(), f.Ch(0));
    // The trace gets the rounded number the edit showed, neither the initial 1024 nor the 1126
    // asked for.
    EXPECT_EQ(trace->GetNumPoint(), 1125);
    EXPECT_EQ(trace->GetWindowType(), 5);
}

TEST(NewSpectrumPane, DuplicateSourceKeepsTheDialogOpen)
{
    PanesFixture f(8);
    ASSERT_TRUE(f.captured) << f.Describe();
    f.fx.nextKind = Kind::Spectrum;
    zt::ui::View* view = f.fx.frame->NewSpectrumView(f.system);
    auto* spectrum = dynamic_cast<ZTAxView*>(view);
    ASSERT_NE(spectrum, nullptr);
    // Puts channel 0 into the view before the dialog opens. The pane starts with that same
    // channel, so creating from it would add a duplicate.
    ASSERT_NE(spectrum->AddTrace(dynamic_cast<IDirectZentravBuffer*>(f.Ch(0)->GetBuffer()), 0, 0, 1024, 0, 1, 0),
              nullptr);
    ProcessAll();
    auto d = ZTDialogNew::Open(1, ztnew::kPanesFFT);
    ASSERT_TRUE(d && d->create());
    auto* pane = dynamic_cast<F*>(d->AnalysisPane()->Pane(ztnew::kFFT));
    ASSERT_NE(pane, nullptr);
    // The active spectrum view is the target.
    auto* targets = qobject_cast<zt::ui::ComboBox*>(pane->item(zt::ui::ControlId{F::kTarget}));
    ASSERT_NE(targets, nullptr);
    // Checked before the cast below, where a selection of -1 would turn into a huge index.
    ASSERT_GE(targets->getCurSel(), 0);
    EXPECT_EQ(pane->Targets()[static_cast<size_t>(targets->getCurSel())], spectrum);
    // Counted just before the call, so that only a message raised by CreateChannel adds to it.
    const size_t boxes = f.fx.Boxes().size();
    EXPECT_EQ(pane->CreateChannel(), ZTNewResult::Refused);
    EXPECT_EQ(f.fx.Boxes().size(), boxes + 1);
    EXPECT_EQ(spectrum->GetTraces().size(), 1u);
}

} // namespace

namespace {

TEST(NewSpectrumPane, SixteenViewsRefuseANewOne)
{
    PanesFixture f(8);
    ASSERT_TRUE(f.captured) << f.Describe();
    f.fx.nextKind = Kind::Spectrum;
    // Stops one view short of sixteen: the display view and 14 spectrum views. The assertion also
    // ends the loop if a view is refused, as the size would then never reach 15.
    while (f.system->views().size() < 15)
        ASSERT_NE(f.fx.frame->NewSpectrumView(f.system), nullptr);
    auto d = ZTDialogNew::Open(1, ztnew::kPanesFFT);
    ASSERT_TRUE(d && d->create());
    auto* pane = dynamic_cast<F*>(d->AnalysisPane()->Pane(ztnew::kFFT));
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->Targets().size(), 15u); // "New" and the 14 spectrum views
    EXPECT_EQ(pane->Targets()[0], nullptr);
    auto* targets = qobject_cast<zt::ui::ComboBox*>(pane->item(zt::ui::ControlId{F::kTarget}));
    ASSERT_NE(targets, nullptr);
    // The active spectrum view would otherwise be the target, so the "New" row is chosen by hand.
    targets->setCurSel(0);
    // The system fills up while the dialog is open.
    ASSERT_NE(f.fx.frame->NewSpectrumView(f.system), nullptr);
    ASSERT_FALSE(f.system->CanAddView());
    const size_t boxes = f.fx.Boxes().size();
    // The pane's list still offers "New" from when there was room, so the limit has to be tested
    // again at creation. The result is Nothing here, not the Refused of a duplicate source.
    EXPECT_EQ(pane->CreateChannel(), ZTNewResult::Nothing);
    ASSERT_EQ(f.fx.Boxes().size(), boxes + 1);
    EXPECT_EQ(f.fx.Boxes().back().text, kZTMaxDisplaysText);
    EXPECT_EQ(f.system->views().size(), 16u);
    for (zt::ui::View* v : f.system->views()) {
        // The cast skips the display view. No spectrum view may have received the trace in place
        // of the view that could not be opened.
        if (auto* s = dynamic_cast<ZTAxView*>(v)) {
            EXPECT_TRUE(s->GetTraces().empty());
        }
    }
    // A new pane offers no "New" any more: its first row is a spectrum view.
    d.reset();
    ProcessAll();
    auto again = ZTDialogNew::Open(1, ztnew::kPanesFFT);
    ASSERT_TRUE(again && again->create());
    auto* full = dynamic_cast<F*>(again->AnalysisPane()->Pane(ztnew::kFFT));
    ASSERT_NE(full, nullptr);
    // Still 15 rows, but made up differently: 16 views less the display view leave 15 spectrum
    // views, where before there were 14 and "New".
    ASSERT_EQ(full->Targets().size(), 15u);
    EXPECT_NE(full->Targets()[0], nullptr);
}

} // namespace
