// Journey 2: the trigger set up on the system's Trigger page and captures made with One Shot,
// Force Trigger and Abort.
#include "journey_fixture.h"

#include <QComboBox>
#include <QImage>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "model/ZTTrigger.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTSystemPages.h"
#include "panels/ZTSystemPrprtBar.h"
#include "panels/ZTTriggerSourcePrprtDlg.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTStatusBar.h"

namespace {

using journeys::Journey;
namespace sim = journeys::sim;

// The level's slider moved with the keys as the operator does (Page Up is 10 %, Up 1 %), watching
// the percentage the page shows.
void SlideLevelTo(ZTTriggerSourcePrprtDlg* page, int percent)
{
    auto* slider = qobject_cast<QSlider*>(page->item(ztrig::kSlider));
    ASSERT_NE(slider, nullptr);
    slider->setFocus(Qt::MouseFocusReason);
    for (int guard = 0; guard < 60; ++guard) {
        const int shown = static_cast<int>(std::lround(std::stod(page->itemText(zt::ui::ControlId{ztrig::kLevelText}))));
        const int delta = percent - shown;
        if (delta == 0)
            return;
        const bool big = std::abs(delta) >= 10;
        QTest::keyClick(slider, delta > 0 ? (big ? Qt::Key_PageUp : Qt::Key_Up) : (big ? Qt::Key_PageDown : Qt::Key_Down));
        journeys::ProcessEvents();
    }
    FAIL() << "the level did not reach " << percent << " %";
}

class Trigger : public Journey {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Journey::SetUp());
        system = FirstSystem();
        display = ActiveDisplay();
        ASSERT_TRUE(system && display);
        auto* systemBar = dynamic_cast<ZTSystemPrprtBar*>(system->GetSystemPropertyBar());
        frame = dynamic_cast<ZTChildFrm*>(display->frame());
        ASSERT_TRUE(systemBar && frame);
        page = dynamic_cast<ZTTriggerSourcePrprtDlg*>(systemBar->GetTriggerPage());
        depth = systemBar->GetDepthPage();
        ASSERT_TRUE(page && depth);
    }
    // The state pane of the display's status bar, as drawn.
    std::string State() const { return ZTStatusBar::LookOf(frame->GetStatusBar()->GetShownState()).text; }
    // Nothing asked for, taken up or running and no fetch under way: a step that ends a capture
    // is over. "Not running" comes earlier, while the ended capture may still be fetched or a
    // capture asked for may not have started yet.
    bool AtRest() const { return system->GetCard()->GetControl()->IsAtRest(); }
    // One Shot from the tool bar; waits until the capture it armed has been fetched and the
    // status bar says so.
    void OneShotCaptured()
    {
        ASSERT_NO_FATAL_FAILURE(OneShot(true));
        ASSERT_TRUE(journeys::PumpUntil([&] { return State() == "Stop"; })) << State();
    }

    ZTSystem* system = nullptr;
    ZTDisplay* display = nullptr;
    ZTChildFrm* frame = nullptr;
    ZTTriggerSourcePrprtDlg* page = nullptr;
    ZTDepthPageBase* depth = nullptr;
};

TEST_F(Trigger, FallingEdgeOfChannel2AtHalfItsAmplitudeThenForceAndAbort)
{
    ZTChannel* ch2 = Channel(2);
    ZTTrace* trace = display->FindTrace(ch2);
    ASSERT_TRUE(ch2 && trace);

    // The Trigger page: channel 2, falling slope, half the sine's amplitude (0.4 V of the 2 V
    // range's +-1 V is 40 %).
    ShowPage(page);
    Pick(page, ztrig::kSource, "Ch 02");
    Click(page, ztrig::kSlopeFalling);
    const int halfAmplitude = static_cast<int>(std::lround(100 * sim::kSineAmplitude / 2 / (sim::kRangeMv / 2000)));
    SlideLevelTo(page, halfAmplitude);
    EXPECT_EQ(Text(page, ztrig::kLevelText), "40.0 %");
    EXPECT_EQ(page->isItemChecked(zt::ui::ControlId{ztrig::kSlopeFalling}), 1);
    // Stop first: a continuous capture still under way when One Shot is pressed ends and is shown
    // before the single shot, and may have started with the old settings.
    ToolBar(ztcmd::StopCapture);
    ASSERT_TRUE(journeys::PumpUntil([&] { return AtRest() && State() == "Stop"; })) << State();
    // The board triggers where its samples fall through the level, as the page set it. Its
    // trigger has no hysteresis: on the sine's rising pass, noise can make one sample above the
    // level and the next below it, and the board then triggers there (about one shot in sixty).
    // Such a shot is taken again; every shot must have triggered on falling samples.
    const double level = sim::kSineAmplitude / 2;
    for (int shot = 1;; ++shot) {
        ASSERT_NO_FATAL_FAILURE(OneShotCaptured());
        const journeys::Record record = journeys::Read(ch2);
        const std::int64_t t = record.trigger;
        ASSERT_TRUE(t >= 16 && t + 16 <= static_cast<std::int64_t>(record.volts.size())) << "no record around the trigger";
        const auto at = [&](std::int64_t i) { return record.volts[static_cast<std::size_t>(i)]; };
        EXPECT_GT(at(t - 1), level - record.step) << "shot " << shot << ": the sample before the trigger";
        EXPECT_LE(at(t), level + record.step) << "shot " << shot << ": the trigger sample";
        // The sine's own direction there: the mean of 16 samples after against 16 before.
        double before = 0, after = 0;
        for (std::int64_t k = 1; k <= 16; ++k) {
            before += at(t - k);
            after += at(t + k - 1);
        }
        if (after < before)
            break;
        ASSERT_LT(shot, 5) << "every shot triggered on the sine's rising pass";
    }
    EXPECT_FALSE(ToolBarEnabled(ztcmd::ForceTrigger)) << "nothing is armed after the single capture";

    // The captured sine passes the level at the trigger column, falling: at each time around the
    // trigger the trace is drawn where 0.8 sin(5/6 pi + 2 pi f t) lies (the phase at which a
    // falling sine is at half its amplitude), give or take the noise. The trigger sample lies up
    // to a sample after the clean crossing, and the noise moves it about a sample more either way
    // (its height over the sine's slope there): the trace may lie up to two samples early or late.
    const QImage image = journeys::PlotImage(display);
    const QRgb colour = journeys::RgbOf(ch2->GetColor());
    const double pi = std::acos(-1.0);
    const double shift = 2 / sim::kRate;
    auto sine = [&](double t) { return sim::kSineAmplitude * std::sin(5 * pi / 6 + 2 * pi * sim::kSineFrequency * t); };
    for (double t : {-6e-6, -4e-6, -2e-6, -1e-6, 0.0, 1e-6, 2e-6, 4e-6, 6e-6}) {
        // The lowest and highest value the sine takes over the trigger's placements.
        double low = sine(t - shift), high = low;
        for (int k = -7; k <= 8; ++k) {
            low = std::min(low, sine(t + shift * k / 8));
            high = std::max(high, sine(t + shift * k / 8));
        }
        const int x = journeys::ColumnOfTime(display, t);
        const int top = journeys::RowOfValue(display, trace, high + sim::kSineNoise);
        const int bottom = journeys::RowOfValue(display, trace, low - sim::kSineNoise);
        const int row = (top + bottom) / 2;
        const int slack = 3 + (std::abs(bottom - top) + 1) / 2;
        EXPECT_TRUE(journeys::DrawnNear(image, x, row, colour, slack))
            << "at " << t * 1e6 << " us the sine is not drawn between " << low << " V and " << high << " V (rows "
            << top << " .. " << bottom << ")";
    }
    Grab("trigger-falling-edge");

    // A level the sine never reaches, and no time-out that would trigger on its own (the Depth
    // page's "Timeout" box cleared): One Shot waits.
    ShowPage(depth);
    ASSERT_EQ(depth->isItemChecked(zt::ui::ControlId{ZTTriggerDepthPrprtDlg::kTimeoutBox}), 1);
    Click(depth, ZTTriggerDepthPrprtDlg::kTimeoutBox);
    ShowPage(page);
    SlideLevelTo(page, 100);
    const std::uint64_t before = CaptureSerial();
    ToolBar(ztcmd::OneShot);
    ASSERT_TRUE(journeys::PumpUntil([&] { return State() == "Waiting"; })) << State();
    EXPECT_TRUE(system->IsCaptureRunning());
    EXPECT_EQ(CaptureSerial(), before);
    // Force Trigger captures at once.
    ToolBar(ztcmd::ForceTrigger);
    ASSERT_TRUE(journeys::PumpUntil([&] { return CaptureSerial() == before + 1 && AtRest(); }));
    EXPECT_TRUE(journeys::PumpUntil([&] { return State() == "Stop"; })) << State();

    // Waiting again; Abort stops without a capture.
    ToolBar(ztcmd::OneShot);
    ASSERT_TRUE(journeys::PumpUntil([&] { return State() == "Waiting"; })) << State();
    ToolBar(ztcmd::AbortCapture);
    ASSERT_TRUE(journeys::PumpUntil([&] { return AtRest(); }));
    EXPECT_TRUE(journeys::PumpUntil([&] { return State() == "Stop"; })) << State();
    EXPECT_EQ(CaptureSerial(), before + 1);
    EXPECT_FALSE(ToolBarEnabled(ztcmd::ForceTrigger));
    // Abort stays enabled while the buffers still fetch what the aborted capture left.
    EXPECT_TRUE(journeys::PumpUntil([&] { return !ToolBarEnabled(ztcmd::AbortCapture); }));
    EXPECT_TRUE(ToolBarEnabled(ztcmd::OneShot));
    Grab("trigger");
}

} // namespace
