// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/ZTSubBuffer.h"

#include "panels/ZTChannelParametersPrprtDlg.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include <QFocusEvent>

#include "brindex.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTSystemLink.h"
#include "model/ZTTrace.h"
#include "model/ZTTrigger.h"
#include "model/engunits.h"
#include "panels/ZTChannelPrprtBar.h"
#include "panels/ZTComboBox.h"
#include "panels/ZTComboBoxList.h"
#include "panels/ZTInputPageRules.h"
#include "panels/ZTPanelControls.h"
#include "panels/ZTSmartControls.h"
#include "ui/controls.h"
#include "uicore/document.h"
#include "views/ZTDisplay.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using P = ZTChannelParametersPrprtDlg;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;
constexpr std::uint32_t kPushToggle = bs::CheckBox | bs::PushLike;

// True when flags hold at least one bit of mask, while OffersAll needs each of them. With flags 2
// and mask 6, Offers answers true and OffersAll false.
bool Offers(std::uint32_t flags, std::uint32_t mask) { return (flags & mask) != 0; }
bool OffersAll(std::uint32_t flags, std::uint32_t mask) { return (flags & mask) == mask; }

} // namespace

void ZTRegisterChannelInputPage()
{
    // Each page's constructor comes through here, so the flag keeps the template from being
    // registered again for the second and later pages.
    static std::once_flag once;
    std::call_once(once, [] {
        ZTRegisterPanelControls();
        ZTRegisterComboBoxClass();
        zt::ui::DialogTemplate t;
        t.id = P::IDD;
        t.kind = zt::ui::DialogKind::Child;
        t.dlu = QSize(161, 42);
        // The boxes start as three-state so that the " All " page can show channels that disagree.
        // A channel's own page turns them into two-state boxes in OnInitPage.
        auto box = [](std::uint32_t id, const char* text, int x, int w) {
            return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(x, 2, w, 10),
                                   kTab | bs::AutoThreeState};
        };
        auto label = [](std::uint32_t id, const char* text, int x, int y, int w) {
            return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y, w, 8), kChild};
        };
        // The offset edit and spin have no Visible style and stay hidden until ShowOffsetControls
        // shows them.
        t.controls = {
            box(P::kFilterId, "Filter", 2, 30),
            box(P::kDiffInputId, "Diff Input", 34, 44),
            box(P::kInvertId, "Invert", 80, 34),
            box(P::kDirectAdcId, "Dir ADC", 116, 42),
            label(P::kRangeLabelId, "Range", 2, 17, 24),
            ControlTemplate{ControlId{P::kRangeId}, ControlClass::Custom, "ZTComboBox", {}, QRect(26, 15, 58, 80),
                            kTab | cs::CbsDropDownList},
            label(P::kCouplingLabelId, "Coupling", 88, 17, 32),
            ControlTemplate{ControlId{P::kCouplingId}, ControlClass::CheckBox, {}, "DC", QRect(120, 15, 38, 12),
                            kTab | kPushToggle},
            label(P::kImpedanceLabelId, "Impedance", 2, 31, 36),
            ControlTemplate{ControlId{P::kImpedanceId}, ControlClass::CheckBox, {}, "50 Ohm", QRect(38, 29, 40, 12),
                            kTab | kPushToggle},
            ControlTemplate{ControlId{P::kOffsetButtonId}, ControlClass::CheckBox, {}, "Offset %",
                            QRect(82, 29, 36, 12), kTab | kPushToggle},
            ControlTemplate{ControlId{P::kOffsetEditId}, ControlClass::Custom, "ZTSmartEdit", {}, QRect(120, 29, 29, 12),
                            ws::Child | ws::TabStop | ws::Border},
            ControlTemplate{ControlId{P::kOffsetSpinId}, ControlClass::UpDown, {}, {}, QRect(149, 29, 10, 12),
                            ws::Child | cs::UdsArrowKeys | cs::UdsAlignRight},
        };
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

ZTChannelParametersPrprtDlg::ZTChannelParametersPrprtDlg(ZTChannel* channel, QWidget* parent)
    : ZTChannelInputPageBase(IDD, parent), channel_(channel)
{
    ZTRegisterChannelInputPage();
}

ZTChannelParametersPrprtDlg::~ZTChannelParametersPrprtDlg() = default;

// Null when the control is absent or of another class; OnInitPage fails the page in that case, so
// later code on a created page may rely on it.
ZTComboBox* ZTChannelParametersPrprtDlg::Range() const { return dynamic_cast<ZTComboBox*>(item(kRangeId)); }
ZTSmartEdit* ZTChannelParametersPrprtDlg::OffsetEdit() const { return dynamic_cast<ZTSmartEdit*>(item(kOffsetEditId)); }

// Wires the handlers first, then fits the controls to the channel. The " All " page has no channel
// and leaves halfway, with its handlers in place and its boxes still three-state.
bool ZTChannelParametersPrprtDlg::OnInitPage()
{
    if (!Range() || !OffsetEdit() || !item(kOffsetSpinId))
        return false;
    onNotify(ControlId{kRangeId}, nc::CBN_SELCHANGE, [this] { OnRangeChange(); });
    on(zt::ui::CommandId{kCouplingId}, [this] { OnCoupling(); });
    on(zt::ui::CommandId{kImpedanceId}, [this] { OnImpedance(); });
    // The id is captured by value because the handler runs long after the loop variable is gone.
    for (std::uint32_t id : {kDiffInputId, kFilterId, kDirectAdcId, kInvertId})
        on(zt::ui::CommandId{id}, [this, id] { OnBox(id); });
    on(zt::ui::CommandId{kOffsetButtonId}, [this] { OnOffsetButton(); });
    onNotifyEx(ControlId{kOffsetSpinId}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        OnOffsetSpin(n.delta);
        n.result = 1; // the control keeps no position of its own
    });

    // Done before the channel test, so the box is hidden on the " All " page too.
    showItem(ControlId{kInvertId}, false);
    if (!channel_)
        return true;
    // These flags describe what the channel offers as a whole. UpdateControls, called at the end,
    // sets the same buttons again, judging impedance by the current range entry and coupling by
    // the coupling mask.
    const std::uint32_t f = channel_->GetRangeFlags();
    enableItem(ControlId{kImpedanceLabelId}, true);
    if (!Offers(f, ZTChannel::kFlags50Ohm)) {
        setItemText(ControlId{kImpedanceId}, "1 MOhm");
        enableItem(ControlId{kImpedanceId}, false);
        enableItem(ControlId{kImpedanceLabelId}, false);
    } else if (!Offers(f, ZTChannel::kFlags1MOhm)) {
        setItemText(ControlId{kImpedanceId}, "50 Ohm");
        enableItem(ControlId{kImpedanceId}, false);
        enableItem(ControlId{kImpedanceLabelId}, false);
    }
    enableItem(ControlId{kCouplingLabelId}, true);
    if (!Offers(f, ZTChannel::kFlagsDc)) {
        setItemText(ControlId{kCouplingId}, "AC");
        enableItem(ControlId{kCouplingId}, false);
    } else if (!Offers(f, ZTChannel::kFlagsAc)) {
        setItemText(ControlId{kCouplingId}, "DC");
        enableItem(ControlId{kCouplingId}, false);
    }
    // One channel is either on or off, so the third state is taken away here.
    for (std::uint32_t id : {kDiffInputId, kInvertId, kFilterId, kDirectAdcId})
        setButtonStyle(ControlId{id}, bs::AutoCheckBox);
    for (std::uint32_t id : {kOffsetButtonId, kImpedanceId})
        setButtonStyle(ControlId{id}, bs::AutoCheckBox | bs::PushLike);

    ZTCard* card = channel_->GetCard();
    // The limits stay in offsetLow_ and offsetHigh_, which OnOffsetSpin later hands to the step
    // calculation. The edit must also take decimals, as percents are shown with one.
    if (card && card->GetChannelOffsetLimits(&offsetLow_, &offsetHigh_)) {
        ShowOffsetControls(true);
        OffsetEdit()->m_bIntegerOnly = false;
        EnableOffsetControls(isItemChecked(ControlId{kOffsetButtonId}) == 1);
    }
    // Any impedance but 50 reads as 1 MOhm here, and any coupling but 1 as AC. UpdateControls then
    // writes both buttons again with the opposite fallbacks, 50 Ohm and DC, so for other values
    // its choice is the one that stays.
    SetImpedanceButton(channel_->GetImpedance() == 50 ? 50 : 1000000);
    SetCouplingButton(channel_->GetCoupling() == 1 ? 1 : 2);
    UpdateControls();
    return true;
}

void ZTChannelParametersPrprtDlg::ShowOffsetControls(bool show)
{
    for (std::uint32_t id : {kOffsetEditId, kOffsetButtonId, kOffsetSpinId})
        showItem(ControlId{id}, show);
}

void ZTChannelParametersPrprtDlg::EnableOffsetControls(bool enable)
{
    enableItem(ControlId{kOffsetEditId}, enable);
    enableItem(ControlId{kOffsetSpinId}, enable);
}

// Coupling 2 is AC and shows as pressed; any other value shows as DC, released. The " All " page's
// OnCoupling reads the pressed state back by the same rule.
void ZTChannelParametersPrprtDlg::SetCouplingButton(int coupling)
{
    setItemText(ControlId{kCouplingId}, coupling == 2 ? "AC" : "DC");
    checkItem(ControlId{kCouplingId}, coupling == 2 ? 1 : 0);
}

// Pressed means 1000000 ohms, and any other value shows as 50 Ohm. The " All " page's OnImpedance
// relies on this pairing.
void ZTChannelParametersPrprtDlg::SetImpedanceButton(int ohms)
{
    setItemText(ControlId{kImpedanceId}, ohms == 1000000 ? "1 MOhm" : "50 Ohm");
    checkItem(ControlId{kImpedanceId}, ohms == 1000000 ? 1 : 0);
}

void ZTChannelParametersPrprtDlg::FillRange()
{
    if (!channel_ || !Range())
        return;
    // The adapter stands between the channel and the combo, so the channel fills the list without
    // knowing the control.
    ZTComboBoxList list(Range());
    channel_->FillRangeComboBox(&list);
}

void ZTChannelParametersPrprtDlg::EnableRangeCombo()
{
    enableItem(ControlId{kRangeId}, true);
    enableItem(ControlId{kRangeLabelId}, true);
}

// Rebuilds the page from the channel. It first enables the controls broadly and then takes away
// what the card, the range entry, direct ADC and zoom rule out. Later blocks override earlier
// ones, so their order matters.
void ZTChannelParametersPrprtDlg::UpdateControls()
{
    if (!isCreated())
        return;
    // Hidden and zeroed before the channel test, so a page without a channel ends up with no
    // offset controls and no percent.
    ShowOffsetControls(false);
    offsetPercent_ = 0.0f;
    if (!channel_)
        return;
    ZTCard* card = channel_->GetCard();
    const InputRangeEntry* entry = channel_->GetCurrentRange();

    enableItem(ControlId{kImpedanceId}, true);
    enableItem(ControlId{kImpedanceLabelId}, true);
    const std::uint32_t mask = channel_->GetCouplingMask();
    // Each mask must be offered in full. If some bits of either one are missing, the button stays
    // disabled and the channel keeps the coupling it has.
    const bool bothCouplings = OffersAll(mask, ZTChannel::kFlagsDc) && OffersAll(mask, ZTChannel::kFlagsAc);
    enableItem(ControlId{kCouplingId}, bothCouplings);
    enableItem(ControlId{kCouplingLabelId}, bothCouplings);
    for (std::uint32_t id : {kFilterId, kInvertId, kRangeId, kRangeLabelId, kOffsetEditId, kOffsetButtonId,
                             kOffsetSpinId, kDiffInputId})
        enableItem(ControlId{id}, true);

    if (card) {
        if (card->GetSystem())
            if (auto* bar = dynamic_cast<ZTChannelPrprtBar*>(channel_->GetPropertyBar()); bar && bar->GetOwner())
                bar->GetOwner()->EnableCompositeRangeCombo();
        // The list has to be filled before SelectDirectAdcRange searches it further down.
        FillRange();
    } else {
        enableItem(ControlId{kRangeId}, false);
    }
    SetInvertCheck(channel_->IsInvert() ? 1 : 0);
    // Without a current range entry the Diff Input box keeps the visibility it had.
    if (entry) {
        const bool diff = Offers(entry->flags, ZTChannel::kFlagsDifferential);
        showItem(ControlId{kDiffInputId}, diff);
        if (diff) {
            enableItem(ControlId{kDiffInputId}, true);
            checkItem(ControlId{kDiffInputId}, channel_->IsDifferentialInput() ? 1 : 0);
        }
    }
    const bool offset = card && card->IsChannelOffsetAvailable();
    ShowOffsetControls(offset);
    const bool directAdc = card && card->IsDirectAdcAvailable();
    showItem(ControlId{kDirectAdcId}, directAdc);
    if (directAdc)
        checkItem(ControlId{kDirectAdcId}, channel_->IsDirectAdc() ? 1 : 0);
    SetCouplingButton(channel_->GetCoupling() == 2 ? 2 : 1);
    SetImpedanceButton(channel_->GetImpedance() == 1000000 ? 1000000 : 50);
    // Judged by the selected range alone: if that range has just the 50 Ohm flag, the button is
    // locked even when other ranges of the channel allow 1 MOhm.
    const bool bothImpedances =
        entry && Offers(entry->flags, ZTChannel::kFlags1MOhm) && Offers(entry->flags, ZTChannel::kFlags50Ohm);
    enableItem(ControlId{kImpedanceId}, bothImpedances);
    enableItem(ControlId{kImpedanceLabelId}, bothImpedances);
    const bool filter = card && ::IsChannelFilterAvailable(card->GetHandle());
    showItem(ControlId{kFilterId}, filter);
    if (filter)
        checkItem(ControlId{kFilterId}, channel_->IsFilter() ? 1 : 0);

    // Without a range there is no percent: the edit shows 0.0 and stays disabled.
    const double range = channel_->GetInputRange();
    const int dcOffset = channel_->GetDcOffset();
    setItemText(ControlId{kOffsetEditId}, ztinput::OffsetPercentText(dcOffset, range));
    // The text came from the channel and not from the user, so the edit must not count as changed.
    OffsetEdit()->MarkModified(false);
    // The button follows the offset. If it was pressed but no percent has been applied yet, the
    // offset is still 0 and this update releases it again.
    const bool on = dcOffset != 0 && range > 0.0;
    checkItem(ControlId{kOffsetButtonId}, on ? 1 : 0);
    EnableOffsetControls(on);
    enableItem(ControlId{kOffsetButtonId}, range > 0.0);

    // Shows the fixed picture of direct ADC: 50 Ohm, AC, boxes cleared, the board's own range.
    // Just the controls change; no setter of the channel is called. The Dir ADC box itself is not
    // locked here, so the mode can be left again.
    if (channel_->IsDirectAdc()) {
        SetImpedanceButton(50);
        SetCouplingButton(2);
        for (std::uint32_t id : {kImpedanceId, kImpedanceLabelId, kCouplingId, kCouplingLabelId})
            enableItem(ControlId{id}, false);
        for (std::uint32_t id : {kFilterId, kDiffInputId, kInvertId}) {
            checkItem(ControlId{id}, 0);
            enableItem(ControlId{id}, false);
        }
        SelectDirectAdcRange();
        for (std::uint32_t id : {kRangeId, kRangeLabelId, kOffsetEditId, kOffsetButtonId, kOffsetSpinId})
            enableItem(ControlId{id}, false);
    }
    // Comes last because it must win over the enabling above: a zoom channel shows its settings
    // but lets none of them be changed.
    if (channel_->IsZoom())
        for (std::uint32_t id : {kCouplingId, kCouplingLabelId, kImpedanceId, kImpedanceLabelId, kRangeId,
                                 kRangeLabelId, kInvertId, kDiffInputId, kDirectAdcId, kFilterId, kOffsetEditId,
                                 kOffsetButtonId, kOffsetSpinId})
            enableItem(ControlId{id}, false);
}

// Selects the combo entry that matches the range text the board reports for direct ADC. When there
// is no card, no report or no match, the selection stays as it is.
void ZTChannelParametersPrprtDlg::SelectDirectAdcRange()
{
    ZTCard* card = channel_ ? channel_->GetCard() : nullptr;
    ZTComboBox* range = Range();
    char text[64] = {};
    if (!card || !range || ::GetDirectAdcRange(card->GetHandle(), text) == 0)
        return;
    // Compared less the first character (the board writes a sign or a prefix there).
    auto tail = [](std::string t) {
        // substr(1) throws on an empty string, hence the test. As an example, "+400 mV" and "-400
        // MV" both become "400 mv" and therefore match.
        t = t.empty() ? t : t.substr(1);
        // tolower is undefined for negative values, which a plain char can hold for characters
        // outside ASCII, so each goes through unsigned char.
        for (char& c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const std::string wanted = tail(text);
    for (int i = 0; i < range->getCount(); ++i)
        if (tail(range->getLBText(i)) == wanted) {
            range->setCurSel(i);
            return;
        }
}

// Changes the box without touching the channel. States above 1 are ignored, so the third state
// cannot be set through here.
void ZTChannelParametersPrprtDlg::SetInvertCheck(std::uint8_t state)
{
    if (state <= 1 && isItemChecked(ControlId{kInvertId}) != state)
        checkItem(ControlId{kInvertId}, state);
}

// Moves the button without running its action. The " All " page calls this first and then
// OnOffsetButton, which reads the button's state.
void ZTChannelParametersPrprtDlg::SetOffsetButton(std::uint8_t state)
{
    if (state <= 1 && isItemChecked(ControlId{kOffsetButtonId}) != state)
        checkItem(ControlId{kOffsetButtonId}, state);
}

void ZTChannelParametersPrprtDlg::OnRangeChange()
{
    ZTComboBox* range = Range();
    if (!channel_ || !range || range->getCurSel() < 0)
        return;
    // The item data holds the channel's range index; the position in the list need not equal it.
    channel_->SetRangeIndex(static_cast<int>(range->getItemData(range->getCurSel())));
    // A new range can change which impedances and whether differential input are offered, and the
    // percent that the same offset stands for.
    UpdateControls();
    // The system is reached through the card, or from the channel itself when it has no card. If
    // it is also a document, its displays update their vertical scroll bars for the new range.
    IZTSystemLink* system = channel_->GetCard() ? channel_->GetCard()->GetSystem() : channel_->GetSystem();
    if (auto* doc = dynamic_cast<zt::ui::Document*>(system))
        for (zt::ui::View* v : doc->views())
            if (auto* display = dynamic_cast<ZTDisplay*>(v))
                display->UpdateVertScrollBar();
}

// Takes 1 for DC, 2 for AC, or -1 to switch to the other one: from 2 it goes to 1, from anything
// else to 2.
void ZTChannelParametersPrprtDlg::SetCoupling(int coupling)
{
    if (!channel_)
        return;
    if (coupling == -1)
        coupling = channel_->GetCoupling() == 2 ? 1 : 2;
    channel_->SetCoupling(coupling);
    SetCouplingButton(coupling);
    // Runs after the setter so that the list is filled from the channel's new state.
    FillRange();
}

// With -1 the impedance switches between 50 and 1000000 without asking the range entry. A given
// value is applied when the current range has both impedances or when there is no range entry;
// otherwise the channel is left unchanged. This lets the " All " page send one value to all its
// channels.
void ZTChannelParametersPrprtDlg::SetImpedance(int ohms)
{
    if (!channel_)
        return;
    if (ohms == -1) {
        ohms = channel_->GetImpedance() == 50 ? 1000000 : 50;
    } else if (const InputRangeEntry* entry = channel_->GetCurrentRange()) {
        const bool both = Offers(entry->flags, ZTChannel::kFlags1MOhm) && Offers(entry->flags, ZTChannel::kFlags50Ohm);
        enableItem(ControlId{kImpedanceId}, both);
        if (!both)
            return;
    }
    channel_->SetImpedance(ohms);
    SetImpedanceButton(ohms);
    FillRange();
}

// The box is set first because OnBox takes the new value from it. The " All " page hands its state
// to a channel's page this way.
void ZTChannelParametersPrprtDlg::ApplyBox(std::uint32_t id, int state)
{
    checkItem(ControlId{id}, state);
    OnBox(id);
}

void ZTChannelParametersPrprtDlg::OnBox(std::uint32_t id)
{
    if (!channel_)
        return;
    // The third state, 2, counts as off.
    const bool on = isItemChecked(ControlId{id}) == 1;
    switch (id) {
    case kDiffInputId:
        channel_->SetDifferentialInput(on);
        break;
    case kFilterId:
        channel_->SetFilter(on);
        break;
    case kInvertId:
        channel_->SetInvert(on);
        break;
    // Of the four ids wired in OnInitPage this leaves Dir ADC. It alone needs the whole page
    // updated, since it locks or frees the other controls.
    default:
        channel_->SetDirectAdc(on);
        UpdateControls();
        break;
    }
}

// Pressing the button just opens the edit and spin; the channel's offset stays until a percent is
// applied. Releasing it sets the offset to 0 at once.
void ZTChannelParametersPrprtDlg::OnOffsetButton()
{
    if (isItemChecked(ControlId{kOffsetButtonId}) == 1) {
        EnableOffsetControls(true);
        return;
    }
    enableItem(ControlId{kOffsetSpinId}, false);
    setItemText(ControlId{kOffsetEditId}, "0.0");
    OffsetEdit()->MarkModified(false);
    offsetPercent_ = 0.0f;
    if (channel_)
        channel_->SetDcOffset(0);
    // Must follow SetDcOffset, so that the trigger page works out its level with the new offset.
    RefreshTriggerLevel();
    enableItem(ControlId{kOffsetEditId}, false);
}

void ZTChannelParametersPrprtDlg::OnOffsetSpin(int change)
{
    // Steps from the edit's text and not from offsetPercent_, which UpdateControls resets to 0
    // while the edit goes on showing the channel's percent.
    const float typed = static_cast<float>(ParseDouble(itemText(ControlId{kOffsetEditId})));
    offsetPercent_ = ztinput::StepPercent(typed, change, offsetLow_, offsetHigh_);
    char text[32];
    // The edit keeps one decimal, so the next step starts from the rounded figure: 12.34 is passed
    // on to the channel but shown, and read back, as 12.3.
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(offsetPercent_));
    setItemText(ControlId{kOffsetEditId}, text);
    OffsetEdit()->MarkModified(false);
    // A channel without a range entry has no percent to apply.
    if (!channel_ || !(channel_->GetInputRange() > 0.0))
        return;
    channel_->SetDcOffset(ztinput::OffsetForPercent(channel_->GetInputRange(), offsetPercent_));
    RefreshTriggerLevel();
}

// Looks at the card's first trigger alone and updates its level when this channel is its source.
// The count is tested before trigger 0 is fetched.
void ZTChannelParametersPrprtDlg::RefreshTriggerLevel()
{
    ZTCard* card = channel_ ? channel_->GetCard() : nullptr;
    if (!card || card->GetTriggerCount() == 0)
        return;
    ZTTrigger* trigger = card->GetTrigger(0);
    if (trigger && card->GetTriggerSource(trigger).channel == channel_)
        if (IZTTriggerSourcePage* page = trigger->GetSourcePage())
            page->UpdateLevel();
}

// ---- the " All " page ---------------------------------------------------------------------------

namespace {

// Null when there is no active view or when it is of another kind.
ZTDisplay* ActiveDisplay() { return dynamic_cast<ZTDisplay*>(zt::ui::activeView()); }

// A channel's own input page in its bar (never found through window parentage).
ZTChannelParametersPrprtDlg* OwnPage(const ZTChannel* c)
{
    auto* bar = c ? dynamic_cast<ZTChannelPrprtBar*>(c->GetPropertyBar()) : nullptr;
    // Null also when the bar holds an input page of another class, as an installed factory can
    // supply. Channels() then leaves that channel out.
    return bar ? dynamic_cast<ZTChannelParametersPrprtDlg*>(bar->GetInputPage()) : nullptr;
}

// A zoom channel does not count, even when its kind is hardware.
bool IsHardware(const ZTChannel* c) { return c->GetKind() == ZTChannel::kKindHardware && !c->IsZoom(); }

// A null combo gives an empty list, so callers need not test for one.
std::vector<std::string> Texts(const zt::ui::ComboBox* combo)
{
    std::vector<std::string> texts;
    for (int i = 0; combo && i < combo->getCount(); ++i)
        texts.push_back(combo->getLBText(i));
    return texts;
}

// Empty for a null combo and for one with no selection.
std::string Selected(const zt::ui::ComboBox* combo)
{
    return combo && combo->getCurSel() >= 0 ? combo->getLBText(combo->getCurSel()) : std::string();
}

// Offset in percent of half the channel's range; 0 without a range.
float PercentOf(const ZTChannel* c)
{
    const double r = c->GetInputRange();
    // An offset of 250 in a range of 2000 is 250 / 1000 * 100 = 25 percent. The range test also
    // keeps the division from meeting 0.
    return r > 0.0 ? static_cast<float>(c->GetDcOffset() / (r * 0.5) * 100.0) : 0.0f;
}

} // namespace

// The null channel makes the inherited code stop early: OnInitPage after wiring the handlers,
// UpdateControls after hiding the offset controls.
ZTCompositeChannelParametersPrprtDlg::ZTCompositeChannelParametersPrprtDlg(QWidget* parent)
    : ZTChannelParametersPrprtDlg(nullptr, parent)
{
}

bool ZTCompositeChannelParametersPrprtDlg::OnInitPage()
{
    if (!ZTChannelParametersPrprtDlg::OnInitPage())
        return false;
    // The inherited setup returns before its style changes when there is no channel, so the push
    // buttons get theirs here. The boxes are left three-state on purpose, to show mixed channels.
    for (std::uint32_t id : {kOffsetButtonId, kCouplingId, kImpedanceId})
        setButtonStyle(ControlId{id}, bs::AutoCheckBox | bs::PushLike);
    return true;
}

std::intptr_t ZTCompositeChannelParametersPrprtDlg::onMessage(const zt::ui::Message& m)
{
    if (m.msg == kZTRefreshPageMsg) {
        Refresh();
        return 0;
    }
    return ZTChannelParametersPrprtDlg::onMessage(m);
}

void ZTCompositeChannelParametersPrprtDlg::focusInEvent(QFocusEvent* e)
{
    // The channels' own pages may have changed while the focus was elsewhere, so everything is
    // read again.
    ZTChannelParametersPrprtDlg::focusInEvent(e);
    Refresh();
}

// The channels that an action on this page reaches: those of shown traces on the active display
// that have a card and an input page of their own. Callers use GetCard() and OwnPage() on them
// without a test, so both conditions must stay. The list is built anew on each call and is empty
// without a display.
std::vector<ZTChannel*> ZTCompositeChannelParametersPrprtDlg::Channels() const
{
    std::vector<ZTChannel*> channels;
    if (ZTDisplay* display = ActiveDisplay())
        for (ZTTrace* t : display->GetTraceList())
            if (ZTChannel* c = ZTDisplay::ChannelOf(t); c && t->IsShown() && c->GetCard() && OwnPage(c))
                channels.push_back(c);
    return channels;
}

// Invert is not in the list because OnInitPage has already hidden it.
void ZTCompositeChannelParametersPrprtDlg::DisableAll()
{
    for (std::uint32_t id : {kRangeId, kRangeLabelId, kImpedanceId, kImpedanceLabelId, kCouplingId, kCouplingLabelId,
                             kFilterId, kDiffInputId, kDirectAdcId, kOffsetButtonId, kOffsetSpinId, kOffsetEditId})
        enableItem(ControlId{id}, false);
}

// Gathers what the shown channels offer together, sets visibility and limits from that, and then
// lets each Update method fill in the common values. Without an active display the page stays as
// it was.
void ZTCompositeChannelParametersPrprtDlg::Refresh()
{
    if (!isCreated() || !ActiveDisplay())
        return;
    const std::vector<ZTChannel*> channels = Channels();
    // Started the wrong way round so that the first channel's limits replace them. Limits of
    // -50..50 and -25..100 join to -50..100. They are used only when limits is true.
    float low = 1000000.0f, high = -1000000.0f;
    bool limits = false, filter = false, directAdc = false;
    std::uint32_t flags = 0;
    anyZoom_ = false;
    for (ZTChannel* c : channels) {
        ZTCard* card = c->GetCard();
        float l = 0.0f, h = 0.0f;
        if (card->GetChannelOffsetLimits(&l, &h)) {
            low = std::min(low, l);
            high = std::max(high, h);
            limits = true;
        }
        // One channel with 1 MOhm and another with 50 Ohm together count as offering both.
        flags |= c->GetRangeFlags();
        anyZoom_ = anyZoom_ || c->IsZoom();
        filter = filter || ::IsChannelFilterAvailable(card->GetHandle());
        directAdc = directAdc || card->IsDirectAdcAvailable();
    }
    showItem(ControlId{kFilterId}, filter);
    showItem(ControlId{kDiffInputId}, Offers(flags, ZTChannel::kFlagsDifferential));
    showItem(ControlId{kDirectAdcId}, directAdc);
    ShowOffsetControls(limits);
    // With a zoom channel among them, DisableAll at the end locks the controls anyway.
    if (!anyZoom_) {
        const bool both = Offers(flags, ZTChannel::kFlags1MOhm) && Offers(flags, ZTChannel::kFlags50Ohm);
        enableItem(ControlId{kImpedanceId}, both);
        enableItem(ControlId{kImpedanceLabelId}, both);
        if (!both)
            setItemText(ControlId{kImpedanceId}, Offers(flags, ZTChannel::kFlags1MOhm) ? "1 MOhm" : "50 Ohm");
        const bool couplings = Offers(flags, ZTChannel::kFlagsDc) && Offers(flags, ZTChannel::kFlagsAc);
        enableItem(ControlId{kCouplingId}, couplings);
        enableItem(ControlId{kCouplingLabelId}, couplings);
        if (!couplings)
            setItemText(ControlId{kCouplingId}, Offers(flags, ZTChannel::kFlagsDc) ? "DC" : "AC");
        for (std::uint32_t id : {kDiffInputId, kFilterId, kDirectAdcId, kOffsetButtonId})
            enableItem(ControlId{id}, true);
        if (limits) {
            offsetLow_ = low;
            offsetHigh_ = high;
            OffsetEdit()->m_bIntegerOnly = false;
            // Brings an earlier percent into the joined limits: 80 becomes 50 when they are
            // -50..50. std::clamp needs the low limit to be no greater than the high one.
            offsetPercent_ = std::clamp(offsetPercent_, offsetLow_, offsetHigh_);
            const bool on = offsetPercent_ != 0.0f;
            checkItem(ControlId{kOffsetButtonId}, on ? 1 : 0);
            EnableOffsetControls(on);
        }
    }
    // UpdateDirectAdc has to come last of these, since it may lock controls the others have just
    // enabled. DisableAll follows because zoom overrides even that.
    UpdateDiffInput();
    UpdateImpedance();
    UpdateCoupling();
    UpdateRange();
    UpdateInvert();
    UpdateOffset();
    UpdateFilter();
    UpdateDirectAdc();
    if (anyZoom_)
        DisableAll();
}

// Reads the boxes on the channels' own pages, not the channels, so those pages must be up to date
// before this is called.
void ZTCompositeChannelParametersPrprtDlg::UpdateBox(std::uint32_t id)
{
    std::vector<int> states;
    for (ZTChannel* c : Channels())
        states.push_back(OwnPage(c)->isItemChecked(ControlId{id}));
    checkItem(ControlId{id}, ztinput::AggregateChecks(states));
}

void ZTCompositeChannelParametersPrprtDlg::UpdateDiffInput() { UpdateBox(kDiffInputId); }
void ZTCompositeChannelParametersPrprtDlg::UpdateFilter() { UpdateBox(kFilterId); }
void ZTCompositeChannelParametersPrprtDlg::UpdateInvert() { UpdateBox(kInvertId); }

void ZTCompositeChannelParametersPrprtDlg::UpdateDirectAdc()
{
    std::vector<int> states;
    for (ZTChannel* c : Channels())
        states.push_back(OwnPage(c)->isItemChecked(ControlId{kDirectAdcId}));
    const int state = ztinput::AggregateChecks(states);
    checkItem(ControlId{kDirectAdcId}, state);
    // The third state locks the controls as well: one differing channel is enough to make the
    // shared settings unusable.
    if (state != 0)
        SetAsDirectAdc();
}

// Gives the same locked picture as a channel's own page in direct ADC, but leaves the range
// selection alone. Dir ADC itself stays usable so that it can be switched off.
void ZTCompositeChannelParametersPrprtDlg::SetAsDirectAdc()
{
    SetImpedanceButton(50);
    SetCouplingButton(2);
    for (std::uint32_t id : {kImpedanceId, kImpedanceLabelId, kCouplingId, kCouplingLabelId})
        enableItem(ControlId{id}, false);
    for (std::uint32_t id : {kFilterId, kDiffInputId, kInvertId}) {
        checkItem(ControlId{id}, 0);
        enableItem(ControlId{id}, false);
    }
    for (std::uint32_t id : {kRangeId, kRangeLabelId, kOffsetEditId, kOffsetButtonId, kOffsetSpinId})
        enableItem(ControlId{id}, false);
}

void ZTCompositeChannelParametersPrprtDlg::UpdateImpedance()
{
    const std::vector<ZTChannel*> channels = Channels();
    bool same = true;
    // front() is undefined on an empty vector, but with no channels the loop body does not run.
    for (ZTChannel* c : channels)
        same = same && c->GetImpedance() == channels.front()->GetImpedance();
    // Channels that differ show "--" with the button released, so the click that presses it sends
    // 1 MOhm to them.
    if (channels.empty() || !same) {
        setItemText(ControlId{kImpedanceId}, channels.empty() ? "50 Ohm" : "--");
        checkItem(ControlId{kImpedanceId}, 0);
    } else {
        SetImpedanceButton(channels.front()->GetImpedance() == 1000000 ? 1000000 : 50);
    }
    // The first channel's own page decides for all; without channels the button stays enabled.
    const bool enabled = channels.empty() || OwnPage(channels.front())->isItemEnabled(ControlId{kImpedanceId});
    enableItem(ControlId{kImpedanceId}, enabled);
    enableItem(ControlId{kImpedanceLabelId}, enabled);
}

void ZTCompositeChannelParametersPrprtDlg::UpdateCoupling()
{
    const std::vector<ZTChannel*> channels = Channels();
    bool same = true;
    std::uint32_t mask = 0;
    for (ZTChannel* c : channels) {
        same = same && c->GetCoupling() == channels.front()->GetCoupling();
        // The masks are joined, so a DC channel beside an AC one enables the button although
        // neither offers both.
        mask |= c->GetCouplingMask();
    }
    if (!channels.empty() && !same) {
        setItemText(ControlId{kCouplingId}, "--");
        checkItem(ControlId{kCouplingId}, 0);
    } else {
        SetCouplingButton(!channels.empty() && channels.front()->GetCoupling() == 2 ? 2 : 1);
    }
    const bool both = OffersAll(mask, ZTChannel::kFlagsDc) && OffersAll(mask, ZTChannel::kFlagsAc);
    enableItem(ControlId{kCouplingId}, both);
    enableItem(ControlId{kCouplingLabelId}, both);
}

void ZTCompositeChannelParametersPrprtDlg::UpdateRange()
{
    ZTComboBox* range = Range();
    ZTDisplay* display = ActiveDisplay();
    if (!range || !display)
        return;
    // Emptied before the search, so that without a reference channel the list ends up empty.
    range->resetContent();
    ZTChannel* reference = nullptr;
    // The reference is the first channel with a card and a page, even if its trace is hidden;
    // Channels() would leave that one out.
    for (ZTTrace* t : display->GetTraceList())
        if (ZTChannel* c = ZTDisplay::ChannelOf(t); c && c->GetCard() && OwnPage(c)) {
            reference = c;
            break;
        }
    if (!reference)
        return;
    const zt::ui::ComboBox* refCombo = OwnPage(reference)->bind<ZTComboBox>(kRangeId);
    std::vector<std::vector<std::string>> others;
    bool sameSelection = true;
    const std::string refSelected = Selected(refCombo);
    for (ZTChannel* c : Channels()) {
        const zt::ui::ComboBox* own = OwnPage(c)->bind<ZTComboBox>(kRangeId);
        others.push_back(Texts(own));
        sameSelection = sameSelection && Selected(own) == refSelected;
    }
    const std::vector<std::string> common = ztinput::CommonRanges(Texts(refCombo), others);
    for (const std::string& text : common)
        range->addString(text);
    // A selection is shown when the reference and all the shown channels have the same one;
    // otherwise -1 clears it.
    range->setCurSel(sameSelection && !refSelected.empty() ? ztinput::FindPrefix(common, refSelected) : -1);
}

void ZTCompositeChannelParametersPrprtDlg::UpdateOffset()
{
    ZTDisplay* display = ActiveDisplay();
    if (!display)
        return;
    bool offset = false;
    // Hidden traces count here too: one channel with an offset on the display is enough to keep
    // the controls.
    for (ZTTrace* t : display->GetTraceList())
        if (ZTChannel* c = ZTDisplay::ChannelOf(t); c && c->GetCard() && c->GetCard()->IsChannelOffsetAvailable())
            offset = true;
    if (!offset) {
        ShowOffsetControls(false);
        offsetPercent_ = 0.0f;
        return;
    }
    const std::vector<ZTChannel*> channels = Channels();
    bool same = true;
    // Percents are compared and not offsets, so 250 in a range of 2000 and 500 in one of 4000
    // agree at 25.
    for (ZTChannel* c : channels)
        same = same && PercentOf(c) == PercentOf(channels.front());
    if (same) {
        offsetPercent_ = std::clamp(channels.empty() ? 0.0f : PercentOf(channels.front()), offsetLow_, offsetHigh_);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", static_cast<double>(offsetPercent_));
        setItemText(ControlId{kOffsetEditId}, text);
    } else {
        setItemText(ControlId{kOffsetEditId}, "");
        // When the percents differ, at least one of them is not 0, so an offset is in use and the
        // button shows as pressed.
        checkItem(ControlId{kOffsetButtonId}, 1);
    }
    OffsetEdit()->MarkModified(false);
    showItem(ControlId{kOffsetButtonId}, true);
    // In the common case the button keeps the state that Refresh or a click gave it, and that
    // state decides whether the edit and spin can be seen.
    const bool pressed = isItemChecked(ControlId{kOffsetButtonId}) == 1;
    for (std::uint32_t id : {kOffsetEditId, kOffsetSpinId}) {
        showItem(ControlId{id}, pressed);
        enableItem(ControlId{id}, pressed && !anyZoom_);
    }
}

void ZTCompositeChannelParametersPrprtDlg::OnRangeChange()
{
    const std::string chosen = Selected(Range());
    if (chosen.empty())
        return;
    for (ZTChannel* c : Channels()) {
        ZTChannelParametersPrprtDlg* own = OwnPage(c);
        const zt::ui::ComboBox* combo = own->bind<ZTComboBox>(kRangeId);
        // The choice is looked up by text because the same range can stand at another position in
        // each channel's list. Channels without it keep their range.
        const int i = ztinput::FindPrefix(Texts(combo), chosen);
        if (i < 0)
            continue;
        c->SetRangeIndex(static_cast<int>(combo->getItemData(i)));
        // Has to run before the updates below, since UpdateImpedance reads the enabled state from
        // the channel's own page.
        own->UpdateControls();
    }
    UpdateCoupling();
    UpdateImpedance();
    UpdateOffset();
}

void ZTCompositeChannelParametersPrprtDlg::OnCoupling()
{
    SetCoupling(isItemChecked(ControlId{kCouplingId}) == 1 ? 2 : 1);
}

void ZTCompositeChannelParametersPrprtDlg::SetCoupling(int coupling)
{
    for (ZTChannel* c : Channels())
        OwnPage(c)->SetCoupling(coupling);
    // Each page has refilled its own range list by now, and the common list is built from those.
    UpdateRange();
    UpdateCoupling();
}

void ZTCompositeChannelParametersPrprtDlg::OnImpedance()
{
    SetImpedance(isItemChecked(ControlId{kImpedanceId}) == 1 ? 1000000 : 50);
}

void ZTCompositeChannelParametersPrprtDlg::SetImpedance(int ohms)
{
    for (ZTChannel* c : Channels())
        OwnPage(c)->SetImpedance(ohms);
    UpdateRange();
    UpdateImpedance();
}

void ZTCompositeChannelParametersPrprtDlg::OnBox(std::uint32_t id)
{
    int state = isItemChecked(ControlId{id});
    // An auto three-state box goes from 1 to 2 on a click. The third state is for display, so it
    // is turned into 0 and the user sees on become off.
    if (state == 2) {
        state = 0;
        checkItem(ControlId{id}, 0);
    }
    // The state goes to hardware channels that are not zoomed. UpdateBox then reads all the
    // channels again, so the box may end up showing something other than what was clicked.
    for (ZTChannel* c : Channels())
        if (IsHardware(c))
            OwnPage(c)->ApplyBox(id, state);
    if (id != kDirectAdcId) {
        UpdateBox(id);
        return;
    }
    if (state == 1) {
        SetAsDirectAdc();
    } else {
        // Frees the controls that SetAsDirectAdc locked and reads the channels' settings back.
        Refresh();
        UpdateRange();
        UpdateDirectAdc();
    }
}

void ZTCompositeChannelParametersPrprtDlg::OnOffsetButton()
{
    const int state = isItemChecked(ControlId{kOffsetButtonId}) == 1 ? 1 : 0;
    if (state == 0)
        setItemText(ControlId{kOffsetEditId}, "0.0");
    EnableOffsetControls(state == 1);
    for (ZTChannel* c : Channels())
        if (IsHardware(c)) {
            // The channel's button must be set first, because its OnOffsetButton acts on what the
            // button shows. On release that call also sets the channel's offset to 0.
            OwnPage(c)->SetOffsetButton(static_cast<std::uint8_t>(state));
            OwnPage(c)->OnOffsetButton();
        }
    if (state == 0)
        offsetPercent_ = 0.0f;
    // Follows the loop so that it reads the channels' new offsets.
    UpdateOffset();
}

// Sets one percent on all the channels, each converting it with its own range. Callers pass a
// value already fitted to the limits, as nothing is clamped here.
void ZTCompositeChannelParametersPrprtDlg::ApplyPercent(float percent)
{
    offsetPercent_ = percent;
    for (ZTChannel* c : Channels()) {
        // A channel without a range entry has no percent to apply.
        if (c->GetInputRange() > 0.0)
            c->SetDcOffset(ztinput::OffsetForPercent(c->GetInputRange(), percent));
        OwnPage(c)->RefreshTriggerLevel();
        // Comes after the offset is set, so the channel's own page shows the new percent.
        OwnPage(c)->UpdateControls();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(percent));
    setItemText(ControlId{kOffsetEditId}, text);
    OffsetEdit()->MarkModified(false);
}

void ZTCompositeChannelParametersPrprtDlg::OnOffsetSpin(int change)
{
    // Stepped in percent from the channels' own percents, so channels of any range take the
    // same step.
    std::vector<float> percents;
    for (ZTChannel* c : Channels())
        percents.push_back(PercentOf(c));
    ApplyPercent(ztinput::StepCommonPercent(percents, change, offsetLow_, offsetHigh_));
}

void ZTCompositeChannelParametersPrprtDlg::OnApply()
{
    const float typed = static_cast<float>(ParseDouble(itemText(ControlId{kOffsetEditId})));
    // std::clamp would let a NaN through, so a value that is not finite becomes 0 first. With
    // limits of -50..50, a typed 120 is applied as 50.
    ApplyPercent(std::clamp(std::isfinite(typed) ? typed : 0.0f, offsetLow_, offsetHigh_));
}
