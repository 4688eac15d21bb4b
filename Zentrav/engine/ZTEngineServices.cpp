/*
 * Serialises driver access through a named mutex with a bounded wait, and hands out the installed
 * services or a standard fallback.
 */
#include "engine/ZTEngineServices.h"

#include <atomic>

ZTEngineServices::ZTEngineServices(bool hwTimeoutSwitch, uint32_t driverTimeoutMs)
    : hwTimeout_(hwTimeoutSwitch), driverTimeoutMs_(driverTimeoutMs) {}

bool ZTEngineServices::LockDriverAccess() {
    // Runs once per object even with concurrent callers; an open that leaves the mutex empty is
    // not retried, so each later lock returns false.
    std::call_once(open_, [this] { mutex_ = zt::win::NamedMutex::open(kZTDriverAccessMutexName); });
    if (!mutex_) return false;
    return mutex_.wait(driverTimeoutMs_).acquired();
}

void ZTEngineServices::UnlockDriverAccess() {
    // Tests that the mutex is open, not that the caller holds it, so call this after a successful
    // LockDriverAccess.
    if (mutex_) mutex_.release();
}

namespace {

ZTEngineServices& StandardServices() {
    static ZTEngineServices services;
    return services;
}

std::atomic<IZTEngineServices*> g_services{nullptr};

} // namespace

IZTEngineServices& ZTGetEngineServices() {
    IZTEngineServices* s = g_services.load(std::memory_order_acquire);
    return s ? *s : StandardServices();
}

void ZTSetEngineServices(IZTEngineServices* services) { g_services.store(services, std::memory_order_release); }
