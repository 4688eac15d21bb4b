// The channel auto-save controller: its names and folders, its settings, and the sequence it runs
// with a derived buffer's worker that writes real signal files.
#include "../../engine/tests/derived_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/ZTProducerConsumer.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/SettingValue.h"
#include "model/ZTChannel.h"
#include "model/ZTSystemServices.h"
#include "testkit/testkit.h"
#include "uicore/message.h"
#include "vornbuffer.h"

namespace fs = std::filesystem;
using namespace derived_test;

namespace {

std::unique_ptr<ZTChannel> NumberedChannel(int n)
{
    auto c = std::make_unique<ZTChannel>();
    // EXPECT, because a fatal ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_TRUE(c->SetNumber(n));
    return c;
}

// ---- names ----------------------------------------------------------------------------------------

struct NameCase {
    // One row: the naming scheme, the channel number, the configured record count, the zero-based
    // counter of the file, and the names expected for it.
    bool longNames;
    int channel;
    uint32_t records;
    uint32_t counter;
    const char* file;
    const char* subFolder;
};

// Short names are prefix, four-digit counter and two-digit channel: "AS", "0012", "03". Long names
// count from 1 and pad to the width of the record count, so counter 12 of 250 reads "013" and
// counter 0 of 10 reads "01". With 10000 files per sub-folder, counter 9999 is the last in
// Folder.00001 and 10000 opens Folder.00002.
const NameCase kNames[] = {
    {false, 3, 4, 12, "AS001203.sig", ""},
    {false, 3, 4, 0, "AS000003.sig", ""},
    {false, 3, 20000, 9999, "AS999903.sig", ""},
    {true, 3, 250, 12, "AS_CH03-013.sig", "Folder.00001/"},
    {true, 1, 9, 0, "AS_CH01-1.sig", "Folder.00001/"},
    {true, 1, 9, 8, "AS_CH01-9.sig", "Folder.00001/"},
    {true, 1, 10, 0, "AS_CH01-01.sig", "Folder.00001/"},
    {true, 1, 20000, 9999, "AS_CH01-10000.sig", "Folder.00001/"},
    {true, 1, 20000, 10000, "AS_CH01-10001.sig", "Folder.00002/"},
};

// The counter moves only through saved records: run a sequence up to `counter`.
void AdvanceTo(ChannelAutoSaveInfo& info, uint32_t counter)
{
    // Each saved record is reported with the generation now running, since one from another
    // sequence would not move the counter.
    info.Start();
    for (uint32_t i = 0; i < counter; ++i)
        info.OnRecordSaved(info.GetGeneration());
    // A failure here leaves this helper but not the calling test, which goes on to its name
    // checks.
    ASSERT_EQ(info.GetCounter(), counter);
}

TEST(AutoSaveNames, FileAndSubFolderNamesFollowTheSchemeCounterAndChannel)
{
    zt::testkit::TempDir dir;
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.file);
        auto channel = NumberedChannel(c.channel);
        ChannelAutoSaveInfo info(channel.get());
        info.SetPrefix("AS");
        info.SetRecords(c.counter + 1); // the sequence may not end on the way
        info.SetFilesPerSubFolder(10000);
        info.SetLongFileNames(c.longNames);
        info.SetPath(dir.path().string() + "/");
        AdvanceTo(info, c.counter);
        // The record count of the row is set only after the counter has arrived, because the
        // padding of long names depends on it. In the row with 250 records, the 13 used on the way
        // would give two digits instead of three.
        info.SetRecords(c.records);
        EXPECT_EQ(info.GetRecordFileName(), c.file);
        // The call returns the sub-folder's name and also creates it on disk, which the next check
        // confirms. Short names use no sub-folder.
        EXPECT_EQ(info.PrepareRecordFolder(), c.subFolder);
        if (*c.subFolder) {
            EXPECT_TRUE(fs::is_directory(dir.path() / c.subFolder));
        }
        info.Finish(ChannelAutoSaveInfo::kStatusDone);
    }
}

TEST(AutoSaveNames, AssignmentGivesEachChannelItsOwnFolderBelowTheChosenOne)
{
    auto channel = NumberedChannel(3);
    // Settings without a channel act as a carrier: they hold what the user chose, and assigning
    // them to a channel's own object derives that channel's folder.
    ChannelAutoSaveInfo settings(nullptr);
    settings.SetFolderPrefix("2026-03-05_14-07-09");
    settings.SetPrefix("AS");
    settings.SetRecords(7);
    settings.SetInterSampleDelay(250);
    // Set so that the check for an empty list below can tell a skipped field from one that was
    // empty anyway.
    settings.SetChannels("Ch 03");

    struct PathCase {
        const char* path;
        const char* want;
    } cases[] = {
        {"/d/x", "/d/x/2026-03-05_14-07-09_CH03/"},
        {"/d/x/", "/d/x/2026-03-05_14-07-09_CH03/"},
        {"", "2026-03-05_14-07-09_CH03/"},
    };
    for (const PathCase& c : cases) {
        settings.SetPath(c.path);
        ChannelAutoSaveInfo& own = *channel->GetAutoSaveInfo();
        // The same object is assigned in each round, so its path must be built from the carrier's
        // path and not from its own last one, or the folders would nest.
        own = settings;
        EXPECT_EQ(own.GetPath(), c.want);
        EXPECT_EQ(own.GetRecords(), 7u);
        EXPECT_EQ(own.GetInterSampleDelay(), 250);
        EXPECT_EQ(own.GetChannels(), "") << "the channel list stays the carrier's";
        // The carrier has no channel; assignment must leave the target's own pointer in place.
        EXPECT_EQ(own.GetChannel(), channel.get());
    }

    // Prefixes are user text: neither names anything outside the channel's folder.
    settings.SetPath("/d/x");
    settings.SetFolderPrefix("../a");
    settings.SetPrefix("../b/");
    ChannelAutoSaveInfo& own = *channel->GetAutoSaveInfo();
    own = settings;
    const std::string path = own.GetPath() + own.GetRecordFileName();
    // Searching backwards from position 0 tests whether the path starts with this text.
    EXPECT_EQ(path.rfind("/d/x/", 0), 0u) << path;
    for (const auto& part : fs::path(path))
        EXPECT_NE(part, "..") << path;
    // Two slashes belong to "/d/x", one comes before the channel's folder and one before the file.
    // A slash let through from either prefix would raise the count.
    EXPECT_EQ(std::count(path.begin(), path.end(), '/'), 4) << path;
}

TEST(AutoSaveSettings, LoadResetsToTheKeyDefaultsThenTakesTheStoredKeys)
{
    ChannelAutoSaveInfo fresh(nullptr);
    // A newly built object differs from one reset by LoadSettings: 65000 files per sub-folder
    // against 10000, 0 records against 4, and no prefix against "AS".
    EXPECT_EQ(fresh.GetFilesPerSubFolder(), 65000);
    EXPECT_EQ(fresh.GetFolderPrefix(), "DATE_TIME");
    EXPECT_EQ(fresh.GetRecords(), 0u);
    EXPECT_EQ(fresh.GetPrefix(), "");

    ChannelAutoSaveInfo info(nullptr);
    info.SetChannels("Ch 01");
    // Moved away from the default, so that the reset by LoadSettings shows.
    info.SetLongFileNames(true);
    info.LoadSettings(nullptr);
    EXPECT_EQ(info.GetFilesPerSubFolder(), 10000);
    EXPECT_EQ(info.GetPath(), ZTGetSystemServices().GetAutoSaveFolder());
    EXPECT_EQ(info.GetPath(), ".\\Autosave");
    EXPECT_EQ(info.GetPrefix(), "AS");
    EXPECT_EQ(info.GetRecords(), 4u);
    EXPECT_EQ(info.GetInterSampleDelay(), 0);
    EXPECT_FALSE(info.GetLongFileNames());
    EXPECT_EQ(info.GetChannels(), "Ch 01") << "without a node the channel list is left";

    ZTCompositeSettingValue node("AutoSave");
    auto* path = new ZTStringSettingValue(&node, "Path");
    auto* delay = new ZTIntSettingValue(&node, "InterSampleDelay");
    auto* records = new ZTUIntSettingValue(&node, "Records");
    // This child is not marked as restored, unlike the three below, and so plays a key for which
    // nothing was stored.
    new ZTStringSettingValue(&node, "Channels");
    const std::string p = "/data/as";
    const int32_t d = -5;
    const uint32_t r = 12;
    path->SetString(&p);
    path->MarkRestored();
    delay->SetInt(&d);
    delay->MarkRestored();
    records->SetUInt(&r);
    records->MarkRestored();
    info.LoadSettings(&node);
    EXPECT_EQ(info.GetPath(), "/data/as");
    // The node has no prefix child, so the key default applies.
    EXPECT_EQ(info.GetPrefix(), "AS");
    EXPECT_EQ(info.GetInterSampleDelay(), 0) << "a negative pause would wait for ever";
    EXPECT_EQ(info.GetRecords(), 12u);
    EXPECT_EQ(info.GetChannels(), "") << "a node without a stored channel list empties it";
}

TEST(AutoSaveSettings, ShortNamesLimitTheRecordsToTheApplicationMaximum)
{
    auto channel = NumberedChannel(2);
    ChannelAutoSaveInfo settings(nullptr);
    settings.SetRecords(50000);
    channel->StartAutoSave(settings);
    EXPECT_EQ(channel->GetAutoSaveInfo()->GetRecords(), ChannelAutoSaveInfo::kMaxRecords);
    // The limit falls on the channel's own copy. The carrier still holds 50000, which the second
    // start takes over whole now that long names are on.
    settings.SetLongFileNames(true);
    channel->StartAutoSave(settings);
    EXPECT_EQ(channel->GetAutoSaveInfo()->GetRecords(), 50000u);
    channel->StopAutoSave();
}

// ---- the sequence on a derived worker ----------------------------------------------------------------

// A derived buffer that copies a fixed ramp into its data object on every cycle, so that each
// published result is a real record to write.
class RampPC : public ZTProducerConsumer {
public:
    // The worker calls Compute and Publish of this class, so it has to stop before this part of
    // the object is gone.
    ~RampPC() override { StopThread(); }
    using ZTProducerConsumer::SetStopBounds;

protected:
    bool Compute() override
    {
        // The lock is held while the data are resized and filled, so that a reader under a lock
        // does not meet half a ramp. If it is not granted, there is nothing to release.
        if (!Lock(kLockExclusive, zt::win::INFINITE))
            return false;
        bool ok = SUCCEEDED(m_data->put_Size(64)) && SUCCEEDED(m_data->put_Start(-1.0e-6)) &&
                  SUCCEEDED(m_data->put_Finish(5.4e-6));
        // The address is asked for after the size is set, since an earlier one need not have room
        // for 64 samples.
        std::intptr_t base = 0;
        m_data->get_BaseData(&base);
        ok = ok && base != 0;
        if (ok)
            for (int i = 0; i < 64; ++i)
                reinterpret_cast<int32_t*>(base)[i] = i * 8 - 256;
        // Failures are gathered in ok instead of returning early, so every path past the lock gets
        // here and releases it.
        Unlock(kLockExclusive);
        return ok;
    }
    bool Publish() override { return SUCCEEDED(FinishPublish()); }
};

// The window auto-save reports to.
class ProgressWindow : public zt::ui::MessageTarget {
public:
    std::intptr_t onMessage(const zt::ui::Message& m) override
    {
        // Waiting messages are kept as well: WParams filters them out, but WaitingAfterEachPause
        // needs them.
        if (m.msg == ChannelAutoSaveInfo::kProgressMessage)
            messages.push_back(m);
        return 0;
    }
    std::vector<zt::ui::Message> messages;
    // The statuses in order, without "waiting": the worker says it waits each time it goes back to
    // waiting, also after a wake that brought nothing new to save and before the first record, so
    // how often it comes depends on the timing.
    std::vector<uintptr_t> WParams() const
    {
        std::vector<uintptr_t> out;
        // The low 16 bits of wParam hold the status and the bits above them the counter, as Wp
        // composes them.
        for (const auto& m : messages)
            if ((m.wParam & 0xFFFF) != ChannelAutoSaveInfo::kStatusWaiting)
                out.push_back(m.wParam);
        return out;
    }
    // Whether every pause is followed, before anything else, by "waiting" with the same counter.
    bool WaitingAfterEachPause() const
    {
        // A pause that is the last message also fails, so this is meant for a sequence that has
        // run to its end.
        for (size_t i = 0; i < messages.size(); ++i)
            if ((messages[i].wParam & 0xFFFF) == ChannelAutoSaveInfo::kStatusPausing &&
                (i + 1 == messages.size() ||
                 messages[i + 1].wParam != ((messages[i].wParam & ~uintptr_t{0xFFFF}) |
                                            uintptr_t(ChannelAutoSaveInfo::kStatusWaiting))))
                return false;
        return true;
    }
};

// Progress is posted by the worker and reaches the window when the test thread runs its message
// loop here.
void Drain() { zt::ui::MessageLoop::instance().processPending(); }

class AutoSaveSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        channel = NumberedChannel(4);
        source = IDirectVornBuffer::Create<TestSource>();
        pc = IDirectVornBuffer::Create<RampPC>();
        pc->AddSource(source.get());
        channel->SetBuffer(pc);
        ASSERT_TRUE(pc->StartWorker());
        // The first result is awaited before any test starts auto-save, so sequence 1 is used up
        // and the first Acquire asks for 2.
        ASSERT_TRUE(waitSet(pc->Request(1), kEventually));
        settings.SetPath(dir.path().string());
        settings.SetPrefix("AS");
        settings.SetWindow(window.handle());
    }
    void TearDown() override
    {
        // The channel goes first, because deleting it also ends a pause its worker may be in. Left
        // to the destructor, members would go in reverse order of declaration, pc and source
        // before channel.
        channel.reset();
        pc.reset();
        source.reset();
    }

    // One acquisition: a new source sequence, the worker recomputes, publishes and saves.
    void Acquire()
    {
        // The event says that the data are ready, not that the file is written or its progress
        // posted; tests wait for those separately.
        ASSERT_TRUE(waitSet(pc->Request(++sequence), kEventually));
    }
    int64_t Files() const
    {
        // DATE_TIME is the default folder prefix, which the fixture leaves unchanged, and CH04
        // comes from the channel number. Before the first save the folder may not exist, which
        // counts as no files.
        const fs::path folder = dir.path() / "DATE_TIME_CH04";
        if (!fs::exists(folder))
            return 0;
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    }
    // Progress messages until `pred` holds of them (the worker posts after the data are ready).
    template <typename Pred>
    bool MessagesUntil(Pred pred)
    {
        // The loop is run before each look, as no message would arrive otherwise. The predicate
        // sees the statuses without "waiting".
        return eventually([&] {
            Drain();
            return pred(window.WParams());
        });
    }

    // The folder and the window are declared before the channel and the buffer, so they outlast
    // them and whatever the worker still writes or posts.
    zt::testkit::TempDir dir;
    ProgressWindow window;
    std::unique_ptr<ZTChannel> channel;
    std::shared_ptr<TestSource> source;
    std::shared_ptr<RampPC> pc;
    ChannelAutoSaveInfo settings{nullptr};
    int64_t sequence = 1;
};

// Builds the wParam expected for a status and counter: Wp(3, 1) is 0x10003.
constexpr uintptr_t Wp(int status, uint32_t counter) { return uintptr_t(status) | uintptr_t(counter) << 16; }

TEST_F(AutoSaveSequence, ThreeRecordsPostEachStepAndEndDone)
{
    settings.SetRecords(3);
    channel->StartAutoSave(settings);
    for (int i = 0; i < 3; ++i)
        Acquire();
    // Each record posts 3 with its own counter, then 1 with the next counter once it is saved. The
    // third has no successor, so 4 with counter 0 takes the place of its pause.
    const std::vector<uintptr_t> want = {Wp(3, 0), Wp(1, 1), Wp(3, 1), Wp(1, 2), Wp(3, 2), Wp(4, 0)};
    ASSERT_TRUE(MessagesUntil([&](const auto& w) { return w.size() >= want.size(); }));
    EXPECT_EQ(window.WParams(), want);
    EXPECT_TRUE(window.WaitingAfterEachPause());
    // A message names its channel by serial number, not by pointer.
    for (const auto& m : window.messages)
        EXPECT_EQ(m.lParam, static_cast<std::intptr_t>(channel->GetSerial()));
    EXPECT_FALSE(channel->IsAutoSaving());
    for (const char* name : {"AS000004.sig", "AS000104.sig", "AS000204.sig"})
        EXPECT_GT(fs::file_size(dir.path() / "DATE_TIME_CH04" / name), 512u) << name;

    // Done: further acquisitions are not saved.
    Acquire();
    // Saving follows the data-ready event. When this second acquisition is served, the worker is
    // past the point where it could have saved the first.
    Acquire();
    EXPECT_EQ(Files(), 3);
}

TEST_F(AutoSaveSequence, ZeroRecordsWritesOneFileAndAZeroPauseNeverWaits)
{
    settings.SetRecords(0);
    channel->StartAutoSave(settings);
    Acquire();
    ASSERT_TRUE(MessagesUntil([](const auto& w) { return w.size() >= 2; }));
    // A count of 0 acts like 1: the first file is also the last, so no pause is posted.
    EXPECT_EQ(window.WParams(), (std::vector<uintptr_t>{Wp(3, 0), Wp(4, 0)}));
    EXPECT_EQ(Files(), 1);

    // Back to back: with no pause every acquisition is saved as soon as it is there.
    settings.SetRecords(5);
    channel->StartAutoSave(settings);
    for (int i = 0; i < 5; ++i)
        Acquire();
    ASSERT_TRUE(eventually([&] { return !channel->IsAutoSaving(); }));
    // The new sequence counts from 0 again in the same folder, so its first file replaces
    // AS000004.sig and the total is 5, not 6.
    EXPECT_EQ(Files(), 5) << "the five files overwrite nothing but the first sequence's one";
}

TEST_F(AutoSaveSequence, StopEndsAnHourLongPauseAndTheNextAcquisitionIsNotSaved)
{
    settings.SetRecords(5);
    settings.SetInterSampleDelay(3'600'000);
    channel->StartAutoSave(settings);
    Acquire();
    // Waiting for the pause message makes sure the first file is saved and the stop meets the
    // hour-long delay.
    ASSERT_TRUE(MessagesUntil([](const auto& w) { return w.size() >= 2; }));
    EXPECT_EQ(window.WParams(), (std::vector<uintptr_t>{Wp(3, 0), Wp(1, 1)}));

    channel->StopAutoSave();
    Acquire(); // would time out while the worker sat in its pause
    ASSERT_TRUE(MessagesUntil([](const auto& w) { return w.size() >= 3; }));
    Acquire();
    Drain();
    EXPECT_EQ(window.WParams(), (std::vector<uintptr_t>{Wp(3, 0), Wp(1, 1), Wp(4, 0)}));
    // One file, although three acquisitions were made: the two after the stop saved nothing.
    EXPECT_EQ(Files(), 1);
}

TEST_F(AutoSaveSequence, DeletingTheChannelDuringAPauseStopsItsWorker)
{
    settings.SetRecords(5);
    settings.SetInterSampleDelay(3'600'000);
    channel->StartAutoSave(settings);
    Acquire();
    ASSERT_TRUE(MessagesUntil([](const auto& w) { return w.size() >= 2; }));
    pc->SetStopBounds(std::chrono::milliseconds(60'000), std::chrono::milliseconds(60'000));
    channel.reset();
    // The test holds its own reference to the buffer, so it can still ask about the worker after
    // the channel is gone.
    EXPECT_FALSE(pc->IsWorkerRunning());
}

TEST_F(AutoSaveSequence, AFolderThatCannotBeMadeEndsTheSequenceWithAnError)
{
    // A file where the target folder should be: nothing can be made below it.
    const fs::path blocker = dir.path() / "blocker";
    // The temporary stream closes at the end of the statement, so the file exists before auto-save
    // tries to use its path as a folder.
    std::ofstream(blocker) << "x";
    settings.SetPath(blocker.string());
    settings.SetRecords(4);
    channel->StartAutoSave(settings);
    Acquire();
    ASSERT_TRUE(MessagesUntil([](const auto& w) { return w.size() >= 2; }));
    // The attempt is announced with 3 and fails with 5; the counter stays 0 because no file was
    // completed.
    EXPECT_EQ(window.WParams(), (std::vector<uintptr_t>{Wp(3, 0), Wp(5, 0)}));
    EXPECT_FALSE(channel->IsAutoSaving());
    Acquire();
    Drain();
    EXPECT_EQ(window.WParams().size(), 2u) << "nothing more is tried";
    EXPECT_TRUE(fs::is_regular_file(blocker));
}

TEST(AutoSaveGenerations, ARecordOfAnEndedOrRestartedSequenceCountsNothing)
{
    auto channel = NumberedChannel(1);
    zt::testkit::TempDir dir;
    ChannelAutoSaveInfo settings(nullptr);
    settings.SetPath(dir.path().string());
    settings.SetPrefix("AS");
    settings.SetRecords(3);
    // This channel has no buffer and no worker. The test plays the worker by taking and reporting
    // records itself, which fixes the order that a real thread would leave to chance.
    channel->StartAutoSave(settings);
    ZTAutoSaveRecord old;
    ASSERT_TRUE(channel->TakeAutoSaveRecord(&old));
    // Counter 0 of channel 1 gives "0000" and "01" in the short scheme.
    EXPECT_EQ(old.path, dir.path().string() + "/DATE_TIME_CH01/AS000001.sig");

    // Started again while the old record is written: the new sequence's first file is still
    // its counter-0 file.
    channel->StartAutoSave(settings);
    // The record belongs to the sequence before the restart. Were it counted, the new one would
    // begin at counter 1 and lack its first file.
    channel->ReportAutoSaveRecord(old, true);
    ChannelAutoSaveInfo& info = *channel->GetAutoSaveInfo();
    EXPECT_EQ(info.GetCounter(), 0u);
    EXPECT_TRUE(info.IsActive());

    // A failure of the old sequence does not end the new one.
    channel->ReportAutoSaveRecord(old, false);
    EXPECT_TRUE(info.IsActive());

    ZTAutoSaveRecord current;
    ASSERT_TRUE(channel->TakeAutoSaveRecord(&current));
    channel->StopAutoSave();
    // The stop comes between taking and reporting, so even a successful write no longer moves the
    // counter or revives the sequence.
    channel->ReportAutoSaveRecord(current, true);
    EXPECT_FALSE(info.IsActive());
    EXPECT_EQ(info.GetCounter(), 0u);
}

} // namespace
