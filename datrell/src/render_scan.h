#pragma once
// The tight loops of rendering: extremes and sums of a contiguous run of samples. Each runs once
// over its samples with vector instructions (AVX2 where the processor has it).
#include <cstdint>

namespace zt::datrell {

// n >= 1 samples; lo and hi receive the smallest and the largest.
void scanMinMax(const std::uint8_t* p, std::int64_t n, std::uint8_t& lo, std::uint8_t& hi);
void scanMinMax(const std::int16_t* p, std::int64_t n, std::int16_t& lo, std::int16_t& hi);
void scanMinMax(const std::int32_t* p, std::int64_t n, std::int32_t& lo, std::int32_t& hi);
// NaN samples may or may not win; the result is always one of the samples.
void scanMinMax(const float* p, std::int64_t n, float& lo, float& hi);
void scanMinMax(const double* p, std::int64_t n, double& lo, double& hi);

std::int64_t scanSum(const std::uint8_t* p, std::int64_t n);
std::int64_t scanSum(const std::int16_t* p, std::int64_t n);
std::int64_t scanSum(const std::int32_t* p, std::int64_t n);
double scanSum(const float* p, std::int64_t n);
double scanSum(const double* p, std::int64_t n);

} // namespace zt::datrell
