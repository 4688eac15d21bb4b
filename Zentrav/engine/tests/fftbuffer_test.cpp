// The spectrum buffer over a scripted analysis object and over the real one: recompute on a changed
// setting, publish rules, source replacement, the view it tells, the buffer without an analysis
// object and the hand-over of its data object to another thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "com/com.h"
#include "derived_fixture.h"
#include "engine/ZTFFTBuffer.h"
#include "vornimpl.h"

using namespace derived_test;

namespace {

// An analysis object whose Calculate answers what the test says and which records the puts.
class FakeFourvex final : public zt::com::Object<FakeFourvex, IVornRenderImpl<FakeFourvex, IFourvex>> {
public:
    static const zt::com::DispatchTable<FakeFourvex>& dispatchTable()
    {
        static const zt::com::DispatchTable<FakeFourvex> t;
        return t;
    }

    // Atomic like the other fields, since the test changes and reads them while the worker may be
    // using the object.
    std::atomic<HRESULT> answer{S_OK};
    std::atomic<int> calculations{0};
    std::atomic<int> windowPuts{0};
    // These start values differ from the ones the tests set, so a first put of, say, fft_Hann is a
    // real change.
    std::atomic<int32_t> windowType{fft_Rect};
    std::atomic<int64_t> size{0};
    std::atomic<int64_t> offset{0};
    std::atomic<int32_t> type{fft_dBfs};
    std::atomic<int32_t> averageCount{1};
    std::atomic<int32_t> running{0};
    std::atomic<IVornBuffer*> source{nullptr}; // identity only, not used
    // Stored without a reference, like the source, and only compared with what GetDataObject()
    // returns.
    std::atomic<IVornBuffer*> result{nullptr};

    // The comma expression stores the value first and then returns S_OK; the other one-line
    // getters and puts work the same way.
    HRESULT get_WindowType(FFTWindowType* p) override { return *p = FFTWindowType(windowType.load()), S_OK; }
    HRESULT put_WindowType(FFTWindowType v) override
    {
        ++windowPuts;
        windowType = v;
        return S_OK;
    }
    // The fake hands out no buffers. It clears the out pointer before failing, so a caller is not
    // left with a stray address.
    HRESULT get_ResBuffer(IVornBuffer** p) override { return *p = nullptr, E_NOTIMPL; }
    HRESULT put_ResBuffer(IVornBuffer* b) override { return result = b, S_OK; }
    HRESULT get_Size(int64_t* p) override { return *p = size.load(), S_OK; }
    HRESULT put_Size(int64_t v) override { return size = v, S_OK; }
    HRESULT get_Type(FFTType* p) override { return *p = FFTType(type.load()), S_OK; }
    HRESULT put_Type(FFTType v) override { return type = v, S_OK; }
    HRESULT get_Buffer(IVornBuffer** p) override { return *p = nullptr, E_NOTIMPL; }
    HRESULT put_Buffer(IVornBuffer* b) override { return source = b, S_OK; }
    HRESULT get_AverageRunning(int32_t* p) override { return *p = running.load(), S_OK; }
    HRESULT put_AverageRunning(int32_t v) override { return running = v, S_OK; }
    HRESULT get_AverageCount(int32_t* p) override { return *p = averageCount.load(), S_OK; }
    HRESULT put_AverageCount(int32_t v) override { return averageCount = v, S_OK; }
    // The three limits differ on purpose from the 32, 4194304 and 256 a buffer reports without an
    // analysis object, so a test can tell which of the two answered. The puts do not enforce them:
    // values are stored unclamped.
    HRESULT get_MinSize(int32_t* p) override { return *p = 64, S_OK; }
    HRESULT get_MaxSize(int64_t* p) override { return *p = 8192, S_OK; }
    HRESULT get_MaxAvgCount(int32_t* p) override { return *p = 16, S_OK; }
    HRESULT get_Offset(int64_t* p) override { return *p = offset.load(), S_OK; }
    HRESULT put_Offset(int64_t v) override { return offset = v, S_OK; }
    HRESULT Calculate() override
    {
        // Touches neither buffer, so when the data ID of the result changes, the change comes from
        // ZTFFTBuffer publishing and not from the analysis.
        ++calculations;
        return answer.load();
    }
};

// Opens the quit event to the tests, so that they can see how the buffer behaves while quitting
// without going through StopThread().
class TestFFT : public ZTFFTBuffer {
public:
    using ZTFFTBuffer::ZTFFTBuffer;
    void SetQuit() { m_quit.set(); }
};

// Reads the ID that tells one published content from the next. The tests compare two readings and
// give the number itself no meaning.
int32_t dataIdOf(IVornBuffer* b)
{
    int32_t id = 0;
    b->get_DataID(&id);
    return id;
}

// A spectrum buffer over a fake analysis object, fed by one source; asked for its first result
// (as a paint asks) and idle after it, unless told not to ask.
struct FakeRig {
    // The buffer is declared last and so is destroyed first, while the view, link and source it
    // was given still exist.
    ComPtr<FakeFourvex> fake = FakeFourvex::create();
    ZTRecordingSpectrumView view;
    RecordingLink link;
    std::shared_ptr<TestSource> source = IDirectVornBuffer::Create<TestSource>();
    std::shared_ptr<TestFFT> fft;

    // Checks with EXPECT, because the fatal ASSERT macros of GoogleTest cannot be used in a
    // constructor.
    explicit FakeRig(bool ask = true)
    {
        ComPtr<IFourvex> object(fake.get());
        fft = IDirectVornBuffer::Create<TestFFT>(&view, [object] { return object; });
        // Set before the source, because the source may start the worker, and the idle counts are
        // only right if the link sees its first wait.
        fft->SetChannelLink(&link);
        EXPECT_FALSE(fft->IsWorkerRunning()) << "no worker before a source is set";
        fft->SetSource(source.get());
        if (!ask)
            return;
        EXPECT_TRUE(fft->RequestIfEdited());
        // Idle 1 is the worker arriving at its wait, idle 2 its return after the first result. A
        // rig that asked therefore starts with one calculation done.
        EXPECT_TRUE(link.waitIdle(2));
    }
    ~FakeRig()
    {
        // The worker reports to the link, so it has to be stopped and gone before the link is
        // removed.
        fft->StopThread();
        fft->WaitForWorkerEnd();
        fft->SetChannelLink(nullptr);
    }

    // Requests `sequence` and waits until the worker is idle again.
    bool cycle(int64_t sequence)
    {
        // Read before the request: a fast worker could be idle again before a later reading, and
        // the wait would then look for one cycle too many.
        const int idle = link.waiting.load();
        return waitSet(fft->Request(sequence), kEventually) && link.waitIdle(idle + 1);
    }
};

} // namespace

// A source or a setting computes nothing by itself: the spectrum of a trace that is never shown
// costs nothing. The first ask computes; an ask finds something to compute only after a change.
TEST(FFTBuffer, FirstSourceGivesTheObjectBothBuffersAndAResultOnceAsked)
{
    // Only the source is set, nothing is asked for, so what the object knows by now comes from
    // SetSource() and the construction.
    FakeRig rig(false);
    EXPECT_EQ(rig.fake->result.load(), rig.fft->GetDataObject());
    EXPECT_EQ(rig.fake->source.load(), rig.source->GetDataObject());
    EXPECT_EQ(rig.fft->GetSource(), rig.source.get());
    // A started worker has come to its wait for work: what it did before is all it does unasked.
    if (rig.fft->IsWorkerRunning()) {
        // Without this wait a calculation started unasked could come after the checks below and go
        // unseen.
        ASSERT_TRUE(rig.link.waitIdle(1));
    }
    // A change made before the first ask is covered by that ask: the count below goes to 1, not 2.
    rig.fft->SetWindowType(fft_Hann);
    EXPECT_EQ(rig.fake->calculations.load(), 0);
    EXPECT_FALSE(rig.fft->IsDataValid());
    EXPECT_TRUE(rig.view.Updates().empty());

    ASSERT_TRUE(rig.fft->RequestIfEdited());
    ASSERT_TRUE(rig.link.waitIdle(2));
    EXPECT_EQ(rig.fake->calculations.load(), 1);
    EXPECT_EQ(rig.view.Updates(), (std::vector<IDirectVornBuffer*>{rig.source.get()}));
    EXPECT_TRUE(rig.fft->IsDataValid());
    EXPECT_FALSE(rig.fft->RequestIfEdited()) << "asked for already";

    // A value the object has already is no change; another one is asked for once.
    EXPECT_FALSE(rig.fft->SetWindowType(fft_Hann));
    EXPECT_FALSE(rig.fft->RequestIfEdited());
    ASSERT_TRUE(rig.fft->SetWindowType(fft_Flattop));
    ASSERT_TRUE(rig.fft->RequestIfEdited());
    EXPECT_FALSE(rig.fft->RequestIfEdited());
    // The second ask added no cycle: from idle 2 the worker went round once, for one more
    // calculation and one more update.
    ASSERT_TRUE(rig.link.waitIdle(3));
    EXPECT_EQ(rig.fake->calculations.load(), 2);
    EXPECT_EQ(rig.view.UpdateCount(), 2u);
}

TEST(FFTBuffer, ChangedSettingRecomputesWithoutNewSourceData)
{
    FakeRig rig;
    // From here the source answers requests but brings no new data, so a further calculation can
    // only come from a changed setting.
    rig.source->mode = TestSource::Mode::ReadyNoData;
    ASSERT_TRUE(rig.cycle(1));
    EXPECT_EQ(rig.fake->calculations.load(), 1) << "nothing new at the source";

    rig.fft->SetWindowType(fft_Hann);
    EXPECT_EQ(rig.fake->windowType.load(), fft_Hann);
    ASSERT_TRUE(rig.cycle(2));
    EXPECT_EQ(rig.fake->calculations.load(), 2);
    // Cycle 2 has used up the change, so the same request without a new one computes nothing.
    ASSERT_TRUE(rig.cycle(3));
    EXPECT_EQ(rig.fake->calculations.load(), 2);

    // Every setter forwards and asks for a new result; every getter reads the object. The value the
    // object already has, given again (a restore of what the spectrum shows), asks for nothing.
    struct Setter {
        const char* name;
        std::function<bool(ZTFFTBuffer&)> set;
        std::function<bool(ZTFFTBuffer&)> check;
    };
    // Each value differs from what the fake holds at that moment; the window, for example, goes
    // from the fft_Hann set above to fft_Flattop. With an equal value the first set would return
    // false and the case would fail.
    const Setter setters[] = {
        {"Size", [](ZTFFTBuffer& b) { return b.SetSize(2048); }, [](ZTFFTBuffer& b) { return b.GetSize() == 2048; }},
        {"Offset", [](ZTFFTBuffer& b) { return b.SetOffset(100); }, [](ZTFFTBuffer& b) { return b.GetOffset() == 100; }},
        {"FFTType", [](ZTFFTBuffer& b) { return b.SetFFTType(fft_dBV); },
         [](ZTFFTBuffer& b) { return b.GetFFTType() == fft_dBV; }},
        {"AverageCount", [](ZTFFTBuffer& b) { return b.SetAverageCount(8); },
         [](ZTFFTBuffer& b) { return b.GetAverageCount() == 8; }},
        {"AverageRunning", [](ZTFFTBuffer& b) { return b.SetAverageRunning(1); },
         [](ZTFFTBuffer& b) { return b.GetAverageRunning() == 1; }},
        {"WindowType", [](ZTFFTBuffer& b) { return b.SetWindowType(fft_Flattop); },
         [](ZTFFTBuffer& b) { return b.GetWindowType() == fft_Flattop; }},
    };
    // Sequences 1 to 3 are used up, and each setter takes two: Size gets 4 and 5, the last one,
    // WindowType, 14 and 15.
    int64_t sequence = 4;
    for (const Setter& s : setters) {
        SCOPED_TRACE(s.name);
        const int before = rig.fake->calculations.load();
        EXPECT_TRUE(s.set(*rig.fft));
        EXPECT_TRUE(s.check(*rig.fft));
        // A real change makes the buffer count as never published, and that is what lets the next
        // request compute although the source has nothing new.
        EXPECT_TRUE(rig.fft->IsNeverPublished());
        ASSERT_TRUE(rig.cycle(sequence++));
        EXPECT_EQ(rig.fake->calculations.load(), before + 1);

        EXPECT_FALSE(s.set(*rig.fft));
        EXPECT_FALSE(rig.fft->IsNeverPublished());
        // Even with an update signalled and a fresh request, the repeated value leads to no
        // calculation: the count stays at before + 1.
        rig.fft->SignalUpdate();
        ASSERT_TRUE(rig.cycle(sequence++));
        EXPECT_EQ(rig.fake->calculations.load(), before + 1);
    }
    EXPECT_EQ(rig.fft->GetMinSize(), 64);
    EXPECT_EQ(rig.fft->GetMaxSize(), 8192);
    EXPECT_EQ(rig.fft->GetMaxAverageCount(), 16);
}

TEST(FFTBuffer, CalculateStatusDecidesWhatIsPublished)
{
    struct Case {
        HRESULT answer;
        bool published;
    };
    // S_FALSE is a success code in COM and is published like S_OK; only a failure holds the result
    // back.
    const Case cases[] = {{S_OK, true}, {S_FALSE, true}, {E_FAIL, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        FakeRig rig;
        // Set after the rig has made its first result with S_OK, so the data ID and update count
        // read next belong to a published spectrum.
        rig.fake->answer = c.answer;
        const int32_t id0 = dataIdOf(rig.fft->GetDataObject());
        const size_t told0 = rig.view.UpdateCount();
        ASSERT_TRUE(rig.cycle(5));
        // One calculation from the rig and one from this cycle, whatever the answer was.
        EXPECT_EQ(rig.fake->calculations.load(), 2);
        EXPECT_EQ(rig.fft->GetProducedSequence() == 5, c.published);
        EXPECT_EQ(dataIdOf(rig.fft->GetDataObject()) != id0, c.published);
        EXPECT_EQ(rig.view.UpdateCount() - told0, c.published ? 1u : 0u);

        // The next request finds nothing new at the source: only a failed result is tried again.
        rig.fake->answer = S_OK;
        rig.source->mode = TestSource::Mode::ReadyNoData;
        ASSERT_TRUE(rig.cycle(6));
        // After S_OK or S_FALSE nothing is owed, so the count stays 2 and the sequence 5. After
        // E_FAIL the result is still due: request 6 makes the third calculation and publishes as
        // 6.
        EXPECT_EQ(rig.fake->calculations.load(), c.published ? 2 : 3);
        EXPECT_EQ(rig.fft->GetProducedSequence(), c.published ? 5 : 6);
    }
}

TEST(FFTBuffer, NullSourceLeavesNoWorkerAndANewSourceStartsOne)
{
    FakeRig rig;
    // The worker must be gone by the time this call returns, which is why the next line checks at
    // once instead of polling.
    rig.fft->SetSource(nullptr);
    EXPECT_FALSE(rig.fft->IsWorkerRunning());
    EXPECT_EQ(rig.fft->GetSource(), nullptr);
    EXPECT_EQ(rig.fft->GetSourceCount(), 0u);
    EXPECT_FALSE(waitSet(rig.fft->Request(7), 300ms)) << "nobody answers without a source";

    auto other = IDirectVornBuffer::Create<TestSource>();
    const int calculations = rig.fake->calculations.load();
    // Request 7 is still open. The worker started for the new source answers it without being
    // asked again, with exactly one more calculation.
    rig.fft->SetSource(other.get());
    EXPECT_TRUE(rig.fft->IsWorkerRunning());
    EXPECT_EQ(rig.fft->GetSource(), other.get());
    EXPECT_EQ(rig.fft->GetSourceCount(), 1u);
    EXPECT_EQ(rig.fake->source.load(), other->GetDataObject());
    EXPECT_TRUE(waitSet(rig.fft->GetReadyEvent(), kEventually));
    // Polled, because this test takes no idle count that would mark the end of the cycle.
    EXPECT_TRUE(eventually([&] { return rig.fake->calculations.load() == calculations + 1; }));
    EXPECT_TRUE(eventually([&] { return rig.fft->GetProducedSequence() == 7; }));
    EXPECT_EQ(rig.view.Updates().back(), other.get());
}

TEST(FFTBuffer, ViewWhoseWindowIsGoneIsNotToldButTheBufferPublishes)
{
    FakeRig rig;
    const size_t told = rig.view.UpdateCount();
    // From now on the view reports its window as gone. Only the telling may stop: sequence and
    // data ID must still move on.
    rig.view.SetAlive(false);
    const int32_t id0 = dataIdOf(rig.fft->GetDataObject());
    ASSERT_TRUE(rig.cycle(8));
    EXPECT_EQ(rig.view.UpdateCount(), told);
    EXPECT_EQ(rig.fft->GetProducedSequence(), 8);
    EXPECT_NE(dataIdOf(rig.fft->GetDataObject()), id0);
}

TEST(FFTBuffer, WithoutAnAnalysisObjectSettingsAreSafeAndTheWorkerEndsAtTheFirstAsk)
{
    ZTRecordingSpectrumView view;
    // The factory returns an empty pointer, which leaves the buffer in the state of a missing
    // analysis library.
    auto fft = IDirectVornBuffer::Create<ZTFFTBuffer>(&view, [] { return ComPtr<IFourvex>(); });
    EXPECT_FALSE(fft->HasSpectrumObject());

    fft->SetWindowType(fft_Hann);
    fft->SetSize(4096);
    fft->SetOffset(10);
    fft->SetFFTType(fft_Deg);
    fft->SetAverageCount(4);
    fft->SetAverageRunning(1);
    // The values given above were dropped. Each getter falls back to a fixed default, for example
    // size 0 although 4096 was set.
    EXPECT_EQ(fft->GetWindowType(), fft_Rect);
    EXPECT_EQ(fft->GetSize(), 0);
    EXPECT_EQ(fft->GetOffset(), 0);
    EXPECT_EQ(fft->GetFFTType(), fft_dBfs);
    EXPECT_EQ(fft->GetAverageCount(), 1);
    EXPECT_EQ(fft->GetAverageRunning(), 0);
    EXPECT_EQ(fft->GetMinSize(), 32);
    EXPECT_EQ(fft->GetMaxSize(), 4194304);
    EXPECT_EQ(fft->GetMaxAverageCount(), 256);

    auto source = IDirectVornBuffer::Create<TestSource>();
    fft->SetSource(source.get());
    // The ask is accepted because no result was ever published; the worker then finds no object to
    // compute with and ends by itself, without a StopThread().
    EXPECT_TRUE(fft->RequestIfEdited());
    ASSERT_TRUE(eventually([&] { return !fft->IsWorkerRunning(); }));
    EXPECT_EQ(fft->GetWorkerExitCode(), std::optional<uint32_t>(ZTProducerConsumer::kExitQuit));
    EXPECT_EQ(fft->GetProducedSequence(), -3);
    EXPECT_EQ(view.UpdateCount(), 0u);
}

TEST(FFTBuffer, DataObjectTravelsToAnotherThreadOnce)
{
    ZTRecordingSpectrumView view;
    auto fft = IDirectVornBuffer::Create<TestFFT>(&view, [] { return ComPtr<IFourvex>(); });
    ASSERT_NE(fft->GetDataObject(), nullptr);
    ComPtr<IStream> stream = fft->MarshalDataBuffer();
    ASSERT_TRUE(stream);

    // COM lets objects be compared only by their IUnknown pointer, so both sides are asked for it.
    // Equal pointers also show that the other thread received the object itself and not a proxy.
    ComPtr<IUnknown> own;
    ASSERT_EQ(fft->GetDataObject()->QueryInterface(IID_IUnknown, own.putVoid()), S_OK);
    ComPtr<IUnknown> received;
    HRESULT second = S_OK;
    std::thread([&] {
        ComPtr<IVornBuffer> buffer;
        IStream* s = stream.get();
        // CoGetInterfaceAndReleaseStream gives up one reference even though `stream` still owns
        // its own, so each of the two calls is paid for with an AddRef.
        s->AddRef(); // kept for the second attempt
        EXPECT_EQ(CoGetInterfaceAndReleaseStream(s, IID_IVornBuffer, buffer.putVoid()), S_OK);
        if (buffer)
            buffer->QueryInterface(IID_IUnknown, received.putVoid());
        ComPtr<IVornBuffer> again;
        stream->AddRef();
        // The stream is good for one hand-over only, so reading it a second time has to fail.
        second = CoGetInterfaceAndReleaseStream(stream.get(), IID_IVornBuffer, again.putVoid());
    }).join();
    // Both values were written by the other thread; the join before this line makes them complete
    // and visible here.
    EXPECT_EQ(received.get(), own.get());
    EXPECT_TRUE(FAILED(second));

    fft->SetQuit();
    EXPECT_FALSE(fft->MarshalDataBuffer()) << "no hand-over while the buffer quits";
}

// ---- with the real analysis object ------------------------------------------------------------

TEST(FFTBufferReal, ToneAtBin64ReadsItsLevelInDbfs)
{
    ZTRecordingSpectrumView view;
    RecordingLink link;
    // Created without a factory, so the buffer makes the real analysis object itself.
    auto fft = IDirectVornBuffer::Create<ZTFFTBuffer>(&view);
    ASSERT_TRUE(fft->HasSpectrumObject()) << "the spectrum analysis library is not beside the test";
    fft->SetChannelLink(&link);

    auto source = IDirectVornBuffer::Create<TestSource>();
    IVornBuffer* data = source->GetDataObject();
    ASSERT_NE(data, nullptr);
    constexpr int kN = 1024;
    constexpr int64_t kRate = 1000000;
    // Type and size come before the base address is read, because they decide how much memory lies
    // behind it: 1024 values of 4 bytes.
    ASSERT_EQ(data->put_Type(dtInt32), S_OK);
    ASSERT_EQ(data->put_Size(kN), S_OK);
    std::intptr_t base = 0;
    ASSERT_EQ(data->get_BaseData(&base), S_OK);
    ASSERT_NE(base, 0);
    // Exactly 64 periods fit into the 1024 samples, 16 samples each, so even the rectangular
    // window puts the tone into bin 64 without spreading it.
    for (int i = 0; i < kN; ++i)
        reinterpret_cast<int32_t*>(base)[i] = static_cast<int32_t>(std::lround(1000.0 * std::cos(2 * M_PI * 64 * i / kN)));
    // The full scale the level is measured against: a peak of 1000 is a little under half of 2048.
    data->put_Resolution(2048);
    data->put_SampleRate(kRate);

    // The settings are in place before the source and the first ask, so the first spectrum is
    // already computed with them.
    fft->SetSize(kN);
    fft->SetWindowType(fft_Rect);
    fft->SetFFTType(fft_dBfs);
    fft->SetSource(source.get());
    ASSERT_TRUE(fft->RequestIfEdited());
    ASSERT_TRUE(link.waitIdle(2));
    ASSERT_TRUE(waitSet(fft->Request(1), kEventually));
    ASSERT_TRUE(link.waitIdle(3));

    IVornBuffer* result = fft->GetDataObject();
    dataType type = dtInt32;
    result->get_Type(&type);
    EXPECT_EQ(type, dtFloat);
    int64_t points = 0;
    result->get_Size(&points);
    ASSERT_EQ(points, kN / 2 + 1);
    double finish = 0;
    result->get_Finish(&finish);
    // The axis of the result ends at half the sample rate, 500000 Hz here, which belongs to the
    // last point, bin 512.
    EXPECT_DOUBLE_EQ(finish, kRate / 2.0);
    std::intptr_t levels = 0;
    ASSERT_EQ(result->get_BaseData(&levels), S_OK);
    const float* l = reinterpret_cast<const float*>(levels);
    // 20 * log10(1000 / 2048) is -6.2266 dB; the RMS value of a sine lies another 3.0103 dB below
    // its peak, which gives -9.2369.
    EXPECT_NEAR(l[64], -9.2369, 1e-3);
    for (int i = 0; i < kN / 2 + 1; ++i)
        EXPECT_LE(l[i], l[64]) << "bin " << i;
    EXPECT_TRUE(fft->IsDataValid());
    EXPECT_EQ(fft->GetProducedSequence(), 1);
    EXPECT_GE(view.UpdateCount(), 1u);

    // The object may settle on another size than the one asked for, here 1008 for 1021, so callers
    // have to read the size back.
    fft->SetSize(1021);
    EXPECT_EQ(fft->GetSize(), 1008);

    fft->StopThread();
    fft->SetChannelLink(nullptr);
}

// The object clamps what it is given: a value that comes out as the setting it has (a stored size
// beyond the limit, a negative offset, an average count out of range) changes nothing and asks for
// no new spectrum, and a change of averaging mode that clamps the size is a change.
TEST(FFTBufferReal, OnlyASettingThatComesOutDifferentAsksForANewSpectrum)
{
    ZTRecordingSpectrumView view;
    auto fft = IDirectVornBuffer::Create<ZTFFTBuffer>(&view);
    ASSERT_TRUE(fft->HasSpectrumObject()) << "the spectrum analysis library is not beside the test";
    const int64_t max = fft->GetMaxSize();
    // Size and average count are put at their limits and the offset ends at 0, so the out-of-range
    // values below clamp to exactly what is already set. No source is set: only the return values
    // of the setters are judged.
    ASSERT_TRUE(fft->SetSize(max));
    ASSERT_TRUE(fft->SetAverageCount(fft->GetMaxAverageCount()));
    ASSERT_TRUE(fft->SetOffset(10));
    ASSERT_TRUE(fft->SetOffset(0));

    struct Case {
        const char* name;
        std::function<bool(ZTFFTBuffer&)> set;
        bool changes;
    };
    // The cases share one buffer and depend on their order. Running averages lower the size limit
    // and clamp the stored size, so INT64_MAX right after that comes out as the size already set,
    // while 1024 is a real change.
    const Case cases[] = {
        {"size beyond the limit", [](ZTFFTBuffer& b) { return b.SetSize(INT64_MAX); }, false},
        {"size just above the limit", [max](ZTFFTBuffer& b) { return b.SetSize(max + 1); }, false},
        {"negative offset", [](ZTFFTBuffer& b) { return b.SetOffset(-5); }, false},
        {"average count beyond the limit", [](ZTFFTBuffer& b) { return b.SetAverageCount(INT32_MAX); }, false},
        {"the averaging mode it has", [](ZTFFTBuffer& b) { return b.SetAverageRunning(0); }, false},
        {"running averages, which clamp the size", [](ZTFFTBuffer& b) { return b.SetAverageRunning(1); }, true},
        {"a size under the new limit", [](ZTFFTBuffer& b) { return b.SetSize(INT64_MAX); }, false},
        {"a smaller size", [](ZTFFTBuffer& b) { return b.SetSize(1024); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set(*fft), c.changes);
    }
}
