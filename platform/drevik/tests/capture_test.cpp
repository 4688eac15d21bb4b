// Capture timing of the simulated board on the manual and fast clocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim_fixture.h"

using namespace simtest;

namespace {

// 1 MS/s, 1000-sample records (1 ms), 100 samples of pre-trigger room; channel 1 a 1 kHz sine.
std::string Config(const std::string& pace, const std::string& extra = "") {
    // Settings in extra land at the end of the system section, because the channel header follows
    // them. With record_step at 0 and a 1 kHz sine, crossing times can be worked out from the
    // start of the capture.
    return "[simulator]\npace = " + pace +
           "\n[system 1]\nrates = 1e6\nrate = 1e6\nmode = 2\ndepth = 1000\nsegment = 2000\npretrigger = 100\n" + extra +
           "\n[system 1 channel 1]\nwaveform = sine\nfrequency = 1e3\namplitude = 0.8\nrecord_step = 0\n";
}

constexpr int64_t kUs = 1000; // ns

// Rounding rather than truncating keeps steps such as 499.9 us and 0.1 us at whole nanoseconds
// that add up to exactly 500000. A failed ASSERT here leaves only this helper; the calling test
// runs on.
void AdvanceUs(double us) { ASSERT_EQ(DrevikSimAdvance(static_cast<int64_t>(std::llround(us * kUs))), DREVIK_OK); }

// Reads the current trigger first so that the fields not set here keep their values. Call it
// before a start: the commit is refused as busy while a capture runs.
void SetTrigger(uint32_t h, int32_t source, int32_t level, uint32_t condition) {
    DrevikTriggerConfig t = ReadTrigger(h, 1);
    t.source = source;
    t.level = level;
    t.condition = condition;
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_TRIGGER, &t), DREVIK_OK);
    ASSERT_EQ(Commit(h), DREVIK_OK);
}

int32_t Status(uint32_t h) { return DrevikGetAcquisitionStatus(h); }

// Reads channel 1 of record 1 only; pos counts samples from the trigger and may be negative.
int32_t Code(uint32_t h, int64_t pos) {
    int32_t c = 0;
    EXPECT_EQ(DrevikSimCodeAt(h, 1, 1, pos, &c), DREVIK_OK);
    return c;
}

// The crossings fall at about 107.5, 392.5 and 949.4 us. At -25 % the rising one comes late in the
// period, since the sine starts at 0, already above the level.
TEST(ManualPace, TriggersAtTheLevelCrossingInItsDirection) {
    struct Case {
        int32_t level;
        uint32_t condition;
        double crossingUs; // 0.8 sin(2 pi 1 kHz t) crosses level% of 1 V
    } cases[] = {
        {50, 1, 1e6 * std::asin(0.5 / 0.8) / (2 * M_PI * 1e3)},
        {50, 0, 1e6 * (M_PI - std::asin(0.5 / 0.8)) / (2 * M_PI * 1e3)},
        {-25, 1, 1e6 * (2 * M_PI - std::asin(0.25 / 0.8)) / (2 * M_PI * 1e3)},
    };
    for (const Case& c : cases) {
        uint32_t h = Boot(Config("manual"));
        SetTrigger(h, 1, c.level, c.condition);
        ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
        EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING);
        // Stops 2 us short of the crossing, then goes 1 us past it. The slack is a sample period,
        // because the trigger may show only at the first sample after the crossing.
        AdvanceUs(c.crossingUs - 2);
        EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING) << c.level << "/" << c.condition;
        AdvanceUs(3);
        EXPECT_EQ(Status(h), DREVIK_STATUS_TRIGGERED) << c.level << "/" << c.condition;
        AdvanceUs(1000);
        ASSERT_EQ(Status(h), DREVIK_STATUS_COMPLETE);
        // Full scale is 32768 codes for 1 V, so 50 % gives 16384 and -25 % gives -8192.
        // Multiplying before dividing keeps the integer result exact.
        const int32_t level = -(-32768) * c.level / 100;
        // Position 0 is the first sample at or beyond the level, and position -1 still lies on the
        // side the signal came from.
        if (c.condition == 1) {
            EXPECT_LT(Code(h, -1), level);
            EXPECT_GE(Code(h, 0), level);
        } else {
            EXPECT_GT(Code(h, -1), level);
            EXPECT_LE(Code(h, 0), level);
        }
    }
}

TEST(ManualPace, WaitsWhileTheLevelIsNeverCrossedOrNoSourceIsSet) {
    for (int32_t source : {1, 0}) {
        uint32_t h = Boot(Config("manual"));
        SetTrigger(h, source, 100, 1); // the sine peaks at 80 %
        ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
        // Five seconds are 5000 periods of the sine, so a crossing that could happen would have
        // happened.
        AdvanceUs(5e6);
        EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING);
        // A force needs neither a source nor a reachable level, and the status changes without
        // moving the clock.
        ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
        EXPECT_EQ(Status(h), DREVIK_STATUS_TRIGGERED);
        AdvanceUs(1000);
        EXPECT_EQ(Status(h), DREVIK_STATUS_COMPLETE);
    }
}

TEST(ManualPace, FourRecordsCompleteAfterTheFourthForce) {
    uint32_t h = Boot(Config("manual", "trigger = never\nrecords = 4"));
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    for (int r = 1; r <= 4; ++r) {
        // Each round takes 333 us of waiting plus a 1000 us record, which gives the 1333 us
        // spacing the stamps are checked against below.
        AdvanceUs(333);
        EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING) << r;
        ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
        ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK); // one record per force
        EXPECT_EQ(Status(h), DREVIK_STATUS_TRIGGERED) << r;
        // The record must end exactly 1000 us after its force: still filling at 999 us, finished
        // at 1000. Between records the status falls back to waiting.
        AdvanceUs(999);
        EXPECT_EQ(Status(h), DREVIK_STATUS_TRIGGERED) << r;
        AdvanceUs(1);
        EXPECT_EQ(Status(h), r < 4 ? DREVIK_STATUS_WAITING : DREVIK_STATUS_COMPLETE) << r;
    }
    // Stamps of forced records: at each force on the capture's time line (133 MHz clock).
    auto stamps = Stamps(h, 4);
    // Record 1 is stamped 333 us x 133 MHz = 44289, and each later one 177289 ticks after the one
    // before.
    for (int r = 0; r < 4; ++r) EXPECT_EQ(stamps[r], uint64_t(std::llround((333e-6 + r * 1333e-6) * 133e6))) << r;
}

TEST(ManualPace, AbortCompletesAtOnceWithZeroCodesForUnfinishedRecords) {
    // The sample offset of -4 moves the code for zero volts to -4, so a record that was blanked
    // can be told from a buffer that was left at 0.
    uint32_t h = Boot(Config("manual", "trigger = never\nrecords = 3\nsample_offset = -4"));
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    AdvanceUs(10);
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
    AdvanceUs(1000); // record 1 done
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
    AdvanceUs(500); // record 2 half done
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_ABORT), DREVIK_OK);
    EXPECT_EQ(Status(h), DREVIK_STATUS_COMPLETE);
    std::vector<uint8_t> buf(2 * 1100);
    DrevikTransferResult res{};
    // Record 2 was half filled and record 3 never began, yet both must read as zero volts over the
    // whole window, pre-trigger room included.
    for (uint32_t rec : {2u, 3u}) {
        ASSERT_EQ(Transfer(h, 1, rec, -100, 1100, buf.data(), res), DREVIK_OK);
        for (size_t i = 0; i < 1100; ++i) ASSERT_EQ(SampleAt(buf, i, 2), -4) << rec << " " << i;
    }
    ASSERT_EQ(Transfer(h, 1, 1, -100, 1100, buf.data(), res), DREVIK_OK);
    bool varied = false;
    for (size_t i = 1; i < 1100; ++i) varied |= SampleAt(buf, i, 2) != SampleAt(buf, 0, 2);
    EXPECT_TRUE(varied) << "the finished record keeps its samples";
    auto stamps = Stamps(h, 3);
    // Only the finished record keeps a stamp; record 2 loses its own although it had triggered.
    EXPECT_NE(stamps[0], 0u);
    EXPECT_EQ(stamps[1], 0u);
    EXPECT_EQ(stamps[2], 0u);
}

TEST(ManualPace, HardwareTimeoutFiresOnTime) {
    uint32_t h = Boot(Config("manual", "trigger = never\nhw_timeout = 5000")); // 500 us
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    // The time-out counts in units of 100 ns, so 499.9 us is a single unit short of it.
    AdvanceUs(499.9);
    EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING);
    AdvanceUs(0.1);
    EXPECT_EQ(Status(h), DREVIK_STATUS_TRIGGERED);
    AdvanceUs(1000);
    EXPECT_EQ(Status(h), DREVIK_STATUS_COMPLETE);
    // Without a time-out (-1) nothing ends the wait.
    h = Boot(Config("manual", "trigger = never\nhw_timeout = -1"));
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    AdvanceUs(1e7);
    EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING);
}

TEST(ManualPace, StartWhileRunningRestartsAndCommitIsBusy) {
    uint32_t h = Boot(Config("manual", "trigger = never"));
    EXPECT_EQ(Status(h), DREVIK_STATUS_COMPLETE) << "idle before the first start";
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
    AdvanceUs(400);
    EXPECT_EQ(Status(h), DREVIK_STATUS_TRIGGERED);
    EXPECT_EQ(Commit(h), DREVIK_ERR_BUSY);
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING) << "restarted";
    // The count goes up with each start, not with each finished capture: neither of the two has
    // completed here.
    EXPECT_EQ(DrevikSimCaptureCount(h), 2u);
    // Far longer than the 600 us the first record still needed, so a trigger carried over from
    // before the restart would show.
    AdvanceUs(5000);
    EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING) << "the restart waits for a trigger of its own";
    DrevikTransferResult res{};
    EXPECT_EQ(Transfer(h, 1, 1, 0, 10, nullptr, res), DREVIK_ERR_BUSY);
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_ABORT), DREVIK_OK);
    EXPECT_EQ(Commit(h), DREVIK_OK);
}

TEST(ManualPace, ExternalTriggerFiresOnItsPeriod) {
    uint32_t h = Boot(Config("manual", "trigger = external:0.0025\nrecords = 2"));
    SetTrigger(h, -1, 0, 1);
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    // The period is given in seconds: 0.0025 is 2500 us, reached by 2499 + 1.
    AdvanceUs(2499);
    EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING);
    AdvanceUs(1);
    EXPECT_EQ(Status(h), DREVIK_STATUS_TRIGGERED);
    AdvanceUs(1000);
    EXPECT_EQ(Status(h), DREVIK_STATUS_WAITING);
    // The first record ended at 3500 us, so this reaches 5000 us, the second multiple of the
    // period counted from the start.
    AdvanceUs(1500);
    EXPECT_EQ(Status(h), DREVIK_STATUS_TRIGGERED) << "second record at 5 ms";
}

TEST(FastPace, JumpsToEachEventAndStampsMatchManual) {
    auto run = [](const std::string& pace) {
        uint32_t h = Boot(Config(pace, "records = 5\nrecord_overhead = 0"));
        SetTrigger(h, 1, 30, 1);
        EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
        std::vector<int32_t> seen;
        // On the fast clock the status calls alone move time on. On the manual clock 2000 rounds
        // of 10 us allow 20 ms, while five records two periods apart need about 10.
        for (int i = 0; i < 2000 && Status(h) != DREVIK_STATUS_COMPLETE; ++i) {
            seen.push_back(Status(h));
            if (pace == "manual") AdvanceUs(10);
        }
        EXPECT_EQ(Status(h), DREVIK_STATUS_COMPLETE) << pace;
        return Stamps(h, 5);
    };
    auto fast = run("fast");
    auto manual = run("manual");
    // Exact equality holds although the manual run looks only every 10 us, so a stamp must come
    // from the trigger time and not from the poll that noticed it.
    EXPECT_EQ(fast, manual);
    for (size_t i = 1; i < fast.size(); ++i) EXPECT_GT(fast[i], fast[i - 1]);
    // A record lasts one sine period (1 ms); the next one needs its 100 us of pre-trigger room
    // first, so it triggers at the 30 % crossing after that: two periods apart.
    EXPECT_NEAR(double(fast[2] - fast[1]), 266000.0, 133.0 * 2);
}

TEST(RealPace, CapturesCompleteOnTheSteadyClock) {
    uint32_t h = Boot(Config("1000", "trigger = immediate\nrecords = 3"));
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    // 3 ms of capture at a thousandfold speed-up: a few microseconds of real time.
    int32_t s = DREVIK_STATUS_WAITING;
    // Polls without sleeping; the limit keeps a capture that never completes from hanging the
    // test.
    for (int i = 0; i < 100000 && s != DREVIK_STATUS_COMPLETE; ++i) s = Status(h);
    EXPECT_EQ(s, DREVIK_STATUS_COMPLETE);
    EXPECT_GE(DrevikSimNow(), 3000 * kUs);
}

} // namespace
