/*
 * Runs the property page for a board's trigger depths, record count and trigger time-out. Values
 * typed into the edits reach the card in OnApply, while the spins and check boxes act on it at
 * once. After most changes the page reads the value back from the card and shows that, so the
 * edits display what the card kept rather than what was typed. Two things outlive their controls
 * being switched off: the record count and the last time-out, which come back when the box is
 * checked again.
 */
#include "panels/ZTDepthPage.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTSystemLink.h"
#include "model/ZTUpdateHint.h"
#include "model/engunits.h"
#include "panels/ZTPanelControls.h"
#include "panels/ZTSmartControls.h"
#include "win/sinks.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using P = ZTTriggerDepthPrprtDlg;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

// One row per value: box or label, edit, spin.
void RegisterTemplate()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Registers the panel's own controls first, since the edits below name the class
        // "ZTSmartEdit".
        ZTRegisterPanelControls();
        auto label = [](std::uint32_t id, const char* text, int x, int y, int w) {
            return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y, w, 8), kChild};
        };
        auto edit = [](std::uint32_t id, int y, int w) {
            return ControlTemplate{ControlId{id}, ControlClass::Custom, "ZTSmartEdit", {}, QRect(46, y, w, 12),
                                   kTab | ws::Border};
        };
        // Spins stand at x 97, just right of an edit 50 wide (46 + 50 = 96). The time-out edit has
        // no spin, and its width of 61 brings it to the same right edge, 107.
        auto spin = [](std::uint32_t id, int y, bool enabled) {
            return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(97, y, 10, 12),
                                   kChild | cs::UdsArrowKeys | (enabled ? 0u : ws::Disabled)};
        };
        auto check = [](std::uint32_t id, const char* text, int y) {
            return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(4, y + 1, 41, 10),
                                   kTab | bs::AutoCheckBox};
        };
        zt::ui::DialogTemplate t;
        t.id = kZTDepthPageTemplate;
        t.kind = zt::ui::DialogKind::Child;
        t.dlu = QSize(112, 78);
        t.controls = {
            check(P::kPreTriggerBox, "PreTrig", 4),
            edit(P::kPreEdit, 4, 50),
            spin(P::kPreSpin, 4, false),
            label(0xFFFF, "PostTrig", 4, 20, 41),
            edit(P::kPostEdit, 18, 50),
            spin(P::kPostSpin, 18, true),
            label(0xFFFF, "Total:", 4, 34, 41),
            label(P::kTotalText, "1024", 46, 34, 30),
            label(0xFFFF, "Smpl", 80, 34, 24),
            check(P::kMulRecBox, "MulRec", 46),
            edit(P::kRecordEdit, 46, 50),
            spin(P::kRecordSpin, 46, true),
            check(P::kTimeoutBox, "Timeout", 61),
            edit(P::kTimeoutEdit, 61, 61),
        };
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

void ClampBeep() { zt::win::beep(kZTClampBeep); }

std::string Int64Text(std::int64_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, v);
    return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // The cast is needed because tolower is undefined for negative values, which a plain char
    // above 127 can be.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

int ClampToInt(std::int64_t v)
{
    // Negative values become 0 and large ones the highest int: 3,000,000,000 gives 2,147,483,647.
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::int32_t>::max()));
}

} // namespace

ZTTriggerDepthPrprtDlg::ZTTriggerDepthPrprtDlg(ZTCard* card) : ZTDepthPageBase(kZTDepthPageTemplate), card_(card)
{
    RegisterTemplate();
}

ZTTriggerDepthPrprtDlg::~ZTTriggerDepthPrprtDlg() = default;

// Turns a time text into whole microseconds: a parsed 0.005 s gives 5000. On a refusal it returns
// false and leaves *microseconds alone, but *clamped is written either way. A time of 3000 s is
// 3,000,000,000 µs, more than an int holds, so it is cut to 2,147,483,647 and reported as clamped.
bool ZTTriggerDepthPrprtDlg::ParseTimeout(const std::string& text, int* microseconds, bool* clamped)
{
    const double us = ParseTimeValue(text) * 1e6;
    *clamped = false;
    // Has to come before the rounding, as infinity and not-a-number have no integer value.
    if (!std::isfinite(us) || us < 0)
        return false;
    const std::int64_t rounded = RoundToInt64(us);
    *clamped = rounded > std::numeric_limits<std::int32_t>::max();
    *microseconds = ClampToInt(rounded);
    return true;
}

void ZTTriggerDepthPrprtDlg::bindControls()
{
    // The order fixes the meaning of the indexes used elsewhere: 0 pre-trigger, 1 post-trigger, 2
    // records, 3 time-out.
    const std::uint32_t ids[] = {kPreEdit, kPostEdit, kRecordEdit, kTimeoutEdit};
    for (int i = 0; i < 4; ++i)
        edits_[i] = bind<ZTSmartEdit>(ids[i]);
}

bool ZTTriggerDepthPrprtDlg::OnInitPage()
{
    for (std::uint32_t id : {kPreSpin, kPostSpin, kRecordSpin})
        onNotifyEx(ControlId{id}, nc::UDN_DELTAPOS, [this, id](zt::ui::Notify& n) {
            if (id == kRecordSpin) {
                if (card_) {
                    // The up arrow sends a negative delta, so subtracting it counts up: 5 records
                    // with delta -1 become 6.
                    card_->SetRecordCount(static_cast<int>(card_->GetControl()->GetPendingConfig().GetRecordCount()) -
                                          n.delta);
                    ShowRecordCount();
                }
            } else {
                OnDepthSpin(id == kPreSpin, n.delta);
            }
            // A result of 0 lets the spin carry on with its own step.
            n.result = 0;
        });
    onNotify(ControlId{kPreTriggerBox}, nc::BN_CLICKED, [this] { OnPreTriggerClicked(); });
    onNotify(ControlId{kMulRecBox}, nc::BN_CLICKED, [this] { OnMulRecClicked(); });
    onNotify(ControlId{kTimeoutBox}, nc::BN_CLICKED, [this] { OnTimeoutClicked(); });

    for (ZTSmartEdit* e : edits_)
        e->MarkModified(false);
    // Unlike the three count edits, this one takes fractions and unit letters.
    edits_[3]->m_bIntegerOnly = false;
    edits_[3]->m_bAllowUnitLetters = true;
    // Without a card the page still opens, with its handlers connected; those that need the card
    // return early.
    if (!card_ || !card_->GetControl())
        return true;

    std::string text;
    card_->GetMaxDepthText(&text);
    setItemText(ControlId{kTotalText}, text);
    // Must come before UpdateControls, which may grey the pre-trigger box again and ticks it only
    // if it is enabled.
    for (std::uint32_t id : {kPreSpin, kPreEdit, kPreTriggerBox})
        enableItem(ControlId{id}, true);
    card_->GetTriggerTimeoutText(&text);
    setItemText(ControlId{kTimeoutEdit}, text);
    UpdateControls();
    return true;
}

bool ZTTriggerDepthPrprtDlg::IsEnabledAndChecked(std::uint32_t id) const
{
    // A greyed box can still hold its tick, so the tick alone doesn't mean that the option is on.
    return isItemEnabled(ControlId{id}) && isItemChecked(ControlId{id}) == 1;
}

// The kept answer of whether the board takes a pre-trigger depth in multiple-record mode.
bool ZTTriggerDepthPrprtDlg::HasPreTriggerInMulRec() const { return card_->AreTimeStampsAvailable(); }

void ZTTriggerDepthPrprtDlg::SetItemInt64(std::uint32_t id, std::int64_t value)
{
    setItemText(ControlId{id}, Int64Text(value));
}

std::int64_t ZTTriggerDepthPrprtDlg::ItemInt64(std::uint32_t id) const { return ParseInt64(itemText(ControlId{id})); }

bool ZTTriggerDepthPrprtDlg::IsPreTriggerOn() const { return IsEnabledAndChecked(kPreTriggerBox); }

void ZTTriggerDepthPrprtDlg::ShowRecordControls(bool show)
{
    showItem(ControlId{kRecordSpin}, show);
    showItem(ControlId{kRecordEdit}, show);
}

void ZTTriggerDepthPrprtDlg::ShowRecordCount()
{
    // With multiple recording off, the card's count is 1 and is not taken over. recordCount_ thus
    // keeps the last real count, which OnMulRecClicked sends when the mode is switched on again.
    // Callers must have checked the card.
    if (isItemChecked(ControlId{kMulRecBox}) == 1)
        recordCount_ = static_cast<int>(card_->GetControl()->GetPendingConfig().GetRecordCount());
    setItemText(ControlId{kRecordEdit}, std::to_string(recordCount_));
}

void ZTTriggerDepthPrprtDlg::UpdateControls()
{
    // Brings the boxes and edits in line with the card, without writing to it.
    if (!card_ || !card_->GetControl())
        return;
    if (!card_->IsMultipleRecordAvailable()) {
        checkItem(ControlId{kMulRecBox}, 0);
        enableItem(ControlId{kMulRecBox}, false);
        ShowRecordControls(false);
    } else if (card_->IsMultipleRecordMode()) {
        // The tick comes before ShowRecordCount, which reads the card's count only if the box is
        // checked.
        checkItem(ControlId{kMulRecBox}, 1);
        if (!HasPreTriggerInMulRec())
            enableItem(ControlId{kPreTriggerBox}, false);
        ShowRecordControls(true);
        ShowRecordCount();
    } else {
        checkItem(ControlId{kMulRecBox}, 0);
        ShowRecordControls(false);
    }
    // A size of 0 means that pre-trigger is off. A greyed box is left as it is, because the card
    // takes no pre-trigger in this mode.
    if (isItemEnabled(ControlId{kPreTriggerBox}))
        checkItem(ControlId{kPreTriggerBox}, card_->GetPreTriggerSize() != 0 ? 1 : 0);
    UpdateDepthControls();
    // The card uses -1 for waiting without limit; the edit is then greyed and its text left alone.
    if (card_->GetTriggerTimeout() == -1) {
        checkItem(ControlId{kTimeoutBox}, 0);
        enableItem(ControlId{kTimeoutEdit}, false);
    } else {
        std::string text;
        card_->GetTriggerTimeoutText(&text);
        setItemText(ControlId{kTimeoutEdit}, text);
        checkItem(ControlId{kTimeoutBox}, 1);
        enableItem(ControlId{kTimeoutEdit}, true);
    }
}

void ZTTriggerDepthPrprtDlg::UpdateDepthControls()
{
    if (!card_ || !card_->GetControl())
        return;
    // While pre-trigger is off the card's size is 0. Writing that into the edit would lose the
    // depth that OnPreTriggerClicked sends when the box is checked again.
    if (IsEnabledAndChecked(kPreTriggerBox))
        SetItemInt64(kPreEdit, card_->GetPreTriggerSize());
    SetItemInt64(kPostEdit, card_->GetPostTriggerSize());
    std::string total;
    card_->GetMaxDepthText(&total);
    setItemText(ControlId{kTotalText}, total);
}

void ZTTriggerDepthPrprtDlg::SetPreTrigger(bool on)
{
    // The click handler is called directly, so the card and the enabled state of the controls
    // follow a change made from code.
    checkItem(ControlId{kPreTriggerBox}, on ? 1 : 0);
    OnPreTriggerClicked();
}

void ZTTriggerDepthPrprtDlg::ApplyTimeout()
{
    if (!card_)
        return;
    const std::string text = itemText(ControlId{kTimeoutEdit});
    // The word for infinite is no number, so it is tested before parsing. Upper and lower case are
    // treated alike.
    if (EqualsNoCase(text, kZTTextInfinite)) {
        card_->SetTriggerTimeout(-1);
        return;
    }
    int us = 0;
    bool clamped = false;
    // A refused text beeps and leaves the card's time-out unchanged; the edit keeps what was
    // typed.
    if (!ParseTimeout(text, &us, &clamped)) {
        ClampBeep();
        return;
    }
    if (clamped)
        ClampBeep();
    card_->SetTriggerTimeout(us);
}

// Differs from ApplyTimeout in always rewriting the edit from the card, so a refused text gives
// way to the time-out in force. It doesn't know the word for infinite: OnApply calls it only while
// the box is checked.
void ZTTriggerDepthPrprtDlg::ApplyTimeoutText()
{
    int us = 0;
    bool clamped = false;
    if (ParseTimeout(itemText(ControlId{kTimeoutEdit}), &us, &clamped)) {
        if (clamped)
            ClampBeep();
        card_->SetTriggerTimeout(us);
    } else {
        ClampBeep();
    }
    std::string shown;
    card_->GetTriggerTimeoutText(&shown);
    setItemText(ControlId{kTimeoutEdit}, shown);
}

void ZTTriggerDepthPrprtDlg::OnApply()
{
    if (!card_ || !card_->GetControl())
        return;
    IDirectZentravControl* control = card_->GetControl();
    std::string total;
    card_->GetMaxDepthText(&total);
    setItemText(ControlId{kTotalText}, total);

    // Stays 0 with pre-trigger off, so the card's pre-trigger size is cleared below whatever the
    // greyed edit says.
    std::int64_t pre = 0;
    if (IsEnabledAndChecked(kPreTriggerBox)) {
        pre = ItemInt64(kPreEdit);
        edits_[0]->MarkModified(false);
    }
    const std::int64_t post = ItemInt64(kPostEdit);
    edits_[1]->MarkModified(false);

    // A record that no longer fits the deep-memory buffer: the running capture stops before the
    // depth changes under it.
    const std::int64_t sum = (pre > 0 && post > std::numeric_limits<std::int64_t>::max() - pre) ?
                                 std::numeric_limits<std::int64_t>::max() : pre + post;
    // The limit is a quarter of the buffer size: with a size of 4096, a sum of 1024 leaves the
    // capture running and 1025 stops it. A sum too large for 64 bits was set to the maximum above,
    // so it also stops it.
    if (sum > ZTGetCardServices().GetDeepMemoryBufferSize() / 4 && control->IsContinuous())
        if (IZTSystemLink* system = card_->GetSystem())
            system->StopCapture();
    if (pre != card_->GetPreTriggerSize())
        card_->SetPreTriggerSize(pre);
    card_->SetPostTriggerSize(post);
    // Shows the depths as the card took them, which may differ from the typed ones.
    UpdateDepthControls();

    edits_[3]->MarkModified(false);
    if (isItemEnabled(ControlId{kTimeoutBox})) {
        if (isItemChecked(ControlId{kTimeoutBox}) == 1)
            ApplyTimeoutText();
        else
            card_->SetTriggerTimeout(-1);
    }

    if (isItemChecked(ControlId{kMulRecBox}) == 1) {
        edits_[2]->MarkModified(false);
        // The typed count is held between 0 and the board's maximum: 500 with a maximum of 200
        // gives 200, and -3 gives 0. The depths were set first, as the maximum may depend on them.
        const std::int64_t n = ParseInt(itemText(ControlId{kRecordEdit}));
        const std::int64_t m = control->GetMaxRecordCount();
        card_->SetRecordCount(static_cast<int>(std::clamp<std::int64_t>(n < m ? n : m, 0, std::numeric_limits<std::int32_t>::max())));
        ShowRecordCount();
    }
    // The SuperRes choices depend on the record length.
    ZTGetCardServices().FillSuperResCombo(card_);
}

void ZTTriggerDepthPrprtDlg::OnDepthSpin(bool pre, int delta)
{
    if (!card_ || !card_->GetControl())
        return;
    IDirectZentravControl* control = card_->GetControl();
    // One click moves by the board's resolution, divided by the SuperRes factor: resolution 16
    // with factor 4 gives 4. A factor of 0 counts as 1, and a step that rounds down to 0 becomes
    // 1, so that a click still changes something.
    std::int64_t step = card_->GetTriggerResolution() / std::max<std::uint32_t>(card_->GetSuperResFactor(), 1);
    if (step == 0)
        step = 1;
    const std::int64_t records = control->GetPendingConfig().GetRecordCount();
    // Noted before the depth changes, because the maximum may move with it. A count of 1 means
    // single recording and must not grow into many records.
    const bool atMax = records != 1 && records == control->GetMaxRecordCount();
    const std::int64_t now = pre ? card_->GetPreTriggerSize() : card_->GetPostTriggerSize();
    // The up arrow gives a negative delta and adds a step.
    std::int64_t depth = delta > 0 ? now - step : now + step;
    // A step down from 8 by 16 stops at 0.
    if (depth < 0)
        depth = 0;
    if (pre) {
        card_->SetPreTriggerSize(depth);
        // Read back, since the card may have adjusted the depth.
        SetItemInt64(kPreEdit, card_->GetPreTriggerSize());
    } else {
        card_->SetPostTriggerSize(depth);
        SetItemInt64(kPostEdit, card_->GetPostTriggerSize());
    }
    // A count at the maximum follows the new maximum; any other is checked again.
    card_->SetRecordCount(atMax ? static_cast<int>(control->GetMaxRecordCount()) : static_cast<int>(records));
    ShowRecordCount();
}

void ZTTriggerDepthPrprtDlg::OnPreTriggerClicked()
{
    if (!card_ || !card_->GetControl())
        return;
    const bool on = isItemChecked(ControlId{kPreTriggerBox}) == 1;
    if (on) {
        // The edit kept its depth while the box was off, so checking it brings that depth back, as
        // far as the card accepts it.
        card_->SetPreTriggerSize(ItemInt64(kPreEdit));
        SetItemInt64(kPreEdit, card_->GetPreTriggerSize());
    } else {
        // Only the card's size is cleared; the edit keeps its text for the next time.
        card_->SetPreTriggerSize(0);
    }
    enableItem(ControlId{kPreEdit}, on);
    enableItem(ControlId{kPreSpin}, on);
}

// Serves boards that take no pre-trigger with multiple records: switched off on entering that mode
// and on again on leaving it. Unlike OnPreTriggerClicked it also greys the check box itself.
// Callers must have checked the card.
void ZTTriggerDepthPrprtDlg::EnablePreTriggerControls(bool on)
{
    for (std::uint32_t id : {kPreSpin, kPreEdit, kPreTriggerBox})
        enableItem(ControlId{id}, on);
    if (on) {
        const std::int64_t pre = ItemInt64(kPreEdit);
        // The depth left in the edit decides the tick, so a pre-trigger that was in use before the
        // mode change returns, while a depth of 0 leaves it off.
        checkItem(ControlId{kPreTriggerBox}, pre != 0 ? 1 : 0);
        card_->SetPreTriggerSize(pre);
        SetItemInt64(kPreEdit, card_->GetPreTriggerSize());
    } else {
        card_->SetPreTriggerSize(0);
        checkItem(ControlId{kPreTriggerBox}, 0);
    }
}

void ZTTriggerDepthPrprtDlg::OnMulRecClicked()
{
    if (!card_ || !card_->GetControl())
        return;
    if (isItemChecked(ControlId{kMulRecBox}) == 1) {
        // The pre-trigger goes to 0 before the record count is raised, so the card isn't asked for
        // both at once.
        if (!HasPreTriggerInMulRec())
            EnablePreTriggerControls(false);
        card_->SetRecordCount(recordCount_);
        ShowRecordControls(true);
        ShowRecordCount();
        // Boards that allow both are sent the depth again, now that the record count has changed,
        // and the edit shows what the card kept.
        if (HasPreTriggerInMulRec() && IsEnabledAndChecked(kPreTriggerBox)) {
            card_->SetPreTriggerSize(ItemInt64(kPreEdit));
            SetItemInt64(kPreEdit, card_->GetPreTriggerSize());
        }
    } else {
        // One record is the card's way of having the mode off. recordCount_ is not touched, so the
        // former count survives.
        card_->SetRecordCount(1);
        if (!HasPreTriggerInMulRec())
            EnablePreTriggerControls(true);
        ShowRecordControls(false);
        if (IZTSystemLink* system = card_->GetSystem())
            system->UpdateAllViews(ZT_HINT_ALIGN_RECORDS, nullptr);
    }
}

void ZTTriggerDepthPrprtDlg::OnTimeoutClicked()
{
    if (!card_ || !card_->GetControl())
        return;
    int us = 0;
    bool clamped = false;
    // Parsed before either branch, because both overwrite the edit's text.
    const bool parsed = ParseTimeout(itemText(ControlId{kTimeoutEdit}), &us, &clamped);
    if (isItemChecked(ControlId{kTimeoutBox}) == 1) {
        enableItem(ControlId{kTimeoutEdit}, true);
        // Never unchecked yet: the time-out the edit shows now.
        if (!timeoutRemembered_)
            rememberedTimeout_ = parsed ? us : 10;
        // The remembered value is in microseconds and the text in seconds: 10 becomes 0.00001 s
        // before it is formatted.
        setItemText(ControlId{kTimeoutEdit},
                    FormatEngineeringValue("s", static_cast<double>(rememberedTimeout_) / 1e6));
        card_->SetTriggerTimeout(ClampToInt(rememberedTimeout_));
    } else {
        // A text the board would refuse keeps the board's own time-out to come back to.
        const int board = card_->GetTriggerTimeout();
        // If 250 µs was set, unchecking remembers 250 and checking restores it. With an unreadable
        // text and no limit on the board (-1), 10 µs is remembered instead.
        rememberedTimeout_ = parsed ? us : (board >= 0 ? board : 10);
        // From now on the edit may hold the word for infinite, so the next check takes the
        // remembered value and not the text.
        timeoutRemembered_ = true;
        card_->SetTriggerTimeout(-1);
        enableItem(ControlId{kTimeoutEdit}, false);
        setItemText(ControlId{kTimeoutEdit}, kZTTextInfinite);
    }
}
