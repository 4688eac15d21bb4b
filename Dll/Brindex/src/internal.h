#pragma once
// Shared pieces of the capability library: board-type families and driver access.
#include <cstdint>

#include "drevik.h"

namespace brindex {

inline bool In(uint32_t t, uint32_t lo, uint32_t hi) { return t >= lo && t <= hi; }

inline bool IsLegacy(uint32_t t) {
    return In(t, 1, 12) || t == 0x8000 || t == 0x8002 || t == 0x8007 || t == 0x8009 || t == 0x800B ||
           t == 0x800C;
}
inline bool InGroupA(uint32_t t) { return In(t, 64, 222) || In(t, 8256, 8414); }
inline bool InGroupB(uint32_t t) { return In(t, 32, 37) || In(t, 8224, 8229); }
inline bool InGroupC(uint32_t t) { return In(t, 256, 258) || t == 9350 || t == 9352 || In(t, 8448, 8451); }

// The legacy table of GetMinExtRateEx (it differs from GetMinExtRate's).
int64_t LegacyMinExtRate(uint32_t type);
// The skip count GetSkipCountTable gives a legacy board.
uint32_t LegacySkipCount(uint32_t type, uint32_t mode, uint32_t optionFlags);
// Trigger resolution of a legacy board as the handle-keyed export sees it.
uint32_t LegacyTriggerRes(uint32_t type);
// External clock range of the plain table's row for a type (group A: its first row only).
void ExtRateRow(uint32_t type, uint32_t optionFlags, int64_t& lowest, int64_t& highest);
// Clamps rate into lowest..highest; true when it changed.
bool Clamp(int64_t& rate, int64_t lowest, int64_t highest);

// ---- driver access: the four operations only, through the process's driver instance -----
int32_t ReadSystemInfo(uint32_t handle, DrevikSystemInfo& info);
int32_t QueryU32(uint32_t handle, uint32_t id, uint32_t& value);
int32_t QueryI64(uint32_t handle, uint32_t id, int64_t& value);
// Byte size of a list answer (null buffer).
int32_t QuerySize(uint32_t handle, uint32_t id, uint32_t& size);
// Asks into buffer of capacity bytes; size gets the bytes answered, never more than capacity.
int32_t QueryInto(uint32_t handle, uint32_t id, void* buffer, uint32_t capacity, uint32_t& size);
bool IsPresent(uint32_t handle, uint32_t id);
int32_t ReadAcquisition(uint32_t handle, DrevikAcquisitionConfig& acq);
int32_t WriteAcquisition(uint32_t handle, const DrevikAcquisitionConfig& acq);
int32_t ReadChannel(uint32_t handle, uint32_t channel, DrevikChannelConfig& block);
int32_t WriteChannel(uint32_t handle, const DrevikChannelConfig& block);

// Whether the board takes an external clock, from system information already read.
bool ExternalClockFromInfo(uint32_t handle, const DrevikSystemInfo& info);

// Up to `max` 40-byte value entries (first u32 of each) of a list capability asked with a buffer
// of max x 40 bytes; the number found, or a negative status.
int32_t QueryValues(uint32_t handle, uint32_t id, uint32_t* values, uint32_t max);

} // namespace brindex
