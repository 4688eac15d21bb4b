// The derived-buffer worker's protocol over a small concrete buffer, its source list, its lifetime
// and the class mutex, in one process and across two.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "derived_fixture.h"
#include "engine/ZTProducerConsumer.h"
#include "win/wait.h"

// Drives a derived buffer's worker thread through a scripted subclass and judges it from outside,
// by counters, ready events and the channel link's count of idle waits. Running joins source, link
// and buffer; a test then changes the source mode or the Script flags, calls Request with a
// sequence number, waits for the returned event and next for the worker's return to idle, since
// the event alone does not prove that the cycle's last steps are done. The class mutex tests start
// no worker: they take the mutex straight from several threads and from a spawned helper program,
// which needs this environment.
extern char** environ;

using namespace derived_test;
using zt::win::INFINITE;

namespace {

// What the test buffer does and counts; shared with the buffer, which may outlive the test body
// while its worker ends.
struct Script {
    // The flags and counters are atomic because the test thread sets and reads them while the
    // worker uses them, with no lock in common.
    std::atomic<bool> startOk{true};
    std::atomic<bool> computeOk{true};
    std::atomic<bool> publishOk{true};
    // Milliseconds Compute sleeps while it holds the exclusive lock; 0 skips the sleep.
    std::atomic<int> computeMs{0};
    std::atomic<int> computes{0};
    std::atomic<int> publishes{0};
    std::atomic<int> starts{0};
    std::atomic<int> exits{0};
    // True just between Compute's lock and its unlock, so a test that sees it set knows the worker
    // is inside the long step.
    std::atomic<bool> inCompute{false};
    // Set by Compute and not reset, so it tells that at least one computation ran to its end, not
    // that the latest one did.
    std::atomic<bool> computeEnded{false};
    std::atomic<int> destroyed{0};
    std::atomic<bool> destroyedAfterCompute{false};
};

// Counts each worker hook and takes the hook's answer from the Script, so one step can be made to
// fail while the others go on as usual.
class TestPC : public ZTProducerConsumer {
public:
    explicit TestPC(std::shared_ptr<Script> script) : m_script(std::move(script)) {}
    ~TestPC() override
    {
        // The worker has to stop in this destructor: once its body is done, m_scratch and m_script
        // go and virtual calls no longer reach this class's Compute and Publish.
        StopThread();
        // Stored before the counter goes up: a test waits for destroyed to reach 1 and then reads
        // this flag.
        m_script->destroyedAfterCompute = !m_script->inCompute.load();
        ++m_script->destroyed;
    }

    // Reads the sequence under the shared lock, as the worker may move it. An index past the list
    // gives INT64_MIN, which cannot be mistaken for the low start values such as -3.
    int64_t LastSeen(size_t i)
    {
        Lock(kLockShared, INFINITE);
        const int64_t v = i < m_sources.size() ? m_sources[i].lastSeen : INT64_MIN;
        Unlock(kLockShared);
        return v;
    }
    using ZTProducerConsumer::FinishPublish;
    using ZTProducerConsumer::SetStopBounds;
    // Sets the quit event without waiting for a worker, so a test can see how a lock or a wait
    // gives up on quit while the buffer stays usable.
    void SetQuit() { m_quit.set(); }

protected:
    bool Compute() override
    {
        ++m_script->computes;
        // A refused lock fails the step before inCompute is set. The call has been counted by
        // then, so computes counts attempts.
        if (!Lock(kLockExclusive, INFINITE))
            return false;
        m_script->inCompute = true;
        if (const int ms = m_script->computeMs.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        // Touches the buffer after the long step: the buffer must still be there.
        m_scratch.assign(64, static_cast<int>(m_sources.size()));
        // A result a signal file can hold, for the auto-save cases.
        m_data->put_Size(16);
        m_data->put_Start(0.0);
        // 16 samples over 1.6 microseconds make 100 ns a sample.
        m_data->put_Finish(1.6e-6);
        // Set before inCompute is cleared, so whoever sees the step left also finds it marked as
        // ended.
        m_script->computeEnded = true;
        m_script->inCompute = false;
        Unlock(kLockExclusive);
        // A scripted failure comes after the whole step has run and the lock is free again, so the
        // data object has changed although nothing gets published.
        return m_script->computeOk.load();
    }
    bool Publish() override
    {
        // Counted before the scripted failure, which is why the PublishFails row expects one
        // Publish call.
        ++m_script->publishes;
        if (!m_script->publishOk.load())
            return false;
        // This is what moves the produced sequence and clears the never-published state; the
        // failure path above leaves both as they were.
        FinishPublish();
        return true;
    }
    bool OnThreadStart() override
    {
        ++m_script->starts;
        // False ends the worker before its first cycle, and then OnThreadExit is not called
        // either.
        return m_script->startOk.load();
    }
    void OnThreadExit() override
    {
        ++m_script->exits;
        ZTProducerConsumer::OnThreadExit();
    }

private:
    std::shared_ptr<Script> m_script;
    std::vector<int> m_scratch;
};

// A derived buffer with one source, started, past its first two cycles and idle.
struct Running {
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::shared_ptr<TestSource> source = IDirectVornBuffer::Create<TestSource>();
    RecordingLink link;
    // Declared last and so destroyed first: the buffer was given the link and the source as plain
    // pointers, and both must outlive it.
    std::shared_ptr<TestPC> pc;

    // With `start` false the worker is left to the test, for cases in which the very first cycle
    // is what is looked at.
    explicit Running(TestSource::Mode mode = TestSource::Mode::Produces, bool start = true)
    {
        source->mode = mode;
        pc = IDirectVornBuffer::Create<TestPC>(script);
        // Linked before the worker starts, so that the worker's first idle wait is counted too;
        // waitIdle(2) relies on that.
        pc->SetChannelLink(&link);
        pc->AddSource(source.get());
        if (start) {
            EXPECT_TRUE(pc->StartWorker());
            // Idle wait, first cycle, second cycle at once, idle wait again.
            EXPECT_TRUE(link.waitIdle(2));
        }
    }
    ~Running()
    {
        // StopThread may give up at its time bounds, so the wait for the real end follows. Only
        // then may the link be taken away, as a running worker still reports to it.
        pc->StopThread();
        pc->WaitForWorkerEnd();
        pc->SetChannelLink(nullptr);
    }
};

} // namespace

// ---- protocol ---------------------------------------------------------------------------------

struct ProtocolRow {
    // Becomes the end of the test's name through the lambda below, so it must be unique and hold
    // letters, digits or underscores only.
    const char* name;
    TestSource::Mode mode; // how the source answers the new sequence
    bool computeOk;
    bool publishOk;
    bool ready;        // the buffer answers the sequence
    int computes;      // Compute calls for it
    int publishes;     // Publish calls for it
    bool published;    // produced sequence and last seen moved
    int retryComputes; // Compute calls at the next sequence, the source having nothing new
};

class Protocol : public ::testing::TestWithParam<ProtocolRow> {};

TEST_P(Protocol, OneNewSequence)
{
    const ProtocolRow& row = GetParam();
    Running r;
    ASSERT_EQ(r.script->computes.load(), 1) << "the first cycle computes, the second has nothing new";
    ASSERT_EQ(r.script->publishes.load(), 1);
    ASSERT_TRUE(r.pc->IsDataValid());
    ASSERT_FALSE(r.pc->IsFirstRun());

    r.source->mode = row.mode;
    r.script->computeOk = row.computeOk;
    r.script->publishOk = row.publishOk;
    const int c0 = r.script->computes.load();
    const int p0 = r.script->publishes.load();
    const int64_t produced0 = r.pc->GetProducedSequence();
    const int64_t seen0 = r.pc->LastSeen(0);
    // Read before Request: the worker could finish the cycle and be idle again before a later
    // read, and the wait for one more would then run out.
    const int idle0 = r.link.waiting.load();

    zt::win::Event ready = r.pc->Request(10);
    if (row.ready) {
        EXPECT_TRUE(waitSet(ready, kEventually));
        // The event can be set before the cycle is over; once the worker is idle again the
        // counters are final.
        EXPECT_TRUE(r.link.waitIdle(idle0 + 1));
    } else {
        // Three source slices let the worker go round its wait more than once, so an answer given
        // at the end of a slice would show up here.
        EXPECT_FALSE(waitSet(ready, 3 * std::chrono::milliseconds(ZTProducerConsumer::kSourceSliceMs)))
            << "an unanswered sequence leaves ready reset";
    }
    EXPECT_EQ(r.script->computes.load() - c0, row.computes);
    EXPECT_EQ(r.script->publishes.load() - p0, row.publishes);
    if (row.published) {
        EXPECT_EQ(r.pc->GetProducedSequence(), 10);
        EXPECT_EQ(r.pc->LastSeen(0), r.source->GetProducedSequence());
    } else {
        EXPECT_EQ(r.pc->GetProducedSequence(), produced0);
        EXPECT_EQ(r.pc->LastSeen(0), seen0);
    }

    // The next sequence finds nothing new at the source: only a failed cycle is tried again.
    r.source->mode = TestSource::Mode::ReadyNoData;
    r.script->computeOk = true;
    r.script->publishOk = true;
    const int c1 = r.script->computes.load();
    const int idle1 = r.link.waiting.load();
    ready = r.pc->Request(11);
    EXPECT_TRUE(waitSet(ready, kEventually));
    EXPECT_TRUE(r.link.waitIdle(idle1 + 1));
    // After a failed cycle the last seen value still lies behind the source, so sequence 11
    // computes once although the source has nothing new. In the other rows the count stays 0.
    EXPECT_EQ(r.script->computes.load() - c1, row.retryComputes);
    if (row.retryComputes) {
        EXPECT_EQ(r.pc->GetProducedSequence(), 11);
    }
}

// A failed Compute or Publish still sets ready, so whoever waits for the sequence is not left
// hanging; just the source that is not ready leaves it open. The two failing rows differ in their
// Publish count, 0 against 1, and both expect one computation at the next sequence.
INSTANTIATE_TEST_SUITE_P(
    DerivedBuffer, Protocol,
    ::testing::Values(
        ProtocolRow{"SourceProduced", TestSource::Mode::Produces, true, true, true, 1, 1, true, 0},
        ProtocolRow{"SourceUnchanged", TestSource::Mode::ReadyNoData, true, true, true, 0, 0, false, 0},
        ProtocolRow{"SourceRepublishedItsSequence", TestSource::Mode::Republishes, true, true, true, 1, 1, true, 0},
        ProtocolRow{"ComputeFails", TestSource::Mode::Produces, false, true, true, 1, 0, false, 1},
        ProtocolRow{"PublishFails", TestSource::Mode::Produces, true, false, true, 1, 1, false, 1},
        ProtocolRow{"SourceNeverReady", TestSource::Mode::NeverReady, true, true, false, 0, 0, false, 0}),
    [](const ::testing::TestParamInfo<ProtocolRow>& info) { return std::string(info.param.name); });

TEST(DerivedBuffer, SameSequenceTwiceRunsOneCycle)
{
    Running r;
    zt::win::Event first = r.pc->Request(5);
    ASSERT_TRUE(waitSet(first, kEventually));
    // Two idle waits belong to the start-up, the third follows the cycle for sequence 5.
    ASSERT_TRUE(r.link.waitIdle(3));
    const int requests = r.source->requests.load();
    const int computes = r.script->computes.load();
    EXPECT_EQ(computes, 2);

    zt::win::Event again = r.pc->Request(5);
    EXPECT_TRUE(again == first);
    EXPECT_TRUE(isSet(again));
    // A cycle that must not happen cannot be waited for, so the test gives it time to show up in
    // the counters.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.source->requests.load(), requests) << "no cycle for a sequence already answered";
    EXPECT_EQ(r.link.waiting.load(), 3);
    EXPECT_EQ(r.script->computes.load(), computes);
}

TEST(DerivedBuffer, FirstRunPublishesFromANeverReadySourceThenWaitsForRealData)
{
    // Not started yet, so that the initial requested sequence, -2, can be read before a cycle
    // runs.
    Running r(TestSource::Mode::NeverReady, false);
    ASSERT_EQ(r.pc->GetRequestedSequence(), -2);
    ASSERT_TRUE(r.pc->StartWorker());

    // One slice of waiting for the source, then a result from what it holds. Made before the
    // source was ready, it answers no request.
    EXPECT_TRUE(eventually([&] { return r.script->publishes.load() == 1 && !r.pc->IsNeverPublished(); }));
    EXPECT_FALSE(isSet(r.pc->GetReadyEvent()));
    EXPECT_EQ(r.script->computes.load(), 1);
    EXPECT_EQ(r.script->publishes.load(), 1);
    // Publishing takes over the requested sequence, and without a Request that is still the
    // initial -2.
    EXPECT_EQ(r.pc->GetProducedSequence(), -2);
    EXPECT_FALSE(r.pc->IsNeverPublished());

    // The second cycle runs at once and keeps waiting for the source, without computing again.
    EXPECT_TRUE(eventually([&] { return r.source->requests.load() >= 3; }));
    EXPECT_EQ(r.script->computes.load(), 1);
    EXPECT_EQ(r.link.waiting.load(), 1) << "the worker never went back to its idle wait";

    // Quit while waiting on a source that never answers ends the worker.
    r.pc->SetStopBounds(1000ms, 5000ms);
    EXPECT_TRUE(r.pc->StopThread());
    EXPECT_EQ(r.pc->GetWorkerExitCode(), std::optional<uint32_t>(ZTProducerConsumer::kExitQuit));
    EXPECT_EQ(r.script->exits.load(), 1);
}

// A channel auto-saving from the start: the early result is made of whatever the source held before
// (no capture at all, or one from before the run) and is no record; the first one made from the
// source's data is.
TEST(DerivedBuffer, AutoSaveLeavesOutTheResultMadeBeforeTheSourceWasReady)
{
    Running r(TestSource::Mode::NeverReady, false);
    ASSERT_TRUE(r.pc->StartWorker());
    ASSERT_TRUE(eventually([&] { return r.script->publishes.load() == 1; }));
    // The cycle after the early result asks the source again: the early one has ended.
    const int requests = r.source->requests.load();
    ASSERT_TRUE(eventually([&] { return r.source->requests.load() > requests; }));
    // The worker has gone on to its next cycle, so the early result's turn to be saved has passed
    // and 0 is final.
    EXPECT_EQ(r.link.saves.load(), 0);

    r.source->mode = TestSource::Mode::Produces;
    // The first idle wait came before the start-up cycle; the second comes once the source has
    // answered and the result is saved.
    ASSERT_TRUE(r.link.waitIdle(2));
    EXPECT_EQ(r.script->publishes.load(), 2);
    EXPECT_EQ(r.link.saves.load(), 1);
    EXPECT_EQ(r.link.Written(), 1);
}

// The one stopping the worker waits for it (removing a channel, on the GUI thread): a worker
// waiting for a source that does not answer ends at the quit, not at the end of its slice, however
// long that is.
TEST(DerivedBuffer, QuitWhileWaitingOnASourceEndsTheWorker)
{
    Running r;
    r.source->mode = TestSource::Mode::NeverReady;
    // An hour is far beyond the 30 s stop bound, so StopThread can succeed only if the quit itself
    // breaks the wait.
    r.pc->SetSourceSlice(std::chrono::hours(1));
    const int requests = r.source->requests.load();
    r.pc->Request(8);
    // One more request at the source shows that the worker has begun the cycle for sequence 8, so
    // the stop does not meet it in its idle wait.
    ASSERT_TRUE(eventually([&] { return r.source->requests.load() > requests; }));
    r.pc->SetStopBounds(1000ms, 30000ms);
    EXPECT_TRUE(r.pc->StopThread());
    EXPECT_FALSE(r.pc->IsWorkerRunning());
    EXPECT_EQ(r.pc->GetWorkerExitCode(), std::optional<uint32_t>(ZTProducerConsumer::kExitQuit));
    // A quit is no answer: sequence 8 stays open.
    EXPECT_FALSE(isSet(r.pc->GetReadyEvent()));
}

TEST(DerivedBuffer, RefusedStartEndsWithExitCodeZeroWithoutThreadExit)
{
    Running r(TestSource::Mode::Produces, false);
    r.script->startOk = false;
    ASSERT_TRUE(r.pc->StartWorker());
    r.pc->WaitForWorkerEnd();
    EXPECT_EQ(r.pc->GetWorkerExitCode(), std::optional<uint32_t>(ZTProducerConsumer::kExitQuit));
    EXPECT_EQ(r.script->starts.load(), 1);
    // The exit hook is the counterpart of an accepted start, so a refused one does not call it.
    EXPECT_EQ(r.script->exits.load(), 0);
    EXPECT_EQ(r.script->computes.load(), 0);
}

// ---- sources ----------------------------------------------------------------------------------

TEST(DerivedBuffer, SourceListKeepsOrderAndOneEntryPerSource)
{
    auto script = std::make_shared<Script>();
    auto pc = IDirectVornBuffer::Create<TestPC>(script);
    auto a = IDirectVornBuffer::Create<TestSource>();
    auto b = IDirectVornBuffer::Create<TestSource>();
    // Asked before the source is added, since AddSource takes the last seen value from the
    // source's requested sequence: 41 - 1 = 40.
    a->Request(41);

    EXPECT_EQ(pc->GetFirstSource(), nullptr);
    pc->AddSource(a.get());
    EXPECT_EQ(pc->GetFirstSource(), a.get());
    EXPECT_EQ(pc->GetLastSource(), a.get()) << "with one source, source 2 is source 1";
    pc->AddSource(b.get());
    // Adding a source again changes neither the count nor its place: `a` stays first.
    pc->AddSource(a.get());
    EXPECT_EQ(pc->GetSourceCount(), 2u);
    EXPECT_EQ(pc->GetFirstSource(), a.get());
    EXPECT_EQ(pc->GetLastSource(), b.get());
    EXPECT_EQ(pc->LastSeen(0), 40) << "one below the source's requested sequence";
    // `b` was not asked for anything, so its requested sequence is the initial -2 and the last
    // seen value is -2 - 1 = -3.
    EXPECT_EQ(pc->LastSeen(1), -3);

    pc->AddSource(nullptr);
    EXPECT_EQ(pc->GetSourceCount(), 2u);
    pc->RemoveSource(a.get());
    EXPECT_EQ(pc->GetSourceCount(), 1u);
    EXPECT_EQ(pc->GetFirstSource(), b.get());
    EXPECT_EQ(pc->LastSeen(0), -3) << "the last seen value goes with its source";

    // A reader holds the buffer and quit is set: the exclusive lock gives up, the list stays.
    ASSERT_TRUE(pc->Lock(IDirectVornBuffer::kLockShared, INFINITE));
    // Without the quit, the two calls below would wait for a shared lock that this same thread
    // holds.
    pc->SetQuit();
    pc->AddSource(a.get());
    pc->RemoveSource(b.get());
    EXPECT_TRUE(pc->Unlock(IDirectVornBuffer::kLockShared));
    EXPECT_EQ(pc->GetSourceCount(), 1u);
    EXPECT_EQ(pc->GetFirstSource(), b.get());
}

TEST(DerivedBuffer, SourcesChangedFollowsProducedSequences)
{
    auto script = std::make_shared<Script>();
    auto pc = IDirectVornBuffer::Create<TestPC>(script);
    auto a = IDirectVornBuffer::Create<TestSource>();
    auto b = IDirectVornBuffer::Create<TestSource>();
    pc->AddSource(a.get());
    pc->AddSource(b.get());
    EXPECT_TRUE(pc->SourcesChanged()) << "never published";
    // No worker runs here; publishing by hand clears the never-published flag, which would
    // otherwise answer true whatever the sources did.
    pc->FinishPublish();
    EXPECT_FALSE(pc->SourcesChanged()) << "new sources have produced nothing beyond their last seen value";
    // One step up from the last seen value -3, the smallest move that counts as new.
    a->setProduced(-2);
    EXPECT_TRUE(pc->SourcesChanged()) << "source 1 produced the sequence it had been asked for";
    pc->RememberSources();
    EXPECT_FALSE(pc->SourcesChanged());
    b->setProduced(7);
    EXPECT_TRUE(pc->SourcesChanged()) << "source 2 moved";
    pc->RememberSources();
    EXPECT_FALSE(pc->SourcesChanged());

    // Without the lock the answer is the never-published flag alone.
    a->setProduced(8);
    ASSERT_TRUE(pc->Lock(IDirectVornBuffer::kLockShared, INFINITE));
    pc->SetQuit();
    // Source 1 has moved to 8, but its sequence cannot be compared without the lock, and the
    // buffer has been published, so the answer is false.
    EXPECT_FALSE(pc->SourcesChanged());
    EXPECT_TRUE(pc->Unlock(IDirectVornBuffer::kLockShared));
}

TEST(DerivedBuffer, RemovingTheOnlySourceEndsTheWorkerUntilItIsStartedAgain)
{
    Running r;
    r.pc->RemoveSource(r.source.get());
    // The idle worker does not notice the removal by itself; this request wakes it, and it ends on
    // finding no source.
    r.pc->Request(7);
    ASSERT_TRUE(eventually([&] { return !r.pc->IsWorkerRunning(); }));
    EXPECT_EQ(r.pc->GetWorkerExitCode(), std::optional<uint32_t>(ZTProducerConsumer::kExitNoSources));
    EXPECT_EQ(r.script->exits.load(), 1);
    EXPECT_FALSE(isSet(r.pc->GetReadyEvent()));

    r.pc->AddSource(r.source.get());
    const int idle = r.link.waiting.load();
    ASSERT_TRUE(r.pc->StartWorker());
    // A new start clears the exit code of the previous run; there is none while the worker runs.
    EXPECT_EQ(r.pc->GetWorkerExitCode(), std::nullopt);
    EXPECT_TRUE(r.link.waitIdle(idle + 1));
    zt::win::Event ready = r.pc->Request(9);
    EXPECT_TRUE(waitSet(ready, kEventually));
    EXPECT_TRUE(eventually([&] { return r.pc->GetProducedSequence() == 9; }));
}

// ---- publishing and information ---------------------------------------------------------------

TEST(DerivedBuffer, FinishPublishMovesProducedAndTheDataIdentity)
{
    auto script = std::make_shared<Script>();
    auto pc = IDirectVornBuffer::Create<TestPC>(script);
    ASSERT_NE(pc->GetDataObject(), nullptr);
    int32_t id0 = 0;
    pc->GetDataObject()->get_DataID(&id0);
    // No worker is there to answer, so this just sets the requested sequence that FinishPublish
    // takes over as produced.
    pc->Request(12);
    EXPECT_FALSE(pc->IsDataValid());
    EXPECT_EQ(pc->FinishPublish(), S_OK);
    int32_t id1 = 0;
    pc->GetDataObject()->get_DataID(&id1);
    // A new identity lets a reader that remembers the old number see that the data was replaced.
    EXPECT_NE(id0, id1);
    EXPECT_EQ(pc->GetProducedSequence(), 12);
    EXPECT_FALSE(pc->IsNeverPublished());
    EXPECT_TRUE(pc->IsDataValid());
}

TEST(DerivedBuffer, SetInfoTakesOnlyABlockWithTheLayoutTag)
{
    auto script = std::make_shared<Script>();
    auto pc = IDirectVornBuffer::Create<TestPC>(script);
    ZTBufferInfo block;
    block.samplesPerRecord = 4096;
    block.sampleInterval = 800;
    // Not the layout tag, so the block must be refused before anything is copied: samplesPerRecord
    // still reads 0 afterwards, not 4096.
    block.size = 111;
    EXPECT_FALSE(pc->SetInfo(block));
    ZTBufferInfo read;
    ASSERT_TRUE(pc->GetInfo(&read));
    EXPECT_EQ(read.samplesPerRecord, 0);

    block.size = ZTBufferInfo::kLayoutTag;
    EXPECT_TRUE(pc->SetInfo(block));
    ASSERT_TRUE(pc->GetInfo(&read));
    EXPECT_EQ(read.samplesPerRecord, 4096);
    EXPECT_EQ(read.sampleInterval, 800);
}

TEST(DerivedBuffer, AutoSaveSavesEachPublishedResultAndAFailedSaveEndsTheSequence)
{
    Running r;
    // Start-up: waiting, then saving after the first result, then waiting again.
    EXPECT_EQ(r.link.Statuses(), (std::vector<int>{2, 3, 2}));
    EXPECT_EQ(r.link.Written(), 1);

    r.source->mode = TestSource::Mode::ReadyNoData;
    ASSERT_TRUE(waitSet(r.pc->Request(20), kEventually));
    ASSERT_TRUE(r.link.waitIdle(3));
    EXPECT_EQ(r.link.saves.load(), 1) << "nothing published, nothing saved";

    r.source->mode = TestSource::Mode::Produces;
    r.link.saveOk = false;
    ASSERT_TRUE(waitSet(r.pc->Request(21), kEventually));
    ASSERT_TRUE(r.link.waitIdle(4));
    // The link counts attempts, so the failed save is the second one, while the error is reported
    // once through Finishes.
    EXPECT_EQ(r.link.saves.load(), 2);
    EXPECT_EQ(r.link.Finishes(), (std::vector<int>{IZTChannelLink::kStatusError}));

    r.link.saving = false;
    ASSERT_TRUE(waitSet(r.pc->Request(22), kEventually));
    EXPECT_TRUE(eventually([&] { return r.pc->GetProducedSequence() == 22; }));
    // A save would come after the publishing, so the test waits a little longer before it trusts
    // the unchanged count.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(r.link.saves.load(), 2) << "auto-save off";
}

TEST(DerivedBuffer, WorkerWaitingForItsChannelStopsWhenItsOwnerHoldsTheChannel)
{
    Running r;
    // The owner holds the channel (as while it reconfigures it) and stops the buffer.
    r.pc->GetChannel(true);
    const int publishes = r.script->publishes.load();
    r.pc->Request(30);
    // Once the result is published, the worker's next step is the auto-save, for which it needs
    // the channel this thread holds.
    ASSERT_TRUE(eventually([&] { return r.script->publishes.load() > publishes; }));
    r.pc->SetStopBounds(1000ms, 5000ms);
    EXPECT_TRUE(r.pc->StopThread());
    EXPECT_EQ(r.pc->GetWorkerExitCode(), std::optional<uint32_t>(ZTProducerConsumer::kExitQuit));
    EXPECT_EQ(r.link.saves.load(), 1) << "only the start-up result was saved";
    EXPECT_TRUE(r.pc->ReleaseChannel());
}

// ---- lifetime ---------------------------------------------------------------------------------

TEST(DerivedBuffer, BufferInsideALongComputeIsDestroyedOnlyAfterItsWorkerEnded)
{
    auto script = std::make_shared<Script>();
    // Far longer than the two 50 ms stop bounds below, so the stop must give up while Compute
    // still sleeps.
    script->computeMs = 600;
    auto source = IDirectVornBuffer::Create<TestSource>();
    auto pc = IDirectVornBuffer::Create<TestPC>(script);
    pc->AddSource(source.get());
    ASSERT_TRUE(pc->StartWorker());
    ASSERT_TRUE(eventually([&] { return script->inCompute.load(); }));

    // The owner gives up waiting and lets go while the computation runs.
    pc->SetStopBounds(50ms, 50ms);
    EXPECT_FALSE(pc->StopThread());
    std::weak_ptr<TestPC> weak = pc;
    pc.reset();
    // The test's own reference is gone, yet the object lives: the running worker keeps its buffer
    // until it ends.
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(script->destroyed.load(), 0);

    ASSERT_TRUE(eventually([&] { return script->destroyed.load() == 1; }));
    EXPECT_TRUE(script->computeEnded.load());
    EXPECT_TRUE(script->destroyedAfterCompute.load());
    EXPECT_TRUE(weak.expired());
}

TEST(DerivedBuffer, StopAndDestroyWaitForAComputeThatEndsWithinTheBound)
{
    auto script = std::make_shared<Script>();
    script->computeMs = 300;
    auto source = IDirectVornBuffer::Create<TestSource>();
    auto pc = IDirectVornBuffer::Create<TestPC>(script);
    pc->AddSource(source.get());
    ASSERT_TRUE(pc->StartWorker());
    ASSERT_TRUE(eventually([&] { return script->inCompute.load(); }));
    EXPECT_TRUE(pc->StopThread());
    EXPECT_TRUE(script->computeEnded.load());
    // The worker has ended, so this is the last reference and the destructor runs right here; the
    // count can be checked without waiting.
    pc.reset();
    EXPECT_EQ(script->destroyed.load(), 1);
}

// ---- class mutex ------------------------------------------------------------------------------

namespace {

// The least a concrete ZTPCBuffer needs: the tests use just its class mutex and its quit event, so
// the worker's steps have nothing to do.
class TestPCB : public ZTPCBuffer {
public:
    explicit TestPCB(const std::string& name) : ZTPCBuffer(name) {}
    ~TestPCB() override { StopThread(); }
    void SetQuit() { m_quit.set(); }

protected:
    bool Compute() override { return true; }
    bool Publish() override
    {
        FinishPublish();
        return true;
    }
    bool CheckSources() override { return true; }
    bool ConfigureResult() override { return true; }
};

// Measures how many threads are inside the step together. The peak is 1 if the mutex keeps them
// apart and 2 if they can overlap.
struct StepCounter {
    std::atomic<int> inStep{0};
    std::atomic<int> maxInStep{0};

    // The critical step: counts who is inside and, for a while, waits for a second one to come in.
    void step(TestPCB& buffer, std::chrono::milliseconds waitForPartner)
    {
        ASSERT_TRUE(buffer.LockClassMutex());
        const int now = ++inStep;
        int seen = maxInStep.load();
        // Raises the maximum and does not lower it: a failed exchange reloads `seen`, and the loop
        // ends once the stored value is at least `now`.
        while (now > seen && !maxInStep.compare_exchange_weak(seen, now)) {
        }
        // Gives a partner time to come in. Where the mutex shuts it out, the wait runs its full
        // length and the count stays 1.
        eventually([&] { return inStep.load() >= 2; }, waitForPartner);
        // Looked at again after the wait, as the thread that came first saw just itself on entry.
        int seenAfter = maxInStep.load();
        const int after = inStep.load();
        while (after > seenAfter && !maxInStep.compare_exchange_weak(seenAfter, after)) {
        }
        // Counted out before the unlock; the other way round, the next holder could count this
        // thread as still inside and report 2.
        --inStep;
        buffer.UnlockClassMutex();
    }
};

} // namespace

TEST(ClassMutex, BuffersOfOneClassTakeTurnsBuffersOfTwoClassesDoNot)
{
    struct Case {
        const char* first;
        const char* second;
        // 1 where both buffers share a mutex name, 2 where the names differ and the steps can
        // overlap.
        int expectedMax;
    };
    const Case cases[] = {
        {ZTPCBuffer::kMathMutexName, ZTPCBuffer::kMathMutexName, 1},
        {ZTPCBuffer::kAvgMutexName, ZTPCBuffer::kAvgMutexName, 1},
        {ZTPCBuffer::kMathMutexName, ZTPCBuffer::kSubMutexName, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        auto a = IDirectVornBuffer::Create<TestPCB>(c.first);
        auto b = IDirectVornBuffer::Create<TestPCB>(c.second);
        ASSERT_TRUE(a->HasClassMutex());
        ASSERT_TRUE(b->HasClassMutex());
        StepCounter counter;
        std::thread ta([&] {
            for (int i = 0; i < 5; ++i)
                counter.step(*a, 30ms);
        });
        std::thread tb([&] {
            for (int i = 0; i < 5; ++i)
                counter.step(*b, 30ms);
        });
        ta.join();
        tb.join();
        EXPECT_EQ(counter.maxInStep.load(), c.expectedMax);
    }
}

TEST(ClassMutex, AWaitForTheClassMutexGivesUpOnQuitAndOnItsTimeOut)
{
    auto holder = IDirectVornBuffer::Create<TestPCB>(ZTPCBuffer::kSubMutexName);
    auto waiter = IDirectVornBuffer::Create<TestPCB>(ZTPCBuffer::kSubMutexName);
    ASSERT_TRUE(holder->LockClassMutex());

    // The class mutex is recursive for its holding thread: the waits come from another one.
    bool timedOut = false;
    // Joined at once, so the plain bool is written before it is read.
    std::thread([&] { timedOut = !waiter->LockClassMutex(50); }).join();
    EXPECT_TRUE(timedOut);

    std::atomic<bool> done{false};
    // Starts as true, so the check below passes only if the wait really returned false.
    std::atomic<bool> got{true};
    std::thread t([&] {
        got = waiter->LockClassMutex();
        done = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done.load());
    // Quit goes to the waiter while the holder keeps the mutex, so nothing but the quit can end
    // this wait.
    waiter->SetQuit();
    t.join();
    EXPECT_FALSE(got.load());
    holder->UnlockClassMutex();
}

namespace {

// Runs the helper program: it tries to take the class mutex `name` within `timeoutMs`.
int runChild(const std::string& name, int timeoutMs)
{
    std::string path = ZT_PC_MUTEX_CHILD;
    std::string timeout = std::to_string(timeoutMs);
    // posix_spawn wants pointers to non-const characters and a null at the end; the strings they
    // point into live until the function returns.
    char* argv[] = {path.data(), const_cast<char*>(name.c_str()), timeout.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number and does not set errno. The helper's exit codes are not
    // negative, so -1 and -2 stay distinct from them.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    // A helper ended by a signal has no exit code to report.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -2;
    return WEXITSTATUS(status);
}

} // namespace

TEST(ClassMutex, SerialisesTheClassAcrossProcesses)
{
    auto holder = IDirectVornBuffer::Create<TestPCB>(ZTPCBuffer::kMathMutexName);
    ASSERT_TRUE(holder->LockClassMutex());
    // 3 is the helper's code for a time-out: the mutex was opened but could not be taken within
    // 300 ms.
    EXPECT_EQ(runChild(ZTPCBuffer::kMathMutexName, 300), 3) << "another instance's math buffer must wait";
    EXPECT_EQ(runChild(ZTPCBuffer::kAvgMutexName, 300), 0) << "another class is free";
    holder->UnlockClassMutex();
    // The same call that timed out now succeeds, so it was the holder alone that kept the helper
    // out.
    EXPECT_EQ(runChild(ZTPCBuffer::kMathMutexName, 300), 0);
}
