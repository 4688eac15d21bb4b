// Settings changed from one thread while another calculates: puts never wait for a transform, a
// calculation always works on one consistent set of settings, and nothing is overrun.
#include "fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace fvtest;

TEST(FourvexConcurrency, PutsDuringCalculationsKeepPlanAndBuffersConsistent)
{
    Rig rig(tone(8192, 1000, 64, 1024));
    rig.fft->put_AverageCount(4);
    std::atomic<bool> done{false};
    std::thread putter([&] {
        const std::int64_t sizes[] = {32, 45, 1024, 4096, 1000, 8192, 33};
        const std::int32_t counts[] = {1, 2, 4, 7, 256};
        unsigned i = 0;
        while (!done.load()) {
            rig.fft->put_Size(sizes[i % 7]);
            rig.fft->put_AverageCount(counts[i % 5]);
            rig.fft->put_WindowType(static_cast<FFTWindowType>(i % 9));
            if (i % 13 == 0)
                rig.fft->put_AverageRunning(static_cast<std::int32_t>((i / 13) % 2));
            ++i;
        }
    });
    int results = 0;
    for (int i = 0; i < 1000; ++i) {
        HRESULT h = rig.calc();
        ASSERT_TRUE(h == S_OK || h == S_FALSE) << i << " " << h;
        if (h == S_OK) {
            ++results;
            // Whatever size was in effect, the result holds exactly its points and finite levels.
            std::vector<float> p = rig.points();
            ASSERT_TRUE(p.size() == 17 || p.size() == 23 || p.size() == 513 || p.size() == 2049 ||
                        p.size() == 501 || p.size() == 4097)
                << p.size();
            for (float v : p)
                ASSERT_TRUE(std::isfinite(v));
        }
    }
    done = true;
    putter.join();
    EXPECT_GT(results, 0);
}

TEST(FourvexConcurrency, TwoObjectsPlanAtOnce)
{
    // Each thread re-plans its own object over and over; the planner is shared by the process.
    auto work = [](std::int64_t base) {
        Rig rig(tone(4096, 700, 5, 64));
        for (int i = 0; i < 200; ++i) {
            rig.fft->put_Size(base + (i % 5) * 96);
            EXPECT_EQ(rig.calc(), S_OK);
        }
    };
    std::thread a(work, 512), b(work, 1024), c(work, 2048);
    a.join();
    b.join();
    c.join();
}

} // namespace
