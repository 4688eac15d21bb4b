// A scripted fake of the driver library, for the answers the simulated board never gives:
// lists whose flags differ by impedance, sizes that are not whole entries, answers that grow
// between a size query and the fetch, texts that fill all 32 bytes. Loaded by the capability
// library in place of the driver ($ZENTRAV_DRIVER); the test scripts it with FakeDriverSet.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "fake_driver.h"

namespace {

struct Answer {
    std::vector<unsigned char> bytes; // delivered into a buffer (up to its capacity)
    uint32_t sizeAnswer = 0;          // what a size query (null buffer) reports
};

struct State {
    std::mutex mu;
    DrevikSystemInfo info{};
    DrevikAcquisitionConfig acq{};
    DrevikChannelConfig ch1{};
    std::map<std::pair<uint32_t, uint32_t>, Answer> answers; // (id, channel-1 impedance or 0)
};

State& S() {
    static State s;
    return s;
}

const Answer* Find(State& s, uint32_t id) {
    auto it = s.answers.find({id, id == DREVIK_CAP_INPUT_RANGES + 1 ? s.ch1.impedance : 0});
    return it == s.answers.end() ? nullptr : &it->second;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) void FakeDriverReset(const DrevikSystemInfo* info) {
    State& s = S();
    std::lock_guard lk(s.mu);
    s.info = *info;
    s.acq = DrevikAcquisitionConfig{};
    s.acq.size = sizeof s.acq;
    s.acq.mode = 0x82;
    s.ch1 = DrevikChannelConfig{};
    s.ch1.size = sizeof s.ch1;
    s.ch1.channel = 1;
    s.ch1.impedance = 1000000;
    s.answers.clear();
}

__attribute__((visibility("default"))) void FakeDriverSet(uint32_t id, uint32_t impedance, const void* bytes,
                                                          uint32_t size, uint32_t sizeAnswer) {
    State& s = S();
    std::lock_guard lk(s.mu);
    Answer a;
    const auto* p = static_cast<const unsigned char*>(bytes);
    a.bytes.assign(p, p + size);
    a.sizeAnswer = sizeAnswer;
    s.answers[{id, impedance}] = std::move(a);
}

__attribute__((visibility("default"))) void FakeDriverStaged(DrevikAcquisitionConfig* acq, DrevikChannelConfig* ch1) {
    State& s = S();
    std::lock_guard lk(s.mu);
    *acq = s.acq;
    *ch1 = s.ch1;
}

int32_t DrevikGetSystemCount(void) { return 1; }
int32_t DrevikOpenSystem(uint32_t* handle, uint32_t, uint32_t, uint32_t, uint16_t) {
    *handle = kFakeHandle;
    return DREVIK_OK;
}
int32_t DrevikCloseSystem(uint32_t) { return DREVIK_OK; }

int32_t DrevikQuerySystemInfo(uint32_t handle, DrevikSystemInfo* info) {
    if (handle != kFakeHandle) return DREVIK_ERR_HANDLE;
    State& s = S();
    std::lock_guard lk(s.mu);
    *info = s.info;
    return DREVIK_OK;
}

int32_t DrevikQueryCapability(uint32_t handle, uint32_t id, void* buffer, uint32_t* size) {
    if (handle != kFakeHandle) return DREVIK_ERR_HANDLE;
    State& s = S();
    std::lock_guard lk(s.mu);
    const Answer* a = Find(s, id);
    if (!a) return DREVIK_ERR_NO_CAPABILITY;
    if (!size) return DREVIK_OK;
    if (!buffer) {
        *size = a->sizeAnswer;
        return DREVIK_OK;
    }
    const uint32_t n = std::min<uint32_t>(*size, static_cast<uint32_t>(a->bytes.size()));
    std::memcpy(buffer, a->bytes.data(), n);
    *size = n;
    return DREVIK_OK;
}

int32_t DrevikReadConfig(uint32_t handle, uint32_t type, uint32_t, void* block) {
    if (handle != kFakeHandle) return DREVIK_ERR_HANDLE;
    State& s = S();
    std::lock_guard lk(s.mu);
    if (type == DREVIK_CFG_ACQUISITION) std::memcpy(block, &s.acq, sizeof s.acq);
    else if (type == DREVIK_CFG_CHANNEL) std::memcpy(block, &s.ch1, sizeof s.ch1);
    else return DREVIK_ERR_TYPE;
    return DREVIK_OK;
}

int32_t DrevikWriteConfig(uint32_t handle, uint32_t type, void* block) {
    if (handle != kFakeHandle) return DREVIK_ERR_HANDLE;
    State& s = S();
    std::lock_guard lk(s.mu);
    if (type == DREVIK_CFG_ACQUISITION) std::memcpy(&s.acq, block, sizeof s.acq);
    else if (type == DREVIK_CFG_CHANNEL) std::memcpy(&s.ch1, block, sizeof s.ch1);
    else return DREVIK_ERR_TYPE;
    return DREVIK_OK;
}

// Operations the capability library must never use.
int32_t DrevikExecuteAction(uint32_t, uint32_t) { return DREVIK_ERR_ACTION; }
int32_t DrevikGetAcquisitionStatus(uint32_t) { return DREVIK_ERR_ACTION; }
int32_t DrevikTransferData(uint32_t, const DrevikTransferRequest*, DrevikTransferResult*) { return DREVIK_ERR_ACTION; }
int32_t DrevikGetErrorText(int32_t, char*, uint32_t) { return -1; }

} // extern "C"
