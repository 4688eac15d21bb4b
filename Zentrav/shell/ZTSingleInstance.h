#pragma once
// The single-instance rule: the first instance holds an exclusive lock on a file in the user's
// runtime folder (0700) and listens on a user-only local socket beside it; a later instance that
// cannot take the lock sends the one request "activate" there, which makes the first instance
// bring its main window forward.
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// Name of the single-instance lock.
inline constexpr const char kZTSingleInstanceName[] = "ZENTRAV_Unique_Mutex";
// The only request the activation socket accepts.
inline constexpr const char kZTActivateRequest[] = "activate";

class ZTSingleInstance {
public:
    ZTSingleInstance();
    ~ZTSingleInstance();
    ZTSingleInstance(const ZTSingleInstance&) = delete;
    ZTSingleInstance& operator=(const ZTSingleInstance&) = delete;

    // Makes sure the lock can be had at all: the runtime folder (the user's own, 0700) and the lock
    // file can be used. False with the reason otherwise. Takes no lock.
    static bool Prepare(std::string* error = nullptr);

    enum class Result { Owner, Held, Failed };
    // Takes the lock without waiting. Owner: this object holds it until destroyed. Held: another
    // instance (another object, also in this process) holds it. Failed: the runtime folder or the
    // lock file cannot be used; `error` says why.
    Result Acquire(std::string* error = nullptr);
    bool IsOwner() const { return lockFd_ >= 0; }

    // The owner listens for activation requests; `onActivate` runs on the thread of the Qt event
    // loop for each "activate" received. False when the socket cannot be created.
    bool Listen(std::function<void()> onActivate);

    // Sends "activate" to the owner and waits at most `timeoutMs` for its answer. False when no
    // owner listens or none answered. `pump`, when given, runs between short waits (an owner in
    // this very process answers from the same event loop).
    static bool SendActivate(int timeoutMs = 2000, const std::function<void()>& pump = {});

    // Where the activation socket lives; empty when the runtime folder cannot be used.
    static std::string SocketPath();

private:
    void OnConnection();

    int lockFd_ = -1;
    int listenFd_ = -1;
    std::string socketPath_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onActivate_;
};
