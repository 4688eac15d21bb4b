/*
 * Carries one interface pointer between threads inside an object that poses as an IStream. The
 * marshalling call queries the object for the requested interface and parks that reference in the
 * stream. The receiving call recognises the stream by its private identifier, takes the pointer
 * out and queries it directly, without building a proxy.
 */
#include "com/stream.h"

#include <mutex>

namespace {

// Answered only by our own streams, so that a foreign IStream is refused rather than misread.
constexpr IID kHandOverIid = zt::com::guid("{2F6C9E70-4B1D-4A8E-9C3F-7D5E1A2B3C4D}");

class HandOverStream final : public zt::com::Object<HandOverStream, IStream> {
public:
    explicit HandOverStream(IUnknown* held) : held_(ComPtr<IUnknown>::adopt(held)) {}

    // Takes the object out; the second reader gets nothing.
    ComPtr<IUnknown> take()
    {
        std::lock_guard lock(m_);
        return std::move(held_);
    }

protected:
    HRESULT queryOther(REFIID riid, void** ppv) override
    {
        if (riid != kHandOverIid)
            return E_NOINTERFACE;
        // The caller gets a counted pointer and has to release it apart from its IStream
        // reference.
        AddRef();
        *ppv = this;
        return S_OK;
    }

private:
    std::mutex m_;
    ComPtr<IUnknown> held_;
};

} // namespace

HRESULT CoMarshalInterThreadInterfaceInStream(REFIID riid, IUnknown* pUnk, IStream** ppStm)
{
    if (!ppStm)
        return E_INVALIDARG;
    *ppStm = nullptr;
    if (!pUnk)
        return E_INVALIDARG;
    IUnknown* held = nullptr;
    HRESULT h = pUnk->QueryInterface(riid, reinterpret_cast<void**>(&held));
    if (FAILED(h))
        return h;
    auto stream = HandOverStream::create(held);
    if (!stream) {
        // Without a stream to adopt it, the reference from QueryInterface still belongs to this
        // function.
        held->Release();
        return E_OUTOFMEMORY;
    }
    *ppStm = stream.detach();
    return S_OK;
}

HRESULT CoGetInterfaceAndReleaseStream(IStream* pStm, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (!pStm)
        return E_INVALIDARG;
    HandOverStream* s = nullptr;
    if (FAILED(pStm->QueryInterface(kHandOverIid, reinterpret_cast<void**>(&s))) || !s) {
        // A foreign stream is released too, just as on success.
        pStm->Release();
        return E_INVALIDARG;
    }
    ComPtr<IUnknown> obj = s->take();
    s->Release();
    pStm->Release();
    if (!obj)
        return CO_E_OBJNOTCONNECTED;
    return obj->QueryInterface(riid, ppv);
}
