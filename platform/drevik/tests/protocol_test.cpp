// Systems, blocks, capabilities and commit rules of the simulated driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>

#include "sim_fixture.h"
#include "testkit/testkit.h"

using namespace simtest;

namespace {

// Checks the rules of the simulated driver, from opening systems to committing a configuration. A
// configuration text, or a file named in the environment, sets up the boards, and the tests then
// talk to them through handles. Written blocks go into a staged set, which reads and capability
// answers follow at once; a commit checks that set and, when it passes, makes it the committed
// one. Writing refuses a malformed block, such as a wrong size or channel number, while unsuitable
// values are refused at commit. The helper below turns a failed text lookup into an empty string.
std::string ErrorText(int32_t status) {
    char buf[260];
    int32_t n = DrevikGetErrorText(status, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf);
}

TEST(Systems, OpenCloseReopenAndStaleHandle) {
    // Configured without opening anything, since the test needs both systems still free.
    ASSERT_EQ(DrevikSimConfigure("[simulator]\nsystem_count = 2\n"), DREVIK_OK);
    EXPECT_EQ(DrevikGetSystemCount(), 2);
    uint32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(DrevikOpenSystem(&a, 0, 0, 0, 0), DREVIK_OK); // next free: 1
    EXPECT_EQ(DrevikOpenSystem(&b, 0, 0, 0, 0), DREVIK_OK); // next free: 2
    EXPECT_NE(a, b);
    // With both systems taken, three refusals stay apart: none free when the number is 0, busy
    // when an open system is named, and no such system for 3 out of 2.
    EXPECT_EQ(DrevikOpenSystem(&c, 0, 0, 0, 0), DREVIK_ERR_NO_FREE_SYSTEM);
    EXPECT_EQ(DrevikOpenSystem(&c, 0, 0, 0, 1), DREVIK_ERR_SYSTEM_BUSY);
    EXPECT_EQ(DrevikOpenSystem(&c, 0, 0, 0, 3), DREVIK_ERR_NO_SUCH_SYSTEM);
    EXPECT_EQ(DrevikOpenSystem(nullptr, 0, 0, 0, 1), DREVIK_ERR_ARGUMENT);

    EXPECT_EQ(DrevikCloseSystem(a), DREVIK_OK);
    EXPECT_EQ(DrevikCloseSystem(a), DREVIK_ERR_HANDLE);
    DrevikSystemInfo info{};
    info.size = sizeof info;
    EXPECT_EQ(DrevikQuerySystemInfo(a, &info), DREVIK_ERR_HANDLE); // stale
    EXPECT_EQ(DrevikGetAcquisitionStatus(a), DREVIK_ERR_HANDLE);

    EXPECT_EQ(DrevikOpenSystem(&c, 0, 0, 0, 1), DREVIK_OK);
    EXPECT_NE(c, a) << "a reopened system gets a fresh handle";
    EXPECT_EQ(DrevikQuerySystemInfo(c, &info), DREVIK_OK);
    // System 1 is open again, yet the old handle stays dead; otherwise a caller that kept it would
    // reach a system someone else has opened.
    EXPECT_EQ(DrevikQuerySystemInfo(a, &info), DREVIK_ERR_HANDLE);
}

TEST(Systems, RefusalsAndTheirTexts) {
    // A negative count is handed out as the status itself, by the count query and by opening
    // alike.
    ASSERT_EQ(DrevikSimConfigure("[simulator]\nsystem_count = -8\n"), DREVIK_OK);
    EXPECT_EQ(DrevikGetSystemCount(), DREVIK_ERR_NO_SYSTEM);
    uint32_t h = 0;
    EXPECT_EQ(DrevikOpenSystem(&h, 0, 0, 0, 0), DREVIK_ERR_NO_SYSTEM);
    EXPECT_EQ(ErrorText(-8), "No board system was found.");
    EXPECT_FALSE(ErrorText(-3).empty());
    EXPECT_FALSE(ErrorText(-9).empty());

    ASSERT_EQ(DrevikSimConfigure("[system 1]\nopen = refuse\n"), DREVIK_OK);
    EXPECT_EQ(DrevikOpenSystem(&h, 0, 0, 0, 1), DREVIK_ERR_OPEN_REFUSED);
    // Asking for the next free system reports the refusal of system 1 too, rather than that none
    // is free.
    EXPECT_EQ(DrevikOpenSystem(&h, 0, 0, 0, 0), DREVIK_ERR_OPEN_REFUSED);
}

TEST(ErrorText, BoundsAndUnknownStatus) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // The size includes the terminator: 5 bytes hold four characters and the zero at buf[4], and
    // the answer counts the characters alone.
    EXPECT_EQ(DrevikGetErrorText(DREVIK_ERR_NO_SYSTEM, buf, 5), 4);
    EXPECT_STREQ(buf, "No b");
    EXPECT_EQ(buf[5], 'x') << "nothing beyond the given size";
    EXPECT_LT(DrevikGetErrorText(-777, buf, sizeof buf), 0);
    // Status 0 is success and has no error text, so it is treated like an unknown status.
    EXPECT_LT(DrevikGetErrorText(0, buf, sizeof buf), 0);
    EXPECT_LT(DrevikGetErrorText(DREVIK_ERR_NO_SYSTEM, nullptr, 260), 0);
    EXPECT_LT(DrevikGetErrorText(DREVIK_ERR_NO_SYSTEM, buf, 0), 0);
}

TEST(Configuration, BadFileNamesFileLineAndProblem) {
    zt::testkit::TempDir dir;
    struct Case {
        const char* text;
        const char* expect; // part of the error text after "<file>:"
    } cases[] = {
        {"[simulator]\npace = slow\n", "2: bad value 'slow' for 'pace'"},
        {"[system 1]\n\n# fine\ncolour = red\n", "4: unknown key 'colour'"},
        {"[system 1 channel 3]\nwaveform = sine\n", "1: system 1 has only 2 channels"},
        {"[system 1]\nfail = Frobnicate 1 -5\n", "2: unknown operation 'Frobnicate'"},
        {"[system 1]\nrate\n", "2: expected 'key = value'"},
        {"[system one]\n", "1: unknown section"},
        {"[system 1 channel 1]\nfrequency = 1,5e3\n", "2: bad value '1,5e3' for 'frequency'"},
        {"[system 1]\nbytes_per_sample = 3\n", "2: bad value '3' for 'bytes_per_sample'"},
        {"[system 1 channel 2]\npattern_step = 1.5\n", "2: bad value '1.5' for 'pattern_step'"},
        {"[simulator]\nsystem_count = 2\n[system 3]\n", "3: system beyond system_count"},
    };
    for (const Case& c : cases) {
        auto path = dir / "sim.ini";
        zt::testkit::writeFile(path, c.text);
        // A null text below makes the driver read the file that this variable names, so it must be
        // set first.
        zt::testkit::ScopedEnv env("DREVIK_SIM", path.string());
        EXPECT_EQ(DrevikSimConfigure(nullptr), DREVIK_ERR_CONFIGURATION) << c.text;
        // The failure outlasts the call that met it: the next call answers the same status instead
        // of falling back to a default board.
        EXPECT_EQ(DrevikGetSystemCount(), DREVIK_ERR_CONFIGURATION);
        std::string text = ErrorText(DREVIK_ERR_CONFIGURATION);
        EXPECT_NE(text.find(path.string() + ":" + c.expect), std::string::npos) << text;
    }
    zt::testkit::ScopedEnv env("DREVIK_SIM", (dir / "missing.ini").string());
    EXPECT_EQ(DrevikSimConfigure(nullptr), DREVIK_ERR_CONFIGURATION);
    EXPECT_NE(ErrorText(DREVIK_ERR_CONFIGURATION).find("missing.ini:0: cannot read"), std::string::npos);
}

TEST(Configuration, SpecialFilesAreRefusedByNameWithoutBlocking) {
    zt::testkit::TempDir dir;
    for (const auto& special : zt::testkit::makeSpecialFiles(dir.path())) {
        // Opening some special files can wait for ever, a FIFO without a writer for one, so the
        // driver must turn them down with the same text as an unreadable file.
        zt::testkit::ScopedEnv env("DREVIK_SIM", special.path.string());
        EXPECT_EQ(DrevikSimConfigure(nullptr), DREVIK_ERR_CONFIGURATION) << special.kind;
        EXPECT_EQ(DrevikGetSystemCount(), DREVIK_ERR_CONFIGURATION) << special.kind;
        const std::string text = ErrorText(DREVIK_ERR_CONFIGURATION);
        EXPECT_NE(text.find(special.path.string() + ":0: cannot read the file"), std::string::npos)
            << special.kind << ": " << text;
    }
}

TEST(Configuration, DefaultsAndFileValues) {
    {
        // With the variable unset and a null text the built-in defaults apply: one system with two
        // channels, one trigger engine and 64 Mi samples.
        zt::testkit::ScopedEnv env("DREVIK_SIM", std::nullopt);
        ASSERT_EQ(DrevikSimConfigure(nullptr), DREVIK_OK);
        EXPECT_EQ(DrevikGetSystemCount(), 1);
        uint32_t h = Open();
        DrevikSystemInfo info{};
        info.size = sizeof info;
        ASSERT_EQ(DrevikQuerySystemInfo(h, &info), DREVIK_OK);
        EXPECT_EQ(info.boardType, 1793u);
        EXPECT_EQ(info.channels, 2u);
        EXPECT_EQ(info.triggerEngines, 1u);
        EXPECT_EQ(info.boards, 1u);
        EXPECT_EQ(info.memorySamples, int64_t(64) << 20);
        EXPECT_EQ(info.boardName[sizeof info.boardName - 1], '\0');
    }
    // Sizes take a binary suffix and rates an exponent: 8Mi becomes 8 x 1048576 = 8388608 samples
    // and 50e6 becomes 50000000.
    uint32_t h = Boot("[system 1]\ntype = 1537\nchannels = 4\ntriggers = 2\nmemory = 8Mi\nname = \"Alpha beta\"\n"
                       "boards = 2\nrate = 50e6\n[system 1 channel 3]\nrange = 500\nimpedance = 50\n"
                       "[system 1 trigger 2]\nsource = -1\nlevel = 25\n");
    DrevikSystemInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(DrevikQuerySystemInfo(h, &info), DREVIK_OK);
    EXPECT_EQ(info.boardType, 1537u);
    EXPECT_EQ(info.channels, 4u);
    EXPECT_EQ(info.triggerEngines, 2u);
    EXPECT_EQ(info.memorySamples, int64_t(8) << 20);
    EXPECT_STREQ(info.boardName, "Alpha beta");
    EXPECT_EQ(info.boards, 2u);
    // Nothing has been written yet, so this shows that the staged set starts from the configured
    // values.
    EXPECT_EQ(ReadAcq(h).sampleRate, 50000000);
    EXPECT_EQ(ReadChannel(h, 3).rangeMv, 500u);
    EXPECT_EQ(ReadChannel(h, 3).impedance, 50u);
    EXPECT_EQ(ReadTrigger(h, 2).source, -1);
    EXPECT_EQ(ReadTrigger(h, 2).level, 25);
}

TEST(Blocks, BadArgumentsWriteNothing) {
    uint32_t h = Boot("[system 1]\nchannels = 2\ntriggers = 1\n");
    // The size word and the number are planted in the first eight bytes of the block; the other
    // columns are the call's arguments and the status expected.
    struct Case {
        uint32_t type, selector, sizeWord, number;
        int32_t status;
    } cases[] = {
        {DREVIK_CFG_ACQUISITION, 2, 111, 0, DREVIK_ERR_SIZE},
        {DREVIK_CFG_ACQUISITION, 3, 112, 0, DREVIK_ERR_SELECTOR},
        {DREVIK_CFG_CHANNEL, 2, 48, 1, DREVIK_ERR_SIZE},
        {DREVIK_CFG_CHANNEL, 2, 32, 0, DREVIK_ERR_NUMBER},
        {DREVIK_CFG_CHANNEL, 2, 32, 3, DREVIK_ERR_NUMBER},
        {DREVIK_CFG_TRIGGER, 2, 48, 2, DREVIK_ERR_NUMBER},
        {DREVIK_CFG_TRIGGER, 10, 48, 1, DREVIK_ERR_SELECTOR},
        {DREVIK_CFG_STAMP_CLOCK, 2, 0, 0, DREVIK_ERR_SELECTOR},
        {DREVIK_CFG_RECORD_OVERHEAD, 10, 0, 0, DREVIK_ERR_SELECTOR},
        {7, 2, 112, 0, DREVIK_ERR_TYPE},
    };
    for (const Case& c : cases) {
        // Larger than the largest block, which has 112 bytes, so a write just past its end would
        // show as well.
        std::array<uint8_t, 128> buf;
        buf.fill(0xA5);
        std::memcpy(&buf[0], &c.sizeWord, 4);
        std::memcpy(&buf[4], &c.number, 4);
        auto before = buf;
        EXPECT_EQ(DrevikReadConfig(h, c.type, c.selector, buf.data()), c.status) << c.type << "/" << c.selector;
        EXPECT_EQ(buf, before) << "read wrote into a refused block";
        // Writing takes no selector, so a row that is wrong only in its selector would be a valid
        // write here. A stamp clock write is refused by type instead and is checked after the
        // loop.
        if (c.type == DREVIK_CFG_STAMP_CLOCK || c.type == DREVIK_CFG_RECORD_OVERHEAD || c.selector != 2) continue;
        EXPECT_EQ(DrevikWriteConfig(h, c.type, buf.data()), c.status);
        EXPECT_EQ(buf, before);
    }
    // The write refusals left the staged set alone.
    DrevikAcquisitionConfig a{};
    // Reads the staged set through the simulator's own interface, so the check does not depend on
    // the read call tested above.
    ASSERT_EQ(DrevikSimStagedBlock(h, DREVIK_CFG_ACQUISITION, 0, &a, sizeof a), DREVIK_OK);
    EXPECT_EQ(a.size, 112u);
    EXPECT_EQ(DrevikWriteConfig(h, DREVIK_CFG_STAMP_CLOCK, &a), DREVIK_ERR_TYPE);
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_ACQUISITION, 2, nullptr), DREVIK_ERR_ARGUMENT);
    EXPECT_EQ(DrevikExecuteAction(h, 5), DREVIK_ERR_ACTION);
}

TEST(Blocks, StampClockAndOverheadAnswersAndRefusals) {
    uint32_t h = Boot("[system 1]\nstamp_clock = 100e6\nrecord_overhead = 128\n");
    int64_t clock = 0;
    uint32_t overhead = 0;
    // These two answers are bare integers without a leading size word, eight bytes for the clock
    // and four for the overhead.
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_STAMP_CLOCK, DREVIK_SEL_STAMP_CLOCK, &clock), DREVIK_OK);
    EXPECT_EQ(clock, 100000000);
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_RECORD_OVERHEAD, DREVIK_SEL_RECORD_OVERHEAD, &overhead), DREVIK_OK);
    EXPECT_EQ(overhead, 128u);
    h = Boot("[system 1]\nstamp_clock = absent\nrecord_overhead = absent\n");
    // An absent value differs from a wrong selector: the request is well formed, and the board
    // simply has no answer.
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_STAMP_CLOCK, DREVIK_SEL_STAMP_CLOCK, &clock), DREVIK_ERR_UNSUPPORTED);
    EXPECT_EQ(DrevikReadConfig(h, DREVIK_CFG_RECORD_OVERHEAD, DREVIK_SEL_RECORD_OVERHEAD, &overhead), DREVIK_ERR_UNSUPPORTED);
}

TEST(Blocks, ReadBackIsByteIdenticalWithReservedBytes) {
    uint32_t h = Boot("[system 1]\nchannels = 2\n");
    std::mt19937 rng(1234);
    // Fills reserved and padding bytes too. The fixed seed above makes a failure repeatable.
    auto fill = [&](auto& block) {
        auto* p = reinterpret_cast<uint8_t*>(&block);
        for (size_t i = 0; i < sizeof block; ++i) p[i] = static_cast<uint8_t>(rng());
    };
    for (int round = 0; round < 20; ++round) {
        DrevikAcquisitionConfig a;
        fill(a);
        // Only the size and the channel or engine number must be right. The other fields stay
        // random, which also shows that writing does not judge values; that is left to the commit.
        a.size = sizeof a;
        DrevikChannelConfig c;
        fill(c);
        c.size = sizeof c;
        c.channel = 1 + round % 2;
        DrevikTriggerConfig t;
        fill(t);
        t.size = sizeof t;
        t.engine = 1;
        // The driver may alter a block in place while writing, as snapping does, so the comparison
        // needs copies made beforehand.
        auto a0 = a;
        auto c0 = c;
        auto t0 = t;
        ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_ACQUISITION, &a), DREVIK_OK);
        ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_CHANNEL, &c), DREVIK_OK);
        ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_TRIGGER, &t), DREVIK_OK);
        EXPECT_EQ(std::memcmp(&a, &a0, sizeof a), 0) << "keep mode changed a written block";
        DrevikAcquisitionConfig ra{};
        ra.size = sizeof ra;
        ASSERT_EQ(DrevikReadConfig(h, DREVIK_CFG_ACQUISITION, 2, &ra), DREVIK_OK);
        EXPECT_EQ(std::memcmp(&ra, &a0, sizeof ra), 0);
        DrevikChannelConfig rc{};
        rc.size = sizeof rc;
        rc.channel = c0.channel;
        ASSERT_EQ(DrevikReadConfig(h, DREVIK_CFG_CHANNEL, 2, &rc), DREVIK_OK);
        EXPECT_EQ(std::memcmp(&rc, &c0, sizeof rc), 0);
        DrevikTriggerConfig rt{};
        rt.size = sizeof rt;
        rt.engine = 1;
        ASSERT_EQ(DrevikReadConfig(h, DREVIK_CFG_TRIGGER, 2, &rt), DREVIK_OK);
        EXPECT_EQ(std::memcmp(&rt, &t0, sizeof rt), 0);
    }
}

TEST(Blocks, SnapMovesOnlyRateAndRange) {
    uint32_t h = Boot("[simulator]\nadjust = snap\n[system 1]\nrates = 1e6 10e6 100e6\nranges_1m = 200 2000 20000\n"
                       "ranges_50 = 500 5000\n");
    DrevikAcquisitionConfig a = ReadAcq(h);
    // 12 MHz lies 2 MHz from 10 and 88 MHz from 100, so it snaps to 10 MHz.
    a.sampleRate = 12000000;
    a.field80 = 777;
    a.reserved104[3] = 9;
    auto expect = a;
    expect.sampleRate = 10000000;
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_ACQUISITION, &a), DREVIK_OK);
    EXPECT_EQ(std::memcmp(&a, &expect, sizeof a), 0) << "snapped in place, nothing else touched";
    DrevikAcquisitionConfig staged = ReadAcq(h);
    EXPECT_EQ(std::memcmp(&staged, &expect, sizeof a), 0) << "and staged";

    a.externalClock = 1;
    a.sampleRate = 12345;
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_ACQUISITION, &a), DREVIK_OK);
    EXPECT_EQ(a.sampleRate, 12345) << "an external clock rate is the user's";

    DrevikChannelConfig c = ReadChannel(h, 1);
    // At 50 ohm, 3000 is 2500 away from 500 and 2000 away from 5000, so 5000 wins; at 1 MOhm the
    // list changes and the same 3000 goes to 2000.
    c.rangeMv = 3000;
    c.impedance = 50;
    c.reserved28 = 0xDEAD;
    auto ce = c;
    ce.rangeMv = 5000; // nearest offered at 50 ohm
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_CHANNEL, &c), DREVIK_OK);
    EXPECT_EQ(std::memcmp(&c, &ce, sizeof c), 0);
    c.impedance = 1000000;
    // Set again because the previous write replaced it with 5000 in place.
    c.rangeMv = 3000;
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_CHANNEL, &c), DREVIK_OK);
    EXPECT_EQ(c.rangeMv, 2000u);
    EXPECT_EQ(ReadChannel(h, 1).rangeMv, 2000u);
}

// Asks twice, because the number of entries is not known beforehand: the null buffer yields the
// size in bytes, and three rates at 40 bytes an entry give 120. The second call fills the entries.
std::vector<int64_t> RatesOf(uint32_t h) {
    uint32_t size = 0;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_SAMPLE_RATES, nullptr, &size), DREVIK_OK);
    std::vector<DrevikRateEntry> e(size / 40);
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_SAMPLE_RATES, e.data(), &size), DREVIK_OK);
    std::vector<int64_t> r;
    for (auto& x : e) r.push_back(x.rate);
    return r;
}

TEST(Capabilities, RatesFollowTheStagedMode) {
    // Modes 1 and 4 have lists of their own; a mode without one uses the plain list. The cases
    // below show that the bits 0x80 and 0x800 play no part in the choice.
    uint32_t h = Boot("[system 1]\nchannels = 4\nrates = 1e6 2e6\nrates_mode1 = 1e6 2e6 5e6\nrates_mode4 = 5e5\n");
    DrevikAcquisitionConfig a = ReadAcq(h);
    struct Case {
        uint32_t mode;
        std::vector<int64_t> rates;
    } cases[] = {{0x81, {1000000, 2000000, 5000000}}, {0x2, {1000000, 2000000}}, {0x804, {500000}}};
    for (const Case& c : cases) {
        a.mode = c.mode;
        // No commit follows: the staged mode alone decides the answer.
        ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_ACQUISITION, &a), DREVIK_OK);
        EXPECT_EQ(RatesOf(h), c.rates) << c.mode;
    }
}

TEST(Capabilities, RangesFollowTheStagedImpedance) {
    uint32_t h = Boot("[system 1]\nranges_50 = 500 1000\nranges_1M = 1000 10000\ndirect_adc_range = 800\n");
    // The low part of the id is the channel number, so 0x20002 asks for channel 2.
    auto ranges = [&](uint32_t id) {
        uint32_t size = 0;
        EXPECT_EQ(DrevikQueryCapability(h, id, nullptr, &size), DREVIK_OK);
        std::vector<DrevikRangeEntry> e(size / 40);
        EXPECT_EQ(DrevikQueryCapability(h, id, e.data(), &size), DREVIK_OK);
        std::vector<std::pair<uint32_t, uint32_t>> r;
        for (auto& x : e) r.push_back({x.millivolts, x.flags});
        return r;
    };
    DrevikChannelConfig c = ReadChannel(h, 2);
    c.impedance = 50;
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_CHANNEL, &c), DREVIK_OK);
    using V = std::vector<std::pair<uint32_t, uint32_t>>;
    // Flag 0x2 marks a range offered at 50 ohm and 0x1 one offered at 1 MOhm, so 1000, found in
    // both lists, carries 0x3. The direct range comes last with 0x8 at either impedance.
    EXPECT_EQ(ranges(0x20002), (V{{500, 0x2}, {1000, 0x3}, {800, 0x8}}));
    EXPECT_EQ(ranges(0x20001), (V{{1000, 0x3}, {10000, 0x1}, {800, 0x8}})) << "channel 1 is still at 1 MOhm";
    c.impedance = 1000000;
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_CHANNEL, &c), DREVIK_OK);
    EXPECT_EQ(ranges(0x20002), (V{{1000, 0x3}, {10000, 0x1}, {800, 0x8}}));

    uint32_t size = 80;
    DrevikValueEntry imp[2]{};
    ASSERT_EQ(DrevikQueryCapability(h, DREVIK_CAP_TRIGGER_IMPEDANCES, imp, &size), DREVIK_OK);
    EXPECT_EQ(size, 80u);
    EXPECT_EQ(imp[0].value, 50u);
    EXPECT_EQ(imp[1].value, 1000u);
}

TEST(Capabilities, NullBufferNullSizeWholeEntriesAndAbsentIds) {
    uint32_t h = Boot("[system 1]\nrates = 1e6 2e6 5e6\nabsent = 0x200000\nunipolar = absent\nmax_pre_mulrec = 4096\n");
    // Null size: presence only.
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_SAMPLE_RATES, nullptr, nullptr), DREVIK_OK);
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_EXTERNAL_CLOCK, nullptr, nullptr), DREVIK_OK);
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_UNIPOLAR, nullptr, nullptr), DREVIK_ERR_NO_CAPABILITY);
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_ENGINES_PER_CHANNEL, nullptr, nullptr), DREVIK_ERR_NO_CAPABILITY);
    EXPECT_EQ(DrevikQueryCapability(h, 0x20003, nullptr, nullptr), DREVIK_ERR_NO_CAPABILITY) << "no channel 3";
    // Null buffer: the size needed.
    uint32_t size = 0;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_SAMPLE_RATES, nullptr, &size), DREVIK_OK);
    EXPECT_EQ(size, 120u);
    // A buffer: whole entries up to the size, then the bytes written.
    std::array<uint8_t, 120> buf;
    buf.fill(0xCC);
    // 99 bytes hold two whole entries with 19 bytes left over; the third is left out, the size
    // comes back as 80 and the byte at 80 keeps its fill.
    size = 99;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_SAMPLE_RATES, buf.data(), &size), DREVIK_OK);
    EXPECT_EQ(size, 80u);
    EXPECT_EQ(buf[80], 0xCC);
    DrevikRateEntry second;
    std::memcpy(&second, &buf[40], 40);
    EXPECT_EQ(second.rate, 2000000);
    // Scalars.
    uint32_t v = 0;
    size = 4;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_MAX_PRE_MULREC, &v, &size), DREVIK_OK);
    EXPECT_EQ(v, 4096u);
    // A scalar cannot be cut the way a list can, so a buffer too short for its four bytes is an
    // error and not a shorter answer.
    size = 2;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_MAX_PRE_MULREC, &v, &size), DREVIK_ERR_BUFFER_SMALL);
    int64_t low = 0;
    size = 8;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_EXT_CLOCK_MIN, &low, &size), DREVIK_OK);
    EXPECT_EQ(low, 1000000);
    v = 0;
    size = 4;
    EXPECT_EQ(DrevikQueryCapability(h, DREVIK_CAP_TRANSFER_MARGIN, &v, &size), DREVIK_OK);
    EXPECT_EQ(v, 256u);
}

TEST(Commit, EachRuleHasItsStatusAndText) {
    // The base set passes the commit: depth 1024 plus pretrigger 512 needs 1536 samples, within
    // the segment of 2048. That is why a segment of 1536 still passes below and 1535 does not.
    const char* cfg = "[system 1]\nchannels = 2\ntriggers = 1\nmemory = 1Mi\nrates = 1e6 10e6\nrecord_overhead = 64\n"
                      "depth = 1024\nsegment = 2048\npretrigger = 512\nrate = 1e6\nmode = 2\n";
    using Edit = void (*)(DrevikAcquisitionConfig&, DrevikChannelConfig&, DrevikTriggerConfig&);
    // The lambdas capture nothing, so they convert to the plain function pointer that holds each
    // edit. A case disturbs one aspect of the valid set, so the status shows which rule answered.
    struct Case {
        const char* name;
        Edit edit;
        int32_t status;
    } cases[] = {
        {"valid", [](auto&, auto&, auto&) {}, DREVIK_OK},
        {"mode 3", [](auto& a, auto&, auto&) { a.mode = 3; }, DREVIK_ERR_COMMIT_MODE},
        {"mode 4 on two channels", [](auto& a, auto&, auto&) { a.mode = 4; }, DREVIK_ERR_COMMIT_MODE},
        {"rate not offered", [](auto& a, auto&, auto&) { a.sampleRate = 3000000; }, DREVIK_ERR_COMMIT_RATE},
        {"external clock any rate", [](auto& a, auto&, auto&) { a.sampleRate = 3000000; a.externalClock = 1; }, DREVIK_OK},
        {"external divider 0", [](auto& a, auto&, auto&) { a.externalClock = 1; a.clockDivider = 0; }, DREVIK_ERR_COMMIT_RATE},
        {"width 3", [](auto& a, auto&, auto&) { a.bytesPerSample = 3; }, DREVIK_ERR_COMMIT_WIDTH},
        {"width 4", [](auto& a, auto&, auto&) { a.bytesPerSample = 4; }, DREVIK_OK},
        {"segment short", [](auto& a, auto&, auto&) { a.segmentSize = 1535; }, DREVIK_ERR_COMMIT_SEGMENT},
        {"segment exact", [](auto& a, auto&, auto&) { a.segmentSize = 1536; }, DREVIK_OK},
        {"records 0", [](auto& a, auto&, auto&) { a.recordCount = 0; }, DREVIK_ERR_COMMIT_RECORDS},
        // 2 channels: 512 Ki per channel; (2048 + 32) x 252 = 524160 fits, x 253 does not.
        {"records fill memory", [](auto& a, auto&, auto&) { a.recordCount = 252; }, DREVIK_OK},
        {"records beyond memory", [](auto& a, auto&, auto&) { a.recordCount = 253; }, DREVIK_ERR_COMMIT_MEMORY},
        {"range not offered", [](auto&, auto& c, auto&) { c.rangeMv = 3000; }, DREVIK_ERR_COMMIT_RANGE},
        {"range not at 50 ohm", [](auto&, auto& c, auto&) { c.rangeMv = 20000; c.impedance = 50; }, DREVIK_ERR_COMMIT_RANGE},
        {"impedance 75", [](auto&, auto& c, auto&) { c.impedance = 75; }, DREVIK_ERR_COMMIT_RANGE},
        {"source channel 3", [](auto&, auto&, auto& t) { t.source = 3; }, DREVIK_ERR_COMMIT_TRIGGER_SOURCE},
        {"source external", [](auto&, auto&, auto& t) { t.source = -1; }, DREVIK_OK},
        {"level 101", [](auto&, auto&, auto& t) { t.level = 101; }, DREVIK_ERR_COMMIT_TRIGGER_LEVEL},
        {"level -100", [](auto&, auto&, auto& t) { t.level = -100; }, DREVIK_OK},
    };
    for (const Case& c : cases) {
        // Boots anew for each case, so neither staged nor committed values carry over from the one
        // before.
        uint32_t h = Boot(cfg);
        DrevikAcquisitionConfig a = ReadAcq(h);
        // The edit goes to channel 2, so the commit must look beyond the first channel to refuse
        // it.
        DrevikChannelConfig ch = ReadChannel(h, 2);
        DrevikTriggerConfig t = ReadTrigger(h, 1);
        c.edit(a, ch, t);
        ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_ACQUISITION, &a), DREVIK_OK);
        ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_CHANNEL, &ch), DREVIK_OK);
        ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_TRIGGER, &t), DREVIK_OK);
        EXPECT_EQ(Commit(h), c.status) << c.name;
        DrevikAcquisitionConfig committed{};
        ASSERT_EQ(DrevikSimCommittedBlock(h, DREVIK_CFG_ACQUISITION, 0, &committed, sizeof committed), DREVIK_OK);
        if (c.status == DREVIK_OK) {
            EXPECT_EQ(std::memcmp(&committed, &a, sizeof a), 0) << c.name;
        } else {
            EXPECT_EQ(committed.mode, 2u) << c.name << ": a refused commit keeps the committed set";
            EXPECT_FALSE(ErrorText(c.status).empty()) << c.name;
        }
    }
}

} // namespace
