#pragma once
// Creation by class identifier. Every class maps, in a table compiled into this library, to its
// server file beside the executable; a server is loaded once and its exports found by name. Classes
// registered in-process come first. Nothing is loaded from a path in the registry store, and
// creation needs no registration.
#include "com/bstr.h"
#include "com/unknown.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr std::uint32_t CLSCTX_INPROC_SERVER = 0x1;
inline constexpr std::uint32_t CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr std::uint32_t CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr std::uint32_t CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr std::uint32_t CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr std::uint32_t CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr std::uint32_t CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

inline constexpr std::uint32_t REGCLS_SINGLEUSE = 0;
inline constexpr std::uint32_t REGCLS_MULTIPLEUSE = 1;

// CLASS_E_CLASSNOTAVAILABLE (and null) for a class that is neither registered in-process nor in the
// table; REGDB_E_CLASSNOTREG when its server file or export is missing, or the context excludes
// in-process servers; CLASS_E_NOAGGREGATION for a non-null outer object.
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, std::uint32_t dwClsContext, REFIID riid, void** ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, std::uint32_t dwClsContext, void* pvReserved, REFIID riid, void** ppv);
// Looks the ProgID (either form, without regard to case) up in the class table; CO_E_CLASSSTRING when
// no row has it.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid);
// The braced text form; CO_E_CLASSSTRING when malformed.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);

// Makes a factory the source of a class in this process until revoked.
HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, std::uint32_t dwClsContext, std::uint32_t flags,
                              std::uint32_t* lpdwRegister);
HRESULT CoRevokeClassObject(std::uint32_t dwRegister);

namespace zt::com {

struct ClassRow {
    CLSID clsid{};
    std::string progId;                   // e.g. "Datrell.VornBuffer.1"; may be empty
    std::string versionIndependentProgId; // e.g. "Datrell.VornBuffer"; may be empty
    std::string file;                     // a bare file name in the executable's folder
};

// Adds a row (or replaces the row of the same class). E_INVALIDARG for a file name that is empty,
// contains a '/', or is "." or "..".
HRESULT addClassRow(const ClassRow& row);
std::optional<ClassRow> findClassRow(REFCLSID clsid);
std::vector<ClassRow> classRows();

} // namespace zt::com
