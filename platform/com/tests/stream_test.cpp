// Handing an interface to another thread through a one-shot stream.
#include "com/com.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using zt::com::ComPtr;

// Checks that a one-shot stream can carry an interface pointer to another thread. Marshalling
// gives the stream a reference to the object, and the reading call hands out an interface and uses
// up one reference to the stream. The tests follow the object's count through a normal hand-over,
// a second read, a stream that is never read, and refused input.
struct IThing : IDispatch {
    static constexpr IID iid = zt::com::guid("{8E4A1B41-0001-4D2C-9A7B-6C5D4E3F2A10}");
    using Base = IDispatch;
};

class Thing final : public zt::com::Object<Thing, zt::com::DispatchImpl<Thing, IThing>> {
public:
    explicit Thing(int* destroyed) : destroyed_(destroyed) {}
    // Counts without a null check, so each Thing needs a valid counter that outlives it.
    ~Thing() override { ++*destroyed_; }
    static const zt::com::DispatchTable<Thing>& dispatchTable()
    {
        static const zt::com::DispatchTable<Thing> t;
        return t;
    }
    int* destroyed_;
};

TEST(Stream, HandedToAnotherThreadWithItsIdentity)
{
    int destroyed = 0;
    auto thing = Thing::create(&destroyed);
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IThing::iid, thing->identity(), &stream), S_OK);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(thing->refCount(), 2u) << "the stream holds its own reference";

    bool same = false;
    HRESULT read = E_FAIL;
    std::thread worker([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ComPtr<IDispatch> there;
        // Consumes the stream reference, so the test must not release the stream afterwards.
        read = CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, there.putVoid());
        same = zt::com::sameObject(there.get(), thing->identity());
        CoUninitialize();
    });
    // The worker writes read and same through references to locals, so they may be examined only
    // after the join.
    worker.join();
    EXPECT_EQ(read, S_OK);
    EXPECT_TRUE(same);
    EXPECT_EQ(thing->refCount(), 1u) << "stream and receiver released";
    thing.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(Stream, SecondReadFails)
{
    int destroyed = 0;
    auto thing = Thing::create(&destroyed);
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDispatch, thing->identity(), &stream), S_OK);
    stream->AddRef(); // keep the stream itself alive for a second read
    ComPtr<IThing> first;
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IThing::iid, first.putVoid()), S_OK);
    ComPtr<IThing> second;
    // This call uses up the extra stream reference taken above, so no Release follows even though
    // the read fails.
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(stream, IThing::iid, second.putVoid()), CO_E_OBJNOTCONNECTED);
    EXPECT_FALSE(second);
    // One reference is held by thing and one by first; the emptied stream holds none.
    EXPECT_EQ(thing->refCount(), 2u);
}

TEST(Stream, UnreadStreamReleasesItsObject)
{
    int destroyed = 0;
    IStream* stream = nullptr;
    {
        auto thing = Thing::create(&destroyed);
        ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IThing::iid, thing->identity(), &stream), S_OK);
    }
    EXPECT_EQ(destroyed, 0) << "the stream keeps the object";
    // Nobody read the stream, so its final release must also let go of the object inside.
    stream->Release();
    EXPECT_EQ(destroyed, 1);
}

TEST(Stream, RefusesWhatItCannotCarry)
{
    int destroyed = 0;
    auto thing = Thing::create(&destroyed);
    // The junk value shows that a refused call overwrites the output with null.
    IStream* stream = reinterpret_cast<IStream*>(1);
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, thing->identity(), &stream), E_NOINTERFACE);
    EXPECT_EQ(stream, nullptr);
    EXPECT_EQ(thing->refCount(), 1u);
    EXPECT_EQ(CoMarshalInterThreadInterfaceInStream(IThing::iid, nullptr, &stream), E_INVALIDARG);

    // A stream that did not come from a hand-over is refused (and the caller's reference used up).
    struct Foreign : zt::com::Object<Foreign, IStream> {};
    auto foreign = Foreign::create();
    // The refused call below still consumes a reference, so this one pays for it and foreign keeps
    // its own.
    foreign->AddRef();
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoGetInterfaceAndReleaseStream(foreign.get(), IThing::iid, &out), E_INVALIDARG);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(foreign->refCount(), 1u);
}

} // namespace
