// Raster operations, focus rectangles, block copies and blending.
#include "canvas.h"

#include <QPainter>

#include <cstdlib>

namespace zt::gdi {
namespace {

using testing::Canvas;

// Checks how drawing combines with pixels already there: pen raster operations, focus rectangles,
// block copies and constant-alpha blending. Most tests put known colours or a computed noise
// pattern in the destination, draw, and compare with values worked out by hand or with a second
// surface. Operations that undo themselves are run twice and must give back the starting image.
// Copies and blends are tried on a DC over a QPainter as well as on a memory canvas.
struct RopCase {
    int rop;
    // COLORREF keeps red in the low byte, so 0x0000FF in the table is red.
    COLORREF pen;
    COLORREF dst;
    COLORREF expected;
};

TEST(RasterOp, PenOperationsCombineWithTheImage)
{
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), white = RGB(255, 255, 255), black = 0;
    // The operations work bit by bit on each channel. R2_NOT ignores the pen: (10, 200, 30)
    // becomes (245, 55, 225). R2_NOTMERGEPEN inverts pen OR destination, so red on black gives
    // cyan and anything on white gives black.
    const RopCase cases[] = {
        {R2_COPYPEN, red, blue, red},
        {R2_NOT, red, white, black},
        {R2_NOT, red, black, white},
        {R2_NOT, red, RGB(10, 200, 30), RGB(245, 55, 225)},
        {R2_NOTMERGEPEN, 0x0000FF, black, RGB(0, 255, 255)},
        {R2_NOTMERGEPEN, 0x0000FF, white, black},
        {R2_XORPEN, red, white, RGB(0, 255, 255)},
        {R2_XORPEN, red, red, black},
        {R2_MERGEPEN, red, blue, RGB(255, 0, 255)},
    };
    for (const RopCase& rc : cases) {
        Canvas c(10, 4, rc.dst);
        Pen pen(PS_SOLID, 0, rc.pen);
        c.dc.SelectObject(&pen);
        // SetROP2 returns the previous operation, which also shows that a new DC starts with
        // R2_COPYPEN.
        EXPECT_EQ(c.dc.SetROP2(rc.rop), R2_COPYPEN);
        c.dc.MoveTo(1, 1);
        c.dc.LineTo(8, 1);
        EXPECT_EQ(c.at(4, 1), rc.expected) << "rop " << rc.rop << " pen " << std::hex << rc.pen << " dst " << rc.dst;
        EXPECT_EQ(c.at(8, 1), rc.dst) << "end point untouched";
        EXPECT_EQ(c.at(4, 2), rc.dst);
    }
}

TEST(RasterOp, NotTwiceRestoresAndFillRectIgnoresIt)
{
    Canvas c(10, 4);
    c.dc.SetROP2(R2_NOT);
    c.dc.MoveTo(0, 1);
    c.dc.LineTo(10, 1);
    EXPECT_EQ(c.at(5, 1), 0u);
    c.dc.MoveTo(0, 1);
    c.dc.LineTo(10, 1);
    EXPECT_EQ(c.at(5, 1), RGB(255, 255, 255));
    Brush b(RGB(0, 0, 255));
    c.dc.FillRect(RECT{0, 2, 10, 3}, &b);
    // Under R2_NOT the white pixel would have turned black; blue shows that FillRect copies its
    // colour.
    EXPECT_EQ(c.at(5, 2), RGB(0, 0, 255));
    EXPECT_EQ(c.dc.SetROP2(99), 0) << "unknown operations are refused";
    // A refused operation leaves the current one in force.
    EXPECT_EQ(c.dc.GetROP2(), R2_NOT);
}

TEST(RasterOp, NotAppliesToShapesAndDashedPens)
{
    Canvas c(30, 10);
    c.dc.SetROP2(R2_NOT);
    c.dc.SelectObject(StockBrush(NULL_BRUSH));
    c.dc.Rectangle(1, 1, 8, 8);
    EXPECT_EQ(c.at(1, 1), 0u);
    // (7, 7) is the last corner inside the exclusive edge at 8. Setting a corner twice in one pass
    // would invert it back to white.
    EXPECT_EQ(c.at(7, 7), 0u);
    EXPECT_EQ(c.at(4, 4), RGB(255, 255, 255));
    // Corners are touched once, so a second rectangle restores the whole frame.
    c.dc.Rectangle(1, 1, 8, 8);
    EXPECT_EQ(testing::inkBounds(c.image(), 0xFFFFFF), QRect());
}

// Deterministic non-uniform content.
void paintNoise(QImage& img)
{
    // Each channel wraps at 256; pixel (1, 1) is (48, 76, 3). qRgb makes every pixel opaque, so
    // storing it in a premultiplied format loses nothing.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb((x * 37 + y * 11) & 0xFF, (x * 5 + y * 71) & 0xFF, (x * y * 3) & 0xFF));
}

TEST(FocusRect, DrawnTwiceLeavesTheImageByteIdentical)
{
    Canvas c(40, 30);
    QImage noise(40, 30, QImage::Format_ARGB32_Premultiplied);
    paintNoise(noise);
    c.dc.DrawImage(0, 0, noise);
    const QImage before = c.image();
    // An ordinary frame, one a single column wide, one around the whole image and one of a single
    // pixel. In the narrow ones opposite sides coincide, where inverting a pixel twice in one pass
    // would cancel out.
    for (RECT r : {RECT{3, 4, 30, 20}, RECT{5, 5, 6, 25}, RECT{0, 0, 40, 30}, RECT{10, 10, 11, 11}}) {
        c.dc.DrawFocusRect(r);
        // Without this, a call that draws nothing would pass the comparison below.
        EXPECT_NE(c.image(), before) << r.left << "," << r.top;
        c.dc.DrawFocusRect(r);
        EXPECT_EQ(c.image(), before) << r.left << "," << r.top;
    }
}

TEST(BitBlt, MaskAndPaintChangeOnlyMaskedPixels)
{
    const int w = 24, h = 16;
    Canvas dst(w, h);
    QImage noise(w, h, QImage::Format_ARGB32_Premultiplied);
    paintNoise(noise);
    dst.dc.DrawImage(0, 0, noise);
    const QImage before = dst.image();

    // Mask: black where the sprite is (a disc-ish blob), white elsewhere; the sprite: colour there,
    // black elsewhere.
    Canvas mask(w, h, RGB(255, 255, 255));
    Canvas sprite(w, h, 0);
    // Squared distance below 30 from (12, 8) reaches five pixels each way, so the blob stays
    // inside the 24 x 16 image with a border around it.
    auto inSprite = [](int x, int y) { return (x - 12) * (x - 12) + (y - 8) * (y - 8) < 30; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (inSprite(x, y)) {
                mask.dc.SetPixel(x, y, 0);
                sprite.dc.SetPixel(x, y, RGB(200, 100, 50));
            }
    // The AND must come first: black mask pixels clear the destination to 0 and white ones keep
    // it. The OR then puts the sprite into the cleared hole, while its black surroundings change
    // nothing. In reverse order the mask would wipe out the sprite.
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, w, h, &mask.dc, 0, 0, SRCAND));
    ASSERT_TRUE(dst.dc.BitBlt(0, 0, w, h, &sprite.dc, 0, 0, SRCPAINT));
    const QImage after = dst.image();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (inSprite(x, y))
                EXPECT_EQ(after.pixel(x, y) & 0xFFFFFF, 0xC86432u) << x << "," << y;
            else
                EXPECT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
        }
}

// A window's copy goes to Qt in bands: each line lands where a copy onto a bitmap puts it, for
// every raster operation, whatever the height and the offsets.
TEST(BitBlt, OntoAWindowEveryLineLandsAsOntoABitmap)
{
    const int w = 37;
    // A single line, heights just below, at and just above 64, and a tall copy.
    for (const int h : {1, 63, 64, 65, 200}) {
        QImage noise(w + 3, h + 5, QImage::Format_ARGB32_Premultiplied);
        paintNoise(noise);
        // The source is larger than the copy by exactly the source offsets (3, 5), so the last row
        // and column are read as well.
        Canvas src(w + 3, h + 5);
        src.dc.DrawImage(0, 0, noise);
        for (const std::uint32_t rop : {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT}) {
            // The destination holds noise too, because AND, OR and XOR depend on what lies
            // underneath. The extra four columns and six rows stay outside the copy and must come
            // through unchanged.
            QImage under(w + 4, h + 6, QImage::Format_RGB32);
            paintNoise(under);
            Canvas bitmap(w + 4, h + 6);
            bitmap.dc.DrawImage(0, 0, under);
            ASSERT_TRUE(bitmap.dc.BitBlt(4, 6, w, h, &src.dc, 3, 5, rop));
            // As a widget's backing store holds it.
            QImage window = under;
            {
                // The block ends both the DC and the painter before window is read.
                QPainter p(&window);
                Dc dc(p);
                ASSERT_TRUE(dc.BitBlt(4, 6, w, h, &src.dc, 3, 5, rop));
            }
            const QImage expected = bitmap.image();
            // Mismatches are counted, so a misplaced band gives one failure rather than one for
            // each pixel.
            int wrong = 0;
            for (int y = 0; y < window.height(); ++y)
                for (int x = 0; x < window.width(); ++x)
                    wrong += (window.pixel(x, y) & 0xFFFFFF) != (expected.pixel(x, y) & 0xFFFFFF);
            EXPECT_EQ(wrong, 0) << "height " << h << ", rop " << std::hex << rop;
        }
    }
}

TEST(BitBlt, CopyInvertAndOffsets)
{
    Canvas src(10, 10, RGB(0, 0, 255));
    src.dc.SetPixel(2, 3, RGB(255, 0, 0));
    Canvas dst(10, 10);
    // Fills columns and rows 5 to 8; (6, 6) is one step in from the corner, so it comes from (1 +
    // 1, 2 + 1).
    ASSERT_TRUE(dst.dc.BitBlt(5, 5, 4, 4, &src.dc, 1, 2, SRCCOPY));
    EXPECT_EQ(dst.at(6, 6), RGB(255, 0, 0)); // source (2, 3)
    EXPECT_EQ(dst.at(5, 5), RGB(0, 0, 255));
    EXPECT_EQ(dst.at(9, 9), RGB(255, 255, 255)) << "right and bottom edges exclusive";
    EXPECT_EQ(dst.at(4, 4), RGB(255, 255, 255));
    // XOR twice restores.
    const QImage before = dst.image();
    dst.dc.BitBlt(0, 0, 10, 10, &src.dc, 0, 0, SRCINVERT);
    // White XOR blue leaves yellow.
    EXPECT_EQ(dst.at(0, 0), RGB(255, 255, 0));
    dst.dc.BitBlt(0, 0, 10, 10, &src.dc, 0, 0, SRCINVERT);
    EXPECT_EQ(dst.image(), before);
    // Copies that reach past either image are clipped, and a DC may copy onto itself.
    EXPECT_TRUE(dst.dc.BitBlt(-5, -5, 30, 30, &src.dc, -5, -5, SRCCOPY));
    EXPECT_EQ(dst.at(9, 9), RGB(0, 0, 255));
    // Shifts the image one column right over itself, moving the red pixel from (2, 3) to (3, 3).
    // Copying in place from left to right would smear column 0 across the row and lose it.
    EXPECT_TRUE(dst.dc.BitBlt(1, 0, 9, 10, &dst.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.at(3, 3), RGB(255, 0, 0));
    EXPECT_FALSE(dst.dc.BitBlt(0, 0, 10, 10, &src.dc, 0, 0, 0x00AA0029)) << "unsupported operation";
}

struct BlendCase {
    COLORREF src, dst;
};

void expectBlend(COLORREF got, COLORREF s, COLORREF d, int a, const char* what)
{
    // Source-over on one channel. Red on blue with alpha 192 gives red 192 and blue 63; the
    // tolerance of 1 leaves room for integer rounding.
    auto mix = [&](int sc, int dc) { return sc * a / 255.0 + dc * (255 - a) / 255.0; };
    EXPECT_NEAR(GetRValue(got), mix(GetRValue(s), GetRValue(d)), 1.0) << what;
    EXPECT_NEAR(GetGValue(got), mix(GetGValue(s), GetGValue(d)), 1.0) << what;
    EXPECT_NEAR(GetBValue(got), mix(GetBValue(s), GetBValue(d)), 1.0) << what;
}

TEST(AlphaBlend, ConstantAlphaSourceOverWithinOne)
{
    const BlendCase cases[] = {
        {RGB(255, 0, 0), RGB(0, 0, 255)},
        {RGB(255, 255, 255), RGB(0, 0, 0)},
        {RGB(17, 130, 240), RGB(250, 3, 99)},
        {RGB(0, 0, 0), RGB(255, 255, 255)},
    };
    // 0 must keep the destination, 255 must replace it, and 1 is the smallest step, where rounding
    // matters most.
    for (int alpha : {192, 0, 255, 1}) {
        for (const BlendCase& bc : cases) {
            Canvas src(6, 6, bc.src);
            Canvas dst(6, 6, bc.dst);
            BLENDFUNCTION bf;
            bf.SourceConstantAlpha = std::uint8_t(alpha);
            ASSERT_TRUE(dst.dc.AlphaBlend(1, 1, 4, 4, &src.dc, 0, 0, 4, 4, bf));
            expectBlend(dst.at(2, 2), bc.src, bc.dst, alpha, "memory DC");
            // The blend covers columns and rows 1 to 4, so (5, 5) lies just outside.
            EXPECT_EQ(dst.at(5, 5), bc.dst);

            // The same onto a painter's image.
            QImage page(6, 6, QImage::Format_ARGB32_Premultiplied);
            page.fill(toQColor(bc.dst));
            {
                QPainter p(&page);
                Dc pdc(p);
                ASSERT_TRUE(pdc.AlphaBlend(1, 1, 4, 4, &src.dc, 0, 0, 4, 4, bf));
            }
            // QImage gives a QRgb; the conversion brings it to the COLORREF order that expectBlend
            // takes apart.
            expectBlend(fromQColor(page.pixel(2, 2)), bc.src, bc.dst, alpha, "painter");
        }
    }
}

} // namespace
} // namespace zt::gdi
