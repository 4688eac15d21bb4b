/*
 * Exports the checked measurements of a buffer as one binary image: a header, then fixed-size
 * entries ordered by record, event and parameter. writeFile first merges the check marks of the
 * ranges into the first range, then sizes a zeroed image, fills the entries, fills the header and
 * hands the bytes to an atomic writer. Values are read by moving the buffer's current record,
 * which is shared state, so it is remembered before the walk and put back afterwards. The check
 * marks of the first range stay changed.
 */
#include "wfpwriter.h"

#include "win/files.h"

#include "buffer.h"
#include "vornitems.h"
#include "vornranges.h"

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>
#include <vector>

namespace zt::datrell {

namespace wfp {

namespace {

// Field offsets of the header and of one entry, little-endian as the file has them.
namespace header {
inline constexpr std::size_t Size = 0, Reserved = 4, Format = 8, Name = 12, FileName = 44, Time = 300, Records = 316,
                             Parameters = 320, Events = 324, Unused = 328;
}
namespace entry {
inline constexpr std::size_t Type = 0, Pad = 4, Value = 8, Name = 16, Unit = 48;
}
// These checks tie the offsets to the field widths and to the two size constants, so a field that
// is moved or resized stops the build instead of shifting the file layout.
static_assert(header::Name + 32 == header::FileName && header::FileName + 256 == header::Time);
static_assert(header::Time + 16 == header::Records && header::Unused + 4 == kHeaderBytes);
static_assert(entry::Pad + 4 == entry::Value && entry::Value + 8 == entry::Name && entry::Name + 32 == entry::Unit);
static_assert(entry::Unit + 8 == kEntryBytes);

void putU32(char* at, std::uint32_t v)
{
    // Shifting out the bytes gives the little-endian order of the file whatever the host's own
    // order is.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void putU16(char* at, std::uint16_t v)
{
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>(v >> 8);
}
void putF64(char* at, double d)
{
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Text into a field of width bytes: NUL-terminated when shorter; a longer text fills the field.
void putText(char* at, std::size_t width, const std::string& s)
{
    // Writes no terminator itself: a shorter text ends properly only because the image was zeroed
    // beforehand.
    std::memcpy(at, s.data(), std::min(width, s.size()));
}
// Text cut so that a terminator always follows it.
void putTerminated(char* at, std::size_t width, const std::string& s)
{
    // The last byte is left as the zero already there, so an 8-byte unit field holds at most 7
    // characters.
    std::memcpy(at, s.data(), std::min(width - 1, s.size()));
}

// The UTC time as the eight 16-bit fields year, month, day of week, day, hour, minute, second,
// milliseconds.
void putTime(char* at)
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&secs, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions; the day of the week is
    // stored as it is, with Sunday as 0.
    const std::uint16_t f[8] = {static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1),
                                static_cast<std::uint16_t>(tm.tm_wday), static_cast<std::uint16_t>(tm.tm_mday),
                                static_cast<std::uint16_t>(tm.tm_hour), static_cast<std::uint16_t>(tm.tm_min),
                                static_cast<std::uint16_t>(tm.tm_sec), static_cast<std::uint16_t>(ms)};
    for (int i = 0; i < 8; ++i)
        putU16(at + 2 * i, f[i]);
}

// Lists a range's parameters in collection order. An item that could not be fetched stays in the
// list as a null pointer, so the same position means the same parameter across ranges; callers
// must test each pointer. A range without a parameter collection gives an empty list.
std::vector<ComPtr<IVornParameter>> measurementsOf(IRange* range)
{
    std::vector<ComPtr<IVornParameter>> all;
    ComPtr<IVornParameters> params;
    if (FAILED(range->get_Parameters(params.put())) || !params)
        return all;
    std::int32_t n = 0;
    params->get_Count(&n);
    // The collection is indexed from 1.
    for (std::int32_t i = 1; i <= n; ++i) {
        VARIANT index;
        VariantInit(&index);
        index.vt = VT_I4;
        index.lVal = i;
        ComPtr<IVornParameter> p;
        params->get_Item(index, p.put());
        all.push_back(p);
    }
    return all;
}

// The whole file or nothing: an existing file stays as it was when anything fails.
HRESULT writeWhole(const std::string& path, const std::vector<char>& bytes, const WriteOptions& opt)
{
    zt::win::AtomicFileWriter out(path);
    if (opt.failAfterBytes >= 0)
        out.failAfterBytes(opt.failAfterBytes);
    // The commit is reached only after a complete write.
    return out.write(bytes.data(), bytes.size()) && out.commit() ? S_OK : E_FAIL;
}

} // namespace

// The comparison is case-sensitive: "run.sig" becomes "run.wfp", while "run.SIG" becomes
// "run.SIG.wfp".
std::string parameterFileName(const std::string& requested)
{
    auto endsWith = [&](std::string_view tail) {
        return requested.size() >= tail.size() && requested.compare(requested.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith(".wfp"))
        return requested;
    if (endsWith(".sig"))
        return requested.substr(0, requested.size() - 4) + ".wfp";
    return requested + ".wfp";
}

HRESULT writeFile(IVornBuffer* buffer, BSTR fileName, const WriteOptions& opt)
{
    if (!buffer)
        return E_POINTER;
    std::optional<std::string> requested = zt::com::pathFromBstr(fileName);
    if (!requested || requested->empty())
        return E_FAIL;
    const std::string path = parameterFileName(*requested);

    ComPtr<IRanges> ranges;
    if (FAILED(buffer->get_Ranges(ranges.put())) || !ranges)
        return E_FAIL;
    ComPtr<IRange> first;
    // A failing call passes its own code on; success with a null range becomes E_FAIL.
    if (HRESULT h = ranges->get_Item(1, first.put()); FAILED(h) || !first)
        return FAILED(h) ? h : E_FAIL;
    // The marks are cleared first so that a choice left from an earlier export does not join the
    // new union.
    std::vector<ComPtr<IVornParameter>> measurements = measurementsOf(first.get());
    for (const ComPtr<IVornParameter>& p : measurements)
        if (p)
            p->put_Checked(0);
    // The whole-buffer range takes the union of what the display ranges have checked.
    for (std::int32_t i = 2;; ++i) {
        // No count is asked for; the first index that yields no range ends the loop.
        ComPtr<IRange> other;
        if (FAILED(ranges->get_Item(i, other.put())) || !other)
            break;
        std::vector<ComPtr<IVornParameter>> theirs = measurementsOf(other.get());
        // Parameters are paired by position, up to the end of the shorter list.
        for (std::size_t k = 0; k < theirs.size() && k < measurements.size(); ++k) {
            std::int32_t checked = 0;
            if (theirs[k] && measurements[k] && SUCCEEDED(theirs[k]->get_Checked(&checked)) && checked)
                measurements[k]->put_Checked(1);
        }
    }
    std::vector<ComPtr<IVornParameter>> chosen;
    for (const ComPtr<IVornParameter>& p : measurements) {
        std::int32_t checked = 0;
        if (p && SUCCEEDED(p->get_Checked(&checked)) && checked)
            chosen.push_back(p);
    }
    // With nothing checked no file is touched. S_FALSE is still a success code, so a caller that
    // must know whether a file exists has to compare for it.
    if (chosen.empty())
        return S_FALSE;

    std::int32_t records = 1;
    buffer->get_Records(&records);
    if (records < 1)
        records = 1;
    std::uint32_t events = 1;
    // Events are counted only for a single-record buffer; with several records each contributes
    // one event.
    if (records == 1) {
        std::uint32_t count = 0;
        buffer->get_TMBEventCount(&count);
        events = count > 1 ? count : 1;
    }
    // Widened before multiplying so that the product cannot wrap at 32 bits.
    const std::uint64_t steps = static_cast<std::uint64_t>(records) * events;
    const std::uint64_t entries = steps * chosen.size();
    // Holds the entry area to 4 GiB: at 56 bytes each, at most 76695844 entries pass.
    if (entries > (std::uint64_t{1} << 32) / kEntryBytes)
        return E_FAIL;
    std::vector<char> bytes;
    try {
        // The zero fill matters: text terminators, padding and the units of missing values are
        // never written separately.
        bytes.assign(kHeaderBytes + entries * kEntryBytes, 0);
    } catch (const std::bad_alloc&) {
        return E_FAIL;
    }

    std::int32_t remembered = 0;
    buffer->get_CurrentRecord(&remembered);
    HRESULT status = S_OK;
    char* at = bytes.data() + kHeaderBytes;
    for (std::int32_t record = 0; record < records && SUCCEEDED(status); ++record) {
        // Parameter values are read for the current record, so it must be set before the inner
        // loops. Records count from 0 here, events from 1.
        if (HRESULT h = buffer->put_CurrentRecord(record); FAILED(h)) {
            status = h;
            break;
        }
        for (std::uint32_t event = 1; event <= events; ++event) {
            for (const ComPtr<IVornParameter>& p : chosen) {
                zt::com::Bstr name;
                // Stays in place when the parameter gives no name.
                std::string text = "N/A";
                if (SUCCEEDED(p->get_Name(name.put())))
                    text = zt::com::bstrToLatin1(name.get());
                putTerminated(at + entry::Name, 32, text);
                VARIANT index, value;
                VariantInit(&index);
                VariantInit(&value);
                index.vt = VT_I4;
                index.lVal = static_cast<std::int32_t>(event);
                zt::com::Bstr unit;
                // The text of a value that cannot be computed reads as 0; the file marks it as
                // missing instead, so no reader takes it for a measured 0.
                VARIANT probe;
                VariantInit(&probe);
                const bool computed = SUCCEEDED(p->get_Value(pvStandard, index, &probe));
                VariantClear(&probe);
                if (!computed || FAILED(p->get_ValueWithUnitName(index, &value, unit.put()))) {
                    // A missing value is a type 4 entry holding DBL_MAX, with its name kept and
                    // its unit left empty.
                    putU32(at + entry::Type, 4);
                    putF64(at + entry::Value, DBL_MAX);
                } else {
                    if (value.vt == VT_I4) {
                        // Type 8 marks a 32-bit integer, which fills the first four bytes of the
                        // value field; the other four stay zero. Type 4 marks a double using all
                        // eight.
                        putU32(at + entry::Type, 8);
                        putU32(at + entry::Value, static_cast<std::uint32_t>(value.lVal));
                    } else if (value.vt == VT_R8) {
                        putU32(at + entry::Type, 4);
                        putF64(at + entry::Value, value.dblVal);
                    }
                    putTerminated(at + entry::Unit, 8, zt::com::bstrToLatin1(unit.get()));
                    VariantClear(&value);
                }
                // Advances for missing values too, so an entry's place follows from its indices.
                // With two parameters and one event, the second parameter of the third record is
                // entry 5 from 0, at byte 332 + 5 * 56 = 612.
                at += kEntryBytes;
            }
        }
    }
    // Runs before the status is checked, so a failed walk also gives the buffer its record back.
    buffer->put_CurrentRecord(remembered);
    chosen.clear();
    if (FAILED(status))
        return status;

    char* h = bytes.data();
    putU32(h + header::Size, kHeaderBytes);
    putU32(h + header::Reserved, 0);
    putU32(h + header::Format, 1);
    zt::com::Bstr bufferName;
    buffer->get_Name(bufferName.put());
    putText(h + header::Name, 32, zt::com::bstrToLatin1(bufferName.get()));
    // Stores the name as the caller gave it, not the path with the replaced extension.
    putText(h + header::FileName, 256, zt::com::bstrToLatin1(fileName));
    putTime(h + header::Time);
    putU32(h + header::Records, static_cast<std::uint32_t>(records));
    // The chosen list is already empty here, so its size is recovered by division; steps is at
    // least 1.
    putU32(h + header::Parameters, static_cast<std::uint32_t>(entries / steps));
    putU32(h + header::Events, events);
    // The writer's memory address was here; it tells a reader nothing.
    putU32(h + header::Unused, 0);
    return writeWhole(path, bytes, opt);
}

} // namespace wfp

HRESULT writeWaveformParameterFile(CVornBuffer& buffer, BSTR fileName)
{
    return wfp::writeFile(static_cast<IVornBuffer*>(&buffer), fileName);
}

} // namespace zt::datrell
