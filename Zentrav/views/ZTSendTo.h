#pragma once
// The Send To entries of the displays' channel menu: the user's Send To folder
// ($XDG_CONFIG_HOME/zentrav/SendTo) holds symbolic links to programs or folders; each link that
// resolves to an executable file or a folder becomes one entry, in name order, at most 32. The
// folder is read once per run (the application keeps the chain); menus copy the chain.
//
// Sending a channel: it is saved as "ZTW_<name>.sig" in the user's private temporary folder, then
// copied into a folder target or handed to a program target as its one argument.
//
// GUI thread only.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "uicore/ids.h"
#include "win/files.h"

class QMenu;
class ZTChannel;

namespace ztsendto {
// One id per entry: 5011 + index.
inline constexpr int kMaxEntries = 32;
inline constexpr zt::ui::CommandId First{5011};
inline constexpr zt::ui::CommandId Last{5011 + kMaxEntries - 1};
} // namespace ztsendto

// One entry of the chain. Deleting any entry deletes the whole chain.
class ZTSendToItem {
public:
    // The first entry (index 0).
    ZTSendToItem(std::string targetPath, std::string menuText);
    ~ZTSendToItem();
    ZTSendToItem(const ZTSendToItem&) = delete;
    ZTSendToItem& operator=(const ZTSendToItem&) = delete;

    // A new entry after `after` (index + 1); null when `after` already has a next entry.
    static ZTSendToItem* Append(ZTSendToItem* after, std::string targetPath, std::string menuText);

    // The entry of that index, walking from this one; null when the chain has none.
    const ZTSendToItem* Find(int index) const;
    bool GetTargetPath(int index, std::string* out) const;
    bool GetMenuText(int index, std::string* out) const;
    bool GetWorkingDirectory(int index, std::string* out) const;
    void SetWorkingDirectory(std::string folder) { m_workingDirectory = std::move(folder); }
    int GetIndex() const { return m_index; }

private:
    ZTSendToItem* m_next = nullptr;
    ZTSendToItem* m_previous = nullptr;
    std::string m_targetPath;
    std::string m_menuText;
    std::string m_workingDirectory;
    int m_index = 0;
};

// The user's Send To folder (never created here).
std::filesystem::path ZTSendToFolder();
// Reads the folder into a new chain (its last entry); null when it yields no entry. A link that
// dangles or points at neither an executable file nor a folder is skipped; hidden names too.
std::unique_ptr<ZTSendToItem> ZTReadSendToItems(const std::filesystem::path& folder);
// The text of a link's menu item: its name up to its last '.'.
std::string ZTSendToMenuText(const std::string& fileName);

// Replaces the sub-menu's placeholder by one item per entry of the chain (id 5011 + index).
// Non-zero when the sub-menu got at least one item.
int BuildSendToMenu(QMenu* submenu, const ZTSendToItem* chain);

// The file name a channel is sent under: "ZTW_" + the name, every byte other than A-Z, a-z, 0-9,
// '.', '_' and '-' turned into '_', + ".sig".
std::string ZTSendToFileName(const std::string& channelName);
// That file in `folder`; nullopt when the path would leave the folder.
std::optional<std::filesystem::path> ZTSendToFileIn(const std::filesystem::path& folder, const std::string& channelName);
// That file in the user's private temporary folder; nullopt (with the reason) when the folder
// cannot be had or the path would leave it.
std::optional<std::filesystem::path> ZTSendToTempPath(const std::string& channelName, zt::win::FileError* why = nullptr);

// Sends the channel to entry `index` of the chain: saves it in the private temporary folder, then
// copies it into a folder target or starts a program target on it. A failed save has shown its
// own message; a failed copy shows the system's error text. True when the file was handed on.
bool ZTSendChannelTo(ZTChannel* channel, const ZTSendToItem* chain, int index);
