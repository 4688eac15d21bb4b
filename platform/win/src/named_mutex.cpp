#include "win/named_mutex.h"
#include "win/sync.h"
#include "win/wait.h"

#include "sync_detail.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zt::win {

namespace detail {

struct NamedMutexState {
    std::string key;
    int fd = -1;
    Mutex local = Mutex::create(false);
    // Both only touched by the thread that owns `local`.
    std::uint32_t depth = 0;
    bool fileLocked = false;

    // The owner thread ended holding the mutex: other processes may have the lock at once, as on
    // the platform where an abandoned mutex is free for every waiter.
    static void ownerEnded(void* context)
    {
        auto* s = static_cast<NamedMutexState*>(context);
        s->depth = 0;
        if (s->fileLocked) {
            ::flock(s->fd, LOCK_UN);
            s->fileLocked = false;
        }
    }

    NamedMutexState() { setAbandonHook(local, &NamedMutexState::ownerEnded, this); }

    ~NamedMutexState()
    {
        // The mutex object may outlive this state in the list of a thread that still owns it.
        setAbandonHook(local, nullptr, nullptr);
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace detail

namespace {

using detail::NamedMutexState;
using SteadyClock = std::chrono::steady_clock;

struct Names {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<NamedMutexState>> byPath;
};

Names& names()
{
    static Names* n = new Names; // never destroyed: mutexes may be used while the process exits
    return *n;
}

void setError(std::string* error, std::string text)
{
    if (error)
        *error = std::move(text);
}

std::string errnoText(int e)
{
    return std::strerror(e);
}

// The home folder, from $HOME or else the password database.
std::filesystem::path homeFolder()
{
    if (const char* h = std::getenv("HOME"); h && *h == '/')
        return h;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return result->pw_dir;
    return {};
}

// The runtime folder and the folders above it that we may create.
struct FolderPlan {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> create;
};

FolderPlan runtimeFolderPlan()
{
    FolderPlan plan;
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') {
        plan.folder = std::filesystem::path(x) / "zentrav";
        plan.create = {plan.folder};
        return plan;
    }
    std::filesystem::path home = homeFolder();
    if (home.empty())
        return plan;
    plan.folder = home / ".cache" / "zentrav" / "run";
    plan.create = {home / ".cache", home / ".cache" / "zentrav", plan.folder};
    return plan;
}

// Lock file names keep letters, digits, '_', '-' and inner dots; every other byte becomes %XX, so
// two names never share a file and no name can reach outside the folder.
std::string encodeName(std::string_view name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '-' || (c == '.' && i != 0);
        if (plain) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

constexpr std::size_t kMaxFileName = 200;

int openRuntimeFolder(const FolderPlan& plan, std::string* error)
{
    for (const auto& dir : plan.create) {
        if (::mkdir(dir.c_str(), 0700) == 0) {
            ::chmod(dir.c_str(), 0700); // whatever the umask left
        } else if (errno != EEXIST) {
            setError(error, "cannot create the runtime folder " + dir.string() + ": " + errnoText(errno));
            return -1;
        }
    }
    int fd = ::open(plan.folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setError(error, "cannot open the runtime folder " + plan.folder.string() + ": " + errnoText(errno));
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        setError(error, "the runtime folder " + plan.folder.string() + " is not a folder");
    } else if (st.st_uid != ::geteuid()) {
        setError(error, "the runtime folder " + plan.folder.string() + " belongs to another user");
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        setError(error, "the runtime folder " + plan.folder.string() + " may be written by other users");
    } else {
        return fd;
    }
    ::close(fd);
    return -1;
}

int openLockFile(int dirFd, const std::string& fileName, const std::filesystem::path& path, std::string* error)
{
    int fd = ::openat(dirFd, fileName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        setError(error, "cannot open the lock file " + path.string() + ": " + errnoText(errno));
        return -1;
    }
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        setError(error, "the lock file " + path.string() + " is not a plain file of this user");
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::filesystem::path NamedMutex::lockFilePath(std::string_view name)
{
    if (name.empty())
        return {};
    const std::string file = encodeName(name) + ".lock";
    if (file.size() > kMaxFileName)
        return {};
    FolderPlan plan = runtimeFolderPlan();
    if (plan.folder.empty())
        return {};
    return plan.folder / file;
}

NamedMutex NamedMutex::open(std::string_view name, std::string* error)
{
    NamedMutex m;
    if (name.empty()) {
        setError(error, "a named mutex needs a name");
        return m;
    }
    const std::string file = encodeName(name) + ".lock";
    if (file.size() > kMaxFileName) {
        setError(error, "the mutex name is too long");
        return m;
    }
    FolderPlan plan = runtimeFolderPlan();
    if (plan.folder.empty()) {
        setError(error, "there is no runtime folder: neither XDG_RUNTIME_DIR nor a home folder is known");
        return m;
    }
    const std::filesystem::path path = plan.folder / file;

    Names& n = names();
    std::lock_guard guard(n.lock);
    for (auto it = n.byPath.begin(); it != n.byPath.end();)
        it = it->second.expired() ? n.byPath.erase(it) : std::next(it);
    // Folder and file are checked on every open, also when the process already has the object.
    int dirFd = openRuntimeFolder(plan, error);
    if (dirFd < 0)
        return m;
    if (auto existing = n.byPath[path.string()].lock()) {
        ::close(dirFd);
        m.state_ = std::move(existing);
        return m;
    }
    int fd = openLockFile(dirFd, file, path, error);
    ::close(dirFd);
    if (fd < 0)
        return m;
    auto state = std::make_shared<NamedMutexState>();
    state->key = path.string();
    state->fd = fd;
    n.byPath[state->key] = state;
    m.state_ = std::move(state);
    return m;
}

WaitResult NamedMutex::wait(std::uint32_t timeoutMs) const
{
    if (!state_)
        return WaitResult::failed();
    NamedMutexState& s = *state_;
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);

    WaitResult r = waitOne(s.local, timeoutMs);
    if (!r.acquired())
        return r;
    const bool abandoned = r.kind == WaitResult::Kind::Abandoned;
    if (!s.fileLocked) {
        for (;;) {
            const int rc = ::flock(s.fd, timeoutMs == INFINITE ? LOCK_EX : LOCK_EX | LOCK_NB);
            if (rc == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                s.local.release();
                return WaitResult::failed();
            }
            const auto now = SteadyClock::now();
            if (now >= deadline) {
                s.local.release();
                return WaitResult::timeout();
            }
            std::this_thread::sleep_for(std::min<SteadyClock::duration>(deadline - now, std::chrono::milliseconds(2)));
        }
        s.fileLocked = true;
    }
    ++s.depth;
    return abandoned ? WaitResult::abandoned(0) : WaitResult::object(0);
}

bool NamedMutex::release() const
{
    if (!state_)
        return false;
    NamedMutexState& s = *state_;
    if (!detail::ownedByCurrentThread(s.local) || s.depth == 0)
        return false;
    if (--s.depth == 0) {
        ::flock(s.fd, LOCK_UN);
        s.fileLocked = false;
    }
    return s.local.release();
}

} // namespace zt::win
