#include "sim_wave.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace drevik::sim {
namespace {

static_assert(std::endian::native == std::endian::little, "raw samples are written in host order");

constexpr int64_t kFxLimit = int64_t(1) << 48; // codes x 2^16 beyond any resolution
constexpr int64_t kSineChunk = 256;

// Two-level tables for a sine accurate to double precision: the angle splits into a coarse and a
// fine table index and a remainder small enough for sin(d) = d.
struct PreciseSine {
    static constexpr int kBits = 12;
    double coarseSin[1 << kBits], coarseCos[1 << kBits], fineSin[1 << kBits], fineCos[1 << kBits];
    PreciseSine() {
        for (int i = 0; i < (1 << kBits); ++i) {
            const double a = 2.0 * std::numbers::pi * double(i) / double(1 << kBits);
            const double b = a / double(1 << kBits);
            coarseSin[i] = std::sin(a);
            coarseCos[i] = std::cos(a);
            fineSin[i] = std::sin(b);
            fineCos[i] = std::cos(b);
        }
    }
    double operator()(uint64_t phase) const {
        const uint64_t i = phase >> (64 - kBits);
        const uint64_t j = (phase >> (64 - 2 * kBits)) & ((1u << kBits) - 1);
        const double d = double(phase & ((uint64_t(1) << (64 - 2 * kBits)) - 1)) * 0x1p-64 * 2.0 * std::numbers::pi;
        const double s = coarseSin[i] * fineCos[j] + coarseCos[i] * fineSin[j];
        const double c = coarseCos[i] * fineCos[j] - coarseSin[i] * fineSin[j];
        return s + c * d;
    }
};

const PreciseSine& Precise() {
    static const PreciseSine table;
    return table;
}

int64_t ClampFx(double v) {
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -double(kFxLimit), double(kFxLimit)));
}

uint64_t CyclesToPhase(double cycles) {
    double f = cycles - std::floor(cycles);
    double scaled = std::ldexp(f, 64);
    if (!(scaled < 18446744073709551615.0)) return ~uint64_t(0);
    return static_cast<uint64_t>(scaled);
}

uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in [-1, 1) x amplitude, in fixed point.
int64_t NoiseFx(uint64_t seed, int64_t amplitudeFx) {
    int64_t u = static_cast<int64_t>(Mix(seed) >> 11) - (int64_t(1) << 52); // [-2^52, 2^52)
    return static_cast<int64_t>((static_cast<__int128>(u) * amplitudeFx) >> 52);
}

// Fixed point (codes x 2^16) to a quantised, clipped code.
inline int64_t Quantise(int64_t x, const Format& f) {
    const uint32_t s = 16 + f.quantShift;
    const int64_t half = int64_t(1) << (s - 1);
    int64_t r = x >= 0 ? ((x + half) >> s) : -((-x + half) >> s);
    int64_t code = r << f.quantShift;
    return std::clamp(code, -f.absResolution, f.absResolution);
}

inline int64_t Store(const Format& f, int64_t code) {
    return std::clamp(code + f.sampleOffset, f.storeLow, f.storeHigh);
}

// The code of a noise-free periodic waveform at a phase (2^64 = one cycle).
inline int64_t CodeAtPhase(const ChannelSignal& s, const Format& f, uint64_t phase) {
    const int64_t a = s.amplitudeFx, o = s.offsetFx;
    switch (s.waveform) {
    case Waveform::Sine: {
        const double invStep = std::ldexp(1.0, -int(f.quantShift));
        const double limit = double(f.absResolution) * invStep + 1.0;
        double y = (s.amplitudeCodes * Precise()(phase) + s.offsetCodes) * invStep;
        y = std::clamp(y, -limit, limit);
        y += y < 0 ? -0.5 : 0.5; // half away from zero, then truncation
        return std::clamp<int64_t>(static_cast<int64_t>(y) << f.quantShift, -f.absResolution, f.absResolution);
    }
    case Waveform::Square:
        return Quantise((phase < s.dutyPhase ? a : -a) + o, f);
    case Waveform::Pulse:
        return Quantise((phase < s.dutyPhase ? a : 0) + o, f);
    case Waveform::Triangle: {
        const int64_t t = static_cast<int64_t>(phase >> 33);
        const int64_t up = t < (int64_t(1) << 30) ? t : (int64_t(1) << 31) - t;
        return Quantise(static_cast<int64_t>((static_cast<__int128>(2 * a) * up) >> 30) - a + o, f);
    }
    case Waveform::Ramp: {
        const int64_t t = static_cast<int64_t>(phase >> 32);
        return Quantise(static_cast<int64_t>((static_cast<__int128>(2 * a) * t) >> 32) - a + o, f);
    }
    case Waveform::Dc:
        return Quantise(o, f);
    case Waveform::Noise:
    case Waveform::Pattern:
        break;
    }
    return 0;
}

// The value of a periodic waveform at a phase (2^64 = one cycle) in fixed point (codes x 2^16),
// before the offset, the noise and the quantisation.
inline int64_t FxAtPhase(const ChannelSignal& s, uint64_t phase) {
    const int64_t a = s.amplitudeFx;
    switch (s.waveform) {
    case Waveform::Sine:
        return ClampFx(double(a) * Precise()(phase));
    case Waveform::Square:
        return phase < s.dutyPhase ? a : -a;
    case Waveform::Pulse:
        return phase < s.dutyPhase ? a : 0;
    case Waveform::Triangle: {
        // -a at phase 0, +a at half a period, back to -a.
        const int64_t t = static_cast<int64_t>(phase >> 33); // 0 .. 2^31
        const int64_t up = t < (int64_t(1) << 30) ? t : (int64_t(1) << 31) - t; // 0 .. 2^30
        return static_cast<int64_t>((static_cast<__int128>(2 * a) * up) >> 30) - a;
    }
    case Waveform::Ramp: {
        const int64_t t = static_cast<int64_t>(phase >> 32); // 0 .. 2^32
        return static_cast<int64_t>((static_cast<__int128>(2 * a) * t) >> 32) - a;
    }
    case Waveform::Dc:
    case Waveform::Noise:
    case Waveform::Pattern:
        break;
    }
    return 0;
}

// The exact phase of a repeating signal at grid index idx, with the remainder that carries it on.
struct RepeatPhase {
    uint64_t phase = 0, rem = 0;
};

RepeatPhase RepeatPhaseAt(const ChannelSignal& s, uint64_t phase0, int64_t idx) {
    const uint64_t q = s.repeatQ;
    int64_t m = idx % int64_t(q);
    if (m < 0) m += int64_t(q);
    // The phase is (idx p mod q) / q of a cycle: its 2^64 fraction and what is left below it.
    const unsigned __int128 r = (static_cast<unsigned __int128>(uint64_t(m)) * s.repeatP) % q;
    const unsigned __int128 scaled = r << 64;
    return {phase0 + static_cast<uint64_t>(scaled / q), static_cast<uint64_t>(scaled % q)};
}

inline void StepRepeat(const ChannelSignal& s, RepeatPhase& p) {
    p.phase += s.repeatStep;
    p.rem += s.repeatStepRem;
    if (p.rem >= s.repeatQ) {
        p.rem -= s.repeatQ;
        ++p.phase;
    }
}

// A noise-free sine in chunks: sin(a + k d) = sin a cos kd + cos a sin kd, with sin a and cos a
// from the precise tables once per chunk and the kd terms prepared with the signal. The inner loop
// has no table look-up, so it vectorises.
template <class Sink>
void SineChunks(const ChannelSignal& s, const Format& f, uint64_t phase, int64_t n, Sink& sink) {
    const PreciseSine& ps = Precise();
    const double amp = s.amplitudeCodes, off = s.offsetCodes;
    const double step = std::ldexp(1.0, int(f.quantShift)), invStep = 1.0 / step;
    const double limit = double(f.absResolution) * invStep + 1.0; // keeps the conversion defined
    const int64_t absR = f.absResolution;
    const uint64_t quarter = uint64_t(1) << 62;
    const uint64_t chunkStep = s.phaseStep * uint64_t(kSineChunk);
    alignas(64) int64_t codes[kSineChunk];
    for (int64_t done = 0; done < n; done += kSineChunk, phase += chunkStep) {
        const int64_t m = std::min<int64_t>(kSineChunk, n - done);
        const double sa = ps(phase), ca = ps(phase + quarter);
        const double* ck = s.chunkCos.data();
        const double* sk = s.chunkSin.data();
        for (int64_t k = 0; k < m; ++k) {
            double y = (amp * (sa * ck[k] + ca * sk[k]) + off) * invStep;
            y = std::clamp(y, -limit, limit);
            y += y < 0 ? -0.5 : 0.5; // half away from zero, then truncation
            codes[k] = std::clamp<int64_t>(static_cast<int64_t>(y) << f.quantShift, -absR, absR);
        }
        for (int64_t k = 0; k < m; ++k) sink(done + k, codes[k]);
    }
}

// Calls sink(k, code) for positions first + k, k = 0 .. n-1.
template <class Sink>
void Generate(const ChannelSignal& s, const Format& f, uint32_t record, const RecordPlace& place, int64_t first,
              int64_t n, Sink&& sink) {
    if (n <= 0) return;
    if (s.waveform == Waveform::Pattern) {
        const uint32_t bits = std::min<uint32_t>(f.bits, 8 * f.width);
        const int64_t mod = int64_t(1) << bits;
        const uint64_t base = uint64_t(s.channel) * 4099 + uint64_t(record) * 257 + s.patternShift;
        const uint64_t mask = uint64_t(mod) - 1;
        for (int64_t k = 0; k < n; ++k) {
            // Unsigned arithmetic wraps modulo 2^64; masking then gives the non-negative residue.
            const int64_t m = static_cast<int64_t>((base + static_cast<uint64_t>(first + k)) & mask);
            sink(k, (m - mod / 2) << (8 * f.width - bits));
        }
        return;
    }
    const int64_t idx0 = place.j + first;
    const uint64_t phase0 = CyclesToPhase(s.frequency * place.base + s.phaseCycles);
    const uint64_t seedBase = Mix((uint64_t(s.channel) << 48) ^ (s.capture << 20) ^ record);
    const int64_t o = s.offsetFx;
    if (s.repeatQ != 0) {
        RepeatPhase p = RepeatPhaseAt(s, phase0, idx0);
        if (s.noiseFx == 0) {
            for (int64_t k = 0; k < n; ++k, StepRepeat(s, p)) sink(k, CodeAtPhase(s, f, p.phase));
            return;
        }
        // Noise that repeats with the signal: the same at the same place of every repeat.
        const int64_t q = int64_t(s.repeatQ);
        int64_t m = idx0 % q;
        if (m < 0) m += q;
        for (int64_t k = 0; k < n; ++k, StepRepeat(s, p)) {
            const int64_t noise = NoiseFx(seedBase ^ static_cast<uint64_t>(m) * 0xD6E8FEB86659FD93ull, s.noiseFx);
            sink(k, Quantise(FxAtPhase(s, p.phase) + o + noise, f));
            if (++m == q) m = 0;
        }
        return;
    }
    uint64_t phase = phase0 + static_cast<uint64_t>(idx0) * s.phaseStep;
    const uint64_t step = s.phaseStep;
    auto noise = [&](int64_t k) -> int64_t {
        return s.noiseFx ? NoiseFx(seedBase ^ static_cast<uint64_t>(idx0 + k) * 0xD6E8FEB86659FD93ull, s.noiseFx) : 0;
    };
    switch (s.waveform) {
    case Waveform::Sine:
        if (s.noiseFx == 0) {
            SineChunks(s, f, phase, n, sink);
            return;
        }
        break;
    case Waveform::Noise:
        for (int64_t k = 0; k < n; ++k)
            sink(k, Quantise(o + NoiseFx(seedBase ^ static_cast<uint64_t>(idx0 + k) * 0x9FB21C651E98DF25ull,
                                         s.amplitudeFx) + noise(k), f));
        return;
    case Waveform::Pattern:
        return;
    default:
        break;
    }
    for (int64_t k = 0; k < n; ++k, phase += step) sink(k, Quantise(FxAtPhase(s, phase) + o + noise(k), f));
}

// The same sine written straight into 1- or 2-byte samples, in 32-bit arithmetic throughout.
template <class T>
[[gnu::always_inline]] inline void SineWriteNarrow(const ChannelSignal& s, const Format& f, uint64_t phase, int64_t n,
                                                   T* out) {
    const PreciseSine& ps = Precise();
    const double amp = s.amplitudeCodes, off = s.offsetCodes;
    const double invStep = std::ldexp(1.0, -int(f.quantShift));
    const double limit = double(f.absResolution) * invStep + 1.0;
    const int32_t scale = int32_t(1) << f.quantShift;
    // clamp(clamp(c, -R, R) + offset, low, high) in one step.
    const int32_t sampleOffset = int32_t(f.sampleOffset);
    const int32_t lo = int32_t(std::max<int64_t>(-f.absResolution + f.sampleOffset, f.storeLow));
    const int32_t hi = int32_t(std::min<int64_t>(f.absResolution + f.sampleOffset, f.storeHigh));
    const uint64_t quarter = uint64_t(1) << 62;
    const uint64_t chunkStep = s.phaseStep * uint64_t(kSineChunk);
    const double* ck = s.chunkCos.data();
    const double* sk = s.chunkSin.data();
    for (int64_t done = 0; done < n; done += kSineChunk, phase += chunkStep) {
        const int32_t m = int32_t(std::min<int64_t>(kSineChunk, n - done));
        const double sa = ps(phase) * amp, ca = ps(phase + quarter) * amp;
        T* o = out + done;
        for (int32_t k = 0; k < m; ++k) {
            double y = ((sa * ck[k] + ca * sk[k]) + off) * invStep;
            y = std::min(std::max(y, -limit), limit);
            y += std::copysign(0.5, y); // half away from zero, then truncation
            int32_t c = static_cast<int32_t>(y) * scale + sampleOffset;
            c = std::min(std::max(c, lo), hi);
            o[k] = static_cast<T>(c);
        }
    }
}

#if defined(__x86_64__)
// One build for every x86-64 and one for AVX2, chosen at run time (not through ifunc resolvers,
// which run before the sanitizer runtimes are ready).
[[gnu::target("avx2")]] void SineWrite8Avx2(const ChannelSignal& s, const Format& f, uint64_t phase, int64_t n,
                                            int8_t* out) {
    SineWriteNarrow(s, f, phase, n, out);
}
[[gnu::target("avx2")]] void SineWrite16Avx2(const ChannelSignal& s, const Format& f, uint64_t phase, int64_t n,
                                             int16_t* out) {
    SineWriteNarrow(s, f, phase, n, out);
}

bool HasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

void SineWrite8(const ChannelSignal& s, const Format& f, uint64_t phase, int64_t n, int8_t* out) {
#if defined(__x86_64__)
    if (HasAvx2()) return SineWrite8Avx2(s, f, phase, n, out);
#endif
    SineWriteNarrow(s, f, phase, n, out);
}

void SineWrite16(const ChannelSignal& s, const Format& f, uint64_t phase, int64_t n, int16_t* out) {
#if defined(__x86_64__)
    if (HasAvx2()) return SineWrite16Avx2(s, f, phase, n, out);
#endif
    SineWriteNarrow(s, f, phase, n, out);
}

// The pattern as Generate makes it, stored: a counter modulo 2^bits, centred and placed. Its stored
// values stay inside the storage range when the sample offset is 0, so the clamp is checked once for
// the whole run instead of per sample, and the loop stays in 32-bit arithmetic, which vectorises.
template <class T>
bool PatternWriteFast(const ChannelSignal& s, const Format& f, uint32_t record, int64_t first, int64_t n, T* out) {
    const uint32_t bits = std::min<uint32_t>(f.bits, 8 * f.width);
    if constexpr (sizeof(T) > 2) return false;
    if (bits > 16 || f.width != sizeof(T)) return false;
    const int64_t mod = int64_t(1) << bits;
    const uint32_t shift = 8 * f.width - bits;
    const int64_t off = f.sampleOffset;
    if (((-mod / 2) << shift) + off < f.storeLow || (((mod / 2) - 1) << shift) + off > f.storeHigh) return false;
    const uint64_t base = uint64_t(s.channel) * 4099 + uint64_t(record) * 257 + s.patternShift;
    const uint32_t mask = uint32_t(mod - 1);
    const uint32_t m0 = uint32_t((base + static_cast<uint64_t>(first)) & mask);
    const int32_t half = int32_t(mod / 2), offset = int32_t(off);
    for (int64_t k = 0; k < n; ++k) {
        const int32_t m = int32_t((m0 + uint32_t(k)) & mask);
        out[k] = static_cast<T>(((m - half) * (int32_t(1) << shift)) + offset);
    }
    return true;
}

template <class T>
void WriteTyped(const ChannelSignal& s, const Format& f, uint32_t record, const RecordPlace& place, int64_t first,
                int64_t n, uint8_t* dest) {
    T* out = reinterpret_cast<T*>(dest);
    if (s.waveform == Waveform::Pattern && n > 0 && PatternWriteFast(s, f, record, first, n, out)) return;
    if constexpr (sizeof(T) <= 2) {
        if (s.waveform == Waveform::Sine && s.noiseFx == 0 && s.repeatQ == 0) {
            const uint64_t phase = CyclesToPhase(s.frequency * place.base + s.phaseCycles) +
                                   static_cast<uint64_t>(place.j + first) * s.phaseStep;
            if constexpr (sizeof(T) == 1) SineWrite8(s, f, phase, n, out);
            else SineWrite16(s, f, phase, n, out);
            return;
        }
    }
    const int64_t off = f.sampleOffset, lo = f.storeLow, hi = f.storeHigh;
    Generate(s, f, record, place, first, n, [&](int64_t k, int64_t code) {
        const int64_t v = std::clamp(code + off, lo, hi);
        T x;
        if constexpr (sizeof(T) == 4) x = static_cast<T>(static_cast<uint32_t>(v));
        else x = static_cast<T>(v);
        std::memcpy(out + k, &x, sizeof x);
    });
}

// p/q with q <= limit equal to the fraction part of y within its rounding; q = 0 when there is none.
std::pair<uint64_t, uint64_t> RepeatOf(double y, uint64_t limit) {
    if (!std::isfinite(y) || y < 0 || y >= 9e15) return {0, 0};
    const double x = y - std::floor(y);
    if (x == 0) return {0, 1};
    // A few units of y's last place: what the product of frequency and sample time may be off by.
    const double tolerance = 4.0 * (std::nextafter(y, INFINITY) - y);
    // Convergents of the continued fraction of x.
    uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double rest = x;
    for (int i = 0; i < 64; ++i) {
        const double a = std::floor(rest);
        if (a > 1e18) break;
        const uint64_t ai = static_cast<uint64_t>(a);
        const unsigned __int128 p2 = static_cast<unsigned __int128>(ai) * p1 + p0;
        const unsigned __int128 q2 = static_cast<unsigned __int128>(ai) * q1 + q0;
        if (q2 > limit) break;
        p0 = p1;
        q0 = q1;
        p1 = static_cast<uint64_t>(p2);
        q1 = static_cast<uint64_t>(q2);
        if (q1 != 0 && std::fabs(x - double(p1) / double(q1)) <= tolerance) return {p1 % q1, q1};
        const double frac = rest - a;
        if (frac <= 0) break;
        rest = 1.0 / frac;
    }
    return {0, 0};
}

} // namespace

Format MakeFormat(const DrevikAcquisitionConfig& acq) {
    Format f;
    f.width = acq.bytesPerSample == 1 || acq.bytesPerSample == 4 ? acq.bytesPerSample : 2;
    f.bits = std::clamp<uint32_t>(uint32_t{acq.sampleBits}, 1, 8 * f.width);
    f.resolution = acq.sampleResolution != 0 ? acq.sampleResolution : -(int64_t(1) << (8 * f.width - 1));
    f.absResolution = f.resolution < 0 ? -f.resolution : f.resolution;
    f.quantShift = 8 * f.width - f.bits;
    f.sampleOffset = acq.sampleOffset;
    const int64_t span = int64_t(1) << (8 * f.width);
    if (f.sampleOffset > 0) {
        f.storeLow = 0;
        f.storeHigh = span - 1;
    } else {
        f.storeLow = -span / 2;
        f.storeHigh = span / 2 - 1;
    }
    return f;
}

ChannelSignal PrepareSignal(const ChannelSetup& setup, const DrevikChannelConfig& block, const Format& fmt,
                            double sampleTime, uint64_t capture) {
    ChannelSignal s;
    s.waveform = setup.waveform;
    s.channel = block.channel;
    s.capture = capture;
    s.frequency = setup.frequency;
    s.phaseCycles = setup.phase + double(capture) * setup.recordStep;
    // Wraps modulo 2^64, which the pattern's power-of-two modulus divides.
    s.patternShift = capture * static_cast<uint64_t>(setup.patternStep);
    s.sampleTime = sampleTime;
    s.phaseStep = CyclesToPhase(setup.frequency * sampleTime);
    s.dutyPhase = setup.duty >= 1.0 ? ~uint64_t(0) : CyclesToPhase(setup.duty);
    const double rangeV = std::max<uint32_t>(block.rangeMv, 1) / 1000.0;
    s.gain = -2.0 * double(fmt.resolution) / rangeV;
    const double dc = block.dcOffset / 1000.0;
    s.amplitudeFx = ClampFx(setup.amplitude * s.gain * 65536.0);
    s.offsetFx = ClampFx((setup.offset - dc) * s.gain * 65536.0);
    s.noiseFx = ClampFx(setup.noise * s.gain * 65536.0);
    if (s.noiseFx < 0) s.noiseFx = -s.noiseFx;
    s.amplitudeCodes = std::clamp(setup.amplitude * s.gain, -double(kFxLimit >> 16), double(kFxLimit >> 16));
    s.offsetCodes = std::clamp((setup.offset - dc) * s.gain, -double(kFxLimit >> 16), double(kFxLimit >> 16));
    if (s.waveform == Waveform::Sine) {
        s.chunkSin.resize(kSineChunk);
        s.chunkCos.resize(kSineChunk);
        for (int64_t k = 0; k < kSineChunk; ++k) {
            const double angle = std::ldexp(double(s.phaseStep * uint64_t(k)), -64) * 2.0 * std::numbers::pi;
            s.chunkSin[k] = std::sin(angle);
            s.chunkCos[k] = std::cos(angle);
        }
    }
    const bool periodic = (s.noiseFx == 0 || setup.noiseRepeat > 0) && s.waveform != Waveform::Noise &&
                          s.waveform != Waveform::Pattern;
    if (periodic) {
        auto [p, q] = s.waveform == Waveform::Dc ? std::pair<uint64_t, uint64_t>{0, 1}
                                                  : RepeatOf(setup.frequency * sampleTime, kMaxRepeat);
        if (q != 0 && s.noiseFx != 0) {
            // Whole repeats of the signal, at least as long as the noise's.
            const uint64_t times = std::max<uint64_t>(1, (uint64_t(setup.noiseRepeat) + q - 1) / q);
            q = times <= kMaxRepeat / q ? q * times : 0;
            p *= times;
        }
        if (q != 0) {
            s.repeatP = p;
            s.repeatQ = q;
            const unsigned __int128 scaled = static_cast<unsigned __int128>(p) << 64;
            s.repeatStep = static_cast<uint64_t>(scaled / q);
            s.repeatStepRem = static_cast<uint64_t>(scaled % q);
        }
    }
    return s;
}

void Codes(const ChannelSignal& sig, const Format& fmt, uint32_t record, const RecordPlace& place, int64_t first,
           int64_t n, int64_t* out) {
    Generate(sig, fmt, record, place, first, n, [&](int64_t k, int64_t code) { out[k] = code; });
}

void WriteRaw(const ChannelSignal& sig, const Format& fmt, uint32_t record, const RecordPlace& place, int64_t first,
              int64_t n, uint8_t* dest) {
    switch (fmt.width) {
    case 1: WriteTyped<int8_t>(sig, fmt, record, place, first, n, dest); break;
    case 4: WriteTyped<int32_t>(sig, fmt, record, place, first, n, dest); break;
    default: WriteTyped<int16_t>(sig, fmt, record, place, first, n, dest); break;
    }
}

int64_t RawOf(const Format& fmt, int64_t code) { return Store(fmt, code); }

void WriteZeros(const Format& fmt, int64_t n, uint8_t* dest) {
    const int64_t v = Store(fmt, 0);
    for (int64_t k = 0; k < n; ++k) {
        uint8_t bytes[8];
        const uint64_t u = static_cast<uint64_t>(v);
        std::memcpy(bytes, &u, sizeof u);
        std::memcpy(dest + k * fmt.width, bytes, fmt.width);
    }
}

bool RepeatPays(const ChannelSignal& sig, int64_t samples) {
    return sig.repeatQ != 0 && int64_t(sig.repeatQ) <= std::max<int64_t>(samples, 4096);
}

RecordRepeat::RecordRepeat(const ChannelSignal& sig, const Format& fmt, uint32_t record, double base)
    : record_(record), base_(base), q_(int64_t(sig.repeatQ)), width_(fmt.width) {
    // Grid index m of the record's time line holds codes_[m mod q].
    codes_.resize(size_t(q_));
    Generate(sig, fmt, record, RecordPlace{base, 0}, 0, q_, [&](int64_t k, int64_t code) { codes_[size_t(k)] = code; });
    // Copies from the table move a few thousand samples at least per piece.
    unit_ = q_ * std::max<int64_t>(1, (4096 + q_ - 1) / q_);
    raw_.resize(size_t(2 * unit_) * width_);
    for (int64_t m = 0; m < 2 * unit_; ++m) {
        const uint64_t u = static_cast<uint64_t>(Store(fmt, codes_[size_t(m % q_)]));
        std::memcpy(raw_.data() + size_t(m) * width_, &u, width_); // little-endian: the low bytes
    }
}

void RecordRepeat::Codes(const RecordPlace& place, int64_t first, int64_t n, int64_t* out) const {
    int64_t m = (place.j + first) % q_;
    if (m < 0) m += q_;
    for (int64_t k = 0; k < n; ++k) {
        out[k] = codes_[size_t(m)];
        if (++m == q_) m = 0;
    }
}

void RecordRepeat::WriteRaw(const RecordPlace& place, int64_t first, int64_t n, uint8_t* dest) const {
    int64_t m = (place.j + first) % unit_;
    if (m < 0) m += unit_;
    // Every whole unit copied leaves the position where it was.
    const uint8_t* from = raw_.data() + size_t(m) * width_;
    for (int64_t done = 0; done < n;) {
        const int64_t k = std::min(unit_, n - done);
        std::memcpy(dest + size_t(done) * width_, from, size_t(k) * width_);
        done += k;
    }
}

} // namespace drevik::sim
