#include "model/ZTMultiFileChannel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <limits>

#include "engine/IDirectZentravBuffer.h"
#include "model/ChannelAutoSaveInfo.h"
#include "model/SettingValue.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSettingRead.h"
#include "model/ZTSystem.h"
#include "model/ZTTrace.h"
#include "uicore/uiservices.h"
#include "win/files.h"

namespace {

// Digits of the four-digit short-name file number (records of a sequence from 0 to 9999).
constexpr int kShortNumberDigits = 4;
// Sub-folders are numbered with five digits.
constexpr int kMaxSubFolder = 99999;
// The pre- and post-trigger selection that loads a record whole, wherever its trigger lies (the
// later files of a split record have theirs before their first sample).
constexpr int32_t kWholeRecord = std::numeric_limits<int32_t>::max();
// A long-name file number wider than this is no number of a set (it would not fit 32 bits).
constexpr std::size_t kMaxNumberDigits = 9;

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The path of an existing regular file: `path` itself, or else the one entry of its folder whose
// name differs only in case (files are written ".sig" while older masks end in ".Sig"). Empty when
// there is none.
std::string ResolveFile(const std::string& path)
{
    if (path.empty())
        return {};
    if (zt::win::fileExists(path))
        return path;
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto entries = zt::win::listFolder(folder, "*");
    if (!entries)
        return {};
    for (const zt::win::FolderEntry& e : *entries) {
        if (e.isFolder || !SameIgnoringCase(e.name, leaf))
            continue;
        const std::string found = (folder == "/" ? std::string() : folder) + "/" + e.name;
        if (zt::win::fileExists(found))
            return found;
    }
    return {};
}

// The number of a long file name "<stem>-<digits>.sig" (extension in any case) and its digit
// count; -1 for any other name.
int LongNameNumber(const std::string& name, std::size_t* digits, std::string* stem)
{
    constexpr std::string_view kExtension = ".sig";
    if (name.size() <= kExtension.size() ||
        !SameIgnoringCase(std::string_view(name).substr(name.size() - kExtension.size()), kExtension))
        return -1;
    const std::string_view body = std::string_view(name).substr(0, name.size() - kExtension.size());
    const auto dash = body.rfind('-');
    if (dash == std::string_view::npos)
        return -1;
    const std::string_view number = body.substr(dash + 1);
    if (number.empty() || number.size() > kMaxNumberDigits)
        return -1;
    int value = 0;
    for (char c : number) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    *digits = number.size();
    *stem = std::string(body.substr(0, dash));
    return value;
}

std::string ReadText(const ZTCompositeSettingValue* node, const char* key, bool* missing)
{
    std::string value;
    if (ZTReadKey(node, key, &value) != ZTRead::Value)
        *missing = true;
    return value;
}

void WriteText(ZTCompositeSettingValue* node, const char* key, const std::string& value)
{
    (new ZTStringSettingValue(node, key))->SetString(&value);
}

// The channel node ZTChannel::SaveSettings has just added to `parent`.
ZTCompositeSettingValue* LastNode(ZTCompositeSettingValue* parent)
{
    const int32_t n = parent ? parent->GetCount() : 0;
    return n > 0 ? dynamic_cast<ZTCompositeSettingValue*>(parent->GetItemAt(n - 1)) : nullptr;
}

// Numbers a restored channel from the node's "Name" and adds it to the system's first display:
// kRestored with the channel in `*out`, or kRestoreFailed with the channel deleted.
int16_t AddRestored(ZTChannel* channel, ZTCompositeSettingValue* node, ZTSystem* system, ZTChannel** out)
{
    int16_t number = 0;
    if (ZTReadKey(node, "Name", &number) == ZTRead::Value)
        channel->SetNumber(number);
    if (system && channel->GetRecordCount() >= 1 && system->AddChannel(channel, ZTSystem::kFirstDisplay, false)) {
        *out = channel;
        return ZTChannel::kRestored;
    }
    delete channel;
    return ZTChannel::kRestoreFailed;
}

// The layout of a whole signal file, when it is a readable one within the sample-memory budget.
struct FileLayout {
    int64_t pre = 0;
    int64_t post = 0;
    int32_t records = 0;
};

bool ProbeLayout(const std::string& path, FileLayout* layout)
{
    // A FIFO or device named like a set's file would block the probe.
    return !path.empty() && IsReadableRegularFile(path) &&
           ProbeSignalFileHeader(path, &layout->pre, &layout->post, &layout->records);
}

} // namespace

// ---- ZtChannelMultiFileAb --------------------------------------------------------------------------

ZtChannelMultiFileAb::ZtChannelMultiFileAb() = default;

ZtChannelMultiFileAb::FirstFile ZtChannelMultiFileAb::ProbeFirstFile(const std::string& path)
{
    FirstFile first;
    first.path = ResolveFile(NormalizePath(path));
    FileLayout layout;
    if (!ProbeLayout(first.path, &layout))
        return {};
    first.records = layout.records;
    return first;
}

ZtChannelMultiFileAb::ZtChannelMultiFileAb(IZTSystemLink* system, const std::string& firstFile)
    : ZtChannelMultiFileAb(system, ProbeFirstFile(firstFile))
{
}

ZtChannelMultiFileAb::ZtChannelMultiFileAb(IZTSystemLink* system, const FirstFile& first)
    : ZTChannel(DeferBufferLink{}, system, first.path, 0, first.records, first.records > 0 ? kWholeRecord : 0,
                first.records > 0 ? kWholeRecord : 0)
{
    m_loadedFile = ZTChannel::GetRecordCount() > 0 && m_samplesPerRecord > 0 ? 0 : -1;
    if (m_loadedFile == 0) {
        m_fileRecords = ZTChannel::GetRecordCount();
        m_fileSamples = m_samplesPerRecord;
    }
}

ZtChannelMultiFileAb::~ZtChannelMultiFileAb() { UnlinkBuffer(); }

std::string ZtChannelMultiFileAb::InBase(const std::string& name) const
{
    if (m_base.empty())
        return name;
    return m_base.back() == '/' ? m_base + name : m_base + '/' + name;
}

int ZtChannelMultiFileAb::GetRecordCount() const
{
    const int64_t total = int64_t{m_fileCount} * m_fileRecords;
    return static_cast<int>(std::min<int64_t>(total, INT_MAX));
}

uint32_t ZtChannelMultiFileAb::SwitchBound(bool callerHoldsShared) const
{
    if (std::this_thread::get_id() != m_guiThread)
        return zt::win::INFINITE;
    return callerHoldsShared ? kZTTracePaintLockMs : IDirectVornBuffer::kLockSliceMs;
}

bool ZtChannelMultiFileAb::LoadFile(const std::string& name, bool lastOfSet, bool callerHoldsShared, uint32_t boundMs)
{
    IDirectZentravBuffer* buffer = ZentravBuffer();
    const std::string path = ResolveFile(InBase(name));
    FileLayout layout;
    if (!buffer || !ProbeLayout(path, &layout))
        return false;
    // Callers keep the description they read before the switch (a trace its record length): a file
    // of another layout would send them past the new samples. A split record's last file holds its
    // rest; reads clamp into the shorter record.
    const int64_t samples = layout.pre + layout.post;
    if (layout.records != m_fileRecords || samples > m_fileSamples || (samples < m_fileSamples && !lastOfSet))
        return false;

    // The caller's shared hold goes first: the exclusive lock cannot come while it is held, and a
    // holder waiting for the controller lock must not keep another switch from its exclusive lock.
    if (callerHoldsShared)
        UnlockBuffer(kLockShared);
    bool loaded = false;
    m_autoSave->Lock();
    if (path == m_fileName) {
        loaded = true; // a switch that waited here for this very file
    } else if (buffer->LoadSignalFile(path, 0, layout.records, kWholeRecord, kWholeRecord, boundMs)) {
        m_fileName = path;
        ++m_loadCount;
        loaded = true;
    }
    m_autoSave->Unlock();
    // Only this thread ever locks this buffer exclusively, so the shared lock comes at once; it
    // also refreshes the cached description and sample address.
    const bool held = LockAndGetInfo(kLockShared);
    if (!callerHoldsShared && held)
        UnlockBuffer(kLockShared);
    if (!loaded)
        return false;
    buffer->SignalUpdate(); // derived channels take the new file's samples
    if (!held || m_recordCount != m_fileRecords || m_samplesPerRecord != samples) {
        // The file changed between the probe and the load: the buffer holds none of the set's
        // files as the set describes them, so no record reads from it.
        m_loadedFile = -1;
        return false;
    }
    return true;
}

bool ZtChannelMultiFileAb::SwitchToFile(int index, bool callerHoldsShared, uint32_t boundMs)
{
    if (index == m_loadedFile)
        return true;
    std::string name;
    GetFileName(&name, index, false);
    if (name.empty() || !LoadFile(name, index == m_fileCount - 1, callerHoldsShared, boundMs))
        return false;
    m_loadedFile = index;
    return true;
}

template <typename Op>
HRESULT ZtChannelMultiFileAb::RunOnRecord(int record, int64_t first, int64_t last, Op op)
{
    AssertGuiThread();
    const int64_t stride = int64_t{std::max<int16_t>(m_valuesPerPoint, 1)} * m_fileSamples;
    const int perFile = m_fileRecords;
    if (stride <= 0 || perFile <= 0 || m_fileCount <= 0)
        return E_FAIL;
    if (record == -1) {
        // Positions over the whole set: the record they fall in, and positions from its start.
        first = std::max<int64_t>(first, 0);
        const int64_t r = first / stride;
        if (r >= GetRecordCount())
            return E_FAIL;
        record = static_cast<int>(r);
        first -= r * stride;
        last -= r * stride;
    }
    if (record < 0 || record >= GetRecordCount())
        return E_FAIL;
    const int file = record / perFile;
    if (file != m_loadedFile) {
        if (!SwitchToFile(file, true, SwitchBound(true)))
            return E_FAIL;
        m_currentRecordIndex = record;
    }
    return op(record % perFile, first, last);
}

HRESULT ZtChannelMultiFileAb::GetMinMax(int record, int64_t first, int64_t last, int* min, int* max)
{
    return RunOnRecord(record, first, last, [&](int local, int64_t f, int64_t l) {
        return ZTChannel::GetMinMax(local, f, l, min, max);
    });
}

int ZtChannelMultiFileAb::GetColumnsMinMax(int record, const int64_t* bounds, int columns, int* min, int* max)
{
    // Spans may lie in different files: each is read as GetMinMax reads it, switching files.
    for (int k = 0; k < columns; ++k)
        if (FAILED(GetMinMax(record, bounds[k], bounds[k + 1], &min[k], &max[k])))
            return k;
    return columns;
}

HRESULT ZtChannelMultiFileAb::GetMean(int record, int64_t first, int64_t last, int* mean)
{
    return RunOnRecord(record, first, last,
                       [&](int local, int64_t f, int64_t l) { return ZTChannel::GetMean(local, f, l, mean); });
}

HRESULT ZtChannelMultiFileAb::GetSample(int record, int64_t index, int* value)
{
    return RunOnRecord(record, index, index,
                       [&](int local, int64_t f, int64_t) { return ZTChannel::GetSample(local, f, value); });
}

void ZtChannelMultiFileAb::SetCurrentRecord(int record, int flag)
{
    const int perFile = m_fileRecords;
    if (record < 0 || perFile <= 0 || record >= GetRecordCount())
        return;
    const int file = record / perFile;
    if (record == m_currentRecordIndex && file == m_loadedFile)
        return;
    if (file != m_loadedFile)
        SwitchToFile(file, false, SwitchBound(false));
    m_currentRecordIndex = record;
    if (file == m_loadedFile)
        ZTChannel::SetCurrentRecord(record % perFile, flag);
}

// ---- ZTChannel83DosFlat ----------------------------------------------------------------------------

ZTChannel83DosFlat::ZTChannel83DosFlat(IZTSystemLink* system, const std::string& firstFile, const std::string& mask,
                                       const std::string& base)
    : ZtChannelMultiFileAb(system, firstFile), m_mask(mask)
{
    m_base = NormalizePath(base);
    m_fileCount = CountFiles(InBase(m_mask));
    m_currentRecordIndex = 0;
    m_kind = kKindAutoSavePlayback;
    LinkBuffer();
}

void ZTChannel83DosFlat::GetFileName(std::string* out, int index, bool /*withFolder*/)
{
    out->clear();
    const auto star = m_mask.find('*');
    if (star == std::string::npos || index < 0 || index >= static_cast<int>(ChannelAutoSaveInfo::kMaxRecords))
        return;
    char number[16];
    std::snprintf(number, sizeof number, "%0*d", kShortNumberDigits, index);
    *out = m_mask.substr(0, star) + number + m_mask.substr(star + 1);
}

int ZTChannel83DosFlat::CountFiles(const std::string& path) { return CountNumberedFiles(path); }

void ZTChannel83DosFlat::SaveSettings(int index, ZTCompositeSettingValue* parent)
{
    ZTChannel::SaveSettings(index, parent);
    ZTCompositeSettingValue* node = LastNode(parent);
    if (!node)
        return;
    // File 0's path, not the loaded file's: a restore loads it as the set's first file, and
    // saving loads nothing.
    std::string first;
    GetFileName(&first, 0, true);
    WriteText(node, "InitialName", InBase(first));
    WriteText(node, "AsPath", m_base);
    WriteText(node, "Mask", m_mask);
}

int16_t ZTChannel83DosFlat::RestoreFromSettings(ZTCompositeSettingValue* node, ZTSystem* system, ZTChannel** out)
{
    *out = nullptr;
    bool missing = false;
    const std::string initial = ReadText(node, "InitialName", &missing);
    const std::string mask = ReadText(node, "Mask", &missing);
    const std::string base = ReadText(node, "AsPath", &missing);
    if (missing)
        return kRestoreKeyMissing;
    // Setups written on Windows carry backslashes.
    const std::string first = NormalizePath(initial);
    const std::string folder = NormalizePath(base);
    if (first.empty() || mask.empty() || folder.empty())
        return kRestored;
    return AddRestored(new ZTChannel83DosFlat(system, first, mask, folder), node, system, out);
}

// ---- ZTChannelLongNameTree -------------------------------------------------------------------------

ZTChannelLongNameTree::ZTChannelLongNameTree(const std::string& folder) { InitTree(folder); }

ZTChannelLongNameTree::ZTChannelLongNameTree(IZTSystemLink* system, const std::string& folder,
                                             const std::string& firstFile)
    : ZtChannelMultiFileAb(system, firstFile)
{
    InitTree(folder);
    LinkBuffer();
}

void ZTChannelLongNameTree::InitTree(const std::string& folder)
{
    m_base = NormalizePath(folder);
    m_folderCount = 1;
    m_currentFolder = 1;
    m_root.clear();
    m_tag.clear();
    m_prefix.clear();
    m_numberDigits = 0;
    ScanFiles();
}

std::string ZTChannelLongNameTree::SubFolder(int number) const
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%05d", number);
    return m_root + suffix;
}

void ZTChannelLongNameTree::ScanFiles()
{
    m_fileCount = CountFiles(m_base);
    if (m_fileCount == 0 && !m_base.empty()) {
        zt::ui::WaitCursor wait;
        const std::string first = m_base + "/Folder.00001";
        if (const int n = CountFiles(first); n > 0) {
            m_base = first;
            m_fileCount = n;
        }
    }
    m_currentRecordIndex = 0;
    m_kind = kKindSplitFilePlayback;
}

int ZTChannelLongNameTree::CountFiles(const std::string& path)
{
    const std::string plain = NormalizePath(path);
    // The root is the path without the ".nnnnn" of its last component; a point in a parent
    // folder's name is no sub-folder number.
    const auto slash = plain.rfind('/');
    const auto dot = plain.rfind('.');
    const bool inLeaf = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    m_root = inLeaf ? plain.substr(0, dot) : std::string();
    m_folderCount = 0;
    if (m_root.empty() || m_root.back() == '/')
        return 0;
    // Only folders are probed, one level deep: a symlink loop or a special file at a sub-folder's
    // name is no folder and ends the run.
    while (m_folderCount < kMaxSubFolder && zt::win::folderExists(SubFolder(m_folderCount + 1)))
        ++m_folderCount;

    const std::string last = SubFolder(m_folderCount);
    const auto entries = zt::win::listFolder(last, "*.sig");
    int highest = 0;
    bool named = false;
    for (const zt::win::FolderEntry& e : entries ? *entries : std::vector<zt::win::FolderEntry>{}) {
        std::size_t digits = 0;
        std::string stem;
        const int number = e.isFolder ? -1 : LongNameNumber(e.name, &digits, &stem);
        // Only regular files are a set's files; a FIFO or device with such a name is not. The
        // listing has looked at each entry already: a set of thousands of files is not looked at twice.
        if (number < 0 || !e.isFile)
            continue;
        if (!named) {
            // The listing is sorted, so the first file, and the naming it gives, is always the same.
            named = true;
            m_numberDigits = static_cast<int32_t>(digits);
            const auto underscore = stem.rfind('_');
            m_tag = underscore == std::string::npos ? stem : stem.substr(underscore);
            m_prefix = underscore == std::string::npos ? std::string() : stem.substr(0, underscore);
        }
        highest = std::max(highest, number);
    }
    return highest;
}

void ZTChannelLongNameTree::GetFileName(std::string* out, int index, bool withFolder)
{
    out->clear();
    if (m_folderCount < 1 || index < 0 || index == INT_MAX || m_numberDigits < 1)
        return;
    std::string number = std::to_string(index + 1);
    if (number.size() < static_cast<std::size_t>(m_numberDigits))
        number.insert(0, static_cast<std::size_t>(m_numberDigits) - number.size(), '0');
    const std::string name = m_prefix + m_tag + "-" + number + ".sig";
    const int start = std::max(m_currentFolder, 1);
    for (int k = 0; k < m_folderCount; ++k) {
        const int folderNumber = (k + start - 1) % m_folderCount + 1;
        const std::string folder = SubFolder(folderNumber);
        if (zt::win::fileExists(folder + "/" + name)) {
            m_currentFolder = folderNumber;
            m_base = folder;
            *out = withFolder ? folder + "/" + name : name;
            return;
        }
    }
}

void ZTChannelLongNameTree::SaveSettings(int index, ZTCompositeSettingValue* parent)
{
    ZTChannel::SaveSettings(index, parent);
    if (ZTCompositeSettingValue* node = LastNode(parent)) {
        WriteText(node, "SplitPath", m_base);
        WriteText(node, "Seperator", ".");
    }
}

int16_t ZTChannelLongNameTree::RestoreFromSettings(ZTCompositeSettingValue* node, ZTSystem* system, ZTChannel** out)
{
    *out = nullptr;
    bool missing = false;
    const std::string path = NormalizePath(ReadText(node, "SplitPath", &missing));
    ReadText(node, "Seperator", &missing); // required, though its value is not used
    if (missing)
        return kRestoreKeyMissing;
    if (path.empty())
        return kRestored;
    std::string first;
    ZTChannelLongNameTree(path).GetFileName(&first, 0, true);
    return AddRestored(new ZTChannelLongNameTree(system, path, first), node, system, out);
}
