#pragma once
// How the data-object library prints values for people. Every text is formatted the same way
// whatever the process locale, and comes back as a new string.
#include <cstdint>
#include <string>
#include <string_view>

namespace zt::datrell {

// The value scaled to one of the prefixes f p n < m (none) k M G T, in fixed notation with
// decimals digits (held to 0 ... 20), a blank, the prefix and the unit: 0.0015 "S" 3 gives
// "1.500 mS". '<' stands for micro (the label font draws it as the micro sign). Values beyond tera
// stay in tera, values below femto take femto; NaN and infinities print without a prefix as printf
// prints them. At most 255 characters.
std::string engineeringText(double value, std::string_view unit, int decimals);

// "%.2g" of the value, or "0" when its magnitude is below 1e-12.
std::string shortNumberText(double value);

// "%d".
std::string integerText(std::int32_t value);

// Lowercase hexadecimal digits of a 64-bit value, without prefix.
std::string hexText(std::uint64_t value);

} // namespace zt::datrell
