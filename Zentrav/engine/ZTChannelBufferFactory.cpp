/*
 * Hands out the installed buffer factory, or a standard one that makes IDirectZentravBuffer
 * objects while none is installed.
 */
#include "engine/ZTChannelBufferFactory.h"

#include "engine/IDirectZentravBuffer.h"

#include <atomic>

namespace {

class BoardBufferFactory : public IZTChannelBufferFactory {
public:
    std::shared_ptr<IDirectVornBuffer> CreateBoardBuffer(IDirectZentravControl& control, uint32_t channelIndex,
                                                         const ZTZoomCondition* zoom) override
    {
        return IDirectVornBuffer::Create<IDirectZentravBuffer>(control, channelIndex, zoom);
    }
};

std::atomic<IZTChannelBufferFactory*> g_factory{nullptr};

} // namespace

IZTChannelBufferFactory& ZTGetChannelBufferFactory()
{
    static BoardBufferFactory standard;
    // Loaded once into a local, so a concurrent install cannot turn the pointer null between the
    // test and the dereference; a caller may still get the previous factory.
    IZTChannelBufferFactory* f = g_factory.load(std::memory_order_acquire);
    return f ? *f : standard;
}

void ZTSetChannelBufferFactory(IZTChannelBufferFactory* factory)
{
    g_factory.store(factory, std::memory_order_release);
}
