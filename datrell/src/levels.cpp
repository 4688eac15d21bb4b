#include "levels.h"

#include "vornconv.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zt::datrell {

namespace {

// Sums of a stretch of samples. Integer codes are summed as offsets from the first code, so a large
// constant part of the signal costs no precision in the spread.
struct Sums {
    double sum = 0.0;
    double squares = 0.0;
};

// Four independent lanes keep the additions from waiting on each other.
template <class T, class Term>
Sums sumsOf(const T* p, std::int64_t n, Term term)
{
    double s[4] = {0, 0, 0, 0};
    double q[4] = {0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (int l = 0; l < 4; ++l) {
            const double d = term(p[i + l]);
            s[l] += d;
            q[l] += d * d;
        }
    }
    for (; i < n; ++i) {
        const double d = term(p[i]);
        s[0] += d;
        q[0] += d * d;
    }
    return Sums{(s[0] + s[1]) + (s[2] + s[3]), (q[0] + q[1]) + (q[2] + q[3])};
}

template <class T>
void extremesOf(const T* p, std::int64_t n, T& lo, T& hi)
{
    T a = p[0], b = p[0];
    for (std::int64_t i = 1; i < n; ++i) {
        a = p[i] < a ? p[i] : a;
        b = p[i] > b ? p[i] : b;
    }
    lo = a;
    hi = b;
}

template <class T>
WindowStatistics integerStatistics(const RecordSamples& s, const T* p, std::int64_t n)
{
    // Blocks small enough to stay in the cache between the two scans.
    constexpr std::int64_t kBlock = 16384;
    const std::int64_t c0 = RecordSamples::codeOf(p[0]);
    T lo = p[0], hi = p[0];
    Sums total;
    for (std::int64_t at = 0; at < n; at += kBlock) {
        const std::int64_t m = std::min(kBlock, n - at);
        T a, b;
        extremesOf(p + at, m, a, b);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        const Sums block =
            sumsOf(p + at, m, [c0](T x) { return static_cast<double>(RecordSamples::codeOf(x) - c0); });
        total.sum += block.sum;
        total.squares += block.squares;
    }
    // The value is linear in the code: the mean value is the value of the mean code, and the spread
    // of the values is the spread of the codes times the value of one code step.
    const double meanOffset = total.sum / static_cast<double>(n);
    const double spread = std::max(0.0, total.squares / static_cast<double>(n) - meanOffset * meanOffset);
    const double r = s.resolution();
    const double step = r == 0 ? 0.0 : (s.valueOfCode(r) - s.valueOfCode(-r)) / (2 * r);
    WindowStatistics w;
    w.mean = s.valueOfCode(static_cast<double>(c0) + meanOffset);
    w.rms = std::sqrt(w.mean * w.mean + step * step * spread);
    const double a = s.valueOf(lo), b = s.valueOf(hi);
    w.min = std::min(a, b);
    w.max = std::max(a, b);
    return w;
}

template <class T>
WindowStatistics floatStatistics(const RecordSamples& s, const T* p, std::int64_t n)
{
    T lo, hi;
    extremesOf(p, n, lo, hi);
    const Sums sums = sumsOf(p, n, [](T x) { return static_cast<double>(x); });
    WindowStatistics w;
    // Polarity 0 negates every value: the mean changes sign, the mean square does not.
    const double mean = sums.sum / static_cast<double>(n);
    w.mean = s.polarity() == 0 ? -mean : mean;
    w.rms = std::sqrt(sums.squares / static_cast<double>(n));
    const double a = s.valueOf(lo), b = s.valueOf(hi);
    w.min = std::min(a, b);
    w.max = std::max(a, b);
    return w;
}

} // namespace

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
