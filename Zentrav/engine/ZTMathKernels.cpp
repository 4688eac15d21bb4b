#include "engine/ZTMathKernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZT_MATH_VECTOR 1
#endif

namespace zt_math {

#if ZT_MATH_VECTOR

namespace {

constexpr double kLimit = 2147483647.0;
constexpr int32_t kOffset = 32768; // codes of 16 bits lie in [-kOffset, kOffset)

#define ZT_VECTOR __attribute__((target("avx2,fma")))

// trunc(n / d) for whole n below 2^50 in magnitude and whole d in [1, 2^50): the product with the
// rounded reciprocal is within a quarter of the quotient, so its truncation is off by at most one,
// which the exact remainder n - t d tells.
ZT_VECTOR inline __m256d TruncatedQuotient(__m256d n, __m256d d, __m256d reciprocal)
{
    __m256d t = _mm256_round_pd(_mm256_mul_pd(n, reciprocal), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d r = _mm256_fnmadd_pd(t, d, n);
    // The remainder on the dividend's side of zero must lie in [0, d).
    const __m256d sign = _mm256_blendv_pd(_mm256_set1_pd(1.0), _mm256_set1_pd(-1.0),
                                          _mm256_cmp_pd(n, _mm256_setzero_pd(), _CMP_LT_OQ));
    const __m256d rs = _mm256_mul_pd(r, sign);
    t = _mm256_sub_pd(t, _mm256_and_pd(sign, _mm256_cmp_pd(rs, _mm256_setzero_pd(), _CMP_LT_OQ)));
    t = _mm256_add_pd(t, _mm256_and_pd(sign, _mm256_cmp_pd(rs, d, _CMP_GE_OQ)));
    return t;
}

// A value v to its result code: trunc(v res / divisor), held to +-(2^31 - 1), four at once.
struct Coder {
    __m256d res, divisor, reciprocal;
    ZT_VECTOR Coder(int32_t r, int64_t d)
        : res(_mm256_set1_pd(r)), divisor(_mm256_set1_pd(static_cast<double>(d))),
          reciprocal(_mm256_set1_pd(1.0 / static_cast<double>(d)))
    {
    }
    ZT_VECTOR __m128i Codes(__m256d v) const
    {
        __m256d c = TruncatedQuotient(_mm256_mul_pd(v, res), divisor, reciprocal);
        c = _mm256_min_pd(_mm256_max_pd(c, _mm256_set1_pd(-kLimit)), _mm256_set1_pd(kLimit));
        return _mm256_cvttpd_epi32(c);
    }
};

// Whether four codes all lie in 16 bits.
ZT_VECTOR inline bool Covered(__m128i c)
{
    const __m128i beyond = _mm_srli_epi32(_mm_add_epi32(c, _mm_set1_epi32(kOffset)), 16);
    return _mm_testz_si128(beyond, beyond);
}

// The values of four covered codes.
ZT_VECTOR inline __m256d Values(const int32_t* byCode, __m128i c)
{
    return _mm256_cvtepi32_pd(_mm_i32gather_epi32(byCode, c, 4));
}

// The values of four codes from each source, when all lie in the tables.
ZT_VECTOR inline bool ValuePairs(const int32_t* a, const int32_t* b, const int32_t* v1ByCode, const int32_t* v2ByCode,
                                 __m256d& x, __m256d& y)
{
    const __m128i ca = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    if (!(Covered(ca) && Covered(cb)))
        return false;
    x = Values(v1ByCode, ca);
    y = Values(v2ByCode, cb);
    return true;
}

ZT_VECTOR int64_t Product(const int32_t* a, const int32_t* b, int32_t* out, int64_t from, int64_t to,
                          const int32_t* v1ByCode, const int32_t* v2ByCode, int32_t res, int64_t divisor)
{
    const Coder coder(res, divisor);
    const __m256d million = _mm256_set1_pd(1e6), perMillion = _mm256_set1_pd(1e-6);
    int64_t n = from;
    for (; n + 4 <= to; n += 4) {
        __m256d x, y;
        if (!ValuePairs(a + n, b + n, v1ByCode, v2ByCode, x, y))
            return n;
        const __m256d p = _mm256_mul_pd(x, y);
        // Divided by minus a million: the quotient by a million, negated.
        const __m256d q = _mm256_sub_pd(_mm256_setzero_pd(), TruncatedQuotient(p, million, perMillion));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), coder.Codes(q));
    }
    return n;
}

ZT_VECTOR int64_t Quotient(const int32_t* a, const int32_t* b, int32_t* out, int64_t from, int64_t to,
                           const int32_t* v1ByCode, const int32_t* v2ByCode, int32_t res, int64_t divisor)
{
    const Coder coder(res, divisor);
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
    const __m256d bound = _mm256_set1_pd(static_cast<double>(int64_t(1) << 50) / res);
    const __m256d resCode = _mm256_set1_pd(res);
    int64_t n = from;
    for (; n + 4 <= to; n += 4) {
        __m256d x, y;
        if (!ValuePairs(a + n, b + n, v1ByCode, v2ByCode, x, y))
            return n;
        const __m256d none = _mm256_cmp_pd(y, zero, _CMP_EQ_OQ);
        // A whole dividend below 2^52 over a whole divisor: the rounded quotient truncates right.
        const __m256d q = _mm256_round_pd(_mm256_div_pd(_mm256_mul_pd(x, _mm256_set1_pd(-1e6)),
                                                        _mm256_blendv_pd(y, one, none)),
                                          _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        // Lanes of a divisor 0 take no quotient.
        const __m256d magnitude = _mm256_andnot_pd(none, _mm256_max_pd(q, _mm256_sub_pd(zero, q)));
        if (_mm256_movemask_pd(_mm256_cmp_pd(magnitude, bound, _CMP_GE_OQ)) != 0)
            return n;
        // Where v2 is 0: res, -res or 0 by the sign of v1.
        const __m256d sign = _mm256_sub_pd(_mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GT_OQ), one),
                                           _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_LT_OQ), one));
        const __m128i codes = coder.Codes(q);
        const __m128i saturated = _mm256_cvttpd_epi32(_mm256_mul_pd(sign, resCode));
        const __m128i noneLanes = _mm256_cvtpd_epi32(_mm256_and_pd(none, one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n),
                         _mm_blendv_epi8(codes, saturated, _mm_cmpgt_epi32(noneLanes, _mm_setzero_si128())));
    }
    return n;
}

ZT_VECTOR int64_t Slope(const int32_t* a, int32_t* out, int64_t from, int64_t to, const int32_t* vByCode,
                        int64_t slopeDivisor, int32_t res, int64_t divisor)
{
    const Coder coder(res, divisor);
    const __m256d d = _mm256_set1_pd(static_cast<double>(slopeDivisor));
    const __m256d reciprocal = _mm256_set1_pd(1.0 / static_cast<double>(slopeDivisor));
    const __m256d million = _mm256_set1_pd(1e6);
    // The values of a stretch of codes, worked out once for the six windows each takes part in.
    constexpr int64_t kChunk = 1024;
    alignas(32) double v[kChunk + 8];
    int64_t n = from;
    while (n + 4 <= to) {
        const int64_t count = (to - n) / 4 * 4 < kChunk ? (to - n) / 4 * 4 : kChunk;
        // Values of the codes a[n .. n + count + 4], as far as they lie in the table: four at a time
        // while a group lies inside, the rest one by one.
        const int64_t need = count + 5;
        int64_t known = 0;
        for (; known + 4 <= need; known += 4) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n + known));
            if (!Covered(c))
                break;
            _mm256_storeu_pd(v + known, Values(vByCode, c));
        }
        if (known + 4 > need)
            for (; known < need && static_cast<uint32_t>(a[n + known] + kOffset) < 65536u; ++known)
                v[known] = vByCode[a[n + known]];
        // Windows whose six values are all known, four at a time.
        const int64_t windows = known >= need ? count : (known > 5 ? (known - 5) / 4 * 4 : 0);
        for (int64_t k = 0; k < windows; k += 4) {
            __m256d w = _mm256_mul_pd(_mm256_loadu_pd(v + k), _mm256_set1_pd(-15.0));
            w = _mm256_fmadd_pd(_mm256_loadu_pd(v + k + 1), _mm256_set1_pd(-9.0), w);
            w = _mm256_fmadd_pd(_mm256_loadu_pd(v + k + 2), _mm256_set1_pd(-3.0), w);
            w = _mm256_fmadd_pd(_mm256_loadu_pd(v + k + 3), _mm256_set1_pd(3.0), w);
            w = _mm256_fmadd_pd(_mm256_loadu_pd(v + k + 4), _mm256_set1_pd(9.0), w);
            w = _mm256_fmadd_pd(_mm256_loadu_pd(v + k + 5), _mm256_set1_pd(15.0), w);
            const __m256d q = TruncatedQuotient(_mm256_mul_pd(w, million), d, reciprocal);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + k), coder.Codes(q));
        }
        n += windows;
        if (windows < count)
            return n;
    }
    return n;
}

// Whether the codes a[0 .. count) all lie in 16 bits.
ZT_VECTOR inline bool AllCovered(const int32_t* a, int64_t count)
{
    __m256i beyond = _mm256_setzero_si256();
    const __m256i offset = _mm256_set1_epi32(kOffset);
    int64_t k = 0;
    for (; k + 8 <= count; k += 8)
        beyond = _mm256_or_si256(beyond, _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + k)),
                                                          offset));
    beyond = _mm256_srli_epi32(beyond, 16);
    bool all = _mm256_testz_si256(beyond, beyond);
    for (; k < count; ++k)
        all = all && static_cast<uint32_t>(a[k] + kOffset) < 65536u;
    return all;
}

// Whether the whole numbers v[0 .. count) all lie below 2^50 in magnitude.
ZT_VECTOR inline bool AllExact(const double* v, int64_t count)
{
    const __m256d sign = _mm256_set1_pd(-0.0), bound = _mm256_set1_pd(double(int64_t(1) << 50));
    __m256d largest = _mm256_setzero_pd();
    int64_t k = 0;
    for (; k + 4 <= count; k += 4)
        largest = _mm256_max_pd(largest, _mm256_andnot_pd(sign, _mm256_load_pd(v + k)));
    bool all = _mm256_movemask_pd(_mm256_cmp_pd(largest, bound, _CMP_GE_OQ)) == 0;
    for (; k < count; ++k)
        all = all && v[k] < double(int64_t(1) << 50) && v[k] > -double(int64_t(1) << 50);
    return all;
}

ZT_VECTOR int64_t Sum(const int32_t* a, int32_t* out, int64_t from, int64_t to, const int32_t* vByCode, int64_t step,
                      int64_t den, int64_t& t)
{
    const Coder coder(1, den);
    constexpr int64_t kChunk = 1024;
    constexpr int64_t kExact = int64_t(1) << 50;
    alignas(64) double sums[kChunk];
    int64_t n = from;
    int64_t sum = t;
    while (n < to) {
        // The running sums of a stretch, one by one, as long as they stay exact in doubles.
        const int64_t count = to - n < kChunk ? to - n : kChunk;
        int64_t k = 0;
        int64_t s = sum;
        // A stretch inside the table whose sums all stay exact (as nearly every one does) goes
        // without a check a sample; any other, one by one up to where it leaves. No running sum
        // of the record reaches 2^62, so the 64-bit sums never overflow.
        if (AllCovered(a + n, count)) {
            for (; k < count; ++k) {
                s += int64_t(vByCode[a[n + k]]) * step;
                sums[k] = static_cast<double>(s);
            }
            if (!AllExact(sums, count)) {
                k = 0;
                s = sum;
            }
        }
        for (; k < count; ++k) {
            const int32_t c = a[n + k];
            if (static_cast<uint32_t>(c + kOffset) >= 65536u)
                break;
            const int64_t next = s + int64_t(vByCode[c]) * step;
            if (next >= kExact || next <= -kExact)
                break;
            s = next;
            sums[k] = static_cast<double>(s);
        }
        // Their codes four at a time, the last few one by one.
        int64_t j = 0;
        for (; j + 4 <= k; j += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n + j), coder.Codes(_mm256_load_pd(sums + j)));
        if (j < k) {
            alignas(32) double last[4] = {0, 0, 0, 0};
            for (int64_t i = j; i < k; ++i)
                last[i - j] = sums[i];
            alignas(16) int32_t codes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(codes), coder.Codes(_mm256_load_pd(last)));
            for (int64_t i = j; i < k; ++i)
                out[n + i] = codes[i - j];
        }
        n += k;
        sum = s;
        if (k < count)
            break;
    }
    t = sum;
    return n;
}

ZT_VECTOR int64_t ValueSum(const int32_t* a, int64_t from, int64_t to, const int32_t* vByCode, int64_t& sum)
{
    // Eight values at a time into four 64-bit sums; no sum of a record's values comes near 2^63.
    __m256i s = _mm256_setzero_si256();
    int64_t n = from;
    for (; n + 8 <= to; n += 8) {
        const __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n));
        const __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + n + 4));
        if (!(Covered(c0) && Covered(c1)))
            break;
        s = _mm256_add_epi64(s, _mm256_cvtepi32_epi64(_mm_i32gather_epi32(vByCode, c0, 4)));
        s = _mm256_add_epi64(s, _mm256_cvtepi32_epi64(_mm_i32gather_epi32(vByCode, c1, 4)));
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), s);
    sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    return n;
}

} // namespace

bool VectorKernels()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}

int64_t ProductRun(const int32_t* a, const int32_t* b, int32_t* out, int64_t from, int64_t to,
                   const int32_t* v1ByCode, const int32_t* v2ByCode, int32_t res, int64_t divisor)
{
    return VectorKernels() ? Product(a, b, out, from, to, v1ByCode, v2ByCode, res, divisor) : from;
}

int64_t QuotientRun(const int32_t* a, const int32_t* b, int32_t* out, int64_t from, int64_t to,
                    const int32_t* v1ByCode, const int32_t* v2ByCode, int32_t res, int64_t divisor)
{
    return VectorKernels() ? Quotient(a, b, out, from, to, v1ByCode, v2ByCode, res, divisor) : from;
}

int64_t SlopeRun(const int32_t* a, int32_t* out, int64_t from, int64_t to, const int32_t* vByCode,
                 int64_t slopeDivisor, int32_t res, int64_t divisor)
{
    return VectorKernels() ? Slope(a, out, from, to, vByCode, slopeDivisor, res, divisor) : from;
}

int64_t SumRun(const int32_t* a, int32_t* out, int64_t from, int64_t to, const int32_t* vByCode, int64_t step,
               int64_t den, int64_t& t)
{
    return VectorKernels() ? Sum(a, out, from, to, vByCode, step, den, t) : from;
}

int64_t ValueSumRun(const int32_t* a, int64_t from, int64_t to, const int32_t* vByCode, int64_t& sum)
{
    return VectorKernels() ? ValueSum(a, from, to, vByCode, sum) : from;
}

#else

bool VectorKernels() { return false; }

int64_t ProductRun(const int32_t*, const int32_t*, int32_t*, int64_t from, int64_t, const int32_t*, const int32_t*,
                   int32_t, int64_t)
{
    return from;
}

int64_t QuotientRun(const int32_t*, const int32_t*, int32_t*, int64_t from, int64_t, const int32_t*, const int32_t*,
                    int32_t, int64_t)
{
    return from;
}

int64_t SlopeRun(const int32_t*, int32_t*, int64_t from, int64_t, const int32_t*, int64_t, int32_t, int64_t)
{
    return from;
}

int64_t SumRun(const int32_t*, int32_t*, int64_t from, int64_t, const int32_t*, int64_t, int64_t, int64_t&)
{
    return from;
}

int64_t ValueSumRun(const int32_t*, int64_t from, int64_t, const int32_t*, int64_t&)
{
    return from;
}

#endif

} // namespace zt_math
