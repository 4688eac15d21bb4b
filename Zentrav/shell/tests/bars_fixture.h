#pragma once
// The "Channel Properties" bar's tests on the main frame: the system services that reach the
// frame and a board system with one display on the simulated board.
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "../../model/tests/signal_file.h"
#include "views/CAxTrace.h"

#include "frame_fixture.h"
#include "signal_dialogs.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "model/ZTChannel.h"
#include "model/ZTTrace.h"
#include "panels/ZTChannelPrprtBar.h"
#include "shell/ZTSigOpenDialog.h"
#include "testkit/testkit.h"
#include "views/ZTAxView.h"

namespace barstest {

using namespace frametest;

// The system services as the application gives them: bars, removal and the re-sync reach the frame.
class BarServices : public FrameSystemServices {
public:
    explicit BarServices(ZTMainFrame* frame) : FrameSystemServices(frame), frame_(frame) {}
    void RemoveChannelBar(ZTChannel* c) override { frame_->RemoveChannelBar(c); }
    void SetActiveView(zt::ui::View* v, bool force) override { frame_->SetActiveView(v, force); }

private:
    ZTMainFrame* frame_;
};

inline ZTChannelPrprtBar* BarOf(ZTChannel* c) { return dynamic_cast<ZTChannelPrprtBar*>(c->GetPropertyBar()); }

// A board system with one display and its two board channels (Ch 01, Ch 02).
struct BarsFixture {
    // config: the simulator's configuration text, when not the standard one.
    explicit BarsFixture(Kind kind = Kind::Display, const std::string& config = {})
    {
        fx.Boards({"Main"}, config);
        if (::testing::Test::HasFatalFailure())
            return;
        system = fx.NewSystem(kind, fx.cards[0].get());
        display = dynamic_cast<ZTDisplay*>(system->views().front());
        bar = fx.frame->GetChannelsBar();
    }
    ~BarsFixture()
    {
        ZTSetSystemServices(&fx.services);
        // A later test's modal loop deletes the frames.
        fx.ReleaseViews<ZTDisplay, ZTAxView>();
    }

    ZTChannel* Math()
    {
        auto* math = new ZTChannel(system->GetChannelAt(0), system, 5, nullptr);
        EXPECT_TRUE(math->SetNumber(3));
        if (!system->AddChannel(math, ZTSystem::kNoView, false)) {
            delete math;
            return nullptr;
        }
        return math;
    }
    // A signal file of `records` records loaded through the frame's Load Channel.
    ZTChannel* FileChannel(int records = 1)
    {
        const std::filesystem::path path = dir / ("run" + std::to_string(files++) + ".sig");
        WriteSignalFile(path.string(), records);
        auto opened = sigtest::WhenModal<ZTSigOpenDialog>([&](ZTSigOpenDialog& d) { sigtest::Accept(d, path.string()); });
        const int before = system->GetChannelCount();
        EXPECT_TRUE(fx.frame->execute(ztframe::LoadChannel));
        EXPECT_TRUE(*opened);
        return system->GetChannelCount() == before + 1 ? system->GetChannelAt(before) : nullptr;
    }
    // A math channel shown beside Ch 01 (Ch 02 hidden), the tabs following the display.
    ZTChannel* MathBesideCh1()
    {
        ZTChannel* math = Math();
        if (!math)
            return nullptr;
        display->AddTraceOfChannel(math, false);
        ShowOnly({system->GetChannelAt(0), math});
        bar->SetActiveView(display, true);
        return math;
    }
    void ShowOnly(const std::vector<ZTChannel*>& shown)
    {
        for (ZTTrace* t : display->GetTraceList()) {
            const bool want = std::find(shown.begin(), shown.end(), ZTDisplay::ChannelOf(t)) != shown.end();
            t->SetVisible(want);
        }
    }

    FrameFixture fx;
    BarServices services{fx.frame.get()};
    zt::testkit::TempDir dir;
    int files = 0;
    ZTSystem* system = nullptr;
    ZTDisplay* display = nullptr;
    ZTChannelsPrprtBar* bar = nullptr;
};

} // namespace barstest
