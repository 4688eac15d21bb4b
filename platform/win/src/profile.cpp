/*
 * Reads and edits INI-style text while leaving untouched lines byte for byte as they were. A
 * ProfileDocument owns the whole text; reparse() cuts it into lines that refer to it by offset and
 * builds hash-sorted indexes for the lookups. An edit changes the text and parses it again, so
 * line numbers and offsets taken before an edit are void afterwards. Names compare without regard
 * to ASCII case, and the first section or key of a name wins. The functions in the profile
 * namespace work on a path: readers load the file anew, and writers go through commit(), which
 * loads, edits and saves under a process-wide mutex and a lock on the folder.
 */
#include "win/profile.h"

#include "win/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <cstring>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace zt::win {

namespace fs = std::filesystem;

namespace {

// Every lookup hashes and compares names a byte at a time: a table folds a byte without a branch.
constexpr auto kFolded = [] {
    std::array<char, 256> t{};
    // The counter is an int because an unsigned char could never reach 256 and end the loop.
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}();

char lowerAscii(char c)
{
    // The cast matters where char is signed: a byte such as 0xE9 would otherwise become a negative
    // index.
    return kFolded[static_cast<unsigned char>(c)];
}

// Folds ASCII letters only, so bytes of accented letters must match exactly. It has to agree with
// nameHash(): two names equal here but hashed differently would land in separate runs of the index
// and be missed.
bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

// FNV-1a over the letters in lower case, one byte on from `h`.
constexpr std::size_t kNameHashStart = 14695981039346656037ull;

std::size_t nameHashStep(std::size_t h, char c)
{
    // Cast again after folding, so that a byte above 0x7F does not sign-extend into the upper bits
    // of the hash.
    return (h ^ static_cast<unsigned char>(lowerAscii(c))) * 1099511628211ull;
}

std::size_t nameHash(std::string_view name)
{
    std::size_t h = kNameHashStart;
    for (char c : name)
        h = nameHashStep(h, c);
    return h;
}

// Mixes the header's line index into the key's hash, so that the same key under many sections does
// not pile up in one long run of equal hashes. The result holds only until the next reparse(),
// since an edit can move the header.
std::size_t entryHash(std::size_t header, std::string_view key)
{
    return nameHash(key) ^ (header * 0x9e3779b97f4a7c15ull);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Only moves the ends of the view. Even an all-blank input gives an empty view that still points
// into the original text, which reparse() needs to turn views into offsets.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Takes off one matching pair of quotes: "a" in quotes becomes a, while a lone quote or a
// mismatched pair stays as it is. Blanks inside the quotes survive, because trimming happens
// before this call.
std::string_view unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// The length is passed explicitly because the sets contain a NUL, which would end them early if
// they were read as C strings.
bool hasAny(std::string_view s, const char* set, std::size_t setLen)
{
    return s.find_first_of(std::string_view(set, setLen)) != std::string_view::npos;
}

// A line break would split the header in two, and the parser ends a name at the first ']': "a]b"
// would read back as "a".
bool sectionOk(std::string_view s)
{
    return !hasAny(s, "\r\n\0]", 4);
}

// The parser splits at the first '=', so a key cannot hold one. A key whose first non-blank
// character is ';' or '[' would come back as a comment or a header. An empty key passes: "=v"
// parses as an entry with an empty name.
bool keyOk(std::string_view k)
{
    if (hasAny(k, "\r\n\0=", 4))
        return false;
    std::string_view t = trim(k);
    return t.empty() || (t.front() != ';' && t.front() != '[');
}

bool valueOk(std::string_view v)
{
    return !hasAny(v, "\r\n\0", 3);
}

// One process-wide lock so that two threads editing the same file do not lose each other's change.
std::mutex& writeMutex()
{
    static std::mutex m;
    return m;
}

// Holds an exclusive flock on a folder for the lifetime of the object. If the folder cannot be
// opened or locked, fd_ stays or becomes -1 and the object holds nothing; the constructor does not
// report this.
class FolderLock {
public:
    explicit FolderLock(const fs::path& folder)
    {
        // A bare file name has an empty parent path, which stands for the current directory.
        // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and holding
        // the lock on after this object is gone.
        fd_ = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0)
            return;
        // A signal can interrupt the wait with EINTR, which is not a failure, so the lock is asked
        // for again.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~FolderLock()
    {
        // Closing the descriptor also gives up the flock, as no other descriptor shares this open.
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time, by then perhaps one that belongs to
    // something else.
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

const char* toString(ProfileError e)
{
    switch (e) {
    case ProfileError::None: return "no error";
    case ProfileError::Refused: return "text refused: it would not read back as written";
    case ProfileError::Unreadable: return "the file cannot be read";
    case ProfileError::WriteFailed: return "the file cannot be written";
    }
    return "unknown error";
}

// ---- ProfileDocument ----

ProfileDocument::ProfileDocument(std::string bytes) : bytes_(std::move(bytes))
{
    // The queries rely on the line list and indexes matching bytes_, so they are built here and
    // again after each edit.
    reparse();
}

// Rebuilds everything derived from bytes_ in a fixed order: lines, sorted headers with their first
// marks, path hashes, then entries. The later steps read the marks that markFirst() sets on the
// headers, so they cannot come earlier.
void ProfileDocument::reparse()
{
    lines_.clear();
    // One line per line break and one after the last: the lines are not moved as the list grows.
    std::size_t breaks = 0;
    for (const char* p = bytes_.data(), *end = p + bytes_.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
        ++breaks;
    lines_.reserve(breaks + 1);
    const auto setName = [this](Line& line, std::string_view text) {
        // Offsets rather than pointers, because moving or copying the document can relocate its
        // string. The view passed in must therefore point into bytes_.
        line.nameAt = static_cast<std::size_t>(text.data() - bytes_.data());
        line.nameSize = text.size();
    };
    std::size_t pos = 0;
    const std::size_t n = bytes_.size();
    while (pos < n) {
        // Lines join without gaps and include their line break: "a\r\nb" gives [0,3) and [3,4),
        // the second with hasNewline false. keepLines() depends on this to copy kept lines
        // unchanged.
        Line line;
        line.begin = pos;
        std::size_t nl = bytes_.find('\n', pos);
        std::size_t contentEnd = nl == std::string::npos ? n : nl;
        line.end = nl == std::string::npos ? n : nl + 1;
        line.hasNewline = nl != std::string::npos;
        pos = line.end;
        std::string_view content(bytes_.data() + line.begin, contentEnd - line.begin);
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);
        std::string_view t = trim(content);
        if (t.empty() || t.front() == ';') {
            line.kind = Line::Other;
            // The trimmed text is recorded for these lines too, so that set() can tell a blank
            // line (size 0) from a comment.
            line.nameAt = static_cast<std::size_t>(t.data() - bytes_.data());
            line.nameSize = t.size();
        } else if (t.front() == '[') {
            line.kind = Line::Section;
            // Text after the first ']' is ignored, and a header without one is accepted: "[Main"
            // names the section "Main".
            std::string_view inner = t.substr(1);
            std::size_t close = inner.find(']');
            if (close != std::string_view::npos)
                inner = inner.substr(0, close);
            setName(line, trim(inner));
        } else {
            line.kind = Line::Entry;
            // The first '=' divides the line, so "a=b=c" is key "a" with value "b=c". A line
            // without '=' is still an entry, named by its whole text.
            std::size_t eq = t.find('=');
            if (eq == std::string_view::npos) {
                setName(line, t);
            } else {
                setName(line, trim(t.substr(0, eq)));
                const std::string_view v = unquote(trim(t.substr(eq + 1)));
                line.valueAt = static_cast<std::size_t>(v.data() - bytes_.data());
                line.valueSize = v.size();
            }
        }
        lines_.push_back(std::move(line));
    }
    sections_.clear();
    entries_.clear();
    std::size_t headers = 0;
    for (const Line& line : lines_)
        headers += line.kind == Line::Section;
    sections_.reserve(headers);
    entries_.reserve(lines_.size() - headers);
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section)
            sections_.push_back({nameHash(name(lines_[i])), i, i});
    std::sort(sections_.begin(), sections_.end());
    markFirst(sections_);
    // The hash of each part of a name before a backslash is the hash of the name so far.
    sectionPaths_.clear();
    // For a section "a\b\c" this stores the hashes of "a", "a\b" and "a\b\c", so a parent is found
    // even when it has no header of its own. Repeated headers would add the same hashes and are
    // skipped.
    for (const Slot& slot : sections_) {
        if (!lines_[slot.line].first)
            continue;
        std::size_t h = kNameHashStart;
        for (char c : name(lines_[slot.line])) {
            if (c == '\\')
                sectionPaths_.push_back(h);
            h = nameHashStep(h, c);
        }
        sectionPaths_.push_back(h);
    }
    std::sort(sectionPaths_.begin(), sectionPaths_.end());
    // Entries count in the first section of their name only, as findSection finds it.
    std::optional<std::size_t> section;
    // A repeated header clears the current section, so the entries under it stay out of the index
    // until a first header comes along. Entries above the first header are left out in the same
    // way.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const Line& line = lines_[i];
        if (line.kind == Line::Section)
            section = line.first ? std::optional<std::size_t>(i) : std::nullopt;
        else if (line.kind == Line::Entry && section)
            entries_.push_back({entryHash(*section, name(line)), i, *section});
    }
    std::sort(entries_.begin(), entries_.end());
    markFirst(entries_);
}

void ProfileDocument::markFirst(const std::vector<Slot>& slots)
{
    // Equal names have equal hashes and lie together, in the order of their lines: a name is the
    // first of its kind when no slot before it in its run has the same name (headers) or the same
    // name in the same section (entries). A repeated name meets its twin at once.
    const auto same = [this](const Slot& a, const Slot& b) {
        return (lines_[a.line].kind == Line::Section || a.section == b.section) &&
               equalNoCase(name(lines_[a.line]), name(lines_[b.line]));
    };
    for (std::size_t k = 0; k < slots.size(); ++k) {
        bool first = true;
        for (std::size_t j = k; first && j > 0 && slots[j - 1].hash == slots[k].hash; --j)
            first = !same(slots[j - 1], slots[k]);
        lines_[slots[k].line].first = first;
    }
}

// Binary search finds the start of the run with this hash. The names are still compared, since
// different names can share a hash. The result is the header's index in lines_, good until the
// next edit.
std::optional<std::size_t> ProfileDocument::firstSection(std::string_view section) const
{
    const std::size_t hash = nameHash(section);
    for (auto at = std::lower_bound(sections_.begin(), sections_.end(), Slot{hash, 0, 0});
         at != sections_.end() && at->hash == hash; ++at)
        if (equalNoCase(name(lines_[at->line]), section))
            return at->line;
    return std::nullopt;
}

// The header must be a line that firstSection() would return; entries under a repeated header are
// not indexed. The section is compared as well as the name because entry hashes from different
// sections can collide.
std::optional<std::size_t> ProfileDocument::firstEntry(std::size_t header, std::string_view key) const
{
    const std::size_t hash = entryHash(header, key);
    for (auto at = std::lower_bound(entries_.begin(), entries_.end(), Slot{hash, 0, 0});
         at != entries_.end() && at->hash == hash; ++at)
        if (at->section == header && equalNoCase(name(lines_[at->line]), key))
            return at->line;
    return std::nullopt;
}

// Keeps a missing file apart from one that cannot be read. The first gives an empty document and
// no error, so a write can create the file; the second gives nullopt, so commit() stops instead of
// replacing content it never saw.
std::optional<ProfileDocument> ProfileDocument::load(const fs::path& path, ProfileError* why)
{
    FileError fe = FileError::None;
    auto text = readWholeFile(path, &fe);
    if (!text) {
        if (fe == FileError::NotFound && !pathExists(path)) {
            if (why)
                *why = ProfileError::None;
            return ProfileDocument();
        }
        if (why)
            *why = ProfileError::Unreadable;
        return std::nullopt;
    }
    if (why)
        *why = ProfileError::None;
    return ProfileDocument(std::move(*text));
}

bool ProfileDocument::save(const fs::path& path, ProfileError* why) const
{
    bool ok = writeFileAtomic(path, bytes_);
    if (why)
        *why = ok ? ProfileError::None : ProfileError::WriteFailed;
    return ok;
}

// On success, first and last form a half-open range of the lines below the header, empty when the
// next header follows at once. On failure the three outputs are left untouched.
bool ProfileDocument::findSection(std::string_view section, std::size_t& header, std::size_t& first,
                                  std::size_t& last) const
{
    const auto at = firstSection(section);
    if (!at)
        return false;
    header = *at;
    first = header + 1;
    last = first;
    while (last < lines_.size() && lines_[last].kind != Line::Section)
        ++last;
    return true;
}

std::optional<std::string> ProfileDocument::value(std::string_view section, std::string_view key) const
{
    const auto header = firstSection(section);
    if (!header)
        return std::nullopt;
    const auto at = firstEntry(*header, key);
    if (!at)
        return std::nullopt;
    return std::string(value(lines_[*at]));
}

bool ProfileDocument::hasSection(std::string_view section) const
{
    // Asked for every node of a settings tree: the index answers without walking the section.
    return firstSection(section).has_value();
}

// Returns a view of the document's text instead of a copy, so it must not be used after an edit or
// once the document is gone. It also saves the section search when many keys of one section are
// read.
std::optional<std::string_view> ProfileDocument::entryValue(std::size_t sectionLine, std::string_view key) const
{
    const auto at = firstEntry(sectionLine, key);
    if (!at)
        return std::nullopt;
    return value(lines_[*at]);
}

// Compares hashes only, so true can rarely be a collision and must be confirmed by a real lookup.
// False is certain: no section has this name or lies below it after a backslash.
bool ProfileDocument::mayHoldSectionAtOrBelow(std::string_view path) const
{
    return std::binary_search(sectionPaths_.begin(), sectionPaths_.end(), nameHash(path));
}

bool ProfileDocument::hasKey(std::string_view section, std::string_view key) const
{
    return value(section, key).has_value();
}

std::vector<std::string> ProfileDocument::sectionNames() const
{
    std::vector<std::string> out;
    out.reserve(sections_.size());
    // Goes through lines_ and not sections_, which is sorted by hash, so the names come out in
    // file order.
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && lines_[i].first)
            out.emplace_back(name(lines_[i]));
    return out;
}

std::vector<std::string> ProfileDocument::keyNames(std::string_view section) const
{
    std::vector<std::string> out;
    std::size_t h, f, l;
    if (!findSection(section, h, f, l))
        return out;
    // A key counts where it first appears in the section, as marked when the file was read: not
    // a search of the names listed so far.
    out.reserve(l - f);
    for (std::size_t i = f; i < l; ++i)
        if (lines_[i].kind == Line::Entry && lines_[i].first)
            out.emplace_back(name(lines_[i]));
    return out;
}

// Changes the first matching key, or adds the key to the first section of that name, or appends a
// new section. Text is checked before anything is touched, so a refusal leaves the document as it
// was. Later copies of the key stay in the file, but lookups do not see them.
ProfileError ProfileDocument::set(std::string_view section, std::string_view key, std::string_view value)
{
    if (!sectionOk(section) || !keyOk(key) || !valueOk(value))
        return ProfileError::Refused;
    std::size_t h, f, l;
    if (findSection(section, h, f, l)) {
        for (std::size_t i = f; i < l; ++i) {
            if (lines_[i].kind == Line::Entry && equalNoCase(name(lines_[i]), key)) {
                // Replace in place, keeping the key as the file spells it.
                std::string line = std::string(name(lines_[i])) + "=" + std::string(value) + "\r\n";
                // The whole line is replaced, so blanks around '=' and quotes around the old value
                // go, and the line ends in CRLF whatever it had before.
                bytes_.replace(lines_[i].begin, lines_[i].end - lines_[i].begin, line);
                reparse();
                return ProfileError::None;
            }
        }
        // After the last non-blank line of the section, so blank separators stay in front of the next one.
        std::size_t j = l;
        // With lines "[a]", "x=1", "", "[b]", f is 1 and l is 3; j steps back to 2, so the new key
        // goes in after "x=1" and before the blank line. A comment has a non-zero size and stops
        // the walk.
        while (j > f && lines_[j - 1].kind == Line::Other && lines_[j - 1].nameSize == 0)
            --j;
        const Line& after = lines_[j - 1]; // the header itself when the section has no lines
        std::string ins;
        if (!after.hasNewline)
            ins = bytes_[after.end - 1] == '\r' ? "\n" : "\r\n"; // finish a line cut after its CR
        ins += std::string(key) + "=" + std::string(value) + "\r\n";
        bytes_.insert(after.end, ins);
        reparse();
        return ProfileError::None;
    }
    std::string add;
    // The new header must start its own line, so an unfinished last line is completed first; one
    // that already ends in CR needs only the LF.
    if (!bytes_.empty() && bytes_.back() != '\n')
        add = bytes_.back() == '\r' ? "\n" : "\r\n";
    add += "[" + std::string(section) + "]\r\n" + std::string(key) + "=" + std::string(value) + "\r\n";
    bytes_ += add;
    reparse();
    return ProfileError::None;
}

// Works on the first section of that name only, unlike eraseSection(), which removes all copies. A
// missing section or key counts as success and leaves the text alone.
ProfileError ProfileDocument::eraseKey(std::string_view section, std::string_view key)
{
    std::size_t h, f, l;
    if (!findSection(section, h, f, l))
        return ProfileError::None;
    // Every copy of the key goes in one pass over the text and one parse: a file holding a key
    // thousands of times is edited in time in proportion to its size.
    std::vector<char> drop(lines_.size(), 0);
    bool any = false;
    for (std::size_t i = f; i < l; ++i) {
        drop[i] = lines_[i].kind == Line::Entry && equalNoCase(name(lines_[i]), key);
        any = any || drop[i];
    }
    if (any)
        keepLines(drop);
    return ProfileError::None;
}

ProfileError ProfileDocument::eraseSection(std::string_view section)
{
    // Every section of that name goes, so that no later copy surfaces after the delete; a header
    // takes the lines up to the next header with it. One pass and one parse for all copies.
    std::vector<char> drop(lines_.size(), 0);
    // Starts false, so lines above the first header are never dropped.
    bool dropping = false, any = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Section)
            dropping = equalNoCase(name(lines_[i]), section);
        drop[i] = dropping;
        any = any || dropping;
    }
    if (any)
        keepLines(drop);
    return ProfileError::None;
}

// Needs one flag per entry of lines_, taken from the current parse. Kept lines are copied with
// their own line breaks, and the indexes are rebuilt at the end.
void ProfileDocument::keepLines(const std::vector<char>& drop)
{
    std::string kept;
    kept.reserve(bytes_.size());
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (!drop[i])
            kept.append(bytes_, lines_[i].begin, lines_[i].end - lines_[i].begin);
    bytes_ = std::move(kept);
    reparse();
}

// ---- Windows-style functions ----

namespace profile {

namespace {

std::optional<ProfileDocument> readDoc(const fs::path& path)
{
    return ProfileDocument::load(path);
}

// Cuts the value to fit and always ends it: "hello" with size 4 stores "hel" plus a NUL and
// returns 3. The count leaves out the NUL. A null buffer or size 0 writes nothing, which also
// keeps size - 1 from wrapping.
std::uint32_t copyValue(std::string_view s, char* buffer, std::uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    std::size_t n = std::min<std::size_t>(s.size(), size - 1);
    if (n > 0)
        std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
    return static_cast<std::uint32_t>(n);
}

// Writes each name with its NUL and one more NUL to end the list. For "ab" and "c" that takes 6
// bytes and returns 5. With size 5 the list is cut to 3 bytes followed by two NULs, and 3 is
// returned, so a result of size - 2 signals a cut list.
std::uint32_t copyList(const std::vector<std::string>& names, char* buffer, std::uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    std::string all;
    for (const auto& n : names) {
        all += n;
        all += '\0';
    }
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        // An empty list also gets its second NUL when there is room, so a caller that looks for
        // the double NUL finds it.
        if (all.empty() && size >= 2)
            buffer[1] = '\0';
        return static_cast<std::uint32_t>(all.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

// The common path for writes: load, edit, save if changed. The edit must not call another writing
// function of this namespace, because the mutex is not recursive and the thread would wait for
// itself.
bool commit(const fs::path& path, const std::function<ProfileError(ProfileDocument&)>& edit, ProfileError* why)
{
    std::lock_guard<std::mutex> g(writeMutex());
    // Another process may edit the same file: writers are ordered by a flock (as the registry
    // store's are), here on the file's folder so that no lock file is left beside a user's setup
    // files, and the file is read again under it. A missing folder takes no lock and no file: the
    // save below fails with the reason.
    FolderLock lock(path.parent_path());
    ProfileError e = ProfileError::None;
    auto doc = ProfileDocument::load(path, &e);
    if (!doc) {
        if (why)
            *why = e;
        return false;
    }
    std::string before = doc->bytes();
    e = edit(*doc);
    if (e != ProfileError::None) {
        if (why)
            *why = e;
        return false;
    }
    // An edit without effect writes nothing, so deleting a key from a missing file does not create
    // that file.
    if (doc->bytes() == before) {
        if (why)
            *why = ProfileError::None;
        return true;
    }
    return doc->save(path, why);
}

} // namespace

// A null section lists the section names and a null key lists the section's keys; the default
// plays no part in either. Otherwise the default is used when the key is missing or the file
// cannot be read, but not for a key with an empty value.
std::uint32_t getString(const char* section, const char* key, const char* def, char* buffer, std::uint32_t size,
                        const fs::path& path)
{
    auto doc = readDoc(path);
    if (!section)
        return copyList(doc ? doc->sectionNames() : std::vector<std::string>{}, buffer, size);
    if (!key)
        return copyList(doc ? doc->keyNames(section) : std::vector<std::string>{}, buffer, size);
    if (doc)
        if (auto v = doc->value(section, key))
            return copyValue(*v, buffer, size);
    std::string_view d = def ? std::string_view(def) : std::string_view();
    // Trailing spaces are stripped from the default only; a value from the file is copied as
    // parsed.
    while (!d.empty() && d.back() == ' ')
        d.remove_suffix(1);
    return copyValue(d, buffer, size);
}

// Reads leading decimal digits after an optional sign and stops at the first other character:
// "12abc" gives 12 and "abc" gives 0. The default is returned only for a null name, an unreadable
// file, or a missing or empty value.
int getInt(const char* section, const char* key, int def, const fs::path& path)
{
    if (!section || !key)
        return def;
    auto doc = readDoc(path);
    if (!doc)
        return def;
    auto v = doc->value(section, key);
    if (!v || v->empty())
        return def;
    // Blanks can still be here if the value was quoted, since they were inside the quotes when the
    // parser trimmed.
    std::string_view s = trim(*v);
    bool neg = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    long long acc = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        acc = acc * 10 + (c - '0');
        // Holding the sum at 2147483648 keeps long input from overflowing, and still lets
        // "-2147483648" reach INT_MIN. Without a minus sign the final clamp lowers it to INT_MAX.
        if (acc > static_cast<long long>(INT_MAX) + 1)
            acc = static_cast<long long>(INT_MAX) + 1;
    }
    if (neg)
        acc = -acc;
    return static_cast<int>(std::clamp<long long>(acc, INT_MIN, INT_MAX));
}

// Null arguments select a deletion: a null key removes the whole section, a null value removes the
// key. A null section is refused before the file is touched.
bool writeString(const char* section, const char* key, const char* value, const fs::path& path, ProfileError* why)
{
    if (!section) {
        if (why)
            *why = ProfileError::Refused;
        return false;
    }
    if (!key)
        return deleteSection(section, path, why);
    if (!value)
        return deleteKey(section, key, path, why);
    // The explicit string_view conversions pick the other overload; plain pointers would call this
    // function again without end.
    return writeString(std::string_view(section), std::string_view(key), std::string_view(value), path, why);
}

// Unlike the buffer version, this returns the default as given, trailing spaces included.
std::string getString(std::string_view section, std::string_view key, std::string_view def, const fs::path& path)
{
    auto v = find(section, key, path);
    return v ? *v : std::string(def);
}

// An unreadable file and a missing key both give nullopt. Each call reads and parses the whole
// file, so for many lookups one loaded ProfileDocument is cheaper.
std::optional<std::string> find(std::string_view section, std::string_view key, const fs::path& path)
{
    auto doc = readDoc(path);
    return doc ? doc->value(section, key) : std::nullopt;
}

bool hasSection(std::string_view section, const fs::path& path)
{
    auto doc = readDoc(path);
    return doc && doc->hasSection(section);
}

bool hasKey(std::string_view section, std::string_view key, const fs::path& path)
{
    auto doc = readDoc(path);
    return doc && doc->hasKey(section, key);
}

std::vector<std::string> sectionNames(const fs::path& path)
{
    auto doc = readDoc(path);
    return doc ? doc->sectionNames() : std::vector<std::string>{};
}

std::vector<std::string> keyNames(std::string_view section, const fs::path& path)
{
    auto doc = readDoc(path);
    return doc ? doc->keyNames(section) : std::vector<std::string>{};
}

bool writeString(std::string_view section, std::string_view key, std::string_view value, const fs::path& path,
                 ProfileError* why)
{
    return commit(path, [&](ProfileDocument& d) { return d.set(section, key, value); }, why);
}

// The name is not checked as in set(): one that could never stand in a file matches no line, and
// the call succeeds without writing.
bool deleteKey(std::string_view section, std::string_view key, const fs::path& path, ProfileError* why)
{
    return commit(path, [&](ProfileDocument& d) { return d.eraseKey(section, key); }, why);
}

bool deleteSection(std::string_view section, const fs::path& path, ProfileError* why)
{
    return commit(path, [&](ProfileDocument& d) { return d.eraseSection(section); }, why);
}

} // namespace profile

} // namespace zt::win
