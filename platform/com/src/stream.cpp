#include "com/stream.h"

#include <mutex>

namespace {

class HandOverStream final : public zt::com::Object<HandOverStream, IStream> {
public:
    explicit HandOverStream(IUnknown* held) : held_(ComPtr<IUnknown>::adopt(held)) {}

    // Takes the object out; the second reader gets nothing.
    ComPtr<IUnknown> take()
    {
        std::lock_guard lock(m_);
        return std::move(held_);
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
    // Streams come only from CoMarshalInterThreadInterfaceInStream, so the object is ours.
    auto* s = static_cast<HandOverStream*>(pStm);
    ComPtr<IUnknown> obj = s->take();
    pStm->Release();
    if (!obj)
        return CO_E_OBJNOTCONNECTED;
    return obj->QueryInterface(riid, ppv);
}
