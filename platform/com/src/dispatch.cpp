#include "com/dispatch.h"

#include <new>

namespace zt::com {

void clearExcepInfo(EXCEPINFO* e)
{
    if (!e)
        return;
    SysFreeString(e->bstrSource);
    SysFreeString(e->bstrDescription);
    SysFreeString(e->bstrHelpFile);
    *e = EXCEPINFO{};
}

namespace dispatch {

HRESULT checkNamedArgs(const DISPPARAMS& p, bool isPut)
{
    if (p.cNamedArgs == 0)
        return S_OK;
    if (!p.rgdispidNamedArgs || p.cNamedArgs > p.cArgs)
        return E_INVALIDARG;
    if (!isPut)
        return DISP_E_NONAMEDARGS;
    // A put names its value (rgvarg[0]) DISPID_PROPERTYPUT; parameters have no names here.
    if (p.cNamedArgs == 1 && p.rgdispidNamedArgs[0] == DISPID_PROPERTYPUT)
        return S_OK;
    return DISP_E_PARAMNOTFOUND;
}

HRESULT finishInvoke(HRESULT memberResult, EXCEPINFO* excep)
{
    if (SUCCEEDED(memberResult))
        return memberResult;
    if (!excep) {
        // Without a place for the exception the caller still learns the member's own status, and the
        // error object stays on the thread.
        return memberResult;
    }
    *excep = EXCEPINFO{};
    excep->scode = memberResult;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        info->GetSource(&excep->bstrSource);
        info->GetDescription(&excep->bstrDescription);
        info->GetHelpFile(&excep->bstrHelpFile);
        info->GetHelpContext(&excep->dwHelpContext);
    }
    return DISP_E_EXCEPTION;
}

HRESULT runGuarded(const std::function<HRESULT()>& f)
{
    // No C++ exception crosses an interface: it becomes a status like any other failure.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

bool sameNameIgnoringCase(const std::string& ascii, const OLECHAR* name)
{
    std::size_t i = 0;
    for (; i < ascii.size(); ++i) {
        char16_t c = name[i];
        if (c == 0)
            return false;
        char16_t a = static_cast<unsigned char>(ascii[i]);
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (a >= u'A' && a <= u'Z')
            a = static_cast<char16_t>(a - u'A' + u'a');
        if (a != c)
            return false;
    }
    return name[i] == 0;
}

} // namespace dispatch

HRESULT DispatchDriver::invoke(DISPID id, std::uint16_t flags, VARIANT* reversedArgs, std::uint32_t count,
                               VARIANT* result)
{
    if (!d_)
        return E_POINTER;
    DISPID putName = DISPID_PROPERTYPUT;
    bool isPut = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    DISPPARAMS params{reversedArgs, isPut ? &putName : nullptr, count, isPut ? 1u : 0u};
    EXCEPINFO e{};
    std::uint32_t argErr = 0;
    HRESULT h = d_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &e, &argErr);
    if (h != DISP_E_EXCEPTION)
        return h;
    if (e.pfnDeferredFillIn)
        e.pfnDeferredFillIn(&e);
    HRESULT code = e.scode;
    if (code == 0)
        code = e.wCode ? MAKE_HRESULT(1, 4, 0x200u + e.wCode) : E_FAIL;
    if (e.bstrDescription || e.bstrSource) {
        reportError(code, IID_NULL, std::u16string_view(e.bstrSource ? e.bstrSource : u"", SysStringLen(e.bstrSource)),
                    std::u16string_view(e.bstrDescription ? e.bstrDescription : u"", SysStringLen(e.bstrDescription)),
                    std::u16string_view(e.bstrHelpFile ? e.bstrHelpFile : u"", SysStringLen(e.bstrHelpFile)),
                    e.dwHelpContext);
    }
    clearExcepInfo(&e);
    return code;
}

} // namespace zt::com
