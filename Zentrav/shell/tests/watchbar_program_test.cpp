// The program core in-process on the simulated board with a sine on channel 1: a measurement
// checked in the watch bar reads the simulator's frequency while the board captures continuously,
// at the precision stored with the application's settings, and follows a change of the frequency;
// with every measurement of both channels checked, the rows keep their values while the board
// captures on, and after a One Shot of the largest whole records every row gets the new values.
#include "shell_sim.h"
#include "watch_parameters.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "vornparameters.h"
#include "vornranges.h"

#include <QApplication>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "model/AppProfile.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "shell/ZTApplication.h"
#include "shell/ZTMainFrame.h"
#include "shell/ZTStartupEnvironment.h"
#include "shell/ZTWatchBar.h"
#include "testkit/testkit.h"
#include "uicore/recording_ui.h"
#include "views/ZTDisplay.h"
#include "views/ZTSystemsTree.h"

using zt::com::ComPtr;

namespace {

constexpr const char* kSineBoard = "[simulator]\npace = fast\nsystem_count = 1\n"
                                   "[system 1]\nname = \"A\"\nchannels = 2\n"
                                   "[system 1 channel 1]\nwaveform = sine\nfrequency = 100000\n";

// Wide enough a screen for the start-up's check.
class WideScreen : public ZTStartupEnvironment {
public:
    int PrimaryScreenWidth() override { return 1024; }
};

bool PumpUntil(const std::function<bool()>& done, int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

ComPtr<IVornParameter> ParameterNamed(ZTChannel* channel, ZTDisplay* display, const std::string& name)
{
    for (const ComPtr<IVornParameter>& p : WatchParametersOf(channel, display))
        if (WatchParameterName(p.get()) == name)
            return p;
    return nullptr;
}

// The number of a value text "<digits>.<decimals> kHz" and how many decimals it has; -1 decimals
// when the text has another form.
std::pair<double, int> KiloHertz(const std::string& text)
{
    static const std::regex form(R"(^(\d+)\.(\d+) kHz$)");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return {0.0, -1};
    return {std::stod(m[1].str() + "." + m[2].str()), static_cast<int>(m[2].length())};
}

// The program started on one board of two channels at fast pace, nothing capturing, with records
// of `record` samples (the pre-trigger included) and every measurement of both channels checked
// on the active display and listed in the Info View.
struct MeasuredProgram {
    zt::testkit::TempDir dir{"watchbar-all"};
    zt::testkit::ScopedEnv registry{"ZENTRAV_REGISTRY", (dir / "registry").string()};
    zt::testkit::ScopedEnv splash{kZTTestSplashMs, "0"};
    zt::testkit::ScopedEnv close{kZTTestCloseAfterMs, std::nullopt};
    zt::ui::RecordingUiServices ui;
    WideScreen env;
    ZTApplication app{&env};
    ZTMainFrame* frame = nullptr;
    ZTSystem* system = nullptr;
    IDirectZentravControl* control = nullptr;
    ZTWatchWnd* tree = nullptr;

    bool Start(int64_t record, int64_t bufferBytes)
    {
        if (!app.InitInstance({}) || !(frame = app.GetMainFrame()) || !(system = frame->GetActiveSystem()) ||
            !system->GetCard())
            return false;
        ZTDisplay* display = frame->GetActiveDisplay();
        ZTCard* card = system->GetCard();
        control = card->GetControl();
        system->StopCapture();
        app.Services().SetDMBufferSize(bufferBytes);
        if (!display || !card->SetPostTriggerSize(record - card->GetPreTriggerSize()) || control->IsDeepMemory())
            return false;
        int checked = 0;
        for (int c = 0; c < 2; ++c)
            for (const ComPtr<IVornParameter>& p : WatchParametersOf(system->GetChannelAt(c), display))
                checked += SUCCEEDED(p->put_Checked(1));
        frame->RebuildWatchTree();
        tree = frame->GetWatchBar()->GetTree();
        return checked == 44;
    }

    ~MeasuredProgram() { app.ExitInstance(); }

    std::vector<QTreeWidgetItem*> ValueRows() const
    {
        std::vector<QTreeWidgetItem*> rows;
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if (tree->MeasurementOf(*it).parameter)
                rows.push_back(*it);
        return rows;
    }

    // A One Shot, then every row holds a value of what the buffers hold.
    bool OneShotValues(int ms)
    {
        std::vector<int64_t> before;
        for (int c = 0; c < 2; ++c)
            before.push_back(system->GetChannelAt(c)->GetBuffer()->GetProducedSequence());
        system->StartOneShot();
        return PumpUntil(
            [&] {
                for (int c = 0; c < 2; ++c)
                    if (system->GetChannelAt(c)->GetBuffer()->GetProducedSequence() == before[size_t(c)])
                        return false;
                const std::vector<QTreeWidgetItem*> rows = ValueRows();
                return !rows.empty() &&
                       std::all_of(rows.begin(), rows.end(), [&](QTreeWidgetItem* r) { return tree->IsValueCurrent(r); });
            },
            ms);
    }
};

} // namespace

TEST(WatchBarProgram, TheFrequencyRowReadsTheSimulatorsSineAndFollowsIt)
{
    ConfigureSim(kSineBoard);
    zt::testkit::TempDir dir{"watchbar"};
    zt::testkit::ScopedEnv registry{"ZENTRAV_REGISTRY", (dir / "registry").string()};
    zt::testkit::ScopedEnv splash{kZTTestSplashMs, "0"};
    zt::testkit::ScopedEnv close{kZTTestCloseAfterMs, std::nullopt};
    zt::ui::RecordingUiServices ui;
    WideScreen env;
    ZTApplication app(&env);
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_EQ(app.GetParameterPrecision(), 3);
    // The last configuration, as the program keeps it, but holding one decimal for the measured
    // values; restoring it brings that precision.
    app.SaveLastConfiguration();
    ZTAppProfile profile("Vorn", "Zentrav");
    const std::string common = "Last configuration\\Application\\Common";
    ASSERT_EQ(profile.GetProfileString(common, "ParameterPrecision"), "3");
    ASSERT_TRUE(profile.WriteProfileString(common, "ParameterPrecision", "1"));
    app.RestoreLastConfiguration();
    EXPECT_EQ(app.GetParameterPrecision(), 1);
    ZTMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    ZTSystem* system = frame->GetActiveSystem();
    ZTDisplay* display = frame->GetActiveDisplay();
    ASSERT_TRUE(system && display && system->GetCard());
    // A restore leaves capture to the operator.
    IDirectZentravControl* control = system->GetCard()->GetControl();
    if (!control->IsContinuous())
        system->StartContinuous();
    ASSERT_TRUE(control->IsContinuous());

    ComPtr<IVornParameter> frequency = ParameterNamed(system->GetChannelAt(0), display, "Frequency");
    ASSERT_NE(frequency, nullptr);
    ASSERT_TRUE(SUCCEEDED(frequency->put_Checked(1)));
    frame->RebuildWatchTree();
    ZTWatchWnd* tree = frame->GetWatchBar()->GetTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* row = nullptr;
    // The iterator goes before the tree does.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (tree->itemText(*it) == "Frequency")
            row = *it;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(tree->itemText(row->parent()), "Ch 01");

    // Within a few captures the row reads the sine's frequency to its last decimal, one as stored.
    const auto reads = [&](double kHz) {
        std::string text;
        const bool ok = PumpUntil(
            [&] {
                text = tree->ValueText(row);
                const auto [value, decimals] = KiloHertz(text);
                return decimals == 1 && std::abs(value - kHz) <= 0.1 + 1e-9;
            },
            30000);
        EXPECT_TRUE(ok) << "reads " << text << " for " << kHz << " kHz";
        return ok;
    };
    ASSERT_TRUE(reads(100.0));

    // The simulator's sine changes: the row follows it, capture after capture.
    ASSERT_EQ(DrevikSimSetFrequency(system->GetCard()->GetHandle(), 1, 250000.0), DREVIK_OK);
    EXPECT_TRUE(reads(250.0));
    ASSERT_EQ(DrevikSimSetFrequency(system->GetCard()->GetHandle(), 1, 62500.0), DREVIK_OK);
    EXPECT_TRUE(reads(62.5));
    app.ExitInstance();
}

TEST(WatchBarProgram, RowsThatHaveAValueKeepItWhileTheBoardCapturesOn)
{
    ConfigureSim("[simulator]\npace = fast\nsystem_count = 1\n[system 1]\nname = \"A\"\nchannels = 2\n");
    MeasuredProgram p;
    ASSERT_TRUE(p.Start(int64_t{1} << 20, int64_t{128} << 20));
    // Which rows have a value on these signals: the others ("--", a time interval of one record, say)
    // have none to show.
    ASSERT_TRUE(p.OneShotValues(60000));
    std::vector<QTreeWidgetItem*> valued;
    for (QTreeWidgetItem* row : p.ValueRows())
        if (p.tree->ValueText(row) != "--")
            valued.push_back(row);
    ASSERT_GT(valued.size(), p.ValueRows().size() / 2);

    // Capture after capture the measurements run behind the board; a row shows the last value it
    // had, never "--" or nothing.
    p.system->StartContinuous();
    uint64_t seen = p.control->GetCaptureSerial();
    for (int capture = 0; capture < 20; ++capture) {
        ASSERT_TRUE(PumpUntil([&] { return p.control->GetCaptureSerial() != seen; }, 30000)) << "capture " << capture;
        seen = p.control->GetCaptureSerial();
        for (QTreeWidgetItem* row : valued) {
            const std::string text = p.tree->ValueText(row);
            ASSERT_FALSE(text.empty() || text == "--")
                << "capture " << capture << ": " << p.tree->itemText(row) << " reads \"" << text << "\"";
        }
    }
    p.system->StopCapture();
    // The last capture's values arrive.
    EXPECT_TRUE(p.OneShotValues(60000));
}

TEST(WatchBarProgram, EveryRowGetsItsValueAfterEachOneShotOfTheLargestWholeRecords)
{
    ConfigureSim("[simulator]\npace = fast\nsystem_count = 1\n[system 1]\nname = \"A\"\nchannels = 2\n"
                 "memory = 256Mi\n");
    MeasuredProgram p;
    // The deep-memory buffer at its largest holds records of 64 Mi samples whole.
    ASSERT_TRUE(p.Start(int64_t{64} << 20, int64_t{256} << 20));
    for (int shot = 0; shot < 2; ++shot)
        EXPECT_TRUE(p.OneShotValues(120000)) << "One Shot " << shot;
}
