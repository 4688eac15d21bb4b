// The board capture control against the simulated board family: construction, one-shot and
// continuous captures, trigger policies, injected driver faults, the commit loop and the tables
// of its small rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTAbortDialog.h"
#include "engine/ZTCaptureServices.h"
#include "engine/ZTChannelBufferFactory.h"
#include "engine/ZTZoomCondition.h"
#include "win/clock.h"
#include "win/wait.h"

namespace {

using Control = IDirectZentravControl;

// The application's services as the control sees them, recording what it posts.
class RecordingServices : public IZTCaptureServices {
public:
    // With this on, the table's hardware time-out case expects the wait to end without a force and
    // without the timed-out bit. It is set before Boot, so the control has it from its
    // construction on.
    bool hwTimeout = false;
    // With true the capture thread re-arms continuous capture itself and posts nothing. With false
    // each capture ends in PostRearmCapture, and the test has to call RearmContinuousCapture to
    // get the next one.
    bool rearmInThread = true;
    bool perfMeas = false;
    bool noDialog = false;
    bool alwaysAbort = false;
    bool dialogWindow = false; // a window exists to show the abort dialog in
    // The default is 128 MiB. The deep memory test lowers it to 4 * 32768 before Boot and expects
    // the control to work out a limit of 32768 samples from it on a four-channel board.
    int64_t bufferSize = int64_t{128} << 20;
    // Assigned before the capture thread starts, because that thread reads it without the mutex.
    // Whatever it captures by reference has to outlive the thread.
    std::function<void()> rearmCheck; // called on the capture thread where it asks how to re-arm

    bool IsHwTimeoutSwitch() const override { return hwTimeout; }
    // Grants the access and counts it. The one-shot test compares this count with that of the
    // unlocks, so a path that keeps the driver locked shows as two unequal numbers.
    bool LockDriverAccess() override
    {
        ++locks;
        return true;
    }
    void UnlockDriverAccess() override { ++unlocks; }
    uint32_t GetContinuousCaptureDelay() override { return 0; }
    bool IsRearmInThread() const override
    {
        if (rearmCheck)
            rearmCheck();
        return rearmInThread;
    }
    bool IsPerfMeas() const override { return perfMeas; }
    bool GetNoDialog() const override { return noDialog; }
    bool GetAlwaysAbort() const override { return alwaysAbort; }
    void SetNoDialog(bool on) override { noDialog = on; }
    void SetAlwaysAbort(bool on) override { alwaysAbort = on; }
    // Opens nothing and only answers whether a window could be opened. A test that sets
    // dialogWindow plays the window itself, through BeginAbortDialog or OnAbortDialogClosed.
    bool PostShowAbortDialog(IDirectZentravControl&, uint32_t) override { return dialogWindow; }
    int64_t GetBufferSize() const override { return bufferSize; }
    int64_t GetTransferPieceSize() const override { return 1 << 20; }
    // Comes from the capture thread while the test polls Rearms(), hence the mutex around the
    // vector. The same holds for the messages and debug lines below.
    void PostRearmCapture(uint32_t slot) override
    {
        std::lock_guard lk(mu);
        rearms.push_back(slot);
    }
    void PostDriverMessage(const std::string& text) override
    {
        std::lock_guard lk(mu);
        messages.push_back(text);
    }
    void DebugOutput(std::string_view text) override
    {
        std::lock_guard lk(mu);
        // Copies the characters into a string of its own, since a view need not stay valid after
        // the call returns.
        debug.emplace_back(text);
    }

    // Returns a copy made under the mutex. A reference would let the test read the vector while
    // the capture thread is still appending to it.
    std::vector<std::string> Messages()
    {
        std::lock_guard lk(mu);
        return messages;
    }
    std::vector<uint32_t> Rearms()
    {
        std::lock_guard lk(mu);
        return rearms;
    }
    std::vector<std::string> Debug()
    {
        std::lock_guard lk(mu);
        return debug;
    }

    // Atomic because they are counted outside the mutex and read by the test while the capture
    // thread may still run.
    std::atomic<int> locks{0};
    std::atomic<int> unlocks{0};

private:
    std::mutex mu;
    std::vector<uint32_t> rearms;
    std::vector<std::string> messages;
    std::vector<std::string> debug;
};

// The slot number 3 is what the posted re-arms must carry back. The flags are plain members, so a
// test sets them before it builds the control and starts its thread.
class TestOwner : public IZTCaptureOwner {
public:
    // With pre-trigger on, a segment of the default set-up is 16384 samples: 8192 of depth and
    // 8192 of pre-trigger room. The overrun test turns it off and expects a pre-trigger field of
    // 0.
    bool preTrigger = true;
    bool btoe = false;
    bool displayAborted = false;

    uint32_t GetSlotNumber() const override { return 3; }
    bool IsPreTriggerEnabled() const override { return preTrigger; }
    bool IsAbortOnOverrunSwitch() const override { return btoe; }
    bool IsDisplayAbortedSwitch() const override { return displayAborted; }
};

// Asks the driver for the text, so the message tests compare what the user is shown with the
// driver's own wording and not with a copy kept here. The zeroed array gives an empty string if
// nothing is written.
std::string ErrorText(int32_t status)
{
    char text[260] = {};
    DrevikGetErrorText(status, text, sizeof text);
    return text;
}

// Calls of an operation (with that selector, or any) in the simulator's call log.
int CountCalls(const char* operation, int64_t selector = DREVIK_SIM_ANY)
{
    // At most 4096 calls can come back, and polling fills a log quickly. Tests that expect an
    // exact count therefore clear the log shortly before the stretch they look at.
    std::vector<DrevikSimCall> log(4096);
    const uint32_t n = DrevikSimCallLog(log.data(), static_cast<uint32_t>(log.size()));
    int count = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (std::strcmp(log[i].operation, operation) == 0 && (selector == DREVIK_SIM_ANY || log[i].selector == selector))
            ++count;
    return count;
}

// Checks the condition before the deadline, so it runs at least once even with 0 ms, and false is
// returned only after a check that failed. The condition runs on the calling thread, so state it
// shares with the capture thread must be synchronised. The steady clock keeps changes of the
// system time out of the limit.
bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A time-out of 0 makes the wait a plain question: it returns at once whether or not the event is
// set.
bool IsSet(const zt::win::Event& e) { return zt::win::waitOne(e, 0).isObject(0); }

class CaptureControlTest : public ::testing::Test {
protected:
    // The driver is loaded before any other Drevik call, and the services are registered before a
    // test can build a control. If the load fails, the assertion ends SetUp; googletest then skips
    // the test body but still runs TearDown.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
        ZTSetEngineServices(&services);
        ZTSetCaptureServices(&services);
    }

    void TearDown() override
    {
        // The control goes first: its capture thread may still use the system handle and the
        // services, which are taken away in the lines after it. A handle of 0 means that no system
        // was opened.
        control.reset();
        if (handle)
            DrevikCloseSystem(handle);
        ZTSetCaptureServices(nullptr);
        ZTSetEngineServices(nullptr);
    }

    // Configures the simulator, opens system 1 and builds the control on it.
    void Boot(const std::string& text)
    {
        // The simulator is configured before the system is opened and the control built, so a
        // `fail =` line in the text can already strike calls made by the constructor.
        ASSERT_EQ(DrevikSimConfigure(text.c_str()), DREVIK_OK) << ErrorText(DREVIK_ERR_CONFIGURATION);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        control = std::make_unique<Control>(&owner, false, handle);
    }

    // One requested capture: arms with `sequence`, sets the capture event and waits for done.
    bool CaptureOnce(int64_t sequence, int ms = 10000)
    {
        // Request arms the thread for the sequence and returns the done event; the capture event
        // then starts the capture. The sequence must be a new one: for a repeated one done stays
        // set and the wait succeeds with nothing captured. True means only that done was set,
        // which a refused commit does too, so callers check the status afterwards.
        zt::win::Event done = control->Request(sequence);
        control->GetCaptureEvent().set();
        return zt::win::waitOne(done, static_cast<uint32_t>(ms)).isObject(0);
    }

    // Waits until the capture thread polls the board while it waits for the trigger.
    bool WaitUntilPolling()
    {
        // Three polls show that the thread is inside its wait loop and past the start. Polls of an
        // earlier capture would count as well, so it is used in the first capture after Boot or
        // after the log was cleared.
        return WaitFor([] { return CountCalls("DrevikGetAcquisitionStatus") >= 3; });
    }

    // Services and owner are declared before the control, so even plain member destruction, which
    // runs in reverse, would destroy the control before the objects it was given pointers to.
    RecordingServices services;
    TestOwner owner;
    uint32_t handle = 0;
    std::unique_ptr<Control> control;
};

// Mode 130 is 0x82; masked with 0xF it leaves 2, so two of the four channels are in use. The upper
// bit checks that the control masks the mode before it computes with it.
constexpr const char* kFourChannelsMode2 = R"(
[simulator]
pace = fast
[system 1]
channels = 4
mode = 130
)";

// No signal ends a wait under this configuration. What does end it is then known to come from the
// test: a time-out, a force, an abort, a changed setting, a driver error or the stop of the
// thread.
constexpr const char* kNeverTrigger = R"(
[simulator]
pace = fast
[system 1]
trigger = never
)";

// ---- construction --------------------------------------------------------------------------------

TEST_F(CaptureControlTest, FourChannelsInModeTwoUseChannelsOneAndThreeAndConstructionCommitsNothing)
{
    Boot(kFourChannelsMode2);
    EXPECT_EQ(DrevikSimCallCount("DrevikExecuteAction"), 0u);
    EXPECT_EQ(DrevikSimCallCount("DrevikWriteConfig"), 1u); // only the staged acquisition defaults

    EXPECT_EQ(control->GetPendingConfig().GetMode() & 0xF, 2u);
    const bool expected[] = {true, false, true, false};
    // Channels are numbered from 1 and the array from 0. Two channels out of four give a step of
    // 2, so 1 and 3 are active. The numbers 0 and 5 checked below lie just outside the board on
    // either side.
    for (uint32_t ch = 1; ch <= 4; ++ch)
        EXPECT_EQ(control->IsChannelActive(ch, 2), expected[ch - 1]) << "channel " << ch;
    EXPECT_FALSE(control->IsChannelActive(0, 2));
    EXPECT_FALSE(control->IsChannelActive(5, 2));
    EXPECT_EQ(control->GetStatus(), Control::kStatusApplied);
    EXPECT_EQ(control->GetTransferMargin(), 256);

    std::shared_ptr<IDirectVornBuffer> buffer;
    EXPECT_EQ(control->GetChannelBuffer(3, buffer), 0);
    EXPECT_NE(buffer, nullptr);
    // Channel 4 exists on the board but is not used in mode 2, so the answer is 1 and not the 0 of
    // success.
    EXPECT_EQ(control->GetChannelBuffer(4, buffer), 1);
}

TEST(CaptureControlRules, ChannelIncrement)
{
    // The steps agree with channels / (boards x channels used per board): 8 / (2 x 2) = 2 for two
    // boards in mode 2. In mode 8 on four channels, 4 / 8 gives 0 and is raised to 1. A step of 0
    // would keep a loop over the channels from ever advancing.
    struct Case {
        uint32_t mode, boards, channels, step;
    } cases[] = {
        {2, 1, 4, 2},     {0x82, 1, 4, 2}, {1, 1, 4, 4}, {4, 1, 4, 1}, {8, 1, 4, 1}, // never below 1
        {2, 0, 4, 2},                                                            // no board counted as one
        {0, 1, 4, 4},                                                            // mode 0 counted as one channel
        {2, 2, 8, 2},     {1, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Control::ComputeChannelIncrement(c.mode, c.boards, c.channels), c.step)
            << "mode " << c.mode << " boards " << c.boards << " channels " << c.channels;
}

TEST_F(CaptureControlTest, UnreadableSystemInformationThrowsTypedError)
{
    // Boot is not used because it builds the control itself, and the fault has to be set between
    // opening the system and running the constructor.
    ASSERT_EQ(DrevikSimConfigure("[simulator]\npace = fast\n"), DREVIK_OK);
    ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
    ASSERT_EQ(DrevikSimFailCall("DrevikQuerySystemInfo", DREVIK_SIM_ANY, 1, DREVIK_ERR_MEMORY), DREVIK_OK);
    // A try block in place of EXPECT_THROW, so that the status carried by the exception can be
    // checked too. The handle stays with the fixture, and TearDown closes it after the failed
    // construction.
    try {
        Control c(&owner, false, handle);
        FAIL() << "no exception";
    } catch (const ZTControlInitError& e) {
        EXPECT_EQ(e.GetStatus(), DREVIK_ERR_MEMORY);
    }
}

// ---- one shot ------------------------------------------------------------------------------------

TEST_F(CaptureControlTest, OneShotCommitsOnceStampsAndSetsDone)
{
    Boot("[simulator]\npace = fast\n");
    // The counts below start here, so calls made by the construction do not enter them.
    DrevikSimClearCallLog();
    // Puts the dialog in a state other than reset, so the reset state seen after the capture must
    // have been set by the capture.
    control->SetAbortDialogState(ZTAbortDialog::kStateCloseAtOnce);
    ASSERT_TRUE(control->StartCaptureThread());
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(CaptureOnce(1));

    const uint32_t status = control->GetStatus();
    EXPECT_TRUE(status & Control::kStatusCompleted) << std::hex << status;
    EXPECT_TRUE(status & Control::kStatusApplied) << std::hex << status;
    EXPECT_FALSE(status & Control::kStatusRunning) << std::hex << status;
    EXPECT_FALSE(status & Control::kStatusAborted) << std::hex << status;
    EXPECT_EQ(CountCalls("DrevikExecuteAction", DREVIK_ACTION_COMMIT), 1);
    EXPECT_EQ(CountCalls("DrevikExecuteAction", DREVIK_ACTION_START), 1);
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);
    EXPECT_GE(services.locks.load(), 1);
    EXPECT_EQ(services.locks.load(), services.unlocks.load());

    const auto stamp = zt::win::fromDosDateTime(control->GetCaptureDosTime());
    ASSERT_TRUE(stamp.has_value());
    const auto when = zt::win::fromLocal(*stamp);
    ASSERT_TRUE(when.has_value());
    // A DOS time counts seconds in steps of two, and `before` was taken ahead of the capture. Four
    // seconds leave room for that rounding and for the capture itself.
    EXPECT_LE(std::abs(static_cast<long>(*when - before)), 4L);
    EXPECT_EQ(control->GetAbortDialogState(), ZTAbortDialog::kStateReset); // reset for the capture

    // The same sequence again neither resets done nor arms: a capture event starts nothing.
    zt::win::Event done = control->Request(1);
    EXPECT_TRUE(IsSet(done));
    control->GetCaptureEvent().set();
    // That nothing happens can only be checked by waiting a while. On the fast simulator 100 ms
    // would be ample for a capture started by mistake to raise the count to 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(IsSet(done));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);

    // A new sequence runs the waiting capture event; the unchanged configuration is not committed.
    ASSERT_TRUE(zt::win::waitOne(control->Request(2), 10000).isObject(0));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);
    EXPECT_EQ(CountCalls("DrevikExecuteAction", DREVIK_ACTION_COMMIT), 1);
    control->StopCaptureThread();
    EXPECT_FALSE(control->IsCaptureThreadRunning());
}

TEST_F(CaptureControlTest, TransferEventWakesBuffersWithoutCapture)
{
    Boot("[simulator]\npace = fast\n");
    ASSERT_TRUE(control->StartCaptureThread());
    zt::win::Event done = control->Request(1);
    // The transfer event takes the place of the capture event: done is set without the board being
    // started, which the capture count of 0 confirms.
    control->GetTransferEvent().set();
    ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 0u);
}

TEST_F(CaptureControlTest, DuringContinuousCaptureATransferWaitsForTheNextCapture)
{
    Boot("[simulator]\npace = fast\n");
    ASSERT_TRUE(control->StartCaptureThread());
    control->SetContinuous(true);
    zt::win::Event done = control->Request(1);
    const uint64_t doneCount = control->GetDoneCount();
    // The transfer must reach a thread that is already armed for sequence 1 in continuous mode;
    // sent earlier, it could be handled before that state is reached.
    ASSERT_TRUE(WaitFor([&] { return control->IsArmed(); }));
    control->GetTransferEvent().set();
    // Nothing was captured, so nothing is done: the refresh cycle must not go on to arm another.
    EXPECT_TRUE(zt::win::waitOne(done, 500).timedOut());
    EXPECT_EQ(control->GetDoneCount(), doneCount);
    // Continuous goes off before the capture event is set, so that exactly one capture follows and
    // the two counts below can be exact.
    control->SetContinuous(false);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);
    EXPECT_EQ(control->GetDoneCount(), doneCount + 1);
}

// ---- trigger policies ----------------------------------------------------------------------------

struct PolicyCase {
    const char* name;
    const char* config;
    uint32_t records;
    // Microseconds. 0xFFFFFFFF stands for a wait without time-out, used where an abort, a force
    // request or the signal has to end the wait. One case uses 0xFFFFFFFE and must not be forced
    // either.
    uint32_t timeoutUs;
    bool hwTimeout;
    // With true an aborted capture carries the aborted bit. With false the same abort must leave
    // the capture completed and the aborted bit clear, as the case AbortWithDisplayAborted
    // expects.
    bool marksInvalid;
    // Runs while the capture waits for its trigger (null: nothing).
    std::function<void(Control&)> during;
    // Each bit of statusSet must be present and each bit of statusClear absent. Bits named in
    // neither are not checked: AbortMarksInvalid, for one, leaves the completed bit open.
    uint32_t statusSet, statusClear;
    int forces; // -1: not checked
};

class TriggerPolicyTest : public CaptureControlTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(TriggerPolicyTest, EndsTheWaitAsThePolicySays)
{
    const PolicyCase& c = GetParam();
    services.hwTimeout = c.hwTimeout;
    Boot(c.config);
    // These settings are staged before the thread starts, so the first capture commits them and
    // runs under them. SetRecordCount answers false when it had to clamp, hence the assertion on
    // it.
    control->SetAbortedMarksInvalid(c.marksInvalid);
    control->GetPendingConfig().SetTriggerTimeout(c.timeoutUs);
    if (c.records > 1) {
        ASSERT_TRUE(control->SetRecordCount(c.records));
    }
    ASSERT_TRUE(control->StartCaptureThread());
    DrevikSimClearCallLog();
    zt::win::Event done = control->Request(1);
    control->GetCaptureEvent().set();
    // The start of a capture drops a force asked for before it, so the action is held back until
    // the thread is polling for the trigger.
    if (c.during) {
        ASSERT_TRUE(WaitUntilPolling());
        c.during(*control);
    }
    ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0)) << "the capture never ended";
    const uint32_t status = control->GetStatus();
    EXPECT_EQ(status & c.statusSet, c.statusSet) << std::hex << status;
    EXPECT_EQ(status & c.statusClear, 0u) << std::hex << status;
    if (c.forces >= 0) {
        EXPECT_EQ(CountCalls("DrevikExecuteAction", DREVIK_ACTION_FORCE_TRIGGER), c.forces);
    }
    // Checked in each case of the table: a capture that was aborted or forced gets its time stamp
    // like one the signal triggered.
    EXPECT_NE(control->GetCaptureDosTime(), 0u);
}

// Most cases use a board that does not trigger, so the bits show which policy ended the wait. A
// software time-out of 1000 us sets both timed-out and forced and costs one force call; the
// hardware one sets neither. With four records each waits for a trigger of its own, hence four
// forces. An abort with four records sets completed next to aborted.
const PolicyCase kPolicies[] = {
    {"SoftwareTimeoutForcesOnce", kNeverTrigger, 1, 1000, false, true, nullptr,
     Control::kStatusTimedOut | Control::kStatusForced | Control::kStatusCompleted, Control::kStatusAborted, 1},
    {"HardwareTimeoutEndsWaitWithoutForce", kNeverTrigger, 1, 1000, true, true, nullptr, Control::kStatusCompleted,
     Control::kStatusTimedOut | Control::kStatusForced | Control::kStatusAborted, 0},
    {"AbortMarksInvalid", kNeverTrigger, 1, 0xFFFFFFFF, false, true, [](Control& c) { c.RequestAbort(); },
     Control::kStatusAborted, Control::kStatusForced, 0},
    {"AbortWithDisplayAborted", kNeverTrigger, 1, 0xFFFFFFFF, false, false, [](Control& c) { c.RequestAbort(); },
     Control::kStatusCompleted, Control::kStatusAborted | Control::kStatusForced, 0},
    {"ForceRequest", kNeverTrigger, 1, 0xFFFFFFFF, false, true, [](Control& c) { c.RequestForceTrigger(); },
     Control::kStatusForced | Control::kStatusCompleted, Control::kStatusTimedOut | Control::kStatusAborted, 1},
    {"FourRecordsNeverTriggeringForcedFourTimes", kNeverTrigger, 4, 10000, false, true, nullptr,
     Control::kStatusForced | Control::kStatusTimedOut | Control::kStatusCompleted, Control::kStatusAborted, 4},
    {"FourRecordsAbort", kNeverTrigger, 4, 0xFFFFFFFE, false, true, [](Control& c) { c.RequestAbort(); },
     Control::kStatusAborted | Control::kStatusCompleted, Control::kStatusForced, 0},
    {"SignalTriggers", "[simulator]\npace = fast\n", 1, 10000, false, true, nullptr, Control::kStatusCompleted,
     Control::kStatusForced | Control::kStatusTimedOut | Control::kStatusAborted, 0},
    {"ImmediateTriggersFourRecords", "[simulator]\npace = fast\n[system 1]\ntrigger = immediate\n", 4, 0xFFFFFFFF,
     false, true, nullptr, Control::kStatusCompleted,
     Control::kStatusForced | Control::kStatusTimedOut | Control::kStatusAborted, 0},
};

// The name becomes part of the test's name, so googletest needs it to be unique in the table and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Policies, TriggerPolicyTest, ::testing::ValuesIn(kPolicies),
                         [](const ::testing::TestParamInfo<PolicyCase>& i) { return std::string(i.param.name); });

TEST_F(CaptureControlTest, ConfigurationChangeWhileWaitingForcesAndCapturesAgainWithIt)
{
    Boot(kNeverTrigger);
    // With no time-out and no trigger, the first capture can end only because the configuration
    // changed.
    control->GetPendingConfig().SetTriggerTimeout(0xFFFFFFFF);
    ASSERT_TRUE(control->StartCaptureThread());
    zt::win::Event done = control->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitUntilPolling());
    DrevikSimClearCallLog();
    // The change also shortens the software wait, so that the second capture ends by itself.
    control->GetPendingConfig().SetTriggerLevel(1, 25);
    // The thread may react to the new level before this line runs. That is harmless: the second
    // capture waits for Request(2), which comes after both changes, so it commits the two
    // together.
    control->GetPendingConfig().SetTriggerTimeout(1000);
    ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0));
    EXPECT_TRUE(control->GetStatus() & Control::kStatusForced);
    EXPECT_EQ(CountCalls("DrevikExecuteAction", DREVIK_ACTION_FORCE_TRIGGER), 1);
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);

    // The capture event is set again: the next requested sequence captures with the change.
    ASSERT_TRUE(zt::win::waitOne(control->Request(2), 10000).isObject(0));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);
    DrevikTriggerConfig committed{};
    // Read from the simulator's committed block and not from the control, so it proves that the
    // change reached the board. The trigger is number 1 here and in SetTriggerLevel, but index 0
    // in GetTriggerLevel.
    ASSERT_EQ(DrevikSimCommittedBlock(handle, DREVIK_CFG_TRIGGER, 1, &committed, sizeof committed), DREVIK_OK);
    EXPECT_EQ(committed.level, 25);
    EXPECT_EQ(control->GetTriggerLevel(0), 25);
    // The timed-out bit shows that the shortened wait of 1000 us was committed along with the
    // level: without it the second capture would not have ended by itself.
    EXPECT_TRUE(control->GetStatus() & Control::kStatusTimedOut);
}

// ---- driver faults -------------------------------------------------------------------------------

TEST_F(CaptureControlTest, FailedCommitSetsDoneAndShowsTheDriverText)
{
    Boot("[simulator]\npace = fast\n");
    // Construction commits nothing, so the first commit from here on is the one the capture makes.
    ASSERT_EQ(DrevikSimFailCall("DrevikExecuteAction", DREVIK_ACTION_COMMIT, 1, DREVIK_ERR_COMMIT_RATE), DREVIK_OK);
    DrevikSimClearCallLog();
    control->SetContinuous(true);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(CaptureOnce(1));
    // The whole status is compared, not single bits: after a refused commit neither completed,
    // running nor aborted may accompany the failure.
    EXPECT_EQ(control->GetStatus(), Control::kStatusApplyFailed);
    EXPECT_EQ(services.Messages(), std::vector<std::string>{ErrorText(DREVIK_ERR_COMMIT_RATE)});
    EXPECT_EQ(CountCalls("DrevikExecuteAction", DREVIK_ACTION_START), 0);
    EXPECT_TRUE(WaitFor([&] { return !control->IsContinuous(); })); // the thread ends it after done
    EXPECT_EQ(DrevikSimCaptureCount(handle), 0u);
}

TEST_F(CaptureControlTest, ABoardWhoseBlocksCouldNotBeReadIsToldWithTheReadsOwnText)
{
    // The first read of the acquisition block (at construction) fails: the commit of blocks never
    // read is refused, and the user learns the cause, not the refusal.
    Boot("[simulator]\npace = fast\nfail = ReadConfig:6 1 -9\n");
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(CaptureOnce(1));
    EXPECT_EQ(control->GetStatus(), Control::kStatusApplyFailed);
    // The read failed during construction, long before the message is posted, so the control has
    // to keep that status until the commit on the capture thread needs it.
    EXPECT_EQ(services.Messages(), std::vector<std::string>{ErrorText(DREVIK_ERR_MEMORY)});
}

TEST_F(CaptureControlTest, EachDriverErrorIsShownOnceUntilTheUserStartsAgain)
{
    Boot("[simulator]\npace = fast\n");
    DrevikSimClearCallLog();
    // The third argument picks which matching call fails, counted from now. The numbers 1, 2 and 3
    // therefore refuse three commits in a row, one for each capture below.
    ASSERT_EQ(DrevikSimFailCall("DrevikExecuteAction", DREVIK_ACTION_COMMIT, 1, DREVIK_ERR_COMMIT_RATE), DREVIK_OK);
    ASSERT_EQ(DrevikSimFailCall("DrevikExecuteAction", DREVIK_ACTION_COMMIT, 2, DREVIK_ERR_COMMIT_RATE), DREVIK_OK);
    ASSERT_EQ(DrevikSimFailCall("DrevikExecuteAction", DREVIK_ACTION_COMMIT, 3, DREVIK_ERR_COMMIT_RATE), DREVIK_OK);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(CaptureOnce(1));
    // Asks for a commit although no setting was changed, so that the second capture meets the
    // second refusal.
    control->RequestReconfigure();
    ASSERT_TRUE(CaptureOnce(2)); // the same refusal again: not shown again
    EXPECT_EQ(CountCalls("DrevikExecuteAction", DREVIK_ACTION_COMMIT), 2);
    EXPECT_EQ(services.Messages(), std::vector<std::string>{ErrorText(DREVIK_ERR_COMMIT_RATE)});
    control->SetFirstApply(true); // the user starts again: shown again
    control->RequestReconfigure();
    ASSERT_TRUE(CaptureOnce(3));
    EXPECT_EQ(services.Messages(),
              (std::vector<std::string>{ErrorText(DREVIK_ERR_COMMIT_RATE), ErrorText(DREVIK_ERR_COMMIT_RATE)}));
}

TEST_F(CaptureControlTest, SnappingDriverGetsChannelCountTriesThenSnapshotsAgree)
{
    Boot("[simulator]\npace = fast\nadjust = snap\n[system 1]\nchannels = 4\nmode = 130\n");
    // The board lacks a range of 1500 mV, and with `adjust = snap` the driver changes the value in
    // place of refusing it. What is read back then differs from what was asked for, which makes
    // the control try again.
    ASSERT_TRUE(control->GetPendingConfig().SetChannelRange(1, 1500)); // not a range of the board
    DrevikSimClearCallLog();
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(CaptureOnce(1));
    // The board has four channels, so there are four tries. Each try writes one acquisition block
    // and the blocks of the two channels in use: 4 x 2 = 8 channel writes.
    EXPECT_EQ(CountCalls("DrevikExecuteAction", DREVIK_ACTION_COMMIT), 4);
    EXPECT_EQ(CountCalls("DrevikWriteConfig", DREVIK_CFG_ACQUISITION), 4);
    EXPECT_EQ(CountCalls("DrevikWriteConfig", DREVIK_CFG_CHANNEL), 8); // channels 1 and 3 of mode 2
    // After the last try the control takes over what the board settled on. If pending kept 1500,
    // the two would go on differing and each later capture would start committing afresh.
    EXPECT_TRUE(control->GetPendingConfig().Equals(control->GetActiveConfig()));
    DrevikChannelConfig active{}, board{};
    ASSERT_TRUE(control->GetActiveConfig().GetChannel(1, active));
    // The size and channel fields are input to the read: they tell the driver which block is
    // wanted and how large it is.
    board.size = sizeof board;
    board.channel = 1;
    ASSERT_EQ(DrevikReadConfig(handle, DREVIK_CFG_CHANNEL, DREVIK_SEL_BLOCK, &board), DREVIK_OK);
    EXPECT_EQ(active.rangeMv, board.rangeMv);
    EXPECT_NE(active.rangeMv, 1500u);
    EXPECT_TRUE(control->GetStatus() & Control::kStatusCompleted);
}

// The user changes the depth just after the board took the last change (while the control reads
// the committed blocks back): the new depth stays pending, and the next capture commits it.
TEST_F(CaptureControlTest, AChangeMadeWhileTheBoardTakesTheLastOneIsCommittedNext)
{
    Boot("[simulator]\npace = fast\n");
    ASSERT_TRUE(control->StartCaptureThread());
    // Gets the first commit out of the way, so that the next one is caused by the changed depth
    // alone.
    ASSERT_TRUE(CaptureOnce(1));
    ZTBoardConfig& pending = control->GetPendingConfig();
    // Both differ from the present depth and from each other, so a result names its origin. With a
    // depth of 8192 they are 16384 and 32768.
    const int64_t a = pending.GetPostTriggerSize() * 2;
    const int64_t b = pending.GetPostTriggerSize() * 4;
    pending.SetPostTriggerSize(a);
    // The hook is a plain function pointer, which a lambda converts to only if it captures
    // nothing. Its data travels through the void pointer, so this object has to live until the
    // hook has run.
    struct Change {
        ZTBoardConfig* pending;
        int64_t depth;
    } change{&pending, b};
    // The hook runs ahead of the next read of the acquisition block. That read follows the commit
    // of `a`, so the depth becomes `b` after the board took `a` and before the control has
    // compared the two.
    ASSERT_EQ(DrevikSimBeforeCall("DrevikReadConfig", DREVIK_CFG_ACQUISITION, 1,
                                  [](void* c) {
                                      auto* ch = static_cast<Change*>(c);
                                      ch->pending->SetPostTriggerSize(ch->depth);
                                  },
                                  &change),
              DREVIK_OK);
    const uint64_t readsBefore = DrevikSimCallCount("DrevikReadConfig");
    ASSERT_TRUE(CaptureOnce(2));
    // Tells a capture that read nothing back from one that lost the change; without it the checks
    // below would fail with a misleading message.
    ASSERT_GT(DrevikSimCallCount("DrevikReadConfig"), readsBefore) << "the hook never ran";
    DrevikAcquisitionConfig board{};
    ASSERT_EQ(DrevikSimCommittedBlock(handle, DREVIK_CFG_ACQUISITION, 0, &board, sizeof board), DREVIK_OK);
    EXPECT_EQ(board.depth, a);
    EXPECT_EQ(control->GetActiveConfig().GetPostTriggerSize(), a) << "active must say what the board holds";
    EXPECT_EQ(pending.GetPostTriggerSize(), b) << "the change made during the commit was lost";

    // The change made in the hook marked nothing by hand. The difference between pending and
    // active alone has to bring about this commit.
    ASSERT_TRUE(CaptureOnce(3));
    ASSERT_EQ(DrevikSimCommittedBlock(handle, DREVIK_CFG_ACQUISITION, 0, &board, sizeof board), DREVIK_OK);
    EXPECT_EQ(board.depth, b);
    EXPECT_EQ(control->GetActiveConfig().GetPostTriggerSize(), b);
    EXPECT_TRUE(pending.Equals(control->GetActiveConfig()));
}

TEST_F(CaptureControlTest, StatusPollErrorEndsTheCaptureInsteadOfHanging)
{
    Boot(kNeverTrigger);
    control->GetPendingConfig().SetTriggerTimeout(0xFFFFFFFF);
    control->SetAbortedMarksInvalid(false); // the error marks the capture all the same
    control->SetContinuous(true);
    // The third poll fails and not the first, so the error arrives when the thread is already
    // waiting. With no trigger and no time-out, nothing else would end that wait.
    ASSERT_EQ(DrevikSimFailCall("DrevikGetAcquisitionStatus", DREVIK_SIM_ANY, 3, DREVIK_ERR_HANDLE), DREVIK_OK);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(CaptureOnce(1));
    EXPECT_TRUE(control->GetStatus() & Control::kStatusAborted);
    EXPECT_FALSE(control->GetStatus() & Control::kStatusCompleted);
    EXPECT_EQ(services.Messages(), std::vector<std::string>{ErrorText(DREVIK_ERR_HANDLE)});
    EXPECT_FALSE(control->IsContinuous());
}

TEST_F(CaptureControlTest, FailedStartPublishesNothing)
{
    Boot("[simulator]\npace = fast\n");
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(CaptureOnce(1)); // a good capture the board keeps
    // Set after the good capture, so it is the second capture's start that fails. Its commit is
    // not touched: only the start action is selected.
    ASSERT_EQ(DrevikSimFailCall("DrevikExecuteAction", DREVIK_ACTION_START, 1, DREVIK_ERR_BUSY), DREVIK_OK);
    control->SetContinuous(true);
    ASSERT_TRUE(CaptureOnce(2));
    EXPECT_TRUE(control->GetStatus() & Control::kStatusAborted);
    // The board still holds the data of the first capture. A completed status here would present
    // it as the result of sequence 2.
    EXPECT_FALSE(control->GetStatus() & Control::kStatusCompleted);
    EXPECT_EQ(services.Messages(), std::vector<std::string>{ErrorText(DREVIK_ERR_BUSY)});
    EXPECT_FALSE(control->IsContinuous());
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);
}

// ---- continuous ----------------------------------------------------------------------------------

TEST_F(CaptureControlTest, ContinuousCapturesNeverOutrunRequestedSequences)
{
    Boot("[simulator]\npace = fast\n");
    control->SetContinuous(true);
    ASSERT_TRUE(control->StartCaptureThread());
    // Set by the test just once. The captures after the first come from the thread re-arming
    // itself, and each still has to wait for its requested sequence.
    control->GetCaptureEvent().set();
    for (int64_t seq = 1; seq <= 20; ++seq) {
        ASSERT_TRUE(zt::win::waitOne(control->Request(seq), 10000).isObject(0)) << seq;
        // Once request n is answered, at most n captures may have run: the next one is queued but
        // has no sequence to run for.
        EXPECT_LE(DrevikSimCaptureCount(handle), uint64_t(seq));
    }
    // Gives a surplus capture time to show. Without the rule the count would pass 20 here, as
    // continuous is still on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 20u);
    EXPECT_TRUE(services.Rearms().empty());
}

TEST_F(CaptureControlTest, AStopBetweenACaptureAndItsRearmLeavesNoCaptureArmed)
{
    Boot("[simulator]\npace = fast\n");
    // The capture thread held after a continuous capture, once it has seen continuous still on
    // and before it re-arms the next capture: Stop comes in there.
    zt::win::Event atRearm = zt::win::Event::create(true, false);
    zt::win::Event goOn = zt::win::Event::create(true, false);
    services.rearmCheck = [&] {
        // The hook holds the thread only where no capture is running, which is the point after the
        // first capture. A call made during a capture passes straight through.
        if ((control->GetStatus() & Control::kStatusRunning) == 0) {
            atRearm.set();
            // The wait is bounded, so the capture thread goes on after ten seconds even if the
            // test ended early and did not set goOn.
            zt::win::waitOne(goOn, 10000);
        }
    };
    control->SetContinuous(true);
    ASSERT_TRUE(control->StartCaptureThread());
    control->GetCaptureEvent().set();
    control->Request(1);
    ASSERT_TRUE(zt::win::waitOne(atRearm, 10000).isObject(0));
    // Turns continuous off after the thread has seen it on. The thread must notice this at the
    // re-arm itself, or it would set the capture event once more.
    control->StopContinuous();
    goOn.set();
    // Past its re-arm for certain once the thread has ended.
    control->StopCaptureThread();
    EXPECT_FALSE(IsSet(control->GetCaptureEvent())) << "the next request would start a capture after Stop";
    EXPECT_FALSE(control->IsContinuous());
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);
}

// Taking a capture up and marking it taken are one step: while the capture waits for the control's
// lock (a fetch holds it shared), the board is not at rest, though the capture has not started
// (running comes with the start, which drops a force asked for before it). A capture asked for and
// not yet taken up is not at rest either; a Stop that withdraws it is.
TEST_F(CaptureControlTest, ACaptureTakenUpIsNotAtRestBeforeItHasTheLock)
{
    Boot("[simulator]\npace = fast\n");
    ASSERT_TRUE(control->StartCaptureThread());
    EXPECT_TRUE(control->IsAtRest());
    ASSERT_TRUE(CaptureOnce(1)); // commits
    // Done is set before the thread is through with the capture, so rest has to be waited for and
    // cannot be asserted straight after CaptureOnce.
    ASSERT_TRUE(WaitFor([&] { return control->IsAtRest(); }));
    const uint64_t serial = control->GetCaptureSerial();

    // Asked for while the thread is not armed: pending, and withdrawn by Stop.
    control->GetCaptureEvent().set();
    EXPECT_FALSE(control->IsAtRest());
    control->StopContinuous();
    EXPECT_TRUE(control->IsAtRest());

    // Holds the control as a fetch would. The capture can then be taken up but has to wait for the
    // lock, which stretches the moment under test for as long as needed.
    ASSERT_TRUE(control->Lock(Control::kLockShared));
    zt::win::Event done = control->Request(2);
    control->GetCaptureEvent().set();
    // The cleared capture event is the sign that the thread took the capture up. From here on,
    // what keeps the board from being at rest can no longer be the event.
    ASSERT_TRUE(WaitFor([&] { return !IsSet(control->GetCaptureEvent()); })) << "the capture was not taken up";
    EXPECT_EQ(control->GetStatus() & Control::kStatusRunning, 0u);
    EXPECT_FALSE(control->IsAtRest());
    // The serial moves with the start and not with the taking up: it is unchanged while the lock
    // is held and exactly one higher after the capture.
    EXPECT_EQ(control->GetCaptureSerial(), serial);
    ASSERT_TRUE(control->Unlock(Control::kLockShared));

    ASSERT_TRUE(zt::win::waitOne(done, 30000).isObject(0));
    ASSERT_TRUE(WaitFor([&] { return control->IsAtRest(); }));
    EXPECT_EQ(control->GetCaptureSerial(), serial + 1);
    EXPECT_EQ(control->GetStatus() & Control::kStatusRunning, 0u);
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);
}

TEST_F(CaptureControlTest, AltSyncPostsRearmWithSlotAfterEveryCapture)
{
    services.rearmInThread = false;
    Boot("[simulator]\npace = fast\n");
    control->SetContinuous(true);
    ASSERT_TRUE(control->StartCaptureThread());
    control->GetCaptureEvent().set();
    for (int64_t seq = 1; seq <= 5; ++seq) {
        ASSERT_TRUE(zt::win::waitOne(control->Request(seq), 10000).isObject(0)) << seq;
        // The post can come a little after done, so it is waited for. Re-arming before the post
        // would mix the end of one capture with the start of the next.
        ASSERT_TRUE(WaitFor([&] { return services.Rearms().size() == size_t(seq); }));
        // The last pass does not re-arm, so the thread is left with nothing to do and the count of
        // 5 is final.
        if (seq < 5)
            control->RearmContinuousCapture(); // what the main window's handler does
    }
    EXPECT_EQ(services.Rearms(), std::vector<uint32_t>(5, 3u));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 5u);

    // Once continuous is off a re-arm sets nothing.
    control->SetContinuous(false);
    control->RearmContinuousCapture();
    // The request arms the thread. Had the re-arm set the capture event although continuous is
    // off, the capture would run now and set done within the pause below.
    zt::win::Event done = control->Request(6);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(IsSet(done));
}

// The operator's Abort ends the capture, and nothing captures after it: not a capture that the
// wait queued for a changed setting, nor one queued because the abort itself asks the next
// capture to commit again. A capture started then would drop the abort and run its whole length.
struct AbortCase {
    const char* name;
    uint32_t records;
    // What comes before the abort while the capture waits: Stop's force, or a changed setting.
    bool stopFirst;
};

class AbortEndsTest : public CaptureControlTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortEndsTest, NoCaptureFollowsAnAbortedOne)
{
    const AbortCase& c = GetParam();
    // Time moves only when told to: a forced record is triggered but never filled.
    Boot("[simulator]\npace = manual\n[system 1]\ntrigger = never\n");
    control->GetPendingConfig().SetTriggerTimeout(0xFFFFFFFF);
    if (c.records > 1) {
        ASSERT_TRUE(control->SetRecordCount(c.records));
    }
    ASSERT_TRUE(control->StartCaptureThread());
    control->SetFirstApply(true); // as One Shot does
    zt::win::Event done = control->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitUntilPolling());
    // Both ways lead to a forced trigger, but they leave different things behind. After Stop
    // nothing should be queued, while the changed setting asks for another capture, which the
    // abort then has to withdraw.
    if (c.stopFirst) {
        control->StopContinuous();
        control->RequestForceTrigger();
    } else {
        control->GetPendingConfig().SetTriggerLevel(1, 25);
    }
    // The abort has to come after the force, in the time when the record is triggered but not
    // filled. Time stands still under the manual pace, so the capture cannot complete before the
    // abort reaches it.
    ASSERT_TRUE(WaitFor([] { return CountCalls("DrevikExecuteAction", DREVIK_ACTION_FORCE_TRIGGER) >= 1; }));
    control->RequestAbort();
    ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0)) << "the abort did not end the capture";
    EXPECT_TRUE(WaitFor([&] { return control->IsAtRest(); })) << "a capture is queued after the abort";
    // The next request of a view arms the thread; a queued capture would start now.
    control->Request(2);
    // Once the thread has ended the capture count can no longer move, so the 1 expected below is
    // final.
    control->StopCaptureThread();
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);
    EXPECT_FALSE(IsSet(control->GetCaptureEvent()));
}

// Each way of forcing is run with one record and with four, because the wait with several records
// has to force and abort record by record.
const AbortCase kAbortCases[] = {
    {"OneRecordAfterStop", 1, true},
    {"OneRecordAfterAChange", 1, false},
    {"RecordsAfterStop", 4, true},
    {"RecordsAfterAChange", 4, false},
};

INSTANTIATE_TEST_SUITE_P(Abort, AbortEndsTest, ::testing::ValuesIn(kAbortCases),
                         [](const ::testing::TestParamInfo<AbortCase>& i) { return std::string(i.param.name); });

TEST_F(CaptureControlTest, StopDuringNeverTriggeringWaitReturns)
{
    Boot(kNeverTrigger);
    control->GetPendingConfig().SetTriggerTimeout(0xFFFFFFFF);
    control->SetContinuous(true);
    ASSERT_TRUE(control->StartCaptureThread());
    control->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitUntilPolling());
    // Returns although no trigger and no time-out would ever end the wait: the stop itself ends
    // the capture, which is then marked aborted.
    control->StopCaptureThread();
    EXPECT_FALSE(control->IsCaptureThreadRunning());
    EXPECT_TRUE(control->GetStatus() & Control::kStatusAborted);
}

TEST_F(CaptureControlTest, PerfMeasWritesTheRateEveryTenthContinuousCapture)
{
    services.perfMeas = true;
    Boot("[simulator]\npace = fast\n");
    control->SetContinuous(true);
    ASSERT_TRUE(control->StartCaptureThread());
    control->GetCaptureEvent().set();
    // Of 25 captures the 10th and the 20th write a line and the last five write none, which gives
    // the two lines expected.
    for (int64_t seq = 1; seq <= 25; ++seq)
        ASSERT_TRUE(zt::win::waitOne(control->Request(seq), 10000).isObject(0)) << seq;
    ASSERT_TRUE(WaitFor([&] { return services.Debug().size() >= 2; }));
    // Ends the thread before the lines are copied, so no line can be added between the wait for
    // two and the check for exactly two.
    control->StopCaptureThread();
    const auto lines = services.Debug();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        void* who = nullptr;
        double rate = 0;
        // The %c conversion stores no terminating null. At most 7 characters go into these 8
        // zeroed bytes, so the text is ended by the array itself.
        char tail[8] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "Update rate of %p Control is %lf Hz%7c", &who, &rate, tail), 3) << line;
        EXPECT_EQ(who, static_cast<void*>(control.get()));
        EXPECT_GT(rate, 0.0);
        EXPECT_STREQ(tail, " \n");
    }
}

// ---- tables --------------------------------------------------------------------------------------

TEST(CaptureControlRules, ExpectedCaptureTime)
{
    // The time is interval x depth, rounded up to a multiple of 56 ms: 1000 ns x 57000 = 57 ms
    // becomes 112. With several records the trigger time-out is added to each before multiplying.
    // The largest value is kept for an unknown time, so a known time that is too long stops one
    // below it.
    struct Case {
        long double intervalNs;
        int64_t depth;
        uint32_t records, timeoutUs, ms;
    } cases[] = {
        {1000, 57000, 1, 10000, 112},              // 57 ms -> a multiple of 56
        {1000, 56000, 1, 10000, 56},               // already a multiple
        {100, 8192, 1, 0xFFFFFFFF, 56},            // one record ignores the time-out
        {1000, 1000, 2, 0xFFFFFFFF, 0xFFFFFFFF},   // records without time-out: unknown
        {1000, 1000, 4, 10000, 56},                // (1 + 10) x 4 = 44 -> 56
        {1000, 1000, 3, 1999, 56},                 // time-out counted in whole ms: (1 + 1) x 3
        {100, 8192, 1000000, 10000000, 0xFFFFFFFE}, // (0.8 + 10000) x 1e6 saturates, does not wrap
        {0, 8192, 1, 10000, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Control::ComputeExpectedCaptureTime(c.intervalNs, c.depth, c.records, c.timeoutUs), c.ms)
            << double(c.intervalNs) << " ns x " << c.depth << ", " << c.records << " records, " << c.timeoutUs << " us";
}

TEST(CaptureControlRules, ContinuousPauseNeverOutlastsTheCapture)
{
    // The pause is the smaller of the delay and the capture's length in whole milliseconds,
    // rounded down. So 8192 x 100 ns = 0.8 ms gives 0, and a hundred such records last 81.92 ms,
    // which exceeds the delay and gives 80. The product in the sixth case is far beyond 64 bits
    // and must not wrap to a short pause.
    struct Case {
        uint32_t delayMs;
        double intervalNs;
        int64_t samples;
        uint32_t records, ms;
    } cases[] = {
        {80, 100, 8192, 1, 0},          // 10 MS/s, 8192 samples: 0.8 ms, no pause
        {80, 100, 8192, 100, 80},       // 100 records: 81.9 ms, the whole delay
        {80, 1000, 50000, 1, 50},       // 1 MS/s: a 50 ms capture pauses 50 ms
        {200, 1000, 150000, 1, 150},    // four boards' 200 ms against a 150 ms capture
        {0, 1000, 150000, 1, 0},        // one board: never a pause
        {80, 1e12, int64_t(1) << 40, 0xFFFFFFFF, 80}, // huge products stay the delay
        {80, 100, -5, 1, 0},            // no samples
    };
    for (const Case& c : cases)
        EXPECT_EQ(Control::BoundContinuousPause(c.delayMs, c.intervalNs, c.samples, c.records), c.ms)
            << c.delayMs << " ms, " << c.intervalNs << " ns x " << c.samples << " x " << c.records;
}

TEST_F(CaptureControlTest, ExpectedTimeOfTheCommittedCaptureGoesToTheAbortDialog)
{
    // 1 MHz, depth 8192 - 8192 us = 8.192 ms; 4 records with 10 ms: (8.192 + 10) x 4 = 72.8 -> 112.
    Boot("[simulator]\npace = fast\n[system 1]\nrate = 1000000\n");
    ASSERT_TRUE(control->SetRecordCount(4));
    control->RequestReconfigure();
    // Commits on the test's own thread; no capture thread is running here. The expected time is
    // worked out from the committed configuration.
    ASSERT_TRUE(control->ApplyConfiguration());
    EXPECT_EQ(control->GetExpectedCaptureTime(), 112u);
    // The dialog counts in tenths of a second, so 112 ms becomes a total of 1.
    EXPECT_EQ(control->GetAbortDialog().GetTotal(), 1);
    // The changed time-out is reason enough for the next commit, so no reconfigure is asked for.
    // Several records without a time-out have no known length, and the dialog is told so.
    control->GetPendingConfig().SetTriggerTimeout(0xFFFFFFFF);
    ASSERT_TRUE(control->ApplyConfiguration());
    EXPECT_EQ(control->GetExpectedCaptureTime(), Control::kUnknownTime);
    EXPECT_EQ(control->GetAbortDialog().GetTotal(), ZTAbortDialog::kTotalUnknown);
}

TEST_F(CaptureControlTest, DeepMemoryMeansRecordsTimesSegmentAboveTheLimit)
{
    services.bufferSize = 4 * 32768; // a limit of 32768 samples
    Boot("[simulator]\npace = fast\n[system 1]\nchannels = 4\n");
    // The cases depend on this segment size: two records make 32768 samples, which equals the
    // limit and is not yet deep, and three make 49152, which is above it.
    ASSERT_EQ(control->GetPendingConfig().GetSegmentSize(), 16384);
    struct Case {
        uint32_t records;
        bool deep;
    } cases[] = {{1, false}, {2, false}, {3, true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(control->SetRecordCount(c.records));
        control->RequestReconfigure();
        ASSERT_TRUE(control->ApplyConfiguration());
        EXPECT_EQ(control->GetMemoryLimit(), 32768);
        EXPECT_EQ(control->IsDeepMemory(), c.deep) << c.records << " records";
    }
}

// A capture that triggers but never completes: with `btoe` it is aborted once it runs twice its
// expected time (56 ms here), without it the wait goes on until the board completes.
TEST_F(CaptureControlTest, OverrunAbortsOnlyWithTheSwitch)
{
    for (bool btoe : {true, false}) {
        SCOPED_TRACE(btoe ? "btoe" : "no btoe");
        // The second round boots again within one test. The old control has to go before its
        // handle is closed, as in TearDown, and both before the simulator gets a new
        // configuration.
        control.reset();
        if (handle)
            DrevikCloseSystem(handle);
        owner.preTrigger = false;
        owner.btoe = btoe;
        Boot("[simulator]\npace = manual\n[system 1]\ntrigger = immediate\n");
        ASSERT_EQ(control->GetPendingConfig().GetPreTriggerField(), 0);
        ASSERT_TRUE(control->StartCaptureThread());
        zt::win::Event done = control->Request(1);
        control->GetCaptureEvent().set();
        if (btoe) {
            // Twice the expected time is 2 x 56 = 112 ms, so the abort comes well within this
            // limit. The simulated time does not move, so the overrun is measured in real time.
            ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0));
            EXPECT_TRUE(control->GetStatus() & Control::kStatusAborted);
        } else {
            // The 300 ms lie well past the 112 ms at which the switch would have aborted, so a
            // capture still waiting here shows that the switch decides.
            EXPECT_FALSE(zt::win::waitOne(done, 300).isObject(0));
            ASSERT_EQ(DrevikSimAdvance(1000000), DREVIK_OK); // past the 819.2 us record
            ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0));
            EXPECT_FALSE(control->GetStatus() & Control::kStatusAborted);
        }
        // Holds in both rounds: the record was triggered, so even the capture aborted for its
        // overrun counts as completed besides being aborted.
        EXPECT_TRUE(control->GetStatus() & Control::kStatusCompleted);
        EXPECT_EQ(control->GetExpectedCaptureTime(), 56u);
    }
}

struct RecordLimitCase {
    // Text and not a number, because it is pasted into the configuration and one of the cases
    // passes the word "absent".
    const char* overhead; // simulator's record_overhead
    uint32_t largest;
};

class RecordLimitTest : public CaptureControlTest, public ::testing::WithParamInterface<RecordLimitCase> {};

TEST_P(RecordLimitTest, LargestRecordCountAndClamps)
{
    // 1 Mi samples over 2 channels; segments of 16384 samples (8192 deep, 8192 pre-trigger room).
    Boot(std::string("[simulator]\npace = fast\n[system 1]\nmemory = 1048576\nrecord_overhead = ") + GetParam().overhead +
         "\n");
    ASSERT_EQ(control->GetPendingConfig().GetSegmentSize(), 16384);
    const uint32_t largest = GetParam().largest;
    EXPECT_EQ(control->GetMaxRecordCount(), largest);

    // A count out of range is stored at the nearest limit and answered with false, so the caller
    // learns that it was changed: 0 becomes 1, and anything above the largest becomes the largest.
    struct Case {
        uint32_t asked, stored;
        bool ok;
    } cases[] = {{0, 1, false}, {1, 1, true}, {5, 5, true}, {largest, largest, true}, {largest + 1, largest, false},
                 {0xFFFFFFFF, largest, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(control->SetRecordCount(c.asked), c.ok) << c.asked;
        EXPECT_EQ(control->GetPendingConfig().GetRecordCount(), c.stored) << c.asked;
    }
}

// Two channels share 1048576 samples, 524288 each. The overhead is given in bytes and a sample
// takes two, so 64 bytes count as 32 samples: 524288 / 16416 = 31.9, rounded down to 31.
const RecordLimitCase kRecordLimits[] = {
    {"64", 31},     // 524288 / (16384 + 32)
    {"4096", 28},   // 524288 / (16384 + 2048)
    {"absent", 31}, // an unreadable overhead counts as 64 bytes
};

INSTANTIATE_TEST_SUITE_P(Overheads, RecordLimitTest, ::testing::ValuesIn(kRecordLimits));

TEST_F(CaptureControlTest, LargestRecordCountFollowsADeeperSegmentAndClampsThePendingCount)
{
    Boot("[simulator]\npace = fast\n[system 1]\nmemory = 1048576\n");
    ASSERT_TRUE(control->SetRecordCount(20));
    control->GetPendingConfig().SetPostTriggerSize(32768); // segment 40960: 524288 / 40992 = 12
    // Works out the limit anew from the deeper segment and brings the pending count of 20 down to
    // it. The 40992 is 32768 + 8192 samples and 32 of overhead; 524288 / 40992 = 12.8 gives 12.
    control->UpdateMaxRecordCount();
    EXPECT_EQ(control->GetMaxRecordCount(), 12u);
    EXPECT_EQ(control->GetPendingConfig().GetRecordCount(), 12u);
}

TEST(AbortDialogRules, ElapsedTimeSaysWhetherTheDialogIsWorthShowing)
{
    // In tenths of a second. The dialog is worth showing with at least 3 seconds left: 100 - 70 =
    // 30 is enough, 100 - 71 = 29 is not. A percentage is worth it at any value, an unknown total
    // at none.
    struct Case {
        int32_t total, elapsed;
        bool worth;
    } cases[] = {
        {ZTAbortDialog::kTotalPercent, 0, true}, {ZTAbortDialog::kTotalPercent, 99, true},
        {ZTAbortDialog::kTotalUnknown, 0, false}, {100, 70, true}, {100, 71, false}, {1000, 0, true},
        {0, 0, false}, {100, 0x7FFFFFF0, false},
    };
    ZTAbortDialog dialog;
    for (const Case& c : cases) {
        EXPECT_EQ(dialog.SetTotalTime(c.total, c.elapsed), c.worth) << c.total << " / " << c.elapsed;
        // The elapsed time is stored even when the answer is false.
        EXPECT_EQ(dialog.GetElapsed(), c.elapsed);
    }
}

TEST(AbortDialogRules, ProgressTextAndBarPosition)
{
    // Tenths again: 37250 is 3725 s, or 1 h 2 min 5 sec. The seconds are rounded to the nearest,
    // so 596 reads 60 sec and 4 reads 0, and hours or minutes of zero are dropped. Elapsed beyond
    // the total reads 0. In the last case 100 - INT32_MIN = 2147483748 no longer fits 32 bits, so
    // the difference needs a wider type.
    struct Case {
        int32_t total, elapsed;
        const char* text;
        bool moveBar;
    } cases[] = {
        {37250, 0, "Time remaining: 1 h 2 min 5 sec.", true},
        {596, 0, "Time remaining: 60 sec.", true},
        {4, 0, "Time remaining: 0 sec.", true},
        {600, 900, "Time remaining: 0 sec.", true},
        {36000, 0, "Time remaining: 1 h 0 sec.", true},
        {ZTAbortDialog::kTotalPercent, 42, "Percent completed: 42 %", true},
        {ZTAbortDialog::kTotalUnknown, 17, "Time remaining: Undefined", false},
        {100, INT32_MIN, "Time remaining: 59652 h 19 min 35 sec.", true},
    };
    for (const Case& c : cases) {
        const ZTAbortProgress p = ZTFormatAbortProgress(c.total, c.elapsed);
        EXPECT_EQ(p.text, c.text) << c.total << " / " << c.elapsed;
        EXPECT_EQ(p.moveBar, c.moveBar) << c.total << " / " << c.elapsed;
        // The bar stands at the elapsed time itself, even at 900 of 600. Where the bar does not
        // move, the position has no meaning and is not checked.
        if (c.moveBar) {
            EXPECT_EQ(p.position, c.elapsed);
        }
    }
    ZTAbortDialog dialog;
    // With 25 tenths in all, the 30 that make the dialog worth showing cannot be left. The raw
    // values -1 and -100 below answer as the unknown total and the percentage do.
    EXPECT_FALSE(dialog.SetTotalTime(25, 0));
    EXPECT_FALSE(dialog.SetTotalTime(-1, 0));
    EXPECT_TRUE(dialog.SetTotalTime(600, 10));
    EXPECT_TRUE(dialog.SetTotalTime(-100, 0));
}

// Counts the posts and closes nothing, so a test decides by itself when the window answers, by
// calling OnAbortDialogClosed.
class RecordingPresenter : public IZTAbortDialogPresenter {
public:
    void PostClose() override { ++closes; }
    void PostProgress() override { ++progress; }
    int closes = 0;
    int progress = 0;
};

TEST_F(CaptureControlTest, ClosingTheAbortDialogPostsOnlyToAShowingWindow)
{
    Boot("[simulator]\npace = fast\n");
    RecordingPresenter presenter;
    ZTAbortDialog& dialog = control->GetAbortDialog();
    dialog.SetPresenter(&presenter);

    control->CloseAbortDialog(); // not marked up: nothing
    EXPECT_EQ(dialog.GetState(), ZTAbortDialog::kStateReset);

    control->SetAbortDialogUp(true); // coming up: marked to close at once
    control->CloseAbortDialog();
    EXPECT_EQ(dialog.GetState(), ZTAbortDialog::kStateCloseAtOnce);
    EXPECT_EQ(presenter.closes, 0);

    dialog.SetState(ZTAbortDialog::kStateShowing); // showing: a close request is posted
    dialog.SetElapsedTime(5);
    control->CloseAbortDialog();
    EXPECT_EQ(presenter.closes, 1);
    EXPECT_EQ(presenter.progress, 1);
    // The presenter is local to this test while the control lives on until TearDown, so it is
    // detached before it goes out of scope.
    dialog.SetPresenter(nullptr);
}

TEST_F(CaptureControlTest, AbortDialogHandshakeFollowsTheOperationsGeneration)
{
    Boot("[simulator]\npace = fast\n");
    RecordingPresenter presenter;
    ZTAbortDialog& dialog = control->GetAbortDialog();

    // Closed by its owner before the window came up: the window must not show.
    const uint32_t g1 = control->ResetAbortDialog();
    control->SetAbortDialogUp(true);
    control->CloseAbortDialog();
    // The close came while the window was only on its way up, so the generation still matches. It
    // is the close-at-once state that refuses it, and the presenter is not taken over.
    EXPECT_FALSE(control->BeginAbortDialog(g1, &presenter));
    EXPECT_EQ(dialog.GetPresenter(), nullptr);

    // A show of an older operation opens nothing; the current one shows once.
    const uint32_t g2 = control->ResetAbortDialog();
    EXPECT_NE(g1, g2);
    EXPECT_FALSE(control->BeginAbortDialog(g1, &presenter));
    ASSERT_TRUE(control->BeginAbortDialog(g2, &presenter));
    EXPECT_EQ(dialog.GetState(), ZTAbortDialog::kStateShowing);
    EXPECT_FALSE(control->BeginAbortDialog(g2, &presenter)) << "one window per operation";

    // A new operation while the old window shows: that window is asked to close and its Abort
    // ends continuous capture without aborting the new operation.
    control->SetContinuous(true);
    const uint32_t g3 = control->ResetAbortDialog();
    // Starting the new operation asks the old window to close and also lets go of its presenter,
    // so progress of the new operation is not sent to a window about to disappear.
    EXPECT_EQ(presenter.closes, 1);
    EXPECT_EQ(dialog.GetPresenter(), nullptr);
    // The answer carries the old generation g2. Its Abort still ends continuous capture, but
    // neither the abort request nor the "do not ask" option may carry over to g3, and the new
    // dialog state stays reset.
    control->OnAbortDialogClosed(true, ZTAbortDialog::kDoNotAskThisAcquisition, 0, g2);
    EXPECT_FALSE(control->IsContinuous());
    EXPECT_FALSE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort);
    EXPECT_EQ(control->GetAbortDialogOptions() & ZTAbortDialog::kDoNotAskThisAcquisition, 0u);
    EXPECT_EQ(dialog.GetState(), ZTAbortDialog::kStateReset);

    // The current operation's answer: Continue with "always abort" for the future lets this one
    // run on; the next one is aborted by the default action without asking.
    services.dialogWindow = true;
    // A percentage is worth showing at any value, and a window can now be opened, so the progress
    // update on the next line brings the dialog up.
    dialog.SetTotalTime(ZTAbortDialog::kTotalPercent, 0);
    control->UpdateAbortProgress(1000);
    ASSERT_TRUE(control->IsAbortDialogUp());
    // The arguments are Continue, the option not to ask again in this mode, and 1 for always
    // abort, given for the current generation. The option and the default action go on to the
    // services, where later operations find them.
    control->OnAbortDialogClosed(false, ZTAbortDialog::kDoNotAskThisMode, 1, g3);
    EXPECT_FALSE(control->IsAbortDialogUp());
    EXPECT_EQ(dialog.GetState(), ZTAbortDialog::kStateCloseAtOnce);
    EXPECT_TRUE(services.noDialog);
    EXPECT_TRUE(services.alwaysAbort);
    control->UpdateAbortProgress(5000);
    EXPECT_FALSE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort);
    EXPECT_FALSE(control->IsAbortDialogUp()) << "an answered operation is not asked again";
    // A new generation has not been answered yet, so the remembered default applies to it: the
    // next progress update requests the abort without bringing a window up.
    control->ResetAbortDialog();
    control->UpdateAbortProgress(5000);
    EXPECT_TRUE(control->GetRequestFlags() & IDirectZentravControl::kRequestAbort);
}

TEST_F(CaptureControlTest, ApplyReloadsTheRememberedAnswers)
{
    services.noDialog = true;
    services.alwaysAbort = true;
    Boot("[simulator]\npace = fast\n");
    // An option for the current acquisition only. The apply replaces it with what the services
    // remember, so it does not reach into the next acquisition.
    control->SetAbortDialogOptions(ZTAbortDialog::kDoNotAskThisAcquisition);
    ASSERT_TRUE(control->ApplyConfiguration());
    EXPECT_EQ(control->GetAbortDialogOptions(), ZTAbortDialog::kDoNotAskThisMode);
    EXPECT_EQ(control->GetAbortDialogAlwaysAbort(), 1);
    services.noDialog = false;
    ASSERT_TRUE(control->ApplyConfiguration());
    EXPECT_EQ(control->GetAbortDialogOptions(), 0u);
}

// ---- channel buffers ------------------------------------------------------------------------------

// Channel buffers that remember what the control asked of them.
class RecordingBuffer : public IDirectVornBuffer {
public:
    RecordingBuffer(uint32_t index, bool zoom) : index(index), zoom(zoom) {}
    // Takes the place of the base version and does not call it, so an invalidation leaves nothing
    // but a count.
    void Invalidate() override { ++invalidations; }
    bool StopThread() override
    {
        ++stops;
        // Counts and then passes the call on, so the base class still stops as it would without
        // the recording.
        return IDirectVornBuffer::StopThread();
    }
    const uint32_t index;
    const bool zoom;
    // Atomic because the capture thread invalidates while the test holds the same buffer.
    std::atomic<int> invalidations{0};
    std::atomic<int> stops{0};
};

class RecordingFactory : public IZTChannelBufferFactory {
public:
    // Channel indices start at 0, so -1 matches none of them and nothing is refused by default.
    int refuseIndex = -1; // throws for this channel index

    std::shared_ptr<IDirectVornBuffer> CreateBoardBuffer(IDirectZentravControl&, uint32_t channelIndex,
                                                         const ZTZoomCondition* zoom) override
    {
        if (int(channelIndex) == refuseIndex)
            throw std::runtime_error("refused");
        auto b = IDirectVornBuffer::Create<RecordingBuffer>(channelIndex, zoom != nullptr);
        // Keeping a reference lets a test inspect the buffers after the control is gone. A use
        // count of 1 then means that this vector is the last holder.
        made.push_back(b);
        return b;
    }
    std::vector<std::shared_ptr<RecordingBuffer>> made;
};

class ChannelBufferTest : public CaptureControlTest {
protected:
    void SetUp() override
    {
        CaptureControlTest::SetUp();
        // Registered before a test can build a control, as the constructor already asks for the
        // channel buffers. In TearDown the base comes first, so the control is gone before the
        // factory is withdrawn.
        ZTSetChannelBufferFactory(&factory);
    }
    void TearDown() override
    {
        CaptureControlTest::TearDown();
        ZTSetChannelBufferFactory(nullptr);
    }
    RecordingFactory factory;
};

TEST_F(ChannelBufferTest, HalfBuiltControlStopsTheBuffersItMade)
{
    // Index 0 is made and index 1 refused, so the constructor fails with exactly one buffer to
    // clean up. The exception must come out unchanged after that buffer was stopped.
    factory.refuseIndex = 1;
    ASSERT_EQ(DrevikSimConfigure("[simulator]\npace = fast\n[system 1]\nchannels = 4\n"), DREVIK_OK);
    ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
    EXPECT_THROW(Control(&owner, false, handle), std::runtime_error);
    ASSERT_EQ(factory.made.size(), 1u);
    EXPECT_EQ(factory.made[0]->stops.load(), 1);
    EXPECT_EQ(factory.made[0].use_count(), 1); // nothing else holds it
}

TEST_F(ChannelBufferTest, TransferWakesOnlyTheModesChannelsAndTheirZoomBuffers)
{
    Boot(kFourChannelsMode2);
    // One buffer for each channel of the board, whether the mode uses it or not; the mode decides
    // only which of them are woken.
    ASSERT_EQ(factory.made.size(), 4u);
    // Window 1 for channel 3, which mode 2 uses, and for channel 2, which it does not. In the
    // factory these are indices 2 and 1, so only the first of the two zoom buffers may be woken.
    control->CreateZoomBuffer(1, 3);
    control->CreateZoomBuffer(1, 2);
    ASSERT_EQ(factory.made.size(), 6u);
    for (auto& b : factory.made)
        b->invalidations = 0;
    ASSERT_TRUE(control->StartCaptureThread());
    zt::win::Event done = control->Request(1);
    control->GetTransferEvent().set();
    ASSERT_TRUE(zt::win::waitOne(done, 10000).isObject(0));
    for (auto& b : factory.made) {
        const bool used = b->index == 0 || b->index == 2;
        EXPECT_EQ(b->invalidations.load(), used ? 1 : 0) << "index " << b->index << (b->zoom ? " zoom" : "");
    }
    control.reset();
    // At least once and not exactly once, as stopping a buffer again is allowed. The vector's
    // references keep the buffers readable after the control is gone.
    for (auto& b : factory.made)
        EXPECT_GE(b->stops.load(), 1) << "index " << b->index;
}

TEST_F(ChannelBufferTest, CommitBringsTheModesBuffersToTheFirstBuffersSequence)
{
    Boot(kFourChannelsMode2);
    // Only the buffer of channel 1 is asked for sequence 7. The commit must pass it on to index 2,
    // the other channel of the mode, while the two unused buffers stay at -2.
    factory.made[0]->Request(7);
    control->GetPendingConfig().SetTriggerLevel(1, 10);
    ASSERT_TRUE(control->ApplyConfiguration());
    EXPECT_EQ(factory.made[2]->GetRequestedSequence(), 7);
    EXPECT_EQ(factory.made[1]->GetRequestedSequence(), -2);
    EXPECT_EQ(factory.made[3]->GetRequestedSequence(), -2);
    EXPECT_EQ(factory.made[0]->invalidations.load(), 1);
    EXPECT_EQ(factory.made[1]->invalidations.load(), 0);
    EXPECT_EQ(control->GetTriggerLevel(0), 10);
}

// ---- indices, zoom windows, lock -----------------------------------------------------------------

TEST_F(CaptureControlTest, IndicesOutsideTheBoardAnswerZeroAndWriteNothing)
{
    Boot("[simulator]\npace = fast\n[system 1]\nchannels = 2\ntriggers = 1\n");
    control->SetChannelDcOffset(1, 40);
    control->SetChannelDcOffset(3, 77);
    // The value comes first here and the channel second, counted from 0, unlike
    // SetChannelDcOffset, which takes a channel from 1 and then the value. Index 2 is thus the
    // first one outside a board with two channels.
    control->SetChannelInvert(1, 0);
    control->SetChannelInvert(1, 2);
    control->SetChannelInvert(1, 0xFFFFFFFF);
    EXPECT_EQ(control->GetChannelDcOffset(1), 40);
    // Numbers just below and just above the board's two, and the largest value, which would turn
    // into 0 if 1 were added to it before the check.
    for (uint32_t bad : {0u, 3u, 0xFFFFFFFFu}) {
        EXPECT_EQ(control->GetChannelDcOffset(bad), 0) << bad;
        EXPECT_EQ(control->GetActiveChannelDcOffset(bad), 0) << bad;
    }
    EXPECT_EQ(control->GetChannelInvert(0), 1u);
    EXPECT_EQ(control->GetChannelInvert(1), 0u);
    // Triggers are indexed from 0 and the board has one, so index 1 is already outside.
    for (uint32_t bad : {1u, 5u, 0xFFFFFFFFu}) {
        EXPECT_EQ(control->GetTriggerLevel(bad), 0) << bad;
        EXPECT_EQ(control->GetTriggerSource(bad), 0) << bad;
    }
    EXPECT_EQ(control->GetTriggerSource(0), 1);
}

TEST_F(CaptureControlTest, ZoomWindowsAndTheirBuffers)
{
    Boot("[simulator]\npace = fast\n");
    ASSERT_NE(control->GetZoomCondition(3), nullptr);
    EXPECT_EQ(control->GetZoomCondition(4), nullptr);
    ZTZoomCondition set;
    set.length = 500;
    set.firstRecord = 3;
    EXPECT_FALSE(control->SetZoomCondition(4, set));
    ASSERT_TRUE(control->SetZoomCondition(2, set));
    ZTZoomCondition copy;
    EXPECT_FALSE(control->CopyZoomCondition(4, copy));
    ASSERT_TRUE(control->CopyZoomCondition(2, copy));
    EXPECT_EQ(copy, *control->GetZoomCondition(2));
    EXPECT_FALSE(copy == ZTZoomCondition());
    // Copying a window onto itself must leave it as it was.
    copy.CopyFrom(copy);
    EXPECT_EQ(copy.length, 500);

    EXPECT_EQ(control->GetZoomBuffer(1, 2), nullptr);
    // Creation takes the window first and then the channel, while GetZoomBuffer takes the channel
    // first: (2, 1) here is (1, 2) there.
    control->CreateZoomBuffer(2, 1);
    auto zoom = control->GetZoomBuffer(1, 2);
    ASSERT_NE(zoom, nullptr);
    control->CreateZoomBuffer(2, 1); // one buffer per channel and window
    EXPECT_EQ(control->GetZoomBuffer(1, 2), zoom);
    // Window 4 is past the last one, and the channel 3 asked for next has no buffer on this board.
    // Neither call may create anything, which the lookups below confirm.
    control->CreateZoomBuffer(4, 1);
    control->CreateZoomBuffer(0, 3);
    EXPECT_EQ(control->GetZoomBuffer(3, 0), nullptr);
    EXPECT_EQ(control->GetZoomBuffer(0, 2), nullptr);
    EXPECT_EQ(control->GetZoomBuffer(1, 4), nullptr);
    // The control gives up its references; the test's own `zoom` still holds the buffer, so only
    // the lookup changes.
    control->DeleteZoomBuffers();
    EXPECT_EQ(control->GetZoomBuffer(1, 2), nullptr);
}

TEST_F(CaptureControlTest, FetchCounterNeverGoesBelowZero)
{
    Boot("[simulator]\npace = fast\n");
    // An end without a begin must leave the count at 0. Were it to fall to -1, the two begins and
    // one end that follow would give 0 in place of the 1 expected.
    control->EndFetch();
    EXPECT_EQ(control->GetFetchesInProgress(), 0);
    control->BeginFetch();
    control->BeginFetch();
    control->EndFetch();
    EXPECT_EQ(control->GetFetchesInProgress(), 1);
    control->EndFetch(); // a control goes only after its fetches
    EXPECT_EQ(control->GetFetchesInProgress(), 0);
}

TEST_F(CaptureControlTest, ExclusiveLockWaitsForReadersAndGivesUpOnQuit)
{
    Boot("[simulator]\npace = fast\n");
    ASSERT_TRUE(control->Lock(Control::kLockShared));
    std::atomic<bool> got{false};
    // The writer needs a thread of its own, because this one holds the shared lock the writer
    // waits for and releases it only after checking that the writer is still outside.
    std::thread writer([&] {
        got = control->Lock(Control::kLockExclusive);
        if (got)
            control->Unlock(Control::kLockExclusive);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load());
    ASSERT_TRUE(control->Unlock(Control::kLockShared));
    writer.join();
    EXPECT_TRUE(got.load());

    // With a reader inside, a quitting control refuses the exclusive lock within a slice.
    ASSERT_TRUE(control->Lock(Control::kLockShared));
    control->GetQuitEvent().set();
    // Without the quit it would wait for the reader for ever; the bound only tells the two apart.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(control->Lock(Control::kLockExclusive));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    // After quit new readers are refused too, but the one already inside can still unlock. The
    // second unlock has nothing left to release and answers false.
    EXPECT_FALSE(control->Lock(Control::kLockShared));
    ASSERT_TRUE(control->Unlock(Control::kLockShared));
    EXPECT_FALSE(control->Unlock(Control::kLockShared));
}

TEST_F(CaptureControlTest, ContinuousOnFromOffRestartsTheCount)
{
    services.perfMeas = true;
    Boot("[simulator]\npace = fast\n");
    control->SetContinuous(true);
    ASSERT_TRUE(control->StartCaptureThread());
    control->GetCaptureEvent().set();
    for (int64_t seq = 1; seq <= 5; ++seq)
        ASSERT_TRUE(zt::win::waitOne(control->Request(seq), 10000).isObject(0));
    // Off and on again: the five captures so far do not count towards the next tenth.
    control->SetContinuous(false);
    // Waits until the thread has noticed that continuous is off. Switching it on again at once
    // could pass unseen, and the count would simply go on.
    ASSERT_TRUE(WaitFor([&] { return !control->IsArmed(); }));
    control->SetContinuous(true);
    control->GetCaptureEvent().set();
    // Nine captures, one short of ten. Had the first five been kept, the total would pass ten at
    // sequence 10 and a line would have been written.
    for (int64_t seq = 6; seq <= 14; ++seq)
        ASSERT_TRUE(zt::win::waitOne(control->Request(seq), 10000).isObject(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(services.Debug().empty());
}

} // namespace
