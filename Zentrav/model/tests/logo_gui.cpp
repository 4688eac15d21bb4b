// The program's logo drawn offscreen: its size rule, its box and colour, a stored picture, and an
// upright logo on a printer page whose mapping turns the y axis upwards.
#include "model/ZTLogo.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "gdi/testprinter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRect>

#include <cmath>
#include <string>

using namespace zt::gdi;

namespace {

constexpr COLORREF kInk = RGB(0x20, 0x90, 0xE0);
constexpr QRgb kPaper = 0xFFFFFF;

bool IsPaper(QRgb p) { return (p & 0xFFFFFF) == kPaper; }

// The logo drawn on white with its rectangle's top-left corner at (left, top).
QImage DrawOnScreen(int left, int top, int bottomMinusTop, int w = 300, int h = 120)
{
    Dc dc;
    Bitmap bitmap;
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, w, h));
    dc.SelectObject(&bitmap);
    Brush white(RGB(255, 255, 255));
    dc.FillRect(RECT{0, 0, w, h}, &white);
    DrawLogo(kInk, dc, RECT{left, top, left + 200, top + bottomMinusTop});
    dc.DeleteDC();
    return bitmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle around everything that is not paper (empty when all is paper).
QRect InkBounds(const QImage& image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!IsPaper(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

bool InkInColumns(const QImage& image, int x0, int x1)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x <= x1; ++x)
            if (!IsPaper(image.pixel(x, y)))
                return true;
    return false;
}

// "#" ink, "." paper, one text line per row.
std::string AsText(const QImage& image, QRect r)
{
    std::string text;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            text += IsPaper(image.pixel(x, y)) ? '.' : '#';
        text += '\n';
    }
    return text;
}

TEST(Logo, SizeRuleBoxAndColour)
{
    // Ten rows or fewer: nothing.
    EXPECT_TRUE(InkBounds(DrawOnScreen(10, 20, 9)).isEmpty());
    EXPECT_TRUE(InkBounds(DrawOnScreen(10, 20, 0)).isEmpty());

    // Eleven rows make a logo 45 columns wide, from the top-left corner on; the two-pixel pen adds
    // at most one pixel to the right and one above, as the platform draws wide pens.
    const int h = 11;
    const int w = static_cast<int>(std::lround(h * kZTLogoAspect));
    ASSERT_EQ(w, 45);
    const QImage image = DrawOnScreen(10, 20, h - 1);
    const QRect ink = InkBounds(image);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_TRUE(QRect(10, 19, w + 1, h + 1).contains(ink)) << ink.x() << "," << ink.y() << " " << ink.width()
                                                            << "x" << ink.height();
    EXPECT_LE(ink.left(), 11);
    EXPECT_LE(ink.top(), 21);
    EXPECT_GE(ink.bottom(), 29);
    // Each of the four glyphs shows in its own columns.
    const double glyphs[][2] = {{0.0, 1.0}, {1.13, 1.98}, {2.1, 3.1}, {3.25, 4.07}};
    for (const auto& g : glyphs)
        EXPECT_TRUE(InkInColumns(image, 10 + static_cast<int>(g[0] * h), 10 + static_cast<int>(g[1] * h)))
            << "glyph at " << g[0];
    // In the colour given, and nothing else.
    for (int y = ink.top(); y <= ink.bottom(); ++y)
        for (int x = ink.left(); x <= ink.right(); ++x) {
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            ASSERT_TRUE(p == kPaper || p == (qRgb(0x20, 0x90, 0xE0) & 0xFFFFFF)) << x << "," << y;
        }
}

TEST(Logo, ShapeMatchesItsStoredPicture)
{
    const QImage image = DrawOnScreen(5, 6, 39, 190, 52);
    QFile file(QStringLiteral(ZT_LOGO_REFERENCE));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << ZT_LOGO_REFERENCE;
    const std::string stored = file.readAll().toStdString();
    const std::string drawn = AsText(image, QRect(5, 5, 165 + 1, 40 + 1));
    ASSERT_EQ(stored.size(), drawn.size()) << drawn;
    int differ = 0, ink = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
        differ += stored[i] != drawn[i];
        ink += stored[i] == '#';
    }
    EXPECT_GT(ink, 1000);
    // Room for a rounding step at a glyph's edge, not for another shape.
    EXPECT_LE(differ, 40) << drawn;
}

TEST(Logo, PrintedUnderAnUpwardYAxisStandsUpright)
{
    // The print header's mapping: one unit a pixel at 100 dpi, y growing up the page, and its
    // logo box from (right - 150, -60) to (right - 11, -26).
    TestPrinter printer(100, true);
    Dc dc;
    ASSERT_TRUE(dc.AttachTestPrinter(printer));
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(800, -800);
    dc.SetViewportExt(800, 800);
    const int right = 800;
    DrawLogo(kInk, dc, RECT{right - 150, -60, right - 11, -26});
    dc.DeleteDC();
    const QImage page = printer.page().convertToFormat(QImage::Format_RGB32);

    const int h = 35;
    const int w = static_cast<int>(std::lround(h * kZTLogoAspect));
    const QRect ink = InkBounds(page);
    ASSERT_FALSE(ink.isEmpty());
    // Every dot in the box that the rectangle names on the page (rows 26 to 60), widened by the pen
    // (one pixel up the page).
    EXPECT_TRUE(QRect(right - 150, 25, w + 1, h + 1).contains(ink))
        << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();

    // The same picture as on the screen at the same height, not its mirror.
    const QImage screen = DrawOnScreen(0, 1, h - 1, 200, 50);
    const std::string printed = AsText(page, QRect(right - 150, 25, w + 1, h + 1));
    const std::string shown = AsText(screen, QRect(0, 0, w + 1, h + 1));
    EXPECT_EQ(printed, shown);
    const QImage mirrored = screen.mirrored(false, true);
    EXPECT_NE(printed, AsText(mirrored, QRect(0, mirrored.height() - h - 2, w + 1, h + 1)));
}

} // namespace
