// Mapping modes: coordinates, pen widths and text under the print layout's mapping.
#include "canvas.h"

namespace zt::gdi {
namespace {

using testing::inkBounds;

// The print layout: 1/100 inch per logical unit, y growing upwards.
void printMapping(Dc& dc, int dpi)
{
    // The window is 8 inches in hundredths and the viewport is 8 inches in device pixels, so a
    // unit spans dpi / 100 pixels: 1 at 100 dpi, 6 at 600. The negative y extent turns the axis
    // upwards, which puts the visible page at negative logical y.
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetWindowExt(800, -800);
    dc.SetViewportExt(dpi * 8, dpi * 8);
}

TEST(Mapping, PointsMapAndMapBack)
{
    TestPrinter printer(100);
    Dc dc;
    ASSERT_TRUE(dc.AttachTestPrinter(printer));
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSX), 100);
    printMapping(dc, dc.GetDeviceCaps(LOGPIXELSX));
    POINT p{150, -50};
    dc.LPtoDP(&p);
    EXPECT_EQ(p, (POINT{150, 50}));
    dc.DPtoLP(&p);
    EXPECT_EQ(p, (POINT{150, -50}));

    // Origins shift both ways.
    dc.SetWindowOrg(-30, 10);
    dc.SetViewportOrg(5, 7);
    p = {0, 0};
    dc.LPtoDP(&p);
    // x is 0 - (-30) + 5 = 35. For y the flip applies before the viewport origin is added: -(0 -
    // 10) + 7 = 17.
    EXPECT_EQ(p, (POINT{35, 17}));
    dc.DPtoLP(&p);
    EXPECT_EQ(p, (POINT{0, 0}));

    // Back to MM_TEXT: extents no longer apply, origins still do.
    dc.SetMapMode(MM_TEXT);
    p = {150, -50};
    dc.LPtoDP(&p);
    // With a scale of one and no flip, x is 150 + 30 + 5 = 185 and y is -50 - 10 + 7 = -53.
    EXPECT_EQ(p, (POINT{185, -53}));
    EXPECT_EQ(dc.SetMapMode(3), 0) << "modes other than MM_TEXT and MM_ANISOTROPIC are refused";
}

TEST(Mapping, TextStaysUprightAndMatchesMmText)
{
    // The three combinations use each horizontal and each vertical anchor once.
    for (unsigned align : {TA_LEFT | TA_TOP, TA_CENTER | TA_BASELINE, TA_RIGHT | TA_BOTTOM}) {
        Font font(-15, 0, FW_BOLD, false, false, false, kLabelFace);
        // At 100 dpi the mapping differs from MM_TEXT only in the direction of y, so the same font
        // height gives the same glyph size and the pages can be compared pixel by pixel.
        TestPrinter mapped(100, true, 4, 2);
        TestPrinter plain(100, true, 4, 2);
        {
            Dc dc;
            ASSERT_TRUE(dc.AttachTestPrinter(mapped));
            printMapping(dc, 100);
            dc.SelectObject(&font);
            dc.SetTextAlign(align);
            dc.TextOut(150, -50, "Ag 5 <V");
        }
        {
            Dc dc;
            ASSERT_TRUE(dc.AttachTestPrinter(plain));
            dc.SelectObject(&font);
            dc.SetTextAlign(align);
            dc.TextOut(150, 50, "Ag 5 <V");
        }
        // Two blank pages would also be equal, so this makes sure that something was printed.
        EXPECT_FALSE(inkBounds(plain.page(), 0xFFFFFF).isEmpty());
        EXPECT_EQ(mapped.page(), plain.page()) << "alignment " << align;
    }
}

TEST(Mapping, DrawTextInAFlippedRectangleMatchesMmText)
{
    Font font(-15, 0, FW_NORMAL, false, false, false, kLabelFace);
    TestPrinter mapped(100, true, 4, 2);
    TestPrinter plain(100, true, 4, 2);
    // Both start as one-unit boxes at the same device position; DT_CALCRECT then moves their right
    // and bottom edges.
    RECT calcMapped{100, -40, 101, -41};
    RECT calcPlain{100, 40, 101, 41};
    {
        Dc dc;
        ASSERT_TRUE(dc.AttachTestPrinter(mapped));
        printMapping(dc, 100);
        dc.SelectObject(&font);
        // Top is the larger number here, since y grows upwards; on the page this is the same box
        // as 40 to 80 in the plain DC.
        RECT r{100, -40, 300, -80};
        dc.DrawText("Delta 5 <s", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc.DrawText("Delta 5 <s", &calcMapped, DT_CALCRECT | DT_SINGLELINE);
    }
    {
        Dc dc;
        ASSERT_TRUE(dc.AttachTestPrinter(plain));
        dc.SelectObject(&font);
        RECT r{100, 40, 300, 80};
        dc.DrawText("Delta 5 <s", &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        dc.DrawText("Delta 5 <s", &calcPlain, DT_CALCRECT | DT_SINGLELINE);
    }
    EXPECT_FALSE(inkBounds(plain.page(), 0xFFFFFF).isEmpty());
    EXPECT_EQ(mapped.page(), plain.page());
    // Measured downwards on the page, which is towards smaller y in the flipped mapping.
    EXPECT_EQ(calcMapped.right, calcPlain.right);
    // If the text is h high, the plain bottom is 40 + h and the mapped one -40 - h.
    EXPECT_EQ(calcMapped.bottom, -calcPlain.bottom);
}

TEST(Mapping, PenWidthsFollowTheMappingExceptWidthZero)
{
    TestPrinter printer(600, true, 1, 1);
    Dc dc;
    ASSERT_TRUE(dc.AttachTestPrinter(printer));
    printMapping(dc, dc.GetDeviceCaps(LOGPIXELSY));
    // At 600 dpi a unit is six pixels, so the thick pen comes out 12 rows wide, while width 0
    // stays at one row.
    Pen thick(PS_SOLID, 2, 0), thin(PS_SOLID, 0, 0);
    dc.SelectObject(&thick);
    dc.MoveTo(5, -20);
    dc.LineTo(90, -20);
    dc.SelectObject(&thin);
    dc.MoveTo(5, -60);
    dc.LineTo(90, -60);
    // The DC is closed before the page is read through the lambda below.
    dc.DeleteDC();
    auto rowsAt = [&](int x, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            n += (printer.page().pixel(x, y) & 0xFFFFFF) == 0;
        return n;
    };
    // Column 300 is logical x 50, inside the stroke from 5 to 90. The searched rows leave room on
    // both sides of row 120, so a pen that is too wide would be noticed.
    EXPECT_EQ(rowsAt(300, 100, 140), 12); // logical y -20 is device row 120
    EXPECT_EQ(rowsAt(300, 340, 380), 1);  // logical y -60 is device row 360
}

TEST(Mapping, FarAwayCoordinatesAreClampedNotOverflowed)
{
    testing::Canvas c(50, 10);
    c.dc.SetMapMode(MM_ANISOTROPIC);
    c.dc.SetWindowExt(1, 1);
    // Each logical x unit is 1000 pixels, so 2000000000 maps to 2e12, far beyond 32 bits. The
    // result has to stop at kCoordLimit with its sign kept instead of wrapping.
    c.dc.SetViewportExt(1000, 1);
    POINT far{2000000000, 3};
    c.dc.LPtoDP(&far);
    EXPECT_EQ(far.x, int(kCoordLimit));
    POINT nearPoint{-2000000000, 3};
    c.dc.LPtoDP(&nearPoint);
    EXPECT_EQ(nearPoint.x, -int(kCoordLimit));
    // A line between two such points still crosses the bitmap on its row.
    c.dc.MoveTo(-2000000000, 3);
    c.dc.LineTo(2000000000, 3);
    EXPECT_EQ(inkBounds(c.image(), 0xFFFFFF), QRect(0, 3, 50, 1));
}

TEST(Mapping, SaveAndRestoreBringBackMappingAndObjects)
{
    testing::Canvas c(10, 10);
    Pen red(PS_SOLID, 0, RGB(255, 0, 0));
    const int level = c.dc.SaveDC();
    EXPECT_EQ(level, 1);
    c.dc.SelectObject(&red);
    c.dc.SetMapMode(MM_ANISOTROPIC);
    c.dc.SetViewportExt(2, 2);
    c.dc.SetTextColor(RGB(1, 2, 3));
    // This second level holds the red pen, the mapping and the text colour, but not the
    // TRANSPARENT mode set after it.
    EXPECT_EQ(c.dc.SaveDC(), 2);
    c.dc.SetBkMode(TRANSPARENT);
    // -1 undoes just the latest save, so the background mode returns while the mapping set before
    // that save stays.
    EXPECT_TRUE(c.dc.RestoreDC(-1));
    EXPECT_EQ(c.dc.GetBkMode(), OPAQUE);
    EXPECT_EQ(c.dc.GetMapMode(), MM_ANISOTROPIC);
    // A positive argument names a level: this goes back to the state at the first SaveDC and uses
    // that level up, so restoring level 1 again fails.
    EXPECT_TRUE(c.dc.RestoreDC(level));
    EXPECT_EQ(c.dc.GetMapMode(), MM_TEXT);
    EXPECT_EQ(c.dc.GetTextColor(), 0u);
    EXPECT_EQ(c.dc.currentPen(), StockPen(BLACK_PEN));
    EXPECT_FALSE(c.dc.RestoreDC(1)) << "nothing saved any more";
    c.dc.MoveTo(0, 0);
    c.dc.LineTo(5, 0);
    EXPECT_EQ(c.at(2, 0), 0u) << "draws with the restored black pen";
}

TEST(Mapping, TextMeasuresInLogicalUnits)
{
    TestPrinter printer(600, true, 1, 1);
    Dc dc;
    ASSERT_TRUE(dc.AttachTestPrinter(printer));
    Font font(-15, 0, FW_NORMAL, false, false, false, kLabelFace);
    dc.SelectObject(&font);
    // Measured in MM_TEXT, where the font is 15 pixels high. Under the mapping below it is 90
    // device pixels, and the extent is divided by six again, hence the tolerance for rounding.
    const SIZE deviceUnits = dc.GetTextExtent("21");
    printMapping(dc, 600);
    const SIZE logical = dc.GetTextExtent("21");
    TEXTMETRIC tm;
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    // The font is 15 logical units either way, so its measures agree within rounding.
    EXPECT_NEAR(logical.cx, deviceUnits.cx, 1);
    EXPECT_NEAR(logical.cy, deviceUnits.cy, 1);
    EXPECT_NEAR(tm.tmHeight - tm.tmInternalLeading, 15, 1);
}

} // namespace
} // namespace zt::gdi
