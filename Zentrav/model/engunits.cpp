/*
 * Turns numbers into labelled text and back, and does rounding and 128-bit scaling steps that
 * saturate instead of overflowing. The engineering formatters take one index from prefixIndex and
 * use it both for the divisor in prefixScale and for the printed prefix, so the two tables must
 * keep the same order. The unit parsers let the C library read the number and then compare
 * whatever text is left with the known units. The one thing kept between calls is the "C" locale
 * object, made on first use.
 */
#include "model/engunits.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace {

// The Qt application sets the process locale from the environment; the parsers must not follow
// it (a German locale would stop "12.5" at the point). One "C" locale object serves every thread.
locale_t cLocale()
{
    // The language runs this initialiser once even when several threads arrive together. The
    // object is not released, since a parser may need it until the process ends.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The range covers tab, line feed, vertical tab, form feed and carriage return. A trailing line
// break is thus dropped from a frequency, while isBlank leaves it in a time text.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Prefix index 0..9 for a value; 5 (no prefix) for zero and NaN.
int prefixIndex(double value)
{
    // Zero, NaN and infinity must leave before the logarithm: its result for them has no int
    // value, and the cast below would be undefined.
    if (value == 0.0 || std::isnan(value))
        return 5;
    if (std::isinf(value))
        return 9;
    // The floor gives the decimal exponent, also for negative ones: 0.0123 has a logarithm of
    // about -1.9, so e is -2 and (-2 + 15) / 3 is 4, the "m" entry.
    double e = std::floor(std::log10(std::fabs(value)));
    if (e < -15.0)
        e = -15.0;
    int index = (static_cast<int>(e) + 15) / 3;
    // 1e15 would give index 10, past the table; held at 9 it prints as 1000 T.
    return index > 9 ? 9 : index;
}

double prefixScale(int index)
{
    static constexpr double scales[10] = {1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1.0, 1e3, 1e6, 1e9, 1e12};
    return scales[index];
}

// Fixed notation with the given decimals, independent of the locale.
std::string fixed(double v, int decimals)
{
    if (std::isnan(v))
        return "nan";
    // Largest finite double has 309 integer digits; sign, point and 99 decimals fit well within.
    char buf[512];
    // to_chars writes no terminating zero, so the length of the text comes from res.ptr.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

std::string engineeringText(const std::string& unit, int decimals, double value, int index)
{
    std::string text = fixed(value / prefixScale(index), decimals);
    text += ' ';
    text += kEngineeringPrefixes[index];
    text += unit;
    return text;
}

template <typename T>
std::string integerText(T v)
{
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

using i128 = __int128;

// n / d with d == 0 taken as the limit of n's sign; the caller saturates.
i128 divideOrLimit(i128 n, i128 d)
{
    if (d != 0)
        return n / d;
    if (n == 0)
        return 0;
    // Far beyond any 64-bit result, and far enough from the i128 limits that adding a 64-bit term
    // cannot overflow.
    const i128 huge = static_cast<i128>(1) << 120;
    return n > 0 ? huge : -huge;
}

} // namespace

std::string FormatEngineeringValueEx(const std::string& unit, int decimals, double value)
{
    if (decimals < 0)
        decimals = 0;
    // The buffer in fixed is sized for at most this many decimals.
    if (decimals > 99)
        decimals = 99;
    return engineeringText(unit, decimals, value, prefixIndex(value));
}

std::string FormatEngineeringValue(const std::string& unit, double value)
{
    const int index = prefixIndex(value);
    // The magnitude decides, so a negative value gets as many decimals as its positive twin. The
    // prefix is settled before rounding: 999.999 V prints as "1000.0 V" and does not move to kV.
    const double v = std::fabs(value / prefixScale(index));
    int decimals = 2;
    if (v >= 100.0)
        decimals = v == std::floor(v) ? 0 : 1;
    else if (v >= 10.0)
        decimals = 1;
    return engineeringText(unit, decimals, value, index);
}

std::vector<std::string> FormatEngineeringAxis(const std::string& unit, const std::vector<double>& values)
{
    double largest = 0.0;
    // Infinities and NaN may not choose the prefix. With no finite value, or only zeros, largest
    // stays 0 and the axis has no prefix.
    for (double v : values)
        if (std::isfinite(v))
            largest = std::max(largest, std::fabs(v));
    // A hair over the largest, so that a value a rounding error below a power of a thousand takes
    // the prefix it reads in.
    const int index = prefixIndex(largest * (1.0 + 1e-9));
    const double scale = prefixScale(index);
    const double top = largest / scale;
    int decimals = top >= 100.0 ? (top == std::floor(top) ? 0 : 1) : top >= 10.0 ? 1 : 2;
    std::vector<std::string> texts;
    // Every pass formats the whole axis again, so all labels share one number of decimals. For
    // 1.001 and 1.002 V, two decimals give "1.00 V" twice; the next pass gives "1.001 V" and
    // "1.002 V".
    for (;;) {
        texts.clear();
        for (double v : values) {
            double scaled = v / scale;
            // No "-0.00": what reads as zero is zero.
            if (std::fabs(scaled) < 0.5 * std::pow(10.0, -decimals))
                scaled = 0.0;
            std::string text = fixed(scaled, decimals);
            text += ' ';
            text += kEngineeringPrefixes[index];
            text += unit;
            texts.push_back(std::move(text));
        }
        // Comparing neighbours is enough while the values run in order; equal neighbours may share
        // a text.
        bool distinct = true;
        for (size_t i = 1; i < values.size() && distinct; ++i)
            distinct = values[i] == values[i - 1] || texts[i] != texts[i - 1];
        // The limit also ends the loop for values that six decimals cannot tell apart.
        if (distinct || decimals >= 6)
            return texts;
        ++decimals;
    }
}

std::string FormatScaledEngineeringValue(const std::string& unit, double value)
{
    if (value > 0.0)
        value *= 1.0666666666666667;
    return FormatEngineeringValue(unit, value);
}

double ParseTimeValue(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // Without a number, end stays at begin and the result is 0, which no unit below changes.
    double seconds = strtod_l(begin, &end, cLocale());

    std::string::size_type pos = static_cast<std::string::size_type>(end - begin);
    while (pos < text.size() && isBlank(text[pos]))
        ++pos;
    std::string::size_type last = text.size();
    while (last > pos && isBlank(text[last - 1]))
        --last;
    // A prefixed unit is exactly two characters. "12.5 us" leaves "us" and gives 1.25e-5, while "5
    // msec" stays 5.
    if (last - pos != 2)
        return seconds;

    const char p = text[pos];
    const char s = text[pos + 1];
    if (s != 's' && s != 'S')
        return seconds;
    // Where char is signed, 0xB5 is negative and would not match its case label without the cast.
    switch (static_cast<unsigned char>(p)) {
    case 'n':
        // 1e9 is exact as a double and 1e-9 is not, so dividing brings "5 ns" to the double
        // nearest 5e-9.
        return seconds / 1e9;
    case 'u':
    case '<':
    case 0xB5:
        return seconds / 1e6;
    case 'm':
        return seconds / 1e3;
    default:
        return seconds;
    }
}

double ParseFrequencyValue(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    double hertz = strtod_l(begin, &end, cLocale());

    std::string::size_type pos = static_cast<std::string::size_type>(end - begin);
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    std::string::size_type last = text.size();
    while (last > pos && isSpace(text[last - 1]))
        --last;
    std::string unit = text.substr(pos, last - pos);
    // ASCII letters are lowered by hand, independent of the locale. Case carries no meaning here:
    // "mHz" and "MHz" both multiply by 1e6.
    for (char& c : unit)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');

    if (unit == "ghz")
        return hertz * 1e9;
    if (unit == "mhz")
        return hertz * 1e6;
    if (unit == "khz")
        return hertz * 1e3;
    return hertz;
}

int32_t ParseInt(const std::string& text)
{
    // strtoll already saturates at the 64-bit limits; narrow with the same rule.
    long long v = strtoll_l(text.c_str(), nullptr, 10, cLocale());
    // A plain cast would wrap: "3000000000" has to give 2147483647, not a negative number.
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t ParseInt64(const std::string& text)
{
    return static_cast<int64_t>(strtoll_l(text.c_str(), nullptr, 10, cLocale()));
}

double ParseDouble(const std::string& text) { return strtod_l(text.c_str(), nullptr, cLocale()); }

std::string FormatByteSize(int64_t n)
{
    if (n <= 4096)
        return integerText(n) + " Bytes";
    int shift = 30;
    const char* unit = " GB";
    if (n <= 0x100000) {
        shift = 10;
        unit = " kB";
    } else if (n <= 0x20000000) {
        shift = 20;
        unit = " MB";
    }
    const int64_t whole = n >> shift;
    // The remainder is below one unit, so the digit stays within 0 to 9. For 5000, whole is 4, the
    // remainder 904, and 9040 >> 10 is 8.
    const int64_t tenth = ((n - (whole << shift)) * 10) >> shift;
    return integerText(whole) + "." + integerText(tenth) + unit;
}

std::string FormatRoundedBinarySize(uint32_t count) { return FormatRoundedBinarySize64(count); }

std::string FormatRoundedBinarySize64(int64_t count)
{
    const uint64_t n = count > 0 ? static_cast<uint64_t>(count) : 0;
    // Units are tried from the largest, and the first non-zero count wins. The added term is one
    // less than half a unit, so exactly 512 MiB gives 0 here and prints as "512 M".
    if (uint64_t g = (n + 0x1FFFFFFF) >> 30; g != 0)
        return integerText(g) + " G";
    if (uint64_t m = (n + 0x7FFFF) >> 20; m != 0)
        return integerText(m) + " M";
    if (uint64_t k = (n + 511) >> 10; k != 0)
        return integerText(k) + " k";
    return integerText(n);
}

std::string GetFftWindowName(int code)
{
    if (code < 0 || code >= static_cast<int>(std::size(kFftWindowNames)))
        return std::string();
    return kFftWindowNames[code];
}

int64_t RoundToInt64(double x)
{
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(x))
        return 0;
    // The cast below truncates toward zero, so adding half with the sign of x rounds 2.5 to 3 and
    // -2.5 to -3. Both limits are tested first because casting a double out of range is undefined.
    const double r = x >= 0.0 ? x + 0.5 : x - 0.5;
    if (r >= limit)
        return std::numeric_limits<int64_t>::max();
    if (r <= -limit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

int64_t FloorPowerOfTwo64(int64_t v)
{
    // A negative v cast to unsigned would have its top bit set and yield 2^63.
    if (v < 1)
        return 0;
    return static_cast<int64_t>(std::bit_floor(static_cast<uint64_t>(v)));
}

int64_t MulDivSub64(int32_t value, int64_t multiplier, int64_t subtrahend, int32_t divisor)
{
    // The quotient is truncated before the subtraction: 100 * 5 / 3 - 20 is 166 - 20 = 146. The
    // product stays below 2^95, well inside 128 bits.
    const i128 r = divideOrLimit(static_cast<i128>(value) * multiplier, divisor) - subtrahend;
    if (r > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (r < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

int32_t MulDivAddClamp32(int32_t factor, int64_t x, int64_t divisor, int64_t y, int32_t offset)
{
    constexpr int32_t limit = 2147483647;
    // Widening x before the addition keeps the sum of two 64-bit values from overflowing.
    const i128 sum = static_cast<i128>(x) + y;
    const i128 r = divideOrLimit(sum * factor, divisor) + offset;
    if (r > limit)
        return limit;
    // The range is symmetric, so negating a result cannot overflow.
    if (r < -limit)
        return -limit;
    return static_cast<int32_t>(r);
}
