/*
 * Works out crossing points, histogram counts and flat levels by direct loops over samples, to
 * serve as expected results in tests. The crossing search first finds middle crossings, then cuts
 * the record into stretches at them and fills each stretch with low or high reference points and
 * extremes. Its points come out as plain structs, which expectSamePoints holds against what
 * pointsOf reads from a library collection. The histogram counts can be fed to the level picker,
 * which returns two values or reports failure. Positions turn into indexes through the library's
 * own positionToIndex, so that one conversion is shared and not checked independently here.
 */
#pragma once
// The measuring rules written out plainly, sample by sample and step by step, for tests that hold
// the library's quicker ways against them: the level histogram, the crossing search, and the
// points a collection holds.
#include "com/com.h"
#include "datrell.h"
#include "vornconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace plainmeasure {

struct Pt {
    double position;
    double value;
    PointType type;
    enumRefType ref;
};

inline std::vector<Pt> pointsOf(IVornPoints* points)
{
    std::vector<Pt> out;
    std::int32_t n = 0;
    points->get_Count(&n);
    for (std::int32_t i = 1; i <= n; ++i) {
        ComPtr<IVornPoint> p;
        EXPECT_EQ(points->get_Item(i, p.put()), S_OK);
        Pt x{};
        p->get_Position(&x.position);
        p->get_Value(&x.value);
        p->get_Type(&x.type);
        p->get_ReferenceType(&x.ref);
        out.push_back(x);
    }
    return out;
}

// The crossing search written out sample by sample, step by step as the rules say, with the points
// kept in plain vectors: what the library's search must give on any record.
class PlainCrossingSearch {
public:
    // The samples are values in the same unit as the levels, spread evenly from start to finish;
    // sample i of n lies at start + (finish - start) * i / n.
    PlainCrossingSearch(std::vector<double> y, double start, double finish) : y_(std::move(y)), a_(start), b_(finish) {}

    // `own` are points the collection holds before the search.
    std::vector<Pt> run(double l1, double l2, double l3, double from, double to, std::vector<Pt> own = {}) const
    {
        // Zero for both ends stands for the whole record.
        if (from == 0.0 && to == 0.0) {
            from = a_;
            to = b_;
        }
        const auto n = static_cast<std::int64_t>(y_.size());
        // The hysteresis band is 5% of the distance between the outer levels to either side of the
        // middle one: levels 0, 0.5 and 1 give 0.45 to 0.55.
        std::vector<Pt> out = std::move(own);
        // Phase 1: middle crossings with hysteresis.
        const double h = 0.05 * (l3 - l1), upper = l2 + h, lower = l2 - h;
        const std::int64_t first = std::min(index(std::max(from, a_)), n - 1);
        // The last index is exclusive, while the first is held to a real sample.
        const std::int64_t last = std::min(index(std::min(to, b_)), n);
        enum { Low, Undecided, High } state = Undecided;
        bool held = false, pending = false;
        double candidate = 0.0;
        if (value(first) > upper) {
            state = High;
        } else if (value(first) < lower) {
            state = Low;
        } else {
            // A record that starts inside the band offers its first position as the crossing. It
            // is held but not pending, so if the signal never leaves the band no point is made of
            // it.
            held = true;
            candidate = pos(first);
        }
        auto middle = [&](PointType t) {
            addByPosition(out, 0, out.size(), Pt{candidate, l2, t, rtMiddleReference});
            held = pending = false;
        };
        // A candidate is fixed where the middle level is first passed, but becomes a point only
        // once the band is left. With the band above, samples 0.4, 0.52, 0.6 start Low, take the
        // candidate at 5/6 of the first step, and confirm it as ptUp at 0.6. Falling back in
        // between does not move a held candidate.
        for (std::int64_t i = first + 1; i < last; ++i) {
            const double y0 = value(i - 1), y1 = value(i);
            if (state != High) {
                if (!held && y1 > l2) {
                    candidate = cross(l2, pos(i - 1), y0, pos(i), y1);
                    held = pending = true;
                }
                if (y1 > upper) {
                    middle(ptUp);
                    state = High;
                }
            }
            if (state != Low) {
                if (!held && y1 < l2) {
                    candidate = cross(l2, pos(i - 1), y0, pos(i), y1);
                    held = pending = true;
                }
                if (y1 < lower) {
                    middle(ptDown);
                    state = Low;
                }
            }
        }
        // A middle level passed near the end without leaving the band still counts, in the
        // direction away from the last state.
        if (pending)
            middle(state == High ? ptDown : ptUp);
        // Without a middle crossing there are no stretches: the collection keeps what it held.
        if (std::none_of(out.begin(), out.end(), [](const Pt& p) { return p.ref == rtMiddleReference; }))
            return out;

        // Phase 2: the stretches between middle crossings, each filled among its own points.
        const std::int64_t s0 = index(from), f0 = index(to);
        std::vector<std::vector<Pt>> stretches(1);
        std::vector<Pt> middles;
        // Each middle crossing opens its own stretch as its first point; points before the first
        // one go to stretch 0. Points the collection already held are cut up in the same way.
        for (const Pt& p : out) {
            if (p.ref == rtMiddleReference) {
                middles.push_back(p);
                stretches.emplace_back();
            }
            stretches.back().push_back(p);
        }
        const std::size_t m = middles.size();
        for (std::size_t j = 0; j <= m; ++j) {
            std::vector<Pt>& here = stretches[j];
            auto add = [&](double p, double v, PointType t, enumRefType r) { addByPosition(here, 0, here.size(), Pt{p, v, t, r}); };
            // A stretch is high after an upward crossing. Stretch 0 has none before it and takes
            // the opposite of the crossing that ends it, which exists because the search returned
            // earlier when there were no middles.
            const bool high = j > 0 ? middles[j - 1].type == ptUp : middles[j].type == ptDown;
            const double level = high ? l3 : l1;
            const enumRefType ref = high ? rtHighReference : rtLowReference;
            const PointType top = high ? ptTop : ptBottom;
            // The forward scan begins one sample ahead of the crossing's index, so it may meet an
            // extreme lying before the crossing itself.
            const std::int64_t k0 = j > 0 ? std::max<std::int64_t>(0, index(middles[j - 1].position) - 1) : s0;
            const std::int64_t e = j < m ? index(middles[j].position) : f0;
            auto beyond = [&](double v) { return high ? v > level : v < level; };
            auto scanForward = [&](Scan& r) {
                for (std::int64_t k = k0; k < e && k < n; ++k) {
                    // The first sample scanned has no predecessor here and is paired with itself.
                    // If it is already beyond the level, cross gets two equal values and answers
                    // the midpoint between the two positions, unless the sample is at or before
                    // the window's start, where its own position is used.
                    const double y1 = value(k), y0 = k == k0 ? y1 : value(k - 1);
                    if (!r.crossed && beyond(y1)) {
                        r.crossed = true;
                        r.at = k <= s0 ? pos(k) : cross(level, pos(k - 1), y0, pos(k), y1);
                    }
                    if (!r.any || (high ? y1 > r.extreme : y1 < r.extreme)) {
                        r.any = true;
                        r.extreme = y1;
                        r.extremeAt = pos(k);
                    }
                }
            };
            auto scanBackward = [&](Scan& r, std::int64_t down) {
                const std::int64_t top0 = std::min(std::min(f0, e + 1), n - 1);
                // Walking down, an equal value replaces the extreme, whereas the forward scan
                // keeps the first one. Both therefore settle on the earliest of equal extremes in
                // their span.
                for (std::int64_t k = top0; k >= down && k >= 0; --k) {
                    const double y1 = value(k), y0 = k == top0 ? y1 : value(k + 1);
                    if (!r.crossed && beyond(y1)) {
                        r.crossed = true;
                        r.at = k >= f0 ? pos(k + 1) : cross(level, pos(k + 1), y0, pos(k), y1);
                    }
                    if (!r.any || (high ? y1 >= r.extreme : y1 <= r.extreme)) {
                        r.any = true;
                        r.extreme = y1;
                        r.extremeAt = pos(k);
                    }
                }
            };
            // These name entering and leaving the stretch's outer level, not the slope: a low
            // stretch is entered with ptDown and left with ptUp.
            const PointType rising = high ? ptUp : ptDown, falling = high ? ptDown : ptUp;
            // Stretch 0 is searched only backwards from its end, for the point where the level is
            // left. If the level was never reached, the extreme itself stands in as that reference
            // point.
            if (j == 0) {
                Scan b;
                scanBackward(b, s0);
                if (b.crossed)
                    add(b.at, level, falling, ref);
                if (b.any)
                    b.crossed ? add(b.extremeAt, b.extreme, top, rtNone) : add(b.extremeAt, b.extreme, falling, ref);
                continue;
            }
            Scan f;
            scanForward(f);
            if (f.crossed)
                add(f.at, level, rising, ref);
            // The last stretch is the mirror case: only the entry is searched, forwards.
            if (j == m) {
                if (f.any)
                    f.crossed ? add(f.extremeAt, f.extreme, top, rtNone) : add(f.extremeAt, f.extreme, rising, ref);
                continue;
            }
            if (f.any)
                add(f.extremeAt, f.extreme, top, rtNone);
            // An inner stretch that never reaches its level, say a peak of 0.9 under a high level
            // of 1, gets the extreme twice: as ptTop and as the entering reference point. The
            // later insertion lands ahead of the equal position, so the reference point comes
            // first.
            if (!f.crossed) {
                if (f.any)
                    add(f.extremeAt, f.extreme, rising, ref);
                continue;
            }
            Scan b;
            scanBackward(b, k0);
            if (b.crossed)
                add(b.at, level, falling, ref);
            if (b.any) {
                add(b.extremeAt, b.extreme, top, rtNone);
                if (!b.crossed)
                    add(b.extremeAt, b.extreme, falling, ref);
            }
        }
        // The stretches are joined without sorting again, so a point placed before its middle
        // crossing stays in its own stretch.
        out.clear();
        for (const auto& st : stretches)
            out.insert(out.end(), st.begin(), st.end());
        return out;
    }

private:
    struct Scan {
        bool crossed = false, any = false;
        double at = 0.0, extreme = 0.0, extremeAt = 0.0;
    };
    double pos(std::int64_t i) const
    {
        // The clamp keeps neighbours outside the record, such as index -1, at its ends, and works
        // for a reversed span too.
        const double p = a_ + (b_ - a_) * static_cast<double>(i) / static_cast<double>(y_.size());
        return std::clamp(p, std::min(a_, b_), std::max(a_, b_));
    }
    double value(std::int64_t i) const
    {
        // Indexes outside the record read the nearest end sample.
        return y_[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, static_cast<std::int64_t>(y_.size()) - 1))];
    }
    std::int64_t index(double p) const
    {
        return zt::datrell::positionToIndex(p, a_, b_, static_cast<std::int64_t>(y_.size()));
    }
    static double cross(double level, double x0, double y0, double x1, double y1)
    {
        // Equal values would divide by zero, so they give the midpoint. Otherwise it is linear:
        // level 0.5 between 0.4 at 10 and 0.6 at 11 gives 10.5.
        return y1 == y0 ? (x0 + x1) / 2 : x0 + (level - y0) / (y1 - y0) * (x1 - x0);
    }
    // After the last point of [begin, end) that lies before it.
    static void addByPosition(std::vector<Pt>& v, std::size_t begin, std::size_t end, const Pt& p)
    {
        std::size_t at = end;
        // Equal positions are stepped over, so a new point goes ahead of them: 3 put into 1, 3, 3
        // becomes the second item.
        while (at > begin && !(v[at - 1].position < p.position))
            --at;
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), p);
    }

    std::vector<double> y_;
    double a_, b_;
};

// The collection holds exactly these points, bit for bit, in this order.
inline void expectSamePoints(IVornPoints* points, const std::vector<Pt>& want)
{
    const std::vector<Pt> got = pointsOf(points);
    // A differing size must end the check here, because the loop indexes both vectors by the same
    // i.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].position, want[i].position);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].type, want[i].type);
        EXPECT_EQ(got[i].ref, want[i].ref);
    }
}

// The counts by the histogram's rule, sample by sample: value, bin by floor and divide, held to
// one bin beyond either end, turned round for polarity, then beyond-the-end samples in the end bins.
template <class T>
std::vector<std::int32_t> plainHistogram(const std::vector<T>& samples, double min, double max, double scale,
                                         std::int32_t resolution, std::int32_t polarity, std::int64_t n)
{
    std::vector<std::int32_t> counts(static_cast<std::size_t>(n), 0);
    // The scaled span is divided into n - 1 widths, so n must be at least 2. For -1 to 1, scale 1
    // and 5 bins the width is 0.5, and the value 1 falls exactly into bin 4.
    const double w = (max - min) * scale / static_cast<double>(n - 1);
    for (T x : samples) {
        const double code = std::is_same_v<T, std::uint8_t> ? static_cast<double>(x) - 128 : static_cast<double>(x);
        const double v = (min + max) / 2 + (max - min) * code / (2.0 * resolution);
        const double f = std::floor((v - scale * min) / w);
        // The limits are compared as doubles before the cast, so a far-off value cannot overflow
        // the integer. With 5 bins and polarity set, bin 1 becomes 3, and -1 becomes 5, which the
        // clamp puts into bin 4.
        std::int64_t u = f < -1 ? -1 : f > static_cast<double>(n) ? n : static_cast<std::int64_t>(f);
        if (polarity != 0)
            u = n - 1 - u;
        ++counts[static_cast<std::size_t>(std::clamp<std::int64_t>(u, 0, n - 1))];
    }
    return counts;
}


// The two flat levels of a histogram of n bins over [hStart, hFinish] as the rules pick them: 64
// groups, smoothed over three, the two highest peaks inside groups 1 .. 62, each turned into the
// highest bin around it (or the middle of the bins well above the mean), as a value. False, with
// both levels 0, when there are no two such peaks.
inline bool plainFlatLevels(const std::vector<std::int32_t>& counts, double hStart, double hFinish, double& base,
                            double& top)
{
    base = top = 0.0;
    const auto n = static_cast<std::int64_t>(counts.size());
    const std::int64_t firstBin = zt::datrell::positionToIndex(hStart, hStart, hFinish, n);
    const std::int64_t lastBin = zt::datrell::positionToIndex(hFinish, hStart, hFinish, n);
    // Bins per group, rounded up: 256 bins give 4. Rounding up can leave the last groups empty.
    const std::int64_t g = (lastBin - firstBin + 63) / 64;
    if (g == 0)
        return false;
    std::int64_t A[64] = {}, S[64] = {}, P[64] = {};
    for (std::int64_t m = 0; m < 64; ++m)
        for (std::int64_t b = firstBin + m * g; b <= firstBin + (m + 1) * g - 1 && b <= lastBin; ++b)
            A[m] += counts[static_cast<std::size_t>(b)];
    for (int k = 1; k <= 62; ++k)
        S[k] = A[k - 1] + A[k] + A[k + 1];
    // A plateau counts once, at its right end: sums 5, 9, 9, 4 peak at the second 9.
    for (int k = 1; k <= 62; ++k)
        P[k] = S[k] >= S[k - 1] && S[k] > S[k + 1] ? S[k] : 0;
    std::int64_t bestValue = 0, secondValue = 0;
    int best = 0, second = 0;
    // Of two equal peaks the earlier stays best and the later becomes second.
    for (int k = 0; k < 64; ++k) {
        if (P[k] > bestValue) {
            secondValue = bestValue;
            second = best;
            bestValue = S[k];
            best = k;
        } else if (P[k] > secondValue) {
            secondValue = S[k];
            second = k;
        }
    }
    // Index 0 means that no peak was found for that place.
    if (best < 1 || best > 62 || second < 1 || second > 62)
        return false;
    auto binOf = [&](int p, std::int64_t v) {
        // v covers three groups, so v / (3 * g) is the mean count per bin; the thresholds are
        // twice and four times that. For v = 120 and g = 4 they are 20 and 40.
        std::int64_t lower = std::max<std::int64_t>(2 * v / (3 * g), 1);
        std::int64_t upper = std::max<std::int64_t>(4 * v / (3 * g), 2);
        std::int64_t hit = -1, first = -1, last = -1, b = (p - 1) * g;
        for (; b < (p + 2) * g && b <= lastBin; ++b) {
            const std::int64_t c = counts[static_cast<std::size_t>(b)];
            // The upper threshold climbs with each hit, leaving the highest bin, and the later one
            // among equals.
            if (c >= upper) {
                upper = c;
                hit = b;
            } else if (c > lower) {
                last = b;
                if (first < 0)
                    first = b;
            }
        }
        if (hit >= 0)
            return hit;
        if (last >= 0 && last != 0)
            return (first + last) / 2;
        // With no bin standing out, the answer comes from the group's start and the loop's end: p
        // = 10 and g = 4 give (40 + 48) / 2 = 44.
        return (p * g + b) / 2;
    };
    auto valueOf = [&](std::int64_t bin) {
        // A bin stands for the value at its lower edge: bin 64 of 256 over -1 to 1 is -0.5.
        return std::clamp(hStart + (hFinish - hStart) * static_cast<double>(bin) / static_cast<double>(n),
                          std::min(hStart, hFinish), std::max(hStart, hFinish));
    };
    // The higher peak may be either level, so the two are ordered by value afterwards.
    const double a = valueOf(binOf(best, bestValue)), c = valueOf(binOf(second, secondValue));
    base = std::min(a, c);
    top = std::max(a, c);
    return true;
}

} // namespace plainmeasure
