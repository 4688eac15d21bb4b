/*
 * Sends widgets the mouse and key events of a user and records the notifications a dialog reports.
 * Each input helper ends in QApplication::sendEvent, which is synchronous, so the handlers have
 * run when the helper returns; posted work waits for processAll. Tests compare Recorder::seen()
 * with tuples built by command, ntf and hscroll.
 */
#pragma once
// Input and notification recording for the dialog kit's tests: user actions are sent as the
// events a real click or key makes, and every notification a dialog receives is recorded.
#include "ui/dialog.h"
#include "uicore/message.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cstdlib>
#include <tuple>
#include <vector>

namespace zt::ui::kittest {

// Qt picks its platform when the application object is constructed, so this runs earlier, as a
// static initialiser. A display or an explicit platform in the environment wins.
inline const bool kOffscreenByDefault = [] {
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return true;
}();

inline void processAll()
{
    // Work done in one round can post more for the next; a fixed count also ends when a widget
    // keeps posting.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        MessageLoop::instance().processPending();
    }
}

inline void mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF local(pos);
    const QPointF global(w->mapToGlobal(pos));
    // Qt reports the buttons held after the event, so a release holds none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, local, global, button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

inline void click(QWidget* w, QPoint pos)
{
    mouse(w, QEvent::MouseButtonPress, pos);
    mouse(w, QEvent::MouseButtonRelease, pos);
}
inline void click(QWidget* w) { click(w, w->rect().center()); }

inline void doubleClick(QWidget* w, QPoint pos)
{
    // A real double click is press, release, double-click, release, so a full click comes first.
    click(w, pos);
    mouse(w, QEvent::MouseButtonDblClick, pos);
    mouse(w, QEvent::MouseButtonRelease, pos);
}

inline void key(QWidget* w, int k, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(w, &release);
}

inline void type(QWidget* w, const QString& text)
{
    // Letter key codes are the upper-case ones: 'a' goes out as Qt::Key_A with the text "a" and no
    // Shift.
    for (QChar c : text) key(w, c.toUpper().unicode(), QString(c));
}

// (message, id, code) of each notification, in order.
using Seen = std::tuple<std::uint32_t, std::uint32_t, int>;

struct Recorder {
    std::vector<Notify> all;
    explicit Recorder(Dialog& d)
    {
        // The observer keeps `this`, so the recorder must stay at its address for as long as the
        // dialog can notify.
        d.setNotifyObserver([this](const Notify& n) { all.push_back(n); });
    }
    std::vector<Seen> seen() const
    {
        std::vector<Seen> out;
        for (const Notify& n : all) out.emplace_back(n.msg, n.id.value, n.code);
        return out;
    }
    void clear() { all.clear(); }
};

inline Seen command(std::uint32_t id, int code) { return {msg::Command, id, code}; }
inline Seen ntf(std::uint32_t id, int code) { return {kNotifyMsg, id, code}; }
inline Seen hscroll(std::uint32_t id, int code) { return {msg::HScroll, id, code}; }

} // namespace zt::ui::kittest
