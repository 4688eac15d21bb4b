/*
 * Turns times into display text, choosing the unit from the magnitude before rounding, so
 * 0.00099999 s with one decimal reads 1000.0 in microseconds.
 */
#include "views/ZTDisplayTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string ZTDisplayNumberFormat(int precision)
{
    char format[16];
    // The doubled percent sign prints one, so precision 3 gives "%.3f" and 0 is raised to "%.1f".
    std::snprintf(format, sizeof format, "%%.%df", std::clamp(precision, 1, 15));
    return format;
}

std::string ZTFormatDisplayTime(double seconds, int precision)
{
    const double magnitude = std::fabs(seconds);
    if (!(magnitude >= 1e-11)) // also NaN
        return "0.0 s";
    double value = seconds;
    const char* unit = " s";
    if (magnitude < 1e-9) {
        value = seconds / 1e-12;
        unit = " ps";
    } else if (magnitude < 1e-6) {
        value = seconds / 1e-9;
        unit = " ns";
    } else if (magnitude < 1e-3) {
        value = seconds / 1e-6;
        unit = " \xB5s";
    } else if (magnitude < 1.0) {
        value = seconds / 1e-3;
        unit = " ms";
    }
    // The largest double has 309 digits before the point, so sign, 15 decimals and unit still fit.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f%s", std::clamp(precision, 1, 15), value, unit);
    return text;
}
