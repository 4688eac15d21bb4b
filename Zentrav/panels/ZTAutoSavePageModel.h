#pragma once
// The rules of the auto-save page without widgets: the pause as picker time, the records limits,
// the disk space texts, the benchmark's record count, the channel lists and the progress line.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace ztautosave {

// The records up-down's maximum for the naming scheme in force.
inline constexpr int64_t kMaxShortRecords = 10000;
inline constexpr int64_t kMaxLongRecords = 2147483647;
inline constexpr int32_t kMaxFilesPerFolder = 65000;
// The benchmark's second pass aims at this many records for the first pass's time.
inline constexpr uint32_t kBenchmarkBudget = 1120;

struct PickerTime {
    int hours = 0, minutes = 0, seconds = 0;
    bool operator==(const PickerTime&) const = default;
};
// A pause in milliseconds as the picker shows it (limited to 0 .. 23:59:59).
PickerTime PauseToTime(int64_t ms);
// The picker's time as a pause; a pause that is switched off reads 0.
int32_t TimeToPause(const PickerTime& t, bool pauseOn);

// A typed record count limited to 0 .. the scheme's maximum.
int64_t LimitRecords(int64_t value, bool longNames);
// Files per sub-folder from a file or node, limited to 1 .. 65000.
int32_t LimitFilesPerFolder(int64_t value);

// What one channel's record needs on disk.
struct ChannelSize {
    int64_t recordsPerCapture = 0;
    int32_t sampleBits = 0;
    int64_t preTrigger = 0;
    int64_t postTrigger = 0;
};
// records x (512 + records per capture x bytes per sample x (pre + post)) over the channels,
// in 64 bits (saturating rather than wrapping).
uint64_t RequiredSpace(const std::vector<ChannelSize>& channels, uint64_t records);
// "1,234,567 bytes", the same in every locale; empty for a negative (unknown) amount.
std::string FormatBytes(int64_t bytes);

// Records of the benchmark's second pass for a first pass of `elapsedMs` (at least 1 ms).
uint32_t BenchmarkRecords(uint32_t elapsedMs);

// The running list's order: the checked names walked top to bottom, each put in front.
std::vector<std::string> BottomFirst(const std::vector<std::string>& checkedTopToBottom);
std::string JoinNames(const std::vector<std::string>& names);
// Which items "Channels" checks: each name checks the first item with exactly that text; the
// result counts the names that found an item.
int MatchChannels(const std::string& channels, const std::vector<std::string>& items, std::vector<bool>* checked);

// The progress line for a running channel: "Ch 02 Saving record 7...".
std::string ProgressLine(const std::string& channel, int status, uint32_t counter);

// A local time as a folder prefix: "2026-03-05_14-07-09".
std::string LocalTimeFolderPrefix(std::time_t t);

} // namespace ztautosave
