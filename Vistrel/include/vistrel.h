#pragma once
// The spectrum display control as hosts see it: identifiers, the dispatch numbers of its
// interfaces, the typed control and cursor interfaces, and how a host embeds it (a child widget
// under the host's window, a rectangle, and drawing into a device context for printing).
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/bstr.h"
#include "com/connection.h"
#include "gdi/types.h"
#include "vorngraphic.h"
#include "vornview.h"

#include <cstdint>

class QWidget;

namespace zt::vistrel {

inline constexpr CLSID CLSID_Vistrel = zt::com::guid("{FBAAF305-86A7-11D1-A79D-006097053D74}");
inline constexpr CLSID CLSID_VistrelPropPage = zt::com::guid("{5E7B1625-4F18-11D2-81DC-006097053D74}");
inline constexpr CLSID CLSID_VistrelCursor = zt::com::guid("{D021F2B0-54E4-11D3-BACD-00500473F56B}");
inline constexpr GUID LIBID_VISTRELLib = zt::com::guid("{5E7B1622-4F18-11D2-81DC-006097053D74}");
inline constexpr IID DIID__DVistrelEvents = zt::com::guid("{5E7B1624-4F18-11D2-81DC-006097053D74}");
inline constexpr IID DIID_DVistrelCursor = zt::com::guid("{27833180-54E3-11D3-BACD-00500473F56B}");

enum enumMouseMode : std::int32_t { ModeNormal = 0, ModeZoom = 1, ModeDragScreen = 2 };

namespace dispid {
inline constexpr DISPID GridColor = 1, NumVertDiv = 2, NumHorDiv = 3, BackColor = 4, GridVisible = 5, Graphics = 6,
                        Start = 7, Finish = 8, HorStep = 9, VertStep = 10, MouseMode = 11, SetVertPosition = 12,
                        SetHorPosition = 13, SetPersistenceTime = 14, AddGraphicFromFile = 15, EnableCursor = 16,
                        IsCursorEnabled = 17, EnableTrackMode = 18, IsTrackModeEnabled = 19, GetCursor = 20,
                        DetachCursorForRemovedChannel = 21, SetPrinting = 22, ReadyState = -525, AboutBox = -552;
// _DVistrelEvents
inline constexpr DISPID ReadyStateChange = -609, HorizontalLabelUpdate = 1, VerticalLabelUpdate = 2,
                        CursorPositionChanged = 3;
// IVistrelCursor / DVistrelCursor
namespace cursor {
inline constexpr DISPID Position = 1, PositionString = 2, Value = 3, ValueString = 4, Visible = 5, Color = 6,
                        Graphic = 7;
} // namespace cursor
} // namespace dispid

} // namespace zt::vistrel

// The control's dispatch interface with typed members in dispatch order. Booleans are taken as any
// non-zero value and answered as -1 / 0.
struct _DVistrel : IDispatch {
    static constexpr IID iid = zt::com::guid("{5E7B1623-4F18-11D2-81DC-006097053D74}");
    using Base = IDispatch;

    virtual HRESULT get_GridColor(std::uint32_t* p) = 0;
    virtual HRESULT put_GridColor(std::uint32_t v) = 0;
    virtual HRESULT get_NumVertDiv(std::int32_t* p) = 0;
    virtual HRESULT put_NumVertDiv(std::int32_t v) = 0;
    virtual HRESULT get_NumHorDiv(std::int32_t* p) = 0;
    virtual HRESULT put_NumHorDiv(std::int32_t v) = 0;
    virtual HRESULT get_BackColor(std::uint32_t* p) = 0;
    virtual HRESULT put_BackColor(std::uint32_t v) = 0;
    virtual HRESULT get_GridVisible(bool* p) = 0;
    virtual HRESULT put_GridVisible(bool v) = 0;
    // Creates the container on first use; null (S_OK) when it cannot be made.
    virtual HRESULT get_Graphics(IDispatch** pp) = 0;
    virtual HRESULT put_Graphics(IDispatch* p) = 0;
    virtual HRESULT get_Start(double* p) = 0;
    virtual HRESULT put_Start(double v) = 0;
    virtual HRESULT get_Finish(double* p) = 0;
    virtual HRESULT put_Finish(double v) = 0;
    virtual HRESULT get_HorStep(double* p) = 0;
    virtual HRESULT put_HorStep(double v) = 0;
    virtual HRESULT get_VertStep(double* p) = 0;
    virtual HRESULT put_VertStep(double v) = 0;
    virtual HRESULT get_MouseMode(std::int16_t* p) = 0;
    virtual HRESULT put_MouseMode(std::int16_t v) = 0;
    virtual HRESULT SetVertPosition(double VertPos) = 0;
    virtual HRESULT SetHorPosition(double HorPos) = 0;
    virtual HRESULT SetPersistenceTime(std::int32_t lPersistenceTime) = 0;
    virtual HRESULT AddGraphicFromFile(BSTR FileName, std::int32_t* pResult) = 0;
    virtual HRESULT EnableCursor(std::int16_t nIndex, bool bEnable, IDispatch* pIGraphic) = 0;
    virtual HRESULT IsCursorEnabled(std::int16_t sIndex, bool* pEnabled) = 0;
    virtual HRESULT EnableTrackMode(bool bEnable) = 0;
    virtual HRESULT IsTrackModeEnabled(bool* pEnabled) = 0;
    virtual HRESULT GetCursor(std::int16_t sIndex, IDispatch** ppCursor) = 0;
    virtual HRESULT DetachCursorForRemovedChannel(IDispatch* pIVornBuffer) = 0;
    virtual HRESULT SetPrinting(std::int32_t bVal) = 0;
    virtual HRESULT get_ReadyState(std::int32_t* p) = 0;
    virtual HRESULT AboutBox() = 0;

protected:
    ~_DVistrel() = default;
};
inline constexpr IID DIID__DVistrel = _DVistrel::iid;

// A measurement cursor (dual: the same members by DISPID through DVistrelCursor).
struct IVistrelCursor : IDispatch {
    static constexpr IID iid = zt::com::guid("{D6B3D620-54E0-11D3-BACD-00500473F56B}");
    using Base = IDispatch;

    virtual HRESULT get_Position(double* p) = 0;
    virtual HRESULT get_PositionString(BSTR* p) = 0;
    // E_FAIL without a graphic; E_UNEXPECTED once the control is gone.
    virtual HRESULT get_Value(double* p) = 0;
    virtual HRESULT get_ValueString(BSTR* p) = 0;
    virtual HRESULT get_Visible(VARIANT_BOOL* p) = 0;
    virtual HRESULT get_Color(std::uint32_t* p) = 0;
    // S_FALSE and null without a graphic.
    virtual HRESULT get_Graphic(IVornGraphic** pp) = 0;

protected:
    ~IVistrelCursor() = default;
};
inline constexpr IID IID_IVistrelCursor = IVistrelCursor::iid;

// The control's window for a host. Drawing for printing goes through IViewObject::Draw (content
// aspect) and the window's place through IOleInPlaceObject::SetObjectRects.
struct IVistrelWindow : IUnknown {
    static constexpr IID iid = zt::com::guid("{0B7E56C1-3A2D-4F80-9E61-2D5C8A4F7B13}");
    using Base = IUnknown;

    // Creates the control's child widget under parent (once); the widget belongs to the control.
    virtual HRESULT CreateControlWindow(QWidget* parent, QWidget** ppWidget) = 0;
    // The widget, or null before CreateControlWindow.
    virtual HRESULT GetControlWindow(QWidget** ppWidget) = 0;

protected:
    ~IVistrelWindow() = default;
};
inline constexpr IID IID_IVistrelWindow = IVistrelWindow::iid;

// The property page object (class CLSID_VistrelPropPage).
struct IVistrelPropertyPage : IUnknown {
    static constexpr IID iid = zt::com::guid("{6E2F1B0A-8C47-4D3E-B5A9-71C0E4D29F58}");
    using Base = IUnknown;

    // The objects the page edits (controls answering _DVistrel); others are ignored.
    virtual HRESULT SetObjects(std::uint32_t count, IUnknown** objects) = 0;
    // Creates the page's child dialog under parent and fills it from the first object.
    virtual HRESULT Activate(QWidget* parent, QWidget** ppPage) = 0;
    virtual HRESULT Deactivate() = 0;
    // S_OK when the page holds changes not applied yet, else S_FALSE.
    virtual HRESULT IsPageDirty() = 0;
    // Writes the page's values into every object.
    virtual HRESULT Apply() = 0;

protected:
    ~IVistrelPropertyPage() = default;
};
inline constexpr IID IID_IVistrelPropertyPage = IVistrelPropertyPage::iid;
