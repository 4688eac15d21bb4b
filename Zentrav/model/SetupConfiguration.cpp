#include "model/SetupConfiguration.h"

#include "model/SettingLayout.h"

#include "win/files.h"
#include "win/profile.h"

#include <filesystem>

namespace {

// Points a file storage at another path for one call and puts the old path back afterwards.
class PathSwap {
public:
    PathSwap(ZTReplaceableSettingStorage* storage, const std::string& path)
        : m_storage(storage), m_saved(storage->GetPath())
    {
        m_storage->SetPath(path);
    }
    ~PathSwap() { m_storage->SetPath(m_saved); }
    PathSwap(const PathSwap&) = delete;
    PathSwap& operator=(const PathSwap&) = delete;

private:
    ZTReplaceableSettingStorage* m_storage;
    std::string m_saved;
};

// Ends a replace that did not reach its commit (an exception while the tree was written).
class ReplaceGuard {
public:
    explicit ReplaceGuard(ZTReplaceableSettingStorage* storage) : m_storage(storage) { m_storage->BeginReplace(); }
    ~ReplaceGuard()
    {
        if (!m_done)
            m_storage->AbortReplace();
    }
    bool Commit()
    {
        m_done = true;
        return m_storage->CommitReplace();
    }
    ReplaceGuard(const ReplaceGuard&) = delete;
    ReplaceGuard& operator=(const ReplaceGuard&) = delete;

private:
    ZTReplaceableSettingStorage* m_storage;
    bool m_done = false;
};

bool isFileStorage(const ZTReplaceableSettingStorage* storage)
{
    return dynamic_cast<const ZTFileSettingStorage*>(storage) != nullptr;
}

} // namespace

ZTSetupConfiguration::ZTSetupConfiguration(const std::string& path, const std::string& rootName)
    : m_root(rootName)
{
    OpenStorage(path);
}

ZTSetupConfiguration::~ZTSetupConfiguration()
{
    CloseStorage();
}

std::optional<std::string> ZTSetupConfiguration::ResolveSetupPath(const std::string& path)
{
    if (path.empty())
        return std::nullopt;
    std::filesystem::path p(path);
    if (p.is_absolute())
        return path;
    auto folder = zt::win::ensureUserConfigFolder();
    if (!folder)
        return std::nullopt;
    return (*folder / p).string();
}

void ZTSetupConfiguration::OpenStorage(const std::string& path)
{
    CloseStorage();
    if (path.empty()) {
        m_storage = std::make_unique<ZTRegSettingStorage>();
        return;
    }
    if (auto file = ResolveSetupPath(path))
        m_storage = std::make_unique<ZTFileSettingStorage>(*file);
}

void ZTSetupConfiguration::CloseStorage()
{
    m_storage.reset();
}

bool ZTSetupConfiguration::Save(const std::optional<std::string>& path)
{
    if (!m_storage)
        return false;
    const bool file = isFileStorage(m_storage.get());
    std::optional<PathSwap> swap;
    if (path && file) {
        auto target = ResolveSetupPath(*path);
        if (!target)
            return false;
        swap.emplace(m_storage.get(), *target);
    }
    ReplaceGuard replace(m_storage.get());
    m_storage->Clear();
    m_root.Save(m_storage.get());
    if (file)
        m_storage->Write(zt::layout::kSignatureSection, zt::layout::kSignatureKey, zt::layout::kSignatureValue);
    return replace.Commit();
}

bool ZTSetupConfiguration::IsSignedFile(const std::string& path)
{
    // The rule Load applies: the whole value, not a C string of it, so that "Zentrav" followed by
    // a NUL and anything else is no signature.
    const std::optional<zt::win::ProfileDocument> file = zt::win::ProfileDocument::load(path);
    return file && file->value(zt::layout::kSignatureSection, zt::layout::kSignatureKey) ==
                       std::optional<std::string>(zt::layout::kSignatureValue);
}

bool ZTSetupConfiguration::Load(const std::optional<std::string>& path)
{
    m_refusedUnsigned = false;
    if (!m_storage)
        return false;
    std::optional<PathSwap> swap;
    if (path && isFileStorage(m_storage.get())) {
        auto source = ResolveSetupPath(*path);
        if (!source)
            return false;
        swap.emplace(m_storage.get(), *source);
    }
    if (!m_storage->Refresh())
        return false;
    // The check and the tree read the content just read, not a later version of the file (nor the
    // same one read again: a file changed moments ago is read anew at each look that is not held).
    const ZTReplaceableSettingStorage::HeldScope hold(m_storage.get());
    // Checked on the very content the tree is read from, by the rule of IsSignedFile.
    auto* file = dynamic_cast<ZTFileSettingStorage*>(m_storage.get());
    if (m_signatureRequired && file && file->HoldsFile() &&
        file->Read(zt::layout::kSignatureSection, zt::layout::kSignatureKey) != zt::layout::kSignatureValue) {
        m_refusedUnsigned = true;
        return false;
    }
    m_root.Load(m_storage.get());
    return true;
}

bool ZTSetupConfiguration::KeyExists(const std::string& key)
{
    return m_storage && m_storage->Exists(m_root.GetName(), key);
}

std::string ZTSetupConfiguration::GetStoragePath() const
{
    return m_storage ? m_storage->GetPath() : std::string();
}
