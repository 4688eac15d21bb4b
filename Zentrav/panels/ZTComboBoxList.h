#pragma once
// A page's drop-down list as the model fills it (IZTComboList): the model's list fillers write
// into the page's own combo box, and each row keeps its ZTItemData beside it (a plain code, such
// as a sample-rate table index). The adapter does not own the combo box; it must not outlive it.
// GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <string>
#include <vector>

#include "model/ZTComboList.h"
#include "ui/controls.h"
#endif

// Gives a combo box (and its drop-down) the application's label font.
void ZTApplyLabelFont(zt::ui::ComboBox* combo, const ZTLabelFont& font);

class ZTComboBoxList : public IZTComboList {
public:
    explicit ZTComboBoxList(zt::ui::ComboBox* combo) : combo_(combo) {}

    zt::ui::ComboBox* GetComboBox() const { return combo_; }

    void ResetContent() override;
    int AddString(const std::string& text, ZTItemData data) override;
    void SetCurSel(int index) override;
    int GetCurSel() const override;
    int GetCount() const override;
    std::string GetText(int index) const override;
    ZTItemData GetItemData(int index) const override;
    void SetLabelFont(const ZTLabelFont& font) override;

private:
    zt::ui::ComboBox* combo_;
    std::vector<ZTItemData> data_;
};
