// Rendering a buffer's record into a graphic's point array: the choice between sparse points and
// reduced columns, exact points of both, rows at and beyond the window's edges, the drawn value of
// every sample type, and the graphic's answers.
#include "fakegraphic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <vector>

namespace zt::gdi {
inline void PrintTo(const POINT& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
} // namespace zt::gdi

namespace {

using zt::datrell::testing::FakeGraphic;
using zt::datrell::testing::makeBuffer;
using zt::gdi::POINT;
using Points = std::vector<POINT>;

ComPtr<FakeGraphic> graphicOver(int width, int height, double start, double finish, double min, double max,
                                renderOpCode type = rgMinMax)
{
    ComPtr<FakeGraphic> g = FakeGraphic::create();
    g->rect = zt::gdi::RECT{0, 0, width, height};
    g->start = start;
    g->finish = finish;
    g->min = min;
    g->max = max;
    g->renderType = type;
    g->setCapacity(2 * (width + 1));
    return g;
}

HRESULT render(IVornBuffer* b, IVornGraphic* g) { return b->RenderGraphic(g); }

std::vector<std::int32_t> ramp(int n)
{
    std::vector<std::int32_t> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 0);
    return v;
}

// Codes are the values (full scale -1024 .. 1024 at codes -1024 .. 1024, rising with the value).
ComPtr<IVornBuffer> valueBuffer(const std::vector<std::int32_t>& codes, double start, double finish)
{
    return makeBuffer(dtInt32, codes, start, finish, -1024, 1024, -1024);
}

TEST(RenderGraphic, SparseOrReducedByStep)
{
    const struct {
        int samples;
        HRESULT status;
        double ratio;
        std::int32_t count;
    } rows[] = {
        {100, S_FALSE, 0.1, 200},   // every sample, written twice
        {100000, S_OK, 10.0, 500},  // one segment per column, the last column included
        {500, S_OK, 10.0, 500},     // one sample per column is not sparse
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.samples);
        auto b = valueBuffer(std::vector<std::int32_t>(static_cast<std::size_t>(row.samples), 3), 0, 1);
        auto g = graphicOver(500, 100, 0, 1, -10, 10);
        EXPECT_EQ(render(b.get(), g.get()), row.status);
        EXPECT_DOUBLE_EQ(g->ratio, row.ratio);
        EXPECT_EQ(g->numPoints, row.count);
        EXPECT_TRUE(g->guardsIntact());
    }
}

TEST(RenderGraphic, ExactPointsOfARamp)
{
    // Ten samples of value 0 .. 9 over [0, 10); window 0 .. 10 over ten rows: row = 10 - value.
    const struct {
        int width;
        renderOpCode type;
        HRESULT status;
        Points points;
    } rows[] = {
        // Columns of two samples' width; each scans both ends inclusive, the last stops at Size - 1.
        {5, rgMinMax, S_OK, {{0, 10}, {0, 8}, {1, 8}, {1, 6}, {2, 6}, {2, 4}, {3, 4}, {3, 2}, {4, 2}, {4, 1}}},
        // The integer mean of each column: 1, 3, 5, 7 and (8 + 9) / 2 = 8.
        {5, rgMean, S_OK, {{0, 9}, {1, 7}, {2, 5}, {3, 3}, {4, 2}}},
        {20, rgMinMax, S_FALSE, [] {
             Points p;
             for (int k = 0; k < 10; ++k) {
                 p.push_back({2 * k, 10 - k});
                 p.push_back({2 * k, 11 - k});
             }
             return p;
         }()},
        {20, rgMean, S_FALSE, [] {
             Points p;
             for (int k = 0; k < 10; ++k)
                 p.push_back({2 * k, 10 - k});
             return p;
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "width " << row.width << " type " << row.type);
        auto b = valueBuffer(ramp(10), 0, 10);
        auto g = graphicOver(row.width, 10, 0, 10, 0, 10, row.type);
        EXPECT_EQ(render(b.get(), g.get()), row.status);
        const std::int32_t pointsPerCount = row.status == S_OK && row.type == rgMinMax ? 2 : 1;
        EXPECT_EQ(g->numPoints * pointsPerCount, static_cast<std::int32_t>(row.points.size()));
        g->numPoints *= pointsPerCount;
        EXPECT_EQ(g->points(), row.points);
    }
}

TEST(RenderGraphic, RectangleOffsetsEveryPoint)
{
    auto b = valueBuffer(ramp(10), 0, 10);
    auto g = graphicOver(5, 10, 0, 10, 0, 10);
    g->rect = zt::gdi::RECT{30, 40, 35, 50};
    EXPECT_EQ(render(b.get(), g.get()), S_OK);
    g->numPoints *= 2;
    EXPECT_EQ(g->points(), (Points{{30, 50}, {30, 48}, {31, 48}, {31, 46}, {32, 46}, {32, 44}, {33, 44}, {33, 42},
                                   {34, 42}, {34, 41}}));
}

TEST(RenderGraphic, ViewPartlyBesideTheRecord)
{
    // The record covers [0, 10) of a view [-10, 10) drawn into 20 columns of one unit: drawing
    // starts at the record's own column; the sparse form starts at the first sample.
    auto b = valueBuffer(std::vector<std::int32_t>(100, 5), 0, 10);
    auto g = graphicOver(20, 10, -10, 10, 0, 10);
    EXPECT_EQ(render(b.get(), g.get()), S_OK);
    ASSERT_EQ(g->numPoints, 10);
    g->numPoints *= 2;
    const Points p = g->points();
    EXPECT_EQ(p.front(), (POINT{10, 5}));
    EXPECT_EQ(p.back(), (POINT{19, 6}));

    // A view that starts inside the record: the sample before the view's start comes first.
    auto sparse = valueBuffer(ramp(10), 0, 10);
    auto h = graphicOver(100, 10, 2.5, 7.5, 0, 10);
    EXPECT_EQ(render(sparse.get(), h.get()), S_FALSE);
    const Points q = h->points();
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q[0], (POINT{0, 8})); // sample 2 at 2.0 lies left of the view: column 0
    EXPECT_EQ(q[2], (POINT{10, 7})); // sample 3 at 3.0: column trunc(0.5 / 5 * 100 + 0.5) = 10
    EXPECT_EQ(q.size(), 12u);        // samples 2 .. 7, each twice
}

TEST(RenderGraphic, EqualRowsMakeAOnePixelSegment)
{
    auto b = valueBuffer(std::vector<std::int32_t>(1000, 5), 0, 1);
    auto g = graphicOver(10, 10, 0, 1, 0, 10);
    EXPECT_EQ(render(b.get(), g.get()), S_OK);
    ASSERT_EQ(g->numPoints, 10);
    g->numPoints *= 2;
    const Points p = g->points();
    for (std::size_t i = 0; i < p.size(); i += 2) {
        EXPECT_EQ(p[i], (POINT{static_cast<int>(i / 2), 5}));
        EXPECT_EQ(p[i + 1], (POINT{static_cast<int>(i / 2), 6}));
    }
}

TEST(RenderGraphic, ViewBesideTheRecordDrawsNothing)
{
    const struct {
        double start, finish;
    } views[] = {{-20, -10}, {20, 30}, {-20, -0.001}, {10.5, 11}};
    for (renderOpCode type : {rgMinMax, rgMean}) {
        for (int samples : {10, 10000}) {
            for (const auto& v : views) {
                SCOPED_TRACE(testing::Message() << type << " " << samples << " [" << v.start << ", " << v.finish << "]");
                auto b = valueBuffer(std::vector<std::int32_t>(static_cast<std::size_t>(samples), 1), 0, 10);
                auto g = graphicOver(50, 10, v.start, v.finish, 0, 10, type);
                EXPECT_TRUE(SUCCEEDED(render(b.get(), g.get())));
                EXPECT_EQ(g->numPoints, 0);
            }
        }
    }
}

TEST(RenderGraphic, ValuesBeyondTheWindowLandOnItsEdges)
{
    // Window 0 .. 10 over 40 rows; three columns of four samples, each scanning both its ends:
    // samples 0 .. 4 at 20 (above Top), 4 .. 8 mixed, 8 .. 11 at -5 (below Bottom).
    auto b = valueBuffer({20, 20, 20, 20, 20, -5, -5, -5, -5, -5, -5, -5}, 0, 12);
    auto g = graphicOver(3, 40, 0, 12, 0, 10);
    EXPECT_EQ(render(b.get(), g.get()), S_OK);
    g->numPoints *= 2;
    // The first point is the smallest code's row, the second the largest's (one lower when equal).
    EXPECT_EQ(g->points(), (Points{{0, 0}, {0, 1}, {1, 40}, {1, 0}, {2, 40}, {2, 41}}));
}

TEST(RenderGraphic, DrawnValueOfEveryType)
{
    // One sample of code (or stored value) 30 in full scale -100 .. 100 at codes -100 .. 100;
    // window 100 .. -100 over 200 rows, so row = 100 - drawn value.
    const struct {
        dataType type;
        std::int32_t polarity;
        int row;
    } rows[] = {
        {dtInt8, 1, 130},  {dtInt8, 0, 70},  {dtInt12, 1, 130}, {dtInt16, 1, 130}, {dtInt16, 0, 70},
        {dtInt32, 1, 130}, {dtInt32, 0, 70}, {dtFloat, 1, 70},  {dtFloat, 0, 130}, {dtDouble, 1, 70},
        {dtDouble, 0, 130},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " polarity " << row.polarity);
        ComPtr<IVornBuffer> b;
        switch (row.type) {
        case dtInt8:
            b = makeBuffer<std::uint8_t>(row.type, {158, 158}, 0, 2, -100, 100, 100);
            break;
        case dtInt12:
        case dtInt16:
            b = makeBuffer<std::int16_t>(row.type, {30, 30}, 0, 2, -100, 100, 100);
            break;
        case dtInt32:
            b = makeBuffer<std::int32_t>(row.type, {30, 30}, 0, 2, -100, 100, 100);
            break;
        case dtFloat:
            b = makeBuffer<float>(row.type, {30.f, 30.f}, 0, 2, -100, 100, 100);
            break;
        default:
            b = makeBuffer<double>(row.type, {30.0, 30.0}, 0, 2, -100, 100, 100);
            break;
        }
        b->put_Polarity(row.polarity);
        for (renderOpCode type : {rgMean, rgMinMax}) {
            // Sparse (one point per sample) and reduced (one column over both samples).
            for (int width : {100, 1}) {
                auto g = graphicOver(width, 200, 0, 2, -100, 100, type);
                ASSERT_TRUE(SUCCEEDED(render(b.get(), g.get())));
                const Points p = g->points();
                ASSERT_FALSE(p.empty());
                EXPECT_EQ(p[0].y, row.row) << "width " << width << " type " << type;
            }
        }
    }
}

TEST(RenderGraphic, TypesWithoutSamplesDrawNothing)
{
    for (dataType type : {dtInt20, dtPoints, static_cast<dataType>(0)}) {
        ComPtr<IVornBuffer> b;
        ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
        b->put_Type(type);
        b->put_Size(1000);
        b->put_Finish(1);
        auto g = graphicOver(100, 100, 0, 1, -1, 1);
        EXPECT_TRUE(SUCCEEDED(render(b.get(), g.get())));
        EXPECT_EQ(g->numPoints, 0);
    }
}

TEST(RenderGraphic, MeanSumsInSixtyFourBits)
{
    // 1000 samples at the largest code: a 32-bit sum would overflow, the mean must stay the code.
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    auto b = makeBuffer<std::int32_t>(dtInt32, std::vector<std::int32_t>(1000, big), 0, 1, -1, 1, -big);
    auto g = graphicOver(10, 1000, 0, 1, 1, -1, rgMean);
    EXPECT_EQ(render(b.get(), g.get()), S_OK);
    for (const POINT& p : g->points())
        EXPECT_EQ(p.y, 1000); // value +1 at the bottom of a window from +1 (bottom) to -1 (top)
}

TEST(RenderGraphic, WithoutViewObjectOrPointArray)
{
    auto b = valueBuffer(ramp(10), 0, 10);
    auto g = graphicOver(5, 10, 0, 10, 0, 10);
    g->offersView = false;
    EXPECT_EQ(render(b.get(), g.get()), E_FAIL);
    EXPECT_EQ(g->numPoints, -1);

    auto h = graphicOver(5, 10, 0, 10, 0, 10);
    h->setCapacity(0);
    h->ratio = 0.1;
    EXPECT_EQ(render(b.get(), h.get()), S_OK);
    EXPECT_DOUBLE_EQ(h->ratio, 10.0);
    EXPECT_EQ(h->numPoints, 0);
}

TEST(RenderGraphic, PointArrayRoomBoundsEveryWrite)
{
    // Arrays of the Part's old sizes (2 x width for min/max, width for the mean) and smaller: the
    // sparse form needs up to width + 1 samples, twice.
    for (renderOpCode type : {rgMinMax, rgMean}) {
        for (int room : {1, 2, 3, 7, 40, 41}) {
            SCOPED_TRACE(testing::Message() << type << " room " << room);
            for (int samples : {21, 1000}) {
                auto b = valueBuffer(ramp(samples), 0, 1);
                auto g = graphicOver(20, 10, 0, 1, 0, 10, type);
                g->setCapacity(room);
                render(b.get(), g.get());
                EXPECT_TRUE(g->guardsIntact());
                const std::int32_t perCount = type == rgMinMax && g->ratio > 1 ? 2 : 1;
                EXPECT_LE(g->numPoints * perCount, room);
            }
        }
    }
}

TEST(RenderGraphic, SparseViewCanNeedWidthPlusOneSamples)
{
    // Samples a little more than a column apart, the view starting just after one of them: the
    // sample before the view and twenty inside it, each twice: 42 points for 20 columns.
    const double step = 0.0500001;
    for (int room : {40, 42}) {
        SCOPED_TRACE(room);
        auto b = valueBuffer(std::vector<std::int32_t>(100, 5), 0, 100 * step);
        auto g = graphicOver(20, 10, 0.00001, 1.00001, 0, 10);
        g->setCapacity(room);
        EXPECT_EQ(render(b.get(), g.get()), S_FALSE);
        EXPECT_EQ(g->numPoints, room);
        EXPECT_TRUE(g->guardsIntact());
    }
}

TEST(RenderGraphic, DegenerateWindowsStayInsideTheRectangle)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto b = makeBuffer<float>(dtFloat, {1.f, static_cast<float>(nan), -1.f, std::numeric_limits<float>::infinity(), 0.f}, 0, 5, -1, 1, 1);
    for (double top : {0.0, 1.0}) {
        for (int width : {2, 100}) {
            auto g = graphicOver(width, 30, 0, 5, 0, top);
            ASSERT_TRUE(SUCCEEDED(render(b.get(), g.get())));
            ASSERT_GT(g->numPoints, 0);
            for (const POINT& p : g->store) {
                if (p.x != zt::datrell::testing::kGuard.x) {
                    EXPECT_TRUE(p.y >= 0 && p.y <= 31 && p.x >= 0 && p.x < width) << p.x << ", " << p.y;
                }
            }
        }
    }
}

} // namespace
