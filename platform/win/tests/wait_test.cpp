/*
 * Checks the wait functions against events, mutexes, semaphores, critical sections and threads by
 * comparing returned results with exact expected values. A table of object kinds lets the first
 * tests run one body over several kinds through the common handle type. Ownership belongs to the
 * calling thread, so a check made as an outsider runs through a helper thread, which gives back
 * what it took before it ends. Blocking tests start a waiter, sleep briefly so that it is probably
 * inside the wait, then signal. Plain result variables shared with a waiter are read only after a
 * join or an atomic flag.
 */
#include "win/sync.h"
#include "win/thread.h"
#include "win/wait.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

using namespace zt::win;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `fn` on a thread of its own and returns its result: ownership tests need a second thread.
template <class F>
auto onOtherThread(F fn)
{
    // `fn` must return a default-constructible, assignable value, because its result is stored
    // here first. Joining before the return keeps the captured references valid, and it also means
    // the thread has ended: a mutex that `fn` took and kept would be left abandoned.
    decltype(fn()) result{};
    std::thread([&] { result = fn(); }).join();
    return result;
}

// One kind of waitable object, as the wait table sees it.
struct KindCase {
    const char* name;
    // A signalled object (free mutex, set event, semaphore with one count).
    std::function<Handle()> makeSignalled;
    // An object that is not signalled; `signal` makes it so. A mutex is owned by the creating thread.
    std::function<Handle()> makeUnsignalled;
    // For a mutex this is a release, so it has to run on the thread that called `makeUnsignalled`.
    std::function<void(const Handle&)> signal;
    // Gives back what a successful wait took, on the thread that waited.
    std::function<void(const Handle&)> giveBack;
    // Whether a successful wait leaves the object unavailable to other threads.
    bool consumed;
};

const std::vector<KindCase>& kinds()
{
    // The manual event is the one kind that a wait leaves signalled, so its `giveBack` does
    // nothing and `consumed` is false. The semaphores have a maximum of 5, which leaves room to
    // give a count back.
    static const std::vector<KindCase> k = {
        {"AutoEvent", [] { return Event::create(false, true); }, [] { return Event::create(false, false); },
         [](const Handle& h) { static_cast<const Event&>(h).set(); },
         [](const Handle& h) { static_cast<const Event&>(h).set(); }, true},
        {"ManualEvent", [] { return Event::create(true, true); }, [] { return Event::create(true, false); },
         [](const Handle& h) { static_cast<const Event&>(h).set(); }, [](const Handle&) {}, false},
        {"Mutex", [] { return Mutex::create(false); }, [] { return Mutex::create(true); },
         [](const Handle& h) { static_cast<const Mutex&>(h).release(); },
         [](const Handle& h) { static_cast<const Mutex&>(h).release(); }, true},
        {"Semaphore", [] { return Semaphore::create(1, 5); }, [] { return Semaphore::create(0, 5); },
         [](const Handle& h) { static_cast<const Semaphore&>(h).release(); },
         [](const Handle& h) { static_cast<const Semaphore&>(h).release(); }, true},
    };
    return k;
}

// Whether another thread could take the object now; what it takes it gives back.
bool availableElsewhere(const KindCase& k, const Handle& h)
{
    // A zero timeout makes this a probe that does not block. It needs another thread because a
    // mutex owner would simply acquire the mutex again.
    return onOtherThread([&] {
        WaitResult r = waitOne(h, 0);
        if (r.acquired())
            k.giveBack(h);
        return r.acquired();
    });
}

} // namespace

TEST(WaitTable, LowestSignalledIndexWinsAndOnlyItIsTaken)
{
    for (const KindCase& k : kinds()) {
        SCOPED_TRACE(k.name);
        Event never = Event::create(true, false);
        Handle first = k.makeSignalled();
        Handle second = k.makeSignalled();
        // The unset event at index 0 makes 1 the lowest signalled index. Afterwards a mutex in
        // `first` is unavailable elsewhere (`consumed` is true), while a manual event still is
        // available; `second` must be untouched for both.
        ASSERT_EQ(waitAny({never, first, second}, 0), WaitResult::object(1));
        EXPECT_EQ(availableElsewhere(k, first), !k.consumed);
        EXPECT_TRUE(availableElsewhere(k, second));
        k.giveBack(first);
        EXPECT_TRUE(availableElsewhere(k, first));
    }
}

TEST(WaitTable, BlockedWaitAnyWakesWhenTheObjectIsSignalled)
{
    for (const KindCase& k : kinds()) {
        SCOPED_TRACE(k.name);
        Event never = Event::create(true, false);
        Handle h = k.makeUnsignalled();
        std::atomic<bool> entered{false};
        WaitResult r;
        std::thread waiter([&] {
            entered = true;
            r = waitAny({never, h}, 10000);
            // The waiter gives the object back itself, since a mutex it acquired can be released
            // by no other thread.
            if (r.acquired())
                k.giveBack(h);
        });
        // `entered` is set before the wait begins, so it proves only that the thread is running.
        // The sleep then gives it time to block; signalling earlier would test a wait on an object
        // that is already signalled.
        while (!entered)
            std::this_thread::yield();
        std::this_thread::sleep_for(20ms);
        k.signal(h);
        waiter.join();
        EXPECT_EQ(r, WaitResult::object(1));
    }
}

TEST(WaitTable, TimeOutsNeverEndEarlyAndEndWithinABound)
{
    for (const KindCase& k : kinds()) {
        for (std::uint32_t ms : {0u, 1u, 25u, 120u}) {
            SCOPED_TRACE(std::string(k.name) + " " + std::to_string(ms) + " ms");
            Handle h = k.makeUnsignalled();
            // The owner of an unsignalled mutex would just take it again: wait from elsewhere.
            auto [r, elapsed] = onOtherThread([&] {
                // The clock starts on the waiting thread, so the time needed to start that thread
                // is not counted as waiting.
                auto t0 = Clock::now();
                WaitResult res = waitAny({h}, ms);
                return std::pair{res, Clock::now() - t0};
            });
            EXPECT_EQ(r, WaitResult::timeout());
            EXPECT_GE(elapsed, std::chrono::milliseconds(ms));
            // Ends at all: a loaded machine may run the waiter late, never early.
            EXPECT_LT(elapsed, std::chrono::milliseconds(ms) + 30s);
            if (std::string(k.name) == "Mutex")
                static_cast<const Mutex&>(h).release();
        }
    }
}

TEST(WaitAll, TakesNothingUntilAllAreSignalled)
{
    Event a = Event::create(false, true);
    Event b = Event::create(false, false);
    Semaphore s = Semaphore::create(1, 1);
    // `a` and `s` are ready and `b` is not, so the wait must time out and leave both as they were.
    EXPECT_EQ(waitAll({a, b, s}, 30), WaitResult::timeout());
    EXPECT_TRUE(waitOne(a, 0).acquired()) << "the set event must not have been taken";
    EXPECT_TRUE(waitOne(s, 0).acquired()) << "the semaphore count must not have been taken";
    // The two probes above consumed the event and the count, so both are restored before the wait
    // that should succeed.
    a.set();
    s.release();
    b.set();
    EXPECT_EQ(waitAll({a, b, s}, 0), WaitResult::object(0));
    EXPECT_EQ(waitAny({a, b, s}, 0), WaitResult::timeout()) << "all three are taken together";
}

TEST(WaitAll, WakesWhenTheLastObjectIsSignalledFromAnotherThread)
{
    Mutex m = Mutex::create(true);
    Event e = Event::create(true, false);
    WaitResult r;
    std::thread waiter([&] {
        // The event is set while the main thread still owns the mutex, so the release is what
        // completes the pair.
        r = waitAll({m, e}, 10000);
        if (r.acquired())
            m.release();
    });
    std::this_thread::sleep_for(10ms);
    e.set();
    std::this_thread::sleep_for(10ms);
    m.release();
    waiter.join();
    EXPECT_EQ(r, WaitResult::object(0));
}

// The reader/writer lock of the buffers: readers count themselves under the mutex and reset the
// no-readers event; a writer waits for [mutex, no-readers] together. A writer must never hold the
// mutex while the event is reset.
TEST(WaitAll, MutexIsNeverHeldWhileNoReadersEventIsReset)
{
    Mutex lock = Mutex::create(false);
    Event noReaders = Event::create(true, true);
    Event quit = Event::create(true, false);
    // A plain int is enough here, because it is read and changed only while `lock` is held.
    int readers = 0;
    std::atomic<int> violations{0};
    std::atomic<int> writes{0};
    // Counts waits, over the reader and writer threads together, that ended in something other
    // than a time-out.
    std::atomic<std::uint64_t> progress{0};

    // Readers overlapping without a break keep a writer out for as long as they last, which on a
    // loaded machine can be many seconds: a wait that times out is tried again. Only a time-out
    // across which no thread took the lock at all is a deadlock (a wait-all that took the mutex
    // first and then waited for the event), and that must fail the test rather than hang it.
    auto waitFor = [&](auto&& wait) {
        for (;;) {
            const std::uint64_t before = progress.load();
            const WaitResult r = wait();
            if (!r.timedOut()) {
                ++progress;
                return r;
            }
            // Example: `before` is 500 and the wait times out. If `progress` is now 731, other
            // threads got through and the wait is repeated; if it is still 500, the time-out is
            // returned and the caller counts a violation.
            if (progress.load() == before)
                return r;
        }
    };
    auto reader = [&] {
        for (int i = 0; i < 2000; ++i) {
            // `quit` stays unset in this test, so taking the lock shows up as index 1.
            if (!waitFor([&] { return waitAny({quit, lock}, 20000); }).isObject(1)) {
                ++violations;
                return;
            }
            // The count and the reset both happen under the mutex, so a writer cannot get in
            // between them and see a reader counted with the event still set.
            ++readers;
            noReaders.reset();
            lock.release();
            std::this_thread::yield();
            if (!waitFor([&] { return waitOne(lock, 20000); }).isObject(0)) {
                ++violations;
                return;
            }
            // The last reader sets the event before releasing the mutex. Set after the release, it
            // could undo the reset of a reader that had just entered, and a writer would get in
            // while `readers` is 1.
            if (--readers == 0)
                noReaders.set();
            lock.release();
        }
    };
    auto writer = [&] {
        for (int i = 0; i < 2000; ++i) {
            if (!waitFor([&] { return waitAll({lock, noReaders}, 20000); }).isObject(0)) {
                ++violations;
                return;
            }
            // The event is manual-reset, so this probe does not change it. The writer holds the
            // mutex, so `readers` cannot change during the check.
            if (!waitOne(noReaders, 0).isObject(0) || readers != 0)
                ++violations;
            ++writes;
            lock.release();
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(reader);
    for (int i = 0; i < 2; ++i)
        threads.emplace_back(writer);
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    // Two writers with 2000 rounds each make 4000; a writer that gave up early would leave the
    // total short.
    EXPECT_EQ(writes.load(), 4000);
}

TEST(WaitAll, TwoHundredObjectsWithAMutexAreTakenTogetherOrNotAtAll)
{
    Mutex m = Mutex::create(false);
    std::vector<Event> events;
    std::vector<Handle> list{m};
    for (int i = 0; i < 199; ++i) {
        // Event 150 alone starts reset. The mutex occupies index 0 of `list`, so this event sits
        // at index 151.
        events.push_back(Event::create(true, i != 150));
        list.push_back(events.back());
    }
    ASSERT_EQ(list.size(), 200u);

    std::atomic<bool> done{false};
    Event releaseMutex = Event::create(true, false);
    WaitResult r;
    std::thread waiter([&] {
        r = waitAll(list, 10000);
        done = true;
        // The waiter keeps the mutex until told otherwise, so that the main thread can observe the
        // ownership. Ending without the release would abandon the mutex.
        waitOne(releaseMutex, 10000);
        m.release();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(done.load());
    // The waiting thread must not have taken the mutex while one event is still reset.
    EXPECT_TRUE(onOtherThread([&] {
        WaitResult own = waitOne(m, 0);
        if (own.acquired())
            m.release();
        return own.isObject(0);
    }));
    events[150].set();
    while (!done)
        std::this_thread::yield();
    // `r` can be read before the join because the waiter stores it before setting `done`, which
    // the loop above has seen.
    EXPECT_EQ(r, WaitResult::object(0));
    EXPECT_TRUE(onOtherThread([&] { return waitOne(m, 0).timedOut(); })) << "the waiter owns the mutex now";
    releaseMutex.set();
    waiter.join();

    std::vector<Handle> anyList;
    // Just the last event is set, so the scan has to reach index 199.
    for (int i = 0; i < 200; ++i)
        anyList.push_back(Event::create(false, i == 199));
    EXPECT_EQ(waitAny(anyList, 0), WaitResult::object(199));
}

// Counts released by several threads are taken by several waiters exactly once each: no wake-up
// is lost (the waiters would hang) and no count is handed out twice.
TEST(WaitAny, SemaphoreCountsAreNeitherLostNorDoubled)
{
    constexpr int kProducers = 4, kConsumers = 4, kEach = 5000;
    Semaphore s = Semaphore::create(0, 0x7FFFFFFF);
    Event quit = Event::create(true, false);
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < kConsumers; ++i)
        consumers.emplace_back([&] {
            // `quit` comes first in the list and so wins over remaining counts. It must therefore
            // be set only after the counts have been taken or the deadline has passed.
            while (waitAny({quit, s}, INFINITE).isObject(1))
                taken.fetch_add(1);
        });
    std::vector<std::thread> producers;
    for (int i = 0; i < kProducers; ++i)
        producers.emplace_back([&] {
            for (int k = 0; k < kEach; ++k)
                ASSERT_TRUE(s.release());
        });
    for (auto& t : producers)
        t.join();
    // The deadline turns a lost count into a failed comparison instead of an endless loop.
    const auto end = Clock::now() + 10s;
    while (taken.load() < kProducers * kEach && Clock::now() < end)
        std::this_thread::sleep_for(1ms);
    quit.set();
    for (auto& t : consumers)
        t.join();
    EXPECT_EQ(taken.load(), kProducers * kEach);
    // Together with the total of 4 * 5000 = 20000, this exposes a count handed out twice: either
    // `taken` goes past the total or a count is left in the semaphore.
    EXPECT_TRUE(waitOne(s, 0).timedOut());
}

TEST(WaitArguments, InvalidListsFail)
{
    Event e = Event::create(true, true);
    Event other = e; // same object
    EXPECT_EQ(waitAny(std::span<const Handle>{}, 0), WaitResult::failed());
    EXPECT_EQ(waitAll(std::span<const Handle>{}, 0), WaitResult::failed());
    // The list fails because of the empty handle at index 1, even though index 0 is signalled.
    EXPECT_EQ(waitAny({e, Handle()}, 0), WaitResult::failed());
    EXPECT_EQ(waitOne(Handle(), 0), WaitResult::failed());
    EXPECT_EQ(waitAll({e, other}, 0), WaitResult::failed());
    EXPECT_EQ(waitAny({e, other}, 0), WaitResult::object(0)) << "wait-any accepts repeats";
}

TEST(WaitArguments, AFiniteTimeoutNeverBecomesAWaitForEver)
{
    using std::chrono::milliseconds;
    // Negative durations become 0 and large ones stop at `INFINITE - 1`. A year is 31,536,000,000
    // ms, which does not fit in 32 bits; plain narrowing would wrap it to 1,471,228,928.
    const std::pair<milliseconds, std::uint32_t> cases[] = {
        {milliseconds(-5), 0u},
        {milliseconds(0), 0u},
        {milliseconds(200), 200u},
        {milliseconds(INFINITE - 1), INFINITE - 1},
        {milliseconds(INFINITE), INFINITE - 1},
        {std::chrono::hours(24 * 365), INFINITE - 1},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(finiteTimeoutMs(given), expected) << given.count();
}

TEST(MutexRules, RecursionNeedsAsManyReleases)
{
    Mutex m = Mutex::create(false);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(waitOne(m, 0), WaitResult::object(0));
    for (int i = 0; i < 3; ++i) {
        // In the last round, with `i` at 2, two releases have been made and the mutex is still
        // held once.
        EXPECT_TRUE(onOtherThread([&] { return waitOne(m, 0).timedOut(); })) << "after " << i << " releases";
        EXPECT_TRUE(m.release());
    }
    EXPECT_FALSE(m.release()) << "a fourth release owns nothing";
    EXPECT_TRUE(onOtherThread([&] {
        bool ok = waitOne(m, 0).isObject(0);
        m.release();
        return ok;
    }));
}

TEST(MutexRules, ReleaseByANonOwnerIsRefusedAndChangesNothing)
{
    Mutex m = Mutex::create(true);
    EXPECT_FALSE(onOtherThread([&] { return m.release(); }));
    EXPECT_TRUE(onOtherThread([&] { return waitOne(m, 0).timedOut(); })) << "still owned";
    EXPECT_TRUE(m.release());
    EXPECT_FALSE(m.release());
    // A free mutex has no owner, so releasing it is refused as well.
    EXPECT_FALSE(Mutex::create(false).release());
}

TEST(MutexRules, OwnerEndingPassesItOnAsAbandoned)
{
    struct Case {
        const char* how;
        // Must return only after the thread has ended, because the checks that follow expect its
        // mutex to be abandoned already.
        std::function<void(std::function<void()>)> runThread;
    };
    const Case cases[] = {
        {"std::thread", [](std::function<void()> f) { std::thread(f).join(); }},
        {"win::Thread", [](std::function<void()> f) {
             Thread t = Thread::start([f] { f(); return 0u; });
             ASSERT_TRUE(t.join(5000));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Mutex m = Mutex::create(false);
        Event e = Event::create(true, false);
        c.runThread([&] {
            waitOne(m, 0);
            waitOne(m, 0); // recursion does not survive the owner
        });
        // The unset event at index 0 shows that an abandoned result carries the list index too.
        ASSERT_EQ(waitAny({e, m}, 1000), WaitResult::abandoned(1));
        EXPECT_TRUE(m.release());
        EXPECT_FALSE(m.release()) << "the new owner holds it once";
        EXPECT_EQ(waitOne(m, 0), WaitResult::object(0)) << "abandonment is reported once";
        m.release();
    }
}

TEST(MutexRules, BlockedWaiterGetsTheMutexWhenTheOwnerEnds)
{
    Mutex m = Mutex::create(false);
    Event taken = Event::create(true, false);
    Event finish = Event::create(true, false);
    Thread owner = Thread::start([&] {
        waitOne(m, 0);
        taken.set();
        waitOne(finish, INFINITE);
        return 0u;
    });
    // Makes sure the owner holds the mutex before the waiter starts; otherwise the waiter could
    // find it free and get an ordinary result.
    ASSERT_TRUE(waitOne(taken, 30000).isObject(0));
    WaitResult r;
    std::thread waiter([&] {
        r = waitOne(m, 10000);
        if (r.acquired())
            m.release();
    });
    std::this_thread::sleep_for(20ms);
    // The owner's body returns without releasing, so it is the end of the thread that hands the
    // mutex over.
    finish.set();
    waiter.join();
    EXPECT_EQ(r, WaitResult::abandoned(0));
    EXPECT_TRUE(owner.join(5000));
}

TEST(CriticalSectionRules, RecursiveWithTryEnter)
{
    CriticalSection cs;
    cs.enter();
    // The hold count is now 2; the two successful leaves below bring it to 1 and then 0, and the
    // next leave is refused.
    EXPECT_TRUE(cs.tryEnter());
    EXPECT_FALSE(onOtherThread([&] { return cs.tryEnter(); }));
    EXPECT_FALSE(onOtherThread([&] { return cs.leave(); })) << "a non-owner cannot leave";
    EXPECT_TRUE(cs.leave());
    EXPECT_FALSE(onOtherThread([&] { return cs.tryEnter(); })) << "still held once";
    EXPECT_TRUE(cs.leave());
    EXPECT_FALSE(cs.leave());
    EXPECT_TRUE(onOtherThread([&] {
        bool ok = cs.tryEnter();
        cs.leave();
        return ok;
    }));
}

TEST(SemaphoreRules, ReleasePastTheMaximumIsRefused)
{
    // Creation gives an invalid handle when the initial count is above the maximum or negative, or
    // when the maximum is 0.
    EXPECT_FALSE(Semaphore::create(3, 2).valid());
    EXPECT_FALSE(Semaphore::create(-1, 2).valid());
    EXPECT_FALSE(Semaphore::create(0, 0).valid());

    Semaphore s = Semaphore::create(1, 3);
    std::int32_t previous = -1;
    EXPECT_FALSE(s.release(3)) << "1 + 3 passes the maximum";
    EXPECT_FALSE(s.release(0));
    // The refused release added nothing, not even the part that would have fitted: `previous` is
    // still 1, and 1 + 2 reaches the maximum of 3 exactly.
    EXPECT_TRUE(s.release(2, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(s.release(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(waitOne(s, 0).isObject(0));
    EXPECT_TRUE(waitOne(s, 0).timedOut());

    // Adding 1 to this count would overflow a signed 32-bit integer, so the limit has to be
    // checked without forming that sum.
    Semaphore big = Semaphore::create(0x7FFFFFFF, 0x7FFFFFFF);
    EXPECT_FALSE(big.release(1)) << "no overflow at the largest maximum";
}

TEST(ClosedHandles, EveryHolderSeesTheCloseAndWaitsFail)
{
    Event e = Event::create(true, true);
    Handle copy = e;
    Event ready = Event::create(true, true);
    // Closing acts on the shared object rather than on this one handle, so `e` sees it too.
    copy.close();
    EXPECT_TRUE(e.closed());
    EXPECT_FALSE(e.set());
    EXPECT_EQ(waitOne(e, 0), WaitResult::failed());
    EXPECT_EQ(waitAny({ready, e}, 0), WaitResult::failed()) << "a closed handle fails even after a signalled one";
    EXPECT_EQ(waitAll({ready, e}, 0), WaitResult::failed());

    Mutex m = Mutex::create(false);
    waitOne(m, 0);
    // The close happens while this thread owns the mutex, and even the owner's release is then
    // refused.
    m.close();
    EXPECT_FALSE(m.release());
}

TEST(ClosedHandles, ABlockedWaitFailsWhenAnotherHolderClosesAndDropsTheObject)
{
    // Held by pointer so that this handle can be destroyed during the wait; the copy in `list`
    // remains. The expected failure, as opposed to a time-out, shows that the close ended the
    // wait.
    auto owner = std::make_unique<Event>(Event::create(false, false));
    std::vector<Handle> list{Event::create(true, false), *owner};
    WaitResult r;
    std::thread waiter([&] { r = waitAny(list, 10000); });
    std::this_thread::sleep_for(20ms);
    owner->close();
    owner.reset();
    waiter.join();
    EXPECT_EQ(r, WaitResult::failed());
}

TEST(Threads, ExitCodeAndHandleSignalledAtTheEnd)
{
    Event go = Event::create(true, false);
    Thread t = Thread::start([&] {
        waitOne(go, INFINITE);
        return 42u;
    });
    ASSERT_TRUE(t.valid());
    EXPECT_TRUE(t.running());
    EXPECT_FALSE(t.exitCode().has_value());
    EXPECT_EQ(waitAny({go, t.handle()}, 0), WaitResult::timeout());
    go.set();
    // `go` is set by now and would win at index 0, so an unset event takes its place.
    Event never = Event::create(true, false);
    EXPECT_EQ(waitAny({never, t.handle()}, 5000), WaitResult::object(1));
    EXPECT_FALSE(t.running());
    EXPECT_EQ(t.exitCode(), 42u);
    EXPECT_TRUE(t.join(0)) << "an ended thread stays signalled";
}

TEST(Threads, MutexesAreAbandonedBeforeTheHandleIsSignalled)
{
    Mutex m = Mutex::create(false);
    Thread t = Thread::start([&] { return waitOne(m, 0).isObject(0) ? 1u : 0u; });
    ASSERT_TRUE(t.join(5000));
    ASSERT_EQ(t.exitCode(), 1u);
    // The zero timeout checks the order: if the thread handle were signalled before its mutexes
    // were abandoned, this wait could still time out.
    EXPECT_EQ(waitOne(m, 0), WaitResult::abandoned(0));
    m.release();
}

TEST(Threads, JoinTimesOutAndDestroyingTheObjectLeavesTheThreadRunning)
{
    Event release = Event::create(true, false);
    Event finished = Event::create(true, false);
    auto counter = std::make_shared<std::atomic<int>>(0);
    {
        // Captures by value, so the body has its own handles and a share of the counter after the
        // block ends.
        Thread t = Thread::start([release, finished, counter] {
            waitOne(release, INFINITE);
            // Runs after the Thread object is gone: what the body captured must still be there.
            counter->fetch_add(1);
            finished.set();
            return 0u;
        });
        auto t0 = Clock::now();
        EXPECT_FALSE(t.join(100));
        EXPECT_GE(Clock::now() - t0, 100ms);
        EXPECT_TRUE(t.running());
    }
    EXPECT_EQ(counter->load(), 0);
    release.set();
    // The thread object is gone and cannot be joined, so this event is what tells the test that
    // the body has done its work.
    ASSERT_TRUE(waitOne(finished, 30000).isObject(0));
    EXPECT_EQ(counter->load(), 1);
}

TEST(Threads, BelowNormalRunsNicerThanItsCreator)
{
    errno = 0;
    // On Linux the nice value belongs to the thread, so passing a thread id reads the calling
    // thread's own value.
    const int mine = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    // 19 is the highest nice value, so there would be no room for the expected `mine + 1`.
    if (mine >= 19)
        GTEST_SKIP() << "already at the lowest priority";
    // Lies outside the nice range of -20 to 19, so a body that did not run cannot match by chance.
    std::atomic<int> seen{-100};
    for (ThreadPriority p : {ThreadPriority::Normal, ThreadPriority::BelowNormal}) {
        Thread t = Thread::start(
            [&] {
                seen = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
                return 0u;
            },
            p);
        ASSERT_TRUE(t.join(5000));
        // A creator at nice 0 expects 0 from the normal thread and 1 from the below-normal one.
        EXPECT_EQ(seen.load(), p == ThreadPriority::Normal ? mine : mine + 1);
    }
}
