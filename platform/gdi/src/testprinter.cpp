/*
 * Builds a blank white page image for a test printer, sized in pixels from inches and a resolution
 * clamped to 1 to 2400 dpi.
 */
#include "gdi/testprinter.h"

#include <algorithm>
#include <cmath>

namespace zt::gdi {

TestPrinter::TestPrinter(int dpi, bool colour, double widthInches, double heightInches)
    : dpi_(std::clamp(dpi, 1, 2400)), colour_(colour)
{
    int w = std::max(1, int(std::lround(widthInches * dpi_)));
    int h = std::max(1, int(std::lround(heightInches * dpi_)));
    page_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    if (!page_.isNull()) {
        page_.fill(0xFFFFFFFFu);
        // Qt stores resolution per metre: 300 dpi becomes 11811.
        int dpm = int(std::lround(dpi_ / 0.0254));
        page_.setDotsPerMeterX(dpm);
        page_.setDotsPerMeterY(dpm);
    }
}

} // namespace zt::gdi
