// A channel's settings node on the simulated board: the saved keys of every kind, the declared
// template, round trips through a setup file, the restore results and the handling of stored
// values that cannot be applied.
#include "card_fixture.h"
#include "signal_file.h"
#include "restore_recorder.h"
#include "setup_text.h"

#include <cfloat>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "com/apartment.h"
#include "com/bstr.h"
#include "com/create.h"
#include "engine/ZTAvgBuffer.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "model/ZTChannel.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTRestoreDefaultInfo.h"
#include "model/ZTSubRangeCondition.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "testkit/testkit.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "win/sinks.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kBoard = R"(
[simulator]
pace = fast
[system 1]
name = "Sim bench"
channels = 4
triggers = 1
dc_offset = present
)";

// Records what a restore reports and answers from a script (2 when the script is empty), gives
// channels recording bars and answers a partial load as set.
class RestoreServices : public RestoreRecorder {
public:
    // A file that needs more than this is not loaded whole but offered through RunPartialLoad, so
    // the file test lowers the budget to force that path.
    int64_t GetSampleMemoryBudget() const override { return budget; }
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel*) override
    {
        return std::make_unique<RecordingChannelBar>(bars);
    }
    // The record count is noted even when the answer is to cancel. The selection is written only
    // on success, so a cancelled load leaves the caller's values alone.
    bool RunPartialLoad(int32_t records, int64_t, int64_t, ZTPartialLoadSelection* selection) override
    {
        partialRecords.push_back(records);
        if (!partialOk)
            return false;
        *selection = partial;
        return true;
    }

    int64_t budget = int64_t{1} << 30;
    std::vector<int32_t> partialRecords;
    bool partialOk = false;
    ZTPartialLoadSelection partial;
    // Shared by all bars made here, so its counters add up over the channels of a test.
    std::shared_ptr<RecordingChannelBar::Log> bars = std::make_shared<RecordingChannelBar::Log>();
};

const std::string kSystemSection = "Application\\System 00";
// The number is the slot in the saved list, counted from 0, and not the channel's own number: slot
// 0 normally holds the channel named 1.
std::string ChannelSection(int i)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s\\Channel %02d", kSystemSection.c_str(), i);
    return buf;
}

const std::vector<std::string> kCommonKeys = {"Name", "Type", "Color", "EngUnits", "Units"};
// Puts the keys of one kind after the common ones. The order counts, because the tests compare
// whole key lists.
std::vector<std::string> With(std::vector<std::string> more)
{
    std::vector<std::string> keys = kCommonKeys;
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

class ChannelSettingsTest : public CardFixture {
protected:
    // The systems have the card attached, so they are closed before the base class takes down the
    // board.
    void TearDown() override
    {
        CloseSystem(fresh);
        CloseSystem(system);
        CardFixture::TearDown();
    }

    // Also fits a system that was never opened, since resetting an empty pointer does nothing.
    static void CloseSystem(std::unique_ptr<ZTSystem>& s) { s.reset(); }

    // Attaching the card gives the system the board's four channels at indices 0 to 3, so channels
    // added by a test begin at index 4.
    void Open(const std::string& config = kBoard)
    {
        Boot(config);
        system = NewSystem();
        system->AttachCard(card.get());
    }

    static std::unique_ptr<ZTSystem> NewSystem()
    {
        auto s = std::make_unique<ZTSystem>();
        // Switches off the system's self-deletion, leaving the unique_ptr as the one owner.
        s->setAutoDelete(false);
        return s;
    }

    // A second board of the same configuration with its own system, as a restart would give.
    void OpenFresh()
    {
        // The order is system, card, then board handle, each step releasing what uses the next
        // one. Channel pointers taken before this call are invalid afterwards, and tests go on
        // with fresh instead of system.
        CloseSystem(system);
        card.reset();
        DrevikCloseSystem(handle);
        handle = 0;
        // A failed ASSERT leaves only this function, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
        fresh = NewSystem();
        fresh->AttachCard(card.get());
    }

    // Saves every channel of s into the setup file; its text.
    std::string Save(ZTSystem& s, const std::string& name = "setup.ini")
    {
        const fs::path path = dir / name;
        // Removes an earlier file of that name, so the text returned at the end can only come from
        // this save.
        fs::remove(path);
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        // The node is created under the configuration's root and is not deleted here.
        auto* node = new ZTCompositeSettingValue("System 00", cfg.GetRoot());
        for (int i = 0; i < s.GetChannelCount(); ++i)
            s.GetChannelAt(i)->SaveSettings(i, node);
        EXPECT_TRUE(cfg.Save());
        return ReadFile(path);
    }

    // Writes a setup file of the given text, signed.
    fs::path Write(const std::string& text, const std::string& name = "hand.ini")
    {
        const fs::path path = dir / name;
        // Binary mode keeps the \r\n of the text as written. The temporary stream closes at the
        // end of the statement, so the file is complete when the path is returned.
        std::ofstream(path, std::ios::binary) << Signed(text);
        return path;
    }

    // Restores every channel slot of the file into s: the first pass in slot order, then the
    // waiting ones once more. The results of both passes.
    std::vector<int> Restore(ZTSystem& s, const fs::path& path)
    {
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        auto* node = new ZTCompositeSettingValue("System 00", cfg.GetRoot());
        // The keys have to be declared before Load, which fills the declared tree. All 64 slots
        // are declared, since the file may use any of them.
        for (int i = 0; i < 64; ++i)
            ZTChannel::DeclareSettings(node, i);
        EXPECT_TRUE(cfg.Load());
        std::vector<int> results;
        for (int i = 0; i < 64; ++i)
            if (const int r = ZTChannel::RestoreFromSlot(i, node, &s))
                results.push_back(r);
        // This is a copy, so the loop does not depend on what a restore does to the system's own
        // map.
        const auto waiting = s.GetRestoreMap();
        for (const auto& [name, child] : waiting)
            results.push_back(ZTChannel::RestoreFromNode(child, &s, false));
        // The map points at nodes of cfg, which ends with this function, so the entries must not
        // outlive it.
        s.ClearRestoreMap();
        return results;
    }

    // The body brings its own \r\n line ends. The index chooses the slot and has no bearing on the
    // channel number in the body.
    std::string Section(const std::string& body, int index = 0)
    {
        return "[" + ChannelSection(index) + "]\r\n" + body;
    }

    RestoreServices shell;
    zt::testkit::TempDir dir{"chsettings"};
    std::unique_ptr<ZTSystem> system;
    std::unique_ptr<ZTSystem> fresh;
};

// Without the shell's restore dialogs the standard services drop the progress, log each error and
// answer 2, and cancel a partial load.
TEST(StandardRestoreServices, DropProgressLogErrorsAndCancelPartialLoads)
{
    std::string logged;
    zt::win::ScopedDebugSink sink([&](std::string_view text) { logged += text; });
    ZTSystemServices services;
    services.SetRestoreProgressText("progress");
    EXPECT_EQ(services.HandleRestoreError("Channel 3 - could not reset Range.", nullptr), 2);
    EXPECT_NE(logged.find("Channel 3 - could not reset Range."), std::string::npos);
    EXPECT_EQ(logged.find("progress"), std::string::npos);
    // The sevens show that a cancelled partial load leaves the selection untouched.
    ZTPartialLoadSelection selection{7, 7, 7, 7};
    EXPECT_FALSE(services.RunPartialLoad(10, 5, 5, &selection));
    EXPECT_EQ(selection.firstRecord, 7);
}

// ---- saving ------------------------------------------------------------------------------------

TEST_F(ChannelSettingsTest, HardwareNodeHoldsTheKeysInOrderWithTheConfiguredOffset)
{
    Open();
    ZTChannel* ch = system->GetChannelAt(0);
    ASSERT_TRUE(ch->SetDcOffset(120));
    ch->SetInvert(true);
    const Entries e = SectionOf(Save(*system), ChannelSection(0));
    // The comparison covers the order too, so a key that is added or moved in the saved node
    // breaks this test.
    EXPECT_EQ(KeysOf(e),
              With({"Range", "Impedance", "Offset", "Coupling", "DiffInput", "Filter", "Invert", "DirAdc"}));
    // The name is saved as the bare number, not as "Ch 01". Type 1 is the hardware channel.
    EXPECT_EQ(ValueOf(e, "Name"), "1");
    EXPECT_EQ(ValueOf(e, "Type"), "1");
    EXPECT_EQ(ValueOf(e, "Offset"), "120");
    EXPECT_EQ(ValueOf(e, "Invert"), "1");
    EXPECT_EQ(ValueOf(e, "Impedance"), "1000000");
    EXPECT_EQ(ValueOf(e, "Coupling"), "1");
    EXPECT_EQ(ValueOf(e, "Color"), std::to_string(ch->GetColor()));
    EXPECT_EQ(ValueOf(e, "Range"), std::to_string(ch->GetSavedRangeIndex()));
    ASSERT_NE(ch->GetCurrentRange(), nullptr);
    // The saved range is an index, which is resolved against the first table here. It has to lead
    // to the configured 2000 mV.
    EXPECT_EQ(ch->GetRangeTables()->tables[0].entries[ch->GetSavedRangeIndex()].millivolts, 2000u);
}

TEST_F(ChannelSettingsTest, DerivedNodesHoldTheirKindsKeys)
{
    Open();
    ZTChannel* a = system->GetChannelAt(0);
    ZTChannel* b = system->GetChannelAt(1);
    auto* one = new ZTChannel(a, system.get(), 5, nullptr);
    auto* two = new ZTChannel(a, system.get(), 2, b);
    ZTSubRangeCondition start;
    // The last argument is the offset, which comes back below as "-5" although Offset is the
    // second key of the saved condition.
    start.Set(6, 2, 2, -5);
    ZTSubRangeCondition finish;
    finish.Set(0, 0, 3, 0);
    auto* sub = new ZTChannel(b, system.get(), start, finish);
    ZTControlVertAvgInfo avg;
    avg.NumAcq = 8;
    avg.AverageMethod = 1;
    auto* average = new ZTChannel(a, system.get(), avg);
    card->GetControl()->CreateZoomBuffer(1, 2);
    auto* zoom = new ZTChannel(card.get(), 2, 1);
    // The order in this list fixes the slots: after the board's 0 to 3, one gets 4, two 5, sub 6,
    // average 7 and zoom 8. The sections read below depend on it.
    for (ZTChannel* c : {one, two, sub, average, zoom})
        ASSERT_TRUE(system->AddChannel(c, ZTSystem::kNoView, false));
    const std::string text = Save(*system);

    const Entries math1 = SectionOf(text, ChannelSection(4));
    EXPECT_EQ(KeysOf(math1), With({"OpCode", "Source1", "Source2"}));
    // Sources are saved by channel name, and a missing second source is written as "None" instead
    // of being left out.
    EXPECT_EQ(ValueOf(math1, "Source1"), "Ch 01");
    EXPECT_EQ(ValueOf(math1, "Source2"), "None");
    EXPECT_EQ(ValueOf(math1, "OpCode"), "5");
    const Entries math2 = SectionOf(text, ChannelSection(5));
    EXPECT_EQ(ValueOf(math2, "Source2"), "Ch 02");
    EXPECT_EQ(KeysOf(SectionOf(text, ChannelSection(6))), With({"Source"}));
    // Conditions and average parameters are nodes of their own, so in the file they are separate
    // sections below the channel's section.
    EXPECT_EQ(KeysOf(SectionOf(text, ChannelSection(6) + "\\StartCond")),
              (std::vector<std::string>{"Count", "Offset", "Cond", "Ref"}));
    EXPECT_EQ(ValueOf(SectionOf(text, ChannelSection(6) + "\\StartCond"), "Offset"), "-5");
    EXPECT_FALSE(SectionOf(text, ChannelSection(6) + "\\FinishCond").empty());
    EXPECT_EQ(KeysOf(SectionOf(text, ChannelSection(7))), With({"Source"}));
    const Entries avgNode = SectionOf(text, ChannelSection(7) + "\\AvgParam");
    EXPECT_EQ(ValueOf(avgNode, "NumAcq"), "8");
    EXPECT_EQ(ValueOf(avgNode, "AverageMethod"), "1");
    const Entries z = SectionOf(text, ChannelSection(8));
    EXPECT_EQ(KeysOf(z), With({"ZoomNumberInCard", "ZoomNumber"}));
    // ZoomNumberInCard is the board channel, counted from 1, and ZoomNumber is the window.
    EXPECT_EQ(ValueOf(z, "ZoomNumberInCard"), "2");
    EXPECT_EQ(ValueOf(z, "ZoomNumber"), "1");
}

// Declares one slot without any file and compares name, type and position of its children. One
// template serves all kinds, so it holds keys that a given channel does not save.
TEST(ChannelSettingsTemplate, DeclaresEveryKeyWithItsKind)
{
    ZTCompositeSettingValue root("System 00");
    ZTChannel::DeclareSettings(&root, 3);
    ASSERT_EQ(root.GetCount(), 1);
    auto* node = dynamic_cast<ZTCompositeSettingValue*>(root.GetItemAt(0));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetName(), "Channel 03");
    struct Key {
        const char* name;
        const char* kind;
    };
    const Key expected[] = {{"Name", "Short"},        {"Type", "Short"},      {"Color", "UInt"},
                            {"EngUnits", "String"},   {"Units", "Double"},    {"Range", "Short"},
                            {"Offset", "Int"},        {"Impedance", "UInt"},  {"Coupling", "UInt"},
                            {"DiffInput", "Bool"},    {"Filter", "Bool"},     {"Invert", "Bool"},
                            {"DirAdc", "Bool"},       {"Filename", "String"}, {"OpCode", "Short"},
                            {"Source1", "String"},    {"Source2", "String"},  {"ZoomNumberInCard", "Int"},
                            {"ZoomNumber", "Int"},    {"Source", "String"},   {"InitialName", "String"},
                            {"AsPath", "String"},     {"Mask", "String"},     {"SplitPath", "String"},
                            {"Seperator", "String"},  {"StartCond", "Node"},  {"FinishCond", "Node"},
                            {"AvgParam", "Node"}};
    // Checked with ASSERT because the loop below uses the node's count to index expected.
    ASSERT_EQ(node->GetCount(), static_cast<int32_t>(std::size(expected)));
    for (int i = 0; i < node->GetCount(); ++i) {
        const ZTBaseSettingValue* v = node->GetItemAt(i);
        EXPECT_EQ(v->GetName(), expected[i].name);
        const std::string kind = expected[i].kind;
        // Picks the cast that matches the expected kind. A value of another class gives null, and
        // the last branch covers the nested nodes.
        const bool ok = kind == "Short"    ? dynamic_cast<const ZTShortSettingValue*>(v) != nullptr
                        : kind == "UInt"   ? dynamic_cast<const ZTUIntSettingValue*>(v) != nullptr
                        : kind == "Int"    ? dynamic_cast<const ZTIntSettingValue*>(v) != nullptr
                        : kind == "Bool"   ? dynamic_cast<const ZTBoolSettingValue*>(v) != nullptr
                        : kind == "Double" ? dynamic_cast<const ZTDoubleSettingValue*>(v) != nullptr
                        : kind == "String" ? dynamic_cast<const ZTStringSettingValue*>(v) != nullptr
                                           : dynamic_cast<const ZTCompositeSettingValue*>(v) != nullptr;
        EXPECT_TRUE(ok) << expected[i].name;
    }
    // Item 25 is StartCond with its four keys Count, Offset, Cond and Ref, and item 27 is
    // AvgParam.
    EXPECT_EQ(dynamic_cast<ZTCompositeSettingValue*>(node->GetItemAt(25))->GetCount(), 4);
    EXPECT_EQ(dynamic_cast<ZTCompositeSettingValue*>(node->GetItemAt(27))->GetCount(), 8);
}

// ---- round trips --------------------------------------------------------------------------------

TEST_F(ChannelSettingsTest, EveryKindRoundTripsByteForByte)
{
    Open();
    ZTChannel* a = system->GetChannelAt(0);
    ZTChannel* b = system->GetChannelAt(1);
    ASSERT_TRUE(a->SetRangeIndex(3));
    ASSERT_TRUE(a->SetDcOffset(-40));
    a->SetInvert(true);
    ASSERT_TRUE(b->SetCoupling(2));
    // A small factor such as 1e-7 is lost if the file holds too few digits, so it is compared
    // exactly after the restore.
    b->SetUnitFactor(1e-7);
    b->SetUnits("mA");
    b->SetColor(0x123456, false);
    auto* math = new ZTChannel(a, system.get(), 1, b);
    ASSERT_TRUE(math->SetNumber(20));
    // Built on the math channel and not on a board channel, so restoring it needs a source that
    // was itself restored. The math channel is added first and thus has the earlier slot.
    auto* late = new ZTChannel(math, system.get(), 6, nullptr);
    ASSERT_TRUE(late->SetNumber(21));
    ASSERT_TRUE(system->AddChannel(math, ZTSystem::kNoView, false));
    ASSERT_TRUE(system->AddChannel(late, ZTSystem::kNoView, false));
    ZTControlVertAvgInfo avg;
    avg.NumAcq = 4;
    auto* average = new ZTChannel(b, system.get(), avg);
    ASSERT_TRUE(average->SetNumber(30));
    ASSERT_TRUE(system->AddChannel(average, ZTSystem::kNoView, false));
    ZTSubRangeCondition start;
    start.Set(5, -1, 1, 10);
    auto* sub = new ZTChannel(a, system.get(), start, ZTSubRangeCondition{});
    ASSERT_TRUE(sub->SetNumber(31));
    ASSERT_TRUE(system->AddChannel(sub, ZTSystem::kNoView, false));
    card->GetControl()->CreateZoomBuffer(0, 1);
    ASSERT_TRUE(system->AddChannel(new ZTChannel(card.get(), 1, 0), ZTSystem::kNoView, false));
    const std::string first = Save(*system, "first.ini");
    // Copied now, because OpenFresh closes the board these blocks come from.
    DrevikChannelConfig savedA = Block(1);
    DrevikChannelConfig savedB = Block(2);

    ASSERT_NO_FATAL_FAILURE(OpenFresh());
    const std::vector<int> results = Restore(*fresh, dir / "first.ini");
    // Four board channels and five derived ones each give 1. A channel that had to wait would add
    // a 2 and one more entry from the second pass. The zoom channel is among them although the
    // test makes no zoom buffer on the new board.
    EXPECT_EQ(results, (std::vector<int>(9, 1)));
    EXPECT_TRUE(shell.errors.empty()) << (shell.errors.empty() ? "" : shell.errors.front());
    EXPECT_EQ(fresh->GetChannelCount(), 9);
    // Saving the restored system must give the same text, which covers the keys not compared one
    // by one below.
    EXPECT_EQ(Save(*fresh, "second.ini"), first);
    const DrevikChannelConfig nowA = Block(1);
    const DrevikChannelConfig nowB = Block(2);
    EXPECT_EQ(nowA.rangeMv, savedA.rangeMv);
    EXPECT_EQ(nowA.dcOffset, -40);
    EXPECT_EQ(nowB.config & 3, 2u);
    EXPECT_EQ(fresh->GetChannelAt(1)->GetUnitFactor(), 1e-7);
    EXPECT_EQ(fresh->GetChannelAt(1)->GetColor(), 0x123456u);
    EXPECT_EQ(nowB.rangeMv, savedB.rangeMv);
}

// ---- results ------------------------------------------------------------------------------------

TEST_F(ChannelSettingsTest, ResultTable)
{
    Open();
    struct Row {
        const char* name;
        std::string body;
        std::vector<int> results; // first pass, then the second pass of the waiting ones
        std::vector<std::string> errors;
    };
    const Row rows[] = {
        {"sub-range without Source", "Name=9\r\nType=2\r\n", {4}, {"Channel 9 - could not reset Source."}},
        {"math without Source2", "Name=9\r\nType=3\r\nOpCode=1\r\nSource1=Ch 01\r\n", {4},
         {"Channel 9 - could not reset Source2."}},
        {"missing source: wait, then fail", "Name=9\r\nType=5\r\nSource=Ch 05\r\n", {2, 3},
         {"Channel 9 - could not reset Source."}},
        {"unknown kind", "Name=9\r\nType=9\r\n", {3}, {"Channel 9 - could not reset Type."}},
        {"without Type", "Name=9\r\n", {4}, {"Channel 9 - could not reset Type."}},
        {"multiple-file channel without SplitPath", "Name=9\r\nType=8\r\nSeperator=.\r\n", {4},
         {"Channel 9 - Could not restore Multi File channel"}},
        {"multiple-file channel over an empty set", "Name=9\r\nType=8\r\nSplitPath=/nonexistent/set\r\nSeperator=.\r\n",
         {3}, {"Channel 9 - Could not restore Multi File channel"}},
        {"auto-save playback without Mask", "Name=9\r\nType=6\r\nInitialName=/x/AS000001.sig\r\nAsPath=/x\r\n", {4},
         {}},
        {"zoom window out of range", "Name=9\r\nType=7\r\nZoomNumberInCard=1\r\nZoomNumber=9\r\n", {3}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shell.errors.clear();
        const int before = system->GetChannelCount();
        EXPECT_EQ(Restore(*system, Write(Section(row.body))), row.results);
        EXPECT_EQ(shell.errors, row.errors);
        // No row may leave a half-made channel behind, and the rows share one system, so a
        // leftover would also distort the following ones.
        EXPECT_EQ(system->GetChannelCount(), before);
    }
}

TEST_F(ChannelSettingsTest, AMathChannelStoredBeforeItsSourceRestoresOnTheNextPass)
{
    Open();
    // Slot 0 holds channel 9, which needs Ch 08, and slot 1 holds channel 8. The first pass gives
    // 2 and 1, the second pass restores channel 9, hence {2, 1, 1}.
    const std::string text = Section("Name=9\r\nType=3\r\nOpCode=5\r\nSource1=Ch 08\r\nSource2=None\r\n") +
                             "[" + ChannelSection(1) + "]\r\nName=8\r\nType=3\r\nOpCode=1\r\nSource1=Ch 01\r\n" +
                             "Source2=Ch 02\r\n";
    EXPECT_EQ(Restore(*system, Write(text)), (std::vector<int>{2, 1, 1}));
    EXPECT_TRUE(shell.errors.empty());
    ASSERT_EQ(system->GetChannelCount(), 6);
    // Channel 8 is made first and takes index 4 after the board's four. Channel 9 follows at 5,
    // although its slot comes earlier in the file.
    EXPECT_EQ(system->GetChannelAt(5)->GetSource1(), system->GetChannelAt(4));
    EXPECT_EQ(system->GetChannelAt(5)->GetSource2(), nullptr);
}

TEST_F(ChannelSettingsTest, ChannelsThatWaitForEachOtherAreReportedAtTheEnd)
{
    Open();
    const std::string text = Section("Name=9\r\nType=3\r\nOpCode=1\r\nSource1=Ch 01\r\nSource2=Ch 08\r\n") +
                             "[" + ChannelSection(1) + "]\r\nName=8\r\nType=5\r\nSource=Ch 09\r\n";
    // The steps are written out here because Restore empties the map at its end, and the report
    // needs both the map and the nodes in this cfg.
    ZTSetupConfiguration cfg(Write(text).string(), zt::layout::kRootApplication);
    auto* node = new ZTCompositeSettingValue("System 00", cfg.GetRoot());
    for (int i = 0; i < 2; ++i)
        ZTChannel::DeclareSettings(node, i);
    ASSERT_TRUE(cfg.Load());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ZTChannel::RestoreFromSlot(i, node, system.get()), ZTChannel::kRestoreWaiting);
    // Channel 9 needs 8 and channel 8 needs 9, so another attempt changes nothing and still raises
    // no error.
    for (const auto& [name, child] : system->GetRestoreMap())
        EXPECT_EQ(ZTChannel::RestoreFromNode(child, system.get(), false), ZTChannel::kRestoreWaiting);
    EXPECT_TRUE(shell.errors.empty());
    ZTChannel::ReportWaitingChannels(system.get());
    // The report names the source that is missing: channel 9 has its Source1, Ch 01, so Source2 is
    // the one mentioned.
    EXPECT_EQ(shell.errors, (std::vector<std::string>{"Channel 8 - could not reset Source.",
                                                      "Channel 9 - could not reset Source2."}));
    EXPECT_EQ(system->GetChannelCount(), 4);
}

TEST_F(ChannelSettingsTest, AWaitingChannelEntersTheRestoreMapUnderItsName)
{
    Open();
    ZTSetupConfiguration cfg(Write(Section("Name=5\r\nType=3\r\nOpCode=1\r\nSource1=Ch 07\r\nSource2=None\r\n")).string(),
                             zt::layout::kRootApplication);
    auto* node = new ZTCompositeSettingValue("System 00", cfg.GetRoot());
    ZTChannel::DeclareSettings(node, 0);
    ASSERT_TRUE(cfg.Load());
    EXPECT_EQ(ZTChannel::RestoreFromSlot(0, node, system.get()), ZTChannel::kRestoreWaiting);
    ASSERT_EQ(system->GetRestoreMap().size(), 1u);
    // The key is the channel name made from Name=5, not the slot, which is 0.
    EXPECT_EQ(system->GetRestoreMap().begin()->first, "Ch 05");
    // The map holds the node of the loaded tree itself, not a copy, so cfg must live as long as
    // the entry is used.
    EXPECT_EQ(system->GetRestoreMap().begin()->second, node->GetItemAt(0));
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(ChannelSettingsTest, HardwareNodeWithoutRangeGetsTheDefaultEntry)
{
    Open();
    ZTChannel* ch = system->GetChannelAt(0);
    // Moves the range away from its default first, since the return to 2000 mV would otherwise
    // prove nothing.
    ASSERT_TRUE(ch->SetRangeIndex(0));
    ASSERT_NE(Block(1).rangeMv, 2000u);
    EXPECT_EQ(Restore(*system, Write(Section("Name=1\r\nType=1\r\n"))), std::vector<int>{1});
    EXPECT_EQ(Block(1).rangeMv, 2000u);
    EXPECT_NE(std::find(shell.progress.begin(), shell.progress.end(),
                        "Channel 1: Restoring default value for Range"),
              shell.progress.end());
    EXPECT_NE(std::find(shell.progress.begin(), shell.progress.end(), card->GetName() + ":  Restoring Ch 01 Range"),
              shell.progress.end());
    EXPECT_EQ(shell.progress.front(), "Channel 1: Restoring hardware channel") << ::testing::PrintToString(shell.progress);
    // The bar is refreshed once for the whole node and not once per setting.
    EXPECT_EQ(shell.bars->inputRefreshes, 1);
    EXPECT_EQ(ch->GetUnits(), "Volts");
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(ChannelSettingsTest, FileChannelsSaveTheirPathAndReportWhatCannotBeLoaded)
{
    Open();
    const std::string sig = (dir / "two.sig").string();
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile(sig, 2));
    const std::string note = (dir / "note.txt").string();
    std::ofstream(note) << "not a signal file\r\n";

    // Takes two records starting with record 0, while the last row below selects one record
    // starting with record 1.
    auto* file = new ZTChannel(system.get(), sig, 0, 2, 10, 90);
    ASSERT_EQ(file->GetRecordCount(), 2);
    ASSERT_TRUE(file->SetNumber(12));
    ASSERT_TRUE(system->AddChannel(file, ZTSystem::kNoView, false));
    const std::string first = Save(*system, "file.ini");
    const Entries e = SectionOf(first, ChannelSection(4));
    EXPECT_EQ(KeysOf(e), With({"Filename"}));
    EXPECT_EQ(ValueOf(e, "Filename"), sig);
    ASSERT_NO_FATAL_FAILURE(OpenFresh());
    // Four board channels and the file channel, all restored in the first pass.
    EXPECT_EQ(Restore(*fresh, dir / "file.ini"), std::vector<int>(5, 1));
    EXPECT_EQ(Save(*fresh, "file2.ini"), first);

    struct Row {
        const char* name;
        std::string path;
        int64_t budget;
        bool partialOk;
        std::vector<int> results;
        // Null means that no message box is expected and the partial load is asked for instead.
        const char* box;
        int records; // of the restored channel
    } rows[] = {
        {"missing file", (dir / "none.sig").string(), int64_t{1} << 30, false, {3},
         "Cannot open %1 file.", 0},
        {"text file", note, int64_t{1} << 30, false, {3}, "<%s> is not a Zentrav signal file.", 0},
        {"over the budget, cancelled", sig, 799, false, {3}, nullptr, 0},
        {"over the budget, one record chosen", sig, 799, true, {1}, nullptr, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ui.clear();
        shell.budget = row.budget;
        shell.partialOk = row.partialOk;
        shell.partial = {1, 1, 10, 90};
        shell.partialRecords.clear();
        const int before = fresh->GetChannelCount();
        EXPECT_EQ(Restore(*fresh, Write(Section("Name=20\r\nType=4\r\nFilename=" + row.path + "\r\n"))),
                  row.results);
        const auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
        if (row.box) {
            ASSERT_EQ(boxes.size(), 1u);
            std::string expected = row.box;
            // Both placeholders, %1 and %s, are two characters long, so one replacement puts the
            // path into either text.
            expected.replace(expected.find('%'), 2, row.path);
            EXPECT_EQ(boxes[0].text, expected);
        } else {
            EXPECT_TRUE(boxes.empty());
            // The dialog is offered both records of the file, whether or not it is then cancelled.
            EXPECT_EQ(shell.partialRecords, std::vector<int32_t>{2});
        }
        EXPECT_EQ(fresh->GetChannelCount(), before + (row.records ? 1 : 0));
        if (row.records) {
            // A restored channel is appended, so its index equals the count before the restore.
            ZTChannel* ch = fresh->GetChannelAt(before);
            EXPECT_EQ(ch->GetRecordCount(), row.records);
            EXPECT_EQ(ch->GetName(), "Ch 20");
        }
    }
}

// ---- malformed values ------------------------------------------------------------------------------

struct MalformedRow {
    const char* name;
    std::string body;  // the channel node
    const char* key;   // named by the one message
    bool derived;      // a derived node: no channel is made
};

// Each row stores one bad value and must cause exactly one message naming that key. The block of
// channel 1 is compared before and after, and the channel count shows that the derived rows made
// nothing.
TEST_F(ChannelSettingsTest, MalformedValuesNeverReachTheBoardOrTheChannel)
{
    Open();
    const MalformedRow rows[] = {
        {"Range=abc", "Name=1\r\nType=1\r\nRange=abc\r\n", "Range", false},
        {"Range=99", "Name=1\r\nType=1\r\nRange=99\r\n", "Range", false},
        {"Name=0", "Name=0\r\nType=1\r\n", "Name", false},
        {"Name=64", "Name=64\r\nType=1\r\n", "Name", false},
        {"Units=nan", "Name=1\r\nType=1\r\nUnits=nan\r\n", "Units", false},
        {"Units=0", "Name=1\r\nType=1\r\nUnits=0\r\n", "Units", false},
        {"Impedance=75", "Name=1\r\nType=1\r\nImpedance=75\r\n", "Impedance", false},
        {"Coupling=3", "Name=1\r\nType=1\r\nCoupling=3\r\n", "Coupling", false},
        {"duplicate Name", "Name=2\r\nType=3\r\nOpCode=1\r\nSource1=Ch 01\r\nSource2=None\r\n", "Name", true},
        {"OpCode=12", "Name=9\r\nType=3\r\nOpCode=12\r\nSource1=Ch 01\r\nSource2=None\r\n", "OpCode", true},
    };
    for (const MalformedRow& row : rows) {
        SCOPED_TRACE(row.name);
        ZTChannel* ch = system->GetChannelAt(0);
        ch->RestoreDefaultValues();
        // 2.5 is not the default factor, so a Units row would notice both a stored bad value and a
        // silent reset.
        ch->SetUnitFactor(2.5);
        const DrevikChannelConfig before = Block(1);
        shell.errors.clear();
        shell.answers = {3}; // a choice that changes nothing
        const int count = system->GetChannelCount();
        Restore(*system, Write(Section(row.body)));
        ASSERT_EQ(shell.errors.size(), 1u);
        // The full stop is part of the search, so the key has to match up to its end.
        EXPECT_NE(shell.errors[0].find(std::string(" - could not reset ") + row.key + "."), std::string::npos)
            << shell.errors[0];
        EXPECT_EQ(system->GetChannelCount(), count);
        EXPECT_EQ(Block(1).rangeMv, before.rangeMv);
        EXPECT_EQ(Block(1).impedance, before.impedance);
        EXPECT_EQ(Block(1).config, before.config);
        // The other rows store no Units at all, so the factor is compared only where the stored
        // value was refused.
        if (std::string(row.key) == "Units") {
            EXPECT_EQ(ch->GetUnitFactor(), 2.5);
        }
    }
}

TEST_F(ChannelSettingsTest, AverageSettingsOutsideTheirDomainMakeNoChannel)
{
    Open();
    // The node is complete apart from one bad average parameter. Source exists, so the channel
    // does not wait but fails with 3 in the first pass.
    for (const char* avg : {"AverageMethod=7\r\n", "NumAcq=0\r\n"}) {
        SCOPED_TRACE(avg);
        shell.errors.clear();
        const std::string text = Section("Name=9\r\nType=5\r\nSource=Ch 01\r\n") + "[" + ChannelSection(0) +
                                 "\\AvgParam]\r\n" + avg;
        EXPECT_EQ(Restore(*system, Write(text)), std::vector<int>{3});
        ASSERT_EQ(shell.errors.size(), 1u);
        // The expected key is cut from the row's text in front of '=', for example "AverageMethod"
        // from "AverageMethod=7".
        EXPECT_EQ(shell.errors[0], "Channel 9 - could not reset " + std::string(avg).substr(0, std::string(avg).find('=')) + ".");
        EXPECT_EQ(system->GetChannelCount(), 4);
    }
}

TEST_F(ChannelSettingsTest, TheAnswerDecidesWhatAFailedKeyGets)
{
    Open();
    ZTChannel* ch = system->GetChannelAt(0);
    // Answer 1: the channel ends as one restored from a node without stored values.
    ASSERT_TRUE(ch->SetRangeIndex(0));
    Restore(*system, Write(Section("Name=1\r\nType=1\r\n")));
    // The reference for answer 1: what the channel saves after a restore from a node that holds
    // just Name and Type.
    const std::string empty = Save(*system, "empty.ini");
    ASSERT_TRUE(ch->SetRangeIndex(0));
    ASSERT_TRUE(ch->SetDcOffset(55));
    shell.answers = {1};
    // Only Range is bad, yet answer 1 also drops the valid Offset, Units and EngUnits. The saved
    // text must therefore equal the reference byte for byte.
    Restore(*system, Write(Section("Name=1\r\nType=1\r\nRange=abc\r\nOffset=77\r\nUnits=3\r\nEngUnits=A\r\n")));
    EXPECT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(Save(*system, "all.ini"), empty);

    // Answer 2: that key's default, the rest as stored.
    ASSERT_TRUE(ch->SetRangeIndex(0));
    shell.errors.clear();
    shell.answers = {2};
    Restore(*system, Write(Section("Name=1\r\nType=1\r\nRange=99\r\nOffset=77\r\n")));
    EXPECT_EQ(shell.errors.size(), 1u);
    // 99 is not clamped here as SetRangeIndex would do. The key fails and gets its default of 2000
    // mV, while the valid offset 77 is applied.
    EXPECT_EQ(Block(1).rangeMv, 2000u);
    EXPECT_EQ(Block(1).dcOffset, 77);
    shell.answers = {2};
    Restore(*system, Write(Section("Name=1\r\nType=1\r\nUnits=inf\r\n")));
    EXPECT_EQ(ch->GetUnitFactor(), 1.0);

    // Any other answer: nothing more.
    ASSERT_TRUE(ch->SetRangeIndex(0));
    // Read after the range was moved off its default, so a reset to 2000 mV would be noticed. The
    // refused -3 leaves this range in place, and the offset 12 is still taken.
    const uint32_t range = Block(1).rangeMv;
    shell.answers = {4};
    Restore(*system, Write(Section("Name=1\r\nType=1\r\nRange=-3\r\nOffset=12\r\n")));
    EXPECT_EQ(Block(1).rangeMv, range);
    EXPECT_EQ(Block(1).dcOffset, 12);
}

} // namespace
