/*
 * Draws two kinds of static text with their own fonts and colours, and opens addresses when they
 * are clicked. The label paints from a brush and a font that its setters rebuild. The link behaves
 * as plain text until its first polish event runs Attach, which settles text and address, builds
 * the font, fits the control and sets cursor and tip. After that, mouse and focus events only
 * change flags that the next paint turns into a colour, and a click or the space bar ends in
 * FollowLink.
 */
#include "panels/ZTLinkControls.h"

#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "gdi/dc.h"
#include "gdi/text.h"
#include "ui/dlgtemplate.h"
#include "ui/tooltip.h"
#include "uicore/uiservices.h"
#include "views/ZTViewServices.h"
#include "win/sinks.h"

namespace {

using zt::gdi::COLORREF;

// The warning beep (the exclamation sound).
constexpr unsigned kWarningBeep = 0x30;

// Text format of a static's window style.
unsigned TextFormat(std::uint32_t style)
{
    // Without this flag an ampersand in the text would be taken as a shortcut mark and not drawn.
    unsigned format = zt::gdi::DT_NOPREFIX;
    const std::uint32_t align = style & 0x3;
    if (align == zt::ui::cs::SsCenter)
        format |= zt::gdi::DT_CENTER;
    else if (align == zt::ui::cs::SsRight)
        format |= zt::gdi::DT_RIGHT;
    // Vertical centring works only together with the single-line flag.
    if (style & zt::ui::cs::SsCenterImage)
        format |= zt::gdi::DT_VCENTER | zt::gdi::DT_SINGLELINE;
    return format;
}

// Qt's alignment of the same style, for the text the control keeps as a QLabel.
Qt::Alignment Alignment(std::uint32_t style)
{
    const std::uint32_t align = style & 0x3;
    const Qt::Alignment h = align == zt::ui::cs::SsCenter ? Qt::AlignHCenter
                            : align == zt::ui::cs::SsRight ? Qt::AlignRight
                                                           : Qt::AlignLeft;
    return h | (style & zt::ui::cs::SsCenterImage ? Qt::AlignVCenter : Qt::AlignTop);
}

// Only these are opened from a label's text.
bool IsWebAddress(const std::string& text)
{
    std::string lower(text.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("mailto:");
}

zt::gdi::RECT ClientRect(const QWidget* w) { return {0, 0, w->width(), w->height()}; }

} // namespace

// ---- CLabel -----------------------------------------------------------------------------------

CLabel::CLabel(QWidget* parent, std::uint32_t style)
    : zt::ui::StaticText(parent), m_style(style), m_crText(zt::gdi::GetSysColor(zt::gdi::COLOR_WINDOWTEXT)),
      m_lf(ZTGetViewServices().GetAppLogFont())
{
    m_brush.CreateSolidBrush(zt::gdi::GetSysColor(zt::gdi::COLOR_BTNFACE));
    m_font.CreateFontIndirect(m_lf);
    setAlignment(Alignment(style));
    // The text it holds reads as it is drawn, the micro sign and all.
    zt::ui::setLabelFont(this, zt::gdi::isLabelFace(m_lf.faceName()));
}

// Replaces the two signs byte by byte before the text is stored, so the text read back from the
// control is the converted one: "5 µs" is kept as "5 <s". A '<' or '>' already in the text passes
// unchanged.
void CLabel::setText8(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) == 0xB5)
            c = '<';
        else if (static_cast<unsigned char>(c) == 0xB1)
            c = '>';
    }
    StaticText::setText8(shown);
}

CLabel& CLabel::SetTextColor(COLORREF colour)
{
    m_crText = colour;
    update();
    return *this;
}

CLabel& CLabel::SetBkColor(COLORREF colour)
{
    m_brush.CreateSolidBrush(colour);
    return *this;
}

CLabel& CLabel::SetFontBold(bool bold)
{
    m_lf.lfWeight = bold ? zt::gdi::FW_BOLD : zt::gdi::FW_NORMAL;
    RecreateFont();
    return *this;
}

CLabel& CLabel::SetFontHeight(int height)
{
    m_lf.lfHeight = height;
    RecreateFont();
    return *this;
}

// Every font change edits m_lf first and then comes here. The text's extent depends on the font,
// so the changed content is reported as well as repainted.
void CLabel::RecreateFont()
{
    m_font.CreateFontIndirect(m_lf);
    update();
    zt::ui::contentChanged(this);
}

QSize CLabel::textExtent(int) const
{
    zt::gdi::Dc dc;
    // An information context is enough for measuring, since nothing is drawn. If none can be had,
    // the base class measures instead.
    if (!dc.CreateIC())
        return StaticText::textExtent(0);
    dc.SelectObject(&m_font);
    const zt::gdi::SIZE extent = dc.GetTextExtent(zt::ui::controlText(this));
    dc.DeleteDC();
    return QSize(extent.cx, extent.cy);
}

// Draws the whole control itself, without the base class. The background is filled first and the
// text then drawn transparently, so the brush's colour shows between the letters.
void CLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    zt::gdi::Dc dc(painter);
    zt::gdi::RECT rc = ClientRect(this);
    dc.FillRect(rc, &m_brush);
    dc.SelectObject(&m_font);
    dc.SetTextColor(m_crText);
    dc.SetBkMode(zt::gdi::TRANSPARENT);
    dc.DrawText(zt::ui::controlText(this), &rc, TextFormat(m_style));
}

void CLabel::mousePressEvent(QMouseEvent* e)
{
    // Without the notify style, or with a text that is no address, the press just goes on to the
    // base class.
    if (e->button() == Qt::LeftButton && (m_style & zt::ui::cs::SsNotify)) {
        const std::string text = zt::ui::controlText(this);
        if (IsWebAddress(text))
            if (zt::ui::UiServices* ui = zt::ui::uiServices())
                ui->openDocument(text);
    }
    StaticText::mousePressEvent(e);
}

// ---- CHyperLink -------------------------------------------------------------------------------

CHyperLink::CHyperLink(QWidget* parent, std::uint32_t windowStyle)
    : zt::ui::StaticText(parent), m_windowStyle(windowStyle)
{
    setAlignment(Alignment(windowStyle));
}

// The order of the tests is the priority: a visited link that is pressed shows the active colour.
// The default style lacks StyleUseHover, so hovering then changes nothing.
COLORREF CHyperLink::ColourFor(bool hover, bool pressed, bool visited, std::uint32_t style)
{
    if (hover && (style & StyleUseHover))
        return kHoverColour;
    if (pressed && !(style & StyleNoActiveColor))
        return kActiveColour;
    return visited ? kVisitedColour : kLinkColour;
}

// Shrinks or grows the rectangle around the edge or middle the text is aligned to. For a text of
// 60 x 14 in a control 100 wide and 20 high at (10, 10), left-aligned gives x 10 .. 70 and y 10 ..
// 24; centred both ways gives x 30 .. 90 and y 13 .. 27.
zt::gdi::RECT CHyperLink::FitToText(zt::gdi::RECT rc, zt::gdi::SIZE extent, std::uint32_t windowStyle)
{
    if (windowStyle & zt::ui::cs::SsCenterImage) {
        // The division drops an odd pixel, which stays in the rectangle: height 21 with a text of
        // 14 ends as 15. A text larger than the control gives a negative margin, and the rectangle
        // grows evenly on both sides.
        const int dy = (rc.Height() - extent.cy) / 2;
        rc.top += dy;
        rc.bottom -= dy;
    } else {
        rc.bottom = rc.top + extent.cy;
    }
    if (windowStyle & zt::ui::cs::SsCenter) {
        const int dx = (rc.Width() - extent.cx) / 2;
        rc.left += dx;
        rc.right -= dx;
    } else if (windowStyle & zt::ui::cs::SsRight) {
        rc.left = rc.right - extent.cx;
    } else {
        rc.right = rc.left + extent.cx;
    }
    return rc;
}

// Judges the address after the opener has failed. A file URL is turned into a local path and a
// text without a real scheme is taken as a path; any other scheme cannot be checked on disk and
// gives 31 at once.
int CHyperLink::OpenFailureCode(const std::string& address)
{
    // "name:" with a scheme of two or more characters is an address (one letter is a drive).
    const QString text = QString::fromLocal8Bit(address.c_str());
    const QUrl url(text);
    std::filesystem::path local;
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        local = QFile::encodeName(url.toLocalFile()).toStdString();
    else if (url.scheme().size() < 2)
        local = address;
    else
        return 31;
    std::error_code ec;
    // The error_code form of exists does not throw; a path whose check fails counts as missing, as
    // does an empty one.
    return local.empty() || !std::filesystem::exists(local, ec) ? 2 : 31;
}

// FollowLink passes only what OpenFailureCode returns, 2 or 31. Other codes have their own texts,
// and unknown ones show their number.
std::string CHyperLink::OpenErrorText(int result)
{
    switch (result) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Unknown Error (%d) occurred.", result);
        return text;
    }
    }
}

void CHyperLink::SetURL(const std::string& address)
{
    // Before the link is live the address is only stored, and Attach picks it up. Afterwards the
    // control's text stays as it is, because only an empty text is ever filled from the address,
    // and that only in Attach.
    m_strURL = address;
    // The tip asks for the address each time it shows.
    if (m_bActive)
        PositionWindow();
}

void CHyperLink::SetLinkStyle(std::uint32_t style)
{
    // The colour bits are read at each paint and the cursor bit is applied here, but the underline
    // goes into the font in Attach, so that bit has to be set before the first polish.
    m_dwStyle = style;
    if (m_bActive)
        UpdateCursor();
    update();
}

bool CHyperLink::event(QEvent* e)
{
    // The base class handles the event first, so that its own polishing is done before Attach
    // reads the font.
    const bool handled = StaticText::event(e);
    if (e->type() == QEvent::Polish)
        Attach();
    return handled;
}

// Makes the link live, once: a widget can be polished again, and the flag keeps a second pass from
// adding another tip.
void CHyperLink::Attach()
{
    if (m_bActive)
        return;
    m_bActive = true;
    std::string text = zt::ui::controlText(this);
    // Text and address stand in for each other: with only a text, the text is the address; with
    // only an address, the address is shown. If both are empty, both stay empty.
    if (m_strURL.empty())
        m_strURL = text;
    if (text.empty()) {
        text = m_strURL;
        zt::ui::setControlText(this, text);
    }

    // The control's own font: the one it was given, underlined by the style.
    QFont qf = font();
    qf.setUnderline(m_dwStyle & StyleUnderline);
    setFont(qf);
    zt::gdi::LOGFONT lf;
    // A negative height means character height rather than cell height. Qt reports a pixel size of
    // -1 for a font set in points, which is then converted: 9 points at 96 dpi give -12.
    lf.lfHeight = qf.pixelSize() > 0 ? -qf.pixelSize()
                                     : -zt::ui::mulDiv(qf.pointSize(), logicalDpiY(), 72);
    lf.lfWeight = qf.weight();
    lf.lfItalic = qf.italic() ? 1 : 0;
    lf.lfUnderline = (m_dwStyle & StyleUnderline) ? 1 : 0;
    lf.setFaceName(zt::ui::hasLabelFont(this) ? std::string(zt::gdi::kLabelFace) : qf.family().toStdString());
    m_font.CreateFontIndirect(lf);
    // Has to follow the creation of the font, without which PositionWindow returns at once.
    PositionWindow();

    UpdateCursor();
    m_toolTips = new zt::ui::ToolTips(this);
    m_toolTips->addTool(this, [this] { return m_strURL; });
}

// Fits the control to the text it shows, not to the address. Each call starts from the present
// geometry, so a repeated fit keeps the edge or middle that the alignment holds fixed.
void CHyperLink::PositionWindow()
{
    if (!(m_dwStyle & StyleAutoSize) || !m_font.isCreated())
        return;
    zt::gdi::Dc dc;
    if (!dc.CreateIC())
        return;
    dc.SelectObject(&m_font);
    const zt::gdi::SIZE extent = dc.GetTextExtent(zt::ui::controlText(this));
    dc.DeleteDC();
    const QRect g = geometry();
    // Right and bottom are built from width and height because QRect's own right() and bottom()
    // lie one pixel short of the exclusive edges used here.
    const zt::gdi::RECT fitted =
        FitToText({g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}, extent, m_windowStyle);
    setGeometry(fitted.left, fitted.top, fitted.Width(), fitted.Height());
    update();
}

void CHyperLink::UpdateCursor()
{
    // When unset, the cursor is again the one of the parent widget.
    if (m_bActive && !(m_dwStyle & StyleNoHandCursor))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

// Works the same for a mouse click and the space bar. Having no UI services counts as a failure,
// just like an opener that refuses the address, and leaves the visited flag as it was.
void CHyperLink::FollowLink()
{
    zt::ui::UiServices* ui = zt::ui::uiServices();
    // The desktop's opener with the address as its one argument: no command line is built.
    if (ui && ui->openDocument(m_strURL)) {
        m_bVisited = true;
        update();
        return;
    }
    zt::win::beep(kWarningBeep);
    zt::ui::messageBox("Can't open link:\n\n" + OpenErrorText(OpenFailureCode(m_strURL)), {},
                       zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
}

void CHyperLink::paintEvent(QPaintEvent* e)
{
    // The font exists only after Attach; until then the base class draws the text.
    if (!m_font.isCreated()) {
        StaticText::paintEvent(e);
        return;
    }
    QPainter painter(this);
    zt::gdi::Dc dc(painter);
    zt::gdi::RECT rc = ClientRect(this);
    dc.SelectObject(&m_font);
    dc.SetTextColor(ColourFor(m_bHover, m_bPressed, m_bVisited, m_dwStyle));
    dc.SetBkMode(zt::gdi::TRANSPARENT);
    dc.DrawText(zt::ui::controlText(this), &rc, TextFormat(m_windowStyle));
}

void CHyperLink::enterEvent(QEnterEvent* e)
{
    // Before the link is live no flag is set, so its first live paint does not start out hovered.
    if (m_bActive) {
        m_bHover = true;
        update();
    }
    StaticText::enterEvent(e);
}

void CHyperLink::leaveEvent(QEvent* e)
{
    if (m_bActive && m_bHover) {
        m_bHover = false;
        update();
    }
    StaticText::leaveEvent(e);
}

void CHyperLink::mousePressEvent(QMouseEvent* e)
{
    if (m_bActive && e->button() == Qt::LeftButton) {
        // Taking the focus already runs focusInEvent, which sets the pressed flag as well.
        if (m_dwStyle & StyleGetFocusOnClick)
            setFocus(Qt::MouseFocusReason);
        if (m_dwStyle & StyleDownClick)
            FollowLink();
        // The release does not clear this flag; focusOutEvent does, so a link that was clicked
        // keeps the active colour while it has the focus.
        m_bPressed = true;
        update();
    }
    StaticText::mousePressEvent(e);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* e)
{
    // Letting go outside the control cancels the click. With StyleDownClick the press has already
    // followed the link, so the release must not open it a second time.
    if (m_bActive && m_bPressed && !(m_dwStyle & StyleDownClick) && e->button() == Qt::LeftButton &&
        rect().contains(e->position().toPoint()))
        FollowLink();
    StaticText::mouseReleaseEvent(e);
}

void CHyperLink::focusInEvent(QFocusEvent* e)
{
    if (m_bActive) {
        // The pressed flag also marks the focus: a link reached by keyboard is drawn in the active
        // colour.
        m_bPressed = true;
        update();
    }
    StaticText::focusInEvent(e);
}

void CHyperLink::focusOutEvent(QFocusEvent* e)
{
    // Hover is dropped too, so the link returns to its plain or visited colour until the mouse
    // enters again.
    m_bHover = false;
    m_bPressed = false;
    update();
    StaticText::focusOutEvent(e);
}

void CHyperLink::keyPressEvent(QKeyEvent* e)
{
    if (m_bActive && e->key() == Qt::Key_Space) {
        // The key is used up here and does not reach the base class; other keys do.
        e->accept();
        FollowLink();
        return;
    }
    StaticText::keyPressEvent(e);
}
