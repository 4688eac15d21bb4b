// The paint routine rendered into images: background, grid, labels, spectra, persistence, printing
// and paint failures.
#include "fixture.h"

#include "gdi/testprinter.h"
#include "gdi/text.h"
#include "uicore/recording_ui.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <cmath>

namespace zt::vistrel::testing {
namespace {

constexpr int W = 400, H = 200;
// Plot of a 400 x 200 control with the initial margins 38, 20, 20, 36.
constexpr RECT kPlot{38, 20, W - 20, H - 36};

struct Painted : Control {
    Painted()
    {
        driver.put(dispid::BackColor, std::int32_t(kBlue));
        driver.put(dispid::GridColor, std::int32_t(kGreen));
    }
};

TEST(Render, BackgroundGridAndLabelsWithoutContainer)
{
    Painted c;
    Canvas canvas(W, H);
    paint(c.ctrl, canvas);
    EXPECT_EQ(c->margins(), layout::Margins{});
    const double dx = double(kPlot.right - kPlot.left - 1) / 10 / 5;
    const double dy = double(kPlot.bottom - kPlot.top - 1) / 10 / 5;
    const int L = kPlot.left, T = kPlot.top;
    EXPECT_EQ(canvas.at(L + 13, T + 17), kBlue); // off the grid
    EXPECT_EQ(canvas.at(L, T + int(dy)), kGreen);
    for (auto [x, y] : {std::pair{L, T}, {L - 1, T}, {L + 1, T}, {L, T - 1}, {L, T + 1}})
        EXPECT_EQ(canvas.at(x, y), kGreen) << x << "," << y;
    EXPECT_EQ(canvas.at(L + int(dx), T + int(dy)), kBlue);
    // Nothing of the canvas shows through; labels in the grid colour below and left of the plot.
    EXPECT_EQ(canvas.count(kMagenta), 0);
    EXPECT_GT(canvas.count(kGreen, RECT{0, kPlot.bottom + 2, W, H}), 20);
    EXPECT_GT(canvas.count(kGreen, RECT{0, 0, kPlot.left - 1, H}), 20);
}

TEST(Render, SystemColoursAreTranslated)
{
    Painted c;
    c.driver.put(dispid::BackColor, std::int32_t(0x80000005)); // the window colour
    c.driver.put(dispid::GridColor, std::int32_t(0x80000008)); // the window text colour
    Canvas canvas(W, H);
    paint(c.ctrl, canvas);
    EXPECT_EQ(canvas.at(kPlot.left + 13, kPlot.top + 17), gdi::GetSysColor(5));
    EXPECT_EQ(canvas.at(kPlot.left, kPlot.top), gdi::GetSysColor(8));
    std::int32_t stored = 0;
    c.driver.get(dispid::BackColor, &stored);
    EXPECT_EQ(std::uint32_t(stored), 0x80000005u); // kept as given
}

TEST(Render, GridVisibleOffLeavesThePlotClean)
{
    Painted c;
    c.driver.put(dispid::GridVisible, std::int32_t{0});
    Canvas canvas(W, H);
    paint(c.ctrl, canvas);
    EXPECT_EQ(canvas.count(kGreen, kPlot), 0);
    EXPECT_EQ(canvas.count(kBlue, kPlot), (kPlot.right - kPlot.left) * (kPlot.bottom - kPlot.top));
    // Turning it back on marks the background: the next paint shows the grid again.
    c.driver.put(dispid::GridVisible, std::int32_t{1});
    paint(c.ctrl, canvas);
    EXPECT_GT(canvas.count(kGreen, kPlot), 100);
}

TEST(Render, PrintingDrawsDottedLines)
{
    Painted c;
    Canvas screen(W, H);
    paint(c.ctrl, screen);
    const int L = kPlot.left;
    const RECT column{L, kPlot.top + 2, L + 1, kPlot.bottom - 2};
    const int length = column.bottom - column.top;
    const RECT topLine{L + 2, kPlot.top, kPlot.right - 2, kPlot.top + 1};
    const int screenDots = screen.count(kGreen, topLine);

    c.driver.call(dispid::SetPrinting, std::int32_t{1});
    Canvas print(W, H);
    paint(c.ctrl, print);
    const int printed = print.count(kGreen, column);
    EXPECT_GT(printed, length / 3); // a line, not five dots per division
    EXPECT_LT(printed, length);     // dotted, not solid
    // Along a major horizontal line the screen shows one dot per fifth of a division, the print a line.
    EXPECT_GT(print.count(kGreen, topLine), 2 * screenDots);
}

TEST(Render, PrintsOntoAPrinterPage)
{
    Painted c;
    ComPtr<IVornGraphics> g = c.graphics();
    ASSERT_EQ(g->Add(flat(-50, kRed).get(), nullptr), S_OK);
    Canvas screen(W, H);
    paint(c.ctrl, screen);
    const layout::Margins onScreen = c->margins();

    gdi::TestPrinter printer(600, true, 4.0, 2.0);
    gdi::Dc dc;
    ASSERT_TRUE(dc.AttachTestPrinter(printer));
    c.driver.call(dispid::SetPrinting, std::int32_t{1});
    const RECT page{100, 100, 2300, 1100};
    ASSERT_EQ(query<IViewObject>(c.disp.get())->Draw(DVASPECT_CONTENT, &dc, &page), S_OK);
    dc.DeleteDC();
    // About 3 mm labels at 600 dpi: far wider margins than on screen.
    EXPECT_GT(c->margins().top, 2 * onScreen.top);
    EXPECT_GT(c->margins().left, 2 * onScreen.left);
    const QImage& img = printer.page();
    auto colourAt = [&](int x, int y) { return gdi::fromQColor(img.pixelColor(x, y)); };
    const int L = page.left + c->margins().left, T = page.top + c->margins().top;
    EXPECT_EQ(colourAt(50, 50), gdi::RGB(255, 255, 255)); // outside the bounds: the paper
    EXPECT_EQ(colourAt(L + 7, T + 13), kBlue);
    int grid = 0;
    for (int y = T + 2; y < page.bottom - c->margins().bottom - 2; ++y)
        grid += colourAt(L, y) == kGreen;
    EXPECT_GT(grid, 100);
    int red = 0;
    for (int y = T; y < page.bottom; ++y)
        red += colourAt((page.left + page.right) / 2, y) == kRed;
    EXPECT_GT(red, 0);
}

TEST(Render, SpectrumShowsInsideThePlotOnly)
{
    Painted c;
    ComPtr<IVornGraphics> g = c.graphics();
    ASSERT_EQ(g->Add(curveBuffer(1000, 0.0, 1000.0, -100.0, 0.0, [](int i) { return -95.0 + i * 0.09; }, kRed).get(),
                     nullptr),
              S_OK);
    Canvas canvas(W, H);
    paint(c.ctrl, canvas);
    const layout::Margins m = c->margins();
    const RECT plot{m.left, m.top, W - m.right, H - m.bottom};
    EXPECT_GT(canvas.count(kRed, plot), 100);
    EXPECT_EQ(canvas.count(kRed), canvas.count(kRed, plot));
    EXPECT_EQ(canvas.count(kMagenta), 0);
}

TEST(Render, EmptyContainerKeepsTheMarginsAndPaints)
{
    Painted c;
    ASSERT_NE(c.graphics(), nullptr);
    Canvas canvas(W, H);
    paint(c.ctrl, canvas);
    EXPECT_EQ(c->margins(), layout::Margins{});
    EXPECT_EQ(canvas.at(kPlot.left + 13, kPlot.top + 17), kBlue);
    EXPECT_EQ(canvas.count(kMagenta), 0);
}

TEST(Render, LeftMarginFollowsTheLevelTexts)
{
    Painted c;
    ComPtr<IVornGraphics> g = c.graphics();
    ASSERT_EQ(g->Add(flat(-50, kRed).get(), nullptr), S_OK);
    g->put_Min(-50.0);
    g->put_Max(0.0);
    Canvas canvas(W, H);
    paint(c.ctrl, canvas);
    const int at0 = c->margins().left;
    g->put_Max(-100.0);
    paint(c.ctrl, canvas);
    EXPECT_GT(c->margins().left, at0);
    EXPECT_GT(c->margins().top, 0);
    EXPECT_EQ(c->margins().bottom, c->margins().top * 3 / 2 + 16);
}

// Two traces at different levels: the first shown alone, then the second alone.
struct Persistence : Painted {
    std::uint32_t now = 1000;
    ComPtr<IVornGraphic> first, second;

    explicit Persistence(std::int32_t ms)
    {
        ctrl->setClock([this] { return now; });
        driver.call(dispid::SetPersistenceTime, ms);
        ComPtr<IVornGraphics> g = graphics();
        g->Add(flat(-20, kRed).get(), first.put());
        g->Add(flat(-80, kYellow).get(), second.put());
        second->put_Visible(0);
    }
    // Paints at t ms and answers which traces show.
    std::pair<bool, bool> paintAt(std::uint32_t t)
    {
        now = t;
        Canvas canvas(W, H);
        paint(ctrl, canvas);
        return {canvas.count(kRed) > 50, canvas.count(kYellow, RECT{0, 0, W, H}) > 50};
    }
    void swap()
    {
        first->put_Visible(0);
        second->put_Visible(1);
    }
};

TEST(Render, PersistenceOnTheInjectedClock)
{
    {
        Persistence p(0);
        EXPECT_EQ(p.paintAt(1000), std::pair(true, false));
        p.swap();
        EXPECT_EQ(p.paintAt(1000), std::pair(false, true)); // even without a tick in between
    }
    {
        Persistence p(-1);
        EXPECT_EQ(p.paintAt(1000), std::pair(true, false));
        p.swap();
        EXPECT_EQ(p.paintAt(90000), std::pair(true, true));
        // A property change clears what accumulated.
        p.driver.put(dispid::GridColor, std::int32_t(kGreen));
        EXPECT_EQ(p.paintAt(90001), std::pair(false, true));
    }
    {
        Persistence p(100);
        EXPECT_EQ(p.paintAt(1000), std::pair(true, false));
        p.swap();
        EXPECT_EQ(p.paintAt(1050), std::pair(true, true));
        EXPECT_EQ(p.paintAt(1150), std::pair(false, true));
    }
}

TEST(Render, FailedSurfaceSkipsThePaintAndReportsOnce)
{
    zt::ui::RecordingUiServices ui;
    Painted c;
    Canvas canvas(W, H);
    gdi::failNextCreations(1);
    paint(c.ctrl, canvas);
    EXPECT_EQ(canvas.count(kMagenta), W * H); // nothing drawn
    auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Vistrel: BackgroundDC failed\nNCount = " + std::to_string(VistrelCtrl::paintCount()));
    // The next paint works again.
    paint(c.ctrl, canvas);
    EXPECT_EQ(canvas.count(kMagenta), 0);
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).size(), 1u);
}

TEST(Render, FailureInsideAWindowPaintIsReportedAfterIt)
{
    zt::ui::RecordingUiServices ui;
    QWidget host;
    Painted c;
    QWidget* w = nullptr;
    ASSERT_EQ(c->CreateControlWindow(&host, &w), S_OK);
    host.resize(W, H);
    host.show();
    QApplication::processEvents();
    gdi::failNextCreations(1);
    w->repaint();
    // No box opens while the paint runs; it comes once the event loop gets its turn.
    EXPECT_TRUE(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).empty());
    QApplication::processEvents();
    auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("Vistrel: BackgroundDC failed\nNCount = ", 0), 0u);
}

TEST(Render, ZoomBandWhileDragging)
{
    Painted c;
    Canvas plain(W, H);
    paint(c.ctrl, plain);
    c->setMouseState(1);
    c->setZoomBand({250, 40}, {100, 90});
    Canvas band(W, H);
    paint(c.ctrl, band);
    // The band's dotted edges run at both x over the whole height; nothing changes outside it.
    int changedLeft = 0, changedRight = 0, changedOutside = 0;
    for (int y = 0; y < H; ++y) {
        changedLeft += band.at(100, y) != plain.at(100, y);
        changedRight += band.at(249, y) != plain.at(249, y);
        changedOutside += band.at(300, y) != plain.at(300, y);
    }
    EXPECT_GT(changedLeft, H / 3);
    EXPECT_GT(changedRight, H / 3);
    EXPECT_EQ(changedOutside, 0);
    c->setMouseState(0);
    Canvas after(W, H);
    paint(c.ctrl, after);
    EXPECT_EQ(after.at(100, 100), plain.at(100, 100));
}

TEST(Render, WindowPaintsThroughTheSameRoutine)
{
    QWidget host;
    Painted c;
    QWidget* w = nullptr;
    ASSERT_EQ(c->CreateControlWindow(&host, &w), S_OK);
    c.driver.put(dispid::GridColor, std::int32_t(kGreen)); // creation reset it
    host.resize(W, H);
    host.show();
    QImage img = w->grab().toImage();
    ASSERT_EQ(img.size(), QSize(W, H));
    EXPECT_EQ(gdi::fromQColor(img.pixelColor(kPlot.left + 13, kPlot.top + 17)), kBlue);
    EXPECT_EQ(gdi::fromQColor(img.pixelColor(kPlot.left, kPlot.top)), kGreen);
}

TEST(Render, LevelLabelsOfANarrowViewShowWholeWithTheirSigns)
{
    // A spectrum view tiled narrow beside a display, its levels from 0 down to -150 dB.
    QWidget host;
    Painted c;
    QWidget* w = nullptr;
    ASSERT_EQ(c->CreateControlWindow(&host, &w), S_OK);
    c.driver.put(dispid::GridColor, std::int32_t(kGreen));
    ComPtr<IVornGraphics> g = c.graphics();
    ASSERT_EQ(g->Add(flat(-50, kRed).get(), nullptr), S_OK);
    g->put_Max(0.0);
    g->put_Min(-150.0);
    host.resize(300, 420);
    w->resize(host.size());
    host.show();
    const QImage img = w->grab().toImage();
    ASSERT_EQ(img.width(), 300);

    // The labels' ink, row by row, in the column left of the plot (the grid starts at its edge)
    // and above the frequency labels.
    const int column = c->margins().left - 1;
    auto ink = [&](int x, int y) { return gdi::fromQColor(img.pixelColor(x, y)) == kGreen; };
    std::vector<std::pair<int, int>> labels; // first and last row of each label
    for (int y = 0; y < img.height() - c->margins().bottom; ++y) {
        bool any = false;
        for (int x = 0; x < column && !any; ++x)
            any = ink(x, y);
        if (any && (labels.empty() || labels.back().second < y - 1))
            labels.emplace_back(y, y);
        else if (any)
            labels.back().second = y;
    }
    ASSERT_EQ(labels.size(), 11u) << "0.00 to -150.00 in steps of 15";
    // Below "0.00" every label starts with its minus sign, whole: a bar of at least three pixels
    // across the middle of the text. Cut at the control's edge, a label starts with a digit's
    // strokes (or a stump of the bar) in column 0.
    for (size_t i = 1; i < labels.size(); ++i) {
        const auto [top, bottom] = labels[i];
        const int quarter = (bottom - top + 1) / 4;
        // Ink of column x: in the middle of the text only, or elsewhere too.
        auto middleOnly = [&](int x) {
            bool middle = false;
            for (int y = top; y <= bottom; ++y)
                if (ink(x, y)) {
                    if (y < top + quarter || y > bottom - quarter)
                        return false;
                    middle = true;
                }
            return middle;
        };
        auto blank = [&](int x) {
            for (int y = top; y <= bottom; ++y)
                if (ink(x, y))
                    return false;
            return true;
        };
        int left = 0;
        while (left < column && blank(left))
            ++left;
        int bar = 0;
        while (left + bar < column && middleOnly(left + bar))
            ++bar;
        EXPECT_GT(left, 0) << "label " << i << " touches the control's left edge";
        EXPECT_GE(bar, 3) << "label " << i << " does not start with a whole minus sign";
    }
}

} // namespace
} // namespace zt::vistrel::testing
