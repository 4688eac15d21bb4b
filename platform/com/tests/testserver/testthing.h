#pragma once
// The interface of the test server library, shared by the server and the creation tests.
#include "com/dispatch.h"

inline constexpr CLSID CLSID_TestThing = zt::com::guid("{6A1F0C52-3B7E-4D2A-9C11-5E0B7A2D4F01}");
inline constexpr GUID LIBID_TestThing = zt::com::guid("{6A1F0C50-3B7E-4D2A-9C11-5E0B7A2D4F01}");

struct ITestThing : IDispatch {
    static constexpr IID iid = zt::com::guid("{6A1F0C51-3B7E-4D2A-9C11-5E0B7A2D4F01}");
    using Base = IDispatch;

    virtual HRESULT get_Value(std::int32_t* out) = 0;
    virtual HRESULT put_Value(std::int32_t v) = 0;

protected:
    ~ITestThing() = default;
};
