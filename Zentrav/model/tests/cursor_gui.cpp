// The display cursors: the value read-out interpolated over a ramp, its ends, and the cursor line
// and marker drawn offscreen and compared with the same shapes drawn by hand.
#include "model/ZTGraphicCursor.h"
#include "trace_fakes.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "model/engunits.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>

using namespace zt::gdi;

namespace {

// The channel and text colours differ, so a drawn line shows which of them the cursor picked.
constexpr COLORREF kChannelColor = 0x000000FF;
constexpr COLORREF kText = 0x0000FF00;

// A channel in a colour that remembers the furthest sample index read.
class ColoredChannel : public FakeTraceChannel, public IZTTraceChannelColor {
public:
    uint32_t GetColor() const override { return kChannelColor; }
    // Notes the index before passing the read on, so a read outside the record is noticed whatever
    // the base class returns for it.
    int32_t GetSample(int record, int64_t index) override
    {
        maxIndex = std::max(maxIndex, index);
        return FakeTraceChannel::GetSample(record, index);
    }
    int64_t maxIndex = -1;
};

// At 120 x 100 the bitmap is larger than the 100 x 80 plot, so drawing that strays a little past
// the plot still shows up in an image comparison.
struct Canvas {
    Bitmap bitmap;
    Dc dc;
    Canvas()
    {
        // EXPECT is used because ASSERT returns from the function, which a constructor does not
        // allow.
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, 120, 100));
        dc.SelectObject(&bitmap);
    }
    ~Canvas() { dc.DeleteDC(); }
    QImage image() const { return bitmap.toImage(); }
};

// Ten samples of a ramp (code 10 x i), half a second apart, trigger at the first sample; the plot
// is 100 pixels for 5 s (20 pixels a second) and 80 rows high.
struct CursorFixture : ::testing::Test {
    ColoredChannel channel;
    FakeTraceDisplay display;
    // Declared after the channel and the display because it is built from their addresses; members
    // are constructed in this order and destroyed in reverse.
    ZTTrace trace{&channel, &display};

    CursorFixture()
    {
        channel.info.samplePeriod = 0.5;
        channel.info.samplesPerRecord = 10;
        channel.info.recordCount = 1;
        channel.info.resolution = 128;
        channel.info.dataInputRange = 2000.0;
        for (int i = 0; i < 10; ++i)
            channel.codes.push_back(10 * i);
        display.textColor = kText;
        display.height = 80;
        display.width = 100;
        display.span = 5.0;
        trace.SetVisible(true);
        // Comes last, once the channel and the display hold their final values.
        trace.PrepareScaling();
    }
    // Expected read-outs go through the channel's own conversion, then a change of sign and a
    // division by one million.
    double Value(int code) const { return static_cast<double>(channel.SampleToValue(code)) / -1000000.0; }
};

TEST_F(CursorFixture, TheValueInterpolatesBetweenSamplesAndStaysInsideTheRecord)
{
    ZTGraphicCursor cursor(0, &display, &trace);
    // Time divided by the 0.5 s period gives the sample position: 1.25 s is 2.5, midway between
    // codes 20 and 30. 4.75 s is 9.5, where no sample 10 exists to interpolate towards, so sample
    // 9 is held. 5.0 s is position 10, already outside, and reads 0.
    struct Case {
        const char* name;
        double time;
        double expected;
    } cases[] = {
        {"half way between samples 2 and 3", 1.25, (Value(20) + Value(30)) / 2},
        {"on sample 2 exactly", 1.0, Value(20)},
        {"the first sample", 0.0, 0.0},
        {"before the first sample", -0.25, 0.0},
        {"past the record", 5.0, 0.0},
        {"inside the last sample", 4.75, Value(90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, so the check below covers only the reads of that case.
        channel.maxIndex = -1;
        cursor.SetTime(c.time);
        EXPECT_NEAR(cursor.GetValue(), c.expected, 1e-9);
        EXPECT_LT(channel.maxIndex, 10);
    }
    // Without a trace there is nothing to read, so the value is 0 at any time set.
    ZTGraphicCursor loose(0, &display);
    loose.SetTime(1.25);
    EXPECT_EQ(loose.GetValue(), 0.0);

    std::string text;
    cursor.SetTime(1.25);
    // The first number sets the digits of the position text, the second those of the value text.
    cursor.SetDigits({2, 1});
    cursor.GetPositionText(&text);
    EXPECT_EQ(text, FormatEngineeringValueEx("s", 2, 1.25));
    cursor.GetValueText(&text);
    EXPECT_EQ(text, FormatEngineeringValueEx("V", 1, (Value(20) + Value(30)) / 2));
}

TEST_F(CursorFixture, ShownOnlyWithAShownTraceOfAnActiveChannel)
{
    ZTGraphicCursor cursor(0, &display, &trace);
    EXPECT_FALSE(cursor.IsShown());
    cursor.SetShown(true);
    EXPECT_TRUE(cursor.IsShown());
    // The cursor's own flag stays set from here on; the channel and then the trace alone change
    // the answer.
    channel.active = false;
    EXPECT_FALSE(cursor.IsShown());
    channel.active = true;
    trace.SetVisible(false);
    EXPECT_FALSE(cursor.IsShown());
    // With no trace attached, the cursor's own flag is enough.
    ZTGraphicCursor loose(1, &display);
    loose.SetShown(true);
    EXPECT_TRUE(loose.IsShown());
}

// The line and (with a row) the 9 x 9 square, drawn by hand.
QImage Expected(int style, COLORREF color, int x, int height, int row)
{
    Canvas c;
    Pen line(style, 1, color);
    // Keeps the gaps of a dashed or dotted pen from being filled with the background colour.
    c.dc.SetBkMode(TRANSPARENT);
    c.dc.SelectObject(&line);
    c.dc.MoveTo(x, 0);
    c.dc.LineTo(x, height);
    // A negative row means a line without a marker.
    if (row >= 0) {
        // The square is solid even when the line is broken. Its corners lie 4 pixels either side
        // of the centre, so at x = 25 it spans columns 21 to 29.
        Pen solid(PS_SOLID, 1, color);
        c.dc.SelectObject(&solid);
        c.dc.MoveTo(x - 4, row - 4);
        c.dc.LineTo(x + 4, row - 4);
        c.dc.LineTo(x + 4, row + 4);
        c.dc.LineTo(x - 4, row + 4);
        c.dc.LineTo(x - 4, row - 4);
    }
    return c.image();
}

TEST_F(CursorFixture, DrawShowsADashedOrDottedLineAndTheMarkerAtTheInterpolatedRow)
{
    // 1.25 s lies midway between samples 2 and 3, so the marker row is the mean of their rows,
    // rounded to the nearest whole row.
    const int row = static_cast<int>(std::lround((trace.GetSampleRowAt(2) + trace.GetSampleRowAt(3)) / 2.0));
    for (int number : {0, 1}) {
        SCOPED_TRACE(number);
        const int style = number == 0 ? PS_DASH : PS_DOT;
        const int other = number == 0 ? PS_DOT : PS_DASH;
        ZTGraphicCursor cursor(number, &display, &trace);
        cursor.SetTime(1.25);
        Canvas canvas;
        // This pen and the OPAQUE mode differ from what the expected picture is drawn with, so
        // state left behind by Draw would be noticed.
        Pen previous(PS_SOLID, 1, 0x00FF0000);
        canvas.dc.SelectObject(&previous);
        canvas.dc.SetBkMode(OPAQUE);
        cursor.Draw(&canvas.dc);
        // 1.25 s at 20 pixels a second is column 25.
        EXPECT_EQ(cursor.GetColumn(), 25);
        EXPECT_EQ(cursor.GetRow(), row);
        EXPECT_EQ(canvas.image(), Expected(style, kChannelColor, 25, 80, row));
        // Guards the comparison above: it would prove little if both pen styles produced the same
        // picture.
        EXPECT_NE(canvas.image(), Expected(other, kChannelColor, 25, 80, row));
        // Pen and background mode are the caller's again.
        EXPECT_EQ(canvas.dc.GetBkMode(), OPAQUE);
        // Drawn only after the image comparisons, since it alters the canvas, and at column 100,
        // well clear of the cursor line and its marker.
        canvas.dc.MoveTo(100, 10);
        canvas.dc.LineTo(100, 12);
        EXPECT_EQ(canvas.dc.GetPixel(100, 10), 0x00FF0000u);
    }
}

TEST_F(CursorFixture, AtTheRecordsStartTheLineHasNoMarkerAndTheColourFallsBack)
{
    ZTGraphicCursor cursor(0, &display, &trace);
    cursor.SetTime(0.0);
    Canvas canvas;
    cursor.Draw(&canvas.dc);
    EXPECT_EQ(cursor.GetIndex(), 0);
    // The row is still set to that of value 0, although no marker is drawn there.
    EXPECT_EQ(cursor.GetRow(), trace.ValueToY(0));
    EXPECT_EQ(canvas.image(), Expected(PS_DASH, kChannelColor, 0, 80, -1));

    ZTGraphicCursor loose(1, &display);
    loose.SetTime(2.0);
    Canvas plain;
    loose.Draw(&plain.dc);
    // 2.0 s at 20 pixels a second is column 40. With no trace to take a colour from, the line uses
    // the display's text colour.
    EXPECT_EQ(plain.image(), Expected(PS_DOT, kText, 40, 80, -1));
    EXPECT_EQ(loose.GetColor(), kText);
    // With neither trace nor display, a fixed colour is the last resort.
    ZTGraphicCursor alone(0, nullptr);
    EXPECT_EQ(alone.GetColor(), ZTGraphicCursor::kNoDisplayColor);
}

} // namespace
