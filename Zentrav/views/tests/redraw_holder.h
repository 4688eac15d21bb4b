#pragma once
// Holds the system's redraw mutex on another thread, as the refresh thread does while it waits
// for paints.
#include "win/sync.h"
#include "win/wait.h"

#include <atomic>
#include <chrono>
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
