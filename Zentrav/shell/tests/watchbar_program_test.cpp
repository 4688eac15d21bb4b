// The program core in-process on the simulated board with a sine on channel 1: a measurement
// checked in the watch bar reads the simulator's frequency while the board captures continuously.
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

#include <chrono>
#include <functional>
#include <string>
#include <thread>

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

} // namespace

TEST(WatchBarProgram, TheFrequencyRowReadsTheSimulatorsSine)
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
    ZTMainFrame* frame = app.GetMainFrame();
    ASSERT_NE(frame, nullptr);
    ZTSystem* system = frame->GetActiveSystem();
    ZTDisplay* display = frame->GetActiveDisplay();
    ASSERT_TRUE(system && display);
    ASSERT_TRUE(system->GetCard() && system->GetCard()->GetControl()->IsContinuous());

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

    // Within a few captures the row reads 100 kHz at the application's precision.
    std::string text;
    EXPECT_TRUE(PumpUntil(
        [&] {
            text = tree->ValueText(row);
            return text.rfind("100", 0) == 0 && text.find("kHz") != std::string::npos;
        },
        30000))
        << text;
    EXPECT_EQ(app.GetParameterPrecision(), 3);
    app.ExitInstance();
}
