// A board's "Card" settings node on the simulated board: the saved leaves and their order, the
// declared template, round trips through a setup file, the order of the depth steps, the defaults
// with their progress lines, and stored values the board must not take.
#include "card_fixture.h"
#include "restore_recorder.h"
#include "setup_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <utility>

#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

// Two channels, two trigger engines, an external clock input of 1 to 100 MHz, 12-bit samples.
constexpr const char* kBoard = R"(
[simulator]
pace = fast
[system 1]
name = "Sim bench"
channels = 2
triggers = 2
trigger = never
sample_bits = 12
external_clock_input = present
ext_clock_min = 1e6
ext_clock_max = 100e6
)";

// The system bar's page calls, in order, with the pre-trigger box it reports.
class RecordingSystemBar : public IZTSystemPropertyBar {
public:
    // The log is shared with Shell, so its lines stay readable after a system drops its bar. The
    // pre-trigger flag is only borrowed, so the bar must not outlive the Shell that holds it.
    explicit RecordingSystemBar(std::shared_ptr<std::vector<std::string>> log, const bool* preCheck)
        : m_log(std::move(log)), m_preCheck(preCheck)
    {
    }
    void UpdatePages() override { m_log->push_back("UpdatePages"); }
    // Leaves no line in the log, so a test cannot tell from the log whether it was called.
    void TogglePowerOnControl() override {}
    void SelectMode(uint32_t mode) override { m_log->push_back("SelectMode " + std::to_string(mode)); }
    void SetExtClockRate(int64_t rate) override { m_log->push_back("SetExtClockRate " + std::to_string(rate)); }
    void SetPreTrigger(bool on) override { m_log->push_back(std::string("SetPreTrigger ") + (on ? "1" : "0")); }
    bool GetPreTriggerCheck(bool* checked) const override
    {
        *checked = *m_preCheck;
        return true;
    }
    void UpdateDepthControls() override { m_log->push_back("UpdateDepthControls"); }
    void UpdateControls() override { m_log->push_back("UpdateControls"); }
    void ApplyTriggerTimeout() override { m_log->push_back("ApplyTriggerTimeout"); }
    void SetAdvancedTriggering(bool on) override { m_log->push_back(std::string("Advanced ") + (on ? "1" : "0")); }

private:
    std::shared_ptr<std::vector<std::string>> m_log;
    const bool* m_preCheck;
};

// Hands out the fixture's card and gives the system the recording bar.
class Shell : public RestoreRecorder {
public:
    // Gives the card out once and null after that, so nextCard has to be set again before each new
    // system is made.
    ZTCard* GetNextFreeCard() override { return std::exchange(nextCard, nullptr); }
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem*) override
    {
        return std::make_unique<RecordingSystemBar>(pages, &preCheck);
    }

    // Empties the page log in place, because the live bar holds the same vector. The queued
    // answers, nextCard and preCheck are left as they are.
    void Clear()
    {
        progress.clear();
        errors.clear();
        pages->clear();
    }

    ZTCard* nextCard = nullptr;
    bool preCheck = true;
    std::shared_ptr<std::vector<std::string>> pages = std::make_shared<std::vector<std::string>>();
};

const std::string kCard = "Application\\System 00\\Card";
// The trigger sections count from 1 and the card's GetTrigger from 0, so this section belongs to
// GetTrigger(0).
const std::string kTrigger1 = kCard + "\\Trigger1";
const std::string kTrigger2 = kCard + "\\Trigger2";

// The text with key of section set to value (the line must exist).
std::string WithEntry(std::string text, const std::string& section, const std::string& key, const std::string& value)
{
    // The brackets and the line end make this an exact match: the Card section is not confused
    // with Card\Trigger1, whose path begins the same way.
    const size_t head = text.find("[" + section + "]\r\n");
    EXPECT_NE(head, std::string::npos) << section;
    // The line break before the key and the equals sign after it keep "Mode" from matching inside
    // "SuperResMode=". The search does not stop at the section's end, so the key has to be in this
    // section.
    const size_t at = text.find("\r\n" + key + "=", head);
    EXPECT_NE(at, std::string::npos) << key;
    // Skips the line break (2), the key and the equals sign (1); for "Mode" the value starts 7
    // characters after the match.
    const size_t start = at + 2 + key.size() + 1;
    const size_t end = text.find("\r\n", start);
    return text.replace(start, end - start, value);
}

// The text without one section.
std::string WithoutSection(std::string text, const std::string& section)
{
    const size_t head = text.find("[" + section + "]\r\n");
    EXPECT_NE(head, std::string::npos) << section;
    size_t end = text.find("\r\n[", head);
    // The 2 keeps the next section's bracket but removes the line break before it, which ends the
    // last line of the erased section. The last section of a file is erased up to the end of the
    // text.
    end = end == std::string::npos ? text.size() : end + 2;
    return text.erase(head, end - head);
}

// Runs a card through setup files: Save writes the card's node to a file and returns its text, a
// test may edit that text, and Restore signs it, loads it and applies it to the current card.
// Shell collects the progress lines, the errors and the page calls on the way, and its queued
// answers decide what happens to a refused value.
class CardSettingsTest : public CardFixture {
protected:
    void TearDown() override
    {
        // The system was given the fixture's card, so it goes before the base class tears down, in
        // the same order as in OpenFresh.
        system.reset();
        CardFixture::TearDown();
    }

    // The board with its system and the system's recording bar.
    void Open()
    {
        Boot(kBoard);
        MakeSystem();
    }

    void MakeSystem()
    {
        system = std::make_unique<ZTSystem>();
        // The unique_ptr owns the system, so the system must not delete itself as well.
        system->setAutoDelete(false);
        // The card has to be waiting in the shell before onNewDocument, since the system takes it
        // from there; the check of GetCard below confirms that it did.
        shell.nextCard = card.get();
        ASSERT_TRUE(system->onNewDocument());
        ASSERT_EQ(system->GetCard(), card.get());
    }

    // The same board built again with a new system, as after a restart.
    void OpenFresh()
    {
        // The system goes before its card and the card before the handle it was built on. Only
        // then is the board opened again, so nothing of the old configuration is carried over by
        // these objects.
        system.reset();
        card.reset();
        DrevikCloseSystem(handle);
        handle = 0;
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        // Passed by address to the new card, so it is set back first. The board number is part of
        // the saved Name, and a round trip has to give the same text again.
        boardNumber = 0;
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
        MakeSystem();
    }

    std::string Save(const std::string& name = "card.ini")
    {
        const fs::path path = dir / name;
        // With an older file of that name gone, the text read back can only come from this save.
        fs::remove(path);
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        card->SaveSettings(new ZTCompositeSettingValue("System 00", cfg.GetRoot()));
        EXPECT_TRUE(cfg.Save());
        return ReadFile(path);
    }

    // Restores the card from a setup file of that text (the template declared as a restore does).
    void Restore(const std::string& text, const std::string& name = "in.ini")
    {
        const fs::path path = dir / name;
        // Binary mode keeps the \r\n line ends as they are in the text. The stream is a temporary,
        // so the file is closed at the end of this statement, before Load reads it.
        std::ofstream(path, std::ios::binary) << Signed(text);
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        auto* node = new ZTCompositeSettingValue("System 00", cfg.GetRoot());
        // Declaring comes before Load and puts a Card node in the tree even if the file has no
        // such section. A tree without the declaration takes a different path, as the two tests of
        // the full defaults show.
        ZTCard::DeclareSettings(node);
        ASSERT_TRUE(cfg.Load());
        card->RestoreSettings(node);
    }

    // The prefix of the card's progress and error lines. It has a space between the number and the
    // name, which the saved Name leaf does not.
    std::string Label() const { return "Card" + std::to_string(card->GetBoardNumber()) + " " + card->GetName(); }

    // External clock on, SuperRes 4, pre-trigger enabled, trigger 1 external, trigger 2 on channel 2.
    void ConfigureRich()
    {
        // 5 MHz lies inside the 1 to 100 MHz that kBoard allows for the external clock.
        ASSERT_TRUE(card->SetExternalClockRate(5000000, static_cast<int>(card->GetSkipCount())));
        ASSERT_TRUE(card->SetPostTriggerSize(8192));
        ASSERT_TRUE(card->SetPreTriggerSize(1024));
        system->SetSuperResMode(true);
        card->SetSuperResFactor(4);
        ASSERT_TRUE(card->GetTrigger(0)->SetSource(ZTItemData::Code(kZTTriggerExternal)));
        // Coupling and impedance are set on the external trigger only. The save writes these
        // leaves for an external source and leaves them out for a channel source such as trigger
        // 2's.
        ASSERT_TRUE(card->SetTriggerCoupling(card->GetTrigger(0), 2));
        ASSERT_TRUE(card->SetTriggerImpedance(card->GetTrigger(0), 50));
        ASSERT_TRUE(card->GetTrigger(1)->SetSource(ZTItemData::Channel(card->GetChannel(1))));
        ASSERT_TRUE(card->SetTriggerSlope(card->GetTrigger(1), 0));
        ASSERT_TRUE(card->SetTriggerLevel(-30, card->GetTrigger(1)));
        card->SetTriggerTimeout(2500);
    }

    // Declared before the system and so destroyed after it, because the system's bar points at
    // preCheck in here.
    Shell shell;
    zt::testkit::TempDir dir{"cardsettings"};
    std::unique_ptr<ZTSystem> system;
};

// ---- save and template ---------------------------------------------------------------------------

TEST_F(CardSettingsTest, SaveWritesTheLeavesInOrderWithTheirConditions)
{
    Open();
    ConfigureRich();
    const std::string text = Save();
    const Entries cardKeys = SectionOf(text, kCard);
    EXPECT_EQ(KeysOf(cardKeys),
              (std::vector<std::string>{"Name", "SampleRate", "MulRecCount", "ReferenceClock", "ExternalClock",
                                        "ExternalRate", "TriggerTimeout", "Mode", "SuperResMode", "SuperResBits",
                                        "EnablePreTrigger", "PreTriggerSize", "PostTriggerSize"}));
    EXPECT_EQ(ValueOf(cardKeys, "Name"), "Card" + std::to_string(card->GetBoardNumber()) + card->GetName());
    EXPECT_EQ(ValueOf(cardKeys, "SampleRate"), std::to_string(card->GetSampleRateIndex()));
    EXPECT_EQ(ValueOf(cardKeys, "ExternalRate"), "5000000");
    // The leaf holds the factor itself, 4, and not the exponent 2.
    EXPECT_EQ(ValueOf(cardKeys, "SuperResBits"), "4");
    EXPECT_EQ(ValueOf(cardKeys, "PreTriggerSize"), std::to_string(card->GetPreTriggerSize()));
    EXPECT_EQ(ValueOf(cardKeys, "TriggerTimeout"), "2500");
    EXPECT_EQ(KeysOf(SectionOf(text, kTrigger1)),
              (std::vector<std::string>{"TriggerSource", "TriggerSlope", "TriggerLevel", "TriggerCoupling",
                                        "TriggerRange", "TriggerImpedance"}));
    // The external source is stored as -1, while a channel is stored by its number counted from 1:
    // GetChannel(1) gives "2" below.
    EXPECT_EQ(ValueOf(SectionOf(text, kTrigger1), "TriggerSource"), "-1");
    EXPECT_EQ(ValueOf(SectionOf(text, kTrigger1), "TriggerCoupling"), "2");
    const Entries t2 = SectionOf(text, kTrigger2);
    EXPECT_EQ(KeysOf(t2), (std::vector<std::string>{"TriggerSource", "TriggerSlope", "TriggerLevel"}));
    EXPECT_EQ(ValueOf(t2, "TriggerSource"), "2");
    EXPECT_EQ(ValueOf(t2, "TriggerLevel"), "-30");

    // The conditional leaves stay out when their condition is off; the pre-trigger box decides.
    shell.preCheck = false;
    system->SetSuperResMode(false);
    card->GetTrigger(0)->SetSource(ZTItemData::Code(kZTTriggerDisabled));
    const std::string plain = Save("plain.ini");
    const std::vector<std::string> keys = KeysOf(SectionOf(plain, kCard));
    for (const char* key : {"SuperResBits", "PreTriggerSize"})
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0) << key;
    EXPECT_EQ(ValueOf(SectionOf(plain, kCard), "EnablePreTrigger"), "0");
    // Once the source is disabled, three of the six leaves written for the external source remain.
    EXPECT_EQ(KeysOf(SectionOf(plain, kTrigger1)).size(), 3u);
}

TEST_F(CardSettingsTest, WithoutDepthPageThePreTriggerLeafFollowsTheSize)
{
    // Boots the card without a system, so there is no bar to ask for the pre-trigger box and the
    // size has to decide.
    Boot(kBoard);
    card->SetPostTriggerSize(4096);
    for (int64_t pre : {int64_t{0}, int64_t{512}}) {
        card->SetPreTriggerSize(pre);
        // Without a parent the returned node belongs to the caller, so the unique_ptr frees it.
        auto node = std::unique_ptr<ZTCompositeSettingValue>(card->SaveSettings(nullptr));
        // Starts as the opposite of the expected answer, so a GetBool that writes nothing fails
        // the check: for 512 it starts false and has to become true.
        bool enabled = !pre;
        node->GetItem("EnablePreTrigger")->GetBool(&enabled);
        EXPECT_EQ(enabled, card->GetPreTriggerSize() != 0) << pre;
    }
}

TEST(CardTemplate, DeclaresTheKeysInTemplateOrderAnd129Triggers)
{
    ZTCompositeSettingValue root("System 00");
    // Needs no board: the template has the same 129 trigger nodes whatever number of engines a
    // card has.
    ZTCard::DeclareSettings(&root);
    auto* node = dynamic_cast<ZTCompositeSettingValue*>(root.GetItem("Card"));
    ASSERT_NE(node, nullptr);
    // The same thirteen names as in a full save, but in another order: here PreTriggerSize comes
    // before EnablePreTrigger, and the trigger timeout follows the depths.
    const std::vector<std::string> leaves = {"Name",          "SampleRate",     "MulRecCount",    "ReferenceClock",
                                             "ExternalClock", "ExternalRate",   "PreTriggerSize", "EnablePreTrigger",
                                             "PostTriggerSize", "TriggerTimeout", "Mode",           "SuperResMode",
                                             "SuperResBits"};
    ASSERT_EQ(node->GetCount(), static_cast<int32_t>(leaves.size()) + 129);
    for (size_t i = 0; i < leaves.size(); ++i)
        EXPECT_EQ(node->GetItemAt(static_cast<int32_t>(i))->GetName(), leaves[i]);
    for (int t = 1; t <= 129; ++t) {
        // The triggers follow the 13 leaves without a gap, so Trigger1 is item 13 and Trigger129
        // is item 141.
        auto* trigger = dynamic_cast<ZTCompositeSettingValue*>(
            node->GetItemAt(static_cast<int32_t>(leaves.size()) + t - 1));
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(trigger->GetName(), "Trigger" + std::to_string(t));
        EXPECT_EQ(trigger->GetCount(), 6);
    }
}

// ---- round trips ---------------------------------------------------------------------------------

TEST_F(CardSettingsTest, RoundTripGivesTheSameFileAndConfiguration)
{
    Open();
    ConfigureRich();
    const std::string first = Save();
    // A copy of its own, taken now because OpenFresh destroys the card.
    const ZTBoardConfig saved(Pending());
    OpenFresh();
    shell.Clear();
    Restore(first);
    EXPECT_TRUE(shell.errors.empty()) << shell.errors.front();
    EXPECT_TRUE(system->GetSuperResMode());
    EXPECT_EQ(card->GetSuperResFactor(), 4u);
    EXPECT_TRUE(Pending().Equals(saved));
    EXPECT_EQ(Save("second.ini"), first);
    // The pages took the rate, the mode, the pre-trigger box and the advanced flag.
    const auto& pages = *shell.pages;
    // These calls are only looked for, in whatever order they came; the one position checked is
    // that of the last call, UpdatePages.
    for (const std::string& call : {std::string("SetExtClockRate 5000000"), "SelectMode " + std::to_string(card->GetMode()),
                                    std::string("SetPreTrigger 1"), std::string("UpdateDepthControls"),
                                    std::string("UpdateControls"), std::string("Advanced 1")})
        EXPECT_NE(std::find(pages.begin(), pages.end(), call), pages.end()) << call;
    EXPECT_EQ(pages.back(), "UpdatePages");
}

TEST_F(CardSettingsTest, DepthStepsPassTheSmallerSegment)
{
    struct Case {
        const char* name;
        int64_t pre, post;         // before the restore
        int64_t storedPre, storedPost;
        // The side to move first is the one that leaves the smaller segment in between. In the
        // first case, moving the post-trigger size first passes 8192 + 4096 = 12288 samples, while
        // the other order would pass 1024 + 65536 = 66560. The other two cases have the same two
        // sums, with the pre-trigger size first.
        bool preFirst;
    } cases[] = {
        // Shrinking a long post-trigger side: it goes down first.
        {"shrinking after the trigger", 8192, 65536, 1024, 4096, false},
        // Shrinking a long pre-trigger side: it goes down first.
        {"shrinking before the trigger", 65536, 8192, 4096, 1024, true},
        // Growing: the smaller growth first, the pre-trigger size here.
        {"growing", 1024, 4096, 8192, 65536, true},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The card takes the stored sizes only to produce the text; the lines after the save move
        // it to the sizes the restore starts from.
        ASSERT_TRUE(card->SetPreTriggerSize(c.storedPre));
        ASSERT_TRUE(card->SetPostTriggerSize(c.storedPost));
        const std::string text = Save();
        // Cleared first, so that the post-trigger size changes without the old pre-trigger samples
        // beside it in the segment.
        ASSERT_TRUE(card->SetPreTriggerSize(0));
        ASSERT_TRUE(card->SetPostTriggerSize(c.post));
        ASSERT_TRUE(card->SetPreTriggerSize(c.pre));
        shell.Clear();
        Restore(text);
        EXPECT_TRUE(shell.errors.empty());
        EXPECT_EQ(card->GetPreTriggerSize(), c.storedPre);
        EXPECT_EQ(card->GetPostTriggerSize(), c.storedPost);
        const auto pre = std::find(shell.progress.begin(), shell.progress.end(), Label() + ": Restoring PreTriggerSize");
        const auto post = std::find(shell.progress.begin(), shell.progress.end(), Label() + ": Restoring PostTriggerSize");
        // Both lines must be there before their places are compared, since a missing one would be
        // the end iterator and count as the later step.
        ASSERT_NE(pre, shell.progress.end());
        ASSERT_NE(post, shell.progress.end());
        EXPECT_EQ(pre < post, c.preFirst);
    }
}

TEST_F(CardSettingsTest, ClampedPostTriggerSizeIsReportedAndAnswer2AppliesTheDefault)
{
    Open();
    // No answer is queued in this test, and the result checked at the end is that of answer 2.
    const std::string text = WithEntry(Save(), kCard, "PostTriggerSize", "0");
    ASSERT_TRUE(card->SetPostTriggerSize(65536));
    shell.Clear();
    Restore(text);
    ASSERT_EQ(shell.errors, std::vector<std::string>{Label() + " - could not reset PostTriggerSize."});
    EXPECT_EQ(card->GetPostTriggerSize(), card->GetDefaultConfig()->GetPostTriggerSize());
}

// ---- defaults --------------------------------------------------------------------------------------

TEST_F(CardSettingsTest, TreeWithoutCardRestoresAllDefaultsUnderTheCardLabel)
{
    Open();
    // Has no Card node at all, as DeclareSettings is not called on it. That is why the lines below
    // carry the bare label "Card" without number and name.
    ZTCompositeSettingValue systemNode("System 00");
    shell.Clear();
    card->RestoreSettings(&systemNode);
    EXPECT_EQ(shell.progress, std::vector<std::string>(12, "Card: Restoring default value for All"));
    EXPECT_TRUE(shell.errors.empty());
}

TEST_F(CardSettingsTest, NodeNeverReadRestoresDefaultsWithItsLine)
{
    Open();
    ConfigureRich();
    shell.Clear();
    // The file loads, but its only section is not the card's, so the declared Card node exists and
    // stays unread.
    Restore("[Application\\System 00\\Other]\r\nKey=1\r\n");
    // One opening line and then the same 12 default steps as for a tree without a card, this time
    // under the full label.
    ASSERT_EQ(shell.progress.size(), 13u);
    EXPECT_EQ(shell.progress[0], Label() + ": Restoring Restoring default values.");
    for (size_t i = 1; i < shell.progress.size(); ++i)
        EXPECT_EQ(shell.progress[i], Label() + ": Restoring default value for All");
    // ConfigureRich had put this trigger on channel 2 and the timeout at 2500, so both values show
    // that the defaults were really applied.
    EXPECT_EQ(card->GetTriggerSourceCode(card->GetTrigger(1)), 0);
    EXPECT_EQ(card->GetTriggerTimeout(), 10000);
}

TEST_F(CardSettingsTest, MissingTriggerNodeGetsThatTriggersDefaultBlock)
{
    Open();
    const std::string text = WithoutSection(Save(), kTrigger2);
    ZTTrigger* second = card->GetTrigger(1);
    // Source, slope and level are set after the save, so the restore finds values in place that it
    // has to replace.
    ASSERT_TRUE(second->SetSource(ZTItemData::Channel(card->GetChannel(0))));
    ASSERT_TRUE(card->SetTriggerSlope(second, 0));
    ASSERT_TRUE(card->SetTriggerLevel(40, second));
    shell.Clear();
    Restore(text);
    EXPECT_TRUE(shell.errors.empty());
    EXPECT_NE(std::find(shell.progress.begin(), shell.progress.end(), Label() + ": Restoring Trigger Settings"),
              shell.progress.end());
    DrevikTriggerConfig expected{};
    // The configuration counts triggers from 1, as TriggerBlock does, so 2 is the trigger that the
    // card returns for index 1.
    ASSERT_TRUE(card->GetDefaultConfig()->GetTrigger(2, expected));
    const DrevikTriggerConfig now = TriggerBlock(2);
    EXPECT_EQ(now.source, 0);
    EXPECT_EQ(now.condition, expected.condition);
    EXPECT_EQ(now.level, expected.level);
    EXPECT_EQ(now.extCoupling, expected.extCoupling);
}

// ---- values the board must not take ----------------------------------------------------------------

TEST_F(CardSettingsTest, MalformedAndRefusedValuesAreReportedAndNeverApplied)
{
    struct Row {
        std::string section;
        const char* key;
        const char* value;
    };
    // The values are either not numbers or numbers the board refuses: 999000000 is above the 100
    // MHz limit, 3 is not a power of two, and 1073741824 is a power of two (2^30) but beyond the
    // largest factor.
    const std::vector<Row> rows = {
        {kCard, "SampleRate", "abc"},       {kCard, "SampleRate", "99"},        {kCard, "Mode", "64"},
        {kCard, "SuperResBits", "0"},       {kCard, "SuperResBits", "3"},       {kCard, "SuperResBits", "1073741824"},
        {kCard, "ExternalRate", "999000000"}, {kTrigger1, "TriggerSource", "99"}, {kTrigger1, "TriggerSlope", "7"},
        {kTrigger1, "TriggerCoupling", "3"}, {kTrigger1, "TriggerImpedance", "75"}, {kCard, "TriggerTimeout", "-5"},
    };
    Open();
    // Several rows edit leaves that are saved only under a condition, such as SuperResBits or the
    // coupling of an external trigger. WithEntry needs those lines to exist in the base text.
    ConfigureRich();
    const std::string base = Save();
    OpenFresh();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.key) + "=" + row.value);
        // The card holds the base already: keeping the current value leaves it exactly so.
        Restore(base);
        const ZTBoardConfig before(Pending());
        shell.Clear();
        // One answer for the one question expected. Answer 3 keeps the current value, so the
        // configuration must still equal the copy taken before.
        shell.answers = {3};
        Restore(WithEntry(base, row.section, row.key, row.value));
        EXPECT_EQ(shell.errors, std::vector<std::string>{Label() + " - could not reset " + row.key + "."});
        EXPECT_TRUE(Pending().Equals(before));
    }

    // Answer 2 applies that key's default: the first sample rate.
    shell.Clear();
    Restore(WithEntry(base, kCard, "SampleRate", "abc"));
    EXPECT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(card->GetSampleRateIndex(), 0);
}

// After a restore the board runs on the clock the setup names. A setup that names the external
// clock's own rate entry without the external clock, or a reference clock the board lacks, cannot
// be had and is reported; the default for the external clock is the board's own clock.
TEST_F(CardSettingsTest, TheClockKeysGiveTheBoardTheClockTheSetupNames)
{
    Open();
    ASSERT_FALSE(card->IsReferenceClockAvailable());
    const _SampleRateTable& table = card->GetSampleRateTables()[static_cast<size_t>(card->GetModeTableIndex())];
    // Three entries keep the first rate, the rate at index 1 used below and the external clock's
    // last entry apart.
    ASSERT_GE(table.count, 3u);
    const uint32_t extClk = table.count - 1;
    ASSERT_EQ(table.entries[extClk].rate, -1) << "the external clock's entry";
    // Index 1 and not 0, because 0 is the default and could not be told from a restore that fell
    // back to it.
    ASSERT_TRUE(card->SetSampleRateIndex(1, false));
    const std::string internal = Save();
    ASSERT_TRUE(card->SetExternalClockRate(5000000, static_cast<int>(card->GetSkipCount())));
    const std::string external = Save();

    // Load Setup of the board's own clock while it runs on the external one, and back.
    for (int round = 0; round < 2; ++round) {
        // The first round starts on an external clock set by a direct call, the second on one set
        // by a restore.
        SCOPED_TRACE(round);
        shell.Clear();
        Restore(internal);
        EXPECT_TRUE(shell.errors.empty());
        EXPECT_FALSE(card->IsExternalClock());
        EXPECT_EQ(Pending().GetSampleRate(), table.entries[1].rate);
        Restore(external);
        EXPECT_TRUE(shell.errors.empty());
        EXPECT_TRUE(card->IsExternalClock());
        EXPECT_EQ(Pending().GetSampleRate(), 5000000);
    }

    // "ExternalClock=0" on the external clock's entry: reported; the default answer gives the
    // board's own clock at its first rate.
    shell.Clear();
    Restore(WithEntry(internal, kCard, "SampleRate", std::to_string(extClk)));
    // The index is a valid entry of the table, so SampleRate itself is not refused; the conflict
    // is reported under ExternalClock.
    EXPECT_EQ(shell.errors, std::vector<std::string>{Label() + " - could not reset ExternalClock."});
    EXPECT_FALSE(card->IsExternalClock());
    EXPECT_EQ(card->GetSampleRateIndex(), 0);
    EXPECT_EQ(Pending().GetSampleRate(), table.entries[0].rate);

    // A board without a reference clock runs without one: asked for one, it says so.
    for (const char* value : {"0", "1"}) {
        SCOPED_TRACE(std::string("ReferenceClock=") + value);
        shell.Clear();
        // Used only for the value "1". With "0" no question is expected, and the next round
        // assigns the queue anew.
        shell.answers = {3};
        Restore(WithEntry(internal, kCard, "ReferenceClock", value));
        EXPECT_EQ(card->GetMode() & ZTCard::kModeReferenceClock, 0u);
        EXPECT_EQ(shell.errors, value[0] == '1'
                                    ? std::vector<std::string>{Label() + " - could not reset ReferenceClock."}
                                    : std::vector<std::string>{});
    }
}

TEST_F(CardSettingsTest, Answer1LeavesTheCardAsAnEmptyRestoreWould)
{
    Open();
    const std::string base = Save();
    OpenFresh();
    {
        // Restoring from an empty tree gives the reference: the text saved after it is what answer
        // 1 has to reproduce.
        ZTCompositeSettingValue empty("System 00");
        card->RestoreSettings(&empty);
    }
    const std::string defaults = Save("defaults.ini");
    // Starts again from a fresh board, so both ways to the defaults begin in the same state.
    OpenFresh();
    shell.Clear();
    shell.answers = {1};
    Restore(WithEntry(base, kCard, "SampleRate", "abc"));
    EXPECT_EQ(shell.errors.size(), 1u);
    // Nothing stored after the refused key was applied.
    EXPECT_EQ(std::count(shell.progress.begin(), shell.progress.end(), Label() + ": Restoring TriggerSlope"), 0);
    // Compares the whole files, so each saved leaf has to agree and not just the refused one.
    EXPECT_EQ(Save("after.ini"), defaults);
}

TEST_F(CardSettingsTest, SuperResFactorsFollowTheBoardsList)
{
    Boot(kBoard);
    ASSERT_TRUE(card->SetPreTriggerSize(0));
    // A depth of 2^20 samples makes the limit easy to work out: 20 - 5 = 15 from the depth and 24
    // - 12 = 12 from 12-bit samples. The smaller one wins, so the largest factor is 2^12 = 4096.
    ASSERT_TRUE(card->SetPostTriggerSize(1 << 20));
    const int most = ZTCard::GetSuperResMaxExponent(card->GetSampleBits(), card->GetPostTriggerSize());
    EXPECT_EQ(most, std::min(20 - 5, 24 - static_cast<int>(card->GetSampleBits())));
    // Zero, a negative number, two values that are not powers of two, the first power above the
    // limit (8192 for 12-bit samples) and one far beyond it.
    for (int64_t f : {int64_t{0}, int64_t{-2}, int64_t{3}, int64_t{6}, int64_t{1} << (most + 1), int64_t{1} << 30})
        EXPECT_FALSE(card->IsSuperResFactorOffered(f)) << f;
    for (int e = 0; e <= most; ++e)
        EXPECT_TRUE(card->IsSuperResFactorOffered(int64_t{1} << e)) << e;
    // The exponent does not go below 0: an empty record gives 0, and so do 30-bit samples, where
    // 24 - 30 would be -6. Factor 1 is then the only power of two left.
    EXPECT_EQ(ZTCard::GetSuperResMaxExponent(12, 0), 0);
    EXPECT_EQ(ZTCard::GetSuperResMaxExponent(30, 1 << 20), 0);
}

} // namespace
