#pragma once
// The two places a settings tree is kept: the registry store (the last configuration between runs)
// and setup files in the private-profile format (".ini" setups, ".asf" auto-save settings).
//
// A save replaces everything a storage holds in one step: between BeginReplace and CommitReplace,
// Clear and Write build the new content in memory, and the commit puts it in place atomically or
// not at all. Outside a replace, Clear and Write act on the store at once.
//
// Entries whose section or key name could not be read back as written are refused by both kinds
// (Write returns false; see IsStorableName): in a setup file they would open sections or entries of
// their own, and a tree is to be storable in either kind alike. The file storage writes CR and LF
// inside a value as blanks for the same reason; the registry keeps values as they are.
#include "model/AppProfile.h"
#include "model/SettingStorage.h"

#include "win/profile.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

class ZTReplaceableSettingStorage : public ZTPersistentSettingStorage {
public:
    // From now on Clear and Write build new content in memory; the stored content is untouched.
    virtual void BeginReplace() = 0;
    // Puts the new content in place in one step and ends the replace. False when that failed:
    // the stored content is then exactly what it was.
    virtual bool CommitReplace() = 0;
    // Drops the new content and ends the replace.
    virtual void AbortReplace() = 0;
    // Picks up what is stored now. False when stored content exists but cannot be read; reads
    // then find nothing.
    virtual bool Refresh() = 0;
    // While held, reads take the content of the last Refresh without looking at the store again,
    // so that one load reads one version whole and a large file is not looked at once per entry.
    void HoldContent(bool held) { m_held = held; }

protected:
    bool m_held = false;

public:
    // Holds a storage's content for the scope's life; storages that cannot be held read as before.
    class HeldScope {
    public:
        explicit HeldScope(ZTPersistentSettingStorage* storage)
            : m_storage(dynamic_cast<ZTReplaceableSettingStorage*>(storage))
        {
            if (m_storage)
                m_storage->HoldContent(true);
        }
        ~HeldScope()
        {
            if (m_storage)
                m_storage->HoldContent(false);
        }
        HeldScope(const HeldScope&) = delete;
        HeldScope& operator=(const HeldScope&) = delete;

    private:
        ZTReplaceableSettingStorage* m_storage;
    };

    // Whether a section or key name can be stored: none of ']', '=', CR, LF or NUL, and (so that
    // it is not read as a comment or a section) not starting with ';' or '[' after its blanks.
    static bool IsStorableName(const std::string& name);
};

// The last configuration: section S, key K is the string value K of the key
// Software\Vorn\Zentrav\Last configuration\S in the current user's registry store.
class ZTRegSettingStorage : public ZTReplaceableSettingStorage {
public:
    // On the application's profile.
    ZTRegSettingStorage();
    explicit ZTRegSettingStorage(ZTAppProfile& profile);
    ~ZTRegSettingStorage() override;

    // Deletes "Last configuration" with everything below it; the application's other keys stay.
    void Clear() override;
    // Empty text when the value is absent.
    std::string Read(const std::string& section, const std::string& key) override;
    bool Write(const std::string& section, const std::string& key, const std::string& value) override;
    // Whether the value is stored, whatever its text.
    bool Exists(const std::string& section, const std::string& key) override;
    // The registry has no path: nothing changes.
    void SetPath(const std::string& path) override;

    void BeginReplace() override;
    bool CommitReplace() override;
    void AbortReplace() override;
    bool Refresh() override { return true; }

    const std::string& GetApplicationKey() const { return m_applicationKey; }
    const std::string& GetConfigurationKey() const { return m_configurationKey; }

private:
    std::string ProfileSection(const std::string& section) const;

    ZTAppProfile* m_profile;
    std::string m_applicationKey;
    std::string m_configurationKey;
    std::optional<zt::win::AppProfile::Batch> m_batch;
};

// A setup file in the private-profile format with the Windows rules: section and key names compare
// without regard to case, names and values are trimmed, one pair of quotes around a value is
// removed, CRLF or LF lines are read and CRLF lines written. Sections are found by their exact name
// (case aside), whatever their number and length; values are read whole.
class ZTFileSettingStorage : public ZTReplaceableSettingStorage {
public:
    explicit ZTFileSettingStorage(const std::string& path);
    ~ZTFileSettingStorage() override;

    // Deletes the file.
    void Clear() override;
    // Empty text when the file, section or entry is absent.
    std::string Read(const std::string& section, const std::string& key) override;
    bool Write(const std::string& section, const std::string& key, const std::string& value) override;
    // Whether the file holds the entry with a text that is not empty.
    bool Exists(const std::string& section, const std::string& key) override;
    bool MayHoldSection(const std::string& section) override;
    bool MayHoldSectionOrBelow(const std::string& section) override;
    // Stores the path; the file is read at the next Refresh or Read.
    void SetPath(const std::string& path) override;

    void BeginReplace() override;
    bool CommitReplace() override;
    void AbortReplace() override;
    bool Refresh() override;
    // Whether the file was there at the last Refresh (an absent file reads as empty).
    bool HoldsFile() const { return m_fileIdentity.has_value(); }

private:
    // Which version of the file the cached document is; none while the file is missing.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    // The new content of a replace: sections in the order of their first entry, each with its
    // entries in the order of writing. Names are matched as a reader matches them (trimmed, case
    // aside); an entry written again is replaced in place.
    class NewContent;

    // Makes the cached document the one reads answer from; false when the file cannot be read.
    bool Current();
    // The header line of `section` in m_file: a load reads every key of a section in a row, and
    // finding a section by its long path cost more than finding the key in it.
    std::optional<std::size_t> SectionLine(const std::string& section);
    // m_file takes other content (and the remembered section goes with the old one).
    void SetFile(zt::win::ProfileDocument file);
    // Drops the cached document and its identity. `cached`: an empty document is the file's
    // content (no path, no file); `readable`: whether the last attempt could read it.
    void Forget(bool cached, bool readable);

    zt::win::ProfileDocument m_file; // the file as last read
    std::string m_lastSection;        // the section SectionLine found last, with its line
    std::optional<std::size_t> m_lastSectionLine;
    bool m_lastSectionKnown = false;
    std::optional<FileIdentity> m_fileIdentity;
    // Coarse file clocks tick in milliseconds or worse; a second covers every local file system.
    static constexpr long long kIdentitySettleNs = 1000000000LL;
    bool m_identityRecent = false; // read within a tick of its change: read it again next time
    bool m_cached = false;
    bool m_readable = true;
    std::unique_ptr<NewContent> m_new;
};
