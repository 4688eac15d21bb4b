#pragma once
// Static controls of the dialogs and pages (classes "CLabel" and "CHyperLink", see
// ZTPanelControls.h). GUI thread only.
//
// CLabel shows its text in its own colour and font (the application's at first) on its own
// background. Texts set on it are kept in the label convention: the micro sign (byte 0xB5) is
// stored as '<' and the plus-minus sign (0xB1) as '>', which the label font draws as those signs.
// A label with the notify style opens its text when clicked, but only a web or mail address:
// labels also show data (channel names, file comments).
//
// CHyperLink is a static text that acts as a link: link colours, an underlined font, a hand
// cursor, a tip with the address, and opening the address through the desktop's opener (never a
// command line). It comes alive when it is first polished, that is when its dialog is about to
// be shown: by then the template's text and any SetURL are in place.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>
#include <string>

#include "gdi/objects.h"
#include "gdi/types.h"
#include "ui/controls.h"
#endif

namespace zt::ui {
class ToolTips;
}

class CLabel : public zt::ui::StaticText {
    Q_OBJECT
public:
    // style: the template's window style (cs::Ss* alignment, cs::SsNotify, cs::SsCenterImage).
    explicit CLabel(QWidget* parent = nullptr, std::uint32_t style = 0);

    // Each returns the label, so calls chain. Colour and font changes repaint; the background is
    // seen on the next paint.
    CLabel& SetTextColor(zt::gdi::COLORREF colour);
    CLabel& SetBkColor(zt::gdi::COLORREF colour);
    CLabel& SetFontBold(bool bold = true);
    CLabel& SetFontHeight(int height);

    zt::gdi::COLORREF GetTextColor() const { return m_crText; }
    const zt::gdi::LOGFONT& GetLogFont() const { return m_lf; }

    void setText8(const std::string& text) override;
    // Measured in the label's own font, as it draws (one line).
    QSize textExtent(int wrapWidth) const override;
    bool wrapsText() const override { return false; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void RecreateFont();

    std::uint32_t m_style;
    zt::gdi::COLORREF m_crText;
    zt::gdi::Brush m_brush;
    zt::gdi::LOGFONT m_lf;
    zt::gdi::Font m_font;
};

class CHyperLink : public zt::ui::StaticText {
    Q_OBJECT
public:
    // Link styles.
    static constexpr std::uint32_t StyleUnderline = 0x01;
    static constexpr std::uint32_t StyleUseHover = 0x02;
    static constexpr std::uint32_t StyleAutoSize = 0x04;
    static constexpr std::uint32_t StyleDownClick = 0x08;
    static constexpr std::uint32_t StyleGetFocusOnClick = 0x10;
    static constexpr std::uint32_t StyleNoHandCursor = 0x20;
    static constexpr std::uint32_t StyleNoActiveColor = 0x40;
    static constexpr std::uint32_t kDefaultStyle = StyleUnderline | StyleAutoSize | StyleGetFocusOnClick;

    // Shared by all links.
    static constexpr zt::gdi::COLORREF kLinkColour = 0xFF0000;    // blue
    static constexpr zt::gdi::COLORREF kActiveColour = 0x808000;  // teal
    static constexpr zt::gdi::COLORREF kVisitedColour = 0x800080; // purple
    static constexpr zt::gdi::COLORREF kHoverColour = 0x0000FF;   // red

    // windowStyle: the template's window style (cs::Ss* alignment, cs::SsCenterImage).
    explicit CHyperLink(QWidget* parent = nullptr, std::uint32_t windowStyle = 0);

    // The address; once the link is live it is re-fitted to its text (StyleAutoSize) and its tip
    // shows the new address.
    void SetURL(const std::string& address);
    const std::string& GetURL() const { return m_strURL; }
    // Link style bits (kDefaultStyle at first).
    void SetLinkStyle(std::uint32_t style);
    std::uint32_t GetLinkStyle() const { return m_dwStyle; }

    bool IsActive() const { return m_bActive; }
    bool IsVisited() const { return m_bVisited; }
    bool IsPressed() const { return m_bPressed; }
    bool IsHovering() const { return m_bHover; }
    zt::ui::ToolTips* GetToolTips() const { return m_toolTips; }

    // Opens the address; a failure beeps and says why. Visited after a success.
    void FollowLink();

    // The colour the text is drawn in: hover (hovering and StyleUseHover), else active (pressed
    // and not StyleNoActiveColor), else visited, else the link colour.
    static zt::gdi::COLORREF ColourFor(bool hover, bool pressed, bool visited, std::uint32_t style);
    // The control's rectangle (parent coordinates) fitted to the extent of its text, as the
    // window style aligns the text.
    static zt::gdi::RECT FitToText(zt::gdi::RECT rc, zt::gdi::SIZE extent, std::uint32_t windowStyle);
    // Why an address could not be opened: 2 for a local path that does not exist, 31 otherwise.
    static int OpenFailureCode(const std::string& address);
    // The text for an opener's result code.
    static std::string OpenErrorText(int result);

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Attach();
    void PositionWindow();
    void UpdateCursor();

    std::uint32_t m_windowStyle;
    bool m_bActive = false;
    bool m_bPressed = false;
    bool m_bHover = false;
    bool m_bVisited = false;
    std::uint32_t m_dwStyle = kDefaultStyle;
    std::string m_strURL;
    zt::gdi::Font m_font;
    zt::ui::ToolTips* m_toolTips = nullptr;
};
