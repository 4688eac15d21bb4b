#pragma once
// A display of a system on a simulated board whose two board channels hold synthetic buffers of
// known codes, rendered into a 500 x 400 image without antialiasing.
#include "sim_board.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "views/ZTDisplay.h"
#include "views/ZTDisplayDraw.h"

class DrawFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 400;
    static constexpr int kSamples = 1000;          // per record
    static constexpr int64_t kTrigger = 500;       // samples before the trigger
    static constexpr int64_t kIntervalPs = 100000; // 100 ns
    static constexpr double kPeriod = 100e-9;
    static constexpr zt::gdi::COLORREF kColor1 = 0x51EEEA;
    static constexpr zt::gdi::COLORREF kColor2 = 0x00FF00;
    static constexpr zt::gdi::COLORREF kBackground = 0x460000;
    static constexpr zt::gdi::COLORREF kInverse = 0x460000 ^ 0xFFFFFF;

    // Two trigger engines on channel 1, committed at the board's start: 25 % and -50 %.
    static constexpr const char* kBoard = "[simulator]\npace = manual\n"
                                          "[system 1]\nchannels = 2\ntriggers = 2\n"
                                          "[system 1 trigger 1]\nsource = 1\nlevel = 25\n"
                                          "[system 1 trigger 2]\nsource = 1\nlevel = -50\n";

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(board.Open(kBoard, 2));
        // Channel 1 flat at +8192, channel 2 flat at -8192 (of 32768): two known rows.
        Fill(0, {8192});
        Fill(1, {-8192});
        card->GetChannel(0)->SetColor(kColor1, false);
        card->GetChannel(1)->SetColor(kColor2, false);

        display = new ZTDisplay();
        system->addView(display);
        display->OnCreate();
        ASSERT_EQ(display->GetTraceList().size(), 2u);
        display->ResizePlot(kHeight, kWidth, nullptr);
        ASSERT_EQ(display->GetPlotWidthPx(), kWidth);
        ASSERT_EQ(display->GetPlotHeightPx(), kHeight);
        // 10 us per division: the plot shows -50 us .. +50 us, the whole record, two samples a column.
        display->SetTimeBase(10e-6f);
        display->ApplyTimeBase();
        display->SetLeftTime(-50e-6);
        Trace(1)->SetPosition(2.0); // keeps the two zero lines apart
        // The tests set the status word the drawing reads; the system's refresh thread would put
        // the board's own in its place after each cycle, whenever one comes.
        system->SetQuitEvent();
        ASSERT_TRUE(system->JoinRefreshThread(20000));
        system->SetStatusWord(0x1A);
    }

    void TearDown() override
    {
        ZTSetDrawRangeSource({});
        ZTSetTraceStrokeSink(nullptr);
        if (display) {
            display->detachFromDocument();
            delete display;
        }
        board.Close();
    }

    // Gives board channel `index` a buffer of `records` records holding the codes in turn.
    std::shared_ptr<SyntheticBuffer> Fill(int index, std::vector<int32_t> pattern, int records = 1,
                                            uint16_t valuesPerPoint = 1)
    {
        auto& samples = storage[index];
        samples.assign(static_cast<size_t>(kSamples) * records * valuesPerPoint, 0);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = pattern[i % pattern.size()];
        buffers[index] = board.Give(index, SyntheticInfo(samples, kSamples, kTrigger, static_cast<uint32_t>(records),
                                                          valuesPerPoint, kIntervalPs));
        return buffers[index];
    }

    ZTTrace* Trace(int index) const { return display->GetTraceList().at(static_cast<size_t>(index)); }

    // The plot on the background colour with traces, then the overlay.
    QImage Render(bool traces = true, bool overlay = true)
    {
        zt::gdi::Dc dc;
        zt::gdi::Bitmap bitmap;
        EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
        EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, kWidth, kHeight));
        dc.SelectObject(&bitmap);
        zt::gdi::Brush fill(kBackground);
        dc.FillRect(zt::gdi::RECT{0, 0, kWidth, kHeight}, &fill);
        if (traces)
            display->DrawTraces(&dc);
        if (overlay)
            display->DrawOverlay(&dc);
        dc.DeleteDC();
        return bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    }

    static int CountInRow(const QImage& image, int y, QRgb color)
    {
        int n = 0;
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFF) == (color & 0xFFFFFF);
        return n;
    }
    static bool Is(const QImage& image, int x, int y, zt::gdi::COLORREF color) { return PixelIs(image, x, y, color); }

    SimBoardSystem board;
    std::unique_ptr<ZTCard>& card = board.card;
    std::unique_ptr<ZTSystem>& system = board.system;
    ZTDisplay* display = nullptr;
    std::vector<int32_t> storage[2];
    std::shared_ptr<SyntheticBuffer> buffers[2];
};
