// The capture, refresh and GUI threads read one buffer's ranges at the same time, and every read may
// fill a cache: under the buffer's object lock all of them see the same results.
#include "rangefixture.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using namespace rangefixture;

// One reader's complete set of answers from a range. Equality is exact, with no tolerance: all
// nine values and statuses must match, and a NaN in any value makes two readings differ.
struct Reading {
    double values[9] = {};
    HRESULT statuses[9] = {};
    IVornPoints* crossings = nullptr; // compared by address only
    HRESULT crossingStatus = E_UNEXPECTED;
    bool operator==(const Reading& o) const
    {
        for (int i = 0; i < 9; ++i)
            if (values[i] != o.values[i] || statuses[i] != o.statuses[i])
                return false;
        return crossings == o.crossings && crossingStatus == o.crossingStatus;
    }
};

// Asks for extremes, mean and RMS, then flat levels, then the three reference levels, and last the
// cross points, storing each status beside its value so that a failing getter is compared too.
Reading read(IRange* r)
{
    Reading x;
    x.statuses[0] = r->get_MinValue(&x.values[0]);
    x.statuses[1] = r->get_MaxValue(&x.values[1]);
    x.statuses[2] = r->get_Mean(&x.values[2]);
    x.statuses[3] = r->get_RMS(&x.values[3]);
    x.statuses[4] = r->get_MinFlatValue(&x.values[4]);
    x.statuses[5] = r->get_MaxFlatValue(&x.values[5]);
    for (int t = 0; t < 3; ++t)
        x.statuses[6 + t] = r->get_ReferenceValue(static_cast<enumRefType>(t + 1), &x.values[6 + t]);
    // The smart pointer drops its reference on return, so the address kept in the reading is for
    // comparison and must not be dereferenced.
    ComPtr<IVornPoints> points;
    x.crossingStatus = r->GetReferenceCrossPoints(points.put());
    x.crossings = points.get();
    return x;
}

TEST(RangeThreads, FourReadersOfTwoRangesSeeTheSameResults)
{
    const Shape s{dtInt16, 2048, 1, -2, 2, 12};
    ComPtr<IVornBuffer> b = makeBuffer(s, 20001, [](std::int32_t, std::int64_t i) { return square(i, 100, -1, 1); });
    ASSERT_TRUE(b);
    ComPtr<IRange> ranges[2] = {rangeOf(b.get(), 0.0, 0.0, 1), rangeOf(b.get(), 5000.0, 15000.0, 2)};

    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::array<std::array<Reading, 2>, kThreads> seen{};
    // The main thread is the extra party at both barriers. It writes samples while the readers
    // wait at start, and checks their results after done, before it arrives at start again. Both
    // sides must therefore run the same number of rounds.
    std::barrier start(kThreads + 1), done(kThreads + 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                // Half the threads start with the other range.
                for (int k = 0; k < 2; ++k) {
                    // Thread 0 reads range 0 then 1, thread 1 reads 1 then 0. Each thread writes
                    // only its own row of seen, so the results need no lock.
                    const int which = (k + t) % 2;
                    seen[t][which] = read(ranges[which].get());
                }
                done.arrive_and_wait();
            }
        });
    }
    std::intptr_t data = 0;
    ASSERT_EQ(b->get_Data(&data), S_OK);
    for (int round = 0; round < kRounds; ++round) {
        // Between rounds, as under a writer's lock: new samples, a level that grows each round.
        const double high = 0.5 + 0.025 * round;
        for (std::int64_t i = 0; i < 20001; ++i)
            store(s, reinterpret_cast<void*>(data), i, square(i, 100, -1, high));
        b->BufferChanged();
        start.arrive_and_wait();
        done.arrive_and_wait();
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE("round " + std::to_string(round) + " range " + std::to_string(which));
            for (int t = 1; t < kThreads; ++t)
                EXPECT_TRUE(seen[t][which] == seen[0][which]) << "thread " << t;
            // The maximum may be off by one code step, 2 / 2048; the flat level by two histogram
            // bins of 4 / 4096 each.
            EXPECT_NEAR(seen[0][which].values[1], high, s.max / s.resolution);
            EXPECT_NEAR(seen[0][which].values[5], high, 2 * 4.0 / 4096);
        }
    }
    for (std::thread& th : threads)
        th.join();
}

TEST(RangeThreads, RangesAreAddedAndFoundWhileOthersWalkTheCollection)
{
    ComPtr<IVornBuffer> b = newBuffer();
    ASSERT_TRUE(b);
    ASSERT_EQ(b->put_Finish(100.0), S_OK);
    ComPtr<IRanges> ranges;
    ASSERT_EQ(b->get_Ranges(ranges.put()), S_OK);

    constexpr int kAdders = 2;
    constexpr int kEach = 150;
    std::atomic<int> failures{0};
    std::atomic<bool> adding{true};
    std::vector<std::thread> threads;
    for (int a = 0; a < kAdders; ++a) {
        threads.emplace_back([&, a] {
            for (int i = 0; i < kEach; ++i) {
                ComPtr<IRange> r;
                // Cookies run 1000 .. 1149 and 2000 .. 2149, so the adders never collide with each
                // other or with the default range's 0.
                const std::intptr_t cookie = 1000 * (a + 1) + i;
                if (ranges->Add(cookie, static_cast<double>(i % 50), 60.0, r.put()) != S_OK || !r)
                    ++failures;
            }
        });
    }
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&] {
            while (adding.load()) {
                std::int32_t count = 0;
                ranges->get_Count(&count);
                ComPtr<IRange> r;
                // The default range is always there; a cookie not yet added is not.
                if (b->get_Range(0, r.put()) != S_OK || !r)
                    ++failures;
                ComPtr<IUnknown> e;
                ranges->get__NewEnum(e.put());
            }
        });
    }
    // The adders come first in the vector and are joined first; the walkers loop until the flag
    // clears, so joining them before that would never return.
    for (int a = 0; a < kAdders; ++a)
        threads[static_cast<std::size_t>(a)].join();
    adding = false;
    for (std::size_t t = kAdders; t < threads.size(); ++t)
        threads[t].join();
    EXPECT_EQ(failures.load(), 0);
    std::int32_t count = 0;
    ASSERT_EQ(ranges->get_Count(&count), S_OK);
    // The default range plus 2 * 150 added ones: 301.
    EXPECT_EQ(count, 1 + kAdders * kEach);
    for (int a = 0; a < kAdders; ++a)
        for (int i = 0; i < kEach; ++i) {
            ComPtr<IRange> r;
            EXPECT_EQ(b->get_Range(1000 * (a + 1) + i, r.put()), S_OK);
        }
}

} // namespace
