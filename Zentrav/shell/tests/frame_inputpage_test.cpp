// The "KY Input" page of a board channel on the main frame, on simulated range tables: the offset
// in percent, the offset button, direct ADC and what each writes into the channel.
#include "bars_fixture.h"

#include <QTest>

#include <string>

#include "model/ZTChannel.h"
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
const std::string kConfig = "[simulator]\npace = fast\nsystem_count = 1\n"
                            "[system 1]\nname = \"Main\"\nchannels = 2\nmemory = 64Ki\n"
                            "ranges_50 = 2000\nranges_1M = 100 2000\ndirect_adc_range = 800\n"
                            "dc_offset = present\nfilter = present\nchannel_flags = 8\n";

struct InputFixture : BarsFixture {
    InputFixture() : BarsFixture(Kind::Display, kConfig)
    {
        if (!system)
            return;
        channel = system->GetChannelAt(0);
        page = dynamic_cast<P*>(BarOf(channel)->GetInputPage());
    }
    std::string Text(std::uint32_t id) const { return page->itemText(ControlId{id}); }
    bool Enabled(std::uint32_t id) const { return page->isItemEnabled(ControlId{id}); }
    void Click(std::uint32_t id)
    {
        QTest::mouseClick(page->item(id), Qt::LeftButton);
        ProcessAll();
    }
    void PickRange(const std::string& text)
    {
        auto* range = page->bind<ZTComboBox>(P::kRangeId);
        int index = -1;
        for (int i = 0; i < range->getCount(); ++i)
            if (range->getLBText(i) == text)
                index = i;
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
        ASSERT_EQ(range->getCurSel(), index);
    }
    void TypeOffset(const char* text)
    {
        auto* e = page->bind<ZTSmartEdit>(P::kOffsetEditId);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
        ProcessAll();
    }

    ZTChannel* channel = nullptr;
    P* page = nullptr;
};

TEST(ChannelInputPage, OffsetInPercentOfHalfTheRange)
{
    InputFixture f;
    ASSERT_NE(f.page, nullptr);
    ASSERT_TRUE(f.channel->SetImpedance(1000000));
    f.page->UpdateControls();
    f.PickRange("2 V");
    ASSERT_DOUBLE_EQ(f.channel->GetInputRange(), 2000.0);
    ASSERT_TRUE(f.page->isItemVisibleTo(ControlId{P::kOffsetEditId}));
    EXPECT_FALSE(f.Enabled(P::kOffsetEditId)); // offset 0: released until pressed
    f.Click(P::kOffsetButtonId);
    EXPECT_TRUE(f.Enabled(P::kOffsetEditId));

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
    EXPECT_EQ(f.Text(P::kOffsetEditId), "10.0");
    EXPECT_EQ(f.page->isItemChecked(ControlId{P::kOffsetButtonId}), 1);
    // One step up of the up-down (its up arrow reports -1).
    f.page->bind<zt::ui::UpDown>(P::kOffsetSpinId)->stepUp();
    ProcessAll();
    EXPECT_EQ(f.Text(P::kOffsetEditId), "11.0");
    EXPECT_EQ(f.channel->GetDcOffset(), 110);

    // Releasing "Offset %": 0.0, offset 0, the edit disabled, also after a refresh.
    f.Click(P::kOffsetButtonId);
    EXPECT_EQ(f.Text(P::kOffsetEditId), "0.0");
    EXPECT_EQ(f.channel->GetDcOffset(), 0);
    EXPECT_FALSE(f.Enabled(P::kOffsetEditId));
    f.page->UpdateControls();
    EXPECT_FALSE(f.Enabled(P::kOffsetEditId));
}

TEST(ChannelInputPage, DirectAdcFixesEveryOtherControl)
{
    InputFixture f;
    ASSERT_NE(f.page, nullptr);
    ASSERT_TRUE(f.page->isItemVisibleTo(ControlId{P::kDirectAdcId}));
    f.Click(P::kDirectAdcId);
    ASSERT_TRUE(f.channel->IsDirectAdc());
    EXPECT_EQ(f.Text(P::kImpedanceId), "50 Ohm");
    EXPECT_EQ(f.Text(P::kCouplingId), "AC");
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

TEST(ChannelInputPage, CouplingAndImpedanceTogglesWriteTheChannel)
{
    InputFixture f;
    ASSERT_NE(f.page, nullptr);
    ASSERT_TRUE(f.channel->SetImpedance(1000000));
    ASSERT_TRUE(f.channel->SetCoupling(1));
    f.page->UpdateControls();
    EXPECT_EQ(f.Text(P::kImpedanceId), "1 MOhm");
    EXPECT_EQ(f.Text(P::kCouplingId), "DC");
    if (f.Enabled(P::kCouplingId)) {
        f.Click(P::kCouplingId);
        EXPECT_EQ(f.channel->GetCoupling(), 2);
        EXPECT_EQ(f.Text(P::kCouplingId), "AC");
    }
    // 2 V exists at both impedances: the button switches to 50 Ohm and the list follows.
    f.PickRange("2 V");
    ASSERT_TRUE(f.Enabled(P::kImpedanceId));
    f.Click(P::kImpedanceId);
    EXPECT_EQ(f.channel->GetImpedance(), 50);
    EXPECT_EQ(f.Text(P::kImpedanceId), "50 Ohm");
    auto* range = f.page->bind<ZTComboBox>(P::kRangeId);
    for (int i = 0; i < range->getCount(); ++i)
        EXPECT_NE(range->getLBText(i), "100 mV");
}

// The " All " bar's input page over both board channels.
struct AllInputFixture : InputFixture {
    AllInputFixture()
    {
        if (!page)
            return;
        other = system->GetChannelAt(1);
        all = dynamic_cast<ZTCompositeChannelParametersPrprtDlg*>(bar->GetCompositeBar()->GetInputPage());
        ShowOnly({channel, other});
        bar->SetActiveView(display, true);
    }
    void SetRange(ZTChannel* c, double mv)
    {
        auto* own = dynamic_cast<P*>(BarOf(c)->GetInputPage());
        auto* combo = own->bind<ZTComboBox>(P::kRangeId);
        for (int i = 0; i < combo->getCount(); ++i)
            if (c->SetRangeIndex(static_cast<int>(combo->getItemData(i))) && c->GetInputRange() == mv)
                break;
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
    f.all->Refresh();
    EXPECT_EQ(f.all->itemText(ControlId{P::kCouplingId}), "--");
    if (f.all->isItemEnabled(ControlId{P::kCouplingId})) {
        QTest::mouseClick(f.all->item(P::kCouplingId), Qt::LeftButton);
        ProcessAll();
        EXPECT_EQ(f.channel->GetCoupling(), f.other->GetCoupling());
    }

    // Offsets 5 % and 20 % of 2 V: an empty edit with "Offset %" pressed; one step up: 21 % on both.
    f.SetRange(f.channel, 2000);
    f.SetRange(f.other, 2000);
    ASSERT_TRUE(f.channel->SetDcOffset(50));
    ASSERT_TRUE(f.other->SetDcOffset(200));
    f.all->Refresh();
    EXPECT_EQ(f.all->itemText(ControlId{P::kOffsetEditId}), "");
    EXPECT_EQ(f.all->isItemChecked(ControlId{P::kOffsetButtonId}), 1);
    f.all->bind<zt::ui::UpDown>(P::kOffsetSpinId)->stepUp();
    ProcessAll();
    EXPECT_EQ(f.channel->GetDcOffset(), 210);
    EXPECT_EQ(f.other->GetDcOffset(), 210);
    EXPECT_EQ(f.all->itemText(ControlId{P::kOffsetEditId}), "21.0");

    // 100 mV at 20 % listed last beside 2 V at 5 %: the step is in percent, 21 % of each range.
    f.SetRange(f.other, 100);
    ASSERT_TRUE(f.channel->SetDcOffset(50));
    ASSERT_TRUE(f.other->SetDcOffset(10));
    f.all->Refresh();
    f.all->bind<zt::ui::UpDown>(P::kOffsetSpinId)->stepUp();
    ProcessAll();
    EXPECT_EQ(f.channel->GetDcOffset(), 210);
    EXPECT_EQ(f.other->GetDcOffset(), 10); // 10.5 cut toward zero

    // Filter on one channel only: indeterminate; a click that leaves it so clears both.
    ASSERT_TRUE(f.channel->SetFilter(true));
    ASSERT_TRUE(f.other->SetFilter(false));
    for (ZTChannel* c : {f.channel, f.other})
        BarOf(c)->GetInputPage()->UpdateControls();
    f.all->Refresh();
    EXPECT_EQ(f.all->isItemChecked(ControlId{P::kFilterId}), 2);
    f.all->checkItem(ControlId{P::kFilterId}, 1);
    QTest::mouseClick(f.all->item(P::kFilterId), Qt::LeftButton);
    ProcessAll();
    if (f.all->isItemChecked(ControlId{P::kFilterId}) == 0) {
        EXPECT_FALSE(f.channel->IsFilter());
        EXPECT_FALSE(f.other->IsFilter());
    }

    // The range list holds only what every shown channel offers: 100 mV exists at 1 MOhm only.
    ASSERT_TRUE(f.channel->SetImpedance(50));
    BarOf(f.channel)->GetInputPage()->UpdateControls();
    f.all->Refresh();
    auto* range = f.all->bind<ZTComboBox>(P::kRangeId);
    ASSERT_EQ(range->getCount(), 1);
    EXPECT_EQ(range->getLBText(0), "2 V");
}

} // namespace
