/*
 * Lets the model fill a page's combo box through a list interface, and keeps a second list with
 * the full data of each row. Rows and data must stay in step by index, so adding and clearing go
 * through this adapter rather than straight to the combo box.
 */
#include "panels/ZTComboBoxList.h"

#include <QAbstractItemView>

#include <cstdlib>

#include "gdi/text.h"

void ZTApplyLabelFont(zt::ui::ComboBox* combo, const ZTLabelFont& font)
{
    QFont f(zt::gdi::resolveFamily(font.face));
    // The height may be negative, as in a LOGFONT: -11 gives 11 pixels. Zero keeps the default
    // size.
    if (font.height != 0)
        f.setPixelSize(std::abs(font.height));
    f.setBold(font.weight >= 600);
    combo->setFont(f);
    combo->view()->setFont(f);
    zt::ui::setLabelFont(combo, zt::gdi::isLabelFace(font.face));
}

void ZTComboBoxList::ResetContent()
{
    // Both lists are emptied together; data left over would be read for the new rows.
    combo_->resetContent();
    data_.clear();
}

int ZTComboBoxList::AddString(const std::string& text, ZTItemData data)
{
    // Unsorted lists only: every row goes to the end, so the data stays in step with the rows.
    const int index = combo_->addString(text, data.IsChannel() ? 0 : data.code);
    if (index < 0)
        return index;
    data_.insert(data_.begin() + index, data);
    return index;
}

void ZTComboBoxList::SetCurSel(int index) { combo_->setCurSel(index); }
int ZTComboBoxList::GetCurSel() const { return combo_->getCurSel(); }
int ZTComboBoxList::GetCount() const { return combo_->getCount(); }
std::string ZTComboBoxList::GetText(int index) const { return combo_->getLBText(index); }

ZTItemData ZTComboBoxList::GetItemData(int index) const
{
    // An index out of range, such as -1 for no selection, gives a default item.
    return (index >= 0 && index < static_cast<int>(data_.size())) ? data_[static_cast<size_t>(index)] : ZTItemData{};
}

void ZTComboBoxList::SetLabelFont(const ZTLabelFont& font) { ZTApplyLabelFont(combo_, font); }
