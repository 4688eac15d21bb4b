/*
 * Checks the helpers that turn numbers into engineering text, parse text back into numbers, and
 * round, scale and clamp integers without overflow. Three builder functions return tables of rows,
 * each row holding a label, a callable and the wanted result; runTables calls the callables and
 * compares. The two tests run the same tables, once under the locale the environment gives and
 * once under a German locale with a decimal comma. Since the wanted results are identical in both
 * runs, a helper that follows the process locale fails in the second. The locale must therefore be
 * set before runTables is called, and LocaleGuard puts the former one back afterwards.
 */
#include "model/ZTLimitToRange.h"
#include "model/engunits.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// The 64-bit limits serve both as extreme inputs and as the results a saturating helper must
// return.
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
constexpr int32_t kI32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kI32Min = std::numeric_limits<int32_t>::min();
// NaN compares unequal to everything, itself included, so it is used as an input here and its
// effect is checked through the text or integer that comes out.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Each row is evaluated when the table is run, so the same table serves under every locale.
struct TextRow {
    // Shown through SCOPED_TRACE when the row fails, since the source line of the comparison is
    // the same for the whole table.
    const char* what;
    std::function<std::string()> got;
    std::string want;
};

// Results are compared with EXPECT_DOUBLE_EQ, which accepts a difference of up to four units in
// the last place. A parser may thus reach 2e-5 by multiplying 20 by 1e-6 or by dividing by 1e6.
struct DoubleRow {
    const char* what;
    std::function<double()> got;
    double want;
};

// The 64-bit type takes 32-bit results too, since widening them loses nothing, so one table covers
// helpers of both widths.
struct IntRow {
    const char* what;
    std::function<int64_t()> got;
    int64_t want;
};

// Texts of a list joined with '|'.
std::string Join(const std::vector<std::string>& texts)
{
    // The separator goes in once some text has been collected, so an empty list gives empty text,
    // which the "axis empty" row expects.
    std::string out;
    for (const std::string& t : texts)
        out += (out.empty() ? "" : "|") + t;
    return out;
}

// The axis labels of `count` values from `first` in steps of `step`, as a printed time axis
// computes them (first + span * i / divisions).
std::string Axis(const char* unit, double first, double step, int count)
{
    std::vector<double> values;
    // The labels bound count - 1 intervals: 11 labels in steps of 1e-6 span 1e-5. The count must
    // be at least 2, because the loop below divides by count - 1.
    const double span = step * (count - 1);
    // Each value is computed from its index and not by adding up steps, so rounding errors don't
    // accumulate. A value that should be zero may still miss it by a tiny amount, and the axis
    // rows require such a value to read 0.00.
    for (int i = 0; i < count; ++i)
        values.push_back(first + span * i / (count - 1));
    return Join(FormatEngineeringAxis(unit, values));
}

std::vector<TextRow> textRows()
{
    // The byte-size rows sit on both sides of the unit limits: 4096 still reads in bytes and 4097
    // in kB, and GB starts just above 512 MiB. Their one decimal is cut, not rounded: 5000 / 1024
    // is 4.88 and reads "4.8 kB". The rounded binary sizes send an exact half down, so 1536, which
    // is 1.5 k, gives "1 k" and 1537 gives "2 k". In the same way 0xE0000001 is one byte above 3.5
    // G and gives "4 G".
    return {
        // Engineering text with fixed decimals.
        {"Ex 12.3 mV", [] { return FormatEngineeringValueEx("V", 3, 0.0123); }, "12.300 mV"},
        {"Ex 0 decimals", [] { return FormatEngineeringValueEx("Hz", 0, 1234); }, "1 kHz"},
        {"Ex zero", [] { return FormatEngineeringValueEx("V", 3, 0.0); }, "0.000 V"},
        {"Ex micro as <", [] { return FormatEngineeringValueEx("S", 3, 2.2e-6); }, "2.200 <S"},
        {"Ex pico", [] { return FormatEngineeringValueEx("s", 1, -4.5e-12); }, "-4.5 ps"},
        {"Ex stays tera", [] { return FormatEngineeringValueEx("S", 3, 1e15); }, "1000.000 TS"},
        {"Ex stays femto", [] { return FormatEngineeringValueEx("V", 2, 1e-17); }, "0.01 fV"},
        {"Ex NaN", [] { return FormatEngineeringValueEx("V", 2, kNaN); }, "nan V"},
        {"Ex +inf", [] { return FormatEngineeringValueEx("V", 1, kInf); }, "inf TV"},
        {"Ex -inf", [] { return FormatEngineeringValueEx("V", 1, -kInf); }, "-inf TV"},
        {"Ex negative decimals", [] { return FormatEngineeringValueEx("V", -3, 1.25); }, "1 V"},
        // Engineering text with automatic decimals.
        {"1.50 GHz", [] { return FormatEngineeringValue("Hz", 1.5e9); }, "1.50 GHz"},
        {"125 MHz", [] { return FormatEngineeringValue("Hz", 125e6); }, "125 MHz"},
        {"12.5 kHz", [] { return FormatEngineeringValue("Hz", 12.5e3); }, "12.5 kHz"},
        {"0.00 Hz", [] { return FormatEngineeringValue("Hz", 0.0); }, "0.00 Hz"},
        // An axis in one unit: the prefix of its largest value, the decimals that value takes, more
        // where neighbours would read alike; a value a rounding error off zero or off a power of a
        // thousand reads as it should.
        {"axis -5..5 us", [] { return Axis("s", -5e-6, 1e-6, 11); },
         "-5.00 <s|-4.00 <s|-3.00 <s|-2.00 <s|-1.00 <s|0.00 <s|1.00 <s|2.00 <s|3.00 <s|4.00 <s|5.00 <s"},
        {"axis -1..1 us", [] { return Axis("s", -1e-6, 0.2e-6, 11); },
         "-1.00 <s|-0.80 <s|-0.60 <s|-0.40 <s|-0.20 <s|0.00 <s|0.20 <s|0.40 <s|0.60 <s|0.80 <s|1.00 <s"},
        {"axis 0..100 ms", [] { return Axis("s", 0.0, 10e-3, 11); },
         "0 ms|10 ms|20 ms|30 ms|40 ms|50 ms|60 ms|70 ms|80 ms|90 ms|100 ms"},
        {"axis 0..50 us", [] { return Axis("s", 0.0, 5e-6, 3); }, "0.0 <s|5.0 <s|10.0 <s"},
        {"axis fine steps", [] { return Axis("s", 1.0, 0.001, 3); }, "1.000 s|1.001 s|1.002 s"},
        {"axis below 1 us", [] { return Join(FormatEngineeringAxis("s", {-9.99999999999e-7, 0.0, 9.99999999999e-7})); },
         "-1.00 <s|0.00 <s|1.00 <s"},
        {"axis nearly zero", [] { return Join(FormatEngineeringAxis("V", {-1e-21, 2.0})); }, "0.00 V|2.00 V"},
        {"axis all zero", [] { return Join(FormatEngineeringAxis("s", {0.0, 0.0})); }, "0.00 s|0.00 s"},
        {"axis empty", [] { return Join(FormatEngineeringAxis("s", {})); }, ""},
        {"-2.50 mV", [] { return FormatEngineeringValue("V", -0.0025); }, "-2.50 mV"},
        {"2000 THz", [] { return FormatEngineeringValue("Hz", 2e15); }, "2000 THz"},
        {"not whole above 100", [] { return FormatEngineeringValue("Hz", 123.4e3); }, "123.4 kHz"},
        {"auto NaN", [] { return FormatEngineeringValue("Hz", kNaN); }, "nan Hz"},
        // 16/15 scaling of positive values only.
        {"scaled positive", [] { return FormatScaledEngineeringValue("V", 1.5); }, "1.60 V"},
        {"scaled negative", [] { return FormatScaledEngineeringValue("V", -1.5); }, "-1.50 V"},
        {"scaled zero", [] { return FormatScaledEngineeringValue("V", 0.0); }, "0.00 V"},
        {"scaled to prefix", [] { return FormatScaledEngineeringValue("V", 0.0375); }, "40.0 mV"},
        // Byte sizes: truncated decimal, 64-bit counts.
        {"4096 bytes", [] { return FormatByteSize(4096); }, "4096 Bytes"},
        {"4097 bytes", [] { return FormatByteSize(4097); }, "4.0 kB"},
        {"5000 bytes", [] { return FormatByteSize(5000); }, "4.8 kB"},
        {"1 MiB", [] { return FormatByteSize(1048576); }, "1024.0 kB"},
        {"1 MiB + 1", [] { return FormatByteSize(1048577); }, "1.0 MB"},
        {"512 MiB + 1", [] { return FormatByteSize(512ll * 1048576 + 1); }, "0.5 GB"},
        {"5 GiB", [] { return FormatByteSize(5ll << 30); }, "5.0 GB"},
        {"int64 max", [] { return FormatByteSize(kI64Max); }, "8589934591.9 GB"},
        {"negative", [] { return FormatByteSize(-5); }, "-5 Bytes"},
        // Rounded binary sizes: a unit is reached just above half of it.
        {"512", [] { return FormatRoundedBinarySize(512); }, "512"},
        {"513", [] { return FormatRoundedBinarySize(513); }, "1 k"},
        {"1536", [] { return FormatRoundedBinarySize(1536); }, "1 k"},
        {"1537", [] { return FormatRoundedBinarySize(1537); }, "2 k"},
        {"512 KiB + 1", [] { return FormatRoundedBinarySize(512u * 1024 + 1); }, "1 M"},
        {"512 MiB + 1", [] { return FormatRoundedBinarySize(512u * 1048576 + 1); }, "1 G"},
        {"0xE0000001", [] { return FormatRoundedBinarySize(0xE0000001u); }, "4 G"},
        {"0xFFFFFFFF", [] { return FormatRoundedBinarySize(0xFFFFFFFFu); }, "4 G"},
        // Counts past 32 bits keep "G" as their unit.
        {"8 Gi", [] { return FormatRoundedBinarySize64(int64_t{8} << 30); }, "8 G"},
        {"2^40", [] { return FormatRoundedBinarySize64(int64_t{1} << 40); }, "1024 G"},
        {"64-bit 1537", [] { return FormatRoundedBinarySize64(1537); }, "2 k"},
        {"negative", [] { return FormatRoundedBinarySize64(-5); }, "0"},
        // Clamping with the bounds in either order.
        {"limit", [] { return std::to_string(LimitToRange(int64_t{7}, int64_t{5}, int64_t{3})); }, "5"},
        {"limit low", [] { return std::to_string(LimitToRange(int32_t{-9}, int32_t{4}, int32_t{-2})); }, "-2"},
        // Window names.
        {"window 0", [] { return GetFftWindowName(0); }, "Rectangle"},
        {"window 1", [] { return GetFftWindowName(1); }, "Barlett"},
        {"window 2", [] { return GetFftWindowName(2); }, "Hann"},
        {"window 3", [] { return GetFftWindowName(3); }, "Welch"},
        {"window 4", [] { return GetFftWindowName(4); }, "Hamming"},
        {"window 5", [] { return GetFftWindowName(5); }, "Exact Blackman"},
        {"window 6", [] { return GetFftWindowName(6); }, "Blackman-Harris"},
        {"window 7", [] { return GetFftWindowName(7); }, "Flattop"},
        {"window 8", [] { return GetFftWindowName(8); }, ""},
        {"window -1", [] { return GetFftWindowName(-1); }, ""},
    };
}

// A unit counts when it ends the text, trailing blanks aside: "20 ms " is scaled, but "4 msec"
// stays 4.0. In times the prefix letter is case-sensitive, so "2 Ms" isn't read as milliseconds,
// while the final s may be either case. Frequency units match in any case. Text without a leading
// number gives 0.0. A comma ends the number under both locales, and "1,5 kHz" then yields a plain
// 1.0 without the kilo factor.
std::vector<DoubleRow> doubleRows()
{
    // The escape \xB5 is the single Latin-1 byte of the micro sign, not its two-byte UTF-8 form.
    // The escape ends before the following s or S because neither is a hexadecimal digit; a unit
    // starting with a letter from a to f would be swallowed by it.
    return {
        {"20 us", [] { return ParseTimeValue("20 us"); }, 2e-5},
        {"20us", [] { return ParseTimeValue("20us"); }, 2e-5},
        {"trailing blank keeps the unit", [] { return ParseTimeValue("20 ms "); }, 0.02},
        {"< as micro", [] { return ParseTimeValue("5 <s"); }, 5e-6},
        {"Latin-1 micro", [] { return ParseTimeValue("5 \xB5s"); }, 5e-6},
        {"Latin-1 micro S", [] { return ParseTimeValue("5 \xB5S"); }, 5e-6},
        {"3 s", [] { return ParseTimeValue("3 s"); }, 3.0},
        {"7 nS", [] { return ParseTimeValue("7 nS"); }, 7e-9},
        {"decimal point", [] { return ParseTimeValue("1.5 mS"); }, 1.5e-3},
        {"case-sensitive unit", [] { return ParseTimeValue("2 Ms"); }, 2.0},
        {"unit with more text", [] { return ParseTimeValue("4 msec"); }, 4.0},
        {"no number", [] { return ParseTimeValue("ms"); }, 0.0},
        {"exponent, leading blanks", [] { return ParseTimeValue("  12.5e-3"); }, 0.0125},
        {"10 MHz with blanks", [] { return ParseFrequencyValue(" 10 MHz "); }, 1e7},
        {"10 Hz", [] { return ParseFrequencyValue("10 Hz"); }, 10.0},
        {"GHZ any case", [] { return ParseFrequencyValue("2.5GHZ"); }, 2.5e9},
        {"kHz decimal point", [] { return ParseFrequencyValue("1.5 kHz"); }, 1500.0},
        {"comma is no decimal point", [] { return ParseFrequencyValue("1,5 kHz"); }, 1.0},
        {"ParseDouble", [] { return ParseDouble("-2.75e1x"); }, -27.5},
        {"ParseDouble no number", [] { return ParseDouble("x"); }, 0.0},
    };
}

// Parsing skips leading blanks, takes a sign and stops at the first character that is no digit;
// numbers out of range give the nearest limit instead of wrapping. Rounding saturates as well:
// 2^63 is one more than int64_t can hold and gives its maximum, and NaN gives 0. FloorPowerOfTwo64
// answers 0 for zero and negative input, and 2^62 for the largest int64_t, since 2^63 would not
// fit.
std::vector<IntRow> intRows()
{
    // MulDivSub64(a, b, c, d) works out as a * b / d - c: 100 * 1000 / 10 - 5 = 9995.
    // MulDivAddClamp32(a, b, c, d, e) works out as a * (b + d) / c + e: 3 * (10 + 2) / 4 + 1 = 10.
    // Sums and products may pass 64 bits on the way, as 1000 * 10^17 does, and the result must
    // still be exact if it fits. Division by zero gives the limit with the product's sign, or 0
    // for a zero product, before the last term is applied. The 32-bit form clamps to plus or minus
    // 2147483647, so INT32_MIN doesn't occur.
    return {
        {"ParseInt", [] { return ParseInt("42"); }, 42},
        {"ParseInt blanks, sign, stop", [] { return ParseInt("  -17x"); }, -17},
        {"ParseInt plus", [] { return ParseInt("+5"); }, 5},
        {"ParseInt no digit", [] { return ParseInt("abc"); }, 0},
        {"ParseInt above int32", [] { return ParseInt("99999999999"); }, kI32Max},
        {"ParseInt below int32", [] { return ParseInt("-99999999999"); }, kI32Min},
        {"ParseInt above int64", [] { return ParseInt("99999999999999999999999"); }, kI32Max},
        {"ParseInt64 large", [] { return ParseInt64("9223372036854775807"); }, kI64Max},
        {"ParseInt64 above", [] { return ParseInt64("99999999999999999999"); }, kI64Max},
        {"ParseInt64 below", [] { return ParseInt64("-99999999999999999999"); }, kI64Min},
        {"ParseInt64 stops at blank", [] { return ParseInt64("12 34"); }, 12},
        {"ParseInt64 empty", [] { return ParseInt64(""); }, 0},
        // Rounding half away from zero, saturating.
        {"round 2.5", [] { return RoundToInt64(2.5); }, 3},
        {"round -2.5", [] { return RoundToInt64(-2.5); }, -3},
        {"round 0.4", [] { return RoundToInt64(0.4); }, 0},
        {"round -0.4", [] { return RoundToInt64(-0.4); }, 0},
        {"round 1e300", [] { return RoundToInt64(1e300); }, kI64Max},
        {"round -1e300", [] { return RoundToInt64(-1e300); }, kI64Min},
        {"round 2^63", [] { return RoundToInt64(9223372036854775808.0); }, kI64Max},
        {"round -2^63", [] { return RoundToInt64(-9223372036854775808.0); }, kI64Min},
        {"round +inf", [] { return RoundToInt64(kInf); }, kI64Max},
        {"round -inf", [] { return RoundToInt64(-kInf); }, kI64Min},
        {"round NaN", [] { return RoundToInt64(kNaN); }, 0},
        // Powers of two.
        {"floor2 0", [] { return FloorPowerOfTwo64(0); }, 0},
        {"floor2 1", [] { return FloorPowerOfTwo64(1); }, 1},
        {"floor2 1000", [] { return FloorPowerOfTwo64(1000); }, 512},
        {"floor2 1024", [] { return FloorPowerOfTwo64(1024); }, 1024},
        {"floor2 negative", [] { return FloorPowerOfTwo64(-5); }, 0},
        {"floor2 int64 max", [] { return FloorPowerOfTwo64(kI64Max); }, int64_t{1} << 62},
        // Code to value.
        {"muldivsub", [] { return MulDivSub64(100, 1000, 5, 10); }, 9995},
        {"muldivsub truncates to zero", [] { return MulDivSub64(-7, 1, 0, 2); }, -3},
        {"muldivsub product beyond 64 bits", [] { return MulDivSub64(2, kI64Max, 0, 2); }, kI64Max},
        {"muldivsub negative beyond 64 bits", [] { return MulDivSub64(-2, kI64Max, 1, 2); }, kI64Min},
        {"muldivsub saturates high", [] { return MulDivSub64(kI32Max, kI64Max, 0, 2); }, kI64Max},
        {"muldivsub saturates low", [] { return MulDivSub64(kI32Max, kI64Min, 0, 3); }, kI64Min},
        {"muldivsub subtrahend overflow", [] { return MulDivSub64(0, 0, kI64Min, 1); }, kI64Max},
        {"muldivsub /0 positive", [] { return MulDivSub64(5, 3, 0, 0); }, kI64Max},
        {"muldivsub /0 negative", [] { return MulDivSub64(-5, 3, 0, 0); }, kI64Min},
        {"muldivsub /0 zero product", [] { return MulDivSub64(0, 3, 7, 0); }, -7},
        // Value to code or pixel.
        {"muldivadd", [] { return MulDivAddClamp32(3, 10, 4, 2, 1); }, 10},
        {"muldivadd truncates to zero", [] { return MulDivAddClamp32(1, -7, 2, 0, 0); }, -3},
        {"muldivadd never INT32_MIN", [] { return MulDivAddClamp32(1, kI32Min, 1, 0, 0); }, -2147483647},
        {"muldivadd offset to INT32_MIN", [] { return MulDivAddClamp32(1, -2147483647, 1, 0, -1); },
         -2147483647},
        {"muldivadd clamps high", [] { return MulDivAddClamp32(1, kI64Max, 1, 0, 0); }, 2147483647},
        {"muldivadd x + y beyond 64 bits", [] { return MulDivAddClamp32(1, kI64Max, 4, kI64Max, 0); },
         2147483647},
        {"muldivadd product beyond 64 bits",
         [] { return MulDivAddClamp32(1000, 100000000000000000, 1000000000000000, 0, 0); }, 100000},
        {"muldivadd /0 positive", [] { return MulDivAddClamp32(5, 1, 0, 0, 0); }, 2147483647},
        {"muldivadd /0 negative", [] { return MulDivAddClamp32(-5, 1, 0, 0, 0); }, -2147483647},
        {"muldivadd /0 zero product", [] { return MulDivAddClamp32(5, 2, 0, -2, 7); }, 7},
    };
}

// Runs under whatever locale is in force at the call, because the helpers are invoked here and not
// while the tables are built.
void runTables()
{
    for (const auto& r : textRows()) {
        // The label is attached to failures within this one pass of the loop.
        SCOPED_TRACE(r.what);
        // EXPECT and not ASSERT, so that one wrong row doesn't hide the results of the rows after
        // it.
        EXPECT_EQ(r.got(), r.want);
    }
    for (const auto& r : doubleRows()) {
        SCOPED_TRACE(r.what);
        EXPECT_DOUBLE_EQ(r.got(), r.want);
    }
    for (const auto& r : intRows()) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.got(), r.want);
    }
}

// Restores the process locale at scope end.
class LocaleGuard {
public:
    // A null locale argument makes setlocale report the current locale without changing it. The
    // returned text belongs to the C library and a later setlocale may overwrite it, so it is
    // copied into a string at once.
    LocaleGuard() : saved_(std::setlocale(LC_ALL, nullptr)) {}
    // Runs on an early return from a failed ASSERT as well, so a changed locale doesn't leak into
    // tests that follow in the same process.
    ~LocaleGuard() { std::setlocale(LC_ALL, saved_.c_str()); }

private:
    std::string saved_;
};

} // namespace

// The application takes its locale from the environment; so does this run (LC_ALL=de_DE.UTF-8
// ctest ... exercises the comma locale here too).
TEST(EngUnits, TableUnderEnvironmentLocale)
{
    // Must be created before the locale is changed, since it saves whatever is current at that
    // moment.
    LocaleGuard guard;
    std::setlocale(LC_ALL, "");
    runTables();
}

TEST(EngUnits, TableUnderCommaDecimalLocale)
{
    LocaleGuard guard;
    // A null result means the locale was not changed. Going on would run the tables under the old
    // locale and pass without having tried the comma, so the test stops here.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed";
    // Confirms that the comma is really in effect for the C library, which is the condition the
    // whole run depends on.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    runTables();
}
