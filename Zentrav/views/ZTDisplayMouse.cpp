// A display's mouse, wheel and scroll bars: the time base stepped within its limits, zooming,
// trigger alignment, scrolling, and the drags of cursors, positions, the trigger point and the
// reference levels. The rules themselves live in ZTDisplayAxis; this file feeds them from the
// display's traces and turns their answers into changes of the display.
//
// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "vornbuffer.h"
#include "vornranges.h"

#include "views/ZTDisplay.h"

#include "views/ZTChildFrm.h"
#include "views/ZTDisplayAxis.h"
#include "views/ZTDisplayDraw.h"
#include "views/ZTStatusBar.h"
#include "views/ZTViewServices.h"

#include "model/ZTChannel.h"
#include "model/ZTSteppedVariable.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "uicore/command.h"
#include "uicore/message.h"
#include "uicore/timer.h"
#include "ui/tooltip.h"
#include "win/sinks.h"

#include <QBitmap>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A magnifier with a plus (zoom in) or a minus (zoom out), hot spot in the lens's centre.
QCursor ZoomCursor(bool in)
{
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    {
        // The braces end the painter before the pixmap is used for the cursor; a pixmap should not
        // be copied while it is being painted on.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, false);
        // The wide white strokes go first and the black ones on top, leaving a white rim that
        // keeps the lens visible on a dark plot.
        p.setPen(QPen(Qt::white, 3));
        p.drawEllipse(QPoint(12, 12), 8, 8);
        p.drawLine(18, 18, 28, 28);
        p.setPen(QPen(Qt::black, 1));
        p.drawEllipse(QPoint(12, 12), 8, 8);
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(18, 18, 28, 28);
        // This bar alone is the minus; the upright one added for zooming in makes it a plus.
        p.drawLine(8, 12, 16, 12);
        if (in)
            p.drawLine(12, 8, 12, 16);
    }
    // The hot spot (12, 12) is the centre of the circle drawn above, so the two must move
    // together.
    return QCursor(picture, 12, 12);
}

const QCursor& ZoomInCursor()
{
    // Made on first use, not at program start, since a QPixmap needs the GUI application to exist.
    static const QCursor cursor = ZoomCursor(true);
    return cursor;
}

const QCursor& ZoomOutCursor()
{
    static const QCursor cursor = ZoomCursor(false);
    return cursor;
}

// The display's commands of the mouse tools and of trigger alignment.
constexpr zt::ui::CommandId kCmdZoomIn{32910};
constexpr zt::ui::CommandId kCmdZoomOut{32911};
constexpr zt::ui::CommandId kCmdTriggerLeft{32924};
constexpr zt::ui::CommandId kCmdTriggerCenter{32925};
constexpr zt::ui::CommandId kCmdTriggerRight{32926};
// The main window's vertical-scale steps of the wheel with Ctrl (its Ctrl+F3 and Ctrl+F4): towards
// the operator one step smaller per division, away one step larger.
constexpr uint32_t kCmdScaleTowards = 33145;
constexpr uint32_t kCmdScaleAway = 33144;

// One notch of an ordinary wheel in Qt's units, eighths of a degree: 15 degrees are 120.
constexpr int kWheelStep = 120;

// The tip sits this far right of and below the mouse.
constexpr QPoint kTipOffset{15, 15};
// The wide limit is for a channel's several lines of text, the narrow one for the other tips.
constexpr int kWideTip = 135;
constexpr int kNarrowTip = 75;

// The modes that show a tool tip while the button is down. The zoom band is left out, as it has no
// tip.
bool IsDrag(int mode)
{
    return mode == ztaxis::kModeDragPosition || mode == ztaxis::kModeDragTrigger || mode == ztaxis::kModeDragCursor ||
           mode == ztaxis::kModeDragReference;
}

} // namespace

void ZTDisplay::BuildMouseCommands()
{
    // Choosing the armed tool again puts it away. Arming one tool replaces the other, because both
    // share m_mouseMode.
    on(kCmdZoomIn, [this] {
        m_mouseMode = m_mouseMode == ztaxis::kModeZoomInArmed ? ztaxis::kModeIdle : ztaxis::kModeZoomInArmed;
        ApplyMouseCursor(ztaxis::kHitNone);
    });
    on(kCmdZoomOut, [this] {
        m_mouseMode = m_mouseMode == ztaxis::kModeZoomOutArmed ? ztaxis::kModeIdle : ztaxis::kModeZoomOutArmed;
        ApplyMouseCursor(ztaxis::kHitNone);
    });
    on(kCmdTriggerLeft, [this] { TriggerLeftAlign(); });
    on(kCmdTriggerCenter, [this] { TriggerCenterAlign(); });
    on(kCmdTriggerRight, [this] { TriggerRightAlign(); });
    CommandTarget::onUpdate(kCmdZoomIn, [this](zt::ui::CmdUI& ui) {
        ui.enable(true);
        // The button also stays down while the band is being drawn, as that is the same tool in
        // use.
        ui.setCheck(m_mouseMode == ztaxis::kModeZoomInArmed || m_mouseMode == ztaxis::kModeZoomBand ? 1 : 0);
    });
    CommandTarget::onUpdate(kCmdZoomOut, [this](zt::ui::CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(m_mouseMode == ztaxis::kModeZoomOutArmed ? 1 : 0);
    });
    // The exact comparison works because the align commands compute the same product. With 1 ms
    // per division and 10 divisions the three edges are 0, -5 ms and -10 ms; for the first, -0.0
    // compares equal to 0.0. An edge that scrolling has moved off these values shows no check.
    const auto checkLeft = [this](zt::ui::CmdUI& ui, double multiple) {
        ui.enable(true);
        ui.setCheck(m_leftTime == -GetTimeBase() * GetHorzDivisions() * multiple ? 1 : 0);
    };
    CommandTarget::onUpdate(kCmdTriggerLeft, [checkLeft](zt::ui::CmdUI& ui) { checkLeft(ui, 0.0); });
    CommandTarget::onUpdate(kCmdTriggerCenter, [checkLeft](zt::ui::CmdUI& ui) { checkLeft(ui, 0.5); });
    CommandTarget::onUpdate(kCmdTriggerRight, [checkLeft](zt::ui::CmdUI& ui) { checkLeft(ui, 1.0); });
}

// ---- time base ----

double ZTDisplay::GetLargestSamplePeriod() const
{
    // The slowest shown trace decides. Shown traces without a channel do not count, and if none
    // counts the result is the smallest positive double instead of 0.
    double largest = 0.0;
    bool any = false;
    for (ZTTrace* trace : m_traces)
        if (trace->IsShown() && trace->GetChannel()) {
            any = true;
            largest = std::max(largest, trace->GetChannel()->GetInfo().samplePeriod);
        }
    return any ? largest : std::numeric_limits<double>::denorm_min();
}

// Judges a value without changing the time base. The callers step the variable first, ask here,
// and step back when refused.
bool ZTDisplay::CheckTimeBase(float secondsPerDivision, bool zoomOut, bool beep)
{
    const bool allowed =
        ztaxis::TimeBaseAllowed(secondsPerDivision, zoomOut, GetLargestSamplePeriod(), m_earliestStart, m_latestEnd);
    if (!allowed && beep)
        zt::win::beep(kZTTraceLimitBeep);
    return allowed;
}

// Call this after the time base has changed. m_visibleSpan must still hold the old span when the
// left edge is rescaled, as the rule works from old and new span together; it is replaced only
// after that. UpdateHorzScrollBar may then move the edge once more to keep it within limits.
void ZTDisplay::ApplyTimeBase(bool recentre, bool recentreOnX, double x)
{
    const double span = GetTimeBase() * GetHorzDivisions();
    m_leftTime = ztaxis::RescaledLeftEdge(m_leftTime, m_visibleSpan, span, recentre, recentreOnX, x);
    m_visibleSpan = span;
    UpdateHorzScrollBar();
    invalidate();
}

// A larger time per division, so a step out. When refused, the step is undone and the unchanged
// span is applied again.
void ZTDisplay::TimeBaseUp(int)
{
    const double t0 = GetTimeBase();
    const double l0 = m_leftTime;
    m_timeBase->StepUp();
    if (!CheckTimeBase(m_timeBase->GetValue(), true, true))
        m_timeBase->StepDown();
    ApplyTimeBase(true, false, l0 + t0 * GetHorzDivisions() * 0.5);
}

// The counterpart of TimeBaseUp, checked as a step in (zoomOut false).
void ZTDisplay::TimeBaseDown(int)
{
    const double t0 = GetTimeBase();
    const double l0 = m_leftTime;
    m_timeBase->StepDown();
    if (!CheckTimeBase(m_timeBase->GetValue(), false, true))
        m_timeBase->StepUp();
    ApplyTimeBase(true, false, l0 + t0 * GetHorzDivisions() * 0.5);
}

// Turns the band's columns into a time base and returns the mouse mode to go on with; the rows
// play no part. With the left edge at -5 ms, a span of 10 ms, 500 pixels and 10 divisions, columns
// 100 to 200 run from -3 ms to -1 ms, which makes 0.2 ms per division.
int ZTDisplay::ZoomToSpan(int x1, int, int x2, int)
{
    const int w = GetPlotWidthPx();
    if (w <= 0)
        return ztaxis::kModeIdle;
    if (x2 < x1)
        std::swap(x1, x2);
    const double d = GetHorzDivisions();
    const double t1 = m_leftTime + m_visibleSpan * x1 / w;
    const double tb = ((m_leftTime + m_visibleSpan * x2 / w) - t1) / d;
    int mode = ztaxis::kModeIdle;
    // The first try is silent because there is a fallback: a band too narrow, such as a click
    // without a drag, steps in once and leaves the tool armed for the next click.
    if (CheckTimeBase(static_cast<float>(tb), false, false)) {
        m_timeBase->SetValue(static_cast<float>(tb));
    } else {
        m_timeBase->StepDown();
        mode = ztaxis::kModeZoomInArmed;
    }
    // Checks the value the variable now really holds, on both routes, and beeps this time. If that
    // is refused, one step back up ends the zooming with the tool put away.
    if (!CheckTimeBase(m_timeBase->GetValue(), false, true)) {
        m_timeBase->StepUp();
        mode = ztaxis::kModeIdle;
    }
    // The centre passed is half a new window right of t1, so that the window begins where the band
    // began. In the example above that is -3 ms + 1 ms = -2 ms.
    ApplyTimeBase(true, true, t1 + GetTimeBase() * d * 0.5);
    ZTGetSystemServices().UpdateTimeBasePage(this);
    return mode;
}

// The tool stays armed for further clicks until a step is refused at the limit; then the step is
// undone, nothing is redrawn and the mode returns to idle.
int ZTDisplay::ZoomOutAt(int, int)
{
    // The click only says where: time 0 keeps its column, as for every other step out.
    m_timeBase->StepUp();
    if (!CheckTimeBase(m_timeBase->GetValue(), true, true)) {
        m_timeBase->StepDown();
        return ztaxis::kModeIdle;
    }
    ApplyTimeBase(false, false, 0.0);
    ZTGetSystemServices().UpdateTimeBasePage(this);
    return ztaxis::kModeZoomOutArmed;
}

// ---- trigger alignment and horizontal scrolling ----

void ZTDisplay::SetLeftEdge(double seconds)
{
    // The edge is set before the scroll bar is updated, because that update reads it and may clamp
    // it.
    m_leftTime = seconds;
    UpdateHorzScrollBar();
    invalidate();
}

void ZTDisplay::TriggerLeftAlign() { SetLeftEdge(0.0); }
// The trigger is time 0, so half a window before it puts it in the middle: at 2 ms per division
// and 10 divisions the left edge is -10 ms.
void ZTDisplay::TriggerCenterAlign() { SetLeftEdge(-GetTimeBase() * GetHorzDivisions() * 0.5); }
void ZTDisplay::TriggerRightAlign() { SetLeftEdge(-GetTimeBase() * GetHorzDivisions()); }

// Skipped without a child frame or a status bar, or while the bar is hidden.
void ZTDisplay::RedrawPositionPane()
{
    if (ZTChildFrm* child = GetChildFrame())
        if (ZTStatusBar* bar = child->GetStatusBar(); bar && bar->isVisible())
            bar->DrawPositionPane(nullptr);
}

void ZTDisplay::RedrawCursorPanes()
{
    if (ZTChildFrm* child = GetChildFrame())
        if (ZTStatusBar* bar = child->GetStatusBar(); bar && bar->isVisible())
            bar->DrawCursorPanes(nullptr);
}

// Does more than set the bar: it can also change m_leftTime, so call it after any change of the
// span, the data limits or the left edge, and before the repaint.
void ZTDisplay::UpdateHorzScrollBar()
{
    const int d = static_cast<int>(GetHorzDivisions());
    const ztaxis::HorzScroll s = ztaxis::ComputeHorzScroll(m_visibleSpan, m_earliestStart, m_latestEnd, d);
    m_scrollUnit = s.unit;
    // Written as a negation so that NaN is caught as well. Bar and left edge then stay as they
    // were.
    if (!(s.unit > 0.0))
        return;
    // The bar's range always exceeds its page (one division of data stays on screen at either
    // end), so "everything fits" is taken as the data being no longer than the window: the
    // trigger then comes back when it is off the plot.
    if (m_latestEnd - m_earliestStart <= m_visibleSpan) {
        const double span = GetTimeBase() * d;
        // Time 0 is on the plot while the left edge lies between -span and 0. With a span of 10 ms
        // a left edge of 3 ms is past the trigger, so the edge goes to -5 ms, which centres it.
        if (m_leftTime > 0.0 || m_leftTime < -span)
            m_leftTime = -span * 0.5;
    }
    // Without data there is nothing to scroll through: the left edge stays where it was put.
    if (m_latestEnd > m_earliestStart)
        m_leftTime = ztaxis::ClampLeftEdge(m_leftTime, s);
    // The thumb is placed from the edge as clamped above, and the position pane is redrawn after
    // that so it shows the final value.
    setScrollInfo(Qt::Horizontal, s.rangeMin, s.rangeMax, s.page, ztaxis::HorzBarPosition(m_leftTime, s));
    RedrawPositionPane();
}

// ---- vertical scrolling ----

void ZTDisplay::UpdateVertScrollBar()
{
    // Hidden traces do not widen the scroll range.
    std::vector<double> ranges;
    for (ZTTrace* trace : m_traces)
        if (trace->IsShown())
            ranges.push_back(trace->GetRangeInDivisions());
    const int v = static_cast<int>(GetVertDivisions());
    const ztaxis::VertExtent e = ztaxis::ComputeVertExtent(ranges, v);
    // The same clamp as the bar's own actions: a wider one would put the thumb outside its range.
    const int p = ztaxis::ClampVertPosition(m_vertPosition, e, v);
    // Nothing has changed, so the bar is left alone. The traces are not moved in this method at
    // all; that happens in onScroll.
    if (e.max == m_vertExtentMax && e.min == m_vertExtentMin && p == m_vertPosition)
        return;
    // Stored because onScroll works with this extent, the one the visible bar was set up with.
    m_vertExtentMax = e.max;
    m_vertExtentMin = e.min;
    m_vertPosition = p;
    const ztaxis::VertBar bar = ztaxis::VertBarFor(p, e, v);
    setScrollInfo(Qt::Vertical, bar.min, bar.max, bar.page, bar.pos);
}

void ZTDisplay::onScroll(Qt::Orientation o, int code, std::int64_t trackPos)
{
    // Marks the end of an action whose movement has already been handled.
    if (code == zt::ui::sb::EndScroll)
        return;
    if (o == Qt::Horizontal) {
        const int d = static_cast<int>(GetHorzDivisions());
        // Computed afresh, since the stored scroll unit alone does not hold the range and page
        // needed here.
        const ztaxis::HorzScroll s = ztaxis::ComputeHorzScroll(m_visibleSpan, m_earliestStart, m_latestEnd, d);
        if (!(s.unit > 0.0))
            return;
        m_scrollUnit = s.unit;
        m_leftTime = ztaxis::LeftEdgeAfterScroll(code, trackPos, m_leftTime, s, d);
        setScrollPos(Qt::Horizontal, ztaxis::HorzBarPosition(m_leftTime, s));
        RedrawPositionPane();
        invalidate();
        return;
    }
    const int v = static_cast<int>(GetVertDivisions());
    const ztaxis::VertExtent e{m_vertExtentMax, m_vertExtentMin};
    const int p0 = m_vertPosition;
    const int p = ztaxis::VertPositionAfterScroll(code, trackPos, p0, e, v);
    m_vertPosition = p;
    setScrollPos(Qt::Vertical, ztaxis::VertBarFor(p, e, v).pos);
    // Bar positions are tenths of a division. From 5 to 15 every shown trace moves by -1.0, one
    // division up, as positions grow downwards. At the end of the range p equals p0 and nothing
    // moves.
    if (p != p0) {
        const double by = (p0 - p) / 10.0;
        // Loops over a copy, so a change of m_traces caused by SetPosition cannot upset the
        // iteration.
        for (ZTTrace* trace : std::vector<ZTTrace*>(m_traces))
            if (trace->IsShown())
                trace->SetPosition(trace->GetPosition() + by);
    }
    invalidate();
    InvalidateLeftBar();
}

// ---- hit test ----

int ZTDisplay::HitTest(int x, int y, ZTTrace** traceOut, int* objectOut)
{
    // Collects the rows and columns of everything that can be grabbed and leaves the decision to
    // ztaxis::HitTest. It is more than a query: a zero line hit selects that channel in the system
    // and a reference hit sets m_referenceTrace, on mere mouse moves and for the context menu as
    // well.
    const int w = GetPlotWidthPx();
    ztaxis::HitState state;
    std::vector<ZTTrace*> shown;
    for (int c = 0; c < 2; ++c)
        if (m_cursors[c] && m_cursors[c]->IsShown() && m_visibleSpan > 0.0)
            state.cursorColumns[static_cast<size_t>(c)] =
                ztdraw::TimeToColumn(m_cursors[c]->GetTime(), m_leftTime, m_visibleSpan, w);
    for (ZTTrace* trace : m_traces) {
        if (!trace->IsShown())
            continue;
        // `shown` and `state.traces` get one entry each per shown trace, so the index that comes
        // back in the hit fits both. A `continue` between the two would break this.
        shown.push_back(trace);
        ztaxis::HitTrace hit;
        // Set only while zero lines are switched on; otherwise the trace has no zero row to be
        // hit.
        if (m_zeroLines)
            hit.zeroRow = trace->ValueToY(0.0);
        if (trace->GetDisplayFlag(0))
            if (zt::com::ComPtr<IRange> range = ZTGetDrawRange(*this, *trace)) {
                const double unitFactor = trace->GetChannel() ? trace->GetChannel()->GetInfo().unitFactor : 1.0;
                const enumRefType kinds[3] = {rtHighReference, rtLowReference, rtMiddleReference};
                std::array<int, 3> rows{};
                bool ok = true;
                for (int i = 0; i < 3 && ok; ++i) {
                    double level = 0.0;
                    // One failed read ends the loop and drops all three rows, so the trace has
                    // either a full set of reference lines to grab or none.
                    ok = SUCCEEDED(range->get_ReferenceValue(kinds[i], &level));
                    rows[static_cast<size_t>(i)] = trace->ValueToY(level * unitFactor);
                }
                if (ok)
                    hit.referenceRows = rows;
            }
        state.traces.push_back(hit);
    }
    if (m_visibleSpan > 0.0)
        state.triggerColumn = ztdraw::TimeToColumn(0.0, m_leftTime, m_visibleSpan, w);
    const ztaxis::Hit hit = ztaxis::HitTest(state, x, y);
    ZTTrace* trace = hit.trace >= 0 ? shown[static_cast<size_t>(hit.trace)] : nullptr;
    if (hit.code == ztaxis::kHitZeroLine)
        if (ZTSystem* system = GetSystem(); system && ChannelOf(trace))
            system->SetSelectedChannel(ChannelOf(trace));
    // Kept after the call because DragReference and the tool tip need to know whose level is
    // meant; it lasts until another reference is hit or the mouse leaves.
    if (hit.code == ztaxis::kHitReference)
        m_referenceTrace = trace;
    if (traceOut)
        *traceOut = trace;
    if (objectOut)
        *objectOut = hit.object;
    return hit.code;
}

// ---- reference levels ----

void ZTDisplay::ReorderReferenceLevels(double fraction)
{
    // Reads the three levels, lets the axis rule place the dragged one at `fraction`, and writes
    // all three back. A failed read returns before anything is written.
    if (!m_referenceTrace)
        return;
    zt::com::ComPtr<IRange> range = ZTGetDrawRange(*this, *m_referenceTrace);
    if (!range)
        return;
    std::array<double, 3> fractions{};
    for (int t = ztaxis::kRefLow; t <= ztaxis::kRefHigh; ++t)
        if (FAILED(range->get_Reference(static_cast<enumRefType>(t), &fractions[static_cast<size_t>(t - 1)])))
            return;
    // The rule may hand back a different level from the one passed in, and the drag goes on with
    // that one. The array is indexed by level number minus 1, so the levels must run from 1 to 3.
    m_draggedReference = ztaxis::ReorderReferences(fractions, m_draggedReference, fraction);
    for (int t = ztaxis::kRefLow; t <= ztaxis::kRefHigh; ++t)
        range->put_Reference(static_cast<enumRefType>(t), fractions[static_cast<size_t>(t - 1)]);
}

void ZTDisplay::DragReference(int y, bool allThree)
{
    // Level 0 means that none is held; it is set whenever the mouse moves without a drag.
    if (!m_referenceTrace || m_draggedReference < ztaxis::kRefLow || m_draggedReference > ztaxis::kRefHigh)
        return;
    zt::com::ComPtr<IRange> range = ZTGetDrawRange(*this, *m_referenceTrace);
    if (!range)
        return;
    CalculateRefMethod method = crmMinMax;
    range->get_CalculateReferencesMethod(&method);
    double low = 0.0, high = 0.0;
    // Reference levels are fractions between a low and a high value. Which pair applies depends on
    // the range's method: the flat values for the histogram, the plain minimum and maximum
    // otherwise.
    const bool ok = method == crmHistogram
                        ? SUCCEEDED(range->get_MinFlatValue(&low)) && SUCCEEDED(range->get_MaxFlatValue(&high))
                        : SUCCEEDED(range->get_MinValue(&low)) && SUCCEEDED(range->get_MaxValue(&high));
    if (!ok)
        return;
    IZTTraceChannel* channel = m_referenceTrace->GetChannel();
    // Used as a divisor below, so 0 or a missing channel counts as 1.
    const double unitFactor = channel && channel->GetInfo().unitFactor != 0.0 ? channel->GetInfo().unitFactor : 1.0;
    // Undoes the scaling HitTest applies when it draws a level's row: there the level is
    // multiplied by the unit factor, here the value is divided by it.
    const double value = static_cast<double>(m_referenceTrace->YToValue(y)) * 1e-6 / unitFactor;
    // With low -1 and high 3, a value of 1 gives 0.5. A flat signal has no height to divide by and
    // gives 0. The result is not limited to 0..1 here.
    const double f = high == low ? 0.0 : (value - low) / (high - low);
    if (allThree) {
        double current = 0.0;
        if (FAILED(range->get_Reference(static_cast<enumRefType>(m_draggedReference), &current)))
            return;
        // All three levels shift by the same amount and keep their spacing: moving the held one
        // from 0.5 to 0.6 takes 0.9 to 1.0 and 0.1 to 0.2.
        const double by = f - current;
        for (int t : {ztaxis::kRefHigh, ztaxis::kRefMiddle, ztaxis::kRefLow}) {
            double r = 0.0;
            if (SUCCEEDED(range->get_Reference(static_cast<enumRefType>(t), &r)))
                range->put_Reference(static_cast<enumRefType>(t), r + by);
        }
    } else {
        ReorderReferenceLevels(f);
    }
    invalidate();
}

// ---- mouse ----

void ZTDisplay::ApplyMouseCursor(int hitCode)
{
    // The mode and the hit together decide the picture; callers pass kHitNone when nothing under
    // the mouse should count.
    switch (ztaxis::CursorFor(m_mouseMode, hitCode)) {
    case ztaxis::MouseCursor::ZoomIn: viewport()->setCursor(ZoomInCursor()); break;
    case ztaxis::MouseCursor::ZoomOut: viewport()->setCursor(ZoomOutCursor()); break;
    case ztaxis::MouseCursor::HorizontalMove: viewport()->setCursor(Qt::SizeHorCursor); break;
    case ztaxis::MouseCursor::VerticalMove: viewport()->setCursor(Qt::SizeVerCursor); break;
    case ztaxis::MouseCursor::Arrow: viewport()->setCursor(Qt::ArrowCursor); break;
    }
}

std::optional<Qt::CursorShape> ZTDisplay::cursorAt(QPoint point)
{
    // The cursor follows the hit the move is about to take; the move sets it (zoom pictures too).
    (void)point;
    return std::nullopt;
}

void ZTDisplay::onMouse(QMouseEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // Drags belong to the left button. The right one matters during a move, where it is read
        // from the event's button state.
        if (event->button() == Qt::LeftButton)
            OnMousePress(event);
        break;
    case QEvent::MouseButtonRelease:
        if (event->button() == Qt::LeftButton)
            OnMouseRelease(event);
        break;
    case QEvent::MouseMove: OnMouseMove(event); break;
    default: break;
    }
}

void ZTDisplay::OnMousePress(QMouseEvent* event)
{
    // From here on x and y count from the plot's corner, as HitTest and the time formulas expect.
    const int x = event->position().toPoint().x() - m_leftMargin;
    const int y = event->position().toPoint().y() - m_topMargin;
    if (m_mouseMode == ztaxis::kModeZoomInArmed) {
        m_bandAnchorX = x;
        m_bandAnchorY = y;
        m_lastMouseX = x;
        m_lastMouseY = y;
        m_mouseMode = ztaxis::kModeZoomBand;
    } else if (m_mouseMode == ztaxis::kModeZoomOutArmed) {
        // Zooming out acts on the press, so the release has nothing left to do for it.
        m_mouseMode = ZoomOutAt(x, y);
    } else {
        ZTTrace* trace = nullptr;
        int object = -1;
        // Tested again at the press itself, so the drag starts from what is under the mouse now
        // and not from the last move.
        switch (HitTest(x, y, &trace, &object)) {
        case ztaxis::kHitCursor:
            m_mouseMode = ztaxis::kModeDragCursor;
            m_draggedCursor = object;
            break;
        case ztaxis::kHitZeroLine:
            m_mouseMode = ztaxis::kModeDragPosition;
            // The trace that OnMouseMove will move and whose texts the tip shows.
            m_hotTrace = trace;
            ZTGetSystemServices().SelectChannelBar(ChannelOf(trace));
            break;
        case ztaxis::kHitTrigger: m_mouseMode = ztaxis::kModeDragTrigger; break;
        case ztaxis::kHitReference:
            m_mouseMode = ztaxis::kModeDragReference;
            m_draggedReference = object;
            break;
        default:
            m_mouseMode = ztaxis::kModeIdle;
            m_draggedCursor = -1;
            break;
        }
    }
    if (IsDrag(m_mouseMode) && m_toolTip) {
        // Must be set before UpdateToolTip, which takes an inactive tip as having nothing to say
        // and closes it.
        m_toolTipActive = true;
        m_toolTipTime = 0;
        m_toolTip->trackPosition(viewport()->mapToGlobal(event->position().toPoint() + kTipOffset));
        m_toolTip->activate(true);
        UpdateToolTip();
    }
    ApplyMouseCursor(m_lastHitCode);
    invalidate();
}

void ZTDisplay::OnMouseRelease(QMouseEvent* event)
{
    const int x = event->position().toPoint().x() - m_leftMargin;
    const int y = event->position().toPoint().y() - m_topMargin;
    if (m_mouseMode != ztaxis::kModeIdle)
        EndToolTip();
    if (m_mouseMode == ztaxis::kModeZoomBand) {
        // The corners are sorted, so a band drawn from right to left zooms like one drawn from
        // left to right. The mode returned decides whether the tool stays armed.
        m_mouseMode = ZoomToSpan(std::min(m_bandAnchorX, x), std::min(m_bandAnchorY, y), std::max(m_bandAnchorX, x),
                                 std::max(m_bandAnchorY, y));
        invalidate();
    } else if (m_mouseMode != ztaxis::kModeZoomOutArmed) {
        // Ends a drag. The armed zoom-out tool is exempt, so it survives the release of the click
        // that used it.
        m_mouseMode = ztaxis::kModeIdle;
        m_draggedCursor = -1;
    }
    ApplyMouseCursor(ztaxis::kHitNone);
}

void ZTDisplay::OnMouseMove(QMouseEvent* event)
{
    const int x = event->position().toPoint().x() - m_leftMargin;
    const int y = event->position().toPoint().y() - m_topMargin;
    const int w = GetPlotWidthPx();
    const int h = GetPlotHeightPx();
    const double v = GetVertDivisions();
    if (IsDrag(m_mouseMode) && m_toolTip) {
        // The tip follows the mouse; while a cursor is dragged it stays at the cursor.
        QPoint at(x, y);
        // The tip sits by the cursor's own row, five pixels up and left, kept within the plot
        // height: row 3 gives -2 and is clamped to 0.
        if (ZTGraphicCursor* cursor = GetGraphicCursor(m_draggedCursor);
            cursor && m_mouseMode == ztaxis::kModeDragCursor)
            at = QPoint(x - 5, std::clamp(cursor->GetRow() - 5, 0, std::max(h, 0)));
        m_toolTip->trackPosition(viewport()->mapToGlobal(at + QPoint(m_leftMargin, m_topMargin) + kTipOffset));
    }
    switch (m_mouseMode) {
    case ztaxis::kModeZoomBand:
        // The overlay draws the band; nothing is drawn on the window outside a paint.
        SetZoomBand(m_bandAnchorX, x);
        m_lastMouseY = y;
        invalidate();
        break;
    case ztaxis::kModeDragPosition:
        if (m_hotTrace && h > 0) {
            // Positions are divisions from the middle, growing downwards. With 8 divisions on 400
            // pixels, row 100 is 8 * 100 / 400 - 4 = -2, two divisions above the middle.
            const double position = v * y / h - v / 2.0;
            // Taken before SetPosition overwrites the old position; with the right button also
            // down, the other shown traces move by this same amount.
            const double by = position - m_hotTrace->GetPosition();
            m_hotTrace->SetPosition(position);
            if (event->buttons() & Qt::RightButton)
                for (ZTTrace* trace : std::vector<ZTTrace*>(m_traces))
                    if (trace != m_hotTrace && trace->IsShown())
                        trace->SetPosition(trace->GetPosition() + by);
            invalidate();
            InvalidateLeftBar();
        }
        break;
    case ztaxis::kModeDragTrigger:
        if (w > 0) {
            // Puts time 0 under the mouse: at column 100 of 500 with a span of 10 ms the left edge
            // becomes -2 ms. UpdateHorzScrollBar may then hold the edge at its limit, and the
            // trigger stops following.
            m_leftTime = -x * m_visibleSpan / w;
            UpdateHorzScrollBar();
            invalidate();
        }
        break;
    case ztaxis::kModeDragCursor:
        if (ZTGraphicCursor* cursor = GetGraphicCursor(m_draggedCursor); cursor && w > 0) {
            const double time = m_leftTime + x * m_visibleSpan / w;
            // Measured before the cursor moves. In track mode the other cursor, index 1 - dragged,
            // shifts by the same time, which keeps the distance between the two.
            const double by = time - cursor->GetTime();
            cursor->SetTime(time);
            if (m_trackMode)
                if (ZTGraphicCursor* other = GetGraphicCursor(1 - m_draggedCursor))
                    other->SetTime(other->GetTime() + by);
            RedrawCursorPanes();
            invalidate();
        }
        break;
    case ztaxis::kModeDragReference: DragReference(y, (event->buttons() & Qt::RightButton) != 0); break;
    default: {
        // No drag is going on, though a zoom tool may be armed. What the mouse was over is
        // forgotten first and found again by the hit test.
        m_hotTrace = nullptr;
        m_draggedReference = 0;
        ZTTrace* trace = nullptr;
        int object = -1;
        const int code = HitTest(x, y, &trace, &object);
        if (code == ztaxis::kHitZeroLine) {
            m_hotTrace = trace;
            // m_contextTrace still holds the trace from the previous move here, so moving from one
            // zero line to another repaints although the hit code stays the same.
            if (trace != m_contextTrace)
                invalidate();
        } else if (code == ztaxis::kHitReference) {
            m_draggedReference = object;
        }
        if (code != m_lastHitCode)
            invalidate();
        // Updated after the comparisons above, which need the previous values.
        m_lastHitCode = code;
        m_contextTrace = m_hotTrace;
        ApplyMouseCursor(code);
        break;
    }
    }
    if (IsDrag(m_mouseMode) && m_toolTip)
        UpdateToolTip();
    // While a band is drawn the last column stays as it was; the band's moving end is passed to
    // SetZoomBand instead.
    m_lastMouseX = m_mouseMode == ztaxis::kModeZoomBand ? m_lastMouseX : x;
    m_lastMouseY = y;
    m_leaveTracking = true;
}

void ZTDisplay::onMouseLeave()
{
    // Leaving the display ends whatever was going on, an armed zoom tool included, and forgets the
    // hot and reference traces.
    EndToolTip();
    m_leaveTracking = false;
    m_hotTrace = nullptr;
    m_draggedReference = 0;
    m_referenceTrace = nullptr;
    m_mouseMode = ztaxis::kModeIdle;
    m_draggedCursor = -1;
    ApplyMouseCursor(ztaxis::kHitNone);
    invalidate();
}

void ZTDisplay::onWheel(QWheelEvent* event)
{
    event->accept();
    // Fine wheels send parts of a notch, which add up across events: three deltas of 50 make 150,
    // one step with 30 left over. A large delta runs the loop several times.
    m_wheelRemainder += event->angleDelta().y();
    while (m_wheelRemainder >= kWheelStep || m_wheelRemainder <= -kWheelStep) {
        const bool away = m_wheelRemainder > 0;
        m_wheelRemainder += away ? -kWheelStep : kWheelStep;
        if (event->modifiers() & Qt::ControlModifier) {
            // The vertical scale belongs to the main window, so Ctrl sends it a command. Without a
            // main window the notch is used up with no effect.
            const zt::ui::WindowHandle main = zt::ui::mainWindowHandle();
            if (!main.isNull())
                zt::ui::send(main, zt::ui::msg::Command,
                             zt::ui::makeCommandWParam(away ? kCmdScaleAway : kCmdScaleTowards, 0), 0);
        } else {
            // Away from the operator means more time per division, a step out.
            if (away)
                TimeBaseUp(1);
            else
                TimeBaseDown(1);
            ZTGetSystemServices().UpdateTimeBasePage(this);
        }
    }
}

// ---- tool tips ----

void ZTDisplay::EnableToolTips(bool on)
{
    // m_toolTipWindow owns the tip; m_toolTip is a second pointer to it that doubles as the
    // switch. Null means tips are off, which the mouse code checks before using it.
    if (on) {
        m_toolTip = m_toolTipWindow.get();
        return;
    }
    if (m_toolTipWindow)
        m_toolTipWindow->activate(false);
    m_toolTipActive = false;
    m_toolTipTime = 0;
    m_toolTip = nullptr;
}

void ZTDisplay::EndToolTip()
{
    m_toolTipActive = false;
    if (m_toolTip)
        m_toolTip->activate(false);
    // The flag remembers whether a timer was set, so ending a tip twice does no harm.
    if (m_toolTipTimerRunning) {
        if (zt::ui::Timers* t = zt::ui::timers())
            t->killTimer(handle(), kToolTipTimer);
        m_toolTipTimerRunning = false;
    }
}

void ZTDisplay::UpdateToolTip()
{
    if (!m_toolTip)
        return;
    std::string text;
    uint32_t colour = GetGridColor();
    int width = kNarrowTip;
    // The first match below wins: the hot trace's channel, then a held reference level, then the
    // dragged cursor, then the trigger. Missing traces and cursors drop out as null.
    ZTChannel* hot = ChannelOf(m_hotTrace);
    ZTChannel* reference = ChannelOf(m_referenceTrace);
    ZTGraphicCursor* cursor = GetGraphicCursor(m_draggedCursor);
    if (m_toolTipActive && hot) {
        std::string part;
        hot->GetName(&text);
        hot->GetDescription(&part, false);
        text += ": \n" + part;
        if (hot->IsZoom()) {
            // Zoom channels have four texts of their own, fetched through member pointers in the
            // order shown; `part` is emptied before each so that nothing carries over.
            const std::pair<const char*, void (ZTChannel::*)(std::string*)> lines[] = {
                {"\nVirtual Trigger: ", &ZTChannel::GetVirtualTriggerText},
                {"\nFirst sample: ", &ZTChannel::GetFirstSampleText},
                {"\nLast sample: ", &ZTChannel::GetLastSampleText},
                {"\nTotal Length:", &ZTChannel::GetTotalLengthText},
            };
            for (const auto& [label, get] : lines) {
                part.clear();
                (hot->*get)(&part);
                text += label + part;
            }
        } else {
            part.clear();
            m_hotTrace->GetVerticalScaleText(&part);
            text += "\nV.Scale: " + part;
            part.clear();
            hot->GetInputRangeText(&part);
            text += "\nInput Range: " + part;
            part.clear();
            hot->GetAcquisitionTimeText(3, &part);
            text += "\nTrig at: " + part;
        }
        width = kWideTip;
        colour = hot->GetColor();
    } else if (m_toolTipActive && reference && m_draggedReference != 0) {
        reference->GetReferenceLevelText(&text, m_draggedReference, GetRangeCookie());
        colour = reference->GetColor();
    } else if (m_toolTipActive && m_mouseMode == ztaxis::kModeDragCursor && cursor) {
        std::string value;
        cursor->GetPositionText(&text);
        cursor->GetValueText(&value);
        text += ";\n" + value;
    } else if (m_toolTipActive && m_mouseMode == ztaxis::kModeDragTrigger) {
        text = GetCenterTimeText();
    } else {
        // Nothing to say: the tip ends without a timer.
        m_toolTipText.clear();
        m_toolTip->activate(false);
        m_toolTipTime = 0;
        return;
    }
    zt::ui::Timers* timers = zt::ui::timers();
    // Every update restarts the tip's life, so it stays up while the mouse keeps moving.
    m_toolTipTime = timers ? static_cast<int64_t>(timers->tickCount()) : 0;
    // The text is stored before updateText asks the tip window to refresh.
    m_toolTipText = text;
    m_toolTip->setMaxTipWidth(width);
    m_toolTip->setTipBkColor(colour);
    m_toolTip->updateText();
    if (timers) {
        timers->setTimer(handle(), kToolTipTimer, kToolTipPeriodMs);
        m_toolTipTimerRunning = true;
    }
}

void ZTDisplay::OnToolTipTimer()
{
    zt::ui::Timers* timers = zt::ui::timers();
    if (!timers)
        return;
    // Counted from the last update: a tip whose drag has stood still for longer than
    // kToolTipLifeMs is taken down, while the drag itself goes on.
    if (static_cast<int64_t>(timers->tickCount()) - m_toolTipTime > static_cast<int64_t>(kToolTipLifeMs))
        EndToolTip();
}
