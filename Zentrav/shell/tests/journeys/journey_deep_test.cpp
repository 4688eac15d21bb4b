// Journey 7, deep memory: a post-trigger depth typed on the Depth page that is beyond the
// deep-memory buffer takes the board into Deep View; the decimated display shows the whole record;
// a zoom window placed with the mouse and confirmed in the zoom dialog shows exactly the samples of
// its span, and when the span is moved in the zoom dialog the zoom display follows; the overview's
// status bar shows a time base of half a second a division whole.
#include "journey_fixture.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/IDirectZentravControl.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "panels/ZTDepthPage.h"
#include "panels/ZTDisplayPages.h"
#include "panels/ZTDisplayPrprtBar.h"
#include "panels/ZTSystemPrprtBar.h"
#include "shell/ZTMainFrame.h"
#include "ui/childframe.h"
#include "ui/controls.h"
#include "uitest/captions.h"
#include "views/ZTChildFrm.h"
#include "views/ZTDecDisplay.h"
#include "views/ZTStatusBar.h"
#include "views/ZTZoomDMBDialog.h"
#include "testkit/testkit.h"

namespace {

using Zoom = ZTDialogZoomDMBChannels;

// 40 Mi samples: beyond the 32 Mi of the default deep-memory buffer.
constexpr int64_t kDepth = int64_t{40} << 20;
constexpr int kPatternBits = 14;

// The board is the README's deep-memory board (tools/deep-memory.sim): a counting pattern that is
// the same in every capture, so that sample s of channel c is known exactly.
// The counting pattern of one channel: the code at each position of the record is one above the
// code before it, modulo 2^14, and the channel's buffer holds it shifted to the top of 16 bits.
struct Pattern {
    int64_t origin = 0;    // the pattern's count at the record's first sample
    int64_t preTrigger = 0;
    int shift = 2;
    // The code of sample s, counted from the trigger.
    int32_t At(int64_t s) const
    {
        constexpr int64_t mod = int64_t(1) << kPatternBits;
        const int64_t m = ((origin + preTrigger + s) % mod + mod) % mod;
        return static_cast<int32_t>((m - mod / 2) * (int64_t(1) << shift));
    }
};

// Copies a channel's current record (codes as its buffer holds them) under the channel's lock.
// A decimated record holds two codes, the least and the greatest of its run, per point.
std::vector<int32_t> Samples(ZTChannel* channel)
{
    std::vector<int32_t> out;
    if (!channel || !channel->LockAndGetInfo(ZTChannel::kLockShared))
        return out;
    const int32_t* data = channel->GetSampleData();
    const int64_t n = channel->GetSamplesPerRecord() * (channel->IsDecimated() ? 2 : 1);
    if (data && n > 0)
        out.assign(data, data + n);
    channel->UnlockBuffer(ZTChannel::kLockShared);
    return out;
}

// The first sample of the span [first, last] where a zoom channel's record differs from the
// pattern; -1 when none does, -2 when the record is not the span's length.
int64_t FirstMismatch(const std::vector<int32_t>& got, const Pattern& pattern, int64_t first, int64_t last)
{
    if (static_cast<int64_t>(got.size()) != last - first + 1)
        return -2;
    for (int64_t s = first; s <= last; ++s)
        if (got[static_cast<size_t>(s - first)] != pattern.At(s))
            return s;
    return -1;
}

class Deep : public journeys::Journey {
protected:
    std::string SimText() const override { return zt::testkit::readFile(ZT_DEEP_MEMORY_SIM); }
};

TEST_F(Deep, TheOverviewShowsTheRecordAndAZoomWindowShowsItsSpanExactly)
{
    using journeys::PumpUntil;
    const auto Pump = journeys::ProcessEvents;
    ZTSystem* system = FirstSystem();
    ZTCard* card = system->GetCard();
    IDirectZentravControl* control = card->GetControl();
    ZTMainFrame* frame = &Frame();
    Menu(ztcmd::StopCapture);
    ASSERT_TRUE(PumpUntil([&] { return !control->IsContinuous(); }));

    // The Depth page of the system bar: a post-trigger depth of 40 Mi samples, then Enter. The
    // notice that Deep View starts is confirmed with OK.
    auto* bar = dynamic_cast<ZTSystemPrprtBar*>(system->GetSystemPropertyBar());
    ASSERT_NE(bar, nullptr);
    auto* depth = dynamic_cast<ZTTriggerDepthPrprtDlg*>(bar->GetDepthPage());
    ASSERT_NE(depth, nullptr);
    ShowPage(depth);
    std::string notice;
    modals_.Expect<CDecimationInfoDlg>([&](CDecimationInfoDlg& d) {
        notice = d.windowTitle().toStdString();
        Click(&d, zt::ui::kIdOk);
    });
    Type(depth, ZTTriggerDepthPrprtDlg::kPostEdit, std::to_string(kDepth));
    ASSERT_TRUE(PumpUntil([&] { return modals_.Answered() == 1; }));
    EXPECT_EQ(notice, "Entering Deep View Mode");
    ASSERT_TRUE(PumpUntil([&] { return card->IsDeepView() && system->GetDecDisplay() != nullptr; }));
    EXPECT_EQ(card->GetPostTriggerSize(), kDepth);
    auto* dec = dynamic_cast<ZTDecDisplay*>(system->GetDecDisplay());
    ASSERT_NE(dec, nullptr);

    // One Shot from the tool bar; the overview shows the whole record decimated.
    frame->activateChild(dynamic_cast<zt::ui::ChildFrame*>(dec->frame()));
    Pump();
    ASSERT_EQ(frame->activeView(), dec);
    ToolBar(ztcmd::OneShot);
    ZTChannel* board[3] = {nullptr, Channel(1), Channel(2)};
    ASSERT_TRUE(board[1] && board[2]);
    ASSERT_TRUE(PumpUntil([&] {
        return control->GetCommonLength() >= kDepth && board[1]->IsDecimated() && board[2]->IsDecimated();
    }, 120000));
    const int64_t length = control->GetCommonLength();
    const int64_t pre = control->GetCommonPreTrigger();
    Pattern pattern[3];
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        const std::vector<int32_t> overview = Samples(board[channel]);
        const int64_t points = static_cast<int64_t>(overview.size()) / 2;
        ASSERT_GT(points, 1000);
        EXPECT_LT(points, length / 2);
        const int64_t step = (length + points - 1) / points;
        // The pattern starts where the first point's least code says; every point then holds the
        // least and the greatest code of its run of raw samples, the last one too.
        Pattern& p = pattern[channel];
        p.preTrigger = pre;
        p.origin = (std::min(overview[0], overview[1]) >> p.shift) + (int64_t(1) << kPatternBits) / 2;
        for (int64_t j : {int64_t{0}, int64_t{1}, points / 2, points - 1}) {
            int32_t lo = INT32_MAX, hi = INT32_MIN;
            for (int64_t at = j * step; at < std::min(length, (j + 1) * step); ++at) {
                lo = std::min(lo, p.At(at - pre));
                hi = std::max(hi, p.At(at - pre));
            }
            const int32_t a = overview[static_cast<size_t>(2 * j)], b = overview[static_cast<size_t>(2 * j + 1)];
            EXPECT_EQ(std::min(a, b), lo) << j;
            EXPECT_EQ(std::max(a, b), hi) << j;
        }
    }

    // Deep Memory Zoom, the mouse to where the span goes, a click: the zoom dialog comes up on the
    // placed window; the span is typed and OK makes the zoom display.
    ToolBar(ztframe::DeepMemoryZoom);
    for (const zt::ui::RecordedCall& c : ui_.callsOf(zt::ui::RecordedCall::Kind::MessageBox))
        ADD_FAILURE() << "message: " << c.text;
    ASSERT_TRUE(dec->IsPlacing());
    QWidget* viewport = MouseWidget(dec);
    const QPoint at(viewport->width() / 3, viewport->height() / 2);
    QTest::mouseMove(viewport, at);
    Pump();
    const long double interval = control->GetSampleIntervalNs();
    int64_t first = 0, last = 0;
    // The window follows the mouse; the span typed in the dialog starts there (or at the
    // record's first sample) and is 10000 samples long.
    const int64_t placed = ztdeep::TimeToSample(dec->GetZoomWindow(0).start, interval);
    const int64_t wantFirst = std::max(placed, -pre) + 1'000, wantLast = wantFirst + 9'999;
    modals_.Expect<Zoom>([&](Zoom& d) {
        EXPECT_FALSE(d.IsEditMode());
        Type(&d, Zoom::kLast, std::to_string(wantLast), true);
        Type(&d, Zoom::kFirst, std::to_string(wantFirst), true);
        first = std::stoll(Text(&d, Zoom::kFirst));
        last = std::stoll(Text(&d, Zoom::kLast));
        // The band on the overview follows the typed span while the dialog is open.
        EXPECT_EQ(ztdeep::TimeToSample(dec->GetZoomWindow(0).start, interval), first);
        EXPECT_EQ(ztdeep::TimeToSample(dec->GetZoomWindow(0).end, interval), last);
        Click(&d, zt::ui::kIdOk);
    });
    ClickAt(viewport, at);
    ASSERT_EQ(modals_.Answered(), 2);
    EXPECT_EQ(first, wantFirst);
    EXPECT_EQ(last, wantLast);
    ZTDisplay* zoom = dec->GetZoomWindow(0).display;
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(zoom->IsZoomDisplay());
    // Both zoom channels of window 0 come to hold the board's samples first..last.
    auto zoomHoldsSpan = [&] {
        for (int channel : {1, 2}) {
            SCOPED_TRACE(channel);
            ZTChannel* z = system->FindZoomChannel(channel, 0);
            ASSERT_NE(z, nullptr);
            EXPECT_TRUE(PumpUntil([&] { return FirstMismatch(Samples(z), pattern[channel], first, last) == -1; }))
                << FirstMismatch(Samples(z), pattern[channel], first, last);
        }
    };
    zoomHoldsSpan();

    // The span moved: a double click on its band opens the dialog on it, the spin arrows move
    // both ends, OK; the zoom display follows.
    // The mouse goes along the plot until the band lights up under it.
    QPoint onBand(-1, viewport->height() / 2);
    for (int x = 0; x < viewport->width() && onBand.x() < 0; ++x) {
        QTest::mouseMove(viewport, QPoint(x, onBand.y()));
        if (dec->GetHighlighted() == 0)
            onBand.setX(x);
    }
    ASSERT_GE(onBand.x(), 0);
    modals_.Expect<Zoom>([&](Zoom& d) {
        EXPECT_TRUE(d.IsEditMode());
        auto* lastSpin = dynamic_cast<zt::ui::UpDown*>(d.item(zt::ui::ControlId{Zoom::kLastSpin}));
        auto* firstSpin = dynamic_cast<zt::ui::UpDown*>(d.item(zt::ui::ControlId{Zoom::kFirstSpin}));
        ASSERT_TRUE(lastSpin && firstSpin);
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(lastSpin, Qt::LeftButton, {}, lastSpin->upRect().center());
        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(firstSpin, Qt::LeftButton, {}, firstSpin->upRect().center());
        first = std::stoll(Text(&d, Zoom::kFirst));
        last = std::stoll(Text(&d, Zoom::kLast));
        Click(&d, zt::ui::kIdOk);
    });
    DoubleClickAt(viewport, onBand);
    ASSERT_EQ(modals_.Answered(), 3);
    EXPECT_NE(first, wantFirst);
    EXPECT_EQ(last - first, wantLast - wantFirst);
    EXPECT_EQ(ztdeep::TimeToSample(dec->GetZoomWindow(0).start, interval), first);
    EXPECT_EQ(ztdeep::TimeToSample(dec->GetZoomWindow(0).end, interval), last);
    zoomHoldsSpan();
    Grab("deep");

    // At last the overview's time base stepped up on its display page to half a second a
    // division: its pane shows it whole.
    auto* displayBar = dynamic_cast<ZTDisplayPrprtBar*>(dec->GetDisplayBar());
    ASSERT_NE(displayBar, nullptr);
    zt::ui::Dialog* general = displayBar->GetGeneralPage();
    ShowPage(general);
    ZTStatusBar* status = dynamic_cast<ZTChildFrm*>(dec->frame())->GetStatusBar();
    ASSERT_NE(status, nullptr);
    for (int step = 0; step < 20 && Text(general, ztdisppage::kTimeBaseText) != "500 ms/d"; ++step)
        Click(general, ztdisppage::kTimeBaseUp);
    ASSERT_EQ(Text(general, ztdisppage::kTimeBaseText), "500 ms/d");
    Pump();
    {
        const QImage image = status->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const zt::gdi::RECT& pane = status->GetTimeBasePane();
        const QRect inside(pane.left + 1, pane.top + 1, pane.Width() - 2, pane.Height() - 2);
        EXPECT_EQ(status->GetTimeBaseText(), "Timebase: 500 ms");
        EXPECT_FALSE(zt::uitest::TextReachesTheSides(image, inside, journeys::RgbOf(dec->GetBackgroundColor())))
            << "\"" << status->GetTimeBaseText() << "\" is cut";
    }
}

} // namespace
