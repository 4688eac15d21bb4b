#include "levels.h"

#include "scankernels.h"
#include "vornconv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <type_traits>

namespace zt::datrell {

namespace {

// One pass over a stretch of floating-point samples: the extremes and the sum and sum of squares of
// the values. The scan runs on pairs of doubles in independent lanes, eight samples a step.
using v2d = double __attribute__((vector_size(16)));

struct Scan {
    double lo = 0.0, hi = 0.0;
    double sum = 0.0;
    double squares = 0.0;
};

inline v2d lesser(v2d a, v2d b)
{
#if defined(__SSE2__)
    return _mm_min_pd(a, b);
#else
    return a < b ? a : b;
#endif
}

inline v2d greater(v2d a, v2d b)
{
#if defined(__SSE2__)
    return _mm_max_pd(a, b);
#else
    return a > b ? a : b;
#endif
}

// Folds eight terms into the lanes.
struct Lanes {
    v2d lo, hi;
    v2d s[4] = {}, q[4] = {};

    explicit Lanes(double first) : lo{first, first}, hi{first, first} {}

    void add(v2d a, v2d b, v2d c, v2d d, v2d off)
    {
        lo = lesser(lo, lesser(lesser(a, b), lesser(c, d)));
        hi = greater(hi, greater(greater(a, b), greater(c, d)));
        a -= off;
        b -= off;
        c -= off;
        d -= off;
        s[0] += a;
        s[1] += b;
        s[2] += c;
        s[3] += d;
        q[0] += a * a;
        q[1] += b * b;
        q[2] += c * c;
        q[3] += d * d;
    }

    Scan total() const
    {
        const v2d st = (s[0] + s[1]) + (s[2] + s[3]), qt = (q[0] + q[1]) + (q[2] + q[3]);
        return Scan{std::min(lo[0], lo[1]), std::max(hi[0], hi[1]), st[0] + st[1], qt[0] + qt[1]};
    }
};

constexpr std::int64_t kPrefetch = 1024;

// term(x) is the stored value as a double; offset is taken from every term before it is summed.
template <class T, class Eight, class Term>
Scan scan(const T* p, std::int64_t n, double offset, Eight eight, Term term)
{
    const double first = term(p[0]);
    Scan out{first, first};
    std::int64_t i = 0;
    if (n >= 8) {
        Lanes lanes(first);
        const v2d off = {offset, offset};
        for (; i + 8 <= n; i += 8) {
            // Well ahead of the scan, so that memory keeps streaming while the lanes add.
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p + i) +
                                                             kPrefetch * sizeof(T)));
            eight(p + i, lanes, off);
        }
        out = lanes.total();
    }
    for (; i < n; ++i) {
        const double x = term(p[i]);
        out.lo = std::min(out.lo, x);
        out.hi = std::max(out.hi, x);
        out.sum += x - offset;
        out.squares += (x - offset) * (x - offset);
    }
    return out;
}

template <class T>
Scan scanValues(const T* p, std::int64_t n)
{
    return scan(
        p, n, 0.0,
        [](const T* q, Lanes& lanes, v2d off) {
            lanes.add(v2d{static_cast<double>(q[0]), static_cast<double>(q[1])},
                      v2d{static_cast<double>(q[2]), static_cast<double>(q[3])},
                      v2d{static_cast<double>(q[4]), static_cast<double>(q[5])},
                      v2d{static_cast<double>(q[6]), static_cast<double>(q[7])}, off);
        },
        [](T x) { return static_cast<double>(x); });
}

template <class T>
WindowStatistics integerStatistics(const RecordSamples& s, const T* p, std::int64_t n)
{
    // Integer codes are summed exactly, as offsets from the first code: a large constant part of the
    // signal costs no precision in the spread, and neither the order of the sums nor how the pass is
    // split changes a bit of the result.
    const double c0 = static_cast<double>(RecordSamples::codeOf(p[0]));
    const scan::Moments m = scan::moments(p, n, p[0]);
    const double count = static_cast<double>(n);
    // The value is linear in the code: the mean value is the value of the mean code, and the spread
    // of the values is the spread of the codes times the value of one code step.
    const double meanOffset = static_cast<double>(m.sum) / count;
    const double spread = std::max(0.0, static_cast<double>(m.squares) / count - meanOffset * meanOffset);
    const double r = s.resolution();
    const double step = r == 0 ? 0.0 : (s.valueOfCode(r) - s.valueOfCode(-r)) / (2 * r);
    WindowStatistics w;
    w.mean = s.valueOfCode(c0 + meanOffset);
    w.rms = std::sqrt(w.mean * w.mean + step * step * spread);
    const double a = s.valueOfCode(static_cast<double>(RecordSamples::codeOf(static_cast<T>(m.lo))));
    const double b = s.valueOfCode(static_cast<double>(RecordSamples::codeOf(static_cast<T>(m.hi))));
    w.min = std::min(a, b);
    w.max = std::max(a, b);
    return w;
}

template <class T>
WindowStatistics floatStatistics(const RecordSamples& s, const T* p, std::int64_t n)
{
    const Scan scan = scanValues(p, n);
    WindowStatistics w;
    // Polarity 0 negates every value: the mean changes sign, the mean square does not.
    const double mean = scan.sum / static_cast<double>(n);
    w.mean = s.polarity() == 0 ? -mean : mean;
    w.rms = std::sqrt(scan.squares / static_cast<double>(n));
    // Stored values are the values, or their negatives.
    const double a = s.polarity() == 0 ? -scan.lo : scan.lo, b = s.polarity() == 0 ? -scan.hi : scan.hi;
    w.min = std::min(a, b);
    w.max = std::max(a, b);
    return w;
}

} // namespace

void windowExtremes(const RecordSamples& samples, std::int64_t first, std::int64_t last, double& min, double& max)
{
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, samples.count());
    const WindowStatistics none;
    min = none.min;
    max = none.max;
    if (last <= first)
        return;
    samples.visit([&](const auto* p) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
        if constexpr (std::is_floating_point_v<T>) {
            // Stored values may be NaN, which the statistics pass orders its own way.
            const WindowStatistics w = floatStatistics(samples, p + first, last - first);
            min = w.min;
            max = w.max;
        } else {
            T lo, hi;
            // Stored values order as their codes do.
            scan::extremes(p + first, last - first, lo, hi);
            // As the statistics pass takes them from the lowest and highest code.
            const double a = samples.valueOfCode(static_cast<double>(RecordSamples::codeOf(lo)));
            const double b = samples.valueOfCode(static_cast<double>(RecordSamples::codeOf(hi)));
            min = std::min(a, b);
            max = std::max(a, b);
        }
    });
}

WindowStatistics windowStatistics(const RecordSamples& samples, std::int64_t first, std::int64_t last)
{
    first = std::max<std::int64_t>(first, 0);
    last = std::min(last, samples.count());
    WindowStatistics w;
    if (last <= first)
        return w;
    samples.visit([&](const auto* p) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(p)>>;
        if constexpr (std::is_floating_point_v<T>)
            w = floatStatistics(samples, p + first, last - first);
        else
            w = integerStatistics(samples, p + first, last - first);
    });
    return w;
}

bool flatLevelsOf(const std::int32_t* counts, std::int64_t n, double hStart, double hFinish, double& base,
                  double& top)
{
    base = top = 0.0;
    if (!counts || n <= 0)
        return false;
    const std::int64_t firstBin = positionToIndex(hStart, hStart, hFinish, n);
    const std::int64_t lastBin = positionToIndex(hFinish, hStart, hFinish, n);
    const std::int64_t g = (lastBin - firstBin + 63) / 64;
    if (g <= 0)
        return false;

    // Fold into 64 groups of g bins.
    std::int64_t groups[64] = {};
    for (int m = 0; m < 64; ++m) {
        const std::int64_t from = firstBin + m * g;
        const std::int64_t to = std::min(firstBin + (m + 1) * g - 1, lastBin);
        for (std::int64_t b = from; b <= to; ++b)
            groups[m] += counts[b];
    }
    // Smooth over three groups, then keep the peaks; a plateau counts once, at its last group.
    std::int64_t smooth[64] = {};
    for (int k = 1; k < 63; ++k)
        smooth[k] = groups[k - 1] + groups[k] + groups[k + 1];
    std::int64_t peaks[64] = {};
    for (int k = 1; k < 63; ++k)
        if (smooth[k] >= smooth[k - 1] && smooth[k] > smooth[k + 1])
            peaks[k] = smooth[k];
    // The two highest peaks; of equal peaks the lower group wins.
    struct Peak {
        std::int64_t value = 0;
        int group = 0;
    } best, second;
    for (int k = 0; k < 64; ++k) {
        if (peaks[k] > best.value) {
            second = best;
            best = Peak{smooth[k], k};
        } else if (peaks[k] > second.value) {
            second = Peak{smooth[k], k};
        }
    }
    if (best.group < 1 || best.group > 62 || second.group < 1 || second.group > 62)
        return false;

    // The bin of a peak: the highest bin around it (the later of equal ones), else the middle of the
    // bins above twice the mean count, else the middle of the peak's group and its right neighbour.
    auto binOf = [&](const Peak& peak) {
        std::int64_t lower = std::max<std::int64_t>(2 * peak.value / (3 * g), 1);
        std::int64_t upper = std::max<std::int64_t>(4 * peak.value / (3 * g), 2);
        std::int64_t hit = -1, firstAbove = -1, lastAbove = -1;
        std::int64_t b = (peak.group - 1) * g;
        const std::int64_t stop = (peak.group + 2) * g;
        for (; b < stop && b <= lastBin; ++b) {
            const std::int64_t c = counts[b];
            if (c >= upper) {
                upper = c;
                hit = b;
            } else if (c > lower) {
                lastAbove = b;
                if (firstAbove < 0)
                    firstAbove = b;
            }
        }
        if (hit >= 0)
            return hit;
        if (lastAbove > 0)
            return (firstAbove + lastAbove) / 2;
        return (peak.group * g + b) / 2;
    };
    const double a = indexToPosition(static_cast<double>(binOf(best)), hStart, hFinish, n);
    const double c = indexToPosition(static_cast<double>(binOf(second)), hStart, hFinish, n);
    base = std::min(a, c);
    top = std::max(a, c);
    return true;
}

} // namespace zt::datrell
