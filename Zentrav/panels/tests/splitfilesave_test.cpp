// The Split File Save dialog's rules without widgets: the counts, the disk check on a fake volume
// and the comment for every check-box combination.
#include <gtest/gtest.h>

#include <string>

#include "panels/ZTSplitFileSavePresenter.h"

namespace {

// The tests put text into the presenter's public fields as a dialog's edits would, call the
// matching handler and read the fields back. FakeVolume supplies free space, cluster size and
// folder capacity through the three callbacks of a ZTSplitVolume. Every presenter goes through
// Open, then SelectChannel, before its values are checked. Later edits to a field take effect
// through UpdateCounts, PerFolderLostFocus, a spin or UpdatePreview, and MakeParam turns the
// fields into the result.
struct FakeVolume {
    int64_t free = int64_t{1} << 40;
    int64_t cluster = 0;
    int32_t entries = 65000;
    std::string lastFolder;
    ZTSplitVolume Volume()
    {
        // The callbacks capture this, so the FakeVolume must outlive the presenter and stay where
        // it is. In return, a field changed later is seen at the next query.
        ZTSplitVolume v;
        v.freeBytes = [this](const std::string&) { return free; };
        v.clusterBytes = [this](const std::string&) { return cluster; };
        v.freeEntries = [this](const std::string& folder) {
            lastFolder = folder;
            return entries;
        };
        return v;
    }
};

class SplitPresenterTest : public ::testing::Test {
protected:
    void Open(ZTSplitChannelInfo channel)
    {
        p.Open("/data/signals", "2026-12-13_06-41-08");
        p.SelectChannel(channel);
    }
    // A channel with one record. The initialiser order matters: all channels, multiple records,
    // size in samples, record count, bytes per sample.
    static ZTSplitChannelInfo Single(int64_t size, int32_t bytes = 1) { return {false, false, size, 1, bytes}; }

    // Must stay declared before p: members are initialised in this order, and p is built from
    // callbacks that point into volume.
    FakeVolume volume;
    ZTSplitFileSavePresenter p{volume.Volume()};
};

TEST_F(SplitPresenterTest, OpeningValuesAndTheFolderOfTheSet)
{
    Open(Single(10000));
    EXPECT_EQ(p.fileSize, "4096");
    // 10000 samples at 4096 per file make two full files and a remainder, hence 3.
    EXPECT_EQ(p.files, "3");
    EXPECT_EQ(p.perFolder, "3") << "the automatic count follows the maximum from the start";
    EXPECT_TRUE(p.IsAutomatic());
    EXPECT_EQ(p.filePrefix, "AA");
    EXPECT_EQ(p.directoryPrefix, "2026-12-13_06-41-08");
    EXPECT_TRUE(p.appendChannel);
    // The channel number stays a %02d placeholder in the path.
    EXPECT_EQ(p.FolderPath(), "/data/signals/2026-12-13_06-41-08_CH%02d/");
    // The capacity query was made for the very folder the files would go to.
    EXPECT_EQ(volume.lastFolder, p.FolderPath());
    // The slashes become underscores while the dots stay, so "../x/y" turns into ".._x_y" and
    // cannot lead out of the base folder.
    p.directoryPrefix = "../x/y";
    p.appendChannel = false;
    EXPECT_EQ(p.FolderPath(), "/data/signals/.._x_y/") << "the prefix names one folder, nothing else";
    const ZTSplitFileSaveParam param = p.MakeParam();
    EXPECT_EQ(param.folderPath, "/data/signals/.._x_y/");
    EXPECT_EQ(param.directoryPrefix, ".._x_y");
    EXPECT_EQ(param.fileSize, 4096);
    EXPECT_EQ(param.filesToCreate, 3);
    EXPECT_EQ(param.filesPerFolder, 3);
}

TEST_F(SplitPresenterTest, CountsTable)
{
    // One row holds what is typed, which handler runs and what the fields must read afterwards. A
    // per-folder count of "-1" leaves the choice to the presenter.
    struct Case {
        const char* what;
        ZTSplitChannelInfo channel;
        int32_t entries;
        const char* fileSize;
        const char* perFolder;
        bool focusLost; // 1394 lost the focus after typing
        const char* expectSize;
        const char* expectFiles;
        const char* expectPerFolder;
        bool automatic;
    } cases[] = {
        {"clamped up", Single(100000), 65000, "10", "-1", false, "1024", "98", "98", true},
        {"clamped down", Single(int64_t{1} << 30), 65000, "99999999", "-1", false, "33554432", "32", "32", true},
        {"limited to the record", Single(3000), 65000, "4096", "-1", false, "3000", "1", "1", true},
        {"multiple records: the record count", {false, true, 500, 12, 1}, 65000, "4096", "-1", false, "4096", "12",
         "12", true},
        {"capacity of the folder", Single(4096 * 100), 40, "4096", "-1", false, "4096", "100", "40", true},
        {"a smaller count is manual", Single(4096 * 100), 65000, "4096", "7", true, "4096", "100", "7", false},
        {"the maximum typed is automatic", Single(4096 * 100), 65000, "4096", "100", true, "4096", "100", "100",
         true},
        {"above the maximum is automatic", Single(4096 * 100), 65000, "4096", "5000", true, "4096", "100", "100",
         true},
        {"below 2 is one", Single(4096 * 100), 65000, "4096", "0", true, "4096", "100", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeVolume v;
        v.entries = c.entries;
        // A new presenter for each row, so a manual count from one row cannot affect the next. It
        // is declared after v, whose callbacks it uses.
        ZTSplitFileSavePresenter q(v.Volume());
        q.Open("/d", "t");
        q.SelectChannel(c.channel);
        // Typed text is corrected first and counted afterwards: "10" becomes 1024, and 100000 /
        // 1024 = 97.7 rounds up to 98 files.
        q.fileSize = c.fileSize;
        q.perFolder = c.perFolder;
        if (c.focusLost)
            q.PerFolderLostFocus();
        else
            q.UpdateCounts();
        EXPECT_EQ(q.fileSize, c.expectSize);
        EXPECT_EQ(q.files, c.expectFiles);
        // The automatic count is the smaller of the file count and the folder's capacity: 100
        // files with room for 40 entries give "40", while files stays "100".
        EXPECT_EQ(q.perFolder, c.expectPerFolder);
        EXPECT_EQ(q.IsAutomatic(), c.automatic);
    }
}

TEST_F(SplitPresenterTest, SpinsDoubleAndHalveWithinTheirLimits)
{
    Open(Single(int64_t{1} << 26));
    p.SpinFileSize(true);
    EXPECT_EQ(p.fileSize, "8192");
    // 2^26 samples / 8192 per file = 8192 files, so the spin recounts the files without a separate
    // UpdateCounts.
    EXPECT_EQ(p.files, "8192");
    p.fileSize = "1500";
    p.SpinFileSize(false);
    // Half of 1500 would be 750, below the minimum of 1024.
    EXPECT_EQ(p.fileSize, "1024");
    p.fileSize = "33554432";
    p.SpinFileSize(true);
    EXPECT_EQ(p.fileSize, "33554432");

    p.fileSize = "4096";
    // A field set directly is not counted until this call; 2^26 / 4096 then gives 16384.
    p.UpdateCounts();
    ASSERT_EQ(p.perFolder, "16384");
    p.SpinPerFolder(false);
    EXPECT_EQ(p.perFolder, "8192");
    EXPECT_FALSE(p.IsAutomatic());
    p.SpinPerFolder(true);
    EXPECT_EQ(p.perFolder, "16384");
    EXPECT_TRUE(p.IsAutomatic()) << "back at the maximum";
    p.perFolder = "1";
    p.SpinPerFolder(false);
    EXPECT_EQ(p.perFolder, "1");
}

TEST_F(SplitPresenterTest, MultipleRecordChannelsAndAllChannels)
{
    // One sample above the largest file size, 33554432. With multiple records the size cannot be
    // edited, so the record stays too big and saving is disabled.
    Open({false, true, int64_t{33554432} + 1, 4, 2});
    EXPECT_TRUE(p.showMultipleRecords);
    EXPECT_FALSE(p.fileSizeEnabled);
    EXPECT_TRUE(p.showTooBig);
    EXPECT_FALSE(p.saveEnabled);
    // The return value tells whether the selection changed.
    EXPECT_FALSE(p.SelectChannel({false, true, int64_t{33554432} + 1, 4, 2})) << "the same channel again";
    EXPECT_TRUE(p.SelectChannel({true, false, 50000, 1, 2}));
    EXPECT_FALSE(p.showMultipleRecords);
    EXPECT_TRUE(p.fileSizeEnabled);
    EXPECT_FALSE(p.showTooBig);
    EXPECT_TRUE(p.saveEnabled);
    EXPECT_TRUE(p.appendChannel);
    EXPECT_FALSE(p.appendChannelEnabled) << "every channel needs its own folder";
}

TEST_F(SplitPresenterTest, DiskCheckCountsEverySampleByteAndWholeClusters)
{
    struct Case {
        const char* what;
        int32_t bytesPerSample;
        int64_t cluster;
        int64_t free;
        // A file needs samples * bytes + 4608, rounded up to whole clusters, with 0 meaning no
        // rounding. One byte per sample takes 8704, so 87039 free bytes hold 9 files. Two bytes
        // take 12800, so 87040 hold 6. With 4096-byte clusters 8704 becomes 12288 and 7 fit.
        int64_t fit; // -1: all fit
    } cases[] = {
        // 10 files of 4096 samples.
        {"1 byte, all fit", 1, 0, 10 * (4096 + 4608), -1},
        {"1 byte, one short", 1, 0, 10 * (4096 + 4608) - 1, 9},
        {"2 bytes counted twice", 2, 0, 10 * (4096 + 4608), 10 * (4096 + 4608) / (8192 + 4608)},
        {"2 bytes, all fit", 2, 0, 10 * (8192 + 4608), -1},
        {"cluster rounding", 1, 4096, 10 * (4096 + 4608), 10 * (4096 + 4608) / 12288},
        {"4 bytes with clusters", 4, 65536, 10 * 65536, -1},
        {"unknown free space", 2, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeVolume v;
        v.cluster = c.cluster;
        v.free = c.free;
        ZTSplitFileSavePresenter q(v.Volume());
        q.Open("/d", "t");
        // 40960 samples at the default 4096 per file give the 10 files each row counts on.
        q.SelectChannel(Single(40960, c.bytesPerSample));
        ASSERT_EQ(q.files, "10");
        EXPECT_EQ(q.filesThatFit, c.fit);
        // A shortage shows the warning and fills the question; when all files fit, or the free
        // space is unknown (-1), both stay off.
        EXPECT_EQ(q.showLowSpace, c.fit != -1);
        EXPECT_EQ(q.SpaceQuestion().empty(), c.fit == -1);
    }
    FakeVolume v;
    v.free = 5 * (4096 + 4608);
    ZTSplitFileSavePresenter q(v.Volume());
    q.Open("/d", "t");
    q.SelectChannel(Single(40960));
    EXPECT_EQ(q.SpaceQuestion(),
              "Only 5 of the 10 files that you requested \ncan be saved to this location. \n\nContinue?");
}

TEST_F(SplitPresenterTest, CommentForEveryCheckBoxCombination)
{
    Open(Single(4096 * 1500));
    ASSERT_EQ(p.files, "1500");
    p.directoryPrefix = "DIR";
    p.filePrefix = "FP";
    // Longer than the 255-character limit, so the custom text has to be cut in every combination
    // that uses it.
    const std::string custom(300, 'c');
    p.customText = custom;
    // The 16 values cover every on/off combination of the four boxes, one bit per box.
    for (int bits = 0; bits < 16; ++bits) {
        p.includeDirectory = bits & 1;
        p.includeFilePrefix = bits & 2;
        p.includeSequential = bits & 4;
        p.custom = bits & 8;
        SCOPED_TRACE(bits);
        p.UpdatePreview();
        EXPECT_LE(p.preview.size(), 255u);
        std::string parts;
        // Builds the expected text independently of the presenter, with a separator only between
        // parts.
        auto add = [&](const std::string& s) { parts += (parts.empty() ? "" : ", ") + s; };
        if (p.includeDirectory)
            add("DIR");
        if (p.includeFilePrefix)
            add("FP");
        if (bits == 0) {
            EXPECT_EQ(p.comment, "Saved from Zentrav for Windows");
            EXPECT_EQ(p.preview, p.comment);
            // With no box ticked the fixed default text is used, and the rules below do not apply.
            continue;
        }
        const std::string sequential = p.includeSequential ? "File 0001 of 1500" : "";
        if (p.custom) {
            // The custom text fills what the rest leaves of 255.
            const std::string rest = parts.empty() ? "" : ", " + parts;
            // Guards the subtractions below: the sizes are unsigned, so a comment shorter than
            // rest would wrap to a huge position.
            ASSERT_GE(p.comment.size(), rest.size());
            EXPECT_EQ(p.comment.substr(p.comment.size() - rest.size()), rest);
            EXPECT_EQ(p.comment.substr(0, p.comment.size() - rest.size()),
                      custom.substr(0, p.comment.size() - rest.size()));
            // With all boxes ticked, ", File 0001 of 1500" takes 19 characters and leaves 236 for
            // the comment. ", DIR, FP" takes 9 of those, so 227 characters of custom text remain.
            EXPECT_EQ(p.preview.size(), 255u) << "the custom text fills the field";
        } else {
            EXPECT_EQ(p.comment, parts);
        }
        // The sequence text belongs to the preview alone. The comment is stored without it and
        // MakeParam passes a flag instead. With only that box ticked the comment is empty and the
        // preview has no leading separator.
        const std::string expected = p.comment + (p.includeSequential ? (p.comment.empty() ? "" : ", ") + sequential : "");
        EXPECT_EQ(p.preview, expected);
        EXPECT_EQ(p.MakeParam().comment, p.comment);
        EXPECT_EQ(p.MakeParam().includeSequentialNumber, p.includeSequential);
    }
}

} // namespace
