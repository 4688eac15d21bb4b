#include "com/errorinfo.h"

#include <mutex>

namespace {

class ErrorObject final : public zt::com::Object<ErrorObject, IErrorInfo, ICreateErrorInfo> {
public:
    HRESULT GetGUID(GUID* g) override
    {
        if (!g)
            return E_POINTER;
        std::lock_guard lock(m_);
        *g = guid_;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return read(source_, out); }
    HRESULT GetDescription(BSTR* out) override { return read(description_, out); }
    HRESULT GetHelpFile(BSTR* out) override { return read(helpFile_, out); }
    HRESULT GetHelpContext(std::uint32_t* out) override
    {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(m_);
        *out = helpContext_;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID g) override
    {
        std::lock_guard lock(m_);
        guid_ = g;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return write(source_, s); }
    HRESULT SetDescription(LPOLESTR s) override { return write(description_, s); }
    HRESULT SetHelpFile(LPOLESTR s) override { return write(helpFile_, s); }
    HRESULT SetHelpContext(std::uint32_t c) override
    {
        std::lock_guard lock(m_);
        helpContext_ = c;
        return S_OK;
    }

private:
    HRESULT read(const zt::com::Bstr& field, BSTR* out)
    {
        std::lock_guard lock(m_);
        return field.copyTo(out);
    }
    HRESULT write(zt::com::Bstr& field, LPOLESTR s)
    {
        zt::com::Bstr copy = zt::com::Bstr::copyOf(s);
        if (s && copy.isNull())
            return E_OUTOFMEMORY;
        std::lock_guard lock(m_);
        field = std::move(copy);
        return S_OK;
    }

    std::mutex m_;
    GUID guid_{};
    zt::com::Bstr source_;
    zt::com::Bstr description_;
    zt::com::Bstr helpFile_;
    std::uint32_t helpContext_ = 0;
};

thread_local ComPtr<IErrorInfo> t_errorInfo;

} // namespace

HRESULT SetErrorInfo(std::uint32_t, IErrorInfo* perrinfo)
{
    t_errorInfo = perrinfo;
    return S_OK;
}

HRESULT GetErrorInfo(std::uint32_t, IErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_POINTER;
    *pperrinfo = t_errorInfo.detach();
    return *pperrinfo ? S_OK : S_FALSE;
}

HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo)
{
    if (!pperrinfo)
        return E_POINTER;
    return ErrorObject::createInstance(IID_ICreateErrorInfo, reinterpret_cast<void**>(pperrinfo));
}

namespace zt::com {

HRESULT reportError(HRESULT hr, REFIID iid, std::u16string_view source, std::u16string_view description,
                    std::u16string_view helpFile, std::uint32_t helpContext)
{
    ComPtr<ICreateErrorInfo> create;
    if (FAILED(CreateErrorInfo(create.put())))
        return hr;
    Bstr s(source), d(description), f(helpFile);
    create->SetGUID(iid);
    create->SetSource(s.get());
    create->SetDescription(d.get());
    if (!helpFile.empty())
        create->SetHelpFile(f.get());
    create->SetHelpContext(helpContext);
    if (auto info = create.As<IErrorInfo>())
        SetErrorInfo(0, info.get());
    return hr;
}

} // namespace zt::com
