#pragma once
// Snapshot of one board system's configuration: the driver's system information, acquisition
// block, one block per channel and per trigger engine, and the settings only the program keeps
// (invert flags, SuperRes factor, trigger time-out, time-stamp clock).
//
// Every operation, getters included, takes the snapshot's recursive mutex. Operations that involve
// two snapshots (CopyFrom, Equals) take both mutexes in address order, so that two threads working
// on the same pair in opposite directions cannot deadlock.
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "drevik.h"
#include "win/sync.h"

// Thrown by the constructors when the block arrays cannot be reserved.
class ZTBoardConfigAllocError : public std::runtime_error {
public:
    ZTBoardConfigAllocError() : std::runtime_error("the board configuration's block arrays cannot be reserved") {}
};

class ZTBoardConfig {
public:
    explicit ZTBoardConfig(const DrevikSystemInfo& info);
    ZTBoardConfig(const ZTBoardConfig& other);
    ZTBoardConfig& operator=(const ZTBoardConfig&) = delete;
    ~ZTBoardConfig();

    ZTBoardConfig& CopyFrom(const ZTBoardConfig& other);
    bool Equals(const ZTBoardConfig& other) const;
    // this := source, but only while this still equals `expected`, all in one hold of the three
    // snapshots; false (nothing copied) when this has changed.
    bool CopyFromIfEquals(const ZTBoardConfig& source, const ZTBoardConfig& expected);
    bool NotEquals(const ZTBoardConfig& other) const { return !Equals(other); }

    // Reads the acquisition block (defaults when that fails), sets depth and pre-trigger room
    // for the board type, applies the 10 ms time-out and writes the block back.
    void InitAcquisition(uint32_t handle, bool enablePreTrigger);
    // Reads acquisition, channel and trigger blocks and the time-stamp clock; false at the first
    // failing read, with what was read so far kept.
    // False at the first read that fails, with the driver's status in `status` when given.
    bool ReadFromDriver(uint32_t handle, int32_t* status = nullptr);

    // Depth, pre-trigger and time-out rules.
    void SetPostTriggerSize(int64_t depth);
    void SetPreTriggerSize(int64_t samples, bool enable);
    int64_t GetPreTriggerSize() const; // segment size - depth
    void SetTriggerTimeout(uint32_t microseconds);
    double GetSampleIntervalNs() const;

    // Locked setters.
    void SetRecordCount(uint32_t count);
    bool SetChannelDcOffset(uint32_t channel, int32_t offset); // channel from 1
    bool SetChannelInvert(uint32_t index, uint32_t invert);    // index from 0
    void SetSuperResFactor(uint32_t factor);                   // below 2 stores 1
    void SetMode(uint32_t mode);
    void SetSampleRate(int64_t hz);
    void SetExternalClock(bool on); // stored as 0 or 1
    void SetExtClockDivider(uint32_t divider);
    void SetPowerOn(bool on);        // mode bit 0x80
    void SetReferenceClock(bool on); // mode bit 0x400
    // One word of channel or trigger block n (from 1); false for a block that does not exist.
    bool SetChannelConfigWord(uint32_t n, uint32_t value);
    bool SetChannelRange(uint32_t n, uint32_t millivolts);
    bool SetChannelImpedance(uint32_t n, uint32_t ohms);
    bool SetChannelFilter(uint32_t n, uint32_t value);
    bool SetTriggerSource(uint32_t n, int32_t source);
    bool SetTriggerLevel(uint32_t n, int32_t percent);
    bool SetTriggerCondition(uint32_t n, uint32_t condition);
    bool SetTriggerRange(uint32_t n, uint32_t millivolts);
    bool SetTriggerCoupling(uint32_t n, uint32_t coupling);
    bool SetTriggerImpedance(uint32_t n, uint32_t ohms);

    // Locked getters.
    DrevikSystemInfo GetSystemInfo() const;
    DrevikAcquisitionConfig GetAcquisition() const;
    bool GetChannel(uint32_t n, DrevikChannelConfig& out) const; // n from 1
    bool GetTrigger(uint32_t n, DrevikTriggerConfig& out) const; // n from 1
    uint32_t GetBoardType() const;
    uint32_t GetChannelCount() const;
    uint32_t GetTriggerCount() const;
    uint32_t GetMode() const;
    uint32_t GetModeChannelCount() const; // mode & 0xF, 0 counted as 1
    int64_t GetSampleRate() const;
    uint32_t GetExternalClock() const;
    uint32_t GetExtClockDivider() const;
    bool IsPowerOn() const;
    bool IsReferenceClock() const;
    uint32_t GetRecordCount() const;
    int64_t GetPostTriggerSize() const;
    int64_t GetSegmentSize() const;
    int64_t GetPreTriggerField() const; // pre-trigger samples requested from the board
    int64_t GetHwTimeoutField() const;  // 100 ns units, -1 none
    uint32_t GetSampleBits() const;
    int32_t GetSampleResolution() const;
    uint32_t GetBytesPerSample() const;
    int32_t GetSampleOffset() const;
    uint32_t GetChannelInvert(uint32_t index) const; // 0 for an index out of range
    int32_t GetChannelDcOffset(uint32_t channel) const;
    uint32_t GetSuperResFactor() const;
    uint32_t GetTriggerTimeout() const;
    int64_t GetSoftwareTriggerWait() const; // performance-counter ticks
    int64_t GetCounterFrequency() const;
    bool IsHwTimeoutEnabled() const;
    double GetTimeStampTick() const;
    uint32_t GetTimeStampBits() const;
    int64_t GetMemoryPerChannel() const; // board memory / mode channels
    bool GetHwTimeoutSwitch() const;     // the `hwtimeout` switch

    // The snapshot's mutex, for ZTBoardConfigLock and the few callers that must hold it across
    // several operations; the block addresses below are only valid to use while holding it.
    const zt::win::Mutex& GetMutex() const { return mutex_; }
    DrevikChannelConfig* ChannelBlock(uint32_t n); // n from 1, null when absent
    DrevikTriggerConfig* TriggerBlock(uint32_t n);

private:
    struct PageRelease {
        void operator()(void* p) const;
    };
    using Pages = std::unique_ptr<void, PageRelease>;
    class Guard;
    friend class ZTBoardConfigLock;

    void Allocate();
    void CopyLocked(const ZTBoardConfig& other);
    bool EqualsLocked(const ZTBoardConfig& other) const;
    void SetTriggerTimeoutLocked(uint32_t microseconds);
    int64_t LimitLocked() const;
    uint32_t ChannelCountLocked() const;
    uint32_t TriggerCountLocked() const;
    DrevikChannelConfig* ChannelAt(uint32_t index) const; // from 0
    DrevikTriggerConfig* TriggerAt(uint32_t index) const;
    uint32_t* InvertAt(uint32_t index) const;
    void Lock() const;
    void Unlock() const;

    DrevikSystemInfo info_{};
    DrevikAcquisitionConfig acq_{};
    Pages channels_;  // u32 count, then the channel blocks
    Pages triggers_;  // u32 count, then the trigger blocks
    Pages invert_;    // u32 per channel
    uint32_t superRes_ = 1;
    uint32_t timeoutUs_ = 10000;
    double stampTick_ = 1.0 / 133000000.0;
    uint32_t stampBits_ = 0;
    zt::win::Mutex mutex_;
    int64_t counterFrequency_ = 0;
    bool hwTimeoutEnabled_ = false;
    int64_t softwareWait_ = 0;
};

// Holds a snapshot's mutex for one scope.
class ZTBoardConfigLock {
public:
    explicit ZTBoardConfigLock(ZTBoardConfig& config);
    ~ZTBoardConfigLock();
    ZTBoardConfigLock(const ZTBoardConfigLock&) = delete;
    ZTBoardConfigLock& operator=(const ZTBoardConfigLock&) = delete;
    ZTBoardConfig& Config() const { return config_; }

private:
    ZTBoardConfig& config_;
};
