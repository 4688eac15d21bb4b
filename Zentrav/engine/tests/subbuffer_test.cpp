// The sub-range buffer over a scripted source: which samples each pair of conditions cuts, on
// which time axis, from which record, and how edits reach the worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "derived_fixture.h"
#include "engine/ZTSubBuffer.h"
#include "vornpoints.h"
#include "vornranges.h"

using namespace derived_test;
using zt::win::INFINITE;

namespace {

// 1000 samples per record at 1 ns, the trigger at sample 200: sample i sits at (i - 200) ns.
constexpr int64_t kSize = 1000;
constexpr int64_t kTrigger = 200;
constexpr int64_t kIntervalPs = 1000;
constexpr double kNs = 1e-9;

constexpr int32_t kHigh = 1000;
constexpr int32_t kLow = -1000;

// High over samples 250-449 and 650-849: rising crossings at 49.5 and 449.5 ns, falling ones at
// 249.5 and 649.5 ns (half-way between the samples either side of each edge).
int32_t Square(int64_t i) { return (i >= 250 && i < 450) || (i >= 650 && i < 850) ? kHigh : kLow; }

using Pattern = std::function<int32_t(int32_t record, int64_t i)>;

int32_t SquarePattern(int32_t, int64_t i) { return Square(i); }

// Gives the source records of that pattern, its axes and its information block.
void Fill(TestSource& source, int32_t records, const Pattern& pattern, int64_t intervalPs = kIntervalPs)
{
    IVornBuffer* data = source.GetDataObject();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(source.Lock(IDirectVornBuffer::kLockExclusive, INFINITE));
    ASSERT_EQ(data->put_Records(records), S_OK);
    ASSERT_EQ(data->put_Size(kSize), S_OK);
    std::intptr_t base = 0;
    ASSERT_EQ(data->get_BaseData(&base), S_OK);
    auto* samples = reinterpret_cast<int32_t*>(base);
    for (int32_t r = 0; r < records; ++r)
        for (int64_t i = 0; i < kSize; ++i)
            samples[r * kSize + i] = pattern(r, i);
    const double step = static_cast<double>(intervalPs) * 1e-12;
    data->put_Start(-kTrigger * step);
    data->put_Finish((kSize - kTrigger) * step);
    data->put_Min(-1.0);
    data->put_Max(1.0);
    // Codes rise with the level: the data object's polarity 0, a negative resolution in the block.
    data->put_Resolution(-2048);
    data->put_SampleBits(12);
    ZTBufferInfo& info = source.info();
    info.sampleBits = 12;
    info.bytesPerSample = 4;
    info.sampleInterval = intervalPs;
    info.inputRange = 2000;
    info.dcOffset = 250;
    info.scale = 1.0;
    info.resolution = -2048;
    info.sampleData = samples;
    info.triggerIndex = kTrigger;
    info.recordCount = static_cast<uint32_t>(records);
    info.samplesPerRecord = kSize;
    info.multiSampleCount = 1;
    data->BufferChanged();
    source.Unlock(IDirectVornBuffer::kLockExclusive);
}

ZTSubRangeCondition Cond(int32_t ref, int32_t cond, int32_t count = 1, int32_t offset = 0)
{
    ZTSubRangeCondition c;
    c.Set(cond, count, ref, offset);
    return c;
}

// What a sub-range buffer holds, copied under its shared lock.
struct Cut {
    ZTBufferInfo info;
    std::vector<int32_t> samples;
    int64_t dataSize = -1;
    double start = 0, finish = 0, step = 0, min = 0, max = 0;
    int32_t records = 0;
};

Cut Read(ZTSubBuffer& sub)
{
    Cut c;
    EXPECT_TRUE(sub.LockAndGetInfo(&c.info, IDirectVornBuffer::kLockShared, INFINITE));
    if (c.info.sampleData)
        c.samples.assign(static_cast<const int32_t*>(c.info.sampleData),
                         static_cast<const int32_t*>(c.info.sampleData) + c.info.samplesPerRecord);
    IVornBuffer* data = sub.GetDataObject();
    data->get_Size(&c.dataSize);
    data->get_Start(&c.start);
    data->get_Finish(&c.finish);
    data->get_Step(&c.step);
    data->get_Min(&c.min);
    data->get_Max(&c.max);
    data->get_Records(&c.records);
    sub.Unlock(IDirectVornBuffer::kLockShared);
    return c;
}

// The cut holds source samples first .. first + size - 1 of that record, and each sits at its
// source time both on the information block's axis (trigger index, interval) and on the data
// object's (Start, Step).
void ExpectCut(const Cut& c, const Pattern& pattern, int64_t first, int64_t size, int32_t record = 0)
{
    ASSERT_EQ(c.info.samplesPerRecord, size);
    ASSERT_EQ(c.dataSize, size);
    ASSERT_EQ(static_cast<int64_t>(c.samples.size()), size);
    EXPECT_EQ(c.records, 1);
    EXPECT_EQ(c.info.recordCount, 1u);
    EXPECT_EQ(c.info.triggerIndex, kTrigger - first);
    EXPECT_EQ(c.info.sampleInterval, kIntervalPs);
    EXPECT_NEAR(c.start, (first - kTrigger) * kNs, 1e-15);
    EXPECT_NEAR(c.step, kNs, 1e-15);
    for (int64_t k = 0; k < size; ++k)
        ASSERT_EQ(c.samples[static_cast<size_t>(k)], pattern(record, first + k)) << "result sample " << k;
}

void ExpectEmpty(const Cut& c)
{
    EXPECT_EQ(c.info.samplesPerRecord, 0);
    EXPECT_EQ(c.info.sampleData, nullptr);
    EXPECT_EQ(c.dataSize, 0);
}

// A source, a sub-range buffer over it and the conditions they share.
struct Rig {
    std::shared_ptr<TestSource> source = IDirectVornBuffer::Create<TestSource>();
    std::shared_ptr<ZTSubRangeCondition> start = std::make_shared<ZTSubRangeCondition>();
    std::shared_ptr<ZTSubRangeCondition> end = std::make_shared<ZTSubRangeCondition>();
    std::shared_ptr<ZTSubBuffer> sub;
    int64_t sequence = 0;

    Rig(const ZTSubRangeCondition& s, const ZTSubRangeCondition& e, int32_t records = 1, const Pattern& p = Pattern())
    {
        Fill(*source, records, p ? p : Pattern(SquarePattern));
        *start = s;
        *end = e;
        sub = IDirectVornBuffer::Create<ZTSubBuffer>(source, start, end);
    }
    ~Rig()
    {
        if (sub)
            sub->StopThread();
    }
    // One acquisition of the source and the sub-range buffer's answer to it.
    Cut Next()
    {
        EXPECT_TRUE(waitSet(sub->Request(++sequence), kEventually)) << "sequence " << sequence;
        return Read(*sub);
    }
    // Where the source's own range finds a point, in seconds.
    double SourcePoint(PointType reference, int32_t index, PointType type, enumRefType level)
    {
        IVornBuffer* data = source->GetDataObject();
        ComPtr<IRange> range;
        EXPECT_EQ(data->get_Range(0, range.put()), S_OK);
        ComPtr<IVornPoint> ref, point;
        EXPECT_EQ(range->FindPoint(0, reference, rtNone, nullptr, ref.put()), S_OK);
        EXPECT_EQ(range->FindPoint(index, type, level, ref.get(), point.put()), S_OK);
        double at = 0;
        if (point)
            point->get_Position(&at);
        return at;
    }
};

// ---- the conditions ----------------------------------------------------------------------------

TEST(SubBuffer, EachPairOfConditionsCutsTheSamplesBetweenItsPoints)
{
    struct Row {
        const char* name;
        ZTSubRangeCondition start, end;
        int64_t first; // source sample; -1: empty result
        int64_t size;
    } rows[] = {
        {"trigger to end", Cond(2, 0), Cond(3, 0), 200, 800},
        {"record start to end", Cond(1, 0), Cond(3, 0), 0, 1000},
        // 49.5 ns -> the sample at 49 ns; 449.5 ns -> the sample at 450 ns.
        {"first to second rising crossing after the trigger", Cond(2, 4, 1), Cond(2, 4, 2), 249, 402},
        {"third rising crossing of two", Cond(2, 4, 3), Cond(3, 0), -1, 0},
        {"count 0 of a crossing", Cond(2, 4, 0), Cond(3, 0), -1, 0},
        {"end before start", Cond(2, 4, 2), Cond(2, 4, 1), 249, 402},
        {"end offset past the record's end", Cond(2, 0), Cond(3, 0, 1, 50), 200, 800},
        {"start offset before the record's start", Cond(1, 0, 1, -70), Cond(2, 0), 0, 201},
        // Falling at 249.5 ns and any crossing: the second after the trigger is that falling one.
        {"falling to any crossing", Cond(2, 5, 1), Cond(2, 6, 3), 449, 202},
        {"last rising crossing, counted back from the end", Cond(3, 4, -1), Cond(3, 0), 649, 351},
        {"offset -10 samples", Cond(3, 4, -1, -10), Cond(3, 0), 639, 361},
        {"trigger to trigger", Cond(2, 0), Cond(2, 0), 200, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Rig rig(r.start, r.end);
        const Cut c = rig.Next();
        if (r.first < 0)
            ExpectEmpty(c);
        else
            ExpectCut(c, SquarePattern, r.first, r.size);
    }
}

TEST(SubBuffer, TopAndBottomConditionsCutAtTheSourcesExtremes)
{
    Rig rig(Cond(2, 7, 1), Cond(2, 8, 2));
    const Cut c = rig.Next();
    // Where the source's range puts the first top and the second bottom after the trigger.
    const double top = rig.SourcePoint(ptTrig, 1, ptTop, rtNone);
    const double bottom = rig.SourcePoint(ptTrig, 2, ptBottom, rtNone);
    ASSERT_LT(top, bottom);
    const int64_t first = std::llround(top / kNs) + kTrigger;
    const int64_t last = std::llround(bottom / kNs) + kTrigger;
    EXPECT_EQ(Square(first), kHigh);
    EXPECT_EQ(Square(last), kLow);
    EXPECT_GE(first, 250);
    EXPECT_GE(last, 450);
    ExpectCut(c, SquarePattern, first, last - first + 1);
}

TEST(SubBuffer, AStartBetweenTheSampleBeforeTheTriggerAndTheTriggerStartsAtTheSampleBefore)
{
    // One rising edge, from sample 199 to the trigger sample: the crossing sits 0.5 ns before it.
    const Pattern edge = [](int32_t, int64_t i) { return i >= kTrigger ? kHigh : kLow; };
    Rig rig(Cond(1, 4, 1), Cond(3, 0), 1, edge);
    EXPECT_NEAR(rig.SourcePoint(ptStart, 1, ptUp, rtMiddleReference), -0.5 * kNs, 0.01 * kNs);
    const Cut c = rig.Next();
    ExpectCut(c, edge, kTrigger - 1, kSize - kTrigger + 1);
    EXPECT_EQ(c.info.triggerIndex, 1); // first = -1
    EXPECT_EQ(rig.sub->GetStartIndex(), kTrigger - 1);
}

TEST(SubBuffer, TheResultTakesTheSourcesDescriptionAndItsRangeInVolts)
{
    Rig rig(Cond(2, 0), Cond(3, 0));
    const Cut c = rig.Next();
    EXPECT_EQ(c.info.sampleBits, 12);
    EXPECT_EQ(c.info.resolution, -2048);
    EXPECT_EQ(c.info.inputRange, 2000u);
    EXPECT_EQ(c.info.timeStamps, nullptr);
    // DC offset 250 mV over a 2000 mV range: -0.75 .. 1.25 V.
    EXPECT_DOUBLE_EQ(c.min, -0.75);
    EXPECT_DOUBLE_EQ(c.max, 1.25);
    EXPECT_EQ(rig.sub->GetSource(), rig.source.get());
}

// ---- records and odd sources -------------------------------------------------------------------

TEST(SubBuffer, TheCutComesFromTheSourcesCurrentRecordBetweenThatRecordsCrossings)
{
    // Record r is high over samples 300 + 40r .. 499 + 40r, at a level of its own.
    const Pattern records = [](int32_t r, int64_t i) {
        return i >= 300 + 40 * r && i < 500 + 40 * r ? kHigh + r : kLow - r;
    };
    Rig rig(Cond(1, 4, 1), Cond(1, 5, 1), 3, records);
    // A reader browses the source to its third record (under its lock, as the worker reads it).
    ASSERT_TRUE(rig.source->Lock(IDirectVornBuffer::kLockExclusive, INFINITE));
    ASSERT_EQ(rig.source->GetDataObject()->put_CurrentRecord(2), S_OK);
    rig.source->Unlock(IDirectVornBuffer::kLockExclusive);
    const Cut c = rig.Next();
    // Record 2: rising at 379.5 -> 379, falling at 579.5 -> 580 (source samples).
    ExpectCut(c, records, 379, 202, 2);
    EXPECT_EQ(c.samples.front(), kLow - 2);
    EXPECT_EQ(c.samples[1], kHigh + 2);
}

TEST(SubBuffer, ASourceIntervalOfZeroPublishesAnEmptyResult)
{
    Rig rig(Cond(2, 0), Cond(3, 0));
    EXPECT_EQ(rig.Next().info.samplesPerRecord, 800);
    Fill(*rig.source, 1, SquarePattern, 0);
    const Cut c = rig.Next();
    ExpectEmpty(c);
    EXPECT_GE(rig.sub->GetProducedSequence(), rig.sequence);
}

TEST(SubBuffer, APointThatIsNoLongerFoundEmptiesTheDataObjectToo)
{
    Rig rig(Cond(2, 4, 1), Cond(2, 4, 2));
    ExpectCut(rig.Next(), SquarePattern, 249, 402);
    // The second rising crossing goes away: the old samples must not stay behind.
    const Pattern one = [](int32_t, int64_t i) { return i >= 250 && i < 450 ? kHigh : kLow; };
    Fill(*rig.source, 1, one);
    ExpectEmpty(rig.Next());
}

TEST(SubBuffer, ASourceWithoutSamplesGivesAnEmptyResult)
{
    auto source = IDirectVornBuffer::Create<TestSource>();
    auto sub = IDirectVornBuffer::Create<ZTSubBuffer>(source, std::make_shared<ZTSubRangeCondition>(Cond(2, 0)),
                                                      std::make_shared<ZTSubRangeCondition>(Cond(3, 0)));
    ASSERT_TRUE(waitSet(sub->Request(1), kEventually));
    ExpectEmpty(Read(*sub));
    sub->StopThread();
}

// ---- editing -----------------------------------------------------------------------------------

TEST(SubBuffer, ConditionsSetFromAnotherThreadTakeEffectWithoutNewSourceData)
{
    Rig rig(Cond(2, 0), Cond(3, 0));
    ExpectCut(rig.Next(), SquarePattern, 200, 800);
    rig.source->mode = TestSource::Mode::ReadyNoData;
    ExpectCut(rig.Next(), SquarePattern, 200, 800);
    const int64_t produced = rig.source->GetProducedSequence();

    std::atomic<bool> set{false};
    std::thread editor([&] { set = rig.sub->SetConditions(Cond(2, 4, 1), Cond(2, 4, 2)); });
    editor.join();
    ASSERT_TRUE(set.load());
    // The records the channel holds are the buffer's.
    EXPECT_EQ(*rig.start, Cond(2, 4, 1));
    EXPECT_EQ(*rig.end, Cond(2, 4, 2));
    ZTSubRangeCondition s, e;
    ASSERT_TRUE(rig.sub->GetConditions(&s, &e));
    EXPECT_EQ(s, Cond(2, 4, 1));
    EXPECT_EQ(e, Cond(2, 4, 2));

    ASSERT_TRUE(eventually([&] { return !rig.sub->IsNeverPublished(); }));
    ExpectCut(rig.Next(), SquarePattern, 249, 402);
    EXPECT_EQ(rig.source->GetProducedSequence(), produced);
}

TEST(SubBuffer, SetConditionsInsideTheCallersExclusiveLockAndGivesUpWhenTheLockIsTaken)
{
    Rig rig(Cond(2, 0), Cond(3, 0));
    ExpectCut(rig.Next(), SquarePattern, 200, 800);
    // A page holds the lock with its own bound around the write.
    ASSERT_TRUE(rig.sub->Lock(IDirectVornBuffer::kLockExclusive, 1000));
    EXPECT_TRUE(rig.sub->SetConditions(Cond(1, 0), Cond(2, 0), 0));
    // Another thread cannot write while the page holds it.
    std::atomic<bool> other{true};
    std::thread([&] { other = rig.sub->SetConditions(Cond(3, 0), Cond(3, 0), 50); }).join();
    EXPECT_FALSE(other.load());
    rig.sub->Unlock(IDirectVornBuffer::kLockExclusive);
    EXPECT_EQ(*rig.start, Cond(1, 0));
    ExpectCut(rig.Next(), SquarePattern, 0, 201);
}

TEST(SubBuffer, EditsWhileTheWorkerComputesNeverTearAResult)
{
    Rig rig(Cond(2, 0), Cond(3, 0));
    rig.source->mode = TestSource::Mode::Produces;
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop.load(); ++i)
            rig.sub->SetConditions(i % 2 ? Cond(2, 4, 1) : Cond(2, 0), i % 2 ? Cond(2, 4, 2) : Cond(3, 0));
    });
    for (int n = 0; n < 40; ++n) {
        const Cut c = rig.Next();
        // Either pair's cut, whole.
        const int64_t first = c.info.samplesPerRecord == 800 ? 200 : 249;
        ExpectCut(c, SquarePattern, first, c.info.samplesPerRecord == 800 ? 800 : 402);
    }
    stop = true;
    editor.join();
}

// A board channel is asked for each sequence by the refresh cycle and by the sub-range buffer. A
// sub-range buffer still polling an older sequence must leave the newer request in place: taking
// it back leaves the reader of the newer one waiting for a capture that never comes.
TEST(SubBuffer, ItNeverTakesBackANewerRequestOfItsSource)
{
    Rig rig(Cond(2, 0), Cond(3, 0));
    ExpectCut(rig.Next(), SquarePattern, 200, 800);
    rig.source->mode = TestSource::Mode::NeverReady;
    const zt::win::Event subReady = rig.sub->Request(++rig.sequence);
    ASSERT_TRUE(eventually([&] { return rig.source->GetRequestedSequence() == rig.sequence; }));
    rig.source->Request(rig.sequence + 1); // the refresh cycle moved on
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * ZTProducerConsumer::kSourceSliceMs));
    EXPECT_EQ(rig.source->GetRequestedSequence(), rig.sequence + 1);
    EXPECT_FALSE(isSet(subReady));
    // The newer data answer the older request too.
    rig.source->setProduced(rig.sequence + 1);
    rig.source->GetReadyEvent().set();
    EXPECT_TRUE(waitSet(subReady, kEventually));
}

// A request that comes while a computation for the previous one runs is answered only once a
// computation has seen the source's data for it, never by the older result.
TEST(SubBuffer, ARequestThatComesDuringAComputationWaitsForItsOwn)
{
    Rig a(Cond(2, 0), Cond(3, 0));
    Rig b(Cond(2, 0), Cond(3, 0));
    ExpectCut(a.Next(), SquarePattern, 200, 800);
    const int32_t before = [&] { int32_t id = 0; a.sub->GetDataObject()->get_DataID(&id); return id; }();
    // b's class mutex holds a's computation for the next sequence half-way.
    ASSERT_TRUE(b.sub->LockClassMutex(1000));
    const uint64_t asked = a.sub->ClassMutexAsked();
    a.sub->Request(++a.sequence);
    ASSERT_TRUE(eventually([&] { return a.source->GetProducedSequence() == a.sequence; }));
    ASSERT_TRUE(eventually([&] { return a.sub->ClassMutexAsked() > asked; })) << "a's computation did not begin";
    const zt::win::Event ready = a.sub->Request(++a.sequence);
    b.sub->UnlockClassMutex();
    ASSERT_TRUE(waitSet(ready, kEventually));
    int32_t after = 0;
    a.sub->GetDataObject()->get_DataID(&after);
    EXPECT_EQ(after, before + 2) << "the ready event answered the newer request with the older result";
    EXPECT_EQ(a.source->GetProducedSequence(), a.sequence);
}

// ---- the class mutex ---------------------------------------------------------------------------

TEST(SubBuffer, TwoSubRangeBuffersNeverSearchForPointsAtTheSameTime)
{
    Rig a(Cond(2, 4, 1), Cond(2, 4, 2));
    Rig b(Cond(2, 4, 1), Cond(2, 4, 2));
    ExpectCut(a.Next(), SquarePattern, 249, 402);
    ExpectCut(b.Next(), SquarePattern, 249, 402);
    // While one holds the class mutex, the other's computation waits for it.
    ASSERT_TRUE(a.sub->LockClassMutex(1000));
    Fill(*b.source, 1, SquarePattern);
    const zt::win::Event ready = b.sub->Request(++b.sequence);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(isSet(ready)) << "b searched while a held the class mutex";
    a.sub->UnlockClassMutex();
    EXPECT_TRUE(waitSet(ready, kEventually));
    ExpectCut(Read(*b.sub), SquarePattern, 249, 402);
}

} // namespace
