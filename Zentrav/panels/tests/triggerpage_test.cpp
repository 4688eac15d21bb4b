// The "Trigger" page on simulated boards, driven through its controls: which controls each source
// and capability set shows, what each click writes into the board's pending trigger block, the
// level slider and its colours, the unipolar pull-back, a refused source, the advanced mode with
// its dialog answered, the model's refreshes reaching the page, and how the page looks.
#include <QAbstractButton>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QTest>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "trigger_fixture.h"

#include "gdi/text.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "panels/ZTAdvTrigConf.h"
#include "panels/ZTChannelsComboBox.h"
#include "panels/ZTLinkControls.h"
#include "panels/ZTSystemPrprtBar.h"
#include "panels/ZTTriggerSourcePrprtDlg.h"

using namespace trigtest;
using namespace ztrig;

namespace {

// Visible() looks only at these ids, so a control missing here never shows up in the expected
// sets, whether it is visible or not.
const std::vector<std::uint32_t> kWatched = {kSource,      kLevelText, kLevelButton, kSlider,   kSlopeRising,
                                             kSlopeFalling, kRange,     kCoupling,    kImpedance, kConfigure,
                                             kAdvanced};

// The page with every board write it makes written down in order.
class RecordingPage : public ZTTriggerSourcePrprtDlg {
public:
    using ZTTriggerSourcePrprtDlg::ZTTriggerSourcePrprtDlg;
    // Filled by the overrides below before they call the base class, so a write that the board
    // refuses is listed too.
    std::vector<std::string> writes;

protected:
    // Like the other overrides, this notes the call and then passes it on, so the board is really
    // written and the base class's result reaches the page.
    void WriteDisableAll() override
    {
        writes.push_back("DisableAllTriggers");
        ZTTriggerSourcePrprtDlg::WriteDisableAll();
    }
    // A channel is noted by its name, any other source by its code, so the external input appears
    // as "Source -1".
    bool WriteSource(ZTTriggerSource s) override
    {
        writes.push_back("Source " + (s.IsChannel() ? s.channel->GetName() : std::to_string(s.code)));
        return ZTTriggerSourcePrprtDlg::WriteSource(s);
    }
    bool WriteSlope(uint32_t c) override
    {
        writes.push_back("Slope " + std::to_string(c));
        return ZTTriggerSourcePrprtDlg::WriteSlope(c);
    }
    bool WriteLevel(int p) override
    {
        writes.push_back("Level " + std::to_string(p));
        return ZTTriggerSourcePrprtDlg::WriteLevel(p);
    }
    bool WriteRange(uint32_t mv) override
    {
        writes.push_back("Range " + std::to_string(mv));
        return ZTTriggerSourcePrprtDlg::WriteRange(mv);
    }
    bool WriteCoupling(uint32_t c) override
    {
        writes.push_back("Coupling " + std::to_string(c));
        return ZTTriggerSourcePrprtDlg::WriteCoupling(c);
    }
    bool WriteImpedance(uint32_t o) override
    {
        writes.push_back("Impedance " + std::to_string(o));
        return ZTTriggerSourcePrprtDlg::WriteImpedance(o);
    }
};

// Open() boots a card and puts the page for its first trigger engine on a shown host widget; the
// tests then work the controls and compare them with Block(). Boot() starts with the virtual
// Close(), so Open() may be called again within one test: the old page is gone before its card is
// replaced.
class TriggerPage : public CardFixture {
protected:
    void Open(const std::string& profile, ZTCommandLineInfo options = {})
    {
        Boot(profile, options);
        // A failed ASSERT in Boot() leaves only Boot(), so without this check the code would go on
        // with a card that may not exist. The tests repeat the check after Open() for the same
        // reason.
        if (HasFatalFailure())
            return;
        host = std::make_unique<QWidget>();
        host->resize(400, 300);
        page = new RecordingPage(card->GetTrigger(0));
        ASSERT_TRUE(page->CreatePage(host.get())) << page->createError();
        page->show();
        host->show();
        ProcessAll();
    }
    // The page goes before its host and before the card whose trigger it works on. Deleting null
    // does nothing, so this may run before the first Open() and again from TearDown().
    void Close() override
    {
        delete page;
        page = nullptr;
        host.reset();
        CardFixture::Close();
    }

    std::set<std::uint32_t> Visible() const
    {
        std::set<std::uint32_t> out;
        for (std::uint32_t id : kWatched)
            if (page->isItemVisibleTo(zt::ui::ControlId{id}))
                out.insert(id);
        return out;
    }
    ZTChannelsComboBox* Combo() const { return page->bind<ZTChannelsComboBox>(kSource); }
    zt::ui::Slider* Slider() const { return page->bind<zt::ui::Slider>(kSlider); }
    CLabel* Label() const { return page->bind<CLabel>(kLevelText); }
    // The check covers only that the list has such an entry; whether the board accepted it must be
    // tested separately, as RefusedSourceShowsTheBoardsSourceAgain does.
    void Choose(const std::string& text) { EXPECT_TRUE(ChooseText(Combo(), text)) << text; }
    // click() does nothing on a disabled button, so a greyed control shows up as a missing change
    // on the board, not as a failure here.
    void Click(std::uint32_t id)
    {
        auto* b = qobject_cast<QAbstractButton*>(page->item(id));
        ASSERT_NE(b, nullptr) << id;
        b->click();
        ProcessAll();
    }
    std::string Text(std::uint32_t id) const { return page->itemText(zt::ui::ControlId{id}); }
    int Checked(std::uint32_t id) const { return page->isItemChecked(zt::ui::ControlId{id}); }

    std::unique_ptr<QWidget> host;
    // A raw pointer because the page is deleted by hand, in Close() or earlier by a test, which
    // must then set it to null.
    RecordingPage* page = nullptr;
};

// ---- which controls show ----------------------------------------------------------------------

TEST_F(TriggerPage, SourceAndCapabilitiesChooseTheVisibleControls)
{
    // Level and slope go with both channel and external sources. The three extra boxes need the
    // external input with its full capabilities, and "Disable" leaves the source list alone. With
    // a single plain engine, kAdvanced and kConfigure belong to none of the sets.
    const std::set<std::uint32_t> levelSlope = {kSource, kLevelText, kLevelButton, kSlider, kSlopeRising, kSlopeFalling};
    std::set<std::uint32_t> full = levelSlope;
    full.insert({kRange, kCoupling, kImpedance});
    struct Case {
        const char* name;
        std::string caps;
        const char* source;
        std::set<std::uint32_t> visible;
    } cases[] = {
        {"channel, full caps", "", "Ch 01", levelSlope},
        {"channel, level and slope", kLevelSlopeOnly, "Ch 01", levelSlope},
        {"external, full caps", "", "External", full},
        {"external, level and slope", kLevelSlopeOnly, "External", levelSlope},
        {"disabled, full caps", "", "Disable", {kSource}},
        {"disabled, level and slope", kLevelSlopeOnly, "Disable", {kSource}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Start from another source, so that the choice is a change.
        const bool fromChannel = std::string(c.source) != "Ch 01";
        // The capability keys must stand before the trigger header, since they belong to the
        // "[system 1]" section that Profile() leaves open. The "Ch 01" cases start from the
        // external source (-1), the others from channel 1.
        Open(Profile(2, 1, c.caps + "[system 1 trigger 1]\nsource = " + (fromChannel ? "1" : "-1") + "\n"));
        ASSERT_FALSE(HasFatalFailure());
        Choose(c.source);
        EXPECT_EQ(Visible(), c.visible);
        // Re-reading the page from the board shows the same.
        page->UpdateControls();
        EXPECT_EQ(Visible(), c.visible);
    }
}

TEST_F(TriggerPage, AdvancedBoxOnlyForSeveralEnginesOrAnAdvancedType)
{
    struct Case {
        const char* name;
        std::string profile;
        bool shown;
    } cases[] = {
        {"one engine, plain", Profile(2, 1), false},
        {"two engines", Profile(2, 2), true},
        {"one engine, type 100", Profile(4, 1, "boards = 2\ntrigger_kind = 2\ntrigger_engines = 1\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(c.profile);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(page->isItemVisibleTo(zt::ui::ControlId{kAdvanced}), c.shown);
        // The expected value comes from the case's name, so renaming a case can change what is
        // tested.
        EXPECT_EQ(card->IsTriggerType100Or101(), std::string(c.name).find("type 100") != std::string::npos);
    }
}

// ---- clicks and the board ---------------------------------------------------------------------

TEST_F(TriggerPage, ExternalInputBoxesWriteThePendingTriggerBlock)
{
    // The profile starts at the second value of each box, so the first click leads to 2000 mV or
    // DC and the second one back to 10000 mV or AC.
    const std::string external = "[system 1 trigger 1]\nsource = -1\next_range = 10000\next_coupling = 2\nlevel = 25\n";
    Open(Profile(2, 1, external));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Text(kRange), ">5V");
    EXPECT_EQ(Checked(kRange), 0);

    // The range: each click writes the block and reads the level again (a percentage of the range).
    struct RangeStep {
        const char* caption;
        uint32_t mv;
        int level;
    } ranges[] = {{">1V", 2000, 40}, {">5V", 10000, -15}};
    for (const RangeStep& r : ranges) {
        // The level is changed in the pending configuration, past the page. The slider can
        // therefore stand at -40 after the first click only if the page read the level again.
        card->GetControl()->GetPendingConfig().SetTriggerLevel(1, r.level);
        Click(kRange);
        EXPECT_EQ(Text(kRange), r.caption);
        EXPECT_EQ(Block(0).extRangeMv, r.mv);
        EXPECT_EQ(Slider()->getPos(), -r.level) << r.caption;
    }

    // The member pointer names the field of the trigger block that the box must change, so a
    // further box needs only another row.
    struct Step {
        std::uint32_t box;
        const char* caption;
        uint32_t DrevikTriggerConfig::*field;
        uint32_t value;
    } couplings[] = {{kCoupling, "DC", &DrevikTriggerConfig::extCoupling, 1},
                     {kCoupling, "AC", &DrevikTriggerConfig::extCoupling, 2}};
    for (const Step& s : couplings) {
        Click(s.box);
        EXPECT_EQ(Text(s.box), s.caption);
        EXPECT_EQ(Block(0).*s.field, s.value);
    }
}

// The box switches between 50 ohms, shown as checked, and the other impedance in the profile. The
// caption depends on that value: 1000 reads "Hi Z", 1000000 reads "1M". A second click must bring
// 50 back.
TEST_F(TriggerPage, ImpedanceLeaves50ForTheBoardsHighImpedance)
{
    struct Case {
        const char* name;
        std::string impedances;
        const char* caption;
        uint32_t ohms;
    } cases[] = {{"with high Z", "impedances = 50, 1000\n", "Hi Z", 1000},
                 {"without high Z", "impedances = 50, 1000000\n", "1M", 1000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(Profile(2, 1, c.impedances + "[system 1 trigger 1]\nsource = -1\next_impedance = 50\n"));
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(Text(kImpedance), "50");
        EXPECT_EQ(Checked(kImpedance), 1);
        Click(kImpedance);
        EXPECT_EQ(Text(kImpedance), c.caption);
        EXPECT_EQ(Block(0).extImpedance, c.ohms);
        Click(kImpedance);
        EXPECT_EQ(Text(kImpedance), "50");
        EXPECT_EQ(Block(0).extImpedance, 50u);
    }
}

// Condition 1 is the rising slope and 0 the falling one. The level button takes the level from 30
// to 0, and the slider must follow.
TEST_F(TriggerPage, SlopeButtonsAndLevelButton)
{
    Open(Profile(2, 1, "[system 1 trigger 1]\nsource = 1\ncondition = 1\nlevel = 30\n"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Checked(kSlopeRising), 1);
    Click(kSlopeFalling);
    EXPECT_EQ(Block(0).condition, 0u);
    Click(kSlopeRising);
    EXPECT_EQ(Block(0).condition, 1u);
    Click(kLevelButton);
    EXPECT_EQ(Block(0).level, 0);
    EXPECT_EQ(Slider()->getPos(), 0);
}

// ---- the level --------------------------------------------------------------------------------

TEST_F(TriggerPage, SliderFollowsTheLevelUpsideDownAndWritesItBack)
{
    Open(Profile(2, 1, "[system 1 trigger 1]\nsource = 1\nlevel = 30\n"));
    ASSERT_FALSE(HasFatalFailure());
    zt::ui::Slider* slider = Slider();
    // The slider holds the negated level in percent, so level 30 is position -30. Code that moves
    // between the two must change the sign each way.
    EXPECT_EQ(slider->getPos(), -30);
    EXPECT_EQ(slider->minimum(), -100);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->pageStep(), 10);
    EXPECT_EQ(slider->tickInterval(), 10);

    // Page down from 0 (code 3) moves to 10: level -10.
    card->GetTrigger(0)->SetLevel(0);
    // SetLevel changes the model; UpdateLevel makes the page read it. The page step must start
    // from 0: from the old position -30 it would end at -20, which is level 20.
    page->UpdateLevel();
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ProcessAll();
    EXPECT_EQ(slider->getPos(), 10);
    EXPECT_EQ(Block(0).level, -10);
    EXPECT_EQ(Label()->text().toStdString(), "-10.0 %");

    // The sign of the level chooses the label's colour: red below zero, green at zero, blue above.
    struct Colour {
        int level;
        zt::gdi::COLORREF colour;
    } colours[] = {{-35, zt::gdi::RGB(255, 0, 0)}, {0, zt::gdi::RGB(0, 128, 0)}, {10, zt::gdi::RGB(0, 0, 255)}};
    for (const Colour& c : colours) {
        card->GetTrigger(0)->SetLevel(c.level);
        page->UpdateLevel();
        EXPECT_EQ(Label()->GetTextColor(), c.colour) << c.level;
        EXPECT_EQ(slider->getPos(), -c.level);
    }
}

// Positive slider positions are negative levels, so drag(20) asks for -20 % and both board and
// slider must end at 0. drag(-20) asks for +20 % and must pass unchanged, which shows that only
// the negative side is cut off.
TEST_F(TriggerPage, UnipolarExternalInputNeverTakesANegativeLevel)
{
    Open(Profile(2, 1, "unipolar = present\n[system 1 trigger 1]\nsource = -1\n"));
    ASSERT_FALSE(HasFatalFailure());
    zt::ui::Slider* slider = Slider();
    // Setting the slider down, moving it and letting it go gives the pressed, moved and released
    // signals of a real mouse drag, unlike a plain setValue.
    auto drag = [&](int position) {
        slider->setSliderDown(true);
        slider->setSliderPosition(position);
        slider->setSliderDown(false);
        ProcessAll();
    };
    drag(20); // -20 %
    EXPECT_EQ(Block(0).level, 0);
    EXPECT_EQ(slider->getPos(), 0);
    drag(-20); // +20 %
    EXPECT_EQ(Block(0).level, 20);
    EXPECT_EQ(slider->getPos(), -20);
    // Paging below 0 is pulled back as well.
    card->GetTrigger(0)->SetLevel(0);
    page->UpdateLevel();
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ProcessAll();
    EXPECT_EQ(slider->getPos(), 0);
    EXPECT_EQ(Block(0).level, 0);
}

// The choice is in the list, so the refusal comes only when the source is written. The page must
// then go back to what the board holds, source -1, rather than keep showing the operator's choice.
TEST_F(TriggerPage, RefusedSourceShowsTheBoardsSourceAgain)
{
    // A digital board cannot trigger on its channels.
    ZTCommandLineInfo options;
    options.digital = 1;
    Open(Profile(2, 1, "type = 11\n[system 1 trigger 1]\nsource = -1\n"), options);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Combo()->GetText(Combo()->GetCurSel()), "External");
    Choose("Ch 01");
    EXPECT_EQ(Block(0).source, -1);
    EXPECT_EQ(Combo()->GetText(Combo()->GetCurSel()), "External");
    // On this digital board the range box stays hidden even with the external input as source.
    EXPECT_FALSE(page->isItemVisibleTo(zt::ui::ControlId{kRange}));
}

// ---- advanced mode ----------------------------------------------------------------------------

TEST_F(TriggerPage, AdvancedTriggeringConfirmedShowsOnlyTheBoxAndConfigure)
{
    Open(Profile(2, 2, "[system 1 trigger 1]\nsource = -1\n"));
    ASSERT_FALSE(HasFatalFailure());
    // The answer must be armed before the click: the dialog runs its own event loop inside
    // click(), which does not return until the dialog is closed.
    WhenModal<ZTAdvTrigConf>([](ZTAdvTrigConf* d) { d->onOK(); });
    Click(kAdvanced);
    EXPECT_TRUE(page->IsAdvancedMode());
    EXPECT_EQ(Visible(), (std::set<std::uint32_t>{kAdvanced, kConfigure}));
    // Reading the board again must not end the advanced mode or bring the single-engine controls
    // back.
    page->UpdateControls();
    EXPECT_EQ(Visible(), (std::set<std::uint32_t>{kAdvanced, kConfigure}));
    EXPECT_EQ(Checked(kAdvanced), 1);

    // "Configure ..." opens the dialog again; its answer changes nothing on the page.
    bool opened = false;
    // The flag proves that the dialog came up. Without it the test would also pass if the button
    // did nothing.
    WhenModal<ZTAdvTrigConf>([&](ZTAdvTrigConf* d) {
        opened = true;
        d->onCancel();
    });
    Click(kConfigure);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(page->IsAdvancedMode());
}

// Cancelling first disables all engines, which clears engine 2 (source 2), and then sets up engine
// 1 again from its source, slope, range, impedance and coupling. The level comes last and is
// written as 0, not as the 40 of the profile.
TEST_F(TriggerPage, AdvancedTriggeringCancelledWritesTheSingleEngineBackInOrder)
{
    Open(Profile(2, 2,
                 "[system 1 trigger 1]\nsource = -1\nlevel = 40\ncondition = 0\next_range = 2000\n"
                 "ext_impedance = 50\next_coupling = 1\n[system 1 trigger 2]\nsource = 2\n"));
    ASSERT_FALSE(HasFatalFailure());
    // Drops whatever was written while the page opened, so that the list holds only what the click
    // causes.
    page->writes.clear();
    WhenModal<ZTAdvTrigConf>([](ZTAdvTrigConf* d) { d->onCancel(); });
    Click(kAdvanced);
    EXPECT_EQ(page->writes, (std::vector<std::string>{"DisableAllTriggers", "Source -1", "Slope 0", "Range 2000",
                                                      "Impedance 50", "Coupling 1", "Level 0"}));
    EXPECT_FALSE(page->IsAdvancedMode());
    EXPECT_EQ(Checked(kAdvanced), 0);
    EXPECT_FALSE(page->isItemVisibleTo(zt::ui::ControlId{kConfigure}));
    EXPECT_TRUE(page->isItemVisibleTo(zt::ui::ControlId{kSource}));
    EXPECT_EQ(Block(0).source, -1);
    EXPECT_EQ(Block(0).level, 0);
    EXPECT_EQ(Block(1).source, 0); // every other engine is disabled
}

// ---- the model reaching the page --------------------------------------------------------------

TEST_F(TriggerPage, ModelRefreshesReachThePage)
{
    Open(Profile(4, 1, "[system 1 trigger 1]\nsource = 1\n"));
    ASSERT_FALSE(HasFatalFailure());
    // The trigger knows its page through this pointer, and the changes below reach the page by it.
    // The cast gives the interface part of the page, the type that GetSourcePage() returns.
    ASSERT_EQ(card->GetTrigger(0)->GetSourcePage(), static_cast<IZTTriggerSourcePage*>(page));

    // Two of four channels sample: the list holds what can trigger then.
    ASSERT_TRUE(card->SetMode(2, 0));
    EXPECT_EQ(ComboTexts(Combo()), (std::vector<std::string>{"Ch 01", "Ch 03", "External", "Disable"}));

    // A range change of the source channel reads the level again.
    card->GetControl()->GetPendingConfig().SetTriggerLevel(1, 55);
    ZTChannel* ch1 = card->GetChannel(0);
    ASSERT_GT(ch1->GetInputRange(), 100.0);
    ASSERT_TRUE(ch1->SetRangeIndex(0));
    EXPECT_EQ(Slider()->getPos(), -55);

    // The left bar's slope command changes the slope and asks the source page to re-read.
    card->ToggleTriggerSlope(card->GetTrigger(0));
    card->GetTrigger(0)->GetSourcePage()->UpdateControls();
    EXPECT_EQ(Checked(kSlopeFalling), 1);
    EXPECT_EQ(Checked(kSlopeRising), 0);
}

TEST_F(TriggerPage, SystemBarCarriesTheRealPageAndTheRestoreFlag)
{
    Open(Profile(4, 2, "[system 1 trigger 1]\nsource = 1\n"));
    ASSERT_FALSE(HasFatalFailure());
    // Deleting the page also takes it off the trigger, as the next check shows. The pointer must
    // become null, or Close() would delete the page a second time.
    delete page; // the bar makes its own
    page = nullptr;
    EXPECT_EQ(card->GetTrigger(0)->GetSourcePage(), nullptr);

    ZTSystem system;
    // The system is a local object here, so it must not delete itself.
    system.setAutoDelete(false);
    system.AttachCard(card.get());
    auto bar = std::make_unique<ZTSystemPrprtBar>(&system);
    ASSERT_TRUE(bar->Create(host.get()));
    auto* real = dynamic_cast<ZTTriggerSourcePrprtDlg*>(bar->GetTriggerPage());
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(card->GetTrigger(0)->GetSourcePage(), static_cast<IZTTriggerSourcePage*>(real));

    // A restore found a later engine with a source: the page shows the advanced state.
    bar->SetAdvancedTriggering(true);
    EXPECT_TRUE(bar->IsTriggerAdvanced());
    EXPECT_TRUE(real->isItemVisibleTo(zt::ui::ControlId{kConfigure}));
    EXPECT_FALSE(real->isItemVisibleTo(zt::ui::ControlId{kSource}));
    bar->SetAdvancedTriggering(false);
    EXPECT_TRUE(real->isItemVisibleTo(zt::ui::ControlId{kSource}));

    // Once the bar is gone the model finds no page; a mode change afterwards is harmless.
    bar.reset();
    EXPECT_EQ(card->GetTrigger(0)->GetSourcePage(), nullptr);
    EXPECT_TRUE(card->SetMode(2, 0));
    // The fixture still owns the card, so the system has to let go of it before it is destroyed at
    // the end of the test.
    system.DetachCard();
}

// ---- look -------------------------------------------------------------------------------------

TEST_F(TriggerPage, RangeCaptionLevelLabelAndSliderAsDrawn)
{
    Open(Profile(2, 1, "[system 1 trigger 1]\nsource = -1\next_range = 10000\nlevel = 30\n"));
    ASSERT_FALSE(HasFatalFailure());

    // The range box reads plus-minus 5 V: drawn exactly as a box with that text.
    auto* range = page->bind<zt::ui::CheckBox>(kRange);
    ASSERT_NE(range, nullptr);
    // The widget's own text has the plus-minus sign, while itemText() gives ">5V" for the same
    // range in the test of the external boxes. The 10000 mV are the whole span, from -5 V to +5 V.
    EXPECT_EQ(range->text(), QString::fromUtf8("\u00B15V"));
    // The twin takes over font, size and check state, so the two pictures can differ only in how
    // the text is drawn. As a local child of the page it is destroyed before the page, so Qt does
    // not delete it again.
    zt::ui::CheckBox twin(zt::ui::bs::AutoCheckBox, page);
    twin.setFont(range->font());
    twin.resize(range->size());
    twin.setText(QString::fromUtf8("\u00B15V"));
    twin.setCheck(range->check());
    EXPECT_EQ(range->grab().toImage(), twin.grab().toImage());

    // The level label: white ground, text in blue for a positive level, no other ink colour.
    const QImage label = Label()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int white = 0, blue = 0, red = 0;
    for (int y = 0; y < label.height(); ++y)
        for (int x = 0; x < label.width(); ++x) {
            // The mask removes the alpha byte, which would otherwise make each comparison fail.
            const QRgb p = label.pixel(x, y) & 0xFFFFFF;
            white += p == 0xFFFFFF;
            blue += p == 0x0000FF;
            red += p == 0xFF0000;
        }
    // Only exact colours are counted. Blended pixels at the edges of letters fall into none of the
    // counters, so for blue a single pure pixel is enough.
    EXPECT_GT(white, label.width() * label.height() / 2);
    EXPECT_GT(blue, 0);
    EXPECT_EQ(red, 0);

    // +30 % puts the thumb in the upper half of the slider.
    zt::ui::Slider* slider = Slider();
    // The slider's own initStyleOption is protected in Qt, so the option is filled in by hand with
    // what the style needs to place the thumb.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = Qt::Vertical;
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    // Qt negates the inverted appearance for vertical sliders. Without the negation the thumb
    // would be computed at the mirrored place.
    opt.upsideDown = !slider->invertedAppearance();
    opt.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    const QRect thumb = slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider);
    // y grows downwards, so the upper half has the smaller values. Position -30 must lie there,
    // which means the slider's minimum is at the top.
    EXPECT_LT(thumb.center().y(), slider->height() / 2);
}

} // namespace
