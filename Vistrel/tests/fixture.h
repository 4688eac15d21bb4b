/*
 * Creates a Vistrel control through its class factory, feeds it sample buffers with known curves,
 * paints it into a bitmap and records the events it fires. Control offers the object both through
 * its dispatch driver and as the raw class pointer, and flat and curveBuffer make the buffers that
 * a test adds to graphics(). After paint has drawn into a Canvas, its pixels can be read back, and
 * an EventSink connected with advise keeps what it receives until a test clears it. The helpers
 * check with EXPECT, which notes a failure and goes on, so a failed step can still hand back a
 * null pointer.
 */
#pragma once
// What the control's tests share: a control made through its class factory, buffers of known
// curves, an image to paint into, and an event sink that records what the control fires.
#include "vistrelctrl.h" // first: it includes the dispatch adapter

#include "com/com.h"
#include "cursor.h"
#include "datrell.h"
#include "gdi/dc.h"
#include "gdi/objects.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The server's exports, linked directly.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace zt::vistrel::testing {

using gdi::COLORREF;
using gdi::RECT;
using zt::com::Bstr;
using zt::com::DispatchDriver;
using zt::com::Variant;

// The interface asked for follows from the template argument; p must not be null.
template <class I>
ComPtr<I> query(IUnknown* p)
{
    ComPtr<I> q;
    EXPECT_EQ(p->QueryInterface(zt::com::iidOf<I>(), q.putVoid()), S_OK);
    return q;
}

// A COLORREF holds red in its lowest byte and blue in its third, so 0x0000FF is red and 0x00FFFF
// yellow.
inline constexpr COLORREF kRed = 0x0000FF;
inline constexpr COLORREF kGreen = 0x00FF00;
inline constexpr COLORREF kBlue = 0xFF0000;
inline constexpr COLORREF kBlack = 0x000000;
inline constexpr COLORREF kYellow = 0x00FFFF;
inline constexpr COLORREF kMagenta = 0xFF00FF;

// A control made as a host makes it; the raw class pointer reaches the paint and the clock.
struct Control {
    ComPtr<IDispatch> disp;
    // Holds no reference of its own: it is valid only as long as disp keeps the object alive.
    VistrelCtrl* ctrl = nullptr;
    DispatchDriver driver;

    Control()
    {
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_Vistrel, IID_IClassFactory, factory.putVoid()), S_OK);
        if (factory) {
            EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, disp.putVoid()), S_OK);
        }
        ComPtr<_DVistrel> typed;
        if (disp)
            disp->QueryInterface(DIID__DVistrel, typed.putVoid());
        // The cast is valid because the factory made the object in this process as a VistrelCtrl.
        // The reference in typed ends with the constructor; disp's remains.
        ctrl = static_cast<VistrelCtrl*>(typed.get());
        driver.attach(disp.get());
    }
    VistrelCtrl* operator->() const { return ctrl; }

    ComPtr<IVornGraphics> graphics()
    {
        ComPtr<IDispatch> d;
        EXPECT_EQ(ctrl->get_Graphics(d.put()), S_OK);
        ComPtr<IVornGraphics> g;
        if (d)
            d->QueryInterface(IID_IVornGraphics, g.putVoid());
        return g;
    }
};

// n samples of doubles over [start, finish) and full scale [min, max], each sample f(i).
template <class F>
ComPtr<IVornBuffer> curveBuffer(std::int32_t n, double start, double finish, double min, double max, F f,
                                std::uint32_t colour)
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    if (!b)
        return b;
    // The n samples must exist before get_Data can give their address, which comes as an integer;
    // 0 skips the filling.
    EXPECT_EQ(b->CreateEmpty(dtDouble, n), S_OK);
    std::intptr_t data = 0;
    EXPECT_EQ(b->get_Data(&data), S_OK);
    for (std::int32_t i = 0; data && i < n; ++i)
        reinterpret_cast<double*>(data)[i] = f(i);
    // n samples share the range evenly and finish is exclusive: 1000 samples over 0 .. 1000 Hz lie
    // 1 Hz apart, the last at 999 Hz.
    b->put_Start(start);
    b->put_Finish(finish);
    b->put_Min(min);
    b->put_Max(max);
    b->put_Color(colour);
    return b;
}

// 1000 samples of the constant v over [0, finish) in full scale -100 .. 0.
inline ComPtr<IVornBuffer> flat(double v, std::uint32_t colour, double finish = 1000.0)
{
    return curveBuffer(1000, 0.0, finish, -100.0, 0.0, [v](std::int32_t) { return v; }, colour);
}

inline ComPtr<IVornGraphic> item(IVornGraphics* c, std::int32_t i)
{
    ComPtr<IVornGraphic> g;
    EXPECT_EQ(c->get_Item(i, g.put()), S_OK);
    return g;
}

struct Canvas {
    // Declared before dc and so destroyed after it, because the bitmap stays selected into the
    // context.
    gdi::Bitmap bmp;
    gdi::Dc dc;

    // The default magenta makes pixels that the control did not paint easy to tell apart.
    Canvas(int w, int h, COLORREF fill = kMagenta)
    {
        EXPECT_TRUE(bmp.CreateCompatibleBitmap(nullptr, w, h));
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_NE(dc.SelectObject(&bmp), nullptr);
        gdi::Brush brush(fill);
        dc.FillRect(RECT{0, 0, w, h}, &brush);
    }
    // The mask keeps only the three colour bytes, so the result compares equal to the constants
    // above.
    COLORREF at(int x, int y) const { return dc.GetPixel(x, y) & 0xFFFFFF; }
    // The right column and the bottom row are exclusive, so a one-pixel column is x .. x + 1.
    int count(COLORREF c, RECT r) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += at(x, y) == c;
        return n;
    }
    int count(COLORREF c) const { return count(c, RECT{0, 0, bmp.width(), bmp.height()}); }
};

// Paints the control into a fresh canvas of w x h.
inline void paint(VistrelCtrl* ctrl, Canvas& canvas)
{
    ctrl->draw(canvas.dc, RECT{0, 0, canvas.bmp.width(), canvas.bmp.height()});
}

// Records the events of _DVistrelEvents.
class EventSink final : public zt::com::Object<EventSink, IDispatch> {
public:
    // source is kept without a reference, so compare it but do not call through it once the sender
    // may be gone.
    struct Event {
        DISPID id;
        std::int32_t index;
        IDispatch* source;
    };
    std::vector<Event> events;

    // A negative index counts the event for whatever index it carried.
    int count(DISPID id, std::int32_t index = -1) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.id == id && (index < 0 || e.index == index);
        return n;
    }

    HRESULT GetTypeInfoCount(std::uint32_t* n) override
    {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t, DISPPARAMS* p, VARIANT*, EXCEPINFO*,
                   std::uint32_t*) override
    {
        Event e{id, -1, nullptr};
        if (p && p->cArgs == 2) {
            // Automation passes arguments last to first, so the first one, the index, is
            // rgvarg[1]. Events without exactly two arguments keep index -1.
            e.index = p->rgvarg[1].lVal;
            e.source = p->rgvarg[0].pdispVal;
        }
        events.push_back(e);
        return S_OK;
    }

protected:
    // A dispinterface adds no methods to IDispatch, so the same pointer serves for the events'
    // interface id.
    HRESULT queryOther(REFIID riid, void** ppv) override
    {
        if (riid == DIID__DVistrelEvents) {
            AddRef();
            *ppv = static_cast<IDispatch*>(this);
            return S_OK;
        }
        return E_NOINTERFACE;
    }
};

} // namespace zt::vistrel::testing
