#include "com/create.h"

#include "com/server.h"
#include "win/files.h"
#include "win/sinks.h"

#include <dlfcn.h>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

using zt::com::ClassRow;
using zt::com::guid;

ClassRow datrell(std::uint32_t first, const char* coclass)
{
    // Every data-object class identifier shares this tail; only the first group differs.
    CLSID id = guid("{00000000-5712-11D2-9578-966404F3F75A}");
    id.Data1 = first;
    std::string name = std::string("Datrell.") + coclass;
    return ClassRow{id, name + ".1", name, "libdatrell.so"};
}

std::vector<ClassRow> builtInRows()
{
    return {
        datrell(0x1E523EB0, "VornBuffer"),
        datrell(0x1E523EB2, "VornGraphic"),
        datrell(0x1E523EB4, "Cycle"),
        datrell(0x1E523EB6, "Cycles"),
        datrell(0x1E523EB8, "Range"),
        datrell(0x1E523EBA, "Ranges"),
        datrell(0x1E523EBC, "VornBuffers"),
        datrell(0x1E523EBE, "VornGraphics"),
        datrell(0x1E523EC0, "VornParameter"),
        datrell(0x1E523EC2, "VornParameters"),
        datrell(0x1E523EC4, "Record"),
        datrell(0x1E523EC6, "Records"),
        datrell(0x1E523EC8, "VornPoint"),
        datrell(0x1E523ECA, "VornPoints"),
        datrell(0x1E523ECC, "Global"),
        ClassRow{guid("{714598CD-558A-11D2-9578-AF8C970BF555}"), "Fourvex.Fourvex.1", "Fourvex.Fourvex",
                 "libfourvex.so"},
        ClassRow{guid("{FBAAF305-86A7-11D1-A79D-006097053D74}"), "VISTREL.VistrelCtrl.1", "", "libvistrel.so"},
        ClassRow{guid("{5E7B1625-4F18-11D2-81DC-006097053D74}"), "VISTREL.VistrelPropPage.1", "",
                 "libvistrel.so"},
    };
}

using GetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);

struct Registered {
    CLSID clsid;
    ComPtr<IUnknown> factory;
};

struct State {
    std::mutex m;
    std::vector<ClassRow> rows = builtInRows();
    std::map<std::uint32_t, Registered> registered; // by cookie, in registration order
    std::uint32_t nextCookie = 1;
    std::unordered_map<std::string, void*> loaded; // file -> handle, never unloaded
};

State& state()
{
    static State* s = new State; // outlives every static object that may still create at exit
    return *s;
}

bool equalsIgnoringCase(const std::string& a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = static_cast<unsigned char>(a[i]);
        char16_t y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// The server's DllGetClassObject, loading the file from the executable's folder on first use. The
// table's lock is not held while a library loads, since its initialisation may create objects.
GetClassObjectFn serverEntry(const std::string& file)
{
    static std::recursive_mutex loading; // one load at a time, re-entrant for nested creation
    std::lock_guard loadLock(loading);
    State& s = state();
    void* h = nullptr;
    {
        std::lock_guard lock(s.m);
        if (auto it = s.loaded.find(file); it != s.loaded.end())
            h = it->second;
    }
    if (!h) {
        auto folder = zt::win::executableFolder();
        if (folder.empty())
            return nullptr;
        h = dlopen((folder / file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = dlerror();
            zt::win::debugOutput("component server " + file + " not loaded: " + (why ? why : "unknown error") + "\n");
            return nullptr;
        }
        std::lock_guard lock(s.m);
        s.loaded.emplace(file, h);
    }
    auto entry = reinterpret_cast<GetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    if (!entry)
        zt::win::debugOutput("component server " + file + " has no DllGetClassObject\n");
    return entry;
}

} // namespace

namespace zt::com {

HRESULT addClassRow(const ClassRow& row)
{
    if (row.file.empty() || row.file.find('/') != std::string::npos || row.file == "." || row.file == "..")
        return E_INVALIDARG;
    State& s = state();
    std::lock_guard lock(s.m);
    for (ClassRow& r : s.rows) {
        if (r.clsid == row.clsid) {
            r = row;
            return S_OK;
        }
    }
    s.rows.push_back(row);
    return S_OK;
}

std::optional<ClassRow> findClassRow(REFCLSID clsid)
{
    State& s = state();
    std::lock_guard lock(s.m);
    for (const ClassRow& r : s.rows)
        if (r.clsid == clsid)
            return r;
    return std::nullopt;
}

std::vector<ClassRow> classRows()
{
    State& s = state();
    std::lock_guard lock(s.m);
    return s.rows;
}

} // namespace zt::com

HRESULT CoGetClassObject(REFCLSID rclsid, std::uint32_t dwClsContext, void*, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    State& s = state();
    ComPtr<IUnknown> inProcess;
    {
        std::lock_guard lock(s.m);
        for (auto& [cookie, r] : s.registered) {
            if (r.clsid == rclsid) {
                inProcess = r.factory;
                break;
            }
        }
    }
    if (inProcess)
        return inProcess->QueryInterface(riid, ppv);

    auto row = zt::com::findClassRow(rclsid);
    if (!row)
        return CLASS_E_CLASSNOTAVAILABLE;
    if (!(dwClsContext & CLSCTX_INPROC_SERVER))
        return REGDB_E_CLASSNOTREG;
    GetClassObjectFn entry = serverEntry(row->file);
    if (!entry)
        return REGDB_E_CLASSNOTREG;
    return entry(rclsid, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, std::uint32_t dwClsContext, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<IClassFactory> factory;
    HRESULT h = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, factory.putVoid());
    if (FAILED(h))
        return h;
    if (!factory)
        return E_UNEXPECTED;
    h = factory->CreateInstance(pUnkOuter, riid, ppv);
    if (FAILED(h))
        *ppv = nullptr;
    return h;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid)
{
    if (!lpszProgID || !lpclsid)
        return E_INVALIDARG;
    std::u16string_view name(lpszProgID);
    State& s = state();
    std::lock_guard lock(s.m);
    for (const ClassRow& r : s.rows) {
        if ((!r.progId.empty() && equalsIgnoringCase(r.progId, name)) ||
            (!r.versionIndependentProgId.empty() && equalsIgnoringCase(r.versionIndependentProgId, name))) {
            *lpclsid = r.clsid;
            return S_OK;
        }
    }
    *lpclsid = CLSID{};
    return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid)
{
    if (!lpsz || !pclsid)
        return E_INVALIDARG;
    std::string text;
    for (const OLECHAR* p = lpsz; *p; ++p) {
        if (*p > 0x7F || text.size() > 38)
            return CO_E_CLASSSTRING;
        text.push_back(static_cast<char>(*p));
    }
    auto g = zt::com::parseGuid(text);
    if (!g)
        return CO_E_CLASSSTRING;
    *pclsid = *g;
    return S_OK;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, std::uint32_t, std::uint32_t,
                              std::uint32_t* lpdwRegister)
{
    if (!pUnk || !lpdwRegister)
        return E_INVALIDARG;
    State& s = state();
    std::lock_guard lock(s.m);
    std::uint32_t cookie = s.nextCookie++;
    if (s.nextCookie == 0)
        s.nextCookie = 1;
    s.registered[cookie] = Registered{rclsid, ComPtr<IUnknown>(pUnk)};
    *lpdwRegister = cookie;
    return S_OK;
}

HRESULT CoRevokeClassObject(std::uint32_t dwRegister)
{
    ComPtr<IUnknown> released;
    {
        State& s = state();
        std::lock_guard lock(s.m);
        auto it = s.registered.find(dwRegister);
        if (it == s.registered.end())
            return CO_E_OBJNOTREG;
        released = std::move(it->second.factory);
        s.registered.erase(it);
    }
    return S_OK; // the factory is released outside the table's lock
}
