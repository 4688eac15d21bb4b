#pragma once
// Where a settings tree is written to and read from: entries addressed by section (a node path
// such as "Application\Common") and key. The registry and setup-file kinds build on this.
#include <string>

class ZTPersistentSettingStorage {
public:
    virtual ~ZTPersistentSettingStorage() = default;

    // Removes everything the storage holds.
    virtual void Clear() = 0;
    // The stored text, empty when there is none.
    virtual std::string Read(const std::string& section, const std::string& key) = 0;
    // Stores one entry; true on success.
    virtual bool Write(const std::string& section, const std::string& key, const std::string& value) = 0;
    // Whether the entry is there.
    virtual bool Exists(const std::string& section, const std::string& key) = 0;
    // False only when the storage surely holds no entry of the section, so that a reader may pass
    // over the section's keys without asking for each; a storage that cannot tell says true.
    virtual bool MayHoldSection(const std::string& section)
    {
        (void)section;
        return true;
    }
    // False only when the storage surely holds no entry of the section nor of a section below it
    // (its path, a backslash, more), so that a reader may pass over the whole branch.
    virtual bool MayHoldSectionOrBelow(const std::string& section)
    {
        (void)section;
        return true;
    }
    // The file behind a file storage; empty for storages that are not files.
    virtual void SetPath(const std::string& path) { m_path = path; }

    const std::string& GetPath() const { return m_path; }

protected:
    ZTPersistentSettingStorage() = default;
    ZTPersistentSettingStorage(const ZTPersistentSettingStorage&) = default;
    ZTPersistentSettingStorage& operator=(const ZTPersistentSettingStorage&) = default;

    std::string m_path;
};
