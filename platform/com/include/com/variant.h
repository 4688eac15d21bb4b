#pragma once
// VARIANT: the tagged value of dispatch calls, with the platform's clearing, copying and
// conversion rules.
#include "com/bstr.h"
#include "com/unknown.h"

#include <cstdint>
#include <string>
#include <type_traits>

struct IDispatch;

using VARTYPE = std::uint16_t;
using DISPID = std::int32_t;
using SCODE = std::int32_t;
using LCID = std::uint32_t;

// A distinct type so that typed dispatch tables tell a boolean from a 16-bit integer.
enum VARIANT_BOOL : std::int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_I8 = 20,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
    VARTYPE vt;
    std::uint16_t wReserved1;
    std::uint16_t wReserved2;
    std::uint16_t wReserved3;
    union {
        std::int64_t llVal;
        std::int32_t lVal;
        std::uint8_t bVal;
        std::int16_t iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        std::uint8_t* pbVal;
        std::int16_t* piVal;
        std::int32_t* plVal;
        std::int64_t* pllVal;
        float* pfltVal;
        double* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        void* byref;
    };
};
using VARIANTARG = VARIANT;

// VariantChangeType flags.
inline constexpr std::uint16_t VARIANT_NOVALUEPROP = 0x1;
inline constexpr std::uint16_t VARIANT_ALPHABOOL = 0x2;

void VariantInit(VARIANT* v);
// Releases what v holds (string, interface) and leaves it VT_EMPTY; a reference (VT_BYREF) owns
// nothing. DISP_E_BADVARTYPE for a type this layer does not know.
HRESULT VariantClear(VARIANT* v);
// dest is cleared first; strings are duplicated and interfaces referenced.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Like VariantCopy, with a reference followed to the value it points at.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts src into dest (which may be src itself). Floating values become integers by rounding
// half to even; values outside the target's range give DISP_E_OVERFLOW; an object converts through
// its DISPID_VALUE property; text is read and written in the C locale; every other pairing gives
// DISP_E_TYPEMISMATCH. dest is untouched on failure.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt);

namespace zt::com {

// A VARIANT that clears itself.
class Variant : public VARIANT {
public:
    Variant() noexcept { VariantInit(this); }
    Variant(const Variant& o);
    Variant(const VARIANT& o);
    Variant(Variant&& o) noexcept;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept;
    ~Variant() { VariantClear(this); }

    explicit Variant(std::int16_t v) noexcept : Variant() { vt = VT_I2, iVal = v; }
    explicit Variant(std::int32_t v) noexcept : Variant() { vt = VT_I4, lVal = v; }
    explicit Variant(std::int64_t v) noexcept : Variant() { vt = VT_I8, llVal = v; }
    explicit Variant(std::uint8_t v) noexcept : Variant() { vt = VT_UI1, bVal = v; }
    explicit Variant(float v) noexcept : Variant() { vt = VT_R4, fltVal = v; }
    explicit Variant(double v) noexcept : Variant() { vt = VT_R8, dblVal = v; }
    explicit Variant(bool v) noexcept : Variant() { vt = VT_BOOL, boolVal = v ? VARIANT_TRUE : VARIANT_FALSE; }
    explicit Variant(std::u16string_view s);
    explicit Variant(const Bstr& s);
    // A literal or other NUL-terminated text.
    explicit Variant(const char16_t* s) : Variant(std::u16string_view(s ? s : u"")) {}
    // A BSTR by its length (embedded NULs kept); null stays a null string.
    explicit Variant(BSTR s);
    // Any other pointer would silently become a boolean.
    template <class T>
        requires(!std::is_base_of_v<IUnknown, T>)
    explicit Variant(T*) = delete;
    explicit Variant(IDispatch* p);
    explicit Variant(IUnknown* p);

    static Variant null()
    {
        Variant v;
        v.vt = VT_NULL;
        return v;
    }
    // The marker of an optional argument left out.
    static Variant missing()
    {
        Variant v;
        v.vt = VT_ERROR;
        v.scode = DISP_E_PARAMNOTFOUND;
        return v;
    }

    void clear() { VariantClear(this); }
    // Moves the value out into a raw VARIANT (which the caller then owns).
    VARIANT detach() noexcept;
    HRESULT changeType(VARTYPE to, std::uint16_t flags = 0) { return VariantChangeType(this, this, flags, to); }
};

} // namespace zt::com

using zt::com::Variant;
