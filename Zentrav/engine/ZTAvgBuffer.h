#pragma once
// Stands in for the average buffer (records of the source averaged or co-added over acquisitions)
// until it is built: it keeps its source and averaging settings and holds no data.
#include <memory>

#include "engine/IDirectZentravBuffer.h"
#include "model/ZTControlVertAvgInfo.h"

class ZTAvgBuffer : public IDirectZentravBuffer {
public:
    ZTAvgBuffer(std::shared_ptr<IDirectVornBuffer> source, const ZTControlVertAvgInfo& info)
        : m_source(std::move(source)), m_avgInfo(info)
    {
    }
    ~ZTAvgBuffer() override { StopThread(); }

    IDirectVornBuffer* GetSource() const { return m_source.get(); }
    const ZTControlVertAvgInfo& GetAverageInfo() const { return m_avgInfo; }

private:
    std::shared_ptr<IDirectVornBuffer> m_source;
    ZTControlVertAvgInfo m_avgInfo;
};
