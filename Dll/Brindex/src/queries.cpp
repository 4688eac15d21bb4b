// Answers keyed by an open driver system handle (everything but the table builders).
#include <algorithm>
#include <cstring>

#include "brindex.h"
#include "internal.h"
#include "win/pages.h"

using namespace brindex;

namespace {

// n may be a negative status straight from QueryValues. Testing it first makes a failed query hold
// nothing and keeps unset values from being read.
bool Holds(const uint32_t* v, int32_t n, uint32_t x) { return n > 0 && std::find(v, v + n, x) != v + n; }

} // namespace

// One capability word serves three exports: the low four bits are the modes, 0x400 the reference
// clock and 0x800 the flip clock. A word of 0x403 gives 3 here, 0x400 from
// IsReferenceClockAvailable and 0 from IsFlipClockAvailable.
int32_t GetAvailableModes(uint32_t h) {
    uint32_t v = 0;
    const int32_t rc = QueryU32(h, DREVIK_CAP_MODES, v);
    return rc < 0 ? rc : static_cast<int32_t>(v & 0xF);
}

// Returns the masked bit itself, so test for non-zero, not for 1.
int32_t IsReferenceClockAvailable(uint32_t h) {
    uint32_t v = 0;
    return QueryU32(h, DREVIK_CAP_MODES, v) < 0 ? 0 : static_cast<int32_t>(v & 0x400);
}

int32_t IsFlipClockAvailable(uint32_t h) {
    uint32_t v = 0;
    return QueryU32(h, DREVIK_CAP_MODES, v) < 0 ? 0 : static_cast<int32_t>(v & 0x800);
}

int32_t IsDirectAdcAvailable(uint32_t h) {
    uint32_t v = 0;
    return QueryU32(h, DREVIK_CAP_CHANNEL_FLAGS, v) < 0 ? 0 : (v & 0x8) ? 1 : 0;
}

bool IsChannelFilterAvailable(uint32_t h) {
    unsigned char description[40];
    uint32_t size = 0;
    // Only the size of the description counts: an answer of 0 or 8 bytes offers no filter.
    if (QueryInto(h, DREVIK_CAP_FILTER, description, sizeof description, size) < 0) return false;
    return size != 0 && size != 8;
}

bool IsChannelOffsetAvailable(uint32_t h, float& low, float& high) {
    // Only the presence of the capability is asked. The limits are fixed here, and both outputs
    // are written on either path.
    if (IsPresent(h, DREVIK_CAP_DC_OFFSET)) {
        low = -100.0f;
        high = 100.0f;
        return true;
    }
    low = high = 0.0f;
    return false;
}

bool IsUnipolar(uint32_t h) { return IsPresent(h, DREVIK_CAP_UNIPOLAR); }

bool IsExtClkAvailableEx(uint32_t h) {
    DrevikSystemInfo info;
    // An unreadable board counts as having no external clock here, while GetSRTable assumes one in
    // the same case.
    if (ReadSystemInfo(h, info) < 0) return false;
    return ExternalClockFromInfo(h, info);
}

bool IsHighZAvailable(uint32_t h) {
    // Only two values are asked for, so an offer of 1000 further down the list would not be seen.
    uint32_t ohms[2];
    const int32_t n = QueryValues(h, DREVIK_CAP_TRIGGER_IMPEDANCES, ohms, 2);
    return Holds(ohms, n, 1000);
}

bool IsMultipleRecordAvailable(uint32_t h, uint32_t boardType) {
    // The caller's boardType decides whether the driver is asked at all; it is not checked against
    // the handle's own type.
    if (!IsLegacy(boardType)) return true;
    DrevikSystemInfo info;
    // With no option flags to read, the type alone decides: every legacy type except 2 and 0x8002
    // is taken to have the feature.
    if (ReadSystemInfo(h, info) < 0) return boardType != 2 && boardType != 0x8002;
    return (info.optionFlags & 0x1) != 0;
}

bool IsPTMSupported(uint32_t h, uint32_t boardType) {
    if (!IsLegacy(boardType)) return true;
    // Only these four legacy types go on to the option flag; the others are refused without a
    // driver call.
    if (boardType != 2 && boardType != 7 && boardType != 0x8002 && boardType != 0x8007) return false;
    DrevikSystemInfo info;
    if (ReadSystemInfo(h, info) < 0) return false;
    return (info.optionFlags & 0x400000) != 0;
}

// Compares the trigger engines per board with the count in the system information. With 2 boards,
// 4 engines answered and 4 in the system information, 4 / 2 = 2 is fewer than 4, so the type is
// advanced: 100 for kind 2, 101 for other non-zero kinds. With 8 answered, 8 / 2 = 4 is not fewer
// and the type is simple.
TYPE_TRIGGER GetTriggerType(uint32_t h) {
    DrevikSystemInfo info;
    if (ReadSystemInfo(h, info) < 0) return TRIGGER_TYPE_NONE;
    // A system that reports no boards is taken as one board rather than divided by.
    const uint32_t boards = std::max<uint32_t>(info.boards, 1);
    if (boards == 1) return TRIGGER_TYPE_NONE;
    uint32_t engines = 1;
    if (QueryU32(h, DREVIK_CAP_TRIGGER_ENGINES, engines) < 0) engines = 1;
    engines /= boards;
    uint32_t kind = 0;
    if (QueryU32(h, DREVIK_CAP_TRIGGER_KIND, kind) < 0) kind = 0;
    if (kind == 0) return TRIGGER_TYPE_NONE;
    if (engines < info.triggerEngines) return kind == 2 ? TRIGGER_TYPE_ADVANCED_KIND2 : TRIGGER_TYPE_ADVANCED;
    return TRIGGER_TYPE_SIMPLE;
}

int32_t GetTriggerEnginesPerChannel(uint32_t h) {
    uint32_t v = 0;
    if (QueryU32(h, DREVIK_CAP_ENGINES_PER_CHANNEL, v) >= 0) return static_cast<int32_t>(v);
    // Boards that lack the per-channel query are judged by their total engines, capped at 2, or
    // get 1 if that cannot be read either.
    uint32_t engines = 0;
    if (QueryU32(h, DREVIK_CAP_TRIGGER_ENGINES, engines) < 0) return 1;
    return static_cast<int32_t>(std::min<uint32_t>(2, engines));
}

namespace {

// Trigger resolution from system information already read.
uint32_t TriggerResOf(uint32_t h, const DrevikSystemInfo& info) {
    if (IsLegacy(info.boardType)) return LegacyTriggerRes(info.boardType);
    uint32_t r = 0;
    return QueryU32(h, DREVIK_CAP_TRIGGER_RESOLUTION, r) < 0 ? 64 : r;
}

} // namespace

uint32_t GetTriggerResEx(uint32_t h) {
    DrevikSystemInfo info;
    if (ReadSystemInfo(h, info) < 0) return 64;
    return TriggerResOf(h, info);
}

// Starts from the trigger resolution and doubles it per condition. On a legacy board of type 1
// with resolution 16, using one of two channels gives 32, and the type itself doubles that to 64
// even without multiple record.
uint64_t GetMinDepthEx(uint32_t h, uint32_t modeChannels, uint32_t boardChannels, bool multipleRecord) {
    DrevikSystemInfo info;
    if (ReadSystemInfo(h, info) < 0) return 2 * 64;
    uint64_t r = TriggerResOf(h, info);
    const uint32_t t = info.boardType;
    if (IsLegacy(t)) {
        if (modeChannels == 1 && boardChannels > 1) r *= 2;
        if (multipleRecord || t == 1 || t == 2 || t == 0x8002) r *= 2;
    } else if (t == 1536 || t == 1537) {
        if (modeChannels == 1 && boardChannels > 1) r *= 2;
    }
    return r;
}

uint32_t GetMaxPreMulRec(uint32_t h, uint32_t boardType, uint32_t modeChannels) {
    uint32_t all = 0;
    // A board that cannot answer falls back to the table overload, which is the only use of
    // boardType here.
    if (QueryU32(h, DREVIK_CAP_MAX_PRE_MULREC, all) < 0) return GetMaxPreMulRec(boardType, modeChannels);
    // The answer is for all channels together; a mode of no channels counts as one.
    return all / std::max<uint32_t>(modeChannels, 1);
}

uint32_t GetMaxGroupNumEx(uint32_t h) {
    DrevikSystemInfo info;
    // An unreadable board gets its own limit, 0xFFFF, which differs from all the type-based
    // answers below.
    if (ReadSystemInfo(h, info) < 0) return 0xFFFF;
    if (IsLegacy(info.boardType)) return 0xFFFFFF;
    if (In(info.boardType, 2049, 2053)) return 256;
    return 0x7FFFFFFF;
}

int64_t GetMinExtRateEx(uint32_t h) {
    DrevikSystemInfo info;
    if (ReadSystemInfo(h, info) < 0) return 1000000;
    if (IsLegacy(info.boardType)) return LegacyMinExtRate(info.boardType);
    int64_t v = 0;
    return QueryI64(h, DREVIK_CAP_EXT_CLOCK_MIN, v) < 0 ? 1000000 : v;
}

int32_t CheckExtRateLimitEx(uint32_t h, int64_t* rate) {
    if (!rate) return 0;
    DrevikSystemInfo info;
    if (ReadSystemInfo(h, info) < 0) {
        // The rate is still clamped to the default range, so *rate may change even though the
        // result is 0 either way.
        Clamp(*rate, 1, 40000000);
        return 0;
    }
    int64_t lo = 1, hi = 40000000;
    const uint32_t t = info.boardType;
    if (IsLegacy(t)) {
        // Legacy types 12, 0x8000 and 0x800C are not in this list and keep the default range of 1
        // to 40000000 Hz.
        if (In(t, 1, 11) || t == 0x8002 || t == 0x8007 || t == 0x8009 || t == 0x800B) ExtRateRow(t, info.optionFlags, lo, hi);
    } else {
        // Each limit falls back on its own, so a board that answers only one of them still has
        // that one applied.
        if (QueryI64(h, DREVIK_CAP_EXT_CLOCK_MIN, lo) < 0) lo = 1;
        if (QueryI64(h, DREVIK_CAP_EXT_CLOCK_MAX, hi) < 0) hi = 40000000;
    }
    // With an upper limit of 40000000, a rate of 50000000 becomes 40000000 and the result is 0; a
    // rate already in range gives 1.
    return Clamp(*rate, lo, hi) ? 0 : 1;
}

int32_t GetExtTrigCapsEx(uint32_t h) {
    DrevikSystemInfo info;
    if (ReadSystemInfo(h, info) < 0) return 3;
    const uint32_t t = info.boardType;
    if (t == 4097) return 0x8000;
    if (IsLegacy(t)) return IsDigital(t) ? 2 : 15;
    // Two bits are always given, and each list adds one only if it holds the needed pair.
    // Couplings 1 and 2, ranges 2000 and 10000, and impedances 50 and 1000000 give 0x3 + 0x4 + 0x8
    // + 0x10 = 0x1F.
    int32_t caps = 0x1 | 0x2;
    // Each list is asked with room for two entries; a third offer does not count.
    uint32_t v[2];
    // The array v is reused by all three queries. Holds looks only at the first n values, so
    // leftovers from an earlier list do not count.
    int32_t n = QueryValues(h, DREVIK_CAP_COUPLINGS, v, 2);
    if (Holds(v, n, 1) && Holds(v, n, 2)) caps |= 0x4;
    n = QueryValues(h, DREVIK_CAP_INPUT_RANGES, v, 2);
    if (Holds(v, n, 2000) && Holds(v, n, 10000)) caps |= 0x8;
    n = QueryValues(h, DREVIK_CAP_TRIGGER_IMPEDANCES, v, 2);
    if (Holds(v, n, 50) && (Holds(v, n, 1000000) || Holds(v, n, 1000))) caps |= 0x10;
    return caps;
}

uint32_t GetDirectAdcRange(uint32_t h, char* text) {
    if (!IsDirectAdcAvailable(h)) return 0;
    const uint32_t id = DREVIK_CAP_INPUT_RANGES + 1;
    uint32_t size = 0;
    // An answer too short for one whole entry is treated as no list, before any pages are
    // reserved.
    if (QuerySize(h, id, size) < 0 || size < sizeof(DrevikRangeEntry)) return 0;
    auto* list = static_cast<DrevikRangeEntry*>(zt::win::commitPages(size));
    if (!list) return 0;
    uint32_t got = 0;
    uint32_t mv = 0;
    if (QueryInto(h, id, list, size, got) >= 0) {
        const uint32_t n = got / uint32_t(sizeof(DrevikRangeEntry));
        // Runs from the end, so the last range marked direct ADC wins. If none is marked, the
        // result is 0 and text is left untouched.
        for (uint32_t i = n; i-- > 0;) {
            if (!(list[i].flags & DREVIK_RANGE_DIRECT_ADC)) continue;
            mv = list[i].millivolts;
            if (text) {
                // The driver's text fills its 32 bytes and need not end in NUL.
                const size_t len = strnlen(list[i].text, sizeof list[i].text - 1);
                std::memcpy(text, list[i].text, len);
                text[len] = '\0';
            }
            break;
        }
    }
    // A failed query also comes through here with mv still 0, so the pages are released on every
    // path after the reservation.
    zt::win::releasePages(list);
    return mv;
}
