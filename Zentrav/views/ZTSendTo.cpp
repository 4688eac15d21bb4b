#include "views/ZTSendTo.h"

#include "model/ZTChannel.h"
#include "ui/menu.h"
#include "uicore/uiservices.h"
#include "win/files.h"

#include <QMenu>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// ---- the chain ----

ZTSendToItem::ZTSendToItem(std::string targetPath, std::string menuText)
    : m_targetPath(std::move(targetPath)), m_menuText(std::move(menuText))
{
}

ZTSendToItem* ZTSendToItem::Append(ZTSendToItem* after, std::string targetPath, std::string menuText)
{
    if (!after || after->m_next)
        return nullptr;
    auto* item = new ZTSendToItem(std::move(targetPath), std::move(menuText));
    item->m_index = after->m_index + 1;
    item->m_previous = after;
    after->m_next = item;
    return item;
}

ZTSendToItem::~ZTSendToItem()
{
    // Each neighbour is unlinked before it goes, so its own destructor frees nothing more: the
    // chain goes in one pass either way, however long it is.
    for (ZTSendToItem* n = m_next; n;) {
        ZTSendToItem* following = n->m_next;
        n->m_next = n->m_previous = nullptr;
        delete n;
        n = following;
    }
    for (ZTSendToItem* p = m_previous; p;) {
        ZTSendToItem* preceding = p->m_previous;
        p->m_next = p->m_previous = nullptr;
        delete p;
        p = preceding;
    }
    m_next = m_previous = nullptr;
}

const ZTSendToItem* ZTSendToItem::Find(int index) const
{
    const ZTSendToItem* item = this;
    while (item && item->m_index != index)
        item = item->m_index < index ? item->m_next : item->m_previous;
    return item;
}

bool ZTSendToItem::GetTargetPath(int index, std::string* out) const
{
    const ZTSendToItem* item = Find(index);
    if (item)
        *out = item->m_targetPath;
    return item != nullptr;
}

bool ZTSendToItem::GetMenuText(int index, std::string* out) const
{
    const ZTSendToItem* item = Find(index);
    if (item)
        *out = item->m_menuText;
    return item != nullptr;
}

bool ZTSendToItem::GetWorkingDirectory(int index, std::string* out) const
{
    const ZTSendToItem* item = Find(index);
    if (item)
        *out = item->m_workingDirectory;
    return item != nullptr;
}

// ---- the folder ----

fs::path ZTSendToFolder() { return zt::win::userConfigFolder() / "SendTo"; }

std::string ZTSendToMenuText(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

namespace {

// Where a link leads, when it leads to something that can take a file: a folder or an executable
// regular file. Dangling links, loops and anything else give an empty path. What the link leads
// to is known from the folder's listing (which follows links), so that only a usable entry has
// its path resolved.
// Resolving a path looks at every folder on the way; the links of one folder mostly lead into a
// few folders, so the resolved folders are kept for the scan (`resolved`) and a target that is
// no link itself is its resolved folder and its name.
fs::path UsableTarget(const fs::path& folder, const zt::win::FolderEntry& entry,
                      std::map<std::string, fs::path>& resolved)
{
    if (!entry.isFolder && !entry.isFile)
        return {};
    const fs::path link = folder / entry.name;
    // Anything but a link has no text to read.
    char text[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), text, sizeof text);
    if (length < 0)
        return {};
    if (!entry.isFolder && ::access(link.c_str(), X_OK) != 0)
        return {};
    struct stat st{};
    std::error_code ec;
    if (length > 0 && static_cast<size_t>(length) < sizeof text) {
        const fs::path to(std::string(text, static_cast<size_t>(length)));
        const fs::path path = to.is_absolute() ? to : folder / to;
        const fs::path file = path.filename();
        if (!file.empty() && file != "." && file != ".." && ::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            const fs::path from = path.parent_path();
            auto at = resolved.find(from.native());
            if (at == resolved.end()) {
                fs::path parent = fs::canonical(from, ec);
                if (!ec)
                    at = resolved.emplace(from.native(), std::move(parent)).first;
            }
            if (at != resolved.end())
                return at->second / file;
        }
    }
    // A chain of links, or a name that only the whole path makes sense of.
    fs::path target = fs::canonical(link, ec);
    if (ec)
        return {};
    return target;
}

} // namespace

std::unique_ptr<ZTSendToItem> ZTReadSendToItems(const fs::path& folder)
{
    const std::optional<std::vector<zt::win::FolderEntry>> entries = zt::win::listFolder(folder, "*");
    if (!entries)
        return nullptr;
    ZTSendToItem* first = nullptr;
    ZTSendToItem* last = nullptr;
    int count = 0;
    std::map<std::string, fs::path> resolved;
    for (const zt::win::FolderEntry& entry : *entries) {
        if (count >= ztsendto::kMaxEntries)
            break;
        // Hidden names (and "." and "..") are no entries: their text would be empty.
        if (entry.name.empty() || entry.name[0] == '.')
            continue;
        const fs::path target = UsableTarget(folder, entry, resolved);
        if (target.empty())
            continue;
        const std::string text = ZTSendToMenuText(entry.name);
        if (!first) {
            first = last = new ZTSendToItem(target.string(), text);
        } else {
            last = ZTSendToItem::Append(last, target.string(), text);
        }
        ++count;
    }
    return std::unique_ptr<ZTSendToItem>(last);
}

int BuildSendToMenu(QMenu* submenu, const ZTSendToItem* chain)
{
    if (!submenu)
        return 0;
    zt::ui::deleteMenuItem(submenu, 0); // the resource's placeholder
    if (!chain)
        return 0;
    int filled = 0;
    for (int index = 0; index < ztsendto::kMaxEntries; ++index) {
        std::string text;
        if (!chain->GetMenuText(index, &text))
            break;
        zt::ui::insertMenuItem(submenu, index, text, zt::ui::CommandId{ztsendto::First.value + static_cast<uint32_t>(index)});
        ++filled;
    }
    return filled;
}

// ---- sending ----

std::string ZTSendToFileName(const std::string& channelName)
{
    std::string name;
    name.reserve(channelName.size() + 8);
    name = "ZTW_";
    for (const char c : channelName) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-';
        name += keep ? c : '_';
    }
    return name + ".sig";
}

std::optional<fs::path> ZTSendToFileIn(const fs::path& folder, const std::string& channelName)
{
    const std::string name = ZTSendToFileName(channelName);
    // The name keeps no separator and is never "." or "..", so it names a file in the folder itself;
    // the check keeps it so should the rules change.
    if (name.find('/') != std::string::npos || name == "." || name == "..")
        return std::nullopt;
    return folder / name;
}

std::optional<fs::path> ZTSendToTempPath(const std::string& channelName, zt::win::FileError* why)
{
    const std::optional<fs::path> folder = zt::win::privateTempFolder(why);
    if (!folder)
        return std::nullopt;
    std::optional<fs::path> file = ZTSendToFileIn(*folder, channelName);
    if (!file && why)
        *why = zt::win::FileError::InvalidName;
    return file;
}

namespace {

// The whole file into `target`, replacing what is there only once every byte is written.
zt::win::FileError CopyWhole(const fs::path& source, const fs::path& target)
{
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return zt::win::fileErrorFromErrno(errno);
    zt::win::AtomicFileWriter out(target);
    std::vector<char> chunk(1 << 20);
    zt::win::FileError error = zt::win::FileError::None;
    while (out.ok()) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = zt::win::fileErrorFromErrno(errno);
            break;
        }
        if (n == 0)
            break;
        out.write(chunk.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    if (error == zt::win::FileError::None && (!out.ok() || !out.commit()))
        error = out.error() != zt::win::FileError::None ? out.error() : zt::win::FileError::Io;
    return error;
}

void ShowError(const std::string& what, zt::win::FileError error)
{
    zt::ui::messageBox(what + "\n" + zt::win::toString(error), {}, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Error);
}

} // namespace

bool ZTSendChannelTo(ZTChannel* channel, const ZTSendToItem* chain, int index)
{
    if (!channel)
        return false;
    zt::win::FileError why = zt::win::FileError::None;
    const std::optional<fs::path> path = ZTSendToTempPath(channel->GetName(), &why);
    if (!path) {
        ShowError("Cannot make the temporary folder.", why);
        return false;
    }
    const fs::path& file = *path;
    const std::string name = file.filename().string();
    if (!channel->SaveSignalFile(file.string(), 0, false, false))
        return false;

    std::string target;
    if (!chain || !chain->GetTargetPath(index, &target) || target.empty())
        return false;
    std::string workingFolder;
    chain->GetWorkingDirectory(index, &workingFolder);

    if (zt::win::folderExists(target)) {
        const zt::win::FileError error = CopyWhole(file, fs::path(target) / name);
        if (error != zt::win::FileError::None) {
            ShowError("Cannot copy " + name + " to " + target + ".", error);
            return false;
        }
        return true;
    }
    std::optional<fs::path> cwd;
    if (!workingFolder.empty())
        cwd = fs::path(workingFolder);
    const std::optional<zt::win::StartedProgram> started = zt::win::startProgram({target, file.string()}, cwd);
    if (!started)
        return false;
    zt::win::detachProgram(*started);
    return true;
}
