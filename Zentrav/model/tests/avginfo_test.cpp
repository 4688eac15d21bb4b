/*
 * Exercises the averaging record ZTControlVertAvgInfo: its defaults and copying, the comparison in
 * IsDifferent, the partial copy made by Assign, and the way through a settings tree to an ini file
 * and back. The tests start from a default record or from the filled one of sample(), and
 * expectStoredFieldsEqual compares the eight fields that have a settings key. AccumulatedCount is
 * checked apart, because it has no key and is 0 after an Assign or a restore. In the file tests
 * the keys must be declared under a node before Load, and the record is built from that node
 * afterwards.
 */
#include "model/SetupConfiguration.h"
#include "model/ZTControlVertAvgInfo.h"
#include "setup_text.h"

#include "testkit/testkit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Gives each field a value other than its default, so a field that a copy, save or restore drops
// shows up as a mismatch.
ZTControlVertAvgInfo sample()
{
    ZTControlVertAvgInfo a;
    // 2 to the power of 40 does not fit in 32 bits, so a narrowing step on the way to the file and
    // back would change it.
    a.Depth = 1LL << 40;
    a.Start = -4096;
    a.RecNum = 7;
    a.Running = true;
    a.AvgOnMulRec = true;
    a.AverageMethod = 1;
    a.ResetCount = true;
    a.NumAcq = 4000000000u;
    a.AccumulatedCount = 55;
    return a;
}

// AccumulatedCount is left out on purpose: sample() holds 55, but a restored record has 0. Callers
// check it themselves.
void expectStoredFieldsEqual(const ZTControlVertAvgInfo& a, const ZTControlVertAvgInfo& b)
{
    EXPECT_EQ(a.Depth, b.Depth);
    EXPECT_EQ(a.Start, b.Start);
    EXPECT_EQ(a.RecNum, b.RecNum);
    EXPECT_EQ(a.Running, b.Running);
    EXPECT_EQ(a.AvgOnMulRec, b.AvgOnMulRec);
    EXPECT_EQ(a.AverageMethod, b.AverageMethod);
    EXPECT_EQ(a.ResetCount, b.ResetCount);
    EXPECT_EQ(a.NumAcq, b.NumAcq);
}

TEST(AvgInfo, NewRecordAndCopy)
{
    ZTControlVertAvgInfo a;
    EXPECT_EQ(a.Depth, 0);
    EXPECT_EQ(a.Start, 0);
    EXPECT_EQ(a.RecNum, 0u);
    EXPECT_FALSE(a.Running);
    EXPECT_FALSE(a.AvgOnMulRec);
    EXPECT_EQ(a.AverageMethod, 0);
    EXPECT_FALSE(a.ResetCount);
    // NumAcq is the one number that starts at 1 instead of 0.
    EXPECT_EQ(a.NumAcq, 1u);
    EXPECT_EQ(a.AccumulatedCount, 0);

    ZTControlVertAvgInfo s = sample();
    ZTControlVertAvgInfo copy(s);
    expectStoredFieldsEqual(copy, s);
    // Copy construction keeps the running count, whereas Assign sets it to 0.
    EXPECT_EQ(copy.AccumulatedCount, 55);
}

// Each row edits two fresh records and asks a.IsDifferent(b). RecNum counts when both records run,
// and ResetCount counts on the asking side alone, so the comparison is not symmetric.
TEST(AvgInfo, IsDifferent)
{
    using Edit = std::function<void(ZTControlVertAvgInfo&)>;
    struct Case {
        const char* name;
        Edit editThis;
        Edit editOther;
        int expected;
    } cases[] = {
        {"equal", {}, {}, 0},
        {"RecNum while not running", [](auto& a) { a.RecNum = 5; }, {}, 0},
        {"RecNum while both running", [](auto& a) { a.Running = true; a.RecNum = 5; },
         [](auto& b) { b.Running = true; }, 1},
        {"Running", [](auto& a) { a.Running = true; }, {}, 1},
        {"accumulated count", [](auto& a) { a.AccumulatedCount = 9; }, {}, 0},
        {"Depth", [](auto& a) { a.Depth = 10; }, {}, 1},
        {"Start", [](auto& a) { a.Start = 10; }, {}, 1},
        {"NumAcq", [](auto& a) { a.NumAcq = 2; }, {}, 1},
        {"AverageMethod", [](auto& a) { a.AverageMethod = 1; }, {}, 1},
        {"AvgOnMulRec", [](auto& a) { a.AvgOnMulRec = true; }, {}, 1},
        {"reset pending here", [](auto& a) { a.ResetCount = true; }, [](auto& b) { b.ResetCount = true; }, 1},
        {"reset pending only there", {}, [](auto& b) { b.ResetCount = true; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZTControlVertAvgInfo a, b;
        // Rows with {} hold an empty std::function, which would throw std::bad_function_call if
        // called.
        if (c.editThis)
            c.editThis(a);
        if (c.editOther)
            c.editOther(b);
        EXPECT_EQ(a.IsDifferent(b), c.expected);
    }
    // No field can differ between a record and itself, so the 1 comes from the pending reset
    // alone.
    ZTControlVertAvgInfo reset;
    reset.ResetCount = true;
    EXPECT_EQ(reset.IsDifferent(reset), 1);
}

TEST(AvgInfo, AssignClearsRunTimeStateAndTheIdleRecordNumber)
{
    ZTControlVertAvgInfo src = sample();
    src.Running = false;
    src.RecNum = 5;
    ZTControlVertAvgInfo applied;
    // The target starts with non-zero run-time state, and src carries 55 and a pending reset as
    // well, so neither side's values may survive the Assign.
    applied.AccumulatedCount = 12;
    applied.ResetCount = true;
    applied.Assign(src);
    EXPECT_EQ(applied.RecNum, 0u);
    EXPECT_EQ(applied.AccumulatedCount, 0);
    EXPECT_FALSE(applied.ResetCount);
    EXPECT_EQ(applied.Depth, src.Depth);
    EXPECT_EQ(applied.Start, src.Start);
    EXPECT_EQ(applied.NumAcq, src.NumAcq);
    EXPECT_EQ(applied.AverageMethod, src.AverageMethod);
    EXPECT_EQ(applied.AvgOnMulRec, src.AvgOnMulRec);
    // RecNum is 0 here and 5 in src, but neither record runs. The reset is pending in src only,
    // which does not count when applied asks.
    EXPECT_EQ(applied.IsDifferent(src), 0);

    src.Running = true;
    applied.Assign(src);
    EXPECT_EQ(applied.RecNum, 5u);
}

TEST(AvgInfo, SaveSettingsWritesTheEightKeysInOrder)
{
    ZTCompositeSettingValue node("AvgParam");
    sample().SaveSettings(&node);
    const std::vector<std::string> expected = {"Depth",         "Start",   "RecNum",      "NumAcq",
                                               "AverageMethod", "Running", "AvgOnMulRec", "ResetCount"};
    ASSERT_EQ(node.GetCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(node.GetItemAt(i)->GetName(), expected[i]);
    int16_t method = 0;
    node.GetItem("AverageMethod")->GetShort(&method); // stored as a 16-bit value
    EXPECT_EQ(method, 1);
    // The node already holds the eight keys, so each save needs a fresh node.
    EXPECT_THROW(sample().SaveSettings(&node), CVornCollectionException);
}

TEST(AvgInfo, RestoreReadsOnlyRestoredKeys)
{
    // A node where only NumAcq was restored, and one key missing altogether.
    zt::testkit::TempDir dir("avg");
    const std::string path = (dir / "avg.ini").string();
    zt::testkit::writeFile(path, Signed("[AvgParam]\r\nNumAcq=64\r\n"));
    ZTSetupConfiguration cfg(path, "AvgParam");
    ZTCompositeSettingValue* node = cfg.GetRoot();
    // Depth and Running are declared but absent from the file, and the other five keys are not
    // even declared. Both kinds must leave the defaults in place.
    new ZTInt64SettingValue(node, "Depth");
    new ZTUIntSettingValue(node, "NumAcq");
    new ZTBoolSettingValue(node, "Running");
    ASSERT_TRUE(cfg.Load());
    ASSERT_TRUE(node->GetItem("NumAcq")->IsRestored());

    ZTControlVertAvgInfo r(node);
    ZTControlVertAvgInfo defaults;
    EXPECT_EQ(r.NumAcq, 64u);
    // NumAcq is put back to its default so that the helper can check the other seven fields.
    r.NumAcq = defaults.NumAcq;
    expectStoredFieldsEqual(r, defaults);
    EXPECT_EQ(r.AccumulatedCount, 0);
}

TEST(AvgInfo, StoredFieldsSurviveAFileSaveAndRestore)
{
    zt::testkit::TempDir dir("avg");
    const std::string path = (dir / "avg.ini").string();
    ZTControlVertAvgInfo original = sample();
    original.AverageMethod = -2; // through the 16-bit key and back
    {
        // The inner scope destroys the writing configuration before a second one reads the same
        // path.
        ZTSetupConfiguration cfg(path, "Application");
        auto* channel = new ZTCompositeSettingValue("Channel 00", cfg.GetRoot());
        original.SaveSettings(new ZTCompositeSettingValue("AvgParam", channel));
        ASSERT_TRUE(cfg.Save());
    }
    ZTSetupConfiguration cfg(path, "Application");
    auto* node = new ZTCompositeSettingValue("AvgParam", new ZTCompositeSettingValue("Channel 00", cfg.GetRoot()));
    // Load fills items that are already in the tree, so the keys are declared first, under the
    // same nesting the writer used: Channel 00, then AvgParam.
    ZTControlVertAvgInfo::DeclareSettings(node);
    ASSERT_EQ(node->GetCount(), 8);
    ASSERT_TRUE(cfg.Load());
    ZTControlVertAvgInfo restored(node);
    expectStoredFieldsEqual(restored, original);
    EXPECT_EQ(restored.AccumulatedCount, 0); // never stored
}

} // namespace
