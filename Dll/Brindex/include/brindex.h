#pragma once
// Brindex: what a board can do.
//
// Two generations of questions. The plain ones take a board type code and answer from fixed
// tables. The handle-keyed ones (the "...Ex" exports and the table builders) take an open driver
// system handle, read the board's system information and either answer from the tables for the
// legacy board family (types 1-12, 0x8000, 0x8002, 0x8007, 0x8009, 0x800B, 0x800C) or ask the
// driver's capability query. The library keeps no state and takes no lock; it reaches the driver
// only through the process's one driver instance (drevik_loader.h), with DrevikQuerySystemInfo,
// DrevikQueryCapability, DrevikReadConfig and DrevikWriteConfig.
//
// The program links libbrindex.so and binds these functions by name; nothing else is exported.
//
// Table builders (GetSRTable, GetRangeTable, GetSkipCountTable) stage foreign modes and
// impedances on the handle while they ask, and put the acquisition block (and channel 1's block)
// back as they found them before returning, on every path. They must therefore not overlap a
// commit of the staged configuration on the same handle: run them before the capture thread
// starts, or under the capture control's exclusive lock.
//
// Entry arrays of the rate and range tables belong to the caller. The caller runs the count pass,
// reserves each element's array of count x 40 bytes in whole pages with zt::win::commitPages, and
// runs the fill pass. A fill pass that fails for one element releases that element's array with
// zt::win::releasePages and leaves it null with count 0.
#include <cstddef>
#include <cstdint>
#include <vector>

#define BRINDEX_API __attribute__((visibility("default")))

// One entry of a sample-rate table: 40 bytes.
struct SampleRateEntry {
    int64_t rate;  // Hz; -1 for the external-clock entry
    char text[32]; // NUL-terminated as the driver sends it; "ExtClk" for the external-clock entry
};

// One entry of an input-range table: 40 bytes.
struct InputRangeEntry {
    uint32_t millivolts; // full span
    char text[32];
    uint32_t flags; // even bits DC, odd bits AC; bits 0-3 at 1 MOhm, 4-7 at 50 Ohm, 8-15 differential
};

static_assert(sizeof(SampleRateEntry) == 40);
static_assert(sizeof(InputRangeEntry) == 40);
static_assert(offsetof(InputRangeEntry, text) == 4 && offsetof(InputRangeEntry, flags) == 36);

// The caller fills mode; the builder fills the rest.
struct _SampleRateTable {
    uint32_t mode;
    uint32_t count;
    SampleRateEntry* entries; // count entries, reserved by the caller in whole pages
};

struct _InputRangeTable {
    uint32_t mode;
    uint32_t count;
    InputRangeEntry* entries;
};

struct _SkipCountTable {
    uint32_t mode;
    uint32_t skipCount;
};

// What GetTriggerType answers.
enum TYPE_TRIGGER : int32_t {
    TRIGGER_TYPE_NONE = 0,           // no trigger choice
    TRIGGER_TYPE_SIMPLE = 1,
    TRIGGER_TYPE_ADVANCED_KIND2 = 100, // fewer engines than the system's trigger count, kind 2
    TRIGGER_TYPE_ADVANCED = 101,     // fewer engines than the system's trigger count, other kinds
};

// ---- keyed by a driver system handle ------------------------------------------------------
// Negative results named "status" are driver statuses passed through.

// Channel modes offered, bits 1, 2, 4, 8; or the status.
BRINDEX_API int32_t GetAvailableModes(uint32_t handle);
// Non-zero (0x400 / 0x800) when offered; 0 also when the board cannot be asked.
BRINDEX_API int32_t IsReferenceClockAvailable(uint32_t handle);
BRINDEX_API int32_t IsFlipClockAvailable(uint32_t handle);
BRINDEX_API int32_t IsDirectAdcAvailable(uint32_t handle); // 0 or 1
BRINDEX_API bool IsChannelFilterAvailable(uint32_t handle);
// true with -100 .. 100 when channels take a DC offset; else false with 0 .. 0.
BRINDEX_API bool IsChannelOffsetAvailable(uint32_t handle, float& low, float& high);
BRINDEX_API bool IsUnipolar(uint32_t handle);
BRINDEX_API bool IsExtClkAvailableEx(uint32_t handle);
BRINDEX_API bool IsHighZAvailable(uint32_t handle);
BRINDEX_API bool IsMultipleRecordAvailable(uint32_t handle, uint32_t boardType);
BRINDEX_API bool IsPTMSupported(uint32_t handle, uint32_t boardType);
BRINDEX_API TYPE_TRIGGER GetTriggerType(uint32_t handle);
BRINDEX_API int32_t GetTriggerEnginesPerChannel(uint32_t handle);
BRINDEX_API uint32_t GetTriggerResEx(uint32_t handle);
BRINDEX_API uint64_t GetMinDepthEx(uint32_t handle, uint32_t modeChannels, uint32_t boardChannels,
                                   bool multipleRecord);
// Largest pre-trigger depth in multiple-record mode; a mode channel count of 0 counts as 1.
BRINDEX_API uint32_t GetMaxPreMulRec(uint32_t handle, uint32_t boardType, uint32_t modeChannels);
BRINDEX_API uint32_t GetMaxGroupNumEx(uint32_t handle);
BRINDEX_API int64_t GetMinExtRateEx(uint32_t handle);
// Clamps *rate into the board's external clock range; 1 unchanged, 0 changed (and 0 whenever the
// system information cannot be read).
BRINDEX_API int32_t CheckExtRateLimitEx(uint32_t handle, int64_t* rate);
BRINDEX_API int32_t GetExtTrigCapsEx(uint32_t handle);
// Millivolts of channel 1's direct-ADC range, 0 when there is none or the board cannot be asked.
// text, when not null, must hold at least 32 bytes: it gets the range's text, at most 31
// characters and always terminated.
BRINDEX_API uint32_t GetDirectAdcRange(uint32_t handle, char* text);

// 1 or a status; -22 when a fill-pass element has no entry array.
BRINDEX_API int32_t GetSRTable(uint32_t handle, std::vector<_SampleRateTable>& table, bool countPass);
// 1 or a status; -9 when a working list cannot be reserved, -22 as above.
BRINDEX_API int32_t GetRangeTable(uint32_t handle, std::vector<_InputRangeTable>& table, bool countPass);
// 1 or a status.
BRINDEX_API int32_t GetSkipCountTable(uint32_t handle, std::vector<_SkipCountTable>& table);

// Capability words of the program's own encoding.
BRINDEX_API uint32_t GetImpedCoupling(uint32_t coupling, uint32_t impedanceOhms);
BRINDEX_API uint32_t GetTrigConfig(uint32_t condition, int32_t source, int32_t level, uint32_t boardType);

// ---- keyed by a board type ----------------------------------------------------------------
BRINDEX_API bool IsDigital(uint32_t boardType);
BRINDEX_API int32_t GetCardTriggerChannelSource(uint32_t boardType);
BRINDEX_API bool GetDefaultPowerSetting(uint32_t boardType);
BRINDEX_API bool IsAlwaysSquareMulRec(uint32_t boardType);
BRINDEX_API bool IsTmbPresent(uint32_t boardType);
BRINDEX_API bool IsHwSupportTimeout(uint32_t boardType);
BRINDEX_API bool IsExtClkAvailable(uint32_t boardType, uint32_t optionFlags);
BRINDEX_API int32_t GetExtTrigCaps(uint32_t boardType);
BRINDEX_API uint32_t GetTriggerRes(uint32_t boardType);
BRINDEX_API uint32_t GetMaxGroupNum(uint32_t boardType);
BRINDEX_API uint64_t GetMinDepth(uint32_t boardType, uint32_t modeChannels, uint32_t boardChannels,
                                 bool multipleRecord);
BRINDEX_API uint32_t GetMaxPreMulRec(uint32_t boardType, uint32_t modeChannels);
BRINDEX_API int64_t GetMinExtRate(uint32_t boardType);
BRINDEX_API void GetSkipLimits(uint32_t boardType, uint32_t optionFlags, uint32_t mode, uint32_t& minimum,
                               uint32_t& maximum);
BRINDEX_API int32_t CheckExtRateLimit(uint32_t boardType, uint32_t optionFlags, int64_t* rate);
