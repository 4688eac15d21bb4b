#pragma once
// Error information: a per-thread slot holding the last error object (reading it clears it), the
// error object itself, and ISupportErrorInfo for servers.
#include "com/bstr.h"
#include "com/unknown.h"

#include <cstdint>
#include <string_view>

struct IErrorInfo : IUnknown {
    static constexpr IID iid = zt::com::guid("{1CF2B120-547D-101B-8E65-08002B2BD119}");
    using Base = IUnknown;

    virtual HRESULT GetGUID(GUID* pGUID) = 0;
    virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
    virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
    virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
    virtual HRESULT GetHelpContext(std::uint32_t* pdwHelpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    static constexpr IID iid = zt::com::guid("{22F03340-547D-101B-8E65-08002B2BD119}");
    using Base = IUnknown;

    virtual HRESULT SetGUID(REFGUID rguid) = 0;
    virtual HRESULT SetSource(LPOLESTR szSource) = 0;
    virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
    virtual HRESULT SetHelpContext(std::uint32_t dwHelpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    static constexpr IID iid = zt::com::guid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    using Base = IUnknown;

    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

inline constexpr IID IID_IErrorInfo = IErrorInfo::iid;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::iid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::iid;

// The calling thread's error object: set (null clears), read (S_FALSE and null when there is none;
// reading empties the slot). Other threads never see it.
HRESULT SetErrorInfo(std::uint32_t reserved, IErrorInfo* perrinfo);
HRESULT GetErrorInfo(std::uint32_t reserved, IErrorInfo** pperrinfo);
// A new, empty error object; query it for IErrorInfo to hand it to SetErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);

namespace zt::com {

// Makes an error object for interface iid with source and description, makes it the thread's error
// information and returns hr, so a member can `return reportError(E_FAIL, IID_IFoo, u"Foo", u"...")`.
HRESULT reportError(HRESULT hr, REFIID iid, std::u16string_view source, std::u16string_view description,
                    std::u16string_view helpFile = {}, std::uint32_t helpContext = 0);

// ISupportErrorInfo for an object: S_OK for the listed interfaces, S_FALSE for any other identifier.
// List it among the object's interfaces: Object<Foo, IFoo, SupportErrorInfoImpl<IFoo>>.
template <class... Interfaces>
class SupportErrorInfoImpl : public ISupportErrorInfo {
public:
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override
    {
        return ((riid == iidOf<Interfaces>()) || ...) ? S_OK : S_FALSE;
    }

protected:
    ~SupportErrorInfoImpl() = default;
};

} // namespace zt::com

using zt::com::SupportErrorInfoImpl;
