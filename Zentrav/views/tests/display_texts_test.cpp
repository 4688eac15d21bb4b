// The display's texts and the printed page's layout, apart from any window.
#include "views/ZTDisplay.h"
#include "views/ZTDisplayTexts.h"
#include "views/ZTPrintLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The listed times pin three rules: the unit follows the magnitude whatever the sign, exactly 1e-9
// already reads as ns, and times as small as 9 ps read "0.0 s" whatever the precision, while 20 ps
// still gets its own unit.
TEST(DisplayTexts, CenterTimeChoosesItsUnit)
{
    struct Case {
        double t;
        int precision;
        const char* text;
    };
    // The micro sign is the single Latin-1 byte B5, not a UTF-8 pair. The hex escape ends there
    // only because the "s" after it is no hex digit.
    const Case cases[] = {
        {0.0, 3, "0.0 s"},          {2.5e-6, 3, "2.500 \xB5s"}, {-2e-9, 3, "-2.000 ns"}, {1.5e-3, 3, "1.500 ms"},
        {9e-12, 3, "0.0 s"},        {-5e-12, 3, "0.0 s"},       {2e-11, 3, "20.000 ps"}, {1e-9, 1, "1.0 ns"},
        {999e-6, 2, "999.00 \xB5s"}, {1.0, 3, "1.000 s"},       {-42.126, 2, "-42.13 s"}, {7e-4, 0, "700.0 \xB5s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZTFormatDisplayTime(c.t, c.precision), c.text) << c.t << " at " << c.precision;
}

// Zero and negative precisions fall back to one decimal, which is why 7e-4 at precision 0 reads
// "700.0" in the test above.
TEST(DisplayTexts, NumberFormatHasAtLeastOneDecimal)
{
    EXPECT_EQ(ZTDisplayNumberFormat(3), "%.3f");
    EXPECT_EQ(ZTDisplayNumberFormat(0), "%.1f");
    EXPECT_EQ(ZTDisplayNumberFormat(-7), "%.1f");
}

// The time base text writes micro as "<", unlike the centre time text, which uses the byte B5, so
// the two strings cannot be compared or swapped.
TEST(DisplayTexts, TimeBaseTextUsesTheLabelFontsMicro)
{
    ZTDisplay display;
    struct Case {
        float seconds;
        const char* text;
    };
    // 3 ns comes back as "5 ns": a time base that is asked for is not necessarily the one that is
    // kept.
    const Case cases[] = {{5e-6f, "5 <s"}, {2e-3f, "2 ms"}, {1.0f, "1 s"}, {3e-9f, "5 ns"}, {100e-9f, "100 ns"}};
    for (const Case& c : cases) {
        display.SetTimeBase(c.seconds);
        EXPECT_EQ(display.GetTimeBaseText(), c.text) << c.seconds;
    }
    // The centre text follows the window: centred trigger at time 0.
    display.SetTimeBase(5e-6f);
    display.ApplyTimeBase();
    display.TriggerCenterAlign();
    EXPECT_EQ(display.GetCenterTimeText(), "0.0 s");
    // Ten divisions of 5 us make a span of 50 us, so a left edge at 0 puts the centre at 25 us.
    display.SetLeftTime(0.0);
    EXPECT_EQ(display.GetCenterTimeText(), "25.000 \xB5s");
}

// Each trace takes one row and each shown cursor two more, with or without traces: 3 + 2 + 2 = 7,
// and 0 + 2 + 2 = 4.
TEST(PrintLayout, RowsForTracesAndCursors)
{
    struct Case {
        int traces;
        bool c1, c2;
        int rows;
    };
    const Case cases[] = {{3, true, true, 7}, {3, true, false, 5}, {3, false, true, 5},
                          {3, false, false, 3}, {0, false, false, 0}, {0, true, true, 4}};
    for (const Case& c : cases)
        EXPECT_EQ(ZTPrintRowCount(c.traces, c.c1, c.c2), c.rows) << c.traces << c.c1 << c.c2;
}

TEST(PrintLayout, PlotKeepsItsAspectInTheAvailableArea)
{
    // Landscape letter after a header of 88 units: the height limits.
    const int height = 850 - 88;
    // The height left is 762 - 56 - 140 - 30 = 536, where 140 is 20 for each of the 7 rows. At
    // 1.25 the width is 670, well inside the page's 1100.
    const ZTPrintPlotSize tall = ZTComputePrintPlot(1100, height, 7, true);
    EXPECT_EQ(tall.height, height - 56 - 140 - 30);
    EXPECT_EQ(tall.width, static_cast<int>(tall.height * 1.25));
    // Portrait: the width limits.
    const ZTPrintPlotSize wide = ZTComputePrintPlot(850, 1100 - 88, 3, false);
    // 850 less 30 leaves 820, and 820 / 1.25 = 656 fits easily in the height of 1012.
    EXPECT_EQ(wide.width, 820);
    EXPECT_EQ(wide.height, static_cast<int>(820 / 1.25));
    // No room at all: nothing to print into.
    EXPECT_EQ(ZTComputePrintPlot(20, 1000, 0, false), ZTPrintPlotSize{});
    // Here 100 - 56 - 140 - 30 is negative; the result must be the empty size, not a negative one.
    EXPECT_EQ(ZTComputePrintPlot(800, 100, 7, true), ZTPrintPlotSize{});
}

TEST(PrintLayout, TableColumnsKeepTheirCentresUnlessTheirTextsWouldMeet)
{
    const std::vector<int> preferred = {50, 115, 200};
    // The expected centres hold for gaps from 8 to 30. Above 30 the third column could not stay at
    // 200 when the first is 140 wide; below 8 the first column would keep its 50 in the case that
    // moves back left.
    const int g = kZTPrintColumnGap;
    struct Case {
        const char* what;
        std::vector<int> widths;
        int page;
        std::vector<int> centres;
    } cases[] = {
        {"narrow texts keep the preferred centres", {30, 40, 50}, 800, {50, 115, 200}},
        {"a wide second column moves right, the third after it", {40, 110, 60}, 800,
         {50, 70 + g + 55, 70 + g + 110 + g + 30}},
        {"the first column starts on the page", {140, 20, 20}, 800, {70, 140 + g + 10, 200}},
        {"columns past the right edge move back left, each making room", {30, 40, 100}, 220,
         {170 - 50 - g - 20 - 20 - g - 15, 170 - 50 - g - 20, 170}},
        {"texts that just fit fill the page", {30, 60, 100}, 190 + 2 * g, {15, 30 + g + 30, 30 + g + 60 + g + 50}},
        {"texts wider than the page start at its left edge", {100, 100, 100}, 150,
         {50, 100 + g + 50, 200 + 2 * g + 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> x = ZTPrintColumnCentres(preferred, c.widths, c.page);
        EXPECT_EQ(x, c.centres);
        // The right edge is taken as left edge plus width, not centre plus half, so an odd width
        // loses no pixel. The gap must hold even where the texts overrun the page.
        for (size_t i = 1; i < x.size(); ++i)
            EXPECT_GE(x[i] - c.widths[i] / 2, x[i - 1] - c.widths[i - 1] / 2 + c.widths[i - 1] + g) << i;
    }
}

TEST(PrintLayout, EdgeLabelsMoveInsideThePlot)
{
    EXPECT_EQ(ZTPrintLabelCentre(30, 40, 30, 830), 50);   // the first label starts at the plot's left
    EXPECT_EQ(ZTPrintLabelCentre(830, 40, 30, 830), 810); // the last one ends at its right
    EXPECT_EQ(ZTPrintLabelCentre(430, 40, 30, 830), 430); // the others stay centred on their lines
    // The left edge is 830 - 41 = 789 and half of 41 truncates to 20, giving 809; 809 - 20 + 41 is
    // 830 again.
    EXPECT_EQ(ZTPrintLabelCentre(830, 41, 30, 830), 809); // odd widths end exactly at the edge too
}

TEST(PrintLayout, AxisLabelsThatWouldTouchPrintEverySecondOrThird)
{
    // Eleven labels on a plot 800 wide from x = 30, centred on the division lines and kept inside.
    const auto centres = [](int width) {
        std::vector<int> x;
        for (int i = 0; i <= 10; ++i)
            x.push_back(ZTPrintLabelCentre(30 + i * 80, width, 30, 830));
        return x;
    };
    struct Case {
        const char* what;
        int width;
        int step;
    };
    // At width 60 the first label is pushed to 30..90 while the second starts at 80, so every
    // second one prints. At 150, inner labels two apart would just keep the gap of 10, but the
    // first one ends at 180 and the third starts at 115, so the step becomes 3.
    const Case cases[] = {
        {"labels narrower than a division all print", 40, 1},
        {"edge labels pushed inside would touch their neighbours", 60, 2},
        {"labels of nearly two divisions, the edge ones pushed inside", 150, 3},
        {"labels wider than two divisions", 170, 4},
        {"a label wider than the plot prints alone", 900, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> x = centres(c.width);
        const std::vector<int> widths(x.size(), c.width);
        const int step = ZTPrintLabelStep(x, widths, 10);
        EXPECT_EQ(step, c.step);
        // Only labels that print are compared. With step 11 the loop body never runs, since a
        // single label has no neighbour.
        for (size_t i = static_cast<size_t>(step); i < x.size(); i += static_cast<size_t>(step))
            EXPECT_GE((x[i] - c.width / 2) - (x[i - static_cast<size_t>(step)] - c.width / 2 + c.width), 10) << i;
    }
    // No labels still give a step of 1, so a loop that advances by the step, like the one above,
    // cannot stand still.
    EXPECT_EQ(ZTPrintLabelStep({}, {}, 10), 1);
}

} // namespace
