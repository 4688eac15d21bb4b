#pragma once
// The simulated board family as read from its configuration text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "drevik.h"

namespace drevik::sim {

enum class Pace { Real, Fast, Manual, Factor };
enum class TriggerMode { Signal, Immediate, Never };
enum class Waveform { Sine, Square, Triangle, Ramp, Pulse, Dc, Noise, Pattern };

// An injected failure: the nth matching call answers status instead of running.
struct Fault {
    std::string operation; // exported name, "Drevik..." form
    int64_t selector = -1; // -1 any
    uint32_t remaining = 1;
    int32_t status = 0;
    uint32_t system = 0; // 1-based system index, 0 any
};

struct ChannelSetup {
    DrevikChannelConfig block{};
    Waveform waveform = Waveform::Sine;
    double frequency = 1e6; // Hz
    double amplitude = 0.8; // V peak
    double offset = 0.0;    // V
    double phase = 0.0;     // cycles
    double duty = 0.5;      // fraction of a period
    double noise = 0.0;     // V peak added
    // Samples after which the noise repeats (rounded up to whole repeats of the signal), so that a
    // noisy periodic signal is generated once per record and copied like a noise-free one, at
    // memory speed; 0: the noise never repeats.
    int64_t noiseRepeat = 0;
    double recordStep = 0.1; // cycles the phase moves from one capture to the next
    int64_t patternStep = 0; // positions the pattern moves from one capture to the next
};

struct SystemSetup {
    DrevikSystemInfo info{};
    bool refuseOpen = false;
    TriggerMode trigger = TriggerMode::Signal;
    double externalPeriod = 1e-3; // s; 0: the external input never fires
    int64_t align = 16;            // transfer windows start at a multiple of this
    int64_t lead = 0;              // and this many samples before it (more than the margin: a faulty driver)
    DrevikAcquisitionConfig acquisition{};
    std::vector<ChannelSetup> channels;
    std::vector<DrevikTriggerConfig> triggers;

    // Capability answers.
    std::vector<int64_t> rates;                  // all modes
    std::map<uint32_t, std::vector<int64_t>> ratesByMode; // by mode channels
    std::vector<uint32_t> ranges50, ranges1M, extRanges;
    uint32_t directAdcRange = 0; // mV, 0 none
    std::vector<uint32_t> impedances, couplings;
    std::map<uint32_t, uint32_t> u32Caps;  // scalar answers by id
    std::map<uint32_t, int64_t> i64Caps;
    std::map<uint32_t, bool> presence;     // presence-only answers by id
    bool filter = true;
    std::vector<uint32_t> absent;          // ids that answer "no such capability"
    std::optional<int64_t> stampClock = 133000000; // Hz; empty: type 10 refused
    std::optional<uint32_t> recordOverhead = 64;   // bytes; empty: type 201 refused
};

struct Setup {
    Pace pace = Pace::Real;
    double factor = 1.0;
    bool snap = false;
    int32_t systemCountStatus = 0; // non-zero: DrevikGetSystemCount answers this and no system exists
    std::vector<SystemSetup> systems;
    std::vector<Fault> faults;
};

// Parses a configuration; on failure returns false with "<origin>:<line>: <problem>" in error.
bool ParseSetup(const std::string& text, const std::string& origin, Setup& out, std::string& error);

// The defaults of one system of the given number of channels and trigger engines.
SystemSetup DefaultSystem(uint32_t index, uint32_t type, uint32_t channels, uint32_t triggers);

// Helpers shared with the driver.
const std::vector<int64_t>& RatesForMode(const SystemSetup& s, uint32_t modeChannels);
std::vector<uint32_t> RangesAt(const SystemSetup& s, uint32_t impedance);
bool IsAbsent(const SystemSetup& s, uint32_t id);

} // namespace drevik::sim
