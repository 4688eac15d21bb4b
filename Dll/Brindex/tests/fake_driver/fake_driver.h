#pragma once
// Scripting entries of the scripted driver fake (fake_driver.cpp).
#include <cstdint>

#include "drevik.h"

inline constexpr uint32_t kFakeHandle = 77;

extern "C" {
// Forgets every answer; the system information becomes *info, the staged blocks start over
// (mode 0x82, channel 1 at 1 MOhm).
typedef void (*FakeDriverResetFn)(const DrevikSystemInfo* info);
// The answer of capability id (for channel 1's ranges, at that channel-1 impedance; else 0):
// size bytes delivered into a buffer, sizeAnswer reported to a size query.
typedef void (*FakeDriverSetFn)(uint32_t id, uint32_t impedance, const void* bytes, uint32_t size,
                                uint32_t sizeAnswer);
typedef void (*FakeDriverStagedFn)(DrevikAcquisitionConfig* acq, DrevikChannelConfig* ch1);
}
