/*
 * Reads the monotonic clock in milliseconds and nanoseconds, sleeps against it, and converts
 * between calendar time, std::time_t and the packed 32-bit DOS date and time. The tick functions
 * share one nanosecond reading, which tells intervals but not the date. Calendar values pass
 * through LocalDateTime: packing clamps what it is given, while unpacking and the conversion to
 * time_t refuse fields that name no real moment.
 */
#include "win/clock.h"
#include "win/handle.h"
#include "sync_detail.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <tuple>
#include <time.h>
#include <unistd.h>

namespace zt::win {

namespace {

std::uint64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

} // namespace

std::uint32_t tickCount()
{
    // Keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days; unsigned
    // subtraction still gives the right interval across one wrap.
    return static_cast<std::uint32_t>(tickCount64());
}

std::uint64_t tickCount64()
{
    return monotonicNs() / 1000000u;
}

std::int64_t performanceCounter()
{
    return static_cast<std::int64_t>(monotonicNs());
}

void sleep(std::uint32_t ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    if (ms == INFINITE) {
        for (;;)
            ::pause();
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // An absolute deadline lets a sleep interrupted by a signal resume with the same end, so
    // signals do not lengthen it.
    const timespec deadline = detail::after(now, std::int64_t{ms} * 1000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

std::uint32_t toDosDateTime(const LocalDateTime& t)
{
    LocalDateTime c = t;
    auto key = [](const LocalDateTime& x) {
        return std::tuple(x.year, x.month, x.day, x.hour, x.minute, x.second);
    };
    // The year has seven bits counted from 1980, hence the last year 1980 + 127 = 2107.
    if (key(c) < key(LocalDateTime{1980, 1, 1, 0, 0, 0}))
        c = LocalDateTime{1980, 1, 1, 0, 0, 0};
    else if (c.year > 2107)
        c = LocalDateTime{2107, 12, 31, 23, 59, 59};
    // Keep every field inside its bits even for a hand-made value (a leap second, day 0...).
    c.month = std::clamp(c.month, 1, 12);
    c.day = std::clamp(c.day, 1, daysIn(c.year, c.month));
    c.hour = std::clamp(c.hour, 0, 23);
    c.minute = std::clamp(c.minute, 0, 59);
    c.second = std::clamp(c.second, 0, 59);
    // Seconds are stored in steps of two. 2024-03-15 13:45:31 packs as 44, 3, 15, 13, 45, 15,
    // which is 0x586F6DAF and reads back with 30 seconds.
    return static_cast<std::uint32_t>(c.year - 1980) << 25 | static_cast<std::uint32_t>(c.month) << 21 |
           static_cast<std::uint32_t>(c.day) << 16 | static_cast<std::uint32_t>(c.hour) << 11 |
           static_cast<std::uint32_t>(c.minute) << 5 | static_cast<std::uint32_t>(c.second / 2);
}

std::optional<LocalDateTime> fromDosDateTime(std::uint32_t dos)
{
    LocalDateTime t;
    t.year = static_cast<int>(dos >> 25) + 1980;
    t.month = static_cast<int>(dos >> 21 & 0xF);
    t.day = static_cast<int>(dos >> 16 & 0x1F);
    t.hour = static_cast<int>(dos >> 11 & 0x1F);
    t.minute = static_cast<int>(dos >> 5 & 0x3F);
    t.second = static_cast<int>(dos & 0x1F) * 2;
    // The bit fields hold more than a calendar does, such as month 13 or a seconds field of 30 (60
    // s). The month is tested before daysIn() uses it as a table index.
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysIn(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

LocalDateTime toLocal(std::time_t t)
{
    tm parts{};
    localtime_r(&t, &parts);
    return LocalDateTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                         parts.tm_hour, parts.tm_min, std::min(parts.tm_sec, 59)};
}

std::optional<std::time_t> fromLocal(const LocalDateTime& t)
{
    tm parts{};
    parts.tm_year = t.year - 1900;
    parts.tm_mon = t.month - 1;
    parts.tm_mday = t.day;
    parts.tm_hour = t.hour;
    parts.tm_min = t.minute;
    parts.tm_sec = t.second;
    // -1 lets mktime work out whether daylight saving time applies.
    parts.tm_isdst = -1;
    errno = 0;
    std::time_t r = mktime(&parts);
    // -1 is also the valid time one second before the epoch, so errno decides.
    if (r == static_cast<std::time_t>(-1) && errno != 0)
        return std::nullopt;
    // mktime moves fields that name no real local time (30 February, a skipped hour); refuse those.
    if (parts.tm_year != t.year - 1900 || parts.tm_mon != t.month - 1 || parts.tm_mday != t.day ||
        parts.tm_hour != t.hour || parts.tm_min != t.minute || parts.tm_sec != t.second)
        return std::nullopt;
    return r;
}

std::uint32_t dosDateTimeNow()
{
    return toDosDateTime(toLocal(std::time(nullptr)));
}

} // namespace zt::win
