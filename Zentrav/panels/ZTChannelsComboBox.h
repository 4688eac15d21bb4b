#pragma once
// The channel chooser of the trigger source page and the math-channel pane: an owner-drawn,
// unsorted drop-down list that the model fills through IZTComboList (ZTTrigger::FillSourceComboBox
// and the like). Each row keeps its ZTItemData beside it (a channel, or a plain code such as -1
// for "External" and 0 for "Disable") and shows the text it was added with; a code is never taken
// for a channel. Rows are 12 pixels high, drawn on one line, vertically centred, without mnemonic
// prefixes, in the colours of the row's state. GUI thread only.

// moc does not follow these: it cannot parse the C++20 standard headers.
#ifndef Q_MOC_RUN
#include <string>
#include <vector>

#include "model/ZTComboList.h"
#include "ui/controls.h"
#endif

class QPainter;

class ZTChannelsComboBox : public zt::ui::ComboBox, public IZTComboList {
    Q_OBJECT
public:
    static constexpr int kItemHeight = 12;

    explicit ZTChannelsComboBox(QWidget* parent = nullptr);

    // IZTComboList.
    void ResetContent() override;
    int AddString(const std::string& text, ZTItemData data) override;
    void SetCurSel(int index) override;
    int GetCurSel() const override;
    int GetCount() const override;
    std::string GetText(int index) const override;
    ZTItemData GetItemData(int index) const override;
    void SetLabelFont(const ZTLabelFont& font) override;

    // Draws row `index` into `rect` with the painter's pen as the text colour (nothing for an
    // index below 0 or past the end).
    void DrawItem(QPainter& painter, const QRect& rect, int index) const;

private:
    std::vector<ZTItemData> data_;
};
