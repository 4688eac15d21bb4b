// The capture control's board transfer: staging blocks, the common window of the records, record
// and decimated transfers into 32-bit points, time stamps, and the abort dialog of long transfers.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "drevik_loader.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTCaptureServices.h"
#include "engine/ZTSampleConvert.h"
#include "win/pages.h"

namespace {

// Bytes of a staging block beyond the samples: room for the transfer margin.
constexpr int64_t kStagingSpare = 2048;
// Bytes of a staging block a decimation piece leaves for the margin.
constexpr int64_t kPieceSpare = 1024;
// Points from which a record's points are written past the cache: far more than it holds, so that
// they would have left it before the record's readers come.
constexpr int64_t kPastCachePoints = int64_t(4) << 20;

int64_t SaturatingAdd(int64_t a, int64_t b)
{
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b)
        return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b)
        return std::numeric_limits<int64_t>::min();
    return a + b;
}

} // namespace

// ---- staging blocks ----------------------------------------------------------------------------

void IDirectZentravControl::AllocateStagingBuffers()
{
    IZTCaptureServices& services = ZTGetCaptureServices();
    // A stored buffer size below one sample would leave nothing to divide by further on.
    const int64_t limit = std::max<int64_t>(services.GetBufferSize() / 4, 1);
    m_memoryLimit.store(limit);
    const int64_t bytesPerSample = std::max<uint32_t>(m_active->GetBytesPerSample(), 1);
    const int64_t samples = std::max<int64_t>(std::min(m_active->GetSegmentSize(), limit), 0);
    const __int128 wanted = __int128(samples) * bytesPerSample + kStagingSpare;
    const size_t bytes = wanted > __int128(SIZE_MAX / 2) ? SIZE_MAX / 2 : static_cast<size_t>(wanted);
    const uint32_t step = ComputeChannelIncrement(m_pending->GetMode(), m_info.boards, m_info.channels);
    for (uint32_t i = 0; i < m_staging.entries.size(); i += step) {
        StagingBlock& s = m_staging.entries[i];
        std::lock_guard use(*s.use);
        if (s.bytes == bytes && s.block)
            continue;
        if (s.bytes == bytes && !s.block)
            continue; // failed before at this size: stays without a block until the size changes
        if (s.block)
            zt::win::releasePages(s.block);
        s.block = zt::win::commitPages(bytes);
        s.bytes = bytes; // recorded even when the reservation failed
    }
}

int64_t IDirectZentravControl::GetStagingBytes(uint32_t channel) const
{
    if (channel < 1 || channel > m_staging.entries.size())
        return 0;
    const StagingBlock& s = m_staging.entries[channel - 1];
    return s.block ? static_cast<int64_t>(s.bytes) : 0;
}

// ---- driver calls ------------------------------------------------------------------------------

int32_t IDirectZentravControl::TransferData(const DrevikTransferRequest& request, DrevikTransferResult& result)
{
    ZTDriverAccessScope access;
    return DrevikApi().TransferData(m_handle, &request, &result);
}

int64_t IDirectZentravControl::ReadFromBoard(uint32_t channel, int64_t first, int64_t length, uint32_t record,
                                             void* destination, bool timeStamps, DrevikTransferResult* answer)
{
    DrevikTransferRequest request{};
    if (timeStamps) {
        request.channel = 1;
        request.mode = DREVIK_TRANSFER_STAMPS;
        request.record = record;
        request.first = 1;
        request.length = length;
    } else {
        request.channel = static_cast<uint16_t>(channel);
        request.mode = DREVIK_TRANSFER_SAMPLES;
        request.record = record;
        request.first = first;
        request.length = length;
    }
    request.destination = reinterpret_cast<uintptr_t>(destination);
    DrevikTransferResult result{};
    const int32_t rc = TransferData(request, result);
    if (answer)
        *answer = result;
    if (rc < 0)
        return rc;
    if (timeStamps)
        return 0;
    if (result.actualFirst > first)
        return DREVIK_ERR_LENGTH; // the wanted first sample is not in the answer
    return (first - result.actualFirst) * int64_t{std::max<uint32_t>(m_bytesPerSample.load(), 1)};
}

int64_t IDirectZentravControl::ReadSamples(uint32_t channel, int64_t first, int64_t* count, uint32_t record,
                                           void* destination, int64_t room, int64_t granule)
{
    const int64_t margin = m_transferMargin;
    granule = std::max<int64_t>(granule, 1);
    int64_t n = *count;
    DrevikTransferResult window{};
    for (;;) {
        if (n < 1)
            return DREVIK_ERR_LENGTH;
        const int32_t rc = QueryWindow(channel, record, first, SaturatingAdd(n, margin), window);
        if (rc < 0)
            return rc;
        if (window.actualFirst > first || window.actualLength < 0)
            return DREVIK_ERR_LENGTH;
        if (window.actualLength <= room)
            break;
        // Shorter by what the window runs over, in whole granules.
        const int64_t over = window.actualLength - room;
        n = over >= n ? 0 : (n - over) / granule * granule;
    }
    DrevikTransferResult answer{};
    const int64_t offset = ReadFromBoard(channel, first, SaturatingAdd(n, margin), record, destination, false, &answer);
    if (offset < 0)
        return offset;
    if (answer.actualFirst != window.actualFirst || answer.actualLength < 0 || answer.actualLength > room ||
        SaturatingAdd(answer.actualFirst, answer.actualLength) < SaturatingAdd(first, n))
        return DREVIK_ERR_LENGTH;
    *count = n;
    return offset;
}

int32_t IDirectZentravControl::QueryWindow(uint32_t channel, uint32_t record, int64_t first, int64_t length,
                                           DrevikTransferResult& answer)
{
    DrevikTransferRequest request{};
    request.channel = static_cast<uint16_t>(channel);
    request.mode = DREVIK_TRANSFER_SAMPLES;
    request.record = record;
    request.first = first;
    request.length = length;
    request.destination = 0;
    answer = DrevikTransferResult{};
    return TransferData(request, answer);
}

// ---- samples -----------------------------------------------------------------------------------

int32_t IDirectZentravControl::GetData(uint32_t channel, int64_t first, int64_t length, uint32_t record,
                                       void* destination)
{
    if (length == 0)
        return DREVIK_OK;
    if (length < 0 || !destination || channel < 1 || channel > m_staging.entries.size())
        return DREVIK_ERR_ARGUMENT;
    const StagingBlock& s = m_staging.entries[channel - 1];
    if (!s.block)
        return DREVIK_ERR_MEMORY;
    const int64_t bytesPerSample = std::max<uint32_t>(m_bytesPerSample.load(), 1);
    const int64_t capacity = static_cast<int64_t>(s.bytes) / bytesPerSample; // samples the block holds
    const int64_t margin = m_transferMargin;
    if (length > capacity - margin) {
        // The request does not fit the staging block: say how long a capture may be.
        char text[128];
        std::snprintf(text, sizeof text, "Capture size cannot exceed %" PRId64 " samples",
                      std::max<int64_t>(capacity - margin, 0));
        ZTGetCaptureServices().PostDriverMessage(text);
        return DREVIK_ERR_LENGTH;
    }
    // The record moves in pieces that stay in the cache from the driver's copy to their widening into
    // points, so the samples cross memory once. A piece is whole SuperRes groups; only the last
    // piece may end in a short group.
    const uint32_t factor = m_active->GetSuperResFactor();
    const int64_t f = std::max<uint32_t>(factor, 1);
    const int64_t piece = std::max<int64_t>(kTransferPieceSamples / f * f, f);
    const ZTRawFormat format{static_cast<uint32_t>(bytesPerSample), m_active->GetSampleOffset()};
    if (!format.IsValid())
        return DREVIK_ERR_ARGUMENT;
    auto* points = static_cast<int32_t*>(destination);
    const ZTPointWrite write = length / f >= kPastCachePoints ? ZTPointWrite::PastCache : ZTPointWrite::Cached;
    // Another fetch of this channel holding the block (the decimated overview's, say) would keep a
    // zoom window waiting for whole pieces of the deep record: this read stages in a block of its
    // own instead.
    std::unique_lock use(*s.use, std::try_to_lock);
    std::unique_ptr<uint8_t[]> own;
    void* block = s.block;
    if (!use.owns_lock()) {
        own.reset(new (std::nothrow) uint8_t[s.bytes]);
        if (!own)
            return DREVIK_ERR_MEMORY;
        block = own.get();
    }
    // Samples [from, to) of the record through the staging slot at `slot`, which holds `room` samples.
    // A piece the driver's window does not let into the slot whole comes in shorter pieces, whole
    // SuperRes groups each.
    auto readSpan = [&](int64_t from, int64_t to, uint8_t* slot, int64_t room) -> int32_t {
        for (int64_t done = from; done < to;) {
            int64_t n = std::min(piece, to - done);
            const int64_t offset = ReadSamples(channel, SaturatingAdd(first, done), &n, record, slot, room,
                                               n < f ? 1 : f);
            if (offset < 0)
                return static_cast<int32_t>(offset);
            ZTConvertSamples(slot + offset, format, n, factor, points + done / f, write);
            done += n;
        }
        return DREVIK_OK;
    };
    auto* base = static_cast<uint8_t*>(block);
    if (length < kSplitRecordSamples)
        return readSpan(0, length, base, capacity);
    // One core that both copies the samples and widens them leaves the memory idle much of the
    // time: a long record is read in two halves at once, each through its own half of the block
    // (the block holds the whole record, so each half holds far more than a piece).
    const int64_t half = length / 2 / piece * piece;
    const int64_t split = capacity / 2;
    int32_t secondResult = DREVIK_OK;
    std::thread second;
    try {
        second = std::thread([&] {
            secondResult = readSpan(half, length, base + split * bytesPerSample, capacity - split);
        });
    } catch (const std::system_error&) {
        return readSpan(0, length, base, capacity);
    }
    const int32_t firstResult = readSpan(0, half, base, split);
    second.join();
    return firstResult < 0 ? firstResult : secondResult;
}

// ---- windows -----------------------------------------------------------------------------------

void IDirectZentravControl::ComputeCommonWindow()
{
    const uint32_t records = m_active->GetRecordCount();
    if (records < 2 && m_deepMemory.load())
        return;
    const int64_t segment = m_active->GetSegmentSize();
    const int64_t depth = m_active->GetPostTriggerSize();
    int64_t pre = segment - depth;
    int64_t end = depth;
    const int64_t wanted = SaturatingAdd(segment, m_transferMargin);
    for (uint32_t r = 1; r <= records; ++r) {
        DrevikTransferResult answer{};
        const int32_t rc = QueryWindow(1, r, -(segment - depth), wanted, answer);
        if (rc < 0) {
            ReportDriverError(rc);
            m_continuous.store(false);
            continue;
        }
        pre = std::min(pre, -answer.actualFirst);
        end = std::min(end, SaturatingAdd(answer.actualFirst, answer.actualLength));
    }
    SetCommonWindow(pre + end, pre);
}

void IDirectZentravControl::GetRecordWindow(uint32_t channel, uint32_t record)
{
    if (m_active->GetRecordCount() != 1 || !m_deepMemory.load())
        return;
    const int64_t segment = m_active->GetSegmentSize();
    const int64_t depth = m_active->GetPostTriggerSize();
    DrevikTransferResult answer{};
    const int32_t rc = QueryWindow(channel, record, -(segment - depth), SaturatingAdd(segment, m_transferMargin), answer);
    if (rc < 0) {
        ReportDriverError(rc);
        m_continuous.store(false);
        return;
    }
    SetCommonWindow(answer.actualLength, -answer.actualFirst);
}

int32_t IDirectZentravControl::ClampFetchWindow(int64_t& first, int64_t& length, uint32_t& firstRecord,
                                                uint32_t& count) const
{
    const int64_t in[] = {first, length, firstRecord, count};
    auto empty = [&] {
        first = length = 0;
        firstRecord = 0;
        count = 1;
        return DREVIK_ERR_LENGTH;
    };
    const int64_t common = m_commonLength.load();
    const int64_t pre = m_commonPreTrigger.load();
    if (common <= 0)
        return empty();
    const uint32_t records = std::max<uint32_t>(m_active->GetRecordCount(), 1);
    firstRecord = std::clamp<uint32_t>(firstRecord, 1, records);
    const int64_t lastRecord = std::min<int64_t>(int64_t{firstRecord} + count - 1, records);
    count = static_cast<uint32_t>(std::max<int64_t>(lastRecord - firstRecord + 1, 0));
    const int64_t f = std::max<uint32_t>(m_active->GetSuperResFactor(), 1);
    const int64_t windowEnd = common - f - pre;
    first = std::min(std::max(first, -pre), windowEnd);
    const int64_t end = std::min(windowEnd, SaturatingAdd(first, length - f));
    if (end <= first) // nothing left, or less than one point
        return empty();
    length = (end - first + f) / f;
    first = first / f;
    const int64_t out[] = {first, length, firstRecord, count};
    return std::equal(std::begin(in), std::end(in), std::begin(out)) ? 0 : 1;
}

// ---- transfers ---------------------------------------------------------------------------------

int32_t IDirectZentravControl::TransferRecords(uint32_t channel, int32_t* destination, int64_t firstPoint,
                                               int64_t points, uint32_t count, uint32_t firstRecord, int64_t capacity)
{
    if (!IsChannelActive(channel, m_active->GetMode()))
        return DREVIK_OK;
    if (points < 0 || __int128(points) * count > capacity)
        return DREVIK_ERR_LENGTH;
    const int64_t f = std::max<uint32_t>(m_active->GetSuperResFactor(), 1);
    for (uint32_t k = 0; k < count; ++k) {
        if (m_requestFlags.load() & kRequestAbort)
            return DREVIK_ERR_BUSY;
        const int32_t rc = GetData(channel, firstPoint * f, points * f, firstRecord + k, destination + points * k);
        if (rc < 0)
            return rc;
    }
    return DREVIK_OK;
}

int32_t IDirectZentravControl::TransferDecimated(uint32_t channel, int32_t* destination, uint32_t record, int64_t step,
                                                 uint32_t method, int64_t capacity)
{
    if (!IsChannelActive(channel, m_active->GetMode()))
        return DREVIK_OK;
    if (method > 1 || !destination || channel < 1 || channel > m_staging.entries.size())
        return DREVIK_ERR_ARGUMENT;
    const StagingBlock& s = m_staging.entries[channel - 1];
    if (!s.block)
        return DREVIK_ERR_MEMORY;
    const int64_t common = m_commonLength.load();
    const int64_t pre = m_commonPreTrigger.load();
    const uint32_t bytesPerSample = std::max<uint32_t>(m_bytesPerSample.load(), 1);
    const ZTRawFormat format{bytesPerSample, m_active->GetSampleOffset()};
    if (!format.IsValid())
        return DREVIK_ERR_ARGUMENT;
    ZTDecimator decimator(format, step, method, std::max<int64_t>(common, 0));
    if (decimator.OutputValues() > capacity)
        return DREVIK_ERR_LENGTH;

    IZTCaptureServices& services = ZTGetCaptureServices();
    const int64_t pieceBytes = std::min<int64_t>(static_cast<int64_t>(s.bytes), services.GetTransferPieceSize());
    // A tiny piece size still moves one sample per piece.
    const int64_t piece = std::max<int64_t>((pieceBytes - kPieceSpare) / bytesPerSample, 1);
    const int64_t pieces = common > 0 ? (common + piece - 1) / piece : 0;
    const int64_t boardMemory = GetMemorySize() / std::max<uint32_t>(m_active->GetModeChannelCount(), 1);
    const uint32_t abortDelay = services.GetAbortDelayMs();

    {
        zt::win::CriticalSectionLock lk(m_requestLock);
        // Reset first, so that a window of the previous operation never shows this one's values.
        ResetAbortDialog();
        m_abortDialog->ClearOptionBits(ZTAbortDialog::kDoNotAskThisAcquisition);
        m_abortDialog->SetTotalTime(ZTAbortDialog::kTotalPercent, 0);
    }
    const uint64_t t0 = services.TickCount();
    bool due = false;
    int32_t status = DREVIK_OK;
    int64_t done = 0;
    for (int64_t k = 0; done < common; ++k) {
        if (k > 0 && !due) {
            const uint64_t elapsed = services.TickCount() - t0;
            due = __int128(pieces - k) * __int128(elapsed) > __int128(abortDelay);
        }
        if (due)
            UpdateAbortProgress(static_cast<int32_t>(__int128(done) * 10000 / common));
        if (m_requestFlags.load() & kRequestAbort) {
            status = DREVIK_ERR_BUSY;
            break;
        }
        int64_t first = done - pre;
        if (boardMemory > 0)
            first %= boardMemory;
        int64_t n = std::min(piece, common - done);
        std::lock_guard use(*s.use);
        const int64_t offset = ReadSamples(channel, first, &n, record, s.block,
                                           static_cast<int64_t>(s.bytes) / bytesPerSample);
        if (offset < 0) {
            status = static_cast<int32_t>(offset);
            break;
        }
        if (!decimator.Feed(static_cast<const uint8_t*>(s.block) + offset, n, destination, &m_requestFlags,
                            kRequestAbort)) {
            status = DREVIK_ERR_BUSY;
            break;
        }
        done += n;
    }
    CloseAbortDialog();
    m_lastProgress.store(0);
    return status;
}

void IDirectZentravControl::UpdateAbortProgress(int32_t valueTimes100)
{
    const int32_t p = valueTimes100 / 100;
    bool show = false;
    uint32_t generation = 0;
    {
        zt::win::CriticalSectionLock lk(m_requestLock);
        // The operator already answered for this operation: neither ask again nor overrule a
        // Continue with the default action picked in the same dialog.
        if (m_abortAnswered)
            return;
        const uint32_t options = m_abortDialog->GetOptions();
        if (options & (ZTAbortDialog::kDoNotAskThisAcquisition | ZTAbortDialog::kDoNotAskThisMode)) {
            if (m_abortDialog->GetAlwaysAbort())
                m_requestFlags.fetch_or(kRequestAbort);
            return;
        }
        if (m_abortDialogUp.load()) {
            if (p > m_lastProgress.load() + 2) {
                m_abortDialog->SetElapsedTime(p);
                m_lastProgress.store(p);
            }
            return;
        }
        if (m_abortDialog->SetElapsedTime(p)) {
            m_lastProgress.store(p);
            m_abortDialogUp.store(true);
            generation = m_abortGeneration.load();
            show = true;
        }
    }
    // Posted outside the request lock: the window's thread takes it when the dialog comes up and
    // closes. With no window to show it in, the dialog is not up.
    if (show && !ZTGetCaptureServices().PostShowAbortDialog(*this, generation)) {
        zt::win::CriticalSectionLock lk(m_requestLock);
        if (generation == m_abortGeneration.load())
            m_abortDialogUp.store(false);
    }
}

namespace {
// Generations are unique across controls, so that a request for a control that went can never
// match one that took its place.
std::atomic<uint32_t> g_abortGenerations{0};
} // namespace

uint32_t IDirectZentravControl::ResetAbortDialog()
{
    zt::win::CriticalSectionLock lk(m_requestLock);
    if (m_abortDialog->GetState() == ZTAbortDialog::kStateShowing)
        if (IZTAbortDialogPresenter* p = m_abortDialog->GetPresenter())
            p->PostClose();
    m_abortDialog->SetPresenter(nullptr);
    m_abortDialog->SetState(ZTAbortDialog::kStateReset);
    m_abortDialogUp.store(false);
    m_abortAnswered = false;
    const uint32_t generation = g_abortGenerations.fetch_add(1) + 1;
    m_abortGeneration.store(generation);
    return generation;
}

bool IDirectZentravControl::BeginAbortDialog(uint32_t generation, IZTAbortDialogPresenter* presenter)
{
    zt::win::CriticalSectionLock lk(m_requestLock);
    if (generation != m_abortGeneration.load() || m_abortDialog->GetState() != ZTAbortDialog::kStateReset)
        return false;
    m_abortDialog->SetState(ZTAbortDialog::kStateShowing);
    m_abortDialog->SetPresenter(presenter);
    return true;
}

void IDirectZentravControl::DetachAbortDialogPresenter(IZTAbortDialogPresenter* presenter)
{
    zt::win::CriticalSectionLock lk(m_requestLock);
    if (m_abortDialog->GetPresenter() == presenter)
        m_abortDialog->SetPresenter(nullptr);
}

void IDirectZentravControl::OnAbortDialogClosed(bool abortChosen, uint32_t options, uint8_t alwaysAbort,
                                                uint32_t generation)
{
    IZTCaptureServices& services = ZTGetCaptureServices();
    zt::win::CriticalSectionLock lk(m_requestLock);
    const bool current = generation == m_abortGeneration.load();
    if (abortChosen) {
        // Continuous capture ends whichever capture the answer meets; only the operation it was
        // asked for is aborted.
        m_continuous.store(false);
        if (current)
            m_requestFlags.fetch_or(kRequestAbort);
    }
    m_abortDialog->SetAlwaysAbort(alwaysAbort);
    services.SetNoDialog((options & ZTAbortDialog::kDoNotAskThisMode) != 0);
    services.SetAlwaysAbort(alwaysAbort != 0);
    if (!current) {
        // "Not for this acquisition" meant the operation that is over; the lasting answer holds.
        const uint32_t keep = m_abortDialog->GetOptions() & ZTAbortDialog::kDoNotAskThisAcquisition;
        m_abortDialog->SetOptions(keep | (options & ZTAbortDialog::kDoNotAskThisMode));
        return;
    }
    m_abortDialog->SetOptions(options);
    m_abortDialog->SetPresenter(nullptr);
    m_abortDialog->SetState(ZTAbortDialog::kStateCloseAtOnce);
    m_abortDialogUp.store(false);
    m_abortAnswered = true;
}

// ---- time stamps and extents -------------------------------------------------------------------

uint32_t IDirectZentravControl::GetTimeStampCount() const
{
    return m_timeStampsPresent.load() ? m_active->GetRecordCount() : 0;
}

int32_t IDirectZentravControl::ReadTimeStamps(uint32_t count, void* destination)
{
    if (!m_timeStampsPresent.load())
        return DREVIK_OK;
    if (count != m_active->GetRecordCount() || !destination)
        return DREVIK_ERR_LENGTH;
    DrevikTransferResult answer{};
    const int64_t rc = ReadFromBoard(1, 1, count, 1, destination, true, &answer);
    if (rc < 0 || answer.actualLength > int64_t{count}) {
        m_timeStampsPresent.store(false);
        return rc < 0 ? static_cast<int32_t>(rc) : DREVIK_ERR_LENGTH;
    }
    return DREVIK_OK;
}

int32_t IDirectZentravControl::GetRecordExtents(uint32_t channel, int64_t& first, int64_t& end)
{
    first = std::numeric_limits<int64_t>::min();
    end = std::numeric_limits<int64_t>::max();
    const int64_t pre = m_commonPreTrigger.load();
    const int64_t length = SaturatingAdd(m_commonLength.load(), m_transferMargin);
    const uint32_t records = m_active->GetRecordCount();
    for (uint32_t r = 1; r <= records; ++r) {
        DrevikTransferResult answer{};
        const int32_t rc = QueryWindow(channel, r, -pre, length, answer);
        if (rc < 0)
            return rc;
        first = std::max(first, answer.actualFirst);
        end = std::min(end, SaturatingAdd(answer.actualFirst, answer.actualLength));
    }
    first = std::max(first, -pre);
    return DREVIK_OK;
}
