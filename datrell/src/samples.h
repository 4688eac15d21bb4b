#pragma once
// The current record of a buffer as measurements read it: each sample type at its own width, turned
// into a value the way the renderer draws it. Ranges and the crossing search share this reader.
#include "vornbuffer.h"
#include "vornconv.h"
#include "vornenums.h"

#include <cstdint>
#include <type_traits>

namespace zt::datrell {

class RecordSamples {
public:
    // Reads the buffer's current record and axes. E_FAIL without sample memory or for a type that
    // stores no per-sample codes (dtInt20 and the like).
    HRESULT open(IVornBuffer* buffer);

    // Samples that can be read: Size, cut to the bytes the buffer has committed for this record.
    std::int64_t count() const { return count_; }
    dataType type() const { return type_; }
    double start() const { return start_; }
    double finish() const { return finish_; }
    std::int64_t size() const { return size_; }
    double min() const { return min_; }
    double max() const { return max_; }
    std::int32_t resolution() const { return resolution_; }
    std::int32_t polarity() const { return polarity_; }

    // The sample code of a stored integer sample: 8-bit samples are kept as code + 128.
    template <class T>
    static constexpr std::int64_t codeOf(T stored)
    {
        if constexpr (std::is_same_v<T, std::uint8_t>)
            return static_cast<std::int64_t>(stored) - 128;
        else
            return static_cast<std::int64_t>(stored);
    }

    // The value of a sample code by the buffer's scale and polarity.
    double valueOfCode(double code) const { return codeToValue(code, min_, max_, resolution_, polarity_); }

    // The value of a stored sample: codes through the sample conversion; floating-point samples as
    // stored, negated for Polarity 0.
    template <class T>
    double valueOf(T stored) const
    {
        if constexpr (std::is_floating_point_v<T>)
            return polarity_ == 0 ? -static_cast<double>(stored) : static_cast<double>(stored);
        else
            return valueOfCode(static_cast<double>(codeOf(stored)));
    }

    // The value of sample i (0 <= i < count()).
    double value(std::int64_t i) const
    {
        double v = 0.0;
        visit([&](const auto* p) { v = valueOf(p[i]); });
        return v;
    }

    // Calls f with the samples as a pointer of their stored type (uint8_t, int16_t, int32_t, float or
    // double); nothing when the record was not opened.
    template <class F>
    void visit(F&& f) const
    {
        if (!data_)
            return;
        switch (type_) {
        case dtInt8:
            f(static_cast<const std::uint8_t*>(data_));
            break;
        case dtInt12:
        case dtInt16:
            f(static_cast<const std::int16_t*>(data_));
            break;
        case dtInt32:
            f(static_cast<const std::int32_t*>(data_));
            break;
        case dtFloat:
            f(static_cast<const float*>(data_));
            break;
        case dtDouble:
            f(static_cast<const double*>(data_));
            break;
        default:
            break;
        }
    }

private:
    const void* data_ = nullptr;
    dataType type_ = static_cast<dataType>(0);
    std::int64_t count_ = 0;
    double start_ = 0.0;
    double finish_ = 0.0;
    std::int64_t size_ = 0;
    double min_ = 0.0;
    double max_ = 0.0;
    std::int32_t resolution_ = 0;
    std::int32_t polarity_ = 1;
};

} // namespace zt::datrell
