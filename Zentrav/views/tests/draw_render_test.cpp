// What a display shows: traces, zero and trigger-level lines, the trigger mark, the hot trace,
// cross points, the range shade, cursors, the trace's own cases, a busy buffer, the cursor
// commands and read-outs, and a page of a monochrome printer.
#include "draw_fakerange.h"
#include "draw_fixture.h"

#include "gdi/testprinter.h"
#include "model/ZTCardServices.h"
#include "model/engunits.h"
#include "uicore/command.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using zt::gdi::COLORREF;

namespace {

// Lengths of the runs of `color` along a row.
std::vector<int> RunsInRow(const QImage& image, int y, QRgb color)
{
    std::vector<int> runs;
    int run = 0;
    for (int x = 0; x < image.width(); ++x) {
        if ((image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF)) {
            ++run;
        } else if (run) {
            runs.push_back(run);
            run = 0;
        }
    }
    if (run)
        runs.push_back(run);
    return runs;
}

int Blend(int plot, int colour, int alpha) { return (plot * alpha + colour * (255 - alpha) + 127) / 255; }

} // namespace

TEST_F(DrawFixture, TracesZeroLinesAndTriggerLevelLinesSitOnTheirRows)
{
    const QImage image = Render();
    ZTTrace* t1 = Trace(0);
    ZTTrace* t2 = Trace(1);
    // Each flat trace is one row of its colour across the plot.
    EXPECT_GE(CountInRow(image, t1->CodeToY(8192, 32768), ToRgb(kColor1)), kWidth - 20);
    EXPECT_GE(CountInRow(image, t2->CodeToY(-8192, 32768), ToRgb(kColor2)), kWidth - 20);

    // Zero lines: dash-dot, so runs of two lengths with gaps, in the channel's colour.
    for (auto [trace, color] : {std::pair{t1, kColor1}, std::pair{t2, kColor2}}) {
        const int row = trace->ValueToY(0.0);
        const std::vector<int> runs = RunsInRow(image, row, ToRgb(color));
        ASSERT_GE(runs.size(), 10u) << "zero line at row " << row;
        const auto [shortest, longest] = std::minmax_element(runs.begin(), runs.end());
        EXPECT_LT(*shortest * 2, *longest) << "dashes and dots";
        EXPECT_LT(CountInRow(image, row, ToRgb(color)), kWidth * 9 / 10);
    }

    // Two engines on channel 1 (25 % and -50 %): two dotted rows of its colour; none of channel 2.
    for (int level : {25, -50}) {
        int32_t adjusted = level;
        t1->AdjustTriggerLevelSign(adjusted);
        int32_t code = 0;
        ZTChannel* ch = card->GetChannel(0);
        ASSERT_TRUE(ztdraw::TriggerLevelCode(adjusted, ch->GetInputRange(), ch->GetResolution(), ch->IsInvert(), &code));
        const int row = t1->CodeToY(code, ch->GetResolution());
        const int on = CountInRow(image, row, ToRgb(kColor1));
        EXPECT_GT(on, kWidth / 3) << "level " << level << " row " << row;
        EXPECT_LT(on, kWidth * 2 / 3) << "dotted";
    }
}

TEST(DrawGeometry, TriggerLevelCodes)
{
    struct Case {
        int32_t level;
        double rangeMv;
        int32_t resolution;
        bool invert;
        bool drawn;
        int32_t code;
    };
    const Case cases[] = {
        {25, 2000, 32768, false, true, 8192},  {-50, 2000, 32768, false, true, -16384},
        {25, 2000, 32768, true, true, 8192},   {100, 100, -8192, false, true, -8192},
        {50, 0.001, 32768, false, false, 0},   {50, 0.0, 32768, false, false, 0},
        {10, 0.002, 32768, false, true, 0}, // R = 1: the level truncates to code 0
    };
    for (const Case& c : cases) {
        int32_t code = 0;
        EXPECT_EQ(ztdraw::TriggerLevelCode(c.level, c.rangeMv, c.resolution, c.invert, &code), c.drawn)
            << c.level << " " << c.rangeMv;
        if (c.drawn) {
            EXPECT_EQ(code, c.code) << c.level << " " << c.rangeMv;
        }
    }
}

TEST_F(DrawFixture, TriggerMarkOnThePlotAndOffItsLeftEdge)
{
    // Time 0 in the middle: x = 250.
    QImage image = Render();
    const int h = kHeight;
    int x = 250;
    EXPECT_TRUE(Is(image, x + 8, h - 10, kInverse)) << "stem";
    EXPECT_TRUE(Is(image, x + 8, h - 15, kInverse)) << "bar";
    EXPECT_TRUE(Is(image, x + 3, h - 13, kInverse)) << "bar's left leg";
    EXPECT_TRUE(Is(image, x + 8, h - 5, kInverse)) << "foot";
    EXPECT_TRUE(Is(image, x + 6, h - 5, kInverse)) << "foot";
    // The dotted line down column 250 and the two triangles as outlines.
    int dots = 0;
    for (int y = 10; y < h - 20; ++y)
        dots += Is(image, x, y, kInverse);
    EXPECT_GT(dots, (h - 30) / 3);
    EXPECT_LT(dots, (h - 30) * 2 / 3);
    EXPECT_TRUE(Is(image, x - 2, 2, kInverse));
    EXPECT_TRUE(Is(image, x + 2, 2, kInverse));
    EXPECT_TRUE(Is(image, x + 3, 0, kInverse));
    EXPECT_FALSE(Is(image, x + 1, 1, kInverse)) << "the triangle is not filled";
    EXPECT_TRUE(Is(image, x - 2, h - 2, kInverse));
    EXPECT_FALSE(Is(image, x + 1, h - 2, kInverse)) << "the triangle is not filled";
    EXPECT_FALSE(Is(image, 9, h - 33, kInverse)) << "no arrow while time 0 is shown";

    // Time 0 100 pixels left of the plot: glyph at x = 0, left arrow at row H - 33.
    display->SetLeftTime(100 * display->GetVisibleSpan() / kWidth);
    image = Render();
    x = 0;
    EXPECT_TRUE(Is(image, x + 8, h - 10, kInverse));
    EXPECT_TRUE(Is(image, x + 8, h - 15, kInverse));
    const int y = h - 33;
    EXPECT_TRUE(Is(image, 9, y, kInverse)) << "arrow shaft";
    EXPECT_TRUE(Is(image, 1, y, kInverse)) << "arrow tip";
    EXPECT_TRUE(Is(image, 6, y + 3, kInverse)) << "arrow barb";
    EXPECT_FALSE(Is(image, kWidth - 9, y, kInverse)) << "nothing on the right";
    int column = 0;
    for (int yy = 10; yy < h - 40; ++yy)
        column += Is(image, 250, yy, kInverse);
    EXPECT_EQ(column, 0) << "no trigger line";

    // Time 0 right of the plot: glyph at W - 18, arrow on the right.
    display->SetLeftTime(-2 * display->GetVisibleSpan());
    image = Render();
    EXPECT_TRUE(Is(image, kWidth - 18 + 8, h - 10, kInverse));
    EXPECT_TRUE(Is(image, kWidth - 9, y, kInverse));
    EXPECT_TRUE(Is(image, kWidth - 1, y, kInverse));
}

TEST_F(DrawFixture, TheHotTraceIsDrawnInverted)
{
    display->SetHotTrace(Trace(0));
    const QImage image = Render();
    const int row = Trace(0)->CodeToY(8192, 32768);
    EXPECT_EQ(CountInRow(image, row, ToRgb(kColor1)), 0);
    EXPECT_GE(CountInRow(image, row, ToRgb(kInverse)), kWidth - 20);
    // The other trace keeps its colour.
    EXPECT_GE(CountInRow(image, Trace(1)->CodeToY(-8192, 32768), ToRgb(kColor2)), kWidth - 20);
}

TEST_F(DrawFixture, ReferenceLinesAndCrossPointsFromTheRange)
{
    zt::com::ComPtr<FakeRange> range(new FakeRange);
    range->start = -50e-6;
    range->references[1] = -0.5;
    range->references[2] = 0.1;
    range->references[3] = 0.6;
    range->points = {{ptPeak, rtNone, 0.0, 0.5},
                     {ptCross, rtMiddleReference, 20e-6, 0.1},
                     {ptCross, rtHighReference, -50e-6, 0.6}}; // on the very first sample
    ZTSetDrawRangeSource([&](const ZTDisplay&, const ZTTrace& t) {
        return &t == Trace(1) ? zt::com::ComPtr<IRange>(range.get()) : zt::com::ComPtr<IRange>();
    });
    ZTTrace* trace = Trace(1);
    trace->SetDisplayFlag(0, 1);
    trace->SetDisplayFlag(1, 1);
    const QImage image = Render();

    for (double level : {-0.5, 0.1, 0.6}) {
        const int on = CountInRow(image, trace->ValueToY(level), ToRgb(0xA0A0A0));
        EXPECT_GT(on, kWidth / 3) << level;
        EXPECT_LT(on, kWidth * 2 / 3) << level;
    }
    // Each found point: the 3 x 3 square without its centre and the four corners two away.
    struct Expected {
        double t, v;
    };
    for (Expected e : {Expected{0.0, 0.5}, Expected{20e-6, 0.1}, Expected{-50e-6, 0.6}}) {
        const int x = ztdraw::TimeToColumn(e.t, display->GetLeftTime(), display->GetVisibleSpan(), kWidth);
        const int y = trace->ValueToY(e.v);
        for (auto [dx, dy] : {std::pair{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}, {-2, -2},
                              {2, -2}, {-2, 2}, {2, 2}}) {
            if (x + dx < 0)
                continue;
            EXPECT_TRUE(Is(image, x + dx, y + dy, kInverse)) << e.t << " " << dx << "," << dy;
        }
        if (x > 0) {
            EXPECT_FALSE(Is(image, x, y, kInverse)) << "centre left free at " << e.t;
        }
    }
    // The searches start one sample before the range's start, and the window follows the plot
    // only on the main frame's active display (none here).
    ASSERT_FALSE(range->searchedFrom.empty());
    EXPECT_NEAR(range->searchedFrom.front(), -50e-6 - kPeriod, 1e-12);
    EXPECT_EQ(range->putFinish, 0.0);

    // A range that answers errors counts as no range: no reference lines, no failure.
    range->referencesFail = true;
    range->points.clear();
    const QImage none = Render();
    EXPECT_EQ(CountInRow(none, trace->ValueToY(0.1), ToRgb(0xA0A0A0)), 0);
}

TEST_F(DrawFixture, RangeShadeBlendsTheChannelColourAtItsAlpha)
{
    ZTTrace* trace = Trace(1);
    trace->SetDisplayFlag(2, 1);
    ASSERT_EQ(trace->GetAlpha(), 192);
    const QImage image = Render();
    ZTChannel* ch = card->GetChannel(1);
    const int a = std::clamp(trace->ValueToY(ch->SampleToValue(32768) / 1e6), 0, kHeight);
    const int b = std::clamp(trace->ValueToY(ch->SampleToValue(-32768) / 1e6), 0, kHeight);
    ASSERT_GT(std::abs(a - b), 20);
    // A pixel of the band away from every line: the plot shows through at 192 / 255.
    const int y = (std::min(a, b) + (Trace(1)->CodeToY(-8192, 32768))) / 2;
    const int x = 100;
    const QRgb p = image.pixel(x, y);
    EXPECT_NEAR(qRed(p), Blend(0x00, 0x00, 192), 1);
    EXPECT_NEAR(qGreen(p), Blend(0x00, 0xFF, 192), 1);
    EXPECT_NEAR(qBlue(p), Blend(0x46, 0x00, 192), 1);
    // Outside the band the plot is untouched.
    const QRgb outside = image.pixel(x, std::min(a, b) - 3 > 0 ? std::min(a, b) - 3 : std::max(a, b) + 3);
    EXPECT_EQ(outside & 0xFFFFFF, ToRgb(kBackground) & 0xFFFFFF);
}

TEST_F(DrawFixture, BeforeTheFirstCaptureOnlyTheMarksAndCursorsAreDrawn)
{
    system->SetStatusWord(0);
    ZTGraphicCursor* cursor = display->GetGraphicCursor(0);
    cursor->SetTrace(nullptr); // a cursor without trace: grid colour
    display->SetCursorTime(0, -25e-6);
    const QImage image = Render();
    EXPECT_EQ(CountInRow(image, Trace(0)->CodeToY(8192, 32768), ToRgb(kColor1)), 0);
    EXPECT_EQ(CountInRow(image, Trace(1)->CodeToY(-8192, 32768), ToRgb(kColor2)), 0);
    EXPECT_GT(CountInRow(image, Trace(0)->ValueToY(0.0), ToRgb(kColor1)), kWidth / 3) << "zero line";
    EXPECT_TRUE(Is(image, 250 + 8, kHeight - 10, kInverse)) << "trigger mark";
    const int x = ztdraw::TimeToColumn(-25e-6, display->GetLeftTime(), display->GetVisibleSpan(), kWidth);
    int grid = 0;
    for (int y = 0; y < kHeight; ++y)
        grid += Is(image, x, y, 0xA0A0A0);
    EXPECT_GT(grid, kHeight / 4) << "cursor 1 in the grid colour at column " << x;
}

// ---- DrawTrace cases ----

namespace {

class CountingSink : public ZTTraceStrokeSink {
public:
    bool Polyline(zt::gdi::Dc& dc, const zt::gdi::POINT* p, int n) override
    {
        ++polylines;
        rops.push_back(dc.GetROP2());
        return ZTTraceStrokeSink::Polyline(dc, p, n);
    }
    bool PolyPolyline(zt::gdi::Dc& dc, const zt::gdi::POINT* p, const uint32_t* c, int n) override
    {
        ++polyPolylines;
        lines = n;
        rops.push_back(dc.GetROP2());
        return ZTTraceStrokeSink::PolyPolyline(dc, p, c, n);
    }
    void SetPixel(zt::gdi::Dc& dc, int x, int y, COLORREF color) override
    {
        ++pixels;
        ZTTraceStrokeSink::SetPixel(dc, x, y, color);
    }
    int polylines = 0, polyPolylines = 0, lines = 0, pixels = 0;
    std::vector<int> rops; // raster operation of each stroke call
};

// A channel's bar as the drawing reaches it: what its display page's record controls were told.
class RecordingBar : public IZTChannelPropertyBar {
public:
    void UpdateColors() override {}
    void SetInvertCheck(uint8_t) override {}
    void RefreshInputPage() override {}
    void ShowRecordControls(bool show) override
    {
        if (show != shown)
            ++showChanges;
        shown = show;
    }
    void SetRecordText(int record) override { text = record; }
    bool shown = false;
    int showChanges = 0;
    int text = -1;
};

} // namespace

TEST_F(DrawFixture, DrawTraceCases)
{
    CountingSink sink;
    ZTSetTraceStrokeSink(&sink);
    display->HideTrace(Trace(1)); // the calls counted are channel 1's alone
    ZTTrace* trace = Trace(0);
    auto owned = std::make_unique<RecordingBar>();
    RecordingBar* controls = owned.get();
    card->GetChannel(0)->SetPropertyBar(std::move(owned));

    // Record 8 of 8 shown, then a capture of five records: the last record is drawn and the
    // page shows 5.
    Fill(0, {0}, 8);
    Render(true, false); // the channel learns its records under the paint's lock
    trace->SetCurrentRecord(7);
    ASSERT_EQ(trace->GetCurrentRecord(), 7);
    Fill(0, {0}, 5);
    std::vector<int32_t>& samples = storage[0];
    for (int r = 0; r < 5; ++r)
        std::fill(samples.begin() + r * kSamples, samples.begin() + (r + 1) * kSamples, 1000 * (r + 1));
    QImage image = Render(true, false);
    EXPECT_EQ(trace->GetCurrentRecord(), 4);
    EXPECT_TRUE(controls->shown);
    EXPECT_EQ(controls->text, 5);
    EXPECT_GE(CountInRow(image, trace->CodeToY(5000, 32768), ToRgb(kColor1)), kWidth / 2);

    // All records: record markers in place of the time stamp.
    const QImage single = Render(true, false);
    trace->SetCurrentRecord(-1);
    image = Render(true, false);
    EXPECT_EQ(controls->text, 0);
    // The marker of the first record's start, in the display's text colour, where the plot begins.
    auto textPixels = [&](const QImage& im) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < 40; ++x)
                n += Is(im, x, y, display->GetTextColor());
        return n;
    };
    EXPECT_EQ(textPixels(single), 0);
    EXPECT_GT(textPixels(image), 0) << "record marker";

    // One record: the record controls are hidden.
    Fill(0, {8192});
    trace->SetCurrentRecord(0);
    Render(true, false);
    EXPECT_FALSE(controls->shown);
    EXPECT_EQ(controls->showChanges, 2);

    // Dots not connected, pen width 2: 2 x 2 blocks, pixel by pixel.
    Fill(0, {8192, -8192}); // alternating: min and max in every column
    trace->SetDrawStyle(0); // one mean point per column
    trace->SetConnectDots(false);
    trace->SetPenWidth(2);
    sink = CountingSink();
    image = Render(true, false);
    EXPECT_EQ(sink.polylines + sink.polyPolylines, 0);
    EXPECT_GT(sink.pixels, 0);
    EXPECT_EQ(sink.pixels % 4, 0);
    int blocks = 0;
    for (int y = 0; y + 1 < kHeight; ++y)
        for (int x = 0; x + 1 < kWidth; ++x)
            blocks += Is(image, x, y, kColor1) && Is(image, x + 1, y, kColor1) && Is(image, x, y + 1, kColor1) &&
                      Is(image, x + 1, y + 1, kColor1);
    EXPECT_GT(blocks, 0);

    // Minimum and maximum per column: one PolyPolyline call of W two-point lines.
    trace->SetDrawStyle(1);
    trace->SetConnectDots(true);
    trace->SetPenWidth(0);
    sink = CountingSink();
    image = Render(true, false);
    EXPECT_EQ(sink.polyPolylines, 1);
    EXPECT_EQ(sink.polylines, 0);
    EXPECT_EQ(sink.lines, kWidth);
    // Every column spans both codes.
    EXPECT_TRUE(Is(image, 100, trace->CodeToY(0, 32768), kColor1));
}

namespace {

// A buffer held busy as a capture that fills it holds it: its exclusive lock, taken on a thread of
// its own, until released.
class BusyBuffer {
public:
    explicit BusyBuffer(std::shared_ptr<SyntheticBuffer> buffer)
    {
        writer_ = std::thread([this, buffer] {
            buffer->Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE);
            locked_.set_value();
            release_.get_future().wait();
            buffer->Unlock(IDirectVornBuffer::kLockExclusive);
        });
        locked_.get_future().wait();
    }
    ~BusyBuffer() { Release(); }
    void Release()
    {
        if (!writer_.joinable())
            return;
        release_.set_value();
        writer_.join();
    }

private:
    std::promise<void> locked_, release_;
    std::thread writer_;
};

// Runs the event loop for `ms`, as a program that waits on nothing in particular.
void PumpFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

TEST_F(DrawFixture, ABusyBufferSkipsOnlyItsTraceUntilItIsReleased)
{
    BusyBuffer busy(buffers[0]);
    const auto before = std::chrono::steady_clock::now();
    QImage image = Render();
    // The writer lets go only after the paint: the bound tells a paint that skipped from one that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30)) << "the paint does not block";
    EXPECT_EQ(CountInRow(image, Trace(0)->CodeToY(8192, 32768), ToRgb(kColor1)), 0) << "busy trace skipped";
    EXPECT_GE(CountInRow(image, Trace(1)->CodeToY(-8192, 32768), ToRgb(kColor2)), kWidth - 20) << "the other drawn";
    busy.Release();
    image = Render();
    EXPECT_GE(CountInRow(image, Trace(0)->CodeToY(8192, 32768), ToRgb(kColor1)), kWidth - 20) << "back at once";
}

TEST_F(DrawFixture, APaintThatSkippedABusyTracePaintsAgainByItself)
{
    display->resize(kWidth, kHeight);
    display->show();
    PumpFor(200);
    BusyBuffer busy(buffers[0]);
    const QImage skipped = Render();
    ASSERT_EQ(CountInRow(skipped, Trace(0)->CodeToY(8192, 32768), ToRgb(kColor1)), 0);
    const uint64_t before = ZTGetDataPaintCount(display);
    busy.Release();
    PumpFor(300);
    EXPECT_GT(ZTGetDataPaintCount(display), before) << "nobody asked, the display painted again";

    // Without a skipped trace nothing paints by itself.
    PumpFor(100);
    const uint64_t quiet = ZTGetDataPaintCount(display);
    Render();
    PumpFor(200);
    EXPECT_EQ(ZTGetDataPaintCount(display), quiet + 1);
}

TEST_F(DrawFixture, PaintsThatSkipABusyTraceKeepOneRetryBetweenThem)
{
    // Paints for other reasons (the refresh, the bars) come while a long capture holds a buffer.
    // Each of them skips the busy trace, but they must not each start a retry of its own: retries
    // would pile up and repaint the display without pause for as long as the capture lasts.
    display->resize(kWidth, kHeight);
    display->show();
    PumpFor(200);
    BusyBuffer busy(buffers[0]);
    // Spread so that no two retries could fall due in one pass of the event loop.
    for (int i = 0; i < 12; ++i) {
        display->viewport()->repaint();
        PumpFor(ztdraw::kBusyRepaintDelayMs / 4);
    }
    // From here only retries paint. One at a time, each due a delay after the paint before it,
    // they cannot paint more often than once a delay.
    const uint64_t before = ZTGetDataPaintCount(display);
    QElapsedTimer window;
    window.start();
    PumpFor(400);
    const uint64_t paints = ZTGetDataPaintCount(display) - before;
    const qint64 elapsed = window.elapsed();
    busy.Release();
    EXPECT_GT(paints, 0u) << "the busy trace is still tried again";
    EXPECT_LE(paints, static_cast<uint64_t>(elapsed / ztdraw::kBusyRepaintDelayMs + 1))
        << paints << " paints in " << elapsed << " ms";
}

// ---- cursor commands and read-outs ----

TEST_F(DrawFixture, CursorCommandsAndReadOutsFollowTheCursorStates)
{
    struct Case {
        const char* name;
        bool shown1, shown2;
        bool trace1, trace2;
        bool sameUnits;
        // expected
        bool track;
        bool time1, diffTime;
        bool volt1, volt2, diffVolt;
    };
    const Case cases[] = {
        {"both hidden", false, false, true, true, true, false, false, false, false, false, false},
        {"cursor 1 alone", true, false, true, true, true, false, true, false, true, false, false},
        {"both with traces", true, true, true, true, true, true, true, true, true, true, true},
        {"cursor 2 without trace", true, true, true, false, true, true, true, true, true, false, false},
        {"different units", true, true, true, true, false, true, true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZTGraphicCursor* c1 = display->GetGraphicCursor(0);
        ZTGraphicCursor* c2 = display->GetGraphicCursor(1);
        c1->SetTrace(c.trace1 ? Trace(0) : nullptr);
        c2->SetTrace(c.trace2 ? Trace(1) : nullptr);
        c1->SetTime(-10e-6);
        c2->SetTime(15e-6);
        c1->SetShown(c.shown1);
        c2->SetShown(c.shown2);
        card->GetChannel(1)->SetUnits(c.sameUnits ? card->GetChannel(0)->GetUnits() : std::string("A"));

        zt::ui::CmdUI cursor1(ztdispcmd::Cursor1), track(ztdispcmd::TrackMode);
        display->OnUpdateCursor1(cursor1);
        display->OnUpdateTrackMode(track);
        EXPECT_EQ(cursor1.check(), std::optional<int>(c.shown1 ? 1 : 0));
        EXPECT_EQ(track.enabled(), std::optional<bool>(c.track));

        zt::ui::CmdUI time1(ztdispcmd::PaneCursor1Time), diffTime(ztdispcmd::PaneDifferentTime);
        display->OnUpdateCursorTimePane(time1, 0);
        display->OnUpdateDifferentTimePane(diffTime);
        EXPECT_EQ(time1.enabled(), std::optional<bool>(c.time1));
        EXPECT_EQ(diffTime.enabled(), std::optional<bool>(c.diffTime));
        if (c.diffTime) {
            EXPECT_EQ(diffTime.text(), std::optional<std::string>(FormatEngineeringValueEx("s", 3, 25e-6)));
        }

        zt::ui::CmdUI volt1(ztdispcmd::PaneCursor1Voltage), volt2(ztdispcmd::PaneCursor2Voltage),
            diffVolt(ztdispcmd::PaneDifferentVoltage);
        display->OnUpdateCursorVoltagePane(volt1, 0);
        display->OnUpdateCursorVoltagePane(volt2, 1);
        display->OnUpdateDifferentVoltagePane(diffVolt);
        EXPECT_EQ(volt1.enabled(), std::optional<bool>(c.volt1));
        EXPECT_EQ(volt2.enabled(), std::optional<bool>(c.volt2));
        EXPECT_EQ(diffVolt.enabled(), std::optional<bool>(c.diffVolt));
        if (!c.volt2) {
            EXPECT_EQ(volt2.text(), std::optional<std::string>("none"));
        }
        if (!c.diffVolt) {
            EXPECT_EQ(diffVolt.text(), std::optional<std::string>("none"));
        } else {
            // |v1 - v2| in the channels' units: +0.25 V and -0.25 V.
            const std::string units = card->GetChannel(0)->GetUnits();
            EXPECT_EQ(diffVolt.text(), std::optional<std::string>(FormatEngineeringValueEx(
                                           units, 3, std::fabs(c1->GetValue() - c2->GetValue()))));
            EXPECT_GT(std::fabs(c1->GetValue() - c2->GetValue()), 0.4);
        }
    }

    // Cursor 1 toggles: shown at a quarter of the visible span, hidden again.
    ZTGraphicCursor* c1 = display->GetGraphicCursor(0);
    c1->SetShown(false);
    display->GetGraphicCursor(1)->SetShown(false);
    display->OnCursor1();
    EXPECT_TRUE(c1->IsShown());
    EXPECT_DOUBLE_EQ(c1->GetTime(), display->GetLeftTime() + display->GetVisibleSpan() * 0.25);
    display->OnCursor1();
    EXPECT_FALSE(c1->IsShown());
    display->OnCursor2();
    EXPECT_DOUBLE_EQ(display->GetGraphicCursor(1)->GetTime(), display->GetLeftTime() + display->GetVisibleSpan() * 0.75);

    // The cursor menu's operations take the cursor explicitly.
    display->SetCursorTraceFromList(1, 0);
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), Trace(0));
    display->SetCursorTraceFromList(1, 1);
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), Trace(1));
    display->DetachCursor(1);
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), nullptr);
    display->HideCursor(1);
    EXPECT_FALSE(display->GetGraphicCursor(1)->IsShown());
}

// ---- printing ----

TEST_F(DrawFixture, OnAMonochromePrinterTracesAreBlackAndTheShadeIsAFill)
{
    display->SetHotTrace(Trace(0));
    Trace(1)->SetDisplayFlag(2, 1);
    CountingSink sink;
    ZTSetTraceStrokeSink(&sink);
    zt::gdi::TestPrinter printer(100, false);
    zt::gdi::Dc dc;
    ASSERT_TRUE(dc.AttachTestPrinter(printer));
    zt::ui::PrintInfo info;
    info.drawRect = QRect(0, 0, printer.page().width(), printer.page().height());
    ASSERT_TRUE(display->onBeginPrinting(dc, info));
    display->onPrepareDC(dc, info);
    display->onPrint(dc, info);
    display->onEndPrinting(dc, info);
    dc.DeleteDC();

    const QImage page = printer.page().convertToFormat(QImage::Format_RGB32);
    int black = 0, shade = 0, coloured = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QRgb p = page.pixel(x, y);
            if ((p & 0xFFFFFF) == 0)
                ++black;
            if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p))
                ++coloured;
            // Black seen through white at 192 / 255.
            if (std::abs(qRed(p) - Blend(0xFF, 0x00, 192)) <= 2 && qRed(p) == qGreen(p) && qGreen(p) == qBlue(p))
                ++shade;
        }
    EXPECT_EQ(coloured, 0) << "a monochrome page has no colour";
    EXPECT_GT(black, 500) << "traces and marks in black";
    EXPECT_GT(shade, 1000) << "the range shade as a translucent fill";
    // The hot trace is not inverted on paper.
    ASSERT_FALSE(sink.rops.empty());
    for (int rop : sink.rops)
        EXPECT_EQ(rop, zt::gdi::R2_COPYPEN);
    // After printing the screen colours are back.
    EXPECT_EQ(card->GetChannel(0)->GetColor(), kColor1);
}

TEST_F(DrawFixture, SuperResLabelAndZoomBandFollowTheirStates)
{
    auto gridPixelsTopLeft = [&](const QImage& image) {
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 120; ++x)
                n += Is(image, x, y, 0xA0A0A0);
        return n;
    };
    EXPECT_EQ(gridPixelsTopLeft(Render()), 0);
    system->SetStatusWord(0x1A | 0x80);
    EXPECT_GT(gridPixelsTopLeft(Render()), 20) << "\"SuperRes\" in the grid colour at the top left";

    // Mouse mode 4: the band being dragged, as a dotted focus rectangle from y = -1 to H + 1.
    system->SetStatusWord(0x1A);
    display->SetMouseMode(4);
    display->SetZoomBand(300, 100);
    const QImage image = Render();
    int left = 0, right = 0;
    for (int y = 50; y < 150; ++y) {
        left += !Is(image, 100, y, kBackground);
        right += !Is(image, 299, y, kBackground);
    }
    EXPECT_GT(left, 25);
    EXPECT_LT(left, 75) << "dotted";
    EXPECT_GT(right, 25);
    display->SetMouseMode(0);
    const QImage plain = Render();
    int marks = 0;
    for (int y = 50; y < 150; ++y)
        marks += !Is(plain, 100, y, kBackground);
    EXPECT_EQ(marks, 0) << "no band outside mouse mode 4";
}
