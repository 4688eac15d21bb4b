// The handle-keyed answers against simulated boards, with their fallbacks when the system
// information or a capability cannot be read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "brindex.h"
#include "sim_boot.h"

using brindextest::Boot;
using brindextest::CapFails;
using brindextest::Fault;
using brindextest::InfoFails;

namespace {

// Asks the handle-keyed functions about simulated boards and compares each answer with a fixed
// value. Most of the checks are rows of one table: a row holds a configuration, an optional fault,
// a question and the expected number. The loop boots the board, arms the fault, asks, and for
// faulted rows reads the simulator's call log to prove that the failure was met. The remaining
// tests cover what a single number cannot show, namely output parameters, a text buffer and a
// handle that was never opened.
constexpr int64_t MHz = 1000000;

// One row of the table. Rows are written as plain brace lists, so the order of these fields is the
// order of the values in every row; moving a field means changing all the rows.
struct Case {
    const char* name;
    std::string config; // [system 1] lines
    // A default-constructed fault stands for no failure; the test recognises it by its empty op.
    Fault fault;
    // Takes the handle of the freshly booted board. Each question is widened to int64_t so that
    // flags, counts, error codes and rates share one table.
    std::function<int64_t(uint32_t)> ask;
    // Compared for exact equality, so a row for a yes or no answer holds 1 or 0.
    int64_t want;
};

// Takes the rate by value and hands the check the address of that copy. The caller's number stays
// as it was, and the corrected rate comes back as the return value, beside the result code.
int64_t Rate(int32_t (*check)(uint32_t, int64_t*), uint32_t h, int64_t rate, int32_t* result) {
    *result = check(h, &rate);
    // Read after the check has run, so this is the rate as the check left it.
    return rate;
}

// The clamped rate and the result folded into one value: rate * 10 + result.
std::function<int64_t(uint32_t)> Clamped(int64_t rate) {
    // The rate is captured by value because the lambda is stored in a row and runs long after this
    // function has returned.
    return [rate](uint32_t h) {
        // Starts at a value that the table never expects, so it cannot pass for a real result.
        int32_t result = -1;
        const int64_t r = Rate(CheckExtRateLimitEx, h, rate, &result);
        // Leaves the result as the last decimal digit, which works because it is 0 or 1. A rate of
        // 200 MHz left alone gives 2000000001; 50 MHz cut to 40 MHz gives 400000000. One
        // comparison thus checks both parts.
        return r * 10 + result;
    };
}

// Builds the whole table. A row for a new rule usually needs company: the plain answer, the case
// where the capability is absent or fails, and the case where the system information cannot be
// read, since these can lead to different values. In the trigger resolution rows the board's 32
// becomes 64 after either failure, while legacy type 1 gives 128 whatever the board reports.
std::vector<Case> Cases() {
    // Shared by the rows that expect the board to answer normally.
    const Fault none;
    // Ends with a newline so that a row can append further settings. It is a std::string so that +
    // joins it to a literal.
    const std::string legacy3 = "type = 3\n";
    // Several expected values come from arithmetic. Legacy type 1 with one of two channels doubles
    // 128 twice to 512; type 3 in multiple record doubles 64 twice to 256. A limit of 130880
    // shared by two channels is 65440. For type 0x2001 with the capability absent, the table value
    // 32704 is divided by four channels to give 8176. In the trigger capability rows, 0x1F loses
    // 0x4 with a single coupling, 0x8 when the second range is not 10000, and 0x10 without a 50
    // Ohm entry; 3 is what remains.
    std::vector<Case> c = {
        // Channel modes and clocks of capability 0x50000.
        {"modes", "modes = 0xC0B", none, [](uint32_t h) { return GetAvailableModes(h); }, 0xB},
        {"modes fail", "", CapFails(DREVIK_CAP_MODES), [](uint32_t h) { return GetAvailableModes(h); }, DREVIK_ERR_SERVICE},
        {"modes absent", "absent = 0x50000", none, [](uint32_t h) { return GetAvailableModes(h); }, DREVIK_ERR_NO_CAPABILITY},
        {"ref clock", "modes = 0x40B", none, [](uint32_t h) { return IsReferenceClockAvailable(h); }, 0x400},
        {"ref clock off", "modes = 0x80B", none, [](uint32_t h) { return IsReferenceClockAvailable(h); }, 0},
        {"ref clock fail", "modes = 0x40B", CapFails(DREVIK_CAP_MODES), [](uint32_t h) { return IsReferenceClockAvailable(h); }, 0},
        {"flip clock", "modes = 0x80B", none, [](uint32_t h) { return IsFlipClockAvailable(h); }, 0x800},
        {"flip clock off", "modes = 0x40B", none, [](uint32_t h) { return IsFlipClockAvailable(h); }, 0},
        {"flip clock fail", "modes = 0x80B", CapFails(DREVIK_CAP_MODES), [](uint32_t h) { return IsFlipClockAvailable(h); }, 0},
        // Channel flags.
        {"direct adc", "channel_flags = 0xC", none, [](uint32_t h) { return IsDirectAdcAvailable(h); }, 1},
        {"no direct adc", "channel_flags = 0x4", none, [](uint32_t h) { return IsDirectAdcAvailable(h); }, 0},
        {"direct adc fail", "channel_flags = 0x8", CapFails(DREVIK_CAP_CHANNEL_FLAGS), [](uint32_t h) { return IsDirectAdcAvailable(h); }, 0},
        // Presence answers.
        {"filter", "filter = present", none, [](uint32_t h) { return int64_t(IsChannelFilterAvailable(h)); }, 1},
        {"no filter", "filter = absent", none, [](uint32_t h) { return int64_t(IsChannelFilterAvailable(h)); }, 0},
        {"filter fail", "filter = present", CapFails(DREVIK_CAP_FILTER), [](uint32_t h) { return int64_t(IsChannelFilterAvailable(h)); }, 0},
        {"unipolar", "unipolar = present", none, [](uint32_t h) { return int64_t(IsUnipolar(h)); }, 1},
        {"bipolar", "unipolar = absent", none, [](uint32_t h) { return int64_t(IsUnipolar(h)); }, 0},
        // External clock: legacy boards by option flag 0x800, others by capability 0xD0000.
        {"ext clk", "external_clock_input = present", none, [](uint32_t h) { return int64_t(IsExtClkAvailableEx(h)); }, 1},
        {"no ext clk", "external_clock_input = absent\noptions = 0x800", none, [](uint32_t h) { return int64_t(IsExtClkAvailableEx(h)); }, 0},
        {"ext clk info fail", "external_clock_input = present", InfoFails(), [](uint32_t h) { return int64_t(IsExtClkAvailableEx(h)); }, 0},
        {"legacy ext clk option", legacy3 + "options = 0x800\nexternal_clock_input = absent", none, [](uint32_t h) { return int64_t(IsExtClkAvailableEx(h)); }, 1},
        {"legacy no option, board has input", legacy3 + "options = 0\nexternal_clock_input = present", none, [](uint32_t h) { return int64_t(IsExtClkAvailableEx(h)); }, 1},
        {"legacy no option, no input", legacy3 + "options = 0\nexternal_clock_input = absent", none, [](uint32_t h) { return int64_t(IsExtClkAvailableEx(h)); }, 0},
        // High impedance: only the first two entries of 0x30000 are looked at.
        {"high z", "impedances = 50, 1000", none, [](uint32_t h) { return int64_t(IsHighZAvailable(h)); }, 1},
        {"high z alone", "impedances = 1000", none, [](uint32_t h) { return int64_t(IsHighZAvailable(h)); }, 1},
        {"1 MOhm is not high z", "impedances = 50, 1000000", none, [](uint32_t h) { return int64_t(IsHighZAvailable(h)); }, 0},
        {"third entry unseen", "impedances = 50, 200, 1000", none, [](uint32_t h) { return int64_t(IsHighZAvailable(h)); }, 0},
        {"high z fail", "impedances = 50, 1000", CapFails(DREVIK_CAP_TRIGGER_IMPEDANCES), [](uint32_t h) { return int64_t(IsHighZAvailable(h)); }, 0},
        // Multiple record: by the caller's board type, legacy by option bit 0x1.
        {"mulrec other", "options = 0", none, [](uint32_t h) { return int64_t(IsMultipleRecordAvailable(h, 1793)); }, 1},
        {"mulrec legacy on", legacy3 + "options = 1", none, [](uint32_t h) { return int64_t(IsMultipleRecordAvailable(h, 3)); }, 1},
        {"mulrec legacy off", legacy3 + "options = 0x800", none, [](uint32_t h) { return int64_t(IsMultipleRecordAvailable(h, 3)); }, 0},
        {"mulrec legacy unreadable", legacy3 + "options = 0", InfoFails(), [](uint32_t h) { return int64_t(IsMultipleRecordAvailable(h, 3)); }, 1},
        {"mulrec type 2 unreadable", "type = 2\noptions = 1", InfoFails(), [](uint32_t h) { return int64_t(IsMultipleRecordAvailable(h, 2)); }, 0},
        {"mulrec 0x8002 unreadable", "type = 0x8002\noptions = 1", InfoFails(), [](uint32_t h) { return int64_t(IsMultipleRecordAvailable(h, 0x8002)); }, 0},
        // Time stamps in multiple record.
        {"ptm other", "options = 0", none, [](uint32_t h) { return int64_t(IsPTMSupported(h, 1793)); }, 1},
        {"ptm type 2", "type = 2\noptions = 0x400000", none, [](uint32_t h) { return int64_t(IsPTMSupported(h, 2)); }, 1},
        {"ptm type 0x8007 off", "type = 0x8007\noptions = 0x1", none, [](uint32_t h) { return int64_t(IsPTMSupported(h, 0x8007)); }, 0},
        {"ptm type 7 unreadable", "type = 7\noptions = 0x400000", InfoFails(), [](uint32_t h) { return int64_t(IsPTMSupported(h, 7)); }, 0},
        {"ptm other legacy", legacy3 + "options = 0x400000", none, [](uint32_t h) { return int64_t(IsPTMSupported(h, 3)); }, 0},
        // Trigger type: engines per board against the system's trigger count.
        {"one board", "boards = 1\ntriggers = 4\ntrigger_engines = 1\ntrigger_kind = 2", none, [](uint32_t h) { return int64_t(GetTriggerType(h)); }, 0},
        {"kind 2 advanced", "boards = 2\ntriggers = 2\ntrigger_engines = 2\ntrigger_kind = 2", none, [](uint32_t h) { return int64_t(GetTriggerType(h)); }, 100},
        {"other kind advanced", "boards = 2\ntriggers = 2\ntrigger_engines = 2\ntrigger_kind = 3", none, [](uint32_t h) { return int64_t(GetTriggerType(h)); }, 101},
        {"enough engines", "boards = 2\ntriggers = 2\ntrigger_engines = 4\ntrigger_kind = 2", none, [](uint32_t h) { return int64_t(GetTriggerType(h)); }, 1},
        {"kind 0", "boards = 2\ntriggers = 2\ntrigger_engines = 2\ntrigger_kind = 0", none, [](uint32_t h) { return int64_t(GetTriggerType(h)); }, 0},
        {"kind fails", "boards = 2\ntriggers = 2\ntrigger_engines = 2\ntrigger_kind = 2", CapFails(DREVIK_CAP_TRIGGER_KIND), [](uint32_t h) { return int64_t(GetTriggerType(h)); }, 0},
        {"engines fail", "boards = 2\ntriggers = 1\ntrigger_engines = 8\ntrigger_kind = 1", CapFails(DREVIK_CAP_TRIGGER_ENGINES), [](uint32_t h) { return int64_t(GetTriggerType(h)); }, 101},
        {"trigger info fail", "boards = 2\ntriggers = 2\ntrigger_engines = 2\ntrigger_kind = 2", InfoFails(), [](uint32_t h) { return int64_t(GetTriggerType(h)); }, 0},
        // Engines per channel.
        {"engines per channel", "engines_per_channel = 3", none, [](uint32_t h) { return int64_t(GetTriggerEnginesPerChannel(h)); }, 3},
        {"per channel from engines", "absent = 0x200000\ntrigger_engines = 5", none, [](uint32_t h) { return int64_t(GetTriggerEnginesPerChannel(h)); }, 2},
        {"per channel one engine", "absent = 0x200000\ntrigger_engines = 1", none, [](uint32_t h) { return int64_t(GetTriggerEnginesPerChannel(h)); }, 1},
        {"per channel nothing", "absent = 0x200000, 0x80000", none, [](uint32_t h) { return int64_t(GetTriggerEnginesPerChannel(h)); }, 1},
        // Trigger resolution.
        {"res", "trigger_resolution = 32", none, [](uint32_t h) { return int64_t(GetTriggerResEx(h)); }, 32},
        {"res fail", "trigger_resolution = 32", CapFails(DREVIK_CAP_TRIGGER_RESOLUTION), [](uint32_t h) { return int64_t(GetTriggerResEx(h)); }, 64},
        {"res info fail", "trigger_resolution = 32", InfoFails(), [](uint32_t h) { return int64_t(GetTriggerResEx(h)); }, 64},
        {"res legacy 1", "type = 1\ntrigger_resolution = 32", none, [](uint32_t h) { return int64_t(GetTriggerResEx(h)); }, 128},
        {"res legacy 0x800C", "type = 0x800C\ntrigger_resolution = 32", none, [](uint32_t h) { return int64_t(GetTriggerResEx(h)); }, 100},
        {"res legacy 3", legacy3 + "trigger_resolution = 32", none, [](uint32_t h) { return int64_t(GetTriggerResEx(h)); }, 64},
        // Minimum depth.
        {"depth", "trigger_resolution = 32", none, [](uint32_t h) { return int64_t(GetMinDepthEx(h, 1, 2, true)); }, 32},
        {"depth info fail", "trigger_resolution = 32", InfoFails(), [](uint32_t h) { return int64_t(GetMinDepthEx(h, 1, 2, true)); }, 128},
        {"depth legacy 1", "type = 1", none, [](uint32_t h) { return int64_t(GetMinDepthEx(h, 1, 2, false)); }, 512},
        {"depth legacy 3 mulrec", legacy3, none, [](uint32_t h) { return int64_t(GetMinDepthEx(h, 1, 2, true)); }, 256},
        {"depth legacy 3 two channels", legacy3, none, [](uint32_t h) { return int64_t(GetMinDepthEx(h, 2, 2, false)); }, 64},
        {"depth 1536 single", "type = 1536\ntrigger_resolution = 32", none, [](uint32_t h) { return int64_t(GetMinDepthEx(h, 1, 2, true)); }, 64},
        {"depth 1537 both", "type = 1537\ntrigger_resolution = 32", none, [](uint32_t h) { return int64_t(GetMinDepthEx(h, 2, 2, true)); }, 32},
        // Pre-trigger depth in multiple record.
        {"pre", "max_pre_mulrec = 130880", none, [](uint32_t h) { return int64_t(GetMaxPreMulRec(h, 1793, 2)); }, 65440},
        {"pre no channels", "max_pre_mulrec = 130880", none, [](uint32_t h) { return int64_t(GetMaxPreMulRec(h, 1793, 0)); }, 130880},
        {"pre absent", "absent = 0x4A0000", none, [](uint32_t h) { return int64_t(GetMaxPreMulRec(h, 0x2001, 4)); }, 8176},
        {"pre fail", "max_pre_mulrec = 1000", CapFails(DREVIK_CAP_MAX_PRE_MULREC), [](uint32_t h) { return int64_t(GetMaxPreMulRec(h, 2, 1)); }, 32768},
        // Record count limit.
        {"groups info fail", "", InfoFails(), [](uint32_t h) { return int64_t(GetMaxGroupNumEx(h)); }, 0xFFFF},
        {"groups legacy 2", "type = 2", none, [](uint32_t h) { return int64_t(GetMaxGroupNumEx(h)); }, 0xFFFFFF},
        {"groups 2050", "type = 2050", none, [](uint32_t h) { return int64_t(GetMaxGroupNumEx(h)); }, 256},
        {"groups other", "type = 2054", none, [](uint32_t h) { return int64_t(GetMaxGroupNumEx(h)); }, 0x7FFFFFFF},
        // Lowest external clock.
        {"min ext", "ext_clock_min = 5e6", none, [](uint32_t h) { return GetMinExtRateEx(h); }, 5 * MHz},
        {"min ext absent", "absent = 0x420000", none, [](uint32_t h) { return GetMinExtRateEx(h); }, MHz},
        {"min ext info fail", "ext_clock_min = 5e6", InfoFails(), [](uint32_t h) { return GetMinExtRateEx(h); }, MHz},
        {"min ext legacy 1", "type = 1\next_clock_min = 5e6", none, [](uint32_t h) { return GetMinExtRateEx(h); }, 100 * MHz},
        {"min ext legacy 0x800B", "type = 0x800B", none, [](uint32_t h) { return GetMinExtRateEx(h); }, 500000},
        {"min ext legacy 4", "type = 4", none, [](uint32_t h) { return GetMinExtRateEx(h); }, MHz},
        // External clock range (rate x 10 + result).
        {"clamp info fail low", "", InfoFails(), Clamped(0), 1 * 10 + 0},
        {"clamp info fail high", "", InfoFails(), Clamped(50 * MHz), 40 * MHz * 10 + 0},
        {"clamp info fail inside", "", InfoFails(), Clamped(1000), 1000 * 10 + 0},
        {"clamp legacy 1 low", "type = 1", none, Clamped(50 * MHz), 100 * MHz * 10 + 0},
        {"clamp legacy 1 inside", "type = 1", none, Clamped(200 * MHz), 200 * MHz * 10 + 1},
        {"clamp legacy 0x8002", "type = 0x8002", none, Clamped(2000 * MHz), 1000 * MHz * 10 + 0},
        {"clamp legacy 12", "type = 12", none, Clamped(50 * MHz), 40 * MHz * 10 + 0},
        {"clamp board low", "ext_clock_min = 5e6\next_clock_max = 1e8", none, Clamped(MHz), 5 * MHz * 10 + 0},
        {"clamp board high", "ext_clock_min = 5e6\next_clock_max = 1e8", none, Clamped(200 * MHz), 100 * MHz * 10 + 0},
        {"clamp board inside", "ext_clock_min = 5e6\next_clock_max = 1e8", none, Clamped(50 * MHz), 50 * MHz * 10 + 1},
        {"clamp no minimum", "absent = 0x420000", none, Clamped(0), 1 * 10 + 0},
        {"clamp no maximum", "ext_clock_max = 1e8", CapFails(DREVIK_CAP_EXT_CLOCK_MAX), Clamped(50 * MHz), 40 * MHz * 10 + 0},
        // External trigger capabilities.
        {"trig caps info fail", "", InfoFails(), [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 3},
        {"trig caps 4097", "type = 4097", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 0x8000},
        {"trig caps legacy 11", "type = 11", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 2},
        {"trig caps legacy 3", legacy3 + "couplings = 1", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 15},
        {"trig caps all", "couplings = 1, 2\next_ranges = 2000, 10000\nimpedances = 50, 1000", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 0x1F},
        {"trig caps 1 MOhm", "couplings = 2, 1\next_ranges = 10000, 2000\nimpedances = 1000000, 50", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 0x1F},
        {"trig caps DC only", "couplings = 1\nimpedances = 50, 1000", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 0x1B},
        {"trig caps third range", "ext_ranges = 2000, 5000, 10000", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 0x17},
        {"trig caps no 50", "impedances = 1000000, 1000", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 0xF},
        {"trig caps coupling fail", "", CapFails(DREVIK_CAP_COUPLINGS), [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 0x1B},
        {"trig caps none", "absent = 0x40000, 0x20000, 0x30000", none, [](uint32_t h) { return int64_t(GetExtTrigCapsEx(h)); }, 3},
        // Direct-ADC range of channel 1.
        {"direct range", "channel_flags = 0x8\ndirect_adc_range = 800", none, [](uint32_t h) { return int64_t(GetDirectAdcRange(h, nullptr)); }, 800},
        {"direct range unflagged", "channel_flags = 0\ndirect_adc_range = 800", none, [](uint32_t h) { return int64_t(GetDirectAdcRange(h, nullptr)); }, 0},
        {"direct range missing", "channel_flags = 0x8", none, [](uint32_t h) { return int64_t(GetDirectAdcRange(h, nullptr)); }, 0},
        {"direct range fail", "channel_flags = 0x8\ndirect_adc_range = 800", CapFails(DREVIK_CAP_INPUT_RANGES + 1), [](uint32_t h) { return int64_t(GetDirectAdcRange(h, nullptr)); }, 0},
    };
    // Rows with and without faults alternate, so the table relies on Boot to start each row
    // without the previous row's fault or settings. With that given, rows can be added or moved in
    // any order.
    return c;
}

// Runs every row even when some fail, because the checks are EXPECT and not ASSERT. A single wrong
// answer therefore does not hide the ones after it.
TEST(BoardQueries, EveryAnswerAndFallback) {
    // The table is a temporary that the loop keeps alive to its end, so the reference to each row
    // stays valid.
    for (const Case& c : Cases()) {
        // Adds the row's name to any failure message; without it the report would show only two
        // numbers from somewhere in the table.
        SCOPED_TRACE(c.name);
        const uint32_t h = Boot(c.config);
        // Comes after Boot, so that the failure is waiting for the question itself rather than for
        // the calls that bring the board up. Rows without a fault pass through the same call.
        c.fault.Arm();
        // Asked once per boot, so the log read below belongs to this one question and the boot
        // before it.
        EXPECT_EQ(c.ask(h), c.want);
        // Rows without a fault have nothing to look for in the log.
        if (c.fault.op) {
            // The fallback came from the injected failure, not from the configuration.
            std::vector<DrevikSimCall> log(4096);
            // Cuts the buffer down to the number of calls reported, so that unused entries are not
            // searched.
            log.resize(DrevikSimCallLog(log.data(), uint32_t(log.size())));
            bool injected = false;
            // Any injected call will do: a query may make several calls before it reaches the one
            // that fails.
            for (const DrevikSimCall& call : log) injected = injected || call.injected;
            // Needed for rows such as "groups info fail", which give no settings of their own. The
            // number alone could not tell a fallback from an ordinary answer there, and a fault
            // aimed at a call that is no longer made would go unnoticed.
            EXPECT_TRUE(injected);
        }
    }
}

// Checks the two limits that come back through reference parameters, in three steps: offset
// present, offset absent, and the capability failing. The last two must look the same to the
// caller.
TEST(BoardQueries, ChannelOffset) {
    // Starts with a value that no step expects, so a limit that was never written shows up.
    float low = 7, high = 7;
    uint32_t h = Boot("dc_offset = present");
    EXPECT_TRUE(IsChannelOffsetAvailable(h, low, high));
    // The limits are symmetric, -100 to 100, when the offset is present.
    EXPECT_EQ(low, -100.0f);
    EXPECT_EQ(high, 100.0f);

    // The variables still hold -100 and 100 from the step before, so finding zeros below proves
    // that they were overwritten.
    h = Boot("dc_offset = absent");
    EXPECT_FALSE(IsChannelOffsetAvailable(h, low, high));
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);

    // The offset is configured as present here, so a false answer can come only from the failing
    // capability.
    h = Boot("dc_offset = present");
    // The fault object is a temporary; the failure it arms must stay in the simulator after the
    // object is gone.
    CapFails(DREVIK_CAP_DC_OFFSET).Arm();
    // Both are zero after the previous step. Without this refill the check for zero would pass
    // even if nothing were written.
    low = high = 7;
    EXPECT_FALSE(IsChannelOffsetAvailable(h, low, high));
    EXPECT_EQ(low, 0.0f);
}

TEST(BoardQueries, DirectAdcTextIsTerminatedAndBounded) {
    // Ordinary ranges of 1000 and 2000 stand beside the direct one, so 800 shows that the function
    // picked the right entry and not just the first or the largest.
    const uint32_t h = Boot("channel_flags = 0x8\ndirect_adc_range = 800\nranges_1M = 1000, 2000");
    // Eight bytes longer than the 32 that the function may fill, which leaves room to notice an
    // overrun.
    char text[40];
    // With no zero byte in the buffer beforehand, a missing terminator would make the string
    // comparison run on into the x characters and fail.
    std::memset(text, 'x', sizeof text);
    // The range is returned as a number as well as described in the text.
    EXPECT_EQ(GetDirectAdcRange(h, text), 800u);
    EXPECT_STREQ(text, "Direct 800 mV");
    EXPECT_EQ(text[sizeof text - 1], 'x'); // nothing written past the 32 bytes
}

// Uses a handle that Boot did not return, with the simulator running, so that the handle is the
// only thing wrong. The answers match those of the rows where the system information cannot be
// read.
TEST(BoardQueries, UnopenedHandleFallsBack) {
    // The returned handle is dropped on purpose; only the running simulator is needed.
    Boot("");
    const uint32_t bad = 0xDEAD;
    // This function passes the error code through, while the ones below replace it with a default
    // value.
    EXPECT_EQ(GetAvailableModes(bad), DREVIK_ERR_HANDLE);
    EXPECT_EQ(GetTriggerType(bad), TRIGGER_TYPE_NONE);
    EXPECT_EQ(GetTriggerResEx(bad), 64u);
    EXPECT_EQ(GetMinExtRateEx(bad), MHz);
    // The same two low bits that remain when a board reports no couplings, ranges or impedances.
    EXPECT_EQ(GetExtTrigCapsEx(bad), 3);
    EXPECT_EQ(GetMaxGroupNumEx(bad), 0xFFFFu);
    // The type and channel count come from the caller, not from the board, so the type table can
    // still answer: 130880 / 2 = 65440.
    EXPECT_EQ(GetMaxPreMulRec(bad, 1536, 2), 65440u);
}

} // namespace
