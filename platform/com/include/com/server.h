#pragma once
// In-process servers: IClassFactory, the class table of a server library and its four exports
// (DllGetClassObject, DllCanUnloadNow, DllRegisterServer, DllUnregisterServer).
#include "com/unknown.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct IClassFactory : IUnknown {
    static constexpr IID iid = zt::com::guid("{00000001-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(std::int32_t fLock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IClassFactory = IClassFactory::iid;

namespace zt::com {

// Makes one object of a class and queries it: Object<>::createInstance fits.
using CreateFn = HRESULT (*)(REFIID riid, void** ppv);

template <class T>
HRESULT creator(REFIID riid, void** ppv)
{
    return T::createInstance(riid, ppv);
}

// One key or value written below a class's identifier key. `%MODULE%` in the value is replaced by
// the server's path.
struct RegistryEntry {
    std::string subkey{};            // relative to the class key; empty: the class key itself
    std::optional<std::string> name{}; // value name ("" for the default value); none: the key alone
    std::string value{};
};

struct ClassInfo {
    CLSID clsid{};
    std::string progId{};                 // "Datrell.VornBuffer.1"; empty: none
    std::string versionIndependentProgId{}; // "Datrell.VornBuffer"; empty: none
    std::string description{};            // default value of the ProgID keys and the class key
    std::string classKeyDescription{};    // on the class key when it differs from description
    std::string threadingModel = "Apartment";
    CreateFn create = nullptr;
    std::vector<RegistryEntry> extras{};
    bool programmable = true;
};

struct TypeLibInfo {
    GUID libid{};
    std::string version = "1.0";
    std::string helpString{};
    // Whether unregistering the server removes the type-library record as well.
    bool removeOnUnregister = false;
};

// Builds the exports of a server from its class table. Objects built on Object<> count in the
// library that created them, so pass (or let the default pick) the server's own moduleCount().
class ServerModule {
public:
    explicit ServerModule(std::vector<ClassInfo> classes, std::optional<TypeLibInfo> typeLib = std::nullopt,
                          ModuleCount& count = moduleCount());
    ~ServerModule();
    ServerModule(const ServerModule&) = delete;
    ServerModule& operator=(const ServerModule&) = delete;

    // The class's factory (one per class, made on first request), queried for riid;
    // CLASS_E_CLASSNOTAVAILABLE for a class not in the table.
    HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** ppv);
    // S_OK only while no object of this library lives and no factory is locked.
    HRESULT canUnloadNow() const;
    // Writes the table's classes (and the type-library record) into the registry store's classes
    // root with modulePath as the server; SELFREG_E_CLASS when the store cannot be written.
    HRESULT registerServer(const std::string& modulePath);
    // Removes the ProgID and class keys (and the type-library record when asked); keys that are not
    // there are no failure.
    HRESULT unregisterServer();

    const std::vector<ClassInfo>& classes() const { return classes_; }
    ModuleCount& count() const { return count_; }

private:
    class Factory;
    std::vector<ClassInfo> classes_;
    std::optional<TypeLibInfo> typeLib_;
    ModuleCount& count_;
    mutable std::mutex m_;
    std::vector<Factory*> factories_; // parallel to classes_, made on demand
};

// The path of the shared object (or program) that contains addr; empty when unknown.
std::string modulePathOf(const void* addr);

} // namespace zt::com

// Defines the four exports of a server library from an expression that yields its ServerModule&
// (for example a function with a static module inside). Use once per library, at namespace scope.
#define ZT_COM_SERVER_EXPORTS(moduleExpr)                                                                    \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, \
                                                                                void** ppv)                  \
    {                                                                                                        \
        return (moduleExpr).getClassObject(rclsid, riid, ppv);                                               \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()                             \
    {                                                                                                        \
        return (moduleExpr).canUnloadNow();                                                                  \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()                           \
    {                                                                                                        \
        return (moduleExpr).registerServer(                                                                  \
            ::zt::com::modulePathOf(reinterpret_cast<const void*>(&DllGetClassObject)));                     \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()                         \
    {                                                                                                        \
        return (moduleExpr).unregisterServer();                                                              \
    }
