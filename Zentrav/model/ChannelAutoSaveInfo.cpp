/*
 * Keeps the state of an auto-save sequence and derives folders, file names and progress messages
 * from it. Start opens a new generation; after that each record passes through TakeRecord, the
 * writing elsewhere, and then OnRecordSaved or OnRecordFailed. The generation handed out with the
 * record comes back with the report, so a report for an ended sequence changes nothing in a newer
 * one. Path, sub-folder and file name all follow from m_counter, which advances only when a record
 * is reported saved. Methods call each other with the lock held, so the lock has to stay
 * re-entrant.
 */
#include "model/ChannelAutoSaveInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "model/SettingValue.h"
#include "model/ZTChannel.h"
#include "model/ZTFileHelpers.h"
#include "model/ZTSystemServices.h"
#include "win/files.h"
#include "win/wait.h"

namespace {

// Gives the field width for zero-padded counters: 9999 yields 4, 10000 yields 5, and 0 still
// yields 1.
int DecimalDigits(uint32_t n)
{
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Prefixes are user text (the dialog, an ".asf" file): never a path of their own.
std::string SafeNamePart(const std::string& text) { return text.empty() ? text : zt::win::sanitizeFileName(text); }

// Leaves *out untouched when the entry is missing or malformed, which is how LoadSettings keeps
// the defaults it assigned beforehand. A type other than std::string or int32_t is read as
// unsigned.
template <typename T>
bool ReadStored(const ZTCompositeSettingValue* node, const char* key, T* out)
{
    const ZTBaseSettingValue* v = node->GetRestoredItem(key);
    if (!v || v->IsMalformed())
        return false;
    if constexpr (std::is_same_v<T, std::string>)
        v->GetString(out);
    else if constexpr (std::is_same_v<T, int32_t>)
        v->GetInt(out);
    else
        v->GetUInt(out);
    return true;
}

} // namespace

// The second event starts set because no record is being written before the first TakeRecord;
// otherwise an early wait would run to its timeout.
ChannelAutoSaveInfo::ChannelAutoSaveInfo(ZTChannel* channel)
    : m_stop(zt::win::Event::create(false, false)), m_noRecordWritten(zt::win::Event::create(true, true)),
      m_channel(channel)
{
}

ChannelAutoSaveInfo::~ChannelAutoSaveInfo() = default;

ChannelAutoSaveInfo& ChannelAutoSaveInfo::operator=(const ChannelAutoSaveInfo& source)
{
    if (&source == this)
        return *this;
    const ChannelAutoSaveInfo& from = source;
    zt::ui::WindowHandle window;
    std::string path, prefix, folderPrefix;
    int32_t delay = 0, perFolder = 0;
    uint32_t records = 0;
    bool active = false, longNames = false;
    {
        // The source is copied into locals and its lock released before this object's lock is
        // taken. The two locks are never held together here, so two controllers assigned to each
        // other at once cannot deadlock.
        zt::win::CriticalSectionLock hold(from.m_lock);
        window = from.m_window;
        path = from.m_path;
        prefix = from.m_prefix;
        delay = from.m_interSampleDelay;
        records = from.m_records;
        active = from.m_active.load();
        folderPrefix = from.m_folderPrefix;
        perFolder = from.m_filesPerSubFolder;
        longNames = from.m_longFileNames;
    }
    zt::win::CriticalSectionLock hold(m_lock);
    m_window = window;
    m_prefix = prefix;
    m_interSampleDelay = std::clamp(delay, 0, kMaxInterSampleDelayMs);
    m_records = records;
    m_active.store(active);
    m_folderPrefix = folderPrefix;
    m_filesPerSubFolder = perFolder;
    m_longFileNames = longNames;
    m_counter = 0;
    // The folder as the file system names it: a folder typed the program's way (".\Autosave", the
    // default) is one its records' paths can be opened in.
    if (!path.empty())
        path = NormalizePath(path);
    if (!path.empty() && path.back() != '/')
        path += '/';
    // GetFolderName reads m_folderPrefix, so that field must be assigned first. With path "/data",
    // folder prefix "DATE_TIME" and channel number 01 the result is "/data/DATE_TIME_CH01/". The
    // closing slash matters because TakeRecord appends names directly.
    m_path = path + GetFolderName() + '/';
    return *this;
}

void ChannelAutoSaveInfo::Lock() { m_lock.enter(); }
void ChannelAutoSaveInfo::Unlock() { m_lock.leave(); }

void ChannelAutoSaveInfo::Start(uint64_t firstCapture)
{
    zt::win::CriticalSectionLock hold(m_lock);
    m_stop.reset();
    m_counter = 0;
    m_failure.clear();
    m_firstCapture = firstCapture;
    // The new number is in place before the sequence turns active, so reports that still carry an
    // older one are ignored.
    m_generation.fetch_add(1);
    m_active.store(true);
}

uint32_t ChannelAutoSaveInfo::OnRecordSaved(uint64_t generation)
{
    int status = 0;
    uint32_t pause = 0;
    // Signalled ahead of the generation check, so that a record of a sequence already stopped
    // still releases WaitUntilNoRecordIsWritten.
    m_noRecordWritten.set();
    {
        zt::win::CriticalSectionLock hold(m_lock);
        if (!m_active.load() || generation != m_generation.load())
            return 0;
        ++m_counter;
        // With m_records 4, the first three saves post the pausing status and the fourth ends the
        // sequence. A limit of 0 ends it after the first save. The counter is cleared before
        // posting, so the final message carries 0 rather than the total.
        if (m_counter >= m_records) {
            m_active.store(false);
            m_generation.fetch_add(1);
            m_stop.set();
            m_counter = 0;
            status = kStatusDone;
        } else {
            status = kStatusPausing;
            pause = static_cast<uint32_t>(std::clamp(m_interSampleDelay, 0, kMaxInterSampleDelayMs));
        }
        PostStatus(status);
    }
    return pause;
}

void ChannelAutoSaveInfo::OnRecordFailed(uint64_t generation, const std::string& why)
{
    m_noRecordWritten.set();
    zt::win::CriticalSectionLock hold(m_lock);
    if (!m_active.load() || generation != m_generation.load())
        return;
    // Set before the status goes out: whoever reads the error reads why.
    m_failure = why;
    // A counter of 0 means no record of this sequence was saved. This has to run before Finish,
    // which clears the counter and would make every failed sequence look like that.
    if (m_counter == 0 && !m_path.empty()) {
        // Only empty folders go: whatever else is in them, or a file that holds a folder's name,
        // stays.
        const auto removeEmptyFolder = [](const std::string& folder) {
            std::error_code ignored;
            // A missing path is not a directory and is skipped; remove refuses a folder that still
            // has content, and the error code keeps that from throwing.
            if (std::filesystem::is_directory(std::filesystem::symlink_status(folder, ignored)))
                std::filesystem::remove(folder, ignored);
        };
        // The sub-folder goes first, since its parent is not empty while it exists.
        if (const std::string sub = SubFolder(); !sub.empty())
            removeEmptyFolder(m_path + sub);
        removeEmptyFolder(m_path);
    }
    Finish(kStatusError);
}

std::string ChannelAutoSaveInfo::GetFailure() const { return Read(m_failure); }

// Advancing the generation makes a record still being written report into nothing. The status is
// posted after the counter is cleared, so the message carries counter 0.
void ChannelAutoSaveInfo::Finish(int status)
{
    {
        zt::win::CriticalSectionLock hold(m_lock);
        // The outcome first: whoever sees the sequence ended reads how it ended.
        m_lastStatus.store(status);
        m_active.store(false);
        m_generation.fetch_add(1);
        m_stop.set();
        m_counter = 0;
    }
    PostStatus(status);
}

void ChannelAutoSaveInfo::PostStatus(int status)
{
    m_lastStatus.store(status);
    // A copy read under the lock: the window and counter may change on the other thread. The lock
    // is re-entrant, so callers that hold it already are fine.
    zt::ui::WindowHandle window;
    uint32_t counter = 0;
    {
        zt::win::CriticalSectionLock hold(m_lock);
        window = m_window;
        counter = m_counter;
    }
    if (window.isNull())
        return;
    // Status 1 with counter 3 packs to 0x00030001. Only the low 16 bits of the counter fit, so
    // 65536 would show as 0.
    const uintptr_t wParam = static_cast<uintptr_t>(status & 0xFFFF) | (uintptr_t{counter & 0xFFFFu} << 16);
    const auto lParam = static_cast<intptr_t>(m_channel ? m_channel->GetSerial() : 0);
    zt::ui::post(window, kProgressMessage, wParam, lParam);
}

std::string ChannelAutoSaveInfo::ChannelNumberText() const
{
    if (!m_channel)
        return {};
    // The worker's copy of the name: the user-interface field may be changing.
    const std::string name = m_channel->GetName();
    // The number is read from the third character on: "CH3" gives 3, printed as "03". A name of
    // two characters or fewer, or one without digits there, gives "00".
    const int number = name.size() > 2 ? std::atoi(name.c_str() + 2) : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

std::string ChannelAutoSaveInfo::GetRecordFileName() const
{
    zt::win::CriticalSectionLock hold(m_lock);
    const std::string number = ChannelNumberText();
    char counter[32];
    if (!m_longFileNames) {
        // Short names count from 0 with a fixed four digits, whatever the record limit: prefix
        // "AS", counter 0 and channel 01 make "AS000001.sig".
        std::snprintf(counter, sizeof counter, "%0*u", DecimalDigits(kMaxRecords - 1), m_counter);
        return SafeNamePart(m_prefix) + counter + number + ".sig";
    }
    // Long names count from 1 and are as wide as the record limit: with 10 records the first is
    // "AS_CH01-01.sig".
    std::snprintf(counter, sizeof counter, "%0*u", DecimalDigits(m_records), m_counter + 1);
    return SafeNamePart(m_prefix) + (number.empty() ? std::string() : "_CH" + number) + "-" + counter + ".sig";
}

std::string ChannelAutoSaveInfo::GetFolderName() const
{
    zt::win::CriticalSectionLock hold(m_lock);
    const std::string number = ChannelNumberText();
    const std::string name = m_folderPrefix + (number.empty() ? std::string() : "_CH" + number);
    return zt::win::sanitizeFileName(name);
}

std::string ChannelAutoSaveInfo::SubFolder() const
{
    if (!m_longFileNames)
        return {};
    // At least 1, because the value divides the counter below. With 100 files per folder, counters
    // 0 to 99 fall in "Folder.00001/" and 100 opens "Folder.00002/".
    const int32_t perFolder = std::max(m_filesPerSubFolder, 1);
    char text[32];
    std::snprintf(text, sizeof text, "Folder.%05u/", m_counter / static_cast<uint32_t>(perFolder) + 1);
    return text;
}

std::string ChannelAutoSaveInfo::PrepareRecordFolder()
{
    std::string sub, path;
    {
        zt::win::CriticalSectionLock hold(m_lock);
        sub = SubFolder();
        path = m_path + sub;
    }
    // A folder that cannot be made shows as the failed save that follows.
    if (!path.empty())
        CreateFolderTree(path);
    return sub;
}

bool ChannelAutoSaveInfo::TakeRecord(Record* record, uint64_t capture)
{
    zt::win::CriticalSectionLock hold(m_lock);
    // Data captured before the start are refused: with a first capture of 7, serial 6 is turned
    // down while 7 and 0 are taken.
    if (!m_active.load() || (capture != 0 && capture < m_firstCapture))
        return false;
    // Reset only once the record is accepted; a refused call has no later report that would set
    // the event again.
    m_noRecordWritten.reset();
    PostStatus(kStatusSaving);
    const std::string sub = PrepareRecordFolder();
    record->path = m_path + sub + GetRecordFileName();
    // Read under the same lock as the path, so both belong to one sequence.
    record->generation = m_generation.load();
    record->pauses = m_interSampleDelay > 0;
    return true;
}

bool ChannelAutoSaveInfo::WaitUntilNoRecordIsWritten(uint32_t ms) const
{
    // Waits without taking the lock, so the worker can go on reporting meanwhile.
    return zt::win::waitOne(m_noRecordWritten, ms).acquired();
}

void ChannelAutoSaveInfo::SetLongFileNames(bool on) { Write(m_longFileNames, on); }

// Defaults are written first and stored entries laid over them, so an absent or malformed entry
// falls back to its default. A null node stops after the defaults and leaves the channel list as
// it was.
void ChannelAutoSaveInfo::LoadSettings(const ZTCompositeSettingValue* node)
{
    zt::win::CriticalSectionLock hold(m_lock);
    m_path = ZTGetSystemServices().GetAutoSaveFolder();
    m_prefix = kDefaultPrefix;
    m_interSampleDelay = 0;
    m_records = kDefaultRecords;
    m_filesPerSubFolder = kDefaultFilesPerSubFolder;
    m_folderPrefix = kDefaultFolderPrefix;
    m_longFileNames = false;
    if (!node)
        return;
    ReadStored(node, "Path", &m_path);
    ReadStored(node, "Prefix", &m_prefix);
    if (int32_t delay = 0; ReadStored(node, "InterSampleDelay", &delay))
        m_interSampleDelay = std::clamp(delay, 0, kMaxInterSampleDelayMs);
    ReadStored(node, "Records", &m_records);
    if (!ReadStored(node, "Channels", &m_channels))
        m_channels.clear();
}

// ---- fields ------------------------------------------------------------------------------------

uint32_t ChannelAutoSaveInfo::GetCounter() { return Read(m_counter); }
void ChannelAutoSaveInfo::SetWindow(zt::ui::WindowHandle window) { Write(m_window, window); }
zt::ui::WindowHandle ChannelAutoSaveInfo::GetWindow() { return Read(m_window); }
// Stored exactly as given, with no normalising, closing slash or channel folder; operator= adds
// those when the settings are assigned to another controller.
void ChannelAutoSaveInfo::SetPath(const std::string& path) { Write(m_path, path); }
std::string ChannelAutoSaveInfo::GetPath() { return Read(m_path); }
void ChannelAutoSaveInfo::SetPrefix(const std::string& prefix) { Write(m_prefix, prefix); }
std::string ChannelAutoSaveInfo::GetPrefix() { return Read(m_prefix); }
void ChannelAutoSaveInfo::SetInterSampleDelay(int32_t ms)
{
    Write(m_interSampleDelay, std::clamp(ms, 0, kMaxInterSampleDelayMs));
}
int32_t ChannelAutoSaveInfo::GetInterSampleDelay() { return Read(m_interSampleDelay); }
void ChannelAutoSaveInfo::SetRecords(uint32_t records) { Write(m_records, records); }
uint32_t ChannelAutoSaveInfo::GetRecords() { return Read(m_records); }
void ChannelAutoSaveInfo::SetChannels(const std::string& channels) { Write(m_channels, channels); }
std::string ChannelAutoSaveInfo::GetChannels() { return Read(m_channels); }
void ChannelAutoSaveInfo::SetFilesPerSubFolder(int32_t files) { Write(m_filesPerSubFolder, files); }
int32_t ChannelAutoSaveInfo::GetFilesPerSubFolder() { return Read(m_filesPerSubFolder); }
void ChannelAutoSaveInfo::SetFolderPrefix(const std::string& prefix) { Write(m_folderPrefix, prefix); }
std::string ChannelAutoSaveInfo::GetFolderPrefix() { return Read(m_folderPrefix); }
bool ChannelAutoSaveInfo::GetLongFileNames() { return Read(m_longFileNames); }
