/*
 * Provides access to the current timer service and a version of it whose clock moves only when
 * advance is called. advance runs everything that falls due in time order, calling one-shot
 * functions directly and sending timer messages to window targets.
 */
#include "uicore/timer.h"

#include "uicore/ids.h"

#include <algorithm>
#include <atomic>

namespace zt::ui {

namespace {
std::atomic<Timers*> g_timers{nullptr};
}

Timers* timers() { return g_timers.load(); }
void setTimers(Timers* t) { g_timers.store(t); }

void ManualTimers::setTimer(WindowHandle target, std::uint32_t id, std::uint32_t ms)
{
    // Setting a timer that already exists replaces it and restarts its interval.
    killTimer(target, id);
    // With an interval of 0 a periodic timer would stay due at the same time, and advance would
    // not end.
    const std::uint32_t interval = std::max<std::uint32_t>(ms, 1);
    entries_.push_back({now_ + interval, seq_++, target, id, interval, {}});
}

void ManualTimers::killTimer(WindowHandle target, std::uint32_t id)
{
    std::erase_if(entries_, [&](const Entry& e) { return !e.fn && e.target == target && e.id == id; });
}

void ManualTimers::singleShot(std::uint32_t ms, std::function<void()> fn)
{
    if (fn)
        entries_.push_back({now_ + ms, seq_++, WindowHandle(), 0, 0, std::move(fn)});
}

void ManualTimers::advance(std::uint64_t ms)
{
    const std::uint64_t end = now_ + ms;
    for (;;) {
        auto next = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            // Entries due at the same time run in the order they were scheduled.
            return a.due != b.due ? a.due < b.due : a.seq < b.seq;
        });
        if (next == entries_.end() || next->due > end)
            break;
        // The clock steps to each due time, so timers set by a handler count from there. From 0,
        // advance(100) runs a 30 ms timer at 30, 60 and 90 and then sets the clock to 100.
        now_ = next->due;
        if (next->fn) {
            // Moved out and erased before the call, since fn may add or remove entries and
            // invalidate next.
            auto fn = std::move(next->fn);
            entries_.erase(next);
            fn();
            continue;
        }
        // A periodic timer: reschedule before delivery, since the handler may kill or reset it.
        next->due += next->interval;
        next->seq = seq_++;
        const WindowHandle target = next->target;
        const std::uint32_t id = next->id;
        if (!target.isAlive()) {
            killTimer(target, id);
            continue;
        }
        send(target, msg::Timer, id, 0);
    }
    now_ = end;
}

} // namespace zt::ui
