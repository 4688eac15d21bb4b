// The decimated deep-memory display on a simulated board whose two channels hold synthetic buffers:
// its zoom windows as drawn, hit-tested, placed by command and mouse and given back when their zoom
// display closes; its time-base limits; the zoom dialog driven by control id; the sample/time
// conversions behind both.
#include "engine/IDirectZentravControl.h"

#include "sim_board.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "model/SettingValue.h"
#include "model/ZTLimitToRange.h"
#include "model/ZTSteppedVariable.h"
#include "ui/controls.h"
#include "uicore/command.h"
#include "uicore/recording_ui.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTZoomDMBDialog.h"

namespace {

using zt::ui::RecordedCall;

constexpr int kWidth = 640;
constexpr int kHeight = 400;
constexpr zt::gdi::COLORREF kBackground = 0x460000;
constexpr zt::gdi::COLORREF kInverse = 0x460000 ^ 0xFFFFFF;
constexpr zt::gdi::COLORREF kGrid = ZTView::kDefaultGridColor;

// A zoom dialog whose record limits the test gives.
class FixedLimitsDialog : public ZTDialogZoomDMBChannels {
public:
    FixedLimitsDialog(ZTDecDisplay* owner, ZTZoomLimits limits) : ZTDialogZoomDMBChannels(owner), limits_(limits) {}

protected:
    ZTZoomLimits ReadLimits() const override { return limits_; }

private:
    ZTZoomLimits limits_;
};

class DeepDisplayTest : public ::testing::Test {
protected:
    static constexpr int kSamples = 1000;
    static constexpr int64_t kTrigger = 500;
    static constexpr int64_t kIntervalPs = 100000; // 100 ns: the record spans -50 us .. +50 us

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(board.Open("[simulator]\npace = manual\n[system 1]\nchannels = 2\n", 2));
        for (int i = 0; i < 2; ++i) {
            storage[i].assign(kSamples, 1000 * (i + 1));
            buffers[i] = board.Give(i, SyntheticInfo(storage[i], kSamples, kTrigger, 1, 1, kIntervalPs));
        }
        dec = new ZTDecDisplay();
        system->addView(dec);
        dec->OnCreate();
        for (int i = 0; i < 2; ++i)
            dec->AddTraceOfChannel(system->GetChannelAt(i), true);
        dec->ResizePlot(kHeight, kWidth, nullptr);
        // 2 s a division over 640 columns: a column is 1/32 s, so pixel times are exact.
        dec->SetTimeBase(2.0f);
        dec->ApplyTimeBase();
        dec->SetLeftTime(1.0);
        system->SetStatusWord(0x1A);
    }

    void TearDown() override
    {
        for (ZTDisplay* d : zooms) {
            d->detachFromDocument();
            delete d;
        }
        zooms.clear();
        dec->detachFromDocument();
        delete dec;
        board.Close();
    }

    // A full display of the system, as a zoom display would be.
    ZTDisplay* OpenZoomDisplay()
    {
        auto* d = new ZTDisplay();
        system->addView(d);
        d->OnCreate();
        d->SetZoomDisplay(true);
        zooms.push_back(d);
        return d;
    }

    void SetWindow(int i, int x1, int x2, ZTDisplay* display)
    {
        ZTZoomWindow& w = dec->GetZoomWindow(i);
        w.start = dec->TimeAt(x1);
        w.end = dec->TimeAt(x2);
        w.trigger = w.start;
        w.display = display;
    }

    // The overlay alone on the background colour.
    QImage Render()
    {
        zt::gdi::Dc dc;
        zt::gdi::Bitmap bitmap;
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, kWidth, kHeight));
        dc.SelectObject(&bitmap);
        zt::gdi::Brush fill(kBackground);
        dc.FillRect(zt::gdi::RECT{0, 0, kWidth, kHeight}, &fill);
        dec->DrawOverlay(&dc);
        dc.DeleteDC();
        return bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    }

    void Mouse(QEvent::Type type, int x, int y)
    {
        QMouseEvent e(type, QPointF(x, y), QPointF(x, y), Qt::LeftButton,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        dec->onMouse(&e);
    }

    int CountIn(const QImage& image, QRect area, zt::gdi::COLORREF c)
    {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += PixelIs(image, x, y, c);
        return n;
    }

    std::vector<std::string> Boxes() const
    {
        std::vector<std::string> texts;
        for (const RecordedCall& c : ui.callsOf(RecordedCall::Kind::MessageBox))
            texts.push_back(c.text);
        return texts;
    }

    int Beeps() const { return static_cast<int>(ui.callsOf(RecordedCall::Kind::Beep).size()); }

    zt::ui::RecordingUiServices ui;
    SimBoardSystem board;
    std::unique_ptr<ZTSystem>& system = board.system;
    ZTDecDisplay* dec = nullptr;
    std::vector<ZTDisplay*> zooms;
    std::vector<int32_t> storage[2];
    std::shared_ptr<SyntheticBuffer> buffers[2];
};

// ---- drawing --------------------------------------------------------------------------------------

TEST_F(DeepDisplayTest, AShownWindowDrawsItsBandAndCentreLineAndInvertsWhenHighlighted)
{
    ZTDisplay* zoom = OpenZoomDisplay();
    SetWindow(0, 100, 200, zoom);
    ASSERT_EQ(dec->ColumnAt(dec->GetZoomWindow(0).start), 100);
    ASSERT_EQ(dec->ColumnAt(dec->GetZoomWindow(0).end), 200);
    const int h = dec->LabelHeight(dec->GetZoomLabel(0));
    ASSERT_GE(h, 10);

    QImage image = Render();
    // The band (100, H - h)-(200, H), right and bottom exclusive.
    for (int x : {100, 120, 199})
        for (int y : {kHeight - h, kHeight - 1})
            EXPECT_TRUE(PixelIs(image, x, y, kGrid) || PixelIs(image, x, y, 0xFFFFFF)) << x << "," << y;
    EXPECT_TRUE(PixelIs(image, 99, kHeight - 1, kBackground));
    EXPECT_TRUE(PixelIs(image, 200, kHeight - 1, kBackground));
    EXPECT_TRUE(PixelIs(image, 120, kHeight - h - 1, kBackground));
    // The centre line, one pixel wide, over the whole height.
    for (int y : {0, 5, kHeight / 2, kHeight - h - 1})
        EXPECT_TRUE(PixelIs(image, 150, y, kGrid)) << y;
    EXPECT_TRUE(PixelIs(image, 149, 5, kBackground));
    EXPECT_TRUE(PixelIs(image, 151, 5, kBackground));

    // The mouse over the centre line highlights the window: background XOR white.
    Mouse(QEvent::MouseMove, 150, 50);
    EXPECT_EQ(dec->GetHighlighted(), 0);
    image = Render();
    EXPECT_TRUE(PixelIs(image, 101, kHeight - 1, kInverse));
    EXPECT_TRUE(PixelIs(image, 150, 5, kInverse));
    // Away from it the highlight goes.
    Mouse(QEvent::MouseMove, 400, 50);
    EXPECT_EQ(dec->GetHighlighted(), -1);
}

TEST_F(DeepDisplayTest, WindowsOffScreenAreListedAtTheirEdgeOnlyWithADisplay)
{
    ZTDisplay* zoom = OpenZoomDisplay();
    // Window 0 wholly to the right with a display; window 1 wholly to the left without one (free).
    SetWindow(0, 700, 800, zoom);
    SetWindow(1, -300, -200, nullptr);
    const QImage image = Render();
    const QRect top(0, 0, kWidth, 30);
    // The right arrow's shaft runs from W - 12 to W - 6 on the first row's middle.
    EXPECT_GT(CountIn(image, QRect(kWidth - 12, 0, 12, 30), kInverse), 6);
    EXPECT_EQ(CountIn(image, QRect(0, 0, 13, 30), kInverse), 0);
    // Nothing of either window is drawn on the plot itself.
    EXPECT_EQ(CountIn(image, QRect(0, kHeight - 12, kWidth - 13, 12), kGrid), 0);
    (void)top;

    // Given a display, the left one is listed too.
    dec->GetZoomWindow(1).display = zoom;
    EXPECT_GT(CountIn(Render(), QRect(0, 0, 13, 30), kInverse), 6);
}

TEST_F(DeepDisplayTest, ALabelWiderThanItsVisiblePartIsLeftOutButItsBandIsNot)
{
    ZTDisplay* zoom = OpenZoomDisplay();
    // Wide enough for "YT1": the label is drawn in white inside the band.
    SetWindow(0, 100, 300, zoom);
    EXPECT_GT(CountIn(Render(), QRect(100, kHeight - 20, 200, 20), 0xFFFFFF), 0);

    // Cut at the left edge with 5 columns left: band yes, label no.
    SetWindow(0, -100, 5, zoom);
    QImage image = Render();
    EXPECT_TRUE(PixelIs(image, 2, kHeight - 1, kGrid));
    EXPECT_EQ(CountIn(image, QRect(0, kHeight - 30, 60, 30), 0xFFFFFF), 0);

    // A label rectangle exactly as wide as the plot, reaching past its left edge.
    SetWindow(0, -10, kWidth - 10, zoom);
    image = Render();
    EXPECT_TRUE(PixelIs(image, 0, kHeight - 1, kGrid) || PixelIs(image, 0, kHeight - 1, 0xFFFFFF));
    EXPECT_GT(CountIn(image, QRect(0, kHeight - 30, kWidth, 30), 0xFFFFFF), 0);
}

TEST_F(DeepDisplayTest, TheTriggerGlyphRisesAboveAWindowThatOverlapsTheView)
{
    // Time 0 lies left of the plot: the glyph sits at column 0, its stem at x = 8.
    QImage image = Render();
    EXPECT_TRUE(PixelIs(image, 8, kHeight - 7, kInverse));
    EXPECT_FALSE(PixelIs(image, 8, kHeight - 22, kInverse));

    SetWindow(0, 100, 200, OpenZoomDisplay());
    image = Render();
    EXPECT_TRUE(PixelIs(image, 8, kHeight - 22, kInverse));
    EXPECT_FALSE(PixelIs(image, 8, kHeight - 7, kInverse));

    // A window that only touches the edge does not count (strict tests).
    ZTZoomWindow& w = dec->GetZoomWindow(0);
    w.start = dec->TimeAt(kWidth);
    w.end = w.start + 1.0;
    image = Render();
    EXPECT_TRUE(PixelIs(image, 8, kHeight - 7, kInverse));
}

// ---- hit tests ------------------------------------------------------------------------------------

TEST_F(DeepDisplayTest, HitTestsFindTheCentreLineAtAnyHeightAndTheBandByItsLabelRows)
{
    SetWindow(2, 100, 200, OpenZoomDisplay());
    const int h = dec->LabelHeight(dec->GetZoomLabel(2));
    const struct {
        int x, y, window;
    } rows[] = {
        {146, 5, 2}, {154, 5, 2}, {150, kHeight / 2, 2}, {145, 5, -1}, {155, 5, -1},
        {120, kHeight - 1, 2}, {120, kHeight - h, 2}, {120, kHeight - h - 1, -1}, {250, kHeight - 1, -1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
        EXPECT_EQ(dec->HitTestZoomWindow(r.x, r.y), r.window);
        EXPECT_EQ(dec->HitTest(r.x, r.y), r.window >= 0 ? 0x3000 + r.window : dec->ZTDisplay::HitTest(r.x, r.y));
    }
}

// ---- time base ------------------------------------------------------------------------------------

TEST_F(DeepDisplayTest, TimeBaseStepsStayBetweenTheFinestUsefulStepAndAQuarterOfTheRecord)
{
    dec->UpdateTimeRange();
    ASSERT_NEAR(dec->GetLatestEnd() - dec->GetEarliestStart(), 100e-6, 1e-9);
    auto tb = [this] { return dec->GetTimeBase(); };
    auto set = [this](float v) {
        dec->SetTimeBase(v);
        dec->ApplyTimeBase();
    };

    // 64 columns a division at 100 ns: the finest is 10 us (6.4 us rounded up to 1-2-5).
    set(2.0f);
    EXPECT_FLOAT_EQ(dec->GetMinimumTimeBase(), 10e-6f);
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 2.0f) << "the live time base is not touched";

    set(10e-6f);
    dec->TimeBaseUp(1); // 20 us: 80 us of a 100 us record
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 20e-6f);
    EXPECT_EQ(Beeps(), 0);
    dec->TimeBaseUp(1); // 50 us would be 200 us
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 20e-6f);
    EXPECT_EQ(Beeps(), 1);
    set(10e-6f);
    dec->TimeBaseDown(1); // below the minimum
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 10e-6f);
    EXPECT_EQ(Beeps(), 2);
    EXPECT_EQ(ui.callsOf(RecordedCall::Kind::Beep).back().value, 1000u);

    // Zoom to a span: a step down when it is allowed (mode 3), none when not (mode 0), the span's
    // own time base when it is coarse enough.
    set(20e-6f);
    EXPECT_EQ(dec->ZoomToSpan(0, 0, 10, 0), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 10e-6f);
    EXPECT_EQ(dec->ZoomToSpan(0, 0, 10, 0), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 10e-6f);
    set(50e-6f);
    EXPECT_EQ(dec->ZoomToSpan(0, 0, 320, 0), 0); // 250 us / 10 -> 25 us -> 50 us
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 50e-6f);

    // Zoom out: refused silently once 8 steps would pass the record.
    set(5e-6f);
    EXPECT_EQ(dec->ZoomOutAt(0, 0), 5);
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 10e-6f);
    const int beeps = Beeps();
    EXPECT_EQ(dec->ZoomOutAt(0, 0), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 10e-6f);
    EXPECT_EQ(Beeps(), beeps);

    // Fitting raises a finer time base to the minimum.
    set(1e-6f);
    dec->FitTimeBase();
    EXPECT_FLOAT_EQ(static_cast<float>(tb()), 10e-6f);
    EXPECT_NEAR(dec->GetVisibleSpan(), 100e-6, 1e-10);

    // Without a shown trace the minimum is a millisecond.
    for (ZTTrace* t : dec->GetTraceList())
        dec->HideTrace(t);
    EXPECT_FLOAT_EQ(dec->GetMinimumTimeBase(), 0.001f);
}

// ---- placing --------------------------------------------------------------------------------------

TEST_F(DeepDisplayTest, DeepMemoryZoomPlacesMovesCancelsAndRefusesAFifthWindow)
{
    auto placingChecked = [this] {
        zt::ui::CmdUI probe(ztdeep::DeepMemoryZoom);
        return dec->runUpdate(probe) && probe.check().value_or(0) == 1;
    };
    system->SetStatusWord(0);
    dec->runCommand(ztdeep::DeepMemoryZoom);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"There is no signal.\n You need to acquire signal first."});
    EXPECT_FALSE(dec->IsPlacing());

    system->SetStatusWord(0x1A);
    dec->runCommand(ztdeep::DeepMemoryZoom);
    ASSERT_TRUE(dec->IsPlacing());
    EXPECT_TRUE(placingChecked());
    EXPECT_EQ(dec->GetHighlighted(), 0);
    EXPECT_EQ(dec->GetZoomWindow(0).start, dec->TimeAt(kWidth / 2));
    EXPECT_EQ(dec->GetZoomWindow(0).end, dec->TimeAt(kWidth / 2 + 10));
    Mouse(QEvent::MouseMove, 300, 100);
    EXPECT_EQ(dec->GetZoomWindow(0).start, dec->TimeAt(290));
    EXPECT_EQ(dec->GetZoomWindow(0).end, dec->TimeAt(310));
    EXPECT_GT(CountIn(Render(), QRect(290, kHeight - 5, 20, 5), kInverse), 0);

    // The command again cancels: the window is free and nothing is drawn.
    dec->runCommand(ztdeep::DeepMemoryZoom);
    EXPECT_FALSE(dec->IsPlacing());
    EXPECT_FALSE(placingChecked());
    EXPECT_FALSE(dec->IsZoomWindowShown(0));
    const QImage image = Render();
    EXPECT_EQ(CountIn(image, QRect(280, 0, 40, kHeight), kInverse), 0);
    EXPECT_EQ(CountIn(image, QRect(280, 0, 40, kHeight), kGrid), 0);

    // Placing, then the button goes up: the zoom dialog runs; its Cancel frees the window.
    dec->runCommand(ztdeep::DeepMemoryZoom);
    std::string seen;
    QTimer::singleShot(0, [&] {
        auto* d = dynamic_cast<ZTDialogZoomDMBChannels*>(QApplication::activeModalWidget());
        if (!d)
            return;
        seen = d->itemText(zt::ui::ControlId{ZTDialogZoomDMBChannels::kListLabel});
        EXPECT_FALSE(d->IsEditMode());
        if (auto* cancel = dynamic_cast<QAbstractButton*>(d->item(zt::ui::kIdCancel)))
            cancel->click();
    });
    Mouse(QEvent::MouseButtonRelease, 300, 100);
    EXPECT_EQ(seen, "DMB channels to be zoomed:");
    EXPECT_FALSE(dec->IsPlacing());
    EXPECT_EQ(dec->GetHighlighted(), -1);
    EXPECT_EQ(dec->FindFreeZoomWindow(), 0);

    // Four windows in use: a fifth is refused.
    for (int i = 0; i < 4; ++i)
        SetWindow(i, 10 * i, 10 * i + 5, OpenZoomDisplay());
    ui.clear();
    dec->runCommand(ztdeep::DeepMemoryZoom);
    EXPECT_FALSE(dec->IsPlacing());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_NE(Boxes()[0].find("Too many zooms are already open!"), std::string::npos);

    // A zoom display that closes gives its window back: the next placement takes it.
    IDirectZentravControl* control = dec->GetControl();
    ASSERT_NE(control, nullptr);
    ZTZoomCondition set;
    set.length = 300;
    set.firstSample = 7;
    set.triggerPosition = 9;
    set.firstRecord = 1;
    ASSERT_TRUE(control->SetZoomCondition(2, set));
    const ZTZoomCondition* c = control->GetZoomCondition(2);
    ZTDisplay* closing = dec->GetZoomWindow(2).display;
    closing->OnDestroy();
    EXPECT_EQ(dec->GetZoomWindow(2).display, nullptr);
    ZTZoomCondition reset;
    reset.recordCount = 1;
    EXPECT_EQ(*c, reset);
    dec->runCommand(ztdeep::DeepMemoryZoom);
    EXPECT_TRUE(dec->IsPlacing());
    EXPECT_EQ(dec->GetHighlighted(), 2);
    // The context menu cancels a placement first.
    dec->CancelPlacement();
    EXPECT_FALSE(dec->IsPlacing());
}

// ---- zoom dialog ----------------------------------------------------------------------------------

TEST_F(DeepDisplayTest, TheZoomDialogKeepsTheWindowInsideTheRecordAndMovesItsBandLive)
{
    const long double interval = dec->GetSampleIntervalNs();
    ASSERT_GT(interval, 0.0L);
    dec->runCommand(ztdeep::DeepMemoryZoom);
    ASSERT_EQ(dec->GetHighlighted(), 0);
    ZTZoomWindow& w = dec->GetZoomWindow(0);
    w.start = ztdeep::SampleToTime(99990, interval);
    w.end = ztdeep::SampleToTime(100010, interval);
    w.trigger = w.start;
    // The view shows samples 99000 .. about 100280 at one column each sample or so.
    ZTSteppedVariable* tb = dec->GetTimeBaseVariable();
    tb->SetValue(static_cast<float>(128 * interval * 1e-9L));
    dec->ApplyTimeBase();
    dec->SetLeftTime(ztdeep::SampleToTime(99000, interval));

    FixedLimitsDialog dialog(dec, ZTZoomLimits{-1000, 99999, 256, 50000, 1});
    ASSERT_TRUE(dialog.create()) << dialog.createError();
    using D = ZTDialogZoomDMBChannels;
    auto value = [&](std::uint32_t id) { return dialog.itemText(zt::ui::ControlId{id}); };
    const std::pair<std::uint32_t, const char*> opened[] = {
        {D::kFirst, "99743"},     {D::kLast, "99999"},     {D::kTrigger, "99990"},   {D::kSelected, "257"},
        {D::kFirstMin, "50000"},  {D::kFirstMax, "99744"}, {D::kLastMin, "99998"},   {D::kLastMax, "99999"},
        {D::kTriggerMin, "99743"}, {D::kTriggerMax, "99999"}, {D::kMinLength, "256"}, {D::kMaxLength, "50000"},
    };
    for (const auto& [id, text] : opened)
        EXPECT_EQ(value(id), text) << id;
    EXPECT_EQ(dialog.GetTipText(D::kFirstMin), "Maximum between -1000 and 50000 [99999 - 50000 + 1]");
    EXPECT_EQ(dialog.GetTipText(D::kLastMax), "Minimum between 99999 and 149742 [99743 + 50000 - 1]");
    EXPECT_EQ(dialog.GetTipText(D::kSelected), "");
    ASSERT_NE(dialog.GetList(), nullptr);
    ASSERT_EQ(dialog.GetList()->itemCount(), 2);
    EXPECT_EQ(dialog.GetList()->itemText(0, 1), "Hardware");
    EXPECT_TRUE(dialog.GetList()->getCheck(1));
    // The window already follows the limited range.
    EXPECT_EQ(ztdeep::TimeToSample(w.start, interval), 99743);
    EXPECT_EQ(ztdeep::TimeToSample(w.end, interval), 99999);

    auto* firstSpin = dynamic_cast<zt::ui::UpDown*>(dialog.item(D::kFirstSpin));
    auto* triggerSpin = dynamic_cast<zt::ui::UpDown*>(dialog.item(D::kTriggerSpin));
    ASSERT_TRUE(firstSpin && triggerSpin);
    firstSpin->stepUp();
    EXPECT_EQ(value(D::kFirst), "99744");
    EXPECT_EQ(value(D::kSelected), "256");
    for (int i = 0; i < 30; ++i)
        triggerSpin->stepUp();
    EXPECT_EQ(value(D::kTrigger), "99999");
    EXPECT_EQ(ztdeep::TimeToSample(w.start, interval), 99744);
    EXPECT_EQ(ztdeep::TimeToSample(w.trigger, interval), 99999);
    // The band moved with it (highlighted colour while the dialog has it).
    const int x1 = dec->ColumnAt(w.start);
    const QImage image = Render();
    EXPECT_TRUE(PixelIs(image, x1 + 1, kHeight - 1, kInverse));
    EXPECT_TRUE(PixelIs(image, x1 - 2, kHeight - 1, kBackground));

    // A typed value out of range is pulled back when the edit is left.
    dialog.setItemText(zt::ui::ControlId{D::kLast}, "5");
    zt::ui::Notify leave;
    leave.msg = zt::ui::msg::Command;
    leave.id = zt::ui::ControlId{D::kLast};
    leave.code = zt::ui::nc::EN_KILLFOCUS;
    dialog.onControlNotify(leave);
    EXPECT_EQ(value(D::kLast), "99999");
    EXPECT_EQ(value(D::kFirst), "99744");

    // OK without a checked channel says so and stays open.
    for (int row = 0; row < 2; ++row)
        dialog.GetList()->setCheck(row, false);
    ui.clear();
    dialog.onOK();
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Select a channel to zoom or cancel !"});
    EXPECT_NE(dialog.result(), zt::ui::kIdOk);
}

TEST_F(DeepDisplayTest, CancelInEditModePutsTheBandBack)
{
    ZTDisplay* zoom = OpenZoomDisplay();
    SetWindow(0, 100, 200, zoom);
    Mouse(QEvent::MouseMove, 150, 10);
    ASSERT_EQ(dec->GetHighlighted(), 0);
    const ZTZoomWindow before = dec->GetZoomWindow(0);
    FixedLimitsDialog dialog(dec, ZTZoomLimits{-1000000, 1000000000, 256, 50000, 1});
    ASSERT_TRUE(dialog.create());
    EXPECT_TRUE(dialog.IsEditMode());
    EXPECT_EQ(dialog.itemText(zt::ui::ControlId{ZTDialogZoomDMBChannels::kListLabel}), "Zoom channels to be modified:");
    EXPECT_FALSE(dialog.GetList()->isEnabled());
    dynamic_cast<zt::ui::UpDown*>(dialog.item(ZTDialogZoomDMBChannels::kLastSpin))->stepUp();
    EXPECT_NE(dec->GetZoomWindow(0).end, before.end);
    dialog.onCancel();
    EXPECT_EQ(dec->GetZoomWindow(0).start, before.start);
    EXPECT_EQ(dec->GetZoomWindow(0).end, before.end);
    EXPECT_EQ(dec->GetZoomWindow(0).display, zoom);
}

// Whole samples come back as the same samples through the window's times, also past 2^32 and at
// intervals that are no binary fractions.
TEST(DeepViewSamples, SampleNumbersSurviveTheRoundTripThroughTime)
{
    const long double intervals[] = {0.1L, 0.3L, 1.0L / 3.0L, 1.0L, 0.5L};
    const int64_t samples[] = {-3000000001, -2999999999, -1, 0, 1, 4294967297, 2999999999, 3000000001};
    for (long double interval : intervals)
        for (int64_t s : samples)
            EXPECT_EQ(ztdeep::TimeToSample(ztdeep::SampleToTime(s, interval), interval), s)
                << "interval " << static_cast<double>(interval) << " sample " << s;
    EXPECT_EQ(ztdeep::TimeToSample(1.0, 0.0L), 0);
    EXPECT_EQ(LimitToRange(int64_t{10}, int64_t{5}, int64_t{12}), 10);
    EXPECT_EQ(LimitToRange(int64_t{-3000000000}, int64_t{3000000000}, int64_t{4000000000}), 3000000000);
}

TEST(DeepViewLimits, ARestoredConditionMustBeOneTheDialogCouldHaveMade)
{
    const ZTZoomLimits limits{-1000, 99999, 256, 50000, 2};
    auto condition = [](int64_t first, int64_t length, int64_t trigger, uint32_t records, uint32_t firstRecord) {
        ZTZoomCondition c;
        c.firstSample = first;
        c.length = length;
        c.triggerPosition = trigger;
        c.recordCount = records;
        c.firstRecord = firstRecord;
        return c;
    };
    const struct {
        const char* what;
        ZTZoomCondition c;
        bool accepted;
    } rows[] = {
        {"inside", condition(0, 256, 10, 1, 1), true},
        {"last record", condition(99744, 256, 99999, 1, 2), true},
        {"too short", condition(0, 255, 10, 1, 1), false},
        {"too long", condition(0, 50001, 10, 1, 1), false},
        {"length 10^15", condition(0, 1000000000000000, 10, 1, 1), false},
        {"starts before the record", condition(-1001, 300, -1000, 1, 1), false},
        {"ends past the record", condition(99745, 256, 99800, 1, 1), false},
        {"beyond the record", condition(200000, 300, 200000, 1, 1), false},
        {"trigger outside", condition(0, 256, 256, 1, 1), false},
        {"no record", condition(0, 256, 10, 0, 1), false},
        {"record 0", condition(0, 256, 10, 1, 0), false},
        {"record not captured", condition(0, 256, 10, 1, 3), false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(limits.Accepts(r.c), r.accepted) << r.what;
}

// ---- settings -------------------------------------------------------------------------------------

TEST_F(DeepDisplayTest, OutsideDeepMemoryNoZoomNodeIsWritten)
{
    ZTDisplay* zoom = OpenZoomDisplay();
    SetWindow(0, 100, 200, zoom);
    IDirectZentravControl* control = dec->GetControl();
    ASSERT_NE(control, nullptr);
    ASSERT_FALSE(control->IsDeepMemory());
    ZTZoomCondition set;
    set.length = 300;
    control->SetZoomCondition(0, set);
    ZTCompositeSettingValue root("System 00");
    dec->SaveSettings(0, &root);
    auto* node = dynamic_cast<ZTCompositeSettingValue*>(root.GetItem("Display 00"));
    ASSERT_NE(node, nullptr);
    EXPECT_THROW(node->GetItem("Zoom 00"), CVornCollectionException);
    control->SetZoomCondition(0, ZTZoomCondition{});
}

} // namespace
