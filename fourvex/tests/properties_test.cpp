// The spectrum object's properties: allowed lengths, limits in both averaging modes, clamping,
// dispatch by DISPID, identity and the formatting of source and result buffers.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace fvtest;
namespace d = zt::fourvex::dispid;

// Both HRESULTs are dropped, so only the value read back counts. The -1 start value matches no
// expected length, so a getter that writes nothing shows up as a mismatch.
std::int64_t sizeAfterPut(IFourvex* f, std::int64_t request)
{
    f->put_Size(request);
    std::int64_t v = -1;
    f->get_Size(&v);
    return v;
}

// The accepted lengths factor into 2, 3, 5 and 7 with at most one 11 or 13. So 33 = 3*11 stands,
// while 121 = 11*11 drops to 120, 143 = 11*13 to 140 and 169 = 13*13 to 168. 9152 = 64*11*13 has
// one factor too many and drops to 9100.
TEST(FourvexProperties, SizePutTakesTheLargestAllowedLengthNotAbove)
{
    struct Case {
        std::int64_t request, block, running;
    };
    // Requests below 32, negative ones included, give 32. The top is 4194304 in block mode and
    // 4096 in running mode, which is why the columns part from 5000 on. The last request, 1 << 40,
    // would become 0 if cut to 32 bits and then give 32 instead of the upper limit.
    const Case cases[] = {
        {0, 32, 32},           {31, 32, 32},          {32, 32, 32},         {-7, 32, 32},
        {33, 33, 33},          {34, 33, 33},          {121, 120, 120},      {143, 140, 140},
        {169, 168, 168},       {1000, 1000, 1000},    {1021, 1008, 1008},   {1126, 1125, 1125},
        {2047, 2025, 2025},    {4096, 4096, 4096},    {4097, 4096, 4096},   {5000, 5000, 4096},
        {9152, 9100, 4096},    {4194304, 4194304, 4096}, {4194305, 4194304, 4096},
        {std::int64_t(1) << 40, 4194304, 4096},
    };
    for (std::int32_t running : {0, 1}) {
        ComPtr<IFourvex> f = newFourvex();
        ASSERT_EQ(f->put_AverageRunning(running), S_OK);
        // The cases share one object, so each put must give its result whatever length the put
        // before it left behind.
        for (const Case& c : cases)
            EXPECT_EQ(sizeAfterPut(f.get(), c.request), running ? c.running : c.block)
                << "request " << c.request << " running " << running;
    }
}

TEST(FourvexProperties, AverageCountAndSizeFollowTheAveragingMode)
{
    ComPtr<IFourvex> f = newFourvex();
    std::int32_t count = -1, maxAvg = -1, minSize = -1;
    std::int64_t size = -1, maxSize = -1;

    // These limits belong to block averaging, the mode a new object starts in.
    f->get_MaxAvgCount(&maxAvg);
    f->get_MaxSize(&maxSize);
    f->get_MinSize(&minSize);
    EXPECT_EQ(maxAvg, 256);
    EXPECT_EQ(maxSize, 4194304);
    EXPECT_EQ(minSize, 32);

    // The count is held to 1..256 here: 0 and -3 both become 1, and 300 becomes 256.
    f->put_AverageCount(0);
    f->get_AverageCount(&count);
    EXPECT_EQ(count, 1);
    f->put_AverageCount(-3);
    f->get_AverageCount(&count);
    EXPECT_EQ(count, 1);
    f->put_AverageCount(300);
    f->get_AverageCount(&count);
    EXPECT_EQ(count, 256);
    // With the count at 256 and the size at 8192, both settings lie above the running-mode limits,
    // so the switch below has something to cut.
    f->put_Size(8192);

    // Changing the mode adjusts the stored settings at once, without another put: 256 becomes 16
    // and 8192 becomes 4096. The reported maxima change with them.
    f->put_AverageRunning(1);
    f->get_AverageCount(&count);
    f->get_Size(&size);
    f->get_MaxSize(&maxSize);
    f->get_MaxAvgCount(&maxAvg);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(maxSize, 4096);
    EXPECT_EQ(maxAvg, 16);

    // Going back raises the limits again but does not bring back the old settings. The cut values
    // 16 and 4096 have replaced 256 and 8192, so a caller who wants those must put them again.
    f->put_AverageRunning(0);
    f->get_AverageCount(&count);
    f->get_Size(&size);
    f->get_MaxSize(&maxSize);
    EXPECT_EQ(count, 16);
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(maxSize, 4194304);
}

TEST(FourvexProperties, OffsetIsNeverNegativeAndTypesAreStoredUnchecked)
{
    ComPtr<IFourvex> f = newFourvex();
    std::int64_t off = -1;
    f->put_Offset(-5);
    f->get_Offset(&off);
    EXPECT_EQ(off, 0);
    // This value needs more than 32 bits, so it shows that the offset is neither narrowed nor
    // capped at that width.
    f->put_Offset(123456789012LL);
    f->get_Offset(&off);
    EXPECT_EQ(off, 123456789012LL);

    FFTWindowType w{};
    FFTType t{};
    // Numbers outside the enumerations are read back as given, so code that uses these two
    // settings cannot count on the setters to turn unknown values away.
    f->put_WindowType(static_cast<FFTWindowType>(9));
    f->put_Type(static_cast<FFTType>(-2));
    f->get_WindowType(&w);
    f->get_Type(&t);
    EXPECT_EQ(w, 9);
    EXPECT_EQ(t, -2);
}

TEST(FourvexProperties, NewObjectDefaultsAndIdentity)
{
    ComPtr<IFourvex> f = newFourvex();
    Bstr name;
    ASSERT_EQ(f->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.view(), u"FFT");

    // The pointer starts as a non-null marker that is never dereferenced, so the getter has to
    // write null itself and not merely return S_OK.
    IDispatch* parent = reinterpret_cast<IDispatch*>(0x1);
    EXPECT_EQ(f->get_Parent(&parent), S_OK);
    EXPECT_EQ(parent, nullptr);
    // Unlike the parent, the creator is not written at all: the call returns S_OK and the caller's
    // 77 survives.
    std::int32_t creator = 77;
    EXPECT_EQ(f->get_Creator(&creator), S_OK);
    EXPECT_EQ(creator, 77);

    // The start values differ from the expected defaults, so a getter that writes nothing cannot
    // pass by chance.
    std::int64_t size = -1, off = -1;
    std::int32_t count = -1, running = -1;
    FFTWindowType w = fft_Flattop;
    FFTType t = fft_Deg;
    f->get_Size(&size);
    f->get_Offset(&off);
    f->get_AverageCount(&count);
    f->get_AverageRunning(&running);
    f->get_WindowType(&w);
    f->get_Type(&t);
    // Zero means that no length has been put yet. It cannot come from put_Size, whose smallest
    // result is 32.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(off, 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(w, fft_Rect);
    EXPECT_EQ(t, fft_dBfs);

    // An unset buffer is not an error: both getters return S_OK with a null pointer.
    ComPtr<IVornBuffer> none;
    EXPECT_EQ(f->get_Buffer(none.put()), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(f->get_ResBuffer(none.put()), S_OK);
    EXPECT_FALSE(none);

    // The whole dispatch chain answers, and error information is offered for IFourvex only.
    for (const IID& iid : {IID_IFourvex, IID_IVornRender, IID_IVornComCollectionItem, IID_IVornComBasic,
                           IID_IDispatch, IID_IUnknown}) {
        void* p = nullptr;
        EXPECT_EQ(f->QueryInterface(iid, &p), S_OK) << zt::com::toString(iid);
        // A successful QueryInterface hands over a reference, which must be given back here or the
        // object would outlive the test.
        if (p)
            static_cast<IUnknown*>(p)->Release();
    }
    EXPECT_FALSE(f.As<IVornBuffer>());
    ComPtr<ISupportErrorInfo> sei = f.As<ISupportErrorInfo>();
    ASSERT_TRUE(sei);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IFourvex), S_OK);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IVornRender), S_FALSE);
    EXPECT_EQ(sei->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

TEST(FourvexProperties, EveryPropertyReadByDispidEqualsTheTypedGetter)
{
    ComPtr<IFourvex> f = newFourvex();
    ComPtr<IVornBuffer> result = newBuffer();
    // The settings that follow are mostly moved off their defaults, so a dispatch entry wired to
    // the wrong getter is less likely to match by accident.
    ComPtr<IVornBuffer> source = makeSource(tone(64, 100, 1, 64));
    f->put_ResBuffer(result.get());
    f->put_Buffer(source.get());
    f->put_WindowType(fft_Hann);
    f->put_Type(fft_dBV);
    f->put_AverageRunning(1);
    f->put_Size(1000);
    f->put_AverageCount(7);
    f->put_Offset(12);

    DispatchDriver dd(f.As<IDispatch>());
    std::int32_t i32 = 0, typed32 = 0;
    std::int64_t i64 = 0, typed64 = 0;

    // Pairs a DISPID with the typed getter it must agree with, so one loop can check properties of
    // the same width.
    struct Int32Prop {
        DISPID id;
        HRESULT (IFourvex::*get)(std::int32_t*);
    };
    for (const Int32Prop& p : {Int32Prop{d::AverageRunning, &IFourvex::get_AverageRunning},
                               Int32Prop{d::AverageCount, &IFourvex::get_AverageCount},
                               Int32Prop{d::MinSize, &IFourvex::get_MinSize},
                               Int32Prop{d::MaxAvgCount, &IFourvex::get_MaxAvgCount}}) {
        ASSERT_EQ(dd.get(p.id, &i32), S_OK) << p.id;
        ((*f).*p.get)(&typed32);
        EXPECT_EQ(i32, typed32) << p.id;
    }
    struct Int64Prop {
        DISPID id;
        HRESULT (IFourvex::*get)(std::int64_t*);
    };
    for (const Int64Prop& p : {Int64Prop{d::Size, &IFourvex::get_Size}, Int64Prop{d::MaxSize, &IFourvex::get_MaxSize},
                               Int64Prop{d::Offset, &IFourvex::get_Offset}}) {
        ASSERT_EQ(dd.get(p.id, &i64), S_OK) << p.id;
        ((*f).*p.get)(&typed64);
        EXPECT_EQ(i64, typed64) << p.id;
    }
    // Enumerated properties travel through dispatch as 32-bit integers, so they are compared with
    // the constants put above.
    EXPECT_EQ(dd.get(d::WindowType, &i32), S_OK);
    EXPECT_EQ(i32, fft_Hann);
    EXPECT_EQ(dd.get(d::Type, &i32), S_OK);
    EXPECT_EQ(i32, fft_dBV);

    Bstr name;
    ASSERT_EQ(dd.get(d::Name, &name), S_OK);
    EXPECT_EQ(name.view(), u"Ch 01");

    // Dispatch must return the very buffers that were put, not copies of them.
    ComPtr<IVornBuffer> viaDispatch;
    ASSERT_EQ(dd.get(d::Buffer, &viaDispatch), S_OK);
    EXPECT_TRUE(zt::com::sameObject(viaDispatch.get(), source.get()));
    ASSERT_EQ(dd.get(d::ResBuffer, &viaDispatch), S_OK);
    EXPECT_TRUE(zt::com::sameObject(viaDispatch.get(), result.get()));
    ComPtr<IDispatch> parent;
    EXPECT_EQ(dd.get(d::Parent, &parent), S_OK);
    EXPECT_FALSE(parent);

    // Puts by DISPID reach the same settings.
    EXPECT_EQ(dd.put(d::Size, std::int64_t(1021)), S_OK);
    // The put by DISPID goes through the same rounding as the typed one, so 1021 is stored as
    // 1008. The offset of -1 below likewise becomes 0.
    f->get_Size(&typed64);
    EXPECT_EQ(typed64, 1008);
    EXPECT_EQ(dd.put(d::Offset, std::int64_t(-1)), S_OK);
    f->get_Offset(&typed64);
    EXPECT_EQ(typed64, 0);
}

TEST(FourvexProperties, PutsToReadOnlyMembersFail)
{
    ComPtr<IFourvex> f = newFourvex();
    DispatchDriver dd(f.As<IDispatch>());
    // For these members any failure code will do, whereas the ids in the next loop must give
    // exactly DISP_E_MEMBERNOTFOUND.
    for (DISPID id : {d::MinSize, d::MaxSize, d::MaxAvgCount, d::Name, d::Parent, d::Creator})
        EXPECT_TRUE(FAILED(dd.put(id, std::int32_t(5)))) << id;
    for (DISPID id : {DISPID(0x73), DISPID(0x6C), DISPID(5)})
        EXPECT_EQ(dd.put(id, std::int32_t(5)), DISP_E_MEMBERNOTFOUND) << id;
    // The refused put of 5 must not have changed the limit.
    std::int64_t size = 0;
    f->get_MaxSize(&size);
    EXPECT_EQ(size, 4194304);
}

TEST(FourvexProperties, ResultBufferIsFormattedOnPut)
{
    ComPtr<IFourvex> f = newFourvex();
    ComPtr<IVornBuffer> result = newBuffer();
    // These values differ from the expected format, so the checks below prove that put_ResBuffer
    // overwrites them.
    result->put_Records(3);
    result->put_Min(-1);
    result->put_Max(1);
    ASSERT_EQ(f->put_ResBuffer(result.get()), S_OK);

    dataType type{};
    std::int32_t records = 0;
    Bstr name;
    result->get_Type(&type);
    result->get_Records(&records);
    result->get_Name(name.put());
    EXPECT_EQ(type, dtFloat);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(name.view(), u"FFT");
    EXPECT_EQ(getDouble(result.get(), &IVornBuffer::get_Start), 0.0);
    EXPECT_EQ(getDouble(result.get(), &IVornBuffer::get_Min), -150.0);
    EXPECT_EQ(getDouble(result.get(), &IVornBuffer::get_Max), 0.0);
    EXPECT_EQ(getDouble(result.get(), &IVornBuffer::get_Finish), 500000.0); // no source yet

    // A source hands its name, colour and Nyquist frequency on.
    SourceSpec shape;
    // Finish is half the sample rate: 20000000 gives 10000000, replacing the 500000 used without a
    // source.
    shape.sampleRate = 20000000;
    ComPtr<IVornBuffer> source = makeSource(tone(64, 10, 1, 64), shape);
    ASSERT_EQ(f->put_Buffer(source.get()), S_OK);
    std::uint32_t color = 0;
    result->get_Color(&color);
    result->get_Name(name.put());
    EXPECT_EQ(color, 0x00FF8000u);
    EXPECT_EQ(name.view(), u"Ch 01");
    EXPECT_EQ(getDouble(result.get(), &IVornBuffer::get_Finish), 10000000.0);
    f->get_Name(name.put());
    EXPECT_EQ(name.view(), u"Ch 01");

    // A null source leaves the result buffer and the name as they are.
    result->put_Finish(42.0);
    ASSERT_EQ(f->put_Buffer(nullptr), S_OK);
    EXPECT_EQ(getDouble(result.get(), &IVornBuffer::get_Finish), 42.0);
    f->get_Name(name.put());
    EXPECT_EQ(name.view(), u"Ch 01");
    ComPtr<IVornBuffer> none;
    f->get_Buffer(none.put());
    EXPECT_FALSE(none);

    // A new result buffer set while a source is present takes the source's Nyquist frequency.
    ASSERT_EQ(f->put_Buffer(source.get()), S_OK);
    ComPtr<IVornBuffer> second = newBuffer();
    ASSERT_EQ(f->put_ResBuffer(second.get()), S_OK);
    EXPECT_EQ(getDouble(second.get(), &IVornBuffer::get_Finish), 10000000.0);
    second->get_Name(name.put());
    EXPECT_EQ(name.view(), u"Ch 01");
}

TEST(FourvexProperties, BuffersAreReferencedWhileHeldAndReleasedAfter)
{
    ComPtr<IVornBuffer> source = makeSource(tone(2048, 500, 3, 64));
    ComPtr<IVornBuffer> result = newBuffer();
    // Release returns the count that remains, so adding and dropping a reference reads the count
    // without changing it.
    auto refs = [](IVornBuffer* b) {
        b->AddRef();
        return b->Release();
    };
    // Later checks compare with these starting counts, so references held elsewhere do not matter.
    const std::uint32_t s0 = refs(source.get()), r0 = refs(result.get());
    {
        ComPtr<IFourvex> f = newFourvex();
        f->put_ResBuffer(result.get());
        f->put_Buffer(source.get());
        EXPECT_EQ(refs(source.get()), s0 + 1);
        EXPECT_EQ(refs(result.get()), r0 + 1);
        f->put_Size(1024);
        f->put_AverageCount(3);
        for (int i = 0; i < 5; ++i)
            f->Calculate();
        // Replacing a buffer drops the old reference.
        f->put_Buffer(source.get());
        f->put_ResBuffer(result.get());
        // Putting the same buffers again and calculating five times must still leave exactly one
        // reference held on each.
        EXPECT_EQ(refs(source.get()), s0 + 1);
        EXPECT_EQ(refs(result.get()), r0 + 1);
    }
    // The object was destroyed at the end of the block and must have returned both references.
    EXPECT_EQ(refs(source.get()), s0);
    EXPECT_EQ(refs(result.get()), r0);
}

} // namespace
