// A display on the simulated board worked with the mouse, the wheel and its commands: the time
// base within its limits, zooming, trigger alignment and the drags of cursors, zero lines and the
// trigger mark, checked on the display's state and on what it draws.
#include "draw_fakerange.h"
#include "recording_window.h"
#include "draw_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "model/ZTSteppedVariable.h"
#include "model/ZTSystemServices.h"
#include "ui/tooltip.h"
#include "uicore/command.h"
#include "uicore/message.h"
#include "uicore/recording_ui.h"
#include "uicore/timer.h"
#include "views/ZTDisplayAxis.h"
#include "views/ZTViewServices.h"

namespace {

// Drives a shown display through Qt events sent to its viewport. Each test starts at 10 us a
// division with the left edge at -50 us, so the ten divisions span 100 us, one pixel is 0.2 us and
// time 0 lies at x = 250. The columns and times in the tests follow from this.
class MouseFixture : public DrawFixture {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp only returns from that function; the macro makes
        // this one return too, before it uses a display that may not exist.
        ASSERT_NO_FATAL_FAILURE(DrawFixture::SetUp());
        display->show();
        // The plot is the viewport: size the display so that the viewport is 500 x 400.
        for (int i = 0; i < 3; ++i) {
            // The space around the viewport can change with the size itself, for example when a
            // scroll bar comes or goes, so it is measured again on each pass after the layout has
            // settled.
            const QSize extra = display->size() - display->viewport()->size();
            display->resize(QSize(kWidth, kHeight) + extra);
            QApplication::processEvents();
        }
        ASSERT_EQ(display->viewport()->size(), QSize(kWidth, kHeight));
        ASSERT_EQ(display->GetPlotWidthPx(), kWidth);
        display->SetTimeBase(10e-6f);
        // SetTimeBase picks the step and ApplyTimeBase carries it over to the visible span. The
        // left edge is set last, because it is checked against that new span.
        display->ApplyTimeBase();
        display->SetLeftEdge(-50e-6);
        ASSERT_DOUBLE_EQ(display->GetLeftTime(), -50e-6);
    }

    // `button` is the one that caused the event and `buttons` are those held after it, so a move
    // passes NoButton and a release leaves its own button out of `buttons`. sendEvent handles the
    // event before it returns, so the tests can check the display straight away.
    void Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, QPointF(at), display->viewport()->mapToGlobal(QPointF(at)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(display->viewport(), &event);
    }
    // A left-button drag from one point to another, in `steps` moves.
    void Drag(QPoint from, QPoint to, Qt::MouseButtons extra = Qt::NoButton, int steps = 4)
    {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton | extra);
        // Multiplying before dividing keeps rounding from adding up: from x = 100 to 250 the moves
        // land on 138, 175, 213 and exactly 250. The `extra` buttons are only reported as held;
        // they get no press event of their own.
        for (int i = 1; i <= steps; ++i)
            Mouse(QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton | extra);
        Mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, extra);
    }
    // `angle` is in Qt's eighths of a degree, where 120 is one notch of a common wheel; smaller
    // values stand for finer wheels.
    void Wheel(int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF at(100, 100);
        QWheelEvent event(at, display->viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(display->viewport(), &event);
    }
    // The assertion ends only this helper, so a test goes on after a command that was not handled.
    void Run(uint32_t id)
    {
        ASSERT_TRUE(display->runCommand(zt::ui::CommandId{id}));
    }
    // Asks the display for a command's state as a menu or toolbar would. An empty result equals
    // neither 0 nor 1, so a command whose check was never set fails either comparison.
    std::optional<int> Check(uint32_t id)
    {
        zt::ui::CmdUI ui{zt::ui::CommandId{id}};
        EXPECT_TRUE(display->runUpdate(ui));
        return ui.check();
    }
    std::string ToolTipTextOrEmpty() const { return display->GetToolTip() ? display->GetToolTipText() : std::string(); }
    // Counts from the start of the test, so the expected numbers in a test are running totals.
    size_t Beeps() const { return ui.callsOf(zt::ui::RecordedCall::Kind::Beep).size(); }

    // Made with the fixture object, before SetUp runs. GoogleTest builds a new fixture for each
    // test, so no recorded call carries over.
    zt::ui::RecordingUiServices ui;
};

// Both lists end with a repeated value: that last step is refused, leaves the time base as it was
// and gives the one beep counted after the loop.
TEST_F(MouseFixture, TimeBaseStepsStopAtTheirLimitsWithABeep)
{
    // 100 ns samples, 100 us of data: down to 50 ns (2 x 50 ns covers a sample), up to 100 us.
    const float down[] = {5e-6f, 2e-6f, 1e-6f, 500e-9f, 200e-9f, 100e-9f, 50e-9f, 50e-9f};
    for (float expect : down) {
        display->TimeBaseDown(1);
        // The time base is kept in single precision, so it is compared as a float; against a
        // double literal such as 50e-9 the rounding would show.
        EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), expect);
    }
    EXPECT_EQ(Beeps(), 1u);
    display->SetTimeBase(10e-6f);
    display->ApplyTimeBase();
    const float up[] = {20e-6f, 50e-6f, 100e-6f, 100e-6f};
    for (float expect : up) {
        display->TimeBaseUp(1);
        EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), expect);
    }
    EXPECT_EQ(Beeps(), 2u);
    // The window grew with the steps: at 100 us a division it spans 1 ms.
    EXPECT_DOUBLE_EQ(display->GetVisibleSpan(), display->GetTimeBase() * 10);

    // No shown trace: nothing to zoom out over.
    display->HideTrace(Trace(0));
    display->HideTrace(Trace(1));
    display->SetTimeBase(10e-6f);
    display->ApplyTimeBase();
    display->TimeBaseUp(1);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 10e-6f);
    EXPECT_EQ(Beeps(), 3u);
    // With no trace shown the click is refused like the step before it: one more beep, and the
    // tool does not stay armed.
    EXPECT_EQ(display->ZoomOutAt(10, 10), ztaxis::kModeIdle);
    EXPECT_EQ(Beeps(), 4u);
}

// The other channel keeps its 100 ns samples, so the test shows that the longest period sets the
// limit. Two divisions must cover one sample: 2 x 1 us just covers 2 us, while the next step, 2 x
// 500 ns, would not.
TEST_F(MouseFixture, SamplePeriodOfTheSlowestChannelLimitsZoomingIn)
{
    // Channel 1 sampled every 2 us.
    auto& samples = storage[0];
    samples.assign(kSamples, 0);
    buffers[0] = board.Give(0, SyntheticInfo(samples, kSamples, kTrigger, 1, 1, 2000000));
    // The buffer was exchanged behind the display's back; this pass over the shown traces lets it
    // pick up the new sample period.
    display->UpdateTimeRange();
    EXPECT_DOUBLE_EQ(display->GetLargestSamplePeriod(), 2e-6);
    display->SetTimeBase(2e-6f);
    display->ApplyTimeBase();
    display->TimeBaseDown(1);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 1e-6f);
    EXPECT_EQ(Beeps(), 0u);
    display->TimeBaseDown(1);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 1e-6f);
    EXPECT_EQ(Beeps(), 1u);
}

TEST_F(MouseFixture, ZoomBandKeepsTimeZeroOrCentresOnTheBand)
{
    // Left -50 us, 100 us span: x = 200..300 is -10 us .. +10 us around time 0.
    EXPECT_EQ(display->ZoomToSpan(200, 0, 300, 400), ztaxis::kModeIdle);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 2e-6f);
    EXPECT_NEAR(display->GetLeftTime(), -10e-6, 1e-10) << "time 0 kept its column";

    // A band away from time 0: the new window is centred on the band's middle.
    display->SetTimeBase(10e-6f);
    display->ApplyTimeBase();
    display->SetLeftEdge(-50e-6);
    // x = 50..150 is -40 us .. -20 us, again 2 us a division. The middle is -30 us, and half of
    // the 20 us window to its left gives -40 us.
    EXPECT_EQ(display->ZoomToSpan(50, 0, 150, 400), ztaxis::kModeIdle);
    EXPECT_NEAR(display->GetLeftTime(), -40e-6, 1e-10);

    // Narrower than two samples a division: one step in, the tool stays armed.
    display->SetTimeBase(100e-9f);
    display->ApplyTimeBase();
    // At 100 ns a division the window is 1 us and one pixel is 2 ns, far too narrow a band to fill
    // the window with. The left edge plays no part here, so it is not set again.
    EXPECT_EQ(display->ZoomToSpan(250, 0, 251, 400), ztaxis::kModeZoomInArmed);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 50e-9f);
    EXPECT_EQ(Beeps(), 0u);
    // At the limit the step is refused with a beep and the tool disarms.
    EXPECT_EQ(display->ZoomToSpan(250, 0, 251, 400), ztaxis::kModeIdle);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 50e-9f);
    EXPECT_EQ(Beeps(), 1u);
}

TEST_F(MouseFixture, ZoomOutAtAClickKeepsTimeZerosColumn)
{
    display->SetTimeBase(10e-6f);
    display->ApplyTimeBase();
    display->SetLeftEdge(-20e-6); // time 0 at x = 100
    // The window doubles to 200 us, or 0.4 us a pixel, so time 0 stays at x = 100 with the left
    // edge at -40 us. Keeping the clicked column instead, 60 us at x = 400, would have given -100
    // us.
    EXPECT_EQ(display->ZoomOutAt(400, 100), ztaxis::kModeZoomOutArmed);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 20e-6f);
    EXPECT_NEAR(display->GetLeftTime(), -40e-6, 1e-10);
    EXPECT_EQ(ztdraw::TimeToColumn(0.0, display->GetLeftTime(), display->GetVisibleSpan(), kWidth), 100);
}

TEST_F(MouseFixture, TriggerAlignmentCommandsAndTheirChecks)
{
    struct Case {
        uint32_t id;
        double left;
    };
    // The three commands put time 0 at the left edge, in the centre and at the right edge of the
    // 100 us window.
    const Case cases[] = {{32924, 0.0}, {32925, -50e-6}, {32926, -100e-6}};
    for (const Case& c : cases) {
        Run(c.id);
        EXPECT_NEAR(display->GetLeftTime(), c.left, 1e-10) << c.id; // the time base is a float
        // All three are asked after each command, so a check left over from the previous alignment
        // would show up.
        for (const Case& other : cases)
            EXPECT_EQ(Check(other.id), other.id == c.id ? 1 : 0) << c.id << " shows " << other.id;
    }
}

TEST_F(MouseFixture, AllDataInsideTheWindowBringsAnOffScreenTriggerToTheCentre)
{
    display->SetTimeBase(20e-6f); // 200 us window over 100 us of data
    display->ApplyTimeBase();
    display->SetLeftEdge(10e-6);
    // A left edge of 10 us would put time 0 outside the window. As the window is wide enough for
    // all the data, the request is replaced by half the span: -100 us.
    EXPECT_NEAR(display->GetLeftTime(), -100e-6, 1e-10);
    display->SetLeftEdge(-30e-6); // on screen: left alone
    EXPECT_NEAR(display->GetLeftTime(), -30e-6, 1e-10);
    // Data longer than the window: an off-screen trigger stays off screen.
    display->SetTimeBase(5e-6f);
    display->ApplyTimeBase();
    display->SetLeftEdge(10e-6);
    // The window is now 50 us, shorter than the data, so the requested edge is taken as it is;
    // otherwise one could not scroll through the later samples.
    EXPECT_NEAR(display->GetLeftTime(), 10e-6, 1e-10);
}

TEST_F(MouseFixture, DraggingTheTriggerMarkMovesTimeZero)
{
    display->SetLeftEdge(-20e-6); // time 0 at x = 100
    // Aligning to the left first makes sure that the centre command is unchecked, so its check at
    // the end must come from the drag. The command also moves the left edge to 0, which is why it
    // is set back to -20 us before dragging.
    Run(32924);
    EXPECT_EQ(Check(32925), 0);
    display->SetLeftEdge(-20e-6);
    Drag({100, 50}, {250, 50});
    // Column 250 is the middle of the 500 pixels, so dropping the mark there equals the centre
    // alignment, check included.
    EXPECT_DOUBLE_EQ(display->GetLeftTime(), -display->GetVisibleSpan() / 2);
    EXPECT_EQ(Check(32925), 1);
    EXPECT_EQ(display->GetMouseMode(), ztaxis::kModeIdle);
    // The scroll bar follows the left edge.
    EXPECT_EQ(display->scrollInfo(Qt::Horizontal).pos, -50) << "units of a tenth of a division";
}

TEST_F(MouseFixture, DraggingACursorMovesItAndInTrackModeBoth)
{
    display->SetCursorTime(0, 10e-6);  // x = 300
    display->SetCursorTime(1, -30e-6); // x = 100
    // 50 pixels are 10 us. The second drag starts at x = 350, where the first one left the cursor,
    // and in track mode the same 10 us is added to both cursors.
    Drag({300, 50}, {350, 50});
    EXPECT_NEAR(display->GetGraphicCursor(0)->GetTime(), 20e-6, 1e-10);
    EXPECT_NEAR(display->GetGraphicCursor(1)->GetTime(), -30e-6, 1e-10);
    display->SetTrackMode(true);
    Drag({350, 50}, {400, 50});
    EXPECT_NEAR(display->GetGraphicCursor(0)->GetTime(), 30e-6, 1e-10);
    EXPECT_NEAR(display->GetGraphicCursor(1)->GetTime(), -20e-6, 1e-10);
}

// Eight divisions over 400 rows make 50 rows each, and positions grow downwards. The drags run at
// x = 50, clear of the trigger mark at x = 250, which could otherwise be grabbed.
TEST_F(MouseFixture, DraggingAZeroLineSetsThePositionAndWithTheRightButtonMovesAll)
{
    // Trace 1's zero line at row 200 (position 0), trace 2's at row 300 (position 2).
    EXPECT_EQ(Trace(0)->ValueToY(0.0), 200);
    EXPECT_EQ(Trace(1)->ValueToY(0.0), 300);
    // 100 rows up are two divisions, from 0 to -2. Grabbing the line also selects its channel in
    // the system.
    Drag({50, 200}, {50, 100});
    EXPECT_DOUBLE_EQ(Trace(0)->GetPosition(), -2.0);
    EXPECT_DOUBLE_EQ(Trace(1)->GetPosition(), 2.0);
    EXPECT_EQ(system->GetSelectedChannel(), card->GetChannel(0));
    // Held right button: the other trace moves by the same amount.
    Drag({50, 100}, {50, 150}, Qt::RightButton);
    EXPECT_DOUBLE_EQ(Trace(0)->GetPosition(), -1.0);
    EXPECT_DOUBLE_EQ(Trace(1)->GetPosition(), 3.0);
}

TEST_F(MouseFixture, ZoomToolBandIsDrawnAndZoomsAndDisarmsOnLeave)
{
    Run(32910);
    EXPECT_EQ(Check(32910), 1);
    // Qt reports this shape for a cursor made from a pixmap, here the tool's own.
    EXPECT_EQ(display->viewport()->cursor().shape(), Qt::BitmapCursor);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(display->viewport(), &leave);
    EXPECT_EQ(display->GetMouseMode(), ztaxis::kModeIdle);
    EXPECT_EQ(Check(32910), 0);

    Run(32910);
    // Taken with the tool armed again but no button pressed, so the two pictures differ by the
    // band alone.
    const QImage before = Render();
    Mouse(QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, {200, 60}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(display->GetMouseMode(), ztaxis::kModeZoomBand);
    const QImage band = Render();
    int left = 0, right = 0;
    for (int y = 0; y < kHeight; ++y) {
        // The edges are dotted, so only part of the rows can change; a quarter of the height is
        // enough to tell an edge from stray pixels. The right edge is looked for at column 199,
        // the last one inside a band that ends at 200.
        left += band.pixel(100, y) != before.pixel(100, y);
        right += band.pixel(199, y) != before.pixel(199, y);
    }
    EXPECT_GT(left, kHeight / 4) << "the band's dotted left edge";
    EXPECT_GT(right, kHeight / 4) << "the band's dotted right edge";
    Mouse(QEvent::MouseButtonRelease, {200, 60}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(display->GetMouseMode(), ztaxis::kModeIdle);
    // x = 100..200 is -30 us .. -10 us, so 2 us a division; time 0 is outside the band, and the
    // window is centred on -20 us.
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 2e-6f);
    EXPECT_NEAR(display->GetLeftTime(), -30e-6, 1e-10);
}

TEST_F(MouseFixture, WheelStepsTheTimeBaseInWholeNotches)
{
    Wheel(120);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 20e-6f);
    Wheel(-120);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 10e-6f);
    // Three quarters of a notch change nothing, but they are kept: the next 30 completes 120 and
    // gives one step.
    for (int i = 0; i < 3; ++i)
        Wheel(30);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 10e-6f);
    Wheel(30);
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 20e-6f);

    // With Ctrl the main window gets the vertical-scale steps instead: away from the operator its
    // Ctrl+F4 (one step larger), towards the operator its Ctrl+F3 (one step smaller).
    RecordingWindow main;
    const zt::ui::WindowHandle previous = zt::ui::mainWindowHandle();
    zt::ui::setMainWindowHandle(main.handle());
    Wheel(120, Qt::ControlModifier);
    Wheel(-120, Qt::ControlModifier);
    // Put back before the first ASSERT, which can leave the test early and would then leave the
    // handle of a destroyed local window in place.
    zt::ui::setMainWindowHandle(previous);
    ASSERT_EQ(main.messages.size(), 2u);
    EXPECT_EQ(main.messages[0].msg, zt::ui::msg::Command);
    EXPECT_EQ(zt::ui::loWord(main.messages[0].wParam), 33144u);
    EXPECT_EQ(zt::ui::loWord(main.messages[1].wParam), 33145u);
    // Still the value from before the two Ctrl notches, so they did not reach the time base.
    EXPECT_FLOAT_EQ(static_cast<float>(display->GetTimeBase()), 20e-6f);
}

TEST_F(MouseFixture, CursorShapeFollowsTheHitUnderTheMouse)
{
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    };
    // The points are on trace 1's zero line, on the trigger mark at time 0, and on empty plot.
    const Case cases[] = {{{50, 200}, Qt::SizeVerCursor}, {{250, 50}, Qt::SizeHorCursor}, {{50, 50}, Qt::ArrowCursor}};
    for (const Case& c : cases) {
        Mouse(QEvent::MouseMove, c.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(display->viewport()->cursor().shape(), c.shape) << c.at.x() << "," << c.at.y();
    }
    Run(32911);
    Mouse(QEvent::MouseMove, {50, 200}, Qt::NoButton, Qt::NoButton);
    // An armed tool goes first: the same point on the zero line gave the vertical size cursor
    // above.
    EXPECT_EQ(display->viewport()->cursor().shape(), Qt::BitmapCursor);
}

TEST_F(MouseFixture, ScrollBarsMoveTheWindowAndTheTraces)
{
    // Horizontal: one line is a tenth of a division.
    display->onScroll(Qt::Horizontal, zt::ui::sb::LineRight, 0);
    // One tenth of 10 us moves the left edge by 1 us.
    EXPECT_NEAR(display->GetLeftTime(), -49e-6, 1e-10);
    display->onScroll(Qt::Horizontal, zt::ui::sb::Right, 0);
    // At the far right the left edge stops at 41 us, so the window still holds the last 9 us
    // before 50 us instead of scrolling past the data.
    EXPECT_NEAR(display->GetLeftTime(), 50e-6 - 9e-6, 1e-10);
    // Vertical: every shown trace moves by the change in tenths of a division.
    const double p0 = Trace(0)->GetPosition();
    const double p1 = Trace(1)->GetPosition();
    const int v0 = display->GetVertPosition();
    display->onScroll(Qt::Vertical, zt::ui::sb::PageDown, 0);
    // The size of a page is left to the display; the test only ties the change of the scroll
    // position to the traces, ten units to a division. Scrolling down lowers the positions, so the
    // traces move up.
    const int moved = display->GetVertPosition() - v0;
    EXPECT_GT(moved, 0);
    EXPECT_NEAR(Trace(0)->GetPosition(), p0 - moved / 10.0, 1e-9);
    EXPECT_NEAR(Trace(1)->GetPosition(), p1 - moved / 10.0, 1e-9);
    const zt::ui::ScrollInfo bar = display->scrollInfo(Qt::Vertical);
    EXPECT_GE(bar.pos, bar.min);
    // As with a Windows scroll bar, the thumb takes up a page, so the highest position it can
    // reach is max - page + 1.
    EXPECT_LE(bar.pos, bar.max - bar.page + 1);
}

TEST_F(MouseFixture, DraggingTheLowReferenceAboveTheHighOneSwapsTheirRoles)
{
    ZTTrace* trace = Trace(0);
    IZTTraceChannel* channel = trace->GetChannel();
    const double unitFactor = channel->GetInfo().unitFactor;
    zt::com::ComPtr<FakeRange> range(new FakeRange);
    range->limits = true;
    // The full span from row 350 up to row 50; levels at a quarter, half and three quarters.
    range->minValue = static_cast<double>(trace->YToValue(350)) * 1e-6 / unitFactor;
    range->maxValue = static_cast<double>(trace->YToValue(50)) * 1e-6 / unitFactor;
    range->fractions[1] = 0.25;
    range->fractions[2] = 0.5;
    range->fractions[3] = 0.75;
    // Only the first trace gets a range, so only its reference lines can be hit.
    ZTSetDrawRangeSource([&](const ZTDisplay&, const ZTTrace& t) {
        return &t == trace ? zt::com::ComPtr<IRange>(range.get()) : zt::com::ComPtr<IRange>();
    });
    trace->SetDisplayFlag(0, 1);
    // Gives the row where a reference line is drawn now. It reads the level from the range each
    // time, so it follows both drags and changes of role.
    const auto row = [&](int type) {
        double level = 0.0;
        EXPECT_EQ(range->get_ReferenceValue(static_cast<enumRefType>(type), &level), S_OK);
        return trace->ValueToY(level * unitFactor);
    };
    const int low = row(1);
    const int high = row(3);
    // The span is 300 rows: a quarter up from 350 is row 275 and three quarters is row 125. One
    // row of tolerance allows for rounding.
    ASSERT_NEAR(low, 275, 1);
    ASSERT_NEAR(high, 125, 1);

    Mouse(QEvent::MouseButtonPress, {400, low}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(display->GetMouseMode(), ztaxis::kModeDragReference);
    EXPECT_EQ(display->GetReferenceTrace(), trace);
    // From about row 275 the moves pass the middle line near 200 and then the high one near 125,
    // one neighbour at a time, so the roles change in two separate steps.
    for (int y = low - 40; y >= 80; y -= 40)
        Mouse(QEvent::MouseMove, {400, y}, Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, {400, 80}, Qt::NoButton, Qt::LeftButton);
    // The dragged line is now the high one and still under the mouse; the others moved down a role.
    EXPECT_EQ(display->GetDraggedReference(), 3);
    EXPECT_NEAR(row(3), 80, 1);
    // The old middle level is now the low one and the old high level the middle one; their places
    // on the screen have not changed.
    EXPECT_DOUBLE_EQ(range->fractions[1], 0.5);
    EXPECT_DOUBLE_EQ(range->fractions[2], 0.75);
    EXPECT_EQ(ToolTipTextOrEmpty().rfind("High: ", 0), 0u) << "the tip names the dragged line's new role";
    Mouse(QEvent::MouseButtonRelease, {400, 80}, Qt::LeftButton, Qt::NoButton);

    // With the right button held all three move together by the dragged one's change.
    const double before[4] = {0, range->fractions[1], range->fractions[2], range->fractions[3]};
    Mouse(QEvent::MouseButtonPress, {400, row(2)}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(display->GetDraggedReference(), 2);
    // The right button joins only after the line was grabbed. 30 rows down of 300 lower the
    // fraction by about 0.1. row(2) is worked out before the event is sent, so it is still the row
    // of the press.
    Mouse(QEvent::MouseMove, {400, row(2) + 30}, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    const double by = range->fractions[2] - before[2];
    EXPECT_LT(by, -0.05);
    EXPECT_NEAR(range->fractions[1] - before[1], by, 1e-12);
    EXPECT_NEAR(range->fractions[3] - before[3], by, 1e-12);
    Mouse(QEvent::MouseButtonRelease, {400, 0}, Qt::LeftButton, Qt::NoButton);
}

// Records the bar calls the display makes through the system services.
class BarCalls : public ZTSystemServices {
public:
    void SelectChannelBar(ZTChannel* channel) override { selected.push_back(channel); }
    void UpdateTimeBasePage(zt::ui::View* view) override { timeBasePages.push_back(view); }
    // Kept in call order and with repeats, so a test sees how often a bar was told as well as
    // what.
    std::vector<ZTChannel*> selected;
    std::vector<zt::ui::View*> timeBasePages;
};

TEST_F(MouseFixture, BarsHearOfTheGrabbedChannelAndTheNewTimeBase)
{
    BarCalls bars;
    ZTSetSystemServices(&bars);
    Drag({50, 300}, {50, 280});
    // One entry for the whole drag: the bar hears of the channel when the line is grabbed, not on
    // each of the four moves.
    EXPECT_EQ(bars.selected, std::vector<ZTChannel*>{card->GetChannel(1)});
    Wheel(120);
    Run(32911);
    Mouse(QEvent::MouseButtonPress, {50, 50}, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, {50, 50}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(display->GetMouseMode(), ztaxis::kModeZoomOutArmed);
    // `bars` is local, so it is unregistered before it goes out of scope. The checks before this
    // point are EXPECTs, which do not leave the test early.
    ZTSetSystemServices(nullptr);
    // The wheel notch and the zoom-out click give one entry each, and the zero-line drag none. The
    // outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(bars.timeBasePages, (std::vector<zt::ui::View*>{display, display}));
}

// Adds a clock that the test moves by hand, so the hiding of the tip can be checked to the
// millisecond without waiting.
class ToolTipFixture : public MouseFixture {
protected:
    void SetUp() override
    {
        // Installed before the base SetUp brings up the display, so that the timers of its tip run
        // on the manual clock from the start.
        zt::ui::setTimers(&timers);
        ASSERT_NO_FATAL_FAILURE(MouseFixture::SetUp());
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base is taken down while the manual clock is still in place,
        // and only then is the pointer to this fixture's member withdrawn.
        MouseFixture::TearDown();
        zt::ui::setTimers(nullptr);
    }
    // Null when the display has no tip, so tests that go on to use the window assert on it first.
    zt::ui::TipWindow* Tip() const { return display->GetToolTip() ? display->GetToolTip()->window() : nullptr; }
    // Delivers the timer messages the manual clock posted.
    void Advance(uint64_t ms)
    {
        timers.advance(ms);
        QApplication::processEvents();
        ui.pumpPendingMessages();
    }

    zt::ui::ManualTimers timers;
};

TEST_F(ToolTipFixture, TriggerDragShowsTheCentreTimeAtTheMouse)
{
    ASSERT_NE(Tip(), nullptr);
    // The tip window exists from the start and stays hidden until something is grabbed.
    EXPECT_FALSE(Tip()->isVisible());
    display->SetLeftEdge(-20e-6); // time 0 at x = 100
    Mouse(QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(Tip()->isVisible());
    EXPECT_EQ(Tip()->tipText(), display->GetCenterTimeText());
    EXPECT_EQ(Tip()->tipBkColor(), display->GetGridColor());
    // The tip sits 15 pixels right of and below the mouse: (100, 50) gives (115, 65).
    EXPECT_EQ(Tip()->pos(), display->viewport()->mapToGlobal(QPoint(115, 65)));
    Mouse(QEvent::MouseMove, {250, 50}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Tip()->tipText(), display->GetCenterTimeText()) << "the text follows the drag";
    EXPECT_EQ(Tip()->pos(), display->viewport()->mapToGlobal(QPoint(265, 65)));
    Mouse(QEvent::MouseButtonRelease, {250, 50}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(Tip()->isVisible());
    // Letting go stops the tip's timer as well; a running one would still be counted here.
    EXPECT_EQ(timers.activeCount(), 0u);
}

TEST_F(ToolTipFixture, ZeroLineDragShowsTheChannelInItsColourAndHidesAfterThreeSeconds)
{
    // The description names the card: a 300-character card name makes it long.
    std::string longName;
    while (longName.size() < 300)
        longName += "board ";
    card->SetName(longName);
    Mouse(QEvent::MouseButtonPress, {50, 200}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(Tip()->isVisible());
    std::string name, description, scale, range, when;
    card->GetChannel(0)->GetName(&name);
    card->GetChannel(0)->GetDescription(&description, false);
    Trace(0)->GetVerticalScaleText(&scale);
    card->GetChannel(0)->GetInputRangeText(&range);
    card->GetChannel(0)->GetAcquisitionTimeText(3, &when);
    // Built from the channel's and the trace's own texts, so the test fixes the order and the
    // labels of the lines but not the wording of each value.
    EXPECT_EQ(Tip()->tipText(), name + ": \n" + description + "\nV.Scale: " + scale + "\nInput Range: " + range +
                                    "\nTrig at: " + when);
    EXPECT_EQ(Tip()->tipBkColor(), kColor1);
    EXPECT_EQ(Tip()->maxTipWidth(), 135);
    // The limit applies to the text; the margins on both sides and a little slack for the frame
    // come on top.
    EXPECT_LE(Tip()->width(), 135 + 2 * Tip()->margin() + 20) << "the long description wraps";
    EXPECT_GT(Tip()->height(), 4 * Tip()->fontMetrics().height()) << "into several lines";

    // Held still: three seconds after the last text the next tick hides the tip and stops.
    EXPECT_EQ(timers.activeCount(), 1u);
    // At exactly three seconds the tip is still up, since the time has to be exceeded; a tick
    // within the next 500 ms then hides it.
    Advance(3000);
    EXPECT_TRUE(Tip()->isVisible());
    Advance(500);
    EXPECT_FALSE(Tip()->isVisible());
    EXPECT_EQ(timers.activeCount(), 0u);
    Mouse(QEvent::MouseButtonRelease, {50, 200}, Qt::LeftButton, Qt::NoButton);
}

TEST_F(ToolTipFixture, DisplayOptionHintSwitchesTipsAndAFailedTipLeavesAWorkingDisplay)
{
    struct Off : IZTViewServices {
        bool GetShowToolTip() const override { return false; }
    } off;
    display->SetLeftEdge(-20e-6);
    Mouse(QEvent::MouseButtonPress, {100, 50}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(Tip()->isVisible());
    // Kept aside because Tip() gives null once the display has dropped its tip, and the window is
    // still to be checked.
    zt::ui::TipWindow* window = Tip();
    ZTSetViewServices(&off);
    // The hint makes the display ask the view services again, in the middle of a drag. The
    // replacement is in place only for this call, so the second hint, after the release, finds
    // tips allowed and makes a new one.
    display->onUpdate(nullptr, ZT_HINT_DISPLAY_OPTION, nullptr);
    ZTSetViewServices(nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(display->GetToolTip(), nullptr);
    Mouse(QEvent::MouseButtonRelease, {250, 50}, Qt::LeftButton, Qt::NoButton);
    display->onUpdate(nullptr, ZT_HINT_DISPLAY_OPTION, nullptr);
    EXPECT_NE(display->GetToolTip(), nullptr);

    // A display whose tip could not be made drags without one.
    zt::ui::TrackingToolTip::failNextCreations(1);
    auto* second = new ZTDisplay();
    system->addView(second);
    second->OnCreate();
    EXPECT_EQ(second->GetToolTip(), nullptr);
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).size(), 1u);
    // This display is never shown, so no resize event gives it a plot size. The height comes
    // before the width here.
    second->ResizePlot(kHeight, kWidth, nullptr);
    second->SetTimeBase(10e-6f);
    second->ApplyTimeBase();
    second->SetLeftEdge(-20e-6);
    // The events go straight to the handler instead of through a viewport, and with no window on
    // screen the global position simply repeats the local one.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 50), QPointF(100, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    second->onMouse(&press);
    QMouseEvent move(QEvent::MouseMove, QPointF(250, 50), QPointF(250, 50), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    second->onMouse(&move);
    EXPECT_DOUBLE_EQ(second->GetLeftTime(), -second->GetVisibleSpan() / 2);
    // Taken off the system's views before it is deleted, so the system does not keep a pointer to
    // it.
    second->detachFromDocument();
    delete second;
}

} // namespace
