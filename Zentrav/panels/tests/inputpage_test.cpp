// The input page's offset rules and its Range combo's look, from offscreen grabs.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "gdi/text.h"
#include "gdi/types.h"
#include "panels/ZTComboBox.h"
#include "panels/ZTInputPageRules.h"
#include "panels/ZTPropertyPage.h"
#include "views/ZTViewServices.h"

namespace {

TEST(InputPageRules, OffsetPercentAndMillivolts)
{
    // The percentage is taken of half the range: 100 of 2000 is 100 / 1000 = 10%. Results stop at
    // 100 either way, so 5000 of 2000 gives 100.0 and not 500.0. A zero or negative range gives
    // 0.0 instead of a division.
    const struct {
        int32_t offset;
        double range;
        const char* text;
    } texts[] = {{100, 2000, "10.0"}, {-5, 100, "-10.0"}, {5000, 2000, "100.0"}, {-5000, 2000, "-100.0"},
                 {7, 0, "0.0"},       {7, -10, "0.0"},    {0, 2000, "0.0"}};
    for (const auto& t : texts)
        EXPECT_EQ(ztinput::OffsetPercentText(t.offset, t.range), t.text) << t.offset << " " << t.range;

    // The reverse of the text rule: 10% of half of 2000 is 100.
    EXPECT_EQ(ztinput::OffsetForPercent(2000, 10.0f), 100);
    EXPECT_EQ(ztinput::OffsetForPercent(100, 21.0f), 10);  // 10.5 cut toward zero
    EXPECT_EQ(ztinput::OffsetForPercent(100, -21.0f), -10);
    EXPECT_EQ(ztinput::OffsetForPercent(0, 50.0f), 0);

    // The value is rounded to one decimal, halves away from zero, then limited. The change has a
    // spin control's sign, so -1 raises the value by 1 and 1 lowers it.
    const struct {
        float p;
        int change;
        float stepped;
    } steps[] = {{12.34f, 0, 12.3f}, {12.35f, 0, 12.4f}, {-0.05f, 0, -0.1f}, {150.0f, 0, 100.0f},
                 {20.0f, -1, 21.0f}, {20.0f, 1, 19.0f},  {100.0f, -1, 100.0f}, {-100.0f, 1, -100.0f}};
    for (const auto& s : steps)
        EXPECT_FLOAT_EQ(ztinput::StepPercent(s.p, s.change, -100.0f, 100.0f), s.stepped) << s.p << " " << s.change;
}

// The combo and the reference drawing both take their font from here, since the images are
// compared pixel by pixel.
zt::gdi::LOGFONT LabelFont()
{
    zt::gdi::LOGFONT lf;
    lf.lfHeight = 15;
    lf.setFaceName(zt::gdi::kLabelFace);
    return lf;
}

// The application font: the label face at 15 pixels.
TEST(InputPageRules, MultiChannelAggregatesAndSteps)
{
    // Checks that agree give their own value and mixed ones give 2, the third state of a check
    // box. An empty list counts as checked.
    EXPECT_EQ(ztinput::AggregateChecks({1, 1}), 1);
    EXPECT_EQ(ztinput::AggregateChecks({0, 0}), 0);
    EXPECT_EQ(ztinput::AggregateChecks({1, 0}), 2);
    EXPECT_EQ(ztinput::AggregateChecks({}), 1);
    // With differing channels a step up starts from the largest value, 20 to 21, and a step down
    // from the smallest, 5 to 4.
    EXPECT_FLOAT_EQ(ztinput::StepCommonPercent({5.0f, 20.0f}, -1, -100.0f, 100.0f), 21.0f);
    EXPECT_FLOAT_EQ(ztinput::StepCommonPercent({5.0f, 20.0f}, 1, -100.0f, 100.0f), 4.0f);
    EXPECT_FLOAT_EQ(ztinput::StepCommonPercent({100.0f}, -1, -100.0f, 100.0f), 100.0f);
    EXPECT_FLOAT_EQ(ztinput::StepCommonPercent({}, -1, -100.0f, 100.0f), 0.0f);
    // A range stays if every other list has an entry beginning with it, ignoring case: "2 V"
    // matches "2 v", and "10 V" matches "10 V (x)". The first list gives the order and spelling.
    EXPECT_EQ(ztinput::CommonRanges({"100 mV", "2 V", "10 V"}, {{"2 v", "10 V"}, {"10 V (x)", "2 V"}}),
              (std::vector<std::string>{"2 V", "10 V"}));
    EXPECT_EQ(ztinput::FindPrefix({"500 mV", "2 V"}, "2 v"), 1);
    EXPECT_EQ(ztinput::FindPrefix({"500 mV"}, "5 V"), -1);
}

// Registers itself for its lifetime and clears the registration at the end, so no pointer to a
// dead object is left for later tests.
class FontServices : public IZTViewServices {
public:
    FontServices() { ZTSetViewServices(this); }
    ~FontServices() override { ZTSetViewServices(nullptr); }
    zt::gdi::LOGFONT GetAppLogFont() const override { return LabelFont(); }
};

QColor Sys(int index)
{
    const zt::gdi::COLORREF c = zt::gdi::GetSysColor(index);
    return QColor(zt::gdi::GetRValue(c), zt::gdi::GetGValue(c), zt::gdi::GetBValue(c));
}

// An item as the combo draws it, and the same text drawn from its Unicode form in the label font.
QImage DrawnItem(const ZTComboBox& combo, int index, bool selected)
{
    // Qt leaves a new image's pixels uninitialised, so an exact match also requires DrawItem to
    // paint the whole rectangle.
    QImage image(120, 20, QImage::Format_RGB32);
    QPainter p(&image);
    combo.DrawItem(p, image.rect(), index, selected);
    return image;
}

QImage Reference(const QString& text, const QColor& back, const QColor& fore)
{
    QImage image(120, 20, QImage::Format_RGB32);
    image.fill(back);
    QPainter p(&image);
    p.setFont(ZTPropertyPage::QtFont(LabelFont()));
    p.setPen(fore);
    p.drawText(image.rect(), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
}

TEST(ZTComboBoxLook, RangeTextsShowMicroAndPlusMinusInTheWindowColours)
{
    // Declared before the combo, so it is registered first and outlives it.
    FontServices fonts;
    ZTComboBox combo;
    // In stored texts '>' stands for the plus-minus sign and '<' for micro; the third item holds
    // the single-byte micro sign instead.
    combo.addString(">5 V");
    combo.addString("500 <V");
    combo.addString("500 \xB5V");
    const QColor window = Sys(zt::gdi::COLOR_WINDOW), text = Sys(zt::gdi::COLOR_WINDOWTEXT);

    // The literal is split because "\xB15" would read the 5 as part of the hex escape.
    EXPECT_EQ(DrawnItem(combo, 0, false), Reference(QString::fromUtf8("\xC2\xB1" "5 V"), window, text));
    EXPECT_EQ(DrawnItem(combo, 1, false), Reference(QString::fromUtf8("500 \xC2\xB5V"), window, text));
    // The board's own micro sign draws the same.
    EXPECT_EQ(DrawnItem(combo, 2, false), DrawnItem(combo, 1, false));
    // Selected: the highlight colours.
    EXPECT_EQ(DrawnItem(combo, 1, true),
              Reference(QString::fromUtf8("500 \xC2\xB5V"), Sys(zt::gdi::COLOR_HIGHLIGHT),
                        Sys(zt::gdi::COLOR_HIGHLIGHTTEXT)));
    // Disabled: the button face and grey text, selected or not.
    combo.setEnabled(false);
    const QImage grey = Reference(QString::fromUtf8("500 \xC2\xB5V"), Sys(zt::gdi::COLOR_BTNFACE),
                                  Sys(zt::gdi::COLOR_GRAYTEXT));
    EXPECT_EQ(DrawnItem(combo, 1, false), grey);
    EXPECT_EQ(DrawnItem(combo, 1, true), grey);
    // No item: the background alone.
    QImage empty(120, 20, QImage::Format_RGB32);
    // The combo is still disabled here, so the expected background is the button face, not the
    // window colour.
    empty.fill(Sys(zt::gdi::COLOR_BTNFACE));
    EXPECT_EQ(DrawnItem(combo, -1, false), empty);
}

} // namespace
