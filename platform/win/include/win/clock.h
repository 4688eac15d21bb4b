#pragma once
// Tick counts, the performance counter, sleeping, and DOS date/time stamps.
#include <cstdint>
#include <ctime>
#include <optional>

namespace zt::win {

// Milliseconds since an arbitrary start (the machine's boot); the 32-bit count wraps after about
// 49.7 days, so compare ticks by unsigned difference only.
std::uint32_t tickCount();
std::uint64_t tickCount64();

// A monotonic counter in nanoseconds and its frequency (counts per second).
std::int64_t performanceCounter();
inline constexpr std::int64_t performanceFrequency() { return 1000000000; }

// Sleeps at least `ms` milliseconds; 0 only gives the processor to another ready thread.
// INFINITE never returns.
void sleep(std::uint32_t ms);

// A calendar time in the local zone, seconds 0-59.
struct LocalDateTime {
    int year = 1980;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;   // 0-23
    int minute = 0; // 0-59
    int second = 0; // 0-59
    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

// DOS date/time word: bits 0-4 seconds / 2, 5-10 minute, 11-15 hour, 16-20 day, 21-24 month,
// 25-31 year - 1980. Times before 1980 give 1980-01-01 00:00:00 and times after 2107 give
// 2107-12-31 23:59:58, the ends of what the format holds; odd seconds round down.
std::uint32_t toDosDateTime(const LocalDateTime& t);
// Empty for a word whose fields are out of range (month 0 or 13, day 0, hour 24, second 60...)
// or name a day the month does not have.
std::optional<LocalDateTime> fromDosDateTime(std::uint32_t dos);

LocalDateTime toLocal(std::time_t t);
// Empty when the local time does not exist or cannot be represented.
std::optional<std::time_t> fromLocal(const LocalDateTime& t);

// The current local time as a DOS date/time word.
std::uint32_t dosDateTimeNow();

} // namespace zt::win
