// Fuzz harness of the private-profile parser and editor. For any file contents:
// - every listed section and key can be looked up;
// - an accepted edit changes exactly the entry it names (all other first-wins values stay), and a
//   refused edit leaves the bytes untouched;
// - the edited bytes parse to the same entries again.
#include "win/profile.h"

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

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

using Entries = std::map<std::pair<std::string, std::string>, std::string>;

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
            out[{lower(s), lower(k)}] = *v;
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

void check(const ProfileDocument& doc, const Entries& expected)
{
    if (entries(doc) != expected)
        std::abort();
    if (entries(ProfileDocument(doc.bytes())) != expected)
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
    current[{lower(section), lower(key)}] = asRead(value);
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
        current.erase({lower(s), lower(keys.front())});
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
            if (name.first == lower(sections.front()))
                std::abort();
    }
    return 0;
}
