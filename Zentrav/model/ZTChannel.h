#pragma once
// One signal channel of a system. This file holds the channel's fields, its hardware (board
// input) core and the input settings of a board input: range, impedance, coupling, differential
// input, filter, direct ADC, DC offset and inversion. A hardware channel checks each new value
// against its current range entry or the board's capabilities, writes it into the card's edited
// configuration (the control's pending snapshot, channel block of its board channel number) and
// keeps a copy in its own fields.
//
// The rest of the channel: the kinds that are not board inputs (zoom window, signal file, math,
// sub-range and average), the cached description of the buffer and sample access.
//
// Channels are created, changed and deleted on the user-interface thread. The fields cached from
// the buffer are user-interface-thread state; sample access reads the cached sample address and is
// valid only between a successful LockAndGetInfo (or TryLockAndGetInfo) and UnlockBuffer, since a
// fetch may move the data object's memory.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "brindex.h"
#include "com/hresult.h"
#include "engine/ZTChannelLink.h"
#include "model/ZTObject.h"

class ZTCard;
class ZTTrigger;
class IZTSystemLink;
class IZTChannelPropertyBar;
class IDirectVornBuffer;
class IDirectZentravBuffer;
struct ZTBufferInfo;
class ChannelAutoSaveInfo;
struct ZTSubRangeCondition;
class ZTControlVertAvgInfo;
class ZTCompositeSettingValue;
class ZTSystem;
class IZTComboList;
struct ZTRestoreDefaultInfo;
class ZTQuaddleWaitDialog;
struct ZTSplitFileSaveParam;

// Thrown by the hardware channel's constructor when the board cannot be asked for its modes or
// its input ranges.
class ZTChannelInitError : public std::runtime_error {
public:
    explicit ZTChannelInitError(int32_t status);
    int32_t GetStatus() const { return m_status; }

private:
    int32_t m_status;
};

// A board input's range tables, one per acquisition mode and flip-clock variant. The entry arrays
// are whole pages, released when the last holder (the hardware channel, or a zoom channel that
// shares them) lets go.
class ZTRangeTables {
public:
    ZTRangeTables() = default;
    ~ZTRangeTables();
    ZTRangeTables(const ZTRangeTables&) = delete;
    ZTRangeTables& operator=(const ZTRangeTables&) = delete;

    std::vector<_InputRangeTable> tables;
};

// The channel is its buffer's channel link: the buffer's worker asks it for its name and number,
// for a zoom window's input settings and for auto-save, always with the buffer's channel mutex
// held and from the worker's thread. Those answers come from copies kept for the worker, never
// from the user-interface fields.
class ZTChannel : public ZTObject, public IZTChannelLink {
    ZT_DECLARE_DYNCREATE(ZTChannel)

public:
    // Kind codes.
    static constexpr int32_t kKindHardware = 1;
    static constexpr int32_t kKindSubRange = 2;
    static constexpr int32_t kKindMath = 3;
    static constexpr int32_t kKindFile = 4;
    static constexpr int32_t kKindAverage = 5;
    static constexpr int32_t kKindAutoSavePlayback = 6;
    static constexpr int32_t kKindZoom = 7;
    static constexpr int32_t kKindSplitFilePlayback = 8;

    // Range-entry flag masks.
    static constexpr uint32_t kFlags50Ohm = 0xF0F0;
    static constexpr uint32_t kFlags1MOhm = 0x0F0F;
    static constexpr uint32_t kFlagsDc = 0x55555555;
    static constexpr uint32_t kFlagsAc = 0xAAAAAAAA;
    static constexpr uint32_t kFlagsDifferential = 0xFF00;

    // Configuration-word bits of a channel block.
    static constexpr uint32_t kConfigCouplingMask = 0x3;
    static constexpr uint32_t kConfigDifferential = 0x4;
    static constexpr uint32_t kConfigDirectAdc = 0x8;

    static constexpr uint32_t kDisplayColors[6] = {0x51EEEA, 0x00FF00, 0xFFFF00, 0x00B4FF, 0xFF9F9F, 0xFF00FF};
    static constexpr uint32_t kPrintColors[4] = {0x800000, 0x008000, 0x000080, 0x800080};
    static constexpr int kMaxChannelNumber = 63;

    static constexpr int kMathOpcodeFirst = 1;
    static constexpr int kMathOpcodeLast = 8;
    // Sample-lock modes of LockAndGetInfo and UnlockBuffer.
    static constexpr int kLockShared = 2;
    static constexpr int kLockExclusive = 4;
    // Bits of the data's ImpedCoupling word.
    static constexpr uint32_t kImpedCouplingAc = 0x10000;
    static constexpr uint32_t kImpedCoupling50Ohm = 0x20000;

    // A channel of kind 0 without buffer (dynamic creation).
    ZTChannel();
    // The hardware channel of board input `index` (from 0). Throws ZTChannelInitError when the
    // board cannot be asked for its modes or ranges.
    ZTChannel(ZTCard* card, int index);
    // A zoom window (`zoomIndex` on the board control) into the deep memory of board channel
    // `channelNumber` (from 1).
    ZTChannel(ZTCard* card, int channelNumber, int zoomIndex);
    // A signal file (surrounding double quotes removed). GetRecordCount() is 0 when the file gave
    // no data: callers then refuse the channel.
    ZTChannel(IZTSystemLink* system, const std::string& path, int firstRecord, int recordCount, int64_t preTrigger,
              int64_t postTrigger);
    // Math channel on one or two sources (opcodes 1 to 8; source2 may be null). Any other opcode
    // leaves the channel without buffer.
    ZTChannel(ZTChannel* source1, IZTSystemLink* system, int opcode, ZTChannel* source2);
    // Part of each record of the source.
    ZTChannel(ZTChannel* source, IZTSystemLink* system, const ZTSubRangeCondition& start,
              const ZTSubRangeCondition& end);
    // Average of the source's records.
    ZTChannel(ZTChannel* source, IZTSystemLink* system, const ZTControlVertAvgInfo& info);
    ~ZTChannel() override;
    ZTChannel(const ZTChannel&) = delete;
    ZTChannel& operator=(const ZTChannel&) = delete;

    // ---- overridable slots (the multiple-file playback channels replace them) ----
    // Writes the channel's settings node.
    virtual void SaveSettings(int index, ZTCompositeSettingValue* parent);
    // Smallest and largest code of first..last (inclusive, clamped into the record; record -1:
    // all records as one span). E_FAIL without sample memory, without samples or for a record
    // below -1.
    virtual HRESULT GetMinMax(int record, int64_t first, int64_t last, int* min, int* max);
    // GetMinMax of `columns` spans, span k from bounds[k] to bounds[k + 1]: the number of spans read,
    // which stop before the first GetMinMax would fail for. A deep record's spans are read on
    // several threads.
    virtual int GetColumnsMinMax(int record, const int64_t* bounds, int columns, int* min, int* max);
    // Mean code of first..last, truncated toward zero. E_FAIL also for an empty span.
    virtual HRESULT GetMean(int record, int64_t first, int64_t last, int* mean);
    // One code; an index before the span reads its first value, one past it its last.
    virtual HRESULT GetSample(int record, int64_t index, int* value);
    // Writes one code, limited to what the sample width holds. E_FAIL for a position outside
    // the data.
    virtual HRESULT SetSample(int record, int64_t index, int value);
    // The cached record count.
    virtual int GetRecordCount() const { return m_recordCount; }
    // Selects the record the data object shows (from 0); deep memory: the buffer fetches it.
    virtual void SetCurrentRecord(int record, int flag);
    // The buffer holds the record SetCurrentRecord selected (deep memory: once the board fetched
    // it; any other buffer at once).
    virtual bool IsRecordFetched(int record) const;

    // ---- settings ----
    // Results of RestoreFromNode.
    static constexpr int16_t kRestored = 1;
    static constexpr int16_t kRestoreWaiting = 2;
    static constexpr int16_t kRestoreFailed = 3;
    static constexpr int16_t kRestoreKeyMissing = 4;
    // Selectors of RestoreDefault and RestoreUnitDefaults.
    static constexpr int kSelectUnits = 0;
    static constexpr int kSelectUnitFactor = 1;
    static constexpr int kSelectRange = 2;
    static constexpr int kSelectOffset = 3;
    static constexpr int kSelectImpedance = 4;
    static constexpr int kSelectCoupling = 5;
    static constexpr int kSelectDiffInput = 6;
    static constexpr int kSelectFilter = 7;
    static constexpr int kSelectInvert = 8;
    static constexpr int kSelectDirectAdc = 9;
    static constexpr int kSelectAll = 10;

    // Declares the node "Channel %02d" with every key any kind stores, for a restore.
    static void DeclareSettings(ZTCompositeSettingValue* parent, int index);
    // Restores the child "Channel %02d" of index of a system node (first pass); 0 when the node
    // holds no such child.
    static int16_t RestoreFromSlot(int index, ZTCompositeSettingValue* systemNode, ZTSystem* system);
    // Restores one channel node into the system: kRestored, kRestoreWaiting (a source is not
    // restored yet; on the first pass the node joins the system's restore map), kRestoreFailed or
    // kRestoreKeyMissing. Every failure is reported once to the restore-error handling.
    static int16_t RestoreFromNode(ZTCompositeSettingValue* node, ZTSystem* system, bool firstPass);
    // At the end of a restore: reports each channel still waiting in the system's restore map
    // (its sources wait for each other), naming the source key it waits for.
    static void ReportWaitingChannels(ZTSystem* system);
    // Every default of a hardware channel and the unit defaults (selector 10, label "Channel").
    void RestoreDefaultValues();
    // The board defaults of a selector (2 to 10) of a hardware channel, each announced.
    void RestoreDefault(const ZTRestoreDefaultInfo& info);
    // Selectors 0, 1 and 10: units "Volts", unit factor 1.0.
    void RestoreUnitDefaults(const ZTRestoreDefaultInfo& info);
    // Reports a stored value that was refused and follows the answer: 2 that selector's default,
    // 1 every default. True only for 1; the caller then applies no further stored key.
    bool ReportRestoreFailure(const ZTRestoreDefaultInfo& info);

    // ---- labels (user-interface thread) ----
    void GetDescription(std::string* out, bool fileNameOnly);
    void GetImpedanceOrCouplingText(std::string* out, bool impedance) const;
    void GetInputRangeText(std::string* out);
    void GetDcOffsetText(std::string* out);
    void GetSampleRateText(std::string* out) const;
    // The capture time word (DOS format) of the buffer; 0 never captured (or the buffer is busy).
    uint32_t GetAcquisitionDateTime();
    // flags & 3: 1 time, 2 date, 3 both; 0x80 time without seconds.
    void GetAcquisitionTimeText(int flags, std::string* out);
    // which 1 low, 2 mid, 3 high, of the data object's range with that cookie.
    void GetReferenceLevelText(std::string* out, int which, intptr_t rangeCookie);
    void GetVirtualTriggerText(std::string* out);
    void GetFirstSampleText(std::string* out);
    void GetLastSampleText(std::string* out);
    void GetTotalLengthText(std::string* out);
    // The entries of the current range table that the impedance and coupling allow.
    void FillRangeComboBox(IZTComboList* box);
    // The table position saved as "Range": the last entry at the configured range whose flags
    // match the impedance and coupling; 0 when none.
    int GetSavedRangeIndex() const;

    // ---- buffer and data ----
    // Keeps the buffer and makes this channel its owner.
    void SetBuffer(std::shared_ptr<IDirectVornBuffer> buffer);
    IDirectVornBuffer* GetBuffer() const { return m_buffer.get(); }
    const std::shared_ptr<IDirectVornBuffer>& GetBufferOwner() const { return m_buffer; }
    // The buffer's records hold samples; a fetch in progress is waited for one lock slice, or at
    // most timeoutMs, and then answers what the buffer held before it.
    bool HasData() const;
    bool HasData(uint32_t timeoutMs) const;
    // The same, read while the caller holds the buffer's lock.
    bool HoldsSamplesLocked() const;
    // The channel reports no data until the buffer's next fetch.
    void ResetData();
    // Locks the buffer (kLockShared or kLockExclusive, no time limit) and refreshes the cached
    // description. On true the caller releases with UnlockBuffer(mode).
    bool LockAndGetInfo(int mode);
    // The same, shared, in tries of 200 ms; false once a try fails while the buffer is moving data
    // from the board.
    bool TryLockAndGetInfo();
    void UnlockBuffer(int mode);
    // The record shown (from 0); deep memory: the record last fetched.
    int GetCurrentRecord() const;
    // Records of the acquisition: deep memory the board's, else GetRecordCount(); 1 without buffer.
    int GetTotalRecordCount();
    // Millionths of the channel's unit of a code.
    int64_t SampleToValue(int raw) const;
    void SetUnitFactor(double factor);
    void SetUnits(const std::string& units);
    void GetComment(std::string* out) const;
    void SetComment(const std::string& comment);
    void GetFileName(std::string* out) const { *out = m_fileName; }
    const std::string& GetFileName() const { return m_fileName; }
    // A board channel (not zoom) whose buffer holds a deep-memory acquisition.
    bool IsDeepMemory() const;
    // ... and holds it decimated.
    bool IsDecimated() const;
    // The buffer fetches at once when it can.
    void RefreshBuffer();
    // Whether the channel yields data in the present configuration.
    bool IsActive();
    // This channel's data come from `other` (or it is `other`).
    bool DependsOn(const ZTChannel* other) const;

    ZTChannel* GetSource1() const { return m_source1; }
    ZTChannel* GetSource2() const { return m_source2; }
    int32_t GetMathOpcode() const { return m_mathOpcode; }
    // A sub-range channel's conditions, shared with its buffer, which changes them only under its
    // exclusive lock (ZTSubBuffer::SetConditions).
    const ZTSubRangeCondition* GetStartCondition() const { return m_startCondition.get(); }
    const ZTSubRangeCondition* GetEndCondition() const { return m_endCondition.get(); }
    ChannelAutoSaveInfo* GetAutoSaveInfo() const { return m_autoSave.get(); }
    // Starts an auto-save sequence with the settings of a carrier (a dialog's controller): the
    // channel's controller takes them, adds the channel's own folder to the path and runs from
    // record 0. A running sequence starts again. With short names at most
    // ChannelAutoSaveInfo::kMaxRecords records.
    void StartAutoSave(const ChannelAutoSaveInfo& settings);
    // Ends a running sequence (status 4); a record being written stays on disk, uncounted.
    void StopAutoSave();
    // Waits at most `ms` for an auto-save record a stopped sequence may still be writing.
    bool WaitForAutoSaveWrite(uint32_t ms) const;
    // A number no other channel of this process had or will have; progress messages name the
    // channel by it.
    uint64_t GetSerial() const { return m_serial; }
    const int32_t* GetSampleData() const { return m_sampleData; }
    int64_t GetTriggerIndex() const { return m_triggerIndex; }
    int64_t GetSamplesPerRecord() const { return m_samplesPerRecord; }
    int32_t GetDataImpedance() const { return m_dataImpedance; }
    int32_t GetDataCoupling() const { return m_dataCoupling; }
    int32_t GetDataInvert() const { return m_dataInvert; }

    // ---- files (user-interface thread) ----
    // Export options: the low 16 bits 2 add the time column; this bit exports the current record.
    static constexpr int kAsciiTimeColumn = 2;
    static constexpr int kAsciiCurrentRecord = 0x8000;
    // Sample formats of the ASCII export.
    static constexpr short kAsciiVolts = 0;
    static constexpr short kAsciiRaw = 1;
    static constexpr short kAsciiRawHex = 2;
    static constexpr short kAsciiCorrected = 3;
    static constexpr short kAsciiCorrectedHex = 4;
    // The values of the header lines of an ASCII export.
    struct AsciiHeader {
        int64_t startAddress = 0;
        int64_t dataLength = 0;
        int32_t sampleSize = 0;
        int32_t resolution = 0;
        int32_t sampleOffset = 0;
        int32_t inputRange = 0;
        int32_t dcOffset = 0;
        int32_t segmentCount = 0;
        int32_t segmentNumber = 0;
        int32_t averageCount = 0;
        double timeStamp = 0.0;
    };
    // Writes the channel as text (the file replaced whole or left as it was). A long export shows
    // progress in `dialog` (or its own wait window) and stops, without a file, on its Cancel.
    // False, with a message, when there is no data or the file cannot be written.
    bool ExportAscii(const std::string& path, int options, short format, ZTQuaddleWaitDialog* dialog = nullptr);
    // The dash line, the header lines and the dash line again, CRLF ended.
    static void WriteAsciiHeader(const AsciiHeader& header, std::string* out);
    // Microseconds of the time stamp of `record` (from 0); 0 without time stamps.
    double GetTimeStampMicroseconds(int record) const;
    // Writes a signal file through the buffer (`splitRecord` 1: the current record only) under
    // the exclusive lock. False, with a message, without data or when the save fails.
    bool SaveSignalFile(const std::string& path, int splitRecord, bool saveWfp, bool wfpOnly);
    // A split-file set through the buffer under the exclusive lock.
    bool SaveSplitFiles(ZTSplitFileSaveParam* param);
    // For tests: the ASCII export's writes fail once this many bytes went out (-1: never).
    void SetAsciiWriteLimit(int64_t bytes) { m_asciiFailAfterBytes = bytes; }

    // ---- channel link (buffer worker, channel mutex held) ----
    std::string GetName() const override;
    uint32_t GetNumber() const override;
    void CopyHardwareInputSettings() override;
    bool IsAutoSaving() const override;
    void PostAutoSaveStatus(int status) override;
    bool TakeAutoSaveRecord(ZTAutoSaveRecord* record) override;
    ZTAutoSavePause ReportAutoSaveRecord(const ZTAutoSaveRecord& record, bool written) override;
    ZTChannelSaveValues GetSaveValues() const override;
    // The same values from the channel's own fields, for a save on the user-interface thread.
    ZTChannelSaveValues MakeSaveValues() const;

    // ---- identity ----
    int32_t GetKind() const { return m_kind; }
    // n from 1 to 63: number, name "Ch %02d", display and print colour. False, nothing changed,
    // for any other n.
    bool SetNumber(int n);
    // The channel number; a board channel never numbered takes its board channel number.
    int GetNumber();
    void GetName(std::string* out) const { *out = m_name; }
    // Passes the colour to the buffer and keeps the old one; with notify, the display page
    // repaints its labels and the views get hint 12.
    void SetColor(uint32_t color, bool notify);
    uint32_t GetColor() const { return m_color; }
    uint32_t GetPreviousColor() const { return m_previousColor; }
    uint32_t GetPrintColor() const { return m_printColor; }
    // Kept as it is; nothing is told (printing reads it when it prints).
    void SetPrintColor(uint32_t color) { m_printColor = color; }
    void AddParameter(int32_t id);
    size_t GetParameterCount() const { return m_parameters.size(); }

    ZTCard* GetCard() const { return m_card; }
    int32_t GetBoardChannelNumber() const { return m_boardChannelNumber; }
    IZTSystemLink* GetSystem() const { return m_system; }
    void SetSystem(IZTSystemLink* system) { m_system = system; }
    bool IsZoom() const { return m_zoom; }
    int32_t GetZoomNumber() const { return m_zoomNumber; }
    bool IsBoardFed() const { return m_boardFed; }
    // The channel owns its property bar from here on (null: none).
    void SetPropertyBar(std::unique_ptr<IZTChannelPropertyBar> bar);
    IZTChannelPropertyBar* GetPropertyBar() const { return m_propertyBar.get(); }

    // ---- range tables ----
    // Some table has more than one entry.
    bool HasSeveralRanges() const;
    const std::shared_ptr<ZTRangeTables>& GetRangeTables() const { return m_rangeTables; }
    const InputRangeEntry* GetCurrentRange() const { return m_currentRange; }
    uint32_t GetRangeFlags() const { return m_rangeFlags; }
    // Index of the table of the card's current acquisition mode; 0 when none.
    int GetRangeTableIndex() const;
    // Index of the table whose mode is mode & 0xF; 0 when none.
    int FindRangeTableIndex(uint32_t mode) const;

    // ---- input settings (board channels; each false without card) ----
    // Entry `index` of the current table, clamped into it; false on an empty table.
    bool SetRangeIndex(int index);
    // 50 or 1000000 ohms, when the current entry offers it.
    bool SetImpedance(int ohms);
    // 1 DC or 2 AC, when the current entry offers it.
    bool SetCoupling(int coupling);
    uint32_t GetCouplingMask() const;
    bool SetDifferentialInput(bool on);
    bool SetFilter(bool on);
    bool SetDirectAdc(bool on);
    bool IsDirectAdc() const;
    // The board's channel offset when it has one; true also without.
    bool SetDcOffset(int value);
    int GetDcOffset() const;
    int GetOffset() const { return m_dcOffset; }
    void SetInvert(bool on);
    bool IsInvert() const { return m_invert; }
    // Zoom channels: the settings of the card's hardware channel of the same board number.
    void CopyHardwareSettings();
    // The first entry of the current table at the configured range whose flags share a bit with
    // `flags`, through SetRangeIndex; false without card or match.
    bool SelectRangeByFlags(uint32_t flags);
    // The card's first trigger engine whose source is this channel, or null.
    ZTTrigger* FindTriggerBySource() const;

    double GetInputRange() const { return m_inputRange; }
    double GetDataInputRange() const { return m_dataInputRange; }
    int32_t GetImpedance() const { return m_impedance; }
    int32_t GetCoupling() const { return m_coupling; }
    bool IsDifferentialInput() const { return m_differential; }
    bool IsFilter() const { return m_filter; }
    int32_t GetSampleBits() const { return m_sampleBits; }
    int32_t GetSampleOffset() const { return m_sampleOffset; }
    int32_t GetResolution() const { return m_resolution; }
    int32_t GetKeptInputRange() const { return m_keptInputRange; }
    int32_t GetKeptImpedance() const { return m_keptImpedance; }
    double GetSamplePeriod() const { return m_samplePeriod; }
    double GetUnitFactor() const { return m_unitFactor; }
    const std::string& GetUnits() const { return m_units; }
    int16_t GetValuesPerPoint() const { return m_valuesPerPoint; }

    // ---- record timing (cached buffer description) ----
    // Samples of a record before the trigger; 0 without data.
    int64_t GetPreTriggerSamples() const;
    // Samples per record minus the pre-trigger samples.
    int64_t GetPostTriggerSamples() const;
    // Seconds from the trigger of a sample index.
    double SampleIndexToTime(int64_t index) const;
    // Pre-trigger samples + t / sample period, truncated; 0 when negative or without a period.
    int64_t TimeToSampleIndex(double t) const;

protected:
    // A file channel whose buffer does not call back into it until LinkBuffer: a class derived
    // from the file channel links once its own constructor has finished, so the buffer's worker
    // never makes a virtual call on an object still being built.
    struct DeferBufferLink {};
    ZTChannel(DeferBufferLink, IZTSystemLink* system, const std::string& path, int firstRecord, int recordCount,
              int64_t preTrigger, int64_t postTrigger);
    void LinkBuffer();
    bool m_bufferLinkDeferred = false;
    // The mirror of LinkBuffer: a class derived from a channel unlinks in its own destructor, so
    // the buffer's worker never makes a virtual call on an object half torn down. Once only.
    void UnlinkBuffer();
    bool m_bufferUnlinked = false;
    static uint64_t NextSerial();
    void InitDefaults();
    // The not-enough-memory box when the buffer was made but holds no sample memory.
    void CheckSampleMemory();
    // The first channel number from 1 to 63 the system does not use.
    void TakeFirstFreeNumber();
    // Makes the buffer's own copies for the worker: name, number and the values a save writes.
    void PublishLinkIdentity();
    // Position of (record, index) in the sample memory for reading; false when there is none.
    bool SpanOf(int record, int64_t* begin, int64_t* length) const;
    void AssertGuiThread() const;
    // Refreshes the cached fields from a copy of the buffer's information block.
    void TakeInfo(const ZTBufferInfo& info);

    // Board settings go to the pending snapshot's channel block of this board input; the
    // helpers read its words (0 when the block is missing).
    uint32_t ConfigWord() const;
    uint32_t ConfiguredRange() const;
    uint32_t ConfiguredImpedance() const;
    uint32_t ConfiguredFilter() const;
    const _InputRangeTable* CurrentTable() const;
    IDirectZentravBuffer* ZentravBuffer() const;

    // Fields in the order of the channel's data model.
    int32_t m_kind = 0;
    std::shared_ptr<ChannelAutoSaveInfo> m_autoSave; // every channel has one
    const uint64_t m_serial = NextSerial();
    bool m_boardFed = false;
    const InputRangeEntry* m_currentRange = nullptr;
    std::shared_ptr<ZTRangeTables> m_rangeTables;
    bool m_zoom = false;
    int32_t m_zoomNumber = -1;
    std::shared_ptr<ZTSubRangeCondition> m_startCondition;
    std::shared_ptr<ZTSubRangeCondition> m_endCondition;
    std::vector<std::unique_ptr<ZTParameter>> m_parameters;
    IZTSystemLink* m_system = nullptr;
    ZTChannel* m_source1 = nullptr;
    ZTChannel* m_source2 = nullptr;
    int32_t m_mathOpcode = 0;
    uint32_t m_color = 0;
    uint32_t m_previousColor = 0;
    uint32_t m_printColor = 0;
    std::string m_name;
    std::string m_fileName;
    ZTCard* m_card = nullptr;
    int32_t m_boardChannelNumber = -1;
    int32_t m_channelNumber = -1;
    std::shared_ptr<IDirectVornBuffer> m_buffer;
    int32_t* m_sampleData = nullptr;
    int64_t m_triggerIndex = 0;
    int64_t m_samplesPerRecord = 0;
    std::unique_ptr<IZTChannelPropertyBar> m_propertyBar;
    double m_inputRange = 2000.0;
    double m_dataInputRange = 2000.0;
    int32_t m_impedance = 1000000;
    int32_t m_dataImpedance = 1000000;
    bool m_differential = false;
    bool m_filter = false;
    int32_t m_coupling = 1;
    int32_t m_dataCoupling = 1;
    int32_t m_dcOffset = 0;
    uint32_t m_rangeFlags = 0;
    double m_samplePeriod = 1.0;
    int32_t m_sampleBits = 1;
    int32_t m_sampleOffset = 0;
    int32_t m_resolution = 1;
    int32_t m_dataInvert = 0;
    double m_unitFactor = 1.0;
    std::string m_units = "V";
    int32_t m_recordCount = 1;
    bool m_invert = false;
    int32_t m_keptInputRange = 2000;
    int32_t m_keptImpedance = 50;
    int16_t m_valuesPerPoint = 1;

    // Copies for the buffer's worker (read under the buffer's channel mutex on its thread).
    mutable std::mutex m_linkMutex;
    std::string m_linkName;
    ZTChannelSaveValues m_linkSaveValues;
    std::atomic<int32_t> m_linkNumber{-1};
    // A zoom channel's worker saw new input settings: taken over on the next LockAndGetInfo.
    std::atomic<bool> m_hardwareSettingsPending{false};
    std::thread::id m_guiThread; // the thread that made the channel
    int64_t m_asciiFailAfterBytes = -1;
};
