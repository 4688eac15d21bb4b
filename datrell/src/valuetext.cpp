/*
 * Builds display text for numbers with std::to_chars into stack buffers, so the locale plays no
 * part. Only engineeringText scales its value and appends a unit; the others return the bare
 * digits.
 */
#include "valuetext.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zt::datrell {

namespace {

constexpr std::size_t kMaxText = 255;
constexpr const char* kPrefixes[10] = {"f", "p", "n", "<", "m", "", "k", "M", "G", "T"};

// printf's spelling of the non-finite values, which std::to_chars shares.
std::string formatted(const char* first, const char* last) { return std::string(first, last); }

} // namespace

std::string engineeringText(double value, std::string_view unit, int decimals)
{
    // Index 5 is the empty prefix. Zero, NaN and infinities keep it because their logarithm gives
    // no usable exponent.
    int k = 5;
    if (value != 0.0 && std::isfinite(value)) {
        int e = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        // Keeps the index from going negative. For 0.0015 the exponent is -3, so k is 12 / 3 = 4
        // ("m") and the value shown is 1.5.
        e = std::max(e, -15);
        k = std::min((e + 15) / 3, 9);
    }
    const double shown = value / std::pow(10.0, 3 * (k - 5));
    decimals = std::clamp(decimals, 0, 20);
    // The widest fixed text of a double (about 309 digits before the point) with 20 decimals.
    char digits[400];
    const auto res = std::to_chars(digits, digits + sizeof digits, shown, std::chars_format::fixed, decimals);
    std::string text = res.ec == std::errc() ? formatted(digits, res.ptr) : std::string();
    text += ' ';
    text += kPrefixes[k];
    text += unit;
    // The cut is at the end, so the unit loses characters first.
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    return text;
}

std::string shortNumberText(double value)
{
    // NaN fails this comparison and is formatted below.
    if (std::fabs(value) < 1e-12)
        return "0";
    char digits[64];
    const auto res = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 2);
    return formatted(digits, res.ptr);
}

std::string integerText(std::int32_t value)
{
    char digits[16];
    const auto res = std::to_chars(digits, digits + sizeof digits, value);
    return formatted(digits, res.ptr);
}

std::string hexText(std::uint64_t value)
{
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, value, 16);
    return formatted(digits, res.ptr);
}

} // namespace zt::datrell
