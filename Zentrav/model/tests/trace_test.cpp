/*
 * Checks a trace from the outside: each test sets up the fake channel and display, makes a trace
 * over them, and compares the rows, columns, times and notifications that result with figures
 * worked out by hand. The fixture chooses round numbers so that codes, rows, samples and seconds
 * convert easily. Most of the drawing tests vary how many samples fall on a pixel column, since
 * that and the draw style decide the form of the points. The rest cover stepping limits, record
 * selection, visibility, and what happens while the buffer is locked.
 */
#include "model/ZTTrace.h"
#include "trace_fakes.h"
#include "win/sinks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using zt::gdi::POINT;

namespace {

// Codes map to rows as 500 + code / 10: 2000 mV span over resolution 1000 is 1 mV per code, the
// plot is 1000 rows over 10 divisions of 1 V.
struct TraceFixture : ::testing::Test {
    FakeTraceChannel channel;
    FakeTraceDisplay display;
    FakeTraceSystem system;
    std::vector<unsigned> beeps;
    // Declared after beeps because it pushes into it: members are destroyed in reverse order, so
    // the sink goes first.
    zt::win::ScopedBeepSink sink{[this](unsigned kind) { beeps.push_back(kind); }};

    TraceFixture()
    {
        display.system = &system;
        // At one sample a second, sample numbers and seconds are the same figure, which the
        // expected columns and times below rely on.
        channel.info.samplePeriod = 1.0;
        channel.info.resolution = 1000;
        channel.info.dataInputRange = 2000.0;
        channel.info.recordCount = 1;
    }

    // Changes the layout and the codes together, since the channel works out its spans from one
    // and reads the other. Codes start at 0, the centre row 500; 1000 samples, 1 record and 2
    // values give 2000 zeros.
    void SetRecords(int64_t samples, int records, int valuesPerPoint = 1)
    {
        channel.info.samplesPerRecord = samples;
        channel.info.recordCount = records;
        channel.info.valuesPerPoint = valuesPerPoint;
        channel.codes.assign(static_cast<size_t>(samples * records * valuesPerPoint), 0);
    }

    std::unique_ptr<ZTTrace> MakeTrace(int alignment = 0)
    {
        ZTTraceOptions options;
        options.timeAlignment = alignment;
        return std::make_unique<ZTTrace>(&channel, &display, options);
    }
};

} // namespace

TEST_F(TraceFixture, PositionStepsFollowTheTenthsAndStayOnScreen)
{
    auto trace = MakeTrace();
    struct Case {
        double start;
        bool up;
        double expected;
    };
    // A step goes to the next tenth in its direction instead of adding 0.1: 0.26 goes up to 0.3,
    // not 0.36. A start already on a tenth moves a whole step, 1.0 to 1.1.
    const Case cases[] = {{0.26, true, 0.3}, {0.26, false, 0.2}, {-0.26, true, -0.2}, {-0.26, false, -0.3},
                          {1.0, true, 1.1},  {1.0, false, 0.9}};
    for (const Case& c : cases) {
        trace->SetPosition(c.start);
        c.up ? trace->IncreasePosition() : trace->DecreasePosition();
        EXPECT_NEAR(trace->GetPosition(), c.expected, 1e-12) << c.start << (c.up ? " up" : " down");
    }
    // Range 2 V at 1 V per division: -p stays within -5 - 2 .. 5 + 2.
    for (int i = 0; i < 200; ++i) {
        // The last case left the position at 0.9, so 61 steps reach 7.0 and the rest of the 200
        // press against the limit.
        trace->IncreasePosition();
        ASSERT_LE(trace->GetPosition(), 7.0 + 1e-12);
    }
    EXPECT_NEAR(trace->GetPosition(), 7.0, 1e-12);
    for (int i = 0; i < 400; ++i) {
        trace->DecreasePosition();
        ASSERT_GE(trace->GetPosition(), -7.0 - 1e-12);
    }
    EXPECT_NEAR(trace->GetPosition(), -7.0, 1e-12);
    trace->SetPosition(100.0);
    EXPECT_NEAR(trace->GetPosition(), 7.0, 1e-12);
    std::string text;
    trace->GetPositionText(&text);
    EXPECT_EQ(text, "-7.0");
}

TEST_F(TraceFixture, ScaleStepsBeepAtTheirLimits)
{
    auto trace = MakeTrace();
    // Full range 2 V x Scale 1: a step up from 4 V or more beeps and keeps the scale.
    trace->SetVerticalScale(2.0);
    // From 2 the next step is 5. That is past the limit of 4, so the second call beeps once and
    // changes nothing.
    trace->IncreaseVerticalScale();
    EXPECT_FLOAT_EQ(trace->GetVerticalScale(), 5.0f);
    EXPECT_TRUE(beeps.empty());
    trace->IncreaseVerticalScale();
    EXPECT_FLOAT_EQ(trace->GetVerticalScale(), 5.0f);
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_EQ(beeps[0], kZTTraceLimitBeep);

    // One code is 2 mV / 1000 = 0.002: steps down while 0.002 < scale x 10 / 4.
    trace->SetVerticalScale(0.001);
    // At 0.001 the bound is 0.001 x 10 / 4 = 0.0025, above 0.002, so the step is taken. At 0.0005
    // it is 0.00125, so the next call beeps and stays.
    trace->DecreaseVerticalScale();
    EXPECT_FLOAT_EQ(trace->GetVerticalScale(), 0.0005f);
    EXPECT_EQ(beeps.size(), 1u);
    trace->DecreaseVerticalScale();
    EXPECT_FLOAT_EQ(trace->GetVerticalScale(), 0.0005f);
    EXPECT_EQ(beeps.size(), 2u);

    trace->SetVerticalScale(0.2);
    std::string text;
    trace->GetVerticalScaleText(&text);
    EXPECT_EQ(text, "200 mV");
}

TEST_F(TraceFixture, CurrentRecordIsKeptWithinTheRecords)
{
    SetRecords(10, 3);
    auto trace = MakeTrace();
    struct Case {
        bool deep;
        int record;
        int shown;
        bool beep;
        int timeRangeUpdates;
    };
    // The cases run in order on one trace, so each starts from the record the one before it left.
    // Record 5 of 3 ends at 2 with a beep, while -1 selects all records and updates the time
    // range. Deep memory turns -1 into 0 and takes its limit from deepRecords, so index 3 is valid
    // there although the buffer has only 3 records.
    const Case cases[] = {{false, 1, 1, false, 0}, {false, 5, 2, true, 0}, {false, -2, 2, true, 0},
                          {false, -1, -1, false, 1}, {true, -1, 0, true, 0},  {true, 3, 3, false, 0}};
    channel.deepRecords = 4;
    for (const Case& c : cases) {
        channel.deepMemory = c.deep;
        beeps.clear();
        display.timeRanges = 0;
        trace->SetCurrentRecord(c.record);
        EXPECT_EQ(trace->GetCurrentRecord(), c.shown) << c.record;
        EXPECT_EQ(channel.currentRecord, c.shown) << c.record;
        EXPECT_EQ(beeps.size(), c.beep ? 1u : 0u) << c.record;
        EXPECT_EQ(display.timeRanges, c.timeRangeUpdates) << c.record;
    }
}

TEST_F(TraceFixture, CodeRowsAgreeWithValueRowsAcrossSettings)
{
    const double ranges[] = {200.0, 2000.0, 10000.0};
    const int offsets[] = {0, 100, -250};
    const double factors[] = {1.0, 2.5};
    const double scales[] = {0.1, 1.0, 5.0};
    const double positions[] = {0.0, 1.3, -2.7};
    const int resolutions[] = {128, 32768};
    // One trace serves all the combinations, so a mapping kept from earlier settings would show up
    // as a wrong row.
    auto trace = MakeTrace();
    for (double range : ranges)
        for (int offset : offsets)
            for (double factor : factors)
                for (double scale : scales)
                    for (double position : positions)
                        for (int res : resolutions) {
                            channel.info.dataInputRange = range;
                            channel.info.dcOffset = offset;
                            channel.info.unitFactor = factor;
                            channel.info.resolution = res;
                            trace->SetVerticalScale(scale);
                            trace->SetPosition(position);
                            for (int code = -res; code <= res; code += res / 16) {
                                const int y = trace->CodeToY(code, res);
                                // Values are in millionths, and positive codes draw below the
                                // centre while ValueToY puts positive values above it. With the
                                // fixture's own settings code 1000 gives 1,000,000, becomes -1
                                // here and lands on row 600. The two paths round separately, hence
                                // the tolerance of one row.
                                const int v = trace->ValueToY(static_cast<double>(channel.SampleToValue(code)) / -1e6);
                                ASSERT_LE(std::abs(y - v), 1)
                                    << range << " " << offset << " " << factor << " " << scale << " " << code;
                            }
                            // One code is well below a pixel at this resolution.
                            if (offset == 0 && res == 32768) {
                                EXPECT_LE(std::abs(trace->CodeToY(1, res) - trace->ValueToY(0.0)), 1);
                            }
                            for (int row = 0; row <= 1000; row += 125) {
                                const int64_t value = trace->YToValue(row);
                                EXPECT_LE(std::abs(trace->ValueToY(static_cast<double>(value) / 1e6) - row), 1);
                            }
                        }
}

TEST_F(TraceFixture, RecordTimeSpanFollowsTheAlignment)
{
    // Alignments 0 and 2 start the record at minus the pre-trigger time, 1 starts it at 0: with 20
    // samples before the trigger, -20 to 80 against 0 to 100. Record -1 covers all three records,
    // so only the end moves, by 200 s.
    struct Case {
        int alignment;
        int64_t pre;
        int record;
        double start;
        double end;
    };
    // 100 samples of 1 s per record, 3 records.
    const Case cases[] = {
        {0, 20, 0, -20, 80},  {0, 0, 0, 0, 100},   {1, 20, 0, 0, 100},   {2, 20, 0, -20, 80},
        {2, 0, 0, 0, 100},    {0, 20, -1, -20, 280}, {1, 20, -1, 0, 300}, {2, 0, -1, 0, 300},
    };
    SetRecords(100, 3);
    for (const Case& c : cases) {
        channel.info.preTriggerSamples = c.pre;
        auto trace = MakeTrace(c.alignment);
        trace->SetCurrentRecord(c.record);
        EXPECT_DOUBLE_EQ(trace->GetStartTime(), c.start) << c.alignment << " " << c.pre << " " << c.record;
        EXPECT_DOUBLE_EQ(trace->GetEndTime(), c.end) << c.alignment << " " << c.pre << " " << c.record;
    }
}

TEST_F(TraceFixture, DenseFlatRecordGivesOnePixelBars)
{
    SetRecords(10000, 1);
    display.width = 500;
    display.span = 10000.0;
    auto trace = MakeTrace();
    POINT* points = nullptr;
    int32_t* counts = nullptr;
    // The result counts bars here, each made of two points. Every column holds 20 samples of code
    // 0, whose minimum and maximum meet at row 500; the lower end goes to 501, so the bar still
    // has a length.
    ASSERT_EQ(trace->ComputePoints(&points, &counts, 0.0, 10000.0, 500), 500);
    ASSERT_NE(counts, nullptr);
    for (int c = 0; c < 500; ++c) {
        EXPECT_EQ(points[2 * c].x, c);
        EXPECT_EQ(points[2 * c + 1].x, c);
        EXPECT_EQ(points[2 * c].y, 500);
        EXPECT_EQ(points[2 * c + 1].y, 501);
        EXPECT_EQ(counts[c], 2);
    }
}

TEST_F(TraceFixture, DenseMeanOfARamp)
{
    SetRecords(10000, 1);
    for (int i = 0; i < 10000; ++i)
        channel.codes[i] = i;
    display.width = 500;
    display.span = 10000.0;
    auto trace = MakeTrace();
    trace->SetDrawStyle(0);
    POINT* points = nullptr;
    int32_t* counts = nullptr;
    // Style 0 gives one point per column and no counts. The ramp runs past the plot height of 1000
    // and its rows come back unclipped.
    ASSERT_EQ(trace->ComputePoints(&points, &counts, 0.0, 10000.0, 500), 500);
    EXPECT_EQ(counts, nullptr);
    for (int c = 0; c < 499; ++c) {
        // Column c covers samples 20c..20c+20 (both ends): mean 20c + 10, row 500 + 2c + 1.
        EXPECT_EQ(points[c].x, c);
        EXPECT_EQ(points[c].y, 500 + 2 * c + 1) << c;
    }
    // The last column ends at the record's last sample: mean of 9980..9999 is 9989.
    EXPECT_EQ(points[499].y, 1498);
}

TEST_F(TraceFixture, PairedBufferTakesThePairedPath)
{
    SetRecords(1000, 1, 2);
    for (int i = 0; i < 1000; ++i) {
        channel.codes[2 * i] = -i;
        channel.codes[2 * i + 1] = i;
    }
    channel.decimated = true;
    display.width = 100;
    display.span = 1000.0;
    auto trace = MakeTrace();
    trace->SetDrawStyle(0); // decimated data force bars
    POINT* points = nullptr;
    int32_t* counts = nullptr;
    ASSERT_EQ(trace->ComputePoints(&points, &counts, 0.0, 1000.0, 100), 200);
    EXPECT_EQ(counts, nullptr);
    EXPECT_EQ(trace->GetDrawStyle(), 1);
    for (int c = 0; c < 100; ++c) {
        // Column c: values 20c..20c+19, the pairs of samples 10c..10c+9.
        EXPECT_EQ(points[2 * c].x, c);
        // Column 0 holds codes -9 to 9, which is rows 499.1 to 500.9; both are rounded down,
        // giving 499 and 500.
        EXPECT_EQ(points[2 * c].y, 499 - c) << c;
        EXPECT_EQ(points[2 * c + 1].y, 500 + c) << c;
    }
}

TEST_F(TraceFixture, SparseRecordIsSmoothedOnePointPerColumn)
{
    SetRecords(100, 1);
    for (int i = 0; i < 100; ++i)
        channel.codes[i] = static_cast<int32_t>(std::lround(300 * std::sin(i / 7.0)));
    display.width = 1000;
    display.span = 100.0;
    auto trace = MakeTrace();
    trace->SetDrawStyle(0);
    POINT* points = nullptr;
    int32_t* counts = nullptr;
    // Sample n sits at column 10n: columns 0 .. 989 between the first and the last sample.
    ASSERT_EQ(trace->ComputePoints(&points, &counts, 0.0, 100.0, 1000), 990);
    EXPECT_EQ(counts, nullptr);
    for (int x = 0; x < 990; ++x)
        ASSERT_EQ(points[x].x, x);
    // The curve has to pass through the samples themselves: column 10n shows sample n's own row.
    // Sample 99 belongs to column 990, which is not returned, so the loop ends at 98.
    for (int n = 0; n < 99; ++n)
        EXPECT_EQ(points[10 * n].y, trace->CodeToY(channel.codes[n], 1000)) << n;
}

TEST_F(TraceFixture, SparseRecordWiderThanTheWindowReachesBothEdges)
{
    SetRecords(100, 1);
    for (int i = 0; i < 100; ++i)
        channel.codes[i] = (i % 2) ? 200 : -200;
    display.width = 500;
    display.leftTime = 20.5;
    display.span = 50.0;
    // At 10 columns a second, the left edge of 20.5 falls midway between samples 20 and 21. Style
    // 0 fills the window's columns and stops at its edges; style 1 returns one point per sample
    // here, including the neighbour outside each edge, so that a line joining them reaches the
    // border.
    for (int style : {0, 1}) {
        auto trace = MakeTrace();
        trace->SetDrawStyle(style);
        POINT* points = nullptr;
        int32_t* counts = nullptr;
        const int n = trace->ComputePoints(&points, &counts, 20.5, 70.5, 500);
        ASSERT_GT(n, 2) << style;
        if (style == 0) {
            EXPECT_EQ(n, 500);
            EXPECT_EQ(points[0].x, 0);
            EXPECT_EQ(points[n - 1].x, 499);
        } else {
            // Samples 20 .. 71 at columns -5, 5, ..., 495, 505: the point past the right edge is kept.
            EXPECT_EQ(n, 52);
            EXPECT_EQ(points[0].x, -5);
            EXPECT_EQ(points[n - 1].x, 505);
        }
    }
}

TEST_F(TraceFixture, RecordStartAlignmentShiftsByTheStoredOffset)
{
    SetRecords(100, 1);
    channel.info.preTriggerSamples = 50;
    for (int i = 0; i < 100; ++i)
        channel.codes[i] = 10 * i;
    display.width = 100;
    display.span = 100.0;
    auto trace = MakeTrace(1);
    POINT* points = nullptr;
    int32_t* counts = nullptr;
    ASSERT_EQ(trace->ComputePoints(&points, &counts, 0.0, 100.0, 100), 100);
    // The 50 samples before the trigger take 50 columns at this scale. The two offsets have
    // opposite signs: pixels are negative where time is positive.
    EXPECT_EQ(trace->GetPixelOffset(), -50);
    EXPECT_DOUBLE_EQ(trace->GetTimeOffset(), 50.0);
    EXPECT_EQ(display.stylePages, 1);
    // Sample 0 (50 s before the trigger) now draws at column 0.
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[0].y, 500);
    EXPECT_EQ(points[1].y, 501);
    EXPECT_EQ(points[2 * 99].x, 99);
    trace->ComputePoints(&points, &counts, 0.0, 100.0, 100);
    // The style page hears of the offset once; painting again with the same offset leaves it
    // alone.
    EXPECT_EQ(display.stylePages, 1);

    auto fromTrigger = MakeTrace(0);
    ASSERT_GT(fromTrigger->ComputePoints(&points, &counts, 0.0, 100.0, 100), 0);
    EXPECT_EQ(fromTrigger->GetPixelOffset(), 0);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[0].y, 500 + 50); // sample 50, at the trigger
}

TEST_F(TraceFixture, NothingToDrawGivesNoPoints)
{
    POINT* points = nullptr;
    int32_t* counts = nullptr;
    display.width = 100;
    display.span = 100.0;
    {
        auto trace = MakeTrace(); // no data at all
        EXPECT_EQ(trace->ComputePoints(&points, &counts, 0.0, 100.0, 100), 0);
    }
    SetRecords(100, 1);
    auto trace = MakeTrace();
    EXPECT_EQ(trace->ComputePoints(&points, &counts, 0.0, 100.0, 0), 0);
    channel.info.samplePeriod = 0.0;
    EXPECT_EQ(trace->ComputePoints(&points, &counts, 0.0, 100.0, 100), 0);
    channel.info.samplePeriod = 1.0;
    display.leftTime = 1e300; // far off to the right
    // 1e300 is finite but far beyond any 64-bit sample index, so the range has to be judged before
    // it is turned into an integer.
    EXPECT_EQ(trace->ComputePoints(&points, &counts, 1e300, 2e300, 100), 0);
    display.leftTime = 0.0;

    // A fetch holds the buffer: the paint gives up within its short wait.
    std::unique_lock<std::shared_timed_mutex> writer(channel.mutex);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(trace->ComputePoints(&points, &counts, 0.0, 100.0, 100), 0);
    // The writer lets go only after the paint: the bound tells a paint that gave up from one that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    writer.unlock();
    // The same request now succeeds, so the 0 above came from the held lock and not from the data.
    EXPECT_EQ(trace->ComputePoints(&points, &counts, 0.0, 100.0, 100), 100);
}

TEST_F(TraceFixture, PointStorageIsReusedAtEqualWidthAndStyle)
{
    SetRecords(10000, 1);
    display.span = 10000.0;
    auto trace = MakeTrace();
    POINT* first = nullptr;
    POINT* again = nullptr;
    int32_t* counts = nullptr;
    display.width = 500;
    ASSERT_GT(trace->ComputePoints(&first, &counts, 0.0, 10000.0, 500), 0);
    ASSERT_GT(trace->ComputePoints(&again, &counts, 0.0, 10000.0, 500), 0);
    // The points belong to the trace, and a call with another width or style may replace them.
    // Pointers from before such a call are therefore only compared below, never read.
    EXPECT_EQ(first, again);
    display.width = 2000;
    POINT* wider = nullptr;
    EXPECT_EQ(trace->ComputePoints(&wider, &counts, 0.0, 10000.0, 2000), 2000);
    EXPECT_NE(wider, first);
    EXPECT_EQ(wider[2 * 1999].x, 1999);
    display.width = 500;
    POINT* narrower = nullptr;
    EXPECT_EQ(trace->ComputePoints(&narrower, &counts, 0.0, 10000.0, 500), 500);
    EXPECT_NE(narrower, wider);
    POINT* mean = nullptr;
    trace->SetDrawStyle(0);
    EXPECT_EQ(trace->ComputePoints(&mean, &counts, 0.0, 10000.0, 500), 500);
    EXPECT_NE(mean, narrower);
    EXPECT_EQ(counts, nullptr);
}

TEST_F(TraceFixture, BoardTraceVisibilityMovesTheSystemCountOnce)
{
    {
        auto trace = MakeTrace();
        // Construction already counts as a show. Repeating a setting must not reach the system,
        // because its count only moves up or down and a second show would need a second hide.
        EXPECT_EQ(system.shown, 1);
        EXPECT_EQ(channel.signalUpdates, 1);
        trace->SetVisible(true);
        EXPECT_EQ(system.calls, 1);
        trace->SetVisible(false);
        EXPECT_EQ(system.shown, 0);
        trace->SetVisible(false);
        EXPECT_EQ(system.calls, 2);
        EXPECT_FALSE(trace->IsShown());
        trace->SetVisible(true);
        EXPECT_TRUE(trace->IsShown());
        channel.active = false;
        EXPECT_FALSE(trace->IsShown());
        channel.active = true;
    }
    EXPECT_EQ(system.shown, 0); // destroying a shown trace hides it first
    // The four calls are construction, hide, show and destruction; making the channel inactive and
    // active again adds none.
    EXPECT_EQ(system.calls, 4);

    channel.boardFed = false; // a file channel
    {
        auto trace = MakeTrace();
        trace->SetVisible(false);
        trace->SetVisible(true);
    }
    EXPECT_EQ(system.calls, 4);
}

TEST_F(TraceFixture, DestroyingATraceUnchecksItsRangeParameters)
{
    FakeTraceRange range;
    range.bufferLock = &channel.mutex;
    channel.range = &range;
    channel.rangeCookie = display.GetRangeCookie();
    MakeTrace().reset();
    EXPECT_EQ(range.uncheckAll, 1);
    EXPECT_EQ(range.unlockedCalls, 0) << "the range reads the buffer: only under its lock";
    channel.rangeCookie = 0; // a range for another cookie is not this display's
    MakeTrace().reset();
    EXPECT_EQ(range.uncheckAll, 1);

    // A buffer a writer keeps: the trace still goes, leaving the parameters as they are.
    channel.rangeCookie = display.GetRangeCookie();
    auto trace = MakeTrace();
    // The first promise makes sure the writer has the lock before the trace is destroyed. The
    // second is kept only after reset returns, so a destructor that waited without limit would
    // hang the test.
    std::promise<void> held, done;
    std::thread writer([&] {
        channel.mutex.lock();
        held.set_value();
        done.get_future().wait();
        channel.mutex.unlock();
    });
    held.get_future().wait();
    trace.reset();
    done.set_value();
    writer.join();
    EXPECT_EQ(range.uncheckAll, 1);
    EXPECT_EQ(range.unlockedCalls, 0);
}

TEST_F(TraceFixture, RowsBackToCodesAndTheCursorsSampleRow)
{
    SetRecords(8, 2);
    for (int i = 0; i < 16; ++i)
        channel.codes[i] = 100 * i - 700;
    auto trace = MakeTrace();
    struct Case {
        int row;
        int code;
    };
    // RowToCode inverts 500 + code / 10: row 731 gives (731 - 500) x 10 = 2310. Codes beyond the
    // resolution of 1000 are not cut off, so row 0 is -5000.
    const Case cases[] = {{0, -5000}, {250, -2500}, {500, 0}, {731, 2310}, {1000, 5000}};
    for (const Case& c : cases) {
        EXPECT_EQ(trace->RowToCode(c.row), c.code) << c.row;
        EXPECT_EQ(trace->CodeToY(trace->RowToCode(c.row), 1000), c.row) << c.row;
        EXPECT_DOUBLE_EQ(trace->YToValueDivisions(c.row), 5.0 - c.row / 100.0);
    }
    trace->SetCurrentRecord(1);
    // The index is relative to the current record: sample 3 of record 1 is element 11 of the
    // buffer, code 400, on row 540.
    EXPECT_EQ(trace->GetSampleRowAt(3), 500 + (100 * 11 - 700) / 10);
    EXPECT_EQ(trace->GetSampleRowAt(-5), 500 + (100 * 8 - 700) / 10); // before the record: its first sample
}

TEST_F(TraceFixture, RecordChangesTriggerSignAndRedraws)
{
    SetRecords(8, 3);
    auto trace = MakeTrace();
    // Asking clears the flag, so a change is reported once. A new trace starts with it set.
    EXPECT_TRUE(trace->HasRecordChanged());
    EXPECT_FALSE(trace->HasRecordChanged());
    trace->SetCurrentRecord(2);
    EXPECT_TRUE(trace->HasRecordChanged());
    EXPECT_FALSE(trace->HasRecordChanged());

    int32_t level = 100;
    // The level is changed in place: its sign flips for data that are not inverted and stays for
    // inverted data, so the second call leaves -100 alone.
    trace->AdjustTriggerLevelSign(level);
    EXPECT_EQ(level, -100);
    channel.info.dataInverted = true;
    trace->AdjustTriggerLevelSign(level);
    EXPECT_EQ(level, -100);

    // Each of the four setters redraws at once, counted from here because earlier calls may have
    // redrawn too. Without a window the new width is still stored, but nothing is redrawn.
    const int before = display.redraws;
    trace->SetDrawStyle(0);
    trace->SetConnectDots(false);
    trace->SetPenStyle(2);
    trace->SetPenWidth(3);
    EXPECT_EQ(display.redraws, before + 4);
    display.window = false;
    trace->SetPenWidth(1);
    EXPECT_EQ(display.redraws, before + 4);
    EXPECT_EQ(trace->GetPenWidth(), 1);
}
