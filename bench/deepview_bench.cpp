// The decimated deep-memory display (1200 x 600, one trace, four zoom windows) painted offscreen.
// Its buffer is filled once through the capture control's transfers from a board image: a
// 128 Mi-sample record decimated under a deep-memory limit of 1 Mi samples (min/max pairs, step
// 257, about 1 Mi values held) and a 1 Mi-sample record in normal mode. Each case is printed as a
// ratio to its baseline in the same run:
// - the overview redraw (traces with the time-base fit, then the overlay) of the deep record
//   against the 1 Mi record: what it costs follows the decimated data held, not the record;
// - at the finest time base, the last division against the first: the cursor's value and
//   drawing at the last sample, the zoom-window hit test, the overlay with the windows there and
//   the trace's points (look-ups bounded by what is visible);
// - the fetch of a 4096-sample zoom window's buffer at the record's end against one at its start
//   (its first fetch checked against the board's record).
#include "engine/IDirectZentravBuffer.h"

#include "ratio_reporter.h"
#include "image_board.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <string>
#include <memory>
#include <vector>

#include "engine/ZTCaptureServices.h"
#include "engine/ZTChannelBufferFactory.h"
#include "engine/ZTChannelLink.h"
#include "gdi/dc.h"
#include "gdi/objects.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTCommandLineInfo.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTSteppedVariable.h"
#include "model/ZTSystem.h"
#include "views/ZTDecDisplay.h"

namespace {

constexpr int kW = 1200, kH = 600;
constexpr int64_t kDeepSamples = int64_t(128) << 20;
constexpr int64_t kNormalSamples = int64_t(1) << 20;
constexpr int64_t kLimit = int64_t(1) << 20; // deep-memory limit in samples
constexpr int64_t kStep = kDeepSamples / (kLimit / 2) + 1; // 257
constexpr int64_t kZoomSamples = 4096;
constexpr int64_t kIntervalPs = 1000;

// System 1 is the image board the transfers read; system 2 carries the display's card.
constexpr const char kSim[] = "[simulator]\npace = fast\nsystem_count = 2\n"
                              "[system 1]\nmode = 1\nmemory = 256Mi\nbytes_per_sample = 2\nsample_bits = 14\n"
                              "sample_offset = 0\n[system 2]\nchannels = 1\n";

class BenchServices : public ZTCaptureServices {
public:
    int64_t GetBufferSize() const override { return kLimit * 4; }
};

// A channel buffer that describes data the benchmark filled.
class FilledBuffer : public IDirectZentravBuffer {
public:
    void Describe(const ZTBufferInfo& info) { m_info = info; }
};

struct Board {
    BenchServices services;
    bench_board::IdleFactory factory;
    uint32_t imageHandle = 0;
    uint32_t cardHandle = 0;
    int16_t boardNumber = 0;
    std::unique_ptr<bench_board::ImageControl> control;
    std::unique_ptr<ZTCard> card;
    std::unique_ptr<ZTSystem> system;
    std::shared_ptr<IDirectVornBuffer> own;
    std::vector<int32_t> deep;
    std::vector<int32_t> normal;
    bool ok = false;

    Board()
    {
        std::string error;
        if (!bench_board::LoadLinkedDriver(&error)) {
            std::fprintf(stderr, "deepview_bench: %s\n", error.c_str());
            return;
        }
        ZTSetCaptureServices(&services);
        ZTSetChannelBufferFactory(&factory);
        DrevikSimConfigure(kSim);
        DrevikOpenSystem(&imageHandle, 0, 0, 0, 1);
        control = std::make_unique<bench_board::ImageControl>(nullptr, false, imageHandle);
        control->GetPendingConfig().SetPostTriggerSize(kDeepSamples);
        control->GetPendingConfig().SetPreTriggerSize(0, true);
        control->RequestReconfigure();
        if (!control->ApplyConfiguration()) {
            std::fprintf(stderr, "deepview_bench: the configuration was refused\n");
            return;
        }
        control->FillImage(kDeepSamples);
        // The deep record decimated, min/max pairs, as the channel's buffer fetches it.
        control->SetCommonWindow(kDeepSamples, 0);
        const int64_t points = (kDeepSamples + kStep - 1) / kStep;
        deep.resize(size_t(points * 2));
        if (control->TransferDecimated(1, deep.data(), 1, kStep, 0, points * 2) < 0) {
            std::fprintf(stderr, "deepview_bench: the decimated transfer failed\n");
            return;
        }
        control->SetCommonWindow(kNormalSamples, 0);
        normal.resize(size_t(kNormalSamples));
        if (control->TransferRecords(1, normal.data(), 0, kNormalSamples, 1, 1, kNormalSamples) < 0) {
            std::fprintf(stderr, "deepview_bench: the record transfer failed\n");
            return;
        }
        control->SetCommonWindow(kDeepSamples, 0);

        DrevikOpenSystem(&cardHandle, 0, 0, 0, 2);
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, cardHandle);
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
        system->AttachCard(card.get());
        if (system->GetChannelCount() < 1) {
            std::fprintf(stderr, "deepview_bench: no board channel\n");
            return;
        }
        own = card->GetChannel(0)->GetBufferOwner();
        system->SetStatusWord(0x1A);
        ok = true;
    }
    ~Board()
    {
        if (card && own)
            card->GetChannel(0)->SetBuffer(own);
        system.reset();
        card.reset();
        control.reset();
        if (cardHandle)
            DrevikCloseSystem(cardHandle);
        if (imageHandle)
            DrevikCloseSystem(imageHandle);
    }

    // Board channel 1 shows the deep record (decimated) or the normal one.
    void Show(bool deepRecord)
    {
        ZTBufferInfo info;
        info.sampleBits = 14;
        info.bytesPerSample = 4;
        info.resolution = 8192;
        info.inputRange = 2000;
        info.recordCount = 1;
        info.triggerIndex = 0;
        if (deepRecord) {
            info.sampleData = deep.data();
            info.samplesPerRecord = int64_t(deep.size() / 2);
            info.multiSampleCount = 2;
            info.sampleInterval = kIntervalPs * kStep;
        } else {
            info.sampleData = normal.data();
            info.samplesPerRecord = kNormalSamples;
            info.multiSampleCount = 1;
            info.sampleInterval = kIntervalPs;
        }
        auto buffer = IDirectVornBuffer::Create<FilledBuffer>();
        buffer->Describe(info);
        card->GetChannel(0)->SetBuffer(buffer);
    }
};

Board& TheBoard()
{
    static Board board;
    return board;
}

// The display on one record, with four zoom windows spread over it.
struct Scene {
    ZTDecDisplay* view = nullptr;
    zt::gdi::Bitmap bitmap;
    zt::gdi::Dc dc;
    double recordSeconds = 0.0;

    explicit Scene(bool deepRecord)
    {
        Board& b = TheBoard();
        b.Show(deepRecord);
        view = new ZTDecDisplay();
        b.system->addView(view);
        view->OnCreate();
        view->AddTraceOfChannel(b.system->GetChannelAt(0), true);
        view->ResizePlot(kH, kW, nullptr);
        view->UpdateTimeRange();
        recordSeconds = view->GetLatestEnd() - view->GetEarliestStart();
        // The whole record in view.
        view->GetTimeBaseVariable()->SetValue(static_cast<float>(recordSeconds / view->GetHorzDivisions()));
        view->ApplyTimeBase();
        view->SetLeftTime(view->GetEarliestStart());
        for (int i = 0; i < 4; ++i) {
            ZTZoomWindow& w = view->GetZoomWindow(i);
            w.start = recordSeconds * (0.1 + 0.2 * i);
            w.end = w.start + recordSeconds * 0.01;
            w.trigger = w.start;
            w.display = view; // any display: the windows are in use
        }
        dc.CreateCompatibleDC(nullptr);
        bitmap.CreateCompatibleBitmap(&dc, kW, kH);
        dc.SelectObject(&bitmap);
    }
    ~Scene()
    {
        for (int i = 0; i < 4; ++i)
            view->GetZoomWindow(i).display = nullptr;
        view->detachFromDocument();
        delete view;
    }

    // The finest time base with the first (0) or the last (1) division of the record in view,
    // the windows and cursor 1 there.
    void AtDivision(int which)
    {
        view->SetTimeBase(view->GetMinimumTimeBase());
        view->ApplyTimeBase();
        const double span = view->GetVisibleSpan();
        const double left = which == 0 ? view->GetEarliestStart() : view->GetLatestEnd() - span;
        view->SetLeftTime(left);
        // Edges half a column off the probed columns: the hit test meets the same windows at
        // either end of the record, whatever the rounding of times that far out.
        const double column = span / kW;
        for (int i = 0; i < 4; ++i) {
            ZTZoomWindow& w = view->GetZoomWindow(i);
            w.start = left + span * (0.1 + 0.2 * i) + column / 2;
            w.end = w.start + span * 0.05;
        }
        ZTGraphicCursor* cursor = view->GetGraphicCursor(0);
        cursor->SetTrace(view->GetTraceList().front());
        cursor->SetTime(which == 0 ? view->GetEarliestStart() : view->GetLatestEnd());
        cursor->SetShown(true);
    }
};

void BM_Overview(benchmark::State& state)
{
    if (!TheBoard().ok) {
        state.SkipWithError("no board");
        return;
    }
    Scene s(state.range(0) == 1);
    for (auto _ : state) {
        s.view->DrawTraces(&s.dc);
        s.view->DrawOverlay(&s.dc);
    }
}
BENCHMARK(BM_Overview)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Look-ups at the finest time base; range(0): 0 the first division, 1 the last; range(1) the case.
void BM_Lookup(benchmark::State& state)
{
    if (!TheBoard().ok) {
        state.SkipWithError("no board");
        return;
    }
    Scene s(true);
    s.AtDivision(int(state.range(0)));
    ZTGraphicCursor* cursor = s.view->GetGraphicCursor(0);
    const int which = int(state.range(1));
    for (auto _ : state) {
        switch (which) {
        case 0:
            benchmark::DoNotOptimize(cursor->GetValue());
            cursor->Draw(&s.dc);
            break;
        case 1:
            for (int x = 0; x < kW; x += 40)
                benchmark::DoNotOptimize(s.view->HitTestZoomWindow(x, kH - 1));
            break;
        case 2: s.view->DrawOverlay(&s.dc); break;
        default: s.view->DrawTrace(s.view->GetTraceList().front(), &s.dc); break;
        }
    }
}
BENCHMARK(BM_Lookup)->ArgsProduct({{0, 1}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);

// The owner a zoom buffer fetches for: a plain named channel.
class ZoomLink : public IZTChannelLink {
public:
    std::string GetName() const override { return "Zoom"; }
    uint32_t GetNumber() const override { return 1; }
    void CopyHardwareInputSettings() override {}
    bool IsAutoSaving() const override { return false; }
    void PostAutoSaveStatus(int) override {}
    bool TakeAutoSaveRecord(ZTAutoSaveRecord*) override { return false; }
    ZTAutoSavePause ReportAutoSaveRecord(const ZTAutoSaveRecord&, bool) override { return {}; }
    ZTChannelSaveValues GetSaveValues() const override { return {"Zoom", 0, 2000.0, 1.0, "V", false}; }
};

// A zoom window of channel 1 over the record's start (0) or end (1): the zoom buffer the zoom
// dialog makes fetches its window from the board. Its first fetch is checked against the board's
// record; each timed fetch is the one that follows a capture (the buffer marked stale first).
void BM_ZoomFetch(benchmark::State& state)
{
    Board& b = TheBoard();
    if (!b.ok) {
        state.SkipWithError("no board");
        return;
    }
    const int64_t first = state.range(0) == 0 ? 0 : kDeepSamples - kZoomSamples;
    const ZTZoomCondition condition = ZTZoomCondition::OfFirstRecord(first, first, kZoomSamples);
    if (!b.control->SetZoomCondition(0, condition)) {
        state.SkipWithError("no zoom condition");
        return;
    }
    // Zoom buffers of the program's own kind, as the zoom dialog makes them.
    ZTSetChannelBufferFactory(nullptr);
    b.control->CreateZoomBuffer(0, 1);
    ZTSetChannelBufferFactory(&b.factory);
    auto zoom = std::dynamic_pointer_cast<IDirectZentravBuffer>(b.control->GetZoomBuffer(1, 0));
    ZoomLink link;
    struct Done {
        Board& b;
        std::shared_ptr<IDirectZentravBuffer>& zoom;
        ~Done()
        {
            if (zoom)
                zoom->SetChannelLink(nullptr);
            zoom.reset();
            b.control->DeleteZoomBuffers();
        }
    } done{b, zoom};
    if (!zoom) {
        state.SkipWithError("no zoom buffer");
        return;
    }
    zoom->SetChannelLink(&link);

    zoom->UpdateNow();
    std::vector<int32_t> record(static_cast<size_t>(kZoomSamples));
    ZTBufferInfo info;
    if (b.control->TransferRecords(1, record.data(), first, kZoomSamples, 1, 1, kZoomSamples) < 0 ||
        !zoom->GetInfo(&info) || info.samplesPerRecord != kZoomSamples || !info.sampleData ||
        !std::equal(record.begin(), record.end(), static_cast<const int32_t*>(info.sampleData))) {
        state.SkipWithError("the zoom buffer does not hold the record's window");
        return;
    }
    for (auto _ : state) {
        zoom->Invalidate();
        zoom->UpdateNow();
        benchmark::DoNotOptimize(zoom.get());
    }
    if (!zoom->GetInfo(&info) || info.samplesPerRecord != kZoomSamples)
        state.SkipWithError("a timed fetch lost the window");
}
BENCHMARK(BM_ZoomFetch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* cases[4] = {"cursor", "hit test", "overlay", "points"};
    std::vector<RatioBar> bars = {{"BM_Overview/1", "BM_Overview/0", 1.5}};
    for (int c = 0; c < 4; ++c) {
        const std::string n = std::to_string(c);
        bars.push_back({"BM_Lookup/1/" + n, "BM_Lookup/0/" + n, 1.2});
        std::printf("BM_Lookup/*/%d: %s\n", c, cases[c]);
    }
    bars.push_back({"BM_ZoomFetch/1", "BM_ZoomFetch/0", 1.5});
    printRatios(reporter, bars);
    benchmark::Shutdown();
    return 0;
}
