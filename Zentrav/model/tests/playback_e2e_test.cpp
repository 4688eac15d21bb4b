// Playback of what auto-save wrote, end to end: a simulated board in continuous capture auto-saves
// Ch 02 with short names and with long names in sub-folders; the playback channels over those sets
// give every saved capture back as a record, in capture order, and a display paints a record of
// the set exactly as it paints the same file opened on its own.
// Before Qt, which takes the word "slots" that the data-object headers use.
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"

#include <QCoreApplication>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/ChannelAutoSaveInfo.h"
#include "model/ZTChannel.h"
#include "model/ZTMultiFileChannel.h"
#include "model/ZTSystem.h"
#include "testkit/testkit.h"
#include "ui/application.h"

#include "board_system_fixture.h"

namespace fs = std::filesystem;
using namespace trace_display;
using namespace pattern_capture;

namespace {

const std::string kBoard = PatternBoard("Sim1793 playback board");

class PlaybackEndToEnd : public BoardSystemFixture {
protected:
    void TearDown() override
    {
        if (system)
            system->StopCapture();
        BoardSystemFixture::TearDown();
    }

    // Starts auto-saving Ch 02 (two files per sub-folder with long names) on a board in continuous
    // capture.
    void StartSequence(uint32_t records, bool longNames)
    {
        OpenSystem(kBoard, kPre, kLength, kView);
        ASSERT_FALSE(HasFatalFailure());
        Show();
        ASSERT_FALSE(HasFatalFailure());
        ChannelAutoSaveInfo settings(nullptr);
        settings.SetPath(dir.path().string());
        settings.SetPrefix("AS");
        settings.SetRecords(records);
        settings.SetLongFileNames(longNames);
        settings.SetFilesPerSubFolder(2);
        card->GetChannel(1)->StartAutoSave(settings);
        system->StartContinuous();
    }

    // Auto-saves `records` captures of Ch 02 and stops the board once the sequence ended.
    void Record(uint32_t records, bool longNames)
    {
        StartSequence(records, longNames);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(PumpUntil([&] { return !card->GetChannel(1)->IsAutoSaving(); }, 120000));
        system->StopCapture();
        ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
        ASSERT_EQ(card->GetChannel(1)->GetAutoSaveInfo()->GetLastStatus(), ChannelAutoSaveInfo::kStatusDone);
    }

    // The capture that record r of the channel holds; -1 when it is none of the board's whole.
    int64_t CaptureOf(ZtChannelMultiFileAb& ch, int r)
    {
        const auto captures = static_cast<int64_t>(DrevikSimCaptureCount(handle));
        if (!ch.LockAndGetInfo(ZTChannel::kLockShared))
            return -1;
        int64_t found = -1;
        for (int64_t k = 0; k < captures && found < 0; ++k) {
            bool all = ch.GetSamplesPerRecord() == kLength;
            for (int64_t i = 0; i < kLength && all; ++i) {
                int v = 0;
                all = SUCCEEDED(ch.GetSample(r, i, &v)) && v == PatternCode(2, k, i);
            }
            if (all)
                found = k;
        }
        ch.UnlockBuffer(ZTChannel::kLockShared);
        return found;
    }

    // Every record holds a whole capture of the board, in capture order. (Whether the sequence
    // saved every capture is auto-save's own concern; under load it may not.)
    void ExpectCapturesInOrder(ZtChannelMultiFileAb& ch)
    {
        int64_t previous = -1;
        for (int r = 0; r < ch.GetRecordCount(); ++r) {
            const int64_t capture = CaptureOf(ch, r);
            ASSERT_GE(capture, 0) << "record " << r << " holds no capture";
            EXPECT_GT(capture, previous) << "record " << r;
            previous = capture;
        }
    }

    fs::path Folder() const { return dir.path() / "DATE_TIME_CH02"; }

    zt::testkit::TempDir dir{"playback-e2e"};
};

TEST_F(PlaybackEndToEnd, ShortNamesPlayEveryCaptureAndADisplayPaintsTheSelectedRecordsFile)
{
    Record(6, false);
    ASSERT_FALSE(HasFatalFailure());
    for (const char* mask : {"AS*02.sig", "AS*02.Sig"}) {
        SCOPED_TRACE(mask);
        ZTChannel83DosFlat ch(system.get(), (Folder() / "AS000002.sig").string(), mask, Folder().string());
        ASSERT_EQ(ch.GetRecordCount(), 6);
        ExpectCapturesInOrder(ch);
        EXPECT_EQ(ch.GetLoadCount(), 5u);
    }

    // The set and file 4 on its own, in the display: record 4 paints as file 4's only record.
    auto* set = new ZTChannel83DosFlat(system.get(), (Folder() / "AS000002.sig").string(), "AS*02.sig",
                                       Folder().string());
    auto* file = new ZTChannel(system.get(), (Folder() / "AS000402.sig").string(), 0, 1, kPre, kLength - kPre);
    ASSERT_TRUE(system->AddChannel(set, display.get(), true));
    ASSERT_TRUE(system->AddChannel(file, display.get(), true));
    ASSERT_EQ(display->TraceCount(), 4u);
    display->TraceAt(2)->SetCurrentRecord(4);
    EXPECT_EQ(set->GetLoadedFileIndex(), 4);
    display->paints.clear();
    display->RedrawNow();
    ASSERT_TRUE(PumpUntil([&] {
        return !display->paints.empty() && !display->paints.back()[2].points.empty() &&
               !display->paints.back()[3].points.empty();
    }));
    const Paint& paint = display->paints.back();
    EXPECT_EQ(paint[2].info.recordCount, 6);
    EXPECT_EQ(paint[2].points, paint[3].points);
    // Another file's record paints differently. The paints are cleared for it: file 4's points are
    // kept apart.
    const auto fileFour = paint[3].points;
    display->TraceAt(2)->SetCurrentRecord(1);
    display->paints.clear();
    display->RedrawNow();
    ASSERT_TRUE(PumpUntil([&] { return !display->paints.empty() && !display->paints.back()[2].points.empty(); }));
    EXPECT_NE(display->paints.back()[2].points, fileFour);
}

TEST_F(PlaybackEndToEnd, LongNamesPlayAcrossTheSubFolders)
{
    Record(5, true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(fs::is_directory(Folder() / "Folder.00003"));
    ZTChannelLongNameTree offered(Folder().string());
    ASSERT_EQ(offered.GetFileCount(), 5);
    EXPECT_EQ(offered.GetFolderCount(), 3);
    std::string fourth, first;
    offered.GetFileName(&fourth, 3, true);
    EXPECT_EQ(fourth, (Folder() / "Folder.00002" / "AS_CH02-4.sig").string());
    offered.GetFileName(&first, 0, true);
    ZTChannelLongNameTree ch(system.get(), Folder().string(), first);
    ASSERT_EQ(ch.GetRecordCount(), 5);
    ExpectCapturesInOrder(ch);
}

TEST_F(PlaybackEndToEnd, AStoppedLongSequencePlaysTheFilesItWrote)
{
    StartSequence(1000, true);
    ASSERT_FALSE(HasFatalFailure());
    ZTChannel* source = card->GetChannel(1);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(Folder() / "Folder.00002" / "AS_CH02-0003.sig"); }, 120000));
    source->StopAutoSave();
    system->StopCapture();
    // A record taken before the end may still be on its way into the folder.
    ASSERT_TRUE(PumpUntil([&] { return Settled() && source->GetAutoSaveInfo()->WaitUntilNoRecordIsWritten(0); }, 60000));

    ZTChannelLongNameTree offered(Folder().string());
    const int files = offered.GetFileCount();
    ASSERT_GE(files, 3);
    std::string first, last;
    offered.GetFileName(&first, 0, true);
    EXPECT_EQ(first, (Folder() / "Folder.00001" / "AS_CH02-0001.sig").string());
    offered.GetFileName(&last, files - 1, false);
    char expected[32];
    std::snprintf(expected, sizeof expected, "AS_CH02-%04d.sig", files);
    EXPECT_EQ(last, expected);
    ZTChannelLongNameTree ch(system.get(), Folder().string(), first);
    ASSERT_EQ(ch.GetRecordCount(), files);
    ExpectCapturesInOrder(ch);
}

} // namespace
