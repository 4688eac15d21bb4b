#pragma once
// A buffer held exclusively on a thread of its own, as a long fetch or computation holds it, for
// tests of what callers on other threads do meanwhile.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>

#include "engine/IDirectVornBuffer.h"
#include "win/wait.h"

class BufferHolder {
public:
    // Holds `buffer` from now until `asked` more locks were asked of it, or until Release.
    BufferHolder(IDirectVornBuffer& buffer, uint64_t asked) : m_buffer(buffer)
    {
        std::promise<void> held;
        m_thread = std::thread([this, asked, &held] {
            m_buffer.Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE);
            const uint64_t base = m_buffer.GetLocksAsked();
            held.set_value();
            std::unique_lock lock(m_mutex);
            while (!m_release && m_buffer.GetLocksAsked() < base + asked)
                m_changed.wait_for(lock, std::chrono::milliseconds(1));
            m_buffer.Unlock(IDirectVornBuffer::kLockExclusive);
        });
        held.get_future().wait();
    }
    ~BufferHolder() { Release(); }
    BufferHolder(const BufferHolder&) = delete;
    BufferHolder& operator=(const BufferHolder&) = delete;

    void Release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    IDirectVornBuffer& m_buffer;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_release = false;
};
