// The server frame of the data-object library: its class table, registration and exports.
#include "buffer.h"
#include "buffers.h"
#include "cycles.h"
#include "com/server.h"
#include "global.h"
#include "graphic.h"
#include "graphics.h"
#include "parameters.h"
#include "points.h"
#include "ranges.h"
#include "records.h"
#include "vornids.h"

#include <string>
#include <vector>

namespace zt::datrell {

namespace {

// Builds the table of COM classes this library offers and hands it to the one server module that
// the exports at the end are given. Each entry starts in row(), which derives both program
// identifiers and the description from one short name: "Cycle" gives "Datrell.Cycle.1",
// "Datrell.Cycle" and "Cycle Class". classTable() then adds what two of the entries need beyond
// that, and serverModule() takes the finished table.
zt::com::ClassInfo row(const CLSID& clsid, const std::string& coclass, zt::com::CreateFn create)
{
    zt::com::ClassInfo c;
    c.clsid = clsid;
    c.progId = "Datrell." + coclass + ".1";
    c.versionIndependentProgId = "Datrell." + coclass;
    c.description = coclass + " Class";
    c.create = create;
    return c;
}

// Classes without a create function answer CLASS_E_CLASSNOTAVAILABLE until their implementation
// joins the library; they are registered all the same.
std::vector<zt::com::ClassInfo> classTable()
{
    std::vector<zt::com::ClassInfo> t;
    t.push_back(row(CLSID_VornBuffer, "VornBuffer", &createVornBuffer));
    t.push_back(row(CLSID_VornGraphic, "VornGraphic", &createVornGraphic));
    t.push_back(row(CLSID_Cycle, "Cycle", &createCycle));
    t.push_back(row(CLSID_Cycles, "Cycles", &createCycles));
    t.push_back(row(CLSID_Range, "Range", &createRange));
    t.push_back(row(CLSID_Ranges, "Ranges", &createRanges));
    t.push_back(row(CLSID_VornBuffers, "VornBuffers", &createVornBuffers));
    zt::com::ClassInfo graphics = row(CLSID_VornGraphics, "VornGraphics", &createVornGraphics);
    // An embeddable control.
    graphics.extras = {{"Control", std::nullopt, ""},
                       {"Insertable", std::nullopt, ""},
                       {"ToolboxBitmap32", "", "%MODULE%, 101"},
                       {"MiscStatus", "", "0"},
                       {"MiscStatus\\1", "", "131473"},
                       {"Version", "", "1.0"}};
    // push_back copies the entry, so extras must be filled in before this point; a later change to
    // graphics would not reach the table.
    t.push_back(graphics);
    t.push_back(row(CLSID_VornParameter, "VornParameter", &createVornParameter));
    t.push_back(row(CLSID_VornParameters, "VornParameters", &createVornParameters));
    t.push_back(row(CLSID_Record, "Record", &createRecord));
    t.push_back(row(CLSID_Records, "Records", &createRecords));
    zt::com::ClassInfo point = row(CLSID_VornPoint, "VornPoint", &createVornPoint);
    // Sets a separate field: description keeps the "VornPoint Class" that row() gave it.
    point.classKeyDescription = "Point Class";
    t.push_back(point);
    t.push_back(row(CLSID_VornPoints, "VornPoints", &createVornPoints));
    t.push_back(row(CLSID_Global, "Global", &createGlobal));
    return t;
}

} // namespace

zt::com::ServerModule& serverModule()
{
    // Built on the first call, which C++ guarantees happens once even when threads race; later
    // calls return the same module without running classTable() again.
    static zt::com::ServerModule module(
        classTable(), zt::com::TypeLibInfo{.libid = LIBID_Datrell, .helpString = "Datrell 1.0 Type Library"});
    return module;
}

} // namespace zt::datrell

// Stands outside the namespace, hence the fully qualified name.
ZT_COM_SERVER_EXPORTS(zt::datrell::serverModule())
