#pragma once
// For tests: the captions and values in a window that its controls cannot show whole. Each text is
// measured in the font its control draws with and held against the room the style leaves it (the
// check or radio indicator, the button frame and margin, the edit frame and margins, the spin
// arrows, the group-box title place); and the cells of lists whose texts their columns cut.
#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/tabctrl.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QImage>
#include <QTreeView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSpinBox>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QWidget>

#include <string>
#include <vector>

namespace zt::uitest {

// One line per cut text: "<class> "<text>": needs WxH, has WxH".
inline std::vector<std::string> ClippedCaptions(const QWidget* root)
{
    std::vector<std::string> out;
    auto note = [&](const QWidget* w, const QString& text, QSize need, QSize room) {
        if (need.width() <= room.width() && need.height() <= room.height()) return;
        out.push_back(std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\": needs " +
                      std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", has " +
                      std::to_string(room.width()) + "x" + std::to_string(room.height()));
    };
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->isWindow()) continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto* s = qobject_cast<const ui::StaticText*>(w)) {
            if (s->text().isEmpty() || !s->pixmap().isNull()) continue;
            const QRect room = s->contentsRect().adjusted(s->margin(), s->margin(), -s->margin(), -s->margin());
            note(w, s->text(), s->textExtent(s->wrapsText() ? room.width() : 0), room.size());
        } else if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
            if (b->text().isEmpty()) continue;
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const auto* check = qobject_cast<const ui::CheckBox*>(b);
            const auto* radio = qobject_cast<const ui::RadioButton*>(b);
            const bool push = qobject_cast<const QPushButton*>(b) || (check && (check->buttonStyle() & ui::bs::PushLike)) ||
                              (radio && radio->isPushLike());
            const QStyle::SubElement e = push ? QStyle::SE_PushButtonContents
                                         : qobject_cast<const QRadioButton*>(b) ? QStyle::SE_RadioButtonContents
                                                                                 : QStyle::SE_CheckBoxContents;
            note(w, b->text(), fm.size(Qt::TextShowMnemonic, b->text()), b->style()->subElementRect(e, &opt, b).size());
        } else if (auto* g = qobject_cast<const QGroupBox*>(w)) {
            if (g->title().isEmpty()) continue;
            QStyleOptionGroupBox opt;
            opt.initFrom(g);
            opt.text = g->title();
            opt.lineWidth = 1;
            opt.textAlignment = g->alignment();
            opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
            // Blanks after the title draw nothing.
            const QSize text = fm.size(Qt::TextShowMnemonic, g->title().trimmed());
            // The title's place must hold the title, and lie inside the box.
            note(w, g->title(), text, label.intersected(g->rect()).size());
        } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
            QStyleOptionFrame opt;
            opt.initFrom(e);
            opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
            const QRect room = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
            // The edit keeps 2 pixels each side of its text and 1 above and below.
            note(w, e->displayText(), QSize(fm.horizontalAdvance(e->displayText()) + 4, fm.height() + 2), room.size());
        } else if (auto* sp = qobject_cast<const QAbstractSpinBox*>(w)) {
            QStyleOptionSpinBox opt;
            opt.initFrom(sp);
            opt.frame = sp->hasFrame();
            opt.buttonSymbols = sp->buttonSymbols();
            opt.subControls = QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
            const QRect room = sp->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, sp);
            note(w, sp->text(), QSize(fm.horizontalAdvance(sp->text()) + 4, fm.height()), room.size());
        }
    }
    return out;
}

// The statics in a window that would draw a caption's '&' as text: a label shows its mnemonic
// only when it has a buddy (the dialog gives one to every caption with an '&').
inline std::vector<std::string> AmpersandsShownAsText(const QWidget* root)
{
    std::vector<std::string> out;
    for (const auto* s : root->findChildren<ui::StaticText*>())
        if (s->isVisibleTo(root) && s->text().contains(QLatin1Char('&')) && !s->buddy())
            out.push_back("\"" + s->text().toStdString() + "\"");
    return out;
}

// One line per shown widget inside `root` that its parent cuts: "<class> <id> at x,y WxH past
// <class> x,y WxH". A page of a tab window shows in its tab control's display area, any other
// widget in its parent's rectangle; and a list whose columns are together wider than its view
// cuts the last of them.
inline std::vector<std::string> CutByTheirHosts(const QWidget* root)
{
    std::vector<std::string> out;
    auto rect = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(root)) continue;
        const QWidget* host = w->parentWidget();
        QRect room = host->rect();
        if (auto* tabs = qobject_cast<const ui::TabWindow*>(host); tabs && qobject_cast<const ui::Dialog*>(w))
            room = tabs->tabControl()->displayRect();
        const std::string name = std::string(w->metaObject()->className()) + " " + std::to_string(ui::controlId(w).value);
        if (!room.contains(w->geometry()))
            out.push_back(name + " at " + rect(w->geometry()) + " past " + host->metaObject()->className() + " " +
                          rect(room));
        if (auto* list = qobject_cast<const QTreeView*>(w); list && !list->isHeaderHidden()) {
            const QHeaderView* h = list->header();
            int columns = 0;
            for (int c = 0; c < h->count(); ++c)
                if (!h->isSectionHidden(c)) columns += h->sectionSize(c);
            if (columns > list->viewport()->width())
                out.push_back(name + ": columns " + std::to_string(columns) + " wide in a view of " +
                              std::to_string(list->viewport()->width()));
        }
    }
    return out;
}

// Whether a text drawn on `ground` inside a box reaches the leftmost or rightmost column of the
// box's inside: a text that fits leaves room at both sides, one the box cuts runs to its edges.
inline bool TextReachesTheSides(const QImage& image, const QRect& inside, QRgb ground)
{
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x : {inside.left(), inside.right()})
            if ((image.pixel(x, y) & 0xFFFFFF) != (ground & 0xFFFFFF)) return true;
    return false;
}

namespace detail {
// The option a view hands its delegate, and what a plain delegate adds from the item's data: the
// two steps the view's painting takes before the style lays the cell out.
struct ViewOption : QAbstractItemView {
    static void init(const QAbstractItemView* view, QStyleOptionViewItem* o)
    {
        (view->*(&ViewOption::initViewItemOption))(o);
    }
};
struct ItemOption : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};
} // namespace detail

// One line per cell among the rows the view shows under its root (a tree's rows under expanded
// ones too) whose text the style cuts: "column <n> "<text>": needs W, has W". The text's room is
// the cell less its check box, icon and the style's text margins, as the style draws an item.
inline std::vector<std::string> ClippedCells(const QAbstractItemView* view)
{
    std::vector<std::string> out;
    const QAbstractItemModel* model = view->model();
    if (!model) return out;
    QStyle* style = view->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    detail::ItemOption item;
    const auto* tree = qobject_cast<const QTreeView*>(view);
    std::vector<QModelIndex> parents{view->rootIndex()};
    for (size_t p = 0; p < parents.size(); ++p) {
        const QModelIndex parent = parents[p];
        for (int r = 0; r < model->rowCount(parent); ++r) {
            if (tree && tree->isExpanded(model->index(r, 0, parent))) parents.push_back(model->index(r, 0, parent));
            for (int c = 0; c < model->columnCount(parent); ++c) {
                const QModelIndex index = model->index(r, c, parent);
                QStyleOptionViewItem opt;
                detail::ViewOption::init(view, &opt);
                opt.rect = view->visualRect(index);
                if (opt.rect.isEmpty()) continue;
                item.initStyleOption(&opt, index);
                if (opt.text.isEmpty()) continue;
                const int room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view).width() - 2 * margin;
                const qreal need = QFontMetricsF(opt.font).horizontalAdvance(opt.text);
                if (need > room)
                    out.push_back("column " + std::to_string(c) + " \"" + opt.text.toStdString() + "\": needs " +
                                  std::to_string(need) + ", has " + std::to_string(room));
            }
        }
    }
    return out;
}

} // namespace zt::uitest
