#include "win/thread.h"
#include "win/wait.h"

#include "sync_detail.h"

#include <cerrno>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace zt::win {

namespace {

void lowerPriorityOneStep()
{
    // On Linux the nice value belongs to the thread; a failure only loses the hint.
    const auto tid = static_cast<id_t>(::gettid());
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0)
        return;
    if (nice < 19)
        ::setpriority(PRIO_PROCESS, tid, nice + 1);
}

} // namespace

Thread Thread::start(std::function<std::uint32_t()> body, ThreadPriority priority)
{
    Thread t;
    if (!body)
        return t;
    Handle h = detail::makeThreadObject();
    try {
        // The thread owns copies of the body and its handle, so nothing it uses goes away while
        // it runs, whatever happens to the Thread objects.
        std::thread([body = std::move(body), h, priority]() mutable {
            if (priority == ThreadPriority::BelowNormal)
                lowerPriorityOneStep();
            const std::uint32_t code = body();
            body = nullptr; // release what the body captured before the thread counts as ended
            detail::finishThread(h, code);
        }).detach();
    } catch (const std::system_error&) {
        return t;
    }
    t.handle_ = std::move(h);
    return t;
}

bool Thread::join(std::uint32_t timeoutMs) const
{
    return waitOne(handle_, timeoutMs).acquired();
}

bool Thread::running() const
{
    return handle_.valid() && !detail::threadExitCode(handle_).has_value();
}

std::optional<std::uint32_t> Thread::exitCode() const
{
    return detail::threadExitCode(handle_);
}

} // namespace zt::win
