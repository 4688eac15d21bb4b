// Reading the simulator's configuration text.
//
// Keys of [simulator]:
//   pace = real | fast | manual | <factor>     adjust = keep | snap
//   system_count = <n>    n >= 1: that many systems (undeclared ones get defaults, none beyond n); n <= 0: the
//                         status DrevikGetSystemCount answers (0 answers -8), and no system exists
//   fail = <operation>[:<selector>] <nth> <status>     counted over all systems
// Keys of [system N]:
//   type, name, boards, channels, triggers, memory (samples), options, trigger_engines_info
//   open = accept | refuse
//   trigger = signal | immediate | never | external:<period s>
//   fail = <operation>[:<selector>] <nth> <status>
//   align = <samples>      lead = <samples>  (windows start that much before the aligned sample)
//   acquisition defaults: rate, external_clock, divider, mode, sample_bits, resolution,
//     bytes_per_sample, records, depth, segment, hw_timeout, pretrigger, sample_offset,
//     field72, field80, field100
//   capability answers: rates, rates_mode1|2|4|8 (Hz lists), ranges_50, ranges_1M, ext_ranges (mV
//     lists), direct_adc_range (mV), impedances, couplings (lists), modes, channel_flags,
//     trigger_kind, trigger_engines, engines_per_channel, trigger_resolution, skip_count,
//     max_pre_mulrec, transfer_margin (u32), ext_clock_min, ext_clock_max (i64), filter,
//     dc_offset, external_clock_input, unipolar (present | absent), absent = <id list>,
//     stamp_clock = <Hz> | absent, record_overhead = <bytes> | absent
// Keys of [system N channel C]: waveform, frequency, amplitude, offset, phase, duty, noise,
//   noise_repeat (samples), record_step, pattern_step, range, impedance, coupling (configuration
//   word), filter, dc_offset
// Keys of [system N trigger E]: source, level, condition, ext_coupling, ext_range, ext_impedance
// Numbers: decimal, 0x hexadecimal, e-notation; integers also take the suffixes Ki, Mi, Gi.
#include "sim_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>

namespace drevik::sim {
namespace {

// The casts to unsigned char are required: isspace is undefined for negative values other than
// EOF, which bytes above 127 give where char is signed. Text of spaces only becomes empty, as b
// runs up to e.
std::string Trim(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> Words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// Reads one finite number that fills the whole text, in the same way under every locale. Text such
// as '5 V' fails because the parse must end at e, and 'inf' or 'nan' fails the isfinite check. out
// can already be changed when the answer is false ('5 V' leaves 5 in it), so callers pass a
// scratch variable.
bool ParseDouble(const std::string& text, double& out) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    // from_chars takes a leading minus but not a plus, so the plus is skipped here.
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, out);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

// Integers: decimal, hexadecimal, e-notation with an integral value, suffixes Ki/Mi/Gi.
bool ParseInt(const std::string& text, int64_t& out) {
    // out is written only after the whole text has passed. Example: '-2Ki' sets mul to 1024 and
    // leaves '-2', the body '2' gives v = 2, the sign makes it -2, and out becomes -2048. Suffixes
    // are matched in exact case, so '4ki' fails.
    std::string t = Trim(text);
    int64_t mul = 1;
    if (t.size() > 2) {
        std::string suf = t.substr(t.size() - 2);
        if (suf == "Ki") mul = int64_t(1) << 10;
        else if (suf == "Mi") mul = int64_t(1) << 20;
        else if (suf == "Gi") mul = int64_t(1) << 30;
        if (mul != 1) t = Trim(t.substr(0, t.size() - 2));
    }
    if (t.empty()) return false;
    bool neg = false;
    std::string body = t;
    if (body[0] == '-' || body[0] == '+') {
        neg = body[0] == '-';
        body = body.substr(1);
    }
    if (body.empty()) return false;
    int64_t v = 0;
    // Hexadecimal digits are read unsigned after the 0x; values above INT64_MAX are refused
    // because the cast to int64_t could not keep them.
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        uint64_t u = 0;
        auto r = std::from_chars(body.data() + 2, body.data() + body.size(), u, 16);
        if (r.ec != std::errc() || r.ptr != body.data() + body.size() || u > uint64_t(INT64_MAX)) return false;
        v = static_cast<int64_t>(u);
    } else {
        auto r = std::from_chars(body.data(), body.data() + body.size(), v, 10);
        // A decimal that from_chars does not use up, or that overflows, is tried as a double:
        // '1e6' stops after the 1 and is then read as 1000000, while '1.5' fails the floor test.
        // The 9.2e18 limit keeps the cast below the largest int64_t, about 9.223e18.
        if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
            double d = 0;
            if (!ParseDouble(body, d) || d != std::floor(d) || d >= 9.2e18) return false;
            v = static_cast<int64_t>(d);
        }
    }
    if (neg) v = -v;
    // Checked by division before multiplying, since signed overflow is undefined. With Gi (2^30)
    // the largest v that passes is 8589934591, one below 2^63 / 2^30.
    if (mul != 1 && (v > INT64_MAX / mul || v < INT64_MIN / mul)) return false;
    out = v * mul;
    return true;
}

// Goes through int64_t so that -1 and 4294967296 are refused rather than wrapped to another 32-bit
// value.
bool ParseU32(const std::string& text, uint32_t& out) {
    int64_t v = 0;
    if (!ParseInt(text, v) || v < 0 || v > int64_t(UINT32_MAX)) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool ParseI32(const std::string& text, int32_t& out) {
    int64_t v = 0;
    if (!ParseInt(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool ParseBool(const std::string& text, bool& out) {
    std::string t = Lower(Trim(text));
    if (t == "1" || t == "true" || t == "yes" || t == "on" || t == "present") out = true;
    else if (t == "0" || t == "false" || t == "no" || t == "off" || t == "absent") out = false;
    else return false;
    return true;
}

// Commas and spaces both separate, and empty items vanish: '50, ,1000' gives two values. The list
// is built in v and moved out only when every word has parsed, so a bad item leaves the old list
// as it was. Text of commas alone gives an empty list.
template <class T, class F>
bool ParseList(const std::string& text, std::vector<T>& out, F parseOne) {
    std::string t = text;
    std::replace(t.begin(), t.end(), ',', ' ');
    std::vector<T> v;
    for (const auto& w : Words(t)) {
        T x{};
        if (!parseOne(w, x)) return false;
        v.push_back(x);
    }
    out = std::move(v);
    return true;
}

// Rates are read as doubles, so '2e8' and '200000000' are the same and fractions round to the
// nearest hertz. The bounds rule out zero and keep llround in range.
bool ParseRateList(const std::string& text, std::vector<int64_t>& out) {
    return ParseList<int64_t>(text, out, [](const std::string& w, int64_t& x) {
        double d = 0;
        if (!ParseDouble(w, d) || d < 1 || d > 1e13) return false;
        x = std::llround(d);
        return true;
    });
}

bool ParseU32List(const std::string& text, std::vector<uint32_t>& out) {
    return ParseList<uint32_t>(text, out, [](const std::string& w, uint32_t& x) { return ParseU32(w, x); });
}

// Gives the exported name that faults are stored under, or an empty string for an unknown
// operation. A leading 'Drevik' is optional but matched in exact case; the rest ignores case, so
// 'executeaction' becomes 'DrevikExecuteAction'.
std::string CanonicalOperation(const std::string& name) {
    static const char* const kOps[] = {"GetSystemCount", "OpenSystem", "CloseSystem", "QuerySystemInfo",
                                       "QueryCapability", "ReadConfig", "WriteConfig", "ExecuteAction",
                                       "GetAcquisitionStatus", "TransferData", "GetErrorText"};
    std::string n = name;
    if (n.rfind("Drevik", 0) == 0) n = n.substr(6);
    for (const char* op : kOps)
        if (Lower(n) == Lower(op)) return std::string("Drevik") + op;
    return {};
}

// "<operation>[:<selector>] <nth> <status>"
bool ParseFault(const std::string& text, Fault& f, std::string& problem) {
    // 'ExecuteAction:3 2 -5' becomes operation DrevikExecuteAction, selector 3, remaining 2 and
    // status -5. Without a colon the selector stays -1, the value of DREVIK_SIM_ANY. The split is
    // on whitespace, so none may stand around the colon. On failure f can be partly filled and the
    // caller must discard it.
    auto w = Words(text);
    if (w.size() != 3) {
        problem = "fail needs '<operation>[:<selector>] <nth> <status>'";
        return false;
    }
    std::string op = w[0];
    int64_t sel = -1;
    auto colon = op.find(':');
    if (colon != std::string::npos) {
        if (!ParseInt(op.substr(colon + 1), sel) || sel < 0) {
            problem = "bad selector '" + op.substr(colon + 1) + "'";
            return false;
        }
        op = op.substr(0, colon);
    }
    f.operation = CanonicalOperation(op);
    if (f.operation.empty()) {
        problem = "unknown operation '" + op + "'";
        return false;
    }
    f.selector = sel;
    // The call number counts from 1, the next call, so 0 would name no call.
    if (!ParseU32(w[1], f.remaining) || f.remaining == 0) {
        problem = "bad call number '" + w[1] + "'";
        return false;
    }
    if (!ParseI32(w[2], f.status) || f.status >= 0) {
        problem = "bad status '" + w[2] + "' (must be negative)";
        return false;
    }
    return true;
}

// number is the line in the configuration text, kept so that errors found in later passes still
// point at their source.
struct Line {
    int number;
    std::string key, value;
};
// One header and the lines under it. The same header may occur more than once: each becomes its
// own Section, and they are applied in text order. system and number count from 1 and stay 0 where
// the kind has none.
struct Section {
    int line = 0;
    enum Kind { Simulator, System, Channel, Trigger } kind = Simulator;
    uint32_t system = 0, number = 0;
    std::vector<Line> lines;
};

bool ParseSectionHeader(const std::string& head, Section& s) {
    // Words are lowered first, so '[System 2 Channel 1]' gives kind Channel, system 2, number 1.
    // The upper limit of number cannot be checked here, as the channel and trigger counts are not
    // known until ParseSetup has built the systems.
    auto w = Words(Lower(head));
    uint32_t a = 0, b = 0;
    if (w.size() == 1 && w[0] == "simulator") {
        s.kind = Section::Simulator;
        return true;
    }
    if (w.size() == 2 && w[0] == "system" && ParseU32(w[1], a) && a >= 1 && a <= 64) {
        s.kind = Section::System;
        s.system = a;
        return true;
    }
    if (w.size() == 4 && w[0] == "system" && ParseU32(w[1], a) && a >= 1 && a <= 64 &&
        (w[2] == "channel" || w[2] == "trigger") && ParseU32(w[3], b) && b >= 1) {
        s.kind = w[2] == "channel" ? Section::Channel : Section::Trigger;
        s.system = a;
        s.number = b;
        return true;
    }
    return false;
}

// Steps of 1, 2 and 5 per decade from 1 kHz to 50 MHz (5 decades, 15 rates), then 100 MHz. Only a
// single-channel mode adds 200 MHz, so its list has 17 entries and the others 16, in ascending
// order.
std::vector<int64_t> DefaultRates(uint32_t modeChannels) {
    std::vector<int64_t> r;
    for (int64_t decade = 1000; decade <= 10000000; decade *= 10)
        for (int64_t m : {1, 2, 5}) r.push_back(decade * m);
    r.push_back(100000000);
    if (modeChannels <= 1) r.push_back(200000000);
    return r;
}

} // namespace

// Builds a complete system that needs no keys; ParseSetup then lets the text overwrite single
// values. channels and triggers fix the lengths of the two vectors, which no later key changes, so
// they must be known before this call. index only goes into the board name.
SystemSetup DefaultSystem(uint32_t index, uint32_t type, uint32_t channels, uint32_t triggers) {
    SystemSetup s;
    DrevikSystemInfo& i = s.info;
    i.size = sizeof(DrevikSystemInfo);
    i.memorySamples = int64_t(64) << 20;
    i.boardType = type;
    std::snprintf(i.boardName, sizeof i.boardName, "Sim%u simulated board %u", type, index);
    i.optionFlags = 0x1 | 0x800;
    i.triggerEngines = triggers;
    i.channels = channels;
    i.boards = 1;

    // Finds the largest power of two not above channels, capped at 8: 3 channels give 2, and 16
    // give 8.
    uint32_t mode = 1;
    while (mode * 2 <= channels && mode < 8) mode *= 2;
    DrevikAcquisitionConfig& a = s.acquisition;
    a.size = sizeof(DrevikAcquisitionConfig);
    a.sampleRate = 10000000;
    a.externalClock = 0;
    a.clockDivider = 1000;
    a.mode = mode | 0x80;
    a.sampleBits = 14;
    a.sampleResolution = -32768;
    a.bytesPerSample = 2;
    a.recordCount = 1;
    a.depth = 8192;
    a.segmentSize = 16384;
    a.hwTimeout = -1;
    a.field72 = 1;
    a.field80 = 0;
    a.preTrigger = 0;
    a.sampleOffset = 0;
    a.field100 = 16;

    // Odd channels get a sine and even ones a square wave, with 1 MHz divided by the channel
    // number: channel 2 runs at 500 kHz, channel 4 at 250 kHz.
    for (uint32_t c = 1; c <= channels; ++c) {
        ChannelSetup ch;
        ch.block.size = sizeof(DrevikChannelConfig);
        ch.block.channel = c;
        ch.block.config = 1;
        ch.block.rangeMv = 2000;
        ch.block.impedance = 1000000;
        ch.waveform = (c % 2 == 1) ? Waveform::Sine : Waveform::Square;
        ch.frequency = 1e6 / c;
        s.channels.push_back(ch);
    }
    for (uint32_t e = 1; e <= triggers; ++e) {
        DrevikTriggerConfig t{};
        t.size = sizeof(DrevikTriggerConfig);
        t.engine = e;
        t.condition = 1;
        t.level = 0;
        t.source = e == 1 ? 1 : 0;
        t.extCoupling = 1;
        t.extRangeMv = 2000;
        t.extImpedance = 1000000;
        s.triggers.push_back(t);
    }

    // rates is the fallback for modes without a list of their own. As modes 1, 2, 4 and 8 each get
    // one here, RatesForMode reaches the fallback only for other channel counts, until a 'rates'
    // key clears the map.
    s.rates = DefaultRates(2);
    for (uint32_t m : {1u, 2u, 4u, 8u}) s.ratesByMode[m] = DefaultRates(m);
    s.ranges50 = {100, 200, 500, 1000, 2000, 5000};
    s.ranges1M = {100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    s.extRanges = {2000, 10000};
    s.impedances = {50, 1000};
    s.couplings = {1, 2};
    // One bit per supported channel count, the bit's value being the count itself: 4 channels give
    // 1 + 2 + 4 = 7, and 3 channels give 1 + 2 = 3.
    uint32_t modes = 0;
    for (uint32_t m : {1u, 2u, 4u, 8u})
        if (m <= channels) modes |= m;
    s.u32Caps[DREVIK_CAP_MODES] = modes;
    s.u32Caps[DREVIK_CAP_CHANNEL_FLAGS] = 0;
    s.u32Caps[DREVIK_CAP_TRIGGER_KIND] = 1;
    s.u32Caps[DREVIK_CAP_TRIGGER_ENGINES] = triggers;
    s.u32Caps[DREVIK_CAP_ENGINES_PER_CHANNEL] = 1;
    s.u32Caps[DREVIK_CAP_TRIGGER_RESOLUTION] = 64;
    s.u32Caps[DREVIK_CAP_SKIP_COUNT] = 1000;
    s.u32Caps[DREVIK_CAP_MAX_PRE_MULREC] = 130880;
    s.u32Caps[DREVIK_CAP_TRANSFER_MARGIN] = 256;
    s.i64Caps[DREVIK_CAP_EXT_CLOCK_MIN] = 1000000;
    s.i64Caps[DREVIK_CAP_EXT_CLOCK_MAX] = 200000000;
    s.presence[DREVIK_CAP_DC_OFFSET] = true;
    s.presence[DREVIK_CAP_EXTERNAL_CLOCK] = true;
    s.presence[DREVIK_CAP_UNIPOLAR] = false;
    return s;
}

// The reference points into s, so it must not be used after s is gone or its rate lists have
// changed.
const std::vector<int64_t>& RatesForMode(const SystemSetup& s, uint32_t modeChannels) {
    auto it = s.ratesByMode.find(modeChannels);
    return it != s.ratesByMode.end() ? it->second : s.rates;
}

// Only an impedance of exactly 50 selects ranges50; any other value, 75 included, gets ranges1M.
// The list is a copy, so appending the direct ADC range does not touch the setup. That range goes
// at the end, not in sorted order, and 0 means there is none.
std::vector<uint32_t> RangesAt(const SystemSetup& s, uint32_t impedance) {
    std::vector<uint32_t> r = impedance == 50 ? s.ranges50 : s.ranges1M;
    if (s.directAdcRange != 0) r.push_back(s.directAdcRange);
    return r;
}

bool IsAbsent(const SystemSetup& s, uint32_t id) {
    return std::find(s.absent.begin(), s.absent.end(), id) != s.absent.end();
}

namespace {


// Applies one key to a system that already has its defaults. The one-line cases parse into a local
// and assign through the comma expression only after the range test, so a refused value leaves the
// setting unchanged. On failure problem holds the text, to which ParseSetup adds the line number.
bool ApplySystemKey(SystemSetup& s, const std::string& key, const std::string& value, std::string& problem) {
    DrevikAcquisitionConfig& a = s.acquisition;
    auto bad = [&]() {
        problem = "bad value '" + value + "' for '" + key + "'";
        return false;
    };
    int64_t i = 0;
    uint32_t u = 0;
    int32_t n = 0;
    double d = 0;
    bool b = false;
    if (key == "type" || key == "channels" || key == "triggers") return true; // taken before the defaults
    if (key == "name") {
        std::string v = value;
        // Surrounding quotes are optional and dropped as a pair. The size test runs without them
        // and keeps one byte for the terminator, which the memset provides.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        if (v.empty() || v.size() >= sizeof s.info.boardName) return bad();
        std::memset(s.info.boardName, 0, sizeof s.info.boardName);
        std::memcpy(s.info.boardName, v.data(), v.size());
        return true;
    }
    if (key == "boards") return ParseU32(value, u) && u >= 1 ? (s.info.boards = u, true) : bad();
    if (key == "memory") return ParseInt(value, i) && i >= 1 ? (s.info.memorySamples = i, true) : bad();
    if (key == "options") return ParseU32(value, u) ? (s.info.optionFlags = u, true) : bad();
    if (key == "open") {
        std::string v = Lower(Trim(value));
        if (v == "accept") s.refuseOpen = false;
        else if (v == "refuse") s.refuseOpen = true;
        else return bad();
        return true;
    }
    if (key == "trigger") {
        std::string v = Lower(Trim(value));
        if (v == "signal") s.trigger = TriggerMode::Signal;
        else if (v == "immediate") s.trigger = TriggerMode::Immediate;
        else if (v == "never") s.trigger = TriggerMode::Never;
        else if (v.rfind("external:", 0) == 0 && ParseDouble(v.substr(9), d) && d > 0) {
            // 'external:0.001' selects the Signal mode and adds a period of 0.001 s; substr(9)
            // above skips the nine characters of 'external:'.
            s.trigger = TriggerMode::Signal;
            s.externalPeriod = d;
        } else return bad();
        return true;
    }
    // Sets the same field as 'trigger = external:<period>' but leaves the trigger mode alone, and
    // it also accepts 0.
    if (key == "external_period") return ParseDouble(value, d) && d >= 0 ? (s.externalPeriod = d, true) : bad();
    if (key == "align") return ParseInt(value, i) && i >= 1 && i <= (1 << 20) ? (s.align = i, true) : bad();
    if (key == "lead") return ParseInt(value, i) && i >= 0 && i <= (1 << 20) ? (s.lead = i, true) : bad();
    // Acquisition defaults.
    if (key == "rate") return ParseDouble(value, d) && d >= 0 && d < 9e18 ? (a.sampleRate = std::llround(d), true) : bad();
    // The acquisition values are not compared with each other or with the capability answers, so
    // the text can give a default, such as a rate, that the system's own lists do not contain.
    if (key == "external_clock") return ParseU32(value, u) ? (a.externalClock = u, true) : bad();
    if (key == "divider") return ParseU32(value, u) ? (a.clockDivider = u, true) : bad();
    if (key == "mode") return ParseU32(value, u) ? (a.mode = u, true) : bad();
    if (key == "sample_bits") return ParseU32(value, u) && u >= 1 && u <= 32 ? (a.sampleBits = u, true) : bad();
    if (key == "resolution") return ParseI32(value, n) && n != 0 ? (a.sampleResolution = n, true) : bad();
    if (key == "bytes_per_sample")
        return ParseU32(value, u) && (u == 1 || u == 2 || u == 4) ? (a.bytesPerSample = u, true) : bad();
    if (key == "records") return ParseU32(value, u) ? (a.recordCount = u, true) : bad();
    if (key == "depth") return ParseInt(value, i) ? (a.depth = i, true) : bad();
    if (key == "segment") return ParseInt(value, i) ? (a.segmentSize = i, true) : bad();
    if (key == "hw_timeout") return ParseInt(value, i) ? (a.hwTimeout = i, true) : bad();
    if (key == "pretrigger") return ParseInt(value, i) ? (a.preTrigger = i, true) : bad();
    if (key == "sample_offset") return ParseI32(value, n) ? (a.sampleOffset = n, true) : bad();
    if (key == "field72") return ParseU32(value, u) ? (a.field72 = u, true) : bad();
    if (key == "field80") return ParseInt(value, i) ? (a.field80 = i, true) : bad();
    if (key == "field100") return ParseU32(value, u) ? (a.field100 = u, true) : bad();
    // Capability answers.
    if (key == "rates") return ParseRateList(value, s.rates) ? (s.ratesByMode.clear(), true) : bad();
    // A per-mode list wins over 'rates' in RatesForMode. The 'rates' key clears the map because
    // the default per-mode lists would otherwise hide it; it thereby also drops earlier rates_mode
    // keys, so those must come after it in the text.
    for (uint32_t m : {1u, 2u, 4u, 8u}) {
        if (key == "rates_mode" + std::to_string(m)) {
            std::vector<int64_t> r;
            if (!ParseRateList(value, r)) return bad();
            s.ratesByMode[m] = r;
            return true;
        }
    }
    if (key == "ranges_50") return ParseU32List(value, s.ranges50) ? true : bad();
    // Keys arrive here in lower case, so the documented ranges_1M has to be compared as ranges_1m.
    if (key == "ranges_1m") return ParseU32List(value, s.ranges1M) ? true : bad();
    if (key == "ext_ranges") return ParseU32List(value, s.extRanges) ? true : bad();
    if (key == "impedances") return ParseU32List(value, s.impedances) ? true : bad();
    if (key == "couplings") return ParseU32List(value, s.couplings) ? true : bad();
    if (key == "direct_adc_range") return ParseU32(value, u) ? (s.directAdcRange = u, true) : bad();
    static const std::pair<const char*, uint32_t> kU32[] = {
        {"modes", DREVIK_CAP_MODES},
        {"channel_flags", DREVIK_CAP_CHANNEL_FLAGS},
        {"trigger_kind", DREVIK_CAP_TRIGGER_KIND},
        {"trigger_engines", DREVIK_CAP_TRIGGER_ENGINES},
        {"engines_per_channel", DREVIK_CAP_ENGINES_PER_CHANNEL},
        {"trigger_resolution", DREVIK_CAP_TRIGGER_RESOLUTION},
        {"skip_count", DREVIK_CAP_SKIP_COUNT},
        {"max_pre_mulrec", DREVIK_CAP_MAX_PRE_MULREC},
        {"transfer_margin", DREVIK_CAP_TRANSFER_MARGIN},
    };
    for (const auto& [name, id] : kU32)
        if (key == name) return ParseU32(value, u) ? (s.u32Caps[id] = u, true) : bad();
    if (key == "ext_clock_min" || key == "ext_clock_max") {
        // Read as a double so that '1e6' is accepted; the 9e18 limit keeps the result of llround
        // inside int64_t.
        if (!ParseDouble(value, d) || d < 0 || d > 9e18) return bad();
        s.i64Caps[key == "ext_clock_min" ? DREVIK_CAP_EXT_CLOCK_MIN : DREVIK_CAP_EXT_CLOCK_MAX] = std::llround(d);
        return true;
    }
    if (key == "filter") return ParseBool(value, b) ? (s.filter = b, true) : bad();
    static const std::pair<const char*, uint32_t> kPresence[] = {
        {"dc_offset", DREVIK_CAP_DC_OFFSET},
        {"external_clock_input", DREVIK_CAP_EXTERNAL_CLOCK},
        {"unipolar", DREVIK_CAP_UNIPOLAR},
    };
    for (const auto& [name, id] : kPresence)
        if (key == name) return ParseBool(value, b) ? (s.presence[id] = b, true) : bad();
    // Replaces the whole list rather than adding to it, so several ids belong on one line;
    // IsAbsent looks them up.
    if (key == "absent") return ParseU32List(value, s.absent) ? true : bad();
    if (key == "stamp_clock") {
        if (Lower(Trim(value)) == "absent") {
            s.stampClock.reset();
            return true;
        }
        return ParseDouble(value, d) && d >= 1 && d < 9e18 ? (s.stampClock = std::llround(d), true) : bad();
    }
    // Here 0 is a real answer and differs from 'absent', which leaves the optional without a
    // value.
    if (key == "record_overhead") {
        if (Lower(Trim(value)) == "absent") {
            s.recordOverhead.reset();
            return true;
        }
        return ParseU32(value, u) ? (s.recordOverhead = u, true) : bad();
    }
    // Failing here turns a misspelt key into an error with its line, instead of a default that
    // silently stays in force.
    problem = "unknown key '" + key + "'";
    return false;
}

// Fills both the signal description (waveform to pattern_step) and the channel's configuration
// block (range to dc_offset). The block values only have to fit their type: a range of 3000 is
// stored even when the system's range lists do not have it.
bool ApplyChannelKey(ChannelSetup& c, const std::string& key, const std::string& value, std::string& problem) {
    auto bad = [&]() {
        problem = "bad value '" + value + "' for '" + key + "'";
        return false;
    };
    double d = 0;
    uint32_t u = 0;
    int32_t n = 0;
    if (key == "waveform") {
        static const std::pair<const char*, Waveform> kWaves[] = {
            {"sine", Waveform::Sine},   {"square", Waveform::Square}, {"triangle", Waveform::Triangle},
            {"ramp", Waveform::Ramp},   {"pulse", Waveform::Pulse},   {"dc", Waveform::Dc},
            {"noise", Waveform::Noise}, {"pattern", Waveform::Pattern}};
        std::string v = Lower(Trim(value));
        for (const auto& [name, w] : kWaves)
            if (v == name) {
                c.waveform = w;
                return true;
            }
        return bad();
    }
    // Frequency, amplitude and noise may be 0 but not negative, while offset and phase take either
    // sign.
    if (key == "frequency") return ParseDouble(value, d) && d >= 0 ? (c.frequency = d, true) : bad();
    if (key == "amplitude") return ParseDouble(value, d) && d >= 0 ? (c.amplitude = d, true) : bad();
    if (key == "offset") return ParseDouble(value, d) ? (c.offset = d, true) : bad();
    if (key == "phase") return ParseDouble(value, d) ? (c.phase = d, true) : bad();
    // A fraction with both ends included, so 50 percent is written 0.5, and 50 is refused.
    if (key == "duty") return ParseDouble(value, d) && d >= 0 && d <= 1 ? (c.duty = d, true) : bad();
    if (key == "noise") return ParseDouble(value, d) && d >= 0 ? (c.noise = d, true) : bad();
    if (key == "noise_repeat") {
        int64_t v = 0;
        return ParseInt(value, v) && v >= 0 ? (c.noiseRepeat = v, true) : bad();
    }
    if (key == "record_step") return ParseDouble(value, d) ? (c.recordStep = d, true) : bad();
    if (key == "pattern_step") {
        int64_t v = 0;
        return ParseInt(value, v) ? (c.patternStep = v, true) : bad();
    }
    if (key == "range") return ParseU32(value, u) ? (c.block.rangeMv = u, true) : bad();
    if (key == "impedance") return ParseU32(value, u) ? (c.block.impedance = u, true) : bad();
    if (key == "coupling") return ParseU32(value, u) ? (c.block.config = u, true) : bad();
    if (key == "filter") return ParseU32(value, u) ? (c.block.filter = u, true) : bad();
    if (key == "dc_offset") return ParseI32(value, n) ? (c.block.dcOffset = n, true) : bad();
    problem = "unknown key '" + key + "'";
    return false;
}

// The engine number is not a key: DefaultSystem has set it, and the section number chooses the
// block. source and level are signed, the other values must not be negative, and source is not
// checked against the number of channels.
bool ApplyTriggerKey(DrevikTriggerConfig& t, const std::string& key, const std::string& value, std::string& problem) {
    auto bad = [&]() {
        problem = "bad value '" + value + "' for '" + key + "'";
        return false;
    };
    uint32_t u = 0;
    int32_t n = 0;
    if (key == "source") return ParseI32(value, n) ? (t.source = n, true) : bad();
    if (key == "level") return ParseI32(value, n) ? (t.level = n, true) : bad();
    if (key == "condition") return ParseU32(value, u) ? (t.condition = u, true) : bad();
    if (key == "ext_coupling") return ParseU32(value, u) ? (t.extCoupling = u, true) : bad();
    if (key == "ext_range") return ParseU32(value, u) ? (t.extRangeMv = u, true) : bad();
    if (key == "ext_impedance") return ParseU32(value, u) ? (t.extImpedance = u, true) : bad();
    problem = "unknown key '" + key + "'";
    return false;
}

} // namespace

// Works in passes because later steps need earlier results: the text is split into sections,
// [simulator] fixes the number of systems, each system is built from its type, channels and
// triggers, and then the remaining keys go over the defaults. Sections may therefore stand in any
// order. out is replaced only on success. On failure error holds 'origin:line: problem' for the
// first problem in pass order, so a malformed line is reported before a bad value further up.
bool ParseSetup(const std::string& text, const std::string& origin, Setup& out, std::string& error) {
    Setup setup;
    std::vector<Section> sections;
    auto fail = [&](int line, const std::string& problem) {
        error = origin + ":" + std::to_string(line) + ": " + problem;
        return false;
    };

    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        // The comment is cut before anything else is looked at, so a '#' inside a quoted name also
        // ends the line.
        auto hash = raw.find('#');
        if (hash != std::string::npos) raw = raw.substr(0, hash);
        std::string line = Trim(raw);
        if (line.empty()) continue;
        if (line.front() == '[') {
            // A line that passes this test has at least two characters, as a lone '[' fails it, so
            // size() - 2 below cannot wrap around.
            if (line.back() != ']') return fail(lineNo, "section header without ']'");
            Section s;
            s.line = lineNo;
            if (!ParseSectionHeader(line.substr(1, line.size() - 2), s))
                return fail(lineNo, "unknown section '" + line + "'");
            sections.push_back(s);
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) return fail(lineNo, "expected 'key = value'");
        if (sections.empty()) return fail(lineNo, "key outside a section");
        std::string key = Lower(Trim(line.substr(0, eq)));
        std::string value = Trim(line.substr(eq + 1));
        if (key.empty()) return fail(lineNo, "empty key");
        if (value.empty()) return fail(lineNo, "no value for '" + key + "'");
        sections.back().lines.push_back({lineNo, key, value});
    }

    // [simulator] first: it fixes the number of systems.
    uint32_t declared = 0;
    // Stays 0 without a system_count key; a written 0 is told apart by systemCountStatus, which it
    // sets.
    int64_t systemCount = 0;
    for (const Section& s : sections) {
        if (s.kind != Section::Simulator) {
            declared = std::max(declared, s.system);
            continue;
        }
        for (const Line& l : s.lines) {
            if (l.key == "pace") {
                std::string v = Lower(l.value);
                double f = 0;
                if (v == "real") setup.pace = Pace::Real;
                else if (v == "fast") setup.pace = Pace::Fast;
                else if (v == "manual") setup.pace = Pace::Manual;
                else if (ParseDouble(v, f) && f > 0 && f <= 1e9) {
                    setup.pace = Pace::Factor;
                    setup.factor = f;
                } else return fail(l.number, "bad value '" + l.value + "' for 'pace'");
            } else if (l.key == "adjust") {
                std::string v = Lower(l.value);
                if (v == "keep") setup.snap = false;
                else if (v == "snap") setup.snap = true;
                else return fail(l.number, "bad value '" + l.value + "' for 'adjust'");
            } else if (l.key == "system_count") {
                if (!ParseInt(l.value, systemCount) || systemCount > 64 || systemCount < INT32_MIN)
                    return fail(l.number, "bad value '" + l.value + "' for 'system_count'");
                // A count of 0 is turned into DREVIK_ERR_NO_SYSTEM because a systemCountStatus of
                // 0 means below that systems are to be built; a negative value such as -5 is taken
                // as the status itself.
                if (systemCount <= 0) setup.systemCountStatus = systemCount == 0 ? DREVIK_ERR_NO_SYSTEM : int32_t(systemCount);
            } else if (l.key == "fail") {
                Fault f;
                std::string problem;
                if (!ParseFault(l.value, f, problem)) return fail(l.number, problem);
                setup.faults.push_back(f);
            } else {
                return fail(l.number, "unknown key '" + l.key + "'");
            }
        }
    }
    if (setup.systemCountStatus == 0) {
        // Without system_count the highest declared number decides: a lone '[system 3]' gives
        // three systems, the first two with plain defaults, and text without system sections gives
        // one.
        const uint32_t count = systemCount > 0 ? uint32_t(systemCount) : std::max<uint32_t>(declared, 1u);
        for (uint32_t k = 1; k <= count; ++k) {
            // type, channels and triggers shape the defaults, so they are read first.
            uint32_t type = 1793, channels = 2, triggers = 1;
            // Looks through all sections of system k, so the three keys may stand in a later or
            // repeated section, and the last value counts. channels and triggers must be from 1 to
            // 64, while type only has to fit 32 bits.
            for (const Section& s : sections) {
                if (s.kind != Section::System || s.system != k) continue;
                for (const Line& l : s.lines) {
                    uint32_t v = 0;
                    if (l.key == "type" || l.key == "channels" || l.key == "triggers") {
                        if (!ParseU32(l.value, v) || (l.key != "type" && (v < 1 || v > 64)))
                            return fail(l.number, "bad value '" + l.value + "' for '" + l.key + "'");
                        (l.key == "type" ? type : l.key == "channels" ? channels : triggers) = v;
                    }
                }
            }
            setup.systems.push_back(DefaultSystem(k, type, channels, triggers));
        }
    }
    for (const Section& s : sections) {
        if (s.kind == Section::Simulator) continue;
        // With a status in place no systems were built, so a section would have nothing to apply
        // to.
        if (setup.systemCountStatus != 0) return fail(s.line, "system sections with system_count <= 0");
        if (s.system > setup.systems.size()) return fail(s.line, "system beyond system_count");
        // Numbers count from 1 in the text, hence the - 1 here and below. ParseSectionHeader has
        // refused 0, and the checks around this line bound system and number from above before
        // they are used as an index.
        SystemSetup& sys = setup.systems[s.system - 1];
        if (s.kind == Section::Channel && s.number > sys.channels.size())
            return fail(s.line, "system " + std::to_string(s.system) + " has only " +
                                    std::to_string(sys.channels.size()) + " channels");
        if (s.kind == Section::Trigger && s.number > sys.triggers.size())
            return fail(s.line, "system " + std::to_string(s.system) + " has only " +
                                    std::to_string(sys.triggers.size()) + " trigger engines");
        for (const Line& l : s.lines) {
            std::string problem;
            bool ok = true;
            if (s.kind == Section::System) {
                // Handled here rather than in ApplySystemKey because the fault goes into the
                // setup's shared list, with the system number attached to it.
                if (l.key == "fail") {
                    Fault f;
                    ok = ParseFault(l.value, f, problem);
                    f.system = s.system;
                    if (ok) setup.faults.push_back(f);
                } else {
                    ok = ApplySystemKey(sys, l.key, l.value, problem);
                }
            } else if (s.kind == Section::Channel) {
                ok = ApplyChannelKey(sys.channels[s.number - 1], l.key, l.value, problem);
            } else {
                ok = ApplyTriggerKey(sys.triggers[s.number - 1], l.key, l.value, problem);
            }
            if (!ok) return fail(l.number, problem);
        }
    }
    out = std::move(setup);
    return true;
}

} // namespace drevik::sim
