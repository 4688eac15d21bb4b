#pragma once
// Sample codes of the simulated inputs. Nothing is stored: a code is a pure function of the
// channel, the record, the position from the trigger and the record's phase.
#include <cstdint>
#include <vector>

#include "sim_config.h"

namespace drevik::sim {

// How volts become raw values for one committed acquisition block.
struct Format {
    uint32_t width = 2;  // bytes per sample
    uint32_t bits = 14;  // significant bits, at most 8 * width
    int64_t resolution = -32768;
    int64_t absResolution = 32768;
    uint32_t quantShift = 2; // codes are multiples of 2^quantShift
    int64_t sampleOffset = 0;
    int64_t storeLow = -32768, storeHigh = 32767; // what the sample width can hold
};
Format MakeFormat(const DrevikAcquisitionConfig& acq);

// One channel of one capture, ready to produce codes.
struct ChannelSignal {
    Waveform waveform = Waveform::Sine;
    uint32_t channel = 1;
    uint64_t capture = 0;
    double frequency = 0;
    double phaseCycles = 0;   // configured phase plus the per-capture step
    uint64_t patternShift = 0; // positions the pattern moved by this capture (modulo 2^64)
    double sampleTime = 1e-7; // s
    uint64_t phaseStep = 0;   // cycle fraction per sample, 2^64 = one cycle
    uint64_t dutyPhase = 0;
    double gain = 0;          // codes per volt
    int64_t amplitudeFx = 0;  // codes x 2^16
    int64_t offsetFx = 0;
    int64_t noiseFx = 0;
    double amplitudeCodes = 0, offsetCodes = 0; // the same in codes
    std::vector<double> chunkSin, chunkCos;     // sin and cos of k phase steps, k < the sine chunk
};
ChannelSignal PrepareSignal(const ChannelSetup& setup, const DrevikChannelConfig& block, const Format& fmt,
                            double sampleTime, uint64_t capture);

// Where a record's samples sit on the channel's time line: position p is grid index j + p of a
// grid that starts at time base (seconds from the capture start).
struct RecordPlace {
    double base = 0;
    int64_t j = 0;
};

// Codes before the sample offset (quantised and clipped) of positions first .. first+n-1.
void Codes(const ChannelSignal& sig, const Format& fmt, uint32_t record, const RecordPlace& place, int64_t first,
           int64_t n, int64_t* out);
// Raw values (sample offset added, little-endian, fmt.width bytes each) of positions first ...
void WriteRaw(const ChannelSignal& sig, const Format& fmt, uint32_t record, const RecordPlace& place, int64_t first,
              int64_t n, uint8_t* dest);
// The raw value of a code (sample offset added, held in the sample width).
int64_t RawOf(const Format& fmt, int64_t code);
// Writes n raw values of code 0.
void WriteZeros(const Format& fmt, int64_t n, uint8_t* dest);

} // namespace drevik::sim
