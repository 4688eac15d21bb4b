#pragma once
// What a spectrum buffer needs of the spectrum view that owns its trace: whether the view's window
// still exists, and a call after each computation. The call comes on the buffer's worker thread, so
// an implementation only queues work for the user-interface thread (invalidate, refresh the trace's
// spectrum page) and never touches a widget or walks its traces there.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class IDirectVornBuffer;

class IZTSpectrumView {
public:
    virtual ~IZTSpectrumView() = default;

    // The view clears this when its window goes; the buffer then stops telling it.
    bool IsAlive() const { return m_alive.load(); }
    void SetAlive(bool alive) { m_alive.store(alive); }

    // A new spectrum of `source` is in the buffer. Runs on the buffer's worker: queue only.
    virtual void OnTraceBufferUpdated(IDirectVornBuffer* source) = 0;

private:
    std::atomic<bool> m_alive{true};
};

// A view for the spectrum buffer's own tests (the program's view is ZTAxView): records which
// sources it was told about.
class ZTRecordingSpectrumView : public IZTSpectrumView {
public:
    void OnTraceBufferUpdated(IDirectVornBuffer* source) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_updates.push_back(source);
    }
    std::vector<IDirectVornBuffer*> Updates() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_updates;
    }
    size_t UpdateCount() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_updates.size();
    }

private:
    mutable std::mutex m_lock;
    std::vector<IDirectVornBuffer*> m_updates;
};
