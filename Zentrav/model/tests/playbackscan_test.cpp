// Finding playback record sets in a folder: auto-save runs of short names and split-file sub-folder
// trees, as they lie on disk, including names and entries that are not a set's.
#include "model/ZTPlaybackScan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first, so a test can name a file deep in a tree.
void Touch(const fs::path& p)
{
    fs::create_directories(p.parent_path());
    zt::testkit::writeFile(p, "x");
}

// Flattens each set to its name and file count, such as "Ch 01 3", so one vector comparison checks
// names, counts and order together.
std::vector<std::string> Names(const std::vector<ZTPlaybackSet>& sets)
{
    std::vector<std::string> out;
    for (const ZTPlaybackSet& s : sets)
        out.push_back(s.name + " " + std::to_string(s.files));
    return out;
}

} // namespace

TEST(PlaybackScan, AutoSaveNames)
{
    struct Case {
        const char* name;
        const char* prefix;
        bool ok;
        int index, channel;
    };
    // With four index digits a name is prefix, index, two-digit channel and extension:
    // AS000201.Sig gives index 2 and channel 1. Letter case is ignored. Channel 64 passes while 65
    // and 99 fail, and a prefix containing * or ? is refused even when the name holds the same
    // character.
    const Case cases[] = {
        {"AS000001.sig", "AS", true, 0, 1},   {"AS000201.Sig", "AS", true, 2, 1},
        {"as123464.SIG", "AS", true, 1234, 64}, {"AS000065.sig", "AS", false, 0, 0},
        {"AS000099.sig", "AS", false, 0, 0},  {"ASxx01ab.sig", "AS", false, 0, 0},
        {"AS0000ab.sig", "AS", false, 0, 0},  {"AS00001.sig", "AS", false, 0, 0},
        {"AS0000001.sig", "AS", false, 0, 0}, {"AS000001.sigx", "AS", false, 0, 0},
        {"BB000001.sig", "AS", false, 0, 0},  {"A*000001.sig", "A*", false, 0, 0},
        {"AB000001.sig", "A*", false, 0, 0}, {"A?000001.sig", "A?", false, 0, 0},  {"AS-00001.sig", "AS", false, 0, 0},
        {"", "AS", false, 0, 0},              {"000001.sig", "", true, 0, 1},
    };
    for (const Case& c : cases) {
        // No accepted case expects -1, so a parse that succeeds without setting its outputs fails
        // here.
        int index = -1, channel = -1;
        EXPECT_EQ(ZTParseAutoSaveName(c.name, c.prefix, 4, &index, &channel), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(index, c.index) << c.name;
            EXPECT_EQ(channel, c.channel) << c.name;
        }
    }
    // The results fit a count of files numbered from 0: 10000 files end at index 9999, four
    // digits, and one more needs five.
    EXPECT_EQ(ZTAutoSaveIndexDigits(10000), 4);
    EXPECT_EQ(ZTAutoSaveIndexDigits(10001), 5);
    EXPECT_EQ(ZTAutoSaveIndexDigits(1), 1);
    // The padded index replaces the *, so 12 in four digits turns AS*03.SIG into AS001203.SIG. A
    // mask without * gives an empty string.
    EXPECT_EQ(ZTAutoSaveFileName("AS*03.sig", 0, 4), "AS000003.sig");
    EXPECT_EQ(ZTAutoSaveFileName("AS*03.SIG", 12, 4), "AS001203.SIG");
    EXPECT_EQ(ZTAutoSaveFileName("AS03.sig", 0, 4), "");
    EXPECT_EQ(ZTFolderWithSlash("/a/b"), "/a/b/");
    // Repeated trailing slashes collapse into one, and an empty path stays empty instead of
    // becoming the root.
    EXPECT_EQ(ZTFolderWithSlash("/a/b//"), "/a/b/");
    EXPECT_EQ(ZTFolderWithSlash("/"), "/");
    EXPECT_EQ(ZTFolderWithSlash(""), "");
}

TEST(PlaybackScan, AutoSaveSets)
{
    zt::testkit::TempDir dir("scan");
    const std::string root = dir.path().string() + "/";
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> rows; // relative to the folder
    };
    // A run is counted from index 0 up to the first gap, so indexes 0, 1 and 3 give 2, and a
    // single file makes no set. Rows come in channel order.
    const Case cases[] = {
        {"three files", {"AS000001.sig", "AS000101.sig", "AS000201.sig"}, {"Ch 01 3"}},
        {"a lone file", {"AS000003.sig"}, {}},
        {"a gap", {"AS000002.sig", "AS000102.sig", "AS000302.sig"}, {"Ch 02 2"}},
        {"upper-case names", {"AS000005.SIG", "AS000105.SIG"}, {"Ch 05 2"}},
        {"bad names", {"AS000099.sig", "AS000199.sig", "ASxx01ab.sig", "ASxx02ab.sig"}, {}},
        {"another prefix", {"BB000001.sig", "BB000101.sig"}, {}},
        {"two channels", {"as000007.sig", "as000107.sig", "AS000006.sig", "AS000106.sig"}, {"Ch 06 2", "Ch 07 2"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The folder number is the case's position in the table. The checks after the loop open
        // case3, so the upper-case row must stay fourth.
        const fs::path folder = dir / ("case" + std::to_string(n++));
        fs::create_directories(folder);
        for (const std::string& f : c.files)
            Touch(folder / f);
        std::vector<std::string> want;
        for (const std::string& r : c.rows)
            want.push_back(folder.string() + "/" + r);
        EXPECT_EQ(Names(ZTScanAutoSaveSets(folder.string(), "AS", 4)), want) << c.what;
    }

    // The set keeps the names found on disk for its first file and mask.
    const auto upper = ZTScanAutoSaveSets((dir / "case3").string(), "as", 4);
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_EQ(upper[0].firstFile, (dir / "case3" / "AS000005.SIG").string());
    EXPECT_EQ(upper[0].mask, "AS*05.SIG");
    EXPECT_EQ(upper[0].folder, (dir / "case3").string() + "/");
    EXPECT_EQ(upper[0].channel, 5);
    EXPECT_EQ(upper[0].kind, ZTPlaybackSet::Kind::AutoSave);
}

TEST(PlaybackScan, AutoSaveSetsInTheFolderAndItsSubFoldersWhateverTheOrder)
{
    // Creation order can affect the order in which a directory lists its entries; the result must
    // be the same both ways.
    for (bool subFirst : {true, false}) {
        zt::testkit::TempDir dir("order");
        const fs::path sub = dir / "run";
        const auto top = [&] {
            Touch(dir / "AS000001.sig");
            Touch(dir / "AS000101.sig");
        };
        const auto inner = [&] {
            Touch(sub / "AS000002.sig");
            Touch(sub / "AS000102.sig");
            Touch(sub / "AS000202.sig");
        };
        if (subFirst) {
            inner();
            top();
        } else {
            top();
            inner();
        }
        // Entries that are no regular file are passed over, whatever their name.
        fs::create_directories(dir / "AS000003.sig");
        // The directory, this FIFO and the dangling link carry indexes 0, 1 and 2 of channel 3, so
        // a scan going by name alone would report a Ch 03 set.
        ASSERT_EQ(::mkfifo((dir / "AS000103.sig").c_str(), 0600), 0);
        fs::create_symlink(dir / "nowhere", dir / "AS000203.sig");
        // This link leads back to the folder being scanned. Following it would report the same
        // sets again beneath run/loop, and could go round without end.
        fs::create_directory_symlink(dir.path(), sub / "loop");
        // Links count as what they point at: a file of the run, a sub-folder.
        fs::create_symlink(dir / "AS000001.sig", dir / "AS000201.sig");
        fs::create_directory_symlink(sub, dir / "via");
        const std::string base = dir.path().string();
        // Ch 01 reaches 3 only through the linked file with index 2. The files in run appear
        // twice, once by their real path and once through via.
        EXPECT_EQ(Names(ZTScanAutoSaveSets(base, "AS", 4)),
                  (std::vector<std::string>{base + "/Ch 01 3", base + "/run/Ch 02 3", base + "/via/Ch 02 3"}));
        // The trailing separator makes no difference.
        EXPECT_EQ(ZTScanAutoSaveSets(base + "/", "AS", 4).size(), 3u);
    }
    // A missing folder or an empty path gives an empty result, not an exception.
    EXPECT_TRUE(ZTScanAutoSaveSets("/nonexistent/zentrav-scan", "AS", 4).empty());
    EXPECT_TRUE(ZTScanAutoSaveSets("", "AS", 4).empty());
}

TEST(PlaybackScan, SplitFileSets)
{
    zt::testkit::TempDir dir("split");
    for (int i = 1; i <= 3; ++i)
        Touch(dir / "Set A" / "Folder.00001" / ("AA_CH01-00" + std::to_string(i) + ".sig"));
    Touch(dir / "Other" / "Folder.00001" / "BB_CH01-001.sig");
    Touch(dir / "Other" / "Folder.00001" / "BB_CH01-002.sig");
    // Neither a sub-folder without .sig files nor a .sig file lying directly in the scanned folder
    // may produce a set.
    Touch(dir / "Empty" / "Folder.00001" / "readme.txt");
    Touch(dir / "loose.sig");
    // The lower-case prefix still matches the AA files, and Other is left out because its files
    // start with BB. A set is named after the folder that holds Folder.00001.
    const auto sets = ZTScanSplitFileSets(dir.path().string(), "aa");
    ASSERT_EQ(Names(sets), std::vector<std::string>{"Set A 3"});
    EXPECT_EQ(sets[0].kind, ZTPlaybackSet::Kind::SplitFile);
    // Unlike an auto-save set's folder, this one has no trailing slash.
    EXPECT_EQ(sets[0].folder, (dir / "Set A").string());
    EXPECT_EQ(sets[0].firstFile, (dir / "Set A" / "Folder.00001" / "AA_CH01-001.sig").string());
    EXPECT_EQ(Names(ZTScanSplitFileSets(dir.path().string(), "BB")), std::vector<std::string>{"Other 2"});
    EXPECT_TRUE(ZTScanSplitFileSets((dir / "nothing").string(), "AA").empty());
}
