#pragma once
// The innermost loops over integer samples (8-bit stored offset, 16-bit and 32-bit codes): each is
// built for the wider vector registers too where the processor has them, chosen once at load time.
// They only compare stored values, so every build of them gives the same answer.
#include <cstdint>
#include <functional>

namespace zt::datrell::scan {

// The lowest and highest of n >= 1 stored values.
void extremes(const std::uint8_t* p, std::int64_t n, std::uint8_t& lo, std::uint8_t& hi);
void extremes(const std::int16_t* p, std::int64_t n, std::int16_t& lo, std::int16_t& hi);
void extremes(const std::int32_t* p, std::int64_t n, std::int32_t& lo, std::int32_t& hi);

// The highest (lowest) of n >= 1 stored values.
std::uint8_t highest(const std::uint8_t* p, std::int64_t n);
std::int16_t highest(const std::int16_t* p, std::int64_t n);
std::int32_t highest(const std::int32_t* p, std::int64_t n);
std::uint8_t lowest(const std::uint8_t* p, std::int64_t n);
std::int16_t lowest(const std::int16_t* p, std::int64_t n);
std::int32_t lowest(const std::int32_t* p, std::int64_t n);

// The lowest and highest of n >= 1 codes, and the bits in which any code differs from the first:
// every code lies on lo's grid of 2^countr_zero(differs) steps.
void span(const std::int32_t* p, std::int64_t n, std::int32_t& lo, std::int32_t& hi, std::uint32_t& differs);

// The first i in [from, to) whose p[i] lies in [a0, a1] or in [b0, b1]; `to` when none does. Either
// run may be given twice; a run that starts at the lowest stored value or ends at the highest costs
// one comparison a sample.
std::int64_t firstIn(const std::uint8_t* p, std::int64_t from, std::int64_t to, std::uint8_t a0, std::uint8_t a1,
                     std::uint8_t b0, std::uint8_t b1);
std::int64_t firstIn(const std::int16_t* p, std::int64_t from, std::int64_t to, std::int16_t a0, std::int16_t a1,
                     std::int16_t b0, std::int16_t b1);
std::int64_t firstIn(const std::int32_t* p, std::int64_t from, std::int64_t to, std::int32_t a0, std::int32_t a1,
                     std::int32_t b0, std::int32_t b1);

// The last i in [from, to) whose p[i] lies in [a0, a1] or in [b0, b1]; from - 1 when none does.
std::int64_t lastIn(const std::uint8_t* p, std::int64_t from, std::int64_t to, std::uint8_t a0, std::uint8_t a1,
                    std::uint8_t b0, std::uint8_t b1);
std::int64_t lastIn(const std::int16_t* p, std::int64_t from, std::int64_t to, std::int16_t a0, std::int16_t a1,
                    std::int16_t b0, std::int16_t b1);
std::int64_t lastIn(const std::int32_t* p, std::int64_t from, std::int64_t to, std::int32_t a0, std::int32_t a1,
                    std::int32_t b0, std::int32_t b1);

#if defined(__x86_64__)
// Whether the processor has 256-bit integer vectors: loops built for them as well are chosen at
// run time by this (not through ifunc resolvers, which run before the sanitizer runtimes are ready).
bool hasAvx2();
#endif

// The runs 64 codes from p lie in: bit q of bits[r] is set where p[q] lies in [lo[r], hi[r]]; an
// empty run (lo above hi) sets none.
void runBits(const std::int32_t* p, const std::int32_t (&lo)[4], const std::int32_t (&hi)[4],
             std::uint64_t (&bits)[4]);

// The lowest and highest of n >= 1 stored values, and the sums of (value - origin) and of its square
// over them, exact: however the stretch is cut, the same sums.
struct Moments {
    std::int64_t lo = 0, hi = 0;
    __int128 sum = 0;
    __int128 squares = 0;
};
Moments moments(const std::uint8_t* p, std::int64_t n, std::int64_t origin);
Moments moments(const std::int16_t* p, std::int64_t n, std::int64_t origin);
Moments moments(const std::int32_t* p, std::int64_t n, std::int64_t origin);

// Copies `bytes` from `from` to `to` (not overlapping). A copy far beyond the caches is written
// straight to memory: a plain copy first reads every line of the destination in, only to overwrite
// it, and pushes out of the caches what other threads are working on.
void copyPastCaches(void* to, const void* from, std::size_t bytes);

// One core cannot draw all the memory bandwidth there is, nor count a level histogram or walk a
// crossing search of a deep record at its pace: a pass over a record far beyond the caches is split
// into contiguous pieces, one per thread, on up to eight cores. How many pieces a pass over `bytes`
// takes (1: run it on the calling thread alone), none smaller than `pieceBytes`: a thread costs
// more than it saves on less. A pass that works harder per byte pays off with smaller pieces.
constexpr std::int64_t kPieceBytes = std::int64_t{32} << 20;
unsigned piecesFor(std::int64_t bytes, std::int64_t pieceBytes = kPieceBytes);
// Runs run(k) for every k below `pieces`, on the calling thread and on a few helper threads kept
// for it; returns once all have run. A piece that no helper has taken by the time the calling
// thread is free runs there.
void runPieces(unsigned pieces, const std::function<void(unsigned)>& run);
// At most this many threads run the pieces of one pass, the calling thread included.
constexpr unsigned kMaxWorkers = 8;
// As runPieces(), telling each piece which of the pass's threads runs it: run(k, worker) with
// worker below min(pieces, kMaxWorkers). A thread's pieces run one after another and no two
// threads share a worker number, so what a pass keeps per worker needs no lock: a pass cut into
// more pieces than threads (so that a thread slowed by others' work takes fewer) need not keep, and
// add up at the end, a result for every piece.
void runPiecesOn(unsigned pieces, const std::function<void(unsigned piece, unsigned worker)>& run);
// As runPiecesOn(pieces, run), and each thread that ran any piece then calls ended(worker) once,
// after its last, before the pass returns: what a thread kept for all its pieces can be settled
// there, on that thread, while the others still count.
void runPiecesOn(unsigned pieces, const std::function<void(unsigned piece, unsigned worker)>& run,
                 const std::function<void(unsigned worker)>& ended);

} // namespace zt::datrell::scan
