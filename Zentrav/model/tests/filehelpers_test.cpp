// File, folder and version helpers: signal-file recognition and header probe on files the test
// writes, path normalisation against a fixed base, folder creation and counts in private temporary
// folders, free space, page memory, and the program's and its libraries' version texts.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/create.h"
#include "model/ZTFileHelpers.h"
#include "testkit/testkit.h"
#include "uicore/recording_ui.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "win/files.h"
#include "win/pages.h"

namespace fs = std::filesystem;
using zt::ui::RecordedCall;

namespace {

// Returning the texts as a list lets a test compare the whole of it, so an extra or missing
// message box fails as well as a wrong text.
std::vector<std::string> Boxes(const zt::ui::RecordingUiServices& ui)
{
    std::vector<std::string> texts;
    for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::MessageBox))
        texts.push_back(c.text);
    return texts;
}

// The count includes ".", ".." and the descriptor that opendir itself holds. That surplus is the
// same in each call, so two counts can be compared, but a single one is not the true number of
// open files.
int OpenDescriptorCount()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// ---- signal-file versions -------------------------------------------------------------------------

TEST(SignalFileVersion, EveryMagicTextGivesItsCodeAndAnythingElseZeroWithItsMessage)
{
    zt::testkit::TempDir dir;
    zt::ui::RecordingUiServices ui;
    // Gives each file its own name. The table of bad files is built in full before the first of
    // them is opened, so a reused name would overwrite an earlier case.
    int serial = 0;
    // A file of exactly these bytes.
    auto file = [&](const std::string& bytes) {
        const std::string path = (dir / ("f" + std::to_string(serial++) + ".sig")).string();
        zt::testkit::writeFile(path, bytes);
        return path;
    };
    // The magic text NUL-padded to the header's 14 bytes.
    auto magic = [&](const std::string& text) { return file(text + std::string(14 - text.size(), '\0')); };

    // The longest text, "ZT Win V.1.00", has 13 characters, so padding to 14 leaves at least one
    // NUL after each. A text longer than 14 would make the subtraction in magic wrap around.
    struct Known {
        const char* text;
        int code;
    } known[] = {
        {"ZT V.1.20", 1}, {"ZT V.2.00", 2}, {"ZT V.2.05", 2}, {"ZT V.2.10", 2}, {"ZT V.2.15", 2}, {"ZT V.2.20", 2},
        {"ZT V.2.25", 2}, {"ZT V.2.50", 2}, {"ZT V.2.60", 2}, {"ZT V.2.65", 2}, {"ZT V.2.70", 2}, {"ZT V.2.75", 2},
        {"ZT V.2.80", 2}, {"ZT V.2.85", 2}, {"ZT V.2.95", 2}, {"ZT V.3.00", 3}, {"ZT Win V.1.00", 40},
    };
    // Taken before the first call under test, so a descriptor left open by any of the good or bad
    // files shows up in the final comparison.
    const int fds = OpenDescriptorCount();
    for (const Known& k : known) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(GetSignalFileVersion(magic(k.text)), k.code);
    }
    // The quoted form opens the path inside the quotes.
    EXPECT_EQ(GetSignalFileVersion("\"" + magic("ZT V.3.00") + "\""), 3);
    // Recognised files must be answered silently; the boxes are checked once for the whole loop
    // because nothing clears them in between.
    EXPECT_TRUE(Boxes(ui).empty());

    // The percent sequences would be altered or read stray arguments if the name were ever used as
    // a format string. The expected message holds the name unchanged.
    const std::string oddName = (dir / "odd%s%n%1.sig").string();
    zt::testkit::writeFile(oddName, "ZT V.2.30" + std::string(5, '\0'));
    const fs::path folder = dir / "a-folder.sig";
    fs::create_directory(folder);
    // An empty box stands for the usual "not a signal file" text, which is put together from the
    // path in the loop. The other rows give the full text for files that can't be opened. The
    // ten-byte case passes an explicit length, because the string would otherwise end at its NUL
    // and lose the tenth byte.
    struct Bad {
        const char* name;
        std::string path;
        std::string box;
    } bad[] = {
        {"unknown version", magic("ZT V.2.30"), ""},
        {"ten bytes", file(std::string("ZT V.3.00\0", 10)), ""},
        {"no NUL within 14 bytes", file("ZT V.3.00ABCDE"), ""},
        {"lower case", magic("zt v.3.00"), ""},
        {"Windows text with a blank", magic("ZT Win V 1.00"), ""},
        {"format characters in the name", oddName, ""},
        {"missing file", (dir / "none.sig").string(), "Cannot open " + (dir / "none.sig").string() + " file."},
        {"missing file named like a format", (dir / "%s%n.sig").string(),
         "Cannot open " + (dir / "%s%n.sig").string() + " file."},
        {"a folder", folder.string(), "Cannot open " + folder.string() + " file."},
    };
    for (Bad& b : bad) {
        SCOPED_TRACE(b.name);
        // Drops the previous case's box, so the comparison below demands exactly one box for this
        // file.
        ui.clear();
        EXPECT_EQ(GetSignalFileVersion(b.path), 0);
        const std::string expected = b.box.empty() ? "<" + b.path + "> is not a Zentrav signal file." : b.box;
        EXPECT_EQ(Boxes(ui), std::vector<std::string>{expected});
    }
    // Every file was closed again, whatever the answer.
    EXPECT_EQ(OpenDescriptorCount(), fds);
}

// ---- header probe ---------------------------------------------------------------------------------

// A signal file of `records` records of 1000 samples from -1 us to 9 us.
void WriteThreeRecordFile(const std::string& path)
{
    // The ASSERT macros return from this helper alone, not from the test that calls it, so the
    // caller has to check for a fatal failure itself.
    ComPtr<IVornBuffer> source;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, source.putVoid()),
              S_OK);
    // Samples take four bytes each whatever the 12 sample bits below say, so the data come to 3 *
    // 1000 * 4 = 12000 bytes, the figure the budget cases are built on.
    ASSERT_EQ(source->put_Type(dtInt32), S_OK);
    ASSERT_EQ(source->put_Records(3), S_OK);
    ASSERT_EQ(source->put_Size(1000), S_OK);
    // The range from -1 us to 9 us covers 10 us in 1000 samples, or 10 ns a sample. This puts 100
    // samples before time zero and 900 after it.
    source->put_Start(-1e-6);
    source->put_Finish(9e-6);
    source->put_Resolution(2048);
    source->put_SampleBits(12);
    ASSERT_EQ(source->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
}

TEST(SignalFileProbe, ReadsTheHeaderAgainstTheBudget)
{
    zt::testkit::TempDir dir;
    const std::string sig = (dir / "three.sig").string();
    // Stops the test if the file could not be written; the probes below would otherwise fail for a
    // misleading reason.
    ASSERT_NO_FATAL_FAILURE(WriteThreeRecordFile(sig));
    const std::string text = (dir / "note.txt").string();
    zt::testkit::writeFile(text, "a text file, long enough to hold a whole header: " + std::string(600, 'x'));

    // A budget that is one byte short changes just the answer: the counts are still reported, so a
    // caller can tell a file that is too large from one that is no signal file, where they are
    // zero. The last two rows have a budget of 2^40 bytes, so their refusal can't come from the
    // size.
    struct Case {
        const char* name;
        std::string path;
        int64_t budget;
        bool fits;
        int64_t pre, post;
        int32_t records;
    } cases[] = {
        {"exactly the budget", sig, 12000, true, 100, 900, 3},
        {"one byte short", sig, 11999, false, 100, 900, 3},
        {"a text file", text, int64_t{1} << 40, false, 0, 0, 0},
        {"no file", (dir / "none.sig").string(), int64_t{1} << 40, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1 shows that the probe writes its outputs even when it fails; the
        // expected zeros can't be leftovers.
        int64_t pre = -1, post = -1;
        int32_t records = -1;
        EXPECT_EQ(ProbeSignalFileHeader(c.path, c.budget, &pre, &post, &records), c.fits);
        EXPECT_EQ(pre, c.pre);
        EXPECT_EQ(post, c.post);
        EXPECT_EQ(records, c.records);
    }
}

TEST(SignalFileProbe, APreTriggerOfHalfASampleRoundsAwayFromZero)
{
    // Start -2.5 ns over 1000 samples of 1 ns.
    int64_t pre = 0, post = 0;
    int32_t records = 0;
    EXPECT_TRUE(ProbeSignalLayout(1000, 1, -2.5e-9, 997.5e-9, 4000, &pre, &post, &records));
    // 2.5 ns before zero at 1 ns a sample is 2.5 samples, which rounds to 3.
    EXPECT_EQ(pre, 3);
    // The rest of the record, 1000 - 3, and not 997.5 rounded on its own, which would give 998 and
    // make the two parts add up to 1001.
    EXPECT_EQ(post, 997);
    EXPECT_EQ(records, 1);
}

// ---- paths ----------------------------------------------------------------------------------------

TEST(NormalizePath, ResolvesComponentByComponentAgainstTheBase)
{
    // A path that begins with a "." or ".." component is resolved against the base, so "../x"
    // drops q from /p/q and gives /p/x; other relative paths stay relative. Going up stops at the
    // root, but a relative path keeps the steps it can't resolve, as "rel/../../x" becomes "../x".
    // Backslashes count as separators. Two or more leading separators followed by a name are kept
    // as two. Blanks are trimmed at the ends and kept inside, as in "/a/ b", and dots within a
    // name such as "data." mean nothing special.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" /data//x/ ", "/data/x"},
        {"\\data\\\\x\\", "/data/x"},
        {"../x", "/p/x"},
        {"../../x", "/x"},
        {"..\\..\\x", "/x"},
        {"../../../../x", "/x"},
        {"/a/../b", "/b"},
        {"./Autosave", "/p/q/Autosave"},
        {".\\Autosave", "/p/q/Autosave"},
        {".\\Signal Files", "/p/q/Signal Files"},
        {".", "/p/q"},
        {"./a/./b/../c", "/p/q/a/c"},
        {"data./x", "data./x"},
        {"data.\\x", "data./x"},
        {"run 12:00/x", "run 12:00/x"},
        {"rel/dir", "rel/dir"},
        {"rel/../../x", "../x"},
        {"C:\\a\\..\\b", "C:/b"},
        {"\\\\srv\\share", "//srv/share"},
        {"//srv/share/", "//srv/share"},
        {"/", "/"},
        {"/..", "/"},
        {"/data/x", "/data/x"},
        {"///srv//x", "//srv/x"},
        {"a/b/.", "a/b"},
        {"/a/b/..", "/a"},
        {"/a/b/", "/a/b"},
        {"/a/ b", "/a/ b"},
        {"...", "..."},
        {"", ""},
        {"  \t", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(NormalizePath(c.in, "/p/q"), c.out);
    }
}

TEST(NormalizePath, ALeadingDotIsTheCurrentFolder)
{
    // Without a base argument the process's current folder takes its place, and a path with no
    // leading dot is again left relative.
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(NormalizePath("."), cwd);
    EXPECT_EQ(NormalizePath("./Autosave"), cwd + "/Autosave");
    EXPECT_EQ(NormalizePath("rel/dir"), "rel/dir");
}

// ---- folders --------------------------------------------------------------------------------------

TEST(CreateFolderTree, CreatesTheMissingFoldersAndReturnsTheFolderWithASeparator)
{
    zt::testkit::TempDir dir;
    // Mixes a backslash, a doubled slash and a trailing slash, so the result also shows that the
    // path was normalised before the folders were made.
    const std::string nested = (dir / "a").string() + "\\b//c/";
    // The argument is both input and output: it comes back as the normalised folder with one
    // separator at the end, ready for a file name to be appended.
    std::string path = nested;
    ASSERT_TRUE(CreateFolderTree(path));
    EXPECT_EQ(path, (dir / "a" / "b" / "c").string() + "/");
    EXPECT_TRUE(zt::win::folderExists(dir / "a" / "b" / "c"));

    // An existing folder holds.
    path = (dir / "a" / "b").string();
    // Success means that the folder exists afterwards, not that it was newly made.
    ASSERT_TRUE(CreateFolderTree(path));
    EXPECT_EQ(path, (dir / "a" / "b").string() + "/");
}

TEST(CreateFolderTree, FailsWithAnEmptyResult)
{
    zt::testkit::TempDir dir;
    zt::testkit::writeFile(dir / "file", "x");
    const fs::path locked = dir / "locked";
    // Mode 0500, set next, allows listing and entering the folder but no new entries, so an
    // ordinary user can't create "new" inside it.
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    // The super-user writes anywhere he can; sysfs refuses new folders to everyone.
    const std::string unwritable = ::geteuid() == 0 ? "/sys/zentrav-none/new" : (locked / "new").string();

    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"empty", ""},
        {"blanks", "   "},
        {"through a regular file", (dir / "file" / "sub").string()},
        {"a regular file at the path", (dir / "file").string()},
        {"an unwritable parent", unwritable},
        {"a file system that answers not found", "/proc/zentrav-none/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy, because the call overwrites its argument and the case itself is constant.
        std::string path = c.path;
        EXPECT_FALSE(CreateFolderTree(path));
        // On failure the text is emptied, so a caller can't go on with a folder that doesn't
        // exist.
        EXPECT_EQ(path, "");
    }
    // The regular file that stood in the way must survive; it may not be replaced by a folder.
    EXPECT_TRUE(zt::win::fileExists(dir / "file"));
    ::chmod(locked.c_str(), 0700);
}

TEST(FolderEntries, SixtyFiveThousandLessWhatTheFolderHolds)
{
    zt::testkit::TempDir dir;
    const fs::path empty = dir / "empty";
    const fs::path ten = dir / "ten";
    fs::create_directory(empty);
    fs::create_directory(ten);
    for (int i = 0; i < 10; ++i)
        zt::testkit::writeFile(ten / ("f" + std::to_string(i) + ".sig"), "x");
    zt::testkit::writeFile(dir / "plain", "x");

    // The empty folder still has two entries, so 65000 - 2 = 64998. With ten files there are
    // twelve, which leaves 64988, and a trailing backslash makes no difference.
    EXPECT_EQ(GetFreeFolderEntryCount(empty.string()), 64998); // "." and ".." count
    EXPECT_EQ(GetFreeFolderEntryCount(ten.string()), 64988);
    EXPECT_EQ(GetFreeFolderEntryCount(ten.string() + "\\"), 64988);
    // A path that can't be listed as a folder, whether missing or a plain file, counts as holding
    // nothing and gives the full 65000.
    EXPECT_EQ(GetFreeFolderEntryCount((dir / "missing").string()), 65000);
    EXPECT_EQ(GetFreeFolderEntryCount((dir / "plain").string()), 65000);

    EXPECT_EQ(FreeFolderEntriesAfter(0), 65000);
    EXPECT_EQ(FreeFolderEntriesAfter(64999), 1);
    // The result stops at 0, so a folder holding more than 65000 entries doesn't yield a negative
    // count.
    EXPECT_EQ(FreeFolderEntriesAfter(65000), 0);
    EXPECT_EQ(FreeFolderEntriesAfter(70000), 0);
}

TEST(CountNumberedFiles, CountsTheConsecutiveNumbersFromZero)
{
    zt::testkit::TempDir dir;
    // Creates one folder with the named files and returns its path. Each case takes a folder of
    // its own, so the files of one can't add to the count of another.
    auto files = [&](const std::string& folder, const std::vector<std::string>& names) {
        fs::create_directory(dir / folder);
        for (const std::string& n : names)
            zt::testkit::writeFile(dir / folder / n, "x");
        return (dir / folder).string();
    };
    // Both ends are included, and a skip of -1 leaves nothing out because no number is negative.
    auto numbered = [](int from, int to, int skip) {
        std::vector<std::string> names;
        for (int i = from; i <= to; ++i)
            if (i != skip) {
                char name[32];
                // The four digits are what the '*' stands for and "01" belongs to the fixed part:
                // number 17 gives "AS001701.sig", which "AS*01.sig" matches.
                std::snprintf(name, sizeof name, "AS%04d01.sig", i);
                names.push_back(name);
            }
        return names;
    };
    std::vector<std::string> withOthers = numbered(0, 3, -1);
    // These must not add to the four files numbered 0 to 3. "AS000002.sig" holds number 0 with the
    // ending 02, and "BS000004.sig" has another prefix.
    withOthers.insert(withOthers.end(), {"AS000002.sig", "AS000001.sig", "BS000004.sig"});

    // Counting starts at 0000 and ends at the first number that is missing. With 0 to 41 present
    // except 17, the files 0 to 16 count and the answer is 17; the later ones are ignored. A set
    // that starts at 1 gives 0 for the same reason. Letter case is ignored in the names, and a
    // pattern without a star gives 0 even if that very file exists. The "\v" in the blank cases is
    // a vertical tab, which C counts as white space.
    struct Case {
        const char* name;
        std::string pattern;
        int count;
    } cases[] = {
        {"a gap at 17", files("gap", numbered(0, 41, 17)) + "/AS*01.Sig", 17},
        {"no number 0", files("late", numbered(1, 10, -1)) + "/AS*01.sig", 0},
        {"other channels and prefixes", files("mixed", withOthers) + "/AS*01.sig", 4},
        {"mixed case", files("case", {"AS000001.SIG", "as000101.Sig", "AS000201.sig"}) + "/AS*01.sig", 3},
        // "ASab01.sig" and "AS01.sig" match the pattern but hold no four digits at the '*'.
        {"no digits at the star", files("letters", {"ASab01.sig", "AS01.sig", "AS000101.sig"}) + "/AS*01.sig", 0},
        // "N2" is shorter than the four characters the '*' stands for.
        {"a name shorter than the pattern", files("short", {"N0000", "N0001", "N2"}) + "/N*", 2},
        {"backslashes", files("back", numbered(0, 2, -1)) + "\\AS*01.sig", 3},
        {"no star", files("nostar", numbered(0, 2, -1)) + "/AS000001.sig", 0},
        {"no folder", (dir / "none").string() + "/AS*01.sig", 0},
        // The files are opened by names made from the mask as given: a trailing blank is part of
        // the name, never trimmed away for the count alone.
        {"a blank ending the mask", files("blank", {"AS0000ig", "AS0001ig"}) + "/AS*ig\v", 0},
        {"a blank ending the names too", files("blanks", {"AS0000ig\v", "AS0001ig\v"}) + "/AS*ig\v", 2},
        {"a file in the root folder's pattern", "/AS*nothing-here", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountNumberedFiles(c.pattern), c.count);
    }
}

TEST(FreeDiskSpace, AnswersForTheFolderOrItsNearestAncestor)
{
    zt::testkit::TempDir dir;
    // Others write to the same disk meanwhile: the answer lies between two readings, give or take.
    constexpr int64_t kSlack = int64_t{256} << 20;
    // The second argument is the existing folder whose disk should answer: the path itself, or its
    // nearest ancestor when the path doesn't exist yet.
    auto expectNear = [&](const std::string& path, const fs::path& asked) {
        SCOPED_TRACE(path);
        // Read on both sides of the call. Free space may go up or down meanwhile, hence the
        // smaller reading for the lower bound and the larger for the upper, each widened by 256
        // MiB.
        const auto before = zt::win::freeBytes(asked);
        const int64_t free = GetFreeDiskSpace(path);
        const auto after = zt::win::freeBytes(asked);
        // Returns from the lambda alone; the remaining paths are still checked.
        ASSERT_TRUE(before && after);
        EXPECT_GE(free, static_cast<int64_t>(std::min(*before, *after)) - kSlack);
        EXPECT_LE(free, static_cast<int64_t>(std::max(*before, *after)) + kSlack);
    };
    expectNear(dir.path().string(), dir.path());
    expectNear((dir / "not" / "yet" / "made").string(), dir.path());
    expectNear("", fs::current_path());
    // Asking about a folder that doesn't exist must not create it or any part of its path.
    EXPECT_FALSE(zt::win::pathExists(dir / "not"));

    // The allocation unit the same way: of the nearest folder that exists.
    const auto unit = zt::win::fragmentBytes(dir.path());
    ASSERT_TRUE(unit);
    EXPECT_GT(*unit, 0u);
    EXPECT_EQ(GetClusterSize(dir.path().string()), static_cast<int64_t>(*unit));
    EXPECT_EQ(GetClusterSize((dir / "not" / "yet" / "made").string()), static_cast<int64_t>(*unit));
    EXPECT_FALSE(zt::win::pathExists(dir / "not"));
}

// ---- memory ---------------------------------------------------------------------------------------

TEST(ReallocPages, GivesNewZeroedPagesAndAlwaysFreesTheOldBlock)
{
    // With no old block this is a plain allocation. Memory comes in whole pages, so 5000 bytes
    // take two of them.
    auto* first = static_cast<unsigned char*>(ReallocPages(nullptr, 5000));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(zt::win::committedSize(first), 2 * zt::win::kPageSize);
    // Fills the old block so that stale bytes would show in the zero check if the next call copied
    // them or handed back the same memory uncleared.
    std::memset(first, 0xAB, 5000);

    auto* second = static_cast<unsigned char*>(ReallocPages(first, 3 * zt::win::kPageSize));
    ASSERT_NE(second, nullptr);
    bool zero = true;
    for (std::size_t i = 0; i < 3 * zt::win::kPageSize; ++i)
        zero = zero && second[i] == 0;
    EXPECT_TRUE(zero);
    // The new block may land on the old address. The size found there would then belong to the new
    // block, so the old one can be checked just when the addresses differ.
    if (second != first) {
        EXPECT_EQ(zt::win::committedSize(first), 0u);
    }

    // A size of zero frees the old block and returns null, which here is the expected outcome and
    // not a failure.
    EXPECT_EQ(ReallocPages(second, 0), nullptr);
    // The freed address is used just as a key to look up the committed size; the memory behind it
    // is not touched.
    EXPECT_EQ(zt::win::committedSize(second), 0u);

    void* third = ReallocPages(nullptr, 100);
    ASSERT_NE(third, nullptr);
    // Makes the next page commit fail, so the call below has no new block to give.
    zt::win::failNextCommit();
    EXPECT_EQ(ReallocPages(third, 100), nullptr);
    // The old block is gone although the call failed. Unlike with realloc, a caller must not go on
    // using its old pointer after a null result.
    EXPECT_EQ(zt::win::committedSize(third), 0u);
}

// ---- versions -------------------------------------------------------------------------------------

TEST(VersionText, FormsFromTheFourVersionNumbers)
{
    // An odd second or fourth number marks a beta and is shown one higher: 3, 11 reads "3.12
    // (Beta)" and a fourth number of 3 reads ".04 (Beta)". Even numbers are shown as they are, and
    // a fourth number of 0 is left out. The one-line form drops the build number but keeps the
    // blanks before it, so the trailing blanks in the wanted texts are part of the check.
    struct Row {
        int a, b, c, d;
        const char* twoLines;
        const char* oneLine;
    } rows[] = {
        {3, 11, 45, 0, "Zentrav\nVersion 3.12  (Beta)  (Build 45)", "Zentrav ver. 3.12  (Beta)  "},
        {3, 12, 45, 3, "Zentrav\nVersion 3.12.04 (Beta)  (Build 45)", "Zentrav ver. 3.12.04 (Beta)  "},
        {3, 12, 45, 2, "Zentrav\nVersion 3.12.02 (Build 45)", "Zentrav ver. 3.12.02 "},
        {1, 0, 7, 0, "Zentrav\nVersion 1.00  (Build 7)", "Zentrav ver. 1.00  "},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.oneLine);
        EXPECT_EQ(ZTFormatVersionText(r.a, r.b, r.c, r.d, false), r.twoLines);
        EXPECT_EQ(ZTFormatVersionText(r.a, r.b, r.c, r.d, true), r.oneLine);
    }
}

// The project version the build gives the program ("a.b.c.d").
struct ProjectVersion {
    int n[4] = {0, 0, 0, 0};
    // EXPECT and not ASSERT, because ASSERT contains a return statement with a value, which a
    // constructor can't have. If the text doesn't parse, the numbers it didn't reach stay zero.
    ProjectVersion() { EXPECT_EQ(std::sscanf(ZT_TEST_PROJECT_VERSION, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]), 4); }
};

TEST(VersionText, TheProgramsTextIsTheProjectVersion)
{
    // The numbers are formatted with the function tested above, so this checks which version the
    // program reports, not how it is laid out.
    const ProjectVersion v;
    EXPECT_EQ(GetVersionText(true), ZTFormatVersionText(v.n[0], v.n[1], v.n[2], v.n[3], true));
    EXPECT_EQ(GetVersionText(false), ZTFormatVersionText(v.n[0], v.n[1], v.n[2], v.n[3], false));
}

// The file names of every object the process has loaded.
std::vector<std::string> LoadedObjects()
{
    std::vector<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            // The callback has to be a plain C function, so the lambda captures nothing and gets
            // the vector through the untyped pointer. A null name is stored as empty text, since a
            // string can't be built from null.
            static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name ? info->dlpi_name : "");
            // Zero tells dl_iterate_phdr to go on with the next object; another value would end
            // the walk.
            return 0;
        },
        &names);
    return names;
}

bool IsLoaded(const char* name)
{
    // RTLD_NOLOAD gives a handle just when the library is already in the process, so the question
    // itself loads nothing. The handle still adds a reference, which is why it is closed again.
    void* h = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

TEST(ComponentVersion, VersionTextsGiveMajorAndMinor)
{
    // The major number sits in the upper 16 bits and the minor in the lower: "6.4.2" gives 6 *
    // 65536 + 4 = 393220. Text before the first number and anything after the minor are ignored.
    // Both numbers must be there with a dot between them, and a number above 65535 gives 0 for the
    // whole instead of spilling into the other half.
    const struct {
        const char* text;
        uint32_t version;
    } cases[] = {
        {"6.4.2", 6u << 16 | 4}, {"fftw-3.3.10-sse2-avx", 3u << 16 | 3}, {"v12.0", 12u << 16}, {"1.65535", 1u << 16 | 65535},
        {"", 0},                 {"fftw", 0},                          {"10", 0},            {"3.", 0},
        {".5", 0},               {"70000.1", 0},                       {"1.70000", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZTParseComponentVersion(c.text), c.version) << c.text;
}

// The libraries are asked as the program finds them; none stays loaded for the question.
TEST(ComponentVersion, TheRunningLibrariesAnswerAndNothingStaysLoaded)
{
    // Compared with the list at the end, so a library that was loaded for its version and not
    // released again is noticed.
    const std::vector<std::string> before = LoadedObjects();
    // The transform library's major version is in the name the dynamic linker knows it by.
    for (const char* name : {"fftw3f", "FFTW3F.DLL", "fftw3f.so"}) {
        // The name is accepted without the "lib" prefix, with or without an extension, and in
        // upper case.
        const uint32_t v = GetDllVersion(name);
        EXPECT_EQ(v >> 16, 3u) << name;
        EXPECT_GE(v & 0xFFFFu, 1u) << name;
    }
    EXPECT_EQ(GetDllVersion("Qt6Core") >> 16, 6u);
    // Names outside the known ones give 0, even for libc, which is in the process; so do a doubled
    // extension and an empty name.
    for (const char* other : {"Comctl32.DLL", "libc.so.6", "fftw3f.dll.dll", "", "libbrindex.so"})
        EXPECT_EQ(GetDllVersion(other), 0u) << other;
    EXPECT_EQ(LoadedObjects(), before);
}

TEST(ComponentVersion, OwnLibrariesAnswerTheirVersionOnlyWhenAlreadyLoaded)
{
    const ProjectVersion v;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%d.%02d.%02d", v.n[0], v.n[1], v.n[2]);
    // A fixed value to check the format string against, used just when the project has the version
    // it was written for.
    if (std::string(ZT_TEST_PROJECT_VERSION) == "1.0.1.0") {
        EXPECT_STREQ(expected, "1.00.01");
    }

    std::string text = "old";
    // The test needs the library to be in the process already. If it were not, the calls below
    // would fail for a reason unrelated to the version text.
    ASSERT_TRUE(IsLoaded("libbrindex.so")) << "the model links the board capability library";
    EXPECT_TRUE(GetFileVersionText(&text, "libbrindex.so"));
    EXPECT_EQ(text, expected);
    // Emptied so that the text left by the first call can't satisfy the check of the second, which
    // names the library by its full path.
    text.clear();
    EXPECT_TRUE(GetFileVersionText(&text, (zt::win::executableFolder() / "libbrindex.so").string()));
    EXPECT_EQ(text, expected);

    // The spectrum display control sits beside the program but is not loaded here.
    const std::string vistrel = (zt::win::executableFolder() / "libvistrel.so").string();
    // The opposite condition: if the library were loaded already, the refusals below would prove
    // nothing.
    ASSERT_FALSE(IsLoaded(vistrel.c_str()));
    const std::vector<std::string> before = LoadedObjects();
    EXPECT_FALSE(GetFileVersionText(&text, vistrel));
    // The version text of the earlier success must be cleared on failure, not left in place.
    EXPECT_EQ(text, "");
    EXPECT_FALSE(GetFileVersionText(&text, "libvistrel.so"));
    EXPECT_FALSE(IsLoaded(vistrel.c_str()));
    // Compares the complete list, so dependencies that a brief load might have pulled in would be
    // seen as well.
    EXPECT_EQ(LoadedObjects(), before);

    // Loaded, but not one of ours.
    EXPECT_FALSE(GetFileVersionText(&text, "libc.so.6"));
    EXPECT_FALSE(GetFileVersionText(&text, ""));
}

} // namespace
