#pragma once
// Holds the system's redraw mutex on another thread, as the refresh thread does while it waits
// for paints.
#include "uicore/message.h"
#include "win/sync.h"
#include "win/wait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class RedrawHolder {
public:
    explicit RedrawHolder(const zt::win::Mutex& mutex)
        : thread_([this, &mutex] {
              acquired_ = zt::win::waitOne(mutex, 1000).acquired();
              held_ = true;
              while (!release_)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              if (acquired_)
                  mutex.release();
          })
    {
        while (!held_)
            std::this_thread::yield();
    }
    ~RedrawHolder() { Release(); }
    bool Acquired() const { return acquired_; }
    void Release()
    {
        release_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> held_{false}, release_{false}, acquired_{false};
    std::thread thread_;
};

// The refresh thread's redraw pass, played on another thread: it takes the redraw mutex and, once
// this thread has seen it held, asks for a paint of `window` and waits for it (up to 20 s) before
// it gives the mutex back. The test's thread pumps while it waits for the mutex to be taken: the
// system's own refresh thread may hold it first, waiting for a paint on this thread.
class RedrawPass {
public:
    // Pumps until `pump(condition)` answers true or gives up.
    using Pump = std::function<bool(const std::function<bool()>&)>;

    RedrawPass(const zt::win::Mutex& mutex, zt::ui::WindowHandle window, const Pump& pump)
        : thread_([this, &mutex, window] {
              if (!zt::win::waitOne(mutex, zt::win::INFINITE).acquired())
                  return;
              holding_ = true;
              zt::win::waitOne(go_, zt::win::INFINITE);
              zt::ui::requestRedraw(window, [this] { paintDone_.set(); });
              painted_ = zt::win::waitOne(paintDone_, 20000).acquired();
              mutex.release();
          })
    {
        held_ = pump([this] { return holding_.load(); });
        go_.set();
        if (!held_) {
            // Late: the pass still needs this thread's paints to get the mutex and end.
            while (!holding_)
                pump([this] { return holding_.load(); });
            thread_.join();
        }
    }
    ~RedrawPass() { Finish(); }

    // The mutex was taken while this thread pumped.
    bool Held() const { return held_; }
    // Waits for the pass to end; whether its paint came.
    bool Finish()
    {
        if (thread_.joinable())
            thread_.join();
        return painted_;
    }

private:
    zt::win::Event go_ = zt::win::Event::create(true, false);
    zt::win::Event paintDone_ = zt::win::Event::create(true, false);
    std::atomic<bool> holding_{false}, painted_{false};
    bool held_ = false;
    std::thread thread_;
};
