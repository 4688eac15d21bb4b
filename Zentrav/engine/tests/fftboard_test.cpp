// The spectrum buffer fed by a board channel's buffer on the simulated board: one spectrum per new
// capture, none for a sequence that brought no new data.
#include "transfer_fixture.h"

#include <algorithm>

#include "derived_fixture.h"
#include "engine/IDirectZentravBuffer.h"
#include "test_channel_link.h"
#include "engine/ZTFFTBuffer.h"
#include "vornimpl.h"

using namespace transfer_test;

namespace {

// The real analysis object behind a wrapper that counts its calculations.
class CountingFourvex final : public zt::com::Object<CountingFourvex, IVornRenderImpl<CountingFourvex, IFourvex>> {
public:
    // Takes the pointer by value and moves it in, so the wrapper keeps its own hold on the real
    // object for as long as it lives.
    explicit CountingFourvex(ComPtr<IFourvex> real) : real_(std::move(real)) {}
    static const zt::com::DispatchTable<CountingFourvex>& dispatchTable()
    {
        static const zt::com::DispatchTable<CountingFourvex> t;
        return t;
    }

    // Raised on the worker's thread and read on the test's, hence atomic. A calculation that
    // returns S_FALSE or an error counts in the first number but not in the second.
    std::atomic<int> calculations{0};
    std::atomic<int> succeeded{0};

    // All settings live in the real object: these calls pass straight through, so the buffer sees
    // the real limits, clamping and status codes.
    HRESULT get_WindowType(FFTWindowType* p) override { return real_->get_WindowType(p); }
    HRESULT put_WindowType(FFTWindowType v) override { return real_->put_WindowType(v); }
    HRESULT get_ResBuffer(IVornBuffer** p) override { return real_->get_ResBuffer(p); }
    HRESULT put_ResBuffer(IVornBuffer* b) override { return real_->put_ResBuffer(b); }
    HRESULT get_Size(int64_t* p) override { return real_->get_Size(p); }
    HRESULT put_Size(int64_t v) override { return real_->put_Size(v); }
    HRESULT get_Type(FFTType* p) override { return real_->get_Type(p); }
    HRESULT put_Type(FFTType v) override { return real_->put_Type(v); }
    HRESULT get_Buffer(IVornBuffer** p) override { return real_->get_Buffer(p); }
    HRESULT put_Buffer(IVornBuffer* b) override { return real_->put_Buffer(b); }
    HRESULT get_AverageRunning(int32_t* p) override { return real_->get_AverageRunning(p); }
    HRESULT put_AverageRunning(int32_t v) override { return real_->put_AverageRunning(v); }
    HRESULT get_AverageCount(int32_t* p) override { return real_->get_AverageCount(p); }
    HRESULT put_AverageCount(int32_t v) override { return real_->put_AverageCount(v); }
    HRESULT get_MinSize(int32_t* p) override { return real_->get_MinSize(p); }
    HRESULT get_MaxSize(int64_t* p) override { return real_->get_MaxSize(p); }
    HRESULT get_MaxAvgCount(int32_t* p) override { return real_->get_MaxAvgCount(p); }
    HRESULT get_Offset(int64_t* p) override { return real_->get_Offset(p); }
    HRESULT put_Offset(int64_t v) override { return real_->put_Offset(v); }
    HRESULT Calculate() override
    {
        // Counted before the real call, so a calculation that fails still shows up. The status
        // goes back unchanged, because the buffer decides from it whether to publish.
        ++calculations;
        const HRESULT hr = real_->Calculate();
        if (hr == S_OK)
            ++succeeded;
        return hr;
    }

private:
    ComPtr<IFourvex> real_;
};

// With manual pace the simulated clock moves only when the test advances it. At 10 MS/s a 156250
// Hz sine has 64 samples per period, so 1024 points hold exactly 16 periods and the peak falls in
// one bin.
constexpr const char* kBoard = R"(
[simulator]
pace = manual
[system 1]
trigger = immediate
rate = 10e6
[system 1 channel 1]
waveform = sine
frequency = 156250
amplitude = 0.4
)";

class FFTBoardTest : public TransferFixture {
protected:
    void TearDown() override
    {
        // Empty when a test stopped at an assertion before creating the buffer. Otherwise the
        // worker must have ended before its link is taken away and before the base fixture tears
        // down the board it reads from.
        if (fft) {
            fft->StopThread();
            fft->WaitForWorkerEnd();
            fft->SetChannelLink(nullptr);
        }
        fft.reset();
        TransferFixture::TearDown();
    }

    // Requests `sequence` of the spectrum buffer, captures, and moves the simulated clock on until
    // the spectrum buffer answers.
    bool Capture(int64_t sequence)
    {
        // The request goes in before the capture is triggered, so the spectrum buffer is already
        // waiting for this sequence when the data arrives.
        zt::win::Event ready = fft->Request(sequence);
        control->GetCaptureEvent().set();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Each wait of 20 ms that ends without an answer moves the simulated clock on; without
        // that step the capture would never finish. The limit of 20 real seconds turns a hang into
        // a failed test.
        while (!zt::win::waitOne(ready, 20).isObject(0)) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            DrevikSimAdvance(1000000);
        }
        return true;
    }

    ZTTestChannelLink link{"Ch 01", 1};
    derived_test::RecordingLink fftLink;
    ZTRecordingSpectrumView view;
    // Keeps the concrete type so that the test can read the counts; the buffer knows the same
    // object only as IFourvex.
    ComPtr<CountingFourvex> counter;
    std::shared_ptr<ZTFFTBuffer> fft;
};

} // namespace

TEST_F(FFTBoardTest, OneSpectrumPerNewCaptureNoneWithoutNewData)
{
    Boot(kBoard);
    // Well above the 1024 points of the spectrum, so one capture is enough for one calculation.
    control->GetPendingConfig().SetPostTriggerSize(4096);
    std::shared_ptr<IDirectVornBuffer> base;
    ASSERT_EQ(control->GetChannelBuffer(0, base), 0);
    auto board = std::dynamic_pointer_cast<IDirectZentravBuffer>(base);
    ASSERT_NE(board, nullptr);
    board->SetChannelLink(&link);
    ASSERT_TRUE(control->StartCaptureThread());

    ComPtr<IFourvex> real = ZTFFTBuffer::CreateSpectrumObject();
    ASSERT_TRUE(real) << "the spectrum analysis library is not beside the test";
    counter = CountingFourvex::create(real);
    ComPtr<IFourvex> object(counter.get());
    // The factory hands in the counting wrapper in place of the object the buffer would create for
    // itself.
    fft = IDirectVornBuffer::Create<ZTFFTBuffer>(&view, [object] { return object; });
    fft->SetChannelLink(&fftLink);
    fft->SetSize(1024);
    fft->SetSource(board.get());
    // The first result, asked for as a paint asks, comes from an empty board buffer: nothing to
    // analyse yet.
    ASSERT_TRUE(fft->RequestIfEdited());
    // The first idle is the worker reaching its wait after the start, the second its return there
    // after the first ask.
    ASSERT_TRUE(fftLink.waitIdle(2));
    // Taken as the base for later counts, because the test leaves open whether the pass over the
    // empty buffer calls Calculate at all; it only demands that no call succeeded.
    const int atStart = counter->calculations.load();
    EXPECT_EQ(counter->succeeded.load(), 0);
    EXPECT_EQ(view.UpdateCount(), 0u);

    for (int64_t sequence = 1; sequence <= 3; ++sequence) {
        SCOPED_TRACE(sequence);
        // Read before the capture, so that idle + 1 below means this cycle is over and the counts
        // can be compared exactly.
        const int idle = fftLink.waiting.load();
        ASSERT_TRUE(Capture(sequence));
        ASSERT_TRUE(fftLink.waitIdle(idle + 1));
        EXPECT_EQ(counter->calculations.load(), atStart + sequence);
        EXPECT_EQ(counter->succeeded.load(), sequence);
        EXPECT_EQ(view.UpdateCount(), static_cast<size_t>(sequence));
        EXPECT_EQ(fft->GetProducedSequence(), sequence);
        EXPECT_EQ(board->GetProducedSequence(), sequence);
    }
    int64_t points = 0;
    fft->GetDataObject()->get_Size(&points);
    // A real signal of 1024 points gives 1024 / 2 + 1 = 513 levels, from zero up to half the
    // sample rate.
    ASSERT_EQ(points, 513);
    std::intptr_t levels = 0;
    ASSERT_EQ(fft->GetDataObject()->get_BaseData(&levels), S_OK);
    const float* l = reinterpret_cast<const float*>(levels);
    // One bin is 10 MHz / 1024 = 9765.625 Hz wide, and 156250 / 9765.625 = 16.
    EXPECT_EQ(std::max_element(l, l + points) - l, 16) << "156.25 kHz at 10 MS/s over 1024 points";

    // A capture that is aborted brings no new data: ready, without a calculation.
    const int idle = fftLink.waiting.load();
    zt::win::Event ready = fft->Request(4);
    control->GetCaptureEvent().set();
    // The abort has to hit a capture under way. Nothing advances the simulated clock here, so the
    // capture cannot run to its end first.
    ASSERT_TRUE(derived_test::eventually([&] { return (control->GetStatus() & IDirectZentravControl::kStatusRunning) != 0; }));
    control->RequestAbort();
    ASSERT_TRUE(zt::win::waitOne(ready, 20000).isObject(0));
    ASSERT_TRUE(fftLink.waitIdle(idle + 1));
    // Sequence 4 was answered but not produced: both buffers stay at 3, and the view hears
    // nothing.
    EXPECT_EQ(board->GetProducedSequence(), 3);
    EXPECT_EQ(counter->calculations.load(), atStart + 3);
    EXPECT_EQ(view.UpdateCount(), 3u);
    EXPECT_EQ(fft->GetProducedSequence(), 3);
}
