// The wait engine behind events, mutexes, semaphores and thread handles.
//
// All object state sits behind one process-wide lock. A thread that has to block registers one
// wait block with every object it waits on and sleeps on its own futex word. Whoever makes an
// object signalled (set, release, thread end, abandonment) looks only at that object's waiters,
// takes the object(s) on behalf of the first waiter that can now be satisfied and wakes that
// thread alone. So a signal costs the same no matter how many threads wait on other objects, and
// a wait-all takes its objects in one step under the lock: never some of them.
//
// Invariant kept by every operation under the lock: no registered waiter could be satisfied.
// Therefore a wait-any woken by object X finds X as the only signalled object of its list, which
// keeps "lowest index wins" exact.
#include "win/sync.h"
#include "win/wait.h"

#include "sync_detail.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <linux/futex.h>
#include <ostream>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zt::win {

namespace detail {

enum class Kind : std::uint8_t { Event, Mutex, Semaphore, Thread };

struct ThreadState;
struct Waiter;

struct Object : std::enable_shared_from_this<Object> {
    explicit Object(Kind k) : kind(k) {}

    const Kind kind;
    bool closed = false;
    // Event: set; thread: ended.
    bool signalled = false;
    bool manualReset = false;
    // Semaphore.
    std::int32_t count = 0;
    std::int32_t maximum = 0;
    // Mutex.
    ThreadState* owner = nullptr;
    std::uint32_t recursion = 0;
    bool abandoned = false;
    void (*abandonHook)(void*) = nullptr;
    void* abandonContext = nullptr;
    // Thread.
    std::uint32_t exitCode = 0;

    std::vector<Waiter*> waiters;
};

struct Waiter {
    ThreadState* thread = nullptr;
    std::vector<Object*> objects;
    bool all = false;
    WaitResult result;
    std::atomic<std::uint32_t> done{0};
};

struct ThreadState {
    Waiter waiter;
    // Mutexes this thread owns; kept alive here so that an owner can never point at freed memory.
    std::vector<std::shared_ptr<Object>> owned;
    std::vector<Object*> scratch;
};

} // namespace detail

namespace {

using detail::Kind;
using detail::Object;
using detail::ThreadState;
using detail::Waiter;

constinit std::mutex g_lock;

void abandonOwned(ThreadState& t);

// Per-thread state lives behind a pthread key: its destructor runs after C++ thread_local
// destructors, so code in those may still wait and release.
void destroyThreadState(void* p);

pthread_key_t threadKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t k;
        pthread_key_create(&k, destroyThreadState);
        return k;
    }();
    return key;
}

thread_local ThreadState* t_state = nullptr;

ThreadState& current()
{
    if (t_state)
        return *t_state;
    auto* s = new ThreadState;
    s->waiter.thread = s;
    pthread_setspecific(threadKey(), s);
    t_state = s;
    return *s;
}

void destroyThreadState(void* p)
{
    auto* s = static_cast<ThreadState*>(p);
    abandonOwned(*s);
    if (t_state == s)
        t_state = nullptr;
    delete s;
}

// --- futex -------------------------------------------------------------------------------

void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* absMonotonic)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG,
            expected, absMonotonic, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void futexWake(std::atomic<std::uint32_t>& word)
{
    syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr,
            nullptr, 0);
}

timespec monotonicNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

bool reached(const timespec& deadline)
{
    timespec now = monotonicNow();
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// --- object rules (all under g_lock) -----------------------------------------------------------

// Could `t` take the object now?
bool available(const Object& o, const ThreadState* t)
{
    switch (o.kind) {
    case Kind::Event:
    case Kind::Thread:
        return o.signalled;
    case Kind::Semaphore:
        return o.count > 0;
    case Kind::Mutex:
        return o.owner == nullptr || (o.owner == t && o.recursion < 0x7FFFFFFFu);
    }
    return false;
}

// Takes the object for `t`; true when it was an abandoned mutex.
bool take(Object& o, ThreadState& t)
{
    switch (o.kind) {
    case Kind::Event:
        if (!o.manualReset)
            o.signalled = false;
        return false;
    case Kind::Thread:
        return false;
    case Kind::Semaphore:
        --o.count;
        return false;
    case Kind::Mutex:
        if (o.owner == &t) {
            ++o.recursion;
            return false;
        }
        o.owner = &t;
        o.recursion = 1;
        t.owned.push_back(o.shared_from_this());
        if (o.abandoned) {
            o.abandoned = false;
            return true;
        }
        return false;
    }
    return false;
}

// Takes what the waiter asks for when it can be satisfied now; fills in its result.
bool trySatisfy(Waiter& w)
{
    ThreadState& t = *w.thread;
    if (w.all) {
        for (const Object* o : w.objects)
            if (!available(*o, &t))
                return false;
        bool anyAbandoned = false;
        std::size_t first = 0;
        for (std::size_t i = 0; i < w.objects.size(); ++i)
            if (take(*w.objects[i], t) && !anyAbandoned) {
                anyAbandoned = true;
                first = i;
            }
        w.result = anyAbandoned ? WaitResult::abandoned(first) : WaitResult::object(0);
        return true;
    }
    for (std::size_t i = 0; i < w.objects.size(); ++i) {
        if (available(*w.objects[i], &t)) {
            w.result = take(*w.objects[i], t) ? WaitResult::abandoned(i) : WaitResult::object(i);
            return true;
        }
    }
    return false;
}

void unregister(Waiter& w)
{
    for (Object* o : w.objects) {
        auto it = std::find(o->waiters.begin(), o->waiters.end(), &w);
        if (it != o->waiters.end())
            o->waiters.erase(it);
    }
}

// Ends a registered wait with the result already stored. The wake happens under the lock: the
// woken thread's state cannot be destroyed before that, since its destruction takes the lock.
void complete(Waiter& w)
{
    unregister(w);
    w.done.store(1, std::memory_order_release);
    futexWake(w.done);
}

// The object may have become signalled: satisfy its waiters in arrival order while it lasts.
void wakeWaiters(Object& o)
{
    std::size_t i = 0;
    while (i < o.waiters.size() && available(o, nullptr)) {
        Waiter* w = o.waiters[i];
        // A waiter seen at an earlier position failed with at least as much available, so when
        // this one succeeds, its entries in this list start at i and are removed from there.
        if (trySatisfy(*w))
            complete(*w);
        else
            ++i;
    }
}

void abandonOwned(ThreadState& t)
{
    std::lock_guard lock(g_lock);
    for (auto& o : t.owned) {
        if (o->owner != &t)
            continue;
        o->owner = nullptr;
        o->recursion = 0;
        o->abandoned = true;
        if (o->abandonHook)
            o->abandonHook(o->abandonContext);
        if (!o->closed)
            wakeWaiters(*o);
    }
    t.owned.clear();
}

WaitResult waitImpl(const Handle* list, std::size_t n, bool all, std::uint32_t timeoutMs)
{
    if (n == 0)
        return WaitResult::failed();
    ThreadState& t = current();
    Waiter& w = t.waiter;
    w.objects.clear();
    for (std::size_t i = 0; i < n; ++i) {
        Object* o = detail::Access::object(list[i]).get();
        if (!o)
            return WaitResult::failed();
        w.objects.push_back(o);
    }
    w.all = all;
    if (all && n > 1) {
        t.scratch.assign(w.objects.begin(), w.objects.end());
        std::sort(t.scratch.begin(), t.scratch.end());
        if (std::adjacent_find(t.scratch.begin(), t.scratch.end()) != t.scratch.end())
            return WaitResult::failed();
    }
    timespec deadline{};
    const bool finite = timeoutMs != INFINITE;
    if (finite && timeoutMs != 0)
        deadline = detail::after(monotonicNow(), std::int64_t{timeoutMs} * 1000000);

    {
        std::lock_guard lock(g_lock);
        for (const Object* o : w.objects)
            if (o->closed)
                return WaitResult::failed();
        if (trySatisfy(w))
            return w.result;
        if (timeoutMs == 0)
            return WaitResult::timeout();
        w.done.store(0, std::memory_order_relaxed);
        for (Object* o : w.objects)
            o->waiters.push_back(&w);
    }

    for (;;) {
        if (w.done.load(std::memory_order_acquire))
            return w.result;
        futexWait(w.done, 0, finite ? &deadline : nullptr);
        if (w.done.load(std::memory_order_acquire))
            return w.result;
        if (finite && reached(deadline)) {
            std::lock_guard lock(g_lock);
            if (w.done.load(std::memory_order_relaxed))
                return w.result;
            unregister(w);
            return WaitResult::timeout();
        }
    }
}

std::shared_ptr<Object> makeObject(Kind k)
{
    return std::make_shared<Object>(k);
}

} // namespace

std::ostream& operator<<(std::ostream& out, const WaitResult& r)
{
    switch (r.kind) {
    case WaitResult::Kind::Object:
        return out << "object " << r.index;
    case WaitResult::Kind::Abandoned:
        return out << "abandoned " << r.index;
    case WaitResult::Kind::Timeout:
        return out << "time-out";
    case WaitResult::Kind::Failed:
        return out << "failed";
    }
    return out;
}

// --- Handle --------------------------------------------------------------------------------------

bool Handle::closed() const
{
    if (!obj_)
        return true;
    std::lock_guard lock(g_lock);
    return obj_->closed;
}

void Handle::close() const
{
    if (!obj_)
        return;
    std::lock_guard lock(g_lock);
    Object& o = *obj_;
    if (o.closed)
        return;
    o.closed = true;
    while (!o.waiters.empty()) {
        Waiter* w = o.waiters.front();
        w->result = WaitResult::failed();
        complete(*w);
    }
}

// --- Event ---------------------------------------------------------------------------------------

Event Event::create(bool manualReset, bool initiallySet)
{
    auto o = makeObject(Kind::Event);
    o->manualReset = manualReset;
    o->signalled = initiallySet;
    return Event(std::move(o));
}

bool Event::set() const
{
    if (!obj_)
        return false;
    std::lock_guard lock(g_lock);
    if (obj_->closed)
        return false;
    obj_->signalled = true;
    wakeWaiters(*obj_);
    return true;
}

bool Event::reset() const
{
    if (!obj_)
        return false;
    std::lock_guard lock(g_lock);
    if (obj_->closed)
        return false;
    obj_->signalled = false;
    return true;
}

// --- Mutex ---------------------------------------------------------------------------------------

Mutex Mutex::create(bool initiallyOwned)
{
    auto o = makeObject(Kind::Mutex);
    if (initiallyOwned) {
        ThreadState& t = current();
        std::lock_guard lock(g_lock);
        take(*o, t);
    }
    return Mutex(std::move(o));
}

bool Mutex::release() const
{
    if (!obj_)
        return false;
    ThreadState& t = current();
    std::lock_guard lock(g_lock);
    Object& o = *obj_;
    if (o.closed || o.owner != &t)
        return false;
    if (--o.recursion == 0) {
        o.owner = nullptr;
        auto it = std::find_if(t.owned.begin(), t.owned.end(), [&](const auto& p) { return p.get() == &o; });
        // Keep the object alive until the waiters are served; the list entry may be its last reference.
        std::shared_ptr<Object> keep;
        if (it != t.owned.end()) {
            keep = std::move(*it);
            t.owned.erase(it);
        }
        wakeWaiters(o);
    }
    return true;
}

// --- Semaphore -----------------------------------------------------------------------------------

Semaphore Semaphore::create(std::int32_t initial, std::int32_t maximum)
{
    if (maximum <= 0 || initial < 0 || initial > maximum)
        return Semaphore();
    auto o = makeObject(Kind::Semaphore);
    o->count = initial;
    o->maximum = maximum;
    return Semaphore(std::move(o));
}

bool Semaphore::release(std::int32_t count, std::int32_t* previous) const
{
    if (!obj_ || count <= 0)
        return false;
    std::lock_guard lock(g_lock);
    Object& o = *obj_;
    if (o.closed || count > o.maximum - o.count)
        return false;
    if (previous)
        *previous = o.count;
    o.count += count;
    wakeWaiters(o);
    return true;
}

// --- CriticalSection -----------------------------------------------------------------------------

void CriticalSection::enter()
{
    const auto me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return;
    }
    m_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
}

bool CriticalSection::tryEnter()
{
    const auto me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
        return true;
    }
    if (!m_.try_lock())
        return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
}

bool CriticalSection::leave()
{
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    if (--depth_ == 0) {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        m_.unlock();
    }
    return true;
}

// --- waits ---------------------------------------------------------------------------------------

WaitResult waitOne(const Handle& h, std::uint32_t timeoutMs)
{
    return waitImpl(&h, 1, false, timeoutMs);
}

WaitResult waitAny(std::span<const Handle> list, std::uint32_t timeoutMs)
{
    return waitImpl(list.data(), list.size(), false, timeoutMs);
}

WaitResult waitAny(std::initializer_list<Handle> list, std::uint32_t timeoutMs)
{
    return waitImpl(list.begin(), list.size(), false, timeoutMs);
}

WaitResult waitAll(std::span<const Handle> list, std::uint32_t timeoutMs)
{
    return waitImpl(list.data(), list.size(), true, timeoutMs);
}

WaitResult waitAll(std::initializer_list<Handle> list, std::uint32_t timeoutMs)
{
    return waitImpl(list.begin(), list.size(), true, timeoutMs);
}

// --- thread objects ------------------------------------------------------------------------------

namespace detail {

Handle makeThreadObject()
{
    return Access::make(makeObject(Kind::Thread));
}

void finishThread(const Handle& h, std::uint32_t exitCode)
{
    // The state goes before the joiner is woken: a detached thread's key destructor runs only as
    // it exits, after the joiner may already have gone on and a leak check seen the state
    // unreferenced. A later wait of this thread makes a new one.
    if (ThreadState* s = t_state) {
        abandonOwned(*s);
        pthread_setspecific(threadKey(), nullptr);
        t_state = nullptr;
        delete s;
    }
    const auto& o = Access::object(h);
    if (!o)
        return;
    std::lock_guard lock(g_lock);
    o->exitCode = exitCode;
    o->signalled = true;
    if (!o->closed)
        wakeWaiters(*o);
}

std::optional<std::uint32_t> threadExitCode(const Handle& h)
{
    const auto& o = Access::object(h);
    if (!o)
        return std::nullopt;
    std::lock_guard lock(g_lock);
    if (!o->signalled)
        return std::nullopt;
    return o->exitCode;
}

bool ownedByCurrentThread(const Handle& h)
{
    const auto& o = Access::object(h);
    if (!o || o->kind != Kind::Mutex)
        return false;
    ThreadState& t = current();
    std::lock_guard lock(g_lock);
    return o->owner == &t;
}

void setAbandonHook(const Handle& h, void (*hook)(void*), void* context)
{
    const auto& o = Access::object(h);
    if (!o)
        return;
    std::lock_guard lock(g_lock);
    o->abandonHook = hook;
    o->abandonContext = context;
}

} // namespace detail

} // namespace zt::win
