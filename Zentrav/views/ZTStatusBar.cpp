/*
 * Paints a strip of six panes (state, time base, position, two cursors, their difference) and asks
 * Qt for repaints when their contents may have changed. Outside a paint the drawing methods get a
 * null DC and only mark an area dirty; all drawing happens in paintEvent, which erases, sets the
 * starting panes, fits them to their texts and then draws. Fitting has to come before drawing,
 * because it reads the cursors and places the rectangles that the drawing uses. The texts kept
 * from the last paint also serve the tool tips. The idle pass drives the cursor panes and the
 * state pane.
 */
#include "views/ZTStatusBar.h"

#include "engine/IDirectZentravControl.h"
#include "gdi/dc.h"
#include "gdi/text.h"
#include "model/ZTCard.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTSystem.h"
#include "model/engunits.h"
#include "uicore/uiservices.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTViewServices.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

using zt::gdi::COLORREF;
using zt::gdi::Dc;
using zt::gdi::RECT;

namespace {

// Red sits in the low byte and blue in the third, so Rgb(192, 0, 0) is 0x0000C0 and Rgb(0, 0, 255)
// is 0xFF0000. The ink choice in LookOf depends on this order.
constexpr COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

void RegisterStrings()
{
    // The static's initializer runs once however often the function is called, so every user of
    // the strings can call it first at no cost.
    static const bool done = [] {
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kZTStrTriggered, "Triggered"}, {kZTStrWaiting, "Waiting"}, {kZTStrPosition, "M.Pos: "},
            {kZTStrTimebase, "Timebase: "}, {kZTStrStop, "Stop"},       {kZTStrReady, "Ready"},
            {kZTStrArming, "Arming"},       {kZTStrTransferring, "Transferring"},
        };
        // An id that already has a text keeps it; these English texts only fill the gaps.
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
        return true;
    }();
    (void)done;
}

// FitPanes measures with this font and DrawTextPane draws with it. If the two differed, the
// computed widths would no longer match the drawn text.
zt::gdi::Font PaneFont()
{
    zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfHeight = 14;
    lf.lfWeight = 700;
    return zt::gdi::Font(lf);
}

// RECT's right and bottom lie just outside the area, while QRect is built from a size. The first
// state pane, 3 to 78 by 3 to 22, becomes 75 by 19 pixels.
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

// Where the panes go: the first this far in from the client's left edge; between the state,
// time-base, position and first cursor pane this much room, between the cursor panes less.
constexpr int kFirstLeft = 3;
constexpr int kPaneGap = 6;
constexpr int kCursorGap = 4;
// A pane holds its text with its edges and a little air.
constexpr int kTextRoom = 8;
// A pane that gives up room to the cursor panes keeps its edge and a few letters.
constexpr int kLeastWidth = 24;

// A pane's text as a tool tip shows it: the pane font draws '<' and '>' as the micro and
// plus-minus signs when it is the label font.
QString TipText(const std::string& text)
{
    if (zt::gdi::isLabelFace(ZTGetViewServices().GetAppLogFont().faceName()))
        return zt::gdi::labelText(std::string_view(text));
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Black (0) stands in for a missing trace, a trace without a channel, and a channel that does not
// offer the colour interface; the cast of a null channel gives null too.
COLORREF ChannelColorOf(const ZTTrace* trace)
{
    if (!trace)
        return 0;
    if (const auto* c = dynamic_cast<const IZTTraceChannelColor*>(trace->GetChannel()))
        return c->GetColor();
    return 0;
}

// Checks every link from cursor to channel, so ReadCursors may follow GetTrace()->GetChannel()
// without further tests once this is true.
bool HasActiveChannel(const ZTGraphicCursor* cursor)
{
    return cursor && cursor->GetTrace() && cursor->GetTrace()->GetChannel() &&
           cursor->GetTrace()->GetChannel()->IsActive();
}

} // namespace

ZTStatusBar::ZTStatusBar(ZTChildFrm* frame) : m_frame(frame)
{
    RegisterStrings();
    setFixedHeight(kHeight);
    // Promises Qt that each paint covers all its pixels, so Qt clears nothing beforehand. Erase
    // must therefore go on filling the whole client area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setObjectName("StatusBar");
}

ZTStatusBar::~ZTStatusBar() = default;

int32_t ZTStatusBar::StatusWordOf(const ZTView* view)
{
    ZTSystem* system = view ? view->GetSystem() : nullptr;
    ZTCard* card = system ? system->GetCard() : nullptr;
    if (!card)
        return 0;
    // Built unsigned because kStopped is the top bit; the returned signed word is negative
    // whenever that bit is set.
    uint32_t word = static_cast<uint32_t>(system->GetAcquisitionStatus());
    const IDirectZentravControl* control = card->GetControl();
    // A card without a control counts as stopped, the same as one whose capture is not continuous.
    if (!control || !control->IsContinuous())
        word |= ztstatus::kStopped;
    return static_cast<int32_t>(word);
}

ZTStatusBar::StateLook ZTStatusBar::LookOf(int32_t status)
{
    // This is static and can be called before any bar has been constructed, so it makes sure of
    // the strings itself.
    RegisterStrings();
    const auto s = static_cast<uint32_t>(status);
    StateLook look;
    zt::ui::StringId id = kZTStrReady;
    // The first match wins, so the order is the priority: waiting bits outrank a missing armed
    // bit, and that outranks transferring and stopped. 0x80000020 (armed, stopped) gives "Stop",
    // 0x25 gives "Triggered", and 0 gives "Arming". "Ready" remains for an armed word with none of
    // the others.
    if ((s & ztstatus::kWaiting) && (s & ztstatus::kTriggered))
        id = kZTStrTriggered;
    else if (s & ztstatus::kWaiting)
        id = kZTStrWaiting;
    else if (!(s & ztstatus::kArmed))
        id = kZTStrArming;
    else if (s & ztstatus::kTransferring)
        id = kZTStrTransferring;
    else if (s & ztstatus::kStopped)
        id = kZTStrStop;
    look.text = zt::ui::loadString(id);
    // The fill is chosen apart from the text, with error before yellow before blue: 0x12 holds
    // both error and yellow and comes out red. Green is the fallback.
    if (s & ztstatus::kError)
        look.fill = Rgb(192, 0, 0);
    else if (s & ztstatus::kYellow)
        look.fill = Rgb(255, 255, 0);
    else if (s & ztstatus::kBlue)
        look.fill = Rgb(0, 0, 255);
    else
        look.fill = Rgb(0, 255, 0);
    // Tests the blue byte only: the blue fill gets white ink, while red, yellow and green have no
    // blue in them and get black.
    look.ink = (look.fill & 0xFF0000) ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
    return look;
}

ZTView* ZTStatusBar::ActiveView() const
{
    return m_frame ? dynamic_cast<ZTView*>(m_frame->activeView()) : nullptr;
}

void ZTStatusBar::InvalidatePane(const RECT& pane)
{
    // Panes are empty until the first paint lays them out; until then the whole bar is the only
    // area that is sure to include the pane.
    if (!pane.IsRectEmpty())
        update(ToQRect(pane));
    else
        update();
}

void ZTStatusBar::SetAcquisitionState(int32_t status) { SetAcquisitionState(status, true); }

void ZTStatusBar::SetAcquisitionState(int32_t status, bool board)
{
    // The idle pass calls this on every round, so an unchanged state has to stop here or the pane
    // would repaint endlessly. The board flag is compared as well, since a boardless display and a
    // board can both report the word 0.
    if (status == m_shownState && board == m_shownBoard)
        return;
    m_shownState = status;
    m_shownBoard = board;
    ++m_stateRepaintRequests;
    InvalidatePane(m_statePane);
}

std::string ZTStatusBar::StateText() const
{
    // An empty text makes FitPanes ask for no width and keeps the tool tip away, in step with
    // DrawStatePane, which draws only the edge under the same condition.
    if (!m_shownBoard || m_shownState == -1)
        return {};
    return LookOf(m_shownState).text;
}

std::string ZTStatusBar::TimeBaseTextOf(const ZTView* view) const
{
    std::string text = zt::ui::loadString(kZTStrTimebase);
    // A view that is not a ZTDisplay gets the label alone. FitPanes calls this too, so the width
    // is measured on the substituted characters that are really drawn.
    if (auto* display = dynamic_cast<const ZTDisplay*>(view)) {
        // The label font draws these codes as the micro and plus-minus signs.
        std::string base = display->GetTimeBaseText();
        std::replace(base.begin(), base.end(), '\xB5', '<');
        std::replace(base.begin(), base.end(), '\xB1', '>');
        text += base;
    }
    return text;
}

std::string ZTStatusBar::PositionTextOf(const ZTView* view) const
{
    std::string text = zt::ui::loadString(kZTStrPosition);
    if (auto* display = dynamic_cast<const ZTDisplay*>(view))
        text += display->GetCenterTimeText();
    return text;
}

void ZTStatusBar::DrawTimeBasePane(Dc* dc)
{
    if (dc) {
        ZTView* view = ActiveView();
        const std::string text = TimeBaseTextOf(view);
        const COLORREF back = view ? view->GetBackgroundColor() : 0;
        // XOR with 0xFFFFFF inverts each colour byte, so a black background (0) gets white ink
        // (0xFFFFFF).
        DrawTextPane(*dc, m_timeBasePane, text, view != nullptr, back, back ^ 0xFFFFFF);
        // Only text that was really drawn is remembered; with no view or no pane it becomes empty,
        // which also turns off the pane's tool tip.
        m_timeBaseText = view && !m_timeBasePane.IsRectEmpty() ? text : std::string();
        return;
    }
    InvalidatePane(m_timeBasePane);
}

void ZTStatusBar::DrawPositionPane(Dc* dc)
{
    if (dc) {
        ZTView* view = ActiveView();
        const std::string text = PositionTextOf(view);
        const COLORREF back = view ? view->GetBackgroundColor() : 0;
        DrawTextPane(*dc, m_positionPane, text, view != nullptr, back, back ^ 0xFFFFFF);
        m_positionText = view && !m_positionPane.IsRectEmpty() ? text : std::string();
        return;
    }
    InvalidatePane(m_positionPane);
}

void ZTStatusBar::DrawTextPane(Dc& dc, const RECT& pane, const std::string& text, bool hasView, COLORREF fill,
                               COLORREF ink)
{
    if (pane.IsRectEmpty())
        return;
    dc.DrawEdge(pane, zt::gdi::BDR_SUNKENOUTER, zt::gdi::BF_RECT);
    // Without a view the pane is just its sunken edge, with neither fill nor text.
    if (!hasView)
        return;
    // One pixel in on each side, so that the fill does not paint over the edge just drawn.
    RECT inner{pane.left + 1, pane.top + 1, pane.right - 1, pane.bottom - 1};
    zt::gdi::Brush brush(fill);
    dc.FillRect(inner, &brush);
    zt::gdi::Font font = PaneFont();
    // The previous font, ink and background mode are put back at the end: the font selected here
    // is a local that ends with this call, and the next pane expects the DC as it was.
    const zt::gdi::Font* oldFont = dc.SelectObject(&font);
    const COLORREF oldInk = dc.SetTextColor(ink);
    const int oldMode = dc.SetBkMode(zt::gdi::TRANSPARENT);
    // A pane that gave up room shows where its text starts (the tool tip holds all of it).
    unsigned align = zt::gdi::DT_CENTER;
    // The same sum as in FitPanes: a text 100 wide needs 108, so a pane of 90 aligns left. The
    // text then starts 4 pixels inside the pane (1 for the edge, 3 here), half of kTextRoom.
    if (dc.GetTextExtent(text).cx + kTextRoom > pane.Width()) {
        align = zt::gdi::DT_LEFT;
        inner.left += kTextRoom / 2 - 1;
    }
    dc.DrawText(text, &inner, align | zt::gdi::DT_VCENTER | zt::gdi::DT_SINGLELINE);
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldInk);
    if (oldFont)
        dc.SelectObject(oldFont);
}

void ZTStatusBar::DrawStatePane(Dc& dc)
{
    // The busy flag makes a nested call return without drawing or counting; it must be cleared on
    // every way out below.
    if (m_stateBusy || m_statePane.IsRectEmpty())
        return;
    m_stateBusy = true;
    ++m_statePanePaints;
    if (!m_shownBoard || m_shownState == -1) {
        dc.DrawEdge(m_statePane, zt::gdi::BDR_SUNKENOUTER, zt::gdi::BF_RECT);
    } else {
        const StateLook look = LookOf(m_shownState);
        DrawTextPane(dc, m_statePane, look.text, true, look.fill, look.ink);
    }
    m_stateBusy = false;
}

// Runs from FitPanes at each paint, before the cursor panes are drawn. It fills the texts and inks
// that DrawCursorPanes and the tool tips use later.
void ZTStatusBar::ReadCursors(ZTView* view, bool shown[3])
{
    auto* display = dynamic_cast<ZTDisplay*>(view);
    const ZTCursorDigits digits = ZTGetViewServices().GetCursorDigits();
    const COLORREF back = view ? view->GetBackgroundColor() : 0;
    ZTGraphicCursor* cursors[2] = {display ? display->GetGraphicCursor(0) : nullptr,
                                   display ? display->GetGraphicCursor(1) : nullptr};
    for (int i = 0; i < 2; ++i) {
        ZTGraphicCursor* c = cursors[i];
        shown[i] = c && c->IsShown();
        // Cleared before the shown test, so a hidden cursor leaves no old text behind and needs no
        // width.
        m_cursorTexts[i].clear();
        if (!shown[i])
            continue;
        std::string text = FormatEngineeringValueEx("s", digits.time, c->GetTime());
        if (HasActiveChannel(c)) {
            std::string value;
            c->GetValueText(&value);
            text += "," + value;
        } else {
            text += ", --";
        }
        m_cursorTexts[i] = text;
        // A cursor on a trace takes the channel's colour, even when the channel is inactive and
        // the value reads "--"; a cursor without a trace contrasts with the background.
        m_cursorInks[i] = c->GetTrace() ? ChannelColorOf(c->GetTrace()) : (back ^ 0xFFFFFF);
    }
    m_cursorTexts[2].clear();
    shown[2] = shown[0] && shown[1];
    if (shown[2]) {
        // Second cursor minus first, so the result is negative when the second lies earlier: 2 ms
        // and 5 ms differ by 3 ms, the reverse by -3 ms.
        std::string text = FormatEngineeringValueEx("s", digits.time, cursors[1]->GetTime() - cursors[0]->GetTime());
        const std::string units0 = HasActiveChannel(cursors[0]) ? cursors[0]->GetTrace()->GetChannel()->GetUnits() : "";
        const std::string units1 = HasActiveChannel(cursors[1]) ? cursors[1]->GetTrace()->GetChannel()->GetUnits() : "";
        // Values are subtracted only between two active channels with equal units; volts against
        // amperes shows "--" while the time difference still appears.
        if (HasActiveChannel(cursors[0]) && HasActiveChannel(cursors[1]) && units0 == units1)
            text += "," + FormatEngineeringValueEx(units0, digits.value, cursors[1]->GetValue() - cursors[0]->GetValue());
        else
            text += ", --";
        m_cursorTexts[2] = text;
        m_cursorInks[2] = back ^ 0xFFFFFF;
    }
    if (!view)
        for (int i = 0; i < 3; ++i) {
            shown[i] = false;
            m_cursorTexts[i].clear();
        }
}

void ZTStatusBar::DrawCursorPanes(Dc* dc)
{
    if (!dc) {
        // The panes may grow: the whole strip right of the position pane repaints (and the whole
        // bar when the paint finds that the panes moved).
        if (m_positionPane.IsRectEmpty())
            update();
        else
            update(QRect(m_positionPane.right, 0, std::max(0, width() - m_positionPane.right), height()));
        return;
    }
    if (m_positionPane.IsRectEmpty())
        return;
    ZTView* view = ActiveView();
    const COLORREF back = view ? view->GetBackgroundColor() : 0;
    zt::gdi::Font font = PaneFont();
    const zt::gdi::Font* oldFont = dc->SelectObject(&font);
    zt::gdi::Brush face(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
    const RECT client{0, 0, width(), height()};
    // Between the position pane and the first cursor pane lies face too.
    dc->FillRect(RECT{m_positionPane.right, client.top + 3, m_cursorPanes[0].left, client.bottom}, &face);
    for (int i = 0; i < 3; ++i) {
        const RECT& pane = m_cursorPanes[i];
        if (m_cursorShown[i])
            DrawTextPane(*dc, pane, m_cursorTexts[i], true, back, m_cursorInks[i]);
        else
            dc->FillRect(pane, &face);
        if (i < 2)
            dc->FillRect(RECT{pane.right, pane.top, m_cursorPanes[i + 1].left, pane.bottom}, &face);
    }
    // Starting 3 pixels down, level with the panes, keeps the raised line that Erase drew along
    // the top of the bar.
    dc->FillRect(RECT{m_cursorPanes[2].right, client.top + 3, client.right, client.bottom}, &face);
    if (oldFont)
        dc->SelectObject(oldFont);
}

ZTStatusBar::RECT& ZTStatusBar::PaneRect(int pane)
{
    // The default case covers kCursor1 to kDifference, so 3 to 5 map to cursor panes 0 to 2.
    // Nothing checks the range; a larger index would read past the array.
    switch (pane) {
    case kState: return m_statePane;
    case kTimeBase: return m_timeBasePane;
    case kPosition: return m_positionPane;
    default: return m_cursorPanes[pane - kCursor1];
    }
}

bool ZTStatusBar::FitPanes(Dc& dc)
{
    if (m_statePane.IsRectEmpty())
        return false;
    ZTView* view = ActiveView();
    ReadCursors(view, m_cursorShown);
    const std::string texts[kPanes] = {StateText(),
                                       view ? TimeBaseTextOf(view) : std::string(),
                                       view ? PositionTextOf(view) : std::string(),
                                       m_cursorTexts[0],
                                       m_cursorTexts[1],
                                       m_cursorTexts[2]};
    zt::gdi::Font font = PaneFont();
    const zt::gdi::Font* oldFont = dc.SelectObject(&font);
    for (int i = 0; i < kPanes; ++i) {
        // An empty text needs nothing, but the kept width below never shrinks, so a hidden
        // cursor's pane keeps its place and its neighbours do not jump when the cursor returns.
        m_neededWidths[i] = texts[i].empty() ? 0 : dc.GetTextExtent(texts[i]).cx + kTextRoom;
        m_keptWidths[i] = std::max(m_keptWidths[i], m_neededWidths[i]);
    }
    if (oldFont)
        dc.SelectObject(oldFont);

    // The cursor panes keep their widths; the panes before them share what the bar has left,
    // the widest giving up room first.
    int widths[kPanes];
    std::copy(std::begin(m_keptWidths), std::end(m_keptWidths), widths);
    // Margin and gaps take 3 + 18 + 8 = 29 pixels. A 600-pixel bar with three cursor panes of 100
    // leaves 271 for the first three panes.
    const int room = width() - kFirstLeft - 3 * kPaneGap - 2 * kCursorGap - widths[kCursor1] - widths[kCursor2] -
                     widths[kDifference];
    // Cuts a pane to the cap but not below kLeastWidth; a pane already narrower than that keeps
    // its own width.
    auto capped = [&](int i, int cap) { return std::max(std::min(m_keptWidths[i], cap), std::min(m_keptWidths[i], kLeastWidth)); };
    int cap = std::max({m_keptWidths[kState], m_keptWidths[kTimeBase], m_keptWidths[kPosition]});
    // Lowering one common cap shrinks the widest pane first. Kept widths of 75, 110 and 120 in a
    // room of 271 stop at a cap of 98, giving 75, 98 and 98. At kLeastWidth the loop ends even if
    // the panes still do not fit.
    while (cap > kLeastWidth && capped(kState, cap) + capped(kTimeBase, cap) + capped(kPosition, cap) > room)
        --cap;
    for (int i = kState; i <= kPosition; ++i)
        widths[i] = capped(i, cap);

    bool moved = false;
    int left = kFirstLeft;
    for (int i = 0; i < kPanes; ++i) {
        RECT& pane = PaneRect(i);
        const RECT placed{left, m_statePane.top, left + widths[i], m_statePane.bottom};
        // Only the horizontal edges are compared, because every pane takes its top and bottom from
        // the state pane.
        moved = moved || pane.left != placed.left || pane.right != placed.right;
        pane = placed;
        left = pane.right + (i < kCursor1 ? kPaneGap : kCursorGap);
    }
    return moved;
}

void ZTStatusBar::Layout()
{
    const RECT client{0, 0, width(), height()};
    // Does its work once; after that the state pane is no longer empty and FitPanes alone moves
    // the panes.
    if (!m_statePane.IsRectEmpty() || m_laidOutHeight >= client.bottom)
        return;
    m_laidOutHeight = client.bottom;
    const int x = client.left;
    const int top = client.top + 3;
    m_statePane = RECT{x + 3, top, x + 78, client.bottom};
    m_timeBasePane = RECT{x + 84, top, x + 194, client.bottom};
    // Room grows by 5 pixels per digit of precision: with 4 digits the pane runs from 200 to 320,
    // 120 wide.
    m_positionPane = RECT{x + 200, top, x + 300 + 5 * ZTGetViewServices().GetNumberPrecision(), client.bottom};
    // The starting widths become the least kept widths, so short texts do not make these panes
    // narrower unless the bar runs out of room.
    for (int i = kState; i <= kPosition; ++i)
        m_keptWidths[i] = std::max(m_keptWidths[i], PaneRect(i).Width());
}

void ZTStatusBar::Erase(Dc& dc)
{
    const RECT client{0, 0, width(), height()};
    zt::gdi::Brush face(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
    dc.FillRect(client, &face);
    dc.DrawEdge(client, zt::gdi::BDR_RAISEDINNER, zt::gdi::BF_TOP);
}

void ZTStatusBar::paintEvent(QPaintEvent* event)
{
    // The flag turns away a paint that arrives while one is running, before a second painter is
    // opened on the widget.
    if (!isVisible() || m_painting)
        return;
    m_painting = true;
    QPainter painter(this);
    Dc dc(painter);
    Erase(dc);
    Layout();
    const bool moved = FitPanes(dc);
    const QRegion& region = event->region();
    // Only the state pane is tested against the dirty region, so its paint counter counts just the
    // paints that touch it. The other panes are drawn every time, which also refreshes their
    // remembered texts.
    if (region.intersects(ToQRect(m_statePane)))
        DrawStatePane(dc);
    DrawTimeBasePane(&dc);
    DrawPositionPane(&dc);
    DrawCursorPanes(&dc);
    m_painting = false;
    // A paint of a part of the bar that moved the panes: the rest shows them where they are now.
    if (moved && !region.contains(rect()))
        update();
}

bool ZTStatusBar::event(QEvent* e)
{
    if (e->type() != QEvent::ToolTip)
        return QWidget::event(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    const std::string texts[kPanes] = {StateText(),       m_timeBaseText,    m_positionText,
                                       m_cursorTexts[0], m_cursorTexts[1], m_cursorTexts[2]};
    for (int i = 0; i < kPanes; ++i) {
        const QRect pane = ToQRect(PaneRect(i));
        if (texts[i].empty() || !pane.contains(help->pos()))
            continue;
        // A pane as wide as its text needs already shows everything, so leaving the loop hides any
        // tip instead of repeating the text.
        if (pane.width() >= m_neededWidths[i])
            break;
        QToolTip::showText(help->globalPos(), TipText(texts[i]), this, pane);
        return true;
    }
    // Reached when no pane under the mouse has a shortened text. Ignoring the event while
    // returning true is Qt's convention for a tool tip request with nothing to show.
    QToolTip::hideText();
    e->ignore();
    return true;
}

void ZTStatusBar::onUpdateCmdUI(const zt::ui::CommandRouter&)
{
    if (!isVisible())
        return;
    // Cursor read-outs are fetched only inside a paint, so there is nothing to compare here and
    // the strip is invalidated on every pass. The state below repaints only on change.
    DrawCursorPanes(nullptr);
    ZTView* view = ActiveView();
    const bool board = view && view->GetSystem() && view->GetSystem()->GetCard();
    SetAcquisitionState(StatusWordOf(view), board);
}
