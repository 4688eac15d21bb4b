// The advanced trigger dialog on simulated boards, driven through its controls: the rows it builds
// from the engines, Add and Remove limits, the level spin on a unipolar input, a channel the card
// does not have, what OK writes and that Cancel writes nothing, the impedance mapping shared by
// column, box and board, and what the list draws.
#include <QAbstractButton>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trigger_fixture.h"

#include "gdi/types.h"
#include "panels/ZTAdvTrigConf.h"
#include "ui/imagelist.h"

using namespace trigtest;
using namespace advtrig;

namespace {

// Boots a simulated card from a profile text, opens the dialog on it and keeps pointers to the
// list, source combo and level spin. Those three belong to the dialog and are valid only until it
// is replaced or closed, so OpenDialog binds them again each time.
class AdvTrigDialog : public CardFixture {
protected:
    void Open(const std::string& profile)
    {
        Boot(profile);
        // A failed ASSERT returns only from the function it stands in. Open therefore checks after
        // Boot, and each test checks again after Open, before it touches list, combo or spin.
        if (HasFatalFailure())
            return;
        OpenDialog();
    }
    void OpenDialog()
    {
        // Works on the card already booted, so a test can open a second dialog and see what the
        // first one stored.
        dialog = std::make_unique<ZTAdvTrigConf>(card.get());
        ASSERT_TRUE(dialog->create()) << dialog->createError();
        dialog->show();
        ProcessAll();
        list = dialog->bind<zt::ui::ListView>(kList);
        combo = dialog->bind<zt::ui::ComboBox>(kSource);
        spin = dialog->bind<zt::ui::UpDown>(kSpin);
        ASSERT_TRUE(list && combo && spin);
    }
    void Close() override
    {
        // The dialog was given a raw pointer to the card, so it goes before the base class closes.
        dialog.reset();
        CardFixture::Close();
    }

    void ClickRow(int row)
    {
        // The click goes to the viewport because that is where an item view takes mouse input and
        // what itemRect is measured in.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->itemRect(row).center());
        ProcessAll();
    }
    void Click(std::uint32_t id)
    {
        auto* b = qobject_cast<QAbstractButton*>(dialog->item(id));
        ASSERT_NE(b, nullptr) << id;
        // QAbstractButton::click does nothing on a disabled button. Without this check a test
        // would go on as though the click had worked.
        ASSERT_TRUE(b->isEnabled()) << id;
        b->click();
        ProcessAll();
    }
    void Choose(const std::string& text) { EXPECT_TRUE(ChooseText(combo, text)) << text; }
    std::vector<std::string> Row(int r) const
    {
        std::vector<std::string> out;
        // Column 0 is left out, so index 0 of the result is the source, followed by level, range,
        // coupling and impedance.
        for (int c = 1; c < 6; ++c)
            out.push_back(list->itemText(r, c));
        return out;
    }
    bool Enabled(std::uint32_t id) const { return dialog->isItemEnabled(zt::ui::ControlId{id}); }
    std::string Text(std::uint32_t id) const { return dialog->itemText(zt::ui::ControlId{id}); }

    std::unique_ptr<ZTAdvTrigConf> dialog;
    zt::ui::ListView* list = nullptr;
    zt::ui::ComboBox* combo = nullptr;
    zt::ui::UpDown* spin = nullptr;
};

// Block i goes under the heading for trigger i + 1, as the profile counts from 1 and Block() from
// 0. Each block must end with a newline, or the next heading would run on in its last line.
// Settings for the card itself go before this text, ahead of the first heading.
std::string Engines(const std::vector<std::string>& blocks)
{
    std::string text;
    for (size_t i = 0; i < blocks.size(); ++i)
        text += "[system 1 trigger " + std::to_string(i + 1) + "]\n" + blocks[i];
    return text;
}

TEST_F(AdvTrigDialog, RowsFromTheEnginesWithASource)
{
    Open(Profile(2, 3,
                 Engines({"source = 2\nlevel = 25\ncondition = 0\n", "source = 0\n",
                          "source = -1\next_range = 10000\next_coupling = 2\next_impedance = 50\n"})));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(dialog->windowTitle(), "Advanced triggering setup");
    // The second engine has source 0 and gets no row, so row 1 shows the third engine: row and
    // engine numbers can differ when the dialog opens.
    ASSERT_EQ(list->itemCount(), 2);
    EXPECT_EQ(list->selectedRow(), 0);
    // The first engine names no range, coupling or impedance and shows the defaults. A bipolar
    // range of 2000 mV reads as plus or minus half of it, 1.0 V. The literal is split after \xB1
    // because a hex escape takes in every hex digit that follows, the 1 included.
    EXPECT_EQ(Row(0), (std::vector<std::string>{"Ch 02", "25.0 %", "\xB1" "1.0 V", "DC", "1 MOhm"}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"External 1", "0.00 %", "\xB1" "5.0 V", "AC", "50 Ohm"}));
    // The members are source, condition, level, range in mV, coupling and impedance in ohms.
    // Condition 0 is the falling slope, checked again on the radio below; coupling 2 is AC.
    EXPECT_EQ(dialog->GetRows()[0], (ZTEngineRow{2, 0, 25, 2000, 1, 1000000}));
    EXPECT_EQ(dialog->GetRows()[1], (ZTEngineRow{-1, 1, 0, 10000, 2, 50}));
    // The first engine's choices, its source selected; the external boxes only for an external source.
    EXPECT_EQ(ComboTexts(combo), (std::vector<std::string>{"Channel 1", "Channel 2", "External 1", "Disabled"}));
    EXPECT_EQ(combo->getLBText(combo->getCurSel()), "Channel 2");
    EXPECT_FALSE(Enabled(kRange));
    EXPECT_EQ(dialog->isItemChecked(zt::ui::ControlId{kSlopeFalling}), 1);
    EXPECT_EQ(spin->getPos(), 25);
    EXPECT_EQ(Text(kLevelText), "25.0 %");

    ClickRow(1);
    EXPECT_TRUE(Enabled(kRange));
    EXPECT_EQ(Text(kRange), ">5V");
    EXPECT_EQ(Text(kCoupling), "AC");
    EXPECT_EQ(Text(kImpedance), "50");
    EXPECT_EQ(dialog->isItemChecked(zt::ui::ControlId{kImpedance}), 1);
    EXPECT_EQ(dialog->helpContext(), 0x20078u);
}

TEST_F(AdvTrigDialog, AddAndRemoveKeepBetweenOneRowAndTheEngineCount)
{
    // Three engines but one source, so the dialog opens with a single row: the lower limit, where
    // Remove is off.
    Open(Profile(2, 3, Engines({"source = 1\n", "source = 0\n", "source = 0\n"})));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Enabled(kAdd));
    EXPECT_FALSE(Enabled(kRemove));
    Click(kAdd);
    EXPECT_EQ(list->itemCount(), 2);
    EXPECT_EQ(list->selectedRow(), 1);
    EXPECT_EQ(Row(1), (std::vector<std::string>{"Disabled", "----", "----", "----", "----"}));
    EXPECT_FALSE(Enabled(kSlopeRising)); // a disabled row has no slope or level
    EXPECT_TRUE(Enabled(kRemove));
    Click(kAdd);
    // Three rows for three engines is the upper limit. Two removals then lead back to the lower
    // one, and Remove switches off again.
    EXPECT_EQ(list->itemCount(), 3);
    EXPECT_FALSE(Enabled(kAdd));
    Click(kRemove);
    Click(kRemove);
    EXPECT_EQ(list->itemCount(), 1);
    EXPECT_FALSE(Enabled(kRemove));
    EXPECT_TRUE(Enabled(kAdd));
    EXPECT_EQ(list->selectedRow(), 0);
}

TEST_F(AdvTrigDialog, UnipolarExternalRowCannotGoBelowZero)
{
    Open(Profile(2, 2, "unipolar = present\n" + Engines({"source = -1\n", "source = 0\n"})));
    ASSERT_FALSE(HasFatalFailure());
    // A unipolar input shows its whole range, +2.0 V for 2000 mV, where a bipolar one would show
    // half of it with both signs.
    EXPECT_EQ(Text(kRange), "+2.0V");
    EXPECT_EQ(Row(0)[2], "+2.0 V");
    // Zero is the spin's lower end here, so the step is refused and neither the position nor the
    // row moves. One step up is one percent.
    EXPECT_FALSE(spin->stepDown());
    EXPECT_EQ(spin->getPos(), 0);
    EXPECT_EQ(dialog->GetRows()[0].level, 0);
    EXPECT_TRUE(spin->stepUp());
    EXPECT_EQ(spin->getPos(), 1);
    EXPECT_EQ(dialog->GetRows()[0].level, 1);
    EXPECT_EQ(Row(0)[1], "1.00 %");
    EXPECT_EQ(Text(kLevelText), "1.00 %");
    // The button has to reach the stored row as well as the list's text.
    Click(kZero);
    EXPECT_EQ(dialog->GetRows()[0].level, 0);
    EXPECT_EQ(Row(0)[1], "0.00 %");
}

TEST_F(AdvTrigDialog, ChannelTheCardDoesNotHaveBecomesADisabledRow)
{
    Open(Profile(2, 2, Engines({"source = 1\n", "source = 2\n"})));
    ASSERT_FALSE(HasFatalFailure());
    ClickRow(1);
    // The combo offers only sources the card has, so the test adds an entry whose value, 9, is
    // beyond the two channels.
    const int bogus = combo->addString("Channel 9", 9);
    combo->setCurrentIndex(bogus);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the test emits it to
    // make the dialog react.
    emit combo->activated(bogus);
    ProcessAll();
    EXPECT_EQ(dialog->GetRows()[1].source, 0);
    EXPECT_EQ(Row(1)[0], "Disabled");
    dialog->onOK();
    EXPECT_EQ(Block(0).source, 1);
    // Engine 2 held channel 2 before; the rejected choice overwrites it with 0 and does not leave
    // the old source in place.
    EXPECT_EQ(Block(1).source, 0);
}

TEST_F(AdvTrigDialog, OkWritesRowIIntoEngineIAndDisablesTheRest)
{
    Open(Profile(4, 4, Engines({"source = 1\n", "source = 2\n", "source = 3\n", "source = 4\n"})));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(list->itemCount(), 4);
    // Removed from the bottom up, so the index of the next row to go does not shift.
    ClickRow(3);
    Click(kRemove);
    ClickRow(2);
    Click(kRemove);
    ASSERT_EQ(list->itemCount(), 2);
    // Row 1 becomes the external input, falling, at +30 %.
    ClickRow(1);
    Choose("External");
    Click(kSlopeFalling);
    // This engine's block gives no level, so it starts at 0 and thirty steps of one percent make
    // 30.
    for (int i = 0; i < 30; ++i)
        spin->stepUp();
    // One click takes the range from the default 2000 mV to the 10000 mV expected below.
    Click(kRange);
    dialog->onOK();
    EXPECT_EQ(Block(0).source, 1);
    EXPECT_EQ(Block(1).source, -1);
    EXPECT_EQ(Block(1).condition, 0u);
    EXPECT_EQ(Block(1).level, 30);
    EXPECT_EQ(Block(1).extRangeMv, 10000u);
    // Engines 3 and 4 had channels 3 and 4. Their rows are gone, so OK must write source 0 there
    // and not merely skip them.
    EXPECT_EQ(Block(2).source, 0);
    EXPECT_EQ(Block(3).source, 0);
    EXPECT_EQ(dialog->result(), zt::ui::kIdOk);
}

TEST_F(AdvTrigDialog, CancelAfterEditsLeavesEveryEngineUntouched)
{
    Open(Profile(2, 3, Engines({"source = 1\nlevel = 10\n", "source = -1\next_impedance = 50\n", "source = 0\n"})));
    ASSERT_FALSE(HasFatalFailure());
    // Copies taken before the first edit; the edits then touch range, coupling, impedance, slope,
    // level, an added row and two sources.
    DrevikTriggerConfig before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = Block(i);
    ClickRow(1);
    Click(kRange);
    Click(kCoupling);
    Click(kImpedance);
    Click(kSlopeFalling);
    spin->stepUp();
    Click(kAdd);
    Choose("Channel 2");
    ClickRow(0);
    Choose("Disabled");
    Click(zt::ui::kIdCancel);
    EXPECT_EQ(dialog->result(), zt::ui::kIdCancel);
    for (int i = 0; i < 3; ++i) {
        const DrevikTriggerConfig after = Block(i);
        // Comparing the bytes of the whole block also covers fields the dialog's controls do not
        // show.
        EXPECT_EQ(std::memcmp(&before[i], &after, sizeof after), 0) << "engine " << i;
    }
}

TEST_F(AdvTrigDialog, ImpedanceShowsAndStoresOneValueInColumnBoxAndBoard)
{
    // high is the value the unchecked box stands for: 1000 on a card that lists it, otherwise
    // 1000000. The checked box means 50 on both.
    struct Case {
        const char* name;
        std::string impedances;
        uint32_t high;
        const char* caption;
        const char* column;
    } cases[] = {{"with high Z", "impedances = 50, 1000\n", 1000, "Hi Z", "Hi Z"},
                 {"without high Z", "impedances = 50, 1000000\n", 1000000, "1M", "1 MOhm"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(Profile(2, 2, c.impedances + Engines({"source = -1\next_impedance = 50\n", "source = 0\n"})));
        ASSERT_FALSE(HasFatalFailure());
        ClickRow(0);
        // The engine starts at 50 ohms, so one click leads to the card's high value, and the
        // caption, check mark, column and stored block must all agree on it.
        Click(kImpedance);
        EXPECT_EQ(Text(kImpedance), c.caption);
        EXPECT_EQ(dialog->isItemChecked(zt::ui::ControlId{kImpedance}), 0);
        EXPECT_EQ(Row(0)[4], c.column);
        dialog->onOK();
        EXPECT_EQ(Block(0).extImpedance, c.high);
        // Opened again, the stored value reads the same.
        OpenDialog();
        ClickRow(0);
        EXPECT_EQ(Row(0)[4], c.column);
        EXPECT_EQ(Text(kImpedance), c.caption);
        EXPECT_EQ(dialog->isItemChecked(zt::ui::ControlId{kImpedance}), 0);
    }
}

TEST_F(AdvTrigDialog, SharedChannelsLeaveOnlyTheOtherRowsLists)
{
    // Two boards of two channels, engines shared by all channels, two engines per channel.
    Open(Profile(4, 4,
                 "boards = 2\ntrigger_kind = 1\ntrigger_engines = 2\nengines_per_channel = 2\n" +
                     Engines({"source = 1\n", "source = 1\n", "source = 2\n", "source = 0\n"})));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(card->GetTriggerType(), TRIGGER_TYPE_ADVANCED);
    // Three of the four engines have a source, hence three rows.
    ASSERT_EQ(list->itemCount(), 3);
    ClickRow(2);
    // Channel 1 already fills its two engines through rows 0 and 1, so row 2 is not offered it.
    // Row 0 still is, because it is one of the two users.
    EXPECT_EQ(ComboTexts(combo), (std::vector<std::string>{"Channel 2", "Channel 3", "Channel 4", "External 1", "External 2",
                                                      "Disabled"}));
    ClickRow(0);
    EXPECT_EQ(ComboTexts(combo).front(), "Channel 1");
    EXPECT_EQ(combo->getLBText(combo->getCurSel()), "Channel 1");
}

TEST_F(AdvTrigDialog, ListDrawsEachRowsImage)
{
    // Images 0, 1 and 2 in three plain colours stand for the application's small images.
    zt::ui::ImageList images;
    images.Create(16, 16, zt::gdi::RGB(255, 255, 255));
    const QColor colours[] = {QColor(200, 0, 0), QColor(0, 160, 0), QColor(0, 0, 200)};
    for (const QColor& c : colours) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(c);
        images.Add(image);
    }
    ZTAdvTrigConf::SetRowImages(&images);
    Open(Profile(2, 3, Engines({"source = 1\ncondition = 1\n", "source = 2\ncondition = 0\n", "source = 0\n"})));
    // The static pointer is cleared before the assertion below can leave the test, so it never
    // outlasts the local image list.
    ZTAdvTrigConf::SetRowImages(nullptr);
    ASSERT_FALSE(HasFatalFailure());
    // Adds the disabled row. The rows are now rising, falling and disabled, which must draw images
    // 0, 1 and 2, so colours[r] is the colour expected in row r.
    Click(kAdd);
    ClickRow(0);
    // Unselected, every row shows its image untinted.
    list->clearSelection();
    ProcessAll();
    const QImage drawn = list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int r = 0; r < 3; ++r) {
        // Cut to the grabbed picture, since pixel() must not be asked for a point outside it.
        const QRect row = list->itemRect(r).intersected(drawn.rect());
        int hits = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x < row.left() + 40 && x < drawn.width(); ++x)
            {
                // The focused row may lay a light tint over its image.
                const QColor p(drawn.pixel(x, y));
                // The three colour differences are summed before the comparison, which adds 0 or 1
                // to hits. The limit of 60 allows a light tint but cannot confuse two images: the
                // closest pair, red and green or green and blue, is 200 + 160 = 360 apart.
                hits += std::abs(p.red() - colours[r].red()) + std::abs(p.green() - colours[r].green()) +
                            std::abs(p.blue() - colours[r].blue()) <
                        60;
            }
        // A 16 by 16 image has 256 pixels, so 50 leaves room for clipping and still rules out
        // stray matches.
        EXPECT_GT(hits, 50) << "row " << r;
    }
    EXPECT_EQ(Row(0)[2], "\xB1" "1.0 V");
}

} // namespace
