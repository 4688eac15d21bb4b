#include "scankernels.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// A second build of each loop for processors with 256-bit integer vectors: the baseline's 128-bit
// registers lack a signed 32-bit min/max and take twice the steps. Sanitiser builds keep one build.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) &&               \
    !defined(__SANITIZE_ADDRESS__)
#define ZT_SCAN_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZT_SCAN_CLONES
#endif

namespace zt::datrell::scan {

namespace {

// Stored values in one vector of kBytes bytes.
template <class T, std::size_t kBytes>
struct VectorOf {
    typedef T type __attribute__((vector_size(kBytes)));
};
template <class T>
using Wide = VectorOf<T, 32>;

// Far enough ahead that memory keeps streaming while the registers compare.
constexpr std::int64_t kPrefetchBytes = 4096;

template <class T>
[[gnu::always_inline]] inline void prefetch(const T* p)
{
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kPrefetchBytes));
}

// Two independent registers of each extreme asked for, folded at the end; with kDiffers also the
// bits in which any value differs from the first.
template <class T, bool kLow, bool kHigh, bool kDiffers = false>
[[gnu::always_inline]] inline void extremesOf(const T* p, std::int64_t n, T& lo, T& hi,
                                              std::make_unsigned_t<T>* differs = nullptr)
{
    using V = typename Wide<T>::type;
    using U = std::make_unsigned_t<T>;
    constexpr std::int64_t kPer = sizeof(V) / sizeof(T);
    const T first = p[0];
    lo = hi = first;
    U d = 0;
    std::int64_t i = 0;
    if (n >= 2 * kPer) {
        V l0, l1;
        std::memcpy(&l0, p, sizeof l0);
        std::memcpy(&l1, p + kPer, sizeof l1);
        V h0 = l0, h1 = l1;
        const V f = l0 - l0 + first;
        V d0 = (l0 ^ f) | (l1 ^ f);
        for (i = 2 * kPer; i + 2 * kPer <= n; i += 2 * kPer) {
            prefetch(p + i);
            V a, b;
            std::memcpy(&a, p + i, sizeof a);
            std::memcpy(&b, p + i + kPer, sizeof b);
            if constexpr (kLow) {
                l0 = a < l0 ? a : l0;
                l1 = b < l1 ? b : l1;
            }
            if constexpr (kHigh) {
                h0 = a > h0 ? a : h0;
                h1 = b > h1 ? b : h1;
            }
            if constexpr (kDiffers)
                d0 |= (a ^ f) | (b ^ f);
        }
        l0 = l1 < l0 ? l1 : l0;
        h0 = h1 > h0 ? h1 : h0;
        for (std::int64_t k = 0; k < kPer; ++k) {
            lo = std::min<T>(lo, l0[k]);
            hi = std::max<T>(hi, h0[k]);
            d |= static_cast<U>(d0[k]);
        }
    }
    for (; i < n; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
        d |= static_cast<U>(p[i] ^ first);
    }
    if constexpr (kDiffers)
        *differs = d;
}

// Where the hits lie in a block of n <= 64 samples: one byte a sample (a compare the compiler does
// in vector registers), read back eight at a time. The first (or last) hit's place, -1 for none.
template <class T, class Hit>
[[gnu::always_inline]] inline std::int64_t hitInBlock(const T* d, std::int64_t n, Hit hit, bool last)
{
    std::uint8_t flags[64] = {};
    for (std::int64_t k = 0; k < n; ++k)
        flags[k] = static_cast<std::uint8_t>(hit(d[k]));
    std::uint64_t words[8];
    std::memcpy(words, flags, sizeof words);
    if (!last) {
        for (int w = 0; w < 8; ++w)
            if (words[w])
                return w * 8 + std::countr_zero(words[w]) / 8;
    } else {
        for (int w = 7; w >= 0; --w)
            if (words[w])
                return w * 8 + (63 - std::countl_zero(words[w])) / 8;
    }
    return -1;
}

// Tested a block at a time, each block's hits folded into one flag; the block with the first hit
// tells its place from its flags.
template <class T, class Hit>
[[gnu::always_inline]] inline std::int64_t firstOf(const T* p, std::int64_t from, std::int64_t to, Hit hit)
{
    constexpr std::int64_t kBlock = 256 / sizeof(T) < 64 ? 256 / sizeof(T) : 64;
    std::int64_t i = from;
    for (; i + kBlock <= to; i += kBlock) {
        const T* d = p + i;
        prefetch(d);
        unsigned any = 0;
        for (std::int64_t k = 0; k < kBlock; ++k)
            any |= static_cast<unsigned>(hit(d[k]));
        if (any)
            return i + hitInBlock(d, kBlock, hit, false);
    }
    const std::int64_t k = i < to ? hitInBlock(p + i, to - i, hit, false) : -1;
    return k < 0 ? to : i + k;
}

// As firstOf, from the end: blocks walked backwards.
template <class T, class Hit>
[[gnu::always_inline]] inline std::int64_t lastOf(const T* p, std::int64_t from, std::int64_t to, Hit hit)
{
    constexpr std::int64_t kBlock = 256 / sizeof(T) < 64 ? 256 / sizeof(T) : 64;
    std::int64_t i = to;
    for (; i - kBlock >= from; i -= kBlock) {
        const T* d = p + i - kBlock;
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(d) - kPrefetchBytes));
        unsigned any = 0;
        for (std::int64_t k = 0; k < kBlock; ++k)
            any |= static_cast<unsigned>(hit(d[k]));
        if (any)
            return i - kBlock + hitInBlock(d, kBlock, hit, true);
    }
    const std::int64_t k = i > from ? hitInBlock(p + from, i - from, hit, true) : -1;
    return k < 0 ? from - 1 : from + k;
}

// The first (or, kLast, the last) i in [from, to) whose value lies in [a0, a1] or in [b0, b1], with
// the cheapest test that tells.
template <bool kLast, class T>
[[gnu::always_inline]] inline std::int64_t inRuns(const T* p, std::int64_t from, std::int64_t to, T a0, T a1, T b0,
                                                  T b1)
{
    using L = std::numeric_limits<T>;
    auto search = [&](auto hit) __attribute__((always_inline)) {
        if constexpr (kLast)
            return lastOf(p, from, to, hit);
        else
            return firstOf(p, from, to, hit);
    };
    if (a0 == b0 && a1 == b1) {
        if (a0 > a1)
            return kLast ? from - 1 : to;
        if (a0 == L::min())
            return search([a1](T x) { return x <= a1; });
        if (a1 == L::max())
            return search([a0](T x) { return x >= a0; });
        return search([a0, a1](T x) { return (x >= a0) & (x <= a1); });
    }
    return search([=](T x) { return ((x >= a0) & (x <= a1)) | ((x >= b0) & (x <= b1)); });
}

template <class T, class Piece>
void extremesSplit(const T* p, std::int64_t n, T& lo, T& hi, Piece piece)
{
    const unsigned pieces = piecesFor(n * static_cast<std::int64_t>(sizeof(T)));
    if (pieces < 2) {
        piece(p, n, lo, hi);
        return;
    }
    std::vector<T> los(pieces), his(pieces);
    runPieces(pieces, [&](unsigned k) {
        const std::int64_t a = n * k / pieces, b = n * (k + 1) / pieces;
        piece(p + a, b - a, los[k], his[k]);
    });
    lo = *std::min_element(los.begin(), los.end());
    hi = *std::max_element(his.begin(), his.end());
}

// The sums of a stretch are taken a block at a time from the block's lowest value: while a block's
// values lie within 2^21 of each other, every difference, square and partial sum of the block is an
// integer below 2^53 that double lanes hold exactly in any order; a block of values farther apart is
// summed in integers. The block sums are moved to the origin and added up exactly in 128 bits.
constexpr std::int64_t kMomentBlock = 2048;
constexpr std::int64_t kNarrowSpan = std::int64_t{1} << 21;

template <class T>
[[gnu::always_inline]] inline void narrowSums(const T* p, std::int64_t n, std::int32_t lo, std::int64_t& sum,
                                              std::int64_t& squares)
{
    using T4 = typename VectorOf<T, 4 * sizeof(T)>::type;
    using I4 = std::int32_t __attribute__((vector_size(16)));
    using D4 = double __attribute__((vector_size(32)));
    const I4 base = I4{} + lo;
    // Named lanes rather than an array, so that they stay in registers.
    D4 s0 = {}, s1 = {}, s2 = {}, s3 = {}, q0 = {}, q1 = {}, q2 = {}, q3 = {};
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        T4 v[4];
        std::memcpy(v, p + i, sizeof v);
        const D4 x0 = __builtin_convertvector(__builtin_convertvector(v[0], I4) - base, D4);
        const D4 x1 = __builtin_convertvector(__builtin_convertvector(v[1], I4) - base, D4);
        const D4 x2 = __builtin_convertvector(__builtin_convertvector(v[2], I4) - base, D4);
        const D4 x3 = __builtin_convertvector(__builtin_convertvector(v[3], I4) - base, D4);
        s0 += x0;
        s1 += x1;
        s2 += x2;
        s3 += x3;
        q0 += x0 * x0;
        q1 += x1 * x1;
        q2 += x2 * x2;
        q3 += x3 * x3;
    }
    const D4 st = (s0 + s1) + (s2 + s3), qt = (q0 + q1) + (q2 + q3);
    double a = (st[0] + st[1]) + (st[2] + st[3]), b = (qt[0] + qt[1]) + (qt[2] + qt[3]);
    for (; i < n; ++i) {
        const double x = static_cast<double>(static_cast<std::int32_t>(p[i]) - lo);
        a += x;
        b += x * x;
    }
    sum = static_cast<std::int64_t>(a);
    squares = static_cast<std::int64_t>(b);
}

template <class T>
[[gnu::always_inline]] inline Moments momentsOf(const T* p, std::int64_t n, std::int64_t origin)
{
    Moments m;
    m.lo = m.hi = p[0];
    for (std::int64_t b = 0; b < n; b += kMomentBlock) {
        const std::int64_t count = std::min(kMomentBlock, n - b);
        const T* q = p + b;
        T l, h;
        extremesOf<T, true, true>(q, count, l, h);
        m.lo = std::min<std::int64_t>(m.lo, l);
        m.hi = std::max<std::int64_t>(m.hi, h);
        // Sums from the block's lowest value, then moved to the origin: with d = x - l and k = l - origin,
        // x - origin = d + k and (x - origin)^2 = d^2 + 2kd + k^2.
        __int128 s = 0, sq = 0;
        if (static_cast<std::int64_t>(h) - l < kNarrowSpan) {
            std::int64_t a = 0, c = 0;
            narrowSums(q, count, static_cast<std::int32_t>(l), a, c);
            s = a;
            sq = c;
        } else {
            std::uint64_t a = 0;
            unsigned __int128 c = 0;
            for (std::int64_t i = 0; i < count; ++i) {
                const auto d = static_cast<std::uint64_t>(static_cast<std::int64_t>(q[i]) - l); // below 2^32
                a += d;
                c += d * d;
            }
            s = static_cast<__int128>(a);
            sq = static_cast<__int128>(c);
        }
        const __int128 k = static_cast<std::int64_t>(l) - origin;
        m.sum += s + count * k;
        m.squares += sq + 2 * k * s + count * k * k;
    }
    return m;
}

template <class T, class Piece>
Moments momentsSplit(const T* p, std::int64_t n, std::int64_t origin, Piece piece)
{
    // Pieces as small as the level histogram's: this pass, too, does more than read.
    const unsigned pieces = piecesFor(n * static_cast<std::int64_t>(sizeof(T)), kPieceBytes / 4);
    if (pieces < 2)
        return piece(p, n, origin);
    std::vector<Moments> parts(pieces);
    runPieces(pieces, [&](unsigned k) {
        const std::int64_t a = n * k / pieces, b = n * (k + 1) / pieces;
        parts[k] = piece(p + a, b - a, origin);
    });
    Moments m = parts[0];
    for (unsigned k = 1; k < pieces; ++k) {
        m.lo = std::min(m.lo, parts[k].lo);
        m.hi = std::max(m.hi, parts[k].hi);
        m.sum += parts[k].sum;
        m.squares += parts[k].squares;
    }
    return m;
}

} // namespace

void copyPastCaches(void* to, const void* from, std::size_t bytes)
{
#if defined(__SSE2__)
    // Below this a copy stays in cache for whoever reads it next, and streaming gains nothing.
    constexpr std::size_t kStreamed = std::size_t{256} << 10;
    if (bytes >= kStreamed) {
        auto* d = static_cast<char*>(to);
        const auto* s = static_cast<const char*>(from);
        // Whole lines only: a part of a line written around the cache costs more than the line.
        const std::size_t head = (64 - reinterpret_cast<std::uintptr_t>(d) % 64) % 64;
        std::memcpy(d, s, head);
        d += head;
        s += head;
        bytes -= head;
        const std::size_t lines = bytes / 64;
        for (std::size_t i = 0; i < lines; ++i, d += 64, s += 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
        }
        // Streamed stores are ordered by no later store: fenced before anyone may read them.
        _mm_sfence();
        std::memcpy(d, s, bytes % 64);
        return;
    }
#endif
    if (bytes > 0)
        std::memcpy(to, from, bytes);
}

#if defined(__x86_64__)
bool hasAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

namespace {

#if defined(__x86_64__)
[[gnu::target("avx2")]] void runBitsAvx2(const std::int32_t* p, const std::int32_t (&lo)[4],
                                         const std::int32_t (&hi)[4], std::uint64_t (&bits)[4])
{
    __m256i l[4], h[4];
    std::uint64_t b[4] = {};
    for (int r = 0; r < 4; ++r) {
        l[r] = _mm256_set1_epi32(lo[r]);
        h[r] = _mm256_set1_epi32(hi[r]);
    }
    for (int k = 0; k < 8; ++k) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * k));
        for (int r = 0; r < 4; ++r) {
            const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(l[r], x), _mm256_cmpgt_epi32(x, h[r]));
            const auto m = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(outside)));
            b[r] |= static_cast<std::uint64_t>(~m & 0xffu) << (8 * k);
        }
    }
    for (int r = 0; r < 4; ++r)
        bits[r] = b[r];
}
#endif

} // namespace

void runBits(const std::int32_t* p, const std::int32_t (&lo)[4], const std::int32_t (&hi)[4],
             std::uint64_t (&bits)[4])
{
#if defined(__x86_64__)
    if (hasAvx2())
        return runBitsAvx2(p, lo, hi, bits);
#endif
    // A byte a sample for each run (a compare the compiler does in whatever vector registers there
    // are), each eight bytes' low bits gathered into one byte by a multiply that moves byte k's bit
    // to bit 56 + k without two of them meeting.
    static_assert(std::endian::native == std::endian::little, "byte k of a word is the k-th sample's");
    constexpr std::uint64_t kGather = 0x0102040810204080;
    for (int r = 0; r < 4; ++r) {
        std::uint8_t flags[64];
        for (int k = 0; k < 64; ++k)
            flags[k] = static_cast<std::uint8_t>((p[k] >= lo[r]) & (p[k] <= hi[r]));
        std::uint64_t words[8];
        std::memcpy(words, flags, sizeof words);
        std::uint64_t b = 0;
        for (int w = 0; w < 8; ++w)
            b |= ((words[w] * kGather) >> 56) << (8 * w);
        bits[r] = b;
    }
}

unsigned piecesFor(std::int64_t bytes, std::int64_t pieceBytes)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t most = bytes / std::max<std::int64_t>(1, pieceBytes);
    return static_cast<unsigned>(std::max<std::int64_t>(1, std::min<std::int64_t>({kMaxWorkers, cores, most})));
}

namespace {

// A pass split into pieces: whoever takes a piece first runs it, the calling thread included.
struct Pass {
    Pass(unsigned n, const std::function<void(unsigned, unsigned)>& r, const std::function<void(unsigned)>* e)
        : pieces(n), run(&r), last(e), failed(n), lastFailed(kMaxWorkers)
    {
    }

    // Takes and runs pieces until none is left; false when there was none to take. A thread takes
    // pieces in one call only (the next finds none left), and gets its worker number with its first.
    // Its last piece counts as done only once `last` has run after it, so that the pass does not
    // return before.
    bool work()
    {
        unsigned k = next.fetch_add(1);
        if (k >= pieces)
            return false;
        const unsigned worker = workers.fetch_add(1);
        for (;;) {
            try {
                (*run)(k, worker);
            } catch (...) {
                failed[k] = std::current_exception();
            }
            const unsigned following = next.fetch_add(1);
            if (following >= pieces && last && *last) {
                try {
                    (*last)(worker);
                } catch (...) {
                    lastFailed[worker] = std::current_exception();
                }
            }
            {
                std::lock_guard hold(mutex);
                if (++done == pieces)
                    ended.notify_all();
            }
            if (following >= pieces)
                return true;
            k = following;
        }
    }

    const unsigned pieces;
    // Read only by a thread that took a piece, which the calling thread waits for.
    const std::function<void(unsigned, unsigned)>* const run;
    const std::function<void(unsigned)>* const last;
    std::atomic<unsigned> next{0};
    std::atomic<unsigned> workers{0};
    std::vector<std::exception_ptr> failed;
    std::vector<std::exception_ptr> lastFailed;
    std::mutex mutex;
    std::condition_variable ended;
    unsigned done = 0;
};

// Threads kept for the pieces of passes, started as passes first want them. A helper takes pieces
// of the passes it finds waiting; a piece no helper has taken by the time the calling thread is free
// runs there, so a pass never waits for a thread that has not started (on a busy machine a new
// thread may wait milliseconds for a core), only for pieces already under way.
class Helpers {
public:
    // The helpers of the calling thread's passes. A thread that runs nicer than the main thread
    // does background work (measuring what was captured, say): its passes share a few threads of
    // their own, at most half the cores with the threads that ask, and leave the rest to the
    // capture and the drawing. A core busy beside them slows those whatever its priority, and a
    // helper started for the main thread's work would run background pieces ahead of them.
    static Helpers& forThisThread()
    {
        // Never destroyed: their threads wait on them until the process ends.
        static Helpers* const foreground = new Helpers(kMaxWorkers - 1);
        static Helpers* const background =
            new Helpers(std::max(1u, std::min(kMaxWorkers, std::thread::hardware_concurrency()) / 2) - 1);
        // getpriority() may answer -1 as a nice value: only errno tells a failure.
        errno = 0;
        const int mine = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        if (errno != 0)
            return *foreground;
        const int main = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
        return errno == 0 && mine > main ? *background : *foreground;
    }

    void offer(const std::shared_ptr<Pass>& pass, unsigned helpers)
    {
        {
            std::lock_guard hold(mutex_);
            waiting_.push_back(pass);
            while (threads_ < std::min(helpers, most_)) {
                try {
                    std::thread([this] { serve(); }).detach();
                } catch (const std::system_error&) {
                    break; // the calling thread runs what a helper would have
                }
                ++threads_;
            }
        }
        wake_.notify_all();
    }

    // A pass whose pieces have all been taken is no longer offered.
    void withdraw(const std::shared_ptr<Pass>& pass)
    {
        std::lock_guard hold(mutex_);
        std::erase(waiting_, pass);
    }

private:
    explicit Helpers(unsigned most) : most_(most) {}

    void serve()
    {
        std::unique_lock hold(mutex_);
        for (;;) {
            wake_.wait(hold, [this] { return !waiting_.empty(); });
            std::shared_ptr<Pass> pass = waiting_.front();
            hold.unlock();
            const bool took = pass->work();
            hold.lock();
            if (!took)
                std::erase(waiting_, pass);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Pass>> waiting_;
    unsigned threads_ = 0;
    const unsigned most_; // threads at most
};

} // namespace

void runPieces(unsigned pieces, const std::function<void(unsigned)>& run)
{
    runPiecesOn(pieces, [&](unsigned k, unsigned) { run(k); });
}

void runPiecesOn(unsigned pieces, const std::function<void(unsigned, unsigned)>& run)
{
    runPiecesOn(pieces, run, {});
}

void runPiecesOn(unsigned pieces, const std::function<void(unsigned, unsigned)>& run,
                 const std::function<void(unsigned)>& ended)
{
    if (pieces == 0)
        return;
    auto pass = std::make_shared<Pass>(pieces, run, &ended);
    Helpers* const helpers = pieces > 1 ? &Helpers::forThisThread() : nullptr;
    if (helpers)
        helpers->offer(pass, pieces - 1);
    pass->work();
    if (helpers)
        helpers->withdraw(pass);
    {
        std::unique_lock hold(pass->mutex);
        pass->ended.wait(hold, [&] { return pass->done == pass->pieces; });
    }
    // What a piece threw (memory, say) is thrown here, once all have ended.
    for (const auto* failed : {&pass->failed, &pass->lastFailed})
        for (const std::exception_ptr& e : *failed)
            if (e)
                std::rethrow_exception(e);
}

#define ZT_SCAN_FOR(T)                                                                                               \
    ZT_SCAN_CLONES static void extremesPiece(const T* p, std::int64_t n, T& lo, T& hi)                              \
    {                                                                                                                \
        extremesOf<T, true, true>(p, n, lo, hi);                                                                     \
    }                                                                                                                \
    void extremes(const T* p, std::int64_t n, T& lo, T& hi)                                                          \
    {                                                                                                                \
        extremesSplit<T>(p, n, lo, hi, [](const T* q, std::int64_t m, T& l, T& h) { extremesPiece(q, m, l, h); });   \
    }                                                                                                                \
    ZT_SCAN_CLONES T highest(const T* p, std::int64_t n)                                                             \
    {                                                                                                                \
        T lo, hi;                                                                                                    \
        extremesOf<T, false, true>(p, n, lo, hi);                                                                    \
        return hi;                                                                                                   \
    }                                                                                                                \
    ZT_SCAN_CLONES T lowest(const T* p, std::int64_t n)                                                              \
    {                                                                                                                \
        T lo, hi;                                                                                                    \
        extremesOf<T, true, false>(p, n, lo, hi);                                                                    \
        return lo;                                                                                                   \
    }                                                                                                                \
    ZT_SCAN_CLONES static Moments momentsPiece(const T* p, std::int64_t n, std::int64_t origin)                      \
    {                                                                                                                \
        return momentsOf<T>(p, n, origin);                                                                           \
    }                                                                                                                \
    Moments moments(const T* p, std::int64_t n, std::int64_t origin)                                                 \
    {                                                                                                                \
        return momentsSplit<T>(p, n, origin,                                                                         \
                               [](const T* q, std::int64_t m, std::int64_t o) { return momentsPiece(q, m, o); });    \
    }                                                                                                                \
    ZT_SCAN_CLONES std::int64_t firstIn(const T* p, std::int64_t from, std::int64_t to, T a0, T a1, T b0, T b1)      \
    {                                                                                                                \
        return inRuns<false, T>(p, from, to, a0, a1, b0, b1);                                                        \
    }                                                                                                                \
    ZT_SCAN_CLONES std::int64_t lastIn(const T* p, std::int64_t from, std::int64_t to, T a0, T a1, T b0, T b1)       \
    {                                                                                                                \
        return inRuns<true, T>(p, from, to, a0, a1, b0, b1);                                                         \
    }

ZT_SCAN_CLONES void span(const std::int32_t* p, std::int64_t n, std::int32_t& lo, std::int32_t& hi,
                         std::uint32_t& differs)
{
    extremesOf<std::int32_t, true, true, true>(p, n, lo, hi, &differs);
}

ZT_SCAN_FOR(std::uint8_t)
ZT_SCAN_FOR(std::int16_t)
ZT_SCAN_FOR(std::int32_t)

#undef ZT_SCAN_FOR

} // namespace zt::datrell::scan
