#pragma once
// Mutexes shared by name between threads and between the processes of one user.
#include "win/handle.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zt::win {

namespace detail {
struct NamedMutexState;
}

// A recursive mutex known by name. Inside a process every open of one name shares one object;
// between processes the mutex lives in a file of the user's runtime folder ($XDG_RUNTIME_DIR/
// zentrav, else ~/.cache/zentrav/run), mapped by every process that opens it: a robust,
// process-shared mutex, so that taking it while nobody holds it costs no system call. When its
// owner ends holding it the kernel frees it: a process that died never blocks the others, and a
// thread of this process that ended holding it passes it on as Abandoned.
class NamedMutex {
public:
    NamedMutex() = default;

    // Opens the mutex, creating the runtime folder (0700) and the lock file as needed. Refuses,
    // with a reason in `error`, a folder that another user owns or that others may write, a
    // symbolic link in place of the folder or the lock file, and an empty name.
    static NamedMutex open(std::string_view name, std::string* error = nullptr);

    // Where the lock file of `name` lives under the current environment; empty for a name that
    // cannot have one.
    static std::filesystem::path lockFilePath(std::string_view name);

    bool valid() const { return state_ != nullptr; }
    explicit operator bool() const { return valid(); }

    // Object 0 when taken; Abandoned 0 when a thread of this process ended holding it; Timeout;
    // Failed for a null mutex or a lock that cannot be taken at all.
    WaitResult wait(std::uint32_t timeoutMs) const;
    // Undoes one wait of the calling thread; false for a thread that does not own it.
    bool release() const;

private:
    std::shared_ptr<detail::NamedMutexState> state_;
};

} // namespace zt::win
