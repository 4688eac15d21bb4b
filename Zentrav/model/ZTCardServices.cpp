#include "model/ZTCardServices.h"

#include <atomic>

#include "engine/ZTCaptureServices.h"
#include "win/clock.h"

int64_t ZTCardServices::GetDeepMemoryBufferSize() const { return ZTGetCaptureServices().GetBufferSize(); }

void ZTCardServices::Sleep(uint32_t ms) { zt::win::sleep(ms); }

namespace {
std::atomic<IZTCardServices*> g_services{nullptr};
}

IZTCardServices& ZTGetCardServices()
{
    static ZTCardServices standard;
    IZTCardServices* s = g_services.load(std::memory_order_acquire);
    return s ? *s : standard;
}

void ZTSetCardServices(IZTCardServices* services) { g_services.store(services, std::memory_order_release); }
