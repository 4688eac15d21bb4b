/*
 * Runs the request, worker and locking core that the engine's buffers share. A request records its
 * sequence and wakes the worker through an event, and the caller waits on the ready event it gets
 * back. The worker repeats RunCycle until that returns false, and StopThread ends it by setting
 * quit, which also breaks off waits for the data lock. Readers copy m_info under that lock, while
 * the channel pointer has a mutex of its own. The virtual steps here are placeholders, so the real
 * fetching comes from subclasses.
 */
#include "engine/IDirectVornBuffer.h"

#include "win/sinks.h"
#include "win/wait.h"

#include <cstring>
#include <string>

using zt::win::Event;
using zt::win::INFINITE;
using zt::win::Mutex;
using zt::win::WaitResult;

// Members are initialised in declaration order, so the events must stay declared ahead of the two
// wait lists built from them.
IDirectVornBuffer::IDirectVornBuffer()
    : m_quit(Event::create(true, false)),
      m_request(Event::create(false, false)),
      m_update(Event::create(false, false)),
      m_ready(Event::create(true, false)),
      m_sourceWaitList{m_quit},
      m_workWaitList{m_quit, m_request, m_update},
      m_stateMutex(Mutex::create()),
      m_channelMutex(Mutex::create())
{
}

IDirectVornBuffer::~IDirectVornBuffer()
{
    // Inside a destructor this call reaches this class's StopThread, not a subclass's override.
    StopThread();
    // Closing wakes anyone still waiting on these events with a failed wait instead of leaving
    // them blocked on a buffer that is gone.
    const zt::win::Handle* handles[] = {&m_quit, &m_request, &m_update, &m_stateMutex, &m_channelMutex, &m_ready};
    for (const zt::win::Handle* h : handles)
        h->close();
    m_lock.Close();
}

bool IDirectVornBuffer::RequestSources() { return true; }

// The worker loops for as long as this returns true, so a subclass that starts a worker must
// override it and return false after quit is set.
bool IDirectVornBuffer::RunCycle() { return true; }

void IDirectVornBuffer::SignalUpdate() {}

Event IDirectVornBuffer::Request(int64_t sequence)
{
    zt::win::CriticalSectionLock lock(m_requestLock);
    // Any different number counts as new, a lower one included.
    if (sequence != m_requested.load()) {
        // Runs before the store, so an override still sees the previous sequence in m_requested.
        OnNewRequest(sequence);
        m_requested.store(sequence);
        // Ready is cleared before the worker is woken. The other way round, a fast worker could
        // set ready first and the reset would wipe it out, leaving the caller waiting.
        m_ready.reset();
        m_request.set();
    }
    return m_ready;
}

void IDirectVornBuffer::Invalidate() {}

bool IDirectVornBuffer::WaitForWork() { return true; }

bool IDirectVornBuffer::WaitForSources() { return true; }

bool IDirectVornBuffer::Process() { return true; }

void IDirectVornBuffer::OnCreated() {}

bool IDirectVornBuffer::StartWorker()
{
    std::shared_ptr<IDirectVornBuffer> self = weak_from_this().lock();
    if (!self)
        return false;
    std::lock_guard<std::mutex> guard(m_workerAccess);
    // A worker whose loop has ended by itself still counts here until StopThread drops its handle.
    if (m_worker.valid())
        return false;
    m_worker = zt::win::Thread::start(
        [self = std::move(self)]() mutable -> uint32_t {
            // The reference lives in this frame only, so the buffer may end here, on its own worker.
            std::shared_ptr<IDirectVornBuffer> buffer = std::move(self);
            const std::thread::id me = std::this_thread::get_id();
            buffer->m_workerThreadId.store(me);
            while (buffer->RunCycle()) {
            }
            // The id is cleared only if it is still this thread's. After a StopThread that timed
            // out, a newer worker may have stored its own.
            std::thread::id expected = me;
            buffer->m_workerThreadId.compare_exchange_strong(expected, std::thread::id());
            return 0;
        },
        zt::win::ThreadPriority::BelowNormal);
    return m_worker.valid();
}

bool IDirectVornBuffer::HasWorker() const
{
    std::lock_guard<std::mutex> guard(m_workerAccess);
    return m_worker.valid();
}

void IDirectVornBuffer::SetStopBounds(std::chrono::milliseconds stateMutexWait,
                                      std::chrono::milliseconds workerWait)
{
    m_stateWaitMs.store(zt::win::finiteTimeoutMs(stateMutexWait));
    m_workerWaitMs.store(zt::win::finiteTimeoutMs(workerWait));
}

bool IDirectVornBuffer::StopThread()
{
    zt::win::Thread worker;
    {
        // Works on a copy, so that m_workerAccess is not held during the long join and HasWorker
        // can still answer.
        std::lock_guard<std::mutex> guard(m_workerAccess);
        worker = m_worker;
    }
    if (!worker.valid())
        return true;

    // Quit is set whether or not the state mutex came in time: a worker must never miss it.
    const WaitResult state = zt::win::waitOne(m_stateMutex, m_stateWaitMs.load());
    m_quit.set();
    if (state.acquired())
        m_stateMutex.release();

    bool ended = true;
    // The worker cannot join itself, so it skips the wait and ended stays true.
    if (m_workerThreadId.load() != std::this_thread::get_id()) {
        const uint32_t waitMs = m_workerWaitMs.load();
        ended = worker.join(waitMs);
        if (!ended)
            zt::win::debugOutput("IDirectVornBuffer: the worker did not end within " + std::to_string(waitMs) +
                                 " ms; it keeps its buffer until it does\n");
    }

    std::lock_guard<std::mutex> guard(m_workerAccess);
    // Another thread may have stopped this worker and started a new one during the join; that one
    // must stay.
    if (m_worker.handle() == worker.handle())
        m_worker = zt::win::Thread();
    return ended;
}

bool IDirectVornBuffer::Lock(uint32_t flags, uint32_t timeoutMs) { return m_lock.Lock(flags, timeoutMs, m_quit); }

bool IDirectVornBuffer::Unlock(uint32_t flags)
{
    // Published while the lock is still exclusive, because after the unlock another writer may
    // change m_info.
    if ((flags & kLockExclusive) && m_lock.IsHeldExclusivelyByCaller())
        PublishHoldsSamples();
    return m_lock.Unlock(flags);
}

bool IDirectVornBuffer::GetInfo(ZTBufferInfo* destination) const
{
    if (m_info.size != ZTBufferInfo::kLayoutTag)
        return false;
    if (destination)
        std::memcpy(static_cast<void*>(destination), &m_info, sizeof(ZTBufferInfo));
    return true;
}

bool IDirectVornBuffer::LockAndGetInfo(ZTBufferInfo* destination, uint32_t flags, uint32_t timeoutMs)
{
    if (!Lock(flags, timeoutMs))
        return false;
    if (GetInfo(destination))
        return true;
    Unlock(flags);
    return false;
}

bool IDirectVornBuffer::HasData(uint32_t timeoutMs)
{
    if (!Lock(kLockShared, timeoutMs))
        return m_holdsSamples.load();
    const bool has = m_info.samplesPerRecord != 0;
    Unlock(kLockShared);
    return has;
}

bool IDirectVornBuffer::ResetData(uint32_t timeoutMs)
{
    if (!Lock(kLockExclusive, timeoutMs))
        return false;
    // The exclusive unlock below also publishes the empty state that HasData falls back on.
    m_info.samplesPerRecord = 0;
    Unlock(kLockExclusive);
    return true;
}

void IDirectVornBuffer::SetChannel(ZTChannel* channel)
{
    const bool held = zt::win::waitOne(m_channelMutex, INFINITE).acquired();
    m_channel = channel;
    if (held)
        m_channelMutex.release();
}

ZTChannel* IDirectVornBuffer::GetChannel(bool lock)
{
    if (lock && !zt::win::waitOne(m_channelMutex, INFINITE).acquired())
        return nullptr;
    return m_channel;
}

bool IDirectVornBuffer::ReleaseChannel() { return m_channelMutex.release(); }

IDirectVornBuffer::ChannelGuard::ChannelGuard(IDirectVornBuffer& buffer) : m_buffer(buffer)
{
    // On a failed wait the channel stays null and held() false, which tells this apart from a
    // buffer with no channel set.
    if (zt::win::waitOne(buffer.m_channelMutex, INFINITE).acquired()) {
        m_held = true;
        m_channel = buffer.m_channel;
    }
}

IDirectVornBuffer::ChannelGuard::~ChannelGuard()
{
    if (m_held)
        m_buffer.ReleaseChannel();
}

// Example with interval 1000, 100 samples per record, trigger index 20 and 3 records: time 85000
// gives position 105000, record 1, index 5, result 105.
int64_t IDirectVornBuffer::IndexAtTime(int64_t timePs) const
{
    using i128 = __int128;
    const int64_t interval = m_info.sampleInterval;
    const int64_t perRecord = m_info.samplesPerRecord;
    const uint32_t records = m_info.recordCount;
    if (interval <= 0 || perRecord <= 0 || records == 0)
        return 0;

    // 128 bits: a time far from the trigger must not wrap around into another record.
    const i128 position = static_cast<i128>(timePs) + static_cast<i128>(m_info.triggerIndex) * interval;
    const i128 recordLength = static_cast<i128>(perRecord) * interval;

    i128 record = position / recordLength;
    const i128 remainder = position % recordLength;
    if (record < 0)
        record = 0;
    // Only the record is clamped; the index keeps its place within the record. In the example
    // above, time 485000 falls in record 5, index 5, and gives 205, not the last sample.
    if (record > static_cast<i128>(records) - 1)
        record = static_cast<i128>(records) - 1;

    i128 index = remainder / interval;
    // Division truncates toward zero, so a time before the first record leaves a negative
    // remainder, which becomes index 0.
    if (index < 0)
        index = 0;
    if (index > perRecord - 1)
        index = perRecord - 1;

    const i128 result = record * perRecord + index;
    const i128 max = static_cast<i128>(INT64_MAX);
    return static_cast<int64_t>(result > max ? max : result);
}
