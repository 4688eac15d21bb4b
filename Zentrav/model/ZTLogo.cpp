#include "model/ZTLogo.h"

#include "gdi/dc.h"
#include "gdi/objects.h"

#include <cmath>
#include <cstdlib>

namespace {

// Glyph offsets along the logo: the first glyph repeats third.
constexpr double kGlyphB = 1.13;
constexpr double kGlyphA2 = 2.1;
constexpr double kGlyphC = 3.25;

// Inside the triangle a, b, c (either winding).
bool InTriangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy)
{
    const double d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
    const double d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
    const double d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

bool InBox(double x, double y, double x0, double y0, double x1, double y1)
{
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

bool InEllipse(double x, double y, double cx, double cy, double a, double b)
{
    const double u = (x - cx) / a;
    const double v = (y - cy) / b;
    return u * u + v * v <= 1.0;
}

// A peaked letter one unit wide: a triangle with a triangular window, its bar below the window.
bool GlyphA(double x, double y)
{
    if (!InTriangle(x, y, 0.0, 0.0, 0.5, 1.0, 1.0, 0.0))
        return false;
    return !InTriangle(x, y, 0.33, 0.36, 0.5, 0.72, 0.67, 0.36) && !InBox(x, y, 0.24, 0.0, 0.76, 0.2);
}

// A block 0.85 wide with two windows, one above the other.
bool GlyphB(double x, double y)
{
    if (!InBox(x, y, 0.0, 0.0, 0.85, 1.0))
        return false;
    return !InBox(x, y, 0.24, 0.18, 0.6, 0.42) && !InBox(x, y, 0.24, 0.58, 0.6, 0.82);
}

// An open ring 0.82 wide, open to the right.
bool GlyphC(double x, double y)
{
    if (!InEllipse(x, y, 0.41, 0.5, 0.41, 0.5) || InEllipse(x, y, 0.41, 0.5, 0.2, 0.29))
        return false;
    return !(x > 0.41 && std::abs(y - 0.5) < 0.15);
}

} // namespace

bool ZTLogoContains(double x, double y)
{
    if (y < 0.0 || y > 1.0 || x < 0.0)
        return false;
    if (x < kGlyphB)
        return GlyphA(x, y);
    if (x < kGlyphA2)
        return GlyphB(x - kGlyphB, y);
    if (x < kGlyphC)
        return GlyphA(x - kGlyphA2, y);
    return x < kZTLogoAspect && GlyphC(x - kGlyphC, y);
}

void DrawLogo(zt::gdi::COLORREF colour, zt::gdi::Dc& dc, const zt::gdi::RECT& rect)
{
    using namespace zt::gdi;
    const int h = std::abs(rect.bottom - rect.top) + 1;
    if (h <= 10)
        return;
    const int w = static_cast<int>(std::lround(h * kZTLogoAspect));

    // Row 0 is the logo's top: it goes to the rectangle's edge that the device shows uppermost.
    POINT edges[2] = {{rect.left, rect.top}, {rect.left, rect.bottom}};
    dc.LPtoDP(edges, 2);
    const bool topFirst = edges[0].y <= edges[1].y;
    const int firstRow = topFirst ? rect.top : rect.bottom;
    const int lastRow = topFirst ? rect.bottom : rect.top;
    const int step = lastRow >= firstRow ? 1 : -1;

    Pen pen(PS_SOLID, 2, colour);
    const Pen* old = dc.SelectObject(&pen);
    for (int i = 0; i < h; ++i) {
        const double y = static_cast<double>(h - i) / h;
        const int row = firstRow + step * i;
        int run = -1;
        for (int j = 0; j <= w; ++j) {
            const bool inside = j < w && ZTLogoContains(static_cast<double>(j) / h, y);
            if (inside && run < 0)
                run = j;
            if (!inside && run >= 0) {
                // Lines leave their last point out: the run ends one past its last dot.
                dc.MoveTo(rect.left + run, row);
                dc.LineTo(rect.left + j, row);
                run = -1;
            }
        }
    }
    if (old)
        dc.SelectObject(old);
}
