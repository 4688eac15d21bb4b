// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"

#include "panels/ZTDialogNewAvgChannel.h"

#include <algorithm>
#include <memory>
#include <string>

#include "model/engunits.h"
#include "panels/ZTChannelsComboBox.h"
#include "ui/controls.h"
#include "uicore/uiservices.h"
#include "views/ZTViewServices.h"

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using A = ZTDialogNewAvgChannel;

constexpr std::uint32_t kChild = ws::Child | ws::Visible;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

// The limit texts and the check box's two captions.
constexpr zt::ui::StringId kStrMinInt{33092};   // "Min: %d"
constexpr zt::ui::StringId kStrMaxInt{33085};   // "Max: %d"
constexpr zt::ui::StringId kStrMax64{104};      // "Max: %I64i"
constexpr zt::ui::StringId kStrMin64{108};      // "Min: %I64i"
constexpr zt::ui::StringId kStrAvgMulRec{33095};   // "Average MulRec"
constexpr zt::ui::StringId kStrCoAddMulRec{33096}; // "CoAdd MulRec"

// Runs its body once per process: the first pane built registers the strings, the combo class and
// the template, and later panes return at the flag. LimitText and the check box captions load
// these strings by id, so they must be registered before a pane is initialised.
void RegisterTemplate()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const std::pair<zt::ui::StringId, const char*> strings[] = {
        {kStrMinInt, "Min: %d"},          {kStrMaxInt, "Max: %d"},          {kStrMax64, "Max: %I64i"},
        {kStrMin64, "Min: %I64i"},        {kStrAvgMulRec, "Average MulRec"}, {kStrCoAddMulRec, "CoAdd MulRec"},
    };
    for (const auto& [id, text] : strings)
        zt::ui::registerString(id, text);
    // The class name lives in a registry outside this pane, so it is registered only if nobody has
    // done so yet.
    if (!zt::ui::isControlClassRegistered("ZTChannelsComboBox"))
        zt::ui::registerControlClass("ZTChannelsComboBox", [](const ControlTemplate&, QWidget* parent) -> QWidget* {
            return new ZTChannelsComboBox(parent);
        });
    auto label = [](std::uint32_t id, const char* text, int x, int y, int w, std::uint32_t style = kChild) {
        return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y, w, 8), style};
    };
    // Edits start at x 66 and are 48 wide, so they end at 114, exactly where the spin of the same
    // row begins. Change one and the other must follow.
    auto edit = [](std::uint32_t id, int y, std::uint32_t style = kTab) {
        return ControlTemplate{ControlId{id}, ControlClass::Edit, {}, {}, QRect(66, y, 48, 12), style | ws::Border};
    };
    auto spin = [](std::uint32_t id, int y, std::uint32_t style = kChild) {
        return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(114, y, 9, 12),
                               style | cs::UdsArrowKeys};
    };
    auto check = [](std::uint32_t id, const char* text, int x, int y, int w, int h = 10) {
        return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(x, y, w, h),
                               kTab | bs::AutoCheckBox};
    };
    // Child without Visible: the record row starts hidden and appears only through ShowRecordRow.
    constexpr std::uint32_t hidden = ws::Child;
    zt::ui::DialogTemplate t;
    t.id = A::IDD;
    t.dlu = QSize(168, 140);
    t.kind = zt::ui::DialogKind::Child;
    // Id 0xFFFF marks the captions and the frame that the code never addresses. The limit texts of
    // count, start and depth are placeholders, since onInitDialog overwrites them. By the Win32
    // convention, ws::Group on the Average radio opens the radio group and ws::Group on the Count
    // label ends it.
    t.controls = {
        label(0xFFFF, "Source:", 4, 4, 27),
        ControlTemplate{ControlId{A::kSource}, ControlClass::Custom, "ZTChannelsComboBox", {}, QRect(31, 2, 50, 80),
                        kTab},
        label(0xFFFF, "Result:", 86, 4, 26),
        ControlTemplate{ControlId{A::kResult}, ControlClass::Custom, "ZTChannelsComboBox", {}, QRect(112, 2, 52, 80),
                        kTab},
        ControlTemplate{ControlId{0xFFFF}, ControlClass::Group, {}, "Method", QRect(2, 17, 164, 24), kChild},
        ControlTemplate{ControlId{A::kAverageRadio}, ControlClass::Radio, {}, "Average", QRect(10, 27, 60, 10),
                        kTab | ws::Group | bs::AutoRadioButton},
        ControlTemplate{ControlId{A::kCoAddRadio}, ControlClass::Radio, {}, "CoAdd", QRect(86, 27, 60, 10),
                        kTab | bs::AutoRadioButton},
        label(0xFFFF, "Count", 4, 48, 60, kChild | ws::Group),
        edit(A::kCountEdit, 46),
        spin(A::kCountSpin, 46),
        label(A::kCountMax, "Max: 25600", 126, 48, 40),
        label(0xFFFF, "Start", 4, 66, 60),
        edit(A::kStartEdit, 64),
        spin(A::kStartSpin, 64),
        label(A::kStartMin, "Min: -8192", 126, 61, 40),
        label(A::kStartMax, "Max: 1000", 126, 70, 40),
        label(0xFFFF, "Averaging Depth", 4, 84, 60),
        edit(A::kDepthEdit, 82),
        spin(A::kDepthSpin, 82),
        label(A::kDepthMax, "Max: 8192", 126, 84, 40),
        label(A::kRecordLabel, "Records number", 4, 102, 60, hidden),
        edit(A::kRecordEdit, 100, hidden | ws::TabStop),
        spin(A::kRecordSpin, 100, hidden),
        label(A::kRecordMin, "Min: 1", 126, 97, 40, hidden),
        label(A::kRecordMax, "Max: 1000", 126, 106, 40, hidden),
        check(A::kRunningBox, "Running Average", 4, 116, 78),
        check(A::kMulRecBox, "Average MulRec", 86, 116, 78),
        check(A::kIntResultsBox, "Display intermediate\n results", 4, 126, 100, 14),
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

// A limit text: the string's number placeholder ("%d" or "%I64i") replaced by the value.
std::string LimitText(zt::ui::StringId id, int64_t value)
{
    // Replaces the first placeholder found and returns; a text without one comes back unchanged.
    // For "Max: %d" and 25600 the two characters at position 5 are replaced, giving "Max: 25600".
    // The number is formatted by std::to_string, so a 64-bit value is not cut even where the text
    // says %d.
    std::string text = zt::ui::loadString(id);
    for (const char* token : {"%I64i", "%d"}) {
        const std::size_t at = text.find(token);
        if (at != std::string::npos)
            return text.replace(at, std::char_traits<char>::length(token), std::to_string(value));
    }
    return text;
}

} // namespace

ZTDialogNewPane* ZTMakeNewAvgPane(QWidget* parent) { return new ZTDialogNewAvgChannel(parent); }

ZTDialogNewAvgChannel::ZTDialogNewAvgChannel(QWidget* parent)
    : ZTDialogNewPane(
          [] {
              // The base class is constructed before anything else in this object, so the
              // registration has to happen while its argument is evaluated; in the constructor
              // body it would come after the base had already received the id.
              RegisterTemplate();
              return IDD;
          }(),
          parent)
{
    setHelpContext(kHelpContext);
}

// The handle is released here, while settings_ and the combo pointers still exist; by the time the
// base destructor runs, this class's members are gone.
ZTDialogNewAvgChannel::~ZTDialogNewAvgChannel() { releaseHandle(); }

void ZTDialogNewAvgChannel::bindControls()
{
    sources_ = bind<ZTChannelsComboBox>(kSource);
    results_ = bind<ZTChannelsComboBox>(kResult);
}

// Looks the selection up on every call, so callers see the current row. Null means no combo is
// bound or no row is selected, and every caller has to handle that.
ZTChannel* ZTDialogNewAvgChannel::Source() const
{
    const int row = sources_ ? sources_->GetCurSel() : -1;
    return row >= 0 ? sources_->GetItemData(row).channel : nullptr;
}

ZTAvgSourceShape ZTDialogNewAvgChannel::Shape(const ZTChannel& source) const
{
    return {source.GetRecordCount(), source.GetSampleBits(), source.GetPreTriggerSamples(),
            source.GetPostTriggerSamples()};
}

// Works in a fixed order: fill the combos, set the method controls, compute and write the limits,
// then attach the handlers. The limits need the selected source, so the lists come first; the
// handlers come last so that they are not attached while the controls get their first values.
bool ZTDialogNewAvgChannel::onInitDialog()
{
    ApplyDialogFont();
    if (ZTSystem* system = ActiveSystem()) {
        // Board-fed channels only: an average needs a source that captures.
        system->FillChannelComboBox(sources_, false, true, true, false);
        system->FillFreeChannelNumberComboBox(results_);
    }
    // AverageMethod 0 is Average and anything else CoAdd, matching what CreateChannel stores.
    // Average opens as a running average, which excludes both CoAdd and the MulRec box, so those
    // two start disabled until Running is unticked.
    const bool average = settings_.AverageMethod == 0;
    checkItem(ControlId{kAverageRadio}, average ? 1 : 0);
    checkItem(ControlId{kCoAddRadio}, average ? 0 : 1);
    checkItem(ControlId{kIntResultsBox}, 0);
    checkItem(ControlId{kMulRecBox}, 0);
    enableItem(ControlId{kIntResultsBox}, !average);
    checkItem(ControlId{kRunningBox}, average ? 1 : 0);
    enableItem(ControlId{kRunningBox}, average);
    enableItem(ControlId{kMulRecBox}, !average);
    enableItem(ControlId{kCoAddRadio}, !average);
    setItemText(ControlId{kMulRecBox}, zt::ui::loadString(average ? kStrAvgMulRec : kStrCoAddMulRec));

    const ZTAvgAppLimits app{ZTGetViewServices().GetMaxAvgCount(), ZTGetViewServices().GetMaxAvgLength()};
    ZTAvgValues v;
    ZTAvgBounds b;
    if (ZTChannel* source = Source()) {
        const ZTAvgSourceShape shape = Shape(*source);
        b = ZTAvgPaneInitial(&shape, average, app, v);
        // With a single record there is nothing to average across or choose from, so the MulRec
        // box is disabled and the record row hidden. Otherwise the row follows the Running box,
        // the same rule RunLimits applies.
        if (ZTAvgRecords(shape) <= 1) {
            enableItem(ControlId{kMulRecBox}, false);
            ShowRecordRow(false);
        } else {
            ShowRecordRow(Checked(kRunningBox));
            setItemText(ControlId{kRecordEdit}, "1");
            setItemText(ControlId{kRecordMin}, LimitText(kStrMinInt, 1));
            setItemText(ControlId{kRecordMax}, LimitText(kStrMaxInt, ZTAvgRecords(shape)));
        }
    } else {
        b = ZTAvgPaneInitial(nullptr, average, app, v);
    }
    WriteLimits(v, b);

    const std::pair<std::uint32_t, std::uint32_t> spins[] = {
        {kCountSpin, kCountEdit}, {kStartSpin, kStartEdit}, {kDepthSpin, kDepthEdit}, {kRecordSpin, kRecordEdit}};
    for (const auto& pair : spins) {
        // Copied so that the handler owns its edit id: the spins array is local and is gone when
        // the handler runs.
        const std::uint32_t buddy = pair.second;
        onNotifyEx(ControlId{pair.first}, nc::UDN_DELTAPOS, [this, buddy](zt::ui::Notify& n) {
            OnSpin(buddy, n.delta);
            n.result = 1; // the spin keeps no position of its own
        });
    }
    onNotify(ControlId{kAverageRadio}, nc::BN_CLICKED, [this] { OnAverageClicked(); });
    onNotify(ControlId{kCoAddRadio}, nc::BN_CLICKED, [this] { OnCoAddClicked(); });
    onNotify(ControlId{kRunningBox}, nc::BN_CLICKED, [this] { OnRunningClicked(); });
    onNotify(ControlId{kMulRecBox}, nc::BN_CLICKED, [this] { OnMulRecClicked(); });
    onNotify(ControlId{kSource}, nc::CBN_SELCHANGE, [this] { RunLimits(); });
    onNotify(ControlId{kCountEdit}, nc::EN_KILLFOCUS, [this] { RunLimits(); });
    onNotify(ControlId{kStartEdit}, nc::EN_KILLFOCUS, [this] { RunLimits(); });
    onNotify(ControlId{kDepthEdit}, nc::EN_KILLFOCUS, [this] {
        // CreateChannel runs the limits with applying_ set. If the depth edit loses focus during
        // that pass, a second, nested pass is skipped.
        if (!applying_)
            RunLimits();
    });
    return true;
}

// Changes visibility only. The record edit keeps its text while hidden, and CreateChannel still
// reads it.
void ZTDialogNewAvgChannel::ShowRecordRow(bool show)
{
    for (std::uint32_t id : {kRecordLabel, kRecordEdit, kRecordSpin, kRecordMin, kRecordMax})
        showItem(ControlId{id}, show);
}

// Overwrites the edits as well as the limit texts, so an adjusted value replaces what was typed.
// The record number is not written here, because its row is not always shown; the callers handle
// it.
void ZTDialogNewAvgChannel::WriteLimits(const ZTAvgValues& v, const ZTAvgBounds& b)
{
    setItemText(ControlId{kCountEdit}, std::to_string(v.count));
    setItemText(ControlId{kDepthEdit}, std::to_string(v.depth));
    setItemText(ControlId{kStartEdit}, std::to_string(v.start));
    setItemText(ControlId{kCountMax}, LimitText(kStrMaxInt, b.maxCount));
    setItemText(ControlId{kDepthMax}, LimitText(kStrMax64, b.maxDepth));
    setItemText(ControlId{kStartMin}, LimitText(kStrMin64, b.minStart));
    setItemText(ControlId{kStartMax}, LimitText(kStrMax64, b.maxStart));
}

// Reads the edits, lets ZTAvgPaneLimits adjust v in place, and writes the result back. Without a
// source there is nothing to limit against, so the typed texts stay as they are.
void ZTDialogNewAvgChannel::RunLimits()
{
    ZTChannel* source = Source();
    if (!source)
        return;
    const ZTAvgSourceShape shape = Shape(*source);
    // The initialisers follow the member order count, start, depth, record. Swapping two would
    // still compile and silently mix up the values.
    ZTAvgValues v{ParseInt64(itemText(ControlId{kCountEdit})), ParseInt64(itemText(ControlId{kStartEdit})),
                  ParseInt64(itemText(ControlId{kDepthEdit})), ParseInt64(itemText(ControlId{kRecordEdit}))};
    // The record number matters only for a running average over a source with more than one
    // record; in the other cases the row is hidden.
    const bool row = ZTAvgRecords(shape) > 1 && Checked(kRunningBox);
    const ZTAvgChoice choice{Checked(kAverageRadio), Checked(kRunningBox), Checked(kMulRecBox)};
    const ZTAvgAppLimits app{ZTGetViewServices().GetMaxAvgCount(), ZTGetViewServices().GetMaxAvgLength()};
    const ZTAvgBounds b = ZTAvgPaneLimits(shape, choice, app, v, applying_);
    ShowRecordRow(row);
    if (row) {
        setItemText(ControlId{kRecordEdit}, std::to_string(v.record));
        setItemText(ControlId{kRecordMin}, LimitText(kStrMinInt, 1));
        setItemText(ControlId{kRecordMax}, LimitText(kStrMaxInt, ZTAvgRecords(shape)));
    }
    WriteLimits(v, b);
}

// Intermediate results belong to CoAdd, so that box is cleared and disabled. Running becomes
// available only if MulRec is not ticked, since the two exclude each other.
void ZTDialogNewAvgChannel::OnAverageClicked()
{
    checkItem(ControlId{kAverageRadio}, 1);
    checkItem(ControlId{kCoAddRadio}, 0);
    setItemText(ControlId{kMulRecBox}, zt::ui::loadString(kStrAvgMulRec));
    checkItem(ControlId{kIntResultsBox}, 0);
    enableItem(ControlId{kIntResultsBox}, false);
    enableItem(ControlId{kRunningBox}, !Checked(kMulRecBox));
}

// Running is disabled without being cleared: a ticked Running box keeps the CoAdd radio disabled,
// so it is already unticked when this radio can be clicked.
void ZTDialogNewAvgChannel::OnCoAddClicked()
{
    checkItem(ControlId{kCoAddRadio}, 1);
    checkItem(ControlId{kAverageRadio}, 0);
    checkItem(ControlId{kIntResultsBox}, 0);
    enableItem(ControlId{kIntResultsBox}, true);
    setItemText(ControlId{kMulRecBox}, zt::ui::loadString(kStrCoAddMulRec));
    enableItem(ControlId{kRunningBox}, false);
}

void ZTDialogNewAvgChannel::OnRunningClicked()
{
    if (Checked(kRunningBox)) {
        // Cleared as well as disabled, because RunLimits and CreateChannel read the tick whether
        // or not the box is enabled.
        checkItem(ControlId{kMulRecBox}, 0);
        enableItem(ControlId{kMulRecBox}, false);
        enableItem(ControlId{kCoAddRadio}, false);
        // Shown for any source at first; the RunLimits call below hides the row again when the
        // source has just one record.
        ShowRecordRow(true);
    } else {
        ZTChannel* source = Source();
        if (source && ZTAvgRecords(Shape(*source)) > 1) {
            ShowRecordRow(false);
            enableItem(ControlId{kMulRecBox}, true);
        }
        enableItem(ControlId{kCoAddRadio}, true);
    }
    RunLimits();
}

void ZTDialogNewAvgChannel::OnMulRecClicked()
{
    // A ticked MulRec box locks Running. Unticking it frees Running only under Average, as CoAdd
    // keeps that box disabled.
    if (Checked(kMulRecBox))
        enableItem(ControlId{kRunningBox}, false);
    else if (Checked(kAverageRadio))
        enableItem(ControlId{kRunningBox}, true);
    RunLimits();
}

void ZTDialogNewAvgChannel::OnSpin(std::uint32_t edit, int delta)
{
    // A negative delta is the upward arrow.
    const int64_t value = ParseInt64(itemText(ControlId{edit}));
    // Steps by one whatever the size of delta, then leaves the range to RunLimits. With five
    // records, stepping up from 5 writes 6 and the limits bring it back to 5. Without a source
    // RunLimits returns early and the stepped value stays.
    setItemText(ControlId{edit}, std::to_string(delta < 0 ? value + 1 : value - 1));
    RunLimits();
}

ZTNewResult ZTDialogNewAvgChannel::CreateChannel()
{
    // The limits run once more because an edit may still hold unchecked text: the record edit has
    // no focus handler, and the others are checked only when they lose focus. applying_ tells
    // ZTAvgPaneLimits that this pass is for creating the channel.
    applying_ = true;
    RunLimits();
    applying_ = false;
    ZTChannel* source = Source();
    ZTSystem* system = ActiveSystem();
    if (!source || !system)
        return ZTNewResult::Nothing;
    // No selected row gives -1, and CheckResultNumber decides on it. The check comes before
    // settings_ is touched, so a refusal leaves the previous settings intact.
    const int row = results_ ? results_->GetCurSel() : -1;
    const int number = row >= 0 ? static_cast<int>(results_->GetItemData(row).code) : -1;
    if (!CheckResultNumber(number))
        return ZTNewResult::Refused;

    const bool average = Checked(kAverageRadio);
    settings_.AverageMethod = average ? 0 : 1;
    // One field serves both methods: it holds the Running Average tick for Average and the
    // intermediate results tick for CoAdd.
    settings_.Running = average ? Checked(kRunningBox) : Checked(kIntResultsBox);
    settings_.AvgOnMulRec = Checked(kMulRecBox);
    // The limits ran: the count is at least 1 and below 2^31.
    settings_.NumAcq = static_cast<uint32_t>(std::max(ParseInt(itemText(ControlId{kCountEdit})), 1));
    settings_.Start = ParseInt64(itemText(ControlId{kStartEdit}));
    settings_.Depth = ParseInt64(itemText(ControlId{kDepthEdit}));
    // Counted from 1 in the edit; a source without records has one.
    const int64_t records = ZTAvgRecords(Shape(*source));
    // Clamped to 1..records, then made zero-based. With five records, 3 gives 2, 9 gives 4 and 0
    // gives 0. The clamp comes before the subtraction and the unsigned cast, so 0 cannot wrap to a
    // huge index.
    settings_.RecNum =
        static_cast<uint32_t>(std::clamp<int64_t>(ParseInt64(itemText(ControlId{kRecordEdit})), 1, records) - 1);
    // The new channel is handed over as a unique_ptr, so the pane keeps no ownership of it;
    // settings_ stays behind for Settings().
    return AddNewChannel(system, std::make_unique<ZTChannel>(source, system, settings_), number,
                         ZTSystem::kFirstDisplay);
}
