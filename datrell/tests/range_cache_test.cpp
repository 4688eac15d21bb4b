// When a range searches, builds and computes again: its crossing search, cycles, parameters,
// statistics and flat levels against every key they depend on; the points it finds; and the order
// in which it lets its objects go. Counting fakes take the place of the point, cycle and parameter
// collections through the range's makers.
#include "measure_factory.h"
#include "rangefixture.h"
#include "vornimpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace rangefixture;
using zt::datrell::defaultMeasureFactory;
using zt::datrell::measureFactory;

// One point that the next crossing search will produce. Rows must be listed by rising position,
// because the fake's find methods return the first match in list order and do not look for the
// nearest.
struct Known {
    double position;
    PointType type;
    enumRefType ref;
};

// What the fakes saw.
struct Seen {
    // Raised once per GetCrossPoints call, so an unchanged count between two requests shows that
    // the second was served from the range's cache.
    int searches = 0;
    HRESULT status = S_OK;
    // Slot t holds the level passed for the reference type numbered t + 1; the tests rely on that
    // shift when they compare.
    double levels[3] = {0, 0, 0};
    double window[2] = {0, 0};
    std::vector<Known> known;
    // Filled by the fakes' destructors and by CheckAll, in the order in which they run.
    std::vector<std::string> log;
};
// Global because the makers and destructors have no access to the test object. SetUp resets it,
// not TearDown, since fakes destroyed during TearDown still write to the log.
Seen gSeen;

// What the fake collection answers when no point qualifies: a status of its own, to show that the
// range hands on the search's answer.
constexpr HRESULT kNothing = E_HANDLE;

// Builds the table by value. Each fake keeps the result in a function-local static, so it is built
// on first use and the reference handed out by dispatchTable stays valid.
template <class T>
zt::com::DispatchTable<T> collectionTable()
{
    zt::com::DispatchTable<T> t;
    T::addCollectionMembers(t);
    return t;
}

// A crossing collection that counts its searches and holds the known points once searched.
class FakePoints final : public zt::com::Object<FakePoints, IVornComCollectionImpl<FakePoints, IVornPoints, IVornPoint>,
                                                zt::com::SupportErrorInfoImpl<IVornPoints>> {
public:
    ~FakePoints() override { gSeen.log.push_back("points gone"); }
    static const zt::com::DispatchTable<FakePoints>& dispatchTable()
    {
        static const auto t = collectionTable<FakePoints>();
        return t;
    }
    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    // Members that these tests do not need answer E_NOTIMPL, so code that came to depend on one
    // would get a failure and not plausible data.
    HRESULT get_Item(std::int32_t, IVornPoint**) override { return E_NOTIMPL; }
    HRESULT get_DefaultSorting(PointSortBy*) override { return E_NOTIMPL; }
    HRESULT put_DefaultSorting(PointSortBy) override { return E_NOTIMPL; }
    HRESULT get_Record(std::int32_t* p) override { return (*p = record, S_OK); }
    HRESULT put_Record(std::int32_t v) override { return (record = v, S_OK); }
    HRESULT get_DataID(std::int32_t* p) override { return (*p = dataId, S_OK); }
    HRESULT put_DataID(std::int32_t v) override { return (dataId = v, S_OK); }
    HRESULT Add(double, double, PointType, enumRefType) override { return E_NOTIMPL; }
    HRESULT FindPoint(std::int32_t, std::int32_t, PointType, IVornPoint**) override { return E_NOTIMPL; }
    // Notes the arguments, then turns each known row into a point. It appends without clearing, so
    // a second search on the same collection would hold every point twice; the tests expect each
    // search to come with a new collection. The status is whatever the test chose, even when
    // points were added.
    HRESULT GetCrossPoints(IRange*, double l1, double l2, double l3, double s, double f) override
    {
        ++gSeen.searches;
        gSeen.levels[0] = l1;
        gSeen.levels[1] = l2;
        gSeen.levels[2] = l3;
        gSeen.window[0] = s;
        gSeen.window[1] = f;
        for (const Known& k : gSeen.known) {
            ComPtr<IVornPoint> p;
            // Asks the default factory directly, so the points are real ones whatever
            // measureFactory() holds at the time.
            defaultMeasureFactory().newPoint(p.put());
            p->put_Position(k.position);
            p->put_Type(k.type);
            p->put_ReferenceType(k.ref);
            points.push_back(p);
        }
        return gSeen.status;
    }
    // Strictly beyond the given position, so that searching again from a point just found moves on
    // and does not return it again: from 30, a middle crossing is next found at 50. Copying the
    // ComPtr before detaching leaves the collection's own reference in place and gives the caller
    // one to release.
    HRESULT FindPointByPosition(double at, PointType type, enumRefType ref, IVornPoint** pp) override
    {
        *pp = nullptr;
        for (const ComPtr<IVornPoint>& p : points)
            if (position(p) > at && matches(p, type, ref))
                return (*pp = ComPtr<IVornPoint>(p).detach(), S_OK);
        return kNothing;
    }
    // The mirror image: walks from the back and takes the first match strictly before the
    // position. From 25 with middle crossings at 10, 20, 30 and 50, it passes 50 and 30 and
    // returns 20.
    HRESULT RFindPointByPosition(double at, PointType type, enumRefType ref, IVornPoint** pp) override
    {
        *pp = nullptr;
        for (auto it = points.rbegin(); it != points.rend(); ++it)
            if (position(*it) < at && matches(*it, type, ref))
                return (*pp = ComPtr<IVornPoint>(*it).detach(), S_OK);
        return kNothing;
    }

    std::int32_t record = -2;
    std::int32_t dataId = 0;
    std::vector<ComPtr<IVornPoint>> points;

private:
    static double position(const ComPtr<IVornPoint>& p)
    {
        double v = 0;
        p->get_Position(&v);
        return v;
    }
    // The type is compared as a bit mask and the reference exactly. A request for ptCross can
    // therefore match both ptUp and ptDown points, while a point at the high reference is not
    // found when the middle one is asked for.
    static bool matches(const ComPtr<IVornPoint>& p, PointType type, enumRefType ref)
    {
        PointType t{};
        enumRefType r{};
        p->get_Type(&t);
        p->get_ReferenceType(&r);
        return (t & type) != 0 && r == ref;
    }
};

// Holds no cycles that a test reads; what counts is its identity, which shows whether the range
// built again, and the moment it is destroyed.
class FakeCycles final : public zt::com::Object<FakeCycles, IVornComCollectionImpl<FakeCycles, ICycles, ICycle>,
                                                zt::com::SupportErrorInfoImpl<ICycles>> {
public:
    ~FakeCycles() override { gSeen.log.push_back("cycles gone"); }
    static const zt::com::DispatchTable<FakeCycles>& dispatchTable()
    {
        static const auto t = collectionTable<FakeCycles>();
        return t;
    }
    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    HRESULT get_Item(std::int32_t index, ICycle** pp) override { return ItemAt(index, pp); }
    HRESULT get_DataID(std::int32_t* p) override { return p ? (*p = 0, S_OK) : E_POINTER; }
};

class FakeParameters final
    : public zt::com::Object<FakeParameters, IVornComCollectionImpl<FakeParameters, IVornParameters, IVornParameter>,
                             zt::com::SupportErrorInfoImpl<IVornParameters>> {
public:
    ~FakeParameters() override { gSeen.log.push_back("parameters gone"); }
    static const zt::com::DispatchTable<FakeParameters>& dispatchTable()
    {
        static const auto t = collectionTable<FakeParameters>();
        return t;
    }
    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    HRESULT get_Item(VARIANT, IVornParameter**) override { return E_NOTIMPL; }
    HRESULT CheckAll(std::int32_t check) override
    {
        // Logged with its argument so that the release test can see that the call comes while the
        // collection is still alive.
        gSeen.log.push_back("CheckAll " + std::to_string(check));
        return S_OK;
    }
    // The cycle asked for, times ten.
    HRESULT get_Value(VARIANT, VARIANT cycle, VARIANT* out) override
    {
        // Reads lVal without looking at vt, so the caller has to pass the cycle as VT_I4. The
        // first argument has no influence: cycle 3 gives 30.0 for any parameter.
        out->vt = VT_R8;
        out->dblVal = 10.0 * cycle.lVal;
        return S_OK;
    }
};

class RangeCaches : public ::testing::Test {
protected:
    // The makers are replaced before the buffer and range exist, so nothing made earlier can be
    // holding a real collection.
    void SetUp() override
    {
        gSeen = Seen{};
        measureFactory().newPoints = [](IVornPoints** pp) {
            return FakePoints::createInstance(IID_IVornPoints, reinterpret_cast<void**>(pp));
        };
        measureFactory().buildCycles = [](IRange* range, ICycles** pp) {
            // QueryInterface gives the caller its own reference; the local one goes at the return.
            // The output is filled although the status is a failure, and get_Cycles is still
            // expected to answer S_OK with this collection.
            ComPtr<FakeCycles> c = FakeCycles::create();
            c->SetParent(range);
            c->QueryInterface(IID_ICycles, reinterpret_cast<void**>(pp));
            return E_FAIL; // no period: the collection is kept all the same
        };
        measureFactory().newParameters = [](IRange* range, IVornParameters** pp) {
            ComPtr<FakeParameters> c = FakeParameters::create();
            c->SetParent(range);
            return c->QueryInterface(IID_IVornParameters, reinterpret_cast<void**>(pp));
        };
        Shape s{dtInt16, 2048, 1, -2, 2, 12};
        s.records = 2;
        // The records differ in their lower level, -1.0 against -1.5, so switching records really
        // changes the data under the range.
        buffer = makeBuffer(s, 4097, [](std::int32_t record, std::int64_t i) {
            return square(i, 128, record == 0 ? -1.0 : -1.5, 1.0);
        });
        range = rangeOf(buffer.get(), 0.0, 0.0);
    }
    // Objects go first, then the factory is put back. The factory is shared by the whole program,
    // so without the last step later tests would be given these fakes.
    void TearDown() override
    {
        range = nullptr;
        buffer = nullptr;
        measureFactory() = defaultMeasureFactory();
    }

    // Checks for an exact status, since S_FALSE also counts as success, and for a collection being
    // handed out whichever status comes with it.
    ComPtr<IVornPoints> crossings(HRESULT expected)
    {
        ComPtr<IVornPoints> p;
        EXPECT_EQ(range->GetReferenceCrossPoints(p.put()), expected);
        EXPECT_TRUE(p);
        return p;
    }

    ComPtr<IVornBuffer> buffer;
    ComPtr<IRange> range;
};

TEST_F(RangeCaches, OneCrossingSearchPerChangeOfAnyKey)
{
    EXPECT_EQ(range->InvalidateCrossPoints(), S_FALSE); // nothing cached yet
    // The search's status is kept and answered again with the cached collection.
    gSeen.status = S_FALSE;
    // S_FALSE is used because a cache that simply answered S_OK on the second call would otherwise
    // go unnoticed.
    ComPtr<IVornPoints> first = crossings(S_FALSE);
    EXPECT_EQ(gSeen.searches, 1);
    EXPECT_EQ(crossings(S_FALSE), first);
    EXPECT_EQ(gSeen.searches, 1);
    // It searched with the range's window and reference levels.
    double start = 0, finish = 0;
    range->get_Start(&start);
    range->get_Finish(&finish);
    EXPECT_EQ(gSeen.window[0], start);
    EXPECT_EQ(gSeen.window[1], finish);
    for (int t = 0; t < 3; ++t) {
        double level = 0;
        range->get_ReferenceValue(static_cast<enumRefType>(t + 1), &level);
        EXPECT_EQ(gSeen.levels[t], level) << t;
    }

    gSeen.status = S_OK;
    // The rows run on one range and their effects add up, so each must move its key away from the
    // value left by the rows before. The last row gets S_OK only because the row before it left a
    // cached collection; with none, InvalidateCrossPoints answers S_FALSE, as checked at the top.
    const struct {
        const char* change;
        std::function<HRESULT(IVornBuffer*, IRange*)> apply;
    } changes[] = {
        {"Start", [](IVornBuffer*, IRange* r) { return r->put_Start(100.0); }},
        {"Finish", [](IVornBuffer*, IRange* r) { return r->put_Finish(4000.0); }},
        {"low fraction", [](IVornBuffer*, IRange* r) { return r->put_Reference(rtLowReference, 0.2); }},
        {"middle fraction", [](IVornBuffer*, IRange* r) { return r->put_Reference(rtMiddleReference, 0.6); }},
        {"high fraction", [](IVornBuffer*, IRange* r) { return r->put_Reference(rtHighReference, 0.8); }},
        {"method", [](IVornBuffer*, IRange* r) { return r->put_CalculateReferencesMethod(crmMinMax); }},
        {"data", [](IVornBuffer* b, IRange*) { return b->BufferChanged(); }},
        {"record", [](IVornBuffer* b, IRange*) { return b->put_CurrentRecord(1); }},
        {"invalidation", [](IVornBuffer*, IRange* r) { return r->InvalidateCrossPoints(); }},
    };
    // Keeping the old collection alive matters: if it were freed, the new one could be given the
    // same address and the pointer comparison would fail by chance.
    ComPtr<IVornPoints> previous = first;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        const int before = gSeen.searches;
        ASSERT_EQ(c.apply(buffer.get(), range.get()), S_OK);
        // The first request after a change must search exactly once, and the repeat below must
        // return the same collection without searching.
        ComPtr<IVornPoints> now = crossings(S_OK);
        EXPECT_EQ(gSeen.searches, before + 1);
        EXPECT_NE(now, previous);
        EXPECT_EQ(crossings(S_OK), now);
        EXPECT_EQ(gSeen.searches, before + 1);
        previous = now;
    }
}

TEST_F(RangeCaches, StatisticsAndFlatLevelsFollowTheDataOnlyWhenItIsMarkedChanged)
{
    // These reads fill the caches before the samples are overwritten. Without them the later reads
    // would compute from the new data and prove nothing about what was kept.
    const Stats before = statsOf(range.get());
    const Flat flatBefore = flatOf(range.get());
    ASSERT_EQ(flatBefore.status, S_OK);
    ASSERT_NEAR(flatBefore.top, 1.0, 0.002);

    // Rewrite record 0 as a square between -0.5 and +1.5 V.
    std::intptr_t data = 0;
    ASSERT_EQ(buffer->get_Data(&data), S_OK);
    // Must agree with the shape SetUp gave the buffer, because store uses it to write the samples.
    const Shape s{dtInt16, 2048, 1, -2, 2, 12};
    for (std::int64_t i = 0; i < 4097; ++i)
        store(s, reinterpret_cast<void*>(data), i, square(i, 128, -0.5, 1.5));

    // The samples have been changed through the raw address, which the range is not told about, so
    // the flat top still reads about 1.0 although the data now reaches 1.5.
    const Stats kept = statsOf(range.get());
    EXPECT_EQ(kept.max, before.max);
    EXPECT_EQ(kept.mean, before.mean);
    EXPECT_EQ(flatOf(range.get()).top, flatBefore.top);

    ASSERT_EQ(buffer->BufferChanged(), S_OK);
    const Stats now = statsOf(range.get());
    EXPECT_NEAR(now.max, 1.5, 1e-12);
    // Equal shares of both levels give (-0.5 + 1.5) / 2 = 0.5, where the old square averaged 0, so
    // the mean also tells old data from new.
    EXPECT_NEAR(now.mean, 0.5, 1e-12);
    const Flat flatNow = flatOf(range.get());
    EXPECT_NEAR(flatNow.top, 1.5, 0.002);
    EXPECT_NEAR(flatNow.base, -0.5, 0.002);
}

TEST_F(RangeCaches, CyclesFollowTheWindowDataAndRecordWhileParametersStay)
{
    ComPtr<ICycles> cycles;
    ASSERT_EQ(range->get_Cycles(cycles.put()), S_OK);
    ComPtr<IVornParameters> parameters;
    ASSERT_EQ(range->get_Parameters(parameters.put()), S_OK);

    // newCycles says whether the step must yield a different cycle collection. A reference
    // fraction forces a new crossing search but leaves the cycles alone; the parameters collection
    // must survive every step.
    const struct {
        const char* change;
        std::function<HRESULT(IVornBuffer*, IRange*)> apply;
        bool newCycles;
    } steps[] = {
        {"nothing", [](IVornBuffer*, IRange*) { return S_OK; }, false},
        {"Start", [](IVornBuffer*, IRange* r) { return r->put_Start(50.0); }, true},
        {"reference fraction", [](IVornBuffer*, IRange* r) { return r->put_Reference(rtLowReference, 0.3); }, false},
        {"record", [](IVornBuffer* b, IRange*) { return b->put_CurrentRecord(1); }, true},
        {"data", [](IVornBuffer* b, IRange*) { return b->BufferChanged(); }, true},
        {"Finish", [](IVornBuffer*, IRange* r) { return r->put_Finish(3000.0); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        ASSERT_EQ(step.apply(buffer.get(), range.get()), S_OK);
        ComPtr<ICycles> now;
        ASSERT_EQ(range->get_Cycles(now.put()), S_OK);
        // Compared with the collection of the step before, which is still held here, so a new one
        // cannot share its address. Only then does the new one take its place.
        EXPECT_EQ(now != cycles, step.newCycles);
        cycles = now;
        ComPtr<IVornParameters> same;
        ASSERT_EQ(range->get_Parameters(same.put()), S_OK);
        EXPECT_EQ(same, parameters);
    }

    // ParameterValue asks the collection.
    Variant index, cycle, value;
    index.vt = VT_I4;
    index.lVal = 1;
    cycle.vt = VT_I4;
    cycle.lVal = 3;
    ASSERT_EQ(range->get_ParameterValue(index, cycle, &value), S_OK);
    EXPECT_EQ(value.vt, VT_R8);
    EXPECT_EQ(value.dblVal, 30.0);
}

TEST_F(RangeCaches, ARangeLetsItsObjectsGoInOrder)
{
    ComPtr<ICycles> cycles;
    ComPtr<IVornParameters> parameters;
    ComPtr<IVornPoints> points;
    ASSERT_EQ(range->get_Cycles(cycles.put()), S_OK);
    ASSERT_EQ(range->get_Parameters(parameters.put()), S_OK);
    range->GetReferenceCrossPoints(points.put());
    // The test's own references have to go first; otherwise they would keep the fakes alive past
    // the range and the order seen would be the test's, not the range's.
    cycles = nullptr;
    parameters = nullptr;
    points = nullptr;
    // Drops whatever was logged while the objects were being made, so that only the release is
    // compared.
    gSeen.log.clear();

    ComPtr<IRanges> ranges;
    ASSERT_EQ(buffer->get_Ranges(ranges.put()), S_OK);
    range = nullptr;
    ranges = nullptr;
    buffer = nullptr; // the collection, and with it the range, goes with the buffer
    // The whole log is compared, so an additional or repeated entry fails as well as a wrong
    // order. CheckAll has to come before the parameters go, as it is a call on that collection.
    const std::vector<std::string> expected = {"cycles gone", "CheckAll 0", "parameters gone", "points gone"};
    EXPECT_EQ(gSeen.log, expected);
}

TEST_F(RangeCaches, FindPointMakesMarkersAndStepsThroughMatches)
{
    // Set before the first FindPoint, because the search copies these rows into the collection and
    // later changes would not reach a cached one.
    gSeen.known = {
        {10, ptUp, rtMiddleReference},   {20, ptDown, rtMiddleReference}, {30, ptUp, rtMiddleReference},
        {40, ptTop, rtNone},             {50, ptDown, rtMiddleReference}, {60, ptUp, rtHighReference},
    };
    // The window begins between the crossings at 20 and 30. Without a start point the search sets
    // out from 25, so backward steps reach points that lie before the window.
    ASSERT_EQ(range->put_Start(25.0), S_OK);
    ASSERT_EQ(range->put_Finish(90.0), S_OK);
    ComPtr<IVornPoint> from35;
    ASSERT_EQ(defaultMeasureFactory().newPoint(from35.put()), S_OK);
    from35->put_Position(35.0);

    // For crossings and peaks, the sign of n gives the direction and its size the number of
    // matches to step: 2 goes to 30 and then 50, -2 to 20 and then 10. Zero is refused with
    // E_FAIL, while running out of matches hands on kNothing: the third middle crossing does not
    // exist, as 60 belongs to the high reference. For start and end markers n has no effect.
    const struct {
        std::int32_t n;
        PointType type;
        enumRefType ref;
        IVornPoint* start;
        HRESULT status;
        double position; // of the point found (unused without one)
    } rows[] = {
        {0, ptTrig, rtNone, nullptr, S_OK, 0.0},
        {1, ptTrig, rtMiddleReference, nullptr, S_OK, 0.0},
        {0, ptStart, rtNone, nullptr, S_OK, 25.0},
        {5, ptEnd, rtNone, nullptr, S_OK, 90.0},
        {-3, ptStart, rtNone, from35.get(), S_OK, 25.0},
        {0, ptCross, rtMiddleReference, nullptr, E_FAIL, 0},
        {1, ptCross, rtMiddleReference, nullptr, S_OK, 30.0},
        {2, ptCross, rtMiddleReference, nullptr, S_OK, 50.0},
        {-1, ptCross, rtMiddleReference, nullptr, S_OK, 20.0},
        {-2, ptCross, rtMiddleReference, nullptr, S_OK, 10.0},
        {1, ptCross, rtMiddleReference, from35.get(), S_OK, 50.0},
        {-1, ptCross, rtMiddleReference, from35.get(), S_OK, 30.0},
        {1, ptPeak, rtNone, nullptr, S_OK, 40.0},
        {1, ptUp, rtHighReference, nullptr, S_OK, 60.0},
        {3, ptCross, rtMiddleReference, nullptr, kNothing, 0},
        {-3, ptCross, rtMiddleReference, nullptr, kNothing, 0},
        {1, ptBottom, rtNone, nullptr, kNothing, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("n " + std::to_string(row.n) + " type " + std::to_string(row.type) + " ref " +
                     std::to_string(row.ref) + (row.start ? " from 35" : ""));
        // A pointer that is neither null nor valid, so the failing rows show that FindPoint itself
        // clears the output.
        IVornPoint* found = reinterpret_cast<IVornPoint*>(0x1);
        EXPECT_EQ(range->FindPoint(row.n, row.type, row.ref, row.start, &found), row.status);
        ComPtr<IVornPoint> held;
        if (FAILED(row.status)) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        // The holder takes its own reference before the one returned by FindPoint is released. The
        // other way round, a marker that nobody else holds would be destroyed before it is read.
        held = found;
        found->Release();
        double position = -1;
        held->get_Position(&position);
        EXPECT_EQ(position, row.position);
        // Chosen by enum value: types numbered from ptStart upwards are checked as markers. The
        // variables start with values other than the expected ones, so a getter that writes
        // nothing is noticed.
        if (row.type >= ptStart) {
            PointType type{};
            enumRefType ref = rtHighReference;
            double value = -1;
            held->get_Type(&type);
            held->get_ReferenceType(&ref);
            held->get_Value(&value);
            EXPECT_EQ(type, row.type);
            EXPECT_EQ(ref, rtNone);
            EXPECT_EQ(value, 0.0);
        }
    }
    // Every marker is a point of its own; every search ran on the one cached collection.
    ComPtr<IVornPoint> a, b;
    // Both markers are held at once, so different addresses do mean different objects.
    ASSERT_EQ(range->FindPoint(0, ptTrig, rtNone, nullptr, a.put()), S_OK);
    ASSERT_EQ(range->FindPoint(0, ptTrig, rtNone, nullptr, b.put()), S_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(gSeen.searches, 1);
}

} // namespace
