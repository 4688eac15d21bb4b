/*
 * Identifiers pass between text and a 16-byte value that can be compared and hashed. parseGuid
 * checks the text's shape, gathers sixteen bytes in reading order and packs them into the fields;
 * guid runs the same parser at compile time, so code and runtime input obey one format. Equality
 * and the hash both cover every field, which lets a GUID serve as a key in unordered containers.
 */
#pragma once
// 128-bit identifiers in the platform's layout (32-bit, two 16-bit groups, eight bytes), written as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b)
    {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i])
                return false;
        return true;
    }
};
// The fields fill 4 + 2 + 2 + 8 bytes with no padding.
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};

namespace zt::com {

namespace detail {
constexpr int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace detail

// Reads the braced form; anything else (missing braces, wrong length, misplaced dashes, non-hex
// digits) gives nothing.
constexpr std::optional<GUID> parseGuid(std::string_view s)
{
    // The size test comes first because front and back need a non-empty string; 38 is 36
    // characters plus two braces.
    if (s.size() != 38 || s.front() != '{' || s.back() != '}')
        return std::nullopt;
    std::string_view body = s.substr(1, 36);
    std::uint8_t bytes[16]{};
    int n = 0;
    for (std::size_t i = 0; i < body.size();) {
        // Dashes split the body into groups of 8, 4, 4, 4 and 12 digits, so the pairs read below
        // stay within one group.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (body[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        int hi = detail::hexDigit(body[i]);
        int lo = i + 1 < body.size() ? detail::hexDigit(body[i + 1]) : -1;
        if (hi < 0 || lo < 0 || (i + 1 == 8 || i + 1 == 13 || i + 1 == 18 || i + 1 == 23))
            return std::nullopt;
        bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
        i += 2;
    }
    if (n != 16)
        return std::nullopt;
    GUID g{};
    // Bytes widen to 32 bits before shifting, since a first byte of 0x80 or more would reach the
    // sign bit of int. Text 00020400 gives Data1 = 0x00020400 on any byte order.
    g.Data1 = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[i] = bytes[8 + i];
    return g;
}

// For identifiers written in code: a malformed literal does not compile.
consteval GUID guid(std::string_view s)
{
    auto g = parseGuid(s);
    if (!g)
        throw "malformed GUID literal";
    return *g;
}

// Upper-case braced form.
std::string toString(const GUID& g);

} // namespace zt::com

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept
    {
        std::uint64_t a = (std::uint64_t(g.Data1) << 32) | (std::uint64_t(g.Data2) << 16) | g.Data3;
        std::uint64_t b = 0;
        for (int i = 0; i < 8; ++i)
            b = (b << 8) | g.Data4[i];
        std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2));
        // Folds high bits into the low ones, which many hash tables use to pick a bucket.
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};
