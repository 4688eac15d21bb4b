// The display as a view of its system: the trace list a new display starts with, update hints,
// adding and removing traces, the buffers the refresh cycle waits on, and the time range with a
// buffer that another thread holds.
#include "view_fixture.h"

#include "model/ZTUpdateHint.h"
#include "win/wait.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class DisplayModel : public SystemFixture {};

TEST_F(DisplayModel, NewDisplayFollowsTheActiveDisplaysTraces)
{
    ZTDisplay* first = OpenDisplay();
    ASSERT_EQ(first->GetTraceList().size(), 3u);
    // The active display hides channel 2 and has no trace of channel 3.
    first->HideTrace(first->FindTrace(Channel(1)));
    first->RemoveTraceOfChannel(Channel(2));
    ASSERT_EQ(first->FindTrace(Channel(2)), nullptr);
    active.view = first;

    ZTDisplay* second = OpenDisplay();
    ASSERT_EQ(second->GetTraceList().size(), 3u);
    EXPECT_TRUE(second->FindTrace(Channel(0))->IsVisible());
    EXPECT_FALSE(second->FindTrace(Channel(1))->IsVisible());
    EXPECT_TRUE(second->FindTrace(Channel(2))->IsVisible());

    // Without an active display every trace is shown.
    active.view = nullptr;
    ZTDisplay* third = OpenDisplay();
    for (ZTTrace* t : third->GetTraceList())
        EXPECT_TRUE(t->IsVisible());
}

TEST_F(DisplayModel, ChannelAddedHintShowsTheTraceOnlyWithoutSender)
{
    ZTDisplay* display = OpenDisplay();
    display->RemoveTraceOfChannel(Channel(1));
    display->RemoveTraceOfChannel(Channel(2));

    struct Case {
        int channel;
        bool withSender;
        bool visible;
    };
    const Case cases[] = {{1, true, false}, {2, false, true}};
    ZTDisplay other; // a sender that is not the receiver
    for (const Case& c : cases) {
        display->onUpdate(c.withSender ? &other : nullptr, ZT_HINT_CHANNEL_ADDED, Channel(c.channel));
        ZTTrace* trace = display->FindTrace(Channel(c.channel));
        ASSERT_NE(trace, nullptr) << c.channel;
        EXPECT_EQ(trace->IsVisible(), c.visible) << c.channel;
    }
    // A channel that has its trace already gets no second one.
    const size_t before = display->GetTraceList().size();
    display->onUpdate(nullptr, ZT_HINT_CHANNEL_ADDED, Channel(0));
    EXPECT_EQ(display->GetTraceList().size(), before);

    // Hint 4 removes it again.
    display->onUpdate(nullptr, ZT_HINT_CHANNEL_REMOVED, Channel(2));
    EXPECT_EQ(display->FindTrace(Channel(2)), nullptr);
}

TEST_F(DisplayModel, AddTraceTwiceGivesNullAndKeepsTheFirst)
{
    ZTDisplay* display = OpenDisplay();
    display->RemoveTraceOfChannel(Channel(0));
    ZTTrace* trace = display->AddTraceOfChannel(Channel(0), false);
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(display->AddTraceOfChannel(Channel(0), true), nullptr);
    EXPECT_EQ(display->FindTrace(Channel(0)), trace);
    EXPECT_FALSE(trace->IsVisible());
    EXPECT_EQ(display->AddTraceOfChannel(nullptr, true), nullptr);
    EXPECT_EQ(display->FindTrace(nullptr), nullptr);
    // The system's view interface answers the same through its bool form.
    EXPECT_FALSE(static_cast<IZTSystemView*>(display)->AddTrace(Channel(0), true));
}

TEST_F(DisplayModel, CursorsTakeTheFirstTraceAndLoseARemovedOne)
{
    ZTDisplay* display = OpenDisplay();
    ZTTrace* first = display->GetTraceList().front();
    EXPECT_EQ(display->GetGraphicCursor(0)->GetTrace(), first);
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), first);
    EXPECT_EQ(display->GetGraphicCursor(2), nullptr);

    display->SetHotTrace(first);
    display->SetCursorTime(1, 2e-6);
    EXPECT_TRUE(display->GetGraphicCursor(1)->IsShown());
    display->RemoveTraceOfChannel(Channel(0));
    EXPECT_EQ(display->GetHotTrace(), nullptr);
    EXPECT_EQ(display->GetGraphicCursor(0)->GetTrace(), nullptr);
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTrace(), nullptr);
    EXPECT_EQ(display->GetGraphicCursor(1)->GetTime(), 2e-6);

    // Hiding a trace detaches it from the cursors as well.
    ZTTrace* second = display->FindTrace(Channel(1));
    display->GetGraphicCursor(0)->SetTrace(second);
    display->HideTrace(second);
    EXPECT_EQ(display->GetGraphicCursor(0)->GetTrace(), nullptr);
}

TEST_F(DisplayModel, ShownBuffersListOnlyShownTraces)
{
    ZTDisplay* display = OpenDisplay();
    display->HideTrace(display->FindTrace(Channel(1)));
    const std::vector<IDirectVornBuffer*> shown = display->GetShownBuffers();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], buffers[0].get());
    EXPECT_EQ(shown[1], buffers[2].get());
    EXPECT_EQ(ZTGetViewKind(display), ZTViewKind::Display);
}

TEST_F(DisplayModel, TimeRangeCoversShownTracesAndTimeZero)
{
    ZTDisplay* display = OpenDisplay();
    const double period = kIntervalPs * 1e-12;
    const double span = display->UpdateTimeRange();
    EXPECT_NEAR(display->GetEarliestStart(), -kTrigger * period, period * 1e-6);
    EXPECT_GT(display->GetLatestEnd(), 0.0);
    EXPECT_DOUBLE_EQ(span, display->GetLatestEnd() - display->GetEarliestStart());

    // No shown trace: 0 .. 0, and the visible window still follows the time base.
    for (ZTTrace* t : display->GetTraceList())
        display->HideTrace(t);
    EXPECT_EQ(display->UpdateTimeRange(), 0.0);
    EXPECT_EQ(display->GetEarliestStart(), 0.0);
    EXPECT_EQ(display->GetLatestEnd(), 0.0);
    display->SetTimeBase(2e-6f);
    display->ApplyTimeBase();
    EXPECT_NEAR(display->GetVisibleSpan(), 20e-6, 1e-12);
}

TEST_F(DisplayModel, BusyBufferKeepsTheStoredRangeWithoutWaiting)
{
    Fill(0, 3 * kSamples); // channel 1 reaches furthest: without it the range would shrink
    ZTDisplay* display = OpenDisplay();
    const double before = display->UpdateTimeRange();
    ASSERT_GT(before, 0.0);
    const double earliest = display->GetEarliestStart();
    const double latest = display->GetLatestEnd();

    // Another thread fills channel 1's buffer (exclusive) until told to stop.
    std::atomic<bool> held{false};
    zt::win::Event done = zt::win::Event::create(true, false);
    std::thread writer([&] {
        ASSERT_TRUE(buffers[0]->Lock(IDirectVornBuffer::kLockExclusive, zt::win::INFINITE));
        held = true;
        zt::win::waitOne(done, zt::win::INFINITE);
        buffers[0]->Unlock(IDirectVornBuffer::kLockExclusive);
    });
    while (!held)
        std::this_thread::yield();

    const auto start = std::chrono::steady_clock::now();
    const double during = display->UpdateTimeRange();
    const auto took = std::chrono::steady_clock::now() - start;
    done.set();
    writer.join();

    EXPECT_EQ(during, before);
    EXPECT_EQ(display->GetEarliestStart(), earliest);
    EXPECT_EQ(display->GetLatestEnd(), latest);
    // Generous: a blocked pass would wait for the writer, which never lets go while we measure.
    EXPECT_LT(took, std::chrono::seconds(30));
}

TEST_F(DisplayModel, RefreshTracesEmptiesTheList)
{
    ZTDisplay* display = OpenDisplay();
    display->RefreshTraces();
    EXPECT_TRUE(display->GetTraceList().empty());
    EXPECT_TRUE(display->GetShownBuffers().empty());
}

TEST_F(DisplayModel, ArrangeSpreadsShownTracesFromTheTail)
{
    ZTDisplay* display = OpenDisplay();
    display->OnArrangeChannels();
    const auto& traces = display->GetTraceList();
    EXPECT_NEAR(traces[2]->GetPosition(), 8.0 / 2 - 8.0 / 3 * 0.5, 1e-9);
    EXPECT_NEAR(traces[1]->GetPosition(), 0.0, 1e-9);
    EXPECT_NEAR(traces[0]->GetPosition(), -(8.0 / 2 - 8.0 / 3 * 0.5), 1e-9);
}

TEST_F(DisplayModel, TimeBaseAppliesWithoutRecentringAndCentresTheTrigger)
{
    // The time base is kept in single precision: compare to 1e-10 s.
    ZTDisplay* display = OpenDisplay();
    EXPECT_NEAR(display->GetTimeBase(), 5e-6, 1e-10);
    display->ApplyTimeBase();
    display->TriggerCenterAlign();
    EXPECT_NEAR(display->GetVisibleSpan(), 50e-6, 1e-10);
    EXPECT_NEAR(display->GetLeftTime(), -25e-6, 1e-10);
    // One step up: time 0 keeps its place, the left edge scales with the span.
    display->TimeBaseUp(1);
    EXPECT_NEAR(display->GetVisibleSpan(), 100e-6, 1e-10);
    EXPECT_NEAR(display->GetLeftTime(), -50e-6, 1e-10);
    // SetTimeBase takes the smallest 1-2-5 value not below the argument.
    display->SetTimeBase(3e-6f);
    EXPECT_NEAR(display->GetTimeBase(), 5e-6, 1e-10);
}

} // namespace
