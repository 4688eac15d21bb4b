/*
 * Declares the container that offers its graphics through COM: scaling, selection and membership
 * through IVornGraphics, drawing and placement through the view and in-place interfaces, and
 * events through connection points. Many public methods are thin calls into the private helpers,
 * which visit the members one after another. The list itself belongs to the collection base; this
 * class adds the joined extents, the visibility filter, the rectangles and the site.
 */
#pragma once
// The graphics container: a list of graphics on one scale, drawn overlaid in one rectangle.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/connection.h"
#include "com/errorinfo.h"
#include "vornimpl.h"
#include "vorngraphics.h"

#include <cstdint>
#include <functional>

namespace zt::datrell {

class CVornGraphics final
    : public zt::com::Object<CVornGraphics, IVornComCollectionImpl<CVornGraphics, IVornGraphics, IVornGraphic>,
                             zt::com::SupportErrorInfoImpl<IVornGraphics>, zt::com::ConnectionPointContainerImpl,
                             IViewObject, IViewObjectEx, IOleObject, IOleInPlaceObject> {
    using Collection = IVornComCollectionImpl<CVornGraphics, IVornGraphics, IVornGraphic>;

public:
    CVornGraphics();
    ~CVornGraphics() override;

    static const zt::com::DispatchTable<CVornGraphics>& dispatchTable();

    // IVornGraphics
    HRESULT get_Item(std::int32_t Index, IVornGraphic** ppGraphic) override;
    HRESULT get_BuffersStartPos(double* pPos) override;
    HRESULT get_BuffersFinishPos(double* pPos) override;
    HRESULT get_BuffersMinPos(double* pPos) override;
    HRESULT get_BuffersMaxPos(double* pPos) override;
    HRESULT HorizontalAlign(double Value, double Position) override;
    HRESULT VerticalAlign(double Value, double Position) override;
    // The four position setters have no matching getters; the Buffers and Graphics families answer
    // the buffers' positions instead.
    HRESULT put_StartPos(double Pos) override;
    HRESULT put_FinishPos(double Pos) override;
    HRESULT put_MinPos(double Pos) override;
    HRESULT put_MaxPos(double Pos) override;
    // Answers E_FAIL when the members taking part disagree, as do the getters of Finish, Min and
    // Max.
    HRESULT get_Start(double* pStart) override;
    HRESULT put_Start(double Start) override;
    HRESULT get_Finish(double* pFinish) override;
    HRESULT put_Finish(double Finish) override;
    HRESULT get_Min(double* pMin) override;
    HRESULT put_Min(double Min) override;
    HRESULT get_Max(double* pMax) override;
    HRESULT put_Max(double Max) override;
    HRESULT SetHorScalePos(double StartPos, double FinishPos) override;
    HRESULT SetVertScalePos(double MinPos, double MaxPos) override;
    HRESULT Add(IVornBuffer* pBuffer, IVornGraphic** ppGraphic) override;
    HRESULT ClearAll() override;
    HRESULT AddFromFile(BSTR FileName, IVornGraphic** ppGraphic) override;
    HRESULT get_GraphicsStartPos(double* pPos) override;
    HRESULT get_GraphicsFinishPos(double* pPos) override;
    HRESULT get_GraphicsMinPos(double* pPos) override;
    HRESULT get_GraphicsMaxPos(double* pPos) override;
    HRESULT GetGraphicByPosition(double HorPos, double VertPos, std::int32_t* pIndex) override;
    HRESULT SelectAll() override;
    HRESULT DeselectAll() override;
    // pGraphic is ignored; the buffer alone picks the member.
    HRESULT Remove(IVornBuffer* pBuffer, IVornGraphic* pGraphic) override;
    // Replaces windows set earlier through put_Start and its relatives with the joined range of
    // the buffers.
    HRESULT Revise() override;
    HRESULT get_OnlyVisibleGraphics(std::int32_t* pOnly) override;
    HRESULT put_OnlyVisibleGraphics(std::int32_t Only) override;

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

private:
    // Tells extent which end to seek: the lowest position for Start and Min, the highest for
    // Finish and Max.
    enum class Kind { Start, Finish, Min, Max };
    // The members in list order; f answers false to stop.
    void forEachMember(bool takingPartOnly, const std::function<bool(IVornGraphic*)>& f);
    bool takesPart(IVornGraphic* g) const;
    HRESULT extent(Kind kind, bool clamp, double* pPos);
    // The getter comes in as a member pointer, so one routine serves all four values.
    HRESULT commonValue(HRESULT (IVornGraphic::*get)(double*), double* pValue);
    HRESULT forward(const std::function<void(IVornGraphic*)>& f);
    void requestRedraw();

    // Joined ranges from the last Revise that found a buffer. Until then each lowest value lies
    // above its highest, 1 against -1.
    double lowestStart_ = 1.0, highestFinish_ = -1.0, lowestMin_ = 1.0, highestMax_ = -1.0;
    // Zero lets every member take part. Any other value limits forwarding, extents, common values
    // and the joining in Revise to visible members; drawing, selection and hit tests do not
    // consult it.
    std::int32_t onlyVisible_ = 0;
    // Empty until SetObjectRects is called; GetRect answers it as it stands.
    zt::gdi::RECT position_{0, 0, 0, 0};
    zt::gdi::RECT clip_{0, 0, 0, 0};
    // May be null, so it has to be tested before a call through it.
    ComPtr<IVornViewSite> site_;
};

HRESULT createVornGraphics(REFIID riid, void** ppv);

} // namespace zt::datrell
