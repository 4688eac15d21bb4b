// Answers keyed by a board type code alone.
#include <algorithm>

#include "brindex.h"
#include "internal.h"

namespace brindex {

// Turns a bare board type code into limits and capability answers, with no handle and no board
// access. The functions are chains of tests in which the first match wins, so the order of rows
// matters wherever ranges or bit masks overlap. Options and mode words refine a few rows. The
// functions keep no state; GetMinDepth builds on GetTriggerRes, and CheckExtRateLimit takes its
// range from ExtRateRow and applies it with Clamp.
int64_t LegacyMinExtRate(uint32_t t) {
    if (t == 1) return 100000000;
    if (t == 2 || t == 0x8002) return 10000000;
    if (t == 3 || t == 4) return 1000000;
    if (In(t, 5, 8) || t == 0x8007) return 1000;
    if (t == 9 || t == 10 || t == 0x8009) return 2000;
    if (t == 11 || t == 0x800B) return 500000;
    return 1000000; // 12, 0x8000, 0x800C
}

uint32_t LegacySkipCount(uint32_t t, uint32_t mode, uint32_t options) {
    if (t == 1 || In(t, 5, 8) || t == 11 || t == 0x8007 || t == 0x800B) return 1000;
    // The whole mode is compared, not a bit: mode 2 gives 1000, while 1 and 3 both give 500.
    if (t == 2 || t == 0x8002) return mode == 2 ? 1000 : 500;
    if (t == 3 || t == 4) return (mode & 0x2) && !(options & 0x20000) ? 2000 : 1000;
    if (t == 9 || t == 0x8009) return 2000;
    if (t == 10) return 8000;
    // Zero marks a type that has no row above, such as 12 or 0x800C.
    return 0;
}

uint32_t LegacyTriggerRes(uint32_t t) {
    if (t == 1 || t == 2 || t == 7 || t == 8 || t == 11 || t == 0x8002 || t == 0x8007 || t == 0x800B) return 128;
    if (t == 12 || t == 0x800C) return 100;
    return 64;
}

// Writes both bounds in every branch, so the caller never reads an unset limit. Rates are in Hz
// and both ends are allowed.
void ExtRateRow(uint32_t t, uint32_t options, int64_t& lo, int64_t& hi) {
    constexpr int64_t MHz = 1000000;
    if (InGroupA(t)) {
        static constexpr int64_t kTop[] = {10, 20, 25, 40, 50, 65, 80, 100, 105, 125};
        // The low four bits pick the top rate, but the list has only ten entries. The range test
        // in the conditional keeps 10 to 15 from reading past it: 3 gives 40 MHz, 12 falls back to
        // 10 MHz.
        const uint32_t i = t & 0xF;
        lo = 2 * MHz;
        hi = (i <= 9 ? kTop[i] : 10) * MHz;
    } else if (InGroupB(t)) {
        lo = 10000, hi = 130 * MHz;
    } else if (t == 1) {
        lo = 100 * MHz, hi = 500 * MHz;
    } else if (t == 2 || t == 0x8002) {
        lo = 10 * MHz, hi = 1000 * MHz;
    } else if (t == 3) {
        lo = 10 * MHz, hi = 100 * MHz;
    } else if (t == 4) {
        lo = 10 * MHz, hi = 50 * MHz;
    } else if (t == 5) {
        lo = 1000, hi = 20 * MHz;
    } else if (t == 6) {
        lo = 1000, hi = 10 * MHz;
    } else if (t == 7 || t == 8 || t == 0x8007) {
        lo = 1000, hi = 125 * MHz;
    } else if (t == 9 || t == 10 || t == 0x8009) {
        lo = 2000, hi = 20 * MHz;
    } else if (t == 11 || t == 0x800B) {
        lo = 500000, hi = 100 * MHz;
    } else if (t == 13 || t == 16) {
        lo = 40 * MHz, hi = 200 * MHz;
    } else if (t == 14) {
        lo = 30 * MHz, hi = 105 * MHz;
    } else if (t == 15) {
        // Option bit 0x2 halves the top rate, from 420 to 210 MHz.
        lo = 40 * MHz, hi = (options & 0x2) ? 210 * MHz : 420 * MHz;
    } else if (InGroupC(t)) {
        lo = 200 * MHz, hi = 1000 * MHz;
    } else {
        // A lower bound of 1 keeps zero and negative rates out for types with no row of their own.
        lo = 1, hi = 40 * MHz;
    }
}

// Returns true only when the rate had to move; a rate equal to either bound stays as it is.
// Expects lo not to exceed hi.
bool Clamp(int64_t& rate, int64_t lo, int64_t hi) {
    if (rate < lo) {
        rate = lo;
        return true;
    }
    if (rate > hi) {
        rate = hi;
        return true;
    }
    return false;
}

} // namespace brindex

using namespace brindex;

bool IsDigital(uint32_t t) { return t == 11 || t == 0x800B; }

int32_t GetCardTriggerChannelSource(uint32_t t) { return IsDigital(t) ? 0 : 1; }

bool GetDefaultPowerSetting(uint32_t t) { return !(t == 1 || t == 2 || t == 0x8002); }

bool IsAlwaysSquareMulRec(uint32_t t) { return !IsLegacy(t); }

bool IsTmbPresent(uint32_t t) { return !IsLegacy(t); }

bool IsHwSupportTimeout(uint32_t t) { return !IsLegacy(t) && t != 4097; }

// Legacy types answer from option bit 0x800. For the others the options are ignored and only type
// 512 says no.
bool IsExtClkAvailable(uint32_t t, uint32_t options) { return IsLegacy(t) ? (options & 0x800) != 0 : t != 512; }

// The answer is a bit set: 31 is 15 plus bit 0x10, and the digital types have bit 0x2 alone.
int32_t GetExtTrigCaps(uint32_t t) {
    if (IsDigital(t)) return 2;
    if (InGroupC(t)) return 31;
    return 15;
}

uint32_t GetTriggerRes(uint32_t t) {
    if (InGroupA(t) || InGroupB(t)) return 8;
    if (IsLegacy(t)) return LegacyTriggerRes(t); // the same rows: 128, 100, 64
    if (In(t, 13, 16)) return 4;
    if (In(t, 256, 258)) return 16;
    return 64;
}

uint32_t GetMaxGroupNum(uint32_t t) {
    if (t == 1 || In(t, 3, 11) || t == 0x8007 || t == 0x8009) return 0xFFFFFF;
    if (In(t, 13, 16) || InGroupA(t) || InGroupB(t) || InGroupC(t)) return 0x7FFFFFFF;
    if (In(t, 2049, 2053)) return 256;
    return 0xFFFF;
}

// Starts from the trigger resolution and doubles it, at most twice. Type 1 with one active channel
// of two goes 128, 256, 512. For types that are not legacy, the channel counts and multipleRecord
// have no effect.
uint64_t GetMinDepth(uint32_t t, uint32_t modeChannels, uint32_t boardChannels, bool multipleRecord) {
    uint64_t d = GetTriggerRes(t);
    if (IsLegacy(t)) {
        if (modeChannels == 1 && boardChannels > 1) d *= 2;
        // One doubling, however many of these conditions hold; types 1, 2 and 0x8002 take it even
        // without multiple record.
        if (multipleRecord || t == 1 || t == 2 || t == 0x8002) d *= 2;
        return d;
    }
    if (In(t, 13, 17) || InGroupA(t) || InGroupB(t) || InGroupC(t)) return 2 * d;
    return d;
}

uint32_t GetMaxPreMulRec(uint32_t t, uint32_t m) {
    // A board that reports a mode of no channels is taken as one channel rather than divided by.
    const uint32_t div = std::max<uint32_t>(m, 1);
    if (t == 2 || t == 0x8002) return 32768;
    if (t == 7 || t == 0x8007) return m == 2 ? 32 : 64;
    if (t == 9) return 24;
    // Tests bit 0x2 of m, so 2 and 3 give the smaller depth while 1 and 4 give the larger.
    if (t == 1024 || In(t, 1153, 1158) || In(t, 1280, 1282) || In(t, 1296, 1298))
        return (m & 0x2) ? 65536 : 131072;
    // Legacy types with a depth of their own have returned by now, so this row must stay below
    // theirs.
    if (IsLegacy(t)) return 0;
    // Must come before the 0x2000 test, which these codes pass too: 8224 is 0x2020 and would
    // otherwise get 32704.
    if (In(t, 8224, 8229) || In(t, 8240, 8251)) return 32640 / div;
    if (t & 0x2000) return 32704 / div;
    // For example, type 1793 with two channels gives 130880 / 2 = 65440.
    if (In(t, 1536, 1537) || In(t, 1793, 1988) || In(t, 2561, 2962)) return 130880 / div;
    return 8388608;
}

int64_t GetMinExtRate(uint32_t t) {
    if (InGroupA(t)) return 2000000;
    if (InGroupB(t)) return 10000;
    if (t == 1) return 100000000;
    if (t == 2 || t == 0x8002) return 10000000;
    if (In(t, 5, 8) || t == 0x8007) return 1000;
    if (t == 9 || t == 10 || t == 0x8009) return 2000;
    if (t == 11 || t == 0x800B) return 500000;
    if (t == 14) return 30000000;
    if (t == 15) return 40000000;
    return 1000000;
}

// Types without a branch keep the starting pair of 1000 and 1000. Only type 1 gets a real span,
// 1000 to 8000; elsewhere both limits are equal.
void GetSkipLimits(uint32_t t, uint32_t options, uint32_t mode, uint32_t& minimum, uint32_t& maximum) {
    uint32_t lo = 1000, hi = 1000;
    if (t == 1) {
        hi = 8000;
    } else if (t == 2 || t == 0x8002) {
        lo = hi = (mode & 0x1) ? 500 : 1000;
    } else if (t == 3 || t == 4) {
        lo = hi = ((mode & 0x2) || (options & 0x20000)) ? 2000 : 1000;
    } else if (t == 9 || t == 0x8009) {
        lo = hi = 2000;
    } else if (t == 10) {
        lo = hi = 8000;
    } else if (InGroupC(t)) {
        lo = hi = (t == 256 && (mode & 0x1)) ? 500 : 1000;
    }
    minimum = lo;
    maximum = hi;
}

// Corrects the rate in place and returns 1 only if it was already within range. A null pointer
// gives 0, the same answer as a corrected rate. Type 1 asked for 50 MHz leaves 100 MHz and returns
// 0.
int32_t CheckExtRateLimit(uint32_t t, uint32_t options, int64_t* rate) {
    if (!rate) return 0;
    int64_t lo = 0, hi = 0;
    ExtRateRow(t, options, lo, hi);
    bool changed = Clamp(*rate, lo, hi);
    // Group A is held to the general range as well.
    if (InGroupA(t)) changed = Clamp(*rate, 1, 40000000) || changed;
    // A group A code with low digit 9 lets 100 MHz through the first clamp and has it cut to 40
    // MHz by the second, so the result is 0. The second clamp stands left of the || so that it
    // runs even after a first change.
    return changed ? 0 : 1;
}

// Coupling 6 with impedance 50 sets all three bits, 0x70000. Impedances other than 50 add nothing.
uint32_t GetImpedCoupling(uint32_t coupling, uint32_t impedance) {
    uint32_t w = 0;
    if (impedance == 50) w |= 0x20000;
    if ((coupling & 0x3) == 2) w |= 0x10000;
    if (coupling & 0x4) w |= 0x40000;
    return w;
}

// Packs the condition into bit 31, the source into bits 24 to 30 and the level into bits 16 to 23.
// Condition 1, source 2, level 128 and type 0x701 give 0x82800701.
uint32_t GetTrigConfig(uint32_t condition, int32_t source, int32_t level, uint32_t boardType) {
    uint32_t w = condition == 1 ? 0x80000000u : 0u;
    // The cast and mask let a negative source wrap into seven bits, so -1 becomes 0x7F and cannot
    // reach the condition bit.
    w |= (static_cast<uint32_t>(source) & 0x7F) << 24;
    w |= (static_cast<uint32_t>(level) & 0xFF) << 16;
    // The board type is not masked, so it must fit in the low 16 bits or it would mix with the
    // level.
    return w | boardType;
}
