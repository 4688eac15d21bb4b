// Dispatch by DISPID over typed members, and the client-side driver.
#include "com/com.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zt::com::Bstr;
using zt::com::ComPtr;
using zt::com::DispatchDriver;

// Each member returns an HRESULT and passes its value through a pointer, so the tests can call it
// directly and through Invoke and compare the two results.
struct ICalc : IDispatch {
    static constexpr IID iid = zt::com::guid("{7D0E2C11-0001-4A6F-9B2E-3C4D5E6F7A80}");
    using Base = IDispatch;
    virtual HRESULT get_Int(std::int32_t* out) = 0;
    virtual HRESULT put_Int(std::int32_t v) = 0;
    virtual HRESULT get_Big(std::int64_t* out) = 0;
    virtual HRESULT put_Big(std::int64_t v) = 0;
    virtual HRESULT get_Real(double* out) = 0;
    virtual HRESULT put_Real(double v) = 0;
    virtual HRESULT get_Flag(VARIANT_BOOL* out) = 0;
    virtual HRESULT put_Flag(VARIANT_BOOL v) = 0;
    virtual HRESULT get_Text(BSTR* out) = 0;
    virtual HRESULT put_Text(BSTR v) = 0;
    virtual HRESULT get_Peer(IDispatch** out) = 0;
    virtual HRESULT put_Peer(IDispatch* v) = 0;
    virtual HRESULT Scale(double factor, std::int32_t offset, double* result) = 0;
    virtual HRESULT Join(BSTR a, BSTR b, BSTR* result) = 0;
    virtual HRESULT Answer(std::int32_t code) = 0;
    virtual HRESULT Twice(std::int32_t* inOut) = 0;
    virtual HRESULT get_Item(std::int16_t index, std::int32_t* out) = 0;
};

// A pure dispinterface answered by the same table.
struct DCalc : IDispatch {
    static constexpr IID iid = zt::com::guid("{7D0E2C11-0002-4A6F-9B2E-3C4D5E6F7A80}");
    using Base = IDispatch;
};

// The values count up from 1, so idPeer is 6 and idItem is 11. The tests use 99 as a DISPID that
// no member has.
enum : DISPID { idInt = 1, idBig, idReal, idFlag, idText, idPeer, idScale, idJoin, idAnswer, idTwice, idItem };

// The two DispatchImpl bases each bring their own IDispatch, so a plain conversion from Calc to
// IDispatch would be ambiguous. The tests therefore pick a side first with As<ICalc>() or
// As<DCalc>(). Both sides are answered from the one dispatchTable() and work on the same fields.
class Calc final : public zt::com::Object<Calc, zt::com::DispatchImpl<Calc, ICalc>, zt::com::DispatchImpl<Calc, DCalc>> {
public:
    // The comma operator stores the value first and then yields S_OK as the return value. The
    // one-line getters and setters below work the same way.
    HRESULT get_Int(std::int32_t* out) override { return *out = int_, S_OK; }
    HRESULT put_Int(std::int32_t v) override { return int_ = v, S_OK; }
    HRESULT get_Big(std::int64_t* out) override { return *out = big_, S_OK; }
    HRESULT put_Big(std::int64_t v) override { return big_ = v, S_OK; }
    HRESULT get_Real(double* out) override { return *out = real_, S_OK; }
    HRESULT put_Real(double v) override { return real_ = v, S_OK; }
    HRESULT get_Flag(VARIANT_BOOL* out) override { return *out = flag_, S_OK; }
    HRESULT put_Flag(VARIANT_BOOL v) override { return flag_ = v, S_OK; }
    HRESULT get_Text(BSTR* out) override { return text_.copyTo(out); }
    HRESULT put_Text(BSTR v) override
    {
        // An incoming BSTR still belongs to the caller, who may free it after the call, so the
        // member keeps a copy of its own.
        text_ = Bstr::copyOf(v);
        return S_OK;
    }
    HRESULT get_Peer(IDispatch** out) override { return peer_.copyTo(out); }
    HRESULT put_Peer(IDispatch* v) override
    {
        // The assignment releases the previous peer and takes a reference on the new one. A null v
        // therefore just drops the old peer, which the first test checks by its reference count.
        peer_ = v;
        return S_OK;
    }
    HRESULT Scale(double factor, std::int32_t offset, double* result) override
    {
        *result = real_ * factor + offset;
        return S_OK;
    }
    HRESULT Join(BSTR a, BSTR b, BSTR* result) override
    {
        // SysStringLen reads the stored length and gives 0 for a null BSTR, so a null argument
        // joins as empty text and embedded zero characters survive.
        std::u16string s(a, SysStringLen(a));
        s.append(b, SysStringLen(b));
        *result = Bstr(s).detach();
        return S_OK;
    }
    // Answers the status it is given; a failure comes with error information.
    HRESULT Answer(std::int32_t code) override
    {
        // Negative HRESULTs are failures. Only those go through reportError, which sets the
        // thread's error information and returns the same code. S_FALSE is 1, so it takes the
        // plain return below and leaves no error information.
        if (code < 0)
            return zt::com::reportError(code, ICalc::iid, u"Calc", u"refused on purpose");
        return code;
    }
    // The argument is both input and output, so a caller through Invoke must pass it by reference.
    // A plain VT_I4 value gives the result nowhere to go and is refused as a type mismatch.
    HRESULT Twice(std::int32_t* inOut) override
    {
        *inOut *= 2;
        return S_OK;
    }
    HRESULT get_Item(std::int16_t index, std::int32_t* out) override
    {
        // The index runs from 1 to 3 and is checked before out is written, so a failure leaves the
        // caller's variable alone. Index 3 gives 300. Unlike Answer, this failure sets no error
        // information, and ErrorTable relies on that difference.
        if (index < 1 || index > 3)
            return E_INVALIDARG;
        *out = index * 100;
        return S_OK;
    }

    static const zt::com::DispatchTable<Calc>& dispatchTable()
    {
        // Built once, on the first call, and then shared by every Calc. A getter and a setter
        // share one DISPID and name and are told apart by the Invoke flags. Peer has a putRef
        // entry and no put entry, so it must be set with DISPATCH_PROPERTYPUTREF. withResult makes
        // the last parameter the return value, so a caller passes two arguments to Scale, not
        // three. Item has only a getter, so a put on it finds no member.
        static const auto t = zt::com::DispatchTable<Calc>()
                                  .get(idInt, "Int", &Calc::get_Int)
                                  .put(idInt, "Int", &Calc::put_Int)
                                  .get(idBig, "Big", &Calc::get_Big)
                                  .put(idBig, "Big", &Calc::put_Big)
                                  .get(idReal, "Real", &Calc::get_Real)
                                  .put(idReal, "Real", &Calc::put_Real)
                                  .get(idFlag, "Flag", &Calc::get_Flag)
                                  .put(idFlag, "Flag", &Calc::put_Flag)
                                  .get(idText, "Text", &Calc::get_Text)
                                  .put(idText, "Text", &Calc::put_Text)
                                  .get(idPeer, "Peer", &Calc::get_Peer)
                                  .putRef(idPeer, "Peer", &Calc::put_Peer)
                                  .method(idScale, "Scale", &Calc::Scale, zt::com::withResult)
                                  .method(idJoin, "Join", &Calc::Join, zt::com::withResult)
                                  .method(idAnswer, "Answer", &Calc::Answer)
                                  .method(idTwice, "Twice", &Calc::Twice)
                                  .get(idItem, "Item", &Calc::get_Item);
        return t;
    }

    std::int32_t int_ = 0;
    std::int64_t big_ = 0;
    double real_ = 0;
    VARIANT_BOOL flag_ = VARIANT_FALSE;
    Bstr text_;
    ComPtr<IDispatch> peer_;
};

// Raw Invoke with arguments in natural order.
HRESULT invoke(IDispatch* d, DISPID id, std::uint16_t flags, std::vector<Variant> args, VARIANT* result = nullptr,
               EXCEPINFO* e = nullptr, std::uint32_t* argErr = nullptr, REFIID riid = IID_NULL)
{
    // DISPPARAMS holds its arguments last to first, so Scale(10.0, 5) is passed as {5, 10.0}. The
    // reversed vector must stay alive until Invoke returns, because p only points into it.
    std::vector<Variant> rev(args.rbegin(), args.rend());
    DISPID put = DISPID_PROPERTYPUT;
    // Both kinds of put must name the new value with DISPID_PROPERTYPUT. Named arguments come
    // first in the array, and after the reversal the last natural argument, the new value, stands
    // there.
    bool isPut = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    DISPPARAMS p{rev.empty() ? nullptr : rev.data(), isPut ? &put : nullptr, static_cast<std::uint32_t>(rev.size()),
                 isPut ? 1u : 0u};
    return d->Invoke(id, riid, 0, flags, &p, result, e, argErr);
}

TEST(Dispatch, EachMemberThroughInvokeEqualsTheTypedCall)
{
    auto calc = Calc::create();
    auto other = Calc::create();
    ComPtr<ICalc> typed = calc.As<ICalc>();
    // A borrowed pointer: it stays valid because typed and calc hold the object for the whole
    // test.
    IDispatch* d = typed.get();

    struct Case {
        const char* what;
        DISPID id;
        Variant put; // given in a type the member must coerce
        VARTYPE resultVt;
    };
    // Each value is put in a type other than the member's own, apart from the object. 1e15 is too
    // large for 32 bits but exact in a double, so a path that narrowed it to 32 bits would show up
    // in the comparison with 1000000000000000.
    const Case cases[] = {
        {"int from text", idInt, Variant(std::u16string_view(u" -12 ")), VT_I4},
        {"64-bit from double", idBig, Variant(1e15), VT_I8},
        {"double from int", idReal, Variant(std::int32_t(3)), VT_R8},
        {"bool from int", idFlag, Variant(std::int32_t(5)), VT_BOOL},
        {"string from double", idText, Variant(2.5), VT_BSTR},
        {"object", idPeer, Variant(static_cast<IDispatch*>(other.As<ICalc>().get())), VT_DISPATCH},
    };
    for (const Case& c : cases) {
        // Peer is registered with putRef alone, so an ordinary property put would not find it.
        std::uint16_t putKind = c.id == idPeer ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
        ASSERT_EQ(invoke(d, c.id, putKind, {c.put}), S_OK) << c.what;
        Variant got;
        // Automation clients often set both flags because they cannot tell a property read from a
        // call without arguments. The getter must answer the combination, although ErrorTable
        // shows that DISPATCH_METHOD alone does not reach it.
        ASSERT_EQ(invoke(d, c.id, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {}, &got), S_OK) << c.what;
        // The result carries the member's type, not the type that was put: Flag was given a VT_I4
        // and comes back as VT_BOOL.
        EXPECT_EQ(got.vt, c.resultVt) << c.what;
    }
    // The typed getters see exactly what went in through Invoke.
    std::int32_t i = 0;
    typed->get_Int(&i);
    EXPECT_EQ(i, -12);
    std::int64_t b = 0;
    typed->get_Big(&b);
    EXPECT_EQ(b, 1000000000000000);
    double r = 0;
    typed->get_Real(&r);
    EXPECT_EQ(r, 3.0);
    VARIANT_BOOL f = VARIANT_FALSE;
    typed->get_Flag(&f);
    // The 5 that was put has become exactly VARIANT_TRUE, which is -1. Neither 5 nor 1 would pass
    // here.
    EXPECT_EQ(f, VARIANT_TRUE);
    Bstr t;
    typed->get_Text(t.put());
    EXPECT_EQ(t.view(), u"2.5");
    ComPtr<IDispatch> peer;
    typed->get_Peer(peer.put());
    // One COM object can have different addresses for different interfaces, so the test compares
    // identity instead of raw pointers.
    EXPECT_TRUE(zt::com::sameObject(peer.get(), other.As<ICalc>().get()));

    // The driver reads them back typed, equal to the typed calls.
    DispatchDriver drv(d);
    std::int32_t di = 0;
    std::int64_t db = 0;
    double dr = 0;
    // The local types differ from the member's on purpose: the driver has to turn a VARIANT_BOOL
    // into a bool here, and the IDispatch that Peer returns into an ICalc pointer below.
    bool df = false;
    Bstr dt;
    ComPtr<ICalc> dp;
    EXPECT_EQ(drv.get(idInt, &di), S_OK);
    EXPECT_EQ(drv.get(idBig, &db), S_OK);
    EXPECT_EQ(drv.get(idReal, &dr), S_OK);
    EXPECT_EQ(drv.get(idFlag, &df), S_OK);
    EXPECT_EQ(drv.get(idText, &dt), S_OK);
    EXPECT_EQ(drv.get(idPeer, &dp), S_OK);
    EXPECT_EQ(di, i);
    EXPECT_EQ(db, b);
    EXPECT_EQ(dr, r);
    EXPECT_TRUE(df);
    EXPECT_EQ(dt.view(), t.view());
    EXPECT_TRUE(zt::com::sameObject(dp.get(), peer.get()));

    // Methods: arguments arrive in their natural order, the result comes back typed.
    typed->put_Real(2.0);
    double scaled = 0;
    EXPECT_EQ(drv.callResult(idScale, &scaled, 10.0, std::int32_t(5)), S_OK);
    double direct = 0;
    typed->Scale(10.0, 5, &direct);
    EXPECT_EQ(scaled, direct);
    EXPECT_EQ(scaled, 25.0);
    Bstr joined;
    EXPECT_EQ(drv.callResult(idJoin, &joined, u"ab", u"cd"), S_OK);
    EXPECT_EQ(joined.view(), u"abcd");

    // An indexed property and a by-reference argument.
    std::int32_t item = 0;
    EXPECT_EQ(drv.callResult(idItem, &item, std::int16_t(2)), DISP_E_MEMBERNOTFOUND) << "a get is not a method";
    Variant got;
    // The VT_I4 index is coerced to the 16-bit parameter of get_Item, and 3 * 100 gives 300.
    ASSERT_EQ(invoke(d, idItem, DISPATCH_PROPERTYGET, {Variant(std::int32_t(3))}, &got), S_OK);
    EXPECT_EQ(got.lVal, 300);
    std::int32_t twice = 21;
    // Passing a pointer makes the driver send the argument by reference, so Twice writes 42
    // straight into the local variable.
    EXPECT_EQ(drv.call(idTwice, &twice), S_OK);
    EXPECT_EQ(twice, 42);

    // Releasing the peer through a put of null drops the reference.
    const std::uint32_t before = other->refCount();
    EXPECT_EQ(drv.putRef(idPeer, nullptr), S_OK);
    EXPECT_EQ(other->refCount(), before - 1);
}

TEST(Dispatch, ErrorTable)
{
    auto calc = Calc::create();
    // The temporary from As is gone after this line. The raw pointer stays valid because calc
    // keeps the object alive.
    IDispatch* d = calc.As<ICalc>().get();
    ComPtr<ICreateErrorInfo> notDispatch; // an object without IDispatch
    ASSERT_EQ(CreateErrorInfo(notDispatch.put()), S_OK);
    struct Case {
        const char* what;
        DISPID id;
        std::uint16_t flags;
        std::vector<Variant> args;
        HRESULT expected;
        // Counted in the reversed argument array, not in natural order: for the two arguments of
        // Scale, the first is at 1 and the second at 0.
        std::uint32_t argErr; // checked for type mismatches
        REFIID riid = IID_NULL;
    };
    // The first rows fail on finding the member or on the argument count, the middle ones on
    // coercing an argument, and the last ones return from the member itself. 1e12 is a number but
    // lies beyond the 32-bit maximum of 2147483647, hence overflow and not a type mismatch.
    const Case cases[] = {
        {"unknown DISPID", 99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"method flag on a property", idInt, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"put on a read-only member", idItem, DISPATCH_PROPERTYPUT, {Variant(std::int32_t(1))}, DISP_E_MEMBERNOTFOUND, 0},
        {"get of a method", idAnswer, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND, 0},
        {"too few arguments", idScale, DISPATCH_METHOD, {Variant(1.0)}, DISP_E_BADPARAMCOUNT, 0},
        {"too many arguments", idInt, DISPATCH_PROPERTYGET, {Variant(1.0)}, DISP_E_BADPARAMCOUNT, 0},
        {"bad first argument", idScale, DISPATCH_METHOD, {Variant(std::u16string_view(u"x")), Variant(1.0)},
         DISP_E_TYPEMISMATCH, 1},
        {"bad second argument", idScale, DISPATCH_METHOD, {Variant(1.0), Variant(std::u16string_view(u"x"))},
         DISP_E_TYPEMISMATCH, 0},
        {"overflowing argument", idInt, DISPATCH_PROPERTYPUT, {Variant(1e12)}, DISP_E_OVERFLOW, 0},
        {"object expected", idPeer, DISPATCH_PROPERTYPUTREF, {Variant(2.0)}, DISP_E_TYPEMISMATCH, 0},
        {"object without the interface", idPeer, DISPATCH_PROPERTYPUTREF,
         {Variant(static_cast<IUnknown*>(notDispatch.get()))}, DISP_E_TYPEMISMATCH, 0},
        {"by-reference of the wrong type", idTwice, DISPATCH_METHOD, {Variant(std::int32_t(1))}, DISP_E_TYPEMISMATCH, 0},
        {"interface identifier not null", idInt, DISPATCH_PROPERTYGET, {}, DISP_E_UNKNOWNINTERFACE, 0, ICalc::iid},
        {"success code passes", idAnswer, DISPATCH_METHOD, {Variant(std::int32_t(S_FALSE))}, S_FALSE, 0},
        {"failure becomes an exception", idAnswer, DISPATCH_METHOD, {Variant(std::int32_t(E_ACCESSDENIED))},
         DISP_E_EXCEPTION, 0},
        {"member's own failure code", idItem, DISPATCH_PROPERTYGET, {Variant(std::int32_t(9))}, DISP_E_EXCEPTION, 0},
    };
    for (const Case& c : cases) {
        EXCEPINFO e{};
        // A start value that no row expects, so a real index of 0 can be told from an argErr that
        // was left unwritten.
        std::uint32_t argErr = 77;
        Variant result;
        HRESULT h = invoke(d, c.id, c.flags, c.args, &result, &e, &argErr, c.riid);
        EXPECT_EQ(h, c.expected) << c.what;
        if (h == DISP_E_TYPEMISMATCH || h == DISP_E_OVERFLOW) {
            EXPECT_EQ(argErr, c.argErr) << c.what;
        }
        // Invoke itself returns DISP_E_EXCEPTION, and the member's own code moves to scode. The
        // texts come from the error information that Answer set through reportError.
        if (h == DISP_E_EXCEPTION && c.id == idAnswer) {
            EXPECT_EQ(e.scode, E_ACCESSDENIED) << c.what;
            EXPECT_EQ(std::u16string(e.bstrDescription, SysStringLen(e.bstrDescription)), u"refused on purpose");
            EXPECT_EQ(std::u16string(e.bstrSource, SysStringLen(e.bstrSource)), u"Calc");
        }
        // Index 9 makes get_Item return a bare E_INVALIDARG. The row before this one failed with a
        // description, so the null here also shows that its text was not carried over.
        if (h == DISP_E_EXCEPTION && c.id == idItem) {
            EXPECT_EQ(e.scode, E_INVALIDARG) << c.what;
            EXPECT_EQ(e.bstrDescription, nullptr) << "no error information was set";
        }
        // The strings in EXCEPINFO belong to the caller, so they are freed in each round, before e
        // goes out of scope.
        zt::com::clearExcepInfo(&e);
    }

    // A named argument other than the put value.
    Variant arg(1.0);
    // The parameters are built by hand because the invoke helper names a put value correctly and
    // gives other calls no names. The same block fails in two ways: the put misses its
    // DISPID_PROPERTYPUT argument, and the method accepts no named arguments.
    DISPID named = 5;
    DISPPARAMS p{&arg, &named, 1, 1};
    EXPECT_EQ(d->Invoke(idInt, IID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr), DISP_E_PARAMNOTFOUND);
    EXPECT_EQ(d->Invoke(idAnswer, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), DISP_E_NONAMEDARGS);
}

TEST(Dispatch, NamesTypeInfoAndTheDispinterface)
{
    auto calc = Calc::create();
    ComPtr<IDispatch> dual = calc.As<ICalc>();
    ComPtr<DCalc> pure = calc.As<DCalc>();
    ASSERT_TRUE(pure);
    EXPECT_TRUE(zt::com::sameObject(dual.get(), pure.get()));

    // Both sides go through the same checks, which shows that they share one table. The cast gives
    // the list a single element type, as pure.get() is a DCalc pointer.
    for (IDispatch* d : {dual.get(), static_cast<IDispatch*>(pure.get())}) {
        // A writable array, because LPOLESTR points to non-const characters. The odd capitals show
        // that names match without regard to case.
        OLECHAR name[] = u"sCaLe";
        LPOLESTR names[] = {name};
        DISPID id = 0;
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
        EXPECT_EQ(id, idScale);
        // A mere prefix of Scale must not match, and the id from the successful lookup must be
        // overwritten with DISPID_UNKNOWN.
        OLECHAR unknown[] = u"Scal";
        names[0] = unknown;
        EXPECT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
        EXPECT_EQ(id, DISPID_UNKNOWN);

        // A non-null marker that is never dereferenced. It shows that the failing call sets the
        // pointer to null.
        ITypeInfo* ti = reinterpret_cast<ITypeInfo*>(1);
        EXPECT_EQ(d->GetTypeInfo(0, 0, &ti), E_NOTIMPL);
        EXPECT_EQ(ti, nullptr);
        std::uint32_t count = 9;
        EXPECT_EQ(d->GetTypeInfoCount(&count), S_OK);
        EXPECT_EQ(count, 0u);

        DispatchDriver drv(d);
        EXPECT_EQ(drv.put(idInt, std::int32_t(7)), S_OK);
        std::int32_t v = 0;
        EXPECT_EQ(drv.get(idInt, &v), S_OK);
        EXPECT_EQ(v, 7);
    }
}

TEST(Dispatch, DriverCarriesSuccessCodesAndFailuresBack)
{
    auto calc = Calc::create();
    DispatchDriver drv(calc.As<ICalc>().get());
    // S_FALSE is a success code, so the driver must hand it back as it is instead of reducing it
    // to S_OK.
    EXPECT_EQ(drv.call(idAnswer, std::int32_t(S_FALSE)), S_FALSE);
    EXPECT_EQ(drv.call(idAnswer, std::int32_t(S_OK)), S_OK);

    EXPECT_EQ(drv.call(idAnswer, std::int32_t(E_ACCESSDENIED)), E_ACCESSDENIED) << "unwrapped from DISP_E_EXCEPTION";
    ComPtr<IErrorInfo> info;
    // After the driver's failing call the thread's error information can be read as after a direct
    // call, so callers get the description along with the code.
    ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
    Bstr desc;
    info->GetDescription(desc.put());
    EXPECT_EQ(desc.view(), u"refused on purpose");

    // Errors from the dispatch layer itself, such as an unknown member or a bad argument, come
    // back unchanged.
    EXPECT_EQ(drv.call(99), DISP_E_MEMBERNOTFOUND);
    std::int32_t out = 0;
    EXPECT_EQ(drv.callResult(idScale, &out, u"x", std::int32_t(1)), DISP_E_TYPEMISMATCH);
    // A default-constructed driver has no object to call and answers E_POINTER.
    DispatchDriver empty;
    EXPECT_EQ(empty.call(idAnswer, std::int32_t(0)), E_POINTER);
}

} // namespace
