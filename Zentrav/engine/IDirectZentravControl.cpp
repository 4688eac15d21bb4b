/*
 * Runs the captures of one board handle and owns the configuration snapshots and channel buffers
 * around them. Configuration setters write the pending snapshot; the start of a capture sends it
 * to the driver through a work copy and reads the result back into the active snapshot, on which
 * the capture's timing rests. Request arms the capture thread for a new sequence, and the armed
 * thread then serves a capture event or a transfer event and sets the done event that Request
 * handed out. Abort, force and reconfigure travel as bits of m_requestFlags, which the wait loops
 * poll. A capture holds the control lock exclusively, so a fetch under the shared lock sees the
 * memory of one capture.
 */
#include "engine/IDirectZentravControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "brindex.h"
#include "com/apartment.h"
#include "drevik_loader.h"
#include "engine/ZTCaptureServices.h"
#include "engine/ZTChannelBufferFactory.h"
#include "win/clock.h"
#include "win/pages.h"
#include "win/wait.h"

using zt::win::INFINITE;
using zt::win::WaitResult;

namespace {

// Length of a driver error text, terminator included.
constexpr uint32_t kErrorTextSize = 260;
// How long StopCaptureThread waits in one piece before it says that it is still waiting.
constexpr uint32_t kJoinSliceMs = 200;
// Also used by the destructor, which compares its waited time for equality: this has to stay a
// multiple of kFetchPollMs, or that message is not written.
constexpr uint32_t kJoinReportMs = 5000;
constexpr uint32_t kFetchPollMs = 10;

// Polls without waiting. It is asked here about the capture, transfer and quit events, which are
// reset by hand, and not about the arm event, whose signal belongs to the thread's own wait.
bool IsSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).isObject(0); }

} // namespace

// ---- lifetime ----------------------------------------------------------------------------------

IDirectZentravControl::StagingBlocks::~StagingBlocks()
{
    // An entry may have no block: the constructor sizes the list without allocating pages.
    for (StagingBlock& s : entries)
        if (s.block)
            zt::win::releasePages(s.block);
}

// Stops the workers of whatever the set still holds, skipping empty slots. Because of this a local
// BufferSet can take over the control's lists and stop their buffers when it leaves scope, as the
// destructor and DeleteZoomBuffers do.
IDirectZentravControl::BufferSet::~BufferSet()
{
    for (auto& list : zooms)
        for (auto& b : list)
            if (b)
                b->StopThread();
    for (auto& b : channels)
        if (b)
            b->StopThread();
}

// Throws ZTControlInitError when the board's information cannot be read. The order matters:
// snapshots, staging entries and buffer lists are sized from m_info, and the buffers, which
// receive a reference to this control, are made after the snapshots. The capture thread is not
// started here.
IDirectZentravControl::IDirectZentravControl(IZTCaptureOwner* owner, bool /*extClock*/, uint32_t handle)
    : m_handle(handle)
{
    IZTCaptureServices& services = ZTGetCaptureServices();
    const DrevikFunctions& api = DrevikApi();

    // Initialisation.
    m_perfMeas = services.IsPerfMeas();
    // Request arms the thread on a change of sequence, so a first request that carries -1 would
    // arm nothing.
    m_lastSequence = -1;
    m_captureEvent = zt::win::Event::create(true, false);
    m_transferEvent = zt::win::Event::create(true, false);
    m_doneEvent = zt::win::Event::create(true, false);
    // Created unlike the other events: nothing resets it by hand, the thread's wait consumes it.
    // Several new sequences that arrive before that wait therefore arm the thread once.
    m_armEvent = zt::win::Event::create(false, false);
    m_quitEvent = zt::win::Event::create(true, false);
    m_info.size = sizeof m_info;
    if (const int32_t rc = api.QuerySystemInfo(handle, &m_info); rc < 0)
        throw ZTControlInitError(rc);
    // Pending takes the user's changes, active is what the last commit left on the board, and work
    // is the copy that Commit sends, so that setters can go on changing pending meanwhile.
    m_pending = std::make_unique<ZTBoardConfig>(m_info);
    m_active = std::make_unique<ZTBoardConfig>(m_info);
    m_work = std::make_unique<ZTBoardConfig>(m_info);
    m_staging.entries.resize(m_info.channels);
    for (auto& z : m_zoomConditions)
        z = std::make_unique<ZTZoomCondition>();
    // A reply of another size is refused, as margin would then not hold one whole value; 256 is
    // used instead.
    uint32_t margin = 0, marginSize = sizeof margin;
    if (api.QueryCapability(handle, DREVIK_CAP_TRANSFER_MARGIN, &margin, &marginSize) >= 0 && marginSize == sizeof margin)
        m_transferMargin = margin;
    else
        m_transferMargin = 256;
    m_counterFrequency = zt::win::performanceFrequency();

    // Without an owner the two abort switches keep their initial values, and the acquisition is
    // set up below as if pre-trigger were enabled.
    m_owner = owner;
    if (owner) {
        m_abortOnOverrun.store(owner->IsAbortOnOverrunSwitch());
        m_abortedMarksInvalid.store(!owner->IsDisplayAbortedSwitch());
    }
    // A board whose blocks could not be read gets them committed from what was not read: the
    // driver's refusal of those says nothing of the cause, which the first failing commit names.
    int32_t unread = DREVIK_OK;
    if (!m_pending->ReadFromDriver(handle, &unread))
        m_unreadStatus.store(unread);
    m_digital = ::IsDigital(m_info.boardType);
    m_pending->InitAcquisition(handle, owner ? owner->IsPreTriggerEnabled() : true);
    // Needs the pending snapshot filled, and may lower its record count. It therefore comes before
    // the copy to active; afterwards it could leave the two snapshots different.
    UpdateMaxRecordCount();
    m_timeStampsPresent.store(::IsTmbPresent(m_info.boardType));
    m_active->CopyFrom(*m_pending);
    m_abortDialog = std::make_unique<ZTAbortDialog>(services.GetNoDialog(), services.GetAlwaysAbort());
    ApplyConfiguration(); // the snapshots are equal: nothing is committed
    m_bytesPerSample.store(m_active->GetBytesPerSample());

    IZTChannelBufferFactory& factory = ZTGetChannelBufferFactory();
    {
        std::lock_guard lk(m_buffersMutex);
        for (uint32_t i = 0; i < m_info.channels; ++i)
            m_buffers.channels.push_back(factory.CreateBoardBuffer(*this, i, nullptr));
        // Zoom slots start empty and are filled by CreateZoomBuffer on demand, so code that walks
        // these lists has to accept null.
        for (auto& list : m_buffers.zooms)
            list.assign(m_info.channels, nullptr);
    }

    m_channelOffsetAvailable = ::IsChannelOffsetAvailable(handle, m_offsetLow, m_offsetHigh);
    char text[kErrorTextSize] = {};
    m_directAdcRange = ::GetDirectAdcRange(handle, text);
    m_directAdcAvailable = m_directAdcRange != 0;
    // Ends the text by hand in case it filled the array to the last byte.
    text[sizeof text - 1] = '\0';
    m_directAdcText = text;
}

IDirectZentravControl::~IDirectZentravControl()
{
    StopCaptureThread();
    // A worker that outlived its stop may still be in a fetch, which uses this control and its
    // staging blocks: they go only after it (abort is requested, so it ends within a piece).
    uint32_t waited = 0;
    // EndFetch counts down without signalling anything, so the count is polled. The message is
    // written on the pass where the waited time reaches 5000 ms, and the wait then goes on without
    // limit.
    while (m_fetches.load() > 0) {
        zt::win::sleep(kFetchPollMs);
        waited += kFetchPollMs;
        if (waited == kJoinReportMs)
            ZTGetCaptureServices().DebugOutput("Control waits for a fetch in progress before it goes\n");
    }
    // Nothing on the user-interface side may reach the control any more: its dialog window and a
    // pending "show" go first.
    ZTGetCaptureServices().ForgetControl(*this);
    // The buffers go first: a worker that outlives its stop must not find the snapshots gone
    // before its buffer is released.
    BufferSet buffers;
    {
        // Swapped into a local so that the buffers are stopped and released at the end of the
        // destructor body, after the list lock is gone and while the control's members still
        // exist. After a regular stop this is the second StopThread for these buffers.
        std::lock_guard lk(m_buffersMutex);
        std::swap(buffers.channels, m_buffers.channels);
        std::swap(buffers.zooms, m_buffers.zooms);
    }
}

// ---- capture thread ----------------------------------------------------------------------------

bool IDirectZentravControl::StartCaptureThread()
{
    // False when the thread already runs or could not be started. After a stop the thread object
    // is empty again, so a new start is possible.
    std::lock_guard lk(m_threadMutex);
    if (m_captureThread.valid() && m_captureThread.running())
        return false;
    // The quit event stays set after a stop; without this reset the new thread would leave at its
    // first wait.
    m_quitEvent.reset();
    m_requestFlags.fetch_or(kRequestReconfigure); // the first capture commits
    m_captureThread = zt::win::Thread::start([this] { return CaptureThreadProc(); }, zt::win::ThreadPriority::BelowNormal);
    return m_captureThread.valid();
}

bool IDirectZentravControl::IsCaptureThreadRunning() const
{
    // StopCaptureThread keeps this mutex until its join is over, so a call made during a stop
    // waits for the end of it. The capture thread itself must not come here then, as the join
    // would wait for it in turn.
    std::lock_guard lk(m_threadMutex);
    return m_captureThread.valid() && m_captureThread.running();
}

void IDirectZentravControl::StopCaptureThread()
{
    // Without a started thread this returns before it touches the workers; ~BufferSet stops them
    // in that case.
    std::lock_guard lk(m_threadMutex);
    if (!m_captureThread.valid())
        return;
    // Stopped outside the list lock: a stop may take seconds, and the capture thread reads the
    // lists while it applies a configuration.
    std::vector<std::shared_ptr<IDirectVornBuffer>> buffers;
    {
        std::lock_guard bl(m_buffersMutex);
        // Shared copies keep every buffer alive through its stop, even when DeleteZoomBuffers
        // takes it out of the lists meanwhile.
        buffers = m_buffers.channels;
        for (const auto& list : m_buffers.zooms)
            buffers.insert(buffers.end(), list.begin(), list.end());
    }
    // Abort first: a long transfer of a worker (a deep record's decimation) ends within a piece,
    // so that its worker ends within its stop.
    m_requestFlags.fetch_or(kRequestAbort);
    for (auto& b : buffers)
        if (b)
            b->StopThread();
    // The same event is passed to the waits for the control lock, so a thread that waits there is
    // let go as well.
    m_quitEvent.set();
    // Without limit, as the control must not go while its thread runs; every loop of the thread
    // watches abort and quit, so this ends promptly. Said on the debug output when it takes long.
    uint32_t waited = 0;
    bool reported = false;
    // Joins in slices of 200 ms; the message comes once, after 25 of them (5000 ms).
    while (!m_captureThread.join(kJoinSliceMs)) {
        waited += kJoinSliceMs;
        if (!reported && waited >= kJoinReportMs) {
            char line[128];
            std::snprintf(line, sizeof line, "Capture thread of %p Control still running after %u ms\n",
                          static_cast<void*>(this), waited);
            ZTGetCaptureServices().DebugOutput(line);
            reported = true;
        }
    }
    // An empty thread object makes valid() false, which lets a second stop return at once. The
    // armed mark is cleared here too, for every way the thread can have ended.
    m_captureThread = zt::win::Thread();
    m_armed.store(false);
}

// One round is: wait to be armed, wait for a capture or transfer event, take it up, serve it, and
// in continuous mode queue the next capture. The thread ends on quit or on a failed wait, from
// either of the two waits.
uint32_t IDirectZentravControl::CaptureThreadProc()
{
    // The free-threaded apartment only counts entries here, so joining it cannot fail.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    IZTCaptureServices& services = ZTGetCaptureServices();
    for (;;) {
        const WaitResult armed = zt::win::waitAny({m_quitEvent, m_armEvent}, INFINITE);
        if (!armed.isObject(1))
            break;
        m_armed.store(true);
        WaitResult go;
        for (;;) {
            go = zt::win::waitAny({m_quitEvent, m_captureEvent, m_transferEvent}, INFINITE);
            if (!go.acquired() || go.index == 0)
                break;
            // While captures follow one another the next one is fetched anyway. Answering a
            // transfer with a done that moved no capture would let the refresh cycle arm a capture
            // more while a channel still writes the last: an auto-saving channel would lose that
            // record.
            if (go.index == 2 && m_continuous.load()) {
                // The event does not reset itself: left set, it would end the next wait at once
                // and this loop would spin.
                m_transferEvent.reset();
                continue;
            }
            // A capture a Stop withdrew after the wake is not served; the thread stays armed.
            if (TakeUp(go.index == 1))
                break;
        }
        if (!go.acquired() || go.index == 0) {
            m_armed.store(false);
            break;
        }
        if (go.index == 1) {
            // False stands for a refused lock, a failed commit or start, or a driver error during
            // the wait, and it ends continuous mode so that a failing board is not started over
            // and over. An abort by itself does not give false.
            if (!Capture())
                m_continuous.store(false);
        } else {
            // A transfer starts nothing on the board: the buffers are told to fetch again from the
            // capture it still holds.
            WakeChannelBuffers();
        }
        {
            // Cleared after the work is done, so that IsAtRest sees no gap between the event taken
            // up here and the end of the capture.
            std::lock_guard taken(m_rearmMutex);
            m_takenUp = false;
        }
        m_armed.store(false);
        if (m_continuous.load()) {
            MeasureUpdateRate();
            if (services.IsRearmInThread()) {
                // The flag is tested again under the mutex, under which StopContinuous clears both
                // flag and event: a stop that came after the first test is not undone by a capture
                // queued here. The queued capture still waits until a new sequence arms the
                // thread, so slow readers hold it back.
                std::lock_guard rearm(m_rearmMutex);
                if (m_continuous.load())
                    m_captureEvent.set();
            } else {
                services.PostRearmCapture(GetSlotNumber());
            }
        }
    }
    // Balances the entry above, which has to be left once for each successful call.
    if (SUCCEEDED(hr))
        CoUninitialize();
    return 0;
}

bool IDirectZentravControl::TakeUp(bool capture)
{
    // Consumes the event that woke the thread. False means that it was withdrawn between the wake
    // and this point, and the caller waits again. Reset and m_takenUp change under one mutex, so
    // IsAtRest sees the request either as still queued or as taken up.
    std::lock_guard taken(m_rearmMutex);
    if (!IsSet(capture ? m_captureEvent : m_transferEvent))
        return false;
    // Taken up is not yet running: the running bit (which enables Force Trigger) comes with the
    // start, which drops the requests made before it.
    m_takenUp = true;
    if (capture)
        m_captureEvent.reset();
    // A re-read asked for with a capture is answered by the capture's own fetch.
    m_transferEvent.reset();
    return true;
}

bool IDirectZentravControl::IsAtRest() const
{
    // At rest means nothing queued, taken up, running or being fetched, and no continuous mode.
    // m_takenUp covers the time between the reset of the capture event and the running bit, when
    // neither of those would show the capture.
    std::lock_guard taken(m_rearmMutex);
    return !m_takenUp && !m_continuous.load() && (m_status.load() & kStatusRunning) == 0 && !IsSet(m_captureEvent) &&
           !IsSet(m_transferEvent) && m_fetches.load() == 0;
}

zt::win::Event IDirectZentravControl::Request(int64_t sequence)
{
    // Buffers that ask for the same sequence share one capture: if two ask for 7, the first arms
    // the thread and the second just gets the event, which may be set already. Done is reset
    // before the arming; in the other order a quick capture could set it first and the reset would
    // wipe that out, leaving the caller to wait for nothing.
    zt::win::CriticalSectionLock lk(m_requestLock);
    if (sequence != m_lastSequence) {
        m_lastSequence = sequence;
        m_doneEvent.reset();
        m_armEvent.set();
    }
    return m_doneEvent;
}

void IDirectZentravControl::RearmContinuousCapture()
{
    // The same locked test as in the capture thread, for a re-arm that comes from outside it:
    // after StopContinuous it queues nothing.
    std::lock_guard rearm(m_rearmMutex);
    if (m_continuous.load())
        m_captureEvent.set();
}

void IDirectZentravControl::StopContinuous()
{
    // Withdraws a capture that is queued but not taken up. One already running is left to finish;
    // ending it takes an abort request.
    std::lock_guard rearm(m_rearmMutex);
    m_continuous.store(false);
    m_captureEvent.reset();
}

void IDirectZentravControl::SetContinuous(bool on)
{
    // The rate measurement restarts on a change from off to on; switching on again leaves it
    // running. No capture is queued here.
    if (on && !m_continuous.load()) {
        m_captureCounter.store(0);
        m_rateStart.store(zt::win::performanceCounter());
    }
    m_continuous.store(on);
}

void IDirectZentravControl::WakeChannelBuffers()
{
    // Answers a re-read. The done count rises but the capture serial does not, as the board holds
    // the same capture as before. The buffers are invalidated before the event is set, so a worker
    // it lets go finds its buffer already marked.
    m_doneCount.fetch_add(1);
    for (auto& b : ModeBuffers(true))
        b->Invalidate();
    m_doneEvent.set();
}

void IDirectZentravControl::MeasureUpdateRate()
{
    if (!m_continuous.load() || !m_perfMeas)
        return;
    // A line is written after every tenth round: ten rounds in half a second give 20 Hz. The start
    // time then moves on, so each figure covers its own ten rounds.
    const uint32_t count = m_captureCounter.fetch_add(1) + 1;
    if (count % 10 != 0)
        return;
    const int64_t now = zt::win::performanceCounter();
    const int64_t elapsed = now - m_rateStart.load();
    const double rate = elapsed > 0 ? 10.0 * double(m_counterFrequency) / double(elapsed) : 0.0;
    char line[128];
    std::snprintf(line, sizeof line, "Update rate of %p Control is %f Hz \n", static_cast<void*>(this), rate);
    ZTGetCaptureServices().DebugOutput(line);
    m_rateStart.store(now);
}

// ---- capture -----------------------------------------------------------------------------------

void IDirectZentravControl::ReportDriverError(int32_t status)
{
    // Each status goes to the user once; repeats go to the debug output, so a failure that recurs
    // with every capture does not bring a message every time. SetFirstApply(true) empties the
    // list.
    char text[kErrorTextSize] = {};
    if (DrevikApi().GetErrorText(status, text, sizeof text) < 0 || text[0] == '\0')
        std::snprintf(text, sizeof text, "Unknown error");
    text[sizeof text - 1] = '\0';
    {
        std::lock_guard<std::mutex> g(m_reportedMutex);
        if (std::find(m_reportedErrors.begin(), m_reportedErrors.end(), status) != m_reportedErrors.end()) {
            ZTGetCaptureServices().DebugOutput(std::string(text) + "\n");
            return;
        }
        m_reportedErrors.push_back(status);
    }
    ZTGetCaptureServices().PostDriverMessage(text);
}

void IDirectZentravControl::SetFirstApply(bool on)
{
    // Besides letting errors be posted anew, the flag makes the next successful commit drop a
    // pending abort together with the other requests.
    m_firstApply.store(on);
    if (on) {
        std::lock_guard<std::mutex> g(m_reportedMutex);
        m_reportedErrors.clear();
    }
}

void IDirectZentravControl::EndWithDriverError(int32_t status)
{
    // Whatever display_aborted says: the board holds nothing worth fetching.
    ReportDriverError(status);
    // The aborted bit keeps Capture from raising the capture serial, and with continuous mode off
    // the thread queues no further capture.
    m_status.fetch_or(kStatusAborted);
    m_continuous.store(false);
}

bool IDirectZentravControl::ConfigurationChanged() const
{
    // An explicit request counts even when the snapshots are equal; AbortCapture makes one, so
    // this stays true after an abort until the next configuration is applied.
    return (m_requestFlags.load() & kRequestReconfigure) || m_pending->NotEquals(*m_active);
}

void IDirectZentravControl::AbortCapture()
{
    // Without m_abortedMarksInvalid the aborted bit is cleared instead of set, and Capture then
    // treats what the board holds like a regular capture, with a new window and serial. The
    // reconfigure bit makes the next start commit again even if no setting changed.
    DrevikApi().ExecuteAction(m_handle, DREVIK_ACTION_ABORT);
    if (m_abortedMarksInvalid.load())
        m_status.fetch_or(kStatusAborted);
    else
        m_status.fetch_and(~kStatusAborted);
    m_requestFlags.fetch_or(kRequestReconfigure);
    // The aborted capture is the last: a capture its wait queued for a changed setting goes with
    // it (its start would drop the abort). Continuous capture goes on, as only Stop ends it.
    std::lock_guard rearm(m_rearmMutex);
    if (!m_continuous.load())
        m_captureEvent.reset();
}

bool IDirectZentravControl::Capture()
{
    // One capture from commit to completion under the exclusive lock. Every way out sets the done
    // event, the failed ones too, so that a worker waiting for this sequence is not left behind.
    if (!Lock(kLockExclusive)) {
        // Only a quitting control refuses its own lock; nobody waits for this capture any more.
        m_doneEvent.set();
        return false;
    }
    const DrevikFunctions& api = DrevikApi();
    IZTCaptureServices& services = ZTGetCaptureServices();
    bool ok = ApplyConfiguration();
    if (ok) {
        m_status.fetch_or(kStatusRunning);
        services.PostCaptureStateChanged();
        ResetAbortDialog();
        int32_t started;
        {
            ZTDriverAccessScope access;
            started = api.ExecuteAction(m_handle, DREVIK_ACTION_START);
        }
        if (started < 0) {
            // Nothing was started: the board still holds the previous capture, which must not
            // be published as this one.
            EndWithDriverError(started);
            ok = false;
        } else {
            // Bounded by the time the records themselves take, so that a short capture is not
            // slowed by a long configured delay.
            if (services.IsRearmInThread() && m_continuous.load())
                zt::win::sleep(BoundContinuousPause(services.GetContinuousCaptureDelay(),
                                                    m_active->GetSampleIntervalNs(), m_active->GetSegmentSize(),
                                                    m_active->GetRecordCount()));
            // A single record is watched first for its trigger and then for completion; several
            // records are watched for completion as a whole.
            const bool waited = m_active->GetRecordCount() < 2 ? WaitSingleRecord() : WaitMultipleRecords();
            if (!waited)
                ok = false;
        }
        // Taken from the active snapshot, with which this capture ran, as the user may have
        // changed the pending one meanwhile.
        uint32_t flags = 0;
        if (m_active->GetExternalClock() != 0)
            flags |= kStatusExtClock;
        if (m_active->GetSuperResFactor() >= 2)
            flags |= kStatusSuperRes;
        if (m_active->IsReferenceClock())
            flags |= kStatusRefClock;
        m_status.fetch_and(~(kStatusExtClock | kStatusSuperRes | kStatusRefClock));
        m_status.fetch_or(flags);
        // The serial rises only for a capture that is neither marked aborted nor ended by an
        // error, while the done count below rises in every case. Comparing the two kinds of count
        // tells a new capture from a mere answer.
        if (!(m_status.load() & kStatusAborted)) {
            ComputeCommonWindow();
            if (ok)
                m_captureSerial.fetch_add(1);
        }
        m_status.fetch_and(~kStatusRunning);
        services.PostCaptureStateChanged();
    }
    // Counted under the exclusive lock: a fetch reads it with the memory it belongs to.
    m_doneCount.fetch_add(1);
    // Set while the lock is still held: a worker let go here waits at the shared lock until the
    // unlock below.
    m_doneEvent.set();
    Unlock(kLockExclusive);
    return ok;
}

bool IDirectZentravControl::WaitSingleRecord()
{
    const DrevikFunctions& api = DrevikApi();
    // Two loops: the first polls about every millisecond for the trigger, the second waits for
    // completion. An abort still returns true; false is left for driver errors.
    int64_t t0 = zt::win::performanceCounter();
    // In ticks of the performance counter, as it is compared below with a difference of two
    // counter values.
    const int64_t softwareWait = m_active->GetSoftwareTriggerWait();
    // Waiting for the trigger.
    bool aborted = false;
    for (;;) {
        const int32_t st = api.GetAcquisitionStatus(m_handle);
        if (st < 0) {
            EndWithDriverError(st);
            CloseAbortDialog();
            return false;
        }
        // A short record may be complete before the first poll sees its trigger, so completion
        // counts as well.
        if (st == DREVIK_STATUS_COMPLETE || st == DREVIK_STATUS_TRIGGERED)
            break;
        const uint32_t req = m_requestFlags.load();
        if ((req & kRequestAbort) || IsSet(m_quitEvent)) {
            AbortCapture();
            aborted = true;
            break;
        }
        // The bit stays set, so every further pass forces again, without a sleep, until the status
        // changes.
        if (req & kRequestForce) {
            api.ExecuteAction(m_handle, DREVIK_ACTION_FORCE_TRIGGER);
            m_status.fetch_or(kStatusForced);
        } else if (ConfigurationChanged()) {
            // Force on the next pass; a new capture with the new configuration follows.
            m_requestFlags.fetch_or(kRequestForce);
            // Reached once per capture, as the force branch comes first from the next pass on. The
            // queued capture is served when a new sequence has armed the thread.
            m_captureEvent.set();
        } else if (zt::win::performanceCounter() - t0 > softwareWait) {
            m_requestFlags.fetch_or(kRequestForce);
            m_status.fetch_or(kStatusTimedOut);
        } else {
            zt::win::sleep(1);
        }
    }
    // Set once the trigger is in or the wait was aborted, before the record is complete. The time
    // stored here is thus close to the trigger, while several records get the time of their end.
    m_status.fetch_or(kStatusCompleted);
    m_captureDosTime.store(zt::win::dosDateTimeNow());
    ZTGetCaptureServices().PostCaptureStateChanged();

    // Waiting for completion, without sleeping.
    const uint32_t expected = m_expectedTime.load();
    // Twice the expected time in counter ticks: at 10000000 ticks per second and 56 ms this is
    // 10000 * 56 * 2 = 1120000 ticks, or 112 ms. The expected time of a single record is always a
    // known one.
    const int64_t limit = m_counterFrequency / 1000 * int64_t{expected} * 2;
    t0 = zt::win::performanceCounter();
    bool driverError = false;
    for (;;) {
        const int32_t st = api.GetAcquisitionStatus(m_handle);
        if (st < 0) {
            EndWithDriverError(st);
            driverError = true;
            break;
        }
        if (st == DREVIK_STATUS_COMPLETE)
            break;
        if ((m_requestFlags.load() & kRequestAbort) || IsSet(m_quitEvent)) {
            // After an abort in the first loop only the board action is repeated, as AbortCapture
            // has already made its marks and requests.
            if (!aborted)
                AbortCapture();
            else
                api.ExecuteAction(m_handle, DREVIK_ACTION_ABORT);
            break;
        }
        // Only asks for the abort; the next pass carries it out, unless the record is complete by
        // then.
        if (m_abortOnOverrun.load() && zt::win::performanceCounter() - t0 > limit)
            m_requestFlags.fetch_or(kRequestAbort);
        zt::win::sleep(0);
    }
    CloseAbortDialog();
    return !driverError;
}

bool IDirectZentravControl::WaitMultipleRecords()
{
    const DrevikFunctions& api = DrevikApi();
    // Measures from the start over all records together. An abort does not leave the outer loop by
    // itself: passes go on until the driver reports completion or an error, so AbortCapture may
    // run more than once.
    const uint64_t start = zt::win::tickCount64();
    const uint32_t expected = m_expectedTime.load();
    int32_t st = api.GetAcquisitionStatus(m_handle);
    while (st != DREVIK_STATUS_COMPLETE) {
        if (st < 0) {
            EndWithDriverError(st);
            CloseAbortDialog();
            return false;
        }
        if ((m_requestFlags.load() & kRequestAbort) || IsSet(m_quitEvent)) {
            AbortCapture();
        } else {
            if (m_requestFlags.load() & kRequestForce) {
                // Force record after record until the capture is complete.
                bool aborted = false;
                for (;;) {
                    if ((m_requestFlags.load() & kRequestAbort) || IsSet(m_quitEvent)) {
                        AbortCapture();
                        aborted = true;
                        break;
                    }
                    api.ExecuteAction(m_handle, DREVIK_ACTION_FORCE_TRIGGER);
                    m_status.fetch_or(kStatusForced);
                    st = api.GetAcquisitionStatus(m_handle);
                    // Completion or a negative status leaves this loop; the outer one tells the
                    // two apart.
                    if (st <= DREVIK_STATUS_COMPLETE)
                        break;
                }
                // An abort ends the wait, whatever the settings: the reconfiguration it asks for
                // is the next capture's, and must not queue one.
                if (aborted)
                    st = api.GetAcquisitionStatus(m_handle);
                if (aborted || st <= DREVIK_STATUS_COMPLETE)
                    continue;
            }
            // The current capture is hurried to its end by forcing, and one with the new settings
            // is queued behind it.
            if (ConfigurationChanged()) {
                m_requestFlags.fetch_or(kRequestForce);
                m_captureEvent.set();
            }
            // An unknown expected time means no limit, as the records may wait for their triggers
            // for as long as it takes.
            if (expected != kUnknownTime && zt::win::tickCount64() - start > expected) {
                m_requestFlags.fetch_or(kRequestForce);
                m_status.fetch_or(kStatusTimedOut);
            } else {
                zt::win::sleep(1);
            }
        }
        st = api.GetAcquisitionStatus(m_handle);
    }
    CloseAbortDialog();
    m_status.fetch_or(kStatusCompleted);
    m_captureDosTime.store(zt::win::dosDateTimeNow());
    return true;
}

void IDirectZentravControl::SetAbortDialogUp(bool up)
{
    zt::win::CriticalSectionLock lk(m_requestLock);
    m_abortDialogUp.store(up);
}

// Test and close share the request lock with SetAbortDialogUp, so the window cannot be reported up
// or down between them.
void IDirectZentravControl::CloseAbortDialog()
{
    zt::win::CriticalSectionLock lk(m_requestLock);
    if (!m_abortDialogUp.load())
        return;
    m_abortDialog->Close();
}

// ---- configuration -----------------------------------------------------------------------------

std::vector<std::shared_ptr<IDirectVornBuffer>> IDirectZentravControl::ModeBuffers(bool withZooms) const
{
    // Walks the channels that the pending mode uses: with 4 channels on one board and mode 2 the
    // step is 2, which gives indices 0 and 2. The shared copies let callers work on the buffers
    // without holding the list lock.
    const uint32_t mode = m_pending->GetMode();
    const uint32_t channels = m_info.channels;
    const uint32_t step = ComputeChannelIncrement(mode, m_info.boards, channels);
    std::vector<std::shared_ptr<IDirectVornBuffer>> out;
    std::lock_guard lk(m_buffersMutex);
    for (uint32_t i = 0; i < channels && i < m_buffers.channels.size(); i += step) {
        if (m_buffers.channels[i])
            out.push_back(m_buffers.channels[i]);
        if (withZooms)
            for (const auto& list : m_buffers.zooms)
                if (i < list.size() && list[i])
                    out.push_back(list[i]);
    }
    return out;
}

bool IDirectZentravControl::ApplyConfiguration()
{
    IZTCaptureServices& services = ZTGetCaptureServices();
    if (m_abortDialog) {
        m_abortDialog->SetOptions(services.GetNoDialog() ? ZTAbortDialog::kDoNotAskThisMode : 0u);
        m_abortDialog->SetAlwaysAbort(services.GetAlwaysAbort() ? 1 : 0);
        m_abortDialog->ClearOptionBits(ZTAbortDialog::kDoNotAskThisAcquisition);
    }
    // Nothing to send. All requests made before this start are dropped, a force or abort included,
    // and the status begins anew.
    if (!(m_requestFlags.load() & kRequestReconfigure) && m_pending->Equals(*m_active)) {
        m_requestFlags.store(0);
        m_status.store(kStatusApplied);
        for (auto& b : ModeBuffers(true))
            b->Invalidate();
        return true;
    }
    if (!Commit()) {
        // The reconfigure request goes too, but as long as pending differs from active the next
        // capture tries the commit again.
        m_requestFlags.store(0);
        m_status.store(kStatusApplyFailed);
        return false;
    }
    m_bytesPerSample.store(m_active->GetBytesPerSample());
    // An abort that came before or during the commit has to end the capture about to start, so
    // that bit survives, except on a first apply.
    if (m_firstApply.load())
        m_requestFlags.store(0);
    else
        m_requestFlags.fetch_and(kRequestAbort);
    m_status.store(0);

    const auto buffers = ModeBuffers(true);
    if (!buffers.empty()) {
        // All buffers of the mode get one sequence, so that a single capture answers them
        // together, including those that a mode change has just brought in. It comes from channel
        // index 0, or from the first buffer of the list when that slot is empty.
        std::shared_ptr<IDirectVornBuffer> first;
        GetChannelBuffer(0, first);
        const int64_t sequence = first ? first->GetRequestedSequence() : buffers.front()->GetRequestedSequence();
        for (auto& b : buffers) {
            b->RequestFromCapture(sequence);
            b->Invalidate();
        }
    }

    const uint32_t expected = ComputeExpectedCaptureTime(m_active->GetSampleIntervalNs(), m_active->GetPostTriggerSize(),
                                                         m_active->GetRecordCount(), m_active->GetTriggerTimeout());
    m_expectedTime.store(expected);
    if (m_abortDialog) {
        // Under the request lock: a showing window's presenter is called only there.
        zt::win::CriticalSectionLock lk(m_requestLock);
        // Milliseconds rounded to tenths of a second: 1288 gives 1338 / 100 = 13.
        m_abortDialog->SetTotalTime(expected == kUnknownTime ? ZTAbortDialog::kTotalUnknown
                                                         : static_cast<int32_t>((int64_t{expected} + 50) / 100),
                                0);
    }
    // Reached after a successful commit only, so a failed one leaves the first apply still to be
    // done.
    m_firstApply.store(false);
    AllocateStagingBuffers();

    // Counted in samples and in 128 bits, because the product of a 32-bit count and a 64-bit size
    // can exceed 64 bits.
    const __int128 need = __int128(m_active->GetRecordCount()) * m_active->GetSegmentSize();
    m_deepMemory.store(need > __int128(m_memoryLimit.load()));
    m_status.fetch_or(kStatusApplied);
    return true;
}

bool IDirectZentravControl::Commit()
{
    const DrevikFunctions& api = DrevikApi();
    m_work->CopyFrom(*m_pending);
    const uint32_t tries = std::max<uint32_t>(m_info.channels, 1);
    // A try is the last when the driver kept the acquisition block as sent and pending still
    // equals the work copy. Otherwise a fresh copy is taken for the next try, which is how a
    // setting changed during the writes is noticed.
    for (uint32_t attempt = 0; attempt < tries; ++attempt) {
        bool kept = true;
        int32_t rc = 0;
        {
            ZTBoardConfigLock lock(*m_work);
            // The acquisition block travels as a copy (the snapshot hands out no address of it);
            // a change the driver makes to it counts as a value it did not keep.
            DrevikAcquisitionConfig acq = m_work->GetAcquisition();
            acq.size = sizeof acq;
            acq.field100 = 16;
            const DrevikAcquisitionConfig sent = acq;
            rc = api.WriteConfig(m_handle, DREVIK_CFG_ACQUISITION, &acq);
            if (rc >= 0 && std::memcmp(&acq, &sent, sizeof acq) != 0)
                kept = false;
            // Driver channels count from 1 and follow the step of the mode: with 4 channels on one
            // board and mode 2, blocks 1 and 3 are written. The first refusal skips all further
            // writes and the commit action.
            const uint32_t step = ComputeChannelIncrement(acq.mode, m_info.boards, m_info.channels);
            for (uint32_t n = 1; rc >= 0 && n <= m_info.channels; n += step) {
                DrevikChannelConfig* c = m_work->ChannelBlock(n);
                if (!c)
                    break;
                c->size = sizeof *c;
                c->channel = n;
                rc = api.WriteConfig(m_handle, DREVIK_CFG_CHANNEL, c);
            }
            for (uint32_t n = 1; rc >= 0 && n <= m_info.triggerEngines; ++n) {
                DrevikTriggerConfig* t = m_work->TriggerBlock(n);
                if (!t)
                    break;
                t->size = sizeof *t;
                t->engine = n;
                rc = api.WriteConfig(m_handle, DREVIK_CFG_TRIGGER, t);
            }
            if (rc >= 0)
                rc = api.ExecuteAction(m_handle, DREVIK_ACTION_COMMIT);
        }
        if (rc < 0) {
            const int32_t unread = m_unreadStatus.load();
            ReportDriverError(unread < 0 ? unread : rc);
            return false;
        }
        if (kept && m_pending->Equals(*m_work))
            break;
        m_work->CopyFrom(*m_pending);
    }
    // Active is what was written (the pending snapshot as the last try took it). A change the user
    // makes from here on stays pending, so that the next capture commits it instead of losing it
    // to the read-back.
    m_active->CopyFrom(*m_work);
    // The commit stands even when the read-back fails.
    if (m_active->ReadFromDriver(m_handle))
        m_unreadStatus.store(DREVIK_OK);
    // The read-back may differ from what was sent. Pending takes it over only while it still
    // equals the work copy, which leaves both snapshots alike and the next capture with nothing to
    // commit.
    m_pending->CopyFromIfEquals(*m_active, *m_work);
    return true;
}

uint32_t IDirectZentravControl::BoundContinuousPause(uint32_t delayMs, double intervalNs, int64_t samplesPerRecord,
                                                     uint32_t records)
{
    // The smaller of the delay and the capture's own length: 1000000 samples at 10 ns are 10 ms,
    // so a delay of 50 becomes 10 and one of 5 stays. A negative size counts as 0. The comparison
    // comes before the conversion, so a very long capture cannot overflow the result.
    const double ms = intervalNs * double(std::max<int64_t>(samplesPerRecord, 0)) * double(records) / 1e6;
    if (!(ms >= 0.0)) // not a number: no pause
        return 0;
    return ms >= double(delayMs) ? delayMs : static_cast<uint32_t>(ms);
}

uint32_t IDirectZentravControl::ComputeExpectedCaptureTime(long double intervalNs, int64_t depth, uint32_t records,
                                                           uint32_t timeoutUs)
{
    // One record of 1000000 samples at 10 ns takes 10 ms, which is rounded up to 56. For 100
    // records with a timeout of 5000 us it is (10 + 5) * 100 = 1500, rounded up to 1512. The
    // timeout counts in whole milliseconds, so less than 1000 us adds nothing, and for a single
    // record it is ignored.
    long double t = intervalNs * static_cast<long double>(depth) / 1e6L; // ms
    if (records > 1) {
        if (timeoutUs == kUnknownTime)
            return kUnknownTime;
        t = (t + static_cast<long double>(timeoutUs / 1000)) * static_cast<long double>(records);
    }
    // Written this way round so that a value that is not a number becomes 0 like a negative one.
    if (!(t > 0))
        t = 0;
    const long double ms = std::ceil(t);
    // Compared before the conversion, which could not hold a huge value. The second limit below is
    // needed because rounding up can pass the largest known time again.
    if (ms >= static_cast<long double>(kLargestKnownTime))
        return kLargestKnownTime;
    const int64_t rounded = RoundUp(static_cast<int64_t>(ms), 56);
    return static_cast<uint32_t>(std::min<int64_t>(rounded, kLargestKnownTime));
}

int64_t IDirectZentravControl::RoundUp(int64_t value, int64_t multiple)
{
    // Also keeps the division below from a zero divisor. For values from 0: 57 with a multiple of
    // 56 gives 112, and 56 stays 56.
    if (multiple <= 0)
        return value;
    const int64_t rest = value % multiple;
    return rest == 0 ? value : value + (multiple - rest);
}

// ---- control lock ------------------------------------------------------------------------------

bool IDirectZentravControl::Lock(uint32_t flags) { return m_lock.Lock(flags, zt::win::INFINITE, m_quitEvent); }

// False when the time is up or the control is quitting, so a caller must be ready to go without
// the lock.
bool IDirectZentravControl::TryLockShared(uint32_t timeoutMs) { return m_lock.Lock(kLockShared, timeoutMs, m_quitEvent); }

bool IDirectZentravControl::Unlock(uint32_t flags) { return m_lock.Unlock(flags); }

// ---- channels and records ----------------------------------------------------------------------

uint32_t IDirectZentravControl::ComputeChannelIncrement(uint32_t mode, uint32_t boardCount, uint32_t channelCount)
{
    // The low four bits of the mode are the number of channels in use, with 0 taken as 1. Four
    // channels on one board with mode 2 give a step of 2. The lower bound of 1 matters to callers
    // that loop by this step, as a step of 0 would not end.
    const uint32_t modeChannels = (mode & 0xF) ? (mode & 0xF) : 1;
    const uint32_t boards = boardCount ? boardCount : 1;
    return std::max<uint32_t>(channelCount / boards / modeChannels, 1);
}

bool IDirectZentravControl::IsChannelActive(uint32_t channel, uint32_t modeChannels) const
{
    // Channels count from 1: with 4 channels on one board and 2 in use, 1 and 3 are active.
    if (channel < 1 || channel > m_info.channels)
        return false;
    const uint32_t step = ComputeChannelIncrement(modeChannels, m_info.boards, m_info.channels);
    return (channel - 1) % step == 0;
}

void IDirectZentravControl::UpdateMaxRecordCount()
{
    // Every record costs its samples plus an overhead given in bytes. With 64 bytes at 2 bytes per
    // sample, a segment of 1000 takes 1032 samples, and a memory of 1032000 holds 1000 records.
    uint32_t overheadBytes = 0;
    if (DrevikApi().ReadConfig(m_handle, DREVIK_CFG_RECORD_OVERHEAD, DREVIK_SEL_RECORD_OVERHEAD, &overheadBytes) < 0)
        overheadBytes = 64;
    const uint32_t bytesPerSample = std::max<uint32_t>(m_pending->GetBytesPerSample(), 1);
    const int64_t overhead = overheadBytes / bytesPerSample;
    const int64_t perRecord = m_pending->GetSegmentSize() + overhead;
    const int64_t memory = m_pending->GetMemoryPerChannel();
    const int64_t fit = perRecord > 0 ? memory / perRecord : 0;
    // The fitting count may be 0 and is kept as it is, while the limit used for setting is at
    // least 1.
    const uint32_t fitting = static_cast<uint32_t>(std::clamp<int64_t>(fit, 0, kNoLimitRecords));
    m_fittingRecordCount.store(fitting);
    const uint32_t records = std::max<uint32_t>(fitting, 1);
    if (records != m_maxRecordCount.load()) {
        m_maxRecordCount.store(records);
        // Sets the present count again so that a lowered limit cuts it down.
        SetRecordCount(m_pending->GetRecordCount());
    }
}

bool IDirectZentravControl::SetRecordCount(uint32_t count)
{
    // An out-of-range count is brought to the nearest limit and still set; false tells the caller
    // that it was changed.
    bool ok = true;
    const uint32_t largest = m_maxRecordCount.load();
    if (count > largest) {
        count = largest;
        ok = false;
    } else if (count < 1) {
        count = 1;
        ok = false;
    }
    m_pending->SetRecordCount(count);
    return ok;
}

void IDirectZentravControl::SetChannelInvert(uint32_t invert, uint32_t channelIndex)
{
    // The index counts from 0 here, whereas the offset calls further down take channels from 1. An
    // index out of range is ignored.
    if (channelIndex < m_info.channels)
        m_pending->SetChannelInvert(channelIndex, invert);
}

uint32_t IDirectZentravControl::GetChannelInvert(uint32_t channelIndex) const
{
    return m_pending->GetChannelInvert(channelIndex);
}

// Like the other configuration setters this changes the pending snapshot alone; the board gets the
// value with the next commit.
void IDirectZentravControl::SetSuperResFactor(uint32_t factor) { m_pending->SetSuperResFactor(factor); }

void IDirectZentravControl::SetReferenceClock(bool on) { m_pending->SetReferenceClock(on); }

void IDirectZentravControl::SetPowerOn(bool on) { m_pending->SetPowerOn(on); }

bool IDirectZentravControl::IsPowerOn() const { return m_pending->IsPowerOn(); }

// Tells how the last commit left the board, not what has been chosen since; IsPowerOn above reads
// the pending choice.
bool IDirectZentravControl::IsSuperResOn() const { return m_active->GetSuperResFactor() > 1; }

long double IDirectZentravControl::GetSampleIntervalNs() const
{
    // 2 ns with a factor of 4 gives 8 ns. The timing of the capture itself uses the snapshot's
    // interval without this factor.
    return static_cast<long double>(m_active->GetSampleIntervalNs()) * m_active->GetSuperResFactor();
}

int64_t IDirectZentravControl::GetMemorySize() const { return m_active->GetSystemInfo().memorySamples; }

void IDirectZentravControl::SetChannelDcOffset(uint32_t channel, int32_t value)
{
    if (channel >= 1 && channel <= m_info.channels)
        m_pending->SetChannelDcOffset(channel, value);
}

// The committed offset; GetChannelDcOffset gives the pending one, and the two differ until the
// next commit. Both answer 0 for a channel that does not exist.
int32_t IDirectZentravControl::GetActiveChannelDcOffset(uint32_t channel) const
{
    if (channel < 1 || channel > m_info.channels)
        return 0;
    return m_active->GetChannelDcOffset(channel);
}

int32_t IDirectZentravControl::GetChannelDcOffset(uint32_t channel) const
{
    if (channel < 1 || channel > m_info.channels)
        return 0;
    return m_pending->GetChannelDcOffset(channel);
}

int32_t IDirectZentravControl::GetTriggerLevel(uint32_t engine) const
{
    // Engines count from 0 here and from 1 in the snapshot. A missing engine gives 0, which cannot
    // be told from a level of 0.
    DrevikTriggerConfig t{};
    return engine < m_info.triggerEngines && m_active->GetTrigger(engine + 1, t) ? t.level : 0;
}

int32_t IDirectZentravControl::GetTriggerSource(uint32_t engine) const
{
    DrevikTriggerConfig t{};
    return engine < m_info.triggerEngines && m_active->GetTrigger(engine + 1, t) ? t.source : 0;
}

int64_t IDirectZentravControl::GetMemoryLimit() const { return m_memoryLimit.load(); }

// ---- buffers -----------------------------------------------------------------------------------

int IDirectZentravControl::GetChannelBuffer(uint32_t channelIndex, std::shared_ptr<IDirectVornBuffer>& buffer) const
{
    // Answers 0 on success and 1 for an index out of range, which leaves the caller's pointer as
    // it was. An empty slot is also a success, so the pointer needs its own test.
    std::lock_guard lk(m_buffersMutex);
    if (channelIndex >= m_buffers.channels.size())
        return 1;
    buffer = m_buffers.channels[channelIndex];
    return 0;
}

const ZTZoomCondition* IDirectZentravControl::GetZoomCondition(uint32_t index) const
{
    // The conditions are made once in the constructor and later changed in place, so this pointer
    // holds as long as the control. Its values can change at any time: read them through
    // ReadZoomCondition, which copies under the zoom lock.
    return index < kZoomWindows ? m_zoomConditions[index].get() : nullptr;
}

bool IDirectZentravControl::SetZoomCondition(uint32_t index, const ZTZoomCondition& condition)
{
    if (index >= kZoomWindows)
        return false;
    std::lock_guard lk(m_zoomMutex);
    // Copied into the existing object rather than replacing it, as zoom buffers keep a pointer to
    // it.
    m_zoomConditions[index]->CopyFrom(condition);
    return true;
}

bool IDirectZentravControl::CopyZoomCondition(uint32_t index, ZTZoomCondition& destination) const
{
    if (index >= kZoomWindows)
        return false;
    std::lock_guard lk(m_zoomMutex);
    destination.CopyFrom(*m_zoomConditions[index]);
    return true;
}

ZTZoomCondition IDirectZentravControl::ReadZoomCondition(const ZTZoomCondition& live) const
{
    std::lock_guard lk(m_zoomMutex);
    return live;
}

std::shared_ptr<IDirectVornBuffer> IDirectZentravControl::GetZoomBuffer(uint32_t channel, uint32_t zoomIndex) const
{
    // The channel counts from 1 and the zoom window from 0. Null stands for a bad number as well
    // as for a buffer not made yet.
    std::lock_guard lk(m_buffersMutex);
    if (zoomIndex >= kZoomWindows || channel < 1 || channel > m_buffers.zooms[zoomIndex].size())
        return nullptr;
    return m_buffers.zooms[zoomIndex][channel - 1];
}

void IDirectZentravControl::CreateZoomBuffer(uint32_t zoomIndex, uint32_t channel)
{
    if (zoomIndex >= kZoomWindows || channel < 1 || channel > m_info.channels)
        return;
    {
        std::lock_guard lk(m_buffersMutex);
        if (m_buffers.zooms[zoomIndex][channel - 1])
            return;
    }
    // Made without the list lock, so another thread may fill the slot meanwhile; hence the second
    // look at it below.
    auto buffer = ZTGetChannelBufferFactory().CreateBoardBuffer(*this, channel - 1, m_zoomConditions[zoomIndex].get());
    std::lock_guard lk(m_buffersMutex);
    auto& slot = m_buffers.zooms[zoomIndex][channel - 1];
    if (!slot)
        slot = std::move(buffer);
    else if (buffer)
        buffer->StopThread(); // made twice at the same time: the first one stays
}

void IDirectZentravControl::DeleteZoomBuffers()
{
    // Must stand before the lock guard: locals go in reverse order, so the mutex is free again
    // before this set stops its workers.
    BufferSet gone; // stops them outside the list lock
    std::lock_guard lk(m_buffersMutex);
    for (uint32_t z = 0; z < kZoomWindows; ++z) {
        gone.zooms[z] = std::move(m_buffers.zooms[z]);
        // Gives the moved-from list its empty slots back, as CreateZoomBuffer indexes it without
        // checking its size.
        m_buffers.zooms[z].assign(m_info.channels, nullptr);
    }
}

void IDirectZentravControl::EndFetch()
{
    // Counts down but not below 0, so an extra call cannot upset the count that IsAtRest and the
    // destructor look at. A failed exchange reloads v, and the new value is worked out again.
    int32_t v = m_fetches.load();
    while (!m_fetches.compare_exchange_weak(v, v > 0 ? v - 1 : 0)) {
    }
}

bool IDirectZentravControl::LockModeBuffers(uint32_t flags, uint32_t timeoutMs)
{
    // All or nothing: when one buffer refuses, those locked before it are released in reverse
    // order. The timeout applies to each buffer in turn, so the whole call may take several times
    // as long. Zoom buffers are not included.
    auto buffers = ModeBuffers(false);
    for (size_t i = 0; i < buffers.size(); ++i) {
        if (!buffers[i]->Lock(flags, timeoutMs)) {
            while (i-- > 0)
                buffers[i]->Unlock(flags);
            return false;
        }
    }
    return true;
}

void IDirectZentravControl::UnlockModeBuffers(uint32_t flags)
{
    // Works out the list again from the pending mode, so the mode has to stay the same between
    // LockModeBuffers and this call.
    for (auto& b : ModeBuffers(false))
        b->Unlock(flags);
}

// ---- small getters -----------------------------------------------------------------------------

bool IDirectZentravControl::IsChannelOffsetAvailable(float* low, float* high) const
{
    // The range is written whether or not offsets are available; a null pointer skips that end.
    if (low)
        *low = m_offsetLow;
    if (high)
        *high = m_offsetHigh;
    return m_channelOffsetAvailable;
}

// Reads the pending choice, whereas the four getters after it answer from the active snapshot.
bool IDirectZentravControl::IsReferenceClock() const { return m_pending->IsReferenceClock(); }
uint32_t IDirectZentravControl::GetActiveRecordCount() const { return m_active->GetRecordCount(); }
double IDirectZentravControl::GetTimeStampTick() const { return m_active->GetTimeStampTick(); }
uint32_t IDirectZentravControl::GetTimeStampBits() const { return m_active->GetTimeStampBits(); }
int64_t IDirectZentravControl::GetSoftwareTriggerWait() const { return m_active->GetSoftwareTriggerWait(); }
// Without an owner this is 0 too, so the result alone does not show that there is an owner.
uint32_t IDirectZentravControl::GetSlotNumber() const { return m_owner ? m_owner->GetSlotNumber() : 0; }
int64_t IDirectZentravControl::GetTransferPieceSize() const { return ZTGetCaptureServices().GetTransferPieceSize(); }
bool IDirectZentravControl::IsRearmInThread() const { return ZTGetCaptureServices().IsRearmInThread(); }
