// Fuzz harness of the private-profile parser and editor. For any file contents:
// - every listed section and key can be looked up;
// - an accepted edit changes exactly the entry it names (all other first-wins values stay), and a
//   refused edit leaves the bytes untouched;
// - the edited bytes parse to the same entries again.
// Each edit parses the text once (the editor's own parse); the harness adds the lookups of every
// entry after it and one parse of the final text, so an input costs time in proportion to its
// length times the few edits made.
#include "win/profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <optional>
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
ZT_HARNESS_ONLY bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// The entries by section and key name, case aside, in a hash table: every entry is looked up
// after each edit.
struct NoCaseHash {
    using is_transparent = void;
    ZT_HARNESS_ONLY static std::size_t of(std::string_view s, std::size_t h)
    {
        for (char c : s)
            h = (h ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ull;
        return h;
    }
    template <typename P>
    ZT_HARNESS_ONLY std::size_t operator()(const P& p) const
    {
        return of(p.second, of(p.first, 14695981039346656037ull) * 31);
    }
};
struct NoCaseEqual {
    using is_transparent = void;
    template <typename A, typename B>
    ZT_HARNESS_ONLY bool operator()(const A& a, const B& b) const
    {
        return sameName(a.first, b.first) && sameName(a.second, b.second);
    }
};

using Entries = std::unordered_map<std::pair<std::string, std::string>, std::string, NoCaseHash, NoCaseEqual>;
using Name = std::pair<std::string_view, std::string_view>;

// Whether the document lists exactly the entries expected, each section and key found again by
// the name it is listed under. The listed names are unique (case aside), so matching each one
// and the count is matching the whole. A section is found once and its keys read in it, as a
// reader of many entries does; the first key is read by the one-call lookup as well.
bool matches(const ProfileDocument& doc, const Entries& expected)
{
    std::size_t count = 0;
    for (const auto& s : doc.sectionNames()) {
        const auto line = doc.sectionLine(s);
        if (!line)
            std::abort();
        bool firstKey = true;
        for (const auto& k : doc.keyNames(s)) {
            const auto v = doc.entryValue(*line, k);
            if (!v)
                std::abort();
            if (firstKey && doc.value(s, k) != std::optional<std::string>(*v))
                std::abort();
            firstKey = false;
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

// An edit parses the edited text anew: the document checked after it is the one a reader of
// the saved file gets, and parsing the text once more here would only repeat that work. Whether
// the text of the last edit reads back alike is checked once, at the end of the input.
void check(const ProfileDocument& doc, const Entries& expected)
{
    if (!matches(doc, expected))
        std::abort();
}

void checkReadBack(const ProfileDocument& doc, const Entries& expected)
{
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
    checkReadBack(doc, current);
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
