/*
 * Supplies the default label font and version text, turns a LOGFONT into a QFont, and picks
 * between an installed services object and a static standard one.
 */
#include "views/ZTViewServices.h"

#include <QFontMetrics>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "gdi/text.h"

#include "model/ZTFileHelpers.h"

zt::gdi::LOGFONT IZTViewServices::GetAppLogFont() const
{
    zt::gdi::LOGFONT lf;
    lf.lfHeight = -11;
    lf.lfWeight = zt::gdi::FW_NORMAL;
    lf.setFaceName("DejaVu Sans");
    return lf;
}

QFont ZTQFontFromLogFont(const zt::gdi::LOGFONT& lf)
{
    QFont f(zt::gdi::resolveFamily(lf.faceName()));
    f.setWeight(QFont::Weight(std::clamp(lf.lfWeight > 0 ? lf.lfWeight : 400, 100, 900)));
    const int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight > 0 ? lf.lfHeight : 12;
    f.setPixelSize(px);
    if (lf.lfHeight > 0) {
        const QFontMetrics fm(f);
        const int cell = fm.ascent() + fm.descent();
        // Scales by px/cell so that ascent plus descent, not the em size, comes near the requested
        // height: 16 with a measured cell of 19 gives 256/19 = 13.47, so 13 pixels.
        if (cell > 0)
            f.setPixelSize(std::max(1, int(std::lround(double(px) * px / cell))));
    }
    return f;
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
