// A widget painting through a DC shows what a memory DC gets; image lists.
#include "canvas.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zt::gdi {
namespace {

using testing::Canvas;

// Everything the views draw with, on one 160 x 100 surface.
void scene(Dc& dc)
{
    Brush back(RGB(240, 240, 232));
    dc.FillRect(RECT{0, 0, 160, 100}, &back);

    Pen solid(PS_SOLID, 0, RGB(200, 0, 0)), dashed(PS_DASH, 0, RGB(0, 0, 160)), wide(PS_SOLID, 3, RGB(0, 120, 0));
    const Pen* oldPen = dc.SelectObject(&solid);
    dc.MoveTo(2, 2);
    dc.LineTo(150, 40);
    POINT zig[] = {{5, 90}, {20, 60}, {35, 90}, {50, 60}, {65, 90}};
    dc.Polyline(zig, 5);
    dc.SelectObject(&dashed);
    dc.SetBkColor(RGB(255, 255, 0));
    dc.MoveTo(0, 50);
    dc.LineTo(160, 50);
    dc.SetBkMode(TRANSPARENT);
    dc.MoveTo(80, 0);
    dc.LineTo(80, 100);
    dc.SelectObject(&wide);
    dc.MoveTo(100, 70);
    dc.LineTo(150, 95);

    // Min/max segments.
    POINT seg[40];
    std::uint32_t counts[20];
    for (int i = 0; i < 20; ++i) {
        seg[2 * i] = {90 + i, 60 + (i * 7) % 11};
        seg[2 * i + 1] = {90 + i, 75 + (i * 5) % 9};
        counts[i] = 2;
    }
    dc.SelectObject(&solid);
    dc.PolyPolyline(seg, counts, 20);

    // A min/max trace running past every edge: steep and shallow strokes clipped on both axes,
    // copied and then inverted over what is there.
    POINT envelope[12];
    for (int i = 0; i < 6; ++i) {
        envelope[2 * i] = {150 + 3 * i, -40 + 7 * i};
        envelope[2 * i + 1] = {152 + 3 * i, 140 - 11 * i};
    }
    dc.Polyline(envelope, 12);
    POINT across[] = {{-30, 5}, {190, 20}, {-20, 99}, {170, -10}, {-5, 120}};
    dc.SetROP2(R2_XORPEN);
    dc.Polyline(across, 5);
    dc.Polyline(envelope + 2, 6);
    dc.SetROP2(R2_COPYPEN);

    Brush fill(RGB(80, 160, 255));
    const Brush* oldBrush = dc.SelectObject(&fill);
    dc.Rectangle(10, 10, 40, 30);
    POINT tri[] = {{120, 5}, {140, 25}, {100, 25}};
    dc.Polygon(tri, 3);

    Font label(-13, 0, FW_BOLD, false, false, false, kLabelFace);
    const Font* oldFont = dc.SelectObject(&label);
    dc.SetTextColor(RGB(0, 0, 170));
    dc.SetBkMode(OPAQUE);
    dc.SetBkColor(RGB(255, 255, 255));
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    dc.TextOut(80, 30, "2.50 MHz 5 <s");
    RECT r{0, 62, 80, 80};
    dc.SetBkMode(TRANSPARENT);
    dc.DrawText("> 1.0 V", &r, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);

    dc.SetROP2(R2_NOT);
    dc.MoveTo(0, 45);
    dc.LineTo(160, 45);
    dc.SetROP2(R2_COPYPEN);
    dc.DrawFocusRect(RECT{60, 20, 120, 70});
    dc.DrawEdge(RECT{2, 32, 40, 48}, EDGE_SUNKEN, BF_RECT);
    for (int i = 0; i < 10; ++i)
        dc.SetPixel(150 + i % 5, 80 + i / 5, RGB(0, 0, 0));

    Canvas sprite(12, 12, RGB(255, 128, 0));
    sprite.dc.SetPixel(3, 3, RGB(0, 0, 0));
    dc.BitBlt(140, 2, 12, 12, &sprite.dc, 0, 0, SRCCOPY);
    dc.BitBlt(140, 16, 12, 12, &sprite.dc, 0, 0, SRCINVERT);

    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldFont);
}

// A widget that paints through a DC what draw draws.
class SceneWidget : public QWidget {
public:
    explicit SceneWidget(std::function<void(Dc&)> draw) : draw_(std::move(draw)) { resize(160, 100); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Dc dc(p);
        ASSERT_TRUE(dc.isValid());
        EXPECT_FALSE(dc.IsPrinting());
        draw_(dc);
    }

private:
    std::function<void(Dc&)> draw_;
};

// What draw puts on a 160 x 100 memory DC, after checking that a widget painting it shows the
// same pixels.
QImage expectPaintEqualsMemory(const std::function<void(Dc&)>& draw)
{
    SceneWidget w(draw);
    const QImage grabbed = w.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(grabbed.size(), QSize(160, 100));
    Canvas mem(160, 100);
    draw(mem.dc);
    const QImage drawn = mem.image().convertToFormat(QImage::Format_RGB32);
    if (grabbed.size() != drawn.size())
        return drawn;
    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 160; ++x)
            differing += grabbed.pixel(x, y) != drawn.pixel(x, y);
    EXPECT_EQ(differing, 0);
    return drawn;
}

TEST(Widget, PaintThroughDcEqualsMemoryDcPixelForPixel)
{
    const QImage drawn = expectPaintEqualsMemory(scene);
    EXPECT_NE(testing::inkBounds(drawn, 0xF0F0E8), QRect()) << "the scene drew something";
}

// A min/max trace as one polyline, the way a decimated display draws it: a vertical stroke per
// column joined to the next column by a steep one, with noise in full codes, columns of equal
// values, ends above, below and beside the surface; then steep lines of every slope near 1 / dx
// in both directions. A memory DC writes each column of such strokes as one run; a painter gets
// every pixel stepped out on its own. Both must set the same pixels.
void steepScene(Dc& dc)
{
    Brush back(RGB(240, 240, 232));
    dc.FillRect(RECT{0, 0, 160, 100}, &back);
    Pen solid(PS_SOLID, 0, RGB(200, 0, 0));
    const Pen* oldPen = dc.SelectObject(&solid);
    std::vector<POINT> trace;
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % 160) - 30; // rows -30 .. 129 on a surface 100 high
    };
    for (int x = -3; x < 165; ++x) {
        const int a = next();
        const int b = x % 17 == 0 ? a : next();
        trace.push_back({x, std::min(a, b)});
        trace.push_back({x, std::max(a, b)});
    }
    dc.Polyline(trace.data(), int(trace.size()));
    for (int dx = 1; dx <= 6; ++dx) {
        dc.MoveTo(20 * dx, -5);
        dc.LineTo(20 * dx + dx, 104);
        dc.MoveTo(20 * dx + 8, 97);
        dc.LineTo(20 * dx + 8 - dx, 3 * dx);
    }
    dc.SelectObject(oldPen);
}

TEST(Widget, SteepStrokesOnABitmapSetThePixelsAPainterGets)
{
    const QImage drawn = expectPaintEqualsMemory(steepScene);
    EXPECT_EQ(testing::inkBounds(drawn, 0xF0F0E8), QRect(0, 0, 160, 100)) << "the trace reaches every edge";
}

TEST(Widget, AttachedPainterGetsItsStateBack)
{
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::green, 5));
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    {
        Dc dc(p);
        dc.SetROP2(R2_XORPEN);
        dc.MoveTo(0, 0);
        dc.LineTo(10, 10);
    }
    EXPECT_EQ(p.pen().color(), QColor(Qt::green));
    EXPECT_EQ(p.pen().width(), 5);
    EXPECT_EQ(p.compositionMode(), QPainter::CompositionMode_Multiply);
}

QImage strip()
{
    // Three 8 x 8 images: mask colour magenta around a coloured square.
    QImage s(26, 8, QImage::Format_RGB32);
    s.fill(QColor(255, 0, 255));
    const QColor colours[3] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i)
        for (int y = 2; y < 6; ++y)
            for (int x = 2; x < 6; ++x)
                s.setPixelColor(i * 8 + x, y, colours[i]);
    return s;
}

TEST(ImageList, CutsStripAndDrawsTransparently)
{
    ImageList list;
    ASSERT_TRUE(list.Create(8, 8, RGB(255, 0, 255)));
    EXPECT_EQ(list.Add(strip()), 0);
    EXPECT_EQ(list.GetImageCount(), 3) << "the two leftover columns make no image";
    EXPECT_EQ(list.Add(strip()), 3);
    EXPECT_EQ(list.GetImageCount(), 6);
    EXPECT_EQ(list.Add(QImage(4, 8, QImage::Format_RGB32)), -1);

    Canvas c(20, 12);
    QImage noise(20, 12, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            noise.setPixel(x, y, qRgb(x * 12, y * 20, 100));
    c.dc.DrawImage(0, 0, noise);
    const QImage before = c.image();
    ASSERT_TRUE(list.Draw(&c.dc, 1, POINT{3, 2}, ILD_TRANSPARENT));
    const QImage after = c.image();
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool square = x >= 5 && x < 9 && y >= 4 && y < 8;
            if (square)
                EXPECT_EQ(after.pixel(x, y) & 0xFFFFFF, 0x00FF00u) << x << "," << y;
            else
                EXPECT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
        }
    EXPECT_FALSE(list.Draw(&c.dc, 6, POINT{0, 0}, ILD_NORMAL));
    EXPECT_FALSE(list.Draw(&c.dc, -1, POINT{0, 0}, ILD_NORMAL));

    // Normal drawing with a background colour paints the masked pixels in it.
    list.SetBkColor(RGB(0, 0, 0));
    list.Draw(&c.dc, 2, POINT{10, 2}, ILD_NORMAL);
    EXPECT_EQ(c.at(10, 2), 0u);
    EXPECT_EQ(c.at(13, 5), RGB(0, 0, 255));

    // Pixmaps for item views carry the mask as transparency.
    const QImage pm = list.pixmap(0).toImage();
    EXPECT_EQ(qAlpha(pm.pixel(0, 0)), 0);
    EXPECT_EQ(pm.pixel(3, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_TRUE(list.pixmap(99).isNull());

    // Under a mapping the image covers its size in logical units.
    Canvas big(20, 20);
    big.dc.SetMapMode(MM_ANISOTROPIC);
    big.dc.SetViewportExt(2, 2);
    list.Draw(&big.dc, 0, POINT{1, 1}, ILD_TRANSPARENT);
    EXPECT_EQ(testing::inkBounds(big.image(), 0xFFFFFF), QRect(6, 6, 8, 8));
}

} // namespace
} // namespace zt::gdi
