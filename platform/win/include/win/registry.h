#pragma once
// The registry store: the user's settings as a tree of keys with typed values, kept in one file per
// user ($ZENTRAV_REGISTRY, else $XDG_CONFIG_HOME/zentrav/registry, else ~/.config/zentrav/registry).
//
// Keys are addressed by a root and a backslash path such as "Software\Vorn\Zentrav\Application";
// key and value names compare without regard to ASCII case and keep the case they were created with.
// The empty value name is the key's default value. Every change is saved at once (temporary file in
// the same folder, flushed, renamed over the store); a batch collects changes and saves them together
// at its commit, or not at all when it is dropped. A lock file beside the store orders writers of
// different processes, and every access first picks up what another process saved. A malformed line
// of a store file spoils only what it holds (a value line its value, a key line the values listed
// under it); every other entry, of this application or another, is read as usual. A file with a
// wrong first line is no store and reads as an empty one. Either is reported once through
// lastProblem(), the debug output and the problem sink (setStoreProblemSink); the file stays as it is
// until a change is saved, which first copies it to "<file>.damaged" (never overwriting an earlier
// one) and then writes the store without the damaged lines. All members are thread-safe.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zt::win {

enum class RegRoot { CurrentUser, ClassesRoot };

enum class RegType { String, DWord, Binary };

enum class RegStatus {
    Ok,
    NotFound,     // no such key or value
    WrongType,    // the value exists with another type
    InvalidName,  // empty path component, more than 512 levels, or the root itself where a key is needed
    Unreadable,   // the store file cannot be read; nothing is written over it
    WriteFailed,  // the change could not be saved; the store file is unchanged
};

const char* toString(RegStatus s);

struct RegValue {
    RegType type = RegType::String;
    std::string text;                // String
    std::uint32_t number = 0;        // DWord
    std::vector<std::uint8_t> bytes; // Binary

    static RegValue string(std::string s);
    static RegValue dword(std::uint32_t v);
    static RegValue binary(std::vector<std::uint8_t> b);
    bool operator==(const RegValue& o) const;
};

class RegistryBatch;

// How the user hears of a problem with a store file: the text says which file, what happened and
// what the program did (defaults used, file set aside, settings not saved). Each kind of problem
// (damaged, unreadable, not saved) of each store is sent once while a sink is installed; installing
// one starts afresh. Called from the thread that met the problem, outside every store lock. Without
// a sink problems reach only the debug output. Returns the sink it replaced.
using StoreProblemSink = std::function<void(const std::string& text)>;
StoreProblemSink setStoreProblemSink(StoreProblemSink sink);

class Registry {
public:
    explicit Registry(std::filesystem::path file);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The current user's store at defaultPath() as the environment names it now (one object per path,
    // living as long as the process).
    static Registry& user();
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const;

    bool keyExists(RegRoot root, std::string_view key);
    bool valueExists(RegRoot root, std::string_view key, std::string_view name);

    // Creates the key and any missing parents; an existing key is fine.
    RegStatus createKey(RegRoot root, std::string_view key);
    // Creates the key when needed and sets the value (replacing one of any type).
    RegStatus setValue(RegRoot root, std::string_view key, std::string_view name, const RegValue& v);
    RegStatus setString(RegRoot root, std::string_view key, std::string_view name, std::string_view text);
    RegStatus setDword(RegRoot root, std::string_view key, std::string_view name, std::uint32_t v);
    RegStatus setBinary(RegRoot root, std::string_view key, std::string_view name,
                        const std::vector<std::uint8_t>& bytes);

    RegStatus getValue(RegRoot root, std::string_view key, std::string_view name, RegValue& out);
    // Typed reads: nullopt when the value is missing or of another type.
    std::optional<std::string> getString(RegRoot root, std::string_view key, std::string_view name);
    std::optional<std::uint32_t> getDword(RegRoot root, std::string_view key, std::string_view name);
    std::optional<std::vector<std::uint8_t>> getBinary(RegRoot root, std::string_view key, std::string_view name);

    RegStatus deleteValue(RegRoot root, std::string_view key, std::string_view name);
    // Takes out a value that could not be used (`why` says how it failed), keeping the store file
    // as it was, the value in it, beside the store as a damaged file is kept ("<file>.damaged", or
    // a name of its own when that is taken), and tells the user once for that value through the
    // problem sink. WriteFailed when the copy or the change cannot be saved: the value stays.
    RegStatus setValueAside(RegRoot root, std::string_view key, std::string_view name, std::string_view why);
    // Deletes the key with everything below it.
    RegStatus deleteKey(RegRoot root, std::string_view key);

    // Names of the direct subkeys (sorted without regard to case) and of the values (in the order
    // they were created); nullopt when the key does not exist.
    std::optional<std::vector<std::string>> subKeys(RegRoot root, std::string_view key);
    std::optional<std::vector<std::string>> valueNames(RegRoot root, std::string_view key);

    RegistryBatch batch();

    // What went wrong the last time the store file was read (empty when nothing did), e.g. that a
    // damaged file was found, or moved aside and where to.
    std::string lastProblem() const;

    // Parses the text form of a store and returns it as a save would write it; nullopt (with the
    // reason) for malformed text. Exposed for the fuzz harness and for tests.
    static std::optional<std::string> canonicalStoreText(std::string_view text, std::string* reason = nullptr);

private:
    friend class RegistryBatch;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Changes recorded now and saved together by commit(). Dropping an uncommitted batch changes nothing.
// Names are checked as they are recorded; deleting what is not there is not an error in a batch.
class RegistryBatch {
public:
    ~RegistryBatch();
    RegistryBatch(RegistryBatch&&) noexcept;
    RegistryBatch& operator=(RegistryBatch&&) = delete;
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    RegStatus createKey(RegRoot root, std::string_view key);
    RegStatus setValue(RegRoot root, std::string_view key, std::string_view name, const RegValue& v);
    RegStatus setString(RegRoot root, std::string_view key, std::string_view name, std::string_view text);
    RegStatus setDword(RegRoot root, std::string_view key, std::string_view name, std::uint32_t v);
    RegStatus setBinary(RegRoot root, std::string_view key, std::string_view name,
                        const std::vector<std::uint8_t>& bytes);
    RegStatus deleteValue(RegRoot root, std::string_view key, std::string_view name);
    RegStatus deleteKey(RegRoot root, std::string_view key);

    // Applies every recorded change to the store as it is now and saves once. A batch commits once;
    // later calls return WriteFailed.
    RegStatus commit();
    bool empty() const;

private:
    friend class Registry;
    struct Op;
    explicit RegistryBatch(Registry& reg);
    Registry* reg_;
    std::vector<Op> ops_;
    bool done_ = false;
};

// The application's profile in the current user's store, as the application framework offers it:
// values by section and entry below HKEY_CURRENT_USER\Software\<company>\<application>; a section
// may itself be a backslash path ("Last configuration\Application\Common").
class AppProfile {
public:
    AppProfile(std::string company, std::string application, Registry* store = nullptr);

    // "Software\<company>\<application>"
    const std::string& appKey() const { return appKey_; }
    Registry& store() const;

    // A string entry, or `def` when it is missing (or not a string).
    std::string getString(std::string_view section, std::string_view entry, std::string_view def = {}) const;
    // The entry when it is a string, nullopt otherwise: existence asked directly.
    std::optional<std::string> findString(std::string_view section, std::string_view entry) const;
    // A 32-bit entry, or `def` when it is missing (or not a 32-bit value).
    int getInt(std::string_view section, std::string_view entry, int def) const;
    std::optional<std::vector<std::uint8_t>> getBinary(std::string_view section, std::string_view entry) const;
    bool hasEntry(std::string_view section, std::string_view entry) const;
    bool hasSection(std::string_view section) const;

    // A null entry deletes the whole section, a null value deletes the entry. True when saved.
    bool writeString(std::string_view section, const char* entry, const char* value);
    bool writeString(std::string_view section, std::string_view entry, std::string_view value);
    bool writeInt(std::string_view section, std::string_view entry, int value);
    bool writeBinary(std::string_view section, std::string_view entry, const std::vector<std::uint8_t>& bytes);
    bool deleteEntry(std::string_view section, std::string_view entry);
    bool deleteSection(std::string_view section);
    // Registry::setValueAside of the entry; true when it is out of the store (or was not there).
    bool setEntryAside(std::string_view section, std::string_view entry, std::string_view why);

    // The same writes, collected and saved together (see RegistryBatch).
    class Batch {
    public:
        bool writeString(std::string_view section, std::string_view entry, std::string_view value);
        bool writeInt(std::string_view section, std::string_view entry, int value);
        bool writeBinary(std::string_view section, std::string_view entry, const std::vector<std::uint8_t>& bytes);
        bool deleteEntry(std::string_view section, std::string_view entry);
        bool deleteSection(std::string_view section);
        bool commit();

    private:
        friend class AppProfile;
        Batch(const AppProfile& p, RegistryBatch b) : profile_(&p), batch_(std::move(b)) {}
        const AppProfile* profile_;
        RegistryBatch batch_;
    };
    Batch batch() const;

private:
    std::string sectionKey(std::string_view section) const;
    std::string appKey_;
    Registry* store_;
};

} // namespace zt::win
