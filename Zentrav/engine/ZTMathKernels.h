#pragma once
// The math buffer's per-sample work on a board's codes in vector registers: the product, the
// quotient, the derivative and the integral of codes of 16 bits, whose values a code table gives
// (below 2^31).
//
// Every division truncates toward zero exactly as the integer rule does. The quantities are whole
// numbers below 2^50 in magnitude, which doubles hold exactly; a quotient by a divisor below 2^50
// is the truncated product with the divisor's reciprocal, put right by the remainder (which an
// fused multiply-add gives exactly), and a quotient of a dividend below 2^52 by a whole divisor is
// the truncated rounded quotient itself. The caller checks the bounds once for the tables.
//
// Each run works on [from, to) and answers where it stopped: `to`, the first sample of a group (four
// or eight) it cannot take (a code beyond the tables, a quantity too large), or the first of the
// last few too few for a group; the caller works out from there by the rule. Runs need AVX2 and FMA: without them
// VectorKernels() is false and every run stops at once.
#include <cstdint>

namespace zt_math {

// Whether the processor runs the kernels.
bool VectorKernels();

// The codes of the values' product: code(trunc(v1 v2 / -10^6)), code(v) = trunc(v res / divisor),
// from codes a[n] and b[n] with values v1ByCode[a[n]] and v2ByCode[b[n]]. The products' largest
// magnitude is below 2^50, and so is every such quotient times res.
std::int64_t ProductRun(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::int64_t from,
                        std::int64_t to, const std::int32_t* v1ByCode, const std::int32_t* v2ByCode, std::int32_t res,
                        std::int64_t divisor);

// The codes of the values' quotient: code(trunc(v1 -10^6 / v2)), and res, -res or 0 by the sign of
// v1 where v2 is 0. |v1| 10^6 is below 2^50; a group whose quotient times res is not stops the run.
std::int64_t QuotientRun(const std::int32_t* a, const std::int32_t* b, std::int32_t* out, std::int64_t from,
                         std::int64_t to, const std::int32_t* v1ByCode, const std::int32_t* v2ByCode,
                         std::int32_t res, std::int64_t divisor);

// The derivative's codes out[n] of the windows a[n .. n + 5]: code(trunc((6 S_xy - 15 S_y) 10^6 /
// slopeDivisor)). 54 times the largest value times 10^6 is below 2^50, and so is every slope times
// res; slopeDivisor is below 2^50. a[n + 5] must be readable for every n below to.
std::int64_t SlopeRun(const std::int32_t* a, std::int32_t* out, std::int64_t from, std::int64_t to,
                      const std::int32_t* vByCode, std::int64_t slopeDivisor, std::int32_t res, std::int64_t divisor);

// The integral's codes out[n] = trunc(t / den), held to +-(2^31 - 1), of the running sum t, which
// grows by step times the value of each code a[n]; t is carried in and out. The run goes eight
// samples at a time and stops at a group where a code leaves the table or t reaches 2^50 in
// magnitude (t then holds the sum up to there), or where fewer than eight are left. step times the
// largest value and den lie below 2^50, den at 1 or more.
std::int64_t SumRun(const std::int32_t* a, std::int32_t* out, std::int64_t from, std::int64_t to,
                    const std::int32_t* vByCode, std::int64_t step, std::int64_t den, std::int64_t& t);

// The values of the codes a[from .. to) added to sum, eight at a time as far as they lie in the
// table; the sum of a record's values stays far below 2^63.
std::int64_t ValueSumRun(const std::int32_t* a, std::int64_t from, std::int64_t to, const std::int32_t* vByCode,
                         std::int64_t& sum);

} // namespace zt_math
