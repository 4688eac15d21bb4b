// The library's only way to the driver: four operations of the process's driver instance.
#include <algorithm>

#include "drevik_loader.h"
#include "internal.h"

namespace brindex {
namespace {

// The loader opens the library on first use, once per process; when it cannot, every operation
// answers DREVIK_ERR_SERVICE, which the callers treat like any driver failure.
const DrevikFunctions& Api() { return DrevikApi(); }

} // namespace

int32_t ReadSystemInfo(uint32_t handle, DrevikSystemInfo& info) {
    info = DrevikSystemInfo{};
    info.size = sizeof info;
    return Api().QuerySystemInfo(handle, &info);
}

int32_t QueryU32(uint32_t handle, uint32_t id, uint32_t& value) {
    uint32_t v = 0, size = sizeof v;
    const int32_t rc = Api().QueryCapability(handle, id, &v, &size);
    if (rc >= 0) value = v;
    return rc;
}

int32_t QueryI64(uint32_t handle, uint32_t id, int64_t& value) {
    int64_t v = 0;
    uint32_t size = sizeof v;
    const int32_t rc = Api().QueryCapability(handle, id, &v, &size);
    if (rc >= 0) value = v;
    return rc;
}

int32_t QuerySize(uint32_t handle, uint32_t id, uint32_t& size) {
    uint32_t s = 0;
    const int32_t rc = Api().QueryCapability(handle, id, nullptr, &s);
    if (rc >= 0) size = s;
    return rc;
}

int32_t QueryInto(uint32_t handle, uint32_t id, void* buffer, uint32_t capacity, uint32_t& size) {
    uint32_t s = capacity;
    const int32_t rc = Api().QueryCapability(handle, id, buffer, &s);
    if (rc >= 0) size = std::min(s, capacity);
    return rc;
}

bool IsPresent(uint32_t handle, uint32_t id) { return Api().QueryCapability(handle, id, nullptr, nullptr) >= 0; }

int32_t ReadAcquisition(uint32_t handle, DrevikAcquisitionConfig& acq) {
    acq = DrevikAcquisitionConfig{};
    acq.size = sizeof acq;
    return Api().ReadConfig(handle, DREVIK_CFG_ACQUISITION, DREVIK_SEL_BLOCK, &acq);
}

int32_t WriteAcquisition(uint32_t handle, const DrevikAcquisitionConfig& acq) {
    // The driver may adjust the block in place; the caller's copy stays as it was.
    DrevikAcquisitionConfig copy = acq;
    copy.size = sizeof copy;
    return Api().WriteConfig(handle, DREVIK_CFG_ACQUISITION, &copy);
}

int32_t ReadChannel(uint32_t handle, uint32_t channel, DrevikChannelConfig& block) {
    block = DrevikChannelConfig{};
    block.size = sizeof block;
    block.channel = channel;
    return Api().ReadConfig(handle, DREVIK_CFG_CHANNEL, DREVIK_SEL_BLOCK, &block);
}

int32_t WriteChannel(uint32_t handle, const DrevikChannelConfig& block) {
    DrevikChannelConfig copy = block;
    copy.size = sizeof copy;
    return Api().WriteConfig(handle, DREVIK_CFG_CHANNEL, &copy);
}

bool ExternalClockFromInfo(uint32_t handle, const DrevikSystemInfo& info) {
    // A legacy board's option flag settles it; any other answer comes from the board.
    if (IsLegacy(info.boardType) && (info.optionFlags & 0x800)) return true;
    return IsPresent(handle, DREVIK_CAP_EXTERNAL_CLOCK);
}

int32_t QueryValues(uint32_t handle, uint32_t id, uint32_t* values, uint32_t max) {
    DrevikValueEntry entries[4] = {};
    max = std::min<uint32_t>(max, 4);
    uint32_t size = 0;
    const int32_t rc = QueryInto(handle, id, entries, max * uint32_t(sizeof(DrevikValueEntry)), size);
    if (rc < 0) return rc;
    const uint32_t n = size / uint32_t(sizeof(DrevikValueEntry));
    for (uint32_t i = 0; i < n; ++i) values[i] = entries[i].value;
    return static_cast<int32_t>(n);
}

} // namespace brindex
