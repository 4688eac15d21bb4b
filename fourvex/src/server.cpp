// The component server of the spectrum object: one class, its ProgIDs and its type library record.
#include "cfourvex.h"

#include "com/server.h"

namespace zt::fourvex {

namespace {

zt::com::ServerModule& serverModule()
{
    static zt::com::ServerModule m(
        {zt::com::ClassInfo{.clsid = CLSID_Fourvex,
                            .progId = "Fourvex.Fourvex.1",
                            .versionIndependentProgId = "Fourvex.Fourvex",
                            .description = "Fourvex Class",
                            .threadingModel = "Apartment",
                            .create = &zt::com::creator<CFourvex>}},
        zt::com::TypeLibInfo{.libid = LIBID_FOURVEXLib,
                             .version = "1.0",
                             .helpString = "Fourvex 1.0 Type Library",
                             .removeOnUnregister = false});
    return m;
}

} // namespace

} // namespace zt::fourvex

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    return zt::fourvex::serverModule().getClassObject(rclsid, riid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    return zt::fourvex::serverModule().canUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    return zt::fourvex::serverModule().registerServer(
        zt::com::modulePathOf(reinterpret_cast<const void*>(&DllGetClassObject)));
}

// Removing what is not there is no failure, and the type library record stays registered.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    zt::fourvex::serverModule().unregisterServer();
    return S_OK;
}
