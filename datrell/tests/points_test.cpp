// Points, their collection's ordering and searches, and the crossing search over a range.
#include "points.h"
#include "rangefixture.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

namespace {

using namespace rangefixture;

ComPtr<IVornPoints> newPoints()
{
    ComPtr<IVornPoints> p;
    EXPECT_EQ(CoCreateInstance(CLSID_VornPoints, nullptr, CLSCTX_INPROC_SERVER, IID_IVornPoints, p.putVoid()), S_OK);
    return p;
}

struct Pt {
    double position;
    double value;
    PointType type;
    enumRefType ref;
};

std::vector<Pt> pointsOf(IVornPoints* points)
{
    std::vector<Pt> out;
    std::int32_t n = 0;
    points->get_Count(&n);
    for (std::int32_t i = 1; i <= n; ++i) {
        ComPtr<IVornPoint> p;
        EXPECT_EQ(points->get_Item(i, p.put()), S_OK);
        Pt x{};
        p->get_Position(&x.position);
        p->get_Value(&x.value);
        p->get_Type(&x.type);
        p->get_ReferenceType(&x.ref);
        out.push_back(x);
    }
    return out;
}

// A trapezoid of period 32 samples between -1 and 1: low up to 7, rising 7..15, high up to 23,
// falling 23..31. Every value is a multiple of 0.25, so each sample type stores it exactly.
double trapezoid(std::int64_t i)
{
    const std::int64_t k = i % 32;
    if (k <= 7)
        return -1.0;
    if (k <= 15)
        return -1.0 + static_cast<double>(k - 7) / 4;
    if (k <= 23)
        return 1.0;
    return 1.0 - static_cast<double>(k - 23) / 4;
}

class CrossingTypes : public ::testing::TestWithParam<std::tuple<dataType, std::int32_t>> {};

// Per period: low, middle, high ptUp, two tops, high, middle, low ptDown, two bottoms, each at its
// interpolated place; the stretch before the first middle crossing carries one extreme.
TEST_P(CrossingTypes, TrapezoidGivesEveryEdgeAndExtreme)
{
    Shape s;
    s.type = std::get<0>(GetParam());
    s.resolution = std::get<1>(GetParam());
    s.min = -2;
    s.max = 2;
    s.sampleBits = s.type == dtInt8 ? 8 : 12;
    ComPtr<IVornBuffer> b = makeBuffer(s, 128, [](std::int32_t, std::int64_t i) { return trapezoid(i); });
    ComPtr<IRange> r = rangeOf(b.get(), 0, 128);
    ComPtr<IVornPoints> points = newPoints();
    ASSERT_EQ(points->GetCrossPoints(r.get(), -0.8, 0.0, 0.8, 0.0, 0.0), S_OK);

    std::vector<Pt> want{{0, -1, ptBottom, rtNone}};
    for (int k = 0; k < 4; ++k) {
        const double o = 32.0 * k;
        std::vector<Pt> period{{o + 7.8, -0.8, ptUp, rtLowReference}, {o + 11, 0, ptUp, rtMiddleReference},
                               {o + 14.2, 0.8, ptUp, rtHighReference}, {o + 15, 1, ptTop, rtNone},
                               {o + 15, 1, ptTop, rtNone},            {o + 23.8, 0.8, ptDown, rtHighReference},
                               {o + 27, 0, ptDown, rtMiddleReference}, {o + 30.2, -0.8, ptDown, rtLowReference}};
        want.insert(want.end(), period.begin(), period.end());
        if (k < 3) {
            want.push_back({o + 31, -1, ptBottom, rtNone});
            want.push_back({o + 31, -1, ptBottom, rtNone});
        } else {
            // The window's last sample (127) is not scanned: the last fall never reaches the low
            // level inside it, so its lowest sample stands in for the crossing.
            want.back() = {126, -0.75, ptDown, rtLowReference};
        }
    }
    const std::vector<Pt> got = pointsOf(points.get());
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].position, want[i].position, 1e-9);
        EXPECT_NEAR(got[i].value, want[i].value, 1e-9);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].ref, want[i].ref);
    }
    std::int32_t id = 0, bufferId = 1;
    points->get_DataID(&id);
    b->get_DataID(&bufferId);
    EXPECT_EQ(id, bufferId);
}

INSTANTIATE_TEST_SUITE_P(Widths, CrossingTypes,
                         ::testing::Values(std::make_tuple(dtInt8, 64), std::make_tuple(dtInt16, 2048),
                                           std::make_tuple(dtInt32, 1 << 20)));

TEST(Crossings, RefusedAndEmptySearches)
{
    Shape s;
    s.type = dtInt32;
    s.resolution = 1 << 20;
    s.min = -2;
    s.max = 2;
    // A swing of +-0.04 inside the +-0.1 band around the middle level.
    ComPtr<IVornBuffer> small =
        makeBuffer(s, 200, [](std::int32_t, std::int64_t i) { return (i / 10) % 2 ? 0.04 : -0.04; });
    ComPtr<IRange> r = rangeOf(small.get(), 0, 200);
    ComPtr<IVornPoints> points = newPoints();
    EXPECT_EQ(points->GetCrossPoints(r.get(), -1, 0, 1, 0, 0), S_FALSE);
    std::int32_t n = -1;
    points->get_Count(&n);
    EXPECT_EQ(n, 0);

    // Levels 0.1 apart, below 5 % of the buffer's 4 V span.
    ComPtr<IVornBuffer> square =
        makeBuffer(s, 200, [](std::int32_t, std::int64_t i) { return (i / 10) % 2 ? 1.0 : -1.0; });
    r = rangeOf(square.get(), 0, 200);
    points = newPoints();
    EXPECT_EQ(points->GetCrossPoints(r.get(), -0.05, 0, 0.05, 0, 0), E_FAIL);
    points->get_Count(&n);
    EXPECT_EQ(n, 0);

    // No sample memory.
    ComPtr<IVornBuffer> empty = newBuffer();
    r = rangeOf(empty.get(), 0, 0);
    points = newPoints();
    EXPECT_EQ(points->GetCrossPoints(r.get(), -1, 0, 1, 0, 0), E_FAIL);
}

TEST(Crossings, WindowStartingBetweenThresholdsCrossesAtItsFirstSample)
{
    Shape s;
    s.type = dtInt32;
    s.resolution = 1 << 20;
    s.min = -2;
    s.max = 2;
    // A ramp through the middle level at sample 50; the window opens at 48, inside the band.
    ComPtr<IVornBuffer> b = makeBuffer(s, 100, [](std::int32_t, std::int64_t i) { return -1.0 + i / 50.0; });
    ComPtr<IRange> r = rangeOf(b.get(), 48, 100);
    ComPtr<IVornPoints> points = newPoints();
    ASSERT_EQ(points->GetCrossPoints(r.get(), -0.8, 0, 0.8, 48, 100), S_OK);
    ComPtr<IVornPoint> first;
    ASSERT_EQ(points->FindPointByPosition(-1, ptCross, rtMiddleReference, first.put()), S_OK);
    double at = 0;
    PointType type{};
    first->get_Position(&at);
    first->get_Type(&type);
    EXPECT_DOUBLE_EQ(at, 48.0);
    EXPECT_EQ(type, ptUp);
}

TEST(Crossings, PulseShortOfTheHighLevelGetsSubstitutes)
{
    Shape s;
    s.type = dtInt32;
    s.resolution = 1 << 20;
    s.min = -2;
    s.max = 2;
    // Pulses at 20..29, 40..49 (short: 0.5 V, below the 0.8 V level) and 60..69.
    ComPtr<IVornBuffer> b = makeBuffer(s, 90, [](std::int32_t, std::int64_t i) {
        if (i >= 40 && i < 50)
            return 0.5;
        return (i / 20 >= 1 && i % 20 < 10 && i < 70) ? 1.0 : -1.0;
    });
    ComPtr<IRange> r = rangeOf(b.get(), 0, 90);
    ComPtr<IVornPoints> points = newPoints();
    ASSERT_EQ(points->GetCrossPoints(r.get(), -0.8, 0, 0.8, 0, 0), S_OK);
    int tops = 0, highUps = 0, highDowns = 0;
    for (const Pt& p : pointsOf(points.get())) {
        if (p.position < 39 || p.position > 50)
            continue;
        if (p.type == ptTop) {
            ++tops;
            EXPECT_DOUBLE_EQ(p.position, 40);
            EXPECT_NEAR(p.value, 0.5, 1e-6);
        }
        if (p.ref == rtHighReference && p.type == ptUp) {
            ++highUps;
            EXPECT_DOUBLE_EQ(p.position, 40);
            EXPECT_NEAR(p.value, 0.5, 1e-6);
        }
        if (p.ref == rtHighReference && p.type == ptDown)
            ++highDowns;
    }
    EXPECT_EQ(tops, 1);
    EXPECT_EQ(highUps, 1);
    EXPECT_EQ(highDowns, 0);
}

// Where Add puts a point whose key equals existing ones, and what an unknown sorting does.
TEST(PointCollection, InsertionBySorting)
{
    struct Row {
        PointSortBy sorting;
        HRESULT status;
        std::vector<double> valuesAfter; // values in collection order after adding value 2 at (5, key)
    };
    const Row rows[] = {
        {SortByPosition, S_OK, {2, 1, 3}},   // equal position: before
        {SortByValueUp, S_OK, {1, 2, 3}},    // value 2 equal to none: between; see below for equals
        {SortByValueDown, S_OK, {3, 1, 2}},  // after the greater-or-equal ones
        {static_cast<PointSortBy>(3), E_INVALIDARG, {1, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sorting);
        ComPtr<IVornPoints> points = newPoints();
        points->put_DefaultSorting(SortByPosition);
        ASSERT_EQ(points->Add(5, 1, ptTop, rtNone), S_OK);
        ASSERT_EQ(points->Add(6, 3, ptTop, rtNone), S_OK);
        if (row.sorting == SortByValueDown) {
            // Rebuild in value-down order: 3 then 1.
            points = newPoints();
            points->put_DefaultSorting(SortByValueDown);
            points->Add(6, 3, ptTop, rtNone);
            points->Add(5, 1, ptTop, rtNone);
            ASSERT_EQ(points->Add(5, 1, ptBottom, rtNone), S_OK); // equal value goes after
            const std::vector<Pt> got = pointsOf(points.get());
            ASSERT_EQ(got.size(), 3u);
            EXPECT_EQ(got[1].type, ptTop);
            EXPECT_EQ(got[2].type, ptBottom);
            continue;
        }
        points->put_DefaultSorting(row.sorting);
        EXPECT_EQ(points->Add(5, 2, ptBottom, rtNone), row.status);
        std::vector<double> values;
        for (const Pt& p : pointsOf(points.get()))
            values.push_back(p.value);
        EXPECT_EQ(values, row.valuesAfter);
    }
    // Equal value under SortByValueUp goes before.
    ComPtr<IVornPoints> up = newPoints();
    up->put_DefaultSorting(SortByValueUp);
    up->Add(1, 7, ptTop, rtNone);
    up->Add(2, 7, ptBottom, rtNone);
    std::vector<Pt> got = pointsOf(up.get());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, ptBottom);
}

TEST(PointCollection, SearchesAndNeighbours)
{
    ComPtr<IVornPoints> points = newPoints();
    points->Add(1, 0, ptUp, rtMiddleReference);
    points->Add(2, 5, ptTop, rtNone);
    points->Add(3, 0, ptDown, rtHighReference);
    points->Add(4, -5, ptBottom, rtNone);

    ComPtr<IVornPoint> p;
    // From a stored point's position the search walks on to the next one.
    ASSERT_EQ(points->FindPointByPosition(2, ptPeak, rtNone, p.put()), S_OK);
    double at = 0;
    p->get_Position(&at);
    EXPECT_EQ(at, 4);
    ASSERT_EQ(points->RFindPointByPosition(4, ptPeak, rtNone, p.put()), S_OK);
    p->get_Position(&at);
    EXPECT_EQ(at, 2);
    EXPECT_EQ(points->FindPointByPosition(0, ptCross, rtLowHighReference, p.put()), S_OK);
    p->get_Position(&at);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(points->FindPointByPosition(4, ptPeak, rtNone, p.put()), E_FAIL);
    EXPECT_FALSE(p);

    // FindPoint counts rtNone points only, from place Start on.
    ASSERT_EQ(points->FindPoint(0, 1, static_cast<PointType>(ptCross | ptPeak), p.put()), S_OK);
    p->get_Position(&at);
    EXPECT_EQ(at, 2);
    ASSERT_EQ(points->FindPoint(3, 1, ptPeak, p.put()), S_OK);
    p->get_Position(&at);
    EXPECT_EQ(at, 4);
    EXPECT_EQ(points->FindPoint(1, 0, ptPeak, p.put()), E_FAIL);
    EXPECT_EQ(points->FindPoint(1, 3, ptPeak, p.put()), E_FAIL);

    // Index and neighbours follow the collection; E_FAIL at the ends and for a free point.
    ComPtr<IVornPoint> third, n;
    ASSERT_EQ(points->get_Item(3, third.put()), S_OK);
    std::int32_t index = 0;
    EXPECT_EQ(third->get_Index(&index), S_OK);
    EXPECT_EQ(index, 3);
    ASSERT_EQ(third->get_Next(n.put()), S_OK);
    n->get_Position(&at);
    EXPECT_EQ(at, 4);
    EXPECT_EQ(n->get_Next(p.put()), E_FAIL);
    ComPtr<IVornPoint> first;
    points->get_Item(1, first.put());
    EXPECT_EQ(first->get_Previous(p.put()), E_FAIL);
    ComPtr<IVornPoint> free;
    ASSERT_EQ(CoCreateInstance(CLSID_VornPoint, nullptr, CLSCTX_INPROC_SERVER, IID_IVornPoint, free.putVoid()), S_OK);
    EXPECT_EQ(free->get_Index(&index), E_FAIL);
    EXPECT_EQ(free->get_Next(p.put()), E_FAIL);

    // The graphics events are offered, never fired.
    ComPtr<IConnectionPointContainer> cpc;
    ASSERT_EQ(points->QueryInterface(IID_IConnectionPointContainer, cpc.putVoid()), S_OK);
    ComPtr<IConnectionPoint> cp;
    EXPECT_EQ(cpc->FindConnectionPoint(DIID__IVornGraphicsEvents, cp.put()), S_OK);
}

// The index answers exactly what n strict single steps reach, points sharing a position counting
// once; moving a stored point out of order falls back to walking.
TEST(PointCollection, IndexedSearchEqualsStepping)
{
    std::mt19937 rng(12345);
    const PointType types[] = {ptTop, ptBottom, ptPeak, ptUp, ptDown, ptCross};
    const enumRefType refs[] = {rtNone, rtLowReference, rtMiddleReference, rtHighReference, rtLowHighReference,
                                rtLowMiddleHighReference};
    for (int round = 0; round < 6; ++round) {
        ComPtr<IVornPoints> points = newPoints();
        const int count = 50 + static_cast<int>(rng() % 150);
        for (int i = 0; i < count; ++i)
            points->Add(static_cast<double>(rng() % 40), 0, types[rng() % 4 == 0 ? 0 : 1 + rng() % 5],
                        refs[rng() % 4]);
        if (round == 5) {
            // Out of order from here on: the answer must not change its rule.
            ComPtr<IVornPoint> p;
            points->get_Item(3, p.put());
            p->put_Position(39.5);
        }
        std::vector<ComPtr<IVornPoint>> all;
        std::vector<Pt> info = pointsOf(points.get());
        for (int i = 1; i <= count; ++i) {
            ComPtr<IVornPoint> p;
            points->get_Item(i, p.put());
            all.push_back(p);
        }
        ComPtr<zt::datrell::IVornPointsSearch> search;
        ASSERT_EQ(points->QueryInterface(zt::datrell::IVornPointsSearch::iid, search.putVoid()), S_OK);
        for (int q = 0; q < 400; ++q) {
            const PointType type = types[rng() % 6];
            const enumRefType ref = refs[rng() % 6];
            const double from = static_cast<double>(rng() % 42) - 1.0 + (rng() % 2 ? 0.5 : 0.0);
            std::int64_t n = 1 + static_cast<std::int64_t>(rng() % 50);
            if (rng() % 2)
                n = -n;
            // Reference: n strict steps over the collection.
            double at = from;
            IVornPoint* expect = nullptr;
            for (std::int64_t s = 0; s < (n > 0 ? n : -n); ++s) {
                expect = nullptr;
                if (n > 0) {
                    for (std::size_t i = 0; i < info.size() && !expect; ++i)
                        if (info[i].position > at && zt::datrell::pointMatches(info[i].type, info[i].ref, type, ref))
                            expect = all[i].get();
                } else {
                    for (std::size_t i = info.size(); i > 0 && !expect; --i)
                        if (info[i - 1].position < at &&
                            zt::datrell::pointMatches(info[i - 1].type, info[i - 1].ref, type, ref))
                            expect = all[i - 1].get();
                }
                if (!expect)
                    break;
                expect->get_Position(&at);
            }
            ComPtr<IVornPoint> got;
            const HRESULT h = search->FindNthByPosition(from, n, type, ref, got.put());
            SCOPED_TRACE(testing::Message() << "round " << round << " from " << from << " n " << n);
            if (expect) {
                EXPECT_EQ(h, S_OK);
                EXPECT_EQ(got.get(), expect);
            } else {
                EXPECT_EQ(h, E_FAIL);
                EXPECT_FALSE(got);
            }
        }
    }
}

} // namespace
