/*
 * Lets a C++ class answer late-bound calls from a table of its typed member functions, and lets a
 * client make such calls with typed values. On the serving side, Invoke finds the entry for the
 * DISPID and call kind, checks the argument count, converts every argument into a slot of the
 * parameter's type, runs the member and moves its out value into the result VARIANT. On the client
 * side the same type traits pack values into VARIANTs, reverse them and convert the result back.
 * The two sides must agree on variant types, above all for by-reference arguments, which are
 * matched exactly and not converted. A table has to be fully built before calls reach it, because
 * lookups hand out pointers into its storage.
 */
#pragma once
// Dispatch by DISPID: IDispatch, a per-interface table of typed C++ members that implements Invoke,
// and DispatchDriver, the client side that gets, puts and calls by DISPID with typed arguments.
#include "com/errorinfo.h"
#include "com/variant.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

struct ITypeInfo; // no type libraries: GetTypeInfo answers E_NOTIMPL

struct DISPPARAMS {
    VARIANTARG* rgvarg;          // arguments in reverse order: rgvarg[cArgs - 1] is the first
    DISPID* rgdispidNamedArgs;
    std::uint32_t cArgs;
    std::uint32_t cNamedArgs;
};

struct EXCEPINFO {
    std::uint16_t wCode;
    std::uint16_t wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    std::uint32_t dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

// These are bits, and a caller may set several at once. DispatchTable::invoke tests them one by
// one, so its order of tests decides which kind wins.
inline constexpr std::uint16_t DISPATCH_METHOD = 0x1;
inline constexpr std::uint16_t DISPATCH_PROPERTYGET = 0x2;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUT = 0x4;
inline constexpr std::uint16_t DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_READYSTATE = -525;
inline constexpr DISPID DISPID_ABOUTBOX = -552;
inline constexpr DISPID DISPID_READYSTATECHANGE = -609;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x400;

struct IDispatch : IUnknown {
    static constexpr IID iid = zt::com::guid("{00020400-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(std::uint32_t iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, std::uint32_t cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, std::uint16_t wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           std::uint32_t* puArgErr) = 0;

protected:
    // Protected and non-virtual, so nobody can delete an object through this interface; its
    // lifetime is governed by Release.
    ~IDispatch() = default;
};

inline constexpr IID IID_IDispatch = IDispatch::iid;

namespace zt::com {

// Frees the strings of an EXCEPINFO and zeroes it.
void clearExcepInfo(EXCEPINFO* e);

namespace dispatch {

// ---- Scalar types and their variant types --------------------------------------------------------
template <class T>
struct ScalarTraits;

// Ties a C++ type to its VARTYPE and to the VARIANT union member that holds it, so that the tag
// and the member cannot drift apart. write overwrites the tag without releasing earlier content,
// so the target must not own anything.
template <VARTYPE V, class T, T VARIANT::*M>
struct SimpleScalar {
    static constexpr VARTYPE vt = V;
    static T read(const VARIANT& v) { return v.*M; }
    static void write(VARIANT& v, T x)
    {
        v.vt = V;
        v.*M = x;
    }
    // Declared without a body: each derived specialization hides it with one returning the
    // matching by-reference pointer. A new specialization has to do the same if its type is to
    // work by reference.
    static T* ref(const VARIANT& v);
};

template <> struct ScalarTraits<std::int16_t> : SimpleScalar<VT_I2, std::int16_t, &VARIANT::iVal> {
    static std::int16_t* ref(const VARIANT& v) { return v.piVal; }
};
template <> struct ScalarTraits<std::int32_t> : SimpleScalar<VT_I4, std::int32_t, &VARIANT::lVal> {
    static std::int32_t* ref(const VARIANT& v) { return v.plVal; }
};
template <> struct ScalarTraits<std::int64_t> : SimpleScalar<VT_I8, std::int64_t, &VARIANT::llVal> {
    static std::int64_t* ref(const VARIANT& v) { return v.pllVal; }
};
template <> struct ScalarTraits<std::uint8_t> : SimpleScalar<VT_UI1, std::uint8_t, &VARIANT::bVal> {
    static std::uint8_t* ref(const VARIANT& v) { return v.pbVal; }
};
template <> struct ScalarTraits<float> : SimpleScalar<VT_R4, float, &VARIANT::fltVal> {
    static float* ref(const VARIANT& v) { return v.pfltVal; }
};
template <> struct ScalarTraits<double> : SimpleScalar<VT_R8, double, &VARIANT::dblVal> {
    static double* ref(const VARIANT& v) { return v.pdblVal; }
};
template <> struct ScalarTraits<VARIANT_BOOL> : SimpleScalar<VT_BOOL, VARIANT_BOOL, &VARIANT::boolVal> {
    static VARIANT_BOOL* ref(const VARIANT& v) { return v.pboolVal; }
};
// C++ bool travels as VT_BOOL (-1/0); colours and other unsigned 32-bit values as VT_I4, bit for bit;
// enumerations as VT_I4.
template <> struct ScalarTraits<bool> {
    // There is no ref here, so bool does not satisfy RefScalar and a bool* parameter cannot be
    // bound. A by-reference VT_BOOL points at a VARIANT_BOOL, which has another representation
    // than a C++ bool.
    static constexpr VARTYPE vt = VT_BOOL;
    static bool read(const VARIANT& v) { return v.boolVal != 0; }
    static void write(VARIANT& v, bool x)
    {
        v.vt = VT_BOOL;
        v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE;
    }
};
template <> struct ScalarTraits<std::uint32_t> {
    static constexpr VARTYPE vt = VT_I4;
    // The casts keep all 32 bits: 0xFFFFFFFF is stored as lVal -1 and comes back as 0xFFFFFFFF.
    static std::uint32_t read(const VARIANT& v) { return static_cast<std::uint32_t>(v.lVal); }
    static void write(VARIANT& v, std::uint32_t x)
    {
        v.vt = VT_I4;
        v.lVal = static_cast<std::int32_t>(x);
    }
};
// VARIANT_BOOL is excluded because it travels as VT_BOOL. Values pass through 32 bits, so an
// enumerator of a wider underlying type would lose its upper bits.
template <class E>
    requires(std::is_enum_v<E> && !std::same_as<E, VARIANT_BOOL>)
struct ScalarTraits<E> {
    static constexpr VARTYPE vt = VT_I4;
    static E read(const VARIANT& v) { return static_cast<E>(v.lVal); }
    static void write(VARIANT& v, E x)
    {
        v.vt = VT_I4;
        v.lVal = static_cast<std::int32_t>(x);
    }
};

// Satisfied when a ScalarTraits specialization exists, since the primary template is only
// declared. Adding a specialization is therefore enough to make a type usable as argument and as
// result.
template <class T>
concept Scalar = requires { ScalarTraits<T>::vt; };
// Narrower than Scalar: bool, std::uint32_t and enumerations have no ref and are refused as
// by-reference parameters at compile time.
template <class T>
concept RefScalar = Scalar<T> && requires(const VARIANT& v) { ScalarTraits<T>::ref(v); };
template <class T>
concept Interface = std::is_class_v<T> && std::is_base_of_v<IUnknown, T>;

template <class T>
constexpr VARTYPE interfaceVt()
{
    return std::is_base_of_v<IDispatch, T> ? VARTYPE(VT_DISPATCH) : VARTYPE(VT_UNKNOWN);
}

// Coerces src to an interface of type T (null allowed).
template <Interface T>
HRESULT loadInterface(const VARIANT& src, ComPtr<T>& out)
{
    // Holds the converted value, and with it the interface reference, until the function returns;
    // p below only borrows from it.
    Variant v;
    HRESULT h = VariantChangeType(&v, &src, 0, interfaceVt<T>());
    if (FAILED(h))
        return h;
    // The conversion can leave either of two tags, depending on T, and the pointer must be read
    // from the union member that belongs to the tag.
    IUnknown* p = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
    // A null interface is a valid argument and not a mismatch: out is cleared and the call
    // succeeds, so members must be prepared for null.
    if (!p) {
        out = nullptr;
        return S_OK;
    }
    if constexpr (std::is_same_v<T, IUnknown>) {
        out = p;
        return S_OK;
    } else if constexpr (std::is_same_v<T, IDispatch>) {
        out = v.pdispVal;
        return S_OK;
    } else {
        ComPtr<T> q;
        // Any refusal, whatever its code, is reported as a type mismatch, and so is a success that
        // yields no pointer. out is assigned only after the query has worked, so a failure leaves
        // it as it was.
        if (FAILED(p->QueryInterface(iidOf<T>(), q.putVoid())) || !q)
            return DISP_E_TYPEMISMATCH;
        out = std::move(q);
        return S_OK;
    }
}

// ---- Incoming arguments --------------------------------------------------------------------------
template <class T>
struct InArg; // unsupported parameter type

template <Scalar T>
struct InArg<T> {
    Variant tmp;
    // Converts into a private copy, so a caller may pass another numeric type: a VT_I2 of 7
    // reaches a std::int32_t parameter as 7. The caller's VARIANT is not changed.
    HRESULT load(const VARIANT& src) { return VariantChangeType(&tmp, &src, 0, ScalarTraits<T>::vt); }
    T value() const { return ScalarTraits<T>::read(tmp); }
};
template <>
struct InArg<BSTR> {
    Variant tmp;
    HRESULT load(const VARIANT& src) { return VariantChangeType(&tmp, &src, 0, VT_BSTR); }
    // The string still belongs to tmp and lives as long as the slot, that is, for the duration of
    // the call. A member that wants to keep it must make a copy.
    BSTR value() const { return tmp.bstrVal; }
};
template <Interface T>
struct InArg<T*> {
    ComPtr<T> p;
    HRESULT load(const VARIANT& src) { return loadInterface<T>(src, p); }
    // Borrowed as well: the slot holds the reference during the call, and a member that stores the
    // pointer must add its own.
    T* value() const { return p.get(); }
};
template <>
struct InArg<VARIANT> {
    Variant tmp;
    // Follows a by-reference argument to the value behind it, so the member receives a plain value
    // and cannot write to the caller's variable through this parameter.
    HRESULT load(const VARIANT& src) { return VariantCopyInd(&tmp, &src); }
    // A bitwise view of tmp, which stays the owner. The member must not clear it.
    VARIANT value() const { return tmp; }
};
// Pointer parameters other than interfaces are references into the caller's variable: the caller
// passes VT_BYREF of exactly that type, and the member reads and writes it in place.
template <class T>
struct ByRef {
    T* p = nullptr;
};
template <RefScalar T>
struct InArg<T*> : ByRef<T> {
    HRESULT load(const VARIANT& src)
    {
        // The tag must match exactly. For a std::int32_t* only VT_BYREF | VT_I4 passes; a plain
        // VT_I4 or VT_BYREF | VT_I2 is refused. Converting would give the member a temporary, and
        // what it wrote would never reach the caller.
        if (src.vt != (VT_BYREF | ScalarTraits<T>::vt))
            return DISP_E_TYPEMISMATCH;
        this->p = ScalarTraits<T>::ref(src);
        return S_OK;
    }
    T* value() const { return this->p; }
};
template <>
struct InArg<BSTR*> : ByRef<BSTR> {
    HRESULT load(const VARIANT& src)
    {
        if (src.vt != (VT_BYREF | VT_BSTR))
            return DISP_E_TYPEMISMATCH;
        p = src.pbstrVal;
        return S_OK;
    }
    BSTR* value() const { return p; }
};
template <>
struct InArg<IDispatch**> : ByRef<IDispatch*> {
    HRESULT load(const VARIANT& src)
    {
        if (src.vt != (VT_BYREF | VT_DISPATCH))
            return DISP_E_TYPEMISMATCH;
        p = src.ppdispVal;
        return S_OK;
    }
    IDispatch** value() const { return p; }
};
template <>
struct InArg<IUnknown**> : ByRef<IUnknown*> {
    HRESULT load(const VARIANT& src)
    {
        if (src.vt != (VT_BYREF | VT_UNKNOWN))
            return DISP_E_TYPEMISMATCH;
        p = src.ppunkVal;
        return S_OK;
    }
    IUnknown** value() const { return p; }
};
template <>
struct InArg<VARIANT*> : ByRef<VARIANT> {
    HRESULT load(const VARIANT& src)
    {
        if (src.vt != (VT_BYREF | VT_VARIANT))
            return DISP_E_TYPEMISMATCH;
        p = src.pvarVal;
        return S_OK;
    }
    VARIANT* value() const { return p; }
};

// ---- The result (a member's last out parameter) ----------------------------------------------------
template <class T>
struct RetArg; // unsupported result type

template <Scalar T>
struct RetArg<T*> {
    // Value-initialized, so a member that succeeds without writing its out parameter yields zero
    // and not an indeterminate value.
    T v{};
    T* value() { return &v; }
    void moveTo(VARIANT* r)
    {
        if (r)
            ScalarTraits<T>::write(*r, v);
    }
};
template <>
struct RetArg<BSTR*> {
    Bstr v;
    BSTR* value() { return v.put(); }
    void moveTo(VARIANT* r)
    {
        if (r) {
            r->vt = VT_BSTR;
            // Ownership of the string passes to the caller's VARIANT. When there is no r, the
            // string stays in v and is released with the slot.
            r->bstrVal = v.detach();
        }
    }
};
template <Interface T>
struct RetArg<T**> {
    ComPtr<T> v;
    T** value() { return v.put(); }
    void moveTo(VARIANT* r)
    {
        if (!r)
            return;
        // The tag follows the static type T. The pointer is cast to the exact interface stored in
        // the union, since with several bases the T* and the IDispatch* may have different
        // addresses.
        if constexpr (std::is_base_of_v<IDispatch, T>) {
            r->vt = VT_DISPATCH;
            r->pdispVal = static_cast<IDispatch*>(v.detach());
        } else {
            r->vt = VT_UNKNOWN;
            r->punkVal = static_cast<IUnknown*>(v.detach());
        }
    }
};
template <>
struct RetArg<VARIANT*> {
    Variant v;
    VARIANT* value() { return &v; }
    void moveTo(VARIANT* r)
    {
        if (r)
            *r = v.detach();
    }
};

template <class T, bool IsResult>
struct SlotFor {
    using type = InArg<std::remove_cv_t<T>>;
};
// A pointer parameter looks the same whether it is a by-reference input or the result, so the type
// alone cannot decide. The flag does: the last parameter of a member with a result gets a RetArg,
// the others an InArg.
template <class T>
struct SlotFor<T, true> {
    using type = RetArg<T>;
};

// Runs one member: loads the inputs (reporting the failing argument's index), calls, and on success
// hands the result over.
template <bool HasResult, class Target, class C, class... A>
HRESULT invokeMember(Target* self, HRESULT (C::*fn)(A...), const DISPPARAMS& p, VARIANT* result,
                     std::uint32_t* argErr)
{
    constexpr std::size_t n = sizeof...(A);
    // Number of parameters that the caller supplies. For a getter with one index, n is 2 and nin
    // is 1.
    constexpr std::size_t nin = HasResult ? n - 1 : n;
    return [&]<std::size_t... I>(std::index_sequence<I...>) -> HRESULT {
        // Not "slots": that word is a macro wherever a Qt header came first.
        std::tuple<typename SlotFor<A, HasResult && I == n - 1>::type...> argSlots;
        HRESULT h = S_OK;
        // The index arrives as a type, so that K is a constant usable in std::get and if
        // constexpr. For a member without parameters the fold below is empty and the lambda goes
        // unused.
        [[maybe_unused]] auto loadOne = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) {
            // Leaves out the result slot at compile time; RetArg has no load, so the code below
            // would not compile for it.
            if constexpr (K < nin) {
                // Stops after the first failure, so the index reported belongs to the first bad
                // parameter in declaration order and is not overwritten by a later one.
                if (FAILED(h))
                    return;
                // Turns the parameter order into the reversed order of rgvarg. With three inputs,
                // parameter 0 is read from rgvarg[2] and parameter 2 from rgvarg[0]. The caller
                // must have checked that cArgs equals nin, as there is no bounds check here.
                std::size_t pos = nin - 1 - K;
                h = std::get<K>(argSlots).load(p.rgvarg[pos]);
                if (FAILED(h)) {
                    // Narrows every other conversion error to a type mismatch.
                    // DispatchTable::invoke recognises a refused argument by exactly these two
                    // codes together with the index.
                    if (h != DISP_E_OVERFLOW)
                        h = DISP_E_TYPEMISMATCH;
                    if (argErr)
                        *argErr = static_cast<std::uint32_t>(pos);
                }
            }
        };
        (loadOne(std::integral_constant<std::size_t, I>{}), ...);
        if (FAILED(h))
            return h;
        // The cast selects the base class that declares the member, which may be one of several
        // interfaces of Target. The slots outlive the call, so borrowed strings and interfaces
        // remain valid while the member runs.
        h = (static_cast<C*>(self)->*fn)(std::get<I>(argSlots).value()...);
        if constexpr (HasResult) {
            // On failure the result VARIANT is not written, and whatever the member put in its out
            // parameter is left to the slot's destructor. Success codes such as S_FALSE also hand
            // over the result.
            if (SUCCEEDED(h))
                std::get<n - 1>(argSlots).moveTo(result);
        }
        return h;
    }(std::index_sequence_for<A...>{});
}

// Part of an entry's key together with the DISPID, so a property can register its getter and its
// setter under one DISPID.
enum class Kind { Get, Put, PutRef, Method };

} // namespace dispatch

// A tag that selects the method overload whose last pointer is the result. Without it, the same
// signature is taken to have a by-reference argument there.
inline constexpr struct WithResult {
} withResult;

// The members of one dispatch interface, each bound to a typed C++ member of Target (usually the
// implementing class; members of its interfaces work as well). Build it once, in a function-local
// static, and let DispatchImpl answer IDispatch from it.
template <class Target>
class DispatchTable {
public:
    // A property get: the member's last parameter is the value's out pointer; any parameters before
    // it are indexes.
    template <class C, class... A>
    DispatchTable& get(DISPID id, const char* name, HRESULT (C::*fn)(A...))
    {
        static_assert(sizeof...(A) >= 1, "a property get takes an out pointer");
        return add<true>(id, name, dispatch::Kind::Get, fn);
    }
    // A property put: the member's last parameter is the new value.
    template <class C, class... A>
    DispatchTable& put(DISPID id, const char* name, HRESULT (C::*fn)(A...))
    {
        static_assert(sizeof...(A) >= 1, "a property put takes the value");
        return add<false>(id, name, dispatch::Kind::Put, fn);
    }
    template <class C, class... A>
    DispatchTable& putRef(DISPID id, const char* name, HRESULT (C::*fn)(A...))
    {
        static_assert(sizeof...(A) >= 1, "a property put takes the value");
        return add<false>(id, name, dispatch::Kind::PutRef, fn);
    }
    // A method whose pointer parameters are the caller's references (VT_BYREF).
    template <class C, class... A>
    DispatchTable& method(DISPID id, const char* name, HRESULT (C::*fn)(A...))
    {
        return add<false>(id, name, dispatch::Kind::Method, fn);
    }
    // A method whose last parameter is its result.
    template <class C, class... A>
    DispatchTable& method(DISPID id, const char* name, HRESULT (C::*fn)(A...), WithResult)
    {
        static_assert(sizeof...(A) >= 1, "a method with a result takes an out pointer");
        return add<true>(id, name, dispatch::Kind::Method, fn);
    }

    HRESULT invoke(Target* self, DISPID id, REFIID riid, std::uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, std::uint32_t* argErr) const;
    HRESULT idsOfNames(REFIID riid, LPOLESTR* names, std::uint32_t count, DISPID* ids) const;

private:
    // One registered member. The std::function hides the member's signature, so entries with
    // different parameter lists fit in one vector.
    struct Entry {
        DISPID id;
        std::string name;
        dispatch::Kind kind;
        std::uint32_t argCount;
        std::function<HRESULT(Target*, const DISPPARAMS&, VARIANT*, std::uint32_t*)> call;
    };

    template <bool HasResult, class C, class... A>
    DispatchTable& add(DISPID id, const char* name, dispatch::Kind kind, HRESULT (C::*fn)(A...))
    {
        static_assert(std::is_base_of_v<C, Target>, "the member must belong to the table's class");
        // argCount leaves out the result, as the caller does not pass it among the arguments: a
        // getter with an index and an out pointer is stored with 1.
        entries_.push_back(Entry{id, name, kind, static_cast<std::uint32_t>(sizeof...(A) - (HasResult ? 1 : 0)),
                                 [fn](Target* self, const DISPPARAMS& p, VARIANT* r, std::uint32_t* e) {
                                     return dispatch::invokeMember<HasResult>(self, fn, p, r, e);
                                 }});
        return *this;
    }
    // The pointer refers into entries_ and is invalidated when a further registration makes the
    // vector grow. If the same DISPID and kind were registered twice, the earlier entry wins.
    const Entry* find(DISPID id, dispatch::Kind kind) const
    {
        for (const Entry& e : entries_)
            if (e.id == id && e.kind == kind)
                return &e;
        return nullptr;
    }
    bool knows(DISPID id) const
    {
        for (const Entry& e : entries_)
            if (e.id == id)
                return true;
        return false;
    }

    // Kept in registration order and searched linearly.
    std::vector<Entry> entries_;
};

namespace dispatch {
// Shared parts of Invoke that need no knowledge of the table's class.
HRESULT checkNamedArgs(const DISPPARAMS& p, bool isPut);
HRESULT finishInvoke(HRESULT memberResult, EXCEPINFO* excep);
HRESULT runGuarded(const std::function<HRESULT()>& f);
bool sameNameIgnoringCase(const std::string& ascii, const OLECHAR* name);
} // namespace dispatch

// Rejects bad requests first, then runs the member and sorts its outcome into refused arguments
// and member results. The early returns come before result is initialized, so after one of them
// the caller's VARIANT is untouched.
template <class Target>
HRESULT DispatchTable<Target>::invoke(Target* self, DISPID id, REFIID riid, std::uint16_t flags,
                                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                                      std::uint32_t* argErr) const
{
    using dispatch::Kind;
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!params)
        return E_INVALIDARG;
    if (params->cArgs && !params->rgvarg)
        return E_INVALIDARG;
    if (!knows(id))
        return DISP_E_MEMBERNOTFOUND;
    const Entry* e = nullptr;
    bool isPut = false;
    // The work is in the conditions, which leave the entry in e; the empty bodies are intended.
    // With METHOD and PROPERTYGET both set (0x3), a getter is preferred, and a DISPID that has
    // only a method falls through to the next test.
    if ((flags & DISPATCH_PROPERTYGET) && (e = find(id, Kind::Get))) {
    } else if ((flags & DISPATCH_METHOD) && (e = find(id, Kind::Method))) {
    } else if ((flags & DISPATCH_PROPERTYPUT) && ((e = find(id, Kind::Put)) || (e = find(id, Kind::PutRef)))) {
        // Either kind of put accepts the other's entry when its own is not registered, so a
        // property with one setter answers both flags. isPut tells checkNamedArgs which rule
        // applies.
        isPut = true;
    } else if ((flags & DISPATCH_PROPERTYPUTREF) && ((e = find(id, Kind::PutRef)) || (e = find(id, Kind::Put)))) {
        isPut = true;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (HRESULT h = dispatch::checkNamedArgs(*params, isPut); FAILED(h))
        return h;
    // The count must match exactly; there are no optional or defaulted arguments. invokeMember
    // relies on this when it indexes rgvarg.
    if (params->cArgs != e->argCount)
        return DISP_E_BADPARAMCOUNT;
    // Initializes without releasing, so the VARIANT passed in must not own anything. It also
    // guarantees an empty result when the member fails.
    if (result)
        VariantInit(result);
    // Error information left from an earlier call must not be reported as this member's.
    SetErrorInfo(0, nullptr);
    // Lives outside the lambda because runGuarded passes back just an HRESULT, which cannot say
    // whether the code came from loading or from the member.
    HRESULT loadFailure = S_OK;
    HRESULT h = dispatch::runGuarded([&]() -> HRESULT {
        // UINT32_MAX stands for no bad argument. If the member itself returns DISP_E_TYPEMISMATCH,
        // bad keeps this value and the code is treated as the member's own.
        std::uint32_t bad = UINT32_MAX;
        HRESULT r = e->call(self, *params, result, &bad);
        if ((r == DISP_E_TYPEMISMATCH || r == DISP_E_OVERFLOW) && bad != UINT32_MAX) {
            // Distinguish a refused argument from a member that itself answered the same code.
            loadFailure = r;
            if (argErr)
                *argErr = bad;
        }
        return r;
    });
    // A refused argument goes back with its plain code and its index in argErr. Everything else,
    // success included, goes through finishInvoke, which receives excep.
    if (FAILED(loadFailure) && h == loadFailure)
        return h;
    return dispatch::finishInvoke(h, excep);
}

template <class Target>
HRESULT DispatchTable<Target>::idsOfNames(REFIID riid, LPOLESTR* names, std::uint32_t count, DISPID* ids) const
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (!names || !ids)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    // Filled before the search, so every slot has a defined value on each later return, including
    // the failing ones.
    for (std::uint32_t i = 0; i < count; ++i)
        ids[i] = DISPID_UNKNOWN;
    for (const Entry& e : entries_) {
        // Only names[0] is looked up, and a null name matches nothing. The first match decides, so
        // entries that share a name, such as a getter and its setter, should share their DISPID.
        if (names[0] && dispatch::sameNameIgnoringCase(e.name, names[0])) {
            ids[0] = e.id;
            // Parameters are not named in these tables.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

// Implements IDispatch for interface I of Derived from Derived::dispatchTable(), a function that
// returns a const DispatchTable<Derived>&. The same table may serve several interfaces of one
// object (a dual interface and a pure dispinterface).
template <class Derived, class I>
class DispatchImpl : public I {
public:
    // Answers zero, in keeping with GetTypeInfo, which has no type information to hand out.
    HRESULT GetTypeInfoCount(std::uint32_t* pctinfo) override
    {
        if (!pctinfo)
            return E_POINTER;
        *pctinfo = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** pp) override
    {
        if (pp)
            *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, std::uint32_t count, LCID, DISPID* ids) override
    {
        return Derived::dispatchTable().idsOfNames(riid, names, count, ids);
    }
    HRESULT Invoke(DISPID id, REFIID riid, LCID, std::uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excep, std::uint32_t* argErr) override
    {
        // The cast requires Derived to inherit from this very DispatchImpl. It brings calls
        // arriving through any of the object's interfaces back to the one object pointer the
        // table's members expect. The locale is ignored.
        return Derived::dispatchTable().invoke(static_cast<Derived*>(this), id, riid, flags, params, result,
                                               excep, argErr);
    }

protected:
    ~DispatchImpl() = default;
};

// ---- Client side -----------------------------------------------------------------------------------
namespace dispatch {

// Arguments from typed values. Pointers to plain values, strings, VARIANTs, IDispatch* and IUnknown*
// travel as references (VT_BYREF) so that the member can write into them.
template <class T>
Variant toArg(const T& v)
{
    using U = std::remove_cvref_t<T>;
    Variant r;
    // The order matters where tests overlap in purpose: values come first, then interface
    // pointers, then pointers that travel by reference. An interface pointer is thus passed as an
    // object and not as a reference to a variable.
    if constexpr (Scalar<U>) {
        ScalarTraits<U>::write(r, v);
    } else if constexpr (std::is_same_v<U, Bstr>) {
        r = Variant(v);
    } else if constexpr (std::is_same_v<U, std::u16string> || std::is_same_v<U, std::u16string_view>) {
        r = Variant(std::u16string_view(v));
    } else if constexpr (std::is_array_v<U> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<U>>, char16_t>) {
        r = Variant(std::u16string_view(v));
    } else if constexpr (std::is_same_v<U, BSTR>) {
        // A BSTR keeps its length, embedded NULs included; null stays null.
        r = Variant(v);
    } else if constexpr (std::is_same_v<U, const char16_t*>) {
        // Null is replaced before the view is built, because constructing a string view from a
        // null pointer is undefined.
        r = Variant(std::u16string_view(v ? v : u""));
    } else if constexpr (std::is_same_v<U, Variant> || std::is_same_v<U, VARIANT>) {
        VariantCopy(&r, &v);
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
        // An untyped null travels as a null object, which loadInterface accepts for interface
        // parameters.
        r.vt = VT_DISPATCH;
        r.pdispVal = nullptr;
    } else if constexpr (std::is_pointer_v<U> && Interface<std::remove_pointer_t<U>>) {
        if constexpr (std::is_base_of_v<IDispatch, std::remove_pointer_t<U>>)
            r = Variant(static_cast<IDispatch*>(v));
        else
            r = Variant(static_cast<IUnknown*>(v));
    } else if constexpr (std::is_pointer_v<U> && RefScalar<std::remove_pointer_t<U>>) {
        // Stores the caller's address and not a copy, so the variable must outlive the call. The
        // tag is the one InArg checks for: a std::int32_t* gives VT_BYREF | VT_I4.
        r.vt = VT_BYREF | ScalarTraits<std::remove_pointer_t<U>>::vt;
        r.byref = v;
    } else if constexpr (std::is_same_v<U, BSTR*>) {
        r.vt = VT_BYREF | VT_BSTR;
        r.pbstrVal = v;
    } else if constexpr (std::is_same_v<U, IDispatch**>) {
        r.vt = VT_BYREF | VT_DISPATCH;
        r.ppdispVal = v;
    } else if constexpr (std::is_same_v<U, IUnknown**>) {
        r.vt = VT_BYREF | VT_UNKNOWN;
        r.ppunkVal = v;
    } else if constexpr (std::is_same_v<U, VARIANT*> || std::is_same_v<U, Variant*>) {
        // A Variant* can be passed as a VARIANT* because Variant derives from it; the member then
        // writes straight into the caller's object.
        r.vt = VT_BYREF | VT_VARIANT;
        r.pvarVal = v;
    } else {
        // Depends on U, so it fires only when an unsupported type is actually used and names the
        // problem at compile time.
        static_assert(sizeof(U) == 0, "unsupported dispatch argument type");
    }
    return r;
}

// Results into typed values.
template <class R>
HRESULT fromResult(VARIANT& v, R* out)
{
    if constexpr (Scalar<R>) {
        // Converts into a temporary first, so *out keeps its old value when the conversion fails.
        Variant c;
        HRESULT h = VariantChangeType(&c, &v, 0, ScalarTraits<R>::vt);
        if (FAILED(h))
            return h;
        *out = ScalarTraits<R>::read(c);
        return S_OK;
    } else if constexpr (std::is_same_v<R, Bstr>) {
        Variant c;
        HRESULT h = VariantChangeType(&c, &v, 0, VT_BSTR);
        if (FAILED(h))
            return h;
        *out = Bstr::adopt(c.bstrVal);
        // The Bstr now owns the string. Without emptying the tag, the destructor of c would free
        // the same string a second time.
        c.vt = VT_EMPTY;
        return S_OK;
    } else if constexpr (std::is_same_v<R, Variant>) {
        *out = Variant(v);
        return S_OK;
    } else {
        static_assert(sizeof(R) == 0, "unsupported dispatch result type");
    }
}
template <Interface T>
HRESULT fromResult(VARIANT& v, ComPtr<T>* out)
{
    return loadInterface<T>(v, *out);
}

} // namespace dispatch

// Calls a dispatch interface by DISPID. A member that fails through DISP_E_EXCEPTION gives back its
// own status, and its description becomes the thread's error information.
class DispatchDriver {
public:
    DispatchDriver() = default;
    explicit DispatchDriver(IDispatch* d) : d_(d) {}
    explicit DispatchDriver(ComPtr<IDispatch> d) : d_(std::move(d)) {}

    void attach(IDispatch* d) { d_ = d; }
    void release() { d_ = nullptr; }
    // Borrowed: valid while the driver holds its reference, so a caller that keeps it longer must
    // add its own.
    IDispatch* dispatch() const { return d_.get(); }

    template <class R>
    HRESULT get(DISPID id, R* out)
    {
        if (!out)
            return E_POINTER;
        Variant r;
        HRESULT h = invoke(id, DISPATCH_PROPERTYGET, nullptr, 0, &r);
        if (FAILED(h))
            return h;
        HRESULT c = dispatch::fromResult(r, out);
        // A failed conversion replaces the call's status; otherwise the member's own success code
        // is kept, so S_FALSE still reaches the caller.
        return FAILED(c) ? c : h;
    }
    template <class V>
    HRESULT put(DISPID id, const V& value)
    {
        // Owns the converted value until invoke has returned, which keeps strings and interfaces
        // alive for the call.
        Variant a = dispatch::toArg(value);
        return invoke(id, DISPATCH_PROPERTYPUT, &a, 1, nullptr);
    }
    template <class V>
    HRESULT putRef(DISPID id, const V& value)
    {
        Variant a = dispatch::toArg(value);
        return invoke(id, DISPATCH_PROPERTYPUTREF, &a, 1, nullptr);
    }
    // A method without a result (arguments in their natural order).
    template <class... A>
    HRESULT call(DISPID id, const A&... args)
    {
        return callArgs(id, nullptr, args...);
    }
    // A method with a result.
    template <class R, class... A>
    HRESULT callResult(DISPID id, R* out, const A&... args)
    {
        // Checked before the call, so a missing out pointer does not cost a run of the member with
        // its side effects.
        if (!out)
            return E_POINTER;
        Variant r;
        HRESULT h = callArgs(id, &r, args...);
        if (FAILED(h))
            return h;
        HRESULT c = dispatch::fromResult(r, out);
        return FAILED(c) ? c : h;
    }

    // args in reverse order, as Invoke takes them.
    HRESULT invoke(DISPID id, std::uint16_t flags, VARIANT* reversedArgs, std::uint32_t count, VARIANT* result);

private:
    template <class... A>
    HRESULT callArgs(DISPID id, VARIANT* result, const A&... args)
    {
        constexpr std::size_t n = sizeof...(A);
        // Handled apart because C++ has no arrays of length zero.
        if constexpr (n == 0) {
            return invoke(id, DISPATCH_METHOD, nullptr, 0, result);
        } else {
            // Braced initialization converts the arguments from left to right; the reversal is a
            // separate step.
            Variant in[n] = {dispatch::toArg(args)...};
            Variant rev[n];
            // With three arguments, in[0] lands in rev[2] and in[2] in rev[0]. The bare VARIANT is
            // moved without duplicating strings or adding references: detach gives up ownership,
            // so rev alone releases the value. Nothing is lost by overwriting, as the elements of
            // rev are still empty.
            for (std::size_t i = 0; i < n; ++i)
                static_cast<VARIANT&>(rev[n - 1 - i]) = in[i].detach();
            // The array is passed as a VARIANT* and indexed with that stride, so Variant must not
            // add data members of its own.
            return invoke(id, DISPATCH_METHOD, rev, static_cast<std::uint32_t>(n), result);
        }
    }

    ComPtr<IDispatch> d_;
};

} // namespace zt::com

using zt::com::DispatchDriver;
using zt::com::DispatchImpl;
using zt::com::DispatchTable;
