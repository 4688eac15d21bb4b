// The "KY Input" page of a board channel on the main frame, on simulated range tables: the offset
// in percent, the offset button, direct ADC and what each writes into the channel.
#include "bars_fixture.h"

#include <QTest>

#include <string>
#include <vector>

#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTTrigger.h"
#include "panels/ZTChannelParametersPrprtDlg.h"
#include "panels/ZTComboBox.h"
#include "panels/ZTSmartControls.h"
#include "ui/controls.h"

using namespace frametest;
using namespace barstest;
using zt::ui::ControlId;
using P = ZTChannelParametersPrprtDlg;

namespace {

// One board: 50 Ohm at 2 V, 1 MOhm at 100 mV and 2 V, direct ADC at 800 mV, a channel offset and
// a filter.
// One board of two channels with these keys.
std::string OneBoard(const std::string& keys)
{
    // The keys come last, so they fall into the [system 1] section. The text may also open a
    // section of its own, as the type 2 board does for its first channel.
    return "[simulator]\npace = fast\nsystem_count = 1\n"
           "[system 1]\nname = \"Main\"\nchannels = 2\nmemory = 64Ki\n" +
           keys;
}

// 2 V is in both range lists and 100 mV only in the one for 1 MOhm. The impedance button test and
// the common range list test rest on that difference.
const std::string kConfig = OneBoard("ranges_50 = 2000\nranges_1M = 100 2000\ndirect_adc_range = 800\n"
                                     "dc_offset = present\nfilter = present\nchannel_flags = 8\n");

// Drives the input page of the board's first channel through real mouse and key events. If the
// system or the page is not there, page stays null, so a test has to assert it before using the
// helpers, which dereference it unchecked.
struct InputFixture : BarsFixture {
    InputFixture() : BarsFixture(Kind::Display, kConfig)
    {
        // A constructor cannot use the fatal ASSERT macros, so a failed setup is passed on as null
        // pointers.
        if (!system)
            return;
        channel = system->GetChannelAt(0);
        page = dynamic_cast<P*>(BarOf(channel)->GetInputPage());
    }
    std::string Text(std::uint32_t id) const { return page->itemText(ControlId{id}); }
    bool Enabled(std::uint32_t id) const { return page->isItemEnabled(ControlId{id}); }
    void Click(std::uint32_t id)
    {
        // The events go straight to the control. What they post is handled in ProcessAll, so
        // callers can check the channel right after the call.
        QTest::mouseClick(page->item(id), Qt::LeftButton);
        ProcessAll();
    }
    // Picks a range as a user does. setCurSel only places the selection next to the wanted entry,
    // and the arrow key makes the change: for index 1, entry 0 is set and Down moves to 1; for
    // index 0, entry 1 is set and Up moves to 0. The list therefore needs at least two entries.
    void PickRange(const std::string& text)
    {
        auto* range = page->bind<ZTComboBox>(P::kRangeId);
        int index = -1;
        for (int i = 0; i < range->getCount(); ++i)
            if (range->getLBText(i) == text)
                index = i;
        // A fatal failure in a helper leaves only the helper, not the test that called it, so
        // callers check the channel's range themselves where it matters.
        ASSERT_GE(index, 0) << text;
        range->setFocus();
        if (index > 0) {
            range->setCurSel(index - 1);
            QTest::keyClick(range, Qt::Key_Down);
        } else {
            range->setCurSel(1);
            QTest::keyClick(range, Qt::Key_Up);
        }
        ProcessAll();
        // Confirms that the key press moved the selection by exactly one entry.
        ASSERT_EQ(range->getCurSel(), index);
    }
    void TypeOffset(const char* text)
    {
        auto* e = page->bind<ZTSmartEdit>(P::kOffsetEditId);
        e->setFocus();
        // With the old text selected, the first typed character replaces it; Return then applies
        // the new value.
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
        ProcessAll();
    }

    // Both are borrowed from the system document and its bars; the fixture does not delete them.
    ZTChannel* channel = nullptr;
    P* page = nullptr;
};

// 100 % is half the input range: on 2 V that is 1000 mV, so 1 % is 10 mV. The expected millivolts
// below all follow from this.
TEST(ChannelInputPage, OffsetInPercentOfHalfTheRange)
{
    InputFixture f;
    ASSERT_NE(f.page, nullptr);
    ASSERT_TRUE(f.channel->SetImpedance(1000000));
    // The impedance was set on the channel directly. The page has to read it again before
    // PickRange searches its list.
    f.page->UpdateControls();
    f.PickRange("2 V");
    ASSERT_DOUBLE_EQ(f.channel->GetInputRange(), 2000.0);
    ASSERT_TRUE(f.page->isItemVisibleTo(ControlId{P::kOffsetEditId}));
    EXPECT_FALSE(f.Enabled(P::kOffsetEditId)); // offset 0: released until pressed
    // The edit takes input only while the button is pressed, so this comes before the typing.
    f.Click(P::kOffsetButtonId);
    EXPECT_TRUE(f.Enabled(P::kOffsetEditId));

    // The typed percentage is rounded to one decimal, limited to 100 and then turned into
    // millivolts. 12.34 becomes 12.3 and 123 mV; -0.05 rounds away from zero to -0.1 and gives -1
    // mV; 150 is held at 100.0 and gives 1000 mV. The last entry leaves 10 % as the start for the
    // checks after the loop.
    const struct {
        const char* typed;
        const char* shown;
        int offsetMv;
    } entries[] = {// 12.4 in single precision is a little less: the millivolts cut to 123.
                   {"12.34", "12.3", 123}, {"12.35", "12.4", 123}, {"-0.05", "-0.1", -1}, {"150", "100.0", 1000},
                   {"10", "10.0", 100}};
    for (const auto& e : entries) {
        f.TypeOffset(e.typed);
        EXPECT_EQ(f.Text(P::kOffsetEditId), e.shown) << e.typed;
        EXPECT_EQ(f.channel->GetDcOffset(), e.offsetMv) << e.typed;
    }
    // Read back from the channel.
    f.page->UpdateControls();
    // 100 mV at 10 mV per percent reads as 10.0, and an offset other than 0 shows the button as
    // pressed.
    EXPECT_EQ(f.Text(P::kOffsetEditId), "10.0");
    EXPECT_EQ(f.page->isItemChecked(ControlId{P::kOffsetButtonId}), 1);
    // One step up of the up-down (its up arrow reports -1).
    f.page->bind<zt::ui::UpDown>(P::kOffsetSpinId)->stepUp();
    ProcessAll();
    // The step is one percent: 10 + 1 = 11 %, which is 110 mV.
    EXPECT_EQ(f.Text(P::kOffsetEditId), "11.0");
    EXPECT_EQ(f.channel->GetDcOffset(), 110);

    // Releasing "Offset %": 0.0, offset 0, the edit disabled, also after a refresh.
    f.Click(P::kOffsetButtonId);
    EXPECT_EQ(f.Text(P::kOffsetEditId), "0.0");
    EXPECT_EQ(f.channel->GetDcOffset(), 0);
    EXPECT_FALSE(f.Enabled(P::kOffsetEditId));
    // The refresh derives the button from the channel's offset. That is 0 now, so the button must
    // stay released and the edit disabled.
    f.page->UpdateControls();
    EXPECT_FALSE(f.Enabled(P::kOffsetEditId));
}

TEST(ChannelInputPage, DirectAdcFixesEveryOtherControl)
{
    InputFixture f;
    ASSERT_NE(f.page, nullptr);
    ASSERT_TRUE(f.page->isItemVisibleTo(ControlId{P::kDirectAdcId}));
    // The button is a toggle: this click switches direct ADC on and the one at the end switches it
    // off.
    f.Click(P::kDirectAdcId);
    ASSERT_TRUE(f.channel->IsDirectAdc());
    EXPECT_EQ(f.Text(P::kImpedanceId), "50 Ohm");
    EXPECT_EQ(f.Text(P::kCouplingId), "AC");
    // These three must be both cleared and disabled, so no filter, differential input or inversion
    // stays shown while direct ADC is on.
    for (std::uint32_t id : {P::kFilterId, P::kDiffInputId, P::kInvertId}) {
        EXPECT_EQ(f.page->isItemChecked(ControlId{id}), 0) << id;
        EXPECT_FALSE(f.Enabled(id)) << id;
    }
    for (std::uint32_t id : {P::kRangeId, P::kImpedanceId, P::kCouplingId, P::kOffsetButtonId, P::kOffsetEditId})
        EXPECT_FALSE(f.Enabled(id)) << id;
    // Off again: the controls come back.
    f.Click(P::kDirectAdcId);
    EXPECT_FALSE(f.channel->IsDirectAdc());
    EXPECT_TRUE(f.Enabled(P::kRangeId));
}

TEST(ChannelInputPage, DirectAdcSelectsTheDirectRangeOnABoardThatOffersIt)
{
    // Boards of type 2 with a direct-ADC input take every range at 50 Ohm and DC, the direct-ADC
    // range among them.
    BarsFixture g(Kind::Display, OneBoard("type = 2\nranges_50 = 2000 500\nranges_1M = 2000\n"
                                          "direct_adc_range = 800\nchannel_flags = 8\n"
                                          "[system 1 channel 1]\nimpedance = 50\n"));
    // This board needs its own configuration, so the test builds on BarsFixture and finds the page
    // itself.
    ASSERT_NE(g.system, nullptr);
    ZTChannel* channel = g.system->GetChannelAt(0);
    auto* page = dynamic_cast<P*>(BarOf(channel)->GetInputPage());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->isItemVisibleTo(ControlId{P::kDirectAdcId}));
    auto* range = page->bind<ZTComboBox>(P::kRangeId);
    page->UpdateControls();
    std::vector<std::string> listed;
    for (int i = 0; i < range->getCount(); ++i)
        listed.push_back(range->getLBText(i));
    // The list runs from the largest range to the smallest, so the direct range of 800 mV stands
    // between 2 V and 500 mV although the configuration gives it in a separate key.
    EXPECT_EQ(listed, (std::vector<std::string>{"2 V", "Direct 800 mV", "500 mV"}));
    EXPECT_EQ(range->getLBText(range->getCurSel()), "2 V");

    QTest::mouseClick(page->item(P::kDirectAdcId), Qt::LeftButton);
    ProcessAll();
    ASSERT_TRUE(channel->IsDirectAdc());
    // Checked first, because the next line uses the selection as an index and -1 would mean that
    // nothing is selected.
    ASSERT_GE(range->getCurSel(), 0);
    EXPECT_EQ(range->getLBText(range->getCurSel()), "Direct 800 mV");
    // The list still names the direct range but cannot be changed while direct ADC is on.
    EXPECT_FALSE(page->isItemEnabled(ControlId{P::kRangeId}));
    EXPECT_EQ(page->itemText(ControlId{P::kImpedanceId}), "50 Ohm");
    EXPECT_EQ(page->itemText(ControlId{P::kCouplingId}), "AC");
    // Off again: the range before it.
    QTest::mouseClick(page->item(P::kDirectAdcId), Qt::LeftButton);
    ProcessAll();
    EXPECT_FALSE(channel->IsDirectAdc());
    // The 2 V selected before the first click must come back, not the nearest range to 800 mV.
    EXPECT_EQ(range->getLBText(range->getCurSel()), "2 V");
    EXPECT_TRUE(page->isItemEnabled(ControlId{P::kRangeId}));
}

TEST(ChannelInputPage, CouplingAndImpedanceTogglesWriteTheChannel)
{
    InputFixture f;
    ASSERT_NE(f.page, nullptr);
    // Sets a known start on the channel. As the texts below show, coupling 1 reads "DC" and 2
    // reads "AC".
    ASSERT_TRUE(f.channel->SetImpedance(1000000));
    ASSERT_TRUE(f.channel->SetCoupling(1));
    f.page->UpdateControls();
    EXPECT_EQ(f.Text(P::kImpedanceId), "1 MOhm");
    EXPECT_EQ(f.Text(P::kCouplingId), "DC");
    ASSERT_TRUE(f.Enabled(P::kCouplingId)); // the board couples DC and AC
    f.Click(P::kCouplingId);
    EXPECT_EQ(f.channel->GetCoupling(), 2);
    EXPECT_EQ(f.Text(P::kCouplingId), "AC");
    // 2 V exists at both impedances: the button switches to 50 Ohm and the list follows.
    f.PickRange("2 V");
    ASSERT_TRUE(f.Enabled(P::kImpedanceId));
    f.Click(P::kImpedanceId);
    EXPECT_EQ(f.channel->GetImpedance(), 50);
    EXPECT_EQ(f.Text(P::kImpedanceId), "50 Ohm");
    auto* range = f.page->bind<ZTComboBox>(P::kRangeId);
    // 100 mV exists at 1 MOhm only, so it must be gone from the list once the button has switched
    // to 50 Ohm.
    for (int i = 0; i < range->getCount(); ++i)
        EXPECT_NE(range->getLBText(i), "100 mV");
}

// The " All " bar's input page over both board channels.
struct AllInputFixture : InputFixture {
    // Adds the second channel and the page for both. ShowOnly comes before SetActiveView, so the
    // bar is set to a display that already shows exactly these two channels. Without the first
    // channel's page, all stays null and the tests stop at their first assertion.
    AllInputFixture()
    {
        if (!page)
            return;
        other = system->GetChannelAt(1);
        all = dynamic_cast<ZTCompositeChannelParametersPrprtDlg*>(bar->GetCompositeBar()->GetInputPage());
        ShowOnly({channel, other});
        bar->SetActiveView(display, true);
    }
    // Tries the entries of the channel's own list until its range equals mv. The item data is the
    // range index, and the range is compared only after the channel has accepted that index. The
    // tries really change the channel, so without a match it is left on the last accepted range
    // and the assertion fails. The list must already suit the impedance, so callers refresh the
    // page first.
    void SetRange(ZTChannel* c, double mv)
    {
        auto* own = dynamic_cast<P*>(BarOf(c)->GetInputPage());
        auto* combo = own->bind<ZTComboBox>(P::kRangeId);
        for (int i = 0; i < combo->getCount(); ++i)
            if (c->SetRangeIndex(static_cast<int>(combo->getItemData(i))) && c->GetInputRange() == mv)
                break;
        // The loop wrote to the channel behind the page's back; this brings the page into line.
        own->UpdateControls();
        ASSERT_DOUBLE_EQ(c->GetInputRange(), mv);
    }
    ZTChannel* other = nullptr;
    ZTCompositeChannelParametersPrprtDlg* all = nullptr;
};

TEST(MultiChannelInputPage, CommonValuesAndChangesOnEveryShownChannel)
{
    AllInputFixture f;
    ASSERT_NE(f.all, nullptr);
    ASSERT_EQ(zt::ui::activeView(), f.display);
    for (ZTChannel* c : {f.channel, f.other}) {
        ASSERT_TRUE(c->SetImpedance(1000000));
        BarOf(c)->GetInputPage()->UpdateControls();
    }

    // Couplings DC and AC read "--"; a click sets both to the pressed state's.
    ASSERT_TRUE(f.channel->SetCoupling(1));
    ASSERT_TRUE(f.other->SetCoupling(2));
    // The setters above change only the channels; the common page compares them when it is
    // refreshed.
    f.all->Refresh();
    EXPECT_EQ(f.all->itemText(ControlId{P::kCouplingId}), "--");
    ASSERT_TRUE(f.all->isItemEnabled(ControlId{P::kCouplingId}));
    // With mixed values the button shows as released, so the click below presses it, and pressed
    // stands for AC.
    EXPECT_EQ(f.all->isItemChecked(ControlId{P::kCouplingId}), 0);
    QTest::mouseClick(f.all->item(P::kCouplingId), Qt::LeftButton);
    ProcessAll();
    // The click presses the button: AC on both, and the page says so.
    EXPECT_EQ(f.channel->GetCoupling(), 2);
    EXPECT_EQ(f.other->GetCoupling(), 2);
    EXPECT_EQ(f.all->itemText(ControlId{P::kCouplingId}), "AC");
    // Back to DC on both, so that the coupling no longer differs in the parts that follow.
    ASSERT_TRUE(f.channel->SetCoupling(1));
    ASSERT_TRUE(f.other->SetCoupling(1));

    // Offsets 5 % and 20 % of 2 V: an empty edit with "Offset %" pressed; one step up: 21 % on both.
    f.SetRange(f.channel, 2000);
    f.SetRange(f.other, 2000);
    // On 2 V, 50 mV is 5 % and 200 mV is 20 %. The edit has no common value to show, but both
    // offsets are set, so the button is pressed.
    ASSERT_TRUE(f.channel->SetDcOffset(50));
    ASSERT_TRUE(f.other->SetDcOffset(200));
    f.all->Refresh();
    EXPECT_EQ(f.all->itemText(ControlId{P::kOffsetEditId}), "");
    EXPECT_EQ(f.all->isItemChecked(ControlId{P::kOffsetButtonId}), 1);
    f.all->bind<zt::ui::UpDown>(P::kOffsetSpinId)->stepUp();
    ProcessAll();
    // The step starts from the second channel's 20 %, not from the first one's 5 %: 20 + 1 = 21 %,
    // which is 210 mV on both.
    EXPECT_EQ(f.channel->GetDcOffset(), 210);
    EXPECT_EQ(f.other->GetDcOffset(), 210);
    EXPECT_EQ(f.all->itemText(ControlId{P::kOffsetEditId}), "21.0");

    // 100 mV at 20 % listed last beside 2 V at 5 %: the step is in percent, 21 % of each range.
    f.SetRange(f.other, 100);
    // On 100 mV, 100 % is 50 mV, so 10 mV is again 20 %.
    ASSERT_TRUE(f.channel->SetDcOffset(50));
    ASSERT_TRUE(f.other->SetDcOffset(10));
    f.all->Refresh();
    f.all->bind<zt::ui::UpDown>(P::kOffsetSpinId)->stepUp();
    ProcessAll();
    // This channel shows that the step took effect: 21 % of 1000 mV is 210. The other one's
    // millivolts stay the same after the cut.
    EXPECT_EQ(f.channel->GetDcOffset(), 210);
    EXPECT_EQ(f.other->GetDcOffset(), 10); // 10.5 cut toward zero

    // Filter on one channel only: indeterminate; a click that leaves it so clears both.
    ASSERT_TRUE(f.channel->SetFilter(true));
    // The filter is set on the channels directly, so their own pages are refreshed first and then
    // the common one.
    ASSERT_TRUE(f.other->SetFilter(false));
    for (ZTChannel* c : {f.channel, f.other})
        BarOf(c)->GetInputPage()->UpdateControls();
    f.all->Refresh();
    // 2 is the indeterminate state of a three-state box: the channels differ.
    EXPECT_EQ(f.all->isItemChecked(ControlId{P::kFilterId}), 2);
    // The box cycles 0 -> 1 -> 2: from checked a click leaves it indeterminate, which clears.
    f.all->checkItem(ControlId{P::kFilterId}, 1);
    QTest::mouseClick(f.all->item(P::kFilterId), Qt::LeftButton);
    ProcessAll();
    EXPECT_EQ(f.all->isItemChecked(ControlId{P::kFilterId}), 0);
    EXPECT_FALSE(f.channel->IsFilter());
    EXPECT_FALSE(f.other->IsFilter());
    // The channels' own pages must follow a change made on the common page.
    for (ZTChannel* c : {f.channel, f.other})
        EXPECT_EQ(BarOf(c)->GetInputPage()->isItemChecked(ControlId{P::kFilterId}), 0);

    // The range list holds only what every shown channel offers: 100 mV exists at 1 MOhm only.
    ASSERT_TRUE(f.channel->SetImpedance(50));
    BarOf(f.channel)->GetInputPage()->UpdateControls();
    f.all->Refresh();
    auto* range = f.all->bind<ZTComboBox>(P::kRangeId);
    // The first channel now offers only 2 V, the other 100 mV and 2 V, which leaves one common
    // entry. The count is asserted before entry 0 is read.
    ASSERT_EQ(range->getCount(), 1);
    EXPECT_EQ(range->getLBText(0), "2 V");
}

TEST(MultiChannelInputPage, EnterInTheOffsetEditSetsEveryChannel)
{
    AllInputFixture f;
    ASSERT_NE(f.all, nullptr);
    for (ZTChannel* c : {f.channel, f.other}) {
        ASSERT_TRUE(c->SetImpedance(1000000));
        BarOf(c)->GetInputPage()->UpdateControls();
    }
    f.SetRange(f.channel, 2000);
    f.SetRange(f.other, 100);
    // 5 % of the 2 V range and 20 % of the 100 mV range, so the channels start with different
    // percentages as well as different millivolts.
    ASSERT_TRUE(f.channel->SetDcOffset(50));
    ASSERT_TRUE(f.other->SetDcOffset(10));
    f.all->Refresh();
    // Offsets other than 0 press the button, and that enables the edit; typing would have no
    // effect otherwise.
    ASSERT_EQ(f.all->isItemChecked(ControlId{P::kOffsetButtonId}), 1);
    ASSERT_TRUE(f.all->isItemEnabled(ControlId{P::kOffsetEditId}));
    auto* edit = f.all->bind<ZTSmartEdit>(P::kOffsetEditId);
    // One percentage gives different millivolts, since 100 % is 1000 mV on the first channel and
    // 50 mV on the second. 12.34 is rounded to 12.3 %, which is 123 mV and 6.15 cut to 6 mV. -40
    // gives -400 and -20 mV, and 150 is limited to 100 %, giving 1000 and 50 mV.
    const struct {
        const char* typed;
        const char* shown;
        int mv2000;
        int mv100;
    } entries[] = {{"12.34", "12.3", 123, 6}, {"-40", "-40.0", -400, -20}, {"150", "100.0", 1000, 50}};
    for (const auto& e : entries) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, e.typed);
        QTest::keyClick(edit, Qt::Key_Return);
        ProcessAll();
        EXPECT_EQ(f.all->itemText(ControlId{P::kOffsetEditId}), e.shown) << e.typed;
        // Enter has to clear the edit's modified mark too, as the value is now applied.
        EXPECT_FALSE(edit->IsMarkedModified()) << e.typed;
        EXPECT_EQ(f.channel->GetDcOffset(), e.mv2000) << e.typed;
        EXPECT_EQ(f.other->GetDcOffset(), e.mv100) << e.typed;
        // Each channel's own page reads its new offset.
        EXPECT_EQ(BarOf(f.channel)->GetInputPage()->itemText(ControlId{P::kOffsetEditId}), e.shown) << e.typed;
    }
}

// Counts the level refreshes of the first trigger engine's source page.
class LevelSpy : public IZTTriggerSourcePage {
public:
    // Required by the interface but not counted here. Neither method passes the call on, so the
    // trigger's real page is not refreshed while the spy is in its place.
    void UpdateSourceList() override {}
    void UpdateLevel() override { ++levels; }
    int levels = 0;
};

TEST(ChannelInputPage, TheTriggerLevelIsReadAgainOnceForTheTriggerSourceOnly)
{
    InputFixture f;
    ASSERT_NE(f.page, nullptr);
    ZTCard* card = f.channel->GetCard();
    ASSERT_GT(card->GetTriggerCount(), 0);
    ZTTrigger* trigger = card->GetTrigger(0);
    // The counts below mean something only if the first trigger listens to this channel.
    ASSERT_EQ(card->GetTriggerSource(trigger).channel, f.channel);
    ZTChannel* other = f.system->GetChannelAt(1);
    auto* otherPage = dynamic_cast<P*>(BarOf(other)->GetInputPage());
    ASSERT_NE(otherPage, nullptr);
    for (ZTChannel* c : {f.channel, other}) {
        ASSERT_TRUE(c->SetImpedance(1000000));
        // An offset other than 0 makes the refresh below press the offset button, so both edits
        // accept typing.
        ASSERT_TRUE(c->SetDcOffset(100));
    }
    f.page->UpdateControls();
    otherPage->UpdateControls();

    // The real page is kept to be put back at the end. The spy is a local destroyed before the
    // fixture, so the trigger must not be left pointing to it.
    IZTTriggerSourcePage* own = trigger->GetSourcePage();
    LevelSpy spy;
    trigger->SetSourcePage(&spy);
    // Enter on the source channel's page: one refresh.
    f.TypeOffset("20");
    // 20 % is 200 mV here, so the channel is on its 2 V range.
    EXPECT_EQ(f.channel->GetDcOffset(), 200);
    EXPECT_EQ(spy.levels, 1);
    // The up-down: one more.
    f.page->bind<zt::ui::UpDown>(P::kOffsetSpinId)->stepUp();
    ProcessAll();
    EXPECT_EQ(spy.levels, 2);
    // Another channel's page: none.
    // (Moving the focus applies the page it leaves, a refresh of its own: counted from here.)
    auto* e = otherPage->bind<ZTSmartEdit>(P::kOffsetEditId);
    e->setFocus();
    ProcessAll();
    const int before = spy.levels;
    e->selectAll();
    QTest::keyClicks(e, "30");
    QTest::keyClick(e, Qt::Key_Return);
    ProcessAll();
    // Shows that the entry reached the other channel, so the unchanged count below is not due to
    // an ignored key press.
    EXPECT_EQ(other->GetDcOffset(), 300);
    EXPECT_EQ(spy.levels, before);
    trigger->SetSourcePage(own);
}

TEST(ChannelInputPage, OneMegaOhmOnlyTableOpensWithTheImpedanceFixed)
{
    // The 50 Ohm list holds only a comma and so names no range, which leaves 1 MOhm as the one
    // usable impedance.
    BarsFixture g(Kind::Display, OneBoard("ranges_50 = ,\nranges_1M = 100 2000\n"));
    ASSERT_NE(g.system, nullptr);
    ZTChannel* channel = g.system->GetChannelAt(0);
    auto* page = dynamic_cast<P*>(BarOf(channel)->GetInputPage());
    ASSERT_NE(page, nullptr);
    page->UpdateControls();
    EXPECT_EQ(channel->GetImpedance(), 1000000);
    EXPECT_EQ(page->itemText(ControlId{P::kImpedanceId}), "1 MOhm");
    // Pressed stands for 1 MOhm on this button. It is disabled together with its label, as there
    // is nothing to switch to.
    EXPECT_EQ(page->isItemChecked(ControlId{P::kImpedanceId}), 1);
    EXPECT_FALSE(page->isItemEnabled(ControlId{P::kImpedanceId}));
    EXPECT_FALSE(page->isItemEnabled(ControlId{P::kImpedanceLabelId}));
    EXPECT_TRUE(page->isItemEnabled(ControlId{P::kRangeId}));
    EXPECT_EQ(page->bind<ZTComboBox>(P::kRangeId)->getCount(), 2);
    // The channel itself refuses 50 Ohm as well, so the rule does not depend on the disabled
    // button.
    EXPECT_FALSE(channel->SetImpedance(50));
}

TEST(ChannelInputPage, AZoomChannelShowsItsValuesWithEveryControlDisabled)
{
    BarsFixture f(Kind::Display, kConfig);
    ASSERT_NE(f.system, nullptr);
    ZTChannel* channel = f.system->GetChannelAt(0);
    auto* own = dynamic_cast<P*>(BarOf(channel)->GetInputPage());
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(channel->SetImpedance(1000000));
    ASSERT_TRUE(channel->SetCoupling(2));
    own->UpdateControls();
    auto* ownRange = own->bind<ZTComboBox>(P::kRangeId);
    ASSERT_GE(ownRange->getCurSel(), 0);
    // Taken from the hardware channel's page, to be compared with what the zoom channel's page
    // shows.
    const std::string rangeText = ownRange->getLBText(ownRange->getCurSel());

    // The zoom channel is made on the same board as the hardware channel, whose settings its page
    // is expected to show.
    auto* zoom = new ZTChannel(channel->GetCard(), 1, 0);
    ASSERT_TRUE(zoom->IsZoom());
    ASSERT_TRUE(zoom->SetNumber(5));
    // Its bar and input page are looked up only after it has joined the system.
    ASSERT_TRUE(f.system->AddChannel(zoom, ZTSystem::kNoView, false));
    auto* page = dynamic_cast<P*>(BarOf(zoom)->GetInputPage());
    ASSERT_NE(page, nullptr);
    page->UpdateControls();
    // The hardware channel's values.
    EXPECT_EQ(page->itemText(ControlId{P::kImpedanceId}), "1 MOhm");
    EXPECT_EQ(page->itemText(ControlId{P::kCouplingId}), "AC");
    auto* range = page->bind<ZTComboBox>(P::kRangeId);
    ASSERT_GE(range->getCurSel(), 0);
    EXPECT_EQ(range->getLBText(range->getCurSel()), rangeText);
    // The list names the labels and the up-down too, so a control added to the page has to be
    // added here to be covered.
    for (std::uint32_t id : {P::kCouplingId, P::kCouplingLabelId, P::kImpedanceId, P::kImpedanceLabelId, P::kRangeId,
                             P::kRangeLabelId, P::kInvertId, P::kDiffInputId, P::kDirectAdcId, P::kFilterId,
                             P::kOffsetEditId, P::kOffsetButtonId, P::kOffsetSpinId})
        EXPECT_FALSE(page->isItemEnabled(ControlId{id})) << id;
}

} // namespace
