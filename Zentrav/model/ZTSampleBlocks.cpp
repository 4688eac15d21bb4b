/*
 * Folds a run of codes block by block into parallel lanes, merges the lanes, then takes the
 * leftover codes singly to give the extremes or the mean.
 */
#include "model/ZTSampleBlocks.h"

#include <algorithm>

// Both run in independent lanes that the compiler can keep in vector registers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) &&               \
    !defined(__SANITIZE_ADDRESS__)
#define ZT_BLOCK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZT_BLOCK_CLONES
#endif

ZT_BLOCK_CLONES void ZTBlockMinMax(const int32_t* codes, int64_t n, int32_t* min, int32_t* max)
{
    constexpr int kLanes = 16;
    int32_t lo = codes[0];
    int32_t hi = codes[0];
    int64_t i = 0;
    // Seeding the lanes reads 16 codes, so a shorter run goes wholly through the last loop.
    if (n >= kLanes) {
        int32_t laneLo[kLanes];
        int32_t laneHi[kLanes];
        for (int k = 0; k < kLanes; ++k)
            laneLo[k] = laneHi[k] = codes[k];
        // With n = 40 this handles codes 16 to 31 and stops at i = 32, leaving 32 to 39.
        for (i = kLanes; i + kLanes <= n; i += kLanes) {
            for (int k = 0; k < kLanes; ++k) {
                const int32_t v = codes[i + k];
                laneLo[k] = v < laneLo[k] ? v : laneLo[k];
                laneHi[k] = v > laneHi[k] ? v : laneHi[k];
            }
        }
        for (int k = 0; k < kLanes; ++k) {
            lo = std::min(lo, laneLo[k]);
            hi = std::max(hi, laneHi[k]);
        }
    }
    for (; i < n; ++i) {
        lo = std::min(lo, codes[i]);
        hi = std::max(hi, codes[i]);
    }
    *min = lo;
    *max = hi;
}

ZT_BLOCK_CLONES int32_t ZTBlockMean(const int32_t* codes, int64_t n)
{
    constexpr int kLanes = 8;
    // 64-bit sums, since two large codes can already overflow 32 bits.
    int64_t lane[kLanes] = {};
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int k = 0; k < kLanes; ++k)
            lane[k] += codes[i + k];
    }
    int64_t sum = 0;
    for (int k = 0; k < kLanes; ++k)
        sum += lane[k];
    for (; i < n; ++i)
        sum += codes[i];
    // The mean lies between the extremes, so the cast fits; -7 / 2 gives -3.
    return static_cast<int32_t>(sum / n);
}
