/*
 * Runs the property page on which the operator picks a board's acquisition mode, sample rate and
 * clock source. Mode and rate choices go through ShowExternalClock, which swaps the rate list for
 * the external clock controls or back, and on to the card, whose rate tables are indexed by the
 * codes in the list rows. External rates pass through ApplyExternalRate, which checks them against
 * the board and writes them to the pending configuration. The order of steps matters, because
 * ShowExternalClock compares the new entry with the one the card holds at that moment.
 */
#include "panels/ZTBoardGeneralPage.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "brindex.h"
#include "model/ZTCard.h"
#include "model/ZTSystemLink.h"
#include "model/ZTSystemServices.h"
#include "model/engunits.h"
#include "panels/ZTPanelControls.h"
#include "panels/ZTSmartControls.h"
#include "uicore/document.h"
#include "uicore/uiservices.h"
#include "views/ZTDisplay.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using P = ZTCardGeneralPrprtDlg;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

constexpr const char* kExternalClockNotice =
    "You have selected to operate your Kyrotan using an external reference clock. \nPlease ensure that:\n\t1.  You "
    "have connected an external clock signal to the appropriate input on your Kyrotan.\n\t2.  The clock signal is "
    "free-running and is always active.\n\t3.  The voltage level of the clock signal is correct for your Kyrotan "
    "model\n\t   (this information is found in your Kyrotan Hardware manual or in the Kyrotan data sheet).\n\t4. "
    "The frequency of the external clock signal is within the specified frequency range for your Kyrotan "
    "model\n\t   (this information is found in your Kyrotan Hardware manual or in the Kyrotan data sheet).";
// The %1 is replaced by the card's name when ApplyExternalRate shows the message.
constexpr const char* kExternalRateRange = "Specified external clock frequency is outside allowable range for %1.";

// Laid out for the docked bar: the mode and rate lists on top, the external clock group in the
// rate list's place below the mode, the power switch at the bottom.
void RegisterTemplate()
{
    // However many pages are constructed, the strings and the template are registered once.
    static std::once_flag once;
    std::call_once(once, [] {
        ZTRegisterPanelControls();
        zt::ui::registerString(kZTStrExternalClockNotice, kExternalClockNotice);
        zt::ui::registerString(kZTStrExternalRateRange, kExternalRateRange);
        auto label = [](std::uint32_t id, const char* text, int x, int y, int w, std::uint32_t style = 0) {
            return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y, w, 8), kChild | style};
        };
        auto combo = [](std::uint32_t id, int y) {
            return ControlTemplate{ControlId{id}, ControlClass::Combo, {}, {}, QRect(50, y, 66, 12),
                                   kTab | ws::VScroll | cs::CbsDropDownList};
        };
        auto check = [](std::uint32_t id, const char* text, int x, int y, int w, bool visible) {
            // A box that starts hidden lacks the visible style but keeps its tab stop, so it has
            // to be shown and nothing more.
            return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(x, y, w, 10),
                                   (visible ? kTab : ws::Child | ws::TabStop) | bs::AutoCheckBox};
        };
        zt::ui::DialogTemplate t;
        t.id = kZTBoardPageTemplate;
        t.kind = zt::ui::DialogKind::Child;
        t.dlu = QSize(120, 84);
        ControlTemplate edit{ControlId{P::kExtRateEdit}, ControlClass::Custom, "ZTSmartEdit", {}, QRect(20, 45, 52, 12),
                             ws::Child | ws::TabStop | ws::Border};
        // The label helper always adds the visible style, which is why the loop after this list
        // strips three of the labels again.
        t.controls = {
            label(0xFFFF, "Acq. Mode:", 4, 6, 44),
            combo(P::kModeCombo, 4),
            label(P::kRateLabel, "Sample rate:", 4, 22, 44),
            combo(P::kRateCombo, 20),
            check(P::kRefClockBox, "Ref.clk", 4, 36, 44, false),
            ControlTemplate{ControlId{P::kExtClockGroup}, ControlClass::Group, {}, "Ext. Clk", QRect(4, 34, 112, 36),
                            ws::Child},
            check(P::kExtClockBox, "", 9, 46, 10, false),
            edit,
            label(P::kRateText, "1.0 MS/s", 75, 47, 39, 0),
            label(P::kDivByLabel, "Div.by", 20, 59, 26, 0),
            label(P::kDividerText, "2.0", 48, 59, 24, 0),
            check(P::kPowerOnBox, "PowerOn", 4, 72, 50, false),
        };
        // The external clock's parts start hidden; ShowExternalClock shows them.
        for (ControlTemplate& c : t.controls)
            if (c.id.value == P::kRateText || c.id.value == P::kDivByLabel || c.id.value == P::kDividerText)
                c.style = ws::Child;
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

// The remembered-index slot of a mode by its channel bits: 8, 4, 2, else 1.
int Slot(std::uint32_t mode)
{
    // Tested from the highest bit down, and bits above the low four play no part: modes 2 and 0x12
    // both give slot 2.
    if (mode & 8)
        return 0;
    if (mode & 4)
        return 1;
    if (mode & 2)
        return 2;
    return 3;
}

// A rate of -1 marks the external clock's row in a rate table. A null entry counts as internal, so
// callers can pass a failed lookup straight in.
bool IsExternalEntry(const SampleRateEntry* e) { return e && e->rate == -1; }

std::string HzText(std::int64_t rate) { return FormatEngineeringValue("Hz", static_cast<double>(rate)); }

// A typed frequency in whole hertz, rounded to the nearest. Text that does not make a finite
// frequency in the 64-bit range counts as 0, which the board's limit check then clamps.
std::int64_t ParseRate(const std::string& text)
{
    const double hz = ParseFrequencyValue(text);
    // 9.2e18 lies just under 2^63, so the conversion to a 64-bit integer cannot overflow.
    if (!std::isfinite(hz) || std::fabs(hz) >= 9.2e18)
        return 0;
    return RoundToInt64(hz);
}

// Whether the text is a frequency: a number, then at most "Hz", "kHz", "MHz" or "GHz" (any case,
// blanks around), positive and finite. The edit's key filter lets unit letters through in any
// order and a paste takes anything, so text such as "mm" or "abc" can reach the apply.
bool IsFrequencyText(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    // Read as the C locale reads it, whatever the program's locale.
    const char* begin = text.c_str() + first;
    const char* stop = text.c_str() + text.size();
    double value = 0;
    // from_chars skips no blanks and takes no plus sign: the blanks are skipped above, and "+10
    // MHz" is refused. On success, end points just past the number, where the unit starts.
    const auto [end, error] = std::from_chars(begin, stop, value);
    if (error != std::errc() || !std::isfinite(value) || !(value > 0.0))
        return false;
    std::string unit(end, stop);
    // When nothing but blanks is left, this search gives npos and the whole text is erased; the
    // next one then gives npos + 1 = 0, which is harmless on an empty string.
    unit.erase(0, unit.find_first_not_of(" \t"));
    unit.erase(unit.find_last_not_of(" \t") + 1);
    // tolower is undefined for most negative values, which a plain char above 127 can have, hence
    // the cast to unsigned char.
    for (char& c : unit)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return unit.empty() || unit == "hz" || unit == "khz" || unit == "mhz" || unit == "ghz";
}

} // namespace

// A null card gives a page without content: the controls are wired, and the handlers test card_
// before they use it.
ZTCardGeneralPrprtDlg::ZTCardGeneralPrprtDlg(ZTCard* card) : ZTBoardPageBase(kZTBoardPageTemplate), card_(card)
{
    RegisterTemplate();
}

ZTCardGeneralPrprtDlg::~ZTCardGeneralPrprtDlg() = default;

// The page may be null; AfterRateChange then skips the step that applies the depth settings again.
void ZTCardGeneralPrprtDlg::SetDepthPage(ZTDepthPageBase* page) { depthPage_ = page; }

void ZTCardGeneralPrprtDlg::bindControls()
{
    modeCombo_ = bind<zt::ui::ComboBox>(kModeCombo);
    rateCombo_ = bind<zt::ui::ComboBox>(kRateCombo);
    rateEdit_ = bind<ZTSmartEdit>(kExtRateEdit);
    // The wrapper holds item data for the rows; its code is the index into the mode's rate table,
    // which need not equal the row number.
    if (rateCombo_)
        rateList_ = std::make_unique<ZTComboBoxList>(rateCombo_);
}

bool ZTCardGeneralPrprtDlg::OnInitPage()
{
    onNotify(ControlId{kRateCombo}, nc::CBN_SELCHANGE, [this] { OnRateSelChange(); });
    onNotify(ControlId{kRateCombo}, nc::CBN_SETFOCUS, [this] { focusSelection_ = rateCombo_->getCurSel(); });
    // A change to the list's text is undone by selecting the row that was current when the list
    // took the focus.
    onNotify(ControlId{kRateCombo}, nc::CBN_EDITCHANGE, [this] { rateCombo_->setCurSel(focusSelection_); });
    onNotify(ControlId{kModeCombo}, nc::CBN_SELCHANGE, [this] { OnModeSelChange(); });
    onNotify(ControlId{kExtClockBox}, nc::BN_CLICKED, [this] { OnExtClockClicked(); });
    onNotify(ControlId{kRefClockBox}, nc::BN_CLICKED, [this] { OnRefClockClicked(); });
    onNotify(ControlId{kPowerOnBox}, nc::BN_CLICKED, [this] { OnPowerOnClicked(); });
    if (!card_)
        return true;

    // Fractions and unit letters are allowed so that a rate such as 10.5 MHz can be typed.
    rateEdit_->m_bIntegerOnly = false;
    rateEdit_->m_bAllowUnitLetters = true;
    // The board's lowest external rate is the starting value until SetExtClockRate or an apply
    // replaces it.
    externalRate_ = GetMinExtRateEx(card_->GetHandle());
    rateEdit_->setText(QString::fromLatin1(HzText(externalRate_)));

    // The page takes its own copy of the remembered index of each channel mode; OnExtClockClicked
    // uses it to find the way back to an internal rate.
    const std::uint32_t modes[] = {8, 4, 2, 1};
    for (std::uint32_t m : modes)
        remembered_[Slot(m)] = card_->GetRememberedRateIndex(m);

    static const char* const kNames[] = {"Single", "Dual", "Quad", "Octal"};
    // One bit per mode: 1 Single, 2 Dual, 4 Quad, 8 Octal. A negative result lists none; read as a
    // mask, -1 would have every bit set.
    const std::int32_t available = GetAvailableModes(card_->GetHandle());
    const bool flip = IsFlipClockAvailable(card_->GetHandle()) != 0;
    // A board with a flip clock gets the names twice, first the "+" series, then the "-" series,
    // whose item data also carries the flip-clock flag.
    for (std::uint32_t series = 0; series < (flip ? 2u : 1u); ++series)
        for (std::uint32_t i = 0; i < 4; ++i) {
            const std::uint32_t bit = 1u << i;
            if (available < 0 || !(static_cast<std::uint32_t>(available) & bit))
                continue;
            const std::string suffix = !flip ? "" : series == 0 ? " +" : " -";
            modeCombo_->addString(kNames[i] + suffix, series == 0 ? bit : (ZTCard::kModeFlipClock | bit));
        }
    // Preselects the last mode added, or nothing (-1) when the list is empty. UpdateControls
    // selects the mode in force.
    modeCombo_->setCurSel(modeCombo_->getCount() - 1);

    card_->FillSampleRateComboBox(rateList_.get(), card_->GetMode());

    // A board clocked only from outside: the external state is the only one.
    const auto& tables = card_->GetSampleRateTables();
    // A negative table index becomes a huge size_t here, so the range check below refuses it too.
    const std::size_t t = static_cast<std::size_t>(card_->GetModeTableIndex());
    if (rateCombo_->getCount() == 1 && t < tables.size() && tables[t].count > 0 &&
        IsExternalEntry(&tables[t].entries[0])) {
        ShowExternalClock(&tables[t].entries[0]);
        // There is no internal rate to return to, so the box that ShowExternalClock has just
        // ticked must not be clickable.
        enableItem(ControlId{kExtClockBox}, false);
    }

    powerShown_ = false;
    showItem(ControlId{kPowerOnBox}, false);
    if (card_->IsReferenceClockAvailable())
        showItem(ControlId{kRefClockBox}, true);
    return true;
}

// Returns null when there is no card, no table for the mode or no such row, so the result must be
// tested before use, as IsExternalEntry does.
const SampleRateEntry* ZTCardGeneralPrprtDlg::EntryOf(std::uint32_t mode, int index) const
{
    if (!card_ || index < 0)
        return nullptr;
    const auto& tables = card_->GetSampleRateTables();
    const std::size_t t = static_cast<std::size_t>(card_->FindModeTableIndex(mode));
    if (t >= tables.size() || static_cast<std::uint32_t>(index) >= tables[t].count)
        return nullptr;
    return &tables[t].entries[index];
}

const SampleRateEntry* ZTCardGeneralPrprtDlg::CurrentEntry() const
{
    return card_ ? EntryOf(card_->GetMode(), card_->GetSampleRateIndex()) : nullptr;
}

std::int32_t& ZTCardGeneralPrprtDlg::Remembered(std::uint32_t mode) { return remembered_[Slot(mode)]; }

void ZTCardGeneralPrprtDlg::UpdateControls()
{
    if (card_) {
        std::string rate;
        card_->GetSampleRateText(&rate);
        // An empty rate text leaves the list's selection as it is.
        if (!rate.empty())
            rateCombo_->selectString(-1, rate);
        checkItem(ControlId{kRefClockBox}, (card_->GetMode() & ZTCard::kModeReferenceClock) ? 1 : 0);
        if (card_->IsExternalClock())
            ShowExternalClock(CurrentEntry());
        // Other flags, such as the reference clock, are masked off because the row data is built
        // from channel and flip-clock bits alone.
        const std::uint32_t mode = card_->GetMode() & ZTCard::kModeMask;
        for (int i = 0; i < modeCombo_->getCount(); ++i)
            if (static_cast<std::uint32_t>(modeCombo_->getItemData(i)) == mode) {
                modeCombo_->setCurSel(i);
                break;
            }
        skipCount_ = card_->GetSkipCount();
    }
    setFocus(Qt::OtherFocusReason);
}

void ZTCardGeneralPrprtDlg::SelectMode(std::uint16_t mode)
{
    const std::uint32_t wanted = mode & ZTCard::kModeMask;
    for (int i = 0; i < modeCombo_->getCount(); ++i)
        if (static_cast<std::uint32_t>(modeCombo_->getItemData(i)) == wanted) {
            modeCombo_->setCurSel(i);
            // The handler is called directly so that choosing a mode from code does all that an
            // operator's choice does: new rate list, card and depth page. A mode that is not
            // listed changes nothing.
            OnModeSelChange();
            return;
        }
}

void ZTCardGeneralPrprtDlg::SetExtClockRate(std::int64_t rate)
{
    // Just the page's copy and the field change here; the board gets the rate when it is applied.
    // The field may not be bound yet.
    externalRate_ = rate;
    if (rateEdit_)
        rateEdit_->setText(QString::fromLatin1(HzText(rate)));
}

void ZTCardGeneralPrprtDlg::RefillSampleRates()
{
    if (card_)
        card_->FillSampleRateComboBox(rateList_.get(), card_->GetMode());
}

void ZTCardGeneralPrprtDlg::TogglePowerOnControl()
{
    if (!card_)
        return;
    powerShown_ = !powerShown_;
    const bool standard = GetDefaultPowerSetting(card_->GetBoardType());
    if (!powerShown_) {
        // Hiding the switch also puts the board back to its default power setting, so no other
        // setting stays in force without a control to show it. Showing it sets the box to the
        // default and writes nothing to the card.
        card_->SetPowerOn(standard);
        showItem(ControlId{kPowerOnBox}, false);
    } else {
        showItem(ControlId{kPowerOnBox}, true);
        checkItem(ControlId{kPowerOnBox}, standard ? 1 : 0);
    }
}

// Shows the controls for the entry's clock source and sets the pending configuration's external
// flag to match. A null entry counts as internal. The result is true only when ApplyExternalRate
// wrote the rate, and the mode and rate handlers hand it on to SetSampleRateIndex.
bool ZTCardGeneralPrprtDlg::ShowExternalClock(const SampleRateEntry* entry)
{
    const bool external = IsExternalEntry(entry);
    bool changed = false;
    if (external) {
        showItem(ControlId{kRateCombo}, false);
        showItem(ControlId{kRefClockBox}, false);
        // The reference clock goes off on the card too, because its box is hidden while the
        // external clock is in use.
        card_->SetReferenceClock(false);
        checkItem(ControlId{kRefClockBox}, 0);

        showItem(ControlId{kExtClockGroup}, true);
        showItem(ControlId{kDividerText}, true);
        skipCount_ = card_->GetSkipCount();
        char divider[32];
        // The divider is kept in thousandths: 2000 shows as 2.0.
        std::snprintf(divider, sizeof divider, "%.1f", skipCount_ / 1000.0);
        setItemText(ControlId{kDividerText}, divider);

        showItem(ControlId{kExtRateEdit}, true);
        showItem(ControlId{kDivByLabel}, true);
        showItem(ControlId{kExtClockBox}, true);
        checkItem(ControlId{kExtClockBox}, 1);
        showItem(ControlId{kRateText}, true);

        // The operator has just left an internal rate: the capture stops before the clock source
        // changes under it, and the notice says what the external clock must be.
        if (!IsExternalEntry(CurrentEntry())) {
            if (IZTSystemLink* system = card_->GetSystem())
                system->StopCapture();
            zt::ui::messageBox(zt::ui::loadString(kZTStrExternalClockNotice), {}, zt::ui::BoxButtons::Ok);
            // Coming from OnRateSelChange, the card still holds the internal index here, as the
            // new one is stored afterwards. OnExtClockClicked looks for this index when the box is
            // cleared.
            Remembered(card_->GetMode()) = card_->GetSampleRateIndex();
        }
        changed = ApplyExternalRate(entry->rate);
    } else {
        for (std::uint32_t id : {kExtClockGroup, kDividerText, kExtRateEdit, kDivByLabel, kRateText})
            showItem(ControlId{id}, false);
        checkItem(ControlId{kExtClockBox}, 0);
        showItem(ControlId{kExtClockBox}, false);
        showItem(ControlId{kRateCombo}, true);
        if (card_->IsReferenceClockAvailable())
            showItem(ControlId{kRefClockBox}, true);
    }
    if (IDirectZentravControl* control = card_->GetControl())
        control->GetPendingConfig().SetExternalClock(external);
    return changed;
}

void ZTCardGeneralPrprtDlg::ShowRateText()
{
    // Some boards report a divider of 0; it counts as 1.0 here, as everywhere else.
    const double skip = skipCount_ != 0 ? static_cast<double>(skipCount_) : 1000.0;
    // Clock rate over divider: 10 MHz with a count of 2000 gives 5 MS/s.
    setItemText(ControlId{kRateText},
                FormatEngineeringValue("S/s", static_cast<double>(externalRate_) * 1000.0 / skip));
}

bool ZTCardGeneralPrprtDlg::ApplyExternalRate(std::int64_t entryRate)
{
    IDirectZentravControl* control = card_->GetControl();
    // The check gets the address of externalRate_ and can change it, so the field is rewritten
    // from it before the message appears.
    if (CheckExtRateLimitEx(card_->GetHandle(), &externalRate_) == 0) {
        // A continuous capture at a rate the board cannot take ends now.
        if (control) {
            control->SetContinuous(false);
            control->RequestForceTrigger();
        }
        rateEdit_->setText(QString::fromLatin1(HzText(externalRate_)));
        zt::ui::messageBox(zt::ui::formatString1(kZTStrExternalRateRange, card_->GetName()), {},
                           zt::ui::BoxButtons::Ok);
    }
    ShowRateText();
    if (!control)
        return false;
    ZTBoardConfig& pending = control->GetPendingConfig();
    // The write is skipped only when the entry's rate and the pending divider both match already.
    // External entries carry -1, which no positive frequency equals, so for them it goes ahead.
    if (entryRate == externalRate_ && pending.GetExtClockDivider() == skipCount_)
        return false;
    pending.SetSampleRate(externalRate_);
    pending.SetExtClockDivider(skipCount_);
    card_->SetExternalRate(externalRate_);
    return true;
}

void ZTCardGeneralPrprtDlg::OnApply()
{
    // The rate field counts only while the external clock is in use; with an internal rate there
    // is nothing to apply.
    if (!card_ || !card_->IsExternalClock())
        return;
    const std::string typed = rateEdit_->text().toStdString();
    if (!IsFrequencyText(typed)) {
        // Nothing is applied: the field shows the rate in force again, and the message names it.
        rateEdit_->setText(QString::fromLatin1(HzText(externalRate_)));
        rateEdit_->MarkModified(false);
        zt::ui::messageBox("Sample rate: \"" + typed + "\" is not a frequency. Type a number with Hz, kHz, MHz or GHz.",
                           {}, zt::ui::BoxButtons::Ok, zt::ui::BoxIcon::Warning);
        return;
    }
    // Parsed only after IsFrequencyText has accepted the text, since ParseRate turns unusable text
    // into 0 instead of reporting it.
    externalRate_ = ParseRate(typed);
    rateEdit_->MarkModified(false);
    const SampleRateEntry* entry = CurrentEntry();
    // Runs before the card is given the rate below, because its limit check can change
    // externalRate_ and the card must get the checked value.
    ApplyExternalRate(entry ? entry->rate : -1);
    if (card_->SetExternalClockRate(externalRate_, static_cast<int>(skipCount_)))
        ShowRateText();
}

void ZTCardGeneralPrprtDlg::AfterRateChange()
{
    // The depth page applies its values again, now under the new rate or mode.
    if (depthPage_)
        depthPage_->onOK();
    // The channel bars follow the display again (their lists depend on the mode).
    if (auto* display = dynamic_cast<ZTDisplay*>(zt::ui::activeView()))
        ZTGetSystemServices().SetActiveView(display, true);
}

void ZTCardGeneralPrprtDlg::OnRateSelChange()
{
    rememberedSelection_ = rateCombo_->getCurSel();
    if (!card_ || rememberedSelection_ < 0)
        return;
    const ZTItemData data = rateList_->GetItemData(rememberedSelection_);
    // ShowExternalClock must come before SetSampleRateIndex: it compares the new entry with the
    // card's current one to decide whether the capture stops, the notice appears and the internal
    // index is remembered. The other way round, the card would already be external and all three
    // would be skipped.
    const bool changed = ShowExternalClock(EntryOf(card_->GetMode(), static_cast<int>(data.code)));
    card_->SetSampleRateIndex(static_cast<std::int16_t>(data.code), changed);
    AfterRateChange();
}

void ZTCardGeneralPrprtDlg::OnExtClockClicked()
{
    if (!card_)
        return;
    if (card_->IsExternalClock()) {
        const std::int32_t r = Remembered(card_->GetMode());
        const int count = rateCombo_->getCount();
        int found = -1;
        // The loop stops one short of the end, so the last row, where the external entry is
        // expected, is not taken for the internal rate.
        for (int i = 0; i + 1 < count; ++i)
            if (rateList_->GetItemData(i).code == r) {
                found = i;
                break;
            }
        if (found >= 0) {
            rateCombo_->setCurSel(found);
        } else if (rememberedSelection_ == -1) {
            // No match and no earlier choice: the row before the last is taken, row 10 when there
            // are 12 counted from 0. With fewer than two rows it is row 0.
            rememberedSelection_ = std::max(count - 2, 0);
            rateCombo_->setCurSel(rememberedSelection_);
        } else {
            // If the earlier choice was the external entry in the last row, the row before it is
            // an internal rate again.
            rateCombo_->setCurSel(std::max(rememberedSelection_ - 1, 0));
        }
    }
    // The selection, whether set above or left alone, is applied as if it had been chosen from the
    // list.
    OnRateSelChange();
}

void ZTCardGeneralPrprtDlg::OnModeSelChange()
{
    if (!card_)
        return;
    // The low four bits are the channel mode. The row is saved under it before the list is
    // refilled for the new mode, and only when exactly one bit is set.
    const std::uint32_t leaving = card_->GetMode() & 0xF;
    if (leaving == 1 || leaving == 2 || leaving == 4 || leaving == 8)
        card_->SetRememberedRateIndex(leaving, rateCombo_->getCurSel());
    const int sel = modeCombo_->getCurSel();
    if (sel < 0)
        return;
    const std::uint32_t mode = static_cast<std::uint32_t>(modeCombo_->getItemData(sel));
    // A mode without rates is not set on the card.
    if (card_->FillSampleRateComboBox(rateList_.get(), mode) == 0)
        return;
    // The refill can leave no row selected; the first one is then used.
    const int s = std::max(rateCombo_->getCurSel(), 0);
    rememberedSelection_ = s;
    card_->SetMode(static_cast<std::uint16_t>(mode), static_cast<std::int16_t>(rateList_->GetItemData(s).code));
    const SampleRateEntry* entry = EntryOf(mode, card_->GetSampleRateIndex());
    const bool changed = ShowExternalClock(entry);
    // The index is the card's own; the call is there to pass on whether the rate changed.
    card_->SetSampleRateIndex(card_->GetSampleRateIndex(), changed);
    if (card_->IsExternalClock())
        ApplyExternalRate(entry ? entry->rate : -1);
    AfterRateChange();
    // Comes last so that the controls show what the card holds after all the steps above.
    UpdateControls();
}

void ZTCardGeneralPrprtDlg::OnRefClockClicked()
{
    if (card_)
        card_->SetReferenceClock(isItemChecked(ControlId{kRefClockBox}) == 1);
    setFocus(Qt::OtherFocusReason);
}

void ZTCardGeneralPrprtDlg::OnPowerOnClicked()
{
    if (card_) {
        // The board's bit decides, not what the box showed.
        const bool on = !card_->IsPowerOn();
        checkItem(ControlId{kPowerOnBox}, on ? 1 : 0);
        card_->SetPowerOn(on);
    }
    setFocus(Qt::OtherFocusReason);
}
