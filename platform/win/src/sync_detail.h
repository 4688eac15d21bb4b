#pragma once
// Internal hooks between the wait engine and the thread objects.
#include "win/handle.h"

#include <cstdint>
#include <optional>
#include <time.h>

namespace zt::win::detail {

// The time `ns` (not negative) nanoseconds after t, on t's clock.
inline timespec after(timespec t, std::int64_t ns)
{
    t.tv_sec += static_cast<time_t>(ns / 1000000000);
    t.tv_nsec += static_cast<long>(ns % 1000000000);
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

struct Access {
    static const std::shared_ptr<Object>& object(const Handle& h) { return h.obj_; }
    static Handle make(std::shared_ptr<Object> obj) { return Handle(std::move(obj)); }
};

// A handle that is signalled once finishThread() is called for it.
Handle makeThreadObject();
// Called on the ending thread: hands on the mutexes it still owns as abandoned, then records the
// exit code and signals the handle, in that order.
void finishThread(const Handle& h, std::uint32_t exitCode);
std::optional<std::uint32_t> threadExitCode(const Handle& h);

// Whether the calling thread owns the mutex behind `h`.
bool ownedByCurrentThread(const Handle& h);

// Called on the ending owner thread, under the engine's lock, when the mutex behind `h` is
// abandoned; it must not wait or touch other objects. Null removes the hook.
void setAbandonHook(const Handle& h, void (*hook)(void* context), void* context);

} // namespace zt::win::detail
