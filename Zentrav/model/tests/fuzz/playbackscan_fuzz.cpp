// Fuzz entry of the playback panes' folder scan (auto-save runs of short names and split-file
// sub-folder trees), over a folder the input lays out. The first line is the file prefix; every
// further line puts one entry in the folder: "<sub>/<name>" a file in sub-folder <sub> (up to three levels), "<name>" a
// file in the folder itself, "L:<entry>" a symlink to the folder, "P:<entry>" a FIFO, "D:<entry>" a
// folder. A set whose first file is no regular file of the folder it names, a channel outside
// 0..64, a run of fewer than two files, a mask without exactly one '*' or a split set with no file
// aborts.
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

#include "model/ZTPlaybackScan.h"
#include "fuzz_folder.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {})
{
    std::fprintf(stderr, "playback scan fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

constexpr std::size_t kMaxEntries = 64;

const fs::path& Scratch()
{
    static const fs::path folder = [] {
        fs::path made = ztfuzz::ScratchFolder("playbackscan-fuzz");
        std::error_code ec;
        fs::create_directories(made, ec);
        return made;
    }();
    return folder;
}

using ztfuzz::UsableName;

void Place(ztfuzz::Layout& layout, const fs::path& root, std::string_view line)
{
    char kind = 'F';
    if (line.size() > 2 && line[1] == ':') {
        kind = line[0];
        line.remove_prefix(2);
    }
    fs::path at = root;
    for (int depth = 0; depth < 3; ++depth) {
        const auto slash = line.find('/');
        if (slash == std::string_view::npos)
            break;
        const std::string_view sub = line.substr(0, slash);
        if (!UsableName(sub))
            return;
        at /= std::string(sub);
        line.remove_prefix(slash + 1);
    }
    if (!UsableName(line) || !layout.Folder(at))
        return;
    at /= std::string(line);
    // A link points at the folder.
    layout.Entry(kind, at, root);
}

void Check(const std::vector<ZTPlaybackSet>& sets)
{
    for (const ZTPlaybackSet& s : sets) {
        std::error_code ec;
        if (!fs::is_regular_file(s.firstFile, ec))
            fail("first file is no regular file:", s.firstFile);
        if (s.kind == ZTPlaybackSet::Kind::AutoSave) {
            if (s.channel < 0 || s.channel > 64)
                fail("channel out of range:", s.name);
            if (s.files < 2)
                fail("a run of fewer than two files:", s.name);
            if (s.mask.find('*') == std::string::npos || s.mask.find('*') != s.mask.rfind('*'))
                fail("mask:", s.mask);
            if (s.firstFile.rfind(s.folder, 0) != 0)
                fail("first file outside its folder:", s.firstFile);
        } else if (s.files < 1) {
            fail("split set without files:", s.name);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ztfuzz::Layout layout(Scratch() / "scan");
    const fs::path& root = layout.Root();

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto firstEnd = text.find('\n');
    const std::string prefix(text.substr(0, std::min<std::size_t>(firstEnd, 32)));
    std::size_t entries = 0;
    for (std::size_t at = firstEnd == std::string_view::npos ? text.size() : firstEnd + 1;
         at < text.size() && entries < kMaxEntries; ++entries) {
        const auto end = text.find('\n', at);
        Place(layout, root, text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        at = end == std::string_view::npos ? text.size() : end + 1;
    }
    Check(ZTScanAutoSaveSets(root.string(), prefix, 4));
    Check(ZTScanSplitFileSets(root.string(), prefix));
    return 0;
}
