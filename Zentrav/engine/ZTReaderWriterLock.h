#pragma once
// The reader/writer lock shared by every buffer and by the board's capture control.
//
// It is built from a recursive mutex, an event set exactly while no reader holds the lock and a
// reader count, so that:
//  - a reader waits once (up to its time-out) for the mutex or the owner's quit event, counts
//    itself and lets the mutex go again; readers still get in while a writer waits, because a
//    derived worker takes a source shared while that source's producer waits exclusive;
//  - a writer waits for the mutex and "no readers" together, so nothing is taken until both are
//    free; without a limit it waits in slices and gives up once quit is set;
//  - the exclusive owner may take the lock again, exclusive or shared.
// std::shared_mutex has none of these properties, which is why it is not used.
#include "win/sync.h"

#include <atomic>
#include <cstdint>
#include <thread>

class ZTReaderWriterLock {
public:
    static constexpr uint32_t kShared = 2;
    static constexpr uint32_t kExclusive = 4;
    static constexpr uint32_t kSliceMs = 200;

    ZTReaderWriterLock();

    // Flags kShared or kExclusive; quit is the owner's quit event. A lock whose holder thread
    // died (an abandoned mutex) is released again and reported as a failure.
    bool Lock(uint32_t flags, uint32_t timeoutMs, const zt::win::Event& quit);
    // Undoes one Lock with the same flags; false for an unlock nobody locked.
    bool Unlock(uint32_t flags);

    // Wakes every waiter with a failed wait; used when the owner goes away.
    void Close() const;

    const zt::win::Event& NoReadersEvent() const { return m_noReaders; }

    // Whether the calling thread holds the lock exclusively (for checks of callers' contracts).
    bool IsHeldExclusivelyByCaller() const { return m_owner.load() == std::this_thread::get_id(); }
    // Locks asked for so far, shared or exclusive (a test acts once a caller has come to wait).
    uint64_t LocksAsked() const { return m_asked.load(); }
    // Whether a writer is waiting for the lock: a reader that holds it long looks at this and lets
    // go, since readers still get in while a writer waits and it would wait for them all.
    bool IsWriterWaiting() const { return m_writersWaiting.load() > 0; }

private:
    zt::win::Mutex m_mutex;      // held by the writer and briefly by readers
    zt::win::Event m_noReaders;  // manual, set exactly while no reader holds the lock
    int32_t m_readerCount = 0;   // under m_mutex
    std::atomic<std::thread::id> m_owner{}; // the exclusive holder
    int32_t m_ownerDepth = 0;    // the holder's exclusive locks; only the holder changes it
    std::atomic<uint64_t> m_asked{0};
    std::atomic<int32_t> m_writersWaiting{0}; // exclusive Locks under way
};
