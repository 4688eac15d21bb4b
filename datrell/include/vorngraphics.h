#pragma once
// The graphics container: one graphic per buffer on a common scale, drawn overlaid in one
// rectangle, and its event interface. Hosts embed it through vornview.h.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/bstr.h"
#include "vorngraphic.h"
#include "vornview.h"

#include <cstdint>

struct IVornBuffer;

// Positions are those of the members (-0.5 to +0.5 across the rectangle). "Taking part" are all
// members, or only the visible ones while OnlyVisibleGraphics is set.
struct IVornGraphics : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523EBD-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    // DISPID 0: the member at 1-based Index with a reference; E_FAIL and null outside 1..Count.
    virtual HRESULT get_Item(std::int32_t Index, IVornGraphic** ppGraphic) = 0;
    // Lowest start / highest finish / lowest min / highest max of the members' buffer positions;
    // DBL_MAX (or -DBL_MAX for finish and max) without members.
    virtual HRESULT get_BuffersStartPos(double* pPos) = 0;
    virtual HRESULT get_BuffersFinishPos(double* pPos) = 0;
    virtual HRESULT get_BuffersMinPos(double* pPos) = 0;
    virtual HRESULT get_BuffersMaxPos(double* pPos) = 0;
    // Shifts every window so that Value lies at Position; then asks for a repaint.
    virtual HRESULT HorizontalAlign(double Value, double Position) = 0;
    virtual HRESULT VerticalAlign(double Value, double Position) = 0;
    virtual HRESULT put_StartPos(double Pos) = 0;
    virtual HRESULT put_FinishPos(double Pos) = 0;
    virtual HRESULT put_MinPos(double Pos) = 0;
    virtual HRESULT put_MaxPos(double Pos) = 0;
    // The value all members share: E_FAIL when they differ, S_OK with the output untouched when
    // there is no member.
    virtual HRESULT get_Start(double* pStart) = 0;
    virtual HRESULT put_Start(double Start) = 0;
    virtual HRESULT get_Finish(double* pFinish) = 0;
    virtual HRESULT put_Finish(double Finish) = 0;
    virtual HRESULT get_Min(double* pMin) = 0;
    virtual HRESULT put_Min(double Min) = 0;
    virtual HRESULT get_Max(double* pMax) = 0;
    virtual HRESULT put_Max(double Max) = 0;
    virtual HRESULT SetHorScalePos(double StartPos, double FinishPos) = 0;
    virtual HRESULT SetVertScalePos(double MinPos, double MaxPos) = 0;
    // Appends a graphic showing pBuffer (E_POINTER for none) and puts all on one scale; ppGraphic
    // may be null.
    virtual HRESULT Add(IVornBuffer* pBuffer, IVornGraphic** ppGraphic) = 0;
    virtual HRESULT ClearAll() = 0;
    // Loads the whole signal file into a new buffer and adds it; Load's failure adds nothing.
    virtual HRESULT AddFromFile(BSTR FileName, IVornGraphic** ppGraphic) = 0;
    // As the Buffers... extents, with start and min at most -0.5 and finish and max at least +0.5.
    virtual HRESULT get_GraphicsStartPos(double* pPos) = 0;
    virtual HRESULT get_GraphicsFinishPos(double* pPos) = 0;
    virtual HRESULT get_GraphicsMinPos(double* pPos) = 0;
    virtual HRESULT get_GraphicsMaxPos(double* pPos) = 0;
    // 1-based index of the first member whose curve passes the position; 0 for none.
    virtual HRESULT GetGraphicByPosition(double HorPos, double VertPos, std::int32_t* pIndex) = 0;
    virtual HRESULT SelectAll() = 0;
    virtual HRESULT DeselectAll() = 0;
    // Removes the first member showing pBuffer (pGraphic is not used); S_OK when none does.
    virtual HRESULT Remove(IVornBuffer* pBuffer, IVornGraphic* pGraphic) = 0;
    // Puts every member on the common scale of their buffers and sets their Ratio.
    virtual HRESULT Revise() = 0;
    virtual HRESULT get_OnlyVisibleGraphics(std::int32_t* pOnly) = 0;
    virtual HRESULT put_OnlyVisibleGraphics(std::int32_t Only) = 0;

protected:
    ~IVornGraphics() = default;
};
inline constexpr IID IID_IVornGraphics = IVornGraphics::iid;

// Events of the graphics container (a pure dispatch interface): OnAddGraphic(IVornGraphic*),
// DISPID 1; OnRemoveGraphic(IVornGraphic*), DISPID 2. Hosts may connect; nothing fires them.
struct _IVornGraphicsEvents : IDispatch {
    static constexpr IID iid = zt::com::guid("{565DB2E2-5E0E-11D2-81DD-006097053D74}");
    using Base = IDispatch;

protected:
    ~_IVornGraphicsEvents() = default;
};
inline constexpr IID DIID__IVornGraphicsEvents = _IVornGraphicsEvents::iid;

namespace zt::datrell::dispid::graphics {
inline constexpr DISPID Item = 0, BuffersStartPos = 3, BuffersFinishPos = 4, BuffersMinPos = 5, BuffersMaxPos = 6,
                        HorizontalAlign = 7, VerticalAlign = 8, StartPos = 9, FinishPos = 0xa, MinPos = 0xb,
                        MaxPos = 0xc, Start = 0xd, Finish = 0xe, Min = 0xf, Max = 0x10, SetHorScalePos = 0x11,
                        SetVertScalePos = 0x12, Add = 0x13, ClearAll = 0x14, AddFromFile = 0x15,
                        GraphicsStartPos = 0x16, GraphicsFinishPos = 0x17, GraphicsMinPos = 0x18,
                        GraphicsMaxPos = 0x19, GetGraphicByPosition = 0x1a, SelectAll = 0x1b, DeselectAll = 0x1c,
                        Remove = 0x1d, Revise = 0x1e, OnlyVisibleGraphics = 0x1f;
inline constexpr DISPID OnAddGraphic = 1, OnRemoveGraphic = 2;
} // namespace zt::datrell::dispid::graphics

// The graphic's point-array address (DISPID 6), reached by dispatch only.
namespace zt::datrell::dispid::graphic {
inline constexpr DISPID Data = 6;
} // namespace zt::datrell::dispid::graphic
