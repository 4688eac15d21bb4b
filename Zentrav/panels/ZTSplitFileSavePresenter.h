#pragma once
// The rules of the Split File Save dialog without its widgets: the values its controls show, the
// counts (file size, files per folder, files to create), the free-space check and the comment
// preview. The dialog copies its controls in before an event and the results out after it.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/ZTSplitFileSaveParam.h"

// What the counts and the disk check ask of the target's file system; tests give a fake volume.
struct ZTSplitVolume {
    std::function<int64_t(const std::string& path)> freeBytes;    // -1: unknown
    std::function<int64_t(const std::string& path)> clusterBytes; // 0: unknown
    std::function<int32_t(const std::string& folder)> freeEntries;
    // The file system the program runs on (or the one a test put in its place).
    static ZTSplitVolume Local();
    // For tests: what Local answers from now on (null: the real file system).
    static void SetLocalForTests(std::function<ZTSplitVolume()> make);
};

// The selected channel as the counts see it (the first channel stands in for "all channels").
struct ZTSplitChannelInfo {
    bool all = false;
    bool multipleRecords = false;
    int64_t recordSize = 0;  // raw samples per record
    int32_t recordCount = 0;
    int32_t bytesPerSample = 1;
    bool operator==(const ZTSplitChannelInfo&) const = default;
};

class ZTSplitFileSavePresenter {
public:
    static constexpr int64_t kMinFileSize = 1024;
    static constexpr int64_t kMaxFileSize = 33554432;
    static constexpr int64_t kMaxFilesPerFolder = 4294967295LL;
    static constexpr int16_t kAutomatic = 0x7FFF;
    static constexpr int kCommentLimit = 255;
    static constexpr int64_t kHeaderAllowance = 4608; // header and file-system bookkeeping per file

    explicit ZTSplitFileSavePresenter(ZTSplitVolume volume = ZTSplitVolume::Local());

    // The opening values: `localTime` is "%.4d-%.2d-%.2d_%.2d-%.2d-%.2d" of now.
    void Open(const std::string& defaultFolder, const std::string& localTime);
    // A new channel selection; false (nothing changes) when it is the one selected.
    bool SelectChannel(const ZTSplitChannelInfo& channel);
    void UpdateCounts();
    // 1394 lost the focus: typing the maximum (or more) makes the count follow the maximum.
    void PerFolderLostFocus();
    void SpinFileSize(bool up);
    void SpinPerFolder(bool up);
    void UpdatePreview();
    void DiskCheck();

    // The folder of the set: 1392 (a leading "." under the current folder), the directory prefix
    // made a safe name, the channel mark when asked, and a trailing '/'.
    std::string FolderPath() const;
    // The question Save asks when not every file fits, or empty.
    std::string SpaceQuestion() const;
    ZTSplitFileSaveParam MakeParam() const;

    bool IsAutomatic() const { return m_automatic == kAutomatic; }
    int64_t MaxPerFolder() const { return m_maxPerFolder; }
    const ZTSplitChannelInfo& Channel() const { return m_channel; }

    // ---- control values ----
    std::string folder;           // 1392
    std::string fileSize;         // 1393
    std::string perFolder;        // 1394
    std::string files;            // 1397
    std::string filePrefix;       // 1395
    std::string directoryPrefix;  // 1396
    bool appendChannel = true;    // 1365
    bool includeDirectory = false;   // 1456
    bool includeSequential = false;  // 1457
    bool custom = false;             // 1459
    bool includeFilePrefix = false;  // 1463
    std::string customText;          // 1458

    // ---- what the dialog shows ----
    bool fileSizeEnabled = true;     // 1393, 1445
    bool showMultipleRecords = false; // 1534
    bool showLowSpace = false;       // 1246
    bool showTooBig = false;         // 1247
    bool saveEnabled = true;         // 12321
    bool appendChannelEnabled = true; // 1365
    std::string preview;             // 1465
    std::string comment;
    int64_t filesThatFit = -1;
    bool hasChannel = false;

private:
    ZTSplitVolume m_volume;
    ZTSplitChannelInfo m_channel;
    int16_t m_automatic = kAutomatic;
    int64_t m_maxPerFolder = 0;
};

int64_t ZTParseCount(const std::string& text);
