// The spectrum view under load: spectrum workers computing on every request of a refresh-like
// thread, a notifier publishing every millisecond for present and removed traces, while the GUI
// thread removes and adds traces and feeds. Run under ThreadSanitizer it must report nothing.
#include "axview_fixture.h"

#include <atomic>
#include <thread>

using namespace axtest;

namespace {

class AxRaceTest : public AxFixture {};

} // namespace

TEST_F(AxRaceTest, WorkersPublishWhileTheGuiThreadChangesTheTraces)
{
    ZTAxView* view = NewView();
    ASSERT_NE(view, nullptr);
    std::vector<ZTChannel*> channels;
    for (int i = 1; i <= 4; ++i)
        channels.push_back(NewSineChannel(i, 8.0 * i));
    std::vector<IDirectVornBuffer*> sources;
    for (ZTChannel* c : channels)
        sources.push_back(c->GetBuffer());

    std::atomic<bool> stop{false};
    // As the refresh thread: under the views mutex, request every shown spectrum buffer.
    std::thread requester([&] {
        int64_t seq = 0;
        while (!stop.load()) {
            zt::win::waitOne(system->GetViewsMutex(), zt::win::INFINITE);
            ++seq;
            for (IDirectVornBuffer* b : view->GetShownBuffers())
                b->Request(seq);
            system->GetViewsMutex().release();
            std::this_thread::sleep_for(1ms);
        }
    });
    // A worker's notice every millisecond, also for sources whose trace is gone.
    std::atomic<int> notices{0};
    std::thread notifier([&] {
        size_t i = 0;
        while (!stop.load()) {
            view->OnTraceBufferUpdated(sources[i++ % sources.size()]);
            ++notices;
            std::this_thread::sleep_for(1ms);
        }
    });

    const auto until = std::chrono::steady_clock::now() + 1500ms;
    int round = 0;
    while (std::chrono::steady_clock::now() < until) {
        ZTChannel* c = channels[static_cast<size_t>(round++) % channels.size()];
        auto& traces = view->GetTraces();
        auto it = std::find_if(traces.begin(), traces.end(), [c](CAxTrace* t) { return t->GetSourceChannel() == c; });
        view->SetCloseWhenEmpty(false);
        if (it != traces.end())
            view->RemoveTrace(*it);
        else
            ASSERT_NE(Add(view, c), nullptr);
        for (int i = 0; i < 3; ++i) {
            processAll();
            std::this_thread::sleep_for(1ms);
        }
    }
    stop.store(true);
    requester.join();
    notifier.join();
    processAll();
    EXPECT_GT(notices.load(), 100);
    EXPECT_GT(view->GetFeedCount(), 10);
    EXPECT_TRUE(IsOpen(view));
    for (CAxTrace* t : view->GetTraces())
        EXPECT_NE(std::find(channels.begin(), channels.end(), t->GetSourceChannel()), channels.end());
}
