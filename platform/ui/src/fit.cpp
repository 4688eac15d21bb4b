/*
 * Measures how much room a control needs to show its text in its current font and style, and
 * stretches a row of coordinates to provide that room. neededSize picks a helper by widget class.
 * Most helpers ask the style for the contents rectangle inside a proposed box, treat the
 * difference between the two as fixed surroundings, and add it to the text's size. A side that is
 * zero or negative in the result makes no demand. EdgeMap::grow takes such needs along one axis,
 * and the map it returns moves old positions to new ones without narrowing any gap.
 */
#include "ui/fit.h"

#include "ui/controls.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <map>

namespace zt::ui {

namespace {

// The line edit's own margins around its text (inside the style's contents rectangle) and the
// width of its cursor after the last character.
constexpr int kEditMarginX = 2;
constexpr int kEditMarginY = 1;
constexpr int kCursor = 1;

// A label that is empty or shows a pixmap makes no demand.
QSize staticNeed(const StaticText* s, QSize box)
{
    if (s->text().isEmpty() || !s->pixmap().isNull()) return {};
    const int m = s->margin();
    const QRect cr = s->contentsRect().adjusted(m, m, -m, -m);
    // The inset is all that lies between the widget's edge and its text on both sides: with a
    // frame of 1 and a margin of 2, insetW is 6.
    const int insetW = s->width() - cr.width();
    const int insetH = s->height() - cr.height();
    const QSize line = s->textExtent(0);
    if (line.width() <= box.width() - insetW || !s->wrapsText()) return line + QSize(insetW, insetH);
    // Too long for one line: a box of one line grows along its line; a box of several lines keeps
    // its width (or takes that of its widest word) and grows down as the text wraps.
    const QFontMetrics fm(s->font());
    // The count of whole lines that fit decides: with a line spacing of 16, an inner height of 31
    // holds one line and the box grows sideways, while 32 holds two and the text wraps. The lower
    // bound of 1 avoids a division by zero.
    if ((box.height() - insetH) / std::max(1, fm.lineSpacing()) < 2) return line + QSize(insetW, insetH);
    int widest = 0;
    for (const QString& word : s->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    // Only a word that cannot be broken widens the box: an inner width of 80 with a longest word
    // of 95 becomes 95.
    int width = std::max(box.width() - insetW, widest);
    // The lines as laid out may stand a pixel past the widest word's advance.
    width = std::max(width, s->textExtent(width).width());
    return QSize(width + insetW, s->textExtent(width).height() + insetH);
}

// Check boxes and radio buttons drawn as push buttons are measured as such; the others need room
// for their indicator beside the text.
QSize buttonNeed(const QAbstractButton* b, QSize box)
{
    const QFontMetrics fm = b->fontMetrics();
    // With this flag the ampersand that marks a mnemonic is not counted as a character.
    const QSize text = b->text().isEmpty() ? QSize() : fm.size(Qt::TextShowMnemonic, b->text());
    QStyleOptionButton opt;
    opt.initFrom(b);
    // initFrom took the widget's present rectangle; the proposed box replaces it, so that the
    // style lays out the size being asked about. The other helpers do the same.
    opt.rect = QRect(QPoint(), box);
    opt.text = b->text();
    QStyle* style = b->style();
    const auto* check = qobject_cast<const CheckBox*>(b);
    const auto* radio = qobject_cast<const RadioButton*>(b);
    const bool pushLike = qobject_cast<const QPushButton*>(b) || (check && (check->buttonStyle() & bs::PushLike)) ||
                          (radio && radio->isPushLike());
    if (pushLike) {
        if (text.isEmpty()) return {};
        // Some styles draw an extra frame around a default button, which leaves less room for its
        // contents.
        if (auto* p = qobject_cast<const QPushButton*>(b); p && p->isDefault())
            opt.features |= QStyleOptionButton::DefaultButton;
        const QRect c = style->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
        // The 4 is the gap between icon and text.
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        return QSize(text.width() + icon + box.width() - c.width() + style->pixelMetric(QStyle::PM_ButtonMargin, &opt, b),
                     text.height() + box.height() - c.height());
    }
    const bool isRadio = qobject_cast<const QRadioButton*>(b) != nullptr;
    const int indicator =
        style->pixelMetric(isRadio ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, &opt, b);
    if (text.isEmpty()) return {};
    const QRect c = style->subElementRect(isRadio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &opt, b);
    // The contents rectangle leaves out the indicator and its spacing, so the difference in width
    // is exactly their share. The height must hold the taller of text and indicator.
    return QSize(text.width() + box.width() - c.width(), std::max(text.height(), indicator));
}

QSize groupNeed(const QGroupBox* g, QSize box)
{
    if (g->title().isEmpty()) return {};
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.rect = QRect(QPoint(), box);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isFlat()) opt.features |= QStyleOptionFrame::Flat;
    // A label of width 60 that starts at 9 needs 60 + 2 * 9 = 78. QRect::bottom is the last row
    // inside, so one is added to get a height.
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // The title keeps as much room after it as the style gives before it.
    return QSize(label.width() + 2 * std::max(0, label.left()), label.bottom() + 1);
}

// An empty edit asks for no width but still for the height of a line.
QSize editNeed(const QLineEdit* e, QSize box)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.rect = QRect(QPoint(), box);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    const QRect c = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e);
    const QMargins tm = e->textMargins();
    const QFontMetrics fm = e->fontMetrics();
    // The text as displayed, so a password field is measured by its mask characters.
    const QString text = e->displayText();
    const int w = text.isEmpty() ? 0
                                 : fm.horizontalAdvance(text) + box.width() - c.width() + tm.left() + tm.right() +
                                       2 * kEditMarginX + kCursor;
    return QSize(w, fm.height() + box.height() - c.height() + tm.top() + tm.bottom() + 2 * kEditMarginY);
}

// Measures the value shown now, with its prefix and suffix, not the widest value of the range.
QSize spinNeed(const QAbstractSpinBox* s, QSize box)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(s);
    opt.rect = QRect(QPoint(), box);
    opt.buttonSymbols = s->buttonSymbols();
    opt.frame = s->hasFrame();
    opt.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
    const QRect c = s->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, s);
    const QFontMetrics fm = s->fontMetrics();
    return QSize(fm.horizontalAdvance(s->text()) + box.width() - c.width() + 2 * kEditMarginX + kCursor,
                 fm.height() + box.height() - c.height() + 2 * kEditMarginY);
}

QSize comboNeed(const QComboBox* c, QSize box)
{
    const QFontMetrics fm = c->fontMetrics();
    // The widest item counts, not the current one, so that any choice fits. With no text at all
    // there is no demand.
    int text = 0;
    for (int i = 0; i < c->count(); ++i) {
        int w = fm.horizontalAdvance(c->itemText(i));
        if (!c->itemIcon(i).isNull()) w += c->iconSize().width() + 4;
        text = std::max(text, w);
    }
    // Text typed into an editable combo box may match no item.
    if (c->isEditable()) text = std::max(text, fm.horizontalAdvance(c->currentText()));
    if (text == 0) return {};
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.rect = QRect(QPoint(), box);
    opt.editable = c->isEditable();
    opt.frame = c->hasFrame();
    opt.subControls = QStyle::SC_All;
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    // A height of 0 leaves the height of the combo box to the caller.
    return QSize(text + box.width() - field.width() + 2 * kEditMarginX + kCursor, 0);
}

} // namespace

QSize neededSize(const QWidget* w, QSize box)
{
    if (!w || box.isEmpty()) return {};
    if (auto* s = qobject_cast<const StaticText*>(w)) return staticNeed(s, box);
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return buttonNeed(b, box);
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return groupNeed(g, box);
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return editNeed(e, box);
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) return spinNeed(s, box);
    if (auto* c = qobject_cast<const QComboBox*>(w)) return comboNeed(c, box);
    return {};
}

// Sweeps the edges from left to right, giving each the smallest position that keeps its gap and
// meets the needs ending there. Spans 0-40 and 50-90 with needs 60 and 40 in an extent of 100 move
// the edges 0, 40, 50, 90, 100 to 0, 60, 70, 110, 120.
EdgeMap EdgeMap::grow(const std::vector<std::pair<int, int>>& spans, const std::vector<int>& needs, int extent)
{
    std::vector<int> edges{0, extent};
    // Keyed by the right end, because a need can only be settled there, once the left end has its
    // place.
    std::multimap<int, std::pair<int, int>> byEnd; // hi -> (lo, need)
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto [lo, hi] = spans[i];
        if (hi <= lo) continue;
        edges.push_back(lo);
        edges.push_back(hi);
        // Missing needs, and needs the span already meets, add no constraint, so nothing shrinks.
        if (i < needs.size() && needs[i] > hi - lo) byEnd.emplace(hi, std::make_pair(lo, needs[i]));
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    EdgeMap m;
    m.edges_.reserve(edges.size());
    for (int e : edges) {
        // By default an edge keeps its distance from the one before it, which carries earlier
        // growth along.
        int fitted = m.edges_.empty() ? e : m.edges_.back().second + (e - m.edges_.back().first);
        auto [first, last] = byEnd.equal_range(e);
        // The left end is smaller than e and was itself an edge, so it is already in m and map
        // gives its final position.
        for (auto it = first; it != last; ++it) fitted = std::max(fitted, m.map(it->second.first) + it->second.second);
        m.edges_.emplace_back(e, fitted);
    }
    return m;
}

int EdgeMap::map(int v) const
{
    // Finds the first edge beyond v; the one before it supplies the shift. In the example at grow,
    // 45 lies after edge 40, which moved to 60, and becomes 65.
    auto it = std::upper_bound(edges_.begin(), edges_.end(), v,
                               [](int value, const std::pair<int, int>& e) { return value < e.first; });
    // Positions before the first edge, and every position in an empty map, stay unchanged.
    if (it == edges_.begin()) return v;
    --it;
    return it->second + (v - it->first);
}

bool EdgeMap::isIdentity() const
{
    return std::all_of(edges_.begin(), edges_.end(), [](const auto& e) { return e.first == e.second; });
}

} // namespace zt::ui
