// The spectrum view on the simulated board: the system's count of shown board-fed traces, and the
// whole spectrum path (board, channel buffer, spectrum worker, analysis object, control, screen)
// with the system's refresh thread running a continuous capture.
#include "axview_fixture.h"
#include "model/engunits.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDisplay.h"

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "engine/IDirectZentravControl.h"
#include "layout.h"
#include "vistrelctrl.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <cmath>
#include <cstring>
#include <utility>

using namespace axtest;

namespace {

// Channel 1 carries a sine of 312.5 kHz sampled at 10 MHz: a period of 32 samples.
constexpr double kRateHz = 10e6;
// Must agree with the channel 1 frequency in the board text below, as kRateHz must with its rate;
// the expected bin is worked out from these constants.
constexpr double kSineHz = 312.5e3;
constexpr double kPeriodSamples = kRateHz / kSineHz;
// One test searches this text for "rate = 10e6" and replaces it, so that spelling has to stay.
constexpr const char* kBoard = R"(
[simulator]
pace = fast
[system 1]
name = "Sim1793 bench board"
channels = 2
triggers = 1
trigger = immediate
rate = 10e6
depth = 8192
segment = 16384
[system 1 channel 1]
waveform = sine
frequency = 312.5e3
amplitude = 0.5
range = 2000
[system 1 channel 2]
waveform = square
frequency = 250e3
range = 2000
)";

// Adds a simulated board to the spectrum fixture. SetUp only loads the driver; each test calls
// Boot with its own board text before it uses the card.
class AxBoardTest : public AxFixture {
protected:
    void SetUp() override
    {
        AxFixture::SetUp();
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
    }
    void TearDown() override
    {
        // Views close first, while the system, the card and the board their traces draw on still
        // exist.
        for (zt::ui::ChildFrame* c : main->childFrames())
            c->destroyFrame();
        processAll();
        // The system was given a plain pointer to the card, so it lets go of it before either is
        // destroyed.
        if (system)
            system->DetachCard();
        // The base TearDown resets the system again, which does nothing on an empty pointer. It
        // has to go here already, ahead of the card and the board handle.
        system.reset();
        card.reset();
        if (handle)
            DrevikCloseSystem(handle);
        AxFixture::TearDown();
    }

    void Boot(const char* text)
    {
        ASSERT_EQ(DrevikSimConfigure(text), DREVIK_OK);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
        ASSERT_TRUE(card->IsUsable());
        // The fixture keeps ownership of the card; the system only gets its address.
        system->AttachCard(card.get());
        // The program starts each board's capture thread when it opens the boards.
        ASSERT_TRUE(card->GetControl()->StartCaptureThread());
    }

    int16_t boardNumber = 0;
    uint32_t handle = 0;
    std::unique_ptr<ZTCard> card;
};

} // namespace

TEST_F(AxBoardTest, ShownBoardTracesAreCountedOncePerTrace)
{
    Boot(kBoard);
    ZTChannel* ch1 = card->GetChannel(0);
    ASSERT_TRUE(ch1 && ch1->IsBoardFed() && ch1->IsActive());
    ZTAxView* view = NewView();
    ASSERT_NE(view, nullptr);
    // Counts are compared with this starting value, so the test does not depend on the system
    // starting at zero.
    const int32_t before = system->GetShownBoardTraceCount();

    CAxTrace* t = Add(view, ch1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(system->GetShownBoardTraceCount(), before + 1);
    EXPECT_TRUE(t->IsShown());

    // Each step starts from the state the previous one left. The repeated hide and show prove that
    // a trace is counted once however often it is asked for, and the last two that the count
    // follows the source while the trace stays switched on.
    struct Step {
        const char* name;
        std::function<void()> run;
        int32_t count; // relative to before
    } steps[] = {
        {"hide", [&] { view->HideTrace(t); }, 0},
        {"hide again", [&] { view->HideTrace(t); }, 0},
        {"show", [&] { view->ShowTrace(t); }, 1},
        {"show a shown trace", [&] { view->ShowTrace(t); }, 1},
        {"source taken away while shown", [&] { t->SetSource(nullptr); }, 0},
        {"source given back", [&] { t->SetSource(SourceOf(ch1)); }, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.run();
        EXPECT_EQ(system->GetShownBoardTraceCount(), before + s.count);
    }

    // A file channel is no board channel: its trace is not counted.
    ZTChannel* file = NewSineChannel(5, 16);
    CAxTrace* ft = Add(view, file);
    ASSERT_NE(ft, nullptr);
    // The one still counted is the board trace, shown again by the last step.
    EXPECT_EQ(system->GetShownBoardTraceCount(), before + 1);
    view->HideTrace(ft);
    EXPECT_EQ(system->GetShownBoardTraceCount(), before + 1);

    // Closing the view gives back what its shown traces counted.
    dynamic_cast<zt::ui::ChildFrame*>(view->frame())->destroyFrame();
    processAll();
    EXPECT_EQ(system->GetShownBoardTraceCount(), before);
}

TEST_F(AxBoardTest, AnInactiveSourceIsNotShown)
{
    // In the single-channel mode channel 2 takes no samples.
    std::string text = kBoard;
    // Works on a copy of the board text and adds the mode lines right after the rate, so they land
    // in the [system 1] section.
    text.replace(text.find("rate = 10e6"), std::strlen("rate = 10e6"), "rate = 10e6\nmode = 1\nmodes = 3");
    Boot(text.c_str());
    ZTChannel* ch2 = card->GetChannel(1);
    ASSERT_NE(ch2, nullptr);
    ASSERT_FALSE(ch2->IsActive());
    ZTAxView* view = NewView();
    CAxTrace* t = Add(view, ch2);
    ASSERT_NE(t, nullptr);
    // The visible flag holds what was asked for; being shown also needs an active source. The
    // trace therefore stays in the view's full buffer list but not in the list of shown ones.
    EXPECT_TRUE(t->GetVisibleFlag());
    EXPECT_FALSE(t->IsShown());
    EXPECT_TRUE(view->GetShownBuffers().empty()) << "the refresh thread does not wait for it";
    EXPECT_EQ(view->GetTraceBuffers().size(), 1u);
}

TEST_F(AxBoardTest, ASimulatedToneShowsAtItsFrequency)
{
    Boot(kBoard);
    ZTChannel* ch1 = card->GetChannel(0);
    ASSERT_NE(ch1, nullptr);
    const int32_t before = system->GetShownBoardTraceCount();
    ZTAxView* view = NewView();
    ASSERT_NE(view, nullptr);
    CAxTrace* t = view->AddTrace(SourceOf(ch1), fft_ExactBlackman, fft_dBfs, 1024, 0, 1, 0);
    ASSERT_NE(t, nullptr);
    card->GetControl()->SetContinuous(false);
    system->StartContinuous();

    // Waits for more than two feeds as well as for data, so that results have passed through the
    // view repeatedly before the capture stops.
    const bool got = pumpUntil([&] { return t->HasData() && view->GetFeedCount() > 2; }, 10000ms);
    ASSERT_TRUE(got);
    system->StopCapture();
    processAll();
    // Hands the latest result to the control, so that the picture and the buffer read below show
    // the same spectrum.
    view->Feed();

    // A capture still on its way at the stop may start one more result: this one is read, and
    // painted, while the worker is held off.
    struct HeldShared {
        // The exchange empties the pointer before unlocking, so the lock is given back once: by
        // the explicit release, or by the destructor when an assertion leaves the test early.
        ZTFFTBuffer* buffer;
        void release() { std::exchange(buffer, nullptr)->Unlock(IDirectVornBuffer::kLockShared); }
        ~HeldShared()
        {
            if (buffer)
                release();
        }
    };
    ASSERT_TRUE(t->GetFFTBuffer()->Lock(IDirectVornBuffer::kLockShared, zt::win::INFINITE));
    // Takes over the lock obtained on the line above and does not lock by itself.
    HeldShared held{t->GetFFTBuffer()};

    // The strongest bin above DC of the published spectrum.
    ComPtr<IStream> s = t->GetFFTBuffer()->MarshalDataBuffer();
    ComPtr<IVornBuffer> data;
    // The call releases the stream, so detach gives up the pointer's own reference to avoid a
    // second release.
    ASSERT_EQ(CoGetInterfaceAndReleaseStream(s.detach(), IID_IVornBuffer, data.putVoid()), S_OK);
    int64_t size = 0;
    std::intptr_t base = 0;
    double finish = 0;
    std::uint32_t colour = 0;
    data->get_Size(&size);
    data->get_BaseData(&base);
    data->get_Finish(&finish);
    data->get_Color(&colour);
    // A real transform of 1024 points has 1024 / 2 + 1 = 513 bins, from DC to half the sample
    // rate.
    ASSERT_EQ(size, 513);
    ASSERT_NE(base, 0);
    const float* bins = reinterpret_cast<const float*>(base);
    // Starts at bin 2 because the window function spreads DC into the neighbouring bin.
    int64_t k = 2;
    for (int64_t i = 2; i < size; ++i)
        if (bins[i] > bins[k])
            k = i;
    // 1024 points hold 1024 / 32 = 32 periods of the sine, so the peak belongs at bin 32: bins are
    // 10 MHz / 1024 = 9765.625 Hz apart, and 32 of them make 312.5 kHz.
    EXPECT_NEAR(static_cast<double>(k), 1024.0 / kPeriodSamples, 1.0);
    EXPECT_EQ(finish, kRateHz / 2);
    EXPECT_EQ(zt::vistrel::layout::frequencyText(view->GetHorizontalCenter() + view->GetHorizontalSpan() / 2),
              zt::vistrel::layout::frequencyText(kRateHz / 2))
        << "the axis ends at half the sample rate, which the last label shows";

    // The control on screen: the highest pixel of the trace colour sits over bin k.
    ComPtr<IDispatch> d = view->GetControlItem()->GetDispatch();
    ComPtr<_DVistrel> typed;
    ASSERT_EQ(d->QueryInterface(DIID__DVistrel, typed.putVoid()), S_OK);
    // The cast relies on the view's control being this in-process class, which gives access to its
    // plot rectangle.
    auto* ctrl = static_cast<zt::vistrel::VistrelCtrl*>(typed.get());
    QWidget* w = view->GetControlItem()->GetInPlaceWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_GT(w->width(), 300);
    const QImage image = w->grab().toImage();
    // The colour value keeps red in its low byte and blue in its third, the reverse of QRgb, so
    // the channels are taken apart and put together again.
    const QRgb want = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const zt::gdi::RECT plot = ctrl->plotRect();
    int top = -1;
    std::vector<int> xs;
    // Scans from the top and stops at the first row with a pixel of the trace colour, which is the
    // tip of the highest peak. Alpha is masked out of the comparison.
    for (int y = plot.top; y < plot.bottom && top < 0; ++y) {
        for (int x = plot.left; x < plot.right; ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF))
                xs.push_back(x);
        if (!xs.empty())
            top = y;
    }
    ASSERT_FALSE(xs.empty()) << "no pixel of the trace colour in the plot";
    // The tip may be several pixels wide, so its middle is compared.
    const double x = (xs.front() + xs.back()) / 2.0;
    // The 513 bins share the plot's width: in a plot 1026 pixels wide, bin 32 would lie 64 pixels
    // from the left edge.
    const double expected = plot.left + static_cast<double>(k) * (plot.right - plot.left) / 513.0;
    EXPECT_NEAR(x, expected, 2.0);

    // The worker is held off by this lock, so it is given back before the view closes and the
    // worker has to end.
    held.release();

    // Closing the view stops the worker and gives back the count.
    std::weak_ptr<IDirectVornBuffer> worker = t->GetFFTBuffer()->shared_from_this();
    // The trace goes with its view, so t must not be used after this. The weak pointer watches the
    // buffer without keeping it alive.
    dynamic_cast<zt::ui::ChildFrame*>(view->frame())->destroyFrame();
    processAll();
    EXPECT_TRUE(pumpUntil([&] { return worker.expired(); }, 5000ms));
    EXPECT_EQ(system->GetShownBoardTraceCount(), before);
}

TEST_F(AxBoardTest, ABandDraggedInTheControlZoomsAndReachesTheStatusBar)
{
    Boot(kBoard);
    ZTAxView* view = NewView();
    ASSERT_NE(view, nullptr);
    CAxTrace* t = view->AddTrace(SourceOf(card->GetChannel(0)), fft_ExactBlackman, fft_dBfs, 1024, 0, 1, 0);
    ASSERT_NE(t, nullptr);
    card->GetControl()->SetContinuous(false);
    system->StartContinuous();
    ASSERT_TRUE(pumpUntil([&] { return t->HasData() && view->GetFeedCount() > 2; }, 10000ms));
    system->StopCapture();
    processAll();
    view->Feed();
    processAll();

    QWidget* w = view->GetControlItem()->GetInPlaceWindow();
    ASSERT_NE(w, nullptr);
    // The drag below runs from x = 100 to x = 200, which has to fall inside the control.
    ASSERT_GT(w->width(), 300);
    ComPtr<IVornGraphics> g = GraphicsOf(view);
    ASSERT_TRUE(g);
    double start = 0, finish = 0;
    g->get_Start(&start);
    g->get_Finish(&finish);
    ASSERT_EQ(finish - start, kRateHz / 2);
    CAxStatusBar* bar = view->GetStatusBar();
    ASSERT_NE(bar, nullptr);
    const std::string fullSpan = bar->GetSpanText();
    // Asks the command's update handler, as a menu would; -1 means that the handler set no check
    // state.
    auto zoomChecked = [&] {
        zt::ui::CmdUI ui(ztaxcmd::ZoomIn);
        EXPECT_TRUE(view->runUpdate(ui));
        return ui.check().value_or(-1);
    };

    view->runCommand(ztaxcmd::ZoomIn);
    EXPECT_EQ(zoomChecked(), 1);
    // The held argument is the button state after the event, as Qt reports it: left during press
    // and move, none at the release.
    auto send = [w](QEvent::Type type, int x, Qt::MouseButtons held) {
        const QPointF p(x, w->height() / 2);
        QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, 100, Qt::LeftButton);
    send(QEvent::MouseMove, 150, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, 200, Qt::NoButton);

    double zs = 0, zf = 0;
    g->get_Start(&zs);
    g->get_Finish(&zf);
    EXPECT_GT(zs, start);
    // The drag covers 100 pixels of a control more than 300 wide, so less than half of the old
    // span may remain.
    EXPECT_LT(zf - zs, (finish - start) / 2);
    // The status bar follows the zoom with a delay, so the test pumps until the text differs from
    // the full span.
    EXPECT_TRUE(pumpUntil([&] { return bar->GetSpanText() != fullSpan; }, 2000ms));
    processAll();
    EXPECT_EQ(bar->GetSpanText(), " Span: " + FormatEngineeringValue("Hz", zf - zs) + " ");
    EXPECT_EQ(zoomChecked(), 0) << "the band ends the zoom mode";
}

TEST_F(AxBoardTest, TitlesCarryTheCardsNameAndCountTheDisplaysFrames)
{
    Boot(kBoard);
    card->SetName("B");
    std::vector<ZTChildFrm*> displays;
    // Two displays are opened first, so the spectrum view becomes the third frame and is titled
    // FFT3.
    for (int i = 0; i < 2; ++i) {
        auto* child = new ZTChildFrm(main.get());
        ASSERT_TRUE(child->CreateBars(ZTViewKind::Display));
        auto* d = new ZTDisplay;
        child->attachView(d);
        system->addView(d);
        d->OnCreate();
        child->initialUpdateFrame(system.get(), true);
        displays.push_back(child);
    }
    processAll();
    ZTAxView* view = NewView();
    ASSERT_NE(view, nullptr);
    auto* frame = dynamic_cast<ZTAxChildFrm*>(view->frame());
    EXPECT_EQ(frame->frameTitle(), "B:FFT3");
    EXPECT_EQ(frame->windowTitle().toStdString(), "B:FFT3");
    // GetName carries the card's name in front, GetViewName only the view's own part.
    EXPECT_EQ(view->GetName(), "B:FFT3");
    EXPECT_EQ(view->GetViewName(), "FFT3");
    const int titles = ZTAxDefaultBars().GetCounts().titleUpdates;

    displays[0]->destroyFrame();
    processAll();
    // With one display left the view's number drops from 3 to 2, and both names must follow the
    // title.
    frame->onUpdateFrameTitle(true);
    EXPECT_EQ(frame->frameTitle(), "B:FFT2");
    EXPECT_EQ(view->GetName(), "B:FFT2");
    EXPECT_EQ(view->GetViewName(), "FFT2");
    // The closing, the pumping and the explicit call above may each refresh the title, yet the
    // bars are to be told of the new one a single time.
    EXPECT_EQ(ZTAxDefaultBars().GetCounts().titleUpdates, titles + 1) << "once per change";
}
