#pragma once
// The buffer of an averaged channel: from one source buffer it averages (or co-adds) a window of
// samples over several acquisitions, or over the records of one multiple-record acquisition, and
// publishes the means or sums as 32-bit codes in its own data object.
//
// Modes, from the settings in force:
// - running average (Running, method 0): a ring of the last NumAcq acquisitions' windows and their
//   running total; every acquisition publishes the mean of the last min(acquisitions, NumAcq);
// - running co-add (Running, method 1): the windows added up and published after every
//   acquisition with a growing scale, starting anew after NumAcq acquisitions;
// - block average (not Running): every record of NumAcq acquisitions summed position by position,
//   published once the NumAcq-th is in, then started anew;
// - multiple-record average (AvgOnMulRec): the first NumAcq records of each acquisition.
//
// Sums are 64-bit; a published mean truncates toward zero and a published sum saturates at
// +-2147483647. One average adds a source acquisition (its produced sequence) at most once, so
// cycles without new source data never count the same capture again.
//
// Locks: Compute and Publish hold this buffer's exclusive lock, then the source's shared lock;
// the restart preparation of every average buffer runs under the class mutex, one at a time. The
// settings page reads and writes the requested settings under the exclusive lock.
#include "engine/ZTProducerConsumer.h"
#include "model/ZTControlVertAvgInfo.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

class ZTAvgBuffer : public ZTPCBuffer {
public:
    // Shows the source's window at once (an average of the one acquisition at hand, across its
    // records when the settings average records), then takes `settings` as the request that the
    // worker applies with its first cycle.
    ZTAvgBuffer(std::shared_ptr<IDirectVornBuffer> source, const ZTControlVertAvgInfo& settings);
    ~ZTAvgBuffer() override;

    // The requested settings, under the exclusive lock (re-entrant for a caller that holds it).
    // False, nothing read or written, once the buffer is quitting. A change applies with the next
    // acquisition; one that leaves the window, the block size and the ring alone keeps a running
    // average's ring.
    bool GetRequested(ZTControlVertAvgInfo& settings);
    bool SetRequested(const ZTControlVertAvgInfo& settings);

    // Discards the average: the next cycle starts anew with the source data at hand, without
    // waiting for a new acquisition.
    void RequestRestart();
    // A restart is asked for and the worker has not begun it yet.
    bool IsRestartPending() const { return m_restartPending.load(); }

    IDirectVornBuffer* GetSource() const { return m_sourceOwner.get(); }

    // Largest magnitude of a published code.
    static constexpr int64_t kCodeLimit = 2147483647;
    // The published means of n sums of at most h 32-bit codes each (h >= 1): each sum divided by h,
    // truncated toward zero and clamped to +-kCodeLimit.
    static void MeanCodes(const int64_t* sums, int32_t* out, int64_t n, int64_t h);

protected:
    friend class IDirectVornBuffer; // Create calls OnCreated
    // Leaves the worker for the first request or update.
    void OnCreated() override;

    bool Compute() override;
    bool Publish() override;
    // The source format test: false, with a full reset pending, when the source's range, sample
    // interval, coupling or record count changed or its record no longer holds the window.
    bool CheckSources() override;
    bool ConfigureResult() override;

private:
    // The request clamped to a source: window inside the record, record number among its records,
    // at least one acquisition (at most the records when averaging across them).
    static ZTControlVertAvgInfo ClampToSource(const ZTControlVertAvgInfo& request, const ZTBufferInfo& source);
    bool PrepareAccumulation(const ZTBufferInfo& source);
    // Sizes the blocks for `settings`; `keep` asks to keep a running ring as it is when its size
    // and count are unchanged. *cleared tells whether the sums start again from nothing.
    bool AllocateBlocks(const ZTControlVertAvgInfo& settings, const ZTBufferInfo& source, bool keep, bool* cleared);
    // The oldest block moved to the front, zeroed when asked; it receives this acquisition.
    void* NextBlock(bool zero);
    bool Accumulate(const ZTBufferInfo& source, int64_t sequence);
    void ReleaseBlocks();
    bool RingMode() const { return m_ring; }

    std::shared_ptr<IDirectVornBuffer> m_sourceOwner; // keeps the source while this buffer reads it

    // Under the exclusive lock.
    ZTControlVertAvgInfo m_requestedAvg; // asked for (the page's)
    ZTControlVertAvgInfo m_activeAvg;    // in force since the last restart, clamped to the source
    ZTControlVertAvgInfo m_appliedAvg;   // the request as last applied, before clamping
    int32_t m_accumulated = 0;           // acquisitions (records) in the sums
    int64_t m_windowOffset = 0;          // samples from the window start to the trigger
    int64_t m_blockLength = 0;           // cells per block
    uint32_t m_recordCount = 0;          // records per block
    std::atomic<bool> m_restartPending{true};
    std::atomic<bool> m_resetPending{false};
    ZTBufferInfo m_sourceInfo;
    // Committed pages. Running average: a ring of one acquisition's window each (int32 cells; int64
    // when each holds a sum of records), newest first, and m_total, their sum. Otherwise one block
    // of int64 sums.
    std::deque<void*> m_blocks;
    int64_t* m_total = nullptr;
    bool m_ring = false;
    size_t m_cellBytes = 0;
    std::optional<int64_t> m_accumulatedSequence; // the source sequence last added to the sums
};
