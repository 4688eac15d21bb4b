/*
 * Lets one copy of the program own a file lock and lets later copies reach it with a short request
 * over a Unix socket in the same folder. Acquire comes first on the owning side, since Listen
 * refuses to work without the lock; from then on the Qt event loop calls OnConnection when a
 * client connects. SendActivate is the client side and needs no object, just the same socket path.
 * The descriptors lockFd_ and listenFd_ carry the state, with -1 for not held or not listening.
 */
#include "shell/ZTSingleInstance.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "win/named_mutex.h"

namespace {

constexpr char kReply[] = "ok";

// Opening the named lock creates and checks the runtime folder (owned by the user, 0700, no
// symbolic links) before anything of ours is put there.
std::string CheckedLockPath(std::string* error)
{
    if (!zt::win::NamedMutex::open(kZTSingleInstanceName, error))
        return {};
    return zt::win::NamedMutex::lockFilePath(kZTSingleInstanceName).string();
}

bool FillAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The size test leaves room for the closing zero: with the 108 bytes Linux gives sun_path, 107
    // characters fit and 108 are refused. An empty path is refused too, which is how a failed
    // SocketPath ends here.
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Waits for `events` on fd until the deadline in ms; false on time-out or error.
bool WaitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        return r > 0 && (p.revents & events);
    }
}

} // namespace

ZTSingleInstance::ZTSingleInstance() = default;

ZTSingleInstance::~ZTSingleInstance()
{
    notifier_.reset();
    // The socket file goes while the lock is still held; afterwards a new owner might already have
    // bound its own socket at this path and would lose it.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0)
        ::close(lockFd_); // drops the lock
}

std::string ZTSingleInstance::SocketPath()
{
    const std::string lock = zt::win::NamedMutex::lockFilePath(kZTSingleInstanceName).string();
    if (lock.empty())
        return {};
    return lock.substr(0, lock.find_last_of('/') + 1) + "ZENTRAV_Activate.sock";
}

bool ZTSingleInstance::Prepare(std::string* error)
{
    const std::string path = CheckedLockPath(error);
    if (path.empty())
        return false;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return false;
    }
    ::close(fd);
    return true;
}

ZTSingleInstance::Result ZTSingleInstance::Acquire(std::string* error)
{
    // An owner asking again must not reopen the file, because its own lock would refuse the new
    // descriptor and give Held.
    if (lockFd_ >= 0)
        return Result::Owner;
    const std::string path = CheckedLockPath(error);
    if (path.empty())
        return Result::Failed;
    // Each open is its own lock owner, so a second object of this process is refused too.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may change errno.
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK)
            return Result::Held;
        if (error)
            *error = path + ": " + std::strerror(e);
        return Result::Failed;
    }
    lockFd_ = fd;
    return Result::Owner;
}

bool ZTSingleInstance::Listen(std::function<void()> onActivate)
{
    if (lockFd_ < 0 || listenFd_ >= 0)
        return false;
    sockaddr_un address{};
    const std::string path = SocketPath();
    if (!FillAddress(path, &address))
        return false;
    // Non-blocking, so that the accept loop in OnConnection ends when no client is waiting instead
    // of stalling the event loop.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Holding the lock makes us the only owner, so a socket left by a dead owner can go.
    ::unlink(path.c_str());
    // bind creates the socket file under the umask, so group and others get no access. The umask
    // belongs to the whole process and is put back right after.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 4) != 0) {
        ::close(fd);
        return false;
    }
    // Stored once the socket is bound and listening, so a failed Listen leaves the object as it
    // was.
    listenFd_ = fd;
    socketPath_ = path;
    onActivate_ = std::move(onActivate);
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnConnection(); });
    return true;
}

void ZTSingleInstance::OnConnection()
{
    for (;;) {
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        // Only the same user may talk to us, and only the one request counts.
        ucred cred{};
        socklen_t len = sizeof cred;
        const bool sameUser = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
        // Ten bytes for an eight-letter request, so that a longer one shows in the count and fails
        // the length test below.
        char request[sizeof kZTActivateRequest + 1] = {};
        ssize_t got = 0;
        // Reads until the client shuts down its sending side, the buffer is full or 500 ms pass
        // without data; a request may arrive in pieces.
        while (sameUser && got < static_cast<ssize_t>(sizeof request) && WaitFor(client, POLLIN, 500)) {
            const ssize_t n = ::read(client, request + got, sizeof request - static_cast<size_t>(got));
            if (n <= 0)
                break;
            got += n;
        }
        const bool valid = sameUser && got == static_cast<ssize_t>(std::strlen(kZTActivateRequest)) &&
                           std::memcmp(request, kZTActivateRequest, static_cast<size_t>(got)) == 0;
        if (valid) {
            [[maybe_unused]] const ssize_t w = ::write(client, kReply, sizeof kReply - 1);
        }
        ::close(client);
        // Runs after the answer is sent, so a slow callback does not use up the client's time-out.
        if (valid && onActivate_)
            onActivate_();
    }
}

bool ZTSingleInstance::SendActivate(int timeoutMs, const std::function<void()>& pump)
{
    sockaddr_un address{};
    if (!FillAddress(SocketPath(), &address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const size_t n = std::strlen(kZTActivateRequest);
        if (::write(fd, kZTActivateRequest, n) == static_cast<ssize_t>(n)) {
            ::shutdown(fd, SHUT_WR); // the request is complete
            char reply[8] = {};
            bool ready = false;
            // The kernel completes connect before the owner accepts, so an owner on this same
            // thread can answer from inside pump. The default 2000 ms makes up to 200 slices of 10
            // ms.
            if (pump) {
                constexpr int kSliceMs = 10;
                for (int waited = 0; !ready && waited < timeoutMs; waited += kSliceMs) {
                    pump();
                    ready = WaitFor(fd, POLLIN, kSliceMs);
                }
            } else {
                ready = WaitFor(fd, POLLIN, timeoutMs);
            }
            if (ready)
                answered = ::read(fd, reply, sizeof reply) == static_cast<ssize_t>(sizeof kReply - 1) &&
                           std::memcmp(reply, kReply, sizeof kReply - 1) == 0;
        }
    }
    ::close(fd);
    return answered;
}
