// The decimated deep-memory display: zoom windows (placing, drawing, hit tests), its time-base
// limits, what happens when a zoom display closes, and the "Zoom %02d" nodes of its settings.
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"

#include "views/ZTDecDisplay.h"

#include "views/ZTChildFrm.h"
#include "views/ZTDisplayAxis.h"
#include "views/ZTDisplayDraw.h"
#include "views/ZTZoomDMBDialog.h"

#include "model/SettingValue.h"
#include "model/ZTSettingRead.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSteppedVariable.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "model/ZTUpdateHint.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "ui/childframe.h"
#include "uicore/uiservices.h"
#include "win/sinks.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

using zt::gdi::Dc;
using zt::gdi::POINT;
using zt::gdi::RECT;

namespace {

// The index is padded to two digits, so 3 gives "Zoom 03". SaveSettings and RestoreZoomWindows
// both build their node names here; a different format in one of them would make saved windows
// impossible to find.
std::string ZoomNodeName(int index)
{
    char name[32];
    std::snprintf(name, sizeof name, "Zoom %02d", index);
    return name;
}

// The registered string wins; the fallback is shown when the id has no string.
void Say(zt::ui::StringId id, const char* fallback)
{
    zt::ui::messageBox(zt::ui::findString(id).value_or(fallback));
}

// Draws a label centred on one line in its rectangle.
void DrawLabel(Dc& dc, const std::string& text, RECT rc)
{
    dc.DrawText(text, &rc, zt::gdi::DT_CENTER | zt::gdi::DT_VCENTER | zt::gdi::DT_SINGLELINE);
}

} // namespace

namespace ztdeep {

// The product is formed in long double and narrowed last, so large sample numbers keep their
// precision. Sample 2000 at 0.5 ns gives 1e-6 s.
double SampleToTime(int64_t sample, long double intervalNs)
{
    return static_cast<double>(static_cast<long double>(sample) * intervalNs * 1e-9L);
}

// The inverse of SampleToTime, rounded to the nearest sample: 1e-6 s at 0.5 ns gives 2000. Results
// beyond the 64-bit range are pinned to its ends.
int64_t TimeToSample(double seconds, long double intervalNs)
{
    // Written as a negation so that a NaN interval is refused along with zero and negative ones.
    // GetSampleIntervalNs answers 0 without a board, which ends here as sample 0.
    if (!(intervalNs > 0) || !std::isfinite(seconds))
        return 0;
    const long double s = std::roundl(static_cast<long double>(seconds) * 1e9L / intervalNs);
    constexpr long double kMax = static_cast<long double>(std::numeric_limits<int64_t>::max());
    // The comparison must come before the cast, because converting a floating value outside the
    // integer's range is undefined. It includes equality because kMax may round up to 2^63 where
    // long double is no wider than double.
    if (s >= kMax)
        return std::numeric_limits<int64_t>::max();
    if (s <= -kMax)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(s);
}

} // namespace ztdeep

// ---- life cycle ----

ZTDecDisplay::ZTDecDisplay(QWidget* parent) : ZTDisplay(parent)
{
    setObjectName("ZTDecDisplay");
    // A function-local static runs the lambda once, when the first display of this class is made.
    // Strings that are already registered are kept.
    static const bool strings = [] {
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kZTStrNoSignal, "There is no signal.\n You need to acquire signal first."},
            {kZTStrTooManyZooms,
             "\"Too many zooms are already open!\nClose one of the zoom displays and try again.\""},
            {kZTStrNoCaptureForZooms, "Derivative windows cannot be restored as no capture has occurred."},
        };
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
        return true;
    }();
    (void)strings;
    on(ztdeep::DeepMemoryZoom, [this] { OnDeepMemoryZoom(); });
    // Qualified because this class has its own onUpdate for view updates, which hides the command
    // target's function of the same name. The command stays enabled during a placement, since
    // choosing it again cancels the placement.
    CommandTarget::onUpdate(ztdeep::DeepMemoryZoom, [this](zt::ui::CmdUI& ui) {
        ui.enable(true);
        ui.setCheck(m_placing ? 1 : 0);
    });
}

ZTDecDisplay::~ZTDecDisplay() { markDead(); }

// ---- pixel, time and the board ----

double ZTDecDisplay::TimeAt(int x) const
{
    const int w = GetPlotWidthPx();
    // Linear from the left edge: with 1000 columns, a 10 us span and a left time of 0, column 250
    // is 2.5 us. x is not clamped, so columns outside the plot give times outside the view, which
    // a placement near the edge relies on. A plot without width answers the left time.
    return w > 0 ? x * GetVisibleSpan() / w + GetLeftTime() : GetLeftTime();
}

int ZTDecDisplay::ColumnAt(double t) const
{
    const double span = GetVisibleSpan();
    // Guards the division below; the negated form also catches a NaN span.
    if (!(span > 0.0))
        return 0;
    const double x = (t - GetLeftTime()) * GetPlotWidthPx() / span;
    // Far off-screen columns stay far off-screen without overflowing.
    return static_cast<int>(std::clamp(x, -1e9, 1e9));
}

// Null when the display has no system, the system has no card or the card has no control, so
// callers test the result before using it.
IDirectZentravControl* ZTDecDisplay::GetControl() const
{
    ZTSystem* system = GetSystem();
    ZTCard* card = system ? system->GetCard() : nullptr;
    return card ? card->GetControl() : nullptr;
}

long double ZTDecDisplay::GetSampleIntervalNs() const
{
    IDirectZentravControl* control = GetControl();
    return control ? control->GetSampleIntervalNs() : 0.0L;
}

// The index is not checked here. The label is empty for a window without a display, such as the
// one being placed.
std::string ZTDecDisplay::GetZoomLabel(int index) const
{
    const ZTDisplay* d = m_windows[static_cast<size_t>(index)].display;
    return d ? d->GetDisplayName() : std::string();
}

// Measures on an information context, so it can be used outside painting. The minimum of 10 pixels
// matches the label strip that DrawOverlay fills, which keeps the area that reacts to the mouse
// equal to the area that is drawn.
int ZTDecDisplay::LabelHeight(const std::string& label) const
{
    const zt::gdi::Font* font = GetLabelFont();
    if (!font)
        return 10;
    Dc ic;
    if (!ic.CreateIC())
        return 10;
    ic.SelectObject(font);
    return std::max(10, ic.GetTextExtent(label).cy);
}

// ---- zoom windows ----

bool ZTDecDisplay::IsZoomWindowShown(int index) const
{
    if (index < 0 || index >= ztdeep::kZoomWindows)
        return false;
    // A slot counts as shown when it has a display or is highlighted. The second case covers the
    // window being placed, which has no display yet; its highlight alone keeps the slot taken.
    return m_windows[static_cast<size_t>(index)].display != nullptr || index == m_highlighted;
}

// Answers the lowest free slot, or -1 when none is free. The highlighted slot is not free, so
// OnDeepMemoryZoom drops the highlight before it asks.
int ZTDecDisplay::FindFreeZoomWindow() const
{
    for (int i = 0; i < ztdeep::kZoomWindows; ++i)
        if (!IsZoomWindowShown(i))
            return i;
    return -1;
}

// Points into the display's own window array; null when nothing is highlighted.
ZTZoomWindow* ZTDecDisplay::GetHighlightedZoomWindow()
{
    if (m_highlighted < 0 || m_highlighted >= ztdeep::kZoomWindows)
        return nullptr;
    return &m_windows[static_cast<size_t>(m_highlighted)];
}

// A window is hit within four columns of its centre line at any height, or anywhere along its
// label strip at the bottom. Where windows overlap the lowest index wins. Slots are compared by
// their stored times without asking whether they are shown, so onMouse checks that itself.
int ZTDecDisplay::HitTestZoomWindow(int x, int y)
{
    const int h = GetPlotHeightPx();
    const double t = TimeAt(x);
    for (int i = 0; i < ztdeep::kZoomWindows; ++i) {
        const ZTZoomWindow& w = m_windows[static_cast<size_t>(i)];
        const int c = ColumnAt((w.start + w.end) * 0.5);
        if (c - 4 <= x && x <= c + 4)
            return i;
        // The label's height needs the font: asked only inside the window's time span.
        if (w.start <= t && t <= w.end && y >= h - LabelHeight(GetZoomLabel(i)))
            return i;
    }
    return -1;
}

// Zoom windows take precedence over whatever the base display finds at the same point. The window
// index is returned twice, added to kHitZoomWindow and through object; both output pointers may be
// null.
int ZTDecDisplay::HitTest(int x, int y, ZTTrace** trace, int* object)
{
    const int i = HitTestZoomWindow(x, y);
    if (i >= 0) {
        if (trace)
            *trace = nullptr;
        if (object)
            *object = i;
        return ztdeep::kHitZoomWindow + i;
    }
    return ZTDisplay::HitTest(x, y, trace, object);
}

// Dropping the highlight is what frees the slot, because a window being placed has no display.
void ZTDecDisplay::CancelPlacement()
{
    if (!m_placing)
        return;
    m_placing = false;
    m_highlighted = -1;
    invalidate();
}

// Works as a switch: the first call starts a placement, a second one during it cancels. After the
// start, onMouse moves the window with the pointer and opens the dialog when the left button is
// released.
void ZTDecDisplay::OnDeepMemoryZoom()
{
    if (m_placing) {
        CancelPlacement();
        return;
    }
    ZTSystem* system = GetSystem();
    // The status word stays 0 after the switch until a refresh cycle completes, and a cycle asked
    // for while the board was stopped waits for a capture after the one that filled the overview.
    IDirectZentravControl* control = GetControl();
    // Compares with the serial noted in onInitialUpdate, so a capture made since the display
    // opened is enough even while the status word is 0.
    const bool captured = control && control->GetCaptureSerial() != m_capturesAtOpen;
    if (!system || (system->GetStatusWord() == 0 && !captured)) {
        Say(kZTStrNoSignal, "There is no signal.\n You need to acquire signal first.");
        return;
    }
    // Must come before the search for a free slot, which counts a highlighted slot as taken.
    m_highlighted = -1;
    const int i = FindFreeZoomWindow();
    if (i < 0) {
        Say(kZTStrTooManyZooms, "Too many zooms are already open!");
        return;
    }
    const int w = GetPlotWidthPx();
    m_placeX = w / 2;
    m_placeY = GetPlotHeightPx() / 2;
    m_placing = true;
    ZTZoomWindow& zw = m_windows[static_cast<size_t>(i)];
    zw.display = nullptr;
    // A provisional window of ten columns from the middle of the plot: 800 columns give 400 to
    // 410. The first mouse move replaces it with one centred on the pointer.
    zw.start = TimeAt(w / 2);
    zw.end = TimeAt(w / 2 + 10);
    zw.trigger = zw.start;
    m_highlighted = i;
    invalidate();
}

// m_zoomDialog is set exactly while the modal loop runs. Mouse handling and OnZoomDisplayDestroyed
// test it to leave the highlighted window alone in that time. The dialog lives on the stack, so
// the pointer must be cleared before returning.
int ZTDecDisplay::RunZoomDialog()
{
    ZTDialogZoomDMBChannels dialog(this);
    m_zoomDialog = &dialog;
    const int result = dialog.doModal();
    m_zoomDialog = nullptr;
    return result;
}

// Frees the slot of the closing zoom display, resets its condition on the board, removes the
// channels that depend on the display's channels and then makes the overview the active view. A
// display that belongs to no slot is ignored. The closing display must still have its trace list
// when this runs.
void ZTDecDisplay::OnZoomDisplayDestroyed(ZTDisplay* closing)
{
    if (!closing)
        return;
    int index = -1;
    for (int i = 0; i < ztdeep::kZoomWindows; ++i)
        if (m_windows[static_cast<size_t>(i)].display == closing)
            index = i;
    if (index < 0)
        return;
    m_windows[static_cast<size_t>(index)].display = nullptr;
    // With the dialog open the highlight stays, because the dialog's caller still looks the window
    // up through it.
    if (index == m_highlighted && !m_zoomDialog)
        m_highlighted = -1;
    if (IDirectZentravControl* control = GetControl())
        control->SetZoomCondition(static_cast<uint32_t>(index), ZTZoomCondition{});
    ZTSystem* system = GetSystem();
    bool removedAny = false;
    if (system) {
        bool removed = true;
        // Repeats until a whole walk over the traces finds no dependents left. Each removal leaves
        // the inner loop, since going on with the iterator after the trace list has changed would
        // be invalid.
        while (removed) {
            removed = false;
            for (ZTTrace* trace : closing->GetTraceList()) {
                ZTChannel* channel = ChannelOf(trace);
                // Considers active channels that are zooms or have a file name; dependents of
                // other channels stay.
                if (!channel || !channel->IsActive() || !(channel->IsZoom() || !channel->GetFileName().empty()))
                    continue;
                std::vector<ZTChannel*> dependents;
                if (system->GetDependentChannels(&dependents, channel) == 0)
                    continue;
                if (dependents.size() == 1) {
                    system->RemoveChannel(dependents.front());
                } else {
                    for (auto it = dependents.rbegin(); it != dependents.rend(); ++it)
                        system->RemoveChannel(*it);
                }
                removed = removedAny = true;
                break; // the trace list changed: walk it again from the first trace
            }
        }
        // Requested once after the last removal, not once per channel.
        if (removedAny)
            system->RequestViewBuffers();
    }
    ZTGetSystemServices().SetActiveView(this, true);
    invalidate();
}

// ---- time base ----

float ZTDecDisplay::GetMinimumTimeBase() const
{
    // The first shown trace that has a channel supplies the sample period for the limit; later
    // traces are not consulted.
    const ZTTrace* first = nullptr;
    for (ZTTrace* trace : GetTraceList())
        if (trace->IsShown() && trace->GetChannel()) {
            first = trace;
            break;
        }
    if (!first)
        return ztdeep::kNoTraceMinimumTimeBase;
    const double interval = first->GetChannel()->GetInfo().samplePeriod;
    const int w = GetPlotWidthPx();
    const int divisions = static_cast<int>(GetHorzDivisions());
    // A copy of the stepper: the live time base stays as it is.
    ZTSteppedVariable step(*GetTimeBaseVariable());
    // Starts at one sample per column: 1000 columns in 10 divisions at 1 ns give 100 ns per
    // division. The division of the width is an integer one, so the start can be slightly too
    // small and the loop below corrects it.
    step.SetValue(static_cast<float>((divisions > 0 ? w / divisions : 0) * interval));
    // Without a width or divisions the test in the loop cannot be computed, so the starting value
    // is the answer.
    if (w <= 0 || divisions <= 0)
        return step.GetValue();
    for (;;) {
        const float value = step.GetValue();
        // Accepts the first step at which a column covers at least one sample. With 1005 columns,
        // 100 ns over 10 divisions is 0.995 ns per column, less than the 1 ns period, so the
        // stepper moves up once more.
        if (static_cast<double>(value) * divisions / w >= interval)
            break;
        step.StepUp();
        if (step.GetValue() == value)
            break; // the top of the sequence
    }
    return step.GetValue();
}

// Raises the time base to the minimum when it is below it and never lowers it. A minimised frame
// is left as it is.
void ZTDecDisplay::FitTimeBase()
{
    if (ZTChildFrm* child = GetChildFrame(); child && child->isMinimized())
        return;
    const float minimum = GetMinimumTimeBase();
    if (minimum > static_cast<float>(GetTimeBase())) {
        SetTimeBase(minimum);
        ApplyTimeBase(false);
        ZTGetSystemServices().UpdateTimeBasePage(this);
    }
}

// The centre time is taken before the step, so the view stays around the same moment. The step is
// made first and undone if it goes too far.
void ZTDecDisplay::TimeBaseUp(int)
{
    const double divisions = GetHorzDivisions();
    const double centre = GetLeftTime() + GetTimeBase() * divisions / 2.0;
    ZTSteppedVariable* tb = GetTimeBaseVariable();
    tb->StepUp();
    // Refuses a step at which four divisions would be longer than the recorded data. With 10 ms of
    // data, 2 ms per division passes at 8 ms and 5 ms is refused at 20 ms.
    if (4.0 * tb->GetValue() > GetLatestEnd() - GetEarliestStart()) {
        zt::win::beep(ztdeep::kLimitBeep);
        tb->StepDown();
    }
    ApplyTimeBase(true, false, centre);
}

void ZTDecDisplay::TimeBaseDown(int)
{
    const double divisions = GetHorzDivisions();
    const double centre = GetLeftTime() + GetTimeBase() * divisions / 2.0;
    ZTSteppedVariable* tb = GetTimeBaseVariable();
    tb->StepDown();
    // The lower limit is the one sample per column of GetMinimumTimeBase, which works on a copy of
    // the stepper and so does not disturb the step under test.
    if (GetMinimumTimeBase() > tb->GetValue()) {
        zt::win::beep(ztdeep::kLimitBeep);
        tb->StepUp();
    }
    ApplyTimeBase(true, false, centre);
}

// Turns the marked columns into a time base: 1 us marked across 10 divisions asks for 100 ns per
// division. If that is finer than the minimum, a single step down is tried instead, and undone
// when even that is too fine. The vertical positions are not used.
int ZTDecDisplay::ZoomToSpan(int x1, int, int x2, int)
{
    const double divisions = GetHorzDivisions();
    const double t1 = TimeAt(x1);
    const float wanted = static_cast<float>((TimeAt(x2) - t1) / divisions);
    const float minimum = GetMinimumTimeBase();
    ZTSteppedVariable* tb = GetTimeBaseVariable();
    int mode = ztaxis::kModeIdle;
    if (minimum > wanted) {
        tb->StepDown();
        if (minimum > tb->GetValue()) {
            tb->StepUp();
            mode = ztaxis::kModeIdle;
        } else {
            mode = ztaxis::kModeZoomInArmed;
        }
    } else {
        tb->SetValue(wanted);
        mode = ztaxis::kModeIdle;
    }
    // The centre is the marked start plus half the new view, which puts the start of the marked
    // span at the left edge of the plot. It has to be computed after the time base was changed.
    ApplyTimeBase(true, true, t1 + GetTimeBase() * divisions / 2.0);
    ZTGetSystemServices().UpdateTimeBasePage(this);
    return mode;
}

int ZTDecDisplay::ZoomOutAt(int, int)
{
    ZTSteppedVariable* tb = GetTimeBaseVariable();
    tb->StepUp();
    // Stricter than TimeBaseUp, with eight divisions instead of four: 10 ms of data allows 1 ms
    // per division but not 2 ms. A refused step is undone without a beep and nothing is applied.
    if (8.0 * tb->GetValue() > GetLatestEnd() - GetEarliestStart()) {
        tb->StepDown();
        return ztaxis::kModeIdle;
    }
    ApplyTimeBase(false);
    ZTGetSystemServices().UpdateTimeBasePage(this);
    return ztaxis::kModeZoomOutArmed;
}

// ---- drawing ----

void ZTDecDisplay::DrawTraces(Dc* dc)
{
    ZTDisplay::DrawTraces(dc);
    // Checked on drawing as well as on resizing, because the minimum also depends on which trace
    // is the first one shown.
    FitTimeBase();
}

// A window is visible when its start or its end lies in the view, or when it covers the whole
// view. The strict form does not count a window that merely touches an edge: for a view of 0 to
// 10, a window of 10 to 12 is visible only in the other form.
bool ZTDecDisplay::WindowVisible(const ZTZoomWindow& w, bool strict) const
{
    const double left = GetLeftTime();
    const double right = left + GetVisibleSpan();
    if (strict)
        return (left < w.start && w.start < right) || (left < w.end && w.end < right) ||
               (w.start < left && w.end > right);
    return (left <= w.start && w.start <= right) || (left <= w.end && w.end <= right) ||
           (w.start <= left && w.end >= right);
}

void ZTDecDisplay::DrawTriggerMark(Dc* dc, int x)
{
    int base = GetPlotHeightPx();
    for (int i = 0; i < ztdeep::kZoomWindows; ++i)
        if (IsZoomWindowShown(i) && WindowVisible(m_windows[static_cast<size_t>(i)], true)) {
            // Lifts the mark above the label strip, once however many windows are visible.
            base -= 10;
            break;
        }
    DrawTriggerGlyph(dc, x, base);
}

void ZTDecDisplay::DrawOverlay(Dc* dc)
{
    ZTDisplay::DrawOverlay(dc);
    const int width = GetPlotWidthPx();
    const int height = GetPlotHeightPx();
    if (!dc || width <= 0 || !(GetVisibleSpan() > 0.0))
        return;
    const double left = GetLeftTime();
    const double span = GetVisibleSpan();
    // The mask keeps the 24 colour bits, so the XOR below yields the exact complement and leaves
    // the top byte zero.
    const COLORREF background = GetBackgroundColor() & 0xFFFFFF;
    const COLORREF inverse = background ^ 0xFFFFFF;

    // Mode, text colour and font are saved here and put back after the loop, so the context leaves
    // as it came. The loop uses continue and must not return early, or the restoring would be
    // skipped.
    const int oldMode = dc->SetBkMode(zt::gdi::TRANSPARENT);
    const COLORREF oldText = dc->GetTextColor();
    const zt::gdi::Font* font = GetLabelFont();
    const zt::gdi::Font* oldFont = font ? dc->SelectObject(font) : nullptr;
    auto extent = [&](const std::string& text) { return font ? dc->GetTextExtent(text) : zt::gdi::SIZE{0, 0}; };

    // Windows outside the view are listed from the top at the edge they lie beyond; these count
    // the rows used on each side.
    int rightCount = 0;
    int leftCount = 0;
    for (int i = 0; i < ztdeep::kZoomWindows; ++i) {
        if (!IsZoomWindowShown(i))
            continue;
        const ZTZoomWindow& w = m_windows[static_cast<size_t>(i)];
        COLORREF text = 0xFFFFFF;
        COLORREF fill = GetGridColor() & 0xFFFFFF;
        if (i == m_highlighted) {
            text = background;
            fill = inverse;
        }
        const int x1 = ColumnAt(w.start);
        const int x2 = ColumnAt(w.end);
        const std::string label = GetZoomLabel(i);
        const zt::gdi::SIZE size = extent(label);
        if (WindowVisible(w, false)) {
            const int h = std::max(10, size.cy);
            zt::gdi::Brush brush(fill);
            // The centre line, one pixel wide over the whole height.
            const int centre = static_cast<int>((static_cast<int64_t>(x1) + x2) / 2);
            dc->FillRect(RECT{centre, 0, centre + 1, height}, &brush);
            // The strip is cut to the plot, whereas x1 and x2 may lie far outside it.
            dc->FillRect(RECT{std::max(x1, 0), height - h, std::min(x2, width), height}, &brush);
            if (!font || label.empty())
                continue;
            dc->SetTextColor(text);
            RECT rc{x1, height - h, x2, height};
            if (rc.left < 0 || rc.right > width) {
                const int th = std::max(10, size.cy * 9 / 8);
                const int tw = size.cx;
                const int cl = std::max(rc.left, 0);
                const int cr = std::min(rc.right, width);
                // The window's width less the plot's, in 64 bits. It is the divisor of the ratio
                // below, so zero is handled on its own.
                const int64_t denominator = static_cast<int64_t>(rc.right) - rc.left - width;
                if (denominator == 0) {
                    // As wide as the plot: the label fits where the window is seen.
                    rc = RECT{cl, height - th, cr, height};
                } else {
                    // Slides the label within the visible part of a window that is cut off. In a
                    // plot of 1000 columns, a window from 900 to 1100 gives -1000 / 800 = -1.25
                    // and a shift of -125; a label 40 wide then gets the columns 900 to 940. A
                    // window from -100 to 100 gives +1.25 and the label gets 60 to 100.
                    const double ratio =
                        static_cast<double>(static_cast<int64_t>(rc.left) + rc.right - width) / denominator;
                    const int shift = static_cast<int>(ratio * (cr - cl));
                    if (ratio > 0)
                        rc = RECT{std::min(cl + shift, cr - tw), height - th, std::max(cr, cl + tw), height};
                    else
                        rc = RECT{std::min(cl, cr - tw), height - th, std::max(cr + shift, cl + tw), height};
                }
                // Too close to an edge the label is left out, while the strip and the centre line
                // are already drawn.
                if (!(cr >= tw && cl <= width - 2 * tw))
                    continue;
            }
            DrawLabel(*dc, label, rc);
            continue;
        }
        const bool beyondRight = left + span < w.start;
        const bool beyondLeft = left > w.end;
        // A window still being placed has no display and gets no marker at the edge.
        if (!w.display || !(beyondRight || beyondLeft))
            continue;
        const int r = std::max(10, size.cy * 9 / 8);
        // A reference, so the increment below advances the count of the side in use.
        int& k = beyondRight ? rightCount : leftCount;
        // The middle of row k, where the arrow goes: for rows 18 pixels high, row 1 spans 18 to 36
        // and its arrow is at 27. The 12 pixels left free beside the label are for that arrow.
        const int y = (2 * k + 1) * r / 2;
        RECT rc = beyondRight ? RECT{width - 12 - size.cx, k * r, width - 12, (k + 1) * r}
                              : RECT{12, k * r, 12 + size.cx, (k + 1) * r};
        ++k;
        if (font) {
            dc->SetTextColor(inverse);
            DrawLabel(*dc, label, rc);
        }
        DrawEdgeArrow(dc, beyondRight, y, inverse);
    }

    if (oldFont)
        dc->SelectObject(oldFont);
    dc->SetTextColor(oldText);
    dc->SetBkMode(oldMode);
}

// ---- framework ----

void ZTDecDisplay::onInitialUpdate()
{
    // The baseline for OnDeepMemoryZoom: a later serial that differs from it means a capture has
    // happened since the display opened.
    if (IDirectZentravControl* control = GetControl())
        m_capturesAtOpen = control->GetCaptureSerial();
    ZTDisplay::onInitialUpdate();
    if (ZTSystem* system = GetSystem(); system && system->GetChannelCount() > 0)
        ZTGetSystemServices().UpdateTimeBasePage(this);
}

void ZTDecDisplay::onUpdate(zt::ui::View* sender, std::intptr_t hint, void* object)
{
    // New channels get no trace on the overview.
    if (hint == ZT_HINT_CHANNEL_ADDED)
        return;
    ZTDisplay::onUpdate(sender, hint, object);
}

void ZTDecDisplay::onSize(int width, int height)
{
    const int before = GetPlotWidthPx();
    ZTDisplay::onSize(width, height);
    // The minimum time base depends on the plot's width and not on its height, so a change of
    // height alone needs no new fit.
    if (GetPlotWidthPx() != before)
        FitTimeBase();
    invalidate();
}

void ZTDecDisplay::onMouse(QMouseEvent* event)
{
    // Removes the margins, so x and y are plot coordinates as TimeAt and the hit test expect them.
    const int x = event->position().toPoint().x() - m_leftMargin;
    const int y = event->position().toPoint().y() - m_topMargin;
    switch (event->type()) {
    case QEvent::MouseMove:
        if (m_placing && m_highlighted >= 0) {
            m_placeX = x;
            m_placeY = y;
            ZTZoomWindow& w = m_windows[static_cast<size_t>(m_highlighted)];
            // Ten columns to either side of the pointer. The window is stored in time, so it is
            // converted anew on every move.
            w.start = TimeAt(x - 10);
            w.end = TimeAt(x + 10);
            w.trigger = w.start;
            invalidate();
        } else if (!m_zoomDialog) {
            const int hit = HitTestZoomWindow(x, y);
            // Hit slots that are not shown are treated as no hit, which also clears an earlier
            // highlight.
            if (hit >= 0 && IsZoomWindowShown(hit)) {
                if (hit != m_highlighted) {
                    m_highlighted = hit;
                    invalidate();
                }
            } else if (m_highlighted != -1) {
                m_highlighted = -1;
                invalidate();
            }
        }
        ZTDisplay::onMouse(event);
        return;
    case QEvent::MouseButtonRelease:
        ZTDisplay::onMouse(event);
        if (event->button() == Qt::LeftButton && m_placing) {
            // Cleared before the dialog opens, so that mouse moves no longer drag the window. The
            // highlight stays until the dialog is done, since it keeps the slot taken and tells
            // which window is meant.
            m_placing = false;
            if (RunZoomDialog() != zt::ui::kIdOk)
                if (ZTZoomWindow* w = GetHighlightedZoomWindow())
                    w->display = nullptr;
            m_highlighted = -1;
            invalidate();
        }
        return;
    case QEvent::MouseButtonDblClick:
        if (event->button() == Qt::LeftButton && !m_placing) {
            // Only shown windows: a free window's last position is no window at all.
            const int hit = HitTestZoomWindow(x, y);
            if (hit >= 0 && m_windows[static_cast<size_t>(hit)].display) {
                m_highlighted = hit;
                RunZoomDialog();
                m_highlighted = -1;
                invalidate();
            }
        }
        ZTDisplay::onMouse(event);
        return;
    default: ZTDisplay::onMouse(event); return;
    }
}

void ZTDecDisplay::onMouseLeave()
{
    // During a placement or with the dialog open the highlight marks the window in work, so
    // leaving the display must not clear it.
    if (!m_placing && !m_zoomDialog)
        m_highlighted = -1;
    ZTDisplay::onMouseLeave();
}

void ZTDecDisplay::onContextMenu(QPoint globalPos)
{
    // Opening the context menu ends a placement, so the menu does not come up with a window still
    // following the pointer.
    CancelPlacement();
    ZTDisplay::onContextMenu(globalPos);
}

// ---- settings ----

void ZTDecDisplay::SaveSettings(int index, ZTCompositeSettingValue* parent)
{
    // Runs first because the zoom nodes go below the display's own node, which is looked up by
    // name afterwards. Without that node no zoom window is saved.
    ZTDisplay::SaveSettings(index, parent);
    IDirectZentravControl* control = GetControl();
    if (!control || !control->IsDeepMemory())
        return;
    char name[32];
    std::snprintf(name, sizeof name, "Display %02d", index);
    ZTCompositeSettingValue* node = ZTFindChildNode(parent, name);
    if (!node)
        return;
    for (int i = 0; i < ztdeep::kZoomWindows; ++i) {
        const ZTZoomWindow& w = m_windows[static_cast<size_t>(i)];
        ZTZoomCondition c;
        // Saves a window only if it has a display and the board returns a condition with a length
        // other than 0.
        if (!IsZoomWindowShown(i) || !w.display || !control->CopyZoomCondition(static_cast<uint32_t>(i), c) ||
            c.length == 0)
            continue;
        auto* z = new ZTCompositeSettingValue(ZoomNodeName(i), node);
        (new ZTInt64SettingValue(z, "ZoomBufferLength"))->SetInt64(&c.length);
        const int32_t records = static_cast<int32_t>(c.recordCount);
        (new ZTIntSettingValue(z, "ZoomNumberOfRecords"))->SetInt(&records);
        (new ZTInt64SettingValue(z, "ZoomStartAddress"))->SetInt64(&c.firstSample);
        const int32_t firstRecord = static_cast<int32_t>(c.firstRecord);
        (new ZTIntSettingValue(z, "ZoomStartRecord"))->SetInt(&firstRecord);
        (new ZTInt64SettingValue(z, "ZoomTriggerSample"))->SetInt64(&c.triggerPosition);
        uint32_t mask = 0;
        const std::vector<ZTTrace*>& traces = w.display->GetTraceList();
        // One bit per trace position, set when the trace is shown: traces 0 and 2 give 5. The
        // limit of 32 keeps the shift within the width of the mask.
        for (size_t k = 0; k < traces.size() && k < 32; ++k)
            if (traces[k]->IsShown())
                mask |= 1u << k;
        const int32_t channels = static_cast<int32_t>(mask);
        (new ZTIntSettingValue(z, "ZoomChannels"))->SetInt(&channels);
    }
}

void ZTDecDisplay::LoadSettings(int index, ZTCompositeSettingValue* systemNode)
{
    ZTDisplay::LoadSettings(index, systemNode);
    char name[32];
    std::snprintf(name, sizeof name, "Display %02d", index);
    ZTCompositeSettingValue* node = ZTFindChildNode(systemNode, name);
    // Zoom windows are rebuilt only from a node that was really restored, and after the base class
    // has loaded the display.
    if (node && node->IsRestored())
        RestoreZoomWindows(node);
}

void ZTDecDisplay::RestoreZoomWindows(ZTCompositeSettingValue* node)
{
    ZTSystem* system = GetSystem();
    IDirectZentravControl* control = GetControl();
    if (!system || !control)
        return;
    // A board channel that the restore made again fetches the board's memory on its worker and
    // may not hold it yet; for it, what counts is that its board holds a completed capture.
    const auto holdsCapture = [](ZTChannel* channel) {
        if (channel->HasData())
            return true;
        auto* board = dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer());
        return board && !channel->IsZoom() && board->GetControl() && board->GetControl()->GetCaptureSerial() > 0;
    };
    // One trace whose channel holds no capture blocks all zoom windows; traces without a channel
    // do not count.
    bool noData = false;
    for (ZTTrace* trace : GetTraceList())
        if (ZTChannel* channel = ChannelOf(trace); channel && !holdsCapture(channel))
            noData = true;
    const long double interval = control->GetSampleIntervalNs();
    for (int i = 0; i < ztdeep::kZoomWindows; ++i) {
        ZTCompositeSettingValue* z = ZTFindChildNode(node, ZoomNodeName(i));
        if (!z || !z->IsRestored())
            continue;
        const ZTBaseSettingValue* keys[6] = {
            z->GetRestoredItem("ZoomBufferLength"),  z->GetRestoredItem("ZoomNumberOfRecords"),
            z->GetRestoredItem("ZoomStartAddress"),  z->GetRestoredItem("ZoomStartRecord"),
            z->GetRestoredItem("ZoomTriggerSample"), z->GetRestoredItem("ZoomChannels")};
        // All six keys must be present, otherwise this window is skipped and the next one is
        // tried.
        if (std::find(std::begin(keys), std::end(keys), nullptr) != std::end(keys))
            continue;
        if (noData) {
            Say(kZTStrNoCaptureForZooms, "Derivative windows cannot be restored as no capture has occurred.");
            // The views are collected first, because closing a frame while walking the system's
            // list could change that list. The return afterwards means the message appears at most
            // once.
            std::vector<zt::ui::View*> spectra;
            for (zt::ui::View* v : system->views())
                if (ZTGetViewKind(v) == ZTViewKind::AxView)
                    spectra.push_back(v);
            for (zt::ui::View* v : spectra)
                ZTGetSystemServices().CloseViewFrame(v);
            return;
        }
        ZTZoomCondition c;
        int32_t records = 0, firstRecord = 0, channels = 0;
        // A key that is no number of its kind makes the node incomplete.
        if (std::any_of(std::begin(keys), std::end(keys), [](const ZTBaseSettingValue* v) { return v->IsMalformed(); }))
            continue;
        // A getter that throws costs this window only; the others are still restored.
        try {
            keys[0]->GetInt64(&c.length);
            keys[1]->GetInt(&records);
            keys[2]->GetInt64(&c.firstSample);
            keys[3]->GetInt(&firstRecord);
            keys[4]->GetInt64(&c.triggerPosition);
            keys[5]->GetInt(&channels);
        } catch (...) {
            continue;
        }
        // Must precede the casts to unsigned below, where a negative number would turn into a huge
        // valid-looking one.
        if (records < 1 || firstRecord < 1)
            continue;
        c.recordCount = static_cast<uint32_t>(records);
        c.firstRecord = static_cast<uint32_t>(firstRecord);
        // A setup file is outside input: the window must lie in the captured record as the zoom
        // dialog would have made it.
        if (!ZTZoomLimits::FromControl(control, control->GetMemoryLimit()).Accepts(c))
            continue;
        auto* display = dynamic_cast<ZTDisplay*>(ZTGetSystemServices().OpenSwitchFrame(system, false));
        if (!display)
            continue;
        display->SetZoomDisplay(true);
        std::vector<ZTChannel*> zooms;
        int added = 0;
        for (ZTTrace* trace : GetTraceList()) {
            ZTChannel* board = ChannelOf(trace);
            // The zoom channel is found by the board channel's number and the window's index; an
            // overview trace without one is passed over and uses up no bit of the mask.
            ZTChannel* zoom = board ? system->FindZoomChannel(board->GetBoardChannelNumber(), i) : nullptr;
            if (!zoom)
                continue;
            // Set before RefreshBuffer, so the zoom's refresh already meets the restored
            // condition.
            control->SetZoomCondition(static_cast<uint32_t>(i), c);
            // Bit j belongs to the j-th zoom trace of the saved display, in the saved order.
            const bool shown = added < 32 && (static_cast<uint32_t>(channels) >> added & 1u) != 0;
            ++added;
            display->AddTraceOfChannel(zoom, shown);
            zoom->RefreshBuffer();
            zooms.push_back(zoom);
        }
        // Adds the channels without a card that depend on one of the zooms. The break gives such a
        // channel a single trace even if it depends on several.
        for (int k = system->GetChannelCount() - 1; k >= 0; --k) {
            ZTChannel* channel = system->GetChannelAt(k);
            if (!channel || channel->GetCard())
                continue;
            for (ZTChannel* zoom : zooms)
                if (channel->DependsOn(zoom)) {
                    display->AddTraceOfChannel(channel, true);
                    break;
                }
        }
        display->OnArrangeChannels();
        ZTZoomWindow& w = m_windows[static_cast<size_t>(i)];
        w.start = ztdeep::SampleToTime(c.firstSample, interval);
        // The end is the last sample inside the window, hence the minus one: first sample 1000,
        // length 500 and 2 ns give 2 us to 2.998 us.
        w.end = ztdeep::SampleToTime(c.firstSample + c.length - 1, interval);
        w.trigger = ztdeep::SampleToTime(c.triggerPosition, interval);
        // With the display set, the slot counts as shown and is no longer offered to a new
        // placement.
        w.display = display;
    }
    invalidate();
}
