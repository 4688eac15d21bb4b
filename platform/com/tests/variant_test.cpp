// Strings and variants: nullability, embedded NULs, text codecs, clearing, copying and conversion.
#include "com/com.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

using zt::com::Bstr;
using zt::com::ComPtr;

// An object whose value property (DISPID_VALUE) reads 7.5 and counts its references.
struct ValueObject : zt::com::Object<ValueObject, zt::com::DispatchImpl<ValueObject, IDispatch>> {
    // 7.5 lies halfway between two integers, so converting the object to VT_I4 also tests
    // rounding: the even neighbour is 8.
    HRESULT get_Value(double* out)
    {
        *out = 7.5;
        return S_OK;
    }
    static const zt::com::DispatchTable<ValueObject>& dispatchTable()
    {
        // Registering the getter under DISPID_VALUE is what lets a conversion find a number in the
        // object.
        static const auto t = zt::com::DispatchTable<ValueObject>().get(DISPID_VALUE, "Value", &ValueObject::get_Value);
        return t;
    }
};

// An object without a value property.
struct MuteObject : zt::com::Object<MuteObject, zt::com::DispatchImpl<MuteObject, IDispatch>> {
    static const zt::com::DispatchTable<MuteObject>& dispatchTable()
    {
        // The empty table makes a read of the default property fail, which the conversion must
        // report as a type mismatch.
        static const zt::com::DispatchTable<MuteObject> t;
        return t;
    }
};

Variant text(std::u16string_view s) { return Variant(s); }

// Takes the length from the BSTR and not from a terminator, so embedded NULs would be kept.
std::u16string asText(const VARIANT& v) { return std::u16string(v.bstrVal, SysStringLen(v.bstrVal)); }

TEST(Variant, ConversionTable)
{
    auto value = ValueObject::create();
    auto mute = MuteObject::create();
    struct Case {
        const char* what;
        Variant from;
        VARTYPE to;
        HRESULT expected;
        // Rows that expect a failure carry 0 as a filler, which is never compared.
        double number; // the converted value read back as a double, when it succeeds
    };
    // Halves go to the even neighbour, and rounding comes before the range check: 255.5 becomes
    // 256 and no longer fits VT_UI1. A number out of range gives an overflow, while a source with
    // no usable number gives a mismatch.
    const Case cases[] = {
        {"2.5 rounds to even 2", Variant(2.5), VT_I4, S_OK, 2},
        {"3.5 rounds to even 4", Variant(3.5), VT_I4, S_OK, 4},
        {"-2.5 rounds to even -2", Variant(-2.5), VT_I4, S_OK, -2},
        {"-3.5 rounds to even -4", Variant(-3.5), VT_I4, S_OK, -4},
        {"2.4999 rounds down", Variant(2.4999), VT_I2, S_OK, 2},
        {"float 0.5 to 0", Variant(0.5f), VT_I8, S_OK, 0},
        {"1e10 overflows VT_I4", Variant(1e10), VT_I4, DISP_E_OVERFLOW, 0},
        {"32768 overflows VT_I2", Variant(std::int32_t(32768)), VT_I2, DISP_E_OVERFLOW, 0},
        {"-1 overflows VT_UI1", Variant(std::int32_t(-1)), VT_UI1, DISP_E_OVERFLOW, 0},
        {"255.5 rounds to 256 and overflows VT_UI1", Variant(255.5), VT_UI1, DISP_E_OVERFLOW, 0},
        {"NaN overflows an integer", Variant(std::numeric_limits<double>::quiet_NaN()), VT_I4, DISP_E_OVERFLOW, 0},
        {"1e300 overflows VT_R4", Variant(1e300), VT_R4, DISP_E_OVERFLOW, 0},
        {"64-bit to double", Variant(std::int64_t(1) << 40), VT_R8, S_OK, 1099511627776.0},
        {"\" 12 \" to 12", text(u" 12 "), VT_I4, S_OK, 12},
        {"\"-7\" to -7", text(u"-7"), VT_I2, S_OK, -7},
        {"\"2.5\" to even 2", text(u"2.5"), VT_I4, S_OK, 2},
        {"\"1.5e3\" to 1500", text(u"1.5e3"), VT_R8, S_OK, 1500},
        {"\"abc\" mismatch", text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"\"\" mismatch", text(u""), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {"\"1,5\" mismatch (C locale)", text(u"1,5"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {"\"inf\" mismatch", text(u"inf"), VT_R8, DISP_E_TYPEMISMATCH, 0},
        {"\"99999999999\" overflows VT_I4", text(u"99999999999"), VT_I4, DISP_E_OVERFLOW, 0},
        {"true to -1", Variant(true), VT_I4, S_OK, -1},
        {"false to 0", Variant(false), VT_I2, S_OK, 0},
        {"3 to true", Variant(std::int32_t(3)), VT_BOOL, S_OK, -1},
        {"\"False\" to false", text(u"False"), VT_BOOL, S_OK, 0},
        {"empty to 0", Variant(), VT_I4, S_OK, 0},
        {"empty to 0.0", Variant(), VT_R8, S_OK, 0},
        {"null mismatch", Variant::null(), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"missing argument mismatch", Variant::missing(), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"object through its value", Variant(static_cast<IDispatch*>(value.get())), VT_I4, S_OK, 8},
        {"object without value mismatch", Variant(static_cast<IDispatch*>(mute.get())), VT_I4, DISP_E_TYPEMISMATCH, 0},
        {"null object mismatch", Variant(static_cast<IDispatch*>(nullptr)), VT_R8, DISP_E_TYPEMISMATCH, 0},
    };
    ASSERT_EQ(value->refCount(), 2u); // ours and the table's
    for (const Case& c : cases) {
        Variant out;
        HRESULT h = VariantChangeType(&out, &c.from, 0, c.to);
        EXPECT_EQ(h, c.expected) << c.what;
        if (SUCCEEDED(h) && SUCCEEDED(c.expected)) {
            EXPECT_EQ(out.vt, c.to) << c.what;
            Variant back;
            // Reading each result back as a double lets one column serve all target types. A true
            // VT_BOOL comes back as -1, which is why the row for 3 expects -1.
            ASSERT_EQ(VariantChangeType(&back, &out, 0, VT_R8), S_OK) << c.what;
            EXPECT_EQ(back.dblVal, c.number) << c.what;
        }
        if (FAILED(h)) {
            // The destination began empty, so any other type here would mean that a failed
            // conversion had written to it.
            EXPECT_EQ(out.vt, VT_EMPTY) << c.what << ": the destination stays untouched";
        }
    }
    EXPECT_EQ(value->refCount(), 2u) << "conversion through the value property leaves no reference behind";
}

TEST(Variant, TextIsWrittenInTheCLocale)
{
    // A comma-decimal locale must not leak into text conversion.
    const char* old = std::setlocale(LC_ALL, nullptr);
    // A later setlocale call may overwrite the string that old points to, so the name is copied
    // before the locale changes.
    std::string saved = old ? old : "C";
    // A null result means the locale is not installed and the current one stays in force; the
    // checks still run.
    bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // The long integer is -(2^53 + 1), which a double cannot hold, so a conversion that went
    // through double would change its last digit. True is written as -1 unless the flag asks for
    // the word.
    struct Case {
        Variant from;
        std::uint16_t flags;
        std::u16string expected;
    } cases[] = {
        {Variant(2.5), 0, u"2.5"},
        {Variant(0.1), 0, u"0.1"},
        {Variant(-1e21), 0, u"-1E+21"},
        {Variant(std::int64_t(-9007199254740993)), 0, u"-9007199254740993"},
        {Variant(true), 0, u"-1"},
        {Variant(true), VARIANT_ALPHABOOL, u"True"},
        {Variant(), 0, u""},
    };
    for (const Case& c : cases) {
        Variant out;
        ASSERT_EQ(VariantChangeType(&out, &c.from, c.flags, VT_BSTR), S_OK);
        EXPECT_EQ(asText(out), c.expected);
    }
    Variant parsed;
    Variant src = text(u"1.25");
    // Reading is checked as well as writing: with a comma as the decimal sign, a locale-dependent
    // parser would stop at the point in 1.25.
    EXPECT_EQ(VariantChangeType(&parsed, &src, 0, VT_R8), S_OK);
    EXPECT_EQ(parsed.dblVal, 1.25);
    // The locale belongs to the whole process, so it is restored for later tests. This has to
    // precede the skip, which returns from the test.
    std::setlocale(LC_ALL, saved.c_str());
    if (!german)
        GTEST_SKIP() << "de_DE.UTF-8 is not installed; checked in the C locale only";
}

TEST(Variant, ByReferenceArgumentsAreReadThroughAndOwnNothing)
{
    std::int32_t target = 41;
    // A plain VARIANT, so that type and pointer can be set by hand and the test decides when it is
    // cleared.
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &target;
    Variant out;
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(out.dblVal, 41.0);
    Variant copy;
    // Copies the value that the pointer leads to, so the result is a plain VT_I4 without the
    // by-reference flag.
    ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
    EXPECT_EQ(copy.vt, VT_I4);
    EXPECT_EQ(copy.lVal, 41);
    EXPECT_EQ(VariantClear(&ref), S_OK);
    // Clearing a by-reference variant only forgets the pointer; the variable it referred to
    // belongs to the caller.
    EXPECT_EQ(target, 41);
}

TEST(Variant, ClearReleasesAndCopyReferences)
{
    auto obj = ValueObject::create();
    {
        Variant a(static_cast<IDispatch*>(obj.get()));
        // One reference belongs to obj and one to the variant, which takes its own when built from
        // a pointer.
        EXPECT_EQ(obj->refCount(), 2u);
        Variant b = a;
        EXPECT_EQ(obj->refCount(), 3u);
        b.clear();
        EXPECT_EQ(b.vt, VT_EMPTY);
        EXPECT_EQ(obj->refCount(), 2u);
        // Copying a value over the only other holder of the same object keeps it alive.
        a = a;
        EXPECT_EQ(obj->refCount(), 2u);
    }
    // The destructor of a released the last variant's reference at the end of the block.
    EXPECT_EQ(obj->refCount(), 1u);

    Variant s = text(u"abc");
    Variant t = s;
    // Each variant frees its own string, so two of them sharing one pointer would free it twice.
    EXPECT_NE(s.bstrVal, t.bstrVal) << "a copied string is a new string";
    EXPECT_EQ(asText(t), u"abc");

    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x7F;
    // An unknown type tag is reported as an error, since there is no way to tell what such a
    // variant would own.
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(Bstr, NullDiffersFromEmptyAndNulsAreKept)
{
    Bstr null;
    Bstr empty(u"");
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(empty.isNull());
    // Both lengths are 0, so length alone cannot tell a null string from an empty one; only
    // isNull() does.
    EXPECT_EQ(SysStringLen(null.get()), 0u);
    EXPECT_EQ(SysStringLen(empty.get()), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);

    const char16_t raw[] = {u'a', 0, u'b'};
    // The explicit length is needed because a search for the terminator would stop after one
    // character. adopt() takes over the allocated string, so the test does not free it.
    Bstr withNul = Bstr::adopt(SysAllocStringLen(raw, 3));
    ASSERT_EQ(withNul.length(), 3u);
    // The byte length counts two bytes for each of the three UTF-16 units and leaves out the
    // terminator.
    EXPECT_EQ(SysStringByteLen(withNul.get()), 6u);
    EXPECT_EQ(withNul.get()[1], 0);
    EXPECT_EQ(withNul.get()[3], 0) << "terminated after its length";
    Bstr copy = withNul;
    EXPECT_EQ(copy.view(), withNul.view());
    // The expected string also needs its length of 3, as building it from the bare literal would
    // end at the NUL.
    EXPECT_EQ(zt::com::bstrToLatin1(withNul.get()), std::string("a\0b", 3));

    // A literal is text, not a boolean; a BSTR keeps its length.
    Variant lit(u"ab");
    EXPECT_EQ(lit.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(lit.bstrVal), 2u);
    Variant fromBstr(withNul.get());
    EXPECT_EQ(SysStringLen(fromBstr.bstrVal), 3u);

    // Through a variant and back, the NUL survives and null stays null.
    Variant v(withNul);
    Variant c = v;
    EXPECT_EQ(SysStringLen(c.bstrVal), 3u);
    Variant n(null);
    Variant nc = n;
    // A null string keeps its string type when copied and does not turn into an empty variant.
    EXPECT_EQ(nc.vt, VT_BSTR);
    EXPECT_EQ(nc.bstrVal, nullptr);
}

TEST(Bstr, ModelTextIsLatin1)
{
    std::string micro = "\xB5V";
    // The literal is split because a hex escape takes in every hex digit that follows, so the 1
    // would become part of the character code.
    std::string plusMinus = "\xB1" "1";
    for (const std::string& s : {micro, plusMinus}) {
        Bstr b = zt::com::bstrFromLatin1(s);
        // Where char is signed, 0xB5 is negative and would widen to 0xFFB5; going through unsigned
        // char keeps it at 0x00B5.
        EXPECT_EQ(b.get()[0], static_cast<char16_t>(static_cast<unsigned char>(s[0])));
        EXPECT_EQ(zt::com::bstrToLatin1(b.get()), s);
    }
    // The euro sign is one UTF-16 unit and the emoji is two, yet each yields a single question
    // mark, so four units become three bytes.
    EXPECT_EQ(zt::com::toLatin1(u"\u20AC\U0001F600x"), "??x") << "unmappable characters become '?', one per character";
}

TEST(Bstr, PathsConvertExactlyOrNotAtAll)
{
    auto p = zt::com::bstrFromPath("/tmp/M\xC3\xBC" "ller \xE2\x82\xAC.sig");
    ASSERT_TRUE(p);
    // The path bytes are read as UTF-8: C3 BC becomes U+00FC and E2 82 AC becomes U+20AC.
    EXPECT_EQ(p->view(), u"/tmp/M\u00FCller \u20AC.sig");
    auto back = zt::com::pathFromBstr(p->get());
    ASSERT_TRUE(back);
    // The way back must restore the same bytes, or the path would name a different file.
    EXPECT_EQ(*back, "/tmp/M\xC3\xBC" "ller \xE2\x82\xAC.sig");

    // The last entry passes its length of 8 explicitly, since the literal alone would be cut at
    // the NUL and look like a valid path.
    const std::string malformed[] = {
        "/tmp/\xC3",           // cut sequence
        "/tmp/\xC0\xAF",       // overlong '/'
        "/tmp/\xED\xA0\x80",   // encoded surrogate
        "/tmp/\xFF",           // never valid
        std::string("/tmp/a\0b", 8),
    };
    for (const std::string& m : malformed)
        EXPECT_FALSE(zt::com::bstrFromPath(m)) << "refused, not substituted";

    const std::u16string badUtf16[] = {
        u"/tmp/\xD800x",                 // lone high surrogate
        u"/tmp/\xDC00",                  // lone low surrogate
        std::u16string(u"/tmp/a\0b", 8), // embedded NUL would cut the name
    };
    // The same strictness applies in the other direction: half a surrogate pair has no UTF-8 form,
    // so there is no result at all.
    for (const auto& m : badUtf16)
        EXPECT_FALSE(zt::com::pathFromUtf16(m));

    // A long name is never cut.
    std::string longName = "/tmp/" + std::string(400, 'n');
    auto l = zt::com::bstrFromPath(longName);
    ASSERT_TRUE(l);
    // The name has 405 characters, more than the classic Windows limit of 260, so a fixed buffer
    // of that size would show up here.
    EXPECT_EQ(*zt::com::pathFromBstr(l->get()), longName);
}

} // namespace
