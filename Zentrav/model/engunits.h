#pragma once
// Number texts, parsers and integer scaling steps shared by panels, traces, cursors and the math
// buffer. Every function is stateless and may be called from any thread. Formatting and parsing
// ignore the process locale: a decimal point is always ".", whatever LC_NUMERIC says.
//
// Text is 8-bit. The label font draws the micro sign at the code of '<', so output writes '<' for
// micro; the time parser accepts both '<' and the Latin-1 micro sign 0xB5.
#include <cstdint>
#include <string>
#include <vector>

// Metric prefixes by index 0..9; index i stands for 10^((i - 5) * 3). Index 5 has none.
inline constexpr const char* kEngineeringPrefixes[10] = {"f", "p", "n", "<", "m", "", "k", "M", "G", "T"};

// Names of the spectrum windows by window code.
inline constexpr const char* kFftWindowNames[8] = {"Rectangle",      "Barlett",        "Hann",
                                                   "Welch",          "Hamming",        "Exact Blackman",
                                                   "Blackman-Harris", "Flattop"};

// value scaled into 1 .. 1000 by a prefix from f to T, printed with `decimals` decimals, a blank, the
// prefix and the unit: ("V", 3, 0.0123) -> "12.300 mV". Zero and NaN take no prefix; values beyond
// the table keep f or T (infinities print as "inf" with T). Decimals below 0 count as 0, above 99
// as 99.
std::string FormatEngineeringValueEx(const std::string& unit, int decimals, double value);

// As FormatEngineeringValueEx with the decimals chosen from the scaled magnitude v: two below 10,
// one below 100, from 100 none for a whole number, else one. ("Hz", 1.5e9) -> "1.50 GHz".
std::string FormatEngineeringValue(const std::string& unit, double value);

// The labels of one axis, all in one unit: the prefix of the largest magnitude among the values,
// and the decimals FormatEngineeringValue gives that magnitude, more where two different values
// would otherwise read the same (up to 6). A value that prints as zero prints without a sign.
// ("s", {-5e-6, -4e-6, ..., 0, ..., 5e-6}) -> "-5.00 <s", "-4.00 <s", ..., "0.00 <s", ...; a value
// of -1e-6 computed as -9.9999999e-7 still reads "-1.00 <s".
std::vector<std::string> FormatEngineeringAxis(const std::string& unit, const std::vector<double>& values);

// FormatEngineeringValue of a positive value times 16/15; zero and negative values unchanged.
std::string FormatScaledEngineeringValue(const std::string& unit, double value);

// A number with an optional unit, in seconds: "ns"/"nS" divide by 1e9, "us"/"uS"/"<s"/"<S" and the
// micro sign 0xB5 followed by s or S by 1e6, "ms"/"mS" by 1e3; anything else (s, S, nothing, an
// unknown unit) is seconds. Blanks between number and unit and after the unit are ignored; the
// unit is compared case-sensitively and must be the whole rest of the text.
double ParseTimeValue(const std::string& text);

// A number with an optional unit, in hertz: "ghz", "mhz", "khz" (any case, blanks around ignored)
// multiply by 1e9, 1e6, 1e3; anything else is hertz.
double ParseFrequencyValue(const std::string& text);

// Decimal integer as strtol/strtoll read it (leading blanks and sign, stop at the first non-digit,
// 0 when there is no digit), limited to the type's range.
int32_t ParseInt(const std::string& text);
int64_t ParseInt64(const std::string& text);

// Text to double as strtod reads it in the "C" locale; 0 when there is no number.
double ParseDouble(const std::string& text);

// Byte count for people: "4096 Bytes" up to 4096 (negative counts included), then kB up to 1 MiB,
// MB up to 512 MiB, else GB, each with one truncated decimal: 5000 -> "4.8 kB".
std::string FormatByteSize(int64_t bytes);

// Count rounded to the nearest binary unit, reached just above half of it: 512 -> "512",
// 513 -> "1 k", 512 KiB + 1 -> "1 M", 512 MiB + 1 -> "1 G", 0xFFFFFFFF -> "4 G".
std::string FormatRoundedBinarySize(uint32_t count);
// The same for counts past 4 Gi: "G" stays the largest unit (2^40 -> "1024 G"); negative counts
// give "0".
std::string FormatRoundedBinarySize64(int64_t count);

// Name of a spectrum window code 0..7; empty for any other code.
std::string GetFftWindowName(int code);

// Rounds half away from zero. Values beyond int64 saturate; NaN gives 0.
int64_t RoundToInt64(double x);

// Largest power of two not above v; 0 for v < 1.
int64_t FloorPowerOfTwo64(int64_t v);

// Raw sample code to scaled value: value * multiplier / divisor - subtrahend, exact (128-bit
// intermediates, division truncating toward zero), saturated to int64. A divisor of 0 makes the
// quotient the limit of the product's sign, or 0 for a zero product.
int64_t MulDivSub64(int32_t value, int64_t multiplier, int64_t subtrahend, int32_t divisor);

// Scaled value back to a code or pixel: (x + y) * factor / divisor + offset, exact (128-bit
// intermediates), limited to -2147483647 .. 2147483647 (never INT32_MIN). A divisor of 0 makes the
// quotient the limit of the product's sign, or 0 for a zero product.
int32_t MulDivAddClamp32(int32_t factor, int64_t x, int64_t divisor, int64_t y, int32_t offset);
