#pragma once
// Events, mutexes, semaphores and critical sections with the host platform's semantics.
#include "win/handle.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zt::win {

// Manual-reset events stay set until reset; auto-reset events release one waiter and reset.
class Event : public Handle {
public:
    Event() = default;
    static Event create(bool manualReset, bool initiallySet);

    bool set() const;   // false when closed or null
    bool reset() const; // false when closed or null

private:
    using Handle::Handle;
};

// Recursive mutex owned by a thread. When the owner thread ends while holding it, the next waiter
// gets it with an Abandoned result.
class Mutex : public Handle {
public:
    Mutex() = default;
    static Mutex create(bool initiallyOwned = false);

    // Undoes one acquisition by the calling thread; false (and no change) for a thread that does
    // not own it, or when closed or null.
    bool release() const;

private:
    using Handle::Handle;
};

// Counting semaphore; signalled while its count is above 0, each wait takes one count.
class Semaphore : public Handle {
public:
    Semaphore() = default;
    // Null handle unless 0 <= initial <= maximum and maximum > 0.
    static Semaphore create(std::int32_t initial, std::int32_t maximum);

    // Adds `count` (> 0); refused, changing nothing, when that would pass the maximum.
    bool release(std::int32_t count = 1, std::int32_t* previous = nullptr) const;

private:
    using Handle::Handle;
};

// Recursive lock for one process, cheaper than a Mutex and not waitable with others.
class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter();
    bool tryEnter();
    // false (and no change) when the calling thread does not hold it.
    bool leave();

private:
    std::mutex m_;
    std::atomic<std::thread::id> owner_{};
    std::uint32_t depth_ = 0;
};

// Holds a critical section for one scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
    ~CriticalSectionLock() { cs_.leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& cs_;
};

} // namespace zt::win
