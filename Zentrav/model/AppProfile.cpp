#include "model/AppProfile.h"

namespace {

// The key the profile answers under before start-up names it (SetApplication), and in programs
// and tests that never do: the same "Vorn" and "Zentrav" the application's string table names.
constexpr char kDefaultRegistryKey[] = "Vorn";
constexpr char kDefaultApplicationName[] = "Zentrav";

} // namespace

ZTAppProfile::ZTAppProfile(const std::string& registryKey, const std::string& applicationName,
                           zt::win::Registry* store)
    : m_store(store), m_profile(registryKey, applicationName, store)
{
}

ZTAppProfile& ZTAppProfile::GetApplicationProfile()
{
    static ZTAppProfile profile(kDefaultRegistryKey, kDefaultApplicationName);
    return profile;
}

void ZTAppProfile::SetApplication(const std::string& registryKey, const std::string& applicationName)
{
    m_profile = zt::win::AppProfile(registryKey, applicationName, m_store);
}

std::string ZTAppProfile::GetProfileString(const std::string& section, const std::string& key,
                                           const std::string& def) const
{
    return m_profile.getString(section, key, def);
}

bool ZTAppProfile::WriteProfileString(const std::string& section, const std::string& key, const std::string& value)
{
    return m_profile.writeString(std::string_view(section), std::string_view(key), std::string_view(value));
}

bool ZTAppProfile::ProfileEntryExists(const std::string& section, const std::string& key) const
{
    return m_profile.findString(section, key).has_value();
}

bool ZTAppProfile::DeleteProfileTree(const std::string& section)
{
    return m_profile.deleteSection(section);
}
