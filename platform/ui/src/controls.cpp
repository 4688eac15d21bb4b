/*
 * Wraps Qt widgets so that they behave like classic Windows controls, with 8-bit text, numeric
 * ids, style bits and notification codes. Qt signals and events are turned into Notify records,
 * and sendNotify carries each one up the parent chain to the nearest NotifySink, whose answer
 * returns as a number. Text passes through setControlText and controlText, which keep the raw
 * bytes beside the shown text when a widget has the label font. Several controls silence Qt's
 * signals during changes made by code, either with a signal blocker or with inCode_. The list view
 * instead finds its notifications by comparing row states with a snapshot, so code that inserts or
 * removes rows must take that snapshot again.
 */
#include "ui/controls.h"

#include "gdi/dc.h"
#include "gdi/imagelist.h"
#include "gdi/text.h"
#include "gdi/types.h"
#include "ui/imagelist.h"
#include "uicore/timer.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QPointer>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace zt::ui {

namespace {

// These are dynamic property names, so a widget of any class can carry an id, raw text and the
// label flag without a common base class.
constexpr const char* kIdProp = "zt_control_id";
constexpr const char* kText8Prop = "zt_text8";
constexpr const char* kLabelProp = "zt_label_font";
// First of the per-item data roles. List rows use it for their data, +1 for the image and +2 for
// the overlay. Tree items use it for their data, +1 for the normal image, +2 for the selected
// image, +3 for a value and +4 for the state image. The same offset therefore means different
// things in the two views.
constexpr int kDataRole = Qt::UserRole + 1;

// Latin-1 maps each byte to the code point of the same number, so bytes survive a trip through
// toQt and fromQt. The explicit size keeps embedded zero bytes.
QString toQt(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
// Characters above U+00FF have no Latin-1 byte, so typed text that holds them does not come back
// unchanged.
std::string fromQt(const QString& s) { return s.toLatin1().toStdString(); }

// Marks changes made by code so that signals they raise do not notify.
class Guard {
public:
    explicit Guard(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    // Puts back the earlier value and not plain false, so guards can nest. ListView::insertItem
    // holds one while setItemImage takes its own, and the flag stays set until the outer one ends.
    ~Guard() { flag_ = old_; }

private:
    // Held by reference, so the flag must outlive the guard. Here it is a member of the widget
    // whose method holds the guard as a local.
    bool& flag_;
    bool old_;
};

// Gives the key for sorting and prefix search without regard to case. The lambda takes unsigned
// char because tolower is undefined for negative values, which Latin-1 bytes above 127 would give
// where char is signed.
std::string lowered(const std::string& s)
{
    std::string r = s;
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return r;
}

// A check box or radio drawn as a push button that stays down while checked.
void paintPushLike(QAbstractButton* b, bool on)
{
    QPainter p(b);
    QStyleOptionButton opt;
    // Takes the rectangle, palette and the enabled and focus states from the widget, so just the
    // button's own fields are left to fill in.
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    // isDown() covers the time while the mouse button is held, before the check state has changed.
    if (on || b->isDown()) opt.state |= QStyle::State_On | QStyle::State_Sunken;
    else opt.state |= QStyle::State_Raised;
    b->style()->drawControl(QStyle::CE_PushButton, &opt, &p, b);
}

QSize pushLikeSize(const QAbstractButton* b)
{
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    // TextShowMnemonic leaves the '&' marker out of the measured width, since it is drawn as an
    // underline.
    QSize content = b->fontMetrics().size(Qt::TextShowMnemonic, opt.text);
    // Takes the larger of text and icon in each direction, not their sum: a 40x13 text with a
    // 16x16 icon gives 40x16 before the style adds its margins.
    if (!b->icon().isNull()) content = content.expandedTo(b->iconSize());
    return b->style()->sizeFromContents(QStyle::CT_PushButton, &opt, content, b);
}

} // namespace

ControlId controlId(const QWidget* w)
{
    if (!w) return ControlId{};
    // A widget that was never given an id has no such property, which reads as 0. sendNotify
    // relies on 0 meaning "no id".
    return ControlId{w->property(kIdProp).toUInt()};
}

void setControlId(QWidget* w, ControlId id)
{
    if (w) w->setProperty(kIdProp, id.value);
}

// Takes the record by value, so nothing the sink writes into it reaches the caller's own Notify.
// The answer travels back in the return value alone, and 0 is returned when no ancestor is a sink.
std::intptr_t sendNotify(QWidget* control, Notify n)
{
    if (!control) return 0;
    n.control = control;
    // An id set by the caller is kept; just a zero id is filled in from the widget.
    if (n.id.value == 0) n.id = controlId(control);
    // Starts at the parent, so a control that is itself a sink does not receive its own
    // notifications. The first sink found ends the search and sinks further out hear nothing.
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget()) {
        if (auto* sink = dynamic_cast<NotifySink*>(p)) {
            sink->onControlNotify(n);
            return n.result;
        }
    }
    return 0;
}

// Uses a different interface from sendNotify, so the ancestor that hears about changed content
// need not be the one that receives notifications.
void contentChanged(QWidget* control)
{
    if (!control) return;
    for (QWidget* p = control->parentWidget(); p; p = p->parentWidget())
        if (auto* sink = dynamic_cast<ContentSink*>(p)) {
            sink->onContentChanged(control);
            return;
        }
}

std::intptr_t sendNotify(QWidget* control, int code, std::uint32_t msg)
{
    Notify n;
    n.msg = msg;
    n.code = code;
    return sendNotify(control, n);
}

void setLabelFont(QWidget* w, bool on)
{
    if (!w) return;
    // The text must be read before the flag changes. Once the flag is on, controlText reads
    // kText8Prop, which is not filled until setControlText runs, and the old text would be lost.
    const std::string text = controlText(w);
    w->setProperty(kLabelProp, on);
    setControlText(w, text);
}

bool hasLabelFont(const QWidget* w) { return w && w->property(kLabelProp).toBool(); }

// The one place that picks between the label convention and plain Latin-1 for display. The tree's
// callback columns go through it too.
QString shownText(const QWidget* w, std::string_view text)
{
    return hasLabelFont(w) ? gdi::labelText(text) : QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void setControlText(QWidget* w, const std::string& text)
{
    if (!w) return;
    // Must come before the QLabel branch, because a StaticText is a QLabel as well. Its setText8
    // stores the raw bytes and calls contentChanged itself, hence the early return.
    if (auto* s = qobject_cast<StaticText*>(w)) {
        s->setText8(text);
        return;
    }
    const bool label = hasLabelFont(w);
    const QString shown = shownText(w, text);
    // The bytes are kept because controlText hands back exactly these for a label-font widget,
    // without deriving them from the shown text. Without the flag the property is never read, so
    // an old value there does no harm.
    if (label) w->setProperty(kText8Prop, QByteArray(text.data(), qsizetype(text.size())));
    if (auto* e = qobject_cast<Edit*>(w)) {
        if (label) {
            e->setText(shown);
            // setText raises textChanged but not textEdited, which is the signal the Edit
            // constructor listens to, so EN_CHANGE has to be sent by hand.
            sendNotify(e, nc::EN_CHANGE);
        } else {
            e->setText8(text);
        }
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(shown);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(shown);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(shown);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A combo that is not editable shows one of its items and has no text of its own to set.
        if (c->isEditable()) c->setEditText(shown);
    } else {
        w->setWindowTitle(shown);
    }
    contentChanged(w);
}

std::string controlText(const QWidget* w)
{
    if (!w) return {};
    if (hasLabelFont(w)) {
        const QByteArray b = w->property(kText8Prop).toByteArray();
        std::string set(b.constData(), size_t(b.size()));
        // An edit holds what the user typed since: its shown text back in the label convention.
        if (auto* e = qobject_cast<const QLineEdit*>(w); e && e->text() != gdi::labelText(std::string_view(set))) {
            // Reached when the shown text no longer matches the stored bytes, so the user has
            // edited it and those bytes are out of date. The two special characters are turned
            // back into the bytes that stand for them: a shown "a±b" is returned as "a>b".
            QString typed = e->text();
            for (QChar& c : typed) {
                if (c == QChar(0x00B5))
                    c = QLatin1Char('<');
                else if (c == QChar(0x00B1))
                    c = QLatin1Char('>');
            }
            return fromQt(typed);
        }
        // Still showing what was set, or not an edit at all, so the stored bytes are the exact
        // answer.
        return set;
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return fromQt(e->text());
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return fromQt(b->text());
    if (auto* l = qobject_cast<const QLabel*>(w)) return fromQt(l->text());
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return fromQt(g->title());
    // currentText() gives the typed text of an editable combo and the selected item's text of any
    // other.
    if (auto* c = qobject_cast<const QComboBox*>(w)) return fromQt(c->currentText());
    return fromQt(w->windowTitle());
}

void setControlColors(QWidget* w, std::optional<std::uint32_t> text, std::optional<std::uint32_t> background)
{
    if (!w) return;
    // Starting from the present palette means that a colour passed as nullopt keeps its current
    // value.
    QPalette pal = w->palette();
    if (text) {
        const QColor c = gdi::toQColor(*text);
        // Widget classes read different roles: edits and item views draw with Text, labels with
        // WindowText and buttons with ButtonText. Setting all three lets one call serve them all.
        pal.setColor(QPalette::Text, c);
        pal.setColor(QPalette::WindowText, c);
        pal.setColor(QPalette::ButtonText, c);
    }
    if (background) {
        const QColor c = gdi::toQColor(*background);
        pal.setColor(QPalette::Base, c);
        pal.setColor(QPalette::Window, c);
        // A plain widget does not paint its Window colour unless auto-fill is on.
        w->setAutoFillBackground(true);
    }
    w->setPalette(pal);
    // Scroll areas draw their content on the viewport, which is a separate widget, so it is given
    // the palette directly.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) area->viewport()->setPalette(pal);
}

// ---- buttons ----

PushButton::PushButton(QWidget* parent) : QPushButton(parent)
{
    // Inside a dialog Qt makes push buttons auto-default, which lets them take over as the default
    // button when focused. Enter on a focused button is handled in keyPressEvent instead.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] { sendNotify(this, nc::BN_CLICKED); });
}

void PushButton::keyPressEvent(QKeyEvent* e)
{
    // The Enter key of the number pad arrives with KeypadModifier set, so that bit is ignored.
    // Enter with Ctrl, Shift or Alt goes on to Qt.
    const bool plain = (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        // click() raises clicked, so the key reaches the sink by the same route as the mouse. The
        // event is accepted and not passed on, so the dialog does not also act on it.
        click();
        return;
    }
    QPushButton::keyPressEvent(e);
}

CheckBox::CheckBox(std::uint32_t style, QWidget* parent) : QCheckBox(parent), style_(style)
{
    setButtonStyle(style);
    connect(this, &QCheckBox::clicked, this, [this] { sendNotify(this, nc::BN_CLICKED); });
}

// The button type is a number inside TypeMask and not a set of flags, so it is compared as a
// whole. Auto types change their own state on a click; the others just report it and wait for
// setCheck.
bool CheckBox::isAuto() const
{
    const auto k = style_ & bs::TypeMask;
    return k == bs::AutoCheckBox || k == bs::AutoThreeState;
}

bool CheckBox::isThreeState() const
{
    const auto k = style_ & bs::TypeMask;
    return k == bs::ThreeState || k == bs::AutoThreeState;
}

void CheckBox::setButtonStyle(std::uint32_t style)
{
    // Kept from before the change: a box at 2 that goes from AutoThreeState to AutoCheckBox ends
    // up at 1.
    const int before = check();
    style_ = style;
    setTristate(isThreeState());
    // A box that turns two-state keeps its check, an indeterminate one shows checked.
    if (!isThreeState() && before == 2) setCheckState(Qt::Checked);
    // The new style may switch PushLike on or off, which changes sizeHint(), so the layout has to
    // ask again.
    updateGeometry();
    update();
}

int CheckBox::check() const
{
    switch (checkState()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
    }
}

void CheckBox::setCheck(int state)
{
    // 2 is reduced to 1 on a two-state box. Any value other than 1 or 2 ends as unchecked.
    if (state == 2 && !isThreeState()) state = 1;
    setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Qt calls this before it raises clicked. When BN_CLICKED arrives, an auto box therefore already
// has its new state, while any other type still has the old one.
void CheckBox::nextCheckState()
{
    if (!isAuto()) return;
    if (isThreeState()) setCheck((check() + 1) % 3); // 0 -> 1 -> 2 -> 0
    else setCheck(check() ? 0 : 1);
}

bool CheckBox::hitButton(const QPoint& pos) const
{
    // The base class accepts clicks on the indicator and label. Drawn as a push button, the whole
    // rectangle has to respond.
    if (style_ & bs::PushLike) return rect().contains(pos);
    return QCheckBox::hitButton(pos);
}

QSize CheckBox::sizeHint() const
{
    return (style_ & bs::PushLike) ? pushLikeSize(this) : QCheckBox::sizeHint();
}

void CheckBox::paintEvent(QPaintEvent* e)
{
    if (!(style_ & bs::PushLike)) {
        QCheckBox::paintEvent(e);
        return;
    }
    // Both checked (1) and indeterminate (2) are drawn as held down.
    paintPushLike(this, check() != 0);
}

RadioButton::RadioButton(bool automatic, QWidget* parent) : QRadioButton(parent), auto_(automatic)
{
    // Qt would otherwise make all radio buttons under one parent exclusive. The group here is
    // mates_, and a radio that is not automatic must not change by itself.
    setAutoExclusive(false);
    connect(this, &QRadioButton::clicked, this, [this] { sendNotify(this, nc::BN_CLICKED); });
}

void RadioButton::setPushLike(bool on)
{
    pushLike_ = on;
    updateGeometry();
    update();
}

void RadioButton::paintEvent(QPaintEvent* e)
{
    if (pushLike_) paintPushLike(this, isChecked());
    else QRadioButton::paintEvent(e);
}

bool RadioButton::hitButton(const QPoint& pos) const
{
    return pushLike_ ? rect().contains(pos) : QRadioButton::hitButton(pos);
}

QSize RadioButton::sizeHint() const { return pushLike_ ? pushLikeSize(this) : QRadioButton::sizeHint(); }

// Runs before clicked is raised, so the whole group is settled when the sink hears of the click.
// Clearing a mate with setChecked does not raise its clicked signal, so one BN_CLICKED goes out,
// from the button pressed. mates_ may contain this button, which is skipped.
void RadioButton::nextCheckState()
{
    if (!auto_) return;
    setChecked(true);
    for (RadioButton* r : mates_)
        if (r != this) r->setChecked(false);
}

StaticText::StaticText(QWidget* parent) : QLabel(parent) {}

void StaticText::setText8(const std::string& text)
{
    const bool label = hasLabelFont(this);
    // Stored in the same form as setControlText uses, because that function hands static texts
    // over to this one and returns.
    if (label) setProperty(kText8Prop, QByteArray(text.data(), qsizetype(text.size())));
    setText(shownText(this, text));
    contentChanged(this);
}

QSize StaticText::textExtent(int wrapWidth) const
{
    const QFontMetrics fm(font());
    // A label with a buddy shows '&' as a mnemonic, as it draws.
    int flags = int(alignment()) | Qt::TextExpandTabs | (buddy() ? Qt::TextShowMnemonic : 0);
    // With no positive width, or a label that does not wrap, the box is 1 << 20 (1048576) pixels
    // wide, so lines break just where the text itself has line breaks.
    if (wrapWidth > 0 && wrapsText()) flags |= Qt::TextWordWrap;
    else wrapWidth = 1 << 20;
    return fm.boundingRect(QRect(0, 0, wrapWidth, 1 << 20), flags, text()).size();
}

void StaticText::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    // A release outside the label cancels the click, so the user can back out by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        sendNotify(this, nc::STN_CLICKED);
}

// ---- edit ----

Edit::Edit(QWidget* parent) : QLineEdit(parent)
{
    // textEdited is raised for typing and not for setText, so changes by code do not pass here.
    // setText8 and setControlText send EN_CHANGE for those themselves.
    connect(this, &QLineEdit::textEdited, this, [this] { sendNotify(this, nc::EN_CHANGE); });
}

void Edit::setText8(const std::string& text)
{
    // Blocks Qt signals such as textChanged. sendNotify is a plain call up the parent chain and
    // not a signal, so EN_CHANGE still goes out below.
    const QSignalBlocker block(this);
    setText(shownText(this, text));
    if (hasLabelFont(this)) setProperty(kText8Prop, QByteArray(text.data(), qsizetype(text.size())));
    sendNotify(this, nc::EN_CHANGE);
    contentChanged(this);
}

std::string Edit::text8() const { return controlText(this); }

void Edit::focusInEvent(QFocusEvent* e)
{
    // The base class runs first, so the edit has finished its own focus handling when the sink is
    // told. focusOutEvent and the combo box keep the same order.
    QLineEdit::focusInEvent(e);
    sendNotify(this, nc::EN_SETFOCUS);
}

void Edit::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    sendNotify(this, nc::EN_KILLFOCUS);
}

// ---- combo ----

ComboBox::ComboBox(std::uint32_t style, QWidget* parent)
    : QComboBox(parent), sorted_((style & cs::CbsSort) != 0)
{
    // The two low style bits hold the combo type as a number, so they are compared and not tested
    // bit by bit.
    const bool editable = (style & 0x3) == cs::CbsDropDown;
    setEditable(editable);
    // Otherwise Qt would add the typed text to the list when the user presses Enter.
    setInsertPolicy(QComboBox::NoInsert);
    // activated is raised when the user picks an item, even the one already selected, and not when
    // code changes the index. This is why setCurSel does not notify.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) {
        sendNotify(this, nc::CBN_SELCHANGE);
        sendNotify(this, nc::CBN_SELENDOK);
    });
    // lineEdit() is null for a combo that is not editable, so the connection is made just in this
    // case.
    if (editable)
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { sendNotify(this, nc::CBN_EDITCHANGE); });
}

void ComboBox::resetContent()
{
    const QSignalBlocker block(this);
    clear();
}

// Inserts exactly where asked, whether or not the combo is sorted; addString is the one that works
// out the sorted place. A negative index, or one past the end, appends.
int ComboBox::insertString(int index, const std::string& text, std::int64_t data)
{
    const QSignalBlocker block(this);
    // Qt selects the first item put into an empty combo, so "nothing selected" has to be
    // remembered. An existing selection needs no repair, because Qt moves the index along:
    // inserting above item 2 makes it item 3.
    const int keep = currentIndex();
    if (index < 0 || index > count()) index = count();
    // Stored in the combo's default user role as a 64-bit value, so getItemData returns the full
    // number. kDataRole is not used here.
    insertItem(index, toQt(text), QVariant::fromValue<qlonglong>(data));
    // Inserting into an empty combo must not select the item.
    if (keep < 0) setCurrentIndex(-1);
    contentChanged(this);
    return index;
}

// When sorted, the item goes before the first entry with a greater key. Adding "banana" to
// "apple", "Cherry" passes "apple", stops at "cherry" and gives index 1. Equal keys keep the order
// in which they were added. The place is right just as long as the existing items are in order.
int ComboBox::addString(const std::string& text, std::int64_t data)
{
    int index = count();
    if (sorted_) {
        const std::string key = lowered(text);
        index = 0;
        while (index < count() && lowered(getLBText(index)) <= key) ++index;
    }
    return insertString(index, text, data);
}

int ComboBox::setCurSel(int index)
{
    const QSignalBlocker block(this);
    // An index out of range clears the selection: with three items, 3 gives -1.
    if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        return -1;
    }
    setCurrentIndex(index);
    return index;
}

std::int64_t ComboBox::getItemData(int index) const
{
    // -1 stands for a bad index but is also a value an item may hold, so check the index first if
    // that matters.
    if (index < 0 || index >= count()) return -1;
    return itemData(index).toLongLong();
}

bool ComboBox::setItemData64(int index, std::int64_t data)
{
    if (index < 0 || index >= count()) return false;
    setItemData(index, QVariant::fromValue<qlonglong>(data));
    return true;
}

std::string ComboBox::getLBText(int index) const
{
    if (index < 0 || index >= count()) return {};
    return fromQt(itemText(index));
}

int ComboBox::findStringPrefix(int start, const std::string& prefix) const
{
    const int n = count();
    if (n == 0) return -1;
    const std::string key = lowered(prefix);
    // The search begins after start and wraps round, so start itself is looked at last. With three
    // items and start 1, first is 2 and the order is 2, 0, 1. A start outside the list begins at
    // 0.
    int first = (start < 0 || start >= n) ? 0 : start + 1;
    for (int k = 0; k < n; ++k) {
        const int i = (first + k) % n;
        // Compares just the first key.size() characters, so the prefix is enough. An empty prefix
        // matches the first item looked at.
        if (lowered(getLBText(i)).compare(0, key.size(), key) == 0) return i;
    }
    return -1;
}

int ComboBox::selectString(int start, const std::string& prefix)
{
    const int i = findStringPrefix(start, prefix);
    // Without a match the present selection stays as it was and -1 is returned.
    if (i >= 0) setCurSel(i);
    return i;
}

void ComboBox::focusInEvent(QFocusEvent* e)
{
    QComboBox::focusInEvent(e);
    sendNotify(this, nc::CBN_SETFOCUS);
}

void ComboBox::focusOutEvent(QFocusEvent* e)
{
    QComboBox::focusOutEvent(e);
    sendNotify(this, nc::CBN_KILLFOCUS);
}

// ---- list boxes ----

ListBox::ListBox(std::uint32_t style, QWidget* parent) : QListWidget(parent), sorted_((style & cs::LbsSort) != 0)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Unlike the combo's activated, currentRowChanged is also raised when code moves the row, so
    // inCode_ has to filter those out.
    connect(this, &QListWidget::currentRowChanged, this, [this](int) {
        if (!inCode_) sendNotify(this, nc::LBN_SELCHANGE);
    });
    connect(this, &QListWidget::itemDoubleClicked, this, [this] { sendNotify(this, nc::LBN_DBLCLK); });
}

void ListBox::resetContent()
{
    // Clearing moves the current row, which would otherwise be reported as a selection change.
    Guard g(inCode_);
    clear();
}

int ListBox::addString(const std::string& text, std::int64_t data)
{
    Guard g(inCode_);
    int index = count();
    // Uses the same ordering as ComboBox::addString: before the first greater key, after equal
    // ones.
    if (sorted_) {
        const std::string key = lowered(text);
        index = 0;
        while (index < count() && lowered(getText(index)) <= key) ++index;
    }
    auto* it = new QListWidgetItem(toQt(text));
    it->setData(kDataRole, QVariant::fromValue<qlonglong>(data));
    // The list owns the item from here on. The guard matters at this point, since inserting can
    // shift the current row.
    insertItem(index, it);
    return index;
}

int ListBox::setCurSel(int index)
{
    Guard g(inCode_);
    if (index < 0 || index >= count()) {
        // Qt keeps the current row and the selection apart, so both are cleared.
        setCurrentRow(-1);
        clearSelection();
        return -1;
    }
    setCurrentRow(index);
    return index;
}

std::int64_t ListBox::getItemData(int index) const
{
    auto* it = item(index);
    return it ? it->data(kDataRole).toLongLong() : -1;
}

std::string ListBox::getText(int index) const
{
    auto* it = item(index);
    return it ? fromQt(it->text()) : std::string();
}

CheckListBox::CheckListBox(std::uint32_t style, QWidget* parent) : ListBox(style, parent)
{
    // itemChanged is raised for any change to an item's data, including those made while code sets
    // up a row. With inCode_ clear, the change is taken as a click on the check box.
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* it) {
        if (inCode_) return;
        Notify n;
        n.code = nc::CLBN_CHKCHANGE;
        n.item = row(it);
        sendNotify(this, n);
    });
}

int CheckListBox::addString(const std::string& text, std::int64_t data)
{
    const int index = ListBox::addString(text, data);
    // The guard inside ListBox::addString has already ended, and the two calls below raise
    // itemChanged, so a second one is needed.
    Guard g(inCode_);
    auto* it = item(index);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    // A check box is drawn once the item has a check state, so it is set even though the box
    // starts empty.
    it->setCheckState(Qt::Unchecked);
    return index;
}

int CheckListBox::getCheck(int index) const
{
    // item() gives null for a row that does not exist, reported as -1. The other results match
    // what setCheck takes: 0 unchecked, 1 checked, 2 partial.
    auto* it = item(index);
    if (!it) return -1;
    return it->checkState() == Qt::Checked ? 1 : it->checkState() == Qt::PartiallyChecked ? 2 : 0;
}

void CheckListBox::setCheck(int index, int state)
{
    Guard g(inCode_);
    if (auto* it = item(index))
        it->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// ---- slider, progress ----

Slider::Slider(std::uint32_t style, QWidget* parent)
    : QSlider((style & cs::TbsVert) ? Qt::Vertical : Qt::Horizontal, parent)
{
    setRange(0, 100);
    setSingleStep(1);
    setPageStep(20);
    setTickPosition((style & cs::TbsNoTicks) ? QSlider::NoTicks : QSlider::TicksBelow);
    if (style & cs::TbsAutoTicks) setTickInterval(1);
    // Qt raises actionTriggered after the slider position has moved but before value() follows.
    // Each action is turned into a scroll code, and one without a code is dropped.
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (inCode_) return;
        int code = -1;
        switch (action) {
        case SliderSingleStepAdd: code = sb::LineDown; break;
        case SliderSingleStepSub: code = sb::LineUp; break;
        case SliderPageStepAdd: code = sb::PageDown; break;
        case SliderPageStepSub: code = sb::PageUp; break;
        case SliderToMinimum: code = sb::Top; break;
        case SliderToMaximum: code = sb::Bottom; break;
        // Remembers that the thumb was really moved, so that sliderReleased can finish the drag
        // with ThumbPosition.
        case SliderMove: code = sb::ThumbTrack; tracking_ = true; break;
        default: break;
        }
        if (code < 0) return;
        // The position the action moves to (the value follows right after this signal).
        const int pos = sliderPosition();
        // For steps, pages and jumps the value is applied before sending, so a sink that reads
        // value() finds the same number as in pos. During a drag Qt applies it after this handler,
        // and the message's pos is the current one.
        if (code != sb::ThumbTrack) {
            // The platform's bar has moved when it reports.
            const bool was = inCode_;
            inCode_ = true;
            setValue(pos);
            inCode_ = was;
        }
        deliver(code, pos);
    });
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        // sliderReleased also comes when the thumb was pressed and let go without moving, which
        // must not count as a drag.
        if (!tracking_) return;
        tracking_ = false;
        deliver(sb::ThumbPosition, sliderPosition());
    });
}

void Slider::setTicFreq(int n)
{
    setTickInterval(n);
    // Asking for a tick spacing makes the ticks visible, even if the style had turned them off.
    if (tickPosition() == QSlider::NoTicks) setTickPosition(QSlider::TicksBelow);
}

void Slider::deliver(int code, int pos)
{
    Notify n;
    // Scroll messages tell the sink the direction by the message number, so it follows the
    // orientation.
    n.msg = orientation() == Qt::Horizontal ? msg::HScroll : msg::VScroll;
    n.code = code;
    n.pos = pos;
    sendNotify(this, n);
}

void Slider::keyReleaseEvent(QKeyEvent* e)
{
    QSlider::keyReleaseEvent(e);
    switch (e->key()) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
    case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Home: case Qt::Key_End:
        // A held key can produce release events marked as auto-repeat. Skipping them gives one
        // EndScroll, when the key is really let go.
        if (!e->isAutoRepeat()) deliver(sb::EndScroll, value());
        break;
    default: break;
    }
}

void Slider::mouseReleaseEvent(QMouseEvent* e)
{
    // The base class raises sliderReleased, so after a drag ThumbPosition goes out before
    // EndScroll.
    QSlider::mouseReleaseEvent(e);
    deliver(sb::EndScroll, value());
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void ProgressBar::stepIt()
{
    int v = value() + step_;
    // Stepping past the end starts again from the bottom with the excess: with a range of 0 to
    // 100, a step of 10 from 95 gives 105 and then 5. The clamp catches a result that is still out
    // of range.
    if (v > maximum()) v = minimum() + (v - maximum());
    setValue(std::clamp(v, minimum(), maximum()));
}

// ---- up-down ----

UpDown::UpDown(std::uint32_t style, QWidget* parent) : QWidget(parent), style_(style)
{
    // Clicking the arrows must not take the focus away from the buddy.
    setFocusPolicy(Qt::NoFocus);
}

void UpDown::setPos(int pos)
{
    // The range may be given either way round, while std::clamp needs the smaller bound first.
    // With low_ 100 and high_ 0 the position is held between 0 and 100.
    pos_ = std::clamp(pos, std::min(low_, high_), std::max(low_, high_));
    // Goes through setControlText, so an Edit as buddy sends its own EN_CHANGE for each new
    // position.
    if (buddy_ && (style_ & cs::UdsSetBuddyInt)) setControlText(buddy_, std::to_string(pos_));
    update();
}

void UpDown::setBuddy(QWidget* buddy)
{
    // The old buddy has to be released first, or its arrow keys would go on moving this control.
    if (buddy_) buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (buddy_ && (style_ & cs::UdsArrowKeys)) buddy_->installEventFilter(this);
}

// Asks the sink before moving. UDN_DELTAPOS carries the position still in force, and any non-zero
// answer refuses the step. The result is true whenever the step was allowed, even if clamping left
// the position where it was.
bool UpDown::step(bool up)
{
    // The up (right) arrow moves towards the high end of the range, whichever way round it is.
    const int towardsHigh = high_ >= low_ ? 1 : -1;
    Notify n;
    n.msg = kNotifyMsg;
    n.code = nc::UDN_DELTAPOS;
    n.pos = pos_;
    // With low_ 100 and high_ 0 the up arrow gives -1, which is still towards high_.
    n.delta = up ? towardsHigh : -towardsHigh;
    if (sendNotify(this, n) != 0) return false;
    const int lo = std::min(low_, high_), hi = std::max(low_, high_);
    // Added in 64 bits, so a position at the limit of int cannot overflow before the range check.
    std::int64_t next = std::int64_t(pos_) + n.delta;
    if (next < lo || next > hi) {
        // In a range of 0 to 9, stepping up from 9 gives 10. With UdsWrap that becomes 0,
        // otherwise it is clamped back to 9.
        if (style_ & cs::UdsWrap) next = next < lo ? hi : lo;
        else next = std::clamp<std::int64_t>(next, lo, hi);
    }
    setPos(int(next));
    return true;
}

QRect UpDown::upRect() const
{
    // The second half takes the rest of the division, so odd sizes leave no dead strip: at width
    // 15 the down arrow has 7 pixels and the up arrow 8.
    if (isHorizontal()) return QRect(width() / 2, 0, width() - width() / 2, height());
    return QRect(0, 0, width(), height() / 2);
}

QRect UpDown::downRect() const
{
    if (isHorizontal()) return QRect(0, 0, width() / 2, height());
    return QRect(0, height() / 2, width(), height() - height() / 2);
}

void UpDown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Both arrays list up first and then down, so one index picks the rectangle and its arrow.
    const QRect parts[2] = {upRect(), downRect()};
    const QStyle::PrimitiveElement arrows[2] = {
        isHorizontal() ? QStyle::PE_IndicatorArrowRight : QStyle::PE_IndicatorArrowUp,
        isHorizontal() ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowDown};
    for (int i = 0; i < 2; ++i) {
        QStyleOptionButton opt;
        opt.initFrom(this);
        opt.rect = parts[i];
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &opt, &p, this);
        opt.rect = parts[i].adjusted(3, 3, -3, -3);
        style()->drawPrimitive(arrows[i], &opt, &p, this);
    }
}

void UpDown::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !isEnabled()) return;
    const QPoint pt = e->position().toPoint();
    const int arrow = upRect().contains(pt) ? 1 : downRect().contains(pt) ? -1 : 0;
    if (arrow == 0) return;
    stopRepeat();
    // Set before scheduling, because the timer callback does nothing while held_ is 0. Its sign
    // gives the direction for each repeat.
    held_ = arrow;
    step(arrow > 0);
    // The first repeat waits kRepeatDelayMs. Later ones come every kRepeatMs, as each callback
    // schedules the next.
    scheduleRepeat(kRepeatDelayMs);
}

void UpDown::mouseReleaseEvent(QMouseEvent*) { stopRepeat(); }

void UpDown::hideEvent(QHideEvent* e)
{
    // A widget hidden while an arrow is held may never see the mouse release, so the repeat is
    // ended here too.
    stopRepeat();
    QWidget::hideEvent(e);
}

void UpDown::scheduleRepeat(std::uint32_t ms)
{
    // The program's timers when installed (tests drive them by hand), else a Qt timer.
    auto fire = [self = QPointer<UpDown>(this), gen = repeatGeneration_] {
        // The callback may run after the widget is gone or after another press. The QPointer
        // catches the first case, and the generation number taken at scheduling the second.
        if (!self || self->repeatGeneration_ != gen || self->held_ == 0 || !self->isEnabled()) return;
        self->step(self->held_ > 0);
        self->scheduleRepeat(kRepeatMs);
    };
    if (Timers* t = timers()) t->singleShot(ms, fire);
    else QTimer::singleShot(int(ms), this, fire);
}

void UpDown::keyPressEvent(QKeyEvent* e)
{
    // The control's own keys and those of the buddy share one handler, so both follow the same
    // rules.
    if (eventFilter(this, e)) return;
    QWidget::keyPressEvent(e);
}

bool UpDown::eventFilter(QObject*, QEvent* e)
{
    // Returning false lets the key go on to its widget, which is what happens while disabled or
    // without UdsArrowKeys. Returning true below uses the key up, so the buddy does not act on it
    // as well.
    if (e->type() != QEvent::KeyPress || !(style_ & cs::UdsArrowKeys) || !isEnabled()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const int upKey = isHorizontal() ? Qt::Key_Right : Qt::Key_Up;
    const int downKey = isHorizontal() ? Qt::Key_Left : Qt::Key_Down;
    if (k->key() == upKey) {
        step(true);
        return true;
    }
    if (k->key() == downKey) {
        step(false);
        return true;
    }
    return false;
}

// ---- list view ----

class ListDelegate : public QStyledItemDelegate {
public:
    // The list is the parent, so Qt deletes the delegate with it and list_ stays valid for the
    // delegate's life.
    explicit ListDelegate(ListView* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!list_->ownerDraw_) {
            QStyledItemDelegate::paint(painter, option, index);
            if (list_->stateImages_ && list_->checkBoxes_ && index.column() == 0) {
                // The list's own state images cover the check box the style drew.
                QStyleOptionViewItem opt = option;
                // The option handed to paint does not yet hold the index's check state, and the
                // style needs it to work out where the box lies.
                initStyleOption(&opt, index);
                const QWidget* w = opt.widget;
                QStyle* style = w ? w->style() : QApplication::style();
                const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, w);
                const QPixmap img = list_->stateImages_->pixmap(list_->stateImage(index.row()));
                if (!img.isNull()) {
                    const QRect target(box.center() - QPoint(img.width() / 2, img.height() / 2), img.size());
                    // Clears the area of both box and image, so no edge of the style's box shows
                    // around a smaller or partly transparent image. The brush follows the
                    // selection, so the patch blends with the row.
                    painter->fillRect(target.united(box), opt.state & QStyle::State_Selected
                                                              ? opt.palette.brush(QPalette::Highlight)
                                                              : opt.palette.brush(QPalette::Base));
                    painter->drawPixmap(target.topLeft(), img);
                }
            }
            return;
        }
        // One call per row: the hook draws the whole row, across every column.
        if (index.column() != 0) return;
        gdi::Dc dc;
        // Saved and restored around the hook so that nothing it sets on the painter carries over
        // to the next row.
        painter->save();
        if (!dc.AttachPaint(*painter)) {
            painter->restore();
            return;
        }
        ItemDraw d;
        d.dc = &dc;
        d.row = index.row();
        // option.rect covers column 0 alone, while itemRect() spans the full width the hook may
        // draw on.
        d.rect = list_->itemRect(index.row());
        d.selected = option.state & QStyle::State_Selected;
        d.focused = option.state & QStyle::State_HasFocus;
        list_->ownerDraw_(d);
        dc.DeleteDC();
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // A height of 0 or less leaves the row at its natural size.
        if (list_->itemHeight_ > 0) s.setHeight(list_->itemHeight_);
        return s;
    }

private:
    ListView* list_;
};

ListView::ListView(std::uint32_t style, QWidget* parent) : QTreeWidget(parent), style_(style)
{
    // These settings make the tree widget act as a flat list whose rows are selected as a whole.
    // With uniform heights the view measures one row and uses that for the rest.
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode((style & cs::LvsSingleSel) ? SingleSelection : ExtendedSelection);
    setSelectionBehavior(SelectRows);
    setColumnCount(0);
    if ((style & 0x3) == cs::LvsList || (style & cs::LvsNoColumnHeader)) setHeaderHidden(true);
    setItemDelegate(new ListDelegate(this));
    // A column is never narrower than the texts it shows (the operator may widen it further).
    connect(model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { fitColumns(from.row(), to.row(), from.column(), to.column()); });
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { fitColumns(first, last, 0, QTreeWidget::columnCount() - 1); });
    // One user action can raise several of these signals. They all end in emitChanges, which
    // compares with the snapshot and so reports each state change once.
    connect(this, &QTreeWidget::itemChanged, this, [this] { emitChanges(); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] { emitChanges(); });
    connect(this, &QTreeWidget::currentItemChanged, this, [this] { emitChanges(); });
}

void ListView::fitColumns(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    // Owner-drawn rows draw what they like where they like: only the hook knows their widths.
    if (ownerDraw_) return;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    QHeaderView* h = header();
    // Both loops are cut to the rows and columns that exist, so callers may pass wide ranges.
    for (int c = std::max(0, firstColumn); c <= lastColumn && c < QTreeWidget::columnCount(); ++c) {
        int need = 0;
        for (int r = std::max(0, firstRow); r <= lastRow && r < topLevelItemCount(); ++r) {
            const QModelIndex index = model()->index(r, c);
            need = std::max(need, itemDelegateForIndex(index)->sizeHint(opt, index).width());
        }
        // Columns grow but never shrink here: a 72-pixel text widens a 50-pixel column to 72, and
        // a shorter text later leaves it at 72.
        if (need > h->sectionSize(c)) h->resizeSection(c, need);
    }
}

int ListView::insertColumn(int index, const ListColumn& column)
{
    const int n = QTreeWidget::columnCount();
    if (index < 0 || index > n) index = n;
    // Qt adds the new column at the right end. The shift below then opens a gap at index, working
    // from the right so that nothing is overwritten before it is copied: with three columns and
    // index 1, column 2 moves to 3 and then 1 to 2.
    setColumnCount(n + 1);
    QTreeWidgetItem* h = headerItem();
    // Shift captions right of the new column.
    for (int c = n; c > index; --c) {
        h->setText(c, h->text(c - 1));
        h->setTextAlignment(c, Qt::Alignment::fromInt(h->textAlignment(c - 1)));
    }
    h->setText(index, toQt(column.caption));
    h->setTextAlignment(index, column.align | Qt::AlignVCenter);
    // Under a visible header the column is at least wide enough for its caption; with the header
    // hidden the given width is used as it is.
    header()->resizeSection(index, isHeaderHidden() ? column.width
                                                    : std::max(column.width, header()->sectionSizeHint(index)));
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* it = topLevelItem(r);
        for (int c = n; c > index; --c) it->setText(c, it->text(c - 1));
        it->setText(index, QString());
        it->setTextAlignment(index, column.align | Qt::AlignVCenter);
    }
    return index;
}

int ListView::insertItem(int index, const std::string& text, int image, std::int64_t data)
{
    {
        Guard g(inCode_);
        if (QTreeWidget::columnCount() == 0) setColumnCount(1);
        if (index < 0 || index > topLevelItemCount()) index = topLevelItemCount();
        // A sorted list ignores the index passed in and puts the row after those with an equal or
        // smaller key, without regard to case. The caller must use the returned index.
        if (style_ & cs::LvsSortAscending) {
            const std::string key = lowered(text);
            index = 0;
            while (index < topLevelItemCount() && lowered(itemText(index, 0)) <= key) ++index;
        }
        auto* it = new QTreeWidgetItem;
        // The item is filled in before it joins the tree, so these steps raise no signals and the
        // column is fitted to the finished text.
        it->setText(0, toQt(text));
        it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
        // insertColumn sets the alignment of rows that already exist, so a new row takes it from
        // the header.
        for (int c = 0; c < QTreeWidget::columnCount(); ++c)
            it->setTextAlignment(c, Qt::Alignment::fromInt(headerItem()->textAlignment(c)));
        if (checkBoxes_) {
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setCheckState(0, Qt::Unchecked);
        }
        insertTopLevelItem(index, it);
        // Needs the row to be in the tree, since setItemImage finds it by number. A negative image
        // leaves the role empty, and setImageList later passes over such rows.
        if (image >= 0) setItemImage(index, image);
    }
    // Rows below have moved down by one, so the snapshot is taken again. Without this the next
    // emitChanges would compare states of different rows.
    noteStates();
    return index;
}

bool ListView::setItemText(int row, int col, const std::string& text)
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it || col < 0 || col >= QTreeWidget::columnCount()) return false;
    // Silences the notification alone. The column still widens if needed, because that hangs on
    // the model's dataChanged signal.
    Guard g(inCode_);
    it->setText(col, toQt(text));
    return true;
}

std::string ListView::itemText(int row, int col) const
{
    QTreeWidgetItem* it = topLevelItem(row);
    return it ? fromQt(it->text(col)) : std::string();
}

bool ListView::setItemData64(int row, std::int64_t data)
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it) return false;
    Guard g(inCode_);
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    return true;
}

std::int64_t ListView::itemData(int row) const
{
    QTreeWidgetItem* it = topLevelItem(row);
    // A missing row gives 0 here, unlike the list box and combo box, which give -1.
    return it ? it->data(0, kDataRole).toLongLong() : 0;
}

bool ListView::setItemImage(int row, int image)
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it) return false;
    Guard g(inCode_);
    // The number is kept even while no image list is set, so setImageList can build the icons
    // later.
    it->setData(0, kDataRole + 1, image);
    const int overlay = it->data(0, kDataRole + 2).toInt();
    it->setIcon(0, images_ && image >= 0 ? QIcon(images_->pixmap(image, overlay)) : QIcon());
    return true;
}

bool ListView::setItemOverlay(int row, int overlay)
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it || overlay < 0 || overlay > 15) return false;
    it->setData(0, kDataRole + 2, overlay);
    const QVariant image = it->data(0, kDataRole + 1);
    // The icon is rebuilt with the overlay through setItemImage. A row without an image keeps the
    // overlay until it gets one.
    return image.isValid() ? setItemImage(row, image.toInt()) : true;
}

bool ListView::deleteItem(int row)
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it) return false;
    {
        Guard g(inCode_);
        // Deleting an item also takes it out of the tree. This can move the current row and the
        // selection, which the guard keeps from being reported.
        delete it;
    }
    noteStates();
    return true;
}

void ListView::deleteAllItems()
{
    {
        Guard g(inCode_);
        clear();
    }
    noteStates();
}

void ListView::setCheckBoxes(bool on)
{
    Guard g(inCode_);
    checkBoxes_ = on;
    for (int r = 0; r < topLevelItemCount(); ++r) {
        QTreeWidgetItem* it = topLevelItem(r);
        if (on) {
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            // Switching the boxes on starts every row unchecked, also when they were on already.
            it->setCheckState(0, Qt::Unchecked);
        } else {
            it->setFlags(it->flags() & ~Qt::ItemIsUserCheckable);
            // Clearing the flag alone would still leave a box drawn, since any value in this role
            // shows one. An empty QVariant removes it.
            it->setData(0, Qt::CheckStateRole, QVariant());
        }
    }
    // Every row's state image has just changed by code, so the snapshot is renewed to keep that
    // from being reported later.
    noteStates();
}

bool ListView::getCheck(int row) const { return stateImage(row) == 2; }

void ListView::setCheck(int row, bool checked)
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it || !checkBoxes_) return;
    // Notifies through itemChanged, as a state-image change by code does on the platform.
    it->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// 0 means no check boxes or no such row, 1 unchecked and 2 checked. The same number picks the
// picture from the state image list.
int ListView::stateImage(int row) const
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it || !checkBoxes_) return 0;
    return it->checkState(0) == Qt::Checked ? 2 : 1;
}

// Packs selection, focus and state image into one number, so a single comparison in emitChanges
// finds a change in any of them.
std::uint32_t ListView::stateOf(int row) const
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it) return 0;
    std::uint32_t s = 0;
    if (it->isSelected()) s |= lvis::Selected;
    if (currentItem() == it) s |= lvis::Focused;
    s |= lvis::stateImage(stateImage(row));
    return s;
}

std::uint32_t ListView::itemState(int row) const { return stateOf(row); }

// Just the bits named in mask are changed; the others keep their value whatever state holds. No
// guard is taken, so these changes are reported like the user's own.
void ListView::setItemState(int row, std::uint32_t state, std::uint32_t mask)
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it) return;
    if (mask & lvis::Selected) it->setSelected(state & lvis::Selected);
    if (mask & lvis::Focused) {
        // NoUpdate moves the focus and leaves the selection alone, since the two are separate bits
        // here.
        if (state & lvis::Focused) setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
        else if (currentItem() == it) setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
    // The state image number starts at bit 12: 0x2000 gives 2, which is checked, and 0x1000 gives
    // 1, which is not.
    if ((mask & lvis::StateImageMask) && checkBoxes_) setCheck(row, ((state & lvis::StateImageMask) >> 12) == 2);
}

int ListView::selectedRow() const
{
    for (int r = 0; r < topLevelItemCount(); ++r)
        if (topLevelItem(r)->isSelected()) return r;
    return -1;
}

int ListView::countPerPage() const
{
    // Takes the row height from the owner-draw setting, then from the first row, then from a size
    // hint or the font, so an empty list also gets an answer. Just whole rows count: 100 pixels at
    // 18 each give 5.
    int h = itemHeight_;
    if (h <= 0 && topLevelItemCount() > 0) h = visualItemRect(topLevelItem(0)).height();
    if (h <= 0) h = sizeHintForRow(0) > 0 ? sizeHintForRow(0) : fontMetrics().height() + 4;
    return std::max(0, viewport()->height() / std::max(1, h));
}

QRect ListView::itemRect(int row) const
{
    QTreeWidgetItem* it = topLevelItem(row);
    if (!it) return {};
    QRect r = visualItemRect(it);
    r.setLeft(0);
    // QRect's right edge is inclusive, hence the -1: a viewport 200 wide ends at 199. Columns that
    // reach further keep their own right edge.
    r.setRight(std::max(r.right(), viewport()->width() - 1));
    return r;
}

ListView::HitInfo ListView::hitTest(QPoint p) const
{
    HitInfo h;
    QTreeWidgetItem* it = itemAt(p);
    if (!it) return h;
    h.row = indexOfTopLevelItem(it);
    h.hit = Hit::Item;
    if (checkBoxes_) {
        QStyleOptionViewItem opt;
        opt.initFrom(this);
        opt.rect = visualItemRect(it);
        // Without this feature set, the style reserves no place for a check box and returns an
        // empty rectangle.
        opt.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
        if (box.contains(p)) h.hit = Hit::StateIcon;
    }
    return h;
}

void ListView::setStateImageList(const gdi::ImageList* images)
{
    // The list is not copied, and the delegate reads it on each paint, so it must stay alive as
    // long as it is set here.
    stateImages_ = images;
    viewport()->update();
}

void ListView::setImageList(const ImageList* images)
{
    images_ = images;
    if (images_) {
        const gdi::SIZE s = images_->GetImageSize();
        setIconSize(QSize(s.cx, s.cy));
    }
    for (int r = 0; r < topLevelItemCount(); ++r) {
        // Icons are rebuilt for rows that have an image number. With a null list setItemImage
        // gives them an empty icon but keeps the number.
        const QVariant v = topLevelItem(r)->data(0, kDataRole + 1);
        if (v.isValid()) setItemImage(r, v.toInt());
    }
}

void ListView::setScrollBarsShown(bool on)
{
    const auto policy = on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

void ListView::setBackground(std::uint32_t colour) { setControlColors(this, std::nullopt, colour); }

void ListView::setOwnerDraw(int itemHeight, std::function<void(const ItemDraw&)> hook)
{
    itemHeight_ = itemHeight;
    // An empty hook brings back normal drawing, since the delegate and fitColumns both test
    // whether one is set.
    ownerDraw_ = std::move(hook);
    // Rows take their height from the delegate; ask the view to measure again.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// Takes the present states as already known, so emitChanges reports nothing that happened before
// this call. It is due after each insertion or removal of rows.
void ListView::noteStates()
{
    lastStates_.assign(size_t(topLevelItemCount()), 0);
    for (int r = 0; r < topLevelItemCount(); ++r) lastStates_[size_t(r)] = stateOf(r);
}

void ListView::emitChanges()
{
    if (inCode_) return;
    // If the row count differs, old and new entries cannot be matched, so the comparison starts
    // afresh from the present states.
    if (lastStates_.size() != size_t(topLevelItemCount())) noteStates();
    // Changes are collected first and sent after the loop, because a sink may alter the list while
    // handling one. The snapshot is already up to date by then, so a nested call does not report
    // the same change twice.
    std::vector<Notify> changes;
    for (int r = 0; r < topLevelItemCount(); ++r) {
        const std::uint32_t now = stateOf(r);
        if (now == lastStates_[size_t(r)]) continue;
        Notify n;
        n.msg = kNotifyMsg;
        n.code = nc::LVN_ITEMCHANGED;
        n.item = r;
        n.oldState = lastStates_[size_t(r)];
        n.newState = now;
        lastStates_[size_t(r)] = now;
        changes.push_back(n);
    }
    for (Notify& n : changes) sendNotify(this, n);
}

bool ListView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && infoTip_) {
        auto* he = static_cast<QHelpEvent*>(e);
        const HitInfo h = hitTest(he->pos());
        if (h.row >= 0) {
            const std::string tip = infoTip_(h.row);
            if (!tip.empty()) {
                // The row's rectangle makes the tip vanish as soon as the mouse leaves that row.
                QToolTip::showText(he->globalPos(), toQt(tip), viewport(), itemRect(h.row));
                return true;
            }
        }
        // No row under the mouse, or a row without a tip: a tip still showing for another row must
        // go.
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QTreeWidget::viewportEvent(e);
}

void ListView::mousePressEvent(QMouseEvent* e)
{
    // The base class updates selection and focus first, so the state changes are reported before
    // the click.
    QTreeWidget::mousePressEvent(e);
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        Notify n;
        n.msg = kNotifyMsg;
        n.code = e->button() == Qt::LeftButton ? nc::NM_CLICK : -5;
        n.item = hitTest(e->position().toPoint()).row;
        sendNotify(this, n);
    }
}

void ListView::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTreeWidget::mouseDoubleClickEvent(e);
    if (e->button() != Qt::LeftButton) return;
    Notify n;
    n.msg = kNotifyMsg;
    n.code = nc::NM_DBLCLK;
    n.item = hitTest(e->position().toPoint()).row;
    sendNotify(this, n);
}

// ---- tree ----

class TreeDelegate : public QStyledItemDelegate {
public:
    explicit TreeDelegate(TreeCtrl* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Column 0 shows the item's own text. The others have none stored and get theirs from the
        // callback, so a repaint is enough to show new values.
        if (index.column() > 0 && tree_->columnText_) {
            // Asked only here, while the row paints; a tree in the label font shows its text by
            // that font's convention.
            const std::string text = tree_->columnText_(tree_->itemFromIndex(index), index.column());
            option->text = shownText(tree_, text);
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != 0 || !tree_->stateImages_) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The state image comes first; the item's own image and text follow it.
        const gdi::SIZE s = tree_->stateImages_->GetImageSize();
        const int state = index.data(kDataRole + 4).toInt();
        // 0 means no state image, but the space for one is still left free below, so the texts of
        // all items line up.
        if (state > 0) {
            const QPixmap img = tree_->stateImages_->pixmap(state);
            if (!img.isNull())
                painter->drawPixmap(option.rect.left(), option.rect.top() + (option.rect.height() - s.cy) / 2, img);
        }
        QStyleOptionViewItem rest = option;
        rest.rect.setLeft(option.rect.left() + s.cx);
        QStyledItemDelegate::paint(painter, rest, index);
    }

    // Has to agree with paint: the width added here is the distance paint shifts the content by,
    // and without it fitNames would make the column too narrow.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() == 0 && tree_->stateImages_) {
            const gdi::SIZE s = tree_->stateImages_->GetImageSize();
            size.setWidth(size.width() + s.cx);
            size.setHeight(std::max(size.height(), s.cy));
        }
        return size;
    }

private:
    TreeCtrl* tree_;
};

TreeCtrl::TreeCtrl(std::uint32_t style, QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated((style & cs::TvsHasButtons) != 0);
    setSelectionMode(SingleSelection);
    setItemDelegate(new TreeDelegate(this));
    connect(model(), &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) { fitNames(parent, first, last); });
    connect(model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
        // Column 0 alone is fitted to its content; the callback columns keep the widths they were
        // given.
        if (from.column() == 0) fitNames(from.parent(), from.row(), to.row());
    });
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
        // The icon depends on whether an item is current, so both the new and the old one are
        // refreshed. Either may be null, which applyImage accepts. There is no guard, so
        // selectItem called by code also sends TVN_SELCHANGED.
        applyImage(now);
        applyImage(before);
        Notify n;
        n.msg = kNotifyMsg;
        n.code = nc::TVN_SELCHANGED;
        sendNotify(this, n);
    });
}

void TreeCtrl::fitNames(const QModelIndex& parent, int first, int last)
{
    // A plain tree's one column is as wide as the tree.
    if (isHeaderHidden() || QTreeWidget::columnCount() < 2) return;
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    // With decorated roots even the top level is indented by one step. Each ancestor of the rows
    // adds another.
    int depth = rootIsDecorated() ? 1 : 0;
    for (QModelIndex p = parent; p.isValid(); p = p.parent()) ++depth;
    std::vector<std::pair<QModelIndex, int>> rows;
    for (int r = std::max(0, first); r <= last; ++r) rows.emplace_back(model()->index(r, 0, parent), depth);
    int need = 0;
    // A row can arrive with its children already attached, and Qt then announces just the top one,
    // so the whole subtree is walked with a stack. At level 2 with an indentation of 20, a
    // 60-pixel name needs 40 + 60 = 100.
    while (!rows.empty()) {
        const auto [index, level] = rows.back();
        rows.pop_back();
        if (!index.isValid()) continue;
        need = std::max(need, level * indentation() + itemDelegateForIndex(index)->sizeHint(opt, index).width());
        for (int r = 0; r < model()->rowCount(index); ++r) rows.emplace_back(model()->index(r, 0, index), level + 1);
    }
    if (need > header()->sectionSize(0)) header()->resizeSection(0, need);
}

TreeCtrl::Item TreeCtrl::insertItem(const std::string& text, Item parent, int image, int selectedImage,
                                    std::int64_t data)
{
    auto* it = new QTreeWidgetItem;
    it->setText(0, toQt(text));
    it->setData(0, kDataRole, QVariant::fromValue<qlonglong>(data));
    it->setData(0, kDataRole + 1, image);
    // Without a selected image of its own, an item looks the same whether it is current or not.
    it->setData(0, kDataRole + 2, selectedImage < 0 ? image : selectedImage);
    // The text is set before this point, as adding the item triggers fitNames. The tree owns the
    // item from then on, and the returned pointer is valid until it is deleted.
    if (parent) parent->addChild(it);
    else addTopLevelItem(it);
    applyImage(it);
    return it;
}

std::int64_t TreeCtrl::itemData(Item item) const { return item ? item->data(0, kDataRole).toLongLong() : 0; }

// A slot separate from the number behind itemData, so an item can carry both.
void TreeCtrl::setItemValue(Item item, const QVariant& value)
{
    if (item) item->setData(0, kDataRole + 3, value);
}

QVariant TreeCtrl::itemValue(Item item) const { return item ? item->data(0, kDataRole + 3) : QVariant(); }

int TreeCtrl::itemImage(Item item) const { return item ? item->data(0, kDataRole + 1).toInt() : -1; }

int TreeCtrl::itemSelectedImage(Item item) const { return item ? item->data(0, kDataRole + 2).toInt() : -1; }

void TreeCtrl::setItemText(Item item, const std::string& text)
{
    if (item) item->setText(0, toQt(text));
}

std::string TreeCtrl::itemText(Item item) const { return item ? fromQt(item->text(0)) : std::string(); }

void TreeCtrl::setItemBold(Item item, bool bold)
{
    if (!item) return;
    // Column 0's font is the base for the whole row and replaces the fonts of the other columns.
    QFont f = item->font(0);
    f.setBold(bold);
    for (int c = 0; c < columnCount(); ++c) item->setFont(c, f);
}

// Takes the item's children with it, so pointers to any of them are no longer valid afterwards.
// Null is accepted.
void TreeCtrl::deleteItem(Item item) { delete item; }

void TreeCtrl::selectItem(Item item)
{
    setCurrentItem(item);
    // Dropping the current item and dropping the selection are separate in Qt, so null does both.
    if (!item) clearSelection();
}

void TreeCtrl::setMultipleSelection(bool on) { setSelectionMode(on ? ExtendedSelection : SingleSelection); }

void TreeCtrl::setImageList(const gdi::ImageList* images)
{
    images_ = images;
    if (images_) {
        const gdi::SIZE s = images_->GetImageSize();
        setIconSize(QSize(s.cx, s.cy));
    }
    QTreeWidgetItemIterator it(this);
    while (*it) applyImage(*it++);
}

void TreeCtrl::applyImage(Item item)
{
    if (!item) return;
    // The current item takes its selected image from +2, any other its normal one from +1. It must
    // be called again whenever an item becomes or stops being current.
    const int index = item->data(0, currentItem() == item ? kDataRole + 2 : kDataRole + 1).toInt();
    item->setIcon(0, images_ && index >= 0 ? QIcon(images_->pixmap(index)) : QIcon());
}

void TreeCtrl::setColors(std::optional<std::uint32_t> text, std::optional<std::uint32_t> background)
{
    setControlColors(this, text, background);
}

void TreeCtrl::setCallbackColumns(const std::vector<ListColumn>& columns,
                                  std::function<std::string(Item, int)> text)
{
    columnText_ = std::move(text);
    setColumnCount(int(columns.size()) + 1);
    for (size_t i = 0; i < columns.size(); ++i) {
        // Column 0 holds the item names, so columns[0] becomes tree column 1. The callback
        // receives this tree column and not the index into columns.
        const int c = int(i) + 1;
        headerItem()->setText(c, toQt(columns[i].caption));
        header()->resizeSection(c, columns[i].width);
    }
}

void TreeCtrl::setStateImageList(const gdi::ImageList* images)
{
    stateImages_ = images;
    // The image size is part of the delegate's size hint, so rows have to be measured again and
    // not just repainted.
    doItemsLayout();
    viewport()->update();
}

void TreeCtrl::setItemStateImage(Item item, int index)
{
    if (item) item->setData(0, kDataRole + 4, index);
}

int TreeCtrl::itemStateImage(Item item) const { return item ? item->data(0, kDataRole + 4).toInt() : 0; }

// Must match the place where TreeDelegate::paint draws the image, since hitTest relies on it: with
// a 20-pixel row and a 16-pixel image it starts 2 pixels down.
QRect TreeCtrl::stateImageRect(Item item) const
{
    if (!item || !stateImages_) return {};
    const QRect row = visualItemRect(item);
    const gdi::SIZE s = stateImages_->GetImageSize();
    return QRect(row.left(), row.top() + (row.height() - s.cy) / 2, s.cx, s.cy);
}

TreeCtrl::HitInfo TreeCtrl::hitTest(QPoint p) const
{
    HitInfo h;
    h.item = itemAt(p);
    if (!h.item) return h;
    h.hit = stateImageRect(h.item).contains(p) ? Hit::StateIcon : Hit::Item;
    return h;
}

void TreeCtrl::mousePressEvent(QMouseEvent* e)
{
    QTreeWidget::mousePressEvent(e);
    // Sent after the base class, so a changed current item has been reported first. The record
    // names no item; a sink has to ask the tree which one was meant.
    if (e->button() == Qt::LeftButton) sendNotify(this, nc::NM_CLICK, kNotifyMsg);
}

void TreeCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    QTreeWidget::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) sendNotify(this, nc::NM_DBLCLK, kNotifyMsg);
}

// ---- time picker ----

TimePicker::TimePicker(QWidget* parent) : QTimeEdit(parent)
{
    // Letters in quotes are shown as they are, the rest are time fields. 7:05:09 appears as "07 h
    // 05 m 9 s", with the seconds not padded.
    setDisplayFormat(QStringLiteral("HH 'h' mm 'm' s 's'"));
    setTimeRange(QTime(0, 0, 0), QTime(23, 59, 59));
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setTime(QTime(0, 0, 0));
}

void TimePicker::setHms(int hours, int minutes, int seconds)
{
    // Each part is clamped on its own with no carry, so 25, 10, 70 becomes 23:10:59. Unclamped,
    // such numbers would make an invalid QTime.
    setTime(QTime(std::clamp(hours, 0, 23), std::clamp(minutes, 0, 59), std::clamp(seconds, 0, 59)));
}

void TimePicker::registerClass()
{
    // The check makes repeated calls harmless. The factory takes nothing from the template and
    // leaves ownership to the parent.
    if (!isControlClassRegistered(kClassName))
        registerControlClass(kClassName, [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new TimePicker(parent);
        });
}

} // namespace zt::ui
