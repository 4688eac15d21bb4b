/*
 * Places a measuring cursor at a time on a trace, reads the trace's value there and paints the
 * cursor as a vertical line with a small square on the curve. The numeric read-out and the
 * painting both go through Locate and Interpolate, so they pick the same two samples and weights
 * for a given time. The read-out fetches samples under one shared lock on the channel, while
 * painting copies the channel's info under a short lock and then asks the trace for pixel rows.
 * Draw also stores the column, row and sample index it worked out in the cursor's members.
 */
#include "model/ZTGraphicCursor.h"

#include <algorithm>
#include <cmath>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "model/engunits.h"

namespace {

// How long the read-out waits for a busy buffer, in tries.
constexpr uint32_t kLockTryMs = 200;
constexpr int kLockTries = 3;

// On true the caller holds the shared lock and must release it with UnlockShared; on false there
// is nothing to release.
bool LockWithRetries(IZTTraceChannel* channel)
{
    for (int i = 0; i < kLockTries; ++i)
        if (channel->LockShared(kLockTryMs))
            return true;
    return false;
}

// Where a time falls between two samples of a record; valid is false at or past the record's ends.
struct Neighbours {
    bool valid = false;
    int64_t i = 0;     // sample index in the record
    double f = 0.0;    // fractional part of the position in sample periods
    int64_t first = 0; // the two samples interpolated between (data index, multi-sample scaled)
    int64_t second = 0;
    bool backward = false; // f <= 0: second + (second - first) x f, else first + (second - first) x f
};

// With 4 values per point and i = 5, a positive f pairs data indices 20 and 24, and a zero or
// negative f pairs 16 and 20.
Neighbours Locate(const ZTTrace& trace, const ZTTraceDataInfo& info, double time)
{
    Neighbours n;
    n.i = ZTTimeToSampleIndex(time - trace.GetTimeOffset(), info.preTriggerSamples, info.samplePeriod);
    // Refusing index 0 keeps the n.i - 1 of the backward case from reaching -1, and refusing a
    // zero period protects the division below.
    if (n.i == 0 || n.i >= info.samplesPerRecord || info.samplePeriod <= 0.0)
        return n;
    double whole = 0.0;
    n.f = std::modf(time / info.samplePeriod, &whole);
    const int64_t scale = info.valuesPerPoint > 0 ? info.valuesPerPoint : 1;
    if (n.f <= 0.0) {
        n.backward = true;
        n.first = (n.i - 1) * scale;
        n.second = n.i * scale;
    } else {
        n.first = n.i * scale;
        // The record's last sample has no right neighbour: it stands for itself.
        n.second = (n.i + 1 < info.samplesPerRecord ? n.i + 1 : n.i) * scale;
    }
    n.valid = true;
    return n;
}

// For a = 10 and b = 20, f = 0.25 gives 12.5 going forward and f = -0.25 gives 17.5 going
// backward; f = 0 gives b, the sample at i itself.
double Interpolate(const Neighbours& n, double a, double b)
{
    return n.backward ? b + (b - a) * n.f : a + (b - a) * n.f;
}

} // namespace

ZTGraphicCursor::ZTGraphicCursor(int number, IZTTraceDisplay* display, ZTTrace* trace, ZTCursorDigits digits)
    : m_number(number), m_display(display), m_trace(trace), m_digits(digits)
{
}

// A cursor tied to a trace is hidden along with it, whatever m_shown says; a cursor without a
// trace follows m_shown alone.
bool ZTGraphicCursor::IsShown() const
{
    if (m_trace && (!m_trace->GetChannel() || !m_trace->GetChannel()->IsActive() || !m_trace->IsShown()))
        return false;
    return m_shown;
}

void ZTGraphicCursor::GetPositionText(std::string* out) const
{
    *out = FormatEngineeringValueEx("s", m_digits.time, m_time);
}

// Gives 0.0 without a trace or channel, when the lock cannot be had, and when the time has no
// valid neighbours, so a caller cannot tell these from a true zero.
double ZTGraphicCursor::GetValue() const
{
    if (!m_trace || !m_trace->GetChannel())
        return 0.0;
    IZTTraceChannel* channel = m_trace->GetChannel();
    if (!LockWithRetries(channel))
        return 0.0;
    const ZTTraceDataInfo info = channel->GetInfo();
    const Neighbours n = Locate(*m_trace, info, m_time);
    double result = 0.0;
    if (n.valid) {
        // Deep memory is read as record 0, whichever record the trace has current.
        const int record = channel->IsDeepMemory() ? 0 : m_trace->GetCurrentRecord();
        const double a = static_cast<double>(channel->SampleToValue(channel->GetSample(record, n.first)));
        const double b = static_cast<double>(channel->SampleToValue(channel->GetSample(record, n.second)));
        result = Interpolate(n, a, b) / -1000000.0;
    }
    channel->UnlockShared();
    return result;
}

void ZTGraphicCursor::GetValueText(std::string* out) const
{
    const std::string units = m_trace && m_trace->GetChannel() ? m_trace->GetChannel()->GetUnits() : std::string();
    *out = FormatEngineeringValueEx(units, m_digits.value, GetValue());
}

uint32_t ZTGraphicCursor::GetColor() const
{
    // A missing channel makes the cast yield null as well, so it falls through to the display's
    // text colour.
    if (m_trace)
        if (const auto* c = dynamic_cast<const IZTTraceChannelColor*>(m_trace->GetChannel()))
            return c->GetColor();
    return m_display ? m_display->GetTextColor() : kNoDisplayColor;
}

void ZTGraphicCursor::Draw(zt::gdi::Dc* dc)
{
    if (!dc)
        return;
    const uint32_t color = GetColor();
    zt::gdi::Pen linePen(m_number == 1 ? zt::gdi::PS_DOT : zt::gdi::PS_DASH, 1, color);
    zt::gdi::Pen markerPen(zt::gdi::PS_SOLID, 1, color);

    int height = 0;
    if (m_display) {
        height = m_display->GetPlotHeight();
        const double span = m_display->GetTimeSpan();
        if (span > 0.0) {
            // With the left edge at 0, a span of 10 and a plot 500 wide, time 2 lands on column
            // 100. Without a positive span the previous column stays.
            const double x = (m_time - m_display->GetLeftTime()) * m_display->GetPlotWidth() / span;
            // Converting a double beyond int's range is undefined, so a cursor far outside the
            // view is limited first.
            m_column = static_cast<int>(std::clamp(x, -1e9, 1e9));
        }
    }

    bool marker = false;
    IZTTraceChannel* channel = m_trace ? m_trace->GetChannel() : nullptr;
    if (channel && m_trace->IsShown() && channel->IsActive() && channel->LockShared(kZTTracePaintLockMs)) {
        const ZTTraceDataInfo info = channel->GetInfo();
        channel->UnlockShared();
        // The trace reads each row under its own lock.
        const Neighbours n = Locate(*m_trace, info, m_time);
        m_index = n.i;
        if (!n.valid) {
            // The row falls back to that of value 0, and no square is drawn because marker stays
            // false.
            m_row = m_trace->ValueToY(0);
        } else {
            const double a = m_trace->GetSampleRowAt(n.first);
            const double b = m_trace->GetSampleRowAt(n.second);
            m_row = static_cast<int>(std::lround(Interpolate(n, a, b)));
            marker = true;
        }
    }

    const int oldMode = dc->SetBkMode(zt::gdi::TRANSPARENT);
    const zt::gdi::Pen* oldPen = dc->SelectObject(&linePen);
    dc->MoveTo(m_column, 0);
    dc->LineTo(m_column, height);
    if (marker) {
        dc->SelectObject(&markerPen);
        const int l = m_column - kMarkerHalf, r = m_column + kMarkerHalf;
        const int t = m_row - kMarkerHalf, b = m_row + kMarkerHalf;
        dc->MoveTo(l, t);
        dc->LineTo(r, t);
        dc->LineTo(r, b);
        dc->LineTo(l, b);
        dc->LineTo(l, t);
    }
    // The pens are locals, so the earlier pen goes back before they are destroyed.
    if (oldPen)
        dc->SelectObject(oldPen);
    dc->SetBkMode(oldMode);
}
