#pragma once
// Natural cubic spline through integer knots: one cubic per interval between two knots, for filling
// the pixel columns between sparse samples of a trace. Pure arithmetic, no state, any thread.
#include "gdi/types.h"

// One interval's cubic, evaluated at t measured from the interval's first knot:
// ((d t + c) t + b) t + a.
struct ZTSplineSegment {
    double a = 0.0; // value at the interval's start
    double b = 0.0; // slope
    double c = 0.0; // quadratic coefficient
    double d = 0.0; // cubic coefficient
};

enum class ZTSplineStatus {
    kOk,
    kNotIncreasing, // knot x values do not increase strictly; nothing written
    kNoMemory,      // work memory could not be had; nothing written
};

// Fills segments[0..n-1] from the n + 1 knots (c = 0 at both ends). n <= 0 writes nothing and is
// kOk. Knots whose x do not increase strictly, or a failed work allocation, write nothing.
ZTSplineStatus ComputeCubicSpline(int n, const zt::gdi::POINT* knots, ZTSplineSegment* segments);

// The segment's cubic at offset t from its first knot.
long double EvalCubicSegment(const ZTSplineSegment* s, double t);
