#include "model/ZTSpline.h"

#include <cmath>
#include <new>
#include <vector>

namespace {

// Row of the tridiagonal system of the inner second-derivative coefficients.
struct SplineRow {
    double diagonal = 0.0;
    double upper = 0.0;
    double rhs = 0.0;
    double lower = 0.0; // the sub-diagonal, then the elimination multiplier
};

// Forward elimination; a multiplier too small to matter leaves its row as it is.
void SolveSplineSystem(std::vector<SplineRow>& rows, int n)
{
    for (int k = 2; k <= n - 1; ++k) {
        const double m = rows[k].lower / rows[k - 1].diagonal;
        if (std::fabs(m) > 1e-20) {
            rows[k].lower = m;
            rows[k].diagonal -= m * rows[k - 1].upper;
            rows[k].rhs -= m * rows[k - 1].rhs;
        } else {
            rows[k].lower = 0.0;
        }
    }
}

} // namespace

ZTSplineStatus ComputeCubicSpline(int n, const zt::gdi::POINT* knots, ZTSplineSegment* segments)
{
    if (n <= 0 || knots == nullptr || segments == nullptr)
        return ZTSplineStatus::kOk;
    for (int i = 0; i < n; ++i) {
        if (knots[i + 1].x <= knots[i].x)
            return ZTSplineStatus::kNotIncreasing;
    }

    // Work memory starts zeroed: row 0 and the end coefficients rely on it.
    std::vector<SplineRow> rows;
    std::vector<double> h;
    std::vector<double> c;
    try {
        rows.assign(static_cast<size_t>(n), SplineRow{});
        h.assign(static_cast<size_t>(n), 0.0);
        // c_n is the natural end condition 0; one extra cell keeps it addressable for every n.
        c.assign(static_cast<size_t>(n) + 1, 0.0);
    } catch (const std::bad_alloc&) {
        return ZTSplineStatus::kNoMemory;
    }

    auto y = [knots](int i) { return static_cast<double>(knots[i].y); };
    for (int i = 0; i < n; ++i)
        h[i] = static_cast<double>(knots[i + 1].x) - static_cast<double>(knots[i].x);

    for (int i = 1; i <= n - 1; ++i) {
        rows[i].diagonal = 2.0 * (h[i - 1] + h[i]);
        rows[i].upper = h[i];
        rows[i].lower = h[i - 1];
        rows[i].rhs = 3.0 * ((y(i + 1) - y(i)) / h[i] - (y(i) - y(i - 1)) / h[i - 1]);
    }

    SolveSplineSystem(rows, n);

    if (n >= 2) {
        c[n - 1] = rows[n - 1].rhs / rows[n - 1].diagonal;
        for (int k = n - 2; k >= 1; --k)
            c[k] = (rows[k].rhs - rows[k].upper * c[k + 1]) / rows[k].diagonal;
    }

    segments[0].a = y(0);
    segments[0].b = (y(1) - y(0)) / h[0] - h[0] * c[1] / 3.0;
    segments[0].c = 0.0;
    for (int i = 1; i <= n - 1; ++i) {
        segments[i].a = y(i);
        segments[i].c = c[i];
        segments[i].b = segments[i - 1].b + h[i - 1] * (c[i - 1] + c[i]);
        segments[i - 1].d = (c[i] - c[i - 1]) / (3.0 * h[i - 1]);
    }
    segments[n - 1].d = -c[n - 1] / (3.0 * h[n - 1]);
    return ZTSplineStatus::kOk;
}

long double EvalCubicSegment(const ZTSplineSegment* s, double t)
{
    const long double lt = t;
    return ((static_cast<long double>(s->d) * lt + s->c) * lt + s->b) * lt + s->a;
}
