// Every measurement of captures as the boards deliver them (32-bit records of 8- to 16-bit codes,
// sines and squares, clean and noisy, long enough for every shortcut the library takes) against the
// rules written out plainly: the level histogram and its flat levels, the crossing search, and each
// measuring routine read off the plain points. Values must agree bit for bit, and so must the
// cycles and measurements that have no value.
#include "plainmeasure.h"
#include "rangefixture.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace plainmeasure;

// A capture: codes of a record, the buffer's scale and the range's window.
struct Capture {
    const char* what;
    dataType type = dtInt32;
    int bits = 14;
    std::int32_t resolution = -32768; // negative: Polarity 0
    CalculateRefMethod method = crmHistogram;
    double from = 0, to = 0; // the range's window in samples; 0, 0: the whole record
    std::vector<std::int32_t> codes;
};

// A sine or square of `period` samples over 80 % of the range, codes of the board's width on the
// 16-bit scale, noise of -3 .. 3 of the board's steps when asked.
std::vector<std::int32_t> signal(std::int64_t n, int bits, bool sine, bool noisy, double period, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<std::int32_t> noise(-3, 3);
    const std::int32_t step = 1 << (16 - bits);
    std::vector<std::int32_t> codes(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const double phase = static_cast<double>(i) / period;
        const double x = sine ? std::sin(2 * std::numbers::pi * phase) : (phase - std::floor(phase) < 0.5 ? -1.0 : 1.0);
        std::int32_t c = static_cast<std::int32_t>(std::lround(0.8 * 32768 * x / step)) * step;
        if (noisy)
            c += noise(random) * step;
        codes[static_cast<std::size_t>(i)] = std::clamp(c, -32768, 32768 - step);
    }
    return codes;
}

// One point of a kind after another: n steps, each to the first matching point (in the
// collection's order) that lies strictly after the position reached, as repeated single searches go.
class PlainPoints {
public:
    explicit PlainPoints(std::vector<Pt> points) : points_(std::move(points)) {}

    static bool matches(const Pt& p, PointType type, enumRefType ref)
    {
        if ((p.type & type) == 0)
            return false;
        if (ref == rtLowHighReference)
            return p.ref == rtLowReference || p.ref == rtHighReference;
        if (ref == rtLowMiddleHighReference)
            return p.ref == rtLowReference || p.ref == rtMiddleReference || p.ref == rtHighReference;
        return p.ref == ref;
    }
    // The first matching point after `position`.
    std::optional<Pt> next(double position, PointType type, enumRefType ref) const
    {
        const Kind& k = kind(type, ref);
        // The first whose position exceeds `position` is the first whose running highest does.
        const auto at = std::upper_bound(k.highest.begin(), k.highest.end(), position);
        if (at == k.highest.end())
            return std::nullopt;
        return k.points[static_cast<std::size_t>(at - k.highest.begin())];
    }
    // The n-th matching point after `position` (n >= 1).
    std::optional<Pt> nth(double position, std::int64_t n, PointType type, enumRefType ref) const
    {
        std::optional<Pt> p;
        for (std::int64_t s = 0; s < n; ++s) {
            p = next(position, type, ref);
            if (!p)
                return p;
            position = p->position;
        }
        return p;
    }

private:
    struct Kind {
        std::vector<Pt> points;
        std::vector<double> highest; // running highest position, in collection order
    };
    const Kind& kind(PointType type, enumRefType ref) const
    {
        auto [it, made] = kinds_.try_emplace({type, ref});
        if (made)
            for (const Pt& p : points_)
                if (matches(p, type, ref)) {
                    it->second.points.push_back(p);
                    it->second.highest.push_back(it->second.highest.empty()
                                                     ? p.position
                                                     : std::max(it->second.highest.back(), p.position));
                }
        return it->second;
    }

    std::vector<Pt> points_;
    mutable std::map<std::pair<int, int>, Kind> kinds_;
};

using Value = std::optional<double>;

// The 22 measurements of a capture by the plain rules.
class PlainMeasurements {
public:
    PlainMeasurements(const Capture& c, IRange* range) : c_(c)
    {
        const auto n = static_cast<std::int64_t>(c.codes.size());
        const std::int32_t res = std::abs(c.resolution);
        const std::int32_t polarity = c.resolution < 0 ? 0 : 1;
        std::vector<double> y(static_cast<std::size_t>(n));
        for (std::int64_t i = 0; i < n; ++i)
            y[static_cast<std::size_t>(i)] =
                zt::datrell::codeToValue(c.codes[static_cast<std::size_t>(i)], -1, 1, res, polarity);
        start_ = c.from;
        const double finish = c.from == 0 && c.to == 0 ? static_cast<double>(n) : c.to;
        const std::int64_t first = zt::datrell::positionToIndex(start_, 0, static_cast<double>(n), n);
        const std::int64_t last = zt::datrell::positionToIndex(finish, 0, static_cast<double>(n), n);

        // The statistics are the range's own (their pass is checked elsewhere), near the plain sums.
        range->get_Mean(&mean_);
        range->get_RMS(&rms_);
        range->get_MinValue(&min_);
        range->get_MaxValue(&max_);
        double sum = 0, squares = 0;
        for (std::int64_t i = first; i < last; ++i) {
            sum += y[static_cast<std::size_t>(i)];
            squares += y[static_cast<std::size_t>(i)] * y[static_cast<std::size_t>(i)];
        }
        EXPECT_NEAR(mean_, sum / static_cast<double>(last - first), 1e-9);
        EXPECT_NEAR(rms_, std::sqrt(squares / static_cast<double>(last - first)), 1e-9);

        const std::vector<std::int32_t> window(c.codes.begin() + first, c.codes.begin() + last);
        const std::vector<std::int32_t> counts =
            plainHistogram(window, -1, 1, 1, res, polarity, std::int64_t{1} << std::min(c.bits, 20));
        flat_ = plainFlatLevels(counts, -1, 1, base_, top_);
        double lower = base_, upper = top_;
        if (c.method == crmMinMax) {
            lower = min_;
            upper = max_;
        }
        const double l1 = lower + (upper - lower) * 0.1, l2 = lower + (upper - lower) * 0.5,
                     l3 = lower + (upper - lower) * 0.9;
        std::vector<Pt> found;
        if (!(0.05 * 2.0 > std::fabs(l3 - l1)))
            found = PlainCrossingSearch(y, 0, static_cast<double>(n)).run(l1, l2, l3, start_, finish);
        points_.emplace(std::move(found));
    }

    bool perCycle(int m) const { return m == 7 || m == 8 || m == 9 || (m >= 11 && m <= 21); }

    // The value of measurement m (1 .. 22) for cycle c; none where it has none.
    Value standard(int m, std::int32_t c) const
    {
        const bool histogram = c_.method == crmHistogram;
        switch (m) {
        case 1:
            return histogram ? (flat_ ? Value(top_) : Value()) : Value(max_);
        case 2:
            return histogram ? (flat_ ? Value(base_) : Value()) : Value(min_);
        case 3:
            return mean_;
        case 4:
            return rms_;
        case 5:
            return std::sqrt(std::max(0.0, rms_ * rms_ - mean_ * mean_));
        case 6:
            return both(standard(1, c), standard(2, c), [](double t, double b) { return t - b; });
        case 7: {
            Value p = standard(20, c), t = standard(21, c);
            if (!p && c == 1)
                p = standard(1, c);
            if (!p)
                return p;
            if (!t && c == 1)
                t = standard(2, c);
            return both(p, t, [](double a, double b) { return a - b; });
        }
        case 8: {
            const std::optional<Pt> p1 = points_->nth(start_, 1, ptCross, rtMiddleReference);
            if (!p1)
                return {};
            return span(c, p1->type, rtMiddleReference, p1->type, rtMiddleReference);
        }
        case 9: {
            const Value p = standard(8, c);
            if (!p)
                return p;
            return *p < 1e-25 ? DBL_MAX : 1.0 / *p;
        }
        case 10:
        case 11:
            return {}; // no time stamps
        case 12:
            return span(c, ptDown, rtHighReference, ptDown, rtLowReference);
        case 13:
            return span(c, ptUp, rtLowReference, ptUp, rtHighReference);
        case 14:
            return span(c, ptUp, rtMiddleReference, ptDown, rtMiddleReference);
        case 15:
            return span(c, ptDown, rtMiddleReference, ptUp, rtMiddleReference);
        case 16:
        case 17: {
            const Value w = standard(m == 16 ? 14 : 15, c), p = standard(8, c);
            if (!w || !p || *p == 0.0)
                return {};
            return *w * 100.0 / *p;
        }
        case 18:
        case 19: {
            if (!histogram)
                return {};
            const Value e = standard(m == 18 ? 20 : 21, c);
            if (!e || !flat_)
                return {};
            return m == 18 ? std::max(0.0, *e - top_) : std::max(0.0, base_ - *e);
        }
        case 20:
        case 21: {
            const std::optional<Pt> p = points_->nth(start_, c, m == 20 ? ptTop : ptBottom, rtNone);
            return p ? Value(p->value) : Value();
        }
        case 22: {
            std::optional<Pt> p = points_->nth(start_, 1, ptCross, rtMiddleReference);
            double count = 0;
            for (std::optional<Pt> q = p; p && (q = points_->next(q->position, p->type, rtMiddleReference));)
                ++count;
            return count;
        }
        default:
            return {};
        }
    }
    // The values of a per-cycle measurement for cycles 1, 2, ... up to the first without one, read
    // off the points one cycle after the other: what cycles() gives, for records of many cycles.
    std::vector<double> sequence(int m) const
    {
        std::vector<double> out;
        auto spans = [&](PointType ta, enumRefType ra, PointType tb, enumRefType rb) {
            for (const Pt& a : walk(ta, ra)) {
                const std::optional<Pt> b = points_->next(a.position, tb, rb);
                if (!b)
                    break;
                out.push_back(b->position - a.position);
            }
        };
        auto values = [&](PointType type) {
            for (const Pt& p : walk(type, rtNone))
                out.push_back(p.value);
        };
        auto made = [&](int x, int y, auto f) {
            // Cycle 1 by the routine (it may stand in for a missing value), the others from the
            // values they are made of.
            const Value first = standard(m, 1);
            if (!first)
                return;
            out.push_back(*first);
            const std::vector<double> a = sequence(x), b = y ? sequence(y) : a;
            double v = 0;
            for (std::size_t i = 1; i < std::min(a.size(), b.size()) && f(a[i], b[i], v); ++i)
                out.push_back(v);
        };
        switch (m) {
        case 7:
            made(20, 21, [](double p, double t, double& v) {
                v = p - t;
                return true;
            });
            break;
        case 8:
            if (const std::optional<Pt> p1 = points_->nth(start_, 1, ptCross, rtMiddleReference))
                spans(p1->type, rtMiddleReference, p1->type, rtMiddleReference);
            break;
        case 9:
            made(8, 0, [](double p, double, double& v) {
                v = p < 1e-25 ? DBL_MAX : 1.0 / p;
                return true;
            });
            break;
        case 12:
            spans(ptDown, rtHighReference, ptDown, rtLowReference);
            break;
        case 13:
            spans(ptUp, rtLowReference, ptUp, rtHighReference);
            break;
        case 14:
            spans(ptUp, rtMiddleReference, ptDown, rtMiddleReference);
            break;
        case 15:
            spans(ptDown, rtMiddleReference, ptUp, rtMiddleReference);
            break;
        case 16:
        case 17:
            made(m == 16 ? 14 : 15, 8, [](double w, double p, double& v) {
                if (p == 0.0)
                    return false;
                v = w * 100.0 / p;
                return true;
            });
            break;
        case 18:
        case 19:
            made(m == 18 ? 20 : 21, 0, [&](double e, double, double& v) {
                v = m == 18 ? std::max(0.0, e - top_) : std::max(0.0, base_ - e);
                return true;
            });
            break;
        case 20:
        case 21:
            values(m == 20 ? ptTop : ptBottom);
            break;
        default:
            break;
        }
        return out;
    }
    // Cycles 1, 2, ... up to the first without a value.
    std::vector<double> cycles(int m) const
    {
        std::vector<double> out;
        for (std::int32_t c = 1;; ++c) {
            const Value v = standard(m, c);
            if (!v)
                return out;
            out.push_back(*v);
        }
    }

private:
    template <class F>
    static Value both(Value a, Value b, F f)
    {
        return a && b ? Value(f(*a, *b)) : Value();
    }
    // The points of a kind one after another from the range's start: the first after it, then the
    // first after that one, and so on.
    std::vector<Pt> walk(PointType type, enumRefType ref) const
    {
        std::vector<Pt> out;
        double at = start_;
        for (std::optional<Pt> p; (p = points_->next(at, type, ref)); at = p->position)
            out.push_back(*p);
        return out;
    }
    Value span(std::int32_t c, PointType ta, enumRefType ra, PointType tb, enumRefType rb) const
    {
        const std::optional<Pt> a = points_->nth(start_, c, ta, ra);
        if (!a)
            return {};
        const std::optional<Pt> b = points_->next(a->position, tb, rb);
        if (!b)
            return {};
        return b->position - a->position;
    }

    const Capture& c_;
    double start_ = 0;
    double mean_ = 0, rms_ = 0, min_ = 0, max_ = 0;
    bool flat_ = false;
    double base_ = 0, top_ = 0;
    std::optional<PlainPoints> points_;
};

VARIANT cycleVariant(std::int32_t c)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = c;
    return v;
}

ComPtr<IRange> rangeOver(const Capture& c, ComPtr<IVornBuffer>& buffer)
{
    buffer = rangefixture::newBuffer();
    const auto n = static_cast<std::int64_t>(c.codes.size());
    EXPECT_EQ(buffer->put_Type(c.type), S_OK);
    EXPECT_EQ(buffer->put_Size(n), S_OK);
    EXPECT_EQ(buffer->put_Resolution(c.resolution), S_OK);
    EXPECT_EQ(buffer->put_Min(-1), S_OK);
    EXPECT_EQ(buffer->put_Max(1), S_OK);
    EXPECT_EQ(buffer->put_SampleBits(c.bits), S_OK);
    EXPECT_EQ(buffer->put_Start(0), S_OK);
    EXPECT_EQ(buffer->put_Finish(static_cast<double>(n)), S_OK);
    EXPECT_EQ(buffer->put_RefMethod(c.method), S_OK);
    std::intptr_t data = 0;
    EXPECT_EQ(buffer->get_Data(&data), S_OK);
    if (!data)
        return nullptr;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int32_t code = c.codes[static_cast<std::size_t>(i)];
        if (c.type == dtInt16)
            reinterpret_cast<std::int16_t*>(data)[i] = static_cast<std::int16_t>(code);
        else
            reinterpret_cast<std::int32_t*>(data)[i] = code;
    }
    EXPECT_EQ(buffer->BufferChanged(), S_OK);
    return rangefixture::rangeOf(buffer.get(), c.from, c.to);
}

TEST(PlainMeasurements, EveryMeasurementOfBoardCapturesAsThePlainRulesGiveIt)
{
    constexpr double kPeriod = 1678;
    const std::int64_t deep = (std::int64_t{4} << 20) + 11; // counted in pieces on several threads
    std::vector<Capture> captures = {
        {"14-bit noisy sine, deep", dtInt32, 14, -32768, crmHistogram, 0, 0, signal(deep, 14, true, true, kPeriod, 1)},
        {"14-bit sine", dtInt32, 14, -32768, crmHistogram, 0, 0, signal(400000, 14, true, false, kPeriod, 2)},
        {"14-bit square", dtInt32, 14, -32768, crmHistogram, 0, 0, signal(400000, 14, false, false, kPeriod, 3)},
        {"14-bit noisy square", dtInt32, 14, -32768, crmHistogram, 0, 0, signal(400000, 14, false, true, 997, 4)},
        {"14-bit noisy sine in a window", dtInt32, 14, -32768, crmHistogram, 12345.5, 377777,
         signal(400000, 14, true, true, 2500.5, 5)},
        {"14-bit noisy sine, min/max levels", dtInt32, 14, -32768, crmMinMax, 0, 0,
         signal(400000, 14, true, true, kPeriod, 6)},
        {"8-bit noisy sine", dtInt32, 8, -32768, crmHistogram, 0, 0, signal(400000, 8, true, true, 301, 7)},
        {"12-bit noisy square", dtInt32, 12, 32768, crmHistogram, 0, 0, signal(400000, 12, false, true, kPeriod, 8)},
        {"16-bit noisy sine", dtInt32, 16, -32768, crmHistogram, 0, 0, signal(400000, 16, true, true, kPeriod, 9)},
        {"16-bit noisy sine, deep", dtInt32, 16, 32768, crmHistogram, 0, 0, signal(deep, 16, true, true, 40000, 10)},
        {"12-bit noisy sine in 16-bit samples", dtInt16, 12, -32768, crmHistogram, 0, 0,
         signal(400000, 12, true, true, kPeriod, 11)},
    };
    for (const Capture& c : captures) {
        SCOPED_TRACE(c.what);
        ComPtr<IVornBuffer> buffer;
        ComPtr<IRange> range = rangeOver(c, buffer);
        ASSERT_TRUE(range);
        const PlainMeasurements plain(c, range.get());
        ComPtr<IVornParameters> params;
        ASSERT_EQ(range->get_Parameters(params.put()), S_OK);
        int withCycles = 0;
        for (int m = 1; m <= 22; ++m) {
            ComPtr<IVornParameter> p;
            ASSERT_EQ(params->get_Item(cycleVariant(m), p.put()), S_OK);
            zt::com::Bstr name;
            p->get_Name(name.put());
            SCOPED_TRACE(zt::com::bstrToLatin1(name.get()));
            const std::vector<double> cycles = plain.perCycle(m) ? plain.cycles(m) : std::vector<double>{};
            withCycles += cycles.size() > 10;
            // Cycle 1, a few more, the last with a value and the first without.
            std::vector<std::int32_t> asked = {1, 2, 3, 7};
            if (!cycles.empty())
                asked.insert(asked.end(),
                             {static_cast<std::int32_t>(cycles.size()), static_cast<std::int32_t>(cycles.size()) + 1});
            for (std::int32_t cycle : asked) {
                VARIANT v;
                VariantInit(&v);
                const HRESULT h = p->get_Value(pvStandard, cycleVariant(cycle), &v);
                const Value want = plain.standard(m, cycle);
                ASSERT_EQ(SUCCEEDED(h), want.has_value()) << "cycle " << cycle;
                if (want) {
                    EXPECT_EQ(v.vt == VT_I4 ? v.lVal : v.dblVal, *want) << "cycle " << cycle;
                }
            }
            if (!plain.perCycle(m))
                continue;
            VARIANT avg, dev;
            VariantInit(&avg);
            VariantInit(&dev);
            const HRESULT ha = p->get_Value(pvAverage, cycleVariant(1), &avg);
            const HRESULT hd = p->get_Value(pvDeviation, cycleVariant(1), &dev);
            ASSERT_EQ(SUCCEEDED(ha), !cycles.empty());
            ASSERT_EQ(SUCCEEDED(hd), !cycles.empty());
            if (cycles.empty())
                continue;
            double sum = 0;
            for (double x : cycles)
                sum += x;
            const double mean = sum / static_cast<double>(cycles.size());
            double squares = 0;
            for (double x : cycles)
                squares += (mean - x) * (mean - x);
            EXPECT_EQ(avg.dblVal, mean);
            EXPECT_EQ(dev.dblVal, std::sqrt(squares / static_cast<double>(cycles.size())));
        }
        // The records are no trivial ones: most measurements run over many cycles.
        EXPECT_GE(withCycles, c.method == crmHistogram ? 13 : 11);
        // The cycles counted are the cycles the range's collection holds.
        ComPtr<IVornParameter> numCycles;
        ASSERT_EQ(params->get_Item(cycleVariant(22), numCycles.put()), S_OK);
        VARIANT counted;
        VariantInit(&counted);
        ASSERT_EQ(numCycles->get_Value(pvStandard, cycleVariant(1), &counted), S_OK);
        ComPtr<ICycles> cycles;
        ASSERT_EQ(range->get_Cycles(cycles.put()), S_OK);
        std::int32_t held = -1;
        ASSERT_EQ(cycles->get_Count(&held), S_OK);
        EXPECT_EQ(counted.lVal, held);
        EXPECT_GT(held, 10);
    }
}

// Records of fast signals, with hundreds of thousands of cycles: every measurement's value of every
// cycle read at the start, at the end and in strides between, and its average and deviation over
// all of them, as the plain rules give them cycle after cycle.
TEST(PlainMeasurements, CycleDenseRecordsGiveThePlainRulesValueOfEveryCycle)
{
    struct Row {
        double period; // samples
        int bits;
        std::int64_t samples;
    };
    const Row rows[] = {
        {8.1, 8, std::int64_t{1} << 20},  {8.1, 12, std::int64_t{1} << 20},
        {8.1, 14, (std::int64_t{4} << 20) + 11}, // counted and searched in pieces on several threads
        {8.1, 16, std::int64_t{1} << 20}, {81, 14, std::int64_t{2} << 20},  {81, 16, std::int64_t{1} << 20},
        {1000, 8, std::int64_t{2} << 20}, {1000, 14, std::int64_t{2} << 20},
    };
    for (const Row& row : rows) {
        const Capture c{"", dtInt32, row.bits, -32768, crmHistogram, 0, 0,
                        signal(row.samples, row.bits, true, true, row.period, static_cast<std::uint64_t>(row.bits))};
        SCOPED_TRACE(testing::Message() << row.period << " samples a period, " << row.bits << "-bit codes");
        ComPtr<IVornBuffer> buffer;
        ComPtr<IRange> range = rangeOver(c, buffer);
        ASSERT_TRUE(range);
        const PlainMeasurements plain(c, range.get());
        ComPtr<IVornParameters> params;
        ASSERT_EQ(range->get_Parameters(params.put()), S_OK);
        for (int m = 1; m <= 22; ++m) {
            ComPtr<IVornParameter> p;
            ASSERT_EQ(params->get_Item(cycleVariant(m), p.put()), S_OK);
            zt::com::Bstr name;
            p->get_Name(name.put());
            SCOPED_TRACE(zt::com::bstrToLatin1(name.get()));
            if (!plain.perCycle(m)) {
                VARIANT v;
                VariantInit(&v);
                const Value want = plain.standard(m, 1);
                ASSERT_EQ(SUCCEEDED(p->get_Value(pvStandard, cycleVariant(1), &v)), want.has_value());
                if (want) {
                    EXPECT_EQ(v.vt == VT_I4 ? v.lVal : v.dblVal, *want);
                }
                continue;
            }
            const std::vector<double> want = plain.sequence(m);
            // As the Info View reads them: the average and the deviation first.
            VARIANT avg, dev;
            VariantInit(&avg);
            VariantInit(&dev);
            ASSERT_EQ(SUCCEEDED(p->get_Value(pvAverage, cycleVariant(1), &avg)), !want.empty());
            ASSERT_EQ(SUCCEEDED(p->get_Value(pvDeviation, cycleVariant(1), &dev)), !want.empty());
            if (m != 11) {
                EXPECT_GT(want.size(), static_cast<std::size_t>(static_cast<double>(row.samples) / row.period / 2));
            }
            if (want.empty())
                continue;
            double sum = want[0];
            for (std::size_t i = 1; i < want.size(); ++i)
                sum += want[i];
            const double mean = sum / static_cast<double>(want.size());
            double squares = 0;
            for (double x : want)
                squares += (mean - x) * (mean - x);
            EXPECT_EQ(avg.dblVal, mean);
            EXPECT_EQ(dev.dblVal, std::sqrt(squares / static_cast<double>(want.size())));
            const auto n = static_cast<std::int32_t>(want.size());
            for (std::int32_t cycle = 1; cycle <= n + 1;
                 cycle += cycle < 2000 || cycle > n - 2000 ? 1 : std::max<std::int32_t>(1, n / 997)) {
                VARIANT v;
                VariantInit(&v);
                const HRESULT h = p->get_Value(pvStandard, cycleVariant(cycle), &v);
                ASSERT_EQ(SUCCEEDED(h), cycle <= n) << "cycle " << cycle;
                if (cycle <= n) {
                    ASSERT_EQ(v.dblVal, want[static_cast<std::size_t>(cycle) - 1]) << "cycle " << cycle;
                }
            }
        }
    }
}

} // namespace

namespace {

// ---- Averages over whole runs of cycles against reads cycle by cycle -------------------------------------

// The measurements that have a value per cycle.
const char* const kPerCycle[] = {"PeakToPeak", "Period",  "Frequency",    "FallTime",     "RiseTime", "PosWidth", "NegWidth",
                                 "PosDuty",    "NegDuty", "PosOvershoot", "NegOvershoot", "Peak",     "Trough"};

Value read(IRange* range, const char* name, std::int32_t cycle, ParameterValue type = pvStandard)
{
    VARIANT v;
    VariantInit(&v);
    if (FAILED(rangefixture::measurementNamed(range, name)->get_Value(type, cycleVariant(cycle), &v)))
        return {};
    return v.dblVal;
}

// The middle crossing of the range's own collection that follows a position, as an object.
ComPtr<IVornPoint> crossingAfter(IRange* range, double position)
{
    ComPtr<IVornPoints> points;
    EXPECT_EQ(range->GetReferenceCrossPoints(points.put()), S_OK);
    ComPtr<IVornPoint> p;
    EXPECT_EQ(points->FindPointByPosition(position, ptCross, rtMiddleReference, p.put()), S_OK);
    return p;
}

TEST(WholeRuns, AveragesAndCyclesAgreeWithReadsCycleByCycle)
{
    // An uneven noisy sine: widths, spans and extremes differ from cycle to cycle.
    const Capture c{"14-bit noisy sine", dtInt32, 14, -32768, crmHistogram, 0, 0, signal(40000, 14, true, true, 613.7, 21)};
    struct Case {
        const char* what;
        // Reads before the change (cycle 0: the average over the cycles), the change to the range's
        // crossings (none when null), with the key the values are kept under left as it is.
        std::vector<std::pair<const char*, std::int32_t>> before;
        void (*change)(IRange*);
    };
    const std::vector<Case> cases = {
        {"nothing read before", {}, nullptr},
        // Far cycles asked alone are kept aside from the list the cycles from 1 on fill.
        {"far cycles asked alone first", {{"Period", 9}, {"Peak", 30}, {"PosWidth", 2}, {"Frequency", 40}}, nullptr},
        // Derived measurements read before those they are made of.
        {"derived ones first", {{"PosDuty", 1}, {"Frequency", 3}, {"PeakToPeak", 1}, {"NegOvershoot", 2}}, nullptr},
        // Crossings moved within their places, in cycles read before (some from 1 on, some alone):
        // those keep the values they had.
        {"crossings moved after reads",
         {{"Period", 1}, {"Period", 2}, {"Period", 3}, {"PosWidth", 1}, {"PosWidth", 2}, {"Period", 8}, {"Period", 9},
          {"NegWidth", 8}, {"NegWidth", 9}},
         [](IRange* r) {
             for (double from : {700.0, 1300.0, 4950.0, 5250.0}) {
                 ComPtr<IVornPoint> p = crossingAfter(r, from);
                 double at = 0;
                 p->get_Position(&at);
                 EXPECT_EQ(p->put_Position(at + 3.25), S_OK);
             }
         }},
        // An average read before the crossings move: the other measurements' values worked out
        // with it are those of the crossings as they were, and must not stand for the moved ones.
        {"an average read before the crossings moved",
         {{"Period", 0}, {"PosWidth", 2}},
         [](IRange* r) {
             for (double from : {700.0, 1300.0, 4950.0, 5250.0, 20000.0}) {
                 ComPtr<IVornPoints> points;
                 ASSERT_EQ(r->GetReferenceCrossPoints(points.put()), S_OK);
                 for (PointType type : {ptTop, ptUp}) {
                     ComPtr<IVornPoint> p;
                     ASSERT_EQ(points->FindPointByPosition(from, type, type == ptTop ? rtNone : rtHighReference,
                                                           p.put()),
                               S_OK);
                     double at = 0, value = 0;
                     p->get_Position(&at);
                     p->get_Value(&value);
                     EXPECT_EQ(p->put_Position(at + 1.5), S_OK);
                     EXPECT_EQ(p->put_Value(value + 0.125), S_OK);
                 }
             }
         }},
        // A crossing moved before the one ahead of it: the collection is out of position order.
        {"a crossing moved out of order",
         {{"Period", 1}},
         [](IRange* r) {
             ComPtr<IVornPoint> p = crossingAfter(r, 9000);
             EXPECT_EQ(p->put_Position(100.5), S_OK);
         }},
        // A crossing added in the middle of a cycle.
        {"a crossing added",
         {{"Period", 4}},
         [](IRange* r) {
             ComPtr<IVornPoints> points;
             ASSERT_EQ(r->GetReferenceCrossPoints(points.put()), S_OK);
             EXPECT_EQ(points->Add(7000.5, 0.0, ptUp, rtMiddleReference), S_OK);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Twin ranges over the same capture, made ready alike.
        ComPtr<IVornBuffer> wholeBuffer, singleBuffer;
        ComPtr<IRange> whole = rangeOver(c, wholeBuffer), single = rangeOver(c, singleBuffer);
        ASSERT_TRUE(whole && single);
        for (IRange* r : {whole.get(), single.get()}) {
            for (const auto& [name, cycle] : k.before) {
                if (cycle == 0 && r == single.get()) {
                    // What an average reads, one cycle at a time: every cycle up to the first
                    // without a value.
                    std::int32_t c = 1;
                    while (read(r, name, c).has_value())
                        ++c;
                    EXPECT_GT(c, 2) << name;
                    continue;
                }
                EXPECT_TRUE((cycle == 0 ? read(r, name, 1, pvAverage) : read(r, name, cycle)).has_value())
                    << name << " " << cycle;
            }
            if (k.change)
                k.change(r);
        }
        for (const char* name : kPerCycle) {
            SCOPED_TRACE(name);
            // One at a time, in order, on one twin: no average is taken there.
            std::vector<double> cycles;
            for (Value v; (v = read(single.get(), name, static_cast<std::int32_t>(cycles.size()) + 1));)
                cycles.push_back(*v);
            ASSERT_GT(cycles.size(), 20u);
            double sum = cycles[0];
            for (std::size_t i = 1; i < cycles.size(); ++i)
                sum += cycles[i];
            const double mean = sum / static_cast<double>(cycles.size());
            double squares = 0;
            for (double x : cycles)
                squares += (mean - x) * (mean - x);
            // The deviation first on the other twin, then the average, then the cycles from the last
            // backwards, one past the last included.
            EXPECT_EQ(read(whole.get(), name, 1, pvDeviation), std::sqrt(squares / static_cast<double>(cycles.size())));
            EXPECT_EQ(read(whole.get(), name, 1, pvAverage), mean);
            const auto n = static_cast<std::int32_t>(cycles.size());
            EXPECT_FALSE(read(whole.get(), name, n + 1).has_value());
            for (std::int32_t cycle = n; cycle >= 1; --cycle)
                ASSERT_EQ(read(whole.get(), name, cycle), cycles[static_cast<std::size_t>(cycle) - 1]) << "cycle " << cycle;
        }
    }
}

} // namespace
