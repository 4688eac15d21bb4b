#pragma once
// Drives one board system: keeps its configuration snapshots (pending: edited by the user
// interface; active: last committed, used by captures and fetches; work: used while committing),
// commits a changed configuration, runs one-shot and continuous captures on its own thread with
// force trigger, abort and time-outs, stamps the capture time and lets the channel buffers know
// when a requested capture is done. A reader/writer lock keeps captures and fetches apart.
//
// Pacing: every capture needs a new requested sequence (Request, which arms the thread) and the
// capture event, so captures never run faster than the refresh cycle asks for them.
//
// Threads: the capture thread never touches a window; message boxes, the re-arm request and the
// abort dialog's close request are posted through the capture services. Request flags, the status
// word and the continuous and armed flags are atomics, shared by the user interface and the
// capture thread. Lock order: a buffer's own lock (exclusive) before this control's lock (shared).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "drevik.h"
#include "engine/IDirectVornBuffer.h"
#include "engine/ZTAbortDialog.h"
#include "engine/ZTBoardConfig.h"
#include "engine/ZTZoomCondition.h"
#include "win/sync.h"
#include "win/thread.h"

// What the control needs of the board object that owns it. The board object implements it.
class IZTCaptureOwner {
public:
    virtual ~IZTCaptureOwner() = default;
    // The board's slot number, sent with a posted re-arm.
    virtual uint32_t GetSlotNumber() const = 0;
    // Pre-trigger enabled: true unless the `dept` switch was given.
    virtual bool IsPreTriggerEnabled() const = 0;
    // The `btoe` switch: abort a capture that runs twice as long as expected.
    virtual bool IsAbortOnOverrunSwitch() const = 0;
    // The `display_aborted` switch: an aborted capture is not marked invalid.
    virtual bool IsDisplayAbortedSwitch() const = 0;
};

// Thrown by the constructor when the board's system information cannot be read.
class ZTControlInitError : public std::runtime_error {
public:
    explicit ZTControlInitError(int32_t status)
        : std::runtime_error("the board's system information cannot be read (driver status " +
                             std::to_string(status) + ")"),
          m_status(status)
    {
    }
    int32_t GetStatus() const { return m_status; }

private:
    int32_t m_status;
};

class IDirectZentravControl {
public:
    // Status word.
    static constexpr uint32_t kStatusRunning = 0x1;
    static constexpr uint32_t kStatusAborted = 0x2;   // the data of the last capture are not fetched
    static constexpr uint32_t kStatusCompleted = 0x4;
    static constexpr uint32_t kStatusForced = 0x8;
    static constexpr uint32_t kStatusTimedOut = 0x10; // software trigger time-out
    static constexpr uint32_t kStatusApplied = 0x20;
    static constexpr uint32_t kStatusApplyFailed = 0x22;
    static constexpr uint32_t kStatusExtClock = 0x40;
    static constexpr uint32_t kStatusSuperRes = 0x80;
    static constexpr uint32_t kStatusRefClock = 0x100;

    // Request flags.
    static constexpr uint32_t kRequestAbort = 0x1;
    static constexpr uint32_t kRequestForce = 0x2;
    static constexpr uint32_t kRequestReconfigure = 0x4;

    // Lock flags.
    static constexpr uint32_t kLockShared = ZTReaderWriterLock::kShared;
    static constexpr uint32_t kLockExclusive = ZTReaderWriterLock::kExclusive;
    static constexpr uint32_t kLockSliceMs = ZTReaderWriterLock::kSliceMs;

    static constexpr uint32_t kZoomWindows = 4;
    static constexpr uint32_t kUnknownTime = 0xFFFFFFFF;
    static constexpr uint32_t kLargestKnownTime = 0xFFFFFFFE;
    static constexpr uint32_t kNoLimitRecords = 0x7FFFFFFF;

    // Samples of a record transfer's piece: they stay in a core's second-level cache from the
    // driver's copy to their widening into points.
    static constexpr int64_t kTransferPieceSamples = 131072;
    // Samples from which a record is read in two halves at once.
    static constexpr int64_t kSplitRecordSamples = int64_t(4) << 20;

    // Reads the board's configuration, stages its acquisition defaults and makes one channel buffer
    // per channel; commits nothing. `extClock` is the `extclk` switch, which the control does not use.
    // Throws ZTControlInitError when the system information cannot be read.
    IDirectZentravControl(IZTCaptureOwner* owner, bool extClock, uint32_t handle);
    // Stops the capture thread (waiting for it) and the buffers' workers, then frees everything.
    virtual ~IDirectZentravControl();
    IDirectZentravControl(const IDirectZentravControl&) = delete;
    IDirectZentravControl& operator=(const IDirectZentravControl&) = delete;

    // ---- virtual operations ----
    virtual bool Capture();
    // Reads `length` raw samples of a channel (from 1) and record (from 1), starting at `first`
    // relative to the trigger, through the channel's staging block into `destination` as 32-bit
    // points: offset removed, SuperRes groups summed (ceil(length / f) points). Length 0 succeeds
    // without a driver call. Fails (the destination untouched) without a staging block, when the
    // staging block cannot hold the request, or when the driver's answer does not cover it.
    virtual int32_t GetData(uint32_t channel, int64_t first, int64_t length, uint32_t record, void* destination);
    // The data window common to all records of the last capture, from the driver's answers.
    virtual void ComputeCommonWindow();
    virtual void SetChannelDcOffset(uint32_t channel, int32_t value); // channel from 1; pending
    virtual int32_t GetActiveChannelDcOffset(uint32_t channel) const;
    virtual int32_t GetChannelDcOffset(uint32_t channel) const;       // pending; 0 outside the channels
    virtual int32_t GetTriggerLevel(uint32_t engine) const;           // engine from 0; active; 0 outside
    virtual int32_t GetTriggerSource(uint32_t engine) const;          // engine from 0; active; 0 outside
    virtual int64_t GetMemoryLimit() const;
    virtual bool ApplyConfiguration();

    // ---- capture thread and requests ----
    // Starts the capture thread (first capture commits). False when it runs already or cannot start.
    bool StartCaptureThread();
    // Stops the buffers' workers and the capture thread and waits for the thread to end.
    void StopCaptureThread();
    bool IsCaptureThreadRunning() const;
    // Asks for the capture of `sequence`; a new sequence resets done and arms the thread. Returns
    // the done event.
    zt::win::Event Request(int64_t sequence);
    // Sets the capture event when continuous capture is still on.
    void RearmContinuousCapture();
    // Continuous capture off, and a next capture the thread had already re-armed withdrawn; one
    // that the thread re-arms after this call is never set.
    void StopContinuous();
    void RequestReconfigure() { m_requestFlags.fetch_or(kRequestReconfigure); }
    void RequestForceTrigger() { m_requestFlags.fetch_or(kRequestForce); }
    void RequestAbort() { m_requestFlags.fetch_or(kRequestAbort); }
    uint32_t GetRequestFlags() const { return m_requestFlags.load(); }
    // Switching on from off resets the capture counter and restarts the update-rate measurement.
    void SetContinuous(bool on);
    bool IsContinuous() const { return m_continuous.load(); }
    // A fresh start drops pending abort and force requests at the next apply.
    // A fresh start also shows again the driver errors already shown.
    void SetFirstApply(bool on);
    bool IsFirstApply() const { return m_firstApply.load(); }
    // When the update-rate measurement started (performance counter).
    int64_t GetRateStart() const { return m_rateStart.load(); }
    void SetAbortOnOverrun(bool on) { m_abortOnOverrun.store(on); }
    bool IsAbortOnOverrun() const { return m_abortOnOverrun.load(); }
    void SetAbortedMarksInvalid(bool on) { m_abortedMarksInvalid.store(on); }
    bool IsAbortedMarksInvalid() const { return m_abortedMarksInvalid.load(); }

    // ---- control lock ----
    // kLockShared waits for the lock mutex or quit without limit (quit fails); kLockExclusive waits
    // for the mutex together with no readers in 200 ms slices and fails once quit is set.
    bool Lock(uint32_t flags);
    bool Unlock(uint32_t flags);
    // A shared lock waited for at most `timeoutMs` (the user-interface thread never waits on a
    // capture without limit); undone with Unlock(kLockShared).
    bool TryLockShared(uint32_t timeoutMs);

    // ---- channels and records ----
    static uint32_t ComputeChannelIncrement(uint32_t mode, uint32_t boardCount, uint32_t channelCount);
    // Whether channel `channel` (from 1) is used by a mode of `modeChannels` channels on this board.
    bool IsChannelActive(uint32_t channel, uint32_t modeChannels) const;
    void UpdateMaxRecordCount();
    uint32_t GetMaxRecordCount() const { return m_maxRecordCount.load(); }
    uint32_t GetFittingRecordCount() const { return m_fittingRecordCount.load(); }
    bool SetRecordCount(uint32_t count);
    void SetChannelInvert(uint32_t invert, uint32_t channelIndex); // index from 0; ignored outside
    uint32_t GetChannelInvert(uint32_t channelIndex) const;
    void SetSuperResFactor(uint32_t factor);
    // Sets or clears the reference-clock bit (0x400) of the pending mode word.
    void SetReferenceClock(bool on);
    // Sets or clears the power bit (0x80) of the pending mode word; the other bits stay.
    void SetPowerOn(bool on);
    // The power bit of the pending mode word.
    bool IsPowerOn() const;
    bool IsSuperResOn() const;
    long double GetSampleIntervalNs() const;
    int64_t GetMemorySize() const;

    // ---- buffers ----
    // 0 and the buffer, or 1 for an index out of range.
    int GetChannelBuffer(uint32_t channelIndex, std::shared_ptr<IDirectVornBuffer>& buffer) const;
    // The zoom windows are read by the zoom buffers' workers while the user interface sets them:
    // a window changes only through SetZoomCondition and is read whole through CopyZoomCondition
    // or ReadZoomCondition, so a fetch never sees half of an old and half of a new window. The
    // pointer is for the user-interface thread, the only writer; null for an index out of range.
    const ZTZoomCondition* GetZoomCondition(uint32_t index) const;
    bool SetZoomCondition(uint32_t index, const ZTZoomCondition& condition);
    bool CopyZoomCondition(uint32_t index, ZTZoomCondition& destination) const;
    // A copy of `live`, one of this control's windows.
    ZTZoomCondition ReadZoomCondition(const ZTZoomCondition& live) const;
    std::shared_ptr<IDirectVornBuffer> GetZoomBuffer(uint32_t channel, uint32_t zoomIndex) const; // channel from 1
    void CreateZoomBuffer(uint32_t zoomIndex, uint32_t channel);                                  // channel from 1
    void DeleteZoomBuffers();
    void BeginFetch() { m_fetches.fetch_add(1); }
    void EndFetch();
    int32_t GetFetchesInProgress() const { return m_fetches.load(); }
    // No capture or re-read asked for, taken up or running, continuous capture off and no fetch
    // under way: the board's memory stays as it is until someone asks again. A buffer's fetch of
    // the capture that has just ended may still begin; a caller that needs the data checks the
    // buffers (HoldsNewestCapture).
    bool IsAtRest() const;

    // ---- pacing ----
    // The pause after starting a continuous capture while several boards capture: the
    // application's delay, but never longer than the board needs to acquire the capture (interval
    // x samples per record x records, whole ms). The pause lets the other boards' threads run while
    // this board is busy anyway; a fixed pause longer than the capture would only hold this board
    // back, and with it every board, to one capture per pause.
    static uint32_t BoundContinuousPause(uint32_t delayMs, double intervalNs, int64_t samplesPerRecord,
                                         uint32_t records);

    // ---- expected time ----
    // Expected duration in ms of a capture: interval x depth, with more than one record
    // (interval x depth + time-out) x records, or kUnknownTime for records with no time-out;
    // rounded up to whole ms and a multiple of 56, at most kLargestKnownTime.
    static uint32_t ComputeExpectedCaptureTime(long double intervalNs, int64_t depth, uint32_t records,
                                               uint32_t timeoutUs);
    uint32_t GetExpectedCaptureTime() const { return m_expectedTime.load(); }
    static int64_t RoundUp(int64_t value, int64_t multiple);

    // ---- small getters ----
    uint32_t GetStatus() const { return m_status.load(); }
    uint32_t GetCaptureDosTime() const { return m_captureDosTime.load(); }
    bool IsArmed() const { return m_armed.load(); }
    void SetArmed(bool on) { m_armed.store(on); }
    bool IsDeepMemory() const { return m_deepMemory.load(); }
    bool IsDigital() const { return m_digital; }
    bool AreTimeStampsPresent() const { return m_timeStampsPresent.load(); }
    bool IsChannelOffsetAvailable(float* low = nullptr, float* high = nullptr) const;
    bool IsDirectAdcAvailable() const { return m_directAdcAvailable; }
    uint32_t GetDirectAdcRange() const { return m_directAdcRange; }
    const std::string& GetDirectAdcText() const { return m_directAdcText; }
    // The reference-clock bit of the pending mode word (what the pages edit).
    bool IsReferenceClock() const;
    uint32_t GetBytesPerSample() const { return m_bytesPerSample.load(); }
    int64_t GetTransferMargin() const { return m_transferMargin; }
    uint32_t GetActiveRecordCount() const;
    double GetTimeStampTick() const;
    uint32_t GetTimeStampBits() const;
    int64_t GetSoftwareTriggerWait() const;
    DrevikAcquisitionConfig GetAcquisition(const ZTBoardConfig& snapshot) const { return snapshot.GetAcquisition(); }
    int64_t GetCommonLength() const { return m_commonLength.load(); }
    int64_t GetCommonPreTrigger() const { return m_commonPreTrigger.load(); }
    int64_t GetCommonPostTrigger() const { return m_commonLength.load() - m_commonPreTrigger.load(); }
    uint32_t GetHandle() const { return m_handle; }
    const DrevikSystemInfo& GetSystemInfo() const { return m_info; }
    IZTCaptureOwner* GetOwner() const { return m_owner; }
    uint32_t GetSlotNumber() const;
    bool IsPerfMeas() const { return m_perfMeas; }
    int64_t GetTransferPieceSize() const;
    bool IsRearmInThread() const;

    ZTBoardConfig& GetPendingConfig() { return *m_pending; }
    ZTBoardConfig& GetActiveConfig() { return *m_active; }
    const ZTBoardConfig& GetPendingConfig() const { return *m_pending; }
    const ZTBoardConfig& GetActiveConfig() const { return *m_active; }

    const zt::win::Event& GetCaptureEvent() const { return m_captureEvent; }
    const zt::win::Event& GetTransferEvent() const { return m_transferEvent; }
    const zt::win::Event& GetDoneEvent() const { return m_doneEvent; }
    const zt::win::Event& GetArmEvent() const { return m_armEvent; }
    const zt::win::Event& GetQuitEvent() const { return m_quitEvent; }

    // ---- board transfer ----
    // Sizes the channels' staging blocks for the active acquisition and sets the memory limit.
    void AllocateStagingBuffers();
    int64_t GetStagingBytes(uint32_t channel) const; // channel from 1; 0 without a block
    // One driver transfer under the driver-access lock: samples of a channel and record, or
    // (timeStamps) `length` time stamps from record 1. Answers the byte offset of the wanted first
    // sample in the destination, or a negative status. `answer` receives the driver's window.
    int64_t ReadFromBoard(uint32_t channel, int64_t first, int64_t length, uint32_t record, void* destination,
                          bool timeStamps, DrevikTransferResult* answer = nullptr);
    // Samples [first, first + *count) of a channel's record into `destination`, which holds `room`
    // samples, read with the transfer margin on top. A driver's window may start before `first`
    // by more than the margin allows for: the window is asked for before anything is written, and
    // *count is shortened (to whole multiples of `granule`) until it lies inside the destination.
    // Answers the byte offset of `first` in the destination, or a negative status:
    // DREVIK_ERR_LENGTH when not one granule fits, or when the transfer left the window it announced
    // or does not hold the samples asked for.
    int64_t ReadSamples(uint32_t channel, int64_t first, int64_t* count, uint32_t record, void* destination,
                        int64_t room, int64_t granule = 1);
    // The common window taken from one record of one channel (single record in deep memory only).
    void GetRecordWindow(uint32_t channel, uint32_t record);
    // Keeps a window (raw samples from the trigger) and a record range inside the common window
    // and turns the window into points: 1 changed, 0 unchanged, a negative status for an empty
    // window (then all four are 0/0/0/1).
    int32_t ClampFetchWindow(int64_t& first, int64_t& length, uint32_t& firstRecord, uint32_t& count) const;
    // Points `points` from `firstPoint` of `count` records from `firstRecord`, one after the other
    // into `destination`, which holds `capacity` points.
    int32_t TransferRecords(uint32_t channel, int32_t* destination, int64_t firstPoint, int64_t points, uint32_t count,
                            uint32_t firstRecord, int64_t capacity);
    // One record decimated by `step` in pieces: method 0 min/max pairs, method 1 every step-th
    // sample. Writes exactly ceil(common length / step) points into `destination`, which holds
    // `capacity` values; fails before writing when they do not fit.
    int32_t TransferDecimated(uint32_t channel, int32_t* destination, uint32_t record, int64_t step, uint32_t method,
                              int64_t capacity);
    // Progress of a long transfer in hundredths of a percent: shows the abort dialog once it is
    // worth showing and reports rises of more than 2 %; with do-not-ask answers it aborts (always
    // abort) or does nothing.
    void UpdateAbortProgress(int32_t valueTimes100);
    int32_t ReadTimeStamps(uint32_t count, void* destination);
    uint32_t GetTimeStampCount() const;
    // A window query (no destination) of one record: the driver's status and its window.
    int32_t QueryWindow(uint32_t channel, uint32_t record, int64_t first, int64_t length, DrevikTransferResult& answer);
    // The samples every record holds, relative to the trigger: [first, end).
    int32_t GetRecordExtents(uint32_t channel, int64_t& first, int64_t& end);
    // Completed captures that were not aborted; a buffer compares it to know a fresh capture.
    uint64_t GetCaptureSerial() const { return m_captureSerial.load(); }
    // Captures ended (aborted ones too) and re-reads of the board's memory asked for: how new the
    // board's memory is. A buffer compares it with what it fetched and what a request saw.
    uint64_t GetDoneCount() const { return m_doneCount.load(); }

    // ---- abort dialog ----
    ZTAbortDialog& GetAbortDialog() { return *m_abortDialog; }
    uint32_t GetAbortDialogOptions() const { return m_abortDialog->GetOptions(); }
    void SetAbortDialogOptions(uint32_t options) { m_abortDialog->SetOptions(options); }
    void ClearAbortDialogAnswered() { m_abortDialog->ClearOptionBits(ZTAbortDialog::kDoNotAskThisAcquisition); }
    uint8_t GetAbortDialogAlwaysAbort() const { return m_abortDialog->GetAlwaysAbort(); }
    void SetAbortDialogAlwaysAbort(uint8_t value) { m_abortDialog->SetAlwaysAbort(value); }
    int32_t GetAbortDialogState() const { return m_abortDialog->GetState(); }
    void SetAbortDialogState(int32_t state) { m_abortDialog->SetState(state); }
    // Marks the dialog as up or down (UpdateAbortProgress and OnAbortDialogClosed do this).
    void SetAbortDialogUp(bool up);
    bool IsAbortDialogUp() const { return m_abortDialogUp.load(); }
    // Closes the dialog when it is marked up: a showing window is asked to close, one coming up is
    // marked to close at once.
    void CloseAbortDialog();
    // A new operation (a capture, a decimated transfer): the dialog is reset under a new
    // generation. A window of the old operation still showing is asked to close, and its answer
    // can no longer abort the new one. Returns the new generation.
    uint32_t ResetAbortDialog();
    uint32_t GetAbortDialogGeneration() const { return m_abortGeneration.load(); }
    // The window made for `generation` comes up. True when it is to show: the state becomes
    // showing and `presenter` the model's, in one step with the owner's closing. False when the
    // operation is over or already asked it to close: it then closes without showing.
    bool BeginAbortDialog(uint32_t generation, IZTAbortDialogPresenter* presenter);
    // A window goes: the model forgets its presenter (when it is still the model's).
    void DetachAbortDialogPresenter(IZTAbortDialogPresenter* presenter);
    // The window of `generation` closed, on the user-interface thread: Abort ends continuous
    // capture and, while that operation runs, requests abort; the answers become the control's
    // and the application's (NoDialog, AlwaysAbort); the dialog is marked down. Once answered, an
    // operation keeps its answer: the dialog is not asked again and Continue is not overridden
    // by the default action chosen in the same dialog.
    void OnAbortDialogClosed(bool abortChosen, uint32_t options, uint8_t alwaysAbort, uint32_t generation);

    // ---- the mode's first channel buffers ----
    // Takes (and gives back) the lock of the channel buffers the pending mode uses.
    bool LockModeBuffers(uint32_t flags, uint32_t timeoutMs);
    void UnlockModeBuffers(uint32_t flags);

protected:
    // The driver's transfer call; tests and benchmarks serve their own data here.
    virtual int32_t TransferData(const DrevikTransferRequest& request, DrevikTransferResult& result);
    // Called with the driver's negative status: posts its text, once for each status between two
    // starts of capture by the user (SetFirstApply), so that a board failing every cycle or every
    // channel does not flood the user; repeats go to the debug output.
    void ReportDriverError(int32_t status);
    void SetCommonWindow(int64_t length, int64_t preTrigger)
    {
        m_commonLength.store(length);
        m_commonPreTrigger.store(preTrigger);
    }

private:
    struct StagingBlock {
        size_t bytes = 0;
        void* block = nullptr; // whole pages
        // Fetches of one channel run side by side under the shared control lock (a zoom window's
        // and the decimated overview's, or a reader on the user-interface thread): a fetch holds
        // the block from the driver's write until its samples are taken out, or another fetch's
        // write lands in between and it takes that fetch's samples.
        std::unique_ptr<std::mutex> use = std::make_unique<std::mutex>();
    };
    struct StagingBlocks {
        std::vector<StagingBlock> entries;
        ~StagingBlocks();
    };
    // The buffers, stopped before they go, also when the constructor fails half-way.
    struct BufferSet {
        std::vector<std::shared_ptr<IDirectVornBuffer>> channels;
        std::array<std::vector<std::shared_ptr<IDirectVornBuffer>>, kZoomWindows> zooms;
        ~BufferSet();
    };

    uint32_t CaptureThreadProc();
    // Takes up the capture (or re-read) whose event woke the thread, in one step with marking it
    // taken: nobody sees the board at rest in between. False when a Stop withdrew it first.
    bool TakeUp(bool capture);
    void WakeChannelBuffers();
    void MeasureUpdateRate();
    bool Commit();
    // The buffers of the channels the pending mode uses, and their zoom buffers.
    std::vector<std::shared_ptr<IDirectVornBuffer>> ModeBuffers(bool withZooms) const;
    // Waits; false when a driver error ended the wait.
    bool WaitSingleRecord();
    bool WaitMultipleRecords();
    void AbortCapture();
    void EndWithDriverError(int32_t status);
    bool ConfigurationChanged() const;

    zt::win::CriticalSection m_requestLock; // the last requested sequence and the abort dialog's state
    std::unique_ptr<ZTAbortDialog> m_abortDialog;
    std::atomic<uint32_t> m_status{0};
    std::atomic<bool> m_abortDialogUp{false};
    std::atomic<uint32_t> m_abortGeneration{0};
    bool m_abortAnswered = false; // under m_requestLock: this operation's dialog was answered
    std::atomic<int32_t> m_lastProgress{0};
    std::atomic<uint32_t> m_maxRecordCount{kNoLimitRecords};
    std::atomic<int64_t> m_commonLength{0};
    int64_t m_transferMargin = 256;
    std::atomic<uint32_t> m_fittingRecordCount{0};
    std::atomic<uint32_t> m_expectedTime{0};
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_timeStampsPresent{false};
    std::atomic<uint64_t> m_captureSerial{0};
    std::atomic<uint64_t> m_doneCount{0};
    bool m_digital = false;
    bool m_channelOffsetAvailable = false;
    float m_offsetLow = 0.0f;
    float m_offsetHigh = 0.0f;
    bool m_directAdcAvailable = false;
    uint32_t m_directAdcRange = 0;
    std::string m_directAdcText;
    DrevikSystemInfo m_info{};
    std::array<std::unique_ptr<ZTZoomCondition>, kZoomWindows> m_zoomConditions;
    mutable std::mutex m_zoomMutex; // guards the values of m_zoomConditions
    int64_t m_counterFrequency = 0;
    std::atomic<int64_t> m_rateStart{0};
    std::atomic<uint32_t> m_captureCounter{0};
    bool m_perfMeas = false;
    std::atomic<bool> m_deepMemory{false};
    std::atomic<uint32_t> m_requestFlags{0};
    int64_t m_lastSequence = -1; // under m_requestLock
    std::atomic<int64_t> m_commonPreTrigger{0};
    IZTCaptureOwner* m_owner = nullptr;
    std::atomic<int64_t> m_memoryLimit{0};
    mutable std::mutex m_buffersMutex; // guards the lists in m_buffers (not the buffers)
    BufferSet m_buffers;
    StagingBlocks m_staging;
    std::atomic<uint32_t> m_bytesPerSample{0};
    zt::win::Thread m_captureThread;
    mutable std::mutex m_threadMutex; // guards m_captureThread between start and stop
    // Manual: set by whoever asks for a capture or a re-read, reset by the capture thread as it
    // takes it up (under m_rearmMutex) or by a Stop that withdraws it.
    zt::win::Event m_captureEvent;
    zt::win::Event m_transferEvent;
    zt::win::Event m_doneEvent;     // manual
    zt::win::Event m_armEvent;      // auto
    zt::win::Event m_quitEvent;     // manual
    std::atomic<int32_t> m_fetches{0};
    ZTReaderWriterLock m_lock;
    uint32_t m_handle = 0;
    std::unique_ptr<ZTBoardConfig> m_pending;
    std::unique_ptr<ZTBoardConfig> m_active;
    std::unique_ptr<ZTBoardConfig> m_work;
    std::atomic<bool> m_continuous{false};
    // Held while continuous capture is checked and the next capture re-armed, and while Stop turns
    // it off and withdraws the re-arm: a stop cannot fall between the check and the re-arm. The
    // capture thread takes a capture up under it too, and IsAtRest reads under it.
    mutable std::mutex m_rearmMutex;
    bool m_takenUp = false; // under m_rearmMutex: a capture or re-read taken up and not yet done
    std::atomic<bool> m_firstApply{true};
    // The driver's status when the board's blocks could not be read at construction; 0 once read.
    std::atomic<int32_t> m_unreadStatus{0};
    std::mutex m_reportedMutex;
    std::vector<int32_t> m_reportedErrors; // shown since the last start (under m_reportedMutex)
    std::atomic<bool> m_abortOnOverrun{false};
    std::atomic<bool> m_abortedMarksInvalid{true};
    std::atomic<uint32_t> m_captureDosTime{0};
};
