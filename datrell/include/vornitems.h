#pragma once
// The library's other item and collection interfaces: cycles, measurements, points and the rest.
#include "vornbase.h"
#include "vorngraphic.h" // the graphic, declared with all its members

struct IVornBuffer;

// Declared with all their members.
#include "vornparameters.h"
#include "vornpoints.h"

struct IRange;

// One period of a range's signal: from a middle-level crossing to the next one in the same direction.
struct ICycle : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{1E523EB3-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollectionItem;

    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // 1-based place in the cycle collection; E_FAIL when not in it.
    virtual HRESULT get_Index(std::int32_t* pIndex) = 0;
    virtual HRESULT get_Start(double* pStart) = 0;
    virtual HRESULT get_Finish(double* pFinish) = 0;
    // The neighbouring cycles, with a reference; E_FAIL and null at either end.
    virtual HRESULT get_Next(ICycle** ppCycle) = 0;
    virtual HRESULT get_Previous(ICycle** ppCycle) = 0;
    // The first reference-crossing point of the range matching Type and RefType strictly after
    // pStartPoint (or after Start when null); not bounded by Finish. E_FAIL and null for none.
    virtual HRESULT FindPoint(PointType Type, enumRefType RefType, IVornPoint* pStartPoint,
                              IVornPoint** ppPoint) = 0;

protected:
    ~ICycle() = default;
};
inline constexpr IID IID_ICycle = ICycle::iid;

struct ICycles : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523EB5-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // 1-based, by rising Start; E_FAIL and null outside 1..Count.
    virtual HRESULT get_Item(std::int32_t Index, ICycle** ppCycle) = 0;
    // The buffer's DataID when the cycles were built.
    virtual HRESULT get_DataID(std::int32_t* pDataID) = 0;

protected:
    ~ICycles() = default;
};
inline constexpr IID IID_ICycles = ICycles::iid;

// One waveform measurement of a range.
struct IVornParameter : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{1E523EBF-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollectionItem;

    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    virtual HRESULT get_Name(BSTR* pName) = 0;
    // The value of cycle varIndex (1 when empty) for pvStandard, or over cycles for pvAverage and
    // pvDeviation.
    virtual HRESULT get_Value(ParameterValue Type, VARIANT varIndex, VARIANT* pValue) = 0;
    virtual HRESULT get_Checked(std::int32_t* pChecked) = 0;
    virtual HRESULT put_Checked(std::int32_t Checked) = 0;
    virtual HRESULT get_Index(std::int32_t* pIndex) = 0;
    virtual HRESULT get_Commentary(BSTR* pCommentary) = 0;
    // The value as text with its unit; "--" when there is no value.
    virtual HRESULT get_String(ParameterValue Type, VARIANT Cycle, BSTR* pText) = 0;
    virtual HRESULT get_IsAverage(std::int32_t* pIsAverage) = 0;
    virtual HRESULT get_Icon(std::int32_t* pIcon) = 0;
    // The measurement's icon (bSel 0) or its selected form, as a bitmap picture.
    virtual HRESULT get_Picture(std::int32_t bSel, IUnknown** ppPicture) = 0;
    virtual HRESULT get_UnitName(BSTR* pUnitName) = 0;
    // The displayed number of cycle varIndex and its prefixed unit.
    virtual HRESULT get_ValueWithUnitName(VARIANT varIndex, VARIANT* pvarValue, BSTR* pbstrUnitName) = 0;
    // Digits after the decimal point in the texts, held to 0..6.
    virtual HRESULT put_Precision(std::int32_t Precision) = 0;

protected:
    ~IVornParameter() = default;
};
inline constexpr IID IID_IVornParameter = IVornParameter::iid;

namespace zt::datrell::dispid::cycle {
inline constexpr DISPID Buffer = 0x64, Index = 0x0, Start = 0x1, Finish = 0x2, Next = 0x4, Previous = 0x5,
                        FindPoint = 0x6;
} // namespace zt::datrell::dispid::cycle

namespace zt::datrell::dispid::cycles {
inline constexpr DISPID Buffer = 0x64, Item = 0x0, DataID = 0x1;
} // namespace zt::datrell::dispid::cycles

namespace zt::datrell::dispid::parameter {
inline constexpr DISPID Buffer = 0x64, Name = 0x0, Value = 0x1, Checked = 0x2, Index = 0x5, Commentary = 0x6,
                        String = 0x7, IsAverage = 0x8, Icon = 0x9, Picture = 0xa, UnitName = 0xb,
                        ValueWithUnitName = 0xc, Precision = 0xd;
} // namespace zt::datrell::dispid::parameter

// Declared with all their members: the graphics container and its embedding, the global object,
// the records.
#include "vornglobal.h"
#include "vorngraphics.h"
#include "vornrecords.h"

// A render object (the spectrum analysis object is one): an item with a read-only name.
struct IVornRender : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{44779453-429F-11D2-9578-CAFD1B3B3054}");
    using Base = IVornComCollectionItem;

    // DISPID 0: a copy of the name (null when unset).
    virtual HRESULT get_Name(BSTR* pName) = 0;

protected:
    ~IVornRender() = default;
};
inline constexpr IID IID_IVornRender = IVornRender::iid;

// Declared by the type library only: a collection of render objects.
struct IVornRenders : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523ECD-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    // DISPID 0: the member at 1-based Index, with a reference; E_FAIL and null outside 1..Count.
    virtual HRESULT get_Item(std::int32_t Index, IVornRender** ppItem) = 0;

protected:
    ~IVornRenders() = default;
};
inline constexpr IID IID_IVornRenders = IVornRenders::iid;
