/*
 * Exercises the buffer base class: its shared/exclusive lock, the request handshake, the
 * information block, the index of a time, the channel mutex and the life of the worker thread. A
 * small subclass supplies the worker cycle and opens protected members and internal events to the
 * tests. Lock attempts that might block run on a second thread and are watched through a future,
 * so a test can free them by setting quit or giving up its reader lock. Tests that need a running
 * worker build the buffer with Create, because a worker needs a shared owner; a stack object will
 * do elsewhere.
 */
#include "engine/IDirectVornBuffer.h"

#include "win/sinks.h"
#include "win/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using zt::win::INFINITE;

namespace {

constexpr uint32_t kShared = IDirectVornBuffer::kLockShared;
constexpr uint32_t kExclusive = IDirectVornBuffer::kLockExclusive;

// Generous bound for "it happens": long enough for a loaded sanitizer run, short enough that a
// hang shows as a failure.
constexpr auto kEventually = 30s;

// A zero time-out makes this a poll. On an auto-reset event a successful poll also takes the
// signal, so asking twice can give two answers.
bool isSet(const zt::win::Handle& h) { return zt::win::waitOne(h, 0).isObject(0); }

int niceOfThisThread()
{
    errno = 0;
    // On Linux the nice value belongs to a thread, so the thread id is passed where a process id
    // would go; this reads the calling thread's value, not the main thread's.
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
}

template <typename T>
bool readyWithin(std::future<T>& f, std::chrono::milliseconds d)
{
    // A time-out leaves the future usable, so the caller can free the blocked attempt and wait or
    // call get() afterwards.
    return f.wait_for(d) == std::future_status::ready;
}

// A buffer whose worker does what a test needs.
class TestBuffer : public IDirectVornBuffer {
public:
    // Chooses what RunCycle does, and with it whether StopThread can succeed within its bounds.
    enum class Worker {
        Cooperative, // waits for work in slices and ends on quit
        IgnoresQuit, // runs until the test releases it
    };

    // Lives outside the buffer so that a test can still read it after the buffer is gone. It must
    // outlive the worker too, which may hold the last reference. The fields are atomic because the
    // worker writes them while the test reads.
    struct Probe {
        std::atomic<bool> release{false};
        std::atomic<int> destroyed{0};
        std::atomic<int> cycles{0};
        // -100 lies outside the nice range of -20 to 19, so a value that was never recorded cannot
        // match a real one.
        std::atomic<int> workerNice{-100};
    };

    explicit TestBuffer(Worker worker = Worker::Cooperative, Probe* probe = nullptr)
        : m_kind(worker), m_probe(probe)
    {
    }

    ~TestBuffer() override
    {
        // Stops the worker while this class's part still exists: RunCycle is virtual and reads
        // m_kind and m_probe. The destructor can itself run on the worker's thread, when that
        // thread drops the last reference.
        StopThread();
        if (m_probe)
            ++m_probe->destroyed;
    }

    // Returning true asks for another cycle, returning false ends the worker.
    bool RunCycle() override
    {
        // fetch_add gives the count before the increment, so the first cycle alone records the
        // nice value. Once cycles has reached 2 that record is complete, which is what a test
        // waits for before reading it.
        if (m_probe && m_probe->cycles.fetch_add(1) == 0)
            m_probe->workerNice = niceOfThisThread();
        // Never looks at quit, so a stop has to run into its time bound. The short sleep keeps the
        // loop from spinning.
        if (m_kind == Worker::IgnoresQuit) {
            std::this_thread::sleep_for(5ms);
            return !m_probe->release.load();
        }
        // Object 0 of the list is quit. A slice that times out, or a wake by another object,
        // returns true, so cycles go on rising with no work to do. A failed wait ends the worker,
        // since repeating it would spin.
        const zt::win::WaitResult r = zt::win::waitAny(m_workWaitList, kLockSliceMs);
        return !(r.isObject(0) || r.failedWait());
    }

    using IDirectVornBuffer::HasWorker;
    using IDirectVornBuffer::SetStopBounds;
    using IDirectVornBuffer::StartWorker;

    // Writable and without a lock of its own: callers use it while no other thread touches the
    // buffer, or while they hold the lock exclusive.
    ZTBufferInfo& info() { return m_info; }
    const zt::win::Event& quit() const { return m_quit; }
    const zt::win::Event& requestEvent() const { return m_request; }
    const zt::win::Event& noReaders() const { return m_lock.NoReadersEvent(); }
    const zt::win::Mutex& stateMutex() const { return m_stateMutex; }

private:
    Worker m_kind;
    // Not owned, and null when the test has nothing to observe.
    Probe* m_probe;
};

// Unbounded lock attempts run on their own thread so that a wrong implementation shows as a
// failed expectation instead of a hung test; `rescue` must make the attempt return.
template <typename F>
auto runAside(F f)
{
    // The async policy forces a real thread; a deferred task would not start until get(), and
    // readyWithin would never see it ready. The destructor of the returned future waits for the
    // task, so a stuck attempt has to be freed before the future goes out of scope.
    return std::async(std::launch::async, std::move(f));
}

} // namespace

// ---- reader/writer lock ----------------------------------------------------------------------

TEST(BufferLock, SharedFailsAtOnceWhileQuitIsSet)
{
    TestBuffer buf;
    // Set by hand with no worker around. The lock itself is free, so the refusals below come from
    // quit alone.
    buf.quit().set();
    EXPECT_FALSE(buf.Lock(kShared, INFINITE));
    EXPECT_FALSE(buf.LockAndGetInfo(nullptr, kShared, INFINITE));
    EXPECT_TRUE(isSet(buf.noReaders())) << "a refused reader must not be counted";
}

TEST(BufferLock, ExclusiveWithoutLimitGivesUpOnceQuitIsSet)
{
    TestBuffer buf;
    ASSERT_TRUE(buf.Lock(kShared, INFINITE));
    auto writer = runAside([&] { return buf.Lock(kExclusive, INFINITE); });
    EXPECT_FALSE(readyWithin(writer, 300ms)) << "the writer must wait while a reader holds the lock";

    buf.quit().set();
    const bool ended = readyWithin(writer, kEventually);
    EXPECT_TRUE(ended) << "the writer kept waiting after quit";
    if (!ended)
        buf.Unlock(kShared); // let a hung writer in so that the test ends
    // If the writer had to be let in by the rescue above, it returns true and the test fails here
    // instead of hanging.
    EXPECT_FALSE(writer.get());
    // In the rescue case the reader lock is already given back, and a second unlock would be
    // refused.
    if (ended) {
        EXPECT_TRUE(buf.Unlock(kShared));
    }
}

TEST(BufferLock, LastReaderLetsTheWaitingWriterIn)
{
    TestBuffer buf;
    ASSERT_TRUE(buf.Lock(kShared, INFINITE));
    // Two shared locks from one thread count as two readers. The first unlock takes the count from
    // 2 to 1 and leaves the no-readers event reset; the second brings it to 0 and sets it.
    ASSERT_TRUE(buf.Lock(kShared, INFINITE));
    auto writer = runAside([&] {
        const bool ok = buf.Lock(kExclusive, INFINITE);
        // Exclusive ownership belongs to the thread that locked, so the release is done here and
        // not in the test body.
        if (ok)
            buf.Unlock(kExclusive);
        return ok;
    });

    EXPECT_TRUE(buf.Unlock(kShared));
    EXPECT_FALSE(readyWithin(writer, 300ms)) << "one reader still holds the lock";
    EXPECT_FALSE(isSet(buf.noReaders()));

    EXPECT_TRUE(buf.Unlock(kShared));
    EXPECT_TRUE(isSet(buf.noReaders()));
    const bool ended = readyWithin(writer, kEventually);
    if (!ended)
        buf.quit().set();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(writer.get());
}

TEST(BufferLock, NewReaderGetsInWhileWriterWaits)
{
    TestBuffer buf;
    ASSERT_TRUE(buf.Lock(kShared, INFINITE));
    EXPECT_FALSE(buf.IsWriterWaiting());
    auto writer = runAside([&] {
        const bool ok = buf.Lock(kExclusive, INFINITE);
        if (ok)
            buf.Unlock(kExclusive);
        return ok;
    });
    ASSERT_FALSE(readyWithin(writer, 300ms));
    // So a reader that would hold the lock long sees that it keeps a writer waiting.
    const auto until = std::chrono::steady_clock::now() + kEventually;
    // The 300 ms above also pass if the writer's thread has not reached its wait yet, so the flag
    // is polled rather than read once.
    while (!buf.IsWriterWaiting() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(2ms);
    EXPECT_TRUE(buf.IsWriterWaiting());

    // A derived worker takes its source shared while the source's producer waits exclusive.
    auto reader = runAside([&] { return buf.Lock(kShared, 1000); });
    EXPECT_TRUE(reader.get());

    // There are two readers now: the one taken at the start and the one from the finished task. A
    // shared lock is not tied to its thread, so both can be released from here.
    EXPECT_TRUE(buf.Unlock(kShared));
    EXPECT_FALSE(readyWithin(writer, 200ms)) << "the second reader still holds the lock";
    EXPECT_TRUE(buf.Unlock(kShared));
    const bool ended = readyWithin(writer, kEventually);
    if (!ended)
        buf.quit().set();
    EXPECT_TRUE(writer.get());
    EXPECT_FALSE(buf.IsWriterWaiting()) << "the writer got in";
}

TEST(BufferLock, ExclusiveOwnerLocksAgainExclusiveAndShared)
{
    TestBuffer buf;
    std::promise<void> holding;
    std::promise<void> go;
    // All the nested locks are taken on one thread, because locking again is a right of the owning
    // thread.
    auto owner = runAside([&] {
        std::vector<bool> steps;
        steps.push_back(buf.Lock(kExclusive, INFINITE));
        steps.push_back(buf.Lock(kExclusive, INFINITE));
        steps.push_back(buf.Lock(kShared, INFINITE));
        steps.push_back(buf.Unlock(kShared));
        // Undoes one of the two exclusive levels; the lock must still shut out other threads.
        steps.push_back(buf.Unlock(kExclusive));
        holding.set_value(); // still held once
        go.get_future().wait();
        steps.push_back(buf.Unlock(kExclusive));
        return steps;
    });

    auto held = holding.get_future();
    const bool reached = held.wait_for(kEventually) == std::future_status::ready;
    if (!reached)
        buf.quit().set(); // ends a self-deadlocked sliced wait
    ASSERT_TRUE(reached) << "the owner deadlocked on its own lock";

    EXPECT_FALSE(buf.Lock(kShared, 100)) << "the owner still holds the lock exclusive";
    go.set_value();
    // Six results: two exclusive locks, one shared lock inside them, and the three unlocks that
    // undo them.
    EXPECT_EQ(owner.get(), std::vector<bool>(6, true));

    // Every level was undone: the lock is free again.
    EXPECT_TRUE(buf.Lock(kExclusive, 0));
    EXPECT_TRUE(buf.Unlock(kExclusive));
}

TEST(BufferLock, FiniteExclusiveTimeoutWaitsOnce)
{
    TestBuffer buf;
    ASSERT_TRUE(buf.Lock(kShared, INFINITE));
    // With a reader inside, a time-out of 0 is a plain try that fails at once.
    EXPECT_FALSE(buf.Lock(kExclusive, 0));

    const auto t0 = std::chrono::steady_clock::now();
    auto writer = runAside([&] { return buf.Lock(kExclusive, 250); });
    const bool ended = readyWithin(writer, kEventually);
    if (!ended)
        buf.quit().set(); // a finite wait that slices on would otherwise never end
    EXPECT_TRUE(ended) << "a finite time-out must not turn into an unbounded wait";
    EXPECT_FALSE(writer.get());
    // t0 is taken before the thread starts, so thread start-up can only lengthen the measured time
    // and the lower bound holds on a slow machine.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 250ms);
    EXPECT_FALSE(buf.IsWriterWaiting()) << "the writer gave up";
    EXPECT_TRUE(buf.Unlock(kShared));
}

TEST(BufferLock, UnmatchedUnlocksAreRefused)
{
    TestBuffer buf;
    EXPECT_FALSE(buf.Unlock(kShared)) << "no reader to remove";
    EXPECT_FALSE(buf.Unlock(kExclusive)) << "nobody owns the lock";

    // The refused unlocks left the count alone: one reader in and out frees the lock for a writer.
    ASSERT_TRUE(buf.Lock(kShared, 0));
    EXPECT_TRUE(buf.Unlock(kShared));
    EXPECT_TRUE(buf.Lock(kExclusive, 0));
    EXPECT_TRUE(buf.Unlock(kExclusive));
    EXPECT_TRUE(buf.Lock(0, 0)) << "no flag takes nothing and succeeds";
}

// ---- request protocol -------------------------------------------------------------------------

TEST(BufferRequest, SequenceTable)
{
    TestBuffer buf;
    // The two starting values differ, so a new buffer does not look as if it had already answered
    // a request.
    EXPECT_EQ(buf.GetProducedSequence(), -3);
    EXPECT_EQ(buf.GetRequestedSequence(), -2);
    EXPECT_TRUE(buf.IsNeverPublished());

    struct Row {
        int64_t sequence;
        bool setReadyBefore;
        bool readyAfter;
        bool requestSignalled;
    };
    // The rows run in order on one buffer, each starting from the state the row before left. Row 4
    // expects ready to be reset because row 3 did that, and the last row goes from 6 down to -1 to
    // show that the test is for a different number, not a larger one.
    const Row rows[] = {
        {5, false, false, true},  // first request: ready reset, worker woken
        {5, true, true, false},   // same sequence again: ready stays set, worker not woken again
        {6, true, false, true},   // new sequence: ready reset again, worker woken
        {6, false, false, false}, // repeated while not ready: nothing changes
        {-1, true, false, true},  // any different number counts as new
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("sequence " + std::to_string(r.sequence) + (r.setReadyBefore ? ", ready set" : ""));
        // Plays the part of a worker that has finished the previous request.
        if (r.setReadyBefore)
            buf.GetReadyEvent().set();
        const zt::win::Event ready = buf.Request(r.sequence);
        EXPECT_TRUE(ready == buf.GetReadyEvent());
        EXPECT_EQ(isSet(ready), r.readyAfter);
        EXPECT_EQ(isSet(buf.requestEvent()), r.requestSignalled); // auto event: consumed here
        EXPECT_EQ(buf.GetRequestedSequence(), r.sequence);
    }
    EXPECT_EQ(buf.GetProducedSequence(), -3) << "requests never publish";
}

// ---- information block ------------------------------------------------------------------------

TEST(BufferInfo, WrongLayoutTagCopiesNothing)
{
    TestBuffer buf;
    // The size field serves as the layout tag. Neither 111 here nor 7 in the destination is the
    // 112 of a valid block.
    buf.info().size = 111;
    buf.info().sampleBits = 12;

    ZTBufferInfo dst;
    dst.size = 7;
    dst.sampleBits = -99;
    EXPECT_FALSE(buf.GetInfo(&dst));
    EXPECT_FALSE(buf.GetInfo(nullptr));
    EXPECT_EQ(dst.size, 7u);
    EXPECT_EQ(dst.sampleBits, -99);

    EXPECT_FALSE(buf.LockAndGetInfo(&dst, kShared, INFINITE));
    EXPECT_EQ(dst.sampleBits, -99);
    // An exclusive try with no waiting succeeds only if no reader was left behind, so it shows
    // whether the lock was given back.
    EXPECT_TRUE(buf.Lock(kExclusive, 0)) << "a failed LockAndGetInfo must not keep the lock";
    EXPECT_TRUE(buf.Unlock(kExclusive));
}

TEST(BufferInfo, LockAndGetInfoCopiesTheWholeBlockAndKeepsTheLock)
{
    TestBuffer buf;
    // These arrays just lend their addresses: the copy takes the pointers, not the samples or
    // stamps behind them.
    int64_t stamps[3] = {};
    int32_t samples[4] = {};
    ZTBufferInfo& in = buf.info();
    in.sampleBits = 14;
    in.sampleOffset = -3;
    in.bytesPerSample = 4;
    in.sampleInterval = 400;
    in.inputRange = 500;
    in.scale = 0.25;
    in.sampleData = samples;
    in.triggerIndex = 77;
    in.recordCount = 3;
    in.samplesPerRecord = 1 << 20;
    in.captureDosTime = 0x5C6570E4;
    in.impedCoupling = 0x11;
    in.trigConfig = 0x22;
    in.multiSampleCount = 2;
    in.timeStampsPresent = 1;
    in.timeStamps = stamps;
    in.invert = 1;
    in.dcOffset = -250;
    in.resolution = -8192;

    ZTBufferInfo out;
    ASSERT_TRUE(buf.LockAndGetInfo(&out, kShared, INFINITE));
    // The test never sets size; 112 is what a block carries from its construction.
    EXPECT_EQ(out.size, 112u);
    EXPECT_EQ(out.sampleBits, 14);
    EXPECT_EQ(out.sampleOffset, -3);
    EXPECT_EQ(out.bytesPerSample, 4u);
    EXPECT_EQ(out.sampleInterval, 400);
    EXPECT_EQ(out.inputRange, 500u);
    EXPECT_EQ(out.scale, 0.25);
    EXPECT_EQ(out.sampleData, static_cast<void*>(samples));
    EXPECT_EQ(out.triggerIndex, 77);
    EXPECT_EQ(out.recordCount, 3u);
    EXPECT_EQ(out.samplesPerRecord, 1 << 20);
    EXPECT_EQ(out.captureDosTime, 0x5C6570E4u);
    EXPECT_EQ(out.impedCoupling, 0x11u);
    EXPECT_EQ(out.trigConfig, 0x22u);
    EXPECT_EQ(out.multiSampleCount, 2);
    EXPECT_EQ(out.timeStampsPresent, 1u);
    EXPECT_EQ(out.timeStamps, static_cast<void*>(stamps));
    EXPECT_EQ(out.invert, 1u);
    EXPECT_EQ(out.dcOffset, -250);
    EXPECT_EQ(out.resolution, -8192);

    EXPECT_FALSE(buf.Lock(kExclusive, 0)) << "the reader's lock must still be held";
    EXPECT_TRUE(buf.Unlock(kShared));
    EXPECT_TRUE(buf.Lock(kExclusive, 0));
    EXPECT_TRUE(buf.Unlock(kExclusive));
}

// While a writer keeps the buffer past the reader's wait, HasData answers what the buffer held
// when its last writer let go, never "empty" for a busy buffer that holds samples.
TEST(BufferInfo, HasDataWhileAWriterHoldsTheBufferIsWhatItHeldBefore)
{
    auto buf = IDirectVornBuffer::Create<TestBuffer>();
    EXPECT_FALSE(buf->HasData(0)) << "a new buffer holds nothing";
    struct Step {
        const char* what;
        int64_t samples;
    } steps[] = {{"a fetch brought samples", 4096}, {"a fetch came back empty", 0}, {"samples again", 16}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(buf->Lock(kExclusive, INFINITE));
        buf->info().samplesPerRecord = step.samples;
        // Letting go of the exclusive lock fixes the answer that HasData gives while the next
        // writer is inside.
        ASSERT_TRUE(buf->Unlock(kExclusive));
        EXPECT_EQ(buf->HasData(0), step.samples != 0);
        // The next fetch holds it (and has just emptied it): the answer does not change until it
        // lets go.
        std::promise<void> held, release;
        std::future<void> go = release.get_future();
        // The fetch needs a thread of its own: the owner of the exclusive lock may lock again, so
        // HasData called by the same thread would not meet a busy buffer.
        auto fetch = runAside([&] {
            buf->Lock(kExclusive, INFINITE);
            buf->info().samplesPerRecord = 0;
            held.set_value();
            go.wait();
            // Puts the step's count back before unlocking, so that the release does not record an
            // empty buffer.
            buf->info().samplesPerRecord = step.samples;
            buf->Unlock(kExclusive);
        });
        // Waits until the lock is held and the count is already 0. In the first step HasData(10)
        // then has to time out and still report the earlier 4096 samples.
        held.get_future().wait();
        EXPECT_EQ(buf->HasData(10), step.samples != 0);
        release.set_value();
        fetch.get();
    }
}

// ---- sample index of a time -------------------------------------------------------------------

TEST(BufferIndexAtTime, Table)
{
    struct Row {
        const char* what;
        int64_t time;
        int64_t samplesPerRecord;
        uint32_t records;
        int64_t interval;
        // Times outside the data have to land in the nearest record, but the exact sample is left
        // open, so those rows give a whole record as the range.
        int64_t lo, hi; // expected range of the result
    };
    constexpr int64_t kMax = INT64_MAX;
    constexpr int64_t kMin = INT64_MIN;
    // The index is triggerIndex plus time divided by interval: 150000 / 1000 + 10 = 160, which is
    // sample 60 of the second record. 289999 gives 289 + 10 = 299, the last of 3 * 100 samples,
    // and 290000 gives 300, one too many. The INT64 extremes must not wrap round, and a zero
    // interval must not be divided by.
    const Row rows[] = {
        {"at the trigger", 0, 100, 3, 1000, 10, 10},
        {"in the second record", 150000, 100, 3, 1000, 160, 160},
        {"last sample", 289999, 100, 3, 1000, 299, 299},
        {"just past the end", 290000, 100, 3, 1000, 200, 299},
        {"far past the end", kMax, 100, 3, 1000, 200, 299},
        {"just before the first record", -10001, 100, 3, 1000, 0, 99},
        {"negative", -250000, 100, 3, 1000, 0, 99},
        {"far negative", kMin, 100, 3, 1000, 0, 99},
        {"0 samples per record", 150000, 0, 3, 1000, 0, 0},
        {"record count 0", 150000, 100, 0, 1000, 0, 0},
        {"record count 0 at the trigger", 0, 100, 0, 1000, 0, 0},
        {"interval 0", 150000, 100, 3, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestBuffer buf;
        buf.info().sampleInterval = r.interval;
        buf.info().samplesPerRecord = r.samplesPerRecord;
        buf.info().recordCount = r.records;
        buf.info().triggerIndex = 10;
        const int64_t got = buf.IndexAtTime(r.time);
        EXPECT_GE(got, r.lo);
        EXPECT_LE(got, r.hi);
    }
}

// ---- owning channel ---------------------------------------------------------------------------

TEST(BufferChannel, GuardHoldsAndReleasesTheChannelMutex)
{
    TestBuffer buf;
    int a = 0, b = 0; // placeholders for channels; never dereferenced
    ZTChannel* first = reinterpret_cast<ZTChannel*>(&a);
    ZTChannel* second = reinterpret_cast<ZTChannel*>(&b);

    // With false the mutex is not left held, so no ReleaseChannel is due; with true the caller
    // owes one.
    EXPECT_EQ(buf.GetChannel(false), nullptr);
    buf.SetChannel(first);
    // Declared outside the block on purpose. Inside, it would be destroyed before the guard, and
    // its destructor would wait for a SetChannel that is itself waiting for the guard.
    std::future<void> setter;
    {
        IDirectVornBuffer::ChannelGuard guard(buf);
        ASSERT_TRUE(guard.held());
        EXPECT_EQ(guard.channel(), first);
        setter = runAside([&] { buf.SetChannel(second); });
        EXPECT_FALSE(readyWithin(setter, 200ms)) << "the channel changed under a held guard";
    }
    EXPECT_TRUE(readyWithin(setter, kEventually));
    setter.get();
    EXPECT_EQ(buf.GetChannel(false), second);

    // The plain form leaves the mutex to the caller.
    EXPECT_EQ(buf.GetChannel(true), second);
    EXPECT_TRUE(buf.ReleaseChannel());
    EXPECT_FALSE(buf.ReleaseChannel()) << "released twice";
}

// ---- worker -----------------------------------------------------------------------------------

TEST(BufferWorker, StartNeedsASharedOwnerAndOnlyOneWorker)
{
    // A stack object has no shared owner from which the worker could take the reference that keeps
    // the buffer alive, so the start is refused.
    TestBuffer unowned;
    EXPECT_FALSE(unowned.StartWorker());
    EXPECT_TRUE(unowned.StopThread()) << "nothing to stop";

    TestBuffer::Probe probe;
    auto buf = IDirectVornBuffer::Create<TestBuffer>(TestBuffer::Worker::Cooperative, &probe);
    ASSERT_TRUE(buf->StartWorker());
    EXPECT_FALSE(buf->StartWorker());
    EXPECT_TRUE(buf->StopThread());
    EXPECT_FALSE(buf->HasWorker());
}

TEST(BufferWorker, CooperativeWorkerStopsWithinOneSlice)
{
    TestBuffer::Probe probe;
    auto buf = IDirectVornBuffer::Create<TestBuffer>(TestBuffer::Worker::Cooperative, &probe);
    const int creatorNice = niceOfThisThread();
    ASSERT_TRUE(buf->StartWorker());
    buf->Request(1); // wakes the worker once
    const auto until = std::chrono::steady_clock::now() + kEventually;
    // The one request accounts for one wake; waits that run out of their slice supply further
    // cycles, so 2 is reached without more requests.
    while (probe.cycles.load() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_GE(probe.cycles.load(), 2);

    // The worker waits for work in slices and sees quit at the latest after one; the bound is
    // generous so that a loaded machine does not fail the test.
    buf->SetStopBounds(100ms, 5000ms);
    EXPECT_TRUE(buf->StopThread());
    EXPECT_FALSE(buf->HasWorker());
    // Nice 19 is the lowest priority there is, so a creator at 0 gives a worker at 1, while a
    // creator at 19 gives 19 again.
    EXPECT_EQ(probe.workerNice.load(), creatorNice < 19 ? creatorNice + 1 : 19)
        << "the worker runs one step below its creator";

    std::weak_ptr<TestBuffer> weak = buf;
    buf.reset();
    // The worker has ended and given up its reference, so dropping the owner's destroys the buffer
    // at once on this thread.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(probe.destroyed.load(), 1);
}

TEST(BufferWorker, QuitIsSetEvenWhenTheStateMutexIsBusy)
{
    TestBuffer::Probe probe;
    auto buf = IDirectVornBuffer::Create<TestBuffer>(TestBuffer::Worker::Cooperative, &probe);
    ASSERT_TRUE(buf->StartWorker());

    std::promise<void> taken;
    std::promise<void> done;
    // The same thread takes and releases the state mutex, since a mutex must be released by its
    // owner.
    auto holder = runAside([&] {
        zt::win::waitOne(buf->stateMutex(), INFINITE);
        taken.set_value();
        done.get_future().wait();
        buf->stateMutex().release();
    });
    taken.get_future().wait();

    buf->SetStopBounds(50ms, 2000ms);
    EXPECT_TRUE(buf->StopThread()) << "the worker never saw quit";
    EXPECT_TRUE(isSet(buf->quit()));
    // Released only after StopThread has returned, so the whole stop ran while the mutex was busy.
    done.set_value();
    holder.get();
}

TEST(BufferWorker, WorkerThatIgnoresQuitKeepsItsBufferAlive)
{
    TestBuffer::Probe probe;
    auto buf = IDirectVornBuffer::Create<TestBuffer>(TestBuffer::Worker::IgnoresQuit, &probe);
    ASSERT_TRUE(buf->StartWorker());

    std::mutex linesLock;
    std::vector<std::string> lines;
    // The text may arrive from another thread, hence the mutex around the vector. Both are
    // declared before the sink so that they outlive it.
    zt::win::ScopedDebugSink sink([&](std::string_view text) {
        std::lock_guard<std::mutex> g(linesLock);
        lines.emplace_back(text);
    });

    buf->SetStopBounds(50ms, 150ms);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(buf->StopThread());
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 150ms);
    EXPECT_FALSE(buf->HasWorker()) << "the buffer lets go of a worker it gave up on";
    {
        std::lock_guard<std::mutex> g(linesLock);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("did not end"), std::string::npos) << lines[0];
    }

    // The owner drops its reference; the running worker still holds one.
    std::weak_ptr<TestBuffer> weak = buf;
    buf.reset();
    // Gives a wrongly released buffer time to be destroyed before the checks below.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(probe.destroyed.load(), 0);
    // Taken after the owner let go, so any higher count comes from cycles run on the worker's
    // reference alone.
    const int cyclesBefore = probe.cycles.load();
    const auto running = std::chrono::steady_clock::now() + kEventually;
    while (probe.cycles.load() <= cyclesBefore && std::chrono::steady_clock::now() < running)
        std::this_thread::sleep_for(1ms);
    EXPECT_GT(probe.cycles.load(), cyclesBefore) << "the worker runs on, on a live buffer";

    // When it ends, the last reference goes on the worker's own thread, which must not join itself.
    probe.release = true;
    const auto until = std::chrono::steady_clock::now() + kEventually;
    // Waiting for the destructor also keeps the probe on this stack until the worker's last write
    // to it.
    while (probe.destroyed.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(probe.destroyed.load(), 1);
    EXPECT_TRUE(weak.expired());
}
