/*
 * Turns event calls that arrive by dispatch number into status bar updates for one view. Connect
 * registers the sink with the control and keeps the cookie that Disconnect needs; between the two,
 * Invoke unpacks the arguments and calls the matching handler. Both handlers reach the status bar
 * through the view pointer, which may be null, so they test it at each event.
 */
#include "views/CAxSink.h"

#include "com/connection.h"
#include "gdi/types.h"
#include "views/ZTAxChildFrm.h"
#include "views/ZTAxView.h"

namespace dispid = zt::vistrel::dispid;

HRESULT CAxSink::Connect(IUnknown* control)
{
    if (!control)
        return E_POINTER;
    return zt::com::advise(control, zt::vistrel::DIID__DVistrelEvents, static_cast<IDispatch*>(this), &m_cookie);
}

HRESULT CAxSink::Disconnect(IUnknown* control)
{
    // A cookie of 0 stands for not connected, so a repeated Disconnect answers S_FALSE without
    // calling the control.
    if (!control || m_cookie == 0)
        return S_FALSE;
    const HRESULT h = zt::com::unadvise(control, zt::vistrel::DIID__DVistrelEvents, m_cookie);
    // Cleared whatever unadvise answered, so the same connection is not ended twice.
    m_cookie = 0;
    return h;
}

void CAxSink::OnHorizontalLabelUpdate()
{
    if (!m_view)
        return;
    if (CAxStatusBar* bar = m_view->GetStatusBar())
        bar->UpdateSpanCenter();
}

void CAxSink::OnCursorPositionChanged(std::int32_t index, IDispatch* cursorDispatch)
{
    if (!cursorDispatch)
        return;
    ComPtr<IVistrelCursor> cursor;
    if (FAILED(cursorDispatch->QueryInterface(IID_IVistrelCursor, cursor.putVoid())) || !cursor)
        return;
    if (!m_view)
        return;
    CAxStatusBar* bar = m_view->GetStatusBar();
    if (!bar)
        return;
    double position = 0.0;
    double value = 0.0;
    VARIANT_BOOL visible = VARIANT_FALSE;
    cursor->get_Position(&position);
    cursor->get_Visible(&visible);
    std::uint32_t colour = kHiddenCursor;
    if (visible) {
        double v = 0.0;
        if (FAILED(cursor->get_Value(&v))) {
            colour = kDetachedCursor; // attached to no spectrum: value stays 0
        } else {
            value = v;
            std::uint32_t ole = 0;
            cursor->get_Color(&ole);
            zt::gdi::COLORREF c = 0;
            // A colour that cannot be translated falls back to its low 24 bits: 0x80000005 would
            // become 0x000005.
            colour = zt::gdi::OleTranslateColor(ole, &c) ? c : (ole & 0xFFFFFF);
        }
    }
    bar->SetCursorReadout(index, colour, position, value);
}

HRESULT CAxSink::GetTypeInfoCount(std::uint32_t* count)
{
    if (!count)
        return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT CAxSink::GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info)
{
    if (info)
        *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CAxSink::GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CAxSink::Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                        std::uint32_t*)
{
    switch (id) {
    case dispid::HorizontalLabelUpdate:
        OnHorizontalLabelUpdate();
        return S_OK;
    case dispid::CursorPositionChanged: {
        // Arguments arrive last first: rgvarg[1] the index, rgvarg[0] the cursor.
        if (!params || params->cArgs != 2)
            return DISP_E_BADPARAMCOUNT;
        // The index is coerced, so a 16-bit integer is accepted as well as a 32-bit one.
        zt::com::Variant index;
        if (FAILED(VariantChangeType(&index, &params->rgvarg[1], 0, VT_I4)))
            return DISP_E_TYPEMISMATCH;
        const VARIANT& c = params->rgvarg[0];
        // An argument of another type leaves this null; the handler then returns without touching
        // the bar, and the event still answers S_OK.
        IDispatch* cursor = nullptr;
        if (c.vt == VT_DISPATCH)
            cursor = c.pdispVal;
        else if (c.vt == (VT_BYREF | VT_DISPATCH) && c.ppdispVal)
            cursor = *c.ppdispVal;
        OnCursorPositionChanged(index.lVal, cursor);
        return S_OK;
    }
    default:
        return S_OK; // events the view does not follow
    }
}

HRESULT CAxSink::queryOther(REFIID riid, void** ppv)
{
    // The events come in through Invoke, so the IDispatch pointer serves as the event interface.
    // The reference added here belongs to the caller.
    if (riid == zt::vistrel::DIID__DVistrelEvents) {
        AddRef();
        *ppv = static_cast<IDispatch*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}
