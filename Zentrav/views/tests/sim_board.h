#pragma once
// A system document on one simulated board for the display tests: the driver loaded, the board
// opened and its card attached. Board channels can be given synthetic buffers of known codes; the
// board's own buffers go back to their channels before the card goes, so that their workers stop
// with the channels that own them.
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
#include "gdi/types.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"
#include "model/ZTCommandLineInfo.h"
#include "model/ZTSystem.h"

// A channel buffer without worker whose description the test writes.
class SyntheticBuffer : public IDirectZentravBuffer {
public:
    void Describe(const ZTBufferInfo& info) { m_info = info; }
};

// The layout of the synthetic buffers: 32-bit codes with 16 significant bits over +-1000 mV.
inline ZTBufferInfo SyntheticInfo(std::vector<int32_t>& samples, uint32_t samplesPerRecord, int64_t triggerIndex,
                                  uint32_t records, uint16_t valuesPerPoint, int64_t intervalPs)
{
    ZTBufferInfo info;
    info.sampleData = samples.data();
    info.samplesPerRecord = samplesPerRecord;
    info.triggerIndex = triggerIndex;
    info.recordCount = records;
    info.multiSampleCount = valuesPerPoint;
    info.sampleBits = 16;
    info.bytesPerSample = 4;
    info.resolution = 32768;
    info.inputRange = 2000;
    info.sampleInterval = intervalPs;
    return info;
}

inline QRgb ToRgb(zt::gdi::COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// True when the pixel has the colour (COLORREF).
inline bool PixelIs(const QImage& image, int x, int y, zt::gdi::COLORREF c)
{
    return (image.pixel(x, y) & 0xFFFFFF) == (ToRgb(c) & 0xFFFFFF);
}

struct SimBoardSystem {
    // Opens the board the simulator text describes; use under ASSERT_NO_FATAL_FAILURE.
    void Open(const char* config, int channels)
    {
        std::string error;
        ASSERT_TRUE(drevik::LoadDriver(&error)) << error;
        ASSERT_EQ(DrevikSimConfigure(config), DREVIK_OK);
        ASSERT_EQ(DrevikOpenSystem(&handle, 0, 0, 0, 1), DREVIK_OK);
        card = std::make_unique<ZTCard>(&boardNumber, ZTCommandLineInfo{}, handle);
        system = std::make_unique<ZTSystem>();
        system->setAutoDelete(false);
        system->AttachCard(card.get());
        ASSERT_EQ(system->GetChannelCount(), channels);
        boardBuffers.resize(static_cast<size_t>(channels));
        for (int i = 0; i < channels; ++i)
            boardBuffers[static_cast<size_t>(i)] = card->GetChannel(i)->GetBufferOwner();
    }

    void Close()
    {
        if (card)
            for (size_t i = 0; i < boardBuffers.size(); ++i)
                if (boardBuffers[i])
                    card->GetChannel(static_cast<int>(i))->SetBuffer(boardBuffers[i]);
        boardBuffers.clear();
        system.reset();
        card.reset();
        if (handle)
            DrevikCloseSystem(handle);
        handle = 0;
    }

    // Gives board channel `index` a synthetic buffer described by `info`.
    std::shared_ptr<SyntheticBuffer> Give(int index, const ZTBufferInfo& info)
    {
        auto buffer = IDirectVornBuffer::Create<SyntheticBuffer>();
        buffer->Describe(info);
        card->GetChannel(index)->SetBuffer(buffer);
        return buffer;
    }

    int16_t boardNumber = 0;
    uint32_t handle = 0;
    std::unique_ptr<ZTCard> card;
    std::unique_ptr<ZTSystem> system;
    std::vector<std::shared_ptr<IDirectVornBuffer>> boardBuffers;
};
