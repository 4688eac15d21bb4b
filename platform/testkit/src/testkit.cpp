/*
 * Gives tests a private folder tree and fixtures that undo themselves. One root folder is made per
 * process on first use; the temporary folders and the redirected environment all lie below it. The
 * scoped types change the file system or environment in their constructor and put it back in their
 * destructor, so nested ones unwind in reverse order.
 */
#include "testkit/testkit.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace zt::testkit {

namespace {
// Keeps folder names apart within one process, also across threads: the same tag gives "t-1234-0",
// then "t-1234-1".
std::atomic<unsigned> g_counter{0};

fs::path makeRoot()
{
    const char* base = std::getenv("ZT_TEST_TMP");
    fs::path dir = base && *base ? fs::path(base) : fs::temp_directory_path();
    std::string templ = (dir / "zentrav-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `templ` holds the real name afterwards.
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot create the test sandbox in " + dir.string());
    return fs::path(templ);
}
} // namespace

const fs::path& sandboxRoot()
{
    static const fs::path root = makeRoot();
    // Every test process makes one root: an empty one goes with the process, so runs do not fill
    // the temporary folder. What a test left inside stays for a look.
    static const bool cleanup = [] {
        // Registered once `root` is constructed, so at exit this runs before `root` is destroyed.
        // rmdir refuses a folder that still has entries.
        std::atexit([] { ::rmdir(sandboxRoot().c_str()); });
        return true;
    }();
    (void)cleanup;
    return root;
}

TempDir::TempDir(const std::string& tag)
{
    path_ = sandboxRoot() / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(g_counter++));
    fs::create_directories(path_);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

FullFileSystem::FullFileSystem(fs::path folder) : folder_(std::move(folder))
{
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0700") != 0) {
        why_ = "a tmpfs cannot be mounted here (" + std::string(std::strerror(errno)) + ")";
        return;
    }
    mounted_ = true;
}

FullFileSystem::~FullFileSystem()
{
    // MNT_DETACH takes the mount out of the tree even while a file in it is still open, where a
    // plain unmount would fail as busy.
    if (mounted_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

bool FullFileSystem::fill()
{
    if (!mounted_)
        return false;
    const int fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, '\0');
    ssize_t n = 0;
    // A short write still counts as progress; the loop ends when a write takes nothing or fails.
    while ((n = ::write(fd, block.data(), block.size())) > 0) {
    }
    // errno is read before close, which may overwrite it. Another error than ENOSPC does not count
    // as full.
    const bool full = n < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name))
{
    // Copied before the change below, since setenv may invalidate the pointer. An empty `old_`
    // means the variable was unset, which differs from set to "".
    if (const char* v = std::getenv(name_.c_str()))
        old_ = v;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<SpecialFile> makeSpecialFiles(const fs::path& dir)
{
    std::vector<SpecialFile> out;
    const fs::path fifo = dir / "special.fifo";
    // mkfifo fails on an existing name, so a second call with the same `dir` throws.
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make FIFO " + fifo.string());
    out.push_back({"FIFO", fifo});
    const fs::path folder = dir / "special.folder";
    fs::create_directories(folder);
    out.push_back({"folder", folder});
    out.push_back({"endless device", "/dev/zero"});
    out.push_back({"missing", dir / "special.missing"});
    // Root reads a file whatever its mode, so the unreadable case exists only for other users.
    if (::geteuid() != 0) {
        const fs::path locked = dir / "special.unreadable";
        writeFile(locked, "[system 1]\n");
        ::chmod(locked.c_str(), 0);
        out.push_back({"unreadable", locked});
    }
    return out;
}

void enterSandbox()
{
    // The root is fixed before TMPDIR and ZT_TEST_TMP change below, so it stays where it is; a
    // child process that makes its own root puts it under this one's "tmp".
    const fs::path& root = sandboxRoot();
    for (const char* sub : {"config", "cache", "run", "tmp", "home"}) {
        fs::create_directories(root / sub);
        ::chmod((root / sub).c_str(), 0700);
    }
    ::setenv("ZENTRAV_REGISTRY", (root / "config" / "registry").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
    ::setenv("ZT_TEST_TMP", (root / "tmp").c_str(), 1);
}

} // namespace zt::testkit
