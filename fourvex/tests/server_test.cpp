// The spectrum object's server library: registration, class objects, unloading.
#include "fixtures.h"
#include "win/registry.h"

#include <gtest/gtest.h>

// The tests call the library's exported entry points directly. C linkage keeps their names plain,
// so these declarations must match the exports.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();

namespace {

using namespace fvtest;
using zt::win::RegRoot;

const std::string kClsid = "{714598CD-558A-11D2-9578-AF8C970BF555}";
const std::string kLibid = "{714598C0-558A-11D2-9578-AF8C970BF555}";

// A missing value comes back as an empty optional, which compares unequal to any string, so a lost
// entry fails the check instead of throwing.
std::optional<std::string> classesValue(const std::string& key, const std::string& name = "")
{
    return zt::win::Registry::user().getString(RegRoot::ClassesRoot, key, name);
}

TEST(FourvexServer, RegistrationWritesTheClassAndTypeLibrary)
{
    EXPECT_EQ(DllUnregisterServer(), S_OK); // never registered: still S_OK
    ASSERT_EQ(DllRegisterServer(), S_OK);

    // The versioned and the version-independent name must both lead to the same class.
    for (const char* progId : {"Fourvex.Fourvex", "Fourvex.Fourvex.1"}) {
        EXPECT_EQ(classesValue(std::string(progId) + "\\CLSID"), kClsid) << progId;
        EXPECT_EQ(classesValue(progId), "Fourvex Class") << progId;
        CLSID clsid{};
        // This lookup uses the compiled class table and not the registry, so it checks that the
        // table agrees with what registration wrote.
        ASSERT_EQ(CLSIDFromProgID(zt::com::fromLatin1(progId).c_str(), &clsid), S_OK);
        EXPECT_EQ(clsid, CLSID_Fourvex);
    }
    EXPECT_EQ(classesValue("Fourvex.Fourvex\\CurVer"), "Fourvex.Fourvex.1");
    const std::string key = "CLSID\\" + kClsid;
    EXPECT_EQ(classesValue(key), "Fourvex Class");
    EXPECT_EQ(classesValue(key + "\\ProgID"), "Fourvex.Fourvex.1");
    EXPECT_EQ(classesValue(key + "\\VersionIndependentProgID"), "Fourvex.Fourvex");
    EXPECT_EQ(classesValue(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_TRUE(zt::win::Registry::user().keyExists(RegRoot::ClassesRoot, key + "\\Programmable"));
    auto module = classesValue(key + "\\InprocServer32");
    // Stops the test before the dereference below if the path is missing. Only the file name is
    // searched for, since the folder depends on where the library was built.
    ASSERT_TRUE(module);
    EXPECT_NE(module->find("libfourvex.so"), std::string::npos);
    EXPECT_EQ(classesValue(key + "\\TypeLib"), kLibid);
    EXPECT_EQ(classesValue("TypeLib\\" + kLibid + "\\1.0"), "Fourvex 1.0 Type Library");

    // Unregistering removes the class entries and keeps the type library.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(zt::win::Registry::user().keyExists(RegRoot::ClassesRoot, key));
    EXPECT_FALSE(zt::win::Registry::user().keyExists(RegRoot::ClassesRoot, "Fourvex.Fourvex"));
    EXPECT_FALSE(zt::win::Registry::user().keyExists(RegRoot::ClassesRoot, "Fourvex.Fourvex.1"));
    // Only the class's own key may go: the shared CLSID parent has to survive.
    EXPECT_TRUE(zt::win::Registry::user().keyExists(RegRoot::ClassesRoot, "CLSID"));
    EXPECT_EQ(classesValue("TypeLib\\" + kLibid + "\\1.0"), "Fourvex 1.0 Type Library");
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST(FourvexServer, ClassObjectAndUnloading)
{
    ComPtr<IClassFactory> factory;
    // Starts non-null to prove that a failed request clears the caller's pointer.
    void* none = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(DllGetClassObject(CLSID_VornBuffer, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(DllGetClassObject(IID_IFourvex, IID_IClassFactory, &none), static_cast<HRESULT>(0x80040111u));
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(DllGetClassObject(CLSID_Fourvex, IID_IClassFactory, factory.putVoid()), S_OK);
    // Holding a factory alone does not keep the library loaded. The S_OK answers here also need
    // earlier tests to have released their objects.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    ComPtr<IFourvex> obj;
    ComPtr<IUnknown> outer = newBuffer().As<IUnknown>();
    // Creation inside an outer object is refused, even when IUnknown is requested.
    EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, obj.putVoid()), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFourvex, obj.putVoid()), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    Bstr name;
    obj->get_Name(name.put());
    EXPECT_EQ(name.view(), u"FFT");
    // Dropping the last reference destroys the object and makes unloading possible again.
    obj.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // A lock blocks unloading with no object alive, and needs a matching unlock.
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(0), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    // Creation by class identifier goes through the same server.
    ComPtr<IFourvex> created = newFourvex();
    ASSERT_TRUE(created);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    created.reset();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

} // namespace
