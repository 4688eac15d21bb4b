/*
 * Implements the life cycle of VARIANT values, conversion between their types, and the owning
 * Variant wrapper. A type change runs through convert, which first strips references and then
 * copies, queries an interface, asks an object for its value property, formats text, or passes
 * through a Number. Copies and conversions build their result in a separate VARIANT and clear the
 * destination only after success, so a failed call leaves the destination as it was and a
 * conversion may write over its own source.
 */
#include "com/variant.h"

#include "com/dispatch.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// VT_VARIANT is left out because it is accepted only behind VT_BYREF, which knownType handles.
bool knownBase(VARTYPE t)
{
    switch (t) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_UI1:
    case VT_I8:
        return true;
    default:
        return false;
    }
}

bool knownType(VARTYPE vt)
{
    if (vt & VT_BYREF) {
        // VT_BYREF | VT_I4 reduces to VT_I4 and passes; VT_BYREF | VT_EMPTY is refused, since
        // there is no value to point at.
        VARTYPE base = vt & ~VARTYPE(VT_BYREF);
        return base == VT_VARIANT || (knownBase(base) && base != VT_EMPTY && base != VT_NULL);
    }
    return knownBase(vt);
}

// Reads what a reference points at as a plain value that owns nothing.
HRESULT derefShallow(const VARIANT& src, VARIANT& out)
{
    out = VARIANT{};
    // The typed pointers share storage with byref, so this one test covers whichever of them is
    // read below.
    if (!src.byref)
        return E_INVALIDARG;
    VARTYPE base = src.vt & ~VARTYPE(VT_BYREF);
    switch (base) {
    case VT_I2: out.iVal = *src.piVal; break;
    case VT_I4: out.lVal = *src.plVal; break;
    case VT_I8: out.llVal = *src.pllVal; break;
    case VT_UI1: out.bVal = *src.pbVal; break;
    case VT_R4: out.fltVal = *src.pfltVal; break;
    case VT_R8: out.dblVal = *src.pdblVal; break;
    case VT_BOOL: out.boolVal = *src.pboolVal; break;
    case VT_ERROR: out.scode = *src.pscode; break;
    // The pointer is borrowed from the caller's variable, so out must not be cleared; copyValue is
    // what turns it into an owned value.
    case VT_BSTR: out.bstrVal = *src.pbstrVal; break;
    case VT_DISPATCH: out.pdispVal = *src.ppdispVal; break;
    case VT_UNKNOWN: out.punkVal = *src.ppunkVal; break;
    case VT_VARIANT:
        // A variant that is itself a reference is followed further, so the result carries no
        // VT_BYREF.
        if (src.pvarVal->vt & VT_BYREF)
            return derefShallow(*src.pvarVal, out);
        out = *src.pvarVal;
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
    // The tag is set after the read, so an unsupported type leaves out as VT_EMPTY.
    out.vt = base;
    return S_OK;
}

// Copies a value that is not a reference; strings are duplicated, interfaces referenced.
HRESULT copyValue(VARIANT& dest, const VARIANT& src)
{
    // The bitwise copy is complete for scalars. Strings and interfaces still share the source's
    // pointer at this point and get their own ownership below.
    dest = src;
    switch (src.vt) {
    case VT_BSTR:
        if (src.bstrVal) {
            // Passing the length keeps embedded null characters, and a null string stays null
            // instead of becoming an empty one.
            dest.bstrVal = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal));
            if (!dest.bstrVal) {
                dest.vt = VT_EMPTY;
                return E_OUTOFMEMORY;
            }
        }
        break;
    case VT_DISPATCH:
        if (src.pdispVal)
            src.pdispVal->AddRef();
        break;
    case VT_UNKNOWN:
        if (src.punkVal)
            src.punkVal->AddRef();
        break;
    default:
        break;
    }
    return S_OK;
}

// A number read from a variant: exact integer or floating value.
struct Number {
    // Tells which of i and d holds the value. Integers stay apart from doubles so that a 64-bit
    // value such as 9007199254740993, which a double cannot represent, survives a conversion.
    bool isInt = true;
    std::int64_t i = 0;
    double d = 0;
};

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }

// Numbers as text, in the C locale: optional blanks around, optional sign, decimal digits with an
// optional fraction and exponent.
HRESULT parseNumber(BSTR s, Number& n)
{
    // A null BSTR has length zero and is treated like an empty string.
    std::u16string_view w(s ? s : u"", SysStringLen(s));
    while (!w.empty() && isSpace(w.front()))
        w.remove_prefix(1);
    while (!w.empty() && isSpace(w.back()))
        w.remove_suffix(1);
    // Blank text is a mismatch, not zero; only VT_EMPTY reads as zero.
    if (w.empty() || w.size() > 400)
        return DISP_E_TYPEMISMATCH;
    std::string a;
    for (char16_t c : w) {
        // This filter keeps out words such as "inf" and "nan", which from_chars would accept, and
        // guarantees that the narrowing cast below loses nothing.
        if (!((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E'))
            return DISP_E_TYPEMISMATCH;
        a.push_back(static_cast<char>(c));
    }
    std::string_view t = a;
    bool negative = false;
    // from_chars does not accept a leading plus, so the sign is taken off and only a minus is put
    // back: "+5" is parsed as "5".
    if (t.front() == '+' || t.front() == '-') {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    // A second sign has to be caught here, or "+-5" would go on as "-5" and parse.
    if (t.empty() || t.front() == '+' || t.front() == '-')
        return DISP_E_TYPEMISMATCH;
    std::string body = (negative ? "-" : "") + std::string(t);
    const char* b = body.data();
    const char* e = b + body.size();
    std::int64_t iv = 0;
    auto ri = std::from_chars(b, e, iv);
    // The integer counts only if it used up the whole text. "12" ends here, while "1.5" stops at
    // the point and "9223372036854775808" is out of range, so both go on to the floating parse.
    if (ri.ec == std::errc() && ri.ptr == e) {
        n = {true, iv, 0};
        return S_OK;
    }
    double dv = 0;
    auto rd = std::from_chars(b, e, dv, std::chars_format::general);
    // An out-of-range result still reports where the number ended, so malformed text is told apart
    // from "1e999", which is an overflow.
    if (rd.ptr != e || (rd.ec != std::errc() && rd.ec != std::errc::result_out_of_range))
        return DISP_E_TYPEMISMATCH;
    if (rd.ec == std::errc::result_out_of_range)
        return DISP_E_OVERFLOW;
    n = {false, 0, dv};
    return S_OK;
}

HRESULT readNumber(const VARIANT& s, Number& n)
{
    switch (s.vt) {
    case VT_EMPTY: n = {true, 0, 0}; return S_OK;
    case VT_I2: n = {true, s.iVal, 0}; return S_OK;
    case VT_I4: n = {true, s.lVal, 0}; return S_OK;
    case VT_I8: n = {true, s.llVal, 0}; return S_OK;
    case VT_UI1: n = {true, s.bVal, 0}; return S_OK;
    // Any nonzero boolean reads as -1, the numeric value of VARIANT_TRUE.
    case VT_BOOL: n = {true, s.boolVal ? -1 : 0, 0}; return S_OK;
    case VT_R4: n = {false, 0, s.fltVal}; return S_OK;
    case VT_R8: n = {false, 0, s.dblVal}; return S_OK;
    case VT_BSTR: return parseNumber(s.bstrVal, n);
    default: return DISP_E_TYPEMISMATCH;
    }
}

// Rounds half to even, as the platform does for every float-to-integer conversion.
double roundHalfEven(double d)
{
    // With 2.5 the floor is 2 and even, so the result is 2; 3.5 has floor 3 and gives 4. Negative
    // values work the same way because floor goes downwards: -2.5 has floor -3, which is odd, and
    // gives -2.
    double f = std::floor(d);
    double diff = d - f;
    if (diff > 0.5)
        return f + 1;
    if (diff < 0.5)
        return f;
    return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

// Writes out only when the value fits. Integers are compared exactly as 64-bit values and never
// pass through a double.
template <class T>
HRESULT toInteger(const Number& n, T& out)
{
    if (n.isInt) {
        if (n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            n.i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
            return DISP_E_OVERFLOW;
        out = static_cast<T>(n.i);
        return S_OK;
    }
    if (!std::isfinite(n.d))
        return DISP_E_OVERFLOW;
    // Rounding comes before the range test because it can cross the limit: for an unsigned byte
    // 255.4 becomes 255 and fits, while 255.5 becomes 256 and overflows.
    double r = roundHalfEven(n.d);
    // The upper bound is exclusive: max()+1 is exactly representable, max() may not be.
    double lo = static_cast<double>(std::numeric_limits<T>::min());
    double hiExclusive = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
    // For 64 bits max() already converts to 2^63, so the bound is written out instead of depending
    // on how adding one is rounded.
    if (std::is_same_v<T, std::int64_t>)
        hiExclusive = 9223372036854775808.0;
    if (r < lo || r >= hiExclusive)
        return DISP_E_OVERFLOW;
    out = static_cast<T>(r);
    return S_OK;
}

// Widens one char at a time, which is right for ASCII only; toText passes nothing else.
std::u16string ascii16(std::string_view s)
{
    std::u16string r;
    for (char c : s)
        r.push_back(static_cast<char16_t>(c));
    return r;
}

std::string formatFloating(double d, int precision)
{
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d < 0 ? "-Infinity" : "Infinity";
    char buf[64];
    // The precision counts significant digits, so 1e20 with 15 digits gives "1e+20", which the
    // loop below turns into "1E+20". The buffer has ample room for the precisions toText uses.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    std::string s(buf, r.ptr);
    for (char& c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

HRESULT toText(const VARIANT& s, std::uint16_t flags, zt::com::Bstr& out)
{
    std::string t;
    switch (s.vt) {
    case VT_EMPTY: break;
    case VT_I2: t = std::to_string(s.iVal); break;
    case VT_I4: t = std::to_string(s.lVal); break;
    case VT_I8: t = std::to_string(s.llVal); break;
    case VT_UI1: t = std::to_string(s.bVal); break;
    // Seven digits for a float and fifteen for a double hide binary noise: the float nearest 0.1
    // prints as "0.1", not as 0.100000001490116.
    case VT_R4: t = formatFloating(s.fltVal, 7); break;
    case VT_R8: t = formatFloating(s.dblVal, 15); break;
    case VT_BOOL:
        if (flags & VARIANT_ALPHABOOL)
            t = s.boolVal ? "True" : "False";
        else
            t = s.boolVal ? "-1" : "0";
        break;
    default: return DISP_E_TYPEMISMATCH;
    }
    out = zt::com::Bstr(ascii16(t));
    return out.isNull() ? E_OUTOFMEMORY : S_OK;
}

// Folds only A to Z, which is enough for comparing with the ASCII words "true" and "false".
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

// Declared ahead because convert and convertObject call each other. The depth counts the value
// properties followed so far.
HRESULT convert(const VARIANT& s, std::uint16_t flags, VARTYPE vt, VARIANT& out, int depth);

// An object converts to a plain value through its value property.
HRESULT convertObject(IDispatch* d, std::uint16_t flags, VARTYPE vt, VARIANT& out, int depth)
{
    // The depth limit ends the recursion when an object's value is again an object, possibly
    // itself. Depths 0 to 4 are allowed, so five objects in a row are asked and a sixth is
    // refused.
    if (!d || (flags & VARIANT_NOVALUEPROP) || depth > 4)
        return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    zt::com::Variant value;
    EXCEPINFO e{};
    HRESULT h = d->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, &e,
                          nullptr);
    // Done before the result is tested, so that both outcomes pass through it.
    zt::com::clearExcepInfo(&e);
    if (FAILED(h))
        return DISP_E_TYPEMISMATCH;
    // value is destroyed on return, so out must hold its own string or reference, which convert
    // provides.
    return convert(value, flags, vt, out, depth + 1);
}

HRESULT convert(const VARIANT& s, std::uint16_t flags, VARTYPE vt, VARIANT& out, int depth)
{
    out = VARIANT{};
    if (s.vt & VT_BYREF) {
        VARIANT v;
        HRESULT h = derefShallow(s, v);
        if (FAILED(h))
            return h;
        // v owns nothing and needs no clearing. The depth stays the same because following a
        // reference asks no object.
        return convert(v, flags, vt, out, depth);
    }
    if (!knownBase(s.vt))
        return DISP_E_BADVARTYPE;
    // Any source of a known type converts to VT_EMPTY, its value being dropped.
    if (vt == VT_EMPTY)
        return S_OK;
    // This must precede the next test, so that VT_NULL and VT_ERROR can still be copied to their
    // own type.
    if (s.vt == vt)
        return copyValue(out, s);
    if (s.vt == VT_NULL || s.vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;

    // Interface targets are settled before an object is asked for its value; otherwise asking for
    // its IUnknown would invoke the value property instead.
    switch (vt) {
    case VT_DISPATCH:
        if (s.vt == VT_EMPTY) {
            out.vt = VT_DISPATCH;
            out.pdispVal = nullptr;
            return S_OK;
        }
        if (s.vt == VT_UNKNOWN) {
            out.vt = VT_DISPATCH;
            out.pdispVal = nullptr;
            // QueryInterface stores an already counted reference in out. A null source skips the
            // call and yields a null IDispatch.
            if (s.punkVal && FAILED(s.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out.pdispVal)))) {
                out.vt = VT_EMPTY;
                return DISP_E_TYPEMISMATCH;
            }
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    case VT_UNKNOWN:
        if (s.vt == VT_EMPTY || s.vt == VT_DISPATCH) {
            out.vt = VT_UNKNOWN;
            out.punkVal = s.vt == VT_DISPATCH ? static_cast<IUnknown*>(s.pdispVal) : nullptr;
            if (out.punkVal)
                out.punkVal->AddRef();
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    case VT_NULL:
    case VT_ERROR:
        return DISP_E_TYPEMISMATCH;
    default:
        break;
    }

    if (s.vt == VT_DISPATCH)
        return convertObject(s.pdispVal, flags, vt, out, depth);
    if (s.vt == VT_UNKNOWN)
        return DISP_E_TYPEMISMATCH;

    // A string source with this target was copied further up, so toText has no need to handle
    // VT_BSTR.
    if (vt == VT_BSTR) {
        zt::com::Bstr b;
        HRESULT h = toText(s, flags, b);
        if (FAILED(h))
            return h;
        out.vt = VT_BSTR;
        out.bstrVal = b.detach();
        return S_OK;
    }
    if (vt == VT_BOOL && s.vt == VT_BSTR) {
        std::u16string_view w(s.bstrVal ? s.bstrVal : u"", SysStringLen(s.bstrVal));
        while (!w.empty() && isSpace(w.front()))
            w.remove_prefix(1);
        while (!w.empty() && isSpace(w.back()))
            w.remove_suffix(1);
        // Other text falls through to the number path: "0" becomes false, "-1" becomes true, and
        // "yes" is a type mismatch.
        if (equalsIgnoringCase(w, u"true") || equalsIgnoringCase(w, u"false")) {
            out.vt = VT_BOOL;
            out.boolVal = equalsIgnoringCase(w, u"true") ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        }
    }

    Number n;
    HRESULT h = readNumber(s, n);
    if (FAILED(h))
        return h;
    switch (vt) {
    case VT_I2: h = toInteger(n, out.iVal); break;
    case VT_I4: h = toInteger(n, out.lVal); break;
    case VT_I8: h = toInteger(n, out.llVal); break;
    case VT_UI1: h = toInteger(n, out.bVal); break;
    case VT_R8: out.dblVal = n.isInt ? static_cast<double>(n.i) : n.d; break;
    case VT_R4: {
        double d = n.isInt ? static_cast<double>(n.i) : n.d;
        // Only finite values can overflow here; infinities and NaN pass on into the float.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return DISP_E_OVERFLOW;
        out.fltVal = static_cast<float>(d);
        break;
    }
    case VT_BOOL: out.boolVal = (n.isInt ? n.i != 0 : n.d != 0) ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: return DISP_E_BADVARTYPE;
    }
    if (FAILED(h))
        return h;
    // The tag comes last, so a failed conversion returns out as VT_EMPTY even after its storage
    // was touched.
    out.vt = vt;
    return S_OK;
}

} // namespace

void VariantInit(VARIANT* v)
{
    if (v) {
        std::memset(static_cast<void*>(v), 0, sizeof *v);
        v->vt = VT_EMPTY;
    }
}

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    if (!knownType(v->vt))
        return DISP_E_BADVARTYPE;
    // A reference points into storage that belongs to someone else, so only the pointer is
    // forgotten.
    if (!(v->vt & VT_BYREF)) {
        switch (v->vt) {
        case VT_BSTR: SysFreeString(v->bstrVal); break;
        case VT_DISPATCH:
            if (v->pdispVal)
                v->pdispVal->Release();
            break;
        case VT_UNKNOWN:
            if (v->punkVal)
                v->punkVal->Release();
            break;
        default: break;
        }
    }
    // Resetting the tag makes a second clear harmless, as no released pointer is left behind.
    v->vt = VT_EMPTY;
    v->llVal = 0;
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (dest == src)
        return S_OK;
    if (!knownType(src->vt))
        return DISP_E_BADVARTYPE;
    VARIANT tmp;
    // A reference is copied as a reference: dest then points at the same variable, which has to
    // outlive it. VariantCopyInd is the call that fetches the value instead.
    HRESULT h = (src->vt & VT_BYREF) ? (tmp = *src, S_OK) : copyValue(tmp, *src);
    if (FAILED(h))
        return h;
    // The copy holds its references before dest lets go of its own.
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src)
{
    if (!dest || !src)
        return E_INVALIDARG;
    if (!(src->vt & VT_BYREF))
        return VariantCopy(dest, src);
    VARIANT v;
    HRESULT h = derefShallow(*src, v);
    if (FAILED(h))
        return h;
    VARIANT tmp;
    h = copyValue(tmp, v);
    if (FAILED(h))
        return h;
    VariantClear(dest);
    *dest = tmp;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, std::uint16_t flags, VARTYPE vt)
{
    if (!dest || !src)
        return E_INVALIDARG;
    // Checked before the source is read, so a reference or VT_VARIANT as target fails whatever the
    // source holds.
    if ((vt & VT_BYREF) || !knownBase(vt))
        return DISP_E_BADVARTYPE;
    VARIANT out;
    HRESULT h = convert(*src, flags, vt, out, 0);
    if (FAILED(h))
        return h;
    VariantClear(dest);
    *dest = out;
    return S_OK;
}

namespace zt::com {

// The default constructor runs first because VariantCopy clears its target, which must already
// carry a valid tag.
Variant::Variant(const Variant& o) : Variant() { VariantCopy(this, &o); }
Variant::Variant(const VARIANT& o) : Variant() { VariantCopy(this, &o); }
// Emptying the source leaves a single owner for the string or interface.
Variant::Variant(Variant&& o) noexcept : VARIANT(o) { VariantInit(&o); }

Variant& Variant::operator=(const Variant& o)
{
    VariantCopy(this, &o);
    return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept
{
    if (this != &o) {
        // The value leaves o before the old content is released, because that release can run
        // foreign code, which might even destroy o.
        VARIANT taken = o;
        VariantInit(&o);
        VariantClear(this);
        static_cast<VARIANT&>(*this) = taken;
    }
    return *this;
}

Variant::Variant(std::u16string_view s) : Variant()
{
    vt = VT_BSTR;
    bstrVal = Bstr(s).detach();
}

Variant::Variant(BSTR s) : Variant()
{
    vt = VT_BSTR;
    bstrVal = Bstr::copyOf(s).detach();
}

Variant::Variant(const Bstr& s) : Variant()
{
    vt = VT_BSTR;
    bstrVal = Bstr(s).detach();
}

Variant::Variant(IDispatch* p) : Variant()
{
    vt = VT_DISPATCH;
    pdispVal = p;
    // The variant takes its own reference, so the caller keeps the one it had; null is allowed.
    if (p)
        p->AddRef();
}

Variant::Variant(IUnknown* p) : Variant()
{
    vt = VT_UNKNOWN;
    punkVal = p;
    if (p)
        p->AddRef();
}

VARIANT Variant::detach() noexcept
{
    // Ownership moves to the caller, who must clear the returned VARIANT; this object stays usable
    // as an empty one.
    VARIANT r = *this;
    VariantInit(this);
    return r;
}

} // namespace zt::com
