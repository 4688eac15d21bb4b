// The global object: buffers from files and from scratch (and nothing left behind on failure),
// graphics rendered once, engineering texts, and the reserved members.
#include "bufferinternal.h"
#include "com/com.h"
#include "datrell.h"
#include "pages.h"
#include "testkit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

// Runs the global COM object through its typed interface and through IDispatch and compares the
// results with known values. Buffers come by two routes: a three-record file that a helper writes
// and LoadBuffer reads back, and CreateBuffer working from its arguments. The page-memory hooks
// are state shared between tests, so the fixture puts the defaults back after each one.
// DllCanUnloadNow answers for the whole module, which is why it is asked only after the smart
// pointers of its test have gone out of scope.
extern "C" HRESULT DllCanUnloadNow();

namespace {

using zt::com::Bstr;
namespace d = zt::datrell::dispid::global;

ComPtr<IGlobal> newGlobal()
{
    ComPtr<IGlobal> g;
    EXPECT_EQ(CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobal, g.putVoid()), S_OK);
    return g;
}

// Returned by value: in a call that takes pathBstr(file).get(), the temporary lives until the end
// of the full expression, which is long enough for the call but not for a stored pointer.
Bstr pathBstr(const std::filesystem::path& p) { return *zt::com::bstrFromPath(p.string()); }

// The buffer is released on return, so the file alone carries the data. It lies in the caller's
// directory, which must outlive any use of the returned path.
std::filesystem::path threeRecordFile(const std::filesystem::path& dir)
{
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    EXPECT_EQ(b->CreateEmpty(dtInt32, 1000), S_OK);
    b->put_Resolution(2048);
    b->put_Finish(1e-3);
    EXPECT_EQ(b->put_Records(3), S_OK);
    const std::filesystem::path file = dir / "three.sig";
    EXPECT_EQ(b->SaveAs(pathBstr(file).get()), S_OK);
    return file;
}

// The count starts at -1 and stays there if the internal interface cannot be had, so the caller's
// comparison fails instead of a null pointer being dereferenced.
std::int64_t committedBytes(IVornBuffer* b)
{
    ComPtr<zt::datrell::IVornBufferInternal> internal;
    EXPECT_EQ(b->QueryInterface(zt::datrell::IVornBufferInternal::iid, internal.putVoid()), S_OK);
    const void* base = nullptr;
    std::int64_t bytes = -1;
    if (internal)
        internal->CommittedSamples(&base, &bytes);
    return bytes;
}

class GlobalTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves a test early, so a replaced commit function does not outlive
    // its test.
    void TearDown() override { zt::datrell::pageMemory() = zt::datrell::defaultPageMemory(); }
};

TEST_F(GlobalTest, EngineeringTexts)
{
    ComPtr<IGlobal> g = newGlobal();
    struct Case {
        std::function<HRESULT(IGlobal*, BSTR*)> call;
        const char16_t* text;
    };
    // Times and volts carry three decimals, frequencies and decibels one, sample counts none: 1500
    // samples scale to 1.5 k and print as 2 kSmpl, while 12 needs no prefix.
    const Case cases[] = {
        {[](IGlobal* o, BSTR* t) { return o->TimeToString(0.0015, t); }, u"1.500 mS"},
        {[](IGlobal* o, BSTR* t) { return o->TimeToString(2.2e-6, t); }, u"2.200 <S"},
        {[](IGlobal* o, BSTR* t) { return o->VoltToString(0.0, t); }, u"0.000 V"},
        {[](IGlobal* o, BSTR* t) { return o->VoltToString(-12.5, t); }, u"-12.500 V"},
        {[](IGlobal* o, BSTR* t) { return o->FreqToString(2.5e9, t); }, u"2.5 GHz"},
        {[](IGlobal* o, BSTR* t) { return o->dBToString(-3.0, t); }, u"-3.0 dB"},
        {[](IGlobal* o, BSTR* t) { return o->SmplToSring(1500, t); }, u"2 kSmpl"},
        {[](IGlobal* o, BSTR* t) { return o->SmplToSring(12, t); }, u"12 Smpl"},
    };
    for (const Case& c : cases) {
        Bstr text;
        EXPECT_EQ(c.call(g.get(), text.put()), S_OK);
        EXPECT_EQ(text.view(), std::u16string_view(c.text));
    }
    EXPECT_EQ(g->TimeToString(1.0, nullptr), E_POINTER);
    EXPECT_EQ(g->SmplToSring(1, nullptr), E_POINTER);
}

TEST_F(GlobalTest, LoadBuffer)
{
    zt::testkit::TempDir dir;
    const std::filesystem::path file = threeRecordFile(dir.path());
    ComPtr<IGlobal> g = newGlobal();
    ComPtr<IVornBuffer> b;
    ASSERT_EQ(g->LoadBuffer(pathBstr(file).get(), b.put()), S_OK);
    ASSERT_TRUE(b);
    std::int32_t records = 0;
    b->get_Records(&records);
    EXPECT_EQ(records, 3);
    std::int64_t size = 0;
    b->get_Size(&size);
    // The size counts the samples of one record: three records of 1000 still answer 1000, not
    // 3000.
    EXPECT_EQ(size, 1000);

    // b still holds the first buffer going in, so finding it empty afterwards shows that a failed
    // load leaves no stale pointer behind.
    EXPECT_EQ(g->LoadBuffer(pathBstr(dir / "missing.sig").get(), b.put()), E_FAIL);
    EXPECT_FALSE(b);
    EXPECT_EQ(g->LoadBuffer(pathBstr(file).get(), nullptr), E_POINTER);
}

TEST_F(GlobalTest, CreateBuffer)
{
    ComPtr<IGlobal> g = newGlobal();
    ComPtr<IVornBuffer> b;
    ASSERT_EQ(g->CreateBuffer(0.0, 1e-3, -1.0, 1.0, dtInt16, 1000, Bstr(u"x").get(), b.put()), S_OK);
    ASSERT_TRUE(b);
    std::int64_t size = 0;
    // The outputs start at values other than the expected ones, so a getter that writes nothing
    // makes the test fail.
    std::int32_t records = 0, current = -1;
    double finish = 0, min = 0;
    dataType type = dtDouble;
    Bstr name;
    b->get_Size(&size);
    b->get_Records(&records);
    b->get_CurrentRecord(&current);
    b->get_Finish(&finish);
    b->get_Min(&min);
    b->get_Type(&type);
    b->get_Name(name.put());
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(finish, 1e-3);
    EXPECT_EQ(min, -1.0);
    EXPECT_EQ(type, dtInt16);
    EXPECT_EQ(name.view(), u"x");
    // 1000 samples of two bytes need 2000 bytes, which are committed as one whole page of 4096.
    EXPECT_EQ(committedBytes(b.get()), 4096);
    EXPECT_EQ(g->CreateBuffer(0, 1, -1, 1, dtInt16, 10, nullptr, nullptr), E_POINTER);
}

TEST_F(GlobalTest, FailedCreateBufferLeavesNothing)
{
    {
        // The inner block releases the global object and the buffer pointer before the module is
        // asked whether it can unload; either one still alive would spoil the answer.
        ComPtr<IGlobal> g;
        ASSERT_EQ(CoCreateInstance(CLSID_Global, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobal, g.putVoid()), S_OK);
        ComPtr<IVornBuffer> b;
        // The commit function is still the default here, so this failure comes from the negative
        // size and not from memory.
        EXPECT_EQ(g->CreateBuffer(0, 1, -1, 1, dtInt16, -1, Bstr(u"x").get(), b.put()), E_INVALIDARG);
        EXPECT_FALSE(b);
        // A commit that returns null plays the part of exhausted memory. The arguments of the next
        // call are otherwise valid, so its failure is due to this function.
        zt::datrell::pageMemory().commit = [](std::size_t) -> void* { return nullptr; };
        EXPECT_EQ(g->CreateBuffer(0, 1, -1, 1, dtInt16, 1000, Bstr(u"x").get(), b.put()), E_OUTOFMEMORY);
        EXPECT_FALSE(b);
        zt::datrell::pageMemory() = zt::datrell::defaultPageMemory();
    }
    // Neither attempt left a buffer alive.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(GlobalTest, CreateGraphic)
{
    ComPtr<IGlobal> g = newGlobal();
    ComPtr<IVornGraphic> graphic;
    ASSERT_EQ(g->CreateGraphic(640, 480, 1.0, 3.0, -2.0, 2.0, nullptr, rgMean, graphic.put()), S_OK);
    ASSERT_TRUE(graphic);
    double v[5] = {};
    graphic->get_Start(&v[0]);
    graphic->get_Finish(&v[1]);
    graphic->get_Min(&v[2]);
    graphic->get_Max(&v[3]);
    graphic->get_Ratio(&v[4]);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 3.0);
    EXPECT_EQ(v[2], -2.0);
    EXPECT_EQ(v[3], 2.0);
    EXPECT_EQ(v[4], 1.0);
    // Starts at the value that was passed to CreateGraphic, so reading rgMinMax proves that the
    // getter wrote it.
    renderOpCode type = rgMean;
    graphic->get_RenderType(&type);
    EXPECT_EQ(type, rgMinMax); // OpCode is not used
    ComPtr<IDispatch> parent;
    graphic->get_Parent(parent.put());
    EXPECT_FALSE(parent);

    // Rendered once from a buffer that it does not keep.
    ComPtr<IVornBuffer> b;
    ASSERT_EQ(g->CreateBuffer(0.0, 1.0, -1.0, 1.0, dtInt16, 100, nullptr, b.put()), S_OK);
    ASSERT_EQ(g->CreateGraphic(0, 0, 0.0, 1.0, -1.0, 1.0, b.get(), rgMinMax, graphic.put()), S_OK);
    graphic->get_Ratio(&v[4]);
    // The ratio is samples per column, so 10.0 for 100 samples means a drawing 10 columns wide
    // although a width of 0 was passed.
    EXPECT_EQ(v[4], 10.0);
    ComPtr<IVornBuffer> kept;
    graphic->get_Buffer(kept.put());
    EXPECT_FALSE(kept);
    EXPECT_EQ(g->CreateGraphic(0, 0, 0, 1, 0, 1, nullptr, rgMinMax, nullptr), E_POINTER);
}

TEST_F(GlobalTest, ReservedMembersWriteNothing)
{
    ComPtr<IGlobal> g = newGlobal();
    // Marker addresses, compared but never dereferenced. They are raw pointers because a smart
    // pointer would call Release on them, and they differ so that a mix-up of the two getters
    // would show.
    IVornBuffers* buffers = reinterpret_cast<IVornBuffers*>(0x10);
    IVornRenders* renders = reinterpret_cast<IVornRenders*>(0x20);
    EXPECT_EQ(g->get_VornBuffers(&buffers), S_OK);
    EXPECT_EQ(g->get_VornRenders(&renders), S_OK);
    EXPECT_EQ(buffers, reinterpret_cast<IVornBuffers*>(0x10));
    EXPECT_EQ(renders, reinterpret_cast<IVornRenders*>(0x20));
    EXPECT_EQ(g->get_VornBuffers(nullptr), S_OK);
    EXPECT_EQ(g->MathBuffer(nullptr, nullptr, 3), S_OK);
}

TEST_F(GlobalTest, MembersByDispatchMatchTypedCalls)
{
    zt::testkit::TempDir dir;
    const std::filesystem::path file = threeRecordFile(dir.path());
    ComPtr<IGlobal> g = newGlobal();
    DispatchDriver disp(g.As<IDispatch>());
    Bstr text;
    EXPECT_EQ(disp.callResult(d::TimeToString, &text, 0.0015), S_OK);
    EXPECT_EQ(text.view(), u"1.500 mS");
    EXPECT_EQ(disp.callResult(d::SmplToSring, &text, std::int32_t{1500}), S_OK);
    EXPECT_EQ(text.view(), u"2 kSmpl");
    EXPECT_EQ(disp.callResult(d::FreqToString, &text, 50.0), S_OK);
    EXPECT_EQ(text.view(), u"50.0 Hz");

    ComPtr<IVornBuffer> loaded;
    ASSERT_EQ(disp.callResult(d::LoadBuffer, &loaded, pathBstr(file)), S_OK);
    ASSERT_TRUE(loaded);
    std::int32_t records = 0;
    loaded->get_Records(&records);
    EXPECT_EQ(records, 3);

    ComPtr<IVornBuffer> made;
    ASSERT_EQ(disp.callResult(d::CreateBuffer, &made, 0.0, 1e-3, -1.0, 1.0, dtInt16, std::int32_t{1000}, Bstr(u"x")),
              S_OK);
    ASSERT_TRUE(made);
    std::int64_t size = 0;
    made->get_Size(&size);
    EXPECT_EQ(size, 1000);
    // The object's own failure code has to reach a dispatch caller unchanged, as it does in the
    // typed call.
    EXPECT_EQ(disp.callResult(d::CreateBuffer, &made, 0.0, 1e-3, -1.0, 1.0, dtInt16, std::int32_t{-1}, Bstr(u"x")),
              E_INVALIDARG);

    ComPtr<IVornGraphic> graphic;
    // The buffer travels as a plain IDispatch. The window values all differ, so arguments taken in
    // the wrong order would show: 2.0 is the second of them and must come back as Finish.
    ASSERT_EQ(disp.callResult(d::CreateGraphic, &graphic, std::int32_t{1}, std::int32_t{1}, 1.0, 2.0, 3.0, 4.0,
                              static_cast<IDispatch*>(made.get()), rgMinMax),
              S_OK);
    ASSERT_TRUE(graphic);
    double finish = 0;
    graphic->get_Finish(&finish);
    EXPECT_EQ(finish, 2.0);
}

TEST_F(GlobalTest, AnyThreadMayUseIt)
{
    ComPtr<IGlobal> g = newGlobal();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                Bstr text;
                ComPtr<IVornBuffer> b;
                // Worker threads only count successes and leave the checking to the main thread.
                // Both calls must succeed for a round to count, so 4 threads of 50 rounds give
                // 200.
                if (g->TimeToString(0.0015, text.put()) == S_OK && text.view() == u"1.500 mS" &&
                    g->CreateBuffer(0, 1, -1, 1, dtInt16, 100, nullptr, b.put()) == S_OK && b)
                    ++good;
            }
        });
    // The threads use g and good by reference, so they must end before the count is read and
    // before those locals are destroyed.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 200);
}

} // namespace
