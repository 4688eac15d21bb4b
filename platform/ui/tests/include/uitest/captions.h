#pragma once
// For tests: the captions and values in a window that its controls cannot show whole. Each text is
// measured in the font its control draws with and held against the room the style leaves it (the
// check or radio indicator, the button frame and margin, the edit frame and margins, the spin
// arrows, the group-box title place).
#include "ui/controls.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionSpinBox>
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
            const QSize text = fm.size(Qt::TextShowMnemonic, g->title());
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

} // namespace zt::uitest
