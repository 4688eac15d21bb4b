// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/ZTSubBuffer.h"

#include "panels/ZTSubChannelPrprtPage.h"

#include <mutex>
#include <string>

#include "model/ZTChannel.h"
#include "model/ZTSubRangeRules.h"
#include "model/engunits.h"
#include "panels/ZTPanelControls.h"
#include "panels/ZTSmartControls.h"
#include "ui/controls.h"
#include "uicore/uiservices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using P = ZTSubChannelPrprtPage;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

// Entry 0 is the start half and entry 1 the end half; HalfOf and the template loop both rely on
// this order. The last text of an entry is the count shown while that half is unused.
const ZTSubChannelPrprtPage::Half* Halves()
{
    static const ZTSubChannelPrprtPage::Half halves[2] = {
        {P::kStartBoxId, P::kStartCountId, P::kStartCountSpinId, P::kStartCondId, P::kStartRefId, P::kStartOffsetId,
         P::kStartOffsetSpinId, "Start", "1"},
        {P::kEndBoxId, P::kEndCountId, P::kEndCountSpinId, P::kEndCondId, P::kEndRefId, P::kEndOffsetId,
         P::kEndOffsetSpinId, "End", "2"},
    };
    return halves;
}

} // namespace

// Builds the page's template once per process, however many pages are constructed. The control ids
// come from Halves, so the handlers and the layout share one table.
void ZTRegisterSubChannelPage()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ZTRegisterPanelControls();
        zt::ui::DialogTemplate t;
        t.id = P::IDD;
        t.kind = zt::ui::DialogKind::Child;
        t.dlu = QSize(152, 45);
        for (int i = 0; i < 2; ++i) {
            const P::Half& h = Halves()[i];
            // Each group is 73 wide: the first spans 2 to 75, the second 77 to 150, which leaves 2
            // units at the right edge of the 152-wide page.
            const int x = i == 0 ? 2 : 77;
            t.controls.push_back({ControlId{0xFFFF}, ControlClass::Group, {}, h.title, QRect(x, 0, 73, 45), kChild});
            t.controls.push_back({ControlId{h.box}, ControlClass::CheckBox, {}, {}, QRect(x + 4, 10, 10, 10),
                                  kTab | bs::AutoCheckBox});
            t.controls.push_back({ControlId{h.count}, ControlClass::Custom, "ZTSmartEdit", {},
                                  QRect(x + 15, 9, 22, 12), kTab | ws::Border});
            t.controls.push_back({ControlId{h.countSpin}, ControlClass::UpDown, {}, {}, QRect(x + 37, 9, 8, 12),
                                  kChild | cs::UdsArrowKeys});
            t.controls.push_back({ControlId{h.cond}, ControlClass::Combo, {}, {}, QRect(x + 46, 9, 25, 60),
                                  kTab | cs::CbsDropDownList});
            t.controls.push_back({ControlId{h.ref}, ControlClass::Combo, {}, {}, QRect(x + 4, 25, 33, 60),
                                  kTab | cs::CbsDropDownList});
            t.controls.push_back({ControlId{h.offset}, ControlClass::Custom, "ZTSmartEdit", {},
                                  QRect(x + 38, 25, 25, 12), kTab | ws::Border});
            t.controls.push_back({ControlId{h.offsetSpin}, ControlClass::UpDown, {}, {}, QRect(x + 63, 25, 8, 12),
                                  kChild | cs::UdsArrowKeys});
        }
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

namespace {

// Null when the item is absent or is not a combo box, so callers test the result before using it.
zt::ui::ComboBox* Combo(const zt::ui::Dialog* page, std::uint32_t id)
{
    return dynamic_cast<zt::ui::ComboBox*>(page->item(id));
}

} // namespace

ZTSubChannelPrprtPage::ZTSubChannelPrprtPage(ZTChannel* channel, QWidget* parent)
    : ZTChannelSourcePageBase(IDD, parent), channel_(channel)
{
    ZTRegisterSubChannelPage();
}

ZTSubChannelPrprtPage::~ZTSubChannelPrprtPage() = default;

const ZTSubChannelPrprtPage::Half& ZTSubChannelPrprtPage::HalfOf(bool start) const { return Halves()[start ? 0 : 1]; }

// Looked up afresh on each call instead of being kept. Null when there is no channel or its buffer
// is of another kind; Refresh then shows the last values read and Apply writes nothing.
ZTSubBuffer* ZTSubChannelPrprtPage::Buffer() const
{
    return channel_ ? dynamic_cast<ZTSubBuffer*>(channel_->GetBuffer()) : nullptr;
}

bool ZTSubChannelPrprtPage::OnInitPage()
{
    for (bool start : {true, false}) {
        const Half& h = HalfOf(start);
        auto* cond = Combo(this, h.cond);
        auto* ref = Combo(this, h.ref);
        if (!cond || !ref || !dynamic_cast<ZTSmartEdit*>(item(h.count)) || !dynamic_cast<ZTSmartEdit*>(item(h.offset)))
            return false;
        // The handlers turn a list position into a code through ztsub, and Refresh does the
        // reverse. The order of these texts, and of the references below, must therefore match the
        // ztsub index functions.
        for (const char* text : {"Rise", "Fall", "Edge", "Peak", "Trough"})
            cond->addString(text);
        for (const char* text : {"Src Start", "Trigger", "Src End"})
            ref->addString(text);
        // The handlers capture the half by value, since they run long after this loop has ended.
        onNotify(ControlId{h.ref}, nc::CBN_SELCHANGE, [this, start] { OnReference(start); });
        onNotify(ControlId{h.cond}, nc::CBN_SELCHANGE, [this, start] { OnCondition(start); });
        onNotify(ControlId{h.box}, nc::BN_CLICKED, [this, start] { OnBox(start); });
        onNotifyEx(ControlId{h.countSpin}, nc::UDN_DELTAPOS, [this, start](zt::ui::Notify& n) {
            OnCountSpin(start, n.delta);
            n.result = 0;
        });
        onNotifyEx(ControlId{h.offsetSpin}, nc::UDN_DELTAPOS, [this, start](zt::ui::Notify& n) {
            OnOffsetSpin(start, n.delta);
            n.result = 0;
        });
    }
    // Must come before the two reference handlers: they read the combo selection and, through
    // Apply, the edit texts. Without it, empty controls would be written to the buffer as its
    // range.
    Refresh();
    // Both reference handlers apply, so opening the bar makes the buffer compute once.
    OnReference(true);
    OnReference(false);
    // Apply clears the marks only after a successful write; filling the controls at opening is not
    // an edit, so they are cleared here in either case.
    ClearPendingMarks();
    return true;
}

void ZTSubChannelPrprtPage::ClearPendingMarks()
{
    for (bool start : {true, false})
        for (std::uint32_t id : {HalfOf(start).count, HalfOf(start).offset})
            if (auto* e = dynamic_cast<ZTSmartEdit*>(item(id)))
                e->MarkModified(false);
}

void ZTSubChannelPrprtPage::Refresh()
{
    if (!isCreated())
        return;
    if (ZTSubBuffer* buffer = Buffer()) {
        // Read under the shared lock within the same bound; without it the last read stands.
        if (buffer->Lock(IDirectVornBuffer::kLockShared, kLockTimeoutMs)) {
            // Start and end are copied separately, and a missing one keeps its previous value. The
            // lock covers only these copies and is released before any control is touched.
            if (channel_->GetStartCondition())
                shownStart_ = *channel_->GetStartCondition();
            if (channel_->GetEndCondition())
                shownEnd_ = *channel_->GetEndCondition();
            buffer->Unlock(IDirectVornBuffer::kLockShared);
        }
    }
    for (bool start : {true, false}) {
        const Half& h = HalfOf(start);
        // Besides filling the controls, this resets the cached condition and reference codes,
        // which Apply sends in place of reading the combos again.
        const ZTSubRangeCondition& c = start ? shownStart_ : shownEnd_;
        (start ? startCond_ : endCond_) = c.condition;
        (start ? startRef_ : endRef_) = c.reference;
        // Condition 0 means the half is unused. Its count and condition controls are then
        // disabled, but reference and offset stay enabled because Apply sends those as well.
        const bool used = c.condition != 0;
        checkItem(ControlId{h.box}, used ? 1 : 0);
        setItemText(ControlId{h.count}, used ? std::to_string(c.count) : std::string(h.countWhenUnused));
        for (std::uint32_t id : {h.count, h.countSpin, h.cond})
            enableItem(ControlId{id}, used);
        if (auto* cond = Combo(this, h.cond))
            cond->setCurSel(used ? ztsub::ConditionIndex(c.condition) : 0);
        if (auto* ref = Combo(this, h.ref))
            ref->setCurSel(ztsub::ReferenceIndex(c.reference));
        setItemText(ControlId{h.offset}, std::to_string(c.offset));
    }
}

// Gathers both halves, even when only one was changed, and writes them in one call. Condition and
// reference come from the cached codes, count and offset from the edit texts, so a handler must
// update those before calling this. Returns false without a message when there is no buffer.
bool ZTSubChannelPrprtPage::Apply()
{
    // The count limits follow the half's reference, as its combo set it.
    ZTSubRangeCondition start, end;
    start.Set(startCond_, ztsub::ReadCount(itemText(ControlId{kStartCountId}), startRef_), startRef_,
              ParseInt(itemText(ControlId{kStartOffsetId})));
    end.Set(endCond_, ztsub::ReadCount(itemText(ControlId{kEndCountId}), endRef_), endRef_,
            ParseInt(itemText(ControlId{kEndOffsetId})));

    bool written = false;
    ZTSubBuffer* buffer = Buffer();
    ZTBufferInfo info;
    // The exclusive lock is waited for only up to the timeout, so a busy buffer cannot block the
    // page indefinitely. It is held across SetConditions and released whether or not the write
    // succeeded.
    if (buffer && buffer->LockAndGetInfo(&info, IDirectVornBuffer::kLockExclusive, kLockTimeoutMs)) {
        // Re-entrant under the lock held here: writes, forces the computation and signals it.
        written = buffer->SetConditions(start, end, 0);
        if (written)
            ClearPendingMarks();
        buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    } else if (buffer) {
        // The buffer's worker kept it past the wait: the change stays marked, and the operator
        // learns which channel it did not reach.
        const std::string name = channel_ ? channel_->GetName() : std::string();
        zt::ui::messageBox("The range of " + (name.empty() ? std::string("the channel") : name) +
                           " was not changed: its data are in use. Try again once its capture has ended.");
    }
    // Comes after the unlock because it takes the shared lock itself. After a write the controls
    // show the conditions the buffer now holds, including a count that ReadCount limited.
    Refresh();
    return written;
}

void ZTSubChannelPrprtPage::OnReference(bool start)
{
    auto* ref = Combo(this, HalfOf(start).ref);
    const int32_t code = ztsub::ReferenceOfIndex(ref ? ref->getCurSel() : 0);
    (start ? startRef_ : endRef_) = code;
    Apply();
}

void ZTSubChannelPrprtPage::OnCondition(bool start)
{
    const Half& h = HalfOf(start);
    // With the box clear the combo is ignored and the cached condition stays as it is; OnBox has
    // set it to 0 by then.
    if (isItemChecked(ControlId{h.box}) == 1) {
        auto* cond = Combo(this, h.cond);
        (start ? startCond_ : endCond_) = ztsub::ConditionOfIndex(cond ? cond->getCurSel() : -1);
    }
    Apply();
}

// Clearing the box stores condition 0, which OnCondition leaves alone and applies. Checking it
// makes OnCondition take the code from the combo, and the Refresh at the end of Apply then enables
// the count and condition controls.
void ZTSubChannelPrprtPage::OnBox(bool start)
{
    if (isItemChecked(ControlId{HalfOf(start).box}) != 1)
        (start ? startCond_ : endCond_) = 0;
    OnCondition(start);
}

void ZTSubChannelPrprtPage::OnCountSpin(bool start, int delta)
{
    const Half& h = HalfOf(start);
    const int32_t reference = start ? startRef_ : endRef_;
    // The step needs the half's reference because the limits of the count depend on it. The result
    // goes into the edit first, since Apply reads the count from there.
    const int32_t n = ztsub::StepCount(ParseInt(itemText(ControlId{h.count})), delta, reference);
    setItemText(ControlId{h.count}, std::to_string(n));
    Apply();
}

void ZTSubChannelPrprtPage::OnOffsetSpin(bool start, int delta)
{
    const Half& h = HalfOf(start);
    // Unlike the count, the offset is stepped without regard to the reference, and this also works
    // for a half whose box is clear.
    setItemText(ControlId{h.offset}, std::to_string(ztsub::StepOffset(ParseInt(itemText(ControlId{h.offset})), delta)));
    Apply();
}
