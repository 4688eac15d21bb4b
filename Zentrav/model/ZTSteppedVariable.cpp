/*
 * Steps a scale value along the 1, 2, 5 sequence and turns it into a number or a label. The
 * position is held as two indices, mantissa and decade; the step methods and SetValue only move
 * these and mark the value dirty, and GetValue computes it on the next read. GetText works from
 * the indices, not from the rounded float.
 */
#include "model/ZTSteppedVariable.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr int32_t kMantissas[] = {1, 2, 5};
constexpr int32_t kLabelFactors[] = {1, 100, 10}; // by decade index modulo 3
constexpr const char* kPrefixes[] = {"T", "G", "M", "k", "", "m", "<", "n", "p"};
constexpr int32_t kPrefixCount = static_cast<int32_t>(std::size(kPrefixes));

} // namespace

ZTSteppedVariable::ZTSteppedVariable(int32_t decadeIndex)
{
    m_decadeIndex = std::clamp(decadeIndex, m_minDecade, m_maxDecade);
}

void ZTSteppedVariable::StepUp()
{
    // Past mantissa 5 comes 1 of the next larger decade: 5e3 (decade index 9) becomes 1e4 (index
    // 8). At the top both indices are put back.
    if (++m_mantissaIndex > 2) {
        m_mantissaIndex = 0;
        if (--m_decadeIndex < m_minDecade) {
            m_decadeIndex = m_minDecade;
            m_mantissaIndex = 2;
        }
    }
    m_dirty = true;
}

void ZTSteppedVariable::StepDown()
{
    if (--m_mantissaIndex < 0) {
        m_mantissaIndex = 2;
        if (++m_decadeIndex > m_maxDecade) {
            m_decadeIndex = m_maxDecade;
            m_mantissaIndex = 0;
        }
    }
    m_dirty = true;
}

float ZTSteppedVariable::ComputeValue(int32_t mantissaIndex, int32_t decadeIndex) const
{
    int32_t power = m_exponentOffset - decadeIndex;
    double scale = 1.0;
    // Multiplying up to at most 1e12 is exact in a double, so a negative power is inverted from an
    // exact number.
    for (int32_t i = 0; i < (power < 0 ? -power : power); ++i)
        scale *= 10.0;
    if (power < 0)
        scale = 1.0 / scale;
    int32_t mantissa = kMantissas[std::clamp(mantissaIndex, 0, 2)];
    return static_cast<float>(scale * mantissa);
}

float ZTSteppedVariable::GetValue()
{
    if (m_dirty) {
        m_cachedValue = ComputeValue(m_mantissaIndex, m_decadeIndex);
        m_dirty = false;
    }
    return m_cachedValue;
}

void ZTSteppedVariable::SetValue(float x)
{
    // Runs from the smallest value upward, so the first hit is the answer: 0.3 passes 0.1 and 0.2
    // and stops at 0.5, mantissa index 2 in decade 13.
    for (int32_t decade = m_maxDecade; decade >= m_minDecade; --decade) {
        for (int32_t mantissa = 0; mantissa < 3; ++mantissa) {
            if (ComputeValue(mantissa, decade) >= x) {
                m_mantissaIndex = mantissa;
                m_decadeIndex = decade;
                m_dirty = true;
                return;
            }
        }
    }
}

void ZTSteppedVariable::GetText(std::string* out, int32_t factor)
{
    // For 5e-2 (decade index 14) and factor 100, x is 10 * 5 * 100 = 5000, reduced to 5 with one
    // thousand taken out; the prefix index 16 / 3 = 5 drops to 4, giving "5 ".
    double x = static_cast<double>(kLabelFactors[m_decadeIndex % 3]) * kMantissas[m_mantissaIndex] * factor;
    int32_t thousands = 0;
    while (x >= 1000.0) {
        x /= 1000.0;
        ++thousands;
    }
    // A factor large enough to need a prefix beyond tera keeps the largest one.
    int32_t prefix = std::clamp((m_decadeIndex + 2) / 3 - thousands, 0, kPrefixCount - 1);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d %s", static_cast<int>(x + 0.5), kPrefixes[prefix]);
    *out = buf;
}
