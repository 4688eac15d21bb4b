#pragma once
// Texts of the time-domain display, apart from any window.
#include <string>

// The printf format of the display's times for a precision (decimals, at least 1): "%.3f".
std::string ZTDisplayNumberFormat(int precision);

// A time with the unit its magnitude chooses: "0.0 s" below 1e-11 s, then ps, ns, micro (a blank,
// byte 0xB5 and "s"), ms and s, the number printed with `precision` decimals.
std::string ZTFormatDisplayTime(double seconds, int precision);
