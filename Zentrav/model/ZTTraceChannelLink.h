#pragma once
// The trace's view of a real channel: its cached buffer description, its sample access under the
// buffer's shared lock, its records and the scaling of its data object.
#include "model/ZTTrace.h"

class ZTChannel;

class ZTTraceChannelLink : public IZTTraceChannel {
public:
    explicit ZTTraceChannelLink(ZTChannel* channel) : m_channel(channel) {}

    ZTChannel* GetChannel() const { return m_channel; }

    int32_t GetObjectKind() const override;
    bool IsActive() const override;
    bool IsBoardFed() const override;
    bool IsDeepMemory() const override;
    int32_t GetDeepMemoryRecordCount() const override;
    bool IsDecimated() const override;
    void SignalUpdate() override;
    IDirectVornBuffer* GetRefreshBuffer() const override;
    // Waits at most timeoutMs for the buffer; once it is held, the channel refreshes its cached
    // description under the same shared lock.
    bool LockShared(uint32_t timeoutMs) override;
    void UnlockShared() override;
    ZTTraceDataInfo GetInfo() const override;
    bool GetMinMax(int record, int64_t first, int64_t last, int32_t* min, int32_t* max) override;
    int GetColumnsMinMax(int record, const int64_t* bounds, int columns, int32_t* min, int32_t* max) override;
    bool GetMean(int record, int64_t first, int64_t last, int32_t* mean) override;
    int32_t GetSample(int record, int64_t index) override;
    int32_t GetCurrentRecord() const override;
    void SetCurrentRecord(int32_t record) override;
    int32_t GetLastRecordIndex() const override;
    std::string GetUnits() const override;
    // Read under the buffer's shared lock: a fetch writes these while it holds the buffer. While
    // a fetch keeps the buffer past the wait, the scale last read stands in (false before any).
    bool GetBufferScale(ZTTraceBufferScale* out) const override;
    int64_t SampleToValue(int32_t code) const override;
    bool HasTimeStampCounter() const override;
    int32_t GetDataCurrentRecord() const override;
    void PutDataCurrentRecord(int32_t record) override;
    std::shared_ptr<IZTTraceRange> GetRange(intptr_t cookie) const override;
    int GetChannelNumber() const override;
    std::string GetChannelName() const override;
    uint32_t GetTraceColor() const override;
    void SetTraceColor(uint32_t color) override;
    uint32_t GetPrintColor() const override;
    void SetPrintColor(uint32_t color) override;
    void RestoreStandardNumber() override;

private:
    ZTChannel* m_channel;
    // The scale last read (GUI thread).
    mutable ZTTraceBufferScale m_lastScale;
    mutable bool m_hasScale = false;
};
