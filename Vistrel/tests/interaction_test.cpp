// The control driven as a user drives it, offscreen: the strip's buttons and scroll bar, the wheel,
// the mouse modes, dragging the measurement cursors, and the context menus' commands.
#include "fixture.h"

#include "resources.h"
#include "ui/menu.h"
#include "uicore/recording_ui.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <functional>
#include <memory>

namespace zt::vistrel::testing {
namespace {

constexpr int W = 400, H = 200;
// With 513 samples one step is 5e6 / 513, about 9746.6 Hz.
constexpr double kFinish = 5e6;
constexpr int kSize = 513;
// Puts the tone at 205 * 5e6 / 513, about 1998051 Hz, which is still in view after one zoom in.
constexpr int kToneSample = 205;

// A shown 400 x 200 control with one red graphic over 0 .. 5e6 Hz of 513 samples: -90 dB with a
// 0 dB tone at one sample.
struct Shown : Control {
    QWidget host;
    QWidget* w = nullptr;
    ComPtr<IVornGraphic> g;
    ComPtr<EventSink> sink = EventSink::create();
    std::uint32_t cookie = 0;
    // Stands in for the real user interface services: it records beeps and colour dialogs and
    // gives the scripted answers.
    zt::ui::RecordingUiServices ui;

    // The control is sized, shown and painted before any input, since the tests turn pixels into
    // frequencies with the plot rectangle of the last layout.
    explicit Shown(bool withGraphic = true)
    {
        EXPECT_EQ(ctrl->CreateControlWindow(&host, &w), S_OK);
        driver.put(dispid::BackColor, std::int32_t(kBlack));
        driver.put(dispid::GridColor, std::int32_t(kGreen));
        if (withGraphic)
            graphics()->Add(curveBuffer(kSize, 0.0, kFinish, -100.0, 0.0,
                                        [](std::int32_t i) { return i == kToneSample ? 0.0 : -90.0; }, kRed)
                                .get(),
                            g.put());
        host.resize(W, H);
        w->resize(W, H);
        host.show();
        QApplication::processEvents();
        w->repaint();
        // Connected after the first paint, so the tests count label updates from zero.
        EXPECT_EQ(zt::com::advise(disp.get(), DIID__DVistrelEvents, sink.get(), &cookie), S_OK);
    }
    // Runs before the Control base releases the object, so disp is still there to disconnect from.
    ~Shown() { zt::com::unadvise(disp.get(), DIID__DVistrelEvents, cookie); }

    // Both values start at -7, which no test uses as a bound, so a getter that writes nothing
    // stands out.
    std::pair<double, double> window()
    {
        double s = -7, f = -7;
        graphics()->get_Start(&s);
        graphics()->get_Finish(&f);
        return {s, f};
    }
    void setWindow(double s, double f)
    {
        graphics()->put_Start(s);
        graphics()->put_Finish(f);
        // Paints at once, so the next input meets a control laid out for the new window.
        w->repaint();
    }
    // The frequency at pixel x of the plot.
    double frequencyAt(int x)
    {
        const RECT p = ctrl->plotRect();
        auto [s, f] = window();
        // Linear across the plot: for a plot from pixel 50 to 350 showing 0 .. 5e6 Hz, pixel 200
        // gives 150 / 300 * 5e6 = 2.5e6 Hz. Call it before an action that changes the window, as
        // it uses the current one.
        return s + double(x - p.left) / (p.right - p.left) * (f - s);
    }
    int labelUpdates() const { return sink->count(dispid::HorizontalLabelUpdate); }
    int beeps() const { return int(ui.callsOf(zt::ui::RecordedCall::Kind::Beep).size()); }
    QImage render() { return w->grab().toImage(); }
};

// Compares both ends to 1e-6 Hz. The do-while makes it a single statement, and c is evaluated only
// once.
#define EXPECT_WINDOW(c, s, f)                                   \
    do {                                                         \
        auto [ws_, wf_] = (c).window();                          \
        EXPECT_NEAR(ws_, (s), 1e-6);                             \
        EXPECT_NEAR(wf_, (f), 1e-6);                             \
    } while (0)

// Input as the platform delivers it to the widget.
void mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
    // sendEvent delivers before it returns, so a test can check the result on its next line.
    QApplication::sendEvent(w, &e);
}
// The buttons down between press and release, which move passes on so that it counts as a drag. Qt
// reports the pressed button as held during the press and no longer during the release.
Qt::MouseButtons g_held;
void press(QWidget* w, QPoint p)
{
    g_held = Qt::LeftButton;
    mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, g_held);
}
void move(QWidget* w, QPoint p) { mouse(w, QEvent::MouseMove, p, Qt::NoButton, g_held); }
void release(QWidget* w, QPoint p)
{
    g_held = Qt::NoButton;
    mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, g_held);
}
void clickAt(QWidget* w, QPoint p)
{
    press(w, p);
    release(w, p);
}
void click(QToolButton* b)
{
    // Both halves of the click land inside the button; a release outside would not count as a
    // click.
    const QPoint centre = b->rect().center();
    press(b, centre);
    release(b, centre);
}
void key(QWidget* w, Qt::Key k)
{
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
    QApplication::sendEvent(w, &up);
}

// Cursors made from pixmaps all report the same bitmap shape, so the image and the hot spot have
// to be compared as well.
bool sameShape(const QCursor& a, const QCursor& b)
{
    return a.shape() == b.shape() && a.pixmap().toImage() == b.pixmap().toImage() && a.hotSpot() == b.hotSpot();
}

// ---- Strip zoom ---------------------------------------------------------------------------------

TEST(Interaction, StripButtonsZoomInAndOut)
{
    Shown c;
    EXPECT_WINDOW(c, 0.0, kFinish);
    EXPECT_EQ(c->strip()->button(0)->property("ztChildId").toInt(), kStripZoomInId);
    click(c->strip()->button(0));
    // Zooming in halves the width around the centre: 5e6 Hz centred on 2.5e6 becomes 2.5e6 Hz,
    // from 1.25e6 to 3.75e6.
    EXPECT_WINDOW(c, 1.25e6, 3.75e6);
    EXPECT_EQ(c.labelUpdates(), 1);
    EXPECT_FALSE(c->isBackgroundDirty()); // marked and repainted at once
    click(c->strip()->button(1));
    // Doubling 2.5e6 Hz around the same centre gives exactly the range of the data again.
    EXPECT_WINDOW(c, 0.0, kFinish);
    EXPECT_EQ(c.labelUpdates(), 2);
    EXPECT_EQ(c.beeps(), 0);
}

TEST(Interaction, ZoomInBelowFiveBinsBeepsAndKeepsTheWindow)
{
    Shown c;
    // 5e6 / 2^7 = 39062 Hz is already below five steps (48733 Hz); six zooms leave 78125 Hz.
    for (int i = 0; i < 7; ++i)
        click(c->strip()->button(0));
    // The limit applies to the width before the zoom. The seventh click starts from 78125 Hz,
    // above 48733, and goes through to 39062.5; only the eighth starts below the limit.
    EXPECT_EQ(c.beeps(), 0);
    const auto before = c.window();
    EXPECT_NEAR(before.second - before.first, kFinish / 128, 1e-6);
    click(c->strip()->button(0));
    ASSERT_EQ(c.beeps(), 1);
    EXPECT_EQ(c.ui.callsOf(zt::ui::RecordedCall::Kind::Beep)[0].value, 1000u);
    EXPECT_EQ(c.window(), before);
    // Seven zooms and the refused one each give a label update.
    EXPECT_EQ(c.labelUpdates(), 8); // the common ending still runs
}

TEST(Interaction, NarrowDataFillTheWindowAndZoomOutOnlyRealigns)
{
    Shown c;
    // The data take the middle quarter of a 2e7 Hz window.
    c.setWindow(-7.5e6, 12.5e6);
    // Plain halving would give -2.5e6 .. 7.5e6, still wider than the data, so the click goes
    // straight to the data's own range.
    click(c->strip()->button(0));
    EXPECT_WINDOW(c, 0.0, kFinish);

    // 1e7 Hz is already twice the width of the data, so zooming out does not widen it to 2e7.
    c.setWindow(-2.5e6, 7.5e6);
    click(c->strip()->button(1));
    EXPECT_WINDOW(c, 0.0, 1e7); // same width, 0 Hz at the left edge
}

TEST(Interaction, EmptyBufferGivesNoZoomAndNoBrokenWindow)
{
    // Built without the usual graphic, so the empty buffer is the only one in the container.
    Shown c(false);
    ComPtr<IVornBuffer> b;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, b.putVoid()), S_OK);
    b->put_Start(0.0);
    b->put_Finish(kFinish);
    std::int64_t size = -1;
    b->get_Size(&size);
    ASSERT_EQ(size, 0);
    ASSERT_EQ(c.graphics()->Add(b.get(), c.g.put()), S_OK);
    c.w->repaint();
    const auto before = c.window();
    // In, out and in again. With no samples, a step worked out as 5e6 / 0 would be infinite and
    // could end up in the window, so both ends are checked after each click.
    for (QToolButton* button : {c->strip()->button(0), c->strip()->button(1), c->strip()->button(0)}) {
        click(button);
        auto [s, f] = c.window();
        EXPECT_TRUE(std::isfinite(s) && std::isfinite(f)) << s << " " << f;
    }
    c->zoomToBand(100, 200);
    // Covers the three clicks as well as the band, since before was taken ahead of them all.
    EXPECT_EQ(c.window(), before);
    EXPECT_EQ(c.beeps(), 0);
}

TEST(Interaction, RenderAfterZoomShowsTheToneWherePredicted)
{
    Shown c;
    click(c->strip()->button(0));
    const QImage img = c.render();
    const RECT p = c->plotRect();
    // The column reaching highest in the trace's colour.
    int best = -1, bestY = H;
    for (int x = p.left; x < p.right; ++x)
        for (int y = p.top; y < bestY; ++y)
            if (gdi::fromQColor(img.pixelColor(x, y)) == kRed) {
                best = x, bestY = y;
                break;
            }
    ASSERT_GE(best, 0);
    const double f = kToneSample * kFinish / kSize;
    auto [s, e] = c.window();
    // The tone lies (1998051 - 1.25e6) / 2.5e6 = 0.299 of the way across, so in a plot 300 pixels
    // wide it is about 90 pixels from the left edge.
    const double predicted = p.left + (f - s) / (e - s) * (p.right - p.left);
    EXPECT_NEAR(best, predicted, 1.0);
}

TEST(Interaction, WithoutAContainerNothingZoomsAndNothingFires)
{
    // Declared before the control, so the control's references go first and the parent widget
    // last.
    QWidget host;
    // A plain Control, whose graphics() helper the test must not call: that helper expects
    // get_Graphics to deliver a container.
    Control c;
    QWidget* w = nullptr;
    ASSERT_EQ(c->CreateControlWindow(&host, &w), S_OK);
    ComPtr<EventSink> sink = EventSink::create();
    std::uint32_t cookie = 0;
    ASSERT_EQ(zt::com::advise(c.disp.get(), DIID__DVistrelEvents, sink.get(), &cookie), S_OK);
    host.resize(W, H);
    w->resize(W, H);
    host.show();
    QApplication::processEvents();
    click(c->strip()->button(0));
    click(c->strip()->button(1));
    c->strip()->scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    c.driver.put(dispid::MouseMode, std::int16_t(ModeZoom));
    press(w, QPoint(100, 80));
    release(w, QPoint(200, 80));
    // The mode still ends with the release, though there was nothing to zoom.
    EXPECT_EQ(c->mouseMode(), ModeNormal);
    c.driver.put(dispid::MouseMode, std::int16_t(ModeDragScreen));
    clickAt(w, QPoint(100, 80));
    EXPECT_EQ(c->mouseMode(), ModeNormal);
    EXPECT_EQ(sink->count(dispid::HorizontalLabelUpdate), 0);
    // This calls the class's own method through the arrow, not the fixture's helper, so it looks
    // at the container without asking for one.
    EXPECT_EQ(c->graphics(), nullptr) << "zooming creates no container";
    zt::com::unadvise(c.disp.get(), DIID__DVistrelEvents, cookie);
}

// ---- Mouse modes --------------------------------------------------------------------------------

TEST(Interaction, ZoomBandDraggedAndReleased)
{
    Shown c;
    c.driver.put(dispid::MouseMode, std::int16_t(ModeZoom));
    EXPECT_TRUE(sameShape(c.w->cursor(), mouseCursor(201)));
    // Taken before the press as the reference for what the band changes.
    const QImage plain = c.render();
    // Both frequencies are read now because the release changes the window they are measured in.
    const double f100 = c.frequencyAt(100), f200 = c.frequencyAt(200);
    press(c.w, QPoint(100, 80));
    EXPECT_EQ(c->mouseState(), 1);
    move(c.w, QPoint(170, 80));
    const QImage band = c.render();
    int changed = 0;
    for (int y = 0; y < H; ++y)
        changed += band.pixel(100, y) != plain.pixel(100, y);
    EXPECT_GT(changed, 20); // the band's edge runs down the column of the press
    // Halfway between the edges at 100 and 170 the picture is unchanged: the band is an outline,
    // not a filled area.
    EXPECT_EQ(band.pixel(135, 80), plain.pixel(135, 80));
    release(c.w, QPoint(200, 80));
    // The band ends where the button is released, at 200, and not at the last move to 170.
    EXPECT_WINDOW(c, f100, f200);
    EXPECT_EQ(c.labelUpdates(), 1);
    // Zoom mode lasts for one band; the mode, the state and the pointer all go back.
    EXPECT_EQ(c->mouseMode(), ModeNormal);
    EXPECT_EQ(c->mouseState(), 0);
    EXPECT_EQ(c.w->cursor().shape(), Qt::ArrowCursor);
}

TEST(Interaction, NarrowBandZoomsByTwoAroundItsCentre)
{
    Shown c;
    // 204 is the middle of the 8 pixel band from 200 to 208, read before the window changes.
    const double centre = c.frequencyAt(204);
    c.driver.put(dispid::MouseMode, std::int16_t(ModeZoom));
    press(c.w, QPoint(200, 80));
    release(c.w, QPoint(208, 80));
    auto [s, f] = c.window();
    // A band this narrow is not used as the new window. It would show only a sliver, whereas here
    // the width goes from 5e6 to 2.5e6 Hz.
    EXPECT_NEAR(f - s, kFinish / 2, 1e-6);
    EXPECT_NEAR((s + f) / 2, centre, 1e-6);
}

TEST(Interaction, DragScreenClicksHalveTheDetailUntilAllIsShown)
{
    Shown c;
    click(c->strip()->button(0));
    click(c->strip()->button(0)); // 1.25e6 Hz wide
    c.driver.put(dispid::MouseMode, std::int16_t(ModeDragScreen));
    EXPECT_TRUE(sameShape(c.w->cursor(), mouseCursor(202)));
    // The window is now 1.875e6 .. 3.125e6, so doubling it around any frequency in view stays
    // between 0.625e6 and 4.375e6, and the ends of the data cannot shift the centre.
    const double f = c.frequencyAt(150);
    clickAt(c.w, QPoint(150, 80));
    auto [s, e] = c.window();
    EXPECT_NEAR(e - s, 2.5e6, 1e-6);
    EXPECT_NEAR((s + e) / 2, f, 1e-6);
    EXPECT_EQ(c->mouseMode(), ModeDragScreen); // more to show
    clickAt(c.w, QPoint(150, 80));
    // Doubling 2.5e6 Hz reaches the full width of the data, so the whole range is shown and the
    // mode ends by itself.
    EXPECT_WINDOW(c, 0.0, kFinish);
    EXPECT_EQ(c->mouseMode(), ModeNormal);
    EXPECT_EQ(c.w->cursor().shape(), Qt::ArrowCursor);
}

TEST(Interaction, WheelTowardsTheUserZoomsIn)
{
    Shown c;
    // 120 is one notch of a standard wheel, and negative values turn towards the user.
    auto wheel = [&](int dy) {
        QWheelEvent e(QPointF(200, 80), c.w->mapToGlobal(QPointF(200, 80)), QPoint(), QPoint(0, dy), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        // Cleared first, so that isAccepted afterwards tells whether the control took the event.
        e.setAccepted(false);
        QApplication::sendEvent(c.w, &e);
        return e.isAccepted();
    };
    EXPECT_TRUE(wheel(-120));
    // One notch gives the same window as one click on the zoom-in button.
    EXPECT_WINDOW(c, 1.25e6, 3.75e6);
    EXPECT_TRUE(wheel(120));
    EXPECT_WINDOW(c, 0.0, kFinish);
    EXPECT_EQ(c.labelUpdates(), 2);
}

TEST(Interaction, LeavingResetsTheMode)
{
    Shown c;
    c.driver.put(dispid::MouseMode, std::int16_t(ModeZoom));
    move(c.w, QPoint(100, 80));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(c.w, &leave);
    EXPECT_EQ(c->mouseMode(), ModeNormal);
    EXPECT_EQ(c.w->cursor().shape(), Qt::ArrowCursor);
    // A cursor menu's state outlives the leave.
    c->setMouseState(3);
    QApplication::sendEvent(c.w, &leave);
    EXPECT_EQ(c->mouseState(), 3);
}

TEST(Interaction, ControlNarrowerThanItsMarginsIgnoresBandsAndClicks)
{
    Shown c;
    // At 40 pixels the margins leave no plot, so there is no width to divide by when a pixel is
    // turned into a frequency.
    c.w->resize(40, H);
    c.w->repaint();
    const auto before = c.window();
    c.driver.put(dispid::MouseMode, std::int16_t(ModeZoom));
    press(c.w, QPoint(5, 80));
    release(c.w, QPoint(30, 80));
    EXPECT_EQ(c.window(), before);
    // The press and release are ignored as a band, yet mode and state are still reset.
    EXPECT_EQ(c->mouseMode(), ModeNormal);
    EXPECT_EQ(c->mouseState(), 0);
    click(c->strip()->button(0)); // zoomed narrower than the data: the click has something to show
    const auto zoomed = c.window();
    c.driver.put(dispid::MouseMode, std::int16_t(ModeDragScreen));
    clickAt(c.w, QPoint(20, 80));
    EXPECT_EQ(c.window(), zoomed);
    // With more data to show the mode would normally stay on after one click; without a plot it
    // ends.
    EXPECT_EQ(c->mouseMode(), ModeNormal);
}

// ---- Scrolling ----------------------------------------------------------------------------------

TEST(Interaction, ScrollBarActionsMoveTheWindow)
{
    Shown c;
    QScrollBar* bar = c->strip()->scrollBar();
    ASSERT_EQ(bar->property("ztChildId").toInt(), kStripScrollId);
    click(c->strip()->button(0)); // [1.25e6, 3.75e6]
    const double span = 2.5e6;
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    // At the maximum the window's right edge meets the end of the data, not its left edge.
    EXPECT_WINDOW(c, kFinish - span, kFinish);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_WINDOW(c, 0.0, span);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // A single step is a tenth of the window: 0.25e6 Hz, giving 0.25e6 .. 2.75e6.
    EXPECT_WINDOW(c, span / 10, span + span / 10);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_WINDOW(c, 0.0, span);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    // A page is one full window, here 2.5e6 .. 5e6, which ends exactly with the data.
    EXPECT_WINDOW(c, span, 2 * span);
    const int updates = c.labelUpdates();
    // One update from the zoom click and one from each of the five scroll actions.
    EXPECT_EQ(updates, 6);
    // The bar's own move does not stick: the repaint put it back where the window is.
    EXPECT_EQ(bar->value(), -4);
    // Slider released: nothing moves, nothing fires.
    QMetaObject::invokeMethod(bar, "actionTriggered", Q_ARG(int, QAbstractSlider::SliderNoAction));
    EXPECT_WINDOW(c, span, 2 * span);
    EXPECT_EQ(c.labelUpdates(), updates);
}

TEST(Interaction, DeepZoomStillScrollsToBothEnds)
{
    Shown c;
    c.driver.put(dispid::HorStep, 0.001); // a page of 1000
    for (int i = 0; i < 7; ++i)
        click(c->strip()->button(0));
    const auto [s0, f0] = c.window();
    const double span = f0 - s0;
    QScrollBar* bar = c->strip()->scrollBar();
    // Seven zooms leave 1/128 of the data in view. With 1000 steps to a page the bar needs roughly
    // 127000 steps, more than a signed 16-bit position can hold.
    EXPECT_GT(bar->maximum(), 32767);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_WINDOW(c, kFinish - span, kFinish);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_WINDOW(c, 0.0, span);
}

TEST(Interaction, VerticalStripZoomsTheLevelsWithoutEvents)
{
    Shown c;
    QWidget side;
    // A second strip on the same control. It is declared after its parent and so destroyed first,
    // which takes it off the parent's list of children before the parent deletes them.
    VistrelBar strip(*c.ctrl, &side, Qt::Vertical);
    strip.setGeometry(0, 0, 16, 200);
    side.show();
    EXPECT_EQ(strip.button(0)->geometry(), QRect(0, 0, 16, 25));
    EXPECT_EQ(strip.button(1)->geometry(), QRect(0, 25, 16, 25));
    // The two buttons take 25 rows each, which leaves 150 of the 200 for the scroll bar.
    EXPECT_EQ(strip.scrollBar()->geometry(), QRect(0, 50, 16, 150));
    EXPECT_EQ(strip.scrollBar()->orientation(), Qt::Vertical);
    EXPECT_EQ(strip.scrollBar()->property("ztChildId").toInt(), kStripVertScrollId);
    c.sink->events.clear();
    click(strip.button(0));
    double mn = 0, mx = 0;
    c.graphics()->get_Min(&mn);
    c.graphics()->get_Max(&mx);
    // The levels zoom like the frequencies: 100 dB around -50 becomes 50 dB, from -75 to -25.
    EXPECT_NEAR(mn, -75.0, 1e-9);
    EXPECT_NEAR(mx, -25.0, 1e-9);
    click(strip.button(1));
    c.graphics()->get_Min(&mn);
    c.graphics()->get_Max(&mx);
    EXPECT_NEAR(mn, -100.0, 1e-9);
    EXPECT_NEAR(mx, 0.0, 1e-9);
    EXPECT_TRUE(c.sink->events.empty());
    EXPECT_WINDOW(c, 0.0, kFinish); // the horizontal window is not touched
}

// ---- Cursors ------------------------------------------------------------------------------------

TEST(Interaction, DraggingACursorAndTrackMode)
{
    Shown c;
    ASSERT_EQ(c.driver.call(dispid::EnableCursor, std::int16_t(0), true, static_cast<IDispatch*>(nullptr)), S_OK);
    ASSERT_EQ(c.driver.call(dispid::EnableCursor, std::int16_t(1), true, static_cast<IDispatch*>(nullptr)), S_OK);
    VistrelCursor* c0 = c->cursor(0);
    VistrelCursor* c1 = c->cursor(1);
    const int x0 = c0->pixelX(), x1 = c1->pixelX();
    ASSERT_NEAR(x0, W / 3, 1);

    // Over a cursor the shape says it can be moved.
    move(c.w, QPoint(x0 + 3, 80));
    EXPECT_TRUE(sameShape(c.w->cursor(), mouseCursor(211)));
    // 3 pixels away still counts as over the cursor; 20 pixels away does not.
    move(c.w, QPoint(x0 + 20, 80));
    EXPECT_EQ(c.w->cursor().shape(), Qt::ArrowCursor);

    press(c.w, QPoint(x0 + 3, 80));
    EXPECT_EQ(c->mouseState(), 27);
    EXPECT_EQ(c->draggedCursor(), 0);
    c.sink->events.clear();
    // The press was 3 pixels beside the line, but the cursor moves to the pointer itself, so the
    // target is x0 + 33 and not x0 + 30.
    const double expected = c.frequencyAt(x0 + 33);
    move(c.w, QPoint(x0 + 33, 80));
    EXPECT_NEAR(c0->position(), expected, 1e-6);
    EXPECT_EQ(c0->rawPixelX(), x0 + 33);
    EXPECT_GT(c.sink->count(dispid::CursorPositionChanged, 0), 0);
    release(c.w, QPoint(x0 + 33, 80));
    EXPECT_EQ(c->mouseState(), 0);
    const double p1 = c1->position();
    // The count runs from the clear before the move, so move and release together caused a single
    // paint.
    EXPECT_EQ(c.sink->count(dispid::CursorPositionChanged, 1), 1); // repainted, not moved

    // Track mode: cursor 1 follows by the same number of pixels.
    ASSERT_EQ(c.driver.call(dispid::EnableTrackMode, true), S_OK);
    const int from = c0->pixelX();
    const int other = c1->pixelX();
    ASSERT_NEAR(other, x1, 1);
    // Pressed exactly on the line, so the pointer's 30 pixels are also the distance cursor 0
    // moves.
    press(c.w, QPoint(from, 80));
    c.sink->events.clear();
    move(c.w, QPoint(from + 30, 80));
    EXPECT_NEAR(c0->position(), c.frequencyAt(from + 30), 1e-6);
    // Cursor 1 keeps its own distance: it goes from other to other + 30, not to the pointer.
    EXPECT_NEAR(c1->position(), c.frequencyAt(other + 30), 1e-6);
    EXPECT_GT(c1->position(), p1);
    EXPECT_GT(c.sink->count(dispid::CursorPositionChanged, 0), 0);
    EXPECT_GT(c.sink->count(dispid::CursorPositionChanged, 1), 0);

    // Into the right margin: the cursor stays.
    const double kept = c0->position();
    // Pixel 395 lies right of the plot, where there is no frequency to take.
    move(c.w, QPoint(W - 5, 80));
    EXPECT_EQ(c0->position(), kept);
    release(c.w, QPoint(W - 5, 80));
    // A release outside the plot still ends the drag.
    EXPECT_EQ(c->mouseState(), 0);

    // A press beside every cursor drags nothing.
    press(c.w, QPoint(c->plotRect().left + 2, 80));
    EXPECT_EQ(c->mouseState(), 0);
    // -1 stands for no cursor being dragged.
    EXPECT_EQ(c->draggedCursor(), -1);
    release(c.w, QPoint(c->plotRect().left + 2, 80));
}

// ---- Menus --------------------------------------------------------------------------------------

struct TwoGraphics : Shown {
    // The inherited g stays null here, because the base is built without its own graphic.
    ComPtr<IVornGraphic> g1, g2;
    TwoGraphics() : Shown(false)
    {
        graphics()->Add(flat(-20, kBlue).get(), g1.put());
        graphics()->Add(flat(-50, kRed).get(), g2.put());
        g1->put_Visible(0);
        // The menu shows this name as the item's text.
        g2->put_Name(Bstr(u"Second").get());
        w->repaint();
    }
    // A cursor without a graphic gives null here and S_FALSE in h, when the caller asks for it.
    ComPtr<IVornGraphic> cursorGraphic(int i, HRESULT* h = nullptr)
    {
        ComPtr<IVornGraphic> g;
        HRESULT r = ctrl->cursor(i)->get_Graphic(g.put());
        if (h)
            *h = r;
        return g;
    }
};

TEST(Interaction, CursorMenuListsVisibleGraphicsAndAttaches)
{
    TwoGraphics c;
    // Built without a parent, so the unique_ptr owns the menu.
    std::unique_ptr<QMenu> menu(c->buildCursorMenu(0, nullptr));
    ASSERT_TRUE(menu);
    ASSERT_EQ(zt::ui::menuItemCount(menu.get()), 4);
    EXPECT_EQ(zt::ui::menuItemText(menu.get(), 0), "None");
    EXPECT_EQ(zt::ui::menuItemText(menu.get(), 1), "Second");
    // The command id is 109 plus the graphic's place in the container, counting hidden ones. So
    // the second graphic has 110 even though it is the first one listed.
    EXPECT_EQ(zt::ui::menuItemId(menu.get(), 1), 110u);
    EXPECT_EQ(zt::ui::menuItemId(menu.get(), 2), 0u); // separator
    EXPECT_EQ(zt::ui::menuItemText(menu.get(), 3), "Hide");
    EXPECT_TRUE(zt::ui::findMenuAction(menu.get(), zt::ui::CommandId{kCmdCursorNone})->isChecked());
    EXPECT_FALSE(zt::ui::findMenuAction(menu.get(), zt::ui::CommandId{110})->isChecked());
    // Building the menu also notes which cursor it is for, and onMenuCommand acts on that cursor.
    // Build the menu before sending its command.
    EXPECT_EQ(c->menuCursor(), 0);

    EXPECT_TRUE(c->onMenuCommand(110));
    EXPECT_TRUE(zt::com::sameObject(c.cursorGraphic(0).get(), c.g2.get()));
    // The check marks are set when a menu is built, so a new one is needed to see the change.
    menu.reset(c->buildCursorMenu(0, nullptr));
    EXPECT_FALSE(zt::ui::findMenuAction(menu.get(), zt::ui::CommandId{kCmdCursorNone})->isChecked());
    EXPECT_TRUE(zt::ui::findMenuAction(menu.get(), zt::ui::CommandId{110})->isChecked());
    // The hidden graphic is not offered and not taken.
    EXPECT_TRUE(c->onMenuCommand(109));
    EXPECT_TRUE(zt::com::sameObject(c.cursorGraphic(0).get(), c.g2.get()));

    HRESULT h = S_OK;
    // Set by hand as if the menu had been opened by a right click; the command has to clear it.
    c->setMouseState(3);
    EXPECT_TRUE(c->onMenuCommand(kCmdCursorNone));
    EXPECT_EQ(c.cursorGraphic(0, &h), nullptr);
    EXPECT_EQ(h, S_FALSE);
    EXPECT_EQ(c->mouseState(), 0);
}

TEST(Interaction, HideFromTheMenuEndsTrackMode)
{
    TwoGraphics c;
    c.driver.call(dispid::EnableCursor, std::int16_t(0), true, static_cast<IDispatch*>(nullptr));
    c.driver.call(dispid::EnableCursor, std::int16_t(1), true, static_cast<IDispatch*>(nullptr));
    c.driver.call(dispid::EnableTrackMode, true);
    ASSERT_TRUE(c->trackMode());
    // Built for cursor 1, so the Hide command below applies to that cursor and leaves cursor 0
    // visible.
    std::unique_ptr<QMenu> menu(c->buildCursorMenu(1, nullptr));
    EXPECT_TRUE(c->onMenuCommand(kCmdCursorHide));
    EXPECT_FALSE(c->cursor(1)->visible());
    EXPECT_TRUE(c->cursor(0)->visible());
    EXPECT_FALSE(c->trackMode());
}

TEST(Interaction, GraphicsPastTheSeventeenthAttachToo)
{
    Shown c(false);
    std::vector<ComPtr<IVornGraphic>> gs(20);
    for (auto& g : gs)
        c.graphics()->Add(flat(-50, kRed).get(), g.put());
    std::unique_ptr<QMenu> menu(c->buildCursorMenu(0, nullptr));
    // Twenty graphics plus None, the separator and Hide.
    EXPECT_EQ(zt::ui::menuItemCount(menu.get()), 23);
    // None takes position 0, so position 19 is the graphic at index 18, with id 109 + 18 = 127.
    EXPECT_EQ(zt::ui::menuItemId(menu.get(), 19), 127u);
    EXPECT_TRUE(c->onMenuCommand(127));
    ComPtr<IVornGraphic> g;
    c->cursor(0)->get_Graphic(g.put());
    EXPECT_TRUE(zt::com::sameObject(g.get(), gs[18].get()));
    // 108 lies just below the first graphic's id. False means the id is not a cursor command at
    // all, unlike 109 for a hidden graphic, which returns true and changes nothing.
    EXPECT_FALSE(c->onMenuCommand(108)); // no menu offers it
}

TEST(Interaction, GridMenuTogglesTheGridAndChoosesColours)
{
    Shown c;
    std::unique_ptr<QMenu> menu(c->buildGridMenu(nullptr));
    ASSERT_EQ(zt::ui::menuItemCount(menu.get()), 3);
    EXPECT_TRUE(zt::ui::findMenuAction(menu.get(), zt::ui::CommandId{kCmdGrid})->isChecked());
    const RECT plot = c->plotRect();
    // Renders afresh on each call, so the count follows the latest command.
    auto gridPixels = [&](COLORREF colour) {
        const QImage img = c.render();
        int n = 0;
        for (int y = plot.top; y < plot.bottom; ++y)
            for (int x = plot.left; x < plot.right; ++x)
                n += gdi::fromQColor(img.pixelColor(x, y)) == colour;
        return n;
    };
    EXPECT_GT(gridPixels(kGreen), 100);
    EXPECT_TRUE(c->onMenuCommand(kCmdGrid));
    // Starts as the opposite of the expected answer, so the getter must really write it.
    bool visible = true;
    c->get_GridVisible(&visible);
    EXPECT_FALSE(visible);
    EXPECT_EQ(gridPixels(kGreen), 0);
    menu.reset(c->buildGridMenu(nullptr));
    EXPECT_FALSE(zt::ui::findMenuAction(menu.get(), zt::ui::CommandId{kCmdGrid})->isChecked());
    EXPECT_TRUE(c->onMenuCommand(kCmdGrid));
    EXPECT_GT(gridPixels(kGreen), 100);

    // The answer has to be queued before the command, which asks for the colour while it runs.
    c.ui.answerColor(0x000000FF);
    EXPECT_TRUE(c->onMenuCommand(kCmdGridColor));
    std::uint32_t colour = 0;
    c->get_GridColor(&colour);
    EXPECT_EQ(colour, 0x000000FFu);
    // The dialog is opened on the grid's current colour, the green that the fixture set.
    EXPECT_EQ(c.ui.callsOf(zt::ui::RecordedCall::Kind::ChooseColor).back().value, kGreen);
    EXPECT_GT(gridPixels(kRed), 100);
    // An empty answer is a cancelled dialog, and the colour chosen before must stay.
    c.ui.answerColor(std::nullopt);
    EXPECT_TRUE(c->onMenuCommand(kCmdGridColor));
    c->get_GridColor(&colour);
    EXPECT_EQ(colour, 0x000000FFu);

    c.ui.answerColor(kBlue);
    EXPECT_TRUE(c->onMenuCommand(kCmdBackColor));
    c->get_BackColor(&colour);
    EXPECT_EQ(colour, kBlue);
    // A point a little inside the plot's corner, where neither grid nor trace is expected, so the
    // background shows.
    EXPECT_EQ(gdi::fromQColor(c.render().pixelColor(plot.left + 13, plot.top + 17)), kBlue);
    // Every queued answer was used, so no command skipped its dialog.
    EXPECT_TRUE(c.ui.scriptDone());
}

// A real right click at x: the popup that opens is read ("text*" for a checked item, "|" after
// each) and the item with the command id is chosen from it by the keyboard.
std::string rightClickAndChoose(QWidget* w, int x, std::uint32_t id, const std::function<void()>& whileOpen = {})
{
    std::string seen;
    // Queued before the event is sent, because the menu runs its own event loop and sendEvent
    // returns only when it closes. The timer fires inside that loop, while the locals captured by
    // reference still exist.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            return;
        if (whileOpen)
            whileOpen();
        // A separator has no text and adds just its "|", which gives the double bar in the
        // expected string.
        for (QAction* a : popup->actions())
            seen += a->text().toStdString() + (a->isChecked() ? "*" : "") + "|";
        // Return triggers the active item, so the wanted one is made active first.
        popup->setActiveAction(zt::ui::findMenuAction(popup, zt::ui::CommandId{id}));
        key(popup, Qt::Key_Return);
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(x, 80), w->mapToGlobal(QPoint(x, 80)));
    QApplication::sendEvent(w, &e);
    return seen;
}

TEST(Interaction, RightClickOnACursorOpensItsMenu)
{
    TwoGraphics c;
    c.driver.call(dispid::EnableCursor, std::int16_t(0), true, static_cast<IDispatch*>(c.g2.get()));
    // Zoom mode is switched on beforehand to show that opening the menu ends it.
    c.driver.put(dispid::MouseMode, std::int16_t(ModeZoom));
    // Both values start at -1, so the checks fail if the popup never opened.
    int stateWhileOpen = -1;
    std::int16_t modeWhileOpen = -1;
    EXPECT_EQ(rightClickAndChoose(c.w, c->cursor(0)->pixelX(), kCmdCursorHide,
                                  [&] {
                                      stateWhileOpen = c->mouseState();
                                      modeWhileOpen = c->mouseMode();
                                  }),
              "None|Second*||Hide|");
    EXPECT_EQ(stateWhileOpen, 3);
    EXPECT_EQ(modeWhileOpen, ModeNormal);
    EXPECT_EQ(c->menuCursor(), 0);
    EXPECT_FALSE(c->cursor(0)->visible());
    // Choosing an item ends the menu's state 3.
    EXPECT_EQ(c->mouseState(), 0);
}

TEST(Interaction, RightClickBesideTheCursorsOpensTheGridMenu)
{
    Shown c;
    // No cursor is visible, so x = 200 cannot hit one. The "&" marks the shortcut letter and is
    // part of the item's text.
    EXPECT_EQ(rightClickAndChoose(c.w, 200, kCmdGrid), "&Grid*|Grid &Color...|&Background color...|");
    bool visible = true;
    c->get_GridVisible(&visible);
    EXPECT_FALSE(visible);
}

} // namespace
} // namespace zt::vistrel::testing
