#pragma once
// A settings tree together with the storage it is kept in, built for one save or one restore.
// An empty path selects the registry (the last configuration); any other path a setup file. A
// relative path names a file in the user's configuration folder ($XDG_CONFIG_HOME/zentrav, made
// with mode 0700 when missing), so the bare default "ZentravAS.asf" lives there; an absolute path
// is used as given.
//
// Saving: build nodes below GetRoot(), assign the values, Save(). The storage's old content is
// replaced in one step by the modified part of the tree and, in a file, the signature section
// written last; when that cannot be done the old content stays exactly as it was and Save returns
// false. Restoring: declare the expected nodes below GetRoot() without assigning them, Load(),
// then read back each value whose IsRestored() is true.
#include "model/SettingStorages.h"
#include "model/SettingValue.h"

#include <memory>
#include <optional>
#include <string>

class ZTSetupConfiguration {
public:
    // The root node named rootName, then OpenStorage(path).
    ZTSetupConfiguration(const std::string& path, const std::string& rootName);
    // CloseStorage, then the whole tree goes.
    virtual ~ZTSetupConfiguration();
    ZTSetupConfiguration(const ZTSetupConfiguration&) = delete;
    ZTSetupConfiguration& operator=(const ZTSetupConfiguration&) = delete;

    // Chooses the storage for path (see above), replacing any open one. When the configuration
    // folder that a relative path needs cannot be made, there is no storage afterwards.
    virtual void OpenStorage(const std::string& path);
    // Drops the storage, if there is one.
    virtual void CloseStorage();

    // Saves the tree; with a path, into that file instead of the storage's own (the storage's path
    // is put back afterwards; the registry ignores the path). True when the whole save is in place;
    // false with no storage, no usable path, or when the new content could not be put in place.
    // Entries the storage refuses (see SettingStorages.h) are left out without failing the save.
    bool Save(const std::optional<std::string>& path = std::nullopt);
    // Restores the tree; a path as for Save. A missing file restores nothing and is not a failure;
    // false with no storage, no usable path, a file that exists but cannot be read, or a file that
    // is not signed as ours (IsSignedFile); nothing is restored then. Whether the last Load refused
    // an unsigned file: WasRefusedUnsigned.
    bool Load(const std::optional<std::string>& path = std::nullopt);
    bool WasRefusedUnsigned() const { return m_refusedUnsigned; }
    // Files of other kinds saved through this class (the auto-save settings) are read whether or
    // not they carry the signature; what they lack keeps its default.
    void SetSignatureRequired(bool required) { m_signatureRequired = required; }

    // Whether the setup file at path carries the signature entry whose whole value is exactly the
    // program's text (bytes after a NUL included; Load refuses by the same rule).
    static bool IsSignedFile(const std::string& path);
    // What the user is told, with Retry and Cancel, when a chosen file is refused for its
    // signature (string 1102).
    static constexpr char kInvalidSetupMessage[] =
        "The setup selected does not have a valid format. \nSelect a new setup or quit.";

    // Whether the storage holds key in the root's own section.
    bool KeyExists(const std::string& key);
    // The file of a file storage; empty for the registry and without storage.
    std::string GetStoragePath() const;

    ZTCompositeSettingValue* GetRoot() { return &m_root; }
    // The storage, or null when none could be opened.
    ZTPersistentSettingStorage* GetStorage() const { return m_storage.get(); }

    // The file a setup path names: absolute paths as given, relative ones in the user's
    // configuration folder (made when missing). nullopt for an empty path or when the folder
    // cannot be made.
    static std::optional<std::string> ResolveSetupPath(const std::string& path);

private:
    ZTCompositeSettingValue m_root;
    std::unique_ptr<ZTReplaceableSettingStorage> m_storage;
    bool m_refusedUnsigned = false;
    bool m_signatureRequired = true;
};
