/*
 * Shows short texts in small frameless windows that do not take the focus. ToolTips filters the
 * events of registered controls and asks for a control's text when its tip is due, sharing one
 * TipWindow among them. TrackingToolTip has a window of its own, which its caller switches on,
 * moves and refreshes. In both, the text passes through setTipText, which also fits the window to
 * it, before showAt puts it on the screen.
 */
#include "ui/tooltip.h"

#include "gdi/types.h"
#include "ui/controls.h"
#include "uicore/uiservices.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPalette>
#include <QScreen>

#include <atomic>

namespace zt::ui {

namespace {
std::atomic<int> g_failTips{0};
constexpr int kTipMargin = 4;
} // namespace

TipWindow::TipWindow(QWidget* owner)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      bk_(gdi::fromQColor(QPalette().color(QPalette::ToolTipBase)))
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setTextFormat(Qt::PlainText);
    setMargin(kTipMargin);
    setAutoFillBackground(true);
    setTipBkColor(bk_);
}

void TipWindow::setTipText(const std::string& text)
{
    // The text is kept as given, because what the label displays depends on its font; setLabelFont
    // converts it afresh from here.
    text_ = text;
    setText(shownText(this, text));
    relayout();
}

void TipWindow::setLabelFont(bool on)
{
    if (hasLabelFont(this) == on)
        return;
    zt::ui::setLabelFont(this, on);
    setTipText(text_);
}

void TipWindow::setMaxTipWidth(int width)
{
    // Zero or a negative width lifts the limit.
    maxWidth_ = width > 0 ? width : 0;
    relayout();
}

void TipWindow::setTipBkColor(std::uint32_t colour)
{
    bk_ = colour;
    QPalette pal = palette();
    // The window fills itself with the palette's Window colour, so the tip's background goes there
    // and not into ToolTipBase.
    pal.setColor(QPalette::Window, gdi::toQColor(colour));
    pal.setColor(QPalette::WindowText, QPalette().color(QPalette::ToolTipText));
    setPalette(pal);
    update();
}

void TipWindow::relayout()
{
    // Lines break at the maximum width (words longer than it break inside).
    if (maxWidth_ > 0) {
        setWordWrap(true);
        // The limit includes both margins: 200 leaves 192 for the text, and a text 120 wide gives
        // a tip 128 wide. A limit of 8 or less would leave nothing, so at least 1 remains.
        const int inner = std::max(1, maxWidth_ - 2 * kTipMargin);
        const QRect r = fontMetrics().boundingRect(QRect(0, 0, inner, 100000),
                                                   Qt::TextWordWrap | Qt::TextWrapAnywhere, text());
        setFixedSize(std::min(maxWidth_, r.width() + 2 * kTipMargin), r.height() + 2 * kTipMargin);
    } else {
        setWordWrap(false);
        // Without a limit only the line breaks in the text itself start new lines.
        const QRect r = fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), 0, text());
        setFixedSize(r.width() + 2 * kTipMargin, r.height() + 2 * kTipMargin);
    }
}

void TipWindow::showAt(QPoint globalPos)
{
    // Moving first keeps the tip from appearing for a moment at its old place.
    move(globalPos);
    show();
    raise();
}

// ---- per-control tips ----

ToolTips::ToolTips(QObject* parent) : QObject(parent), tip_(std::make_unique<TipWindow>()) {}

ToolTips::~ToolTips()
{
    // Controls destroyed earlier have already left tools_ through the connection made in addTool,
    // so the pointers here still refer to live objects.
    for (auto& [o, f] : tools_) o->removeEventFilter(this);
}

void ToolTips::addTool(QWidget* control, std::function<std::string()> text)
{
    if (!control) return;
    // Adding a control again replaces its text source.
    tools_[control] = std::move(text);
    control->installEventFilter(this);
    connect(control, &QObject::destroyed, this, [this](QObject* o) { tools_.erase(o); });
}

void ToolTips::addTool(QWidget* control, StringId text)
{
    // The string is loaded when a tip is due, not when the control is registered.
    addTool(control, [text] { return loadString(text); });
}

void ToolTips::removeTool(QWidget* control)
{
    if (!control) return;
    control->removeEventFilter(this);
    tools_.erase(control);
    if (shownFor_ == control) hide();
}

void ToolTips::setMaxTipWidth(int width)
{
    maxWidth_ = width;
    tip_->setMaxTipWidth(width);
}

void ToolTips::hide()
{
    tip_->hide();
    shownFor_ = nullptr;
}

// A ToolTip event of a registered control is consumed even when tips are disabled or the text is
// empty, so Qt's own handling does not follow. The other events are only observed and still reach
// the control.
bool ToolTips::eventFilter(QObject* watched, QEvent* e)
{
    auto it = tools_.find(watched);
    if (it == tools_.end()) return false;
    switch (e->type()) {
    case QEvent::ToolTip: {
        if (!enabled_) return true;
        const std::string text = it->second ? it->second() : std::string();
        if (text.empty()) {
            hide();
            return true;
        }
        auto* he = static_cast<QHelpEvent*>(e);
        // The tip reads as its control does: a control in the label font shows micro and
        // plus-minus signs, and so does its tip.
        tip_->setLabelFont(hasLabelFont(static_cast<QWidget*>(watched)));
        tip_->setTipText(text);
        // The tip stands a little below and right of the pointer: for (100, 100) it is placed at
        // (102, 118).
        tip_->showAt(he->globalPos() + QPoint(2, 18));
        shownFor_ = static_cast<QWidget*>(watched);
        return true;
    }
    case QEvent::Leave:
    case QEvent::Hide:
    case QEvent::MouseButtonPress:
        // Events of one control leave a tip shown for another alone.
        if (shownFor_ == watched) hide();
        return false;
    default: return false;
    }
}

// ---- tracking tip ----

void TrackingToolTip::failNextCreations(int n) { g_failTips.store(n); }

std::unique_ptr<TrackingToolTip> TrackingToolTip::create(QWidget* owner, TextSource text)
{
    int pending = g_failTips.load();
    // Takes one failure from the counter, if there is one. A failed exchange reloads pending and
    // tries again, so after the loop a positive value means that this call took one. With a count
    // of 2, two creations see 2 and 1 and fail, and the third sees 0 and succeeds.
    while (pending > 0 && !g_failTips.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) {
        messageBox("Couldn't create the tooltip control.", "Error", BoxButtons::Ok);
        return nullptr;
    }
    return std::unique_ptr<TrackingToolTip>(new TrackingToolTip(owner, std::move(text)));
}

TrackingToolTip::TrackingToolTip(QWidget* owner, TextSource text)
    : tip_(std::make_unique<TipWindow>()), owner_(owner), text_(std::move(text))
{
    // Above everything, as the view's tip must be.
    tip_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // The tip is no child of its owner (each frees itself once), so it must hide when the owner
    // goes; the connection ends with the tip window if that goes first.
    if (owner) {
        TipWindow* tip = tip_.get();
        QObject::connect(owner, &QObject::destroyed, tip, [this, tip] {
            active_ = false;
            tip->setTipText({});
            tip->hide();
        });
    }
}

TrackingToolTip::~TrackingToolTip() = default;

void TrackingToolTip::activate(bool on)
{
    // Without an owner the tip stays inactive whatever is asked.
    active_ = on && owner_;
    updateText();
}

void TrackingToolTip::trackPosition(QPoint globalPos)
{
    // The position is remembered while inactive too, and showIfActive uses it when the tip next
    // appears.
    pos_ = globalPos;
    if (active_) tip_->move(pos_);
}

void TrackingToolTip::updateText()
{
    // An owner on its way out answers nothing.
    if (!owner_) tip_->setTipText({});
    else if (text_) tip_->setTipText(text_());
    showIfActive();
}

void TrackingToolTip::showIfActive()
{
    // As the platform's tips: an active tip without text stays hidden until it gets some.
    if (active_ && !tip_->tipText().empty()) tip_->showAt(pos_);
    else tip_->hide();
}

void TrackingToolTip::setText(const std::string& text)
{
    tip_->setTipText(text);
    showIfActive();
}

void TrackingToolTip::setFont(const QFont& font, bool labelFont)
{
    tip_->setFont(font);
    tip_->setLabelFont(labelFont);
    // setLabelFont returns early when the flag is unchanged, so the text is set again here to
    // measure the window with the new font.
    tip_->setTipText(tip_->tipText());
}

} // namespace zt::ui
