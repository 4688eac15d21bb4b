/*
 * Describes the header as a table of byte positions and reads or writes it through small stateless
 * functions. A caller passes the start of a header buffer and a Field to a get or put function,
 * which touches only the bytes at that offset. The table is checked during compilation, so a
 * layout with a gap or an overlap does not build. None of the accessors checks the buffer, which
 * must hold all the bytes of the field used. Rate codes index a table of intervals, while range
 * codes are computed from the millivolt value.
 */
#pragma once
// The signal file's 512-byte header: where each field sits, the version strings, the rate table,
// and little-endian access that never assumes alignment or the host's byte order.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zt::datrell::sig {

inline constexpr std::size_t kHeaderSize = 512;
inline constexpr std::uint16_t kCheckWord = 26;

// Offset and width are in bytes, counted from the start of the header. The numeric accessors use
// only the offset, so the caller must choose one that matches the width: getU32 on a 2-byte field
// would also take in its neighbour.
struct Field {
    std::size_t offset;
    std::size_t width;
};

// The header, field by field, in file order.
namespace field {
// Fourteen bytes are just enough for the longest version string, the 13 characters of "ZT Win
// V.1.00", and a closing NUL.
inline constexpr Field Magic{0, 14};
inline constexpr Field Break1{14, 2};
inline constexpr Field Name{16, 9};
inline constexpr Field Break2{25, 2};
inline constexpr Field Comment{27, 256};
inline constexpr Field Break3{283, 2};
// From here to Gain every field starts at an odd offset, so casting a header address to a wider
// type would give a misaligned pointer.
inline constexpr Field Check{285, 2};
inline constexpr Field RateCode{287, 2};
inline constexpr Field ChannelMode{289, 2};
inline constexpr Field PostDepth{291, 4};
inline constexpr Field TrigSlope{295, 2};
inline constexpr Field TrigSource{297, 2};
inline constexpr Field TrigLevel{299, 2};
inline constexpr Field Depth{301, 4};
inline constexpr Field RangeCode{305, 2};
inline constexpr Field Coupling{307, 2};
inline constexpr Field TrigIndex16{309, 4};
inline constexpr Field StartAddr{313, 4};
inline constexpr Field TrigAddr{317, 4};
inline constexpr Field EndAddr{321, 4};
inline constexpr Field TimeWord{325, 2};
inline constexpr Field DateWord{327, 2};
inline constexpr Field Fixed1{329, 2};
inline constexpr Field Fixed3{331, 2};
inline constexpr Field ProbeCode{333, 2};
inline constexpr Field Inversion{335, 2};
inline constexpr Field BoardType{337, 2};
inline constexpr Field WidthCode{339, 2};
inline constexpr Field RecordMode{341, 2};
inline constexpr Field Spare343{343, 2};
inline constexpr Field ZeroOffset{345, 2};
inline constexpr Field FullScale{347, 2};
inline constexpr Field SampleBits{349, 2};
inline constexpr Field PackedTime{351, 4};
inline constexpr Field Impedance{355, 2};
inline constexpr Field Fixed16{357, 2};
inline constexpr Field Interval{359, 4};
inline constexpr Field SampleRate{363, 4};
inline constexpr Field Spare367{367, 4};
inline constexpr Field RecordFlags{371, 2};
inline constexpr Field RecordFlags2{373, 4};
inline constexpr Field Spare377{377, 4};
inline constexpr Field RecordSize{381, 4};
inline constexpr Field ExtZeroOffset{385, 4};
inline constexpr Field ExtResolution{389, 4};
inline constexpr Field RecordCount{393, 4};
inline constexpr Field OffsetPerMille{397, 2};
inline constexpr Field Gain{399, 4};
inline constexpr Field Units{403, 5};
inline constexpr Field Tail{408, 104};

// Must list every field in file order, because the check below walks this array. A new field has
// to be carved out of an existing one and inserted at its place here.
inline constexpr Field kAll[] = {Magic,      Break1,      Name,        Break2,       Comment,     Break3,
                                 Check,      RateCode,    ChannelMode, PostDepth,    TrigSlope,   TrigSource,
                                 TrigLevel,  Depth,       RangeCode,   Coupling,     TrigIndex16, StartAddr,
                                 TrigAddr,   EndAddr,     TimeWord,    DateWord,     Fixed1,      Fixed3,
                                 ProbeCode,  Inversion,   BoardType,   WidthCode,    RecordMode,  Spare343,
                                 ZeroOffset, FullScale,   SampleBits,  PackedTime,   Impedance,   Fixed16,
                                 Interval,   SampleRate,  Spare367,    RecordFlags,  RecordFlags2, Spare377,
                                 RecordSize, ExtZeroOffset, ExtResolution, RecordCount, OffsetPerMille, Gain,
                                 Units,      Tail};

// Keeps the offset at which the next field must start: Magic ends at 14, where Break1 begins, and
// so on until Tail ends at 408 + 104 = 512.
constexpr bool contiguous()
{
    std::size_t at = 0;
    for (const Field& f : kAll) {
        if (f.offset != at)
            return false;
        at += f.width;
    }
    return at == kHeaderSize;
}
} // namespace field

static_assert(field::contiguous(), "header fields must tile the 512 bytes without gap or overlap");
// Pins three offsets by number. The tiling check alone would still pass if one field grew and its
// neighbour shrank by the same amount.
static_assert(field::Check.offset == 285 && field::ExtResolution.offset == 389 && field::Units.offset == 403);

// Little-endian access, byte by byte.
inline std::uint16_t getU16(const std::uint8_t* h, Field f)
{
    // The low byte comes first: 34 12 in the file reads as 0x1234.
    return static_cast<std::uint16_t>(h[f.offset] | (h[f.offset + 1] << 8));
}
// Reinterprets the same 16 bits as two's complement, so 0xFFFF becomes -1.
inline std::int16_t getI16(const std::uint8_t* h, Field f) { return static_cast<std::int16_t>(getU16(h, f)); }
inline std::uint32_t getU32(const std::uint8_t* h, Field f)
{
    // Each byte is widened to 32 unsigned bits before the shift. As a plain int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(h[f.offset]) | (static_cast<std::uint32_t>(h[f.offset + 1]) << 8) |
           (static_cast<std::uint32_t>(h[f.offset + 2]) << 16) | (static_cast<std::uint32_t>(h[f.offset + 3]) << 24);
}
inline std::int32_t getI32(const std::uint8_t* h, Field f) { return static_cast<std::int32_t>(getU32(h, f)); }
// Takes over the bit pattern without converting the number. The bit_cast compiles only if float is
// 32 bits wide.
inline float getF32(const std::uint8_t* h, Field f) { return std::bit_cast<float>(getU32(h, f)); }

inline void putU16(std::uint8_t* h, Field f, std::uint16_t v)
{
    h[f.offset] = static_cast<std::uint8_t>(v);
    h[f.offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* h, Field f, std::uint32_t v)
{
    // Byte 0 gets the lowest eight bits, the mirror image of getU32.
    for (int i = 0; i < 4; ++i)
        h[f.offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void putI16(std::uint8_t* h, Field f, std::int16_t v) { putU16(h, f, static_cast<std::uint16_t>(v)); }
inline void putI32(std::uint8_t* h, Field f, std::int32_t v) { putU32(h, f, static_cast<std::uint32_t>(v)); }
inline void putF32(std::uint8_t* h, Field f, float v) { putU32(h, f, std::bit_cast<std::uint32_t>(v)); }

// The text of a character field up to its first NUL, never past the field.
inline std::string_view getText(const std::uint8_t* h, Field f)
{
    const char* p = reinterpret_cast<const char*>(h + f.offset);
    std::size_t n = 0;
    while (n < f.width && p[n] != '\0')
        ++n;
    // The view points into the header and copies nothing, so it must not outlive the buffer. A
    // field without a NUL yields its full width.
    return {p, n};
}

// The seventeen header versions, oldest first; byte-wise comparison keeps this order.
inline constexpr std::array<std::string_view, 17> kVersions = {
    "ZT V.1.20", "ZT V.2.00", "ZT V.2.05", "ZT V.2.10", "ZT V.2.15", "ZT V.2.20",
    "ZT V.2.25", "ZT V.2.50", "ZT V.2.60", "ZT V.2.65", "ZT V.2.70", "ZT V.2.75",
    "ZT V.2.80", "ZT V.2.85", "ZT V.2.95", "ZT V.3.00", "ZT Win V.1.00"};
// This is the last entry but one in kVersions; "ZT Win V.1.00" sorts after it because W follows V.
inline constexpr std::string_view kWriteVersion = "ZT V.3.00";

// Sample interval in nanoseconds of rate codes 0-46; code 47 takes the interval from the header.
inline constexpr int kExternalRateCode = 47;
// The rate code is the index, with intervals falling from one second to 0.1 ns. Code 47 lies one
// past the end and must be handled before indexing. Quotients stand for rates without a round
// interval: code 26 is 30 MHz, about 33.3 ns.
inline constexpr std::array<float, 47> kRateTable = {
    1000000000.0f, 500000000.0f, 200000000.0f, 100000000.0f, 50000000.0f, 20000000.0f, 10000000.0f,
    5000000.0f,    2000000.0f,   1000000.0f,   500000.0f,    200000.0f,   100000.0f,   50000.0f,
    20000.0f,      10000.0f,     5000.0f,      2000.0f,      1000.0f,     500.0f,      400.0f,
    200.0f,        100.0f,       80.0f,        50.0f,        40.0f,       1e9f / 30e6f, 25.0f,
    20.0f,         1e9f / 60e6f, 1e9f / 65e6f, 12.5f,        10.0f,       1e9f / 120e6f, 8.0f,
    1e9f / 130e6f, 1e9f / 150e6f, 5.0f,        4.0f,         1e9f / 300e6f, 2.0f,       1.0f,
    0.5f,          0.4f,         0.2f,         0.125f,       0.1f};

// The range code of a half input range h in millivolts (h below 1 counts as 2): the seven standard
// ranges have codes 0-6, any other range is packed decimal (three digits of h and a power of ten,
// bit 15 set). Ranges above 998000 mV are first divided by ten until they fit; `multiplier` gets
// the factor taken out.
inline std::uint16_t halfRangeCode(std::int64_t h, std::int64_t& multiplier)
{
    // Set before the switch so that the standard ranges, which return early, also report a factor
    // of 1.
    multiplier = 1;
    switch (h) {
    case 100:
        return 6;
    case 200:
        return 5;
    case 500:
        return 4;
    case 1000:
        return 3;
    case 2000:
        return 2;
    case 5000:
        return 1;
    case 10000:
        return 0;
    default:
        break;
    }
    // Zero and negative ranges are replaced by 2 as well, which gives the code 0x8001.
    std::int64_t c = h < 1 ? 2 : h;
    // The limit keeps the exponent below at 3 or less, so it fits in bits 11 and 12. A range of
    // 2,000,000 becomes 200,000 with a multiplier of 10.
    while (c > 998000) {
        c /= 10;
        multiplier *= 10;
    }
    int e = 0;
    // Reduces the value to three digits, dropping the remainder: 2500 becomes 250 with e = 1.
    while (c > 998) {
        c /= 10;
        ++e;
    }
    // Hundreds go to bits 7-10, tens to bits 3-6 and half the units digit to bits 0-2, so units
    // are kept in steps of two. For 2500 the parts are 0x8000, 0x0800, 0x0100 and 0x0028, together
    // 0x8928.
    return static_cast<std::uint16_t>(0x8000 | (e << 11) | ((c / 100) << 7) | (((c % 100) / 10) << 3) | ((c % 10) / 2));
}

} // namespace zt::datrell::sig
