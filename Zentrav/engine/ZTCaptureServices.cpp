/*
 * Keeps a process-wide pointer to the installed capture services and answers with a lazily built
 * standard object while that pointer is null.
 */
#include "engine/ZTCaptureServices.h"

#include <atomic>

#include "win/sinks.h"

void ZTCaptureServices::PostDriverMessage(const std::string& text)
{
    zt::win::debugOutput(text + "\n");
}

void ZTCaptureServices::DebugOutput(std::string_view text) { zt::win::debugOutput(text); }

namespace {

std::atomic<IZTCaptureServices*> g_captureServices{nullptr};

ZTCaptureServices& StandardCaptureServices()
{
    static ZTCaptureServices services;
    return services;
}

} // namespace

IZTCaptureServices& ZTGetCaptureServices()
{
    // Pairs with the release store below, so a thread that sees the pointer also sees the object's
    // construction.
    IZTCaptureServices* s = g_captureServices.load(std::memory_order_acquire);
    return s ? *s : StandardCaptureServices();
}

void ZTSetCaptureServices(IZTCaptureServices* services)
{
    g_captureServices.store(services, std::memory_order_release);
}
