// ZTBoardConfig against the simulated board, and the engine's driver-access services.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/ZTBoardConfig.h"
#include "engine/ZTEngineServices.h"
#include "testkit/testkit.h"
#include "win/pages.h"

namespace {

// The simulator's test interface, reached in the library the loader bound.
struct Sim {
    // decltype only names the type of the simulator function and links no symbol; the addresses
    // are looked up at run time. They stay null when the lookup fails.
    decltype(&DrevikSimConfigure) configure = nullptr;
    decltype(&DrevikSimFailCall) failCall = nullptr;
    decltype(&DrevikSimStagedBlock) stagedBlock = nullptr;

    static const Sim& Get() {
        // The lookup runs once for the whole test program, so a load error is reported in the
        // first test that gets here. Later tests see the same stored result and stop at the null
        // check in SetUp.
        static Sim sim = [] {
            Sim s;
            std::string error;
            if (!drevik::LoadDriver(&error)) ADD_FAILURE() << error;
            // RTLD_NOLOAD returns a handle only for a library that is already loaded, so
            // LoadDriver has to run first. The tests then configure the same instance that
            // DrevikApi() calls into, not a second copy with its own state.
            void* lib = dlopen(drevik::DriverPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
            if (!lib) return s;
            s.configure = reinterpret_cast<decltype(&DrevikSimConfigure)>(dlsym(lib, "DrevikSimConfigure"));
            s.failCall = reinterpret_cast<decltype(&DrevikSimFailCall)>(dlsym(lib, "DrevikSimFailCall"));
            s.stagedBlock = reinterpret_cast<decltype(&DrevikSimStagedBlock)>(dlsym(lib, "DrevikSimStagedBlock"));
            return s;
        }();
        return sim;
    }
};

// Each test configures the simulated board through Open, then builds ZTBoardConfig objects from
// info_. A missing simulator entry ends the test in SetUp, before its body could call a null
// pointer.
class BoardConfig : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(Sim::Get().configure, nullptr); }
    // gtest destroys the fixture and its services_ member after TearDown, so the registered
    // pointer is cleared while the object still exists.
    void TearDown() override { ZTSetEngineServices(nullptr); }

    // Configures the simulator, opens system 1 and reads its information.
    uint32_t Open(const std::string& text) {
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function that returns a handle. A failure here is recorded and the test runs on.
        EXPECT_EQ(Sim::Get().configure(text.c_str()), DREVIK_OK) << text;
        uint32_t h = 0;
        EXPECT_EQ(DrevikApi().OpenSystem(&h, 0, 0, 0, 1), DREVIK_OK);
        // Clearing first matters in tests that call Open in a loop: nothing from the previous
        // board is left in the structure. The size field is filled in before the query.
        info_ = {};
        info_.size = sizeof info_;
        EXPECT_EQ(DrevikApi().QuerySystemInfo(h, &info_), DREVIK_OK);
        return h;
    }
    void HwTimeoutSwitch(bool on) {
        services_ = std::make_unique<ZTEngineServices>(on);
        ZTSetEngineServices(services_.get());
    }

    DrevikSystemInfo info_{};
    // The fixture owns the object because ZTSetEngineServices is given only a raw pointer, which
    // has to stay valid while config objects use it.
    std::unique_ptr<ZTEngineServices> services_;
};

TEST_F(BoardConfig, ConstructionStartsFromTheSystemInformation) {
    Open("[system 1]\nchannels = 3\ntriggers = 2\n");
    ZTBoardConfig c(info_);
    EXPECT_EQ(c.GetChannelCount(), 3u);
    EXPECT_EQ(c.GetTriggerCount(), 2u);
    EXPECT_EQ(c.GetAcquisition().size, 112u);
    EXPECT_EQ(c.GetSuperResFactor(), 1u);
    EXPECT_EQ(c.GetTriggerTimeout(), 10000u);
    EXPECT_EQ(c.GetTimeStampBits(), 0u);
    // Until ReadFromDriver has run, the stamp has 0 bits and the tick is that of a 133 MHz clock.
    EXPECT_DOUBLE_EQ(c.GetTimeStampTick(), 1.0 / 133000000.0);
    EXPECT_GT(c.GetCounterFrequency(), 0);
    ZTBoardConfig copy(c);
    EXPECT_TRUE(copy.Equals(c));
    EXPECT_EQ(copy.GetChannelCount(), 3u);
}

// The depth is 8160 for types 1536 and 1537 and 8192 for the other types here. With pre-trigger
// on, the room is max_pre_mulrec divided by the mode's channels, held to the depth: 130880 / 2 =
// 65440 becomes 8160, while 4096 / 2 = 2048 stays and gives a segment of 8192 + 2048 = 10240.
TEST_F(BoardConfig, InitAcquisitionDepthAndRoomPerBoardType) {
    struct Case {
        uint32_t type, mode, maxPre;
        bool enable;
        int64_t depth, field, segment;
    } cases[] = {
        {1536, 2, 130880, true, 8160, 8160, 16320},
        {1537, 1, 130880, false, 8160, 0, 8160},
        {1793, 2, 130880, true, 8192, 8192, 16384},
        {4097, 2, 4096, true, 8192, 2048, 10240},
        {1793, 4, 4096, false, 8192, 0, 8192},
        {1793, 0, 4096, true, 8192, 4096, 12288}, // mode channels 0 count as 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.type) + " mode " + std::to_string(k.mode));
        uint32_t h = Open("[system 1]\nchannels = 4\ntype = " + std::to_string(k.type) + "\nmode = " +
                          std::to_string(k.mode) + "\nmax_pre_mulrec = " + std::to_string(k.maxPre) + "\n");
        ZTBoardConfig c(info_);
        c.InitAcquisition(h, k.enable);
        EXPECT_EQ(c.GetPostTriggerSize(), k.depth);
        EXPECT_EQ(c.GetPreTriggerField(), k.field);
        EXPECT_EQ(c.GetSegmentSize(), k.segment);
        EXPECT_EQ(c.GetTriggerTimeout(), 10000u);
        // The block went to the driver as it stands.
        DrevikAcquisitionConfig staged{};
        // No commit is made in this test, so the comparison is with the block the driver holds as
        // staged.
        ASSERT_EQ(Sim::Get().stagedBlock(h, DREVIK_CFG_ACQUISITION, 0, &staged, sizeof staged), DREVIK_OK);
        DrevikAcquisitionConfig mine = c.GetAcquisition();
        // A byte comparison also covers reserved fields, which a check of single members would
        // miss.
        EXPECT_EQ(std::memcmp(&staged, &mine, sizeof mine), 0);
    }
}

TEST_F(BoardConfig, InitAcquisitionFallsBackToDefaultsWhenTheReadFails) {
    // Both configured values differ from the fallback ones, so 10000000 and -4 below can only come
    // from the defaults and not from a read that succeeded after all.
    uint32_t h = Open("[system 1]\nrate = 1e6\nsample_offset = 0\n");
    ASSERT_EQ(Sim::Get().failCall("DrevikReadConfig", DREVIK_CFG_ACQUISITION, 1, -9), DREVIK_OK);
    ZTBoardConfig c(info_);
    // The failed read does not end the set-up: a full default block is put in place and the depth
    // of 8192 is still applied on top.
    c.InitAcquisition(h, true);
    DrevikAcquisitionConfig a = c.GetAcquisition();
    EXPECT_EQ(a.sampleRate, 10000000);
    EXPECT_EQ(a.clockDivider, 1u);
    EXPECT_EQ(a.mode, 2u);
    EXPECT_EQ(a.sampleBits, 14u);
    EXPECT_EQ(a.sampleResolution, -32768);
    EXPECT_EQ(a.bytesPerSample, 2u);
    EXPECT_EQ(a.recordCount, 1u);
    EXPECT_EQ(a.field72, 1u);
    EXPECT_EQ(a.sampleOffset, -4);
    EXPECT_EQ(a.field100, 16u);
    EXPECT_EQ(a.depth, 8192);
}

TEST_F(BoardConfig, DepthAndPreTriggerLimits) {
    // 64 Ki samples over two mode channels: a limit of 32768 per channel.
    uint32_t h = Open("[system 1]\nmemory = 64Ki\nmode = 2\nmax_pre_mulrec = 8192\n");
    // The room starts at 8192 / 2 = 4096 and the depth takes precedence over it. Depth 30000 plus
    // 4096 is 34096, over the limit of 32768, so the room shrinks to 2768; depth 40000 is itself
    // cut to 32768 and leaves none. A request for 30000 on depth 8192 is cut to 24576.
    struct Case {
        const char* name;
        bool preEnabled;
        int64_t preRequest; // -1: leave as InitAcquisition set it
        int64_t depth;      // -1: leave
        int64_t wantDepth, wantSegment, wantField;
    } cases[] = {
        {"pre-trigger -5 stores 0", true, -5, -1, 8192, 8192, 0},
        {"pre-trigger cut at the limit", true, 30000, -1, 8192, 32768, 24576},
        {"depth above the limit", true, -1, 40000, 32768, 32768, 0},
        {"depth cut keeps the room that fits", true, -1, 30000, 30000, 32768, 2768},
        {"dept: pre-trigger off stays off", false, 4096, 30000, 30000, 32768, 0},
        {"depth within the limit", true, -1, 10000, 10000, 14096, 4096},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ZTBoardConfig c(info_);
        c.InitAcquisition(h, k.preEnabled); // depth 8192, room 4096
        // The pre-trigger request goes first so that the depth change has to fit around it. In the
        // "off" row the segment still grows to 32768 by the 2768 that fit, while the field given
        // to the board stays 0.
        if (k.preRequest != -1) c.SetPreTriggerSize(k.preRequest, k.preEnabled);
        if (k.depth != -1) c.SetPostTriggerSize(k.depth);
        EXPECT_EQ(c.GetPostTriggerSize(), k.wantDepth);
        EXPECT_EQ(c.GetSegmentSize(), k.wantSegment);
        EXPECT_EQ(c.GetPreTriggerField(), k.wantField);
        // The pre-trigger size is what the segment holds beyond the depth, not the field. The two
        // differ when pre-trigger is off: 2768 against 0 in the fifth row.
        EXPECT_EQ(c.GetPreTriggerSize(), c.GetSegmentSize() - c.GetPostTriggerSize());
    }
    // Mode channels 0 count as one in the limit.
    ZTBoardConfig c(info_);
    c.InitAcquisition(h, true);
    // This mode word has no channel bits set, so the limit is the full 65536. The room is still
    // 4096 from InitAcquisition; 65000 + 4096 exceeds the limit, which leaves 65536 - 65000 = 536.
    c.SetMode(0x80);
    c.SetPostTriggerSize(65000);
    EXPECT_EQ(c.GetSegmentSize(), 65536);
    EXPECT_EQ(c.GetPreTriggerField(), 536);
    EXPECT_EQ(c.GetMemoryPerChannel(), 65536);
}

TEST_F(BoardConfig, TriggerTimeoutsWithAndWithoutHardwareTimeout) {
    // Below 1000000 us, with the switch on, the board gets the time in tenths of a microsecond
    // (999999 becomes 9999990) and the software wait is a fixed 2 s. From 1000000 us up, or with
    // the switch off, the field is -1 and the software wait carries the time itself. 0xFFFFFFFF
    // waits without limit, and 0 does not wait.
    struct Case {
        bool hwSwitch;
        uint32_t us;
        int64_t field, waitTicks;
    } cases[] = {
        {true, 999999, 9999990, 2000000000},
        {true, 1000000, -1, 1000000000},
        {true, 0xFFFFFFFFu, -1, std::numeric_limits<int64_t>::max()},
        {false, 999999, -1, 999999000},
        {false, 0, -1, 0},
    };
    uint32_t h = Open("[system 1]\n");
    (void)h;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.us) + (k.hwSwitch ? " hw" : " sw"));
        HwTimeoutSwitch(k.hwSwitch);
        ZTBoardConfig c(info_);
        EXPECT_EQ(c.IsHwTimeoutEnabled(), k.hwSwitch);
        EXPECT_EQ(c.GetHwTimeoutSwitch(), k.hwSwitch);
        c.SetTriggerTimeout(k.us);
        EXPECT_EQ(c.GetHwTimeoutField(), k.field);
        // The wait is kept in counter ticks; the factor turns it into nanoseconds, the unit of the
        // table.
        EXPECT_EQ(c.GetSoftwareTriggerWait() * (1000000000 / c.GetCounterFrequency()), k.waitTicks);
    }
}

TEST_F(BoardConfig, ReadFromDriverAndTheTimeStampClock) {
    uint32_t h = Open("[system 1]\nchannels = 2\nstamp_clock = 80e6\n[system 1 channel 2]\nrange = 500\n"
                      "[system 1 trigger 1]\nlevel = 33\n");
    ZTBoardConfig c(info_);
    ASSERT_TRUE(c.ReadFromDriver(h));
    DrevikChannelConfig ch{};
    ASSERT_TRUE(c.GetChannel(2, ch));
    EXPECT_EQ(ch.rangeMv, 500u);
    DrevikTriggerConfig t{};
    ASSERT_TRUE(c.GetTrigger(1, t));
    EXPECT_EQ(t.level, 33);
    // The stamp width and clock come from the driver read; both replace the values set at
    // construction.
    EXPECT_EQ(c.GetTimeStampBits(), 44u);
    EXPECT_DOUBLE_EQ(c.GetTimeStampTick(), 1.0 / 80e6);

    // A failing time-stamp read: 0 bits and the default tick, still success; it compares equal.
    ASSERT_EQ(Sim::Get().failCall("DrevikReadConfig", DREVIK_CFG_STAMP_CLOCK, 1, -118), DREVIK_OK);
    ZTBoardConfig d(info_);
    ASSERT_TRUE(d.ReadFromDriver(h));
    EXPECT_EQ(d.GetTimeStampBits(), 0u);
    EXPECT_DOUBLE_EQ(d.GetTimeStampTick(), 1.0 / 133000000.0);
    EXPECT_TRUE(d.Equals(c)) << "the time-stamp clock is no part of the comparison";
    // The timeout does take part in the comparison: 20000 here against the 10000 that c still has
    // from construction.
    d.SetTriggerTimeout(20000);
    EXPECT_TRUE(d.NotEquals(c));

    // A failing channel read stops there: channel 1 read, channel 2 and the triggers not.
    ASSERT_EQ(Sim::Get().failCall("DrevikReadConfig", DREVIK_CFG_CHANNEL, 2, -9), DREVIK_OK);
    ZTBoardConfig e(info_);
    // A false result leaves the object partly filled, since blocks read before the failure are not
    // rolled back. Channel 2 keeps its zeros, and trigger 1 shows level 0 instead of the
    // configured 33.
    EXPECT_FALSE(e.ReadFromDriver(h));
    ASSERT_TRUE(e.GetChannel(1, ch));
    EXPECT_EQ(ch.channel, 1u);
    EXPECT_EQ(ch.rangeMv, 2000u);
    ASSERT_TRUE(e.GetChannel(2, ch));
    EXPECT_EQ(ch.rangeMv, 0u);
    ASSERT_TRUE(e.GetTrigger(1, t));
    EXPECT_EQ(t.level, 0);
}

TEST_F(BoardConfig, EditsCommittedAndReadBackCompareEqual) {
    uint32_t h = Open("[system 1]\nchannels = 2\nrates = 1e6 10e6\nrate = 1e6\nmode = 2\n");
    ZTBoardConfig pending(info_);
    ASSERT_TRUE(pending.ReadFromDriver(h));
    pending.InitAcquisition(h, true);
    // The new rate is one of the two in the board's rates list, and differs from the current 1e6,
    // so the round trip has a real change to carry.
    pending.SetSampleRate(10000000);
    EXPECT_TRUE(pending.SetChannelRange(2, 500));
    EXPECT_TRUE(pending.SetChannelImpedance(2, 50));
    EXPECT_TRUE(pending.SetTriggerLevel(1, -40));
    EXPECT_TRUE(pending.SetTriggerSource(1, 2));
    ZTBoardConfig work(pending);
    DrevikAcquisitionConfig a = work.GetAcquisition();
    ASSERT_EQ(DrevikApi().WriteConfig(h, DREVIK_CFG_ACQUISITION, &a), DREVIK_OK);
    for (uint32_t n = 1; n <= 2; ++n) {
        DrevikChannelConfig ch{};
        ASSERT_TRUE(work.GetChannel(n, ch));
        // Size and number tell the driver which block it is given. The setters do not fill them
        // in: a block that was only edited, not read, has zero in both.
        ch.size = sizeof ch;
        ch.channel = n;
        ASSERT_EQ(DrevikApi().WriteConfig(h, DREVIK_CFG_CHANNEL, &ch), DREVIK_OK);
    }
    DrevikTriggerConfig t{};
    ASSERT_TRUE(work.GetTrigger(1, t));
    t.size = sizeof t;
    t.engine = 1;
    ASSERT_EQ(DrevikApi().WriteConfig(h, DREVIK_CFG_TRIGGER, &t), DREVIK_OK);
    ASSERT_EQ(DrevikApi().ExecuteAction(h, DREVIK_ACTION_COMMIT), DREVIK_OK);
    ZTBoardConfig active(info_);
    // Starting from a copy means that whatever ReadFromDriver leaves alone already matches, so the
    // comparison turns on the values the driver gives back.
    active.CopyFrom(pending);
    ASSERT_TRUE(active.ReadFromDriver(h));
    EXPECT_TRUE(active.Equals(pending)) << "the driver kept every value, reserved bytes included";
    EXPECT_TRUE(pending.Equals(active));
}

// The config is built but not read from the driver, so its channel and trigger blocks are all
// zero. After one setter call the whole block must be zero except for the word at the given
// offset, which catches a setter that writes to the wrong place or touches a neighbour.
TEST_F(BoardConfig, SettersWriteOneWordAndRefuseMissingBlocks) {
    Open("[system 1]\nchannels = 2\ntriggers = 1\n");
    ZTBoardConfig c(info_);
    ZTBoardConfig before(c);
    using Set = bool (*)(ZTBoardConfig&);
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        Set set;
        size_t offset; // of the changed word in the block
        bool channel;
        uint32_t n;
        // Signed settings are listed as their 32-bit pattern, for instance -300 as 0xFFFFFED4,
        // since the check compares bytes.
        uint32_t word;
    } cases[] = {
        {"config word", [](ZTBoardConfig& x) { return x.SetChannelConfigWord(2, 0x6); }, 8, true, 2, 0x6},
        {"range", [](ZTBoardConfig& x) { return x.SetChannelRange(1, 5000); }, 12, true, 1, 5000},
        {"impedance", [](ZTBoardConfig& x) { return x.SetChannelImpedance(2, 50); }, 16, true, 2, 50},
        {"filter", [](ZTBoardConfig& x) { return x.SetChannelFilter(1, 1); }, 20, true, 1, 1},
        {"dc offset", [](ZTBoardConfig& x) { return x.SetChannelDcOffset(2, -300); }, 24, true, 2, uint32_t(-300)},
        {"condition", [](ZTBoardConfig& x) { return x.SetTriggerCondition(1, 1); }, 8, false, 1, 1},
        {"level", [](ZTBoardConfig& x) { return x.SetTriggerLevel(1, -55); }, 12, false, 1, uint32_t(-55)},
        {"source", [](ZTBoardConfig& x) { return x.SetTriggerSource(1, -1); }, 16, false, 1, uint32_t(-1)},
        {"ext coupling", [](ZTBoardConfig& x) { return x.SetTriggerCoupling(1, 2); }, 20, false, 1, 2},
        {"ext range", [](ZTBoardConfig& x) { return x.SetTriggerRange(1, 10000); }, 24, false, 1, 10000},
        {"ext impedance", [](ZTBoardConfig& x) { return x.SetTriggerImpedance(1, 50); }, 28, false, 1, 50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Going back to the untouched state keeps one row's change out of the next row's block.
        c.CopyFrom(before);
        ASSERT_TRUE(k.set(c));
        // 32 and 48 are the byte sizes of the channel and trigger blocks. The copies below use
        // sizeof b, so these numbers have to change together with the structures.
        std::vector<uint8_t> want(k.channel ? 32 : 48, 0), got(want.size());
        std::memcpy(&want[k.offset], &k.word, 4);
        if (k.channel) {
            DrevikChannelConfig b{};
            ASSERT_TRUE(c.GetChannel(k.n, b));
            std::memcpy(got.data(), &b, sizeof b);
        } else {
            DrevikTriggerConfig b{};
            ASSERT_TRUE(c.GetTrigger(k.n, b));
            std::memcpy(got.data(), &b, sizeof b);
        }
        EXPECT_EQ(got, want);
        EXPECT_TRUE(c.NotEquals(before));
    }
    // Channels and triggers count from 1, so both 0 and count + 1 are refused.
    EXPECT_FALSE(c.SetChannelRange(3, 500));
    EXPECT_FALSE(c.SetChannelRange(0, 500));
    EXPECT_FALSE(c.SetTriggerLevel(2, 10));
    // Invert flags count from 0, unlike the channel blocks: with two channels, index 2 is already
    // out of range.
    EXPECT_FALSE(c.SetChannelInvert(2, 1));
    EXPECT_FALSE(c.SetChannelDcOffset(3, 1));

    // A factor of 0 is stored as 1.
    c.SetSuperResFactor(0);
    EXPECT_EQ(c.GetSuperResFactor(), 1u);
    c.SetSuperResFactor(4);
    EXPECT_EQ(c.GetSuperResFactor(), 4u);
    // Power-on and reference clock are bits in the mode word, set and cleared without disturbing
    // the rest: 0x402 with power on is 0x482, and dropping the reference clock's 0x400 leaves
    // 0x82.
    c.SetMode(0x402);
    c.SetPowerOn(true);
    EXPECT_TRUE(c.IsPowerOn());
    EXPECT_TRUE(c.IsReferenceClock());
    c.SetReferenceClock(false);
    EXPECT_EQ(c.GetMode(), 0x82u);
    c.SetExternalClock(true);
    EXPECT_EQ(c.GetExternalClock(), 1u);
}

TEST_F(BoardConfig, SampleInterval) {
    Open("[system 1]\n");
    ZTBoardConfig c(info_);
    c.SetSampleRate(100000000);
    EXPECT_DOUBLE_EQ(c.GetSampleIntervalNs(), 10.0);
    // A rate of 0 gives a fixed 1000 ns instead of a division by zero.
    c.SetSampleRate(0);
    EXPECT_DOUBLE_EQ(c.GetSampleIntervalNs(), 1000.0);
    c.SetSampleRate(50000000);
    c.SetExternalClock(true);
    // With the external clock on, the divider is in thousandths: 50 MHz is 20 ns, and 2000 / 1000
    // doubles it to 40 ns.
    c.SetExtClockDivider(2000);
    EXPECT_DOUBLE_EQ(c.GetSampleIntervalNs(), 40.0);
}

TEST_F(BoardConfig, CopyAndCompareAcrossChannelCounts) {
    Open("[system 1]\nchannels = 2\n");
    DrevikSystemInfo two = info_;
    DrevikSystemInfo four = info_;
    // Only the channel count is changed, so any refusal to copy or compare comes from the
    // differing counts.
    four.channels = 4;
    ZTBoardConfig a(two), b(four);
    ASSERT_TRUE(a.SetChannelRange(1, 777));
    // Index 0 is the first channel's flag, as invert flags count from 0.
    ASSERT_TRUE(a.SetChannelInvert(0, 1));
    a.SetSuperResFactor(8);
    b.CopyFrom(a);
    DrevikChannelConfig ch{};
    ASSERT_TRUE(b.GetChannel(1, ch));
    EXPECT_EQ(ch.rangeMv, 0u) << "channel blocks are not copied between different counts";
    EXPECT_EQ(b.GetChannelInvert(0), 0u) << "nor are invert flags";
    EXPECT_EQ(b.GetSuperResFactor(), 8u);
    EXPECT_EQ(b.GetChannelCount(), 4u) << "the arrays keep their own counts";
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.Equals(a));
    // Source and target are the same object and so share one lock; the copy must neither hang nor
    // lose values.
    a.CopyFrom(a);
    EXPECT_EQ(a.GetSuperResFactor(), 8u);
}

TEST_F(BoardConfig, RefusedPagesThrowATypedError) {
    Open("[system 1]\n");
    // The forced failure applies to one page commit only, so the second construction below goes
    // through and shows that the first left nothing behind.
    zt::win::failNextCommit();
    EXPECT_THROW(ZTBoardConfig c(info_), ZTBoardConfigAllocError);
    ZTBoardConfig ok(info_);
    EXPECT_EQ(ok.GetChannelCount(), 2u);
}

// Two objects are compared and copied in both directions at once. If each call locked its own
// object first and the argument second, two threads could each hold one lock and wait for the
// other, and the test would hang. It passes by finishing.
TEST_F(BoardConfig, OppositeOrderCompareAndCopyAgainstAWriterFinish) {
    Open("[system 1]\nchannels = 2\n");
    ZTBoardConfig a(info_), b(info_);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (uint32_t i = 0; !stop; ++i) {
            a.SetChannelRange(1 + i % 2, i);
            a.SetTriggerLevel(1, int32_t(i % 100));
            // Taken after the calls on a have returned and released at the end of each round, so
            // this thread keeps only b locked across a call.
            ZTBoardConfigLock lock(b);
            b.SetRecordCount(i); // the lock is recursive
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            (void)a.Equals(b);
            ++rounds;
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            (void)b.Equals(a);
            ++rounds;
        }
    });
    threads.emplace_back([&] {
        while (!stop) {
            b.CopyFrom(a);
            a.CopyFrom(b);
            ++rounds;
        }
    });
    // The loop below runs for at least 300 ms and also until 100 rounds are done, so a slow
    // machine still exercises the locks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until || rounds < 100) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    // The writer has to be gone before the final copy and compare, or a could change between the
    // two.
    for (auto& t : threads) t.join();
    // A copy taken under both locks is whole: equal right after.
    b.CopyFrom(a);
    EXPECT_TRUE(a.Equals(b));
}

TEST_F(BoardConfig, DefaultBoardCommitsCapturesAndReportsItsWindow) {
    // The built-in board at real pace, set up the way the capture control does it.
    zt::testkit::ScopedEnv noFile("DREVIK_SIM", std::nullopt);
    ASSERT_EQ(Sim::Get().configure(nullptr), DREVIK_OK);
    ASSERT_EQ(DrevikApi().GetSystemCount(), 1);
    uint32_t h = 0;
    ASSERT_EQ(DrevikApi().OpenSystem(&h, 0, 0, 0, 0), DREVIK_OK);
    info_.size = sizeof info_;
    ASSERT_EQ(DrevikApi().QuerySystemInfo(h, &info_), DREVIK_OK);
    ZTBoardConfig pending(info_);
    ASSERT_TRUE(pending.ReadFromDriver(h));
    pending.InitAcquisition(h, true);
    DrevikAcquisitionConfig a = pending.GetAcquisition();
    a.field100 = 16;
    ASSERT_EQ(DrevikApi().WriteConfig(h, DREVIK_CFG_ACQUISITION, &a), DREVIK_OK);
    ASSERT_EQ(DrevikApi().ExecuteAction(h, DREVIK_ACTION_COMMIT), DREVIK_OK) << "the defaults pass the board's checks";
    {
        // The scope covers the start call alone; its end gives driver access back before the
        // polling begins.
        ZTDriverAccessScope scope;
        ASSERT_EQ(DrevikApi().ExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    }
    int32_t status = 1;
    // The deadline turns a capture that never completes into a failed assertion on the last status
    // instead of an endless loop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((status = DrevikApi().GetAcquisitionStatus(h)) != DREVIK_STATUS_COMPLETE && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(status, DREVIK_STATUS_COMPLETE);
    uint32_t margin = 0, size = sizeof margin;
    ASSERT_EQ(DrevikApi().QueryCapability(h, DREVIK_CAP_TRANSFER_MARGIN, &margin, &size), DREVIK_OK);
    DrevikTransferRequest rq{};
    rq.channel = 1;
    rq.mode = DREVIK_TRANSFER_SAMPLES;
    rq.record = 1;
    // Positions count from the trigger, so pre-trigger samples are negative. The request
    // deliberately runs past the segment by the margin, and no destination is set: this first call
    // only reports the window that is really available, from minus the pre-trigger field up to the
    // depth.
    rq.first = -pending.GetPreTriggerSize();
    rq.length = pending.GetSegmentSize() + margin;
    DrevikTransferResult res{};
    ASSERT_EQ(DrevikApi().TransferData(h, &rq, &res), DREVIK_OK);
    EXPECT_EQ(res.actualFirst, -pending.GetPreTriggerField());
    EXPECT_EQ(res.actualFirst + res.actualLength, pending.GetPostTriggerSize());
    // The buffer is sized from the reported window, and the second request asks for exactly that
    // window, so the transfer fits.
    std::vector<int16_t> samples(size_t(res.actualLength));
    rq.first = res.actualFirst;
    rq.length = res.actualLength;
    rq.destination = reinterpret_cast<uintptr_t>(samples.data());
    ASSERT_EQ(DrevikApi().TransferData(h, &rq, &res), DREVIK_OK);
    const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_LT(*lo, -1000) << "a signal, not silence";
    EXPECT_GT(*hi, 1000);
}

TEST(DriverAccess, BoundedWaitAndCallAnyway) {
    ZTEngineServices services(false, 50);
    ZTSetEngineServices(&services);
    ASSERT_TRUE(services.LockDriverAccess());
    // -1 is neither outcome, so a thread that stored nothing would show up in the checks.
    std::atomic<int> other{-1};
    std::thread t([&] {
        auto t0 = std::chrono::steady_clock::now();
        ZTDriverAccessScope scope; // times out, lets the call go ahead, releases nothing
        auto waited = std::chrono::steady_clock::now() - t0;
        other = scope.IsLocked() ? 1 : 0;
        // The configured wait is 50 ms; the bound of 40 leaves slack for timer resolution.
        EXPECT_GE(waited, std::chrono::milliseconds(40));
    });
    // Joining before the unlock means the lock was held during the thread's entire wait, so it can
    // only have timed out.
    t.join();
    EXPECT_EQ(other.load(), 0);
    services.UnlockDriverAccess();
    std::thread t2([&] {
        ZTDriverAccessScope scope;
        other = scope.IsLocked() ? 1 : 0;
    });
    t2.join();
    EXPECT_EQ(other.load(), 1);
    EXPECT_EQ(services.GetDriverTimeoutMs(), 50u);
    // This test has no fixture to unregister the local object, so it must do so before services
    // goes out of scope. The getter still returns a usable object afterwards, with the hardware
    // time-out switch off.
    ZTSetEngineServices(nullptr);
    EXPECT_FALSE(ZTGetEngineServices().IsHwTimeoutSwitch());
    EXPECT_EQ(ZTEngineServices().GetDriverTimeoutMs(), 100u);
}

} // namespace
