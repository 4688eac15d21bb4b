#pragma once
// What the fuzz entries that lay out folders share: a scratch folder of the process's own, removed
// at exit, and the test of a line's name as one folder entry.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "testkit/fuzz_scratch.h"

namespace ztfuzz {

// The folder "<tag>" in the process's scratch folder (on /dev/shm where the machine has one: an
// input lays out a folder tree, made and removed again for each input).
inline std::filesystem::path ScratchFolder(const char* tag)
{
    return zt::fuzz::ScratchFolder() / tag;
}

// A name that makes exactly one entry of a folder.
inline bool UsableName(std::string_view name)
{
    return !name.empty() && name.size() < 200 && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The folder tree of one input, laid out below `root` and taken down again when the input is done.
// Each entry costs the one call that makes it and the one that removes it: what was made is
// removed in the reverse order, and only a tree that is not empty then (which nothing of the
// harness makes) is removed by a walk. An entry already there stays as it is (writing a plain file
// over a FIFO made earlier would block the harness itself in open()).
class Layout {
public:
    // Makes `root`, whose parent folder exists.
    explicit Layout(std::filesystem::path root) : m_root(std::move(root))
    {
        if (::mkdir(m_root.c_str(), 0700) != 0) {
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
            std::filesystem::create_directories(m_root, ec);
        }
    }
    ~Layout()
    {
        for (auto made = m_made.rbegin(); made != m_made.rend(); ++made)
            (void)(made->second ? ::rmdir(made->first.c_str()) : ::unlink(made->first.c_str()));
        if (::rmdir(m_root.c_str()) != 0) {
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
        }
    }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    const std::filesystem::path& Root() const { return m_root; }

    // Folder `at` below the root and the folders on its way; false when one of them cannot be made.
    bool Folder(const std::filesystem::path& at)
    {
        const std::string& path = at.native();
        const std::string& root = m_root.native();
        if (path == root || m_folders.count(path))
            return true;
        if (path.compare(0, root.size(), root) != 0 || path.size() <= root.size() || path[root.size()] != '/')
            return false;
        for (std::size_t slash = root.size(); slash != std::string::npos;) {
            const std::size_t next = path.find('/', slash + 1);
            const std::string step = path.substr(0, next);
            slash = next;
            if (m_folders.count(step))
                continue;
            if (::mkdir(step.c_str(), 0700) == 0)
                m_made.emplace_back(step, true);
            else if (errno != EEXIST)
                return false;
            m_folders.insert(step);
        }
        return true;
    }
    // 'L' a symbolic link to `target`, 'P' a FIFO, 'D' a folder, anything else a file of one byte.
    void Entry(char kind, const std::filesystem::path& at, const std::filesystem::path& target)
    {
        bool made = false;
        switch (kind) {
        case 'L': made = ::symlink(target.c_str(), at.c_str()) == 0; break;
        case 'P': made = ::mkfifo(at.c_str(), 0600) == 0; break;
        case 'D': made = ::mkdir(at.c_str(), 0700) == 0; break;
        default:
            if (const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); fd >= 0) {
                made = true;
                (void)!::write(fd, "x", 1);
                ::close(fd);
            }
        }
        if (made)
            m_made.emplace_back(at.native(), kind == 'D');
    }

private:
    std::filesystem::path m_root;
    std::vector<std::pair<std::string, bool>> m_made; // path, folder
    std::set<std::string> m_folders;
};

} // namespace ztfuzz
