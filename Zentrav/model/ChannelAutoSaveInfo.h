#pragma once
// The auto-save controller of one channel: the settings of a sequence (target folder, file
// prefix, number of records, pause between them), its progress (record counter, active flag),
// a stop event and a lock. It names the folders and files of the sequence and posts the progress
// to a window; the channel's buffer worker does the writing (it asks for the record with
// ZTChannel's link calls, writes with no lock of the channel held, and reports the outcome).
//
// Every channel owns one for its whole life; the auto-save dialogs use further, channel-less
// controllers as carriers of settings. The multi-file playback channels read the folders and
// names made here back and borrow the lock while they switch files.
//
// Threads: the user-interface thread starts, stops, assigns and loads settings; the channel's
// worker posts status, names files and counts records. The lock guards every field; the last
// status is an atomic so that PostStatus needs no lock.
#include <atomic>
#include <cstdint>
#include <string>

#include "uicore/message.h"
#include "win/sync.h"

class ZTChannel;
class ZTCompositeSettingValue;

class ChannelAutoSaveInfo {
public:
    // Progress message; wParam = status | (counter & 0xFFFF) << 16, lParam = the channel's serial
    // (ZTChannel::GetSerial; 0 without channel), resolved on the GUI thread by
    // ZTSystem::FindChannelBySerial.
    static constexpr uint32_t kProgressMessage = 0x8001; // WM_APP + 1
    static constexpr int kStatusPausing = 1;
    static constexpr int kStatusWaiting = 2;
    static constexpr int kStatusSaving = 3;
    static constexpr int kStatusDone = 4;
    static constexpr int kStatusError = 5;

    // The application's limit of records in a sequence; short names count with digits(limit - 1).
    static constexpr uint32_t kMaxRecords = 10000;
    // The pause between records is a time-of-day picker: 0 .. 23:59:59.
    static constexpr int32_t kMaxInterSampleDelayMs = 86'399'000;
    static constexpr int32_t kNewFilesPerSubFolder = 65000;
    static constexpr int32_t kDefaultFilesPerSubFolder = 10000;
    static constexpr uint32_t kDefaultRecords = 4;
    static constexpr const char* kDefaultPrefix = "AS";
    static constexpr const char* kDefaultFolderPrefix = "DATE_TIME";

    // What a worker needs to write one record of the running sequence.
    struct Record {
        std::string path;        // full path of the file
        uint64_t generation = 0; // the sequence it belongs to
        bool pauses = false;     // the sequence keeps a pause after each record
    };

    explicit ChannelAutoSaveInfo(ZTChannel* channel = nullptr);
    ~ChannelAutoSaveInfo();
    ChannelAutoSaveInfo(const ChannelAutoSaveInfo&) = delete;
    // Copies the settings of `source` (see the .cpp), counter 0, and appends this channel's folder
    // to the path. Keeps its own channel, status, channel list and event.
    ChannelAutoSaveInfo& operator=(const ChannelAutoSaveInfo& source);

    void Lock();
    void Unlock();

    // Resets the stop event and activates a new sequence, whose first record is the capture of
    // serial `firstCapture` (IDirectZentravControl::GetCaptureSerial) or a later one; 0 takes
    // whatever comes (a derived channel has no captures of its own).
    void Start(uint64_t firstCapture = 0);
    // Counts a saved record of sequence `generation`: nothing when not active or the sequence is no
    // longer that one. Posts 1 (more are due) or 4 (the last one; the sequence ends). The result
    // is the pause the worker then waits for on the stop event: 0 unless status 1 was posted.
    uint32_t OnRecordSaved(uint64_t generation);
    // A record of sequence `generation` could not be written (`why`: the file and the reason): that
    // sequence ends with status 5 (a later sequence is left alone), and GetFailure tells why. A
    // sequence that wrote nothing takes back the folders it made for its records, when they hold
    // nothing.
    void OnRecordFailed(uint64_t generation, const std::string& why = {});
    // Why the last sequence ended with status 5; empty after a new start.
    std::string GetFailure() const;
    // Ends the sequence: not active, stop event set, counter 0, then posts the status.
    void Finish(int status);
    // Posts the progress message when a window is set; always records the status.
    void PostStatus(int status);

    // File name (no folder) of the record the counter designates.
    std::string GetRecordFileName() const;
    // This channel's folder name: folder prefix, then "_CH" and the channel number with a channel.
    std::string GetFolderName() const;
    // The sub-folder text of the current record ("" with short names), created below Path.
    std::string PrepareRecordFolder();
    // Status 3 and the next record of an active sequence for the data of capture serial `capture`
    // (0 for data that are no board capture), under the lock; false when not active or when the
    // capture ended before the sequence's first one. A taken record is being written until
    // OnRecordSaved or OnRecordFailed reports it.
    bool TakeRecord(Record* record, uint64_t capture = 0);
    // Waits at most `ms` until no taken record is being written any more (a stopped sequence's
    // last record may still be on its way into the folder). True when none is.
    bool WaitUntilNoRecordIsWritten(uint32_t ms) const;
    void SetLongFileNames(bool on);
    // Resets the settings to the key table's defaults, then reads what the node holds.
    void LoadSettings(const ZTCompositeSettingValue* node);

    // ---- fields (read and written under the lock when a worker may run) ----
    bool IsActive() const { return m_active.load(); }
    uint64_t GetGeneration() const { return m_generation.load(); }
    int GetLastStatus() const { return m_lastStatus.load(); }
    uint32_t GetCounter();
    void SetWindow(zt::ui::WindowHandle window);
    zt::ui::WindowHandle GetWindow();
    void SetPath(const std::string& path);
    std::string GetPath();
    void SetPrefix(const std::string& prefix);
    std::string GetPrefix();
    // Clamped into 0 .. kMaxInterSampleDelayMs.
    void SetInterSampleDelay(int32_t ms);
    int32_t GetInterSampleDelay();
    void SetRecords(uint32_t records);
    uint32_t GetRecords();
    void SetChannels(const std::string& channels);
    std::string GetChannels();
    void SetFilesPerSubFolder(int32_t files);
    int32_t GetFilesPerSubFolder();
    void SetFolderPrefix(const std::string& prefix);
    std::string GetFolderPrefix();
    bool GetLongFileNames();
    const zt::win::Event& GetStopEvent() const { return m_stop; }
    ZTChannel* GetChannel() const { return m_channel; }

private:
    // The channel number, printed "%02d"; empty without a channel.
    std::string ChannelNumberText() const;
    // The sub-folder text of the record the counter designates ("" with short names). Under the lock.
    std::string SubFolder() const;
    template <typename T>
    T Read(const T& field) const
    {
        zt::win::CriticalSectionLock hold(m_lock);
        return field;
    }
    template <typename T>
    void Write(T& field, const T& value)
    {
        zt::win::CriticalSectionLock hold(m_lock);
        field = value;
    }

    // Fields in the order of the controller's data model.
    zt::ui::WindowHandle m_window;
    std::string m_path;
    std::string m_prefix;
    int32_t m_interSampleDelay = 0;
    uint32_t m_records = 0;
    uint32_t m_counter = 0;
    std::atomic<int> m_lastStatus{0};
    std::atomic<bool> m_active{false};
    std::string m_channels;
    int32_t m_filesPerSubFolder = kNewFilesPerSubFolder;
    std::string m_folderPrefix = kDefaultFolderPrefix;
    zt::win::Event m_stop;
    zt::win::Event m_noRecordWritten; // manual: set while no taken record is being written
    ZTChannel* m_channel = nullptr;
    bool m_longFileNames = false;
    mutable zt::win::CriticalSection m_lock;
    // Every start and every end begins a new generation, so that a record taken for one sequence
    // is never counted in another.
    std::atomic<uint64_t> m_generation{0};
    uint64_t m_firstCapture = 0; // of the running sequence
    std::string m_failure;       // why the last sequence failed
};
