#pragma once
// The graphic: one buffer drawn as a curve, its view window and the points of its last drawing.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/bstr.h"
#include "com/errorinfo.h"
#include "gdi/types.h"
#include "vornimpl.h"
#include "vornview.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace zt::datrell {

class CVornGraphic final
    : public zt::com::Object<CVornGraphic, IVornComCollectionItemImpl<CVornGraphic, IVornGraphic>,
                             zt::com::SupportErrorInfoImpl<IVornGraphic>, IViewObject, IViewObjectEx, IOleObject,
                             IOleInPlaceObject> {
public:
    CVornGraphic() = default;
    ~CVornGraphic() override = default;

    static const zt::com::DispatchTable<CVornGraphic>& dispatchTable();

    // IVornGraphic
    HRESULT get_Buffer(IVornBuffer** ppBuffer) override;
    HRESULT put_Buffer(IVornBuffer* pBuffer) override;
    HRESULT get_Ratio(double* pRatio) override;
    HRESULT put_Ratio(double Ratio) override;
    HRESULT get_Start(double* pStart) override;
    HRESULT put_Start(double Start) override;
    HRESULT get_Finish(double* pFinish) override;
    HRESULT put_Finish(double Finish) override;
    HRESULT get_Min(double* pMin) override;
    HRESULT put_Min(double Min) override;
    HRESULT get_Max(double* pMax) override;
    HRESULT put_Max(double Max) override;
    HRESULT get_RenderType(renderOpCode* pType) override;
    HRESULT put_RenderType(renderOpCode Type) override;
    HRESULT GetPointArray(zt::gdi::POINT** ppPoints, std::int32_t* pCapacity) override;
    HRESULT put_NumPoints(std::int32_t NumPoints) override;
    HRESULT get_BufferStartPos(double* pPos) override;
    HRESULT get_BufferFinishPos(double* pPos) override;
    HRESULT get_BufferMinPos(double* pPos) override;
    HRESULT get_BufferMaxPos(double* pPos) override;
    HRESULT get_Visible(std::int32_t* pVisible) override;
    HRESULT put_Visible(std::int32_t Visible) override;
    HRESULT Offset(double cx, double cy) override;
    HRESULT OffsetPos(double cxPos, double cyPos) override;
    HRESULT HorPosToValue(double Pos, double* pValue) override;
    HRESULT VertPosToValue(double Pos, double* pValue) override;
    HRESULT VertValueToPos(double Value, double* pPos) override;
    HRESULT HorValueToPos(double Value, double* pPos) override;
    HRESULT get_StartPos(double* pPos) override;
    HRESULT put_StartPos(double Pos) override;
    HRESULT get_FinishPos(double* pPos) override;
    HRESULT put_FinishPos(double Pos) override;
    HRESULT get_MinPos(double* pPos) override;
    HRESULT put_MinPos(double Pos) override;
    HRESULT get_MaxPos(double* pPos) override;
    HRESULT put_MaxPos(double Pos) override;
    HRESULT SetHorScalePos(double StartPos, double FinishPos) override;
    HRESULT SetVertScalePos(double MinPos, double MaxPos) override;
    HRESULT Delete() override;
    HRESULT get_Name(BSTR* pName) override;
    HRESULT put_Name(BSTR Name) override;
    HRESULT get_Color(std::uint32_t* pColor) override;
    HRESULT put_Color(std::uint32_t Color) override;
    HRESULT get_HorValueType(ValueType* pType) override;
    HRESULT put_HorValueType(ValueType Type) override;
    HRESULT get_VertValueType(ValueType* pType) override;
    HRESULT put_VertValueType(ValueType Type) override;
    HRESULT TestPoint(double HorPos, double VertPos, std::int32_t* pThisIs) override;
    HRESULT get_Selected(std::int32_t* pSelected) override;
    HRESULT put_Selected(std::int32_t Selected) override;
    HRESULT HorzValueToCoords(double Value, std::int32_t* pX, std::int32_t* pY) override;

    // DISPID 6, by dispatch only: the point array's address (0 before the first drawing). A put is
    // refused (E_NOTIMPL): the graphic owns its array and adopts none from outside.
    HRESULT get_Data(std::intptr_t* pData);
    HRESULT put_Data(std::intptr_t Data);

    // IViewObject, IViewObjectEx
    HRESULT Draw(std::uint32_t dwAspect, zt::gdi::Dc* dc, const zt::gdi::RECT* bounds) override;
    HRESULT GetRect(std::uint32_t dwAspect, zt::gdi::RECT* pRect) override;
    HRESULT GetViewStatus(std::uint32_t* pdwStatus) override;
    // IOleObject
    HRESULT SetClientSite(IVornViewSite* site) override;
    HRESULT GetClientSite(IVornViewSite** ppSite) override;
    HRESULT GetExtent(std::uint32_t dwAspect, zt::gdi::SIZE* pSize) override;
    // IOleInPlaceObject
    HRESULT SetObjectRects(const zt::gdi::RECT* pPos, const zt::gdi::RECT* pClip) override;

    // Stores the window and the parent (no parent: null).
    HRESULT Init(IDispatch* parent, double start, double finish, double min, double max);

private:
    // The curve into rc, which becomes the position rectangle.
    void drawCurve(zt::gdi::Dc& dc, const zt::gdi::RECT& rc);
    // Makes the arrays again for width columns and the current render type; false when memory ran
    // out (the arrays are then gone).
    bool prepareArrays(int width);
    // Points of the last rendering: two per column after column segments, else NumPoints; never
    // more than the array holds.
    std::int64_t pointsDrawn() const;
    bool drewColumns() const { return drewColumns_; }
    void requestRedraw();

    ComPtr<IVornBuffer> buffer_;
    std::int32_t selected_ = 0;
    std::int32_t visible_ = 1;
    zt::com::Bstr name_;
    double start_ = 0.0, finish_ = 0.0, min_ = 0.0, max_ = 0.0;
    std::vector<zt::gdi::POINT> points_;
    std::vector<std::uint32_t> segmentCounts_;
    int allocatedWidth_ = 0;
    renderOpCode renderType_ = rgMinMax;
    renderOpCode allocatedType_ = rgMinMax;
    std::int32_t numPoints_ = 0;
    // The layout of the last drawing, from the renderer's answer (S_OK column segments, S_FALSE a
    // connected line) and the render type it was drawn with.
    bool drewColumns_ = false;
    ValueType vertValueType_ = vtDouble;
    ValueType horValueType_ = vtDouble;
    double ratio_ = 1.0;
    zt::gdi::RECT position_{0, 0, 0, 0};
    zt::gdi::RECT clip_{0, 0, 0, 0};
    ComPtr<IVornViewSite> site_;
};

HRESULT createVornGraphic(REFIID riid, void** ppv);

// Drawing into bounds through an off-screen bitmap: fills it with the site's ambient colour when
// the site answers one, lets paint draw at the origin, then copies it to bounds. Without a site
// paint draws straight into bounds. Shared by the graphic and the container.
HRESULT drawThroughSite(IVornViewSite* site, zt::gdi::Dc& dc, const zt::gdi::RECT& bounds,
                        const std::function<void(zt::gdi::Dc&, const zt::gdi::RECT&)>& paint);

} // namespace zt::datrell
