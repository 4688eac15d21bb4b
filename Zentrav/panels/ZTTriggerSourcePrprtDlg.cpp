/*
 * Runs the page for one board trigger: it registers the dialog template, shows the controls that
 * suit the current source, and sends the operator's changes to the trigger or its card. Control
 * notifications reach the On... handlers, which change the board through the Write... methods,
 * while refreshes from the model redraw the page from the values the trigger holds. The Advanced
 * check box and m_advanced choose between this single-engine set-up and a separate dialog. The
 * visibility helpers test the box itself, so its check must be set before they are called.
 * Throughout, the slider position is the level with its sign reversed.
 */
#include "panels/ZTTriggerSourcePrprtDlg.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <string>

#include "brindex.h"
#include "gdi/types.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "panels/ZTAdvTrigConf.h"
#include "panels/ZTAdvTrigRules.h"
#include "panels/ZTChannelsComboBox.h"
#include "panels/ZTPanelControls.h"
#include "ui/dlgtemplate.h"

using namespace ztrig;
using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;

namespace {

// External-trigger capability bits of GetExtTrigCapsEx.
constexpr int32_t kCapLevel = 0x1;
constexpr int32_t kCapSlope = 0x2;

// The level percentage is coloured by its sign; UpdateLevelText picks from these three.
constexpr zt::gdi::COLORREF kNegative = zt::gdi::RGB(255, 0, 0);
constexpr zt::gdi::COLORREF kZero = zt::gdi::RGB(0, 128, 0);
constexpr zt::gdi::COLORREF kPositive = zt::gdi::RGB(0, 0, 255);

// Draws a 16 x 16 step edge with an arrow head on its ramp. It needs a running QGuiApplication, as
// any QPixmap does, so it cannot be used to initialise a static.
QIcon EdgeIcon(bool rising)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // Pixel rows grow downwards, so the low level has the larger y. A rising edge runs flat at 13
    // up to x = 6, climbs to 3 at x = 10 and stays there.
    const int low = 13, high = 3;
    const QPoint edge[] = {{1, rising ? low : high}, {6, rising ? low : high}, {10, rising ? high : low}, {15, rising ? high : low}};
    p.drawPolyline(edge, 4);
    // The arrow head on the edge says which way it goes.
    const int tip = rising ? 6 : 10;
    p.setPen(QPen(Qt::black, 1));
    // Both arms end on row 8. Rising, the tip is at row 6 and the head points up; falling, it is
    // at row 10 and the head points down.
    p.drawLine(8, tip, 6, rising ? tip + 2 : tip - 2);
    p.drawLine(8, tip, 10, rising ? tip + 2 : tip - 2);
    return QIcon(pixmap);
}

// Registers the control classes and icons the template names before the template itself. It runs
// for each page constructed, so the combo box class is registered only when it is not yet known.
void RegisterPageTemplate()
{
    using namespace zt::ui;
    ZTRegisterPanelControls();
    ZTRegisterSlopeIcons();
    if (!isControlClassRegistered("ZTChannelsComboBox"))
        registerControlClass("ZTChannelsComboBox", [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new ZTChannelsComboBox(parent);
        });

    // Controls that take keyboard focus by Tab use `tab`; the others use `child`.
    const std::uint32_t child = ws::Visible | ws::Child;
    const std::uint32_t tab = child | ws::TabStop;
    DialogTemplate t;
    t.id = kZTTriggerPageTemplate;
    t.kind = DialogKind::Child;
    t.dlu = QSize(150, 92);
    // "Configure ..." and the source list share the place at (6, 18). The button has no Visible
    // style, so the page opens with the list, and the mode code must show one and hide the other.
    // The Group style on the rising button starts the radio pair and the one on the range box ends
    // it, so the two slopes exclude each other.
    t.controls = {
        ControlTemplate{ControlId{kAdvanced}, ControlClass::CheckBox, {}, "Advanced Triggering", QRect(6, 4, 90, 10),
                        tab | bs::AutoCheckBox},
        ControlTemplate{ControlId{kConfigure}, ControlClass::Button, {}, "Configure ...", QRect(6, 18, 64, 14),
                        ws::Child | ws::TabStop | bs::PushButton},
        ControlTemplate{ControlId{kSource}, ControlClass::Custom, "ZTChannelsComboBox", {}, QRect(6, 18, 64, 12),
                        tab | ws::VScroll | cs::CbsDropDownList},
        ControlTemplate{ControlId{kSlopeRising}, ControlClass::Radio, {}, {}, QRect(78, 18, 18, 14),
                        tab | ws::Group | bs::AutoRadioButton | bs::PushLike | bs::Icon, kIconRising},
        ControlTemplate{ControlId{kSlopeFalling}, ControlClass::Radio, {}, {}, QRect(98, 18, 18, 14),
                        child | bs::AutoRadioButton | bs::PushLike | bs::Icon, kIconFalling},
        ControlTemplate{ControlId{kRange}, ControlClass::CheckBox, {}, ">5V", QRect(6, 38, 40, 10),
                        tab | ws::Group | bs::AutoCheckBox},
        ControlTemplate{ControlId{kCoupling}, ControlClass::CheckBox, {}, "AC", QRect(6, 52, 40, 10), tab | bs::AutoCheckBox},
        ControlTemplate{ControlId{kImpedance}, ControlClass::CheckBox, {}, "Hi Z", QRect(6, 66, 40, 10),
                        tab | bs::AutoCheckBox},
        ControlTemplate{ControlId{kLevelText}, ControlClass::Custom, "CLabel", "0.00 %", QRect(74, 40, 46, 12),
                        child | cs::SsCenter | cs::SsCenterImage},
        ControlTemplate{ControlId{kLevelButton}, ControlClass::Button, {}, "Level", QRect(78, 60, 38, 14),
                        tab | bs::PushButton},
        ControlTemplate{ControlId{kSlider}, ControlClass::Slider, {}, {}, QRect(126, 4, 18, 84),
                        tab | cs::TbsVert | cs::TbsAutoTicks},
    };
    registerDialogTemplate(std::move(t));
}

} // namespace

void ZTRegisterSlopeIcons()
{
    // The flag has no lock, which is enough because the pages live on the GUI thread.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    zt::ui::registerTemplateIcon(kIconRising, EdgeIcon(true));
    zt::ui::registerTemplateIcon(kIconFalling, EdgeIcon(false));
}

// The base constructor gets only the template's id and runs before the body registers the
// template, which therefore has to be in place only when the window is made. The trigger is not
// owned and must outlive the page, since the destructor still reads it.
ZTTriggerSourcePrprtDlg::ZTTriggerSourcePrprtDlg(ZTTrigger* trigger)
    : ZTTriggerPageBase(kZTTriggerPageTemplate), m_trigger(trigger)
{
    RegisterPageTemplate();
}

ZTTriggerSourcePrprtDlg::~ZTTriggerSourcePrprtDlg()
{
    // The model keeps calling the page it was given after mode, rate and range changes.
    if (m_trigger && m_trigger->GetSourcePage() == this)
        m_trigger->SetSourcePage(nullptr);
}

// The three pointers are null until this has run; OnInitPage uses them without a test.
void ZTTriggerSourcePrprtDlg::bindControls()
{
    m_slider = bind<zt::ui::Slider>(kSlider);
    m_levelText = bind<CLabel>(kLevelText);
    m_source = bind<ZTChannelsComboBox>(kSource);
}

// Null when the page has no trigger. Callers that have not already checked m_trigger must test the
// result.
ZTCard* ZTTriggerSourcePrprtDlg::Card() const { return m_trigger ? m_trigger->GetCard() : nullptr; }

bool ZTTriggerSourcePrprtDlg::OnInitPage()
{
    // The platform's trackbar has its minimum at the top: -100 there is a level of +100 %.
    m_slider->setInvertedAppearance(true);
    // Turns the keys and the wheel round as well, so that "up" lowers the position and thereby
    // raises the level.
    m_slider->setInvertedControls(true);
    zt::ui::setLabelFont(item(kRange), true);
    m_levelText->SetFontBold(true).SetBkColor(zt::gdi::RGB(255, 255, 255));

    // The handlers are connected even when there is no trigger, so each path from here to the
    // model has to pass a null test first.
    onNotify(ControlId{kSource}, zt::ui::nc::CBN_SELCHANGE, [this] { OnSourceChange(); });
    onNotify(ControlId{kSlopeRising}, zt::ui::nc::BN_CLICKED, [this] { WriteSlope(1); });
    onNotify(ControlId{kSlopeFalling}, zt::ui::nc::BN_CLICKED, [this] { WriteSlope(0); });
    onNotify(ControlId{kLevelButton}, zt::ui::nc::BN_CLICKED, [this] {
        WriteLevel(0);
        UpdateLevel();
    });
    onNotify(ControlId{kRange}, zt::ui::nc::BN_CLICKED, [this] { OnRange(); });
    onNotify(ControlId{kCoupling}, zt::ui::nc::BN_CLICKED, [this] { OnCoupling(); });
    onNotify(ControlId{kImpedance}, zt::ui::nc::BN_CLICKED, [this] { OnImpedance(); });
    onNotify(ControlId{kAdvanced}, zt::ui::nc::BN_CLICKED, [this] { OnAdvanced(); });
    onNotify(ControlId{kConfigure}, zt::ui::nc::BN_CLICKED, [this] {
        if (ZTCard* card = Card())
            RunAdvancedDialog(card);
    });
    onScroll(ControlId{kSlider}, [this](int code, int pos) { OnScroll(code, pos); });

    if (!m_trigger)
        return true;
    // From here on the model may call the page's refreshes.
    m_trigger->SetSourcePage(this);
    UpdateSourceList();
    m_trigger->FillSourceComboBox(m_source);
    ShowSource(m_trigger);
    // Slope 1 is rising; any other value shows as falling.
    const ControlId slope{Card()->GetTriggerSlope(m_trigger) == 1 ? kSlopeRising : kSlopeFalling};
    checkRadioButton(ControlId{kSlopeRising}, ControlId{kSlopeFalling}, slope);
    UpdateLevel();
    return true;
}

// ---- what the page shows -----------------------------------------------------------------------

void ZTTriggerSourcePrprtDlg::ShowExternalControls(bool show)
{
    // With the box checked the controls stay hidden whatever the caller asks. Code that returns to
    // the single-engine set-up must clear the box before it calls this.
    if (isItemChecked(ControlId{kAdvanced}))
        show = false;
    // Hides only the three input boxes. Slider, level and slope buttons keep their state, so
    // hiding everything also takes ShowLevelSlopeControls(false).
    if (!show || !Card()) {
        showItem(ControlId{kRange}, false);
        showItem(ControlId{kCoupling}, false);
        showItem(ControlId{kImpedance}, false);
        return;
    }
    ZTCard* card = Card();
    const int32_t caps = ::GetExtTrigCapsEx(card->GetHandle());

    // Each box shows with its capability, checked and captioned from the board's value.
    auto box = [this](std::uint32_t id, bool shown, bool checked, const std::string& caption) {
        showItem(ControlId{id}, shown);
        if (!shown)
            return;
        checkItem(ControlId{id}, checked ? 1 : 0);
        setItemText(ControlId{id}, caption);
    };
    const auto range = static_cast<int32_t>(card->GetTriggerRange(m_trigger));
    // 10000 mV is the unchecked state and any other range shows as checked, which matches OnRange:
    // checked writes 2000, unchecked 10000.
    box(kRange, caps & ZTCard::kExtTrigRange, range != 10000, ZTExtRangeCaption(range, false));
    const bool dc = card->GetTriggerCoupling(m_trigger) == 1;
    box(kCoupling, caps & ZTCard::kExtTrigCoupling, dc, dc ? "DC" : "AC");
    const auto ohms = static_cast<int32_t>(card->GetTriggerImpedance(m_trigger));
    box(kImpedance, caps & ZTCard::kExtTrigImpedance, ZTImpedanceChecked(ohms), ZTImpedanceCaption(ohms));
    // For the external input level and slope depend on the board's capability bits, while a
    // channel source shows them without asking.
    const bool level = caps & kCapLevel;
    showItem(ControlId{kSlider}, level);
    showItem(ControlId{kLevelText}, level);
    showItem(ControlId{kLevelButton}, level);
    // A unipolar input cannot trigger below 0 V: a slider position above 0 is a negative level.
    if (level && card->IsUnipolar() && m_slider->getPos() > 0) {
        m_slider->setPos(0);
        // A slider at 30 stands for -30 %, so both slider and level go to 0. The percentage text
        // is left to the callers, which refresh it afterwards. When OnSourceChange gets here, this
        // write comes before the new source is written.
        WriteLevel(0);
    }
    const bool slope = caps & kCapSlope;
    showItem(ControlId{kSlopeRising}, slope);
    showItem(ControlId{kSlopeFalling}, slope);
}

// Showing also hides the external input's boxes, because a channel has none of them; hiding leaves
// those boxes as they are.
void ZTTriggerSourcePrprtDlg::ShowLevelSlopeControls(bool show)
{
    if (isItemChecked(ControlId{kAdvanced}))
        show = false;
    for (std::uint32_t id : {kSlider, kLevelText, kLevelButton, kSlopeRising, kSlopeFalling})
        showItem(ControlId{id}, show);
    if (show) {
        showItem(ControlId{kRange}, false);
        showItem(ControlId{kCoupling}, false);
        showItem(ControlId{kImpedance}, false);
    }
}

void ZTTriggerSourcePrprtDlg::ShowControlsFor(const ZTTriggerSource& s)
{
    // The code is looked at only when the source is not a channel. A negative code is the external
    // input; zero and above have neither level nor slope.
    if (s.IsChannel()) {
        ShowLevelSlopeControls(true);
    } else if (s.code < 0) {
        ShowExternalControls(true);
    } else {
        ShowExternalControls(false);
        ShowLevelSlopeControls(false);
    }
}

// Expects a filled list and a trigger with a card. A source that is not in the list leaves no
// entry selected, and OnSourceChange ignores that state.
void ZTTriggerSourcePrprtDlg::ShowSource(ZTTrigger* t)
{
    const ZTTriggerSource s = Card()->GetTriggerSource(t);
    ShowControlsFor(s);
    // Stored values are compared, so a code is never taken for a channel.
    int match = -1;
    for (int i = 0; i < m_source->GetCount() && match < 0; ++i)
        if (m_source->GetItemData(i) == s)
            match = i;
    m_source->SetCurSel(match);
}

void ZTTriggerSourcePrprtDlg::SetupSlider(ZTTrigger* t)
{
    // The range is set before the position, since a slider clamps a position to the range it has
    // at that moment.
    m_slider->setRange32(-100, 100);
    m_slider->setLineSize(1);
    // 201 / 20 gives a page step of 10 %, the same as the tick spacing.
    m_slider->setPageSize(kSliderSpan / 20);
    m_slider->setTicFreq(10);
    // The fraction is cut off towards zero: a level of 37.8 puts the slider at -37, and -0.6 puts
    // it at 0.
    m_slider->setPos(-static_cast<int>(std::trunc(t->GetLevel())));
    UpdateLevelText(t);
}

void ZTTriggerSourcePrprtDlg::UpdateLevelText(ZTTrigger* t)
{
    const double level = t->GetLevel();
    // Judged from the exact level, not the slider: 0.4 % is blue although the slider stands at 0.
    m_levelText->SetTextColor(level < 0 ? kNegative : level == 0 ? kZero : kPositive);
    std::string text;
    t->GetLevelText(&text);
    m_levelText->setText8(text);
}

bool ZTTriggerSourcePrprtDlg::IsUnipolarExternal() const
{
    const ZTTriggerSource s = Card()->GetTriggerSource(m_trigger);
    return !s.IsChannel() && s.code < 0 && Card()->IsUnipolar();
}

// ---- the model's refreshes ---------------------------------------------------------------------

void ZTTriggerSourcePrprtDlg::UpdateSourceList()
{
    ZTCard* card = Card();
    if (!card || !isCreated())
        return;
    m_trigger->FillSourceComboBox(m_source);
    // Only the offer of advanced mode changes here; the box keeps its check.
    showItem(ControlId{kAdvanced}, card->GetTriggerCount() > 1 || card->IsTriggerType100Or101());
}

void ZTTriggerSourcePrprtDlg::UpdateLevel()
{
    if (!m_trigger || !isCreated())
        return;
    SetupSlider(m_trigger);
    UpdateLevelText(m_trigger);
}

void ZTTriggerSourcePrprtDlg::UpdateControls()
{
    ZTCard* card = Card();
    if (!card || !isCreated())
        return;
    // m_advanced decides and the check box follows it, so a mode set by SetAdvancedMode reaches
    // the box here.
    if (m_advanced) {
        showItem(ControlId{kConfigure}, true);
        checkItem(ControlId{kAdvanced}, 1);
        ShowLevelSlopeControls(false);
        ShowExternalControls(false);
        showItem(ControlId{kSource}, false);
        return;
    }
    showItem(ControlId{kConfigure}, false);
    showItem(ControlId{kSource}, true);
    // Must come before ShowSource, whose helpers would keep the controls hidden while the box is
    // checked.
    checkItem(ControlId{kAdvanced}, 0);
    m_trigger->FillSourceComboBox(m_source);

    // Every channel the list offers is on this card, so this finds the page's own engine; the
    // lookup still goes through the channel's card.
    ZTTrigger* t = m_trigger;
    const ZTTriggerSource s = card->GetTriggerSource(m_trigger);
    // Without a card for the channel, or a trigger at the same index there, the page's own trigger
    // is shown.
    if (s.IsChannel() && s.channel->GetCard())
        if (ZTTrigger* same = s.channel->GetCard()->GetTrigger(card->GetTriggerIndex(m_trigger)))
            t = same;
    ShowSource(t);
    const bool rising = t->GetCard()->GetTriggerSlope(t) == 1;
    checkItem(ControlId{kSlopeRising}, rising ? 1 : 0);
    checkItem(ControlId{kSlopeFalling}, rising ? 0 : 1);
    // Comes after ShowSource, which may set the level to 0 on a unipolar external input; the
    // slider then picks up the final level.
    SetupSlider(t);
}

// Changes what the page shows without running the dialog or disabling the engines; OnAdvanced does
// those when the operator clicks.
void ZTTriggerSourcePrprtDlg::SetAdvancedMode(bool on)
{
    m_advanced = on;
    UpdateControls();
}

// ---- what the operator does --------------------------------------------------------------------

void ZTTriggerSourcePrprtDlg::OnSourceChange()
{
    const int sel = m_source->GetCurSel();
    if (sel < 0 || !m_trigger)
        return;
    const ZTTriggerSource s = m_source->GetItemData(sel);
    // The controls are switched before the write, so a refusal has to switch them back through
    // ShowSource.
    ShowControlsFor(s);
    if (!WriteSource(s)) {
        // Refused (a board that cannot trigger on its channels): show what the board holds.
        ShowSource(m_trigger);
        SetupSlider(m_trigger);
        return;
    }
    UpdateLevelText(m_trigger);
}

void ZTTriggerSourcePrprtDlg::OnScroll(int code, int pos)
{
    if (!m_trigger)
        return;
    bool pulledBack = false;
    switch (code) {
    case zt::ui::sb::PageUp:
    case zt::ui::sb::PageDown:
    case zt::ui::sb::EndScroll:
        // For these codes the slider's own position counts, so a negative level is corrected on
        // the slider itself before it is read.
        if (IsUnipolarExternal() && m_slider->getPos() > 0) {
            m_slider->setPos(0);
            pulledBack = true;
        }
        pos = m_slider->getPos();
        break;
    case zt::ui::sb::ThumbPosition:
    case zt::ui::sb::ThumbTrack:
        // During a drag the position comes in as an argument. Only that value is limited here;
        // SetupSlider below moves the slider.
        if (IsUnipolarExternal() && pos > 0) {
            pos = 0;
            pulledBack = true;
        }
        break;
    default:
        pos = m_slider->getPos();
        break;
    }
    // A slider at -40 writes +40 %. The result is not tested, because the text below is read back
    // from the trigger.
    WriteLevel(-pos);
    // The slider shows the level the board took.
    if (pulledBack)
        SetupSlider(m_trigger);
    UpdateLevelText(m_trigger);
}

void ZTTriggerSourcePrprtDlg::OnRange()
{
    const bool narrow = isItemChecked(ControlId{kRange});
    setItemText(ControlId{kRange}, narrow ? ">1V" : ">5V");
    // A refused range leaves the box showing the board's.
    if (!WriteRange(narrow ? 2000 : 10000))
        ShowExternalControls(true);
    // Reads the level again after the range write, whether it was accepted or refused.
    UpdateLevel();
}

void ZTTriggerSourcePrprtDlg::OnCoupling()
{
    const bool dc = isItemChecked(ControlId{kCoupling});
    setItemText(ControlId{kCoupling}, dc ? "DC" : "AC");
    // 1 is DC and 2 is AC, the same coding that ShowExternalControls reads back.
    WriteCoupling(dc ? 1 : 2);
}

void ZTTriggerSourcePrprtDlg::OnImpedance()
{
    if (isItemChecked(ControlId{kImpedance})) {
        setItemText(ControlId{kImpedance}, "50");
        WriteImpedance(50);
    } else if (Card() && Card()->IsHighZAvailable()) {
        setItemText(ControlId{kImpedance}, "Hi Z");
        WriteImpedance(1000);
    } else {
        setItemText(ControlId{kImpedance}, "1M");
        WriteImpedance(1000000);
    }
}

void ZTTriggerSourcePrprtDlg::OnAdvanced()
{
    ZTCard* card = Card();
    if (!card)
        return;
    if (isItemChecked(ControlId{kAdvanced})) {
        showItem(ControlId{kConfigure}, true);
        ShowLevelSlopeControls(false);
        ShowExternalControls(false);
        showItem(ControlId{kSource}, false);
        // The mode is stored only after OK. Cancelling falls through to the steps for clearing the
        // box, so it also disables every engine and restores the single-engine set-up, even if
        // nothing was changed in the dialog.
        if (RunAdvancedDialog(card)) {
            m_advanced = true;
            return;
        }
    }
    m_advanced = false;
    // The box is cleared first; otherwise OnSourceChange below could not bring the level, slope
    // and input controls back.
    checkItem(ControlId{kAdvanced}, 0);
    showItem(ControlId{kConfigure}, false);
    // Engines are disabled before the source is written, so that the settings below are not undone
    // by it.
    WriteDisableAll();
    showItem(ControlId{kSource}, true);
    // Writes the source selected in the list and shows its controls. The visibility tests that
    // follow rely on this: a control hidden for this source or board is not written.
    OnSourceChange();
    if (isItemVisibleTo(ControlId{kSlopeRising}))
        WriteSlope(isItemChecked(ControlId{kSlopeRising}) ? 1 : 0);
    if (isItemVisibleTo(ControlId{kRange}))
        OnRange();
    if (isItemVisibleTo(ControlId{kImpedance}))
        OnImpedance();
    if (isItemVisibleTo(ControlId{kCoupling}))
        OnCoupling();
    // The earlier level is dropped whatever the source, and UpdateLevel then moves the slider to
    // what the trigger holds.
    WriteLevel(0);
    UpdateLevel();
}

bool ZTTriggerSourcePrprtDlg::RunAdvancedDialog(ZTCard* card)
{
    ZTAdvTrigConf dialog(card, this);
    return dialog.doModal() == zt::ui::kIdOk;
}

// ---- writes ------------------------------------------------------------------------------------

void ZTTriggerSourcePrprtDlg::WriteDisableAll() { Card()->DisableAllTriggers(); }
// Has no null test of its own: OnSourceChange checks the trigger before it calls this.
bool ZTTriggerSourcePrprtDlg::WriteSource(ZTTriggerSource source) { return m_trigger->SetSource(source); }
// This and the writes below return false without a trigger, so a missing trigger looks to the
// caller like a refusal.
bool ZTTriggerSourcePrprtDlg::WriteSlope(uint32_t condition) { return m_trigger && m_trigger->SetSlope(condition); }
bool ZTTriggerSourcePrprtDlg::WriteLevel(int percent) { return m_trigger && m_trigger->SetLevel(percent); }
bool ZTTriggerSourcePrprtDlg::WriteRange(uint32_t millivolts)
{
    return m_trigger && Card()->SetTriggerRange(m_trigger, millivolts);
}
bool ZTTriggerSourcePrprtDlg::WriteCoupling(uint32_t coupling)
{
    return m_trigger && Card()->SetTriggerCoupling(m_trigger, coupling);
}
bool ZTTriggerSourcePrprtDlg::WriteImpedance(uint32_t ohms) { return m_trigger && Card()->SetTriggerImpedance(m_trigger, ohms); }
