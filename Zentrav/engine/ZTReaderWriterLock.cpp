/*
 * Grants shared or exclusive access with a mutex, a reader count and an event. Readers hold the
 * mutex only while they change the count, whereas a writer keeps it from Lock until the matching
 * Unlock. The last reader to leave sets the event that a writer needs together with the mutex.
 */
#include "engine/ZTReaderWriterLock.h"

#include "win/wait.h"

using zt::win::INFINITE;
using zt::win::WaitResult;

ZTReaderWriterLock::ZTReaderWriterLock()
    : m_mutex(zt::win::Mutex::create()), m_noReaders(zt::win::Event::create(true, true))
{
}

bool ZTReaderWriterLock::Lock(uint32_t flags, uint32_t timeoutMs, const zt::win::Event& quit)
{
    m_asked.fetch_add(1);
    if (flags & kShared) {
        // Object 0 is quit and object 1 the mutex, so only index 1 means the lock may be taken.
        const WaitResult r = zt::win::waitAny({quit, m_mutex}, timeoutMs);
        if (r.kind == WaitResult::Kind::Abandoned) {
            m_mutex.release();
            return false;
        }
        if (!r.isObject(1))
            return false;
        ++m_readerCount;
        // Done before the mutex goes, so no writer can find both objects free while this reader is
        // counted.
        m_noReaders.reset();
        m_mutex.release();
        return true;
    }

    if (flags & kExclusive) {
        m_writersWaiting.fetch_add(1);
        struct Waited {
            std::atomic<int32_t>& count;
            ~Waited() { count.fetch_sub(1); }
        } waited{m_writersWaiting};
        // Waiting for both objects leaves no way to wake on quit alone, so an unlimited wait
        // checks it after each 200 ms slice.
        const bool sliced = timeoutMs == INFINITE;
        for (;;) {
            const WaitResult r = zt::win::waitAll({m_mutex, m_noReaders}, sliced ? kSliceMs : timeoutMs);
            if (r.kind == WaitResult::Kind::Object) {
                ++m_ownerDepth;
                m_owner.store(std::this_thread::get_id());
                return true;
            }
            if (r.kind == WaitResult::Kind::Abandoned) {
                m_mutex.release();
                return false;
            }
            if (!sliced || !r.timedOut())
                return false;
            if (zt::win::waitOne(quit, 0).isObject(0))
                return false;
        }
    }

    return true;
}

bool ZTReaderWriterLock::Unlock(uint32_t flags)
{
    if (flags & kShared) {
        if (!zt::win::waitOne(m_mutex, INFINITE).acquired())
            return false;
        if (m_readerCount <= 0) {
            m_mutex.release();
            return false;
        }
        if (--m_readerCount == 0)
            m_noReaders.set();
        m_mutex.release();
        return true;
    }
    if (flags & kExclusive) {
        const bool mine = IsHeldExclusivelyByCaller();
        // Ownership is cleared before the release, since the next writer may store its id at once;
        // after two nested locks the depth goes 2, 1, 0 and only 0 clears it.
        if (mine && --m_ownerDepth == 0)
            m_owner.store(std::thread::id{});
        const bool released = m_mutex.release();
        if (mine && !released) {
            // Not released after all: the caller still holds what it held.
            ++m_ownerDepth;
            m_owner.store(std::this_thread::get_id());
        }
        return released;
    }
    return true;
}

void ZTReaderWriterLock::Close() const
{
    m_mutex.close();
    m_noReaders.close();
}
