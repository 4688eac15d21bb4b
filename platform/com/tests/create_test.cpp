// Creation by class identifier and ProgID from the compiled-in table, server loading, and
// registration into the registry store.
#include "com/com.h"
#include "testkit/testkit.h"
#include "testthing.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/sinks.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <set>
#include <vector>

namespace {

using zt::com::ComPtr;
using zt::win::RegRoot;

// A bare file name, as class rows require; serverExport joins it to the folder of the executable.
const char* kServerFile = "libzt_com_testserver.so";
constexpr CLSID kMissingFileClass = zt::com::guid("{6A1F0C53-3B7E-4D2A-9C11-5E0B7A2D4F01}");
constexpr CLSID kMissingExportClass = zt::com::guid("{6A1F0C54-3B7E-4D2A-9C11-5E0B7A2D4F01}");
// Must stay without a table row: FailuresTable expects it to be unknown, and
// InProcessRegistrationComesFirst shows that it can be created without one.
constexpr CLSID kUnknownClass = zt::com::guid("{6A1F0C55-3B7E-4D2A-9C11-5E0B7A2D4F01}");

class Create : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs before each test, so when several tests share a process, adding the same row
        // again has to return S_OK as well.
        ASSERT_EQ(zt::com::addClassRow({CLSID_TestThing, "ZtComTest.Thing.1", "ZtComTest.Thing", kServerFile}), S_OK);
        ASSERT_EQ(zt::com::addClassRow({kMissingFileClass, "ZtComTest.Missing.1", "", "libzt_com_no_such_server.so"}), S_OK);
        // A library that exists beside the tests but is no server.
        ASSERT_EQ(zt::com::addClassRow({kMissingExportClass, "", "", "libzt_com.so"}), S_OK);
    }

    void TearDown() override
    {
        for (void* h : servers_)
            dlclose(h);
    }

    // The server's own exports, from the copy the process has loaded, or loads here when no class
    // of it was made yet. The handle is held until the test ends: a test that asks before it makes
    // anything (or a build whose server holds no unique symbols, which make a library stay) would
    // otherwise call into a library closed under it.
    template <class F>
    F serverExport(const char* name)
    {
        void* h = dlopen((zt::win::executableFolder() / kServerFile).c_str(), RTLD_NOW);
        // An EXPECT rather than an ASSERT, because gtest's fatal assertions return without a value
        // and this function has to return one.
        EXPECT_NE(h, nullptr);
        if (!h)
            return nullptr;
        // Each dlopen raises the library's count, so the same handle may be stored several times
        // and TearDown closes it just as often.
        servers_.push_back(h);
        // The result is null when the export does not exist, so callers assert on the pointer
        // before using it.
        return reinterpret_cast<F>(dlsym(h, name));
    }

    std::vector<void*> servers_;

    // Creates an object, reads its value and releases it before returning. -1 means that nothing
    // was created or the value was not written; the creation result goes to status when the caller
    // wants it.
    std::int32_t valueOf(REFCLSID clsid, HRESULT* status = nullptr)
    {
        ComPtr<ITestThing> t;
        HRESULT h = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, ITestThing::iid, t.putVoid());
        if (status)
            *status = h;
        std::int32_t v = -1;
        if (t)
            t->get_Value(&v);
        return v;
    }
};

TEST_F(Create, ByClassIdentifierAndBothProgIds)
{
    // Starts as a failure, so the S_OK seen below must have come from the creation call.
    HRESULT h = E_FAIL;
    EXPECT_EQ(valueOf(CLSID_TestThing, &h), 42);
    EXPECT_EQ(h, S_OK);

    // The third spelling shows that the lookup ignores case.
    for (const char16_t* progId : {u"ZtComTest.Thing.1", u"ZtComTest.Thing", u"ztcomtest.THING"}) {
        CLSID c{};
        ASSERT_EQ(CLSIDFromProgID(progId, &c), S_OK);
        EXPECT_EQ(c, CLSID_TestThing);
        EXPECT_EQ(valueOf(c), 42);
    }
    CLSID c = CLSID_TestThing;
    EXPECT_EQ(CLSIDFromProgID(u"ZtComTest.Nothing", &c), CO_E_CLASSSTRING);

    // Live objects keep the server from unloading; the last release frees it.
    auto canUnload = serverExport<HRESULT (*)()>("DllCanUnloadNow");
    // An ASSERT, since the pointer is called directly below.
    ASSERT_NE(canUnload, nullptr);
    {
        // The inner scope matters: t is released at its closing brace, before the server is asked
        // again. The objects made by valueOf are already gone, so t alone accounts for the
        // S_FALSE.
        ComPtr<ITestThing> t;
        ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, ITestThing::iid, t.putVoid()), S_OK);
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(Create, FailuresTable)
{
    std::string debug;
    // The sink appends to debug by reference, so debug is declared first and outlives it. It must
    // be in place before the loop, whose load failures produce the text checked afterwards.
    zt::win::ScopedDebugSink sink([&](std::string_view t) { debug += t; });
    struct Case {
        const char* what;
        CLSID clsid;
        std::uint32_t context;
        bool aggregate;
        HRESULT expected;
    } cases[] = {
        {"unknown class", kUnknownClass, CLSCTX_INPROC_SERVER, false, CLASS_E_CLASSNOTAVAILABLE},
        {"missing server file", kMissingFileClass, CLSCTX_INPROC_SERVER, false, REGDB_E_CLASSNOTREG},
        {"library without the export", kMissingExportClass, CLSCTX_INPROC_SERVER, false, REGDB_E_CLASSNOTREG},
        {"no in-process context", CLSID_TestThing, CLSCTX_LOCAL_SERVER, false, REGDB_E_CLASSNOTREG},
        {"aggregation", CLSID_TestThing, CLSCTX_INPROC_SERVER, true, CLASS_E_NOAGGREGATION},
        {"interface the class lacks", CLSID_TestThing, CLSCTX_INPROC_SERVER, false, E_NOINTERFACE},
    };
    // Serves as the outer object in the aggregation case, which needs a non-null outer pointer.
    ComPtr<ITestThing> someObject;
    ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_INPROC_SERVER, ITestThing::iid, someObject.putVoid()), S_OK);
    for (const Case& c : cases) {
        // Starts non-null, so the check below proves that a failing call clears the output
        // pointer.
        void* p = reinterpret_cast<void*>(1);
        // The class factory interface is one that the created object itself does not offer.
        REFIID riid = c.expected == E_NOINTERFACE ? IID_IClassFactory : ITestThing::iid;
        HRESULT h = CoCreateInstance(c.clsid, c.aggregate ? static_cast<IUnknown*>(someObject.get()) : nullptr, c.context,
                                     riid, &p);
        EXPECT_EQ(h, c.expected) << c.what;
        EXPECT_EQ(p, nullptr) << c.what;
    }
    // Why a server did not load is told to the developer.
    EXPECT_NE(debug.find("libzt_com_no_such_server.so not loaded"), std::string::npos) << debug;
    EXPECT_NE(debug.find("libzt_com.so has no DllGetClassObject"), std::string::npos) << debug;

    // A row may name only a plain file: an empty name, a relative or absolute path, and the two
    // dot entries are all refused.
    const char* badFiles[] = {"", "../libzt_com_testserver.so", "/tmp/libx.so", ".", ".."};
    for (const char* f : badFiles)
        EXPECT_EQ(zt::com::addClassRow({kUnknownClass, "", "", f}), E_INVALIDARG) << f;
    // A refused row must leave nothing behind. This also holds only as long as no other test adds
    // a row for this class.
    EXPECT_FALSE(zt::com::findClassRow(kUnknownClass));
}

TEST_F(Create, BuiltInTableMapsProgIdsToServers)
{
    struct Case {
        const char16_t* progId;
        const char* clsid;
        const char* file;
    } cases[] = {
        {u"Datrell.VornBuffer.1", "{1E523EB0-5712-11D2-9578-966404F3F75A}", "libdatrell.so"},
        {u"Datrell.VornBuffer", "{1E523EB0-5712-11D2-9578-966404F3F75A}", "libdatrell.so"},
        {u"Datrell.VornGraphics", "{1E523EBE-5712-11D2-9578-966404F3F75A}", "libdatrell.so"},
        {u"Datrell.VornPoint.1", "{1E523EC8-5712-11D2-9578-966404F3F75A}", "libdatrell.so"},
        {u"Datrell.Global", "{1E523ECC-5712-11D2-9578-966404F3F75A}", "libdatrell.so"},
        {u"Fourvex.Fourvex", "{714598CD-558A-11D2-9578-AF8C970BF555}", "libfourvex.so"},
        {u"Fourvex.Fourvex.1", "{714598CD-558A-11D2-9578-AF8C970BF555}", "libfourvex.so"},
        {u"VISTREL.VistrelCtrl.1", "{FBAAF305-86A7-11D1-A79D-006097053D74}", "libvistrel.so"},
        {u"VISTREL.VistrelPropPage.1", "{5E7B1625-4F18-11D2-81DC-006097053D74}", "libvistrel.so"},
    };
    // The class identifier labels the failures because it is a plain char string, unlike the
    // UTF-16 ProgID.
    for (const Case& c : cases) {
        CLSID id{};
        ASSERT_EQ(CLSIDFromProgID(c.progId, &id), S_OK) << c.clsid;
        // The comparison also fixes the text form: upper-case digits within braces.
        EXPECT_EQ(zt::com::toString(id), c.clsid);
        auto row = zt::com::findClassRow(id);
        // Has to be fatal, because the row is dereferenced on the next line.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->file, c.file);
    }
    int datrell = 0;
    // Each matching row adds one. The rows from SetUp name other files and do not disturb the
    // count, but adding or removing a libdatrell.so class in the table means changing the expected
    // number.
    for (const auto& r : zt::com::classRows())
        datrell += r.file == "libdatrell.so";
    EXPECT_EQ(datrell, 15);
}

// Stands in for a class registered in-process; answers with a value of its own.
struct LocalThing : zt::com::Object<LocalThing, zt::com::DispatchImpl<LocalThing, ITestThing>> {
    // The comma expression stores 7 and returns S_OK. The value differs from the compiled server's
    // 42, so a test can tell which of the two answered.
    HRESULT get_Value(std::int32_t* out) override { return *out = 7, S_OK; }
    HRESULT put_Value(std::int32_t) override { return S_OK; }
    static const zt::com::DispatchTable<LocalThing>& dispatchTable()
    {
        // Left without entries, since these tests call get_Value through the interface and not by
        // dispatch.
        static const zt::com::DispatchTable<LocalThing> t;
        return t;
    }
};

TEST_F(Create, InProcessRegistrationComesFirst)
{
    // Serves only as a source for a class factory and is never registered in the store. It is
    // declared before factory, so it is destroyed after it.
    zt::com::ServerModule local({zt::com::ClassInfo{.clsid = CLSID_TestThing, .create = &zt::com::creator<LocalThing>}});
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(local.getClassObject(CLSID_TestThing, IID_IClassFactory, factory.putVoid()), S_OK);
    std::uint32_t cookie = 0;
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestThing, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    // The class has a table row as well, so 7 rather than 42 shows that the registration is
    // consulted first.
    EXPECT_EQ(valueOf(CLSID_TestThing), 7);
    // A class known only in-process needs no table row at all.
    std::uint32_t cookie2 = 0;
    // The same factory is registered under a second identifier, so it still makes a LocalThing
    // although it was obtained for CLSID_TestThing.
    ASSERT_EQ(CoRegisterClassObject(kUnknownClass, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie2), S_OK);
    EXPECT_EQ(valueOf(kUnknownClass), 7);
    EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
    EXPECT_EQ(CoRevokeClassObject(cookie2), S_OK);
    // A cookie is good for one revocation; using it again is reported and not ignored.
    EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
    // With the registration gone, creation falls back to the table row and the compiled server.
    EXPECT_EQ(valueOf(CLSID_TestThing), 42);
}

// Every key and value below the classes root, one line each, sorted.
std::set<std::string> dump(zt::win::Registry& r)
{
    std::set<std::string> out;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(const std::string&)> walk = [&](const std::string& key) {
        // The root has an empty path and gets no line of its own; the walk just descends from it.
        if (!key.empty())
            out.insert(key);
        // The default value has an empty name and shows up as "key []=data". A key that cannot be
        // read adds nothing instead of ending the walk.
        for (const auto& name : r.valueNames(RegRoot::ClassesRoot, key).value_or(std::vector<std::string>{}))
            out.insert(key + " [" + name + "]=" + r.getString(RegRoot::ClassesRoot, key, name).value_or("?"));
        // Keys directly below the root get no leading backslash, so the paths match the strings
        // the tests write out.
        for (const auto& sub : r.subKeys(RegRoot::ClassesRoot, key).value_or(std::vector<std::string>{}))
            walk(key.empty() ? sub : key + "\\" + sub);
    };
    walk("");
    return out;
}

TEST_F(Create, RegisterThenUnregisterLeavesExactlyTheExpectedKeys)
{
    zt::testkit::TempDir dir("reg");
    // Has to be set before the store is fetched, as it points the registry at the temporary
    // directory.
    zt::testkit::ScopedEnv env("ZENTRAV_REGISTRY", (dir / "registry").string());
    auto& store = zt::win::Registry::user();
    // Fatal on purpose: if the redirection did not work, the test stops before writing into the
    // user's own store.
    ASSERT_EQ(store.path(), dir / "registry");
    // Another class's registration must survive ours.
    ASSERT_EQ(store.setString(RegRoot::ClassesRoot, "CLSID\\{00000000-AAAA-0000-0000-000000000000}", "", "Other"),
              zt::win::RegStatus::Ok);
    // Already contains the CLSID root and the other class, which is why the expected lines below
    // do not list them.
    const std::set<std::string> before = dump(store);

    auto reg = serverExport<HRESULT (*)()>("DllRegisterServer");
    auto unreg = serverExport<HRESULT (*)()>("DllUnregisterServer");
    ASSERT_TRUE(reg && unreg);
    ASSERT_EQ(reg(), S_OK);

    // Registration is expected to write the full path of the loaded library, not the bare name
    // from the class row.
    const std::string server = (zt::win::executableFolder() / kServerFile).string();
    const std::string cls = "CLSID\\{6A1F0C52-3B7E-4D2A-9C11-5E0B7A2D4F01}";
    const std::string lib = "TypeLib\\{6A1F0C50-3B7E-4D2A-9C11-5E0B7A2D4F01}";
    std::set<std::string> expected = before;
    // The element type is spelled out because the list mixes literals with concatenated strings.
    for (const std::string& line : std::initializer_list<std::string>{
             std::string("ZtComTest.Thing.1"), std::string("ZtComTest.Thing.1 []=Thing Class"),
             std::string("ZtComTest.Thing.1\\CLSID"), "ZtComTest.Thing.1\\CLSID []={6A1F0C52-3B7E-4D2A-9C11-5E0B7A2D4F01}",
             std::string("ZtComTest.Thing"), std::string("ZtComTest.Thing []=Thing Class"),
             std::string("ZtComTest.Thing\\CLSID"), "ZtComTest.Thing\\CLSID []={6A1F0C52-3B7E-4D2A-9C11-5E0B7A2D4F01}",
             std::string("ZtComTest.Thing\\CurVer"), std::string("ZtComTest.Thing\\CurVer []=ZtComTest.Thing.1"),
             cls, cls + " []=Test Thing Class",
             cls + "\\ProgID", cls + "\\ProgID []=ZtComTest.Thing.1",
             cls + "\\VersionIndependentProgID", cls + "\\VersionIndependentProgID []=ZtComTest.Thing",
             cls + "\\Programmable",
             cls + "\\InprocServer32", cls + "\\InprocServer32 []=" + server,
             cls + "\\InprocServer32 [ThreadingModel]=Apartment",
             cls + "\\TypeLib", cls + "\\TypeLib []={6A1F0C50-3B7E-4D2A-9C11-5E0B7A2D4F01}",
             cls + "\\Control",
             cls + "\\ToolboxBitmap32", cls + "\\ToolboxBitmap32 []=" + server + ", 101",
             cls + "\\MiscStatus", cls + "\\MiscStatus []=0",
             cls + "\\MiscStatus\\1", cls + "\\MiscStatus\\1 []=131473",
             std::string("TypeLib"), std::string("TypeLib\\{6A1F0C50-3B7E-4D2A-9C11-5E0B7A2D4F01}"),
             lib + "\\1.0", lib + "\\1.0 []=ZtComTest 1.0 Type Library",
             lib + "\\1.0\\FLAGS", lib + "\\1.0\\FLAGS []=0",
             lib + "\\1.0\\HELPDIR", lib + "\\1.0\\HELPDIR []=" + zt::win::executableFolder().string(),
         })
        expected.insert(line);
    // Comparing whole sets catches unexpected keys as well as missing ones.
    EXPECT_EQ(dump(store), expected);

    // Registering again replaces the class key as a whole: a stray subkey does not survive.
    ASSERT_EQ(store.setString(RegRoot::ClassesRoot, cls + "\\Stale", "", "x"), zt::win::RegStatus::Ok);
    // Registration has to remove the old class key before writing it; merely overwriting values
    // would leave Stale in the dump.
    ASSERT_EQ(reg(), S_OK);
    EXPECT_EQ(dump(store), expected);

    // A store that names another module changes nothing about what creation loads.
    ASSERT_EQ(store.setString(RegRoot::ClassesRoot, cls + "\\InprocServer32", "", "/nonexistent/evil.so"),
              zt::win::RegStatus::Ok);
    // The reverse case: here the store names a library that does exist for a class whose table row
    // names a missing one. Creation must still fail, because the table decides.
    ASSERT_EQ(store.setString(RegRoot::ClassesRoot, "CLSID\\{6A1F0C53-3B7E-4D2A-9C11-5E0B7A2D4F01}\\InprocServer32", "",
                              server),
              zt::win::RegStatus::Ok);
    HRESULT h = E_FAIL;
    EXPECT_EQ(valueOf(CLSID_TestThing, &h), 42);
    EXPECT_EQ(h, S_OK);
    // Only the status is of interest here; the returned value would be -1.
    valueOf(kMissingFileClass, &h);
    EXPECT_EQ(h, REGDB_E_CLASSNOTREG);
    // Removed by hand, since unregistering the server does not touch this class and the comparison
    // below would find its keys. The altered InprocServer32 value needs no such step, as it lies
    // under the server's own class key.
    store.deleteKey(RegRoot::ClassesRoot, "CLSID\\{6A1F0C53-3B7E-4D2A-9C11-5E0B7A2D4F01}");

    // Unregistering removes the ProgID and class keys; the CLSID root, other classes and the type
    // library (which this server keeps) stay.
    ASSERT_EQ(unreg(), S_OK);
    // Built from the first snapshot instead of from expected, so only the type library lines are
    // allowed to remain.
    std::set<std::string> after = before;
    for (const std::string& line : std::initializer_list<std::string>{std::string("TypeLib"), std::string("TypeLib\\{6A1F0C50-3B7E-4D2A-9C11-5E0B7A2D4F01}"),
                                    lib + "\\1.0", lib + "\\1.0 []=ZtComTest 1.0 Type Library", lib + "\\1.0\\FLAGS",
                                    lib + "\\1.0\\FLAGS []=0", lib + "\\1.0\\HELPDIR",
                                    lib + "\\1.0\\HELPDIR []=" + zt::win::executableFolder().string()})
        after.insert(line);
    EXPECT_EQ(dump(store), after);
    // Removing keys that are already absent counts as success, so unregistering can be repeated.
    EXPECT_EQ(unreg(), S_OK) << "unregistering twice";
    EXPECT_EQ(dump(store), after);
}

TEST(Registration, TypeLibraryRemovedOnlyWhenAsked)
{
    zt::testkit::TempDir dir("reg");
    zt::testkit::ScopedEnv env("ZENTRAV_REGISTRY", (dir / "registry").string());
    auto& store = zt::win::Registry::user();
    const GUID libid = zt::com::guid("{6A1F0C5A-3B7E-4D2A-9C11-5E0B7A2D4F01}");
    const std::string libKey = "TypeLib\\" + zt::com::toString(libid);
    // Both passes share one store, and the order matters: the first leaves the type library in
    // place, so the second also shows that a library left from before is removed.
    for (bool remove : {false, true}) {
        // No version-independent ProgID is given, so the matching key must be absent further down.
        zt::com::ServerModule m({zt::com::ClassInfo{.clsid = kUnknownClass, .progId = "ZtComTest.Lib.1",
                                                    .description = "Lib Class", .threadingModel = "Both"}},
                                zt::com::TypeLibInfo{.libid = libid, .helpString = "Lib", .removeOnUnregister = remove});
        // The empty path has to be refused before anything is written, which the next check
        // confirms through the ProgID key.
        EXPECT_EQ(m.registerServer(""), SELFREG_E_CLASS) << "a server that cannot name its file";
        EXPECT_FALSE(store.keyExists(RegRoot::ClassesRoot, "ZtComTest.Lib.1"));
        // The path is only recorded, so the library does not have to exist.
        ASSERT_EQ(m.registerServer("/opt/x/libx.so"), S_OK);
        EXPECT_EQ(store.getString(RegRoot::ClassesRoot, "CLSID\\" + zt::com::toString(kUnknownClass) + "\\InprocServer32",
                                  "ThreadingModel"),
                  "Both");
        EXPECT_FALSE(store.keyExists(RegRoot::ClassesRoot, "CLSID\\" + zt::com::toString(kUnknownClass) +
                                                                "\\VersionIndependentProgID"));
        ASSERT_EQ(m.unregisterServer(), S_OK);
        // The expectation flips with the flag: the key is still there after the first pass and
        // gone after the second.
        EXPECT_EQ(store.keyExists(RegRoot::ClassesRoot, libKey), !remove) << "remove=" << remove;
        // The shared CLSID root must stay even when the only class registered below it has been
        // removed.
        EXPECT_TRUE(store.keyExists(RegRoot::ClassesRoot, "CLSID"));
        EXPECT_FALSE(store.keyExists(RegRoot::ClassesRoot, "ZtComTest.Lib.1"));
    }
}

} // namespace
