#include "model/ZTPlaybackScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "model/ZTFileHelpers.h"
#include "model/ZTMultiFileChannel.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxPlaybackChannel = 64;
constexpr std::string_view kExtension = ".sig";
// Longest run the scan counts (the largest 6-digit index + 1).
constexpr std::size_t kMaxRun = 1000000;

bool StartsWithNoCase(std::string_view text, std::string_view start)
{
    if (text.size() < start.size())
        return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(start[i])))
            return false;
    return true;
}

bool Digits(std::string_view text, int* value)
{
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

// Lists a folder once: each regular file whose name `onFile.Wants` goes to `onFile`, each
// sub-folder's name to `folders` when given; false when the folder cannot be read. Symbolic links
// count as what they point at; dangling links, devices, pipes and sockets are passed over. A name
// is judged before its kind is asked, and the kind comes from the listing itself where the file
// system gives it (a link is looked up), so entries of no interest cost no more than the listing
// and a folder of thousands of files is not looked at once more per file.
template <typename OnFile>
bool VisitFolder(const std::string& folder, OnFile&& onFile, std::vector<std::string>* folders)
{
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!listing)
        return false;
    const int at = ::dirfd(listing);
    const auto kindOf = [at](const dirent* e) -> unsigned char {
        if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
            return e->d_type;
        struct stat st{};
        if (::fstatat(at, e->d_name, &st, 0) != 0)
            return DT_UNKNOWN;
        return S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
    };
    while (const dirent* e = ::readdir(listing)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::optional<unsigned char> kind;
        if (onFile.Wants(name)) {
            kind = kindOf(e);
            if (*kind == DT_REG) {
                onFile(name);
                continue;
            }
        }
        if (folders && (kind ? *kind : kindOf(e)) == DT_DIR)
            folders->emplace_back(name);
    }
    ::closedir(listing);
    return true;
}

void ScanAutoSaveFolder(const std::string& folder, const std::string& prefix, int indexDigits,
                        std::vector<ZTPlaybackSet>* out, std::vector<std::string>* subFolders)
{
    // Per channel: which indexes are present and the name of index 0 as it is on disk.
    struct Found {
        std::vector<bool> present; // by index; an index is at most 9 digits, bounded below
        std::string first;
    };
    std::map<int, Found> channels;
    struct {
        const std::string& prefix;
        int indexDigits;
        std::map<int, Found>& channels;
        int index = 0, channel = 0;
        // Parsing first: a name that is no auto-save name needs no look at its kind.
        bool Wants(std::string_view name) { return ZTParseAutoSaveName(name, prefix, indexDigits, &index, &channel); }
        void operator()(std::string_view name)
        {
            Found& f = channels[channel];
            // Only the run from index 0 counts, and no folder holds more entries than that: an
            // index beyond the names seen so far cannot extend the run yet, so a sparse huge index
            // costs nothing.
            if (static_cast<std::size_t>(index) < kMaxRun) {
                if (static_cast<std::size_t>(index) >= f.present.size())
                    f.present.resize(static_cast<std::size_t>(index) + 1, false);
                f.present[static_cast<std::size_t>(index)] = true;
            }
            if (index == 0 && f.first.empty())
                f.first = name;
        }
    } onFile{prefix, indexDigits, channels};
    if (!VisitFolder(folder, onFile, subFolders))
        return;
    for (const auto& [channel, f] : channels) {
        int run = 0;
        while (static_cast<std::size_t>(run) < f.present.size() && f.present[static_cast<std::size_t>(run)])
            ++run;
        if (run <= 1)
            continue;
        ZTPlaybackSet set;
        set.kind = ZTPlaybackSet::Kind::AutoSave;
        set.folder = folder;
        set.channel = channel;
        set.files = run;
        set.firstFile = folder + f.first;
        set.mask = f.first;
        set.mask.replace(prefix.size(), static_cast<std::size_t>(indexDigits), "*");
        char label[16];
        std::snprintf(label, sizeof label, "Ch %02d", channel);
        set.name = folder + label;
        out->push_back(std::move(set));
    }
}

// The immediate sub-folders of a folder, sorted by name; none when it cannot be read.
std::vector<std::string> SubFolders(const std::string& folder)
{
    struct {
        bool Wants(std::string_view) { return false; }
        void operator()(std::string_view) {}
    } noFiles;
    std::vector<std::string> names;
    VisitFolder(folder, noFiles, &names);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

int ZTAutoSaveIndexDigits(int maxRecords)
{
    int digits = 1;
    for (int v = maxRecords - 1; v >= 10; v /= 10)
        ++digits;
    return digits;
}

std::string ZTFolderWithSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

bool ZTParseAutoSaveName(std::string_view name, std::string_view prefix, int indexDigits, int* index, int* channel)
{
    if (indexDigits < 1 || indexDigits > 9)
        return false;
    const std::size_t length = prefix.size() + static_cast<std::size_t>(indexDigits) + 2 + kExtension.size();
    // The set is replayed through a mask with one '*' that the channel matches as a pattern: a name
    // holding a pattern character of its own cannot be named that way.
    if (name.find_first_of("*?") != std::string_view::npos)
        return false;
    if (name.size() != length || !StartsWithNoCase(name, prefix) ||
        !StartsWithNoCase(name.substr(name.size() - kExtension.size()), kExtension))
        return false;
    int i = 0, c = 0;
    if (!Digits(name.substr(prefix.size(), static_cast<std::size_t>(indexDigits)), &i) ||
        !Digits(name.substr(prefix.size() + static_cast<std::size_t>(indexDigits), 2), &c) || c > kMaxPlaybackChannel)
        return false;
    *index = i;
    *channel = c;
    return true;
}

std::vector<ZTPlaybackSet> ZTScanAutoSaveSets(const std::string& folderIn, const std::string& prefix, int indexDigits)
{
    std::vector<ZTPlaybackSet> sets;
    const std::string folder = ZTFolderWithSlash(NormalizePath(folderIn));
    if (folder.empty())
        return sets;
    // The folder's own listing also names its sub-folders: each folder is listed once.
    std::vector<std::string> subFolders;
    ScanAutoSaveFolder(folder, prefix, indexDigits, &sets, &subFolders);
    std::sort(subFolders.begin(), subFolders.end());
    for (const std::string& sub : subFolders)
        ScanAutoSaveFolder(folder + sub + "/", prefix, indexDigits, &sets, nullptr);
    return sets;
}

std::vector<ZTPlaybackSet> ZTScanSplitFileSets(const std::string& folderIn, const std::string& prefix)
{
    std::vector<ZTPlaybackSet> sets;
    const std::string folder = ZTFolderWithSlash(NormalizePath(folderIn));
    if (folder.empty())
        return sets;
    for (const std::string& sub : SubFolders(folder)) {
        ZTChannelLongNameTree tree(folder + sub);
        std::string first;
        tree.GetFileName(&first, 0, true);
        if (tree.GetFileCount() == 0 || first.empty())
            continue;
        const std::string firstName = fs::path(first).filename().string();
        if (!StartsWithNoCase(firstName, prefix))
            continue;
        ZTPlaybackSet set;
        set.kind = ZTPlaybackSet::Kind::SplitFile;
        set.name = sub;
        set.folder = folder + sub;
        set.firstFile = first;
        set.files = tree.GetFileCount();
        sets.push_back(std::move(set));
    }
    return sets;
}

std::string ZTAutoSaveFileName(const std::string& mask, int index, int indexDigits)
{
    const auto star = mask.find('*');
    if (star == std::string::npos || index < 0)
        return {};
    char digits[16];
    std::snprintf(digits, sizeof digits, "%0*d", std::clamp(indexDigits, 1, 9), index);
    std::string name = mask;
    name.replace(star, 1, digits);
    return name;
}
