#include "parameters.h"

#include "bufferinternal.h"
#include "points.h"
#include "scankernels.h"
#include "picture.h"
#include "valuetext.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace zt::datrell {

using Hold = zt::win::CriticalSectionLock;

namespace {

// ---- Reads the routines share ---------------------------------------------------------------------------

HRESULT putDouble(VARIANT* out, double v)
{
    VariantInit(out);
    out->vt = VT_R8;
    out->dblVal = v;
    return S_OK;
}

double numberOf(const VARIANT& v)
{
    return v.vt == VT_I4 ? static_cast<double>(v.lVal) : v.vt == VT_I2 ? v.iVal : v.dblVal;
}

// A point a range finds, as a value. Our own ranges answer without making a point object (an
// average reads thousands of them per record); other ranges answer through their objects.
struct Found {
    PointValue v;
    ComPtr<IVornPoint> object;
};

// The measurements in registration order: what a routine names when it reads another one.
enum class Measure : std::size_t {
    Top,
    Bottom,
    Mean,
    RMS,
    Sigma,
    Amplitude,
    PeakToPeak,
    Period,
    Frequency,
    TimeStamp,
    TimeInterval,
    FallTime,
    RiseTime,
    PosWidth,
    NegWidth,
    PosDuty,
    NegDuty,
    PosOvershoot,
    NegOvershoot,
    Peak,
    Trough,
    NumCycles,
    Count
};

} // namespace

// What a measuring routine reads while one value is worked out, with the lock held: the other
// measurements of its collection (each from its own cache, found once rather than by name per
// cycle) and the range's points (through the range's own search, asked for once).
class MeasureReads {
public:
    MeasureReads(IRange* range, const std::weak_ptr<MemberList>& siblings, const CVornParameter::Key& key)
        : range_(range), siblings_(siblings), key_(key)
    {
    }

    // The standard value of the collection's measurement of kind k for a cycle, as reading it
    // through the range by its name gives it; E_FAIL when the collection has none of that kind.
    HRESULT measurement(Measure k, std::int32_t cycle, double& value)
    {
        CVornParameter* p = sibling(k);
        if (!p)
            return E_FAIL;
        Hold hold(*p->lock_);
        // The same range read at the same moment: the key every measurement of it sees now.
        p->useKey(key_);
        p->settle(pointsVersion(), true);
        CVornParameter::Entry e;
        if (HRESULT h = p->standard(range_, cycle, e, *this); FAILED(h))
            return h;
        value = e.d;
        return S_OK;
    }

    // The standard values of the collection's measurement of kind k for cycles 1, 2, ... up to the
    // first without one, as reading them one by one gives them, in place: valid while the lock is
    // held and that measurement is not read again. False when the collection has none of that kind.
    bool measurements(Measure k, const double*& values, std::size_t& count)
    {
        CVornParameter* p = sibling(k);
        if (!p)
            return false;
        Hold hold(*p->lock_);
        p->useKey(key_);
        p->settle(pointsVersion(), true);
        count = static_cast<std::size_t>(p->fill(range_, *this));
        values = p->cache_.flat();
        return true;
    }

    // The points of a kind after the range's start in position order, as point() finds them for
    // n = 1, 2, ...: in the collection's own columns where one kind answers, else copied. Null when
    // the range's points answer only one at a time.
    const IVornPointsSearch::KindRun* kindPoints(PointType type, enumRefType ref)
    {
        for (const std::unique_ptr<KindPoints>& known : kinds_)
            if (known->type == type && known->ref == ref)
                return known->found ? &known->run : nullptr;
        askSearch();
        KindPoints& k = *kinds_.emplace_back(std::make_unique<KindPoints>());
        k.type = type;
        k.ref = ref;
        if (points_ && type < ptStart) {
            const HRESULT h = points_->KindAfter(start_, type, ref, &k.run);
            if (h == E_NOTIMPL) {
                if (SUCCEEDED(points_->ValuesAfter(start_, type, ref, &k.positions, &k.values))) {
                    k.run = IVornPointsSearch::KindRun{};
                    k.run.positions = k.positions.data();
                    k.run.values = k.values.data();
                    k.run.count = k.positions.size();
                    k.found = true;
                }
            } else {
                k.found = SUCCEEDED(h);
            }
        }
        return k.found ? &k.run : nullptr;
    }

    // The n-th point of a kind after a point or the range's start, as the range's FindPoint finds it.
    HRESULT point(std::int32_t n, PointType type, enumRefType ref, const Found* from, Found& out)
    {
        out = Found{};
        askSearch();
        // The collection's own search, asked once: the points cannot change while the lock is held.
        if (points_ && n != 0 && type < ptStart)
            return points_->FindNthValueByPosition(from ? from->v.position : start_, n, type, ref, &out.v);
        if (search_)
            return search_->FindPointValue(n, type, ref, from ? &from->v.position : nullptr, &out.v);
        HRESULT h = range_->FindPoint(n, type, ref, from ? from->object.get() : nullptr, out.object.put());
        if (FAILED(h))
            return h;
        if (!out.object)
            return E_FAIL;
        out.v = pointValueOf(out.object.get());
        return S_OK;
    }

    // The first middle crossing after the range's start, found once: every cycle's period starts
    // its count from it.
    HRESULT firstCrossing(Found& out)
    {
        if (!firstFound_) {
            firstFound_ = true;
            firstStatus_ = point(1, ptCross, rtMiddleReference, nullptr, first_);
        }
        out = first_;
        return firstStatus_;
    }

    // The range's reference method and flat levels, asked once: like its points, they cannot change
    // while the lock is held, and an overshoot reads them for every cycle.
    CalculateRefMethod method()
    {
        if (!methodAsked_) {
            methodAsked_ = true;
            range_->get_CalculateReferencesMethod(&method_);
        }
        return method_;
    }
    HRESULT flatLevel(bool top, double& value)
    {
        Level& l = flat_[top ? 1 : 0];
        if (!l.asked) {
            l.asked = true;
            l.status = top ? range_->get_MaxFlatValue(&l.value) : range_->get_MinFlatValue(&l.value);
        }
        value = l.value;
        return l.status;
    }

    // How many cycles the range's Cycles collection holds, counted in the collection's own search
    // rather than by making a cycle object for each: the like middle crossings after the first
    // middle crossing. False when the range's points are not in our own collection.
    bool countCycles(std::int32_t& count)
    {
        askSearch();
        if (!points_)
            return false;
        count = 0;
        PointValue first;
        if (FAILED(points_->FindNthValueByPosition(start_, 1, ptCross, rtMiddleReference, &first)))
            return true;
        PointValue found;
        auto has = [&](std::int64_t n) {
            return SUCCEEDED(points_->FindNthValueByPosition(first.position, n, first.type, rtMiddleReference, &found));
        };
        // The last n that has an n-th crossing: doubling steps past it, then halving back.
        std::int64_t last = 0, step = 1;
        while (last + step <= INT32_MAX && has(last + step)) {
            last += step;
            step *= 2;
        }
        while (step > 1) {
            step /= 2;
            if (last + step <= INT32_MAX && has(last + step))
                last += step;
        }
        count = static_cast<std::int32_t>(last);
        return true;
    }

    // The version of the range's points, or 0 when they are not ours (then nothing is worked out
    // ahead).
    std::uint64_t pointsVersion()
    {
        askSearch();
        return points_ ? points_->PointsVersion() + 1 : 0;
    }

    CVornParameter* sibling(Measure k)
    {
        const auto i = static_cast<std::size_t>(k);
        if (!looked_[i]) {
            looked_[i] = true;
            std::size_t count = 0;
            const MeasureKind* kinds = measureKinds(&count);
            if (const std::shared_ptr<MemberList> list = siblings_.lock(); list && i < count)
                for (IDispatch* item : list->items) {
                    // The collection holds the measurements it registered, and only those.
                    auto* p = item ? static_cast<CVornParameter*>(static_cast<IVornParameter*>(item)) : nullptr;
                    if (p && p->kind() && std::string_view(p->kind()->name) == kinds[i].name) {
                        found_[i] = p;
                        break;
                    }
                }
        }
        return found_[i];
    }
    IRange* range() const { return range_; }
    const CVornParameter::Key& key() const { return key_; }

private:
    void askSearch()
    {
        if (searchAsked_)
            return;
        searchAsked_ = true;
        if (FAILED(range_->QueryInterface(IRangePointSearch::iid, search_.putVoid())))
            search_ = nullptr;
        if (search_ && FAILED(search_->CurrentPointSearch(points_.put(), &start_)))
            points_ = nullptr;
    }

    IRange* range_;
    const std::weak_ptr<MemberList>& siblings_;
    const CVornParameter::Key& key_;
    bool looked_[static_cast<std::size_t>(Measure::Count)] = {};
    CVornParameter* found_[static_cast<std::size_t>(Measure::Count)] = {};
    bool firstFound_ = false;
    HRESULT firstStatus_ = E_FAIL;
    Found first_;
    bool methodAsked_ = false;
    CalculateRefMethod method_ = crmHistogram;
    struct Level {
        bool asked = false;
        HRESULT status = E_FAIL;
        double value = 0.0;
    } flat_[2];
    bool searchAsked_ = false;
    ComPtr<IRangePointSearch> search_;
    ComPtr<IVornPointsSearch> points_;
    double start_ = 0.0;
    struct KindPoints {
        PointType type = static_cast<PointType>(0);
        enumRefType ref = rtNone;
        bool found = false;
        IVornPointsSearch::KindRun run;
        // The copies a run over several kinds reads.
        std::vector<double> positions, values;
    };
    std::vector<std::unique_ptr<KindPoints>> kinds_;
};

namespace {

HRESULT nthPoint(MeasureReads& reads, std::int32_t n, PointType type, enumRefType ref, Found& out)
{
    return reads.point(n, type, ref, nullptr, out);
}

HRESULT nextPoint(MeasureReads& reads, const Found& from, PointType type, enumRefType ref, Found& out)
{
    return reads.point(1, type, ref, &from, out);
}

// B - A where A is the cycle-th point of (typeA, refA) and B the next (typeB, refB) after it.
HRESULT span(MeasureReads& reads, std::int32_t cycle, PointType typeA, enumRefType refA, PointType typeB,
             enumRefType refB, VARIANT* out)
{
    Found a, b;
    if (HRESULT h = nthPoint(reads, cycle, typeA, refA, a); FAILED(h))
        return h;
    if (HRESULT h = nextPoint(reads, a, typeB, refB, b); FAILED(h))
        return h;
    return putDouble(out, b.v.position - a.v.position);
}

CalculateRefMethod methodOf(IRange* range)
{
    CalculateRefMethod m = crmHistogram;
    range->get_CalculateReferencesMethod(&m);
    return m;
}

// ---- The measuring routines -------------------------------------------------------------------------------

HRESULT top(IRange* r, std::int32_t, VARIANT* out, MeasureReads&)
{
    double v = 0.0;
    HRESULT h = methodOf(r) == crmHistogram ? r->get_MaxFlatValue(&v) : r->get_MaxValue(&v);
    return FAILED(h) ? h : putDouble(out, v);
}

HRESULT bottom(IRange* r, std::int32_t, VARIANT* out, MeasureReads&)
{
    double v = 0.0;
    HRESULT h = methodOf(r) == crmHistogram ? r->get_MinFlatValue(&v) : r->get_MinValue(&v);
    return FAILED(h) ? h : putDouble(out, v);
}

HRESULT mean(IRange* r, std::int32_t, VARIANT* out, MeasureReads&)
{
    double v = 0.0;
    HRESULT h = r->get_Mean(&v);
    return FAILED(h) ? h : putDouble(out, v);
}

HRESULT rms(IRange* r, std::int32_t, VARIANT* out, MeasureReads&)
{
    double v = 0.0;
    HRESULT h = r->get_RMS(&v);
    return FAILED(h) ? h : putDouble(out, v);
}

HRESULT sigma(IRange* r, std::int32_t, VARIANT* out, MeasureReads&)
{
    double m = 0.0, q = 0.0;
    if (HRESULT h = r->get_RMS(&q); FAILED(h))
        return h;
    if (HRESULT h = r->get_Mean(&m); FAILED(h))
        return h;
    // Rounding can take a constant signal's difference just below zero.
    return putDouble(out, std::sqrt(std::max(0.0, q * q - m * m)));
}

HRESULT amplitude(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    double t = 0.0, b = 0.0;
    if (HRESULT h = reads.measurement(Measure::Top, c, t); FAILED(h))
        return h;
    if (HRESULT h = reads.measurement(Measure::Bottom, c, b); FAILED(h))
        return h;
    return putDouble(out, t - b);
}

HRESULT peakToPeak(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    double p = 0.0, t = 0.0;
    HRESULT hp = reads.measurement(Measure::Peak, c, p);
    if (FAILED(hp) && c == 1)
        hp = reads.measurement(Measure::Top, c, p);
    if (FAILED(hp))
        return hp;
    HRESULT ht = reads.measurement(Measure::Trough, c, t);
    if (FAILED(ht) && c == 1)
        ht = reads.measurement(Measure::Bottom, c, t);
    if (FAILED(ht))
        return ht;
    return putDouble(out, p - t);
}

HRESULT period(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    Found first;
    if (HRESULT h = reads.firstCrossing(first); FAILED(h))
        return h;
    const PointType d = first.v.type;
    return span(reads, c, d, rtMiddleReference, d, rtMiddleReference, out);
}

HRESULT frequency(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    double p = 0.0;
    if (HRESULT h = reads.measurement(Measure::Period, c, p); FAILED(h))
        return h;
    return putDouble(out, p < 1e-25 ? DBL_MAX : 1.0 / p);
}

// The buffer's time-stamp reading: tick, counter width and the stamps themselves.
struct Stamps {
    ComPtr<IVornBuffer> buffer;
    double tick = 5e-8;
    std::int32_t width = 40;
    std::int32_t records = 1;
    std::int32_t current = 0;

    explicit Stamps(IRange* r)
    {
        r->get_Buffer(buffer.put());
        if (!buffer)
            return;
        double inc = 0.0;
        if (SUCCEEDED(buffer->get_TimeStampInc(&inc)))
            tick = inc;
        std::int32_t w = 0;
        if (SUCCEEDED(buffer->get_TmbCounterBits(&w)))
            width = w;
        buffer->get_Records(&records);
        buffer->get_CurrentRecord(&current);
    }
    // Adds the counter's wrap 2^width to a count; false when the wrap or the sum leaves 64 bits.
    bool unwrap(std::int64_t& count) const
    {
        if (width < 0 || width > 62)
            return false;
        return !__builtin_add_overflow(count, std::int64_t{1} << width, &count);
    }
    HRESULT read(std::int32_t index, std::int64_t& count) const
    {
        if (!buffer)
            return E_FAIL;
        std::int32_t low = 0, high = 0;
        HRESULT h = buffer->get_TimeStamp(index, &low, &high);
        if (FAILED(h))
            return h;
        count = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) |
                                          static_cast<std::uint32_t>(low));
        return S_OK;
    }
};

HRESULT timeStamp(IRange* r, std::int32_t c, VARIANT* out, MeasureReads&)
{
    const Stamps s(r);
    const std::int32_t index = s.records > 1 ? s.current : c - 1;
    std::int64_t count = 0;
    if (HRESULT h = s.read(index, count); FAILED(h)) {
        putDouble(out, -s.tick);
        return h;
    }
    if (count < 0 && !s.unwrap(count)) {
        putDouble(out, -s.tick);
        return E_FAIL;
    }
    return putDouble(out, static_cast<double>(count) * s.tick);
}

HRESULT timeInterval(IRange* r, std::int32_t c, VARIANT* out, MeasureReads&)
{
    const Stamps s(r);
    const std::int32_t index = s.records > 1 && c == 1 ? s.current : c - 1;
    std::int64_t t0 = 0, t1 = 0;
    HRESULT h = s.read(index, t0);
    if (SUCCEEDED(h))
        h = index < INT32_MAX ? s.read(index + 1, t1) : E_FAIL;
    if (FAILED(h)) {
        putDouble(out, -s.tick);
        return h;
    }
    std::int64_t d = 0;
    if ((t1 < t0 && !s.unwrap(t1)) || __builtin_sub_overflow(t1, t0, &d)) {
        putDouble(out, -s.tick);
        return E_FAIL;
    }
    return putDouble(out, static_cast<double>(d) * s.tick);
}

HRESULT fallTime(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    return span(reads, c, ptDown, rtHighReference, ptDown, rtLowReference, out);
}
HRESULT riseTime(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    return span(reads, c, ptUp, rtLowReference, ptUp, rtHighReference, out);
}
HRESULT posWidth(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    return span(reads, c, ptUp, rtMiddleReference, ptDown, rtMiddleReference, out);
}
HRESULT negWidth(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    return span(reads, c, ptDown, rtMiddleReference, ptUp, rtMiddleReference, out);
}

HRESULT duty(MeasureReads& reads, std::int32_t c, Measure width, VARIANT* out)
{
    double w = 0.0, p = 0.0;
    if (HRESULT h = reads.measurement(width, c, w); FAILED(h))
        return h;
    if (HRESULT h = reads.measurement(Measure::Period, c, p); FAILED(h))
        return h;
    // A zero period has no duty cycle.
    if (p == 0.0)
        return E_FAIL;
    return putDouble(out, w * 100.0 / p);
}
HRESULT posDuty(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    return duty(reads, c, Measure::PosWidth, out);
}
HRESULT negDuty(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    return duty(reads, c, Measure::NegWidth, out);
}

HRESULT posOvershoot(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    if (reads.method() != crmHistogram)
        return E_FAIL;
    double peak = 0.0, flat = 0.0;
    if (HRESULT h = reads.measurement(Measure::Peak, c, peak); FAILED(h))
        return h;
    if (HRESULT h = reads.flatLevel(true, flat); FAILED(h))
        return h;
    return putDouble(out, std::max(0.0, peak - flat));
}

HRESULT negOvershoot(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    if (reads.method() != crmHistogram)
        return E_FAIL;
    double trough = 0.0, flat = 0.0;
    if (HRESULT h = reads.measurement(Measure::Trough, c, trough); FAILED(h))
        return h;
    if (HRESULT h = reads.flatLevel(false, flat); FAILED(h))
        return h;
    return putDouble(out, std::max(0.0, flat - trough));
}

HRESULT extremeValue(MeasureReads& reads, std::int32_t c, PointType type, VARIANT* out)
{
    Found p;
    if (HRESULT h = nthPoint(reads, c, type, rtNone, p); FAILED(h))
        return h;
    return putDouble(out, p.v.value);
}
HRESULT peak(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    return extremeValue(reads, c, ptTop, out);
}
HRESULT trough(IRange*, std::int32_t c, VARIANT* out, MeasureReads& reads)
{
    return extremeValue(reads, c, ptBottom, out);
}

HRESULT numCycles(IRange* r, std::int32_t, VARIANT* out, MeasureReads& reads)
{
    std::int32_t counted = 0;
    if (reads.countCycles(counted)) {
        VariantInit(out);
        out->vt = VT_I4;
        out->lVal = counted;
        return S_OK;
    }
    ComPtr<ICycles> cycles;
    if (HRESULT h = r->get_Cycles(cycles.put()); FAILED(h))
        return h;
    if (!cycles)
        return E_FAIL;
    std::int32_t n = 0;
    if (HRESULT h = cycles->get_Count(&n); FAILED(h))
        return h;
    VariantInit(out);
    out->vt = VT_I4;
    out->lVal = n;
    return S_OK;
}

// ---- Many cycles at once -----------------------------------------------------------------------------------
// Each walk gives what its routine above gives cycle by cycle, with the same arithmetic.

// span() for cycles from, from + 1, ...: each B found from the last one's rather than searched anew.
template <class PositionA, class PositionB>
void spanWalk(std::size_t na, std::size_t nb, PositionA a, PositionB b, std::int32_t from, CycleValues& out)
{
    const auto first = static_cast<std::size_t>(from) - 1;
    if (first >= na)
        return;
    const std::size_t old = out.size();
    out.resize(old + (na - first));
    double* o = out.data() + old;
    std::size_t j = 0, made = 0;
    for (std::size_t i = first; i < na; ++i) {
        // Every B point after the range's start is in the run, and A lies after the start.
        const double at = a(i);
        while (j < nb && !(at < b(j)))
            ++j;
        if (j == nb)
            break;
        o[made++] = b(j) - at;
    }
    out.resize(old + made);
}

void spanRun(const RunInputs& in, std::int32_t from, CycleValues& out)
{
    const IVornPointsSearch::KindRun* a = in.a;
    const IVornPointsSearch::KindRun* b = in.b;
    if (!a || !b || from < 1)
        return;
    // Kinds whose points each have a position of their own are read in place.
    if (!a->ranks && !b->ranks) {
        const double* pa = a->positions + a->first;
        const double* pb = b->positions + b->first;
        spanWalk(a->count, b->count, [pa](std::size_t i) { return pa[i]; }, [pb](std::size_t j) { return pb[j]; },
                 from, out);
        return;
    }
    spanWalk(a->count, b->count, [a](std::size_t i) { return a->position(i); },
             [b](std::size_t j) { return b->position(j); }, from, out);
}

// The values of the points of a kind, cycles from, from + 1, ...
void valueRun(const RunInputs& in, std::int32_t from, CycleValues& out)
{
    const IVornPointsSearch::KindRun* k = in.a;
    if (!k || from < 1 || static_cast<std::size_t>(from) - 1 >= k->count)
        return;
    const auto first = static_cast<std::size_t>(from) - 1;
    const std::size_t old = out.size();
    out.resize(old + (k->count - first));
    double* o = out.data() + old;
    for (std::size_t i = first; i < k->count; ++i)
        *o++ = k->value(i);
}

bool spanInputs(MeasureReads& reads, PointType typeA, enumRefType refA, PointType typeB, enumRefType refB,
                RunInputs& in)
{
    in.a = reads.kindPoints(typeA, refA);
    in.b = in.a ? reads.kindPoints(typeB, refB) : nullptr;
    return in.b != nullptr;
}

bool periodInputs(IRange*, MeasureReads& reads, RunInputs& in)
{
    Found first;
    if (FAILED(reads.firstCrossing(first)))
        return false;
    const PointType d = first.v.type;
    return spanInputs(reads, d, rtMiddleReference, d, rtMiddleReference, in);
}
bool fallTimeInputs(IRange*, MeasureReads& reads, RunInputs& in)
{
    return spanInputs(reads, ptDown, rtHighReference, ptDown, rtLowReference, in);
}
bool riseTimeInputs(IRange*, MeasureReads& reads, RunInputs& in)
{
    return spanInputs(reads, ptUp, rtLowReference, ptUp, rtHighReference, in);
}
bool posWidthInputs(IRange*, MeasureReads& reads, RunInputs& in)
{
    return spanInputs(reads, ptUp, rtMiddleReference, ptDown, rtMiddleReference, in);
}
bool negWidthInputs(IRange*, MeasureReads& reads, RunInputs& in)
{
    return spanInputs(reads, ptDown, rtMiddleReference, ptUp, rtMiddleReference, in);
}
bool peakInputs(IRange*, MeasureReads& reads, RunInputs& in)
{
    in.a = reads.kindPoints(ptTop, rtNone);
    return in.a != nullptr;
}
bool troughInputs(IRange*, MeasureReads& reads, RunInputs& in)
{
    in.a = reads.kindPoints(ptBottom, rtNone);
    return in.a != nullptr;
}

constexpr MeasureKind kKinds[] = {
    {"Top", vtVolt, 246, false, &top},
    {"Bottom", vtVolt, 248, false, &bottom},
    {"Mean", vtVolt, 214, false, &mean},
    {"RMS", vtVolt, 216, false, &rms},
    {"Sigma", vtVolt, 288, false, &sigma},
    {"Amplitude", vtVolt, 218, false, &amplitude},
    {"PeakToPeak", vtVolt, 220, true, &peakToPeak, nullptr, nullptr, true},
    {"Period", vtSec, 222, true, &period, &periodInputs, &spanRun},
    {"Frequency", vtHz, 224, true, &frequency, nullptr, nullptr, true},
    {"TimeStamp", vtSec, 282, false, &timeStamp},
    {"TimeInterval", vtSec, 284, true, &timeInterval},
    {"FallTime", vtSec, 226, true, &fallTime, &fallTimeInputs, &spanRun},
    {"RiseTime", vtSec, 228, true, &riseTime, &riseTimeInputs, &spanRun},
    {"PosWidth", vtSec, 230, true, &posWidth, &posWidthInputs, &spanRun},
    {"NegWidth", vtSec, 232, true, &negWidth, &negWidthInputs, &spanRun},
    {"PosDuty", vtDouble, 234, true, &posDuty, nullptr, nullptr, true},
    {"NegDuty", vtDouble, 236, true, &negDuty, nullptr, nullptr, true},
    {"PosOvershoot", vtVolt, 238, true, &posOvershoot, nullptr, nullptr, true},
    {"NegOvershoot", vtVolt, 240, true, &negOvershoot, nullptr, nullptr, true},
    {"Peak", vtVolt, 242, true, &peak, &peakInputs, &valueRun},
    {"Trough", vtVolt, 244, true, &trough, &troughInputs, &valueRun},
    {"NumCycles", vtLong, 256, false, &numCycles},
};
static_assert(std::size(kKinds) == static_cast<std::size_t>(Measure::Count));
static_assert(std::string_view(kKinds[static_cast<std::size_t>(Measure::Period)].name) == "Period" &&
              std::string_view(kKinds[static_cast<std::size_t>(Measure::PosWidth)].name) == "PosWidth" &&
              std::string_view(kKinds[static_cast<std::size_t>(Measure::Peak)].name) == "Peak" &&
              std::string_view(kKinds[static_cast<std::size_t>(Measure::NumCycles)].name) == "NumCycles");

// The cycle a VARIANT names: 1 when empty, missing or not a number.
std::int32_t cycleOf(const VARIANT& v)
{
    if (v.vt == VT_EMPTY || v.vt == VT_ERROR)
        return 1;
    VARIANT c;
    VariantInit(&c);
    if (FAILED(VariantChangeType(&c, &v, 0, VT_I4)))
        return 1;
    return c.lVal;
}

// The number a text begins with (after blanks), in the C notation; 0 when it begins with none.
double leadingNumber(const std::string& s)
{
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos)
        return 0.0;
    const char* begin = s.data() + i;
    const char* end = s.data() + s.size();
    // Only plain decimal notation counts: no "inf", "nan" or hexadecimal.
    const char* p = begin;
    if (p < end && (*p == '-' || *p == '+'))
        ++p;
    if (p >= end || !(std::isdigit(static_cast<unsigned char>(*p)) || *p == '.'))
        return 0.0;
    if (*begin == '+')
        ++begin;
    double v = 0.0;
    if (std::from_chars(begin, end, v, std::chars_format::general).ec != std::errc())
        return 0.0;
    return v;
}

std::string unitPart(const std::string& text)
{
    const std::size_t blank = text.find(' ');
    return blank == std::string::npos ? std::string() : text.substr(blank + 1);
}

} // namespace

const MeasureKind* measureKinds(std::size_t* count)
{
    if (count)
        *count = std::size(kKinds);
    return kKinds;
}

// ---- CVornParameter ---------------------------------------------------------------------------------------

HRESULT CVornParameter::get_Name(BSTR* pName)
{
    if (!pName)
        return E_POINTER;
    *pName = nullptr;
    return zt::com::bstrFromLatin1(kind_ ? kind_->name : "").copyTo(pName);
}

HRESULT CVornParameter::get_Commentary(BSTR* pCommentary)
{
    if (!pCommentary)
        return E_POINTER;
    *pCommentary = nullptr;
    return zt::com::Bstr(u"").copyTo(pCommentary);
}

HRESULT CVornParameter::get_Checked(std::int32_t* pChecked)
{
    if (!pChecked)
        return E_POINTER;
    *pChecked = checked_.load();
    return S_OK;
}

// A checked measurement keeps itself alive. The reference follows the checked state, not the value,
// so that 1 then -1 (a dispatch caller's true) holds one reference and unchecking drops it.
HRESULT CVornParameter::put_Checked(std::int32_t Checked)
{
    const std::int32_t was = checked_.exchange(Checked);
    if (was == 0 && Checked != 0)
        AddRef();
    else if (was != 0 && Checked == 0)
        Release();
    return S_OK;
}

HRESULT CVornParameter::get_Index(std::int32_t* pIndex)
{
    Hold hold(*lock_);
    return IndexInCollection(pIndex);
}

HRESULT CVornParameter::get_IsAverage(std::int32_t* p)
{
    if (!p)
        return E_POINTER;
    *p = kind_ && kind_->perCycle ? 1 : 0;
    return S_OK;
}

HRESULT CVornParameter::get_Icon(std::int32_t* p)
{
    if (!p)
        return E_POINTER;
    *p = kind_ ? kind_->icon : 0;
    return S_OK;
}

HRESULT CVornParameter::get_Picture(std::int32_t bSel, IUnknown** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    if (!kind_)
        return E_FAIL;
    return createBitmapPicture(measurementIcon(kind_->icon + (bSel ? 1 : 0)), pp);
}

HRESULT CVornParameter::put_Precision(std::int32_t Precision)
{
    precision_ = std::clamp(Precision, 0, 6);
    return S_OK;
}

IRange* CVornParameter::owningRange(ComPtr<IRange>& hold)
{
    hold = nullptr;
    IDispatch* collection = parent();
    if (!collection)
        return nullptr;
    ComPtr<IVornComBasic> basic;
    if (FAILED(collection->QueryInterface(IID_IVornComBasic, basic.putVoid())) || !basic)
        return nullptr;
    ComPtr<IDispatch> owner;
    basic->get_Parent(owner.put());
    if (owner)
        owner->QueryInterface(IID_IRange, hold.putVoid());
    return hold.get();
}

bool CVornParameter::Cache::find(std::int32_t cycle, std::int32_t type, Entry& out) const
{
    if (type == pvStandard && cycle >= 1 && static_cast<std::size_t>(cycle) <= standard_.size()) {
        out = Entry{false, standard_[static_cast<std::size_t>(cycle) - 1], 0};
        return true;
    }
    auto it = other_.find({cycle, type});
    if (it == other_.end())
        return false;
    out = it->second;
    return true;
}

void CVornParameter::Cache::put(std::int32_t cycle, std::int32_t type, const Entry& e)
{
    // The flat list grows only by the next cycle, so a far cycle asked alone costs one entry.
    if (type == pvStandard && !e.isInt && cycle >= 1 && static_cast<std::size_t>(cycle) <= standard_.size() + 1) {
        if (static_cast<std::size_t>(cycle) == standard_.size() + 1)
            standard_.push_back(e.d);
        else
            standard_[static_cast<std::size_t>(cycle) - 1] = e.d;
        return;
    }
    other_[{cycle, type}] = e;
}

void CVornParameter::Cache::clear()
{
    // The list's room is kept: the next capture's record has as many cycles, most often.
    standard_.clear();
    other_.clear();
}

bool CVornParameter::Cache::asideAfter() const
{
    for (auto it = other_.lower_bound({static_cast<std::int32_t>(standard_.size()) + 1, INT32_MIN}); it != other_.end();
         ++it)
        if (it->first.second == pvStandard)
            return true;
    return false;
}

void CVornParameter::Cache::append(const CycleValues& values)
{
    standard_.reserve(standard_.size() + values.size());
    // The values kept aside from here on, in cycle order: usually none.
    auto aside = other_.lower_bound({static_cast<std::int32_t>(standard_.size()) + 1, INT32_MIN});
    for (double v : values) {
        const auto cycle = static_cast<std::int32_t>(standard_.size()) + 1;
        while (aside != other_.end() && (aside->first.first < cycle || aside->first.second != pvStandard))
            ++aside;
        if (aside != other_.end() && aside->first.first == cycle && !aside->second.isInt) {
            standard_.push_back(aside->second.d);
            aside = other_.erase(aside);
        } else {
            standard_.push_back(v);
        }
    }
}

bool CVornParameter::Cache::adopt(std::int32_t cycle)
{
    if (static_cast<std::size_t>(cycle) != standard_.size() + 1)
        return false;
    auto it = other_.find({cycle, pvStandard});
    if (it == other_.end() || it->second.isInt)
        return false;
    standard_.push_back(it->second.d);
    other_.erase(it);
    return true;
}

void CVornParameter::useKey(const Key& key)
{
    if (!keyValid_ || !(key == key_)) {
        cache_.clear();
        filled_ = false;
        ahead_ = 0;
        beforeAhead_.clear();
        key_ = key;
        keyValid_ = true;
    }
}

HRESULT CVornParameter::standard(IRange* range, std::int32_t cycle, Entry& out, MeasureReads& reads, VARIANT* failed)
{
    if (cache_.find(cycle, pvStandard, out))
        return S_OK;
    VARIANT v;
    VariantInit(&v);
    HRESULT h = kind_->routine(range, cycle, &v, reads);
    if (FAILED(h)) {
        if (failed)
            *failed = v;
        return h;
    }
    out.isInt = v.vt == VT_I4;
    out.l = out.isInt ? v.lVal : 0;
    out.d = out.isInt ? out.l : v.dblVal;
    // A derived value is worked out again from the values it is made of, which are kept.
    if (!kind_->derived)
        cache_.put(cycle, pvStandard, out);
    return S_OK;
}

bool CVornParameter::beginFill(IRange* range, MeasureReads& reads, FillJob& job)
{
    job = FillJob{};
    job.parameter = this;
    job.from = cache_.known() + 1;
    // A walk of the cycles not known yet, once for the key; what is known stays as it was read.
    if (!kind_->run || filled_ || !kind_->runInputs(range, reads, job.inputs))
        return false;
    job.aside = cache_.asideAfter();
    return true;
}

void CVornParameter::runFill(FillJob& job)
{
    // Values kept aside (asked for alone) are put in their places afterwards; else the walk appends
    // straight to the list.
    CycleValues& list = job.aside ? job.fresh : job.parameter->cache_.tail();
    job.parameter->kind_->run(job.inputs, job.from, list);
    const std::size_t most = job.aside ? static_cast<std::size_t>(INT32_MAX - job.from) : static_cast<std::size_t>(INT32_MAX - 1);
    if (list.size() > most)
        list.resize(most);
}

std::int32_t CVornParameter::endFill(IRange* range, MeasureReads& reads, FillJob* job)
{
    if (job && job->aside)
        cache_.append(job->fresh);
    filled_ = true;
    // Past the walk (or without one): cycle by cycle, up to the first without a value.
    for (std::int32_t c = cache_.known() + 1; c < INT32_MAX; ++c) {
        if (cache_.adopt(c))
            continue;
        Entry e;
        if (FAILED(standard(range, c, e, reads)))
            break;
    }
    return cache_.known();
}

std::int32_t CVornParameter::fill(IRange* range, MeasureReads& reads)
{
    if (filled_)
        return endFill(range, reads, nullptr);
    FillJob job;
    if (!beginFill(range, reads, job))
        return endFill(range, reads, nullptr);
    runFill(job);
    return endFill(range, reads, &job);
}

namespace {

// One measurement's values over the cycles, as its average and deviation read them: a measurement's
// own kept values, or those a derived measurement is made of.
struct Series {
    CVornParameter* parameter = nullptr;
    Measure kind = Measure::Count;
    bool derived = false;
    double first = 0.0; // cycle 1's value, by the measurement's own routine
    const double* x = nullptr;
    const double* y = nullptr;
    std::size_t count = 0; // the values x (and y) hold
    double flat = 0.0;
    // What was worked out.
    std::int32_t n = 0;
    double mean = 0.0, deviation = 0.0;
};

// How the value of cycle i + 1 (i >= 1) follows from x[i] and y[i], with the same arithmetic as the
// measurement's routine.
enum class Form : std::uint8_t { Own, Difference, Above, Below, Reciprocal, Percent };

Form formOf(const Series& s)
{
    switch (s.derived ? s.kind : Measure::Count) {
    case Measure::PeakToPeak:
        return Form::Difference;
    case Measure::Frequency:
        return Form::Reciprocal;
    case Measure::PosDuty:
    case Measure::NegDuty:
        return Form::Percent; // no value for a cycle whose y is 0, nor for any after it
    case Measure::PosOvershoot:
        return Form::Above;
    case Measure::NegOvershoot:
        return Form::Below;
    default:
        return Form::Own;
    }
}

template <Form kForm>
[[gnu::always_inline]] inline double valueOf(const double* x, const double* y, double flat, std::size_t i)
{
    if constexpr (kForm == Form::Difference)
        return x[i] - y[i];
    else if constexpr (kForm == Form::Reciprocal)
        return x[i] < 1e-25 ? DBL_MAX : 1.0 / x[i];
    else if constexpr (kForm == Form::Percent)
        return x[i] * 100.0 / y[i];
    else if constexpr (kForm == Form::Above)
        return std::max(0.0, x[i] - flat);
    else if constexpr (kForm == Form::Below)
        return std::max(0.0, flat - x[i]);
    else
        return x[i];
}

// A series being added up: the sum of its values, then of their squared distances from the mean.
struct Chain {
    Series* series = nullptr;
    Form form = Form::Own;
    const double* y = nullptr;
    double flat = 0.0;
    std::size_t end = 1; // cycles 2 to `end` have values: those of x[1] to x[end - 1]
    bool endKnown = true;
    double sum = 0.0, squares = 0.0;
};

template <bool kSquares, Form kForm>
[[gnu::always_inline]] inline void addTo(double& acc, const double* x, const double* y, double flat, double mean,
                                         std::size_t i)
{
    const double v = valueOf<kForm>(x, y, flat, i);
    if constexpr (kSquares)
        acc += (mean - v) * (mean - v);
    else
        acc += v;
}

// Values [from, to) of chains of forms kForms, read from the same x, each chain added up in cycle
// order. A sum waits for each add before the next, so side by side the chains cost about what one
// does, and x is read once for all of them.
template <bool kSquares, Form... kForms, std::size_t... kChain>
void addUp(const double* x, Chain* const* chains, std::size_t from, std::size_t to, std::index_sequence<kChain...>)
{
    const double* const y[] = {chains[kChain]->y...};
    const double flat[] = {chains[kChain]->flat...};
    const double mean[] = {chains[kChain]->series->mean...};
    double acc[] = {(kSquares ? chains[kChain]->squares : chains[kChain]->sum)...};
    for (std::size_t i = from; i < to; ++i)
        (addTo<kSquares, kForms>(acc[kChain], x, y[kChain], flat[kChain], mean[kChain], i), ...);
    (((kSquares ? chains[kChain]->squares : chains[kChain]->sum) = acc[kChain]), ...);
}

using AddUp = void (*)(const double*, Chain* const*, std::size_t, std::size_t);

template <bool kSquares, Form... kForms>
void addUpAll(const double* x, Chain* const* chains, std::size_t from, std::size_t to)
{
    addUp<kSquares, kForms...>(x, chains, from, to, std::index_sequence_for<decltype(kForms)...>{});
}

// The chains of one x that go side by side, by their forms in order; any other set goes one chain at
// a time.
constexpr std::size_t kSideBySide = 2;
struct Together {
    std::size_t n;
    Form forms[kSideBySide];
    AddUp sums, squares;
};
template <Form... kForms>
constexpr Together together()
{
    return Together{sizeof...(kForms), {kForms...}, &addUpAll<false, kForms...>, &addUpAll<true, kForms...>};
}
constexpr Together kTogether[] = {
    together<Form::Own>(),
    together<Form::Difference>(),
    together<Form::Above>(),
    together<Form::Below>(),
    together<Form::Reciprocal>(),
    together<Form::Percent>(),
    // Peak or Trough with the measurements made of it; Period and Frequency; each width and its duty.
    together<Form::Own, Form::Difference>(),
    together<Form::Own, Form::Above>(),
    together<Form::Difference, Form::Above>(),
    together<Form::Own, Form::Below>(),
    together<Form::Own, Form::Reciprocal>(),
    together<Form::Own, Form::Percent>(),
};

static_assert(
    [] {
        for (std::size_t f = 0; f <= static_cast<std::size_t>(Form::Percent); ++f)
            if (kTogether[f].n != 1 || kTogether[f].forms[0] != static_cast<Form>(f))
                return false;
        return true;
    }(),
    "a chain alone is added up by the entry of its form");

const Together* togetherFor(Chain* const* chains, std::size_t n)
{
    for (const Together& t : kTogether) {
        bool same = t.n == n;
        for (std::size_t k = 0; same && k < n; ++k)
            same = t.forms[k] == chains[k]->form;
        if (same)
            return &t;
    }
    return nullptr;
}

const Together& alone(Form form)
{
    return kTogether[static_cast<std::size_t>(form)];
}

// One pass over the values of the chains of one x, a block at a time. The first pass finds where a
// percentage's values end as it comes to each block.
template <bool kSquares>
void pass(const double* x, Chain* chains, std::size_t m)
{
    constexpr std::size_t kBlock = 4096;
    Chain* live[kSideBySide];
    std::size_t n = 0;
    for (std::size_t k = 0; k < m; ++k)
        if (chains[k].end > 1)
            live[n++] = &chains[k];
    std::size_t i = 1;
    while (n > 0) {
        std::size_t to = i + kBlock;
        for (std::size_t k = 0; k < n; ++k) {
            Chain& c = *live[k];
            if (!kSquares && !c.endKnown) {
                const std::size_t last = std::min(to, c.end);
                bool zero = false;
                for (std::size_t j = i; j < last; ++j)
                    zero |= c.y[j] == 0.0;
                if (zero) {
                    c.end = static_cast<std::size_t>(std::find(c.y + i, c.y + last, 0.0) - c.y);
                    c.endKnown = true;
                }
            }
            to = std::min(to, c.end);
        }
        if (const Together* t = togetherFor(live, n)) {
            (kSquares ? t->squares : t->sums)(x, live, i, to);
        } else {
            for (std::size_t k = 0; k < n; ++k)
                (kSquares ? alone(live[k]->form).squares : alone(live[k]->form).sums)(x, live + k, i, to);
        }
        i = to;
        // A chain whose values end here drops out; the others go on.
        n = static_cast<std::size_t>(std::remove_if(live, live + n, [i](const Chain* c) { return c->end <= i; }) -
                                     live);
    }
}

// The averages and deviations of up to kSideBySide series read from the same x, as adding up each
// one's values one by one gives them: the values from cycle 1 on, the mean, then the squared
// distances from the mean from cycle 1 on.
void groupSums(Series* const* group, std::size_t m)
{
    Chain chains[kSideBySide];
    for (std::size_t k = 0; k < m; ++k) {
        Series& s = *group[k];
        Chain& c = chains[k];
        c.series = &s;
        c.form = formOf(s);
        c.y = s.y;
        c.flat = s.flat;
        c.end = std::max<std::size_t>(1, std::min<std::size_t>(s.count, INT32_MAX));
        c.endKnown = c.form != Form::Percent;
        c.sum = s.first;
    }
    // In the order of their forms, as the sets that go side by side list them.
    std::sort(chains, chains + m, [](const Chain& a, const Chain& b) { return a.form < b.form; });
    pass<false>(group[0]->x, chains, m);
    for (std::size_t k = 0; k < m; ++k) {
        Chain& c = chains[k];
        Series& s = *c.series;
        s.n = static_cast<std::int32_t>(c.end);
        s.mean = c.sum / static_cast<double>(c.end);
        c.squares = (s.mean - s.first) * (s.mean - s.first);
    }
    pass<true>(group[0]->x, chains, m);
    for (std::size_t k = 0; k < m; ++k) {
        Series& s = *chains[k].series;
        s.deviation = std::sqrt(chains[k].squares / s.n);
    }
}

} // namespace

namespace {

// The measurements a derived one is made of.
std::pair<Measure, Measure> madeOf(Measure k)
{
    switch (k) {
    case Measure::PeakToPeak:
        return {Measure::Peak, Measure::Trough};
    case Measure::Frequency:
        return {Measure::Period, Measure::Count};
    case Measure::PosDuty:
        return {Measure::PosWidth, Measure::Period};
    case Measure::NegDuty:
        return {Measure::NegWidth, Measure::Period};
    case Measure::PosOvershoot:
        return {Measure::Peak, Measure::Count};
    case Measure::NegOvershoot:
        return {Measure::Trough, Measure::Count};
    default:
        return {Measure::Count, Measure::Count};
    }
}

} // namespace

void CVornParameter::settle(std::uint64_t pointsVersion, bool read)
{
    if (ahead_ == 0)
        return;
    if (ahead_ != pointsVersion) {
        cache_ = std::move(beforeAhead_);
        filled_ = false;
    } else if (!read) {
        return;
    }
    ahead_ = 0;
    beforeAhead_.clear();
}

HRESULT CVornParameter::statistics(IRange* range, MeasureReads& reads)
{
    const auto self = static_cast<Measure>(kind_ - kKinds);
    const auto [selfA, selfB] = madeOf(self);
    // The version of the points everything here is read from; 0 when they are not ours, and then
    // only this measurement is worked out.
    const std::uint64_t version = reads.pointsVersion();
    std::size_t kinds = 0;
    const MeasureKind* rows = measureKinds(&kinds);
    // Measurements whose values would be read now only because they are worked out ahead: their
    // caches as they were, put back should the points change before they are read.
    std::vector<bool> fresh(kinds, false);
    std::vector<Cache> before(kinds);
    for (std::size_t i = 0; i < kinds; ++i) {
        const auto k = static_cast<Measure>(i);
        if (!rows[i].perCycle || rows[i].derived || k == self || k == selfA || k == selfB || version == 0)
            continue;
        if (CVornParameter* p = reads.sibling(k)) {
            Hold hold(*p->lock_);
            p->useKey(reads.key());
            p->settle(version, false);
            fresh[i] = !p->filled_ && p->ahead_ == 0;
            if (fresh[i])
                before[i] = p->cache_;
        }
    }
    // The walks over the points of the measurements to be worked out, each on a thread of its own:
    // their inputs found first, one after the other, and the cycles past them afterwards.
    // Calls body(i, k, p), p's lock held, for each per-cycle measurement to be worked out here
    // (derived ones too when `derived`): this one, and each sibling whose average is neither known
    // nor worked out ahead.
    auto eachToWorkOut = [&](bool derived, auto&& body) {
        for (std::size_t i = 0; i < kinds; ++i) {
            const auto k = static_cast<Measure>(i);
            if (!rows[i].perCycle || (rows[i].derived && !derived) || (k != self && version == 0))
                continue;
            CVornParameter* p = k == self ? this : reads.sibling(k);
            if (!p)
                continue;
            Hold hold(*p->lock_);
            p->useKey(reads.key());
            p->settle(version, false);
            Entry known;
            if (p != this && (p->cache_.find(1, pvAverage, known) || p->ahead_ != 0))
                continue;
            body(i, k, p);
        }
    };
    std::vector<FillJob> jobs;
    eachToWorkOut(false, [&](std::size_t, Measure, CVornParameter* p) {
        if (FillJob job; p->beginFill(range, reads, job))
            jobs.push_back(std::move(job));
    });
    if (jobs.size() > 1)
        scan::runPieces(static_cast<unsigned>(jobs.size()), [&](unsigned k) { runFill(jobs[k]); });
    else
        for (FillJob& job : jobs)
            runFill(job);
    for (FillJob& job : jobs)
        job.parameter->endFill(range, reads, &job);

    std::vector<Series> series;
    eachToWorkOut(true, [&](std::size_t i, Measure k, CVornParameter* p) {
        if (rows[i].derived && p != this) {
            // A derived measurement's values follow from those of others: ahead of being read
            // when any of those are.
            const auto [a, b] = madeOf(k);
            fresh[i] = fresh[static_cast<std::size_t>(a)] || (b != Measure::Count && fresh[static_cast<std::size_t>(b)]);
            if (fresh[i])
                before[i] = p->cache_;
        }
        // Cycle 1 first, by the routine: a measurement without it has no average.
        Series s;
        s.parameter = p;
        s.kind = k;
        s.derived = rows[i].derived;
        if (!s.derived) {
            const std::int32_t n = p->fill(range, reads);
            if (n < 1)
                return;
            s.x = p->cache_.flat();
            s.count = static_cast<std::size_t>(n);
            s.first = s.x[0];
        } else {
            Entry first;
            if (FAILED(p->standard(range, 1, first, reads)))
                return;
            s.first = first.d;
            const auto [a, b] = madeOf(k);
            std::size_t na = 0, nb = 0;
            bool read = reads.measurements(a, s.x, na);
            if (read && b != Measure::Count)
                read = reads.measurements(b, s.y, nb);
            else
                nb = na;
            if (read && (k == Measure::PosOvershoot || k == Measure::NegOvershoot))
                read = SUCCEEDED(reads.flatLevel(k == Measure::PosOvershoot, s.flat));
            // Without them, cycle 1 alone.
            s.count = read ? std::min(na, nb) : 1;
        }
        series.push_back(s);
    });
    // The values are all read. Measurements read from the same values are added up side by side;
    // each group on a thread of its own, as a sum goes cycle by cycle one after the other.
    std::vector<std::vector<Series*>> groups;
    for (Series& s : series) {
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const std::vector<Series*>& g) {
            return s.x && g.front()->x == s.x && g.size() < kSideBySide;
        });
        if (same == groups.end())
            groups.push_back({&s});
        else
            same->push_back(&s);
    }
    if (groups.size() > 1 && series.front().count > (std::size_t{1} << 16))
        scan::runPieces(static_cast<unsigned>(groups.size()),
                        [&](unsigned k) { groupSums(groups[k].data(), groups[k].size()); });
    else
        for (std::vector<Series*>& g : groups)
            groupSums(g.data(), g.size());
    bool mine = false;
    for (const Series& s : series) {
        CVornParameter* p = s.parameter;
        p->cache_.put(1, pvAverage, Entry{false, s.mean, 0});
        p->cache_.put(1, pvDeviation, Entry{false, s.deviation, 0});
        mine = mine || p == this;
        if (const auto i = static_cast<std::size_t>(s.kind); fresh[i] && p != this) {
            p->ahead_ = version;
            p->beforeAhead_ = std::move(before[i]);
        }
    }
    // Measurements made of values read ahead, which had nothing to work out themselves.
    for (std::size_t i = 0; i < kinds; ++i)
        if (fresh[i] && !rows[i].derived)
            if (CVornParameter* p = reads.sibling(static_cast<Measure>(i)); p && p->ahead_ == 0) {
                p->ahead_ = version;
                p->beforeAhead_ = std::move(before[i]);
            }
    return mine ? S_OK : E_FAIL;
}

HRESULT CVornParameter::get_Value(ParameterValue Type, VARIANT varIndex, VARIANT* pValue)
{
    if (!pValue)
        return E_POINTER;
    VariantInit(pValue);
    if (!kind_)
        return E_FAIL;
    const std::int32_t cycle = cycleOf(varIndex);
    ComPtr<IRange> holdRange;
    Hold hold(*lock_);
    IRange* range = owningRange(holdRange);
    // A measurement whose collection no longer belongs to a range has nothing to measure.
    if (!range)
        return E_FAIL;
    ComPtr<IVornBuffer> buffer;
    range->get_Buffer(buffer.put());
    Key key;
    if (buffer) {
        buffer->get_DataID(&key.dataId);
        buffer->get_CurrentRecord(&key.record);
    }
    range->get_ReferenceValue(rtHighReference, &key.levels[0]);
    range->get_ReferenceValue(rtMiddleReference, &key.levels[1]);
    range->get_ReferenceValue(rtLowReference, &key.levels[2]);
    range->get_Start(&key.start);
    range->get_Finish(&key.finish);
    useKey(key);

    MeasureReads reads(range, siblings_, key_);
    settle(reads.pointsVersion(), true);
    Entry e;
    HRESULT h = S_OK;
    if (Type == pvAverage || Type == pvDeviation) {
        if (!kind_->perCycle)
            return E_FAIL;
        if (!cache_.find(1, Type, e)) {
            h = statistics(range, reads);
            if (SUCCEEDED(h) && !cache_.find(1, Type, e))
                h = E_FAIL;
        }
    } else {
        // A routine's failure may still carry a value (a missing time stamp gives -tick).
        VARIANT failed;
        VariantInit(&failed);
        h = standard(range, cycle, e, reads, &failed);
        if (FAILED(h)) {
            *pValue = failed;
            return h;
        }
    }
    if (FAILED(h))
        return h;
    if (e.isInt) {
        pValue->vt = VT_I4;
        pValue->lVal = e.l;
    } else {
        pValue->vt = VT_R8;
        pValue->dblVal = e.d;
    }
    return S_OK;
}

HRESULT CVornParameter::text(ParameterValue type, VARIANT cycle, std::string& out)
{
    std::string units = "V";
    double factor = 1.0;
    std::uint32_t coupling = 1;
    ComPtr<IVornBuffer> buffer;
    getOwningBuffer(buffer.put());
    if (buffer) {
        zt::com::Bstr u;
        if (SUCCEEDED(buffer->OutUnits(u.put(), &factor)))
            units = zt::com::bstrToLatin1(u.get());
        if (FAILED(buffer->get_ImpedCoupling(&coupling)))
            coupling = 1;
    }
    // A buffer made by class identifier holds 0 here; like the signal-file writer, 0 counts as 1.
    std::uint32_t impedance = coupling & 0xFFFFu;
    if (impedance == 0)
        impedance = 1;

    VARIANT v;
    VariantInit(&v);
    if (FAILED(get_Value(type, cycle, &v))) {
        out = "--";
        return S_OK;
    }
    const double d = numberOf(v);
    const int precision = precision_.load();
    switch (kind_ ? kind_->unitKind : -1) {
    case vtDouble:
        out = shortNumberText(d);
        return S_OK;
    case vtLong:
        out = integerText(v.vt == VT_I4 ? v.lVal : static_cast<std::int32_t>(d));
        return S_OK;
    case vtSec:
        out = engineeringText(d, "s", precision);
        return S_OK;
    case vtVolt:
        out = engineeringText(d * impedance * factor, units, precision);
        return S_OK;
    case vtHz:
        out = engineeringText(d, "Hz", precision);
        return S_OK;
    case vtdB:
        out = engineeringText(d, "dB", precision);
        return S_OK;
    case vtLongLong:
        out = hexText(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
        return S_OK;
    default:
        return E_FAIL;
    }
}

HRESULT CVornParameter::get_String(ParameterValue Type, VARIANT Cycle, BSTR* pText)
{
    if (!pText)
        return E_POINTER;
    *pText = nullptr;
    std::string s;
    if (HRESULT h = text(Type, Cycle, s); FAILED(h))
        return h;
    return zt::com::bstrFromLatin1(s).copyTo(pText);
}

HRESULT CVornParameter::get_UnitName(BSTR* pUnitName)
{
    if (!pUnitName)
        return E_POINTER;
    *pUnitName = nullptr;
    VARIANT one;
    VariantInit(&one);
    one.vt = VT_I4;
    one.lVal = 1;
    std::string s;
    if (HRESULT h = text(pvStandard, one, s); FAILED(h)) {
        zt::com::bstrFromLatin1("N/A").copyTo(pUnitName);
        return h;
    }
    return zt::com::bstrFromLatin1(unitPart(s)).copyTo(pUnitName);
}

HRESULT CVornParameter::get_ValueWithUnitName(VARIANT varIndex, VARIANT* pvarValue, BSTR* pbstrUnitName)
{
    if (!pvarValue || !pbstrUnitName)
        return E_POINTER;
    VariantInit(pvarValue);
    *pbstrUnitName = nullptr;
    std::string s;
    if (HRESULT h = text(pvStandard, varIndex, s); FAILED(h))
        return h;
    const double number = leadingNumber(s);
    switch (kind_ ? kind_->unitKind : -1) {
    case vtLong:
        pvarValue->vt = VT_I4;
        pvarValue->lVal = static_cast<std::int32_t>(std::clamp(number, -2147483648.0, 2147483647.0));
        break;
    case vtDouble:
    case vtSec:
    case vtVolt:
    case vtHz:
    case vtdB:
        pvarValue->vt = VT_R8;
        pvarValue->dblVal = number;
        break;
    default:
        return E_FAIL;
    }
    return zt::com::bstrFromLatin1(unitPart(s)).copyTo(pbstrUnitName);
}

const zt::com::DispatchTable<CVornParameter>& CVornParameter::dispatchTable()
{
    using T = CVornParameter;
    namespace d = dispid::parameter;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        addBasicMembers(t)
            .get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Name, "Name", &T::get_Name)
            .get(d::Value, "Value", &T::get_Value)
            .get(d::Checked, "Checked", &T::get_Checked).put(d::Checked, "Checked", &T::put_Checked)
            .get(d::Index, "Index", &T::get_Index)
            .get(d::Commentary, "Commentary", &T::get_Commentary)
            .get(d::String, "String", &T::get_String)
            .get(d::IsAverage, "IsAverage", &T::get_IsAverage)
            .get(d::Icon, "Icon", &T::get_Icon)
            .get(d::Picture, "Picture", &T::get_Picture)
            .get(d::UnitName, "UnitName", &T::get_UnitName)
            .method(d::ValueWithUnitName, "get_ValueWithUnitName", &T::get_ValueWithUnitName)
            .put(d::Precision, "Precision", &T::put_Precision);
        return t;
    }();
    return table;
}

// ---- CVornParameters --------------------------------------------------------------------------------------

HRESULT CVornParameters::Register(IRange* range)
{
    SetParent(range);
    if (std::shared_ptr<zt::win::CriticalSection> shared = objectLockOf(owningBuffer()))
        lock_ = shared;
    Hold hold(*lock_);
    dataType type = dtInt32;
    if (IVornBuffer* buffer = owningBuffer())
        buffer->get_Type(&type);
    if (type == dtFloat)
        return S_OK;
    for (const MeasureKind& k : kKinds) {
        ComPtr<CVornParameter> p = CVornParameter::create(&k);
        if (!p)
            return E_OUTOFMEMORY;
        p->useLock(lock_);
        p->joinSiblings(members());
        if (HRESULT h = Append(p.get()); FAILED(h))
            return h;
    }
    return S_OK;
}

HRESULT CVornParameters::get_Count(std::int32_t* pCount)
{
    Hold hold(*lock_);
    return IVornComCollectionImpl::get_Count(pCount);
}

HRESULT CVornParameters::get__NewEnum(IUnknown** ppEnum)
{
    Hold hold(*lock_);
    return IVornComCollectionImpl::get__NewEnum(ppEnum);
}

HRESULT CVornParameters::get_Item(VARIANT Index, IVornParameter** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    Hold hold(*lock_);
    if (Index.vt == VT_I2 || Index.vt == VT_I4)
        return ItemAt(Index.vt == VT_I2 ? Index.iVal : Index.lVal, pp);
    if (Index.vt != VT_BSTR)
        return E_FAIL;
    const std::u16string_view wanted(Index.bstrVal ? Index.bstrVal : u"", SysStringLen(Index.bstrVal));
    for (IDispatch* d : members()->items) {
        ComPtr<IVornParameter> p;
        if (!d || FAILED(d->QueryInterface(IID_IVornParameter, p.putVoid())) || !p)
            continue;
        zt::com::Bstr name;
        p->get_Name(name.put());
        if (std::u16string_view(name.get() ? name.get() : u"", SysStringLen(name.get())) == wanted) {
            *pp = p.detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CVornParameters::CheckAll(std::int32_t Check)
{
    Hold hold(*lock_);
    // A snapshot: unchecking may release the last reference of a measurement the list still holds.
    std::vector<ComPtr<IVornParameter>> all;
    for (IDispatch* d : members()->items) {
        ComPtr<IVornParameter> p;
        if (d && SUCCEEDED(d->QueryInterface(IID_IVornParameter, p.putVoid())) && p)
            all.push_back(p);
    }
    for (const ComPtr<IVornParameter>& p : all)
        p->put_Checked(Check);
    return S_OK;
}

HRESULT CVornParameters::get_Value(VARIANT Index, VARIANT Cycle, VARIANT* pValue)
{
    if (!pValue)
        return E_POINTER;
    VariantInit(pValue);
    Hold hold(*lock_);
    ComPtr<IVornParameter> p;
    if (FAILED(get_Item(Index, p.put())) || !p)
        return E_FAIL;
    return p->get_Value(pvStandard, Cycle, pValue);
}

const zt::com::DispatchTable<CVornParameters>& CVornParameters::dispatchTable()
{
    using T = CVornParameters;
    namespace d = dispid::parameters;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        addCollectionMembers(t)
            .get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Item, "Item", &T::get_Item)
            .method(d::CheckAll, "CheckAll", &T::CheckAll)
            .get(d::Value, "Value", &T::get_Value);
        return t;
    }();
    return table;
}

HRESULT newParametersOf(IRange* range, IVornParameters** ppParameters)
{
    if (!ppParameters)
        return E_POINTER;
    *ppParameters = nullptr;
    ComPtr<CVornParameters> made = CVornParameters::create();
    if (!made)
        return E_OUTOFMEMORY;
    if (HRESULT h = made->Register(range); FAILED(h))
        return h;
    return made->QueryInterface(IID_IVornParameters, reinterpret_cast<void**>(ppParameters));
}

HRESULT createVornParameter(REFIID riid, void** ppv) { return CVornParameter::createInstance(riid, ppv); }
HRESULT createVornParameters(REFIID riid, void** ppv) { return CVornParameters::createInstance(riid, ppv); }

} // namespace zt::datrell
