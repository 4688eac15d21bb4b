#pragma once
// A system on a simulated board of three channels, each with a buffer of known codes, and the
// displays the tests open on it; plus an image renderer for views and a recording of the restore
// progress line.
#include "sim_board.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "uicore/document.h"
#include "views/ZTDisplay.h"
#include "views/ZTViewServices.h"

// Paints the view's plot into a w x h image through OnDraw, as a window paint would.
inline QImage RenderView(ZTView& view, int w, int h, zt::gdi::COLORREF prefill = 0x123456)
{
    zt::gdi::Dc dc;
    zt::gdi::Bitmap bitmap;
    EXPECT_TRUE(dc.CreateCompatibleDC(nullptr));
    EXPECT_TRUE(bitmap.CreateCompatibleBitmap(&dc, w, h));
    dc.SelectObject(&bitmap);
    zt::gdi::Brush fill(prefill);
    dc.FillRect(zt::gdi::RECT{0, 0, w, h}, &fill);
    view.OnDraw(dc);
    dc.DeleteDC();
    return bitmap.toImage().convertToFormat(QImage::Format_RGB32);
}

// The view services with a recorded progress line and a fixed clock.
class RecordingViewServices : public IZTViewServices {
public:
    void SetRestoreProgressText(const std::string& text) override { progress.push_back(text); }
    QDateTime Now() const override { return QDateTime(QDate(2026, 3, 4), QTime(13, 45, 59)); }
    std::vector<std::string> progress;
};

// The active view of the program, as the main frame would report it.
class FixedActiveView : public zt::ui::ActiveViewSource {
public:
    zt::ui::View* activeView() const override { return view; }
    zt::ui::View* view = nullptr;
};

class SystemFixture : public ::testing::Test {
protected:
    static constexpr int kChannels = 3;
    static constexpr int kSamples = 1000;
    static constexpr int64_t kTrigger = 200;
    static constexpr int64_t kIntervalPs = 100000; // 100 ns

    static constexpr const char* kBoard = "[simulator]\npace = manual\n[system 1]\nchannels = 3\n";

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(board.Open(BoardConfig(), kChannels));
        for (int i = 0; i < kChannels; ++i)
            Fill(i);
        ZTSetViewServices(&services);
        zt::ui::setActiveViewSource(&active);
    }

    void TearDown() override
    {
        zt::ui::setActiveViewSource(nullptr);
        ZTSetViewServices(nullptr);
        for (ZTDisplay* d : displays) {
            d->detachFromDocument();
            delete d;
        }
        displays.clear();
        board.Close();
    }

    // The simulated board's description (a fixture may want more trigger engines).
    virtual const char* BoardConfig() const { return kBoard; }

    // A buffer of one record: samples from -kTrigger to samplesPerRecord - kTrigger sample periods.
    std::shared_ptr<SyntheticBuffer> Fill(int index, int samplesPerRecord = kSamples)
    {
        auto& samples = storage[index];
        samples.assign(static_cast<size_t>(samplesPerRecord), 1000 * (index + 1));
        buffers[index] = board.Give(
            index, SyntheticInfo(samples, static_cast<uint32_t>(samplesPerRecord), kTrigger, 1, 1, kIntervalPs));
        return buffers[index];
    }

    ZTChannel* Channel(int index) const { return system->GetChannelAt(index); }

    // A display made as the template makes it: in the document, then created.
    ZTDisplay* OpenDisplay()
    {
        auto* d = new ZTDisplay();
        system->addView(d);
        d->OnCreate();
        displays.push_back(d);
        return d;
    }

    SimBoardSystem board;
    std::unique_ptr<ZTSystem>& system = board.system;
    std::vector<ZTDisplay*> displays;
    std::vector<int32_t> storage[kChannels];
    std::shared_ptr<SyntheticBuffer> buffers[kChannels];
    RecordingViewServices services;
    FixedActiveView active;
};
