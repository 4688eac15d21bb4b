// A small in-process server for the creation and registration tests: one class with two ProgIDs,
// control-style extra keys and a type-library record.
#include "com/server.h"
#include "testthing.h"

namespace {

// Serves one creatable class whose single 32-bit value can be read and written directly or through
// dispatch. The module object ties the class identifier and ProgIDs to the function that creates
// instances, and adds the registry extras and type library record. The export macro at the end
// receives that module.
class Thing final : public zt::com::Object<Thing, zt::com::DispatchImpl<Thing, ITestThing>> {
public:
    HRESULT get_Value(std::int32_t* out) override
    {
        if (!out)
            return E_POINTER;
        *out = value_;
        return S_OK;
    }
    HRESULT put_Value(std::int32_t v) override
    {
        value_ = v;
        return S_OK;
    }

    static const zt::com::DispatchTable<Thing>& dispatchTable()
    {
        // Reader and writer share identifier 0 and one name, which makes them a single property; 0
        // is DISPID_VALUE, the default property.
        static const auto table = zt::com::DispatchTable<Thing>()
                                      .get(0, "Value", &Thing::get_Value)
                                      .put(0, "Value", &Thing::put_Value);
        return table;
    }

private:
    std::int32_t value_ = 42;
};

zt::com::ServerModule& serverModule()
{
    // Built on the first call, and each later call returns the same module.
    static zt::com::ServerModule module(
        {zt::com::ClassInfo{
            .clsid = CLSID_TestThing,
            .progId = "ZtComTest.Thing.1",
            .versionIndependentProgId = "ZtComTest.Thing",
            .description = "Thing Class",
            .classKeyDescription = "Test Thing Class",
            .create = &zt::com::creator<Thing>,
            .extras = {{"Control", std::nullopt, ""},
                       {"ToolboxBitmap32", "", "%MODULE%, 101"},
                       {"MiscStatus", "", "0"},
                       {"MiscStatus\\1", "", "131473"}},
        }},
        zt::com::TypeLibInfo{.libid = LIBID_TestThing, .helpString = "ZtComTest 1.0 Type Library"});
    return module;
}

} // namespace

ZT_COM_SERVER_EXPORTS(serverModule())
