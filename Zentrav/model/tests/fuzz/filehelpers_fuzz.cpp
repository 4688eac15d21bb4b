// Fuzz entry of the file helpers that read outside input. The input is at once a file's first
// bytes, a path text, a numbered file's name and, from its first 36 bytes, a signal-file header's
// sample count, record count, time axis and budget. A version code that is not one of the five,
// a normalised path that is not in its plain form, an index outside 0-9999 or past the name, or a
// probe whose answer contradicts its numbers aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/ZTFileHelpers.h"
#include "testkit/fuzz_scratch.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "file helpers fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

void checkVersion(const std::uint8_t* data, std::size_t size)
{
    const int code = SignalFileVersionOf(data, size);
    if (code != 0 && code != 1 && code != 2 && code != 3 && code != 40)
        fail("unknown version code");
    if (code != 0 && (size < 14 || !std::memchr(data, 0, 14)))
        fail("a version without a terminated magic text");

    // The same bytes from a file give the same code.
    const std::string file = zt::fuzz::WriteInput(data, size, "input.sig");
    if (GetSignalFileVersion(file) != code)
        fail("a file answers differently from its bytes");
}

std::vector<std::string_view> split(std::string_view path)
{
    std::vector<std::string_view> parts;
    std::size_t i = path.starts_with("//") ? 2 : path.starts_with('/') ? 1 : 0;
    while (i <= path.size()) {
        const std::size_t end = std::min(path.find('/', i), path.size());
        parts.push_back(path.substr(i, end - i));
        i = end + 1;
    }
    return parts;
}

void checkPath(const std::string& text)
{
    const std::string plain = NormalizePath(text, "/p/q");
    if (plain.empty()) {
        if (text.find_first_not_of(" \t\r\n\v\f") != std::string::npos)
            fail("a path lost", text);
        return;
    }
    if (plain.find('\\') != std::string::npos)
        fail("a backslash kept", plain);
    if (plain.find("//", 1) != std::string::npos)
        fail("a doubled separator kept", plain);
    if (plain.size() > 2 && plain.back() == '/')
        fail("a trailing separator kept", plain);
    if (plain == "/" || plain == "//")
        return;
    const bool rooted = plain.front() == '/';
    bool leadingUp = !rooted;
    for (std::string_view part : split(plain)) {
        if (part.empty())
            fail("an empty component", plain);
        if (part == "." && plain != ".")
            fail("a '.' component kept", plain);
        if (part == ".." && !leadingUp)
            fail("an unresolved '..'", plain);
        leadingUp = leadingUp && part == "..";
    }
    // The plain form is its own plain form, unless it starts with the dots a base resolves or
    // with blanks a second pass trims ("x /" leaves "x ").
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const bool blankEnds = kBlanks.find(plain.front()) != std::string_view::npos ||
                           kBlanks.find(plain.back()) != std::string_view::npos;
    // A path already plain comes back as it is; with a separator added it is worked out again
    // component by component, and must come to the same.
    if (plain.front() != '.' && !blankEnds &&
        (NormalizePath(plain, "/p/q") != plain || NormalizePath(plain + "/", "/p/q") != plain))
        fail("not idempotent", plain);
}

void checkIndex(std::string_view name)
{
    for (std::size_t star : {std::size_t{0}, std::size_t{2}, name.size() / 2, name.size(), name.size() + 3}) {
        const int n = NumberedFileIndex(name, star);
        if (n < -1 || n > 9999)
            fail("an index outside four digits");
        if (n >= 0 && (star + 4 > name.size() || name[star] < '0' || name[star] > '9'))
            fail("an index read past the name or from a non-digit");
    }
}

template <class T>
T take(const std::uint8_t*& p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

void checkLayout(const std::uint8_t* data, std::size_t size)
{
    if (size < 36)
        return;
    const std::uint8_t* p = data;
    const auto samples = take<std::int64_t>(p);
    const auto records = take<std::int32_t>(p);
    const auto start = take<double>(p);
    const auto finish = take<double>(p);
    const auto budget = take<std::int64_t>(p);
    std::int64_t pre = -1, post = -1;
    std::int32_t recs = -1;
    const bool fits = ProbeSignalLayout(samples, records, start, finish, budget, &pre, &post, &recs);
    if (recs == 0) {
        if (fits || pre != 0 || post != 0)
            fail("a refused layout with numbers");
        return;
    }
    if (recs != records || recs < 1 || samples < 1 || pre + post != samples)
        fail("an accepted layout with inconsistent numbers");
    __int128 bytes = static_cast<__int128>(samples) * records * 4;
    if (fits != (bytes <= budget))
        fail("the budget answer is wrong");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkVersion(data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    checkPath(text);
    checkIndex(text);
    checkLayout(data, size);
    return 0;
}
