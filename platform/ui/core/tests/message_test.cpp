/*
 * Exercises the message queue between threads and windows: posting, unique posting, direct
 * sending, queued tasks and redraw requests. A Recorder stands in for a window and stores what the
 * loop delivers, while the test's own thread acts as the GUI thread and runs the loop by hand. The
 * loop is one shared instance, so each test drains it first to keep earlier leftovers out of its
 * counts.
 */
#include "uicore/ids.h"
#include "uicore/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace zt::ui {
namespace {

class Recorder : public MessageTarget {
public:
    std::intptr_t onMessage(const Message& m) override
    {
        got.push_back(m);
        // A result derived from the input lets a test tell a real answer from a default: 21 comes
        // back as 42.
        return static_cast<std::intptr_t>(m.wParam) * 2;
    }
    void onRedrawRequest(std::function<void()> painted) override { pending.push_back(std::move(painted)); }
    // What a paint does: show the picture, then release the waiters.
    void paint()
    {
        ++paints;
        // A waiter must not add to pending while it runs, since growing the vector would
        // invalidate this loop.
        for (auto& p : pending)
            p();
        pending.clear();
    }
    std::vector<Message> got;
    std::vector<std::function<void()>> pending;
    int paints = 0;
};

void drain()
{
    // One pass may not be enough, because a handler can post again; the loop ends with a pass that
    // handled nothing.
    while (MessageLoop::instance().processPending() > 0) {
    }
}

TEST(Messages, PostsFromManyThreadsArriveInPerThreadOrder)
{
    drain();
    Recorder r;
    constexpr int threads = 8, posts = 1000;
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([&, t] {
            // wParam carries the thread and lParam its running number, which is all the check
            // below needs to rebuild each thread's order.
            for (int i = 0; i < posts; ++i)
                ASSERT_TRUE(post(r.handle(), msg::App + 6, static_cast<std::uintptr_t>(t), i));
        });
    // Deliver while the workers are still posting.
    while (r.got.size() < threads * posts)
        MessageLoop::instance().processPending();
    for (auto& t : ts)
        t.join();
    drain();
    ASSERT_EQ(r.got.size(), std::size_t(threads * posts));
    // A missing entry starts at 0, so each thread's messages must read 0, 1, 2 and so on. Nothing
    // is expected about the order between threads.
    std::map<std::uintptr_t, std::intptr_t> next;
    for (const Message& m : r.got) {
        EXPECT_EQ(m.msg, msg::App + 6);
        EXPECT_EQ(m.lParam, next[m.wParam]++) << "thread " << m.wParam;
    }
}

TEST(Messages, PostToDestroyedWindowIsDropped)
{
    drain();
    auto r = std::make_unique<Recorder>();
    const WindowHandle h = r->handle();
    // Accepted because the window still exists; it is at delivery that this message finds its
    // target gone.
    EXPECT_TRUE(post(h, msg::Close));
    r.reset();
    // A new window may take the same slot; the old handle must not reach it.
    Recorder other;
    EXPECT_FALSE(h.isAlive());
    EXPECT_FALSE(post(h, msg::Close)) << "the window is already gone";
    drain();
    EXPECT_TRUE(other.got.empty());
    EXPECT_EQ(WindowHandle::fromParam(other.handle().toParam()), other.handle());
}

TEST(Messages, PostUniqueQueuesOneCloseWhilePending)
{
    drain();
    Recorder r;
    EXPECT_TRUE(postUnique(r.handle(), msg::Close));
    // Reports success although nothing is added, since an equal message is already waiting.
    EXPECT_TRUE(postUnique(r.handle(), msg::Close));
    post(r.handle(), msg::Command, 1);
    EXPECT_TRUE(postUnique(r.handle(), msg::Command, 2)); // other parameters: queued
    drain();
    // One Close and the two Commands, whose parameters differ: three messages from four calls.
    ASSERT_EQ(r.got.size(), 3u);
    EXPECT_EQ(r.got[0].msg, msg::Close);
    EXPECT_TRUE(postUnique(r.handle(), msg::Close)); // nothing pending any more
    drain();
    EXPECT_EQ(r.got.size(), 4u);
}

TEST(Messages, SendRunsAtOnceOnGuiThreadOnlyAndTasksKeepOrder)
{
    drain();
    Recorder r;
    EXPECT_EQ(send(r.handle(), msg::App + 4, 21), std::optional<std::intptr_t>(42));
    // Starts out holding a value, so an empty result proves that send refused the worker.
    std::optional<std::intptr_t> fromWorker = 0;
    std::thread([&] { fromWorker = send(r.handle(), msg::App + 4, 1); }).join();
    EXPECT_FALSE(fromWorker.has_value());
    EXPECT_EQ(r.got.size(), 1u);

    std::vector<int> order;
    post(r.handle(), msg::App + 1);
    postTask([&] { order.push_back(static_cast<int>(r.got.size())); });
    drain();
    // The earlier send left one message and the post adds the second, so the task sees 2; it would
    // see 1 had it overtaken the post.
    EXPECT_EQ(order, std::vector<int>{2}) << "the task ran after the message queued before it";
}

TEST(Messages, RedrawRequestReleasesWaiterAfterPaintOrAtOnceWhenGone)
{
    drain();
    Recorder r;
    std::atomic<bool> painted{false};
    std::thread([&] { requestRedraw(r.handle(), [&] { painted = true; }); }).join();
    EXPECT_FALSE(painted);
    drain();
    EXPECT_FALSE(painted) << "not before the paint";
    r.paint();
    EXPECT_TRUE(painted);

    // Gone before the request: released on the calling thread. Gone while queued: on delivery.
    std::atomic<int> released{0};
    // Kept outside the block so that the handle outlives its window.
    WindowHandle h;
    {
        Recorder gone;
        h = gone.handle();
        requestRedraw(h, [&] { ++released; });
    }
    requestRedraw(h, [&] { ++released; });
    // Only the second request has been released so far; the first still sits in the queue until
    // the drain brings the count to 2.
    EXPECT_EQ(released, 1);
    drain();
    EXPECT_EQ(released, 2);
}

} // namespace
} // namespace zt::ui
