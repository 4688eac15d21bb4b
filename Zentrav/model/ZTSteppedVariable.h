#pragma once
// A scale value that moves only along 1, 2, 5 times a power of ten, from 1e-12 to 5e12: the time
// base of a display and the vertical scale of a trace. The decade index counts down from the
// 1e12 decade (0) to the 1e-12 decade (24), so a larger index is a smaller value.
#include <cstdint>
#include <string>

class ZTSteppedVariable {
public:
    // The decade index is clamped to 0..24; the mantissa starts at 1.
    explicit ZTSteppedVariable(int32_t decadeIndex);
    virtual ~ZTSteppedVariable() = default;

    // The next larger value; stays at 5e12.
    virtual void StepUp();
    // The next smaller value; stays at 1e-12.
    virtual void StepDown();
    // "%d %s" of value x factor with a metric prefix ("<" is micro in the label font), e.g. "5 <",
    // "200 m", "1 ".
    virtual void GetText(std::string* out, int32_t factor);
    virtual float GetValue();

    // The smallest value of the sequence not below x (compared in single precision); nothing
    // changes when x is above 5e12.
    void SetValue(float x);
    // The value of one point of the sequence.
    float ComputeValue(int32_t mantissaIndex, int32_t decadeIndex) const;

    int32_t GetMantissaIndex() const { return m_mantissaIndex; }
    int32_t GetDecadeIndex() const { return m_decadeIndex; }

private:
    int32_t m_minDecade = 0;
    int32_t m_maxDecade = 24;
    int32_t m_mantissaIndex = 0;
    int32_t m_decadeIndex = 0;
    int32_t m_exponentOffset = 12;
    bool m_dirty = true;
    float m_cachedValue = 0.0f;
};
