// Event ping-pong between two threads while 64 other threads wait on objects of their own,
// measured against the same ping-pong over std::condition_variable. A signal must cost the same
// however many threads wait elsewhere; the ratio of the two is printed at the end.
// A named mutex (the driver lock between processes) taken and let go around a few hundred
// nanoseconds of work, by one thread and by four at once, against a std::mutex of the same
// threads: taking it while no other process holds it makes no system call.
#include "ratio_reporter.h"

#include "win/named_mutex.h"
#include "win/sync.h"
#include "win/wait.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zt::win;

namespace {

constexpr int kIdleWaiters = 64;

// Threads that sit in waits on objects the ping-pong never touches.
class IdleWaiters {
public:
    IdleWaiters() : quit_(Event::create(true, false))
    {
        for (int i = 0; i < kIdleWaiters; ++i) {
            Event own = Event::create(false, false);
            own_.push_back(own);
            threads_.emplace_back([own, quit = quit_] { waitAny({own, quit}, INFINITE); });
        }
    }
    ~IdleWaiters()
    {
        quit_.set();
        for (auto& t : threads_)
            t.join();
    }

private:
    Event quit_;
    std::vector<Event> own_;
    std::vector<std::thread> threads_;
};

void EventPingPong(benchmark::State& state)
{
    IdleWaiters idle;
    Event ping = Event::create(false, false);
    Event pong = Event::create(false, false);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            waitOne(ping, INFINITE);
            if (stop.load(std::memory_order_relaxed))
                return;
            pong.set();
        }
    });
    for (auto _ : state) {
        ping.set();
        waitOne(pong, INFINITE);
    }
    stop = true;
    ping.set();
    partner.join();
}

void CondVarPingPong(benchmark::State& state)
{
    IdleWaiters idle;
    std::mutex m;
    std::condition_variable cv;
    int turn = 0; // 1: the partner's turn, 0: ours
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock lock(m);
        for (;;) {
            cv.wait(lock, [&] { return turn == 1 || stop; });
            if (stop)
                return;
            turn = 0;
            cv.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(m);
        turn = 1;
        cv.notify_one();
        cv.wait(lock, [&] { return turn == 0; });
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_all();
    partner.join();
}

BENCHMARK(EventPingPong)->UseRealTime();
BENCHMARK(CondVarPingPong)->UseRealTime();

// A few hundred nanoseconds of work inside the lock, as a driver call on cached data takes.
void Work(std::atomic<uint64_t>& sink)
{
    uint64_t x = sink.load(std::memory_order_relaxed);
    for (int i = 0; i < 64; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    sink.store(x, std::memory_order_relaxed);
}

// Each thread takes the lock and does the work, state.range(0) threads at once.
template <class Take, class Give>
void Locked(benchmark::State& state, Take take, Give give)
{
    std::atomic<uint64_t> sink{1};
    for (auto _ : state) {
        take();
        Work(sink);
        give();
    }
}

void NamedMutexTakeAndRelease(benchmark::State& state)
{
    static const NamedMutex m = NamedMutex::open("ZentravBenchWaitMutex");
    if (!m.valid()) {
        state.SkipWithError("no named mutex");
        return;
    }
    Locked(state, [] { m.wait(100); }, [] { m.release(); });
}

void StdMutexTakeAndRelease(benchmark::State& state)
{
    static std::mutex m;
    Locked(state, [] { m.lock(); }, [] { m.unlock(); });
}

BENCHMARK(NamedMutexTakeAndRelease)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(StdMutexTakeAndRelease)->Threads(1)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("(the mutexes' baselines: a std::mutex on as many threads, one thread and four)\n");
    printRatios(reporter, {{"NamedMutexTakeAndRelease/real_time/threads:1", "StdMutexTakeAndRelease/real_time/threads:1", 3.0},
                           {"NamedMutexTakeAndRelease/real_time/threads:4", "StdMutexTakeAndRelease/real_time/threads:4", 3.0}});
    const double events = reporter.perIteration("EventPingPong");
    const double condvar = reporter.perIteration("CondVarPingPong");
    if (events > 0 && condvar > 0) {
        const double ratio = events / condvar;
        std::printf("win_wait: event ping-pong / condition_variable ping-pong = %.2f (bar 3.00: %s)\n", ratio,
                    ratio <= 3.0 ? "within" : "ABOVE");
    }
    return 0;
}
