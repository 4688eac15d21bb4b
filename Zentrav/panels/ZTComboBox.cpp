/*
 * Paints a combo box entirely by itself, both the closed box and the rows of its drop-down list.
 * Everything meets in DrawItem: paintEvent calls it for the current item and then adds the frame
 * and arrow button, while the item delegate calls it for each row of the list. DrawItem turns the
 * item's text into its drawn form through DrawnText. The control class has to be registered before
 * a dialog template can create the box by name.
 */
#include "panels/ZTComboBox.h"

#include <algorithm>
#include <mutex>

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>

#include "gdi/text.h"
#include "gdi/types.h"
#include "panels/ZTPropertyPage.h"
#include "ui/dlgtemplate.h"
#include "views/ZTViewServices.h"

namespace {

QColor Sys(int index)
{
    // A system colour comes packed in one number; its three parts are taken out for QColor.
    const zt::gdi::COLORREF c = zt::gdi::GetSysColor(index);
    return QColor(zt::gdi::GetRValue(c), zt::gdi::GetGValue(c), zt::gdi::GetBValue(c));
}

QFont ItemFont(const QWidget* w)
{
    // Read afresh for each item drawn, so a changed application font shows at the next paint. With
    // no face name set, the widget's own font is used.
    const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    return lf.faceName().empty() ? w->font() : ZTPropertyPage::QtFont(lf);
}

// The list's rows, drawn as the closed box draws its item.
class ItemDelegate : public QStyledItemDelegate {
public:
    // The combo is also the delegate's parent and deletes it, so the plain pointer stays valid for
    // the delegate's life.
    explicit ItemDelegate(ZTComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        combo_->DrawItem(*p, option.rect, index.row(), option.state & QStyle::State_Selected);
    }

private:
    ZTComboBox* combo_;
};

} // namespace

ZTComboBox::ZTComboBox(std::uint32_t style, QWidget* parent) : zt::ui::ComboBox(style, parent)
{
    setItemDelegate(new ItemDelegate(this));
}

QString ZTComboBox::DrawnText(const std::string& text)
{
    std::string t = text;
    // Works on single bytes in a copy, so the model's text stays as it is: the bytes B1 35 become
    // ">5" before labelText maps the signs.
    std::replace(t.begin(), t.end(), '\xB5', '<');
    std::replace(t.begin(), t.end(), '\xB1', '>');
    return zt::gdi::labelText(std::string_view(t));
}

void ZTComboBox::DrawItem(QPainter& p, const QRect& rect, int index, bool selected) const
{
    const bool enabled = isEnabled();
    QColor back = enabled ? Sys(zt::gdi::COLOR_WINDOW) : Sys(zt::gdi::COLOR_BTNFACE);
    QColor fore = enabled ? Sys(zt::gdi::COLOR_WINDOWTEXT) : Sys(zt::gdi::COLOR_GRAYTEXT);
    // Disabled wins over selected: a disabled box keeps its grey text even for the chosen row.
    if (selected && enabled) {
        back = Sys(zt::gdi::COLOR_HIGHLIGHT);
        fore = Sys(zt::gdi::COLOR_HIGHLIGHTTEXT);
    }
    // The background is filled before the index test, so a box with no selection (index -1) is
    // still cleared.
    p.fillRect(rect, back);
    if (index < 0 || index >= count())
        return;
    // The painter belongs to the caller, which goes on drawing with it; font and pen are put back
    // afterwards.
    p.save();
    p.setFont(ItemFont(this));
    p.setPen(fore);
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, DrawnText(getLBText(index)));
    p.restore();
}

void ZTComboBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // One pixel less each way, because drawRect's outline reaches one pixel past the rectangle's
    // width and height.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    // The button is square up to 16 pixels. In a box 80 wide and 20 high the item covers x 2 to
    // 61, the button 63 to 78, and the frame's right edge is at 79.
    const int arrow = std::min(height(), 16);
    const QRect item = rect().adjusted(2, 2, -arrow - 2, -2);
    // The closed box shows its item as selected while it has the focus.
    DrawItem(p, item, currentIndex(), hasFocus());
    p.setPen(Sys(zt::gdi::COLOR_BTNSHADOW));
    p.drawRect(frame);
    const QRect button(width() - arrow - 1, 1, arrow, height() - 2);
    p.fillRect(button, Sys(zt::gdi::COLOR_BTNFACE));
    p.setPen(isEnabled() ? Sys(zt::gdi::COLOR_BTNTEXT) : Sys(zt::gdi::COLOR_GRAYTEXT));
    const QPoint c = button.center();
    // A small triangle pointing down, six pixels across at the top with its tip three pixels
    // lower.
    const QPoint tri[3] = {QPoint(c.x() - 3, c.y() - 1), QPoint(c.x() + 3, c.y() - 1), QPoint(c.x(), c.y() + 2)};
    p.setBrush(p.pen().color());
    p.drawPolygon(tri, 3);
}

void ZTRegisterComboBoxClass()
{
    // Later calls do nothing, so any page may call this before it is built.
    static std::once_flag once;
    std::call_once(once, [] {
        zt::ui::registerControlClass("ZTComboBox", [](const zt::ui::ControlTemplate& t, QWidget* parent) -> QWidget* {
            return new ZTComboBox(t.style, parent);
        });
    });
}
