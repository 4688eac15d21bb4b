/*
 * Checks the packed DOS date stamp in both directions, the conversion between time_t and local
 * calendar time, and the tick, counter and sleep calls. The zone test steers the C library through
 * TZ, which belongs to the whole process, so it calls tzset before converting under a new setting.
 * The timing tests have wide upper limits because a busy machine can delay a thread for long.
 */
#include "win/clock.h"

#include "testkit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

using namespace zt::win;
using namespace std::chrono_literals;

TEST(DosDateTime, KnownStampBothWays)
{
    // The year counts from 1980, so 2026 is 46. 46 << 25, 3 << 21 and 5 << 16 make the high half
    // 0x5C65; 14 << 11, 7 << 5 and 9 / 2 = 4 make the low half 0x70E4.
    EXPECT_EQ(toDosDateTime({2026, 3, 5, 14, 7, 9}), 0x5C6570E4u);
    // Two-second resolution: the odd second comes back rounded down.
    EXPECT_EQ(fromDosDateTime(0x5C6570E4u), (LocalDateTime{2026, 3, 5, 14, 7, 8}));
}

TEST(DosDateTime, RoundTripsAndClampsTheYearRange)
{
    struct Case {
        LocalDateTime in;
        LocalDateTime back;
    };
    // Seven bits of year reach from 1980 to 1980 + 127 = 2107. A date outside is replaced whole by
    // the first or last stamp, so June 1970 becomes 1 January 1980.
    const Case cases[] = {
        {{1980, 1, 1, 0, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {{2000, 2, 29, 23, 59, 58}, {2000, 2, 29, 23, 59, 58}},
        {{2107, 12, 31, 23, 59, 59}, {2107, 12, 31, 23, 59, 58}},
        {{1979, 12, 31, 23, 59, 59}, {1980, 1, 1, 0, 0, 0}},
        {{1970, 6, 15, 12, 0, 0}, {1980, 1, 1, 0, 0, 0}},
        {{2108, 1, 1, 0, 0, 0}, {2107, 12, 31, 23, 59, 58}},
        {{2500, 7, 4, 10, 0, 0}, {2107, 12, 31, 23, 59, 58}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.year);
        auto back = fromDosDateTime(toDosDateTime(c.in));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.back);
    }
}

TEST(DosDateTime, MalformedWordsAreRefused)
{
    const std::uint32_t year2026 = 46u << 25;
    const std::uint32_t bad[] = {
        year2026 | 0u << 21 | 5u << 16,              // month 0
        year2026 | 13u << 21 | 5u << 16,             // month 13
        year2026 | 3u << 21 | 0u << 16,              // day 0
        year2026 | 2u << 21 | 29u << 16,             // 29 February in a common year
        year2026 | 3u << 21 | 5u << 16 | 24u << 11,  // hour 24
        year2026 | 3u << 21 | 5u << 16 | 60u << 5,   // minute 60
        year2026 | 3u << 21 | 5u << 16 | 30u,        // second 60
    };
    for (std::uint32_t w : bad)
        EXPECT_FALSE(fromDosDateTime(w).has_value()) << std::hex << w;
    EXPECT_TRUE(fromDosDateTime(year2026 | 3u << 21 | 5u << 16 | 29u).has_value()) << "second 58 is fine";
}

TEST(DosDateTime, LocalTimeConversionUsesTheZone)
{
    zt::testkit::ScopedEnv tz("TZ", "UTC0");
    tzset();
    EXPECT_EQ(toLocal(0), (LocalDateTime{1970, 1, 1, 0, 0, 0}));
    EXPECT_EQ(fromLocal({2026, 3, 5, 14, 7, 9}), std::time_t{1772719629});
    EXPECT_FALSE(fromLocal({2026, 2, 30, 0, 0, 0}).has_value()) << "no 30 February";
    {
        // Summer time starts on the last Sunday of March, when 02:00 becomes 03:00. In 2026 that
        // is 29 March, so 02:30 does not occur that day.
        zt::testkit::ScopedEnv berlin("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        tzset();
        EXPECT_EQ(toLocal(1772719629), (LocalDateTime{2026, 3, 5, 15, 7, 9}));
        EXPECT_FALSE(fromLocal({2026, 3, 29, 2, 30, 0}).has_value()) << "skipped by the clock change";
    }
    // TZ is UTC0 again here, but the C library may keep the Berlin rules until tzset reads it.
    tzset();
    auto now = fromDosDateTime(dosDateTimeNow());
    ASSERT_TRUE(now.has_value());
    EXPECT_GE(now->year, 2024);
}

TEST(Ticks, CountersAgreeAndAdvance)
{
    const std::uint64_t t64 = tickCount64();
    const std::uint32_t t32 = tickCount();
    // The 64-bit tick was read first, so the unsigned difference is the short time between the
    // reads, even across a wrap: 1 - 0xFFFFFFFF gives 2.
    EXPECT_LE(static_cast<std::uint32_t>(t32 - static_cast<std::uint32_t>(t64)), 5u)
        << "the 32-bit tick is the low half of the 64-bit one";
    const std::int64_t p0 = performanceCounter();
    zt::win::sleep(30);
    const std::int64_t p1 = performanceCounter();
    // 30 ms is 30 * frequency / 1000 counts; the upper limit below leaves out the division and so
    // allows 30 s.
    EXPECT_GE(p1 - p0, 30 * performanceFrequency() / 1000);
    EXPECT_LT(p1 - p0, 30 * performanceFrequency()); // a loaded machine wakes the sleeper late
    EXPECT_GE(tickCount64() - t64, 30u);
}

TEST(Ticks, SleepZeroOnlyYields)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i)
        zt::win::sleep(0);
    // A yield on a loaded machine may wait for a few time slices; a sleep of even 100 ms a call
    // would take longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
}
