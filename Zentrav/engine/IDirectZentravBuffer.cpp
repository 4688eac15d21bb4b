#include "engine/IDirectZentravBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brindex.h"
#include "com/bstr.h"
#include "com/create.h"
#include "drevik.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "engine/ZTZoomCondition.h"
#include "vornids.h"
#include "win/wait.h"

using zt::win::INFINITE;
using zt::win::WaitResult;

namespace {

// Half away from zero. The model's RoundToInt64 does the same, but the engine library is linked
// before the model's, so the buffer keeps its own copy under another name.
int64_t RoundHalfAway(double x) { return static_cast<int64_t>(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5)); }

// How long UpdateNow waits for the buffer and the control before it leaves the fetch to the worker.
constexpr uint32_t kUpdateNowWaitMs = 50;
constexpr const char kSavedComment[] = "Saved from Zentrav for Windows";

bool IsSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).isObject(0); }

// What the data object holds now: a fetch that finds the shape it needs keeps the memory.
struct DataShape {
    int32_t records = 0;
    int16_t vpp = 0;
    int64_t size = 0;
};

DataShape ShapeOf(IVornBuffer& data)
{
    DataShape shape;
    data.get_Records(&shape.records);
    data.get_MultiSampleCount(&shape.vpp);
    data.get_Size(&shape.size);
    return shape;
}

int32_t CeilLog2(uint32_t f)
{
    int32_t bits = 0;
    while ((uint64_t{1} << bits) < f)
        ++bits;
    return bits;
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

IDirectZentravBuffer::IDirectZentravBuffer()
{
    CreateDataObject();
}

IDirectZentravBuffer::IDirectZentravBuffer(IDirectZentravControl& control, uint32_t channelIndex,
                                           const ZTZoomCondition* zoom)
    : m_zoom(zoom)
{
    CreateDataObject();
    m_control = &control;
    m_channelNumber = static_cast<uint16_t>(channelIndex + 1);
    const ZTBoardConfig& pending = control.GetPendingConfig();
    m_info.samplesPerRecord = pending.GetPostTriggerSize();
    m_info.sampleOffset = pending.GetSampleOffset();
    m_info.sampleBits = static_cast<int32_t>(pending.GetSampleBits());
    m_info.resolution = pending.GetSampleResolution();
    m_info.bytesPerSample = 4;
    m_info.sampleInterval = RoundHalfAway(static_cast<double>(control.GetSampleIntervalNs() * 1000.0L));
    m_info.recordCount = 1;
    m_info.captureDosTime = 0;
    m_info.impedCoupling = 1;
    m_info.trigConfig = kDefaultTrigConfig;
    m_info.multiSampleCount = 1;
}

IDirectZentravBuffer::IDirectZentravBuffer(const std::string& path, int32_t firstRecord, int32_t recordCount,
                                           int32_t pre, int32_t post)
    : m_fileFed(true)
{
    if (CreateDataObject())
        m_loaded = LoadSignalFile(path, firstRecord, recordCount, pre, post);
}

IDirectZentravBuffer::~IDirectZentravBuffer()
{
    StopThread();
    m_data = nullptr;
}

void IDirectZentravBuffer::OnCreated()
{
    if (!m_data)
        return; // without a data object the buffer has no worker
    if (m_control || (m_fileFed && m_loaded))
        StartWorker();
}

bool IDirectZentravBuffer::CreateDataObject()
{
    ComPtr<IVornBuffer> data;
    if (FAILED(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, data.putVoid())) ||
        !data)
        return false;
    data->put_Type(dtInt32);
    if (TakeChannelMutex()) {
        if (m_link)
            data->put_Name(zt::com::bstrFromLatin1(m_link->GetName()).get());
        ReleaseChannelMutex();
    }
    data->put_Comment(zt::com::bstrFromLatin1(kSavedComment).get());
    m_data = data;
    m_info.sampleBits = 12;
    m_info.bytesPerSample = 4;
    m_info.recordCount = 1;
    m_info.samplesPerRecord = 0;
    m_info.resolution = 1024;
    m_info.scale = 1.0;
    m_info.impedCoupling = 1;
    m_info.trigConfig = kDefaultTrigConfig;
    m_info.multiSampleCount = 1;
    m_info.captureDosTime = 0;
    m_info.sampleData = nullptr;
    m_info.timeStampsPresent = 0;
    m_info.timeStamps = nullptr;
    return true;
}

// ---- channel -----------------------------------------------------------------------------------

bool IDirectZentravBuffer::TakeChannelMutex()
{
    return m_channelMutex.valid() && zt::win::waitOne(m_channelMutex, INFINITE).acquired();
}

void IDirectZentravBuffer::ReleaseChannelMutex() { m_channelMutex.release(); }

void IDirectZentravBuffer::SetChannelLink(IZTChannelLink* link)
{
    if (!TakeChannelMutex())
        return;
    m_link = link;
    if (link && m_data)
        m_data->put_Name(zt::com::bstrFromLatin1(link->GetName()).get());
    ReleaseChannelMutex();
}

void IDirectZentravBuffer::SetColor(uint32_t color)
{
    if (m_data)
        m_data->put_Color(color);
}

void IDirectZentravBuffer::SetName(const std::string& name)
{
    if (m_data)
        m_data->put_Name(zt::com::bstrFromLatin1(name).get());
}

// ---- worker ------------------------------------------------------------------------------------

// The free-threaded apartment only counts entries on this platform, so the worker needs no
// apartment of its own and cannot fail to join one.
bool IDirectZentravBuffer::RunCycle()
{
    if (TakeChannelMutex()) {
        if (m_link && m_link->IsAutoSaving())
            m_link->PostAutoSaveStatus(IZTChannelLink::kStatusWaiting);
        ReleaseChannelMutex();
    }
    if (!WaitForWork())
        return false;
    SaveHeldRecord();
    if (!WaitForSources())
        return false;
    // An auto-saving channel keeps what it fetched until it is written: its buffer shared (so an
    // UpdateNow cannot fetch into it) and, for deep memory, whose save reads the board again, the
    // control shared too (so no capture can replace the one the fetch saw).
    m_holdForSave = false;
    if (TakeChannelMutex()) {
        m_holdForSave = m_link && m_link->IsAutoSaving();
        ReleaseChannelMutex();
    }
    if (!Process()) {
        ReleaseSaveHold();
        return false;
    }
    // Only a capture that this buffer has not saved before is a new record: a pass woken by an
    // update, a record selection or the transfer event moves none.
    if (m_heldBuffer && m_movedSerial.load() > m_savedSerial)
        SaveAutoSaveRecord();
    ReleaseSaveHold();
    return true;
}

void IDirectZentravBuffer::SaveHeldRecord()
{
    // A sequence started after this buffer fetched its last capture, but whose first record that
    // capture is (a channel started a moment after another, the capture ending in between): it is
    // written now, before the next fetch replaces it.
    bool saving = false;
    if (TakeChannelMutex()) {
        saving = m_link && m_link->IsAutoSaving();
        ReleaseChannelMutex();
    }
    if (!saving || m_movedSerial.load() <= m_savedSerial || !Lock(kLockShared, INFINITE))
        return;
    m_heldBuffer = true;
    // Decimated data are saved from the board: only while it still holds the capture they show.
    if (m_decimated.load() && m_control) {
        m_heldControl = m_control->Lock(IDirectZentravControl::kLockShared);
        if (!m_heldControl || m_control->GetCaptureSerial() != m_movedSerial.load()) {
            ReleaseSaveHold();
            return;
        }
    }
    if (m_movedSerial.load() > m_savedSerial)
        SaveAutoSaveRecord();
    ReleaseSaveHold();
}

void IDirectZentravBuffer::ReleaseSaveHold()
{
    if (m_heldControl && m_control)
        m_control->Unlock(IDirectZentravControl::kLockShared);
    if (m_heldBuffer)
        Unlock(kLockShared);
    m_heldControl = false;
    m_heldBuffer = false;
    m_holdForSave = false;
}

void IDirectZentravBuffer::SaveAutoSaveRecord()
{
    ZTAutoSaveRecord record;
    record.capture = m_movedSerial.load();
    bool taken = false;
    if (TakeChannelMutex()) {
        taken = m_link && m_link->TakeAutoSaveRecord(&record);
        ReleaseChannelMutex();
    }
    if (!taken)
        return;
    // Taken is saved, whatever the write gives: never a second file of one capture.
    m_savedSerial = record.capture;
    record.values.deepMemory = IsDeepMemory();
    if (!record.pauses)
        ArmWhileWriting(true);
    // Written with the channel free: the user-interface thread takes the channel mutex without a
    // bound, and a large record takes a while.
    const bool written = SaveSignalFile(record.values, record.path, m_decimated.load(), false, false, false);
    ArmWhileWriting(false);
    ZTAutoSavePause pause;
    if (TakeChannelMutex()) {
        if (m_link)
            pause = m_link->ReportAutoSaveRecord(record, written);
        ReleaseChannelMutex();
    }
    ReleaseSaveHold();
    if (pause.ms > 0 && pause.stop.valid())
        zt::win::waitAny({m_quit, pause.stop}, pause.ms);
}

void IDirectZentravBuffer::ArmWhileWriting(bool on)
{
    // The next capture need not wait for the file: the buffer keeps its own copy of the data, and a
    // decimated record, saved from the board, keeps the control shared until it is written. It
    // must not run during a pause, whose record is the acquisition after it.
    zt::win::CriticalSectionLock lock(m_requestLock);
    m_armOnRequest.store(on);
    // A request that came since this cycle began is armed now.
    if (on && m_control && m_requested.load() != m_servedSequence)
        ArmCapture(m_requested.load());
}

zt::win::Event IDirectZentravBuffer::ArmCapture(int64_t sequence)
{
    // The control arms for any sequence other than its last. Once another channel of the board has
    // passed on a newer one, this buffer's sequence is old: passing it again (a worker woken by an
    // update, say) would arm one capture more than the refresh cycles asked for.
    if (sequence == m_armedSequence)
        return m_control->GetDoneEvent();
    m_armedSequence = sequence;
    return m_control->Request(sequence);
}

bool IDirectZentravBuffer::WaitForWork()
{
    const WaitResult r = zt::win::waitAny({m_quit, m_request, m_update}, INFINITE);
    if (!r.acquired() || r.index == 0)
        return false;
    m_update.reset();
    return true;
}

void IDirectZentravBuffer::SignalUpdate() { m_update.set(); }

void IDirectZentravBuffer::Invalidate() { m_lastFetched.store(0); }

bool IDirectZentravBuffer::RequestSources()
{
    if (!zt::win::waitOne(m_stateMutex, INFINITE).acquired())
        return false;
    m_sourceWaitList.assign(1, m_quit);
    {
        // With the requests held: one that arms its capture at once (m_armOnRequest) cannot come
        // between the sequence read and its request to the control, which would take it back.
        zt::win::CriticalSectionLock lock(m_requestLock);
        m_servedSequence = m_requested.load();
        // A buffer woken by an update before any refresh cycle asked it for a sequence still holds
        // its initial one: passing that on would arm a capture that no cycle requested. It fetches
        // what the board holds instead.
        constexpr int64_t kNeverRequested = -2;
        if (m_control && m_servedSequence != kNeverRequested)
            m_sourceWaitList.push_back(ArmCapture(m_servedSequence));
    }
    m_stateMutex.release();
    return true;
}

bool IDirectZentravBuffer::WaitForSources()
{
    m_fetchedAtPass = m_fetchedDone.load();
    for (;;) {
        if (!RequestSources())
            return false;
        std::vector<zt::win::Handle> sources;
        if (!zt::win::waitOne(m_stateMutex, INFINITE).acquired())
            return false;
        sources.assign(m_sourceWaitList.begin() + 1, m_sourceWaitList.end());
        m_stateMutex.release();
        // The board already holds newer data than this buffer fetched (a capture ended between the
        // last fetch and this request): they answer the request at once, as no other capture may
        // come.
        if (m_control && m_control->GetDoneCount() > m_fetchedDone.load())
            return !IsSet(m_quit);
        if (sources.empty())
            return !IsSet(m_quit);
        for (;;) {
            const WaitResult r = zt::win::waitAll(sources, kLockSliceMs);
            if (IsSet(m_quit))
                return false;
            if (r.kind == WaitResult::Kind::Object)
                return true;
            if (!r.timedOut())
                return false;
            // A newer request replaces the one waited for. A cycle woken by an update waits for a
            // capture of a sequence already passed on, which only a new sequence arms: One Shot,
            // for one, starts the capture that the refresh cycle's next request arms.
            if (m_requested.load() != m_servedSequence)
                break;
        }
    }
}

bool IDirectZentravBuffer::Process()
{
    if (m_control)
        FetchFromBoard();
    // A sequence requested while this cycle waited for a capture is served by that capture when
    // it is the newest the board held at that request: in single-shot capture nothing newer ever
    // comes for it. Older data, or a pass that waited for no capture (woken by an update), leave
    // its ready event clear, and the request's own cycle follows: a capture that request armed
    // may be on its way. A request so answered is served: it arms no capture of its own. Arming
    // one would start the next capture while another channel of the board may not yet have
    // fetched this one, which it would then never show.
    // An auto-saving channel always waits for its own cycle: the request arms the next capture,
    // and a ready given for data it has already saved lets the refresh cycle arm one more before
    // this channel has fetched that one.
    zt::win::CriticalSectionLock lock(m_requestLock);
    const int64_t requested = m_requested.load();
    if (requested == m_servedSequence) {
        m_ready.set();
    } else if (m_control && !m_holdForSave && m_fetchedDone.load() > m_fetchedAtPass &&
               m_fetchedDone.load() >= m_doneAtRequest) {
        m_servedSequence = requested;
        m_armedSequence = requested;
        m_request.reset();
        m_ready.set();
    }
    return true;
}

bool IDirectZentravBuffer::HoldsNewestCapture() const
{
    return m_control && m_fetchedDone.load() == m_control->GetDoneCount();
}

void IDirectZentravBuffer::RequestFromCapture(int64_t sequence)
{
    // A worker that comes to this request late, after the refresh cycle has asked the board for a
    // newer sequence, would otherwise arm the control again with this one: a capture nobody asked
    // for, started while other channels may still be fetching the last.
    zt::win::CriticalSectionLock lock(m_requestLock);
    m_armedSequence = sequence;
    Request(sequence);
}

void IDirectZentravBuffer::OnNewRequest(int64_t sequence)
{
    m_doneAtRequest = m_control ? m_control->GetDoneCount() : 0;
    if (m_control && m_armOnRequest.load())
        ArmCapture(sequence);
}

void IDirectZentravBuffer::UpdateNow()
{
    SignalUpdate();
    if (!m_control) {
        m_ready.set();
        return;
    }
    // A capture waiting for its trigger holds the control: then the worker fetches once it is done.
    m_control->BeginFetch();
    if (!Lock(kLockExclusive, kUpdateNowWaitMs)) {
        m_control->EndFetch();
        return;
    }
    if (!m_control->TryLockShared(kUpdateNowWaitMs)) {
        Unlock(kLockExclusive);
        m_control->EndFetch();
        return;
    }
    if (!FetchLocked())
        Empty();
    m_control->Unlock(IDirectZentravControl::kLockShared);
    Unlock(kLockExclusive);
    m_control->EndFetch();
    m_ready.set();
}

// ---- fetching ----------------------------------------------------------------------------------

void IDirectZentravBuffer::PublishChanged()
{
    // The data object's change comes first: whoever sees the publication counted finds it there.
    if (m_data)
        m_data->BufferChanged();
    m_produced.store(m_requested.load());
    m_publications.fetch_add(1);
    m_neverPublished.store(false);
    m_dataValid.store(true);
}

void IDirectZentravBuffer::Empty()
{
    m_info.triggerIndex = 0;
    m_info.samplesPerRecord = 0;
    m_info.recordCount = 1;
    m_info.sampleData = nullptr;
    if (m_data) {
        m_data->put_Size(0);
        m_data->put_Records(1);
        // Caches keyed by the data identity must not answer for the data that were here.
        m_data->BufferChanged();
    }
}

bool IDirectZentravBuffer::FetchFromBoard()
{
    if (!m_control)
        return false;
    IDirectZentravControl& c = *m_control;
    c.BeginFetch();
    if (!Lock(kLockExclusive, INFINITE)) {
        c.EndFetch();
        return false;
    }
    const bool controlLocked = c.Lock(IDirectZentravControl::kLockShared);
    if (controlLocked)
        m_fetchedDone.store(c.GetDoneCount());
    const bool ok = controlLocked && FetchLocked();
    if (!ok)
        Empty();
    if (ok && m_holdForSave) {
        // Taken again while both are held, so nothing comes between the fetch and the save.
        m_heldBuffer = Lock(kLockShared, INFINITE);
        m_heldControl = m_heldBuffer && IsDeepMemory() && c.Lock(IDirectZentravControl::kLockShared);
    }
    if (controlLocked)
        c.Unlock(IDirectZentravControl::kLockShared);
    Unlock(kLockExclusive);
    c.EndFetch();
    return ok;
}

void IDirectZentravBuffer::WriteTimeStamps()
{
    if (!m_info.timeStampsPresent || !m_data)
        return;
    IDirectZentravControl& c = *m_control;
    const uint32_t count = c.GetTimeStampCount();
    m_data->put_TMBEventCount(count);
    m_data->put_TimeStampInc(c.GetActiveConfig().GetTimeStampTick());
    m_data->put_TmbCounterBits(static_cast<int32_t>(c.GetActiveConfig().GetTimeStampBits()));
    std::intptr_t address = 0;
    uint32_t bytes = 0;
    m_data->get_TMBData(&address);
    m_data->get_TMBDataByteSize(&bytes);
    m_info.timeStamps = reinterpret_cast<void*>(address);
    if (!address)
        return;
    // The array holds 8 bytes per record of the data object.
    if (uint64_t{count} * 8 > bytes || c.ReadTimeStamps(count, reinterpret_cast<void*>(address)) < 0)
        std::memset(reinterpret_cast<void*>(address), 0, bytes);
}

bool IDirectZentravBuffer::FetchLocked()
{
    IDirectZentravControl& c = *m_control;
    if (!m_data)
        return false;
    bool hasOwner = GetChannel(false) != nullptr;
    if (TakeChannelMutex()) {
        hasOwner = hasOwner || m_link != nullptr;
        ReleaseChannelMutex();
    }
    if ((c.GetStatus() & IDirectZentravControl::kStatusAborted) || !hasOwner)
        return false;
    const uint64_t serial = c.GetCaptureSerial();
    m_info.captureDosTime = c.GetCaptureDosTime();
    m_data->put_DateTime(m_info.captureDosTime);
    m_info.timeStampsPresent = c.AreTimeStampsPresent() ? 1 : 0;

    const ZTBoardConfig& active = c.GetActiveConfig();
    const uint32_t ch = m_channelNumber;
    if (!c.IsChannelActive(ch, active.GetMode()))
        return false;

    const uint32_t f = std::max<uint32_t>(active.GetSuperResFactor(), 1);
    m_info.invert = active.GetChannelInvert(ch - 1);
    m_info.sampleBits = static_cast<int32_t>(active.GetSampleBits()) + CeilLog2(f);
    m_info.resolution = active.GetSampleResolution() * static_cast<int32_t>(f);
    m_info.sampleOffset = active.GetSampleOffset() * static_cast<int32_t>(f);

    bool changed = false;
    int64_t first = 0, length = 0;
    uint32_t firstRecord = 1, count = 1;
    bool windowed = false; // goes through the record transfer
    if (c.IsDeepMemory() && !m_zoom) {
        const uint32_t records = std::max<uint32_t>(active.GetRecordCount(), 1);
        const uint32_t record = std::clamp<uint32_t>(m_selectedRecord.load(), 1, records);
        c.GetRecordWindow(ch, record);
        length = c.GetCommonLength();
        first = -c.GetCommonPreTrigger();
        if (length < c.GetMemoryLimit()) {
            m_decimated.store(false);
            firstRecord = record;
            count = 1;
            windowed = true;
        } else {
            // Decimated: the raw axis and codes, one point per step raw samples.
            m_decimated.store(true);
            const uint32_t method = ZTGetCaptureServices().GetDefaultDecimMethod() == 1 ? 1 : 0;
            const int64_t vpp = method == 1 ? 1 : 2;
            const int64_t step = length / std::max<int64_t>(c.GetMemoryLimit() / vpp, 1) + 1;
            const int64_t samples = length / step + (length % step != 0 ? 1 : 0);
            m_info.sampleBits = static_cast<int32_t>(active.GetSampleBits());
            m_info.resolution = active.GetSampleResolution();
            m_info.sampleOffset = active.GetSampleOffset();
            m_info.sampleInterval = RoundHalfAway(active.GetSampleIntervalNs() * 1000.0 * double(step));
            m_info.recordCount = 1;
            m_info.multiSampleCount = static_cast<uint16_t>(vpp);
            m_info.samplesPerRecord = samples;
            m_data->put_TMB(m_info.timeStampsPresent ? 1 : 0);
            const DataShape shape = ShapeOf(*m_data);
            // Every capture and every applied change invalidates: a pass woken by an update (a
            // trace shown, a window activated) finds the record it holds and reads nothing. A deep
            // record takes seconds to decimate.
            const bool held = m_lastFetched.load() == record && m_lastStep == step && m_lastMethod == method &&
                              shape.records == 1 && shape.vpp == vpp && shape.size == samples;
            const bool shaped = SUCCEEDED(m_data->put_Records(1)) &&
                                SUCCEEDED(m_data->put_MultiSampleCount(static_cast<int16_t>(vpp))) &&
                                SUCCEEDED(m_data->put_Size(samples));
            std::intptr_t address = 0;
            if (shaped)
                m_data->get_BaseData(&address);
            m_info.sampleData = reinterpret_cast<void*>(address);
            if (address) {
                if (m_skipNext.exchange(false)) {
                    // Kept as it is: the caller asked to skip this transfer. What it holds is not
                    // the selected record's, so the next pass moves that.
                    m_lastFetched.store(0);
                } else if (held) {
                    m_info.triggerIndex = c.GetCommonPreTrigger() / step;
                } else {
                    m_transferRunning.store(true);
                    const int32_t rc = c.TransferDecimated(ch, reinterpret_cast<int32_t*>(address), record, step,
                                                           method, samples * vpp);
                    m_transferRunning.store(false);
                    if (rc < 0)
                        return false;
                    m_info.triggerIndex = c.GetCommonPreTrigger() / step;
                    changed = true;
                    if (m_lastFetched.load() == 0)
                        WriteTimeStamps();
                    m_movedSerial.store(serial);
                    m_lastFetched.store(record);
                    m_lastStep = step;
                    m_lastMethod = method;
                }
            }
        }
    } else {
        m_selectedRecord.store(1);
        m_decimated.store(false);
        if (m_zoom) {
            const ZTZoomCondition zoom = c.ReadZoomCondition(*m_zoom);
            count = zoom.recordCount;
            length = zoom.length;
            firstRecord = zoom.firstRecord;
            first = zoom.firstSample;
            if (TakeChannelMutex()) {
                if (m_link)
                    m_link->CopyHardwareInputSettings();
                ReleaseChannelMutex();
            }
        } else {
            count = active.GetRecordCount();
            length = c.GetCommonLength();
            first = -c.GetCommonPreTrigger();
            firstRecord = 1;
        }
        windowed = true;
    }

    if (windowed) {
        if (c.ClampFetchWindow(first, length, firstRecord, count) < 0)
            return false;
        m_info.multiSampleCount = 1;
        m_info.sampleInterval = RoundHalfAway(static_cast<double>(c.GetSampleIntervalNs() * 1000.0L));
        m_info.recordCount = count;
        m_info.samplesPerRecord = length;
        m_data->put_TMB(m_info.timeStampsPresent ? 1 : 0);
        const DataShape shape = ShapeOf(*m_data);
        if (firstRecord != m_lastFetched.load() || first != m_lastFirstSample.load() || shape.vpp != 1 ||
            shape.records != int32_t(count) || shape.size != length) {
            if (FAILED(m_data->put_Records(static_cast<int32_t>(count))) || FAILED(m_data->put_MultiSampleCount(1)) ||
                FAILED(m_data->put_Size(length)))
                return false;
            std::intptr_t address = 0;
            m_data->get_BaseData(&address);
            m_info.sampleData = reinterpret_cast<void*>(address);
            if (!address && length > 0)
                return false;
            if (c.TransferRecords(ch, reinterpret_cast<int32_t*>(address), first, length, count, firstRecord,
                                  length * int64_t{count}) < 0)
                return false;
            m_info.triggerIndex = -first;
            if (m_lastFetched.load() == 0)
                WriteTimeStamps();
            m_lastFetched.store(firstRecord);
            m_lastFirstSample.store(first);
            m_movedSerial.store(serial);
            changed = true;
        }
    }

    // The description, whether or not samples moved.
    DrevikChannelConfig block{};
    active.GetChannel(ch, block);
    DrevikTriggerConfig trigger{};
    active.GetTrigger(1, trigger);
    const double interval = static_cast<double>(m_info.sampleInterval);
    m_data->put_SampleBits(m_info.sampleBits);
    m_info.dcOffset = c.GetActiveChannelDcOffset(ch);
    m_info.impedCoupling = 1u | ::GetImpedCoupling(block.config, block.impedance);
    m_info.trigConfig = ::GetTrigConfig(trigger.condition, trigger.source, trigger.level, active.GetBoardType());
    m_info.inputRange = block.rangeMv;
    m_info.scale = 1.0;
    const double start = -double(m_info.triggerIndex) * interval * 1e-12;
    m_data->put_Start(start);
    m_data->put_Finish(start + double(m_info.samplesPerRecord) * interval * 1e-12);
    m_data->put_Min(m_info.dcOffset / 1000.0 - m_info.inputRange / 2000.0);
    m_data->put_Max(m_info.dcOffset / 1000.0 + m_info.inputRange / 2000.0);
    m_data->put_Scale(1.0);
    m_data->put_Resolution(m_info.resolution);
    m_data->put_SampleRate(active.GetSampleRate());
    m_data->put_SampleOffset(active.GetSampleOffset());
    m_data->put_ExtClock(static_cast<int32_t>(active.GetExternalClock()));
    m_data->put_SkipCount(static_cast<int32_t>(active.GetExtClockDivider()));
    m_data->put_ImpedCoupling(m_info.impedCoupling);
    m_data->put_TrigConfig(m_info.trigConfig);

    if (changed)
        PublishChanged();
    return true;
}

// ---- file --------------------------------------------------------------------------------------

bool IDirectZentravBuffer::LoadSignalFile(const std::string& path, int32_t firstRecord, int32_t recordCount,
                                          int32_t pre, int32_t post, uint32_t lockTimeoutMs)
{
    if (!m_data)
        return false;
    if (!Lock(kLockExclusive, lockTimeoutMs))
        return false;
    bool ok = false;
    if (auto name = zt::com::bstrFromPath(path);
        name && SUCCEEDED(m_data->Load(name->get(), firstRecord, recordCount, pre, post))) {
        int64_t size = 0;
        int32_t bits = 0, resolution = 0, polarity = 1, records = 1;
        double step = 0, mx = 0, mn = 0, scale = 1, start = 0, finish = 0;
        uint32_t date = 0, imped = 0, trig = 0;
        int16_t vpp = 1;
        std::intptr_t base = 0;
        m_data->get_Size(&size);
        m_data->get_SampleBits(&bits);
        m_data->get_Resolution(&resolution);
        m_data->get_Polarity(&polarity);
        m_data->get_Step(&step);
        m_data->get_Max(&mx);
        m_data->get_Min(&mn);
        m_data->get_Scale(&scale);
        m_data->get_Records(&records);
        m_data->get_DateTime(&date);
        m_data->get_ImpedCoupling(&imped);
        m_data->get_TrigConfig(&trig);
        m_data->get_MultiSampleCount(&vpp);
        m_data->get_Start(&start);
        m_data->get_Finish(&finish);
        m_data->get_BaseData(&base);
        m_info.samplesPerRecord = size;
        m_info.sampleBits = bits;
        m_info.resolution = polarity == 0 ? -resolution : resolution;
        m_info.sampleOffset = 0;
        m_info.bytesPerSample = 4;
        m_info.sampleInterval = RoundHalfAway(step * 1e12);
        m_info.inputRange = static_cast<uint32_t>(RoundHalfAway((mx - mn) * 1000.0));
        m_info.dcOffset = static_cast<int32_t>(RoundHalfAway((mx + mn) * 500.0));
        m_info.scale = scale;
        m_info.recordCount = static_cast<uint32_t>(records);
        m_info.captureDosTime = date;
        m_info.impedCoupling = imped;
        m_info.trigConfig = trig;
        m_info.multiSampleCount = static_cast<uint16_t>(vpp);
        if (base) {
            m_info.sampleData = reinterpret_cast<void*>(base);
            // A file without a time axis puts its trigger at the first sample.
            m_info.triggerIndex =
                finish > start && size > 0 ? RoundHalfAway(-start / ((finish - start) / double(size))) : 0;
            ok = true;
        }
    }
    Unlock(kLockExclusive);
    return ok;
}

// ---- deep memory and zoom ----------------------------------------------------------------------

void IDirectZentravBuffer::SelectDeepMemoryRecord(uint32_t record, bool skip)
{
    if (!IsDeepMemory() || record == m_selectedRecord.load())
        return;
    // The skip flag goes first: the worker may wake on the update at once.
    m_skipNext.store(skip);
    m_selectedRecord.store(record);
    m_update.set();
    m_control->GetTransferEvent().set();
}

uint32_t IDirectZentravBuffer::GetDeepMemoryRecordCount() const
{
    return m_control && m_control->IsDeepMemory() ? m_control->GetActiveRecordCount() : 1;
}

bool IDirectZentravBuffer::IsDeepMemory() const { return m_control && !m_zoom && m_control->IsDeepMemory(); }

std::string IDirectZentravBuffer::GetVirtualTriggerText() const
{
    return m_zoom ? std::to_string(m_control->ReadZoomCondition(*m_zoom).triggerPosition) : std::string();
}

std::string IDirectZentravBuffer::GetFirstSampleText() const
{
    return m_zoom ? std::to_string(m_control->ReadZoomCondition(*m_zoom).firstSample) : std::string();
}

std::string IDirectZentravBuffer::GetLastSampleText() const
{
    if (!m_zoom)
        return {};
    const ZTZoomCondition zoom = m_control->ReadZoomCondition(*m_zoom);
    return std::to_string(zoom.firstSample + zoom.length);
}

std::string IDirectZentravBuffer::GetTotalLengthText() const
{
    return m_zoom ? std::to_string(m_control->ReadZoomCondition(*m_zoom).length) : std::string();
}
