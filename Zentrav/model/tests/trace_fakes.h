/*
 * Lets a test drive a trace without hardware or a window: the test sets plain public fields, the
 * overrides hand them to the trace, and calls coming back from it are counted or recorded for the
 * test to check. Sample queries share one calculation that turns a record number into a stretch of
 * the code vector. The channel's mutex plays the buffer lock, and the range can be pointed at that
 * same mutex to see whether it is held. The pointers between these objects own nothing, so the
 * test must keep the targets alive.
 */
#pragma once
// Fakes of the channel, display and system a trace talks to, over a small in-memory record set.
#include "model/ZTTrace.h"
#include "model/engunits.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <shared_mutex>
#include <vector>

class FakeTraceRange : public IZTTraceRange {
public:
    bool hasTrigger = true;
    double trigger = 0.0;
    double timeStamp = 0.0;
    std::vector<double> intervals; // "TimeInterval" of index i at i - 1
    int uncheckAll = 0;

    bool GetTriggerPosition(double* seconds) override
    {
        NoteLock();
        *seconds = trigger;
        return hasTrigger;
    }
    bool GetParameterValue(int32_t index, const std::string& name, double* value) override
    {
        NoteLock();
        if (name == "TimeStamp" && index == 1) {
            *value = timeStamp;
            return true;
        }
        // Indexes count from 1: with three intervals, 1 to 3 read elements 0 to 2, while 0 and 4
        // fall through to false and leave the value untouched.
        if (name == "TimeInterval" && index >= 1 && index <= static_cast<int32_t>(intervals.size())) {
            *value = intervals[static_cast<size_t>(index - 1)];
            return true;
        }
        return false;
    }
    // When set, every call made while nobody holds this lock is counted.
    std::shared_timed_mutex* bufferLock = nullptr;
    int unlockedCalls = 0;
    void CheckAll(bool check) override
    {
        NoteLock();
        uncheckAll += check ? 0 : 1;
    }

private:
    // An exclusive try_lock fails while a reader or a writer holds the mutex, so success here
    // means the caller came in without the lock. It is released at once, and a null bufferLock
    // turns the check off.
    void NoteLock()
    {
        if (bufferLock && bufferLock->try_lock()) {
            bufferLock->unlock();
            ++unlockedCalls;
        }
    }
};

class FakeTraceChannel : public IZTTraceChannel {
public:
    ZTTraceDataInfo info;
    // For a single record Span goes by info and does not compare it with this size, so the two
    // have to change together.
    std::vector<int32_t> codes; // values-per-point x samples x records
    ZTTraceBufferScale bufferScale{-1.0, 1.0, 1.0, 1000.0};
    bool hasScale = true;
    bool active = true;
    bool boardFed = true;
    bool deepMemory = false;
    bool decimated = false;
    int32_t deepRecords = 1;
    int32_t currentRecord = 0;
    int signalUpdates = 0;
    std::string units = "V";
    mutable std::shared_timed_mutex mutex;

    int32_t GetObjectKind() const override { return 10; }
    bool IsActive() const override { return active; }
    bool IsBoardFed() const override { return boardFed; }
    bool IsDeepMemory() const override { return deepMemory; }
    int32_t GetDeepMemoryRecordCount() const override { return deepRecords; }
    bool IsDecimated() const override { return decimated; }
    void SignalUpdate() override { ++signalUpdates; }
    bool LockShared(uint32_t timeoutMs) override
    {
        return mutex.try_lock_shared_for(std::chrono::milliseconds(timeoutMs));
    }
    void UnlockShared() override { mutex.unlock_shared(); }
    ZTTraceDataInfo GetInfo() const override { return info; }

    // The span of a record as the channel addresses it (record -1: everything).
    bool Span(int record, int64_t* begin, int64_t* length) const
    {
        // Counted in stored values, not samples: 1000 samples of 2 values make a span of 2000, so
        // the indexes given to the queries count values too.
        const int64_t spr = info.samplesPerRecord * info.valuesPerPoint;
        if (spr <= 0 || record < -1 || codes.empty())
            return false;
        // A record past the end falls back to the last one: with 2 records of 8 values, record 5
        // becomes 1 and begins at 8.
        if (record == -1) {
            *begin = 0;
            *length = static_cast<int64_t>(codes.size());
        } else {
            *begin = std::min<int64_t>(record, info.recordCount - 1) * spr;
            *length = spr;
        }
        return true;
    }
    bool GetMinMax(int record, int64_t first, int64_t last, int32_t* min, int32_t* max) override
    {
        int64_t b = 0, n = 0;
        if (!Span(record, &b, &n))
            return false;
        // Both ends are inclusive and relative to the span. Clamping them separately makes a
        // window wholly outside the record read its nearest end value, so only reversed ends can
        // fail below.
        first = std::clamp<int64_t>(first, 0, n - 1);
        last = std::clamp<int64_t>(last, 0, n - 1);
        if (last < first)
            return false;
        ZTBlockMinMax(codes.data() + b + first, last - first + 1, min, max);
        return true;
    }
    bool GetMean(int record, int64_t first, int64_t last, int32_t* mean) override
    {
        int64_t b = 0, n = 0;
        if (!Span(record, &b, &n))
            return false;
        first = std::clamp<int64_t>(first, 0, n - 1);
        last = std::clamp<int64_t>(last, 0, n - 1);
        if (last < first)
            return false;
        *mean = ZTBlockMean(codes.data() + b + first, last - first + 1);
        return true;
    }
    int32_t GetSample(int record, int64_t index) override
    {
        int64_t b = 0, n = 0;
        if (!Span(record, &b, &n))
            return 0;
        return codes[b + std::clamp<int64_t>(index, 0, n - 1)];
    }
    int32_t GetCurrentRecord() const override { return currentRecord; }
    void SetCurrentRecord(int32_t record) override { currentRecord = record; }
    int32_t GetLastRecordIndex() const override { return 0; }
    std::string GetUnits() const override { return units; }
    bool GetBufferScale(ZTTraceBufferScale* out) const override
    {
        *out = bufferScale;
        return hasScale;
    }
    int64_t SampleToValue(int32_t code) const override
    {
        // A range of 2000 gives 1,000,000 here, which over a resolution of 1000 comes to 1000 per
        // code when there is no offset.
        const int64_t r = static_cast<int64_t>(info.dataInputRange * 500.0);
        const int64_t v = MulDivSub64(code, r, static_cast<int64_t>(info.dcOffset) * 1000, info.resolution);
        return RoundToInt64(static_cast<double>(v) * info.unitFactor);
    }
    bool HasTimeStampCounter() const override { return timeStampCounter; }
    int32_t GetDataCurrentRecord() const override { return dataRecord; }
    void PutDataCurrentRecord(int32_t record) override
    {
        dataRecord = record;
        dataRecordsVisited.push_back(record);
    }
    // The fake range (owned by the test) answers only for the cookie it was set up with.
    std::shared_ptr<IZTTraceRange> GetRange(intptr_t cookie) const override
    {
        if (!range || cookie != rangeCookie)
            return nullptr;
        // The aliasing constructor with an empty owner gives a non-null pointer that counts no
        // references and deletes nothing, so the trace can drop it while the test's own range
        // lives on.
        return std::shared_ptr<IZTTraceRange>(std::shared_ptr<void>(), range);
    }
    IZTTraceRange* range = nullptr;
    intptr_t rangeCookie = -1;
    bool timeStampCounter = false;
    int32_t dataRecord = 0;
    std::vector<int32_t> dataRecordsVisited;
};

class FakeTraceSystem : public IZTTraceSystem {
public:
    // Shows less hides, so it returns to 0 when they balance; calls also reveals redundant
    // requests that would cancel out here.
    int shown = 0;
    int calls = 0;
    void SetHardwareTraceShown(bool on) override
    {
        shown += on ? 1 : -1;
        ++calls;
    }
};

class FakeTraceDisplay : public IZTTraceDisplay {
public:
    bool window = true;
    int divisions = 10;
    int height = 1000;
    int width = 500;
    double leftTime = 0.0;
    double span = 1.0;
    FakeTraceSystem* system = nullptr;
    uint32_t textColor = 0xFFFFFF;
    const zt::gdi::Font* labelFont = nullptr;
    std::vector<ZTTrace*> traces;
    int redraws = 0, invalidates = 0, leftBars = 0, scrollBars = 0, timeRanges = 0, positionPages = 0,
        stylePages = 0;

    bool HasWindow() const override { return window; }
    int GetDivisions() const override { return divisions; }
    int GetPlotHeight() const override { return height; }
    int GetPlotWidth() const override { return width; }
    double GetLeftTime() const override { return leftTime; }
    double GetTimeSpan() const override { return span; }
    uint32_t GetTextColor() const override { return textColor; }
    const zt::gdi::Font* GetLabelFont() const override { return labelFont; }
    std::vector<ZTTrace*> GetTraces() const override { return traces; }
    void RedrawNow() override { ++redraws; }
    void Invalidate() override { ++invalidates; }
    void InvalidateLeftBar() override { ++leftBars; }
    void UpdateVertScrollBar() override { ++scrollBars; }
    void UpdateTimeRange() override { ++timeRanges; }
    IZTTraceSystem* GetSystem() const override { return system; }
    // The display's own address serves as the cookie, so live displays differ and the fake channel
    // answers only once its rangeCookie has been set to it.
    intptr_t GetRangeCookie() const override { return reinterpret_cast<intptr_t>(this); }
    void UpdatePositionPage(const IZTTraceChannel*) override { ++positionPages; }
    void UpdateTraceStylesPage() override { ++stylePages; }
};
