#include "engine/ZTChannelBufferFactory.h"

#include <atomic>

namespace {

class IdleBufferFactory : public IZTChannelBufferFactory {
public:
    std::shared_ptr<IDirectVornBuffer> CreateBoardBuffer(IDirectZentravControl&, uint32_t channelIndex,
                                                         const ZTZoomCondition* zoom) override
    {
        return IDirectVornBuffer::Create<ZTIdleChannelBuffer>(channelIndex, zoom != nullptr);
    }
};

std::atomic<IZTChannelBufferFactory*> g_factory{nullptr};

} // namespace

IZTChannelBufferFactory& ZTGetChannelBufferFactory()
{
    static IdleBufferFactory standard;
    IZTChannelBufferFactory* f = g_factory.load(std::memory_order_acquire);
    return f ? *f : standard;
}

void ZTSetChannelBufferFactory(IZTChannelBufferFactory* factory)
{
    g_factory.store(factory, std::memory_order_release);
}
