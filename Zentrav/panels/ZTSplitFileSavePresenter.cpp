/*
 * Turns the dialog's text fields into counts that agree with each other, and builds the save
 * parameters from them. UpdateCounts is the hub: a new channel, a spin or the per-folder field
 * losing the focus changes one input and then calls it. It rewrites the texts in place, then runs
 * DiskCheck and UpdatePreview, which both read the new file count. MakeParam copies what those
 * steps left behind, so it has to come after them.
 */
#include "panels/ZTSplitFileSavePresenter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "model/ZTFileHelpers.h"
#include "model/ZTLimitToRange.h"
#include "uicore/uiservices.h"
#include "win/files.h"

namespace {

constexpr zt::ui::StringId kStrSavedComment{439};

// With 4096-byte clusters 12800 becomes 16384. A multiple of 0, an unknown cluster size, leaves
// the value as it is.
int64_t RoundUpTo(int64_t v, int64_t multiple) { return multiple > 0 ? (v + multiple - 1) / multiple * multiple : v; }

std::string Padded(int64_t number, size_t digits)
{
    std::string text = std::to_string(number);
    return text.size() < digits ? std::string(digits - text.size(), '0') + text : text;
}

} // namespace

int64_t ZTParseCount(const std::string& text)
{
    // Read as a number the way an edit's integer is read: leading blanks, a sign, digits.
    const char* p = text.c_str();
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    // No digits gives 0, while trailing text is ignored, so "12abc" gives 12. Values beyond 64
    // bits stop at the limits of long long.
    if (end == p)
        return 0;
    return v;
}

namespace {
std::function<ZTSplitVolume()>& LocalForTests()
{
    static std::function<ZTSplitVolume()> make;
    return make;
}
} // namespace

void ZTSplitVolume::SetLocalForTests(std::function<ZTSplitVolume()> make) { LocalForTests() = std::move(make); }

ZTSplitVolume ZTSplitVolume::Local()
{
    if (LocalForTests())
        return LocalForTests()();
    ZTSplitVolume v;
    v.freeBytes = [](const std::string& path) { return GetFreeDiskSpace(path); };
    v.clusterBytes = [](const std::string& path) { return GetClusterSize(path); };
    v.freeEntries = [](const std::string& folder) { return GetFreeFolderEntryCount(folder); };
    return v;
}

ZTSplitFileSavePresenter::ZTSplitFileSavePresenter(ZTSplitVolume volume) : m_volume(std::move(volume)) {}

void ZTSplitFileSavePresenter::Open(const std::string& defaultFolder, const std::string& localTime)
{
    folder = defaultFolder;
    fileSize = "4096";
    perFolder = "-1";
    filePrefix = "AA";
    directoryPrefix = localTime;
    appendChannel = true;
    m_automatic = kAutomatic;
}

bool ZTSplitFileSavePresenter::SelectChannel(const ZTSplitChannelInfo& channel)
{
    // hasChannel is needed because a first channel can equal the default m_channel; without it the
    // counts would not be computed.
    if (hasChannel && channel == m_channel)
        return false;
    hasChannel = true;
    m_channel = channel;
    showMultipleRecords = channel.multipleRecords;
    fileSizeEnabled = !channel.multipleRecords;
    // With multiple records each record makes one file and the size field is locked, so a record
    // above the largest file size cannot be split and Save is disabled.
    showTooBig = channel.multipleRecords && channel.recordSize > kMaxFileSize;
    saveEnabled = !showTooBig;
    UpdateCounts();
    return true;
}

std::string ZTSplitFileSavePresenter::FolderPath() const
{
    std::string base = NormalizePath(folder);
    if (base.empty() || base.back() != '/')
        base += '/';
    std::string prefix = zt::win::sanitizeFileName(directoryPrefix);
    // The mark goes on after the cleaning, so that the cleaning cannot alter it. MakeParam builds
    // its directory prefix the same way, and the two must stay in step.
    if (appendChannel)
        prefix += ZTSplitFileSaveParam::kChannelMark;
    return base + prefix + "/";
}

void ZTSplitFileSavePresenter::UpdateCounts()
{
    // 1. The file size within its limits, and never above a single record.
    int64_t size = LimitToRange(ZTParseCount(fileSize), kMinFileSize, kMaxFileSize);
    // A short record wins over the minimum: 500 samples give a size of 500, not 1024.
    if (!m_channel.multipleRecords && m_channel.recordSize > 0)
        size = std::min(size, m_channel.recordSize);
    size = std::max<int64_t>(size, 1);
    fileSize = std::to_string(size);

    // 2.-4. Files to create, and how many one folder may take.
    int64_t asked = ZTParseCount(perFolder);
    if (asked < 2)
        asked = 1;
    const int64_t capacity = m_volume.freeEntries ? m_volume.freeEntries(FolderPath()) : kZTFolderEntryLimit;
    int64_t total = 0;
    if (m_channel.multipleRecords)
        total = m_channel.recordCount;
    else
        total = m_channel.recordSize / size + (m_channel.recordSize % size ? 1 : 0);
    m_maxPerFolder = std::min(total, capacity);

    // 5.
    files = std::to_string(total);
    const int64_t shown = IsAutomatic() ? m_maxPerFolder : std::min({asked, total, capacity});
    perFolder = std::to_string(shown);
    // A count that reaches the maximum becomes automatic. Asking for 10 when only 3 files exist
    // shows 3, and if the total later grows to 20 the field shows 20, not 10.
    if (shown == m_maxPerFolder)
        m_automatic = kAutomatic;

    // 6.
    DiskCheck();
    // The forced mark stays on when a single channel is selected again; only its box is enabled
    // then.
    if (m_channel.all)
        appendChannel = true;
    appendChannelEnabled = !m_channel.all;
    UpdatePreview();
}

void ZTSplitFileSavePresenter::PerFolderLostFocus()
{
    // Compares with the maximum of the last count, so this must precede UpdateCounts. With a
    // maximum of 3, "3" or "9" follows the maximum and "2" is kept.
    m_automatic = ZTParseCount(perFolder) >= m_maxPerFolder ? kAutomatic : 0;
    UpdateCounts();
}

void ZTSplitFileSavePresenter::SpinFileSize(bool up)
{
    const int64_t size = ZTParseCount(fileSize);
    fileSize = std::to_string(LimitToRange(up ? size * 2 : size / 2, kMinFileSize, kMaxFileSize));
    UpdateCounts();
}

void ZTSplitFileSavePresenter::SpinPerFolder(bool up)
{
    const int64_t count = std::max<int64_t>(ZTParseCount(perFolder), 1);
    if (up) {
        perFolder = std::to_string(std::min(count * 2, kMaxFilesPerFolder));
    } else {
        perFolder = std::to_string(std::max<int64_t>(count / 2, 1));
        // Without this UpdateCounts would put the maximum straight back. Going up needs no such
        // step: from 50 of 100 it doubles to 100, which turns automatic again.
        m_automatic = 0;
    }
    UpdateCounts();
}

void ZTSplitFileSavePresenter::DiskCheck()
{
    const int64_t size = std::max<int64_t>(ZTParseCount(fileSize), 0);
    const int64_t count = std::max<int64_t>(ZTParseCount(files), 0);
    const std::string at = FolderPath();
    const int64_t free = m_volume.freeBytes ? m_volume.freeBytes(at) : -1;
    // Every sample takes its full width on disk.
    int64_t perFile = size * std::max(m_channel.bytesPerSample, 1) + kHeaderAllowance;
    perFile = RoundUpTo(perFile, m_volume.clusterBytes ? m_volume.clusterBytes(at) : 0);
    filesThatFit = -1;
    // The division comes first so that the product cannot overflow. With 100000 bytes free and
    // 16384 per file, 10 files do not fit and the result is 6. Zero is a real answer; -1 means
    // that all fit or the free space is unknown.
    if (free >= 0 && perFile > 0 && count > 0 &&
        (count > std::numeric_limits<int64_t>::max() / perFile || perFile * count > free))
        filesThatFit = free / perFile;
    showLowSpace = filesThatFit != -1;
}

void ZTSplitFileSavePresenter::UpdatePreview()
{
    std::string text;
    auto add = [&](const std::string& part) {
        if (!text.empty())
            text += ", ";
        text += part;
    };
    if (includeDirectory)
        add(directoryPrefix);
    if (includeFilePrefix)
        add(filePrefix);
    // The sequential text of the first file; the save puts ", " before it after a comment, so its
    // room is kept whatever the comment becomes.
    std::string sequential;
    size_t sequentialRoom = 0;
    if (includeSequential) {
        // Padded to the width of the total: 12 files give "File 01 of 12", 13 characters, so 15
        // are reserved and 240 remain for the comment.
        sequential = "File " + Padded(1, files.size()) + " of " + files;
        sequentialRoom = sequential.size() + 2;
    }
    const size_t limit = static_cast<size_t>(kCommentLimit);
    if (custom) {
        const std::string rest = text.empty() ? std::string() : ", " + text;
        const size_t used = rest.size() + sequentialRoom;
        // Only the custom text is shortened here, which keeps the prefixes after it whole as long
        // as they fit.
        text = customText.substr(0, used < limit ? limit - used : 0) + rest;
    }
    if (!includeDirectory && !includeSequential && !custom && !includeFilePrefix)
        text = zt::ui::findString(kStrSavedComment).value_or("Saved from Zentrav for Windows");
    text.resize(std::min(text.size(), sequentialRoom < limit ? limit - sequentialRoom : 0));
    comment = text;
    preview = comment;
    // The numbering goes into the preview only; MakeParam passes it on as a flag beside the
    // comment.
    if (includeSequential)
        preview += (comment.empty() ? "" : ", ") + sequential;
}

std::string ZTSplitFileSavePresenter::SpaceQuestion() const
{
    if (filesThatFit == -1)
        return {};
    char text[256];
    std::snprintf(text, sizeof text,
                  "Only %" PRId64 " of the %" PRId64 " files that you requested \ncan be saved to this location. "
                  "\n\nContinue?",
                  filesThatFit, ZTParseCount(files));
    return text;
}

ZTSplitFileSaveParam ZTSplitFileSavePresenter::MakeParam() const
{
    ZTSplitFileSaveParam p;
    auto count32 = [](const std::string& t) {
        // Limited before the cast, so a larger count stops at 2147483647 instead of wrapping.
        return static_cast<int32_t>(LimitToRange(ZTParseCount(t), int64_t{0}, int64_t{std::numeric_limits<int32_t>::max()}));
    };
    p.filesPerFolder = count32(perFolder);
    p.fileSize = count32(fileSize);
    p.filesToCreate = count32(files);
    p.folderPath = FolderPath();
    p.directoryPrefix = zt::win::sanitizeFileName(directoryPrefix);
    if (appendChannel)
        p.directoryPrefix += ZTSplitFileSaveParam::kChannelMark;
    p.filePrefix = filePrefix;
    p.includeSequentialNumber = includeSequential;
    p.comment = comment;
    return p;
}
