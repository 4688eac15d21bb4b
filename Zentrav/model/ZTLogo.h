#pragma once
// The program's logo as a raster of dots, for the print headers and the information panel.
#include "gdi/types.h"

namespace zt::gdi {
class Dc;
}

// The logo's width per unit of height (the box is round(h x this) columns wide).
inline constexpr double kZTLogoAspect = 4.087;

// Whether the point (x, y) in logo units (1 unit = the box height; x from 0 at the left edge,
// y from 0 at the bottom to 1 at the top) lies inside one of the logo's four glyphs.
bool ZTLogoContains(double x, double y);

// Draws the logo in `colour` into the box whose top-left corner is the rectangle's: |bottom - top|
// + 1 rows high (nothing at 10 rows or fewer), round(rows x kZTLogoAspect) columns wide. The first
// row goes to whichever edge of the rectangle lies uppermost on the device, so the logo stands
// upright under a y-up print mapping too. The DC's pen is restored.
void DrawLogo(zt::gdi::COLORREF colour, zt::gdi::Dc& dc, const zt::gdi::RECT& rect);
