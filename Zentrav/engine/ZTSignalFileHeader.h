#pragma once
// The 512-byte signal-file header the engine writes for undecimated deep-memory data, built from
// the committed configuration snapshot and a buffer's information block through the signal-file
// codec's field table (sigformat.h), so both writers agree on every offset.
#include <array>
#include <cstdint>
#include <string>

#include "engine/IDirectVornBuffer.h"

class ZTBoardConfig;

using ZTSignalHeader = std::array<uint8_t, 512>;

// The header's input-range code of a full input range in mV (the codec's rule on the half range,
// rounded); answers the codec's range multiplier, which the header does not use.
uint16_t EncodeInputRange(double rangeMv, uint16_t* code);

// Fills `header` (zeroed first) from the snapshot, the information block (input range, interval in
// picoseconds, capture date and time, impedance word), the caller's text (the channel name, cut to
// 8 characters) and the channel number (from 1). Always true.
bool BuildSignalFileHeader(const ZTBoardConfig& snapshot, ZTSignalHeader& header, const ZTBufferInfo& info,
                           const std::string& callerText, uint32_t channel);

// Offset per mille of the header: DC offset x 200 / (input range / 10), truncated and saturated to
// 16 bits; 0 for a range of 0.
int16_t SignalOffsetPerMille(double offsetMv, double rangeMv);
