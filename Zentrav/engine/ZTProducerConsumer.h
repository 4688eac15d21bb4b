#pragma once
// Derived buffers: buffers that compute one channel's samples from other buffers (their sources)
// instead of from the board, on a worker of their own that is paced by the same request/ready
// protocol as a board channel. ZTProducerConsumer keeps the sources with the produced sequence that
// each had at the last successful publish, runs the cycle (wait for a request, wait until every
// source is ready, recompute only when a source moved or a setting changed, publish, set ready) and
// hands the computation to its subclass. ZTPCBuffer adds a mutex shared by name among all buffers of
// one concrete class, in this and in every other running instance of the program.
//
// A derived buffer that nobody asks for data costs no thread: the concrete classes make their first
// result when they are made and leave the worker to start at the first request or update signal
// (StartOnFirstNeed). That worker's first cycle is the one it would have run at creation: it makes
// the result from what the sources hold and answers the sequence in force when it started, and the
// request that started it has the cycle after it, which waits for that request's data.
//
// Lifetime: create a derived buffer with IDirectVornBuffer::Create. Its running worker holds a
// reference of its own, so an owner stops it (StopThread) before letting go; a worker that is
// still inside a long computation then keeps the buffer alive until it has ended, and the buffer
// is destroyed only after that. Sources are not owned: whoever removes a source buffer removes it
// from its derived buffers first.
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTChannelLink.h"
#include "win/named_mutex.h"
#include "win/wait.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ZTProducerConsumer : public IDirectZentravBuffer {
public:
    // Exit codes of the worker.
    static constexpr uint32_t kExitQuit = 0;      // quit, or OnThreadStart refused
    static constexpr uint32_t kExitNoSources = 1; // no sources left, or the work wait failed
    // How long the worker waits for its sources before it looks at quit and the requested sequence again.
    static constexpr uint32_t kSourceSliceMs = 200;
    // The slice of the wait for sources, kSourceSliceMs unless a test sets another.
    void SetSourceSlice(std::chrono::milliseconds slice)
    {
        m_sourceSliceMs.store(zt::win::finiteTimeoutMs(slice));
    }

    ~ZTProducerConsumer() override;

    // Appends a source (once; a source already present is not added twice) under the exclusive
    // lock; its last seen sequence starts one below the source's requested sequence, so the next
    // cycle recomputes once the source has produced it. Nothing when the lock cannot be taken.
    void AddSource(IDirectVornBuffer* source);
    // Removes every entry of that source under the exclusive lock.
    void RemoveSource(IDirectVornBuffer* source);
    size_t GetSourceCount() const;
    // Source 1 (the first added) and source 2 (the last added; the same with one source); null
    // without sources.
    IDirectVornBuffer* GetFirstSource() const;
    IDirectVornBuffer* GetLastSource() const;

    // True when the never-published flag is set or a source produced or published since the last
    // successful publish; the never-published flag alone when the lock cannot be taken.
    bool SourcesChanged();
    // Takes each source's produced sequence as seen, and the result of it that the last
    // computation read (what it holds now where the computation read none).
    void RememberSources();

    // Copies a block into the information block when its size word is the layout tag.
    bool SetInfo(const ZTBufferInfo& block);

    // Starts the worker, which runs one cycle at once when a request is pending. A worker that
    // ended by itself (no sources) is collected first. Concrete classes start here (from SetSource,
    // or through StartOnFirstNeed), never through the base's StartWorker, which does not track the
    // worker's end. False while a worker runs, when the buffer is not shared-owned or the system
    // refuses a thread.
    bool StartWorker();
    // A worker left for the first need that has not started yet.
    bool IsStartPending() const { return m_startPending.load(); }

    // The first request or update signal of a buffer whose worker waits for its first need starts
    // it, once however many threads ask at the same moment.
    zt::win::Event Request(int64_t sequence) override;
    void SignalUpdate() override;
    // Also drops a start still waiting for the first need: nothing starts a worker after a stop.
    bool StopThread() override;
    // Waits, without limit, until no worker of this buffer runs any more. For the cases where a
    // second worker must not start beside a first one that StopThread gave up on.
    void WaitForWorkerEnd();
    bool IsWorkerRunning() const;
    // Exit code of the last worker that ended; none while one runs or before the first ends.
    std::optional<uint32_t> GetWorkerExitCode() const;

    bool IsFirstRun() const { return m_firstRun.load(); }

protected:
    // The base part of a channel buffer (data object and default information block) without a
    // board control; a request is pending, so a started worker computes at once.
    ZTProducerConsumer();

    // Computes the result from the sources. Implementations take this buffer's exclusive lock,
    // then each source's shared lock (source 1 first).
    virtual bool Compute() = 0;
    // Makes the result visible; every implementation ends with FinishPublish.
    virtual bool Publish() = 0;
    // Where a concrete class would start its worker at creation: the worker starts at the first
    // request or update signal instead (see above).
    void StartOnFirstNeed();

    // First call on the worker; false ends it at once (exit code 0, without OnThreadExit).
    virtual bool OnThreadStart();
    // Last call on the worker: leaves the apartment that OnThreadStart entered, if any.
    virtual void OnThreadExit();

    // The data object told that its data changed (its status is the answer), then produced :=
    // requested, the publication counted, never-published cleared, data valid.
    HRESULT FinishPublish();

    // Enters the component-model apartment on the worker; true when that succeeded (also when the
    // thread was in one already). OnThreadExit leaves it again.
    bool EnterApartment(uint32_t coinit);

    // Takes a source's lock shared and copies its information block, in slices that give up when
    // this buffer's quit is set. False, holding nothing, when the source refuses (it is quitting,
    // or its block is not valid) or this buffer quits, and off the worker when one slice did not
    // get it.
    bool LockSourceShared(IDirectVornBuffer* source, ZTBufferInfo* info);
    bool QuitIsSet() const;

    // Moves source 1 to the end of the list, keeping what was seen of each source with it. Under
    // the exclusive lock; false, changing nothing, when it cannot be taken.
    bool SwapSources();

    // Source list: changed only under the exclusive lock; the worker reads it under its shared
    // lock, other threads through the accessors above.
    struct Source {
        IDirectVornBuffer* buffer;
        int64_t lastSeen;          // the produced sequence the last computation used
        int64_t lastPublication;   // the publication it read
        int64_t publicationAtLock; // what this cycle's computation read; -1 for none
    };
    std::vector<Source> m_sources;
    std::atomic<bool> m_firstRun{true};

private:
    // The sequence the first cycle answers. A worker started at its first need answers the one
    // requested before the request that started it; one started at once, whatever is requested
    // when the cycle runs.
    static constexpr int64_t kRequestedWhenItRuns = INT64_MIN;
    std::atomic<int64_t> m_firstRunSequence{kRequestedWhenItRuns};
    std::atomic<bool> m_inFirstCycle{false}; // the first cycle of a worker started at its first need runs
    bool StartWorkerAnswering(int64_t firstSequence);
    // A start waits for the first need; the mutex keeps a start and a stop from crossing, so that a
    // stop never misses a worker that a request is starting.
    std::atomic<bool> m_startPending{false};
    std::mutex m_startLock;
    void StartIfPending();

    std::atomic<uint32_t> m_sourceSliceMs{kSourceSliceMs};
    // The whole derived worker; the base runs it through RunCycle, once.
    bool RunCycle() final;
    uint32_t RunWorker();
    // Forgets which results of its sources the previous computation read.
    void ForgetSourcesRead();
    enum class SourceWait { Ready, NotReady, Quit };
    // Waits up to one slice for every source's ready event; ends early when told to quit. Named
    // apart from the base's WaitForSources(), which it would otherwise hide.
    SourceWait WaitForReadySources(const std::vector<zt::win::Handle>& ready);
    // The auto-save steps of a cycle: before the work wait (status waiting) and after a cycle
    // that published, whose answer is the pause to keep before the next cycle.
    void AutoSaveBeforeWait();
    ZTAutoSavePause AutoSaveAfterCycle(bool published);
    // The channel mutex, or false once quit is set.
    bool TakeChannelMutexUnlessQuit();

    mutable std::mutex m_sourcesAccess; // guards m_sources against side readers

    mutable std::mutex m_workerStateLock;
    std::condition_variable m_workerEnded;
    bool m_workerRunning = false;
    std::optional<uint32_t> m_exitCode;
    bool m_apartmentEntered = false; // the worker's own
};

// A derived buffer with a class mutex: every buffer of one concrete class opens the same named
// mutex and holds it for the class's critical step, so those steps run one at a time across the
// buffers of the class and across running instances of the program.
class ZTPCBuffer : public ZTProducerConsumer {
public:
    static constexpr const char* kMathMutexName = "ZTMathBuffer_InsideUniqueMutex";
    static constexpr const char* kAvgMutexName = "ZTAvgBuffer_InsideUniqueMutex";
    static constexpr const char* kSubMutexName = "ZTSubBuffer_InsideUniqueMutex";

    ~ZTPCBuffer() override;

    // Takes the class mutex, in slices that give up when quit is set, or after timeoutMs (INFINITE:
    // no limit). False without a class mutex (it could not be opened), on quit or time-out.
    bool LockClassMutex(uint32_t timeoutMs = zt::win::INFINITE);
    void UnlockClassMutex();
    bool HasClassMutex() const { return m_classMutex.valid(); }
    // Class-mutex locks asked for so far (a test acts once a computation has come to wait).
    uint64_t ClassMutexAsked() const { return m_classMutexAsked.load(); }

protected:
    explicit ZTPCBuffer(const std::string& mutexName);

    // Multithreaded apartment on the worker.
    bool OnThreadStart() override;

    // Reads the sources' information and sets up the result's length and time axis; false when
    // the sources cannot be combined now.
    virtual bool CheckSources() = 0;
    // Sets the result's sample format, vertical range and acquisition metadata from the sources.
    virtual bool ConfigureResult() = 0;

    zt::win::NamedMutex m_classMutex;
    std::atomic<uint64_t> m_classMutexAsked{0};
};
