// The trace's record markers and time stamp, drawn offscreen into a bitmap and compared with the
// picture the same marks make when drawn by hand.
#include "model/ZTTrace.h"
#include "trace_fakes.h"

#include "gdi/dc.h"
#include "gdi/objects.h"

#include <gtest/gtest.h>

#include <QImage>

#include <memory>
#include <string>
#include <vector>

using namespace zt::gdi;

namespace {

// A COLORREF holds blue, green and red from the high byte down, so 0x0000FF00 is pure green.
constexpr COLORREF kText = 0x0000FF00;
constexpr int kZeroRow = 100; // code 1 on a 200-row plot of 10 divisions

// An offscreen drawing surface with the same setup for the code under test and for the hand-drawn
// picture. The destructor deletes the DC first, so the bitmap outlives the DC it is selected into.
struct Canvas {
    Bitmap bitmap;
    Dc dc;
    Canvas()
    {
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        // The bitmap is larger than the 300 by 200 plot, so marks that stray into the extra 60
        // columns or 40 rows also spoil the comparison.
        EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 360, 240));
        dc.SelectObject(&bitmap);
        // With a transparent background a label paints only its glyphs and does not blank a
        // neighbouring tick.
        dc.SetBkMode(TRANSPARENT);
    }
    ~Canvas() { dc.DeleteDC(); }
    QImage image() const { return bitmap.toImage(); }
};

// One vertical tick that starts at kZeroRow and runs down, with the label's top at its lower end:
// length 20 puts the label at row 120.
struct Mark {
    int x;
    int length;
    std::string label; // empty: no label
};

// The marks drawn by hand with a 1-pixel pen in the text colour and centred-top text.
QImage Expected(const std::vector<Mark>& marks, const Font* font = nullptr)
{
    Canvas c;
    Pen pen(0, 1, kText);
    c.dc.SelectObject(&pen);
    if (font)
        c.dc.SelectObject(font);
    c.dc.SetTextColor(kText);
    c.dc.SetTextAlign(TA_CENTER | TA_TOP);
    for (const Mark& m : marks) {
        c.dc.MoveTo(m.x, kZeroRow);
        c.dc.LineTo(m.x, kZeroRow + m.length);
        if (!m.label.empty())
            c.dc.TextOut(m.x, kZeroRow + m.length, m.label);
    }
    return c.image();
}

// One sample per second and 300 seconds over 300 columns give one column per sample, so records of
// 100 samples start at columns 0, 100 and 200. Tests that change display.span change this scale.
struct TraceDrawFixture : ::testing::Test {
    FakeTraceChannel channel;
    FakeTraceDisplay display;

    TraceDrawFixture()
    {
        channel.info.samplePeriod = 1.0;
        channel.info.resolution = 32768;
        channel.info.dataInputRange = 2000.0;
        display.textColor = kText;
        display.height = 200;
        display.width = 300;
        display.span = 300.0;
    }
    // The codes of the records lie end to end, so 100 samples in 3 records need 300 codes. They
    // are zero, which keeps the signal flat.
    void SetRecords(int64_t samples, int records)
    {
        channel.info.samplesPerRecord = samples;
        channel.info.recordCount = records;
        channel.codes.assign(static_cast<size_t>(samples * records), 0);
    }
};

} // namespace

TEST_F(TraceDrawFixture, RecordMarkersNumberEachRecordStart)
{
    SetRecords(100, 3);
    ZTTrace trace(&channel, &display);
    trace.SetCurrentRecord(-1);
    Canvas canvas;
    trace.DrawRecordMarkers(&canvas.dc, 0.0, 300.0);
    const QImage got = canvas.image();
    // Guards against a pass in which neither picture has anything drawn in it.
    EXPECT_NE(got, Canvas().image());
    EXPECT_EQ(got, Expected({{0, 20, "1"}, {100, 20, "2"}, {200, 20, "3"}}));
    // A single wrong digit must make the pictures differ, which proves that the comparison sees
    // the label text.
    EXPECT_NE(got, Expected({{0, 20, "1"}, {100, 20, "2"}, {200, 20, "4"}}));
}

TEST_F(TraceDrawFixture, CrowdedRecordStartsGetShortTicks)
{
    SetRecords(10, 30); // a record start every 10 pixels
    ZTTrace trace(&channel, &display);
    trace.SetCurrentRecord(-1);
    Canvas canvas;
    // Measured with the DC's default font, as nothing else is selected, for the highest record
    // number.
    const int labelWidth = canvas.dc.GetTextExtent("30").cx;
    trace.DrawRecordMarkers(&canvas.dc, 0.0, 300.0);

    std::vector<Mark> marks;
    // Starts far enough left that the first test reads -1 < 0, so record 1 at column 0 gets its
    // label.
    int last = -labelWidth - 1;
    for (int r = 0; r < 30; ++r) {
        const int x = 10 * r;
        // A start is labelled only when the last label's width has passed. With a width of 14,
        // column 0 is labelled, 10 gets a short tick (14 < 10 fails) and 20 is labelled again.
        if (last + labelWidth < x) {
            marks.push_back({x, 20, std::to_string(r + 1)});
            last = x;
        } else {
            marks.push_back({x, 10, ""});
        }
    }
    // With labels narrower than the spacing each start would be labelled, and the short ticks
    // would go untested.
    ASSERT_GT(labelWidth, 10) << "the test needs labels wider than the record spacing";
    EXPECT_EQ(canvas.image(), Expected(marks));
}

TEST_F(TraceDrawFixture, TimeStampModeLabelsWithStampAndIntervals)
{
    SetRecords(100, 3);
    FakeTraceRange range;
    range.timeStamp = 1.5;
    range.intervals = {0.25, 0.5};
    range.bufferLock = &channel.mutex;
    channel.range = &range;
    channel.rangeCookie = display.GetRangeCookie();
    channel.timeStampCounter = true;
    // Starts on record 1, which is neither the first nor the last visited, so a record left
    // unrestored would show.
    channel.dataRecord = 1;
    ZTTrace trace(&channel, &display);
    trace.SetShowTimeStamps(true);
    trace.SetCurrentRecord(-1);
    Canvas canvas;
    trace.DrawRecordMarkers(&canvas.dc, 0.0, 300.0);
    // The first record carries the absolute stamp; the later ones carry the interval from the
    // record before.
    EXPECT_EQ(canvas.image(), Expected({{0, 20, "1.500 s"}, {100, 20, "250.000 ms"}, {200, 20, "500.000 ms"}}));
    // The three records are visited in order, and the final 1 is the return to the record that was
    // selected.
    EXPECT_EQ(channel.dataRecordsVisited, (std::vector<int32_t>{0, 1, 2, 1}));
    EXPECT_EQ(channel.dataRecord, 1);
    EXPECT_EQ(range.unlockedCalls, 0) << "the range reads the buffer: only under its lock";
}

TEST_F(TraceDrawFixture, TimeStampOfTheShownRecordAtItsTrigger)
{
    SetRecords(100, 3);
    FakeTraceRange range;
    range.trigger = 50.0;
    range.timeStamp = 1.5;
    range.intervals = {0.25, 0.5};
    range.bufferLock = &channel.mutex;
    channel.range = &range;
    channel.rangeCookie = 0;
    display.span = 100.0; // 3 pixels per sample: the trigger sample is at column 150
    channel.timeStampCounter = true;
    ZTTrace trace(&channel, &display);
    trace.SetShowTimeStamps(true);
    trace.SetCurrentRecord(2);

    Font font(-15, 0, 700, false, false, false, "DejaVu Sans");
    display.labelFont = &font;
    Canvas canvas;
    // The DC's pen, font, text colour and alignment are noted or set to unusual values here,
    // because DrawTimeStamp must hand them back unchanged.
    const Pen* pen = canvas.dc.currentPen();
    const Font* oldFont = canvas.dc.currentFont();
    canvas.dc.SetTextColor(0x123456);
    canvas.dc.SetTextAlign(TA_RIGHT | TA_BOTTOM);
    trace.DrawTimeStamp(&canvas.dc, 0.0, 100.0);
    // Record 2 lies both intervals after the stamp: 0.25 + 0.5 s gives 750 ms.
    EXPECT_EQ(canvas.image(), Expected({{150, 20, "1.500 s + 750.000 ms"}}, &font));
    EXPECT_EQ(canvas.dc.currentPen(), pen);
    EXPECT_EQ(canvas.dc.currentFont(), oldFont);
    EXPECT_EQ(canvas.dc.GetTextColor(), 0x123456u);
    EXPECT_EQ(canvas.dc.GetTextAlign(), TA_RIGHT | TA_BOTTOM);

    // Record 0 shows the stamp alone.
    trace.SetCurrentRecord(0);
    // A fresh canvas, since the first one still holds the label of record 2.
    Canvas first;
    trace.DrawTimeStamp(&first.dc, 0.0, 100.0);
    EXPECT_EQ(first.image(), Expected({{150, 20, "1.500 s"}}, &font));
    EXPECT_EQ(range.unlockedCalls, 0) << "the range reads the buffer: only under its lock";
}

// Each case breaks one condition of a drawable setup (shown, record 0, counter on, cookie 0, right
// edge 100) and must leave the canvas blank.
TEST_F(TraceDrawFixture, NoTimeStampWithoutItsConditions)
{
    SetRecords(100, 3);
    FakeTraceRange range;
    range.trigger = 50.0;
    channel.range = &range;
    channel.rangeCookie = 0;
    display.span = 100.0;
    channel.timeStampCounter = true;
    ZTTrace trace(&channel, &display);
    const QImage blank = Canvas().image();
    struct Case {
        bool show;
        int record;
        bool counter;
        intptr_t cookie;
        double tEnd;
    };
    const Case cases[] = {
        {false, 0, true, 0, 100.0},  // time stamps not shown
        {true, -1, true, 0, 100.0},  // all records
        {true, 0, false, 0, 100.0},  // the board counts no time
        {true, 0, true, 7, 100.0},   // no range for cookie 0
        {true, 0, true, 0, 50.0},    // trigger at the right edge, not before it
    };
    // One trace serves the cases in turn, so each pass sets the four conditions anew and nothing
    // carries over from the case before.
    for (const Case& c : cases) {
        trace.SetShowTimeStamps(c.show);
        trace.SetCurrentRecord(c.record);
        channel.timeStampCounter = c.counter;
        channel.rangeCookie = c.cookie;
        Canvas canvas;
        trace.DrawTimeStamp(&canvas.dc, 0.0, c.tEnd);
        // The streamed values tell which case failed.
        EXPECT_EQ(canvas.image(), blank) << c.show << c.record << c.counter << c.cookie << c.tEnd;
    }
}
