// The texts that pages, tool tips, print-outs and the watch bar show for a channel, and the
// input-range list.
//
// They run in paints and print-outs, so a buffer held elsewhere never stalls them: each waits at
// most the displays' paint bound and then gives its lock-failure text. Numbers are written with a
// decimal point whatever the process's locale.
#include "model/ZTChannel.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <locale.h>

#include "com/unknown.h"
#include "engine/IDirectVornBuffer.h"
#include "engine/IDirectZentravBuffer.h"
#include "model/ZTCard.h"
#include "model/ZTCardServices.h"
#include "model/ZTComboList.h"
#include "model/ZTTrace.h"
#include "model/engunits.h"
#include "uicore/uiservices.h"
#include "vornbuffer.h"
#include "vornranges.h"

namespace {

// Turns a channel's state into display text and fills the range list. Some texts come from members
// the channel already holds, some from a copy of the buffer's information block taken by PeekInfo,
// and the reference levels from the data object under a lock of their own. Numbers formatted here
// go through Format, which pins the locale for the length of one call. Where the buffer cannot be
// read, a text stays empty, keeps just its prefix or says N/A, and nothing is reported to the
// user.
constexpr zt::ui::StringId kStrSubsetOf{32990};
constexpr zt::ui::StringId kStrDerivative{32988};
constexpr zt::ui::StringId kStrIntegral{32986};
constexpr zt::ui::StringId kStrAutocorrelation{32989};
constexpr zt::ui::StringId kStrAverage{32994};

std::string Text(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

// printf in the C locale.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Made once and kept for the life of the process. uselocale switches the calling thread alone,
    // so other threads are not disturbed, and the old locale is put back before returning. If the
    // locale could not be made, the current one is used.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
    char buf[512];
    va_list args;
    va_start(args, format);
    // vsnprintf ends the text at 511 characters, so a long file comment in GetDescription is cut,
    // not overrun.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (c)
        uselocale(old);
    return buf;
}

std::string AfterLastSeparator(const std::string& path)
{
    // Takes both kinds of slash: data\run1.sig gives run1.sig. A path ending in a separator gives
    // an empty string.
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

} // namespace

// ---- a bounded look at the buffer ---------------------------------------------------------------

namespace {
// A copy of the buffer's information block, waiting at most the paint bound.
bool PeekInfo(IDirectVornBuffer* buffer, ZTBufferInfo* info)
{
    // The lock is given back before the caller formats anything. The block may be used only when
    // the answer is true; a null buffer, a lock that did not come in time and a failed GetInfo all
    // give false.
    if (!buffer || !buffer->Lock(IDirectVornBuffer::kLockShared, kZTTracePaintLockMs))
        return false;
    const bool ok = buffer->GetInfo(info);
    buffer->Unlock(IDirectVornBuffer::kLockShared);
    return ok;
}
} // namespace

void ZTChannel::GetDescription(std::string* out, bool fileNameOnly)
{
    const std::string card = m_card ? m_card->GetName() : std::string();
    // The order of the tests decides the text. A zoom channel has a card too, so it must be caught
    // before the plain card text, and a sub-range must be caught before the single-source texts at
    // the end.
    if (m_card && m_zoom) {
        *out = Format("Subset of Ch %d of %s", m_boardChannelNumber, card.c_str());
        return;
    }
    if (m_card) {
        *out = Format("Ch %d of %s", m_boardChannelNumber, card.c_str());
        return;
    }
    if (!m_fileName.empty()) {
        const std::string file = AfterLastSeparator(m_fileName);
        if (fileNameOnly) {
            *out = file;
            return;
        }
        std::string comment;
        GetComment(&comment);
        *out = Format("%s\n\"%s\"\n%s\n%s\n%s", file.c_str(), comment.c_str(), Format("%i bits", m_sampleBits).c_str(),
                      Format("%i samples", static_cast<int>(m_samplesPerRecord)).c_str(),
                      Format("%i records", m_recordCount).c_str());
        return;
    }
    if (m_kind == kKindSubRange && m_source1) {
        *out = Text(kStrSubsetOf, "Subset of the ") + m_source1->m_name;
        return;
    }
    if (m_source1 && m_source2) {
        // Operators for two sources. Opcode 7 shows as # here, but with one source it is the
        // autocorrelation further down; an opcode without a case leaves a blank.
        char op = ' ';
        switch (m_mathOpcode) {
        case 1: op = '+'; break;
        case 2: op = '-'; break;
        case 3: op = '*'; break;
        case 4: op = '/'; break;
        case 7: op = '#'; break;
        case 8: op = '@'; break;
        default: break;
        }
        *out = Format("%s %c %s", m_source1->m_name.c_str(), op, m_source2->m_name.c_str());
        return;
    }
    if (m_source1) {
        // The kind is tested along with the opcode, so an average channel reads as an average
        // whatever its opcode member holds.
        std::string operation;
        if (m_kind == kKindMath && m_mathOpcode == 5)
            operation = Text(kStrDerivative, "Derivative");
        else if (m_kind == kKindMath && m_mathOpcode == 6)
            operation = Text(kStrIntegral, "Integral");
        else if (m_kind == kKindMath && m_mathOpcode == 7)
            operation = Text(kStrAutocorrelation, "Autocorrelation");
        else
            operation = Text(kStrAverage, "Average");
        *out = operation + " of " + m_source1->m_name;
        return;
    }
    *out = "Unknown";
}

void ZTChannel::GetImpedanceOrCouplingText(std::string* out, bool impedance) const
{
    // Both texts come from members, so no lock is needed. An impedance other than 50 reads as 1
    // MOhm and a coupling other than 1 as AC.
    if (impedance)
        *out = std::string(m_differential ? "Diff " : "") + (m_dataImpedance == 50 ? "50 OHm" : "1 MOhm");
    else
        *out = m_dataCoupling == 1 ? "DC" : "AC";
}

void ZTChannel::GetInputRangeText(std::string* out)
{
    out->clear();
    ZTBufferInfo info;
    if (!PeekInfo(m_buffer.get(), &info))
        return;
    // Millivolts: 500 gives "500 mV pk-pk" and 2000 gives "2.000 V pk-pk".
    const double mv = info.inputRange;
    *out = mv >= 1000 ? Format("%.3f V pk-pk", mv / 1000) : Format("%.0f mV pk-pk", mv);
}

void ZTChannel::GetDcOffsetText(std::string* out)
{
    out->clear();
    ZTBufferInfo info;
    if (!PeekInfo(m_buffer.get(), &info))
        return;
    // The offset is millivolts already.
    const double mv = info.dcOffset;
    *out = mv >= 1000 ? Format("%.2f V", mv / 1000) : Format("%.0f mV", mv);
}

void ZTChannel::GetSampleRateText(std::string* out) const
{
    // Whole picoseconds: a period like 1 ns then gives exactly 1 GHz.
    const double ps = std::round(m_samplePeriod * 1e12);
    // A period that rounds to 1 ps or less, zero included, is held at 1e12 Hz, so nothing is
    // divided by zero.
    const double rate = ps <= 1 ? 1e12 : 1e12 / ps;
    // From 1 kHz up to 1 GHz the bands keep three significant digits: 250 MHz, 12.5 MHz, 2.50 kHz.
    // A period of 4 ns is 4000 ps and gives 250 MHz. Below 1 Hz the word Rate stands in.
    if (rate >= 1e9)
        *out = Format("%3.2f GHz", rate / 1e9);
    else if (rate >= 1e8)
        *out = Format("%3.0f MHz", rate / 1e6);
    else if (rate >= 1e7)
        *out = Format("%3.1f MHz", rate / 1e6);
    else if (rate >= 1e6)
        *out = Format("%3.2f MHz", rate / 1e6);
    else if (rate >= 1e5)
        *out = Format("%3.0f kHz", rate / 1e3);
    else if (rate >= 1e4)
        *out = Format("%3.1f kHz", rate / 1e3);
    else if (rate >= 1e3)
        *out = Format("%3.2f kHz", rate / 1e3);
    else if (rate >= 100)
        *out = Format("%3.0f Hz", rate);
    else if (rate >= 1)
        *out = Format("%3.2f Hz", rate);
    else
        *out = "Rate";
}

uint32_t ZTChannel::GetAcquisitionDateTime()
{
    ZTBufferInfo info;
    // 0 stands both for a buffer that could not be read and for one without a capture;
    // GetAcquisitionTimeText tells the two apart.
    return PeekInfo(m_buffer.get(), &info) ? info.captureDosTime : 0;
}

void ZTChannel::GetAcquisitionTimeText(int flags, std::string* out)
{
    std::string date = "N/A";
    std::string time = "N/A";
    ZTBufferInfo info;
    if (PeekInfo(m_buffer.get(), &info)) {
        const uint32_t word = info.captureDosTime;
        // A zero word means no capture yet, and this text is given whatever the flags ask for.
        if (word == 0) {
            *out = "Not even once !";
            return;
        }
        // DOS layout: the high word holds the day in 5 bits, the month in 4 and the years since
        // 1980 in 7. The low word holds hours, minutes and seconds halved: 0x73C5 is 14, 30 and 5,
        // so 14:30:10. Seconds are therefore always even.
        const uint32_t d = word >> 16;
        const uint32_t t = word & 0xFFFF;
        date = Format("%02d/%02d/%d", static_cast<int>(d & 31), static_cast<int>((d >> 5) & 15),
                      1980 + static_cast<int>(d >> 9));
        const int hours = static_cast<int>(t >> 11);
        const int minutes = static_cast<int>((t >> 5) & 63);
        time = (flags & 0x80) ? Format("%02d:%02d", hours, minutes)
                              : Format("%02d:%02d:%02d", hours, minutes, static_cast<int>(t & 31) * 2);
    }
    // Bit 0 asks for the time and bit 1 for the date; 0x80, used above, drops the seconds.
    switch (flags & 3) {
    case 1: *out = time; break;
    case 2: *out = date; break;
    case 3: *out = date + " " + time; break;
    default: out->clear(); break;
    }
}

void ZTChannel::GetReferenceLevelText(std::string* out, int which, intptr_t rangeCookie)
{
    static const char* const kPrefix[] = {"", "Low: ", "Mid: ", "High: "};
    *out = which >= 1 && which <= 3 ? kPrefix[which] : "";
    IDirectZentravBuffer* buffer = ZentravBuffer();
    IVornBuffer* data = buffer ? buffer->GetDataObject() : nullptr;
    // The prefix is already in place, so a lock that does not come leaves the label without
    // numbers. The lock is tried last, so the returns here have nothing to unlock.
    if (!data || which < 1 || which > 3 || !buffer->Lock(IDirectVornBuffer::kLockShared, kZTTracePaintLockMs))
        return;
    zt::com::ComPtr<IRange> range;
    const enumRefType type = static_cast<enumRefType>(which);
    double fraction = 0.0;
    double value = 0.0;
    // All three calls must succeed before anything is appended, so the text never shows a
    // percentage without its level. A fraction of 0.1 reads as 10%, and the level is scaled into
    // the channel's own unit.
    if (SUCCEEDED(data->get_Range(rangeCookie, range.put())) && range &&
        SUCCEEDED(range->get_Reference(type, &fraction)) && SUCCEEDED(range->get_ReferenceValue(type, &value)))
        *out += Format("%.0f%%,\n", fraction * 100) + FormatScaledEngineeringValue(m_units, value * m_unitFactor);
    buffer->Unlock(IDirectVornBuffer::kLockShared);
}

void ZTChannel::GetVirtualTriggerText(std::string* out)
{
    // Without a buffer a single blank is shown, here and in the three texts below.
    const IDirectZentravBuffer* b = ZentravBuffer();
    *out = b ? b->GetVirtualTriggerText() : " ";
}

void ZTChannel::GetFirstSampleText(std::string* out)
{
    const IDirectZentravBuffer* b = ZentravBuffer();
    *out = b ? b->GetFirstSampleText() : " ";
}

void ZTChannel::GetLastSampleText(std::string* out)
{
    const IDirectZentravBuffer* b = ZentravBuffer();
    *out = b ? b->GetLastSampleText() : " ";
}

void ZTChannel::GetTotalLengthText(std::string* out)
{
    const IDirectZentravBuffer* b = ZentravBuffer();
    *out = b ? b->GetTotalLengthText() : " ";
}

void ZTChannel::FillRangeComboBox(IZTComboList* box)
{
    if (!box)
        return;
    box->ResetContent();
    ZTLabelFont font;
    if (ZTGetCardServices().GetLabelFont(&font))
        box->SetLabelFont(font);
    const _InputRangeTable* t = CurrentTable();
    // An impedance other than 50 counts as 1 MOhm and a coupling other than 2 as DC.
    // GetSavedRangeIndex filters with the same masks.
    const uint32_t impedanceMask = m_impedance == 50 ? kFlags50Ohm : kFlags1MOhm;
    const uint32_t couplingMask = m_coupling == 2 ? kFlagsAc : kFlagsDc;
    int listed = 0;
    int selected = -1;
    int above = 0;
    for (uint32_t i = 0; t && i < t->count; ++i) {
        const InputRangeEntry& e = t->entries[i];
        if (!(e.flags & impedanceMask) || !(e.flags & couplingMask))
            continue;
        // strnlen stops at the array's end, so an entry that fills its whole text field needs no
        // terminator.
        std::string text(e.text, strnlen(e.text, sizeof e.text));
        // The label font draws '<' as the micro sign and '>' as the plus-minus sign.
        std::replace(text.begin(), text.end(), '\xB5', '<');
        std::replace(text.begin(), text.end(), '\xB1', '>');
        // The item carries the table index, because skipped entries make the position in the box
        // differ from it.
        const int index = box->AddString(text, ZTItemData::Code(i));
        if (&e == m_currentRange)
            selected = index;
        if (e.millivolts > m_inputRange)
            ++above;
        ++listed;
    }
    if (listed == 0)
        return;
    // When the current range is not listed, the count of larger ranges picks the row. In a list of
    // 2000, 1000 and 500 mV, an input range of 800 has two above it and selects row 2, the 500.
    // The min keeps the row inside the list when every range is larger.
    if (selected < 0)
        selected = listed == 1 ? 0 : std::min(above, listed - 1);
    box->SetCurSel(selected);
}
