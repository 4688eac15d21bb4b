#pragma once
// A four-sample board-channel buffer that the restore harnesses give their source channels.
#include "engine/IDirectZentravBuffer.h"
#include "model/ZTChannel.h"
#include "model/ZTSystem.h"

#include <cstdint>

namespace zt_fuzz {

class Source : public IDirectZentravBuffer {
public:
    explicit Source(int32_t* samples)
    {
        m_info.sampleData = samples;
        m_info.samplesPerRecord = 4;
        m_info.recordCount = 1;
        m_info.multiSampleCount = 1;
        m_info.resolution = 32768;
        m_info.sampleInterval = 1000;
    }
};

// Two board channels, numbers 1 and 2, reading `samples`, listed in the system: the sources that
// restored channels look for.
inline void AddSourceChannels(ZTSystem& system, int32_t* samples)
{
    for (int n = 1; n <= 2; ++n) {
        auto* c = new ZTChannel();
        c->SetBuffer(IDirectVornBuffer::Create<Source>(samples));
        c->SetNumber(n);
        system.AddChannel(c, ZTSystem::kNoView, false);
    }
}

} // namespace zt_fuzz
