/*
 * Keeps one process-wide pointer to the installed services and falls back on a built-in standard
 * object while that pointer is null, so callers get a usable reference whether or not a shell is
 * present.
 */
#include "model/ZTCardServices.h"

#include <atomic>

#include "engine/ZTCaptureServices.h"
#include "model/ZTCard.h"
#include "model/ZTSystemLink.h"
#include "win/clock.h"

int64_t ZTCardServices::GetDeepMemoryBufferSize() const { return ZTGetCaptureServices().GetBufferSize(); }

void ZTCardServices::Sleep(uint32_t ms) { zt::win::sleep(ms); }

void IZTCardServices::ToggleSuperRes(ZTCard* card)
{
    IZTSystemLink* system = card ? card->GetSystem() : nullptr;
    if (!system)
        return;
    const bool on = !system->GetSuperResMode();
    system->SetSuperResMode(on);
    if (!on)
        card->SetSuperResFactor(1);
}

void IZTCardServices::SetSuperResFactor(ZTCard* card, uint32_t factor, bool)
{
    if (card)
        card->SetSuperResFactor(static_cast<int>(factor));
}

namespace {
std::atomic<IZTCardServices*> g_services{nullptr};
}

IZTCardServices& ZTGetCardServices()
{
    static ZTCardServices standard;
    // Pairs with the release store in ZTSetCardServices: a thread that sees the new pointer also
    // sees the object behind it fully built.
    IZTCardServices* s = g_services.load(std::memory_order_acquire);
    return s ? *s : standard;
}

void ZTSetCardServices(IZTCardServices* services) { g_services.store(services, std::memory_order_release); }
