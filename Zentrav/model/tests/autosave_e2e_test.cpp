// Auto-save end to end: a simulated board in continuous capture, a system with its refresh thread
// and a display showing Ch 01 and Ch 02, both channels auto-saving. Every file is loaded back as
// a signal file and matched against the simulator's documented pattern, so a record that is lost,
// written twice or written with another capture's data shows.
// Before Qt, which takes the word "slots" that the data-object headers use.
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"

#include <QCoreApplication>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/ChannelAutoSaveInfo.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "testkit/testkit.h"
#include "ui/application.h"

#include "board_system_fixture.h"

namespace fs = std::filesystem;
using namespace trace_display;
using namespace pattern_capture;

namespace {

const std::string kBoard = PatternBoard("Sim1793 autosave board");

// The capture a signal file holds, or -1 when it holds none of the first `captures` whole.
int64_t CaptureInFile(const fs::path& file, int channel, int64_t captures, int64_t length = kLength,
                      int64_t pre = kPre)
{
    auto loaded = IDirectVornBuffer::Create<IDirectZentravBuffer>(file.string(), 1, 1, -1, -1);
    ZTBufferInfo info{};
    if (!loaded || !loaded->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 5000)) {
        // Its worker holds a buffer until stopped.
        if (loaded)
            loaded->StopThread();
        return -1;
    }
    int64_t found = -1;
    const auto* codes = static_cast<const int32_t*>(info.sampleData);
    if (codes && info.samplesPerRecord == length && info.triggerIndex == pre) {
        for (int64_t k = 0; k < captures && found < 0; ++k) {
            bool all = true;
            for (int64_t i = 0; i < length && all; ++i)
                all = codes[i] == SimPatternCode(channel, k, i - pre, kPatternStep[channel - 1], kBits, kWidthBytes);
            if (all)
                found = k;
        }
    }
    loaded->Unlock(IDirectVornBuffer::kLockShared);
    loaded->StopThread();
    return found;
}

class AutoSaveEndToEnd : public BoardSystemFixture {
protected:
    void Start()
    {
        OpenSystem(kBoard, kPre, kLength, kView);
        ASSERT_FALSE(HasFatalFailure());
        Show();
    }

    ZTChannel* Channel(int n) { return card->GetChannel(n - 1); }
    IDirectZentravBuffer* Buffer(int n)
    {
        return dynamic_cast<IDirectZentravBuffer*>(Channel(n)->GetBuffer());
    }
    fs::path Folder(int n) const { return dir.path() / ("DATE_TIME_CH0" + std::to_string(n)); }
    static int64_t Count(const fs::path& folder)
    {
        return fs::exists(folder) ? std::distance(fs::directory_iterator(folder), fs::directory_iterator()) : 0;
    }
    uint64_t Captures() const { return DrevikSimCaptureCount(handle); }

    zt::testkit::TempDir dir;
};

TEST_F(AutoSaveEndToEnd, TwoChannelsSaveEveryCaptureOnceInCaptureOrder)
{
    constexpr uint32_t kRecords = 200;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    ChannelAutoSaveInfo settings(nullptr);
    settings.SetPath(dir.path().string());
    settings.SetPrefix("AS");
    settings.SetRecords(kRecords);
    Channel(1)->StartAutoSave(settings);
    Channel(2)->StartAutoSave(settings);
    system->StartContinuous();

    // Wake-ups that move no capture: none of them may add a file.
    ASSERT_TRUE(PumpUntil([&] { return Count(Folder(1)) >= 20; }, 60000));
    for (int i = 0; i < 5; ++i) {
        Buffer(1)->SignalUpdate();
        Buffer(2)->SignalUpdate();
        card->GetControl()->GetTransferEvent().set();
        PumpFor(20);
    }
    ASSERT_TRUE(PumpUntil([&] { return !Channel(1)->IsAutoSaving() && !Channel(2)->IsAutoSaving(); }, 120000));
    system->StopCapture();
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }));

    EXPECT_EQ(Channel(1)->GetAutoSaveInfo()->GetLastStatus(), ChannelAutoSaveInfo::kStatusDone);
    ASSERT_EQ(Count(Folder(1)), kRecords);
    ASSERT_EQ(Count(Folder(2)), kRecords);
    const auto captures = static_cast<int64_t>(Captures());
    int64_t first = -1;
    for (uint32_t k = 0; k < kRecords; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "AS%04u", k);
        const int64_t c1 = CaptureInFile(Folder(1) / (std::string(name) + "01.sig"), 1, captures);
        const int64_t c2 = CaptureInFile(Folder(2) / (std::string(name) + "02.sig"), 2, captures);
        ASSERT_GE(c1, 0) << "file " << k << " of Ch 01 holds no capture";
        if (k == 0)
            first = c1;
        EXPECT_EQ(c1, first + k) << "file " << k << " of Ch 01";
        EXPECT_EQ(c2, c1) << "file " << k << " of Ch 02";
    }
}

// A handler starts channel after channel while the board captures: a capture that ends between
// two starts must be the first file of both, or file k of the two channels would hold different
// acquisitions (playback shows file k of every channel as one). Rounds run until several of them
// saw a capture end between the starts.
TEST_F(AutoSaveEndToEnd, ChannelsStartedOneAfterAnotherDuringCaptureBeginWithTheSameCapture)
{
    constexpr uint32_t kRecords = 4;
    constexpr int kWanted = 6;
    Start();
    ASSERT_FALSE(HasFatalFailure());
    IDirectZentravControl* control = card->GetControl();
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return control->GetCaptureSerial() >= 3; }, 60000));
    int between = 0;
    for (int round = 0; round < 80 && between < kWanted; ++round) {
        ChannelAutoSaveInfo settings(nullptr);
        settings.SetPath(dir.path().string());
        settings.SetPrefix("AS");
        settings.SetRecords(kRecords);
        settings.SetFolderPrefix("round" + std::to_string(round));
        // The first start comes while a capture runs, so that one ends before the second start.
        PumpUntil([&] { return (control->GetStatus() & IDirectZentravControl::kStatusRunning) != 0; }, 30000);
        const uint64_t before = control->GetCaptureSerial();
        Channel(1)->StartAutoSave(settings);
        // No event is handled before the second start, as in one handler; the capture under way
        // ends meanwhile and both workers fetch it (a slow build takes a while to end it).
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
        while (control->GetCaptureSerial() == before && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (control->GetCaptureSerial() != before) {
            ++between;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Channel(2)->StartAutoSave(settings);
        ASSERT_TRUE(PumpUntil([&] { return !Channel(1)->IsAutoSaving() && !Channel(2)->IsAutoSaving(); }, 60000));

        const fs::path folders[] = {dir.path() / ("round" + std::to_string(round) + "_CH01"),
                                    dir.path() / ("round" + std::to_string(round) + "_CH02")};
        ASSERT_EQ(Count(folders[0]), kRecords) << "round " << round;
        ASSERT_EQ(Count(folders[1]), kRecords) << "round " << round;
        const auto captures = static_cast<int64_t>(Captures());
        int64_t first = -1;
        for (uint32_t k = 0; k < kRecords; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "AS%04u", k);
            const int64_t c1 = CaptureInFile(folders[0] / (std::string(name) + "01.sig"), 1, captures);
            const int64_t c2 = CaptureInFile(folders[1] / (std::string(name) + "02.sig"), 2, captures);
            ASSERT_GE(c1, 0) << "round " << round << ", file " << k << " of Ch 01 holds no capture";
            if (k == 0)
                first = c1;
            EXPECT_EQ(c1, first + k) << "round " << round << ", file " << k << " of Ch 01";
            EXPECT_EQ(c2, c1) << "round " << round << ", file " << k << " of Ch 02";
        }
        if (HasFailure())
            break;
    }
    system->StopCapture();
    EXPECT_GE(between, 1) << "no capture ended between two starts: the case did not happen";
}

TEST_F(AutoSaveEndToEnd, AnUnwritableFolderEndsTheSequenceWithAnErrorAndWritesNothingMore)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    const fs::path blocker = dir.path() / "blocker";
    { std::ofstream(blocker) << "x"; }
    ChannelAutoSaveInfo settings(nullptr);
    settings.SetPath(blocker.string());
    settings.SetPrefix("AS");
    settings.SetRecords(50);
    Channel(1)->StartAutoSave(settings);
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return !Channel(1)->IsAutoSaving(); }, 60000));
    EXPECT_EQ(Channel(1)->GetAutoSaveInfo()->GetLastStatus(), ChannelAutoSaveInfo::kStatusError);
    // Progress names its channel by serial; the system resolves it, and nothing else.
    EXPECT_EQ(system->FindChannelBySerial(Channel(1)->GetSerial()), Channel(1));
    EXPECT_EQ(system->FindChannelBySerial(Channel(2)->GetSerial()), Channel(2));
    EXPECT_NE(Channel(1)->GetSerial(), Channel(2)->GetSerial());
    {
        ZTChannel gone;
        EXPECT_EQ(system->FindChannelBySerial(gone.GetSerial()), nullptr);
    }
    const uint64_t at = Captures();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= at + 5; }, 60000));
    system->StopCapture();
    EXPECT_TRUE(fs::is_regular_file(blocker));
    EXPECT_EQ(Count(dir.path()), 1);
}

TEST_F(AutoSaveEndToEnd, StartingAgainDuringTheRunBeginsANewSequenceFromItsFirstFile)
{
    Start();
    ASSERT_FALSE(HasFatalFailure());
    ChannelAutoSaveInfo settings(nullptr);
    settings.SetPath(dir.path().string());
    settings.SetPrefix("AS");
    settings.SetRecords(1000);
    Channel(1)->StartAutoSave(settings);
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return Count(Folder(1)) >= 10; }, 60000));
    settings.SetFolderPrefix("second");
    settings.SetRecords(5);
    Channel(1)->StartAutoSave(settings);
    ASSERT_TRUE(PumpUntil([&] { return !Channel(1)->IsAutoSaving(); }, 60000));
    system->StopCapture();
    const fs::path second = dir.path() / "second_CH01";
    EXPECT_EQ(Count(second), 5);
    for (const char* name : {"AS000001.sig", "AS000101.sig", "AS000401.sig"})
        EXPECT_TRUE(fs::exists(second / name)) << name;
}

// A staging block of 4096 samples: a record of 64 Ki samples is deep memory, which a save reads
// back from the board piece by piece, many transfers after the fetch that announced it.
class DeepMemoryServices : public ZTCaptureServices {
public:
    int64_t GetBufferSize() const override { return 4 * 4096; }
};

class DeepAutoSave : public AutoSaveEndToEnd {
protected:
    void SetUp() override
    {
        ZTSetCaptureServices(&services);
        AutoSaveEndToEnd::SetUp();
    }
    void TearDown() override
    {
        AutoSaveEndToEnd::TearDown();
        ZTSetCaptureServices(nullptr);
    }
    DeepMemoryServices services;
};

// The board must not capture again while a deep record is written, or the file would mix two
// captures; the other channel's display keeps fetching meanwhile.
TEST_F(DeepAutoSave, EveryFileHoldsTheWholeCaptureItsFetchSaw)
{
    constexpr int64_t kDeepLength = 64 * 1024;
    constexpr uint32_t kRecords = 12;
    OpenSystem(kBoard, kPre, kDeepLength, Geometry{256, -kPre * kPeriod, kDeepLength * kPeriod});
    ASSERT_FALSE(HasFatalFailure());
    Show();
    ASSERT_FALSE(HasFatalFailure());
    ChannelAutoSaveInfo settings(nullptr);
    settings.SetPath(dir.path().string());
    settings.SetPrefix("AS");
    settings.SetRecords(kRecords);
    Channel(1)->StartAutoSave(settings);
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return !Channel(1)->IsAutoSaving(); }, 300000));
    system->StopCapture();
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
    EXPECT_TRUE(Channel(1)->IsDeepMemory());
    EXPECT_EQ(Channel(1)->GetAutoSaveInfo()->GetLastStatus(), ChannelAutoSaveInfo::kStatusDone);
    ASSERT_EQ(Count(Folder(1)), kRecords);
    EXPECT_EQ(Count(Folder(2)), 0);
    const auto captures = static_cast<int64_t>(Captures());
    int64_t last = -1;
    for (uint32_t k = 0; k < kRecords; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "AS%04u01.sig", k);
        const int64_t c = CaptureInFile(Folder(1) / name, 1, captures, kDeepLength, kPre);
        ASSERT_GE(c, 0) << "file " << k << " holds no whole capture";
        EXPECT_GT(c, last) << "file " << k << " repeats a capture";
        last = c;
    }
}

} // namespace
