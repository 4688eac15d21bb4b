#pragma once
// One board system opened in the driver library. The card owns the board's capture control, its
// hardware channels and its trigger engines, caches the capability answers the program asks again
// and again (sample-rate and skip-count tables per mode, trigger type, reference clock, time
// stamps), and validates every acquisition and trigger change before it writes it into the
// control's edited (pending) configuration; the control commits that configuration later.
//
// Threads: setters, list fillers and the Deep View switch run on the user-interface thread.
// GetAcquisitionStatus, also read by the system's refresh thread, only reads the control's atomic
// status word; StartCapture and StartTransfer only set events.
//
// Board setters clamp rather than refuse where the board has limits (depths, record counts): a
// clamp sounds the clamp beep and the setter answers false.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "brindex.h"
#include "engine/IDirectZentravControl.h"
#include "engine/ZTBoardConfig.h"
#include "model/ZTChannel.h"
#include "model/ZTCommandLineInfo.h"
#include "model/ZTComboList.h"
#include "model/ZTObject.h"
#include "model/ZTTrigger.h"

class IZTSystemLink;
class ZTCompositeSettingValue;
struct ZTRestoreDefaultInfo;

// Thrown by the card's constructor when the driver library cannot answer the board's mode
// capability: the library is older than the program needs. The application reports that the
// driver library is too old.
class ZTDriverTooOldError : public std::runtime_error {
public:
    explicit ZTDriverTooOldError(int32_t status);
    int32_t GetStatus() const { return m_status; }

private:
    int32_t m_status;
};

// The beep kind of a clamped board setting (the 1000 Hz, 100 ms tone).
inline constexpr unsigned kZTClampBeep = 1000;

// A board's sample-rate tables, one per mode and flip-clock variant; entry arrays in whole pages.
class ZTRateTables {
public:
    ZTRateTables() = default;
    ~ZTRateTables();
    ZTRateTables(const ZTRateTables&) = delete;
    ZTRateTables& operator=(const ZTRateTables&) = delete;

    std::vector<_SampleRateTable> tables;
};

class ZTCard : public ZTObject, public IZTCaptureOwner {
    ZT_DECLARE_DYNAMIC(ZTCard)

public:
    enum class Unusable {
        None,
        ControlFailed,    // the capture control could not be built
        DigitalSkipped,   // a digital board without the `digital` switch
        ChannelFailed,    // a hardware channel could not be built
        NoRangeTable,     // a hardware channel has no input-range table
        OutOfMemory,      // a sample-rate table could not be reserved
    };

    static constexpr uint32_t kModeMask = 0x80F;
    static constexpr uint32_t kModePowerOn = 0x80;
    static constexpr uint32_t kModeReferenceClock = 0x400;
    static constexpr uint32_t kModeFlipClock = 0x800;
    static constexpr uint16_t kChannelNumberLimit = 63;

    // Ext-trigger capability bits of GetExtTrigCapsEx.
    static constexpr int32_t kExtTrigCoupling = 0x4;
    static constexpr int32_t kExtTrigRange = 0x8;
    static constexpr int32_t kExtTrigImpedance = 0x10;

    // Builds the card for an opened driver system. `boardNumber` is the caller's count of boards
    // opened; a skipped digital board advances it. The caller checks IsUsable afterwards and
    // deletes an unusable card. Throws ZTDriverTooOldError when the mode capability cannot be
    // read; nothing leaks then.
    ZTCard(int16_t* boardNumber, const ZTCommandLineInfo& options, uint32_t handle);
    ~ZTCard() override;
    ZTCard(const ZTCard&) = delete;
    ZTCard& operator=(const ZTCard&) = delete;

    bool IsUsable() const { return m_usable; }
    Unusable GetUnusableReason() const { return m_unusable; }
    // The driver's status when the capture control could not be built (ControlFailed); 0 otherwise.
    int32_t GetControlStatus() const { return m_controlStatus; }

    // With a system: its hardware channels join it in order, up to the first refusal. With null:
    // they leave the remembered system, which is forgotten, and the capture thread stops.
    void AttachSystem(IZTSystemLink* system);
    IZTSystemLink* GetSystem() const { return m_system; }

    // Hardware channel at a 0-based index; null past the board's channel count.
    ZTChannel* GetChannel(int index) const;
    int GetChannelCount() const { return m_channelCount; }
    ZTTrigger* GetTrigger(int index) const;
    int GetTriggerCount() const { return static_cast<int>(m_triggers.size()); }
    // Index of one of this card's triggers; -1 for any other.
    int GetTriggerIndex(const ZTTrigger* trigger) const;

    void GetName(std::string* out) const { *out = m_name; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    uint32_t GetHandle() const { return m_handle; }
    int16_t GetBoardNumber() const { return m_boardNumber; }
    void SetCardSlot(int32_t slot) { m_cardSlot = slot; }
    int32_t GetCardSlot() const { return m_cardSlot; }
    IDirectZentravControl* GetControl() const { return m_control.get(); }
    // The capture serial an auto-save sequence started now begins with: the first capture to end
    // after the start. Channels started one after another in one pass of the user-interface thread
    // share the answer of the first of them, so a capture that ends between two starts is the first
    // record of every channel, never of some only. 0 without a control.
    uint64_t GetAutoSaveFirstCapture();
    // The edited configuration as the card was built: the source of every default value.
    const ZTBoardConfig* GetDefaultConfig() const { return m_defaultConfig.get(); }

    // ---- IZTCaptureOwner ----
    uint32_t GetSlotNumber() const override { return static_cast<uint32_t>(m_cardSlot); }
    bool IsPreTriggerEnabled() const override { return m_preTriggerEnabled; }
    bool IsAbortOnOverrunSwitch() const override { return m_options.btoe != 0; }
    bool IsDisplayAbortedSwitch() const override { return m_options.display_aborted != 0; }

    // ---- acquisition setters ----
    bool SetMode(uint16_t mode, int16_t rateIndex);
    bool SetSampleRateIndex(int16_t index, bool force);
    bool SetExternalClockRate(int64_t rate, int skip);
    bool SetReferenceClock(bool on);
    // Leaves the external clock: the board runs at the rate of its current sample-rate entry.
    // False, changing nothing, when that entry is the external clock's own ("ExtClk").
    bool SelectInternalClock();
    // The power bit (0x80) of the edited mode word.
    void SetPowerOn(bool on);
    // The remembered external clock rate in Hz (setting "ExternalRate"), without touching the
    // edited configuration.
    void SetExternalRate(int64_t rate) { m_externalClockRate = rate; }
    bool SetRecordCount(int count);
    // Depths in output samples (board samples / SuperRes factor).
    bool SetPreTriggerSize(int64_t samples);
    bool SetPostTriggerSize(int64_t samples);
    // Microseconds, -1 none.
    void SetTriggerTimeout(int microseconds);
    void SetSuperResFactor(int factor);
    // Moves the system into or out of Deep View when the segment crossed the deep-memory limit.
    void UpdateDeepViewMode(int64_t oldPre, int64_t oldPost, int64_t oldLimit);

    // ---- acquisition getters ----
    uint32_t GetMode() const;
    uint32_t GetModeChannelCount() const;
    int GetModeTableIndex() const;
    int FindModeTableIndex(uint32_t mode) const;
    int16_t GetSampleRateIndex() const { return m_sampleRateIndex; }
    uint32_t GetSkipCount() const;
    bool IsExternalClock() const;
    bool IsPowerOn() const;
    bool IsReferenceClock() const;
    // The board type of the control's system information; 0 without a control.
    uint32_t GetBoardType() const;
    bool IsMultipleRecordMode() const;
    int64_t GetPostTriggerSize() const;
    int64_t GetPreTriggerSize() const;
    int GetTriggerTimeout() const;
    double GetSamplePeriodNs() const;
    double GetSampleInterval() const;
    uint32_t GetTriggerResolution() const;
    int64_t GetMaxSegmentSize() const;
    uint32_t GetSuperResFactor() const;
    void GetSampleRateText(std::string* out) const;
    void GetMaxDepthText(std::string* out) const;
    void GetTriggerTimeoutText(std::string* out) const;
    uint32_t GetSampleBits() const;
    int64_t GetExternalClockRate() const { return m_externalClockRate; }

    // ---- capture and capabilities ----
    uint32_t GetAcquisitionStatus() const;
    bool IsCaptureRunning() const;
    void StartCapture();
    void StartTransfer();
    bool GetChannelOffsetLimits(float* low, float* high) const;
    bool IsChannelOffsetAvailable() const;
    bool IsDirectAdcAvailable() const;
    bool IsHighZAvailable() const;
    bool IsUnipolar() const;
    bool IsMultipleRecordAvailable() const { return m_multipleRecordAvailable; }
    bool IsReferenceClockAvailable() const { return m_referenceClockAvailable; }
    bool AreTimeStampsAvailable() const { return m_timeStampsAvailable; }
    bool IsTriggerType100Or101() const;
    TYPE_TRIGGER GetTriggerType() const { return m_triggerType; }
    bool IsChannelInMode(ZTChannel* channel) const;
    bool IsDeepView() const { return m_deepView; }
    int64_t GetSavedPreTriggerSize() const { return m_savedPre; }
    int64_t GetSavedPostTriggerSize() const { return m_savedPost; }
    // While set, SaveSettings writes these sizes instead of the pending ones: the last
    // configuration on entering Deep View keeps the sizes that still fitted the buffer, and the
    // pending configuration, which the capture thread reads and commits, is never changed for it.
    void SetSizesForSave(std::optional<std::pair<int64_t, int64_t>> preAndPost) { m_sizesForSave = preAndPost; }
    // The pre- and post-trigger sizes SaveSettings writes.
    std::pair<int64_t, int64_t> GetSizesToSave() const
    {
        return m_sizesForSave ? *m_sizesForSave : std::make_pair(GetPreTriggerSize(), GetPostTriggerSize());
    }
    bool GetEntryNoticeFlag() const { return m_entryNotice; }
    bool GetExitNoticeFlag() const { return m_exitNotice; }
    const std::vector<_SampleRateTable>& GetSampleRateTables() const { return m_rateTables.tables; }
    const std::vector<_SkipCountTable>& GetSkipCountTables() const { return m_skipTables; }
    // The remembered sample-rate list selection of a mode (8, 4, 2 or 1 channels; any other mode
    // value uses the 2-channel entry); -1 none.
    int32_t GetRememberedRateIndex(uint32_t mode) const;
    void SetRememberedRateIndex(uint32_t mode, int32_t index);

    // ---- triggers ----
    bool SetTriggerSource(ZTTrigger* trigger, ZTTriggerSource source);
    bool SetTriggerSlope(ZTTrigger* trigger, uint32_t condition);
    bool SetTriggerLevel(int percent, ZTTrigger* trigger);
    bool SetTriggerCoupling(ZTTrigger* trigger, uint32_t coupling);
    bool SetTriggerRange(ZTTrigger* trigger, uint32_t millivolts);
    bool SetTriggerImpedance(ZTTrigger* trigger, uint32_t ohms);
    void DisableAllTriggers();
    uint32_t GetTriggerSlope(const ZTTrigger* trigger) const;
    int32_t GetTriggerLevel(const ZTTrigger* trigger) const;
    uint32_t GetTriggerCoupling(const ZTTrigger* trigger) const;
    uint32_t GetTriggerRange(const ZTTrigger* trigger) const;
    uint32_t GetTriggerImpedance(const ZTTrigger* trigger) const;
    ZTTriggerSource GetTriggerSource(const ZTTrigger* trigger) const;
    int32_t GetTriggerSourceCode(const ZTTrigger* trigger) const;
    // The source of trigger block index + 1, decoded as GetTriggerSource does.
    ZTTriggerSource GetTriggerSourceAt(int index) const;
    // A stored source number as a source: a channel for 1..channel count, a negative code as it
    // is, anything else disabled.
    ZTTriggerSource DecodeSource(int32_t code) const;
    void ToggleTriggerSlope(ZTTrigger* trigger);
    // The range of the first trigger's source in millivolts.
    double GetTriggerSourceRange() const;

    // ---- SuperRes ----
    // The highest power of two a SuperRes factor may have on a board of `bits` sample bits whose
    // records hold `length` samples: at most 2^(24 - bits), and at most the record length rounded
    // up to a power of two over 32; never below 0. The tool bar's SuperRes list offers exactly these.
    static int GetSuperResMaxExponent(uint32_t bits, int64_t length);
    // A factor the SuperRes list offers this board now: a power of two up to the exponent above
    // for the board's bits and its current record length.
    bool IsSuperResFactorOffered(int64_t factor) const;

    // ---- settings ("Card" node and its "Trigger%d" nodes) ----
    // Restore-default selectors.
    enum RestoreSelector : int {
        kSelectSampleRate = 0,
        kSelectReferenceClock = 1,
        kSelectExternalClock = 2,
        kSelectExternalRate = 3,
        kSelectMode = 5,
        kSelectRecordCount = 7,
        kSelectTriggerTimeout = 8,
        kSelectSuperResMode = 9,
        kSelectSuperResBits = 10,
        kSelectEnablePreTrigger = 11,
        kSelectPreTriggerSize = 12,
        kSelectPostTriggerSize = 13,
        kSelectTriggerSource = 15,
        kSelectTriggerSlope = 16,
        kSelectTriggerLevel = 17,
        kSelectTriggerCoupling = 18,
        kSelectTriggerRange = 19,
        kSelectTriggerImpedance = 20,
        kSelectAll = 21,
    };
    static constexpr int kDeclaredTriggerNodes = 129;
    // Writes node "Card" under parent (null: a free-standing node, which the caller owns).
    ZTCompositeSettingValue* SaveSettings(ZTCompositeSettingValue* parent);
    // Declares the keys a stored "Card" node may hold.
    static void DeclareSettings(ZTCompositeSettingValue* parent);
    // Restores the card from the "Card" node of a system's restored node. GUI thread.
    void RestoreSettings(ZTCompositeSettingValue* systemNode);
    void RestoreDefault(const ZTRestoreDefaultInfo& info);
    void RestoreAllDefaults();
    // A stored value the card cannot take: the operator's answer decides; true when every default
    // of the card was restored (answer 1), so no further stored value may be applied.
    bool ReportRestoreFailure(const ZTRestoreDefaultInfo& info);

    // ---- lists ----
    // Fills the sample-rate list of a mode; 0 when the mode's table is empty.
    int FillSampleRateComboBox(IZTComboList* combo, uint32_t mode);

private:
    void Build(const ZTCommandLineInfo& options, int16_t* boardNumber);
    void BuildRateTables(uint32_t modes);
    void FindRateIndex();
    void BuildName();
    ZTBoardConfig& Pending() const { return m_control->GetPendingConfig(); }
    void RefreshSourcePage();
    void NotifyViews(int32_t hint);
    void LeaveDeepView(int64_t seg, int64_t limit);
    bool ReadTrigger(const ZTTrigger* trigger, DrevikTriggerConfig& out) const;
    const _SampleRateTable* CurrentRateTable() const;
    void RestoreTrigger(int index, ZTCompositeSettingValue* node, const std::string& label, bool* allDefaulted);
    void RestoreTriggerDefaults(int index, const ZTRestoreDefaultInfo& info);

    // Declared so that the channels and triggers go before the control they use.
    uint32_t m_handle;
    ZTCommandLineInfo m_options;
    ZTRateTables m_rateTables;
    std::vector<_SkipCountTable> m_skipTables;
    bool m_usable = true;
    Unusable m_unusable = Unusable::None;
    int32_t m_controlStatus = 0;
    std::unique_ptr<ZTBoardConfig> m_defaultConfig;
    std::unique_ptr<IDirectZentravControl> m_control;
    std::vector<std::unique_ptr<ZTTrigger>> m_triggers;
    std::vector<std::unique_ptr<ZTChannel>> m_channels;
    IZTSystemLink* m_system = nullptr;
    std::string m_name;
    int16_t m_boardNumber = 0;
    int32_t m_cardSlot = 0;
    int16_t m_sampleRateIndex = 0;
    int32_t m_rememberedRateIndex[4] = {-1, -1, -1, -1};
    int32_t m_channelCount = 0;
    TYPE_TRIGGER m_triggerType = TRIGGER_TYPE_NONE;
    bool m_multipleRecordAvailable = false;
    bool m_referenceClockAvailable = false;
    bool m_deepView = false;
    bool m_preTriggerEnabled = true;
    bool m_timeStampsAvailable = false;
    int64_t m_savedPre = 4096;
    int64_t m_savedPost = 4096;
    std::optional<std::pair<int64_t, int64_t>> m_sizesForSave;
    bool m_entryNotice = true;
    bool m_exitNotice = true;
    int64_t m_externalClockRate = 1000000;
    // The first capture of the auto-save sequences started in the present pass of the
    // user-interface thread; 0 while none is. Reset by a task queued behind that pass.
    std::shared_ptr<uint64_t> m_autoSaveFirstCapture = std::make_shared<uint64_t>(0);
};
