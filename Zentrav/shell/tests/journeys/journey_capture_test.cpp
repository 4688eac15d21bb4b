// Journey 1: the first capture on a fresh registry, and the scales an operator changes on the
// board, input and time-base pages.
#include "journey_fixture.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/ZTMainFrame.h"
#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "panels/ZTBoardGeneralPage.h"
#include "panels/ZTChannelPages.h"
#include "panels/ZTChannelParametersPrprtDlg.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTDisplayPages.h"
#include "panels/ZTDisplayPrprtBar.h"
#include "panels/ZTSystemPages.h"
#include "panels/ZTSystemPrprtBar.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayBarLeft.h"
#include "views/ZTDisplayDraw.h"
#include "views/ZTChildFrm.h"
#include "views/ZTStatusBar.h"

namespace {

using journeys::Journey;
namespace sim = journeys::sim;

class Capture : public Journey {};

// The fixture's own proof: the program starts on the journeys' board, the display shows both
// channels with captured data, and the grab is written to the build folder.
TEST_F(Capture, StartsShowingBothChannelsAndGrabs)
{
    EXPECT_TRUE(BothChannelsShown());
    ASSERT_TRUE(WaitForCaptures(2));
    const std::filesystem::path png = Grab("start");
    ASSERT_FALSE(png.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(png));
    EXPECT_GT(std::filesystem::file_size(png), 1000u);
    EXPECT_EQ(png.parent_path(), Journey::GrabFolder());
}

// Two displays of the board, one maximised over the other by Full Screen: the covered display gets
// no paint, and the board must still capture on (each capture waits until the board's views have
// drawn the last).
TEST_F(Capture, ContinuousCaptureGoesOnWithOneDisplayMaximisedOverAnother)
{
    ZTSystem* system = FirstSystem();
    ASSERT_NE(system, nullptr);
    ZTDisplay* first = ActiveDisplay();
    Menu(zt::ui::cmd::WindowNew);
    ASSERT_TRUE(journeys::PumpUntil([&] { return Frame().childFrames().size() == 2 && ActiveDisplay() != first; }));
    if (!system->GetCard()->GetControl()->IsContinuous())
        Menu(ztcmd::Continuous);
    ASSERT_TRUE(WaitForCaptures(2));

    Menu(ztframe::FullScreen);
    ASSERT_TRUE(Frame().IsFullScreen());
    ASSERT_TRUE(journeys::PumpUntil([&] { return first->viewport()->visibleRegion().isEmpty(); }))
        << "the first display is not covered: the case is not set up";
    EXPECT_TRUE(WaitForCaptures(5)) << "the board stopped capturing while a display was covered";
    Menu(ztframe::FullScreen);
    EXPECT_TRUE(WaitForCaptures(2));
}

// The columns of the square's edges the display should draw: rising edges at the trigger (time 0)
// and every period from it, falling edges a duty cycle later; those within `margin` of the plot's
// edges are left out (a line along the border tells nothing).
std::vector<int> ExpectedEdges(ZTDisplay* display, int margin)
{
    const double period = 1.0 / sim::kSquareFrequency;
    const double left = display->GetLeftTime();
    const double right = left + display->GetVisibleSpan();
    const int x0 = display->GetPlotOrigin().x();
    const int x1 = x0 + display->GetPlotWidthPx() - 1;
    std::vector<int> columns;
    for (double k = std::floor(left / period) - 1; k * period <= right + period; ++k)
        for (double t : {k * period, (k + sim::kSquareDuty) * period}) {
            const int x = journeys::ColumnOfTime(display, t);
            if (t >= left && t <= right && x >= x0 + margin && x <= x1 - margin)
                columns.push_back(x);
        }
    std::sort(columns.begin(), columns.end());
    return columns;
}

// Channel 1's square crosses `volts` exactly at the expected edge columns, within `tolerance`.
void ExpectEdgesWhereTheTimeBasePutsThem(ZTDisplay* display, ZTTrace* trace, std::uint32_t colour, double volts,
                                         int tolerance)
{
    const QImage image = journeys::PlotImage(display);
    const int x0 = display->GetPlotOrigin().x();
    const int x1 = x0 + display->GetPlotWidthPx() - 1;
    const int margin = tolerance + 2;
    std::vector<int> found;
    for (int x : journeys::Crossings(image, journeys::RowOfValue(display, trace, volts), journeys::RgbOf(colour), x0, x1))
        if (x >= x0 + margin && x <= x1 - margin)
            found.push_back(x);
    const std::vector<int> expected = ExpectedEdges(display, margin);
    ASSERT_GE(expected.size(), 2u);
    ASSERT_EQ(found.size(), expected.size()) << "edges drawn at " << ::testing::PrintToString(found) << ", expected at "
                                             << ::testing::PrintToString(expected);
    for (size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(found[i], expected[i], tolerance) << "edge " << i;
}

TEST_F(Capture, FirstCaptureAndScales)
{
    ZTSystem* system = FirstSystem();
    ZTChannel* ch1 = Channel(1);
    ZTDisplay* display = ActiveDisplay();
    ASSERT_TRUE(system && ch1 && display);
    ZTTrace* trace = display->FindTrace(ch1);
    auto* frame = dynamic_cast<ZTChildFrm*>(display->frame());
    auto* systemBar = dynamic_cast<ZTSystemPrprtBar*>(system->GetSystemPropertyBar());
    auto* channelBar = dynamic_cast<ZTChannelPrprtBar*>(ch1->GetPropertyBar());
    auto* displayBar = dynamic_cast<ZTDisplayPrprtBar*>(display->GetDisplayBar());
    ASSERT_TRUE(trace && frame && systemBar && channelBar && displayBar);

    // The first capture: 10 MS/s, 5 us per division with the trigger in the middle, the square
    // between -0.5 V and +0.5 V.
    EXPECT_DOUBLE_EQ(frame->GetLeftBar()->GetSampleInterval(), 100.0);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 5e-6f);
    EXPECT_DOUBLE_EQ(display->GetLeftTime(), -display->GetVisibleSpan() / 2);
    {
        SCOPED_TRACE("first capture");
        ExpectEdgesWhereTheTimeBasePutsThem(display, trace, ch1->GetColor(), 0.25, 3);
    }

    // Board page: 20 MS/s.
    ZTBoardPageBase* board = systemBar->GetBoardPage();
    ShowPage(board);
    Pick(board, ZTCardGeneralPrprtDlg::kRateCombo, "20.0 MS/s");
    // Channel 1's input page: the 1 V range, its window moved up by 20 % of half of it (100 mV).
    zt::ui::Dialog* input = channelBar->GetInputPage();
    ShowPage(input);
    Pick(input, ZTChannelParametersPrprtDlg::kRangeId, "1 V");
    Click(input, ZTChannelParametersPrprtDlg::kOffsetButtonId);
    Type(input, ZTChannelParametersPrprtDlg::kOffsetEditId, "20");
    // The display's General page: the time base one step finer.
    zt::ui::Dialog* general = displayBar->GetGeneralPage();
    ShowPage(general);
    Click(general, ztdisppage::kTimeBaseDown);
    // Captures taken with the new settings, and drawn.
    ASSERT_TRUE(journeys::PumpUntil([&] { return ch1->GetSamplePeriod() == 50e-9; }));
    ASSERT_TRUE(WaitForCaptures(3));

    // What the operator set, as the pages and the channel keep it.
    EXPECT_DOUBLE_EQ(ch1->GetInputRange(), 1000.0);
    EXPECT_EQ(ch1->GetDcOffset(), 100);
    EXPECT_EQ(input->bind<QComboBox>(ZTChannelParametersPrprtDlg::kRangeId)->currentText().toStdString(), "1 V");
    EXPECT_EQ(Text(input, ZTChannelParametersPrprtDlg::kOffsetEditId), "20.0");
    EXPECT_EQ(board->bind<QComboBox>(ZTCardGeneralPrprtDlg::kRateCombo)->currentText().toStdString(), "20.0 MS/s");

    // The time base on the page, in the status bar and in the plot's span (the label font draws
    // '<' as the micro sign).
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 2e-6f);
    EXPECT_EQ(Text(general, ztdisppage::kTimeBaseText), "2 <s/d");
    EXPECT_TRUE(journeys::PumpUntil([&] { return frame->GetStatusBar()->GetTimeBaseText() == "Timebase: 2 <s"; }))
        << frame->GetStatusBar()->GetTimeBaseText();
    // The time base is kept in single precision.
    EXPECT_NEAR(display->GetVisibleSpan(), 2e-6 * display->GetHorzDivisions(), 1e-12);
    EXPECT_DOUBLE_EQ(display->GetLeftTime(), -display->GetVisibleSpan() / 2);
    // The left bar's rate.
    EXPECT_DOUBLE_EQ(frame->GetLeftBar()->GetSampleInterval(), 50.0);

    // The plot: the edges in the columns of 2 us per division (one sample is 2 pixels there), the
    // high level at +0.5 V, the low one cut at the bottom of the moved window, -0.4 V.
    {
        SCOPED_TRACE("after the changes");
        ExpectEdgesWhereTheTimeBasePutsThem(display, trace, ch1->GetColor(), 0.25, 4);
    }
    const QImage image = journeys::PlotImage(display);
    const double period = 1.0 / sim::kSquareFrequency;
    const QRgb colour = journeys::RgbOf(ch1->GetColor());
    const int high = journeys::ColumnOfTime(display, sim::kSquareDuty * period / 2);
    const int low = journeys::ColumnOfTime(display, (1 + sim::kSquareDuty) * period / 2);
    EXPECT_TRUE(journeys::DrawnNear(image, high, journeys::RowOfValue(display, trace, 0.5), colour, 2));
    EXPECT_TRUE(journeys::DrawnNear(image, low, journeys::RowOfValue(display, trace, -0.4), colour, 2));
    EXPECT_FALSE(journeys::DrawnNear(image, low, journeys::RowOfValue(display, trace, -0.5), colour, 2));

    Grab("capture-and-scales");
}

} // namespace
