#pragma once
// Playback channels over a set of numbered signal files, as auto-save and split-file save write
// them: every file holds one acquisition with the same number of records, and record r of the
// channel is record (r mod records per file) of file (r div records per file). One file at a time
// is loaded into the channel's buffer; a record of another file loads that file.
//
// Threads: the data operations and SetCurrentRecord run on the user-interface thread, the data
// operations with the caller holding the buffer shared (as a trace does inside a paint). A file
// switch gives that hold up while the buffer reloads exclusively, waits for the exclusive lock only
// within a bound and takes the hold again, so the caller's lock balance never changes. Other
// threads (derived buffers' workers) only ever hold the buffer shared.
//
// A record whose file is not the loaded one (its file is missing, damaged, of another layout, or
// the buffer stayed busy past the bound) answers E_FAIL: nothing is ever read from another file.
#include <cstdint>
#include <string>

#include "model/ZTChannel.h"

class ZTSystem;
class ZTCompositeSettingValue;

class ZtChannelMultiFileAb : public ZTChannel {
public:
    // An empty channel, without buffer.
    ZtChannelMultiFileAb();
    // A file channel holding the whole first file (all records, whole length); without records when
    // the file cannot be read as a signal file.
    ZtChannelMultiFileAb(IZTSystemLink* system, const std::string& firstFile);
    ~ZtChannelMultiFileAb() override;

    HRESULT GetMinMax(int record, int64_t first, int64_t last, int* min, int* max) override;
    int GetColumnsMinMax(int record, const int64_t* bounds, int columns, int* min, int* max) override;
    HRESULT GetMean(int record, int64_t first, int64_t last, int* mean) override;
    HRESULT GetSample(int record, int64_t index, int* value) override;
    // File count x records per file.
    int GetRecordCount() const override;
    // Loads the record's file (nothing for a record outside the set or the current one). The
    // current record moves even when the file cannot be loaded; its reads then answer E_FAIL.
    void SetCurrentRecord(int record, int flag) override;

    using ZTChannel::GetFileName;
    // The name of file `index` (from 0); with `withFolder` the folder in front. Empty when the set
    // has no such file.
    virtual void GetFileName(std::string* out, int index, bool withFolder) = 0;
    // Counts the files of the set `path` names.
    virtual int CountFiles(const std::string& path) = 0;
    // Finds and counts the set from the base.
    virtual void ScanFiles() {}

    int GetFileCount() const { return m_fileCount; }
    int GetRecordsPerFile() const { return m_fileRecords; }
    const std::string& GetBase() const { return m_base; }
    // The record last selected through SetCurrentRecord or a data operation.
    int GetPlaybackRecord() const { return m_currentRecordIndex; }
    // The file the buffer holds (from 0); -1 when it holds none of the set.
    int GetLoadedFileIndex() const { return m_loadedFile; }
    // Files loaded after the first one.
    uint64_t GetLoadCount() const { return m_loadCount; }

protected:
    // A first file and its record count (0, empty path, when it is no readable signal file).
    struct FirstFile {
        std::string path;
        int32_t records = 0;
    };
    static FirstFile ProbeFirstFile(const std::string& path);
    ZtChannelMultiFileAb(IZTSystemLink* system, const FirstFile& first);

    // Loads m_base + `name` into the buffer; see the .cpp for the locking. False, with the previous
    // file kept, when the file is missing, no signal file, of another layout (the set's last file
    // may hold fewer samples per record: the rest of a split record), or the buffer stays busy
    // past `boundMs`.
    bool LoadFile(const std::string& name, bool lastOfSet, bool callerHoldsShared, uint32_t boundMs);
    // Makes file `index` the loaded one; true when it is (or already was).
    bool SwitchToFile(int index, bool callerHoldsShared, uint32_t boundMs);
    // base + name, joined by one '/'.
    std::string InBase(const std::string& name) const;
    // The bound of a switch's exclusive wait on this thread: a paint's on the user-interface thread
    // when the caller holds the buffer (it paints), one lock slice there otherwise, no limit
    // (slices that end on quit) on any other thread.
    uint32_t SwitchBound(bool callerHoldsShared) const;

    template <typename Op>
    HRESULT RunOnRecord(int record, int64_t first, int64_t last, Op op);

    std::string m_base;
    int32_t m_fileCount = 0;
    int32_t m_currentRecordIndex = 0;
    int32_t m_loadedFile = 0;
    uint64_t m_loadCount = 0;
    // The layout of the set, from its first file: records per file and samples per record.
    int32_t m_fileRecords = 0;
    int64_t m_fileSamples = 0;
};

// Kind 6: a flat set of short names in one folder, a mask with one '*' where the four-digit file
// number from 0000 stands ("AS*03.sig" for Ch 03's auto-save files).
class ZTChannel83DosFlat : public ZtChannelMultiFileAb {
public:
    ZTChannel83DosFlat(IZTSystemLink* system, const std::string& firstFile, const std::string& mask,
                       const std::string& base);
    ~ZTChannel83DosFlat() override { UnlinkBuffer(); }

    using ZtChannelMultiFileAb::GetFileName;
    void SaveSettings(int index, ZTCompositeSettingValue* parent) override;
    void GetFileName(std::string* out, int index, bool withFolder) override;
    int CountFiles(const std::string& path) override;

    const std::string& GetMask() const { return m_mask; }

    // A restored channel in `*out` (null when a key was empty): kRestored, kRestoreFailed (the
    // channel had no records or the system refused it; it is deleted) or kRestoreKeyMissing.
    static int16_t RestoreFromSettings(ZTCompositeSettingValue* node, ZTSystem* system, ZTChannel** out);

private:
    std::string m_mask;
};

// Kind 8: a tree of numbered sub-folders (root ".00001", ".00002", ...) holding files named
// stem + "-" + a zero-padded number from 1 + ".sig", the numbers running on across sub-folders, as
// auto-save writes with long names and split-file save writes its sets.
class ZTChannelLongNameTree : public ZtChannelMultiFileAb {
public:
    // Offers the set at `folder` without loading anything: the first file's path through
    // GetFileName(0, true) and the file count.
    explicit ZTChannelLongNameTree(const std::string& folder);
    // The same, with the first file loaded as the channel's data.
    ZTChannelLongNameTree(IZTSystemLink* system, const std::string& folder, const std::string& firstFile);
    ~ZTChannelLongNameTree() override { UnlinkBuffer(); }

    using ZtChannelMultiFileAb::GetFileName;
    void SaveSettings(int index, ZTCompositeSettingValue* parent) override;
    void GetFileName(std::string* out, int index, bool withFolder) override;
    // Scans the numbered sub-folders of the path's root; the highest file number found in the last
    // of them.
    int CountFiles(const std::string& path) override;
    void ScanFiles() override;

    int GetFolderCount() const { return m_folderCount; }
    const std::string& GetRoot() const { return m_root; }

    static int16_t RestoreFromSettings(ZTCompositeSettingValue* node, ZTSystem* system, ZTChannel** out);

private:
    void InitTree(const std::string& folder);
    std::string SubFolder(int number) const;

    std::string m_root;
    std::string m_tag;
    std::string m_prefix;
    int32_t m_numberDigits = 0; // of the zero-padded file number
    int32_t m_folderCount = 1;
    int32_t m_currentFolder = 1;
};
