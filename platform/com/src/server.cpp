#include "com/server.h"

#include "win/registry.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>

namespace zt::com {

// The cached factory of one class. It is not counted as a live object (the module holds it for its
// whole life); only LockServer counts.
class ServerModule::Factory final : public IClassFactory {
public:
    Factory(CreateFn create, ModuleCount& count) : create_(create), count_(count) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IClassFactory)
            return E_NOINTERFACE;
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override
    {
        // The module keeps one reference until it ends; the factory is never deleted by a client.
        return refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // No caller aggregates, so no class supports it.
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return create_(riid, ppv);
    }
    HRESULT LockServer(std::int32_t lock) override
    {
        if (lock)
            count_.lock();
        else
            count_.unlock();
        return S_OK;
    }

    void destroy() { delete this; }

private:
    ~Factory() = default;

    CreateFn create_;
    ModuleCount& count_;
    std::atomic<std::uint32_t> refs_{1};
};

ServerModule::ServerModule(std::vector<ClassInfo> classes, std::optional<TypeLibInfo> typeLib, ModuleCount& count)
    : classes_(std::move(classes)), typeLib_(std::move(typeLib)), count_(count), factories_(classes_.size(), nullptr)
{
}

ServerModule::~ServerModule()
{
    for (Factory* f : factories_)
        if (f)
            f->destroy();
}

HRESULT ServerModule::getClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    for (std::size_t i = 0; i < classes_.size(); ++i) {
        if (classes_[i].clsid != clsid)
            continue;
        if (!classes_[i].create)
            return CLASS_E_CLASSNOTAVAILABLE;
        Factory* f;
        {
            std::lock_guard lock(m_);
            if (!factories_[i])
                factories_[i] = new (std::nothrow) Factory(classes_[i].create, count_);
            f = factories_[i];
        }
        if (!f)
            return E_OUTOFMEMORY;
        return f->QueryInterface(riid, ppv);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerModule::canUnloadNow() const { return count_.value() == 0 ? S_OK : S_FALSE; }

namespace {

std::string replaceModule(std::string text, const std::string& modulePath)
{
    const std::string token = "%MODULE%";
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + modulePath.size()))
        text.replace(at, token.size(), modulePath);
    return text;
}

std::string join(const std::string& a, const std::string& b) { return b.empty() ? a : a + "\\" + b; }

std::string typeLibKey(const TypeLibInfo& t) { return "TypeLib\\" + toString(t.libid) + "\\" + t.version; }

} // namespace

HRESULT ServerModule::registerServer(const std::string& modulePath)
{
    using zt::win::RegRoot;
    using zt::win::RegStatus;
    if (modulePath.empty())
        return SELFREG_E_CLASS; // the server could not find its own file
    auto& store = zt::win::Registry::user();
    const RegRoot root = RegRoot::ClassesRoot;

    if (typeLib_) {
        auto b = store.batch();
        std::string key = typeLibKey(*typeLib_);
        b.setString(root, key, "", typeLib_->helpString);
        b.setString(root, key + "\\FLAGS", "", "0");
        b.setString(root, key + "\\HELPDIR", "", std::filesystem::path(modulePath).parent_path().string());
        if (b.commit() != RegStatus::Ok)
            return SELFREG_E_TYPELIB;
    }

    auto b = store.batch();
    bool ok = true;
    auto check = [&](RegStatus s) { ok = ok && s == RegStatus::Ok; };
    for (const ClassInfo& c : classes_) {
        const std::string clsid = toString(c.clsid);
        if (!c.progId.empty()) {
            check(b.setString(root, c.progId, "", c.description));
            check(b.setString(root, c.progId + "\\CLSID", "", clsid));
        }
        if (!c.versionIndependentProgId.empty()) {
            check(b.setString(root, c.versionIndependentProgId, "", c.description));
            check(b.setString(root, c.versionIndependentProgId + "\\CLSID", "", clsid));
            if (!c.progId.empty())
                check(b.setString(root, c.versionIndependentProgId + "\\CurVer", "", c.progId));
        }
        // The class key is replaced as a whole, so nothing of an older registration survives.
        const std::string key = "CLSID\\" + clsid;
        check(b.deleteKey(root, key));
        check(b.setString(root, key, "", c.classKeyDescription.empty() ? c.description : c.classKeyDescription));
        if (!c.progId.empty())
            check(b.setString(root, key + "\\ProgID", "", c.progId));
        if (!c.versionIndependentProgId.empty())
            check(b.setString(root, key + "\\VersionIndependentProgID", "", c.versionIndependentProgId));
        if (c.programmable)
            check(b.createKey(root, key + "\\Programmable"));
        // Written as the platform writes it; creation never reads it (a user-writable store must
        // not choose the code that gets loaded).
        check(b.setString(root, key + "\\InprocServer32", "", modulePath));
        check(b.setString(root, key + "\\InprocServer32", "ThreadingModel", c.threadingModel));
        if (typeLib_)
            check(b.setString(root, key + "\\TypeLib", "", toString(typeLib_->libid)));
        for (const RegistryEntry& e : c.extras) {
            std::string k = join(key, e.subkey);
            if (e.name)
                check(b.setString(root, k, *e.name, replaceModule(e.value, modulePath)));
            else
                check(b.createKey(root, k));
        }
    }
    if (!ok || b.commit() != RegStatus::Ok)
        return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT ServerModule::unregisterServer()
{
    using zt::win::RegRoot;
    using zt::win::RegStatus;
    auto& store = zt::win::Registry::user();
    const RegRoot root = RegRoot::ClassesRoot;

    auto b = store.batch();
    bool ok = true;
    auto check = [&](RegStatus s) { ok = ok && s == RegStatus::Ok; };
    for (const ClassInfo& c : classes_) {
        if (!c.progId.empty())
            check(b.deleteKey(root, c.progId));
        if (!c.versionIndependentProgId.empty())
            check(b.deleteKey(root, c.versionIndependentProgId));
        // Only the class's own key; the CLSID root stays.
        check(b.deleteKey(root, "CLSID\\" + toString(c.clsid)));
    }
    if (!ok || b.commit() != RegStatus::Ok)
        return SELFREG_E_CLASS;
    if (typeLib_ && typeLib_->removeOnUnregister) {
        auto t = store.batch();
        t.deleteKey(root, typeLibKey(*typeLib_));
        if (t.commit() != RegStatus::Ok)
            return SELFREG_E_TYPELIB;
        // The library's own key goes too once no version is left below it.
        std::string libKey = "TypeLib\\" + toString(typeLib_->libid);
        auto rest = store.subKeys(root, libKey);
        if (rest && rest->empty())
            store.deleteKey(root, libKey);
    }
    return S_OK;
}

std::string modulePathOf(const void* addr)
{
    Dl_info info{};
    if (!dladdr(addr, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved))
        return resolved;
    return info.dli_fname;
}

} // namespace zt::com
