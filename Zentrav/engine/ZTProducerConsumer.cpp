#include "engine/ZTProducerConsumer.h"

#include "com/apartment.h"
#include "win/sinks.h"
#include "win/wait.h"

#include <algorithm>
#include <chrono>
#include <cstring>

using zt::win::INFINITE;
using zt::win::WaitResult;

namespace {

bool IsSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).isObject(0); }

} // namespace

// ---- construction ------------------------------------------------------------------------------

ZTProducerConsumer::ZTProducerConsumer()
{
    // The first cycle must not wait for a request that nobody has made yet.
    m_request.set();
}

ZTProducerConsumer::~ZTProducerConsumer()
{
    StopThread();
    std::lock_guard<std::mutex> guard(m_sourcesAccess);
    m_sources.clear();
}

// ---- sources -----------------------------------------------------------------------------------

void ZTProducerConsumer::AddSource(IDirectVornBuffer* source)
{
    if (!source || !Lock(kLockExclusive, INFINITE))
        return;
    {
        std::lock_guard<std::mutex> guard(m_sourcesAccess);
        if (std::none_of(m_sources.begin(), m_sources.end(), [&](const Source& s) { return s.buffer == source; }))
            m_sources.push_back({source, source->GetRequestedSequence() - 1, source->GetPublicationCount(), -1});
    }
    Unlock(kLockExclusive);
}

void ZTProducerConsumer::RemoveSource(IDirectVornBuffer* source)
{
    if (!Lock(kLockExclusive, INFINITE))
        return;
    {
        std::lock_guard<std::mutex> guard(m_sourcesAccess);
        std::erase_if(m_sources, [&](const Source& s) { return s.buffer == source; });
    }
    Unlock(kLockExclusive);
}

bool ZTProducerConsumer::SwapSources()
{
    if (!Lock(kLockExclusive, INFINITE))
        return false;
    {
        std::lock_guard<std::mutex> guard(m_sourcesAccess);
        if (m_sources.size() > 1)
            std::rotate(m_sources.begin(), m_sources.begin() + 1, m_sources.end());
    }
    Unlock(kLockExclusive);
    return true;
}

size_t ZTProducerConsumer::GetSourceCount() const
{
    std::lock_guard<std::mutex> guard(m_sourcesAccess);
    return m_sources.size();
}

IDirectVornBuffer* ZTProducerConsumer::GetFirstSource() const
{
    std::lock_guard<std::mutex> guard(m_sourcesAccess);
    return m_sources.empty() ? nullptr : m_sources.front().buffer;
}

IDirectVornBuffer* ZTProducerConsumer::GetLastSource() const
{
    std::lock_guard<std::mutex> guard(m_sourcesAccess);
    return m_sources.empty() ? nullptr : m_sources.back().buffer;
}

bool ZTProducerConsumer::SourcesChanged()
{
    bool changed = m_neverPublished.load();
    if (!Lock(kLockExclusive, INFINITE))
        return changed;
    changed = changed || std::any_of(m_sources.begin(), m_sources.end(), [](const Source& s) {
                  return s.buffer->GetProducedSequence() != s.lastSeen ||
                         s.buffer->GetPublicationCount() != s.lastPublication;
              });
    Unlock(kLockExclusive);
    return changed;
}

void ZTProducerConsumer::RememberSources()
{
    if (!Lock(kLockExclusive, INFINITE))
        return;
    {
        std::lock_guard<std::mutex> guard(m_sourcesAccess);
        for (Source& s : m_sources) {
            s.lastSeen = s.buffer->GetProducedSequence();
            // What the computation read, not what the source holds by now: a result it published
            // since is still to be computed.
            s.lastPublication = s.publicationAtLock >= 0 ? s.publicationAtLock : s.buffer->GetPublicationCount();
        }
    }
    Unlock(kLockExclusive);
}

void ZTProducerConsumer::ForgetSourcesRead()
{
    std::lock_guard<std::mutex> guard(m_sourcesAccess);
    for (Source& s : m_sources)
        s.publicationAtLock = -1;
}

// ---- publishing --------------------------------------------------------------------------------

HRESULT ZTProducerConsumer::FinishPublish()
{
    // The data object's change comes first: whoever sees the publication counted finds it there.
    const HRESULT hr = m_data ? m_data->BufferChanged() : E_POINTER;
    // The first result is made from what the sources held before any request of this worker came:
    // it must not pass for the data of a request that came meanwhile.
    m_produced.store(m_inFirstCycle.load() ? m_firstRunSequence.load() : m_requested.load());
    m_publications.fetch_add(1);
    m_neverPublished.store(false);
    m_dataValid.store(true);
    return hr;
}

bool ZTProducerConsumer::SetInfo(const ZTBufferInfo& block)
{
    if (block.size != ZTBufferInfo::kLayoutTag)
        return false;
    std::memcpy(static_cast<void*>(&m_info), &block, sizeof(ZTBufferInfo));
    return true;
}

// ---- worker control ----------------------------------------------------------------------------

bool ZTProducerConsumer::StartWorker() { return StartWorkerAnswering(kRequestedWhenItRuns); }

bool ZTProducerConsumer::StartWorkerAnswering(int64_t firstSequence)
{
    {
        std::lock_guard<std::mutex> guard(m_workerStateLock);
        if (m_workerRunning)
            return false;
    }
    // A worker that ended by itself is still held by the base until someone stops it; collecting it
    // sets quit, which the new worker must not see.
    if (HasWorker()) {
        IDirectVornBuffer::StopThread();
        m_quit.reset();
    }
    {
        std::lock_guard<std::mutex> guard(m_workerStateLock);
        m_workerRunning = true;
        m_exitCode.reset();
    }
    m_startPending.store(false); // started now: the first need finds nothing left to start
    m_firstRunSequence.store(firstSequence);
    if (IDirectVornBuffer::StartWorker())
        return true;
    std::lock_guard<std::mutex> guard(m_workerStateLock);
    m_workerRunning = false;
    m_workerEnded.notify_all();
    return false;
}

void ZTProducerConsumer::StartOnFirstNeed()
{
    std::lock_guard<std::mutex> guard(m_startLock);
    m_startPending.store(true);
}

void ZTProducerConsumer::StartIfPending()
{
    if (!m_startPending.load())
        return;
    // Held while the worker starts: a second first need waits here for it, and a stop that comes
    // meanwhile finds the worker started.
    std::lock_guard<std::mutex> guard(m_startLock);
    if (m_startPending.exchange(false))
        StartWorkerAnswering(m_requested.load());
}

zt::win::Event ZTProducerConsumer::Request(int64_t sequence)
{
    // Started before the request is taken, so that the first cycle answers the sequence before it.
    StartIfPending();
    return IDirectZentravBuffer::Request(sequence);
}

void ZTProducerConsumer::SignalUpdate()
{
    IDirectZentravBuffer::SignalUpdate();
    StartIfPending();
}

bool ZTProducerConsumer::StopThread()
{
    {
        std::lock_guard<std::mutex> guard(m_startLock);
        m_startPending.store(false);
    }
    return IDirectZentravBuffer::StopThread();
}

void ZTProducerConsumer::WaitForWorkerEnd()
{
    std::unique_lock<std::mutex> guard(m_workerStateLock);
    m_workerEnded.wait(guard, [this] { return !m_workerRunning; });
}

bool ZTProducerConsumer::IsWorkerRunning() const
{
    std::lock_guard<std::mutex> guard(m_workerStateLock);
    return m_workerRunning;
}

std::optional<uint32_t> ZTProducerConsumer::GetWorkerExitCode() const
{
    std::lock_guard<std::mutex> guard(m_workerStateLock);
    return m_exitCode;
}

bool ZTProducerConsumer::OnThreadStart() { return true; }

void ZTProducerConsumer::OnThreadExit()
{
    if (m_apartmentEntered) {
        m_apartmentEntered = false;
        CoUninitialize();
    }
}

bool ZTProducerConsumer::EnterApartment(uint32_t coinit)
{
    if (FAILED(CoInitializeEx(nullptr, coinit)))
        return false;
    m_apartmentEntered = true;
    return true;
}

bool ZTProducerConsumer::QuitIsSet() const { return IsSet(m_quit); }

bool ZTProducerConsumer::LockSourceShared(IDirectVornBuffer* source, ZTBufferInfo* info)
{
    if (!source)
        return false;
    // Only the worker waits out a writer. A channel's fetch holds its buffer for as long as the
    // capture it waits for lasts (for ever, when no trigger comes): a derived channel made on the
    // GUI thread takes what its source holds within a slice, or starts empty and leaves the result
    // to its worker, and the operator can still stop that capture.
    const bool onWorker = IsOnWorker();
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        if (source->LockAndGetInfo(info, kLockShared, kSourceSliceMs)) {
            // Held shared, the source cannot publish: this is the result the computation reads.
            std::lock_guard<std::mutex> guard(m_sourcesAccess);
            for (Source& s : m_sources)
                if (s.buffer == source)
                    s.publicationAtLock = source->GetPublicationCount();
            return true;
        }
        if (QuitIsSet() || !onWorker)
            return false;
        // A refusal comes at once (the source is quitting or its block is not valid); only a
        // writer that keeps the lock lets the whole slice run out, and that is worth another slice.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kSourceSliceMs / 2))
            return false;
    }
}

// ---- the worker --------------------------------------------------------------------------------

bool ZTProducerConsumer::RunCycle()
{
    const uint32_t code = RunWorker();
    std::lock_guard<std::mutex> guard(m_workerStateLock);
    m_exitCode = code;
    m_workerRunning = false;
    m_workerEnded.notify_all();
    return false;
}

ZTProducerConsumer::SourceWait ZTProducerConsumer::WaitForReadySources(const std::vector<zt::win::Handle>& ready)
{
    // A quit must not wait out the slice: the one stopping the worker (removing the channel, often
    // on the GUI thread) waits for it to end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_sourceSliceMs.load());
    auto left = [&] {
        return zt::win::finiteTimeoutMs(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    };
    for (const zt::win::Handle& source : ready) {
        const WaitResult r = zt::win::waitAny({m_quit, source}, left());
        if (r.isObject(0))
            return SourceWait::Quit;
        if (!r.isObject(1))
            return SourceWait::NotReady;
    }
    // Each was ready at some moment; the result is made from sources ready all at once.
    return zt::win::waitAll(ready, left()).acquired() ? SourceWait::Ready : SourceWait::NotReady;
}

uint32_t ZTProducerConsumer::RunWorker()
{
    if (!OnThreadStart())
        return kExitQuit;

    for (;;) {
        AutoSaveBeforeWait();

        const WaitResult work = zt::win::waitAny(m_workWaitList, INFINITE);
        if (work.isObject(0)) {
            m_quit.reset();
            OnThreadExit();
            return kExitQuit;
        }
        if (!work.isObject(1) && !work.isObject(2)) {
            OnThreadExit();
            return kExitNoSources;
        }

        for (;;) {
            const WaitResult quit = zt::win::waitOne(m_quit, 0);
            if (quit.acquired()) {
                m_quit.reset();
                OnThreadExit();
                return kExitQuit;
            }
            if (!Lock(kLockShared, INFINITE))
                continue;
            if (m_sources.empty()) {
                Unlock(kLockShared);
                OnThreadExit();
                return kExitNoSources;
            }
            const int64_t firstSequence = m_firstRunSequence.load();
            m_inFirstCycle.store(m_firstRun.load() && firstSequence != kRequestedWhenItRuns);
            const int64_t sequence = m_inFirstCycle.load() ? firstSequence : m_requested.load();
            std::vector<zt::win::Handle> ready;
            ready.reserve(m_sources.size());
            // A source that another reader (the refresh cycle) already asked for a newer sequence
            // keeps that request: asking it again for an older one would take back the request that
            // reader waits on, and a one-shot capture would never come for it. Its ready event then
            // answers for data at least as new as this sequence.
            for (const Source& s : m_sources)
                ready.push_back(s.buffer->GetRequestedSequence() > sequence ? s.buffer->GetReadyEvent()
                                                                            : s.buffer->Request(sequence));
            const SourceWait waited = WaitForReadySources(ready);
            Unlock(kLockShared);
            if (waited == SourceWait::Quit) {
                m_quit.reset();
                OnThreadExit();
                return kExitQuit;
            }
            const bool allReady = waited == SourceWait::Ready;

            // A newer request replaces the one that was waited for; only the first result and one
            // that a changed setting asks for are made from whatever the sources hold now.
            if (!allReady && !m_firstRun.load() && !m_neverPublished.load())
                continue;

            m_ready.reset();
            bool published = false;
            ForgetSourcesRead();
            if (SourcesChanged() && Compute()) {
                published = Publish();
                if (published)
                    RememberSources();
            }
            // A result made before the sources were ready (the first, or one a changed setting
            // asked for) answers no request: the refresh cycle would paint it beside the capture
            // its sources are still fetching, and take the capture as computed. The cycle that
            // waits for the sources follows. Nor is it a record of the auto-save: it is made of
            // what the sources held before (a capture from before the run, or none at all, which
            // no file can hold and which would end the run with an error).
            const bool early = published && !allReady;
            const ZTAutoSavePause pause = AutoSaveAfterCycle(published && !early);
            if (!early) {
                // A sequence requested while this cycle ran is not answered by its result, which
                // may predate that sequence's source data: the request's own cycle follows.
                zt::win::CriticalSectionLock lock(m_requestLock);
                if (m_requested.load() == sequence)
                    m_ready.set();
            }
            // The pause between auto-saved records delays the next cycle, not this one's answer.
            if (pause.ms > 0 && pause.stop.valid())
                zt::win::waitAny({m_quit, pause.stop}, pause.ms);

            m_inFirstCycle.store(false);
            if (m_firstRun.exchange(false) || early)
                continue; // the first result is followed by a cycle that waits for real data
            break;
        }
    }
}

bool ZTProducerConsumer::TakeChannelMutexUnlessQuit()
{
    const WaitResult r = zt::win::waitAny({m_quit, m_channelMutex}, INFINITE);
    return r.acquired() && r.index == 1;
}

void ZTProducerConsumer::AutoSaveBeforeWait()
{
    if (!TakeChannelMutexUnlessQuit())
        return;
    if (IZTChannelLink* link = ChannelLinkLocked(); link && link->IsAutoSaving())
        link->PostAutoSaveStatus(IZTChannelLink::kStatusWaiting);
    m_channelMutex.release();
}

ZTAutoSavePause ZTProducerConsumer::AutoSaveAfterCycle(bool published)
{
    ZTAutoSavePause pause;
    if (!published)
        return pause; // nothing new: saving it would write the last result twice
    // A stopping buffer does not wait for its channel: the owner that stops it may hold it.
    if (!TakeChannelMutexUnlessQuit())
        return pause;
    ZTAutoSaveRecord record;
    IZTChannelLink* link = ChannelLinkLocked();
    const bool taken = link && link->TakeAutoSaveRecord(&record);
    m_channelMutex.release();
    if (!taken)
        return pause;
    // Written with the channel free and the result held shared; the next compute waits for it.
    bool written = false;
    if (Lock(kLockShared, INFINITE)) {
        written = SaveThroughDataObject(record.path, false, false, false);
        Unlock(kLockShared);
    }
    if (!TakeChannelMutexUnlessQuit())
        return pause;
    if ((link = ChannelLinkLocked()) != nullptr)
        pause = link->ReportAutoSaveRecord(record, written);
    m_channelMutex.release();
    return pause;
}

// ---- class mutex -------------------------------------------------------------------------------

ZTPCBuffer::ZTPCBuffer(const std::string& mutexName)
{
    std::string error;
    m_classMutex = zt::win::NamedMutex::open(mutexName, &error);
    if (!m_classMutex.valid())
        zt::win::debugOutput("ZTPCBuffer: cannot open the class mutex \"" + mutexName + "\": " + error + "\n");
}

ZTPCBuffer::~ZTPCBuffer()
{
    StopThread();
    m_classMutex = zt::win::NamedMutex();
}

bool ZTPCBuffer::OnThreadStart() { return EnterApartment(COINIT_MULTITHREADED); }

bool ZTPCBuffer::LockClassMutex(uint32_t timeoutMs)
{
    if (!m_classMutex.valid())
        return false;
    m_classMutexAsked.fetch_add(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        uint32_t slice = kSourceSliceMs;
        if (timeoutMs != INFINITE) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            slice = static_cast<uint32_t>(std::clamp<int64_t>(left.count(), 0, kSourceSliceMs));
        }
        const WaitResult r = m_classMutex.wait(slice);
        // An abandoned mutex is ours all the same: its holder ended inside the step, and the
        // step of this buffer starts from its own sources.
        if (r.acquired())
            return true;
        if (!r.timedOut() || QuitIsSet())
            return false;
        if (timeoutMs != INFINITE && std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

void ZTPCBuffer::UnlockClassMutex() { m_classMutex.release(); }
