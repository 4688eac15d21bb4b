/*
 * Paints the strip beside the active display and turns mouse input on it into trigger level
 * changes, slope changes and label selection. Marker rows are not stored: painting, hovering and
 * dragging call GetMarkers and get them from the current traces and trigger levels. A mouse move
 * finds the trigger under the pointer and keeps it in m_hoveredTrigger; press, double-click, drag
 * and menu then act on that trigger, so they depend on an earlier move. Changes go to the trigger
 * first, after which AfterChange brings the display, the trigger's source page and the bar into
 * line.
 */
#include "views/ZTDisplayBarLeft.h"

#include "gdi/dc.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "model/ZTTrigger.h"
#include "model/engunits.h"
#include "ui/menu.h"
#include "uicore/uiservices.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayDraw.h"
#include "views/ZTViewServices.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using zt::gdi::COLORREF;
using zt::gdi::Dc;
using zt::gdi::POINT;
using zt::gdi::RECT;

namespace {

// The static initialiser runs the registration once per process, however many bars are created.
void RegisterStrings()
{
    static const bool done = [] {
        // A text already registered under the id is kept, so this one is just a default.
        if (!zt::ui::findString(kZTStrExtClock))
            zt::ui::registerString(kZTStrExtClock, "Ext Clk");
        if (!zt::ui::findString(kZTStrRefClock))
            zt::ui::registerString(kZTStrRefClock, "Ref Clk");
        return true;
    }();
    (void)done;
}

// A channel that offers no colour interface, or a null channel, gives 0, which is black as a
// COLORREF.
COLORREF ColorOf(const ZTTrace& trace)
{
    if (const auto* c = dynamic_cast<const IZTTraceChannelColor*>(trace.GetChannel()))
        return c->GetColor();
    return 0;
}

// A marker is hovered within this many rows of the mouse (exclusive), right of W - 24.
constexpr int kHoverRows = 8;
// Labels end where this strip begins: with a width of 80 both edges are at column 56, so a label
// and a marker's hover area do not share columns.
constexpr int kHoverStrip = 24;

} // namespace

ZTDisplayBarLeft::ZTDisplayBarLeft(ZTChildFrm* frame) : m_frame(frame)
{
    RegisterStrings();
    setObjectName("LeftBar");
    setWindowTitle("LeftBar");
    setFixedWidth(kWidth);
    // Without tracking, Qt sends moves only while a button is down, and a marker could not be
    // hovered before it is pressed.
    setMouseTracking(true);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The label unit: half the text height of a label, rounded up.
    Dc ic;
    // An information context is enough to measure text, as nothing is drawn here. A text height of
    // 15 gives a unit of (15 + 1) / 2 = 8.
    ic.CreateIC();
    zt::gdi::Font font(ZTGetViewServices().GetAppLogFont());
    ic.SelectObject(&font);
    m_labelUnit = (ic.GetTextExtent("Ch 1").cy + 1) / 2;
}

ZTDisplayBarLeft::~ZTDisplayBarLeft() = default;

// The interval is in nanoseconds, and 0 means that no rate is shown. The setter does not repaint;
// the result lets the caller decide whether to.
bool ZTDisplayBarLeft::SetSampleInterval(double ns)
{
    if (ns == m_sampleInterval)
        return false;
    m_sampleInterval = ns;
    return true;
}

bool ZTDisplayBarLeft::SetExtClock(bool on)
{
    const bool changed = on != m_extClock;
    m_extClock = on;
    return changed;
}

bool ZTDisplayBarLeft::SetRefClock(bool on)
{
    const bool changed = on != m_refClock;
    m_refClock = on;
    return changed;
}

bool ZTDisplayBarLeft::SetShowBits(bool on)
{
    const bool changed = on != m_showBits;
    m_showBits = on;
    return changed;
}

// Call this while the trace can still be read, because its channel is looked up here. A trigger of
// that channel is forgotten even if another trace shows the same channel; the next mouse move over
// its marker finds it again.
void ZTDisplayBarLeft::OnTraceRemoved(ZTTrace* trace)
{
    if (!trace)
        return;
    // The selection goes through SelectLabel rather than a plain reset so that child controls lose
    // the trace's colours too.
    if (m_selectedTrace == trace)
        SelectLabel(nullptr, -1);
    ZTChannel* channel = ZTDisplay::ChannelOf(trace);
    // The match is by source channel, since a trigger holds no link to the trace its marker was
    // drawn for. A missing card or channel counts as no match.
    auto sourcedBy = [channel](ZTTrigger* t) {
        return t && t->GetCard() && channel && t->GetCard()->GetTriggerSource(t).channel == channel;
    };
    if (sourcedBy(m_hoveredTrigger)) {
        // The drag ends together with the hover, as DragTo works on the hovered trigger.
        m_hoveredTrigger = nullptr;
        m_dragging = false;
    }
    if (sourcedBy(m_menuTrigger))
        m_menuTrigger = nullptr;
    update();
}

// Looked up at each use and not kept, because the frame's active display can change. Callers have
// to handle null.
ZTDisplay* ZTDisplayBarLeft::Display() const { return m_frame ? m_frame->GetActiveDisplay() : nullptr; }

// The bar and the plot's viewport are separate widgets whose tops need not line up, so the row
// goes through global coordinates. ToDisplay is the inverse.
int ZTDisplayBarLeft::ToBar(const ZTDisplay& display, int row) const
{
    return mapFromGlobal(display.viewport()->mapToGlobal(QPoint(0, row))).y();
}

int ZTDisplayBarLeft::ToDisplay(const ZTDisplay& display, int row) const
{
    return display.viewport()->mapFromGlobal(mapToGlobal(QPoint(0, row))).y();
}

// Turns a level in percent into a plot row in three steps: sign adjustment for the trace,
// conversion to a sample code, then code to row. There is no row without a channel or when the
// level has no code. GetMarkers and DragTo both use this, so a dragged marker is judged by the
// same mapping that draws it.
std::optional<int> ZTDisplayBarLeft::MarkerRow(const ZTDisplay&, ZTTrace& trace, ZTTrigger&, int level) const
{
    ZTChannel* channel = ZTDisplay::ChannelOf(&trace);
    if (!channel)
        return std::nullopt;
    // The adjustment works in place, so it gets a copy and the caller's level stays as it was.
    int32_t adjusted = level;
    trace.AdjustTriggerLevelSign(adjusted);
    int32_t code = 0;
    if (!ztdraw::TriggerLevelCode(adjusted, channel->GetInputRange(), channel->GetResolution(), channel->IsInvert(),
                                  &code))
        return std::nullopt;
    return trace.CodeToY(code, channel->GetResolution());
}

// Gives at most one marker per trigger, in the card's trigger order. Where markers overlap, the
// hover test takes the first match, so the lower trigger index wins. The pointers are borrowed
// from the card and the display, so use the list at once and do not keep it.
std::vector<ZTDisplayBarLeft::Marker> ZTDisplayBarLeft::GetMarkers() const
{
    std::vector<Marker> markers;
    ZTDisplay* display = Display();
    ZTSystem* system = display ? display->GetSystem() : nullptr;
    ZTCard* card = system ? system->GetCard() : nullptr;
    if (!card)
        return markers;
    for (int i = 0; i < card->GetTriggerCount(); ++i) {
        ZTTrigger* trigger = card->GetTrigger(i);
        if (!trigger)
            continue;
        const ZTTriggerSource source = card->GetTriggerSource(trigger);
        if (!source.IsChannel())
            continue;
        for (ZTTrace* trace : display->GetTraceList()) {
            if (!trace || !trace->IsShown() || ZTDisplay::ChannelOf(trace) != source.channel)
                continue;
            if (const std::optional<int> row = MarkerRow(*display, *trace, *trigger, card->GetTriggerLevel(trigger)))
                markers.push_back({trigger, trace, ToBar(*display, *row)});
            // The first shown trace of the source channel decides. If it yields no row, the
            // trigger has no marker, even when a later trace shows the same channel.
            break;
        }
    }
    return markers;
}

// ---- painting ----

void ZTDisplayBarLeft::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Dc screen(painter);
    ZTDisplay* display = Display();
    // With no active display there is no background colour to borrow, so the bar's own brush fills
    // it.
    if (!display) {
        zt::gdi::Brush brush(kBrushColor);
        screen.FillRect(RECT{0, 0, width(), height()}, &brush);
        return;
    }
    Dc dc;
    zt::gdi::Bitmap bitmap;
    if (!dc.CreateCompatibleDC(&screen) || !bitmap.CreateCompatibleBitmap(&screen, width(), height()))
        return;
    // Everything is drawn into this bitmap and copied to the screen in one step, which avoids
    // flicker. It must be selected before the first fill.
    dc.SelectObject(&bitmap);
    const COLORREF background = display->GetBackgroundColor();
    zt::gdi::Brush fill(background);
    dc.FillRect(RECT{0, 0, width(), height()}, &fill);
    DrawHeader(dc, background);
    for (const Marker& marker : GetMarkers())
        DrawMarker(dc, marker);
    DrawLabels(dc, *display);
    screen.BitBlt(0, 0, width(), height(), &dc, 0, 0, zt::gdi::SRCCOPY);
}

// Lines are stacked from the top and an absent one leaves no gap: the first occupies rows 5 to 17,
// the next 22 to 34.
void ZTDisplayBarLeft::DrawHeader(Dc& dc, COLORREF background)
{
    zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfWeight = 700;
    zt::gdi::Font bold(lf);
    const zt::gdi::Font* old = dc.SelectObject(&bold);
    // Inverts the three colour bytes and masks off the unused top one, so a background of 0x460000
    // gives text of 0xB9FFFF.
    dc.SetTextColor(~background & 0xFFFFFF);
    dc.SetBkMode(zt::gdi::TRANSPARENT);
    RECT row{0, 5, kWidth, 17};
    auto line = [&](const std::string& text) {
        RECT r = row;
        dc.DrawText(text, &r, zt::gdi::DT_CENTER | zt::gdi::DT_SINGLELINE | zt::gdi::DT_NOCLIP);
        row.top += 17;
        row.bottom += 17;
    };
    // The test also keeps the division from seeing zero. An interval of 4 ns gives 1e9 / 4 =
    // 250,000,000 S/s.
    if (m_sampleInterval != 0.0)
        line(FormatEngineeringValue("S/s", 1e9 / m_sampleInterval));
    // The external clock takes precedence when both flags are set.
    if (m_extClock)
        line(zt::ui::loadString(kZTStrExtClock));
    else if (m_refClock)
        line(zt::ui::loadString(kZTStrRefClock));
    if (m_showBits) {
        ZTDisplay* display = Display();
        ZTSystem* system = display ? display->GetSystem() : nullptr;
        if (ZTCard* card = system ? system->GetCard() : nullptr) {
            // The factor is held at 1 or more because the logarithm of 0 is not finite. Extra bits
            // are rounded up: 12 sample bits with factor 4 show 14, with factor 5 they show 12 + 3
            // = 15.
            const uint32_t factor = std::max<uint32_t>(card->GetSuperResFactor(), 1);
            const int bits = static_cast<int>(card->GetSampleBits()) + static_cast<int>(std::ceil(std::log2(factor)));
            char text[32];
            std::snprintf(text, sizeof text, "%d bits", bits);
            line(text);
        }
    }
    // The context outlives the local font, so the previous one goes back before this one is
    // destroyed.
    if (old)
        dc.SelectObject(old);
}

void ZTDisplayBarLeft::DrawMarker(Dc& dc, const Marker& m)
{
    const int W = kWidth;
    const int y = m.y;
    const COLORREF color = ColorOf(*m.trace);
    zt::gdi::Pen thin(zt::gdi::PS_SOLID, 1, color);
    const zt::gdi::Pen* old = dc.SelectObject(&thin);
    // The triangle's tip, at column 77, points right and lies on the exact row of the level.
    const POINT triangle[] = {{W - 8, y - 3}, {W - 3, y}, {W - 8, y + 3}, {W - 8, y - 3}};
    dc.Polyline(triangle, 4);
    dc.MoveTo(W - 8, y);
    dc.LineTo(W - 15, y);
    zt::gdi::Pen wide(zt::gdi::PS_SOLID, 2, color);
    dc.SelectObject(&wide);
    ZTCard* card = m.trigger->GetCard();
    const bool positive = card && card->GetTriggerSlope(m.trigger) == 1;
    // Rows grow downwards, so s = 5 starts the step below the level and ends above it, a rising
    // edge. With -5 the same points draw a falling one.
    const int s = positive ? 5 : -5;
    const POINT glyph[] = {{W - 24, y + s}, {W - 20, y + s}, {W - 15, y - s}, {W - 11, y - s}};
    dc.Polyline(glyph, 4);
    if (old)
        dc.SelectObject(old);
    // The frame looks pressed in during a drag and raised while merely hovered.
    if (m.trigger == m_hoveredTrigger)
        dc.DrawEdge(RECT{W - 25, y - 8, W, y + 12}, m_dragging ? zt::gdi::EDGE_SUNKEN : zt::gdi::EDGE_RAISED,
                    zt::gdi::BF_RECT);
}

void ZTDisplayBarLeft::DrawLabels(Dc& dc, const ZTDisplay& display)
{
    const COLORREF background = display.GetBackgroundColor();
    const int u = m_labelUnit;
    // Integer arithmetic: a unit of 8 gives rows 12 pixels high. With the zero line at row 100 the
    // three label rows are 92 to 104, 104 to 116 and 116 to 128. mousePressEvent repeats this
    // geometry for its hit test, so change both together.
    const int step = 3 * u / 2;
    for (ZTTrace* trace : display.GetTraceList()) {
        if (!trace || !trace->IsShown())
            continue;
        ZTChannel* channel = ZTDisplay::ChannelOf(trace);
        IZTTraceChannel* data = trace->GetChannel();
        if (!channel || !data)
            continue;
        const ZTTraceDataInfo info = data->GetInfo();
        zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
        // Italic marks a trace with a pixel offset, and strike-out one that has no samples to
        // show.
        lf.lfItalic = trace->GetPixelOffset() != 0;
        lf.lfStrikeOut = info.recordCount == 0 || info.samplesPerRecord == 0;
        zt::gdi::Font font(lf);
        const zt::gdi::Font* old = dc.SelectObject(&font);
        const COLORREF color = ColorOf(*trace);
        const int y0 = ToBar(display, trace->ValueToY(0.0));
        auto rowRect = [&](int r) { return RECT{0, y0 - u + r * step, kWidth - kHoverStrip, y0 - u + (r + 1) * step}; };
        const unsigned format = zt::gdi::DT_CENTER | zt::gdi::DT_SINGLELINE | zt::gdi::DT_VCENTER | zt::gdi::DT_NOCLIP;

        RECT r0 = rowRect(0);
        // Inverted data swap the label's colours: the channel colour fills the row and the name
        // takes the background colour. The later rows go back to plain coloured text.
        if ((data->IsBoardFed() || channel->IsZoom()) && info.dataInverted) {
            zt::gdi::Brush ink(color);
            dc.FillRect(r0, &ink);
            dc.SetTextColor(background);
        } else {
            dc.SetTextColor(color);
        }
        dc.SetBkMode(zt::gdi::TRANSPARENT);
        std::string name;
        channel->GetName(&name);
        dc.DrawText(name, &r0, format);

        dc.SetTextColor(color);
        const int records = channel->GetTotalRecordCount();
        if (records > 1) {
            char text[32];
            // A negative current record stands for all records. Otherwise the zero-based index is
            // shown counting from 1, so record 2 of 10 reads "3 of" above "10".
            if (trace->GetCurrentRecord() < 0)
                std::snprintf(text, sizeof text, "All of");
            else
                std::snprintf(text, sizeof text, "%d of", trace->GetCurrentRecord() + 1);
            RECT r1 = rowRect(1);
            dc.DrawText(text, &r1, format);
            std::snprintf(text, sizeof text, "%d", records);
            RECT r2 = rowRect(2);
            dc.DrawText(text, &r2, format);
        }
        if (old)
            dc.SelectObject(old);
    }
}

// ---- mouse ----

void ZTDisplayBarLeft::DragTo(int mouseY)
{
    // The level is recomputed from the mouse row on each drag move, so rounding does not build up
    // over a long drag.
    ZTDisplay* display = Display();
    ZTTrigger* trigger = m_hoveredTrigger;
    ZTCard* card = trigger ? trigger->GetCard() : nullptr;
    if (!display || !card)
        return;
    ZTTrace* trace = nullptr;
    for (const Marker& m : GetMarkers())
        if (m.trigger == trigger)
            trace = m.trace;
    ZTChannel* channel = trace ? ZTDisplay::ChannelOf(trace) : nullptr;
    // The range divides the value below, so a range of zero or less ends the drag step without a
    // change.
    if (!channel || channel->GetInputRange() <= 0.0)
        return;
    // The offset keeps the marker at the distance at which it was grabbed. A marker at row 100
    // grabbed at 97 has offset 3, and moving the mouse to 120 aims at row 123.
    const int row = ToDisplay(*display, mouseY + m_dragOffset);
    const double value = static_cast<double>(trace->YToValue(row)) - channel->GetDcOffset() * 1000.0;
    // With a range of 2 and no offset, a trace value of 500 gives 500 / (2 * 5) = 50 percent.
    const double raw = value / (channel->GetInputRange() * 5.0);
    // Clamping comes before rounding, so the conversion to an integer sees nothing outside -100 to
    // 100.
    const int percent = static_cast<int>(std::lround(std::clamp(raw, -100.0, 100.0)));
    // The level must put its marker on the dragged row whichever way the channel's data were
    // captured (the formula alone inverts the marker mapping only for data not captured
    // inverted): take the level the card can hold whose marker lands nearest, the formula's
    // magnitude breaking ties.
    int level = percent;
    // -1 means no candidate has had a row yet. If none ever has one, the formula's percentage
    // stands.
    int best = -1;
    for (int candidate = -100; candidate <= 100; ++candidate) {
        const std::optional<int> at = MarkerRow(*display, *trace, *trigger, candidate);
        if (!at)
            continue;
        const int miss = std::abs(*at - row);
        // Several percentages can share a row. With a formula result of 40 and candidates 39, 40
        // and 41 on the same row, 39 is taken first, 40 replaces it as the closer magnitude, and
        // 41 does not replace 40. On a full tie the lower candidate stays.
        if (best < 0 || miss < best ||
            (miss == best && std::abs(std::abs(candidate) - std::abs(percent)) <
                                 std::abs(std::abs(level) - std::abs(percent)))) {
            best = miss;
            level = candidate;
        }
    }
    trigger->SetLevel(level);
    AfterChange(trigger, true);
}

// The display is redrawn at once so that the plot keeps up with a drag, while the bar's own
// repaint is queued. A level change refreshes just the level on the source page; a slope change
// refreshes its controls. A null trigger or page skips that step.
void ZTDisplayBarLeft::AfterChange(ZTTrigger* trigger, bool level)
{
    if (ZTDisplay* display = Display())
        display->redrawNow();
    if (IZTTriggerSourcePage* page = trigger ? trigger->GetSourcePage() : nullptr) {
        if (level)
            page->UpdateLevel();
        else
            page->UpdateControls();
    }
    update();
}

// 1 is the positive slope and 0 the negative one, the same values DrawMarker and the menu test
// for.
void ZTDisplayBarLeft::SetSlope(ZTTrigger* trigger, uint32_t slope)
{
    if (!trigger)
        return;
    trigger->SetSlope(slope);
    AfterChange(trigger, false);
}

void ZTDisplayBarLeft::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    m_lastX = p.x();
    m_lastY = p.y();
    m_trackingLeave = true;
    // A drag skips the hover search, so it keeps its trigger when the pointer leaves the strip or
    // crosses another marker.
    if (m_dragging && m_hoveredTrigger) {
        DragTo(p.y());
        return;
    }
    ZTTrigger* hovered = nullptr;
    int offset = 0;
    if (p.x() >= kWidth - kHoverStrip)
        for (const Marker& m : GetMarkers())
            if (std::abs(m.y - p.y()) < kHoverRows) {
                hovered = m.trigger;
                offset = m.y - p.y();
                break;
            }
    if (hovered) {
        // Refreshed on each move over a marker, not just on entering it, so a press starts from
        // the latest distance.
        m_dragOffset = offset;
        // Unlike the hovered trigger, this one is not cleared when the pointer moves off the
        // marker.
        m_menuTrigger = hovered;
        if (hovered != m_hoveredTrigger) {
            m_hoveredTrigger = hovered;
            setCursor(Qt::SizeVerCursor);
            update();
        }
    } else if (m_hoveredTrigger) {
        m_hoveredTrigger = nullptr;
        unsetCursor();
        update();
    }
}

void ZTDisplayBarLeft::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The press position is not tested against the markers; the trigger found by the last move is
    // the one grabbed.
    if (m_hoveredTrigger) {
        m_dragging = true;
        update();
    }
    // The labels: a hit selects that trace and row, a miss clears the selection.
    const QPoint p = event->position().toPoint();
    ZTDisplay* display = Display();
    ZTTrace* hitTrace = nullptr;
    int hitRow = -1;
    // Grabbing a marker skips the label test, so it counts as a miss and clears a selected label.
    if (display && !m_dragging) {
        const int u = m_labelUnit;
        const int step = 3 * u / 2;
        for (ZTTrace* trace : display->GetTraceList()) {
            if (!trace || !trace->IsShown())
                continue;
            const int y0 = ToBar(*display, trace->ValueToY(0.0));
            // All three rows can be hit, even for a trace with one record, where DrawLabels fills
            // just the first.
            for (int r = 0; r < 3 && !hitTrace; ++r) {
                const RECT rc{0, y0 - u + r * step, kWidth - kHoverStrip, y0 - u + (r + 1) * step};
                if (rc.PtInRect({p.x(), p.y()})) {
                    hitTrace = trace;
                    hitRow = r;
                }
            }
            if (hitTrace)
                break;
        }
    }
    // Skipped when nothing was hit and nothing was selected, which saves recolouring the children.
    if (hitTrace || m_selectedTrace) {
        SelectLabel(hitTrace, hitRow);
        update();
    }
}

// The fields are set first because ApplyChildColors reads m_selectedTrace. Only direct children
// are recoloured. Repainting the bar is left to the caller.
void ZTDisplayBarLeft::SelectLabel(ZTTrace* trace, int row)
{
    m_selectedTrace = trace;
    m_selectedRow = row;
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        ApplyChildColors(child);
}

// A control placed on the bar reads as part of the selected label: the label's channel colour on
// the bar's own brush. Without a selection it keeps the colours it inherits.
void ZTDisplayBarLeft::ApplyChildColors(QWidget* child) const
{
    if (!m_selectedTrace) {
        // A default palette sets no roles of its own, so the child goes back to inheriting its
        // colours.
        child->setPalette(QPalette());
        return;
    }
    // Starting from the child's own palette leaves the roles not listed below unchanged.
    QPalette palette = child->palette();
    const QColor ink = zt::gdi::toQColor(ColorOf(*m_selectedTrace));
    const QColor brush = zt::gdi::toQColor(kBrushColor);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, ink);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, brush);
    child->setPalette(palette);
}

bool ZTDisplayBarLeft::event(QEvent* event)
{
    // Covers a control added while a label is already selected. By the time it is polished the
    // child is a complete widget, which is not certain when it is merely added.
    if (event->type() == QEvent::ChildPolished)
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()); child && m_selectedTrace)
            ApplyChildColors(child);
    return QWidget::event(event);
}

void ZTDisplayBarLeft::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
    m_dragOffset = 0;
    m_trackingLeave = false;
    update();
}

void ZTDisplayBarLeft::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!m_hoveredTrigger) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    m_dragging = false;
    ZTCard* card = m_hoveredTrigger->GetCard();
    // Any state other than positive, including a trigger without a card, becomes positive.
    const uint32_t slope = card && card->GetTriggerSlope(m_hoveredTrigger) == 1 ? 0 : 1;
    SetSlope(m_hoveredTrigger, slope);
}

void ZTDisplayBarLeft::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_hoveredTrigger || !m_menuTrigger) {
        QWidget::contextMenuEvent(event);
        return;
    }
    // The menu works on m_menuTrigger because leaveEvent clears the hovered trigger, which can
    // happen while the menu is open. If OnTraceRemoved clears it meanwhile, SetSlope ignores the
    // null.
    ZTCard* card = m_menuTrigger->GetCard();
    const bool positive = card && card->GetTriggerSlope(m_menuTrigger) == 1;
    QMenu menu(this);
    menu.setObjectName("MENU_POPUP_TRIGGERMARK");
    zt::ui::insertMenuItem(&menu, -1, "Positive Slope", ztleftbar::PositiveSlope);
    zt::ui::insertMenuItem(&menu, -1, "Negative Slope", ztleftbar::NegativeSlope);
    zt::ui::checkMenuRadioItem(&menu, ztleftbar::PositiveSlope, ztleftbar::NegativeSlope,
                               positive ? ztleftbar::PositiveSlope : ztleftbar::NegativeSlope);
    const std::optional<zt::ui::CommandId> chosen = zt::ui::trackPopup(&menu, event->globalPos(), true);
    // Closing the menu without a choice leaves the slope alone.
    if (!chosen)
        return;
    if (*chosen == ztleftbar::PositiveSlope)
        SetSlope(m_menuTrigger, 1);
    else if (*chosen == ztleftbar::NegativeSlope)
        SetSlope(m_menuTrigger, 0);
}

// Ends both drag and hover, but keeps the menu trigger and the selected label.
void ZTDisplayBarLeft::leaveEvent(QEvent*)
{
    m_dragging = false;
    m_hoveredTrigger = nullptr;
    m_trackingLeave = false;
    m_dragOffset = 0;
    unsetCursor();
    update();
}
