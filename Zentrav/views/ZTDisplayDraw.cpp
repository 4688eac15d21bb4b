// What a display draws into its plot on every paint (traces, marks, cursors, trigger position,
// zoom band), its cursor commands and the cursor read-outs of the status bar.
#include "views/ZTDisplayDraw.h"

#include "engine/IDirectZentravBuffer.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrigger.h"
#include "model/engunits.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplayBarLeft.h"
#include "views/ZTDisplay.h"
#include "views/ZTViewServices.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "ui/application.h"
#include "uicore/command.h"
#include "uicore/uiservices.h"
#include "vornenums.h"
#include "vornpoints.h"
#include "vornranges.h"

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

using zt::gdi::COLORREF;
using zt::gdi::Dc;
using zt::gdi::Pen;
using zt::gdi::POINT;

// ---- hooks ----

namespace {

// The function object lives in a local static, so it exists on first use whatever the static
// initialisation order. While it is empty, ZTGetDrawRange falls back to StandardRange.
ZTDrawRangeSource& RangeSource()
{
    static ZTDrawRangeSource source;
    return source;
}

std::function<void()>& WatchTreeHook()
{
    static std::function<void()> hook;
    return hook;
}


// Paints that had trace points to draw, counted per display. The display's address serves only as
// a key and is not dereferenced through this map.
std::map<const ZTDisplay*, uint64_t>& DataPaints()
{
    static std::map<const ZTDisplay*, uint64_t> paints;
    return paints;
}

// Set by DrawTrace when a trace had points to draw during the current DrawTraces.
bool g_drewData = false;

ZTTraceStrokeSink& StandardSink()
{
    static ZTTraceStrokeSink sink;
    return sink;
}

ZTTraceStrokeSink*& InstalledSink()
{
    static ZTTraceStrokeSink* sink = nullptr;
    return sink;
}

// An installed sink takes precedence. It is held as a bare pointer without ownership, so whoever
// installs one must keep it alive until it is replaced or reset with null.
ZTTraceStrokeSink& Sink() { return InstalledSink() ? *InstalledSink() : StandardSink(); }

// Walks from the trace to its model channel, its buffer and the buffer's data object, then asks
// for the range under this display's cookie. A missing link or a failed call gives null, so
// callers must test the result.
zt::com::ComPtr<IRange> StandardRange(const ZTDisplay& display, const ZTTrace& trace)
{
    ZTChannel* channel = ZTDisplay::ChannelOf(&trace);
    auto* buffer = channel ? dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer()) : nullptr;
    IVornBuffer* data = buffer ? buffer->GetDataObject() : nullptr;
    zt::com::ComPtr<IRange> range;
    if (!data || FAILED(data->get_Range(display.GetRangeCookie(), range.put())))
        return nullptr;
    return range;
}

} // namespace

void ZTSetDrawRangeSource(ZTDrawRangeSource source) { RangeSource() = std::move(source); }

// An installed source replaces the standard lookup entirely: a null from it is returned as it is
// and StandardRange is not tried.
zt::com::ComPtr<IRange> ZTGetDrawRange(const ZTDisplay& display, const ZTTrace& trace)
{
    return RangeSource() ? RangeSource()(display, trace) : StandardRange(display, trace);
}

// The hook runs in each DrawTraces that has a device context, after the traces are drawn. An empty
// function switches it off.
void ZTSetRedrawWatchTreeHook(std::function<void()> hook) { WatchTreeHook() = std::move(hook); }

// The application's digits of the cursor read-outs ("CursorHPrecision", "CursorVPrecision").
static ZTCursorDigits CursorDigits() { return ZTGetViewServices().GetCursorDigits(); }

bool ZTTraceStrokeSink::Polyline(Dc& dc, const POINT* points, int count) { return dc.Polyline(points, count); }

bool ZTTraceStrokeSink::PolyPolyline(Dc& dc, const POINT* points, const uint32_t* counts, int lines)
{
    return dc.PolyPolyline(points, counts, lines);
}

void ZTTraceStrokeSink::SetPixel(Dc& dc, int x, int y, COLORREF color) { dc.SetPixel(x, y, color); }

// Passing null brings the standard sink back, which forwards each call to the device context.
void ZTSetTraceStrokeSink(ZTTraceStrokeSink* sink) { InstalledSink() = sink; }

uint64_t ZTGetDataPaintCount(const ZTDisplay* display)
{
    // Uses find rather than the index operator so that asking about a display that has not painted
    // adds no entry.
    auto it = DataPaints().find(display);
    return it != DataPaints().end() ? it->second : 0;
}

// ---- geometry ----

bool ztdraw::TriggerLevelCode(int32_t levelPercent, double rangeMv, int32_t resolution, bool invert, int32_t* code)
{
    // The level is computed over R = range x 500 so that it matches the code the board compares.
    // A range below 0.002 mV gives R = 0: there is no code to draw.
    const double half = rangeMv * 500.0;
    // Converting a double that does not fit into int64_t is undefined, so NaN, infinity and
    // anything from 9.0e18 up are refused before the cast. The limit lies just under 2^63, about
    // 9.22e18.
    if (!std::isfinite(half) || std::fabs(half) >= 9.0e18)
        return false;
    int64_t r = static_cast<int64_t>(half);
    if (r == 0)
        return false;
    if (invert)
        r = -r;
    // The multiplication comes before the division to keep the fraction of a percent step. With
    // level 50 and a range of 1000 mV, r is 500000 and scaled is 250000, half of r.
    const int64_t scaled = static_cast<int64_t>(levelPercent) * r / 100;
    *code = MulDivAddClamp32(resolution, scaled, r, 0, 0);
    return true;
}

// Maps time linearly so that left gives 0 and left + span gives width. With left -1 ms, span 4 ms
// and width 800, time 0 lands on column 200. The result is not limited to the plot: callers
// compare it with 0 and width to see whether a time is visible.
int ztdraw::TimeToColumn(double t, double left, double span, int width)
{
    // Written as a negation so that a NaN span is caught along with zero and negative ones.
    if (!(span > 0.0))
        return 0;
    const double x = (t - left) * width / span;
    // Half of the int limits leaves room for callers to add small pixel offsets without overflow.
    // NaN fails the comparison and so goes to the left side.
    if (!std::isfinite(x))
        return x > 0 ? std::numeric_limits<int>::max() / 2 : std::numeric_limits<int>::min() / 2;
    // The clamp keeps the cast within int. The cast truncates towards zero, so a position such as
    // -0.4 still counts as column 0.
    return static_cast<int>(std::clamp(x, -1.0e9, 1.0e9));
}

namespace {

// Gives 0 when the display has no system, which DrawTrace takes as a reason to draw nothing.
int32_t StatusWordOf(const ZTDisplay& d)
{
    ZTSystem* system = d.GetSystem();
    return system ? system->GetStatusWord() : 0;
}

COLORREF ChannelColor(const ZTTrace& trace)
{
    // The colour comes from a separate interface that a channel may or may not implement. A null
    // channel or one without that interface ends up with colour 0, black.
    if (const auto* c = dynamic_cast<const IZTTraceChannelColor*>(trace.GetChannel()))
        return c->GetColor();
    return 0;
}

// Saves and restores the raster operation around a hot trace's drawing.
class RopScope {
public:
    RopScope(Dc& dc, bool invert) : m_dc(dc), m_active(invert)
    {
        // R2_NOT inverts the pixels already on the surface and ignores the pen colour, which makes
        // the hot trace's lines stand out against whatever lies beneath.
        if (m_active)
            m_old = dc.SetROP2(zt::gdi::R2_NOT);
    }
    ~RopScope()
    {
        if (m_active)
            m_dc.SetROP2(m_old);
    }
    // A copy would restore the raster operation a second time, at the wrong moment, so copying is
    // ruled out.
    RopScope(const RopScope&) = delete;
    RopScope& operator=(const RopScope&) = delete;

private:
    Dc& m_dc;
    bool m_active;
    int m_old = zt::gdi::R2_COPYPEN;
};

// A horizontal line across the plot with a fresh pen; the previous pen comes back.
void HorizontalLine(Dc& dc, int y, int width, int style, COLORREF color)
{
    Pen pen(style, 0, color);
    const Pen* old = dc.SelectObject(&pen);
    dc.MoveTo(0, y);
    dc.LineTo(width, y);
    // The pen is a local, so the previous one has to go back before this function returns and
    // destroys it.
    if (old)
        dc.SelectObject(old);
}

} // namespace

// ---- traces ----

void ZTDisplay::DrawSuperResLabel(COLORREF color, Dc* dc)
{
    if (!dc || !(static_cast<uint32_t>(StatusWordOf(*this)) & ztdraw::kStatusSuperRes))
        return;
    std::string text = zt::ui::loadString(kZTStrSuperRes);
    // Keeps the label visible when the string table has no entry for it.
    if (text.empty())
        text = "SuperRes";
    zt::gdi::LOGFONT lf;
    // Only the weight is changed below, so the label follows the display's label font. Without
    // one, the default LOGFONT is the base.
    if (const zt::gdi::Font* label = GetLabelFont())
        lf = label->logFont();
    lf.lfWeight = 700;
    zt::gdi::Font bold(lf);
    const COLORREF oldColor = dc->SetTextColor(color);
    const int oldMode = dc->SetBkMode(zt::gdi::TRANSPARENT);
    const zt::gdi::Font* oldFont = dc->SelectObject(&bold);
    const unsigned oldAlign = dc->SetTextAlign(zt::gdi::TA_CENTER | zt::gdi::TA_TOP);
    // Measured after the bold font is selected, since the width depends on it.
    const zt::gdi::SIZE extent = dc->GetTextExtent(text);
    // With centred alignment x is the middle of the text, so this puts its left edge at 2 pixels:
    // a text 60 wide is centred on 32 and runs from 2 to 62.
    dc->TextOut(extent.cx / 2 + 2, 5, text);
    dc->SetTextAlign(oldAlign);
    if (oldFont)
        dc->SelectObject(oldFont);
    dc->SetBkMode(oldMode);
    dc->SetTextColor(oldColor);
}

// Runs one paint of the traces: label, time range, each shown trace whose buffer is free, then the
// paint count, the hook, the frame's bars and, if a trace was left out, a delayed repaint. The
// bars are refreshed even when no trace was drawn.
void ZTDisplay::DrawTraces(Dc* dc)
{
    if (!dc)
        return;
    DrawSuperResLabel(GetGridColor(), dc);

    bool skipped = false;
    // Cleared before the loop, as DrawTrace only ever sets it. After the loop it tells whether at
    // least one trace had points.
    g_drewData = false;
    const double span = UpdateTimeRange();
    // A span of zero means there is no time axis to draw against, so all traces are left out.
    if (span != 0.0) {
        const bool active = zt::ui::activeView() == this;
        for (ZTTrace* trace : m_traces) {
            if (!trace || !trace->IsShown())
                continue;
            // A buffer that is being filled is left out of this paint only; the others are drawn.
            // The lock is released before the trace takes its own: a second shared lock while a
            // writer waits would never be granted.
            IZTTraceChannel* channel = trace->GetChannel();
            if (!channel || !channel->LockShared(kZTPaintLockTimeoutMs)) {
                skipped = true;
                continue;
            }
            channel->UnlockShared();
            // Only the active view writes its visible window into the trace's range. Painting any
            // other view leaves Start and Finish as they were.
            if (active) {
                if (zt::com::ComPtr<IRange> range = ZTGetDrawRange(*this, *trace)) {
                    range->put_Start(m_leftTime);
                    range->put_Finish(m_leftTime + m_visibleSpan);
                }
            }
            // Covers the whole of DrawTrace and ends with this pass of the loop, so the next trace
            // is drawn normally. On paper the hot trace looks like the others.
            RopScope rop(*dc, trace == m_hotTrace && !m_printing);
            DrawTrace(trace, dc);
        }
    }

    // Counts the paint once, however many traces had points, and leaves printing out.
    if (g_drewData && !m_printing)
        ++DataPaints()[this];

    if (WatchTreeHook())
        WatchTreeHook()();
    // The frame's left bar and status bar read the acquisition state; the display's frame
    // refreshes them when it has them.
    if (ZTChildFrm* frame = GetChildFrame()) {
        if (ZTDisplayBarLeft* bar = frame->GetLeftBar()) {
            const auto word = static_cast<uint32_t>(StatusWordOf(*this));
            ZTSystem* system = GetSystem();
            ZTCard* card = system ? system->GetCard() : nullptr;
            const IDirectZentravControl* control = card ? card->GetControl() : nullptr;
            // An interval of 0.0 stands for no system, card or control.
            bar->SetSampleInterval(control ? static_cast<double>(control->GetSampleIntervalNs()) : 0.0);
            bar->SetExtClock(word & ztdraw::kStatusExternalClock);
            bar->SetRefClock(word & ztdraw::kStatusReferenceClock);
            bar->SetShowBits(word & ztdraw::kStatusSuperRes);
        }
        if (frame->leftBar() && frame->isLeftBarVisible())
            frame->leftBar()->update();
        if (frame->bottomBar() && frame->isBottomBarVisible())
            frame->bottomBar()->update();
    }
    // Tool bars and bars refresh their command states once per paint, however many traces.
    if (auto* app = zt::ui::Application::instance())
        app->requestIdleUpdate();
    // A skipped trace must not stay missing on a display that no capture repaints: paint once more
    // a little later (not at once, which would spin while the buffer is being filled). One retry
    // at a time: paints for other reasons skip too, and a retry each would pile up for as long as
    // the capture holds the buffer.
    if (skipped && !m_printing && !m_busyRepaintPending) {
        // Set before the timer starts and cleared before the update it asks for, so the repaint
        // can schedule another retry if the buffer is still busy.
        m_busyRepaintPending = true;
        // With the viewport as context object, Qt drops the call if the viewport is destroyed
        // before the delay ends, so the lambda does not run on a display that is gone.
        QTimer::singleShot(ztdraw::kBusyRepaintDelayMs, viewport(), [this] {
            m_busyRepaintPending = false;
            viewport()->update();
        });
    }
}

void ZTDisplay::DrawTrace(ZTTrace* trace, Dc* dc)
{
    // A status word of 0 ends the call before the record controls are touched.
    if (!trace || !dc || StatusWordOf(*this) == 0)
        return;
    IZTTraceChannel* channel = trace->GetChannel();
    if (!channel)
        return;

    // Record controls of the channel's display page (the page changes them only when they
    // differ and refreshes the " All " page after the paint).
    ZTChannel* model = ChannelOf(trace);
    const int records = model ? model->GetTotalRecordCount() : channel->GetDeepMemoryRecordCount();
    IZTChannelPropertyBar* bar = model ? model->GetPropertyBar() : nullptr;
    if (records < 2) {
        // The display cache remembers what the page shows: -1 for hidden record controls,
        // otherwise the number last written. Comparing with it avoids touching the page on paints
        // that change nothing.
        if (trace->GetDisplayCache() != -1) {
            if (bar)
                bar->ShowRecordControls(false);
            trace->SetDisplayCache(-1);
        }
    } else {
        if (bar)
            bar->ShowRecordControls(true);
        // Pulls the selection back when the new capture holds fewer records: with 5 records and
        // index 7, 8 exceeds 5 and the index becomes 4. An index of -1 gives 0 here and is left
        // alone.
        if (records < trace->GetCurrentRecord() + 1)
            trace->SetCurrentRecord(records - 1);
        // The index counts from 0 and the text from 1. Index -1 therefore arrives at the page as
        // 0.
        const int r = trace->GetCurrentRecord() + 1;
        if (r != trace->GetDisplayCache()) {
            if (bar)
                bar->SetRecordText(r);
            trace->SetDisplayCache(r);
        }
    }

    const int width = GetPlotWidthPx();
    POINT* points = nullptr;
    int32_t* counts = nullptr;
    // The meaning of n depends on counts: without counts it is the number of points of one
    // polyline, with counts the number of separate lines. The width is raised to at least 0 first,
    // because a negative one would turn into a huge unsigned value.
    const int n = trace->ComputePoints(&points, &counts, m_leftTime, m_leftTime + m_visibleSpan,
                                       static_cast<uint32_t>(std::max(width, 0)));
    const COLORREF color = ChannelColor(*trace);
    Pen pen(trace->GetPenStyle(), trace->GetPenWidth(), color);
    const Pen* oldPen = dc->SelectObject(&pen);
    const int oldMode = dc->SetBkMode(zt::gdi::TRANSPARENT);

    if (n > 0 && points) {
        g_drewData = true;
        ZTTraceStrokeSink& sink = Sink();
        // Each separate line contributes two points, so 400 lines make 800 dots. This total serves
        // only the unconnected drawing below.
        const int total = counts ? 2 * n : n;
        if (trace->GetConnectDots()) {
            if (counts)
                sink.PolyPolyline(*dc, points, reinterpret_cast<const uint32_t*>(counts), n);
            else
                sink.Polyline(*dc, points, n);
        } else if (trace->GetPenWidth() <= 1) {
            for (int i = 0; i < total; ++i)
                sink.SetPixel(*dc, points[i].x, points[i].y, color);
        } else {
            // Any pen wider than 1 gives a dot of 2 by 2 pixels, growing right and down from the
            // point. The actual pen width does not enlarge it further.
            for (int i = 0; i < total; ++i) {
                const POINT p = points[i];
                sink.SetPixel(*dc, p.x, p.y, color);
                sink.SetPixel(*dc, p.x + 1, p.y, color);
                sink.SetPixel(*dc, p.x, p.y + 1, color);
                sink.SetPixel(*dc, p.x + 1, p.y + 1, color);
            }
        }
    }

    // Index -1 means no single record is selected, so the markers of the records are drawn. A time
    // stamp is drawn only for a selected record, and only if the channel has the counter.
    if (trace->GetCurrentRecord() == -1)
        trace->DrawRecordMarkers(dc, m_leftTime, m_leftTime + m_visibleSpan);
    else if (channel->HasTimeStampCounter())
        trace->DrawTimeStamp(dc, m_leftTime, m_leftTime + m_visibleSpan);

    dc->SetBkMode(oldMode);
    // Must happen before return, since the trace's pen is a local.
    if (oldPen)
        dc->SelectObject(oldPen);
}

// ---- overlay ----

namespace {

// One found point of a range as a plot position.
struct CrossPoint {
    int x;
    int y;
};

// Sets twelve pixels: the eight around the point and the four corners two pixels out. The centre
// is left untouched so the trace stays visible there.
void DrawCross(Dc& dc, CrossPoint p, COLORREF color)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0)
                dc.SetPixel(p.x + dx, p.y + dy, color);
    dc.SetPixel(p.x - 2, p.y - 2, color);
    dc.SetPixel(p.x - 2, p.y + 2, color);
    dc.SetPixel(p.x + 2, p.y - 2, color);
    dc.SetPixel(p.x + 2, p.y + 2, color);
}

} // namespace

// Draws for each shown trace its zero line, trigger levels, reference lines, found points and
// range band, then the cursors, the trigger position and the zoom band once on top. Later items
// cover earlier ones, so the order matters.
void ZTDisplay::DrawOverlay(Dc* dc)
{
    if (!dc)
        return;
    const int width = GetPlotWidthPx();
    const int height = GetPlotHeightPx();
    // Flips each colour bit of the background, so black gives white. The mask drops anything above
    // the 24 colour bits.
    const COLORREF inverse = (GetBackgroundColor() ^ 0xFFFFFF) & 0xFFFFFF;

    for (ZTTrace* trace : m_traces) {
        if (!trace || !trace->IsShown())
            continue;
        IZTTraceChannel* channel = trace->GetChannel();
        ZTChannel* model = ChannelOf(trace);
        const COLORREF color = ChannelColor(*trace);
        RopScope rop(*dc, trace == m_hotTrace && !m_printing);

        if (m_zeroLines)
            HorizontalLine(*dc, trace->ValueToY(0.0), width, zt::gdi::PS_DASHDOT, color);

        if (m_triggerLines && model && model->GetCard()) {
            ZTCard* card = model->GetCard();
            for (int i = 0; i < card->GetTriggerCount(); ++i) {
                ZTTrigger* trigger = card->GetTrigger(i);
                // A card's triggers may belong to different channels. Only those whose applied
                // source is this trace's channel are drawn, as the level is scaled by this
                // channel's range.
                if (!trigger || trigger->GetAppliedSource().channel != model)
                    continue;
                int32_t level = trigger->GetAppliedLevel();
                trace->AdjustTriggerLevelSign(level);
                int32_t code = 0;
                if (!ztdraw::TriggerLevelCode(level, model->GetInputRange(), model->GetResolution(), model->IsInvert(),
                                              &code))
                    continue;
                HorizontalLine(*dc, trace->CodeToY(code, model->GetResolution()), width, zt::gdi::PS_DOT, color);
            }
        }

        const double unitFactor = channel ? channel->GetInfo().unitFactor : 1.0;
        // The range is fetched once and shared by the reference lines and the found points, and
        // not at all when neither is switched on.
        const bool wantsRange = trace->GetDisplayFlag(0) || trace->GetDisplayFlag(1);
        zt::com::ComPtr<IRange> range = wantsRange ? ZTGetDrawRange(*this, *trace) : nullptr;

        if (trace->GetDisplayFlag(0) && range) {
            double levels[3];
            const enumRefType kinds[3] = {rtHighReference, rtMiddleReference, rtLowReference};
            bool ok = true;
            // Stops at the first failure. The lines are drawn only when all three values were
            // read, so an unset entry of levels is never used.
            for (int i = 0; i < 3 && ok; ++i)
                ok = SUCCEEDED(range->get_ReferenceValue(kinds[i], &levels[i]));
            if (ok)
                for (double level : levels)
                    HorizontalLine(*dc, trace->ValueToY(level * unitFactor), width, zt::gdi::PS_DOT, GetGridColor());
        }

        if (trace->GetDisplayFlag(1) && range && m_visibleSpan > 0.0) {
            std::vector<CrossPoint> found;
            zt::com::ComPtr<IVornPoint> start;
            double startPosition = 0.0;
            if (SUCCEEDED(range->FindPoint(0, ptStart, rtNone, nullptr, start.put())) && start &&
                SUCCEEDED(start->get_Position(&startPosition))) {
                // Back by one sample, so that a crossing on the very first sample is found too.
                const double period = channel ? channel->GetInfo().samplePeriod : 0.0;
                // Only this point object is moved. Without a channel the period is 0 and it stays
                // where it is.
                start->put_Position(startPosition - period);
                // Peaks are searched first, then crossings of the middle, high and low reference.
                // Each search begins again from the start point.
                const std::pair<PointType, enumRefType> searches[4] = {
                    {ptPeak, rtNone}, {ptCross, rtMiddleReference}, {ptCross, rtHighReference}, {ptCross, rtLowReference}};
                for (const auto& [type, reference] : searches) {
                    zt::com::ComPtr<IVornPoint> from = start;
                    // Lower than any real position, so the first hit passes the progress test.
                    double last = -std::numeric_limits<double>::infinity();
                    for (;;) {
                        zt::com::ComPtr<IVornPoint> next;
                        if (FAILED(range->FindPoint(1, type, reference, from.get(), next.put())) || !next)
                            break;
                        double position = 0.0, value = 0.0;
                        if (FAILED(next->get_Position(&position)) || FAILED(next->get_Value(&value)))
                            break;
                        // A search that does not move on would never end.
                        if (!(position > last))
                            break;
                        last = position;
                        // Hits are only collected here and drawn once all four searches are done.
                        found.push_back({ztdraw::TimeToColumn(position, m_leftTime, m_visibleSpan, width),
                                         trace->ValueToY(value * unitFactor)});
                        from = next;
                    }
                }
            }
            for (const CrossPoint& p : found)
                DrawCross(*dc, p, inverse);
        }

        // Shades the band between the values of the codes +resolution and -resolution, that is the
        // channel's full scale as seen in this plot.
        if (trace->GetDisplayFlag(2) && channel && width > 0) {
            const int32_t resolution = channel->GetInfo().resolution;
            // SampleToValue's result is divided by a million before the unit factor: 2000000 with
            // a factor of 1 becomes 2.0.
            const double high = static_cast<double>(channel->SampleToValue(resolution)) / 1e6 * unitFactor;
            const double low = static_cast<double>(channel->SampleToValue(-resolution)) / 1e6 * unitFactor;
            // Both edges are limited to the plot. A full scale lying wholly above or below it
            // collapses to height 0, and nothing is drawn.
            const int a = std::clamp(trace->ValueToY(high), 0, height);
            const int b = std::clamp(trace->ValueToY(low), 0, height);
            const int top = std::min(a, b);
            const int bandHeight = std::abs(a - b);
            if (bandHeight > 0) {
                // The band is the channel colour seen through the plot at the trace's alpha. A page
                // that cannot be read back gets the same as a translucent layer of the colour.
                Dc memory;
                zt::gdi::Bitmap band;
                if (memory.CreateCompatibleDC(dc) && band.CreateCompatibleBitmap(dc, width, bandHeight) &&
                    memory.SelectObject(&band)) {
                    zt::gdi::Brush fill(color);
                    memory.FillRect(zt::gdi::RECT{0, 0, width, bandHeight}, &fill);
                    zt::gdi::BLENDFUNCTION blend;
                    blend.SourceConstantAlpha = trace->GetAlpha();
                    // The plot is blended over the colour, not the other way round, so alpha is
                    // the weight of the plot: 255 leaves it unchanged, 0 gives the plain colour,
                    // and 192 keeps about three quarters of the plot.
                    memory.AlphaBlend(0, 0, width, bandHeight, dc, 0, top, width, bandHeight, blend);
                    dc->BitBlt(0, top, width, bandHeight, &memory, 0, 0, zt::gdi::SRCCOPY);
                }
                // Locals are destroyed in reverse order, so the bitmap would go first while still
                // selected. Deleting the memory context here releases it beforehand.
                memory.DeleteDC();
            }
        }
    }

    for (ZTGraphicCursor* cursor : m_cursors)
        if (cursor && cursor->IsShown()) {
            // Set on every paint, so a changed precision setting shows without the cursors being
            // told.
            cursor->SetDigits(CursorDigits());
            cursor->Draw(dc);
        }

    // Trigger position.
    if (m_visibleSpan > 0.0 && width > 0) {
        // Times are relative to the trigger, so its position is time 0.
        const int x = ztdraw::TimeToColumn(0.0, m_leftTime, m_visibleSpan, width);
        Pen dotted(zt::gdi::PS_DOT, 0, inverse);
        Pen solid(zt::gdi::PS_SOLID, 0, inverse);
        const int oldMode = dc->SetBkMode(zt::gdi::TRANSPARENT);
        const Pen* oldPen = dc->SelectObject(&dotted);
        const bool onPlot = x >= 0 && x <= width;
        if (onPlot) {
            // The right end of the time axis maps to column width, one past the last pixel. Moving
            // it to width - 1 keeps the line visible: 800 becomes 799.
            const int lx = x == width ? width - 1 : x;
            dc->MoveTo(lx, 0);
            dc->LineTo(lx, height);
            dc->SelectObject(&solid);
            // Each triangle is a closed outline: only pens are selected here.
            const POINT top[4] = {{lx - 4, 0}, {lx, 4}, {lx + 4, 0}, {lx - 4, 0}};
            const POINT bottom[4] = {{lx - 4, height}, {lx, height - 4}, {lx + 4, height}, {lx - 4, height}};
            dc->Polyline(top, 4);
            dc->Polyline(bottom, 4);
        }
        dc->SelectObject(&solid);
        // The mark sticks to the nearer edge when the trigger is out of view. The inner max keeps
        // the upper bound from falling below 0 on a very narrow plot, which std::clamp does not
        // allow.
        const int glyphX = std::clamp(x, 0, std::max(0, width - ztdraw::kTriggerGlyphWidth));
        DrawTriggerMark(dc, glyphX);
        if (!onPlot) {
            // An x left of the plot was clamped to 0, so a positive glyphX here means the trigger
            // lies beyond the right edge.
            DrawEdgeArrow(dc, glyphX > 0, height - ztdraw::kTriggerArrowRowFromBottom, inverse);
            dc->SelectObject(&solid);
        }
        if (oldPen)
            dc->SelectObject(oldPen);
        dc->SetBkMode(oldMode);
    }

    if (m_mouseMode == 4) {
        // The band may be dragged either way, so the edges are sorted first.
        const int l = std::min(m_bandAnchorX, m_lastMouseX);
        const int r = std::max(m_bandAnchorX, m_lastMouseX);
        // The rectangle reaches one pixel beyond the plot at top and bottom, so only its vertical
        // sides show.
        dc->DrawFocusRect(zt::gdi::RECT{l, -1, r, height + 1});
    }
}

// One polyline draws both shaft and head, with the tip one pixel from the edge. For a width of 800
// the right arrow runs from 788 over 794 to 799.
void ZTDisplay::DrawEdgeArrow(Dc* dc, bool rightEdge, int y, COLORREF color)
{
    const int width = GetPlotWidthPx();
    Pen arrowPen(zt::gdi::PS_SOLID, 1, color);
    const Pen* old = dc->SelectObject(&arrowPen);
    if (!rightEdge) {
        const POINT arrow[6] = {{12, y}, {6, y}, {6, y + 3}, {1, y}, {6, y - 3}, {6, y}};
        dc->Polyline(arrow, 6);
    } else {
        const POINT arrow[6] = {{width - 12, y}, {width - 6, y},     {width - 6, y + 3},
                                {width - 1, y},  {width - 6, y - 3}, {width - 6, y}};
        dc->Polyline(arrow, 6);
    }
    if (old)
        dc->SelectObject(old);
}

void ZTDisplay::DrawTriggerMark(Dc* dc, int x) { DrawTriggerGlyph(dc, x, GetPlotHeightPx()); }

// x is the left edge of the mark's cell and h the plot's bottom. The strokes stay within x + 3 to
// x + 13 and h - 15 to h - 5.
void ZTDisplay::DrawTriggerGlyph(Dc* dc, int x, int h)
{
    if (!dc)
        return;
    const COLORREF inverse = (GetBackgroundColor() ^ 0xFFFFFF) & 0xFFFFFF;
    Pen solid(zt::gdi::PS_SOLID, 0, inverse);
    const Pen* old = dc->SelectObject(&solid);
    dc->MoveTo(x + 8, h - 5);
    dc->LineTo(x + 8, h - 15);
    const POINT bar[4] = {{x + 3, h - 12}, {x + 3, h - 15}, {x + 13, h - 15}, {x + 13, h - 12}};
    dc->Polyline(bar, 4);
    dc->MoveTo(x + 6, h - 5);
    dc->LineTo(x + 11, h - 5);
    if (old)
        dc->SelectObject(old);
}

// ---- cursor commands ----

namespace {

// The condition for showing a value: cursor and trace both shown and the channel active. A true
// result also guarantees that cursor, trace and channel are not null, which the voltage panes rely
// on.
bool TraceReadable(const ZTGraphicCursor* cursor)
{
    if (!cursor || !cursor->IsShown())
        return false;
    ZTTrace* trace = cursor->GetTrace();
    return trace && trace->IsShown() && trace->GetChannel() && trace->GetChannel()->IsActive();
}

std::string UnitsOf(const ZTGraphicCursor* cursor)
{
    ZTTrace* trace = cursor ? cursor->GetTrace() : nullptr;
    return trace && trace->GetChannel() ? trace->GetChannel()->GetUnits() : std::string();
}

} // namespace

void ZTDisplay::OnCursor1()
{
    ZTGraphicCursor* c = m_cursors[0];
    if (!c)
        return;
    if (c->IsShown()) {
        c->SetShown(false);
    } else {
        // Showing the cursor always places it anew, a quarter into the visible window, so it
        // cannot reappear off screen. With left -1 ms and 4 ms visible that is 0 ms; the second
        // cursor goes to 2 ms.
        c->SetTime(m_leftTime + m_visibleSpan * 0.25);
        c->SetShown(true);
    }
    invalidate();
}

void ZTDisplay::OnCursor2()
{
    ZTGraphicCursor* c = m_cursors[1];
    if (!c)
        return;
    if (c->IsShown()) {
        c->SetShown(false);
    } else {
        c->SetTime(m_leftTime + m_visibleSpan * 0.75);
        c->SetShown(true);
    }
    invalidate();
}

void ZTDisplay::OnTrackMode() { m_trackMode = !m_trackMode; }

void ZTDisplay::OnUpdateCursor1(zt::ui::CmdUI& ui) { ui.setCheck(m_cursors[0] && m_cursors[0]->IsShown() ? 1 : 0); }

void ZTDisplay::OnUpdateCursor2(zt::ui::CmdUI& ui) { ui.setCheck(m_cursors[1] && m_cursors[1]->IsShown() ? 1 : 0); }

// Tracking needs both cursors on screen. The check mark follows the stored mode even while the
// command is disabled.
void ZTDisplay::OnUpdateTrackMode(zt::ui::CmdUI& ui)
{
    ui.enable(m_cursors[0] && m_cursors[1] && m_cursors[0]->IsShown() && m_cursors[1]->IsShown());
    ui.setCheck(m_trackMode ? 1 : 0);
}

void ZTDisplay::HideCursor(int index)
{
    if (index < 0 || index > 1 || !m_cursors[index])
        return;
    m_cursors[index]->SetShown(false);
    invalidate();
}

// The cursor stays shown without a trace: its time pane goes on working, while its voltage pane
// reads "none".
void ZTDisplay::DetachCursor(int index)
{
    if (index < 0 || index > 1 || !m_cursors[index])
        return;
    m_cursors[index]->SetTrace(nullptr);
    invalidate();
}

void ZTDisplay::SetCursorTraceFromList(int index, int k)
{
    if (index < 0 || index > 1 || !m_cursors[index] || k < 0)
        return;
    // The cursor menu lists, in the system's order, the active channels whose trace in this
    // display is shown.
    ZTSystem* system = GetSystem();
    if (!system)
        return;
    int listed = 0;
    for (int i = 0; i < system->GetChannelCount(); ++i) {
        ZTChannel* channel = system->GetChannelAt(i);
        ZTTrace* trace = FindTrace(channel);
        // The trace is tested first, so the channel is only used once a trace was found for it.
        if (!trace || !channel->IsActive() || !trace->IsShown())
            continue;
        // k counts listed channels only. With channels A, B and C and B inactive, k = 1 selects C.
        // The filter above must match the menu's, or the wrong trace is picked. A k past the end
        // changes nothing.
        if (listed++ == k) {
            m_cursors[index]->SetTrace(trace);
            invalidate();
            return;
        }
    }
}

// Needs only a shown cursor, not a trace, since a time can be read without data.
void ZTDisplay::OnUpdateCursorTimePane(zt::ui::CmdUI& ui, int index)
{
    ZTGraphicCursor* c = index >= 0 && index <= 1 ? m_cursors[index] : nullptr;
    const bool shown = c && c->IsShown();
    ui.enable(shown);
    if (shown) {
        c->SetDigits(CursorDigits());
        std::string text;
        c->GetPositionText(&text);
        ui.setText(text);
    }
}

void ZTDisplay::OnUpdateDifferentTimePane(zt::ui::CmdUI& ui)
{
    const bool both = m_cursors[0] && m_cursors[1] && m_cursors[0]->IsShown() && m_cursors[1]->IsShown();
    ui.enable(both);
    if (both)
        ui.setText(FormatEngineeringValueEx("s", CursorDigits().time,
                                            std::fabs(m_cursors[0]->GetTime() - m_cursors[1]->GetTime())));
}

void ZTDisplay::OnUpdateCursorVoltagePane(zt::ui::CmdUI& ui, int index)
{
    ZTGraphicCursor* c = index >= 0 && index <= 1 ? m_cursors[index] : nullptr;
    if (!TraceReadable(c)) {
        ui.enable(false);
        ui.setText("none");
        return;
    }
    ui.enable(true);
    c->SetDigits(CursorDigits());
    std::string text;
    c->GetValueText(&text);
    ui.setText(text);
}

void ZTDisplay::OnUpdateDifferentVoltagePane(zt::ui::CmdUI& ui)
{
    // A difference of two values only means something in one unit: as the printed delta row,
    // the pane stays empty when the two channels' units differ.
    if (!TraceReadable(m_cursors[0]) || !TraceReadable(m_cursors[1]) ||
        UnitsOf(m_cursors[0]) != UnitsOf(m_cursors[1])) {
        ui.enable(false);
        ui.setText("none");
        return;
    }
    ui.enable(true);
    ui.setText(FormatEngineeringValueEx(UnitsOf(m_cursors[0]), CursorDigits().value,
                                        std::fabs(m_cursors[0]->GetValue() - m_cursors[1]->GetValue())));
}
