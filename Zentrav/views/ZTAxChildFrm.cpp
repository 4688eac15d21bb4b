/*
 * Frames a spectrum view and draws the read-out bar beneath it. The view and its cursors push
 * values into the bar, which turns them into text under its mutex and then repaints itself.
 * Painting goes from stored text to a list of panes, from there to boxes, and then to a device
 * context, and the same steps serve the screen and a printing context. The frame gets its title
 * from the document's card and its window number and passes it on to the view. Closing takes the
 * system's redraw mutex first, and destroying the frame tears the view down before the base class
 * runs.
 */
#include "views/ZTAxChildFrm.h"

#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "model/engunits.h"
#include "uicore/uiservices.h"
#include "views/ZTAxView.h"
#include "views/ZTChildFrm.h"
#include "views/ZTView.h"
#include "views/ZTViewServices.h"
#include "win/wait.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// "FFT%d", " Span: ", " Center: ".
constexpr zt::ui::StringId kStrFftName{1098};
constexpr zt::ui::StringId kStrSpan{32984};
constexpr zt::ui::StringId kStrCenter{32985};

void RegisterStrings()
{
    // The static's initialiser runs once per process, however many bars and frames call this. A
    // string that is already registered is left as it is.
    static const bool done = [] {
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kStrFftName, "FFT%d"},
            {kStrSpan, " Span: "},
            {kStrCenter, " Center: "},
        };
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
        return true;
    }();
    (void)done;
}

std::function<bool()>& BarFailureHook()
{
    // A static inside the function exists from its first use on, so setting the hook does not
    // depend on the order in which other statics are built.
    static std::function<bool()> hook;
    return hook;
}

// The highest shown value is 0xFFFFFF; a set top byte, as in kHiddenCursor, means there is nothing
// to show.
bool IsShownColour(std::uint32_t c) { return c < CAxStatusBar::kFirstNonColour; }

// The mask keeps the top byte clear, so the result is still a drawable colour: 0x000000 gives
// 0xFFFFFF and 0x808080 gives 0x7F7F7F.
std::uint32_t Inverse(std::uint32_t c) { return ~c & 0xFFFFFF; }

zt::gdi::Font PaneFont(bool bold)
{
    zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfWeight = bold ? 700 : 400;
    return zt::gdi::Font(lf);
}

// Qt refuses a synchronous repaint while any widget paints.
bool AnyPaintInProgress()
{
    const QWidgetList widgets = QApplication::allWidgets();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](const QWidget* w) { return w->testAttribute(Qt::WA_WState_InPaintEvent); });
}

} // namespace

// ---- status bar ----------------------------------------------------------------------------------

CAxStatusBar::CAxStatusBar(ZTAxChildFrm* frame) : m_frame(frame)
{
    RegisterStrings();
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize CAxStatusBar::sizeHint() const
{
    const zt::gdi::Font font = PaneFont(true);
    zt::gdi::Dc dc;
    // Stays in force when no information context can be made; the bar then asks for 15 + 8 = 23
    // pixels of height.
    int text = 15;
    if (dc.CreateIC()) {
        dc.SelectObject(&font);
        text = dc.GetTextExtent("Center").cy;
    }
    return QSize(200, text + 8);
}

ZTAxView* CAxStatusBar::ActiveView() const { return m_frame ? m_frame->GetActiveAxView() : nullptr; }

void CAxStatusBar::RedrawAtOnce()
{
    if (!isVisible())
        return;
    // Callers leave the scope of their lock before they come here, because the repaint runs
    // paintEvent, which takes the mutex itself. While something paints, the redraw is only queued.
    if (AnyPaintInProgress())
        update();
    else
        repaint();
}

void CAxStatusBar::UpdateSpanCenter()
{
    {
        std::lock_guard lock(m_mutex);
        ZTAxView* view = ActiveView();
        // Without an active spectrum view the old texts stay and no redraw follows.
        if (!view)
            return;
        m_spanText = zt::ui::loadString(kStrSpan) + FormatEngineeringValue("Hz", view->GetHorizontalSpan()) + " ";
        m_centerText = zt::ui::loadString(kStrCenter) + FormatEngineeringValue("Hz", view->GetHorizontalCenter()) + " ";
    }
    RedrawAtOnce();
}

void CAxStatusBar::SetCursorReadout(std::int32_t index, std::uint32_t colour, double position, double value)
{
    {
        std::lock_guard lock(m_mutex);
        const ZTFftDigits digits = ZTGetViewServices().GetFftDigits();
        // Any other index stores nothing, though the difference is still worked out again and the
        // bar redrawn.
        if (index == 0 || index == 1) {
            m_cursorValue[index] = value;
            m_cursorPosition[index] = position;
            m_cursorText[index] = FormatEngineeringValueEx("Hz", digits.horizontal, position) + "," +
                                  FormatEngineeringValueEx("dB", digits.vertical, value);
            m_cursorColor[index] = colour;
        }
        // The distance is absolute, while the level is signed, second cursor minus first. Cursor 0
        // at 3 MHz and -20 dB with cursor 1 at 1 MHz and -50 dB reads 2 MHz and -30 dB. With a
        // cursor hidden the old text stays, but VisiblePanes leaves it out.
        if (IsShownColour(m_cursorColor[0]) && IsShownColour(m_cursorColor[1]))
            m_differenceText =
                FormatEngineeringValueEx("Hz", digits.horizontal, std::fabs(m_cursorPosition[1] - m_cursorPosition[0])) +
                "," + FormatEngineeringValueEx("dB", digits.vertical, m_cursorValue[1] - m_cursorValue[0]);
    }
    RedrawAtOnce();
}

void CAxStatusBar::SetBackgroundColor(std::uint32_t colour)
{
    {
        std::lock_guard lock(m_mutex);
        m_background = colour;
    }
    RedrawAtOnce();
}

std::string CAxStatusBar::LabelText(std::string text)
{
    for (char& c : text) {
        // The cast matters where char is signed: the byte 0xB5 would otherwise be negative and
        // never match. Layout and drawing both pass their text through here, so a pane is measured
        // with the characters it will show.
        if (static_cast<unsigned char>(c) == 0xB5)
            c = '<';
        else if (static_cast<unsigned char>(c) == 0xB1)
            c = '>';
    }
    return text;
}

std::vector<CAxStatusBar::PaneSpec> CAxStatusBar::VisiblePanes() const
{
    const std::uint32_t inverse = Inverse(m_background);
    // Centre and span are listed even when their texts are empty. The centre has to stay first,
    // because Draw insets the fill of pane 0 differently.
    std::vector<PaneSpec> panes{{m_centerText, inverse, true}, {m_spanText, inverse, true}};
    for (int i = 0; i < 2; ++i)
        if (IsShownColour(m_cursorColor[i]))
            panes.push_back({m_cursorText[i], m_cursorColor[i], false});
    if (IsShownColour(m_cursorColor[0]) && IsShownColour(m_cursorColor[1]))
        panes.push_back({m_differenceText, inverse, false});
    return panes;
}

std::vector<CAxStatusBar::PaneBox> CAxStatusBar::LayoutPanes(const std::vector<PaneSpec>& panes, int height,
                                                             const Measure& measure)
{
    std::vector<PaneBox> boxes;
    int left = 5;
    for (const PaneSpec& p : panes) {
        // Text widths of 40 and 30 in a bar 20 high give the boxes 5 to 47 and 52 to 84, both from
        // 2 to 18.
        const int right = left + measure(LabelText(p.text), p.bold) + 2;
        boxes.push_back({left, 2, right, height - 2});
        left = right + 5;
    }
    return boxes;
}

static CAxStatusBar::Measure MeasureWith(zt::gdi::Dc& dc, const zt::gdi::Font& bold, const zt::gdi::Font& normal)
{
    // The function returned refers to the context and both fonts, so it must not outlive them. It
    // also leaves the font it measured last selected.
    return [&dc, &bold, &normal](const std::string& text, bool isBold) {
        dc.SelectObject(isBold ? &bold : &normal);
        return static_cast<int>(dc.GetTextExtent(text).cx);
    };
}

std::vector<CAxStatusBar::PaneBox> CAxStatusBar::CurrentLayout() const
{
    zt::gdi::Dc dc;
    if (!dc.CreateIC())
        return {};
    const zt::gdi::Font bold = PaneFont(true);
    const zt::gdi::Font normal = PaneFont(false);
    return LayoutPanes(VisiblePanes(), height(), MeasureWith(dc, bold, normal));
}

void CAxStatusBar::Draw(zt::gdi::Dc& dc)
{
    using zt::gdi::RECT;
    const RECT client{0, 0, width(), height()};
    if (!dc.IsPrinting()) {
        zt::gdi::Brush face(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
        dc.FillRect(client, &face);
        dc.DrawEdge(client, zt::gdi::BDR_RAISEDINNER, zt::gdi::BF_TOP);
        dc.DrawEdge(client, zt::gdi::BDR_SUNKENOUTER, zt::gdi::BF_LEFT | zt::gdi::BF_RIGHT | zt::gdi::BF_BOTTOM);
    }
    const zt::gdi::Font bold = PaneFont(true);
    const zt::gdi::Font normal = PaneFont(false);
    // Font, ink and background mode are kept here and put back at the end, as the context belongs
    // to the caller.
    const zt::gdi::Font* oldFont = dc.SelectObject(&bold);
    const zt::gdi::COLORREF oldInk = dc.GetTextColor();
    const int oldMode = dc.SetBkMode(zt::gdi::TRANSPARENT);
    const std::vector<PaneSpec> panes = VisiblePanes();
    const std::vector<PaneBox> boxes = LayoutPanes(panes, client.bottom, MeasureWith(dc, bold, normal));
    zt::gdi::Brush fill(m_background & 0xFFFFFF);
    for (size_t i = 0; i < panes.size(); ++i) {
        const PaneBox& b = boxes[i];
        const RECT box{b.left, b.top, b.right, b.bottom};
        dc.DrawEdge(box, zt::gdi::BDR_SUNKENOUTER, zt::gdi::BF_RECT);
        // The first pane's fill stops one pixel short of its left and right edges, so a box from 5
        // to 47 is filled from 6 to 46. The other panes are filled over their full width, which
        // covers their side edges.
        const int side = i == 0 ? 1 : 0;
        RECT inner{box.left + side, box.top + 1, box.right - side, box.bottom - 1};
        dc.FillRect(inner, &fill);
        // Selected again for each pane, since measuring has left some other font in the context.
        dc.SelectObject(panes[i].bold ? &bold : &normal);
        dc.SetTextColor(panes[i].ink & 0xFFFFFF);
        dc.DrawText(LabelText(panes[i].text), &inner, zt::gdi::DT_CENTER | zt::gdi::DT_VCENTER | zt::gdi::DT_SINGLELINE);
    }
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldInk);
    if (oldFont)
        dc.SelectObject(oldFont);
}

void CAxStatusBar::paintEvent(QPaintEvent*)
{
    if (!isVisible())
        return;
    std::unique_lock lock(m_mutex);
    if (m_painting)
        return;
    m_painting = true;
    {
        // This block ends the painter and the context built on it before the flag is cleared.
        QPainter painter(this);
        zt::gdi::Dc dc(painter);
        Draw(dc);
    }
    m_painting = false;
    ++m_paints;
}

// ---- frame ---------------------------------------------------------------------------------------

void ZTAxChildFrm::SetBarFailureHook(std::function<bool()> hook) { BarFailureHook() = std::move(hook); }

ZTAxChildFrm::ZTAxChildFrm(zt::ui::MainFrame* main) : ChildFrame(main)
{
    RegisterStrings();
    const auto& fails = BarFailureHook();
    // With no hook, or one that returns false, the bar is made. Otherwise m_statusBar stays null
    // and IsValid reports it.
    if (!(fails && fails())) {
        m_statusBar = new CAxStatusBar(this);
        m_statusBar->setObjectName(QStringLiteral("StatusBar%1").arg(kStatusBarId));
        setBottomBar(m_statusBar);
    }
    on(ztviewcmd::StatusBar, [this] { showBottomBar(!isBottomBarVisible()); });
    onUpdate(ztviewcmd::StatusBar, [this](zt::ui::CmdUI& ui) {
        ui.enable(bottomBar() != nullptr);
        ui.setCheck(m_statusBar && m_statusBar->isVisible() ? 1 : 0);
    });
}

ZTAxView* ZTAxChildFrm::GetActiveAxView() const { return dynamic_cast<ZTAxView*>(view()); }

void ZTAxChildFrm::attachView(zt::ui::View* view) { ChildFrame::attachView(view); }

std::string ZTAxChildFrm::FormatShortName(int windowNumber)
{
    RegisterStrings();
    char text[32];
    // Numbers below 2 give FFT1, and 3 gives FFT3. The strings are registered above because this
    // static function can run before any frame exists.
    std::snprintf(text, sizeof text, zt::ui::loadString(kStrFftName).c_str(), windowNumber < 2 ? 1 : windowNumber);
    return text;
}

void ZTAxChildFrm::onUpdateFrameTitle(bool addToTitle)
{
    auto* system = dynamic_cast<ZTSystem*>(activeDocument());
    if (!addToTitle || !system) {
        ChildFrame::onUpdateFrameTitle(addToTitle);
        return;
    }
    std::string card;
    system->GetCardName(&card);
    const std::string shortName = FormatShortName(windowNumber());
    const std::string title = card + ":" + shortName;
    // Each feed of the view asks for the title again, so an unchanged one is not set a second
    // time.
    if (frameTitle() != title)
        setFrameTitle(title);
    if (ZTAxView* v = GetActiveAxView(); v && v->GetName() != title) {
        v->SetName(title);
        v->SetShortName(shortName);
        if (IZTAxDisplayBar* bar = v->GetDisplayBar())
            bar->UpdateTitle();
    }
    update();
}

void ZTAxChildFrm::paintEvent(QPaintEvent* event)
{
    ChildFrame::paintEvent(event);
    // Drawn after the base class, so that the logo lies on top of the painted caption.
    ZTChildFrm::DrawCaptionLogo(this);
}

void ZTAxChildFrm::changeEvent(QEvent* event)
{
    ChildFrame::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        ZTChildFrm::UpdateMainCaptionLogo(this);
}

void ZTAxChildFrm::hideEvent(QHideEvent* event)
{
    ChildFrame::hideEvent(event);
    ZTChildFrm::UpdateMainCaptionLogo(this);
}

bool ZTAxChildFrm::onClose()
{
    auto* system = dynamic_cast<ZTSystem*>(activeDocument());
    if (!system)
        return ChildFrame::onClose();
    // The wait is short so that the user interface does not hang. Once acquired, the mutex is held
    // until the base class has dealt with the close, which keeps a redraw or print from starting
    // meanwhile.
    const zt::win::WaitResult r = zt::win::waitOne(system->GetRedrawMutex(), kCloseLockMs);
    if (!r.acquired()) {
        // The views are being redrawn or printed: try again once the queue comes round.
        zt::ui::postUnique(handle(), zt::ui::msg::Close);
        return false;
    }
    const bool close = ChildFrame::onClose();
    system->GetRedrawMutex().release();
    return close;
}

void ZTAxChildFrm::destroyFrame()
{
    // OnDestroy needs the system for its mutex and buffer events. The view's destructor calls it
    // again, and that second call returns at once.
    if (ZTAxView* v = GetActiveAxView())
        v->OnDestroy();
    ChildFrame::destroyFrame();
}
