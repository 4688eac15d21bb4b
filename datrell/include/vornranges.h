#pragma once
// Analysis windows on a buffer's horizontal axis and the buffer's collection of them.
#include "vornbase.h"
#include "vornenums.h"
#include "vornitems.h"

#include <cstdint>

struct IVornBuffer;

struct IRange : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{1E523EB7-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollectionItem;

    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // Puts clamp into the buffer's [Start, Finish] and swap the two edges when they cross.
    virtual HRESULT get_Start(double* pStart) = 0;
    virtual HRESULT put_Start(double Start) = 0;
    virtual HRESULT get_Finish(double* pFinish) = 0;
    virtual HRESULT put_Finish(double Finish) = 0;
    virtual HRESULT get_Cycles(ICycles** ppCycles) = 0;
    virtual HRESULT get_Parameters(IVornParameters** ppParameters) = 0;
    virtual HRESULT get_MaxFlatValue(double* pValue) = 0;
    virtual HRESULT get_MinFlatValue(double* pValue) = 0;
    virtual HRESULT get_MinValue(double* pValue) = 0;
    virtual HRESULT get_MaxValue(double* pValue) = 0;
    virtual HRESULT GetReferenceCrossPoints(IVornPoints** ppPoints) = 0;
    virtual HRESULT get_ReferenceValue(enumRefType RefType, double* pValue) = 0;
    virtual HRESULT get_CalculateReferencesMethod(CalculateRefMethod* pMethod) = 0;
    virtual HRESULT put_CalculateReferencesMethod(CalculateRefMethod Method) = 0;
    virtual HRESULT get_ParameterValue(VARIANT Index, VARIANT Cycle, VARIANT* pValue) = 0;
    virtual HRESULT get_RMS(double* pValue) = 0;
    virtual HRESULT get_Mean(double* pValue) = 0;
    virtual HRESULT FindPoint(std::int32_t nIndex, PointType Type, enumRefType RefType, IVornPoint* pStartPoint,
                              IVornPoint** ppPoint) = 0;
    // The caller's key: the main program passes a view's address, so it is pointer-sized.
    virtual HRESULT get_Cookie(std::intptr_t* pCookie) = 0;
    virtual HRESULT put_Cookie(std::intptr_t Cookie) = 0;
    virtual HRESULT get_Reference(enumRefType Type, double* pValue) = 0;
    virtual HRESULT put_Reference(enumRefType Type, double Value) = 0;
    virtual HRESULT InvalidateCrossPoints() = 0;

protected:
    ~IRange() = default;
};
inline constexpr IID IID_IRange = IRange::iid;

struct IRanges : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523EB9-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // The range at 1-based Index in insertion order; E_FAIL and null outside 1..Count.
    virtual HRESULT get_Item(std::int32_t Index, IRange** ppRange) = 0;
    // Item(1); always S_OK (null when empty).
    virtual HRESULT get_ActiveItem(IRange** ppRange) = 0;
    // An identical request (cookie, start and finish) returns the existing range; a window of
    // (0, 0) takes the buffer's extent; any other window is stored as given.
    virtual HRESULT Add(std::intptr_t Cookie, double Start, double Finish, IRange** ppRange) = 0;

protected:
    ~IRanges() = default;
};
inline constexpr IID IID_IRanges = IRanges::iid;

namespace zt::datrell::dispid::range {
inline constexpr DISPID Buffer = 0x64, Start = 0x1, Finish = 0x2, Cycles = 0x3, Parameters = 0x4, MaxFlatValue = 0x5,
                        MinFlatValue = 0x6, MinValue = 0x7, MaxValue = 0x8, GetReferenceCrossPoints = 0x9,
                        ReferenceValue = 0xb, CalculateReferencesMethod = 0xc, ParameterValue = 0xd, RMS = 0xe,
                        Mean = 0xf, FindPoint = 0x10, Cookie = 0x11, Reference = 0x12, InvalidateCrossPoints = 0x13;
} // namespace zt::datrell::dispid::range

namespace zt::datrell::dispid::ranges {
inline constexpr DISPID Buffer = 0x64, Item = 0x0, ActiveItem = 0x1, Add = 0x2;
} // namespace zt::datrell::dispid::ranges
