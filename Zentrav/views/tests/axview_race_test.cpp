// The spectrum view under load: spectrum workers computing on every request of a refresh-like
// thread, a notifier publishing every millisecond for present and removed traces, while the GUI
// thread removes and adds traces and feeds. Run under ThreadSanitizer it must report nothing.
#include "axview_fixture.h"
#include "engine/ZTFFTBuffer.h"
#include "vistrelctrl.h"

#include <atomic>
#include <thread>

#include "win/sync.h"
#include "win/wait.h"

using namespace axtest;

namespace {

class AxRaceTest : public AxFixture {
protected:
    // A small window: these tests are about who touches the buffers when, and every feed paints
    // the control synchronously, which costs by the pixel under the thread sanitizer.
    ZTAxView* NewSmallView()
    {
        ZTAxView* view = NewView();
        if (view)
            if (auto* c = dynamic_cast<zt::ui::ChildFrame*>(view->frame()))
                c->resize(240, 180);
        processAll();
        return view;
    }
};

} // namespace

TEST_F(AxRaceTest, WorkersPublishWhileTheGuiThreadChangesTheTraces)
{
    ZTAxView* view = NewSmallView();
    ASSERT_NE(view, nullptr);
    std::vector<ZTChannel*> channels;
    for (int i = 1; i <= 4; ++i)
        channels.push_back(NewSineChannel(i, 8.0 * i));
    std::vector<IDirectVornBuffer*> sources;
    for (ZTChannel* c : channels)
        sources.push_back(c->GetBuffer());

    std::atomic<bool> stop{false};
    // The helpers go on once the GUI thread has taken what they posted last. Posting faster than
    // the GUI thread feeds (a slow build, a loaded machine) only grows its queue: Qt's posted-event
    // pass then never ends and the test's own loop never gets back control.
    auto paced = [&stop] {
        while (!stop.load() && zt::ui::MessageLoop::instance().hasPending())
            std::this_thread::sleep_for(1ms);
        return !stop.load();
    };
    // As the refresh thread: under the views mutex, request every shown spectrum buffer.
    std::thread requester([&] {
        int64_t seq = 0;
        while (paced()) {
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
        while (paced()) {
            view->OnTraceBufferUpdated(sources[i++ % sources.size()]);
            ++notices;
            std::this_thread::sleep_for(1ms);
        }
    });

    // At least a second and a half of changes, and on a slow build (the thread sanitizer) until
    // enough has happened; the limit only keeps a broken build from running into the time-out.
    const auto start = std::chrono::steady_clock::now();
    const auto limit = start + 120s;
    int round = 0;
    bool added = true;
    auto enough = [&] {
        return std::chrono::steady_clock::now() - start >= 1500ms && round >= 8 && notices.load() > 100 &&
               view->GetFeedCount() > 10;
    };
    while (added && !enough() && std::chrono::steady_clock::now() < limit) {
        ZTChannel* c = channels[static_cast<size_t>(round++) % channels.size()];
        auto& traces = view->GetTraces();
        auto it = std::find_if(traces.begin(), traces.end(), [c](CAxTrace* t) { return t->GetSourceChannel() == c; });
        view->SetCloseWhenEmpty(false);
        if (it != traces.end())
            view->RemoveTrace(*it);
        else
            added = Add(view, c) != nullptr;
        // Bounded in time: a pass over Qt's posted events also takes what the helpers post while
        // it paints, and on a slow build it would never end.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            zt::ui::MessageLoop::instance().processPending();
            std::this_thread::sleep_for(1ms);
        }
    }
    stop.store(true);
    requester.join();
    notifier.join();
    processAll();
    EXPECT_TRUE(added) << "a trace could not be added again in round " << round;
    EXPECT_GE(round, 8);
    EXPECT_GT(notices.load(), 100);
    EXPECT_GT(view->GetFeedCount(), 10);
    EXPECT_TRUE(IsOpen(view));
    for (CAxTrace* t : view->GetTraces())
        EXPECT_NE(std::find(channels.begin(), channels.end(), t->GetSourceChannel()), channels.end());
}

// A worker that holds its buffer while it writes the result keeps the control from painting it:
// the paint is skipped and comes again once the buffer is free. A latch, not a clock, decides the
// order.
TEST_F(AxRaceTest, ThePaintWaitsForNoWorkerAndSkipsWhileOneWrites)
{
    ZTAxView* view = NewView();
    ASSERT_NE(view, nullptr);
    CAxTrace* trace = Add(view, NewSineChannel(1, 16.0));
    ASSERT_NE(trace, nullptr);
    ASSERT_TRUE(Compute(view, trace));
    QWidget* control = view->GetControlItem()->GetInPlaceWindow();
    ASSERT_NE(control, nullptr);
    processAll();

    zt::win::Event held = zt::win::Event::create(true, false);
    zt::win::Event release = zt::win::Event::create(true, false);
    ZTFFTBuffer* buffer = trace->GetFFTBuffer();
    std::thread worker([&] {
        ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE));
        held.set();
        zt::win::waitOne(release, zt::win::INFINITE);
        buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    });
    ASSERT_EQ(zt::win::waitOne(held, 60000).kind, zt::win::WaitResult::Kind::Object);
    const uint32_t paints = zt::vistrel::VistrelCtrl::paintCount();
    const int skipped = view->GetSkippedPaintCount();
    control->repaint();
    EXPECT_EQ(zt::vistrel::VistrelCtrl::paintCount(), paints) << "the control read a buffer being written";
    EXPECT_EQ(view->GetSkippedPaintCount(), skipped + 1);
    release.set();
    worker.join();
    // The skipped paint is asked for again and now reaches the control.
    EXPECT_TRUE(pumpUntil([&] { return zt::vistrel::VistrelCtrl::paintCount() > paints; }, 60000ms));
    EXPECT_EQ(view->GetSkippedPaintCount(), skipped + 1);
}

// The control paints during each of a thousand results its worker computes and publishes; under
// ThreadSanitizer no read of a buffer may meet the worker's writes.
TEST_F(AxRaceTest, PaintingWhileTheWorkerPublishesAThousandResults)
{
    ZTAxView* view = NewSmallView();
    ASSERT_NE(view, nullptr);
    CAxTrace* trace = Add(view, NewSineChannel(1, 16.0));
    ASSERT_NE(trace, nullptr);
    QWidget* control = view->GetControlItem()->GetInPlaceWindow();
    ASSERT_NE(control, nullptr);
    ZTFFTBuffer* buffer = trace->GetFFTBuffer();
    const uint32_t paints = zt::vistrel::VistrelCtrl::paintCount();
    for (int i = 0; i < 1000; ++i) {
        const int64_t seq = ++sequence;
        // A new length each round: the worker resizes the result as well as refilling it.
        buffer->SetSize(i % 2 ? 512 : 1024);
        buffer->Request(seq);
        // Paint while the worker computes and publishes this result.
        control->repaint();
        ASSERT_TRUE(pumpUntil([&] { return buffer->GetProducedSequence() >= seq; }, 60000ms)) << i;
        processAll();
    }
    control->repaint();
    EXPECT_GT(zt::vistrel::VistrelCtrl::paintCount(), paints);
    EXPECT_GT(view->GetFeedCount(), 0);
    EXPECT_TRUE(trace->HasData());
}
