/*
 * Exercises the file layer against real folders: where configuration and temporary files go, how
 * saves replace a file, what reads and folder creation refuse, how listings match and sort, and
 * how child programs and output sinks behave. Nearly every test works in its own TempDir and
 * points the code at it through environment variables set for a scope. Environment, umask and
 * sinks are shared by the whole process, so scoped objects put them back at the end of a block.
 * Failures are checked through both the empty or false result and the FileError passed out beside
 * it.
 */
#include "win/files.h"

#include "testkit/testkit.h"
#include "win/sinks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace zt::win;
using zt::testkit::readFile;
using zt::testkit::ScopedEnv;
using zt::testkit::TempDir;
using zt::testkit::writeFile;
namespace fs = std::filesystem;

namespace {

// Uses lstat, so a symlink reports its own mode and not its target's. The mask drops the file type
// and keeps the permission, setuid, setgid and sticky bits. If lstat fails, the expectation is
// recorded and the zeroed struct yields 0.
mode_t modeOf(const fs::path& p)
{
    struct stat st{};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Keeps the order of the entries, so a comparison with an expected list checks the sorting as well
// as the matching.
std::vector<std::string> names(const std::vector<FolderEntry>& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name);
    return out;
}

} // namespace

TEST(Folders, ExecutableFolderHoldsThisProgram)
{
    fs::path dir = executableFolder();
    ASSERT_FALSE(dir.empty());
    // Ties the test to the name of its own binary: if the build target is renamed, this string
    // must follow.
    EXPECT_TRUE(fs::exists(dir / "win_files_test"));
}

TEST(Folders, ConfigFolderFollowsTheEnvironment)
{
    TempDir d{"cfg"};
    {
        ScopedEnv x("XDG_CONFIG_HOME", (d / "xdg").string());
        // The folder is worked out before anything exists on disk; the ensure call below then has
        // to make both xdg and the folder in it.
        EXPECT_EQ(userConfigFolder(), d / "xdg" / "zentrav");
        auto made = ensureUserConfigFolder();
        ASSERT_TRUE(made);
        EXPECT_TRUE(folderExists(*made));
        EXPECT_EQ(modeOf(*made), 0700u);
    }
    // An unset variable and a relative path must both fall back to .config below HOME. An empty
    // optional stands for unset.
    for (std::optional<std::string> xdg : {std::optional<std::string>(), std::optional<std::string>("relative/dir")}) {
        ScopedEnv x("XDG_CONFIG_HOME", xdg);
        ScopedEnv h("HOME", (d / "home").string());
        EXPECT_EQ(userConfigFolder(), d / "home" / ".config" / "zentrav") << xdg.value_or("<unset>");
    }
}

TEST(Folders, ConfigFilesTakeOnlyRelativeNamesBelowTheFolder)
{
    TempDir d{"cfgfile"};
    ScopedEnv x("XDG_CONFIG_HOME", d.path().string());
    EXPECT_EQ(userConfigFile("ZentravAS.asf"), d / "zentrav" / "ZentravAS.asf");
    EXPECT_EQ(userConfigFile("User/setup.ini"), d / "zentrav" / "User" / "setup.ini");
    // Names that are empty, absolute or climb out are refused. In a/../../b the first .. only
    // cancels a, and the second leaves the folder, so looking at the start of the name is not
    // enough.
    for (const char* bad : {"", "/etc/passwd", "../escape", "a/../../b", ".."}) {
        // Starts afresh for each name, so the InvalidName of the previous round cannot pass for
        // this one's.
        FileError why = FileError::None;
        EXPECT_FALSE(userConfigFile(bad, &why)) << bad;
        EXPECT_EQ(why, FileError::InvalidName) << bad;
    }
}

TEST(TempFiles, PrivateFolderIsOursAlone)
{
    TempDir d{"tmp"};
    ScopedEnv t("TMPDIR", d.path().string());
    auto dir = privateTempFolder();
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, d / ("zentrav-" + std::to_string(::geteuid())));
    EXPECT_EQ(modeOf(*dir), 0700u);
    // The second call finds the folder already there and must accept it as its own rather than
    // move to another name.
    EXPECT_EQ(privateTempFolder(), dir) << "the same folder every time";

    TempDir other{"tmp2"};
    {
        ScopedEnv t2("TMPDIR", other.path().string());
        EXPECT_EQ(privateTempFolder(), other / ("zentrav-" + std::to_string(::geteuid())))
            << "the folder follows $TMPDIR";
    }
    EXPECT_EQ(privateTempFolder(), dir);
}

TEST(TempFiles, ANameTakenByOthersIsNeverUsed)
{
    struct Case {
        const char* label;
        // The lambdas below capture nothing, which is what lets them convert to this plain
        // function pointer.
        void (*plant)(const fs::path& name, const fs::path& elsewhere);
    };
    const std::vector<Case> cases = {
        {"symlink to another folder",
         [](const fs::path& n, const fs::path& other) { fs::create_symlink(other, n); }},
        {"folder open to everyone",
         [](const fs::path& n, const fs::path&) {
             // The umask cuts down the mode a folder is created with, so the chmod that follows is
             // what really opens it to everyone.
             fs::create_directory(n);
             ::chmod(n.c_str(), 0777);
         }},
        {"plain file", [](const fs::path& n, const fs::path&) { writeFile(n, "x"); }},
    };
    for (const auto& c : cases) {
        TempDir d{"planted"};
        fs::create_directory(d / "elsewhere");
        ScopedEnv t("TMPDIR", d.path().string());
        fs::path name = d / ("zentrav-" + std::to_string(::geteuid()));
        // The name has to be taken before the first call under this TMPDIR, so that the code meets
        // it while choosing its folder.
        c.plant(name, d / "elsewhere");

        auto dir = privateTempFolder();
        ASSERT_TRUE(dir) << c.label;
        // A taken name is not repaired or reused: the call still succeeds, but with a private
        // folder of another name.
        EXPECT_NE(*dir, name) << c.label;
        EXPECT_EQ(modeOf(*dir), 0700u) << c.label;
        auto f = createPrivateTempFile("x.sig");
        ASSERT_TRUE(f) << c.label;
        // The file must land in the same substitute folder that the call above returned, so the
        // choice has to hold from one call to the next.
        EXPECT_EQ(f->parent_path(), *dir) << c.label;
        // In the symlink case a file here would mean that the link had been followed.
        EXPECT_TRUE(fs::is_empty(d / "elsewhere")) << c.label;
    }
}

TEST(TempFiles, ExclusiveFilesReplaceWhatIsThereWithoutFollowingLinks)
{
    TempDir d{"excl"};
    ScopedEnv t("TMPDIR", d.path().string());
    auto f = createPrivateTempFile("ZTW Ch 01.sig");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->filename(), "ZTW Ch 01.sig");
    EXPECT_EQ(modeOf(*f), 0600u);
    EXPECT_EQ(fs::file_size(*f), 0u);

    // A user name with a path in it stays inside the folder.
    auto g = createPrivateTempFile("../../etc/evil");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->parent_path(), f->parent_path());

    // An older file of that name is replaced; a link planted there is replaced, its target untouched.
    writeFile(*f, "old contents");
    auto again = createPrivateTempFile("ZTW Ch 01.sig");
    ASSERT_TRUE(again);
    EXPECT_EQ(fs::file_size(*again), 0u);
    writeFile(d / "victim", "keep");
    // create_symlink fails on a name that exists, so the file goes first and the link takes its
    // place.
    fs::remove(*f);
    fs::create_symlink(d / "victim", *f);
    ASSERT_TRUE(createPrivateTempFile("ZTW Ch 01.sig"));
    // The name must now be a file of its own. Opening the link and truncating it would have
    // emptied the victim, which the next line rules out.
    EXPECT_FALSE(fs::is_symlink(*f));
    EXPECT_EQ(readFile(d / "victim"), "keep");
}

TEST(Names, SanitizedNamesAreSingleSafeNames)
{
    struct Case {
        std::string in, out;
    };
    // Separators, reserved characters and control characters each become one underscore, while
    // trailing dots and blanks are dropped. A name with nothing usable left becomes a single
    // underscore. The byte 0xB5 is not valid UTF-8 on its own and still passes unchanged, and 300
    // characters are cut to 255, the usual Linux limit for a name. The string with the NUL is
    // given its length of 14, since it would otherwise end at the NUL.
    const std::vector<Case> cases = {
        {"Ch 01", "Ch 01"},
        {"ZTW Math (Ch 01 + Ch 02).sig", "ZTW Math (Ch 01 + Ch 02).sig"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {std::string("tab\there\nnul\0x", 14), "tab_here_nul_x"},
        {"..", "_"},
        {".", "_"},
        {"", "_"},
        {"name. . ", "name"},
        {"\xb5V range", "\xb5V range"},
        {std::string(300, 'a'), std::string(255, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sanitizeFileName(c.in), c.out) << c.in;
}

TEST(AtomicWrite, WritesWholeFilesAndKeepsModesAndLinks)
{
    TempDir d{"atomic"};
    fs::path f = d / "out.txt";
    ASSERT_TRUE(writeFileAtomic(f, "first"));
    EXPECT_EQ(readFile(f), "first");

    ::chmod(f.c_str(), 0604);
    // The length is passed because the text holds a NUL: 6 + 1 + 5 = 12 bytes. The mode 0604 set
    // above is not what a usual umask gives a new file, so finding it afterwards shows that it was
    // carried over from the replaced file.
    ASSERT_TRUE(writeFileAtomic(f, std::string("second\0bytes", 12)));
    EXPECT_EQ(readFile(f), std::string("second\0bytes", 12));
    EXPECT_EQ(modeOf(f), 0604u);

    fs::path link = d / "link.txt";
    fs::create_symlink(f, link);
    // Replacing the name itself would turn the link into a plain file and leave out.txt with its
    // old contents.
    ASSERT_TRUE(writeFileAtomic(link, "through the link"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(f), "through the link");

    ASSERT_TRUE(writeFileAtomic(d / "private", "p", nullptr, 0600));
    EXPECT_EQ(modeOf(d / "private"), 0600u);

    FileError why = FileError::None;
    EXPECT_FALSE(writeFileAtomic(d / "missing" / "x", "x", &why));
    EXPECT_EQ(why, FileError::NotFound);
    // A failed save must not create the missing parent on the way.
    EXPECT_FALSE(pathExists(d / "missing"));
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(d.path())) {
        (void)e;
        ++entries;
    }
    // The three are out.txt, link.txt and private. The iterator also returns names that start with
    // a dot, so a leftover temporary file would be counted.
    EXPECT_EQ(entries, 3u) << "no temporary files left behind";
}

namespace {
// Sets the process's umask for a test's life.
struct UmaskFor {
    mode_t before;
    // umask returns the previous mask as it sets the new one, so one call both saves and sets. The
    // mask belongs to the process, so threads running meanwhile see the change too.
    explicit UmaskFor(mode_t mask) : before(::umask(mask)) {}
    ~UmaskFor() { ::umask(before); }
};
} // namespace

TEST(AtomicWrite, ANewFileTakesTheUmaskAsItIs)
{
    TempDir d{"umask"};
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}, mode_t{002}, mode_t{0}}) {
        UmaskFor set(mask);
        EXPECT_EQ(fileCreationMask(), mask);
        // Each mask needs a name not used before, because an existing file would keep its old
        // mode. The number is printed in decimal, so mask 022 gives new-18.
        const fs::path f = d / ("new-" + std::to_string(mask));
        ASSERT_TRUE(writeFileAtomic(f, "x"));
        // The mask clears bits from 0666: 027 leaves 0640, 077 leaves 0600 and 0 leaves 0666.
        EXPECT_EQ(modeOf(f), 0666u & ~mask) << std::oct << mask;
        EXPECT_EQ(fileCreationMask(), mask) << "writing left the mask as it was";
    }
}

// Writers on several threads at once, each learning the mask for its new file, while another
// thread watches it: were it set to be read, the watcher would see it change, and two writers
// reading it at once could leave the process without one.
TEST(AtomicWrite, WritersOnManyThreadsNeverChangeTheUmask)
{
    TempDir d{"umask-threads"};
    UmaskFor set(027);
    std::atomic<int> running{4};
    std::atomic<bool> changed{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < 300; ++i) {
                AtomicFileWriter out(d / ("w" + std::to_string(w) + "-" + std::to_string(i % 4)));
                // Commits happen at i = 0, 50, 100, 150, 200 and 250, where i % 4 is 0 or 2. Only
                // the names ending in -0 and -2 therefore appear as files, and the mode check at
                // the end relies on -0. The other writers are dropped without a commit.
                if (i % 50 == 0)
                    out.commit();
            }
            --running;
        });
    int looks = 0;
    // The second condition makes sure of at least one look, even if all writers finish before this
    // thread gets here.
    while (running.load() > 0 || looks == 0) {
        changed = changed || fileCreationMask() != 027;
        ++looks;
    }
    for (std::thread& t : writers)
        t.join();
    EXPECT_FALSE(changed.load()) << "over " << looks << " looks";
    // Asks the kernel directly, since umask returns the mask in force until now. Passing 027 again
    // leaves it unchanged.
    EXPECT_EQ(::umask(027), 027u);
    for (int w = 0; w < 4; ++w)
        EXPECT_EQ(modeOf(d / ("w" + std::to_string(w) + "-0")), 0640u);
}

namespace {
// Files in `folder` whose names start with `prefix`.
std::vector<std::string> namesStartingWith(const fs::path& folder, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix, 0) == 0)
            out.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting is what makes the results comparable with ==.
    std::sort(out.begin(), out.end());
    return out;
}

// Sets both times two minutes back, past the one-minute limit the orphan test relies on. It
// returns void because ASSERT_EQ needs that of the function it is used in.
void makeOld(const fs::path& p)
{
    const timespec times[2] = {{std::time(nullptr) - 120, 0}, {std::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}
} // namespace

TEST(AtomicWrite, TheTemporaryFileOfAKilledSaveGoesWithTheNextSaveInItsFolder)
{
    TempDir d{"orphans"};
    const fs::path target = d / "big.sig";
    writeFile(target, "old");
    // A save killed before its commit leaves its temporary file, named with its pid.
    const pid_t kid = ::fork();
    ASSERT_GE(kid, 0);
    // The child must end by the signal: SIGKILL runs no destructors, so the writer cannot remove
    // its temporary file and the child's copy of the TempDir cannot delete the folder the parent
    // still uses.
    if (kid == 0) {
        AtomicFileWriter w(target);
        w.write(std::string(4096, 'x'));
        ::raise(SIGKILL);
    }
    int status = 0;
    // Until it is waited for, a killed child stays a zombie that still holds its pid. Only after
    // this is the pid in the file name that of a process that is gone.
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<std::string> left = namesStartingWith(d.path(), ".big.sig.tmp-");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".big.sig.tmp-" + std::to_string(kid) + "-", 0), 0u) << left[0];
    EXPECT_EQ(readFile(target), "old");

    // Kept: a dead process's file touched within the minute (it may still be a slow save of
    // another machine's), a living process's (pid 1), and a name that is not one of ours.
    const std::string fresh = ".other.tmp-" + std::to_string(kid) + "-fresh";
    const std::string living = ".other.tmp-1-living";
    const std::string foreign = ".other.tmp-x" + std::to_string(kid) + "-foreign";
    for (const std::string& name : {fresh, living, foreign})
        writeFile(d / name, "x");
    // These two are made old so that their age cannot be what spares them: one is kept for its
    // living pid, the other for the x before its number. The fresh one keeps its present time,
    // which is its only protection.
    makeOld(d / living);
    makeOld(d / foreign);
    std::vector<std::string> kept{fresh, living, foreign};
    // Put in the same order as the result of namesStartingWith.
    std::sort(kept.begin(), kept.end());

    // Within the minute even the killed save's file stays.
    ASSERT_TRUE(writeFileAtomic(d / "other", "y"));
    EXPECT_EQ(namesStartingWith(d.path(), ".big.sig.tmp-"), left);
    EXPECT_EQ(namesStartingWith(d.path(), ".other.tmp-"), kept);

    // The start-up sweep of a folder removes it once it is old, and only it.
    makeOld(d / left[0]);
    EXPECT_EQ(removeOrphanTempFiles(d.path()), 1);
    EXPECT_TRUE(namesStartingWith(d.path(), ".big.sig.tmp-").empty());
    EXPECT_EQ(namesStartingWith(d.path(), ".other.tmp-"), kept);

    // The first save into a folder removes the old orphans there; the next saves within the minute
    // do not read the folder again (a recorder writes thousands of files into one).
    TempDir e{"orphans-save"};
    // Reuses the pid of the dead child in a folder that this process has not saved to yet, so the
    // first save there has to do the sweep.
    const std::string old = ".big.sig.tmp-" + std::to_string(kid) + "-killed";
    writeFile(e / old, "x");
    makeOld(e / old);
    ASSERT_TRUE(writeFileAtomic(e / "big.sig", "new"));
    EXPECT_EQ(readFile(e / "big.sig"), "new");
    EXPECT_TRUE(namesStartingWith(e.path(), ".big.sig.tmp-").empty());
    writeFile(e / old, "again");
    makeOld(e / old);
    ASSERT_TRUE(writeFileAtomic(e / "big.sig", "newer"));
    // The orphan is old and its process is dead, so it would go if the folder were swept again.
    // That it stays shows the second save skipped the sweep.
    EXPECT_EQ(namesStartingWith(e.path(), ".big.sig.tmp-"), std::vector<std::string>{old});
}

TEST(AtomicWrite, AnInjectedFailureActsLikeAReadOnlyFolder)
{
    TempDir d{"injected"};
    writeFile(d / "kept", "bytes");
    // The failure is tied to this folder and stays in force until the call with None below lifts
    // it.
    injectSaveFailureForTests(d.path(), FileError::ReadOnly);
    FileError why = FileError::None;
    EXPECT_FALSE(writeFileAtomic(d / "kept", "other", &why));
    EXPECT_EQ(why, FileError::ReadOnly);
    injectSaveFailureForTests(d.path(), FileError::None);
    // A failed save has to leave the earlier bytes in place, not an empty or half-written file.
    EXPECT_EQ(readFile(d / "kept"), "bytes");
    EXPECT_TRUE(writeFileAtomic(d / "kept", "other"));
}

TEST(WholeFileRead, RefusesEverythingButASaneRegularFileWithoutBlocking)
{
    TempDir d{"readwhole"};
    // Looked up with at(), which throws for a missing key, so a new kind of special file fails the
    // test until its expected error is entered here. A FIFO without a writer would block a plain
    // open for reading.
    const std::map<std::string, FileError> expected = {
        {"FIFO", FileError::NotARegularFile}, {"folder", FileError::IsAFolder},
        {"endless device", FileError::NotARegularFile}, {"missing", FileError::NotFound},
        {"unreadable", FileError::AccessDenied}};
    for (const auto& special : zt::testkit::makeSpecialFiles(d.path())) {
        FileError why = FileError::None;
        EXPECT_FALSE(readWholeFile(special.path, &why)) << special.kind;
        EXPECT_EQ(why, expected.at(special.kind)) << special.kind;
    }
    writeFile(d / "big", std::string(4096, 'x'));
    FileError why = FileError::None;
    // The limit is inclusive: 4096 bytes are refused at 4095 and accepted at 4096.
    EXPECT_FALSE(readWholeFile(d / "big", &why, 4095));
    EXPECT_EQ(why, FileError::TooLarge);
    auto whole = readWholeFile(d / "big", &why, 4096);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), 4096u);
    // The variable still held TooLarge from the refused read, so success must reset it.
    EXPECT_EQ(why, FileError::None);
}

TEST(FolderCreation, ReportsWhyItFailed)
{
    TempDir d{"mk"};
    writeFile(d / "file", "x");
    struct Case {
        const char* label;
        fs::path path;
        bool parents;
        bool ok;
        FileError why;
    };
    // The cases run in order in one folder and build on each other: the first creates the folder
    // that the next two find existing. Without parents an existing folder is an error, with
    // parents it is a success, but a plain file in the way fails even then.
    const std::vector<Case> cases = {
        {"new", d / "new", false, true, FileError::None},
        {"existing", d / "new", false, false, FileError::AlreadyExists},
        {"existing with parents", d / "new", true, true, FileError::None},
        {"missing parent", d / "a" / "b", false, false, FileError::NotFound},
        {"missing parents made", d / "a" / "b" / "c", true, true, FileError::None},
        {"trailing slash", d / "t" / "u/", true, true, FileError::None},
        {"file in the way", d / "file", true, false, FileError::NotAFolder},
        {"file as parent", d / "file" / "sub", true, false, FileError::NotAFolder},
        {"empty", fs::path(), true, false, FileError::InvalidName},
        // /proc has its parent but answers "not found" for every new folder: one try, no loop.
        {"file system without new folders", "/proc/zentrav-none/sub", true, false, FileError::NotFound},
    };
    for (const auto& c : cases) {
        // Starts at an error no case expects, so a successful call has to write None itself.
        FileError why = FileError::Io;
        EXPECT_EQ(createFolder(c.path, c.parents, &why), c.ok) << c.label;
        EXPECT_EQ(why, c.why) << c.label << ": " << toString(why);
        if (c.ok) {
            EXPECT_TRUE(folderExists(c.path)) << c.label;
        }
    }
}

TEST(Existence, TellsFilesFoldersAndLinksApart)
{
    TempDir d{"exist"};
    writeFile(d / "f", "x");
    fs::create_directory(d / "dir");
    fs::create_symlink(d / "gone", d / "dangling");
    struct Case {
        fs::path p;
        bool any, file, folder;
    };
    // The dangling link counts as an existing path because the link itself is there, but as
    // neither file nor folder, since those two questions follow it to its missing target.
    for (const Case& c : std::vector<Case>{{d / "f", true, true, false},
                                           {d / "dir", true, false, true},
                                           {d / "dangling", true, false, false},
                                           {d / "none", false, false, false}}) {
        EXPECT_EQ(pathExists(c.p), c.any) << c.p;
        EXPECT_EQ(fileExists(c.p), c.file) << c.p;
        EXPECT_EQ(folderExists(c.p), c.folder) << c.p;
    }
    auto free = freeBytes(d.path());
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_FALSE(freeBytes(d / "none"));
}

TEST(Wildcards, MatchLikeTheFileDialogs)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const std::vector<Case> cases = {
        {"*.sig", "Ch01.sig", true},
        {"*.sig", "CH01.SIG", true},
        {"*.sig", "Ch01.sig.bak", false},
        {"*.sig", "sig", false},
        {"*", ".", true},
        {"*", "", true},
        {"*.*", "..", true},
        {"*.*", "NoDot", true},
        {"*.*", "a.b.c", true},
        {"file.*", "file", true},
        {"file.*", "filex", false},
        {"Set??", "set01", true},
        {"Set??", "set1", false},
        {"Set??", "set001", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"*Ch 0?*.sig", "ZTW Ch 01 copy.sig", true},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(Listing, MatchesSortsAndIncludesDotEntries)
{
    TempDir d{"list"};
    writeFile(d / "b.sig", "12345");
    writeFile(d / "A.SIG", "");
    writeFile(d / "c.txt", "");
    fs::create_directory(d / "Set1");

    auto sig = listFolder(d.path(), "*.sig");
    ASSERT_TRUE(sig);
    EXPECT_EQ(names(*sig), (std::vector<std::string>{"A.SIG", "b.sig"}));
    EXPECT_EQ((*sig)[1].size, 5u);
    EXPECT_FALSE((*sig)[1].isFolder);

    auto all = listFolder(d.path(), "*.*");
    ASSERT_TRUE(all);
    // Sorting ignores letter case: byte order would put Set1 before b.sig. The indexes below
    // depend on this order, with A.SIG at 2 and Set1 at 5.
    EXPECT_EQ(names(*all), (std::vector<std::string>{".", "..", "A.SIG", "b.sig", "c.txt", "Set1"}));
    EXPECT_TRUE((*all)[0].isFolder);
    EXPECT_TRUE((*all)[5].isFolder);
    EXPECT_FALSE((*all)[5].isFile);
    EXPECT_TRUE((*all)[2].isFile);

    // Each entry says what fileExists would: links followed, a FIFO or a dangling link no file.
    fs::create_symlink(d / "b.sig", d / "link.sig");
    fs::create_symlink(d / "gone", d / "dangling.sig");
    ASSERT_EQ(::mkfifo((d / "pipe.sig").c_str(), 0600), 0);
    auto kinds = listFolder(d.path(), "*.sig");
    ASSERT_TRUE(kinds);
    for (const FolderEntry& e : *kinds) {
        EXPECT_EQ(e.isFile, fileExists(d / e.name)) << e.name;
        // Names the expected answer outright, so the listing and fileExists cannot pass by being
        // wrong in the same way.
        EXPECT_EQ(e.isFile, e.name != "pipe.sig" && e.name != "dangling.sig") << e.name;
    }

    FileError why = FileError::None;
    EXPECT_FALSE(listFolder(d / "none", "*", &why));
    EXPECT_EQ(why, FileError::NotFound);
}

TEST(Programs, StartWithExactArgumentsAndNeverMoveUs)
{
    TempDir d{"spawn"};
    writeFile(d / "src", "payload");
    const fs::path cwd = fs::current_path();
    // A name a shell would expand or split is passed through untouched.
    const std::string target = "dst $(touch pwned); `x` * 'q'";
    // The relative name src is found only if the child runs in the given folder, while the check
    // of the current path below shows that this process did not move there.
    auto p = startProgram({"cp", "src", target}, d.path());
    ASSERT_TRUE(p);
    EXPECT_EQ(waitProgram(*p, 10000), 0);
    EXPECT_EQ(readFile(d / target), "payload");
    EXPECT_FALSE(fs::exists(d / "pwned"));
    EXPECT_EQ(fs::current_path(), cwd);

    auto f = startProgram({"false"});
    ASSERT_TRUE(f);
    EXPECT_EQ(waitProgram(*f, 10000), 1);

    FileError why = FileError::None;
    // A program that cannot be found is reported by the start itself, not later through an exit
    // code.
    EXPECT_FALSE(startProgram({(d / "no-such-program").string()}, std::nullopt, &why));
    EXPECT_EQ(why, FileError::NotFound);
    EXPECT_FALSE(startProgram({}, std::nullopt, &why));
    EXPECT_EQ(why, FileError::InvalidName);
}

TEST(Programs, WaitTimesOutWhileTheProgramRuns)
{
    auto p = startProgram({"sleep", "30"});
    ASSERT_TRUE(p);
    // A timeout gives no value, which differs from exit code 0, and the program can still be
    // waited for afterwards.
    EXPECT_FALSE(waitProgram(*p, 50));
    ::kill(p->pid, SIGKILL);
    // Death by a signal is reported as 128 plus its number, here 128 + 9 = 137, as shells do.
    EXPECT_EQ(waitProgram(*p, 10000), 128 + SIGKILL);
}

TEST(Sinks, BeepAndDebugOutputGoWhereTheyAreSent)
{
    // Declared outside the block, so the mutex and both vectors outlive the sinks that refer to
    // them. Each sink locks before it appends, because four threads beep and print at once.
    std::mutex m;
    std::vector<unsigned> beeps;
    std::vector<std::string> lines;
    {
        ScopedBeepSink b([&](unsigned kind) {
            std::lock_guard<std::mutex> g(m);
            beeps.push_back(kind);
        });
        ScopedDebugSink s([&](std::string_view text) {
            std::lock_guard<std::mutex> g(m);
            lines.emplace_back(text);
        });
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < 4; ++i)
            threads.emplace_back([i] {
                beep(i);
                debugOutput("thread " + std::to_string(i));
            });
        // All threads must be done before the inner sink goes in, or it could swallow one of their
        // beeps.
        for (auto& t : threads)
            t.join();
        {
            // Nested replacement restores the outer sink.
            ScopedBeepSink inner([](unsigned) {});
            beep(99);
        }
        beep(7);
    }
    std::sort(beeps.begin(), beeps.end());
    // The threads finish in no fixed order, hence the sort. The 99 is absent because the inner
    // sink took it, and the 7 shows that the outer one was back.
    EXPECT_EQ(beeps, (std::vector<unsigned>{0, 1, 2, 3, 7}));
    EXPECT_EQ(lines.size(), 4u);
    beep(5); // back on the default: must not reach the test's sink
    EXPECT_EQ(beeps.size(), 5u);
}
