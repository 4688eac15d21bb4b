#pragma once
// Worker threads with an exit code and a waitable handle that is signalled when they end.
#include "win/handle.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace zt::win {

enum class ThreadPriority { Normal, BelowNormal };

// A started thread. Copies refer to the same thread. Destroying the last copy neither waits for
// the thread nor ends the process: the thread runs on, and everything it received stays alive
// until it ends.
class Thread {
public:
    Thread() = default;

    // Starts `body` on a new thread; its return value becomes the exit code. BelowNormal is a hint
    // (the thread runs one step nicer than its creator). Null thread when the system refuses.
    static Thread start(std::function<std::uint32_t()> body,
                        ThreadPriority priority = ThreadPriority::Normal);

    bool valid() const { return handle_.valid(); }
    // Signalled once the thread has ended; it can be waited on with other objects.
    const Handle& handle() const { return handle_; }

    // True when the thread ended within `timeoutMs` (INFINITE for no limit).
    bool join(std::uint32_t timeoutMs) const;
    bool running() const;
    // The body's return value once the thread has ended; empty while it runs.
    std::optional<std::uint32_t> exitCode() const;

private:
    Handle handle_;
};

} // namespace zt::win
