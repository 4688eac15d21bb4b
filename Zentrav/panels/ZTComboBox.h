#pragma once
// The Range combo of the input pages: it draws its items itself, centred, in the application's
// label font, so the range texts show the micro and plus-minus signs ('<' and '>' in the model's
// text, bytes 0xB5 and 0xB1 as the board writes them). Window colours; the button face and grey
// text while disabled; the highlight colours for the selected item. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include "ui/controls.h"
#endif

#include <QString>

class QPainter;
class QRect;

class ZTComboBox : public zt::ui::ComboBox {
    Q_OBJECT
public:
    explicit ZTComboBox(std::uint32_t style = zt::ui::cs::CbsDropDownList, QWidget* parent = nullptr);

    // Draws item `index` into `rect` (the closed box or a row of its list); an index below 0 draws
    // the background only.
    void DrawItem(QPainter& p, const QRect& rect, int index, bool selected) const;
    // An item's text as drawn: the board's 0xB5 and 0xB1 become '<' and '>', then the label
    // font's signs.
    static QString DrawnText(const std::string& text);

protected:
    void paintEvent(QPaintEvent* e) override;
};

// Registers the control class "ZTComboBox". Idempotent.
void ZTRegisterComboBoxClass();
