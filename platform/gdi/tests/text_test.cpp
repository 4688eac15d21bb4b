// Text: the label font, sizes, alignment, background modes and DrawText.
#include "canvas.h"

#include "testkit/testkit.h"

#include <QString>

#include <functional>

#include <set>

namespace zt::gdi {
namespace {

using testing::Canvas;
using testing::inkBounds;

// Checks text drawing and measuring. The label face shows '<' as a micro sign and '>' as a
// plus-minus sign, which is proved by drawing the real characters in the fallback face and
// comparing images and extents. Placement tests measure a string on a probe canvas, work out where
// its cell should lie, and compare that with the red cell found by cellOf. The rest covers font
// lookup, font heights, DT_CALCRECT and the two background modes.
const QString kMicro = QString::fromUtf8("5 \u00B5");

TEST(LabelFont, LessThanDrawsAndMeasuresAsMicro)
{
    // Same height and weight in both faces, so the images can match only if the label face draws
    // with the fallback face's glyphs.
    Font label(-15, 0, FW_NORMAL, false, false, false, kLabelFace);
    Font dejavu(-15, 0, FW_NORMAL, false, false, false, kFallbackFace);

    Canvas a(60, 24), b(60, 24), other(60, 24);
    a.dc.SelectObject(&label);
    b.dc.SelectObject(&dejavu);
    other.dc.SelectObject(&dejavu);
    a.dc.TextOut(2, 2, "5 <");
    b.dc.TextOut(2, 2, kMicro);
    // The control: with the fallback face '<' stays itself, so the match between a and b comes
    // from the label face.
    other.dc.TextOut(2, 2, "5 <");
    EXPECT_EQ(a.image(), b.image());
    EXPECT_NE(other.image(), b.image()) << "other faces keep '<'";
    EXPECT_EQ(a.dc.GetTextExtent("5 <"), b.dc.GetTextExtent(kMicro));
    EXPECT_EQ(a.dc.GetTextExtent(">"), b.dc.GetTextExtent(QString(QChar(0x00B1))));
    EXPECT_NE(other.dc.GetTextExtent("5 <"), b.dc.GetTextExtent(kMicro));

    // DrawText follows the same convention.
    Canvas c(60, 24), d(60, 24);
    c.dc.SelectObject(&label);
    d.dc.SelectObject(&dejavu);
    RECT r{0, 0, 60, 24};
    c.dc.DrawText("5 <", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    d.dc.DrawText(kMicro, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(c.image(), d.image());

    EXPECT_EQ(labelText(std::string_view("<>x")), QString::fromUtf8("\u00B5\u00B1x"));
    // The input is the single byte 0xB5, which is not valid UTF-8 on its own. The escape ends
    // before V because V is not a hex digit.
    EXPECT_EQ(labelText(std::string_view("\xB5V", 2)), QString::fromUtf8("\u00B5V")) << "Latin-1 in";
    EXPECT_TRUE(isLabelFace("ztarial"));
}

TEST(LabelFont, UnknownFacesFallBackToTheSansFace)
{
    Font unknown(-13, 0, FW_NORMAL, false, false, false, "No Such Face 123");
    Font dejavu(-13, 0, FW_NORMAL, false, false, false, kFallbackFace);
    Canvas a(80, 20), b(80, 20);
    a.dc.SelectObject(&unknown);
    b.dc.SelectObject(&dejavu);
    a.dc.TextOut(1, 1, "Volts 12");
    b.dc.TextOut(1, 1, "Volts 12");
    EXPECT_EQ(a.image(), b.image());
}

TEST(LabelFont, InstalledCheckAndAddingFontFiles)
{
    EXPECT_TRUE(isFontInstalled(kLabelFace));
    EXPECT_TRUE(isFontInstalled(kFallbackFace));
    EXPECT_FALSE(isFontInstalled("No Such Face 123"));
    EXPECT_FALSE(isFontInstalled(""));
    // Needs the DejaVu font installed at this path on the machine that runs the tests.
    EXPECT_TRUE(addFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    EXPECT_FALSE(addFontFile("/nonexistent/font.ttf"));
    zt::testkit::TempDir dir;
    const auto junk = dir / "junk.ttf";
    // The file exists and can be read, so this refusal is due to its content, unlike the missing
    // path above.
    zt::testkit::writeFile(junk, "not a font");
    EXPECT_FALSE(addFontFile(junk.string()));
}

TEST(FontSize, NegativeHeightIsCharacterHeightPositiveIsCell)
{
    for (int h : {8, 15, 22}) {
        Canvas c(10, 10);
        // A negative height sets the character height, which is the cell without its internal
        // leading: for -15, tmHeight - tmInternalLeading is about 15 and the cell itself may be
        // taller.
        Font neg(-h, 0, FW_NORMAL, false, false, false, kLabelFace);
        c.dc.SelectObject(&neg);
        TEXTMETRIC tm;
        ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
        EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, h, 1) << h;
        EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
        EXPECT_GT(tm.tmAveCharWidth, 0);

        // The same number without the sign sets the whole cell, leading included, so tmHeight
        // itself is about h.
        Font pos(h, 0, FW_NORMAL, false, false, false, kLabelFace);
        c.dc.SelectObject(&pos);
        ASSERT_TRUE(c.dc.GetTextMetrics(&tm));
        EXPECT_NEAR(tm.tmHeight, h, 1) << h;
    }
    // A width asks for narrower or wider characters.
    Canvas c(10, 10);
    Font narrow(-15, 4, FW_NORMAL, false, false, false, kLabelFace);
    Font wide(-15, 12, FW_NORMAL, false, false, false, kLabelFace);
    c.dc.SelectObject(&narrow);
    const int n = c.dc.GetTextExtent("MMMM").cx;
    c.dc.SelectObject(&wide);
    // The margin of 8 over four letters asks for more than two pixels per letter, so rounding
    // alone cannot satisfy it.
    EXPECT_GT(c.dc.GetTextExtent("MMMM").cx, n + 8);
}

// Draws text opaque (red cell) on white and returns the cell.
QRect cellOf(const std::function<void(Dc&)>& draw)
{
    Canvas c(200, 60);
    Font f(-15, 0, FW_NORMAL, false, false, false, kLabelFace);
    c.dc.SelectObject(&f);
    // A DC starts in OPAQUE mode, so the whole cell is filled and the bounds include the blank
    // margins around the glyphs. A white background would leave just the bounds of the ink.
    c.dc.SetBkColor(RGB(255, 0, 0));
    draw(c.dc);
    return inkBounds(c.image(), 0xFFFFFF);
}

TEST(TextAlignment, TextOutAnchors)
{
    Canvas probe(10, 10);
    Font f(-15, 0, FW_NORMAL, false, false, false, kLabelFace);
    probe.dc.SelectObject(&f);
    // Measured with the same font settings as in cellOf; the expected cells below hold only while
    // the two agree.
    const SIZE ext = probe.dc.GetTextExtent("8.25 mV");
    TEXTMETRIC tm;
    probe.dc.GetTextMetrics(&tm);

    struct Case {
        unsigned align;
        QRect cell;
    };
    const int x = 100, y = 30;
    // The anchor stays at (100, 30) and the cell moves around it: TA_RIGHT puts the left edge at
    // 100 - cx, TA_BOTTOM the top at 30 - cy, and TA_BASELINE the top one ascent above 30.
    const Case cases[] = {
        {TA_LEFT | TA_TOP, QRect(x, y, ext.cx, ext.cy)},
        {TA_RIGHT | TA_TOP, QRect(x - ext.cx, y, ext.cx, ext.cy)},
        {TA_CENTER | TA_TOP, QRect(x - ext.cx / 2, y, ext.cx, ext.cy)},
        {TA_LEFT | TA_BOTTOM, QRect(x, y - ext.cy, ext.cx, ext.cy)},
        {TA_LEFT | TA_BASELINE, QRect(x, y - tm.tmAscent, ext.cx, ext.cy)},
    };
    for (const Case& cs : cases) {
        QRect got = cellOf([&](Dc& dc) { dc.SetTextAlign(cs.align); dc.TextOut(x, y, "8.25 mV"); });
        EXPECT_NEAR(got.left(), cs.cell.left(), 1) << cs.align;
        EXPECT_NEAR(got.top(), cs.cell.top(), 1) << cs.align;
        EXPECT_NEAR(got.right(), cs.cell.right(), 1) << cs.align;
        EXPECT_NEAR(got.bottom(), cs.cell.bottom(), 1) << cs.align;
    }
}

TEST(TextAlignment, DrawTextPlacesInItsRectangle)
{
    Canvas probe(10, 10);
    Font f(-15, 0, FW_NORMAL, false, false, false, kLabelFace);
    probe.dc.SelectObject(&f);
    const SIZE ext = probe.dc.GetTextExtent("Ch 01");
    const RECT box{20, 10, 180, 50};
    struct Case {
        unsigned format;
        int left, top;
    };
    // The box is centred on (100, 30), so centred text starts half its extent to the left of and
    // above that point.
    const Case cases[] = {
        {DT_LEFT | DT_TOP | DT_SINGLELINE, 20, 10},
        {DT_RIGHT | DT_SINGLELINE, 180 - ext.cx, 10},
        {DT_CENTER | DT_VCENTER | DT_SINGLELINE, 100 - ext.cx / 2, 30 - ext.cy / 2},
        {DT_CENTER | DT_BOTTOM | DT_SINGLELINE, 100 - ext.cx / 2, 50 - ext.cy},
    };
    for (const Case& cs : cases) {
        int height = 0;
        QRect got = cellOf([&](Dc& dc) {
            // Works on a copy because DrawText takes a pointer to the rectangle, and box is used
            // again by later cases.
            RECT r = box;
            height = dc.DrawText("Ch 01", &r, cs.format);
        });
        EXPECT_NEAR(got.left(), cs.left, 1) << cs.format;
        EXPECT_NEAR(got.top(), cs.top, 1) << cs.format;
        EXPECT_EQ(got.width(), ext.cx) << cs.format;
        EXPECT_EQ(got.height(), ext.cy) << cs.format;
        // The return value is the distance from the top of the rectangle to the bottom of the
        // text, not the text height. They agree for top-aligned text, but with DT_BOTTOM it is
        // about the full box height, 40.
        EXPECT_EQ(height, got.bottom() + 1 - box.top) << cs.format;
    }
    // Text is clipped to the rectangle unless asked not to be.
    QRect clipped = cellOf([&](Dc& dc) { RECT r{20, 10, 30, 50}; dc.DrawText("Ch 01", &r, DT_SINGLELINE); });
    // The right edge at 30 is exclusive, which makes 29 the last column with ink.
    EXPECT_EQ(clipped.right(), 29);
    QRect unclipped = cellOf([&](Dc& dc) { RECT r{20, 10, 30, 50}; dc.DrawText("Ch 01", &r, DT_SINGLELINE | DT_NOCLIP); });
    EXPECT_EQ(unclipped.width(), ext.cx);
}

TEST(DrawText, CalcRectMeasuresAndDrawsNothing)
{
    Canvas c(100, 60);
    Font f(-15, 0, FW_NORMAL, false, false, false, kLabelFace);
    c.dc.SelectObject(&f);
    const QImage before = c.image();
    // A one-pixel box that is surely too small: the call must move right and bottom to fit the
    // text and leave left and top alone.
    RECT r{5, 7, 6, 8};
    const int h = c.dc.DrawText("12.5 <s", &r, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(c.image(), before);
    const SIZE ext = c.dc.GetTextExtent("12.5 <s");
    EXPECT_EQ(r.Width(), ext.cx);
    EXPECT_EQ(r.Height(), ext.cy);
    EXPECT_EQ(h, ext.cy);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 7);

    // Lines stack; the widest sets the width.
    RECT two{0, 0, 1, 1};
    EXPECT_EQ(c.dc.DrawText("a\nwider line", &two, DT_CALCRECT), 2 * ext.cy);
    EXPECT_EQ(two.Width(), c.dc.GetTextExtent("wider line").cx);

    // '&' marks a mnemonic unless DT_NOPREFIX; "&&" is a plain '&'.
    RECT p{0, 0, 1, 1};
    c.dc.DrawText("&File", &p, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(p.Width(), c.dc.GetTextExtent("File").cx);
    // The previous call resized p, so it is reset before each new measurement.
    p = {0, 0, 1, 1};
    c.dc.DrawText("&File", &p, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(p.Width(), c.dc.GetTextExtent("&File").cx);
    p = {0, 0, 1, 1};
    c.dc.DrawText("A&&B", &p, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(p.Width(), c.dc.GetTextExtent("A&B").cx);
}

TEST(TextBackground, OpaqueFillsTheCellTransparentDoesNot)
{
    for (int mode : {OPAQUE, TRANSPARENT}) {
        // Canvas, cell and text each get a pure colour of their own, so the origin of a pixel can
        // be read from its value.
        Canvas c(120, 30, RGB(0, 255, 0));
        Font f(-15, 0, FW_NORMAL, false, false, false, kLabelFace);
        c.dc.SelectObject(&f);
        c.dc.SetBkMode(mode);
        c.dc.SetBkColor(RGB(255, 0, 0));
        c.dc.SetTextColor(RGB(0, 0, 255));
        c.dc.TextOut(10, 5, "Trig 1.0 V");
        const SIZE ext = c.dc.GetTextExtent("Trig 1.0 V");
        // Not antialiased: only text, background and (opaque) cell colours appear.
        std::set<QRgb> colours;
        int red = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x) {
                QRgb p = c.image().pixel(x, y) & 0xFFFFFF;
                colours.insert(p);
                red += p == 0xFF0000;
            }
        if (mode == OPAQUE) {
            // The sets must match exactly, so one blended shade at a glyph's edge would fail the
            // test.
            EXPECT_EQ(colours, (std::set<QRgb>{0x00FF00, 0xFF0000, 0x0000FF}));
            // Glyph strokes cover less than half of the cell, so most of it must still show the
            // background colour.
            EXPECT_GT(red, ext.cx * ext.cy / 2);
            EXPECT_EQ(inkBounds(c.image(), 0x00FF00), QRect(10, 5, ext.cx, ext.cy));
        } else {
            EXPECT_EQ(colours, (std::set<QRgb>{0x00FF00, 0x0000FF}));
            // Without a filled cell only the glyphs differ from the canvas, and their bounds may
            // be smaller than the cell, so the test asks for containment rather than equality.
            EXPECT_TRUE(QRect(10, 5, ext.cx, ext.cy).contains(inkBounds(c.image(), 0x00FF00)));
        }
    }
}

} // namespace
} // namespace zt::gdi
