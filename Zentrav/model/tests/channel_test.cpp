// Channels of every kind: numbering, the cached description of the buffer, values in units,
// sample access over a small fixture, signal files, derived channels, activity and dependencies,
// zoom windows and deep memory on the simulated board, and what each kind frees.
#include "card_fixture.h"

#include <filesystem>
#include <vector>

#include "com/bstr.h"
#include "com/create.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTMathBuffer.h"
#include "engine/ZTZoomCondition.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTSubRangeCondition.h"
#include "testkit/testkit.h"
#include "vornconv.h"
#include "vornids.h"

namespace {

// A channel buffer (base part with its data object, no worker) whose description the test writes.
class FixtureBuffer : public IDirectZentravBuffer {
public:
    FixtureBuffer() = default;
    // The description is copied, but its sampleData still points into the test's own vector. That
    // vector must outlive every read and must not grow after this call, since a reallocation would
    // leave the pointer stale.
    void Describe(const ZTBufferInfo& info) { m_info = info; }
    // Sets the flag that decides how long a try-lock persists. The try-lock test below runs once
    // with it off and once with it on.
    void SetTransferRunning(bool on) { m_transferRunning = on; }
    IVornBuffer* Data() const { return m_data.get(); }
    using IDirectZentravBuffer::ChannelLinkLocked;
};

std::shared_ptr<FixtureBuffer> MakeBuffer(const ZTBufferInfo& info)
{
    auto b = IDirectVornBuffer::Create<FixtureBuffer>();
    b->Describe(info);
    return b;
}

// Builds a plausible 16-bit description that a test then adjusts. The sample interval is in
// picoseconds, so 1000 means 1 ns. Passing null for the samples describes records that have no
// sample memory behind them, which several tests rely on. The vector should hold spr x records x
// vpp values wherever the samples are really read.
ZTBufferInfo Info(std::vector<int32_t>* samples, int64_t spr, uint32_t records, uint16_t vpp = 1)
{
    ZTBufferInfo info;
    info.sampleData = samples ? samples->data() : nullptr;
    info.samplesPerRecord = spr;
    info.recordCount = records;
    info.multiSampleCount = vpp;
    info.sampleBits = 16;
    info.resolution = 32768;
    info.inputRange = 2000;
    info.sampleInterval = 1000;
    return info;
}

// Locks the channel's buffer and refreshes the cache; the test's channel stays locked shared.
struct Locked {
    explicit Locked(ZTChannel& c) : channel(c), ok(c.LockAndGetInfo(ZTChannel::kLockShared)) {}
    // Releases the share only if the constructor obtained it, since a failed lock leaves nothing
    // to give back. Declare a Locked after its channel: locals are destroyed in reverse order, so
    // the channel still exists when the share is returned.
    ~Locked()
    {
        if (ok)
            channel.UnlockBuffer(ZTChannel::kLockShared);
    }
    ZTChannel& channel;
    bool ok;
};

TEST(ChannelNumbering, ColoursNamesAndHints)
{
    // The two palettes repeat with different periods. Screen colours start again after six
    // channels, so 7 looks like 1 and 8 like 2, while print colours start again after four, so 5
    // prints like 1. Eight rows are enough to show both wraps.
    struct Row {
        int n;
        uint32_t color, print;
        const char* name;
    } rows[] = {
        {1, 0x51EEEA, 0x800000, "Ch 01"}, {2, 0x00FF00, 0x008000, "Ch 02"}, {3, 0xFFFF00, 0x000080, "Ch 03"},
        {4, 0x00B4FF, 0x800080, "Ch 04"}, {5, 0xFF9F9F, 0x800000, "Ch 05"}, {6, 0xFF00FF, 0x008000, "Ch 06"},
        {7, 0x51EEEA, 0x000080, "Ch 07"}, {8, 0x00FF00, 0x800080, "Ch 08"},
    };
    for (const Row& r : rows) {
        RecordingSystemLink system;
        ZTChannel c;
        c.SetSystem(&system);
        ASSERT_TRUE(c.SetNumber(r.n));
        EXPECT_EQ(c.GetColor(), r.color) << r.n;
        EXPECT_EQ(c.GetPrintColor(), r.print) << r.n;
        EXPECT_EQ(c.GetName(), r.name);
        EXPECT_EQ(c.GetNumber(), r.n);
        // The cast selects the const overload, which returns an unsigned copy, while the call
        // above it picks the non-const one. Both must agree as soon as SetNumber returns.
        EXPECT_EQ(static_cast<const ZTChannel&>(c).GetNumber(), static_cast<uint32_t>(r.n)); // the worker's copy
        // A successful renumbering sends exactly two hints, colour first and name second, and the
        // second carries the channel itself as its object.
        ASSERT_EQ(system.hints.size(), 2u);
        EXPECT_EQ(system.hints[0].hint, ZT_HINT_COLOR_CHANGED);
        EXPECT_EQ(system.hints[1].hint, ZT_HINT_CHANNEL_RENAMED);
        EXPECT_EQ(system.hints[1].object, &c);
    }
    RecordingSystemLink system;
    ZTChannel c;
    c.SetSystem(&system);
    ASSERT_TRUE(c.SetNumber(5));
    // Drops the hints of the accepted number, so that the empty list below proves the refused
    // numbers sent none. A refusal must also leave the name and colour of channel 5 in place.
    system.hints.clear();
    EXPECT_FALSE(c.SetNumber(0));
    EXPECT_FALSE(c.SetNumber(64));
    EXPECT_EQ(c.GetName(), "Ch 05");
    EXPECT_EQ(c.GetColor(), 0xFF9F9Fu);
    EXPECT_TRUE(system.hints.empty());
}

// The results are in microvolts when the unit factor is 1. Full scale is half the input range,
// hence range x 500: for 2000 mV it is 1,000,000, and code 16384 of 32768 gives 500,000. An offset
// of 100 mV takes off 100,000, leaving 400,000; for code -16384 the same offset gives -600,000.
// Halves round away from zero: 1 x 2.5 becomes 3 and -1 x 2.5 becomes -3. No row combines an
// offset with a factor other than 1, so the table does not fix the order of those two steps.
TEST(ChannelValues, SampleToValueTable)
{
    struct Row {
        const char* what;
        uint32_t rangeMv;
        int32_t resolution, dc;
        double factor;
        int raw;
        int64_t value;
    } rows[] = {
        {"half scale", 2000, 32768, 0, 1.0, 16384, 500000},
        {"unit factor 2", 2000, 32768, 0, 2.0, 16384, 1000000},
        {"100 mV offset", 2000, 32768, 100, 1.0, 16384, 400000},
        {"negative code", 2000, 32768, 0, 1.0, -16384, -500000},
        {"negative code with offset", 2000, 32768, 100, 1.0, -16384, -600000},
        {".5 rounds up", 1000, 500000, 0, 2.5, 1, 3},
        {"-.5 rounds down", 1000, 500000, 0, 2.5, -1, -3},
        {"range x 500 truncated", 1, 1, 0, 1.0, 3, 1500},
    };
    std::vector<int32_t> samples(4);
    for (const Row& r : rows) {
        ZTBufferInfo info = Info(&samples, 4, 1);
        info.inputRange = r.rangeMv;
        info.resolution = r.resolution;
        info.dcOffset = r.dc;
        ZTChannel c;
        c.SetBuffer(MakeBuffer(info));
        Locked lock(c);
        ASSERT_TRUE(lock.ok);
        c.SetUnitFactor(r.factor);
        EXPECT_EQ(c.SampleToValue(r.raw), r.value) << r.what;
    }
}

TEST(ChannelValues, UnitsAndCommentReachTheDataObject)
{
    std::vector<int32_t> samples(4);
    auto buffer = MakeBuffer(Info(&samples, 4, 1));
    ZTChannel c;
    c.SetBuffer(buffer);
    // Units and factor are set on the channel but read back through the buffer's data object, so
    // code that holds just the data object sees the same scaling. Changing the setters to update
    // the channel alone would break this.
    c.SetUnits("A");
    c.SetUnitFactor(3.0);
    zt::com::Bstr units;
    double factor = 0;
    ASSERT_EQ(buffer->Data()->OutUnits(units.put(), &factor), S_OK);
    EXPECT_EQ(zt::com::bstrToLatin1(units.get()), "A");
    EXPECT_EQ(factor, 3.0);
    c.SetComment("probe 7");
    std::string comment;
    c.GetComment(&comment);
    EXPECT_EQ(comment, "probe 7");
}

TEST(ChannelValues, ASaveOnTheWorkerTakesTheValuesPublishedForIt)
{
    std::vector<int32_t> samples(4);
    ZTBufferInfo info = Info(&samples, 4, 1);
    // Range and offset differ from the defaults of Info, so the values checked below can only have
    // come through this description.
    info.inputRange = 500;
    info.dcOffset = 40;
    ZTChannel c;
    c.SetBuffer(MakeBuffer(info));
    ASSERT_TRUE(c.SetNumber(3));
    c.SetUnits("A");
    c.SetUnitFactor(0.5);
    {
        // Locking once copies the buffer's range and offset into the channel. The share is given
        // back at the end of this block, so both sets of save values are taken from what the
        // channel has cached, without a lock.
        Locked lock(c);
        ASSERT_TRUE(lock.ok);
    }
    // One set is built on request from the channel's current state, the other is the copy already
    // published for the worker. The loop holds both to the same expectations, so a field added to
    // one must be added to the other.
    const ZTChannelSaveValues gui = c.MakeSaveValues();
    const ZTChannelSaveValues worker = c.GetSaveValues();
    for (const ZTChannelSaveValues* v : {&gui, &worker}) {
        EXPECT_EQ(v->name, "Ch 03");
        EXPECT_EQ(v->offsetMv, 40);
        EXPECT_EQ(v->inputRangeMv, 500.0);
        EXPECT_EQ(v->unitFactor, 0.5);
        EXPECT_EQ(v->units, "A");
        EXPECT_FALSE(v->deepMemory) << "no board";
    }
    // The worker's copy follows each change the user-interface thread makes.
    c.SetUnits("mA");
    // No new lock is needed between the setter and this read: setting the units publishes them for
    // the worker at once.
    EXPECT_EQ(c.GetSaveValues().units, "mA");
}

TEST(ChannelInfo, LockAndGetInfoDecoding)
{
    std::vector<int32_t> samples(8);
    // Two independent bits of impedCoupling are decoded: 0x10000 turns coupling from 1 (DC) to 2
    // (AC), and 0x20000 turns the impedance from 1,000,000 to 50 ohms, so 0x30000 gives both.
    // Without sample memory the bits are not looked at, and the channel keeps coupling 1,
    // 1,000,000 ohms and offset 0 although the description says otherwise.
    struct Row {
        const char* what;
        uint32_t impedCoupling;
        bool invert;
        bool memory;
        int32_t coupling, impedance, dc;
    } rows[] = {
        {"DC 1 MOhm", 0, false, true, 1, 1000000, 120},
        {"AC", 0x10000, false, true, 2, 1000000, 120},
        {"50 Ohm", 0x20000, false, true, 1, 50, 120},
        {"AC 50 Ohm", 0x30000, false, true, 2, 50, 120},
        {"inverted channel negates the offset", 0, true, true, 1, 1000000, -120},
        {"no sample memory keeps the rest", 0x30000, false, false, 1, 1000000, 0},
    };
    for (const Row& r : rows) {
        ZTBufferInfo info = Info(r.memory ? &samples : nullptr, 4, 2, 2);
        info.impedCoupling = r.impedCoupling;
        info.dcOffset = 120;
        // 2500 ps is expected back as a period of 2.5e-9 seconds.
        info.sampleInterval = 2500;
        info.triggerIndex = 3;
        info.inputRange = 500;
        info.resolution = 2048;
        info.sampleBits = 12;
        // This is the inversion recorded with the data, and it differs from the channel's own
        // setting made by SetInvert. Only the latter changes the sign of the offset: the first row
        // has data invert 1 and still reports +120, while the inverted channel reports -120.
        info.invert = 1;
        ZTChannel c;
        c.SetInvert(r.invert);
        c.SetBuffer(MakeBuffer(info));
        ASSERT_TRUE(c.LockAndGetInfo(ZTChannel::kLockShared)) << r.what;
        c.UnlockBuffer(ZTChannel::kLockShared);
        EXPECT_EQ(c.GetDataCoupling(), r.coupling) << r.what;
        EXPECT_EQ(c.GetDataImpedance(), r.impedance) << r.what;
        EXPECT_EQ(c.GetOffset(), r.dc) << r.what;
        // Always taken.
        EXPECT_DOUBLE_EQ(c.GetSamplePeriod(), 2.5e-9) << r.what;
        EXPECT_EQ(c.GetTriggerIndex(), 3) << r.what;
        EXPECT_EQ(c.GetDataInputRange(), 500.0) << r.what;
        EXPECT_EQ(c.GetInputRange(), 500.0) << r.what; // no card: the data's range
        EXPECT_EQ(c.GetResolution(), 2048) << r.what;
        EXPECT_EQ(c.GetDataInvert(), 1) << r.what;
        // Taken only with sample memory.
        EXPECT_EQ(c.GetSamplesPerRecord(), r.memory ? 4 : 0) << r.what;
        EXPECT_EQ(c.GetRecordCount(), r.memory ? 2 : 1) << r.what;
        EXPECT_EQ(c.GetValuesPerPoint(), r.memory ? 2 : 1) << r.what;
        EXPECT_EQ(c.GetSampleBits(), r.memory ? 12 : 1) << r.what;
    }
    ZTChannel none;
    // A channel without a buffer refuses both ways of locking, and then there is no share to
    // release.
    EXPECT_FALSE(none.LockAndGetInfo(ZTChannel::kLockShared));
    EXPECT_FALSE(none.TryLockAndGetInfo());
}

// The buffer keeps a link back to its channel, and here that channel lives on the stack, so the
// link cannot own it. It has to be cleared both when another buffer takes over and when the
// channel is destroyed; otherwise the buffer would report to a dead object.
TEST(ChannelBuffer, AReplacedBufferNoLongerReportsToTheChannel)
{
    std::vector<int32_t> samples(4);
    auto first = MakeBuffer(Info(&samples, 4, 1));
    auto second = MakeBuffer(Info(&samples, 4, 1));
    {
        ZTChannel c;
        c.SetBuffer(first);
        c.SetBuffer(first); // the same buffer again keeps its link
        EXPECT_EQ(first->GetChannel(false), &c);
        c.SetBuffer(second);
        EXPECT_EQ(first->GetChannel(false), nullptr);
        // The second accessor reads the same link by another route, so both have to see it
        // cleared.
        EXPECT_EQ(first->ChannelLinkLocked(), nullptr);
        EXPECT_EQ(second->GetChannel(false), &c);
    }
    // Both outlive the channel, as a board control's buffer does.
    EXPECT_EQ(first->GetChannel(false), nullptr);
    // The second buffer was still attached when the channel went out of scope, so this checks the
    // channel's destructor, whereas the first buffer's link was already cleared by the
    // replacement.
    EXPECT_EQ(second->GetChannel(false), nullptr);
    EXPECT_EQ(second->ChannelLinkLocked(), nullptr);
}

TEST(ChannelInfo, TryLockHoldsAShareUntilUnlocked)
{
    std::vector<int32_t> samples(4);
    auto buffer = MakeBuffer(Info(&samples, 4, 1));
    ZTChannel c;
    c.SetBuffer(buffer);
    ASSERT_TRUE(c.TryLockAndGetInfo());
    EXPECT_EQ(c.GetSamplesPerRecord(), 4);
    // The share is held: a writer cannot get in until it is released.
    EXPECT_FALSE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 0));
    c.UnlockBuffer(ZTChannel::kLockShared);
    EXPECT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 0));
    buffer->Unlock(IDirectVornBuffer::kLockExclusive);
}

// A writer holds the buffer for at least 450 ms while the reader tries to get in. With no transfer
// running the reader keeps trying until the writer leaves and succeeds; with a transfer running it
// gives up while the writer is still inside.
TEST(ChannelInfo, TryLockKeepsTryingUnlessTheBufferIsMovingBoardData)
{
    for (bool transfer : {false, true}) {
        std::vector<int32_t> samples(4);
        auto buffer = MakeBuffer(Info(&samples, 4, 1));
        buffer->SetTransferRunning(transfer);
        ZTChannel c;
        c.SetBuffer(buffer);
        std::atomic<bool> held{false}, done{false};
        std::thread writer([&] {
            ASSERT_TRUE(buffer->Lock(IDirectVornBuffer::kLockExclusive, 1000));
            held = true;
            // Past two tries, and until the reader has answered when it gives up.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(450);
            // The writer waits for the reader's answer only in the transfer case, so that a late
            // attempt cannot succeed by luck. Waiting for it in the other case would hang: there
            // the reader returns, and sets done, only after the writer has let go.
            while (std::chrono::steady_clock::now() < until || (transfer && !done))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            buffer->Unlock(IDirectVornBuffer::kLockExclusive);
        });
        // The reader must not start before the writer owns the lock, or it would simply get its
        // share and the test would prove nothing.
        while (!held)
            std::this_thread::yield();
        const bool locked = c.TryLockAndGetInfo();
        done = true;
        // The thread uses locals of this loop body by reference, so it has to finish before they
        // are destroyed.
        writer.join();
        EXPECT_EQ(locked, !transfer) << "transfer " << transfer;
        if (locked) {
            EXPECT_EQ(c.GetSamplesPerRecord(), 4);
            c.UnlockBuffer(ZTChannel::kLockShared);
        }
    }
}

// Reaches the check that every derived and file channel runs once its buffer is attached.
class MemoryCheckedChannel : public ZTChannel {
public:
    using ZTChannel::CheckSampleMemory;
};

// The warning needs both conditions: records that hold samples and a null sample pointer. A buffer
// with 0 samples per record also has no memory, but that is an ordinary empty state and must stay
// silent.
TEST(ChannelInfo, ABufferWithRecordsButNoSampleMemoryTellsTheUser)
{
    struct Row {
        const char* what;
        bool memory;
        int64_t spr;
        bool box;
    } rows[] = {
        {"records without memory", false, 4, true},
        {"records with memory", true, 4, false},
        {"no records", false, 0, false},
    };
    std::vector<int32_t> samples(4);
    for (const Row& r : rows) {
        // The recorder is not handed to the channel, so it has to exist before the check runs in
        // order to catch the message box. A fresh one per row keeps the counts separate.
        zt::ui::RecordingUiServices ui;
        MemoryCheckedChannel c;
        c.SetBuffer(MakeBuffer(Info(r.memory ? &samples : nullptr, r.spr, 1)));
        c.CheckSampleMemory();
        const auto boxes = ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox);
        ASSERT_EQ(boxes.size(), r.box ? 1u : 0u) << r.what;
        if (r.box) {
            EXPECT_EQ(boxes[0].text, "There is not enough memory to run this application.\nTry to exit other "
                                     "applications or increase the amount of the virtual memory.");
            EXPECT_EQ(boxes[0].icon, zt::ui::BoxIcon::Warning);
            EXPECT_EQ(boxes[0].buttons, zt::ui::BoxButtons::Ok);
        }
        // The check leaves the buffer unlocked.
        EXPECT_TRUE(c.GetBuffer()->Lock(IDirectVornBuffer::kLockExclusive, 0)) << r.what;
        c.GetBuffer()->Unlock(IDirectVornBuffer::kLockExclusive);
    }
}

// 3 records of 4 samples: record r holds 10r, 10r+1, 10r+2, 10r+3.
class SampleAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 4; ++i)
                samples.push_back(10 * r + i);
        // The vector is filled before its address is taken; a push_back after this line could move
        // the storage away from the buffer's pointer.
        channel.SetBuffer(MakeBuffer(Info(&samples, 4, 3)));
        ASSERT_TRUE(channel.LockAndGetInfo(ZTChannel::kLockShared));
    }
    // The fixture holds the share for the length of a test and gives it back here, before the
    // members are destroyed.
    void TearDown() override { channel.UnlockBuffer(ZTChannel::kLockShared); }

    // Declared before the channel so that it is destroyed after it, and the buffer's sample
    // pointer stays valid for as long as the channel lives.
    std::vector<int32_t> samples;
    ZTChannel channel;
};

TEST_F(SampleAccess, ReadsClampRecordAndIndex)
{
    // Reads pull an out-of-range position to the nearest valid one. Record 5 becomes the last
    // record, 2, so index 1 reads 21; index -4 becomes 0 and index 99 becomes 3. Record -1 treats
    // the records as one span of 12 samples: index 5 is record 1, sample 1, which holds 11, and
    // index 500 stops at the last sample, 23.
    struct Row {
        int record;
        int64_t index;
        int value;
    } rows[] = {
        {0, 0, 0}, {1, 2, 12}, {5, 1, 21}, {2, -4, 20}, {1, 99, 13}, {-1, 5, 11}, {-1, 11, 23}, {-1, 500, 23},
    };
    for (const Row& r : rows) {
        int v = -1;
        ASSERT_EQ(channel.GetSample(r.record, r.index, &v), S_OK) << r.record << "/" << r.index;
        EXPECT_EQ(v, r.value) << r.record << "/" << r.index;
    }
    int lo = 0, hi = 0, mean = 0;
    ASSERT_EQ(channel.GetMinMax(-1, -5, 100, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 23);
    // Both ends of a span are included: indexes 1 to 2 of record 1 cover 11 and 12.
    ASSERT_EQ(channel.GetMinMax(1, 1, 2, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 11);
    EXPECT_EQ(hi, 12);
    ASSERT_EQ(channel.GetMean(2, 0, 3, &mean), S_OK);
    EXPECT_EQ(mean, 21); // 86 / 4 truncated
    ASSERT_EQ(channel.GetMean(-1, -3, 99, &mean), S_OK);
    // The exact mean is 11.5, so this pins truncation over the joined span as well; rounding would
    // give 12.
    EXPECT_EQ(mean, 11); // 138 / 12
}

TEST_F(SampleAccess, RefusalsAndWrites)
{
    int v = 0, lo = 0, hi = 0;
    // Record numbers are clamped at the top but not below -1, because -1 already has a meaning of
    // its own.
    EXPECT_EQ(channel.GetSample(-2, 0, &v), E_FAIL);
    EXPECT_EQ(channel.GetMinMax(-2, 0, 1, &lo, &hi), E_FAIL);
    EXPECT_EQ(channel.GetMean(-2, 0, 1, &v), E_FAIL);
    EXPECT_EQ(channel.GetMean(0, 3, 1, &v), E_FAIL); // empty after clamping
    EXPECT_EQ(channel.GetMinMax(0, 3, 1, &lo, &hi), E_FAIL);

    // Writes do not clamp, unlike reads: index 4 of a 4-sample record, record 3 of 3, and index 12
    // or -1 of the joined span are refused, so a stray write cannot land on a neighbouring sample.
    // An accepted write lands at record x 4 + index, for example record 1, index 3 at position 7.
    struct Row {
        int record;
        int64_t index;
        HRESULT result;
        size_t position; // where the value lands
    } rows[] = {
        {-1, 12, E_FAIL, 0}, {-1, -1, E_FAIL, 0}, {0, 4, E_FAIL, 0}, {3, 0, E_FAIL, 0}, {-2, 0, E_FAIL, 0},
        {-1, 11, S_OK, 11},  {1, 3, S_OK, 7},     {2, 0, S_OK, 8},
    };
    for (const Row& r : rows) {
        // Earlier rows leave their 77s behind, so the expectation starts from a copy taken just
        // before the call. Comparing the whole array shows that a refused write changed nothing
        // and an accepted one changed a single sample.
        const std::vector<int32_t> before = samples;
        EXPECT_EQ(channel.SetSample(r.record, r.index, 77), r.result) << r.record << "/" << r.index;
        std::vector<int32_t> expected = before;
        if (r.result == S_OK)
            expected[r.position] = 77;
        EXPECT_EQ(samples, expected) << r.record << "/" << r.index;
    }
}

// A redraw reads a deep record's columns at once, on several threads: each column must be what
// reading it alone gives, clamped alike, and the read must stop where a read alone would fail.
TEST(SampleAccessColumns, ADeepRecordsColumnsAreWhatEachReadAloneGives)
{
    // Two records of 6,291,456 samples each, about 48 MiB of codes in total. Two are needed so
    // that the reads of record 1 and of the joined span depend on the record offset being right.
    constexpr int kRecords = 2;
    constexpr int64_t kPerRecord = int64_t{6} << 20; // deep enough to be read in pieces
    std::vector<int32_t> samples(static_cast<size_t>(kPerRecord * kRecords));
    uint32_t x = 1;
    for (int32_t& v : samples) {
        // A fixed seed and wrapping unsigned arithmetic make the same pattern on each run. The
        // upper 16 bits less 32768 give codes from -32768 to 32767, so the two planted values of
        // 90,000 and -90,000 are outside anything the pattern can produce.
        x = x * 1664525u + 1013904223u;
        v = static_cast<int32_t>(x >> 16) - 32768;
    }
    // A lone extreme inside a column, and one on the sample two columns share.
    samples[static_cast<size_t>(kPerRecord + 3'000'001)] = 90'000;
    // This is bound 600, sample 5,392,676 of record 1. Spans include both ends, so columns 599 and
    // 600 must both report it.
    samples[static_cast<size_t>(kPerRecord + kPerRecord * 600 / 700)] = -90'000;
    ZTChannel channel;
    channel.SetBuffer(MakeBuffer(Info(&samples, static_cast<int32_t>(kPerRecord), kRecords)));
    Locked lock(channel);
    ASSERT_TRUE(lock.ok);

    // Column k runs from bounds[k] to bounds[k + 1], both included, so n columns take n + 1
    // bounds. The read member is the number of columns delivered before the first one that cannot
    // be read.
    struct Case {
        const char* what;
        int record;
        std::vector<int64_t> bounds;
        int read; // columns read
    };
    std::vector<Case> cases;
    std::vector<int64_t> even;
    for (int64_t c = 0; c <= 700; ++c)
        even.push_back(kPerRecord * c / 700);
    cases.push_back({"700 columns over record 1", 1, even, 700});
    // The first column shrinks to samples 0 to 10, and the last, which starts on the final sample
    // and ends beyond the record, shrinks to that one sample. Neither is an error.
    std::vector<int64_t> beyond = {-50, 10, 1 << 20, kPerRecord - 1, kPerRecord + 99};
    cases.push_back({"spans clamped at both ends", 0, beyond, 4});
    std::vector<int64_t> whole;
    // Over both records, column 9 of 19 crosses the boundary between them, and the last bound lies
    // one past the final sample and is clamped.
    for (int64_t c = 0; c <= 19; ++c)
        whole.push_back(kPerRecord * kRecords * c / 19);
    cases.push_back({"every record as one span", -1, whole, 19});
    std::vector<int64_t> falling = even;
    // Column 398 still ends at the untouched bound 399 and is valid. Column 399 would run from
    // there back to bound 398, so the read stops with columns 0 to 398 done, which is 399 columns.
    falling[400] = falling[398]; // column 399 runs backward
    cases.push_back({"a column that runs backward ends the read", 1, falling, 399});
    cases.push_back({"no record below -1", -2, even, 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int columns = static_cast<int>(c.bounds.size()) - 1;
        std::vector<int> lo(static_cast<size_t>(columns), 7), hi(static_cast<size_t>(columns), 7);
        // The return value is a count of columns, not an HRESULT, and columns from that count on
        // are not to be used.
        ASSERT_EQ(channel.GetColumnsMinMax(c.record, c.bounds.data(), columns, lo.data(), hi.data()), c.read);
        for (int k = 0; k < c.read; ++k) {
            int alone_lo = 0, alone_hi = 0;
            ASSERT_EQ(channel.GetMinMax(c.record, c.bounds[k], c.bounds[k + 1], &alone_lo, &alone_hi), S_OK) << k;
            ASSERT_EQ(lo[k], alone_lo) << "column " << k;
            ASSERT_EQ(hi[k], alone_hi) << "column " << k;
        }
        // Where the joint read stopped early, the first missing column must also fail when read
        // alone. The condition also keeps bounds[c.read + 1] within the vector.
        if (c.read < columns) {
            int a = 0, b = 0;
            EXPECT_EQ(channel.GetMinMax(c.record, c.bounds[c.read], c.bounds[c.read + 1], &a, &b), E_FAIL);
        }
    }
}

TEST(SampleAccessLimits, WritesClampToTheSampleWidth)
{
    // The limits are plus and minus 2 to the power of bits - 1, with the upper one included: 8
    // bits stores 300 as 128 and -300 as -128, and 16 bits stores 40000 as 32768. At 32 bits that
    // upper limit would not fit the storage type, so the largest int32_t is kept instead.
    struct Row {
        int32_t bits;
        int value;
        int32_t stored;
    } rows[] = {
        {8, 300, 128}, {8, -300, -128}, {8, 100, 100}, {16, 40000, 32768},
        {32, std::numeric_limits<int>::max(), std::numeric_limits<int32_t>::max()},
        {32, std::numeric_limits<int>::min(), std::numeric_limits<int32_t>::min()},
    };
    for (const Row& r : rows) {
        std::vector<int32_t> samples(4);
        ZTBufferInfo info = Info(&samples, 4, 1);
        info.sampleBits = r.bits;
        ZTChannel c;
        c.SetBuffer(MakeBuffer(info));
        Locked lock(c);
        ASSERT_TRUE(lock.ok);
        ASSERT_EQ(c.SetSample(0, 1, r.value), S_OK);
        EXPECT_EQ(samples[1], r.stored) << r.bits << " bits, " << r.value;
    }
    // No samples per record: nothing to read.
    std::vector<int32_t> samples(4);
    ZTChannel empty;
    // The memory holds four values, but 0 samples per record leaves an empty range. Clamping has
    // no valid index to fall back on, so the reads must fail.
    empty.SetBuffer(MakeBuffer(Info(&samples, 0, 1)));
    Locked lock(empty);
    int lo = 0, hi = 0;
    EXPECT_EQ(empty.GetMinMax(0, 0, 3, &lo, &hi), E_FAIL);
    EXPECT_EQ(empty.GetMean(0, 0, 3, &lo), E_FAIL);
    // This channel has no buffer at all; access has to fail on the cached empty state without
    // touching a sample pointer.
    ZTChannel unlocked;
    EXPECT_EQ(unlocked.GetSample(0, 0, &lo), E_FAIL);
    EXPECT_EQ(unlocked.SetSample(0, 0, 1), E_FAIL);
}

TEST(SampleAccessLimits, RecordsOfValuePairsFollowEachOtherWithoutOverlap)
{
    // 2 records of 3 points, each point a (min, max) pair: record r's pairs are 100r + (0..5).
    std::vector<int32_t> samples;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 6; ++i)
            samples.push_back(100 * r + i);
    ZTChannel c;
    // Indexes and record offsets count values, not points. A record takes 3 x 2 = 6 values, so
    // record 1 starts at position 6 and its valid indexes are 0 to 5. Multiplying the record by 3
    // alone would make record 1 begin within record 0.
    c.SetBuffer(MakeBuffer(Info(&samples, 3, 2, 2)));
    Locked lock(c);
    ASSERT_TRUE(lock.ok);
    int v = 0, lo = 0, hi = 0;
    ASSERT_EQ(c.GetSample(1, 0, &v), S_OK);
    EXPECT_EQ(v, 100);
    ASSERT_EQ(c.GetSample(0, 99, &v), S_OK);
    EXPECT_EQ(v, 5);
    ASSERT_EQ(c.GetMinMax(1, 0, 99, &lo, &hi), S_OK);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 105);
    ASSERT_EQ(c.GetSample(-1, 11, &v), S_OK);
    EXPECT_EQ(v, 105);
    // Position 1 x 6 + 5 = 11 is the last value of the array, so the next index has to be refused.
    ASSERT_EQ(c.SetSample(1, 5, 7), S_OK);
    EXPECT_EQ(samples[11], 7);
    EXPECT_EQ(c.SetSample(1, 6, 7), E_FAIL);

    // One record of pairs (decimated deep memory) spans all its values.
    std::vector<int32_t> one = {5, 9, -3, 4, 0, 2, 1, 8};
    ZTChannel d;
    d.SetBuffer(MakeBuffer(Info(&one, 4, 1, 2)));
    Locked lockD(d);
    ASSERT_EQ(d.GetMinMax(0, 0, 7, &lo, &hi), S_OK);
    EXPECT_EQ(lo, -3);
    EXPECT_EQ(hi, 9);
    // This read tells values from points: stopping at 4 points would clamp index 7 to 3 and return
    // 4 instead of 8. The minimum and maximum above both lie in the first four values and would
    // not notice.
    ASSERT_EQ(d.GetSample(0, 7, &v), S_OK);
    EXPECT_EQ(v, 8);
}

// ---- signal files and derived channels ---------------------------------------------------------

// Writes a signal file of `records` records of 100 codes (record r: r x 1000 + i), 10 ns per sample,
// resolution 2048, in amperes with factor 2.
void WriteSignalFile(const std::string& path, int32_t records = 2)
{
    ComPtr<IVornBuffer> source;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, source.putVoid()),
              S_OK);
    // The type, record count and size are fixed before the storage address is requested below,
    // since they determine how much room the codes need.
    ASSERT_EQ(source->put_Type(dtInt32), S_OK);
    ASSERT_EQ(source->put_Records(records), S_OK);
    ASSERT_EQ(source->put_Size(100), S_OK);
    // The time span is 1e-6 seconds over 100 samples, which gives the 10 ns period that a test
    // later reads back from the opened file.
    source->put_Start(-1e-7);
    source->put_Finish(9e-7);
    source->put_Min(-0.4);
    source->put_Max(0.6);
    source->put_Resolution(2048);
    source->put_SampleBits(12);
    source->InUnits(zt::com::bstrFromLatin1("A").get(), 2.0);
    std::intptr_t p = 0;
    source->get_BaseData(&p);
    ASSERT_NE(p, 0);
    // Records lie one after another without gaps, so record 1, sample 7 is written at position 107
    // and holds 1007.
    for (int r = 0; r < records; ++r)
        for (int i = 0; i < 100; ++i)
            reinterpret_cast<int32_t*>(p)[r * 100 + i] = r * 1000 + i;
    ASSERT_EQ(source->SaveAs(zt::com::bstrFromPath(path)->get()), S_OK);
}

class FileChannels : public ::testing::Test {
protected:
    std::unique_ptr<ZTChannel> Open(const std::string& path)
    {
        return std::make_unique<ZTChannel>(&system, path, 1, 1000, -1, -1);
    }

    // These members outlive the channels that a test creates as locals, because the fixture is
    // destroyed after the test body has ended. The channels keep using the system link until then.
    zt::ui::RecordingUiServices ui;
    RecordingSystemLink system;
    zt::testkit::TempDir dir;
};

TEST_F(FileChannels, AQuotedPathOpensWithTheFilesDescription)
{
    const std::string path = (dir / "two.sig").string();
    WriteSignalFile(path);
    // With 1, 2 and 4 taken, the new channel must fill the gap and become 3 instead of continuing
    // after the highest number.
    system.usedNumbers = {1, 2, 4};
    // The surrounding quotes are stripped before the file is opened, and the stored file name is
    // the bare path.
    auto c = Open("\"" + path + "\"");
    EXPECT_EQ(c->GetFileName(), path);
    EXPECT_EQ(c->GetKind(), ZTChannel::kKindFile);
    EXPECT_EQ(c->GetObjectKind(), 8);
    EXPECT_EQ(c->GetNumber(), 3);
    EXPECT_EQ(c->GetName(), "Ch 03");
    EXPECT_TRUE(c->HasData());
    EXPECT_EQ(c->GetResolution(), 2048);
    EXPECT_EQ(c->GetUnits(), "A");
    EXPECT_EQ(c->GetUnitFactor(), 2.0);
    EXPECT_TRUE(c->IsActive());
    EXPECT_TRUE(ui.callsOf(zt::ui::RecordedCall::Kind::MessageBox).empty());
    Locked lock(*c);
    ASSERT_TRUE(lock.ok);
    EXPECT_DOUBLE_EQ(c->GetSamplePeriod(), 1e-8);
    EXPECT_EQ(c->GetSamplesPerRecord(), 100);
    EXPECT_EQ(c->GetRecordCount(), 2);
    EXPECT_EQ(c->GetTotalRecordCount(), 2);
    int v = 0;
    ASSERT_EQ(c->GetSample(1, 7, &v), S_OK);
    EXPECT_EQ(v, 1007);
}

TEST_F(FileChannels, ATextFileGivesNoRecords)
{
    const std::string path = (dir / "notes.txt").string();
    zt::testkit::writeFile(path, "not a signal\n");
    // A constructor cannot return a failure, so a file that is not a signal leaves an empty
    // channel: 0 records, no buffer and no hint sent. Callers have to check HasData before they
    // use it.
    auto c = Open(path);
    EXPECT_EQ(c->GetRecordCount(), 0);
    EXPECT_FALSE(c->HasData());
    EXPECT_EQ(c->GetBuffer(), nullptr);
    EXPECT_TRUE(system.hints.empty());
}

TEST_F(FileChannels, APathLongerThan259CharactersOpensThatFile)
{
    std::filesystem::path folder = dir.path();
    // The length is built from several 25-character folder names because file systems limit a
    // single name as well, commonly to 255 characters.
    while (folder.string().size() < 280)
        folder /= "a_rather_long_folder_name";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "deep.sig").string();
    ASSERT_GT(path.size(), 259u);
    WriteSignalFile(path, 1);
    // A file at the 259-character cut would be another one.
    auto c = Open("\"" + path + "\"");
    EXPECT_EQ(c->GetFileName(), path);
    EXPECT_TRUE(c->HasData());
    EXPECT_EQ(c->GetRecordCount(), 1);
}

TEST_F(FileChannels, DerivedChannelsTakeTheirSourcesDescription)
{
    const std::string path = (dir / "src.sig").string();
    WriteSignalFile(path);
    auto a = Open(path);
    auto b = Open(path);
    // Opcodes 5 and 6 work on one source, the others that get a buffer on two. Opcodes 0 and 9, on
    // either side of the tested range, still make a math channel with units but no buffer. The
    // sources are in amperes, yet the results are labelled V or Un, so a math channel does not
    // inherit units.
    struct Row {
        int opcode;
        bool second;
        const char* units;
        bool buffer;
    } rows[] = {
        {1, true, "V", true}, {4, true, "V", true}, {5, false, "Un", true}, {6, false, "Un", true},
        {7, true, "Un", true}, {8, true, "V", true}, {0, true, "V", false}, {9, true, "V", false},
    };
    for (const Row& r : rows) {
        // The second source is passed for each opcode, including those that work on one. For 5 and
        // 6 the channel has to drop it, and GetSource2 returns null.
        ZTChannel m(a.get(), &system, r.opcode, b.get());
        EXPECT_EQ(m.GetKind(), ZTChannel::kKindMath) << r.opcode;
        EXPECT_EQ(m.GetUnits(), r.units) << r.opcode;
        EXPECT_EQ(m.GetBuffer() != nullptr, r.buffer) << r.opcode;
        // The buffer computes its first result from the files' samples at once.
        EXPECT_EQ(m.HasData(), r.buffer) << r.opcode;
        if (!r.buffer)
            continue;
        EXPECT_EQ(m.GetObjectKind(), 10);
        EXPECT_EQ(m.GetSource1(), a.get());
        EXPECT_EQ(m.GetSource2(), r.second ? b.get() : nullptr) << r.opcode;
        auto* mb = dynamic_cast<ZTMathBuffer*>(m.GetBuffer());
        ASSERT_NE(mb, nullptr);
        // The channel refers to source channels, while its buffer refers to the buffers of those
        // channels; both levels have to name the same pair in the same order.
        EXPECT_EQ(mb->GetSource1(), a->GetBuffer());
        EXPECT_EQ(mb->GetSource2(), r.second ? b->GetBuffer() : nullptr) << r.opcode;
        if (r.opcode == 5) {
            // Source 1's resolution first, then the derivative's own from its first result.
            EXPECT_EQ(m.GetResolution(), 65536);
        }
        if (r.opcode == 1) {
            // The file twice: every sample reads twice the file's volts, within one result code.
            ZTBufferInfo info;
            ASSERT_TRUE(mb->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 1000));
            EXPECT_EQ(info.samplesPerRecord, 100);
            EXPECT_EQ(info.recordCount, 2u);
            double lo = 0, hi = 0;
            mb->GetDataObject()->get_Min(&lo);
            mb->GetDataObject()->get_Max(&hi);
            const auto* codes = static_cast<const int32_t*>(info.sampleData);
            ASSERT_NE(codes, nullptr);
            // One result code, and the microvolt to which each source's value is truncated.
            const double oneCode = (hi - lo) / (2.0 * info.resolution) + 2e-6;
            // The step of 37 visits positions 0, 37, 74, 111, 148 and 185, three in each record.
            // Position 111 is record 1, sample 11, so its file code is 1011.
            for (int i = 0; i < 200; i += 37) {
                const double file = zt::datrell::codeToValue(i / 100 * 1000 + i % 100, -0.4, 0.6, 2048, 1);
                EXPECT_NEAR(zt::datrell::codeToValue(codes[i], lo, hi, info.resolution, 1), 2 * file, oneCode) << i;
            }
            mb->Unlock(IDirectVornBuffer::kLockShared);
        }
    }

    // Eight different numbers make sure that swapped conditions or swapped fields would be
    // noticed.
    ZTSubRangeCondition start{1, 2, 3, 4}, end{5, 6, 7, 8};
    ZTChannel sub(a.get(), &system, start, end);
    EXPECT_EQ(sub.GetKind(), ZTChannel::kKindSubRange);
    EXPECT_EQ(sub.GetObjectKind(), 12);
    ASSERT_NE(sub.GetStartCondition(), nullptr);
    EXPECT_EQ(*sub.GetStartCondition(), start);
    EXPECT_EQ(*sub.GetEndCondition(), end);
    ZTControlVertAvgInfo info;
    info.NumAcq = 16;
    ZTChannel avg(a.get(), &system, info);
    EXPECT_EQ(avg.GetKind(), ZTChannel::kKindAverage);
    EXPECT_EQ(avg.GetObjectKind(), 14);
    // Unlike the math channels above, these two keep their source's units, factor and resolution,
    // because they select or average its samples without changing the quantity. With a file as
    // source they are not fed by a board.
    for (ZTChannel* d : {&sub, &avg}) {
        EXPECT_EQ(d->GetResolution(), 2048);
        EXPECT_EQ(d->GetUnits(), "A");
        EXPECT_EQ(d->GetUnitFactor(), 2.0);
        EXPECT_FALSE(d->IsBoardFed());
        EXPECT_NE(d->GetBuffer(), nullptr);
        EXPECT_NE(d->GetAutoSaveInfo(), nullptr);
    }
}

// ---- channels on the simulated board -----------------------------------------------------------

constexpr const char* kFourChannels = R"(
[simulator]
pace = fast
[system 1]
channels = 4
triggers = 1
modes = 0x7
mode = 2
[system 1 channel 2]
range = 500
)";

// Staging memory for 1,000,000 samples: longer acquisitions are deep memory.
class SmallBufferServices : public ZTCaptureServices {
public:
    // The size is in bytes; at 4 bytes per sample it comes to 1,000,000 samples.
    int64_t GetBufferSize() const override { return 4'000'000; }
};

class BoardChannels : public CardFixture {
protected:
    void TearDown() override
    {
        // Derived channels read from the card's channels and buffers, so they go before the base
        // fixture takes its part down. The capture services are reset last because the installed
        // object may be a member of this fixture, and the global pointer must not outlast it.
        derived.clear();
        CardFixture::TearDown();
        ZTSetCaptureServices(nullptr);
    }

    // A zoom channel on window 0 of board channel `number`.
    std::unique_ptr<ZTChannel> Zoom(int number)
    {
        // The window's buffer has to exist before the zoom channel is constructed on it. The board
        // control owns that buffer, which is why it remains after the zoom channel is gone.
        card->GetControl()->CreateZoomBuffer(0, static_cast<uint32_t>(number));
        return std::make_unique<ZTChannel>(card.get(), number, 0);
    }

    RecordingSystemLink system;
    zt::testkit::TempDir dir;
    std::vector<std::unique_ptr<ZTChannel>> derived; // dependents after their sources: freed in reverse
    SmallBufferServices smallBuffer;
};

TEST_F(BoardChannels, DependenciesAndActivityOverAGraphOfKinds)
{
    Boot(kFourChannels);
    card->AttachSystem(&system);
    // Marking 1 to 4 as taken makes the zoom channel below Ch 05.
    system.usedNumbers = {1, 2, 3, 4}; // the hardware channels' names
    ZTChannel* hw[4];
    for (int i = 0; i < 4; ++i)
        hw[i] = card->GetChannel(i);
    const std::string path = (dir / "f.sig").string();
    WriteSignalFile(path, 1);
    auto zoom = Zoom(2);
    auto file = std::make_unique<ZTChannel>(&system, path, 1, 1, -1, -1);
    auto mathActive = std::make_unique<ZTChannel>(hw[0], &system, 1, hw[2]);
    auto mathInactive = std::make_unique<ZTChannel>(hw[0], &system, 2, hw[1]);
    auto mathOfMath = std::make_unique<ZTChannel>(mathActive.get(), &system, 3, file.get());
    auto avg = std::make_unique<ZTChannel>(zoom.get(), &system, ZTControlVertAvgInfo());

    // The script's mode 2 runs two of the four channels, and these are 1 and 3. A math channel is
    // active when both of its sources are, so 1+3 is and 1+2 is not. A zoom or average follows its
    // source, and a file channel is active without any board.
    struct Active {
        const char* name;
        ZTChannel* c;
        bool active;
    } active[] = {
        {"hw1", hw[0], true},  {"hw2", hw[1], false},          {"hw3", hw[2], true},
        {"hw4", hw[3], false}, {"zoom of 2 (Ch 05)", zoom.get(), false}, {"file", file.get(), true},
        {"math 1+3", mathActive.get(), true}, {"math 1+2", mathInactive.get(), false},
        {"math of math and file", mathOfMath.get(), true}, {"average of zoom", avg.get(), false},
    };
    for (const Active& a : active)
        EXPECT_EQ(a.c->IsActive(), a.active) << a.name;

    // The relation includes the channel itself, follows sources through any depth, and runs one
    // way. The average reaches hardware channel 2 through the zoom, and the nested math reaches
    // channel 3 through the inner one, while a source does not depend on what is derived from it.
    struct Depends {
        const char* what;
        const ZTChannel* c;
        const ZTChannel* other;
        bool result;
    } depends[] = {
        {"zoom on its hardware channel", zoom.get(), hw[1], true},
        {"hardware channel on its zoom", hw[1], zoom.get(), false},
        {"zoom on another hardware channel", zoom.get(), hw[0], false},
        {"itself", file.get(), file.get(), true},
        {"math on source 1", mathActive.get(), hw[0], true},
        {"math on source 2", mathActive.get(), hw[2], true},
        {"math on an unrelated channel", mathActive.get(), hw[1], false},
        {"math on a source's source", mathOfMath.get(), hw[2], true},
        {"math on its file source", mathOfMath.get(), file.get(), true},
        {"source on its dependent", hw[0], mathActive.get(), false},
        {"average on its source's hardware channel", avg.get(), hw[1], true},
        {"file on anything", file.get(), hw[0], false},
    };
    for (const Depends& d : depends)
        EXPECT_EQ(d.c->DependsOn(d.other), d.result) << d.what;
    EXPECT_TRUE(mathActive->IsBoardFed());
    EXPECT_TRUE(avg->IsBoardFed());
    // One board source anywhere below is enough: this channel's second source is a file, but its
    // first leads to hardware channels 1 and 3.
    EXPECT_TRUE(mathOfMath->IsBoardFed());
    EXPECT_FALSE(file->IsBoardFed());

    // Dependents go before their sources.
    avg.reset();
    mathOfMath.reset();
    mathInactive.reset();
    mathActive.reset();
    file.reset();
    zoom.reset();
    // The recorder is a member of this derived fixture and is destroyed before the members of its
    // base, so the card is made to let go of it first.
    card->AttachSystem(nullptr);
}

TEST_F(BoardChannels, AZoomChannelCopiesItsHardwareChannelAndSharesItsRangeTables)
{
    Boot(kFourChannels);
    card->AttachSystem(&system);
    system.usedNumbers = {1, 2, 3, 4};
    ZTChannel* hw = card->GetChannel(1);
    // Both settings are changed before the zoom channel is built, so that matching values below
    // show a copy of the current state, not two equal defaults.
    ASSERT_TRUE(hw->SetImpedance(50));
    ASSERT_TRUE(hw->SetCoupling(2));
    // Weak pointers watch the lifetimes without extending them; a shared pointer here would keep
    // the object alive and make the checks after the block meaningless.
    std::weak_ptr<ZTRangeTables> tables = hw->GetRangeTables();
    std::weak_ptr<IDirectVornBuffer> zoomBuffer;
    {
        auto zoom = Zoom(2);
        EXPECT_EQ(zoom->GetKind(), ZTChannel::kKindZoom);
        EXPECT_EQ(zoom->GetObjectKind(), 6);
        EXPECT_TRUE(zoom->IsZoom());
        EXPECT_EQ(zoom->GetZoomNumber(), 0);
        EXPECT_EQ(zoom->GetBoardChannelNumber(), 2);
        EXPECT_EQ(zoom->GetNumber(), 5);
        EXPECT_EQ(zoom->GetInputRange(), 500.0);
        EXPECT_EQ(zoom->GetImpedance(), 50);
        EXPECT_EQ(zoom->GetCoupling(), 2);
        EXPECT_EQ(zoom->GetCurrentRange(), hw->GetCurrentRange());
        // The zoom sits on board channel 2 but is compared with channel 1, which shows that one
        // set of range tables serves them all.
        EXPECT_EQ(zoom->GetRangeTables(), card->GetChannel(0)->GetRangeTables());
        EXPECT_FALSE(zoom->IsDeepMemory());
        zoomBuffer = zoom->GetBufferOwner();
        ASSERT_FALSE(zoomBuffer.expired());
        EXPECT_EQ(zoomBuffer.lock()->GetChannel(false), zoom.get());
    }
    // The board control keeps the zoom window's buffer, and the hardware channel its tables.
    ASSERT_FALSE(zoomBuffer.expired());
    EXPECT_EQ(zoomBuffer.lock()->GetChannel(false), nullptr);
    EXPECT_FALSE(tables.expired());
    EXPECT_EQ(hw->GetRangeTables()->tables.size(), tables.lock()->tables.size());
    card->AttachSystem(nullptr);
}

TEST_F(BoardChannels, EachKindFreesWhatItOwnsAndABoardChannelsBufferOutlivesIt)
{
    Boot(kFourChannels);
    const std::string path = (dir / "f.sig").string();
    WriteSignalFile(path, 1);
    std::weak_ptr<IDirectVornBuffer> hwBuffer = card->GetChannel(0)->GetBufferOwner();
    ASSERT_FALSE(hwBuffer.expired());
    auto file = std::make_unique<ZTChannel>(&system, path, 1, 1, -1, -1);
    std::weak_ptr<IDirectVornBuffer> fileBuffer = file->GetBufferOwner();
    std::vector<std::weak_ptr<IDirectVornBuffer>> derivedBuffers;
    // The three form a chain: math over a board channel and a file, an average of that, and a
    // sub-range of the average. Each takes the previous element as its source, so they must be
    // removed from the back.
    derived.push_back(std::make_unique<ZTChannel>(card->GetChannel(0), &system, 1, file.get()));
    derived.push_back(std::make_unique<ZTChannel>(derived.back().get(), &system, ZTControlVertAvgInfo()));
    derived.push_back(std::make_unique<ZTChannel>(derived.back().get(), &system, ZTSubRangeCondition{},
                                                  ZTSubRangeCondition{}));
    for (auto& d : derived) {
        d->AddParameter(7);
        derivedBuffers.push_back(d->GetBufferOwner());
    }
    EXPECT_EQ(derived[0]->GetParameterCount(), 1u);
    // pop_back frees the last dependent first, so a channel's source is still alive while the
    // channel is destroyed.
    while (!derived.empty())
        derived.pop_back();
    // An expired pointer proves that the channel was the last owner of its buffer, and that no
    // source kept a reference to it.
    for (auto& w : derivedBuffers)
        EXPECT_TRUE(w.expired());
    file.reset();
    EXPECT_TRUE(fileBuffer.expired());
    // The board channel's buffer has lost its dependents but still belongs to the card; it goes
    // when the card is reset below.
    EXPECT_FALSE(hwBuffer.expired());
    card.reset();
    EXPECT_TRUE(hwBuffer.expired());
}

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

TEST_F(BoardChannels, DeepMemoryRecordsAreSelectedThroughTheBuffer)
{
    ZTSetCaptureServices(&smallBuffer);
    Boot(kDeep);
    IDirectZentravControl* control = card->GetControl();
    // Three records of 400,000 samples make 1,200,000, more than the 1,000,000 that the staging
    // memory holds, so the acquisition becomes deep memory. One record alone fits, and so it is
    // shown undecimated.
    control->GetPendingConfig().SetPostTriggerSize(400'000);
    control->GetPendingConfig().SetPreTriggerSize(0, true);
    control->SetRecordCount(3);
    ZTChannel* ch = card->GetChannel(0);
    auto* buffer = dynamic_cast<IDirectZentravBuffer*>(ch->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(control->StartCaptureThread());
    // The request is placed before the capture event is set, so that the returned event covers the
    // acquisition about to start.
    zt::win::Event ready = buffer->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(zt::win::waitOne(ready, 30000).isObject(0));
    ASSERT_TRUE(control->IsDeepMemory());
    EXPECT_TRUE(ch->IsDeepMemory());
    EXPECT_FALSE(ch->IsDecimated());
    EXPECT_EQ(ch->GetTotalRecordCount(), 3);
    EXPECT_EQ(ch->GetCurrentRecord(), 0);

    ch->SetCurrentRecord(2, 0);
    // The channel counts records from 0 and the buffer from 1, so record 2 here is selected record
    // 3 there.
    EXPECT_EQ(buffer->GetSelectedRecord(), 3u);
    buffer->Request(2);
    const int32_t offset = control->GetActiveConfig().GetSampleOffset();
    int32_t code = 0;
    // The expected code comes from the simulator itself, for channel 1, record 3, sample 7. The
    // board's sample offset has to be taken off before it can be compared with a code in the
    // buffer.
    ASSERT_EQ(DrevikSimCodeAt(handle, 1, 3, 7, &code), DREVIK_OK);
    bool shown = false;
    // The new record arrives on another thread, so the loop polls for up to 3000 x 10 ms, about 30
    // seconds, instead of expecting it at once.
    for (int i = 0; i < 3000 && !shown; ++i) {
        // The record number is checked first, and the lock is taken only if it matches, so the
        // unlock inside pairs with a lock that succeeded. The number alone is not trusted: the
        // loop goes on until the sample has the expected code too. The buffer holds just the
        // selected record, which is why it is read as record 0.
        if (ch->GetCurrentRecord() == 2 && ch->LockAndGetInfo(ZTChannel::kLockShared)) {
            int v = 0;
            shown = ch->GetSample(0, 7, &v) == S_OK && v == code - offset;
            ch->UnlockBuffer(ZTChannel::kLockShared);
        }
        if (!shown)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown);
    EXPECT_EQ(ch->GetCurrentRecord(), 2);
    EXPECT_EQ(ch->GetTotalRecordCount(), 3);
}

TEST_F(BoardChannels, ADecimatedDeepMemoryRecordReadsAsOneSpanOfPairs)
{
    ZTSetCaptureServices(&smallBuffer);
    Boot(kDeep);
    IDirectZentravControl* control = card->GetControl();
    // A single record of 10,000,000 samples is ten times the staging memory, so it cannot be shown
    // whole and is reduced to pairs of values.
    control->GetPendingConfig().SetPostTriggerSize(10'000'000);
    control->GetPendingConfig().SetPreTriggerSize(0, true);
    ZTChannel* ch = card->GetChannel(0);
    auto* buffer = dynamic_cast<IDirectZentravBuffer*>(ch->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(control->StartCaptureThread());
    zt::win::Event ready = buffer->Request(1);
    control->GetCaptureEvent().set();
    ASSERT_TRUE(zt::win::waitOne(ready, 60000).isObject(0));
    EXPECT_TRUE(ch->IsDeepMemory());
    EXPECT_TRUE(ch->IsDecimated());
    Locked lock(*ch);
    ASSERT_TRUE(lock.ok);
    // This is an ASSERT because the value count and the raw pointer reads below are wrong for any
    // other number of values per point.
    ASSERT_EQ(ch->GetValuesPerPoint(), 2);
    const int64_t values = 2 * ch->GetSamplesPerRecord();
    // The pointer is valid while the lock above is held, which lasts to the end of the test.
    const int32_t* data = ch->GetSampleData();
    int v = 0, lo = 0, hi = 0;
    ASSERT_EQ(ch->GetSample(0, values - 1, &v), S_OK);
    EXPECT_EQ(v, data[values - 1]);
    ASSERT_EQ(ch->GetSample(0, values + 5, &v), S_OK);
    EXPECT_EQ(v, data[values - 1]);
    // The channel's span includes its last index, so it ends at values - 1, whereas the standard
    // algorithms below take an end one past the last value. Both cover the same data.
    ASSERT_EQ(ch->GetMinMax(0, 0, values - 1, &lo, &hi), S_OK);
    EXPECT_EQ(lo, *std::min_element(data, data + values));
    EXPECT_EQ(hi, *std::max_element(data, data + values));
}

} // namespace
