#include "ui/dialog.h"

#include "gdi/text.h"
#include "ui/tabctrl.h"
#include "uicore/uiservices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QProgressBar>
#include <QSlider>
#include <QThread>

#include <algorithm>
#include <cxxabi.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <memory>

namespace zt::ui {

namespace {

bool onGuiThread() { return qApp && QThread::currentThread() == qApp->thread(); }

std::string demangle(const char* name)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> s(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && s ? std::string(s.get()) : std::string(name);
}

bool isRadio(const ControlTemplate& c)
{
    return c.cls == ControlClass::Radio;
}

} // namespace

Dialog::Dialog(std::uint32_t templateId, QWidget* parent) : QDialog(parent)
{
    tmpl_.id = templateId;
    init(parent);
}

Dialog::Dialog(DialogTemplate tmpl, QWidget* parent) : QDialog(parent), tmpl_(std::move(tmpl)), haveTemplate_(true)
{
    init(parent);
}

Dialog::~Dialog() { releaseHandle(); }

void Dialog::init(QWidget*)
{
    // Dialogs live on the GUI thread; workers reach them by posting to handle().
    Q_ASSERT_X(onGuiThread(), "Dialog", "dialogs are made on the GUI thread");
}

bool Dialog::create()
{
    if (created_) return true;
    if (!onGuiThread()) {
        error_ = "dialogs are made on the GUI thread only";
        return false;
    }
    if (!haveTemplate_) {
        auto t = findDialogTemplate(tmpl_.id);
        if (!t) {
            error_ = "dialog template " + std::to_string(tmpl_.id) + " does not exist";
            return false;
        }
        tmpl_ = std::move(*t);
        haveTemplate_ = true;
    }
    switch (tmpl_.kind) {
    case DialogKind::Child: setWindowFlags(Qt::Widget); break;
    case DialogKind::Borderless: setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint); break;
    case DialogKind::Popup: break;
    }

    // The font comes first: base units, and with them every size, follow from it.
    units_ = measureBaseUnits(tmpl_.font);
    QFont f(gdi::resolveFamily(tmpl_.font.face));
    f.setPixelSize(std::max(1, mulDiv(tmpl_.font.pointSize, logicalDpiY(), 72)));
    setFont(f);
    layoutFont_ = font();
    const bool labelFont = gdi::isLabelFace(tmpl_.font.face);
    setWindowTitle(labelFont ? gdi::labelText(std::string_view(tmpl_.caption)) : QString::fromLatin1(tmpl_.caption));

    designSize_ = mapDialogSize(tmpl_.dlu, units_);
    fitted_ = designSize_;
    if (isChildDialog()) setMinimumSize(designSize_);
    resize(designSize_);

    QWidget* previous = nullptr;
    for (const ControlTemplate& c : tmpl_.controls) {
        QWidget* w = makeControl(c);
        if (!w) {
            for (auto& [id, made] : controls_) delete made;
            controls_.clear();
            placed_.clear();
            return false;
        }
        setControlId(w, c.id);
        controls_.emplace_back(c.id, w);
        if (labelFont) setLabelFont(w, true);
        if (!c.text.empty()) setControlText(w, c.text);
        const QRect place = designRect(c, w);
        w->setGeometry(place);
        placed_.push_back({w, place, {}, place, place});
        if (auto* up = qobject_cast<UpDown*>(w); up && (c.style & 0x10 /* auto buddy */) && previous)
            up->setBuddy(previous);
        if (c.iconId != 0) {
            const QIcon icon = findTemplateIcon(c.iconId);
            if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setIcon(icon);
            else if (auto* l = qobject_cast<QLabel*>(w)) l->setPixmap(icon.pixmap(32, 32));
        }
        w->setEnabled(!(c.style & ws::Disabled));
        w->setHidden(!(c.style & ws::Visible));
        // Tab skips controls without the tab-stop style; a click still focuses them. (Radios keep
        // Qt's own rule: Tab enters a group at its checked button.)
        if (!(c.style & ws::TabStop) && (w->focusPolicy() & Qt::TabFocus) && !qobject_cast<QRadioButton*>(w))
            w->setFocusPolicy(Qt::FocusPolicy(w->focusPolicy() & ~Qt::TabFocus));
        if (previous) QWidget::setTabOrder(previous, w);
        previous = w;
    }
    giveMnemonicsBuddies();
    buildRadioGroups();

    binding_ = true;
    error_.clear();
    bindControls();
    binding_ = false;
    if (!error_.empty()) {
        for (auto& [id, w] : controls_) delete w;
        controls_.clear();
        placed_.clear();
        return false;
    }
    created_ = true;
    if (!onInitDialog()) {
        error_ = "the dialog refused to start";
        created_ = false;
        return false;
    }
    // The controls now hold the font they draw with and the values they start with; where
    // onInitDialog left them is the design the layout grows from.
    relayoutForFont();
    for (Placed& p : placed_)
        if (p.widget) p.design = p.fitted = p.given = p.widget->geometry();
    designSize_ = fitted_ = size();
    laidOut_ = true;
    fitControls();
    return true;
}

QRect Dialog::designRect(const ControlTemplate& c, QWidget* w) const
{
    QRect place = zt::ui::mapDialogRect(c.dlu, units_);
    // A drop-down combo's template height is that of its opened list; closed, it is one line.
    if (auto* combo = qobject_cast<ComboBox*>(w); combo && (c.style & 0x3) != cs::CbsSimple)
        place.setHeight(std::min(place.height(), combo->sizeHint().height()));
    return place;
}

void Dialog::giveMnemonicsBuddies()
{
    // A static's '&' marks the key that moves the focus to the control after it (or to none when
    // nothing after it takes the focus); either way the label shows it underlined, never as text.
    for (size_t i = 0; i < tmpl_.controls.size() && i < controls_.size(); ++i) {
        const ControlTemplate& c = tmpl_.controls[i];
        auto* label = qobject_cast<StaticText*>(controls_[i].second);
        if (c.cls != ControlClass::Static || !label || c.text.find('&') == std::string::npos) continue;
        QWidget* buddy = label;
        for (size_t j = i + 1; j < controls_.size(); ++j) {
            const ControlClass k = tmpl_.controls[j].cls;
            if (k != ControlClass::Static && k != ControlClass::Group && controls_[j].second->focusPolicy() != Qt::NoFocus) {
                buddy = controls_[j].second;
                break;
            }
        }
        label->setBuddy(buddy);
    }
}

void Dialog::relayoutForFont()
{
    // A dialog that took another font in onInitDialog is laid out from that font's base units.
    if (font() == layoutFont_) return;
    layoutFont_ = font();
    const QFontMetrics fm(layoutFont_);
    const BaseUnits u{(fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2,
                      fm.height()};
    if (u.x <= 0 || u.y <= 0 || u == units_) return;
    const BaseUnits old = units_;
    units_ = u;
    auto scaled = [&](const QRect& g) {
        return QRect(QPoint(mulDiv(g.left(), u.x, old.x), mulDiv(g.top(), u.y, old.y)),
                     QPoint(mulDiv(g.left() + g.width(), u.x, old.x) - 1, mulDiv(g.top() + g.height(), u.y, old.y) - 1));
    };
    // Controls where the template put them are mapped again; what onInitDialog placed or moved
    // itself (panes, tab windows, controls below a file list) is scaled to the new units.
    for (QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c->isWindow()) continue;
        const auto at = std::find_if(controls_.begin(), controls_.end(), [c](const auto& e) { return e.second == c; });
        const size_t i = size_t(at - controls_.begin());
        if (at != controls_.end() && i < placed_.size() && c->geometry() == placed_[i].design)
            c->setGeometry(designRect(tmpl_.controls[i], c));
        else
            c->setGeometry(scaled(c->geometry()));
    }
    const QSize now = size();
    setMinimumSize(0, 0);
    resize(now == designSize_ ? mapDialogSize(tmpl_.dlu, units_) : scaled(QRect(QPoint(), now)).size());
}

namespace {

// What a box must hold: a control's caption or value, a pane's layout, a tab window's pages.
QSize needOf(QWidget* w, QSize box)
{
    if (auto* d = qobject_cast<Dialog*>(w)) return d->isCreated() ? d->fittedSize() : QSize();
    if (auto* t = qobject_cast<TabWindow*>(w)) {
        QSize pages;
        for (int i = 0; i < t->tabCount(); ++i)
            if (Dialog* p = t->page(i)) pages = pages.expandedTo(p->isCreated() ? p->fittedSize() : p->size());
        if (pages.isEmpty()) return {};
        const QRect area = t->tabControl()->displayRect();
        return pages + QSize(t->width() - area.width(), t->height() - area.height());
    }
    return neededSize(w, box);
}

// Controls whose box is their caption's: they take the room they need, no more.
bool isCaption(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const StaticText*>(w);
}

// Controls that take the room a wider dialog gives them at its right edge.
bool stretches(const QWidget* w)
{
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QGroupBox*>(w) ||
           qobject_cast<const QSlider*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const TabControl*>(w) ||
           qobject_cast<const TabWindow*>(w) || qobject_cast<const Dialog*>(w);
}

} // namespace

void Dialog::fitControls()
{
    if (!laidOut_ || fitting_) return;
    fitting_ = true;
    // Panes and tab windows that code placed count with the boxes it gave them. A pane that grew
    // before it was placed stands past this dialog's edge: the part inside is its box, and what it
    // needs beyond that widens the dialog.
    for (QWidget* c : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (c->isWindow() || (!qobject_cast<Dialog*>(c) && !qobject_cast<TabWindow*>(c))) continue;
        if (std::none_of(placed_.begin(), placed_.end(), [c](const Placed& p) { return p.widget == c; })) {
            const QRect inside = c->geometry().intersected(QRect(QPoint(), designSize_));
            const QRect box = inside.isEmpty() ? c->geometry() : inside;
            placed_.push_back({c, box, {}, box, box});
        }
    }
    std::vector<std::pair<int, int>> spans;
    std::vector<int> needs;
    spans.reserve(placed_.size());
    needs.reserve(placed_.size());
    for (Placed& p : placed_) {
        if (p.widget) p.need.setWidth(std::max(p.need.width(), needOf(p.widget, p.design.size()).width()));
        spans.emplace_back(p.design.left(), p.design.left() + p.design.width());
        needs.push_back(p.widget ? p.need.width() : 0);
    }
    fitX_ = EdgeMap::grow(spans, needs, designSize_.width());
    // Heights at the widths the boxes have now: a wrapped text takes fewer lines in a wider box.
    spans.clear();
    needs.clear();
    for (Placed& p : placed_) {
        int w = fitX_.map(p.design.left() + p.design.width()) - fitX_.map(p.design.left());
        if (isCaption(p.widget)) w = std::min(w, std::max(p.design.width(), p.need.width()));
        if (p.widget) p.need.setHeight(std::max(p.need.height(), needOf(p.widget, QSize(w, p.design.height())).height()));
        spans.emplace_back(p.design.top(), p.design.top() + p.design.height());
        needs.push_back(p.widget ? p.need.height() : 0);
    }
    fitY_ = EdgeMap::grow(spans, needs, designSize_.height());
    const QSize fitted(fitX_.map(designSize_.width()), fitY_.map(designSize_.height()));
    for (Placed& p : placed_) {
        const QRect d = p.design;
        p.fitted = QRect(QPoint(fitX_.map(d.left()), fitY_.map(d.top())),
                         QPoint(fitX_.map(d.left() + d.width()) - 1, fitY_.map(d.top() + d.height()) - 1));
        // A caption takes the room it needs, not the room the others' growth opened around it
        // (a click on the middle of a check box stays on its text).
        if (isCaption(p.widget))
            p.fitted.setSize(p.fitted.size().boundedTo(d.size().expandedTo(p.need)));
    }
    const bool grew = fitted != fitted_;
    fitted_ = fitted;
    setMinimumSize(fitted_);
    if (width() < fitted_.width() || height() < fitted_.height()) resize(size().expandedTo(fitted_));
    placeControls();
    fitting_ = false;
    // The pane or page grew: whatever holds it makes room.
    if (grew && !isWindow()) contentChanged(this);
}

void Dialog::placeControls()
{
    // Room past the layout's width goes to the controls that reach its right edge; an up-down
    // there moves along and its edit takes the room.
    const int extra = std::max(0, width() - fitted_.width());
    const int reach = fitted_.width() - mulDiv(8, units_.x, 4);
    std::vector<QRect> boxes;
    boxes.reserve(placed_.size());
    std::vector<QRect> movedUpDowns;
    // An edit right before an up-down, on its row.
    auto isEditBefore = [](const Placed& q, const QRect& spin) {
        return q.widget && stretches(q.widget) && !qobject_cast<UpDown*>(q.widget) &&
               std::abs(q.fitted.right() + 1 - spin.left()) <= 2 && q.fitted.top() < spin.bottom() &&
               spin.top() < q.fitted.bottom();
    };
    // An up-down moves only with an edit right before it; one standing on its own stays by the
    // controls it steps.
    auto hasEditBefore = [&](const Placed& spin) {
        return std::any_of(placed_.begin(), placed_.end(),
                           [&](const Placed& q) { return q.widget != spin.widget && isEditBefore(q, spin.fitted); });
    };
    for (const Placed& p : placed_) {
        QRect r = p.fitted;
        if (extra > 0 && p.widget && r.right() + 1 >= reach) {
            if (qobject_cast<UpDown*>(p.widget)) {
                if (hasEditBefore(p)) {
                    r.translate(extra, 0);
                    movedUpDowns.push_back(p.fitted);
                }
            } else if (stretches(p.widget)) {
                r.setRight(r.right() + extra);
            }
        }
        boxes.push_back(r);
    }
    for (size_t i = 0; i < placed_.size(); ++i) {
        const Placed& p = placed_[i];
        if (!p.widget) continue;
        // The edit takes the room its own up-down left, once: the up-downs of the rows below line
        // up with it but step other edits.
        if (boxes[i] == p.fitted &&
            std::any_of(movedUpDowns.begin(), movedUpDowns.end(), [&](const QRect& spin) { return isEditBefore(p, spin); }))
            boxes[i].setRight(boxes[i].right() + extra);
        placed_[i].given = boxes[i];
        if (p.widget->geometry() != boxes[i]) p.widget->setGeometry(boxes[i]);
    }
}

QRect Dialog::mapDialogRect(const QRect& dlu) const
{
    const QRect r = zt::ui::mapDialogRect(dlu, units_);
    return QRect(QPoint(fitX_.map(r.left()), fitY_.map(r.top())),
                 QPoint(fitX_.map(r.left() + r.width()) - 1, fitY_.map(r.top() + r.height()) - 1));
}

void Dialog::onContentChanged(QWidget* control)
{
    if (!laidOut_ || fitting_) return;
    // Held against the box this layout gave it: a pane that grew has already taken the room it
    // needs, past this dialog's edge.
    for (const Placed& p : placed_)
        if (p.widget == control) {
            const QSize need = needOf(control, p.given.size());
            if (need.width() <= p.given.width() && need.height() <= p.given.height()) return;
            break;
        }
    fitControls();
}

void Dialog::showEvent(QShowEvent* e)
{
    fitControls();
    QDialog::showEvent(e);
}

void Dialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    if (laidOut_ && !fitting_) placeControls();
}

QWidget* Dialog::makeControl(const ControlTemplate& c)
{
    const std::uint32_t kind = c.style & bs::TypeMask;
    switch (c.cls) {
    case ControlClass::Button: {
        auto* b = new PushButton(this);
        if (kind == bs::DefPushButton) b->setDefault(true);
        return b;
    }
    case ControlClass::CheckBox: {
        std::uint32_t style = c.style;
        if (kind != bs::CheckBox && kind != bs::AutoCheckBox && kind != bs::ThreeState && kind != bs::AutoThreeState)
            style = (style & ~bs::TypeMask) | bs::AutoCheckBox;
        return new CheckBox(style & (bs::TypeMask | bs::PushLike), this);
    }
    case ControlClass::Radio: {
        auto* r = new RadioButton(kind != bs::RadioButton, this);
        r->setPushLike(c.style & bs::PushLike);
        return r;
    }
    case ControlClass::Group: return new GroupBox(this);
    case ControlClass::Static: {
        auto* s = new StaticText(this);
        const std::uint32_t a = c.style & 0x3;
        s->setAlignment((a == cs::SsCenter ? Qt::AlignHCenter : a == cs::SsRight ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignTop);
        s->setWordWrap(a != cs::SsIcon);
        if (c.style & cs::SsSunken) s->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        return s;
    }
    case ControlClass::Edit: {
        auto* e = new Edit(this);
        e->setReadOnly(c.style & cs::EsReadOnly);
        return e;
    }
    case ControlClass::Combo: return new ComboBox(c.style, this);
    case ControlClass::ListBox: return new ListBox(c.style, this);
    case ControlClass::CheckList: return new CheckListBox(c.style, this);
    case ControlClass::ListView: return new ListView(c.style, this);
    case ControlClass::Tree: return new TreeCtrl(c.style, this);
    case ControlClass::Tab: return new TabControl(c.style, this);
    case ControlClass::UpDown: return new UpDown(c.style, this);
    case ControlClass::Slider: return new Slider(c.style, this);
    case ControlClass::Progress: return new ProgressBar(this);
    case ControlClass::Custom: {
        ControlFactory f = findControlClass(c.customClass);
        QWidget* w = f ? f(c, this) : nullptr;
        if (!w) {
            error_ = "control " + std::to_string(c.id.value) + ": class \"" + c.customClass +
                     (f ? "\" could not be made" : "\" is not registered");
            return nullptr;
        }
        if (w->parentWidget() != this) w->setParent(this);
        return w;
    }
    }
    return nullptr;
}

void Dialog::buildRadioGroups()
{
    // A group runs from a control with the group style up to the next one.
    std::vector<RadioButton*> group;
    auto flush = [&] {
        for (RadioButton* r : group) r->setGroup(group);
        group.clear();
    };
    for (size_t i = 0; i < tmpl_.controls.size() && i < controls_.size(); ++i) {
        const ControlTemplate& c = tmpl_.controls[i];
        if (c.style & ws::Group) flush();
        if (isRadio(c))
            if (auto* r = qobject_cast<RadioButton*>(controls_[i].second)) group.push_back(r);
    }
    flush();
}

void Dialog::noteBindFailure(ControlId id, QWidget* w, const char* wanted)
{
    std::string what = "control " + std::to_string(id.value) + ": ";
    if (!w) what += "no such control in dialog " + std::to_string(tmpl_.id);
    else what += std::string("is a ") + w->metaObject()->className() + ", not a " + demangle(wanted);
    if (error_.empty() || !binding_) error_ = what;
}

bool Dialog::createModeless(bool topMost)
{
    if (!create()) return false;
    if (topMost) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setModal(false);
    show();
    return true;
}

int Dialog::doModal()
{
    if (!create()) return -1;
    ModalScope up;
    return exec();
}

void Dialog::endDialog(int code)
{
    if (ending_) return;
    ending_ = true;
    done(code);
    ending_ = false;
}

void Dialog::postEndDialog(int code) const
{
    postTask([h = handle(), code] {
        if (auto* d = dynamic_cast<Dialog*>(h.resolve())) d->endDialog(code);
    });
}

QWidget* Dialog::item(ControlId id) const
{
    for (const auto& [cid, w] : controls_)
        if (cid == id) return w;
    // Controls added by code are found by their id too; those of dialogs inside this one are not.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (controlId(w) == id && id.value != 0) return w;
    return nullptr;
}

std::vector<QWidget*> Dialog::controls() const
{
    std::vector<QWidget*> out;
    for (const auto& [id, w] : controls_) out.push_back(w);
    return out;
}

void Dialog::setItemText(ControlId id, const std::string& text) { setControlText(item(id), text); }

std::string Dialog::itemText(ControlId id) const { return controlText(item(id)); }

bool Dialog::showItem(ControlId id, bool show)
{
    QWidget* w = item(id);
    if (!w) return false;
    const bool was = !w->isHidden();
    w->setHidden(!show);
    return was;
}

bool Dialog::enableItem(ControlId id, bool enable)
{
    QWidget* w = item(id);
    if (!w) return false;
    const bool wasDisabled = !w->isEnabled();
    w->setEnabled(enable);
    return wasDisabled;
}

bool Dialog::isItemEnabled(ControlId id) const
{
    QWidget* w = item(id);
    return w && w->isEnabled();
}

bool Dialog::isItemVisibleTo(ControlId id) const
{
    QWidget* w = item(id);
    return w && w->isVisibleTo(this);
}

void Dialog::checkItem(ControlId id, int state)
{
    QWidget* w = item(id);
    if (auto* c = qobject_cast<CheckBox*>(w)) c->setCheck(state);
    else if (auto* r = qobject_cast<RadioButton*>(w)) r->setCheck(state);
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(state != 0);
}

int Dialog::isItemChecked(ControlId id) const
{
    QWidget* w = item(id);
    if (auto* c = qobject_cast<CheckBox*>(w)) return c->check();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->isChecked() ? 1 : 0;
    return 0;
}

void Dialog::checkRadioButton(ControlId first, ControlId last, ControlId checked)
{
    for (const auto& [id, w] : controls_)
        if (id >= first && id <= last)
            if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setChecked(id == checked);
}

bool Dialog::setButtonStyle(ControlId id, std::uint32_t style)
{
    QWidget* w = item(id);
    if (auto* c = qobject_cast<CheckBox*>(w)) {
        c->setButtonStyle(style);
        return true;
    }
    if (auto* r = qobject_cast<RadioButton*>(w)) {
        r->setPushLike(style & bs::PushLike);
        return true;
    }
    if (auto* p = qobject_cast<PushButton*>(w)) {
        p->setDefault((style & bs::TypeMask) == bs::DefPushButton);
        return true;
    }
    return false;
}

bool Dialog::setItemIcon(ControlId id, const QIcon& icon)
{
    QWidget* w = item(id);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setIcon(icon);
        return true;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setPixmap(icon.pixmap(l->size().boundedTo(QSize(64, 64))));
        return true;
    }
    return false;
}

void Dialog::onNotifyEx(ControlId id, int code, NotifyHandler h) { exHandlers_[{id.value, code}] = std::move(h); }

void Dialog::onScroll(ControlId id, std::function<void(int, int)> h) { scrollHandlers_[id.value] = std::move(h); }

void Dialog::onControlNotify(Notify& n)
{
    if (observer_) observer_(n);
    if (n.msg == msg::HScroll || n.msg == msg::VScroll) {
        auto it = scrollHandlers_.find(n.id.value);
        if (it != scrollHandlers_.end()) it->second(n.code, n.pos);
        return;
    }
    auto it = exHandlers_.find({n.id.value, n.code});
    if (it != exHandlers_.end()) {
        it->second(n);
        return;
    }
    if (runNotify(n.id, n.code)) return;
    if (n.msg == msg::Command && n.code == nc::BN_CLICKED && qobject_cast<QAbstractButton*>(n.control))
        onCommand(n.id.value);
}

std::intptr_t Dialog::onMessage(const Message& m)
{
    if (m.msg == msg::Command) {
        if (m.lParam == 0) return onCommand(loWord(m.wParam)) ? 1 : 0;
        Notify n;
        n.id = ControlId{loWord(m.wParam)};
        n.code = int(hiWord(m.wParam));
        n.control = item(n.id);
        onControlNotify(n);
        return 0;
    }
    if (m.msg == msg::Close) {
        close();
        return 0;
    }
    return MessageTarget::onMessage(m);
}

bool Dialog::onCommand(std::uint32_t id)
{
    if (id == kIdOk) {
        onOK();
        return true;
    }
    if (id == kIdCancel) {
        onCancel();
        return true;
    }
    return runCommand(CommandId{id});
}

void Dialog::onOK()
{
    if (!isChildDialog()) endDialog(kIdOk);
}

void Dialog::onCancel()
{
    if (!isChildDialog()) endDialog(kIdCancel);
}

void Dialog::onHelp()
{
    if (UiServices* s = uiServices()) s->showHelp(helpContext());
}

PushButton* Dialog::defaultButton() const
{
    for (const auto& [id, w] : controls_)
        if (auto* b = qobject_cast<PushButton*>(w); b && b->isDefault()) return b;
    return nullptr;
}

void Dialog::keyPressEvent(QKeyEvent* e)
{
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        PushButton* b = defaultButton();
        if (b && b->isEnabled() && b->isVisibleTo(this)) b->click();
        else onCommand(kIdOk);
        return;
    }
    if (plain && e->key() == Qt::Key_Escape) {
        e->accept();
        onCommand(kIdCancel);
        return;
    }
    if (plain && e->key() == Qt::Key_F1) {
        e->accept();
        onHelp();
        return;
    }
    // Everything else goes on to the dialog around this one (and the frame's accelerators).
    QWidget::keyPressEvent(e);
}

void Dialog::closeEvent(QCloseEvent* e)
{
    if (isChildDialog()) {
        // A pane never closes itself: its Cancel runs once the current message is done.
        e->ignore();
        post(handle(), msg::Command, makeCommandWParam(kIdCancel, 0), 0);
        return;
    }
    e->ignore();
    onCommand(kIdCancel);
    if (!isVisible()) e->accept();
}

void Dialog::reject()
{
    if (ending_) {
        QDialog::reject();
        return;
    }
    onCommand(kIdCancel);
}

void Dialog::accept()
{
    if (ending_) {
        QDialog::accept();
        return;
    }
    onCommand(kIdOk);
}

bool Dialog::exchangeInt(ControlId id, long long* out)
{
    const std::string text = itemText(id);
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    bool ok = b != std::string::npos;
    long long value = 0;
    if (ok) {
        const std::string digits = text.substr(b, e - b + 1);
        size_t used = 0;
        try {
            value = std::stoll(digits, &used, 10);
        } catch (const std::exception&) {
            ok = false;
        }
        ok = ok && used == digits.size();
    }
    if (!ok) {
        if (UiServices* ui = uiServices())
            ui->messageBox("Please enter an integer.", {}, BoxButtons::Ok, BoxIcon::Error);
        if (QWidget* w = item(id))
            w->setFocus();
        return false;
    }
    *out = value;
    return true;
}

} // namespace zt::ui
