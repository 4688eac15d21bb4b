// The refresh cycle end to end: a simulated board with two channels, its card, capture control,
// capture thread and channel buffers, a system with its refresh thread, and displays whose traces
// for Ch 01 and Ch 02 decimate the captured samples into screen points when the Qt event loop
// paints them. The painted points are checked against rows computed here from the simulator's
// documented pattern, so a capture that is lost, doubled, torn or painted with stale data shows.
#include "card_fixture.h"
// Before Qt, which takes the word "slots" that the data-object headers use.
#include "engine/ZTSubBuffer.h"
#include "vornpoints.h"
#include "vornranges.h"

#include <QCoreApplication>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "gdi/types.h"
#include "model/ZTChannel.h"
#include "model/ZTControlVertAvgInfo.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "model/ZTTraceChannelLink.h"
#include "model/ZTUpdateHint.h"
#include "ui/application.h"
#include "ui/scrollview.h"
#include "uicore/command.h"
#include "uicore/message.h"
#include "win/wait.h"

#include "trace_display.h"

using zt::gdi::POINT;
using namespace trace_display;

namespace {

// Every capture moves channel 1's pattern by 1000 positions and channel 2's by 5003, so each
// capture paints differently. The board's own trigger never comes: the control's software
// time-out (its default 10 ms) is the auto trigger, and switching it off leaves a capture waiting.
constexpr int64_t kPatternStep[] = {1000, 5003};
const std::string kBoard = SimPatternBoard("Sim1793 bench board", kPatternStep[0], kPatternStep[1], 2000, 2000);
constexpr int kBits = 14;
constexpr int kWidthBytes = 2;
constexpr double kPeriod = 1e-7;
constexpr int64_t kPre = 1024;
constexpr int64_t kLength = 8192; // samples per record, the pre-trigger ones included
constexpr uint32_t kNoTimeout = 0xFFFFFFFF;

// The dense display shows the whole record over 512 columns (16 samples each); the zoomed one
// shows 100 samples from position 3000 over 400 columns (4 columns per sample). Both left edges
// sit between samples, so no column boundary falls on a sample time.
constexpr int kDenseWidth = 512;
constexpr int kZoomWidth = 400;
constexpr int64_t kZoomFirst = kPre + 3000; // first sample index at or after the zoomed left edge

constexpr Geometry kDense{kDenseWidth, -kPre * kPeriod + kPeriod / 2, kLength * kPeriod};
constexpr Geometry kZoom{kZoomWidth, (kZoomFirst - kPre) * kPeriod - kPeriod / 8, kZoomWidth * kPeriod / 4};

// ---- the reference --------------------------------------------------------------------------------

// The buffer's code at sample index i of channel `channel` (1-based) in capture `capture` (0-based):
// the simulator's documented pattern at position i - pre of record 1.
int32_t PatternCode(int channel, int64_t capture, int64_t i)
{
    return SimPatternCode(channel, capture, i - kPre, kPatternStep[channel - 1], kBits, kWidthBytes);
}

// The display's row of a code: microvolts from the channel's range, placed on a plot of kDivisions
// divisions of `scale` volts with the zero line in the middle.
int32_t Row(int32_t code, const ZTTraceDataInfo& info, double scale, int height)
{
    const int64_t halfMicro = static_cast<int64_t>(info.dataInputRange * 500.0);
    const int64_t micro = int64_t(code) * halfMicro / info.resolution - int64_t(info.dcOffset) * 1000;
    const double full = scale * 1000.0 * kDivisions;
    const double add = full / 2.0 * 1000.0;
    const double perMicro = height / (full * 1000.0);
    return static_cast<int32_t>((static_cast<double>(micro) * info.unitFactor + add) * perMicro);
}

// Dense: column c spans samples 16c .. 16c + 16 (the last one clipped to the record) and shows
// their smallest and largest code as a vertical line of at least one pixel.
std::vector<POINT> DenseRows(int channel, int64_t capture, const ZTTraceDataInfo& info, double scale)
{
    constexpr int64_t perColumn = kLength / kDenseWidth;
    std::vector<POINT> out;
    for (int c = 0; c < kDenseWidth; ++c) {
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (int64_t i = c * perColumn; i <= std::min((c + 1) * perColumn, kLength - 1); ++i) {
            lo = std::min(lo, PatternCode(channel, capture, i));
            hi = std::max(hi, PatternCode(channel, capture, i));
        }
        const int32_t y0 = Row(lo, info, scale, kHeight);
        int32_t y1 = Row(hi, info, scale, kHeight);
        if (y1 == y0)
            ++y1;
        out.push_back({c, y0});
        out.push_back({c, y1});
    }
    return out;
}

// Sparse: one point per sample, four columns apart; the line enters from the sample before the
// left edge and ends with the first sample at or past the last column.
std::vector<POINT> SparseRows(int channel, int64_t capture, const ZTTraceDataInfo& info, double scale)
{
    std::vector<POINT> out;
    out.push_back({-3, Row(PatternCode(channel, capture, kZoomFirst - 1), info, scale, kHeight)});
    for (int64_t k = 0;; ++k) {
        const int32_t x = static_cast<int32_t>(4 * k);
        out.push_back({x, Row(PatternCode(channel, capture, kZoomFirst + k), info, scale, kHeight)});
        if (x >= kZoomWidth - 1)
            break;
    }
    return out;
}

bool SamePoints(const std::vector<POINT>& a, const std::vector<POINT>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const POINT& p, const POINT& q) { return p.x == q.x && p.y == q.y; });
}

// Whether a trace painted the rows of capture k.
bool PaintedCapture(const TracePaint& p, int channel, bool zoomed, int64_t k)
{
    if (p.points.empty())
        return false;
    return SamePoints(p.points, zoomed ? SparseRows(channel, k, p.info, p.scale) : DenseRows(channel, k, p.info, p.scale));
}

std::string Describe(const std::vector<POINT>& points)
{
    std::string s;
    for (size_t i = 0; i < std::min<size_t>(points.size(), 8); ++i)
        s += "(" + std::to_string(points[i].x) + "," + std::to_string(points[i].y) + ")";
    return s + (points.size() > 8 ? "... " : " ") + std::to_string(points.size()) + " points";
}

// ---- the fixture ----------------------------------------------------------------------------------

class RefreshEndToEnd : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        app = std::make_unique<zt::ui::Application>();
    }
    void TearDown() override
    {
        // Displays first (their traces count down on the system), then the system, then the card.
        zoom.reset();
        dense.reset();
        system.reset();
        CardFixture::TearDown();
        app.reset();
    }

    // The board with the record length and trigger time-out, and its system with the dense display
    // (the system gives it a trace per board channel), not yet on screen.
    void OpenSystem(const std::string& board, uint32_t triggerTimeoutUs)
    {
        Boot(board);
        ASSERT_TRUE(card->IsUsable());
        Pending().SetPreTriggerSize(kPre, true);
        Pending().SetPostTriggerSize(kLength - kPre);
        Pending().SetTriggerTimeout(triggerTimeoutUs);
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
        dense = std::make_unique<TraceDisplay>(system.get(), kDense);
        system->addView(dense.get());
        system->AttachCard(card.get());
    }

    // Board, system with its refresh thread, the dense display (the system gives it a trace per
    // board channel) and the zoomed display (its traces added like a user's), both on screen.
    void Start(uint32_t triggerTimeoutUs = 10000)
    {
        OpenSystem(kBoard, triggerTimeoutUs);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(dense->TraceCount(), 2u);
        EXPECT_EQ(dense->ChannelAt(0)->GetName(), "Ch 01");
        EXPECT_EQ(dense->ChannelAt(1)->GetName(), "Ch 02");
        zoom = std::make_unique<TraceDisplay>(system.get(), kZoom);
        system->addView(zoom.get());
        zoom->AddTrace(card->GetChannel(0), true);
        zoom->AddTrace(card->GetChannel(1), true);
        EXPECT_EQ(system->GetShownBoardTraceCount(), 4);
        ASSERT_TRUE(card->GetControl()->StartCaptureThread());
        dense->show();
        zoom->show();
        ASSERT_TRUE(PumpUntil([&] { return Exposed(*dense) && Exposed(*zoom); }));
    }
    static bool Exposed(const TraceDisplay& d) { return d.windowHandle() && d.windowHandle()->isExposed(); }

    uint64_t Captures() const { return DrevikSimCaptureCount(handle); }
    IDirectZentravControl& Control() { return *card->GetControl(); }
    zt::ui::CmdUI Query(zt::ui::CommandId id)
    {
        zt::ui::CmdUI ui(id);
        EXPECT_TRUE(system->runUpdate(ui)) << id.value;
        return ui;
    }
    bool Checked(zt::ui::CommandId id) { return Query(id).check().value_or(0) == 1; }
    bool Enabled(zt::ui::CommandId id) { return Query(id).enabled().value_or(false); }

    // The capture both traces of a display's paint show; -1 when they show none or different ones.
    int64_t CaptureShown(const TraceDisplay& d, const Paint& p) const
    {
        if (p.size() != 2)
            return -1;
        const bool zoomed = &d == zoom.get();
        for (int64_t k = static_cast<int64_t>(Captures()) - 1; k >= 0; --k)
            if (PaintedCapture(p[0], 1, zoomed, k) && PaintedCapture(p[1], 2, zoomed, k))
                return k;
        return -1;
    }
    int64_t LastCaptureShown(const TraceDisplay& d) const
    {
        return d.paints.empty() ? -1 : CaptureShown(d, d.paints.back());
    }
    // Both displays' latest paints show capture k.
    bool BothShow(int64_t k) const { return LastCaptureShown(*dense) == k && LastCaptureShown(*zoom) == k; }

    // Checks one display's latest paint point by point against capture k (for the failure text).
    void ExpectPainted(const TraceDisplay& d, int64_t k)
    {
        ASSERT_FALSE(d.paints.empty());
        const Paint& p = d.paints.back();
        ASSERT_EQ(p.size(), 2u);
        const bool zoomed = &d == zoom.get();
        for (int ch = 1; ch <= 2; ++ch) {
            const TracePaint& t = p[static_cast<size_t>(ch - 1)];
            SCOPED_TRACE(std::string(zoomed ? "zoomed" : "dense") + " display, channel " + std::to_string(ch));
            ASSERT_TRUE(t.computed);
            EXPECT_EQ(t.dense, !zoomed);
            EXPECT_EQ(t.info.samplesPerRecord, kLength);
            EXPECT_EQ(t.info.preTriggerSamples, kPre);
            EXPECT_NEAR(t.info.samplePeriod, kPeriod, 1e-15);
            const std::vector<POINT> want =
                zoomed ? SparseRows(ch, k, t.info, t.scale) : DenseRows(ch, k, t.info, t.scale);
            EXPECT_TRUE(SamePoints(t.points, want)) << "painted " << Describe(t.points) << "\nwanted  " << Describe(want);
        }
    }

    std::unique_ptr<zt::ui::Application> app;
    std::unique_ptr<ZTSystem> system;
    std::unique_ptr<TraceDisplay> dense;
    std::unique_ptr<TraceDisplay> zoom;
};

// ---- the cases ------------------------------------------------------------------------------------

TEST_F(RefreshEndToEnd, OneShotWithAutoTriggerPaintsExactlyOneCaptureOnTheDenseAndTheSparsePath)
{
    Start();
    ASSERT_EQ(Captures(), 0u);
    // Before any capture the shown traces have nothing to paint.
    ASSERT_TRUE(PumpUntil([&] { return !dense->paints.empty(); }));
    EXPECT_TRUE(dense->paints.back()[0].computed);
    EXPECT_TRUE(dense->paints.back()[0].points.empty());

    system->StartOneShot();
    ASSERT_TRUE(PumpUntil([&] { return BothShow(0); }));
    PumpFor(500);
    EXPECT_EQ(Captures(), 1u);
    ExpectPainted(*dense, 0);
    ExpectPainted(*zoom, 0);
    EXPECT_NE(Control().GetStatus() & IDirectZentravControl::kStatusTimedOut, 0u);
    EXPECT_TRUE(Checked(ztcmd::StopCapture));
    EXPECT_FALSE(Checked(ztcmd::OneShot));
}

// A gather from the user-interface thread (a channel added or removed) asks the buffers for a new
// sequence while their workers still wait for the next capture. The one shot that follows is the
// newest data there will be for that sequence, so it must be painted, not held back for a capture
// that a stopped board never makes.
TEST_F(RefreshEndToEnd, AOneShotAfterAGatherOfTheUserInterfaceIsPainted)
{
    Start();
    for (int64_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("one shot " + std::to_string(k));
        // The cycle painted the last capture and its workers wait for the next one.
        ASSERT_TRUE(PumpUntil([&] {
            const auto seq = static_cast<int64_t>(system->GetUpdateSequence());
            return Control().IsArmed() && card->GetChannel(0)->GetBuffer()->GetRequestedSequence() == seq &&
                   card->GetChannel(1)->GetBuffer()->GetRequestedSequence() == seq;
        }));
        system->RequestViewBuffers();
        system->StartOneShot();
        ASSERT_TRUE(PumpUntil([&] { return BothShow(k); })) << "capture " << k << " was never painted";
        EXPECT_EQ(Captures(), static_cast<uint64_t>(k + 1));
    }
    ExpectPainted(*dense, 2);
    ExpectPainted(*zoom, 2);
}

TEST_F(RefreshEndToEnd, ContinuousPaintsEachCaptureWithItsOwnDataAndStopEndsIt)
{
    Start();
    system->StartContinuous();
    EXPECT_TRUE(Checked(ztcmd::Continuous));
    ASSERT_TRUE(PumpUntil([&] { return LastCaptureShown(*dense) >= 5 && LastCaptureShown(*zoom) >= 5; }));
    EXPECT_LE(Captures(), system->GetUpdateSequence());
    const uint64_t atStop = Captures();
    system->StopCapture();
    // A capture under way at Stop (at most one: the capture thread may just have taken its event)
    // completes and is painted; then the count stands still.
    ASSERT_TRUE(PumpUntil([&] { return Checked(ztcmd::StopCapture) && Settled(); }));
    const uint64_t stopped = Captures();
    EXPECT_LE(stopped, atStop + 1);
    ASSERT_TRUE(PumpUntil([&] { return BothShow(static_cast<int64_t>(stopped) - 1); }));
    PumpFor(500);
    EXPECT_EQ(Captures(), stopped);
    EXPECT_FALSE(Control().IsContinuous());
    EXPECT_LE(Captures(), system->GetUpdateSequence());

    // Every paint with points shows one whole capture on both traces, in capture order, and the
    // cycle paints every capture: no capture is skipped between two paints.
    for (const TraceDisplay* d : {dense.get(), zoom.get()}) {
        SCOPED_TRACE(d == dense.get() ? "dense" : "zoomed");
        int64_t last = -1;
        for (size_t i = 0; i < d->paints.size(); ++i) {
            const Paint& p = d->paints[i];
            if (p.size() == 2 && p[0].points.empty() && p[1].points.empty() && last < 0)
                continue; // before the first capture
            const int64_t k = CaptureShown(*d, p);
            ASSERT_GE(k, 0) << "paint " << i << ": " << Describe(p[0].points);
            ASSERT_TRUE(k == last || k == last + 1) << "paint " << i << " shows capture " << k << " after " << last;
            last = k;
        }
        EXPECT_EQ(last, static_cast<int64_t>(stopped) - 1);
    }
}

// A trigger that never comes: the capture waits until a command ends it.
struct WaitingCase {
    const char* name;
    void (ZTSystem::*start)();
    zt::ui::CommandId checkedWhileWaiting;
    void (ZTSystem::*end)();
    uint32_t status; // expected in the system's status word after the paint
    bool data;       // the buffers hold the forced capture
};
const WaitingCase kWaitingCases[] = {
    {"force trigger", &ZTSystem::StartOneShot, ztcmd::OneShot, &ZTSystem::ForceTrigger,
     IDirectZentravControl::kStatusForced, true},
    {"stop", &ZTSystem::StartContinuous, ztcmd::Continuous, &ZTSystem::StopCapture,
     IDirectZentravControl::kStatusForced, true},
    {"abort", &ZTSystem::StartOneShot, ztcmd::OneShot, &ZTSystem::AbortCapture, IDirectZentravControl::kStatusAborted,
     false},
};

void PrintTo(const WaitingCase& c, std::ostream* os) { *os << c.name; }

class RefreshWaitingTrigger : public RefreshEndToEnd, public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(RefreshWaitingTrigger, TheCommandEndsTheWaitingCapture)
{
    const WaitingCase& c = GetParam();
    Start(kNoTimeout);
    (system.get()->*c.start)();
    ASSERT_TRUE(PumpUntil([&] {
        return Captures() == 1 && (Control().GetStatus() & IDirectZentravControl::kStatusRunning) != 0;
    }));
    PumpFor(300);
    // Still waiting: one capture started, nothing painted from it, the commands that end it enabled.
    EXPECT_EQ(Captures(), 1u);
    EXPECT_TRUE(Checked(c.checkedWhileWaiting));
    EXPECT_NE(Control().GetStatus() & IDirectZentravControl::kStatusRunning, 0u);
    EXPECT_TRUE(Enabled(ztcmd::ForceTrigger));
    EXPECT_TRUE(Enabled(ztcmd::AbortCapture));
    EXPECT_EQ(LastCaptureShown(*dense), -1);
    const size_t densePaints = dense->paints.size();
    const size_t zoomPaints = zoom->paints.size();

    (system.get()->*c.end)();
    ASSERT_TRUE(PumpUntil([&] {
        return dense->paints.size() > densePaints && zoom->paints.size() > zoomPaints &&
               (system->GetStatusWord() & static_cast<int32_t>(c.status)) != 0 &&
               (!c.data || BothShow(0));
    }));
    EXPECT_FALSE(Control().IsContinuous());
    ASSERT_TRUE(PumpUntil([&] { return Checked(ztcmd::StopCapture); }));
    if (c.data) {
        ExpectPainted(*dense, 0);
        ExpectPainted(*zoom, 0);
    } else {
        EXPECT_FALSE(card->GetChannel(0)->GetBuffer()->HasData());
        EXPECT_FALSE(card->GetChannel(1)->GetBuffer()->HasData());
        for (const TraceDisplay* d : {dense.get(), zoom.get()})
            for (const TracePaint& t : d->paints.back()) {
                EXPECT_TRUE(t.computed);
                EXPECT_TRUE(t.points.empty()) << Describe(t.points);
            }
        // Idle: One Shot and Continuous ready, Stop checked, nothing to force or abort.
        EXPECT_TRUE(Enabled(ztcmd::OneShot));
        EXPECT_FALSE(Checked(ztcmd::OneShot));
        EXPECT_TRUE(Enabled(ztcmd::Continuous));
        EXPECT_FALSE(Checked(ztcmd::Continuous));
        EXPECT_FALSE(Enabled(ztcmd::ForceTrigger));
        EXPECT_FALSE(Enabled(ztcmd::AbortCapture));
    }
    PumpFor(300);
    EXPECT_EQ(Captures(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Commands, RefreshWaitingTrigger, ::testing::ValuesIn(kWaitingCases),
                         [](const ::testing::TestParamInfo<WaitingCase>& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

TEST_F(RefreshEndToEnd, TheReReadRepaintsTheSameDataWithoutANewCapture)
{
    Start();
    system->StartOneShot();
    ASSERT_TRUE(PumpUntil([&] { return BothShow(0); }));
    PumpFor(300);
    const size_t densePaints = dense->paints.size();
    const size_t zoomPaints = zoom->paints.size();
    const uint64_t transfers = DrevikSimCallCount("DrevikTransferData");
    system->RequestTransfer();
    ASSERT_TRUE(PumpUntil([&] {
        return DrevikSimCallCount("DrevikTransferData") > transfers && dense->paints.size() > densePaints &&
               zoom->paints.size() > zoomPaints && BothShow(0);
    }));
    EXPECT_EQ(Captures(), 1u);
    ExpectPainted(*dense, 0);
    ExpectPainted(*zoom, 0);
}

// ---- a sub-channel --------------------------------------------------------------------------------

// Ch 01 is a square wave of 40 samples per period whose phase moves by a tenth of a period from one
// capture to the next, so that every capture puts its crossings elsewhere.
constexpr const char* kSquareBoard = R"(
[simulator]
pace = fast
[system 1]
name = "Sim1793 bench board"
channels = 2
triggers = 1
trigger = never
rate = 10e6
bytes_per_sample = 2
sample_bits = 14
[system 1 channel 1]
waveform = square
frequency = 250e3
amplitude = 0.5
record_step = 0.1
range = 2000
[system 1 channel 2]
waveform = pattern
range = 2000
)";

int32_t DataIdOf(IDirectZentravBuffer& buffer)
{
    int32_t id = 0;
    buffer.GetDataObject()->get_DataID(&id);
    return id;
}

// The sub-range buffer holds the source's samples from the one at or before the source range's
// first rising crossing after the trigger to the one at or after its second, on the source's axis.
void ExpectCutAtTheSourcesCrossings(IDirectZentravBuffer& source, ZTSubBuffer& sub)
{
    ZTBufferInfo from, cut;
    ASSERT_TRUE(source.LockAndGetInfo(&from, IDirectVornBuffer::kLockShared, zt::win::INFINITE));
    ASSERT_TRUE(sub.LockAndGetInfo(&cut, IDirectVornBuffer::kLockShared, zt::win::INFINITE));
    ComPtr<IRange> range;
    ComPtr<IVornPoint> trigger, rise1, rise2;
    double t1 = 0, t2 = 0;
    EXPECT_EQ(source.GetDataObject()->get_Range(0, range.put()), S_OK);
    if (range && SUCCEEDED(range->FindPoint(0, ptTrig, rtNone, nullptr, trigger.put())) &&
        SUCCEEDED(range->FindPoint(1, ptUp, rtMiddleReference, trigger.get(), rise1.put())) &&
        SUCCEEDED(range->FindPoint(2, ptUp, rtMiddleReference, trigger.get(), rise2.put()))) {
        rise1->get_Position(&t1);
        rise2->get_Position(&t2);
    }
    const double tb = static_cast<double>(from.sampleInterval) * 1e-12;
    const int64_t first = static_cast<int64_t>(std::floor(t1 / tb + 1e-6)) + from.triggerIndex;
    const int64_t last = static_cast<int64_t>(std::ceil(t2 / tb - 1e-6)) + from.triggerIndex;
    EXPECT_GT(t1, 0.0);
    EXPECT_GT(t2, t1);
    EXPECT_EQ(cut.samplesPerRecord, last - first + 1);
    EXPECT_EQ(cut.triggerIndex, from.triggerIndex - first);
    // One period of 40 samples, and the sample on either side.
    EXPECT_GE(cut.samplesPerRecord, 40);
    EXPECT_LE(cut.samplesPerRecord, 42);
    if (cut.samplesPerRecord == last - first + 1 && cut.sampleData && first >= 0 && last < from.samplesPerRecord) {
        const auto* want = static_cast<const int32_t*>(from.sampleData) + first;
        const auto* got = static_cast<const int32_t*>(cut.sampleData);
        EXPECT_TRUE(std::equal(got, got + cut.samplesPerRecord, want));
        // Below the middle level before the crossing, above it after.
        EXPECT_LT(got[0], got[1]);
    }
    sub.Unlock(IDirectVornBuffer::kLockShared);
    source.Unlock(IDirectVornBuffer::kLockShared);
}

TEST_F(RefreshEndToEnd, ASubChannelCutsEachCaptureOnceAtTheCrossingsItsSourceReports)
{
    OpenSystem(kSquareBoard, 10000);
    ASSERT_FALSE(HasFatalFailure());
    ZTChannel* ch1 = card->GetChannel(0);
    ZTSubRangeCondition start, end;
    start.Set(4, 1, 2, 0); // the first rising crossing after the trigger
    end.Set(4, 2, 2, 0);   // the second one
    auto* channel = new ZTChannel(ch1, system.get(), start, end);
    ASSERT_TRUE(system->AddChannel(channel)); // the system owns it and shows it on the display
    ASSERT_EQ(dense->TraceCount(), 3u);
    auto* sub = dynamic_cast<ZTSubBuffer*>(channel->GetBuffer());
    auto* source = dynamic_cast<IDirectZentravBuffer*>(ch1->GetBuffer());
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->GetSource(), source);
    ASSERT_TRUE(Control().StartCaptureThread());
    dense->show();
    ASSERT_TRUE(PumpUntil([&] { return Exposed(*dense); }));
    // The refresh cycle that was waiting when the channel came does not wait for it; from the one
    // after the first capture on, every cycle does.
    // The sub-channel has cut the capture its source holds: nothing of it is left to come.
    const auto subSettled = [&] { return Settled() && !sub->IsNeverPublished() && !sub->SourcesChanged(); };
    system->StartOneShot();
    ASSERT_TRUE(PumpUntil([&] { return Captures() == 1 && Checked(ztcmd::StopCapture) && subSettled(); }));

    int32_t published = DataIdOf(*sub);
    std::vector<int64_t> firsts;
    for (uint64_t k = 2; k <= 4; ++k) {
        SCOPED_TRACE("capture " + std::to_string(k));
        system->StartOneShot();
        // The paint after the capture shows the sub-channel's cut of it.
        ASSERT_TRUE(PumpUntil([&] {
            return Captures() == k && Checked(ztcmd::StopCapture) && DataIdOf(*sub) != published && subSettled() &&
                   !dense->paints.empty() && !dense->paints.back()[2].points.empty();
        }));
        PumpFor(300);
        EXPECT_EQ(Captures(), k);
        // One computation per capture, none while the capture stands still.
        EXPECT_EQ(DataIdOf(*sub), published + 1);
        published = DataIdOf(*sub);
        ExpectCutAtTheSourcesCrossings(*source, *sub);
        firsts.push_back(sub->GetStartIndex());
    }
    // The phase moved, and the cut with it.
    EXPECT_NE(firsts[0], firsts[1]);

    // An edit from another thread reaches the channel and is computed without a new capture.
    ZTSubRangeCondition trigger, recordEnd;
    trigger.Set(0, 1, 2, 0);
    recordEnd.Set(0, 1, 3, 0);
    std::thread([&] { EXPECT_TRUE(sub->SetConditions(trigger, recordEnd)); }).join();
    EXPECT_EQ(*channel->GetStartCondition(), trigger);
    EXPECT_EQ(*channel->GetEndCondition(), recordEnd);
    ASSERT_TRUE(PumpUntil([&] { return DataIdOf(*sub) == published + 1 && !sub->IsNeverPublished(); }));
    ZTBufferInfo info;
    ASSERT_TRUE(sub->LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, zt::win::INFINITE));
    EXPECT_EQ(info.samplesPerRecord, kLength - kPre);
    EXPECT_EQ(info.triggerIndex, 0);
    sub->Unlock(IDirectVornBuffer::kLockShared);
    EXPECT_EQ(Captures(), 4u);
}

TEST_F(RefreshEndToEnd, HidingEveryTraceDuringContinuousStopsTheCapturesAndShowingOneResumesThem)
{
    Start();
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= 3; }));
    for (TraceDisplay* d : {dense.get(), zoom.get()})
        for (size_t i = 0; i < d->TraceCount(); ++i)
            d->TraceAt(i)->SetVisible(false);
    EXPECT_EQ(system->GetShownBoardTraceCount(), 0);
    // The refresh cycle takes its next sequence before it waits for a shown trace: one taken after
    // the last trace went is never requested, so nothing arms a capture for it. The capture asked
    // for before may still end and be fetched.
    const uint64_t sequenceAtHide = system->GetUpdateSequence();
    ASSERT_TRUE(PumpUntil([&] {
        const uint64_t sequence = system->GetUpdateSequence();
        if (sequence <= sequenceAtHide)
            return false;
        for (int i = 0; i < card->GetChannelCount(); ++i)
            if (card->GetChannel(i)->GetBuffer()->GetRequestedSequence() >= static_cast<int64_t>(sequence))
                return false;
        return ChannelsHoldNewestCapture() && (Control().GetStatus() & IDirectZentravControl::kStatusRunning) == 0 &&
               Control().GetFetchesInProgress() == 0;
    }));
    const uint64_t hidden = Captures();
    PumpFor(500);
    EXPECT_EQ(Captures(), hidden);
    EXPECT_TRUE(Control().IsContinuous());

    zoom->TraceAt(1)->SetVisible(true);
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= hidden + 2; }));
    system->StopCapture();
    ASSERT_TRUE(PumpUntil([&] { return Checked(ztcmd::StopCapture); }));
}

// The codes an averaged channel's buffer holds.
std::vector<int32_t> BufferCodes(IDirectVornBuffer& buffer)
{
    std::vector<int32_t> out;
    ZTBufferInfo info;
    if (!buffer.LockAndGetInfo(&info, IDirectVornBuffer::kLockShared, 1000))
        return out;
    if (const auto* p = static_cast<const int32_t*>(info.sampleData))
        out.assign(p, p + info.samplesPerRecord * int64_t{info.recordCount});
    buffer.Unlock(IDirectVornBuffer::kLockShared);
    return out;
}

// Channel 1's record averaged over captures first .. last, truncated toward zero.
std::vector<int32_t> MeanOfCaptures(int64_t first, int64_t last)
{
    std::vector<int32_t> out;
    for (int64_t i = 0; i < kLength; ++i) {
        int64_t sum = 0;
        for (int64_t k = first; k <= last; ++k)
            sum += PatternCode(1, k, i);
        out.push_back(static_cast<int32_t>(sum / (last - first + 1)));
    }
    return out;
}

TEST_F(RefreshEndToEnd, AnAveragedChannelShowsItsSourceAtOnceThenTheMeanOfTheLastFourCaptures)
{
    Start();
    system->StartOneShot();
    ASSERT_TRUE(PumpUntil([&] { return BothShow(0); }));
    ASSERT_TRUE(PumpUntil([&] { return Checked(ztcmd::StopCapture); }));

    ZTControlVertAvgInfo info;
    info.Start = -kPre;
    info.Depth = kLength;
    info.NumAcq = 4;
    info.Running = true;
    auto averaged = std::make_unique<ZTChannel>(card->GetChannel(0), system.get(), info);
    ASSERT_NE(averaged->GetBuffer(), nullptr);
    EXPECT_EQ(BufferCodes(*averaged->GetBuffer()), MeanOfCaptures(0, 0));

    auto shown = std::make_unique<TraceDisplay>(system.get(), kDense);
    system->addView(shown.get());
    shown->AddTrace(averaged.get(), true);
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= 8; }));
    system->StopCapture();
    ASSERT_TRUE(PumpUntil([&] { return Checked(ztcmd::StopCapture) && Settled(); }));
    const int64_t last = static_cast<int64_t>(Captures()) - 1;
    const std::vector<int32_t> want = MeanOfCaptures(last - 3, last);
    EXPECT_TRUE(PumpUntil([&] { return BufferCodes(*averaged->GetBuffer()) == want; }, 30000))
        << "after " << last + 1 << " captures";

    shown.reset(); // its trace goes before its channel
    averaged.reset();
}

TEST_F(RefreshEndToEnd, DestroyingTheSystemEndsTheRefreshAndCaptureThreadsPromptly)
{
    Start();
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= 2; }));
    ASSERT_TRUE(system->IsRefreshThreadRunning());
    const auto t0 = std::chrono::steady_clock::now();
    system.reset(); // joins the refresh thread; the board leaves and stops its capture thread
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60)); // a hang, not a slow machine
    EXPECT_FALSE(Control().IsCaptureThreadRunning());
    // The board's channels left the system, and with them their traces.
    EXPECT_EQ(dense->TraceCount(), 0u);
    EXPECT_EQ(zoom->TraceCount(), 0u);
    EXPECT_EQ(dense->document(), nullptr);
    const uint64_t after = Captures();
    PumpFor(300);
    EXPECT_EQ(Captures(), after);
}

// Views come and go on the GUI thread while the refresh thread walks the view list for every
// cycle of a running continuous capture; the thread sanitizer sees any access outside the views
// mutex.
TEST_F(RefreshEndToEnd, ViewsAddedAndRemovedWhileTheCycleWalksAreSafe)
{
    Start();
    system->StartContinuous();
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= 2; }));
    const uint64_t before = Captures();
    for (int i = 0; i < 200; ++i) {
        auto extra = std::make_unique<TraceDisplay>(system.get(), kZoom);
        system->addView(extra.get());
        extra->AddTrace(card->GetChannel(i % 2), true);
        QCoreApplication::processEvents();
        zt::ui::MessageLoop::instance().processPending();
        if (i % 3 == 0)
            extra->TraceAt(0)->SetVisible(false);
        extra.reset(); // leaves the system's view list on the way
    }
    EXPECT_EQ(system->views().size(), 2u);
    EXPECT_EQ(system->GetShownBoardTraceCount(), 4);
    ASSERT_TRUE(PumpUntil([&] { return Captures() >= before + 3; }));
    system->StopCapture();
    ASSERT_TRUE(PumpUntil([&] { return Checked(ztcmd::StopCapture); }));
}

} // namespace
