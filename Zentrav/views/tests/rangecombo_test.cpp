// A channel's input-range list in a real combo box: the model's '>' reaches the screen as the
// plus-minus sign the label font draws.
#include "model/ZTChannel.h"
#include "model/ZTComboList.h"
#include "win/pages.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QVariant>

#include <cstdio>
#include <string_view>

#include "gdi/text.h"
#include "ui/controls.h"

namespace {

// The panels' way of handing a combo box to the model.
class ComboAdapter : public IZTComboList {
public:
    explicit ComboAdapter(zt::ui::ComboBox& box) : box_(box) {}
    void ResetContent() override { box_.resetContent(); }
    // A list in the label font shows the model's text with the label convention, as the panels'
    // lists do.
    int AddString(const std::string& text, ZTItemData data) override
    {
        if (!zt::ui::hasLabelFont(&box_))
            return box_.addString(text, data.code);
        box_.addItem(zt::gdi::labelText(std::string_view(text)), QVariant::fromValue<qlonglong>(data.code));
        return box_.count() - 1;
    }
    void SetCurSel(int index) override { box_.setCurSel(index); }
    int GetCurSel() const override { return box_.getCurSel(); }
    int GetCount() const override { return box_.getCount(); }
    std::string GetText(int index) const override { return box_.getLBText(index); }
    ZTItemData GetItemData(int index) const override { return ZTItemData::Code(box_.getItemData(index)); }
    void SetLabelFont(const ZTLabelFont&) override { zt::ui::setLabelFont(&box_, true); }

private:
    zt::ui::ComboBox& box_;
};

// A channel over one range entry whose driver text holds the plus-minus byte.
class OneRangeChannel : public ZTChannel {
public:
    OneRangeChannel()
    {
        auto* e = static_cast<InputRangeEntry*>(zt::win::commitPages(1, sizeof(InputRangeEntry)));
        e->millivolts = 100;
        std::snprintf(e->text, sizeof e->text, "%s", "\xB1" "50 mV");
        e->flags = 0x0001;
        m_rangeTables = std::make_shared<ZTRangeTables>();
        m_rangeTables->tables.push_back({0, 1, e});
        m_currentRange = e;
        m_impedance = 1000000;
        m_coupling = 1;
    }
};

QImage Render(QWidget& w)
{
    w.resize(160, 28);
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    w.render(&image);
    return image;
}

TEST(RangeCombo, ThePlusMinusSignIsDrawnByTheLabelFont)
{
    OneRangeChannel channel;
    zt::ui::ComboBox filled;
    ComboAdapter adapter(filled);
    // The label font comes from the card services, which a test program does not have: the list
    // is put in the label font first.
    adapter.SetLabelFont(ZTLabelFont{});
    channel.FillRangeComboBox(&adapter);
    ASSERT_EQ(filled.getCount(), 1);
    EXPECT_EQ(filled.getItemData(0), 0);
    EXPECT_EQ(filled.getCurSel(), 0);

    // The same text written with the glyph itself, in the face the label font is drawn with.
    zt::ui::ComboBox reference;
    reference.setFont(filled.font());
    reference.addItem(QString::fromUtf8("\u00B150 mV"));
    reference.setCurrentIndex(0);
    const QImage a = Render(filled);
    const QImage b = Render(reference);
    EXPECT_EQ(a, b);
    // And not what the bare '>' would show.
    zt::ui::ComboBox bare;
    bare.setFont(filled.font());
    bare.addItem(QStringLiteral(">50 mV"));
    bare.setCurrentIndex(0);
    EXPECT_NE(a, Render(bare));
}

} // namespace
