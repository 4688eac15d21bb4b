#pragma once
// Base of every buffer of the engine: board and file channels, zoom windows and the derived
// buffers. It gives a buffer the request/ready protocol paced by 64-bit sequence numbers, a
// reader/writer lock that keeps fetching apart from painting and saving, a worker thread that
// stops cleanly, the owning channel and the information block that readers copy.
//
// Ownership: buffers are shared-owned (create them with IDirectVornBuffer::Create). A running
// worker holds a reference of its own, so a worker that does not end within StopThread's bounds
// keeps its buffer alive; the buffer goes when the last reference goes, which may be on the
// worker's own thread.
//
// Subclasses stop their worker in their own destructor, before their members go, so that a worker
// never calls a virtual of a half-destroyed object.
#include "engine/ZTReaderWriterLock.h"
#include "win/sync.h"
#include "win/thread.h"
#include "win/wait.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class ZTChannel;

// What a buffer holds, copied whole by its readers. The size word is a layout tag: a copy is valid
// only when it reads kLayoutTag. The block never goes to a file or the driver; pointers are native.
struct ZTBufferInfo {
    static constexpr uint32_t kLayoutTag = 112;

    uint32_t size = kLayoutTag;
    int32_t sampleBits = 0;        // ADC bits plus SuperRes bits
    int32_t sampleOffset = 0;
    uint32_t bytesPerSample = 0;   // in the data object's memory (4 once set up)
    int64_t sampleInterval = 0;    // picoseconds
    uint32_t inputRange = 2000;    // millivolts, full span
    double scale = 0.0;            // of the data object
    void* sampleData = nullptr;    // the data object's sample memory
    int64_t triggerIndex = 0;      // samples of a record before the trigger point
    uint32_t recordCount = 0;
    int64_t samplesPerRecord = 0;
    uint32_t captureDosTime = 0;   // capture date and time, DOS format
    uint32_t impedCoupling = 0;    // ImpedCoupling word
    uint32_t trigConfig = 0;       // TrigConfig word
    uint16_t multiSampleCount = 0; // values per point: 1, or 2 for min/max pairs
    uint32_t timeStampsPresent = 0;
    void* timeStamps = nullptr;    // the data object's time stamps, 8 bytes per record
    uint32_t invert = 0;
    int32_t dcOffset = 0;          // millivolts
    int32_t resolution = 0;        // code of full scale, negative for inverted data
};

class IDirectVornBuffer : public std::enable_shared_from_this<IDirectVornBuffer> {
public:
    enum LockFlags : uint32_t {
        kLockShared = ZTReaderWriterLock::kShared,
        kLockExclusive = ZTReaderWriterLock::kExclusive,
    };

    // Slice of an exclusive wait without limit: how often it looks at the quit event.
    static constexpr uint32_t kLockSliceMs = ZTReaderWriterLock::kSliceMs;

    // Creates a buffer shared-owned and then calls its OnCreated, the place where a subclass that
    // runs from the start starts its worker (a worker needs the shared owner, which does not exist
    // yet inside the constructor).
    template <typename T, typename... Args>
    static std::shared_ptr<T> Create(Args&&... args)
    {
        auto buffer = std::make_shared<T>(std::forward<Args>(args)...);
        static_cast<IDirectVornBuffer&>(*buffer).PublishHoldsSamples();
        buffer->OnCreated();
        return buffer;
    }

    IDirectVornBuffer();
    virtual ~IDirectVornBuffer();
    IDirectVornBuffer(const IDirectVornBuffer&) = delete;
    IDirectVornBuffer& operator=(const IDirectVornBuffer&) = delete;

    // Collects the ready events of the sources for the current request.
    virtual bool RequestSources();
    // One pass of the worker loop; false ends the worker.
    virtual bool RunCycle();
    // Asks the worker to refresh its data.
    virtual void SignalUpdate();
    // Asks for the data of `sequence` and returns the ready event, which is set once they are
    // there. A repeated request for the same sequence returns the same, possibly set, event.
    virtual zt::win::Event Request(int64_t sequence);
    // The same request, passed on by a capture under way that serves it: the buffer takes it as
    // armed and never passes it back to arm a capture of its own.
    virtual void RequestFromCapture(int64_t sequence) { Request(sequence); }
    // Forgets what was fetched, so that the next pass fetches again.
    virtual void Invalidate();
    // Sets quit and waits, within the stop bounds, for the worker to end. True when there is no
    // worker or it ended (or when called on the worker itself, which ends on its return); false,
    // with a debug line, when it is still running; the buffer lets go of it either way.
    virtual bool StopThread();
    virtual bool WaitForWork();
    virtual bool WaitForSources();
    virtual bool Process();

    // Reader/writer lock. kLockShared waits once, up to timeoutMs, for the lock mutex or the quit
    // event, counts the reader and lets the mutex go again. kLockExclusive waits for the mutex
    // together with the no-readers event and keeps the mutex: with INFINITE in slices that give
    // up once quit is set, else once. Readers still get in while a writer waits. The exclusive
    // owner may lock again, exclusive or shared. No flag: true at once.
    bool Lock(uint32_t flags, uint32_t timeoutMs);
    // Undoes one Lock with the same flags. False for an unlock nobody locked.
    bool Unlock(uint32_t flags);
    // Whether the calling thread holds the lock exclusively.
    bool IsLockedExclusivelyByCaller() const { return m_lock.IsHeldExclusivelyByCaller(); }
    // Locks asked of this buffer so far (tests act once a caller has come to wait for it).
    uint64_t GetLocksAsked() const { return m_lock.LocksAsked(); }
    // Whether a writer (a fetch or a computation) is waiting for the lock; cheap enough to ask
    // between the parts of a long read, which then lets go.
    bool IsWriterWaiting() const { return m_lock.IsWriterWaiting(); }

    // Copies the information block into `destination` (when given). False, copying nothing, when
    // the block's size word is not the layout tag. The caller holds the lock.
    bool GetInfo(ZTBufferInfo* destination) const;
    // Lock, then GetInfo. On true the lock stays held for a later Unlock with the same flags; on
    // false nothing is held.
    bool LockAndGetInfo(ZTBufferInfo* destination, uint32_t flags, uint32_t timeoutMs);
    // The records hold samples (samples per record not 0), read under a shared lock waited for at
    // most timeoutMs (one lock slice by default). While a writer keeps the buffer longer, the answer
    // is what the buffer held when its last writer let go: a fetch or a computation on its way never
    // makes a buffer that holds samples look empty to an operator's command.
    bool HasData(uint32_t timeoutMs = kLockSliceMs);
    // The buffer reports no samples until its next fetch. Waits at most timeoutMs for the
    // exclusive lock; false when a fetch kept it (that fetch publishes fresh samples anyway).
    bool ResetData(uint32_t timeoutMs);

    void SetChannel(ZTChannel* channel);
    // The owning channel. With lock, the channel mutex is taken first and left held for the
    // caller to let go with ReleaseChannel (null and nothing held when it cannot be taken);
    // ChannelGuard does both.
    ZTChannel* GetChannel(bool lock);
    bool ReleaseChannel();

    class ChannelGuard {
    public:
        explicit ChannelGuard(IDirectVornBuffer& buffer);
        ~ChannelGuard();
        ChannelGuard(const ChannelGuard&) = delete;
        ChannelGuard& operator=(const ChannelGuard&) = delete;

        ZTChannel* channel() const { return m_channel; }
        bool held() const { return m_held; }

    private:
        IDirectVornBuffer& m_buffer;
        ZTChannel* m_channel = nullptr;
        bool m_held = false;
    };

    // Sample index over all records of a time in picoseconds from the trigger point. The record is
    // kept within the buffer's records (a time before the first maps to record 0, one after the
    // last to the last record) and the index within the record; 0 without records or samples.
    int64_t IndexAtTime(int64_t timePs) const;

    int64_t GetProducedSequence() const { return m_produced.load(); }
    // Results published so far. A fetch or computation that no new request asked for publishes
    // under the sequence already produced: only this count tells its data from the earlier.
    int64_t GetPublicationCount() const { return m_publications.load(); }
    int64_t GetRequestedSequence() const { return m_requested.load(); }
    bool IsNeverPublished() const { return m_neverPublished.load(); }
    const zt::win::Event& GetReadyEvent() const { return m_ready; }

protected:
    // Called by Create once the buffer is shared-owned; does nothing here.
    virtual void OnCreated();
    // A sequence not asked for before arrived; called under the request lock. Does nothing here.
    virtual void OnNewRequest(int64_t /*sequence*/) {}

    // Starts the worker: RunCycle until it returns false, one step below normal priority where the
    // system allows. The worker holds a reference to the buffer while it runs. False when the
    // buffer is not shared-owned, a worker is already held or the system refuses a thread.
    bool StartWorker();
    bool HasWorker() const;
    // Whether the calling thread is this buffer's worker.
    bool IsOnWorker() const { return m_workerThreadId.load() == std::this_thread::get_id(); }

    // StopThread's bounds on waiting for the state mutex and for the worker's end.
    void SetStopBounds(std::chrono::milliseconds stateMutexWait, std::chrono::milliseconds workerWait);

    std::atomic<int64_t> m_produced{-3};
    std::atomic<int64_t> m_publications{0};
    std::atomic<int64_t> m_requested{-2};
    std::atomic<bool> m_neverPublished{true};

    zt::win::CriticalSection m_requestLock; // around the requested sequence
    ZTReaderWriterLock m_lock;

    ZTBufferInfo m_info;

    zt::win::Event m_quit;    // manual, not set
    zt::win::Event m_request; // auto
    zt::win::Event m_update;  // auto
    zt::win::Event m_ready;   // manual, not set

    // Quit first, then the ready events of the sources; filled by the subclass before each wait,
    // under m_stateMutex.
    std::vector<zt::win::Handle> m_sourceWaitList;
    // Quit, request, update, in this order.
    std::vector<zt::win::Handle> m_workWaitList;

    zt::win::Mutex m_stateMutex;   // guards the source wait list and the setting of quit
    zt::win::Mutex m_channelMutex; // guards m_channel

private:
    // Whether the records held samples when the last exclusive holder let go (or at creation).
    void PublishHoldsSamples() { m_holdsSamples.store(m_info.samplesPerRecord != 0); }

    std::atomic<bool> m_holdsSamples{false};
    ZTChannel* m_channel = nullptr;

    mutable std::mutex m_workerAccess; // guards m_worker between owner and worker threads
    zt::win::Thread m_worker;
    std::atomic<std::thread::id> m_workerThreadId{};

    std::atomic<uint32_t> m_stateWaitMs{5000};
    std::atomic<uint32_t> m_workerWaitMs{5000};
};
