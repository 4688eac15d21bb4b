/*
 * Implements the library's global object, whose methods make buffers and graphics and turn numbers
 * into text. The makers follow one pattern: clear the output, build the object under a ComPtr, and
 * detach it to the caller as the last step, so an early return releases what was built and leaves
 * the output null. The text methods share textOut and differ in unit and number of decimals. No
 * state is kept between calls.
 */
#include "global.h"

#include "buffer.h"
#include "graphic.h"
#include "valuetext.h"
#include "vornbuffer.h"

#include <string_view>

namespace zt::datrell {

namespace {

// The whole file from record 0: all records, whole records.
constexpr std::int32_t kWhole = 0x7FFFFFFF;

// Common end of the text methods. On success the caller owns the string; when the string cannot be
// made, the output stays null and E_OUTOFMEMORY is returned.
HRESULT textOut(double value, std::string_view unit, int decimals, BSTR* pText)
{
    if (!pText)
        return E_POINTER;
    *pText = nullptr;
    zt::com::Bstr text = zt::com::bstrFromLatin1(engineeringText(value, unit, decimals));
    if (text.isNull())
        return E_OUTOFMEMORY;
    *pText = text.detach();
    return S_OK;
}

} // namespace

HRESULT CGlobal::LoadBuffer(BSTR FileName, IVornBuffer** ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    ComPtr<IVornBuffer> buffer;
    // A success code with a null pointer is turned into E_FAIL, since Load is called through the
    // pointer next.
    if (HRESULT h = createVornBuffer(IID_IVornBuffer, buffer.putVoid()); FAILED(h) || !buffer)
        return FAILED(h) ? h : E_FAIL;
    // The buffer is still held by the ComPtr here, so a failed load releases it and the caller
    // sees null.
    if (HRESULT h = buffer->Load(FileName, 0, kWhole, kWhole, kWhole); FAILED(h))
        return h;
    *ppBuffer = buffer.detach();
    return S_OK;
}

HRESULT CGlobal::MathBuffer(IVornBuffer*, IVornBuffer*, std::int16_t) { return S_OK; }
HRESULT CGlobal::get_VornBuffers(IVornBuffers**) { return S_OK; }
HRESULT CGlobal::get_VornRenders(IVornRenders**) { return S_OK; }

// The two sizes and the render code are accepted but not used. Left, Right, Top and Bottom are
// passed to Init, in that order, as start, finish, min and max.
HRESULT CGlobal::CreateGraphic(std::int32_t, std::int32_t, double Left, double Right, double Top, double Bottom,
                               IVornBuffer* pVornBuffer, renderOpCode, IVornGraphic** ppGraphic)
{
    if (!ppGraphic)
        return E_POINTER;
    *ppGraphic = nullptr;
    ComPtr<CVornGraphic> graphic = CVornGraphic::create();
    if (!graphic)
        return E_OUTOFMEMORY;
    ComPtr<IVornGraphic> result;
    if (HRESULT h = graphic->QueryInterface(IID_IVornGraphic, result.putVoid()); FAILED(h))
        return h;
    // The graphic gets no parent, so it starts outside any container.
    graphic->Init(nullptr, Left, Right, Top, Bottom);
    if (pVornBuffer)
        pVornBuffer->RenderGraphic(result.get());
    *ppGraphic = result.detach();
    return S_OK;
}

// The last number is the count of decimals asked for: three for time and voltage, one for
// frequency and level, none for samples.
HRESULT CGlobal::TimeToString(double Time, BSTR* pText) { return textOut(Time, "S", 3, pText); }
HRESULT CGlobal::VoltToString(double Volt, BSTR* pText) { return textOut(Volt, "V", 3, pText); }
HRESULT CGlobal::FreqToString(double Freq, BSTR* pText) { return textOut(Freq, "Hz", 1, pText); }
HRESULT CGlobal::dBToString(double dB, BSTR* pText) { return textOut(dB, "dB", 1, pText); }
HRESULT CGlobal::SmplToSring(std::int32_t Smpl, BSTR* pText) { return textOut(Smpl, "Smpl", 0, pText); }

// A buffer that could not be made whole is released here rather than handed out half made.
HRESULT CGlobal::CreateBuffer(double Start, double Finish, double Min, double Max, dataType Type, std::int32_t Size,
                              BSTR Name, IVornBuffer** ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    // Zero passes this test and is left for Initialise to judge; a negative size is refused before
    // anything is allocated.
    if (Size < 0)
        return E_INVALIDARG;
    ComPtr<CVornBuffer> buffer = CVornBuffer::create();
    if (!buffer)
        return E_OUTOFMEMORY;
    ComPtr<IVornBuffer> result;
    // result holds a reference of its own, which becomes the caller's at detach, while buffer
    // drops the first one on return.
    if (HRESULT h = buffer->QueryInterface(IID_IVornBuffer, result.putVoid()); FAILED(h))
        return h;
    if (HRESULT h = buffer->Initialise(Start, Finish, Min, Max, Type, Size, Name); FAILED(h))
        return h;
    *ppBuffer = result.detach();
    return S_OK;
}

const zt::com::DispatchTable<CGlobal>& CGlobal::dispatchTable()
{
    using T = CGlobal;
    namespace d = dispid::global;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        t.method(d::LoadBuffer, "LoadBuffer", &T::LoadBuffer, zt::com::withResult)
            .method(d::MathBuffer, "MathBuffer", &T::MathBuffer)
            .get(d::VornBuffers, "VornBuffers", &T::get_VornBuffers)
            .method(d::CreateGraphic, "CreateGraphic", &T::CreateGraphic, zt::com::withResult)
            .method(d::TimeToString, "TimeToString", &T::TimeToString, zt::com::withResult)
            .method(d::VoltToString, "VoltToString", &T::VoltToString, zt::com::withResult)
            .method(d::FreqToString, "FreqToString", &T::FreqToString, zt::com::withResult)
            .method(d::dBToString, "dBToString", &T::dBToString, zt::com::withResult)
            .method(d::SmplToSring, "SmplToSring", &T::SmplToSring, zt::com::withResult)
            .method(d::CreateBuffer, "CreateBuffer", &T::CreateBuffer, zt::com::withResult)
            .get(d::VornRenders, "VornRenders", &T::get_VornRenders);
        return t;
    }();
    return table;
}

HRESULT createGlobal(REFIID riid, void** ppv) { return CGlobal::createInstance(riid, ppv); }

} // namespace zt::datrell
