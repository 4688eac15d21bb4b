#pragma once
// Root of the acquisition model's objects (boards, triggers, channels, traces, parameter entries).
#include "model/RuntimeClass.h"

#include <cstdint>

class ZTObject : public CObject {
    ZT_DECLARE_DYNCREATE(ZTObject)

public:
    ZTObject() = default;
    ~ZTObject() override = default;

    // What kind of model object this is (4 a card, 10 a channel, ...); 0 until a subclass sets it.
    int32_t GetObjectKind() const { return m_objectKind; }

protected:
    int32_t m_objectKind = 0;
};

// One waveform-parameter entry of a channel.
class ZTParameter : public ZTObject {
    ZT_DECLARE_DYNCREATE(ZTParameter)

public:
    ZTParameter() = default;
    explicit ZTParameter(int32_t parameterId) : m_parameterId(parameterId) {}

    int32_t GetParameterId() const { return m_parameterId; }

private:
    int32_t m_parameterId = 0;
};
