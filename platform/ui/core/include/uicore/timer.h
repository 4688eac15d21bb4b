#pragma once
// Timers on the GUI thread. A window timer delivers msg::Timer (wParam = timer id) to its window
// until killed; a single shot runs a function once. The Qt application installs real timers;
// tests install ManualTimers and advance its clock, so no test waits on wall time.
#include "uicore/message.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace zt::ui {

class Timers {
public:
    virtual ~Timers() = default;
    // Starts or restarts timer `id` of the window, every `ms` milliseconds (at least 1).
    virtual void setTimer(WindowHandle target, std::uint32_t id, std::uint32_t ms) = 0;
    virtual void killTimer(WindowHandle target, std::uint32_t id) = 0;
    virtual void singleShot(std::uint32_t ms, std::function<void()> fn) = 0;
    // Milliseconds of this clock.
    virtual std::uint64_t tickCount() const = 0;
};

// The installed timers (null until one is installed). Not owned.
Timers* timers();
void setTimers(Timers* t);

// A clock that moves only when told to. advance() fires every timer due on the way in time order
// (equal times in the order they were set), each at its own time.
class ManualTimers : public Timers {
public:
    void setTimer(WindowHandle target, std::uint32_t id, std::uint32_t ms) override;
    void killTimer(WindowHandle target, std::uint32_t id) override;
    void singleShot(std::uint32_t ms, std::function<void()> fn) override;
    std::uint64_t tickCount() const override { return now_; }

    void advance(std::uint64_t ms);
    std::size_t activeCount() const { return entries_.size(); }

private:
    struct Entry {
        std::uint64_t due;
        std::uint64_t seq;
        WindowHandle target;
        std::uint32_t id;
        std::uint32_t interval; // 0 for a single shot
        std::function<void()> fn;
    };
    std::vector<Entry> entries_;
    std::uint64_t now_ = 0;
    std::uint64_t seq_ = 0;
};

} // namespace zt::ui
