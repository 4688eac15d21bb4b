#pragma once
// The collection of a range's waveform measurements.
#include "vornbase.h"

#include <cstdint>

struct IVornBuffer;
struct IVornParameter;

struct IVornParameters : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523EC1-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // By 1-based place (VT_I2, VT_I4) or by exact name (VT_BSTR); E_FAIL and null for none.
    virtual HRESULT get_Item(VARIANT Index, IVornParameter** ppParameter) = 0;
    // Sets Checked of every measurement.
    virtual HRESULT CheckAll(std::int32_t Check) = 0;
    // The standard value of measurement Index for Cycle (1-based); E_FAIL when there is no such item.
    virtual HRESULT get_Value(VARIANT Index, VARIANT Cycle, VARIANT* pValue) = 0;

protected:
    ~IVornParameters() = default;
};
inline constexpr IID IID_IVornParameters = IVornParameters::iid;

namespace zt::datrell::dispid::parameters {
inline constexpr DISPID Buffer = 0x64, Item = 0x0, CheckAll = 0x4, Value = 0x6;
} // namespace zt::datrell::dispid::parameters
