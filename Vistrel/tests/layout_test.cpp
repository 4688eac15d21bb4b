// Label texts, label placement, margins, grid points and label-font fitting, with a fake measurer
// (every character 6 pixels wide and 10 high) where no device is needed.
#include "layout.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "gdi/testprinter.h"
#include "gdi/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace zt::vistrel::layout {
namespace {

SIZE fake(std::string_view s) { return SIZE{static_cast<int>(s.size()) * 6, 10}; }

// A measurer whose every text has the given width.
Measure fixedWidth(int w)
{
    return [w](std::string_view) { return SIZE{w, 10}; };
}

TEST(FrequencyText, UnitsByMagnitude)
{
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {2.5e6, "2.50 MHz"},   {0.0005, "500.00 uHz"}, {12500, "12.50 KHz"},  {0, "0.00 Hz"},
        {1e12, "0.00 Hz"},     {5e-13, "0.00 Hz"},     {3e-12, "3.00 pHz"},   {4.5e-8, "45.00 nHz"},
        {0.25, "250.00 mHz"},  {999.5, "999.50 Hz"},   {1000, "1.00 KHz"},    {7.5e9, "7.50 GHz"},
        {-2500, "-2.50 KHz"},  {-0.5, "-500.00 mHz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frequencyText(c.v), c.text) << c.v;
}

TEST(FrequencyLabels, ThinnedToEveryOtherDivisionWhenTheTextsDoNotFit)
{
    const RECT strip{38, 164, 438, 200};
    auto labels = frequencyLabels(fixedWidth(60), strip, 10, 0.0, 1000.0);
    ASSERT_EQ(labels.size(), 6u);
    for (int k = 0; k < 6; ++k) {
        const int centre = strip.left + 80 * k;
        EXPECT_EQ(labels[k].rect.left, centre - 30) << k;
        EXPECT_EQ(labels[k].rect.right, centre + 30) << k;
        EXPECT_EQ(labels[k].rect.top, strip.top + 2);
        EXPECT_EQ(labels[k].rect.bottom, strip.top + 12);
    }
    EXPECT_EQ(labels[1].text, "200.00 Hz");
    EXPECT_EQ(labels[5].text, "1.00 KHz");
}

TEST(FrequencyLabels, CountsAndStartSnapping)
{
    const struct {
        const char* name;
        int width;
        int stripWidth;
        int divisions;
        double start, finish;
        std::size_t count;
        const char* first;
    } cases[] = {
        {"all fit", 30, 400, 10, 0, 1000, 11, "0.00 Hz"},
        {"none fit", 60, 50, 10, 0, 1000, 0, ""},
        {"one fits", 60, 100, 10, 0, 1000, 2, "0.00 Hz"},
        {"tiny start snaps", 30, 400, 10, 0.5, 1000, 11, "0.00 Hz"},
        // A negative start is a real start; it only snaps when it is practically zero.
        {"negative start kept", 30, 400, 10, -500, 500, 11, "-500.00 Hz"},
        {"tiny negative start snaps", 30, 400, 10, -0.5, 1000, 11, "0.00 Hz"},
        {"start kept", 30, 400, 10, 100, 1100, 11, "100.00 Hz"},
    };
    for (const auto& c : cases) {
        auto labels = frequencyLabels(fixedWidth(c.width), RECT{0, 0, c.stripWidth, 30}, c.divisions, c.start, c.finish);
        ASSERT_EQ(labels.size(), c.count) << c.name;
        if (c.count) {
            EXPECT_EQ(labels.front().text, c.first) << c.name;
        }
    }
}

// Texts of different widths: "100.00 KHz" is wider than the last text, "1.00 MHz", that the fit is
// first judged by. On any strip, screen-wide or a page's, no label runs into the next, and white
// of a text height stays between them.
TEST(FrequencyLabels, WiderTextsBetweenTheEndsNeverRunIntoEachOther)
{
    const struct {
        double start, finish;
        int divisions;
    } spans[] = {{0, 1e6, 10}, {0, 5e6, 10}, {-2.5e6, 2.5e6, 8}, {999, 1999, 10}, {0, 1e6, 1}};
    for (const auto& span : spans) {
        for (int width = 20; width <= 1200; width += 7) {
            SCOPED_TRACE(testing::Message() << span.start << ".." << span.finish << " over " << width);
            const RECT strip{38, 100, 38 + width, 130};
            const auto labels = frequencyLabels(fake, strip, span.divisions, span.start, span.finish);
            for (size_t k = 1; k < labels.size(); ++k)
                EXPECT_GE(labels[k].rect.left - labels[k - 1].rect.right, 10) << labels[k - 1].text << " | " << labels[k].text;
            if (!labels.empty()) {
                EXPECT_EQ((labels.front().rect.left + labels.front().rect.right + 1) / 2, strip.left) << "starts at the left end";
            }
            if (labels.size() > 1) {
                EXPECT_EQ(labels.back().text, frequencyText(span.finish)) << "ends at the right end";
            }
        }
    }
    // 550 wide: "1.00 MHz" (48) fits eleven times, but eleven labels of "100.00 KHz" (60) 55 apart
    // would overlap; every other division leaves them 110 apart.
    const auto thinned = frequencyLabels(fake, RECT{0, 0, 550, 30}, 10, 0.0, 1e6);
    std::vector<std::string> texts;
    for (const auto& l : thinned)
        texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0.00 Hz", "200.00 KHz", "400.00 KHz", "600.00 KHz", "800.00 KHz",
                                               "1.00 MHz"}));
    // A strip just as wide as the last text has no room for both ends: the start stays.
    const auto one = frequencyLabels(fake, RECT{0, 0, 48, 30}, 10, 0.0, 1e6);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text, "0.00 Hz");
}

TEST(LevelLabels, FitSteppingAndTooShortColumns)
{
    // Height 10: a label needs 13 pixels.
    const struct {
        const char* name;
        int height;
        int divisions;
        std::vector<std::string> texts;
    } cases[] = {
        {"fit above divisions", 144, 10, {"0.00", "-10.00", "-20.00", "-30.00", "-40.00", "-50.00", "-60.00", "-70.00",
                                           "-80.00", "-90.00", "-100.00"}},
        // fit 4: step ceil(10 / 3) = 4, count 10 / 4 + 1 = 3: two from the top and the minimum.
        {"stepped", 52, 10, {"0.00", "-40.00", "-100.00"}},
        {"too short for two", 25, 10, {}},
    };
    for (const auto& c : cases) {
        const RECT column{0, 20, 38, 20 + c.height};
        auto labels = levelLabels(fake, column, c.divisions, -100.0, 0.0);
        std::vector<std::string> texts;
        for (auto& l : labels)
            texts.push_back(l.text);
        EXPECT_EQ(texts, c.texts) << c.name;
        if (!labels.empty()) {
            EXPECT_EQ(labels.front().rect.top, column.top - 5) << c.name; // centred on the top line
            EXPECT_EQ(labels.back().rect.bottom, column.bottom) << c.name;
            EXPECT_EQ(labels.back().rect.right, column.right - 3) << c.name;
        }
    }
    // Stepped: the second label sits 4 divisions down.
    auto stepped = levelLabels(fake, RECT{0, 0, 38, 52}, 10, -100.0, 0.0);
    ASSERT_EQ(stepped.size(), 3u);
    EXPECT_EQ(stepped[1].rect.top, static_cast<int>(52 * 4 / 10.0) - 5);
}

TEST(Margins, FollowTheLevelAndFrequencyTexts)
{
    const Margins at0 = margins(fake, 200, 10, -1.0, 0.0, 1000.0);
    EXPECT_EQ(at0.top, 10);
    EXPECT_EQ(at0.bottom, 10 * 3 / 2 + 16);
    EXPECT_EQ(at0.left, 5 * 6 + 4); // "-1.00" is wider than "0.00"
    EXPECT_EQ(at0.right, (8 * 6 + 3) / 2); // "1.00 KHz"
    const Margins at100 = margins(fake, 200, 10, -1.0, -100.0, 1000.0);
    EXPECT_EQ(at100.left, 7 * 6 + 4); // "-100.00"
    EXPECT_GT(at100.left, at0.left);
}

TEST(Margins, HoldEveryLevelLabelTheColumnDraws)
{
    // Digits of different widths ('1' narrow): "-101.00" between the ends is wider than "-11.00"
    // and "-111.00". A column too short for any label keeps the room of the ends' texts.
    const Measure proportional = [](std::string_view s) {
        return SIZE{static_cast<int>(std::count(s.begin(), s.end(), '1')) * 3 +
                        static_cast<int>(s.size() - std::count(s.begin(), s.end(), '1')) * 6,
                    10};
    };
    for (int height : {300, 120, 30}) {
        const Margins m = margins(proportional, height, 10, -111.0, -11.0, 1000.0);
        const auto labels = levelLabels(proportional, RECT{0, m.top, m.left, height - m.bottom}, 10, -111.0, -11.0);
        for (const Label& l : labels)
            EXPECT_GE(l.rect.right - proportional(l.text).cx, 0) << height << " px high: \"" << l.text << "\"";
        EXPECT_GE(m.left, proportional("-111.00").cx + 4) << height;
        if (height == 300) {
            EXPECT_EQ(m.left, proportional("-101.00").cx + 4);
        }
    }
}

TEST(Grid, ScreenDotsAndCrosses)
{
    const RECT plot{38, 20, 380, 164};
    const int nh = 10, nv = 10;
    const double dx = double(plot.right - plot.left - 1) / nh / 5;
    const double dy = double(plot.bottom - plot.top - 1) / nv / 5;
    auto pts = screenGridPoints(plot, nh, nv);
    std::set<std::pair<int, int>> set;
    for (auto p : pts)
        set.insert({p.x, p.y});
    auto has = [&](int x, int y) { return set.count({x, y}) > 0; };
    // A dot on a major vertical line, the cross at the corner, nothing off the lines.
    EXPECT_TRUE(has(plot.left, plot.top + int(dy)));
    for (auto [x, y] : {std::pair{plot.left, plot.top}, {plot.left - 1, plot.top}, {plot.left + 1, plot.top},
                        {plot.left, plot.top - 1}, {plot.left, plot.top + 1}})
        EXPECT_TRUE(has(x, y)) << x << "," << y;
    EXPECT_FALSE(has(plot.left + int(dx), plot.top + int(dy)));
    EXPECT_TRUE(has(plot.left + int(dx), plot.top)); // on a major horizontal line
    // Every point lies on a major line (within the one-pixel cross arms).
    for (auto p : pts) {
        bool onVertical = false, onHorizontal = false;
        for (int i = 0; i <= nh; ++i)
            onVertical |= std::abs(p.x - (plot.left + int(i * 5 * dx))) <= 1;
        for (int j = 0; j <= nv; ++j)
            onHorizontal |= std::abs(p.y - (plot.top + int(j * 5 * dy))) <= 1;
        EXPECT_TRUE(onVertical || onHorizontal) << p.x << "," << p.y;
    }
}

TEST(Grid, PrintedLinesSpanThePlot)
{
    const RECT plot{10, 10, 111, 61};
    auto lines = printGridLines(plot, 4, 5);
    ASSERT_EQ(lines.size(), 5u + 6u);
    EXPECT_EQ(lines[0].from.x, 10);
    EXPECT_EQ(lines[4].from.x, 110); // i = 4: 10 + 100
    EXPECT_EQ(lines[2].from.x, 60);
    EXPECT_EQ(lines[0].from.y, 10);
    EXPECT_EQ(lines[0].to.y, 61);
    EXPECT_EQ(lines[5].from.y, 10);
    EXPECT_EQ(lines[10].from.y, 60);
    EXPECT_EQ(lines[10].to.x, 111);
}

// Hundredths of a millimetre of "21" in the label font at height h on dc.
int measured(gdi::Dc& dc, int h)
{
    gdi::Font f(h, 0, 400, false, false, false, gdi::kLabelFace);
    const gdi::Font* old = dc.SelectObject(&f);
    const int px = dc.GetTextExtent("21").cy;
    dc.SelectObject(old);
    return px * 2540 / dc.GetDeviceCaps(gdi::LOGPIXELSY);
}

TEST(LabelFont, FittedToThreeMillimetresOnScreenAndPrinter)
{
    gdi::Dc screen;
    ASSERT_TRUE(screen.CreateCompatibleDC(nullptr));
    gdi::TestPrinter printer(600);
    gdi::Dc paper;
    ASSERT_TRUE(paper.AttachTestPrinter(printer));
    for (gdi::Dc* dc : {&screen, &paper}) {
        const int h = fitLabelFontHeight([&](int height) { return measured(*dc, height); });
        EXPECT_GE(measured(*dc, h), 295) << dc->GetDeviceCaps(gdi::LOGPIXELSY);
        if (h > 7) {
            EXPECT_LT(measured(*dc, h - 2), 295) << dc->GetDeviceCaps(gdi::LOGPIXELSY);
        }
    }
    EXPECT_EQ(screen.GetDeviceCaps(gdi::LOGPIXELSY), 96);
    EXPECT_EQ(paper.GetDeviceCaps(gdi::LOGPIXELSY), 600);
    // A device that never reports a size does not hang the fitting.
    EXPECT_GT(fitLabelFontHeight([](int) { return 0; }), 1000);
}

} // namespace
} // namespace zt::vistrel::layout
