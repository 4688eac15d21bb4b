/*
 * Lets a test run the renderer without a real graphic and gives it buffers with known samples to
 * draw. The test sets the public fields and calls setCapacity before rendering. The renderer then
 * reads the window through the getters and the rectangle through IViewObjectEx, writes into the
 * array from GetPointArray and reports back through put_NumPoints and put_Ratio. Afterwards the
 * test reads the outcome with points() and guardsIntact(), which work on the same store and
 * capacity.
 */
#pragma once
// A graphic that holds only what the renderer reads and writes: render type, view window, view
// rectangle (behind the view-object interface, which it can withhold) and a point array of a chosen
// room, followed by guard points that must stay untouched.
#include "com/com.h"
#include "vornbuffer.h"
#include "vorngraphic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zt::datrell::testing {

// The coordinates lie far outside the default rectangle 0 .. 100, so a point written over a guard
// is unlikely to look like one.
inline constexpr zt::gdi::POINT kGuard{-7777, -7777};
// Overruns of up to this many points land inside the vector's own storage, where guardsIntact can
// see them.
inline constexpr int kGuardPoints = 8;

// IViewObjectEx is a separate base and not in the Object list, so queryOther decides whether a
// caller gets it.
class FakeGraphic final : public zt::com::Object<FakeGraphic, IVornGraphic>, public IViewObjectEx {
    using Obj = zt::com::Object<FakeGraphic, IVornGraphic>;

public:
    renderOpCode renderType = rgMinMax;
    zt::gdi::RECT rect{0, 0, 100, 100};
    bool offersView = true;
    double start = 0, finish = 0, min = 0, max = 0;
    double ratio = 1.0;
    // Stays -1 until put_NumPoints is called, which tells a renderer that reported nothing from
    // one that reported 0 points.
    std::int32_t numPoints = -1;
    std::vector<zt::gdi::POINT> store;
    // The usable room without the guards; store is longer by kGuardPoints once setCapacity has
    // run.
    std::int32_t capacity = 0;

    // Room for n points (none: no array).
    void setCapacity(std::int32_t n)
    {
        capacity = n;
        // The usable room is filled with the guard value as well, so points left unwritten can be
        // recognised. For n = 3 the store has 11 points, and indexes 3 to 10 are guards.
        // Reassigning may move the storage, so a pointer from an earlier GetPointArray must not be
        // used afterwards.
        store.assign(static_cast<std::size_t>(n) + kGuardPoints, kGuard);
    }
    bool guardsIntact() const
    {
        // Starts at the first point past the usable room. Before setCapacity the store is empty
        // and the answer is true.
        for (std::size_t i = static_cast<std::size_t>(capacity); i < store.size(); ++i)
            if (store[i].x != kGuard.x || store[i].y != kGuard.y)
                return false;
        return true;
    }
    std::vector<zt::gdi::POINT> points() const
    {
        // A count not yet reported becomes 0, and one above the capacity is cut to it, so guard
        // points are not returned as output: 12 reported points in a room of 10 give 10.
        const std::int32_t n = numPoints < 0 ? 0 : numPoints;
        return {store.begin(), store.begin() + std::min(n, capacity)};
    }

    // Both bases bring in the IUnknown methods. Overriding them here sends calls through either
    // interface to the same implementation and one reference count.
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return Obj::QueryInterface(riid, ppv); }
    std::uint32_t AddRef() override { return Obj::AddRef(); }
    std::uint32_t Release() override { return Obj::Release(); }

    // IViewObjectEx
    HRESULT GetRect(std::uint32_t aspect, zt::gdi::RECT* pRect) override
    {
        // Other aspects are refused with the caller's rectangle left unwritten.
        if (aspect != DVASPECT_CONTENT)
            return E_INVALIDARG;
        *pRect = rect;
        return S_OK;
    }
    HRESULT GetViewStatus(std::uint32_t* pStatus) override
    {
        *pStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
        return S_OK;
    }

    // What the renderer uses.
    HRESULT get_RenderType(renderOpCode* p) override { return *p = renderType, S_OK; }
    // In these one-line accessors the comma operator does the assignment first and then returns
    // S_OK.
    HRESULT get_Start(double* p) override { return *p = start, S_OK; }
    HRESULT get_Finish(double* p) override { return *p = finish, S_OK; }
    HRESULT get_Min(double* p) override { return *p = min, S_OK; }
    HRESULT get_Max(double* p) override { return *p = max, S_OK; }
    HRESULT put_Ratio(double v) override { return ratio = v, S_OK; }
    // The count is kept as reported, even above the capacity, so a test can check it; points()
    // does the limiting.
    HRESULT put_NumPoints(std::int32_t v) override { return numPoints = v, S_OK; }
    // The caller gets a pointer into store and does not own it. Without room the array is null but
    // the status is still S_OK, and the capacity given leaves out the guards.
    HRESULT GetPointArray(zt::gdi::POINT** pp, std::int32_t* pCapacity) override
    {
        *pp = capacity > 0 ? store.data() : nullptr;
        *pCapacity = capacity;
        return S_OK;
    }

    // The rest of the graphic is not the renderer's business.
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT get_Parent(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Creator(std::int32_t*) override { return E_NOTIMPL; }
    std::weak_ptr<const void> LifeToken() override { return {}; }
    HRESULT get_Buffer(IVornBuffer**) override { return E_NOTIMPL; }
    HRESULT put_Buffer(IVornBuffer*) override { return E_NOTIMPL; }
    // Works, unlike its neighbours, so the ratio stored by put_Ratio can be read back.
    HRESULT get_Ratio(double* p) override { return *p = ratio, S_OK; }
    HRESULT put_Start(double) override { return E_NOTIMPL; }
    HRESULT put_Finish(double) override { return E_NOTIMPL; }
    HRESULT put_Min(double) override { return E_NOTIMPL; }
    HRESULT put_Max(double) override { return E_NOTIMPL; }
    HRESULT put_RenderType(renderOpCode) override { return E_NOTIMPL; }
    HRESULT get_BufferStartPos(double*) override { return E_NOTIMPL; }
    HRESULT get_BufferFinishPos(double*) override { return E_NOTIMPL; }
    HRESULT get_BufferMinPos(double*) override { return E_NOTIMPL; }
    HRESULT get_BufferMaxPos(double*) override { return E_NOTIMPL; }
    HRESULT get_Visible(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Visible(std::int32_t) override { return E_NOTIMPL; }
    HRESULT Offset(double, double) override { return E_NOTIMPL; }
    HRESULT OffsetPos(double, double) override { return E_NOTIMPL; }
    HRESULT HorPosToValue(double, double*) override { return E_NOTIMPL; }
    HRESULT VertPosToValue(double, double*) override { return E_NOTIMPL; }
    HRESULT VertValueToPos(double, double*) override { return E_NOTIMPL; }
    HRESULT HorValueToPos(double, double*) override { return E_NOTIMPL; }
    HRESULT get_StartPos(double*) override { return E_NOTIMPL; }
    HRESULT put_StartPos(double) override { return E_NOTIMPL; }
    HRESULT get_FinishPos(double*) override { return E_NOTIMPL; }
    HRESULT put_FinishPos(double) override { return E_NOTIMPL; }
    HRESULT get_MinPos(double*) override { return E_NOTIMPL; }
    HRESULT put_MinPos(double) override { return E_NOTIMPL; }
    HRESULT get_MaxPos(double*) override { return E_NOTIMPL; }
    HRESULT put_MaxPos(double) override { return E_NOTIMPL; }
    HRESULT SetHorScalePos(double, double) override { return E_NOTIMPL; }
    HRESULT SetVertScalePos(double, double) override { return E_NOTIMPL; }
    HRESULT Delete() override { return E_NOTIMPL; }
    HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Color(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT put_Color(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT get_HorValueType(ValueType*) override { return E_NOTIMPL; }
    HRESULT put_HorValueType(ValueType) override { return E_NOTIMPL; }
    HRESULT get_VertValueType(ValueType*) override { return E_NOTIMPL; }
    HRESULT put_VertValueType(ValueType) override { return E_NOTIMPL; }
    HRESULT TestPoint(double, double, std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Selected(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT put_Selected(std::int32_t) override { return E_NOTIMPL; }
    HRESULT HorzValueToCoords(double, std::int32_t*, std::int32_t*) override { return E_NOTIMPL; }

protected:
    HRESULT queryOther(REFIID riid, void** ppv) override
    {
        // With offersView off, the query ends in E_NOINTERFACE, which lets a test cover a graphic
        // without a view rectangle.
        if (offersView && riid == IID_IViewObjectEx) {
            *ppv = static_cast<IViewObjectEx*>(this);
            // By COM rules a returned interface carries its own reference, which the caller
            // releases.
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
};

// A buffer of one record over [start, finish) with the given stored samples, full scale
// [min, max] and Resolution (negative: Polarity 0).
template <class T>
ComPtr<IVornBuffer> makeBuffer(dataType type, const std::vector<T>& samples, double start, double finish, double min,
                               double max, std::int32_t resolution)
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    // EXPECT records the failure but does not stop, so a null buffer has to leave here before it
    // is used.
    if (!b)
        return b;
    // The storage must exist before get_Data is asked for it. T has to match the sample type named
    // by type, since the samples are copied in as T without conversion.
    EXPECT_EQ(b->CreateEmpty(type, static_cast<std::int32_t>(samples.size())), S_OK);
    std::intptr_t data = 0;
    if (!samples.empty()) {
        EXPECT_EQ(b->get_Data(&data), S_OK);
        if (data)
            std::copy(samples.begin(), samples.end(), reinterpret_cast<T*>(data));
    }
    b->put_Start(start);
    b->put_Finish(finish);
    b->put_Min(min);
    b->put_Max(max);
    // With a scale of -1 .. 1 and resolution 1024, a stored -512 stands for 0.5, because codes
    // fall as the value rises at polarity 1.
    b->put_Resolution(resolution);
    return b;
}

} // namespace zt::datrell::testing
