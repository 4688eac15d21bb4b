/*
 * Covers the UI services through their recording double, along with the string table and the
 * hand-driven timers. Constructing a RecordingUiServices installs it, so free functions such as
 * messageBox and beep reach it, take scripted answers and leave a list of calls to compare.
 * Requests from a worker thread wait in the shared message queue until the test drains it. Timer
 * tests use no real time: advance moves the clock and fires whatever falls due.
 */
#include "uicore/message.h"
#include "uicore/recording_ui.h"
#include "uicore/timer.h"
#include "uicore/uiservices.h"
#include "win/sinks.h"

#include <gtest/gtest.h>

#include <thread>

namespace zt::ui {
namespace {

using Kind = RecordedCall::Kind;

// Runs passes until one handles nothing, so that messages posted by handlers are delivered too.
void drain()
{
    while (MessageLoop::instance().processPending() > 0) {
    }
}

TEST(RecordingUi, RecordsInOrderAndAnswersFromScript)
{
    RecordingUiServices ui;
    // Answers are queued before the questions come. The plain OK box below must not use this one
    // up, or the retry box would be left without an answer.
    ui.answerBox(IDRETRY);
    ui.answerColor(std::nullopt);
    ui.answerFiles({"/tmp/a.sig", "/tmp/b.sig"});

    EXPECT_EQ(messageBox("Saved."), IDOK) << "a plain OK box needs no script";
    EXPECT_EQ(messageBox("Bad format", "Load Setup", BoxButtons::RetryCancel, BoxIcon::Warning), IDRETRY);
    ui.showHelp(0x10000 + 32944);
    win::beep(0);
    EXPECT_EQ(ui.chooseColor(0x460000), std::nullopt);
    FileDialogRequest req;
    req.title = "Load Channel";
    req.multiSelect = true;
    EXPECT_EQ(ui.fileDialog(req), (std::vector<std::string>{"/tmp/a.sig", "/tmp/b.sig"}));
    EXPECT_TRUE(ui.scriptDone());

    // A box given no caption is recorded with the default one, and a file dialog stores its title
    // in the text field.
    const std::vector<RecordedCall> expected{
        {Kind::MessageBox, "Saved.", "Zentrav", BoxButtons::Ok, BoxIcon::None, 0},
        {Kind::MessageBox, "Bad format", "Load Setup", BoxButtons::RetryCancel, BoxIcon::Warning, 0},
        {Kind::Help, "", "", BoxButtons::Ok, BoxIcon::None, 0x10000 + 32944},
        {Kind::Beep, "", "", BoxButtons::Ok, BoxIcon::None, 0},
        {Kind::ChooseColor, "", "", BoxButtons::Ok, BoxIcon::None, 0x460000},
        {Kind::FileDialog, "Load Channel", "", BoxButtons::Ok, BoxIcon::None, 0},
    };
    EXPECT_EQ(ui.calls(), expected);
    // The recorded call has no room for the multi-select flag, so the full request is kept
    // separately.
    EXPECT_TRUE(ui.fileRequests().at(0).multiSelect);
}

TEST(RecordingUi, UnscriptedQuestionsFail)
{
    RecordingUiServices ui;
    // A real choice without a scripted answer throws instead of picking a default, so a test
    // cannot pass on an answer it did not choose.
    EXPECT_THROW(messageBox("Overwrite?", "", BoxButtons::YesNo, BoxIcon::Question), UnscriptedQuestion);
    EXPECT_THROW(ui.chooseColor(0), UnscriptedQuestion);
    EXPECT_THROW(ui.browseFolder("Folder", "/tmp"), UnscriptedQuestion);
    EXPECT_THROW(ui.fileDialog({}), UnscriptedQuestion);
}

TEST(RecordingUi, BoxFromWorkerReturnsAtOnceAndShowsOnGuiThread)
{
    drain();
    RecordingUiServices ui;
    ui.answerBox(IDNO); // the queued box still takes its answer on the GUI thread
    int fromWorker = 0;
    std::thread([&] {
        fromWorker = messageBox("OLE INIT FAILED.\nProgram will shut down.", "", BoxButtons::YesNo, BoxIcon::Error);
    }).join();
    // The worker gets IDOK at once, which is not even a button of a Yes/No box, so code off the
    // GUI thread cannot rely on the reply. The scripted IDNO is consumed later, when the drain
    // shows the box.
    EXPECT_EQ(fromWorker, IDOK);
    EXPECT_TRUE(ui.calls().empty()) << "nothing shown off the GUI thread";
    drain();
    ASSERT_EQ(ui.calls().size(), 1u);
    EXPECT_EQ(ui.calls()[0].text, "OLE INIT FAILED.\nProgram will shut down.");
    EXPECT_EQ(ui.calls()[0].icon, BoxIcon::Error);
    EXPECT_TRUE(ui.scriptDone());
}

TEST(ModalScope, TheListenerHearsTheFirstQuestionUpAndTheLastAnswered)
{
    drain();
    RecordingUiServices ui;
    std::vector<bool> heard;
    setModalListener([&](bool up) { heard.push_back(up); });
    {
        ModalScope dialog;
        EXPECT_TRUE(modalUp());
        // The box opens a second level inside the scope. The listener hears just the change from
        // none to one and back, hence one true and one false.
        messageBox("inside a dialog"); // nested: nothing more to hear
    }
    EXPECT_FALSE(modalUp());
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    // A box asked from a worker is a question once it shows on the GUI thread.
    heard.clear();
    std::thread([] { messageBox("from a worker"); }).join();
    EXPECT_TRUE(heard.empty());
    drain();
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    // Without a listener the scopes still count.
    setModalListener({});
    heard.clear();
    messageBox("nobody listens");
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(modalUp());
}

TEST(RecordingUi, PumpDeliversQueuedMessagesUntilQuit)
{
    drain();
    RecordingUiServices ui;
    struct Target : MessageTarget {
        int got = 0;
        std::intptr_t onMessage(const Message&) override { return ++got; }
    } t;
    post(t.handle(), msg::App + 6, 0);
    ui.focusMainWindow();
    EXPECT_TRUE(uiServices()->pumpPendingMessages());
    EXPECT_EQ(t.got, 1);
    ui.requestQuit();
    post(t.handle(), msg::App + 6, 1);
    // Quit wins over the waiting message, which stays in the queue.
    EXPECT_FALSE(uiServices()->pumpPendingMessages());
    EXPECT_EQ(t.got, 1) << "nothing handled once quit was asked for";
    const auto calls = ui.calls();
    // Four calls were made on the services but three are recorded.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::Focus);
    EXPECT_EQ(calls[1].kind, Kind::Pump);
    EXPECT_EQ(calls[2].value, 0u);
    // Delivers the message left behind by the quit while its target still exists, so the next test
    // starts with an empty queue.
    drain();
}

TEST(RecordingUi, InstallsAndRestoresItself)
{
    EXPECT_EQ(uiServices(), nullptr);
    {
        RecordingUiServices outer;
        {
            // Installing is nested: the newest double is the current one, and its destructor puts
            // back the one before it together with that one's beep sink.
            RecordingUiServices inner;
            EXPECT_EQ(uiServices(), &inner);
            // Declared after the inner double and so destroyed before it, which lets the cursor be
            // released while its services are still there.
            WaitCursor w;
            EXPECT_EQ(inner.waitCursorDepth(), 1);
            win::beep(3);
            EXPECT_EQ(inner.callsOf(Kind::Beep).size(), 1u);
        }
        win::beep(4);
        EXPECT_EQ(outer.callsOf(Kind::Beep).size(), 1u) << "the outer double has its beep sink back";
        EXPECT_EQ(uiServices(), &outer);
    }
    EXPECT_EQ(uiServices(), nullptr);
    // With nothing installed the call still returns, with the default answer.
    EXPECT_EQ(messageBox("no services"), IDOK);
}

TEST(Strings, LoadAndFormat)
{
    registerString(StringId{447}, "%2d bits");
    registerString(StringId{9001}, "Cannot open %1 (%1).");
    struct Case {
        StringId id;
        const char* arg;
        const char* expected;
    };
    // Each %1 is replaced, so the name appears twice in the first row. The %2d of the second is
    // not a placeholder here and stays as it is. The unknown id 1 formats to an empty string,
    // while findString tells it apart by returning no value.
    for (Case c : {Case{StringId{9001}, "a.sig", "Cannot open a.sig (a.sig)."}, Case{StringId{447}, "x", "%2d bits"},
                   Case{str::CommandFailed, "", "Command failed."}, Case{StringId{1}, "x", ""}}) {
        EXPECT_EQ(formatString1(c.id, c.arg), c.expected);
    }
    EXPECT_FALSE(findString(StringId{1}).has_value());
}

class TimerTarget : public MessageTarget {
public:
    std::intptr_t onMessage(const Message& m) override
    {
        // The clock must be set before a timer message arrives, because the fire time is read from
        // it here. The timer's id travels in wParam.
        if (m.msg == msg::Timer)
            fired.push_back({static_cast<std::uint32_t>(m.wParam), clock->tickCount()});
        return 0;
    }
    struct Fire {
        std::uint32_t id;
        std::uint64_t at;
        bool operator==(const Fire&) const = default;
    };
    std::vector<Fire> fired;
    ManualTimers* clock = nullptr;
};

TEST(ManualTimers, FiresDueTimersInTimeOrder)
{
    ManualTimers clock;
    TimerTarget t;
    t.clock = &clock;
    clock.setTimer(t.handle(), 1, 100);
    // With a period of 100, the 950 units hold firings at 100, 200 and so on up to 900: nine in
    // all, the last at 900.
    clock.advance(950);
    EXPECT_EQ(t.fired.size(), 9u);
    EXPECT_EQ(t.fired.back(), (TimerTarget::Fire{1, 900}));
    clock.killTimer(t.handle(), 1);
    clock.advance(1000);
    EXPECT_EQ(t.fired.size(), 9u) << "none after killTimer";

    // Two timers and a single shot interleave by due time.
    t.fired.clear();
    std::vector<std::uint64_t> shots;
    clock.setTimer(t.handle(), 2, 30);
    clock.setTimer(t.handle(), 3, 50);
    clock.singleShot(40, [&] { shots.push_back(clock.tickCount()); });
    clock.advance(100);
    // The two earlier advances, 950 and 1000, add up to the time at which these timers were set.
    const std::uint64_t base = 1950;
    // Period 30 fires at 30, 60 and 90, period 50 at 50 and 100. The firing at exactly 100 shows
    // that the end of an advance is included.
    EXPECT_EQ(t.fired, (std::vector<TimerTarget::Fire>{
                           {2, base + 30}, {3, base + 50}, {2, base + 60}, {2, base + 90}, {3, base + 100}}));
    EXPECT_EQ(shots, std::vector<std::uint64_t>{base + 40});
}

TEST(ManualTimers, TimerOfGoneWindowStops)
{
    ManualTimers clock;
    {
        TimerTarget t;
        t.clock = &clock;
        clock.setTimer(t.handle(), 7, 10);
    }
    // The target is gone but its timer was never killed; passing ten due times must leave no
    // active timer behind.
    clock.advance(100);
    EXPECT_EQ(clock.activeCount(), 0u);
}

} // namespace
} // namespace zt::ui
