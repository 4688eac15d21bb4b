#pragma once
// The step button and the numeric edit that pages and dialogs bind on their templates (classes
// "ZTSmartButton" and "ZTSmartEdit", see ZTPanelControls.h). GUI thread only.
//
// ZTSmartButton keeps clicking while it is held: after 250 ms, on every tick of a 100 ms timer, it
// sends its parent the same click notification a release gives, until it is released, the
// pointer leaves it or it goes away.
//
// ZTSmartEdit takes only the characters of a number (and, when allowed, of a unit), underlines
// text that was typed but not applied yet, and asks its page to apply (as Enter does) once the
// focus has moved on.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <cstdint>

#include "ui/controls.h"
#include "uicore/message.h"
#endif

class ZTSmartButton : public zt::ui::PushButton, public zt::ui::MessageTarget {
    Q_OBJECT
public:
    explicit ZTSmartButton(QWidget* parent = nullptr);
    ~ZTSmartButton() override;

    // The repeat timer's id and period, and how long a press lasts before it starts repeating.
    static constexpr std::uint32_t kRepeatTimerId = 257;
    static constexpr std::uint32_t kRepeatPeriodMs = 100;
    static constexpr std::uint64_t kRepeatDelayMs = 250;

    bool IsRepeating() const { return m_repeating; }

    std::intptr_t onMessage(const zt::ui::Message& m) override;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void StopRepeat();

    bool m_leaveTracking = false;
    bool m_repeating = false;
};

class ZTSmartEdit : public zt::ui::Edit, public zt::ui::MessageTarget {
    Q_OBJECT
public:
    explicit ZTSmartEdit(QWidget* parent = nullptr);
    ~ZTSmartEdit() override;

    // Set by the owning page, before or after binding.
    bool m_bAllowUnitLetters = false; // blank and the letters of unit prefixes and units
    bool m_bIntegerOnly = true;       // false also takes a decimal point

    // Underlines (typed, not applied yet) or clears the underline; repaints.
    void MarkModified(bool modified);
    // Read back from the font, so it always agrees with what is drawn.
    bool IsMarkedModified() const;

    std::intptr_t onMessage(const zt::ui::Message& m) override;

    // The message the edit posts itself when it loses the focus.
    static constexpr std::uint32_t kApplyMsg = zt::ui::msg::App + 1;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // Whether a typed character is taken (compared in lower case).
    bool AcceptsChar(char32_t c) const;
};
