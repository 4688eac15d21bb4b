#pragma once
// Receives the spectrum display control's events for one spectrum view: the horizontal label
// changed (the frame's status bar refreshes span and centre) and a cursor moved or was drawn (the
// status bar's cursor read-out). The view connects it after creating the control and disconnects
// it, with the kept cookie, before the control goes; the sink lives as long as the view holds it.
#include "vistrel.h" // first: it includes the dispatch adapter

#include "com/dispatch.h"
#include "com/unknown.h"

#include <cstdint>

class ZTAxView;

class CAxSink final : public zt::com::Object<CAxSink, IDispatch> {
public:
    // The colour a hidden cursor reports, and the one of a cursor attached to no spectrum.
    static constexpr std::uint32_t kHiddenCursor = 0xFF000000;
    static constexpr std::uint32_t kDetachedCursor = 0xC0C0C0;

    explicit CAxSink(ZTAxView* view = nullptr) : m_view(view) {}

    ZTAxView* GetView() const { return m_view; }
    // The view is going: later events find no view.
    void Detach() { m_view = nullptr; }

    // Advises on the control's event interface; the cookie is kept.
    HRESULT Connect(IUnknown* control);
    HRESULT Disconnect(IUnknown* control);
    std::uint32_t GetCookie() const { return m_cookie; }

    // Event handlers.
    void OnHorizontalLabelUpdate();
    void OnCursorPositionChanged(std::int32_t index, IDispatch* cursor);

    // IDispatch
    HRESULT GetTypeInfoCount(std::uint32_t* count) override;
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override;
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override;
    HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override;

protected:
    // The control's event interface is answered by the dispatch implementation.
    HRESULT queryOther(REFIID riid, void** ppv) override;

private:
    ZTAxView* m_view;
    std::uint32_t m_cookie = 0;
};
