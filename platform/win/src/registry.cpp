#include "win/registry.h"

#include "win/files.h"
#include "win/sinks.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

// Store file format (text, one item per line, LF):
//   ZentravRegistry 1
//   key HKCU "Software\Vorn\Zentrav\Application"
//   sz "AutoRestore" "true"
//   dword "Count" 42
//   binary "Layout" "00ff10"
// A key line selects (and creates) a key and every key on its path; the value lines below it belong
// to it. Inside quotes every byte stands for itself except '%', '"' and control bytes, written as %HH.

namespace zt::win {

namespace fs = std::filesystem;

namespace {

// Names are compared a byte at a time on every key lookup: a table folds a byte without a branch.
constexpr auto kFolded = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t;
}();

unsigned char folded(char c)
{
    return kFolded[static_cast<unsigned char>(c)];
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

// Transparent, so that a key is looked up by a piece of its path without making a string of it.
struct NoCaseLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const
    {
        std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char x = folded(a[i]);
            const unsigned char y = folded(b[i]);
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
};

struct Node {
    std::string name;
    std::map<std::string, std::unique_ptr<Node>, NoCaseLess> children;
    std::vector<std::pair<std::string, RegValue>> values;

    Node* child(std::string_view n) const
    {
        auto it = children.find(n);
        return it == children.end() ? nullptr : it->second.get();
    }
    Node* ensureChild(std::string_view n)
    {
        auto it = children.find(n);
        if (it == children.end()) {
            auto node = std::make_unique<Node>();
            node->name = std::string(n);
            it = children.emplace(node->name, std::move(node)).first;
        }
        return it->second.get();
    }
    RegValue* value(std::string_view n)
    {
        for (auto& [k, v] : values)
            if (equalNoCase(k, n))
                return &v;
        return nullptr;
    }
    bool eraseValue(std::string_view n)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            if (equalNoCase(it->first, n)) {
                values.erase(it);
                return true;
            }
        return false;
    }
    void setValue(std::string_view n, const RegValue& v)
    {
        if (RegValue* cur = value(n))
            *cur = v;
        else
            values.emplace_back(std::string(n), v);
    }
};

struct Tree {
    Node roots[2];
    // The key found last, under the path it was asked by: reads of one key, or of the keys below
    // it, follow each other (the entries of a section, a walk down the tree), and go on from it
    // instead of walking the whole path again. Forgotten whenever a key is taken out.
    int lastRoot = -1;
    std::string lastPath;
    Node* lastKey = nullptr;

    void forgetLast() { lastKey = nullptr; }
    void clear()
    {
        forgetLast();
        for (auto& r : roots) {
            r.children.clear();
            r.values.clear();
        }
    }
};

int rootIndex(RegRoot r)
{
    return r == RegRoot::ClassesRoot ? 1 : 0;
}

const char* rootName(int i)
{
    return i == 1 ? "HKCR" : "HKCU";
}

// Calls part(component) for each component of "a\b\c" in order, stopping when it returns false;
// false on an empty component (checked before any call). The empty path is the root itself.
// Every store access walks a path, so the components are never copied.
template <class F>
bool forEachPart(std::string_view path, F&& part)
{
    if (path.empty())
        return true;
    if (path.front() == '\\' || path.back() == '\\' || path.find("\\\\") != std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = path.find('\\', start);
        if (!part(path.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start)))
            return true;
        if (pos == std::string_view::npos)
            return true;
        start = pos + 1;
    }
}

// How many levels a key may lie below its root. The tree is written and freed a level at a time,
// so a path of a few hundred thousand levels (one line of a damaged store) ran out of stack.
constexpr int kMaxDepth = 512;

bool validPath(std::string_view path)
{
    int depth = 0;
    return forEachPart(path, [&](std::string_view) { return ++depth <= kMaxDepth; }) && depth <= kMaxDepth;
}

Node* findKey(Tree& t, RegRoot root, std::string_view path)
{
    const int r = rootIndex(root);
    Node* n = &t.roots[r];
    std::string_view rest = path;
    const std::size_t known = t.lastPath.size();
    if (t.lastKey && t.lastRoot == r && path.size() >= known && path.compare(0, known, t.lastPath) == 0) {
        if (path.size() == known)
            return t.lastKey;
        // Below the last key; what follows its path is checked as a path of its own.
        if (known > 0 && path[known] == '\\') {
            if (path.size() == known + 1)
                return nullptr;
            n = t.lastKey;
            rest = path.substr(known + 1);
        }
    }
    if (!forEachPart(rest, [&](std::string_view p) { return (n = n->child(p)) != nullptr; }) || !n)
        return nullptr;
    t.lastRoot = r;
    t.lastPath.assign(path);
    t.lastKey = n;
    return n;
}

Node* ensureKey(Tree& t, RegRoot root, std::string_view path)
{
    Node* n = &t.roots[rootIndex(root)];
    if (!forEachPart(path, [&](std::string_view p) {
            n = n->ensureChild(p);
            return true;
        }))
        return nullptr;
    return n;
}

// ---- text form ----

void putQuoted(std::string& out, std::string_view s)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '"';
    std::size_t plain = 0; // start of the run of bytes that stand for themselves
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto u = static_cast<unsigned char>(s[i]);
        if (u < 0x20 || u == 0x7f || u == '%' || u == '"') {
            out.append(s, plain, i - plain);
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
            plain = i + 1;
        }
    }
    out.append(s, plain);
    out += '"';
}

void putHex(std::string& out, const std::vector<std::uint8_t>& b)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (auto u : b) {
        out += hex[u >> 4];
        out += hex[u & 15];
    }
    out += '"';
}

void writeValues(std::string& out, const Node& n)
{
    for (const auto& [name, v] : n.values) {
        switch (v.type) {
        case RegType::String:
            out += "sz ";
            putQuoted(out, name);
            out += ' ';
            putQuoted(out, v.text);
            break;
        case RegType::DWord:
            out += "dword ";
            putQuoted(out, name);
            out += ' ';
            out += std::to_string(v.number);
            break;
        case RegType::Binary:
            out += "binary ";
            putQuoted(out, name);
            out += ' ';
            putHex(out, v.bytes);
            break;
        }
        out += '\n';
    }
}

// `path` is the node's path on entry and again on return; the children's paths are built in it.
// A key line names a key that holds values or has no subkeys: reading a path makes every key on
// it, so a line of its own for each key on the way would only repeat the path, once per level (a
// path of n levels saved as n lines of up to its whole length).
void writeNode(std::string& out, int root, std::string& path, const Node& n)
{
    if (!n.values.empty() || n.children.empty()) {
        out += "key ";
        out += rootName(root);
        out += ' ';
        putQuoted(out, path);
        out += '\n';
        writeValues(out, n);
    }
    const std::size_t length = path.size();
    for (const auto& [name, child] : n.children) {
        path += '\\';
        path += child->name;
        writeNode(out, root, path, *child);
        path.resize(length);
    }
}

constexpr std::string_view kHeader = "ZentravRegistry 1";

std::string serialize(const Tree& t)
{
    std::string out(kHeader);
    out += '\n';
    for (int r = 0; r < 2; ++r) {
        const Node& root = t.roots[r];
        if (!root.values.empty()) {
            // Values of the root itself sit under the empty path.
            out += "key ";
            out += rootName(r);
            out += " \"\"\n";
            writeValues(out, root);
        }
        std::string path;
        for (const auto& [name, child] : root.children) {
            path = child->name;
            writeNode(out, r, path, *child);
        }
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class LineReader {
public:
    explicit LineReader(std::string_view line) : s_(line) {}

    bool word(std::string_view& w)
    {
        std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] != ' ')
            ++i_;
        w = s_.substr(start, i_ - start);
        return !w.empty();
    }
    bool space()
    {
        if (i_ < s_.size() && s_[i_] == ' ') {
            ++i_;
            return true;
        }
        return false;
    }
    bool quoted(std::string& out)
    {
        out.clear();
        if (i_ >= s_.size() || s_[i_] != '"')
            return false;
        ++i_;
        std::size_t plain = i_; // start of the run of bytes that stand for themselves
        while (i_ < s_.size()) {
            const auto u = static_cast<unsigned char>(s_[i_]);
            if (u == '"') {
                out.append(s_, plain, i_ - plain);
                ++i_;
                return true;
            }
            if (u < 0x20 || u == 0x7f)
                return false;
            if (u == '%') {
                out.append(s_, plain, i_ - plain);
                if (i_ + 3 > s_.size())
                    return false;
                int h = hexDigit(s_[i_ + 1]), l = hexDigit(s_[i_ + 2]);
                if (h < 0 || l < 0)
                    return false;
                out += static_cast<char>(h * 16 + l);
                i_ += 3;
                plain = i_;
            } else {
                ++i_;
            }
        }
        return false;
    }
    bool number(std::uint32_t& v)
    {
        std::size_t start = i_;
        std::uint64_t acc = 0;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
            acc = acc * 10 + static_cast<unsigned>(s_[i_] - '0');
            if (acc > 0xFFFFFFFFull)
                return false;
            ++i_;
        }
        if (i_ == start || (i_ - start > 1 && s_[start] == '0'))
            return false;
        v = static_cast<std::uint32_t>(acc);
        return true;
    }
    bool atEnd() const { return i_ == s_.size(); }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

// What reading a store's text found. A malformed line spoils what it holds: a value line its one
// value; a key line the values below it up to the next good key line (they belong to a key that
// cannot be named). A bad first line means the text is not a store at all and spoils everything.
struct ParseResult {
    bool store = true;      // the header is right (or the text is empty)
    int spoiledLines = 0;   // malformed lines, and the value lines of a malformed key
    std::string firstProblem; // "line N: what" of the first malformed line
};

// Reads text into t. With `salvage` every well-formed entry is kept past a malformed line;
// without, the first malformed line ends reading with an empty tree.
ParseResult parseStore(std::string_view text, Tree& t, bool salvage)
{
    t.clear();
    ParseResult result;
    if (text.empty())
        return result; // an empty file holds an empty store
    std::size_t pos = 0;
    int lineNo = 0;
    Node* current = nullptr;
    bool keyLost = false; // the last key line was malformed: its values have no key to go to
    // False when reading ends here.
    auto spoil = [&](const char* what) {
        if (result.spoiledLines++ == 0)
            result.firstProblem = "line " + std::to_string(lineNo) + ": " + what;
        if (!salvage)
            t.clear();
        return salvage;
    };
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++lineNo;
        if (lineNo == 1) {
            if (line != kHeader) {
                spoil("not a registry store (bad header)");
                result.store = false;
                t.clear();
                return result;
            }
            continue;
        }
        if (line.empty())
            continue;
        LineReader r(line);
        std::string_view kw;
        const char* bad = nullptr;
        if (!r.word(kw) || !r.space()) {
            bad = "bad line";
        } else if (kw == "key") {
            std::string_view root;
            std::string path;
            int ri = -1;
            if (!r.word(root) || !r.space() || !r.quoted(path) || !r.atEnd())
                bad = "bad key line";
            else if (root == "HKCU")
                ri = 0;
            else if (root == "HKCR")
                ri = 1;
            else
                bad = "unknown root";
            if (!bad && !path.empty() && !validPath(path))
                bad = "bad key path";
            if (bad) {
                current = nullptr;
                keyLost = true;
            } else {
                current = path.empty() ? &t.roots[ri]
                                       : ensureKey(t, ri == 1 ? RegRoot::ClassesRoot : RegRoot::CurrentUser, path);
                keyLost = false;
            }
        } else if (!current) {
            bad = keyLost ? "value of a malformed key" : "value before any key";
        } else {
            std::string name;
            RegValue v;
            if (!r.quoted(name) || !r.space()) {
                bad = "bad value name";
            } else if (kw == "sz") {
                v.type = RegType::String;
                if (!r.quoted(v.text))
                    bad = "bad string value";
            } else if (kw == "dword") {
                v.type = RegType::DWord;
                if (!r.number(v.number))
                    bad = "bad number";
            } else if (kw == "binary") {
                v.type = RegType::Binary;
                std::string hex;
                if (!r.quoted(hex) || hex.size() % 2 != 0)
                    bad = "bad binary value";
                for (std::size_t i = 0; !bad && i < hex.size(); i += 2) {
                    int h = hexDigit(hex[i]), l = hexDigit(hex[i + 1]);
                    if (h < 0 || l < 0)
                        bad = "bad binary value";
                    else
                        v.bytes.push_back(static_cast<std::uint8_t>(h * 16 + l));
                }
            } else {
                bad = "unknown value type";
            }
            if (!bad && !r.atEnd())
                bad = "text after the value";
            if (!bad && current->value(name))
                bad = "value given twice"; // the first one stands
            if (!bad)
                current->values.emplace_back(std::move(name), std::move(v));
        }
        if (bad && !spoil(bad))
            return result;
    }
    return result;
}

bool parse(std::string_view text, Tree& t, std::string& reason)
{
    ParseResult r = parseStore(text, t, false);
    reason = r.firstProblem;
    return r.spoiledLines == 0;
}

struct FileId {
    bool exists = false;
    int err = 0; // why stat failed
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const FileId&) const = default;
};

FileId identify(const fs::path& p)
{
    FileId id;
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) {
        id.err = errno;
        return id;
    }
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

// What the user has been told this run: one message for each kind of problem and store file.
enum class Problem { Damaged, Unreadable, NotSaved, ValueSetAside };

struct ProblemReport {
    Problem kind;
    std::string text;
};

std::mutex& sinkMutex()
{
    static std::mutex m;
    return m;
}

StoreProblemSink& problemSink()
{
    static auto* sink = new StoreProblemSink;
    return *sink;
}

std::set<std::pair<std::string, Problem>>& toldProblems()
{
    static auto* told = new std::set<std::pair<std::string, Problem>>;
    return *told;
}

void tellUser(const std::string& subject, const ProblemReport& report)
{
    StoreProblemSink sink;
    {
        std::lock_guard<std::mutex> g(sinkMutex());
        if (!problemSink() || !toldProblems().emplace(subject, report.kind).second)
            return;
        sink = problemSink();
    }
    sink(report.text);
}

std::string timestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

} // namespace

// ---- RegValue ----

RegValue RegValue::string(std::string s)
{
    RegValue v;
    v.type = RegType::String;
    v.text = std::move(s);
    return v;
}

RegValue RegValue::dword(std::uint32_t n)
{
    RegValue v;
    v.type = RegType::DWord;
    v.number = n;
    return v;
}

RegValue RegValue::binary(std::vector<std::uint8_t> b)
{
    RegValue v;
    v.type = RegType::Binary;
    v.bytes = std::move(b);
    return v;
}

bool RegValue::operator==(const RegValue& o) const
{
    if (type != o.type)
        return false;
    switch (type) {
    case RegType::String: return text == o.text;
    case RegType::DWord: return number == o.number;
    case RegType::Binary: return bytes == o.bytes;
    }
    return false;
}

const char* toString(RegStatus s)
{
    switch (s) {
    case RegStatus::Ok: return "ok";
    case RegStatus::NotFound: return "not found";
    case RegStatus::WrongType: return "value of another type";
    case RegStatus::InvalidName: return "invalid key or value name";
    case RegStatus::Unreadable: return "the registry store cannot be read";
    case RegStatus::WriteFailed: return "the registry store cannot be saved";
    }
    return "unknown";
}

// ---- Registry ----

struct Registry::Impl {
    fs::path file;
    mutable std::mutex m;
    Tree tree;
    FileId loaded;          // identity of the file the tree was read from (or last saved)
    bool valid = false;     // tree matches `loaded`
    bool unreadable = false;
    bool damaged = false;   // the file on disk has malformed lines; the tree holds what the rest gives
    bool setAside = false;  // a damaged file was just copied aside: the next save replaces it
    std::string problem;
    std::vector<ProblemReport> pending; // reports to send once the lock is released

    // Holds the store's lock; sends collected reports after releasing it, so that a debug sink may
    // itself use the store.
    class Guard {
    public:
        explicit Guard(Impl& d) : d_(d), lock_(d.m) {}
        ~Guard()
        {
            std::vector<ProblemReport> out;
            out.swap(d_.pending);
            lock_.unlock();
            for (const auto& r : out) {
                debugOutput("zentrav: " + r.text);
                tellUser(d_.file.string(), r);
            }
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        Impl& d_;
        std::unique_lock<std::mutex> lock_;
    };

    // Brings the tree up to the file on disk. A file with malformed lines is left as it is and reads
    // as the store its well-formed entries make (an empty one when it is no store at all), reported
    // once; with `forWrite` (under the writer lock, about to save over it) it is first copied aside
    // to "<file>.damaged", so the bytes the next save drops are never lost.
    RegStatus refresh(bool forWrite)
    {
        FileId now = identify(file);
        if (valid && now == loaded)
            return RegStatus::Ok;
        if (!now.exists) {
            // Nothing there, or its folder cannot exist (a file holds a name on its way): an
            // empty store, and a save says why it cannot be made.
            if (now.err != ENOENT && now.err != ENOTDIR)
                return markUnreadable(cannotRead(std::strerror(now.err)));
            tree.clear();
            loaded = now;
            valid = true;
            unreadable = false;
            damaged = false;
            return RegStatus::Ok;
        }
        FileError why = FileError::None;
        auto text = readWholeFile(file, &why);
        if (!text)
            return markUnreadable(cannotRead(zt::win::toString(why)));
        const ParseResult parsed = parseStore(*text, tree, true);
        if (parsed.spoiledLines == 0) {
            loaded = now;
            valid = true;
            unreadable = false;
            damaged = false;
            return RegStatus::Ok;
        }
        unreadable = false;
        const std::string damage = "The registry store " + file.string() + " is damaged (" + describe(parsed) + ")";
        // What the store still gives: every well-formed entry, or nothing when it is no store at all.
        const std::string kept = parsed.store ? "The settings it holds are used without the damaged lines"
                                              : "The settings start from their defaults";
        if (!forWrite) {
            std::string why = damage + ". " + kept + "; the file is left as it is until settings are saved, "
                              "and then set aside as \"" + asideName().filename().string() + "\".";
            if (!damaged || problem != why) {
                problem = why;
                pending.push_back({Problem::Damaged, problem});
            }
            damaged = true;
            loaded = now;
            valid = true;
            return RegStatus::Ok;
        }
        // A copy, not a rename: the store file never goes missing under a reader of another process.
        const fs::path aside = asideName();
        FileError copyFailed = FileError::None;
        if (!writeFileAtomic(aside, *text, &copyFailed, 0600))
            return markUnreadable(damage + " and could not be set aside (" + zt::win::toString(copyFailed) +
                                  "). It is left as it is; settings are not saved.");
        problem = damage + ". It is kept as " + aside.string() + "; " +
                  (parsed.store ? "the store goes on with the settings it held without the damaged lines."
                                : "a new store holds the settings from now on.");
        pending.push_back({Problem::Damaged, problem});
        damaged = false;
        setAside = true;
        loaded = identify(file);
        valid = true;
        return RegStatus::Ok;
    }

    static std::string describe(const ParseResult& parsed)
    {
        std::string text = parsed.firstProblem;
        if (parsed.store && parsed.spoiledLines > 1)
            text += ", and " + std::to_string(parsed.spoiledLines - 1) + " more line" +
                    (parsed.spoiledLines > 2 ? "s" : "");
        return text;
    }

    // Where a damaged store goes: "<file>.damaged", or a name of its own when an earlier damaged
    // file holds that one.
    fs::path asideName() const
    {
        fs::path aside = file;
        aside += ".damaged";
        const FileId earlier = identify(aside);
        if (earlier.exists || earlier.err != ENOENT) {
            aside = file;
            aside += ".damaged-" + timestamp() + "-" + std::to_string(::getpid());
        }
        return aside;
    }

    RegStatus notSaved(const std::string& what)
    {
        problem = "The settings cannot be saved to the registry store " + file.string() + ": " + what +
                  ". Settings changed in this run are not saved.";
        pending.push_back({Problem::NotSaved, problem});
        valid = false;
        return RegStatus::WriteFailed;
    }

    std::string cannotRead(const std::string& why) const
    {
        return "The registry store " + file.string() + " cannot be read (" + why +
               "). The settings start from their defaults; the file is left as it is and settings are not saved.";
    }

    RegStatus markUnreadable(std::string why)
    {
        if (!unreadable || problem != why) {
            problem = std::move(why);
            pending.push_back({Problem::Unreadable, problem});
        }
        unreadable = true;
        valid = false;
        tree.clear();
        return RegStatus::Unreadable;
    }

    // Runs `change` on the freshest tree under the writer lock and saves the result.
    template <class F>
    RegStatus modify(F&& change)
    {
        Guard g(*this);
        FileError why = FileError::None;
        // A store path that names a device, FIFO or folder is never written through, nor is a
        // lock file made beside it (in /dev, say). A store that is there has its folder.
        struct stat st{};
        const bool present = ::stat(file.c_str(), &st) == 0;
        if (present && !S_ISREG(st.st_mode))
            return markUnreadable(cannotRead(zt::win::toString(S_ISDIR(st.st_mode) ? FileError::IsAFolder
                                                                                     : FileError::NotARegularFile)));
        const fs::path dir = file.parent_path();
        if (!present && !dir.empty() && !folderExists(dir) && !createFolder(dir, true, &why, 0700))
            return notSaved("its folder " + dir.string() + " cannot be made (" + zt::win::toString(why) + ")");
        FileLock lock(file);
        if (!lock.held())
            return notSaved(std::string("its lock file cannot be made (") + zt::win::toString(lock.error()) + ")");
        // Under the lock, read the file again whatever its identity says: a reused inode with a
        // coarse time stamp must not hide another process's save from this change.
        valid = false;
        RegStatus s = refresh(true);
        if (s != RegStatus::Ok)
            return s;
        s = change(tree);
        const bool rewrite = std::exchange(setAside, false);
        if (s != RegStatus::Ok && !rewrite) {
            // Nothing to save (e.g. deleting what is not there); the file stays as it is.
            valid = false;
            return s;
        }
        // A damaged file just set aside is replaced by what it held even when the change itself
        // saves nothing, so that it is not set aside again.
        if (!writeFileAtomic(file, serialize(tree), &why, 0600))
            return notSaved(zt::win::toString(why));
        if (s != RegStatus::Ok) {
            valid = false;
            return s;
        }
        loaded = identify(file);
        valid = true;
        return RegStatus::Ok;
    }

    template <class F>
    auto read(F&& look) -> decltype(look(tree))
    {
        Guard g(*this);
        if (refresh(false) != RegStatus::Ok)
            return look(emptyTree());
        return look(tree);
    }

    static Tree& emptyTree()
    {
        thread_local Tree empty;
        empty.clear();
        return empty;
    }
};

Registry::Registry(fs::path file) : d(std::make_unique<Impl>())
{
    d->file = std::move(file);
}

Registry::~Registry() = default;

fs::path Registry::defaultPath()
{
    if (const char* p = std::getenv("ZENTRAV_REGISTRY"); p && *p)
        return p;
    fs::path cfg = userConfigFolder();
    if (cfg.empty())
        return {};
    return cfg / "registry";
}

Registry& Registry::user()
{
    static std::mutex m;
    static std::map<fs::path, std::unique_ptr<Registry>>* stores = new std::map<fs::path, std::unique_ptr<Registry>>;
    fs::path p = defaultPath();
    std::lock_guard<std::mutex> g(m);
    auto& slot = (*stores)[p];
    if (!slot)
        slot = std::make_unique<Registry>(p);
    return *slot;
}

const fs::path& Registry::path() const
{
    return d->file;
}

bool Registry::keyExists(RegRoot root, std::string_view key)
{
    return d->read([&](Tree& t) { return findKey(t, root, key) != nullptr; });
}

bool Registry::valueExists(RegRoot root, std::string_view key, std::string_view name)
{
    return d->read([&](Tree& t) {
        Node* n = findKey(t, root, key);
        return n && n->value(name);
    });
}

RegStatus Registry::createKey(RegRoot root, std::string_view key)
{
    if (key.empty() || !validPath(key))
        return RegStatus::InvalidName;
    return d->modify([&](Tree& t) { return ensureKey(t, root, key) ? RegStatus::Ok : RegStatus::InvalidName; });
}

RegStatus Registry::setValue(RegRoot root, std::string_view key, std::string_view name, const RegValue& v)
{
    if (!validPath(key))
        return RegStatus::InvalidName;
    return d->modify([&](Tree& t) {
        Node* n = ensureKey(t, root, key);
        if (!n)
            return RegStatus::InvalidName;
        n->setValue(name, v);
        return RegStatus::Ok;
    });
}

RegStatus Registry::setString(RegRoot root, std::string_view key, std::string_view name, std::string_view text)
{
    return setValue(root, key, name, RegValue::string(std::string(text)));
}

RegStatus Registry::setDword(RegRoot root, std::string_view key, std::string_view name, std::uint32_t v)
{
    return setValue(root, key, name, RegValue::dword(v));
}

RegStatus Registry::setBinary(RegRoot root, std::string_view key, std::string_view name,
                              const std::vector<std::uint8_t>& bytes)
{
    return setValue(root, key, name, RegValue::binary(bytes));
}

RegStatus Registry::getValue(RegRoot root, std::string_view key, std::string_view name, RegValue& out)
{
    if (!validPath(key))
        return RegStatus::InvalidName;
    Impl::Guard g(*d);
    RegStatus s = d->refresh(false);
    if (s != RegStatus::Ok)
        return s;
    Node* n = findKey(d->tree, root, key);
    if (!n)
        return RegStatus::NotFound;
    RegValue* v = n->value(name);
    if (!v)
        return RegStatus::NotFound;
    out = *v;
    return RegStatus::Ok;
}

std::optional<std::string> Registry::getString(RegRoot root, std::string_view key, std::string_view name)
{
    RegValue v;
    if (getValue(root, key, name, v) != RegStatus::Ok || v.type != RegType::String)
        return std::nullopt;
    return std::move(v.text);
}

std::optional<std::uint32_t> Registry::getDword(RegRoot root, std::string_view key, std::string_view name)
{
    RegValue v;
    if (getValue(root, key, name, v) != RegStatus::Ok || v.type != RegType::DWord)
        return std::nullopt;
    return v.number;
}

std::optional<std::vector<std::uint8_t>> Registry::getBinary(RegRoot root, std::string_view key,
                                                             std::string_view name)
{
    RegValue v;
    if (getValue(root, key, name, v) != RegStatus::Ok || v.type != RegType::Binary)
        return std::nullopt;
    return std::move(v.bytes);
}

RegStatus Registry::setValueAside(RegRoot root, std::string_view key, std::string_view name, std::string_view why)
{
    if (!validPath(key))
        return RegStatus::InvalidName;
    fs::path aside;
    const RegStatus s = d->modify([&](Tree& t) {
        Node* n = findKey(t, root, key);
        if (!n || !n->value(name))
            return RegStatus::NotFound;
        // The file as it is, the value in it, beside the store before the value goes; the writer
        // lock is held, so no other process changes it in between.
        FileError failed = FileError::None;
        const std::optional<std::string> text = readWholeFile(d->file, &failed);
        aside = d->asideName();
        if (!text || !writeFileAtomic(aside, *text, &failed, 0600))
            return d->notSaved("\"" + std::string(name) + "\" of " + std::string(key) + " could not be set aside as " +
                               aside.string() + " (" + zt::win::toString(failed) + ")");
        n->eraseValue(name);
        return RegStatus::Ok;
    });
    if (s != RegStatus::Ok)
        return s;
    const std::string text = "The registry store " + d->file.string() + " held a value that is not used: \"" +
                             std::string(name) + "\" of " + std::string(key) + " (" + std::string(why) +
                             "). The store as it was is kept as " + aside.string() + ".";
    debugOutput("zentrav: " + text);
    // Told once for each value: another value set aside is another message.
    tellUser(d->file.string() + "\n" + std::string(key) + "\\" + std::string(name), {Problem::ValueSetAside, text});
    return RegStatus::Ok;
}

RegStatus Registry::deleteValue(RegRoot root, std::string_view key, std::string_view name)
{
    if (!validPath(key))
        return RegStatus::InvalidName;
    return d->modify([&](Tree& t) {
        Node* n = findKey(t, root, key);
        return n && n->eraseValue(name) ? RegStatus::Ok : RegStatus::NotFound;
    });
}

namespace {
RegStatus eraseKey(Tree& t, RegRoot root, std::string_view key)
{
    if (key.empty() || !validPath(key))
        return RegStatus::InvalidName;
    const std::size_t last = key.rfind('\\');
    Node* parent = last == std::string_view::npos ? &t.roots[rootIndex(root)] : findKey(t, root, key.substr(0, last));
    if (!parent)
        return RegStatus::NotFound;
    const auto it = parent->children.find(key.substr(last == std::string_view::npos ? 0 : last + 1));
    if (it == parent->children.end())
        return RegStatus::NotFound;
    t.forgetLast();
    parent->children.erase(it);
    return RegStatus::Ok;
}
} // namespace

RegStatus Registry::deleteKey(RegRoot root, std::string_view key)
{
    if (key.empty() || !validPath(key))
        return RegStatus::InvalidName;
    return d->modify([&](Tree& t) { return eraseKey(t, root, key); });
}

std::optional<std::vector<std::string>> Registry::subKeys(RegRoot root, std::string_view key)
{
    return d->read([&](Tree& t) -> std::optional<std::vector<std::string>> {
        Node* n = findKey(t, root, key);
        if (!n)
            return std::nullopt;
        std::vector<std::string> out;
        for (const auto& [name, child] : n->children)
            out.push_back(child->name);
        return out;
    });
}

std::optional<std::vector<std::string>> Registry::valueNames(RegRoot root, std::string_view key)
{
    return d->read([&](Tree& t) -> std::optional<std::vector<std::string>> {
        Node* n = findKey(t, root, key);
        if (!n)
            return std::nullopt;
        std::vector<std::string> out;
        for (const auto& [name, v] : n->values)
            out.push_back(name);
        return out;
    });
}

std::string Registry::lastProblem() const
{
    std::lock_guard<std::mutex> g(d->m);
    return d->problem;
}

StoreProblemSink setStoreProblemSink(StoreProblemSink sink)
{
    std::lock_guard<std::mutex> g(sinkMutex());
    toldProblems().clear();
    StoreProblemSink old = std::move(problemSink());
    problemSink() = std::move(sink);
    return old;
}

std::optional<std::string> Registry::canonicalStoreText(std::string_view text, std::string* reason)
{
    Tree t;
    std::string why;
    if (!parse(text, t, why)) {
        if (reason)
            *reason = why;
        return std::nullopt;
    }
    if (reason)
        reason->clear();
    return serialize(t);
}

RegistryBatch Registry::batch()
{
    return RegistryBatch(*this);
}

// ---- RegistryBatch ----

struct RegistryBatch::Op {
    enum Kind { CreateKey, SetValue, DeleteValue, DeleteKey } kind;
    RegRoot root;
    std::string key;
    std::string name;
    RegValue value;
};

RegistryBatch::RegistryBatch(Registry& reg) : reg_(&reg) {}
RegistryBatch::~RegistryBatch() = default;
RegistryBatch::RegistryBatch(RegistryBatch&& o) noexcept : reg_(o.reg_), ops_(std::move(o.ops_)), done_(o.done_)
{
    o.done_ = true;
}

RegStatus RegistryBatch::createKey(RegRoot root, std::string_view key)
{
    if (done_)
        return RegStatus::WriteFailed;
    if (key.empty() || !validPath(key))
        return RegStatus::InvalidName;
    ops_.push_back({Op::CreateKey, root, std::string(key), {}, {}});
    return RegStatus::Ok;
}

RegStatus RegistryBatch::setValue(RegRoot root, std::string_view key, std::string_view name, const RegValue& v)
{
    if (done_)
        return RegStatus::WriteFailed;
    if (!validPath(key))
        return RegStatus::InvalidName;
    ops_.push_back({Op::SetValue, root, std::string(key), std::string(name), v});
    return RegStatus::Ok;
}

RegStatus RegistryBatch::setString(RegRoot root, std::string_view key, std::string_view name, std::string_view text)
{
    return setValue(root, key, name, RegValue::string(std::string(text)));
}

RegStatus RegistryBatch::setDword(RegRoot root, std::string_view key, std::string_view name, std::uint32_t v)
{
    return setValue(root, key, name, RegValue::dword(v));
}

RegStatus RegistryBatch::setBinary(RegRoot root, std::string_view key, std::string_view name,
                                   const std::vector<std::uint8_t>& bytes)
{
    return setValue(root, key, name, RegValue::binary(bytes));
}

RegStatus RegistryBatch::deleteValue(RegRoot root, std::string_view key, std::string_view name)
{
    if (done_)
        return RegStatus::WriteFailed;
    if (!validPath(key))
        return RegStatus::InvalidName;
    ops_.push_back({Op::DeleteValue, root, std::string(key), std::string(name), {}});
    return RegStatus::Ok;
}

RegStatus RegistryBatch::deleteKey(RegRoot root, std::string_view key)
{
    if (done_)
        return RegStatus::WriteFailed;
    if (key.empty() || !validPath(key))
        return RegStatus::InvalidName;
    ops_.push_back({Op::DeleteKey, root, std::string(key), {}, {}});
    return RegStatus::Ok;
}

bool RegistryBatch::empty() const
{
    return ops_.empty();
}

RegStatus RegistryBatch::commit()
{
    if (done_)
        return RegStatus::WriteFailed;
    done_ = true;
    if (ops_.empty())
        return RegStatus::Ok;
    return reg_->d->modify([&](Tree& t) {
        for (const Op& op : ops_) {
            switch (op.kind) {
            case Op::CreateKey:
                ensureKey(t, op.root, op.key);
                break;
            case Op::SetValue:
                if (Node* n = ensureKey(t, op.root, op.key))
                    n->setValue(op.name, op.value);
                break;
            case Op::DeleteValue:
                if (Node* n = findKey(t, op.root, op.key))
                    n->eraseValue(op.name);
                break;
            case Op::DeleteKey:
                eraseKey(t, op.root, op.key);
                break;
            }
        }
        return RegStatus::Ok;
    });
}

// ---- AppProfile ----

AppProfile::AppProfile(std::string company, std::string application, Registry* store)
    : appKey_("Software\\" + company + "\\" + application), store_(store)
{
}

Registry& AppProfile::store() const
{
    return store_ ? *store_ : Registry::user();
}

std::string AppProfile::sectionKey(std::string_view section) const
{
    return appKey_ + "\\" + std::string(section);
}

std::string AppProfile::getString(std::string_view section, std::string_view entry, std::string_view def) const
{
    auto v = findString(section, entry);
    return v ? *v : std::string(def);
}

std::optional<std::string> AppProfile::findString(std::string_view section, std::string_view entry) const
{
    return store().getString(RegRoot::CurrentUser, sectionKey(section), entry);
}

int AppProfile::getInt(std::string_view section, std::string_view entry, int def) const
{
    auto v = store().getDword(RegRoot::CurrentUser, sectionKey(section), entry);
    return v ? static_cast<int>(*v) : def;
}

std::optional<std::vector<std::uint8_t>> AppProfile::getBinary(std::string_view section, std::string_view entry) const
{
    return store().getBinary(RegRoot::CurrentUser, sectionKey(section), entry);
}

bool AppProfile::hasEntry(std::string_view section, std::string_view entry) const
{
    return store().valueExists(RegRoot::CurrentUser, sectionKey(section), entry);
}

bool AppProfile::hasSection(std::string_view section) const
{
    return store().keyExists(RegRoot::CurrentUser, sectionKey(section));
}

bool AppProfile::writeString(std::string_view section, const char* entry, const char* value)
{
    if (!entry)
        return deleteSection(section);
    if (!value)
        return deleteEntry(section, entry);
    return writeString(section, std::string_view(entry), std::string_view(value));
}

bool AppProfile::writeString(std::string_view section, std::string_view entry, std::string_view value)
{
    return store().setString(RegRoot::CurrentUser, sectionKey(section), entry, value) == RegStatus::Ok;
}

bool AppProfile::writeInt(std::string_view section, std::string_view entry, int value)
{
    return store().setDword(RegRoot::CurrentUser, sectionKey(section), entry, static_cast<std::uint32_t>(value)) ==
           RegStatus::Ok;
}

bool AppProfile::writeBinary(std::string_view section, std::string_view entry, const std::vector<std::uint8_t>& bytes)
{
    return store().setBinary(RegRoot::CurrentUser, sectionKey(section), entry, bytes) == RegStatus::Ok;
}

bool AppProfile::deleteEntry(std::string_view section, std::string_view entry)
{
    RegStatus s = store().deleteValue(RegRoot::CurrentUser, sectionKey(section), entry);
    return s == RegStatus::Ok || s == RegStatus::NotFound;
}

bool AppProfile::setEntryAside(std::string_view section, std::string_view entry, std::string_view why)
{
    RegStatus s = store().setValueAside(RegRoot::CurrentUser, sectionKey(section), entry, why);
    return s == RegStatus::Ok || s == RegStatus::NotFound;
}

bool AppProfile::deleteSection(std::string_view section)
{
    RegStatus s = store().deleteKey(RegRoot::CurrentUser, sectionKey(section));
    return s == RegStatus::Ok || s == RegStatus::NotFound;
}

AppProfile::Batch AppProfile::batch() const
{
    return Batch(*this, store().batch());
}

bool AppProfile::Batch::writeString(std::string_view section, std::string_view entry, std::string_view value)
{
    return batch_.setString(RegRoot::CurrentUser, profile_->sectionKey(section), entry, value) == RegStatus::Ok;
}

bool AppProfile::Batch::writeInt(std::string_view section, std::string_view entry, int value)
{
    return batch_.setDword(RegRoot::CurrentUser, profile_->sectionKey(section), entry,
                           static_cast<std::uint32_t>(value)) == RegStatus::Ok;
}

bool AppProfile::Batch::writeBinary(std::string_view section, std::string_view entry,
                                    const std::vector<std::uint8_t>& bytes)
{
    return batch_.setBinary(RegRoot::CurrentUser, profile_->sectionKey(section), entry, bytes) == RegStatus::Ok;
}

bool AppProfile::Batch::deleteEntry(std::string_view section, std::string_view entry)
{
    return batch_.deleteValue(RegRoot::CurrentUser, profile_->sectionKey(section), entry) == RegStatus::Ok;
}

bool AppProfile::Batch::deleteSection(std::string_view section)
{
    return batch_.deleteKey(RegRoot::CurrentUser, profile_->sectionKey(section)) == RegStatus::Ok;
}

bool AppProfile::Batch::commit()
{
    return batch_.commit() == RegStatus::Ok;
}

} // namespace zt::win
