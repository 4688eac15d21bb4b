// Points, their collection's ordering and searches, and the crossing search over a range.
#include "plainmeasure.h"
#include "points.h"
#include "rangefixture.h"
#include "scankernels.h"
#include "vornconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace rangefixture;
using namespace plainmeasure;

ComPtr<IVornPoints> newPoints()
{
    ComPtr<IVornPoints> p;
    EXPECT_EQ(CoCreateInstance(CLSID_VornPoints, nullptr, CLSCTX_INPROC_SERVER, IID_IVornPoints, p.putVoid()), S_OK);
    return p;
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
// once, whatever order the searches come in: anywhere, walking through the record as measurements
// do (from the start, from the last point found), back again, and from positions no point has, and
// after the collection has changed. Moving a stored point out of order falls back to walking.
TEST(PointCollection, IndexedSearchEqualsStepping)
{
    std::mt19937 rng(12345);
    const PointType types[] = {ptTop, ptBottom, ptPeak, ptUp, ptDown, ptCross};
    const enumRefType refs[] = {rtNone, rtLowReference, rtMiddleReference, rtHighReference, rtLowHighReference,
                                rtLowMiddleHighReference};
    for (int round = 0; round < 7; ++round) {
        ComPtr<IVornPoints> points = newPoints();
        // Small records with many points at each position, and long ones that a search gallops through.
        const unsigned span = round % 2 ? 40 : 800;
        const int count = 50 + static_cast<int>(rng() % (round % 2 ? 150 : 3000));
        for (int i = 0; i < count; ++i)
            points->Add(static_cast<double>(rng() % span), static_cast<double>(i),
                        types[rng() % 4 == 0 ? 0 : 1 + rng() % 5], refs[rng() % 4]);
        if (round == 6) {
            // More exact kinds than the index numbers: types beyond the named ones share their bits.
            for (int t = 0; t < 300; ++t)
                points->Add(static_cast<double>(rng() % span), -1.0, static_cast<PointType>(16 + t), refs[rng() % 4]);
        }
        if (round == 5) {
            // Out of order from here on: the answer must not change its rule.
            ComPtr<IVornPoint> p;
            points->get_Item(3, p.put());
            p->put_Position(39.5);
        }
        std::vector<ComPtr<IVornPoint>> all;
        std::vector<Pt> info;
        auto reread = [&] {
            info = pointsOf(points.get());
            all.clear();
            for (std::size_t i = 1; i <= info.size(); ++i) {
                ComPtr<IVornPoint> p;
                points->get_Item(static_cast<std::int32_t>(i), p.put());
                all.push_back(p);
            }
        };
        reread();
        ComPtr<zt::datrell::IVornPointsSearch> search;
        ASSERT_EQ(points->QueryInterface(zt::datrell::IVornPointsSearch::iid, search.putVoid()), S_OK);
        double walk = -1.0;
        for (int q = 0; q < 600; ++q) {
            // Now and then the collection changes under searches already made: a point added in its
            // place, a stored point given another kind.
            if (q % 97 == 96) {
                if (rng() % 2) {
                    points->Add(static_cast<double>(rng() % span), 0, types[1 + rng() % 5], refs[rng() % 4]);
                } else {
                    all[rng() % all.size()]->put_Type(types[1 + rng() % 5]);
                }
                reread();
            }
            // A walk keeps to two kinds, as a measurement's cycle does.
            const bool walking = q % 3 != 0;
            const PointType type = walking ? (q % 2 ? ptUp : ptCross) : types[rng() % 6];
            const enumRefType ref = walking ? (q % 2 ? rtLowReference : rtMiddleReference) : refs[rng() % 6];
            double from = static_cast<double>(rng() % (span + 2)) - 1.0 + (rng() % 2 ? 0.5 : 0.0);
            if (walking)
                from = rng() % 3 ? walk : -1.0;
            else if (rng() % 8 == 0)
                from = std::array{std::nan(""), -HUGE_VAL, HUGE_VAL, static_cast<double>(span)}[rng() % 4];
            std::int64_t n = 1 + static_cast<std::int64_t>(rng() % (walking ? 3 : 50));
            if (!walking && rng() % 2)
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
            if (q % 7 == 0) {
                // A whole kind at once: what the single searches find for n = 1, 2, ..., or nothing
                // when the collection is out of order.
                std::vector<double> positions = {-7.0}, values = {-7.0};
                const HRESULT hv = search->ValuesAfter(from, type, ref, &positions, &values);
                if (round == 5) {
                    EXPECT_EQ(hv, E_NOTIMPL);
                } else {
                    ASSERT_EQ(hv, S_OK);
                    ASSERT_EQ(positions.size(), values.size());
                    std::size_t i = 1;
                    for (zt::datrell::PointValue v;
                         SUCCEEDED(search->FindNthValueByPosition(from, static_cast<std::int64_t>(i), type, ref, &v)); ++i) {
                        ASSERT_LT(i, positions.size()) << "n " << i;
                        EXPECT_EQ(positions[i], v.position) << "n " << i;
                        EXPECT_EQ(values[i], v.value) << "n " << i;
                    }
                    EXPECT_EQ(positions.size(), i) << "appended past the last";
                    EXPECT_EQ(positions[0], -7.0);
                }
            }
            if (expect) {
                EXPECT_EQ(h, S_OK);
                EXPECT_EQ(got.get(), expect);
                // The walk goes on from here, or now and then starts again from the record's start.
                expect->get_Position(&walk);
                if (rng() % 50 == 0)
                    walk = -1.0;
            } else {
                EXPECT_EQ(h, E_FAIL);
                EXPECT_FALSE(got);
                walk = -1.0;
            }
        }
    }
}

// A fast signal's extremes come in millions, neighbours sharing a position at random: which of them
// start a position of their own is listed in pieces on several threads, and the list must be the
// one a single pass gives, whatever the pieces' edges fall on (a first point of its position or
// not), so that each position counts once.
TEST(PointCollection, ADeepKindsSharedPositionsAreListedAsOnePassListsThem)
{
    std::mt19937_64 rng(515);
    for (int round = 0; round < 3; ++round) {
        ComPtr<IVornPoints> points = newPoints();
        const std::size_t n = (std::size_t{3} << 19) + 7 * static_cast<std::size_t>(round);
        std::vector<double> positions(n);
        double at = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            // Round 1 shares only near the end: the list starts late. Round 2 shares in long runs.
            const bool same = round == 1 ? i > n - 1000 && rng() % 2 : round == 2 ? rng() % 64 != 0 : rng() % 2;
            at += same && i > 0 ? 0.0 : 1.0;
            positions[i] = at;
            ASSERT_EQ(points->Add(at, static_cast<double>(i), ptTop, rtNone), S_OK);
        }
        std::vector<std::uint32_t> want;
        for (std::size_t i = 0; i < n; ++i)
            if (i == 0 || positions[i] != positions[i - 1])
                want.push_back(static_cast<std::uint32_t>(i));
        ComPtr<zt::datrell::IVornPointsSearch> search;
        ASSERT_EQ(points->QueryInterface(zt::datrell::IVornPointsSearch::iid, search.putVoid()), S_OK);
        zt::datrell::IVornPointsSearch::KindRun run;
        ASSERT_EQ(search->KindAfter(-1.0, ptTop, rtNone, &run), S_OK);
        ASSERT_EQ(run.count, want.size()) << "round " << round;
        std::size_t wrong = 0;
        for (std::size_t j = 0; j < want.size(); ++j)
            wrong += run.rank(j) != want[j];
        EXPECT_EQ(wrong, 0u) << "round " << round;
    }
}

// A deep record's points are indexed in parts on several threads, each numbering the kinds it
// meets: the index must answer as one pass over all of them would where the parts meet kinds in
// other orders, where the order breaks or a position is NaN just where two parts meet, and where
// each part has fewer kinds than the index numbers but all of them together more.
TEST(PointCollection, ADeepCollectionIndexedInPartsAnswersAsAWholeIndexWould)
{
    struct Row {
        const char* name;
        bool reordered, nanAtMiddle, manyKinds;
    };
    const Row rows[] = {
        {"kinds met in other orders", false, false, false},
        {"out of order where two parts meet", true, false, false},
        {"NaN where two parts meet", false, true, false},
        {"more kinds than the index numbers, spread over the parts", false, false, true},
    };
    // Cut evenly in two to eight parts, its middle is where two parts meet for an even number.
    constexpr std::size_t kPoints = 840000;
    struct Kind {
        PointType type;
        enumRefType ref;
    };
    const Kind early[] = {{ptUp, rtMiddleReference}, {ptTop, rtNone}, {ptDown, rtMiddleReference}};
    const Kind late[] = {{ptBottom, rtNone}, {ptDown, rtLowReference}, {ptDown, rtMiddleReference},
                         {ptUp, rtHighReference}, {ptUp, rtMiddleReference}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ComPtr<IVornPoints> points = newPoints();
        std::vector<zt::datrell::PointValue> plain;
        plain.reserve(kPoints + 300);
        for (std::size_t i = 0; i < kPoints; ++i) {
            // Each part of the record meets its kinds in an order of its own; now and then two points
            // share a position.
            const std::size_t part = i * 7 / kPoints;
            const Kind k = part % 2 ? late[(i + part) % 5] : early[(i + part) % 3];
            const double position = static_cast<double>(i - (i % 11 == 5 ? 1 : 0));
            plain.push_back({position, static_cast<double>(i), k.type, k.ref});
        }
        if (row.manyKinds)
            for (std::size_t t = 0; t < 300; ++t)
                plain.push_back({static_cast<double>(t * (kPoints / 300)) + 0.25, -1.0, static_cast<PointType>(16 + t),
                                 rtNone});
        for (const zt::datrell::PointValue& v : plain)
            ASSERT_EQ(points->Add(v.position, v.value, v.type, v.ref), S_OK);
        std::stable_sort(plain.begin(), plain.end(),
                         [](const auto& a, const auto& b) { return a.position < b.position; });
        if (row.reordered || row.nanAtMiddle) {
            ComPtr<IVornPoint> middle;
            ASSERT_EQ(points->get_Item(static_cast<std::int32_t>(plain.size() / 2 + 1), middle.put()), S_OK);
            const double moved = row.nanAtMiddle ? std::nan("") : plain[plain.size() / 2 - 1].position - 0.5;
            middle->put_Position(moved);
            plain[plain.size() / 2].position = moved;
        }
        ComPtr<zt::datrell::IVornPointsSearch> search;
        ASSERT_EQ(points->QueryInterface(zt::datrell::IVornPointsSearch::iid, search.putVoid()), S_OK);
        const bool ordered = !row.reordered && !row.nanAtMiddle;
        // Bottoms come first a long way into the record, past where a first point is looked for
        // without gathering its kind.
        for (const Kind want : {Kind{ptUp, rtMiddleReference}, Kind{ptCross, rtMiddleReference}, Kind{ptTop, rtNone},
                                Kind{ptDown, rtLowMiddleHighReference}, Kind{ptBottom, rtNone},
                                Kind{static_cast<PointType>(16 + 299), rtNone}}) {
            SCOPED_TRACE(testing::Message() << "type " << want.type << " reference " << want.ref);
            const double from = 1000.5;
            // n strict steps from `from`, points sharing a position counting once.
            std::vector<double> expected;
            for (const zt::datrell::PointValue& v : plain)
                if (v.position > from && zt::datrell::pointMatches(v.type, v.ref, want.type, want.ref) &&
                    (expected.empty() || expected.back() < v.position))
                    expected.push_back(v.position);
            // The first one, asked before the kind is gathered.
            zt::datrell::PointValue first;
            const HRESULT hFirst = search->FindNthValueByPosition(from, 1, want.type, want.ref, &first);
            if (ordered && !expected.empty()) {
                ASSERT_EQ(hFirst, S_OK);
                EXPECT_EQ(first.position, expected[0]);
            }
            std::vector<double> positions;
            const HRESULT h = search->ValuesAfter(from, want.type, want.ref, &positions, nullptr);
            if (!ordered) {
                EXPECT_EQ(h, E_NOTIMPL);
                continue;
            }
            ASSERT_EQ(h, S_OK);
            EXPECT_EQ(positions, expected);
            for (const std::size_t n : {std::size_t{1}, expected.size() / 2, expected.size()}) {
                if (n == 0)
                    continue;
                zt::datrell::PointValue found;
                ASSERT_EQ(search->FindNthValueByPosition(from, static_cast<std::int64_t>(n), want.type, want.ref, &found),
                          S_OK);
                EXPECT_EQ(found.position, expected[n - 1]) << "n " << n;
            }
        }
    }
}

// Random small records of every kind of signal, levels and windows, in integer and floating-point
// buffers: the search gives the plain search's points, one for one.
TEST(CrossingSearch, MatchesThePlainSearchOnRandomRecords)
{
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const char* kinds[] = {"square", "sine", "noise", "clipped"};
    int compared = 0, withPoints = 0;
    for (int round = 0; round < 400; ++round) {
        const int kind = round % 4;
        const auto n = static_cast<std::int64_t>(8 + unit(random) * 600);
        const double period = 4 + unit(random) * 60;
        const double noise = unit(random) * 0.4;
        std::vector<double> y(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i) {
            const double phase = static_cast<double>(i) / period * 2 * 3.141592653589793;
            double v = 0;
            switch (kind) {
            case 0:
                v = std::fmod(static_cast<double>(i), period) < period / 2 ? -0.8 : 0.8;
                break;
            case 1:
                v = 0.9 * std::sin(phase);
                break;
            case 2:
                v = 0;
                break;
            default:
                v = std::clamp(1.6 * std::sin(phase), -0.7, 0.7);
                break;
            }
            v += noise * (unit(random) - 0.5) * (kind == 2 ? 4 : 1);
            // Quantised as the buffer stores it, so both searches see the same values.
            y[static_cast<std::size_t>(i)] = std::round(v * 1024) / 1024;
        }
        const double l2 = (unit(random) - 0.5) * 0.4;
        const double spread = 0.2 + unit(random) * 0.8;
        const double l1 = l2 - spread * unit(random) - 0.1, l3 = l2 + spread * unit(random) + 0.1;
        double from = 0, to = 0;
        if (round % 3 == 1) {
            from = unit(random) * static_cast<double>(n) * 0.4;
            to = static_cast<double>(n) * (0.6 + 0.4 * unit(random));
        }
        SCOPED_TRACE(testing::Message() << kinds[kind] << " round " << round << " n " << n);
        // Integer codes and stored values: the same values (multiples of 1/1024) either way.
        const dataType types[] = {dtDouble, dtInt32, dtInt16};
        Shape shape{types[(round / 4) % 3], 2048, 1, -2, 2, 12};
        ComPtr<IVornBuffer> b = makeBuffer(shape, n, [&](std::int32_t, std::int64_t i) { return y[static_cast<std::size_t>(i)]; });
        ComPtr<IRange> r = rangeOf(b.get(), 0, static_cast<double>(n));
        ComPtr<IVornPoints> points = newPoints();
        const HRESULT h = points->GetCrossPoints(r.get(), l1, l2, l3, from, to);
        const std::vector<Pt> want = PlainCrossingSearch(y, 0, static_cast<double>(n)).run(l1, l2, l3, from, to);
        ASSERT_EQ(h, want.empty() ? S_FALSE : S_OK);
        expectSamePoints(points.get(), want);
        ++compared;
        withPoints += !want.empty();
    }
    EXPECT_EQ(compared, 400);
    EXPECT_GT(withPoints, 300); // the records are no trivial ones
}

// Records at the edges of the search, each searched by a collection that starts empty (its stretches
// filled as the scan goes) and by one that holds a point of its own beyond the record (its stretches
// filled once every middle crossing is in): both give the plain search's points, one for one.
TEST(CrossingSearch, EdgeRecordsMatchThePlainSearchWithAndWithoutOwnPoints)
{
    struct Case {
        const char* name;
        std::int64_t n;
        std::function<double(std::int64_t)> y;
        double from = 0, to = 0;
        bool reversed = false; // the axis runs from n down to 0
        double start = 0;      // the axis runs from here to here + n
    };
    std::mt19937_64 random(37);
    std::vector<double> noise(4096);
    for (double& v : noise)
        v = static_cast<double>(random() % 2001) / 1000.0 - 1.0;
    const auto square = [](std::int64_t i) { return (i / 7) % 2 ? 0.75 : -0.75; };
    const std::vector<Case> cases = {
        {"flat low", 300, [](std::int64_t) { return -0.75; }},
        {"flat on the middle level", 300, [](std::int64_t) { return 0.0; }},
        {"flat inside the band", 300, [](std::int64_t) { return 0.0625; }},
        {"flat high", 300, [](std::int64_t) { return 0.75; }},
        {"one sample", 1, [](std::int64_t) { return 0.75; }},
        {"two samples crossing", 2, [](std::int64_t i) { return i ? 0.75 : -0.75; }},
        {"crossing at the first sample", 200, [](std::int64_t i) { return i ? -0.75 : 0.75; }},
        {"crossing at the last sample", 200, [](std::int64_t i) { return i == 199 ? 0.75 : -0.75; }},
        {"crossing into the last sample of a window", 200, [](std::int64_t i) { return i >= 149 ? 0.75 : -0.75; },
         20, 150},
        {"square", 500, square},
        {"square in a window cutting its edges", 500, square, 7, 441},
        {"square on a reversed axis", 500, square, 0, 0, true},
        {"noise within the band", 3000, [&](std::int64_t i) { return noise[static_cast<std::size_t>(i)] * 0.03; }},
        {"noise around the middle level", 3000,
         [&](std::int64_t i) { return noise[static_cast<std::size_t>(i)] * 0.3; }},
        {"noisy square", 4096,
         [&](std::int64_t i) { return ((i / 50) % 2 ? 0.6 : -0.6) + noise[static_cast<std::size_t>(i)] * 0.2; }},
        {"long stretches", 4096, [](std::int64_t i) { return i < 1000 || i >= 3900 ? -0.75 : 0.75; }},
        // Where positions lie 2 apart, every other sample shares its neighbour's: a phase's two
        // extremes may be different samples at one position.
        {"fast noisy sine where neighbours share positions", 4096,
         [&](std::int64_t i) {
             return 0.6 * std::sin(static_cast<double>(i) * 0.7757) + noise[static_cast<std::size_t>(i)] * 0.12;
         },
         0, 0, false, 0x1p53},
    };
    const dataType types[] = {dtInt16, dtInt32, dtDouble};
    for (const Case& c : cases) {
        for (dataType type : types) {
            for (bool own : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.name << ", type " << type << (own ? ", own point" : ""));
                std::vector<double> y(static_cast<std::size_t>(c.n));
                // Quantised as the buffer stores it, so both searches see the same values.
                for (std::int64_t i = 0; i < c.n; ++i)
                    y[static_cast<std::size_t>(i)] = std::round(c.y(i) * 1024) / 1024;
                Shape shape{type, 2048, 1, -2, 2, 12};
                ComPtr<IVornBuffer> b =
                    makeBuffer(shape, c.n, [&](std::int32_t, std::int64_t i) { return y[static_cast<std::size_t>(i)]; });
                const double n = static_cast<double>(c.n);
                if (c.reversed) {
                    b->put_Start(n);
                    b->put_Finish(0.0);
                } else if (c.start != 0) {
                    b->put_Start(c.start);
                    b->put_Finish(c.start + n);
                }
                ComPtr<IRange> r = rangeOf(b.get(), c.start, c.start + n);
                ComPtr<IVornPoints> points = newPoints();
                std::vector<Pt> held;
                if (own) {
                    held.push_back({1e9, 0.5, ptTop, rtNone});
                    ASSERT_EQ(points->Add(1e9, 0.5, ptTop, rtNone), S_OK);
                }
                const HRESULT h = points->GetCrossPoints(r.get(), -0.5, 0, 0.5, c.from, c.to);
                const PlainCrossingSearch plain(y, c.reversed ? n : c.start, c.reversed ? 0 : c.start + n);
                const std::vector<Pt> want = plain.run(-0.5, 0, 0.5, c.from, c.to, held);
                const bool crossed =
                    std::any_of(want.begin(), want.end(), [](const Pt& p) { return p.ref == rtMiddleReference; });
                ASSERT_EQ(h, crossed ? S_OK : S_FALSE);
                expectSamePoints(points.get(), want);
            }
        }
    }
}

// A window of several million samples is searched in pieces on several threads: records whose
// crossings fall anywhere against the pieces' edges (dense, sparse, none in a piece, a middle crossing
// held across an edge, chatter inside the band) give the plain search's points, one for one. A
// window of n samples of the type is cut into three pieces or more (two for 16-bit samples); the
// records that are not `everyWidth` are searched at the first width only.
void expectDeepWindowsMatchThePlainSearch(dataType type, std::int64_t n, bool firstWidth)
{
    std::mt19937_64 random(91);
    std::vector<double> noise(1 << 16);
    for (double& v : noise)
        v = static_cast<double>(random() % 2001) / 1000.0 - 1.0;
    auto noiseAt = [&](std::int64_t i) { return noise[static_cast<std::size_t>(i) & 0xFFFF]; };
    // Stretches of random lengths (a few samples to well over a piece) at one of four levels: below
    // the band, inside it below or above the middle level, above it.
    std::vector<std::pair<std::int64_t, double>> segments;
    for (std::int64_t at = 0; at < n;) {
        const double levels[] = {-0.75, -0.03, 0.03, 0.75};
        segments.emplace_back(at, levels[random() % 4]);
        at += static_cast<std::int64_t>(std::exp2(static_cast<double>(random() % 2100) / 100.0));
    }
    auto segmentAt = [&](std::int64_t i) {
        auto s = std::upper_bound(segments.begin(), segments.end(), std::make_pair(i, 2.0));
        return std::prev(s)->second;
    };
    struct Case {
        const char* name;
        std::function<double(std::int64_t)> y;
        double from = 0, to = 0;
        bool everyWidth = false;
        bool reversed = false; // positions fall from sample to sample
    };
    const auto noisySine = [&](std::int64_t i) {
        return 0.8 * std::sin(static_cast<double>(i) * 0.0037444) + 0.05 * noiseAt(i);
    };
    const std::vector<Case> cases = {
        {"noisy sine", noisySine, 0, 0, true},
        {"noisy sine in a window", noisySine, static_cast<double>(n) * 0.13, static_cast<double>(n) * 0.91},
        // Crossings whose positions fall are searched again in one piece, whatever the pieces did.
        {"noisy sine on a reversed axis", noisySine, 0, 0, false, true},
        // Bursts of a fast signal, in every piece: a few samples between crossings, most phases
        // crossing the far levels both ways, some falling short of them.
        {"bursts of a fast noisy sine", [&](std::int64_t i) {
             return i % 400000 < 12000 ? 0.6 * std::sin(static_cast<double>(i) * 0.7757) + 0.12 * noiseAt(i) : -0.75;
         }, 0, 0, true},
        {"square", [](std::int64_t i) { return (i / 1500) % 2 ? 0.75 : -0.75; }},
        {"segments", [&](std::int64_t i) { return segmentAt(i) + 0.01 * noiseAt(i); }, 0, 0, true},
        {"edges at both ends, chatter in the band between", [&](std::int64_t i) {
             return i < n / 6 || i > 5 * n / 6 ? ((i / 1500) % 2 ? 0.75 : -0.75) : 0.04 * noiseAt(i);
         }},
        {"one crossing near the end", [n](std::int64_t i) { return i < n - 1000 ? -0.03 : 0.75; }},
        {"chatter in the band, a few edges", [&](std::int64_t i) {
             const std::int64_t k = i % 1900000;
             return k == 700000 ? 0.75 : k == 1400000 ? -0.75 : 0.04 * noiseAt(i);
         }},
    };
    for (const Case& c : cases) {
        if (!firstWidth && !c.everyWidth)
            continue;
        SCOPED_TRACE(c.name);
        std::vector<double> y(static_cast<std::size_t>(n));
        // Quantised as the buffer stores it, so both searches see the same values.
        for (std::int64_t i = 0; i < n; ++i)
            y[static_cast<std::size_t>(i)] = std::round(c.y(i) * 1024) / 1024;
        ComPtr<IVornBuffer> b = makeBuffer(Shape{type, 2048, 1, -2, 2, 12}, n,
                                           [&](std::int32_t, std::int64_t i) { return y[static_cast<std::size_t>(i)]; });
        const double start = c.reversed ? static_cast<double>(n) : 0, finish = c.reversed ? 0 : static_cast<double>(n);
        b->put_Start(start);
        b->put_Finish(finish);
        ComPtr<IRange> r = rangeOf(b.get(), 0, static_cast<double>(n));
        ComPtr<IVornPoints> points = newPoints();
        const std::vector<Pt> want = PlainCrossingSearch(y, start, finish).run(-0.5, 0, 0.5, c.from, c.to);
        ASSERT_EQ(points->GetCrossPoints(r.get(), -0.5, 0, 0.5, c.from, c.to), want.empty() ? S_FALSE : S_OK);
        expectSamePoints(points.get(), want);
        // Searched again, with as many points expected as the search before found: each piece's
        // points go to their place as soon as the pieces before it have ended.
        ComPtr<IVornPoints> again = newPoints();
        ASSERT_EQ(again->GetCrossPoints(r.get(), -0.5, 0, 0.5, c.from, c.to), want.empty() ? S_FALSE : S_OK);
        expectSamePoints(again.get(), want);
    }
}

TEST(CrossingSearch, DeepWindowsOf32BitSamplesSearchedInPiecesMatchThePlainSearch)
{
    expectDeepWindowsMatchThePlainSearch(dtInt32, (std::int64_t{6} << 20) + 3, true);
}

TEST(CrossingSearch, DeepWindowsOf16BitSamplesSearchedInPiecesMatchThePlainSearch)
{
    expectDeepWindowsMatchThePlainSearch(dtInt16, (std::int64_t{8} << 20) + 3, false);
}

// A range searching its crossings again gives the new search the room of those it lets go of, when
// nobody else holds them or any of their points: whatever the room held before, the new crossings
// are the plain search's, and crossings (or points) a caller holds keep what they were.
TEST(CrossingSearch, ARangeSearchingAgainHandsOnTheRoomOfCrossingsNobodyHolds)
{
    // Deep enough to be searched in pieces, whose points are joined into the room handed on.
    constexpr std::int64_t n = (std::int64_t{4} << 20) + 3;
    const Shape shape{dtInt32, 2048, 1, -2, 2, 12};
    std::vector<double> y(static_cast<std::size_t>(n));
    auto fill = [&](double period) {
        for (std::int64_t i = 0; i < n; ++i)
            y[static_cast<std::size_t>(i)] =
                std::fmod(static_cast<double>(i), period) < period / 2 ? -0.75 : 0.75 + static_cast<double>(i % 3) / 1024.0;
    };
    fill(41);
    ComPtr<IVornBuffer> b = makeBuffer(shape, n, [&](std::int32_t, std::int64_t i) { return y[static_cast<std::size_t>(i)]; });
    ComPtr<IRange> r = rangeOf(b.get(), 0, static_cast<double>(n));
    // Each kind's points as the searches read them, without making a point object.
    auto kinds = [](IVornPoints* points) {
        ComPtr<zt::datrell::IVornPointsSearch> search;
        EXPECT_EQ(points->QueryInterface(zt::datrell::IVornPointsSearch::iid, search.putVoid()), S_OK);
        std::vector<std::vector<double>> all;
        for (PointType type : {ptUp, ptDown, ptTop, ptBottom})
            for (enumRefType ref : {rtNone, rtLowReference, rtMiddleReference, rtHighReference}) {
                std::vector<double> positions, values;
                EXPECT_EQ(search->ValuesAfter(-HUGE_VAL, type, ref, &positions, &values), S_OK);
                positions.insert(positions.end(), values.begin(), values.end());
                all.push_back(positions);
            }
        return all;
    };
    // The same of the plain search's points: the first at each position of each kind.
    auto plainKinds = [&](const std::vector<Pt>& want) {
        std::vector<std::vector<double>> all;
        for (PointType type : {ptUp, ptDown, ptTop, ptBottom})
            for (enumRefType ref : {rtNone, rtLowReference, rtMiddleReference, rtHighReference}) {
                std::vector<double> positions, values;
                for (const Pt& q : want)
                    if (q.type == type && q.ref == ref && (positions.empty() || positions.back() < q.position)) {
                        positions.push_back(q.position);
                        values.push_back(q.value);
                    }
                positions.insert(positions.end(), values.begin(), values.end());
                all.push_back(positions);
            }
        return all;
    };
    // The range's levels, searched plainly over the record as it stands.
    auto plain = [&] {
        double l[3];
        for (int t = 0; t < 3; ++t)
            EXPECT_EQ(r->get_ReferenceValue(static_cast<enumRefType>(rtLowReference + t), &l[t]), S_OK);
        return PlainCrossingSearch(y, 0, static_cast<double>(n)).run(l[0], l[1], l[2], 0, 0);
    };
    auto refill = [&](double period) {
        fill(period);
        std::intptr_t data = 0;
        ASSERT_EQ(b->get_Data(&data), S_OK);
        for (std::int64_t i = 0; i < n; ++i)
            store(shape, reinterpret_cast<void*>(data), i, y[static_cast<std::size_t>(i)]);
        ASSERT_EQ(b->BufferChanged(), S_OK);
    };

    ComPtr<IVornPoints> held;
    ASSERT_EQ(r->GetReferenceCrossPoints(held.put()), S_OK);
    std::int32_t heldCount = 0;
    held->get_Count(&heldCount);
    const auto heldKinds = kinds(held.get());
    EXPECT_EQ(heldKinds, plainKinds(plain()));
    // A caller holds the crossings: the new search takes no room of theirs.
    refill(23);
    {
        ComPtr<IVornPoints> again;
        ASSERT_EQ(r->GetReferenceCrossPoints(again.put()), S_OK);
        EXPECT_NE(again.get(), held.get());
        EXPECT_EQ(kinds(again.get()), plainKinds(plain()));
    }
    std::int32_t count = 0;
    held->get_Count(&count);
    EXPECT_EQ(count, heldCount);
    EXPECT_EQ(kinds(held.get()), heldKinds);
    held = nullptr;
    // Nobody else holds them: the next searches fill their room, and their pieces the room of the
    // pieces before, with more points and with fewer.
    for (double period : {17.0, 33.0, 19.0}) {
        SCOPED_TRACE(period);
        refill(period);
        ComPtr<IVornPoints> next;
        ASSERT_EQ(r->GetReferenceCrossPoints(next.put()), S_OK);
        EXPECT_EQ(kinds(next.get()), plainKinds(plain()));
    }
    // A point a caller holds keeps its values once its collection lets go of it.
    ComPtr<IVornPoint> point;
    {
        ComPtr<IVornPoints> last;
        ASSERT_EQ(r->GetReferenceCrossPoints(last.put()), S_OK);
        ASSERT_EQ(last->get_Item(5, point.put()), S_OK);
    }
    double position = 0, value = 0;
    point->get_Position(&position);
    point->get_Value(&value);
    refill(29);
    ComPtr<IVornPoints> after;
    ASSERT_EQ(r->GetReferenceCrossPoints(after.put()), S_OK);
    EXPECT_EQ(kinds(after.get()), plainKinds(plain()));
    double positionNow = 0, valueNow = 0;
    point->get_Position(&positionNow);
    point->get_Value(&valueNow);
    EXPECT_EQ(positionNow, position);
    EXPECT_EQ(valueNow, value);
}

// Two channels measured at once, each on a thread of its own: each range's new search fills the
// room of its own crossings, never that of the other's nor fresh room because the other's search
// took or dropped it in between.
// A channel of a square wave of `period` samples over a record deep enough to be searched in
// pieces, and a range over all of it; `ripple` puts a code or two of ripple on the high level, so
// that extremes of one kind share positions.
struct SquareChannel {
    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
};
SquareChannel squareChannel(double period, bool ripple)
{
    constexpr std::int64_t n = (std::int64_t{4} << 20) + 3;
    SquareChannel ch;
    ch.buffer = makeBuffer(Shape{dtInt32, 2048, 1, -2, 2, 12}, n, [&](std::int32_t, std::int64_t i) {
        const double high = 0.75 + (ripple ? static_cast<double>(i % 3) / 1024.0 : 0.0);
        return std::fmod(static_cast<double>(i), period) < period / 2 ? -0.75 : high;
    });
    ch.range = rangeOf(ch.buffer.get(), 0, static_cast<double>(n));
    return ch;
}

TEST(CrossingSearch, RangesSearchingAtOnceOnTwoThreadsEachKeepTheirOwnRoom)
{
    struct Channel : SquareChannel {
        std::vector<const double*> columns; // the rising middle crossings' column, search by search
    };
    std::array<Channel, 2> channels;
    for (std::size_t c = 0; c < channels.size(); ++c)
        static_cast<SquareChannel&>(channels[c]) = squareChannel(c == 0 ? 9.0 : 13.0, false);
    constexpr int kSearches = 12;
    std::atomic<int> ready{0};
    auto measure = [&](Channel& ch) {
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        for (int k = 0; k < kSearches; ++k) {
            ASSERT_EQ(ch.buffer->BufferChanged(), S_OK);
            ComPtr<IVornPoints> points;
            ASSERT_EQ(ch.range->GetReferenceCrossPoints(points.put()), S_OK);
            ComPtr<zt::datrell::IVornPointsSearch> search;
            ASSERT_EQ(points->QueryInterface(zt::datrell::IVornPointsSearch::iid, search.putVoid()), S_OK);
            zt::datrell::IVornPointsSearch::KindRun run;
            ASSERT_EQ(search->KindAfter(-HUGE_VAL, ptUp, rtMiddleReference, &run), S_OK);
            ASSERT_GT(run.count, 1000u);
            ch.columns.push_back(run.positions);
        }
    };
    std::thread other([&] { measure(channels[1]); });
    measure(channels[0]);
    other.join();
    for (std::size_t c = 0; c < channels.size(); ++c) {
        ASSERT_EQ(channels[c].columns.size(), static_cast<std::size_t>(kSearches));
        for (int k = 1; k < kSearches; ++k)
            EXPECT_EQ(channels[c].columns[k], channels[c].columns[k - 1]) << "channel " << c << ", search " << k;
    }
}

// Two channels of very different signals measured in turn on one thread: each range's search
// reserves its room by what its own search before found, so the fast signal's room, kept from its
// last search, is filled again rather than let go of for the slow signal's guess and faulted in
// anew, page by page, on every capture.
TEST(CrossingSearch, RangesOfDifferentSignalsSearchedInTurnKeepTheirRoom)
{
    struct Channel : SquareChannel {
        std::size_t points = 0;
    };
    std::array<Channel, 2> channels;
    for (std::size_t c = 0; c < channels.size(); ++c)
        static_cast<SquareChannel&>(channels[c]) = squareChannel(c == 0 ? 9.0 : 40001.0, true);
    auto minorFaults = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<long>(u.ru_minflt);
    };
    // The dense channel's searches after the first, each after the sparse one's.
    std::vector<long> faults;
    for (int round = 0; round < 5; ++round) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            Channel& ch = channels[c];
            ASSERT_EQ(ch.buffer->BufferChanged(), S_OK);
            const long before = minorFaults();
            ComPtr<IVornPoints> points;
            ASSERT_EQ(ch.range->GetReferenceCrossPoints(points.put()), S_OK);
            if (c == 0 && round >= 2)
                faults.push_back(minorFaults() - before);
            std::int32_t count = 0;
            ASSERT_EQ(points->get_Count(&count), S_OK);
            ch.points = static_cast<std::size_t>(count);
        }
    }
    ASSERT_GT(channels[0].points, 1000 * channels[1].points);
    // Faulting the dense search's points in anew would cost a page for every 4 KiB of them (a
    // position and a kind byte a point at least); its room kept costs next to none.
    const long fresh = static_cast<long>(channels[0].points * 9 / 4096);
    for (long f : faults)
        EXPECT_LT(f, fresh / 10) << "of " << fresh << " pages the dense search's points fill";
}

// The vector loops under the crossing search and the min/max levels against plain loops: every
// width, lengths around their block and register sizes, runs touching the ends of the stored values,
// and the first or last hit anywhere in a block, its first or its last sample.
template <class T>
void expectScanKernelsMatchPlainLoops()
{
    using L = std::numeric_limits<T>;
    std::mt19937_64 random(sizeof(T) * 101);
    auto any = [&] { return static_cast<T>(L::min() + static_cast<std::int64_t>(random() % (std::uint64_t(L::max()) - L::min() + 1))); };
    std::vector<T> data(1400);
    for (T& x : data)
        x = any();
    // A wide quiet stretch whose hits are placed one at a time below.
    std::fill(data.begin() + 300, data.begin() + 1300, T(L::max() / 2));
    const T quiet = T(L::max() / 2);
    struct Runs {
        T a0, a1, b0, b1;
    };
    const Runs runs[] = {
        {L::min(), T(L::min() + 5), L::min(), T(L::min() + 5)},
        {T(L::max() - 5), L::max(), T(L::max() - 5), L::max()},
        {T(-3), T(9), T(-3), T(9)},
        {T(1), T(0), T(1), T(0)}, // empty
        {L::min(), T(L::min() + 2), T(L::max() - 2), L::max()},
        {T(10), T(20), T(1), T(0)},
    };
    auto in = [](const Runs& r, T x) { return (x >= r.a0 && x <= r.a1) || (x >= r.b0 && x <= r.b1); };
    auto plainFirst = [&](const Runs& r, std::int64_t from, std::int64_t to) {
        for (std::int64_t i = from; i < to; ++i)
            if (in(r, data[static_cast<std::size_t>(i)]))
                return i;
        return to;
    };
    auto plainLast = [&](const Runs& r, std::int64_t from, std::int64_t to) {
        for (std::int64_t i = to - 1; i >= from; --i)
            if (in(r, data[static_cast<std::size_t>(i)]))
                return i;
        return from - 1;
    };
    for (const Runs& r : runs) {
        for (std::int64_t at : {-1, 300, 301, 363, 364, 555, 556, 812, 1043, 1044, 1299}) {
            std::vector<T> keep = data;
            if (at >= 0)
                data[static_cast<std::size_t>(at)] = in(r, r.a0) ? r.a0 : r.b0;
            for (std::int64_t from : {0, 1, 300, 317}) {
                for (std::int64_t to : {from, from + 1, from + 63, from + 257, std::int64_t{1300}, std::int64_t{1400}}) {
                    SCOPED_TRACE(testing::Message() << "hit " << at << " from " << from << " to " << to);
                    if (in(r, quiet))
                        continue;
                    EXPECT_EQ(zt::datrell::scan::firstIn(data.data(), from, to, r.a0, r.a1, r.b0, r.b1),
                              plainFirst(r, from, to));
                    EXPECT_EQ(zt::datrell::scan::lastIn(data.data(), from, to, r.a0, r.a1, r.b0, r.b1),
                              plainLast(r, from, to));
                }
            }
            data = keep;
        }
    }
    if constexpr (std::is_same_v<T, std::int32_t>) {
        // Four of the runs' first halves at once, 64 samples from every offset of a register.
        T lo[4], hi[4];
        for (std::size_t r = 0; r < 4; ++r) {
            lo[r] = runs[r + 2].a0;
            hi[r] = runs[r + 2].a1;
        }
        lo[0] = L::min(), hi[0] = T(L::min() + 5);
        lo[1] = T(L::max() - 5), hi[1] = L::max();
        for (std::size_t k = 0; k < 1400; k += 7)
            data[k] = k % 2 ? lo[k / 7 % 4] : hi[k / 7 % 4];
        for (std::int64_t from = 0; from + 64 <= 1400; from += 61) {
            std::uint64_t bits[4];
            zt::datrell::scan::runBits(data.data() + from, lo, hi, bits);
            for (std::size_t r = 0; r < 4; ++r) {
                std::uint64_t plain = 0;
                for (int q = 0; q < 64; ++q) {
                    const T x = data[static_cast<std::size_t>(from + q)];
                    plain |= std::uint64_t{x >= lo[r] && x <= hi[r]} << q;
                }
                EXPECT_EQ(bits[r], plain) << "from " << from << " run " << r;
            }
        }
    }
    for (std::int64_t from : {0, 3, 31}) {
        for (std::int64_t n = 1; from + n <= 1400; n += 1 + n / 3) {
            const auto b = data.begin() + from, e = b + n;
            T lo = 0, hi = 0;
            zt::datrell::scan::extremes(data.data() + from, n, lo, hi);
            EXPECT_EQ(lo, *std::min_element(b, e)) << n;
            EXPECT_EQ(hi, *std::max_element(b, e)) << n;
            EXPECT_EQ(zt::datrell::scan::lowest(data.data() + from, n), lo);
            EXPECT_EQ(zt::datrell::scan::highest(data.data() + from, n), hi);
        }
    }
}

TEST(CrossingSearch, ScanKernelsMatchPlainLoops)
{
    expectScanKernelsMatchPlainLoops<std::uint8_t>();
    expectScanKernelsMatchPlainLoops<std::int16_t>();
    expectScanKernelsMatchPlainLoops<std::int32_t>();
}

// Records far beyond the caches are scanned in pieces on several threads: an extreme in any piece,
// at a piece's edge or at the very end, is still found.
// A pass cut into more pieces than threads tells each piece its thread's worker number: every
// piece runs once, every number lies below the pass's workers, and no two pieces under way at
// once share a number (state kept per worker is then never touched by two threads).
TEST(CrossingSearch, PiecesOfAPassRunOnceEachOnWorkersThatNeverOverlap)
{
    constexpr unsigned kWorkers = zt::datrell::scan::kMaxWorkers;
    for (const unsigned pieces : {1u, 2u, 7u, 37u}) {
        SCOPED_TRACE(pieces);
        std::vector<std::atomic<int>> runs(pieces);
        std::array<std::atomic<bool>, kWorkers> busy{}, closed{};
        std::array<std::atomic<int>, kWorkers> ran{}, ends{};
        std::atomic<int> overlaps{0}, outside{0}, afterEnd{0};
        zt::datrell::scan::runPiecesOn(
            pieces,
            [&](unsigned k, unsigned worker) {
                if (worker >= std::min(pieces, kWorkers)) {
                    ++outside;
                    return;
                }
                if (busy[worker].exchange(true))
                    ++overlaps;
                if (closed[worker])
                    ++afterEnd;
                ++runs[k];
                ++ran[worker];
                // Long enough for the other threads to take pieces meanwhile.
                volatile std::uint64_t sink = 0;
                for (std::uint64_t i = 0; i < 200000; ++i)
                    sink = sink + i;
                busy[worker] = false;
            },
            [&](unsigned worker) {
                if (worker >= kWorkers) {
                    ++outside;
                    return;
                }
                if (busy[worker])
                    ++overlaps;
                closed[worker] = true;
                ++ends[worker];
            });
        EXPECT_EQ(outside.load(), 0);
        EXPECT_EQ(overlaps.load(), 0);
        EXPECT_EQ(afterEnd.load(), 0);
        for (unsigned k = 0; k < pieces; ++k)
            EXPECT_EQ(runs[k].load(), 1) << "piece " << k;
        // Each thread that ran pieces ended once, before the pass returned; no other did.
        for (unsigned w = 0; w < kWorkers; ++w)
            EXPECT_EQ(ends[w].load(), ran[w] > 0 ? 1 : 0) << "worker " << w;
    }
}

TEST(CrossingSearch, WhatAThreadThrowsAtItsEndIsThrownOnceEveryPieceHasRun)
{
    constexpr unsigned pieces = 19;
    std::vector<std::atomic<int>> runs(pieces);
    EXPECT_THROW(zt::datrell::scan::runPiecesOn(
                     pieces, [&](unsigned k, unsigned) { ++runs[k]; },
                     [](unsigned) { throw std::bad_alloc(); }),
                 std::bad_alloc);
    for (unsigned k = 0; k < pieces; ++k)
        EXPECT_EQ(runs[k].load(), 1) << "piece " << k;
}

// A pass asked for by a thread below normal priority (the measurements) runs on at most half the
// cores, whoever asks it: the rest are left to capturing and drawing.
TEST(CrossingSearch, APassOfABackgroundThreadRunsOnAtMostHalfTheCores)
{
    const unsigned cores = std::min(zt::datrell::scan::kMaxWorkers, std::max(1u, std::thread::hardware_concurrency()));
    const unsigned most = std::max(1u, cores / 2);
    for (int round = 0; round < 3; ++round) {
        bool skipped = false;
        std::array<std::atomic<bool>, zt::datrell::scan::kMaxWorkers> used{};
        std::thread background([&] {
            errno = 0;
            const auto me = static_cast<id_t>(gettid());
            const int nice = getpriority(PRIO_PROCESS, me);
            if ((nice == -1 && errno != 0) || nice >= 19 || setpriority(PRIO_PROCESS, me, nice + 1) != 0) {
                skipped = true;
                return;
            }
            // Pieces long enough that every helper there is would take some.
            zt::datrell::scan::runPiecesOn(64, [&](unsigned, unsigned worker) {
                used[worker] = true;
                volatile std::uint64_t sink = 0;
                for (std::uint64_t i = 0; i < 300000; ++i)
                    sink = sink + i;
            });
        });
        background.join();
        if (skipped)
            GTEST_SKIP() << "this thread cannot run below normal priority";
        const auto workers = static_cast<unsigned>(std::count(used.begin(), used.end(), true));
        EXPECT_GE(workers, 1u);
        EXPECT_LE(workers, most) << "round " << round;
    }
}

// A big copy is streamed past the caches a line at a time, with the bytes before the first whole
// line and after the last copied plainly: every byte arrives, none beyond the end is touched.
TEST(CrossingSearch, CopiesPastTheCachesCarryEveryByteWhereverTheyStart)
{
    constexpr std::size_t kBig = std::size_t{256} << 10;
    std::vector<unsigned char> from(kBig + 300), to(kBig + 300);
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<unsigned char>(i * 131 + 7);
    for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{63}, kBig - 1, kBig, kBig + 1, kBig + 63, kBig + 200})
        for (const std::size_t fromAt : {0, 1, 8, 63})
            for (const std::size_t toAt : {0, 3, 8, 40, 64}) {
                SCOPED_TRACE(testing::Message() << bytes << " bytes from " << fromAt << " to " << toAt);
                std::fill(to.begin(), to.end(), 0xEE);
                zt::datrell::scan::copyPastCaches(to.data() + toAt, from.data() + fromAt, bytes);
                EXPECT_TRUE(std::equal(to.begin() + toAt, to.begin() + toAt + bytes, from.begin() + fromAt));
                EXPECT_TRUE(std::all_of(to.begin(), to.begin() + toAt, [](unsigned char c) { return c == 0xEE; }));
                EXPECT_TRUE(std::all_of(to.begin() + toAt + bytes, to.end(), [](unsigned char c) { return c == 0xEE; }));
            }
}

TEST(CrossingSearch, ExtremesOfAHugeRecordAreFoundInEveryPiece)
{
    constexpr std::int64_t n = (std::int64_t{100} << 20) + 5;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(n), 100);
    for (std::int64_t at : {std::int64_t{0}, n / 4, n / 3, n / 2 - 1, n / 2, 2 * n / 3, n - 1}) {
        SCOPED_TRACE(at);
        const auto top = static_cast<std::size_t>((at + n / 2 + 1) % n);
        data[static_cast<std::size_t>(at)] = 7;
        data[top] = 201;
        std::uint8_t lo = 0, hi = 0;
        zt::datrell::scan::extremes(data.data(), n, lo, hi);
        EXPECT_EQ(lo, 7);
        EXPECT_EQ(hi, 201);
        data[static_cast<std::size_t>(at)] = 100;
        data[top] = 100;
    }
}

} // namespace

namespace {

// Whether two neighbours of a column share a position, looked at one pair at a time.
bool plainRepeats(const zt::datrell::PointColumns::KindColumn& c)
{
    for (std::size_t r = 1; r < c.size(); ++r)
        if (c.position(r) == c.position(r - 1))
            return true;
    return false;
}

} // namespace

// A column follows whether neighbours share a position as it grows (point by point, through a
// writer, by joining parts), so that a search need not look for them: whatever it says it knows must
// be what the column holds. Positions come from a few values, so that neighbours meet often, at a
// block's start and at a join too; NaN never equals itself.
TEST(PointColumns, WhatAColumnKnowsOfSharedPositionsIsWhatItHolds)
{
    using zt::datrell::PointColumns;
    std::mt19937 random(7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto position = [&] {
        const int v = static_cast<int>(random() % 40);
        return v == 0 ? nan : static_cast<double>(v / 2);
    };
    int known = 0;
    for (int round = 0; round < 400; ++round) {
        PointColumns c;
        const PointColumns::Kind k = c.kindNumber(ptUp, rtMiddleReference);
        const int steps = 1 + static_cast<int>(random() % 12);
        for (int s = 0; s < steps; ++s) {
            switch (random() % 6) {
            case 0:
                c.append(k, position(), 0.5);
                break;
            case 1: {
                std::vector<double> at(1 + random() % 150), values(at.size(), 0.5);
                // Mostly rising, as a search appends them, at times from the column's last one.
                const auto& kc = c.kind(k);
                double p = kc.size() > 0 && random() % 2 ? kc.position(kc.size() - 1) - 1.0
                                                         : static_cast<double>(random() % 4);
                for (double& x : at)
                    x = (p += static_cast<double>(random() % 3 != 0));
                PointColumns::Writer w;
                w.open(c);
                for (std::size_t i = 0; i < at.size(); ++i) {
                    w.put(c, k, at[i], values[i]);
                    w.order(c, k, 1);
                }
                w.close(c);
                break;
            }
            case 2: {
                std::vector<PointColumns> parts(1 + random() % 3);
                std::vector<PointColumns*> given;
                for (PointColumns& part : parts) {
                    const PointColumns::Kind pk = part.kindNumber(ptUp, rtMiddleReference);
                    const int n = static_cast<int>(random() % 4);
                    for (int i = 0; i < n; ++i)
                        part.append(pk, position(), 0.5);
                    given.push_back(&part);
                }
                if (random() % 2)
                    c.appendAll(given);
                else
                    for (PointColumns* part : given)
                        c.appendAll(*part);
                break;
            }
            case 3:
                if (!c.empty())
                    c.insert(random() % c.size(), zt::datrell::PointValue{position(), 0.5, ptUp, rtMiddleReference});
                break;
            case 4:
                if (!c.empty())
                    c.setPosition(random() % c.size(), position());
                break;
            default:
                if (random() % 4 == 0)
                    c.emptyKeepingRoom();
                break;
            }
            bool sure = false;
            const bool repeats = c.kind(k).repeats(sure);
            if (sure) {
                ++known;
                ASSERT_EQ(repeats, plainRepeats(c.kind(k))) << "round " << round << ", step " << s;
            }
        }
    }
    // Appending alone keeps it known: most of the steps above.
    EXPECT_GT(known, 1000);
}

// Values a column's points take: most alike, so that many columns keep one common value; zeros of
// both signs and a NaN, which compare equal or unequal where their bits do not.
const double kPointValues[] = {0.5, 0.5, 0.5, -0.0, 0.0, 2.0, std::numeric_limits<double>::quiet_NaN()};

// Columns hold the same points: the same kinds in the same order, and each kind's positions and
// values, bit for bit, spelled out or kept as one common value alike.
void expectSameColumns(const zt::datrell::PointColumns& a, const zt::datrell::PointColumns& b,
                       const std::vector<zt::datrell::PointColumns::Kind>& kinds)
{
    using zt::datrell::sameBits;
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < b.size(); ++i)
        ASSERT_EQ(a.kindAt(i), b.kindAt(i)) << "point " << i;
    for (zt::datrell::PointColumns::Kind k : kinds) {
        const auto& x = a.kind(k);
        const auto& y = b.kind(k);
        ASSERT_EQ(x.size(), y.size()) << "kind " << k;
        EXPECT_EQ(x.values() == nullptr, y.values() == nullptr) << "kind " << k;
        if (y.size() > 0 && !y.values()) {
            EXPECT_TRUE(sameBits(x.common(), y.common())) << "kind " << k;
        }
        for (std::size_t r = 0; r < y.size(); ++r) {
            ASSERT_TRUE(sameBits(x.position(r), y.position(r))) << "kind " << k << ", rank " << r;
            ASSERT_TRUE(sameBits(x.value(r), y.value(r))) << "kind " << k << ", rank " << r;
        }
    }
}

// A writer puts points straight into the columns' room, growing it, taking a column's common value
// from its first point and spelling values out when one differs. Whatever it is given, opened and
// closed at any point and over columns with points and room of their own, the columns must hold
// what appending each point alone gives.
TEST(PointColumns, AWriterLeavesWhatAppendingPointByPointLeaves)
{
    using zt::datrell::PointColumns;
    std::mt19937 random(11);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        PointColumns written, plain;
        std::vector<PointColumns::Kind> kinds;
        for (auto [type, ref] : {std::pair{ptUp, rtMiddleReference}, std::pair{ptTop, rtNone}, std::pair{ptDown, rtLowReference}}) {
            kinds.push_back(written.kindNumber(type, ref));
            plain.kindNumber(type, ref);
        }
        if (random() % 2)
            written.reserveKind(kinds[random() % 3], random() % 600, random() % 2);
        PointColumns::Writer w;
        // Now and then enough points that the room grows past its first few pages.
        const int points = round % 60 == 0 ? 40000 : static_cast<int>(random() % 700);
        // Some kinds keep one value, some change it now and then, some at every point.
        const unsigned spread = random() % 3 == 0 ? 1 : random() % 3 == 0 ? 3 : 7;
        double p = 0.0;
        std::uint64_t pending = 0;
        std::size_t pendingCount = 0, batch = 1;
        for (int i = 0; i < points; ++i) {
            const PointColumns::Kind k = kinds[random() % kinds.size()];
            p += static_cast<double>(random() % 3) * 0.25;
            const double position = random() % 50 == 0 ? nan : p;
            const double value = kPointValues[random() % spread];
            if (random() % 40 == 0) {
                // Points put in by others between the writer's runs.
                if (pendingCount > 0)
                    w.order(written, pending, pendingCount);
                pending = 0;
                pendingCount = 0;
                w.close(written);
                written.append(k, position, value);
            } else {
                if (!w.isOpen())
                    w.open(written);
                w.put(written, k, position, value);
                // The order comes a point at a time or for a few points at once.
                pending = pending | std::uint64_t{k} << (8 * pendingCount);
                if (++pendingCount >= batch) {
                    batch = 1 + random() % 8;
                    w.order(written, pending, pendingCount);
                    pending = 0;
                    pendingCount = 0;
                }
            }
            plain.append(k, position, value);
        }
        if (pendingCount > 0)
            w.order(written, pending, pendingCount);
        w.close(written);
        expectSameColumns(written, plain, kinds);
        for (PointColumns::Kind k : kinds) {
            bool sure = false;
            const bool repeats = written.kind(k).repeats(sure);
            ASSERT_TRUE(sure);
            EXPECT_EQ(repeats, plainRepeats(plain.kind(k))) << "kind " << k;
        }
    }
}

// A deep search's pieces are joined as they end: each part placed in order once those before it are,
// copied to its place on any thread (while later parts are placed, which may spell out the values of
// those copied before), and the parts past the room set aside appended afterwards. Whatever the
// parts hold and however the room falls, the columns must hold what appending every part at the end
// leaves.
TEST(PointColumns, PartsAssembledAsTheyEndHoldWhatAppendingThemAllLeaves)
{
    using zt::datrell::PointColumns;
    std::mt19937 random(23);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<PointType, enumRefType> kindsMade[] = {{ptUp, rtMiddleReference}, {ptTop, rtNone}, {ptDown, rtLowReference}};
    auto numbered = [&](PointColumns& c) {
        for (auto [type, ref] : kindsMade)
            c.kindNumber(type, ref);
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        struct Point {
            PointColumns::Kind kind;
            double position, value;
        };
        // Parts of a few points to thousands, some without a kind or without any point; a kind keeps
        // one value in some parts and not in others.
        std::vector<std::vector<Point>> parts(1 + random() % 12);
        double p = 0.0;
        for (auto& part : parts) {
            const unsigned spread = random() % 3 == 0 ? 1 : random() % 3 == 0 ? 3 : 7;
            const int points = random() % 5 == 0 ? 0 : static_cast<int>(random() % (random() % 4 == 0 ? 5000 : 60));
            const unsigned kinds = 1 + random() % 3;
            for (int i = 0; i < points; ++i) {
                p += static_cast<double>(random() % 3) * 0.25;
                part.push_back({static_cast<PointColumns::Kind>(random() % kinds),
                                random() % 50 == 0 ? nan : p, kPointValues[random() % spread]});
            }
        }
        auto made = [&](std::vector<PointColumns>& columns) {
            columns.resize(parts.size());
            for (std::size_t j = 0; j < parts.size(); ++j) {
                numbered(columns[j]);
                for (const Point& q : parts[j])
                    columns[j].append(q.kind, q.position, q.value);
            }
        };
        std::vector<PointColumns> plainParts, assembledParts;
        made(plainParts);
        made(assembledParts);
        PointColumns plain, assembled;
        numbered(plain);
        numbered(assembled);
        std::vector<PointColumns*> all;
        for (PointColumns& c : plainParts)
            all.push_back(&c);
        plain.appendAll(all);

        // Room for all points, or too little for some part on.
        std::vector<std::size_t> room(3, 0);
        for (const auto& part : parts)
            for (const Point& q : part)
                ++room[q.kind];
        if (random() % 3 == 0)
            room[random() % 3] /= 1 + random() % 3;
        PointColumns::Assembly assembly;
        ASSERT_TRUE(assembly.open(assembled, room));
        std::vector<PointColumns::Assembly::Place> places(parts.size());
        std::vector<PointColumns*> unplaced;
        std::vector<std::size_t> placed;
        for (std::size_t j = 0; j < parts.size(); ++j) {
            if (unplaced.empty() && assembly.place(assembledParts[j], places[j])) {
                placed.push_back(j);
                // Now and then copied at once, before the later parts are placed.
                if (random() % 3 == 0) {
                    assembly.copy(assembledParts[j], places[j]);
                    placed.pop_back();
                }
            } else {
                unplaced.push_back(&assembledParts[j]);
            }
        }
        // The rest copied in any order, on threads of their own.
        std::shuffle(placed.begin(), placed.end(), random);
        std::vector<std::thread> copying;
        for (std::size_t j : placed)
            copying.emplace_back([&, j] { assembly.copy(assembledParts[j], places[j]); });
        for (std::thread& t : copying)
            t.join();
        assembly.close();
        if (!unplaced.empty())
            assembled.appendAll(unplaced);

        expectSameColumns(assembled, plain, {0, 1, 2});
        for (PointColumns::Kind k = 0; k < 3; ++k) {
            const auto& a = assembled.kind(k);
            const auto& b = plain.kind(k);
            bool aKnown = false, bKnown = false;
            const bool aRepeats = a.repeats(aKnown), bRepeats = b.repeats(bKnown);
            EXPECT_EQ(aKnown, bKnown) << "kind " << k;
            EXPECT_EQ(aRepeats, bRepeats) << "kind " << k;
        }
        // Every part is left empty.
        for (const PointColumns& c : assembledParts)
            EXPECT_EQ(c.size(), 0u);
    }
}

// The room a search's pieces take from one mapping: slices never overlap and are aligned as asked,
// the arena running out sends the columns back to room of their own, every slice goes back to the
// system by itself, and what no column took goes with the arena.
TEST(PointColumns, AnArenaHandsOutSlicesThatEachGoBackOnTheirOwn)
{
    using zt::datrell::ColumnArena;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t huge = std::size_t{2} << 20;
    auto mapped = [&](const void* p, std::size_t bytes) {
        std::vector<unsigned char> in((bytes + page - 1) / page);
        return mincore(const_cast<void*>(p), bytes, in.data()) == 0;
    };
    struct Slice {
        char* at;
        std::size_t bytes;
    };
    std::vector<Slice> slices;
    char* first = nullptr;
    {
        ColumnArena arena(3 * huge);
        // Columns of a few hundred KiB, as a dense search's pieces reserve them.
        for (std::size_t bytes : {std::size_t{300} << 10, std::size_t{260} << 10}) {
            void* p = arena.take(bytes, page);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % page, 0u);
            slices.push_back({static_cast<char*>(p), bytes});
        }
        // More than the arena has left is not taken from it, nor does asking use any of it up.
        EXPECT_EQ(arena.take(3 * huge, huge), nullptr);
        first = slices.front().at;
        // Aligned to a huge page: the room skipped to get there is given back at once.
        void* aligned = arena.take(huge, huge);
        ASSERT_NE(aligned, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % huge, 0u);
        slices.push_back({static_cast<char*>(aligned), huge});
        const char* skipped = slices[1].at + slices[1].bytes;
        ASSERT_LT(skipped, slices[2].at);
        EXPECT_FALSE(mapped(skipped, page));
        for (std::size_t a = 0; a < slices.size(); ++a)
            for (std::size_t b = a + 1; b < slices.size(); ++b)
                EXPECT_TRUE(slices[a].at + slices[a].bytes <= slices[b].at || slices[b].at + slices[b].bytes <= slices[a].at)
                    << "slices " << a << " and " << b << " overlap";

        // Under a Use, a column's room comes from the arena while it lasts, and from the system after.
        auto inArena = [&](const void* p) { return static_cast<const char*>(p) >= first && static_cast<const char*>(p) < first + 3 * huge; };
        {
            const ColumnArena::Use use(arena);
            void* inside = zt::datrell::columnRoom(page);
            ASSERT_NE(inside, nullptr);
            EXPECT_TRUE(inArena(inside));
            slices.push_back({static_cast<char*>(inside), page});
            void* beyond = zt::datrell::columnRoom(3 * huge);
            ASSERT_NE(beyond, nullptr);
            EXPECT_FALSE(inArena(beyond));
            std::memset(beyond, 1, 3 * huge);
            zt::datrell::freeColumnRoom(beyond, 3 * huge);
        }
        // Outside the Use nothing comes from the arena: its next page is still there to take.
        void* own = zt::datrell::columnRoom(page);
        void* next = arena.take(page, page);
        EXPECT_EQ(next, slices.back().at + page);
        slices.push_back({static_cast<char*>(next), page});
        zt::datrell::freeColumnRoom(own, page);
        for (const Slice& s : slices)
            std::memset(s.at, 7, s.bytes);
    }
    // Slices outlive their arena and are each let go of on their own.
    for (const Slice& s : slices) {
        EXPECT_TRUE(mapped(s.at, s.bytes));
        EXPECT_EQ(s.at[s.bytes - 1], 7);
    }
    const Slice last = slices.back();
    EXPECT_FALSE(mapped(last.at + last.bytes, page)) << "room nobody took stays mapped after the arena";
    for (const Slice& s : slices) {
        zt::datrell::freeColumnRoom(s.at, s.bytes);
        EXPECT_FALSE(mapped(s.at, s.bytes));
    }
}
