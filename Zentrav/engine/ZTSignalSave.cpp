// The channel buffer's signal-file save: through the data object for data it holds whole, through
// the engine's own writer for deep-memory data, which reads the undecimated samples back from the
// board in pieces. Every file goes through a temporary file in the target's folder that replaces
// the target only once it is complete, so a cancelled or failed save leaves an existing file as it
// was.
#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "com/bstr.h"
#include "drevik_loader.h"
#include "engine/IDirectZentravBuffer.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTQuaddleWaitDialog.h"
#include "engine/ZTSplitFileSaveParam.h"
#include "model/ZTFileHelpers.h"
#include "sigformat.h"
#include "uicore/message.h"
#include "uicore/uiservices.h"
#include "win/files.h"
#include "win/pages.h"

namespace sig = zt::datrell::sig;

namespace {

constexpr zt::ui::StringId kStrQuestion2GB{1028};
constexpr zt::ui::StringId kStrOver4GB{1029};
constexpr zt::ui::StringId kStrNoWaveformParameters{33169};
constexpr zt::ui::StringId kStrNoResaveFromDecimated{59398};
constexpr uint32_t kStrSavingUndecimated = 59404;
constexpr uint32_t kStrSavingSplitFiles = 59402;
constexpr int32_t kStrCancelRemainingFiles = 59403;

constexpr const char kQuestion2GB[] =
    "You are about to store a SIG file that is larger than 2 Gigabytes.\nWhile the waveform data will be perfectly "
    "valid,\nYOU WILL NOT BE ABLE TO VIEW THIS FILE IN ZENTRAV.\n\nIf this is unacceptable, please select NO and use "
    "Split File to create\nmultiple SIG files with sizes that are less than 2 Gigabytes.\n\nDo you want to continue?";
constexpr const char kOver4GB[] = "The undecimated file you are trying to save is greater than the 4 GBytes limit.\n"
                                  "Try saving the file using SplitFile Save functionality.";
constexpr const char kNoMemory[] = "Cannot get access to memory.  Cancelling this save procedure.";
constexpr const char kCannotCreate[] = "Failed to create the file:\n";
constexpr const char kHeaderFailed[] = "Failed to fill disk_file_header.";
constexpr const char kSplitFolderFailed[] = "Could not create folder. Abandoning save.";
constexpr const char kSplitIncomplete[] = "Unable to complete full save.  Aborting.";

// Samples of one transfer of the piecewise writers.
constexpr int64_t kPieceSamples = 614400;
constexpr int64_t kHeaderBytes = 512;
constexpr int64_t k2GiB = int64_t{1} << 31;
constexpr int64_t k4GiB = int64_t{1} << 32;
// Driver texts are copied at most this long.
constexpr uint32_t kDriverTextSize = 260;

// The string table goes first; the built-in English text stands in when the table has no entry for
// the id.
std::string Text(zt::ui::StringId id, const char* fallback) { return zt::ui::findString(id).value_or(fallback); }

void Show(const std::string& text, zt::ui::BoxIcon icon = zt::ui::BoxIcon::None)
{
    zt::ui::messageBox(text, std::string(), zt::ui::BoxButtons::Ok, icon);
}

// Anything but Yes counts as a refusal, so a closed box does not start a large save.
bool Ask(const std::string& question)
{
    return zt::ui::messageBox(question, std::string(), zt::ui::BoxButtons::YesNo, zt::ui::BoxIcon::Warning) ==
           zt::ui::IDYES;
}

// A failed lookup and an empty text both end as "Unknown error". The last byte is set to zero
// afterwards, so the text ends inside the array even if the driver filled it completely.
void ShowDriverText(int32_t status)
{
    char text[kDriverTextSize] = {};
    if (DrevikApi().GetErrorText(status, text, sizeof text) < 0 || text[0] == '\0')
        std::snprintf(text, sizeof text, "Unknown error");
    text[sizeof text - 1] = '\0';
    Show(text);
}

// A file the writer could not create or fill: told here, with the file and the system's reason,
// when the user waits on the save; a worker (auto-save) leaves it as the thread's write failure
// for its own report.
void ShowFileError(const zt::win::AtomicFileWriter& file)
{
    if (!zt::ui::isGuiThread())
        return;
    const std::optional<zt::win::FileWriteFailure> failure = file.failure();
    Show(kCannotCreate + (failure ? failure->text() : std::string("Unknown error")));
    // The failure has been told to the user here, so it is cleared and does not linger on the
    // thread for a later report.
    zt::win::clearFileWriteFailure();
}

bool FitsI32(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

// Whether the header can describe a file of `samples` samples whose address fields are `fields`:
// every count a 32-bit field, the whole file below 4 GiB. Otherwise message 1029.
bool FitsHeaderOrRefuse(int64_t samples, int64_t bytesPerSample, std::initializer_list<int64_t> fields)
{
    // Dividing the limit avoids overflow in samples * bytesPerSample, and the test for a positive
    // sample size must come before the division. With 2 bytes per sample the largest count is
    // 2147483391, a file of 4294967294 bytes with its header.
    bool fits = samples >= 0 && FitsI32(samples) && bytesPerSample > 0 &&
                samples <= (k4GiB - kHeaderBytes - 1) / bytesPerSample;
    for (int64_t f : fields)
        fits = fits && FitsI32(f);
    // A negative count or a field outside 32 bits ends in the same message as a file that is too
    // large. The callers return false after it without a message of their own.
    if (!fits)
        Show(Text(kStrOver4GB, kOver4GB), zt::ui::BoxIcon::Warning);
    return fits;
}

// The header fields every writer sets over the built header: where the data lie, and the
// channel's own values.
void PutWriterFields(ZTSignalHeader& header, const ZTChannelSaveValues& channel, int64_t postTrigger, int64_t depth,
                     int64_t triggerAddress, int64_t endAddress)
{
    // Runs after BuildSignalFileHeader, whose depth, post-trigger depth and offset it replaces.
    // The casts do not check anything: callers pass their counts through FitsHeaderOrRefuse first.
    uint8_t* h = header.data();
    sig::putI32(h, sig::field::PostDepth, static_cast<int32_t>(postTrigger));
    sig::putI32(h, sig::field::Depth, static_cast<int32_t>(depth));
    sig::putI32(h, sig::field::TrigAddr, static_cast<int32_t>(triggerAddress));
    sig::putI32(h, sig::field::EndAddr, static_cast<int32_t>(endAddress));
    sig::putI16(h, sig::field::OffsetPerMille, SignalOffsetPerMille(channel.offsetMv, channel.inputRangeMv));
    sig::putF32(h, sig::field::Gain, static_cast<float>(channel.unitFactor));
    // The field is cleared and at most width - 1 bytes are copied, so the unit text keeps a
    // terminating zero.
    std::memset(h + sig::field::Units.offset, 0, sig::field::Units.width);
    std::memcpy(h + sig::field::Units.offset, channel.units.data(),
                std::min<size_t>(channel.units.size(), sig::field::Units.width - 1));
}

// "%d G", "%d M", "%d k" or "%d" of a byte count.
std::string SizeText(int64_t bytes)
{
    // The shifts drop the fraction, so 1610612736 bytes (1.5 GiB) read "1 G". The caller appends
    // the "B".
    char text[32];
    if (bytes >> 30)
        std::snprintf(text, sizeof text, "%" PRId64 " G", bytes >> 30);
    else if (bytes >> 20)
        std::snprintf(text, sizeof text, "%" PRId64 " M", bytes >> 20);
    else if (bytes >> 10)
        std::snprintf(text, sizeof text, "%" PRId64 " k", bytes >> 10);
    else
        std::snprintf(text, sizeof text, "%" PRId64, bytes);
    return text;
}

// Meant for v >= 0 and multiple > 0: 5000 with 4096 gives (5000 + 4095) / 4096 * 4096 = 8192.
int64_t RoundUpTo(int64_t v, int64_t multiple) { return (v + multiple - 1) / multiple * multiple; }

// Holds the control's lock shared for one writer's run.
class SharedControlLock {
public:
    // The result of Lock is kept, so the destructor gives back a hold that was really taken and
    // leaves a refused one alone.
    explicit SharedControlLock(IDirectZentravControl& c) : c_(c), held_(c.Lock(IDirectZentravControl::kLockShared)) {}
    ~SharedControlLock()
    {
        if (held_)
            c_.Unlock(IDirectZentravControl::kLockShared);
    }
    SharedControlLock(const SharedControlLock&) = delete;
    SharedControlLock& operator=(const SharedControlLock&) = delete;
    bool Held() const { return held_; }

private:
    IDirectZentravControl& c_;
    bool held_;
};

// Runs a writer's body with the control's lock held shared, so that no capture overwrites the
// board's memory while the save reads it; false without a control or lock.
template <class Body>
bool RunWithControlShared(IDirectZentravControl* control, Body&& body)
{
    if (!control)
        return false;
    // Holds nest: WriteDeepMemoryFile and SaveSplitFiles keep one while the record writer they
    // call takes another on the same thread, so the shared mode has to admit that. The lock is
    // released after the body has returned, also when it returns early.
    SharedControlLock lock(*control);
    return lock.Held() && body(*control);
}

// Owns committed pages for one scope. A failed commit leaves p null and size 0, so the caller
// tests p before use.
struct PageBlock {
    explicit PageBlock(size_t bytes) : p(zt::win::commitPages(bytes)), size(p ? bytes : 0) {}
    ~PageBlock()
    {
        if (p)
            zt::win::releasePages(p);
    }
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;
    void* p;
    size_t size;
};

} // namespace

// One piece of a writer's run: where it lies on the board and what the progress reads after it.
struct IDirectZentravBuffer::DeepPieces {
    struct Piece {
        // Counted from 1, as the driver read expects it from all the writers here.
        uint32_t record = 1;
        int64_t first = 0; // relative to the trigger
        int64_t count = 0;
        int progress = 0;
    };
    int64_t total = 0;     // samples to write
    int64_t pieceMax = 0;  // the largest piece
    int64_t bytesPerSample = 0;
    // Asked with the number of samples already written, not with a piece index, so after a
    // shortened read the next piece starts exactly where the data stopped.
    std::function<Piece(int64_t position)> at;
};

IDirectZentravBuffer::DeepPieces IDirectZentravBuffer::EvenPieces(int64_t total, int64_t bytesPerSample,
                                                                 uint32_t record, int64_t start, int64_t memory) const
{
    DeepPieces pieces;
    pieces.total = total;
    pieces.bytesPerSample = bytesPerSample;
    // At least 1, because a limit of 0 would produce empty pieces and the write loop would not
    // advance.
    const int64_t limit = std::max<int64_t>(std::min(m_control->GetMemoryLimit(), kPieceSamples), 1);
    pieces.pieceMax = std::min(total, limit);
    // Captures by value, since the function object is returned and outlives this call. With a
    // total of 1500000 and a limit of 614400 the pieces are 614400, 614400 and 271200 samples,
    // with progress 0, 40 and 81: the percentage is that of the piece's start.
    pieces.at = [=](int64_t position) {
        DeepPieces::Piece p;
        p.record = record;
        // Wraps the position into the circular memory; a memory of 0 means no wrapping. The C++
        // remainder keeps the sign, so pre-trigger positions stay negative: with a memory of 4096,
        // -1000 stays -1000 while 5000 becomes 904.
        p.first = memory > 0 ? (start + position) % memory : start + position;
        p.count = std::min(total - position, limit);
        p.progress = static_cast<int>(position * 100 / total);
        return p;
    };
    return pieces;
}

// ---- SaveSignalFile ------------------------------------------------------------------------------

bool IDirectZentravBuffer::SaveSignalFile(const ZTChannelSaveValues& channel, const std::string& path,
                                          bool currentRecordOnly, bool saveWfp, bool wfpOnly, bool showProgress)
{
    // Chooses the writer. Deep-memory data need the control to reach the board, so without one the
    // save is refused with a message. With one, the board is read back when the buffer is
    // decimated or when more than the current record is wanted; an undecimated current record goes
    // through the data object like ordinary data.
    if (channel.deepMemory) {
        if (!m_control) {
            Show(Text(kStrNoResaveFromDecimated, "Sorry, currently we do not resave from a decimated file."));
            return false;
        }
        if (m_decimated.load() || !currentRecordOnly)
            return WriteDeepMemoryFile(channel, path, currentRecordOnly, showProgress);
    }
    return SaveThroughDataObject(path, currentRecordOnly, saveWfp, wfpOnly);
}

// Lets the data object write the file itself. For a current-record save the object is first cut
// down to one record holding the selected samples, and the local Reshape guard restores its shape
// on the way out, whether SaveAs succeeded or not.
bool IDirectZentravBuffer::SaveThroughDataObject(const std::string& path, bool currentRecordOnly, bool saveWfp,
                                                 bool wfpOnly)
{
    if (!m_data)
        return false;
    auto name = zt::com::bstrFromPath(path);
    if (!name)
        return false;
    IVornBuffer& data = *m_data;

    // Reshaping the data object to one record changes what painting reads.
    struct Reshape {
        IDirectZentravBuffer& b;
        int32_t records = 1;
        int32_t current = 0;
        int64_t size = 0;
        int16_t vpp = 1;
        int64_t triggerIndex = 0;
        void* aside = nullptr; // the samples while the data object holds one record
        bool active = false;
        // Bytes of one record at 4 bytes per value, with a multi-sample count below 1 taken as 1:
        // 1000 samples with a count of 2 need 8000 bytes.
        size_t RecordBytes() const { return size_t(size) * size_t(std::max<int16_t>(vpp, 1)) * sizeof(int32_t); }
        ~Reshape()
        {
            // Stays false until the old shape has been read, so an early return does not write
            // default values into the data object.
            if (!active)
                return;
            IVornBuffer& d = *b.m_data;
            // The shape goes back before the base address is read, because changing the record
            // count may move the object's memory. The samples are then copied to the address valid
            // now.
            d.put_Records(records);
            d.put_CurrentRecord(current);
            if (aside) {
                std::intptr_t base = 0;
                d.get_BaseData(&base);
                if (base)
                    std::memcpy(reinterpret_cast<void*>(base), aside, RecordBytes() * size_t(records));
                // m_info must leave the set-aside pages before they are released, or painting
                // would read freed memory.
                b.m_info.sampleData = reinterpret_cast<void*>(base);
                b.m_info.triggerIndex = triggerIndex;
                zt::win::releasePages(aside);
            }
        }
    } reshape{*this};

    if (currentRecordOnly) {
        // The exclusive lock keeps painting out while m_info.sampleData points elsewhere and the
        // data object holds a single record.
        assert(IsLockedExclusivelyByCaller() && "a current-record save needs the buffer's exclusive lock");
        std::intptr_t base = 0;
        data.get_Records(&reshape.records);
        data.get_Size(&reshape.size);
        data.get_CurrentRecord(&reshape.current);
        data.get_MultiSampleCount(&reshape.vpp);
        data.get_BaseData(&base);
        if (!base || reshape.records < 1 || reshape.size < 0)
            return false;
        reshape.active = true;
        const size_t recordBytes = reshape.RecordBytes();
        // When the information block points into the data object's own memory, changing the record
        // count would disturb the samples being saved. They are copied aside first and m_info is
        // pointed at the copy until the guard puts them back.
        if (m_info.sampleData == reinterpret_cast<void*>(base)) {
            reshape.triggerIndex = m_info.triggerIndex;
            reshape.aside = zt::win::commitPages(size_t(reshape.records), recordBytes);
            if (!reshape.aside && recordBytes != 0) {
                // Nothing has been changed yet, so the guard is disarmed and the data object stays
                // untouched.
                reshape.active = false;
                Show(kNoMemory);
                return false;
            }
            if (reshape.aside)
                std::memcpy(reshape.aside, reinterpret_cast<void*>(base), recordBytes * size_t(reshape.records));
            m_info.sampleData = reshape.aside;
        }
        data.put_Records(1);
        // The address read before put_Records may no longer hold, so it is cleared and asked for
        // again; a null answer then ends the save.
        base = 0;
        data.get_BaseData(&base);
        const auto* from = static_cast<const uint8_t*>(m_info.sampleData);
        if (!base || !from)
            return false; // the destructor puts everything back
        // Brings the selected record to the front, where the one-record object expects it. The
        // index counts from 0: record 2 of 8000 bytes each starts at byte 16000.
        std::memmove(reinterpret_cast<void*>(base), from + recordBytes * size_t(reshape.current), recordBytes);
    }

    // Both flags are set on each save, on or off, so a choice made for an earlier save does not
    // carry over.
    data.put_SaveWFPFile(saveWfp ? 1 : 0);
    data.put_SaveOnlyWFPFile(wfpOnly ? 1 : 0);
    const HRESULT hr = data.SaveAs(name->get());
    if (FAILED(hr))
        return false;
    // S_FALSE is a success code and passes the FAILED test. The user is told that no parameters
    // existed, yet the save counts as done.
    if (hr == S_FALSE)
        Show(Text(kStrNoWaveformParameters, "There are no waveform parameters to save."));
    return true;
}

// ---- the deep-memory writer ----------------------------------------------------------------------

bool IDirectZentravBuffer::WriteDeepMemoryFile(const ZTChannelSaveValues& channel, const std::string& path,
                                               bool currentRecordOnly, bool showProgress)
{
    // The snapshot and the capture's window stay as they are until the save ends.
    return RunWithControlShared(m_control, [&](IDirectZentravControl& c) {
        const ZTBoardConfig& active = c.GetActiveConfig();

        // The files hold raw samples of the committed capture: its own interval, without SuperRes.
        ZTBufferInfo info = m_info;
        // Nanoseconds to whole picoseconds, the unit BuildSignalFileHeader reads: 2.5 ns becomes
        // 2500. The change is made on a copy, so the buffer's own information block keeps its
        // interval.
        info.sampleInterval = static_cast<int64_t>(std::trunc(active.GetSampleIntervalNs() * 1000.0));
        ZTSignalHeader header{};
        if (!BuildSignalFileHeader(active, header, info, channel.name, m_channelNumber)) {
            Show(kHeaderFailed);
            return false;
        }

        bool autoSaving = false;
        // The link is read under the channel mutex and the answer kept, so the mutex is not held
        // during the long write. If it cannot be taken, the save is treated as one started by the
        // user.
        if (TakeChannelMutex()) {
            autoSaving = m_link && m_link->IsAutoSaving();
            ReleaseChannelMutex();
        }
        // The dialog keeps a pointer to this flag, so the flag is declared first and is destroyed
        // after the dialog.
        int keepGoing = 1;
        std::unique_ptr<ZTQuaddleWaitDialog> dialog;
        if (showProgress && !autoSaving)
            dialog = std::make_unique<ZTQuaddleWaitDialog>(&keepGoing, kStrSavingUndecimated, -1);

        bool ok = false;
        const uint32_t records = active.GetRecordCount();
        if (records < 2) {
            const int64_t length = c.GetCommonLength();
            const int64_t pre = c.GetCommonPreTrigger();
            const int64_t bytesPerSample = active.GetBytesPerSample();
            if (FitsHeaderOrRefuse(length, bytesPerSample, {pre})) {
                // A worker never waits on the user: the data are valid either way, so it saves on.
                const bool large = length * bytesPerSample + kHeaderBytes >= k2GiB;
                const bool go = !large || !zt::ui::isGuiThread() || Ask(Text(kStrQuestion2GB, kQuestion2GB));
                if (go)
                    ok = WriteDeepSingleRecord(header, channel, length, -pre, path, dialog.get());
            }
        } else if (currentRecordOnly) {
            // The selection is read once, so header and samples refer to the same record even if
            // the user selects another meanwhile. A selection outside the capture is brought to
            // the nearest existing record.
            const uint32_t record = std::clamp<uint32_t>(m_selectedRecord.load(), 1, records);
            ok = WriteCurrentDeepRecord(header, channel, record, path, dialog.get());
        } else {
            ok = WriteAllDeepRecords(channel, path, header, dialog.get());
        }
        if (dialog)
            dialog->Close();
        return ok;
    });
}

// Writes one record of a multiple-record capture as a file of its own. SaveSplitFiles uses it as
// well, with the file number as the record number, so a record is not clamped here.
bool IDirectZentravBuffer::WriteCurrentDeepRecord(ZTSignalHeader& header, const ZTChannelSaveValues& channel,
                                                  uint32_t record, const std::string& path,
                                                  ZTQuaddleWaitDialog* dialog)
{
    return RunWithControlShared(m_control, [&](IDirectZentravControl& c) {
        const int64_t L = c.GetCommonLength();
        const int64_t P = c.GetCommonPreTrigger();
        const int64_t bytesPerSample = c.GetActiveConfig().GetBytesPerSample();
        if (L <= 0 || !FitsHeaderOrRefuse(L, bytesPerSample, {L - P, P}))
            return false;
        // The record runs from -P up to L - P around the trigger. With L = 8192 and P = 1024 the
        // header gets 7168 samples after the trigger, trigger address 1024 and end address 8191.
        PutWriterFields(header, channel, L - P, L, P, L - 1);
        // BuildSignalFileHeader marks a capture of two or more records as multiple; this file
        // holds just one, so the mark is taken back.
        sig::putU16(header.data(), sig::field::RecordMode, 0);
        return WriteDeepPieces(header, path, EvenPieces(L, bytesPerSample, record, -P, 0), dialog);
    });
}

bool IDirectZentravBuffer::WriteAllDeepRecords(const ZTChannelSaveValues& channel, const std::string& path,
                                               ZTSignalHeader& header, ZTQuaddleWaitDialog* dialog)
{
    return RunWithControlShared(m_control, [&](IDirectZentravControl& c) {
        int64_t first = 0, end = 0;
        // The extents are relative to the trigger, with the end exclusive, so a pre-trigger part
        // makes the first position negative. An empty window ends the save before anything is
        // divided by the length.
        if (c.GetRecordExtents(m_channelNumber, first, end) < 0 || end <= first)
            return false;
        const int64_t length = end - first;
        const int64_t records = c.GetActiveConfig().GetRecordCount();
        const int64_t bytesPerSample = c.GetActiveConfig().GetBytesPerSample();
        // The division tests whether length * records would overflow, and it has to stand before
        // the product is formed in the same condition.
        if (records < 1 || length > std::numeric_limits<int64_t>::max() / records ||
            !FitsHeaderOrRefuse(length * records, bytesPerSample, {end, -first, length}))
            return false;
        // Depth covers the whole file, while trigger and end addresses describe a single record.
        // Extents of -1024 to 7168 with 10 records give a depth of 81920, trigger address 1024 and
        // end address 8191.
        PutWriterFields(header, channel, end, length * records, -first, length - 1);
        sig::putU16(header.data(), sig::field::RecordMode, 2);
        sig::putI32(header.data(), sig::field::RecordSize, static_cast<int32_t>(length));

        DeepPieces pieces;
        pieces.total = length * records;
        pieces.bytesPerSample = bytesPerSample;
        // The transfer block is sized for a whole record here; the piece limit of EvenPieces does
        // not apply.
        pieces.pieceMax = length;
        pieces.at = [=](int64_t position) {
            // A record whole, or what is left of it after a shortened piece.
            DeepPieces::Piece p;
            // With records of 8192 samples from -1024, position 20000 lies 3616 samples into
            // record 3: the piece starts at 2592 and has 4576 samples left, so it does not run
            // into the next record.
            p.record = static_cast<uint32_t>(position / length + 1);
            p.first = first + position % length;
            p.count = length - position % length;
            p.progress = static_cast<int>(int64_t{p.record} * 100 / records);
            return p;
        };
        return WriteDeepPieces(header, path, pieces, dialog);
    });
}

// Writes a stretch of a single-record capture, beginning at `start` relative to the trigger. A
// full save passes the whole capture and the split save passes one slice per file, so the stretch
// is first cut to what the board really holds.
bool IDirectZentravBuffer::WriteDeepSingleRecord(ZTSignalHeader& header, const ZTChannelSaveValues& channel,
                                                 int64_t length, int64_t start, const std::string& path,
                                                 ZTQuaddleWaitDialog* dialog)
{
    return RunWithControlShared(m_control, [&](IDirectZentravControl& c) {
        const ZTBoardConfig& active = c.GetActiveConfig();
        const int64_t P = c.GetCommonPreTrigger();
        const int64_t margin = c.GetTransferMargin();

        // Where the channel's data lie in the board's circular memory.
        DrevikTransferResult answer{};
        const int64_t segment = active.GetSegmentSize();
        // Adds the transfer margin to the segment size, or leaves it off where the sum would
        // overflow.
        const int64_t wanted = segment > std::numeric_limits<int64_t>::max() - margin ? segment : segment + margin;
        const int32_t rc = c.QueryWindow(m_channelNumber, 1, -P, wanted, answer);
        if (rc < 0) {
            ShowDriverText(rc);
            c.SetContinuous(false);
            return false;
        }
        const DrevikSystemInfo system = active.GetSystemInfo();
        // The low four bits of the mode are taken as the number of channels sharing the memory:
        // 1048576 samples with a value of 2 leave 524288 for each. A value of 0 gives M = 0 and
        // ends the save before the remainder below would divide by it.
        const uint32_t modeChannels = active.GetMode() & 0xF;
        const int64_t M = modeChannels ? system.memorySamples / modeChannels : 0;
        if (M <= 0)
            return false;
        const int64_t F = answer.actualFirst;
        const int64_t E = F + answer.actualLength;
        const int64_t available = F < E ? E - F + 1 : M - F + E + 1;
        int64_t n = std::min(length, available);
        const int64_t r = (M + E) % M;
        // Cuts the stretch at the end of the captured data. With data up to 8000, a split file
        // from 7000 asking for 2000 samples gets 1000.
        if (length + start > r)
            n = r - start;
        // A stretch that starts at or behind the end of the data has nothing to write. It fails
        // without a message here; SaveSplitFiles reports the incomplete set.
        if (n <= 0)
            return false;
        const int64_t bytesPerSample = active.GetBytesPerSample();
        if (!FitsHeaderOrRefuse(n, bytesPerSample, {n + start, -start}))
            return false;

        // The trigger need not lie inside the file. A slice starting at 7000 gets trigger address
        // -7000; one of 2000 samples starting at -5000 ends before the trigger, so its
        // post-trigger count is held at 0 and not written as -3000.
        PutWriterFields(header, channel, std::max<int64_t>(n + start, 0), n, -start, n - 1);

        if (dialog) {
            // This size is for the dialog text alone. 1000 samples of 2 bytes round up to 8192
            // bytes, and with the header 8704 reads as "8 kB"; the file itself is not padded.
            const int64_t bytes = RoundUpTo(RoundUpTo(n * bytesPerSample, 4096), 8192) + kHeaderBytes;
            dialog->SetText("Click 'Cancel' to abort this " + SizeText(bytes) + "B file save.");
        }

        return WriteDeepPieces(header, path, EvenPieces(n, bytesPerSample, 1, start, M), dialog);
    });
}

// Common end of the deep-memory writers: header first, then the pieces in order, then the commit.
// The callers hold the control's shared lock, which is why m_control is used without a test. Any
// return before the commit, an error or a cancel, leaves the target file as it was.
bool IDirectZentravBuffer::WriteDeepPieces(const ZTSignalHeader& header, const std::string& path,
                                           const DeepPieces& pieces, ZTQuaddleWaitDialog* dialog)
{
    IDirectZentravControl& c = *m_control;
    const int64_t bps = pieces.bytesPerSample;
    const int64_t margin = std::max<int64_t>(c.GetTransferMargin(), 0);
    // Tests by division that (pieceMax + margin) * bps fits before the block is sized with it. A
    // negative margin has already been taken as 0.
    if (bps <= 0 || pieces.pieceMax <= 0 || pieces.pieceMax > std::numeric_limits<int64_t>::max() / bps - margin) {
        Show(kNoMemory);
        return false;
    }
    // The margin leaves room for the extra samples a transfer may bring in besides the wanted
    // ones; ReadSamples answers where in the block the wanted ones begin.
    PageBlock block(static_cast<size_t>((pieces.pieceMax + margin) * bps));
    if (!block.p) {
        Show(kNoMemory);
        return false;
    }

    zt::win::AtomicFileWriter file(path);
    if (!file.ok() || !file.write(header.data(), header.size())) {
        ShowFileError(file);
        return false;
    }

    // The driver may place a piece further back than the margin allows for: such a piece comes in
    // shorter ones, so that nothing lands outside the block.
    const int64_t room = static_cast<int64_t>(block.size) / bps;
    // The loop has no step of its own: ReadSamples may lower p.count, and position advances by
    // what was really delivered. Stepping by the requested count would leave gaps in the file.
    for (int64_t position = 0; position < pieces.total;) {
        DeepPieces::Piece p = pieces.at(position);
        // The answer is a byte offset into the block, or a negative driver status. The count, in
        // contrast, is in samples.
        int64_t offset = c.ReadSamples(m_channelNumber, p.first, &p.count, p.record, block.p, room);
        // Written only from inside the block.
        if (offset >= 0 && offset > static_cast<int64_t>(block.size) - p.count * bps)
            offset = DREVIK_ERR_LENGTH;
        if (offset < 0) {
            ShowDriverText(static_cast<int32_t>(offset));
            c.SetContinuous(false);
            return false;
        }
        if (!file.write(static_cast<const uint8_t*>(block.p) + offset, static_cast<size_t>(p.count * bps))) {
            ShowFileError(file);
            return false;
        }
        position += p.count;
        if (dialog) {
            dialog->SetProgress(p.progress);
            // The loop keeps its thread busy, so pending messages are handled between pieces;
            // otherwise a click on Cancel would not reach the dialog.
            ZTQuaddleWaitDialog::PumpMessages();
            // Asked after the last piece as well, so a cancel at that point still prevents the
            // commit.
            if (!dialog->ShouldContinue())
                return false;
        }
    }
    if (!file.commit()) {
        ShowFileError(file);
        return false;
    }
    return true;
}

// ---- split files --------------------------------------------------------------------------------

namespace {

// Gives the width for zero-padded numbers: 9 needs 1 digit, 120 needs 3, and 0 counts as 1.
int DecimalDigits(int64_t v)
{
    int digits = 1;
    for (v = v < 0 ? -v : v; v >= 10; v /= 10)
        ++digits;
    return digits;
}

// The header's comment: the save's comment and, when asked, its sequential text, cut so that the
// field keeps a terminating zero.
void PutSplitComment(ZTSignalHeader& header, const ZTSplitFileSaveParam& param, const std::string& sequential)
{
    // Runs after BuildSignalFileHeader and replaces the default comment it wrote. A comment "Test"
    // with the sequential text becomes "Test, File 007 of 120"; an empty one gets no leading
    // comma.
    std::string comment = param.comment;
    if (param.includeSequentialNumber) {
        if (!comment.empty())
            comment += ", ";
        comment += sequential;
    }
    uint8_t* h = header.data();
    // Without clearing, the tail of a longer default comment would show behind a shorter one.
    std::memset(h + sig::field::Comment.offset, 0, sig::field::Comment.width);
    std::memcpy(h + sig::field::Comment.offset, comment.data(),
                std::min<size_t>(comment.size(), sig::field::Comment.width - 1));
}

} // namespace

std::string IDirectZentravBuffer::SplitTargetFolder(const std::string& folderPath)
{
    // The finished path, with its closing slash, is kept and rebuilt when another folder is asked
    // for, so repeated calls during one split save get the same target.
    if (folderPath != m_splitFolderPath || m_splitTarget.empty()) {
        m_splitFolderPath = folderPath;
        m_splitTarget = folderPath;
        if (m_splitTarget.empty() || m_splitTarget.back() != '/')
            m_splitTarget += '/';
    }
    return m_splitTarget;
}

// One place for the names of a split save: kind 0 is the target folder, 1 a numbered sub-folder
// such as "Folder.00001", and 2 a file. Only kind 2 uses `folder` and fills `sequential`; an
// unknown kind gives an empty string.
std::string BuildSplitName(IDirectZentravBuffer& buffer, int kind, const ZTSplitFileSaveParam& param,
                           const std::string& folder, int64_t number, std::string* sequential)
{
    char text[64];
    switch (kind) {
    case 0:
        return buffer.SplitTargetFolder(param.folderPath);
    case 1:
        std::snprintf(text, sizeof text, "Folder.%05" PRId64, number);
        return buffer.SplitTargetFolder(param.folderPath) + text;
    case 2: {
        // The number is padded to the width of the total, so names sort in file order. With 120
        // files and the prefix "Run", number 7 gives "Run-007.sig" and "File 007 of 120".
        const int d = DecimalDigits(param.filesToCreate);
        std::snprintf(text, sizeof text, "%0*" PRId64, d, number);
        // Copied out because the next snprintf reuses the same array for the total.
        const std::string padded = text;
        if (sequential) {
            std::snprintf(text, sizeof text, "%0*" PRId32, d, param.filesToCreate);
            *sequential = "File " + padded + " of " + text;
        }
        // The prefix is user text: it names a file in `folder`, nothing else.
        const std::string prefix = param.filePrefix.empty() ? std::string() : zt::win::sanitizeFileName(param.filePrefix);
        return folder + prefix + "-" + padded + ".sig";
    }
    default:
        return {};
    }
}

// Answers the new sub-folder with a closing slash, or an empty string on failure. It runs once per
// sub-folder, so the target folder must be accepted when it already exists from the round before.
std::string CreateSplitFolder(IDirectZentravBuffer& buffer, const ZTSplitFileSaveParam& param, int32_t folderNumber)
{
    const std::string target = BuildSplitName(buffer, 0, param, {}, 0, nullptr);
    if (!zt::win::createFolder(target, true))
        return {};
    const std::string sub = BuildSplitName(buffer, 1, param, {}, folderNumber, nullptr);
    // An existing sub-folder belongs to an earlier set: failing here keeps it as it is.
    if (!zt::win::createFolder(sub, false))
        return {};
    return sub + "/";
}

bool IDirectZentravBuffer::SaveSplitFiles(ZTSplitFileSaveParam& param)
{
    // Reset before the early returns, so a reused parameter block does not report an old cancel.
    param.cancelled = false;
    if (!m_control || param.fileSize <= 0 || param.filesToCreate <= 0)
        return false;
    // With 0 files per folder the inner loop would write nothing and the outer one would go on
    // creating folders without end.
    const int32_t perFolder = std::max(param.filesPerFolder, 1);
    param.FormatWithChannel(m_channelNumber);
    if (!CreateFolderTree(param.folderPath)) {
        Show(kSplitFolderFailed);
        return false;
    }

    ZTChannelSaveValues values;
    // The channel's values are copied under its mutex and then used without it, so every file of
    // the set carries the same gain, offset and units. Without a link, or if the mutex is not
    // available, they keep their defaults.
    if (TakeChannelMutex()) {
        if (m_link)
            values = m_link->GetSaveValues();
        ReleaseChannelMutex();
    }
    values.deepMemory = true;

    // One shared hold over the whole set: a capture waits until the last file is written, so the
    // files never mix two captures.
    return RunWithControlShared(m_control, [&](IDirectZentravControl& c) {
        const ZTBoardConfig& active = c.GetActiveConfig();
        // The first file starts at the oldest pre-trigger sample and each next one follows
        // directly: with 1000 pre-trigger samples and a file size of 4000 the starts are -1000,
        // 3000 and 7000.
        int64_t start = -c.GetCommonPreTrigger();
        ZTBufferInfo info = m_info;
        info.sampleInterval = static_cast<int64_t>(std::trunc(active.GetSampleIntervalNs() * 1000.0));
        // Decides what a file holds: with multiple records, file n is record n as a whole and the
        // file size is not used; with a single record, it is a slice of fileSize samples.
        const bool multipleRecords = active.GetRecordCount() >= 2;

        int keepGoing = 1;
        ZTQuaddleWaitDialog dialog(&keepGoing, kStrSavingSplitFiles, kStrCancelRemainingFiles);
        // Closes the dialog on each way out of the body. It is declared after the dialog, so it is
        // destroyed while the dialog still exists.
        struct CloseAtEnd {
            ZTQuaddleWaitDialog& d;
            ~CloseAtEnd() { d.Close(); }
        } closeAtEnd{dialog};

        int32_t file = 0;
        // Opens a new folder while files remain: 25 files at 10 per folder fill three folders with
        // 10, 10 and 5.
        for (int32_t folderNumber = 1; file < param.filesToCreate; ++folderNumber) {
            const std::string folder = CreateSplitFolder(*this, param, folderNumber);
            if (folder.empty()) {
                Show(kSplitFolderFailed);
                return false;
            }
            for (int32_t inFolder = 0; inFolder < perFolder && file < param.filesToCreate; ++inFolder) {
                // Raised before use, so file names and record numbers start at 1.
                ++file;
                std::string sequential;
                const std::string name = BuildSplitName(*this, 2, param, folder, file, &sequential);
                // A fresh header for each file, because the writer called below overwrites fields
                // in the one it is given.
                ZTSignalHeader header{};
                if (!BuildSignalFileHeader(active, header, info, values.name, m_channelNumber)) {
                    Show(kHeaderFailed);
                    return false;
                }
                PutSplitComment(header, param, sequential);
                dialog.SetProgress(static_cast<int>(int64_t{file} * 100 / param.filesToCreate));
                ZTQuaddleWaitDialog::PumpMessages();
                // The writers get no dialog, so a cancel is not seen inside a file: the file being
                // written is finished first, and the check after it ends the set.
                const bool written =
                    multipleRecords
                        ? WriteCurrentDeepRecord(header, values, static_cast<uint32_t>(file), name, nullptr)
                        : WriteDeepSingleRecord(header, values, param.fileSize, start, name, nullptr);
                start += param.fileSize;
                // A failure ends the whole set; files committed before it stay on disk.
                if (!written) {
                    Show(kSplitIncomplete);
                    return false;
                }
                // A cancel still returns true, so a caller has to read param.cancelled to tell a
                // full set from one that was stopped.
                if (!dialog.ShouldContinue()) {
                    param.cancelled = true;
                    return true;
                }
            }
        }
        return true;
    });
}
