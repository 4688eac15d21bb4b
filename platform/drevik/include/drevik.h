#pragma once
// Interface of the Drevik board driver library.
//
// Every operation returns a signed 32-bit status, negative on error. Blocks travel by address
// with their byte size in the first word, which the caller sets before every call. The layouts
// below are the driver's wire format: little-endian, fixed offsets, reserved bytes carried as
// they are. The program and the capability library bind the operations by name at run time
// (see drevik_loader.h); the ordinals are kept for reference and for the loader's error texts.
#include <cstddef>
#include <cstdint>

#ifdef __cplusplus
extern "C" {
#endif

// ---- ordinals ------------------------------------------------------------------------------
enum {
    DREVIK_ORD_READ_CONFIG = 1,
    DREVIK_ORD_WRITE_CONFIG = 2,
    DREVIK_ORD_GET_SYSTEM_COUNT = 3,
    DREVIK_ORD_EXECUTE_ACTION = 4,
    DREVIK_ORD_GET_ACQUISITION_STATUS = 5,
    DREVIK_ORD_TRANSFER_DATA = 7,
    DREVIK_ORD_CLOSE_SYSTEM = 9,
    DREVIK_ORD_OPEN_SYSTEM = 10,
    DREVIK_ORD_QUERY_SYSTEM_INFO = 11,
    DREVIK_ORD_QUERY_CAPABILITY = 12,
    DREVIK_ORD_GET_ERROR_TEXT = 26,
};

// ---- configuration types and selectors (DrevikReadConfig / DrevikWriteConfig) --------------
enum {
    DREVIK_CFG_CHANNEL = 4,       // DrevikChannelConfig, selector 2
    DREVIK_CFG_TRIGGER = 5,       // DrevikTriggerConfig, selector 2
    DREVIK_CFG_ACQUISITION = 6,   // DrevikAcquisitionConfig, selector 2
    DREVIK_CFG_STAMP_CLOCK = 10,  // i64 time-stamp clock in Hz, selector 10 (read only)
    DREVIK_CFG_RECORD_OVERHEAD = 201, // u32 memory overhead per record in bytes, selector 201 (read only)
};
enum {
    DREVIK_SEL_BLOCK = 2,
    DREVIK_SEL_STAMP_CLOCK = 10,
    DREVIK_SEL_RECORD_OVERHEAD = 201,
};

// ---- actions (DrevikExecuteAction) ---------------------------------------------------------
enum {
    DREVIK_ACTION_START = 2,
    DREVIK_ACTION_FORCE_TRIGGER = 3,
    DREVIK_ACTION_ABORT = 4,
    DREVIK_ACTION_COMMIT = 7,
};

// ---- acquisition status (DrevikGetAcquisitionStatus) ---------------------------------------
enum {
    DREVIK_STATUS_COMPLETE = 0,
    DREVIK_STATUS_WAITING = 1, // any value other than 0 and 2 means waiting for the trigger
    DREVIK_STATUS_TRIGGERED = 2,
};

// ---- transfer modes ------------------------------------------------------------------------
enum {
    DREVIK_TRANSFER_SAMPLES = 0,
    DREVIK_TRANSFER_STAMPS = 2,
};

// ---- capability identifiers (DrevikQueryCapability) ----------------------------------------
enum : uint32_t {
    DREVIK_CAP_SAMPLE_RATES = 0x10000,       // 40-byte entries: i64 Hz, char[32] text (staged mode)
    DREVIK_CAP_INPUT_RANGES = 0x20000,       // + channel (0 external trigger): u32 mV, char[32], u32 flags
    DREVIK_CAP_TRIGGER_IMPEDANCES = 0x30000, // 40-byte entries, first u32 ohms
    DREVIK_CAP_COUPLINGS = 0x40000,          // + channel: 40-byte entries, first u32 code (1 DC, 2 AC)
    DREVIK_CAP_MODES = 0x50000,              // u32: low 4 bits channel modes, 0x400 ref clock, 0x800 flip clock
    DREVIK_CAP_CHANNEL_FLAGS = 0x60001,      // u32: 0x4 differential, 0x8 direct ADC
    DREVIK_CAP_TRIGGER_KIND = 0x70000,       // u32
    DREVIK_CAP_TRIGGER_ENGINES = 0x80000,    // u32
    DREVIK_CAP_FILTER = 0xA0001,             // 40-byte filter description
    DREVIK_CAP_TRANSFER_MARGIN = 0xB0000,    // u32 samples added to every transfer length
    DREVIK_CAP_DC_OFFSET = 0xC0001,          // presence
    DREVIK_CAP_EXTERNAL_CLOCK = 0xD0000,     // presence
    DREVIK_CAP_UNIPOLAR = 0x160000,          // presence
    DREVIK_CAP_ENGINES_PER_CHANNEL = 0x200000, // u32
    DREVIK_CAP_TRIGGER_RESOLUTION = 0x410000,  // u32 samples
    DREVIK_CAP_EXT_CLOCK_MIN = 0x420000,     // i64 Hz
    DREVIK_CAP_SKIP_COUNT = 0x430000,        // u32
    DREVIK_CAP_EXT_CLOCK_MAX = 0x440000,     // i64 Hz
    DREVIK_CAP_MAX_PRE_MULREC = 0x4A0000,    // u32 samples, for all channels together
};

// Range entry flags of DREVIK_CAP_INPUT_RANGES.
enum {
    DREVIK_RANGE_AT_1MOHM = 0x1,
    DREVIK_RANGE_AT_50OHM = 0x2,
    DREVIK_RANGE_DIRECT_ADC = 0x8,
};

// ---- statuses ------------------------------------------------------------------------------
enum {
    DREVIK_OK = 0,
    DREVIK_ERR_SERVICE = -3,       // resource service unreachable (also: driver library not loaded)
    DREVIK_ERR_NO_SYSTEM = -8,     // no board system
    DREVIK_ERR_MEMORY = -9,        // driver memory error

    DREVIK_ERR_HANDLE = -101,      // unknown or closed handle
    DREVIK_ERR_SYSTEM_BUSY = -102, // system already open
    DREVIK_ERR_NO_SUCH_SYSTEM = -103,
    DREVIK_ERR_OPEN_REFUSED = -104,
    DREVIK_ERR_NO_FREE_SYSTEM = -105,

    DREVIK_ERR_SIZE = -110,        // block size word wrong
    DREVIK_ERR_TYPE = -111,        // configuration type unknown
    DREVIK_ERR_SELECTOR = -112,
    DREVIK_ERR_NUMBER = -113,      // channel or trigger engine number out of range
    DREVIK_ERR_ACTION = -114,
    DREVIK_ERR_ARGUMENT = -115,    // null pointer or malformed argument
    DREVIK_ERR_NO_CAPABILITY = -116,
    DREVIK_ERR_BUFFER_SMALL = -117,
    DREVIK_ERR_UNSUPPORTED = -118, // the board does not answer this configuration type

    DREVIK_ERR_BUSY = -120,        // a capture is running
    DREVIK_ERR_NO_DATA = -121,     // nothing captured yet
    DREVIK_ERR_RECORD = -122,
    DREVIK_ERR_TRANSFER_MODE = -123,
    DREVIK_ERR_LENGTH = -124,

    DREVIK_ERR_COMMIT_MODE = -130,
    DREVIK_ERR_COMMIT_RATE = -131,
    DREVIK_ERR_COMMIT_WIDTH = -132,
    DREVIK_ERR_COMMIT_SEGMENT = -133,
    DREVIK_ERR_COMMIT_RECORDS = -134,
    DREVIK_ERR_COMMIT_MEMORY = -135,
    DREVIK_ERR_COMMIT_RANGE = -136,
    DREVIK_ERR_COMMIT_TRIGGER_SOURCE = -137,
    DREVIK_ERR_COMMIT_TRIGGER_LEVEL = -138,

    DREVIK_ERR_CONFIGURATION = -140, // the simulator's configuration file is bad
};

// ---- blocks --------------------------------------------------------------------------------
// Every field sits at its natural alignment, so the structs need no packing (the static_asserts
// below hold the offsets); only the 28-byte transfer result is packed to 4.

// Read with DrevikQuerySystemInfo; 88 bytes.
typedef struct DrevikSystemInfo {
    uint32_t size;          // 0: 88
    uint32_t reserved4;     // 4
    int64_t memorySamples;  // 8: board memory in samples
    uint8_t reserved16[16]; // 16
    uint32_t boardType;     // 32
    char boardName[32];     // 36: NUL-terminated
    uint32_t optionFlags;   // 68: 0x1 multiple record, 0x800 external clock (legacy), 0x400000 PTM
    uint32_t reserved72;    // 72
    uint32_t triggerEngines; // 76
    uint32_t channels;      // 80
    uint32_t boards;        // 84
} DrevikSystemInfo;

// Configuration type 6; 112 bytes.
typedef struct DrevikAcquisitionConfig {
    uint32_t size;            // 0: 112
    uint32_t reserved4;       // 4
    int64_t sampleRate;       // 8: Hz
    uint32_t externalClock;   // 16: 0 off
    uint32_t clockDivider;    // 20: skip count, 1000 = every clock
    uint32_t mode;            // 24: low 4 bits channels used; 0x80 power; 0x400 ref clock; 0x800 flip
    uint32_t sampleBits;      // 28
    int32_t sampleResolution; // 32: code of full scale, negative inverts
    uint32_t bytesPerSample;  // 36
    uint32_t recordCount;     // 40
    uint32_t reserved44;      // 44
    int64_t depth;            // 48: post-trigger samples
    int64_t segmentSize;      // 56: samples per record incl. pre-trigger room
    int64_t hwTimeout;        // 64: 100 ns units, -1 none
    uint32_t field72;         // 72: carried
    uint32_t reserved76;      // 76
    int64_t field80;          // 80: carried
    int64_t preTrigger;       // 88: pre-trigger samples requested
    int32_t sampleOffset;     // 96
    uint32_t field100;        // 100: carried
    uint8_t reserved104[8];   // 104
} DrevikAcquisitionConfig;

// Configuration type 4; 32 bytes.
typedef struct DrevikChannelConfig {
    uint32_t size;      // 0: 32
    uint32_t channel;   // 4: 1-based
    uint32_t config;    // 8: bits 0-1 coupling (1 DC, 2 AC), 0x4 differential, 0x8 direct ADC
    uint32_t rangeMv;   // 12: full span
    uint32_t impedance; // 16: ohms, 50 or 1000000
    uint32_t filter;    // 20
    int32_t dcOffset;   // 24: mV
    uint32_t reserved28; // 28
} DrevikChannelConfig;

// Configuration type 5; 48 bytes.
typedef struct DrevikTriggerConfig {
    uint32_t size;        // 0: 48
    uint32_t engine;      // 4: 1-based
    uint32_t condition;   // 8: slope, 1 rising, others falling
    int32_t level;        // 12: percent of the source range, -100..100
    int32_t source;       // 16: channel from 1, negative external, 0 disabled
    uint32_t extCoupling; // 20
    uint32_t extRangeMv;  // 24
    uint32_t extImpedance; // 28
    uint8_t reserved32[16]; // 32
} DrevikTriggerConfig;

// DrevikTransferData request; 40 bytes.
typedef struct DrevikTransferRequest {
    uint16_t channel;     // 0: 1-based
    uint16_t reserved2;   // 2
    uint32_t mode;        // 4: DREVIK_TRANSFER_SAMPLES or DREVIK_TRANSFER_STAMPS
    uint32_t record;      // 8: 1-based
    uint32_t reserved12;  // 12
    int64_t first;        // 16: first sample relative to the trigger (stamps: first record)
    int64_t length;       // 24: samples (stamps: records)
    uint64_t destination; // 32: address of the destination, 0 reports the window only
} DrevikTransferRequest;

// DrevikTransferData result; 28 bytes.
#pragma pack(push, 4)
typedef struct DrevikTransferResult {
    int64_t actualFirst;  // 0
    int64_t actualLength; // 8
    uint8_t reserved16[12]; // 16
} DrevikTransferResult;
#pragma pack(pop)

// One entry of the list answers (rates, ranges, impedances, couplings); 40 bytes.
typedef struct DrevikRateEntry {
    int64_t rate;
    char text[32];
} DrevikRateEntry;
typedef struct DrevikRangeEntry {
    uint32_t millivolts;
    char text[32];
    uint32_t flags;
} DrevikRangeEntry;
typedef struct DrevikValueEntry {
    uint32_t value;
    char text[32];
    uint32_t reserved;
} DrevikValueEntry;

// ---- operations ----------------------------------------------------------------------------
int32_t DrevikGetSystemCount(void);
int32_t DrevikOpenSystem(uint32_t* handle, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3,
                         uint16_t systemIndex);
int32_t DrevikCloseSystem(uint32_t handle);
int32_t DrevikQuerySystemInfo(uint32_t handle, DrevikSystemInfo* info);
int32_t DrevikQueryCapability(uint32_t handle, uint32_t id, void* buffer, uint32_t* size);
int32_t DrevikReadConfig(uint32_t handle, uint32_t type, uint32_t selector, void* block);
int32_t DrevikWriteConfig(uint32_t handle, uint32_t type, void* block);
int32_t DrevikExecuteAction(uint32_t handle, uint32_t action);
int32_t DrevikGetAcquisitionStatus(uint32_t handle);
int32_t DrevikTransferData(uint32_t handle, const DrevikTransferRequest* request, DrevikTransferResult* result);
int32_t DrevikGetErrorText(int32_t status, char* buffer, uint32_t size);

#ifdef __cplusplus
} // extern "C"

// The wire layouts may not drift.
static_assert(sizeof(DrevikSystemInfo) == 88);
static_assert(offsetof(DrevikSystemInfo, memorySamples) == 8);
static_assert(offsetof(DrevikSystemInfo, boardType) == 32);
static_assert(offsetof(DrevikSystemInfo, boardName) == 36);
static_assert(offsetof(DrevikSystemInfo, optionFlags) == 68);
static_assert(offsetof(DrevikSystemInfo, triggerEngines) == 76);
static_assert(offsetof(DrevikSystemInfo, channels) == 80);
static_assert(offsetof(DrevikSystemInfo, boards) == 84);

static_assert(sizeof(DrevikAcquisitionConfig) == 112);
static_assert(offsetof(DrevikAcquisitionConfig, sampleRate) == 8);
static_assert(offsetof(DrevikAcquisitionConfig, externalClock) == 16);
static_assert(offsetof(DrevikAcquisitionConfig, clockDivider) == 20);
static_assert(offsetof(DrevikAcquisitionConfig, mode) == 24);
static_assert(offsetof(DrevikAcquisitionConfig, sampleBits) == 28);
static_assert(offsetof(DrevikAcquisitionConfig, sampleResolution) == 32);
static_assert(offsetof(DrevikAcquisitionConfig, bytesPerSample) == 36);
static_assert(offsetof(DrevikAcquisitionConfig, recordCount) == 40);
static_assert(offsetof(DrevikAcquisitionConfig, depth) == 48);
static_assert(offsetof(DrevikAcquisitionConfig, segmentSize) == 56);
static_assert(offsetof(DrevikAcquisitionConfig, hwTimeout) == 64);
static_assert(offsetof(DrevikAcquisitionConfig, field72) == 72);
static_assert(offsetof(DrevikAcquisitionConfig, field80) == 80);
static_assert(offsetof(DrevikAcquisitionConfig, preTrigger) == 88);
static_assert(offsetof(DrevikAcquisitionConfig, sampleOffset) == 96);
static_assert(offsetof(DrevikAcquisitionConfig, field100) == 100);

static_assert(sizeof(DrevikChannelConfig) == 32);
static_assert(offsetof(DrevikChannelConfig, channel) == 4);
static_assert(offsetof(DrevikChannelConfig, config) == 8);
static_assert(offsetof(DrevikChannelConfig, rangeMv) == 12);
static_assert(offsetof(DrevikChannelConfig, impedance) == 16);
static_assert(offsetof(DrevikChannelConfig, filter) == 20);
static_assert(offsetof(DrevikChannelConfig, dcOffset) == 24);

static_assert(sizeof(DrevikTriggerConfig) == 48);
static_assert(offsetof(DrevikTriggerConfig, engine) == 4);
static_assert(offsetof(DrevikTriggerConfig, condition) == 8);
static_assert(offsetof(DrevikTriggerConfig, level) == 12);
static_assert(offsetof(DrevikTriggerConfig, source) == 16);
static_assert(offsetof(DrevikTriggerConfig, extCoupling) == 20);
static_assert(offsetof(DrevikTriggerConfig, extRangeMv) == 24);
static_assert(offsetof(DrevikTriggerConfig, extImpedance) == 28);

static_assert(sizeof(DrevikTransferRequest) == 40);
static_assert(offsetof(DrevikTransferRequest, mode) == 4);
static_assert(offsetof(DrevikTransferRequest, record) == 8);
static_assert(offsetof(DrevikTransferRequest, first) == 16);
static_assert(offsetof(DrevikTransferRequest, length) == 24);
static_assert(offsetof(DrevikTransferRequest, destination) == 32);

static_assert(sizeof(DrevikTransferResult) == 28);
static_assert(offsetof(DrevikTransferResult, actualLength) == 8);

static_assert(sizeof(DrevikRateEntry) == 40 && sizeof(DrevikRangeEntry) == 40 && sizeof(DrevikValueEntry) == 40);
#endif
