// Pixel rules of lines, shapes and pens on small bitmaps.
#include "canvas.h"

#include <functional>

namespace zt::gdi {
namespace {

using testing::Canvas;
using testing::picture;
using testing::runs;
using testing::Run;

// Checks which pixels lines, shapes and pens set on small bitmaps. The shape table feeds a
// parameterized test: each entry's lambda draws on a fresh canvas, and the result, turned into a
// text picture, must match the entry's picture in full, so a stray pixel fails as surely as a
// missing one. Pen widths under scaling and dash patterns have separate tests, which count black
// rows in a column or compare colour runs along a row. A rule that recurs is that LineTo leaves
// its end point unset.
struct ShapeCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // characters GoogleTest accepts there.
    const char* name;
    std::function<void(Dc&)> draw;
    // Six rows of eight characters, each row closed by a newline; '#' marks a set pixel.
    const char* expected; // 8 x 6 picture
};

class ShapeRules : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeRules, SetsExactlyTheExpectedPixels)
{
    Canvas c(8, 6);
    Brush black(RGB(0, 0, 0));
    // Selected before the case draws, so closed shapes come out solid unless the lambda selects
    // another brush.
    c.dc.SelectObject(&black);
    GetParam().draw(c.dc);
    EXPECT_EQ(picture(c), GetParam().expected) << GetParam().name;
}

// Rectangle's right and bottom are exclusive: (1, 1, 5, 5) covers columns and rows 1 to 4, and
// with the null pen the outline's share is lost, leaving 1 to 3. Polygon's outline runs through
// its vertices, so the same kind of box with corners at 5 and 4 reaches column 5 and row 4.
const ShapeCase kShapes[] = {
    {"LineLeavesEndPoint", [](Dc& dc) { dc.MoveTo(1, 1); dc.LineTo(5, 1); },
     "........\n"
     ".####...\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"},
    {"OneStepSetsOnePixel", [](Dc& dc) { dc.MoveTo(3, 2); dc.LineTo(3, 3); },
     "........\n"
     "........\n"
     "...#....\n"
     "........\n"
     "........\n"
     "........\n"},
    {"ZeroLengthSetsNothing", [](Dc& dc) { dc.MoveTo(3, 2); dc.LineTo(3, 2); },
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"},
    {"LineToChainsFromCurrentPosition", [](Dc& dc) { dc.MoveTo(0, 0); dc.LineTo(3, 0); dc.LineTo(3, 3); },
     "####....\n"
     "...#....\n"
     "...#....\n"
     "........\n"
     "........\n"
     "........\n"},
    {"ReversedLineLeavesItsOwnEnd", [](Dc& dc) { dc.MoveTo(5, 4); dc.LineTo(1, 4); },
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "..####..\n"
     "........\n"},
    {"ReversedVerticalLine", [](Dc& dc) { dc.MoveTo(3, 4); dc.LineTo(3, 1); },
     "........\n"
     "........\n"
     "...#....\n"
     "...#....\n"
     "...#....\n"
     "........\n"},
    {"ShallowDiagonal", [](Dc& dc) { dc.MoveTo(0, 0); dc.LineTo(4, 2); },
     "#.......\n"
     ".##.....\n"
     "...#....\n"
     "........\n"
     "........\n"
     "........\n"},
    {"PolylineLeavesLastPoint", [](Dc& dc) { POINT p[] = {{1, 1}, {5, 1}, {5, 4}}; dc.Polyline(p, 3); },
     "........\n"
     ".#####..\n"
     ".....#..\n"
     ".....#..\n"
     "........\n"
     "........\n"},
    {"PolyPolylineDrawsEachPart", [](Dc& dc) {
         // The second part has two equal points and sets nothing; the third sets (4, 1), then (4,
         // 2) to (6, 2), and leaves (7, 2) unset.
         POINT p[] = {{0, 0}, {0, 3}, {2, 5}, {2, 5}, {4, 1}, {4, 2}, {7, 2}};
         // Points per part, taken from p in order; they must add up to the seven points in p.
         std::uint32_t n[] = {2, 2, 3};
         dc.PolyPolyline(p, n, 3);
     },
     "#.......\n"
     "#...#...\n"
     "#...###.\n"
     "........\n"
     "........\n"
     "........\n"},
    {"RectangleLeavesRightColumnAndBottomRow", [](Dc& dc) { dc.Rectangle(1, 1, 5, 5); },
     "........\n"
     ".####...\n"
     ".####...\n"
     ".####...\n"
     ".####...\n"
     "........\n"},
    {"RectangleOutlineWithHollowBrush", [](Dc& dc) { dc.SelectObject(StockBrush(NULL_BRUSH)); dc.Rectangle(1, 1, 6, 5); },
     "........\n"
     ".#####..\n"
     ".#...#..\n"
     ".#...#..\n"
     ".#####..\n"
     "........\n"},
    {"RectangleWithNullPenFillsOneLess", [](Dc& dc) { dc.SelectObject(StockPen(NULL_PEN)); dc.Rectangle(1, 1, 5, 5); },
     "........\n"
     ".###....\n"
     ".###....\n"
     ".###....\n"
     "........\n"
     "........\n"},
    {"FillRectEdgesExclusive", [](Dc& dc) { Brush b(RGB(0, 0, 0)); dc.FillRect(RECT{1, 1, 5, 4}, &b); },
     "........\n"
     ".####...\n"
     ".####...\n"
     ".####...\n"
     "........\n"
     "........\n"},
    {"FillRectOfInvertedRectangle", [](Dc& dc) { Brush b(RGB(0, 0, 0)); dc.FillRect(RECT{5, 4, 1, 1}, &b); },
     "........\n"
     ".####...\n"
     ".####...\n"
     ".####...\n"
     "........\n"
     "........\n"},
    {"PolygonOutlinesAndFills", [](Dc& dc) { POINT p[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}}; dc.Polygon(p, 4); },
     "........\n"
     ".#####..\n"
     ".#####..\n"
     ".#####..\n"
     ".#####..\n"
     "........\n"},
    {"NullPenDrawsNoLine", [](Dc& dc) { dc.SelectObject(StockPen(NULL_PEN)); dc.MoveTo(0, 0); dc.LineTo(7, 0); },
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"},
    {"SetPixelSetsOne", [](Dc& dc) { EXPECT_EQ(dc.SetPixel(6, 5, 0), 0u); EXPECT_EQ(dc.SetPixel(8, 5, 0), CLR_INVALID); },
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "........\n"
     "......#.\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ShapeRules, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Thickness of the ink along column x.
int inkRows(const QImage& img, int x)
{
    // Only pure black counts, with alpha masked off. The rows need not be adjacent, so x should
    // cross just one line.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        n += (img.pixel(x, y) & 0xFFFFFF) == 0;
    return n;
}

TEST(PenWidth, WidthZeroStaysOnePixelUnderScalingWhileWidthTwoScales)
{
    for (int width : {0, 1, 2}) {
        Canvas c(64, 40);
        c.dc.SetMapMode(MM_ANISOTROPIC);
        c.dc.SetWindowExt(1, 1);
        // Four device pixels per logical unit, so the line from (2, 5) to (12, 5) runs along
        // device row 20.
        c.dc.SetViewportExt(4, 4);
        Pen pen(PS_SOLID, width, 0);
        c.dc.SelectObject(&pen);
        c.dc.MoveTo(2, 5);
        c.dc.LineTo(12, 5);
        const QImage img = c.image();
        // Column 24 lies well inside the line, away from its ends. Width 1 gives 4 rows and width
        // 2 gives 8, while width 0 stays at 1.
        EXPECT_EQ(inkRows(img, 24), width == 0 ? 1 : width * 4) << "width " << width;
        if (width == 0) {
            // Device (8, 20) to (48, 20), last point left out.
            EXPECT_EQ(img.pixel(8, 20) & 0xFFFFFF, 0u);
            EXPECT_EQ(img.pixel(47, 20) & 0xFFFFFF, 0u);
            EXPECT_EQ(img.pixel(48, 20) & 0xFFFFFF, 0xFFFFFFu);
        }
    }
}

struct StyleCase {
    int style;
    // Needs an even number of entries, because expectedRuns tells on from off by the parity of a
    // running index that does not restart with the pattern.
    std::vector<int> pattern; // on, off, on, off ... in pixels, repeating
};

std::vector<Run> expectedRuns(const std::vector<int>& pattern, int total, QRgb on, QRgb off)
{
    // Repeats the pattern until total pixels are covered. For {18, 6} and 73 that gives 18, 6, 18,
    // 6, 18, 6 and a last run of 1. An empty pattern would divide by zero, and one of zero lengths
    // would never end.
    std::vector<Run> out;
    int used = 0;
    for (size_t i = 0; used < total; ++i) {
        // Cuts the last run short so that the lengths add up to exactly total.
        int len = std::min(pattern[i % pattern.size()], total - used);
        out.push_back({(i % 2) == 0 ? on : off, len});
        used += len;
    }
    return out;
}

TEST(PenStyle, RunPatternsAlongARowInOpaqueAndTransparentMode)
{
    const StyleCase cases[] = {
        {PS_DASH, {18, 6}},
        {PS_DOT, {3, 3}},
        {PS_DASHDOT, {9, 6, 3, 6}},
        {PS_DASHDOTDOT, {9, 3, 3, 3, 3, 3}},
    };
    for (const StyleCase& sc : cases) {
        for (int mode : {OPAQUE, TRANSPARENT}) {
            // The green canvas differs from the red background colour, so a gap shows whether it
            // was filled or left alone.
            Canvas c(80, 3, RGB(0, 255, 0));
            Pen pen(sc.style, 0, RGB(0, 0, 0));
            c.dc.SelectObject(&pen);
            c.dc.SetBkMode(mode);
            c.dc.SetBkColor(RGB(255, 0, 0));
            c.dc.MoveTo(0, 1);
            // 73 pixels are three periods of 24, or twelve of 6 for PS_DOT, plus one, so the last
            // pixel proves that the pattern starts over.
            c.dc.LineTo(73, 1);
            // These are QRgb values with red in the high byte, unlike the COLORREF values passed
            // to the DC.
            const QRgb gap = mode == OPAQUE ? 0xFF0000 : 0x00FF00;
            auto got = runs(c.image(), 1, 0, 73);
            EXPECT_EQ(got, expectedRuns(sc.pattern, 73, 0x000000, gap)) << "style " << sc.style << " mode " << mode;
            EXPECT_EQ(c.at(73, 1), RGB(0, 255, 0)) << "end point left out";
        }
    }
}

TEST(PenStyle, StyledPenWiderThanOnePixelDrawsSolid)
{
    Canvas c(80, 9, RGB(255, 255, 255));
    Pen pen(PS_DASH, 3, RGB(0, 0, 0));
    c.dc.SelectObject(&pen);
    c.dc.MoveTo(5, 4);
    c.dc.LineTo(70, 4);
    auto got = runs(c.image(), 4, 5, 70);
    // A single run means no gaps. The assertion stops the test here because the next line indexes
    // got[0].
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].color, 0x000000u);
}

} // namespace
} // namespace zt::gdi
