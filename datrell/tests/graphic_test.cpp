// The graphic: its window and conversions, hit tests and curve coordinates on the points of its
// last drawing, and its drawing checked pixel by pixel offscreen.
#include "graphicfixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace zt::datrell::testing;
using zt::com::Bstr;
using zt::gdi::POINT;
using zt::gdi::RECT;
namespace d = zt::datrell::dispid::graphic;

// Checks the graphic against curves whose pixels can be worked out by hand, mostly on a canvas of
// 100 by 50 where the value 0 in a range of -1 to 1 falls on row 25. A buffer gives the graphic
// its window, drawing fills a point array, and hit tests and curve coordinates then answer from
// that array, so a drawing has to come before them. Changing the window or the point count
// afterwards leaves the drawn points as they were, and several cases rely on this. The same
// members are finally called through IDispatch.
constexpr RECT kRect{0, 0, 100, 50};

// A graphic showing a flat curve at 0 over [0, 1) in -1 .. 1 (row 25 of kRect), drawn once.
struct Drawn {
    ComPtr<IVornBuffer> buffer;
    ComPtr<IVornGraphic> graphic;
    Canvas canvas{100, 50};

    // Start and finish must be set before the buffer is attached. Left at 0 and 0 they form an
    // empty window, which put_Buffer fills from the buffer; a window of 0 to 2 is kept, and the
    // buffer's [0, 1) then covers only columns 0 to 49.
    explicit Drawn(renderOpCode type, double start = 0.0, double finish = 0.0, ComPtr<IVornBuffer> b = flatBuffer(0.0))
        : buffer(std::move(b)), graphic(newGraphic())
    {
        graphic->put_RenderType(type);
        graphic->put_Start(start);
        graphic->put_Finish(finish);
        EXPECT_EQ(graphic->put_Buffer(buffer.get()), S_OK);
        EXPECT_EQ(drawInto(graphic.get(), canvas, kRect), S_OK);
    }
};

TEST(Graphic, WindowAndConversions)
{
    // Window [2, 6] horizontally, [-1, 3] vertically, from the buffer.
    ComPtr<IVornBuffer> b = curveBuffer(100, 2.0, 6.0, -1.0, 3.0, [](int) { return 0.0; });
    struct Case {
        const char* what;
        std::function<HRESULT(IVornGraphic*, double*)> read;
        double expected;
    };
    // Positions run from -0.5 to 0.5 across the window, so a value is Start + (position + 0.5) *
    // span: 0.25 gives 2 + 0.75 * 4 = 5. SetHorScalePos takes both ends from the old window, 3 and
    // 5; computing Finish after Start had moved would give 5.25 instead.
    const Case cases[] = {
        {"Start from the buffer", [](IVornGraphic* g, double* v) { return g->get_Start(v); }, 2.0},
        {"Max from the buffer", [](IVornGraphic* g, double* v) { return g->get_Max(v); }, 3.0},
        {"HorPosToValue(-0.5) is Start", [](IVornGraphic* g, double* v) { return g->HorPosToValue(-0.5, v); }, 2.0},
        {"HorPosToValue(0.5) is Finish", [](IVornGraphic* g, double* v) { return g->HorPosToValue(0.5, v); }, 6.0},
        {"VertPosToValue(0) is the middle", [](IVornGraphic* g, double* v) { return g->VertPosToValue(0.0, v); }, 1.0},
        {"VertValueToPos(Max) is 0.5", [](IVornGraphic* g, double* v) { return g->VertValueToPos(3.0, v); }, 0.5},
        {"HorValueToPos(3)", [](IVornGraphic* g, double* v) { return g->HorValueToPos(3.0, v); }, -0.25},
        {"StartPos reads -0.5 after a put",
         [](IVornGraphic* g, double* v) { return g->put_StartPos(0.25), g->get_StartPos(v); }, -0.5},
        {"the put moved Start to the value at 0.25",
         [](IVornGraphic* g, double* v) { return g->put_StartPos(0.25), g->get_Start(v); }, 5.0},
        {"SetHorScalePos(-0.25, 0.25) zooms in about the centre: Start",
         [](IVornGraphic* g, double* v) { return g->SetHorScalePos(-0.25, 0.25), g->get_Start(v); }, 3.0},
        {"... and Finish", [](IVornGraphic* g, double* v) { return g->SetHorScalePos(-0.25, 0.25), g->get_Finish(v); },
         5.0},
        {"SetHorScalePos(-1, 1) zooms out", [](IVornGraphic* g, double* v) { return g->SetHorScalePos(-1, 1), g->get_Start(v); },
         0.0},
        {"SetVertScalePos moves Min and Max",
         [](IVornGraphic* g, double* v) { return g->SetVertScalePos(0.0, 0.5), g->get_Min(v); }, 1.0},
        {"Offset adds to Start", [](IVornGraphic* g, double* v) { return g->Offset(1.0, 2.0), g->get_Start(v); }, 3.0},
        {"Offset adds to Max", [](IVornGraphic* g, double* v) { return g->Offset(1.0, 2.0), g->get_Max(v); }, 5.0},
        // The values found at the positions are added: HorPosToValue(0) = 4.
        {"OffsetPos adds the value at the position",
         [](IVornGraphic* g, double* v) { return g->OffsetPos(0.0, 0.0), g->get_Finish(v); }, 10.0},
        {"BufferFinishPos", [](IVornGraphic* g, double* v) { return g->put_Finish(10.0), g->get_BufferFinishPos(v); },
         0.0},
    };
    for (const Case& c : cases) {
        // Each case gets its own graphic because many of the readers change the window first.
        ComPtr<IVornGraphic> g = newGraphic();
        ASSERT_EQ(g->put_Buffer(b.get()), S_OK);
        double v = -99.0;
        EXPECT_EQ(c.read(g.get(), &v), S_OK) << c.what;
        EXPECT_DOUBLE_EQ(v, c.expected) << c.what;
    }
}

TEST(Graphic, PresetWindowIsKeptAndZeroSpanHasNoPositions)
{
    ComPtr<IVornBuffer> b = flatBuffer(0.0);
    ComPtr<IVornGraphic> g = newGraphic();
    // The window is set before the buffer is attached, since put_Buffer replaces only a window
    // that is still empty.
    g->put_Start(0.25);
    g->put_Finish(0.75);
    ASSERT_EQ(g->put_Buffer(b.get()), S_OK);
    double v = 0.0;
    g->get_Start(&v);
    EXPECT_EQ(v, 0.25);
    g->get_Finish(&v);
    EXPECT_EQ(v, 0.75);
    g->get_Min(&v); // the vertical window was 0/0: from the buffer
    EXPECT_EQ(v, -1.0);

    // A window without extent: E_FAIL, output untouched, and the buffer positions fail alike.
    g->put_Finish(0.25);
    // Min came from the buffer as -1, so this closes the vertical window just as Finish = Start =
    // 0.25 closes the horizontal one. A position would need a division by that zero span.
    g->put_Max(-1.0);
    v = 42.0;
    EXPECT_EQ(g->HorValueToPos(0.5, &v), E_FAIL);
    EXPECT_EQ(g->VertValueToPos(0.5, &v), E_FAIL);
    EXPECT_EQ(g->get_BufferStartPos(&v), E_FAIL);
    EXPECT_EQ(v, 42.0);
    EXPECT_EQ(g->HorValueToPos(0.5, nullptr), E_POINTER);
}

TEST(Graphic, WithoutBuffer)
{
    ComPtr<IVornGraphic> g = newGraphic();
    Bstr name;
    ASSERT_EQ(g->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.view(), u"None");
    std::uint32_t colour = 0;
    ASSERT_EQ(g->get_Color(&colour), S_OK);
    EXPECT_EQ(colour, 0xC0C0C0u);
    // The colour belongs to the buffer, so without one there is nowhere to store it, although
    // reading still answers a default grey.
    EXPECT_EQ(g->put_Color(0x123456), E_FAIL);
    // With no buffer to place, the four positions answer the edges of the window and succeed,
    // unlike the E_FAIL that an attached buffer gives in an empty window.
    double pos[4] = {};
    EXPECT_EQ(g->get_BufferStartPos(&pos[0]), S_OK);
    EXPECT_EQ(g->get_BufferFinishPos(&pos[1]), S_OK);
    EXPECT_EQ(g->get_BufferMinPos(&pos[2]), S_OK);
    EXPECT_EQ(g->get_BufferMaxPos(&pos[3]), S_OK);
    EXPECT_EQ(pos[0], -0.5);
    EXPECT_EQ(pos[1], 0.5);
    EXPECT_EQ(pos[2], -0.5);
    EXPECT_EQ(pos[3], 0.5);
    ComPtr<IVornBuffer> none;
    EXPECT_EQ(g->get_Buffer(none.put()), S_OK);
    EXPECT_FALSE(none);
    // Nothing to draw, nothing drawn.
    Canvas canvas(20, 20);
    EXPECT_EQ(drawInto(g.get(), canvas, RECT{0, 0, 20, 20}), S_OK);
    EXPECT_EQ(canvas.count(kWhite), 400);
    // Its creation values.
    double ratio = 0;
    g->get_Ratio(&ratio);
    EXPECT_EQ(ratio, 1.0);
    // Both start at the opposite of the expected value, so the getters must really write.
    std::int32_t visible = 0, selected = 1;
    g->get_Visible(&visible);
    g->get_Selected(&selected);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(selected, 0);
    renderOpCode type = rgMean;
    g->get_RenderType(&type);
    EXPECT_EQ(type, rgMinMax);
}

TEST(Graphic, NameAndColourComeFromTheBuffer)
{
    ComPtr<IVornBuffer> b = flatBuffer(0.0, kGreen);
    b->put_Name(Bstr(u"Ch 02").get());
    ComPtr<IVornGraphic> g = newGraphic();
    g->put_Buffer(b.get());
    Bstr name;
    g->get_Name(name.put());
    EXPECT_EQ(name.view(), u"Ch 02");
    // A name of its own takes precedence over the one that the graphic passes on from its buffer.
    g->put_Name(Bstr(u"mine").get());
    g->get_Name(name.put());
    EXPECT_EQ(name.view(), u"mine");
    // The graphic hands the colour on to its buffer, which is why the result is read from b and
    // not from g.
    EXPECT_EQ(g->put_Color(kBlue), S_OK);
    std::uint32_t colour = 0;
    b->get_Color(&colour);
    EXPECT_EQ(colour, kBlue);
    // The same buffer again changes nothing; a null buffer lets it go.
    EXPECT_EQ(g->put_Buffer(b.get()), S_OK);
    EXPECT_EQ(g->put_Buffer(nullptr), S_OK);
    ComPtr<IVornBuffer> none;
    g->get_Buffer(none.put());
    EXPECT_FALSE(none);
}

TEST(Graphic, TestPointHitsWithinTwoPixels)
{
    // Rows: rgMean draws each column at row 25; rgMinMax at 25 and 26. Window [0, 2] over a buffer
    // of [0, 1): the curve ends at column 49.
    struct Case {
        renderOpCode type;
        int x, y;
        std::int32_t hit;
    };
    // The reach is two pixels beyond the outermost drawn one. For rgMean, row 25 is hit from 23 to
    // 27; for rgMinMax, rows 25 and 26 are hit from 23 to 28. The curve ends at column 49, so
    // column 51 still counts and 52 does not.
    const Case cases[] = {
        {rgMean, 30, 27, 1}, {rgMean, 30, 28, 0}, {rgMean, 30, 23, 1},   {rgMean, 30, 22, 0},
        {rgMinMax, 30, 28, 1}, {rgMinMax, 30, 29, 0}, {rgMinMax, 30, 23, 1}, {rgMinMax, 30, 22, 0},
        {rgMean, 51, 25, 1}, {rgMean, 52, 25, 0}, {rgMinMax, 51, 26, 1}, {rgMinMax, 52, 26, 0},
        // Far right on the curve: every column of the segment drawing counts.
        {rgMinMax, 48, 25, 1},
    };
    for (const Case& c : cases) {
        Drawn drawn(c.type, 0.0, 2.0);
        std::int32_t hit = -1;
        // Positions at the middle of the pixel.
        const double hor = (c.x + 0.5) / 100.0 - 0.5;
        // Vertical positions grow upwards while rows grow downwards, hence the subtraction: row 25
        // gives 0.5 - 25.5 / 50 = -0.01. Aiming at the middle keeps a small rounding error from
        // landing in the neighbouring pixel.
        const double vert = 0.5 - (c.y + 0.5) / 50.0;
        ASSERT_EQ(drawn.graphic->TestPoint(hor, vert, &hit), S_OK);
        EXPECT_EQ(hit, c.hit) << "type " << c.type << " at " << c.x << "," << c.y;
    }
    // Before any drawing nothing is hit; NaN positions saturate instead of wrapping.
    ComPtr<IVornGraphic> g = newGraphic();
    std::int32_t hit = -1;
    EXPECT_EQ(g->TestPoint(0.0, 0.0, &hit), S_OK);
    EXPECT_EQ(hit, 0);
    Drawn drawn(rgMinMax);
    // Converting NaN or 1e300 straight to an int is undefined in C++, so the positions have to be
    // limited before they become pixels.
    EXPECT_EQ(drawn.graphic->TestPoint(NAN, 1e300, &hit), S_OK);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(drawn.graphic->TestPoint(0, 0, nullptr), E_POINTER);
}

TEST(Graphic, HorzValueToCoordsFollowsTheDrawnPoints)
{
    std::int32_t x = -1, y = -1;
    ComPtr<IVornGraphic> fresh = newGraphic();
    EXPECT_EQ(fresh->HorzValueToCoords(0.5, &x, &y), E_FAIL);
    // This graphic has no points and would otherwise answer E_FAIL, so E_POINTER shows that the
    // output pointers are checked first.
    EXPECT_EQ(fresh->HorzValueToCoords(0.5, nullptr, &y), E_POINTER);
    EXPECT_EQ(fresh->HorzValueToCoords(0.5, &x, nullptr), E_POINTER);

    for (renderOpCode type : {rgMean, rgMinMax}) {
        SCOPED_TRACE(type);
        // Window [0, 2] over [0, 1): columns 0 to 49 at row 25.
        Drawn drawn(type, 0.0, 2.0);
        // 0.5 is a quarter of the way through the window of 0 to 2, which is column 25 of 100.
        EXPECT_EQ(drawn.graphic->HorzValueToCoords(0.5, &x, &y), S_OK);
        EXPECT_EQ(x, 25);
        EXPECT_EQ(y, type == rgMean ? 25 : 25); // both ends of a column average down to 25
        // Beyond the buffer's end: the last drawn point.
        EXPECT_EQ(drawn.graphic->HorzValueToCoords(1.5, &x, &y), S_FALSE);
        // 1.5 would be column 75, where nothing is drawn; S_FALSE marks the answer as the nearest
        // end and not the point asked for.
        EXPECT_EQ(x, 49);
        if (type == rgMean) {
            EXPECT_EQ(y, 25);
        }
        // NaN compares false with every number, so it needs a defined outcome: the first point,
        // again marked with S_FALSE.
        EXPECT_EQ(drawn.graphic->HorzValueToCoords(NAN, &x, &y), S_FALSE);
        EXPECT_EQ(x, 0);

        // One point answers its own coordinates.
        drawn.graphic->put_NumPoints(1);
        // With a single point there is nothing to search: 0.7 would be column 35, yet the answer
        // is the point at column 0.
        EXPECT_EQ(drawn.graphic->HorzValueToCoords(0.7, &x, &y), S_OK);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 25);
        // A count beyond the array stays within it.
        drawn.graphic->put_NumPoints(1 << 30);
        EXPECT_EQ(drawn.graphic->HorzValueToCoords(1.5, &x, &y), S_FALSE);
        // Only the range is checked, because a count this large reaches into room that the drawing
        // did not fill.
        EXPECT_GE(x, 0);
        EXPECT_LE(x, 100);
        // A window without extent: the first point's x.
        drawn.graphic->put_NumPoints(50);
        // Finish now equals Start, but nothing is redrawn, so the array still holds the earlier
        // points and only the search has to cope with the zero span.
        drawn.graphic->put_Finish(0.0);
        EXPECT_EQ(drawn.graphic->HorzValueToCoords(0.0, &x, &y), S_OK);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 25);
    }
}

TEST(Graphic, HorzValueToCoordsOnASparseLineIgnoresRatio)
{
    // 10 samples across 100 columns: a connected line of each sample twice (rows 25 and 26).
    Drawn drawn(rgMinMax, 0.0, 0.0, curveBuffer(10, 0.0, 1.0, -1.0, 1.0, [](int) { return 0.0; }));
    double ratio = 0;
    drawn.graphic->get_Ratio(&ratio);
    // Samples per column: 10 samples over 100 columns.
    EXPECT_EQ(ratio, 0.1);
    std::vector<POINT> points = pointArray(drawn.graphic.get(), 20);
    ASSERT_EQ(points.size(), 20u);
    // The last of the ten samples starts at 0.9 of the width, column 90, and fills the last two of
    // the twenty points.
    EXPECT_EQ(points[19].x, 90);
    // What the container's Revise may write must not make it read two points per column.
    drawn.graphic->put_Ratio(2.0);
    std::int32_t x = -1, y = -1;
    EXPECT_EQ(drawn.graphic->HorzValueToCoords(2.0, &x, &y), S_FALSE);
    EXPECT_EQ(x, 90);
    EXPECT_GE(y, 25);
    EXPECT_LE(y, 26);
    EXPECT_EQ(drawn.graphic->HorzValueToCoords(0.45, &x, &y), S_OK);
    // The answer lies between the points of samples 4 and 5, at columns 40 and 50; it is not
    // column 45, where 0.45 falls in the window.
    EXPECT_EQ(x, 41);
    EXPECT_GE(y, 25);
    EXPECT_LE(y, 26);
}

TEST(Graphic, DrawsItsCurveAndTheSelectedShadow)
{
    for (std::int32_t selected : {0, 1}) {
        SCOPED_TRACE(selected);
        ComPtr<IVornBuffer> b = flatBuffer(0.0, kRed);
        ComPtr<IVornGraphic> g = newGraphic();
        g->put_Buffer(b.get());
        g->put_Selected(selected);
        Canvas canvas(100, 50);
        ASSERT_EQ(drawInto(g.get(), canvas, kRect), S_OK);
        // One pixel per column segment: row 25 across the width.
        EXPECT_EQ(canvas.countInRow(25, kRed), 100);
        // The shadow inverts row 26 one column to the right, across the whole curve.
        EXPECT_EQ(canvas.at(0, 26), kWhite);
        // Inverting the white background gives black, so the shadow can be told from the red curve
        // by its colour.
        EXPECT_EQ(canvas.at(10, 26), selected ? kBlack : kWhite);
        EXPECT_EQ(canvas.at(90, 26), selected ? kBlack : kWhite);
        // The curve covers columns 0 to 99; moved one to the right, its last pixel falls outside
        // the canvas and 99 remain.
        EXPECT_EQ(canvas.countInRow(26, kBlack), selected ? 99 : 0);
        // The three colours add up to all 100 * 50 pixels, so no blended or stray colour has
        // appeared, not even where shadow and curve lie close together.
        EXPECT_EQ(canvas.count(kRed) + canvas.count(kBlack) + canvas.count(kWhite), 5000);
        // The rectangle drawn into is the position rectangle.
        RECT rc{};
        ASSERT_EQ(query<IViewObjectEx>(g.get())->GetRect(DVASPECT_CONTENT, &rc), S_OK);
        EXPECT_EQ(rc.right, 100);
        EXPECT_EQ(rc.bottom, 50);
    }
}

TEST(Graphic, MeanCurveIsOneConnectedLine)
{
    // A step from -0.5 to 0.5 half-way: rows 37 and 12, joined by a vertical run at the step.
    ComPtr<IVornBuffer> b = curveBuffer(1000, 0.0, 1.0, -1.0, 1.0, [](int i) { return i < 500 ? -0.5 : 0.5; });
    ComPtr<IVornGraphic> g = newGraphic();
    g->put_RenderType(rgMean);
    g->put_Buffer(b.get());
    Canvas canvas(100, 50);
    ASSERT_EQ(drawInto(g.get(), canvas, kRect), S_OK);
    // With 50 rows for a range of 2, -0.5 lies 1.5 below the top: 1.5 / 2 * 50 = 37.5, row 37. In
    // the same way 0.5 gives 12.5, row 12.
    EXPECT_EQ(canvas.at(10, 37), kRed);
    EXPECT_EQ(canvas.at(80, 12), kRed);
    // Counts rows, not pixels: the vertical run may stand in column 49 or 50, and a row counts
    // once even if both are red. Of the 26 rows, 20 are enough.
    int joined = 0;
    for (int y = 12; y <= 37; ++y)
        joined += canvas.at(49, y) == kRed || canvas.at(50, y) == kRed;
    EXPECT_GE(joined, 20); // the step is joined
    EXPECT_EQ(canvas.at(10, 12), kWhite);
}

TEST(Graphic, SiteGetsABackgroundAndRedrawRequests)
{
    ComPtr<RecordingSite> site = RecordingSite::create();
    site->ambient = kBlue;
    ComPtr<IVornGraphic> g = newGraphic();
    // The site must be set before the buffer is attached, or the repaint request that put_Buffer
    // makes would go unrecorded.
    ASSERT_EQ(query<IOleObject>(g.get())->SetClientSite(site.get()), S_OK);
    ComPtr<IVornBuffer> b = flatBuffer(0.0, kRed);
    ASSERT_EQ(g->put_Buffer(b.get()), S_OK);
    EXPECT_EQ(site->invalidations, 1);

    Canvas canvas(120, 70);
    // The bounds are 100 by 50, the same size as kRect but moved by 10 each way, so an offset that
    // is left out or applied twice would show.
    ASSERT_EQ(drawInto(g.get(), canvas, RECT{10, 10, 110, 60}), S_OK);
    EXPECT_EQ(canvas.at(5, 5), kWhite);
    EXPECT_EQ(canvas.at(115, 65), kWhite);
    EXPECT_EQ(canvas.at(12, 12), kBlue);
    // Right and bottom are exclusive, so (109, 59) is the last pixel inside the bounds.
    EXPECT_EQ(canvas.at(109, 59), kBlue);
    EXPECT_EQ(canvas.at(60, 35), kRed); // row 25 of the bitmap, moved to the bounds
    EXPECT_EQ(canvas.count(kBlue) + canvas.count(kRed), 100 * 50);

    zt::gdi::SIZE extent{};
    EXPECT_EQ(query<IOleObject>(g.get())->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    // OLE extents are in hundredths of a millimetre: 5080 is 50.8 mm, or two inches.
    EXPECT_EQ(extent.cx, 5080);
    std::uint32_t status = 0;
    EXPECT_EQ(query<IViewObjectEx>(g.get())->GetViewStatus(&status), S_OK);
    EXPECT_EQ(status, VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND);
    // Aspect 2 is the thumbnail view, which the graphic refuses to draw.
    EXPECT_EQ(query<IViewObject>(g.get())->Draw(2, &canvas.dc, &kRect), DV_E_DVASPECT);
}

TEST(Graphic, ArraysFollowWidthAndRenderType)
{
    ComPtr<IVornBuffer> b = flatBuffer(0.0);
    ComPtr<IVornGraphic> g = newGraphic();
    g->put_Buffer(b.get());
    // Asks afresh on each call, because a drawing may replace the array; a pointer kept from an
    // earlier step could be stale.
    auto capacity = [&] {
        POINT* p = nullptr;
        std::int32_t n = -1;
        g->GetPointArray(&p, &n);
        return n;
    };
    auto data = [&] {
        std::intptr_t address = -1;
        EXPECT_EQ(DispatchDriver(g.As<IDispatch>()).get(d::Data, &address), S_OK);
        return address;
    };
    EXPECT_EQ(capacity(), 0);
    EXPECT_EQ(data(), 0);
    Canvas canvas(100, 50);
    struct Step {
        renderOpCode type;
        int width;
        std::int32_t capacity;
        int redPixels; // in row 25
    };
    // rgMinMax has room for two points per column and one column more, 2 * (20 + 1) = 42, and
    // rgMean for one, 20 + 1 = 21. The steps share one graphic, so the order also makes the array
    // shrink, disappear and come back.
    const Step steps[] = {
        // A connected line leaves its last point out.
        {rgMinMax, 100, 202, 100}, {rgMinMax, 20, 42, 20}, {rgMean, 20, 21, 19},
        {rgOriginal, 20, 0, 0},    {rgMinMax, 30, 62, 30}, {rgHistogram, 30, 0, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.width);
        g->put_RenderType(s.type);
        // A new canvas for each step keeps red pixels of an earlier, wider drawing out of the
        // count.
        Canvas fresh(100, 50);
        ASSERT_EQ(drawInto(g.get(), fresh, RECT{0, 0, s.width, 50}), S_OK);
        EXPECT_EQ(capacity(), s.capacity);
        // The address is non-null exactly when there is room, so a released array leaves no
        // dangling address.
        EXPECT_EQ(data() != 0, s.capacity > 0);
        EXPECT_EQ(fresh.countInRow(25, kRed), s.redPixels);
    }
    // The point array's address cannot be replaced.
    EXPECT_EQ(DispatchDriver(g.As<IDispatch>()).put(d::Data, std::intptr_t{0x1000}), E_NOTIMPL);
}

TEST(Graphic, MembersByDispatchMatchTypedCalls)
{
    ComPtr<IVornBuffer> b = curveBuffer(100, 2.0, 6.0, -1.0, 3.0, [](int) { return 0.0; });
    b->put_Name(Bstr(u"B").get());
    ComPtr<IVornGraphic> g = newGraphic();
    DispatchDriver disp(g.As<IDispatch>());
    ASSERT_EQ(disp.put(d::Buffer, static_cast<IDispatch*>(b.get())), S_OK);
    double v = 0;
    EXPECT_EQ(disp.get(d::Finish, &v), S_OK);
    EXPECT_EQ(v, 6.0);
    EXPECT_EQ(disp.callResult(d::HorPosToValue, &v, 0.25), S_OK);
    EXPECT_EQ(v, 5.0);
    EXPECT_EQ(disp.call(d::SetHorScalePos, -0.25, 0.25), S_OK);
    // The call went through dispatch but is read back through the typed interface, which shows
    // that both act on the same object: 2 + 0.25 * 4 = 3.
    g->get_Start(&v);
    EXPECT_EQ(v, 3.0);
    EXPECT_EQ(disp.put(d::Selected, std::int32_t{1}), S_OK);
    std::int32_t selected = 0;
    g->get_Selected(&selected);
    EXPECT_EQ(selected, 1);
    Bstr name;
    EXPECT_EQ(disp.get(d::Name, &name), S_OK);
    EXPECT_EQ(name.view(), u"B");
    EXPECT_EQ(disp.get(d::Ratio, &v), S_OK);
    // This graphic has not been drawn yet, so the ratio is still the creation value.
    EXPECT_EQ(v, 1.0);

    Drawn drawn(rgMean, 0.0, 2.0);
    DispatchDriver drawnDisp(drawn.graphic.As<IDispatch>());
    std::int32_t x = -1, y = -1;
    // Both coordinates come back through by-reference arguments, and S_FALSE must survive the
    // dispatch call without turning into S_OK.
    EXPECT_EQ(drawnDisp.call(d::HorzValueToCoords, 1.5, &x, &y), S_FALSE);
    EXPECT_EQ(x, 49);
    EXPECT_EQ(y, 25);
    std::int32_t hit = -1;
    // Position (-0.2, 0.0) is column 0.3 * 100 = 30 and row 0.5 * 50 = 25, right on the curve.
    EXPECT_EQ(drawnDisp.callResult(d::TestPoint, &hit, -0.2, 0.0), S_OK);
    EXPECT_EQ(hit, 1);
}

} // namespace
