#pragma once
// Component strings: length-prefixed UTF-16, nullable (a null string has length 0 yet differs from
// ""), embedded NULs kept. Model text crosses as Latin-1, file paths as UTF-8.
#include "com/hresult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// Null for a null source (and when memory runs out).
BSTR SysAllocString(const OLECHAR* s);
// len characters from s, or len zeroed characters when s is null.
BSTR SysAllocStringLen(const OLECHAR* s, std::uint32_t len);
void SysFreeString(BSTR s);
std::uint32_t SysStringLen(BSTR s);
std::uint32_t SysStringByteLen(BSTR s);

namespace zt::com {

// Owns one BSTR.
class Bstr {
public:
    Bstr() noexcept = default;
    explicit Bstr(std::u16string_view s);
    Bstr(const Bstr& o);
    Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Bstr& operator=(const Bstr& o);
    Bstr& operator=(Bstr&& o) noexcept;
    ~Bstr() { SysFreeString(s_); }

    static Bstr adopt(BSTR s) noexcept
    {
        Bstr b;
        b.s_ = s;
        return b;
    }
    static Bstr copyOf(BSTR s); // null stays null

    BSTR get() const noexcept { return s_; }
    BSTR detach() noexcept { return std::exchange(s_, nullptr); }
    BSTR* put() noexcept
    {
        reset();
        return &s_;
    }
    void reset() noexcept
    {
        SysFreeString(s_);
        s_ = nullptr;
    }
    bool isNull() const noexcept { return s_ == nullptr; }
    std::uint32_t length() const noexcept { return SysStringLen(s_); }
    std::u16string_view view() const noexcept { return {s_ ? s_ : u"", length()}; }

    // Hands a copy to an out parameter (null stays null); E_POINTER for a null slot.
    HRESULT copyTo(BSTR* out) const;

private:
    BSTR s_ = nullptr;
};

// Model text, one byte per character (Latin-1). Characters above 0xFF become '?'.
std::string toLatin1(std::u16string_view s);
// A BSTR by its length, embedded NULs included.
inline std::string bstrToLatin1(BSTR s) { return toLatin1(std::u16string_view(s ? s : u"", SysStringLen(s))); }
std::u16string fromLatin1(std::string_view s);
Bstr bstrFromLatin1(std::string_view s);

// File paths in the local 8-bit codec (UTF-8). Malformed input (a lone surrogate, invalid UTF-8)
// and embedded NULs give nothing, so a name is never cut or altered into another file's name.
std::optional<std::string> pathFromUtf16(std::u16string_view s);
inline std::optional<std::string> pathFromBstr(BSTR s)
{
    return pathFromUtf16(std::u16string_view(s ? s : u"", SysStringLen(s)));
}
std::optional<std::u16string> utf16FromPath(std::string_view path);
std::optional<Bstr> bstrFromPath(std::string_view path);

} // namespace zt::com

using zt::com::Bstr;
