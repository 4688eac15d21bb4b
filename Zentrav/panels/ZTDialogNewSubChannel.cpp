/*
 * Builds the pane of the New dialog that derives a channel from a part of a source channel,
 * bounded by a start and an end condition. Both conditions use the same set of controls and the
 * same handlers, each handler receiving the Group it works on. The Group's condition holds the
 * values; handlers change it first and then write the accepted number back into the edit. The
 * dialog template must be registered before the base class is constructed, and CreateChannel reads
 * the controls once more before it hands both conditions to a new ZTChannel.
 */
#include "panels/ZTDialogNewSubChannel.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "panels/ZTChannelsComboBox.h"
#include "ui/controls.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
using Sub = ZTDialogNewSubChannel;

constexpr std::uint32_t kChild = ws::Child | ws::Visible;
constexpr std::uint32_t kTab = kChild | ws::TabStop;
// Condition codes stored for the five search radios. Code 0 is not among them: it means the search
// is switched off.
constexpr int kRise = 4, kFall = 5, kEdge = 6, kPeak = 7, kTrough = 8;

// The controls of one group, x being the group's left edge.
void AddGroup(std::vector<ControlTemplate>& out, const Sub::Ids& ids, const char* caption, int x)
{
    const std::uint32_t radio = kTab | bs::AutoRadioButton;
    // These styles do not tie the spin to its edit, so the number in the edit changes only when
    // the pane writes it.
    const std::uint32_t spin = kChild | cs::UdsAlignRight | cs::UdsArrowKeys;
    // Id 0xFFFF marks controls that are never looked up later, such as frames and captions.
    out.push_back({ControlId{0xFFFF}, ControlClass::Group, {}, caption, QRect(x, 18, 80, 120), kChild | ws::Group});
    out.push_back({ControlId{ids.reference}, ControlClass::Combo, {}, {}, QRect(x + 4, 28, 72, 60),
                   kTab | ws::Group | cs::CbsDropDownList});
    out.push_back({ControlId{ids.check}, ControlClass::CheckBox, {}, "Search", QRect(x + 4, 44, 44, 10),
                   kTab | bs::AutoCheckBox});
    out.push_back({ControlId{ids.count}, ControlClass::Edit, {}, {}, QRect(x + 4, 56, 62, 12), kTab | ws::Border});
    out.push_back({ControlId{ids.countSpin}, ControlClass::UpDown, {}, {}, QRect(x + 66, 56, 10, 12), spin});
    // ws::Group opens the radio group here and the next ws::Group, on the "Offset" caption, ends
    // it. The five radios in between therefore exclude one another; a control with ws::Group
    // inserted among them would split the set.
    out.push_back({ControlId{ids.rise}, ControlClass::Radio, {}, {}, QRect(x + 4, 72, 22, 14),
                   radio | ws::Group | bs::Icon});
    out.push_back({ControlId{ids.fall}, ControlClass::Radio, {}, {}, QRect(x + 28, 72, 22, 14), radio | bs::Icon});
    out.push_back({ControlId{ids.edge}, ControlClass::Radio, {}, {}, QRect(x + 52, 72, 22, 14), radio | bs::Icon});
    out.push_back({ControlId{ids.peak}, ControlClass::Radio, {}, "Peak", QRect(x + 4, 90, 34, 10), radio});
    out.push_back({ControlId{ids.trough}, ControlClass::Radio, {}, "Trough", QRect(x + 40, 90, 38, 10), radio});
    out.push_back({ControlId{0xFFFF}, ControlClass::Static, {}, "Offset", QRect(x + 4, 106, 40, 8), kChild | ws::Group});
    out.push_back({ControlId{ids.offset}, ControlClass::Edit, {}, {}, QRect(x + 4, 116, 62, 12), kTab | ws::Border});
    out.push_back({ControlId{ids.offsetSpin}, ControlClass::UpDown, {}, {}, QRect(x + 66, 116, 10, 12), spin});
}

void RegisterTemplate()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The check lets another user of this combo class register it first without a second
    // registration here.
    if (!zt::ui::isControlClassRegistered("ZTChannelsComboBox"))
        zt::ui::registerControlClass("ZTChannelsComboBox", [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new ZTChannelsComboBox(parent);
        });
    zt::ui::DialogTemplate t;
    t.id = Sub::IDD;
    t.dlu = QSize(168, 140);
    t.kind = zt::ui::DialogKind::Child;
    t.controls = {
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Source", QRect(4, 4, 26, 8), kChild},
        ControlTemplate{ControlId{Sub::kSource}, ControlClass::Custom, "ZTChannelsComboBox", {}, QRect(30, 2, 62, 80),
                        kTab},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Static, {}, "Result", QRect(98, 4, 24, 8), kChild},
        ControlTemplate{ControlId{Sub::kResult}, ControlClass::Custom, "ZTChannelsComboBox", {}, QRect(122, 2, 42, 80),
                        kTab},
    };
    // Each group is 80 units wide, so the second one spans 86 to 166 and fits the dialog width of
    // 168.
    AddGroup(t.controls, Sub::kStart, "Start", 2);
    AddGroup(t.controls, Sub::kEnd, "End", 86);
    zt::ui::registerDialogTemplate(std::move(t));
}

// Parsing stops at the first character that is not part of a number: "12abc" gives 12, and empty
// or non-numeric text gives 0.
int ReadInt(const std::string& text) { return static_cast<int>(std::strtol(text.c_str(), nullptr, 10)); }

} // namespace

// The caller gets a plain pointer; with a parent given, Qt's parent-child ownership deletes the
// pane.
ZTDialogNewPane* ZTMakeNewSubPane(QWidget* parent) { return new ZTDialogNewSubChannel(parent); }

// The lambda runs while the base class argument is evaluated, so the template is already
// registered when the base constructor receives its id.
ZTDialogNewSubChannel::ZTDialogNewSubChannel(QWidget* parent)
    : ZTDialogNewPane([] {
          RegisterTemplate();
          return IDD;
      }(),
                      parent)
{
    groups_[0].ids = kStart;
    // The two groups start out alike except for the last value, 0 for the start and 100 for the
    // end.
    groups_[0].condition = ZTSubRangeCondition{2, 0, 1, 0};
    groups_[1].ids = kEnd;
    groups_[1].condition = ZTSubRangeCondition{2, 0, 1, 100};
    setHelpContext(kHelpContext);
}

ZTDialogNewSubChannel::~ZTDialogNewSubChannel() { releaseHandle(); }

void ZTDialogNewSubChannel::bindControls()
{
    sources_ = bind<ZTChannelsComboBox>(kSource);
    results_ = bind<ZTChannelsComboBox>(kResult);
}

bool ZTDialogNewSubChannel::onInitDialog()
{
    ApplyDialogFont();
    for (Group& g : groups_) {
        setItemIcon(ControlId{g.ids.rise}, zt::ui::findTemplateIcon(393));
        setItemIcon(ControlId{g.ids.fall}, zt::ui::findTemplateIcon(392));
        setItemIcon(ControlId{g.ids.edge}, zt::ui::findTemplateIcon(431));
        // The row order matters: the stored reference is the row plus 1, so "Trigger" in row 1 is
        // reference 2. Reordering the texts would change what a selection means.
        if (auto* ref = qobject_cast<zt::ui::ComboBox*>(item(g.ids.reference)))
            for (const char* row : {"Src. Start", "Trigger", "Src. End"})
                ref->addString(row);
        for (std::uint32_t spin : {g.ids.countSpin, g.ids.offsetSpin})
            if (auto* s = qobject_cast<zt::ui::UpDown*>(item(spin)))
                s->setRange32(-100, 100); // the pane keeps the values, the spin only steps

        const bool search = g.condition.condition != 0;
        checkItem(ControlId{g.ids.check}, search ? 1 : 0);
        EnableSearch(g, search);
        // The allowed counts depend on the reference, so the bounds are fetched first and the
        // initial count is clamped to them before it is shown.
        g.bounds = ZTSubRangeCountBounds::Of(g.condition.reference);
        if (auto* ref = qobject_cast<zt::ui::ComboBox*>(item(g.ids.reference)))
            ref->setCurSel(g.condition.reference - 1);
        g.condition.count = g.bounds.Clamp(g.condition.count);
        setItemInt(ControlId{g.ids.count}, g.condition.count);
        setItemInt(ControlId{g.ids.offset}, g.condition.offset);
        // Any other code, including 0 for no search, falls back to the rise radio, so exactly one
        // radio is checked even while the search is off.
        const std::uint32_t checked = g.condition.condition == kFall     ? g.ids.fall
                                      : g.condition.condition == kEdge   ? g.ids.edge
                                      : g.condition.condition == kPeak   ? g.ids.peak
                                      : g.condition.condition == kTrough ? g.ids.trough
                                                                         : g.ids.rise;
        for (std::uint32_t r : {g.ids.rise, g.ids.fall, g.ids.edge, g.ids.peak, g.ids.trough})
            checkItem(ControlId{r}, r == checked ? 1 : 0);

        // The handlers outlive this loop pass and keep the group's address, so the elements of
        // groups_ must not move while the pane exists.
        Group* gp = &g;
        onNotify(ControlId{g.ids.check}, zt::ui::nc::BN_CLICKED, [this, gp] { OnCheck(*gp); });
        const std::pair<std::uint32_t, int> radios[] = {
            {g.ids.rise, kRise}, {g.ids.fall, kFall}, {g.ids.edge, kEdge}, {g.ids.peak, kPeak}, {g.ids.trough, kTrough}};
        for (auto [id, code] : radios)
            onNotify(ControlId{id}, zt::ui::nc::BN_CLICKED, [this, gp, code = code] { OnRadio(*gp, code); });
        onNotify(ControlId{g.ids.reference}, zt::ui::nc::CBN_SELCHANGE, [this, gp] { OnReference(*gp); });
        onNotify(ControlId{g.ids.count}, zt::ui::nc::EN_KILLFOCUS, [this, gp] { OnCountEdit(*gp); });
        onNotify(ControlId{g.ids.offset}, zt::ui::nc::EN_KILLFOCUS, [this, gp] { OnOffsetEdit(*gp); });
        // A nonzero result for UDN_DELTAPOS refuses the spin's own move. Its position thus stays
        // put and never runs into an end of its range, and only the direction of the click is
        // used.
        onNotifyEx(ControlId{g.ids.countSpin}, zt::ui::nc::UDN_DELTAPOS, [this, gp](zt::ui::Notify& n) {
            OnCountSpin(*gp, n.delta > 0);
            n.result = 1;
        });
        onNotifyEx(ControlId{g.ids.offsetSpin}, zt::ui::nc::UDN_DELTAPOS, [this, gp](zt::ui::Notify& n) {
            OnOffsetSpin(*gp, n.delta > 0);
            n.result = 1;
        });
    }

    if (ZTSystem* system = ActiveSystem()) {
        system->FillChannelComboBox(sources_, false, false, true, false);
        // A new pane has no source yet: its list starts on the first channel, whatever the
        // system has selected.
        sources_->SetCurSel(sources_->GetCount() > 0 ? 0 : -1);
        system->FillFreeChannelNumberComboBox(results_);
    }
    // Connected after the lists are filled, so the initial selection does not reach source_
    // through this handler; CreateChannel picks it up by calling OnSource itself.
    onNotify(ControlId{kSource}, zt::ui::nc::CBN_SELCHANGE, [this] { OnSource(); });
    onNotify(ControlId{kResult}, zt::ui::nc::CBN_SELCHANGE, [this] { OnResult(); });
    return true;
}

// Only the controls of the search are switched. The reference and the offset stay usable, because
// they apply without a search too.
void ZTDialogNewSubChannel::EnableSearch(Group& g, bool on)
{
    for (std::uint32_t id : {g.ids.count, g.ids.countSpin, g.ids.rise, g.ids.fall, g.ids.edge, g.ids.peak, g.ids.trough})
        enableItem(ControlId{id}, on);
}

// Reads the radios rather than the stored code, which is 0 while the search is off. With none of
// the other four checked the answer is rise.
int ZTDialogNewSubChannel::CheckedCondition(const Group& g) const
{
    if (isItemChecked(ControlId{g.ids.peak}))
        return kPeak;
    if (isItemChecked(ControlId{g.ids.trough}))
        return kTrough;
    if (isItemChecked(ControlId{g.ids.fall}))
        return kFall;
    if (isItemChecked(ControlId{g.ids.edge}))
        return kEdge;
    return kRise;
}

void ZTDialogNewSubChannel::OnCheck(Group& g)
{
    if (isItemChecked(ControlId{g.ids.check})) {
        // The bounds may belong to an earlier reference, since OnReference does not refresh them
        // while the search is off.
        g.bounds = ZTSubRangeCountBounds::Of(g.condition.reference);
        g.condition.count = g.bounds.Enable(g.condition.count);
        EnableSearch(g, true);
        g.condition.condition = CheckedCondition(g);
    } else {
        EnableSearch(g, false);
        // The radios keep their check marks, so switching the search on again restores the choice:
        // with Peak checked the code goes from 7 to 0 and back to 7.
        g.condition.condition = 0;
    }
    setItemInt(ControlId{g.ids.count}, g.condition.count);
}

// The radios are disabled while the search is off, so a click cannot set a nonzero code against
// the check box.
void ZTDialogNewSubChannel::OnRadio(Group& g, int condition) { g.condition.condition = condition; }

void ZTDialogNewSubChannel::OnReference(Group& g)
{
    auto* ref = qobject_cast<zt::ui::ComboBox*>(item(g.ids.reference));
    const int row = ref ? ref->getCurSel() : -1;
    // Row -1, for no selection or no combo box, leaves the group unchanged.
    if (row < 0 || row > 2)
        return;
    g.condition.reference = row + 1;
    if (isItemChecked(ControlId{g.ids.check})) {
        g.bounds = ZTSubRangeCountBounds::Of(g.condition.reference);
        g.condition.count = g.bounds.Clamp(g.condition.count);
    } else {
        // Without a search there is nothing to count, so the count drops to 0; OnCheck brings it
        // back into range when the search is switched on.
        g.condition.count = 0;
    }
    setItemInt(ControlId{g.ids.count}, g.condition.count);
}

void ZTDialogNewSubChannel::OnCountEdit(Group& g)
{
    // Parsed as a 64-bit number, so a long entry is not cut to int before the bounds deal with it.
    // Writing the result back shows the user what was accepted.
    g.condition.count = g.bounds.Typed(std::strtoll(itemText(ControlId{g.ids.count}).c_str(), nullptr, 10));
    setItemInt(ControlId{g.ids.count}, g.condition.count);
}

void ZTDialogNewSubChannel::OnOffsetEdit(Group& g)
{
    g.condition.offset = ReadInt(itemText(ControlId{g.ids.offset}));
    setItemInt(ControlId{g.ids.offset}, g.condition.offset);
}

void ZTDialogNewSubChannel::OnCountSpin(Group& g, bool up)
{
    // Steps from the text in the edit, not from the stored count, so a number just typed is the
    // starting point even if the edit has not lost the focus yet.
    const int typed = ReadInt(itemText(ControlId{g.ids.count}));
    g.condition.count = g.bounds.Step(typed, up);
    setItemInt(ControlId{g.ids.count}, g.condition.count);
}

void ZTDialogNewSubChannel::OnOffsetSpin(Group& g, bool up)
{
    // The sum is formed in 64 bits because a step up from 2147483647 would overflow an int; the
    // clamp then brings 2147483648 back to 2147483647.
    const int64_t next = int64_t{g.condition.offset} + (up ? 1 : -1);
    g.condition.offset = static_cast<int32_t>(
        std::clamp<int64_t>(next, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    setItemInt(ControlId{g.ids.offset}, g.condition.offset);
}

void ZTDialogNewSubChannel::OnSource()
{
    const ZTItemData data = sources_->GetItemData(sources_->GetCurSel());
    // A row that is not a channel leaves the previous source in place.
    if (data.IsChannel())
        source_ = data.channel;
}

void ZTDialogNewSubChannel::OnResult()
{
    const int row = results_->GetCurSel();
    // With no row selected the result is -1, which is left to CheckResultNumber to judge.
    result_ = row >= 0 ? static_cast<int>(results_->GetItemData(row).code) : -1;
}

ZTNewResult ZTDialogNewSubChannel::CreateChannel()
{
    // The handlers run again here because an edit stores its text only on losing the focus, and
    // the preselected source has not been stored by a selection change.
    OnSource();
    OnResult();
    for (Group& g : groups_) {
        OnCountEdit(g);
        OnOffsetEdit(g);
    }
    ZTSystem* system = ActiveSystem();
    // Without a system or a source there is nothing to create, and the result number is not even
    // checked. Refused, by contrast, means that the chosen number was turned down.
    if (!system || !source_)
        return ZTNewResult::Nothing;
    if (!CheckResultNumber(result_))
        return ZTNewResult::Refused;
    auto channel = std::make_unique<ZTChannel>(source_, system, groups_[0].condition, groups_[1].condition);
    // Ownership of the channel passes to AddNewChannel, so it must not be used here afterwards.
    return AddNewChannel(system, std::move(channel), result_, ZTSystem::kFirstDisplay);
}
