#pragma once
// Points on a buffer's horizontal axis and the collections that hold them: the crossings of a range's
// reference levels, the tops and bottoms between them, and the window markers.
#include "vornbase.h"
#include "vornenums.h"

#include <cstdint>

struct IVornBuffer;
struct IRange;

struct IVornPoint : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{1E523EC7-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollectionItem;

    // The owning buffer, with a reference (null for the points of a range's crossings).
    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    virtual HRESULT get_Position(double* pPosition) = 0;
    virtual HRESULT put_Position(double Position) = 0;
    virtual HRESULT get_Type(PointType* pType) = 0;
    virtual HRESULT put_Type(PointType Type) = 0;
    // 1-based place in the collection.
    virtual HRESULT get_Index(std::int32_t* pIndex) = 0;
    virtual HRESULT get_Value(double* pValue) = 0;
    virtual HRESULT put_Value(double Value) = 0;
    virtual HRESULT get_Next(IVornPoint** ppPoint) = 0;
    virtual HRESULT get_Previous(IVornPoint** ppPoint) = 0;
    virtual HRESULT get_ReferenceType(enumRefType* pRefType) = 0;
    virtual HRESULT put_ReferenceType(enumRefType RefType) = 0;

protected:
    ~IVornPoint() = default;
};
inline constexpr IID IID_IVornPoint = IVornPoint::iid;

struct IVornPoints : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523EC9-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    // The point at 1-based Index, with a reference; E_FAIL and null outside 1..Count.
    virtual HRESULT get_Item(std::int32_t Index, IVornPoint** ppPoint) = 0;
    // How Add orders new points.
    virtual HRESULT get_DefaultSorting(PointSortBy* pSorting) = 0;
    virtual HRESULT put_DefaultSorting(PointSortBy Sorting) = 0;
    // The buffer record and the buffer DataID the points were computed for.
    virtual HRESULT get_Record(std::int32_t* pRecord) = 0;
    virtual HRESULT put_Record(std::int32_t Record) = 0;
    virtual HRESULT get_DataID(std::int32_t* pDataID) = 0;
    virtual HRESULT put_DataID(std::int32_t DataID) = 0;
    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // Makes a point and inserts it by the collection's sorting.
    virtual HRESULT Add(double Position, double Value, PointType Type, enumRefType RefType) = 0;
    // The Index-th point (1-based) from place Start on that matches Type with no reference level.
    virtual HRESULT FindPoint(std::int32_t Start, std::int32_t Index, PointType Type, IVornPoint** ppPoint) = 0;
    // Fills the collection with the crossings of the low (Level1), middle and high (Level3) levels
    // in the window [Start, Finish] of pRange's buffer.
    virtual HRESULT GetCrossPoints(IRange* pRange, double Level1, double Level2, double Level3, double Start,
                                   double Finish) = 0;
    // The first matching point after Position (strictly), in collection order; E_FAIL and null for none.
    virtual HRESULT FindPointByPosition(double Position, PointType Type, enumRefType RefType,
                                        IVornPoint** ppPoint) = 0;
    // The last matching point before Position (strictly); E_FAIL and null for none.
    virtual HRESULT RFindPointByPosition(double Position, PointType Type, enumRefType RefType,
                                         IVornPoint** ppPoint) = 0;

protected:
    ~IVornPoints() = default;
};
inline constexpr IID IID_IVornPoints = IVornPoints::iid;

namespace zt::datrell::dispid::point {
inline constexpr DISPID Buffer = 0x64, Position = 0x1, Type = 0x2, Index = 0x3, Value = 0x4, Next = 0x5,
                        Previous = 0x6, ReferenceType = 0x7;
} // namespace zt::datrell::dispid::point

namespace zt::datrell::dispid::points {
inline constexpr DISPID Item = 0x0, DefaultSorting = 0x1, Record = 0x2, DataID = 0x3, Buffer = 0x4, Add = 0x64,
                        FindPoint = 0x63, GetCrossPoints = 0x62, FindPointByPosition = 0x61,
                        RFindPointByPosition = 0x60;
} // namespace zt::datrell::dispid::points
