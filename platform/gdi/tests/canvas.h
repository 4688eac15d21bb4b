#pragma once
// A memory DC over a fresh bitmap, and ways to look at what was drawn.
#include "gdi/gdi.h"

#include <QImage>

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace zt::gdi {
inline void PrintTo(const POINT& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const SIZE& s, std::ostream* os) { *os << s.cx << " x " << s.cy; }
inline void PrintTo(const RECT& r, std::ostream* os) { *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")"; }
} // namespace zt::gdi

namespace zt::gdi::testing {

// These tests draw offscreen wherever they run, and listing them at build time must not need a
// display either: the platform is chosen before the test main creates the application.
inline const bool kOffscreenPlatform = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
}();

struct Canvas {
    Bitmap bmp;
    Dc dc;
    Bitmap* old = nullptr;

    Canvas(int w, int h, COLORREF fill = RGB(255, 255, 255), const Dc* ref = nullptr)
    {
        EXPECT_TRUE(bmp.CreateCompatibleBitmap(ref, w, h));
        EXPECT_TRUE(dc.CreateCompatibleDC(ref));
        old = dc.SelectObject(&bmp);
        EXPECT_NE(old, nullptr);
        Brush b(fill);
        dc.FillRect(RECT{0, 0, w, h}, &b);
    }
    COLORREF at(int x, int y) const { return dc.GetPixel(x, y); }
    QImage image() const { return bmp.toImage(); }
};

// One character per pixel: '#' black, '.' white, 'r' red, 'g' green, 'b' blue, '?' anything else.
inline std::string picture(const QImage& img)
{
    std::string s;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            QRgb p = img.pixel(x, y) & 0xFFFFFF;
            char c = '?';
            if (p == 0x000000) c = '#';
            else if (p == 0xFFFFFF) c = '.';
            else if (p == 0xFF0000) c = 'r';
            else if (p == 0x00FF00) c = 'g';
            else if (p == 0x0000FF) c = 'b';
            s += c;
        }
        s += '\n';
    }
    return s;
}

inline std::string picture(const Canvas& c)
{
    return picture(c.bmp.image());
}

// Lengths of the runs of equal pixels along row y from x0 to x1 (exclusive), with their colours.
struct Run {
    QRgb color;
    int length;
    bool operator==(const Run&) const = default;
};
inline std::vector<Run> runs(const QImage& img, int y, int x0, int x1)
{
    std::vector<Run> out;
    for (int x = x0; x < x1; ++x) {
        QRgb p = img.pixel(x, y) & 0xFFFFFF;
        if (!out.empty() && out.back().color == p)
            ++out.back().length;
        else
            out.push_back({p, 1});
    }
    return out;
}

// Bounding box of the pixels that differ from bg; empty QRect when none do.
inline QRect inkBounds(const QImage& img, QRgb bg)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) != (bg & 0xFFFFFF))
                r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace zt::gdi::testing
