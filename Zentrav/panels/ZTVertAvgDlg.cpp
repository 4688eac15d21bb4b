// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "engine/ZTAvgBuffer.h"
#include "model/ZTChannel.h"

#include "panels/ZTVertAvgDlg.h"

#include <algorithm>
#include <mutex>

#include "model/engunits.h"
#include "uicore/uiservices.h"
#include "panels/ZTPanelControls.h"
#include "panels/ZTSmartControls.h"
#include "views/ZTViewServices.h"

namespace {

// The buffer's worker kept it past the page's wait (a computation waiting for its source's
// capture): the operator learns that the change did not reach the channel, and which channel.
void SayNotChanged(const ZTChannel* channel)
{
    // A null channel and one with an empty name end alike: name is empty and the message says "the
    // channel", so callers may pass channel_ without checking it.
    const std::string name = channel ? channel->GetName() : std::string();
    zt::ui::messageBox("The averaging settings of " + (name.empty() ? std::string("the channel") : name) +
                       " were not changed: its data are in use. Try again once its capture has ended.");
}

using zt::ui::ControlClass;
using zt::ui::ControlId;
using zt::ui::ControlTemplate;
namespace ws = zt::ui::ws;
namespace bs = zt::ui::bs;
namespace cs = zt::ui::cs;
namespace nc = zt::ui::nc;
using P = ZTVertAvgDlg;

// kTab is kChild plus the tab stop. The labels and spins take kChild, so the Tab key moves through
// the edits, boxes, radios and button alone.
constexpr std::uint32_t kChild = ws::Visible | ws::Child;
constexpr std::uint32_t kTab = kChild | ws::TabStop;

// Three rows: the edits on the left, method and boxes to their right; the record row shares its
// place with "Int. results", which the page never shows together.
void RegisterTemplate()
{
    static std::once_flag once;
    // Each page constructed calls RegisterTemplate, but the body runs once per process. The panel
    // controls are registered first because the template below names the class "ZTSmartEdit".
    std::call_once(once, [] {
        ZTRegisterPanelControls();
        // The offsets centre each control on its 12-unit row: a label is 8 high and starts 2 lower
        // (2 + 8 + 2), a box or radio is 10 high and starts 1 lower (1 + 10 + 1). Callers
        // therefore pass the same y for everything in a row.
        auto label = [](std::uint32_t id, const char* text, int x, int y, int w, std::uint32_t extra = 0) {
            return ControlTemplate{ControlId{id}, ControlClass::Static, {}, text, QRect(x, y + 2, w, 8), kChild | extra};
        };
        auto edit = [](std::uint32_t id, int x, int y, int w, std::uint32_t extra = 0) {
            return ControlTemplate{ControlId{id}, ControlClass::Custom, "ZTSmartEdit", {}, QRect(x, y, w, 12),
                                   (kTab | ws::Border | extra)};
        };
        // The callers put a spin at its edit's right edge: 25 + 36 = 61 for the left column, 90 +
        // 24 = 114 for the record. No style ties it to the edit's number, so OnSpin does the
        // stepping.
        auto spin = [](std::uint32_t id, int x, int y, std::uint32_t extra = 0) {
            return ControlTemplate{ControlId{id}, ControlClass::UpDown, {}, {}, QRect(x, y, 9, 12),
                                   (kChild | cs::UdsArrowKeys | extra)};
        };
        auto check = [](std::uint32_t id, const char* text, int x, int y, int w, std::uint32_t extra = 0) {
            return ControlTemplate{ControlId{id}, ControlClass::CheckBox, {}, text, QRect(x, y + 1, w, 10),
                                   (kTab | bs::AutoCheckBox | extra)};
        };
        // ws::Group on "Average" opens the radio group, and the same flag on "MulRec", the next
        // control in the list, closes it. The order of the list below is thus part of the grouping
        // and of the tab order.
        auto radio = [](std::uint32_t id, const char* text, int y, bool group) {
            return ControlTemplate{ControlId{id}, ControlClass::Radio, {}, text, QRect(74, y + 1, 34, 10),
                                   kTab | bs::AutoRadioButton | (group ? ws::Group : 0u)};
        };
        zt::ui::DialogTemplate t;
        t.id = kZTVertAvgPageTemplate;
        t.kind = zt::ui::DialogKind::Child;
        // Rows of 12 start at 2, 15 and 28, so the last ends at 40 and leaves a margin of 2. The
        // right column ends at 110 + 37 = 125 + 22 = 147, again 2 short of the edge.
        t.dlu = QSize(149, 42);
        const std::uint32_t hidden = ws::Visible; // removed from the flags below
        t.controls = {
            label(0xFFFF, "Count:", 2, 2, 22),
            edit(P::kCountEdit, 25, 2, 36),
            spin(P::kCountSpin, 61, 2),
            label(0xFFFF, "Start:", 2, 15, 22),
            edit(P::kStartEdit, 25, 15, 36),
            spin(P::kStartSpin, 61, 15),
            label(0xFFFF, "Depth:", 2, 28, 22),
            edit(P::kDepthEdit, 25, 28, 36),
            spin(P::kDepthSpin, 61, 28),
            radio(P::kAverageRadio, "Average", 2, true),
            radio(P::kCoAddRadio, "CoAdd", 15, false),
            check(P::kMulRecBox, "MulRec", 110, 2, 37, ws::Group),
            check(P::kRunningBox, "Running", 110, 15, 37),
            label(P::kRecordLabel, "Rec.", 74, 28, 15),
            edit(P::kRecordEdit, 90, 28, 24),
            spin(P::kRecordSpin, 114, 28),
            check(P::kIntResultsBox, "Int. results", 74, 28, 48),
            ControlTemplate{ControlId{P::kResetButton}, ControlClass::Button, {}, "Reset", QRect(125, 28, 22, 12),
                            kTab},
        };
        // "Int. results" spans x 74 to 122 in the third row, over the record label, edit and spin.
        // It starts invisible so that the two never overlap before ShowRecordRow has chosen one of
        // them.
        for (ControlTemplate& c : t.controls)
            if (c.id.value == P::kIntResultsBox)
                c.style &= ~hidden;
        zt::ui::registerDialogTemplate(std::move(t));
    });
}

std::string Text64(int64_t v) { return std::to_string(v); }

} // namespace

ZTVertAvgDlg::ZTVertAvgDlg(ZTChannel* channel)
    : ZTChannelSourcePageBase(kZTVertAvgPageTemplate), channel_(channel),
      source_(channel ? channel->GetSource1() : nullptr)
{
    // The template has to be registered before Create makes the page from its id.
    RegisterTemplate();
}

ZTVertAvgDlg::~ZTVertAvgDlg() = default;

bool ZTVertAvgDlg::Create(ZTChannel* channel, QWidget* parent)
{
    // Replaces what the constructor stored, so source_ must be taken again with it. A null channel
    // is accepted: Buffer and SourceShape then report nothing, and the page shows the defaults in
    // shown_.
    channel_ = channel;
    source_ = channel ? channel->GetSource1() : nullptr;
    return CreatePage(parent);
}

void ZTVertAvgDlg::bindControls()
{
    // The order is free, as edits_ serves only to clear the modified marks. All four must be bound
    // before OnInitPage or WriteValues runs, because both call through the pointers unchecked.
    const std::uint32_t ids[] = {kCountEdit, kStartEdit, kDepthEdit, kRecordEdit};
    for (int i = 0; i < 4; ++i)
        edits_[i] = bind<ZTSmartEdit>(ids[i]);
}

bool ZTVertAvgDlg::OnInitPage()
{
    const std::pair<std::uint32_t, std::uint32_t> spins[] = {
        {kCountSpin, kCountEdit}, {kStartSpin, kStartEdit}, {kDepthSpin, kDepthEdit}, {kRecordSpin, kRecordEdit}};
    for (const auto& pair : spins) {
        const std::uint32_t edit = pair.second;
        // The edit's id is captured by value because the handler outlives this loop. As in Win32,
        // a zero result lets the spin move its own position. The page never reads that position:
        // the number in the edit is the value.
        onNotifyEx(ControlId{pair.first}, nc::UDN_DELTAPOS, [this, edit](zt::ui::Notify& n) {
            OnSpin(edit, n.delta);
            n.result = 0;
        });
    }
    // The boxes and radios are of the automatic kind, so they have already changed state when
    // BN_CLICKED arrives and the handlers read the new state through Checked.
    onNotify(ControlId{kRunningBox}, nc::BN_CLICKED, [this] { OnRunningClicked(); });
    onNotify(ControlId{kMulRecBox}, nc::BN_CLICKED, [this] { OnMulRecClicked(); });
    onNotify(ControlId{kAverageRadio}, nc::BN_CLICKED, [this] { OnMethodClicked(true); });
    onNotify(ControlId{kCoAddRadio}, nc::BN_CLICKED, [this] { OnMethodClicked(false); });
    onNotify(ControlId{kIntResultsBox}, nc::BN_CLICKED, [this] { onOK(); });
    onNotify(ControlId{kResetButton}, nc::BN_CLICKED, [this] { RestartAverage(); });
    for (ZTSmartEdit* e : edits_)
        e->MarkModified(false);
    UpdateControls();
    return true;
}

ZTAvgBuffer* ZTVertAvgDlg::Buffer() const
{
    // Null both without a channel and when its buffer is not an averaging one. Callers take null
    // as nothing to read or write.
    return channel_ ? dynamic_cast<ZTAvgBuffer*>(channel_->GetBuffer()) : nullptr;
}

ZTAvgSourceShape ZTVertAvgDlg::SourceShape() const
{
    ZTAvgSourceShape s;
    if (!source_)
        return s;
    s.records = source_->GetRecordCount();
    s.sampleBits = source_->GetSampleBits();
    s.preTrigger = source_->GetPreTriggerSamples();
    s.postTrigger = source_->GetPostTriggerSamples();
    return s;
}

// Also true when the source has no buffer or its lock is not had within kZTAvgLockWaitMs: an
// unknown source counts as one without a capture, and RunLimits then leaves the typed values
// alone. The lock is shared, as only the info is read, and is released only if it was taken.
bool ZTVertAvgDlg::SourceNeverCaptured() const
{
    IDirectVornBuffer* b = source_ ? source_->GetBuffer() : nullptr;
    ZTBufferInfo info;
    if (!b || !b->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, kZTAvgLockWaitMs))
        return true;
    b->Unlock(IDirectVornBuffer::kLockShared);
    return info.captureDosTime == 0;
}

bool ZTVertAvgDlg::ReadSettings(ZTControlVertAvgInfo* settings) const
{
    ZTAvgBuffer* b = Buffer();
    if (!b || !b->Lock(IDirectVornBuffer::kLockExclusive, kZTAvgLockWaitMs))
        return false;
    // The result is kept so that the lock is released on success and failure alike. False
    // therefore means no averaging buffer, a wait that ran out, or a buffer that gave no settings.
    const bool read = b->GetRequested(*settings);
    b->Unlock(IDirectVornBuffer::kLockExclusive);
    return read;
}

void ZTVertAvgDlg::UpdateControls()
{
    // Read into a local first: a failed read leaves shown_ as it was, and the page falls back to
    // the last settings it got.
    ZTControlVertAvgInfo s;
    if (ReadSettings(&s))
        shown_ = s;
    ShowSettings(shown_);
}

void ZTVertAvgDlg::ShowRecordRow(bool show)
{
    for (std::uint32_t id : {kRecordLabel, kRecordEdit, kRecordSpin})
        showItem(ControlId{id}, show);
    showItem(ControlId{kIntResultsBox}, !show);
}

void ZTVertAvgDlg::ShowSettings(const ZTControlVertAvgInfo& s)
{
    // The order matters below: "MulRec" is settled first, since the "Running" box is enabled
    // according to it. With 8 records, AvgOnMulRec set and Running clear, "MulRec" is checked and
    // "Running" disabled. With a single record "MulRec" is cleared and disabled, and "Running"
    // stays available.
    const int64_t records = ZTAvgRecords(SourceShape());
    const bool average = s.AverageMethod == 0;
    checkItem(ControlId{kMulRecBox}, 0);
    // A running average and "MulRec" exclude each other. The test includes the method because
    // under CoAdd the same Running field stands for "Int. results", which does not rule "MulRec"
    // out.
    if (records < 2 || (s.Running && average)) {
        enableItem(ControlId{kMulRecBox}, false);
    } else {
        enableItem(ControlId{kMulRecBox}, true);
        checkItem(ControlId{kMulRecBox}, s.AvgOnMulRec ? 1 : 0);
    }
    SetMethod(average);
    // The one Running field feeds two boxes: "Running" for Average, "Int. results" for CoAdd. The
    // box of the other method is cleared and disabled, so Choice cannot pick up a stale mark
    // later.
    if (average) {
        checkItem(ControlId{kIntResultsBox}, 0);
        enableItem(ControlId{kIntResultsBox}, false);
        checkItem(ControlId{kRunningBox}, s.Running ? 1 : 0);
        enableItem(ControlId{kRunningBox}, !Checked(kMulRecBox));
        // CoAdd cannot be chosen while the average runs; "Running" has to be cleared first.
        enableItem(ControlId{kCoAddRadio}, !s.Running);
        ShowRecordRow(s.Running && records >= 2);
    } else {
        ShowRecordRow(false);
        enableItem(ControlId{kIntResultsBox}, true);
        checkItem(ControlId{kIntResultsBox}, s.Running ? 1 : 0);
        checkItem(ControlId{kRunningBox}, 0);
        enableItem(ControlId{kRunningBox}, false);
        enableItem(ControlId{kCoAddRadio}, true);
    }
    // RecNum counts from 0 and the page from 1: RecNum 0 shows as 1. The value is widened before
    // the addition, so the largest 32-bit number does not wrap to 0.
    WriteValues({static_cast<int64_t>(s.NumAcq), s.Start, s.Depth, static_cast<int64_t>(s.RecNum) + 1});
    RunLimits();
}

// The second member follows the method, "Running" under Average and "Int. results" under CoAdd,
// the reverse of how ShowSettings spreads the field.
ZTAvgChoice ZTVertAvgDlg::Choice() const
{
    return {Checked(kAverageRadio), Checked(kAverageRadio) ? Checked(kRunningBox) : Checked(kIntResultsBox),
            Checked(kMulRecBox)};
}

ZTAvgValues ZTVertAvgDlg::TypedValues() const
{
    return {ParseInt64(itemText(ControlId{kCountEdit})), ParseInt64(itemText(ControlId{kStartEdit})),
            ParseInt64(itemText(ControlId{kDepthEdit})), ParseInt64(itemText(ControlId{kRecordEdit}))};
}

// Clearing the marks last keeps the page's own writes from counting as the operator's edits.
void ZTVertAvgDlg::WriteValues(const ZTAvgValues& v)
{
    setItemText(ControlId{kCountEdit}, Text64(v.count));
    setItemText(ControlId{kDepthEdit}, Text64(v.depth));
    setItemText(ControlId{kStartEdit}, Text64(v.start));
    setItemText(ControlId{kRecordEdit}, Text64(v.record));
    for (ZTSmartEdit* e : edits_)
        e->MarkModified(false);
}

// Fits the four typed values to the source and the application's maxima and writes them back, so
// the operator sees the fitted numbers. It only ever shows the record row; hiding it is left to
// ShowSettings and the click handlers.
void ZTVertAvgDlg::RunLimits()
{
    if (SourceNeverCaptured())
        return;
    const ZTAvgSourceShape shape = SourceShape();
    if (Checked(kRunningBox) && ZTAvgRecords(shape) > 1)
        ShowRecordRow(true);
    ZTAvgValues v = TypedValues();
    const ZTAvgAppLimits app{ZTGetViewServices().GetMaxAvgCount(), ZTGetViewServices().GetMaxAvgLength()};
    ZTAvgPageLimits(shape, Choice(), app, v);
    WriteValues(v);
}

void ZTVertAvgDlg::OnApply()
{
    ZTAvgBuffer* b = Buffer();
    if (!b)
        return;
    // The typed values are fitted before anything reaches the worker.
    RunLimits();
    ZTAvgValues v = TypedValues();
    // Without a capture the source has no shape yet: only the values the worker cannot take go.
    v.count = std::clamp<int64_t>(v.count, 1, ZTGetViewServices().GetMaxAvgCount());
    // Start gets no floor here and goes on as typed.
    v.depth = std::max<int64_t>(v.depth, 1);
    // Keeps the later record - 1 from wrapping: a typed 0 becomes 1 and is stored as RecNum 0,
    // where an unclamped 0 would turn into 4294967295.
    v.record = std::clamp<int64_t>(v.record, 1, kZTAvgLimit32);
    if (!b->Lock(IDirectVornBuffer::kLockExclusive, kZTAvgLockWaitMs)) {
        ShowSettings(shown_);
        SayNotChanged(channel_);
        return;
    }
    ZTControlVertAvgInfo current;
    // Every way out from here on must release the lock. This one does so before redrawing, because
    // ShowSettings may wait for the source's buffer.
    if (!b->GetRequested(current)) {
        b->Unlock(IDirectVornBuffer::kLockExclusive);
        ShowSettings(shown_);
        return;
    }
    const ZTAvgChoice c = Choice();
    // Starts from the buffer's own settings, so a field this page does not edit goes back
    // unchanged.
    ZTControlVertAvgInfo next = current;
    next.AverageMethod = c.average ? 0 : 1;
    next.Running = c.running;
    next.AvgOnMulRec = c.mulRec;
    next.NumAcq = static_cast<uint32_t>(v.count);
    next.Depth = v.depth;
    next.Start = v.start;
    next.RecNum = static_cast<uint32_t>(v.record - 1);
    // A pending reset of the buffer's own is not a change made here.
    ZTControlVertAvgInfo before = current;
    before.ResetCount = false;
    next.ResetCount = false;
    // Applying unchanged values neither writes nor restarts, so an average in progress is not
    // thrown away. On a real change the pending reset, masked for the comparison, is put back
    // first; otherwise SetRequested would drop it.
    if (next.IsDifferent(before)) {
        next.ResetCount = current.ResetCount;
        b->SetRequested(next);
        b->RequestRestart(); // takes the lock again: it is re-entrant for this thread
    }
    // Read back under the same lock, so shown_ holds what the buffer has now and not merely what
    // was asked for.
    b->GetRequested(shown_);
    // Released before RunLimits, which can wait up to a second for the source and would keep the
    // averaging worker out meanwhile.
    b->Unlock(IDirectVornBuffer::kLockExclusive);
    RunLimits();
}

// The restart is asked for even when no setting differs, which OnApply alone would not do. If the
// lock is not had in time, the operator is told, onOK is skipped and the typed values stay in the
// edits.
void ZTVertAvgDlg::RestartAverage()
{
    ZTAvgBuffer* b = Buffer();
    if (!b)
        return;
    if (!b->Lock(IDirectVornBuffer::kLockExclusive, kZTAvgLockWaitMs)) {
        SayNotChanged(channel_);
        return;
    }
    b->RequestRestart();
    b->Unlock(IDirectVornBuffer::kLockExclusive);
    onOK();
}

void ZTVertAvgDlg::SetMethod(bool average)
{
    // The ids of the two radios enclose other buttons: each is set on its own.
    checkItem(ControlId{average ? kAverageRadio : kCoAddRadio}, 1);
    // "Int. results" (1048) lies between 1043 and 1140, so setting the radios by id range would
    // clear it too.
    checkItem(ControlId{average ? kCoAddRadio : kAverageRadio}, 0);
}

void ZTVertAvgDlg::OnSpin(std::uint32_t edit, int delta)
{
    // A negative delta is the upward arrow.
    const int64_t value = ParseInt64(itemText(ControlId{edit}));
    // The result may leave the allowed range for a moment: a count of 1 stepped down gives 0.
    // RunLimits corrects it when the source has a capture, and the clamps in OnApply do so when it
    // has none.
    setItemText(ControlId{edit}, Text64(delta < 0 ? value + 1 : value - 1));
    RunLimits();
    onOK();
}

void ZTVertAvgDlg::OnRunningClicked()
{
    const bool records = ZTAvgRecords(SourceShape()) > 1;
    // "MulRec" needs no clearing in this branch: "Running" is enabled only while "MulRec" is
    // clear, so disabling it is enough.
    if (Checked(kRunningBox)) {
        ShowRecordRow(records);
        enableItem(ControlId{kMulRecBox}, false);
        enableItem(ControlId{kCoAddRadio}, false);
    } else {
        ShowRecordRow(false);
        // With fewer than two records there is nothing for "MulRec" to span, so it ends cleared
        // and disabled, as in ShowSettings.
        if (!records)
            checkItem(ControlId{kMulRecBox}, 0);
        enableItem(ControlId{kMulRecBox}, records);
        enableItem(ControlId{kCoAddRadio}, true);
    }
    onOK();
}

void ZTVertAvgDlg::OnMulRecClicked()
{
    // "Running" needs both conditions; under CoAdd it stays disabled whatever "MulRec" says.
    enableItem(ControlId{kRunningBox}, !Checked(kMulRecBox) && Checked(kAverageRadio));
    onOK();
}

void ZTVertAvgDlg::OnMethodClicked(bool average)
{
    SetMethod(average);
    // "Int. results" and "Running" share one field, so the mark must not survive a change of
    // method. The record row needs no care here: it shows only while "Running" is checked, and
    // that disables the CoAdd radio.
    checkItem(ControlId{kIntResultsBox}, 0);
    enableItem(ControlId{kIntResultsBox}, !average);
    enableItem(ControlId{kRunningBox}, average && !Checked(kMulRecBox));
    onOK();
}
