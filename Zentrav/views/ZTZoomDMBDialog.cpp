/*
 * Lets the user choose a sample range and trigger for the highlighted zoom window of a display,
 * then opens a new zoom display for it or moves the existing one. The edit texts hold the working
 * values: spins and focus changes re-read them, limit them, rewrite the bounds and push the result
 * into the owner's window as times, so the display follows before OK. OK then hands the range to
 * the control and builds or refreshes the channels. A second, smaller dialog announces entering or
 * leaving Deep View and remembers whether to show itself again.
 */
#include "engine/IDirectZentravControl.h"

#include "engine/ZTCaptureServices.h"
#include "views/ZTZoomDMBDialog.h"

#include "views/ZTDecDisplay.h"
#include "views/ZTViewServices.h"

#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTLimitToRange.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"

#include "ui/controls.h"
#include "ui/tooltip.h"
#include "uicore/uiservices.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace {

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using Z = ZTDialogZoomDMBChannels;
using N = CDecimationInfoDlg;

constexpr std::uint32_t kChild = ws::Visible | ws::Child;
// A zoom window holds at most the program's buffer: its first fetch takes well under this.
constexpr std::uint32_t kFirstFetchWaitMs = 10000;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

std::string Number(int64_t v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, v);
    return text;
}

// The string table wins; the fallback is used when no string is registered under the id, so a
// message box still has text.
std::string Text(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

ControlTemplate Label(const char* text, int x, int y, int w, std::uint32_t id = 0xFFFF, std::uint32_t style = 0)
{
    return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y, w, 8), kChild | style};
}

ControlTemplate Field(std::uint32_t id, int x, int y, std::uint32_t style = 0)
{
    return ControlTemplate{ControlId{id}, ControlClass::Edit, {}, {}, QRect(x, y, 62, 12), kTab | style};
}

// Placed flush against its edit: a Field at x 110 is 62 units wide, so its spin starts at 172.
// Moving or resizing one means moving the other.
ControlTemplate Spin(std::uint32_t id, int x, int y)
{
    return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(x, y, 10, 12),
                           kChild | cs::UdsAlignRight | cs::UdsArrowKeys};
}

void RegisterZoomTemplate()
{
    zt::ui::DialogTemplate t;
    t.id = Z::IDD;
    t.caption = "Zoom Deep Memory Channels";
    t.dlu = QSize(330, 190);
    t.controls = {
        Label("Deep Memory Channels:", 7, 7, 200, Z::kListLabel),
        ControlTemplate{ControlId{Z::kList}, ControlClass::ListView, {}, {}, QRect(7, 18, 316, 70),
                        kTab | cs::LvsReport},
        Label("MIN", 190, 94, 60, 0xFFFF, cs::SsCenter),
        Label("MAX", 256, 94, 60, 0xFFFF, cs::SsCenter),
        Label("First sample", 7, 108, 100),
        Field(Z::kFirst, 110, 106),
        Spin(Z::kFirstSpin, 172, 106),
        Label("", 190, 108, 60, Z::kFirstMin, cs::SsCenter),
        Label("", 256, 108, 60, Z::kFirstMax, cs::SsCenter),
        Label("Last sample", 7, 124, 100),
        Field(Z::kLast, 110, 122),
        Spin(Z::kLastSpin, 172, 122),
        Label("", 190, 124, 60, Z::kLastMin, cs::SsCenter),
        Label("", 256, 124, 60, Z::kLastMax, cs::SsCenter),
        Label("Virtual Trigger Position", 7, 140, 100),
        Field(Z::kTrigger, 110, 138),
        Spin(Z::kTriggerSpin, 172, 138),
        Label("", 190, 140, 60, Z::kTriggerMin, cs::SsCenter),
        Label("", 256, 140, 60, Z::kTriggerMax, cs::SsCenter),
        Label("Number of Samples Selected", 7, 156, 100),
        Field(Z::kSelected, 110, 154, cs::EsReadOnly),
        Label("", 190, 156, 60, Z::kMinLength, cs::SsCenter),
        Label("", 256, 156, 60, Z::kMaxLength, cs::SsCenter),
        ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(212, 172, 52, 14),
                        kTab | bs::DefPushButton},
        ControlTemplate{ControlId{zt::ui::kIdCancel}, ControlClass::Button, {}, "Cancel", QRect(271, 172, 52, 14),
                        kTab},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

void RegisterNoticeTemplate()
{
    zt::ui::DialogTemplate t;
    t.id = N::IDD;
    t.caption = "Deep View Mode";
    t.dlu = QSize(250, 96);
    t.controls = {
        ControlTemplate{ControlId{N::kMessage}, ControlClass::Static, {}, {}, QRect(7, 7, 236, 48), kChild},
        ControlTemplate{ControlId{N::kDoNotShow}, ControlClass::CheckBox, {}, "Do not show this dialog again during this session",
                        QRect(7, 60, 236, 10), kTab},
        ControlTemplate{ControlId{zt::ui::kIdOk}, ControlClass::Button, {}, "OK", QRect(130, 76, 55, 14),
                        kTab | bs::DefPushButton},
        ControlTemplate{ControlId{N::kHelp}, ControlClass::Button, {}, "Help", QRect(188, 76, 55, 14), kTab},
    };
    zt::ui::registerDialogTemplate(std::move(t));
}

} // namespace

// Both dialog constructors call this, so it has to tolerate repeats; call_once lets the templates
// and strings be registered a single time, even with several threads.
void ZTRegisterDeepViewResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterZoomTemplate();
        RegisterNoticeTemplate();
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kZTStrSelectZoomChannel, "Select a channel to zoom or cancel !"},
            {kZTStrCannotCreateChannel,
             "Cannot create channel.\nSystem has run out of virtual memory or an empty channel was defined."},
            {kZTStrEnteringDeepView, "The total record size of %I64i samples exceeds the max DM Buffer size of "
                                     "%I64i samples.\n\nThe application will switch to Deep View Mode"},
            {kZTStrLeavingDeepView, "The total record size of %I64i samples is less than the max DM Buffer size of "
                                    "%I64i samples.\n\nThe application will switch to normal memory mode"},
        };
        // A string already registered under the same id is kept, so a table loaded earlier takes
        // precedence over these texts.
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
    });
}

// ---- limits -----------------------------------------------------------------------------------

ZTZoomLimits ZTZoomLimits::FromControl(IDirectZentravControl* control, int64_t fallbackMax)
{
    ZTZoomLimits limits;
    limits.maxLength = fallbackMax;
    // Without a control just the length limit is set; the sample bounds and record count keep the
    // struct's own defaults.
    if (!control)
        return limits;
    // The common window is computed before the pre-trigger and length are read, since the getters
    // that follow report on it.
    control->ComputeCommonWindow();
    const int64_t pre = control->GetCommonPreTrigger();
    // Samples are numbered from the trigger at 0. With 200 pre-trigger samples and a common length
    // of 1000, the valid samples run from -200 to 799, both ends included.
    limits.firstValid = -pre;
    limits.lastValid = control->GetCommonLength() - pre - 1;
    limits.maxLength = control->GetMemoryLimit();
    // At least one record is reported, so that record 1 passes the check in Accepts even when the
    // control counts no active record.
    limits.records = std::max<uint32_t>(control->GetActiveRecordCount(), 1);
    return limits;
}

// The checks build on each other: length first, then the first sample, then the last sample
// derived from both, then the trigger within that span. A condition from sample -200 with length
// 1000 ends at 799 and needs its trigger between these two. Record numbers start at 1.
bool ZTZoomLimits::Accepts(const ZTZoomCondition& c) const
{
    if (c.length < minLength || c.length > maxLength)
        return false;
    if (c.firstSample < firstValid || c.firstSample > lastValid)
        return false;
    // No overflow: both are inside the record and the length is bounded by the memory limit.
    const int64_t last = c.firstSample + (c.length - 1);
    if (last > lastValid)
        return false;
    if (c.triggerPosition < c.firstSample || c.triggerPosition > last)
        return false;
    return c.recordCount >= 1 && c.firstRecord >= 1 && c.firstRecord <= records;
}

// ---- zoom dialog ------------------------------------------------------------------------------

ZTDialogZoomDMBChannels::ZTDialogZoomDMBChannels(ZTDecDisplay* owner, QWidget* parent)
    : zt::ui::Dialog(IDD, parent ? parent : owner), m_owner(owner)
{
    ZTRegisterDeepViewResources();
    // The handlers use just the step's delta and the number in the edit; the spin's own position
    // is not consulted. The user can therefore type a value and go on stepping from there.
    onNotifyEx(ControlId{kFirstSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        StepFirst(n.delta);
        n.result = 0;
    });
    onNotifyEx(ControlId{kLastSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        StepLast(n.delta);
        n.result = 0;
    });
    onNotifyEx(ControlId{kTriggerSpin}, nc::UDN_DELTAPOS, [this](zt::ui::Notify& n) {
        StepTrigger(n.delta);
        n.result = 0;
    });
    // Leaving any one of the three edits checks all three, because the range allowed for each
    // depends on the others.
    for (std::uint32_t id : {kFirst, kLast, kTrigger})
        onNotify(ControlId{id}, nc::EN_KILLFOCUS, [this] { OnLeaveEdit(); });
}

ZTDialogZoomDMBChannels::~ZTDialogZoomDMBChannels() = default;

void ZTDialogZoomDMBChannels::bindControls() { m_list = bind<zt::ui::ListView>(kList); }

ZTZoomLimits ZTDialogZoomDMBChannels::ReadLimits() const
{
    // Without a system the deep-memory buffer's samples (four bytes each) bound a window.
    const int64_t fallback = ZTGetCaptureServices().GetBufferSize() / 4;
    return ZTZoomLimits::FromControl(m_owner ? m_owner->GetControl() : nullptr, fallback);
}

// Base 10, and forgiving: text without a leading number reads as 0, "12abc" reads as 12, and a
// number too large stops at the end of the long long range. Callers limit the result afterwards.
int64_t ZTDialogZoomDMBChannels::Read(std::uint32_t id) const
{
    const std::string text = itemText(ControlId{id});
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int64_t>(v);
}

void ZTDialogZoomDMBChannels::Write(std::uint32_t id, int64_t value) { setItemText(ControlId{id}, Number(value)); }

// Lists the active hardware and zoom channels among the display's traces, each checked at first.
// Other kinds of channel and traces without a channel are left out.
void ZTDialogZoomDMBChannels::FillList(const ZTDisplay* from)
{
    if (!m_list || !from)
        return;
    for (ZTTrace* trace : from->GetTraceList()) {
        ZTChannel* channel = ZTDisplay::ChannelOf(trace);
        if (!channel || !channel->IsActive())
            continue;
        const int32_t kind = channel->GetKind();
        if (kind != ZTChannel::kKindHardware && kind != ZTChannel::kKindZoom)
            continue;
        // The row carries the channel's address as its item data, and onOK casts it back. The list
        // does not own the channel, so the channel must outlive the dialog.
        const int row = m_list->insertItem(m_list->itemCount(), channel->GetName(), -1,
                                           static_cast<std::int64_t>(reinterpret_cast<intptr_t>(channel)));
        m_list->setCheck(row, true);
        m_list->setItemText(row, 1, kind == ZTChannel::kKindHardware ? "Hardware" : "Zoom");
        std::string description;
        channel->GetDescription(&description, false);
        m_list->setItemText(row, 2, description);
    }
}

bool ZTDialogZoomDMBChannels::onInitDialog()
{
    setFont(ZTQFontFromLogFont(ZTGetViewServices().GetAppLogFont()));
    for (std::uint32_t spin : {kFirstSpin, kLastSpin, kTriggerSpin})
        if (auto* s = dynamic_cast<zt::ui::UpDown*>(item(spin))) {
            // This range does not limit the samples, which may be negative or far larger;
            // StepFirst, StepLast and StepTrigger apply the real bounds.
            s->setRange32(1, 32767);
            s->setBuddy(item(spin == kFirstSpin ? kFirst : spin == kLastSpin ? kLast : kTrigger));
        }
    if (m_list) {
        m_list->setCheckBoxes(true);
        m_list->insertColumn(0, {"Channel", 70, Qt::AlignLeft});
        m_list->insertColumn(1, {"Type", 70, Qt::AlignHCenter});
        m_list->insertColumn(2, {"Source", 180, Qt::AlignLeft});
    }
    m_limits = ReadLimits();
    ZTZoomWindow* window = m_owner ? m_owner->GetHighlightedZoomWindow() : nullptr;
    // A highlighted window that already has a display is edited; one without a display gets a new
    // one in onOK. The choice is made once here and holds until the dialog closes.
    m_editMode = window && window->display;
    if (m_editMode) {
        setItemText(ControlId{kListLabel}, "Zoom channels to be modified:");
        // Saved before the OnLeaveEdit call further down, which already writes times recomputed
        // from whole samples into the window. Taken later, the copy would no longer hold the exact
        // values for onCancel to put back.
        m_savedStart = window->start;
        m_savedEnd = window->end;
        m_savedTrigger = window->trigger;
        m_savedDisplay = window->display;
        FillList(window->display);
        // The rows stay checked but can't be changed, so OK moves the whole set of listed channels
        // together.
        if (m_list)
            m_list->setEnabled(false);
    } else {
        setItemText(ControlId{kListLabel}, "DMB channels to be zoomed:");
        FillList(m_owner);
    }
    const long double interval = m_owner ? m_owner->GetSampleIntervalNs() : 0.0L;
    // Without a highlighted window the three values start at 0 and go through the same limits.
    int64_t first = 0, last = 0, trigger = 0;
    if (window) {
        first = ztdeep::TimeToSample(window->start, interval);
        last = ztdeep::TimeToSample(window->end, interval);
        trigger = ztdeep::TimeToSample(window->trigger, interval);
    }
    const ZTZoomLimits& l = m_limits;
    // A first rough limit that leaves room for the shortest selection. For valid samples -200 to
    // 799 and a minimum length of 16, first is held to -200..783 and last to -184..799. The
    // maximum length and the trigger are not considered yet.
    Write(kFirst, LimitToRange(first, l.firstValid, l.lastValid - l.minLength));
    Write(kLast, LimitToRange(last, l.firstValid + l.minLength, l.lastValid));
    Write(kTrigger, trigger);
    Write(kMinLength, l.minLength);
    Write(kMaxLength, l.maxLength);
    // Brings the three edits into agreement, fills the bound labels and the selected count through
    // UpdateLimits, and updates the owner's window.
    OnLeaveEdit();

    m_tips = std::make_unique<zt::ui::ToolTips>(this);
    for (std::uint32_t id : {kFirstMin, kFirstMax, kLastMin, kLastMax})
        if (QWidget* w = item(id))
            m_tips->addTool(w, [this, id] { return GetTipText(id); });
    m_tips->setEnabled(true);
    return true;
}

// One spin unit moves the first sample by 100. The range keeps the selection between the shortest
// and longest length for the present last sample: with last at 999, lengths of 16 to 500 and a
// valid start of 0, first may lie from 500 to 984. The +1 is there because both ends count. A
// delta of 0 just applies the limits.
void ZTDialogZoomDMBChannels::StepFirst(int delta)
{
    const int64_t f = Read(kFirst) + 100 * static_cast<int64_t>(delta);
    const int64_t l = Read(kLast);
    Write(kFirst, LimitToRange(f, std::max(m_limits.firstValid, l - m_limits.maxLength + 1), l - m_limits.minLength + 1));
    UpdateLimits();
    UpdateZoomWindow();
}

// The mirror of StepFirst, with first held still: for first at 0, lengths of 16 to 500 and a last
// valid sample of 799, last may lie from 15 to 499.
void ZTDialogZoomDMBChannels::StepLast(int delta)
{
    const int64_t f = Read(kFirst);
    const int64_t l = Read(kLast) + 100 * static_cast<int64_t>(delta);
    Write(kLast, LimitToRange(l, f + m_limits.minLength - 1, std::min(m_limits.lastValid, f + m_limits.maxLength - 1)));
    UpdateLimits();
    UpdateZoomWindow();
}

// Steps by 10 samples, finer than the 100 of the range ends, and stays within the selection. The
// bound labels depend on first and last alone, so UpdateLimits is not needed here.
void ZTDialogZoomDMBChannels::StepTrigger(int delta)
{
    const int64_t t = Read(kTrigger) + 10 * static_cast<int64_t>(delta);
    Write(kTrigger, LimitToRange(t, Read(kFirst), Read(kLast)));
    UpdateZoomWindow();
}

// Steps of zero reapply the limits, and their order decides which value gives way. With valid
// samples 0 to 9999 and lengths of 16 to 500, typing first 2000 while last is 300 moves last up to
// 2015; first then fits and stays at 2000. The trigger goes last so that it is checked against the
// settled ends: a trigger of 0 becomes 2000.
void ZTDialogZoomDMBChannels::OnLeaveEdit()
{
    StepLast(0);
    StepFirst(0);
    StepTrigger(0);
}

// Shows the same bounds that StepFirst and StepLast enforce, and that GetTipText explains. The
// formulas are written out in all three places, so a change to one has to be made in the others.
void ZTDialogZoomDMBChannels::UpdateLimits()
{
    const int64_t f = Read(kFirst);
    const int64_t l = Read(kLast);
    const ZTZoomLimits& m = m_limits;
    Write(kFirstMin, std::max(m.firstValid, l - m.maxLength + 1));
    Write(kFirstMax, l - m.minLength + 1);
    Write(kLastMin, f + m.minLength - 1);
    Write(kLastMax, std::min(m.lastValid, f + m.maxLength - 1));
    Write(kTriggerMin, f);
    Write(kTriggerMax, l);
    // Both ends belong to the selection: 500 to 999 is 500 samples.
    Write(kSelected, l - f + 1);
}

// Spells out how a bound came about, using the numbers now in the edits, so a user can see whether
// the record or the length limit is the one that holds. An id other than the four bound labels
// gives an empty text.
std::string ZTDialogZoomDMBChannels::GetTipText(std::uint32_t id) const
{
    const int64_t f = Read(kFirst);
    const int64_t l = Read(kLast);
    const ZTZoomLimits& m = m_limits;
    char text[255];
    switch (id) {
    case kFirstMin:
        std::snprintf(text, sizeof text, "Maximum between %" PRId64 " and %" PRId64 " [%" PRId64 " - %" PRId64 " + 1]",
                      m.firstValid, l - m.maxLength + 1, l, m.maxLength);
        break;
    case kFirstMax:
        std::snprintf(text, sizeof text, "%" PRId64 " - (%" PRId64 " - 1)", l, m.minLength);
        break;
    case kLastMin:
        std::snprintf(text, sizeof text, "%" PRId64 " + %" PRId64 " - 1;", f, m.minLength);
        break;
    case kLastMax:
        std::snprintf(text, sizeof text, "Minimum between %" PRId64 " and %" PRId64 " [%" PRId64 " + %" PRId64 " - 1]",
                      m.lastValid, f + m.maxLength - 1, f, m.maxLength);
        break;
    default: return {};
    }
    return text;
}

// Writes straight into the owner's window, which the display redraws while the dialog is still
// open. The window is looked up afresh each time, and nothing happens when none is highlighted.
void ZTDialogZoomDMBChannels::UpdateZoomWindow()
{
    ZTZoomWindow* window = m_owner ? m_owner->GetHighlightedZoomWindow() : nullptr;
    if (!window)
        return;
    const long double interval = m_owner->GetSampleIntervalNs();
    window->start = ztdeep::SampleToTime(Read(kFirst), interval);
    window->end = ztdeep::SampleToTime(Read(kLast), interval);
    window->trigger = ztdeep::SampleToTime(Read(kTrigger), interval);
    m_owner->invalidate();
}

// Runs in three stages: check the input and collect the checked channels, find or open the target
// display, then move or create each channel. An early return leaves the dialog open; the endDialog
// calls at the end close it.
void ZTDialogZoomDMBChannels::onOK()
{
    ZTSystem* system = m_owner ? m_owner->GetSystem() : nullptr;
    ZTCard* card = system ? system->GetCard() : nullptr;
    IDirectZentravControl* control = card ? card->GetControl() : nullptr;
    // This index names the highlighted window and also the control's zoom condition and buffers,
    // which ties the channels made below to that window.
    const int index = m_owner ? m_owner->GetHighlighted() : -1;
    ZTZoomWindow* window = m_owner ? m_owner->GetHighlightedZoomWindow() : nullptr;
    if (!control || !window)
        return;
    // The edits as they stand, with the rules of leaving an edit.
    OnLeaveEdit();
    // Collected before a display is opened, so an empty choice shows its message without leaving a
    // new frame behind.
    std::vector<ZTChannel*> checked;
    for (int row = 0; m_list && row < m_list->itemCount(); ++row)
        if (m_list->getCheck(row))
            checked.push_back(reinterpret_cast<ZTChannel*>(static_cast<intptr_t>(m_list->itemData(row))));
    if (checked.empty()) {
        zt::ui::messageBox(Text(kZTStrSelectZoomChannel, "Select a channel to zoom or cancel !"));
        return;
    }
    IZTSystemServices& services = ZTGetSystemServices();
    ZTDisplay* target = nullptr;
    if (m_editMode) {
        target = window->display;
    } else {
        // Counts the zoom displays already among the system's views; at kZoomWindows or more, no
        // further one is opened.
        int zoomDisplays = 0;
        for (zt::ui::View* v : system->views())
            if (auto* d = dynamic_cast<ZTDisplay*>(v); d && d->GetViewKind() == ZTViewKind::Display && d->IsZoomDisplay())
                ++zoomDisplays;
        if (zoomDisplays >= ztdeep::kZoomWindows) {
            zt::ui::messageBox(Text(kZTStrTooManyZooms, "Too many zooms are already open!"));
            return;
        }
        target = dynamic_cast<ZTDisplay*>(services.OpenSwitchFrame(system, false));
        if (!target) {
            zt::ui::messageBox(Text(kZTStrCannotCreateChannel, "Cannot create channel."));
            return;
        }
        target->SetZoomDisplay(true);
    }
    // Read again because OnLeaveEdit above may have changed the numbers the user typed.
    const int64_t f = Read(kFirst);
    const int64_t l = Read(kLast);
    const int64_t t = Read(kTrigger);
    const int64_t length = l - f + 1;
    int counted = 0;
    for (ZTChannel* channel : checked) {
        if (m_editMode) {
            // The zoom buffers' workers may be fetching: the window moves in one step.
            ZTZoomCondition moved;
            if (control->CopyZoomCondition(static_cast<uint32_t>(index), moved)) {
                // Three fields are replaced in a copy of the present condition, so its record
                // selection is carried over. The condition belongs to the window's index: with
                // several channels, later passes set the same values again, while the buffer
                // refresh after it is needed for each channel.
                moved.length = length;
                moved.triggerPosition = t;
                moved.firstSample = f;
                control->SetZoomCondition(static_cast<uint32_t>(index), moved);
            }
            channel->RefreshBuffer();
            // The zoom display keeps its channels: each one moved counts.
            ++counted;
            continue;
        }
        const ZTZoomCondition condition = ZTZoomCondition::OfFirstRecord(t, f, length);
        const int number = channel->GetBoardChannelNumber();
        // The window is set before the buffer is made: its worker fetches as soon as it starts,
        // and a stopped board gives it no second chance.
        if (!control->SetZoomCondition(static_cast<uint32_t>(index), condition)) {
            zt::ui::messageBox(Text(kZTStrTooManyZooms, "Too many zooms are already open!"));
            return;
        }
        control->CreateZoomBuffer(static_cast<uint32_t>(index), static_cast<uint32_t>(number));
        auto* zoom = new ZTChannel(card, number, index);
        // The new buffer's worker fetches the window at once and holds the buffer meanwhile: its
        // first fetch is waited for, or a busy machine would refuse the channel.
        if (!zoom->HasData(kFirstFetchWaitMs)) {
            zt::ui::messageBox(Text(kZTStrCannotCreateChannel, "Cannot create channel."), {}, zt::ui::BoxButtons::Ok,
                               zt::ui::BoxIcon::Warning);
            // Until AddChannel succeeds the new channel belongs to this loop, so both failure
            // paths delete it. A failed channel does not stop the others from being tried.
            delete zoom;
            continue;
        }
        // The record count is tested first, so a channel that fetched data but holds no record is
        // never offered to the system.
        if (zoom->GetRecordCount() != 0 && system->AddChannel(zoom, target, true)) {
            ++counted;
            if (ZTTrace* trace = target->FindTrace(zoom))
                target->ShowTrace(trace);
        } else {
            zt::ui::messageBox(Text(kZTStrCannotLoadChannel, "Cannot load channel."));
            delete zoom;
        }
    }
    if (counted > 0) {
        if (!m_editMode) {
            // From here on the window has a display, so opening the dialog on it again starts in
            // edit mode.
            window->display = target;
            target->OnArrangeChannels();
        }
        target->invalidate();
        m_owner->invalidate();
        endDialog(zt::ui::kIdOk);
        return;
    }
    // Reached when creating and no channel could be added; editing can't get here, since it counts
    // each checked channel and there is at least one. The freshly opened frame has nothing to
    // show, so it is closed and the owner becomes the active view again.
    services.CloseViewFrame(target);
    services.SelectPropertyBarsForView(m_owner);
    services.SetActiveView(m_owner, true);
    endDialog(zt::ui::kIdOk);
}

// Takes back what UpdateZoomWindow wrote during editing. The saved times are restored directly,
// without a trip through sample numbers that could shift them.
void ZTDialogZoomDMBChannels::onCancel()
{
    if (m_editMode && m_owner)
        if (ZTZoomWindow* window = m_owner->GetHighlightedZoomWindow()) {
            window->start = m_savedStart;
            window->end = m_savedEnd;
            window->trigger = m_savedTrigger;
            window->display = m_savedDisplay;
            m_owner->invalidate();
        }
    endDialog(zt::ui::kIdCancel);
}

// ---- Deep View notice -------------------------------------------------------------------------

CDecimationInfoDlg::CDecimationInfoDlg(bool entering, int64_t recordSize, int64_t limit, QWidget* parent)
    : zt::ui::Dialog(IDD, parent), m_entering(entering), m_recordSize(recordSize), m_limit(limit)
{
    ZTRegisterDeepViewResources();
    // Kept up to date on each click, as the inverse of the check box, so the answer does not
    // depend on how the dialog is closed.
    onNotify(ControlId{kDoNotShow}, nc::BN_CLICKED, [this] { m_showAgain = isItemChecked(ControlId{kDoNotShow}) == 0; });
    on(zt::ui::CommandId{kHelp}, [] {
        if (zt::ui::UiServices* ui = zt::ui::uiServices())
            ui->showHelp(kHelpContext);
    });
    setHelpContext(kHelpContext);
}

bool CDecimationInfoDlg::onInitDialog()
{
    setFont(ZTQFontFromLogFont(ZTGetViewServices().GetAppLogFont()));
    checkItem(ControlId{kDoNotShow}, 0);
    m_showAgain = true;
    // Help is offered when entering Deep View and hidden when leaving it.
    showItem(ControlId{kHelp}, m_entering);
    setWindowTitle(m_entering ? "Entering Deep View Mode" : "Leaving Deep View Mode");
    // The table's "%I64i" is the 64-bit conversion; everything else in it is plain text.
    std::string format =
        Text(m_entering ? kZTStrEnteringDeepView : kZTStrLeavingDeepView, "%I64i samples, limit %I64i samples");
    const int64_t values[2] = {m_recordSize, m_limit};
    std::string message;
    int next = 0;
    // Replaces the markers by hand, in order: record size first, limit second. "%I64i samples,
    // limit %I64i samples" with 5000 and 4000 becomes "5000 samples, limit 4000 samples". The test
    // on next keeps a third marker as plain text instead of reading past the two values, and other
    // percent signs pass through unchanged.
    for (size_t i = 0; i < format.size();) {
        if (format.compare(i, 5, "%I64i") == 0 && next < 2) {
            message += Number(values[next++]);
            i += 5;
        } else {
            message += format[i++];
        }
    }
    setItemText(ControlId{kMessage}, message);
    return true;
}
