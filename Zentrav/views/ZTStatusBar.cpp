#include "views/ZTStatusBar.h"

#include "engine/IDirectZentravControl.h"
#include "gdi/dc.h"
#include "model/ZTCard.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTSystem.h"
#include "model/engunits.h"
#include "uicore/uiservices.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"
#include "views/ZTViewServices.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

using zt::gdi::COLORREF;
using zt::gdi::Dc;
using zt::gdi::RECT;

namespace {

constexpr COLORREF Rgb(int r, int g, int b) { return static_cast<COLORREF>(r | (g << 8) | (b << 16)); }

void RegisterStrings()
{
    static const bool done = [] {
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kZTStrTriggered, "Triggered"}, {kZTStrWaiting, "Waiting"}, {kZTStrPosition, "M.Pos: "},
            {kZTStrTimebase, "Timebase: "}, {kZTStrStop, "Stop"},       {kZTStrReady, "Ready"},
            {kZTStrArming, "Arming"},       {kZTStrTransferring, "Transferring"},
        };
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
        return true;
    }();
    (void)done;
}

zt::gdi::Font PaneFont()
{
    zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfHeight = 14;
    lf.lfWeight = 700;
    return zt::gdi::Font(lf);
}

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

COLORREF ChannelColorOf(const ZTTrace* trace)
{
    if (!trace)
        return 0;
    if (const auto* c = dynamic_cast<const IZTTraceChannelColor*>(trace->GetChannel()))
        return c->GetColor();
    return 0;
}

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
    uint32_t word = static_cast<uint32_t>(system->GetAcquisitionStatus());
    const IDirectZentravControl* control = card->GetControl();
    if (!control || !control->IsContinuous())
        word |= ztstatus::kStopped;
    return static_cast<int32_t>(word);
}

ZTStatusBar::StateLook ZTStatusBar::LookOf(int32_t status)
{
    RegisterStrings();
    const auto s = static_cast<uint32_t>(status);
    StateLook look;
    zt::ui::StringId id = kZTStrReady;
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
    if (s & ztstatus::kError)
        look.fill = Rgb(192, 0, 0);
    else if (s & ztstatus::kYellow)
        look.fill = Rgb(255, 255, 0);
    else if (s & ztstatus::kBlue)
        look.fill = Rgb(0, 0, 255);
    else
        look.fill = Rgb(0, 255, 0);
    look.ink = (look.fill & 0xFF0000) ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
    return look;
}

ZTView* ZTStatusBar::ActiveView() const
{
    return m_frame ? dynamic_cast<ZTView*>(m_frame->activeView()) : nullptr;
}

void ZTStatusBar::InvalidatePane(const RECT& pane)
{
    if (!pane.IsRectEmpty())
        update(ToQRect(pane));
    else
        update();
}

void ZTStatusBar::SetAcquisitionState(int32_t status) { SetAcquisitionState(status, true); }

void ZTStatusBar::SetAcquisitionState(int32_t status, bool board)
{
    if (status == m_shownState && board == m_shownBoard)
        return;
    m_shownState = status;
    m_shownBoard = board;
    ++m_stateRepaintRequests;
    InvalidatePane(m_statePane);
}

void ZTStatusBar::DrawTimeBasePane(Dc* dc)
{
    if (dc) {
        ZTView* view = ActiveView();
        auto* display = dynamic_cast<ZTDisplay*>(view);
        std::string text = zt::ui::loadString(kZTStrTimebase);
        if (display) {
            // The label font draws these codes as the micro and plus-minus signs.
            std::string base = display->GetTimeBaseText();
            std::replace(base.begin(), base.end(), '\xB5', '<');
            std::replace(base.begin(), base.end(), '\xB1', '>');
            text += base;
        }
        const COLORREF back = view ? view->GetBackgroundColor() : 0;
        DrawTextPane(*dc, m_timeBasePane, text, view != nullptr, back, back ^ 0xFFFFFF);
        m_timeBaseText = view && !m_timeBasePane.IsRectEmpty() ? text : std::string();
        return;
    }
    InvalidatePane(m_timeBasePane);
}

void ZTStatusBar::DrawPositionPane(Dc* dc)
{
    if (dc) {
        ZTView* view = ActiveView();
        std::string text = zt::ui::loadString(kZTStrPosition);
        if (auto* display = dynamic_cast<ZTDisplay*>(view))
            text += display->GetCenterTimeText();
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
    if (!hasView)
        return;
    RECT inner{pane.left + 1, pane.top + 1, pane.right - 1, pane.bottom - 1};
    zt::gdi::Brush brush(fill);
    dc.FillRect(inner, &brush);
    zt::gdi::Font font = PaneFont();
    const zt::gdi::Font* oldFont = dc.SelectObject(&font);
    const COLORREF oldInk = dc.SetTextColor(ink);
    const int oldMode = dc.SetBkMode(zt::gdi::TRANSPARENT);
    dc.DrawText(text, &inner, zt::gdi::DT_CENTER | zt::gdi::DT_VCENTER | zt::gdi::DT_SINGLELINE);
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldInk);
    if (oldFont)
        dc.SelectObject(oldFont);
}

void ZTStatusBar::DrawStatePane(Dc& dc)
{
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

void ZTStatusBar::DrawCursorPanes(Dc* dc)
{
    if (!dc) {
        // The panes may grow: the whole strip right of the position pane repaints.
        if (m_positionPane.IsRectEmpty())
            update();
        else
            update(QRect(m_positionPane.right, 0, std::max(0, width() - m_positionPane.right), height()));
        return;
    }
    if (m_positionPane.IsRectEmpty())
        return;
    ZTView* view = ActiveView();
    auto* display = dynamic_cast<ZTDisplay*>(view);
    const ZTCursorDigits digits = ZTGetViewServices().GetCursorDigits();
    const COLORREF back = view ? view->GetBackgroundColor() : 0;

    ZTGraphicCursor* cursors[2] = {display ? display->GetGraphicCursor(0) : nullptr,
                                   display ? display->GetGraphicCursor(1) : nullptr};
    bool shown[3] = {false, false, false};
    for (int i = 0; i < 2; ++i) {
        ZTGraphicCursor* c = cursors[i];
        shown[i] = c && c->IsShown();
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
        m_cursorInks[i] = c->GetTrace() ? ChannelColorOf(c->GetTrace()) : (back ^ 0xFFFFFF);
    }
    m_cursorTexts[2].clear();
    shown[2] = shown[0] && shown[1];
    if (shown[2]) {
        std::string text = FormatEngineeringValueEx("s", digits.time, cursors[1]->GetTime() - cursors[0]->GetTime());
        const std::string units0 = HasActiveChannel(cursors[0]) ? cursors[0]->GetTrace()->GetChannel()->GetUnits() : "";
        const std::string units1 = HasActiveChannel(cursors[1]) ? cursors[1]->GetTrace()->GetChannel()->GetUnits() : "";
        if (HasActiveChannel(cursors[0]) && HasActiveChannel(cursors[1]) && units0 == units1)
            text += "," + FormatEngineeringValueEx(units0, digits.value, cursors[1]->GetValue() - cursors[0]->GetValue());
        else
            text += ", --";
        m_cursorTexts[2] = text;
        m_cursorInks[2] = back ^ 0xFFFFFF;
    }

    zt::gdi::Font font = PaneFont();
    const zt::gdi::Font* oldFont = dc->SelectObject(&font);
    zt::gdi::Brush face(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
    const RECT client{0, 0, width(), height()};
    int left = m_positionPane.right + 6;
    // Between the position pane and the first cursor pane lies face too.
    dc->FillRect(RECT{m_positionPane.right, client.top + 3, left, client.bottom}, &face);
    for (int i = 0; i < 3; ++i) {
        RECT& pane = m_cursorPanes[i];
        const int kept = pane.Width();
        pane = RECT{left, m_positionPane.top, left + std::max(kept, 0), m_positionPane.bottom};
        if (shown[i] && view) {
            const int needed = dc->GetTextExtent(m_cursorTexts[i]).cx + 8;
            if (needed > pane.Width())
                pane.right = pane.left + needed;
            DrawTextPane(*dc, pane, m_cursorTexts[i], true, back, m_cursorInks[i]);
        } else {
            m_cursorTexts[i].clear();
            dc->FillRect(pane, &face);
        }
        const RECT gap{pane.right, pane.top, pane.right + (i < 2 ? 4 : 0), pane.bottom};
        if (i < 2)
            dc->FillRect(gap, &face);
        left = pane.right + 4;
    }
    dc->FillRect(RECT{m_cursorPanes[2].right, client.top + 3, client.right, client.bottom}, &face);
    if (oldFont)
        dc->SelectObject(oldFont);
}

void ZTStatusBar::Layout()
{
    const RECT client{0, 0, width(), height()};
    if (!m_statePane.IsRectEmpty() || m_laidOutHeight >= client.bottom)
        return;
    m_laidOutHeight = client.bottom;
    const int x = client.left;
    const int top = client.top + 3;
    m_statePane = RECT{x + 3, top, x + 78, client.bottom};
    m_timeBasePane = RECT{x + 84, top, x + 194, client.bottom};
    m_positionPane = RECT{x + 200, top, x + 300 + 5 * ZTGetViewServices().GetNumberPrecision(), client.bottom};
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
    if (!isVisible() || m_painting)
        return;
    m_painting = true;
    QPainter painter(this);
    Dc dc(painter);
    Erase(dc);
    Layout();
    const QRegion& region = event->region();
    if (region.intersects(ToQRect(m_statePane)))
        DrawStatePane(dc);
    DrawTimeBasePane(&dc);
    DrawPositionPane(&dc);
    DrawCursorPanes(&dc);
    m_painting = false;
}

void ZTStatusBar::onUpdateCmdUI(const zt::ui::CommandRouter&)
{
    if (!isVisible())
        return;
    DrawCursorPanes(nullptr);
    ZTView* view = ActiveView();
    const bool board = view && view->GetSystem() && view->GetSystem()->GetCard();
    SetAcquisitionState(StatusWordOf(view), board);
}
