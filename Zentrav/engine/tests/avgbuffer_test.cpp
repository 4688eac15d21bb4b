// The average buffer over a scripted source: what each mode publishes after each acquisition, the
// restarts (settings, format, request) and what they clear, the window clamped to the record, the
// result's format, refused memory, the class mutex and the settings page's access from another
// thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "derived_fixture.h"
#include "engine/ZTAvgBuffer.h"
#include "win/named_mutex.h"
#include "win/pages.h"

using namespace derived_test;
using zt::win::INFINITE;

namespace {

// Started by the test once its link is set, so that the link sees every idle wait.
class TestAvg : public ZTAvgBuffer {
public:
    using ZTAvgBuffer::ZTAvgBuffer;

protected:
    friend class IDirectVornBuffer;
    // Create calls this hook. Left empty, it keeps the worker stopped until the test has set the
    // link and calls StartWorker, so the count of idle waits begins at zero.
    void OnCreated() override {}
};

// Start counts samples from the trigger, not from the record's beginning: with the default rig's
// trigger at 2, Start -2 is sample 0 and a Depth of 8 covers the whole record. Method 1 is the
// co-add the tests below use, and onRecords averages across the records of one acquisition.
ZTControlVertAvgInfo Settings(int64_t start, int64_t depth, uint32_t numAcq, bool running, int32_t method = 0,
                              bool onRecords = false)
{
    ZTControlVertAvgInfo s;
    s.Start = start;
    s.Depth = depth;
    s.NumAcq = numAcq;
    s.Running = running;
    s.AverageMethod = method;
    s.AvgOnMulRec = onRecords;
    return s;
}

// What the buffer shows.
struct Shown {
    std::vector<int32_t> codes;
    // A copy of the block taken under the lock. Its sampleData still points into the buffer's own
    // memory, so once Read has returned use codes, not that pointer.
    ZTBufferInfo info;
    int32_t dataId = 0;
    int64_t produced = 0;
    double scale = 0, min = 0, max = 0, start = 0, finish = 0;
    int64_t size = 0;
    int32_t records = 0;
};

// A source of `records` records of `size` samples with the trigger at `trigger`, an average
// buffer on it and the acquisitions the test makes it capture.
struct Rig {
    std::shared_ptr<TestSource> source = IDirectVornBuffer::Create<TestSource>();
    RecordingLink link;
    std::shared_ptr<TestAvg> avg;
    int64_t sequence = 0;
    int idle = 0;

    explicit Rig(int64_t size = 8, uint32_t records = 1, int64_t trigger = 2) { Shape(size, records, trigger); }
    // The worker is stopped before the link is taken away, because the link is a member of this
    // rig and the worker reports its idle waits to it.
    ~Rig()
    {
        if (avg) {
            avg->StopThread();
            avg->SetChannelLink(nullptr);
        }
    }

    // Changes the source under its exclusive lock, as a fetch would.
    void Edit(const std::function<void(ZTBufferInfo&, IVornBuffer&)>& change)
    {
        // A failed ASSERT leaves only this helper; the calling test runs on with the source
        // unchanged.
        ASSERT_TRUE(source->Lock(IDirectVornBuffer::kLockExclusive, INFINITE));
        change(source->info(), *source->GetDataObject());
        source->Unlock(IDirectVornBuffer::kLockExclusive);
    }
    // Sets the shape in the data object and in the information block together, since readers use
    // both. The samples have no defined values for a test until Fill writes them. Input range and
    // interval return to their defaults here, so a test that wants others must edit them after
    // shaping.
    void Shape(int64_t size, uint32_t records, int64_t trigger)
    {
        Edit([&](ZTBufferInfo& i, IVornBuffer& d) {
            ASSERT_EQ(d.put_Records(static_cast<int32_t>(records)), S_OK);
            ASSERT_EQ(d.put_Size(size), S_OK);
            // The address is fetched only after the record count and size are set, so that
            // sampleData names the memory of the new shape.
            std::intptr_t base = 0;
            d.get_BaseData(&base);
            i.sampleData = reinterpret_cast<void*>(base);
            i.samplesPerRecord = size;
            i.recordCount = records;
            i.triggerIndex = trigger;
            i.inputRange = 2000;
            i.sampleInterval = 1000;
        });
    }
    // Sample j of record r.
    void Fill(const std::function<int32_t(uint32_t, int64_t)>& value)
    {
        // Records lie one behind the other: with 8 samples per record, sample 2 of record 1 is at
        // index 10. The loop takes its bounds from the information block, so after a test lowers
        // recordCount there, only the remaining records are written.
        Edit([&](ZTBufferInfo& i, IVornBuffer&) {
            auto* p = static_cast<int32_t*>(i.sampleData);
            for (uint32_t r = 0; r < i.recordCount; ++r)
                for (int64_t j = 0; j < i.samplesPerRecord; ++j)
                    p[r * i.samplesPerRecord + j] = value(r, j);
        });
    }
    void Constant(int32_t v)
    {
        Fill([v](uint32_t, int64_t) { return v; });
    }

    // The buffer with its worker past the first two cycles (the first settled result) and idle.
    void Make(const ZTControlVertAvgInfo& settings)
    {
        avg = IDirectVornBuffer::Create<TestAvg>(source, settings);
        avg->SetChannelLink(&link);
        ASSERT_TRUE(avg->StartWorker());
        // idle holds the total of idle waits expected so far, not the waits since the last call.
        // Every cycle a test provokes must therefore be awaited through Capture or AwaitCycle, or
        // the later waits fall out of step with the worker.
        idle = 2;
        ASSERT_TRUE(link.waitIdle(idle));
    }
    // One acquisition of what the source holds, and the worker idle again after its cycle.
    void Capture()
    {
        ++sequence;
        // The request is answered even when the cycle publishes nothing, as between two block
        // averages or after a refused commit. Tests that care whether a result appeared compare
        // the produced sequence or the data id instead.
        ASSERT_TRUE(waitSet(avg->Request(sequence), kEventually));
        ASSERT_TRUE(link.waitIdle(++idle));
    }
    void Capture(int32_t constant)
    {
        Constant(constant);
        Capture();
    }
    // A cycle that an update signal or a restart request wakes, without a new acquisition.
    void AwaitCycle() { ASSERT_TRUE(link.waitIdle(++idle)); }

    Shown Read()
    {
        Shown s;
        // One shared lock spans the information block, the samples, the data object's values and
        // the produced sequence, so a Shown describes a single result even while the worker runs.
        EXPECT_TRUE(avg->LockAndGetInfo(&s.info, IDirectVornBuffer::kLockShared, INFINITE));
        const auto* p = static_cast<const int32_t*>(s.info.sampleData);
        const int64_t n = s.info.samplesPerRecord * int64_t{s.info.recordCount};
        if (p)
            s.codes.assign(p, p + n);
        IVornBuffer* d = avg->GetDataObject();
        d->get_DataID(&s.dataId);
        d->get_Scale(&s.scale);
        d->get_Min(&s.min);
        d->get_Max(&s.max);
        d->get_Start(&s.start);
        d->get_Finish(&s.finish);
        d->get_Size(&s.size);
        d->get_Records(&s.records);
        s.produced = avg->GetProducedSequence();
        avg->Unlock(IDirectVornBuffer::kLockShared);
        return s;
    }
    // The one value that every sample shows; fails when they differ.
    int32_t Value()
    {
        const Shown s = Read();
        EXPECT_FALSE(s.codes.empty());
        // The EXPECT above does not leave the function, and front() of an empty vector is
        // undefined. INT32_MIN stands for no result because a mean is limited to -2147483647 at
        // the low end.
        if (s.codes.empty())
            return INT32_MIN;
        for (int32_t c : s.codes)
            EXPECT_EQ(c, s.codes.front());
        return s.codes.front();
    }
};

// ---- running average ----------------------------------------------------------------------------

struct RunningCase {
    const char* name;
    int32_t atConstruction;
    std::vector<int32_t> captures;
    std::vector<int32_t> shown; // after the first settled cycle, then after each capture
};

// With a count of four the window grows first and then slides: 10; (10+20)/2 = 15; (10+20-30)/3 =
// 0; 41/4 = 10; then 10 drops out and (20-30+41+50)/4 = 20; then 20 drops out and 122/4 gives 30.
// In the second case -3/2 gives -1, where rounding down would give -2.
const RunningCase kRunning[] = {
    {"window of four", 10, {20, -30, 41, 50, 61}, {10, 15, 0, 10, 20, 30}},
    {"truncates toward zero", -1, {-2}, {-1, -1}},
};

TEST(AvgBufferRunning, PublishesTheMeanOfTheLastAcquisitionsAfterEveryOne)
{
    for (const RunningCase& c : kRunning) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.Constant(c.atConstruction);
        // The steps of Make are written out here because the test must read the buffer between its
        // creation and the start of the worker.
        rig.avg = IDirectVornBuffer::Create<TestAvg>(rig.source, Settings(-2, 8, 4, true));
        // The channel shows its source before the worker ever ran.
        EXPECT_EQ(rig.Value(), c.atConstruction);
        rig.avg->SetChannelLink(&rig.link);
        ASSERT_TRUE(rig.avg->StartWorker());
        ASSERT_TRUE(rig.link.waitIdle(rig.idle = 2));
        std::vector<int32_t> shown{rig.Value()};
        for (int32_t v : c.captures) {
            rig.Capture(v);
            shown.push_back(rig.Value());
        }
        EXPECT_EQ(shown, c.shown);
    }
}

// A new count must discard the old sums. Had the six earlier acquisitions stayed in the window of
// eight, the first value after the change would be 222/7 = 31 instead of 70.
TEST(AvgBufferRunning, AChangedCountAveragesOnlyTheAcquisitionsSinceTheChange)
{
    Rig rig;
    rig.Constant(10);
    rig.Make(Settings(-2, 8, 4, true));
    for (int32_t v : {20, -30, 41, 50, 61})
        rig.Capture(v);
    ASSERT_EQ(rig.Value(), 30);

    ZTControlVertAvgInfo s;
    ASSERT_TRUE(rig.avg->GetRequested(s));
    EXPECT_EQ(s.NumAcq, 4u);
    s.NumAcq = 8;
    ASSERT_TRUE(rig.avg->SetRequested(s));
    std::vector<int32_t> shown;
    // The comma operator fixes the order: the capture is complete before the value is read.
    for (int32_t v : {70, 80, 90})
        shown.push_back((rig.Capture(v), rig.Value()));
    EXPECT_EQ(shown, (std::vector<int32_t>{70, 75, 80}));
}

// The means are exact (truncated toward zero) for every sum, the extremes of the codes included,
// in the vector lanes and in the samples after them.
TEST(AvgBufferRunning, MeansAreExactForAnyCodes)
{
    // An odd length is no multiple of a vector width, so some samples always remain after the last
    // full vector.
    constexpr int64_t kSize = 67;
    uint64_t x = 88172645463325252ull;
    // The fixed seed makes every run use the same codes. The generator advances on each call, also
    // when the position picks one of the special values.
    auto code = [&](int64_t j) -> int32_t {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        switch (j % 11) {
        case 0: return INT32_MAX;
        case 1: return INT32_MIN;
        case 2: return -1;
        case 3: return 1;
        default: return static_cast<int32_t>(static_cast<uint32_t>(x));
        }
    };
    for (uint32_t numAcq : {3u, 7u}) {
        SCOPED_TRACE("NumAcq " + std::to_string(numAcq));
        Rig rig(kSize, 1, 0);
        std::vector<std::vector<int32_t>> windows;
        auto next = [&] {
            std::vector<int32_t> w(kSize);
            // Adding the acquisition number shifts the pattern, so one sample position meets
            // different extremes in turn. Position 0 gets INT32_MAX, INT32_MIN, -1 and 1 from the
            // first four acquisitions; with a count of 3 the fourth mean is -2147483648/3 =
            // -715827882.
            for (int64_t j = 0; j < kSize; ++j)
                w[j] = code(j + int64_t(windows.size()));
            rig.Fill([&](uint32_t, int64_t j) { return w[j]; });
            windows.push_back(w);
        };
        next();
        rig.Make(Settings(0, kSize, numAcq, true));
        for (int k = 0; k < 12; ++k) {
            // Until the window is full the divisor is the number of acquisitions so far. Twelve
            // rounds exceed both counts, so the oldest acquisition is also seen leaving the sums.
            const size_t h = std::min<size_t>(windows.size(), numAcq);
            std::vector<int32_t> want(kSize);
            for (int64_t j = 0; j < kSize; ++j) {
                int64_t sum = 0;
                for (size_t i = windows.size() - h; i < windows.size(); ++i)
                    sum += windows[i][j];
                // The low limit is one above INT32_MIN, so even a single acquisition holding
                // INT32_MIN is expected to show -2147483647.
                want[j] = static_cast<int32_t>(std::clamp<int64_t>(sum / int64_t(h), -2147483647, 2147483647));
            }
            ASSERT_EQ(rig.Read().codes, want) << "after " << windows.size() << " acquisitions";
            next();
            rig.Capture();
        }
    }
}

// The division of the sums alone, against the plain rule, for divisors on both sides of the limits
// where it changes method (2^18 and 2^20) and sums where an estimate one off would show: exact
// multiples and one short of the next, quotients at the clamp, the extremes of h codes.
TEST(AvgBufferRunning, TheMeansOfSumsAreTheTruncatedQuotientsForEveryDivisor)
{
    uint64_t x = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        return x;
    };
    std::vector<int64_t> divisors = {1, 2, 3, 5, 7, 10, 16, 100, 255, 1000, 4095, 65535, 65536};
    for (int64_t limit : {int64_t(1) << 18, int64_t(1) << 20})
        for (int64_t d = -2; d <= 2; ++d)
            divisors.push_back(limit + d);
    // The random divisors lie between 2 and 2^21 - 1, so they fall on both sides of the two
    // limits.
    for (int i = 0; i < 40; ++i)
        divisors.push_back(2 + static_cast<int64_t>(next() % ((uint64_t(1) << 21) - 2)));
    const int64_t kLimit = ZTAvgBuffer::kCodeLimit;
    for (int64_t h : divisors) {
        SCOPED_TRACE("h " + std::to_string(h));
        std::vector<int64_t> sums;
        // Adds sums whose quotient is q, with both signs. For h = 7, q = 12345 and r = 6 the sum
        // is 86421, or 12345.86 times h: the result must stay 12345, and -12345 for the negated
        // sum, where a rounding division would give 12346.
        auto around = [&](int64_t q) {
            for (int64_t r : {int64_t(0), int64_t(1), h / 2, h - 2, h - 1}) {
                // For the smallest divisors some of these remainders are negative or not below h,
                // and would belong to another quotient: with h = 1 only remainder 0 is left.
                if (r < 0 || r >= h)
                    continue;
                const int64_t m = q * h + r;
                sums.push_back(m);
                sums.push_back(-m);
            }
        };
        for (int64_t q : {int64_t(0), int64_t(1), int64_t(2), int64_t(12345), kLimit - 2, kLimit - 1, kLimit})
            around(q);
        for (int i = 0; i < 40; ++i)
            around(static_cast<int64_t>(next() % uint64_t(kLimit)));
        // h codes of INT32_MIN have the quotient -2147483648 and need the clamp. For h above 1, a
        // sum greater by one truncates to -2147483647, which is the limit itself reached without
        // clamping.
        sums.push_back(h * int64_t{INT32_MAX});
        sums.push_back(h * int64_t{INT32_MIN});
        sums.push_back(h * int64_t{INT32_MIN} + 1);
        std::vector<int32_t> got(sums.size());
        // From an odd address too, where the codes are not streamed.
        for (size_t skip : {0u, 1u}) {
            ZTAvgBuffer::MeanCodes(sums.data() + skip, got.data() + skip, static_cast<int64_t>(sums.size() - skip), h);
            for (size_t j = skip; j < sums.size(); ++j)
                ASSERT_EQ(got[j], static_cast<int32_t>(std::clamp(sums[j] / h, -kLimit, kLimit)))
                    << "sum " << sums[j];
        }
    }
}

// ---- block average ------------------------------------------------------------------------------

TEST(AvgBufferBlock, PublishesOnlyWhenTheCountIsInAndRestartsOnceOnRequest)
{
    // The data at hand when the worker starts, 1 and 1001, is the first of the ten acquisitions,
    // so value 10 completes the first block: the mean of 1 to 10 is 5.5, cut to 5, and that of 11
    // to 20 is 15.5, cut to 15.
    Rig rig(6, 2, 0);
    rig.Fill([](uint32_t r, int64_t) { return r == 0 ? 1 : 1001; });
    rig.Make(Settings(0, 6, 10, false));
    Shown last = rig.Read();
    std::vector<int> moved;
    for (int32_t v = 2; v <= 20; ++v) {
        rig.Fill([v](uint32_t r, int64_t) { return r == 0 ? v : 1000 + v; });
        rig.Capture();
        if (v == 5) {
            // An update without a new acquisition adds nothing.
            rig.avg->SignalUpdate();
            // The extra cycle has to be awaited to keep the idle count right. Were value 5 added
            // twice, the first block would be complete at value 9 and the list of publishing
            // acquisitions would differ.
            rig.AwaitCycle();
        }
        const Shown s = rig.Read();
        if (s.produced != last.produced || s.dataId != last.dataId) {
            // The sequence and the data id must move together; a change in only one of them enters
            // this branch and fails here.
            EXPECT_TRUE(s.produced != last.produced && s.dataId != last.dataId) << "acquisition " << v;
            moved.push_back(v);
            // Every record position is averaged apart.
            ASSERT_EQ(s.codes.size(), 12u);
            EXPECT_EQ(s.records, 2);
            EXPECT_EQ(s.codes.front(), v == 10 ? 5 : 15);
            EXPECT_EQ(s.codes.back(), v == 10 ? 1005 : 1015);
        } else {
            EXPECT_EQ(s.codes, last.codes) << "acquisition " << v;
        }
        last = s;
    }
    EXPECT_EQ(moved, (std::vector<int>{10, 20}));

    // The restart takes the acquisition at hand (20) as its first; the ninth capture after it
    // completes the next average, once.
    rig.avg->RequestRestart();
    rig.AwaitCycle();
    EXPECT_EQ(rig.Read().produced, last.produced);
    for (int32_t v = 21; v <= 29; ++v) {
        rig.Fill([v](uint32_t r, int64_t) { return r == 0 ? v : 1000 + v; });
        rig.Capture();
        EXPECT_EQ(rig.Read().produced != last.produced, v == 29) << "acquisition " << v;
    }
    // The values 20 to 29 sum to 245, which gives 24. A block that had begun at 21 would still be
    // one acquisition short at this point.
    EXPECT_EQ(rig.Read().codes.front(), 24);
    ZTControlVertAvgInfo s;
    ASSERT_TRUE(rig.avg->GetRequested(s));
    // The reset request reads back as cleared, so the restart it caused is not repeated.
    EXPECT_FALSE(s.ResetCount);
}

// ---- co-add and multiple records -----------------------------------------------------------------

TEST(AvgBufferCoAdd, ScalesWithEachAcquisitionSaturatesAndStartsAnewAfterTheCount)
{
    Rig rig;
    rig.Edit([](ZTBufferInfo& i, IVornBuffer&) { i.scale = 0.5; });
    rig.Constant(1000000000);
    rig.Make(Settings(-2, 8, 3, true, 1));
    struct Step {
        int32_t value;
        double scale;
    };
    std::vector<Step> shown;
    shown.push_back({rig.Value(), rig.Read().scale});
    for (int i = 0; i < 3; ++i) {
        rig.Capture();
        shown.push_back({rig.Value(), rig.Read().scale});
    }
    // The third sum would be 3000000000 and stays at the largest code, while the scale still grows
    // to three times the source's 0.5. With the count of 3 reached, the fourth acquisition begins
    // a new sum at the source's own scale.
    const Step want[] = {{1000000000, 0.5}, {2000000000, 1.0}, {2147483647, 1.5}, {1000000000, 0.5}};
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i].value, want[i].value) << "acquisition " << i + 1;
        EXPECT_DOUBLE_EQ(shown[i].scale, want[i].scale) << "acquisition " << i + 1;
    }
}

// The count selects records here, not acquisitions: 3 takes the first three of five, mean 20, and
// 8 is limited to the five present, mean 30. A result appears after every acquisition although
// Running is false.
TEST(AvgBufferMultipleRecords, AveragesTheFirstRecordsOfEveryAcquisition)
{
    struct Case {
        uint32_t numAcq;
        int32_t mean; // of record values 10, 20, 30, 40, 50
    };
    for (const Case c : {Case{3, 20}, Case{8, 30}}) {
        SCOPED_TRACE("NumAcq " + std::to_string(c.numAcq));
        Rig rig(4, 5, 0);
        rig.Fill([](uint32_t r, int64_t j) { return int32_t(10 * (r + 1) + 1000 * j); });
        rig.Make(Settings(0, 4, c.numAcq, false, 0, true));
        // The first pass reads the result of the data at hand. Each later acquisition raises all
        // samples by 100 and the mean must follow by the full 100, so nothing of the previous
        // acquisition remains in it.
        for (int k = 0; k < 3; ++k) {
            const Shown s = rig.Read();
            EXPECT_EQ(s.records, 1);
            EXPECT_EQ(s.codes, (std::vector<int32_t>{c.mean + 100 * k, c.mean + 1000 + 100 * k,
                                                     c.mean + 2000 + 100 * k, c.mean + 3000 + 100 * k}))
                << "acquisition " << k + 1;
            rig.Fill([k](uint32_t r, int64_t j) { return int32_t(10 * (r + 1) + 1000 * j + 100 * (k + 1)); });
            rig.Capture();
        }
    }
}

// ---- window and format ---------------------------------------------------------------------------

TEST(AvgBufferWindow, IsClampedToTheRecord)
{
    struct Case {
        const char* name;
        int64_t start, depth;
        std::vector<int32_t> codes; // of source samples 0 .. 9 holding their index, trigger at 3
        int64_t trigger;
    };
    // The window begins at trigger plus start, and the result's trigger index is the source's 3
    // minus that first sample. Start -5 would give sample -2: it moves to 0 and the depth of 4 is
    // counted from there, not shortened to two. Start 4 gives sample 7 and leaves three samples,
    // with the trigger at -4. Start 20 gives sample 23, no samples, and a trigger index of -20.
    const Case cases[] = {
        {"inside", -1, 4, {2, 3, 4, 5}, 1},
        {"start before the record", -5, 4, {0, 1, 2, 3}, 3},
        {"end past the record", 4, 100, {7, 8, 9}, -4},
        {"wholly after the record", 20, 4, {}, -20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(10, 1, 3);
        rig.Fill([](uint32_t, int64_t j) { return int32_t(j); });
        rig.Make(Settings(c.start, c.depth, 2, true));
        const Shown s = rig.Read();
        EXPECT_EQ(s.codes, c.codes);
        EXPECT_EQ(s.size, int64_t(c.codes.size()));
        EXPECT_EQ(s.info.triggerIndex, c.trigger);
    }
}

// The format values pass through unchanged except for invert, which the result clears, while
// trigger index and times are those of the cut window.
TEST(AvgBufferWindow, TakesTheSourcesFormatWithItsOwnTimeAxis)
{
    Rig rig(10, 1, 3);
    rig.Edit([](ZTBufferInfo& i, IVornBuffer&) {
        i.inputRange = 1000;
        i.dcOffset = 100;
        i.sampleInterval = 2000; // 2 ns
        i.resolution = 8192;
        i.impedCoupling = 0x21;
        i.trigConfig = 0x1234;
        i.captureDosTime = 0x5a5a;
        i.invert = 1;
    });
    rig.Constant(7);
    rig.Make(Settings(-2, 6, 2, true));
    const Shown s = rig.Read();
    // The limits come from the offset of 100 mV plus and minus half of the 1000 mV range. The six
    // samples run from two before the trigger, 2 ns apart, so the axis starts at -4 ns and
    // finishes one interval after the last sample, at (6 - 2) * 2 = 8 ns.
    EXPECT_DOUBLE_EQ(s.min, -0.4);
    EXPECT_DOUBLE_EQ(s.max, 0.6);
    EXPECT_EQ(s.info.triggerIndex, 2);
    EXPECT_DOUBLE_EQ(s.start, -4e-9);
    EXPECT_DOUBLE_EQ(s.finish, 8e-9);
    EXPECT_EQ(s.info.inputRange, 1000u);
    EXPECT_EQ(s.info.resolution, 8192);
    EXPECT_EQ(s.info.impedCoupling, 0x21u);
    EXPECT_EQ(s.info.trigConfig, 0x1234u);
    EXPECT_EQ(s.info.captureDosTime, 0x5a5au);
    EXPECT_EQ(s.info.invert, 0u);
    EXPECT_EQ(s.info.samplesPerRecord, 6);
    // The data object carries its own copies of these values beside the information block, so both
    // are checked.
    IVornBuffer* d = rig.avg->GetDataObject();
    int32_t resolution = 0;
    uint32_t coupling = 0, trig = 0;
    d->get_Resolution(&resolution);
    d->get_ImpedCoupling(&coupling);
    d->get_TrigConfig(&trig);
    EXPECT_EQ(resolution, 8192);
    EXPECT_EQ(coupling, 0x21u);
    EXPECT_EQ(trig, 0x1234u);
}

// Codes taken under another format cannot be summed with new ones. With the old sums kept, the
// value after the change would be (10+20+40)/3 = 23; 40 shows the restart, and 45 after it shows
// that averaging goes on normally.
TEST(AvgBufferWindow, AChangedSourceFormatRestartsWithClearedSums)
{
    struct Case {
        const char* name;
        std::function<void(ZTBufferInfo&)> change;
    };
    const Case cases[] = {
        {"range", [](ZTBufferInfo& i) { i.inputRange = 500; }},
        {"interval", [](ZTBufferInfo& i) { i.sampleInterval = 4000; }},
        {"coupling", [](ZTBufferInfo& i) { i.impedCoupling = 3; }},
        {"fewer records", [](ZTBufferInfo& i) { i.recordCount = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(8, 2, 2);
        rig.Constant(10);
        rig.Make(Settings(-2, 8, 4, true));
        rig.Capture(20);
        ASSERT_EQ(rig.Value(), 15);
        // Only the information block changes; the source's data object keeps its shape, so the
        // worker has to notice the difference from the block.
        rig.Edit([&](ZTBufferInfo& i, IVornBuffer&) { c.change(i); });
        rig.Capture(40);
        EXPECT_EQ(rig.Value(), 40);
        rig.Capture(50);
        EXPECT_EQ(rig.Value(), 45);
    }
}

// The window is limited to the present record while the requested depth of 10 stays in force. If
// the clamped size of 6 were taken for a changed setting at every acquisition, the count would
// restart each time and never reach three.
TEST(AvgBufferWindow, AShortenedRecordKeepsAveragingOverTheClampedWindowUntilItGrowsAgain)
{
    Rig rig(10, 1, 0);
    rig.Fill([](uint32_t, int64_t j) { return int32_t(j); });
    rig.Make(Settings(0, 10, 3, false));
    // Acquisition 1 was the data at hand; 2 and 3 complete the first average.
    rig.Capture();
    rig.Capture();
    EXPECT_EQ(rig.Read().size, 10);

    rig.Shape(6, 1, 0);
    rig.Fill([](uint32_t, int64_t j) { return int32_t(10 + j); });
    std::vector<int> published;
    int64_t produced = rig.Read().produced;
    // The shorter record restarts the count once, so the results come at the third and sixth
    // captures. All six acquisitions hold the same codes, so each mean equals them.
    for (int k = 1; k <= 6; ++k) {
        rig.Capture();
        const Shown s = rig.Read();
        if (s.produced != produced) {
            published.push_back(k);
            EXPECT_EQ(s.codes, (std::vector<int32_t>{10, 11, 12, 13, 14, 15}));
        }
        produced = s.produced;
    }
    EXPECT_EQ(published, (std::vector<int>{3, 6}));

    rig.Shape(10, 1, 0);
    rig.Fill([](uint32_t, int64_t j) { return int32_t(20 + j); });
    for (int k = 0; k < 3; ++k)
        rig.Capture();
    const Shown s = rig.Read();
    EXPECT_EQ(s.size, 10);
    ASSERT_EQ(s.codes.size(), 10u);
    // The last code is 20 + 9, from sample 9, which the six-sample window did not contain.
    EXPECT_EQ(s.codes.back(), 29);
}

TEST(AvgBufferWindow, AnEmptyWindowPublishesNothingAndNoCountActsAsOne)
{
    {
        SCOPED_TRACE("Depth 0");
        Rig rig;
        rig.Constant(5);
        rig.Make(Settings(-2, 0, 4, false));
        rig.Capture();
        const Shown s = rig.Read();
        EXPECT_EQ(s.size, 0);
        EXPECT_EQ(s.info.samplesPerRecord, 0);
        // The produced sequence is that of the one capture, although only two of the four
        // acquisitions are in: an empty window does not wait for the count.
        EXPECT_EQ(s.produced, 1);
    }
    // A count of 0 must neither divide by zero nor wait for ever. It works as 1 in both modes, so
    // each capture shows its own value and is produced at once.
    for (bool running : {true, false}) {
        SCOPED_TRACE(running ? "NumAcq 0, running" : "NumAcq 0, block");
        Rig rig;
        rig.Constant(5);
        rig.Make(Settings(-2, 8, 0, running));
        for (int32_t v : {6, 9}) {
            rig.Capture(v);
            EXPECT_EQ(rig.Value(), v);
            EXPECT_EQ(rig.Read().produced, rig.sequence);
        }
    }
}

// ---- failures and threads ------------------------------------------------------------------------

TEST(AvgBufferFailures, ARefusedCommitPublishesNothingAndTheNextAcquisitionAverages)
{
    Rig rig;
    rig.Constant(10);
    rig.Make(Settings(-2, 8, 4, true));
    rig.Capture(20);
    const Shown before = rig.Read();
    ZTControlVertAvgInfo s;
    ASSERT_TRUE(rig.avg->GetRequested(s));
    s.Depth = 6; // new blocks
    ASSERT_TRUE(rig.avg->SetRequested(s));
    // The new depth makes the next cycle commit memory for its blocks, so the failure is armed
    // just before the capture that runs this cycle.
    zt::win::failNextCommit();
    rig.Capture(30);
    const Shown refused = rig.Read();
    EXPECT_EQ(refused.produced, before.produced);
    EXPECT_EQ(refused.dataId, before.dataId);
    EXPECT_EQ(refused.codes, before.codes);
    rig.Capture(40);
    const Shown after = rig.Read();
    EXPECT_EQ(after.produced, rig.sequence);
    // The refused acquisition is not counted later: with 30 in the sums this would read 35. The 45
    // after the next capture shows that the window builds up from 40.
    EXPECT_EQ(after.codes, std::vector<int32_t>(6, 40));
    rig.Capture(50);
    EXPECT_EQ(rig.Value(), 45);
}

// Holding the mutex from the test thread stands in for a second buffer that is restarting. The
// restart may finish only after the release, and then shows 20, the acquisition at hand, instead
// of the former mean of 15.
TEST(AvgBufferThreads, RestartPreparationWaitsForTheClassMutex)
{
    Rig rig;
    rig.Constant(10);
    rig.Make(Settings(-2, 8, 4, true));
    rig.Capture(20);
    const int64_t produced = rig.Read().produced;

    // Another average buffer (here: the test) inside its restart preparation.
    zt::win::NamedMutex other = zt::win::NamedMutex::open(ZTPCBuffer::kAvgMutexName);
    ASSERT_TRUE(other.valid());
    ASSERT_TRUE(other.wait(INFINITE).acquired());
    rig.avg->RequestRestart();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(rig.avg->GetProducedSequence(), produced);
    // The worker has left its last idle wait and not begun another, so the number is unchanged. A
    // restart that ignored the mutex would have finished its cycle and raised it.
    EXPECT_EQ(rig.link.waiting.load(), rig.idle);
    other.release();
    rig.AwaitCycle();
    // The restart took the acquisition at hand as its first.
    EXPECT_EQ(rig.Value(), 20);
}

// The settings page changes the settings and restarts from the GUI thread while acquisitions run;
// a constant source averages to itself in every mode offered here, so every result must read 7.
TEST(AvgBufferThreads, ThePageChangesSettingsAndRestartsDuringContinuousUpdates)
{
    Rig rig(4096, 4, 100);
    rig.Constant(7);
    rig.Make(Settings(-100, 4096, 4, true));
    std::atomic<bool> stop{false};
    std::thread page([&] {
        for (int i = 0; !stop.load(); ++i) {
            ZTControlVertAvgInfo s;
            if (!rig.avg->GetRequested(s))
                break;
            // The different periods mix the settings: counts from 1 to 5, depths from 1000 to
            // 4000, all within the record of 4096 samples. Averaging over records needs i
            // divisible by both 3 and 4, so it occurs on every twelfth pass.
            s.Running = i % 3 != 0;
            s.NumAcq = 1 + i % 5;
            s.Depth = 1000 + i % 7 * 500;
            s.AvgOnMulRec = i % 4 == 0 && !s.Running; // averaged across records, not summed in a ring
            rig.avg->SetRequested(s);
            if (i % 2 == 0)
                rig.avg->RequestRestart();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int reads = 0;
    // Failures in the loop clear this flag instead of using ASSERT, which would return with the
    // page thread still joinable, and destroying a joinable std::thread ends the program.
    bool clean = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (clean && std::chrono::steady_clock::now() < until) {
        ++rig.sequence;
        // Capture is not used here, because settings changes and restarts from the other thread
        // wake cycles that the idle count cannot foresee.
        clean = waitSet(rig.avg->Request(rig.sequence), kEventually);
        const Shown s = rig.Read();
        for (int32_t c : s.codes)
            if (c != 7) {
                ADD_FAILURE() << "code " << c;
                clean = false;
                break;
            }
        // Only results with samples count, so the test cannot pass on empty ones alone.
        reads += !s.codes.empty();
    }
    // The flag must be set before the join, since the page thread loops until it sees it.
    stop = true;
    page.join();
    EXPECT_TRUE(clean) << "after " << reads << " results";
    EXPECT_GT(reads, 0);
}

// Uses ZTAvgBuffer itself, not TestAvg, so that its real OnCreated runs: creation must not start
// the worker, and the first request must.
TEST(AvgBufferLifetime, CreateLeavesTheWorkerForTheFirstRequest)
{
    auto source = IDirectVornBuffer::Create<TestSource>();
    auto avg = IDirectVornBuffer::Create<ZTAvgBuffer>(source, Settings(0, 0, 1, true));
    EXPECT_FALSE(avg->IsWorkerRunning());
    EXPECT_EQ(avg->GetSource(), source.get());
    ASSERT_TRUE(waitSet(avg->Request(1), kEventually));
    EXPECT_TRUE(avg->IsWorkerRunning());
    EXPECT_TRUE(avg->StopThread());
}

// A channel nobody displays may show what the buffer made at creation for a long time: averaging
// records, that is already the average of the acquisition's records, as its worker makes it.
TEST(AvgBufferLifetime, AnAverageOfRecordsShowsItsRecordsBeforeTheWorkerRuns)
{
    Rig rig(4, 5, 0);
    rig.Fill([](uint32_t r, int64_t j) { return int32_t(10 * (r + 1) + 1000 * j); });
    // The source is filled before the buffer is created, because the result checked here is made
    // at creation from what the source then holds; no request follows that could start the worker.
    auto avg = IDirectVornBuffer::Create<ZTAvgBuffer>(rig.source, Settings(0, 4, 3, false, 0, true));
    ASSERT_FALSE(avg->IsWorkerRunning());
    const std::vector<int32_t> mean{20, 1020, 2020, 3020}; // records 10, 20 and 30
    ZTBufferInfo info;
    ASSERT_TRUE(avg->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, INFINITE));
    const auto* p = static_cast<const int32_t*>(info.sampleData);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::vector<int32_t>(p, p + info.samplesPerRecord), mean);
    avg->Unlock(IDirectVornBuffer::kLockShared);
    EXPECT_TRUE(avg->StopThread());
}

} // namespace
