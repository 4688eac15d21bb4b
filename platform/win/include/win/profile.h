#pragma once
// Private profile (INI) files as Windows reads and writes them, bytes as they are:
// - "[name]" opens a section, "key=value" is an entry; lines whose first non-blank is ';' are comments;
// - section and key names compare without regard to ASCII case; the first matching section wins,
//   and within it the first matching key;
// - blanks (space, tab) around names and values are trimmed, and one pair of enclosing quotes
//   (double or single) is removed from a value;
// - CRLF or LF line ends are read; written lines end in CRLF.
// A write keeps every other line as it stands: an existing entry is replaced in place, a new key goes
// to the end of its section, a new section to the end of the file. Values, keys and section names that
// would not read back as written (CR, LF or NUL anywhere, '=' in a key or a key starting with ';' or
// '[', ']' in a section) are refused and leave the file byte-identical. Each write replaces the whole
// file atomically and reports failure. There is no length limit beyond the caller's buffer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::win {

enum class ProfileError {
    None,
    Refused,     // the text would not read back as written (see above); nothing was changed
    Unreadable,  // the file exists but cannot be read; it is left alone
    WriteFailed, // the new file could not be written; the old one is unchanged
};

const char* toString(ProfileError e);

// The parsed contents of one profile file, for reading and for many edits saved at once.
class ProfileDocument {
public:
    ProfileDocument() = default;
    explicit ProfileDocument(std::string bytes);

    // Reads the file; a missing file gives an empty document. nullopt when it exists but cannot be read.
    static std::optional<ProfileDocument> load(const std::filesystem::path& path, ProfileError* why = nullptr);
    // Writes the whole document atomically.
    bool save(const std::filesystem::path& path, ProfileError* why = nullptr) const;

    const std::string& bytes() const { return bytes_; }

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool hasSection(std::string_view section) const;
    // The reads of many entries of one section: the section found once (the line of its first
    // header, nullopt when absent), then each entry's value in it (nullopt when absent). The value
    // lives until the document changes.
    std::optional<std::size_t> sectionLine(std::string_view section) const { return firstSection(section); }
    std::optional<std::string_view> entryValue(std::size_t sectionLine, std::string_view key) const;
    // False only when no section is named `path` or starts with `path` and a backslash (case
    // aside): a reader of a tree of sections may pass over a whole branch the file leaves out.
    bool mayHoldSectionAtOrBelow(std::string_view path) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    // Section names in file order (a repeated name once, as first spelt).
    std::vector<std::string> sectionNames() const;
    // Key names of the first matching section in file order (a repeated key once); empty when absent.
    std::vector<std::string> keyNames(std::string_view section) const;

    // Edits; each is refused (Refused, nothing changed) when the text would not read back.
    ProfileError set(std::string_view section, std::string_view key, std::string_view value);
    ProfileError eraseKey(std::string_view section, std::string_view key);
    ProfileError eraseSection(std::string_view section);

private:
    struct Line {
        enum Kind { Other, Section, Entry } kind = Other;
        std::size_t begin = 0;  // offset of the line in bytes_
        std::size_t end = 0;    // offset past its line end
        // Where in bytes_ the section name or key (trimmed; of other lines, the trimmed text) and
        // the entry value (trimmed, unquoted) are: parsing copies no text.
        std::size_t nameAt = 0, nameSize = 0;
        std::size_t valueAt = 0, valueSize = 0;
        bool hasNewline = false;
        // The first header of its section name; the first entry of its key in the first section
        // of that name.
        bool first = false;
    };
    std::string_view name(const Line& line) const { return std::string_view(bytes_).substr(line.nameAt, line.nameSize); }
    std::string_view value(const Line& line) const { return std::string_view(bytes_).substr(line.valueAt, line.valueSize); }
    void reparse();
    // Removes the lines marked in `drop` (one flag per line) and parses what is left.
    void keepLines(const std::vector<char>& drop);
    // Index range [first, last) of the lines of the first matching section (header excluded).
    bool findSection(std::string_view section, std::size_t& header, std::size_t& first, std::size_t& last) const;
    std::string bytes_;
    std::vector<Line> lines_;
    // Lookups in constant time on average and without copies of the names, so that reading every
    // entry of a file costs time in proportion to its size; two arrays made in one go, not a node
    // allocated for each name, so that parsing a file costs a few allocations whatever its length.
    // Each slot holds the hash of a name (compared without regard to case) and its line, sorted by
    // hash and then by line, so that the first of equal names is met first.
    struct Slot {
        std::size_t hash = 0;
        std::size_t line = 0;
        std::size_t section = 0; // of an entry: the line of its section's header
        bool operator<(const Slot& o) const { return hash != o.hash ? hash < o.hash : line < o.line; }
    };
    // Marks the first line of each name among the slots, sorted as above.
    void markFirst(const std::vector<Slot>& slots);
    // The line of the first header of that section name.
    std::optional<std::size_t> firstSection(std::string_view section) const;
    // The line of the first entry of that key in the section whose header is at line `header`.
    std::optional<std::size_t> firstEntry(std::size_t header, std::string_view key) const;
    std::vector<Slot> sections_; // every section header
    std::vector<Slot> entries_;  // every entry of the first section of its name
    // The hash of every section name and of each of its parts up to a backslash, sorted: two
    // names that differ may share a hash, which costs a reader only a branch it walks in vain.
    std::vector<std::size_t> sectionPaths_;
};

namespace profile {

// Windows-style read into a caller's buffer. With a section and key: the value (or `def`, whose
// trailing blanks are dropped; null reads as "") cut to size-1 characters, NUL-terminated; returns
// the characters copied. With a null key: the section's key names, with a null section: the section
// names, each NUL-terminated and the list closed by one more NUL; when the list does not fit it is
// cut, closed by two NULs and size-2 is returned. A missing file reads as empty.
std::uint32_t getString(const char* section, const char* key, const char* def, char* buffer, std::uint32_t size,
                        const std::filesystem::path& path);

// The entry read as a decimal integer (leading blanks and one sign allowed; reading stops at the first
// non-digit; out-of-range values are clamped); `def` when the entry is missing or empty.
int getInt(const char* section, const char* key, int def, const std::filesystem::path& path);

// Windows-style write: a null key deletes the section, a null value deletes the key.
bool writeString(const char* section, const char* key, const char* value, const std::filesystem::path& path,
                 ProfileError* why = nullptr);

// Convenience forms with whole strings and no length limit.
std::string getString(std::string_view section, std::string_view key, std::string_view def,
                      const std::filesystem::path& path);
std::optional<std::string> find(std::string_view section, std::string_view key, const std::filesystem::path& path);
bool hasSection(std::string_view section, const std::filesystem::path& path);
bool hasKey(std::string_view section, std::string_view key, const std::filesystem::path& path);
std::vector<std::string> sectionNames(const std::filesystem::path& path);
std::vector<std::string> keyNames(std::string_view section, const std::filesystem::path& path);
bool writeString(std::string_view section, std::string_view key, std::string_view value,
                 const std::filesystem::path& path, ProfileError* why = nullptr);
bool deleteKey(std::string_view section, std::string_view key, const std::filesystem::path& path,
               ProfileError* why = nullptr);
bool deleteSection(std::string_view section, const std::filesystem::path& path, ProfileError* why = nullptr);

} // namespace profile

} // namespace zt::win
