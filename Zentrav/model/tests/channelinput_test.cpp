// Input settings of a board channel on the simulator's ranges (100 mV .. 20 V at 1 MOhm, up to
// 5 V also at 50 Ohm), and the hardware channel's numbering, colours and notifications.
#include "card_fixture.h"

#include <functional>

namespace {

// The text ends inside [system 1], so plain keys appended by a row still belong to that section,
// while a row that begins with its own header opens a new one.
constexpr const char* kBoard = R"(
[simulator]
pace = fast
[system 1]
channels = 2
triggers = 1
mode = 2
)";

struct Row {
    const char* name;
    std::string extra; // configuration lines after kBoard's [system 1]
    // A row may chain calls with &&, so a refused first call skips the second and the row then
    // fails on its result.
    std::function<bool(ZTChannel&)> act;
    bool result;
    // Gets the board's block for channel 1 as it stood after act, together with the channel, so a
    // row can compare the board side and the model side. The block is a snapshot: calls made
    // inside check do not show up in it.
    std::function<void(const DrevikChannelConfig&, ZTChannel&)> check;
};

// All rows run in one test body but each boots its own board, so a setting left by one row cannot
// help or spoil the next one.
TEST_F(CardFixture, InputSettingsTable)
{
    const Row rows[] = {
        {"range -3 selects the first entry", "", [](ZTChannel& c) { return c.SetRangeIndex(-3); }, true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             // The table has eight entries, 0 to 7, running from 20000 mV down to 100 mV. Index -3
             // is clamped to 0 and still counts as success.
             EXPECT_EQ(b.rangeMv, 20000u);
             EXPECT_EQ(c.GetInputRange(), 20000.0);
             // An ASSERT in this lambda leaves the lambda alone. It guards the dereference on the
             // next line, and the loop over the rows goes on.
             ASSERT_NE(c.GetCurrentRange(), nullptr);
             EXPECT_EQ(c.GetCurrentRange()->millivolts, 20000u);
         }},
        {"range 99 selects the last entry", "", [](ZTChannel& c) { return c.SetRangeIndex(99); }, true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             // Index 99 is clamped to 7, the 100 mV entry.
             EXPECT_EQ(b.rangeMv, 100u);
             EXPECT_EQ(c.GetInputRange(), 100.0);
         }},
        {"50 Ohm where the entry offers it", "", [](ZTChannel& c) { return c.SetImpedance(50); }, true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             // The row picks no range, so the channel is on the 2000 mV entry, below the 5 V limit
             // for 50 Ohm. The following row moves to 20000 mV first and is therefore refused.
             EXPECT_EQ(b.impedance, 50u);
             EXPECT_EQ(c.GetImpedance(), 50);
         }},
        {"50 Ohm on a range only offered at 1 MOhm", "",
         [](ZTChannel& c) { return c.SetRangeIndex(0) && c.SetImpedance(50); }, false,
         [](const DrevikChannelConfig& b, ZTChannel&) { EXPECT_EQ(b.impedance, 1000000u); }},
        {"75 Ohm is refused", "", [](ZTChannel& c) { return c.SetImpedance(75); }, false,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             EXPECT_EQ(b.impedance, 1000000u);
             EXPECT_EQ(c.GetImpedance(), 1000000);
         }},
        {"impedance without a current entry", "[system 1 channel 1]\nrange = 3000\n",
         [](ZTChannel& c) { return c.SetImpedance(1000000); }, false,
         [](const DrevikChannelConfig&, ZTChannel& c) {
             // The configured 3000 mV matches no table entry. Without an entry the coupling mask
             // is empty, and even the usual 1 MOhm is refused because nothing says what the range
             // offers.
             EXPECT_EQ(c.GetCurrentRange(), nullptr);
             EXPECT_EQ(c.GetInputRange(), 1000.0);
             EXPECT_EQ(c.GetCouplingMask(), 0u);
         }},
        {"coupling without a current entry", "[system 1 channel 1]\nrange = 3000\n",
         [](ZTChannel& c) { return c.SetCoupling(1); }, false,
         [](const DrevikChannelConfig& b, ZTChannel&) { EXPECT_EQ(b.config & 3, 1u); }},
        {"AC coupling", "", [](ZTChannel& c) { return c.SetCoupling(2); }, true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             // The two low bits of config hold the coupling code, 1 for DC and 2 for AC. Masking
             // with 3 keeps the differential bit (4) and the direct ADC bit (8) out of the
             // comparison.
             EXPECT_EQ(b.config & 3, 2u);
             EXPECT_EQ(c.GetCoupling(), 2);
             EXPECT_EQ(c.GetCouplingMask(), ZTChannel::kFlagsDc | ZTChannel::kFlagsAc);
         }},
        {"AC coupling on a DC-only board", "couplings = 1\n", [](ZTChannel& c) { return c.SetCoupling(2); }, false,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             EXPECT_EQ(b.config & 3, 1u);
             EXPECT_EQ(c.GetCouplingMask(), ZTChannel::kFlagsDc);
         }},
        {"coupling code 3", "", [](ZTChannel& c) { return c.SetCoupling(3); }, false,
         [](const DrevikChannelConfig& b, ZTChannel&) { EXPECT_EQ(b.config & 3, 1u); }},
        {"differential without a differential entry", "", [](ZTChannel& c) { return c.SetDifferentialInput(true); },
         false, [](const DrevikChannelConfig& b, ZTChannel&) { EXPECT_EQ(b.config & 4, 0u); }},
        {"differential", "channel_flags = 4\n", [](ZTChannel& c) { return c.SetDifferentialInput(true); }, true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             // Differential is bit 4 beside the coupling code, so config is 4 + 1 = 5 here.
             // Setting it must not disturb the coupling.
             EXPECT_EQ(b.config & 4, 4u);
             EXPECT_EQ(b.config & 3, 1u);
             EXPECT_TRUE(c.SetDifferentialInput(false));
             DrevikChannelConfig after{};
             // The snapshot b predates the call above, so the pending configuration is read again.
             // The whole word is compared: 5 without bit 4 leaves 1.
             c.GetCard()->GetControl()->GetPendingConfig().GetChannel(1, after);
             EXPECT_EQ(after.config, 1u);
         }},
        {"filter without one", "filter = absent\n", [](ZTChannel& c) { return c.SetFilter(true); }, false,
         [](const DrevikChannelConfig& b, ZTChannel&) { EXPECT_EQ(b.filter, 0u); }},
        {"filter", "filter = present\n", [](ZTChannel& c) { return c.SetFilter(true); }, true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             EXPECT_NE(b.filter, 0u);
             EXPECT_TRUE(c.IsFilter());
         }},
        {"direct ADC without one", "", [](ZTChannel& c) { return c.SetDirectAdc(true); }, false,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             EXPECT_EQ(b.config & 8, 0u);
             EXPECT_FALSE(c.IsDirectAdc());
         }},
        {"direct ADC on, settings changed, off again", "direct_adc_range = 40000\nchannel_flags = 8\n",
         [](ZTChannel& c) {
             if (!c.SetDirectAdc(true) || !c.IsDirectAdc())
                 return false;
             ZTBoardConfig& pending = c.GetCard()->GetControl()->GetPendingConfig();
             DrevikChannelConfig on{};
             pending.GetChannel(1, on);
             EXPECT_EQ(on.config & 8, 8u);
             // Range and impedance are written straight into the pending configuration, past the
             // channel. This gives switching off something to undo: 40000 mV and 50 Ohm must end
             // as 2000 mV and 1 MOhm.
             pending.SetChannelRange(1, 40000);
             pending.SetChannelImpedance(1, 50);
             return c.SetDirectAdc(false);
         },
         true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             EXPECT_EQ(b.config & 8, 0u);
             EXPECT_EQ(b.rangeMv, 2000u);
             EXPECT_EQ(b.impedance, 1000000u);
             EXPECT_EQ(c.GetImpedance(), 1000000);
             EXPECT_FALSE(c.IsDirectAdc());
         }},
        {"direct ADC off when it is off", "direct_adc_range = 40000\n",
         [](ZTChannel& c) { return c.SetRangeIndex(0) && c.SetDirectAdc(false); }, true,
         [](const DrevikChannelConfig& b, ZTChannel&) { EXPECT_EQ(b.rangeMv, 40000u); }},
        {"DC offset without offset support", "dc_offset = absent\n", [](ZTChannel& c) { return c.SetDcOffset(25); },
         true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             // The call reports success although the board has no offset, and the value stays 0. A
             // caller cannot tell from the result whether an offset took effect.
             EXPECT_EQ(b.dcOffset, 0);
             EXPECT_EQ(c.GetDcOffset(), 0);
         }},
        {"DC offset", "", [](ZTChannel& c) { return c.SetDcOffset(25); }, true,
         [](const DrevikChannelConfig& b, ZTChannel& c) {
             EXPECT_EQ(b.dcOffset, 25);
             EXPECT_EQ(c.GetDcOffset(), 25);
         }},
        {"range by the 50 Ohm flags", "", [](ZTChannel& c) { return c.SelectRangeByFlags(ZTChannel::kFlags50Ohm); },
         true, [](const DrevikChannelConfig& b, ZTChannel&) { EXPECT_EQ(b.rangeMv, 2000u); }},
        {"range by the differential flags", "",
         [](ZTChannel& c) { return c.SelectRangeByFlags(ZTChannel::kFlagsDifferential); }, false,
         [](const DrevikChannelConfig& b, ZTChannel&) { EXPECT_EQ(b.rangeMv, 2000u); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Boot(std::string(kBoard) + r.extra);
        // Fetched after Boot so that it belongs to this row's board. Index 0 here is channel 1 in
        // Block and in the pending configuration, which count from 1.
        ZTChannel& channel = *card->GetChannel(0);
        EXPECT_EQ(r.act(channel), r.result);
        // Block(1) is evaluated after act has run, so the order of these two lines matters.
        r.check(Block(1), channel);
    }
}

TEST_F(CardFixture, RangeTablesFollowTheModes)
{
    Boot(kBoard);
    ZTChannel& channel = *card->GetChannel(0);
    ASSERT_EQ(channel.GetRangeTables()->tables.size(), 2u);
    // This board works on table 1, while the arguments 0x81 and 8 below both lead to table 0.
    EXPECT_EQ(channel.GetRangeTableIndex(), 1);
    EXPECT_EQ(channel.FindRangeTableIndex(0x81), 0);
    EXPECT_EQ(channel.FindRangeTableIndex(8), 0);
    EXPECT_TRUE(channel.HasSeveralRanges());
    const _InputRangeTable& t = channel.GetRangeTables()->tables[1];
    ASSERT_EQ(t.count, 8u);
    EXPECT_EQ(t.entries[0].millivolts, 20000u);
    EXPECT_EQ(t.entries[7].millivolts, 100u);
    ASSERT_NE(channel.GetCurrentRange(), nullptr);
    EXPECT_EQ(channel.GetCurrentRange()->millivolts, 2000u);
    // The channel's range flags are the union over the entries of the table in use, so a flag
    // offered by a single entry is enough to appear.
    uint32_t all = 0;
    for (uint32_t i = 0; i < t.count; ++i)
        all |= t.entries[i].flags;
    EXPECT_EQ(channel.GetRangeFlags(), all);
}

TEST_F(CardFixture, RangeChangeOfTheFirstTriggersSourceRefreshesTheLevel)
{
    Boot(kBoard); // trigger 1 on channel 1
    RecordingSourcePage page;
    card->GetTrigger(0)->SetSourcePage(&page);
    ZTChannel& first = *card->GetChannel(0);
    ZTChannel& second = *card->GetChannel(1);

    // Choosing the entry already in use succeeds without a refresh, so the counter stays 0. Index
    // 0 then raises it to 1, and the second channel, which is no trigger source, leaves it there.
    EXPECT_TRUE(first.SetRangeIndex(3)); // 2000 mV: what is configured already
    EXPECT_EQ(page.levels, 0);
    EXPECT_TRUE(first.SetRangeIndex(0));
    EXPECT_EQ(page.levels, 1);
    EXPECT_TRUE(second.SetRangeIndex(0));
    EXPECT_EQ(page.levels, 1);
    EXPECT_EQ(first.FindTriggerBySource(), card->GetTrigger(0));
    EXPECT_EQ(second.FindTriggerBySource(), nullptr);
    EXPECT_DOUBLE_EQ(card->GetTriggerSourceRange(), 20000.0);
    // The page is a local of this test while the card belongs to the fixture, so the trigger must
    // let go of it before the test returns.
    card->GetTrigger(0)->SetSourcePage(nullptr);
}

TEST_F(CardFixture, InvertReachesTheControlAndTheCheckBox)
{
    Boot(kBoard);
    ZTChannel& channel = *card->GetChannel(1);
    // The bar itself moves into the channel. The shared log is what the test keeps to read the
    // calls afterwards.
    auto log = std::make_shared<RecordingChannelBar::Log>();
    channel.SetPropertyBar(std::make_unique<RecordingChannelBar>(log));
    channel.SetInvert(true);
    EXPECT_TRUE(channel.IsInvert());
    EXPECT_EQ(card->GetControl()->GetChannelInvert(1), 1u);
    EXPECT_EQ(card->GetControl()->GetChannelInvert(0), 0u);
    channel.SetInvert(false);
    EXPECT_EQ(card->GetControl()->GetChannelInvert(1), 0u);
    EXPECT_EQ(log->invertChecks, (std::vector<uint8_t>{1, 0}));
}

TEST_F(CardFixture, NumberNameColourAndTheirNotifications)
{
    Boot(kBoard);
    RecordingSystemLink system;
    card->AttachSystem(&system);
    ZTChannel& channel = *card->GetChannel(1);
    auto log = std::make_shared<RecordingChannelBar::Log>();
    channel.SetPropertyBar(std::make_unique<RecordingChannelBar>(log));
    // Drops whatever hints were recorded up to here, so that the count of two below covers
    // SetNumber alone.
    system.hints.clear();

    EXPECT_TRUE(channel.SetNumber(7));
    EXPECT_EQ(channel.GetName(), "Ch 07");
    EXPECT_EQ(channel.GetNumber(), 7);
    EXPECT_EQ(channel.GetColor(), 0x51EEEAu);
    EXPECT_EQ(channel.GetPreviousColor(), 0x00FF00u);
    EXPECT_EQ(channel.GetPrintColor(), 0x000080u);
    EXPECT_EQ(log->colorUpdates, 1);
    ASSERT_EQ(system.hints.size(), 2u);
    // The colour hint comes before the rename hint, and the rename hint names the channel as its
    // object.
    EXPECT_EQ(system.hints[0].hint, ZT_HINT_COLOR_CHANGED);
    EXPECT_EQ(system.hints[1].hint, ZT_HINT_CHANNEL_RENAMED);
    EXPECT_EQ(system.hints[1].object, &channel);

    // Valid numbers are 1 to 63. These are the values just outside and a negative one, and a
    // refusal must leave name and colour as number 7 set them.
    for (int n : {0, -1, 64}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(channel.SetNumber(n));
        EXPECT_EQ(channel.GetName(), "Ch 07");
        EXPECT_EQ(channel.GetColor(), 0x51EEEAu);
    }
    EXPECT_TRUE(channel.SetNumber(63));
    EXPECT_EQ(channel.GetName(), "Ch 63");

    // Two numbers were accepted and three refused, so the bar saw two colour updates. SetColor
    // with false changes the colour without telling the bar, and the count stays at 2.
    EXPECT_EQ(log->colorUpdates, 2);
    channel.SetColor(0x123456, false);
    EXPECT_EQ(log->colorUpdates, 2);
    EXPECT_EQ(channel.GetColor(), 0x123456u);
    // The recording link is a local too and must be detached before it goes out of scope.
    card->AttachSystem(nullptr);
}

// With no board behind it the channel refuses each of these setters, even requests such as
// SetFilter(false) that would change nothing, while the getters answer with fixed fallbacks such
// as 2000.0 and "V".
TEST(ChannelWithoutCard, InputSettersRefuse)
{
    ZTChannel channel;
    EXPECT_EQ(channel.GetKind(), 0);
    EXPECT_EQ(channel.GetObjectKind(), 10);
    EXPECT_FALSE(channel.SetRangeIndex(0));
    EXPECT_FALSE(channel.SetImpedance(50));
    EXPECT_FALSE(channel.SetCoupling(1));
    EXPECT_FALSE(channel.SetDifferentialInput(false));
    EXPECT_FALSE(channel.SetFilter(false));
    EXPECT_FALSE(channel.SetDirectAdc(false));
    EXPECT_FALSE(channel.SetDcOffset(0));
    EXPECT_FALSE(channel.SelectRangeByFlags(0xFFFF));
    EXPECT_EQ(channel.GetDcOffset(), 0);
    EXPECT_EQ(channel.FindTriggerBySource(), nullptr);
    EXPECT_FALSE(channel.HasData());
    EXPECT_FALSE(channel.HasSeveralRanges());
    EXPECT_EQ(channel.GetNumber(), -1);
    EXPECT_EQ(channel.GetInputRange(), 2000.0);
    EXPECT_EQ(channel.GetUnits(), "V");
}

} // namespace
