/*
 * Works out the arithmetic behind a time-domain plot from plain values: time-base limits, scroll
 * ranges and positions, line hit tests, mouse shapes and the ordering of reference levels. Scroll
 * limits are computed first, as a HorzScroll or VertExtent, and then passed to the functions that
 * clamp a position, place the bar or apply a scroll code. Nothing is kept between calls, so limits
 * must be computed again when the span, data or divisions change.
 */
#include "views/ZTDisplayAxis.h"

#include "uicore/ids.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ztaxis {

namespace {

// The time base is kept in single precision: 1 ms per division is 1.00000005e-3 s. Limits are
// compared with this much slack so that a value equal to its limit counts as equal.
constexpr double kSinglePrecisionSlack = 1e-6;

} // namespace

int64_t ClampToInt64(double v)
{
    // Converting a NaN or out-of-range double to an integer is undefined in C++, so these cases
    // are settled before the cast.
    if (std::isnan(v))
        return 0;
    // 2^63 is exact in a double; anything at or above it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (v >= kLimit)
        return std::numeric_limits<int64_t>::max();
    // Strictly less, because -2^63 itself is a valid int64_t.
    if (v < -kLimit)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

bool TimeBaseAllowed(double T, bool zoomOut, double largestPeriod, double earliestStart, double latestEnd)
{
    // One division may cover the whole data length but no more; with zero length every positive T
    // is refused.
    if (zoomOut)
        return T <= (latestEnd - earliestStart) * (1.0 + kSinglePrecisionSlack);
    return 2.0 * T >= largestPeriod * (1.0 - kSinglePrecisionSlack);
}

double RescaledLeftEdge(double left, double oldSpan, double newSpan, bool recentre, bool onX, double x)
{
    // Scaling left with the span keeps time 0 at the same fraction of the width: left -2 in a span
    // of 10 becomes -4 in 20, both 20% in. A zero old span or a non-finite result leaves left as
    // it was.
    if (oldSpan != 0.0) {
        const double scaled = left * newSpan / oldSpan;
        if (std::isfinite(scaled))
            left = scaled;
    }
    // Time 0 is in the window only while -newSpan <= left <= 0.
    if (recentre && (left > 0.0 || left < -newSpan || (onX && (x < left || x > left + newSpan))))
        left = x - newSpan * 0.5;
    return left;
}

HorzScroll ComputeHorzScroll(double span, double earliestStart, double latestEnd, int divisions)
{
    HorzScroll s;
    const int d = std::max(divisions, 1);
    // A scroll unit is a tenth of a division. The limits keep d - 1 units of data in view: at lmin
    // the right edge lies that far past earliestStart.
    s.unit = span / (d * 10.0);
    s.lmin = earliestStart - span + (d - 1) * s.unit;
    s.lmax = latestEnd - (d - 1) * s.unit;
    // The divisions below need a positive, finite unit; lmin and lmax are already set for
    // clamping.
    if (!(s.unit > 0.0) || !std::isfinite(s.unit))
        return s;
    s.page = ClampToInt64(std::round(span / s.unit));
    s.rangeMin = ClampToInt64(std::trunc(s.lmin / s.unit - 0.5));
    // The range ends at the right edge of the last window, hence lmax + span.
    s.rangeMax = ClampToInt64(std::trunc((s.lmax + span) / s.unit + 0.5));
    return s;
}

// If the limits cross, lmax wins; std::clamp would be undefined there.
double ClampLeftEdge(double left, const HorzScroll& s) { return std::min(std::max(left, s.lmin), s.lmax); }

int64_t HorzBarPosition(double left, const HorzScroll& s)
{
    if (!(s.unit > 0.0))
        return 0;
    return ClampToInt64(std::round(left / s.unit));
}

double LeftEdgeAfterScroll(int code, int64_t trackPos, double left, const HorzScroll& s, int divisions)
{
    namespace sb = zt::ui::sb;
    switch (code) {
    case sb::LineLeft: left -= s.unit; break;
    case sb::LineRight: left += s.unit; break;
    // A page step is a tenth of the span, not the full window that s.page describes.
    case sb::PageLeft: left -= divisions * s.unit; break;
    case sb::PageRight: left += divisions * s.unit; break;
    case sb::ThumbTrack:
    case sb::ThumbPosition: left = static_cast<double>(trackPos) * s.unit; break;
    case sb::Left: left = s.lmin; break;
    case sb::Right: left = s.lmax; break;
    default: break;
    }
    // Clamping also applies to unknown codes, so a left edge already outside the limits is pulled
    // in.
    return ClampLeftEdge(left, s);
}

VertExtent ComputeVertExtent(const std::vector<double>& rangesInDivisions, int vertDivisions)
{
    const double half = vertDivisions / 2.0;
    double top = half;
    double bottom = -half;
    for (double r : rangesInDivisions) {
        if (!std::isfinite(r))
            continue;
        top = std::max(top, r);
        bottom = std::min(bottom, -r);
    }
    // Half a window is added beyond the largest range: 8 divisions and a range of 6 give +10 and
    // -10.
    return {top + half, bottom - half};
}

int ClampVertPosition(int p, const VertExtent& e, int vertDivisions)
{
    // Positions count tenths of a division from the centre. With 8 divisions and extents of ±8, p
    // runs from -40 to 40; an extent smaller than the window leaves only 0.
    const double lo = std::ceil(vertDivisions * 5.0 + e.min * 10.0);
    const double hi = std::floor(e.max * 10.0 - vertDivisions * 5.0);
    if (lo > hi)
        return 0;
    const double clamped = std::clamp(static_cast<double>(p), lo, hi);
    return static_cast<int>(std::clamp(clamped, -1e9, 1e9));
}

namespace {
// Bar position of a centred window, where p is 0: extents of ±8 with 8 divisions give -40, so a
// page of 80 covers -40 to 40.
double VertBarOffset(const VertExtent& e, int v) { return (e.max - e.min - v) * 5.0 + e.min * 10.0; }
} // namespace

VertBar VertBarFor(int p, const VertExtent& e, int vertDivisions)
{
    VertBar bar;
    bar.min = ClampToInt64(std::round(e.min * 10.0));
    bar.max = ClampToInt64(std::round(e.max * 10.0));
    bar.page = vertDivisions * 10;
    bar.pos = ClampToInt64(std::round(VertBarOffset(e, vertDivisions))) + p;
    return bar;
}

int VertPositionAfterScroll(int code, int64_t trackPos, int p, const VertExtent& e, int vertDivisions)
{
    namespace sb = zt::ui::sb;
    double next = p;
    switch (code) {
    case sb::LineUp: next = p - 1; break;
    case sb::LineDown: next = p + 1; break;
    case sb::PageUp: next = p - vertDivisions * 10.0; break;
    case sb::PageDown: next = p + vertDivisions * 10.0; break;
    case sb::Top: next = e.max * 10.0; break;
    case sb::Bottom: next = e.min * 10.0; break;
    case sb::ThumbPosition:
    case sb::ThumbTrack:
        // Inverse of VertBarFor; the offset must be rounded the same way in both, or the thumb
        // would drift from the position it sets.
        next = static_cast<double>(trackPos) - std::round(VertBarOffset(e, vertDivisions));
        break;
    default: break;
    }
    // Bounded before the cast so that a huge track position still fits an int.
    next = std::clamp(std::round(next), -1e9, 1e9);
    return ClampVertPosition(static_cast<int>(next), e, vertDivisions);
}

Hit HitTest(const HitState& state, int x, int y)
{
    static constexpr int kReferenceTypes[3] = {kRefHigh, kRefLow, kRefMiddle};
    // The first match wins, not the nearest: cursors, then each trace's zero line before its
    // references, and the trigger last. Cursors are tested inside the loop, so without traces none
    // is hit.
    for (size_t t = 0; t < state.traces.size(); ++t) {
        for (int c = 0; c < 2; ++c)
            if (state.cursorColumns[c] && std::abs(x - *state.cursorColumns[c]) <= kCursorTolerance)
                return {kHitCursor, -1, c};
        const HitTrace& trace = state.traces[t];
        if (trace.zeroRow && std::abs(y - *trace.zeroRow) <= kZeroLineTolerance)
            return {kHitZeroLine, static_cast<int>(t), -1};
        if (trace.referenceRows)
            for (int r = 0; r < 3; ++r)
                if (std::abs(y - (*trace.referenceRows)[r]) <= kReferenceTolerance)
                    return {kHitReference, static_cast<int>(t), kReferenceTypes[r]};
    }
    if (state.triggerColumn && std::abs(x - *state.triggerColumn) <= kTriggerTolerance)
        return {kHitTrigger, -1, -1};
    return {};
}

MouseCursor CursorFor(int mode, int hitCode)
{
    // An active mode outranks the hit, so a drag keeps its shape when the mouse leaves the line.
    switch (mode) {
    case kModeZoomInArmed:
    case kModeZoomBand: return MouseCursor::ZoomIn;
    case kModeZoomOutArmed: return MouseCursor::ZoomOut;
    case kModeDragPosition:
    case kModeDragReference: return MouseCursor::VerticalMove;
    case kModeDragTrigger: return MouseCursor::HorizontalMove;
    default: break;
    }
    switch (hitCode) {
    case kHitCursor:
    case kHitTrigger: return MouseCursor::HorizontalMove;
    case kHitZeroLine:
    case kHitReference: return MouseCursor::VerticalMove;
    default: return MouseCursor::Arrow;
    }
}

int ReorderReferences(std::array<double, 3>& fractions, int draggedType, double fraction)
{
    // A level's slot is its type minus one, with the lowest value in the first slot.
    const int dragged = std::clamp(draggedType, kRefLow, kRefHigh) - 1;
    fractions[static_cast<size_t>(dragged)] = fraction;
    // Sort the slots by value; the dragged one keeps its identity through the sort.
    std::array<int, 3> order = {0, 1, 2};
    // Being stable, the sort leaves equal levels in their slots, so merely touching a neighbour
    // does not swap types.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return fractions[static_cast<size_t>(a)] < fractions[static_cast<size_t>(b)]; });
    const std::array<double, 3> old = fractions;
    int newType = draggedType;
    // Dragging the first of {0.2, 0.5, 0.8} to 0.6 gives {0.5, 0.6, 0.8} and returns 2; the caller
    // must go on dragging that type.
    for (int k = 0; k < 3; ++k) {
        fractions[static_cast<size_t>(k)] = old[static_cast<size_t>(order[static_cast<size_t>(k)])];
        if (order[static_cast<size_t>(k)] == dragged)
            newType = k + 1;
    }
    return newType;
}

} // namespace ztaxis
