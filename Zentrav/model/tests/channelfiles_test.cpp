// A channel reaching disk and the system's channel commands: the ASCII export byte for byte, Save
// Channel (one channel, "All", one file per record), Load Channel, Delete, Colour, New math channel
// and the channel lists the dialogs show.
#include "card_fixture.h"
#include "../../engine/tests/buffer_holder.h"
#include "signal_file.h"

#include <clocale>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "com/bstr.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "engine/ZTQuaddleWaitDialog.h"
#include "model/ZTComboList.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystem.h"
#include "testkit/testkit.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"
#include "vornbuffer.h"
#include "win/wait.h"

namespace fs = std::filesystem;
using zt::ui::RecordedCall;

namespace {

// A two-channel, one-trigger simulated board. The delete and channel-list tests count on it giving
// Ch 01 and Ch 02 at indexes 0 and 1, ahead of whatever they add themselves.
constexpr const char* kTwoChannels = R"(
[simulator]
pace = fast
[system 1]
name = "Sim1793 bench board"
channels = 2
triggers = 1
)";

// A channel buffer (base part with its data object, no worker) whose description the test writes.
class FixtureBuffer : public IDirectZentravBuffer {
public:
    // Written as a fetch writes it, under the exclusive lock.
    void Describe(const ZTBufferInfo& info)
    {
        // The wait has no time limit, so calling this while the same test keeps the buffer locked
        // elsewhere would hang instead of failing.
        Lock(kLockExclusive, zt::win::INFINITE);
        m_info = info;
        Unlock(kLockExclusive);
    }
    // Borrowed pointer: the buffer keeps ownership, so it must not be kept beyond the buffer's
    // life.
    IVornBuffer* Data() const { return m_data.get(); }
    // The buffer is being closed: its lock is refused from now on.
    void Quit() { m_quit.set(); }
};

// 2 records x 4 samples: 16 bits over 2000 mV, 100 mV DC offset, sample offset 5, average count 3,
// one sample before the trigger at 0.25 ms per sample, time stamps 1000 and 2500 of 2.5 ns.
struct Fixture {
    // Chosen to reach both ends of the 16-bit range, zero, the smallest steps either side of it
    // and one ordinary value. The second record starts at index 4, so an export of record 1 has to
    // begin with -1.
    std::vector<int32_t> samples{16384, -16384, 0, 1, -1, 32767, -32768, 100};
    std::shared_ptr<FixtureBuffer> buffer;

    // The defaults match the golden files. Other sizes serve the tests that need one record, many
    // records or a long export, and withStamps = false gives a buffer without time stamps.
    Fixture(int records = 2, int samplesPerRecord = 4, bool withStamps = true)
    {
        // The eight hand-picked samples stay whenever the product is 8, so (1, 8) holds the same
        // data as (2, 4) in one record. Other shapes are filled with 7, as with 120 x 4 = 480
        // samples, and records can then be told apart only by their header.
        if (records * samplesPerRecord != static_cast<int>(samples.size()))
            samples.assign(static_cast<size_t>(records) * static_cast<size_t>(samplesPerRecord), 7);
        ZTBufferInfo info;
        // The description points straight into `samples`. The fixture therefore has to outlive
        // every read through the buffer, and the vector must not be resized from here on.
        info.sampleData = samples.data();
        info.samplesPerRecord = samplesPerRecord;
        info.recordCount = static_cast<uint32_t>(records);
        info.multiSampleCount = 1;
        info.sampleBits = 16;
        // Samples sit in 32-bit integers although they carry 16 bits. The export's "Sample size"
        // line is expected to say 2, which follows the bits and not this width.
        info.bytesPerSample = 4;
        info.resolution = 32768;
        info.inputRange = 2000;
        info.dcOffset = 100;
        info.sampleOffset = 5;
        // Comes out as "Average count = 3" in the exported header.
        info.scale = 3.0;
        info.triggerIndex = 1;
        info.sampleInterval = 250000000; // ps
        buffer = IDirectVornBuffer::Create<FixtureBuffer>();
        buffer->Describe(info);
        IVornBuffer* data = buffer->Data();
        data->put_Records(records);
        data->put_TMB(withStamps ? 1 : 0);
        // Fixed at two whatever the record count, to match the two stamps written below.
        data->put_TMBEventCount(2);
        std::intptr_t stamps = 0;
        // A buffer without stamps may fail here or give a null pointer, and both leave the stamps
        // unwritten.
        if (SUCCEEDED(data->get_TMBData(&stamps)) && stamps) {
            // Record 1 is the one the single-record exports check: 2500 ticks x 2.5 ns = 6250 ns,
            // printed as 6.25 microseconds.
            reinterpret_cast<int64_t*>(stamps)[0] = 1000;
            reinterpret_cast<int64_t*>(stamps)[1] = 2500;
        }
        data->put_TimeStampInc(2.5e-9);
    }
};

// Builds the header expected for the 2 x 4 fixture. Just three values vary: the sample offset (5
// for the raw formats, 0 once it has been taken out or the samples are in volts), the segment
// number (0 for all records, otherwise the record counted from 1) and the stamp. "Start address"
// is minus the trigger index, here -1.
std::string Header(int sampleOffset, int segmentNumber, const char* stamp)
{
    return std::string("----------------------\r\n"
                       "Start address  = \t-1\r\n"
                       "Data length    = \t4\r\n"
                       "Sample size    = \t2\r\n"
                       "Sample res     = \t32768\r\n"
                       "Sample offset  = \t") +
           std::to_string(sampleOffset) +
           "\r\n"
           "Input range    = \t2000\r\n"
           "Dc offset      = \t100\r\n"
           "Segment count  = \t2\r\n"
           "Segment number = \t" +
           std::to_string(segmentNumber) +
           "\r\n"
           "Average count = \t3\r\n"
           "Time stamp     = \t" +
           stamp +
           " microseconds\r\n"
           "----------------------\r\n";
}

// Gives each expected sample line the CRLF ending the export uses, the last one included, so a
// missing or extra line end at the end of the file fails the comparison.
std::string Lines(std::initializer_list<const char*> lines)
{
    std::string out;
    for (const char* l : lines)
        out += std::string(l) + "\r\n";
    return out;
}

std::string Read(const fs::path& p) { return zt::testkit::readFile(p); }

// Sorted because directory iteration has no defined order. Comparing the complete list also
// catches leftovers such as temporary files, not just missing results.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Texts of the message boxes recorded since the last ui.clear(), in order. Comparing the whole
// list shows that a message came once and nothing else was said.
std::vector<std::string> BoxTexts(zt::ui::RecordingUiServices& ui)
{
    std::vector<std::string> texts;
    for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::MessageBox))
        texts.push_back(c.text);
    return texts;
}

// Presenter that records the percentages and presses Cancel once one reaches `cancelAt`.
struct ProgressLog {
    std::vector<int> percents;
    // Percentages end at 100, so the default of 1000 means the export is never cancelled.
    int cancelAt = 1000;
};
class CancellingPresenter : public IZTWaitDialogPresenter {
public:
    // The dialog receives its presenter as a unique_ptr, so results go to a log the test owns and
    // can read after the dialog and presenter are gone.
    CancellingPresenter(ZTQuaddleWaitDialog& d, ProgressLog* log) : dialog_(d), log_(log) {}
    void ShowProgress(int percent) override
    {
        // Logged before the check, so the percentage that triggered Cancel is in the list too.
        log_->percents.push_back(percent);
        if (percent >= log_->cancelAt)
            dialog_.Cancel();
    }
    void ShowText(const std::string&) override {}
    void Close() override {}

private:
    ZTQuaddleWaitDialog& dialog_;
    ProgressLog* log_;
};
struct ScopedPresenter {
    explicit ScopedPresenter(ProgressLog* log)
    {
        // The factory is shared by all wait dialogs and keeps a raw pointer to the log. The log
        // must therefore be declared outside the scope of this object.
        ZTQuaddleWaitDialog::SetPresenterFactory(
            [log](ZTQuaddleWaitDialog& d) { return std::make_unique<CancellingPresenter>(d, log); });
    }
    // Puts the default back even when a failed ASSERT leaves the test early; otherwise later
    // dialogs would write to a dead log.
    ~ScopedPresenter() { ZTQuaddleWaitDialog::SetPresenterFactory(nullptr); }
};

// ---- ASCII export ---------------------------------------------------------------------------------

TEST(AsciiExport, GoldenFilesInEveryFormat)
{
    zt::testkit::TempDir dir;
    struct Case {
        const char* name;
        // As the cases below use it: 1 writes samples only, 2 adds the time column, and 0x8000
        // limits the export to the current record. 0x8000 alone also writes samples only.
        int options;
        // 0 volts, 1 raw decimal, 2 raw hex, 3 corrected decimal, 4 corrected hex. Raw adds the
        // sample offset of 5 to the stored code: 16384 becomes 16389, or 0x4005. Corrected writes
        // the stored code itself.
        short format;
        // The expected volts fit the DC offset minus code/32768 of half the input range, with the
        // code's share cut to whole microvolts. Code 16384 gives 0.1 - 0.5 = -0.400000. Code 100
        // is 3051.76 microvolts, cut to 3051, so 0.100000 - 0.003051 = +0.096949; rounding at the
        // end would give 0.096948 instead.
        std::string expected;
    } cases[] = {
        {"volts, all", 1, 0,
         Header(0, 0, "0.00") + Lines({"-0.400000", "+0.600000", "+0.100000", "+0.099970", "+0.100030", "-0.899969",
                                       "+1.100000", "+0.096949"})},
        {"raw, all", 1, 1,
         Header(5, 0, "0.00") + Lines({"16389", "-16379", "5", "6", "4", "32772", "-32763", "105"})},
        {"raw hex, all", 1, 2,
         Header(5, 0, "0.00") + Lines({"0x00004005", "0xFFFFC005", "0x00000005", "0x00000006", "0x00000004",
                                       "0x00008004", "0xFFFF8005", "0x00000069"})},
        {"corrected, all", 1, 3,
         Header(0, 0, "0.00") + Lines({"16384", "-16384", "0", "1", "-1", "32767", "-32768", "100"})},
        {"corrected hex, all", 1, 4,
         Header(0, 0, "0.00") + Lines({"0x00004000", "0xFFFFC000", "0x00000000", "0x00000001", "0xFFFFFFFF",
                                       "0x00007FFF", "0xFFFF8000", "0x00000064"})},
        {"volts, all, time column", 2, 0,
         Header(0, 0, "0.00") +
             Lines({"-0.000250000\t-0.400000", "0.000000000\t+0.600000", "0.000250000\t+0.100000",
                    "0.000500000\t+0.099970", "-0.000250000\t+0.100030", "0.000000000\t-0.899969",
                    "0.000250000\t+1.100000", "0.000500000\t+0.096949"})},
        {"raw hex, record 1, time column", 2 | 0x8000, 2,
         Header(5, 2, "6.25") + Lines({"-0.000250000\t0x00000004", "0.000000000\t0x00008004",
                                       "0.000250000\t0xFFFF8005", "0.000500000\t0x00000069"})},
        {"corrected, record 1", 1 | 0x8000, 3, Header(0, 2, "6.25") + Lines({"-1", "32767", "-32768", "100"})},
        {"volts, record 1", 0x8000, 0,
         Header(0, 2, "6.25") + Lines({"+0.100030", "-0.899969", "+1.100000", "+0.096949"})},
    };
    // The German locale writes a decimal comma. The same expected text is used for both, so a
    // formatter that follows the process locale fails on "-0,400000".
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale)) {
            // A machine without the locale fails the test instead of quietly covering half of it,
            // and the remaining locale still runs.
            ADD_FAILURE() << "locale " << locale << " is missing";
            continue;
        }
        for (const Case& c : cases) {
            // A new buffer and channel for each case, so neither the record choice nor any cached
            // state carries over from the case before.
            Fixture f;
            ZTChannel channel;
            channel.SetBuffer(f.buffer);
            ASSERT_TRUE(channel.LockAndGetInfo(ZTChannel::kLockShared));
            channel.UnlockBuffer(ZTChannel::kLockShared);
            // Counted from 0, so this is the second record and the header says "Segment number =
            // 2". Cases without 0x8000 have to ignore it and write both records.
            channel.SetCurrentRecord(1, 0);
            // The same name each time, so from the second case on the export also has to replace
            // an existing file completely.
            const fs::path file = dir / "x.asc";
            ASSERT_TRUE(channel.ExportAscii(file.string(), c.options, c.format)) << c.name;
            EXPECT_EQ(Read(file), c.expected) << c.name << " in " << locale;
        }
    }
    // The locale belongs to the whole process and would change number formatting in tests that run
    // later.
    std::setlocale(LC_ALL, "C");

    // Without time stamps a record's stamp is 0.
    {
        Fixture plain(2, 4, false);
        ZTChannel c;
        c.SetBuffer(plain.buffer);
        EXPECT_EQ(c.GetTimeStampMicroseconds(1), 0.0);
        // Record 5 does not exist in this two-record buffer; it too must give 0 and not read past
        // the end.
        EXPECT_EQ(c.GetTimeStampMicroseconds(5), 0.0);
    }

    // One record: segment number 1 for an export of all records.
    Fixture one(1, 8);
    ZTChannel channel;
    channel.SetBuffer(one.buffer);
    // Format 3 is used only because some format is needed; the check looks at nothing but the
    // header line.
    ASSERT_TRUE(channel.ExportAscii((dir / "one.asc").string(), 1, 3));
    EXPECT_NE(Read(dir / "one.asc").find("Segment number = \t1\r\n"), std::string::npos);
}

TEST(AsciiExport, FailuresLeaveNoFileAndSayWhy)
{
    zt::ui::RecordingUiServices ui;
    zt::testkit::TempDir dir;
    Fixture f;
    ZTChannel channel;
    channel.SetBuffer(f.buffer);

    // A folder that cannot take files (a plain file stands where the folder should be).
    const fs::path locked = dir / "locked";
    // A file in the folder's place makes opening fail for every user. Taking away write permission
    // would not stop a test run as root.
    zt::testkit::writeFile(locked, "not a folder");
    const std::string target = (locked / "x.asc").string();
    EXPECT_FALSE(channel.ExportAscii(target, 1, 0));
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"Cannot open " + target + " file.\nNot a directory"});
    // The failed export must not have replaced or changed the file that blocks the path.
    EXPECT_EQ(Read(locked), "not a folder");

    // A write that fails midway keeps the old file as it was, without a temporary file.
    ui.clear();
    // Boxes add up in the recorder, so each part of the test clears them before checking its own
    // messages.
    const fs::path existing = dir / "old.asc";
    zt::testkit::writeFile(existing, "previous contents");
    // The header alone is far longer than 40 characters, so this limit stops the write well before
    // the export is complete.
    channel.SetAsciiWriteLimit(40);
    EXPECT_FALSE(channel.ExportAscii(existing.string(), 1, 0));
    EXPECT_EQ(Read(existing), "previous contents");
    // The blocking file from the first part is still there. Any third name would be a temporary
    // file left behind.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"locked", "old.asc"}));
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"Cannot write " + existing.string() + ": No space left on device."});
    channel.SetAsciiWriteLimit(-1);

    // No data.
    ui.clear();
    ZTChannel empty;
    EXPECT_FALSE(empty.ExportAscii((dir / "none.asc").string(), 1, 0));
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"Sorry, there is no data to save."});
    EXPECT_FALSE(fs::exists(dir / "none.asc"));
}

TEST(AsciiExport, CancelOfALongExportLeavesNoFile)
{
    zt::ui::RecordingUiServices ui;
    zt::testkit::TempDir dir;
    // 1,310,720 samples in one record, enough for the export to report progress in steps and to be
    // stopped on the way.
    Fixture f(1, (1 << 20) + (1 << 18));
    ZTChannel channel;
    channel.SetBuffer(f.buffer);
    ProgressLog log;
    log.cancelAt = 10;
    {
        // The inner scope removes the presenter before the results are checked, and lets the
        // second run install a new one.
        ScopedPresenter presenter(&log);
        EXPECT_FALSE(channel.ExportAscii((dir / "long.asc").string(), 2, 1));
    }
    ASSERT_FALSE(log.percents.empty());
    // The export need not report exactly 10, only reach it; a step from 8 to 12 would cancel as
    // well.
    EXPECT_GE(log.percents.back(), 10);
    EXPECT_TRUE(Names(dir.path()).empty());

    // Without Cancel the same export completes with its progress at 100.
    log = {};
    {
        ScopedPresenter presenter(&log);
        EXPECT_TRUE(channel.ExportAscii((dir / "long.asc").string(), 2, 1));
    }
    EXPECT_EQ(log.percents.back(), 100);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"long.asc"});
}

// ---- the system's channel commands ----------------------------------------------------------------

class RecordingServices : public IZTSystemServices {
public:
    class ChannelBar : public IZTChannelPropertyBar {
    public:
        void UpdateColors() override {}
        void SetInvertCheck(uint8_t) override {}
        void RefreshInputPage() override {}
    };
    // Registers itself for the whole process, so just one may exist at a time, and it must outlive
    // the system that calls it.
    RecordingServices() { ZTSetSystemServices(this); }
    ~RecordingServices() override { ZTSetSystemServices(nullptr); }

    ZTCard* GetNextFreeCard() override { return nullptr; }
    int64_t GetSampleMemoryBudget() const override { return budget; }
    std::unique_ptr<IZTSystemPropertyBar> AddSystemBar(ZTSystem*) override { return nullptr; }
    std::unique_ptr<IZTChannelPropertyBar> CreateChannelBar(ZTChannel*) override
    {
        // Without a property bar the system refuses the channel. This is how the load test makes
        // AddChannel fail on demand.
        if (refuseChannelBar)
            return nullptr;
        return std::make_unique<ChannelBar>();
    }
    void RemoveChannelBar(ZTChannel*) override {}
    void SetActiveView(zt::ui::View*, bool) override {}
    void SelectPropertyBarsForView(zt::ui::View*) override {}
    void RemoveWatchedChannel(ZTChannel*) override {}
    bool IsFullScreen() const override { return false; }

    bool RunSaveSignalDialog(const ZTSaveSignalRequest& request, ZTSaveSignalChoice* choice) override
    {
        // Recorded before the answer is chosen, so a cancelled dialog still counts as asked.
        saveRequests.push_back(request);
        if (!save)
            return false;
        *choice = *save;
        return true;
    }
    std::vector<std::string> RunOpenSignalDialog(const std::string& folder) override
    {
        openFolders.push_back(folder);
        return open;
    }
    bool RunPartialLoad(int32_t records, int64_t, int64_t, ZTPartialLoadSelection* selection) override
    {
        // Recorded even when the answer is Cancel, which lets a test see for how many files the
        // question came up.
        partialAsked.push_back(records);
        if (!partial)
            return false;
        *selection = *partial;
        return true;
    }
    bool RunNewChannelDialog(uint32_t kinds, uint32_t panes) override
    {
        newDialogs.emplace_back(kinds, panes);
        // Answers as if the user had cancelled, so a test sees that the dialog was requested and
        // no channel is created.
        return false;
    }
    std::string GetDefaultSavePath() const override { return "/default/save"; }
    std::string GetDefaultLoadPath() const override { return "/default/load"; }

    // Large enough that files load whole; the load test lowers it to 16 to force the partial-load
    // question.
    int64_t budget = int64_t{1} << 30;
    bool refuseChannelBar = false;
    // Empty means the user presses Cancel; `partial` works the same way. The value stays after
    // use, so repeated saves get the same answer until the test changes it.
    std::optional<ZTSaveSignalChoice> save;
    std::vector<ZTSaveSignalRequest> saveRequests;
    // An empty list stands for a cancelled dialog.
    std::vector<std::string> open;
    std::vector<std::string> openFolders;
    std::optional<ZTPartialLoadSelection> partial;
    std::vector<int32_t> partialAsked;
    std::vector<std::pair<uint32_t, uint32_t>> newDialogs;
};

// A view that records the traces it was given and shows the buffers the test names.
class FakeDisplay : public zt::ui::View, public IZTSystemView {
public:
    ~FakeDisplay() override { markDead(); }
    ZTViewKind GetViewKind() const override { return ZTViewKind::Display; }
    bool AddTrace(ZTChannel* channel, bool) override
    {
        traces.push_back(channel);
        return true;
    }
    // Read by the refresh thread while a test changes it.
    std::vector<IDirectVornBuffer*> GetShownBuffers() const override
    {
        // Returns a copy made under the lock, so the refresh thread never walks a vector that Show
        // is replacing.
        std::lock_guard lock(shownLock);
        return shown;
    }
    void Show(std::vector<IDirectVornBuffer*> buffers)
    {
        std::lock_guard lock(shownLock);
        shown = std::move(buffers);
    }
    // Reports the paint as finished at once, since nothing is drawn here and a caller waiting for
    // it would otherwise not go on.
    void onRedrawRequest(std::function<void()> painted) override { painted(); }
    // Objects are kept as bare addresses. After a removal they may only be compared, because the
    // channel behind one may already be deleted.
    void onUpdate(zt::ui::View*, std::intptr_t hint, void* object) override { hints.emplace_back(hint, object); }

    std::vector<ZTChannel*> traces;
    mutable std::mutex shownLock;
    std::vector<IDirectVornBuffer*> shown;
    std::vector<std::pair<std::intptr_t, void*>> hints;
};

// A channel over a fixture buffer that counts as a loaded file (always active).
class FixtureChannel : public ZTChannel {
public:
    FixtureChannel()
    {
        // File name and kind together make the channel pass for a loaded file. Without them it
        // would have no source and count as inactive, and the channel lists would leave it out.
        m_fileName = "fixture.sig";
        m_kind = kKindFile;
    }
};

// A channel whose buffer never brings records from `missingFrom` on.
class SlowChannel : public FixtureChannel {
public:
    bool IsRecordFetched(int record) const override { return record < missingFrom; }
    // Counted from 0 and beyond any record a test uses, so by default everything has arrived. With
    // 3, records 0 to 2 are there and the fourth is missing.
    int missingFrom = 1 << 30;
};

// Staging memory for 1,000,000 samples: longer acquisitions are deep memory.
class SmallBufferServices : public ZTCaptureServices {
public:
    // In bytes: 4,000,000 at 4 bytes per sample give the 1,000,000 samples.
    int64_t GetBufferSize() const override { return 4'000'000; }
};

class ChannelCommands : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        system = std::make_unique<ZTSystem>();
        // The unique_ptr owns the system; a system that also deleted itself would be freed twice.
        system->setAutoDelete(false);
    }
    void TearDown() override
    {
        ZTSystem::SetFreeFolderEntryCounter(nullptr);
        // The order matters. The system holds raw pointers to the views and the card, so it goes
        // first, then the views, and the base class takes down the card last.
        system.reset();
        views.clear();
        CardFixture::TearDown();
        // The services object is a member of this fixture and dies with it, so the global pointer
        // must not stay behind. It is dropped only after the card has been taken down.
        ZTSetCaptureServices(nullptr);
    }

    // A numbered channel over a fixture buffer, in the system.
    ZTChannel* AddFixtureChannel(int number, Fixture& f, ZTChannel* channel = nullptr)
    {
        // Channels are handed to the system as raw pointers and the tests never delete them. The
        // fixture behind the buffer stays with the caller.
        if (!channel)
            channel = new FixtureChannel();
        channel->SetBuffer(f.buffer);
        channel->SetNumber(number);
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(system->AddChannel(channel, ZTSystem::kNoView, false));
        return channel;
    }
    FakeDisplay* AddDisplay()
    {
        views.push_back(std::make_unique<FakeDisplay>());
        system->addView(views.back().get());
        // The pointer stays good when more displays are added: the vector moves its unique_ptrs,
        // not the views.
        return views.back().get();
    }
    ZTSaveSignalChoice Ascii(const fs::path& path)
    {
        ZTSaveSignalChoice c;
        c.path = path.string();
        c.type = ZTSaveSignalChoice::Type::Ascii;
        // Corrected decimal, so the files hold the stored codes. The comment is left as it comes,
        // which for "All" means each channel keeps its own.
        c.format = 3;
        c.timeColumn = false;
        return c;
    }

    // Declared first and so destroyed last: the system, its views and the message boxes may use
    // the shell until they are gone.
    RecordingServices shell;
    zt::ui::RecordingUiServices ui;
    std::vector<std::unique_ptr<FakeDisplay>> views;
    std::unique_ptr<ZTSystem> system;
    SmallBufferServices smallBuffer;
};

TEST_F(ChannelCommands, SaveChannelWritesOneChannelInEachType)
{
    zt::testkit::TempDir dir;
    const fs::path source = dir / "source.sig";
    ASSERT_NO_FATAL_FAILURE(WriteSignalFile(source.string(), 1));
    // The last two numbers are samples before and after the trigger. The 10 comes back below as
    // "Start address = -10".
    auto* file = new ZTChannel(system.get(), source.string(), 0, 1, 10, 90);
    ASSERT_TRUE(system->AddChannel(file, ZTSystem::kNoView, false));

    // ASCII, with the first dialog starting in the application's default folder.
    shell.save = Ascii(dir / "one.asc");
    shell.save->comment = "bench run";
    system->SaveChannel(file);
    ASSERT_EQ(shell.saveRequests.size(), 1u);
    EXPECT_EQ(shell.saveRequests[0].folder, "/default/save");
    EXPECT_EQ(shell.saveRequests[0].channel, file);
    EXPECT_EQ(system->GetSelectedChannel(), file);
    // rfind from position 0 is a starts-with test: it looks only at the beginning and does not
    // search the rest of the file.
    EXPECT_EQ(Read(dir / "one.asc").rfind("----------------------\r\nStart address  = \t-10\r\n", 0), 0u);
    std::string comment;
    // The comment typed into the dialog is stored on the channel as well as used for the save.
    file->GetComment(&comment);
    EXPECT_EQ(comment, "bench run");
    EXPECT_EQ(system->GetLastSaveFolder(), dir.path().string());

    // A signal file that probes as one.
    shell.save->path = (dir / "copy.sig").string();
    shell.save->type = ZTSaveSignalChoice::Type::Signal;
    system->SaveChannel(file);
    int64_t pre = 0, post = 0;
    int32_t records = 0;
    EXPECT_TRUE(ProbeSignalFileHeader((dir / "copy.sig").string(), &pre, &post, &records));
    EXPECT_EQ(records, 1);

    // The waveform-parameter file only: no signal file, and with no parameter chosen the data
    // object says so.
    EXPECT_TRUE(ui.callsOf(RecordedCall::Kind::MessageBox).empty());
    shell.save->path = (dir / "params.wfp").string();
    shell.save->type = ZTSaveSignalChoice::Type::Parameters;
    shell.save->saveWfp = shell.save->wfpOnly = true;
    // The folder listing before and after must be equal, so neither the .wfp file nor a stray
    // signal file may appear.
    const auto before = Names(dir.path());
    system->SaveChannel(file);
    EXPECT_EQ(Names(dir.path()), before);
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"There are no waveform parameters to save."});
    ui.clear();

    // A save the buffer refuses (a folder that is not there) and a channel without data.
    shell.save->path = (dir / "missing" / "x.sig").string();
    shell.save->type = ZTSaveSignalChoice::Type::Signal;
    shell.save->saveWfp = shell.save->wfpOnly = false;
    system->SaveChannel(file);
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"Fail to save signal file\n" + shell.save->path +
                                                     ": No such file or directory"});
    // The folder is remembered from the dialog's answer even though the save failed. The Cancel
    // case below relies on this value to show that nothing changed.
    EXPECT_EQ(system->GetLastSaveFolder(), (dir / "missing").string());
    ui.clear();
    auto* empty = new ZTChannel();
    // A channel with a number but no buffer, so there is nothing to export.
    empty->SetNumber(9);
    ASSERT_TRUE(system->AddChannel(empty, ZTSystem::kNoView, false));
    system->SaveChannel(empty);
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"Sorry, there is no data to save."});

    // Cancel writes nothing and keeps the folder.
    shell.save.reset();
    // With `save` empty the dialog returns false. The remembered folder is still the one from the
    // failed save, not an empty one or the default.
    system->SaveChannel(file);
    EXPECT_EQ(system->GetLastSaveFolder(), (dir / "missing").string());
}

TEST_F(ChannelCommands, SaveAllNumbersTheFilesAndTreatsTheCommentAsTheDialogMeansIt)
{
    zt::testkit::TempDir dir;
    Fixture f1, f3;
    ZTChannel* ch1 = AddFixtureChannel(1, f1);
    ZTChannel* ch3 = AddFixtureChannel(3, f3);
    ch1->SetComment("first");
    ch3->SetComment("third");

    shell.save = Ascii(dir / "run.asc");
    shell.save->all = true;
    system->SaveChannel(ch1);
    // The channel number goes in with two digits before the extension: run.asc becomes run01.asc
    // and run03.asc. Number 2 is not in use and leaves a gap.
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"run01.asc", "run03.asc"}));
    std::string c1, c3;
    ch1->GetComment(&c1);
    ch3->GetComment(&c3);
    // The dialog gave no comment, so "All" must not overwrite the channels' different ones.
    EXPECT_EQ(c1, "first");
    EXPECT_EQ(c3, "third");

    // A dot in the folder's name, no extension in the file's.
    fs::create_directory(dir / "a.b");
    // The extension may be looked for only in the last part of the path. Searching the whole path
    // for a dot would split "a.b" and put the number into the folder's name.
    shell.save->path = (dir / "a.b" / "out").string();
    shell.save->comment = "shared";
    system->SaveChannel(ch1);
    EXPECT_EQ(Names(dir / "a.b"), (std::vector<std::string>{"out01", "out03"}));
    ch1->GetComment(&c1);
    ch3->GetComment(&c3);
    // A comment that was typed in goes to every channel saved, not just the one the command was
    // started from.
    EXPECT_EQ(c1, "shared");
    EXPECT_EQ(c3, "shared");
    EXPECT_EQ(system->GetLastSaveFolder(), (dir / "a.b").string());
}

// A fetch that holds a buffer through the save's first look (one lock slice) does not drop the
// channel from "All": the save waits for it, as for any buffer it writes. A buffer being closed
// under the save is named, and the others are still written.
TEST_F(ChannelCommands, SaveAllWaitsForAHeldBufferAndNamesOneThatIsClosing)
{
    zt::testkit::TempDir dir;
    Fixture f1, f3;
    ZTChannel* ch1 = AddFixtureChannel(1, f1);
    AddFixtureChannel(3, f3);
    shell.save = Ascii(dir / "run.asc");
    shell.save->all = true;
    {
        // Let go once the save asks a second time: after its look, when it comes to write.
        BufferHolder fetch(*f3.buffer, 2);
        system->SaveChannel(ch1);
    }
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"run01.asc", "run03.asc"}));
    // Both fixtures hold the same samples and the header does not name the channel, so equal files
    // show that Ch 03 was written in full after the wait.
    EXPECT_EQ(Read(dir / "run03.asc"), Read(dir / "run01.asc"));
    EXPECT_TRUE(BoxTexts(ui).empty());

    fs::remove_all(dir / "closing");
    fs::create_directory(dir / "closing");
    shell.save->path = (dir / "closing" / "run.asc").string();
    {
        // Asked to hold through far more attempts than the save should make, so the save ends
        // because the buffer is closing and not because the lock came free.
        BufferHolder fetch(*f3.buffer, 1000);
        // Comes after the holder has taken the lock, because a closing buffer refuses it to
        // everyone, the holder included.
        f3.buffer->Quit();
        system->SaveChannel(ch1);
    }
    EXPECT_EQ(Names(dir / "closing"), std::vector<std::string>{"run01.asc"});
    EXPECT_EQ(BoxTexts(ui),
              std::vector<std::string>{"The data of Ch 03 could not be read: the channel is closing. Nothing was written."});
}

TEST_F(ChannelCommands, SplitRecordsWriteOneFilePerRecordAndStopCleanly)
{
    zt::testkit::TempDir dir;
    Fixture f(120, 4);
    ZTChannel* channel = AddFixtureChannel(2, f, new SlowChannel());
    // Any record other than the first will do. The split steps through the records, and the checks
    // for 7 show that it puts the user's choice back after success, Cancel and failure.
    channel->SetCurrentRecord(7, 0);
    shell.save = Ascii(dir / "a.asc");
    shell.save->splitRecords = true;

    // Every record.
    ProgressLog log;
    {
        ScopedPresenter presenter(&log);
        system->SaveChannel(channel);
    }
    std::vector<std::string> names = Names(dir.path());
    ASSERT_EQ(names.size(), 120u);
    // 120 records need three digits, so the numbers are padded to 001. With that, sorting by name
    // is also sorting by record.
    EXPECT_EQ(names.front(), "a001.asc");
    EXPECT_EQ(names.back(), "a120.asc");
    for (int r : {1, 60, 120}) {
        char name[16];
        std::snprintf(name, sizeof name, "a%03d.asc", r);
        // All samples here are 7, so the segment number in the header is the one thing that shows
        // which record a file holds.
        EXPECT_NE(Read(dir / name).find("Segment number = \t" + std::to_string(r) + "\r\n"), std::string::npos) << r;
    }
    EXPECT_EQ(log.percents.back(), 100);
    EXPECT_EQ(channel->GetCurrentRecord(), 7);

    // Cancel after the tenth file.
    zt::testkit::TempDir cancelled;
    shell.save->path = (cancelled / "a.asc").string();
    log = {};
    // Integer division gives 1000 / 120 = 8. After nine files progress is 900 / 120 = 7, after ten
    // it is 8, so Cancel comes with the tenth file.
    log.cancelAt = 10 * 100 / 120;
    {
        ScopedPresenter presenter(&log);
        system->SaveChannel(channel);
    }
    EXPECT_EQ(Names(cancelled.path()).size(), 10u);
    EXPECT_EQ(channel->GetCurrentRecord(), 7);

    // Too few free folder entries.
    zt::testkit::TempDir full;
    shell.save->path = (full / "a.asc").string();
    // One entry short of the 120 needed. The count is checked before the first file, so the folder
    // stays empty instead of being filled partway.
    ZTSystem::SetFreeFolderEntryCounter([](const std::string&) { return 119; });
    system->SaveChannel(channel);
    ZTSystem::SetFreeFolderEntryCounter(nullptr);
    EXPECT_TRUE(Names(full.path()).empty());
    ASSERT_EQ(BoxTexts(ui).size(), 1u);
    EXPECT_EQ(BoxTexts(ui)[0].rfind("The selected destination does not have enough space \nfor the requested", 0), 0u);

    // A record that never arrives ends the save within the bound, keeping the earlier files.
    ui.clear();
    // The cast is valid because this channel was created as a SlowChannel above. Records 0, 1 and
    // 2 are present, which makes three files, and the message counts from 1 and names record 4.
    static_cast<SlowChannel*>(channel)->missingFrom = 3;
    zt::testkit::TempDir stuck;
    shell.save->path = (stuck / "a.asc").string();
    system->SaveChannel(channel);
    EXPECT_EQ(Names(stuck.path()), (std::vector<std::string>{"a001.asc", "a002.asc", "a003.asc"}));
    ASSERT_EQ(BoxTexts(ui).size(), 1u);
    EXPECT_NE(BoxTexts(ui)[0].find("Record 4 did not arrive"), std::string::npos);
    EXPECT_EQ(channel->GetCurrentRecord(), 7);
}

TEST_F(ChannelCommands, LoadChannelLoadsWhatFitsAndStopsWhereTheSystemIsFull)
{
    zt::testkit::TempDir dir;
    std::vector<std::string> files;
    for (const char* name : {"a.sig", "b.sig", "c.sig"}) {
        files.push_back((dir / name).string());
        ASSERT_NO_FATAL_FAILURE(WriteSignalFile(files.back(), 2));
    }
    FakeDisplay* display = AddDisplay();

    // A full load: traces in the target view, status word 4, the folder remembered.
    system->SetStatusWord(0x1E);
    shell.open = {files[0]};
    system->LoadChannel(display);
    EXPECT_EQ(shell.openFolders, std::vector<std::string>{"/default/load"});
    ASSERT_EQ(system->GetChannelCount(), 1);
    EXPECT_EQ(display->traces, std::vector<ZTChannel*>{system->GetChannelAt(0)});
    EXPECT_EQ(system->GetStatusWord(), 4);
    EXPECT_EQ(system->GetLastSignalFolder(), dir.path().string());

    // A text file among signal files is named and skipped.
    const fs::path text = dir / "notes.sig";
    zt::testkit::writeFile(text, std::string(600, 'x'));
    shell.open = {files[1], text.string(), files[2]};
    system->LoadChannel(display);
    // One from the first load plus the two signal files around the text file: a file that is not
    // recognised does not end the loop.
    EXPECT_EQ(system->GetChannelCount(), 3);
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"<" + text.string() + "> is not a Zentrav signal file."});

    // Over the budget: Cancel skips the file, OK loads the chosen part.
    ui.clear();
    // Smaller than any of these files, so each one leads to the partial-load question.
    shell.budget = 16;
    shell.open = {files[0], files[1]};
    shell.partial.reset();
    system->LoadChannel(display);
    EXPECT_EQ(system->GetChannelCount(), 3);
    // One question per file, each with the file's two records. Cancelling the first does not keep
    // the second from being asked.
    EXPECT_EQ(shell.partialAsked, (std::vector<int32_t>{2, 2}));
    shell.partial = ZTPartialLoadSelection{2, 1, 10, 90}; // the second record (from 1)
    shell.open = {files[0]};
    system->LoadChannel(display);
    ASSERT_EQ(system->GetChannelCount(), 4);
    ZTChannel* part = system->GetChannelAt(3);
    ASSERT_TRUE(part->LockAndGetInfo(ZTChannel::kLockShared));
    EXPECT_EQ(part->GetRecordCount(), 1);
    // 10 samples before the trigger and 90 after it make 100 per record.
    EXPECT_EQ(part->GetSamplesPerRecord(), 100);
    int code = 0;
    // Record 0 of the loaded part is the file's second record, so the first sample shows whether
    // the right one was picked and not just the right number of records.
    EXPECT_EQ(part->GetSample(0, 0, &code), S_OK);
    EXPECT_EQ(code, 100);
    part->UnlockBuffer(ZTChannel::kLockShared);
    // Back to the large budget, or the loads below would ask about their size instead of reaching
    // the refusal they test.
    shell.budget = int64_t{1} << 30;

    // A channel the system refuses stops the load.
    shell.refuseChannelBar = true;
    const std::string folderBefore = system->GetLastSignalFolder();
    system->SetStatusWord(0x1E);
    // A folder no file here lives in, so any update by the failed load would show.
    system->SetLastSignalFolder("/kept");
    shell.open = files;
    system->LoadChannel(display);
    EXPECT_EQ(system->GetChannelCount(), 4);
    EXPECT_EQ(BoxTexts(ui).back(), "Cannot load channel.");
    EXPECT_EQ(system->GetStatusWord(), 0x1E);
    EXPECT_EQ(system->GetLastSignalFolder(), "/kept");
    shell.refuseChannelBar = false;

    // 62 channels: two of three files load, then the system is full.
    ui.clear();
    // Empty channels are enough to fill the places, since the limit counts channels whether they
    // hold data or not.
    while (system->GetChannelCount() < 62)
        ASSERT_TRUE(system->AddChannel(new ZTChannel(), ZTSystem::kNoView, false));
    shell.open = files;
    system->LoadChannel(display);
    EXPECT_EQ(system->GetChannelCount(), 64);
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"You can't add any more channels  to the system."});
    // Two files did load, but a load that stops early leaves the folder and the status word alone.
    EXPECT_EQ(system->GetLastSignalFolder(), "/kept");
    EXPECT_EQ(system->GetStatusWord(), 0x1E);

    // New math channel at 64 refuses; below it asks for the New dialog.
    ui.clear();
    system->NewMathChannel();
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"You can't add any more channels  to the system."});
    EXPECT_TRUE(shell.newDialogs.empty());
    // Index 63 is the last of 64 places; one free place is enough for the command to go on to the
    // dialog.
    system->RemoveChannel(system->GetChannelAt(63));
    system->NewMathChannel();
    EXPECT_EQ(shell.newDialogs, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
}

TEST_F(ChannelCommands, DeleteRemovesDerivedChannelsLastFirstAfterAsking)
{
    Boot(kTwoChannels);
    system->AttachCard(card.get());
    FakeDisplay* display = AddDisplay();
    // Commands go through the router as they would from a menu, so the test covers the system's
    // command handling as well as the removal.
    zt::ui::StaticRouter router({system.get()});
    ZTChannel* board = system->GetChannelAt(0);
    ASSERT_TRUE(board && board->GetCard());

    // A board channel stays.
    system->SetSelectedChannel(board);
    router.execute(ztcmd::DeleteSelectedChannel);
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"You can't delete hardware channel."});

    // A source (Ch 05) used by a math (Ch 06) and an average channel (Ch 07), and a lone math one.
    Fixture f;
    ZTChannel* source = AddFixtureChannel(5, f);
    auto* math = new ZTChannel(source, system.get(), 1, nullptr);
    math->SetNumber(6);
    ASSERT_TRUE(system->AddChannel(math, ZTSystem::kNoView, false));
    ZTControlVertAvgInfo avg;
    auto* average = new ZTChannel(source, system.get(), avg);
    average->SetNumber(7);
    ASSERT_TRUE(system->AddChannel(average, ZTSystem::kNoView, false));
    const int before = system->GetChannelCount();

    ui.clear();
    // Answers are queued and must be set before the command that asks. scriptDone further down
    // checks that none was left unused.
    ui.answerBox(zt::ui::IDNO);
    system->SetSelectedChannel(source);
    router.execute(ztcmd::DeleteSelectedChannel);
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"Some channels use the channel  Ch 05 as the source.\nRemove all "
                                                     "depended Channels from the System ?"});
    EXPECT_EQ(system->GetChannelCount(), before);

    ui.clear();
    ui.answerBox(zt::ui::IDYES);
    display->hints.clear();
    // The source is still selected after the "No", so the command runs again without choosing it a
    // second time.
    router.execute(ztcmd::DeleteSelectedChannel);
    EXPECT_EQ(system->GetChannelCount(), before - 3);
    std::vector<void*> removed;
    for (const auto& [hint, object] : display->hints)
        if (hint == ZT_HINT_CHANNEL_REMOVED)
            removed.push_back(object);
    // Channels that depend on the source go before it, the newest first, so none of them is ever
    // left pointing at a source already removed.
    EXPECT_EQ(removed, (std::vector<void*>{average, math, source}));
    EXPECT_TRUE(ui.scriptDone());

    Fixture g;
    // Number 5 can be taken again because its former owner is gone. Nothing depends on this
    // channel, so the shorter question is asked.
    ZTChannel* lone = AddFixtureChannel(5, g);
    ui.clear();
    ui.answerBox(zt::ui::IDYES);
    system->SetSelectedChannel(lone);
    router.execute(ztcmd::DeleteSelectedChannel);
    EXPECT_EQ(BoxTexts(ui), std::vector<std::string>{"Remove Ch 05  from the System ?"});
    // One channel added and one removed since the last count, so the total is the same as before.
    EXPECT_EQ(system->GetChannelCount(), before - 3);
    EXPECT_EQ(system->GetChannelIndex(board), 0);
}

TEST_F(ChannelCommands, CanDeleteChannelTruthTable)
{
    // No card: always.
    Fixture f;
    ZTChannel* plain = AddFixtureChannel(5, f);
    EXPECT_TRUE(system->CanDeleteChannel(plain));
    system->RemoveChannel(plain);

    Boot(kTwoChannels);
    system->AttachCard(card.get());
    FakeDisplay* display = AddDisplay();
    ZTChannel* ch1 = system->GetChannelAt(0);
    ZTChannel* ch2 = system->GetChannelAt(1);
    Fixture g;
    ZTChannel* file = AddFixtureChannel(9, g);
    // Its samples come from Ch 01, so although it has no card of its own it counts as fed by the
    // board.
    auto* math = new ZTChannel(ch1, system.get(), 1, nullptr); // derived from board data
    math->SetNumber(6);
    ASSERT_TRUE(system->AddChannel(math, ZTSystem::kNoView, false));
    ASSERT_TRUE(math->IsBoardFed());

    // No shown board trace.
    EXPECT_FALSE(system->CanDeleteChannel(file));
    // From here on one condition changes at a time, so each answer can be put down to the line
    // just above it.
    system->SetHardwareTraceShown(true);
    // Continuous on.
    card->GetControl()->SetContinuous(true);
    EXPECT_FALSE(system->CanDeleteChannel(file));
    card->GetControl()->SetContinuous(false);
    // Not board-fed.
    EXPECT_TRUE(system->CanDeleteChannel(file));
    // A card channel.
    EXPECT_FALSE(system->CanDeleteChannel(ch2));
    // The only shown source of board data.
    display->Show({math->GetBuffer()});
    // The math channel is the only thing shown that still needs board data; without it nothing on
    // screen would.
    EXPECT_FALSE(system->CanDeleteChannel(math));
    // Another shown board-fed channel that does not depend on it keeps the cycle going.
    display->Show({math->GetBuffer(), ch2->GetBuffer()});
    // Ch 02 is now shown as well and does not depend on the math channel, so removing the latter
    // is allowed.
    EXPECT_TRUE(system->CanDeleteChannel(math));
    system->SetHardwareTraceShown(false);
}

TEST_F(ChannelCommands, ColourTakesTheAnswerAndAlwaysTellsTheViews)
{
    Fixture f;
    ZTChannel* channel = AddFixtureChannel(5, f);
    FakeDisplay* display = AddDisplay();
    system->SetSelectedChannel(channel);
    zt::ui::StaticRouter router({system.get()});
    auto colourHints = [&] {
        // Counts from the start of the test, which is why the expected value goes from 1 to 2.
        return std::count_if(display->hints.begin(), display->hints.end(),
                             [](const auto& h) { return h.first == ZT_HINT_COLOR_CHANGED; });
    };

    ui.answerColor(0x123456);
    router.execute(ztcmd::ChannelColor);
    EXPECT_EQ(channel->GetColor(), 0x123456u);
    EXPECT_EQ(colourHints(), 1);
    ASSERT_EQ(ui.callsOf(RecordedCall::Kind::ChooseColor).size(), 1u);
    // The value handed to the colour dialog is the channel's colour before the change, so the
    // dialog opens on the current one.
    EXPECT_EQ(ui.callsOf(RecordedCall::Kind::ChooseColor)[0].value, 0xFF9F9Fu); // Ch 05's own

    // No value stands for Cancel: the colour stays as chosen before, yet the views get their
    // second notice.
    ui.answerColor(std::nullopt);
    router.execute(ztcmd::ChannelColor);
    EXPECT_EQ(channel->GetColor(), 0x123456u);
    EXPECT_EQ(colourHints(), 2);
}

TEST_F(ChannelCommands, ChannelListsFollowTheirFlags)
{
    Boot(kTwoChannels);
    system->AttachCard(card.get());
    ZTChannel* ch1 = system->GetChannelAt(0);
    ZTChannel* ch2 = system->GetChannelAt(1);
    Fixture f;
    ZTChannel* file = AddFixtureChannel(9, f);
    auto* math = new ZTChannel(ch1, system.get(), 1, nullptr);
    math->SetNumber(6);
    ASSERT_TRUE(system->AddChannel(math, ZTSystem::kNoView, false));

    // An inactive channel (a derived one without source) is never listed.
    ASSERT_TRUE(system->AddChannel(new ZTChannel(), ZTSystem::kNoView, false));

    auto texts = [](const ZTMemoryComboList& box) {
        std::vector<std::string> t;
        for (const auto& item : box.items)
            t.push_back(item.text);
        return t;
    };
    struct Case {
        bool addAll, boardFed, skipDeep, cardOnly;
        std::vector<std::string> expected;
    } cases[] = {
        {false, false, false, false, {"Ch 01", "Ch 02", "Ch 09", "Ch 06"}},
        {true, false, false, false, {"Ch 01", "Ch 02", "Ch 09", "Ch 06", "All"}},
        {false, true, false, false, {"Ch 01", "Ch 02", "Ch 06"}},
        {false, false, true, false, {"Ch 01", "Ch 02", "Ch 09", "Ch 06"}}, // no decimated display
        {true, false, false, true, {"Ch 01", "Ch 02", "All"}},
    };
    for (const Case& c : cases) {
        // A new box for each case: a used one would bring its own selection, and the check for
        // index 0 would then test something else.
        ZTMemoryComboList box;
        system->FillChannelComboBox(&box, c.addAll, c.boardFed, c.skipDeep, c.cardOnly);
        EXPECT_EQ(texts(box), c.expected) << c.addAll << c.boardFed << c.skipDeep << c.cardOnly;
        EXPECT_EQ(box.GetCurSel(), 0);
    }

    // The selection is remembered: the box's own, else the system's selected channel.
    ZTMemoryComboList box;
    system->SetSelectedChannel(file);
    system->FillChannelComboBox(&box, true, false, false, false);
    EXPECT_EQ(box.GetItemData(box.GetCurSel()), ZTItemData::Channel(file));
    // Index 4 is "All", after the four channels. It carries code -1 and not a channel, and the
    // refill has to find it again by that.
    box.SetCurSel(4);
    system->FillChannelComboBox(&box, true, false, false, false);
    EXPECT_EQ(box.GetItemData(box.GetCurSel()), ZTItemData::Code(-1));
    // Index 1 is Ch 02. The system's selected channel is still Ch 09, so keeping Ch 02 shows that
    // the box's own choice comes first.
    box.SetCurSel(1);
    system->FillChannelComboBox(&box, false, false, false, false);
    EXPECT_EQ(box.GetItemData(box.GetCurSel()), ZTItemData::Channel(ch2));

    // A sorting box that puts "All" first moves the remembered channel down.
    struct SortedBox : ZTMemoryComboList {
        int AddString(const std::string& text, ZTItemData data) override
        {
            // The first item that sorts after the new text marks the place; with none, `at` is the
            // end and the text is appended.
            auto at = std::find_if(items.begin(), items.end(), [&](const Item& i) { return text < i.text; });
            const int index = static_cast<int>(at - items.begin());
            items.insert(at, {text, data});
            return index;
        }
    } sorted;
    system->SetSelectedChannel(ch2);
    system->FillChannelComboBox(&sorted, true, false, false, false);
    EXPECT_EQ(texts(sorted), (std::vector<std::string>{"All", "Ch 01", "Ch 02", "Ch 06", "Ch 09"}));
    // Ch 02 goes in at index 1, then "All" sorts ahead of everything and pushes it to 2. An index
    // remembered when the channel was added would now select Ch 01.
    EXPECT_EQ(sorted.GetCurSel(), 2);

    // Free numbers: 2 to 63 without the used ones, the first selected.
    ZTMemoryComboList numbers;
    system->FillFreeChannelNumberComboBox(&numbers);
    std::vector<std::string> expected;
    // 1 and 2 belong to the card, and 6 and 9 to the math and file channels, which leaves 59
    // entries. The empty channel without a number takes none away.
    for (int n = 3; n <= 63; ++n)
        if (n != 6 && n != 9) {
            char t[8];
            std::snprintf(t, sizeof t, "Ch %02d", n);
            expected.push_back(t);
        }
    EXPECT_EQ(texts(numbers), expected);
    // Each entry carries its channel number as data, so the caller need not read it out of the
    // text.
    EXPECT_EQ(numbers.GetItemData(0), ZTItemData::Code(3));
    EXPECT_EQ(numbers.GetCurSel(), 0);
}

TEST_F(ChannelCommands, AllIsOfferedOnlyOverChannelsOfOneMemoryKind)
{
    // Set before the card boots, so the small staging size already applies when the acquisition is
    // set up.
    ZTSetCaptureServices(&smallBuffer);
    Boot(R"(
[simulator]
pace = fast
[system 1]
trigger = immediate
memory = 64Mi
rate = 10e6
)");
    IDirectZentravControl* control = card->GetControl();
    control->GetPendingConfig().SetPostTriggerSize(400'000);
    control->GetPendingConfig().SetPreTriggerSize(0, true);
    // 3 records x 400,000 samples = 1,200,000, above the 1,000,000 that fit into staging memory,
    // so the capture uses deep memory.
    control->SetRecordCount(3);
    system->AttachCard(card.get());
    ZTChannel* ch1 = system->GetChannelAt(0);
    // Only a card's buffer can be asked for records; the check stops the test before a null
    // pointer is used.
    auto* buffer = dynamic_cast<IDirectZentravBuffer*>(ch1->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(control->StartCaptureThread());
    // The request is made before the capture is started, so its event is already there when the
    // data comes in.
    zt::win::Event ready = buffer->Request(1);
    control->GetCaptureEvent().set();
    // Gives up after 60 seconds, so a capture that never finishes fails the test instead of
    // hanging it.
    ASSERT_TRUE(zt::win::waitOne(ready, 60000).isObject(0));
    // The lists below mean nothing unless Ch 01 really is in deep memory.
    ASSERT_TRUE(ch1->IsDeepMemory());
    Fixture f;
    AddFixtureChannel(9, f);

    auto texts = [](const ZTMemoryComboList& box) {
        std::vector<std::string> t;
        for (const auto& item : box.items)
            t.push_back(item.text);
        return t;
    };
    ZTMemoryComboList mixed;
    system->FillChannelComboBox(&mixed, true, false, false, false);
    // Ch 09 is in ordinary memory and the card's channels are not, so the request for "All" is not
    // met.
    EXPECT_EQ(texts(mixed), (std::vector<std::string>{"Ch 01", "Ch 02", "Ch 09"}));
    ZTMemoryComboList deepOnly;
    system->FillChannelComboBox(&deepOnly, true, false, false, true);
    // cardOnly leaves Ch 09 out. The two that remain are of one kind, and "All" is back.
    EXPECT_EQ(texts(deepOnly), (std::vector<std::string>{"Ch 01", "Ch 02", "All"}));
    // Without a decimated display deep-memory channels are not skipped.
    ZTMemoryComboList skip;
    system->FillChannelComboBox(&skip, false, false, true, false);
    EXPECT_EQ(texts(skip), (std::vector<std::string>{"Ch 01", "Ch 02", "Ch 09"}));
}

} // namespace
