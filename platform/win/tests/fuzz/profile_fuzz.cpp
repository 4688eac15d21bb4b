// Fuzz harness of the private-profile parser and editor. For any file contents:
// - every listed section and key can be looked up;
// - an accepted edit changes exactly the entry it names (all other first-wins values stay), and a
//   refused edit leaves the bytes untouched;
// - the edited bytes parse to the same entries again.
#include "win/profile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using zt::win::ProfileDocument;
using zt::win::ProfileError;

namespace {

// The harness's own bookkeeping tells the fuzzer nothing about the reader: it is left out of the
// coverage, whose trace of every byte its name comparisons look at made it a third of the time of
// an input.
#if defined(__clang__)
#define ZT_HARNESS_ONLY __attribute__((no_sanitize("coverage")))
#else
#define ZT_HARNESS_ONLY
#endif

ZT_HARNESS_ONLY char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names compare as the reader compares them: without regard to ASCII case.
struct NoCaseLess {
    using is_transparent = void;
    ZT_HARNESS_ONLY static bool less(std::string_view a, std::string_view b)
    {
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
            if (x != y)
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        return a.size() < b.size();
    }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const
    {
        if (less(a.first, b.first))
            return true;
        if (less(b.first, a.first))
            return false;
        return less(a.second, b.second);
    }
};

using Entries = std::map<std::pair<std::string, std::string>, std::string, NoCaseLess>;
using Name = std::pair<std::string_view, std::string_view>;

// Whether the document lists exactly the entries expected, each section and key found again by
// the name it is listed under. The listed names are unique (case aside), so matching each one
// and the count is matching the whole.
bool matches(const ProfileDocument& doc, const Entries& expected)
{
    std::size_t count = 0;
    for (const auto& s : doc.sectionNames()) {
        if (!doc.hasSection(s))
            std::abort();
        for (const auto& k : doc.keyNames(s)) {
            const auto v = doc.value(s, k);
            if (!v)
                std::abort();
            const auto at = expected.find(Name(s, k));
            if (at == expected.end() || at->second != *v)
                return false;
            ++count;
        }
    }
    return count == expected.size();
}

Entries entries(const ProfileDocument& doc)
{
    Entries out;
    for (const auto& s : doc.sectionNames()) {
        if (!doc.hasSection(s))
            std::abort();
        for (const auto& k : doc.keyNames(s)) {
            auto v = doc.value(s, k);
            if (!v)
                std::abort();
            out[{s, k}] = *v;
        }
    }
    return out;
}

bool sameName(std::string_view a, std::string_view b)
{
    return !NoCaseLess::less(a, b) && !NoCaseLess::less(b, a);
}

// What a reader sees of a written value: blanks trimmed, one pair of enclosing quotes removed.
std::string asRead(std::string_view v)
{
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

void check(const ProfileDocument& doc, const Entries& expected)
{
    if (!matches(doc, expected))
        std::abort();
    if (!matches(ProfileDocument(doc.bytes()), expected))
        std::abort();
}

bool edgeBlank(const std::string& s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !s.empty() && (blank(s.front()) || blank(s.back()));
}

// `current` holds the document's entries, as checked after the previous edit, and follows the edit.
void trySet(ProfileDocument& doc, Entries& current, const std::string& section, const std::string& key,
            const std::string& value)
{
    // Names with blanks at their edges are stored trimmed and then no longer match themselves.
    if (edgeBlank(section) || edgeBlank(key))
        return;
    std::string before = doc.bytes();
    ProfileError e = doc.set(section, key, value);
    if (e == ProfileError::Refused) {
        if (doc.bytes() != before)
            std::abort();
        return;
    }
    current[{section, key}] = asRead(value);
    check(doc, current);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    ProfileDocument doc(text);
    if (doc.bytes() != text)
        std::abort();
    Entries current = entries(doc);

    // A value and a name taken from the input's tail, often refused, sometimes odd but valid.
    std::string tail = text.substr(text.size() > 12 ? text.size() - 12 : 0);

    std::vector<std::string> sections = doc.sectionNames();
    if (sections.size() > 4)
        sections.resize(4);
    for (const auto& s : sections) {
        auto keys = doc.keyNames(s);
        if (!keys.empty())
            trySet(doc, current, s, keys.front(), "replaced");
        trySet(doc, current, s, "ZtFuzzKey", tail);
        trySet(doc, current, s, tail, "v");
    }
    trySet(doc, current, "ZtFuzz Section", "Key", "\"quoted\"");
    trySet(doc, current, tail, "k", "v");

    // Deletes remove exactly what they name.
    for (const auto& s : sections) {
        auto keys = doc.keyNames(s);
        if (keys.empty())
            continue;
        if (const auto at = current.find(Name(s, keys.front())); at != current.end())
            current.erase(at);
        doc.eraseKey(s, keys.front());
        if (doc.hasKey(s, keys.front()))
            std::abort();
        check(doc, current);
    }
    if (!sections.empty()) {
        doc.eraseSection(sections.front());
        if (doc.hasSection(sections.front()))
            std::abort();
        for (const auto& [name, value] : entries(doc))
            if (sameName(name.first, sections.front()))
                std::abort();
    }
    return 0;
}
