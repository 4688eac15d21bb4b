// Fuzz harness of the Send To folder: the input is a list of link names (separated by NUL bytes;
// a name's first byte also chooses where its link leads: a folder, an executable, a plain file or
// nowhere). Whatever the folder holds, the chain has at most 32 entries in name order, each leading
// to a folder or an executable, its texts are the names up to their last dot, and the file a
// channel of any of those names is sent under stays in the private temporary folder.
#include "views/ZTSendTo.h"

#include "testkit/fuzz_scratch.h"
#include "win/files.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> names(1);
    for (std::size_t i = 0; i < size && names.size() <= 48; ++i) {
        if (data[i] == '\0')
            names.emplace_back();
        else
            names.back() += static_cast<char>(data[i]);
    }

    // The links' targets, the private temporary folder and the Send To folder are made once; the
    // Send To folder's links change with each input.
    static const fs::path dir = [] {
        const fs::path d = zt::fuzz::ScratchFolder();
        ::setenv("TMPDIR", d.c_str(), 1);
        fs::create_directories(d / "target");
        std::ofstream(d / "tool") << "#!/bin/sh\n";
        fs::permissions(d / "tool", fs::perms::owner_all);
        std::ofstream(d / "plain") << "text";
        return d;
    }();
    // Where every channel's file is to go, as the program's private temporary folder is found once.
    static const fs::path privateFolder = [] {
        const std::optional<fs::path> folder = zt::win::privateTempFolder();
        if (!folder)
            std::abort();
        return *folder;
    }();
    static const fs::path sendTo = [] {
        const fs::path f = dir / "SendTo";
        fs::create_directories(f);
        return f;
    }();
    static const std::string folder = sendTo.string() + "/";
    static const char* const kTargets[] = {"target", "tool", "plain", "missing"};
    static const std::vector<std::string> targets = [] {
        std::vector<std::string> t;
        for (const char* name : kTargets)
            t.push_back((dir / name).string());
        return t;
    }();

    // The links this input names; a name's first byte chooses its target, so a name given twice
    // is the same link.
    std::set<std::string> wanted;
    for (const std::string& name : names) {
        // The channel's file name, whatever the name.
        const std::string file = ZTSendToFileName(name);
        if (file.rfind("ZTW_", 0) != 0 || file.size() != name.size() + 8)
            std::abort();
        for (char c : file)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-'))
                std::abort();
        // The folder is found alike for every name: once for the input, below.
        const std::optional<fs::path> path = ZTSendToFileIn(privateFolder, name);
        if (!path || path->parent_path() != privateFolder || path->filename() != file)
            std::abort();
        if (ZTSendToMenuText(name) != name.substr(0, std::min(name.size(), name.rfind('.'))))
            std::abort();

        if (name.empty() || name.size() > 200 || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        wanted.insert(name);
    }
    const std::optional<fs::path> sent = ZTSendToTempPath(names.front());
    if (!sent || *sent != privateFolder / ZTSendToFileName(names.front()))
        std::abort();

    // The Send To folder keeps the links of the input before that this one names again and loses
    // the others, so that an input costs only the links it changes.
    static std::set<std::string> made;
    for (auto it = made.begin(); it != made.end();) {
        if (wanted.count(*it)) {
            ++it;
            continue;
        }
        if (::unlink((folder + *it).c_str()) != 0)
            std::abort();
        it = made.erase(it);
    }
    std::set<std::string> usable;
    std::set<std::string> texts; // of the usable links
    for (const std::string& name : wanted) {
        const int which = static_cast<unsigned char>(name[0]) % 4;
        if (!made.count(name)) {
            if (::symlink(targets[which].c_str(), (folder + name).c_str()) != 0)
                continue;
            made.insert(name);
        }
        if (name[0] != '.' && which < 2) { // a folder or an executable
            usable.insert(name);
            texts.insert(ZTSendToMenuText(name));
        }
    }

    std::unique_ptr<ZTSendToItem> chain = ZTReadSendToItems(sendTo);
    if (usable.empty() != (chain == nullptr))
        std::abort();
    int count = 0;
    for (int i = 0; chain && i < 40; ++i) {
        std::string text, target;
        if (!chain->GetMenuText(i, &text))
            break;
        if (!texts.count(text))
            std::abort();
        if (!chain->GetTargetPath(i, &target) || !(zt::win::folderExists(target) || zt::win::fileExists(target)))
            std::abort();
        ++count;
    }
    if (count > ztsendto::kMaxEntries || (chain && count != std::min<int>(ztsendto::kMaxEntries, usable.size())))
        std::abort();
    return 0;
}
