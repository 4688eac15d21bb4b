// The auto-save page's rules without widgets, and the auto-save setup files (".asf") it writes
// and reads.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "model/ChannelAutoSaveInfo.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/ZTAutoSaveSetup.h"
#include "panels/ZTAutoSavePageModel.h"
#include "testkit/testkit.h"

namespace {

using namespace ztautosave;

// Each row checks two directions: milliseconds to picker fields, then those shown fields back to
// milliseconds. 3,725,000 ms is 1 h 2 min 5 s and survives the trip. The out-of-range rows come
// back as the clamped value, so 90,000,000 ms returns as 86,399,000, the last second of a day.
TEST(AutoSavePage, PauseShowsAsPickerTimeAndReadsBack)
{
    struct Case {
        int64_t ms;
        PickerTime shown;
        int32_t back;
    };
    const Case cases[] = {
        {3'725'000, {1, 2, 5}, 3'725'000},
        {0, {0, 0, 0}, 0},
        {86'399'000, {23, 59, 59}, 86'399'000},
        {-5'000, {0, 0, 0}, 0},                  // from a file: below the picker
        {90'000'000, {23, 59, 59}, 86'399'000},  // from a file: over a day
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(PauseToTime(c.ms), c.shown);
        EXPECT_EQ(TimeToPause(c.shown, true), c.back);
    }
    // With the flag off the picker's time is ignored and the pause is 0.
    EXPECT_EQ(TimeToPause({1, 2, 5}, false), 0);
}

TEST(AutoSavePage, RequiredSpaceAddsUpInSixtyFourBits)
{
    // 12-bit samples take two bytes; an 8-bit one takes one.
    const std::vector<ChannelSize> two = {{3, 12, 1000, 9000}, {1, 8, 0, 4'000'000'000}};
    const uint64_t records = 10000;
    // One record costs 512 bytes plus the sample bytes. The first entry gives 512 + 3 * 2 * (1000
    // + 9000) = 60,512 bytes, the second 512 + 4,000,000,000; both are multiplied by the 10,000
    // records and added.
    const uint64_t expected = records * (512 + 3ull * 2 * 10000) + records * (512 + 1ull * 1 * 4'000'000'000ull);
    EXPECT_EQ(RequiredSpace(two, records), expected);
    // Keeps the case meaningful: with smaller sizes, a 32-bit sum would pass the check above as
    // well.
    EXPECT_GT(expected, uint64_t(UINT32_MAX));
    EXPECT_EQ(RequiredSpace({}, records), 0u);
}

TEST(AutoSavePage, ByteTextsAreGroupedInThreesInEveryLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because the pointer setlocale returns may be overwritten by the next
    // setlocale call.
    const std::string saved = old ? old : "C";
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        std::setlocale(LC_ALL, locale); // a missing locale leaves "C": the text must not change anyway
        EXPECT_EQ(FormatBytes(1'234'567), "1,234,567 bytes");
        EXPECT_EQ(FormatBytes(999), "999 bytes");
        EXPECT_EQ(FormatBytes(1000), "1,000 bytes");
        EXPECT_EQ(FormatBytes(0), "0 bytes");
        EXPECT_EQ(FormatBytes(-1), ""); // unknown free space
    }
    // The locale belongs to the whole process, so tests that run later would inherit it.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(AutoSavePage, RecordsAreLimitedByTheNamingScheme)
{
    // The flag lifts the cap of 10,000 records; with it set, the limit is the largest 32-bit
    // signed integer. Negative counts become 0 either way, while files per folder stay within
    // 1..65000 and so never reach 0.
    EXPECT_EQ(LimitRecords(50000, false), 10000);
    EXPECT_EQ(LimitRecords(50000, true), 50000);
    EXPECT_EQ(LimitRecords(3'000'000'000, true), 2147483647);
    EXPECT_EQ(LimitRecords(-4, true), 0);
    EXPECT_EQ(LimitRecords(-4, false), 0);
    EXPECT_EQ(LimitFilesPerFolder(70000), 65000);
    EXPECT_EQ(LimitFilesPerFolder(-3), 1);
}

TEST(AutoSavePage, BenchmarkSecondPassFillsAboutASecond)
{
    // The expected count is about 1120 / t and at least 1: 1120 / 600 = 1.87 gives 2, and 5000
    // still gives 1. A t of 0 gives the same count as 1 instead of dividing by zero.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1120}, {600, 2}, {1120, 1}, {0, 1120}, {5000, 1}};
    for (auto [t, n] : cases)
        EXPECT_EQ(BenchmarkRecords(t), n) << t;
}

TEST(AutoSavePage, ChannelListsRunBottomFirstAndMatchFirstItems)
{
    EXPECT_EQ(JoinNames(BottomFirst({"A", "C"})), "C,A");
    const std::vector<std::string> items = {"Ch 01", "Ch 02", "Ch 02", "M1"};
    std::vector<bool> checked;
    // The result counts matched names, not checked items. Both names match the first "Ch 02", so
    // the result is 2 with one box checked, and the second item of that name stays clear.
    EXPECT_EQ(MatchChannels("Ch 02,Ch 02", items, &checked), 2);
    EXPECT_EQ(checked, (std::vector<bool>{false, true, false, false}));
    // The wrong case, the unknown name and the empty piece between the commas are skipped without
    // ending the search, so "M1" is still found. The vector from the call before is reset first:
    // index 1 is clear again.
    EXPECT_EQ(MatchChannels("ch 01,Gone,,M1", items, &checked), 1); // case-sensitive
    EXPECT_EQ(checked, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(MatchChannels("", items, &checked), 0);
}

TEST(AutoSavePage, ProgressLines)
{
    // The number is a zero-based record index, shown one higher: 6 reads as record 7. The second
    // argument picks the phase: 1 pausing, 2 waiting for a trigger, 3 saving.
    EXPECT_EQ(ProgressLine("Ch 02", 3, 6), "Ch 02 Saving record 7...");
    EXPECT_EQ(ProgressLine("Ch 01", 1, 0), "Ch 01 Pausing before record 1...");
    EXPECT_EQ(ProgressLine("Ch 01", 2, 4), "Ch 01 Waiting for trigger # 5...");
}

// ---- ".asf" files ----

ZTAutoSaveSettings Sample()
{
    return {"/data/runs", "AS", 3'725'000, 50000, "Ch 02,Ch 01"};
}

// Reads through the model class into a new ChannelAutoSaveInfo, so a key the file lacks shows up
// as that class's default. The order of the returned values must follow the field order of
// ZTAutoSaveSettings.
ZTAutoSaveSettings ReadBack(const std::string& path)
{
    std::unique_ptr<ZTCompositeSettingValue> node = ZTLoadAutoSaveFile(path);
    EXPECT_TRUE(node);
    ChannelAutoSaveInfo info;
    info.LoadSettings(node.get());
    return {info.GetPath(), info.GetPrefix(), info.GetInterSampleDelay(), info.GetRecords(), info.GetChannels()};
}

// Used as EXPECT_TRUE(a == b): EXPECT_EQ compares inside gtest's templates, where
// argument-dependent lookup does not reach this unnamed namespace. A field added to the settings
// has to be added here too, or the round trips no longer notice it.
bool operator==(const ZTAutoSaveSettings& a, const ZTAutoSaveSettings& b)
{
    return a.path == b.path && a.prefix == b.prefix && a.interSampleDelay == b.interSampleDelay &&
           a.records == b.records && a.channels == b.channels;
}

TEST(AutoSaveFile, SaveWritesTheFiveKeysThenTheSignature)
{
    zt::testkit::TempDir dir("asf");
    const std::string path = (dir / "run.asf").string();
    ASSERT_TRUE(ZTSaveAutoSaveFile(path, Sample()));
    // The whole file is compared byte for byte, so key order, section order and the CR LF line
    // ends are all part of the format.
    EXPECT_EQ(zt::testkit::readFile(path),
              "[AutoSave]\r\nPath=/data/runs\r\nPrefix=AS\r\nInterSampleDelay=3725000\r\nRecords=50000\r\n"
              "Channels=Ch 02,Ch 01\r\n[Halvorn, LLC]\r\nSignature=Zentrav\r\n");
    EXPECT_TRUE(ReadBack(path) == Sample());
}

TEST(AutoSaveFile, MissingSignatureOrKeysKeepTheDefaults)
{
    zt::testkit::TempDir dir("asf");
    const std::string path = (dir / "partial.asf").string();
    // There is no signature section and one number is unreadable. The file still loads: Records is
    // taken, and the bad delay reads as 0 without spoiling its neighbours.
    zt::testkit::writeFile(path, "[AutoSave]\r\nRecords=7\r\nInterSampleDelay=oops\r\n");
    const ZTAutoSaveSettings got = ReadBack(path);
    EXPECT_EQ(got.records, 7u);
    EXPECT_EQ(got.prefix, "AS");
    EXPECT_EQ(got.interSampleDelay, 0);
    EXPECT_EQ(got.channels, "");
    // No file at all: every default.
    EXPECT_EQ(ReadBack((dir / "none.asf").string()).records, ChannelAutoSaveInfo::kDefaultRecords);
}

TEST(AutoSaveFile, TheDefaultFileLivesInTheUserConfigurationFolder)
{
    zt::testkit::TempDir config("cfg");
    zt::testkit::TempDir cwd("cwd");
    zt::testkit::ScopedEnv env("XDG_CONFIG_HOME", config.path().string());
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    // A decoy of the same name in the current folder. If the bare file name were resolved against
    // that folder, the save below would overwrite its 11 with 12.
    zt::testkit::writeFile(cwd / zt::layout::kAutoSaveDefaultFile, "[AutoSave]\r\nRecords=11\r\n");
    ZTAutoSaveSettings s = Sample();
    s.records = 12;
    EXPECT_TRUE(ZTSaveAutoSaveFile(zt::layout::kAutoSaveDefaultFile, s));
    EXPECT_EQ(ReadBack(zt::layout::kAutoSaveDefaultFile).records, 12u);
    EXPECT_TRUE(std::filesystem::exists(config / "zentrav" / zt::layout::kAutoSaveDefaultFile));
    EXPECT_NE(zt::testkit::readFile(cwd / zt::layout::kAutoSaveDefaultFile).find("Records=11"), std::string::npos);
    // The current folder is shared by the whole process, so it is put back before the temporary
    // folders go out of scope.
    std::filesystem::current_path(here);
}

// A file named by its full path needs no configuration folder; an empty name names no file (and
// never the registry).
TEST(AutoSaveFile, AFullPathNeedsNoConfigurationFolderAndAnEmptyNameIsNoFile)
{
    zt::testkit::TempDir dir("asf");
    // An ordinary file stands where the configuration home should be, and no folder can be created
    // below a file. Saving under the bare default name therefore has to fail, while the full path
    // still works.
    zt::testkit::writeFile(dir / "not-a-folder", "");
    zt::testkit::ScopedEnv env("XDG_CONFIG_HOME", (dir / "not-a-folder").string());
    const std::string path = (dir / "run.asf").string();
    ASSERT_TRUE(ZTSaveAutoSaveFile(path, Sample()));
    EXPECT_TRUE(ReadBack(path) == Sample());
    EXPECT_FALSE(ZTSaveAutoSaveFile(zt::layout::kAutoSaveDefaultFile, Sample()));
    EXPECT_FALSE(ZTSaveAutoSaveFile("", Sample()));
    EXPECT_FALSE(ZTLoadAutoSaveFile(""));
}

} // namespace
