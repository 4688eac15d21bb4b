/*
 * Turns GUID strings into constants at compile time, so they need no start-up initialisation, and
 * being inline they can be included in many source files without duplicate definitions.
 */
#pragma once
// Identifiers of the data-object library: its type library and the classes it serves. Interface
// identifiers live with the interfaces (`IVornBuffer::iid`, also as `IID_IVornBuffer`).
#include "com/guid.h"

// COM clients bind to these identifiers by value, so changing a digit here or below cuts off
// existing registrations and already built clients.
inline constexpr GUID LIBID_Datrell = zt::com::guid("{1E523EA3-5712-11D2-9578-966404F3F75A}");

// The first group of the class identifiers rises in steps of two, leaving odd values for
// interfaces: ICycle ends in EB3 and CLSID_Cycle in EB4, IVornPoint in EC7 and CLSID_VornPoint in
// EC8.
inline constexpr CLSID CLSID_VornBuffer = zt::com::guid("{1E523EB0-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_VornGraphic = zt::com::guid("{1E523EB2-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Cycle = zt::com::guid("{1E523EB4-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Cycles = zt::com::guid("{1E523EB6-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Range = zt::com::guid("{1E523EB8-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Ranges = zt::com::guid("{1E523EBA-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_VornBuffers = zt::com::guid("{1E523EBC-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_VornGraphics = zt::com::guid("{1E523EBE-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_VornParameter = zt::com::guid("{1E523EC0-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_VornParameters = zt::com::guid("{1E523EC2-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Record = zt::com::guid("{1E523EC4-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_Records = zt::com::guid("{1E523EC6-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_VornPoint = zt::com::guid("{1E523EC8-5712-11D2-9578-966404F3F75A}");
inline constexpr CLSID CLSID_VornPoints = zt::com::guid("{1E523ECA-5712-11D2-9578-966404F3F75A}");
// The next value, ending in ECD, is already taken by IID_IVornRenders.
inline constexpr CLSID CLSID_Global = zt::com::guid("{1E523ECC-5712-11D2-9578-966404F3F75A}");

// Declared by the type library but neither registered nor creatable.
inline constexpr CLSID CLSID_VornRenders = zt::com::guid("{5924A321-559F-11D2-9578-FFB453332E55}");
