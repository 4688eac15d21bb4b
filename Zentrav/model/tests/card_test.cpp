// The board object on the simulated board family: construction and its failures, the acquisition
// setters with their clamps and notifications, depths with SuperRes, the Deep View switch, the
// trigger setters and the lists the pages fill from the card.
#include "card_fixture.h"

#include <functional>

#include "model/engunits.h"
#include "win/wait.h"

namespace {

// Four channels on one board, modes 1, 2 and 4 with the flip clock, two trigger engines.
constexpr const char* kFourChannels = R"(
[simulator]
pace = fast
[system 1]
name = "Sim1793 bench board"
channels = 4
triggers = 2
modes = 0x807
mode = 2
rates_mode1 = 1e9 500e6
rates_mode2 = 500e6 250e6
rates_mode4 = 250e6 100e6
skip_count = 500
)";

// Waits with a zero time-out, so the check returns at once whether or not the event is set.
bool IsSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).isObject(0); }

// The length is bounded by the array size, so a text that fills the array without a terminator is
// not read past its end.
std::string RateText(const SampleRateEntry& e) { return std::string(e.text, strnlen(e.text, sizeof e.text)); }

// ---- construction ------------------------------------------------------------------------------

TEST_F(CardFixture, ConstructionBuildsRateTablesChannelsTriggersAndName)
{
    // The extra key lands in the [system 1] section that ends kFourChannels. With two boards the
    // name gets the suffix "(2)"; without the key it is plain "Sim1793", as the next test shows.
    Boot(std::string(kFourChannels) + "boards = 2\n");
    ASSERT_TRUE(card->IsUsable());
    EXPECT_EQ(card->GetObjectKind(), 4);
    EXPECT_EQ(card->GetName(), "Sim1793(2)");

    // One table per mode and flip variant, in mode order; each ends with the external clock.
    struct Expected {
        // The board's mode mask 0x807 holds modes 1, 2 and 4 plus the flip bit 0x800. Each mode
        // therefore gives two tables with the same rates, six in all.
        uint32_t mode;
        std::vector<int64_t> rates;
    } expected[] = {
        {1, {1000000000, 500000000}},  {0x801, {1000000000, 500000000}}, {2, {500000000, 250000000}},
        {0x802, {500000000, 250000000}}, {4, {250000000, 100000000}},   {0x804, {250000000, 100000000}},
    };
    const auto& tables = card->GetSampleRateTables();
    // The loop below indexes expected by table number, so a different count has to end the test
    // here.
    ASSERT_EQ(tables.size(), std::size(expected));
    for (size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tables[i].mode, expected[i].mode);
        // The extra entry is the external clock: mode 1 has two rates, so its count is 3 and
        // "ExtClk" stands at index 2.
        ASSERT_EQ(tables[i].count, expected[i].rates.size() + 1);
        for (size_t k = 0; k < expected[i].rates.size(); ++k)
            EXPECT_EQ(tables[i].entries[k].rate, expected[i].rates[k]);
        EXPECT_EQ(tables[i].entries[tables[i].count - 1].rate, -1);
        EXPECT_EQ(RateText(tables[i].entries[tables[i].count - 1]), "ExtClk");
    }
    // This is a position in the table list, not a mode: the configured mode 2 comes third, after 1
    // and 0x801.
    EXPECT_EQ(card->GetModeTableIndex(), 2);

    const auto& skips = card->GetSkipCountTables();
    ASSERT_EQ(skips.size(), 3u);
    for (size_t i = 0; i < skips.size(); ++i) {
        // Skip counts have one table per plain mode and none for the flip variants: 1 << 0, 1 << 1
        // and 1 << 2 give modes 1, 2 and 4.
        EXPECT_EQ(skips[i].mode, (uint32_t{1} << i));
        EXPECT_EQ(skips[i].skipCount, 500u);
    }
    EXPECT_EQ(card->GetSkipCount(), 500u);

    ASSERT_EQ(card->GetChannelCount(), 4);
    const uint32_t display[] = {0x51EEEA, 0x00FF00, 0xFFFF00, 0x00B4FF};
    const uint32_t print[] = {0x800000, 0x008000, 0x000080, 0x800080};
    for (int i = 0; i < 4; ++i) {
        ZTChannel* c = card->GetChannel(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetName(), "Ch 0" + std::to_string(i + 1));
        EXPECT_EQ(c->GetKind(), ZTChannel::kKindHardware);
        EXPECT_EQ(c->GetObjectKind(), 6);
        EXPECT_EQ(c->GetBoardChannelNumber(), i + 1);
        EXPECT_EQ(c->GetColor(), display[i]);
        EXPECT_EQ(c->GetPrintColor(), print[i]);
        EXPECT_NE(c->GetBuffer(), nullptr);
    }
    // An index outside 0 to 3 gives null and is not clamped to the nearest channel.
    EXPECT_EQ(card->GetChannel(4), nullptr);
    EXPECT_EQ(card->GetChannel(-1), nullptr);

    ASSERT_EQ(card->GetTriggerCount(), 2);
    // A new card has its first trigger engine on channel 1 and its second one disabled, which is
    // source code 0.
    EXPECT_EQ(card->GetTrigger(0)->GetRememberedSource(), ZTItemData::Channel(card->GetChannel(0)));
    EXPECT_EQ(card->GetTrigger(1)->GetRememberedSource(), ZTItemData::Code(0));
    EXPECT_EQ(card->GetTriggerIndex(card->GetTrigger(1)), 1);
    // The stranger is built for the same card but is not in the card's trigger list, so the lookup
    // has to answer -1.
    ZTTrigger stranger(card.get(), ZTItemData::Code(0));
    EXPECT_EQ(card->GetTriggerIndex(&stranger), -1);

    // The defaults are a copy of the edited configuration as built.
    ASSERT_NE(card->GetDefaultConfig(), nullptr);
    EXPECT_TRUE(card->GetDefaultConfig()->Equals(Pending()));
    EXPECT_EQ(boardNumber, 0);
}

TEST_F(CardFixture, ChannelsOfEveryConfiguredModeWhenTheBoardCountIsOne)
{
    Boot(kFourChannels);
    EXPECT_EQ(card->GetName(), "Sim1793");
    card->SetName("Sim1793-1");
    std::string name;
    card->GetName(&name);
    EXPECT_EQ(name, "Sim1793-1");
}

TEST_F(CardFixture, FailingModeCapabilityThrowsTypedErrorAfterChannelsExist)
{
    // Count the mode queries of a good construction; the card's own query is the one before the
    // flip-clock question that follows it.
    Boot(kFourChannels);
    // The call log is still readable after the card is gone, so the mode queries of the whole good
    // construction can be counted.
    card.reset();
    const int total = CountSimCalls("DrevikQueryCapability", DREVIK_CAP_MODES);
    // At least two queries keep the ordinal total - 1 used below at 1 or more.
    ASSERT_GE(total, 2);

    Configure(kFourChannels);
    ASSERT_EQ(DrevikSimFailCall("DrevikQueryCapability", DREVIK_CAP_MODES, static_cast<uint32_t>(total - 1),
                                DREVIK_ERR_NO_CAPABILITY),
              DREVIK_OK);
    try {
        // A failing mode query leaves the constructor as an exception, unlike the failures in
        // UnusableCards, which give a card that exists but reports a reason. The card is a local,
        // so the fixture's card stays empty for TearDown.
        ZTCard c(&boardNumber, {}, handle);
        FAIL() << "no exception";
    } catch (const ZTDriverTooOldError& e) {
        EXPECT_EQ(e.GetStatus(), DREVIK_ERR_NO_CAPABILITY);
    }
}

// Each row makes the construction stop at a different point. The card object still exists
// afterwards and reports the reason, and whether it has a control depends on how far the
// construction came.
TEST_F(CardFixture, UnusableCards)
{
    struct Case {
        const char* name;
        std::string config;
        std::function<void()> inject;
        ZTCard::Unusable reason;
        int16_t boardNumberAfter;
        bool hasControl;
    };
    const Case cases[] = {
        // No mode: no range table for any channel.
        {"no range table", "[simulator]\npace = fast\n[system 1]\nchannels = 2\nmodes = 0\n", nullptr,
         ZTCard::Unusable::NoRangeTable, 0, true},
        // A digital board without the switch is skipped: the counter moves on, the construction ends.
        {"digital board", "[simulator]\npace = fast\n[system 1]\ntype = 11\nchannels = 2\n", nullptr,
         ZTCard::Unusable::DigitalSkipped, 1, false},
        // The first channel's range question fails: its typed error is caught, the card unusable.
        {"channel cannot be built", "[simulator]\npace = fast\n[system 1]\nchannels = 2\n",
         [] {
             // The channel number is added to the capability code, so + 1 addresses the range
             // question of channel 1. The 1 after it picks the first such call.
             DrevikSimFailCall("DrevikQueryCapability", DREVIK_CAP_INPUT_RANGES + 1, 1, DREVIK_ERR_NO_CAPABILITY);
         },
         ZTCard::Unusable::ChannelFailed, 0, true},
        // The board's system information cannot be read: no control.
        {"control cannot be built", "[simulator]\npace = fast\n[system 1]\nchannels = 2\n",
         [] { DrevikSimFailCall("DrevikQuerySystemInfo", DREVIK_SIM_ANY, 1, DREVIK_ERR_MEMORY); },
         ZTCard::Unusable::ControlFailed, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boardNumber = 0;
        Configure(c.config);
        if (c.inject)
            c.inject();
        // Boot cannot be used here, because the fault has to be injected after Configure has
        // opened the board and before the constructor runs.
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
        EXPECT_FALSE(card->IsUsable());
        EXPECT_EQ(card->GetUnusableReason(), c.reason);
        EXPECT_EQ(boardNumber, c.boardNumberAfter);
        EXPECT_EQ(card->GetControl() != nullptr, c.hasControl);
        // Status 4 has to appear exactly when the card has no control, so the comparison checks
        // both directions.
        EXPECT_EQ(card->GetAcquisitionStatus() == 4, !c.hasControl);
    }
}

TEST_F(CardFixture, ChannelsAreNumberedEvenWithoutRangeTable)
{
    Boot("[simulator]\npace = fast\n[system 1]\nchannels = 2\nmodes = 0\n");
    ASSERT_EQ(card->GetChannelCount(), 2);
    EXPECT_EQ(card->GetChannel(1)->GetName(), "Ch 02");
    ZTMemoryComboList list;
    // Without modes there is no rate table to list, so the fill returns 0 and leaves the list
    // empty.
    EXPECT_EQ(card->FillSampleRateComboBox(&list, 2), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_FALSE(card->GetChannel(0)->SetRangeIndex(0)); // nothing to select, nothing written
    EXPECT_EQ(Block(1).rangeMv, 2000u);
}

TEST_F(CardFixture, DigitalBoardWithTheSwitchIsBuilt)
{
    ZTCommandLineInfo options{};
    options.digital = 1;
    Boot("[simulator]\npace = fast\n[system 1]\ntype = 11\nchannels = 2\n", options);
    EXPECT_NE(card->GetControl(), nullptr);
    // The test claims only that the digital check let the board through; it does not ask whether
    // the card is usable. The board counter stays at 0, while a skipped board moves it to 1.
    EXPECT_NE(card->GetUnusableReason(), ZTCard::Unusable::DigitalSkipped);
    EXPECT_EQ(boardNumber, 0);
}

TEST_F(CardFixture, AttachAddsInOrderUpToRefusalAndDetachStopsTheCaptureThread)
{
    Boot(kFourChannels);
    RecordingSystemLink system;
    // The link accepts two channels and refuses the third, which ends the card's loop over its
    // four channels.
    system.refuseAfter = 2;
    card->AttachSystem(&system);
    EXPECT_EQ(card->GetSystem(), &system);
    EXPECT_EQ(system.addCalls, 3); // the third was refused, the fourth not asked
    ASSERT_EQ(system.channels.size(), 2u);
    EXPECT_EQ(system.channels[0], card->GetChannel(0));
    EXPECT_EQ(system.channels[1], card->GetChannel(1));

    ASSERT_TRUE(card->GetControl()->StartCaptureThread());
    // Attaching null is the way to detach. The card asks for the removal of all four channels,
    // including the two that were never added, and stops its capture thread.
    card->AttachSystem(nullptr);
    EXPECT_EQ(card->GetSystem(), nullptr);
    EXPECT_EQ(system.removed.size(), 4u);
    EXPECT_FALSE(card->GetControl()->IsCaptureThreadRunning());
}

// ---- acquisition setters -------------------------------------------------------------------------

TEST_F(CardFixture, SetMode)
{
    Boot(kFourChannels);
    RecordingSystemLink system;
    card->AttachSystem(&system);
    RecordingSourcePage page;
    card->GetTrigger(0)->SetSourcePage(&page);
    // Power-on is a bit of the same mode word, so setting it first shows whether SetMode keeps
    // bits that are not its own.
    Pending().SetPowerOn(true);

    // The rows share one card, and each starts from the mode the row before left. The last row
    // counts as a change because the card is in mode 1 by then. It picks index 2, the external
    // clock entry, and the rate becomes 1000000. Index 7 is past the table of mode 1, so entry 0
    // with 1 GS/s is taken.
    struct Case {
        const char* name;
        uint16_t mode;
        int16_t rateIndex;
        bool result;
        uint32_t modeAfter;
        int64_t rateAfter; // 0: unchanged
        int modeHints;
        bool updates; // record count and source page refreshed
    } cases[] = {
        {"unavailable mode", 8, 0, false, 2, 0, 0, false},
        {"same mode", 2, 1, true, 2, 0, 0, false},
        {"new mode", 4, 1, true, 4, 100000000, 1, true},
        {"index out of table is 0", 1, 7, true, 1, 1000000000, 1, true},
        {"external clock entry", 2, 2, true, 2, 1000000, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system.hints.clear();
        page.sourceLists = 0;
        // The log is cleared before each row so that CountMaxRecordUpdates sees only the calls of
        // this SetMode.
        DrevikSimClearCallLog();
        const int64_t before = Pending().GetSampleRate();
        EXPECT_EQ(card->SetMode(c.mode, c.rateIndex), c.result);
        // The mask 0x80F keeps the mode bits and the flip bit and drops the power-on bit 0x80,
        // which the next line checks alone.
        EXPECT_EQ(Pending().GetMode() & 0x80F, c.modeAfter);
        EXPECT_TRUE(Pending().GetMode() & 0x80) << "power-on bit kept";
        EXPECT_EQ(Pending().GetSampleRate(), c.rateAfter ? c.rateAfter : before);
        EXPECT_EQ(system.HintCount(ZT_HINT_MODE_CHANGED), c.modeHints);
        EXPECT_EQ(CountMaxRecordUpdates() > 0, c.updates);
        EXPECT_EQ(page.sourceLists, c.updates ? 1 : 0);
    }
    // The page and the system are locals, while the card lives until TearDown. Both links are cut
    // before the objects go out of scope.
    card->GetTrigger(0)->SetSourcePage(nullptr);
    card->AttachSystem(nullptr);
}

TEST_F(CardFixture, SetSampleRateIndex)
{
    Boot(kFourChannels); // mode 2: 500 MS/s, 250 MS/s, ExtClk
    // The order of the rows matters: "same index" relies on -1 having selected entry 0 just
    // before. The table has three entries, so 3 is the first index past it. A refused index leaves
    // index, rate and record limit alone. Selecting the external entry here keeps 500 MS/s,
    // whereas SetMode with that entry sets 1 MHz.
    struct Case {
        const char* name;
        int16_t index;
        bool force;
        bool result;
        int16_t indexAfter;
        int64_t rateAfter; // 0: unchanged
        bool updates;
    } cases[] = {
        {"second entry", 1, false, true, 1, 250000000, true},
        {"-1 is entry 0", -1, false, true, 0, 500000000, true},
        {"same index", 0, false, true, 0, 0, false},
        {"same index forced", 0, true, true, 0, 500000000, true},
        {"past the table", 3, false, false, 0, 0, false},
        {"negative", -2, false, false, 0, 0, false},
        {"external clock entry keeps the rate", 2, false, true, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrevikSimClearCallLog();
        const int64_t before = Pending().GetSampleRate();
        EXPECT_EQ(card->SetSampleRateIndex(c.index, c.force), c.result);
        EXPECT_EQ(card->GetSampleRateIndex(), c.indexAfter);
        EXPECT_EQ(Pending().GetSampleRate(), c.rateAfter ? c.rateAfter : before);
        EXPECT_EQ(CountMaxRecordUpdates() > 0, c.updates);
    }
}

TEST_F(CardFixture, SetExternalClockRate)
{
    Boot(kFourChannels); // external clock 1 MHz .. 200 MHz
    // The accepted row has to stay last: the rows before it expect the external clock to be still
    // off, and the checks after the loop read what it stored. A rate of zero or less returns true
    // but changes nothing, while a rate outside the limits returns false.
    struct Case {
        const char* name;
        int64_t rate;
        bool result;
        uint32_t external;
        int64_t rateAfter; // 0: unchanged
    } cases[] = {
        {"zero is no change", 0, true, 0, 0},
        {"negative is no change", -5, true, 0, 0},
        {"above the limit", 300000000, false, 0, 0},
        {"below the limit", 1000, false, 0, 0},
        {"inside", 5000000, true, 1, 5000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = Pending().GetSampleRate();
        EXPECT_EQ(card->SetExternalClockRate(c.rate, 2000), c.result);
        EXPECT_EQ(Pending().GetExternalClock(), c.external);
        EXPECT_EQ(Pending().GetSampleRate(), c.rateAfter ? c.rateAfter : before);
    }
    // The second argument of SetExternalClockRate is stored as the clock divider.
    EXPECT_EQ(Pending().GetExtClockDivider(), 2000u);
    EXPECT_EQ(card->GetExternalClockRate(), 5000000);
    EXPECT_TRUE(card->IsExternalClock());
}

TEST_F(CardFixture, SetRecordCountClampsWithBeep)
{
    Boot(kFourChannels);
    const uint32_t most = card->GetControl()->GetMaxRecordCount();
    // The limit must exceed 2, so that the request for 2 is inside the range and the last row,
    // most + 1, is just outside it.
    ASSERT_GT(most, 2u);
    struct Case {
        int count;
        bool result;
        uint32_t stored;
        int beeps;
    } cases[] = {{2, true, 2, 0}, {0, false, 1, 1}, {-4, false, 1, 1}, {static_cast<int>(most) + 1, false, most, 1}};
    // A false result does not mean that nothing was stored: the nearest allowed count is written
    // and one beep is heard. A request for -4, for example, stores 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ui.clear();
        EXPECT_EQ(card->SetRecordCount(c.count), c.result);
        EXPECT_EQ(Pending().GetRecordCount(), c.stored);
        EXPECT_EQ(CountBeeps(ui), c.beeps);
    }
}

TEST_F(CardFixture, ReferenceClockOnlyWhereTheBoardHasOne)
{
    Boot(kFourChannels);
    EXPECT_FALSE(card->IsReferenceClockAvailable());
    EXPECT_FALSE(card->SetReferenceClock(true));
    EXPECT_FALSE(Pending().IsReferenceClock());

    // The second modes key follows the one in kFourChannels within the same section, and the test
    // relies on the later value taking effect. 0xC07 is 0x807 with the reference clock bit 0x400
    // added.
    Boot(std::string(kFourChannels) + "modes = 0xC07\n");
    ASSERT_TRUE(card->IsReferenceClockAvailable());
    // The whole mode word is kept so that both switches can be shown to touch bit 0x400 and
    // nothing else.
    const uint32_t mode = Pending().GetMode();
    EXPECT_TRUE(card->SetReferenceClock(true));
    EXPECT_EQ(Pending().GetMode(), mode | 0x400);
    EXPECT_TRUE(card->SetReferenceClock(false));
    EXPECT_EQ(Pending().GetMode(), mode & ~0x400u);
}

// ---- depths ----------------------------------------------------------------------------------------

// Trigger resolution 64; type 1536 in the one-channel mode of a two-channel board needs 128.
constexpr const char* kDepthBoard = R"(
[simulator]
pace = fast
[system 1]
type = 1536
channels = 2
mode = 1
memory = 65536
)";

TEST_F(CardFixture, DepthTable)
{
    // Requests and results are in output samples, and the board uses factor times as many. The
    // minimum post-trigger size of 128 board samples is therefore 64 at factor 2, and a request of
    // 1000 rounds up to 8 * 128 = 1024. Rounding up is silent and succeeds, but a value forced to
    // a limit returns false with a beep.
    struct Case {
        const char* name;
        std::string extra;
        int factor;
        bool pre; // else post
        int64_t request;
        int64_t result;
        bool ok;
        int beeps;
    } cases[] = {
        {"post below the minimum", "", 1, false, 10, 128, false, 1},
        {"post rounded up", "", 1, false, 1000, 1024, true, 0},
        {"post below the minimum, SuperRes", "", 2, false, 10, 64, false, 1},
        {"pre negative", "", 1, true, -5, 0, false, 1},
        {"pre rounded up", "", 1, true, 100, 128, true, 0},
        // The segment limit is compared in board samples: 32000 output samples fit at f = 2.
        {"pre near the segment limit, SuperRes", "", 2, true, 32000, 32000, true, 0},
        {"pre beyond the segment", "", 1, true, 70000, 65536 - 256 - 256, false, 1},
        {"pre with resolution 0", "trigger_resolution = 0\n", 1, true, 100, 0, false, 1},
        {"post with resolution 0", "trigger_resolution = 0\n", 1, false, 10, 10, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(std::string(kDepthBoard) + c.extra);
        card->SetSuperResFactor(c.factor);
        if (c.pre) {
            // 256 / factor output samples are 256 board samples at either factor. With a largest
            // segment of 65536 - 256 = 65280, this leaves 65024 for the pre-trigger part. At
            // factor 2 a request of 32000 needs 64000 and fits.
            ASSERT_TRUE(card->SetPostTriggerSize(256 / c.factor));
        }
        // Cleared after the set-up calls, so only beeps of the depth setter under test are
        // counted.
        ui.clear();
        const bool ok = c.pre ? card->SetPreTriggerSize(c.request) : card->SetPostTriggerSize(c.request);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(c.pre ? card->GetPreTriggerSize() : card->GetPostTriggerSize(), c.result);
        EXPECT_EQ(CountBeeps(ui), c.beeps);
    }
}

TEST_F(CardFixture, ModeChangeReappliesTheDepths)
{
    Boot(std::string(kDepthBoard));
    // 40000 fits the 65280 samples of mode 1 but not the 32768 - 256 = 32512 of mode 2, so the
    // mode change has to shrink the stored depth.
    ASSERT_TRUE(card->SetPostTriggerSize(40000));
    ASSERT_TRUE(card->SetMode(2, 0)); // half the memory per channel
    EXPECT_LE(card->GetPostTriggerSize() + card->GetPreTriggerSize(), card->GetMaxSegmentSize());
    EXPECT_EQ(card->GetMaxSegmentSize(), (65536 / 2 - 256));
}

TEST_F(CardFixture, TextsOfDepthAndTimeOut)
{
    // The units are binary: 3Mi is 3145728 samples and reads "3 M", while 512 stays below the
    // first unit and gets no letter.
    struct Case {
        const char* memory;
        const char* text;
    } cases[] = {{"512", "512"}, {"3Mi", "3 M"}, {"4Ki", "4 k"}, {"2Gi", "2 G"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        Boot(std::string("[simulator]\npace = fast\n[system 1]\nchannels = 1\nmode = 1\nmemory = ") + c.memory + "\n");
        std::string text;
        card->GetMaxDepthText(&text);
        EXPECT_EQ(text, c.text);
    }

    std::string text;
    // -1 is stored and read back as it is, but its text is that of 10 microseconds. The setter
    // counts in microseconds, as 1500 giving 1.5e-3 s shows.
    card->SetTriggerTimeout(-1);
    EXPECT_EQ(card->GetTriggerTimeout(), -1);
    card->GetTriggerTimeoutText(&text);
    EXPECT_EQ(text, FormatEngineeringValue("s", 10e-6));
    card->SetTriggerTimeout(1500);
    card->GetTriggerTimeoutText(&text);
    EXPECT_EQ(text, FormatEngineeringValue("s", 1.5e-3));
}

// ---- Deep View -------------------------------------------------------------------------------------

// 128 Mi samples per channel in mode 2: far more than the 32 Mi-sample default limit.
constexpr const char* kDeepBoard = R"(
[simulator]
pace = fast
[system 1]
channels = 2
mode = 2
memory = 256Mi
)";

// Boots a board with enough memory for Deep View and attaches a recording system. The message hook
// notes the card's flag at the moment each switch message is sent, so the tests can tell that the
// flag still has its old value then: false when entering, true when leaving.
class DeepViewTest : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        Boot(kDeepBoard);
        card->AttachSystem(&system);
        services.onMessage = [this](uint32_t message) {
            if (message == kZTMsgDeepViewSwitch)
                flagAtSwitch.push_back(card->IsDeepView());
        };
    }
    void TearDown() override
    {
        // The system link is a member of this class, but the card is destroyed by the base
        // TearDown, so it is detached first. The check covers a set-up that failed before a card
        // was built.
        if (card)
            card->AttachSystem(nullptr);
        CardFixture::TearDown();
    }

    RecordingSystemLink system;
    std::vector<bool> flagAtSwitch;
};

TEST_F(DeepViewTest, EnteringShowsNoticeSwitchesOnceAndKeepsTheOldSizes)
{
    // The sizes are read before the change because entering Deep View saves them, and they are
    // compared with the saved ones below.
    const int64_t pre = card->GetPreTriggerSize();
    const int64_t post = card->GetPostTriggerSize();
    // 40 Mi samples are above the 32 Mi limit and well below the 128 Mi that mode 2 offers per
    // channel, so the request crosses the limit without being clamped.
    EXPECT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));

    ASSERT_EQ(services.notices.size(), 1u);
    EXPECT_TRUE(services.notices[0].entering);
    EXPECT_EQ(services.notices[0].limit, int64_t{32} << 20);
    EXPECT_EQ(services.notices[0].recordSize, Pending().GetSegmentSize());
    EXPECT_EQ(services.Count(kZTMsgDeepViewSwitch), 1);
    ASSERT_EQ(services.messages.size(), 1u);
    EXPECT_EQ(services.messages[0].system, &system);
    ASSERT_EQ(flagAtSwitch, std::vector<bool>{false});
    EXPECT_TRUE(card->IsDeepView());
    EXPECT_EQ(card->GetSavedPreTriggerSize(), pre);
    EXPECT_EQ(card->GetSavedPostTriggerSize(), post);
    EXPECT_EQ(system.superResClears, 1);

    // A change while deep re-fits the display.
    EXPECT_TRUE(card->SetPostTriggerSize(int64_t{41} << 20));
    EXPECT_EQ(services.Count(kZTMsgDeepViewRefit), 1);
    EXPECT_EQ(services.Count(kZTMsgDeepViewSwitch), 1);
}

TEST_F(DeepViewTest, TickedNoticeIsNotShownAgain)
{
    // The answer stands for a user who asks not to see the notice again. Entering and leaving have
    // separate flags, so each notice is still shown once.
    services.showAgainAnswer = false;
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    EXPECT_FALSE(card->GetEntryNoticeFlag());
    ASSERT_TRUE(card->SetPostTriggerSize(8192)); // leaves (exit notice shown, also ticked)
    EXPECT_FALSE(card->IsDeepView());
    EXPECT_FALSE(card->GetExitNoticeFlag());
    ASSERT_EQ(services.notices.size(), 2u);
    EXPECT_FALSE(services.notices[1].entering);

    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    EXPECT_TRUE(card->IsDeepView());
    EXPECT_EQ(services.notices.size(), 2u);
    // Suppressing the notices does not suppress the switches: entering, leaving and entering again
    // make three messages.
    EXPECT_EQ(services.Count(kZTMsgDeepViewSwitch), 3);
}

TEST_F(DeepViewTest, LeavingDuringContinuousCaptureForcesSwitchesAndRestarts)
{
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    IDirectZentravControl& control = *card->GetControl();
    control.SetContinuous(true);
    // The event is reset so that finding it set at the end proves that leaving Deep View restarted
    // the capture.
    control.GetCaptureEvent().reset();
    // Drops the entry recorded while entering, so only the switch on leaving remains to be
    // compared.
    flagAtSwitch.clear();

    ASSERT_TRUE(card->SetPostTriggerSize(8192));
    EXPECT_FALSE(card->IsDeepView());
    EXPECT_EQ(flagAtSwitch, std::vector<bool>{true});
    // One wait of 200 ms is enough here: the running capture is asked to finish by force, the
    // switch follows, and continuous capture is turned on again.
    EXPECT_EQ(services.sleeps, std::vector<uint32_t>{200});
    EXPECT_TRUE(control.GetRequestFlags() & IDirectZentravControl::kRequestForce);
    EXPECT_TRUE(control.IsContinuous());
    EXPECT_TRUE(IsSet(control.GetCaptureEvent()));
    EXPECT_TRUE(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).empty());
}

TEST_F(DeepViewTest, LeavingWithoutContinuousCaptureClearsTheChannelsData)
{
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    ASSERT_TRUE(card->SetPostTriggerSize(8192));
    EXPECT_FALSE(card->IsDeepView());
    // With no continuous capture there is nothing to wait for and nothing to restart, so the card
    // does not sleep and the channels are left without data.
    EXPECT_TRUE(services.sleeps.empty());
    EXPECT_FALSE(card->GetControl()->IsContinuous());
    EXPECT_FALSE(card->GetChannel(0)->HasData());
}

TEST_F(DeepViewTest, CaptureThatNeverStopsKeepsDeepViewAndTellsTheUser)
{
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    IDirectZentravControl& control = *card->GetControl();
    control.SetContinuous(true);
    // Whatever is asked, the capture goes on.
    services.onSleep = [&control] { control.SetContinuous(true); };
    flagAtSwitch.clear();

    card->SetPostTriggerSize(8192);
    EXPECT_TRUE(card->IsDeepView());
    EXPECT_TRUE(flagAtSwitch.empty());
    // At the 200 ms per wait seen in the restart test, 30 waits make six seconds: 25 after the
    // force request and 5 after the abort.
    EXPECT_EQ(services.sleeps.size(), 30u); // about five seconds of force, one of abort
    EXPECT_TRUE(control.GetRequestFlags() & IDirectZentravControl::kRequestAbort);
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).size(), 1u);
    EXPECT_EQ(services.notices.size(), 1u); // no exit notice

    // The next depth change tries again.
    services.onSleep = nullptr;
    // 8000 differs from the 8192 asked for before, so this is a real depth change and makes the
    // card try to leave once more.
    card->SetPostTriggerSize(8000);
    EXPECT_FALSE(card->IsDeepView());
    EXPECT_EQ(flagAtSwitch, std::vector<bool>{true});
}

TEST_F(DeepViewTest, ASwitchTheMainFrameRefusesKeepsTheFlagAndIsRetried)
{
    // An answer of 0 means that the switch message was refused. The depth setter still succeeds,
    // but the flag and the SuperRes setting stay as they were until a later depth change gets the
    // switch accepted.
    services.switchAnswer = 0;
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{40} << 20));
    EXPECT_FALSE(card->IsDeepView());
    EXPECT_EQ(system.superResClears, 0);
    services.switchAnswer = 1;
    ASSERT_TRUE(card->SetPostTriggerSize(int64_t{41} << 20));
    EXPECT_TRUE(card->IsDeepView());

    services.switchAnswer = 0;
    ASSERT_TRUE(card->SetPostTriggerSize(8192));
    EXPECT_TRUE(card->IsDeepView());
    services.switchAnswer = 1;
    ASSERT_TRUE(card->SetPostTriggerSize(8000));
    EXPECT_FALSE(card->IsDeepView());
    // Refused messages count too: two attempts to enter and two to leave.
    EXPECT_EQ(services.Count(kZTMsgDeepViewSwitch), 4);
}

// ---- triggers --------------------------------------------------------------------------------------

TEST_F(CardFixture, TriggerSettersTable)
{
    // Each row calls one setter on the first trigger and states its result, what the trigger block
    // holds afterwards and how many hints the system gets. Coupling and impedance changes send no
    // hint; level, slope, range and source changes do.
    struct Case {
        const char* name;
        std::string extra;
        std::function<bool(ZTCard&, ZTTrigger*)> call;
        bool result;
        std::function<bool(const DrevikTriggerConfig&)> stored;
        int hints;
    };
    // The first key still belongs to [system 1]; the section line after it then puts the first
    // trigger on the external source, which the unipolar rule for negative levels needs.
    const std::string externalUnipolar = "unipolar = present\n[system 1 trigger 1]\nsource = -1\n";
    // Each list offers a single value, so there is nothing to choose. The setters answer this
    // differently: coupling and impedance return true and write nothing, while the range setter
    // returns false.
    const std::string noCaps = "couplings = 1\next_ranges = 2000\nimpedances = 50\n";
    const Case cases[] = {
        {"level 150 % is stored as 100", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerLevel(150, t); }, false,
         [](const DrevikTriggerConfig& b) { return b.level == 100; }, 1},
        {"level -150 % is stored as -100", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerLevel(-150, t); },
         false, [](const DrevikTriggerConfig& b) { return b.level == -100; }, 1},
        {"level unchanged", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerLevel(0, t); }, true,
         [](const DrevikTriggerConfig& b) { return b.level == 0; }, 0},
        {"negative level, unipolar external", externalUnipolar,
         [](ZTCard& c, ZTTrigger* t) {
             // The level is first raised to 30, so that clamping -20 to 0 is a visible change.
             // This accounts for the second hint.
             c.SetTriggerLevel(30, t);
             return c.SetTriggerLevel(-20, t);
         },
         false, [](const DrevikTriggerConfig& b) { return b.level == 0; }, 2},
        {"slope", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerSlope(t, 2); }, true,
         [](const DrevikTriggerConfig& b) { return b.condition == 2; }, 1},
        {"slope unchanged", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerSlope(t, 1); }, true,
         [](const DrevikTriggerConfig& b) { return b.condition == 1; }, 0},
        {"coupling", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerCoupling(t, 2); }, true,
         [](const DrevikTriggerConfig& b) { return b.extCoupling == 2; }, 0},
        {"coupling without caps", noCaps, [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerCoupling(t, 2); }, true,
         [](const DrevikTriggerConfig& b) { return b.extCoupling == 1; }, 0},
        {"range", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerRange(t, 10000); }, true,
         [](const DrevikTriggerConfig& b) { return b.extRangeMv == 10000; }, 1},
        {"range without caps", noCaps, [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerRange(t, 10000); }, false,
         [](const DrevikTriggerConfig& b) { return b.extRangeMv == 2000; }, 0},
        {"impedance", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerImpedance(t, 50); }, true,
         [](const DrevikTriggerConfig& b) { return b.extImpedance == 50; }, 0},
        {"impedance without caps", noCaps, [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerImpedance(t, 50); }, true,
         [](const DrevikTriggerConfig& b) { return b.extImpedance == 1000000; }, 0},
        {"source external", "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerSource(t, ZTItemData::Code(-1)); },
         true, [](const DrevikTriggerConfig& b) { return b.source == -1; }, 1},
        {"source channel 3",
         "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerSource(t, ZTItemData::Channel(c.GetChannel(2))); },
         true, [](const DrevikTriggerConfig& b) { return b.source == 3; }, 1},
        {"source unchanged",
         "", [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerSource(t, ZTItemData::Channel(c.GetChannel(0))); },
         true, [](const DrevikTriggerConfig& b) { return b.source == 1; }, 0},
        {"source as a bare positive number", "",
         [](ZTCard& c, ZTTrigger* t) { return c.SetTriggerSource(t, ZTItemData::Code(2)); }, false,
         [](const DrevikTriggerConfig& b) { return b.source == 1; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot(std::string(kFourChannels) + c.extra);
        RecordingSystemLink system;
        card->AttachSystem(&system);
        // Attaching may leave hints behind, so they are dropped before the setter runs.
        system.hints.clear();
        EXPECT_EQ(c.call(*card, card->GetTrigger(0)), c.result);
        EXPECT_TRUE(c.stored(TriggerBlock(1)));
        EXPECT_EQ(system.HintCount(ZT_HINT_TRIGGER_CHANGED), c.hints);
        // The total equals the number of trigger hints, so no other kind of hint was sent along.
        EXPECT_EQ(static_cast<int>(system.hints.size()), c.hints);
        card->AttachSystem(nullptr);
    }
}

TEST_F(CardFixture, ForeignTriggerIsRefusedAndReadsDefaults)
{
    Boot(kFourChannels);
    ZTTrigger stranger(card.get(), ZTItemData::Code(0));
    // A copy of the whole block is taken, so a write to a field that no getter here reads would
    // show up as well.
    const DrevikTriggerConfig before = TriggerBlock(1);
    EXPECT_FALSE(card->SetTriggerLevel(10, &stranger));
    EXPECT_FALSE(card->SetTriggerSlope(&stranger, 2));
    EXPECT_FALSE(card->SetTriggerCoupling(&stranger, 2));
    EXPECT_FALSE(card->SetTriggerRange(&stranger, 10000));
    EXPECT_FALSE(card->SetTriggerImpedance(&stranger, 50));
    EXPECT_FALSE(card->SetTriggerSource(&stranger, ZTItemData::Code(-1)));
    const DrevikTriggerConfig after = TriggerBlock(1);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

    // For a trigger it does not know, the card answers with fixed defaults and does not read
    // another engine's values.
    EXPECT_EQ(card->GetTriggerSlope(&stranger), 1u);
    EXPECT_EQ(card->GetTriggerLevel(&stranger), 0);
    EXPECT_EQ(card->GetTriggerCoupling(&stranger), 1u);
    EXPECT_EQ(card->GetTriggerRange(&stranger), 2000u);
    EXPECT_EQ(card->GetTriggerImpedance(&stranger), 1000000u);
    EXPECT_EQ(card->GetTriggerSource(&stranger), ZTItemData::Code(0));
    EXPECT_EQ(card->GetTriggerSourceCode(&stranger), 0);
    EXPECT_EQ(stranger.GetAppliedLevel(), 0);
    EXPECT_EQ(stranger.GetAppliedSource(), ZTItemData::Code(0));
}

TEST_F(CardFixture, TriggerSourceDecodingAndDisableAll)
{
    // Source 9 is past the four channels. The raw code is still reported as 9, but decoding it to
    // an item gives the disabled source instead of a channel that does not exist.
    Boot(std::string(kFourChannels) + "[system 1 trigger 2]\nsource = 9\n");
    ZTTrigger* second = card->GetTrigger(1);
    EXPECT_EQ(card->GetTriggerSourceCode(second), 9);
    EXPECT_EQ(card->GetTriggerSource(second), ZTItemData::Code(0)); // beyond the channels
    EXPECT_EQ(second->GetRememberedSource(), ZTItemData::Code(0));
    EXPECT_EQ(card->GetTriggerSource(card->GetTrigger(0)), ZTItemData::Channel(card->GetChannel(0)));

    std::string text;
    card->GetTrigger(0)->GetSourceText(&text);
    EXPECT_EQ(text, "Ch 01");
    card->DisableAllTriggers();
    EXPECT_EQ(TriggerBlock(1).source, 0);
    EXPECT_EQ(TriggerBlock(2).source, 0);
    card->GetTrigger(0)->GetSourceText(&text);
    EXPECT_EQ(text, "Disable");
    ASSERT_TRUE(card->SetTriggerSource(card->GetTrigger(0), ZTItemData::Code(-1)));
    card->GetTrigger(0)->GetSourceText(&text);
    EXPECT_EQ(text, "External");
    EXPECT_DOUBLE_EQ(card->GetTriggerSourceRange(), 2000.0);

    // The slope is set to 0 first, because a new trigger has slope 1. The two toggles then go from
    // 0 to 1 and back to 0.
    ASSERT_TRUE(card->SetTriggerSlope(card->GetTrigger(0), 0));
    card->ToggleTriggerSlope(card->GetTrigger(0));
    EXPECT_EQ(TriggerBlock(1).condition, 1u);
    card->ToggleTriggerSlope(card->GetTrigger(0));
    EXPECT_EQ(TriggerBlock(1).condition, 0u);
}

TEST_F(CardFixture, TriggerSourceListFollowsModeAndEngine)
{
    Boot(kFourChannels); // mode 2 on four channels: channels 1 and 3
    ZTMemoryComboList list;
    card->GetTrigger(0)->FillSourceComboBox(&list);
    ASSERT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetText(0), "Ch 01");
    EXPECT_EQ(list.GetText(1), "Ch 03");
    EXPECT_EQ(list.GetText(2), "External");
    EXPECT_EQ(list.GetText(3), "Disable");
    // The item data identifies the source, not the list position: entry 1 is board channel 3,
    // which is GetChannel(2).
    EXPECT_EQ(list.GetItemData(1), ZTItemData::Channel(card->GetChannel(2)));
    EXPECT_EQ(list.GetItemData(2), ZTItemData::Code(-1));
    EXPECT_EQ(list.GetItemData(3), ZTItemData::Code(0));
    EXPECT_EQ(list.GetCurSel(), 0);

    // The second engine has no external entry; its source (disabled) is selected.
    card->GetTrigger(1)->FillSourceComboBox(&list);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetText(2), "Disable");
    EXPECT_EQ(list.GetCurSel(), 2);

    // A source the list does not hold (channel 2 is not sampled in mode 2): item 0 is selected
    // and becomes the source.
    ASSERT_TRUE(card->SetTriggerSource(card->GetTrigger(1), ZTItemData::Channel(card->GetChannel(1))));
    card->GetTrigger(1)->FillSourceComboBox(&list);
    EXPECT_EQ(list.GetCurSel(), 0);
    EXPECT_EQ(TriggerBlock(2).source, 1);
    EXPECT_EQ(card->GetTrigger(1)->GetRememberedSource(), ZTItemData::Channel(card->GetChannel(0)));
}

TEST_F(CardFixture, AppliedTriggerValuesComeFromTheCommittedConfiguration)
{
    Boot(kFourChannels);
    ZTTrigger* first = card->GetTrigger(0);
    // The setter writes the pending configuration only. GetLevel reads that one, while the applied
    // getters read the committed one, which still has level 0 and channel 1 as the source.
    ASSERT_TRUE(card->SetTriggerLevel(40, first));
    EXPECT_EQ(first->GetLevel(), 40.0);
    EXPECT_EQ(first->GetAppliedLevel(), 0); // not committed yet
    EXPECT_EQ(first->GetAppliedSource(), ZTItemData::Channel(card->GetChannel(0)));
    std::string text;
    first->GetLevelText(&text);
    EXPECT_EQ(text, FormatEngineeringValue("%", 40.0));
}

// ---- sample-rate list ------------------------------------------------------------------------------

TEST_F(CardFixture, SampleRateList)
{
    Boot(kFourChannels);
    services.hasFont = true;
    ZTMemoryComboList list;

    // The list can be filled for a mode other than the current one: the board is in mode 2 here,
    // but the rates shown are those of mode 1.
    EXPECT_EQ(card->FillSampleRateComboBox(&list, 1), 1);
    ASSERT_EQ(list.GetCount(), 3);
    EXPECT_EQ(list.GetText(0), "1.00 GS/s");
    EXPECT_EQ(list.GetText(1), "500 MS/s");
    EXPECT_EQ(list.GetText(2), "ExtClk");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list.GetItemData(i), ZTItemData::Code(i));
    EXPECT_TRUE(list.fontSet);
    EXPECT_EQ(list.font, services.font);

    // The edited rate selects its entry.
    ASSERT_TRUE(card->SetSampleRateIndex(1, true)); // 250 MS/s in mode 2
    card->FillSampleRateComboBox(&list, 2);
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(card->GetSampleRateIndex(), 1);

    // A remembered index wins in the list; the card keeps the matching entry.
    card->SetRememberedRateIndex(2, 0);
    card->FillSampleRateComboBox(&list, 2);
    EXPECT_EQ(list.GetCurSel(), 0);
    EXPECT_EQ(card->GetSampleRateIndex(), 1);

    // SuperRes halves the listed rates.
    card->SetSuperResFactor(2);
    card->FillSampleRateComboBox(&list, 2);
    EXPECT_EQ(list.GetText(0), "250 MS/s");
    // The factor goes back to 1 because it scales the listed rates, and the checks below expect
    // them undivided.
    card->SetSuperResFactor(1);

    // External clock without a remembered index: "ExtClk" stays selected and is the card's index.
    card->SetRememberedRateIndex(2, -1);
    ASSERT_TRUE(card->SetExternalClockRate(5000000, 1000));
    card->FillSampleRateComboBox(&list, 2);
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(card->GetSampleRateIndex(), 2);
    std::string text;
    // The list entry reads "ExtClk", but the text of the current rate gives the real external rate
    // of 5 MS/s.
    card->GetSampleRateText(&text);
    EXPECT_EQ(text, "5.00 MS/s");
}

TEST_F(CardFixture, SmallAccessors)
{
    Boot(kFourChannels);
    EXPECT_EQ(card->GetAcquisitionStatus(), card->GetControl()->GetStatus());
    EXPECT_FALSE(card->IsCaptureRunning());
    EXPECT_FALSE(card->IsTriggerType100Or101());
    EXPECT_TRUE(card->IsChannelInMode(card->GetChannel(0)));
    EXPECT_FALSE(card->IsChannelInMode(card->GetChannel(1)));
    EXPECT_TRUE(card->IsChannelInMode(card->GetChannel(2)));
    // Both start at 1, which is neither expected limit, so the call has to write them.
    float low = 1, high = 1;
    EXPECT_TRUE(card->GetChannelOffsetLimits(&low, &high));
    EXPECT_EQ(low, -100.0f);
    EXPECT_EQ(high, 100.0f);

    const uint32_t bits = Pending().GetSampleBits();
    // Averaging by 4 adds log2(4) = 2 bits to the sample size. Factor 3 also reads as 2 extra
    // bits, although it is no power of two.
    card->SetSuperResFactor(4);
    EXPECT_EQ(card->GetSampleBits(), bits + 2);
    card->SetSuperResFactor(3);
    EXPECT_EQ(card->GetSampleBits(), bits + 2);
    // The factor is reset before the period is read: one sample at 500 MS/s takes 2 ns.
    card->SetSuperResFactor(1);
    EXPECT_DOUBLE_EQ(card->GetSamplePeriodNs(), 2.0); // 500 MS/s
    EXPECT_DOUBLE_EQ(card->GetSampleInterval(), 2e-9);

    IDirectZentravControl& control = *card->GetControl();
    // The done event is set by hand so that its reset by StartCapture can be seen. The same is
    // repeated before StartTransfer, which arms the control and sets the transfer event instead of
    // the capture event.
    control.GetDoneEvent().set();
    card->StartCapture();
    EXPECT_FALSE(IsSet(control.GetDoneEvent()));
    EXPECT_TRUE(IsSet(control.GetCaptureEvent()));
    control.GetDoneEvent().set();
    card->StartTransfer();
    EXPECT_TRUE(control.IsArmed());
    EXPECT_FALSE(IsSet(control.GetDoneEvent()));
    EXPECT_TRUE(IsSet(control.GetTransferEvent()));
}

} // namespace
