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
    // A noise-free periodic waveform whose phase moves by exactly repeatP / repeatQ cycles per
    // sample repeats its codes every repeatQ samples, and so does a noisy one whose noise repeats
    // (after whole repeats of the signal); repeatQ is 0 for one that does not (noise, pattern) or
    // that would repeat only after more than kMaxRepeat samples. Its phase then
    // advances by repeatStep per sample, plus one whenever the remainder, which grows by
    // repeatStepRem, reaches repeatQ: exact however far from the record's start.
    uint64_t repeatP = 0, repeatQ = 0;
    uint64_t repeatStep = 0, repeatStepRem = 0;
};

// The longest repeat stored as a table.
constexpr uint64_t kMaxRepeat = uint64_t(1) << 20;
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
// One repeat of a record's codes, stored: a record of any length is then copied from it at memory
// speed. Built for the record's time line (its grid's start); positions are grid indices.
class RecordRepeat {
public:
    RecordRepeat(const ChannelSignal& sig, const Format& fmt, uint32_t record, double base);

    uint32_t record() const { return record_; }
    double base() const { return base_; }
    // The same values as Codes and WriteRaw of the signal give.
    void Codes(const RecordPlace& place, int64_t first, int64_t n, int64_t* out) const;
    void WriteRaw(const RecordPlace& place, int64_t first, int64_t n, uint8_t* dest) const;

private:
    uint32_t record_;
    double base_;
    int64_t q_;
    uint32_t width_;
    std::vector<int64_t> codes_; // one repeat
    int64_t unit_ = 0;           // whole repeats of at least a few thousand samples
    std::vector<uint8_t> raw_;   // two units of raw values, so that any start copies in one piece
};

// Whether a stored repeat pays for a record of `samples` positions.
bool RepeatPays(const ChannelSignal& sig, int64_t samples);

// The raw value of a code (sample offset added, held in the sample width).
int64_t RawOf(const Format& fmt, int64_t code);
// Writes n raw values of code 0.
void WriteZeros(const Format& fmt, int64_t n, uint8_t* dest);

} // namespace drevik::sim
