#include "com/bstr.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kMaxChars = (0xFFFFFFFFu - 8u) / 2u;

std::uint32_t* header(BSTR s) { return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(s) - 4); }

} // namespace

BSTR SysAllocStringLen(const OLECHAR* s, std::uint32_t len)
{
    if (len > kMaxChars)
        return nullptr;
    std::size_t bytes = std::size_t(len) * sizeof(OLECHAR);
    auto* base = static_cast<char*>(std::malloc(4 + bytes + sizeof(OLECHAR)));
    if (!base)
        return nullptr;
    std::uint32_t byteLen = static_cast<std::uint32_t>(bytes);
    std::memcpy(base, &byteLen, 4);
    auto* text = reinterpret_cast<OLECHAR*>(base + 4);
    if (s)
        std::memcpy(text, s, bytes);
    else
        std::memset(text, 0, bytes);
    text[len] = 0;
    return text;
}

BSTR SysAllocString(const OLECHAR* s)
{
    if (!s)
        return nullptr;
    std::size_t n = std::char_traits<char16_t>::length(s);
    if (n > kMaxChars)
        return nullptr;
    return SysAllocStringLen(s, static_cast<std::uint32_t>(n));
}

void SysFreeString(BSTR s)
{
    if (s)
        std::free(header(s));
}

std::uint32_t SysStringByteLen(BSTR s)
{
    if (!s)
        return 0;
    std::uint32_t n;
    std::memcpy(&n, header(s), 4);
    return n;
}

std::uint32_t SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(OLECHAR); }

namespace zt::com {

Bstr::Bstr(std::u16string_view s)
    : s_(s.size() <= kMaxChars ? SysAllocStringLen(s.data(), static_cast<std::uint32_t>(s.size())) : nullptr)
{
}

Bstr::Bstr(const Bstr& o) : s_(o.s_ ? SysAllocStringLen(o.s_, o.length()) : nullptr) {}

Bstr& Bstr::operator=(const Bstr& o)
{
    if (this != &o) {
        BSTR copy = o.s_ ? SysAllocStringLen(o.s_, o.length()) : nullptr;
        SysFreeString(s_);
        s_ = copy;
    }
    return *this;
}

Bstr& Bstr::operator=(Bstr&& o) noexcept
{
    if (this != &o) {
        SysFreeString(s_);
        s_ = std::exchange(o.s_, nullptr);
    }
    return *this;
}

Bstr Bstr::copyOf(BSTR s) { return adopt(s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr); }

HRESULT Bstr::copyTo(BSTR* out) const
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!s_)
        return S_OK;
    *out = SysAllocStringLen(s_, length());
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::string toLatin1(std::u16string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c <= 0xFF) {
            r.push_back(static_cast<char>(c));
        } else {
            // A surrogate pair is one character, so it becomes one '?'.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
                ++i;
            r.push_back('?');
        }
    }
    return r;
}

std::u16string fromLatin1(std::string_view s)
{
    std::u16string r;
    r.reserve(s.size());
    for (char c : s)
        r.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return r;
}

Bstr bstrFromLatin1(std::string_view s) { return Bstr(fromLatin1(s)); }

std::optional<std::string> pathFromUtf16(std::u16string_view s)
{
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c == 0)
            return std::nullopt;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return std::nullopt;
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        if (c < 0x80) {
            r.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            r.push_back(static_cast<char>(0xC0 | (c >> 6)));
            r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            r.push_back(static_cast<char>(0xE0 | (c >> 12)));
            r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            r.push_back(static_cast<char>(0xF0 | (c >> 18)));
            r.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return r;
}

std::optional<std::u16string> utf16FromPath(std::string_view path)
{
    std::u16string r;
    r.reserve(path.size());
    std::size_t i = 0;
    while (i < path.size()) {
        auto b0 = static_cast<unsigned char>(path[i]);
        char32_t c;
        std::size_t n;
        if (b0 == 0)
            return std::nullopt;
        if (b0 < 0x80) {
            c = b0;
            n = 1;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            c = b0 & 0x1F;
            n = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            c = b0 & 0x0F;
            n = 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            c = b0 & 0x07;
            n = 4;
        } else {
            return std::nullopt;
        }
        if (i + n > path.size())
            return std::nullopt;
        for (std::size_t k = 1; k < n; ++k) {
            auto b = static_cast<unsigned char>(path[i + k]);
            if ((b & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (b & 0x3F);
        }
        // Overlong forms, encoded surrogates and values past the last code point are malformed.
        if ((n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        if (c >= 0x10000) {
            c -= 0x10000;
            r.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            r.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            r.push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
    return r;
}

std::optional<Bstr> bstrFromPath(std::string_view path)
{
    auto w = utf16FromPath(path);
    if (!w)
        return std::nullopt;
    Bstr b(*w);
    if (b.isNull())
        return std::nullopt;
    return b;
}

} // namespace zt::com
