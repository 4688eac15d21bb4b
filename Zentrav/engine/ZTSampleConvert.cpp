#include "engine/ZTSampleConvert.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

template <typename T>
inline T Load(const T* p, int64_t i)
{
    T v;
    std::memcpy(&v, p + i, sizeof v); // raw blocks carry no alignment promise
    return v;
}

// Points are taken modulo 2^32 (as the 32-bit point would truncate a 64-bit sum), so the sums run
// in unsigned 32-bit lanes; only a short last group needs the true sum. A point's offset is taken
// off once, as F x offset, which modulo 2^32 is the same as taking it off every sample.
template <typename T>
inline uint32_t Code(const T* __restrict raw, int64_t i)
{
    return static_cast<uint32_t>(static_cast<int32_t>(Load(raw, i)));
}

// Four raw samples at a time as 32-bit lanes (the compiler's vector extension; it does not widen
// these loops by itself at this optimisation level).
typedef uint32_t U4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

template <typename T>
inline U4 Lanes(const T* __restrict raw, int64_t i)
{
    typedef T V __attribute__((vector_size(4 * sizeof(T))));
    V v;
    std::memcpy(&v, raw + i, sizeof v);
    return reinterpret_cast<U4>(__builtin_convertvector(v, I4));
}

// Sums of pairs of neighbouring lanes of a, then of b: {a0+a1, a2+a3, b0+b1, b2+b3}.
inline U4 PairSums(U4 a, U4 b)
{
    return __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
}

// 2-byte codes, the common width, go through SSE2 directly: the generic conversion above costs
// about a dozen instructions per four samples, more than the memory they come from. Unsigned codes
// are moved into the signed range (minus 2^15, put back with the offset) so that one multiply-add
// with ones sums neighbouring pairs exactly.
#if defined(__SSE2__)
constexpr bool kWideCodes = true;

template <typename T>
inline __m128i Signed16(__m128i v)
{
    if constexpr (std::is_unsigned_v<T>)
        v = _mm_xor_si128(v, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
    return v;
}
#else
constexpr bool kWideCodes = false;
#endif

// What each sample adds to its point besides its code as the lanes below read it.
template <typename T>
inline uint32_t SampleBias(uint32_t offset)
{
    if constexpr (kWideCodes && sizeof(T) == 2 && std::is_unsigned_v<T>)
        return 0x8000u - offset;
    return 0u - offset;
}

// Four points of F samples each (F = 1, 2, 4 or 8) from 4F samples at raw + i, without the bias.
template <int F, typename T>
inline U4 FourPoints(const T* __restrict raw, int64_t i)
{
#if defined(__SSE2__)
    if constexpr (sizeof(T) == 2 && F == 1) {
        const __m128i v = Signed16<T>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw + i)));
        return reinterpret_cast<U4>(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    } else if constexpr (sizeof(T) == 2 && F == 2) {
        const __m128i v = Signed16<T>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i)));
        return reinterpret_cast<U4>(_mm_madd_epi16(v, _mm_set1_epi16(1)));
    }
#endif
    if constexpr (F == 1) {
        return Lanes(raw, i);
    } else {
        constexpr int H = F / 2;
        return PairSums(FourPoints<H>(raw, i), FourPoints<H>(raw, i + 4 * H));
    }
}

// Four points to out; past the cache when streaming (out then 16-byte aligned).
template <bool Stream>
inline void PutFour(int32_t* __restrict out, U4 v)
{
#if defined(__SSE2__)
    if constexpr (Stream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(out), reinterpret_cast<__m128i>(v));
        return;
    }
#endif
    std::memcpy(out, &v, sizeof v);
}

template <int F, typename T>
inline void FoldOne(const T* __restrict raw, uint32_t offset, int64_t p, int32_t* __restrict out)
{
    uint32_t sum = 0;
    for (int j = 0; j < F; ++j)
        sum += Code(raw, p * F + j);
    out[p] = static_cast<int32_t>(sum - F * offset);
}

template <int F, bool Stream, typename T>
void Fold(const T* __restrict raw, uint32_t offset, int64_t whole, int32_t* __restrict out)
{
    const uint32_t bias = F * SampleBias<T>(offset);
    const U4 lanes = {bias, bias, bias, bias};
    int64_t p = 0;
    if constexpr (Stream) {
        // Streaming stores take whole aligned lines of four points.
        for (; p < whole && (reinterpret_cast<std::uintptr_t>(out + p) & 15) != 0; ++p)
            FoldOne<F>(raw, offset, p, out);
    }
    for (; p + 4 <= whole; p += 4)
        PutFour<Stream>(out + p, FourPoints<F>(raw, p * F) + lanes);
    for (; p < whole; ++p)
        FoldOne<F>(raw, offset, p, out);
}

template <bool Stream, typename T>
void ConvertTyped(const T* __restrict raw, int32_t offset, int64_t length, uint32_t factor, int32_t* __restrict out)
{
    const auto off = static_cast<uint32_t>(offset);
    if (factor < 2) {
        Fold<1, Stream>(raw, off, length, out);
        return;
    }
    const int64_t f = factor;
    const int64_t whole = length / f;
    switch (factor) {
    case 2:
        Fold<2, Stream>(raw, off, whole, out);
        break;
    case 4:
        Fold<4, Stream>(raw, off, whole, out);
        break;
    case 8:
        Fold<8, Stream>(raw, off, whole, out);
        break;
    default:
        for (int64_t p = 0; p < whole; ++p) {
            uint32_t sum = 0;
            for (int64_t j = 0; j < f; ++j)
                sum += Code(raw, p * f + j) - off;
            out[p] = static_cast<int32_t>(sum);
        }
        break;
    }
    const int64_t g = length - whole * f;
    if (g > 0) {
        int64_t sum = 0;
        for (int64_t j = 0; j < g; ++j)
            sum += int64_t{Load(raw, whole * f + j)} - offset;
        out[whole] = static_cast<int32_t>(sum * f / g);
    }
}

// Minimum and maximum of n > 0 samples. The long groups of deep-memory decimation go through
// 16-byte vectors (the compiler's vector extension), a lane per sample.
template <typename T>
inline void MinMax(const T* p, int64_t n, T& lo, T& hi)
{
    typedef T V __attribute__((vector_size(16)));
    constexpr int kLanes = 16 / sizeof(T);
    int64_t i = 0;
    if (n >= 2 * kLanes) {
        V l, h;
        std::memcpy(&l, p, sizeof l);
        h = l;
        for (i = kLanes; i + kLanes <= n; i += kLanes) {
            V v;
            std::memcpy(&v, p + i, sizeof v);
            l = v < l ? v : l;
            h = v > h ? v : h;
        }
        T a[kLanes], b[kLanes];
        std::memcpy(a, &l, sizeof a);
        std::memcpy(b, &h, sizeof b);
        lo = a[0];
        hi = b[0];
        for (int k = 1; k < kLanes; ++k) {
            lo = a[k] < lo ? a[k] : lo;
            hi = b[k] > hi ? b[k] : hi;
        }
    } else {
        lo = hi = Load(p, 0);
        i = 1;
    }
    for (; i < n; ++i) {
        const T v = Load(p, i);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
}

} // namespace

int64_t ZTPointCount(int64_t length, uint32_t factor)
{
    if (length <= 0)
        return 0;
    const int64_t f = factor < 2 ? 1 : factor;
    return length / f + (length % f != 0 ? 1 : 0);
}

namespace {

template <bool Stream>
void ConvertAny(const void* raw, const ZTRawFormat& format, int64_t length, uint32_t factor, int32_t* out)
{
    const bool u = format.IsUnsigned();
    switch (format.bytes) {
    case 1:
        u ? ConvertTyped<Stream>(static_cast<const uint8_t*>(raw), format.offset, length, factor, out)
          : ConvertTyped<Stream>(static_cast<const int8_t*>(raw), format.offset, length, factor, out);
        break;
    case 2:
        u ? ConvertTyped<Stream>(static_cast<const uint16_t*>(raw), format.offset, length, factor, out)
          : ConvertTyped<Stream>(static_cast<const int16_t*>(raw), format.offset, length, factor, out);
        break;
    default:
        u ? ConvertTyped<Stream>(static_cast<const uint32_t*>(raw), format.offset, length, factor, out)
          : ConvertTyped<Stream>(static_cast<const int32_t*>(raw), format.offset, length, factor, out);
        break;
    }
}

} // namespace

bool ZTConvertSamples(const void* raw, const ZTRawFormat& format, int64_t length, uint32_t factor, int32_t* out,
                      ZTPointWrite write)
{
    if (!format.IsValid())
        return false;
    if (length <= 0)
        return true;
#if defined(__SSE2__)
    if (write == ZTPointWrite::PastCache) {
        ConvertAny<true>(raw, format, length, factor, out);
        // Streaming stores are weakly ordered: they are seen before anything this thread writes next
        // (the publishing of the points).
        _mm_sfence();
        return true;
    }
#endif
    ConvertAny<false>(raw, format, length, factor, out);
    return true;
}

ZTDecimator::ZTDecimator(const ZTRawFormat& format, int64_t step, uint32_t method, int64_t total)
    : format_(format), step_(std::max<int64_t>(step, 1)), method_(method), total_(std::max<int64_t>(total, 0))
{
}

int64_t ZTDecimator::OutputValues() const
{
    if (method_ > 1)
        return 0;
    const int64_t points = total_ / step_ + (total_ % step_ != 0 ? 1 : 0);
    return points * ValuesPerPoint();
}

bool ZTDecimator::Feed(const void* raw, int64_t count, int32_t* out, const std::atomic<uint32_t>* abortFlags,
                       uint32_t abortMask)
{
    if (!format_.IsValid() || method_ > 1)
        return false;
    count = std::min(count, total_ - consumed_);
    if (count <= 0)
        return true;
    const bool u = format_.IsUnsigned();
    switch (format_.bytes) {
    case 1:
        return u ? FeedTyped(static_cast<const uint8_t*>(raw), count, out, abortFlags, abortMask)
                 : FeedTyped(static_cast<const int8_t*>(raw), count, out, abortFlags, abortMask);
    case 2:
        return u ? FeedTyped(static_cast<const uint16_t*>(raw), count, out, abortFlags, abortMask)
                 : FeedTyped(static_cast<const int16_t*>(raw), count, out, abortFlags, abortMask);
    default:
        return u ? FeedTyped(static_cast<const uint32_t*>(raw), count, out, abortFlags, abortMask)
                 : FeedTyped(static_cast<const int32_t*>(raw), count, out, abortFlags, abortMask);
    }
}

template <typename T>
bool ZTDecimator::FeedTyped(const T* raw, int64_t count, int32_t* out, const std::atomic<uint32_t>* abortFlags,
                            uint32_t abortMask)
{
    const int64_t offset = format_.offset;
    int64_t i = 0;
    int32_t* dst = out + written_;
    if (method_ == 1) {
        // The first sample of every group; the phase carries over from the last piece.
        int64_t skip = inGroup_ == 0 ? 0 : step_ - inGroup_;
        i = skip;
        for (; i < count; i += step_) {
            if (abortFlags && (abortFlags->load(std::memory_order_relaxed) & abortMask)) {
                consumed_ += std::min(i, count);
                return false;
            }
            *dst++ = static_cast<int32_t>(int64_t{Load(raw, i)} - offset);
        }
        written_ = dst - out;
        inGroup_ = (inGroup_ + count) % step_;
        consumed_ += count;
        return true;
    }
    while (i < count) {
        if (abortFlags && (abortFlags->load(std::memory_order_relaxed) & abortMask)) {
            consumed_ += i;
            written_ = dst - out;
            return false;
        }
        const int64_t take = std::min(step_ - inGroup_, count - i);
        T lo, hi;
        MinMax(raw + i, take, lo, hi);
        if (inGroup_ == 0) {
            min_ = lo;
            max_ = hi;
        } else {
            min_ = std::min<int64_t>(min_, lo);
            max_ = std::max<int64_t>(max_, hi);
        }
        inGroup_ += take;
        i += take;
        const bool last = consumed_ + i == total_;
        if (inGroup_ == step_ || last) {
            *dst++ = static_cast<int32_t>(min_ - offset);
            *dst++ = static_cast<int32_t>(max_ - offset);
            inGroup_ = 0;
        }
    }
    consumed_ += count;
    written_ = dst - out;
    return true;
}
