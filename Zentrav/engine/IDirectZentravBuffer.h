#pragma once
// The channel buffer: produces one channel's samples into a data-object buffer (32-bit codes) from
// the board control (a board channel, or a zoom window into deep memory), or once from a signal
// file. Board-fed buffers run a worker that waits for a request, waits for the control's capture,
// fetches, publishes the axes and metadata and sets ready; with auto-save on, the channel saves
// every fresh acquisition. Derived buffers reuse the base part (data object and information
// block) without this worker.
//
// Lock order: this buffer exclusive, then the control shared.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "com/unknown.h"
#include "engine/IDirectVornBuffer.h"
#include "engine/ZTChannelLink.h"
#include "engine/ZTSignalFileHeader.h"
#include "vornbuffer.h"

class IDirectZentravControl;
class ZTQuaddleWaitDialog;
struct ZTSplitFileSaveParam;
class ZTZoomCondition;

class IDirectZentravBuffer : public IDirectVornBuffer {
public:
    // Board-fed: channel index from 0; `zoom` is the control's zoom window or null.
    IDirectZentravBuffer(IDirectZentravControl& control, uint32_t channelIndex, const ZTZoomCondition* zoom);
    // File-fed: loads the file; the worker starts only when the load succeeded.
    IDirectZentravBuffer(const std::string& path, int32_t firstRecord, int32_t recordCount, int32_t pre, int32_t post);
    ~IDirectZentravBuffer() override;

    // ---- worker ----
    bool RequestSources() override;
    bool RunCycle() override;
    void SignalUpdate() override;
    void Invalidate() override;
    bool WaitForWork() override;
    bool WaitForSources() override;
    bool Process() override;
    void OnNewRequest(int64_t sequence) override;
    void RequestFromCapture(int64_t sequence) override;
    virtual bool FetchFromBoard();

    // ---- file ----
    // Loads a signal file under the exclusive lock, waiting for it at most lockTimeoutMs (INFINITE:
    // in slices that end on quit); false, with the buffer as it was, when the lock does not come or
    // the file cannot be loaded.
    bool LoadSignalFile(const std::string& path, int32_t firstRecord, int32_t recordCount, int32_t pre, int32_t post,
                        uint32_t lockTimeoutMs = 0);

    // ---- signal-file save ----
    // Writes the buffer to a signal file: a deep-memory buffer through the engine's own writer
    // (undecimated samples read back from the board), any other through its data object
    // (optionally with, or only, the waveform-parameter file). `channel` holds the owning
    // channel's values, filled by the caller. A current-record save through the data object
    // reshapes what painting reads: the caller holds this buffer's lock exclusively. An existing
    // file at `path` is replaced only by a complete new one.
    bool SaveSignalFile(const ZTChannelSaveValues& channel, const std::string& path, bool currentRecordOnly,
                        bool saveWfp, bool wfpOnly, bool showProgress);
    // The engine's writer: the selected record, all records, or the single record of the last
    // deep-memory capture, with the wait dialog when progress is asked and the channel is not
    // auto-saving.
    bool WriteDeepMemoryFile(const ZTChannelSaveValues& channel, const std::string& path, bool currentRecordOnly,
                             bool showProgress);
    // The three data writers over a header from BuildSignalFileHeader. Each holds the control's
    // lock shared for its whole run and refuses, before any file exists, what the header cannot
    // describe. `record` from 1; `start` relative to the trigger.
    bool WriteCurrentDeepRecord(ZTSignalHeader& header, const ZTChannelSaveValues& channel, uint32_t record,
                                const std::string& path, ZTQuaddleWaitDialog* dialog);
    bool WriteAllDeepRecords(const ZTChannelSaveValues& channel, const std::string& path, ZTSignalHeader& header,
                             ZTQuaddleWaitDialog* dialog);
    bool WriteDeepSingleRecord(ZTSignalHeader& header, const ZTChannelSaveValues& channel, int64_t length,
                               int64_t start, const std::string& path, ZTQuaddleWaitDialog* dialog);

    // Writes the undecimated deep-memory data as a set of split signal files: `fileSize` samples
    // per file (one record per file for a multiple-record capture), `filesPerFolder` files in each
    // numbered sub-folder of `folderPath`, whose "_CH%02d" marks take this buffer's board channel
    // number. The control's lock is held shared from the first file to the last, so every file of
    // the set comes from one capture. False, after its message, when a folder, header or file
    // cannot be made; a cancelled save answers true with `cancelled` set. Files written stay. GUI
    // thread, with this buffer's lock held exclusively by the caller.
    bool SaveSplitFiles(ZTSplitFileSaveParam& param);
    // The target folder of a split-file set: `folderPath` with a trailing '/', the last one
    // remembered with its target.
    std::string SplitTargetFolder(const std::string& folderPath);

    // True while a board transfer into this buffer runs (readers then give up instead of waiting).
    bool IsTransferRunning() const { return m_transferRunning.load(); }

    // ---- channel ----
    void SetChannelLink(IZTChannelLink* link);
    void SetColor(uint32_t color);
    void SetName(const std::string& name);
    // Fetches on the caller's thread when the buffer and the control are free within a short
    // bound; otherwise leaves the fetch to the worker.
    void UpdateNow();

    // ---- deep memory ----
    // Shows another record of a deep-memory acquisition (from 1; clamped when fetched). With
    // `skip`, the next decimated fetch keeps what the buffer holds.
    void SelectDeepMemoryRecord(uint32_t record, bool skip);
    uint32_t GetSelectedRecord() const { return m_selectedRecord.load(); }
    uint32_t GetDeepMemoryRecordCount() const;
    bool IsDeepMemory() const;
    bool IsDecimated() const { return m_decimated.load(); }
    bool IsSkipPending() const { return m_skipNext.load(); }

    // ---- zoom texts (empty without a zoom window) ----
    std::string GetVirtualTriggerText() const;
    std::string GetFirstSampleText() const;
    std::string GetLastSampleText() const;
    std::string GetTotalLengthText() const;

    IVornBuffer* GetDataObject() const { return m_data.get(); }
    IDirectZentravControl* GetControl() const { return m_control; }
    // The last fetch saw the board's memory as it is now: no capture ended since.
    bool HoldsNewestCapture() const;
    uint32_t GetChannelNumber() const { return m_channelNumber; }
    bool IsDataValid() const { return m_dataValid.load(); }
    uint32_t GetLastFetchedRecord() const { return m_lastFetched.load(); }

    static constexpr uint32_t kDefaultTrigConfig = 0x5000000;

protected:
    friend class IDirectVornBuffer; // Create calls OnCreated

    // The channel this buffer reports to; read with m_channelMutex held.
    IZTChannelLink* ChannelLinkLocked() const { return m_link; }

    // Base part only (derived buffers): data object and default information block.
    IDirectZentravBuffer();
    void OnCreated() override;

    // The data object by class identifier with its defaults; false when it cannot be made.
    bool CreateDataObject();
    // The worker publishes new data: BufferChanged, then produced := requested, the publication
    // counted, data valid.
    void PublishChanged();
    // The data-object save, current record only or whole.
    bool SaveThroughDataObject(const std::string& path, bool currentRecordOnly, bool saveWfp, bool wfpOnly);

    std::atomic<int32_t> m_sourceKind{0};
    IDirectZentravControl* m_control = nullptr;
    uint16_t m_channelNumber = 0;
    std::atomic<bool> m_transferRunning{false};
    std::atomic<bool> m_decimated{false};
    std::atomic<bool> m_skipNext{false};
    std::atomic<bool> m_dataValid{false};
    ComPtr<IVornBuffer> m_data;
    const ZTZoomCondition* m_zoom = nullptr;
    std::atomic<uint32_t> m_lastFetched{0};
    // The first sample (from the trigger) of the window last fetched: a zoom window moved to
    // other samples of the same length and capture is fetched again.
    std::atomic<int64_t> m_lastFirstSample{0};
    std::atomic<uint32_t> m_selectedRecord{1};
    // The step and method of the decimated record last fetched (with m_lastFetched, under the
    // buffer's exclusive lock): a pass woken by an update finds them unchanged and moves nothing.
    int64_t m_lastStep = 0;
    uint32_t m_lastMethod = 0;

private:
    // The fetch with this buffer held exclusively and the control shared.
    bool FetchLocked();
    // The buffer holds nothing: an empty data object whose caches are told.
    void Empty();
    void WriteTimeStamps();
    bool TakeChannelMutex();
    void ReleaseChannelMutex();
    // The auto-save record of a fresh capture: taken from the channel, written with the channel
    // mutex free, reported back, then the pause the channel asks for.
    void SaveAutoSaveRecord();
    // The record a sequence started since the last fetch wants of the capture still held.
    void SaveHeldRecord();
    // Whether a request arms its capture at once while a record is written (see m_armOnRequest).
    void ArmWhileWriting(bool on);
    // Under m_requestLock: passes `sequence` to the control, once per sequence; the control's done
    // event in either case.
    zt::win::Event ArmCapture(int64_t sequence);
    // Lets go of the locks the fetch kept for the save.
    void ReleaseSaveHold();
    // The writers' common run: header, then `total` samples in pieces, each piece transferred
    // from the board and written from where the transfer answers.
    struct DeepPieces;
    bool WriteDeepPieces(const ZTSignalHeader& header, const std::string& path, const DeepPieces& pieces,
                         ZTQuaddleWaitDialog* dialog);
    // Pieces of at most the memory limit (and 614400 samples) over `total` samples of `record`
    // from `start`, positions taken modulo `memory` when that is above 0.
    DeepPieces EvenPieces(int64_t total, int64_t bytesPerSample, uint32_t record, int64_t start, int64_t memory) const;

    bool m_fileFed = false;
    bool m_loaded = false;
    std::string m_splitFolderPath; // the last split-file set's folderPath ...
    std::string m_splitTarget;     // ... and its target folder
    IZTChannelLink* m_link = nullptr; // under m_channelMutex
    std::atomic<uint64_t> m_movedSerial{0};  // capture serial of the last capture moved
    uint64_t m_savedSerial = 0;              // the worker's: capture serial of the last record taken
    // The worker's: keep the fetched data for an auto-save (set before the fetch), and the locks
    // the fetch kept for it.
    bool m_holdForSave = false;
    bool m_heldBuffer = false;
    bool m_heldControl = false;
    // Set while the worker writes a record of a sequence without pause: a new request arms its
    // capture at once instead of when the worker comes back for it.
    std::atomic<bool> m_armOnRequest{false};
    int64_t m_servedSequence = -2;           // the worker's: the sequence its current cycle serves
    int64_t m_armedSequence = -2;            // under m_requestLock: the last sequence passed to the control
    uint64_t m_doneAtRequest = 0;            // under m_requestLock: the control's done count when the
                                             // requested sequence arrived
    std::atomic<uint64_t> m_fetchedDone{0};  // the control's done count the last fetch saw
    uint64_t m_fetchedAtPass = 0;            // worker only: m_fetchedDone when this pass began
};

// Names of a split-file set. Kind 0: the target folder (BuildSplitName remembers it in the buffer).
// Kind 1: the sub-folder `number` of the target, "Folder.%05d". Kind 2: the file `number` in
// `folder`, the file prefix (made a safe name) + "-" + the number zero-padded to the digits of
// `filesToCreate` + ".sig", with its sequential text "File 0007 of 1500" in `sequential`.
std::string BuildSplitName(IDirectZentravBuffer& buffer, int kind, const ZTSplitFileSaveParam& param,
                           const std::string& folder, int64_t number, std::string* sequential);
// Creates the target folder (an existing one is accepted), then the sub-folder `folderNumber`.
// The sub-folder with a trailing '/', or empty when it cannot be created or already exists, so a
// save never writes into an earlier set.
std::string CreateSplitFolder(IDirectZentravBuffer& buffer, const ZTSplitFileSaveParam& param, int32_t folderNumber);
