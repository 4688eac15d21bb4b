#pragma once
// The two measurements a range computes from its samples: the statistics of a window and the two
// flat levels of a two-level signal found in the window's histogram.
#include "samples.h"

#include <cfloat>
#include <cstdint>

namespace zt::datrell {

struct WindowStatistics {
    // An empty window leaves min above max.
    double min = DBL_MAX;
    double max = -DBL_MAX;
    double mean = 0.0;
    double rms = 0.0;
};

// Statistics of samples first <= i < last of the record (cut to the samples it has).
WindowStatistics windowStatistics(const RecordSamples& samples, std::int64_t first, std::int64_t last);

// The min and max of windowStatistics alone, from a pass that finds nothing else (the reference
// levels of the min/max method need no more): the same two values.
void windowExtremes(const RecordSamples& samples, std::int64_t first, std::int64_t last, double& min, double& max);

// The flat levels of a histogram of n bins (counts) whose axis runs from hStart to hFinish: the bins
// of the two highest peaks of the histogram folded into 64 groups, as values. False when the
// histogram has no two separate peaks inside groups 1 .. 62 (base and top are then 0.0).
bool flatLevelsOf(const std::int32_t* counts, std::int64_t n, double hStart, double hFinish, double& base,
                  double& top);

} // namespace zt::datrell
