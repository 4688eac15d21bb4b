#pragma once
// The buffer of a sub-range channel: cuts from each acquisition of its source the part of the
// source's current record between a start and an end point and publishes it as a one-record buffer
// whose time axis is that of the samples it holds. Each point is found by a ZTSubRangeCondition
// through an analysis range on the source's data object (reference point, then the n-th crossing,
// top or bottom from it, plus an offset in samples).
//
// The two condition records are shared with the owning channel (and through it with the sub-range
// page and the channel's settings). They change only under this buffer's exclusive lock, through
// SetConditions; the worker copies them under the same lock at every computation.
//
// Lock order of a computation: this buffer exclusive, the source shared, the class mutex (one
// point search at a time over all sub-range buffers), the source data object's own lock.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/ZTProducerConsumer.h"
#include "model/ZTSubRangeCondition.h"

class ZTSubBuffer : public ZTPCBuffer {
public:
    // Keeps the source alive for as long as the buffer lives; the conditions are shared, not
    // copied. Computes once from what the source holds; the worker starts once the buffer is
    // shared-owned (IDirectVornBuffer::Create).
    ZTSubBuffer(std::shared_ptr<IDirectVornBuffer> source, std::shared_ptr<ZTSubRangeCondition> start,
                std::shared_ptr<ZTSubRangeCondition> end);
    ~ZTSubBuffer() override;

    // Writes both conditions under the exclusive lock (re-entrant: a caller that holds it may call
    // this inside), then makes the worker compute again without waiting for new source data.
    // False, writing nothing, when the lock cannot be had within timeoutMs or the buffer quits.
    bool SetConditions(const ZTSubRangeCondition& start, const ZTSubRangeCondition& end,
                       uint32_t timeoutMs = zt::win::INFINITE);
    // Copies of the two conditions, read under the shared lock; false when it cannot be had.
    bool GetConditions(ZTSubRangeCondition* start, ZTSubRangeCondition* end);

    IDirectZentravBuffer* GetSource() const { return m_source; }
    // Index within the source record of the first sample of the last cut.
    int64_t GetStartIndex();

protected:
    friend class IDirectVornBuffer; // Create calls OnCreated

    void OnCreated() override;
    bool Compute() override;
    bool Publish() override;
    bool CheckSources() override;
    bool ConfigureResult() override;

private:
    // The result holds no samples: size 0 in the information block and in the data object.
    void EmptyResult();
    // The time (picoseconds from the trigger) of the point a condition names; false when the
    // source's range has no such point.
    bool FindPointTime(IRange* range, const ZTSubRangeCondition& condition, int64_t interval, int64_t* timePs);

    std::shared_ptr<IDirectVornBuffer> m_sourceOwner;
    IDirectZentravBuffer* m_source = nullptr;
    std::shared_ptr<ZTSubRangeCondition> m_startCondition;
    std::shared_ptr<ZTSubRangeCondition> m_endCondition;

    // The worker's, under the exclusive lock.
    ZTSubRangeCondition m_start;
    ZTSubRangeCondition m_end;
    int64_t m_startIndex = 0;
    ZTBufferInfo m_sourceInfo;  // the source's block, read under its shared lock
    int32_t m_sourceRecord = 0; // the source's current record, which its ranges work on
    intptr_t m_rangeCookie = 0; // the owning channel's current record, 0 without a channel
    // Counts the edits of the conditions; a publish whose computation used an older count leaves
    // the result to be computed again.
    std::atomic<uint64_t> m_conditionsEdit{0};
    uint64_t m_computedEdit = 0;
};
