#pragma once
// The application's profile: string entries addressed by section and key below the application's
// key Software\<registry key>\<application name> of the current user's registry store. A section
// may itself be a backslash path ("Last configuration\Application\Common"). One object serves the
// whole program (GetApplicationProfile); the application object names its key at start-up.
#include "win/registry.h"

#include <string>

class ZTAppProfile {
public:
    // A profile below Software\<registryKey>\<applicationName>; null store means the current
    // user's store as the environment names it at each access.
    ZTAppProfile(const std::string& registryKey, const std::string& applicationName,
                 zt::win::Registry* store = nullptr);

    // The program's profile. Its key is the application's; see SetApplication.
    static ZTAppProfile& GetApplicationProfile();

    // Names the application's key; called once at start-up before other threads use the profile.
    void SetApplication(const std::string& registryKey, const std::string& applicationName);

    // "Software\<registry key>\<application name>"
    const std::string& GetApplicationKey() const { return m_profile.appKey(); }

    // The entry's text, or def when there is no such string entry.
    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& def = {}) const;
    // Stores a string entry (creating the section); true when it was saved.
    bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value);
    // Whether a string entry of that name is stored, whatever its text.
    bool ProfileEntryExists(const std::string& section, const std::string& key) const;
    // Removes the section with every entry and section below it; true when it is gone (also when
    // it was never there), false when the store could not be saved.
    bool DeleteProfileTree(const std::string& section);

    // Changes collected and saved together in one step by commit(); dropped without a commit they
    // change nothing.
    zt::win::AppProfile::Batch BeginBatch() const { return m_profile.batch(); }

    // The same profile as the application framework takes it (recent-file list, window layout).
    zt::win::AppProfile& GetPlatformProfile() { return m_profile; }

private:
    zt::win::Registry* m_store;
    zt::win::AppProfile m_profile;
};
