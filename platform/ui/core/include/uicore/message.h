#pragma once
// Messages to windows from any thread.
//
// A window is reached through a WindowHandle: a weak, generation-checked reference that stays
// safe to hold and to post to after the window is gone (the post is then dropped). Posts from any
// thread queue onto the GUI thread in FIFO order; the GUI loop (a test's drain, or the Qt
// application's custom event) delivers them to MessageTarget::onMessage. Objects a message names
// travel as handles (WindowHandle::toParam), never as raw pointers that a worker may outlive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace zt::ui {

struct Message {
    std::uint32_t msg = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    bool operator==(const Message&) const = default;
};

class MessageTarget;

class WindowHandle {
public:
    constexpr WindowHandle() = default;

    bool isNull() const { return slot_ == 0; }
    // True while the window it names exists (any thread; the answer may be stale at once).
    bool isAlive() const;
    // The window, or null when it is gone. GUI thread only: windows are destroyed there, so the
    // pointer stays good for the rest of the current handler.
    MessageTarget* resolve() const;

    // Packing into a message parameter and back (64-bit: slot in the high half).
    std::uintptr_t toParam() const { return (static_cast<std::uintptr_t>(slot_) << 32) | gen_; }
    static WindowHandle fromParam(std::uintptr_t p)
    {
        return WindowHandle(static_cast<std::uint32_t>(p >> 32), static_cast<std::uint32_t>(p & 0xFFFFFFFFu));
    }

    bool operator==(const WindowHandle&) const = default;

private:
    friend class MessageTarget;
    friend class HandleTable;
    constexpr WindowHandle(std::uint32_t slot, std::uint32_t gen) : slot_(slot), gen_(gen) {}
    std::uint32_t slot_ = 0;
    std::uint32_t gen_ = 0;
};
static_assert(sizeof(std::uintptr_t) >= 8, "handles are packed into 64-bit message parameters");

// Anything that receives messages: windows, views, frames. Must be created and destroyed on the
// GUI thread; its handle may be used from any thread.
class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    WindowHandle handle() const { return handle_; }

    virtual std::intptr_t onMessage(const Message& m);

    // A repaint was asked for (requestRedraw). `painted` must be called once the new picture is
    // shown, or at once when nothing can be painted. The default paints nothing.
    virtual void onRedrawRequest(std::function<void()> painted);

protected:
    // Ends delivery before a derived destructor tears down what handlers use. Idempotent.
    void releaseHandle();

private:
    WindowHandle handle_;
};

// Queues a message for the window; false when the window is already gone. Any thread.
bool post(WindowHandle target, std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// As post, but queues only when no equal message (same target, id and parameters) is pending;
// true when it is pending afterwards (queued now or already).
bool postUnique(WindowHandle target, std::uint32_t msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// Delivers at once and returns the handler's result. Refused (nullopt) off the GUI thread, where
// a synchronous call into a window could deadlock, and for a gone window.
std::optional<std::intptr_t> send(WindowHandle target, std::uint32_t msg, std::uintptr_t wParam = 0,
                                  std::intptr_t lParam = 0);
// Runs a function on the GUI thread, after the messages queued before it.
void postTask(std::function<void()> task);
// Asks the window to repaint; `painted` runs on the GUI thread after its paint showed the picture,
// or at once (on the calling thread) when the window is gone. Any thread.
void requestRedraw(WindowHandle target, std::function<void()> painted);

bool isGuiThread();

// The program's main window, for code that has no window of its own to post to (a capture thread
// asking for a re-arm). Null until the main frame sets it. Any thread.
WindowHandle mainWindowHandle();
void setMainWindowHandle(WindowHandle h);

// The GUI side of the queue.
class MessageLoop {
public:
    static MessageLoop& instance();

    // Makes the calling thread the GUI thread (by default the thread that loaded the library).
    void bindToCurrentThread();
    bool isGuiThread() const;

    // GUI thread: delivers what was queued when the call began; returns how many entries ran.
    std::size_t processPending();
    bool hasPending() const;
    std::size_t pendingCount() const;

    // Called (from any thread, outside the queue's lock) when the queue turns non-empty, and after
    // processPending leaves entries behind. The Qt application wakes its event loop here.
    void setWaker(std::function<void()> waker);

    struct Impl;

private:
    MessageLoop();
    Impl* impl_;
    friend bool post(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
    friend bool postUnique(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t);
    friend void postTask(std::function<void()>);
    friend void requestRedraw(WindowHandle, std::function<void()>);
};

} // namespace zt::ui
