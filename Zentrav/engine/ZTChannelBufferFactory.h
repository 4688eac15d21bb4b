#pragma once
// Where a board's capture control gets its channel and zoom buffers. The control only asks them
// for a sequence (Request), tells them that the board holds new data (Invalidate) and stops their
// workers (StopThread); it holds them through their buffer base.
//
// The standard factory makes board-fed channel buffers (IDirectZentravBuffer); tests install their
// own with ZTSetChannelBufferFactory.
#include <cstdint>
#include <memory>

#include "engine/IDirectVornBuffer.h"

class IDirectZentravControl;
class ZTZoomCondition;

class IZTChannelBufferFactory {
public:
    virtual ~IZTChannelBufferFactory() = default;
    // A buffer for channel index `channelIndex` (from 0) of the control's board; for a zoom window
    // `zoom` is its condition, else null. Null when the buffer cannot be made.
    virtual std::shared_ptr<IDirectVornBuffer> CreateBoardBuffer(IDirectZentravControl& control, uint32_t channelIndex,
                                                                 const ZTZoomCondition* zoom) = 0;
};

// A buffer with the buffer base's protocol and nothing to fetch, for controls whose channels need
// no data.
class ZTIdleChannelBuffer : public IDirectVornBuffer {
public:
    ZTIdleChannelBuffer(uint32_t channelIndex, bool zoom) : m_channelIndex(channelIndex), m_zoom(zoom) {}
    uint32_t GetChannelIndex() const { return m_channelIndex; }
    bool IsZoom() const { return m_zoom; }

private:
    uint32_t m_channelIndex;
    bool m_zoom;
};

// The factory in force. Never null.
IZTChannelBufferFactory& ZTGetChannelBufferFactory();
// Installs a factory (null restores the standard one). It must outlive every capture control.
void ZTSetChannelBufferFactory(IZTChannelBufferFactory* factory);
