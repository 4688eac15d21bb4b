// The display's commands: those on the trace under the mouse, the display's own ones, Load and
// Save Channel, Send To and the multiple-record player.
#include "views/ZTDisplay.h"

#include "views/ZTDecDisplay.h"
#include "views/ZTDisplayMenus.h"
#include "views/ZTSendTo.h"
#include "views/ZTViewServices.h"

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTSystemServices.h"
#include "uicore/command.h"
#include "uicore/timer.h"
#include "uicore/uiservices.h"

#include <algorithm>

namespace {

// Flags of a trace as the display keeps them.
constexpr int kReferenceLinesFlag = 0;
// These values are flag indexes handed to GetDisplayFlag and SetDisplayFlag, not bits to be
// combined.
constexpr int kCrossPointsFlag = 1;
constexpr int kRangeShadeFlag = 2;

// Any non-zero value counts as set and becomes 0.
void ToggleFlag(ZTTrace* trace, int flag) { trace->SetDisplayFlag(flag, trace->GetDisplayFlag(flag) ? 0 : 1); }

// Lists the commands that need a trace under the mouse. A new command whose handler relies on
// ContextChannel belongs here too, or it will be reported as available when there is no such
// trace.
bool IsContextTraceCommand(zt::ui::CommandId id)
{
    for (zt::ui::CommandId c : {ztdispcmd::HideTrace, ztdispcmd::TraceColor, ztdispcmd::CouplingAc, ztdispcmd::CouplingDc,
                                ztdispcmd::Impedance50, ztdispcmd::Impedance1M, ztdispcmd::TimeStamp,
                                ztdispcmd::ReferenceLines, ztdispcmd::RangeShade, ztdispcmd::CrossPoints})
        if (id == c)
            return true;
    return false;
}

} // namespace

// Compares addresses without reading the trace, so it can be asked about a pointer whose trace has
// already left the display.
bool ZTDisplay::IsTraceOfThis(const ZTTrace* trace) const
{
    return trace && std::find(m_traces.begin(), m_traces.end(), trace) != m_traces.end();
}

// Without a usable context trace these commands read as having no handler. runCommand applies the
// same test, so what is reported and what can run agree.
bool ZTDisplay::hasCommandHandler(zt::ui::CommandId id) const
{
    if (IsContextTraceCommand(id) && !ContextChannel())
        return false;
    return ZTView::hasCommandHandler(id);
}

bool ZTDisplay::runCommand(zt::ui::CommandId id)
{
    if (IsContextTraceCommand(id) && !ContextChannel())
        return false;
    return ZTView::runCommand(id);
}

// The membership test must come first, since ChannelOf would otherwise be given a trace that may
// be gone. A non-null result therefore also tells callers that m_contextTrace can be used.
ZTChannel* ZTDisplay::ContextChannel() const { return IsTraceOfThis(m_contextTrace) ? ChannelOf(m_contextTrace) : nullptr; }

// A channel without a property bar refreshes nothing, not even the composite bar.
void ZTDisplay::RefreshChannelBars(ZTChannel* channel)
{
    if (!channel || !channel->GetPropertyBar())
        return;
    channel->GetPropertyBar()->UpdatePages();
    ZTGetSystemServices().RefreshCompositeBar();
}

// Binds the command ids to lambdas. They look up the context trace when they run, not when they
// are bound, so this can be done before any trace exists.
void ZTDisplay::BuildDisplayCommands()
{
    // ---- the trace under the mouse ----
    on(ztdispcmd::HideTrace, [this] {
        if (!ContextChannel())
            return;
        HideTrace(m_contextTrace);
        UpdateChannelListPage();
        invalidate();
    });
    on(ztdispcmd::TraceColor, [this] { ZTSystem::ChooseChannelColor(ContextChannel()); });
    // The coupling and impedance commands differ just in setter and value, so they share this
    // helper. The handlers capture it by value because the local is gone by the time they run.
    const auto input = [this](bool (ZTChannel::*set)(int), int value) {
        ZTChannel* channel = ContextChannel();
        if (!channel)
            return;
        (channel->*set)(value);
        RefreshChannelBars(channel);
    };
    on(ztdispcmd::CouplingAc, [input] { input(&ZTChannel::SetCoupling, 2); });
    on(ztdispcmd::CouplingDc, [input] { input(&ZTChannel::SetCoupling, 1); });
    on(ztdispcmd::Impedance50, [input] { input(&ZTChannel::SetImpedance, 50); });
    on(ztdispcmd::Impedance1M, [input] { input(&ZTChannel::SetImpedance, 1000000); });
    on(ztdispcmd::TimeStamp, [this] {
        if (!ContextChannel())
            return;
        m_contextTrace->SetShowTimeStamps(!m_contextTrace->GetShowTimeStamps());
        invalidate();
    });
    on(ztdispcmd::ReferenceLines, [this] {
        if (ContextChannel())
            ToggleFlag(m_contextTrace, kReferenceLinesFlag);
    });
    on(ztdispcmd::CrossPoints, [this] {
        if (ContextChannel())
            ToggleFlag(m_contextTrace, kCrossPointsFlag);
    });
    on(ztdispcmd::RangeShade, [this] {
        if (ZTChannel* channel = ContextChannel()) {
            ToggleFlag(m_contextTrace, kRangeShadeFlag);
            RefreshChannelBars(channel);
        }
    });

    // ---- files ----
    on(ztdispcmd::LoadChannel, [this] { OnFileLoadChannel(); });
    on(ztdispcmd::SaveChannel, [this] { OnFileSaveChannel(); });
    on(ztdispcmd::NewMathChannel, [this] {
        if (ZTSystem* system = GetSystem())
            system->NewMathChannel();
    });
    // The command's distance from the first id is the index of the chosen item, so the first gives
    // 0.
    onRange(ztsendto::First, ztsendto::Last,
            [this](zt::ui::CommandId id) { OnSendTo(static_cast<int>(id.value - ztsendto::First.value)); });

    // ---- the display ----
    on(ztdispcmd::ArrangeChannels, [this] { OnArrangeChannels(); });
    // Arranging is offered while at least one trace is shown.
    CommandTarget::onUpdate(ztdispcmd::ArrangeChannels, [this](zt::ui::CmdUI& ui) {
        ui.enable(std::any_of(m_traces.begin(), m_traces.end(), [](const ZTTrace* t) { return t->IsShown(); }));
    });
    on(ztdispcmd::CenterPositions, [this] {
        // Hidden traces keep their positions. The left bar is repainted as well, because its
        // labels and markers sit at rows taken from the traces.
        for (auto it = m_traces.rbegin(); it != m_traces.rend(); ++it)
            if ((*it)->IsShown())
                (*it)->SetPosition(0.0);
        invalidate();
        InvalidateLeftBar();
    });
    on(ztdispcmd::Grid, [this] {
        SetGridShown(!IsGridShown());
        UpdateSettingPrprtDlg();
        invalidate();
    });
    on(ztdispcmd::TriggerLines, [this] {
        m_triggerLines = !m_triggerLines;
        UpdateSettingPrprtDlg();
        invalidate();
    });
    on(ztdispcmd::ZeroLines, [this] {
        m_zeroLines = !m_zeroLines;
        UpdateSettingPrprtDlg();
        invalidate();
    });
    on(ztdispcmd::BackgroundColor, [this] { ChooseColor(1); });
    on(ztdispcmd::GridColor, [this] { ChooseColor(2); });
    on(ztdispcmd::Persistence, [this] {
        // Any persistence counts as on, so a finite setting is switched off rather than raised to
        // infinite.
        if (GetPersistence() != 0) {
            SetPersistence(0);
            DrawBackground(nullptr); // the kept traces go
        } else {
            SetPersistence(kPersistInfinite);
        }
        UpdateSettingPrprtDlg();
        invalidate();
    });
    CommandTarget::onUpdate(ztdispcmd::Persistence,
                            [this](zt::ui::CmdUI& ui) { ui.setCheck(GetPersistence() != 0 ? 1 : 0); });
    on(ztdispcmd::EraseDisplay, [this] { OnEraseDisplay(); });
    CommandTarget::onUpdate(ztdispcmd::EraseDisplay, [this](zt::ui::CmdUI& ui) { ui.enable(GetPersistence() != 0); });
}

// The erase is requested before the redraw so that the redraw can act on it. Without a live window
// just the request is made.
void ZTDisplay::OnEraseDisplay()
{
    RequestErase();
    if (isAlive())
        redrawNow();
}

void ZTDisplay::OnFileLoadChannel()
{
    if (GetViewKind() == ZTViewKind::DecDisplay) {
        // The strings have to be registered before the message is loaded by its id.
        ZTRegisterDisplayMenuStrings();
        zt::ui::messageBox(zt::ui::loadString(kZTStrLoadNeedsNormalWindow));
        return;
    }
    if (ZTSystem* system = GetSystem())
        system->LoadChannel(this);
}

void ZTDisplay::OnFileSaveChannel()
{
    ZTSystem* system = GetSystem();
    if (!system)
        return;
    // With no trace under the mouse the system's first channel is saved, and with no channel at
    // all nothing happens.
    ZTChannel* channel = ContextChannel();
    if (!channel)
        channel = system->GetChannelAt(0);
    if (channel)
        system->SaveChannel(channel);
}

// The index counts from 0 within the Send To items. The channel was remembered when the menu was
// built, so it is looked up in the system again before use.
void ZTDisplay::OnSendTo(int index)
{
    ZTSystem* system = GetSystem();
    // The channel may have gone since its menu was shown.
    if (!m_sendToChannel || !system || system->GetChannelIndex(m_sendToChannel) < 0)
        return;
    ZTSendChannelTo(m_sendToChannel, ZTGetViewServices().GetSendToItems(), index);
}

// ---- multiple-record player ----

void ZTDisplay::BuildPlayerCommands()
{
    // The player modes are 0 stopped, 1 play to the end once and 2 start over at the end. The
    // update handlers below compare against the same numbers to place the check mark.
    on(ztdispcmd::PlayerRun, [this] { StartPlayer(1); });
    on(ztdispcmd::PlayerContinuous, [this] { StartPlayer(2); });
    on(ztdispcmd::PlayerPause, [this] { StopPlayer(); });
    CommandTarget::onUpdate(ztdispcmd::PlayerRun, [this](zt::ui::CmdUI& ui) { UpdatePlayerCommand(ui, 1); });
    CommandTarget::onUpdate(ztdispcmd::PlayerContinuous, [this](zt::ui::CmdUI& ui) { UpdatePlayerCommand(ui, 2); });
    CommandTarget::onUpdate(ztdispcmd::PlayerPause, [this](zt::ui::CmdUI& ui) { UpdatePlayerCommand(ui, 0); });
    on(ztdispcmd::NextRecord, [this] {
        StepRecords(true);
        OnRecordRefresh();
    });
    on(ztdispcmd::PreviousRecord, [this] {
        StepRecords(false);
        OnRecordRefresh();
    });
    on(ztdispcmd::AlignRecords, [this] {
        AlignRecordsToFirst();
        OnRecordRefresh();
    });
    for (zt::ui::CommandId id : {ztdispcmd::NextRecord, ztdispcmd::PreviousRecord, ztdispcmd::AlignRecords})
        CommandTarget::onUpdate(id, [this](zt::ui::CmdUI& ui) { ui.enable(HasMultiRecordTrace()); });
    on(ztdispcmd::RecordRefresh, [this] { OnRecordRefresh(); });
}

// Playing needs a normal display and a trace with several records, and is barred while the card is
// running or in continuous mode. With no card or control to ask, the first two conditions decide.
// The check mark follows the mode even when the command is disabled.
void ZTDisplay::UpdatePlayerCommand(zt::ui::CmdUI& ui, int mode)
{
    bool enable = GetViewKind() != ZTViewKind::DecDisplay && HasMultiRecordTrace();
    if (enable)
        if (ZTSystem* system = GetSystem(); system && system->GetCard())
            if (IDirectZentravControl* control = system->GetCard()->GetControl())
                enable = (control->GetStatus() & IDirectZentravControl::kStatusRunning) == 0 && !control->IsContinuous();
    ui.enable(enable);
    ui.setCheck(m_playerMode == mode ? 1 : 0);
}

// Hidden traces count too, as visibility is not tested.
bool ZTDisplay::HasMultiRecordTrace() const
{
    for (const ZTTrace* trace : m_traces)
        if (ZTChannel* channel = ChannelOf(trace); channel && channel->GetTotalRecordCount() > 1)
            return true;
    return false;
}

// Moves the traces of active channels by one record and reports whether any of them moved. Traces
// at their limit stay put: with 3 and 5 records, the first waits at index 2 while the second goes
// on to 4, and the next step returns false.
bool ZTDisplay::StepRecords(bool forward)
{
    bool moved = false;
    // The loop runs over a copy, so it stays valid if a record change alters m_traces.
    for (ZTTrace* trace : std::vector<ZTTrace*>(m_traces)) {
        ZTChannel* channel = ChannelOf(trace);
        if (!channel || !channel->IsActive())
            continue;
        // A trace showing all records has a negative index: from -1 a forward step selects record
        // 0, while a backward step is rejected.
        const int r = trace->GetCurrentRecord() + (forward ? 1 : -1);
        if (r >= 0 && r < channel->GetTotalRecordCount()) {
            trace->SetCurrentRecord(r);
            moved = true;
        }
    }
    return moved;
}

void ZTDisplay::StartPlayer(int mode)
{
    m_playerMode = mode;
    if (m_playerTimerRunning)
        return; // the running player goes on in the new mode
    zt::ui::Timers* timers = zt::ui::timers();
    if (!timers) {
        // Without a timer service the mode is taken back, so no play command stays checked.
        m_playerMode = 0;
        return;
    }
    // Set before the direct call to OnPlayerTimer below, which returns at once while this is
    // false. That call makes the first step immediately instead of after one delay.
    m_playerTimerRunning = true;
    // The delay is raised to at least 1, so a setting of 0 does not reach the timer.
    timers->setTimer(handle(), kPlayerTimer, std::max<uint32_t>(1, ZTGetViewServices().GetPlayBackDelay()));
    OnPlayerTimer();
}

void ZTDisplay::StopPlayer()
{
    m_playerMode = 0;
    if (!m_playerTimerRunning)
        return;
    // Cleared before the timer is killed, so a tick that still arrives finds the player stopped
    // and does nothing.
    m_playerTimerRunning = false;
    if (zt::ui::Timers* timers = zt::ui::timers())
        timers->killTimer(handle(), kPlayerTimer);
}

// Makes one step per tick. From the first of 3 records, mode 1 shows the second and third and
// stops on the following tick; mode 2 uses that tick to return to the first and plays on.
void ZTDisplay::OnPlayerTimer()
{
    if (!m_playerTimerRunning)
        return;
    // The traces can change while playing, so the player checks on each tick that there is still
    // something to step through.
    if (m_playerMode == 0 || !HasMultiRecordTrace()) {
        StopPlayer();
        return;
    }
    if (StepRecords(true)) {
        runCommand(ztdispcmd::RecordRefresh);
    } else if (m_playerMode == 2) {
        runCommand(ztdispcmd::AlignRecords);
    } else {
        StopPlayer();
    }
}

// The left bar is included because its labels show the current record number.
void ZTDisplay::OnRecordRefresh()
{
    ZTGetSystemServices().RefreshCompositeBar();
    invalidate();
    InvalidateLeftBar();
}
