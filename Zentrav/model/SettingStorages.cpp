#include "model/SettingStorages.h"

#include "model/SettingLayout.h"

#include "win/files.h"

#include <cerrno>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The form under which a reader finds a name: trimmed, ASCII letters in lower case.
std::string matchForm(const std::string& name)
{
    std::string m = trimmed(name);
    for (char& c : m)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return m;
}

} // namespace

bool ZTReplaceableSettingStorage::IsStorableName(const std::string& name)
{
    if (name.find_first_of(std::string("]=\r\n\0", 5)) != std::string::npos)
        return false;
    std::string t = trimmed(name);
    return t.empty() || (t.front() != ';' && t.front() != '[');
}

// ---- registry ----

ZTRegSettingStorage::ZTRegSettingStorage() : ZTRegSettingStorage(ZTAppProfile::GetApplicationProfile()) {}

ZTRegSettingStorage::ZTRegSettingStorage(ZTAppProfile& profile)
    : m_profile(&profile), m_applicationKey(profile.GetApplicationKey()),
      m_configurationKey(zt::layout::kLastConfigurationKey)
{
}

ZTRegSettingStorage::~ZTRegSettingStorage() = default;

std::string ZTRegSettingStorage::ProfileSection(const std::string& section) const
{
    return m_configurationKey + "\\" + section;
}

void ZTRegSettingStorage::Clear()
{
    if (m_batch)
        m_batch->deleteSection(m_configurationKey);
    else
        m_profile->DeleteProfileTree(m_configurationKey);
}

std::string ZTRegSettingStorage::Read(const std::string& section, const std::string& key)
{
    return m_profile->GetProfileString(ProfileSection(section), key);
}

bool ZTRegSettingStorage::Write(const std::string& section, const std::string& key, const std::string& value)
{
    if (!IsStorableName(section) || !IsStorableName(key))
        return false;
    if (m_batch)
        return m_batch->writeString(ProfileSection(section), key, value);
    return m_profile->WriteProfileString(ProfileSection(section), key, value);
}

bool ZTRegSettingStorage::Exists(const std::string& section, const std::string& key)
{
    return m_profile->ProfileEntryExists(ProfileSection(section), key);
}

void ZTRegSettingStorage::SetPath(const std::string&) {}

void ZTRegSettingStorage::BeginReplace()
{
    m_batch.reset();
    m_batch.emplace(m_profile->BeginBatch());
}

bool ZTRegSettingStorage::CommitReplace()
{
    if (!m_batch)
        return false;
    bool ok = m_batch->commit();
    m_batch.reset();
    return ok;
}

void ZTRegSettingStorage::AbortReplace() { m_batch.reset(); }

// ---- setup file ----

class ZTFileSettingStorage::NewContent {
public:
    bool Set(const std::string& section, const std::string& key, const std::string& value)
    {
        std::string sectionForm = matchForm(section);
        auto s = m_sectionIndex.find(sectionForm);
        if (s == m_sectionIndex.end()) {
            s = m_sectionIndex.emplace(sectionForm, m_sections.size()).first;
            m_sections.push_back(Section{section, {}, {}});
        }
        Section& sec = m_sections[s->second];
        std::string keyForm = matchForm(key);
        auto k = sec.keyIndex.find(keyForm);
        if (k == sec.keyIndex.end()) {
            sec.keyIndex.emplace(keyForm, sec.entries.size());
            sec.entries.emplace_back(key, value);
        } else {
            sec.entries[k->second].second = value; // keeps the key as first written
        }
        return true;
    }

    std::optional<std::string> Get(const std::string& section, const std::string& key) const
    {
        auto s = m_sectionIndex.find(matchForm(section));
        if (s == m_sectionIndex.end())
            return std::nullopt;
        const Section& sec = m_sections[s->second];
        auto k = sec.keyIndex.find(matchForm(key));
        if (k == sec.keyIndex.end())
            return std::nullopt;
        return sec.entries[k->second].second;
    }

    std::string Bytes() const
    {
        std::string out;
        for (const Section& sec : m_sections) {
            out += '[';
            out += sec.name;
            out += "]\r\n";
            for (const auto& [key, value] : sec.entries) {
                out += key;
                out += '=';
                out += value;
                out += "\r\n";
            }
        }
        return out;
    }

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;
        std::unordered_map<std::string, size_t> keyIndex;
    };
    std::vector<Section> m_sections;
    std::unordered_map<std::string, size_t> m_sectionIndex;
};

ZTFileSettingStorage::ZTFileSettingStorage(const std::string& path) { SetPath(path); }

ZTFileSettingStorage::~ZTFileSettingStorage() = default;

void ZTFileSettingStorage::SetPath(const std::string& path)
{
    // The file is read when it is first asked for (Refresh, Read): a storage made for a save, or
    // pointed at a file for one call, has no use for the content it is about to replace.
    m_path = path;
    Forget(false, true);
}

bool ZTFileSettingStorage::Refresh()
{
    if (m_path.empty()) {
        Forget(true, true);
        return true;
    }
    struct stat st{};
    if (::stat(m_path.c_str(), &st) != 0) {
        int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            // No file: nothing stored, which is not an error.
            Forget(true, true);
            return true;
        }
        Forget(false, false);
        return false;
    }
    FileIdentity id{st.st_dev, st.st_ino, st.st_size,
                    static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    if (m_cached && !m_identityRecent && m_fileIdentity && *m_fileIdentity == id)
        return m_readable;
    // A file changed again within its clock's tick keeps its size and time: a version read that
    // close to its last change is not trusted to name its content, and is read again next time.
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long nowNs = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    m_identityRecent = nowNs - id.modifiedNs < kIdentitySettleNs;
    auto doc = zt::win::ProfileDocument::load(m_path);
    if (!doc) {
        Forget(false, false);
        return false;
    }
    SetFile(std::move(*doc));
    m_fileIdentity = id;
    m_cached = true;
    m_readable = true;
    return true;
}

bool ZTFileSettingStorage::Current()
{
    // Held content is the last version read; a storage whose file has not been read yet since it
    // was pointed at it reads it now, once, held or not.
    if (m_held && (m_cached || !m_readable))
        return m_readable;
    return Refresh();
}

void ZTFileSettingStorage::Clear()
{
    if (m_new) {
        m_new = std::make_unique<NewContent>();
        return;
    }
    if (!m_path.empty())
        ::unlink(m_path.c_str());
    Forget(false, m_readable);
}

void ZTFileSettingStorage::Forget(bool cached, bool readable)
{
    SetFile({});
    m_fileIdentity.reset();
    m_cached = cached;
    m_readable = readable;
}

void ZTFileSettingStorage::SetFile(zt::win::ProfileDocument file)
{
    m_file = std::move(file);
    m_lastSectionKnown = false;
}

std::optional<std::size_t> ZTFileSettingStorage::SectionLine(const std::string& section)
{
    if (!m_lastSectionKnown || section != m_lastSection) {
        m_lastSectionLine = m_file.sectionLine(section);
        m_lastSection = section;
        m_lastSectionKnown = true;
    }
    return m_lastSectionLine;
}

std::string ZTFileSettingStorage::Read(const std::string& section, const std::string& key)
{
    if (m_new)
        return m_new->Get(section, key).value_or(std::string());
    if (!Current())
        return {};
    const std::optional<std::size_t> line = SectionLine(section);
    const std::optional<std::string_view> value = line ? m_file.entryValue(*line, key) : std::nullopt;
    return value ? std::string(*value) : std::string();
}

bool ZTFileSettingStorage::Exists(const std::string& section, const std::string& key)
{
    return !Read(section, key).empty();
}

bool ZTFileSettingStorage::MayHoldSection(const std::string& section)
{
    // By the rule Read finds a section by; a save under way answers from what it has written.
    if (m_new)
        return true;
    if (!Current())
        return false;
    return SectionLine(section).has_value();
}

bool ZTFileSettingStorage::MayHoldSectionOrBelow(const std::string& section)
{
    if (m_new)
        return true;
    if (!Current())
        return false;
    return m_file.mayHoldSectionAtOrBelow(section);
}

bool ZTFileSettingStorage::Write(const std::string& section, const std::string& key, const std::string& value)
{
    if (!IsStorableName(section) || !IsStorableName(key))
        return false;
    if (value.find('\0') != std::string::npos)
        return false;
    // A line break inside a value would start a line of its own on reading.
    std::string oneLine = value;
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    // Reading trims blanks around a value and takes off one pair of quotes; a value that would lose
    // either goes in quotes of its own, so it reads back as written.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    const auto quote = [](char c) { return c == '"' || c == '\''; };
    if (!oneLine.empty() && (blank(oneLine.front()) || blank(oneLine.back()) ||
                             (oneLine.size() >= 2 && quote(oneLine.front()) && oneLine.back() == oneLine.front())))
        oneLine = '"' + oneLine + '"';
    if (m_new)
        return m_new->Set(section, key, oneLine);
    if (m_path.empty())
        return false;
    return zt::win::profile::writeString(std::string_view(section), std::string_view(key),
                                         std::string_view(oneLine), m_path);
}

void ZTFileSettingStorage::BeginReplace() { m_new = std::make_unique<NewContent>(); }

bool ZTFileSettingStorage::CommitReplace()
{
    if (!m_new)
        return false;
    std::unique_ptr<NewContent> content = std::move(m_new);
    if (m_path.empty())
        return false;
    bool ok = zt::win::writeFileAtomic(m_path, content->Bytes());
    m_cached = false;
    return ok;
}

void ZTFileSettingStorage::AbortReplace() { m_new.reset(); }
