#pragma once
// A four-sample board-channel buffer that the restore harnesses give their source channels.
#include "engine/IDirectZentravBuffer.h"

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

} // namespace zt_fuzz
