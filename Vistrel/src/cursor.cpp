/*
 * Implements a marker that ties a horizontal pixel to a frequency and reads the level at its
 * vertical pixel from one graphic. The control moves it through the setters, each of which ends by
 * firing the control's position event, while hosts only read it through the getters or by dispatch
 * number. Both directions use the graphic's last drawn rectangle, or the control's plot area while
 * that is empty. The control is held by a plain pointer, so detach() has to be called before the
 * control goes; afterwards no events are fired and the level is refused.
 */
#include "cursor.h"

#include "vistrelctrl.h"
#include "vornbuffer.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace zt::vistrel {

namespace {

// The getters never let an exception out: it becomes the thread's error information.
template <class F>
HRESULT guarded(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        // bad_alloc has its own handler ahead of the general one, so that running out of memory
        // keeps its own error code.
        return zt::com::reportError(E_OUTOFMEMORY, IID_IVistrelCursor, u"VistrelCursor", u"Out of memory.");
    } catch (...) {
        return zt::com::reportError(E_UNEXPECTED, IID_IVistrelCursor, u"VistrelCursor",
                                    u"An unsupported operation was attempted.");
    }
}

// 400 bytes hold even the largest double under "%.3f", which needs 309 digits before the point;
// snprintf would cut anything longer.
Bstr formatted(const char* fmt, double v)
{
    char buf[400];
    std::snprintf(buf, sizeof buf, fmt, v);
    return zt::com::bstrFromLatin1(buf);
}

} // namespace

// An empty rectangle stands for a null graphic, one without IViewObjectEx and a failed GetRect
// alike, so callers need a single IsRectEmpty test.
gdi::RECT graphicRect(IVornGraphic* g)
{
    gdi::RECT r{};
    if (!g)
        return r;
    ComPtr<IViewObjectEx> view;
    if (SUCCEEDED(g->QueryInterface(IID_IViewObjectEx, view.putVoid())) && view)
        if (FAILED(view->GetRect(DVASPECT_CONTENT, &r)))
            r = gdi::RECT{};
    return r;
}

bool graphicVisible(IVornGraphic* g)
{
    std::int32_t v = 0;
    return g && SUCCEEDED(g->get_Visible(&v)) && v != 0;
}

std::uint32_t cursorColor(IVornGraphic* g)
{
    std::uint32_t c = kCursorGrey;
    if (g && FAILED(g->get_Color(&c)))
        c = kCursorGrey;
    return c;
}

VistrelCursor::VistrelCursor(VistrelCtrl* ctrl, int index) : ctrl_(ctrl), index_(index) {}
VistrelCursor::~VistrelCursor() = default;

const zt::com::DispatchTable<VistrelCursor>& VistrelCursor::dispatchTable()
{
    namespace d = dispid::cursor;
    static const auto table = [] {
        zt::com::DispatchTable<VistrelCursor> t;
        t.get(d::Position, "Position", &VistrelCursor::get_Position)
            .get(d::PositionString, "PositionString", &VistrelCursor::get_PositionString)
            .get(d::Value, "Value", &VistrelCursor::get_Value)
            .get(d::ValueString, "ValueString", &VistrelCursor::get_ValueString)
            .get(d::Visible, "Visible", &VistrelCursor::get_Visible)
            .get(d::Color, "Color", &VistrelCursor::get_Color)
            .get(d::Graphic, "Graphic", &VistrelCursor::get_Graphic);
        // Relies on the dispatch numbers running without gaps from Position (1) to Graphic (7). A
        // property added outside that run would get no read-only put.
        for (DISPID id = d::Position; id <= d::Graphic; ++id)
            t.put(id, "", &VistrelCursor::putReadOnly);
        return t;
    }();
    return table;
}

HRESULT VistrelCursor::queryOther(REFIID riid, void** ppv)
{
    if (riid != DIID_DVistrelCursor)
        return E_NOINTERFACE;
    // The caller receives a counted reference, as QueryInterface requires.
    AddRef();
    *ppv = static_cast<IDispatch*>(static_cast<IVistrelCursor*>(this));
    return S_OK;
}

HRESULT VistrelCursor::putReadOnly(VARIANT) { return CTL_E_SETNOTSUPPORTED; }

HRESULT VistrelCursor::get_Position(double* p)
{
    return guarded([&] {
        if (!p)
            return E_POINTER;
        *p = position_;
        return S_OK;
    });
}

HRESULT VistrelCursor::get_PositionString(BSTR* p)
{
    return guarded([&] {
        if (!p)
            return E_POINTER;
        *p = formatted("%.3f Hz", position_).detach();
        return S_OK;
    });
}

HRESULT VistrelCursor::value(double* p)
{
    if (!p)
        return E_POINTER;
    if (!ctrl_)
        return E_UNEXPECTED; // the control that placed the marker is gone
    if (!graphic_)
        return E_FAIL;
    ComPtr<IVornBuffer> buffer;
    double bufferFinish = 0;
    // A marker beyond the end of the buffer's data reads 0.0 and succeeds, whatever its height in
    // the plot.
    if (SUCCEEDED(graphic_->get_Buffer(buffer.put())) && buffer && SUCCEEDED(buffer->get_Finish(&bufferFinish)) &&
        bufferFinish < position_) {
        *p = 0.0;
        return S_OK;
    }
    gdi::RECT r = graphicRect(graphic_.get());
    if (r.IsRectEmpty())
        r = ctrl_->plotRect(); // not drawn yet
    double min = 0, max = 0;
    graphic_->get_Min(&min);
    graphic_->get_Max(&max);
    // The level falls linearly from Max at the top margin. With Min -100, Max 0, a top margin of
    // 10, height 400 and pixelY_ 110, it is 0 - 100 * 100 / 400 = -25.
    const int height = r.bottom - r.top;
    if (height <= 0)
        return E_FAIL;
    *p = max - (max - min) * double(pixelY_ - ctrl_->margins().top) / height;
    return S_OK;
}

HRESULT VistrelCursor::get_Value(double* p)
{
    return guarded([&] { return value(p); });
}

HRESULT VistrelCursor::get_ValueString(BSTR* p)
{
    return guarded([&] {
        if (!p)
            return E_POINTER;
        double v = 0;
        HRESULT h = value(&v);
        // Only E_UNEXPECTED, the answer once the control is gone, is passed on as it is; other
        // failures become E_FAIL, and no string is handed out.
        if (FAILED(h))
            return h == E_UNEXPECTED ? h : E_FAIL;
        *p = formatted("%.3f db", v).detach();
        return S_OK;
    });
}

HRESULT VistrelCursor::get_Visible(VARIANT_BOOL* p)
{
    return guarded([&] {
        if (!p)
            return E_POINTER;
        *p = static_cast<VARIANT_BOOL>(visible_ ? 1 : 0);
        return S_OK;
    });
}

HRESULT VistrelCursor::get_Color(std::uint32_t* p)
{
    return guarded([&] {
        if (!p)
            return E_POINTER;
        *p = cursorColor(graphic_.get());
        return S_OK;
    });
}

HRESULT VistrelCursor::get_Graphic(IVornGraphic** pp)
{
    return guarded([&] {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        if (!graphic_)
            return S_FALSE;
        graphic_.copyTo(pp);
        return S_OK;
    });
}

void VistrelCursor::changed()
{
    if (ctrl_)
        ctrl_->fireCursorPositionChanged(index_, static_cast<IVistrelCursor*>(this));
}

void VistrelCursor::setVisible(bool visible)
{
    visible_ = visible;
    changed();
}

void VistrelCursor::setPosition(double hertz)
{
    position_ = hertz;
    changed();
}

void VistrelCursor::setGraphic(IVornGraphic* graphic)
{
    graphic_ = graphic;
    // Redraws before the event, because the vertical pixel that value() reads is set during
    // drawing.
    if (ctrl_)
        ctrl_->redrawNow();
    changed();
}

void VistrelCursor::moveToPixel(int x)
{
    pixelX_ = x;
    ComPtr<IVornGraphic> g = graphic_;
    // The first graphic only lends its scale for this move; graphic_ itself stays null.
    if (!g && ctrl_)
        g = ctrl_->firstGraphic(false);
    double pos = position_;
    // If the cursor's own graphic is hidden, the pixel moves but the frequency stays.
    if (g && (graphic_ == nullptr || graphicVisible(g.get()))) {
        gdi::RECT r = graphicRect(g.get());
        // Before its first drawing a graphic has no rectangle yet; the plot is where it will go.
        if (r.IsRectEmpty() && ctrl_)
            r = ctrl_->plotRect();
        double start = 0, finish = 0;
        // With r from 50 to 450 and a window of 0 to 1000 Hz, x = 150 gives 0 + 100 / 400 * 1000 =
        // 250 Hz.
        if (r.right > r.left && SUCCEEDED(g->get_Start(&start)) && SUCCEEDED(g->get_Finish(&finish)))
            pos = start + double(x - r.left) / (r.right - r.left) * (finish - start);
    }
    if (std::isfinite(pos))
        position_ = pos;
    changed();
}

} // namespace zt::vistrel
