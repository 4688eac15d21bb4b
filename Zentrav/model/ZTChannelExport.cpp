// A channel on disk: the ASCII export and the signal-file saves through the buffer.
#include "model/ZTChannel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "engine/IDirectZentravBuffer.h"
#include "engine/ZTQuaddleWaitDialog.h"
#include "engine/ZTSplitFileSaveParam.h"
#include "uicore/uiservices.h"
#include "vornbuffer.h"
#include "win/files.h"

namespace {

// Writes a channel's samples to disk in two ways. The ASCII export formats each sample itself,
// while the signal-file and split-file saves hand the work to the Zentrav buffer. All three test
// for data, lock the buffer and only then write. The export holds a shared lock because it only
// reads, and builds its text in one string that goes to the writer in chunks. The other two hold
// an exclusive lock, test the samples again under it, and take over the buffer's refreshed
// information before unlocking. Every entry point answers false on failure.
constexpr zt::ui::StringId kStrNoData{125};
constexpr zt::ui::StringId kStrSaveFailed{33077};
constexpr zt::ui::StringId kStrCannotOpen{33045};

// An export of more lines than this shows its progress and can be cancelled.
constexpr int64_t kProgressLines = int64_t{1} << 20;
// Lines between two looks at the wait window.
constexpr int64_t kProgressStep = int64_t{1} << 16;
// Text gathered before it goes to the file.
constexpr size_t kChunkBytes = size_t{1} << 20;

std::string Text(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

// Number text through std::to_chars, which never follows the process locale.
template <typename T>
void Append(std::string& out, T value)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void AppendFixed(std::string& out, double value, int precision)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    out.append(buf, r.ptr);
}

// "0x%08X".
void AppendHex(std::string& out, int32_t value)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[10] = {'0', 'x'};
    // The shift runs on an unsigned value, so zeros come in from the left and a negative code
    // prints as its two's complement: -256 gives 0xFFFFFF00, 255 gives 0x000000FF.
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 9; i >= 2; --i, v >>= 4)
        buf[i] = kDigits[v & 0xF];
    out.append(buf, 10);
}

// "%+f" of millionths divided by -1000000, exact without going through a double. A value of 0
// is the negative zero that division gives.
void AppendVolts(std::string& out, int64_t millionths)
{
    // The divisor is negative, so the sign flips: 1500000 prints as -1.500000 and -250000 as
    // +0.250000. The magnitude is negated as unsigned, which also holds for the smallest int64_t.
    const bool negative = millionths >= 0;
    const uint64_t magnitude = millionths >= 0 ? static_cast<uint64_t>(millionths) : 0 - static_cast<uint64_t>(millionths);
    out.push_back(negative ? '-' : '+');
    Append(out, magnitude / 1000000);
    char frac[7];
    uint64_t f = magnitude % 1000000;
    frac[0] = '.';
    // Digits are filled from the right so leading zeros stay: a remainder of 42 becomes .000042.
    for (int i = 6; i >= 1; --i, f /= 10)
        frac[i] = static_cast<char>('0' + f % 10);
    out.append(frac, 7);
}

void AppendLine(std::string& out, const char* label, int64_t value)
{
    out += label;
    Append(out, value);
    out += "\r\n";
}

bool NoData()
{
    // Answers false so that a caller can tell the user and leave in one return statement.
    zt::ui::messageBox(Text(kStrNoData, "Sorry, there is no data to save."));
    return false;
}

// The buffer's lock did not come: only a buffer that is being closed refuses it. The operator
// learns which channel was left out.
bool Unreadable(const std::string& channel)
{
    zt::ui::messageBox("The data of " + channel + " could not be read: the channel is closing. Nothing was written.");
    return false;
}

} // namespace

// Appends without clearing, so ExportAscii can carry on with the sample lines in the same string.
void ZTChannel::WriteAsciiHeader(const AsciiHeader& h, std::string* out)
{
    static constexpr const char kDashes[] = "----------------------\r\n";
    *out += kDashes;
    AppendLine(*out, "Start address  = \t", h.startAddress);
    AppendLine(*out, "Data length    = \t", h.dataLength);
    AppendLine(*out, "Sample size    = \t", h.sampleSize);
    AppendLine(*out, "Sample res     = \t", h.resolution);
    AppendLine(*out, "Sample offset  = \t", h.sampleOffset);
    AppendLine(*out, "Input range    = \t", h.inputRange);
    AppendLine(*out, "Dc offset      = \t", h.dcOffset);
    AppendLine(*out, "Segment count  = \t", h.segmentCount);
    AppendLine(*out, "Segment number = \t", h.segmentNumber);
    AppendLine(*out, "Average count = \t", h.averageCount);
    *out += "Time stamp     = \t";
    AppendFixed(*out, h.timeStamp, 2);
    *out += " microseconds\r\n";
    *out += kDashes;
}

double ZTChannel::GetTimeStampMicroseconds(int record) const
{
    const IDirectZentravBuffer* b = ZentravBuffer();
    IVornBuffer* data = b ? b->GetDataObject() : nullptr;
    if (!data || record < 0)
        return 0.0;
    // Record r carries stamp r, as the data object pairs them when it shows a record's stamp.
    int32_t low = 0, high = 0;
    if (FAILED(data->get_TimeStamp(record, &low, &high)))
        return 0.0;
    double increment = 0.0;
    if (FAILED(data->get_TimeStampInc(&increment)))
        return 0.0;
    // Both halves go through uint32_t first; a low half with its top bit set would otherwise
    // sign-extend and overwrite the high half. The count times the increment is taken as seconds,
    // so 250 counts of 1e-8 give 2.5 microseconds.
    const int64_t count = static_cast<int64_t>((uint64_t{static_cast<uint32_t>(high)} << 32) | static_cast<uint32_t>(low));
    return static_cast<double>(count) * increment * 1e6;
}

bool ZTChannel::ExportAscii(const std::string& path, int options, short format, ZTQuaddleWaitDialog* dialog)
{
    if (!HasData())
        return NoData();
    if (!LockAndGetInfo(kLockShared))
        return Unreadable(GetName());
    // Releases the lock on every return below. It is declared before the writer and the wait
    // window, so it is destroyed after them and the samples stay locked until both are gone.
    struct Unlock {
        ZTChannel* c;
        ~Unlock() { c->UnlockBuffer(kLockShared); }
    } unlock{this};

    ZTBufferInfo info;
    if (!m_buffer->GetInfo(&info) || !m_sampleData || m_samplesPerRecord <= 0)
        return NoData();

    const bool currentOnly = (options & kAsciiCurrentRecord) != 0;
    // With the current-record bit masked off, the low 16 bits must equal kAsciiTimeColumn exactly;
    // any further bit among them turns the column off.
    const bool timeColumn = (options & 0xFFFF & ~kAsciiCurrentRecord) == kAsciiTimeColumn;
    // The inner max keeps the upper bound at 0 or more, which std::clamp needs when there are no
    // records. A current record of 7 among 5 records becomes 4.
    const int first = currentOnly ? std::clamp(GetCurrentRecord(), 0, std::max(m_recordCount - 1, 0)) : 0;
    const int records = currentOnly ? 1 : m_recordCount;
    const bool deep = IsDeepMemory();
    const bool raw = format == kAsciiRaw || format == kAsciiRawHex;

    AsciiHeader h;
    h.startAddress = -GetPreTriggerSamples();
    h.dataLength = m_samplesPerRecord;
    // Bytes per sample from the bit count: 8 bits give 1, 12 give 2, 24 give 4.
    h.sampleSize = m_sampleBits <= 8 ? 1 : (m_sampleBits <= 16 ? 2 : 4);
    h.resolution = m_resolution;
    h.sampleOffset = raw ? m_sampleOffset : 0;
    h.inputRange = static_cast<int32_t>(m_dataInputRange);
    h.dcOffset = m_dcOffset;
    h.segmentCount = deep ? GetTotalRecordCount() : m_recordCount;
    // Segment numbers count from 1. An export of several records has no single number and writes
    // 0.
    h.segmentNumber = currentOnly ? (deep ? GetCurrentRecord() + 1 : first + 1) : (m_recordCount == 1 ? 1 : 0);
    h.averageCount = static_cast<int32_t>(info.scale);
    h.timeStamp = currentOnly ? GetTimeStampMicroseconds(deep ? GetCurrentRecord() : first) : 0.0;

    // Opened only after the data and lock checks, so an export without data never touches the
    // path.
    zt::win::AtomicFileWriter file(path);
    if (!file.ok()) {
        zt::ui::messageBox((zt::ui::findString(kStrCannotOpen) ? zt::ui::formatString1(kStrCannotOpen, path)
                                                               : "Cannot open " + path + " file.") +
                           "\n" + file.failure()->reason());
        return false;
    }
    if (m_asciiFailAfterBytes >= 0)
        file.failAfterBytes(m_asciiFailAfterBytes);

    std::string out;
    out.reserve(kChunkBytes + 256);
    WriteAsciiHeader(h, &out);

    const int64_t pre = GetPreTriggerSamples();
    const double period = m_samplePeriod;
    // Distance between the starts of two records. With 2 values per point and 1000 samples it is
    // 2000, of which the loop below writes the first 1000.
    const int64_t stride = int64_t{std::max<int16_t>(m_valuesPerPoint, 1)} * m_samplesPerRecord;
    const int64_t totalLines = int64_t{records} * m_samplesPerRecord;
    // The window is given this flag's address, so the flag is declared before the window's owner
    // and outlives it.
    int keepGoing = 1;
    std::unique_ptr<ZTQuaddleWaitDialog> own;
    if (!dialog && totalLines > kProgressLines) {
        own = std::make_unique<ZTQuaddleWaitDialog>(&keepGoing, 0, -1);
        own->SetText("Saving " + path);
        dialog = own.get();
    }
    // A short export leaves even a caller's window alone: no progress, no cancelling.
    const bool showProgress = dialog && totalLines > kProgressLines;

    int64_t written = 0;
    for (int i = 0; i < records; ++i) {
        // In deep memory the samples are read from the start of m_sampleData, whatever the record
        // number; otherwise each record has its own place there.
        const int32_t* codes = m_sampleData + (deep ? 0 : int64_t{first + i} * stride);
        for (int64_t n = 0; n < m_samplesPerRecord; ++n) {
            if (timeColumn) {
                AppendFixed(out, static_cast<double>(n - pre) * period, 9);
                out.push_back('\t');
            }
            const int32_t code = codes[n];
            switch (format) {
            case kAsciiVolts:
                AppendVolts(out, SampleToValue(code));
                break;
            case kAsciiRaw:
                // The sum is made in 64 bits and cannot overflow; the hex form below wraps at 32
                // bits instead, through unsigned arithmetic.
                Append(out, static_cast<int64_t>(code) + m_sampleOffset);
                break;
            case kAsciiRawHex:
                AppendHex(out, static_cast<int32_t>(static_cast<uint32_t>(code) + static_cast<uint32_t>(m_sampleOffset)));
                break;
            case kAsciiCorrectedHex:
                AppendHex(out, code);
                break;
            default:
                Append(out, code);
                break;
            }
            out += "\r\n";
            // Lines are gathered up to about 1 MiB per write. A failed write leaves the sample
            // loop here, and the file.ok() test after it ends the record loop.
            if (out.size() >= kChunkBytes) {
                if (!file.write(out))
                    break;
                out.clear();
            }
            if (showProgress && ++written % kProgressStep == 0) {
                // written moves only while progress is shown. It is 64 bits wide, so the product
                // with 100 holds for long exports.
                dialog->SetProgress(static_cast<int>(written * 100 / totalLines));
                ZTQuaddleWaitDialog::PumpMessages();
                if (!dialog->ShouldContinue())
                    return false; // the writer goes without a file
            }
        }
        if (!file.ok())
            break;
    }
    // The rest of the text is written before the commit, and a write that failed earlier stops at
    // the first test, so only a complete export is committed.
    if (!file.ok() || !file.write(out) || !file.commit()) {
        zt::ui::messageBox("Cannot write " + file.failure()->text() + ".");
        return false;
    }
    if (showProgress)
        dialog->SetProgress(100);
    return true;
}

bool ZTChannel::IsRecordFetched(int record) const
{
    const IDirectZentravBuffer* b = ZentravBuffer();
    if (!b || !b->IsDeepMemory())
        return true;
    // The buffer counts fetched records from 1 and this method from 0: record 4 is there when the
    // buffer answers 5.
    return b->GetLastFetchedRecord() == static_cast<uint32_t>(record) + 1;
}

bool ZTChannel::SaveSignalFile(const std::string& path, int splitRecord, bool saveWfp, bool wfpOnly)
{
    IDirectZentravBuffer* b = ZentravBuffer();
    if (!b || !HasData())
        return NoData();
    if (!LockAndGetInfo(kLockExclusive))
        return Unreadable(GetName());
    // The data may have gone while a fetch held the buffer.
    if (!HoldsSamplesLocked()) {
        UnlockBuffer(kLockExclusive);
        return NoData();
    }
    // Clears an earlier failure, so that the one read after the save belongs to this save.
    zt::win::clearFileWriteFailure();
    const bool ok = b->SaveSignalFile(MakeSaveValues(), path, splitRecord == 1, saveWfp, wfpOnly, true);
    // Taken whether or not the save worked, and still under the lock, so the channel's copy
    // matches what the save left in the buffer.
    ZTBufferInfo info;
    if (m_buffer->GetInfo(&info))
        TakeInfo(info);
    UnlockBuffer(kLockExclusive);
    // The writer below fails with a file and the system's reason, which the user is told here
    // (unless the engine told them already).
    const std::optional<zt::win::FileWriteFailure> failure = zt::win::lastFileWriteFailure();
    // Shown after the unlock, so an open message box does not keep the buffer locked.
    if (!ok)
        zt::ui::messageBox(Text(kStrSaveFailed, "Fail to save signal file") +
                           (failure ? "\n" + failure->text() : std::string()));
    return ok;
}

bool ZTChannel::SaveSplitFiles(ZTSplitFileSaveParam* param)
{
    IDirectZentravBuffer* b = ZentravBuffer();
    if (!b || !param || !HasData())
        return NoData();
    if (!LockAndGetInfo(kLockExclusive))
        return Unreadable(GetName());
    if (!HoldsSamplesLocked()) {
        UnlockBuffer(kLockExclusive);
        return NoData();
    }
    // A failure of the split save itself is only returned; unlike SaveSignalFile, no message is
    // shown here.
    const bool ok = b->SaveSplitFiles(*param);
    ZTBufferInfo info;
    if (m_buffer->GetInfo(&info))
        TakeInfo(info);
    UnlockBuffer(kLockExclusive);
    return ok;
}
