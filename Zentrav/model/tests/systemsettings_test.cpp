// A system's settings node on the simulated board: what it writes and declares, how a restore
// checks a node before changing anything, the view table of a restore, and the Deep View switch's
// answer to the board.
#include "card_fixture.h"
#include "restore_recorder.h"
#include "setup_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "model/ZTChannel.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystem.h"
#include "model/VornException.h"
#include "testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

// A single system with two hardware channels and one trigger. The count of 2 expected in many
// tests below is what remains of this board once the derived channels are gone.
constexpr const char* kBoard = R"(
[simulator]
pace = fast
[system 1]
name = "Sim bench"
channels = 2
triggers = 1
)";

// A display or spectrum view that writes a node with one leaf and records what it loads.
class NodeView : public zt::ui::View, public IZTSystemView {
public:
    // The kind is fixed for the view's life. It decides the node name in SaveSettings and is what
    // GetViewKind reports to the system.
    explicit NodeView(ZTViewKind kind) : kind_(kind) {}
    ~NodeView() override { markDead(); }
    ZTViewKind GetViewKind() const override { return kind_; }
    // Draws nothing and accepts each channel, so a test can read from traces how many channels
    // were handed to the view.
    bool AddTrace(ZTChannel* channel, bool) override
    {
        traces.push_back(channel);
        return true;
    }
    // Both nodes are created with new and handed to their parent in the constructor; nothing here
    // deletes them. The Persist leaf gives the section a key, which a restore can later find in
    // the file.
    void SaveSettings(int index, ZTCompositeSettingValue* parent) override
    {
        char name[32];
        // Only AxView goes under the spectrum name. A decimated display falls into the other
        // branch and so shares the Display numbering with the plain ones.
        std::snprintf(name, sizeof name, kind_ == ZTViewKind::AxView ? "FFT View %02d" : "Display %02d", index);
        auto* node = new ZTCompositeSettingValue(name, parent);
        const uint32_t v = 7;
        (new ZTUIntSettingValue(node, "Persist"))->SetUInt(&v);
    }
    // The throw comes before the index is recorded, so a failing load leaves no entry in loads.
    void LoadSettings(int index, ZTCompositeSettingValue*) override
    {
        if (throwOnLoad)
            throw CVornSettingException(30, {"Display 00"});
        loads.push_back(index);
    }
    void OnArrangeChannels() override { ++arranges; }

    std::vector<ZTChannel*> traces;
    std::vector<int> loads;
    int arranges = 0;
    bool throwOnLoad = false;

private:
    ZTViewKind kind_;
};

// The shell as the restore sees it: it declares and counts the view nodes, records every call,
// opens and closes NodeViews on the system under test.
class SystemShell : public RestoreRecorder {
public:
    // Returns the highest restored index plus one, not the number of restored nodes: with "Display
    // 00" and "Display 02" read from the file the result is 3. IsRestored is needed because
    // DeclareViewSettings creates all 16 slots of each format, so finding a node says nothing
    // about whether the file held it.
    static int Count(ZTCompositeSettingValue* node, const char* format)
    {
        int count = 0;
        for (int i = 0; i < 16; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, format, i);
            if (const auto* n = ZTFindChildNode(node, name); n && n->IsRestored())
                count = i + 1;
        }
        return count;
    }
    // Declares the same 16 indexes that Count scans, each with the one leaf that NodeView writes.
    // The two ranges have to stay equal, or a stored view beyond the shorter one would not be
    // counted.
    void DeclareViewSettings(ZTCompositeSettingValue* node) override
    {
        for (int i = 0; i < 16; ++i)
            for (const char* format : {"Display %02d", "FFT View %02d"}) {
                char name[32];
                std::snprintf(name, sizeof name, format, i);
                new ZTUIntSettingValue(new ZTCompositeSettingValue(name, node), "Persist");
            }
    }
    int GetStoredDisplayCount(ZTCompositeSettingValue* node) override { return Count(node, "Display %02d"); }
    int GetStoredSpectrumViewCount(ZTCompositeSettingValue* node) override { return Count(node, "FFT View %02d"); }
    // The answer comes from the test: activates set to false plays a board that cannot be found.
    bool ActivateSystemByCardName(const std::string& name) override
    {
        calls.push_back("Activate " + name);
        return activates;
    }
    void NewDisplay() override
    {
        calls.push_back("NewDisplay");
        Open(ZTViewKind::Display);
    }
    void NewSpectrumView(const std::string& name) override
    {
        calls.push_back("NewSpectrumView " + name);
        Open(ZTViewKind::AxView);
    }
    // The call is recorded before the refusal is checked, so a refused close still counts in
    // calls. Otherwise the view leaves the system first and is destroyed afterwards; the other
    // order would leave the system with a dangling pointer.
    void CloseViewFrame(zt::ui::View* view) override
    {
        calls.push_back("Close");
        if (view == refuser)
            return;
        system->removeView(view);
        std::erase_if(views, [view](const std::unique_ptr<NodeView>& v) { return v.get() == view; });
    }
    void RebuildWatchTree() override { calls.push_back("RebuildWatchTree"); }
    // Records the request even when failFrames makes it return null, which is how a test plays a
    // frame that could not be opened.
    zt::ui::View* OpenSwitchFrame(ZTSystem*, bool decimated) override
    {
        calls.push_back(decimated ? "OpenDec" : "OpenFull");
        return failFrames ? nullptr : Open(decimated ? ZTViewKind::DecDisplay : ZTViewKind::Display);
    }
    // Writes the last configuration as the application would: another board's system first, then
    // this one, and the count. Records the sizes written and those the card had meanwhile.
    void SaveLastConfiguration() override
    {
        calls.push_back("SaveLast");
        // Two readings at the same moment: the sizes meant for the file, then the sizes the card
        // is set to. EnterSavesTheFittingSizesOnlyOutsideStartUp compares both.
        savedSizes.push_back(system->GetCard()->GetSizesToSave());
        liveSizes.emplace_back(system->GetCard()->GetPreTriggerSize(), system->GetCard()->GetPostTriggerSize());
        ZTSetupConfiguration cfg("", zt::layout::kRootApplication);
        auto* other = new ZTCompositeSettingValue("System 00", cfg.GetRoot());
        const std::string otherName = "Other board";
        (new ZTStringSettingValue(other, "CardName"))->SetString(&otherName);
        const uint32_t none = 0;
        (new ZTUIntSettingValue(other, "ChannelCnt"))->SetUInt(&none);
        // Index 1, because "System 00" is already taken by the other board. A later restore of
        // this system therefore cannot simply use the first node of the file.
        system->SaveSettings(cfg.GetRoot(), 1);
        const uint32_t count = 2;
        (new ZTUIntSettingValue(cfg.GetRoot(), "SystemCount"))->SetUInt(&count);
        EXPECT_TRUE(cfg.Save());
    }
    bool IsStarting() const override { return starting; }
    bool GetRestoreFromDeep() const override { return restoreFromDeep; }
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel*) override
    {
        return std::make_unique<RecordingChannelBar>(bars);
    }

    // The shell owns the view and the system is given a raw pointer, so a view must be removed
    // from the system before its entry in views is erased. The returned pointer survives growth of
    // the vector, since only the unique_ptr moves.
    NodeView* Open(ZTViewKind kind)
    {
        views.push_back(std::make_unique<NodeView>(kind));
        system->addView(views.back().get());
        return views.back().get();
    }

    // Not owned. SetUp sets it before a test opens its first view, as Open and CloseViewFrame use
    // it without a check.
    ZTSystem* system = nullptr;
    std::vector<std::unique_ptr<NodeView>> views;
    std::vector<std::string> calls;
    // The view whose close is ignored, or null when each close is carried out.
    zt::ui::View* refuser = nullptr;
    bool activates = true;
    bool failFrames = false;
    bool starting = false;
    bool restoreFromDeep = false;
    std::vector<std::pair<int64_t, int64_t>> savedSizes;
    std::vector<std::pair<int64_t, int64_t>> liveSizes;
    std::shared_ptr<RecordingChannelBar::Log> bars = std::make_shared<RecordingChannelBar::Log>();
};

class SystemSettingsTest : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        Boot(kBoard);
        system = std::make_unique<ZTSystem>();
        // The unique_ptr owns the system, so the system must not delete itself when tests take its
        // views away.
        system->setAutoDelete(false);
        system->AttachCard(card.get());
        shell.system = system.get();
    }
    // The order matters: the views leave the system while both still exist, then they are
    // destroyed, then the system goes, and last the base fixture is torn down, whose card the
    // system was attached to.
    void TearDown() override
    {
        for (auto& v : shell.views)
            system->removeView(v.get());
        shell.views.clear();
        system.reset();
        CardFixture::TearDown();
    }

    // A derived channel numbered n joins the system.
    ZTChannel* Add(ZTChannel* channel, int n)
    {
        // The number is set before the channel joins the system. The checks are EXPECT and not
        // ASSERT because the function returns a value. A restore clears derived channels, so the
        // returned pointer should not be used after one.
        EXPECT_TRUE(channel->SetNumber(n));
        EXPECT_TRUE(system->AddChannel(channel, ZTSystem::kNoView, false));
        return channel;
    }

    // Two hardware channels, a math and an average channel; two displays and a spectrum view.
    void Populate()
    {
        // Both derived channels take the first hardware channel as their source. Together with the
        // board's two they fill the slots Channel 00 to Channel 03.
        ZTChannel* a = system->GetChannelAt(0);
        Add(new ZTChannel(a, system.get(), 5, nullptr), 5);
        ZTControlVertAvgInfo avg;
        avg.NumAcq = 4;
        Add(new ZTChannel(a, system.get(), avg), 6);
        shell.Open(ZTViewKind::Display);
        // Opened between the two displays on purpose: the saved order Display 00, Display 01, FFT
        // View 00 then shows that views are grouped by kind and not written in the order of
        // opening.
        shell.Open(ZTViewKind::AxView);
        shell.Open(ZTViewKind::Display);
    }

    // Removes a file left under the same name, so the returned text comes from this call alone.
    // Index 0 makes the node "System 00", the name on which Sections, Restore and the text edits
    // rely.
    std::string Save(const std::string& name = "a.ini")
    {
        const fs::path path = dir / name;
        fs::remove(path);
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        system->SaveSettings(cfg.GetRoot(), 0);
        EXPECT_TRUE(cfg.Save());
        return ReadFile(path);
    }

    // Restores the system from a setup text after cleaning its channels.
    void Restore(const std::string& text)
    {
        const fs::path path = dir / "in.ini";
        // The stream is a temporary, so it is closed at the end of this statement and the file is
        // complete before Load reads it. The text passes through Signed because callers hand in
        // edited setups.
        std::ofstream(path, std::ios::binary) << Signed(text);
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        // The nodes are declared before loading, since the lookup below and the restored flags
        // work on this declared tree.
        ZTSystem::DeclareSettings(cfg.GetRoot(), 0);
        // A failure here returns from Restore only; the calling test goes on with its own checks.
        ASSERT_TRUE(cfg.Load());
        system->ClearChannels();
        system->RestoreSettings(ZTFindChildNode(cfg.GetRoot(), "System 00"));
    }

    // Lists the direct children of "System 00" in file order. The prefix "Application\System 00\"
    // is 11 + 1 + 9 + 1 = 22 characters long, so "Application\System 00\Channel 01" yields
    // "Channel 01". A further backslash from position 22 on marks a deeper section, which is
    // skipped.
    static std::vector<std::string> Sections(const std::string& text)
    {
        std::vector<std::string> out;
        for (size_t at = text.find('['); at != std::string::npos; at = text.find("\r\n[", at + 1)) {
            // The first hit is the bracket itself, so the name starts one character on. Later hits
            // start at the line break before the bracket, so the name starts three characters on.
            const size_t start = text[at] == '[' ? at + 1 : at + 3;
            const std::string name = text.substr(start, text.find(']', start) - start);
            if (name.rfind("Application\\System 00\\", 0) == 0 && name.find('\\', 22) == std::string::npos)
                out.push_back(name.substr(22));
        }
        return out;
    }

    // Changes just the first match at or after the given position. A missing match fails the test
    // and returns the text as it was, so a case cannot pass unnoticed on an unedited setup.
    static std::string Replace(std::string text, const std::string& from, const std::string& to, size_t after = 0)
    {
        const size_t at = text.find(from, after);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
        return text;
    }

    // Declared before registryEnv, which builds its path from it: members are initialised in this
    // order and destroyed in reverse. For the same reason shell stands before system and outlives
    // it.
    zt::testkit::TempDir dir{"syssettings"};
    zt::testkit::ScopedEnv registryEnv{"ZENTRAV_REGISTRY", (dir / "registry").string()};
    SystemShell shell;
    std::unique_ptr<ZTSystem> system;
};

TEST_F(SystemSettingsTest, SaveWritesChildrenInOrderAndTheKeys)
{
    Populate();
    const std::string text = Save();
    EXPECT_EQ(Sections(text), (std::vector<std::string>{"Card", "Channel 00", "Channel 01", "Channel 02", "Channel 03",
                                                        "Display 00", "Display 01", "FFT View 00"}));
    const Entries e = SectionOf(text, "Application\\System 00");
    EXPECT_EQ(KeysOf(e), (std::vector<std::string>{"CardName", "CaptureMode", "ChannelCnt", "DecDisplay"}));
    std::string name;
    system->GetCardName(&name);
    EXPECT_EQ(ValueOf(e, "CardName"), name);
    // Two hardware channels plus the math and the average channel.
    EXPECT_EQ(ValueOf(e, "ChannelCnt"), "4");
    EXPECT_EQ(ValueOf(e, "DecDisplay"), "0");
}

TEST_F(SystemSettingsTest, DecimatedDisplayIsDisplayZeroWhereverItStands)
{
    shell.Open(ZTViewKind::Display);
    NodeView* dec = shell.Open(ZTViewKind::DecDisplay);
    const std::string text = Save();
    EXPECT_EQ(ValueOf(SectionOf(text, "Application\\System 00"), "DecDisplay"), "1");
    // Written first although it stands second.
    const std::vector<std::string> s = Sections(text);
    // Two views give Display 00 and Display 01, since the decimated one is stored under the
    // Display names too.
    ASSERT_TRUE(std::find(s.begin(), s.end(), "Display 01") != s.end());
    EXPECT_EQ(system->GetDecDisplay(), dec);
}

// Runs without the fixture, so no card is ever attached. The key CaptureMode, present in the test
// with a board, is then missing, and index 3 shows up as "System 03".
TEST(SystemSettingsBoardless, WritesNoCardAndNoCaptureMode)
{
    RestoreRecorder shell;
    zt::testkit::TempDir dir{"sysnocard"};
    ZTSystem system;
    system.setAutoDelete(false);
    const fs::path path = dir / "s.ini";
    ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
    system.SaveSettings(cfg.GetRoot(), 3);
    ASSERT_TRUE(cfg.Save());
    const std::string text = ReadFile(path);
    const Entries e = SectionOf(text, "Application\\System 03");
    EXPECT_EQ(KeysOf(e), (std::vector<std::string>{"CardName", "ChannelCnt", "DecDisplay"}));
    EXPECT_EQ(ValueOf(e, "CardName"), "NoCard");
    EXPECT_EQ(text.find("System 03\\Card]"), std::string::npos);
}

// Needs no system object, as DeclareSettings is static. Slots 00 to 69 exist, which bounds the
// channel count a stored node can ask for.
TEST(SystemSettingsTemplate, DeclaresSeventyChannelSlots)
{
    ZTCompositeSettingValue root("Application");
    ZTSystem::DeclareSettings(&root, 0);
    ZTCompositeSettingValue* node = ZTFindChildNode(&root, "System 00");
    ASSERT_NE(node, nullptr);
    EXPECT_NE(ZTFindChildNode(node, "Channel 69"), nullptr);
    EXPECT_EQ(ZTFindChildNode(node, "Channel 70"), nullptr);
    EXPECT_NE(ZTFindChildNode(node, "Card"), nullptr);
}

TEST_F(SystemSettingsTest, RoundTripIsStableAndAppliesTheViews)
{
    Populate();
    const std::string a = Save("a.ini");
    Restore(a);
    EXPECT_TRUE(shell.errors.empty()) << shell.errors.front();
    EXPECT_TRUE(system->IsConfigurationApplied());
    EXPECT_FALSE(system->IsRestoring());
    EXPECT_EQ(system->GetChannelCount(), 4);
    // Comparing whole texts covers every value that is written. The second restore starts from a
    // system that was itself restored, so a difference that builds up over rounds would show in
    // c.ini.
    const std::string b = Save("b.ini");
    EXPECT_EQ(a, b);
    Restore(b);
    EXPECT_EQ(Save("c.ini"), a);
    for (auto& v : shell.views)
        EXPECT_FALSE(v->loads.empty());
}

TEST_F(SystemSettingsTest, MathChannelStoredBeforeItsSourceRestoresInTheMapPass)
{
    // Channel 02 (math on Ch 01) and channel 03 (average on the math channel) swap places.
    ZTChannel* a = system->GetChannelAt(0);
    ZTChannel* math = Add(new ZTChannel(a, system.get(), 5, nullptr), 5);
    ZTControlVertAvgInfo avg;
    avg.NumAcq = 4;
    Add(new ZTChannel(math, system.get(), avg), 6);
    shell.Open(ZTViewKind::Display);
    std::string text = Save();
    // The swap goes through a third name. Renaming 03 to 02 directly would give two sections of
    // the same name, and the next replacement would hit whichever came first. Afterwards slot 02
    // holds the average, whose source is stored in slot 03 and does not exist yet when slot 02 is
    // read.
    text = Replace(text, "System 00\\Channel 02]", "System 00\\Channel XX]");
    text = Replace(text, "System 00\\Channel 03]", "System 00\\Channel 02]");
    text = Replace(text, "System 00\\Channel XX]", "System 00\\Channel 03]");
    Restore(text);
    EXPECT_TRUE(shell.errors.empty());
    ASSERT_EQ(system->GetChannelCount(), 4);
    // The first save after the restore is the reference, not the edited text, because the test
    // does not require the channels to return to the swapped slots.
    const std::string again = Save("again.ini");
    Restore(again);
    EXPECT_EQ(Save("third.ini"), again);
}

TEST_F(SystemSettingsTest, MalformedNodesChangeNothing)
{
    Populate();
    const std::string good = Save();
    // The search for "Type=" starts at this section, so that slot 01 loses its type and not an
    // earlier one.
    const size_t ch1 = good.find("System 00\\Channel 01]");
    struct Case {
        const char* name;
        std::string text;
        bool activates;
    } cases[] = {
        {"too many channels", Replace(good, "ChannelCnt=4", "ChannelCnt=1000"), true},
        {"negative count", Replace(good, "ChannelCnt=4", "ChannelCnt=-1"), true},
        {"slot without Type", Replace(good, "Type=", "Tpye=", ch1), true},
        {"unknown board", good, false},
    };
    // Does not use Restore, which clears the derived channels first; the comparison with the
    // untouched text at the end of each round would then fail. Each round expects exactly one
    // error and the same four channels and three views as before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.errors.clear();
        shell.activates = c.activates;
        // Cleared by hand, so that the check after the restore tells whether this restore set it.
        system->SetConfigurationApplied(false);
        const fs::path path = dir / "in.ini";
        std::ofstream(path, std::ios::binary) << Signed(c.text);
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        ZTSystem::DeclareSettings(cfg.GetRoot(), 0);
        ASSERT_TRUE(cfg.Load());
        system->RestoreSettings(ZTFindChildNode(cfg.GetRoot(), "System 00"));
        EXPECT_EQ(shell.errors.size(), 1u);
        EXPECT_FALSE(system->IsConfigurationApplied());
        EXPECT_FALSE(system->IsRestoring());
        EXPECT_EQ(Save("after.ini"), good);
    }
    std::string name;
    system->GetCardName(&name);
    // The errors are cleared in each round, so the last entry belongs to the last case, the
    // unknown board.
    EXPECT_EQ(shell.errors.back(), "System not created - could not find card <" + name + ">.");
}

// Differs from the unknown board case above: there the stored name is this system's own and
// activation fails, which is reported; here the stored name is another one, and no error is
// expected.
TEST_F(SystemSettingsTest, AnotherBoardsNodeIsSkippedSilently)
{
    Populate();
    const std::string good = Save();
    std::string name;
    system->GetCardName(&name);
    Restore(Replace(good, "CardName=" + name, "CardName=Other board"));
    EXPECT_TRUE(shell.errors.empty());
    EXPECT_FALSE(system->IsConfigurationApplied());
    // Restore cleaned the derived channels first; nothing else changed.
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "NewDisplay"), 0);
}

TEST_F(SystemSettingsTest, ChannelsNamingEachOtherEndTheMapPassesReported)
{
    ZTChannel* a = system->GetChannelAt(0);
    ZTChannel* m1 = Add(new ZTChannel(a, system.get(), 5, nullptr), 5);
    ZTChannel* m2 = Add(new ZTChannel(m1, system.get(), 5, nullptr), 6);
    std::string m2Name;
    m2->GetName(&m2Name);
    std::string text = Save();
    // Closes the circle. As saved, the first math channel reads Ch 01 and the second reads the
    // first; after the edit each names the other, so neither can find its source. The expected
    // outcome is two errors, the board's two channels, an empty map and a configuration that still
    // counts as applied.
    text = Replace(text, "Source1=Ch 01", "Source1=" + m2Name, text.find("System 00\\Channel 02]"));
    Restore(text);
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(shell.errors.size(), 2u);
    EXPECT_TRUE(system->GetRestoreMap().empty());
    EXPECT_TRUE(system->IsConfigurationApplied());
}

TEST_F(SystemSettingsTest, StopAnswerLeavesByTheRestoreException)
{
    const std::string good = Save();
    // The failed activation raises the report, and the prepared answer 3 turns it into
    // ZTRestoreCfgException.
    shell.answers = {3};
    shell.activates = false;
    const fs::path path = dir / "in.ini";
    std::ofstream(path, std::ios::binary) << good;
    ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
    ZTSystem::DeclareSettings(cfg.GetRoot(), 0);
    ASSERT_TRUE(cfg.Load());
    system->SetConfigurationApplied(false);
    EXPECT_THROW(system->RestoreSettings(ZTFindChildNode(cfg.GetRoot(), "System 00")), ZTRestoreCfgException);
    EXPECT_FALSE(system->IsConfigurationApplied());
    // The exception passes through RestoreSettings to the caller, so the restoring flag has to be
    // reset on that path as well.
    EXPECT_FALSE(system->IsRestoring());
}

// Each row gives the displays open before the restore, the sections stored, and the calls
// expected. Three open and one stored means 3 - 1 = 2 closes; one open and three stored means 3 -
// 1 = 2 new displays. No stored display leaves the open one alone, and DecDisplay=1 asks for one
// display although two are stored.
TEST_F(SystemSettingsTest, ViewTable)
{
    const std::string oneDisplay = Save("one.ini"); // no views open: stores none
    struct Case {
        const char* name;
        int displaysOpen;
        std::string extra; // sections appended to the stored system
        std::string decDisplay;
        int newDisplays;
        int closes;
        int spectra;
    } cases[] = {
        {"nothing stored, one open", 1, "", "0", 0, 0, 0},
        {"one stored, three open", 3, "[Application\\System 00\\Display 00]\r\nPersist=1\r\n", "0", 0, 2, 0},
        {"three stored, one open", 1,
         "[Application\\System 00\\Display 00]\r\nPersist=1\r\n[Application\\System 00\\Display 01]\r\nPersist=1\r\n"
         "[Application\\System 00\\Display 02]\r\nPersist=1\r\n",
         "0", 2, 0, 0},
        {"decimated: exactly one", 0,
         "[Application\\System 00\\Display 00]\r\nPersist=1\r\n[Application\\System 00\\Display 01]\r\nPersist=1\r\n",
         "1", 1, 0, 0},
        {"two spectrum nodes", 1,
         "[Application\\System 00\\FFT View 00]\r\nPersist=1\r\n[Application\\System 00\\FFT View 01]\r\nPersist=1\r\n",
         "0", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Views left by the previous row are taken from the system before they are destroyed, so
        // that each row starts with exactly displaysOpen views.
        for (auto& v : shell.views)
            system->removeView(v.get());
        shell.views.clear();
        std::vector<NodeView*> open;
        for (int i = 0; i < c.displaysOpen; ++i)
            open.push_back(shell.Open(ZTViewKind::Display));
        shell.calls.clear();
        const std::string text = Replace(oneDisplay, "DecDisplay=0", "DecDisplay=" + c.decDisplay) + c.extra;
        Restore(text);
        EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "NewDisplay"), c.newDisplays);
        EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "Close"), c.closes);
        EXPECT_EQ(std::count_if(shell.calls.begin(), shell.calls.end(),
                                [](const std::string& s) { return s.rfind("NewSpectrumView", 0) == 0; }),
                  c.spectra);
        if (c.closes) { // the first ones go: the last one opened stays
            // Only the last pointer in open may still be used here; the others point to views that
            // CloseViewFrame destroyed.
            EXPECT_EQ(system->views(), std::vector<zt::ui::View*>{open.back()});
        }
        EXPECT_EQ(shell.calls.back(), "RebuildWatchTree");
    }
}

// The three views give way to one decimated display with a trace for each hardware channel, the
// derived channels go, and the last configuration is written once. restoreFromDeep is off, so
// leaving brings a single plain display and not the earlier views.
TEST_F(SystemSettingsTest, EnterDeepViewReplacesTheViewsAndAnswers)
{
    Populate();
    ASSERT_TRUE(system->EnterDeepViewMode());
    ASSERT_EQ(system->views().size(), 1u);
    auto* dec = dynamic_cast<NodeView*>(system->views().front());
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(dec->GetViewKind(), ZTViewKind::DecDisplay);
    EXPECT_EQ(dec->traces.size(), 2u);
    EXPECT_EQ(system->GetChannelCount(), 2);
    EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "SaveLast"), 1);
    EXPECT_FALSE(system->IsConfigurationApplied());

    shell.calls.clear();
    ASSERT_TRUE(system->LeaveDeepViewMode());
    ASSERT_EQ(system->views().size(), 1u);
    EXPECT_EQ(ZTGetViewKind(system->views().front()), ZTViewKind::Display);
    EXPECT_FALSE(system->IsLeavingDeepView());
}

TEST_F(SystemSettingsTest, FailedFrameOrRefusedCloseStaysBounded)
{
    shell.Open(ZTViewKind::Display);
    // The new frame fails, and the old display must still be there: the count of closes at the end
    // of the test includes this attempt and allows none for it.
    shell.failFrames = true;
    EXPECT_FALSE(system->EnterDeepViewMode());
    EXPECT_EQ(system->views().size(), 1u);
    shell.failFrames = false;
    shell.refuser = shell.views.front().get();
    EXPECT_TRUE(system->EnterDeepViewMode());
    EXPECT_EQ(system->views().size(), 2u); // the refusing view stays open
    // One request to the refusing view and no repeat; a loop that closes until the list is empty
    // would not end here.
    EXPECT_EQ(std::count(shell.calls.begin(), shell.calls.end(), "Close"), 1);
}

TEST_F(SystemSettingsTest, InternalErrorIsReportedOnceAndLeavesTheDefaults)
{
    Populate();
    const std::string good = Save();
    // All three views are set to throw, yet a single error is expected: the first exception ends
    // the restore.
    for (auto& v : shell.views)
        v->throwOnLoad = true;
    Restore(good);
    ASSERT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(shell.errors[0].rfind("internal error: ", 0), 0u) << shell.errors[0];
    EXPECT_EQ(system->GetChannelCount(), 2); // the derived channels are not left half restored
    EXPECT_TRUE(system->GetRestoreMap().empty());
    EXPECT_FALSE(system->IsRestoring());
}

TEST_F(SystemSettingsTest, EnterSavesTheFittingSizesOnlyOutsideStartUp)
{
    shell.Open(ZTViewKind::Display);
    ZTCard& c = *card;
    const int64_t pre = c.GetPreTriggerSize();
    const int64_t post = c.GetPostTriggerSize();
    // A precondition of the test: if both sizes were equal, the checks below could not tell which
    // of them was written.
    ASSERT_NE(c.GetSavedPreTriggerSize(), pre);
    ASSERT_TRUE(system->EnterDeepViewMode());
    ASSERT_EQ(shell.savedSizes.size(), 1u);
    EXPECT_EQ(shell.savedSizes[0], std::make_pair(c.GetSavedPreTriggerSize(), c.GetSavedPostTriggerSize()));
    // Only written: the pending configuration, which the capture thread reads and commits, kept
    // the sizes asked for all along.
    EXPECT_EQ(shell.liveSizes[0], std::make_pair(pre, post));
    EXPECT_EQ(c.GetPreTriggerSize(), pre);
    EXPECT_EQ(c.GetPostTriggerSize(), post);
    EXPECT_FALSE(system->GetSuperResMode());

    ASSERT_TRUE(system->LeaveDeepViewMode());
    // With starting set, entering again must not write, so the number of recorded sizes stays at 1
    // from the first entry.
    shell.starting = true;
    ASSERT_TRUE(system->EnterDeepViewMode());
    EXPECT_EQ(shell.savedSizes.size(), 1u);
}

TEST_F(SystemSettingsTest, LeaveRestoresThisSystemAloneOnlyWithTheOption)
{
    Populate();
    // The round without the option comes first and ends with two channels and one display. The
    // second round therefore adds two channels, a spectrum view and one display to get back to
    // four channels and three views.
    for (const bool option : {false, true}) {
        SCOPED_TRACE(option);
        shell.restoreFromDeep = option;
        if (system->GetChannelCount() == 2) { // second round: back to the populated state
            ZTChannel* a = system->GetChannelAt(0);
            Add(new ZTChannel(a, system.get(), 5, nullptr), 5);
            ZTControlVertAvgInfo avg;
            Add(new ZTChannel(a, system.get(), avg), 6);
            shell.Open(ZTViewKind::AxView);
            shell.Open(ZTViewKind::Display);
        }
        ASSERT_TRUE(system->EnterDeepViewMode());
        EXPECT_EQ(system->GetChannelCount(), 2);
        shell.calls.clear();
        shell.errors.clear();
        ASSERT_TRUE(system->LeaveDeepViewMode());
        EXPECT_TRUE(shell.errors.empty());
        // With the option the channels and views come back from what SaveLastConfiguration wrote
        // on entering, where this system is the second node. Without it the two hardware channels
        // and one display remain.
        EXPECT_EQ(system->GetChannelCount(), option ? 4 : 2);
        EXPECT_EQ(system->views().size(), option ? 3u : 1u);
        EXPECT_EQ(system->GetDecDisplay(), nullptr);
    }
}

} // namespace
