// Playback channels over sets of numbered signal files: counting flat short-name sets and long-name
// sub-folder trees, the records of a set read across its files, file switching and its failures
// (missing, foreign, damaged and special files), and the settings round trip through a setup file.
#include "memory_storage.h"
#include "model_doubles.h"
#include "restore_recorder.h"
#include "setup_text.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/create.h"
#include "com/unknown.h"
#include "engine/IDirectVornBuffer.h"
#include "model/SettingLayout.h"
#include "model/SettingValue.h"
#include "model/SetupConfiguration.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTMultiFileChannel.h"
#include "model/ZTSystem.h"
#include "testkit/testkit.h"
#include "vornbuffer.h"
#include "vornids.h"
#include "win/wait.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSamples = 100;
// Samples before time zero. With 10 ns per sample, a 100-sample record runs from -10 * 1e-8 to 90
// * 1e-8 seconds.
constexpr int kPre = 10;

// The code of sample i of record r of file f of a set: every sample of the set is distinct.
int32_t CodeAt(int file, int record, int i) { return file * 1000 + record * 100 + i; }

// A signal file of `records` records of `samples` codes from CodeAt(file, ...).
void WriteSetFile(const fs::path& path, int file, int records, int samples = kSamples)
{
    zt::com::ComPtr<IVornBuffer> data;
    // A failed ASSERT in this helper leaves the helper, not the test that called it; the test goes
    // on and fails later on its counts or reads.
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, data.putVoid()),
              S_OK);
    // Type, records and size are set before the data pointer is fetched, since the loop below
    // writes records * samples 32-bit codes through it.
    ASSERT_EQ(data->put_Type(dtInt32), S_OK);
    ASSERT_EQ(data->put_Records(records), S_OK);
    ASSERT_EQ(data->put_Size(samples), S_OK);
    data->put_Start(-kPre * 1e-8);
    data->put_Finish((samples - kPre) * 1e-8);
    data->put_Resolution(32768);
    data->put_SampleBits(16);
    std::intptr_t p = 0;
    data->get_BaseData(&p);
    ASSERT_NE(p, 0);
    // Records lie one after another without padding: with 100 samples, sample 5 of record 2 is
    // element 205, and in file 3 it holds 3205.
    for (int r = 0; r < records; ++r)
        for (int i = 0; i < samples; ++i)
            reinterpret_cast<int32_t*>(p)[r * samples + i] = CodeAt(file, r, i);
    // Creates the sub-folders on the way, so callers can name a file in a tree that does not exist
    // yet. An existing file of that name is replaced, which the failure tests use.
    fs::create_directories(path.parent_path());
    ASSERT_EQ(data->SaveAs(zt::com::bstrFromPath(path.string())->get()), S_OK);
}

// Pads the number to four digits: ("AS", 3, "03.sig") gives "AS000303.sig", where 0003 is the file
// number and 03 belongs to the fixed rest.
std::string ShortName(const char* prefix, int number, const char* rest)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%s", prefix, number, rest);
    return name;
}

// Services that give channels a property bar, so that a system takes them.
class PlaybackServices : public RestoreRecorder {
public:
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel*) override
    {
        return std::make_unique<RecordingChannelBar>(bars);
    }
    // Shared by the bars made here, so the log outlives any channel that owns one.
    std::shared_ptr<RecordingChannelBar::Log> bars = std::make_shared<RecordingChannelBar::Log>();
};

// Shared ground of the playback tests: a temporary folder for the set files, the services, and a
// system that only the settings tests create. TearDown drops the system, with the channels
// restored into it, while the services and the folder still exist.
class PlaybackTest : public ::testing::Test {
protected:
    void TearDown() override { system.reset(); }

    // A flat set of auto-save short names "AS<nnnn>03.sig" in the channel's folder.
    fs::path WriteFlatSet(int files, int records)
    {
        const fs::path folder = dir / "DATE_TIME_CH03";
        for (int f = 0; f < files; ++f)
            WriteSetFile(folder / ShortName("AS", f, "03.sig"), f, records);
        return folder;
    }
    // Names file 0 as the initial file whether or not it exists, so the same helper also builds
    // channels over empty and missing folders.
    std::unique_ptr<ZTChannel83DosFlat> Flat(const fs::path& folder, const std::string& mask = "AS*03.sig")
    {
        return std::make_unique<ZTChannel83DosFlat>(nullptr, (folder / ShortName("AS", 0, "03.sig")).string(), mask,
                                                    folder.string());
    }

    // Reads one code the way a trace does: the buffer held shared around the call.
    static HRESULT Read(ZtChannelMultiFileAb& ch, int record, int64_t index, int* value)
    {
        // A refused lock answers E_UNEXPECTED, which keeps it apart from the E_FAIL that tests
        // expect for a record whose file cannot be loaded.
        if (!ch.LockAndGetInfo(ZTChannel::kLockShared))
            return E_UNEXPECTED;
        const HRESULT hr = ch.GetSample(record, index, value);
        ch.UnlockBuffer(ZTChannel::kLockShared);
        return hr;
    }
    // True when every sample of `record` is that of record `local` of file `file`.
    static bool RecordIs(ZtChannelMultiFileAb& ch, int record, int file, int local)
    {
        // Compares all samples, not just the first, so a buffer that mixes two files is noticed.
        // It ends at the first failed read or wrong code.
        for (int i = 0; i < kSamples; ++i) {
            int v = 0;
            if (FAILED(Read(ch, record, i, &v)) || v != CodeAt(file, local, i))
                return false;
        }
        return true;
    }

    PlaybackServices shell;
    zt::testkit::TempDir dir{"playback"};
    std::unique_ptr<ZTSystem> system;
};

// ---- counting --------------------------------------------------------------------------------------

TEST_F(PlaybackTest, AFlatSetCountsItsConsecutiveFilesFromZero)
{
    struct Case {
        const char* name;
        std::vector<int> numbers;
        std::vector<std::string> strays;
        int count;
    };
    // Numbers 0 to 41 without 17: the run from zero is 0 to 16, hence the expected 17 although 41
    // files exist.
    std::vector<int> gap;
    for (int i = 0; i < 42; ++i)
        if (i != 17)
            gap.push_back(i);
    const Case cases[] = {
        {"0000 to 0041 without 0017", gap, {}, 17},
        {"from 0001", {1, 2, 3, 4}, {}, 0},
        {"strays beside 0000-0004", {0, 1, 2, 3, 4}, {"AS0003.tmp", "ASxy03.sig", "AS000503.sig.bak"}, 5},
    };
    // Gives each case a folder of its own, so files of one case cannot add to the count of the
    // next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / ("set" + std::to_string(n++));
        fs::create_directories(folder);
        // One letter is enough as content: the count is expected to go by the names and not to
        // open the files as signal data.
        for (int number : c.numbers)
            std::ofstream(folder / ShortName("AS", number, "03.sig")) << "x";
        // The .bak stray carries 0005, the very number that would continue 0000-0004; a match that
        // overlooked the extra ending would count 6.
        for (const std::string& stray : c.strays)
            std::ofstream(folder / stray) << "x";
        EXPECT_EQ(CountNumberedFiles((folder / "AS*03.sig").string()), c.count);
    }
}

TEST_F(PlaybackTest, ALongNameTreeCountsAcrossItsConsecutiveSubFolders)
{
    // Five records, two files per sub-folder, as auto-save writes them with long names.
    const fs::path channel = dir / "DATE_TIME_CH01";
    // (n - 1) / 2 + 1 puts files 1 and 2 into Folder.00001, 3 and 4 into Folder.00002, and 5 alone
    // into Folder.00003. File numbers start at 1 but codes at file 0, hence n - 1 in the write.
    for (int n = 1; n <= 5; ++n) {
        char sub[32];
        std::snprintf(sub, sizeof sub, "Folder.%05d", (n - 1) / 2 + 1);
        WriteSetFile(channel / sub / ("AS_CH01-" + std::to_string(n) + ".sig"), n - 1, 1);
    }
    // Names that are none of the set's: no number, no dash, another extension, a folder.
    std::ofstream(channel / "Folder.00003" / "AS_CH01-x.sig") << "x";
    std::ofstream(channel / "Folder.00003" / "readme.sig") << "x";
    std::ofstream(channel / "Folder.00003" / "AS_CH01-9.sig.tmp") << "x";
    // The name fits the set fully; only its being a folder rules it out.
    fs::create_directories(channel / "Folder.00003" / "AS_CH01-8.sig");

    ZTChannelLongNameTree offered(channel.string());
    EXPECT_EQ(offered.GetBuffer(), nullptr); // nothing loaded
    EXPECT_EQ(offered.GetFileCount(), 5);
    EXPECT_EQ(offered.GetFolderCount(), 3);
    std::string first, fourth;
    // The index counts from 0 across the sub-folders, so index 3 is file number 4. The last
    // argument true asks for the full path, false for the bare name.
    offered.GetFileName(&first, 0, true);
    EXPECT_EQ(first, (channel / "Folder.00001" / "AS_CH01-1.sig").string());
    offered.GetFileName(&fourth, 3, true);
    EXPECT_EQ(fourth, (channel / "Folder.00002" / "AS_CH01-4.sig").string());
    std::string beyond;
    // Index 5 is one past the end of five files and must give an empty name instead of a made-up
    // one.
    offered.GetFileName(&beyond, 5, true);
    EXPECT_EQ(beyond, "");

    // This form of the constructor takes the first file as well and plays the set, while the one
    // with just a folder counted it without loading.
    ZTChannelLongNameTree played(nullptr, channel.string(), first);
    ASSERT_EQ(played.GetRecordCount(), 5);
    for (int r = 0; r < 5; ++r)
        EXPECT_TRUE(RecordIs(played, r, r, 0)) << "record " << r;

    // A gap in the sub-folders ends the set after the first.
    fs::rename(channel / "Folder.00002", channel / "Folder.00004");
    // Folder.00003 and Folder.00004 still hold files, but neither is reached once 00002 is absent:
    // the two files of Folder.00001 remain. A new object is built because the count is wanted for
    // the changed tree.
    ZTChannelLongNameTree cut(channel.string());
    EXPECT_EQ(cut.GetFolderCount(), 1);
    EXPECT_EQ(cut.GetFileCount(), 2);
}

TEST_F(PlaybackTest, TheFirstFileFixesTheNumberWidthOfTheWholeSet)
{
    const fs::path sub = dir / "seq_CH01" / "Folder.00001";
    for (int n = 1; n <= 3; ++n)
        WriteSetFile(sub / ShortName("AS_CH01-", n, ".sig"), n - 1, 1);
    // The numbers here are 0001 to 0003, where the test before used 1 to 5. The name asked for at
    // index 2 must come out as 0003, not 3.
    ZTChannelLongNameTree set((dir / "seq_CH01").string());
    ASSERT_EQ(set.GetFileCount(), 3);
    std::string name;
    set.GetFileName(&name, 2, false);
    EXPECT_EQ(name, "AS_CH01-0003.sig");
    std::string first;
    set.GetFileName(&first, 0, true);
    // Gives the sub-folder itself as the path, not its parent as above; the set must still be
    // found with all three files.
    ZTChannelLongNameTree played(nullptr, sub.string(), first);
    ASSERT_EQ(played.GetRecordCount(), 3);
    EXPECT_TRUE(RecordIs(played, 2, 2, 0));
}

TEST_F(PlaybackTest, LoopsAndSpecialFilesInATreeNeitherHangNorCount)
{
    const fs::path channel = dir / "loop_CH01";
    WriteSetFile(channel / "Folder.00001" / "AA-0001.sig", 0, 1);
    // A symlink loop where the next sub-folder would be, and a FIFO with a set's name.
    fs::create_directory_symlink(channel / "Folder.00002", channel / "Folder.00002");
    // Opening a FIFO for reading blocks until a writer comes, so a count or load that simply
    // opened it would hang the test. Its number 0002 would continue the set, so it must also stay
    // out of the count.
    ASSERT_EQ(::mkfifo((channel / "Folder.00001" / "AA-0002.sig").c_str(), 0600), 0);
    ZTChannelLongNameTree set(channel.string());
    EXPECT_EQ(set.GetFolderCount(), 1);
    EXPECT_EQ(set.GetFileCount(), 1);
}

// ---- playing ---------------------------------------------------------------------------------------

TEST_F(PlaybackTest, AFlatSetPlaysEveryRecordFromItsFileAndLoadsEachFileOnce)
{
    const fs::path folder = WriteFlatSet(6, 3);
    // The second mask differs from the files on disk in the case of its extension and must find
    // the same set, also on a file system that tells case apart.
    for (const char* mask : {"AS*03.sig", "AS*03.Sig"}) {
        SCOPED_TRACE(mask);
        auto ch = Flat(folder, mask);
        ASSERT_EQ(ch->GetKind(), ZTChannel::kKindAutoSavePlayback);
        ASSERT_EQ(ch->GetFileCount(), 6);
        ASSERT_EQ(ch->GetRecordsPerFile(), 3);
        // 6 files of 3 records give 18. Record r lies in file r / 3 at local record r % 3, so
        // record 7 is record 1 of file 2.
        EXPECT_EQ(ch->GetRecordCount(), 18);

        // Records 0 to 2 come from file 0, without any load.
        EXPECT_TRUE(RecordIs(*ch, 2, 0, 2));
        EXPECT_EQ(ch->GetLoadCount(), 0u);
        // Record 3 loads file 1; two reads in it load it once.
        EXPECT_TRUE(RecordIs(*ch, 3, 1, 0));
        EXPECT_TRUE(RecordIs(*ch, 5, 1, 2));
        EXPECT_EQ(ch->GetLoadCount(), 1u);
        EXPECT_EQ(ch->GetLoadedFileIndex(), 1);
        for (int r = 0; r < 18; ++r)
            EXPECT_TRUE(RecordIs(*ch, r, r / 3, r % 3)) << "record " << r;

        // Record -1: positions over the whole set; 2.5 record lengths is record 2 at half a length.
        int v = 0;
        // Index 250 over records of 100 samples is sample 50 of record 2, which lies in file 0:
        // code 250.
        ASSERT_EQ(Read(*ch, -1, 2 * kSamples + kSamples / 2, &v), S_OK);
        EXPECT_EQ(v, CodeAt(0, 2, kSamples / 2));
        // The lock is taken by hand here, as the range calls do not go through Read, and one hold
        // covers both.
        ASSERT_TRUE(ch->LockAndGetInfo(ZTChannel::kLockShared));
        int lo = 0, hi = 0, mean = 0;
        EXPECT_EQ(ch->GetMinMax(7, 10, 19, &lo, &hi), S_OK);
        EXPECT_EQ(ch->GetMean(7, 10, 19, &mean), S_OK);
        ch->UnlockBuffer(ZTChannel::kLockShared);
        EXPECT_EQ(lo, CodeAt(2, 1, 10));
        EXPECT_EQ(hi, CodeAt(2, 1, 19));
        // Samples 10 to 19 of record 7 hold 2110 to 2119. Their mean is 2114.5, and the expected
        // answer is 2114, without the half.
        EXPECT_EQ(mean, CodeAt(2, 1, 14));

        // The record player's steps, looping round.
        for (int step = 0; step < 20; ++step) {
            // Steps of 4 modulo 18 give 0, 4, 8, 12, 16, 2 and so on: most steps change the file,
            // and the wrap from 16 to 2 goes backwards.
            const int r = (step * 4) % 18;
            ch->SetCurrentRecord(r, 0);
            EXPECT_EQ(ch->GetPlaybackRecord(), r);
            EXPECT_EQ(ch->GetLoadedFileIndex(), r / 3);
            EXPECT_TRUE(RecordIs(*ch, r, r / 3, r % 3));
        }
        // The name follows the loaded file. The last step is 19 * 4 % 18 = 4, which leaves file 1
        // loaded.
        EXPECT_EQ(ch->GetFileName(), (folder / ShortName("AS", ch->GetLoadedFileIndex(), "03.sig")).string());
    }
}

TEST_F(PlaybackTest, ARecordWhoseFileCannotBeLoadedAnswersFailureAndKeepsTheLoadedFile)
{
    const fs::path folder = WriteFlatSet(6, 3);
    auto ch = Flat(folder);
    ASSERT_EQ(ch->GetRecordCount(), 18);
    // The files are spoiled after the channel has counted them, so the set still has 18 records
    // and the failure shows up at the load.
    fs::remove(folder / ShortName("AS", 2, "03.sig"));
    // File 3 of another record length, file 4 no signal file, file 5 a FIFO.
    WriteSetFile(folder / ShortName("AS", 3, "03.sig"), 3, 3, kSamples / 2);
    std::ofstream(folder / ShortName("AS", 4, "03.sig"), std::ios::trunc) << "not a signal file";
    fs::remove(folder / ShortName("AS", 5, "03.sig"));
    ASSERT_EQ(::mkfifo((folder / ShortName("AS", 5, "03.sig")).c_str(), 0600), 0);

    // Loads file 1, the file that must survive all the failed loads below.
    ASSERT_TRUE(RecordIs(*ch, 4, 1, 1));
    int v = 0;
    // 6 and 8 need the missing file 2, 9 the file of 50-sample records, 12 the text file and 15
    // the FIFO. 18 and 1000 lie past the end, and -2 is below -1, the index that stands for the
    // whole set.
    for (int r : {6, 8, 9, 12, 15, 18, 1000, -2}) {
        EXPECT_EQ(Read(*ch, r, 0, &v), E_FAIL) << "record " << r;
        EXPECT_EQ(ch->GetLoadedFileIndex(), 1) << "record " << r;
    }
    EXPECT_TRUE(RecordIs(*ch, 4, 1, 1));

    ch->SetCurrentRecord(7, 0);
    // The playback position moves to 7 even though file 2 cannot be loaded. Position and loaded
    // file may therefore disagree, and a read at that position fails instead of giving codes of
    // file 1.
    EXPECT_EQ(ch->GetPlaybackRecord(), 7);
    EXPECT_EQ(ch->GetLoadedFileIndex(), 1);
    EXPECT_EQ(Read(*ch, 7, 0, &v), E_FAIL);
    EXPECT_EQ(ch->GetFileName(), (folder / ShortName("AS", 1, "03.sig")).string());
    // Back on a file that is there.
    ch->SetCurrentRecord(0, 0);
    EXPECT_EQ(ch->GetLoadedFileIndex(), 0);
    EXPECT_TRUE(RecordIs(*ch, 0, 0, 0));
}

TEST_F(PlaybackTest, OnlyTheLastFileMayHoldTheShorterRestOfASplitRecord)
{
    const fs::path sub = dir / "split" / "Folder.00001";
    WriteSetFile(sub / "AA-1.sig", 0, 1);
    WriteSetFile(sub / "AA-2.sig", 1, 1);
    // The first file sets the record length of 100; this last one holds the remaining 60 samples.
    WriteSetFile(sub / "AA-3.sig", 2, 1, 60);
    ZTChannelLongNameTree set(nullptr, (dir / "split").string(), (sub / "AA-1.sig").string());
    ASSERT_EQ(set.GetRecordCount(), 3);
    int v = 0;
    ASSERT_EQ(Read(set, 2, 59, &v), S_OK);
    EXPECT_EQ(v, CodeAt(2, 0, 59));
    // A trace that kept the longer record's length reads the short record's last sample.
    ASSERT_EQ(Read(set, 2, kSamples - 1, &v), S_OK);
    EXPECT_EQ(v, CodeAt(2, 0, 59));
    // Also brings file 0 back into the buffer, so the reads below have to load files 1 and 2 anew
    // and meet the rewritten ones.
    EXPECT_TRUE(RecordIs(set, 0, 0, 0));

    // Shorter but not last, or longer: refused.
    WriteSetFile(sub / "AA-2.sig", 1, 1, 60);
    EXPECT_EQ(Read(set, 1, 0, &v), E_FAIL);
    // The last file may be shorter but not longer: 200 samples against 100 are refused too.
    WriteSetFile(sub / "AA-3.sig", 2, 1, 2 * kSamples);
    EXPECT_EQ(Read(set, 2, 0, &v), E_FAIL);
    // After both refusals file 0 is still the loaded one.
    EXPECT_EQ(set.GetLoadedFileIndex(), 0);
}

TEST_F(PlaybackTest, AnEmptyOrMissingSetHasNoRecords)
{
    fs::create_directories(dir / "empty");
    for (const fs::path& folder : {dir / "empty", dir / "missing"}) {
        SCOPED_TRACE(folder.string());
        auto flat = Flat(folder);
        EXPECT_EQ(flat->GetFileCount(), 0);
        EXPECT_EQ(flat->GetRecordCount(), 0);
        int v = 0;
        // Calls GetSample directly, so the failure is that of the sample call and not the one Read
        // gives for a refused lock.
        EXPECT_EQ(flat->GetSample(0, 0, &v), E_FAIL);
        // There is nothing to check afterwards; the step on a set without files just has to
        // return.
        flat->SetCurrentRecord(0, 0);
        ZTChannelLongNameTree tree(folder.string());
        EXPECT_EQ(tree.GetFileCount(), 0);
        std::string first;
        tree.GetFileName(&first, 0, true);
        EXPECT_EQ(first, "");
    }
}

TEST_F(PlaybackTest, StepsAcrossFilesWhileAMathChannelComputesOnItNeitherDeadlockNorMixFiles)
{
    const fs::path folder = WriteFlatSet(6, 2);
    auto ch = Flat(folder);
    ASSERT_EQ(ch->GetRecordCount(), 12);
    // Opcode 5 takes one source; its worker holds the playback buffer shared while it computes.
    auto math = std::make_unique<ZTChannel>(ch.get(), nullptr, 5, nullptr);
    // A raw pointer into the math channel, good only until math.reset() at the end.
    IDirectVornBuffer* mathBuffer = math->GetBuffer();
    ASSERT_NE(mathBuffer, nullptr);

    int switched = 0;
    for (int step = 0; step < 400; ++step) {
        // Steps of 5 modulo 12 visit all twelve records, and r / 2 runs 0, 2, 5, 1, 4, 0, 3 and so
        // on, so each step asks for another file than the step before.
        const int r = (step * 5) % 12;
        const int was = ch->GetLoadedFileIndex();
        // The request goes out before the step, so that the worker can be holding the buffer just
        // when the file is to be switched.
        mathBuffer->Request(step + 1); // computes on its worker, the playback buffer held shared
        ch->SetCurrentRecord(r, 0);
        const int now = ch->GetLoadedFileIndex();
        // Both outcomes are accepted, since timing decides: the switch went through, or the old
        // file stayed. Any third file would be an error.
        ASSERT_TRUE(now == r / 2 || now == was) << "step " << step;
        switched += now == r / 2 && now != was;
        int v = 0;
        const HRESULT hr = Read(*ch, r, 3, &v);
        // After a switch the code must come from the new file; without one the read must fail, as
        // a success would mean codes of the wrong file.
        if (now == r / 2) {
            ASSERT_EQ(hr, S_OK) << "step " << step;
            EXPECT_EQ(v, CodeAt(r / 2, r % 2, 3)) << "step " << step;
        } else {
            EXPECT_EQ(hr, E_FAIL) << "step " << step;
        }
    }
    // Without this the loop would also pass if no step ever switched a file.
    EXPECT_GT(switched, 0);
    // The math channel went on computing over the playback channel.
    EXPECT_TRUE(zt::win::waitOne(mathBuffer->Request(1000), 60000).isObject(0));
    // The math channel computes on ch through a plain pointer, so it has to go first.
    math.reset();
}

// ---- settings ----------------------------------------------------------------------------------------

class PlaybackSettingsTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
    }

    std::string Save(ZTChannel* ch)
    {
        const fs::path path = dir / "setup.ini";
        // Starts without a file, so nothing of an earlier save can end up in the returned text.
        fs::remove(path);
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        // The node hangs below the configuration's root, so what the channel saves into it is
        // written by cfg.Save().
        ch->SaveSettings(0, new ZTCompositeSettingValue("System 00", cfg.GetRoot()));
        EXPECT_TRUE(cfg.Save());
        // Binary mode keeps the \r\n line ends that the tests search for.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Restores channel slot 0 of the text through the channel restore.
    int Restore(const std::string& text)
    {
        const fs::path path = dir / "restore.ini";
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before the configuration loads it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << Signed(text);
        ZTSetupConfiguration cfg(path.string(), zt::layout::kRootApplication);
        auto* node = new ZTCompositeSettingValue("System 00", cfg.GetRoot());
        // Declares the slot's settings before Load, which then has nodes to fill.
        ZTChannel::DeclareSettings(node, 0);
        EXPECT_TRUE(cfg.Load());
        return ZTChannel::RestoreFromSlot(0, node, system.get());
    }

    ZtChannelMultiFileAb* Restored()
    {
        // Null unless the system holds exactly one channel and it is a multi-file one. The system
        // keeps the channel, so callers must not delete it.
        return system->GetChannelCount() == 1 ? dynamic_cast<ZtChannelMultiFileAb*>(system->GetChannelAt(0))
                                              : nullptr;
    }

    static std::string Section(const std::string& body)
    {
        return "[Application\\System 00\\Channel 00]\r\n" + body;
    }
};

TEST_F(PlaybackSettingsTest, AFlatSetRestoresWithFileZeroAtRecordZeroAndSavingLoadsNothing)
{
    const fs::path folder = WriteFlatSet(4, 1);
    auto ch = Flat(folder);
    // 12 differs from slot 0, so finding it after the restore shows that the number came from the
    // text.
    ASSERT_TRUE(ch->SetNumber(12));
    ch->SetCurrentRecord(2, 0);
    // Taken after the step to record 2, which loaded file 2. Saving has to name file 0 without
    // loading it, so both the count and the loaded file must stay.
    const uint64_t loads = ch->GetLoadCount();
    const std::string text = Save(ch.get());
    EXPECT_EQ(ch->GetLoadCount(), loads);
    EXPECT_EQ(ch->GetLoadedFileIndex(), 2);
    EXPECT_NE(text.find("Type=6\r\n"), std::string::npos);
    // File number 0000 followed by 03, although file 2 is loaded: the saved name is that of the
    // set's first file.
    EXPECT_NE(text.find("InitialName=" + (folder / "AS000003.sig").string() + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("AsPath=" + folder.string() + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Mask=AS*03.sig\r\n"), std::string::npos) << text;

    ASSERT_EQ(Restore(text), ZTChannel::kRestored);
    ZtChannelMultiFileAb* back = Restored();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetKind(), ZTChannel::kKindAutoSavePlayback);
    EXPECT_EQ(back->GetNumber(), 12);
    EXPECT_EQ(back->GetRecordCount(), 4);
    // The restored channel starts on file 0; the position at record 2 is not carried over.
    EXPECT_TRUE(RecordIs(*back, 0, 0, 0));
    EXPECT_TRUE(RecordIs(*back, 3, 3, 0));
}

TEST_F(PlaybackSettingsTest, WindowsPathsOfAnOldSetupRestore)
{
    const fs::path folder = WriteFlatSet(2, 1);
    std::string windowsFolder = folder.string();
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    // Three things differ from the files on disk: backslashes, a trailing separator on AsPath, and
    // .Sig for .sig.
    ASSERT_EQ(Restore(Section("Name=5\r\nType=6\r\nInitialName=" + windowsFolder + "\\AS000003.Sig\r\nAsPath=" +
                              windowsFolder + "\\\r\nMask=AS*03.Sig\r\n")),
              ZTChannel::kRestored);
    ASSERT_NE(Restored(), nullptr);
    EXPECT_EQ(Restored()->GetRecordCount(), 2);
    EXPECT_TRUE(RecordIs(*Restored(), 1, 1, 0));
}

TEST_F(PlaybackSettingsTest, RestoreResults)
{
    const fs::path folder = WriteFlatSet(2, 1);
    const fs::path late = dir / "late";
    // Numbers 1 to 3 without a 0, so the flat set counts as empty and its restore fails.
    for (int f = 1; f <= 3; ++f)
        WriteSetFile(late / ShortName("AS", f, "03.sig"), f, 1);
    using Keys = std::vector<std::pair<const char*, std::string>>;
    struct Row {
        const char* name;
        int16_t type;
        Keys keys;
        int16_t result;
    };
    const std::string f = folder.string();
    const std::string l = late.string();
    const Row rows[] = {
        {"without Mask", 6, {{"InitialName", f + "/AS000003.sig"}, {"AsPath", f}}, ZTChannel::kRestoreKeyMissing},
        // The settings read an empty text as an absent key.
        {"empty Mask", 6, {{"InitialName", f + "/AS000003.sig"}, {"AsPath", f}, {"Mask", ""}},
         ZTChannel::kRestoreKeyMissing},
        // A path of blanks is no path: no channel.
        {"blank AsPath", 6, {{"InitialName", f + "/AS000003.sig"}, {"AsPath", " "}, {"Mask", "AS*03.sig"}},
         ZTChannel::kRestored},
        {"a set from 0001", 6, {{"InitialName", l + "/AS000103.sig"}, {"AsPath", l}, {"Mask", "AS*03.sig"}},
         ZTChannel::kRestoreFailed},
        {"a missing set", 6, {{"InitialName", "/nowhere/AS000003.sig"}, {"AsPath", "/nowhere"}, {"Mask", "AS*03.sig"}},
         ZTChannel::kRestoreFailed},
        {"without Seperator", 8, {{"SplitPath", f}}, ZTChannel::kRestoreKeyMissing},
        {"empty SplitPath", 8, {{"SplitPath", ""}, {"Seperator", "."}}, ZTChannel::kRestoreKeyMissing},
        {"blank SplitPath", 8, {{"SplitPath", " "}, {"Seperator", "."}}, ZTChannel::kRestored},
        {"a folder without a set", 8, {{"SplitPath", f}, {"Seperator", "."}}, ZTChannel::kRestoreFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
            MemoryStorage storage;
        {
            // The saved tree lives in this inner scope and is gone before the load, so the restore
            // gets its values from the storage alone.
            ZTCompositeSettingValue saved("System 00");
            auto* channel = new ZTCompositeSettingValue("Channel 00", &saved);
            for (const auto& [key, value] : row.keys)
                (new ZTStringSettingValue(channel, key))->SetString(&value);
            saved.Save(&storage);
        }
        ZTCompositeSettingValue root("System 00");
        ZTChannel::DeclareSettings(&root, 0);
        // DeclareSettings has put the node of slot 0 first below the root; it is the node that the
        // channel classes restore from.
        auto* node = dynamic_cast<ZTCompositeSettingValue*>(root.GetItemAt(0));
        ASSERT_NE(node, nullptr);
        node->Load(&storage);
        ZTChannel* made = nullptr;
        // Calls the class's own restore, not RestoreFromSlot, so the rows need no Type or Name
        // key.
        const int16_t result = row.type == 6
                                   ? ZTChannel83DosFlat::RestoreFromSettings(node, system.get(), &made)
                                   : ZTChannelLongNameTree::RestoreFromSettings(node, system.get(), &made);
        EXPECT_EQ(result, row.result);
        // Holds for the rows answering kRestored as well: a blank path counts as done, yet gives
        // no channel and leaves the system empty.
        EXPECT_EQ(made, nullptr);
        EXPECT_EQ(system->GetChannelCount(), 0);
    }
}

TEST_F(PlaybackSettingsTest, ALongNameTreeRoundTripsThroughItsSplitPath)
{
    const fs::path channel = dir / "DATE_TIME_CH02";
    // Four files of two records, two files per sub-folder, make 8 records over Folder.00001 and
    // Folder.00002.
    for (int n = 1; n <= 4; ++n) {
        char sub[32];
        std::snprintf(sub, sizeof sub, "Folder.%05d", (n - 1) / 2 + 1);
        WriteSetFile(channel / sub / ShortName("AS_CH02-", n, ".sig"), n - 1, 2);
    }
    ZTChannelLongNameTree offered(channel.string());
    std::string first;
    offered.GetFileName(&first, 0, true);
    ZTChannelLongNameTree ch(nullptr, channel.string(), first);
    ASSERT_TRUE(ch.SetNumber(7));
    ASSERT_EQ(ch.GetRecordCount(), 8);
    // Record 6 is the first of file 3, in the second sub-folder, so the save happens away from the
    // start of the set.
    ch.SetCurrentRecord(6, 0);
    const std::string text = Save(&ch);
    EXPECT_NE(text.find("Type=8\r\n"), std::string::npos);
    EXPECT_NE(text.find("SplitPath="), std::string::npos);
    // The key is spelled this way in the setup text; a restore without it answers
    // kRestoreKeyMissing, as the table above shows.
    EXPECT_NE(text.find("Seperator=.\r\n"), std::string::npos);

    ASSERT_EQ(Restore(text), ZTChannel::kRestored);
    ZtChannelMultiFileAb* back = Restored();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetKind(), ZTChannel::kKindSplitFilePlayback);
    EXPECT_EQ(back->GetNumber(), 7);
    ASSERT_EQ(back->GetRecordCount(), 8);
    // Reads across both sub-folders: record 5 is record 1 of file 2, the first file in
    // Folder.00002.
    for (int r = 0; r < 8; ++r)
        EXPECT_TRUE(RecordIs(*back, r, r / 2, r % 2)) << "record " << r;
}

} // namespace
