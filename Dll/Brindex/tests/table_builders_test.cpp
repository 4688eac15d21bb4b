// The rate, range and skip-count table builders on the simulated board: their tables, and that
// the staged configuration is left as found whatever driver call fails.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "brindex.h"
#include "sim_boot.h"
#include "win/pages.h"

using brindextest::Boot;

namespace {

// The status injected by the failure sweep below. An expected result of kFail therefore means that
// the builder handed the driver's own status back unchanged.
constexpr int32_t kFail = DREVIK_ERR_SERVICE;

// ---- table memory as the program handles it -------------------------------------------------

template <class Element>
void Reserve(std::vector<Element>& table) {
    // Sizes each array from its element's count, so a count pass has to come first. On a table
    // fresh from RateModes or RangeModes every count is still 0.
    for (Element& e : table) {
        e.entries = static_cast<decltype(e.entries)>(zt::win::commitPages(e.count, 40));
        // A null array is accepted only for an element with no entries. A failed assertion leaves
        // this helper but does not stop the test that called it.
        ASSERT_TRUE(e.entries != nullptr || e.count == 0);
    }
}

// Counterpart of Reserve, only for arrays that came from commitPages; the tests that lend a
// vector's memory must not call it. Elements without an array are skipped, which lets it run after
// a builder has failed and dropped one. Clearing the pointer makes a second call harmless.
template <class Element>
void Release(std::vector<Element>& table) {
    for (Element& e : table) {
        if (e.entries) {
            EXPECT_TRUE(zt::win::releasePages(e.entries));
        }
        e.entries = nullptr;
    }
}

// Builds the state a count pass starts from: one element per mode, in the given order, with count
// 0 and no array.
std::vector<_SampleRateTable> RateModes(std::initializer_list<uint32_t> modes) {
    std::vector<_SampleRateTable> t;
    for (uint32_t m : modes) t.push_back({m, 0, nullptr});
    return t;
}

std::vector<_InputRangeTable> RangeModes(std::initializer_list<uint32_t> modes) {
    std::vector<_InputRangeTable> t;
    for (uint32_t m : modes) t.push_back({m, 0, nullptr});
    return t;
}

// ---- the staged blocks, byte for byte --------------------------------------------------------

struct Staged {
    DrevikAcquisitionConfig acq{};
    std::vector<DrevikChannelConfig> channels;
    std::vector<DrevikTriggerConfig> triggers;

    // Compares raw bytes, so a change in any field shows without this test having to list the
    // fields. The list lengths are compared first, which keeps the indexes into the other snapshot
    // in range.
    bool operator==(const Staged& o) const {
        if (std::memcmp(&acq, &o.acq, sizeof acq) != 0) return false;
        if (channels.size() != o.channels.size() || triggers.size() != o.triggers.size()) return false;
        for (size_t i = 0; i < channels.size(); ++i)
            if (std::memcmp(&channels[i], &o.channels[i], sizeof channels[i]) != 0) return false;
        for (size_t i = 0; i < triggers.size(); ++i)
            if (std::memcmp(&triggers[i], &o.triggers[i], sizeof triggers[i]) != 0) return false;
        return true;
    }
};

// Takes a snapshot of the acquisition block and of each channel and trigger block. Channels and
// triggers are numbered from 1 and read until the simulator refuses a number, so the board's
// counts need not be known; channel 1 ends up at index 0.
Staged ReadStaged(uint32_t h) {
    Staged s;
    EXPECT_EQ(DrevikSimStagedBlock(h, DREVIK_CFG_ACQUISITION, 0, &s.acq, sizeof s.acq), DREVIK_OK);
    for (uint32_t n = 1;; ++n) {
        DrevikChannelConfig c{};
        if (DrevikSimStagedBlock(h, DREVIK_CFG_CHANNEL, n, &c, sizeof c) != DREVIK_OK) break;
        s.channels.push_back(c);
    }
    for (uint32_t n = 1;; ++n) {
        DrevikTriggerConfig t{};
        if (DrevikSimStagedBlock(h, DREVIK_CFG_TRIGGER, n, &t, sizeof t) != DREVIK_OK) break;
        s.triggers.push_back(t);
    }
    return s;
}

// Copies the simulator's log into a buffer with room for 4096 calls, then cuts it to the number of
// calls reported.
std::vector<DrevikSimCall> CallLog() {
    std::vector<DrevikSimCall> log(4096);
    log.resize(DrevikSimCallLog(log.data(), uint32_t(log.size())));
    return log;
}

// A board whose staged mode (0x82) and channel-1 impedance (50) differ from everything the
// builders stage, so a missing write-back shows.
const char* const kBoard = "channels = 2\nmodes = 3\n"
                           "rates_mode1 = 1e6, 2e6, 5e6, 1e7, 2e7\nrates_mode2 = 1e6, 2e6\n"
                           "ranges_50 = 10000, 2000\nranges_1M = 10000, 5000\n"
                           "external_clock_input = present\nskip_count = 4000\n"
                           "channel_flags = 0x4\ncouplings = 1, 2\n"
                           "[system 1 channel 1]\nimpedance = 50\n";

// ---- rate tables -----------------------------------------------------------------------------

TEST(RateTable, ExternalClockEntryAndOwnRatesPerMode) {
    const uint32_t h = Boot(kBoard);
    const Staged before = ReadStaged(h);
    auto table = RateModes({1, 2});
    // First of two passes: with true the builder only sets the counts. The caller then reserves
    // the arrays, and the second call with false fills them.
    ASSERT_EQ(GetSRTable(h, table, true), 1);
    // Five rates listed for mode 1 plus one external clock entry make 6; the two rates of mode 2
    // plus one make 3.
    EXPECT_EQ(table[0].count, 6u);
    EXPECT_EQ(table[1].count, 3u);
    Reserve(table);
    ASSERT_EQ(GetSRTable(h, table, false), 1);
    ASSERT_EQ(table[0].count, 6u);
    // The external clock entry comes last and carries rate -1 in place of a real rate.
    const int64_t mode1[] = {1000000, 2000000, 5000000, 10000000, 20000000, -1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(table[0].entries[i].rate, mode1[i]) << i;
    EXPECT_STREQ(table[0].entries[5].text, "ExtClk");
    EXPECT_STREQ(table[0].entries[1].text, "2 MS/s");
    ASSERT_EQ(table[1].count, 3u);
    EXPECT_EQ(table[1].entries[0].rate, 1000000);
    EXPECT_EQ(table[1].entries[1].rate, 2000000);
    EXPECT_EQ(table[1].entries[2].rate, -1);
    EXPECT_STREQ(table[1].entries[2].text, "ExtClk");
    EXPECT_TRUE(ReadStaged(h) == before);
    Release(table);
}

TEST(RateTable, WithoutExternalClockNoExtraEntry) {
    struct Case {
        const char* name;
        std::string extra;
        brindextest::Fault fault;
        uint32_t count;
    };
    // The board lists five rates for mode 1, so 5 means no external clock entry and 6 means one
    // was added. For type 3 either source is enough: the option bit 0x800 alone gives 6, and so
    // does the board's input alone.
    const Case cases[] = {
        {"no input", "external_clock_input = absent\n", {}, 5},
        {"legacy without option", "type = 3\noptions = 0\nexternal_clock_input = absent\n", {}, 5},
        {"legacy without option, board has input", "type = 3\noptions = 0\n", {}, 6},
        {"legacy with option", "type = 3\noptions = 0x800\nexternal_clock_input = absent\n", {}, 6},
        // Unreadable system information counts as a board with an external clock.
        {"unreadable", "external_clock_input = absent\n", brindextest::InfoFails(), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // kBoard ends inside the channel 1 section, so the system section has to be opened again
        // before the extra keys; otherwise they would be read as channel keys.
        const uint32_t h = Boot(std::string(kBoard) + "[system 1]\n" + c.extra);
        // Armed after Boot, so the information query that fails is one made by GetSRTable. A case
        // without a fault has a null op, and Arm does nothing.
        c.fault.Arm();
        auto table = RateModes({1});
        ASSERT_EQ(GetSRTable(h, table, true), 1);
        EXPECT_EQ(table[0].count, c.count);
    }
}

TEST(RateTable, ElementWithoutArrayFailsAndRestores) {
    const uint32_t h = Boot(kBoard);
    const Staged before = ReadStaged(h);
    auto table = RateModes({1, 2});
    ASSERT_EQ(GetSRTable(h, table, true), 1);
    // Only the first element gets an array. The second keeps its count of 3 with a null pointer,
    // which the fill pass has to refuse with -22 instead of writing.
    table[0].entries = static_cast<SampleRateEntry*>(zt::win::commitPages(table[0].count, 40));
    EXPECT_EQ(GetSRTable(h, table, false), -22);
    EXPECT_TRUE(ReadStaged(h) == before); // mode 1 was staged before element 2 failed
    Release(table);
}

TEST(RateTable, AnswerGrownSinceCountPassStaysInsideArray) {
    const uint32_t h = Boot(kBoard);
    auto table = RateModes({1});
    ASSERT_EQ(GetSRTable(h, table, true), 1);
    ASSERT_EQ(table[0].count, 6u);
    // The board now offers more than the caller reserved room for: three entries of heap memory,
    // so that any write past them is an overrun the address sanitizer sees.
    std::vector<SampleRateEntry> room(3);
    // In a fill pass count goes in as the capacity of the array and comes back as the number of
    // entries written.
    table[0].count = 3;
    table[0].entries = room.data();
    ASSERT_EQ(GetSRTable(h, table, false), 1);
    ASSERT_EQ(table[0].count, 3u);
    EXPECT_EQ(room[0].rate, 1000000);
    EXPECT_EQ(room[1].rate, 2000000);
    // With room for three, the last place is kept for the external clock: 1 MS/s and 2 MS/s are
    // filled in, and the three higher rates are dropped rather than the ExtClk entry.
    EXPECT_EQ(room[2].rate, -1);
    EXPECT_STREQ(room[2].text, "ExtClk");
}

// ---- range tables ----------------------------------------------------------------------------

TEST(RangeTable, MergesBothImpedancesLargestFirst) {
    const uint32_t h = Boot(kBoard);
    const Staged before = ReadStaged(h);
    auto table = RangeModes({1, 2});
    ASSERT_EQ(GetRangeTable(h, table, true), 1);
    // The 50-Ohm list (10000, 2000) and the 1-MOhm list (10000, 5000) share one value, so the
    // merged table has three entries, not four.
    EXPECT_EQ(table[0].count, 3u);
    EXPECT_EQ(table[1].count, 3u);
    Reserve(table);
    ASSERT_EQ(GetRangeTable(h, table, false), 1);
    for (const _InputRangeTable& t : table) {
        ASSERT_EQ(t.count, 3u);
        EXPECT_EQ(t.entries[0].millivolts, 10000u);
        EXPECT_EQ(t.entries[1].millivolts, 5000u);
        EXPECT_EQ(t.entries[2].millivolts, 2000u);
        EXPECT_STREQ(t.entries[1].text, "5 V");
        // 10000 mV at both impedances, 5000 only at 1 MOhm, 2000 only at 50 Ohm; differential,
        // DC and AC all offered.
        EXPECT_EQ(t.entries[0].flags, 0xFFFFu);
        // The two impedances use separate bits: 0x0F0F for 1 MOhm and 0xF0F0 for 50 Ohm. A range
        // found in both lists gets the two words combined, 0x0F0F | 0xF0F0 = 0xFFFF.
        EXPECT_EQ(t.entries[1].flags, 0x0F0Fu);
        EXPECT_EQ(t.entries[2].flags, 0xF0F0u);
    }
    EXPECT_TRUE(ReadStaged(h) == before);
    Release(table);
}

TEST(RangeTable, FlagWords) {
    struct Case {
        const char* name;
        std::string extra; // overrides kBoard (later keys win)
        brindextest::Fault fault;
        // Expected flags of the 10000, 5000 and 2000 mV entries, in table order: offered at both
        // impedances, at 1 MOhm only, at 50 Ohm only.
        uint32_t both, at1M, at50;
    };
    // Each missing feature masks bits out of the full words. DC alone keeps 0x5555, so the 50-Ohm
    // word becomes 0xF0F0 & 0x5555 = 0x5050; AC alone keeps 0xAAAA. Without differential input the
    // high byte goes, 0xFFFF to 0x00FF. Direct ADC on types 2 and 0x8002 replaces all this with a
    // flat 0x50, whatever the impedance, while type 3 with the same channel flags keeps the
    // ordinary words.
    const Case cases[] = {
        {"DC only", "couplings = 1\n", {}, 0x5555, 0x0505, 0x5050},
        {"AC only", "couplings = 2\n", {}, 0xAAAA, 0x0A0A, 0xA0A0},
        {"no differential input", "channel_flags = 0\n", {}, 0x00FF, 0x000F, 0x00F0},
        {"direct ADC on type 2", "type = 2\nchannel_flags = 0xC\n", {}, 0x50, 0x50, 0x50},
        {"direct ADC on type 0x8002", "type = 0x8002\nchannel_flags = 0x8\n", {}, 0x50, 0x50, 0x50},
        {"direct ADC elsewhere", "type = 3\nchannel_flags = 0xC\n", {}, 0xFFFF, 0x0F0F, 0xF0F0},
        {"couplings unreadable", "", brindextest::CapFails(DREVIK_CAP_COUPLINGS + 1), 0x5555, 0x0505, 0x5050},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t h = Boot(std::string(kBoard) + "[system 1]\n" + c.extra);
        auto table = RangeModes({2});
        ASSERT_EQ(GetRangeTable(h, table, true), 1);
        Reserve(table);
        // Armed only now, so that the fault meets the couplings query of the fill pass, where the
        // flags are written, and not a call of the count pass.
        c.fault.Arm();
        ASSERT_EQ(GetRangeTable(h, table, false), 1);
        ASSERT_EQ(table[0].count, 3u);
        EXPECT_EQ(table[0].entries[0].flags, c.both);
        EXPECT_EQ(table[0].entries[1].flags, c.at1M);
        EXPECT_EQ(table[0].entries[2].flags, c.at50);
        Release(table);
    }
}

TEST(RangeTable, ReservationFailureRestores) {
    // The builder reserves memory of its own in both passes, so each pass has to put the staged
    // blocks back when that reservation fails.
    for (bool countPass : {true, false}) {
        SCOPED_TRACE(countPass ? "count pass" : "fill pass");
        const uint32_t h = Boot(kBoard);
        auto table = RangeModes({1, 2});
        ASSERT_EQ(GetRangeTable(h, table, true), 1);
        Reserve(table);
        const Staged before = ReadStaged(h);
        // Has to come after Reserve, which commits pages too and would otherwise take the failure
        // meant for the builder.
        zt::win::failNextCommit();
        EXPECT_EQ(GetRangeTable(h, table, countPass), DREVIK_ERR_MEMORY);
        EXPECT_TRUE(ReadStaged(h) == before);
        if (!countPass) {
            // The element that failed lost its array; the next one kept its own.
            EXPECT_EQ(table[0].entries, nullptr);
            EXPECT_EQ(table[0].count, 0u);
            EXPECT_NE(table[1].entries, nullptr);
        }
        // After the failed fill pass the first element has no array any more, and Release passes
        // over it.
        Release(table);
    }
}

TEST(RangeTable, ElementWithoutArrayFailsAndRestores) {
    const uint32_t h = Boot(kBoard);
    const Staged before = ReadStaged(h);
    auto table = RangeModes({1, 2});
    ASSERT_EQ(GetRangeTable(h, table, true), 1);
    // The second element stays without an array, so the builder fails only after it has staged and
    // filled mode 1. That gives it something to restore.
    table[0].entries = static_cast<InputRangeEntry*>(zt::win::commitPages(table[0].count, 40));
    EXPECT_EQ(GetRangeTable(h, table, false), -22);
    EXPECT_TRUE(ReadStaged(h) == before);
    EXPECT_EQ(table[0].count, 3u); // the first element was filled before the second failed
    Release(table);
}

TEST(RangeTable, AnswerGrownSinceCountPassStaysInsideArray) {
    const uint32_t h = Boot(kBoard);
    auto table = RangeModes({1});
    ASSERT_EQ(GetRangeTable(h, table, true), 1);
    ASSERT_EQ(table[0].count, 3u);
    std::vector<InputRangeEntry> room(2); // heap memory of exactly two entries
    table[0].count = 2;
    table[0].entries = room.data();
    // An array that is too small is not an error: the call still answers 1 and the table is cut to
    // the room given.
    ASSERT_EQ(GetRangeTable(h, table, false), 1);
    ASSERT_EQ(table[0].count, 2u);
    // Lists of equal length: the 50-Ohm list is copied first, and 5000 mV no longer fits.
    EXPECT_EQ(room[0].millivolts, 10000u);
    // The 50-Ohm values 10000 and 2000 take both places. The 10000 of the 1-MOhm list matches an
    // entry already there, so only 5000 needs a new place and is left out.
    EXPECT_EQ(room[1].millivolts, 2000u);
}

// ---- skip counts -----------------------------------------------------------------------------

TEST(SkipTable, BoardAnswerAndLegacyRule) {
    const uint32_t h = Boot(kBoard);
    const Staged before = ReadStaged(h);
    // The 7 is a value that no case expects, so an element the builder did not write would show.
    std::vector<_SkipCountTable> table = {{1, 7}, {2, 7}};
    ASSERT_EQ(GetSkipCountTable(h, table), 1);
    EXPECT_EQ(table[0].skipCount, 4000u);
    EXPECT_EQ(table[1].skipCount, 4000u);
    EXPECT_TRUE(ReadStaged(h) == before);

    // The legacy rule and GetSkipLimits disagree for types 2 and 3; each keeps its own.
    struct Case {
        // rule is what GetSkipCountTable must store, limit the lower bound that GetSkipLimits must
        // return for the same board and mode.
        uint32_t type, options, mode, rule, limit;
    };
    // The rule can depend on mode and options: type 2 gives 500 in mode 4 but 1000 in mode 2, and
    // type 3 gives 1000 with option 0x20000 but 2000 without it. GetSkipLimits ignores both
    // differences, answering 1000 and 2000. Types 4 and 12 differ between the two functions as
    // well; for type 12 the rule stores a real 0.
    const Case cases[] = {
        {2, 0, 4, 500, 1000},      {2, 0, 2, 1000, 1000},    {0x8002, 0, 1, 500, 500},
        {3, 0x20000, 2, 1000, 2000}, {3, 0, 2, 2000, 2000}, {4, 0x20000, 1, 1000, 2000},
        {9, 0, 1, 2000, 2000},     {10, 0, 1, 8000, 8000},   {12, 0, 1, 0, 1000},
        {0x800B, 0, 1, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " mode " << c.mode);
        const uint32_t lh = Boot("type = " + std::to_string(c.type) + "\noptions = " + std::to_string(c.options));
        DrevikSimClearCallLog();
        std::vector<_SkipCountTable> t = {{c.mode, 7}};
        ASSERT_EQ(GetSkipCountTable(lh, t), 1);
        EXPECT_EQ(t[0].skipCount, c.rule);
        EXPECT_EQ(DrevikSimCallCount("DrevikWriteConfig"), 0u); // legacy boards are not asked
        uint32_t lo = 0, hi = 0;
        GetSkipLimits(c.type, c.options, c.mode, lo, hi);
        EXPECT_EQ(lo, c.limit);
    }
}

// ---- a failure at every driver call ----------------------------------------------------------

struct Scenario {
    const char* name;
    // Brings the table to the state the call under test needs. It works on the vectors of the test
    // that act and cleanup also use, and is run again for each injected failure.
    std::function<void(uint32_t)> prepare; // runs without faults
    std::function<int32_t(uint32_t)> act;  // the call under test
    // The status expected when the call `failed` fails; restoring: it is a write-back.
    std::function<int32_t(const DrevikSimCall& failed, bool restoring)> expect;
    std::function<void()> cleanup;
};

// Passing DREVIK_SIM_ANY as selector matches the operation whatever block type or capability it
// was called with.
bool IsCall(const DrevikSimCall& c, const char* op, int64_t selector) {
    return std::strcmp(c.operation, op) == 0 && (selector == DREVIK_SIM_ANY || c.selector == selector);
}

// Records the driver calls of one clean run, then repeats the run on a fresh board once per
// recorded call with just that call failing. Each repeat checks the returned status and the staged
// blocks, so a driver call added to a builder later is covered without changing the test, though
// its expected status may need a new rule.
TEST(TableBuilders, FailureAtEveryDriverCallRestoresStagedBlocks) {
    std::vector<_SampleRateTable> rates;
    std::vector<_InputRangeTable> ranges;
    std::vector<_SkipCountTable> skips;
    const int64_t kAcq = DREVIK_CFG_ACQUISITION;

    const Scenario scenarios[] = {
        {"rate count pass", [&](uint32_t) { rates = RateModes({1, 2}); },
         [&](uint32_t h) { return GetSRTable(h, rates, true); },
         [](const DrevikSimCall& c, bool restoring) {
             // Only the first read and the write-back are fatal; an element that cannot be
             // asked counts 0, and unreadable information counts as external clock.
             return IsCall(c, "DrevikReadConfig", DREVIK_SIM_ANY) || restoring ? kFail : 1;
         },
         [&] {}},
        {"rate fill pass",
         [&](uint32_t h) {
             rates = RateModes({1, 2});
             // The count pass belongs to the preparation: it runs before the fault is armed, and
             // its calls are cleared from the log, so only the calls of the fill pass are made to
             // fail.
             ASSERT_EQ(GetSRTable(h, rates, true), 1);
             Reserve(rates);
         },
         [&](uint32_t h) { return GetSRTable(h, rates, false); },
         [](const DrevikSimCall& c, bool restoring) {
             return IsCall(c, "DrevikReadConfig", DREVIK_SIM_ANY) || restoring ? kFail : 1;
         },
         [&] { Release(rates); }},
        {"range count pass", [&](uint32_t) { ranges = RangeModes({1, 2}); },
         [&](uint32_t h) { return GetRangeTable(h, ranges, true); },
         [](const DrevikSimCall&, bool) { return kFail; }, [&] {}},
        {"range fill pass",
         [&](uint32_t h) {
             ranges = RangeModes({1, 2});
             ASSERT_EQ(GetRangeTable(h, ranges, true), 1);
             Reserve(ranges);
         },
         [&](uint32_t h) { return GetRangeTable(h, ranges, false); },
         [](const DrevikSimCall& c, bool) {
             // Unreadable couplings fall back to DC.
             return IsCall(c, "DrevikQueryCapability", DREVIK_CAP_COUPLINGS + 1) ? 1 : kFail;
         },
         [&] { Release(ranges); }},
        {"skip counts", [&](uint32_t) { skips = {{1, 0}, {2, 0}}; },
         [&](uint32_t h) { return GetSkipCountTable(h, skips); },
         [](const DrevikSimCall& c, bool restoring) {
             // Unlike in the rate tables, unreadable system information is fatal here. A failure
             // while a single element is being asked is not, and the call still answers 1.
             const bool start = IsCall(c, "DrevikQuerySystemInfo", DREVIK_SIM_ANY) ||
                                IsCall(c, "DrevikReadConfig", DREVIK_SIM_ANY);
             return start || restoring ? kFail : 1;
         },
         [&] {}},
    };

    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // The calls of a clean run.
        uint32_t h = Boot(kBoard);
        s.prepare(h);
        // Drops the calls of Boot and prepare, so that the indexes and counts below refer to the
        // call under test alone.
        DrevikSimClearCallLog();
        ASSERT_EQ(s.act(h), 1);
        const std::vector<DrevikSimCall> calls = CallLog();
        s.cleanup();
        ASSERT_FALSE(calls.empty());
        // The write-backs are the last writes of the run, after the last capability query.
        size_t firstRestore = calls.size();
        while (firstRestore > 0 && IsCall(calls[firstRestore - 1], "DrevikWriteConfig", DREVIK_SIM_ANY)) --firstRestore;
        // Walking back over the writes at the end of the log finds the first write-back. If there
        // were none, the builder would have left its own settings staged even in a clean run.
        ASSERT_LT(firstRestore, calls.size());

        for (size_t i = 0; i < calls.size(); ++i) {
            const DrevikSimCall& target = calls[i];
            SCOPED_TRACE(testing::Message() << "call " << i << " " << target.operation << " " << target.selector);
            // The simulator picks a call by operation, selector and occurrence, so the position in
            // the log is turned into an occurrence. If two earlier calls have the same operation
            // and selector as the target, nth becomes 3.
            uint32_t nth = 1;
            for (size_t k = 0; k < i; ++k)
                if (std::strcmp(calls[k].operation, target.operation) == 0 && calls[k].selector == target.selector) ++nth;
            // Starts over from a new board, since the previous round may have left a block
            // unrestored.
            h = Boot(kBoard);
            s.prepare(h);
            const Staged before = ReadStaged(h);
            // Armed after prepare and the snapshot, because the occurrence was counted from the
            // start of the call under test.
            ASSERT_EQ(DrevikSimFailCall(target.operation, int32_t(target.selector), nth, kFail), DREVIK_OK);
            const bool restoring = i >= firstRestore;
            EXPECT_EQ(s.act(h), s.expect(target, restoring));
            // The fault hit the call it was aimed at.
            const auto log = CallLog();
            bool hit = false;
            // Needed because many cases expect 1, the same answer as a clean run; without this
            // check they would pass even if the fault never struck.
            for (const DrevikSimCall& c : log) hit = hit || (c.injected && IsCall(c, target.operation, target.selector));
            EXPECT_TRUE(hit);
            if (!restoring) EXPECT_TRUE(ReadStaged(h) == before);
            else {
                // Only the block whose write-back failed may differ.
                Staged after = ReadStaged(h);
                // Replaces the one block whose write-back failed with its earlier state and then
                // compares everything. This also proves that the other write-back was still
                // carried out after the first one failed.
                if (IsCall(target, "DrevikWriteConfig", kAcq)) after.acq = before.acq;
                else after.channels.at(0) = before.channels.at(0);
                EXPECT_TRUE(after == before);
            }
            s.cleanup();
        }
    }
}

// ---- what the queries of a board construction send to the driver ----------------------------

TEST(TableBuilders, BoardConstructionUsesOnlyFourOperationsOnTheProgramsInstance) {
    // The later modes key replaces the 3 of kBoard. Bit 0x800 makes the flip clock available and
    // is not part of the answer of GetAvailableModes, which stays 3.
    const uint32_t h = Boot(std::string(kBoard) + "[system 1]\nmodes = 0x803\n");
    DrevikSimClearCallLog();
    const int32_t modes = GetAvailableModes(h);
    ASSERT_EQ(modes, 3);
    const bool flip = IsFlipClockAvailable(h) != 0;
    std::vector<_SampleRateTable> rates;
    std::vector<_InputRangeTable> ranges;
    std::vector<_SkipCountTable> skips;
    // Tries the four mode bits one by one; with modes 3 only 1 and 2 are taken.
    for (uint32_t b : {1u, 2u, 4u, 8u}) {
        if (!(modes & b)) continue;
        rates.push_back({b, 0, nullptr});
        ranges.push_back({b, 0, nullptr});
        skips.push_back({b, 0});
        // Each mode gets a second element with 0x800 set, directly after the plain one. The rate
        // table thus holds 1, 0x801, 2 and 0x802, while the skip table has no such variants.
        if (flip) {
            rates.push_back({b | 0x800, 0, nullptr});
            ranges.push_back({b | 0x800, 0, nullptr});
        }
    }
    ASSERT_EQ(GetSRTable(h, rates, true), 1);
    Reserve(rates);
    ASSERT_EQ(GetSRTable(h, rates, false), 1);
    ASSERT_EQ(GetSkipCountTable(h, skips), 1);
    ASSERT_EQ(GetRangeTable(h, ranges, true), 1);
    Reserve(ranges);
    ASSERT_EQ(GetRangeTable(h, ranges, false), 1);
    float lo = 0, hi = 0;
    // The results of these queries are not checked here; they are made for the driver calls they
    // leave in the log.
    IsReferenceClockAvailable(h);
    GetTriggerType(h);
    IsPTMSupported(h, 1793);
    IsMultipleRecordAvailable(h, 1793);
    IsChannelOffsetAvailable(h, lo, hi);
    char text[260];
    GetDirectAdcRange(h, text);
    GetMaxPreMulRec(h, 1793, 2);
    GetMinDepthEx(h, 2, 2, false);
    IsExtClkAvailableEx(h);
    EXPECT_EQ(rates.size(), 4u);
    // The 0x801 element has the same five rates as mode 1 plus the external clock entry.
    EXPECT_EQ(rates[1].count, 6u); // the flip-clock variant of mode 1

    const std::set<std::string> allowed = {"DrevikQuerySystemInfo", "DrevikQueryCapability", "DrevikReadConfig",
                                           "DrevikWriteConfig"};
    const auto log = CallLog();
    // Guards the loop below, which would pass without checking anything if the log were empty.
    EXPECT_GT(log.size(), 20u);
    for (const DrevikSimCall& c : log) {
        EXPECT_TRUE(allowed.count(c.operation)) << c.operation;
        EXPECT_EQ(c.handle, h) << c.operation; // the handle this process opened: one driver instance
        EXPECT_GE(c.status, 0) << c.operation << " " << c.selector;
    }
    EXPECT_EQ(DrevikSimCallCount("DrevikExecuteAction"), 0u);
    // The one open counted is the one made by Boot, so none of the queries opens a system for
    // itself.
    EXPECT_EQ(DrevikSimCallCount("DrevikOpenSystem"), 1u);
    Release(rates);
    Release(ranges);
}

} // namespace
