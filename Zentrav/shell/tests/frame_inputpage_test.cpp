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

} // namespace
