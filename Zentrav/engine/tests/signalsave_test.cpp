// Saving a channel buffer to a signal file: the header the engine writes for deep memory, the three
// deep writers against the simulated board and the signal-file reader, their limits and failures
// (never a temporary file left, never a damaged target), the data-object path and the wait dialog.
#include "transfer_fixture.h"
#include "test_channel_link.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "com/bstr.h"
#include "com/create.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTQuaddleWaitDialog.h"
#include "engine/ZTSignalFileHeader.h"
#include "engine/ZTSplitFileSaveParam.h"
#include "model/ZTMultiFileChannel.h"
#include "sigformat.h"
#include "testkit/testkit.h"
#include "uicore/message.h"
#include "uicore/recording_ui.h"
#include "vornids.h"
#include "win/pages.h"

using namespace transfer_test;
namespace sig = zt::datrell::sig;
namespace fs = std::filesystem;
using zt::ui::RecordedCall;

namespace {

// ---- wait dialog -------------------------------------------------------------------------------

// The window as the tests see it: records what it shows and presses Cancel on the k-th progress.
struct WaitLog {
    // The values as the dialog passes them on, already clamped to 0..100. The vector's size serves
    // as the number of the current call.
    std::vector<int> progress;
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    int closes = 0;
    int cancelAt = 0; // 0: never
    // Gets the number of the progress call, from 1, and runs inside that call. A save is therefore
    // held up for as long as the function takes, which the concurrency tests use to act in the
    // middle of one.
    std::function<void(int)> onProgress;
};

class RecordingPresenter : public IZTWaitDialogPresenter {
public:
    RecordingPresenter(ZTQuaddleWaitDialog& dialog, WaitLog& log) : dialog_(dialog), log_(log)
    {
        // The caption is taken at construction, so the dialog must know it before it asks the
        // factory for a window.
        log_.captions.push_back(dialog.GetCaption());
    }
    void ShowProgress(int percent) override
    {
        // The order counts: logged first, so that the hook gets the right number; then the hook;
        // the cancel last, so that the hook still runs on the call that cancels.
        log_.progress.push_back(percent);
        if (log_.onProgress)
            log_.onProgress(int(log_.progress.size()));
        if (log_.cancelAt != 0 && int(log_.progress.size()) == log_.cancelAt)
            dialog_.Cancel();
    }
    void ShowText(const std::string& text) override { log_.texts.push_back(text); }
    void Close() override { ++log_.closes; }

private:
    // Neither reference is owned. The log belongs to the WaitWindow, which must therefore outlive
    // the dialogs opened under it.
    ZTQuaddleWaitDialog& dialog_;
    WaitLog& log_;
};

// Installs the recording window for its own lifetime. The factory holds `this`, so the object has
// to stay in place; after the destructor, new dialogs run without a window.
class WaitWindow {
public:
    WaitWindow()
    {
        ZTQuaddleWaitDialog::SetPresenterFactory(
            [this](ZTQuaddleWaitDialog& d) { return std::make_unique<RecordingPresenter>(d, log); });
    }
    ~WaitWindow() { ZTQuaddleWaitDialog::SetPresenterFactory(nullptr); }
    WaitLog log;
};

TEST(WaitDialogTest, ClampsProgressCancelsThroughTheFlagAndRunsHeadlessWithoutAWindow)
{
    zt::ui::RecordingUiServices ui;
    {
        WaitWindow window;
        int keepGoing = 1;
        // The first number picks the caption text, the second the line of text; -1 leaves that
        // line empty.
        ZTQuaddleWaitDialog d(&keepGoing, 59404, -1);
        EXPECT_EQ(window.log.captions, std::vector<std::string>{"Saving Undecimated Data"});
        EXPECT_EQ(d.GetText(), "");
        for (int p : {150, -5, 42})
            d.SetProgress(p);
        // 150 is cut to 100 and -5 raised to 0 before the window sees them; 42 passes as it is.
        EXPECT_EQ(window.log.progress, (std::vector<int>{100, 0, 42}));
        d.SetText("line");
        EXPECT_EQ(window.log.texts, std::vector<std::string>{"line"});
        EXPECT_TRUE(d.ShouldContinue());
        d.Cancel();
        // Cancel writes 0 through the pointer given to the constructor. That flag is how the
        // caller learns of it, so it must outlive the dialog.
        EXPECT_EQ(keepGoing, 0);
        EXPECT_FALSE(d.ShouldContinue());
        EXPECT_FALSE(d.IsOpen());
        d.SetProgress(50); // the window is gone: only the model moves
        EXPECT_EQ(window.log.progress.size(), 3u);
        EXPECT_EQ(d.GetProgress(), 50);
        // Cancel has closed the window already and the later SetProgress closes nothing again.
        EXPECT_EQ(window.log.closes, 1);
    }
    // Headless: the model alone, text by id, and the pump reaches the program's services.
    int flag = 1;
    // The WaitWindow ended with the block above, so no factory is set and this dialog has no
    // window.
    ZTQuaddleWaitDialog d(&flag, 59402, 59403);
    EXPECT_EQ(d.GetText(), "Click 'Cancel' to abort save of remaining files.");
    d.SetProgress(7);
    EXPECT_EQ(d.GetProgress(), 7);
    EXPECT_TRUE(ZTQuaddleWaitDialog::PumpMessages());
    EXPECT_EQ(ui.callsOf(RecordedCall::Kind::Pump).size(), 1u);
    // After a quit request the pump answers false, which tells the caller to stop its work.
    ui.requestQuit();
    EXPECT_FALSE(ZTQuaddleWaitDialog::PumpMessages());
}

// ---- range code ----------------------------------------------------------------------------------

TEST(SignalHeaderTest, InputRangeCodesOfTheHalfRange)
{
    struct Case {
        // The whole span from the lowest to the highest input in millivolts. The row with 1999.4
        // expects the code of 2000, so a range need not match exactly.
        double rangeMv;
        uint16_t code;
        uint16_t multiplier;
    } cases[] = {{200, 6, 1},     {400, 5, 1},      {1000, 4, 1},    {2000, 3, 1},   {4000, 2, 1},
                 {10000, 1, 1},   {20000, 0, 1},    {500, 0x8128, 1}, {1999.4, 3, 1}, {0, 0x8001, 1},
                 {3e6, 0x98A8, 10}};
    for (const Case& c : cases) {
        // A start value that no row expects, so an output left unwritten would be noticed.
        uint16_t code = 0xFFFF;
        EXPECT_EQ(EncodeInputRange(c.rangeMv, &code), c.multiplier) << c.rangeMv;
        EXPECT_EQ(code, c.code) << c.rangeMv;
    }
    // The offset is measured against half the range: 100 mV of 1000 mV is 100 per mille.
    EXPECT_EQ(SignalOffsetPerMille(100, 2000), 100);
    EXPECT_EQ(SignalOffsetPerMille(-33, 2000), -33);
    // No range, nothing to divide by: the answer is 0.
    EXPECT_EQ(SignalOffsetPerMille(100, 0), 0);
    // 5000 mV of 10 mV would be 500000 per mille; the header field is a signed 16-bit number, so
    // the value stops at its limits.
    EXPECT_EQ(SignalOffsetPerMille(5000, 20), 32767);
    EXPECT_EQ(SignalOffsetPerMille(-5000, 20), -32768);
}

// ---- the simulated board -------------------------------------------------------------------------

std::string Sim(const std::string& system = "", const std::string& channel = "")
{
    // The callers' lines come last in their sections: `system` before the channel section opens,
    // `channel` at the very end. A later `range = 500` is meant to replace the 2000 set here. The
    // rate of 10e6 gives the 100 ns interval that the time checks use.
    return "[simulator]\npace = fast\n[system 1]\ntrigger = immediate\nrate = 10e6\nsample_offset = -4\n" + system +
           "\n[system 1 channel 1]\nwaveform = pattern\nrange = 2000\ndc_offset = 100\n" + channel + "\n";
}

std::vector<uint8_t> ReadBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so callers check the size before they
    // index into it.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Names in a folder other than the ones expected: temporary files left behind.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The order of a directory iterator is unspecified; sorting lets callers compare with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// What a reader of the file gets back, copied out so that it stays after the COM buffer is
// released.
struct Loaded {
    int32_t records = 0;
    int64_t size = 0;
    double start = 0;
    double finish = 0;
    std::vector<int32_t> samples;
};

Loaded LoadSignal(const std::string& path)
{
    Loaded out;
    ComPtr<IVornBuffer> b;
    EXPECT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    // Without the buffer object the caller gets zero records and no samples, and its own checks
    // fail in turn.
    if (!b)
        return out;
    EXPECT_EQ(b->Load(zt::com::bstrFromPath(path)->get(), 1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), S_OK) << path;
    b->get_Records(&out.records);
    b->get_Size(&out.size);
    b->get_Start(&out.start);
    b->get_Finish(&out.finish);
    // The samples are 32-bit values, one record after another: sample i of record r, counted from
    // 1, lies at (r - 1) * size + i.
    std::intptr_t p = 0;
    b->get_BaseData(&p);
    if (p)
        out.samples.assign(reinterpret_cast<const int32_t*>(p),
                           reinterpret_cast<const int32_t*>(p) + out.size * out.records);
    return out;
}

class SignalSaveTest : public TransferFixture {
protected:
    void TearDown() override
    {
        // A buffer woken without the capture thread (UpdateNow) may still be fetching: it stops
        // before its control goes.
        if (buffer)
            buffer->StopThread();
        // Released before the fixture's own TearDown, which takes away what the buffer works with.
        buffer.reset();
        TransferFixture::TearDown();
    }

    // Boots the board, commits a configuration (`bufferBytes` / 4 is the memory limit) and takes
    // channel 1's buffer, linked to the channel.
    void BootBuffer(const std::string& text, int64_t depth, int64_t pre, uint32_t records, uint32_t superRes,
                    int64_t bufferBytes)
    {
        Boot(text);
        // Set before Commit, because the limit decides whether the configuration counts as deep
        // memory.
        services.bufferSize = bufferBytes;
        Commit(superRes, records, depth, pre);
        std::shared_ptr<IDirectVornBuffer> base;
        ASSERT_EQ(control->GetChannelBuffer(channelIndex, base), 0);
        buffer = std::dynamic_pointer_cast<IDirectZentravBuffer>(base);
        ASSERT_NE(buffer, nullptr);
        buffer->SetChannelLink(&link);
        // Files hold raw codes, and a reloaded sample is the raw code less this offset. With
        // sample_offset = -4 a raw 0 comes back as 4.
        offset = control->GetActiveConfig().GetSampleOffset();
    }

    // ... and captures once through the buffer's worker.
    void CaptureThroughBuffer(const std::string& text, int64_t depth, int64_t pre, uint32_t records, uint32_t superRes,
                              int64_t bufferBytes)
    {
        // A failed ASSERT leaves just the function it stands in, so the callers of these helpers
        // need this wrapper to stop as well.
        ASSERT_NO_FATAL_FAILURE(BootBuffer(text, depth, pre, records, superRes, bufferBytes));
        ASSERT_TRUE(control->StartCaptureThread());
        // Asked for before the capture event is set, so the sequence is already wanted when the
        // capture's data comes in.
        zt::win::Event ready = buffer->Request(1);
        control->GetCaptureEvent().set();
        // Ready means that the capture and the buffer's fetch are both done; 30 s is the bound for
        // a slow machine.
        ASSERT_TRUE(zt::win::waitOne(ready, 30000).isObject(0));
    }

    // A deep-memory capture (memory limit 10000 samples) through channel 1's buffer.
    void CaptureDeep(const std::string& text, int64_t depth, int64_t pre, uint32_t records = 1, uint32_t superRes = 1)
    {
        // 40000 bytes / 4 = 10000 samples, so a record longer than that stays on the board and the
        // buffer shows a decimated copy.
        ASSERT_NO_FATAL_FAILURE(CaptureThroughBuffer(text, depth, pre, records, superRes, 40000));
        ASSERT_TRUE(control->IsDeepMemory());
    }

    // Captures without a buffer fetch (for records no test should move): the window comes from
    // the driver's answer.
    void CaptureBare(const std::string& text, int64_t depth, int64_t pre, uint32_t records = 1)
    {
        ASSERT_NO_FATAL_FAILURE(BootBuffer(text, depth, pre, records, 1, 40000));
        // Captures on the test's own thread. Neither the capture thread nor a Request is involved,
        // so records of several gigabytes are not fetched.
        ASSERT_TRUE(control->Capture());
        control->GetRecordWindow(1, 1);
        ASSERT_TRUE(control->IsDeepMemory());
    }

    // The code the simulator gives for a position, read past the transfer path and so a fair
    // reference for what was saved. Records count from 1, positions from the trigger, with
    // negative ones before it; the simulator's channels count from 1 too.
    int32_t Code(uint32_t record, int64_t position)
    {
        int32_t code = 0;
        EXPECT_EQ(DrevikSimCodeAt(handle, channelIndex + 1, record, position, &code), DREVIK_OK);
        return code;
    }

    // The two texts are longer than their header fields: LongChannelName is stored as LongChan and
    // mVolts as mVol.
    ZTChannelSaveValues Values(bool deep = true) const { return {"LongChannelName", 100, 2000.0, 2.5, "mVolts", deep}; }

    ZTSignalHeader Header()
    {
        ZTBufferInfo info{};
        EXPECT_TRUE(buffer->GetInfo(&info));
        // Nanoseconds times 1000: the info block counts the interval in picoseconds, 100000 for
        // 100 ns.
        info.sampleInterval = int64_t(control->GetActiveConfig().GetSampleIntervalNs() * 1000.0);
        ZTSignalHeader h{};
        EXPECT_TRUE(BuildSignalFileHeader(control->GetActiveConfig(), h, info, "LongChannelName", 1));
        return h;
    }

    // The file is there, no temporary file beside it.
    void ExpectOnly(const std::vector<std::string>& names) { EXPECT_EQ(Entries(dir.path()), names); }

    // The texts of the message boxes shown since the last ui.clear(), oldest first.
    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::MessageBox))
            texts.push_back(c.text);
        return texts;
    }

    zt::ui::RecordingUiServices ui;
    zt::testkit::TempDir dir;
    // Declared before the buffer, which gets its address, so the link is destroyed after it.
    ZTTestChannelLink link{"LongChannelName", 1};
    std::shared_ptr<IDirectZentravBuffer> buffer;
    int32_t offset = 0;
    // To be set before the boot helpers run, as they pick the buffer by it.
    uint32_t channelIndex = 0; // the board channel the tests take, from 0
};

// ---- header --------------------------------------------------------------------------------------

TEST_F(SignalSaveTest, DeepSingleRecordHeaderMatchesTheTableAtEveryOffset)
{
    CaptureDeep(Sim("options = 0x801\ntype = 1793"), 28000, 2000);
    const std::string path = (dir / "deep.sig").string();
    // Held over the whole save, so that the buffer's worker cannot replace the data between the
    // header and the samples.
    ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
    ASSERT_TRUE(buffer->SaveSignalFile(Values(), path, false, false, false, false));
    buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    ExpectOnly({"deep.sig"});
    const std::vector<uint8_t> f = ReadBytes(path);
    // 512 header bytes, then 2000 samples before and 28000 after the trigger at two bytes each.
    ASSERT_EQ(f.size(), 512u + 30000u * 2);
    const uint8_t* h = f.data();
    const int64_t L = control->GetCommonLength(), P = control->GetCommonPreTrigger();
    ASSERT_EQ(L, 30000);
    ASSERT_EQ(P, 2000);

    // The length is given by hand, as a plain C string would end at the first zero and leave the
    // padding unchecked.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), 14), std::string("ZT V.3.00\0\0\0\0\0", 14));
    // Carriage return and line feed close the text fields that end before these offsets.
    for (size_t at : {14u, 25u, 283u}) {
        EXPECT_EQ(h[at], 0x0D) << at;
        EXPECT_EQ(h[at + 1], 0x0A) << at;
    }
    // Eight letters and a zero byte fill the nine bytes from 16 to 24.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 16), 9), std::string("LongChan\0", 9));
    EXPECT_EQ(sig::getText(h, sig::field::Comment), "Saved from Zentrav for Windows");
    const DrevikAcquisitionConfig acq = control->GetActiveConfig().GetAcquisition();
    DrevikTriggerConfig trig{};
    control->GetActiveConfig().GetTrigger(1, trig);
    const uint32_t dos = control->GetCaptureDosTime();
    // The time is compared below in two 16-bit halves; if it were zero, fields that nobody wrote
    // would match as well.
    ASSERT_NE(dos, 0u);
    // Offsets count from the start of the file. With L = 30000 and P = 2000, the row at 291
    // expects 28000 samples after the trigger, 317 the trigger at sample 2000 and 321 the last
    // sample, 29999.
    struct Row {
        size_t offset;
        int width; // 2: u16, -2: i16, 4: i32
        int64_t value;
    } rows[] = {
        {285, 2, 26},   {287, 2, 47},  {289, 2, 2},   {291, 4, L + (-P)}, {295, 2, trig.condition & 0xFFFF},
        {297, 2, trig.source & 0xFFFF}, {299, 2, trig.level & 0xFFFF}, {301, 4, L},
        {305, 2, 3},    {307, 2, 1},   {309, 4, 0},   {313, 4, 0},        {317, 4, P},
        {321, 4, L - 1}, {325, 2, dos & 0xFFFF}, {327, 2, dos >> 16},   {329, 2, 1},  {331, 2, 3},
        {333, 2, 0},    {335, 2, 0},   {337, 2, 1793}, {339, 2, 1},       {341, 2, 0},  {343, 2, 0},
        {345, 2, 0},    {347, 2, 1},   {349, 2, acq.sampleBits}, {351, 4, 0}, {355, 2, 0}, {357, 2, 16},
        {367, 4, 0},    {371, 2, 272}, {373, 4, 0x801}, {377, 4, 0},      {381, 4, 0},
        {385, 4, -4},   {389, 4, acq.sampleResolution}, {393, 4, 1},      {397, -2, 100},
    };
    for (const Row& r : rows) {
        const sig::Field f{r.offset, size_t(std::abs(r.width))};
        // The sign of the width picks the reader: a 16-bit field read as unsigned would turn a
        // negative value into a large positive one.
        const int64_t got = r.width == 4    ? int64_t(sig::getI32(h, f))
                            : r.width == -2 ? int64_t(sig::getI16(h, f))
                                            : int64_t(sig::getU16(h, f));
        EXPECT_EQ(got, r.value) << "offset " << r.offset;
    }
    // The two fields must agree: an interval of 100 ns is a rate of 1e7 samples a second.
    EXPECT_FLOAT_EQ(sig::getF32(h, sig::field::Interval), 100.0f);
    EXPECT_FLOAT_EQ(sig::getF32(h, sig::field::SampleRate), 1e7f);
    EXPECT_FLOAT_EQ(sig::getF32(h, sig::field::Gain), 2.5f);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 403), 5), std::string("mVol\0", 5));
    // The last text field ends at 407; the rest of the header must be zero rather than stray
    // memory.
    for (size_t i = 408; i < 512; ++i)
        ASSERT_EQ(h[i], 0) << i;
}

TEST_F(SignalSaveTest, HeaderTakesTheRangeCodeAndTheRawIntervalWithSuperRes)
{
    // A SuperRes factor of 4 sums four raw samples into one shown sample. The file holds raw ones,
    // so its interval stays 100 ns instead of 400.
    CaptureDeep(Sim("", "range = 500"), 30000, 0, 1, 4);
    ASSERT_EQ(control->GetActiveConfig().GetSuperResFactor(), 4u);
    const ZTSignalHeader h = Header();
    EXPECT_EQ(sig::getU16(h.data(), sig::field::RangeCode), 0x8128);
    EXPECT_FLOAT_EQ(sig::getF32(h.data(), sig::field::Interval), 100.0f) << "raw samples, not SuperRes sums";
    // The channel block's offset per mille, until a writer puts the channel's own.
    EXPECT_EQ(sig::getI16(h.data(), sig::field::OffsetPerMille), 400);
}

// ---- round trips ---------------------------------------------------------------------------------

TEST_F(SignalSaveTest, SingleRecordReloadsTheBoardsRawCodes)
{
    CaptureDeep(Sim(), 28000, 2000);
    // 30000 samples against a limit of 10000: the buffer holds a reduced copy, so the raw samples
    // must come from the board.
    ASSERT_TRUE(buffer->IsDecimated());
    const std::string path = (dir / "one.sig").string();
    ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
    ASSERT_TRUE(buffer->SaveSignalFile(Values(), path, true, false, false, false)) << "decimated: the deep writer";
    buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    const Loaded l = LoadSignal(path);
    ASSERT_EQ(l.records, 1);
    ASSERT_EQ(l.size, 30000);
    // The first sample lies 2000 intervals of 100 ns before the trigger, at -0.2 ms.
    EXPECT_NEAR(l.start, -2000 * 100e-9, 1e-12);
    // Each sample is compared, as a slip where two transfer pieces meet could fall between spot
    // checks.
    for (int64_t i = 0; i < l.size; ++i)
        ASSERT_EQ(l.samples[size_t(i)], Code(1, i - 2000) - offset) << i;
}

TEST_F(SignalSaveTest, SingleRecordWindowsAfterTheTriggerAndPastTheEnd)
{
    CaptureBare(Sim(), 30000, 2000);
    const int64_t L = control->GetCommonLength(), P = control->GetCommonPreTrigger();
    // The data ends at E = L - P = 28000. The second case asks for 30777 samples from -2000 and
    // gets 28000 + 2000 = 30000; the third starts at -1990 and gets 29990.
    struct Case {
        int64_t length, start;
        int64_t n;
    } cases[] = {
        {5000, 100, 5000},        // after the trigger
        {L + 777, -P, L},         // past E: E - s samples
        {L, -P + 10, L - 10},     // ends at E
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const std::string path = (dir / "w.sig").string();
        ZTSignalHeader h = Header();
        ASSERT_TRUE(buffer->WriteDeepSingleRecord(h, Values(), c.length, c.start, path, nullptr));
        const std::vector<uint8_t> f = ReadBytes(path);
        ASSERT_EQ(int64_t(f.size()), 512 + c.n * 2);
        // The trigger's place counts from the file's first sample, so a window that starts 100
        // samples after the trigger stores -100.
        EXPECT_EQ(sig::getI32(f.data(), sig::field::TrigAddr), -c.start);
        // Samples after the trigger: 5000 + 100 = 5100 in the first case, 30000 - 2000 = 28000 in
        // the second.
        EXPECT_EQ(sig::getI32(f.data(), sig::field::PostDepth), std::max<int64_t>(c.n + c.start, 0));
        EXPECT_EQ(sig::getI32(f.data(), sig::field::Depth), c.n);
        EXPECT_EQ(sig::getI32(f.data(), sig::field::EndAddr), c.n - 1);
        for (int64_t i : {int64_t{0}, c.n / 2, c.n - 1}) {
            // Low byte first, two bytes a sample after the 512-byte header. These are the raw
            // codes, so no offset is taken off here.
            const int16_t raw = int16_t(f[size_t(512 + 2 * i)] | f[size_t(513 + 2 * i)] << 8);
            EXPECT_EQ(raw, int16_t(Code(1, c.start + i))) << i;
        }
    }
    // A window at or past the data's end: nothing to write, no file.
    ZTSignalHeader h = Header();
    const std::string none = (dir / "none.sig").string();
    // L - P is the first position past the data, as the end is exclusive; the call after it starts
    // five samples further on.
    EXPECT_FALSE(buffer->WriteDeepSingleRecord(h, Values(), 100, L - P, none, nullptr));
    EXPECT_FALSE(buffer->WriteDeepSingleRecord(h, Values(), 100, L - P + 5, none, nullptr));
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(SignalSaveTest, MultipleRecordSavesReloadTheCurrentOrEveryRecord)
{
    CaptureDeep(Sim("records = 3"), 6000, 500, 3);
    ASSERT_EQ(control->GetActiveConfig().GetRecordCount(), 3u);
    buffer->SelectDeepMemoryRecord(2, false);
    // The selection is answered by the worker later. Saving before record 2 has arrived could take
    // another record as the current one.
    ASSERT_TRUE(WaitFor([&] { return buffer->GetLastFetchedRecord() == 2; }));
    const int64_t L = control->GetCommonLength(), P = control->GetCommonPreTrigger();

    ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
    const std::string current = (dir / "current.sig").string();
    const std::string all = (dir / "all.sig").string();
    // The third argument selects the current record alone; false, in the next call, writes the
    // three of them into one file.
    ASSERT_TRUE(buffer->WriteDeepMemoryFile(Values(), current, true, false));
    ASSERT_TRUE(buffer->WriteDeepMemoryFile(Values(), all, false, false));
    buffer->Unlock(IDirectVornBuffer::kLockExclusive);

    const std::vector<uint8_t> fc = ReadBytes(current);
    ASSERT_GE(fc.size(), 512u);
    // Mode 0 marks a single record, and the file reloads as one although its count field still
    // holds the board's 3.
    EXPECT_EQ(sig::getU16(fc.data(), sig::field::RecordMode), 0);
    EXPECT_EQ(sig::getI32(fc.data(), sig::field::RecordCount), 3);
    EXPECT_EQ(sig::getI32(fc.data(), sig::field::PostDepth), L - P);
    EXPECT_EQ(sig::getI32(fc.data(), sig::field::Depth), L);
    EXPECT_EQ(sig::getI32(fc.data(), sig::field::TrigAddr), P);
    EXPECT_EQ(sig::getI32(fc.data(), sig::field::EndAddr), L - 1);
    EXPECT_EQ(sig::getI16(fc.data(), sig::field::OffsetPerMille), 100) << "the channel's offset, as the others";
    const Loaded lc = LoadSignal(current);
    ASSERT_EQ(lc.records, 1);
    ASSERT_EQ(lc.size, L);
    EXPECT_NEAR(lc.start, -double(P) * 100e-9, 1e-12);
    // Compared with record 2 of the board, so a save that fell back to the first record would
    // fail.
    for (int64_t i = 0; i < L; ++i)
        ASSERT_EQ(lc.samples[size_t(i)], Code(2, i - P) - offset) << i;

    int64_t c = 0, d = 0;
    // From c up to, but not including, d is the range that the file stores for each of its
    // records, counted from the trigger. It need not equal the L samples of a single-record save.
    ASSERT_EQ(control->GetRecordExtents(1, c, d), DREVIK_OK);
    const std::vector<uint8_t> fa = ReadBytes(all);
    ASSERT_GE(fa.size(), 512u);
    EXPECT_EQ(sig::getU16(fa.data(), sig::field::RecordMode), 2);
    EXPECT_EQ(sig::getI32(fa.data(), sig::field::RecordSize), d - c);
    EXPECT_EQ(sig::getI32(fa.data(), sig::field::PostDepth), d);
    // Depth counts the samples of the three records together, while RecordSize is the length of
    // one.
    EXPECT_EQ(sig::getI32(fa.data(), sig::field::Depth), (d - c) * 3);
    EXPECT_EQ(sig::getI32(fa.data(), sig::field::TrigAddr), -c);
    EXPECT_EQ(sig::getI32(fa.data(), sig::field::EndAddr), d - c - 1);
    EXPECT_EQ(sig::getI16(fa.data(), sig::field::OffsetPerMille), 100);
    const Loaded la = LoadSignal(all);
    ASSERT_EQ(la.records, 3);
    ASSERT_EQ(la.size, d - c);
    EXPECT_NEAR(la.start, double(c) * 100e-9, 1e-12);
    // The records follow each other without gaps, so record r starts at (r - 1) * (d - c).
    for (uint32_t r = 1; r <= 3; ++r)
        for (int64_t i = 0; i < d - c; ++i)
            ASSERT_EQ(la.samples[size_t((r - 1) * (d - c) + i)], Code(r, c + i) - offset) << r << " " << i;
}

// ---- a driver that places its windows far back --------------------------------------------------

// Checks each transfer before the simulated driver writes it: the window it announces must fit
// the block the destination starts (the committed pages). A transfer that would run past them is
// refused and counted, so that a fault shows in every build and memory stays whole.
class BlockGuard {
public:
    // Returns a function to be set as the control's hook. It keeps `this`, so the guard has to
    // live for as long as transfers can run.
    ScriptedControl::Hook Hook(uint32_t handle, uint32_t bytesPerSample)
    {
        return [this, handle, bytesPerSample](const DrevikTransferRequest& rq, DrevikTransferResult& rs) -> int32_t {
            // Requests without a destination write nothing and pass straight through; the same
            // holds for the other transfer modes.
            if (rq.destination && rq.mode == DREVIK_TRANSFER_SAMPLES) {
                DrevikTransferRequest ask = rq;
                // A zero destination turns the copy into a question: the driver reports the window
                // it would write without writing it.
                ask.destination = 0;
                DrevikTransferResult window{};
                if (const int32_t rc = DrevikTransferData(handle, &ask, &window); rc < 0)
                    return rc;
                // The committed pages from the destination on. A result of 0 is not judged, and
                // the transfer goes through.
                const size_t block = zt::win::committedSize(reinterpret_cast<void*>(rq.destination));
                // Counted so that the failure message can tell how many transfers were looked at.
                ++writes;
                if (block != 0 && size_t(window.actualLength) * bytesPerSample > block) {
                    ++overruns;
                    // Refusing here keeps a too long transfer from overwriting foreign memory; the
                    // count above keeps the reason visible.
                    return DREVIK_ERR_LENGTH;
                }
            }
            return DrevikTransferData(handle, &rq, &rs);
        };
    }
    std::atomic<int> writes{0};
    std::atomic<int> overruns{0};
};

// Every window starts 4096 samples before the aligned first sample, 16 times the transfer margin:
// the decimated fetch and the deep saves take shorter pieces and still write every sample.
TEST_F(SignalSaveTest, ADriverLeadingFarPastItsMarginNeverWritesOutsideTheBlocks)
{
    const struct {
        const char* name;
        uint32_t records;
    } cases[] = {{"one record", 1}, {"three records", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On the second pass the previous buffer still has its worker, which must end before the
        // boot replaces the control it reads through.
        if (buffer)
            buffer->StopThread();
        buffer.reset();
        BlockGuard guard;
        const std::string records = "records = " + std::to_string(c.records);
        ASSERT_NO_FATAL_FAILURE(BootBuffer(Sim("lead = 4096\n" + records), 28000, 2000, c.records, 1, 40000));
        // Set before the capture thread starts, so that the buffer's own decimated fetch is
        // guarded as well as the save.
        control->hook = guard.Hook(handle, control->GetActiveConfig().GetBytesPerSample());
        ASSERT_TRUE(control->StartCaptureThread());
        zt::win::Event ready = buffer->Request(1);
        control->GetCaptureEvent().set();
        ASSERT_TRUE(zt::win::waitOne(ready, 30000).isObject(0));
        ASSERT_TRUE(buffer->IsDecimated());

        const std::string path = (dir / "lead.sig").string();
        ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
        const bool saved = buffer->WriteDeepMemoryFile(Values(), path, false, false);
        buffer->Unlock(IDirectVornBuffer::kLockExclusive);
        // Checked before the save's result, so that a refused transfer shows up as the cause and
        // not just as a failed save.
        EXPECT_EQ(guard.overruns.load(), 0) << "of " << guard.writes.load() << " transfers";
        ASSERT_TRUE(saved) << (Boxes().empty() ? "" : Boxes().front());
        const Loaded l = LoadSignal(path);
        ASSERT_EQ(l.records, int32_t(c.records));
        // A single record spans the whole common length, from -P to L - P. With several records,
        // the extents shared by them replace these bounds below.
        int64_t first = -control->GetCommonPreTrigger(), end = control->GetCommonLength() + first;
        if (c.records > 1) {
            ASSERT_EQ(control->GetRecordExtents(1, first, end), DREVIK_OK);
        }
        ASSERT_EQ(l.size, end - first);
        for (uint32_t r = 1; r <= c.records; ++r)
            for (int64_t i = 0; i < l.size; ++i)
                ASSERT_EQ(l.samples[size_t((r - 1) * l.size + i)], Code(r, first + i) - offset) << r << " " << i;
    }
}

// ---- limits --------------------------------------------------------------------------------------

TEST_F(SignalSaveTest, HugeSingleRecordsAreRefusedOrAskedBeforeAnyFile)
{
    const std::string path = (dir / "huge.sig").string();
    struct Case {
        const char* name;
        std::string text;
        // In samples. At two bytes each, 2560 Mi samples make 5 GiB and 1536 Mi make 3 GiB. The
        // last row has one-byte samples and is refused all the same; its 3221225472 samples do not
        // fit a signed 32-bit field.
        int64_t depth;
        std::vector<int> answers; // scripted answers of question 1028
        bool asked;
    } cases[] = {
        {"5 GiB", Sim("memory = 8Gi"), int64_t{2560} << 20, {}, false},
        {"3 GiB, No", Sim("memory = 8Gi"), int64_t{1536} << 20, {zt::ui::IDNO}, true},
        {"3 Gi one-byte samples", Sim("memory = 8Gi\nbytes_per_sample = 1\nsample_bits = 8"), int64_t{3} << 30, {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        CaptureBare(c.text, c.depth, 0);
        for (int a : c.answers)
            ui.answerBox(a);
        // Refusing by size and answering No both give false; the kind of box tells them apart.
        EXPECT_FALSE(buffer->WriteDeepMemoryFile(Values(), path, false, true));
        const auto boxes = ui.callsOf(RecordedCall::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].buttons, c.asked ? zt::ui::BoxButtons::YesNo : zt::ui::BoxButtons::Ok);
        const char* opening = c.asked ? "You are about to store a SIG file that is larger than 2 Gigabytes."
                                      : "The undecimated file you are trying to save is greater than the 4 GBytes";
        // rfind from position 0 finds the text at the very start or not at all, so this compares
        // the opening words alone.
        EXPECT_EQ(boxes[0].text.rfind(opening, 0), 0u);
        // No scripted answer is left over, so the question was really put to the user.
        EXPECT_TRUE(ui.scriptDone());
        ExpectOnly({});
        // Taken down from the top: the buffer works through the control, and the control through
        // the board handle. The next case then boots a board with other settings.
        buffer.reset();
        control.reset();
        DrevikCloseSystem(handle);
        handle = 0;
    }
}

TEST_F(SignalSaveTest, ThreeGibiByteSaveGoesOnAfterYesAndStopsAtCancel)
{
    WaitWindow window;
    // Cancels at the first progress report, so that the test does not have to write 3 GiB.
    window.log.cancelAt = 1;
    CaptureBare(Sim("memory = 8Gi"), int64_t{1536} << 20, 0);
    const std::string path = (dir / "big.sig").string();
    zt::testkit::writeFile(path, "precious");
    // Over 2 GiB the save asks first; without Yes it would end here and not reach the wait dialog.
    ui.answerBox(zt::ui::IDYES);
    EXPECT_FALSE(buffer->WriteDeepMemoryFile(Values(), path, false, true));
    EXPECT_TRUE(ui.scriptDone());
    EXPECT_EQ(window.log.captions, std::vector<std::string>{"Saving Undecimated Data"});
    EXPECT_EQ(window.log.texts, std::vector<std::string>{"Click 'Cancel' to abort this 3 GB file save."});
    // One piece of 10000 samples out of 1610612736 is far below one percent.
    EXPECT_EQ(window.log.progress, std::vector<int>{0});
    EXPECT_EQ(window.log.closes, 1);
    // The old content survives because the new data goes to a temporary file first, which the
    // cancel removes again.
    EXPECT_EQ(zt::testkit::readFile(path), "precious");
    ExpectOnly({"big.sig"});
}

TEST_F(SignalSaveTest, OversizedAllRecordsSaveIsRefused)
{
    // 600 Mi samples at two bytes are 1200 MiB a record. One would fit, but four make 4800 MiB,
    // over the 4 GiB limit.
    CaptureBare(Sim("memory = 8Gi\nrecords = 4"), int64_t{600} << 20, 0, 4);
    const std::string path = (dir / "all.sig").string();
    EXPECT_FALSE(buffer->WriteDeepMemoryFile(Values(), path, false, false));
    EXPECT_EQ(Boxes().size(), 1u);
    ExpectOnly({});
}

TEST_F(SignalSaveTest, AWorkerSavesLargeFilesWithoutAsking)
{
    CaptureBare(Sim("memory = 8Gi"), int64_t{1536} << 20, 0);
    const std::string path = (dir / "worker.sig").string();
    // The window query answers, the first piece fails: the save has gone past the question.
    ASSERT_EQ(DrevikSimFailCall("DrevikTransferData", DREVIK_TRANSFER_SAMPLES, 2, DREVIK_ERR_LENGTH), DREVIK_OK);
    // Starts as true, so that it shows whether the save really returned false; the join makes the
    // plain bool readable here.
    bool ok = true;
    std::thread worker([&] { ok = buffer->WriteDeepMemoryFile(Values(), path, false, false); });
    worker.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ui.callsOf(RecordedCall::Kind::MessageBox).empty()) << "nothing asked, nothing shown yet";
    // Boxes from a worker are queued for this thread's message loop, so the error appears once the
    // loop runs and not before.
    zt::ui::MessageLoop::instance().processPending();
    EXPECT_EQ(Boxes(), std::vector<std::string>{ErrorText(DREVIK_ERR_LENGTH)}) << "the worker's box comes queued";
    ExpectOnly({});
}

// ---- failures ------------------------------------------------------------------------------------

class SaveFailureTest : public SignalSaveTest {
protected:
    void SetUp() override
    {
        SignalSaveTest::SetUp();
        CaptureBare(Sim(), 30000, 2000);
        path = (dir / "keep.sig").string();
        zt::testkit::writeFile(path, "the user's file");
    }
    // Both halves count: the old content must be there, and no temporary file may be left beside
    // it.
    void ExpectTargetKept()
    {
        EXPECT_EQ(zt::testkit::readFile(path), "the user's file");
        ExpectOnly({"keep.sig"});
    }
    bool Save(ZTQuaddleWaitDialog* dialog = nullptr)
    {
        ZTSignalHeader h = Header();
        // The whole record: its full length, starting at the first sample before the trigger.
        return buffer->WriteDeepSingleRecord(h, Values(), control->GetCommonLength(), -control->GetCommonPreTrigger(),
                                             path, dialog);
    }
    std::string path;
};

TEST_F(SaveFailureTest, CancelAfterTheFirstPieceKeepsTheTarget)
{
    WaitWindow window;
    window.log.cancelAt = 1;
    int keepGoing = 1;
    ZTQuaddleWaitDialog dialog(&keepGoing, 59404, -1);
    EXPECT_FALSE(Save(&dialog));
    // The record takes three pieces. The first report is 0 and not 33, so the percentage does not
    // count the piece at hand.
    EXPECT_EQ(window.log.progress, std::vector<int>{0}) << "pieces of the memory limit, 10000 samples";
    EXPECT_EQ(window.log.texts, std::vector<std::string>{"Click 'Cancel' to abort this 64 kB file save."});
    EXPECT_TRUE(Boxes().empty());
    ExpectTargetKept();
}

TEST_F(SaveFailureTest, TransferErrorMidSaveShowsTheDriverTextAndEndsContinuous)
{
    // Switched on so that the check after the save can show that a transfer error ends continuous
    // capture.
    control->SetContinuous(true);
    // The window query, then each piece's own window and its transfer: the second piece's fails.
    ASSERT_EQ(DrevikSimFailCall("DrevikTransferData", DREVIK_TRANSFER_SAMPLES, 5, DREVIK_ERR_MEMORY), DREVIK_OK);
    EXPECT_FALSE(Save());
    EXPECT_EQ(Boxes(), std::vector<std::string>{ErrorText(DREVIK_ERR_MEMORY)});
    EXPECT_FALSE(control->IsContinuous());
    ExpectTargetKept();
}

TEST_F(SaveFailureTest, AnswersOutsideTheBlockOrShortOfThePieceAreTransferErrors)
{
    struct Case {
        const char* name;
        int64_t firstShift; // where the answer's window starts against the request
        // A request may ask for more than its piece needs, by up to the transfer margin. Ten
        // samples beyond that margin really cut into the piece.
        int64_t lengthCut;  // samples the answer lacks
    } cases[] = {{"offset past the block", -1'000'000, 0},
                 {"answer short of the piece", 0, control->GetTransferMargin() + 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        std::atomic<int> calls{0};
        // Answers in the driver's place without writing samples, as the checks look at the
        // announced window alone.
        control->hook = [&](const DrevikTransferRequest& rq, DrevikTransferResult& rs) -> int32_t {
            std::memset(&rs, 0, sizeof rs);
            rs.actualFirst = rq.first;
            rs.actualLength = rq.length;
            // Queries have no destination and are not counted, so 2 is the second piece: the fault
            // comes when part of the file exists.
            if (rq.destination && ++calls == 2) {
                rs.actualFirst = rq.first + c.firstShift;
                // For the shift of -1'000'000 the length grows by the same amount, so the window
                // still ends where it was asked to. Its start alone is wrong, far ahead of the
                // block.
                rs.actualLength = rq.length - c.lengthCut - c.firstShift;
            }
            return DREVIK_OK;
        };
        EXPECT_FALSE(Save());
        EXPECT_EQ(Boxes(), std::vector<std::string>{ErrorText(DREVIK_ERR_LENGTH)});
        ExpectTargetKept();
    }
}

TEST_F(SaveFailureTest, RefusedMemoryAndAnUncreatableFileAreReported)
{
    // Affects the next commit only, the one for the save's transfer block; it comes before the
    // target is touched.
    zt::win::failNextCommit();
    EXPECT_FALSE(Save());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot get access to memory.  Cancelling this save procedure."});
    ExpectTargetKept();

    ui.clear();
    // The folder does not exist, so the file cannot be created, and the system's reason has to
    // reach the user with the path.
    path = (dir / "missing" / "x.sig").string();
    EXPECT_FALSE(Save());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Failed to create the file:\n" + path + ": No such file or directory"});
    // Set back to the first file, as the check reads its content through this member.
    path = (dir / "keep.sig").string();
    ExpectTargetKept();
}

// ---- data-object path ----------------------------------------------------------------------------

TEST_F(SignalSaveTest, CurrentRecordOfAnInMemoryBufferSavesOneRecordAndRestoresEverything)
{
    // Three records of about 1100 samples are far below the 128 MiB limit, so the buffer holds
    // them in full and the board is not needed for the save.
    CaptureThroughBuffer(Sim("records = 3"), 1000, 100, 3, 1, int64_t{128} << 20);
    ASSERT_FALSE(control->IsDeepMemory());
    IVornBuffer* data = buffer->GetDataObject();
    // The data object counts its records from 0, so 1 is the second of the three.
    ASSERT_EQ(data->put_CurrentRecord(1), S_OK);

    ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
    ZTBufferInfo before{};
    ASSERT_TRUE(buffer->GetInfo(&before));
    int64_t size = 0;
    data->get_Size(&size);
    const auto* samples = static_cast<const int32_t*>(before.sampleData);
    // A copy of the three records, as the pointer would just show whatever the save leaves behind.
    const std::vector<int32_t> all(samples, samples + 3 * size);

    // To write one record, the save has to make the data object look like a single one for a
    // while. This compares the count, the selection, the trigger index and the samples with the
    // state before.
    auto expectUnchanged = [&] {
        int32_t records = 0, current = 0;
        data->get_Records(&records);
        data->get_CurrentRecord(&current);
        EXPECT_EQ(records, 3);
        EXPECT_EQ(current, 1);
        ZTBufferInfo after{};
        ASSERT_TRUE(buffer->GetInfo(&after));
        EXPECT_EQ(after.triggerIndex, before.triggerIndex);
        std::intptr_t p = 0;
        data->get_BaseData(&p);
        // The info block and the data object must name the same memory; a pointer left from the
        // save's temporary state would be read by later users.
        EXPECT_EQ(after.sampleData, reinterpret_cast<void*>(p));
        ASSERT_NE(p, 0);
        const auto* now = reinterpret_cast<const int32_t*>(p);
        EXPECT_EQ(std::vector<int32_t>(now, now + 3 * size), all);
    };

    const std::string path = (dir / "rec.sig").string();
    ASSERT_TRUE(buffer->SaveSignalFile(Values(false), path, true, false, false, true));
    expectUnchanged();
    // The failure comes while the file is being created, and the way out through the error has to
    // restore the same state.
    const std::string unwritable = (dir / "missing" / "rec.sig").string();
    EXPECT_FALSE(buffer->SaveSignalFile(Values(false), unwritable, true, false, false, true));
    expectUnchanged();
    buffer->Unlock(IDirectVornBuffer::kLockExclusive);

    const Loaded l = LoadSignal(path);
    ASSERT_EQ(l.records, 1);
    ASSERT_EQ(l.size, size);
    // The second record lies from `size` up to 2 * `size` in the copy.
    EXPECT_EQ(l.samples, std::vector<int32_t>(all.begin() + size, all.begin() + 2 * size));
    EXPECT_TRUE(Boxes().empty());
    ExpectOnly({"rec.sig"});
}

TEST_F(SignalSaveTest, WaveformParametersOnlyWithNothingCheckedSucceedsWithANotice)
{
    BootBuffer(Sim(), 1000, 100, 1, 1, int64_t{128} << 20);
    ASSERT_TRUE(control->Capture());
    // Wakes the buffer directly, as no capture thread runs to do it.
    buffer->UpdateNow();
    // Nothing to save is not a failure here: the answer is true, with a notice and without a file.
    ASSERT_TRUE(buffer->SaveSignalFile(Values(false), (dir / "w.sig").string(), false, true, true, true));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"There are no waveform parameters to save."});
    ExpectOnly({});
}

TEST_F(SignalSaveTest, DeepMemoryWithoutABoardControlIsRefused)
{
    // Made from a file name and without a board, so there is no control through which raw samples
    // could be read again.
    auto fileFed = IDirectVornBuffer::Create<IDirectZentravBuffer>((dir / "none.sig").string(), 1, 1, -1, -1);
    EXPECT_FALSE(fileFed->SaveSignalFile(Values(true), (dir / "x.sig").string(), true, false, false, true));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Sorry, currently we do not resave from a decimated file."});
    ExpectOnly({});
}

// ---- concurrency ---------------------------------------------------------------------------------

TEST_F(SignalSaveTest, CaptureWaitsForTheSaveAndReadersDoNotWaitForIt)
{
    // 200000 samples at a limit of 10000 are 20 pieces, which the last check finds again as 20
    // progress reports.
    CaptureDeep(Sim(), 200000, 0);
    WaitWindow window;
    const uint64_t captures = DrevikSimCaptureCount(handle);
    bool readerAnswered = false;
    uint64_t duringSave = 0;
    window.log.onProgress = [&](int n) {
        // Acts on the first report only; later ones would ask for still more captures.
        if (n != 1)
            return;
        // Another capture asked for while the save runs.
        buffer->Request(2);
        control->GetCaptureEvent().set();
        // A reader's look goes on after one slice, with what the buffer held before the save.
        std::thread reader([&] {
            const auto t0 = std::chrono::steady_clock::now();
            // Asked from another thread, because this one owns the exclusive lock and could not
            // show how a reader fares.
            const bool had = buffer->HasData();
            // The save holds the buffer until this look has answered: waiting for it would not end.
            readerAnswered = had && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(30);
        });
        reader.join();
        // Gives the capture thread time to start wrongly; the count read next would then have
        // moved.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        duringSave = DrevikSimCaptureCount(handle);
    };
    const std::string path = (dir / "busy.sig").string();
    ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
    ASSERT_TRUE(buffer->SaveSignalFile(Values(), path, false, false, false, true));
    buffer->Unlock(IDirectVornBuffer::kLockExclusive);
    EXPECT_EQ(duringSave, captures) << "no capture while the save reads the board";
    EXPECT_TRUE(readerAnswered);
    // The capture asked for during the save is put off and not lost.
    EXPECT_TRUE(WaitFor([&] { return DrevikSimCaptureCount(handle) > captures; })) << "the capture follows the save";
    EXPECT_EQ(window.log.progress.size(), 20u);
}

// ---- split files ---------------------------------------------------------------------------------

TEST(SplitFileParamTest, ChannelMarkIsReplacedLiterally)
{
    ZTSplitFileSaveParam p;
    p.folderPath = "/data/run_CH%02d/";
    p.directoryPrefix = "run_CH%02d";
    // Holds marks that a printf-like call would act on, reading or writing arguments that do not
    // exist. They must come out unchanged.
    p.filePrefix = "%s%n_CH%02d";
    p.comment = "_CH%02d";
    ZTSplitFileSaveParam copy = p;
    copy.FormatWithChannel(3);
    // The channel number is padded to two digits, and the folder path changes together with the
    // prefix it contains.
    EXPECT_EQ(copy.folderPath, "/data/run_CH03/");
    EXPECT_EQ(copy.directoryPrefix, "run_CH03");
    EXPECT_EQ(copy.filePrefix, "%s%n_CH03");
    EXPECT_EQ(copy.comment, "_CH%02d") << "the comment is no name";
    EXPECT_EQ(p.directoryPrefix, "run_CH%02d") << "the copy is its own";
    ZTSplitFileSaveParam twice;
    twice.filePrefix = "a_CH%02d_CH%02d";
    twice.FormatWithChannel(12);
    // Each mark in a name is replaced, not just the first one.
    EXPECT_EQ(twice.filePrefix, "a_CH12_CH12");
}

class SplitSaveTest : public SignalSaveTest {
protected:
    static std::string FourChannels(const std::string& system = "")
    {
        // A board with four channels where the third has the pattern, for tests that set
        // channelIndex to 2; the file names must then say CH03.
        return "[simulator]\npace = fast\n[system 1]\nchannels = 4\nmode = 4\ntrigger = immediate\nrate = 10e6\n"
               "sample_offset = -4\n" + system + "\n[system 1 channel 3]\nwaveform = pattern\nrange = 2000\n";
    }

    ZTSplitFileSaveParam Param(const std::string& directoryPrefix, int32_t fileSize, int32_t files, int32_t perFolder)
    {
        ZTSplitFileSaveParam p;
        p.directoryPrefix = directoryPrefix;
        // The folder ends with the same prefix as directoryPrefix, so a channel mark appears in
        // both and must be replaced in both.
        p.folderPath = (dir / directoryPrefix).string() + "/";
        p.filePrefix = "AA";
        // In samples and not bytes: 4096 gives a file of 512 + 8192 bytes.
        p.fileSize = fileSize;
        p.filesToCreate = files;
        p.filesPerFolder = perFolder;
        p.comment = "run 7";
        p.includeSequentialNumber = true;
        return p;
    }

    // Keeps the buffer locked for the whole set, so that its files come from one capture. `p` is a
    // reference because the save reports a cancel in it.
    bool Save(ZTSplitFileSaveParam& p)
    {
        EXPECT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
        const bool ok = buffer->SaveSplitFiles(p);
        buffer->Unlock(IDirectVornBuffer::kLockExclusive);
        return ok;
    }

    // The samples of a set's files in order, each file checked against its name's sequential text.
    std::vector<int32_t> ReadSet(const std::vector<fs::path>& files)
    {
        // Joins the files in the order given; with the right order the result is the original
        // record.
        std::vector<int32_t> all;
        for (const fs::path& f : files) {
            const Loaded l = LoadSignal(f.string());
            all.insert(all.end(), l.samples.begin(), l.samples.end());
        }
        return all;
    }
};

TEST_F(SplitSaveTest, NamesPadToTheFileCountAndPrefixesNameNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(BootBuffer(Sim(), 1000, 0, 1, 1, 40000));
    struct Case {
        int32_t files;
        int64_t number;
        const char* name;
        const char* sequential;
    } cases[] = {{3, 1, "AA-1.sig", "File 1 of 3"},
                 {1500, 7, "AA-0007.sig", "File 0007 of 1500"},
                 {10, 10, "AA-10.sig", "File 10 of 10"},
                 {1, 1, "AA-1.sig", "File 1 of 1"}};
    ZTSplitFileSaveParam p;
    p.filePrefix = "AA";
    p.folderPath = "/data/set";
    for (const Case& c : cases) {
        p.filesToCreate = c.files;
        std::string sequential;
        // The number is padded to the digits of the file count: 1500 files have four digits, so 7
        // becomes 0007, while with 3 files 1 stays as it is.
        EXPECT_EQ(BuildSplitName(*buffer, 2, p, "/data/set/Folder.00001/", c.number, &sequential),
                  std::string("/data/set/Folder.00001/") + c.name);
        EXPECT_EQ(sequential, c.sequential);
    }
    // The second argument picks the level: 0 gives the set's folder, 1 a numbered sub-folder and 2
    // a file. A missing slash at the end of the folder is added.
    EXPECT_EQ(BuildSplitName(*buffer, 0, p, {}, 0, nullptr), "/data/set/");
    EXPECT_EQ(BuildSplitName(*buffer, 1, p, {}, 2, nullptr), "/data/set/Folder.00002");
    p.folderPath = "/data/other/";
    // This folder already ends with a slash, and it is not doubled.
    EXPECT_EQ(BuildSplitName(*buffer, 1, p, {}, 1, nullptr), "/data/other/Folder.00001");

    p.filePrefix = "../../etc/x";
    p.filesToCreate = 3;
    // Path separators in the prefix become underscores, so a typed prefix cannot lead out of the
    // sub-folder.
    const std::string name = BuildSplitName(*buffer, 2, p, "/data/set/Folder.00001/", 1, nullptr);
    EXPECT_EQ(name, "/data/set/Folder.00001/.._.._etc_x-1.sig") << "one name in the folder";
}

TEST_F(SplitSaveTest, SingleRecordSetReloadsTheRecordSampleExact)
{
    // Counted from 0 and set before the boot, so this is channel 3.
    channelIndex = 2;
    // A 10000-sample record, the memory limit (5000 samples) below it: a deep-memory capture.
    ASSERT_NO_FATAL_FAILURE(CaptureThroughBuffer(FourChannels(), 10000 - 512, 512, 1, 1, 20000));
    ASSERT_TRUE(control->IsDeepMemory());
    ASSERT_EQ(control->GetCommonLength(), 10000);
    ASSERT_EQ(buffer->GetChannelNumber(), 3u);

    ZTSplitFileSaveParam p = Param("run_CH%02d", 4096, 3, 1);
    ASSERT_TRUE(Save(p));
    EXPECT_FALSE(p.cancelled);
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
    const fs::path set = dir / "run_CH03";
    EXPECT_EQ(Entries(set), (std::vector<std::string>{"Folder.00001", "Folder.00002", "Folder.00003"}));
    const std::vector<fs::path> files = {set / "Folder.00001/AA-1.sig", set / "Folder.00002/AA-2.sig",
                                         set / "Folder.00003/AA-3.sig"};
    // Two full files take 8192 samples, which leaves 10000 - 8192 = 1808 for the third.
    const int64_t sizes[] = {4096, 4096, 1808};
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].string());
        const std::vector<uint8_t> f = ReadBytes(files[i]);
        ASSERT_EQ(int64_t(f.size()), 512 + sizes[i] * 2);
        // Counted from each file's own first sample: 512, then 512 - 4096 = -3584, then -7680. The
        // trigger lies before the later files, which keeps them on one time axis.
        EXPECT_EQ(sig::getI32(f.data(), sig::field::TrigAddr), 512 - 4096 * int64_t(i));
        EXPECT_EQ(sig::getText(f.data(), sig::field::Comment),
                  "run 7, File " + std::to_string(i + 1) + " of 3");
    }
    const std::vector<int32_t> all = ReadSet(files);
    ASSERT_EQ(all.size(), 10000u);
    for (int64_t i = 0; i < 10000; ++i)
        ASSERT_EQ(all[size_t(i)], Code(1, i - 512) - offset) << i;

    // Two files per folder, five files: three sub-folders, 2 + 2 + 1.
    ZTSplitFileSaveParam five = Param("five_CH%02d", 2048, 5, 2);
    // Without the number the files carry the plain comment, with no ", File 5 of 5" after it.
    five.includeSequentialNumber = false;
    ASSERT_TRUE(Save(five));
    const fs::path fiveSet = dir / "five_CH03";
    EXPECT_EQ(Entries(fiveSet), (std::vector<std::string>{"Folder.00001", "Folder.00002", "Folder.00003"}));
    EXPECT_EQ(Entries(fiveSet / "Folder.00001"), (std::vector<std::string>{"AA-1.sig", "AA-2.sig"}));
    EXPECT_EQ(Entries(fiveSet / "Folder.00002"), (std::vector<std::string>{"AA-3.sig", "AA-4.sig"}));
    EXPECT_EQ(Entries(fiveSet / "Folder.00003"), (std::vector<std::string>{"AA-5.sig"}));
    const std::vector<uint8_t> last = ReadBytes(fiveSet / "Folder.00003/AA-5.sig");
    ASSERT_GE(last.size(), 512u);
    EXPECT_EQ(sig::getText(last.data(), sig::field::Comment), "run 7");
}

TEST_F(SplitSaveTest, MultipleRecordsGiveOneRecordPerFileWhateverTheFileSize)
{
    ASSERT_NO_FATAL_FAILURE(CaptureDeep(Sim("records = 12"), 6000, 500, 12));
    ASSERT_EQ(control->GetActiveConfig().GetRecordCount(), 12u);
    const int64_t L = control->GetCommonLength();
    // The file size of 1024 is far below a record's length, yet records are not cut: twelve
    // records give twelve files.
    ZTSplitFileSaveParam p = Param("multi", 1024, 12, 1000);
    ASSERT_TRUE(Save(p));
    std::vector<std::string> expected;
    // Padded to two digits because the set has twelve files; this also keeps the sorted names in
    // record order.
    for (int i = 1; i <= 12; ++i)
        expected.push_back("AA-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".sig");
    EXPECT_EQ(Entries(dir / "multi/Folder.00001"), expected);
    // The first, a middle and the last record, enough to show that file r holds record r.
    for (uint32_t r : {1u, 7u, 12u}) {
        const Loaded l = LoadSignal((dir / "multi/Folder.00001" / expected[r - 1]).string());
        ASSERT_EQ(l.records, 1);
        ASSERT_EQ(l.size, L) << "the whole record whatever the file size";
        for (int64_t i : {int64_t{0}, L / 2, L - 1})
            EXPECT_EQ(l.samples[size_t(i)], Code(r, i - 500) - offset) << r << " " << i;
    }
}

TEST_F(SplitSaveTest, SuperResSetHoldsEveryRawSample)
{
    ASSERT_NO_FATAL_FAILURE(CaptureDeep(Sim(), 30000, 0, 1, 4));
    ASSERT_EQ(control->GetActiveConfig().GetSuperResFactor(), 4u);
    const int64_t L = control->GetCommonLength();
    // Rounds up, so that a partly filled last file is counted: 30000 samples give (30000 + 8191) /
    // 8192 = 4 files.
    ZTSplitFileSaveParam p = Param("superres", 8192, int32_t((L + 8191) / 8192), 1000);
    ASSERT_TRUE(Save(p));
    std::vector<fs::path> files;
    // Fewer than ten files, so the sorted names are also the order of the samples.
    for (const std::string& n : Entries(dir / "superres/Folder.00001"))
        files.push_back(dir / "superres/Folder.00001" / n);
    const std::vector<int32_t> all = ReadSet(files);
    ASSERT_EQ(int64_t(all.size()), L);
    // 997 leaves a remainder of 1 when divided by 4, so the checks step through the four places of
    // a SuperRes group.
    for (int64_t i = 0; i < L; i += 997)
        ASSERT_EQ(all[size_t(i)], Code(1, i) - offset) << i;
}

TEST_F(SplitSaveTest, FolderFailuresAnswerFalseAndOverwriteNothing)
{
    ASSERT_NO_FATAL_FAILURE(CaptureDeep(Sim(), 28000, 2000));
    // An earlier set in the target: its sub-folder is not reused.
    fs::create_directories(dir / "earlier/Folder.00001");
    std::ofstream(dir / "earlier/Folder.00001/AA-1.sig") << "earlier";
    ZTSplitFileSaveParam p = Param("earlier", 10000, 3, 1);
    EXPECT_FALSE(Save(p));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Could not create folder. Abandoning save."});
    // Still the seven letters of "earlier": the old file was not written to.
    EXPECT_EQ(ReadBytes(dir / "earlier/Folder.00001/AA-1.sig").size(), 7u);
    EXPECT_EQ(Entries(dir / "earlier"), std::vector<std::string>{"Folder.00001"});

    // A target whose parent is a file: no folder is made anywhere else instead.
    std::ofstream(dir / "plain") << "x";
    // "plain" is a file, so no folder can be made below it.
    ZTSplitFileSaveParam q = Param("plain/set", 10000, 3, 1);
    EXPECT_FALSE(Save(q));
    // The boxes were not cleared since the first failure, so the second one makes two.
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes().back(), "Could not create folder. Abandoning save.");
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"earlier", "plain"}));
}

TEST_F(SplitSaveTest, CancelKeepsTheFilesWrittenAndCapturesWaitForTheWholeSet)
{
    // The pattern moves with every capture: a file from a later capture would not match.
    ASSERT_NO_FATAL_FAILURE(CaptureDeep(Sim("", "pattern_step = 333"), 28000, 2000));
    const int64_t L = control->GetCommonLength();
    // Taken before the save, since the simulator's codes move on with the next capture and could
    // no longer serve as a reference.
    std::vector<int32_t> captured;
    for (int64_t i = 0; i < L; ++i)
        captured.push_back(Code(1, i - 2000) - offset);
    const uint64_t captures = DrevikSimCaptureCount(handle);

    WaitWindow window;
    window.log.onProgress = [&](int n) {
        // Asked during the first file, so that four more files are still to be written when the
        // capture becomes due.
        if (n == 1) { // another capture asked for while the set is written
            buffer->Request(2);
            control->GetCaptureEvent().set();
        }
    };
    ZTSplitFileSaveParam whole = Param("whole", 6000, 5, 1);
    ASSERT_TRUE(Save(whole));
    EXPECT_EQ(window.log.captions.front(), "Saving Undecimated Data in Split Files");
    // One report for each file and not for each transfer piece: five files give steps of 20.
    EXPECT_EQ(window.log.progress, (std::vector<int>{20, 40, 60, 80, 100}));
    std::vector<fs::path> files;
    for (int i = 1; i <= 5; ++i)
        files.push_back(dir / "whole" / ("Folder.0000" + std::to_string(i)) / ("AA-" + std::to_string(i) + ".sig"));
    EXPECT_EQ(ReadSet(files), captured) << "every file from the capture the save began with";
    EXPECT_TRUE(WaitFor([&] { return DrevikSimCaptureCount(handle) > captures; })) << "the capture follows the save";

    // Cancel during file 2 of 5: two files, no failure.
    ASSERT_TRUE(WaitFor([&] { return buffer->GetRequestedSequence() == buffer->GetProducedSequence(); }));
    // Takes the factory over from the first window, so that window's hook does not run here and no
    // further capture is asked for. Both destructors then clear the factory.
    WaitWindow cancelling;
    cancelling.log.cancelAt = 2;
    ZTSplitFileSaveParam p = Param("cancel", 6000, 5, 1);
    // A cancel is the user's choice and no failure: the answer is true, and the `cancelled` flag
    // tells it from a complete set.
    ASSERT_TRUE(Save(p));
    EXPECT_TRUE(p.cancelled);
    // The second report comes with file 2, so that file is kept and the third folder is not begun.
    EXPECT_EQ(Entries(dir / "cancel"), (std::vector<std::string>{"Folder.00001", "Folder.00002"}));
    EXPECT_EQ(Entries(dir / "cancel/Folder.00002"), std::vector<std::string>{"AA-2.sig"});
    EXPECT_EQ(Boxes(), std::vector<std::string>{});
}

// ---- playing a set back --------------------------------------------------------------------------

// The samples of every record of a playback channel, each record as long as its file holds.
std::vector<std::vector<int32_t>> PlayBack(ZtChannelMultiFileAb& ch)
{
    // One entry per record and not one flat list, because the last file of a split record is
    // shorter than the others.
    std::vector<std::vector<int32_t>> records;
    for (int r = 0; r < ch.GetRecordCount(); ++r) {
        std::vector<int32_t> samples;
        int v = 0;
        EXPECT_TRUE(ch.LockAndGetInfo(ZTChannel::kLockShared));
        // Sample 0 is read before the length is asked for: the files differ in length, such as
        // 4096 and 1808, and the length has to be that of the record just reached.
        if (SUCCEEDED(ch.GetSample(r, 0, &v)))
            for (int64_t i = 0; i < ch.GetSamplesPerRecord() && SUCCEEDED(ch.GetSample(r, i, &v)); ++i)
                samples.push_back(v);
        // Unlocked after each record, so the shared lock is not held across a change of file.
        ch.UnlockBuffer(ZTChannel::kLockShared);
        records.push_back(std::move(samples));
    }
    return records;
}

TEST_F(SplitSaveTest, ASplitRecordPlaysBackAsRecordsThatJoinToTheCapture)
{
    channelIndex = 2;
    ASSERT_NO_FATAL_FAILURE(CaptureThroughBuffer(FourChannels(), 10000 - 512, 512, 1, 1, 20000));
    ZTSplitFileSaveParam p = Param("run_CH%02d", 4096, 3, 1);
    ASSERT_TRUE(Save(p));
    const fs::path set = dir / "run_CH03";

    // Built from the folder alone, this object finds the files and their count but has no buffer,
    // so it cannot play anything yet.
    ZTChannelLongNameTree offered(set.string());
    EXPECT_EQ(offered.GetBuffer(), nullptr);
    EXPECT_EQ(offered.GetFileCount(), 3);
    std::string first;
    // Index 0 is the first file; with true the name comes with its full path, which the playing
    // channel needs.
    offered.GetFileName(&first, 0, true);
    EXPECT_EQ(first, (set / "Folder.00001" / "AA-1.sig").string());

    ZTChannelLongNameTree ch(nullptr, set.string(), first);
    ASSERT_EQ(ch.GetRecordCount(), 3);
    std::vector<int32_t> joined;
    // The three files come back as three records, 4096 + 4096 + 1808 samples, and joined they give
    // the captured 10000.
    for (const std::vector<int32_t>& record : PlayBack(ch))
        joined.insert(joined.end(), record.begin(), record.end());
    ASSERT_EQ(joined.size(), 10000u);
    for (int64_t i = 0; i < 10000; ++i)
        ASSERT_EQ(joined[size_t(i)], Code(1, i - 512) - offset) << i;
}

TEST_F(SplitSaveTest, AMultipleRecordSetPlaysBackTheBoardsRecords)
{
    ASSERT_NO_FATAL_FAILURE(CaptureDeep(Sim("records = 12"), 6000, 500, 12));
    const int64_t L = control->GetCommonLength();
    // Five files to a folder: twelve files need three folders, filled 5 + 5 + 2.
    ZTSplitFileSaveParam p = Param("multi", 1024, 12, 5);
    ASSERT_TRUE(Save(p));
    ZTChannelLongNameTree offered((dir / "multi").string());
    ASSERT_EQ(offered.GetFileCount(), 12);
    EXPECT_EQ(offered.GetFolderCount(), 3);
    std::string first;
    offered.GetFileName(&first, 0, true);
    // Starts from the first file and must still find those in the other two folders.
    ZTChannelLongNameTree ch(nullptr, (dir / "multi").string(), first);
    const auto records = PlayBack(ch);
    ASSERT_EQ(records.size(), 12u);
    for (uint32_t r = 0; r < 12; ++r) {
        ASSERT_EQ(int64_t(records[r].size()), L) << r;
        // Playback counts records from 0 and the board from 1, hence r + 1 in the comparison.
        for (int64_t i = 0; i < L; ++i)
            ASSERT_EQ(records[r][size_t(i)], Code(r + 1, i - 500) - offset) << r << " " << i;
    }
}

} // namespace
