// The data-object headers come before any Qt header: Qt's keyword macros break them.
#include "vornbuffer.h"
#include "vornranges.h"

#include "views/ZTDisplay.h"
#include "views/ZTDecDisplay.h"

#include "views/ZTChildFrm.h"
#include "views/ZTDisplayAxis.h"
#include "views/ZTDisplayBarLeft.h"
#include "views/ZTDisplayTexts.h"
#include "views/ZTOLEDropTarget.h"
#include "views/ZTPrintLayout.h"
#include "views/ZTViewServices.h"
#include "views/ZTWindowHelpers.h"

#include "engine/IDirectZentravBuffer.h"
#include "gdi/dc.h"
#include "gdi/text.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTSteppedVariable.h"
#include "model/ZTSystem.h"
#include "model/engunits.h"
#include "ui/childframe.h"
#include "uicore/message.h"
#include "uicore/timer.h"
#include "uicore/uiservices.h"
#include "win/wait.h"

#include <QApplication>

#include <algorithm>
#include <memory>
#include <vector>
#include <cmath>

using namespace zt::gdi;

namespace {

// Holds the system's views mutex while the trace list changes; the refresh thread holds it only
// for walks in memory, never while it waits, so the wait is short.
class ViewsLock {
public:
    // A null system leaves m_mutex null, so the guard then holds nothing. Otherwise the wait has
    // no timeout, and m_mutex is set only after the wait reports the mutex as acquired.
    explicit ViewsLock(ZTSystem* system)
    {
        if (!system)
            return;
        const zt::win::WaitResult r = zt::win::waitOne(system->GetViewsMutex(), zt::win::INFINITE);
        if (r.acquired())
            m_mutex = &system->GetViewsMutex();
    }
    // Releases only what the constructor acquired; releasing a mutex this thread does not own
    // would be an error.
    ~ViewsLock()
    {
        if (m_mutex)
            m_mutex->release();
    }
    // A copy would carry the same pointer and release the mutex a second time, so copying is ruled
    // out.
    ViewsLock(const ViewsLock&) = delete;
    ViewsLock& operator=(const ViewsLock&) = delete;

private:
    const zt::win::Mutex* m_mutex = nullptr;
};

// The decade index of 1 ns per division in the stepped time base.
constexpr int32_t kTimeBaseDecade = 3;

} // namespace

uint32_t ZTDisplayChannelLink::GetColor() const { return GetChannel() ? GetChannel()->GetColor() : 0; }

// ---- trace side ----

bool ZTDisplay::TraceLink::HasWindow() const { return d_.isAlive(); }
int ZTDisplay::TraceLink::GetDivisions() const { return static_cast<int>(d_.GetVertDivisions()); }
int ZTDisplay::TraceLink::GetPlotHeight() const { return d_.GetPlotHeightPx(); }
int ZTDisplay::TraceLink::GetPlotWidth() const { return d_.GetPlotWidthPx(); }
double ZTDisplay::TraceLink::GetLeftTime() const { return d_.m_leftTime; }
double ZTDisplay::TraceLink::GetTimeSpan() const { return d_.m_visibleSpan; }
uint32_t ZTDisplay::TraceLink::GetTextColor() const { return d_.GetTextColor(); }
const zt::gdi::Font* ZTDisplay::TraceLink::GetLabelFont() const { return d_.GetLabelFont(); }
// Returns a copy of the list, so a caller can go on iterating while the display changes its own.
// The traces themselves still belong to the display and die with it or with their channel's
// removal.
std::vector<ZTTrace*> ZTDisplay::TraceLink::GetTraces() const { return d_.m_traces; }
void ZTDisplay::TraceLink::RedrawNow() { d_.redrawNow(); }
void ZTDisplay::TraceLink::Invalidate() { d_.invalidate(); }
void ZTDisplay::TraceLink::InvalidateLeftBar() { d_.InvalidateLeftBar(); }
void ZTDisplay::TraceLink::UpdateVertScrollBar() { d_.UpdateVertScrollBar(); }
void ZTDisplay::TraceLink::UpdateTimeRange() { d_.UpdateTimeRange(); }
IZTTraceSystem* ZTDisplay::TraceLink::GetSystem() const { return d_.GetSystem(); }
intptr_t ZTDisplay::TraceLink::GetRangeCookie() const { return d_.GetRangeCookie(); }

// Moves from a trace's channel interface back to the model channel. An interface that is not a
// ZTDisplayChannelLink, a link without a channel and a channel without a property bar each end the
// call quietly.
void ZTDisplay::TraceLink::UpdatePositionPage(const IZTTraceChannel* channel)
{
    const auto* link = dynamic_cast<const ZTDisplayChannelLink*>(channel);
    if (ZTChannel* c = link ? link->GetChannel() : nullptr)
        if (IZTChannelPropertyBar* bar = c->GetPropertyBar())
            bar->UpdatePosition();
}

// ---- life cycle ----

ZTDisplay::ZTDisplay(QWidget* parent)
    : ZTView(parent), m_timeBase(std::make_unique<ZTSteppedVariable>(kTimeBaseDecade))
{
    // The static initialiser runs once, when the first display is built. An id that already has a
    // string keeps it; the texts here only fill the gaps.
    static const bool strings = [] {
        const std::pair<zt::ui::StringId, const char*> table[] = {
            {kZTStrSuperRes, "SuperRes"},     {kZTStrDisplayNode, "Display %02d"}, {kZTStrTraceNode, "Trace %02d"},
            {kZTStrZoomNode, "Zoom %02d"},    {kZTStrDelta, "Delta"},
        };
        for (const auto& [id, text] : table)
            if (!zt::ui::findString(id))
                zt::ui::registerString(id, text);
        return true;
    }();
    (void)strings;

    m_timeBase->SetValue(static_cast<float>(kDefaultTimeBase));
    m_numberFormat = ZTDisplayNumberFormat(ZTGetViewServices().GetNumberPrecision());
    const ZTCursorDigits digits = ZTGetViewServices().GetCursorDigits();
    // Both cursors live until the destructor deletes them, which is why the printing and trace
    // code uses m_cursors without a null check.
    m_cursors[0] = new ZTGraphicCursor(0, &m_traceLink, nullptr, digits);
    m_cursors[1] = new ZTGraphicCursor(1, &m_traceLink, nullptr, digits);
    BuildCommandTable();
    BuildMouseCommands();
    BuildDisplayCommands();
    BuildPlayerCommands();
}

// OnDestroy() must run before the cursors are deleted, because it still detaches them from their
// traces. The call resolves to this class's version, as derived parts are already gone by now.
ZTDisplay::~ZTDisplay()
{
    markDead();
    if (m_toolTipTimerRunning)
        if (zt::ui::Timers* t = zt::ui::timers())
            t->killTimer(handle(), kToolTipTimer);
    OnDestroy();
    for (ZTGraphicCursor*& c : m_cursors) {
        delete c;
        c = nullptr;
    }
}

// Takes the display apart in a fixed order: leave the services, hand back a zoom window, drop
// pointers to traces, hide the traces, empty the lists under the lock and only then delete. Moving
// the deletion forward would leave cursors or the refresh thread with dead traces.
void ZTDisplay::OnDestroy()
{
    ZTGetSystemServices().RemoveWatchedView(this);
    if (m_displayBar) {
        ZTGetSystemServices().RemoveDisplayBar(this);
        m_displayBar.reset();
    }
    // A closing zoom display gives its window back while its traces still name their channels.
    if (ZTSystem* system = GetSystem())
        if (auto* dec = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay()))
            dec->OnZoomDisplayDestroyed(this);
    if (m_dropTarget)
        m_dropTarget->Revoke();
    // The record player is a timer of this window: killing it is all there is to stop.
    StopPlayer();
    m_sendToChannel = nullptr;
    // Cursors let go of their traces before these are deleted below, as they would otherwise keep
    // dangling pointers.
    for (ZTGraphicCursor* c : m_cursors)
        if (c)
            c->SetTrace(nullptr);
    m_hotTrace = m_contextTrace = m_referenceTrace = nullptr;
    std::vector<ZTTrace*> traces;
    std::vector<std::unique_ptr<ZTDisplayChannelLink>> links;
    // Hiding comes before the lock is taken, since a visibility change can ask for a repaint.
    for (ZTTrace* t : m_traces)
        t->SetVisible(false);
    {
        // Both lists are swapped out in one locked step, so a walk under the mutex finds them
        // either both full or both empty, and the lock is not held during the deletions.
        ViewsLock lock(GetSystem());
        traces.swap(m_traces);
        links.swap(m_links);
    }
    // Each trace holds a raw pointer to its link. The links sit in the local vector until the
    // function returns, so they outlive the traces deleted here.
    for (ZTTrace* t : traces)
        delete t;
}

void ZTDisplay::BuildCommandTable()
{
    on(ztdispcmd::Cursor1, [this] { OnCursor1(); });
    on(ztdispcmd::Cursor2, [this] { OnCursor2(); });
    on(ztdispcmd::TrackMode, [this] { OnTrackMode(); });
    // The cursor menu's commands (None, Hide, the channel items) act on the cursor of the menu
    // that was shown: RunContextMenuCommand carries it, so they have no entry here.
    CommandTarget::onUpdate(ztdispcmd::Cursor1, [this](zt::ui::CmdUI& ui) { OnUpdateCursor1(ui); });
    // The qualified name is needed: this class has its own onUpdate(sender, hint, object), which
    // hides the CommandTarget overload that registers a handler for a command's state.
    CommandTarget::onUpdate(ztdispcmd::Cursor2, [this](zt::ui::CmdUI& ui) { OnUpdateCursor2(ui); });
    CommandTarget::onUpdate(ztdispcmd::TrackMode, [this](zt::ui::CmdUI& ui) { OnUpdateTrackMode(ui); });
    CommandTarget::onUpdate(ztdispcmd::PaneCursor1Time, [this](zt::ui::CmdUI& ui) { OnUpdateCursorTimePane(ui, 0); });
    CommandTarget::onUpdate(ztdispcmd::PaneCursor2Time, [this](zt::ui::CmdUI& ui) { OnUpdateCursorTimePane(ui, 1); });
    CommandTarget::onUpdate(ztdispcmd::PaneDifferentTime, [this](zt::ui::CmdUI& ui) { OnUpdateDifferentTimePane(ui); });
    CommandTarget::onUpdate(ztdispcmd::PaneCursor1Voltage, [this](zt::ui::CmdUI& ui) { OnUpdateCursorVoltagePane(ui, 0); });
    CommandTarget::onUpdate(ztdispcmd::PaneCursor2Voltage, [this](zt::ui::CmdUI& ui) { OnUpdateCursorVoltagePane(ui, 1); });
    CommandTarget::onUpdate(ztdispcmd::PaneDifferentVoltage, [this](zt::ui::CmdUI& ui) { OnUpdateDifferentVoltagePane(ui); });
}

// Sets up the drop target and tool tip once, then gives the new display a trace for each channel
// of the system. Without a system it stops after the tool tip setup and stays empty.
void ZTDisplay::OnCreate()
{
    if (m_created)
        return;
    m_created = true;
    // Drags over the plot are refused here rather than passed on to the frames.
    if (!m_dropTarget)
        m_dropTarget = std::make_unique<ZTOLEDropTarget>();
    m_dropTarget->Register(this);
    // Without a tip the display works as before; the helper has told the user.
    m_toolTipWindow = CreateTrackingToolTip(this, [this] { return m_toolTipText; });
    if (m_toolTipWindow) {
        m_toolTipWindow->activate(false);
        // The application font, as the texts the tip shows are written for (micro as '<').
        const zt::gdi::LOGFONT lf = ZTGetViewServices().GetAppLogFont();
        m_toolTipWindow->setFont(ZTQFontFromLogFont(lf), zt::gdi::isLabelFace(lf.faceName()));
    }
    EnableToolTips(ZTGetViewServices().GetShowToolTip());
    ZTSystem* system = GetSystem();
    if (!system)
        return;
    // The display that is active now serves as the model for which traces start visible. If that
    // is already this one, there is nothing to copy from.
    auto* active = dynamic_cast<ZTDisplay*>(ZTSystem::GetActiveView(ZTViewKind::Display));
    if (active == this)
        active = nullptr;
    if (system->GetDecDisplay())
        return; // beside a decimated display a new display starts empty
    for (int i = 0; i < system->GetChannelCount(); ++i) {
        ZTChannel* channel = system->GetChannelAt(i);
        if (!channel)
            continue;
        // Channels of a card in deep view get no trace in an ordinary display.
        if (ZTCard* card = channel->GetCard(); card && card->IsDeepView())
            continue;
        // A trace starts visible unless the active display has the same channel hidden. A channel
        // that the active display does not list is shown too.
        bool show = true;
        if (active)
            if (ZTTrace* theirs = active->FindTrace(channel))
                show = theirs->IsVisible();
        AddTraceOfChannel(channel, show);
    }
}

void ZTDisplay::onInitialUpdate()
{
    // Traces must exist before OnArrangeChannels() can share out the height among them, so
    // creation comes first. OnCreate() guards itself with m_created, so an earlier call does no
    // harm.
    OnCreate();
    ZTView::onInitialUpdate();
    ApplyTimeBase();
    OnArrangeChannels();
    TriggerCenterAlign();
    if (!m_displayBar)
        m_displayBar = ZTGetSystemServices().AddDisplayBar(this);
}

void ZTDisplay::onActivateView(bool activate, zt::ui::View* activated, zt::ui::View* deactivated)
{
    if (activate) {
        IZTSystemServices& services = ZTGetSystemServices();
        services.SelectPropertyBarsForView(this);
        services.SetActiveView(this, false);
        // The SuperRes bits on offer are this board's: its sample width and record length.
        ZTSystem* system = GetSystem();
        // Without a system the combo is filled for a null card. This happens on activation only;
        // the base class is told of both activation and deactivation.
        ZTGetCardServices().FillSuperResCombo(system ? system->GetCard() : nullptr);
    }
    ZTView::onActivateView(activate, activated, deactivated);
}

std::intptr_t ZTDisplay::onMessage(const zt::ui::Message& m)
{
    // Two timers arrive as the same message and are told apart by wParam. Timers with other ids
    // fall through to the base class.
    if (m.msg == zt::ui::msg::Timer && m.wParam == kToolTipTimer) {
        OnToolTipTimer();
        return 0;
    }
    if (m.msg == zt::ui::msg::Timer && m.wParam == kPlayerTimer) {
        OnPlayerTimer();
        return 0;
    }
    return ZTView::onMessage(m);
}

void ZTDisplay::UpdateSettingPrprtDlg()
{
    if (m_displayBar)
        m_displayBar->UpdateSettings();
}

void ZTDisplay::UpdateChannelListPage()
{
    if (m_displayBar)
        m_displayBar->UpdateChannelList();
}

// Without a child frame the name is the one a display numbered 1 would have.
std::string ZTDisplay::GetDisplayName() const
{
    if (ZTChildFrm* child = GetChildFrame())
        return child->GetDisplayName();
    return ZTChildFrm::FormatDisplayName(1);
}

// The font is created on first use and then reused. If creation fails the result is null and the
// next call tries again, so callers have to cope with null.
const zt::gdi::Font* ZTDisplay::GetLabelFont() const
{
    if (!m_labelFont.isCreated())
        m_labelFont.CreateFontIndirect(ZTGetViewServices().GetAppLogFont());
    return m_labelFont.isCreated() ? &m_labelFont : nullptr;
}

void ZTDisplay::InvalidateLeftBar()
{
    if (ZTChildFrm* child = GetChildFrame())
        child->InvalidateLeftBar();
}

void ZTDisplay::NotifyWatchBar()
{
    // The command is posted to the main window instead of being carried out here, so the caller
    // finishes its trace change first. Without a main window nothing is sent.
    const zt::ui::WindowHandle main = zt::ui::mainWindowHandle();
    if (!main.isNull())
        zt::ui::post(main, zt::ui::msg::Command, zt::ui::makeCommandWParam(33117, 0), 0);
}

// ---- update hints ----

void ZTDisplay::onUpdate(zt::ui::View* sender, std::intptr_t hint, void* object)
{
    // The sender must have passed its object as a ZTObject pointer, because the static_cast relies
    // on exactly that address. Null, or an object of another class, gives a null channel, which
    // the channel cases check for.
    auto* channel = dynamic_cast<ZTChannel*>(static_cast<ZTObject*>(object));
    // Cases that break go on to redraw the left bar at the end. Cases that return have either done
    // so through the method they call or do not ask for it.
    switch (hint) {
    case ZT_HINT_CHANNEL_ADDED:
        // With a null sender the new trace is shown; when a view is named as the sender it is
        // added hidden.
        if (channel)
            AddTraceOfChannel(channel, sender == nullptr);
        return;
    case ZT_HINT_CHANNEL_REMOVED:
        if (channel)
            RemoveTraceOfChannel(channel);
        return;
    case ZT_HINT_SETUP_RESTORED:
        invalidate();
        break;
    case ZT_HINT_MODE_CHANGED:
        UpdateChannelListPage();
        invalidate();
        break;
    case ZT_HINT_CAPTURE_STATE:
        // The record player is stopped only when the system has a card.
        if (ZTSystem* system = GetSystem(); system && system->GetCard())
            StopPlayer();
        break;
    case ZT_HINT_CHANNEL_RENAMED:
        UpdateChannelListPage();
        break;
    case ZT_HINT_COLOR_CHANGED:
        redrawNow();
        break;
    case ZT_HINT_ALIGN_RECORDS:
        AlignRecordsToFirst();
        return;
    case ZT_HINT_DISPLAY_OPTION:
        EnableToolTips(ZTGetViewServices().GetShowToolTip());
        return;
    default:
        break;
    }
    InvalidateLeftBar();
}

// Sets the shown traces back to record 0. Hidden traces keep their record, and a channel with
// exactly one record is skipped because it has no other to leave.
void ZTDisplay::AlignRecordsToFirst()
{
    for (auto it = m_traces.rbegin(); it != m_traces.rend(); ++it) {
        ZTTrace* trace = *it;
        ZTChannel* channel = ChannelOf(trace);
        if (trace->IsShown() && channel && channel->GetRecordCount() != 1)
            trace->SetCurrentRecord(0);
    }
    invalidate();
}

// ---- trace list ----

ZTChannel* ZTDisplay::ChannelOf(const ZTTrace* trace)
{
    if (!trace)
        return nullptr;
    // A trace knows its channel only through the interface, so the cast recovers the link this
    // display made for it. Any other implementation gives null.
    auto* link = dynamic_cast<ZTDisplayChannelLink*>(trace->GetChannel());
    return link ? link->GetChannel() : nullptr;
}

ZTTrace* ZTDisplay::FindTrace(const ZTChannel* channel) const
{
    if (!channel)
        return nullptr;
    // m_traces and m_links run in parallel: entry i of one belongs to entry i of the other. Code
    // that adds or erases an entry has to do it in both lists, under the same lock.
    for (size_t i = 0; i < m_traces.size(); ++i)
        if (m_links[i]->GetChannel() == channel)
            return m_traces[i];
    return nullptr;
}

// Adds at most one trace per channel. A null channel or one already listed returns null and
// changes nothing, so null does not have to mean a failure.
ZTTrace* ZTDisplay::AddTraceOfChannel(ZTChannel* channel, bool show)
{
    if (!channel || FindTrace(channel))
        return nullptr;
    // The trace is handed the link's raw address. The link is a separate heap object, so that
    // address stays valid when the unique_ptr moves into m_links or the vector grows.
    auto link = std::make_unique<ZTDisplayChannelLink>(channel);
    auto* trace = new ZTTrace(link.get(), &m_traceLink, ZTGetViewServices().GetTraceOptions());
    {
        // The lock covers only the two insertions. It is released before ShowTrace() or
        // HideTrace(), which may cause a repaint.
        ViewsLock lock(GetSystem());
        m_traces.push_back(trace);
        m_links.push_back(std::move(link));
    }
    if (show)
        ShowTrace(trace);
    else
        HideTrace(trace);
    // The trace was made visible before it was listed: a gather in between did not find it.
    trace->JoinRefreshCycle();
    UpdateChannelListPage();
    // A cursor without a trace adopts the new one. On an empty display the first trace added
    // therefore gets both cursors, and later ones get none unless a cursor has been detached
    // since.
    for (ZTGraphicCursor* cursor : m_cursors)
        if (!cursor->GetTrace())
            cursor->SetTrace(trace);
    // Registered last, when the trace is listed and the time range has been updated.
    RegisterRange(channel);
    invalidate();
    InvalidateLeftBar();
    return trace;
}

void ZTDisplay::RegisterRange(ZTChannel* channel)
{
    // Measurements follow the visible window through the range this display keeps in the
    // channel's data object. Data objects without ranges answer with a failure, which is fine.
    auto* buffer = dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer());
    IVornBuffer* data = buffer ? buffer->GetDataObject() : nullptr;
    if (!data)
        return;
    // The range is the visible window in seconds: with m_leftTime at -0.002 and a span of 0.010 it
    // runs from -0.002 to 0.008.
    const double start = m_leftTime;
    const double finish = m_leftTime + m_visibleSpan;
    zt::com::ComPtr<IRange> range;
    // The cookie identifies this display's range. If the data object already has one, its ends are
    // moved; adding again would leave two ranges under one cookie.
    if (SUCCEEDED(data->get_Range(GetRangeCookie(), range.put())) && range) {
        range->put_Start(start);
        range->put_Finish(finish);
        return;
    }
    zt::com::ComPtr<IRanges> ranges;
    if (FAILED(data->get_Ranges(ranges.put())) || !ranges)
        return;
    zt::com::ComPtr<IRange> added;
    ranges->Add(GetRangeCookie(), start, finish, added.put());
}

void ZTDisplay::ShowTrace(ZTTrace* trace)
{
    if (!trace)
        return;
    // The flag is atomic: the refresh thread reads it without the lock, and a repaint that
    // the change asks for must not run under the views mutex.
    trace->SetVisible(true);
    ZTGetSystemServices().SetActiveView(this, true);
    // UpdateTimeRange() skips traces that are not shown, so it has to follow SetVisible() for the
    // new trace to count.
    UpdateTimeRange();
    UpdateVertScrollBar();
    InvalidateLeftBar();
    NotifyWatchBar();
}

void ZTDisplay::HideTrace(ZTTrace* trace)
{
    if (!trace)
        return;
    // The flag is atomic: the refresh thread reads it without the lock, and a repaint that
    // the change asks for must not run under the views mutex.
    trace->SetVisible(false);
    ZTGetSystemServices().SetActiveView(this, true);
    // A cursor cannot stay on a hidden trace. It is left without one and can be picked up by the
    // next trace that is added.
    for (ZTGraphicCursor* cursor : m_cursors)
        if (cursor->GetTrace() == trace)
            cursor->SetTrace(nullptr);
    // Recomputed after hiding, so the range can shrink to what the remaining shown traces cover.
    UpdateTimeRange();
    UpdateVertScrollBar();
    InvalidateLeftBar();
    NotifyWatchBar();
}

// Hides the trace, clears each pointer to it, takes it out of both lists under the lock and
// deletes it after the lock is released. If the channel has no trace here, only the closing
// redraws run.
void ZTDisplay::RemoveTraceOfChannel(ZTChannel* channel)
{
    if (ZTTrace* trace = FindTrace(channel)) {
        HideTrace(trace);
        // The left bar is told while the trace still exists, so it can compare or release its own
        // pointer.
        if (ZTChildFrm* child = GetChildFrame())
            if (ZTDisplayBarLeft* bar = child->GetLeftBar())
                bar->OnTraceRemoved(trace);
        // Nothing may keep pointing at the trace once it is gone.
        if (m_hotTrace == trace)
            m_hotTrace = nullptr;
        if (m_contextTrace == trace)
            m_contextTrace = nullptr;
        if (m_sendToChannel == channel)
            m_sendToChannel = nullptr;
        if (m_referenceTrace == trace) {
            m_referenceTrace = nullptr;
            m_draggedReference = 0;
        }
        // Declared outside the locked block so that the link survives the erase and is destroyed
        // only after the trace that points to it.
        std::unique_ptr<ZTDisplayChannelLink> link;
        {
            ViewsLock lock(GetSystem());
            // The position is found once and used for both lists. The search cannot miss, because
            // FindTrace() took the trace from this same list.
            const auto at = std::find(m_traces.begin(), m_traces.end(), trace) - m_traces.begin();
            link = std::move(m_links[at]);
            m_links.erase(m_links.begin() + at);
            m_traces.erase(m_traces.begin() + at);
        }
        delete trace;
    }
    invalidate();
    InvalidateLeftBar();
    UpdateChannelListPage();
}

// Removes the trace of each listed channel and adds none back. The channels are copied first
// because RemoveTraceOfChannel() erases from m_links, which would invalidate a loop over it.
void ZTDisplay::RefreshTraces()
{
    std::vector<ZTChannel*> channels;
    for (const auto& link : m_links)
        channels.push_back(link->GetChannel());
    for (ZTChannel* channel : channels)
        RemoveTraceOfChannel(channel);
}

// Channels without a buffer leave no entry, so the result can be shorter than the number of shown
// traces and its indices do not match m_traces.
std::vector<IDirectVornBuffer*> ZTDisplay::GetShownBuffers() const
{
    std::vector<IDirectVornBuffer*> buffers;
    for (size_t i = 0; i < m_traces.size(); ++i)
        if (m_traces[i]->IsShown())
            if (IDirectVornBuffer* b = m_links[i]->GetChannel()->GetBuffer())
                buffers.push_back(b);
    return buffers;
}

// ---- time ----

double ZTDisplay::UpdateTimeRange()
{
    // Starting from zero keeps the trigger time inside the range. Traces from -2 to 8 ms and from
    // 1 to 12 ms give -2 to 12 ms, returned as 14 ms; the second alone gives 0 to 12 ms, not 1 to
    // 12.
    double earliest = 0.0;
    double latest = 0.0;
    bool busy = false;
    for (ZTTrace* trace : m_traces) {
        if (!trace->IsShown())
            continue;
        IZTTraceChannel* channel = trace->GetChannel();
        // A buffer being filled is left out of this pass; the GUI never waits for the board.
        if (!channel->LockShared(kZTPaintLockTimeoutMs)) {
            // One locked channel spoils the whole pass, but the loop continues with the other
            // traces.
            busy = true;
            continue;
        }
        // Start and end are read under the shared lock, so both belong to the same state of the
        // buffer.
        earliest = std::min(earliest, trace->GetStartTime());
        latest = std::max(latest, trace->GetEndTime());
        channel->UnlockShared();
    }
    // A pass that left out a channel could make the range too short, so the stored range stays in
    // force and its length is returned.
    if (busy)
        return m_latestEnd - m_earliestStart;
    // The scroll bar is touched only when an end really moved, which keeps repeated calls cheap.
    if (earliest != m_earliestStart || latest != m_latestEnd) {
        m_earliestStart = earliest;
        m_latestEnd = latest;
        UpdateHorzScrollBar();
    }
    return latest - earliest;
}

bool ZTDisplay::SetTimeBase(float secondsPerDivision)
{
    m_timeBase->SetValue(secondsPerDivision);
    return true;
}

double ZTDisplay::GetTimeBase() const { return m_timeBase->GetValue(); }

std::string ZTDisplay::GetTimeBaseText() const
{
    std::string text;
    m_timeBase->GetText(&text, 1);
    return text + "s";
}

std::string ZTDisplay::GetCenterTimeText() const
{
    return ZTFormatDisplayTime(m_leftTime + m_visibleSpan * 0.5, ZTGetViewServices().GetNumberPrecision());
}

// Spreads the shown traces evenly over the height, the last added first. With 8 divisions and two
// traces the step is 4, so the positions are 4 - 2 = 2 and 4 - 6 = -2, measured from the centre.
void ZTDisplay::OnArrangeChannels()
{
    std::vector<ZTTrace*> shown;
    for (auto it = m_traces.rbegin(); it != m_traces.rend(); ++it)
        if ((*it)->IsShown())
            shown.push_back(*it);
    // Leaves before the division by the number of traces, and keeps the scroll position as it is.
    if (shown.empty())
        return;
    const double v = GetVertDivisions();
    const double step = v / static_cast<double>(shown.size());
    // The vertical scroll goes back to zero as well, because the positions computed below are
    // meant for the unscrolled view.
    m_vertPosition = 0;
    const ztaxis::VertExtent extent{m_vertExtentMax, m_vertExtentMin};
    setScrollPos(Qt::Vertical, ztaxis::VertBarFor(0, extent, static_cast<int>(v)).pos);
    for (size_t k = 0; k < shown.size(); ++k) {
        shown[k]->SetPosition(v / 2.0 - step * (static_cast<double>(k) + 0.5));
        m_traceLink.UpdatePositionPage(shown[k]->GetChannel());
    }
    invalidate();
    InvalidateLeftBar();
}

// ---- cursors ----

ZTGraphicCursor* ZTDisplay::GetGraphicCursor(int index) const
{
    // An index other than 0 or 1 gives null, which SetCursorTime() treats as nothing to do.
    return index == 0 || index == 1 ? m_cursors[index] : nullptr;
}

void ZTDisplay::SetCursorTime(int index, double seconds)
{
    ZTGraphicCursor* cursor = GetGraphicCursor(index);
    if (!cursor)
        return;
    cursor->SetTime(seconds);
    // Placing a cursor by time also makes it visible if it was hidden.
    cursor->SetShown(true);
    invalidate();
}

// Names need not be unique; the trace listed earliest wins.
ZTTrace* ZTDisplay::FirstTraceNamed(const std::string& name) const
{
    for (size_t i = 0; i < m_traces.size(); ++i)
        if (m_links[i]->GetChannel()->GetName() == name)
            return m_traces[i];
    return nullptr;
}

// ---- colours and printing ----

void ZTDisplay::OnBackgroundColorChanged()
{
    InvalidateLeftBar();
    if (m_displayBar)
        m_displayBar->UpdateTimeBase();
    if (ZTSystem* system = GetSystem()) {
        // Each channel is given the colour it already has, so no setting is lost. The second
        // argument is true here, while the temporary swap for printing passes false.
        for (int i = 0; i < system->GetChannelCount(); ++i)
            if (ZTChannel* channel = system->GetChannelAt(i))
                channel->SetColor(channel->GetColor(), true);
        ZTGetSystemServices().SetActiveView(this, false);
    }
}

bool ZTDisplay::GetPrintTimeWindow(double* left, double* span) const
{
    *left = m_leftTime;
    *span = m_visibleSpan;
    return true;
}

// Counts the listed traces including hidden ones, which PrintInfoTable() leaves out, so the count
// can exceed the channel rows actually printed.
int ZTDisplay::GetPrintRowCount() const
{
    return ZTPrintRowCount(static_cast<int>(m_traces.size()), m_cursors[0]->IsShown(), m_cursors[1]->IsShown());
}

// Goes with the extra gap that PrintInfoTable() puts before the cursor heading, which appears
// under the same condition. The two have to stay in step.
bool ZTDisplay::HasPrintCursorGap() const { return m_cursors[0]->IsShown() || m_cursors[1]->IsShown(); }

// Must be paired with RestoreTraceColors(). A second call in between would discard the saved
// colours and store the print colours as if they were the originals.
void ZTDisplay::ApplyTracePrintColors(bool monochrome)
{
    m_savedColors.clear();
    for (const auto& link : m_links) {
        ZTChannel* channel = link->GetChannel();
        m_savedColors.emplace_back(channel, channel->GetColor());
        channel->SetColor(monochrome ? 0 : channel->GetPrintColor(), false);
    }
}

void ZTDisplay::RestoreTraceColors()
{
    // FindTrace() only compares the pointer, so a channel whose trace was removed during printing
    // is skipped without being touched.
    for (const auto& [channel, color] : m_savedColors)
        if (FindTrace(channel))
            channel->SetColor(color, false);
    m_savedColors.clear();
}

void ZTDisplay::PrintInfoTable(Dc& dc, bool monochrome)
{
    // Heights grow upwards in this drawing: the plot spans 0 down to -p, and the table lies below
    // it at more negative values.
    const int p = GetPlotHeightPx();
    LOGFONT lf = ZTGetViewServices().GetAppLogFont();
    lf.lfWeight = FW_BOLD;
    Font bold(lf);
    Font regular(ZTGetViewServices().GetAppLogFont());
    // The previous font and alignment are kept and put back at the end, because the fonts made
    // here are locals and must not stay selected once they are destroyed.
    const Font* oldFont = dc.SelectObject(&bold);
    const unsigned oldAlign = dc.SetTextAlign(TA_CENTER | TA_TOP);
    constexpr int kColumns = 10;
    // Centres of the columns, not left edges, to match the centred text alignment. They are
    // wishes: ZTPrintColumnCentres() makes the final choice from the measured widths.
    static constexpr int kPreferred[kColumns] = {50, 115, 200, 275, 350, 425, 500, 595, 690, 765};
    static constexpr const char* kHeader[kColumns] = {"Name",        "Sample Rate", "Input Range", "DC Offset",
                                                      "Vert. Scale", "Coupling",    "Impedance",   "Source",
                                                      "Trig. Date",  "Trig. Time"};
    // A printed row: its texts by column (empty: nothing printed there), colour and font.
    struct Row {
        std::string cells[kColumns];
        COLORREF color = 0;
        LOGFONT font;
        int gapBefore = 0;
    };
    std::vector<Row> rows;

    std::vector<std::pair<ZTTrace*, ZTChannel*>> printed;
    for (ZTTrace* trace : m_traces) {
        ZTChannel* channel = ChannelOf(trace);
        if (!channel || !channel->IsActive() || !trace->IsShown())
            continue;
        printed.emplace_back(trace, channel);
        LOGFONT rowLf = ZTGetViewServices().GetAppLogFont();
        // The font carries information: italic marks a trace shifted in time, strike-out a channel
        // without data.
        rowLf.lfItalic = trace->GetTimeOffset() != 0.0 ? 1 : 0;
        rowLf.lfStrikeOut = channel->HasData() ? 0 : 1;
        Row row;
        channel->GetName(&row.cells[0]);
        channel->GetSampleRateText(&row.cells[1]);
        channel->GetInputRangeText(&row.cells[2]);
        channel->GetDcOffsetText(&row.cells[3]);
        trace->GetVerticalScaleText(&row.cells[4]);
        row.cells[4] += "/div";
        channel->GetImpedanceOrCouplingText(&row.cells[5], false);
        channel->GetImpedanceOrCouplingText(&row.cells[6], true);
        channel->GetDescription(&row.cells[7], true);
        channel->GetAcquisitionTimeText(0x82, &row.cells[8]);
        channel->GetAcquisitionTimeText(0x81, &row.cells[9]);
        // This is the colour in force now, so between ApplyTracePrintColors() and
        // RestoreTraceColors() it is the print colour or black.
        row.color = channel->GetColor();
        row.font = rowLf;
        rows.push_back(std::move(row));
    }
    const bool shown1 = m_cursors[0]->IsShown();
    const bool shown2 = m_cursors[1]->IsShown();
    // Cursor rows share the table's columns, so their texts are measured along with the channel
    // rows and can widen a column for both.
    if (shown1 || shown2) {
        Row head;
        head.cells[1] = "Cursors";
        head.cells[2] = "Channel";
        head.cells[3] = "Time";
        head.cells[4] = "Voltage";
        head.font = lf;
        head.color = dc.GetTextColor();
        head.gapBefore = 10;
        rows.push_back(std::move(head));
        for (int i = 0; i < 2; ++i) {
            ZTGraphicCursor* cursor = m_cursors[i];
            if (!cursor->IsShown())
                continue;
            // A cursor without a trace gives a null channel. Its row is then black and holds only
            // the cursor number and position.
            ZTChannel* channel = ChannelOf(cursor->GetTrace());
            Row row;
            row.font = ZTGetViewServices().GetAppLogFont();
            row.color = channel ? channel->GetColor() : RGB(0, 0, 0);
            row.cells[1] = std::to_string(i + 1);
            if (channel)
                channel->GetName(&row.cells[2]);
            cursor->GetPositionText(&row.cells[3]);
            if (channel && channel->HasData())
                cursor->GetValueText(&row.cells[4]);
            rows.push_back(std::move(row));
        }
        // The difference is cursor 1 minus cursor 2, so it can be negative: 2 ms and 5 ms give -3
        // ms. It needs both cursors to be shown.
        if (shown1 && shown2) {
            ZTChannel* c1 = ChannelOf(m_cursors[0]->GetTrace());
            ZTChannel* c2 = ChannelOf(m_cursors[1]->GetTrace());
            const ZTCursorDigits digits = ZTGetViewServices().GetCursorDigits();
            Row row;
            row.font = ZTGetViewServices().GetAppLogFont();
            row.color = c1 && c2 ? c1->GetColor() : GetGridColor();
            row.cells[1] = zt::ui::loadString(kZTStrDelta);
            row.cells[3] = FormatEngineeringValueEx("s", digits.time, m_cursors[0]->GetTime() - m_cursors[1]->GetTime());
            // Values are subtracted only when both channels have data in the same units; otherwise
            // the cell stays empty and just the time difference is printed.
            if (c1 && c2 && c1->HasData() && c2->HasData() && c1->GetUnits() == c2->GetUnits())
                row.cells[4] = FormatEngineeringValueEx(c1->GetUnits(), digits.value,
                                                        m_cursors[0]->GetValue() - m_cursors[1]->GetValue());
            rows.push_back(std::move(row));
        }
    }

    // Each column as wide as its widest text, so that neighbours never run into each other. A
    // table wider than the page together is printed in a smaller font until it fits (to half size).
    double scale = 1.0;
    // Captures scale by reference, so once the fitting loop changes it, later calls give the
    // smaller font. At exactly 1.0 the font is returned untouched.
    auto scaled = [&dc, &scale](LOGFONT f) {
        if (scale == 1.0)
            return f;
        if (f.lfHeight == 0) {
            // The face's default size: take its cell height as the device draws it.
            Font probe(f);
            const Font* was = dc.SelectObject(&probe);
            TEXTMETRIC tm;
            dc.GetTextMetrics(&tm);
            dc.SelectObject(was);
            f.lfHeight = tm.tmHeight;
        }
        // In a LOGFONT the sign of the height chooses between character and cell height, so it is
        // kept while the size is scaled: -13 at 0.8 becomes -10. The minimum of 1 prevents a
        // rounded zero, which would ask for the default size.
        const int sign = f.lfHeight < 0 ? -1 : 1;
        f.lfHeight = sign * std::max(1, static_cast<int>(std::lround(std::abs(f.lfHeight) * scale)));
        f.lfWidth = static_cast<int>(std::lround(f.lfWidth * scale));
        return f;
    };
    std::vector<int> widths(kColumns, 0);
    // Measures the table at the present scale: it fills widths afresh from the headings, widens
    // them by the rows and returns the total including the gaps between columns.
    auto measure = [&] {
        Font header(scaled(lf));
        const Font* f = dc.SelectObject(&header);
        for (int c = 0; c < kColumns; ++c)
            widths[c] = dc.GetTextExtent(kHeader[c]).cx;
        for (const Row& row : rows) {
            Font rowFont(scaled(row.font));
            dc.SelectObject(&rowFont);
            for (int c = 0; c < kColumns; ++c)
                if (!row.cells[c].empty())
                    widths[c] = std::max(widths[c], static_cast<int>(dc.GetTextExtent(row.cells[c]).cx));
        }
        dc.SelectObject(f);
        int total = kZTPrintColumnGap * (kColumns - 1);
        for (const int w : widths)
            total += w;
        return total;
    };
    // Stops when the table fits, at half size, or after 12 passes. At half size it may still be
    // wider than the page.
    for (int total = measure(), tries = 0; total > m_printPageWidth && scale > 0.5 && tries < 12; ++tries) {
        const int gaps = kZTPrintColumnGap * (kColumns - 1);
        // Gaps do not shrink with the font, so only the text part is fitted. With a page of 800, a
        // total of 1090 and gaps of 90, the factor is 710 / 1000 = 0.71.
        const double fit = static_cast<double>(m_printPageWidth - gaps) / std::max(1, total - gaps);
        // Each pass shrinks by at least 3 percent, since rounding to whole font heights can leave
        // the width unchanged. The lower bound also catches a page narrower than the gaps, where
        // the factor would be negative.
        scale = std::max(0.5, std::min(scale * fit, scale * 0.97));
        total = measure();
    }
    // Computed only after the loop, so the centres match the widths at the final scale.
    const std::vector<int> x =
        ZTPrintColumnCentres(std::vector<int>(std::begin(kPreferred), std::end(kPreferred)), widths, m_printPageWidth);

    {
        Font header(scaled(lf));
        const Font* f = dc.SelectObject(&header);
        for (int c = 0; c < kColumns; ++c)
            dc.TextOut(x[c], -p - 36, kHeader[c]);
        dc.SelectObject(f);
    }

    // The channel names on the plot at their traces' zero levels.
    for (const auto& [trace, channel] : printed) {
        std::string name;
        channel->GetName(&name);
        const unsigned align = dc.SetTextAlign(TA_LEFT | TA_BOTTOM);
        const COLORREF old = dc.SetTextColor(monochrome ? RGB(0, 0, 0) : channel->GetPrintColor());
        const Font* f = dc.SelectObject(&regular);
        // CodeToY() counts downwards, hence the minus sign. The added 5 lifts the name just above
        // the zero line: a level at 120 puts the text's bottom edge at -115.
        dc.TextOut(0, -trace->CodeToY(0, channel->GetResolution()) + 5, name);
        dc.SelectObject(f);
        dc.SetTextColor(old);
        dc.SetTextAlign(align);
    }

    // With a plot 400 high the headings are at -436 and the first row starts at -456. Each row
    // moves down by the fixed row height, even when the font was scaled down.
    int y = -p - 56;
    for (const Row& row : rows) {
        y -= row.gapBefore;
        Font rowFont(scaled(row.font));
        const Font* f = dc.SelectObject(&rowFont);
        const COLORREF old = dc.SetTextColor(row.color);
        for (int c = 0; c < kColumns; ++c)
            if (!row.cells[c].empty())
                dc.TextOut(x[c], y, row.cells[c]);
        // Colour and font are put back within each pass, before the row's font goes out of scope.
        dc.SetTextColor(old);
        dc.SelectObject(f);
        y -= kZTPrintRowHeight;
    }
    dc.SetTextAlign(oldAlign);
    if (oldFont)
        dc.SelectObject(oldFont);
}
