// Reference counting, identity, module counting and identifiers.
#include "com/com.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using zt::com::ComPtr;

// Checks how COM objects live and die, using one probe class that offers two interfaces and
// reports its destruction through a caller's counter. Probes are made directly or through the
// factory of a server module, then the tests compare reference counts, the destruction counter and
// the process-wide module count. Tests that create probes must release them all, because the
// module test expects that shared count to start at zero. The remaining tests need no objects:
// they check identifier parsing, published identifiers, hashing and status code values.
struct IAlpha : IUnknown {
    static constexpr IID iid = zt::com::guid("{0F3C2A10-1111-4E6B-8C3D-0A1B2C3D4E5F}");
    using Base = IUnknown;
    virtual int alpha() = 0;
};
// Deriving from IDispatch while IAlpha derives straight from IUnknown gives a probe two separate
// interface pointers, which the identity test depends on.
struct IBeta : IDispatch {
    static constexpr IID iid = zt::com::guid("{0F3C2A10-2222-4E6B-8C3D-0A1B2C3D4E5F}");
    using Base = IDispatch;
    virtual int beta() = 0;
};

// Counts destructions so that tests see exactly when an object goes.
struct Probe : zt::com::Object<Probe, IAlpha, zt::com::DispatchImpl<Probe, IBeta>> {
    // The null default lets a probe be built without arguments, as the factory path does. The
    // counter is borrowed, so it must outlive the probe.
    explicit Probe(int* destroyed = nullptr) : destroyed_(destroyed) {}
    ~Probe() override
    {
        // Probes made without a counter reach this with null and are simply not counted.
        if (destroyed_)
            ++*destroyed_;
    }
    int alpha() override { return 1; }
    int beta() override { return 2; }
    static const zt::com::DispatchTable<Probe>& dispatchTable()
    {
        // Built once on the first call and shared by all probes. It stays empty because the tests
        // call beta() directly and never by name or dispatch identifier.
        static const zt::com::DispatchTable<Probe> t;
        return t;
    }
    // The object holds another one, so that re-assigning tests can make an owner chain.
    ComPtr<IAlpha> held;
    // Public so that a test can attach a counter after the factory has built the object.
    int* destroyed_;
};

// A plain function whose address goes into ClassInfo as the way to make an instance.
HRESULT createProbe(REFIID riid, void** ppv) { return Probe::createInstance(riid, ppv); }

TEST(Lifetime, CreateQueryReleaseReturnsModuleToUnloadable)
{
    zt::com::ServerModule module({zt::com::ClassInfo{.clsid = zt::com::guid("{0F3C2A10-3333-4E6B-8C3D-0A1B2C3D4E5F}"),
                                                     .create = &createProbe}});
    const long before = zt::com::moduleCount().value();
    // Later checks compare with 0 and not with a difference, so an object left over from another
    // test must stop this one here.
    ASSERT_EQ(before, 0);
    ASSERT_EQ(module.canUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(module.classes()[0].clsid, IID_IClassFactory, factory.putVoid()), S_OK);
    // One cached factory per class.
    ComPtr<IClassFactory> again;
    ASSERT_EQ(module.getClassObject(module.classes()[0].clsid, IID_IClassFactory, again.putVoid()), S_OK);
    EXPECT_EQ(factory.get(), again.get());

    int destroyed = 0;
    {
        ComPtr<IAlpha> a;
        // The null first argument means no outer object, the only form this factory accepts.
        ASSERT_EQ(factory->CreateInstance(nullptr, IAlpha::iid, a.putVoid()), S_OK);
        // The factory passes no constructor arguments, so the counter is attached now. The
        // downcast holds because createProbe builds nothing but Probe.
        static_cast<Probe*>(a.get())->destroyed_ = &destroyed;
        ComPtr<IBeta> b = a.As<IBeta>();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->beta(), 2);
        EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "a held reference keeps the module";
        // Drops one of two references. The object must survive on b alone, whichever interface was
        // obtained first.
        a.reset();
        EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "the second interface still holds the object";
    }
    // The closing brace destroyed b, which held the last reference, so exactly one destruction is
    // counted.
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(zt::com::moduleCount().value(), 0);
    // Both factory pointers are still held here, so this also shows that references to the cached
    // factory do not keep the module loaded.
    EXPECT_EQ(module.canUnloadNow(), S_OK);

    // A lock blocks unloading even with no object alive. Each lock needs its own unlock, or the
    // count would stay above zero for later tests.
    ASSERT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST(Lifetime, FactoryRefusesOuterObjectAndUnknownClass)
{
    zt::com::ServerModule module({zt::com::ClassInfo{.clsid = zt::com::guid("{0F3C2A10-3333-4E6B-8C3D-0A1B2C3D4E5F}"),
                                                     .create = &createProbe}});
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(module.getClassObject(module.classes()[0].clsid, IID_IClassFactory, factory.putVoid()), S_OK);
    auto outer = Probe::create();
    // Starts as a non-null junk value, so the null check below proves that the failing call wrote
    // the output.
    void* p = reinterpret_cast<void*>(1);
    // IID_IUnknown is the identifier COM requires for aggregation, so the outer object is the only
    // reason left for a refusal.
    EXPECT_EQ(factory->CreateInstance(outer->identity(), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(p, nullptr);

    // The previous call left null here, so the junk value has to be set again for the next check
    // to mean anything.
    p = reinterpret_cast<void*>(1);
    EXPECT_EQ(module.getClassObject(zt::com::guid("{0F3C2A10-4444-4E6B-8C3D-0A1B2C3D4E5F}"), IID_IClassFactory, &p),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
}

TEST(Lifetime, QueryInterfaceAnswersListedInterfacesAndTheirBases)
{
    auto probe = Probe::create();
    struct Case {
        const char* what;
        IID iid;
        HRESULT expected;
    } cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"first interface", IAlpha::iid, S_OK},
        {"second interface", IBeta::iid, S_OK},
        {"base of the second", IID_IDispatch, S_OK},
        {"not implemented", IID_IClassFactory, E_NOINTERFACE},
        {"null identifier", IID_NULL, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
        // Set afresh in each round, so a result from the previous case cannot pass for an answer
        // to this one.
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(probe->QueryInterface(c.iid, &p), c.expected) << c.what;
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(p, nullptr) << c.what;
            // Gives back the reference the query added. The cast from void* works because each
            // interface here begins with the IUnknown methods.
            static_cast<IUnknown*>(p)->Release();
        } else {
            EXPECT_EQ(p, nullptr) << c.what;
        }
    }
    EXPECT_EQ(probe->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Successful queries were paired with a Release and refused ones must add nothing, so only the
    // reference held by probe remains.
    EXPECT_EQ(probe->refCount(), 1u);
}

TEST(Lifetime, SameObjectComparesIdentitiesNotPointers)
{
    auto a = Probe::create();
    auto b = Probe::create();
    ComPtr<IAlpha> aAlpha = a.As<IAlpha>();
    ComPtr<IBeta> aBeta = a.As<IBeta>();
    ComPtr<IBeta> bBeta = b.As<IBeta>();
    // Two interfaces of one object are different pointers.
    ASSERT_NE(static_cast<void*>(aAlpha.get()), static_cast<void*>(aBeta.get()));
    EXPECT_TRUE(zt::com::sameObject(aAlpha.get(), aBeta.get()));
    EXPECT_FALSE(zt::com::sameObject(aBeta.get(), bBeta.get()));
    // Null matches only null: one null side means different objects, two nulls count as the same.
    EXPECT_FALSE(zt::com::sameObject(aBeta.get(), nullptr));
    EXPECT_TRUE(zt::com::sameObject(nullptr, nullptr));
}

TEST(Lifetime, ReassigningAComPtrToItsOwnObjectKeepsItAlive)
{
    int destroyed = 0;
    // The temporary from create() dies at the end of this statement, which leaves p as the sole
    // holder with a count of 1.
    ComPtr<IAlpha> p = Probe::create(&destroyed).As<IAlpha>();
    ASSERT_EQ(static_cast<Probe*>(p.get())->refCount(), 1u);
    // With a count of 1, releasing the old pointer before referencing the new one would destroy
    // the object in the middle of the assignment.
    p = p.get();
    EXPECT_EQ(destroyed, 0);
    p = p;
    EXPECT_EQ(destroyed, 0);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->alpha(), 1);

    // An object that is only kept alive by the one it replaces: the old holder goes, the new one stays.
    int innerGone = 0;
    {
        auto outer = Probe::create(&destroyed);
        // The temporary is gone after this line, so outer's held member owns the only reference to
        // the inner probe.
        outer->held = Probe::create(&innerGone).As<IAlpha>();
        ComPtr<IAlpha> slot = outer.As<IAlpha>();
        // From here slot alone keeps the outer probe alive, and through it the inner one.
        outer.reset();
        // The inner count must go from 1 to 2 before the outer probe is released; its destructor
        // then drops held and brings the count back to 1. In the reverse order the inner probe
        // would reach 0 and slot would dangle.
        slot = static_cast<Probe*>(slot.get())->held.get();
        EXPECT_EQ(destroyed, 1) << "the old object is released";
        EXPECT_EQ(innerGone, 0) << "the new one was referenced before the old one let go";
        EXPECT_EQ(slot->alpha(), 1);
    }
    EXPECT_EQ(innerGone, 1);
    p.reset();
    // The counter is shared by the outer probe and the one in p, so the second destruction brings
    // it to 2.
    EXPECT_EQ(destroyed, 2);
}

TEST(Lifetime, PutHelperReferencesBeforeReleasing)
{
    int destroyed = 0;
    IAlpha* slot = nullptr;
    {
        auto p = Probe::create(&destroyed);
        // The raw slot takes a reference of its own, which is all that remains once p leaves the
        // block.
        zt::com::assignRef(slot, static_cast<IAlpha*>(p.get()));
    }
    ASSERT_EQ(destroyed, 0);
    // Setting the same object twice: the field's reference was the only one.
    zt::com::assignRef(slot, slot);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(slot->alpha(), 1);
    // A plain pointer has no destructor, so assigning null is how the slot gives up its reference.
    zt::com::assignRef(slot, static_cast<IAlpha*>(nullptr));
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(destroyed, 1);
}

TEST(Lifetime, EightThreadsOfAddRefReleaseEndAtOne)
{
    int destroyed = 0;
    auto obj = Probe::create(&destroyed);
    // The temporary pointer releases at the end of this line, so raw is only borrowed. It stays
    // valid because obj is held until the threads have been joined.
    IAlpha* raw = obj.As<IAlpha>().get();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([raw] {
            // Eight threads make 8,000,000 pairs in total. An update lost between threads would
            // leave the final count away from 1 or destroy the object early.
            for (int i = 0; i < 1000000; ++i) {
                raw->AddRef();
                raw->Release();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(obj->refCount(), 1u);
    EXPECT_EQ(destroyed, 0);
    obj.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(Identifiers, ParseAndFormat)
{
    constexpr GUID g = zt::com::guid("{1E523EB0-5712-11D2-9578-966404F3F75A}");
    // Evaluated by the compiler, so a parser that could not run in a constant expression would
    // fail the build.
    static_assert(g.Data1 == 0x1E523EB0 && g.Data2 == 0x5712 && g.Data3 == 0x11D2);
    // The last two text groups fill Data4 byte by byte: 95 78, then 96 64 04 F3 F7 5A, which puts
    // 5A at index 7.
    static_assert(g.Data4[0] == 0x95 && g.Data4[1] == 0x78 && g.Data4[7] == 0x5A);
    EXPECT_EQ(zt::com::toString(g), "{1E523EB0-5712-11D2-9578-966404F3F75A}");
    auto lower = zt::com::parseGuid("{1e523eb0-5712-11d2-9578-966404f3f75a}");
    ASSERT_TRUE(lower);
    // Hex digits are accepted in either case, while toString writes capitals.
    EXPECT_EQ(*lower, g);

    const char* malformed[] = {
        "1E523EB0-5712-11D2-9578-966404F3F75A",    // no braces
        "{1E523EB0-5712-11D2-9578-966404F3F75}",   // one digit short
        "{1E523EB0-5712-11D2-9578-966404F3F75AA}", // one digit long
        "{1E523EB0+5712-11D2-9578-966404F3F75A}",  // wrong separator
        "{1E523EB0-5712-11D2-9578-966404F3F75G}",  // not hex
        "{1E523EB05712-11D2-9578-966404F3F75A-}",  // dash misplaced
        "",
    };
    for (const char* m : malformed)
        EXPECT_FALSE(zt::com::parseGuid(m)) << m;

    CLSID parsed{};
    EXPECT_EQ(CLSIDFromString(u"{1E523EB0-5712-11D2-9578-966404F3F75A}", &parsed), S_OK);
    EXPECT_EQ(parsed, g);
    // One group in braces is not enough, and the failure has its own status code.
    EXPECT_EQ(CLSIDFromString(u"{1E523EB0}", &parsed), CO_E_CLASSSTRING);
}

TEST(Identifiers, PublishedInterfaceIdentifiersAndHash)
{
    struct Case {
        IID iid;
        const char* text;
    } cases[] = {
        {IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
        {IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
        {IID_IEnumVARIANT, "{00020404-0000-0000-C000-000000000046}"},
        {IID_IConnectionPointContainer, "{B196B284-BAB4-101A-B69C-00AA00341D07}"},
        {IID_IConnectionPoint, "{B196B286-BAB4-101A-B69C-00AA00341D07}"},
        {IID_IEnumConnections, "{B196B287-BAB4-101A-B69C-00AA00341D07}"},
        {IID_IPropertyNotifySink, "{9BFBBC02-EFF1-101A-84ED-00AA00341D07}"},
        {IID_ISupportErrorInfo, "{DF0B3D60-548F-101B-8E65-08002B2BD119}"},
        {IID_IErrorInfo, "{1CF2B120-547D-101B-8E65-08002B2BD119}"},
    };
    std::hash<GUID> h;
    for (const Case& c : cases) {
        EXPECT_EQ(zt::com::toString(c.iid), c.text);
        for (const Case& o : cases) {
            // Compares addresses to skip only the entry itself. Ten entries give 90 ordered pairs,
            // and the first four identifiers differ only in Data1, so a hash that ignored that
            // field would fail.
            if (&o != &c) {
                EXPECT_NE(h(c.iid), h(o.iid)) << c.text << " " << o.text;
            }
        }
    }
}

TEST(StatusCodes, PlatformValues)
{
    // Values may repeat: CONNECT_E_NOCONNECTION and SELFREG_E_TYPELIB are both 0x80040200, so such
    // a code has meaning only together with the call that returned it.
    struct Case {
        HRESULT code;
        std::uint32_t bits;
    } cases[] = {
        {E_POINTER, 0x80004003u},           {E_OUTOFMEMORY, 0x8007000Eu},     {E_FAIL, 0x80004005u},
        {CLASS_E_NOAGGREGATION, 0x80040110u}, {CLASS_E_CLASSNOTAVAILABLE, 0x80040111u},
        {REGDB_E_CLASSNOTREG, 0x80040154u}, {CONNECT_E_NOCONNECTION, 0x80040200u},
        {CONNECT_E_CANNOTCONNECT, 0x80040202u}, {DISP_E_MEMBERNOTFOUND, 0x80020003u},
        {DISP_E_TYPEMISMATCH, 0x80020005u}, {DISP_E_EXCEPTION, 0x80020009u}, {DISP_E_OVERFLOW, 0x8002000Au},
        {DISP_E_BADPARAMCOUNT, 0x8002000Eu}, {SELFREG_E_TYPELIB, 0x80040200u}, {SELFREG_E_CLASS, 0x80040201u},
        {CTL_E_SETNOTSUPPORTED, 0x800A017Fu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<std::uint32_t>(c.code), c.bits);
    // S_FALSE counts as success, so a yes-or-no answer such as canUnloadNow() must be compared
    // with S_OK and not tested with SUCCEEDED.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
}

} // namespace
