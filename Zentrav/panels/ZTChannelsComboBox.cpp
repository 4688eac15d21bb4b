/*
 * Keeps a drop-down list's rows and a parallel vector of ZTItemData in step, and draws the popup
 * rows. AddString and ResetContent change list and vector together, and GetItemData reads the
 * vector by row index, so a row added or removed past them would shift the data against the rows.
 * For painting, the delegate prepares background, pen and font, then DrawItem fetches the row's
 * text from the list.
 */
#include "panels/ZTChannelsComboBox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyledItemDelegate>


#include "gdi/text.h"
#include "panels/ZTComboBoxList.h"

namespace {

// Paints the drop-down's rows through the combo box's own drawing.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(ZTChannelsComboBox* combo) : QStyledItemDelegate(combo), combo_(combo) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool selected = option.state & QStyle::State_Selected;
        // The view uses one painter for its rows, so pen and font must be put back afterwards.
        painter->save();
        painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        combo_->DrawItem(*painter, option.rect, index.row());
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only the height is fixed; the width still follows the row's content.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), ZTChannelsComboBox::kItemHeight);
    }

private:
    ZTChannelsComboBox* combo_;
};

} // namespace

ZTChannelsComboBox::ZTChannelsComboBox(QWidget* parent) : zt::ui::ComboBox(zt::ui::cs::CbsDropDownList, parent)
{
    setObjectName("ZTChannelsComboBox");
    setItemDelegate(new RowDelegate(this));
}

void ZTChannelsComboBox::ResetContent()
{
    resetContent();
    data_.clear();
}

int ZTChannelsComboBox::AddString(const std::string& text, ZTItemData data)
{
    // Unsorted: every row goes to the end, so the data vector stays in step with the rows.
    const int index = addString(text, 0);
    // A negative index means no row was added; inserting data then would address a place before
    // begin().
    if (index < 0)
        return index;
    // With three rows present the new index is 3, which equals data_.size(), so this appends.
    data_.insert(data_.begin() + index, data);
    return index;
}

void ZTChannelsComboBox::SetCurSel(int index) { setCurSel(index); }
int ZTChannelsComboBox::GetCurSel() const { return getCurSel(); }
int ZTChannelsComboBox::GetCount() const { return getCount(); }
std::string ZTChannelsComboBox::GetText(int index) const { return getLBText(index); }

ZTItemData ZTChannelsComboBox::GetItemData(int index) const
{
    // An index such as -1 yields a default-constructed item instead of an out-of-bounds read.
    return (index >= 0 && index < static_cast<int>(data_.size())) ? data_[static_cast<size_t>(index)] : ZTItemData{};
}

void ZTChannelsComboBox::SetLabelFont(const ZTLabelFont& font) { ZTApplyLabelFont(this, font); }

void ZTChannelsComboBox::DrawItem(QPainter& painter, const QRect& rect, int index) const
{
    if (index < 0 || index >= getCount())
        return;
    const std::string text = getLBText(index);
    const QString shown = zt::ui::hasLabelFont(this) ? zt::gdi::labelText(text) : QString::fromLatin1(text);
    // TextDontClip lets glyphs taller than the 12-pixel row run over its edges rather than be cut.
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, shown);
}
