/*
 * Builds the 512-byte signal-file header from a board configuration snapshot and a buffer's
 * information block, writing the fields through the codec's put functions and field table. The
 * header is zeroed first, so a field that is not written reads as zero. Range code and offset come
 * from two small helpers that also handle degenerate ranges. The depth, post-trigger depth and
 * offset set here are first values: the writers in ZTSignalSave.cpp put their own over them once
 * they know which samples a file will hold.
 */
#include "engine/ZTSignalFileHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/ZTBoardConfig.h"
#include "sigformat.h"
#include "uicore/uiservices.h"

namespace sig = zt::datrell::sig;

namespace {

constexpr zt::ui::StringId kStrVersion{438};
constexpr zt::ui::StringId kStrSavedComment{439};

// Copies without padding or a terminating zero, so it relies on the header having been zeroed
// before.
void PutText(uint8_t* h, sig::Field f, const std::string& text, size_t maxLength)
{
    std::memcpy(h + f.offset, text.data(), std::min({text.size(), maxLength, f.width}));
}

} // namespace

uint16_t EncodeInputRange(double rangeMv, uint16_t* code)
{
    // Half the range, rounded to the nearest whole mV: 2000 mV gives 1000. The negated comparison
    // in the next step also sends NaN to 0, and the upper bound keeps the conversion to int64_t
    // defined.
    const double h = std::floor(rangeMv * 0.5 + 0.5);
    // Out of every real range; the codec counts anything below 1 as 2.
    const int64_t half = !(h >= 1) ? 0 : h > 4e18 ? int64_t{4'000'000'000'000'000'000} : static_cast<int64_t>(h);
    int64_t multiplier = 1;
    const uint16_t c = sig::halfRangeCode(half, multiplier);
    if (code)
        *code = c;
    return static_cast<uint16_t>(multiplier);
}

int16_t SignalOffsetPerMille(double offsetMv, double rangeMv)
{
    const double range = std::fabs(rangeMv);
    if (range == 0.0)
        return 0;
    // An offset of 100 mV in a 2000 mV range gives 100 * 200 / 200 = 100, a tenth of the half
    // range. The sign comes from the offset alone, since the range is taken as its magnitude.
    const double q = std::trunc(offsetMv * 200.0 / (range / 10.0));
    // A quotient that overflows to infinity, or NaN input, answers 0 and is not saturated; it must
    // be caught before the clamp and the cast.
    if (!std::isfinite(q))
        return 0;
    return static_cast<int16_t>(std::clamp(q, -32768.0, 32767.0));
}

bool BuildSignalFileHeader(const ZTBoardConfig& snapshot, ZTSignalHeader& header, const ZTBufferInfo& info,
                           const std::string& callerText, uint32_t channel)
{
    header.fill(0);
    uint8_t* h = header.data();
    const DrevikSystemInfo system = snapshot.GetSystemInfo();
    const DrevikAcquisitionConfig acq = snapshot.GetAcquisition();
    DrevikChannelConfig block{};
    snapshot.GetChannel(channel, block);
    DrevikTriggerConfig trigger{};
    snapshot.GetTrigger(1, trigger);

    PutText(h, sig::field::Magic, zt::ui::findString(kStrVersion).value_or(std::string(sig::kWriteVersion)),
            sig::field::Magic.width - 1);
    for (sig::Field f : {sig::field::Break1, sig::field::Break2, sig::field::Break3}) {
        h[f.offset] = 0x0D;
        h[f.offset + 1] = 0x0A;
    }
    PutText(h, sig::field::Name, callerText, 8);
    PutText(h, sig::field::Comment, zt::ui::findString(kStrSavedComment).value_or("Saved from Zentrav for Windows"),
            sig::field::Comment.width);
    sig::putU16(h, sig::field::Check, sig::kCheckWord);
    sig::putU16(h, sig::field::RateCode, static_cast<uint16_t>(sig::kExternalRateCode));
    sig::putU16(h, sig::field::ChannelMode, 2);
    sig::putI32(h, sig::field::PostDepth,
                static_cast<int32_t>(std::min<int64_t>(acq.depth, std::numeric_limits<int32_t>::max())));
    sig::putU16(h, sig::field::TrigSlope, static_cast<uint16_t>(trigger.condition));
    sig::putU16(h, sig::field::TrigSource, static_cast<uint16_t>(trigger.source));
    sig::putU16(h, sig::field::TrigLevel, static_cast<uint16_t>(trigger.level));
    sig::putI32(h, sig::field::Depth, 0);
    uint16_t range = 0;
    EncodeInputRange(static_cast<double>(info.inputRange), &range);
    sig::putU16(h, sig::field::RangeCode, range);
    sig::putU16(h, sig::field::Coupling, static_cast<uint16_t>(block.config & 3));
    // The DOS stamp is split into its low word, the time, and its high word, the date: 0x5A2C6000
    // gives 0x6000 and 0x5A2C.
    sig::putU16(h, sig::field::TimeWord, static_cast<uint16_t>(info.captureDosTime));
    sig::putU16(h, sig::field::DateWord, static_cast<uint16_t>(info.captureDosTime >> 16));
    sig::putU16(h, sig::field::Fixed1, 1);
    sig::putU16(h, sig::field::Fixed3, 3);
    sig::putU16(h, sig::field::BoardType, static_cast<uint16_t>(system.boardType));
    sig::putU16(h, sig::field::WidthCode, static_cast<uint16_t>(acq.bytesPerSample - 1));
    sig::putU16(h, sig::field::RecordMode, acq.recordCount >= 2 ? 2 : 0);
    // Zero offset and resolution go to the extended fields, which full-scale code 1 selects.
    sig::putU16(h, sig::field::FullScale, 1);
    sig::putU16(h, sig::field::SampleBits, static_cast<uint16_t>(acq.sampleBits));
    // Moves bit 17 of the word down to bit 4: 0x20000 becomes 0x10, and the other bits are
    // dropped.
    sig::putU16(h, sig::field::Impedance, static_cast<uint16_t>((info.impedCoupling >> 13) & 0x10));
    sig::putU16(h, sig::field::Fixed16, 16);
    // Picoseconds to nanoseconds: 2000 becomes 2 ns, from which the rate below is 5e8 samples per
    // second. An interval of 0 gives rate 0 in place of a division by zero.
    const double intervalNs = static_cast<double>(info.sampleInterval) * 0.001;
    sig::putF32(h, sig::field::Interval, static_cast<float>(intervalNs));
    sig::putF32(h, sig::field::SampleRate, intervalNs != 0.0 ? static_cast<float>(1e9 / intervalNs) : 0.0f);
    sig::putU16(h, sig::field::RecordFlags, 0x110);
    sig::putU32(h, sig::field::RecordFlags2, system.optionFlags);
    // The raw codes carry the sample offset, so it is exactly the zero the reader takes off.
    sig::putI32(h, sig::field::ExtZeroOffset, acq.sampleOffset);
    sig::putI32(h, sig::field::ExtResolution, acq.sampleResolution);
    sig::putI32(h, sig::field::RecordCount, static_cast<int32_t>(acq.recordCount));
    sig::putI16(h, sig::field::OffsetPerMille, SignalOffsetPerMille(block.dcOffset, block.rangeMv));
    return true;
}
