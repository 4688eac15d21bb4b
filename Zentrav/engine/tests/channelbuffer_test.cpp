// The channel buffer end to end: the simulated board, the real capture control and its board-fed
// buffers with their workers and data objects; deep memory, zoom windows, signal files and
// shutdown.
#include "transfer_fixture.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <cstdio>

#include "brindex.h"
#include "com/bstr.h"
#include "com/create.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTZoomCondition.h"
#include "test_channel_link.h"
#include "testkit/testkit.h"
#include "vornids.h"

using namespace transfer_test;

namespace {

constexpr const char* kDeep = R"(
[simulator]
pace = fast
[system 1]
trigger = immediate
memory = 64Mi
rate = 10e6
[system 1 channel 1]
waveform = pattern
)";

class ChannelBufferTest : public TransferFixture {
protected:
    void TearDown() override
    {
        buffers.clear();
        TransferFixture::TearDown();
    }

    // Channel `number`'s buffer, linked to a plain channel so that it fetches.
    std::shared_ptr<IDirectZentravBuffer> Buffer(uint32_t number)
    {
        std::shared_ptr<IDirectVornBuffer> base;
        EXPECT_EQ(control->GetChannelBuffer(number - 1, base), 0);
        auto b = std::dynamic_pointer_cast<IDirectZentravBuffer>(base);
        EXPECT_NE(b, nullptr);
        if (b) {
            b->SetChannelLink(&link);
            buffers.push_back(b);
        }
        return b;
    }

    // Asks the buffer for `sequence` with a capture and waits for its ready event.
    bool Fetch(IDirectZentravBuffer& b, int64_t sequence, bool capture = true)
    {
        zt::win::Event ready = b.Request(sequence);
        if (capture)
            control->GetCaptureEvent().set();
        return zt::win::waitOne(ready, 30000).isObject(0);
    }

    int32_t DataId(IDirectZentravBuffer& b)
    {
        int32_t id = 0;
        b.GetDataObject()->get_DataID(&id);
        return id;
    }
    int64_t Size(IDirectZentravBuffer& b)
    {
        int64_t v = 0;
        b.GetDataObject()->get_Size(&v);
        return v;
    }
    const int32_t* Samples(IDirectZentravBuffer& b)
    {
        std::intptr_t p = 0;
        b.GetDataObject()->get_BaseData(&p);
        return reinterpret_cast<const int32_t*>(p);
    }
    int32_t Code(uint32_t channel, uint32_t record, int64_t position)
    {
        int32_t code = 0;
        EXPECT_EQ(DrevikSimCodeAt(handle, channel, record, position, &code), DREVIK_OK);
        return code;
    }

    // The deep board with a memory limit of 1,000,000 samples and `post` samples after an
    // immediate trigger, none before.
    void BootDeep(int64_t post)
    {
        Boot(kDeep);
        services.bufferSize = 4'000'000;
        control->GetPendingConfig().SetPostTriggerSize(post);
        control->GetPendingConfig().SetPreTriggerSize(0, true);
    }

    ZTTestChannelLink link{"Ch 01", 1};
    std::vector<std::shared_ptr<IDirectZentravBuffer>> buffers;
};

constexpr const char* kPattern = R"(
[simulator]
pace = fast
[system 1]
trigger = immediate
rate = 10e6
divider = 1000
sample_offset = -4
[system 1 channel 1]
waveform = pattern
range = 1000
dc_offset = 100
impedance = 50
coupling = 1
)";

TEST_F(ChannelBufferTest, OneShotPublishesTheGeneratorsCodesAndTheirDescription)
{
    Boot(kPattern);
    control->GetPendingConfig().SetPostTriggerSize(4096 - 512);
    control->GetPendingConfig().SetPreTriggerSize(512, true);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_EQ(control->GetCommonPreTrigger(), 512);
    ASSERT_EQ(control->GetCommonLength(), 4096);

    IVornBuffer* d = b->GetDataObject();
    ASSERT_EQ(Size(*b), 4096);
    const int32_t* samples = Samples(*b);
    ASSERT_NE(samples, nullptr);
    const int32_t offset = control->GetActiveConfig().GetSampleOffset();
    ASSERT_EQ(offset, -4);
    for (int64_t i = 0; i < 4096; ++i)
        ASSERT_EQ(samples[i], Code(1, 1, i - 512) - offset) << "sample " << i;

    const ZTBoardConfig& active = control->GetActiveConfig();
    DrevikChannelConfig block{};
    ASSERT_TRUE(active.GetChannel(1, block));
    DrevikTriggerConfig trigger{};
    ASSERT_TRUE(active.GetTrigger(1, trigger));
    const double interval = 100e-9;
    double start = 0, finish = 0, mn = 0, mx = 0;
    d->get_Start(&start);
    d->get_Finish(&finish);
    d->get_Min(&mn);
    d->get_Max(&mx);
    EXPECT_NEAR(start, -512 * interval, 1e-15);
    EXPECT_NEAR(finish, (4096 - 512) * interval, 1e-15);
    EXPECT_NEAR(mn, 0.1 - 0.5, 1e-12);
    EXPECT_NEAR(mx, 0.1 + 0.5, 1e-12);
    int32_t resolution = 0, polarity = -1, bits = 0, sampleOffset = 0, skip = 0, records = 0;
    int64_t rate = 0;
    uint32_t imped = 0, trig = 0, date = 0;
    int16_t vpp = 0;
    d->get_Resolution(&resolution);
    d->get_Polarity(&polarity);
    d->get_SampleBits(&bits);
    d->get_SampleOffset(&sampleOffset);
    d->get_SkipCount(&skip);
    d->get_SampleRate(&rate);
    d->get_ImpedCoupling(&imped);
    d->get_TrigConfig(&trig);
    d->get_DateTime(&date);
    d->get_Records(&records);
    d->get_MultiSampleCount(&vpp);
    struct Row {
        const char* name;
        int64_t got, want;
    } rows[] = {
        {"Resolution", resolution, std::abs(active.GetSampleResolution())},
        {"Polarity", polarity, active.GetSampleResolution() < 0 ? 0 : 1},
        {"SampleBits", bits, int64_t(active.GetSampleBits())},
        {"SampleOffset", sampleOffset, -4},
        {"SkipCount", skip, 1000},
        {"SampleRate", rate, 10'000'000},
        {"ImpedCoupling", imped, int64_t(1u | GetImpedCoupling(block.config, block.impedance))},
        {"TrigConfig", trig, int64_t(GetTrigConfig(trigger.condition, trigger.source, trigger.level, active.GetBoardType()))},
        {"DateTime", date, int64_t(control->GetCaptureDosTime())},
        {"Records", records, 1},
        {"MultiSampleCount", vpp, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got, r.want) << r.name;
    EXPECT_NE(date, 0u);

    ZTBufferInfo info{};
    ASSERT_TRUE(b->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 1000));
    b->Unlock(IDirectVornBuffer::kLockShared);
    EXPECT_EQ(info.triggerIndex, 512);
    EXPECT_EQ(info.samplesPerRecord, 4096);
    EXPECT_EQ(info.sampleInterval, 100000);
    EXPECT_EQ(info.dcOffset, 100);
    EXPECT_EQ(info.inputRange, 1000u);
    EXPECT_EQ(info.sampleData, samples);
    EXPECT_TRUE(b->IsDataValid());
    EXPECT_EQ(b->GetProducedSequence(), 1);
    EXPECT_TRUE(IsSet(b->GetReadyEvent()));

    // Asked again without a capture: nothing moves, the data and their identity stay.
    const int32_t id = DataId(*b);
    const uint64_t transfers = DrevikSimCallCount("DrevikTransferData");
    b->UpdateNow();
    EXPECT_EQ(DrevikSimCallCount("DrevikTransferData"), transfers);
    EXPECT_EQ(DataId(*b), id);
    EXPECT_EQ(Size(*b), 4096);
}

TEST_F(ChannelBufferTest, SuperResPublishesPointsWithTheScaledDescription)
{
    Boot(kPattern);
    control->GetPendingConfig().SetPostTriggerSize(4096 - 512);
    control->GetPendingConfig().SetPreTriggerSize(512, true);
    control->SetSuperResFactor(4);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_EQ(Size(*b), 1024);
    const int32_t* samples = Samples(*b);
    for (int64_t p = 0; p < 4; ++p) {
        int64_t sum = 0;
        for (int64_t j = 0; j < 4; ++j)
            sum += Code(1, 1, -512 + 4 * p + j) + 4;
        EXPECT_EQ(samples[p], sum) << "point " << p;
    }
    ZTBufferInfo info{};
    ASSERT_TRUE(b->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 1000));
    b->Unlock(IDirectVornBuffer::kLockShared);
    const ZTBoardConfig& active = control->GetActiveConfig();
    EXPECT_EQ(info.sampleBits, int32_t(active.GetSampleBits()) + 2);
    EXPECT_EQ(info.resolution, active.GetSampleResolution() * 4);
    EXPECT_EQ(info.sampleOffset, -16);
    EXPECT_EQ(info.sampleInterval, 400000);
    EXPECT_EQ(info.triggerIndex, 128);
}

TEST_F(ChannelBufferTest, AbortedCaptureEmptiesTheBufferUnderANewIdentity)
{
    Boot("[simulator]\npace = manual\n[system 1]\ntrigger = immediate\n");
    auto b = Buffer(1);
    control->GetPendingConfig().SetTriggerTimeout(60'000'000);
    ASSERT_TRUE(control->StartCaptureThread());
    zt::win::Event ready = b->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitFor([&] { return DrevikSimCallCount("DrevikGetAcquisitionStatus") >= 3; }));
    DrevikSimAdvance(int64_t{1'000'000'000});
    ASSERT_TRUE(zt::win::waitOne(ready, 30000).isObject(0));
    ASSERT_GT(Size(*b), 0);
    const int32_t id = DataId(*b);

    const uint64_t polls = DrevikSimCallCount("DrevikGetAcquisitionStatus");
    ready = b->Request(2);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitFor([&] { return DrevikSimCallCount("DrevikGetAcquisitionStatus") >= polls + 3; }));
    control->RequestAbort();
    ASSERT_TRUE(zt::win::waitOne(ready, 30000).isObject(0));
    EXPECT_TRUE(control->GetStatus() & IDirectZentravControl::kStatusAborted);
    EXPECT_EQ(Size(*b), 0);
    int32_t records = 0;
    b->GetDataObject()->get_Records(&records);
    EXPECT_EQ(records, 1);
    EXPECT_NE(DataId(*b), id);
}

TEST_F(ChannelBufferTest, MultipleRecordsFillTheTimeStamps)
{
    Boot(kPattern);
    control->SetRecordCount(4);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    int32_t records = 0;
    b->GetDataObject()->get_Records(&records);
    ASSERT_EQ(records, 4);
    const int64_t size = Size(*b);
    const int32_t* samples = Samples(*b);
    const int64_t pre = control->GetCommonPreTrigger();
    for (uint32_t r = 1; r <= 4; ++r)
        EXPECT_EQ(samples[(r - 1) * size], Code(1, r, -pre) + 4) << "record " << r;
    std::intptr_t stamps = 0;
    b->GetDataObject()->get_TMBData(&stamps);
    ASSERT_NE(stamps, 0);
    uint32_t count = 0;
    b->GetDataObject()->get_TMBEventCount(&count);
    EXPECT_EQ(count, 4u);
    for (uint32_t r = 1; r <= 4; ++r) {
        uint64_t want = 0;
        ASSERT_EQ(DrevikSimStampAt(handle, r, &want), DREVIK_OK);
        uint64_t got = 0;
        std::memcpy(&got, reinterpret_cast<const uint8_t*>(stamps) + 8 * (r - 1), 8);
        EXPECT_EQ(got, want) << "record " << r;
    }
}

// ---- deep memory ---------------------------------------------------------------------------------

class DeepMemoryTest : public ChannelBufferTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DeepMemoryTest, TenMillionSamplesDecimateByTwentyOneIntoPairs)
{
    const uint32_t factor = GetParam();
    BootDeep(10'000'000);
    control->SetSuperResFactor(factor);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_TRUE(control->IsDeepMemory());
    ASSERT_EQ(control->GetCommonLength(), 10'000'000);
    EXPECT_TRUE(b->IsDeepMemory());
    EXPECT_TRUE(b->IsDecimated());
    EXPECT_EQ(Size(*b), 476'191);
    int16_t vpp = 0;
    b->GetDataObject()->get_MultiSampleCount(&vpp);
    EXPECT_EQ(vpp, 2);
    double start = 0, finish = 0;
    b->GetDataObject()->get_Start(&start);
    b->GetDataObject()->get_Finish(&finish);
    const double rawInterval = 100e-9;
    EXPECT_NEAR(finish - start, 476'191 * 21 * rawInterval, 1e-9);
    int32_t bits = 0;
    b->GetDataObject()->get_SampleBits(&bits);
    EXPECT_EQ(bits, int32_t(control->GetActiveConfig().GetSampleBits())) << "decimated raw codes keep the raw bits";

    // The first pairs against the generator's codes.
    const int32_t* v = Samples(*b);
    const int32_t offset = control->GetActiveConfig().GetSampleOffset();
    for (int64_t p = 0; p < 3; ++p) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int64_t i = 21 * p; i < 21 * (p + 1); ++i) {
            lo = std::min(lo, Code(1, 1, i) - offset);
            hi = std::max(hi, Code(1, 1, i) - offset);
        }
        EXPECT_EQ(v[2 * p], lo) << "pair " << p;
        EXPECT_EQ(v[2 * p + 1], hi) << "pair " << p;
    }

    // Skipping: the next decimated fetch keeps what the buffer holds, the one after moves again.
    const int32_t id = DataId(*b);
    b->SelectDeepMemoryRecord(2, true);
    ASSERT_TRUE(b->IsSkipPending() || DataId(*b) == id);
    ASSERT_TRUE(WaitFor([&] { return !b->IsSkipPending(); })) << "the worker fetches on the update";
    EXPECT_EQ(DataId(*b), id);
    EXPECT_TRUE(WaitFor([&] {
        b->UpdateNow();
        return DataId(*b) != id;
    }));
}

INSTANTIATE_TEST_SUITE_P(SuperRes, DeepMemoryTest, ::testing::Values(1u, 4u));

TEST_F(ChannelBufferTest, ADecimatedRecordIsReadOncePerCaptureNotOnEveryUpdate)
{
    BootDeep(10'000'000);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_TRUE(b->IsDecimated());
    const int32_t id = DataId(*b);
    const uint64_t captures = control->GetCaptureSerial();
    // A mark in the buffer's memory survives exactly as long as nothing is read into it.
    constexpr int32_t kMark = 0x5A5A5A5A;
    auto mark = [&] {
        ASSERT_TRUE(b->Lock(IDirectVornBuffer::kLockExclusive, 10000));
        const_cast<int32_t*>(Samples(*b))[0] = kMark;
        b->Unlock(IDirectVornBuffer::kLockExclusive);
    };
    auto marked = [&] {
        if (!b->Lock(IDirectVornBuffer::kLockShared, 10000))
            return false;
        const bool is = Samples(*b)[0] == kMark;
        b->Unlock(IDirectVornBuffer::kLockShared);
        return is;
    };
    mark();

    // Updates without a capture: from the GUI thread and through the worker (whose pass asks the
    // driver for the record's window first).
    b->UpdateNow();
    const uint64_t calls = DrevikSimCallCount("DrevikTransferData");
    b->SignalUpdate();
    ASSERT_TRUE(WaitFor([&] {
        return DrevikSimCallCount("DrevikTransferData") > calls && control->GetFetchesInProgress() == 0;
    })) << "the worker did not take the update";
    b->UpdateNow();
    EXPECT_TRUE(marked()) << "an update read the decimated record again";
    EXPECT_EQ(DataId(*b), id);
    EXPECT_EQ(Size(*b), 476'191);

    // Another decimation method is another picture of the same capture.
    services.decimMethod = 1;
    b->UpdateNow(); // or its worker, woken by it, when that comes first
    ASSERT_TRUE(WaitFor([&] { return DataId(*b) != id && control->GetFetchesInProgress() == 0; }));
    int16_t vpp = 0;
    b->GetDataObject()->get_MultiSampleCount(&vpp);
    EXPECT_EQ(vpp, 1);
    mark();
    b->UpdateNow();
    EXPECT_TRUE(marked());

    // The next capture is read again.
    control->GetCaptureEvent().set();
    b->Request(2);
    EXPECT_TRUE(WaitFor([&] { return control->GetCaptureSerial() > captures && !marked(); }))
        << "captures " << captures << " -> " << control->GetCaptureSerial();
}

TEST_F(ChannelBufferTest, DeepMemoryRecordSelectionShowsTheClampedRecord)
{
    BootDeep(400'000);
    control->SetRecordCount(3);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_TRUE(control->IsDeepMemory());
    EXPECT_EQ(b->GetDeepMemoryRecordCount(), 3u);
    EXPECT_FALSE(b->IsDecimated());
    const int32_t offset = control->GetActiveConfig().GetSampleOffset();
    auto shows = [&](uint32_t record) {
        ZTBufferInfo info{};
        if (!b->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 1000))
            return false;
        const bool same = info.sampleData && info.samplesPerRecord > 10 &&
                          static_cast<const int32_t*>(info.sampleData)[7] == Code(1, record, 7) - offset &&
                          b->GetLastFetchedRecord() == record;
        b->Unlock(IDirectVornBuffer::kLockShared);
        return same;
    };
    EXPECT_TRUE(shows(1));

    int64_t sequence = 2;
    struct Case {
        uint32_t select, shown;
    } cases[] = {{99, 3}, {0, 1}, {2, 2}};
    for (const Case& c : cases) {
        b->SelectDeepMemoryRecord(c.select, false);
        b->Request(sequence++);
        EXPECT_TRUE(WaitFor([&] { return shows(c.shown); })) << "select " << c.select;
    }
    // The same record again does nothing. (A re-read asked for while no request arms the capture
    // thread stays asked for: it is taken back here.)
    control->GetTransferEvent().reset();
    b->SelectDeepMemoryRecord(2, false);
    EXPECT_FALSE(IsSet(control->GetTransferEvent()));
}

// ---- zoom windows --------------------------------------------------------------------------------

TEST_F(ChannelBufferTest, ZoomWindowsStartAtValidDataAndEndEmptyPastIt)
{
    Boot(kPattern);
    control->GetPendingConfig().SetPostTriggerSize(4096 - 512);
    control->GetPendingConfig().SetPreTriggerSize(512, true);
    ZTZoomCondition zoom;
    zoom.triggerPosition = 700;
    zoom.firstRecord = 1;
    zoom.recordCount = 1;
    zoom.firstSample = -1000;
    zoom.length = 800;
    ASSERT_TRUE(control->SetZoomCondition(0, zoom));
    control->CreateZoomBuffer(0, 1);
    auto z = std::dynamic_pointer_cast<IDirectZentravBuffer>(control->GetZoomBuffer(1, 0));
    ASSERT_NE(z, nullptr);
    z->SetChannelLink(&link);
    EXPECT_EQ(z->GetVirtualTriggerText(), "700");
    EXPECT_EQ(z->GetFirstSampleText(), "-1000");
    EXPECT_EQ(z->GetLastSampleText(), "-200");
    EXPECT_EQ(z->GetTotalLengthText(), "800");
    EXPECT_FALSE(z->IsDeepMemory());
    auto b = Buffer(1);
    EXPECT_EQ(b->GetFirstSampleText(), "");

    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*z, 1));
    EXPECT_EQ(Size(*z), 800);
    double start = 0;
    z->GetDataObject()->get_Start(&start);
    EXPECT_NEAR(start, -512 * 100e-9, 1e-15);
    EXPECT_EQ(Samples(*z)[0], Code(1, 1, -512) + 4);

    zoom.firstSample = 4096 - 512; // one past the end
    ASSERT_TRUE(control->SetZoomCondition(0, zoom));
    control->GetCaptureEvent().set();
    ASSERT_TRUE(Fetch(*z, 2));
    EXPECT_EQ(Size(*z), 0);
}

// A zoom window moved to other samples of the same length shows them on the next fetch, without a
// new capture (the zoom dialog's edit mode refreshes the zoom channel at once).
TEST_F(ChannelBufferTest, AMovedZoomWindowOfTheSameLengthIsFetchedAgain)
{
    Boot(kPattern);
    control->GetPendingConfig().SetPostTriggerSize(4096 - 512);
    control->GetPendingConfig().SetPreTriggerSize(512, true);
    ZTZoomCondition zoom;
    zoom.firstRecord = 1;
    zoom.recordCount = 1;
    zoom.firstSample = -400;
    zoom.length = 300;
    ASSERT_TRUE(control->SetZoomCondition(0, zoom));
    control->CreateZoomBuffer(0, 1);
    auto z = std::dynamic_pointer_cast<IDirectZentravBuffer>(control->GetZoomBuffer(1, 0));
    ASSERT_NE(z, nullptr);
    z->SetChannelLink(&link);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*z, 1));
    ASSERT_EQ(Size(*z), 300);
    const int32_t offset = Samples(*z)[0] - Code(1, 1, -400);
    const uint64_t captures = control->GetCaptureSerial();

    for (int64_t first : {-300, 1000, -400}) {
        SCOPED_TRACE(first);
        zoom.firstSample = first;
        ASSERT_TRUE(control->SetZoomCondition(0, zoom));
        z->UpdateNow();
        ASSERT_EQ(Size(*z), 300);
        EXPECT_EQ(Samples(*z)[0], Code(1, 1, first) + offset);
        EXPECT_EQ(Samples(*z)[299], Code(1, 1, first + 299) + offset);
    }
    EXPECT_EQ(control->GetCaptureSerial(), captures);
}

// ---- file-fed ------------------------------------------------------------------------------------

TEST_F(ChannelBufferTest, SignalFileFillsTheDescriptionAndRefusesABusyBuffer)
{
    zt::testkit::TempDir dir;
    const std::string path = (dir / "probe.sig").string();
    {
        ComPtr<IVornBuffer> source;
        ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, source.putVoid()),
                  S_OK);
        ASSERT_EQ(source->put_Type(dtInt32), S_OK);
        ASSERT_EQ(source->put_Size(100), S_OK);
        source->put_Start(-1e-6);
        source->put_Finish(9e-6);
        source->put_Min(-0.4);
        source->put_Max(0.6);
        source->put_Resolution(2048);
        source->put_SampleBits(12);
        std::intptr_t p = 0;
        source->get_BaseData(&p);
        ASSERT_NE(p, 0);
        for (int i = 0; i < 100; ++i)
            reinterpret_cast<int32_t*>(p)[i] = i * 3 - 50;
        ASSERT_EQ(source->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
    }
    auto f = IDirectVornBuffer::Create<IDirectZentravBuffer>(path, 1, 1, -1, -1);
    ZTBufferInfo info{};
    ASSERT_TRUE(f->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 1000));
    EXPECT_EQ(info.samplesPerRecord, 100);
    EXPECT_EQ(info.sampleInterval, 100000);
    EXPECT_EQ(info.inputRange, 1000u);
    EXPECT_EQ(info.dcOffset, 100);
    EXPECT_EQ(info.triggerIndex, 10);
    EXPECT_EQ(info.sampleBits, 12);
    ASSERT_NE(info.sampleData, nullptr);
    EXPECT_EQ(static_cast<const int32_t*>(info.sampleData)[5], -35);

    // Held by a reader, who lets go only after the load: the load fails instead of waiting for
    // it (the bound only tells a hang from an answer).
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(f->LoadSignalFile(path, 1, 1, -1, -1));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    f->Unlock(IDirectVornBuffer::kLockShared);
    EXPECT_TRUE(f->LoadSignalFile(path, 1, 1, -1, -1));
    EXPECT_FALSE(f->LoadSignalFile((dir / "missing.sig").string(), 1, 1, -1, -1));
}

// ---- auto-save and the user-interface thread ------------------------------------------------------

// A channel that auto-saves every record into a folder of the test and records what its
// buffer's worker tells it.
class SavingLink : public ZTTestChannelLink {
public:
    explicit SavingLink(std::string folder) : ZTTestChannelLink("Ch 01", 1), folder_(std::move(folder)) {}
    bool IsAutoSaving() const override
    {
        if (onCheck)
            onCheck();
        return true;
    }
    void PostAutoSaveStatus(int status) override
    {
        std::lock_guard lk(mu);
        statuses.push_back(status);
    }
    bool TakeAutoSaveRecord(ZTAutoSaveRecord* record) override
    {
        std::lock_guard lk(mu);
        record->path = (failSave ? folder_ + "/missing" : folder_) + "/rec" + std::to_string(taken++) + ".sig";
        record->values = GetSaveValues();
        record->pauses = pauseMs > 0;
        return true;
    }
    ZTAutoSavePause ReportAutoSaveRecord(const ZTAutoSaveRecord& record, bool written) override
    {
        std::lock_guard lk(mu);
        reports.push_back({record.path, written});
        statusesAtReport = statuses.size();
        return {pauseMs.load(), stop};
    }
    struct Report {
        std::string path;
        bool written;
    };
    std::vector<Report> Reports()
    {
        std::lock_guard lk(mu);
        return reports;
    }
    std::vector<int> Statuses()
    {
        std::lock_guard lk(mu);
        return statuses;
    }
    // Whether the worker has come back to its wait since it reported its last record.
    bool WaitingSinceReport()
    {
        std::lock_guard lk(mu);
        return !reports.empty() && statuses.size() > statusesAtReport;
    }
    std::atomic<bool> failSave{false};
    std::atomic<uint32_t> pauseMs{0};
    zt::win::Event stop = zt::win::Event::create(false, false);
    // Runs on the worker at each question whether the channel saves; set while the worker waits.
    std::function<void()> onCheck;

private:
    std::string folder_;
    std::mutex mu;
    int taken = 0;
    std::vector<int> statuses;
    std::vector<Report> reports;
    size_t statusesAtReport = 0;
};

// Channel 1's buffer linked to an auto-saving link for the life of this object; the link goes
// before the buffer.
struct SavedBuffer {
    SavedBuffer(IDirectZentravControl& control, SavingLink& link)
    {
        std::shared_ptr<IDirectVornBuffer> base;
        if (control.GetChannelBuffer(0, base) == 0)
            buffer = std::dynamic_pointer_cast<IDirectZentravBuffer>(base);
        if (buffer)
            buffer->SetChannelLink(&link);
    }
    ~SavedBuffer()
    {
        if (buffer)
            buffer->SetChannelLink(nullptr);
    }
    SavedBuffer(const SavedBuffer&) = delete;
    SavedBuffer& operator=(const SavedBuffer&) = delete;
    std::shared_ptr<IDirectZentravBuffer> buffer;
};

// Channel 1's buffer auto-saving into a folder of the test.
class AutoSaveBufferTest : public ChannelBufferTest {
protected:
    void TearDown() override
    {
        b.reset();
        saved.reset();
        ChannelBufferTest::TearDown();
    }
    // Boots the board, links the buffer and saves the first capture.
    void SaveFirstRecord()
    {
        Boot(kPattern);
        saved.emplace(*control, saving);
        b = saved->buffer;
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(control->StartCaptureThread());
        ASSERT_TRUE(Fetch(*b, 1));
        ASSERT_TRUE(WaitFor([&] { return saving.Reports().size() == 1; }));
    }

    zt::testkit::TempDir dir;
    SavingLink saving{dir.path().string()};
    std::optional<SavedBuffer> saved;
    std::shared_ptr<IDirectZentravBuffer> b;
};

TEST_F(AutoSaveBufferTest, WritesEachFreshCaptureOnceAndReportsAFailedWrite)
{
    ASSERT_NO_FATAL_FAILURE(SaveFirstRecord());
    EXPECT_TRUE(saving.Reports()[0].written);
    EXPECT_GT(std::filesystem::file_size(saving.Reports()[0].path), 512u);

    // A pass without a new capture writes nothing: wait until the worker is back in its wait.
    const size_t posted = saving.Statuses().size();
    b->SignalUpdate();
    ASSERT_TRUE(WaitFor([&] { return saving.Statuses().size() > posted; }));
    EXPECT_EQ(saving.Reports().size(), 1u);

    // The next capture is new again; its write fails and is reported as failed.
    saving.failSave = true;
    ASSERT_TRUE(Fetch(*b, 2));
    ASSERT_TRUE(WaitFor([&] { return saving.Reports().size() == 2; }));
    EXPECT_FALSE(saving.Reports()[1].written);
    EXPECT_FALSE(std::filesystem::exists(saving.Reports()[1].path));
}

// A sequence with a pause saves the acquisition after the pause: a refresh cycle that asks for data
// while the worker pauses does not arm the board until the pause is over.
TEST_F(AutoSaveBufferTest, WithAPauseTheNextCaptureIsArmedOnlyAfterThePause)
{
    saving.pauseMs = 1500;
    ASSERT_NO_FATAL_FAILURE(SaveFirstRecord());
    const auto paused = std::chrono::steady_clock::now();

    zt::win::Event next = b->Request(2);
    control->GetCaptureEvent().set();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (std::chrono::steady_clock::now() - paused < std::chrono::milliseconds(1200)) {
        EXPECT_FALSE(control->IsArmed()) << "armed during the pause";
        EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);
    }
    ASSERT_TRUE(zt::win::waitOne(next, 30000).isObject(0));
    EXPECT_GE(std::chrono::steady_clock::now() - paused, std::chrono::milliseconds(1400));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);
    ASSERT_TRUE(WaitFor([&] { return saving.Reports().size() == 2; }));
    saving.stop.set();
}

// An auto-saving channel's ready for a sequence means that it holds that sequence's capture: a ready
// given for a record it saved already lets the refresh cycle arm two captures while it writes one.
TEST_F(AutoSaveBufferTest, AnUpdateDoesNotAnswerARequestThatCameDuringItsPass)
{
    ASSERT_NO_FATAL_FAILURE(SaveFirstRecord());
    // Back in its wait: the hook below is set while it waits.
    ASSERT_TRUE(WaitFor([&] { return saving.WaitingSinceReport(); }));

    // The refresh cycle asks for sequence 2 after an update's pass has taken its sequence (the
    // pass asks whether the channel saves once before and once after that).
    zt::win::Event ready;
    std::atomic<bool> asked{false};
    saving.onCheck = [&, checks = 0]() mutable {
        if (++checks == 2) {
            ready = b->Request(2);
            asked = true;
        }
    };
    b->SignalUpdate();
    ASSERT_TRUE(WaitFor([&] { return asked.load(); })) << "the update's pass did not come";
    EXPECT_TRUE(zt::win::waitOne(ready, 500).timedOut()) << "sequence 2 answered with the saved record";
    EXPECT_EQ(saving.Reports().size(), 1u);

    // The capture that sequence 2 arms answers it, and is saved.
    control->GetCaptureEvent().set();
    ASSERT_TRUE(zt::win::waitOne(ready, 30000).isObject(0));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);
    ASSERT_TRUE(WaitFor([&] { return saving.Reports().size() == 2; }));
}

TEST_F(ChannelBufferTest, UpdateNowLeavesTheFetchToTheWorkerWhileACaptureWaitsForItsTrigger)
{
    Boot("[simulator]\npace = fast\n[system 1]\ntrigger = never\n");
    control->GetPendingConfig().SetTriggerTimeout(60'000'000);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    b->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitFor([&] { return control->GetStatus() & IDirectZentravControl::kStatusRunning; }));
    // The trigger never comes: a wait for the capture would not end (the bound tells it apart).
    const auto t0 = std::chrono::steady_clock::now();
    b->UpdateNow();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_EQ(control->GetFetchesInProgress(), 0);
    control->RequestAbort();
}

TEST_F(ChannelBufferTest, AnUpdateBeforeTheFirstRequestArmsNoCapture)
{
    // Only a requested sequence may arm the board: the update of a buffer that nobody asked yet
    // fetches what is there, and the capture event alone starts nothing.
    Boot(kPattern);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    control->GetCaptureEvent().set();
    b->SignalUpdate();
    ASSERT_TRUE(zt::win::waitOne(b->GetReadyEvent(), 30000).isObject(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 0u);
    EXPECT_FALSE(control->IsArmed());
    ASSERT_TRUE(Fetch(*b, 1));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);
    EXPECT_EQ(Size(*b), control->GetCommonLength());
}

// Once another channel of the board asked for a newer sequence and got its capture, an update of
// a channel still at the older sequence fetches what the board holds; it does not arm the board
// for a capture no refresh cycle asked for.
TEST_F(ChannelBufferTest, AnUpdateOfAChannelAtAnOlderSequenceArmsNoCapture)
{
    Boot("[simulator]\npace = fast\n[system 1]\nchannels = 2\ntrigger = immediate\n");
    auto a = Buffer(1);
    auto b = Buffer(2);
    ASSERT_TRUE(control->StartCaptureThread());
    zt::win::Event aReady = a->Request(1);
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_TRUE(zt::win::waitOne(aReady, 30000).isObject(0));
    ASSERT_TRUE(Fetch(*b, 2));
    ASSERT_EQ(DrevikSimCaptureCount(handle), 2u);

    a->SignalUpdate();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(control->IsArmed()) << "the update passed its old sequence on as a new one";
    control->GetCaptureEvent().set();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);

    // The next sequence of either channel still captures.
    ASSERT_TRUE(Fetch(*a, 3));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 3u);
}

// A channel link whose worker, once a request has woken it, stops before it passes the request on
// to the board, until released.
class HeldLink : public ZTTestChannelLink {
public:
    using ZTTestChannelLink::ZTTestChannelLink;
    bool IsAutoSaving() const override
    {
        if (!released.load()) {
            held.set();
            zt::win::waitOne(release, 30000);
        }
        return false;
    }
    void Release()
    {
        released = true;
        release.set();
    }
    zt::win::Event held = zt::win::Event::create(true, false);

private:
    zt::win::Event release = zt::win::Event::create(true, false);
    std::atomic<bool> released{false};
};

// The first capture after a start passes its sequence on to every channel of the board. A channel
// whose worker comes to it only after the refresh cycle has asked for a newer sequence must not
// pass the old one back: the board would be armed for a capture no cycle asked for.
TEST_F(ChannelBufferTest, AChannelThatTakesTheFirstCapturesSequenceLateArmsNoCapture)
{
    Boot("[simulator]\npace = fast\n[system 1]\nchannels = 2\ntrigger = immediate\n");
    auto a = Buffer(1);
    HeldLink late{"Ch 02", 2};
    std::shared_ptr<IDirectVornBuffer> base;
    ASSERT_EQ(control->GetChannelBuffer(1, base), 0);
    auto b = std::dynamic_pointer_cast<IDirectZentravBuffer>(base);
    ASSERT_NE(b, nullptr);
    b->SetChannelLink(&late);
    buffers.push_back(b);
    // The link goes before the buffer's worker: whatever fails, the worker lets go of it first.
    struct Unlink {
        IDirectZentravBuffer& buffer;
        HeldLink& link;
        ~Unlink()
        {
            link.Release();
            buffer.SetChannelLink(nullptr);
        }
    } unlink{*b, late};
    ASSERT_TRUE(control->StartCaptureThread());

    ASSERT_TRUE(Fetch(*a, 1));
    ASSERT_TRUE(zt::win::waitOne(late.held, 30000).isObject(0)) << "the first capture did not pass its sequence on";
    ASSERT_TRUE(Fetch(*a, 2));
    ASSERT_EQ(DrevikSimCaptureCount(handle), 2u);

    late.Release();
    ASSERT_TRUE(zt::win::waitOne(b->GetReadyEvent(), 30000).isObject(0));
    EXPECT_TRUE(IsSet(control->GetDoneEvent())) << "the late channel armed the board with the old sequence";
    EXPECT_EQ(b->GetRequestedSequence(), 1);
}

// An update after One Shot: One Shot resets the done event and lets the board capture once armed;
// the worker, woken by the update, waits for a capture of the sequence it already served, which
// nothing arms. The refresh cycle's next request arms it: the worker must take that request instead
// of waiting on.
TEST_F(ChannelBufferTest, ANewRequestReplacesTheWaitOfAnUpdateSoThatOneShotCaptures)
{
    Boot(kPattern);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_EQ(DrevikSimCaptureCount(handle), 1u);
    // One Shot as the card starts it, the update its views get, then the refresh cycle's request.
    control->GetDoneEvent().reset();
    control->GetCaptureEvent().set();
    b->SignalUpdate();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    zt::win::Event ready = b->Request(2);
    EXPECT_TRUE(zt::win::waitOne(ready, 10000).isObject(0)) << "the worker still waits for the old sequence";
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);
}

// A sequence asked for while a capture runs is answered by that capture: in single-shot capture
// nothing newer comes for it. One asked for after the data were fetched waits for its own capture.
TEST_F(ChannelBufferTest, ASequenceIsAnsweredByTheFirstCaptureThatEndsAfterIt)
{
    Boot("[simulator]\npace = fast\n[system 1]\ntrigger = never\n");
    control->GetPendingConfig().SetTriggerTimeout(60'000'000);
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    b->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitFor([&] { return control->GetStatus() & IDirectZentravControl::kStatusRunning; }));
    // Sequence 2 comes while the worker still waits for the capture of sequence 1.
    zt::win::Event during = b->Request(2);
    control->RequestForceTrigger();
    EXPECT_TRUE(zt::win::waitOne(during, 10000).isObject(0)) << "the single shot never answered sequence 2";
    EXPECT_EQ(DrevikSimCaptureCount(handle), 1u);
    // Answered, sequence 2 arms no capture of its own: in continuous capture that capture could
    // end before another channel of the board fetched capture 1, which would then never be shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(control->IsArmed()) << "the answered sequence armed a capture";

    zt::win::Event after = b->Request(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(zt::win::waitOne(after, 0).acquired()) << "the data of capture 1 were published again as sequence 3";
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitFor([&] { return control->GetStatus() & IDirectZentravControl::kStatusRunning; }));
    control->RequestForceTrigger(); // once running: starting a capture drops earlier requests
    EXPECT_TRUE(zt::win::waitOne(after, 10000).isObject(0));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);
}

// A channel whose worker runs a hook each time it asks whether the channel auto-saves (it does not).
class HookLink : public ZTTestChannelLink {
public:
    HookLink() : ZTTestChannelLink("Ch 01", 1) {}
    bool IsAutoSaving() const override
    {
        std::lock_guard lk(mu_);
        if (onCheck_)
            onCheck_();
        return false;
    }
    void SetHook(std::function<void()> hook)
    {
        std::lock_guard lk(mu_);
        onCheck_ = std::move(hook);
    }

private:
    mutable std::mutex mu_;
    std::function<void()> onCheck_;
};

// A pass woken by an update waits for no capture: a sequence requested during it is not answered
// with the data the buffer already held, but by the capture that sequence arms.
TEST_F(ChannelBufferTest, AnUpdatesPassDoesNotAnswerARequestThatCameDuringIt)
{
    Boot(kPattern);
    auto b = Buffer(1);
    HookLink link;
    b->SetChannelLink(&link);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_EQ(DrevikSimCaptureCount(handle), 1u);

    // The worker already waits for work: the update's pass asks once before it takes its
    // sequence and once after it has taken it and waited, just before it fetches.
    zt::win::Event ready;
    std::atomic<bool> asked{false};
    link.SetHook([&, checks = 0]() mutable {
        if (++checks == 2) {
            ready = b->Request(2);
            asked = true;
        }
    });
    b->SignalUpdate();
    ASSERT_TRUE(WaitFor([&] { return asked.load(); })) << "the update's pass did not come";
    EXPECT_TRUE(zt::win::waitOne(ready, 500).timedOut()) << "sequence 2 answered with capture 1";

    control->GetCaptureEvent().set();
    EXPECT_TRUE(zt::win::waitOne(ready, 30000).isObject(0));
    EXPECT_EQ(DrevikSimCaptureCount(handle), 2u);
    b->SetChannelLink(nullptr);
}

// ---- shutdown ------------------------------------------------------------------------------------

TEST_F(ChannelBufferTest, DestroyingTheControlWithWaitingWorkersReturns)
{
    Boot("[simulator]\npace = fast\n[system 1]\ntrigger = never\n");
    auto b = Buffer(1);
    auto c2 = Buffer(2);
    ASSERT_TRUE(control->StartCaptureThread());
    b->Request(1);  // waits for a capture nobody starts
    c2->Request(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nothing ever ends their waits but the stop; the bound only tells a hang from an end.
    const auto t0 = std::chrono::steady_clock::now();
    buffers.clear();
    control.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

// A control destroyed while a worker decimates a deep record: the transfer stops within a piece,
// so the worker ends within its stop and the control goes only after its fetch.
TEST_F(ChannelBufferTest, DestroyingTheControlDuringALongDecimationEndsTheFetchFirst)
{
    BootDeep(10'000'000);
    services.pieceSize = 64 * 1024; // about 160 pieces of a 10 Mi record
    auto b = Buffer(1);
    ASSERT_TRUE(control->StartCaptureThread());
    ASSERT_TRUE(Fetch(*b, 1));
    ASSERT_TRUE(b->IsDecimated());
    // From now on each piece takes 50 ms: the next decimation outlasts a worker's stop (5 s).
    IDirectZentravControl* raw = control.get();
    const uint32_t handle = raw->GetHandle();
    auto pieces = std::make_shared<std::atomic<int>>(0);
    control->hook = [handle, pieces](const DrevikTransferRequest& rq, DrevikTransferResult& rs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ++*pieces;
        return DrevikTransferData(handle, &rq, &rs);
    };
    b->Request(2);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(WaitFor([&] { return control->transfers.load() > 3 && control->GetFetchesInProgress() > 0; }));
    // Counted in pieces, not in time: the stop ends the transfer within a piece or two, where
    // running on would take some 150 more.
    const int atStop = pieces->load();
    buffers.clear();
    b.reset();
    control.reset();
    EXPECT_LE(pieces->load() - atStop, 3) << "the decimation ran on after the stop";
}

} // namespace
