/*
 * Status codes are signed 32-bit numbers whose top bit marks failure, so success and failure are
 * told apart by sign alone. Below that bit lie a facility, which groups related codes, and a
 * 16-bit code; MAKE_HRESULT packs the three parts and the HRESULT_ helpers take two of them out
 * again. The constants are spelled as unsigned hex and pass through detail::hr to become signed.
 */
#pragma once
// Status codes of the component model, with the values the platform gives them, so that servers,
// hosts and stored results agree on every code.
#include <cstdint>

using HRESULT = std::int32_t;

namespace zt::com::detail {
// Keeps the bit pattern while changing the sign: 0x80004005 becomes -2147467259, which FAILED
// recognises.
constexpr HRESULT hr(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
} // namespace zt::com::detail

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// Severity is 0 or 1, and facility should fit the 13 bits that HRESULT_FACILITY reads back,
// because only code is masked here. MAKE_HRESULT(1, 4, 0x154) gives 0x80040154, the value of
// REGDB_E_CLASSNOTREG.
constexpr HRESULT MAKE_HRESULT(std::uint32_t severity, std::uint32_t facility, std::uint32_t code)
{
    return static_cast<HRESULT>((severity << 31) | (facility << 16) | (code & 0xFFFFu));
}
constexpr std::uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<std::uint32_t>(hr) & 0xFFFFu; }
constexpr std::uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<std::uint32_t>(hr) >> 16) & 0x1FFFu; }

inline constexpr HRESULT S_OK = 0;
// Counts as success, so SUCCEEDED cannot tell a "no" from a "yes"; callers of
// InterfaceSupportsErrorInfo or GetErrorInfo must compare with S_OK.
inline constexpr HRESULT S_FALSE = 1;

inline constexpr HRESULT E_NOTIMPL = zt::com::detail::hr(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = zt::com::detail::hr(0x80004002u);
inline constexpr HRESULT E_POINTER = zt::com::detail::hr(0x80004003u);
inline constexpr HRESULT E_ABORT = zt::com::detail::hr(0x80004004u);
inline constexpr HRESULT E_FAIL = zt::com::detail::hr(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = zt::com::detail::hr(0x8000FFFFu);
// This and the next three carry facility 7, which wraps system error numbers:
// HRESULT_CODE(E_INVALIDARG) is 0x57, or 87.
inline constexpr HRESULT E_ACCESSDENIED = zt::com::detail::hr(0x80070005u);
inline constexpr HRESULT E_HANDLE = zt::com::detail::hr(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = zt::com::detail::hr(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = zt::com::detail::hr(0x80070057u);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = zt::com::detail::hr(0x80040110u);
// The server's own class table lacks the class; REGDB_E_CLASSNOTREG instead reports a class
// missing from the registration data.
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = zt::com::detail::hr(0x80040111u);
inline constexpr HRESULT CLASS_E_NOTLICENSED = zt::com::detail::hr(0x80040112u);

inline constexpr HRESULT REGDB_E_READREGDB = zt::com::detail::hr(0x80040150u);
inline constexpr HRESULT REGDB_E_WRITEREGDB = zt::com::detail::hr(0x80040151u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = zt::com::detail::hr(0x80040154u);
inline constexpr HRESULT REGDB_E_IIDNOTREG = zt::com::detail::hr(0x80040155u);

inline constexpr HRESULT CO_E_NOTINITIALIZED = zt::com::detail::hr(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = zt::com::detail::hr(0x800401F3u);
inline constexpr HRESULT CO_E_DLLNOTFOUND = zt::com::detail::hr(0x800401F8u);
inline constexpr HRESULT CO_E_ERRORINDLL = zt::com::detail::hr(0x800401F9u);
inline constexpr HRESULT CO_E_OBJNOTREG = zt::com::detail::hr(0x800401FBu);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = zt::com::detail::hr(0x800401FDu);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = zt::com::detail::hr(0x80040200u);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = zt::com::detail::hr(0x80040201u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = zt::com::detail::hr(0x80040202u);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = zt::com::detail::hr(0x80040203u);

// These two share their values with CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT, so the
// meaning depends on which call returned the code, and one switch cannot have cases for both
// names.
inline constexpr HRESULT SELFREG_E_TYPELIB = zt::com::detail::hr(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = zt::com::detail::hr(0x80040201u);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = zt::com::detail::hr(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = zt::com::detail::hr(0x80020003u);
// Doubles as data: Variant::missing stores it in a VT_ERROR value to mark an optional argument
// left out.
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = zt::com::detail::hr(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = zt::com::detail::hr(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = zt::com::detail::hr(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = zt::com::detail::hr(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = zt::com::detail::hr(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = zt::com::detail::hr(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = zt::com::detail::hr(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = zt::com::detail::hr(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = zt::com::detail::hr(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = zt::com::detail::hr(0x8002000Fu);

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = zt::com::detail::hr(0x8002802Bu);
inline constexpr HRESULT RPC_E_CHANGED_MODE = zt::com::detail::hr(0x80010106u);

// The control framework's "property is read-only" status.
inline constexpr HRESULT CTL_E_SETNOTSUPPORTED = zt::com::detail::hr(0x800A017Fu);
