#pragma once
// The graphic: one buffer drawn as a curve in a rectangle, and the view-object rectangle query
// through which the buffer's renderer learns where the graphic sits.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/bstr.h"
#include "gdi/types.h"
#include "vornenums.h"

#include <cstdint>

struct IVornBuffer;

// The part of the platform's extended view-object interface that the library uses: the rectangle
// an object draws into, and whether it paints its whole background.
struct IViewObjectEx : IUnknown {
    static constexpr IID iid = zt::com::guid("{3AF24292-0C96-11CE-A0CF-00AA00600AB8}");
    using Base = IUnknown;

    // The rectangle of the given aspect in device pixels (right and bottom exclusive).
    virtual HRESULT GetRect(std::uint32_t dwAspect, zt::gdi::RECT* pRect) = 0;
    // VIEWSTATUS_* bits.
    virtual HRESULT GetViewStatus(std::uint32_t* pdwStatus) = 0;

protected:
    ~IViewObjectEx() = default;
};
inline constexpr IID IID_IViewObjectEx = IViewObjectEx::iid;

inline constexpr std::uint32_t DVASPECT_CONTENT = 1;
inline constexpr std::uint32_t VIEWSTATUS_OPAQUE = 1;
inline constexpr std::uint32_t VIEWSTATUS_SOLIDBKGND = 2;

// Positions are normalised to the graphic's rectangle: -0.5 is the left (bottom) edge and +0.5 the
// right (top) edge. Values are in the buffer's units.
struct IVornGraphic : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{1E523EB1-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollectionItem;

    virtual HRESULT get_Buffer(IVornBuffer** ppBuffer) = 0;
    // Takes the buffer's extents where the window is still 0 to 0; holds one reference.
    virtual HRESULT put_Buffer(IVornBuffer* pBuffer) = 0;
    // 10 after the renderer reduced columns, 0.1 after it drew single samples.
    virtual HRESULT get_Ratio(double* pRatio) = 0;
    virtual HRESULT put_Ratio(double Ratio) = 0;
    // The view window: horizontal Start to Finish, vertical Min (bottom) to Max (top).
    virtual HRESULT get_Start(double* pStart) = 0;
    virtual HRESULT put_Start(double Start) = 0;
    virtual HRESULT get_Finish(double* pFinish) = 0;
    virtual HRESULT put_Finish(double Finish) = 0;
    virtual HRESULT get_Min(double* pMin) = 0;
    virtual HRESULT put_Min(double Min) = 0;
    virtual HRESULT get_Max(double* pMax) = 0;
    virtual HRESULT put_Max(double Max) = 0;
    virtual HRESULT get_RenderType(renderOpCode* pType) = 0;
    virtual HRESULT put_RenderType(renderOpCode Type) = 0;
    // In-process only, never reached by dispatch: the point array of the last rendering and its
    // room in points (null and 0 before the first drawing). The renderer writes at most that many.
    virtual HRESULT GetPointArray(zt::gdi::POINT** ppPoints, std::int32_t* pCapacity) = 0;
    // The renderer reports its count here: points of a connected line, or column segments.
    virtual HRESULT put_NumPoints(std::int32_t NumPoints) = 0;
    virtual HRESULT get_BufferStartPos(double* pPos) = 0;
    virtual HRESULT get_BufferFinishPos(double* pPos) = 0;
    virtual HRESULT get_BufferMinPos(double* pPos) = 0;
    virtual HRESULT get_BufferMaxPos(double* pPos) = 0;
    virtual HRESULT get_Visible(std::int32_t* pVisible) = 0;
    virtual HRESULT put_Visible(std::int32_t Visible) = 0;
    virtual HRESULT Offset(double cx, double cy) = 0;
    virtual HRESULT OffsetPos(double cxPos, double cyPos) = 0;
    virtual HRESULT HorPosToValue(double Pos, double* pValue) = 0;
    virtual HRESULT VertPosToValue(double Pos, double* pValue) = 0;
    virtual HRESULT VertValueToPos(double Value, double* pPos) = 0;
    virtual HRESULT HorValueToPos(double Value, double* pPos) = 0;
    virtual HRESULT get_StartPos(double* pPos) = 0;
    virtual HRESULT put_StartPos(double Pos) = 0;
    virtual HRESULT get_FinishPos(double* pPos) = 0;
    virtual HRESULT put_FinishPos(double Pos) = 0;
    virtual HRESULT get_MinPos(double* pPos) = 0;
    virtual HRESULT put_MinPos(double Pos) = 0;
    virtual HRESULT get_MaxPos(double* pPos) = 0;
    virtual HRESULT put_MaxPos(double Pos) = 0;
    virtual HRESULT SetHorScalePos(double StartPos, double FinishPos) = 0;
    virtual HRESULT SetVertScalePos(double MinPos, double MaxPos) = 0;
    // Leaves the container's list; S_OK also when the graphic is in none.
    virtual HRESULT Delete() = 0;
    virtual HRESULT get_Name(BSTR* pName) = 0;
    virtual HRESULT put_Name(BSTR Name) = 0;
    virtual HRESULT get_Color(std::uint32_t* pColor) = 0;
    virtual HRESULT put_Color(std::uint32_t Color) = 0;
    virtual HRESULT get_HorValueType(ValueType* pType) = 0;
    virtual HRESULT put_HorValueType(ValueType Type) = 0;
    virtual HRESULT get_VertValueType(ValueType* pType) = 0;
    virtual HRESULT put_VertValueType(ValueType Type) = 0;
    virtual HRESULT TestPoint(double HorPos, double VertPos, std::int32_t* pThisIs) = 0;
    virtual HRESULT get_Selected(std::int32_t* pSelected) = 0;
    virtual HRESULT put_Selected(std::int32_t Selected) = 0;
    // S_FALSE when the value lies outside the drawn part.
    virtual HRESULT HorzValueToCoords(double Value, std::int32_t* pX, std::int32_t* pY) = 0;

protected:
    ~IVornGraphic() = default;
};
inline constexpr IID IID_IVornGraphic = IVornGraphic::iid;

// DISPIDs of IVornGraphic. DISPID 6 (the point array's address) has no dispatch member here.
namespace zt::datrell::dispid::graphic {
inline constexpr DISPID Buffer = 0x64, Ratio = 0x63, Start = 1, Finish = 2, Min = 3, Max = 4, RenderType = 5,
                        NumPoints = 7, BufferStartPos = 9, BufferFinishPos = 0xa, BufferMinPos = 0xb,
                        BufferMaxPos = 0xc, Visible = 0xd, Offset = 0xe, OffsetPos = 0xf, HorPosToValue = 0x10,
                        VertPosToValue = 0x11, VertValueToPos = 0x12, HorValueToPos = 0x13, StartPos = 0x14,
                        FinishPos = 0x15, MinPos = 0x16, MaxPos = 0x17, SetHorScalePos = 0x18,
                        SetVertScalePos = 0x19, Delete = 0x1a, Name = 0x1b, Color = 0x1c, HorValueType = 0x1d,
                        VertValueType = 0x1e, TestPoint = 0x1f, Selected = 0x20, HorzValueToCoords = 0x21;
} // namespace zt::datrell::dispid::graphic
