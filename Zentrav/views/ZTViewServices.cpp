#include "views/ZTViewServices.h"

#include <atomic>

#include "model/ZTFileHelpers.h"

zt::gdi::LOGFONT IZTViewServices::GetAppLogFont() const
{
    zt::gdi::LOGFONT lf;
    lf.lfHeight = -11;
    lf.lfWeight = zt::gdi::FW_NORMAL;
    lf.setFaceName("DejaVu Sans");
    return lf;
}

std::string IZTViewServices::GetVersionText() const { return ::GetVersionText(true); }

namespace {
IZTViewServices g_standard;
std::atomic<IZTViewServices*> g_services{nullptr};
} // namespace

IZTViewServices& ZTGetViewServices()
{
    IZTViewServices* s = g_services.load();
    return s ? *s : g_standard;
}

void ZTSetViewServices(IZTViewServices* services) { g_services.store(services); }
