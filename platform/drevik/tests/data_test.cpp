// Sample codes and time stamps read back through DrevikTransferData.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "sim_fixture.h"

using namespace simtest;

namespace {

// The bits sit at the top of a container of the given bytes: 14 bits in 2 bytes leave codes in
// steps of 4. The resolution is negative, and its magnitude is the code of half the input range.
struct Width {
    uint32_t bytes, bits;
    int64_t resolution;
};

// Config gives the same wave to both channels, so one expected value serves either, except for the
// pattern, which depends on the channel number.
struct Wave {
    const char* name;
    double amplitude, offset; // V
    int32_t dcOffsetMv;
    int32_t sampleOffset;
};

// Forced at 1000.3 us on the manual clock: position p lies at 1.0003 ms + p us on the capture's
// time line, so a 1 kHz signal is at phase 0.0003 + p / 1000 there.
constexpr double kForce = 1000.3e-6;
// One period is 1000 samples at 1 MS/s, so a record's depth spans exactly one period.
constexpr double kFreq = 1e3;
constexpr int64_t kPre = 100, kDepth = 1000;

// Builds a board that triggers only by force unless extra says otherwise. The extra lines follow
// the standard system settings and may repeat a key, such as depth or trigger, to replace its
// value.
std::string Config(const Width& w, const Wave& v, const std::string& extra = "") {
    char buf[1024];
    // %.17g writes a double with enough digits to read back as the same value, so the simulator
    // and Expected work from identical amplitudes and offsets.
    std::snprintf(buf, sizeof buf,
                  "[simulator]\npace = manual\n[system 1]\ntrigger = never\nrates = 1e6\nrate = 1e6\nmode = 2\n"
                  "depth = %lld\nsegment = 2000\npretrigger = %lld\nalign = 1\nbytes_per_sample = %u\nsample_bits = %u\n"
                  "resolution = %lld\nsample_offset = %d\n%s\n"
                  "[system 1 channel 1]\nwaveform = %s\nfrequency = %g\namplitude = %.17g\noffset = %.17g\n"
                  "record_step = 0\ndc_offset = %d\nrange = 2000\n"
                  "[system 1 channel 2]\nwaveform = %s\nfrequency = %g\namplitude = %.17g\noffset = %.17g\n"
                  "record_step = 0\ndc_offset = %d\nrange = 2000\n",
                  (long long)kDepth, (long long)kPre, w.bytes, w.bits, (long long)w.resolution, v.sampleOffset,
                  extra.c_str(), v.name, kFreq, v.amplitude, v.offset, v.dcOffsetMv, v.name, kFreq, v.amplitude,
                  v.offset, v.dcOffsetMv);
    return buf;
}

// The raw value the formula gives for v volts.
int64_t Expected(const Width& w, const Wave& wave, double volts) {
    // Matches the range of 2000 mV that Config writes; change both together.
    const double range = 2.0;
    // The DC offset is taken off before scaling. For 0.6 V at a resolution of -32768 this gives
    // 0.6 x 65536 / 2 = 19660.8, which the step of 4 for 14 bits then rounds to 19660.
    const double x = (volts - wave.dcOffsetMv / 1000.0) * (-2.0 * double(w.resolution)) / range;
    const double step = std::ldexp(1.0, int(8 * w.bytes - w.bits));
    double code = std::round(x / step) * step;
    // Full scale is cut before the sample offset is added. At 1.5 V in 16 bits, 49152 becomes
    // 32768 here, and the container limit below makes it 32767. In the 4-byte format 2^30 fits and
    // stays as it is.
    const double absR = std::fabs(double(w.resolution));
    code = std::clamp(code, -absR, absR);
    const double span = std::ldexp(1.0, int(8 * w.bytes));
    // A positive sample offset switches the container to unsigned, so its floor is 0: -0.5 V in 16
    // bits gives -16384 + 16, which is cut to 0.
    const double lo = wave.sampleOffset > 0 ? 0 : -span / 2, hi = wave.sampleOffset > 0 ? span - 1 : span / 2 - 1;
    return static_cast<int64_t>(std::clamp(code + wave.sampleOffset, lo, hi));
}

// SampleAt hands back a signed value. For unsigned data a negative one is moved up by the
// container's span, so that -1 in 2 bytes becomes 65535.
int64_t Raw(const std::vector<uint8_t>& buf, size_t i, uint32_t width, bool isUnsigned) {
    int64_t v = SampleAt(buf, i, width);
    if (isUnsigned && v < 0) v += int64_t(1) << (8 * width);
    return v;
}

// Leaves a board with one finished record. It uses EXPECT because gtest's ASSERT macros cannot
// stand in a function that returns a value.
uint32_t CaptureOne(const std::string& cfg) {
    uint32_t h = Boot(cfg);
    EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    // This is kForce in nanoseconds. The two must agree, as the expected phases are computed from
    // kForce; the later advance covers the 1000 samples of depth.
    EXPECT_EQ(DrevikSimAdvance(1000300), DREVIK_OK);
    EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
    EXPECT_EQ(DrevikSimAdvance(1000000), DREVIK_OK);
    EXPECT_EQ(DrevikGetAcquisitionStatus(h), DREVIK_STATUS_COMPLETE);
    return h;
}

// The code steps are 1, 4 and 16. The 4-byte format reaches full scale at 2^30, half of what its
// container could hold.
const Width kWidths[] = {{1, 8, -128}, {2, 14, -32768}, {4, 28, -(int64_t(1) << 30)}};

TEST(Samples, SineSquareAndPatternFollowTheFormulaAtEveryWidth) {
    const Wave waves[] = {
        {"sine", 0.8, 0.0, 0, 0},
        {"square", 0.5, 0.1, 0, 0},
        {"square", 1.5, 0.0, 0, 0},     // clipped at full scale
        {"sine", 0.4, 0.0, 250, 0},     // DC offset of the input
        {"square", 0.5, 0.0, 0, -4},    // sample offset
        {"square", 0.5, 0.0, 0, 16},    // a positive sample offset makes the samples unsigned
        {"pattern", 0, 0, 0, 0},
    };
    for (const Width& w : kWidths) {
        for (const Wave& wave : waves) {
            SCOPED_TRACE(std::string(wave.name) + " width " + std::to_string(w.bytes) + " amplitude " +
                         std::to_string(wave.amplitude) + " sample offset " + std::to_string(wave.sampleOffset));
            uint32_t h = CaptureOne(Config(w, wave));
            std::vector<uint8_t> buf((kPre + kDepth) * w.bytes);
            DrevikTransferResult res{};
            for (uint16_t ch : {1, 2}) {
                ASSERT_EQ(Transfer(h, ch, 1, -kPre, kPre + kDepth, buf.data(), res), DREVIK_OK);
                ASSERT_EQ(res.actualFirst, -kPre);
                ASSERT_EQ(res.actualLength, kPre + kDepth);
                const double step = std::ldexp(1.0, int(8 * w.bytes - w.bits));
                for (int64_t p = -kPre; p < kDepth; ++p) {
                    const int64_t got = Raw(buf, size_t(p + kPre), w.bytes, wave.sampleOffset > 0);
                    // The odd 0.3 us in the force time keeps every sample off the edges of the
                    // square wave. Its phase is never exactly 0 or 0.5, so rounding cannot flip a
                    // level.
                    const double phase = kFreq * (kForce + double(p) * 1e-6);
                    const double frac = phase - std::floor(phase);
                    int64_t want = 0;
                    // A sine value close to a rounding edge can fall on either side of it, so one
                    // code step of difference is allowed. The square and the pattern must match
                    // exactly.
                    if (std::string(wave.name) == "sine") {
                        want = Expected(w, wave, wave.amplitude * std::sin(2 * M_PI * phase) + wave.offset);
                        ASSERT_LE(std::fabs(double(got - want)), step) << "position " << p;
                        continue;
                    }
                    if (std::string(wave.name) == "square") {
                        want = Expected(w, wave, (frac < 0.5 ? wave.amplitude : -wave.amplitude) + wave.offset);
                    } else {
                        const int64_t mod = int64_t(1) << w.bits;
                        // The terms are channel x 4099, record x 257 (record 1 here) and the
                        // position. For channel 1 at -100 with 14 bits that makes 4256; less half
                        // the modulus, 8192, it is -3936, and shifted up by two bits -15744.
                        int64_t m = (int64_t(ch) * 4099 + 1 * 257 + p) % mod;
                        if (m < 0) m += mod;
                        want = (m - mod / 2) << (8 * w.bytes - w.bits);
                    }
                    ASSERT_EQ(got, want) << "channel " << ch << " position " << p;
                }
            }
            // The test interface reports the same values.
            int32_t code = 0;
            ASSERT_EQ(DrevikSimCodeAt(h, 1, 1, 5, &code), DREVIK_OK);
            ASSERT_EQ(Transfer(h, 1, 1, 5, 1, buf.data(), res), DREVIK_OK);
            // The test interface returns an int32_t, so 4-byte samples are compared as signed: a
            // large unsigned one would not fit.
            EXPECT_EQ(int64_t(code), w.bytes == 4 ? SampleAt(buf, 0, 4) : Raw(buf, 0, w.bytes, wave.sampleOffset > 0));
        }
    }
}

TEST(Samples, WindowClampsAlignmentAndDestinations) {
    const Width w{2, 16, -32768};
    const Wave wave{"pattern", 0, 0, 0, 0};
    uint32_t h = CaptureOne(Config(w, wave, "align = 16"));
    // The end of a request is cut to the depth but never aligned, while its start is aligned down
    // to 16 and then held at -100. That is why -500 yields -100 and not -112, although -100 is no
    // multiple of 16.
    struct Case {
        int64_t first, length, actualFirst, actualLength;
    } cases[] = {
        {-500, 2000, -100, 1100}, // before the pre-trigger room: cut to it
        {37, 10, 32, 15},         // aligned down to 16, the end stays where asked
        {-37, 100, -48, 111},     // aligned down below zero
        {990, 100, 976, 24},      // cut at the depth
        {1200, 50, 1200, 0},      // past the record: nothing
        {0, 0, 0, 0},
        {std::numeric_limits<int64_t>::min(), 10, -100, 0}, // nowhere near the record
        {-50, std::numeric_limits<int64_t>::max(), -64, 1064},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.length));
        DrevikTransferResult res{};
        // With a null destination the call copies nothing but still reports the window it would
        // deliver, so a caller can size its buffer first.
        ASSERT_EQ(Transfer(h, 1, 1, c.first, c.length, nullptr, res), DREVIK_OK);
        EXPECT_EQ(res.actualFirst, c.actualFirst);
        EXPECT_EQ(res.actualLength, c.actualLength);
        // With a destination exactly the actual length is written, from the actual first sample.
        std::vector<uint8_t> buf(2 * 2200 + 64, 0xA5);
        // The data starts 32 bytes into a buffer filled with 0xA5, so a write before the
        // destination or past the actual length shows up as a changed byte.
        ASSERT_EQ(Transfer(h, 1, 1, c.first, c.length, buf.data() + 32, res), DREVIK_OK);
        for (size_t i = 0; i < 32; ++i) ASSERT_EQ(buf[i], 0xA5);
        for (size_t i = 32 + 2 * c.actualLength; i < buf.size(); ++i) ASSERT_EQ(buf[i], 0xA5) << i;
        std::vector<uint8_t> data(buf.begin() + 32, buf.begin() + 32 + 2 * c.actualLength);
        // The first sample written belongs to actualFirst, not to the position asked for. A
        // request at 37 starts with the sample at 32.
        for (int64_t k = 0; k < c.actualLength; ++k) {
            int32_t code = 0;
            ASSERT_EQ(DrevikSimCodeAt(h, 1, 1, c.actualFirst + k, &code), DREVIK_OK);
            ASSERT_EQ(SampleAt(data, size_t(k), 2), code);
        }
    }
}

TEST(Samples, RefusedTransfers) {
    const Width w{2, 14, -32768};
    const Wave wave{"sine", 0.5, 0, 0, 0};
    uint32_t h = Boot(Config(w, wave));
    DrevikTransferResult res{};
    // The board is booted but never started, which must give a different error from a bad channel
    // or record number.
    EXPECT_EQ(Transfer(h, 1, 1, 0, 10, nullptr, res), DREVIK_ERR_NO_DATA) << "nothing captured yet";
    h = CaptureOne(Config(w, wave));
    // Each request is wrong in a single argument. Channels and records count from 1, and this
    // board has two channels and one record, so 0 is refused as well as the number after the last.
    EXPECT_EQ(Transfer(h, 3, 1, 0, 10, nullptr, res), DREVIK_ERR_NUMBER);
    EXPECT_EQ(Transfer(h, 0, 1, 0, 10, nullptr, res), DREVIK_ERR_NUMBER);
    EXPECT_EQ(Transfer(h, 1, 2, 0, 10, nullptr, res), DREVIK_ERR_RECORD);
    EXPECT_EQ(Transfer(h, 1, 0, 0, 10, nullptr, res), DREVIK_ERR_RECORD);
    EXPECT_EQ(Transfer(h, 1, 1, 0, -1, nullptr, res), DREVIK_ERR_LENGTH);
    DrevikTransferRequest rq{};
    rq.channel = 1;
    rq.record = 1;
    rq.mode = 1;
    EXPECT_EQ(DrevikTransferData(h, &rq, &res), DREVIK_ERR_TRANSFER_MODE);
    EXPECT_EQ(DrevikTransferData(h, nullptr, &res), DREVIK_ERR_ARGUMENT);
    // The request still carries the mode refused above, so this also shows that a null result is
    // reported ahead of a bad mode.
    EXPECT_EQ(DrevikTransferData(h, &rq, nullptr), DREVIK_ERR_ARGUMENT);
}

TEST(Stamps, RiseByTheRecordSpacingAndWrapAt44Bits) {
    const Width w{2, 14, -32768};
    const Wave wave{"sine", 0.5, 0, 0, 0};
    // Records of 100 samples last 0.1 ms and so are over well before the next external trigger, 4
    // ms after the last. Six of them end at 24.1 ms, inside the 30 ms advanced below.
    uint32_t h = Boot(Config(w, wave, "trigger = external:0.004\nrecords = 6\nstamp_clock = 125e6\ndepth = 100\nsegment = 200"));
    DrevikTriggerConfig t = ReadTrigger(h, 1);
    t.source = -1;
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_TRIGGER, &t), DREVIK_OK);
    ASSERT_EQ(Commit(h), DREVIK_OK);
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    ASSERT_EQ(DrevikSimAdvance(30000000), DREVIK_OK);
    ASSERT_EQ(DrevikGetAcquisitionStatus(h), DREVIK_STATUS_COMPLETE);
    auto s = Stamps(h, 6);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(s[r], uint64_t(500000) * (r + 1)) << r; // 4 ms x 125 MHz
    // A window of the stamps: records 5 and 6 only, the rest cut.
    std::vector<uint64_t> part(4, 7);
    DrevikTransferRequest rq{};
    rq.channel = 1;
    // For stamps, first is a record number counted from 1 and length a number of records. Asking
    // for four from record 5 of six leaves two.
    rq.mode = DREVIK_TRANSFER_STAMPS;
    rq.first = 5;
    rq.length = 4;
    rq.destination = reinterpret_cast<uintptr_t>(part.data());
    DrevikTransferResult res{};
    ASSERT_EQ(DrevikTransferData(h, &rq, &res), DREVIK_OK);
    EXPECT_EQ(res.actualFirst, 5);
    EXPECT_EQ(res.actualLength, 2);
    // The vector counts from 0, so record 5 is s[4].
    EXPECT_EQ(part[0], s[4]);
    EXPECT_EQ(part[1], s[5]);
    // The element after the cut window still holds its fill value, so nothing was written past the
    // actual length.
    EXPECT_EQ(part[2], 7u);

    // 44 bits of a 4 GHz clock wrap after about 73 minutes.
    h = Boot(Config(w, wave, "trigger = external:5000\nstamp_clock = 4e9\ndepth = 100\nsegment = 200"));
    // The new board has its own trigger settings, so they are read again rather than reused from
    // the first handle.
    t = ReadTrigger(h, 1);
    t.source = -1;
    ASSERT_EQ(DrevikWriteConfig(h, DREVIK_CFG_TRIGGER, &t), DREVIK_OK);
    ASSERT_EQ(Commit(h), DREVIK_OK);
    ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
    // The cast makes the product 64-bit; 5001 seconds in nanoseconds would overflow an int.
    ASSERT_EQ(DrevikSimAdvance(int64_t(5001) * 1000000000), DREVIK_OK);
    ASSERT_EQ(DrevikGetAcquisitionStatus(h), DREVIK_STATUS_COMPLETE);
    // 5000 s at 4 GHz are 2 x 10^13 ticks. One wrap of 2^44 = 17592186044416 is lost, leaving
    // 2407813955584.
    EXPECT_EQ(Stamps(h, 1)[0], (uint64_t(5000) * 4000000000ull) & ((uint64_t(1) << 44) - 1));
}

TEST(Samples, UntriggeredCapturesRollAndTriggeredOnesStand) {
    // Runs two captures on one board and returns the first eight codes of each. Both must come
    // from the same handle, as the signal's shift shows only from one capture to the next.
    auto firstSamples = [&](const std::string& cfg, bool force) {
        uint32_t h = Boot(cfg);
        std::vector<std::vector<int32_t>> out;
        for (int capture = 0; capture < 2; ++capture) {
            EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
            EXPECT_EQ(DrevikSimAdvance(250000), DREVIK_OK);
            if (force) {
                EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
            }
            // Two milliseconds hold both the 1 ms record and, when nothing is forced, the rest of
            // the wait for a crossing.
            EXPECT_EQ(DrevikSimAdvance(2000000), DREVIK_OK);
            EXPECT_EQ(DrevikGetAcquisitionStatus(h), DREVIK_STATUS_COMPLETE);
            std::vector<int32_t> c(8);
            for (int p = 0; p < 8; ++p) EXPECT_EQ(DrevikSimCodeAt(h, 1, 1, p, &c[p]), DREVIK_OK);
            out.push_back(c);
        }
        return out;
    };
    // Ends inside the system section, so the callers can add a trigger setting before they open
    // the channel section.
    const std::string base = "[simulator]\npace = manual\n[system 1]\nrates = 1e6\nrate = 1e6\nmode = 2\ndepth = 1000\n"
                              "segment = 2000\nsample_bits = 16\n";
    auto forced = firstSamples(base + "trigger = never\n[system 1 channel 1]\nwaveform = sine\nrecord_step = 0.1\n", true);
    EXPECT_NE(forced[0], forced[1]) << "an untriggered display rolls";
    // No trigger mode is set here, so the channel's own crossing starts the record. Position 0 is
    // then tied to the signal, and the shift between captures cannot show there.
    auto triggered = firstSamples(base + "[system 1 channel 1]\nwaveform = sine\nrecord_step = 0.1\nfrequency = 1e3\n", false);
    EXPECT_EQ(triggered[0][0], triggered[1][0]) << "a channel trigger holds the crossing at 0";
}

TEST(Samples, ASetFrequencyHoldsFromTheNextCapture) {
    const std::string base = "[simulator]\npace = manual\n[system 1]\ntrigger = never\nrates = 1e6\nrate = 1e6\n"
                             "mode = 2\ndepth = 1000\nsegment = 2000\nsample_bits = 16\n"
                             "[system 1 channel 1]\nwaveform = sine\nrecord_step = 0\nfrequency = ";
    // The first eight codes of the next forced capture.
    auto capture = [](uint32_t h, bool complete = true) {
        std::vector<int32_t> c(8);
        EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
        EXPECT_EQ(DrevikSimAdvance(250000), DREVIK_OK);
        EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
        if (!complete)
            return c;
        EXPECT_EQ(DrevikSimAdvance(2000000), DREVIK_OK);
        EXPECT_EQ(DrevikGetAcquisitionStatus(h), DREVIK_STATUS_COMPLETE);
        // Positions 0 to 70 in tens spread the eight codes over 70 us, where 1 kHz and 2 kHz
        // differ clearly.
        for (int p = 0; p < 8; ++p)
            EXPECT_EQ(DrevikSimCodeAt(h, 1, 1, 10 * p, &c[p]), DREVIK_OK);
        return c;
    };
    // The reference for 2 kHz comes from a board booted with that frequency, independent of the
    // call under test.
    const std::vector<int32_t> at2k = capture(Boot(base + "2000\n"));
    uint32_t h = Boot(base + "1000\n");
    const std::vector<int32_t> at1k = capture(h);
    // If the two references were equal, the comparisons below would prove nothing.
    ASSERT_NE(at1k, at2k);

    // A capture already running keeps the frequency it started with.
    capture(h, false);
    // The record has triggered but is not complete, so the new frequency must wait although the
    // call itself succeeds.
    ASSERT_EQ(DrevikSimSetFrequency(h, 1, 2000), DREVIK_OK);
    ASSERT_EQ(DrevikSimAdvance(2000000), DREVIK_OK);
    std::vector<int32_t> running(8);
    for (int p = 0; p < 8; ++p)
        EXPECT_EQ(DrevikSimCodeAt(h, 1, 1, 10 * p, &running[p]), DREVIK_OK);
    EXPECT_EQ(running, at1k);
    // This equals a first capture on another board only because record_step is 0; otherwise the
    // phase would depend on how many captures went before.
    EXPECT_EQ(capture(h), at2k);

    // Channels outside 1 and 2, a negative or NaN frequency and an unknown handle are each refused
    // with an error of their own kind. The capture at the end checks that 2 kHz still holds.
    EXPECT_EQ(DrevikSimSetFrequency(h, 0, 1000), DREVIK_ERR_NUMBER);
    EXPECT_EQ(DrevikSimSetFrequency(h, 3, 1000), DREVIK_ERR_NUMBER);
    EXPECT_EQ(DrevikSimSetFrequency(h, 1, -1), DREVIK_ERR_ARGUMENT);
    EXPECT_EQ(DrevikSimSetFrequency(h, 1, std::numeric_limits<double>::quiet_NaN()), DREVIK_ERR_ARGUMENT);
    EXPECT_EQ(DrevikSimSetFrequency(h + 1000, 1, 1000), DREVIK_ERR_HANDLE);
    EXPECT_EQ(capture(h), at2k) << "refused calls change nothing";
}

TEST(Samples, ThePatternMovesByItsStepFromOneCaptureToTheNext) {
    // Channel 1 moves 1000 positions per capture, channel 2 keeps the default (no move); a step
    // of -1 and one far beyond the modulus wrap like any other position.
    struct Case {
        const char* step;
        // 0x4000000000000003 is 2^62 + 3, and 2^62 is a multiple of 2^14, so it moves the pattern
        // by just 3. Twice that step passes the int64_t range, but wrapping at 2^64 does not
        // change the remainder either.
        int64_t perCapture; // modulo 2^14
    } cases[] = {{"1000", 1000}, {"-1", -1}, {"0x4000000000000003", 3}};
    const int64_t mod = int64_t(1) << 14;
    // The pattern formula for record 1 with the shift added. Channel 1 at -100 in the second
    // capture with step 1000 gives 5256; less 8192 that is -2936, and times 4 it is -11744.
    auto want = [&](uint32_t ch, int64_t p, int64_t shift) {
        int64_t m = (int64_t(ch) * 4099 + 257 + p + shift) % mod;
        if (m < 0) m += mod;
        return (m - mod / 2) << 2;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const std::string cfg = std::string("[simulator]\npace = manual\n[system 1]\ntrigger = never\nrates = 1e6\n"
                                            "rate = 1e6\nmode = 2\ndepth = 1000\nsegment = 2000\npretrigger = 100\n"
                                            "bytes_per_sample = 2\nsample_bits = 14\n"
                                            "[system 1 channel 1]\nwaveform = pattern\npattern_step = ") +
                                c.step + "\n[system 1 channel 2]\nwaveform = pattern\n";
        uint32_t h = Boot(cfg);
        // All three captures run on one boot, since the movement builds up per capture; the first
        // is not shifted at all.
        for (int64_t capture = 0; capture < 3; ++capture) {
            ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
            // 200 us of waiting exceeds the 100 samples of pre-trigger room, so the record's
            // samples before the trigger lie after the start.
            ASSERT_EQ(DrevikSimAdvance(200000), DREVIK_OK);
            ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
            ASSERT_EQ(DrevikSimAdvance(2000000), DREVIK_OK);
            ASSERT_EQ(DrevikGetAcquisitionStatus(h), DREVIK_STATUS_COMPLETE);
            std::vector<uint8_t> buf(2 * 1100);
            DrevikTransferResult res{};
            for (uint16_t ch : {1, 2}) {
                ASSERT_EQ(Transfer(h, ch, 1, -100, 1100, buf.data(), res), DREVIK_OK);
                ASSERT_EQ(res.actualLength, 1100);
                const int64_t shift = ch == 1 ? capture * c.perCapture : 0;
                for (int64_t p = -100; p < 1000; ++p)
                    ASSERT_EQ(SampleAt(buf, size_t(p + 100), 2), want(ch, p, shift))
                        << "capture " << capture << " channel " << ch << " position " << p;
            }
        }
    }
}

TEST(Samples, PiecesOfLongRecordsReadAsTheWholeAndAsTheCodeAtEachPosition) {
    // Signals that repeat after a whole number of samples are copied from one stored repeat per
    // record, the others computed sample by sample; either way every piece of a record, from any
    // start before or after the trigger, reads as the whole record does and as the test
    // interface's code at each position, in every record of a capture. Channel 1's sine triggers
    // each record where it rises through 0, so that the records lie on the sample grid wherever
    // the crossing was found.
    struct Case {
        // At 10 MS/s a 1 MHz signal repeats after 10 samples, 250 kHz after 40, 300 kHz after 100
        // and 1.234 MHz after 5000. Frequencies such as 1234567.891 Hz do not repeat within a
        // record.
        const char* waveform;
        const char* frequency;
        const char* trigger; // channel 1's sine
        const char* noise = "";
    } cases[] = {{"sine", "1e6", "1e6"},          {"sine", "1.234e6", "1.234e6"},  {"square", "250e3", "1234567.891"},
                 {"triangle", "3e5", "2.5e5"},    {"ramp", "1e5", "1.234e6"},      {"pulse", "7e5", "99999.99"},
                 {"dc", "0", "1e6"},              {"sine", "1234567.891", "1e5"},  {"square", "33333.3333", "3e5"},
                 {"sine", "1.234e6", "1e6", "noise = 0.01\nnoise_repeat = 6000\n"},
                 {"triangle", "3e5", "2.5e5", "noise = 0.01\nnoise_repeat = 1\n"},
                 {"sine", "1.234e6", "1e6", "noise = 0.01\n"}};
    // These hide the constants of the same names above; the records here are 20 times as deep, so
    // that they hold several of the longest repeats.
    constexpr int64_t kPre = 100, kDepth = 20000, kRecords = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.waveform) + " at " + c.frequency + " Hz, triggered at " + c.trigger + " Hz " + c.noise);
        // The noise text goes in before the trigger header and so belongs to channel 2. Channel 1
        // stays free of noise and its crossings stay clean.
        const std::string cfg = std::string("[simulator]\npace = manual\n[system 1]\ntrigger = signal\nrates = 10e6\n"
                                            "rate = 10e6\nmode = 2\nrecords = 3\ndepth = 20000\nsegment = 20100\n"
                                            "pretrigger = 100\nalign = 1\nbytes_per_sample = 2\nsample_bits = 14\n"
                                            "[system 1 channel 1]\nwaveform = sine\nfrequency = ") +
                                c.trigger + "\nrecord_step = 0.37\n[system 1 channel 2]\nwaveform = " + c.waveform +
                                "\nfrequency = " + c.frequency + "\namplitude = 0.7\noffset = 0.05\n" + c.noise +
                                "[system 1 trigger 1]\nsource = 1\nlevel = 0\ncondition = 1\n";
        const uint32_t h = Boot(cfg);
        ASSERT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
        // About 4.3 s, far more than three records of 2 ms and their waits need.
        ASSERT_EQ(DrevikSimAdvance(int64_t(1) << 32), DREVIK_OK);
        ASSERT_EQ(DrevikGetAcquisitionStatus(h), DREVIK_STATUS_COMPLETE);
        std::vector<uint8_t> whole(2 * (kPre + kDepth)), piece(2 * (kPre + kDepth));
        DrevikTransferResult res{};
        for (uint32_t record = 1; record <= kRecords; ++record) {
            // Reads just the two samples around the trigger, -1 and 0, to check that each record
            // starts at a rising zero. The buffer is then overwritten with channel 2's full
            // record, the reference for all pieces.
            ASSERT_EQ(Transfer(h, 1, record, -1, 2, whole.data(), res), DREVIK_OK);
            EXPECT_LT(SampleAt(whole, 0, 2), 0) << "record " << record << ": the trigger sine rises through 0";
            EXPECT_GE(SampleAt(whole, 1, 2), 0) << "record " << record;
            ASSERT_EQ(Transfer(h, 2, record, -kPre, kPre + kDepth, whole.data(), res), DREVIK_OK);
            ASSERT_EQ(res.actualLength, kPre + kDepth);
            // Pieces of awkward lengths, so that they start everywhere in a repeat.
            for (int64_t length : {int64_t(1), int64_t(7), int64_t(4093), int64_t(12289)}) {
                // Single samples around the trigger only: they are many.
                const int64_t end = length == 1 ? 200 : kDepth;
                // Starting at -100 lets pieces lie before, across and after the trigger. The last
                // piece is shortened to end at the depth.
                for (int64_t first = -kPre; first < end; first += length) {
                    const int64_t n = std::min(length, kDepth - first);
                    ASSERT_EQ(Transfer(h, 2, record, first, n, piece.data(), res), DREVIK_OK);
                    ASSERT_EQ(res.actualLength, n);
                    // The whole record begins at position -100, so position first lies 2 x (first
                    // + 100) bytes into it.
                    ASSERT_EQ(std::memcmp(piece.data(), whole.data() + 2 * (first + kPre), size_t(2 * n)), 0)
                        << "record " << record << " piece of " << length << " at " << first;
                }
            }
            // A stride of 97 shares no factor with repeats of 10, 40, 100 or 5000 samples, so the
            // checks reach different places in the repeat each time.
            for (int64_t p = -kPre; p < kDepth; p += 97) {
                int32_t code = 0;
                ASSERT_EQ(DrevikSimCodeAt(h, 2, record, p, &code), DREVIK_OK);
                ASSERT_EQ(code, SampleAt(whole, size_t(p + kPre), 2)) << "record " << record << " position " << p;
            }
        }
        DrevikCloseSystem(h);
    }
}

TEST(Samples, NoiseThatRepeatsComesBackAfterWholeRepeatsOfTheSignal) {
    // A 1.234 MHz sine at 10 MS/s repeats every 5000 samples: noise that repeats after 6000 comes
    // back after two of them, at the same places of every capture's record but new in each capture.
    const std::string cfg = "[simulator]\npace = manual\n[system 1]\ntrigger = never\nrates = 10e6\nrate = 10e6\n"
                            "mode = 2\ndepth = 40000\nsegment = 40000\nalign = 1\nsample_bits = 14\n"
                            "[system 1 channel 1]\nwaveform = sine\nfrequency = 1.234e6\nrecord_step = 0\n"
                            "noise = 0.01\nnoise_repeat = 6000\n";
    // The 40000 samples hold four noise repeats of 10000. That length is 6000 raised to the next
    // whole number of the sine's 5000-sample repeats.
    const uint32_t h = Boot(cfg);
    auto capture = [&] {
        std::vector<uint8_t> codes(2 * 40000);
        EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_START), DREVIK_OK);
        EXPECT_EQ(DrevikSimAdvance(250000), DREVIK_OK);
        EXPECT_EQ(DrevikExecuteAction(h, DREVIK_ACTION_FORCE_TRIGGER), DREVIK_OK);
        EXPECT_EQ(DrevikSimAdvance(20000000), DREVIK_OK);
        EXPECT_EQ(DrevikGetAcquisitionStatus(h), DREVIK_STATUS_COMPLETE);
        DrevikTransferResult res{};
        EXPECT_EQ(Transfer(h, 1, 1, 0, 40000, codes.data(), res), DREVIK_OK);
        return codes;
    };
    const std::vector<uint8_t> first = capture();
    int sameAfterOneRepeat = 0;
    // Compares 30000 pairs two sine repeats apart, where signal and noise must both match exactly,
    // and counts how many also match one repeat apart.
    for (size_t i = 0; i + 10000 < 40000; ++i) {
        ASSERT_EQ(SampleAt(first, i, 2), SampleAt(first, i + 10000, 2)) << "position " << i;
        sameAfterOneRepeat += SampleAt(first, i, 2) == SampleAt(first, i + 5000, 2);
    }
    // If the noise came back with every sine repeat, all 30000 pairs would match. Some equal codes
    // happen by chance, so the limit is half and not zero.
    EXPECT_LT(sameAfterOneRepeat, 30000 / 2) << "the noise repeats with the sine";
    // With record_step at 0 and the same force time the sine itself is identical in both captures,
    // so a difference can come only from the noise.
    EXPECT_NE(capture(), first) << "each capture has its own noise";
    DrevikCloseSystem(h);
}

} // namespace
