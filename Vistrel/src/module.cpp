// The component server: the control and its property page, their registration and the exports.
#include "proppage.h"
#include "resources.h"
#include "vistrelctrl.h"

#include "com/server.h"

namespace zt::vistrel {

namespace {

// The module is built during the first call, resource strings included, and every later call
// returns that same object. The language makes this initialisation of a local static thread-safe.
zt::com::ServerModule& serverModule()
{
    using zt::com::ClassInfo;
    using zt::com::RegistryEntry;
    // The MiscStatus\1 value is a decimal sum of the six flags in the order named beside it: 256 +
    // 524288 + 131072 + 128 + 16 + 1 = 655761. Changing a flag means working out the sum again.
    // The descriptions come from the string table by id, and an id missing there would give an
    // empty text.
    static zt::com::ServerModule m(
        {ClassInfo{.clsid = CLSID_Vistrel,
                   .progId = "VISTREL.VistrelCtrl.1",
                   .versionIndependentProgId = "",
                   .description = resourceString(kIdsVistrel),
                   .classKeyDescription = {},
                   .threadingModel = "Apartment",
                   .create = &zt::com::creator<VistrelCtrl>,
                   .extras = {RegistryEntry{"Insertable", std::nullopt, {}},
                              RegistryEntry{"Control", std::nullopt, {}},
                              RegistryEntry{"ToolboxBitmap32", "", "%MODULE%, 1"},
                              // activate when visible, ignore activate when visible, set client site
                              // first, inside-out, can't link inside, recompose on resize
                              RegistryEntry{"MiscStatus", "", "0"},
                              RegistryEntry{"MiscStatus\\1", "", "655761"},
                              RegistryEntry{"Version", "", "1.0"}}},
         ClassInfo{.clsid = CLSID_VistrelPropPage,
                   .progId = "VISTREL.VistrelPropPage.1",
                   .versionIndependentProgId = "",
                   .description = resourceString(kIdsVistrelPpg),
                   .classKeyDescription = {},
                   .threadingModel = "Apartment",
                   .create = &zt::com::creator<VistrelPropPage>,
                   .extras = {},
                   .programmable = false}},
        zt::com::TypeLibInfo{.libid = LIBID_VISTRELLib,
                             .version = "1.0",
                             .helpString = "Vistrel ActiveX Control module",
                             .removeOnUnregister = true});
    return m;
}

} // namespace

} // namespace zt::vistrel

// Expanded at global scope, hence the qualified name. serverModule() sits in an unnamed namespace,
// so it can be named only from this source file.
ZT_COM_SERVER_EXPORTS(zt::vistrel::serverModule())
