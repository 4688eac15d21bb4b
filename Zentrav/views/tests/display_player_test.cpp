// The multiple-record player of a display on the simulated board: traces of 3 and 5 records
// stepped on the display's timer, run once and continuously, stopped by Pause, a capture and the
// display's end; and when its commands are offered.
#include "draw_fixture.h"

#include "engine/IDirectZentravControl.h"
#include "model/ZTSystemServices.h"
#include "model/ZTUpdateHint.h"
#include "uicore/command.h"
#include "uicore/timer.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTViewServices.h"

#include <utility>

namespace {

using zt::ui::CommandId;

// Stands in for the system's services and counts the refreshes of the composite bar. The tests
// read the count as the number of steps that moved a record.
class Services : public ZTSystemServices {
public:
    void RefreshCompositeBar() override { ++refreshes; }
    int refreshes = 0;
};

class ViewServices : public IZTViewServices {
public:
    // The player's step interval in milliseconds. The advance(100) and advance(400) calls below
    // are one and four ticks of it.
    uint32_t GetPlayBackDelay() const override { return 100; }
};

class Player : public DrawFixture {
protected:
    void SetUp() override
    {
        ZTSetSystemServices(&services);
        ZTSetViewServices(&viewServices);
        zt::ui::setTimers(&timers);
        ASSERT_NO_FATAL_FAILURE(DrawFixture::SetUp());
        Records(3, 5);
    }
    void TearDown() override
    {
        DrawFixture::TearDown();
        zt::ui::setTimers(nullptr);
        ZTSetViewServices(nullptr);
        ZTSetSystemServices(nullptr);
    }

    // Gives the two channels buffers of that many records, every trace at record 0.
    void Records(int first, int second)
    {
        Fill(0, {8192}, first);
        Fill(1, {-8192}, second);
        for (int i = 0; i < 2; ++i) {
            ZTChannel* channel = card->GetChannel(i);
            // A failed ASSERT leaves only this helper, not the test that called it. Each lock is
            // given back at once, so none is held when the player steps.
            ASSERT_TRUE(channel->LockAndGetInfo(ZTChannel::kLockShared));
            channel->UnlockBuffer(ZTChannel::kLockShared);
            ASSERT_TRUE(Trace(i)->GetChannel()->LockShared(1000));
            Trace(i)->GetChannel()->UnlockShared();
            Trace(i)->SetCurrentRecord(0);
        }
    }
    // The records of both traces as one pair, so that a single comparison also shows whether they
    // moved together.
    std::pair<int, int> At() const { return {Trace(0)->GetCurrentRecord(), Trace(1)->GetCurrentRecord()}; }
    void Run(CommandId id) { ASSERT_TRUE(display->runCommand(id)); }
    // Asks the display for a command's state through a new CmdUI. Enabled and check are optional
    // values: a state the handler did not set stays distinct from false.
    zt::ui::CmdUI Update(ZTDisplay* d, CommandId id)
    {
        zt::ui::CmdUI ui{id};
        EXPECT_TRUE(d->runUpdate(ui));
        return ui;
    }

    Services services;
    ViewServices viewServices;
    zt::ui::ManualTimers timers;
};

TEST_F(Player, RunOnceStepsEveryDelayAndStopsAfterTheLongestTrace)
{
    Run(ztdispcmd::PlayerRun);
    // Starting makes the first step at once, without waiting for a tick.
    EXPECT_EQ(At(), std::make_pair(1, 1)); // at 0 ms
    EXPECT_EQ(display->GetPlayerMode(), 1);
    EXPECT_EQ(timers.activeCount(), 1u);
    // Trace 0 has 3 records and stays at its last, index 2, while trace 1 goes on to index 4. The
    // longer trace decides how long the run lasts.
    const std::pair<int, int> expected[] = {{2, 2}, {2, 3}, {2, 4}};
    for (const auto& e : expected) {
        timers.advance(100);
        EXPECT_EQ(At(), e) << timers.tickCount();
    }
    // One refresh for the step at the start and one for each of the three ticks. The tick that
    // ends the run adds none, so the count is still 4 below.
    EXPECT_EQ(services.refreshes, 4);
    timers.advance(100); // 400 ms: nothing moves, the run ends
    EXPECT_EQ(At(), std::make_pair(2, 4));
    EXPECT_EQ(display->GetPlayerMode(), 0);
    EXPECT_FALSE(display->IsPlayerTimerRunning());
    EXPECT_EQ(timers.activeCount(), 0u);
    EXPECT_EQ(services.refreshes, 4);
    timers.advance(1000);
    EXPECT_EQ(At(), std::make_pair(2, 4));
}

TEST_F(Player, ContinuousPlayWrapsUntilPauseAndRunSwitchesItToOnce)
{
    Trace(0)->SetCurrentRecord(2);
    Trace(1)->SetCurrentRecord(4);
    Run(ztdispcmd::PlayerContinuous);
    EXPECT_EQ(At(), std::make_pair(0, 0)); // at the end: back to the first record
    timers.advance(100);
    EXPECT_EQ(At(), std::make_pair(1, 1));
    timers.advance(400); // 2,2  2,3  2,4, then wrapped
    EXPECT_EQ(At(), std::make_pair(0, 0));
    EXPECT_EQ(display->GetPlayerMode(), 2);

    // Run while playing continuously: run-once from here, on the same timer.
    Run(ztdispcmd::PlayerRun);
    EXPECT_EQ(display->GetPlayerMode(), 1);
    EXPECT_EQ(timers.activeCount(), 1u);
    EXPECT_EQ(At(), std::make_pair(0, 0)); // no extra step
    // Four ticks from 0,0 give 1,1 then 2,2 then 2,3 then 2,4. The end is only noticed on the next
    // tick, when nothing can move.
    timers.advance(400);
    EXPECT_EQ(At(), std::make_pair(2, 4));
    timers.advance(100);
    EXPECT_EQ(display->GetPlayerMode(), 0);

    Run(ztdispcmd::PlayerContinuous);
    // Starting at 2,4 wraps to 0,0 at once, and three ticks lead to 2,3. Pause therefore stops the
    // player in the middle of a pass, not at its end.
    timers.advance(300);
    Run(ztdispcmd::PlayerPause);
    EXPECT_EQ(display->GetPlayerMode(), 0);
    EXPECT_EQ(timers.activeCount(), 0u);
    const auto stopped = At();
    timers.advance(1000);
    EXPECT_EQ(At(), stopped);
}

TEST_F(Player, ACaptureAndTheDisplaysEndStopIt)
{
    Run(ztdispcmd::PlayerContinuous);
    ASSERT_EQ(timers.activeCount(), 1u);
    display->onUpdate(nullptr, ZT_HINT_CAPTURE_STATE, nullptr);
    EXPECT_EQ(display->GetPlayerMode(), 0);
    EXPECT_EQ(timers.activeCount(), 0u);

    // Started again because the capture hint has stopped the first run; OnDestroy needs a live
    // timer to stop.
    Run(ztdispcmd::PlayerContinuous);
    display->OnDestroy();
    EXPECT_EQ(timers.activeCount(), 0u);
    EXPECT_EQ(display->GetPlayerMode(), 0);
}

TEST_F(Player, StepAndAlignCommands)
{
    Run(ztdispcmd::NextRecord);
    Run(ztdispcmd::NextRecord);
    Run(ztdispcmd::NextRecord);
    // The third step finds trace 0 at its last record and moves trace 1 alone.
    EXPECT_EQ(At(), std::make_pair(2, 3));
    Run(ztdispcmd::PreviousRecord);
    // Each trace steps back from its own record, so the gap of one stays until AlignRecords puts
    // both at 0.
    EXPECT_EQ(At(), std::make_pair(1, 2));
    Run(ztdispcmd::AlignRecords);
    EXPECT_EQ(At(), std::make_pair(0, 0));
    // Three steps forward, one back and one alignment, each with one refresh.
    EXPECT_EQ(services.refreshes, 5);
    EXPECT_EQ(timers.activeCount(), 0u);
}

TEST_F(Player, CommandStates)
{
    const CommandId modes[] = {ztdispcmd::PlayerPause, ztdispcmd::PlayerRun, ztdispcmd::PlayerContinuous};
    // The check marks in the order pause, run, continuous. A handler that sets no mark gives -1,
    // which no expected list contains.
    auto checks = [&] {
        std::vector<int> out;
        for (CommandId id : modes)
            out.push_back(Update(display, id).check().value_or(-1));
        return out;
    };
    for (CommandId id : modes)
        EXPECT_TRUE(Update(display, id).enabled().value_or(false)) << id.value;
    // An idle player shows Pause as the checked mode.
    EXPECT_EQ(checks(), (std::vector<int>{1, 0, 0}));
    Run(ztdispcmd::PlayerContinuous);
    EXPECT_EQ(checks(), (std::vector<int>{0, 0, 1}));
    Run(ztdispcmd::PlayerRun);
    EXPECT_EQ(checks(), (std::vector<int>{0, 1, 0}));
    for (CommandId id : {ztdispcmd::NextRecord, ztdispcmd::PreviousRecord, ztdispcmd::AlignRecords}) {
        const zt::ui::CmdUI ui = Update(display, id);
        EXPECT_TRUE(ui.enabled().value_or(false));
        EXPECT_FALSE(ui.check().has_value());
    }
    Run(ztdispcmd::PlayerPause);

    // Continuous capture on the board: the player is not offered.
    card->GetControl()->SetContinuous(true);
    // The fallback is true here, so a handler that leaves the enabled state unset fails the check
    // instead of passing as disabled.
    for (CommandId id : modes)
        EXPECT_FALSE(Update(display, id).enabled().value_or(true)) << id.value;
    EXPECT_TRUE(Update(display, ztdispcmd::NextRecord).enabled().value_or(false));
    // Switched off again so that the refusals below have their own causes.
    card->GetControl()->SetContinuous(false);

    // A decimated display never offers it.
    auto* dec = new ZTDecDisplay();
    system->addView(dec);
    dec->OnCreate();
    // Channel 1 has 5 records, so a lack of records cannot be what disables the commands here.
    dec->AddTraceOfChannel(card->GetChannel(1), true);
    for (CommandId id : modes)
        EXPECT_FALSE(Update(dec, id).enabled().value_or(true)) << id.value;
    dec->detachFromDocument();
    delete dec;

    // No multi-record trace: nothing of the player is offered, and Run does nothing.
    Records(1, 1);
    for (CommandId id : {ztdispcmd::PlayerRun, ztdispcmd::NextRecord, ztdispcmd::AlignRecords})
        EXPECT_FALSE(Update(display, id).enabled().value_or(true)) << id.value;
    // The command is still handled, as Run asserts, but no mode is set and no timer starts.
    Run(ztdispcmd::PlayerRun);
    EXPECT_EQ(display->GetPlayerMode(), 0);
    EXPECT_EQ(timers.activeCount(), 0u);
}

} // namespace
