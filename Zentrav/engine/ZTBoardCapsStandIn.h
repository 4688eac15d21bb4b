#pragma once
// Stand-in for the three answers of the board capability library (Brindex) that the board
// configuration needs. It answers as that library does for the board family the simulator offers
// (hardware time-out supported, square multiple-record segments, the driver's largest
// multiple-record pre-trigger depth shared by the mode's channels). The board capability library
// replaces it: callers switch to its exports of the same names.
#include <cstdint>

namespace ztcaps {

bool IsHwSupportTimeout(uint32_t boardType);
bool IsAlwaysSquareMulRec(uint32_t boardType);
// Capability 0x4A0000 / mode channels (0 mode channels count as 1); 0 when the driver does not answer.
int32_t GetMaxPreMulRec(uint32_t handle, uint32_t boardType, uint32_t modeChannels);

} // namespace ztcaps
