#pragma once
// Min/max and mean over a run of sample codes: the inner loops of every redraw (trace
// decimation) and of the channel's own sample statistics.
#include <cstdint>

// Min and max of n codes (n > 0).
void ZTBlockMinMax(const int32_t* codes, int64_t n, int32_t* min, int32_t* max);
// Mean of n codes (n > 0), truncated toward zero.
int32_t ZTBlockMean(const int32_t* codes, int64_t n);
