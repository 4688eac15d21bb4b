/*
 * Finds the extremes and the sum of a contiguous run of samples. Each public overload fixes the
 * sample type and, for sums, the accumulator; on x86-64 the shared dispatcher then asks hasAvx2
 * which build of the loop body to run. Both bodies put whole blocks through parallel lanes, fold
 * the lanes into one value and finish the leftover samples one by one. No sample data is kept
 * between calls.
 */
#include "render_scan.h"

#include "scankernels.h"

namespace zt::datrell {

namespace {

// Lanes of independent extremes or sums over fixed-size blocks: a loop with a constant trip count
// is one the compiler turns into vector instructions at every optimisation level we build with,
// and the lanes keep the reduction free of a dependency from one sample to the next.
template <class T>
constexpr int kLanes = 64 / sizeof(T) < 16 ? 16 : 64 / sizeof(T);

// Reads p[0] before looking at n, so n must be at least 1. Comparisons with NaN are false: a NaN
// in p[0] stays as both results, while one met after the lanes are seeded is passed over.
template <class T>
[[gnu::always_inline]] inline void minMaxBody(const T* p, std::int64_t n, T& lo, T& hi)
{
    constexpr int K = kLanes<T>;
    T l = p[0], h = p[0];
    std::int64_t i = 0;
    if (n >= 2 * K) {
        T lv[K], hv[K];
        for (int k = 0; k < K; ++k)
            lv[k] = hv[k] = p[k];
        // The first block seeded the lanes, so this starts at the second. With 100 int16_t samples
        // K is 32: blocks start at 32 and 64, and samples 96 to 99 are left for the scalar loop.
        for (i = K; i + K <= n; i += K) {
            const T* q = p + i;
            for (int k = 0; k < K; ++k) {
                const T v = q[k];
                lv[k] = v < lv[k] ? v : lv[k];
                hv[k] = v > hv[k] ? v : hv[k];
            }
        }
        for (int k = 0; k < K; ++k) {
            l = lv[k] < l ? lv[k] : l;
            h = hv[k] > h ? hv[k] : h;
        }
    }
    for (; i < n; ++i) {
        const T v = p[i];
        l = v < l ? v : l;
        h = v > h ? v : h;
    }
    lo = l;
    hi = h;
}

template <class T, class S>
[[gnu::always_inline]] inline S sumBody(const T* p, std::int64_t n)
{
    constexpr int K = 16;
    S s = 0;
    std::int64_t i = 0;
    if (n >= 2 * K) {
        // Lanes start at zero rather than from samples, so the first block is added like the
        // others and n = 0 gives 0.
        S sv[K] = {};
        for (; i + K <= n; i += K) {
            const T* q = p + i;
            for (int k = 0; k < K; ++k)
                sv[k] += static_cast<S>(q[k]);
        }
        for (int k = 0; k < K; ++k)
            s += sv[k];
    }
    for (; i < n; ++i)
        s += static_cast<S>(p[i]);
    return s;
}

#if defined(__x86_64__)
// One build for every x86-64 and one for AVX2, chosen at run time.
using scan::hasAvx2;

// The body is force-inlined here so that it is built with AVX2 instructions; call this only after
// hasAvx2() has said yes.
template <class T>
[[gnu::target("avx2")]] void minMaxAvx2(const T* p, std::int64_t n, T& lo, T& hi)
{
    minMaxBody(p, n, lo, hi);
}
template <class T, class S>
[[gnu::target("avx2")]] S sumAvx2(const T* p, std::int64_t n)
{
    return sumBody<T, S>(p, n);
}
#endif

template <class T>
void minMax(const T* p, std::int64_t n, T& lo, T& hi)
{
#if defined(__x86_64__)
    if (hasAvx2())
        return minMaxAvx2(p, n, lo, hi);
#endif
    minMaxBody(p, n, lo, hi);
}

template <class T, class S>
S sum(const T* p, std::int64_t n)
{
#if defined(__x86_64__)
    if (hasAvx2())
        return sumAvx2<T, S>(p, n);
#endif
    return sumBody<T, S>(p, n);
}

} // namespace

void scanMinMax(const std::uint8_t* p, std::int64_t n, std::uint8_t& lo, std::uint8_t& hi) { minMax(p, n, lo, hi); }
void scanMinMax(const std::int16_t* p, std::int64_t n, std::int16_t& lo, std::int16_t& hi) { minMax(p, n, lo, hi); }
void scanMinMax(const std::int32_t* p, std::int64_t n, std::int32_t& lo, std::int32_t& hi) { minMax(p, n, lo, hi); }
void scanMinMax(const float* p, std::int64_t n, float& lo, float& hi) { minMax(p, n, lo, hi); }
void scanMinMax(const double* p, std::int64_t n, double& lo, double& hi) { minMax(p, n, lo, hi); }

// Integer samples add up in 64 bits, so int32_t values cannot overflow the sum below 2^32 samples.
std::int64_t scanSum(const std::uint8_t* p, std::int64_t n) { return sum<std::uint8_t, std::int64_t>(p, n); }
std::int64_t scanSum(const std::int16_t* p, std::int64_t n) { return sum<std::int16_t, std::int64_t>(p, n); }
std::int64_t scanSum(const std::int32_t* p, std::int64_t n) { return sum<std::int32_t, std::int64_t>(p, n); }
double scanSum(const float* p, std::int64_t n) { return sum<float, double>(p, n); }
double scanSum(const double* p, std::int64_t n) { return sum<double, double>(p, n); }

} // namespace zt::datrell
