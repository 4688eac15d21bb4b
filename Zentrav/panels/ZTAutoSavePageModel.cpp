/*
 * Does the arithmetic and text work behind the auto-save page: values go in as arguments, results
 * come back, and nothing is kept between calls. Typed or loaded numbers are limited to their valid
 * range, channel sizes are summed into a disk estimate, and channel names are joined into and
 * matched from a comma-separated list. A disk estimate too large for 64 bits stays at the maximum
 * instead of wrapping.
 */
#include "panels/ZTAutoSavePageModel.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace ztautosave {

PickerTime PauseToTime(int64_t ms)
{
    // Limiting first keeps the hours within 0 to 23 and the casts to int in range. Parts of a
    // second are dropped: 3,661,500 ms becomes 1:01:01.
    ms = std::clamp<int64_t>(ms, 0, 86'399'000);
    const int64_t s = ms / 1000;
    return {int(ms / 3'600'000), int((s % 3600) / 60), int(s % 60)};
}

int32_t TimeToPause(const PickerTime& t, bool pauseOn)
{
    if (!pauseOn)
        return 0;
    return (t.hours * 60 + t.minutes) * 60000 + t.seconds * 1000;
}

int64_t LimitRecords(int64_t value, bool longNames)
{
    return std::clamp<int64_t>(value, 0, longNames ? kMaxLongRecords : kMaxShortRecords);
}

int32_t LimitFilesPerFolder(int64_t value) { return int32_t(std::clamp<int64_t>(value, 1, kMaxFilesPerFolder)); }

uint64_t RequiredSpace(const std::vector<ChannelSize>& channels, uint64_t records)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    // The test for a zero b comes first because the overflow check divides by it.
    auto mul = [](uint64_t a, uint64_t b) { return b && a > kMax / b ? kMax : a * b; };
    auto add = [](uint64_t a, uint64_t b) { return a > kMax - b ? kMax : a + b; };
    uint64_t total = 0;
    for (const ChannelSize& c : channels) {
        // Bits round up to whole bytes, so 12-bit samples take 2.
        const uint64_t bytes = uint64_t(std::max(0, (c.sampleBits + 7) / 8));
        const uint64_t samples = uint64_t(std::max<int64_t>(0, c.preTrigger)) + uint64_t(std::max<int64_t>(0, c.postTrigger));
        const uint64_t perRecord = add(512, mul(mul(uint64_t(std::max<int64_t>(0, c.recordsPerCapture)), bytes), samples));
        total = add(total, mul(records, perRecord));
    }
    return total;
}

std::string FormatBytes(int64_t bytes)
{
    if (bytes < 0)
        return {};
    std::string digits = std::to_string(bytes);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: 1234567 gets one before the 2
        // and one before the 5.
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out + " bytes";
}

uint32_t BenchmarkRecords(uint32_t elapsedMs)
{
    const uint32_t t = std::max<uint32_t>(elapsedMs, 1);
    // Division rounded up: 300 ms gives 4 records, and 5000 ms still gives 1.
    return (kBenchmarkBudget + t - 1) / t;
}

std::vector<std::string> BottomFirst(const std::vector<std::string>& checkedTopToBottom)
{
    return {checkedTopToBottom.rbegin(), checkedTopToBottom.rend()};
}

std::string JoinNames(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty())
            out += ',';
        out += n;
    }
    return out;
}

int MatchChannels(const std::string& channels, const std::vector<std::string>& items, std::vector<bool>* checked)
{
    checked->assign(items.size(), false);
    // Without this return the loop would look up an empty name.
    if (channels.empty())
        return 0;
    int found = 0;
    size_t start = 0;
    while (start <= channels.size()) {
        size_t end = channels.find(',', start);
        if (end == std::string::npos)
            end = channels.size();
        const std::string name = channels.substr(start, end - start);
        auto it = std::find(items.begin(), items.end(), name);
        if (it != items.end()) {
            (*checked)[size_t(it - items.begin())] = true;
            // A repeated name counts again though it checks the same item: "A,A" returns 2.
            ++found;
        }
        start = end + 1;
    }
    return found;
}

std::string ProgressLine(const std::string& channel, int status, uint32_t counter)
{
    const char* text = status == 1 ? " Pausing before record " : status == 2 ? " Waiting for trigger # " : " Saving record ";
    return channel + text + std::to_string(counter + 1) + "...";
}

std::string LocalTimeFolderPrefix(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4d-%.2d-%.2d_%.2d-%.2d-%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

} // namespace ztautosave
