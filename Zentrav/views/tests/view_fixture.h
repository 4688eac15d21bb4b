#pragma once
// A system on a simulated board of three channels, each with a buffer of known codes, and the
// displays the tests open on it; plus an image renderer for views and a recording of the restore
// progress line.
// The buffer headers come before any Qt header: Qt's keyword macros break them.
#include "engine/IDirectZentravBuffer.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drevik.h"
#include "drevik_loader.h"
#include "drevik_sim.h"
#include "gdi/dc.h"
#include "gdi/objects.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTCommandLineInfo.h"
#include "model/ZTSystem.h"
#include "uicore/document.h"
#include "views/ZTDisplay.h"
#include "views/ZTViewServices.h"

// A channel buffer without worker whose description the test writes.
class ViewFixtureBuffer : public IDirectZentravBuffer {
public:
    void Describe(const ZTBufferInfo& info) { m_info = info; }
};

inline QRgb ViewRgb(zt::gdi::COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// True when the pixel has the colour (COLORREF).
inline bool PixelIs(const QImage& image, int x, int y, zt::gdi::COLORREF c)
{
    return (image.pixel(x, y) & 0xFFFFFF) == (ViewRgb(c) & 0xFFFFFF);
}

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
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
        ASSERT_EQ(DrevikSimConfigure(kBoard), DREVIK_OK);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
        system->AttachCard(card.get());
        ASSERT_EQ(system->GetChannelCount(), kChannels);
        for (int i = 0; i < kChannels; ++i) {
            boardBuffers[i] = Channel(i)->GetBufferOwner();
            Fill(i);
        }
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
        // The board's own buffers go back to their channels, which unlink them when they go;
        // a board buffer left linked to a deleted channel would be read by its worker.
        if (card)
            for (int i = 0; i < kChannels; ++i)
                if (boardBuffers[i])
                    card->GetChannel(i)->SetBuffer(boardBuffers[i]);
        system.reset();
        card.reset();
        if (handle)
            DrevikCloseSystem(handle);
    }

    // A buffer of one record: samples from -kTrigger to samplesPerRecord - kTrigger sample periods.
    std::shared_ptr<ViewFixtureBuffer> Fill(int index, int samplesPerRecord = kSamples)
    {
        auto& samples = storage[index];
        samples.assign(static_cast<size_t>(samplesPerRecord), 1000 * (index + 1));
        ZTBufferInfo info;
        info.sampleData = samples.data();
        info.samplesPerRecord = static_cast<uint32_t>(samplesPerRecord);
        info.triggerIndex = kTrigger;
        info.recordCount = 1;
        info.multiSampleCount = 1;
        info.sampleBits = 16;
        info.bytesPerSample = 4;
        info.resolution = 32768;
        info.inputRange = 2000;
        info.sampleInterval = kIntervalPs;
        auto buffer = IDirectVornBuffer::Create<ViewFixtureBuffer>();
        buffer->Describe(info);
        Channel(index)->SetBuffer(buffer);
        buffers[index] = buffer;
        return buffer;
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

    int16_t boardNumber = 0;
    uint32_t handle = 0;
    std::unique_ptr<ZTCard> card;
    std::unique_ptr<ZTSystem> system;
    std::vector<ZTDisplay*> displays;
    std::vector<int32_t> storage[kChannels];
    std::shared_ptr<ViewFixtureBuffer> buffers[kChannels];
    std::shared_ptr<IDirectVornBuffer> boardBuffers[kChannels];
    RecordingViewServices services;
    FixedActiveView active;
};
