/*
 * Turns a channel's samples into screen points for one trace of a display, and keeps that trace's
 * visibility, style, vertical scale, position and selected record. ComputePoints is the centre:
 * under the buffer's shared lock it takes the data description, fixes the time shift, prepares the
 * vertical scaling and picks one of three paths by how samples and pixels compare. The markers for
 * time stamps and record starts are drawn separately and reuse the time frame, and for time stamps
 * the pixel shift, that ComputePoints left behind. Painting code waits only briefly for the lock
 * and skips its work when a fetch holds it. Position is stored with the opposite sign of what the
 * user reads, and code that moves it has to clamp it.
 */
#include "model/ZTTrace.h"

#include "model/ZTSteppedVariable.h"
#include "model/engunits.h"
#include "gdi/dc.h"
#include "gdi/objects.h"
#include "win/sinks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

using zt::gdi::POINT;

namespace {

// Double to int32, truncated toward zero; NaN gives 0 and values beyond the range saturate.
int32_t TruncToInt32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t TruncToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    // The limit lies a little below 2^63, about 9.223e18, so the cast never meets a value outside
    // the range, for which C++ defines no result.
    if (v >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Releases the buffer's shared lock on every way out of a path.
class SharedLock {
public:
    // Takes over a lock that is already held: create it only after LockShared has returned true,
    // or the destructor releases a lock nobody took.
    explicit SharedLock(IZTTraceChannel* channel) : m_channel(channel) {}
    ~SharedLock() { m_channel->UnlockShared(); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    IZTTraceChannel* m_channel;
};

} // namespace

// Time is counted from the trigger. With 250 pre-trigger samples at 1 us, 2.4 us gives 252.4 and
// so sample 252. Times before the record, NaN and a period that is not positive give 0. There is
// no upper limit, so callers compare the result with the record's end themselves.
int64_t ZTTimeToSampleIndex(double t, int64_t preTriggerSamples, double samplePeriod)
{
    if (!(samplePeriod > 0.0))
        return 0;
    const double index = static_cast<double>(preTriggerSamples) + t / samplePeriod;
    if (!(index > 0.0))
        return 0;
    return TruncToInt64(index);
}

ZTTrace::ZTTrace(IZTTraceChannel* channel, IZTTraceDisplay* display, const ZTTraceOptions& options)
    : m_channel(channel), m_display(display), m_scale(std::make_unique<ZTSteppedVariable>(12)),
      m_timeAlignment(options.timeAlignment), m_timeStampDigits(options.timeStampDigits)
{
    // The channel must not be null, as it is used here at once. The display may be null, and the
    // other methods check for that.
    m_objectKind = channel->GetObjectKind();
    // SetVisible acts only on a change, so m_visible has to start as false for this call to signal
    // the channel and join the refresh cycle.
    SetVisible(true);
}

ZTTrace::~ZTTrace()
{
    // The range reads the buffer's data object, which a fetch may be resizing: only under the
    // buffer's shared lock. A buffer kept longer leaves the parameters checked, never the GUI stuck.
    if (m_display && m_channel->LockShared(kZTTraceReleaseLockMs)) {
        SharedLock lock(m_channel);
        if (const auto range = m_channel->GetRange(m_display->GetRangeCookie()))
            range->CheckAll(false);
    }
    // Runs after the block above has released the lock, as hiding calls into the system and may
    // repaint at once.
    SetVisible(false);
}

// ---- visibility ----

void ZTTrace::SetVisible(bool visible)
{
    // Leaving when nothing changes keeps the calls to SetHardwareTraceShown paired: one for each
    // real change, never two of the same kind in a row from this trace.
    if (m_visible.load() == visible)
        return;
    // Stored before the calls below, because JoinRefreshCycle and the repaint look at the new
    // state. When hiding, JoinRefreshCycle therefore does nothing.
    m_visible.store(visible);
    if (visible)
        m_channel->SignalUpdate();
    if (m_display && m_channel->IsBoardFed()) {
        if (IZTTraceSystem* system = m_display->GetSystem())
            system->SetHardwareTraceShown(visible);
    }
    JoinRefreshCycle();
    if (m_display && m_display->HasWindow())
        m_display->RedrawNow();
}

bool ZTTrace::IsShown() const { return m_visible.load() && m_channel->IsActive(); }

void ZTTrace::JoinRefreshCycle()
{
    // Listed only by the next gather, the buffer would miss the capture the cycle under way waits
    // for, and that cycle would paint it beside the other traces' newer data.
    if (IZTTraceSystem* system = m_display ? m_display->GetSystem() : nullptr; system && IsShown())
        system->JoinRefreshCycle(m_channel->GetRefreshBuffer());
}

// ---- style ----

void ZTTrace::Redraw()
{
    if (m_display && m_display->HasWindow())
        m_display->RedrawNow();
}

void ZTTrace::SetDrawStyle(int32_t style)
{
    m_drawStyle = style;
    Redraw();
}

void ZTTrace::SetConnectDots(bool on)
{
    m_connectDots = on;
    Redraw();
}

void ZTTrace::SetPenStyle(int32_t style)
{
    m_penStyle = style;
    Redraw();
}

void ZTTrace::SetPenWidth(int32_t width)
{
    m_penWidth = width;
    Redraw();
}

// ---- scale and position ----

int ZTTrace::DisplayDivisions() const { return m_display ? m_display->GetDivisions() : 8; }

double ZTTrace::GetVerticalScale() const { return m_scale->GetValue(); }

// Sets the scale alone. Unlike the step methods, it neither clamps the position nor repaints.
void ZTTrace::SetVerticalScale(double unitsPerDivision) { m_scale->SetValue(static_cast<float>(unitsPerDivision)); }

void ZTTrace::GetVerticalScaleText(std::string* out) const
{
    std::string text;
    m_scale->GetText(&text, 1);
    *out = text + m_channel->GetUnits();
}

void ZTTrace::GetPositionText(std::string* out) const
{
    char text[64];
    // The sign is turned for the user: a stored position of 1.5 reads as -1.5.
    std::snprintf(text, sizeof text, "%.1f", -m_position);
    *out = text;
}

// The height of the buffer's full range on the present scale. A range of -1000 to 1000 with a
// buffer scale of 0.001 at 0.5 per division gives 4 divisions. Without a buffer scale the result
// is 0.
double ZTTrace::GetRangeInDivisions() const
{
    ZTTraceBufferScale bs;
    const double perDivision = GetVerticalScale();
    if (!m_channel->GetBufferScale(&bs) || !(perDivision > 0.0))
        return 0.0;
    return (bs.max - bs.min) * bs.scale / perDivision;
}

// Lets the trace move off the screen by at most its own range. With 8 divisions and a range of 4,
// the shown position stays within -8 to 8; with an unknown range it stays within -4 to 4.
void ZTTrace::ClampToScreen()
{
    const double half = DisplayDivisions() / 2.0;
    const double r = GetRangeInDivisions();
    double shown = -m_position;
    if (shown < -half - r)
        shown = -half - r;
    if (shown > half + r)
        shown = half + r;
    m_position = -shown;
}

void ZTTrace::SetPosition(double position)
{
    m_position = position;
    ClampToScreen();
    if (m_display) {
        m_display->UpdateVertScrollBar();
        m_display->UpdatePositionPage(m_channel);
    }
}

void ZTTrace::IncreasePosition()
{
    // Goes to the next tenth: 0.25 becomes 0.3 and 0.3 becomes 0.4. The extra 0.1 absorbs binary
    // rounding, so that a product such as 2.9999999 still counts as 3.
    m_position = std::floor(m_position * 10.0 + 1.0 + 0.1) / 10.0;
    ClampToScreen();
    if (m_display) {
        m_display->InvalidateLeftBar();
        m_display->Invalidate();
    }
}

void ZTTrace::DecreasePosition()
{
    m_position -= 0.1;
    // Mirrors IncreasePosition: after the step down, 0.25 ends at 0.2 and 0.3 also at 0.2. Taking
    // 0.1 off before rounding up keeps a product just above a whole number from being lifted to
    // the next tenth.
    m_position = std::ceil(m_position * 10.0 - 0.1) / 10.0;
    ClampToScreen();
    if (m_display) {
        m_display->InvalidateLeftBar();
        m_display->Invalidate();
    }
}

void ZTTrace::AfterScaleChange()
{
    // The range in divisions depends on the scale, so the limits have moved: a range of 4
    // divisions at 0.5 is only 2 at 1.0, and the old position may now lie outside.
    ClampToScreen();
    if (!m_display)
        return;
    m_display->UpdateVertScrollBar();
    for (ZTTrace* trace : m_display->GetTraces()) {
        if (trace && trace != this)
            trace->ClampToScreen();
    }
    m_display->Invalidate();
    m_display->InvalidateLeftBar();
}

void ZTTrace::IncreaseVerticalScale()
{
    ZTTraceBufferScale bs;
    if (m_channel->GetBufferScale(&bs)) {
        const double full = (bs.max - bs.min) * m_channel->GetInfo().unitFactor;
        // Stepping up stops once a division covers at least twice the full range. With a range of
        // 2000, a unit factor of 1 and a buffer scale of 0.001, the limit is 4: a scale of 2 may
        // step, a scale of 5 beeps. Without a buffer scale the step is not limited.
        if (!(GetVerticalScale() < 2.0 * full * bs.scale)) {
            zt::win::beep(kZTTraceLimitBeep);
            return;
        }
    }
    m_scale->StepUp();
    AfterScaleChange();
}

void ZTTrace::DecreaseVerticalScale()
{
    ZTTraceBufferScale bs;
    bool allowed = true;
    if (m_channel->GetBufferScale(&bs)) {
        // The size of one code step. Stepping down is allowed while this is less than a quarter of
        // the screen: with 2000 over a resolution of 200 the step is 10, and with 8 divisions the
        // scale must be above 5. A resolution of 0 counts as a step of 0, which avoids the
        // division.
        const double step = bs.resolution != 0.0 ? (bs.max - bs.min) * m_channel->GetInfo().unitFactor / bs.resolution : 0.0;
        allowed = step < GetVerticalScale() * DisplayDivisions() / 4.0;
    }
    if (allowed)
        m_scale->StepDown();
    else
        zt::win::beep(kZTTraceLimitBeep);
    AfterScaleChange();
}

// ---- records ----

void ZTTrace::SetCurrentRecord(int32_t record)
{
    // The highest valid index. Record -1 stands for all records in a row, except in deep memory,
    // where it is answered with a beep and record 0. With 10 records, 12 and -5 both end at 9.
    // With no records the index is -1, and every request ends there.
    int32_t n = m_channel->GetInfo().recordCount - 1;
    if (m_channel->IsDeepMemory()) {
        n = m_channel->GetDeepMemoryRecordCount() - 1;
        if (record == -1) {
            zt::win::beep(kZTTraceLimitBeep);
            record = 0;
        }
    }
    if (record > n || record < -1) {
        zt::win::beep(kZTTraceLimitBeep);
        record = n;
    }
    m_currentRecord = record;
    // Showing all records lengthens the time axis, so the display learns of it before the channel
    // does.
    if (record == -1 && m_display)
        m_display->UpdateTimeRange();
    m_channel->SetCurrentRecord(record);
}

// Asking also resets the answer: a second call gives false until another record arrives or is
// selected. m_lastRecordCountSeen holds the selected record of the last call, not a count.
bool ZTTrace::HasRecordChanged()
{
    const int32_t last = m_channel->GetLastRecordIndex();
    const bool changed = last != m_lastRecordSeen || m_currentRecord != m_lastRecordCountSeen;
    m_lastRecordSeen = last;
    m_lastRecordCountSeen = m_currentRecord;
    return changed;
}

// ---- geometry ----

void ZTTrace::PrepareScaling()
{
    // Works out once per paint what CodeRow then uses for every point, so it has to run before any
    // path. A change of scale, position or data description has no effect on CodeRow until the
    // next call.
    const ZTTraceDataInfo info = m_channel->GetInfo();
    // A resolution of 0 becomes 1 because it is the divisor in CodeRow.
    m_resolution = info.resolution != 0 ? info.resolution : 1;
    // The data input range in mV times 500 is the half range in microvolts, the unit of the offset.
    m_half = TruncToInt64(info.dataInputRange * 500.0);
    m_offset = static_cast<int64_t>(info.dcOffset) * 1000;
    m_unitFactor = info.unitFactor;
    m_cachedDataFormat = info.dataFormat;
    m_cachedDcOffset = info.dcOffset;

    const double scale = GetVerticalScale();
    const double d = scale * 1000.0;
    const double full = d * DisplayDivisions();
    m_bottom = -full / 2.0 - d * m_position;
    m_top = full / 2.0 - d * m_position;
    // Together with m_factor this gives row = (microvolts x unit factor + m_add) x m_factor. At
    // 0.5 per division, 8 divisions, position 0 and 400 rows, m_add is 2000000 and m_factor
    // 0.0001, so 0 lands on row 200. Position 1 adds 500000, which moves the trace 50 rows, one
    // division, down.
    m_add = (scale * m_position * 1000.0) * 1000.0 + (full / 2.0) * 1000.0;
    const int height = m_display ? m_display->GetPlotHeight() : 0;
    m_factor = full != 0.0 ? height / (full * 1000.0) : 0.0;
}

int32_t ZTTrace::CodeRow(int32_t code) const
{
    const double micro = static_cast<double>(MulDivSub64(code, m_half, m_offset, m_resolution));
    return TruncToInt32((micro * m_unitFactor + m_add) * m_factor);
}

// The same arithmetic as CodeRow, but from a fresh description and without the values
// PrepareScaling left, so it can be called at any time. The markers use it.
int32_t ZTTrace::CodeToY(int32_t code, int32_t resolution) const
{
    const ZTTraceDataInfo info = m_channel->GetInfo();
    const int64_t half = TruncToInt64(info.dataInputRange * 500.0);
    const int64_t offset = static_cast<int64_t>(info.dcOffset) * 1000;
    const double scale = GetVerticalScale();
    const double full = scale * 1000.0 * DisplayDivisions();
    const double add = (scale * m_position * 1000.0) * 1000.0 + (full / 2.0) * 1000.0;
    const int height = m_display ? m_display->GetPlotHeight() : 0;
    if (full == 0.0)
        return 0;
    const double micro = static_cast<double>(MulDivSub64(code, half, offset, resolution != 0 ? resolution : 1));
    return TruncToInt32((micro * info.unitFactor + add) * height / (full * 1000.0));
}

// The value is negated because rows count downward. At 0.5 per division, 8 divisions, position 0
// and 400 rows, value 1 gives row 100 and value 0 row 200.
int32_t ZTTrace::ValueToY(double value) const
{
    const double scale = GetVerticalScale();
    const double full = scale * 1000.0 * DisplayDivisions();
    const int height = m_display ? m_display->GetPlotHeight() : 0;
    if (full == 0.0)
        return 0;
    return TruncToInt32(((scale * m_position * 1000.0) + (-value * 1000.0 + full / 2.0)) * height / full);
}

// The way back from ValueToY, in divisions: with the same numbers, row 100 gives 2 divisions,
// which is 1.0 at 0.5 per division. A plot without height gives the value of the top edge.
double ZTTrace::YToValueDivisions(int32_t row) const
{
    const int height = m_display ? m_display->GetPlotHeight() : 0;
    const double divisions = DisplayDivisions();
    if (height == 0)
        return m_position + divisions / 2.0;
    return m_position + divisions / 2.0 - divisions * row / height;
}

// The result is in millionths of the scale's unit, so 1.0 becomes 1000000.
int64_t ZTTrace::YToValue(int32_t row) const { return RoundToInt64(YToValueDivisions(row) * GetVerticalScale() * 1e6); }

// Undoes CodeToY by solving the same formula for the code. Height, unit factor and half range are
// divisors on that way, so a zero in any of them gives code 0.
int32_t ZTTrace::RowToCode(int32_t row) const
{
    const ZTTraceDataInfo info = m_channel->GetInfo();
    const int64_t half = TruncToInt64(info.dataInputRange * 500.0);
    const int64_t offset = static_cast<int64_t>(info.dcOffset) * 1000;
    const double scale = GetVerticalScale();
    const double full = scale * 1000.0 * DisplayDivisions();
    const double add = (scale * m_position * 1000.0) * 1000.0 + (full / 2.0) * 1000.0;
    const int height = m_display ? m_display->GetPlotHeight() : 0;
    if (height == 0 || info.unitFactor == 0.0 || half == 0)
        return 0;
    // The row back to microvolts before the unit factor, then to a code.
    const double micro = ((row * full * 1000.0 / height) - add) / info.unitFactor;
    return MulDivAddClamp32(info.resolution, TruncToInt64(std::round(micro)), half, offset, 0);
}

int32_t ZTTrace::GetSampleRowAt(int64_t index)
{
    // Read before the lock for the case that the lock is not had in time. The row of code 1 is
    // then returned, with no sign to the caller that no sample was read.
    const int32_t resolution = m_channel->GetInfo().resolution;
    if (!m_channel->LockShared(kZTTracePaintLockMs))
        return CodeToY(1, resolution);
    SharedLock lock(m_channel);
    const int record = m_channel->IsDeepMemory() ? 0 : m_currentRecord;
    // The description is read again under the lock, since a fetch may have changed it in the
    // meantime.
    return CodeToY(m_channel->GetSample(record, index), m_channel->GetInfo().resolution);
}

double ZTTrace::GetStartTime() const
{
    const ZTTraceDataInfo info = m_channel->GetInfo();
    const int64_t pre = info.samplesPerRecord > 0 ? info.preTriggerSamples : 0;
    const int64_t post = info.samplesPerRecord - pre;
    // Alignment 0 puts time zero at the trigger, and alignment 2 does so only when the trigger
    // lies inside the record; otherwise the record starts at 0. With 1000 samples at 1 us and 250
    // before the trigger, the start is -250 us or 0.
    const bool fromTrigger = m_timeAlignment == 0 || (m_timeAlignment == 2 && pre > 0 && post >= 0);
    return fromTrigger ? -(pre * info.samplePeriod) : 0.0;
}

double ZTTrace::GetEndTime() const
{
    const ZTTraceDataInfo info = m_channel->GetInfo();
    const double T = info.samplePeriod;
    const int64_t pre = info.samplesPerRecord > 0 ? info.preTriggerSamples : 0;
    const int64_t post = info.samplesPerRecord - pre;
    const bool fromTrigger = m_timeAlignment == 0 || (m_timeAlignment == 2 && pre > 0 && post >= 0);
    if (m_currentRecord == -1) {
        const double records = info.recordCount;
        if (fromTrigger)
            return post * T * records + pre * T * (records - 1);
        return (pre + post) * T * records;
    }
    return fromTrigger ? post * T : (pre + post) * T;
}

void ZTTrace::AdjustTriggerLevelSign(int32_t& level) const
{
    // The smallest int32 has no positive counterpart and negating it would overflow, so it becomes
    // the largest value.
    if (!m_channel->GetInfo().dataInverted)
        level = level == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -level;
}

// ---- decimation ----

bool ZTTrace::EnsureBuffers(uint32_t columns)
{
    if (columns == m_bufferColumns && m_drawStyle == m_bufferDrawStyle && !m_points.empty())
        return true;
    // Fresh vectors, so that the buffers shrink with the window as well as grow.
    try {
        // With a draw style each column takes a low and a high point: 800 columns need 1600 points
        // and 800 counts of 2. Without one, a column takes a single point. Both vectors are
        // complete before they are swapped in, so a failed allocation leaves no mixed pair.
        std::vector<POINT> points(static_cast<size_t>(columns) * (m_drawStyle ? 2 : 1));
        std::vector<int32_t> counts;
        if (m_drawStyle)
            counts.assign(columns, 2);
        m_points.swap(points);
        m_polyCounts.swap(counts);
    } catch (const std::bad_alloc&) {
        std::vector<POINT>().swap(m_points);
        std::vector<int32_t>().swap(m_polyCounts);
        // Zero columns make the next call allocate again, instead of taking the emptied buffers
        // for valid ones.
        m_bufferColumns = 0;
        return false;
    }
    m_bufferColumns = columns;
    m_bufferDrawStyle = m_drawStyle;
    return true;
}

int64_t ZTTrace::ColumnOf(const Span& s, double t) const
{
    // Needs a display and a positive time per pixel, which ComputePoints checks first. The cut
    // goes toward zero, so a time half a pixel left of the edge also gives column 0.
    const double t0 = m_display->GetLeftTime();
    return TruncToInt32((t - t0) / s.secondsPerPixel);
}

// Gives the first sample of a column. Columns before the record give sample 0, because the index
// is clamped there.
int64_t ZTTrace::ColumnToIndex(const Span& s, double column) const
{
    const double t = column * s.secondsPerPixel + m_display->GetLeftTime();
    return ZTTimeToSampleIndex(t, s.info.preTriggerSamples, s.info.samplePeriod);
}

// Returns the number of points and lends out the trace's own buffers, which the next call
// overwrites or replaces. Both pointers are null and the count is 0 when there is nothing to draw.
int ZTTrace::ComputePoints(POINT** points, int32_t** polyCounts, double tStart, double tEnd, uint32_t columns)
{
    if (points)
        *points = nullptr;
    if (polyCounts)
        *polyCounts = nullptr;
    m_pointCount = 0;
    // The limit is half the int range because a column may take two points and the point count is
    // an int.
    if (columns == 0 || columns > static_cast<uint32_t>(std::numeric_limits<int32_t>::max() / 2) || !m_display)
        return 0;
    // A paint never waits long: a busy buffer skips this trace until the next repaint. Whether
    // there are data is read from the description taken under this lock, so that the paint waits
    // on the buffer only once.
    if (!m_channel->LockShared(kZTTracePaintLockMs))
        return 0;
    SharedLock lock(m_channel);

    Span s;
    s.info = m_channel->GetInfo();
    const int width = m_display->GetPlotWidth();
    if (!(s.info.samplePeriod > 0.0) || s.info.samplesPerRecord <= 0 || s.info.recordCount <= 0 || width <= 0)
        return 0;
    // Decimated data fix the style themselves. This has to come before EnsureBuffers, which sizes
    // the points by the draw style.
    if (m_channel->IsDecimated()) {
        m_connectDots = true;
        m_drawStyle = s.info.valuesPerPoint != 1;
    }
    if (!EnsureBuffers(columns))
        return 0;
    s.secondsPerPixel = m_display->GetTimeSpan() / width;
    if (!(s.secondsPerPixel > 0.0))
        return 0;
    // Deep memory is read as record 0, whichever record is selected.
    s.record = m_channel->IsDeepMemory() ? 0 : m_currentRecord;
    // With -1 the span covers all records: 3 records of 1000 samples end at 3000.
    s.end = s.info.samplesPerRecord * (m_currentRecord == -1 ? s.info.recordCount : 1);
    s.tFirst = (0 - s.info.preTriggerSamples) * s.info.samplePeriod;
    s.tLast = static_cast<double>(s.end - s.info.preTriggerSamples) * s.info.samplePeriod;

    int shift = 0;
    double timeOffset = 0.0;
    // Shifts the trace so that the record starts at time 0. Under alignment 2 this happens only
    // when both ends lie on the same side of the trigger, which makes the product positive.
    if (m_timeAlignment == 1 || (m_timeAlignment == 2 && s.tFirst * s.tLast > 0.0)) {
        // At 1 us per pixel and 250 samples of 1 us before the trigger, the shift is -250 columns.
        // The paths work in the trigger's time frame and subtract the shift when they store x.
        shift = static_cast<int>(ColumnOf(s, s.tFirst) - ColumnOf(s, 0.0));
        timeOffset = std::round(-s.tFirst / s.secondsPerPixel) * s.secondsPerPixel;
    }
    m_timeOffset = timeOffset;
    // The style page is told only when the shift changes, not at every paint.
    if (shift != m_pixelOffset) {
        m_pixelOffset = shift;
        m_display->UpdateTraceStylesPage();
    }
    s.shift = shift;
    PrepareScaling();

    int count = 0;
    // Paired data come first, whatever the zoom. Otherwise the pixel decides: with samples 1 us
    // apart, 0.625 us per pixel takes the sparse path, with a point per sample, and 1.25 us the
    // dense one, with a summary per column.
    if (s.info.valuesPerPoint > 1) {
        count = PairedPath(s, tStart, columns);
    } else if (s.secondsPerPixel < s.info.samplePeriod) {
        count = SparsePath(s, tStart, tEnd, columns);
    } else {
        count = DensePath(s, tStart, columns);
        // Only the dense path hands out counts, since there each column is a line of its own.
        // After the other paths the pointer stays null.
        if (polyCounts && m_drawStyle && count > 0)
            *polyCounts = m_polyCounts.data();
    }
    m_pointCount = count;
    if (points && count > 0)
        *points = m_points.data();
    return count;
}

namespace {

// First column of the dense and paired paths; false when nothing is in view.
bool DenseStart(bool shifted, double tStart, double tFirst, double tLast, int64_t firstColumn, int shift, int64_t* start)
{
    // A shifted record runs from 0 to tLast - tFirst on the display, so that length is what the
    // left edge is compared with. An unshifted record is compared at its own times.
    if (shifted) {
        if (tStart > 0.0) {
            if (tLast - tFirst < tStart)
                return false;
            *start = shift; // the display's left edge, in the trigger's time frame
        } else {
            *start = firstColumn;
        }
        return true;
    }
    if (tStart > tFirst) {
        if (tStart > tLast)
            return false;
        *start = 0;
    } else {
        *start = firstColumn;
    }
    return true;
}

} // namespace

int ZTTrace::DensePath(const Span& s, double tStart, uint32_t columns)
{
    int64_t c = 0;
    if (!DenseStart(s.shift != 0, tStart, s.tFirst, s.tLast, ColumnOf(s, s.tFirst), s.shift, &c))
        return 0;
    const int64_t firstColumn = c;
    // Moved by the shift, because c counts columns in the trigger's time frame.
    const int64_t stop = static_cast<int64_t>(columns) + s.shift;
    // Column k spans samples m_columnBounds[k] to m_columnBounds[k + 1]; the last column is the one
    // that reaches the span's end.
    m_columnBounds.clear();
    m_columnBounds.push_back(ColumnToIndex(s, static_cast<double>(c)));
    // The list holds at most one bound more than there are columns, so the points always fit the
    // buffers. With 10 samples per pixel it reads 0, 10, 20 and so on, each end serving as the
    // next start.
    while (c < stop && m_columnBounds.size() <= columns) {
        const int64_t next = ColumnToIndex(s, static_cast<double>(c + 1));
        m_columnBounds.push_back(next);
        if (next >= s.end)
            break;
        ++c;
    }
    // A single bound means no column in view, and nothing is produced.
    const int wanted = static_cast<int>(m_columnBounds.size()) - 1;
    int produced = 0;
    if (m_drawStyle) {
        // The columns of a deep record are read at once, so that the channel can read them on
        // several threads.
        m_columnMin.resize(static_cast<size_t>(wanted));
        m_columnMax.resize(static_cast<size_t>(wanted));
        produced = m_channel->GetColumnsMinMax(s.record, m_columnBounds.data(), wanted, m_columnMin.data(),
                                               m_columnMax.data());
        // The channel may deliver fewer columns than asked for; only those are turned into points.
        for (int k = 0; k < produced; ++k) {
            const int32_t x = static_cast<int32_t>(firstColumn + k - s.shift);
            int32_t y0 = CodeRow(m_columnMin[k]);
            int32_t y1 = CodeRow(m_columnMax[k]);
            // A flat column is stretched by one row so that its line has a length. The test keeps
            // the largest int from overflowing.
            if (y0 == y1 && y1 < std::numeric_limits<int32_t>::max())
                ++y1;
            m_points[2 * k] = POINT{x, y0};
            m_points[2 * k + 1] = POINT{x, y1};
        }
    } else {
        for (; produced < wanted; ++produced) {
            int32_t mean = 0;
            if (!m_channel->GetMean(s.record, m_columnBounds[produced], m_columnBounds[produced + 1], &mean))
                break;
            m_points[produced] = POINT{static_cast<int32_t>(firstColumn + produced - s.shift), CodeRow(mean)};
        }
    }
    return produced;
}

int ZTTrace::PairedPath(const Span& s, double tStart, uint32_t columns)
{
    // Here indices count values, two for each sample position, so positions are doubled before
    // they reach the channel.
    const int64_t total = s.end * 2;
    int64_t c = 0;
    if (!DenseStart(s.shift != 0, tStart, s.tFirst, s.tLast, ColumnOf(s, s.tFirst), s.shift, &c))
        return 0;
    // Each column takes two points: the buffers hold two per column only with draw style.
    const int capacity = static_cast<int>(m_points.size() / 2);
    int produced = 0;
    for (; produced < capacity && produced < static_cast<int>(columns); ++c) {
        const int64_t s2 = 2 * ColumnToIndex(s, static_cast<double>(c));
        if (s2 >= total)
            break;
        // A column covers at least one pair. When a pixel is shorter than a sample, position 5 may
        // be both start and end: start 10 and end 10 become 10 and 12, and values 10 and 11 are
        // read.
        const int64_t e = std::max(2 * ColumnToIndex(s, static_cast<double>(c + 1)), s2 + 2);
        int32_t lo = 0;
        int32_t hi = 0;
        if (!m_channel->GetMinMax(s.record, s2, e - 1, &lo, &hi))
            break;
        const int32_t x = static_cast<int32_t>(c - s.shift);
        m_points[2 * produced] = POINT{x, CodeRow(lo)};
        m_points[2 * produced + 1] = POINT{x, CodeRow(hi)};
        ++produced;
    }
    // Counts points, not columns.
    return 2 * produced;
}

int ZTTrace::SparsePath(const Span& s, double tStart, double tEnd, uint32_t columns)
{
    const int64_t pre = s.info.preTriggerSamples;
    const double T = s.info.samplePeriod;
    int64_t n = 0;
    bool fromTime = false;
    if (s.shift != 0) {
        if (tStart > 0.0) {
            if (s.tLast - s.tFirst < tStart)
                return 0;
            // In the shifted frame tStart is measured from the start of the record, so tFirst
            // brings it back to trigger time.
            n = ZTTimeToSampleIndex(s.tFirst + tStart, pre, T);
            fromTime = true;
        } else {
            n = ColumnToIndex(s, static_cast<double>(s.shift));
        }
    } else if (s.tFirst < tStart) {
        if (s.tLast < tStart)
            return 0;
        n = ZTTimeToSampleIndex(tStart, pre, T);
        fromTime = true;
    } else {
        // The record begins at or to the right of the left edge, so its first sample is the first
        // point, unless the right edge already lies before it.
        if (tEnd < s.tFirst)
            return 0;
        n = 0;
    }
    auto columnOfSample = [&](int64_t index) { return ColumnOf(s, static_cast<double>(index - pre) * T); };
    // If the first sample in view is not at the left edge, the one before it is taken too. Without
    // it the line would begin with a gap.
    if (fromTime && n > 0 && columnOfSample(n) > 0)
        --n; // the line enters from the left edge

    const int64_t lastColumn = static_cast<int64_t>(columns) - 1;
    const int capacity = static_cast<int>(std::min<size_t>(m_points.size(), columns));
    int count = 0;
    bool beyond = false;
    for (; n < s.end && count < capacity; ++n) {
        const int64_t x = columnOfSample(n) - s.shift;
        // Only the right edge ends the line; the point that enters from the left does not count.
        if (x >= lastColumn) {
            // One point at or beyond the right edge is kept so that the line reaches the edge.
            // With 800 columns and points at 700, 850 and 1000, the first two are stored and the
            // third ends the loop.
            if (beyond)
                break;
            beyond = true;
        }
        m_points[count++] = POINT{TruncToInt32(static_cast<double>(x)), CodeRow(m_channel->GetSample(s.record, n))};
    }
    // Only a plain connected line is smoothed. The curve ends at the right edge or at the last
    // point, whichever comes first.
    if (m_drawStyle == 0 && m_connectDots && count > 0) {
        const int32_t right = std::min<int32_t>(static_cast<int32_t>(columns), m_points[count - 1].x);
        count = SmoothPoints(count, right);
    }
    return count;
}

// Replaces the points by one per pixel along a cubic spline, working in m_points itself. The line
// is first cut at both edges. Whenever the curve cannot be made, the points as they stand are
// returned.
int ZTTrace::SmoothPoints(int count, int32_t right)
{
    POINT* p = m_points.data();
    if (count >= 2 && p[0].x < 0) {
        // If the second point is not right of the edge either, the first is not needed. Otherwise
        // the line is cut at x = 0: from (-10, 100) to (10, 200) it enters at 150.
        if (p[1].x <= 0) {
            std::copy(p + 1, p + count, p);
            --count;
        } else {
            const double y = p[0].y + static_cast<double>(p[0].y - p[1].y) * p[0].x / (p[1].x - p[0].x);
            p[0] = POINT{0, TruncToInt32(y)};
        }
    }
    // A spline needs three points, and with less than 3 pixels per point on average it is not
    // worth drawing. Over 799 pixels, 200 points are smoothed and 300 are not, as the division is
    // in whole numbers.
    if (count < 3 || (static_cast<int64_t>(right) - p[0].x) / count < 3)
        return count;
    if (right < p[count - 1].x) {
        const POINT a = p[count - 2];
        const POINT b = p[count - 1];
        if (a.x < right) {
            // Cuts the last stretch at the right limit: from (700, 100) to (850, 250) with the
            // limit at 800, the end becomes (800, 200).
            const double y = a.y + static_cast<double>(b.y - a.y) * (right - a.x) / (b.x - a.x);
            p[count - 1] = POINT{right, TruncToInt32(y)};
        } else {
            --count;
        }
    }
    // Checked again because the cut may have dropped a point.
    if (count < 3)
        return count;
    const int32_t x0 = p[0].x;
    const int64_t out = static_cast<int64_t>(right) - x0;
    // The curve takes one point per pixel and has to fit the buffer, which is not enlarged here.
    if (out <= 0 || out > static_cast<int64_t>(m_points.size()))
        return count;

    std::vector<POINT> knots;
    try {
        // The knots are copied because the curve is written over the points they come from.
        knots.assign(p, p + count);
        m_segments.assign(static_cast<size_t>(count - 1), ZTSplineSegment{});
    } catch (const std::bad_alloc&) {
        return count; // the unsmoothed points stay
    }
    if (ComputeCubicSpline(count - 1, knots.data(), m_segments.data()) != ZTSplineStatus::kOk)
        return count;
    for (int i = count - 2; i >= 0; --i) {
        const int32_t from = knots[i].x;
        const int32_t to = std::min(knots[i + 1].x, right);
        // Each segment fills from its left knot up to, but not including, the next, so no pixel is
        // written twice and pixel right itself is left out. That gives right - x0 points.
        for (int32_t x = from; x < to; ++x) {
            const long double y = EvalCubicSegment(&m_segments[i], static_cast<double>(x - from));
            p[x - x0] = POINT{x, TruncToInt32(static_cast<double>(y))};
        }
    }
    return static_cast<int>(out);
}

// ---- markers ----

namespace {

// Selects the label font (when there is one), a 1-pixel solid pen and the text colour, centred-top
// text; puts everything back when it goes.
class MarkerDrawing {
public:
    MarkerDrawing(zt::gdi::Dc* dc, const zt::gdi::Font* font, uint32_t color)
        : m_dc(dc), m_pen(0 /* solid */, 1, color)
    {
        m_oldFont = font ? dc->SelectObject(font) : nullptr;
        m_fontSelected = font != nullptr;
        m_oldPen = dc->SelectObject(&m_pen);
        m_oldColor = dc->SetTextColor(color);
        m_oldAlign = dc->SetTextAlign(zt::gdi::TA_CENTER | zt::gdi::TA_TOP);
    }
    // The old pen goes back here, before the member pen is destroyed, so the context is not left
    // with a pen that no longer exists. The context therefore has to outlive this object.
    ~MarkerDrawing()
    {
        m_dc->SetTextAlign(m_oldAlign);
        m_dc->SetTextColor(m_oldColor);
        if (m_oldPen)
            m_dc->SelectObject(m_oldPen);
        if (m_fontSelected && m_oldFont)
            m_dc->SelectObject(m_oldFont);
    }
    MarkerDrawing(const MarkerDrawing&) = delete;
    MarkerDrawing& operator=(const MarkerDrawing&) = delete;

    // The label stands centred below the lower end of the line. Without a label only the line is
    // drawn.
    void Mark(int x, int y, int length, const std::string* label)
    {
        m_dc->MoveTo(x, y);
        m_dc->LineTo(x, y + length);
        if (label)
            m_dc->TextOut(x, y + length, *label);
    }

private:
    zt::gdi::Dc* m_dc;
    zt::gdi::Pen m_pen;
    const zt::gdi::Pen* m_oldPen = nullptr;
    const zt::gdi::Font* m_oldFont = nullptr;
    bool m_fontSelected = false;
    uint32_t m_oldColor = 0;
    unsigned m_oldAlign = 0;
};

} // namespace

void ZTTrace::DrawTimeStamp(zt::gdi::Dc* dc, double tStart, double tEnd)
{
    if (!dc || !m_display || !m_showTimeStamps || m_currentRecord == -1 || !m_channel->HasTimeStampCounter())
        return;
    // The range reads the buffer's data object: under its shared lock, skipped while a fetch has it.
    if (!m_channel->LockShared(kZTTracePaintLockMs))
        return;
    SharedLock lock(m_channel);
    const std::shared_ptr<IZTTraceRange> range = m_channel->GetRange(0);
    if (!range)
        return;
    double t = 0.0;
    // A trigger outside the visible time, or exactly on its border, gets no mark.
    if (!range->GetTriggerPosition(&t) || !(tStart < t && t < tEnd))
        return;
    const ZTTraceDataInfo info = m_channel->GetInfo();
    const int width = m_display->GetPlotWidth();
    if (width <= 0 || !(m_display->GetTimeSpan() > 0.0))
        return;
    const double secondsPerPixel = m_display->GetTimeSpan() / width;

    double stamp = 0.0;
    range->GetParameterValue(1, "TimeStamp", &stamp);
    std::string text = FormatEngineeringValueEx("s", m_timeStampDigits, stamp);
    if (m_currentRecord > 0) {
        double sum = 0.0;
        // The intervals up to the selected record are added up: record 2 shows the stamp plus
        // intervals 1 and 2. An interval that cannot be read adds nothing.
        for (int32_t i = 1; i <= m_currentRecord; ++i) {
            double interval = 0.0;
            if (range->GetParameterValue(i, "TimeInterval", &interval))
                sum += interval;
        }
        text += " + " + FormatEngineeringValueEx("s", m_timeStampDigits, sum);
    }

    const int64_t pre = info.samplesPerRecord > 0 ? info.preTriggerSamples : 0;
    const int64_t index = ZTTimeToSampleIndex(t, pre, info.samplePeriod);
    // The trigger time is moved to the start of its sample, so that the mark stands where the
    // trace has a point: at 1 us per sample, 2.4 us becomes 2 us.
    const double sampleTime = static_cast<double>(index - pre) * info.samplePeriod;
    // m_pixelOffset comes from the last ComputePoints, so the points have to be computed first for
    // the mark to follow the trace's shift.
    const int32_t x = TruncToInt32((sampleTime - m_display->GetLeftTime()) / secondsPerPixel - m_pixelOffset);
    const int32_t y = CodeToY(1, info.resolution);
    MarkerDrawing drawing(dc, m_display->GetLabelFont(), m_display->GetTextColor());
    drawing.Mark(x, y, 20, &text);
}

void ZTTrace::DrawRecordMarkers(zt::gdi::Dc* dc, double tStart, double tEnd)
{
    if (!dc || !m_display)
        return;
    const ZTTraceDataInfo info = m_channel->GetInfo();
    const int64_t spr = info.samplesPerRecord;
    const int width = m_display->GetPlotWidth();
    if (spr <= 0 || info.recordCount <= 0 || !(info.samplePeriod > 0.0) || width <= 0 ||
        !(m_display->GetTimeSpan() > 0.0))
        return;
    const double T = info.samplePeriod;
    const double secondsPerPixel = m_display->GetTimeSpan() / width;
    const double t0 = m_display->GetLeftTime();
    const int64_t total = spr * info.recordCount;

    // The markers move the data object's current record and read its range: under the buffer's
    // shared lock, skipped while a fetch has it.
    if (!m_channel->LockShared(kZTTracePaintLockMs))
        return;
    SharedLock lock(m_channel);
    std::shared_ptr<IZTTraceRange> range;
    if (m_channel->HasTimeStampCounter() && m_showTimeStamps)
        range = m_channel->GetRange(m_display->GetRangeCookie());

    MarkerDrawing drawing(dc, m_display->GetLabelFont(), m_display->GetTextColor());
    char number[32];
    std::snprintf(number, sizeof number, "%d", info.recordCount);
    const int labelWidth = dc->GetTextExtent(number).cx;
    // Kept because the loop moves the data object's current record to read each label; it is put
    // back at the end.
    const int32_t savedRecord = m_channel->GetDataCurrentRecord();

    const double start = GetStartTime();
    // Record starts lie at start + k x record length in the display's time frame.
    double c0 = 0.0;
    if (tStart <= start)
        c0 = TruncToInt32((start - t0) / secondsPerPixel);
    // The record in which the left edge falls. With records of 1000 samples at 1 us, a start of
    // -250 us and an edge at 2000 us, the index is 2250 and the record 2. The next line keeps it
    // at the last record.
    const int64_t first = ZTTimeToSampleIndex(c0 * secondsPerPixel + t0 - start, 0, T);
    int64_t record = std::min<int64_t>(first / spr, info.recordCount - 1);
    const int32_t y = CodeToY(1, info.resolution);
    const double w = spr * T / secondsPerPixel;
    // Placed so far left that a marker at x = 0 still gets its label: with a width of 30 this is
    // -31, and -31 + 30 is less than 0.
    int64_t lastLabelled = -static_cast<int64_t>(labelWidth) - 1;

    // n is the record's number counted from 1, while marker is the index of its first sample,
    // counted over all records.
    for (int64_t marker = record * spr, n = record + 1; marker < total && n <= info.recordCount; marker += spr, ++n) {
        const double time = start + static_cast<double>(marker) * T;
        if (!(time < tEnd))
            break;
        const int64_t x = TruncToInt32((time - t0) / secondsPerPixel);
        std::string label;
        if (range) {
            m_channel->PutDataCurrentRecord(static_cast<int32_t>(n - 1));
            double value = 0.0;
            // The first record shows its time stamp, each later one the interval before it: record
            // 3 reads interval 2.
            if (n == 1)
                range->GetParameterValue(1, "TimeStamp", &value);
            else
                range->GetParameterValue(static_cast<int32_t>(n - 1), "TimeInterval", &value);
            label = FormatEngineeringValueEx("s", m_timeStampDigits, value);
        } else {
            std::snprintf(number, sizeof number, "%lld", static_cast<long long>(n));
            label = number;
        }
        // A label needs room after the last one: with a width of 30 and a label at 100, the next
        // can stand at 131. Markers in between get a short line, and none when records are 2
        // pixels wide or less, where the lines would run together.
        if (lastLabelled + labelWidth < x) {
            drawing.Mark(static_cast<int>(x), y, 20, &label);
            lastLabelled = x;
        } else if (w > 2.0) {
            drawing.Mark(static_cast<int>(x), y, 10, nullptr);
        }
    }
    if (range)
        m_channel->PutDataCurrentRecord(savedRecord);
}
