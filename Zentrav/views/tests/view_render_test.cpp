// The view's plot as it is painted: background, grid and rulers pixel by pixel, persistence with a
// fake clock, resizing, a paint beside another thread's channel-list lock, a paint whose images
// cannot be made, the repaint requests of the refresh cycle, colours, and the child-frame commands.
#include "view_fixture.h"

#include "ui/application.h"
#include "ui/mainframe.h"
#include "uicore/message.h"
#include "uicore/recording_ui.h"
#include "views/ZTChildFrm.h"
#include "win/wait.h"

#include <QApplication>
#include <QElapsedTimer>

#include <array>
#include <atomic>
#include <thread>

using zt::gdi::COLORREF;

namespace {

// Both sizes are multiples of 100, so the centre rulers fall on whole pixels at x = 250 and y =
// 200 and the edges fall on tick positions.
constexpr int kW = 500;
constexpr int kH = 400;
constexpr COLORREF kBackground = 0x460000; // RGB(0, 0, 70)
constexpr COLORREF kGrid = 0xA0A0A0;
constexpr COLORREF kTraceInk = 0x0000FF;
constexpr COLORREF kOverlayInk = 0x00FF00;

// A view whose traces are one column of red and whose overlay is one column of green, on a clock
// the test sets.
class MarkerView : public ZTView {
public:
    MarkerView()
    {
        // The clock reads `now` at each call, so a test moves time on by assigning the member
        // between paints and never has to sleep.
        SetTickClock([this] { return now; });
    }
    // Replaces the view's own trace drawing with one known column, so a red pixel at some x tells
    // exactly which paint put it there.
    void DrawTraces(zt::gdi::Dc* dc) override { Column(dc, traceColumn, kTraceInk); }
    void DrawOverlay(zt::gdi::Dc* dc) override { Column(dc, overlayColumn, kOverlayInk); }
    void DrawAxes(zt::gdi::Dc* dc, int x1, int y1, int x2, int y2) override
    {
        // Notes the ruler's end points and then lets the base class draw it, so tests can check
        // the order of the rulers and still find them in the image.
        axes.push_back({x1, y1, x2, y2});
        ZTView::DrawAxes(dc, x1, y1, x2, y2);
    }

    // Milliseconds, the unit in which the persistence is compared.
    uint32_t now = 0;
    int traceColumn = -1;
    int overlayColumn = -1;
    std::vector<std::array<int, 4>> axes;

private:
    void Column(zt::gdi::Dc* dc, int x, COLORREF ink)
    {
        // A column of -1, the initial value, draws nothing, so a test gets only the markers it
        // asks for.
        if (x < 0)
            return;
        for (int y = 0; y < GetPlotHeightPx(); ++y)
            dc->SetPixel(x, y, ink);
    }
};

QImage Paint(MarkerView& view) { return RenderView(view, kW, kH); }

TEST(ViewRender, DefaultPlotHasGridAndRulersWherePlaced)
{
    MarkerView view;
    view.ResizePlot(kH, kW, nullptr);
    ASSERT_EQ(view.GetPlotWidthPx(), kW);
    ASSERT_EQ(view.GetPlotHeightPx(), kH);
    const QImage image = Paint(view);

    struct Px {
        int x, y;
        COLORREF colour;
    };
    const Px expected[] = {
        {150, 150, kGrid},       {149, 150, kGrid},       {151, 150, kGrid},       {150, 149, kGrid},
        {150, 151, kGrid},       {149, 149, kBackground}, {110, 110, kBackground}, {110, 150, kGrid},
        {150, 110, kGrid},       {151, 151, kBackground}, {152, 150, kBackground},
    };
    for (const Px& p : expected)
        EXPECT_TRUE(PixelIs(image, p.x, p.y, p.colour)) << p.x << "," << p.y;
}

TEST(ViewRender, GridStopsShortOfTheRightAndBottomEdges)
{
    MarkerView view;
    view.ResizePlot(kH, kW, nullptr);
    // Rulers in colours of their own, so that any grey pixel is a grid point.
    view.SetXAxisColor(0x0000FF, false);
    view.SetYAxisColor(0x00FF00, false);
    view.SetGridColor(kGrid, true);
    const QImage image = Paint(view);
    // The ruler at x = 500 has ticks that reach back to x = 499, and the one at y = 400 likewise
    // to y = 399. In the grid's grey they would be counted as grid points here, which is why the
    // rulers were given other colours.
    for (int y = 0; y < kH; ++y)
        EXPECT_FALSE(PixelIs(image, kW - 1, y, kGrid)) << y;
    for (int x = 0; x < kW; ++x)
        EXPECT_FALSE(PixelIs(image, x, kH - 1, kGrid)) << x;
    // The last grid column and row are one step (10 px) inside.
    EXPECT_TRUE(PixelIs(image, 490, 150, kGrid));
    EXPECT_TRUE(PixelIs(image, 150, 390, kGrid));
}

TEST(ViewRender, RulerTicksAreFourAndTwoPixelsEachSide)
{
    MarkerView view;
    view.ResizePlot(kH, kW, nullptr);
    const COLORREF xAxis = 0x0000FF;
    const COLORREF yAxis = 0x00FF00;
    view.SetXAxisColor(xAxis, false);
    view.SetYAxisColor(yAxis, true);
    const QImage image = Paint(view);

    // A vertical ruler at x0 has ticks from x0 - h to x0 + h - 1 at rows k * 10; a horizontal
    // one at y0 from y0 - h to y0 + h - 1 at columns k * 10 (h = 4 every fifth tick, else 2).
    struct Tick {
        bool vertical;
        int at;    // ruler line
        int along; // tick position along the ruler
        int h;
    };
    // Long and short ticks are taken on each of the six rulers: positions 50, 100 and 150 are a
    // fifth tick with h = 4, while 10, 20, 30, 70 and 120 have h = 2.
    const Tick ticks[] = {
        {true, 0, 50, 4},    {true, 0, 10, 2},    {true, 500, 50, 4},  {true, 500, 30, 2},
        {true, 250, 100, 4}, {true, 250, 120, 2}, {false, 0, 50, 4},   {false, 0, 20, 2},
        {false, 400, 100, 4}, {false, 400, 70, 2}, {false, 200, 150, 4}, {false, 200, 10, 2},
    };
    for (const Tick& t : ticks) {
        const COLORREF ink = t.vertical ? yAxis : xAxis;
        // Runs one pixel past each end of the tick, to catch one that is too long as well as one
        // too short. For the ruler at x = 250 with h = 4 it looks at 245 to 254 and expects ink
        // from 246 to 253.
        for (int d = -t.h - 1; d <= t.h; ++d) {
            const int x = t.vertical ? t.at + d : t.along;
            const int y = t.vertical ? t.along : t.at + d;
            // Edge rulers have part of each tick outside the image. At x = 500 with h = 4 only 495
            // to 499 can be looked at, and ink is expected from 496 on.
            if (x < 0 || y < 0 || x >= kW || y >= kH)
                continue;
            const bool inTick = d >= -t.h && d <= t.h - 1;
            EXPECT_EQ(PixelIs(image, x, y, ink), inTick)
                << (t.vertical ? "vertical" : "horizontal") << " ruler " << t.at << " tick " << t.along << " d " << d;
        }
    }
}

TEST(ViewRender, RulersAreDrawnInTheirOrder)
{
    MarkerView view;
    view.ResizePlot(kH, kW, nullptr);
    using A = std::array<int, 4>;
    // Top, bottom and centre horizontal rulers, then left, right and centre vertical ones. No
    // paint has happened yet: ResizePlot itself draws the rulers into the background. The
    // comparison is exact, so it must draw them once only.
    const std::vector<A> all = {A{0, 0, kW, 0}, A{0, kH, kW, kH}, A{0, 200, kW, 200},
                                A{0, 0, 0, kH}, A{kW, 0, kW, kH}, A{250, 0, 250, kH}};
    EXPECT_EQ(view.axes, all);

    // Switching the centre rulers off leaves the edges, in the same order.
    view.SetXAxisShown(false);
    // Clearing between the two switches leaves only the drawing caused by the second one, when
    // both centre rulers, all[2] and all[5], are off.
    view.axes.clear();
    view.SetYAxisShown(false);
    EXPECT_EQ(view.axes, (std::vector<A>{all[0], all[1], all[3], all[4]}));
}

// Each case paints three times with the marker in a new column, then looks for the earlier
// columns: what is still there has persisted.
TEST(ViewRender, PersistenceKeepsTracesAsLongAsItSays)
{
    struct Case {
        const char* name;
        int persistence;
        uint32_t secondPaintAt;
        bool firstStaysAtSecond;
        uint32_t thirdPaintAt;
        bool erase;
        bool secondStaysAtThird;
    };
    // The limit is inclusive: with 2000 ms, a background built at time 0 is kept at 2000 and
    // cleared at 2001. The time runs from that background and not from each trace. In the last
    // case the second trace is painted at 1000 and is gone at 2001, although it is only 1001 ms
    // old.
    const Case cases[] = {
        {"none", 0, 5000, false, 9000, false, false},
        {"infinite until erased", -1, 100000, true, 200000, true, false},
        {"infinite without erase", -1, 100000, true, 200000, false, true},
        {"2000 ms at 2000", 2000, 2000, true, 2000, false, true},
        {"2000 ms after 2001", 2000, 1000, true, 2001, false, false},
    };
    for (const Case& c : cases) {
        MarkerView view;
        // Set before ResizePlot, because the time at which the background is built starts the
        // persistence period.
        view.now = 0;
        view.ResizePlot(kH, kW, nullptr); // background built at time 0
        view.SetPersistence(c.persistence);

        view.traceColumn = 101;
        Paint(view);
        view.now = c.secondPaintAt;
        view.traceColumn = 203;
        QImage image = Paint(view);
        EXPECT_TRUE(PixelIs(image, 203, 100, kTraceInk)) << c.name;
        EXPECT_EQ(PixelIs(image, 101, 100, kTraceInk), c.firstStaysAtSecond) << c.name;

        view.now = c.thirdPaintAt;
        // The request is only noted here and is carried out by the next paint, which also takes it
        // back; the check at the end of the loop expects none to be pending.
        if (c.erase)
            view.RequestErase();
        view.traceColumn = 307;
        image = Paint(view);
        EXPECT_TRUE(PixelIs(image, 307, 100, kTraceInk)) << c.name;
        EXPECT_EQ(PixelIs(image, 203, 100, kTraceInk), c.secondStaysAtThird) << c.name;
        EXPECT_FALSE(view.IsEraseRequested()) << c.name;
    }
}

TEST(ViewRender, OverlayNeverPersists)
{
    // No persistence, endless persistence and a timed one. The clock stays at 0, so in the last
    // two the traces would be kept and only the overlay may vanish.
    for (int persistence : {0, -1, 2000}) {
        MarkerView view;
        view.ResizePlot(kH, kW, nullptr);
        view.SetPersistence(persistence);
        view.overlayColumn = 111;
        QImage image = Paint(view);
        EXPECT_TRUE(PixelIs(image, 111, 100, kOverlayInk)) << persistence;
        view.overlayColumn = 222;
        image = Paint(view);
        EXPECT_TRUE(PixelIs(image, 222, 100, kOverlayInk)) << persistence;
        EXPECT_FALSE(PixelIs(image, 111, 100, kOverlayInk)) << persistence;
    }
}

TEST(ViewRender, UnchangedPaintsNeverRebuildTheBackground)
{
    for (int persistence : {0, -1}) {
        MarkerView view;
        view.ResizePlot(kH, kW, nullptr);
        view.SetPersistence(persistence);
        // Counted after the set-up calls, so that any rebuild they cause is left out.
        const int before = view.GetBackgroundRebuilds();
        for (int i = 0; i < 100; ++i) {
            // The hundred paints cover 100 seconds of the view's clock, so passing time alone must
            // not cause a rebuild either.
            view.now += 1000;
            Paint(view);
        }
        EXPECT_EQ(view.GetBackgroundRebuilds(), before) << persistence;
    }
}

TEST(ViewRender, ZeroSizeKeepsThePlot)
{
    MarkerView view;
    view.ResizePlot(kH, kW, nullptr);
    const int rebuilds = view.GetBackgroundRebuilds();
    // onSize takes the width first and ResizePlot the height first, so these three calls have a
    // zero width, a zero height and again a zero height. Each must be ignored as a whole: the
    // other, valid dimension is not taken over either.
    view.onSize(0, 300);
    view.onSize(300, 0);
    view.ResizePlot(0, 100, nullptr);
    EXPECT_EQ(view.GetPlotWidthPx(), kW);
    EXPECT_EQ(view.GetPlotHeightPx(), kH);
    EXPECT_EQ(view.GetBackgroundBitmap().width(), kW);
    EXPECT_EQ(view.GetBackgroundBitmap().height(), kH);
    EXPECT_EQ(view.GetBackgroundRebuilds(), rebuilds);
    view.onSize(200, 100);
    EXPECT_EQ(view.GetPlotWidthPx(), 200);
    EXPECT_EQ(view.GetPlotHeightPx(), 100);
}

TEST(ViewRender, AnImageThatCannotBeMadeAbandonsThePaint)
{
    MarkerView view;
    view.ResizePlot(kH, kW, nullptr);
    view.traceColumn = 50;
    const COLORREF prefill = 0x123456;
    for (int failing : {1}) {
        zt::gdi::Dc dc;
        zt::gdi::Bitmap bitmap;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&dc, kW, kH));
        dc.SelectObject(&bitmap);
        zt::gdi::Brush fill(prefill);
        dc.FillRect(zt::gdi::RECT{0, 0, kW, kH}, &fill);
        // Armed only after the test's own device context and bitmap exist, so that the failure
        // meets an image made by OnDraw.
        zt::gdi::failNextCreations(failing);
        view.OnDraw(dc);
        // False means that the armed failure has been used up, so OnDraw did try to create an
        // image and the abandoned paint is not just a paint that needed none.
        EXPECT_FALSE(zt::gdi::takeCreationFailure()) << failing; // both were asked for
        dc.DeleteDC();
        const QImage image = bitmap.toImage();
        // Nothing half-drawn reached the window.
        EXPECT_TRUE(PixelIs(image, 10, 10, prefill)) << failing;
        // Column 50 is where the trace marker would be, so it would be red if the paint had gone
        // on.
        EXPECT_TRUE(PixelIs(image, 50, 10, prefill)) << failing;
    }
    // The next paint works again.
    EXPECT_TRUE(PixelIs(RenderView(view, kW, kH, prefill), 50, 10, kTraceInk));
}

// ---- on a system ----

class ViewOnSystem : public SystemFixture {};

TEST_F(ViewOnSystem, PaintsWhileAnotherThreadHoldsTheChannelListAndLeavesItHeld)
{
    // Created with new and given to the system for the test; it is detached and deleted by hand at
    // the end.
    auto* view = new MarkerView;
    system->addView(view);
    view->ResizePlot(kH, kW, nullptr);
    view->traceColumn = 77;

    std::atomic<bool> held{false};
    zt::win::Event done = zt::win::Event::create(true, false);
    std::atomic<bool> releasedByOwner{false};
    // The lock is taken and given back on the same thread, since a mutex belongs to the thread
    // that took it. The thread holds it until `done` is set.
    std::thread other([&] {
        ASSERT_TRUE(zt::win::waitOne(system->GetChannelListMutex(), zt::win::INFINITE).acquired());
        held = true;
        zt::win::waitOne(done, zt::win::INFINITE);
        releasedByOwner = system->GetChannelListMutex().release();
    });
    // The paint may start only when the lock is surely held, or the test could pass without any
    // contention.
    while (!held)
        std::this_thread::yield();

    const QImage image = RenderView(*view, kW, kH);
    EXPECT_TRUE(PixelIs(image, 77, 10, kTraceInk));
    // Still the other thread's: this thread cannot take it.
    EXPECT_TRUE(zt::win::waitOne(system->GetChannelListMutex(), 0).timedOut());
    done.set();
    other.join();
    EXPECT_TRUE(releasedByOwner);
    // Free again, and a paint takes and gives it back.
    RenderView(*view, kW, kH);
    std::atomic<bool> free{false};
    // Asked from a separate thread, because this thread might be let in again to a lock it had
    // failed to give back. The probe releases what it gets.
    std::thread probe([&] {
        const zt::win::WaitResult r = zt::win::waitOne(system->GetChannelListMutex(), 0);
        free = r.isObject(0);
        if (r.acquired())
            system->GetChannelListMutex().release();
    });
    probe.join();
    EXPECT_TRUE(free);

    // Taken off the system before it is deleted, so that the system keeps no pointer to a deleted
    // view.
    view->detachFromDocument();
    delete view;
}

// Processes Qt events, window messages and deferred deletions until `done` or about 10 s.
template <class Pred>
bool PumpUntil(Pred done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) {
        // Two queues need serving: the window messages of the MessageLoop and Qt's own events.
        zt::ui::MessageLoop::instance().processPending();
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Windows closed outside an event loop go here, as the loop would delete them.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked once more, so a condition met in the last round still counts and a timeout gives
    // false.
    return done();
}

TEST_F(ViewOnSystem, RepaintRequestIsAnsweredAfterThePaintOrAtOnceWhenHidden)
{
    auto* view = new MarkerView;
    system->addView(view);
    view->resize(kW, kH);

    struct Case {
        const char* name;
        bool shown;
    };
    // The hidden case comes first, while the view has never been shown; the second round shows the
    // same view.
    for (const Case c : {Case{"hidden", false}, Case{"shown", true}}) {
        if (c.shown) {
            view->show();
            // Waits for the first paint caused by show(), so that it is already in paintsBefore
            // and can't be mistaken for the requested one.
            ASSERT_TRUE(PumpUntil([&] { return view->paintCount() > 0; }));
        }
        const int paintsBefore = view->paintCount();
        std::atomic<bool> answered{false};
        std::atomic<int> paintsAtAnswer{-1};
        std::thread requester([&] {
            zt::ui::requestRedraw(view->handle(), [&] {
                // The count is noted inside the callback and before `answered` is set, so it is
                // the number of paints at the moment of the answer, whatever is painted
                // afterwards.
                paintsAtAnswer = view->paintCount();
                answered = true;
            });
        });
        // Joined before anything is pumped, so requestRedraw must return without waiting for its
        // answer; otherwise both threads would wait for each other.
        requester.join();
        ASSERT_TRUE(PumpUntil([&] { return answered.load(); })) << c.name;
        if (c.shown)
            EXPECT_GT(paintsAtAnswer.load(), paintsBefore) << c.name;
        else
            EXPECT_EQ(paintsAtAnswer.load(), paintsBefore) << c.name;
    }

    // The refresh cycle waiting for a paint that does not come (nothing pumps) ends on quit.
    std::atomic<bool> returned{false};
    std::thread cycle([&] {
        system->RedrawViews();
        returned = true;
    });
    // Gives the cycle time to reach its wait. This thread pumps nothing meanwhile, so no paint can
    // answer it, and the join below relies on the quit event to end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    system->SetQuitEvent();
    cycle.join();
    EXPECT_TRUE(returned);

    view->detachFromDocument();
    delete view;
}

TEST_F(ViewOnSystem, ChooseColorAppliesTheAnswerAndRebuildsEvenWhenCancelled)
{
    zt::ui::RecordingUiServices ui;
    MarkerView view;
    view.ResizePlot(kH, kW, nullptr);

    ui.answerColor(0x112233);
    // The argument selects the colour: 2 is the grid, 1 the background and 4 the Y axis, as the
    // getters checked after each call show.
    view.ChooseColor(2);
    EXPECT_EQ(view.GetGridColor(), 0x112233u);
    EXPECT_EQ(view.GetPrevGridColor(), kGrid);
    ASSERT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::ChooseColor).size(), 1u);
    EXPECT_EQ(ui.callsOf(zt::ui::RecordedCall::Kind::ChooseColor)[0].value, kGrid);

    const int rebuilds = view.GetBackgroundRebuilds();
    ui.answerColor(std::nullopt);
    view.ChooseColor(1);
    EXPECT_EQ(view.GetBackgroundColor(), kBackground);
    EXPECT_EQ(view.GetBackgroundRebuilds(), rebuilds + 1);

    ui.answerColor(0x010203);
    view.ChooseColor(4);
    EXPECT_EQ(view.GetYAxisColor(), 0x010203u);
    // Row 50 is a fifth tick, so the left ruler's ink covers x = 0 to 3 there.
    EXPECT_TRUE(PixelIs(Paint(view), 0, 50, 0x010203)); // left ruler tick in the new colour
    EXPECT_TRUE(ui.scriptDone());
}

// ---- frames and the template ----

class FullScreenMainFrame : public zt::ui::MainFrame, public IZTFullScreenFrame {
public:
    // Only flips a flag, so the test sees that the command arrived without the window really going
    // full screen.
    void ToggleFullScreen() override { full = !full; }
    bool IsFullScreen() const override { return full; }
    bool full = false;
};

TEST_F(ViewOnSystem, ChildFrameCommandsAndRetilingWhenTheViewGoes)
{
    zt::ui::Application app;
    FullScreenMainFrame main;
    app.setMainFrame(&main);
    // Points at the local main frame, so it is reset at the end of the test before that frame is
    // destroyed.
    zt::ui::setMainWindowHandle(main.handle());
    bool tiled = false;
    main.on(ztviewcmd::TileVertically, [&] { tiled = true; });

    auto* child = new ZTChildFrm(&main);
    auto* display = new ZTDisplay;
    system->addView(display);
    // Called by hand after the display has joined the system; the count checked below shows that
    // it then holds a board trace for each channel.
    display->OnCreate();
    child->attachView(display);
    EXPECT_EQ(system->GetShownBoardTraceCount(), kChannels);
    auto* bar = new QWidget;
    child->setLeftBar(bar);
    main.show();
    child->show();
    child->showLeftBar(true);
    // The targets run from the innermost to the outermost: display, child frame, main frame.
    zt::ui::StaticRouter router({display, child, &main});

    EXPECT_TRUE(router.execute(ztviewcmd::LeftBar));
    EXPECT_FALSE(child->isLeftBarVisible());
    EXPECT_TRUE(router.execute(ztviewcmd::LeftBar));
    EXPECT_TRUE(child->isLeftBarVisible());
    // No status bar in this frame: the command is disabled rather than doing nothing.
    EXPECT_FALSE(router.execute(ztviewcmd::StatusBar));

    EXPECT_TRUE(router.execute(ztviewcmd::FullScreen));
    EXPECT_TRUE(main.full);
    EXPECT_TRUE(child->isMaximized());
    EXPECT_TRUE(router.execute(ztviewcmd::FullScreen));
    EXPECT_FALSE(main.full);

    EXPECT_EQ(display->GetDisplayName(), "YT1");
    child->setFrameTitle("Board:YT1");
    EXPECT_EQ(display->GetTitle(), "Board:YT1");
    EXPECT_EQ(ZTChildFrm::FormatDisplayName(3), "YT3");

    // Another window stays, so there is something to tile once this one is gone.
    auto* other = new ZTChildFrm(&main);
    other->attachView(new MarkerView);
    other->show();
    // The tiling command need not arrive before this returns, so the flag is awaited by pumping.
    child->destroyFrame();
    // The display let go of its board traces before it left the system.
    EXPECT_EQ(system->GetShownBoardTraceCount(), 0);
    EXPECT_TRUE(PumpUntil([&] { return tiled; }));
    zt::ui::setMainWindowHandle({});
}

TEST(DisplayTemplate, FileNewMakesAPaintingDisplayOfTheSystem)
{
    zt::ui::Application app;
    zt::ui::MainFrame main;
    app.setMainFrame(&main);
    auto* tmpl = app.addDocTemplate(std::make_unique<zt::ui::DocTemplate>(
        "Zentrav", [] { return new ZTSystem(); },
        [&](zt::ui::Document&, zt::ui::Frame*) -> zt::ui::Frame* { return new ZTChildFrm(&main); },
        [](zt::ui::Document&, zt::ui::Frame&) -> zt::ui::View* { return new ZTDisplay(); }));
    main.resize(800, 600);
    main.show();
    auto* system = dynamic_cast<ZTSystem*>(app.onFileNew());
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->views().size(), 1u);
    auto* display = dynamic_cast<ZTDisplay*>(system->views()[0]);
    ASSERT_NE(display, nullptr);
    // The new display shows 50 microseconds with time zero in the middle, hence a left edge at
    // -25.
    EXPECT_NEAR(display->GetVisibleSpan(), 50e-6, 1e-10);
    EXPECT_NEAR(display->GetLeftTime(), -25e-6, 1e-10);

    auto* channel = new ZTChannel();
    channel->SetNumber(1);
    ASSERT_TRUE(system->AddChannel(channel, ZTSystem::kFirstDisplay, true));
    ZTTrace* trace = display->FindTrace(channel);
    ASSERT_NE(trace, nullptr);
    EXPECT_TRUE(trace->IsVisible());

    // Read before invalidate(), so that only a paint after this point ends the wait.
    const int before = display->paintCount();
    display->invalidate();


    EXPECT_TRUE(PumpUntil([&] { return display->paintCount() > before; }));
    EXPECT_GT(display->GetPlotWidthPx(), 0);
    // Closes the document while the application and main frame still exist; the system and display
    // pointers must not be used after this.
    tmpl->closeAllDocuments();
}

} // namespace
