// The buffer's range collection: the default range that follows the buffer's axis, adding and
// finding ranges by cookie, window puts, and ranges that outlive their buffer.
#include "com/com.h"
#include "datrell.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

namespace {

// Creates buffers, ranges and range collections through COM and checks windows, identity, lifetime
// and return codes. A buffer leads to its ranges by cookie or through its collection, and each
// range leads back to both. Range and collection do not keep the buffer alive, while the reference
// fractions and their method are kept in the buffer and shared by its ranges. None of the buffers
// here is given samples, so where statistics are asked for, failure is the expected answer. The
// tests share no state; each builds its own objects.
ComPtr<IVornBuffer> newBuffer(double start, double finish)
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    if (b) {
        EXPECT_EQ(b->put_Start(start), S_OK);
        EXPECT_EQ(b->put_Finish(finish), S_OK);
    }
    return b;
}

// Equality compares the doubles exactly. That works because the expected edges are values that
// were put in, or buffer edges, and not results of arithmetic.
struct Window {
    double start, finish;
    bool operator==(const Window&) const = default;
};
// Lets a failed comparison print the window as its two edges.
std::ostream& operator<<(std::ostream& os, const Window& w) { return os << "[" << w.start << ", " << w.finish << "]"; }

// The return codes are dropped. An edge that a getter leaves unwritten stays at -99, which no
// expected window contains, so the comparison fails instead.
Window windowOf(IRange* r)
{
    Window w{-99, -99};
    r->get_Start(&w.start);
    r->get_Finish(&w.finish);
    return w;
}

// Cookie 0 names the default range. The test holds one range object throughout and sees its window
// move with each put on the buffer, so the range is updated in place and not replaced.
TEST(Ranges, TheDefaultRangeFollowsTheBufferAxis)
{
    ComPtr<IVornBuffer> b;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    ASSERT_EQ(b->put_Finish(10.0), S_OK);
    ComPtr<IRange> zero;
    ASSERT_EQ(b->get_Range(0, zero.put()), S_OK);
    // The Finish put made the collection, after storing the new Finish.
    EXPECT_EQ(windowOf(zero.get()), (Window{0, 10}));

    // The held range goes from [0, 10] to [2, 10] here and to [2, 8] after the next put; each put
    // moves just its own edge.
    ASSERT_EQ(b->put_Start(2.0), S_OK);
    EXPECT_EQ(windowOf(zero.get()), (Window{2, 10}));
    ASSERT_EQ(b->put_Finish(8.0), S_OK);
    EXPECT_EQ(windowOf(zero.get()), (Window{2, 8}));

    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.put()), S_OK);
    std::int32_t count = 0;
    ranges->get_Count(&count);
    EXPECT_EQ(count, 1);
    ComPtr<IRange> active;
    // With nothing added, the active item is the default range itself, the same object that cookie
    // 0 gives.
    EXPECT_EQ(ranges->get_ActiveItem(active.put()), S_OK);
    EXPECT_EQ(active, zero);

    // Range -> collection -> buffer.
    ComPtr<IVornBuffer> owner;
    EXPECT_EQ(zero->get_Buffer(owner.put()), S_OK);
    EXPECT_EQ(owner, b);
    EXPECT_EQ(ranges->get_Buffer(owner.put()), S_OK);
    EXPECT_EQ(owner, b);
    ComPtr<IDispatch> parent;
    EXPECT_EQ(zero->get_Parent(parent.put()), S_OK);
    // The two pointers have different interface types, so object identity is compared and not the
    // addresses.
    EXPECT_TRUE(zt::com::sameObject(parent.get(), ranges.get()));
}

// A request is matched on cookie and window together: the same pair gives the existing range, and
// another cookie gives a new one even for the same window. Add takes a window beyond the buffer as
// given, whereas later puts on that range are held to the axis.
TEST(Ranges, AddReusesAnIdenticalRequestAndKeepsOutsideWindows)
{
    ComPtr<IVornBuffer> b = newBuffer(0, 10);
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.put()), S_OK);

    ComPtr<IRange> whole, again, other, outside;
    // A window of 0, 0 asks for the whole axis, so the range reports [0, 10]. Repeating the 0, 0
    // request still finds it, although its window now reads differently from the request.
    ASSERT_EQ(ranges->Add(7, 0.0, 0.0, whole.put()), S_OK);
    EXPECT_EQ(windowOf(whole.get()), (Window{0, 10}));
    ASSERT_EQ(ranges->Add(7, 0.0, 0.0, again.put()), S_OK);
    EXPECT_EQ(again, whole);
    ASSERT_EQ(ranges->Add(8, 0.0, 0.0, other.put()), S_OK);
    EXPECT_NE(other, whole);

    ASSERT_EQ(ranges->Add(9, -5.0, 20.0, outside.put()), S_OK);
    EXPECT_EQ(windowOf(outside.get()), (Window{-5, 20}));
    std::int32_t count = 0;
    ranges->get_Count(&count);
    EXPECT_EQ(count, 4); // cookie 0, 7, 8, 9

    // Puts clamp to the buffer and swap edges that cross.
    const struct {
        bool start;
        double value;
        Window after;
    } puts[] = {
        {true, -3.0, {0, 20}}, {false, 25.0, {0, 10}}, {true, 4.0, {4, 10}},
        {false, 1.0, {1, 4}},  {true, 9.0, {4, 9}},
    };
    // The rows build on each other, so their order matters. From [-5, 20], Start -3 clamps to 0
    // and leaves Finish at 20; Finish 25 clamps to 10; Start 4 fits. Finish 1 lies below Start 4,
    // so the edges swap to [1, 4]; Start 9 lies above Finish 4 and gives [4, 9].
    for (const auto& p : puts) {
        EXPECT_EQ(p.start ? outside->put_Start(p.value) : outside->put_Finish(p.value), S_OK);
        EXPECT_EQ(windowOf(outside.get()), p.after) << (p.start ? "Start " : "Finish ") << p.value;
    }

    ComPtr<IRange> item;
    // Indexes count from 1 and the default range comes first. With four ranges, 5 is past the end
    // and 2 is the first one added, cookie 7.
    EXPECT_EQ(ranges->get_Item(5, item.put()), E_FAIL);
    EXPECT_EQ(item, nullptr);
    ASSERT_EQ(ranges->get_Item(2, item.put()), S_OK);
    EXPECT_EQ(item, whole);
}

// Two cookies that agree in their low 32 bits must stay apart when ranges are added, found and
// read back. The shifts need a 64-bit intptr_t.
TEST(Ranges, CookiesArePointerSized)
{
    ComPtr<IVornBuffer> b = newBuffer(0, 1);
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.put()), S_OK);
    const std::intptr_t low = 0x12345678;
    // Only bit 40 differs from the other cookie, and both ranges get the same window. If the
    // cookie were cut to 32 bits, the second Add would match the first request and return the same
    // range.
    const std::intptr_t high = low | (std::intptr_t{1} << 40);
    ComPtr<IRange> a, c;
    ASSERT_EQ(ranges->Add(low, 0.25, 0.5, a.put()), S_OK);
    ASSERT_EQ(ranges->Add(high, 0.25, 0.5, c.put()), S_OK);
    EXPECT_NE(a, c);

    ComPtr<IRange> found;
    ASSERT_EQ(b->get_Range(high, found.put()), S_OK);
    EXPECT_EQ(found, c);
    ASSERT_EQ(b->get_Range(low, found.put()), S_OK);
    EXPECT_EQ(found, a);
    std::intptr_t cookie = 0;
    found->get_Cookie(&cookie);
    EXPECT_EQ(cookie, low);

    // Starts as a non-null marker that is never dereferenced, so the check below proves that a
    // failed lookup writes null. The cookie asked for again shares its low 32 bits with both known
    // ones.
    IRange* unknown = reinterpret_cast<IRange*>(0x1);
    EXPECT_EQ(b->get_Range(low | (std::intptr_t{1} << 41), &unknown), E_FAIL);
    EXPECT_EQ(unknown, nullptr);

    // Through dispatch the cookie travels as a 64-bit integer.
    DispatchDriver d(b.get());
    ComPtr<IRange> viaDispatch;
    EXPECT_EQ(d.callResult(zt::datrell::dispid::buffer::GetRange, &viaDispatch, std::int64_t{high}), S_OK);
    EXPECT_EQ(viaDispatch, c);
}

// Range and collection refer to the buffer without owning it. What they store themselves still
// answers, and what must be asked of the buffer fails.
TEST(Ranges, ARangeOutlivingItsBufferAnswersFailure)
{
    ComPtr<IRange> kept;
    ComPtr<IRanges> keptRanges;
    {
        // The buffer's only reference in the test lives in this block, so the buffer goes away at
        // the closing brace while the range and the collection stay held outside.
        ComPtr<IVornBuffer> b = newBuffer(0, 10);
        ASSERT_EQ(b->get_Ranges(keptRanges.put()), S_OK);
        ASSERT_EQ(keptRanges->Add(42, 1.0, 2.0, kept.put()), S_OK);
    }
    ComPtr<IVornBuffer> owner;
    EXPECT_EQ(kept->get_Buffer(owner.put()), E_FAIL);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(kept->put_Start(1.5), E_FAIL);
    EXPECT_EQ(kept->put_Finish(1.5), E_FAIL);
    // The refused puts must leave the window as it was added.
    EXPECT_EQ(windowOf(kept.get()), (Window{1, 2}));
    double reference = 0;
    EXPECT_EQ(kept->get_Reference(rtLowReference, &reference), E_FAIL);
    // Its collection lives on (held here) and answers without the buffer as well.
    ComPtr<IDispatch> parent;
    EXPECT_EQ(kept->get_Parent(parent.put()), S_OK);
    EXPECT_TRUE(zt::com::sameObject(parent.get(), keptRanges.get()));
    EXPECT_EQ(keptRanges->get_Buffer(owner.put()), E_FAIL);
    ComPtr<IRange> fresh;
    // Add still works, but there is no axis left to widen 0, 0 to, so the window stays [0, 0].
    EXPECT_EQ(keptRanges->Add(43, 0.0, 0.0, fresh.put()), S_OK);
    EXPECT_EQ(windowOf(fresh.get()), (Window{0, 0}));

    // Nothing it measures can be had without the buffer.
    double v = 0;
    EXPECT_EQ(kept->get_MinValue(&v), E_FAIL);
    EXPECT_EQ(kept->get_MaxFlatValue(&v), E_FAIL);
    EXPECT_EQ(kept->get_ReferenceValue(rtMiddleReference, &v), E_FAIL);
    ComPtr<IVornPoints> points;
    EXPECT_EQ(kept->GetReferenceCrossPoints(points.put()), E_FAIL);
    EXPECT_EQ(points, nullptr);
    ComPtr<ICycles> cycles;
    EXPECT_EQ(kept->get_Cycles(cycles.put()), E_FAIL);
    EXPECT_EQ(cycles, nullptr);

    // Without the collection as well, the range's parent is gone too.
    keptRanges = nullptr;
    // The parent variable still holds the collection from the earlier call. The failure expected
    // here depends on put() releasing that last reference before get_Parent runs. It also shows
    // that a range does not keep its collection alive.
    EXPECT_EQ(kept->get_Parent(parent.put()), E_FAIL);
    EXPECT_EQ(parent, nullptr);
    std::intptr_t cookie = 0;
    EXPECT_EQ(kept->get_Cookie(&cookie), S_OK);
    EXPECT_EQ(cookie, 42);
}

// Writes go in through one range and are read back from the buffer and then from a second range,
// which shows that the ranges pass them on and keep no copies of their own.
TEST(Ranges, ReferencesAndTheirMethodBelongToTheBuffer)
{
    ComPtr<IVornBuffer> b = newBuffer(0, 10);
    ComPtr<IRange> r;
    ASSERT_EQ(b->get_Range(0, r.put()), S_OK);
    EXPECT_EQ(r->put_Reference(rtMiddleReference, 0.4), S_OK);
    double fraction = 0;
    b->get_Reference(rtMiddleReference, &fraction);
    EXPECT_EQ(fraction, 0.4);
    EXPECT_EQ(r->get_Reference(rtNone, &fraction), E_FAIL);
    EXPECT_EQ(r->put_CalculateReferencesMethod(crmMinMax), S_OK);
    // Preset to a method other than the expected one, so a getter that wrote nothing would be
    // noticed.
    CalculateRefMethod method = crmHistogram;
    b->get_RefMethod(&method);
    EXPECT_EQ(method, crmMinMax);

    // Another range of the same buffer sees the same fractions and method.
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.put()), S_OK);
    ComPtr<IRange> other;
    ASSERT_EQ(ranges->Add(5, 1.0, 2.0, other.put()), S_OK);
    EXPECT_EQ(other->get_Reference(rtMiddleReference, &fraction), S_OK);
    EXPECT_EQ(fraction, 0.4);
    EXPECT_EQ(other->get_CalculateReferencesMethod(&method), S_OK);
    EXPECT_EQ(method, crmMinMax);
}

// Objects created by class identifier never had a buffer. The collection reports that as success
// with a null buffer, unlike a collection whose buffer has gone, which answers E_FAIL.
TEST(Ranges, CollectionAndRangeMadeAloneWorkWithoutABuffer)
{
    ComPtr<IRanges> ranges;
    ASSERT_EQ(CoCreateInstance(CLSID_Ranges, nullptr, CLSCTX_INPROC_SERVER, IID_IRanges, ranges.putVoid()), S_OK);
    ComPtr<IVornBuffer> owner;
    EXPECT_EQ(ranges->get_Buffer(owner.put()), S_OK);
    EXPECT_EQ(owner, nullptr);
    ComPtr<IRange> empty;
    // Without a buffer there is no default range, so the active item is null and this still counts
    // as success.
    EXPECT_EQ(ranges->get_ActiveItem(empty.put()), S_OK);
    EXPECT_EQ(empty, nullptr);
    ComPtr<IRange> whole, again, window;
    ASSERT_EQ(ranges->Add(3, 0.0, 0.0, whole.put()), S_OK);
    EXPECT_EQ(windowOf(whole.get()), (Window{0, 0}));
    ASSERT_EQ(ranges->Add(3, 0.0, 0.0, again.put()), S_OK);
    EXPECT_EQ(again, whole);
    // The cookie is the same but the window is not, so this must be a new range.
    ASSERT_EQ(ranges->Add(3, 1.0, 2.0, window.put()), S_OK);
    EXPECT_NE(window, whole);
    // The collection holds two ranges, since the repeated request added none. Valid indexes are 1
    // and 2, which puts 0 and -1 below the range and 3 just past it.
    for (std::int32_t index : {0, -1, 3}) {
        IRange* item = reinterpret_cast<IRange*>(0x1);
        EXPECT_EQ(ranges->get_Item(index, &item), E_FAIL) << index;
        EXPECT_EQ(item, nullptr) << index;
    }

    ComPtr<IRange> lone;
    ASSERT_EQ(CoCreateInstance(CLSID_Range, nullptr, CLSCTX_INPROC_SERVER, IID_IRange, lone.putVoid()), S_OK);
    EXPECT_EQ(lone->put_Start(1.0), E_FAIL);
    EXPECT_EQ(lone->put_Finish(1.0), E_FAIL);
    double v = 0;
    // The six getters share one signature, so a single loop over member pointers covers them.
    for (auto read : {&IRange::get_MinValue, &IRange::get_MaxValue, &IRange::get_Mean, &IRange::get_RMS,
                      &IRange::get_MinFlatValue, &IRange::get_MaxFlatValue})
        EXPECT_EQ((lone.get()->*read)(&v), E_FAIL);
    EXPECT_EQ(lone->get_ReferenceValue(rtLowReference, &v), E_FAIL);
    // S_FALSE is a success code: the call is accepted even with no buffer behind the range.
    EXPECT_EQ(lone->InvalidateCrossPoints(), S_FALSE);
    ComPtr<IVornPoint> point;
    EXPECT_EQ(lone->FindPoint(1, ptCross, rtMiddleReference, nullptr, point.put()), E_FAIL);
    EXPECT_EQ(point, nullptr);
    // A window marker needs no buffer.
    EXPECT_EQ(lone->FindPoint(0, ptEnd, rtNone, nullptr, point.put()), S_OK);
    ASSERT_TRUE(point);
    // The value must survive the call: the getter reports success without writing to its output.
    std::int32_t creator = 77;
    EXPECT_EQ(lone->get_Creator(&creator), S_OK);
    EXPECT_EQ(creator, 77);
}

// Each call is otherwise acceptable, or would fail with a different code, so E_POINTER can come
// only from the null output. With no samples MinValue would answer E_FAIL, which means the pointer
// has to be checked before the data.
TEST(Ranges, NullResultPointersAreRefused)
{
    ComPtr<IVornBuffer> b = newBuffer(0, 10);
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.put()), S_OK);
    ComPtr<IRange> r;
    ASSERT_EQ(ranges->Add(1, 0.0, 0.0, r.put()), S_OK);
    // The lambdas capture the range and the collection by reference, so the table must not outlive
    // them.
    const struct {
        const char* member;
        std::function<HRESULT()> call;
    } calls[] = {
        {"Start", [&] { return r->get_Start(nullptr); }},
        {"Finish", [&] { return r->get_Finish(nullptr); }},
        {"MinValue", [&] { return r->get_MinValue(nullptr); }},
        {"MaxValue", [&] { return r->get_MaxValue(nullptr); }},
        {"Mean", [&] { return r->get_Mean(nullptr); }},
        {"RMS", [&] { return r->get_RMS(nullptr); }},
        {"MinFlatValue", [&] { return r->get_MinFlatValue(nullptr); }},
        {"MaxFlatValue", [&] { return r->get_MaxFlatValue(nullptr); }},
        {"ReferenceValue", [&] { return r->get_ReferenceValue(rtLowReference, nullptr); }},
        {"Reference", [&] { return r->get_Reference(rtLowReference, nullptr); }},
        {"CalculateReferencesMethod", [&] { return r->get_CalculateReferencesMethod(nullptr); }},
        {"Cookie", [&] { return r->get_Cookie(nullptr); }},
        {"Cycles", [&] { return r->get_Cycles(nullptr); }},
        {"Parameters", [&] { return r->get_Parameters(nullptr); }},
        {"GetReferenceCrossPoints", [&] { return r->GetReferenceCrossPoints(nullptr); }},
        {"FindPoint", [&] { return r->FindPoint(0, ptStart, rtNone, nullptr, nullptr); }},
        {"ParameterValue", [&] { return r->get_ParameterValue(Variant(), Variant(), nullptr); }},
        {"Buffer", [&] { return r->get_Buffer(nullptr); }},
        {"Ranges.Add", [&] { return ranges->Add(2, 0.0, 0.0, nullptr); }},
        {"Ranges.Item", [&] { return ranges->get_Item(1, nullptr); }},
        {"Ranges.ActiveItem", [&] { return ranges->get_ActiveItem(nullptr); }},
        {"Ranges.Count", [&] { return ranges->get_Count(nullptr); }},
    };
    for (const auto& c : calls)
        EXPECT_EQ(c.call(), E_POINTER) << c.member;
}

// Repeats the main operations through IDispatch, where cookies travel as 64-bit integers and
// enumerations as 32-bit ones, and expects the same results and failure codes as the direct calls.
TEST(Ranges, MembersAnswerByDispid)
{
    ComPtr<IVornBuffer> b = newBuffer(0, 10);
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.put()), S_OK);
    namespace rd = zt::datrell::dispid::range;
    namespace cd = zt::datrell::dispid::ranges;
    DispatchDriver collection(ranges.get());
    ComPtr<IRange> r;
    // The low 32 bits are all zero, so a cookie cut to 32 bits would arrive as 0, the default
    // range's cookie.
    const std::intptr_t cookie = std::intptr_t{1} << 36;
    ASSERT_EQ(collection.callResult(cd::Add, &r, std::int64_t{cookie}, 2.0, 6.0), S_OK);
    ASSERT_TRUE(r);
    Variant index;
    index.vt = VT_I4;
    // Index 1 is the default range, so the range just added is item 2.
    index.lVal = 2;
    Variant item;
    ASSERT_EQ(collection.invoke(cd::Item, DISPATCH_PROPERTYGET, &index, 1, &item), S_OK);
    ASSERT_EQ(item.vt, VT_DISPATCH);
    EXPECT_TRUE(zt::com::sameObject(item.pdispVal, r.get()));

    DispatchDriver d(r.get());
    // Start 3 lies inside the buffer and below Finish 6, so it is neither clamped nor swapped.
    ASSERT_EQ(d.put(rd::Start, 3.0), S_OK);
    double start = 0;
    EXPECT_EQ(d.get(rd::Start, &start), S_OK);
    EXPECT_EQ(start, 3.0);
    std::int64_t viaDispatch = 0;
    EXPECT_EQ(d.get(rd::Cookie, &viaDispatch), S_OK);
    EXPECT_EQ(viaDispatch, cookie);
    // No samples: the statistics fail by dispatch as well.
    double v = 0;
    EXPECT_EQ(d.get(rd::MinValue, &v), E_FAIL);
    ASSERT_EQ(d.put(rd::CalculateReferencesMethod, std::int32_t{crmMinMax}), S_OK);
    CalculateRefMethod method = crmHistogram;
    b->get_RefMethod(&method);
    EXPECT_EQ(method, crmMinMax);
    // This property takes an argument, so it is read with a full invoke and an argument variant.
    Variant type;
    type.vt = VT_I4;
    type.lVal = rtNone;
    Variant result;
    EXPECT_EQ(d.invoke(rd::Reference, DISPATCH_PROPERTYGET, &type, 1, &result), E_FAIL);
    EXPECT_EQ(d.call(rd::InvalidateCrossPoints), S_FALSE);
}

// Add, Clear and Remove all report success, yet the count stays 0 and no item can be fetched.
// Callers cannot take S_OK from Add as proof that a buffer was stored.
TEST(Ranges, TheBufferCollectionStaysEmpty)
{
    ComPtr<IVornBuffers> buffers;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffers, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffers, buffers.putVoid()),
              S_OK);
    EXPECT_EQ(buffers->Add(dtInt32, 0, 1, -1, 1, 1000), S_OK);
    EXPECT_EQ(buffers->Clear(), S_OK);
    EXPECT_EQ(buffers->Remove(1), S_OK);
    std::int32_t count = -1;
    EXPECT_EQ(buffers->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    ComPtr<IVornBuffer> item;
    EXPECT_EQ(buffers->get_Item(1, item.put()), E_FAIL);
    ComPtr<IUnknown> unk;
    ASSERT_EQ(buffers->get__NewEnum(unk.put()), S_OK);
    ComPtr<IEnumVARIANT> e = unk.As<IEnumVARIANT>();
    ASSERT_TRUE(e);
    Variant v;
    // S_FALSE means fewer items were delivered than asked for. The fetched count may be null
    // because just one item is requested.
    EXPECT_EQ(e->Next(1, &v, nullptr), S_FALSE);
}

} // namespace
