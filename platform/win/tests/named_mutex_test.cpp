/*
 * Checks named mutexes between processes, between threads and on disk. The process tests start the
 * lock holder program, learn from one line on a pipe that it owns the mutex, and end it with
 * SIGKILL. The thread tests open a name and follow its ownership from thread to thread. The folder
 * tests point XDG_RUNTIME_DIR or HOME at temporary folders and plant pages, links and bad folders
 * there before they open a mutex. The process and thread tests set no such folder, so a mutex name
 * of their own is what keeps them apart.
 */
#include "win/named_mutex.h"
#include "win/wait.h"

#include "testkit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Handed to the child, so that it sees the same XDG_RUNTIME_DIR and HOME and finds the same lock
// file for a name.
extern char** environ;

using namespace zt::win;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kDriverMutex = "ZentravDriverAccessSerialization_Mutex";

// The thread sanitizer reports every unlock of a mutex the calling thread does not hold, before the
// mutex refuses it: the checks that a release without ownership is refused run without it only.
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
// This test has an #if of its own because a preprocessor without __has_feature could not parse the
// call, even behind a defined() on the same line.
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// The lock holder program as a second process; killed at scope end if still running.
class Holder {
public:
    // Starts the child with the write end of a pipe as its stdout. When the pipe fails, both
    // members stay -1 and firstLine gives an empty line at its limit, since poll passes over a
    // negative descriptor. When only the spawn fails, firstLine meets the end of the pipe at once.
    explicit Holder(const std::string& name)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string prog = ZT_LOCK_HOLDER;
        // posix_spawn takes pointers to non-const char but does not change the strings, so the
        // cast on the name is harmless.
        char* argv[] = {prog.data(), const_cast<char*>(name.c_str()), nullptr};
        // A failed spawn may leave anything in pid_; -1 makes kill() do nothing.
        if (posix_spawn(&pid_, prog.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // With the parent's write end closed above, a child that ends early shows as end of file,
        // and firstLine need not wait out its limit.
        out_ = fds[0];
    }
    ~Holder()
    {
        kill();
        if (out_ >= 0)
            ::close(out_);
    }

    // The first line the child writes, waiting at most `limit`.
    std::string firstLine(std::chrono::milliseconds limit = 10s)
    {
        std::string line;
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            // Short slices of 100 ms let the loop look at the deadline again; an interrupted poll
            // is simply tried again.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char c;
            // One byte at a time, so nothing after the newline is taken from the pipe. End of file
            // and a read error end the line too, which makes a child that died silently give "".
            if (::read(out_, &c, 1) != 1 || c == '\n')
                break;
            line += c;
        }
        return line;
    }

    // SIGKILL leaves the child no chance to release the mutex itself. waitpid then makes sure it
    // is gone before the caller goes on, and clearing pid_ turns the destructor's second call into
    // nothing.
    void kill()
    {
        // A pid of 0 or -1 would send the signal to the whole process group or to every process we
        // may signal.
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

} // namespace

// A holder killed in another process gives the next waiter a plain object(0), unlike a thread that
// ends in this process, which OwnerThreadEndingPassesItOnAsAbandoned expects to see as abandoned.
TEST(NamedMutexProcesses, SecondProcessHoldsUntilItIsKilled)
{
    Holder holder(kDriverMutex);
    // Must come before the waits below: until the child says "held", this process could still win
    // the mutex.
    ASSERT_EQ(holder.firstLine(), "held");

    std::string error;
    NamedMutex m = NamedMutex::open(kDriverMutex, &error);
    ASSERT_TRUE(m.valid()) << error;
    const auto t0 = Clock::now();
    EXPECT_EQ(m.wait(100), WaitResult::timeout());
    const auto waited = Clock::now() - t0;
    EXPECT_GE(waited, 100ms);
    // The lower bound is exact, the upper one only tells a timeout from a hang on a loaded
    // machine.
    EXPECT_LT(waited, 2s);

    holder.kill();
    EXPECT_EQ(m.wait(2000), WaitResult::object(0)) << "a dead holder's lock is freed";
    EXPECT_TRUE(m.release());
}

TEST(NamedMutexProcesses, HolderInThisProcessBlocksAnotherProcess)
{
    NamedMutex m = NamedMutex::open("ZentravProcessOrderTest");
    ASSERT_TRUE(m.valid());
    ASSERT_EQ(m.wait(0), WaitResult::object(0));
    {
        // The child blocks in its wait without writing, so 300 ms of silence means it is waiting;
        // "held" may only come after the release.
        Holder holder("ZentravProcessOrderTest");
        EXPECT_EQ(holder.firstLine(300ms), "") << "the child must not get the lock while we hold it";
        EXPECT_TRUE(m.release());
        EXPECT_EQ(holder.firstLine(), "held");
    }
}

TEST(NamedMutexProcesses, ThreadEndingWithTheLockFreesItForOtherProcesses)
{
    NamedMutex m = NamedMutex::open("ZentravThreadDeathTest");
    ASSERT_TRUE(m.valid());
    // ASSERT_EQ returns from the lambda only: a failure is recorded, but the test goes on. The
    // join makes sure that the owning thread has ended before the child starts.
    std::thread([&] { ASSERT_EQ(m.wait(0), WaitResult::object(0)); }).join();
    {
        Holder holder("ZentravThreadDeathTest");
        EXPECT_EQ(holder.firstLine(), "held") << "no thread here holds the lock any more";
        EXPECT_EQ(m.wait(50), WaitResult::timeout());
    }
    // The end of the scope above killed the child. The result is object(0), not abandoned, as the
    // child has owned the mutex since the thread died.
    EXPECT_EQ(m.wait(2000), WaitResult::object(0));
    EXPECT_TRUE(m.release());
}

// Ownership belongs to the thread and the name, not to the handle: one wait through a and one
// through b make a recursion of two, which needs two releases.
TEST(NamedMutexThreads, OneObjectPerNameWithOwnershipAndRecursion)
{
    NamedMutex a = NamedMutex::open("ZentravThreadTest");
    NamedMutex b = NamedMutex::open("ZentravThreadTest");
    ASSERT_TRUE(a.valid() && b.valid());
    ASSERT_EQ(a.wait(0), WaitResult::object(0));
    ASSERT_EQ(b.wait(0), WaitResult::object(0)) << "the same object: the owner takes it again";

    WaitResult other;
    bool otherRelease = true;
    std::thread([&] {
        other = b.wait(30);
        // otherRelease starts as true, so the check below fails unless this line ran. Under the
        // thread sanitizer the left side is already false and release is not called.
        otherRelease = !kThreadSanitizer && a.release();
    }).join();
    EXPECT_EQ(other, WaitResult::timeout());
    EXPECT_FALSE(otherRelease) << "a non-owner cannot release";

    EXPECT_TRUE(a.release());
    EXPECT_TRUE(b.release());
    if (!kThreadSanitizer) {
        EXPECT_FALSE(a.release());
    }
    std::thread([&] {
        other = b.wait(0);
        // The thread that took the mutex must also release it, or its end would leave the mutex
        // abandoned.
        b.release();
    }).join();
    EXPECT_EQ(other, WaitResult::object(0));
}

TEST(NamedMutexThreads, OwnerThreadEndingPassesItOnAsAbandoned)
{
    NamedMutex m = NamedMutex::open("ZentravAbandonTest");
    ASSERT_TRUE(m.valid());
    std::thread([&] { m.wait(0); }).join();
    // An abandoned result still makes the caller the owner, so one release must succeed, and the
    // wait after it gives a plain object(0) again.
    EXPECT_EQ(m.wait(1000), WaitResult::abandoned(0));
    EXPECT_TRUE(m.release());
    if (!kThreadSanitizer) {
        EXPECT_FALSE(m.release()) << "the dead owner's recursion does not pass on";
    }
    EXPECT_EQ(m.wait(0), WaitResult::object(0));
    EXPECT_TRUE(m.release());
}

// A lock file whose mutex was held when the machine went down (a file outside a tmpfs) has no
// owner left to free it, and a file another build wrote holds no mutex of this layout: either is
// made again rather than waited for or refused.
TEST(NamedMutexFolder, AMutexOfAnEarlierBootOrAForeignFileIsMadeAgain)
{
    zt::testkit::TempDir home("home");
    // Without a runtime folder the lock files go below HOME, here the temporary one.
    zt::testkit::ScopedEnv noRun("XDG_RUNTIME_DIR", std::nullopt);
    zt::testkit::ScopedEnv env("HOME", home.path().string());
    auto readAll = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto writeAll = [](const fs::path& p, const std::string& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << bytes;
        // Flushed before the stream is tested, since bytes still in the buffer would hide a failed
        // write.
        return bool(out.flush());
    };
    std::string boot = readAll("/proc/sys/kernel/random/boot_id");
    if (boot.empty())
        GTEST_SKIP() << "the kernel names no boot";
    // Drops the line end: 36 characters and '\n' are erased from index 36. The page holds the id
    // without it.
    boot.erase(boot.find_last_not_of('\n') + 1);

    // The page of a mutex held by this (living) thread, as the file keeps it.
    std::string held;
    {
        NamedMutex m = NamedMutex::open("ZentravHeldPage");
        ASSERT_TRUE(m.valid());
        ASSERT_EQ(m.wait(0), WaitResult::object(0));
        // Read between wait and release, so that the bytes show the mutex as owned.
        held = readAll(NamedMutex::lockFilePath("ZentravHeldPage"));
        EXPECT_TRUE(m.release());
    }
    const size_t at = held.find(boot);
    ASSERT_NE(at, std::string::npos) << "the page names the boot it was made in";
    std::string earlier = held;
    std::string other = boot;
    // Changes one digit to another valid one, "0..." to "1..." and "a..." to "0...". The length
    // stays, so the replace below moves nothing else in the page and only the boot differs.
    other[0] = other[0] == '0' ? '1' : '0';
    earlier.replace(at, other.size(), other);

    // `held` is the expected outcome: the unchanged page must still count as owned, the other two
    // must open as free mutexes.
    const struct {
        const char* name;
        std::string bytes;
        bool held;
    } cases[] = {
        {"ZentravSameBootPage", held, true},
        {"ZentravEarlierBootPage", earlier, false},
        {"ZentravForeignPage", std::string(4096, '\xA5'), false},
    };
    for (const auto& c : cases) {
        // Written before the name is first opened, so open meets an existing file. The folder is
        // there since the open of ZentravHeldPage.
        ASSERT_TRUE(writeAll(NamedMutex::lockFilePath(c.name), c.bytes));
        std::string error;
        NamedMutex m = NamedMutex::open(c.name, &error);
        ASSERT_TRUE(m.valid()) << c.name << ": " << error;
        WaitResult other;
        // Another thread of this process: the page's owner (this thread) lives on.
        std::thread([&] {
            other = m.wait(c.held ? 50 : 0);
            if (other.acquired())
                m.release();
        }).join();
        EXPECT_EQ(other, c.held ? WaitResult::timeout() : WaitResult::object(0)) << c.name;
    }
}

TEST(NamedMutexFolder, LockFileIsNeverFollowedThroughASymlink)
{
    zt::testkit::TempDir run("run");
    ::chmod(run.path().c_str(), 0700);
    zt::testkit::ScopedEnv env("XDG_RUNTIME_DIR", run.path().string());
    const fs::path lock = NamedMutex::lockFilePath("ZentravSymlinkTest");
    ASSERT_EQ(lock.parent_path(), run.path() / "zentrav");
    fs::create_directory(lock.parent_path());
    ::chmod(lock.parent_path().c_str(), 0700);
    // The target does not exist, so an open that followed the link and created the file would show
    // up here.
    const fs::path target = run.path() / "victim";
    fs::create_symlink(target, lock);

    std::string error;
    EXPECT_FALSE(NamedMutex::open("ZentravSymlinkTest", &error).valid());
    EXPECT_NE(error.find("lock file"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(target)) << "nothing was created through the link";
}

TEST(NamedMutexFolder, UnsafeRuntimeFoldersAreRefused)
{
    struct Case {
        const char* what;
        // False when the case cannot be set up here.
        std::function<bool(const fs::path& folder, const fs::path& base)> prepare;
        // Part of the expected error, so that a case passes only when it is refused for its own
        // fault.
        const char* reason;
    };
    const Case cases[] = {
        {"0777 folder", [](const fs::path& f, const fs::path&) {
             // chmod sets the mode afterwards because the umask takes bits away from the mode a
             // folder is created with.
             fs::create_directory(f);
             ::chmod(f.c_str(), 0777);
             return true;
         }, "written by other users"},
        {"group-writable folder", [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0770);
             return true;
         }, "written by other users"},
        {"symlinked folder", [](const fs::path& f, const fs::path& base) {
             // The real folder is private and our own, so the link is the only thing left to
             // refuse.
             fs::create_directory(base / "elsewhere");
             ::chmod((base / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(base / "elsewhere", f);
             return true;
         }, "cannot open the runtime folder"},
        {"folder of another user", [](const fs::path& f, const fs::path&) {
             fs::create_directory(f);
             ::chmod(f.c_str(), 0700);
             return ::chown(f.c_str(), 65534, 65534) == 0; // needs privileges
         }, "another user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zt::testkit::TempDir run("run");
        ::chmod(run.path().c_str(), 0700);
        zt::testkit::ScopedEnv env("XDG_RUNTIME_DIR", run.path().string());
        if (!c.prepare(run.path() / "zentrav", run.path()))
            continue;
        std::string error;
        EXPECT_FALSE(NamedMutex::open("ZentravFolderTest", &error).valid());
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(fs::exists(run.path() / "elsewhere" / "ZentravFolderTest.lock"));
    }
}

TEST(NamedMutexFolder, FallsBackToThePrivateCacheFolder)
{
    zt::testkit::TempDir home("home");
    zt::testkit::ScopedEnv noRun("XDG_RUNTIME_DIR", std::nullopt);
    zt::testkit::ScopedEnv env("HOME", home.path().string());
    std::string error;
    NamedMutex m = NamedMutex::open("Zentrav/Fallback\\Test", &error);
    ASSERT_TRUE(m.valid()) << error;
    const fs::path folder = home.path() / ".cache" / "zentrav" / "run";
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const fs::path lock = NamedMutex::lockFilePath("Zentrav/Fallback\\Test");
    EXPECT_EQ(lock.parent_path(), folder) << "a slash in the name stays inside the folder";
    EXPECT_TRUE(fs::exists(lock));
    // Two names that differ only in a replaced character must not share one lock file.
    EXPECT_NE(NamedMutex::lockFilePath("a/b"), NamedMutex::lockFilePath("a_b"));
    EXPECT_EQ(m.wait(0), WaitResult::object(0));
    EXPECT_TRUE(m.release());

    EXPECT_FALSE(NamedMutex::open("", &error).valid());
    EXPECT_FALSE(NamedMutex::open(std::string(300, 'x'), &error).valid());
}
