#include "panels/ZTSmartControls.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/dialog.h"
#include "uicore/timer.h"

namespace {

// When the last press of any step button started (the timers' clock). GUI thread only.
std::uint64_t g_pressStart = 0;

// What a key hands the edit as typed characters. Enter and Esc belong to the dialog, Delete only
// edits; none of them is filtered.
QString TypedText(const QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Delete:
        return {};
    default:
        return e->text();
    }
}

} // namespace

// ---- ZTSmartButton ----------------------------------------------------------------------------

ZTSmartButton::ZTSmartButton(QWidget* parent) : zt::ui::PushButton(parent) {}

ZTSmartButton::~ZTSmartButton()
{
    StopRepeat();
    releaseHandle();
}

void ZTSmartButton::StopRepeat()
{
    if (!m_repeating)
        return;
    if (zt::ui::Timers* t = zt::ui::timers())
        t->killTimer(handle(), kRepeatTimerId);
    m_repeating = false;
}

void ZTSmartButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        zt::ui::Timers* t = zt::ui::timers();
        if (!m_repeating && t) {
            m_repeating = true;
            g_pressStart = t->tickCount();
            t->setTimer(handle(), kRepeatTimerId, kRepeatPeriodMs);
        }
        // Qt reports the leave without being asked.
        m_leaveTracking = true;
    }
    PushButton::mousePressEvent(e);
}

void ZTSmartButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        StopRepeat();
    PushButton::mouseReleaseEvent(e);
}

void ZTSmartButton::mouseMoveEvent(QMouseEvent* e)
{
    // While the button is held Qt keeps the pointer on it and reports the leave only after the
    // release, so leaving the rectangle is seen here.
    if (m_repeating && !rect().contains(e->position().toPoint()))
        StopRepeat();
    PushButton::mouseMoveEvent(e);
}

void ZTSmartButton::leaveEvent(QEvent* e)
{
    m_leaveTracking = false;
    StopRepeat();
    PushButton::leaveEvent(e);
}

std::intptr_t ZTSmartButton::onMessage(const zt::ui::Message& m)
{
    if (m.msg != zt::ui::msg::Timer || m.wParam != kRepeatTimerId)
        return MessageTarget::onMessage(m);
    zt::ui::Timers* t = zt::ui::timers();
    if (m_repeating && t && t->tickCount() > g_pressStart + kRepeatDelayMs)
        zt::ui::sendNotify(this, zt::ui::nc::BN_CLICKED);
    return 0;
}

// ---- ZTSmartEdit ------------------------------------------------------------------------------

ZTSmartEdit::ZTSmartEdit(QWidget* parent) : zt::ui::Edit(parent) {}

ZTSmartEdit::~ZTSmartEdit() { releaseHandle(); }

bool ZTSmartEdit::AcceptsChar(char32_t c) const
{
    if (c >= 'A' && c <= 'Z')
        c += 'a' - 'A';
    if ((c >= '0' && c <= '9') || c == '\b' || c == '\t' || c == '-')
        return true;
    if (c == '.')
        return !m_bIntegerOnly;
    switch (c) {
    case ' ': case 'g': case 'h': case 'k': case 'm': case 'n': case 's': case 'u': case 'z':
        return m_bAllowUnitLetters;
    default:
        return false;
    }
}

void ZTSmartEdit::keyPressEvent(QKeyEvent* e)
{
    // Keys held with Ctrl are editing commands (Ctrl+A, Ctrl+C, Ctrl+V...), as are control
    // characters other than the two the filter takes: neither is typed text.
    const bool command = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    const QString typed = command ? QString() : TypedText(e);
    bool edits = false;
    for (QChar c : typed) {
        const char16_t u = c.unicode();
        if ((u < 0x20 || u == 0x7F) && !AcceptsChar(u))
            continue;
        if (!AcceptsChar(u)) {
            e->accept();
            return;
        }
        edits = true;
    }
    if (edits)
        MarkModified(true);
    const QString before = text();
    Edit::keyPressEvent(e);
    // Changed by a command (cut, paste, undo): the entry waits to be applied as typed text does.
    if (!edits && text() != before)
        MarkModified(true);
}

void ZTSmartEdit::MarkModified(bool modified)
{
    QFont f = font();
    f.setUnderline(modified);
    setFont(f);
    update();
}

bool ZTSmartEdit::IsMarkedModified() const { return font().underline(); }

void ZTSmartEdit::focusOutEvent(QFocusEvent* e)
{
    Edit::focusOutEvent(e);
    // Posted, so the focus has settled on the next control before the page applies.
    zt::ui::post(handle(), kApplyMsg);
}

std::intptr_t ZTSmartEdit::onMessage(const zt::ui::Message& m)
{
    if (m.msg != kApplyMsg)
        return MessageTarget::onMessage(m);
    for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
        if (auto* page = qobject_cast<zt::ui::Dialog*>(p)) {
            zt::ui::send(page->handle(), zt::ui::msg::Command, zt::ui::makeCommandWParam(zt::ui::kIdOk, 0), 0);
            break;
        }
    }
    return 0;
}
