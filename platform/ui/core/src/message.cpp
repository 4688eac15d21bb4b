/*
 * Lets any thread queue messages, redraw requests and tasks that the GUI thread later runs in
 * order. Targets are addressed by handles made of a slot and a generation, which are resolved
 * again at delivery, so a message to a target that has gone is dropped. Senders append under a
 * mutex and wake the loop; processPending takes entries out one at a time and runs each with the
 * mutex released. send bypasses the queue and calls the target directly, on the GUI thread only.
 */
#include "uicore/message.h"

#include "uicore/ids.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace zt::ui {

// Slot table behind WindowHandle. A slot's generation grows when its target goes, so an old
// handle never reaches a new target that reuses the slot.
class HandleTable {
public:
    static HandleTable& instance()
    {
        static HandleTable t;
        return t;
    }

    WindowHandle add(MessageTarget* t)
    {
        std::lock_guard lock(mutex_);
        std::uint32_t index;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
        } else {
            index = static_cast<std::uint32_t>(slots_.size());
            slots_.push_back({nullptr, 0});
        }
        Slot& s = slots_[index];
        s.target = t;
        // The generation moves on both add and remove. A fresh slot goes from 0 to 1 on add and to
        // 2 on remove, and its next target gets 3, so a handle that still carries 1 no longer
        // matches.
        ++s.gen;
        // Generation 0 is skipped when the counter wraps, so no live handle carries it.
        if (s.gen == 0)
            s.gen = 1;
        // Handles store the index plus one, which leaves slot 0 free to mean a null handle.
        return WindowHandle(index + 1, s.gen);
    }

    void remove(WindowHandle h)
    {
        std::lock_guard lock(mutex_);
        // A stale or null handle finds nothing, so a slot cannot enter the free list twice, which
        // would give two targets the same slot.
        if (Slot* s = find(h)) {
            s->target = nullptr;
            ++s->gen;
            free_.push_back(h.slot_ - 1);
        }
    }

    MessageTarget* resolve(WindowHandle h)
    {
        std::lock_guard lock(mutex_);
        Slot* s = find(h);
        return s ? s->target : nullptr;
    }

private:
    struct Slot {
        MessageTarget* target;
        std::uint32_t gen;
    };
    // The caller must hold mutex_. The returned pointer goes stale when slots_ grows, so it must
    // not be used after the lock is released.
    Slot* find(WindowHandle h)
    {
        if (h.slot_ == 0 || h.slot_ > slots_.size())
            return nullptr;
        Slot& s = slots_[h.slot_ - 1];
        return (s.target && s.gen == h.gen_) ? &s : nullptr;
    }

    std::mutex mutex_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> free_;
};

bool WindowHandle::isAlive() const { return HandleTable::instance().resolve(*this) != nullptr; }

MessageTarget* WindowHandle::resolve() const { return HandleTable::instance().resolve(*this); }

MessageTarget::MessageTarget() : handle_(HandleTable::instance().add(this)) {}

MessageTarget::~MessageTarget() { releaseHandle(); }

void MessageTarget::releaseHandle()
{
    if (!handle_.isNull()) {
        HandleTable::instance().remove(handle_);
        // Clearing the handle turns a second release into a no-op, as when the destructor runs
        // after an explicit releaseHandle.
        handle_ = WindowHandle();
    }
}

std::intptr_t MessageTarget::onMessage(const Message&) { return 0; }

// The default has nothing to paint, but it must still call painted, because the requester may be
// waiting for it. An override takes over that duty.
void MessageTarget::onRedrawRequest(std::function<void()> painted)
{
    if (painted)
        painted();
}

namespace {
// A message entry, a redraw request (message with `painted`) or a task (null target).
struct Entry {
    WindowHandle target;
    Message m;
    bool redraw = false;
    std::function<void()> fn;
};

std::atomic<std::thread::id>& guiThreadId()
{
    static std::atomic<std::thread::id> id{std::this_thread::get_id()};
    return id;
}
// Loading the library happens on the main thread; that is the GUI thread unless rebound.
const bool guiThreadCaptured = (guiThreadId(), true);
} // namespace

struct MessageLoop::Impl {
    mutable std::mutex mutex;
    std::deque<Entry> queue;
    std::function<void()> waker;
};

MessageLoop::MessageLoop() : impl_(new Impl) { (void)guiThreadCaptured; }

MessageLoop& MessageLoop::instance()
{
    static MessageLoop loop;
    return loop;
}

void MessageLoop::bindToCurrentThread() { guiThreadId().store(std::this_thread::get_id()); }

bool MessageLoop::isGuiThread() const { return guiThreadId().load() == std::this_thread::get_id(); }

bool isGuiThread() { return MessageLoop::instance().isGuiThread(); }

void MessageLoop::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(impl_->mutex);
    impl_->waker = std::move(waker);
}

bool MessageLoop::hasPending() const
{
    std::lock_guard lock(impl_->mutex);
    return !impl_->queue.empty();
}

std::size_t MessageLoop::pendingCount() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->queue.size();
}

namespace {
// Appends under the lock; wakes the GUI loop when the queue was empty.
bool enqueue(MessageLoop::Impl& impl, Entry e, bool unique)
{
    // The waker is copied under the lock and called after it is released, so it may call back into
    // the loop without deadlock.
    std::function<void()> wake;
    {
        std::lock_guard lock(impl.mutex);
        // Only plain messages count as duplicates; redraws and tasks carry their own callbacks and
        // are left out. An equal message already in the queue counts as success, so the result is
        // true.
        if (unique) {
            for (const Entry& q : impl.queue)
                if (!q.redraw && !q.fn && q.target == e.target && q.m == e.m)
                    return true;
        }
        bool wasEmpty = impl.queue.empty();
        impl.queue.push_back(std::move(e));
        if (wasEmpty)
            wake = impl.waker;
    }
    if (wake)
        wake();
    return true;
}
} // namespace

std::size_t MessageLoop::processPending()
{
    // The budget is fixed at the start. Entries that handlers add meanwhile wait for the next
    // call, otherwise a handler that posts to itself would keep this loop running forever.
    std::size_t budget;
    {
        std::lock_guard lock(impl_->mutex);
        budget = impl_->queue.size();
    }
    std::size_t done = 0;
    while (done < budget) {
        // The entry is moved out under the lock and run without it, so handlers may post freely.
        Entry e;
        {
            std::lock_guard lock(impl_->mutex);
            if (impl_->queue.empty())
                break;
            e = std::move(impl_->queue.front());
            impl_->queue.pop_front();
        }
        ++done;
        if (e.target.isNull()) {
            if (e.fn)
                e.fn();
            continue;
        }
        MessageTarget* t = e.target.resolve();
        if (e.redraw) {
            // A gone window has nothing left to paint: the waiter is released at once.
            if (t)
                t->onRedrawRequest(std::move(e.fn));
            else if (e.fn)
                e.fn();
            continue;
        }
        if (t)
            t->onMessage(e.m);
    }
    // enqueue wakes the loop only when the queue was empty. If two messages are queued and the
    // first one's handler posts a third, no wake follows then; the third is left over after two
    // deliveries, so the wake happens here.
    std::function<void()> wake;
    {
        std::lock_guard lock(impl_->mutex);
        if (!impl_->queue.empty())
            wake = impl_->waker;
    }
    if (wake)
        wake();
    return done;
}

bool post(WindowHandle target, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // A result of true means the message was queued, not handled: the target can still go before
    // delivery.
    if (!target.isAlive())
        return false;
    return enqueue(*MessageLoop::instance().impl_, Entry{target, Message{msg, wParam, lParam}, false, {}}, false);
}

bool postUnique(WindowHandle target, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (!target.isAlive())
        return false;
    return enqueue(*MessageLoop::instance().impl_, Entry{target, Message{msg, wParam, lParam}, false, {}}, true);
}

std::optional<std::intptr_t> send(WindowHandle target, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)
{
    // nullopt means that nothing was called, on the wrong thread or for a dead target, which
    // differs from a handler that returned 0.
    if (!isGuiThread())
        return std::nullopt;
    MessageTarget* t = target.resolve();
    if (!t)
        return std::nullopt;
    return t->onMessage(Message{msg, wParam, lParam});
}

void postTask(std::function<void()> task)
{
    // The null handle is what marks the entry as a task for processPending.
    if (task)
        enqueue(*MessageLoop::instance().impl_, Entry{WindowHandle(), Message{}, false, std::move(task)}, false);
}

namespace {
// The handle is kept in its integer form so that any thread can read or replace it atomically.
std::atomic<std::uintptr_t> g_mainWindow{0};
}

WindowHandle mainWindowHandle() { return WindowHandle::fromParam(g_mainWindow.load()); }

void setMainWindowHandle(WindowHandle h) { g_mainWindow.store(h.toParam()); }

void requestRedraw(WindowHandle target, std::function<void()> painted)
{
    // For a dead target the callback runs at once, on the calling thread, so a waiter is not left
    // hanging.
    if (!target.isAlive()) {
        if (painted)
            painted();
        return;
    }
    enqueue(*MessageLoop::instance().impl_, Entry{target, Message{msg::Paint, 0, 0}, true, std::move(painted)}, false);
}

} // namespace zt::ui
