#include "win/named_mutex.h"
#include "win/sync.h"
#include "win/wait.h"
#include "sync_detail.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zt::win {

namespace detail {

// The lock file, mapped: a robust, recursive mutex shared by every process that maps it. Taking it
// while nobody holds it costs no system call; the kernel marks it when its owner thread or process
// ends holding it, and the next taker repairs it. A mutex the file kept from before the machine
// started (a file outside a tmpfs, held when the power went) has no owner to mark it: it is made
// again.
struct SharedMutexPage {
    std::atomic<std::uint32_t> magic;
    std::uint32_t layout;               // the page's size: another build's page is refused
    std::atomic<std::int32_t> ownerPid; // the process whose thread took it last
    std::uint32_t reserved;
    // The kernel's boot id (its text, 40 bytes) when the mutex was made. Words, each written and
    // read as an atomic: a process that finds the page ready by this boot's id, without the
    // folder's lock, takes the mutex made before the words were written as made.
    std::atomic<std::uint64_t> boot[5];
    // On a cache line of its own: straddling two, beside the owner's process id that every taker
    // writes, each take and release moved both lines between the threads that wait for it, and
    // four threads taking it in turn ran at a third of a std::mutex's pace.
    alignas(64) pthread_mutex_t mutex;
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the page is shared between processes");

constexpr std::uint32_t kPageMagic = 0x4D4E545Au; // "ZTNM"
constexpr std::size_t kPageBytes = 4096;
static_assert(sizeof(SharedMutexPage) <= kPageBytes);

struct NamedMutexState {
    std::string key;
    SharedMutexPage* page = nullptr;

    ~NamedMutexState()
    {
        if (page)
            ::munmap(page, kPageBytes);
    }
};

} // namespace detail

namespace {

using detail::NamedMutexState;

// Tries of a contended wait before it sleeps.
constexpr int kSpins = 200;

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

using detail::kPageBytes;
using detail::kPageMagic;
using detail::SharedMutexPage;

constexpr std::size_t kBootWords = sizeof(SharedMutexPage::boot) / sizeof(SharedMutexPage::boot[0]);
using BootWords = std::array<std::uint64_t, kBootWords>;

// This boot of the machine, as the kernel names it, in the page's words; zero where it does not say.
const BootWords& bootId()
{
    static const BootWords id = [] {
        std::array<char, sizeof(BootWords)> text{};
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            const ssize_t n = ::read(fd, text.data(), text.size() - 1);
            ::close(fd);
            if (n <= 0)
                text.fill(0);
        }
        BootWords words{};
        std::memcpy(words.data(), text.data(), sizeof words);
        return words;
    }();
    return id;
}

bool pageReady(const SharedMutexPage* page)
{
    if (page->magic.load(std::memory_order_acquire) != kPageMagic ||
        page->layout != static_cast<std::uint32_t>(sizeof(SharedMutexPage)))
        return false;
    // A page made again in this boot was ready in an earlier one: its magic may still read as
    // made. At least one word of the id differs between two boots, and reading the new one
    // (acquire) pairs with its writing (release), after the mutex was made.
    for (std::size_t i = 0; i < kBootWords; ++i)
        if (page->boot[i].load(std::memory_order_acquire) != bootId()[i])
            return false;
    return true;
}

void lockFolder(int dirFd, int op)
{
    while (::flock(dirFd, op) != 0 && errno == EINTR) {
    }
}

// Maps the lock file and makes its mutex on first use. The first opener makes it under a lock on
// the folder, so that two processes never both make one; a page that is already made is taken as
// it is.
SharedMutexPage* mapPage(int dirFd, int fd, const std::filesystem::path& path, std::string* error)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        setError(error, "cannot read the lock file " + path.string() + ": " + errnoText(errno));
        return nullptr;
    }
    bool folderLocked = false;
    if (st.st_size < static_cast<off_t>(kPageBytes)) {
        lockFolder(dirFd, LOCK_EX);
        folderLocked = true;
        if (::fstat(fd, &st) != 0 ||
            (st.st_size < static_cast<off_t>(kPageBytes) && ::ftruncate(fd, static_cast<off_t>(kPageBytes)) != 0)) {
            setError(error, "cannot size the lock file " + path.string() + ": " + errnoText(errno));
            lockFolder(dirFd, LOCK_UN);
            return nullptr;
        }
    }
    void* at = ::mmap(nullptr, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        setError(error, "cannot map the lock file " + path.string() + ": " + errnoText(errno));
        if (folderLocked)
            lockFolder(dirFd, LOCK_UN);
        return nullptr;
    }
    auto* page = static_cast<SharedMutexPage*>(at);
    if (!pageReady(page) && !folderLocked) {
        lockFolder(dirFd, LOCK_EX);
        folderLocked = true;
    }
    bool ok = pageReady(page);
    if (!ok) {
        // A new file, a mutex of an earlier boot, or one that a build of another layout made (it
        // cannot share a mutex with this build anyway): nobody that this process could exclude
        // uses it.
        page->magic.store(0, std::memory_order_relaxed);
        pthread_mutexattr_t attr;
        ok = pthread_mutexattr_init(&attr) == 0;
        ok = ok && pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
             pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
             pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
             pthread_mutex_init(&page->mutex, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
        if (ok) {
            page->layout = static_cast<std::uint32_t>(sizeof(SharedMutexPage));
            page->ownerPid.store(0, std::memory_order_relaxed);
            // A process that checks the page without the folder's lock takes it as ready once it
            // reads this boot's id: the mutex is made before.
            for (std::size_t i = 0; i < kBootWords; ++i)
                page->boot[i].store(bootId()[i], std::memory_order_release);
            page->magic.store(kPageMagic, std::memory_order_release);
        }
    }
    if (folderLocked)
        lockFolder(dirFd, LOCK_UN);
    if (!ok) {
        setError(error, "cannot make the mutex in the lock file " + path.string());
        ::munmap(at, kPageBytes);
        return nullptr;
    }
    return page;
}

// This process's id, asked once (every call of getpid is a system call) and again in a forked
// child.
std::atomic<std::int32_t> g_pid{0};

std::int32_t processId()
{
    std::int32_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        static const bool hooked = [] {
            return ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(0, std::memory_order_relaxed); }) == 0;
        }();
        (void)hooked;
        pid = static_cast<std::int32_t>(::getpid());
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

// A pause the processor takes as a spin-wait hint.
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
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
    SharedMutexPage* page = fd >= 0 ? mapPage(dirFd, fd, path, error) : nullptr;
    ::close(dirFd);
    if (fd >= 0)
        ::close(fd); // the mapping stays
    if (!page)
        return m;
    auto state = std::make_shared<NamedMutexState>();
    state->key = path.string();
    state->page = page;
    n.byPath[state->key] = state;
    m.state_ = std::move(state);
    return m;
}

WaitResult NamedMutex::wait(std::uint32_t timeoutMs) const
{
    if (!state_)
        return WaitResult::failed();
    SharedMutexPage& page = *state_->page;
    pthread_mutex_t* m = &page.mutex;
    int rc = pthread_mutex_trylock(m);
    if (rc == EBUSY && timeoutMs != 0) {
        // Holders keep it for a driver call of microseconds: a short spin is cheaper than
        // sleeping and being woken.
        for (int i = 0; i < kSpins && rc == EBUSY; ++i) {
            cpuRelax();
            rc = pthread_mutex_trylock(m);
        }
        if (rc == EBUSY) {
            if (timeoutMs == INFINITE) {
                rc = pthread_mutex_lock(m);
            } else {
                // The lock's own deadline is on the wall clock, which may be set or slewed while
                // it waits: a wait that ends before its time on the steady clock waits on for the
                // rest. (pthread_mutex_clocklock would take a steady deadline, but the thread
                // sanitizer does not see it take the lock.)
                const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
                do {
                    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::max(end - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero()));
                    timespec now{};
                    clock_gettime(CLOCK_REALTIME, &now);
                    const timespec deadline = detail::after(now, left.count());
                    rc = pthread_mutex_timedlock(m, &deadline);
                } while (rc == ETIMEDOUT && std::chrono::steady_clock::now() < end);
            }
        }
    }
    const std::int32_t self = processId();
    switch (rc) {
    case 0:
        page.ownerPid.store(self, std::memory_order_relaxed);
        return WaitResult::object(0);
    case EOWNERDEAD: {
        // Its owner ended holding it. A thread of this process passes it on as abandoned; a
        // process that died simply frees it, as the kernel frees a dead process's file lock.
        pthread_mutex_consistent(m);
        const std::int32_t previous = page.ownerPid.exchange(self, std::memory_order_relaxed);
        return previous == self ? WaitResult::abandoned(0) : WaitResult::object(0);
    }
    case EBUSY:
    case ETIMEDOUT:
        return WaitResult::timeout();
    default:
        return WaitResult::failed();
    }
}

bool NamedMutex::release() const
{
    return state_ && pthread_mutex_unlock(&state_->page->mutex) == 0;
}

} // namespace zt::win
