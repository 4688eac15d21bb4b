#pragma once
// Stands in for the sub-range buffer (the part of each source record between a start and an end
// condition) until it is built: it keeps its source and conditions and holds no data.
#include <memory>

#include "engine/IDirectZentravBuffer.h"
#include "model/ZTSubRangeCondition.h"

class ZTSubBuffer : public IDirectZentravBuffer {
public:
    ZTSubBuffer(std::shared_ptr<IDirectVornBuffer> source, const ZTSubRangeCondition& start,
                const ZTSubRangeCondition& end)
        : m_source(std::move(source)), m_start(start), m_end(end)
    {
    }
    ~ZTSubBuffer() override { StopThread(); }

    IDirectVornBuffer* GetSource() const { return m_source.get(); }
    const ZTSubRangeCondition& GetStart() const { return m_start; }
    const ZTSubRangeCondition& GetEnd() const { return m_end; }

private:
    std::shared_ptr<IDirectVornBuffer> m_source;
    ZTSubRangeCondition m_start;
    ZTSubRangeCondition m_end;
};
