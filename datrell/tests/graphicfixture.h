#pragma once
// What the graphic and container tests share: buffers of known curves, an image to draw into, and a
// host site that records repaint requests and may offer a background colour.
#include "com/com.h"
#include "datrell.h"
#include "gdi/dc.h"
#include "gdi/objects.h"
#include "vornview.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace zt::datrell::testing {

using zt::gdi::COLORREF;

inline constexpr COLORREF kRed = 0x0000FF;
inline constexpr COLORREF kGreen = 0x00FF00;
inline constexpr COLORREF kBlue = 0xFF0000;
inline constexpr COLORREF kBlack = 0x000000;
inline constexpr COLORREF kWhite = 0xFFFFFF;
inline constexpr COLORREF kYellow = 0x00FFFF;

// n samples of dtDouble over [start, finish) and full scale [min, max], each sample f(i), drawn in
// colour (an OLE colour).
template <class F>
ComPtr<IVornBuffer> curveBuffer(std::int32_t n, double start, double finish, double min, double max, F f,
                                std::uint32_t colour = kRed)
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    if (!b)
        return b;
    EXPECT_EQ(b->CreateEmpty(dtDouble, n), S_OK);
    std::intptr_t data = 0;
    EXPECT_EQ(b->get_Data(&data), S_OK);
    for (std::int32_t i = 0; data && i < n; ++i)
        reinterpret_cast<double*>(data)[i] = f(i);
    b->put_Start(start);
    b->put_Finish(finish);
    b->put_Min(min);
    b->put_Max(max);
    b->put_Color(colour);
    return b;
}

// 1000 samples of the constant v over [0, 1) in full scale -1 .. 1.
inline ComPtr<IVornBuffer> flatBuffer(double v, std::uint32_t colour = kRed)
{
    return curveBuffer(1000, 0.0, 1.0, -1.0, 1.0, [v](std::int32_t) { return v; }, colour);
}

struct Canvas {
    zt::gdi::Bitmap bmp;
    zt::gdi::Dc dc;

    Canvas(int w, int h, COLORREF fill = kWhite)
    {
        EXPECT_TRUE(bmp.CreateCompatibleBitmap(nullptr, w, h));
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_NE(dc.SelectObject(&bmp), nullptr);
        zt::gdi::Brush brush(fill);
        dc.FillRect(zt::gdi::RECT{0, 0, w, h}, &brush);
    }
    COLORREF at(int x, int y) const { return dc.GetPixel(x, y) & 0xFFFFFF; }
    int count(COLORREF c) const
    {
        int n = 0;
        for (int y = 0; y < bmp.height(); ++y)
            for (int x = 0; x < bmp.width(); ++x)
                n += at(x, y) == c;
        return n;
    }
    int countInRow(int y, COLORREF c) const
    {
        int n = 0;
        for (int x = 0; x < bmp.width(); ++x)
            n += at(x, y) == c;
        return n;
    }
};

class RecordingSite final : public zt::com::Object<RecordingSite, IVornViewSite> {
public:
    std::optional<std::uint32_t> ambient;
    int invalidations = 0;

    HRESULT InvalidateRect(const zt::gdi::RECT*, std::int32_t) override
    {
        ++invalidations;
        return S_OK;
    }
    HRESULT GetAmbientBackColor(std::uint32_t* pColor) override
    {
        if (!ambient)
            return E_NOTIMPL;
        *pColor = *ambient;
        return S_OK;
    }
};

template <class I>
ComPtr<I> query(IUnknown* p)
{
    ComPtr<I> q;
    EXPECT_EQ(p->QueryInterface(zt::com::iidOf<I>(), q.putVoid()), S_OK);
    return q;
}

// Draws the object into rc of the canvas through its view object.
inline HRESULT drawInto(IUnknown* object, Canvas& canvas, const zt::gdi::RECT& rc)
{
    ComPtr<IViewObject> view = query<IViewObject>(object);
    return view ? view->Draw(DVASPECT_CONTENT, &canvas.dc, &rc) : E_NOINTERFACE;
}

inline ComPtr<IVornGraphic> newGraphic()
{
    ComPtr<IVornGraphic> g;
    EXPECT_EQ(CoCreateInstance(CLSID_VornGraphic, nullptr, CLSCTX_INPROC_SERVER, IID_IVornGraphic, g.putVoid()), S_OK);
    return g;
}

inline ComPtr<IVornGraphics> newGraphics()
{
    ComPtr<IVornGraphics> g;
    EXPECT_EQ(CoCreateInstance(CLSID_VornGraphics, nullptr, CLSCTX_INPROC_SERVER, IID_IVornGraphics, g.putVoid()),
              S_OK);
    return g;
}

// The points of the graphic's last drawing and their room.
inline std::vector<zt::gdi::POINT> pointArray(IVornGraphic* g, std::int32_t count)
{
    zt::gdi::POINT* p = nullptr;
    std::int32_t capacity = 0;
    EXPECT_EQ(g->GetPointArray(&p, &capacity), S_OK);
    if (!p)
        return {};
    return {p, p + std::min(count, capacity)};
}

} // namespace zt::datrell::testing
