/*
 * Binds the driver's eleven operations at run time and hands callers one table of function
 * pointers. DrevikApi reads an atomic pointer that starts at a table of fallbacks; while it still
 * points there, each call goes through LoadDriver, whose once-flag lets DoLoad run a single time.
 * DoLoad picks the path, opens the library, fills a local table and publishes it last, so callers
 * get either the fallbacks or a complete table. A failed load is not tried again.
 */
#include "drevik_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace {

// The fallbacks leave output arguments untouched, so a caller must check the status before it
// reads a handle, size or text.
int32_t NoCount() { return DREVIK_ERR_SERVICE; }
int32_t NoOpen(uint32_t*, uint32_t, uint32_t, uint32_t, uint16_t) { return DREVIK_ERR_SERVICE; }
int32_t NoHandle(uint32_t) { return DREVIK_ERR_SERVICE; }
int32_t NoInfo(uint32_t, DrevikSystemInfo*) { return DREVIK_ERR_SERVICE; }
int32_t NoCap(uint32_t, uint32_t, void*, uint32_t*) { return DREVIK_ERR_SERVICE; }
int32_t NoRead(uint32_t, uint32_t, uint32_t, void*) { return DREVIK_ERR_SERVICE; }
int32_t NoWrite(uint32_t, uint32_t, void*) { return DREVIK_ERR_SERVICE; }
int32_t NoAction(uint32_t, uint32_t) { return DREVIK_ERR_SERVICE; }
int32_t NoTransfer(uint32_t, const DrevikTransferRequest*, DrevikTransferResult*) { return DREVIK_ERR_SERVICE; }
int32_t NoText(int32_t, char*, uint32_t) { return DREVIK_ERR_SERVICE; }

// Filled by position, in the member order of DrevikFunctions; NoHandle serves both CloseSystem and
// GetAcquisitionStatus, which share a signature.
constexpr DrevikFunctions kUnbound = {NoCount, NoOpen, NoHandle, NoInfo, NoCap, NoRead,
                                      NoWrite, NoAction, NoHandle, NoTransfer, NoText};

struct Loader {
    std::once_flag once;
    bool ok = false;
    std::string error;
    std::string path;
    DrevikFunctions bound = kUnbound;
    std::atomic<const DrevikFunctions*> api{&kUnbound};
};

Loader& L() {
    static Loader loader;
    return loader;
}

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<size_t>(n));
    auto slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// dlsym knows nothing of types: the cast relies on the slot's declared signature matching the
// library's.
template <class Fn>
bool Bind(void* lib, const char* name, Fn& slot, std::string& error) {
    void* sym = dlsym(lib, name);
    if (!sym) {
        error = std::string("the driver library has no entry ") + name;
        return false;
    }
    slot = reinterpret_cast<Fn>(sym);
    return true;
}

void DoLoad(Loader& l) {
    const char* env = std::getenv("ZENTRAV_DRIVER");
    if (env && *env) {
        l.path = env;
        if (l.path.front() != '/') {
            l.error = "ZENTRAV_DRIVER must be an absolute path: " + l.path;
            return;
        }
    } else {
        std::string folder = ExecutableFolder();
        if (folder.empty()) {
            l.error = "the program's own folder cannot be determined";
            return;
        }
        l.path = folder + "/libdrevik.so";
    }
    void* lib = dlopen(l.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        l.error = "cannot load the driver library " + l.path + (why ? std::string(": ") + why : std::string());
        return;
    }
    // Bound into a local first, so a library lacking one entry leaves l.bound on the fallbacks;
    // the && chain stops there, and error names the first entry missing.
    DrevikFunctions f{};
    std::string error;
    bool ok = Bind(lib, "DrevikGetSystemCount", f.GetSystemCount, error) &&
              Bind(lib, "DrevikOpenSystem", f.OpenSystem, error) &&
              Bind(lib, "DrevikCloseSystem", f.CloseSystem, error) &&
              Bind(lib, "DrevikQuerySystemInfo", f.QuerySystemInfo, error) &&
              Bind(lib, "DrevikQueryCapability", f.QueryCapability, error) &&
              Bind(lib, "DrevikReadConfig", f.ReadConfig, error) &&
              Bind(lib, "DrevikWriteConfig", f.WriteConfig, error) &&
              Bind(lib, "DrevikExecuteAction", f.ExecuteAction, error) &&
              Bind(lib, "DrevikGetAcquisitionStatus", f.GetAcquisitionStatus, error) &&
              Bind(lib, "DrevikTransferData", f.TransferData, error) &&
              Bind(lib, "DrevikGetErrorText", f.GetErrorText, error);
    if (!ok) {
        l.error = error + " (" + l.path + ")";
        dlclose(lib);
        return;
    }
    // The library stays loaded for the life of the process.
    l.bound = f;
    l.ok = true;
    // The release store comes after bound is complete and pairs with the acquire loads, so a
    // thread that sees the new pointer also sees the filled table.
    l.api.store(&l.bound, std::memory_order_release);
}

} // namespace

namespace drevik {

bool LoadDriver(std::string* error) {
    Loader& l = L();
    std::call_once(l.once, [&] { DoLoad(l); });
    if (!l.ok && error) *error = l.error;
    return l.ok;
}

bool IsDriverLoaded() { return L().api.load(std::memory_order_acquire) != &kUnbound; }

// The path is chosen inside DoLoad, so asking for it performs the load; it is empty when the
// program's folder could not be found.
std::string DriverPath() {
    Loader& l = L();
    std::call_once(l.once, [&] { DoLoad(l); });
    return l.path;
}

} // namespace drevik

// Every library that links the loader has its own copy of it; the first use binds that copy, and
// dlopen hands each the same already-loaded driver.
const DrevikFunctions& DrevikApi() {
    Loader& l = L();
    const DrevikFunctions* api = l.api.load(std::memory_order_acquire);
    if (api == &kUnbound) {
        drevik::LoadDriver();
        api = l.api.load(std::memory_order_acquire);
    }
    return *api;
}
