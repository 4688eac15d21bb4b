// The server frame: creation by class identifier, the unload count, and registration of all
// fifteen classes into the registry store.
#include "com/com.h"
#include "datrell.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <string>

// Declared here by hand so that the tests can call the module's entry points directly, next to the
// route through CoCreateInstance.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

using zt::com::Bstr;
using zt::win::RegRoot;

// The name does more than label failures: the registration test builds "Datrell." + coclass and
// coclass + " Class" from it, so it must match the registered spelling exactly.
struct ClassRow {
    const char* coclass;
    CLSID clsid;
    bool creatable;
};

// Counts the notifications it receives; the buffer never sends any.
class NotifySink final : public zt::com::Object<NotifySink, IPropertyNotifySink> {
public:
    HRESULT OnChanged(DISPID) override
    {
        ++calls;
        return S_OK;
    }
    HRESULT OnRequestEdit(DISPID) override
    {
        ++calls;
        return S_OK;
    }
    // Both callbacks add to the same counter, so a value of 0 proves that neither kind of
    // notification arrived.
    int calls = 0;
};

// Shared by the creation and the registration test, so a class added here is checked in both.
const ClassRow kClasses[] = {
    {"VornBuffer", CLSID_VornBuffer, true},   {"VornGraphic", CLSID_VornGraphic, true},
    {"Cycle", CLSID_Cycle, true},            {"Cycles", CLSID_Cycles, true},
    {"Range", CLSID_Range, true},             {"Ranges", CLSID_Ranges, true},
    {"VornBuffers", CLSID_VornBuffers, true}, {"VornGraphics", CLSID_VornGraphics, true},
    {"VornParameter", CLSID_VornParameter, true}, {"VornParameters", CLSID_VornParameters, true},
    {"Record", CLSID_Record, true},          {"Records", CLSID_Records, true},
    {"VornPoint", CLSID_VornPoint, true},    {"VornPoints", CLSID_VornPoints, true},
    {"Global", CLSID_Global, true},
};

TEST(Server, CreatesItsClassesByIdentifier)
{
    // The smart pointer lives inside the loop body, so each object is released before the next
    // class is created.
    for (const ClassRow& c : kClasses) {
        ComPtr<IUnknown> obj;
        HRESULT h = CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.putVoid());
        if (c.creatable) {
            EXPECT_EQ(h, S_OK) << c.coclass;
            EXPECT_TRUE(obj) << c.coclass;
        } else {
            EXPECT_EQ(h, CLASS_E_CLASSNOTAVAILABLE) << c.coclass;
            EXPECT_FALSE(obj) << c.coclass;
        }
    }
    ComPtr<IVornBuffer> buffer;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, buffer.putVoid()),
              S_OK);
    // The buffer answers its base interfaces, events and clipboard interface too.
    for (const IID& iid : {IID_IDispatch, IID_IVornComBasic, IID_IVornComCollectionItem, IID_IConnectionPointContainer,
                           zt::datrell::IDataObject::iid, IID_ISupportErrorInfo})
        EXPECT_TRUE(zt::com::sameObject(buffer.get(), [&] {
            // q gives up its reference when the lambda returns, so the comparison relies on buffer
            // still holding the object. A refused interface leaves q null and fails the check.
            ComPtr<IUnknown> q;
            buffer->QueryInterface(iid, q.putVoid());
            return q.get();
        }())) << zt::com::toString(iid);

    // Starts as a junk non-null value that is never dereferenced. Only then does the null check
    // below prove that the failing call itself cleared the out pointer.
    IUnknown* none = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(DllGetClassObject(zt::com::guid("{1E523E00-5712-11D2-9578-966404F3F75A}"), IID_IClassFactory,
                                reinterpret_cast<void**>(&none)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(none, nullptr);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_VornBuffer, IID_IClassFactory, factory.putVoid()), S_OK);
    ComPtr<IClassFactory> again;
    ASSERT_EQ(DllGetClassObject(CLSID_VornBuffer, IID_IClassFactory, again.putVoid()), S_OK);
    // Two requests for one class must answer the same factory pointer, not merely two equivalent
    // factories.
    EXPECT_EQ(factory, again);
    ComPtr<IUnknown> aggregated;
    // A non-null outer object asks for aggregation. The buffer serves as the outer only because it
    // is at hand; the call must fail and leave the result empty.
    EXPECT_EQ(factory->CreateInstance(buffer.get(), IID_IUnknown, aggregated.putVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_FALSE(aggregated);
}

TEST(Server, ConnectionPointAcceptsSinksAndDataObjectTransfersNothing)
{
    ComPtr<IVornBuffer> buffer;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, buffer.putVoid()),
              S_OK);
    auto container = buffer.As<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, point.put()), S_OK);
    ComPtr<NotifySink> sink = NotifySink::create();
    std::uint32_t cookie = 0;
    ASSERT_EQ(point->Advise(sink->identity(), &cookie), S_OK);
    // One reference is the local pointer, the other belongs to the connection made by Advise. The
    // cookie is not used to disconnect, so that second reference lasts until the buffer itself is
    // destroyed.
    EXPECT_EQ(sink->refCount(), 2u);
    Bstr name(u"renamed");
    // Three different ways to change the buffer; with the sink connected, none of them may reach
    // it.
    buffer->put_Name(name.get());
    buffer->put_Size(10);
    buffer->BufferChanged();
    EXPECT_EQ(sink->calls, 0);

    auto data = buffer.As<zt::datrell::IDataObject>();
    ASSERT_TRUE(data);
    // GetData answers success even for null arguments, while its two neighbours report that they
    // are not implemented.
    EXPECT_EQ(data->GetData(nullptr, nullptr), S_OK);
    EXPECT_EQ(data->QueryGetData(nullptr), E_NOTIMPL);
    EXPECT_EQ(data->SetData(nullptr, nullptr, 0), E_NOTIMPL);

    // The buffer lets go of its sinks when it goes.
    point = nullptr;
    // Every interface pointer taken from the buffer holds a reference to it. All must be dropped
    // before the buffer can be destroyed and the sink's count can fall from 2 to 1.
    container = nullptr;
    data = nullptr;
    buffer = nullptr;
    EXPECT_EQ(sink->refCount(), 1u);
}

TEST(Server, CanUnloadOnlyWithoutLiveObjectsOrLocks)
{
    // The count covers the whole process, so this is a precondition: an object left alive by an
    // earlier test would stop the test here.
    ASSERT_EQ(DllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_VornBuffer, IID_IClassFactory, factory.putVoid()), S_OK);
    // A factory that is merely held does not keep the server.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    // Locks are counted separately from held factories, and the lock must be undone with
    // LockServer(0) before the server may unload again.
    ASSERT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ComPtr<IVornBuffer> buffer;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IVornBuffer, buffer.putVoid()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    // A range made inside the library counts as well, also after its buffer went.
    ComPtr<IRange> range;
    ASSERT_EQ(buffer->get_Range(0, range.put()), S_OK);
    // After this the range is the only object the test still holds, so the S_FALSE that follows is
    // owed to the range alone.
    buffer = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    range = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

class Registration : public ::testing::Test {
protected:
    zt::win::Registry& store = zt::win::Registry::user();

    std::string value(const std::string& key, const std::string& name = "")
    {
        // The placeholder differs from every expected value, so an absent entry shows up in the
        // failure text and cannot pass for an empty string.
        return store.getString(RegRoot::ClassesRoot, key, name).value_or("<missing>");
    }
};

TEST_F(Registration, WritesAndRemovesTheKeysOfAllFifteenClasses)
{
    ASSERT_EQ(DllRegisterServer(), S_OK);
    const std::string libid = zt::com::toString(LIBID_Datrell);
    for (const ClassRow& c : kClasses) {
        SCOPED_TRACE(c.coclass);
        const std::string progId = std::string("Datrell.") + c.coclass;
        const std::string clsid = zt::com::toString(c.clsid);
        const std::string key = "CLSID\\" + clsid;
        const std::string description = std::string(c.coclass) + " Class";
        EXPECT_EQ(value(progId + ".1"), description);
        EXPECT_EQ(value(progId + ".1\\CLSID"), clsid);
        EXPECT_EQ(value(progId), description);
        EXPECT_EQ(value(progId + "\\CLSID"), clsid);
        EXPECT_EQ(value(progId + "\\CurVer"), progId + ".1");
        // VornPoint is the one exception: its CLSID key says "Point Class", while its ProgID keys
        // keep "VornPoint Class".
        EXPECT_EQ(value(key), std::string(c.coclass) == "VornPoint" ? "Point Class" : description);
        EXPECT_EQ(value(key + "\\ProgID"), progId + ".1");
        EXPECT_EQ(value(key + "\\VersionIndependentProgID"), progId);
        EXPECT_TRUE(store.keyExists(RegRoot::ClassesRoot, key + "\\Programmable"));
        const std::string server = value(key + "\\InprocServer32");
        // "/libdatrell.so" is 14 characters long, so a size above 14 demands a path in front of
        // the file name.
        EXPECT_TRUE(server.size() > 14 && server.ends_with("/libdatrell.so")) << server;
        EXPECT_EQ(value(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
        EXPECT_EQ(value(key + "\\TypeLib"), libid);
    }
    const std::string graphics = "CLSID\\" + zt::com::toString(CLSID_VornGraphics);
    EXPECT_TRUE(store.keyExists(RegRoot::ClassesRoot, graphics + "\\Control"));
    EXPECT_TRUE(store.keyExists(RegRoot::ClassesRoot, graphics + "\\Insertable"));
    // Read back from the registry so that the bitmap entry is compared with the very path that was
    // registered, wherever the library was built.
    const std::string module = value(graphics + "\\InprocServer32");
    EXPECT_EQ(value(graphics + "\\ToolboxBitmap32"), module + ", 101");
    EXPECT_EQ(value(graphics + "\\MiscStatus"), "0");
    EXPECT_EQ(value(graphics + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(value(graphics + "\\Version"), "1.0");
    // VornBuffer stands for an ordinary class, which must not receive the control entries.
    EXPECT_FALSE(store.keyExists(RegRoot::ClassesRoot, "CLSID\\" + zt::com::toString(CLSID_VornBuffer) + "\\Control"));
    EXPECT_EQ(value("TypeLib\\" + libid + "\\1.0"), "Datrell 1.0 Type Library");
    // Declared by the type library only.
    EXPECT_FALSE(store.keyExists(RegRoot::ClassesRoot, "Datrell.VornRenders.1"));

    ASSERT_EQ(DllUnregisterServer(), S_OK);
    for (const ClassRow& c : kClasses) {
        SCOPED_TRACE(c.coclass);
        EXPECT_FALSE(store.keyExists(RegRoot::ClassesRoot, std::string("Datrell.") + c.coclass + ".1"));
        EXPECT_FALSE(store.keyExists(RegRoot::ClassesRoot, std::string("Datrell.") + c.coclass));
        EXPECT_FALSE(store.keyExists(RegRoot::ClassesRoot, "CLSID\\" + zt::com::toString(c.clsid)));
    }
    // Unregistering removes the class keys but leaves the type library's key in place.
    EXPECT_TRUE(store.keyExists(RegRoot::ClassesRoot, "TypeLib\\" + libid + "\\1.0"));
}

} // namespace
