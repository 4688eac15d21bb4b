// Connection points: advise, fire, unadvise, refusal, and sinks released with their container.
#include "com/com.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zt::com::ComPtr;

// The source's event interface: a pure dispinterface.
struct DSourceEvents : IDispatch {
    static constexpr IID iid = zt::com::guid("{3B9F0D21-0001-4C8E-A1B2-C3D4E5F60718}");
    using Base = IDispatch;
};

struct ISource : IUnknown {
    static constexpr IID iid = zt::com::guid("{3B9F0D21-0002-4C8E-A1B2-C3D4E5F60718}");
    using Base = IUnknown;
};

class Source final : public zt::com::Object<Source, ISource, zt::com::ConnectionPointContainerImpl> {
public:
    // The base class creates the points and is constructed before the members, so both references
    // can be bound here. With false, a sink must answer IPropertyNotifySink itself. Without it, as
    // for the dispatch events, a sink that has only IDispatch is accepted too.
    Source()
        : events_(addConnectionPoint(DSourceEvents::iid)),
          notify_(addConnectionPoint(IID_IPropertyNotifySink, false))
    {
    }
    // 3 is the DISPID under which both dispatch sinks below register OnChanged. If it changes
    // here, it must change in their tables as well.
    void fireChanged(std::int32_t index, IDispatch* what) const { events_.fire(3, index, what); }
    void fireNotify(DISPID id) const
    {
        // These sinks are called through their typed interface, not through Invoke.
        notify_.forEach<IPropertyNotifySink>([id](IPropertyNotifySink* s) { s->OnChanged(id); });
    }
    zt::com::ConnectionPoint& events_;
    zt::com::ConnectionPoint& notify_;
};

// Records the events it receives; optionally unadvises itself from inside the first one.
class Sink final : public zt::com::Object<Sink, zt::com::DispatchImpl<Sink, DSourceEvents>> {
public:
    HRESULT OnChanged(std::int32_t index, IDispatch* what)
    {
        seen.push_back(index);
        lastWhat = what;
        if (unadviseFrom) {
            // The pointer is cleared before the call, so a later event does not unadvise a second
            // time. It holds no reference, so the test must keep the connection point alive while
            // events are fired.
            IConnectionPoint* cp = unadviseFrom;
            unadviseFrom = nullptr;
            unadviseResult = cp->Unadvise(cookie);
        }
        return S_OK;
    }
    static const zt::com::DispatchTable<Sink>& dispatchTable()
    {
        static const auto t = zt::com::DispatchTable<Sink>().method(3, "Changed", &Sink::OnChanged);
        return t;
    }
    std::vector<std::int32_t> seen;
    ComPtr<IDispatch> lastWhat;
    IConnectionPoint* unadviseFrom = nullptr;
    std::uint32_t cookie = 0;
    HRESULT unadviseResult = E_FAIL;
};

// Answers only IDispatch: accepted for dispatch events.
class PlainDispatchSink final : public zt::com::Object<PlainDispatchSink, zt::com::DispatchImpl<PlainDispatchSink, IDispatch>> {
public:
    HRESULT OnChanged(std::int32_t index, IDispatch*)
    {
        seen.push_back(index);
        return S_OK;
    }
    static const zt::com::DispatchTable<PlainDispatchSink>& dispatchTable()
    {
        static const auto t = zt::com::DispatchTable<PlainDispatchSink>().method(3, "Changed", &PlainDispatchSink::OnChanged);
        return t;
    }
    std::vector<std::int32_t> seen;
};

class NotifySink final : public zt::com::Object<NotifySink, IPropertyNotifySink> {
public:
    HRESULT OnChanged(DISPID id) override
    {
        changed.push_back(id);
        return S_OK;
    }
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }
    std::vector<DISPID> changed;
};

ComPtr<IConnectionPoint> pointOf(Source* s, REFIID iid)
{
    // The temporary ComPtr takes its own reference on the raw pointer and drops it at the end of
    // the statement, so the caller's count is unchanged.
    ComPtr<IConnectionPointContainer> c = ComPtr<Source>(s).As<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> cp;
    // ASSERT_EQ works only in functions that return void, so a failure is recorded here and the
    // caller gets back whatever cp holds.
    EXPECT_EQ(c->FindConnectionPoint(iid, cp.put()), S_OK);
    return cp;
}

TEST(Events, AdviseFireUnadvise)
{
    auto source = Source::create();
    auto a = Sink::create();
    auto b = Sink::create();
    auto cp = pointOf(source.get(), DSourceEvents::iid);
    ASSERT_TRUE(cp);

    IID iid{};
    EXPECT_EQ(cp->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DSourceEvents::iid);
    ComPtr<IConnectionPointContainer> back;
    EXPECT_EQ(cp->GetConnectionPointContainer(back.put()), S_OK);
    EXPECT_TRUE(zt::com::sameObject(back.get(), source->identity()));

    std::uint32_t ca = 0, cb = 0;
    ASSERT_EQ(cp->Advise(a->identity(), &ca), S_OK);
    ASSERT_EQ(cp->Advise(b->identity(), &cb), S_OK);
    // A cookie is never 0, so callers can use 0 for "not connected", and Unadvise(0) below finds
    // nothing.
    EXPECT_NE(ca, 0u);
    EXPECT_NE(cb, 0u);
    EXPECT_NE(ca, cb);

    // Any object with IDispatch would do as the event's argument. This Sink is not advised and
    // receives nothing.
    auto payload = Sink::create();
    source->fireChanged(1, payload.As<IDispatch>().get());
    EXPECT_EQ(a->seen, std::vector<std::int32_t>{1});
    EXPECT_EQ(b->seen, std::vector<std::int32_t>{1});
    EXPECT_TRUE(zt::com::sameObject(b->lastWhat.get(), payload->identity()));

    EXPECT_EQ(cp->Unadvise(ca), S_OK);
    source->fireChanged(2, nullptr);
    EXPECT_EQ(a->seen, std::vector<std::int32_t>{1});
    EXPECT_EQ(b->seen, (std::vector<std::int32_t>{1, 2}));

    EXPECT_EQ(cp->Unadvise(ca), CONNECT_E_NOCONNECTION) << "already gone";
    EXPECT_EQ(cp->Unadvise(0), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(cp->Unadvise(cb + 1000), CONNECT_E_NOCONNECTION);

    // Connections enumerate as a snapshot with their cookies.
    ComPtr<IEnumConnections> e;
    ASSERT_EQ(cp->EnumConnections(e.put()), S_OK);
    CONNECTDATA cd[2]{};
    std::uint32_t n = 0;
    // Two are asked for, but after a was unadvised only b is left, hence S_FALSE with a count of
    // 1.
    EXPECT_EQ(e->Next(2, cd, &n), S_FALSE);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(cd[0].dwCookie, cb);
    EXPECT_TRUE(zt::com::sameObject(cd[0].pUnk, b->identity()));
    // Next hands out pUnk with a reference for the caller. CONNECTDATA is a plain struct that
    // releases nothing, so it is done by hand.
    cd[0].pUnk->Release();

    // Unknown event interface.
    ComPtr<IConnectionPointContainer> c = source.As<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> none;
    EXPECT_EQ(c->FindConnectionPoint(ISource::iid, none.put()), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(none);
}

TEST(Events, SinkMayUnadviseItselfWhileFired)
{
    auto source = Source::create();
    auto self = Sink::create();
    auto other = Sink::create();
    auto cp = pointOf(source.get(), DSourceEvents::iid);
    // The cookie goes straight into the sink, which needs it to unadvise itself from inside
    // OnChanged.
    ASSERT_EQ(cp->Advise(self->identity(), &self->cookie), S_OK);
    std::uint32_t co = 0;
    ASSERT_EQ(cp->Advise(other->identity(), &co), S_OK);
    self->unadviseFrom = cp.get();

    // The sink removes its connection while the source is still going through the list. Firing
    // works on a snapshot, so the removal neither disturbs the loop nor costs the other sink its
    // event.
    source->fireChanged(5, nullptr);
    EXPECT_EQ(self->unadviseResult, S_OK);
    EXPECT_EQ(self->seen, std::vector<std::int32_t>{5});
    EXPECT_EQ(other->seen, std::vector<std::int32_t>{5}) << "the others of the snapshot still get the event";

    source->fireChanged(6, nullptr);
    EXPECT_EQ(self->seen, std::vector<std::int32_t>{5});
    EXPECT_EQ(other->seen, (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(self->refCount(), 1u) << "the connection's reference is gone";
}

TEST(Events, SinkMustAnswerTheInterface)
{
    auto source = Source::create();
    auto events = pointOf(source.get(), DSourceEvents::iid);
    auto notify = pointOf(source.get(), IID_IPropertyNotifySink);

    auto plain = PlainDispatchSink::create();
    auto notifySink = NotifySink::create();
    auto dispatchSink = Sink::create();
    struct Case {
        const char* what;
        IConnectionPoint* cp;
        IUnknown* sink;
        HRESULT expected;
    } cases[] = {
        {"dispatch events, sink answers only IDispatch", events.get(), plain->identity(), S_OK},
        {"dispatch events, sink lacks both", events.get(), notifySink->identity(), CONNECT_E_CANNOTCONNECT},
        {"notify sink, has the interface", notify.get(), notifySink->identity(), S_OK},
        {"notify sink, IDispatch is not enough", notify.get(), dispatchSink->identity(), CONNECT_E_CANNOTCONNECT},
    };
    for (const Case& c : cases) {
        // A non-zero start value shows that a refused Advise resets the cookie to 0.
        std::uint32_t cookie = 77;
        EXPECT_EQ(c.cp->Advise(c.sink, &cookie), c.expected) << c.what;
        if (FAILED(c.expected)) {
            EXPECT_EQ(cookie, 0u) << c.what;
        }
    }
    EXPECT_EQ(dispatchSink->refCount(), 1u) << "a refused sink keeps no reference";

    // The two accepted connections from the loop are still open, so each kind of event must reach
    // its sink.
    source->fireChanged(9, nullptr);
    EXPECT_EQ(plain->seen, std::vector<std::int32_t>{9});
    source->fireNotify(0x65);
    EXPECT_EQ(notifySink->changed, std::vector<DISPID>{0x65});
}

TEST(Events, SinksAreReleasedWithTheContainer)
{
    auto a = Sink::create();
    auto n = NotifySink::create();
    {
        auto source = Source::create();
        std::uint32_t c1 = 0, c2 = 0;
        ASSERT_EQ(zt::com::advise(source->identity(), DSourceEvents::iid, a->identity(), &c1), S_OK);
        ASSERT_EQ(zt::com::advise(source->identity(), IID_IPropertyNotifySink, n->identity(), &c2), S_OK);
        EXPECT_EQ(a->refCount(), 2u);
        EXPECT_EQ(n->refCount(), 2u);
        // A connection point holds its container alive like any interface of it.
        ComPtr<IConnectionPoint> cp = pointOf(source.get(), DSourceEvents::iid);
        // The test's own pointer is gone, but cp still keeps the source alive, so both sinks
        // remain connected with a count of 2.
        source.reset();
        EXPECT_EQ(a->refCount(), 2u);
        // This drops the last reference to the source. No Unadvise was called, so the counts of 1
        // below show that its destruction releases the sinks.
        cp.reset();
    }
    EXPECT_EQ(a->refCount(), 1u);
    EXPECT_EQ(n->refCount(), 1u);
}

} // namespace
