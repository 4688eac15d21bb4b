#pragma once
// Stands in for the math buffer (a math channel's samples computed from one or two source buffers
// by an opcode from 1 to 8) until it is built: it keeps its sources and opcode and holds no data,
// so a math channel shows nothing yet.
#include <memory>

#include "engine/IDirectZentravBuffer.h"

class ZTMathBuffer : public IDirectZentravBuffer {
public:
    // source2 may be null.
    ZTMathBuffer(std::shared_ptr<IDirectVornBuffer> source1, std::shared_ptr<IDirectVornBuffer> source2, int opcode)
        : m_source1(std::move(source1)), m_source2(std::move(source2)), m_opcode(opcode)
    {
    }
    ~ZTMathBuffer() override { StopThread(); }

    IDirectVornBuffer* GetSource1() const { return m_source1.get(); }
    IDirectVornBuffer* GetSource2() const { return m_source2.get(); }
    int GetOpcode() const { return m_opcode; }

private:
    std::shared_ptr<IDirectVornBuffer> m_source1;
    std::shared_ptr<IDirectVornBuffer> m_source2;
    int m_opcode;
};
