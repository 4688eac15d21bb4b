// Fuzz entry of the playback channels' readers of a folder: the count of a flat set of short names
// and the scan of a long-name tree of numbered sub-folders, over folders the input lays out. The
// first line is a short-name mask; every further line puts one entry in the channel's folder:
// "<n>/<name>" a file in sub-folder Folder.<n> (n from 0 to 9), "<name>" a file beside them,
// "L:<entry>" a symlink to itself, "P:<entry>" a FIFO, "D:<entry>" a folder. A count that is
// negative or not the consecutive run the entries give, a sub-folder counted that is not there, or a
// file name that is not an existing regular file of the set aborts.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model/ZTFileHelpers.h"
#include "model/ZTMultiFileChannel.h"
#include "fuzz_folder.h"
#include "win/files.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "playback set fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

constexpr std::size_t kMaxEntries = 64;

const fs::path& Scratch()
{
    static const fs::path folder = [] {
        fs::path made = ztfuzz::ScratchFolder("playbackset-fuzz");
        std::error_code ec;
        fs::create_directories(made, ec);
        return made;
    }();
    return folder;
}

using ztfuzz::UsableName;

void Lay(ztfuzz::Layout& layout, const fs::path& channel, std::string_view line)
{
    fs::path at = channel;
    char kind = 'F';
    if (line.size() > 2 && line[1] == ':' && (line[0] == 'L' || line[0] == 'P' || line[0] == 'D')) {
        kind = line[0];
        line.remove_prefix(2);
    }
    if (line.size() > 2 && line[0] >= '0' && line[0] <= '9' && line[1] == '/') {
        char sub[32];
        std::snprintf(sub, sizeof sub, "Folder.%05d", line[0] - '0');
        at /= sub;
        line.remove_prefix(2);
    }
    if (!UsableName(line) || !layout.Folder(at))
        return;
    at /= std::string(line);
    // A link points at itself.
    layout.Entry(kind, at, at);
}

void CheckTree(const fs::path& channel)
{
    ZTChannelLongNameTree tree(channel.string());
    const int count = tree.GetFileCount();
    if (count < 0)
        fail("a negative file count");
    if (tree.GetBuffer())
        fail("the folder-only channel loaded a file");
    for (int k = 1; k <= tree.GetFolderCount(); ++k) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%05d", k);
        if (!zt::win::folderExists(tree.GetRoot() + suffix))
            fail("a sub-folder counted that is not there", tree.GetRoot() + suffix);
    }
    for (int i = 0; i < std::min(count, 200); ++i) {
        std::string name;
        tree.GetFileName(&name, i, true);
        if (!name.empty() && !zt::win::fileExists(name))
            fail("a file name that is no regular file", name);
        if (!name.empty() && name.rfind(tree.GetRoot(), 0) != 0)
            fail("a file outside the set's sub-folders", name);
    }
}

void CheckFlat(const fs::path& channel, const std::string& mask)
{
    const auto star = mask.find('*');
    if (star == std::string::npos || !UsableName(mask))
        return;
    const int count = CountNumberedFiles((channel / mask).string());
    if (count < 0 || count > 10000)
        fail("a flat count outside 0-10000");
    // Every number below the count is the number of an entry the mask finds.
    std::vector<bool> seen(10000, false);
    for (const auto& e : zt::win::listFolder(channel, mask).value_or(std::vector<zt::win::FolderEntry>{}))
        if (const int n = NumberedFileIndex(e.name, star); n >= 0)
            seen[static_cast<std::size_t>(n)] = true;
    for (int i = 0; i < count; ++i)
        if (!seen[static_cast<std::size_t>(i)])
            fail("a counted number without its file", std::to_string(i));
    if (count < 10000 && seen[static_cast<std::size_t>(count)])
        fail("a run that ends before its last number", std::to_string(count));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ztfuzz::Layout layout(Scratch() / "DATE_TIME_CH01");
    const fs::path& channel = layout.Root();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at <= text.size() && lines.size() <= kMaxEntries;) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const std::string mask = lines.empty() ? std::string() : std::string(lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i)
        Lay(layout, channel, lines[i]);

    CheckFlat(channel, mask);
    CheckTree(channel);
    CheckTree(channel / "Folder.00001");
    return 0;
}
