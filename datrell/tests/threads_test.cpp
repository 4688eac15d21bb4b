// Worker threads call buffers directly: creation (colour ring, live-object count), sharing and
// releasing, and change counting must hold up without any lock of the caller's.
#include "com/com.h"
#include "datrell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(Threads, BuffersAreCreatedSharedChangedAndReleasedConcurrently)
{
    ComPtr<IVornBuffer> shared;
    ASSERT_EQ(CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer, shared.putVoid()),
              S_OK);
    // Change counting is judged by the difference from this reading, so the starting value of
    // DataID does not matter.
    std::int32_t first = 0;
    shared->get_DataID(&first);

    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    const std::uint32_t ring[] = {0x00FFFF, 0x0000FF, 0x00FF00, 0xFFFF00, 0xFF8000, 0xFF00FF, 0x0080FF};
    std::atomic<int> failures{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // Workers spin until all threads exist, so their rounds overlap instead of running one
            // after another.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i) {
                ComPtr<IVornBuffer> own;
                if (CoCreateInstance(CLSID_VornBuffer, nullptr, CLSCTX_INPROC_SERVER, IID_IVornBuffer,
                                     own.putVoid()) != S_OK) {
                    ++failures;
                    continue;
                }
                std::uint32_t colour = 0;
                own->get_Color(&colour);
                // The colour depends on how the threads interleave, so only membership in the ring
                // is checked, not which entry a worker gets.
                if (std::find(std::begin(ring), std::end(ring), colour) == std::end(ring))
                    ++failures;
                // Each worker keeps its own reference on the shared buffer for a while.
                ComPtr<IVornBuffer> mine = shared;
                if (mine->BufferChanged() != S_OK)
                    ++failures;
                std::int32_t id = 0;
                mine->get_DataID(&id);
            }
        });
    }
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    std::int32_t last = 0;
    shared->get_DataID(&last);
    // 8 workers with 200 rounds each make 1600 changes; a lost update would leave the difference
    // smaller.
    EXPECT_EQ(last - first, kThreads * kRounds);
    // With all workers joined only this pointer should remain, so AddRef gives 2. A leaked
    // reference would read higher. The Release below undoes the probe, leaving the last release to
    // the ComPtr.
    EXPECT_EQ(shared.get()->AddRef(), 2u);
    EXPECT_EQ(shared.get()->Release(), 1u);
}

} // namespace
