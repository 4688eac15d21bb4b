// When the worker of a real derived buffer (math, sub-range, average) starts: not at creation but at
// the first request or update signal. A buffer nobody asks for data holds no thread and goes as
// soon as its owner lets go; the first request gets the same result as from a worker that ran from
// the start, and is answered by its own data, not by the first result made from what the sources
// held; concurrent first needs start one worker, and a stop before them leaves none to start.
#include "derived_fixture.h"

#include <cstring>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ZTAvgBuffer.h"
#include "engine/ZTMathBuffer.h"
#include "engine/ZTSubBuffer.h"
#include "model/ZTSubRangeCondition.h"

using namespace derived_test;
using zt::win::INFINITE;

namespace {

constexpr int64_t kSize = 64;

// Gives the source `records` records of kSize samples, sample i of record r being value(r, i).
void Fill(TestSource& source, uint32_t records, const std::function<int32_t(uint32_t, int64_t)>& value)
{
    ASSERT_TRUE(source.Lock(IDirectVornBuffer::kLockExclusive, INFINITE));
    IVornBuffer* data = source.GetDataObject();
    ASSERT_EQ(data->put_Records(static_cast<int32_t>(records)), S_OK);
    ASSERT_EQ(data->put_Size(kSize), S_OK);
    std::intptr_t base = 0;
    data->get_BaseData(&base);
    auto* samples = reinterpret_cast<int32_t*>(base);
    for (uint32_t r = 0; r < records; ++r)
        for (int64_t i = 0; i < kSize; ++i)
            samples[r * kSize + i] = value(r, i);
    data->put_Start(0.0);
    data->put_Finish(double(kSize) * 1e-9);
    ZTBufferInfo& info = source.info();
    info.sampleData = samples;
    info.samplesPerRecord = kSize;
    info.recordCount = records;
    info.triggerIndex = 0;
    info.inputRange = 2000;
    info.resolution = 32768;
    info.sampleInterval = 1000;
    info.sampleBits = 16;
    info.bytesPerSample = 4;
    info.multiSampleCount = 1;
    data->BufferChanged();
    source.Unlock(IDirectVornBuffer::kLockExclusive);
}

std::vector<int32_t> Codes(IDirectVornBuffer& buffer)
{
    ZTBufferInfo info;
    std::vector<int32_t> codes;
    if (!buffer.LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, INFINITE)) {
        ADD_FAILURE() << "the result stays locked";
        return codes;
    }
    if (const auto* p = static_cast<const int32_t*>(info.sampleData))
        codes.assign(p, p + info.samplesPerRecord * int64_t{info.recordCount});
    buffer.Unlock(IDirectVornBuffer::kLockShared);
    return codes;
}

ZTSubRangeCondition Cond(int32_t ref)
{
    ZTSubRangeCondition c;
    c.Set(0, 1, ref, 0);
    return c;
}

ZTControlVertAvgInfo RunningAverage(uint32_t count)
{
    ZTControlVertAvgInfo s;
    s.Start = 0;
    s.Depth = kSize;
    s.NumAcq = count;
    s.Running = true;
    return s;
}

// One kind of derived buffer made over a source (math also over a second one of its own).
struct Kind {
    const char* name;
    std::function<std::shared_ptr<ZTProducerConsumer>(std::shared_ptr<TestSource>)> make;
};

const Kind kKinds[] = {
    {"math",
     [](std::shared_ptr<TestSource> s) -> std::shared_ptr<ZTProducerConsumer> {
         auto second = IDirectVornBuffer::Create<TestSource>();
         Fill(*second, 1, [](uint32_t, int64_t i) { return int32_t(7 * i); });
         return IDirectVornBuffer::Create<ZTMathBuffer>(s, second, ZTMathBuffer::kAdd);
     }},
    {"sub-range",
     [](std::shared_ptr<TestSource> s) -> std::shared_ptr<ZTProducerConsumer> {
         return IDirectVornBuffer::Create<ZTSubBuffer>(s, std::make_shared<ZTSubRangeCondition>(Cond(1)),
                                                       std::make_shared<ZTSubRangeCondition>(Cond(3)));
     }},
    {"average",
     [](std::shared_ptr<TestSource> s) -> std::shared_ptr<ZTProducerConsumer> {
         return IDirectVornBuffer::Create<ZTAvgBuffer>(s, RunningAverage(4));
     }},
};

std::shared_ptr<TestSource> Source(int32_t level)
{
    auto s = IDirectVornBuffer::Create<TestSource>();
    Fill(*s, 1, [level](uint32_t, int64_t i) { return int32_t(level + 3 * i); });
    return s;
}

// Stops the buffer at the end of a test whatever it asserted.
struct Stopper {
    std::shared_ptr<ZTProducerConsumer> buffer;
    ~Stopper()
    {
        if (buffer)
            buffer->StopThread();
    }
};

// Hands a new buffer of the kind to use(), then expects nothing else to hold it once its owner lets go.
void ExpectGoneAfter(const Kind& kind, const std::function<void(ZTProducerConsumer&)>& use)
{
    std::weak_ptr<ZTProducerConsumer> weak;
    {
        std::shared_ptr<ZTProducerConsumer> buffer = kind.make(Source(100));
        weak = buffer;
        use(*buffer);
    }
    EXPECT_TRUE(weak.expired()) << "a worker still holds the buffer";
}

TEST(DerivedStart, ABufferNobodyAsksForDataHasNoWorkerAndGoesWhenItsOwnerLetsGo)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ExpectGoneAfter(kind, [](ZTProducerConsumer& buffer) {
            ASSERT_FALSE(buffer.IsWorkerRunning());
            EXPECT_TRUE(buffer.IsStartPending());
            EXPECT_EQ(buffer.GetWorkerExitCode(), std::nullopt);
            // Nothing started: a wait for the worker's end has nothing to wait for.
            buffer.WaitForWorkerEnd();
            // The result made at creation is there without a worker.
            EXPECT_FALSE(Codes(buffer).empty());
        });
    }
}

TEST(DerivedStart, TheFirstRequestGetsTheResultOfAWorkerStartedAtCreation)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        Stopper lazy{kind.make(Source(100))}, eager{kind.make(Source(100))};
        ASSERT_TRUE(eager.buffer->StartWorker());
        ASSERT_TRUE(eventually([&] { return !eager.buffer->IsFirstRun(); }));

        ASSERT_TRUE(waitSet(lazy.buffer->Request(1), kEventually));
        ASSERT_TRUE(waitSet(eager.buffer->Request(1), kEventually));
        EXPECT_TRUE(lazy.buffer->IsWorkerRunning());
        EXPECT_FALSE(lazy.buffer->IsStartPending());
        EXPECT_EQ(lazy.buffer->GetProducedSequence(), 1);
        EXPECT_EQ(Codes(*lazy.buffer), Codes(*eager.buffer));
    }
}

TEST(DerivedStart, TheFirstRequestIsAnsweredFromTheDataTheSourcesHoldThen)
{
    const auto later = [](uint32_t, int64_t i) { return int32_t(-500 + 11 * i); };
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto source = Source(100);
        Stopper lazy{kind.make(source)};
        const std::vector<int32_t> atCreation = Codes(*lazy.buffer);
        Fill(*source, 1, later);
        auto laterSource = IDirectVornBuffer::Create<TestSource>();
        Fill(*laterSource, 1, later);
        Stopper reference{kind.make(laterSource)};

        ASSERT_TRUE(waitSet(lazy.buffer->Request(1), kEventually));
        const std::vector<int32_t> answer = Codes(*lazy.buffer);
        EXPECT_EQ(answer, Codes(*reference.buffer));
        EXPECT_NE(answer, atCreation);
    }
}

// The worker's first cycle makes a result from what the sources hold, as it would have at creation;
// the request that started it is answered by its own cycle, once its sources have its data.
TEST(DerivedStart, TheRequestThatStartsTheWorkerIsNotAnsweredByTheFirstResult)
{
    auto source = Source(100);
    source->mode = TestSource::Mode::NeverReady;
    Stopper math{IDirectVornBuffer::Create<ZTMathBuffer>(source, nullptr, ZTMathBuffer::kDerivative)};
    math.buffer->SetSourceSlice(10ms);
    const zt::win::Event ready = math.buffer->Request(1);

    ASSERT_TRUE(eventually([&] { return math.buffer->GetPublicationCount() >= 1; }));
    EXPECT_EQ(math.buffer->GetProducedSequence(), -2) << "the first result passes for the request's data";
    EXPECT_FALSE(isSet(ready));
    EXPECT_EQ(math.buffer->GetPublicationCount(), 1);

    source->mode = TestSource::Mode::Produces;
    ASSERT_TRUE(waitSet(ready, kEventually));
    EXPECT_EQ(math.buffer->GetProducedSequence(), 1);
    EXPECT_EQ(math.buffer->GetPublicationCount(), 2);
}

// A derived buffer over a derived buffer: the request of the upper one is the lower one's first need.
TEST(DerivedStart, ARequestReachesTheSourceThatIsItselfDerived)
{
    auto source = Source(100);
    auto lower = IDirectVornBuffer::Create<ZTSubBuffer>(source, std::make_shared<ZTSubRangeCondition>(Cond(1)),
                                                        std::make_shared<ZTSubRangeCondition>(Cond(3)));
    Stopper lowerStop{lower};
    Stopper upper{IDirectVornBuffer::Create<ZTAvgBuffer>(lower, RunningAverage(2))};
    ASSERT_FALSE(lower->IsWorkerRunning());
    Fill(*source, 1, [](uint32_t, int64_t i) { return int32_t(40 * i); });

    ASSERT_TRUE(waitSet(upper.buffer->Request(1), kEventually));
    EXPECT_TRUE(lower->IsWorkerRunning());
    EXPECT_EQ(Codes(*lower), Codes(*source));
    EXPECT_EQ(lower->GetProducedSequence(), 1);
}

TEST(DerivedStart, AnUpdateSignalStartsTheWorker)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        auto source = Source(100);
        Stopper b{kind.make(source)};
        const int64_t publications = b.buffer->GetPublicationCount();
        Fill(*source, 1, [](uint32_t, int64_t i) { return int32_t(900 - i); });
        b.buffer->SignalUpdate();
        EXPECT_TRUE(b.buffer->IsWorkerRunning());
        EXPECT_TRUE(eventually([&] { return b.buffer->GetPublicationCount() > publications; }));
    }
}

TEST(DerivedStart, ConcurrentFirstNeedsStartOneWorker)
{
    // Counts the workers that start.
    class CountingMath : public ZTMathBuffer {
    public:
        using ZTMathBuffer::ZTMathBuffer;
        std::atomic<int> starts{0};

    protected:
        friend class IDirectVornBuffer;
        bool OnThreadStart() override
        {
            ++starts;
            return ZTMathBuffer::OnThreadStart();
        }
    };
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        auto math = IDirectVornBuffer::Create<CountingMath>(Source(100), nullptr, ZTMathBuffer::kIntegral);
        Stopper stop{math};
        std::latch go(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                go.arrive_and_wait();
                if (t % 2)
                    math->SignalUpdate();
                else
                    math->Request(1);
            });
        for (std::thread& t : threads)
            t.join();
        ASSERT_TRUE(waitSet(math->GetReadyEvent(), kEventually));
        EXPECT_EQ(math->starts.load(), 1) << "round " << round;
    }
}

TEST(DerivedStart, AStopBeforeAnyRequestLeavesNothingToStart)
{
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ExpectGoneAfter(kind, [](ZTProducerConsumer& buffer) {
            EXPECT_TRUE(buffer.StopThread());
            EXPECT_FALSE(buffer.IsStartPending());
            const zt::win::Event ready = buffer.Request(1);
            buffer.SignalUpdate();
            EXPECT_FALSE(buffer.IsWorkerRunning()) << "a request started a stopped buffer";
            EXPECT_FALSE(isSet(ready));
        });
    }
}

// The owner stops the buffer while other threads make their first requests: once the stop has
// returned, no worker runs and none starts.
TEST(DerivedStart, AStopRacingTheFirstRequestsLeavesNoWorker)
{
    constexpr int kThreads = 4;
    for (int round = 0; round < 20; ++round) {
        std::weak_ptr<ZTProducerConsumer> weak;
        {
            auto math = IDirectVornBuffer::Create<ZTMathBuffer>(Source(100), nullptr, ZTMathBuffer::kIntegral);
            std::latch go(kThreads + 1);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&] {
                    go.arrive_and_wait();
                    math->Request(1);
                });
            go.arrive_and_wait();
            EXPECT_TRUE(math->StopThread());
            EXPECT_FALSE(math->IsWorkerRunning()) << "round " << round;
            for (std::thread& t : threads)
                t.join();
            EXPECT_FALSE(math->IsWorkerRunning()) << "round " << round;
            weak = math;
        }
        EXPECT_TRUE(weak.expired()) << "round " << round;
    }
}

} // namespace
