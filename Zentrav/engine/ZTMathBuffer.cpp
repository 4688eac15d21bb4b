#include "engine/ZTMathBuffer.h"

#include "engine/ZTMathKernels.h"
#include "engine/ZTPieces.h"

#include "model/engunits.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

using zt::win::INFINITE;

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

constexpr int32_t kCodeLimit = 2147483647;
constexpr int32_t kResultResolution = 0x8000;
constexpr int32_t kSlopeResolution = 0x10000;
constexpr uint32_t kResultRange = 2000;
constexpr int64_t kMicro = 1000000;

int64_t Saturate64(i128 v)
{
    if (v > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (v < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t ClampCode(i128 v)
{
    if (v > kCodeLimit)
        return kCodeLimit;
    if (v < -kCodeLimit)
        return -kCodeLimit;
    return static_cast<int32_t>(v);
}

uint32_t ClampRange(i128 v)
{
    if (v > std::numeric_limits<uint32_t>::max())
        return std::numeric_limits<uint32_t>::max();
    return v < 0 ? 0u : static_cast<uint32_t>(v);
}

// Truncating division of a dividend of magnitude below 2^63 by a fixed positive divisor, as one
// widening multiplication and a shift: multiplier ceil(2^(63+l) / d) with 2^l the first power of
// two not below d is exact for every such dividend (Granlund and Montgomery), and fits 64 bits.
// The sign is taken off and put back without branches: signs of sampled data do not predict.
class InvariantDivisor {
public:
    explicit InvariantDivisor(uint64_t d = 1)
    {
        if (d <= 1)
            return; // the identity
        int l = 1;
        while (l < 63 && (uint64_t(1) << l) < d)
            ++l;
        m_identity = false;
        m_shift = l - 1; // of the high word: 63 + l - 64
        const u128 power = u128(1) << (63 + l);
        m_multiplier = static_cast<uint64_t>((power + d - 1) / d);
    }
    // n must not be INT64_MIN.
    int64_t Divide(int64_t n) const
    {
        if (m_identity)
            return n;
        const uint64_t sign = static_cast<uint64_t>(n >> 63);
        const uint64_t a = (static_cast<uint64_t>(n) ^ sign) - sign;
        const uint64_t q = static_cast<uint64_t>((u128(a) * m_multiplier) >> 64) >> m_shift;
        return static_cast<int64_t>((q ^ sign) - sign);
    }

private:
    bool m_identity = true;
    uint64_t m_multiplier = 0;
    int m_shift = 0;
};

// Code of a source to its scaled value, c * K / res - sign(K) * dc * 1000, with the constants of
// the source worked out once. Multipliers below 2^31 keep c * K below 2^62, so the division can go
// by multiplication (a negative resolution moves its sign to K); larger ones take the general
// 128-bit step.
class Scaler {
public:
    Scaler(const ZTBufferInfo& info, bool signedByInvert)
    {
        m_k = int64_t(info.inputRange) * 500;
        if (signedByInvert && info.invert != 0)
            m_k = -m_k;
        const int64_t sign = m_k > 0 ? 1 : (m_k < 0 ? -1 : 0);
        m_sub = sign * int64_t(info.dcOffset) * 1000;
        m_res = info.resolution;
        m_fast = m_res != 0 && m_k > -(int64_t(1) << 31) && m_k < (int64_t(1) << 31);
        m_fastK = m_res < 0 ? -m_k : m_k;
        m_div = InvariantDivisor(m_res < 0 ? 0 - uint64_t(int64_t(m_res)) : uint64_t(m_res));
    }
    bool fast() const { return m_fast; }
    // Only when fast(): the largest magnitude of a value.
    int64_t FastBound() const
    {
        const int64_t res = m_res < 0 ? -int64_t(m_res) : int64_t(m_res);
        const int64_t k = m_fastK < 0 ? -m_fastK : m_fastK;
        return (int64_t(1) << 31) * k / res + 1 + (m_sub < 0 ? -m_sub : m_sub);
    }
    // Only when fast(): below 2^62 in magnitude.
    int64_t FastValue(int32_t code) const { return m_div.Divide(int64_t(code) * m_fastK) - m_sub; }
    int64_t Value(int32_t code) const
    {
        if (m_fast)
            return FastValue(code);
        return MulDivSub64(code, m_k, m_sub, m_res);
    }

private:
    int64_t m_k = 0;
    int64_t m_fastK = 0;
    int64_t m_sub = 0;
    int32_t m_res = 0;
    bool m_fast = false;
    InvariantDivisor m_div;
};

// A scaled value to a result code, v * resR / (rangeR * 500) clamped; exact division by
// multiplication while v * resR fits 63 bits.
class Coder {
public:
    Coder(int32_t resolution, uint32_t range)
        : m_res(resolution), m_divisor(int64_t(range) * 500), m_div(uint64_t(int64_t(range) * 500))
    {
        m_limit = m_res > 0 && m_divisor > 0 ? std::numeric_limits<int64_t>::max() / m_res : -1;
    }
    int32_t Code(int64_t v) const
    {
        if (v <= m_limit && v >= -m_limit)
            return UncheckedCode(v);
        return MulDivAddClamp32(m_res, v, m_divisor, 0, 0);
    }
    // Values whose magnitude is at most limit().
    int32_t UncheckedCode(int64_t v) const
    {
        return static_cast<int32_t>(std::clamp<int64_t>(m_div.Divide(v * m_res), -kCodeLimit, kCodeLimit));
    }
    int64_t limit() const { return m_limit; }
    int32_t resolution() const { return m_res; }
    int64_t divisor() const { return m_divisor; }

private:
    int32_t m_res;
    int64_t m_divisor;
    InvariantDivisor m_div;
    int64_t m_limit;
};

// Truncating division by a fixed divisor of dividends below 2^31 in magnitude: the multiplier
// ceil(2^(31+l) / d), 2^l the first power of two not below d, stays below 2^32, so the product
// fits one 64-bit multiplication (Granlund and Montgomery, as InvariantDivisor with 31-bit operands).
class SmallDivisor {
public:
    // 0 < d < 2^31.
    explicit SmallDivisor(uint32_t d)
    {
        int l = 0;
        while ((uint64_t(1) << l) < d)
            ++l;
        m_shift = 31 + l;
        m_multiplier = ((uint64_t(1) << m_shift) + d - 1) / d;
    }
    // n must not be INT32_MIN.
    int32_t Divide(int32_t n) const
    {
        const uint32_t sign = static_cast<uint32_t>(n >> 31);
        const uint32_t a = (static_cast<uint32_t>(n) ^ sign) - sign;
        const auto q = static_cast<uint32_t>((uint64_t(a) * m_multiplier) >> m_shift);
        return static_cast<int32_t>((q ^ sign) - sign);
    }

private:
    uint64_t m_multiplier = 1;
    int m_shift = 31;
};

// The scaled values of every 16-bit code of a source, each times a factor, when all of them fit 31
// bits: boards deliver codes of at most 16 bits, so a long record reads each value from here
// instead of working it out per sample. Codes beyond the table take the general step.
class CodeTable {
public:
    static constexpr int32_t kLowest = -32768;
    static constexpr uint32_t kCodes = 65536;
    // Records shorter than this in all cost less worked out per sample than the table does.
    static constexpr int64_t kWorthwhile = kCodes;

    bool Build(const Scaler& scaler, int64_t factor)
    {
        m_values.resize(kCodes);
        m_largest = 0;
        for (uint32_t i = 0; i < kCodes; ++i) {
            const i128 v = i128(scaler.Value(kLowest + static_cast<int32_t>(i))) * factor;
            if (v > std::numeric_limits<int32_t>::max() || v < -std::numeric_limits<int32_t>::max())
                return false;
            m_values[i] = static_cast<int32_t>(v);
            m_largest = std::max<int64_t>(m_largest, v < 0 ? -int64_t(v) : int64_t(v));
        }
        return true;
    }
    static bool Covers(int32_t code) { return static_cast<uint32_t>(code) - static_cast<uint32_t>(kLowest) < kCodes; }
    // Indexed by the code itself.
    const int32_t* ByCode() const { return m_values.data() - kLowest; }
    int64_t largest() const { return m_largest; }

private:
    std::vector<int32_t> m_values;
    int64_t m_largest = 0;
};

// Sum or difference of two sources' values as result codes through their code tables: a code is
// trunc(v * resR / (rangeR * 500)), the fraction reduced so that the table entries carry the
// numerator and one small division is left per sample. False when the tables cannot hold it.
struct TableSum {
    CodeTable t1, t2;
    int32_t divisor = 1;

    bool Build(const Scaler& s1, const Scaler& s2, const Coder& coder, bool difference)
    {
        const int64_t res = coder.resolution();
        const int64_t range = coder.divisor();
        if (res <= 0 || range <= 0)
            return false;
        const int64_t common = std::gcd(res, range);
        if (range / common > std::numeric_limits<int32_t>::max())
            return false;
        divisor = static_cast<int32_t>(range / common);
        const int64_t factor = res / common;
        return t1.Build(s1, factor) && t2.Build(s2, difference ? -factor : factor) &&
               t1.largest() + t2.largest() <= std::numeric_limits<int32_t>::max();
    }
};

// Where a source is read for each index of the result on the common time axis: the index within
// the record of the time t0 + n * interval by the rule of IndexAtTime. When the source's period is
// the result's and the whole record stays inside the source's record, index n is first + n.
struct IndexPlan {
    int64_t t0 = 0;
    int64_t interval = 0;
    int64_t trig = 0;
    int64_t period = 0;
    int64_t size = 0;
    bool aligned = false;
    int64_t first = 0;

    IndexPlan(int64_t t0_, int64_t interval_, int64_t trig_, int64_t period_, int64_t size_, int64_t count)
        : t0(t0_), interval(interval_), trig(trig_), period(period_), size(size_)
    {
        const i128 a0 = i128(t0) + i128(trig) * period;
        const i128 aLast = a0 + i128(count > 0 ? count - 1 : 0) * interval;
        const i128 span = i128(size) * period;
        if (period == interval && a0 >= 0 && aLast < span) {
            aligned = true;
            first = static_cast<int64_t>(a0 / period);
        }
    }
    int64_t At(int64_t n) const
    {
        if (aligned)
            return first + n;
        const i128 span = i128(size) * period;
        if (span == 0)
            return 0;
        const i128 a = i128(t0) + i128(n) * interval + i128(trig) * period;
        i128 index = (a % span) / period;
        if (index < 0)
            index = 0;
        if (index > size - 1)
            index = size - 1;
        return static_cast<int64_t>(index);
    }
};

// The derivative's codes of the windows [n, n + 6) from n on while the codes entering lie in the
// table: S_y and S_xy of the window kept up to date sample by sample. Where the next window leaves
// the table; size when none does. Every constant by value, so that none is read again from memory
// after each store of a code.
int64_t SlopeRun(const int32_t* a, int32_t* o, int64_t n, int64_t size, const int32_t* byCode,
                 const InvariantDivisor divisor, const Coder coder, const bool unchecked)
{
    int64_t sy = 0, sxy = 0;
    for (int x = 0; x < 6; ++x) {
        sy += byCode[a[n + x]];
        sxy += x * int64_t(byCode[a[n + x]]);
    }
    for (;;) {
        const int64_t q = divisor.Divide((6 * sxy - 15 * sy) * kMicro);
        o[n] = unchecked ? coder.UncheckedCode(q) : coder.Code(q);
        if (++n >= size || !CodeTable::Covers(a[n + 5]))
            return n;
        // The window moves on by one: the value leaving it, the one entering.
        const int64_t gone = byCode[a[n - 1]], come = byCode[a[n + 5]];
        sy += come - gone;
        sxy += 6 * come - sy;
    }
}

// The integral's codes from n on while the codes lie in the table: trunc(s res / perCode) of the
// running sum s, which is trunc(t / den) with t = s num and num / den the fraction res / perCode in
// lowest terms; t is carried in and out. Where the first code beyond the table is, `to` when none
// is. Constants by value, as above.
int64_t SumRun(const int32_t* a, int32_t* o, int64_t n, int64_t to, const int32_t* byCode, const int64_t step,
               const InvariantDivisor den, int64_t& t)
{
    int64_t sum = t;
    for (; n < to && CodeTable::Covers(a[n]); ++n) {
        sum += int64_t(byCode[a[n]]) * step;
        o[n] = static_cast<int32_t>(std::clamp<int64_t>(den.Divide(sum), -kCodeLimit, kCodeLimit));
    }
    t = sum;
    return n;
}

int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

int64_t SaturatingSub(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return a >= 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

template <typename Sample>
void CombineRange(const IndexPlan& p1, const IndexPlan& p2, const int32_t* d1, const int32_t* d2, int32_t* out,
                  int64_t from, int64_t to, const Sample& sample)
{
    if (p1.aligned && p2.aligned) {
        const int32_t* a = d1 + p1.first;
        const int32_t* b = d2 + p2.first;
        for (int64_t n = from; n < to; ++n)
            out[n] = sample(a[n], b[n]);
    } else {
        for (int64_t n = from; n < to; ++n)
            out[n] = sample(d1[p1.At(n)], d2[p2.At(n)]);
    }
}

// A record of two sources sample by sample, in pieces on a few threads; sample must be safe to call
// from each.
template <typename Sample>
void CombineRecord(const IndexPlan& p1, const IndexPlan& p2, const int32_t* d1, const int32_t* d2, int32_t* out,
                   int64_t size, const Sample& sample)
{
    ZTInPieces(size, [&](int64_t from, int64_t to) { CombineRange(p1, p2, d1, d2, out, from, to, sample); });
}

// Two sources' aligned record through a vector run in pieces on a few threads: each sample the run
// leaves goes by `one` (the tables' own step) before the run goes on.
using VectorRun = int64_t (*)(const int32_t*, const int32_t*, int32_t*, int64_t, int64_t, const int32_t*,
                              const int32_t*, int32_t, int64_t);
template <typename One>
void VectorRecord(const int32_t* x, const int32_t* y, int32_t* o, int64_t size, VectorRun run, const CodeTable& t1,
                  const CodeTable& t2, int32_t res, int64_t divisor, const One& one)
{
    ZTInPieces(size, [&](int64_t from, int64_t to) {
        for (int64_t n = from; n < to; ++n) {
            n = run(x, y, o, n, to, t1.ByCode(), t2.ByCode(), res, divisor);
            if (n < to)
                o[n] = one(x[n], y[n]);
        }
    });
}

// A record of two sources through their code tables, in pieces: by the vector run (when there is
// one) where both are aligned, else sample by sample by `one`.
template <typename One>
void TabledRecord(const IndexPlan& p1, const IndexPlan& p2, const int32_t* a, const int32_t* b, int32_t* o,
                  int64_t size, VectorRun run, const CodeTable& t1, const CodeTable& t2, int32_t res, int64_t divisor,
                  const One& one)
{
    if (run && p1.aligned && p2.aligned)
        VectorRecord(a + p1.first, b + p2.first, o, size, run, t1, t2, res, divisor, one);
    else
        CombineRecord(p1, p2, a, b, o, size, one);
}

int64_t MaxMagnitude(const std::vector<int64_t>& v)
{
    uint64_t m = 0;
    for (int64_t x : v)
        m = std::max(m, x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x));
    return m > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(m);
}

// The correlation coefficient of every window of one record. x holds the record's values with
// templateLength zeros on each side (samples outside the record contribute nothing); y the
// template. Sum is the accumulator: int64_t or __int128 where the bounds allow exact sums, long
// double beyond them.
template <typename Sum>
void CorrelateRecord(const std::vector<int64_t>& x, const std::vector<int64_t>& y, int64_t length, int64_t offset,
                     const Coder& coder, int32_t* out)
{
    using Wide = std::conditional_t<std::is_floating_point_v<Sum>, long double, i128>;
    const int64_t L = static_cast<int64_t>(y.size());
    Sum sy = 0, syy = 0;
    for (int64_t p = 0; p < L; ++p) {
        sy += Sum(y[size_t(p)]);
        syy += Sum(y[size_t(p)]) * Sum(y[size_t(p)]);
    }
    const Wide varY = Wide(L) * Wide(syy) - Wide(sy) * Wide(sy);

    // Window of result index n: x[n - offset + L .. n - offset + 2L - 1].
    Sum sx = 0, sxx = 0;
    for (int64_t p = 0; p < L; ++p) {
        const Sum v = Sum(x[size_t(L - offset + p)]);
        sx += v;
        sxx += v * v;
    }
    const double rangeValue = double(coder.divisor());
    for (int64_t n = 0; n < length; ++n) {
        const int64_t* w = x.data() + (n - offset + L);
        Sum sxy = 0;
        for (int64_t p = 0; p < L; ++p)
            sxy += Sum(w[p]) * Sum(y[size_t(p)]);
        const Wide varX = Wide(L) * Wide(sxx) - Wide(sx) * Wide(sx);
        const Wide cov = Wide(L) * Wide(sxy) - Wide(sx) * Wide(sy);
        double coefficient;
        if (varX == 0 || varY == 0)
            coefficient = varX == varY ? 1.0 : 0.0;
        else
            coefficient = double(cov) / (std::sqrt(double(varX)) * std::sqrt(double(varY)));
        out[n] = coder.Code(static_cast<int64_t>(-coefficient * rangeValue));
        // Slide: the sample at the window's head leaves, the one after its end enters.
        const Sum gone = Sum(w[0]);
        const Sum come = Sum(w[L]);
        sx += come - gone;
        sxx += come * come - gone * gone;
    }
}

// Convolution of one record of raw codes (with templateLength zeros on each side) with the
// reversed template; Sum as for the correlation.
template <typename Sum>
void ConvolveRecord(const std::vector<int64_t>& c, const std::vector<int64_t>& reversed, int64_t length,
                    int64_t offset, int32_t res2, bool negate, int32_t* out)
{
    const int64_t L = static_cast<int64_t>(reversed.size());
    for (int64_t n = 0; n < length; ++n) {
        const int64_t* w = c.data() + (n - offset + L);
        Sum sum = 0;
        for (int64_t l = 0; l < L; ++l)
            sum += Sum(w[l]) * Sum(reversed[size_t(l)]);
        // Codes fall as values rise: the sum of two positive signals is positive, its value negative.
        i128 value = -(i128(sum) / res2);
        if (negate)
            value = -value;
        out[n] = ClampCode(value);
    }
}

IVornBuffer* DataObjectOf(IDirectVornBuffer* buffer)
{
    auto* channel = dynamic_cast<IDirectZentravBuffer*>(buffer);
    return channel ? channel->GetDataObject() : nullptr;
}

} // namespace

// ---- construction ------------------------------------------------------------------------------

ZTMathBuffer::ZTMathBuffer(std::shared_ptr<IDirectVornBuffer> source1, std::shared_ptr<IDirectVornBuffer> source2,
                           int opcode)
    : ZTPCBuffer(kMathMutexName), m_source1(std::move(source1)), m_source2(std::move(source2))
{
    AddSource(m_source1.get());
    if (m_source2)
        AddSource(m_source2.get());
    SetOpcode(opcode);

    m_info.sampleBits = 16;
    m_info.bytesPerSample = 4;
    m_info.inputRange = kResultRange;
    m_info.scale = 1.0;
    m_info.sampleData = nullptr;
    m_info.triggerIndex = 0;
    m_info.recordCount = 1;
    m_info.samplesPerRecord = 0;
    m_info.impedCoupling = 1;
    m_info.trigConfig = kDefaultTrigConfig;
    m_info.multiSampleCount = 1;
    m_info.dcOffset = 0;
    if (m_data) {
        m_data->put_Records(1);
        m_data->put_MultiSampleCount(1);
        m_data->put_Size(0);
        m_data->put_SampleBits(16);
        m_data->put_Scale(1.0);
        m_data->put_ImpedCoupling(1);
        m_data->put_TrigConfig(kDefaultTrigConfig);
    }

    // The channel that creates this buffer reads the first result at once.
    if (GetSourceCount() > 0)
        Compute();
}

ZTMathBuffer::~ZTMathBuffer() { StopThread(); }

void ZTMathBuffer::OnCreated()
{
    if (m_data && GetSourceCount() > 0)
        StartOnFirstNeed();
}

bool ZTMathBuffer::SetOpcode(int opcode)
{
    Operation operation = nullptr;
    switch (opcode) {
    case kAdd:
    case kSubtract:
    case kMultiply:
    case kDivide:
        operation = &ZTMathBuffer::Combine;
        break;
    case kDerivative:
        operation = &ZTMathBuffer::Derivative;
        break;
    case kIntegral:
        operation = &ZTMathBuffer::Integral;
        break;
    case kCorrelation:
        operation = &ZTMathBuffer::Correlation;
        break;
    case kConvolution:
        operation = &ZTMathBuffer::Convolution;
        break;
    default:
        return false;
    }
    if (!Lock(kLockExclusive, INFINITE))
        return false;
    m_opcode.store(opcode);
    m_operation = operation;
    if (opcode == kCorrelation || opcode == kConvolution)
        m_info.inputRange = kResultRange;
    m_neverPublished.store(true);
    Unlock(kLockExclusive);
    return true;
}

uint64_t ZTMathBuffer::GetMaxSourceLength(int opcode)
{
    return opcode == kCorrelation || opcode == kConvolution ? uint64_t(kMaxTemplateLength)
                                                            : std::numeric_limits<uint64_t>::max();
}

// ---- the cycle ---------------------------------------------------------------------------------

bool ZTMathBuffer::Compute()
{
    if (!Lock(kLockExclusive, INFINITE))
        return false;
    IDirectVornBuffer* first = GetFirstSource();
    IDirectVornBuffer* last = GetLastSource();
    bool ok = false;
    if (first && LockSourceShared(first, &m_side1.info)) {
        if (LockSourceShared(last, &m_side2.info)) {
            m_side1.buffer = first;
            m_side2.buffer = last;
            ConfigureResult();
            // Sources that cannot be combined give the empty result, which is published as such.
            ok = CheckSources() ? RunOperation() : true;
            last->Unlock(kLockShared);
        }
        first->Unlock(kLockShared);
    }
    Unlock(kLockExclusive);
    return ok;
}

bool ZTMathBuffer::Publish()
{
    if (!Lock(kLockExclusive, INFINITE))
        return false;
    if (m_opcode.load() >= kDerivative && m_data) {
        const double interval = double(m_info.sampleInterval) * 1e-12;
        const double start = -(interval * double(m_info.triggerIndex));
        m_data->put_Start(start);
        m_data->put_Finish(start + interval * double(m_info.samplesPerRecord));
    }
    FinishPublish();
    Unlock(kLockExclusive);
    return true;
}

bool ZTMathBuffer::ConfigureResult()
{
    const int op = m_opcode.load();
    m_empty = false;
    Side& a = m_side1;
    Side& b = m_side2;
    a.length = a.info.samplesPerRecord;
    a.records = a.info.recordCount;
    b.length = b.info.samplesPerRecord;
    b.records = b.info.recordCount;
    if (a.buffer == b.buffer && op >= kDerivative) {
        b.length = a.length / 2;
        b.records = 1;
    }

    uint32_t records;
    if (op <= kDivide) {
        records = std::min(a.records, b.records);
    } else {
        // Source 1 is the one with more records or, at equal records, the longer one.
        if (a.records < b.records || (a.records == b.records && a.length < b.length)) {
            SwapSources();
            std::swap(m_side1, m_side2);
        }
        int64_t templateLength = std::min(m_side2.length, m_side1.length / 2);
        if (op >= kCorrelation)
            templateLength = std::min(templateLength, kMaxTemplateLength);
        m_sourceLength.store(m_side1.length);
        m_templateLength.store(std::max<int64_t>(templateLength, 0));
        records = m_side1.records;
    }
    const ZTBufferInfo& s1 = m_side1.info;
    const ZTBufferInfo& s2 = m_side2.info;

    m_info = s1;
    m_info.size = ZTBufferInfo::kLayoutTag;
    m_info.invert = 0;
    m_info.dcOffset = 0;
    m_info.triggerIndex = 0;
    m_info.sampleData = nullptr;
    m_info.recordCount = records;
    m_info.inputRange = kResultRange;
    m_info.sampleBits = 16;
    m_info.bytesPerSample = 4;
    m_info.resolution = kResultResolution;

    // Half-spans in mV: half the range plus the offset's distance from zero.
    m_mHalf = int64_t(s1.inputRange / 2) + std::abs(int64_t(s1.dcOffset));
    m_uHalf = int64_t(s2.inputRange / 2) + std::abs(int64_t(s2.dcOffset));
    if (s1.resolution == 0 || s2.resolution == 0)
        m_empty = true;

    const int64_t templateOffset = std::clamp<int64_t>(static_cast<int32_t>(s2.triggerIndex), 0, m_templateLength.load());
    switch (op) {
    case kAdd:
    case kSubtract: {
        const int64_t span = m_mHalf + m_uHalf;
        if (span == 0) {
            m_empty = true;
            break;
        }
        m_info.inputRange = ClampRange(i128(2) * span);
        m_info.scale = (double(m_mHalf) * s1.scale + double(m_uHalf) * s2.scale) / double(span);
        m_info.sampleBits = std::min(s1.sampleBits, s2.sampleBits);
        const int64_t res = std::min(std::abs(int64_t(s1.resolution)), std::abs(int64_t(s2.resolution)));
        m_info.resolution = static_cast<int32_t>(std::min<int64_t>(res, std::numeric_limits<int32_t>::max()));
        break;
    }
    case kMultiply:
    case kDivide: {
        const i128 range = i128(m_mHalf) * m_uHalf * 2 / 1000;
        if (range == 0)
            m_empty = true;
        m_info.inputRange = ClampRange(range);
        m_info.scale = s1.scale * s2.scale;
        break;
    }
    case kDerivative:
    case kIntegral:
        m_info.sampleBits = 32;
        m_info.resolution = kSlopeResolution;
        break;
    case kCorrelation:
        m_templateOffset.store(templateOffset);
        break;
    case kConvolution:
        m_info.sampleBits = s1.sampleBits;
        m_info.inputRange = s1.inputRange;
        m_info.resolution = s1.resolution;
        m_templateOffset.store(templateOffset);
        break;
    default:
        break;
    }

    if (!m_data)
        return false;
    PutVoltRange();
    m_data->put_ImpedCoupling(m_info.impedCoupling);
    m_data->put_DateTime(m_info.captureDosTime);
    m_data->put_TrigConfig(m_info.trigConfig);
    m_data->put_Records(static_cast<int32_t>(std::min<uint32_t>(m_info.recordCount, INT32_MAX)));
    m_data->put_Resolution(m_info.resolution);
    m_data->put_SampleBits(m_info.sampleBits);
    m_data->put_Scale(m_info.scale);
    m_data->put_MultiSampleCount(static_cast<int16_t>(m_info.multiSampleCount));
    return true;
}

void ZTMathBuffer::PutVoltRange()
{
    m_data->put_Min(-double(m_info.inputRange) / 2000.0);
    m_data->put_Max(double(m_info.inputRange) / 2000.0);
}

void ZTMathBuffer::EmptyResult()
{
    m_empty = true;
    m_info.samplesPerRecord = 0;
    m_info.recordCount = 1;
    m_info.sampleData = nullptr;
    if (m_data) {
        m_data->put_Records(1);
        m_data->put_Size(0);
    }
}

bool ZTMathBuffer::CheckSources()
{
    const int op = m_opcode.load();
    if (m_empty || !m_data) {
        EmptyResult();
        return false;
    }
    for (const Side* side : {&m_side2, &m_side1}) {
        if (!side->info.sampleData || side->info.recordCount == 0) {
            EmptyResult();
            return false;
        }
    }

    int64_t size = 0;
    if (op <= kDivide) {
        double start[2] = {}, finish[2] = {};
        int64_t period[2] = {};
        Side* sides[2] = {&m_side1, &m_side2};
        for (int k = 0; k < 2; ++k) {
            IVornBuffer* data = DataObjectOf(sides[k]->buffer);
            int64_t samples = 0;
            if (data) {
                data->get_Start(&start[k]);
                data->get_Finish(&finish[k]);
                data->get_Size(&samples);
            }
            if (samples <= 0 || sides[k]->info.samplesPerRecord <= 0) {
                EmptyResult();
                return false;
            }
            period[k] = RoundToInt64((finish[k] - start[k]) * 1e12) / samples;
            if (period[k] <= 0) {
                EmptyResult();
                return false;
            }
            sides[k]->period = period[k];
        }
        const double from = std::max(start[0], start[1]);
        const double to = std::min(finish[0], finish[1]);
        if (!(from < to)) {
            EmptyResult();
            return false;
        }
        const int64_t interval = std::max(period[0], period[1]);
        const double step = double(interval) * 1e-12;
        m_data->put_Start(from);
        m_data->put_Finish(to);
        size = std::max<int64_t>(static_cast<int64_t>((to - from) / step + 0.5), 0);
        m_info.sampleInterval = interval;
        m_info.triggerIndex = -static_cast<int64_t>(from / step);
        m_startSeconds = from;
    } else {
        m_side1.period = m_side1.info.sampleInterval;
        if ((op == kDerivative || op == kIntegral) && m_side1.period <= 0) {
            EmptyResult();
            return false;
        }
        const int64_t length = m_sourceLength.load();
        size = op == kDerivative ? std::max<int64_t>(length - 6, 0) : length;
        m_info.triggerIndex = m_side1.info.triggerIndex - (op == kDerivative ? 3 : 0);
    }

    std::intptr_t base = 0;
    if (FAILED(m_data->put_Size(size)) || FAILED(m_data->get_BaseData(&base)) || (!base && size > 0)) {
        EmptyResult();
        return false;
    }
    m_info.samplesPerRecord = size;
    m_info.sampleData = reinterpret_cast<void*>(base);
    return true;
}

bool ZTMathBuffer::RunOperation()
{
    bool ok = false;
    if (m_operation) {
        // Without a class mutex (it could not be opened) the operations run unserialised rather
        // than never.
        const bool serialised = HasClassMutex();
        if (!serialised || LockClassMutex()) {
            if (LockSourceShared(m_side1.buffer, nullptr)) {
                if (LockSourceShared(m_side2.buffer, nullptr)) {
                    ok = (this->*m_operation)();
                    m_side2.buffer->Unlock(kLockShared);
                }
                m_side1.buffer->Unlock(kLockShared);
            }
            if (serialised)
                UnlockClassMutex();
        }
    }
    // A result that was set up but not computed must not be read as one.
    if (!ok)
        EmptyResult();
    return ok;
}

// ---- operations --------------------------------------------------------------------------------

bool ZTMathBuffer::Combine()
{
    const int op = m_opcode.load();
    const Scaler s1(m_side1.info, false);
    const Scaler s2(m_side2.info, false);
    const Coder coder(m_info.resolution, m_info.inputRange);
    const int32_t resR = m_info.resolution;
    const auto* d1 = static_cast<const int32_t*>(m_side1.info.sampleData);
    const auto* d2 = static_cast<const int32_t*>(m_side2.info.sampleData);
    auto* out = static_cast<int32_t*>(m_info.sampleData);
    const int64_t size = m_info.samplesPerRecord;
    const int64_t size1 = m_side1.info.samplesPerRecord;
    const int64_t size2 = m_side2.info.samplesPerRecord;
    const int64_t t0 = RoundToInt64(m_startSeconds * 1e12);
    const int64_t interval = m_info.sampleInterval;
    const IndexPlan p1(t0, interval, m_side1.info.triggerIndex, m_side1.period, size1, size);
    const IndexPlan p2(t0, interval, m_side2.info.triggerIndex, m_side2.period, size2, size);

    // Values of fast sources stay below 2^62: their sum and difference need no saturation, and
    // within the coder's limit no check either.
    const bool fast = s1.fast() && s2.fast();
    const int64_t limit = coder.limit();
    const bool unchecked = fast && s1.FastBound() <= limit && s2.FastBound() <= limit - s1.FastBound();
    TableSum tables;
    const bool tabled = (op == kAdd || op == kSubtract) && size * int64_t(m_info.recordCount) >= CodeTable::kWorthwhile &&
                        tables.Build(s1, s2, coder, op == kSubtract);
    const SmallDivisor tableDivisor(static_cast<uint32_t>(tables.divisor));
    // Products and quotients of the values of a board's codes (16 bits, values of 31) fit 64 bits:
    // they are read from the sources' code tables and divided by multiplication, the same truncated
    // quotients as the general step gives. Codes beyond the tables take that step.
    CodeTable values1, values2;
    const bool scaled = (op == kMultiply || op == kDivide) &&
                        size * int64_t(m_info.recordCount) >= CodeTable::kWorthwhile && values1.Build(s1, 1) &&
                        values2.Build(s2, 1);
    // Within the coder's limit every code needs no check: |v1 v2| / 10^6, or |v1| 10^6 / 1.
    const int64_t largest1 = scaled ? values1.largest() : 0, largest2 = scaled ? values2.largest() : 0;
    const int64_t largestQuotient = op == kMultiply ? largest1 * largest2 / kMicro : largest1 * kMicro;
    const bool uncheckedScaled = scaled && largestQuotient <= coder.limit();
    // Four at a time in vector registers where every quantity stays below 2^50 (whole numbers that
    // doubles hold exactly): the same truncated quotients again.
    const i128 kExact = i128(1) << 50;
    const bool vectorPart = scaled && zt_math::VectorKernels() && resR > 0 && coder.divisor() > 0 &&
                            coder.divisor() < kExact;
    const bool vectorProduct = vectorPart && op == kMultiply &&
                               i128(values1.largest()) * values2.largest() < kExact &&
                               (i128(values1.largest()) * values2.largest() / kMicro + 1) * resR < kExact;
    const bool vectorQuotient = vectorPart && op == kDivide && i128(values1.largest()) * kMicro < kExact;

    for (uint32_t r = 0; r < m_info.recordCount; ++r) {
        const int32_t* a = d1 + int64_t(r) * size1;
        const int32_t* b = d2 + int64_t(r) * size2;
        int32_t* o = out + int64_t(r) * size;
        if (tabled) {
            const auto general = [&](int32_t c1, int32_t c2) {
                return coder.Code(op == kAdd ? SaturatingAdd(s1.Value(c1), s2.Value(c2))
                                             : SaturatingSub(s1.Value(c1), s2.Value(c2)));
            };
            // Copies: constants the stores to the result cannot be taken to change.
            const auto sum = [v1 = tables.t1.ByCode(), v2 = tables.t2.ByCode(), tableDivisor,
                              &general](int32_t c1, int32_t c2) {
                if (CodeTable::Covers(c1) & CodeTable::Covers(c2)) [[likely]]
                    return tableDivisor.Divide(v1[c1] + v2[c2]);
                return general(c1, c2);
            };
            // One by one rather than four at a time by gathers in vector registers: on processors
            // whose gathers are slow (AMD's) the vector run took twice as long as this.
            CombineRecord(p1, p2, a, b, o, size, sum);
            continue;
        }
        switch (op) {
        case kAdd:
            if (unchecked) {
                // Copies: constants the stores to the result cannot be taken to change.
                CombineRecord(p1, p2, a, b, o, size, [s1, s2, coder](int32_t c1, int32_t c2) {
                    return coder.UncheckedCode(s1.FastValue(c1) + s2.FastValue(c2));
                });
                break;
            }
            if (fast) {
                CombineRecord(p1, p2, a, b, o, size, [&](int32_t c1, int32_t c2) {
                    return coder.Code(s1.FastValue(c1) + s2.FastValue(c2));
                });
                break;
            }
            CombineRecord(p1, p2, a, b, o, size, [&](int32_t c1, int32_t c2) {
                return coder.Code(SaturatingAdd(s1.Value(c1), s2.Value(c2)));
            });
            break;
        case kSubtract:
            if (fast) {
                CombineRecord(p1, p2, a, b, o, size, [&](int32_t c1, int32_t c2) {
                    return coder.Code(s1.FastValue(c1) - s2.FastValue(c2));
                });
                break;
            }
            CombineRecord(p1, p2, a, b, o, size, [&](int32_t c1, int32_t c2) {
                return coder.Code(SaturatingSub(s1.Value(c1), s2.Value(c2)));
            });
            break;
        case kMultiply:
            if (scaled) {
                const auto general = [&](int32_t c1, int32_t c2) {
                    return coder.Code(Saturate64(i128(s1.Value(c1)) * s2.Value(c2) / -kMicro));
                };
                // Copies: constants the stores to the result cannot be taken to change.
                const auto product = [v1 = values1.ByCode(), v2 = values2.ByCode(), coder, uncheckedScaled,
                                      &general](int32_t c1, int32_t c2) {
                    if (CodeTable::Covers(c1) & CodeTable::Covers(c2)) [[likely]] {
                        const int64_t q = int64_t(v1[c1]) * v2[c2] / -kMicro;
                        return uncheckedScaled ? coder.UncheckedCode(q) : coder.Code(q);
                    }
                    return general(c1, c2);
                };
                TabledRecord(p1, p2, a, b, o, size, vectorProduct ? zt_math::ProductRun : nullptr, values1, values2,
                             resR, coder.divisor(), product);
                break;
            }
            CombineRecord(p1, p2, a, b, o, size, [&](int32_t c1, int32_t c2) {
                return coder.Code(Saturate64(i128(s1.Value(c1)) * s2.Value(c2) / -kMicro));
            });
            break;
        case kDivide: {
            const auto general = [&](int32_t c1, int32_t c2) {
                const int64_t v1 = s1.Value(c1);
                const int64_t v2 = s2.Value(c2);
                if (v2 == 0)
                    return v1 > 0 ? resR : (v1 < 0 ? -resR : 0);
                return coder.Code(Saturate64(i128(v1) * -kMicro / v2));
            };
            if (scaled) {
                // A 64-bit division: the dividend is below 2^52.
                const auto quotient = [v1 = values1.ByCode(), v2 = values2.ByCode(), coder, resR, uncheckedScaled,
                                       &general](int32_t c1, int32_t c2) {
                    if (CodeTable::Covers(c1) & CodeTable::Covers(c2)) [[likely]] {
                        const int64_t x = v1[c1], y = v2[c2];
                        if (y == 0)
                            return x > 0 ? resR : (x < 0 ? -resR : 0);
                        const int64_t q = x * -kMicro / y;
                        return uncheckedScaled ? coder.UncheckedCode(q) : coder.Code(q);
                    }
                    return general(c1, c2);
                };
                TabledRecord(p1, p2, a, b, o, size, vectorQuotient ? zt_math::QuotientRun : nullptr, values1,
                             values2, resR, coder.divisor(), quotient);
                break;
            }
            CombineRecord(p1, p2, a, b, o, size, general);
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

bool ZTMathBuffer::Derivative()
{
    const Scaler s1(m_side1.info, true);
    const Coder coder(m_info.resolution, m_info.inputRange);
    const auto* d1 = static_cast<const int32_t*>(m_side1.info.sampleData);
    auto* out = static_cast<int32_t*>(m_info.sampleData);
    const int64_t size = m_info.samplesPerRecord;
    const int64_t size1 = m_side1.info.samplesPerRecord;
    // Least squares over x = 0..5: S_x = 15, 6 S_xx - S_x^2 = 105; one division per sample keeps
    // the slope exact to the last microvolt per microsecond.
    const i128 divisor = i128(105) * m_side1.period;
    // The slope of the six samples from w on, as the rule states it.
    const auto generalSlope = [&](const int32_t* w) {
        i128 sy = 0, sxy = 0;
        for (int x = 0; x < 6; ++x) {
            const int64_t v = s1.Value(w[x]);
            sy += v;
            sxy += i128(x) * v;
        }
        return coder.Code(Saturate64((6 * sxy - 15 * sy) * kMicro / divisor));
    };
    // A board's codes (16 bits) read their values from a code table, below 2^31. Then 6 S_xy - 15 S_y,
    // kept up to date sample by sample, is at most 54 times the largest value, which times a
    // million fits 64 bits: the division goes by multiplication. Codes beyond the table take the
    // general step, sample by sample.
    CodeTable values;
    const bool tabled = size * int64_t(m_info.recordCount) >= CodeTable::kWorthwhile && divisor < (i128(1) << 63) &&
                        values.Build(s1, 1) && i128(values.largest()) * 54 * kMicro < (i128(1) << 63);
    const InvariantDivisor slopeDivisor(tabled ? static_cast<uint64_t>(divisor) : 1);
    const bool unchecked = tabled && values.largest() * 54 * kMicro / static_cast<int64_t>(divisor) <= coder.limit();
    const int32_t* byCode = tabled ? values.ByCode() : nullptr;
    const int32_t resR = m_info.resolution;
    const i128 kExact = i128(1) << 50;
    const bool vectorSlope = tabled && zt_math::VectorKernels() && resR > 0 && coder.divisor() > 0 &&
                             coder.divisor() < kExact && divisor < kExact &&
                             i128(values.largest()) * 54 * kMicro < kExact &&
                             (i128(values.largest()) * 54 * kMicro / divisor + 1) * resR < kExact;
    for (uint32_t r = 0; r < m_info.recordCount; ++r) {
        const int32_t* a = d1 + int64_t(r) * size1;
        int32_t* o = out + int64_t(r) * size;
        if (!tabled) {
            for (int64_t n = 0; n < size; ++n)
                o[n] = generalSlope(a + n);
            continue;
        }
        // Windows whose codes all lie in the table run on with S_y and S_xy, the others by the
        // rule; in pieces on a few threads.
        ZTInPieces(size, [&](int64_t from, int64_t to) {
            for (int64_t n = from; n < to;) {
                bool covered = true;
                for (int x = 0; x < 6; ++x)
                    covered = covered && CodeTable::Covers(a[n + x]);
                if (!covered) {
                    o[n] = generalSlope(a + n);
                    ++n;
                    continue;
                }
                if (vectorSlope) {
                    // Four windows at a time where the vector registers take them; the window they
                    // stop at by the running sums.
                    const int64_t k = zt_math::SlopeRun(a, o, n, to, byCode, static_cast<int64_t>(divisor), resR,
                                                        coder.divisor());
                    if (k > n) {
                        n = k;
                        continue;
                    }
                }
                n = SlopeRun(a, o, n, vectorSlope ? std::min(n + 1, to) : to, byCode, slopeDivisor, coder, unchecked);
            }
        });
    }
    PutVoltRange();
    m_data->put_Scale(1.0);
    return true;
}

bool ZTMathBuffer::Integral()
{
    PutVoltRange();
    m_data->put_Scale(1.0);
    const Scaler s1(m_side1.info, true);
    const auto* d1 = static_cast<const int32_t*>(m_side1.info.sampleData);
    auto* out = static_cast<int32_t*>(m_info.sampleData);
    const int64_t size = m_info.samplesPerRecord;
    const int64_t size1 = m_side1.info.samplesPerRecord;
    const int64_t period = m_side1.period;
    const int32_t resR = m_info.resolution;
    // The sum stays in microvolt-picoseconds; microvolt-microseconds only when a code is formed.
    const i128 perCode = i128(m_info.inputRange) * 500 * kMicro;
    const i128 sumLimit = i128(1) << 125;
    // A board's codes (16 bits) read their values from a code table, below 2^31. The code of a
    // running sum s is trunc(s res / perCode) whichever way the rule reaches it (res >= 1), which is
    // trunc(s num / den) for the fraction in lowest terms: a record whose running sums times num all
    // fit 62 bits is summed as s num in 64 bits, one division by multiplication a sample. Other
    // records, and a record from its first code beyond the table on, take the rule's steps.
    CodeTable values;
    const int64_t common = resR > 0 && perCode > 0 && perCode < (i128(1) << 62)
                               ? std::gcd(int64_t(resR), static_cast<int64_t>(perCode))
                               : 1;
    const int64_t num = resR > 0 ? resR / common : 0;
    const i128 den = perCode / common;
    const bool tabled = size * int64_t(m_info.recordCount) >= CodeTable::kWorthwhile && resR > 0 && den > 1 &&
                        den < (i128(1) << 62) && values.Build(s1, 1) &&
                        i128(values.largest()) * period * num * size < (i128(1) << 62);
    const InvariantDivisor codeDivisor(tabled ? static_cast<uint64_t>(den) : 1);
    const int64_t step = tabled ? period * num : 0;
    const bool vectorSum = tabled && zt_math::VectorKernels() && den < (i128(1) << 50) &&
                           i128(values.largest()) * step < (i128(1) << 50);
    const int32_t* byCode = tabled ? values.ByCode() : nullptr;
    for (uint32_t r = 0; r < m_info.recordCount; ++r) {
        const int32_t* a = d1 + int64_t(r) * size1;
        int32_t* o = out + int64_t(r) * size;
        i128 sum = 0;
        int64_t n = 0;
        if (tabled) {
            // In pieces on a few threads: each piece's share of the sum first, then its codes from
            // the shares of the pieces before it, as soon as they are known, when all of them and
            // its own lie in the table.
            const int64_t pieces = ZTPiecesOf(size);
            std::vector<int64_t> shares(static_cast<size_t>(pieces));
            std::vector<char> coveredPiece(static_cast<size_t>(pieces));
            std::vector<std::atomic<bool>> known(static_cast<size_t>(pieces));
            ZTInNumberedPieces(size, [&](int64_t piece, int64_t from, int64_t to) {
                // The values first (eight at a time where the vector registers take them), times
                // the step once: their sum times the step stays below 2^62 as the whole record's.
                int64_t values = 0;
                int64_t k = zt_math::ValueSumRun(a, from, to, byCode, values);
                bool all = true;
                for (; k < to && all; ++k) {
                    all = CodeTable::Covers(a[k]);
                    values += all ? byCode[a[k]] : 0;
                }
                const auto at = static_cast<size_t>(piece);
                shares[at] = values * step;
                coveredPiece[at] = all;
                known[at].store(true, std::memory_order_release);
                known[at].notify_all();
                int64_t before = 0;
                for (size_t j = 0; j < at; ++j) {
                    known[j].wait(false, std::memory_order_acquire);
                    before += shares[j];
                    all = all && coveredPiece[j];
                }
                if (!all)
                    return;
                // In vector registers while the sum stays exact in doubles, then one by one.
                k = vectorSum ? zt_math::SumRun(a, o, from, to, byCode, step, static_cast<int64_t>(den), before)
                              : from;
                SumRun(a, o, k, to, byCode, step, codeDivisor, before);
            });
            if (std::all_of(coveredPiece.begin(), coveredPiece.end(), [](char c) { return c != 0; }))
                continue;
            // Up to the first code beyond the table, then the rule from the sum so far.
            int64_t t = 0;
            n = SumRun(a, o, 0, size, byCode, step, codeDivisor, t);
            sum = i128(t) / num;
        }
        // From the first code beyond the table on (or from the start), the rule's own steps.
        i128 wide = sum;
        for (; n < size; ++n) {
            wide += i128(s1.Value(a[n])) * period;
            wide = std::clamp(wide, -sumLimit, sumLimit);
            // Beyond the code range the clamp decides; below it the product fits 128 bits.
            const i128 whole = wide / perCode;
            i128 code;
            if (whole > kCodeLimit || whole < -kCodeLimit)
                code = whole;
            else
                code = wide * resR / perCode;
            o[n] = ClampCode(code);
        }
    }
    return true;
}

bool ZTMathBuffer::Correlation()
{
    m_info.inputRange = kResultRange;
    m_data->put_Min(-1.0);
    m_data->put_Max(1.0);
    m_data->put_Scale(1.0);
    const int64_t length = m_sourceLength.load();
    const int64_t L = m_templateLength.load();
    if (length == 0 || L == 0)
        return true;
    const int64_t offset = m_templateOffset.load();
    const Scaler s1(m_side1.info, true);
    const Scaler s2(m_side2.info, true);
    const Coder coder(m_info.resolution, m_info.inputRange);
    const auto* d1 = static_cast<const int32_t*>(m_side1.info.sampleData);
    const auto* d2 = static_cast<const int32_t*>(m_side2.info.sampleData);
    auto* out = static_cast<int32_t*>(m_info.sampleData);
    const int64_t size = m_info.samplesPerRecord;
    const int64_t size1 = m_side1.info.samplesPerRecord;

    std::vector<int64_t> y(static_cast<size_t>(L), 0);
    for (int64_t p = 0; p < L; ++p)
        y[size_t(p)] = s2.Value(d2[p]);
    const int64_t maxY = MaxMagnitude(y);

    std::vector<int64_t> x(static_cast<size_t>(length + 2 * L), 0);
    for (uint32_t r = 0; r < m_info.recordCount; ++r) {
        const int32_t* a = d1 + int64_t(r) * size1;
        for (int64_t i = 0; i < length; ++i)
            x[size_t(L + i)] = s1.Value(a[i]);
        const int64_t maxAbs = std::max(MaxMagnitude(x), maxY);
        int32_t* o = out + int64_t(r) * size;
        // Below 2^26 (L at most 1024) every sum of squares and products fits 63 bits; below
        // 2^53 the sums fit 128 bits with room for the numerators.
        if (maxAbs < (int64_t(1) << 26))
            CorrelateRecord<int64_t>(x, y, size, offset, coder, o);
        else if (maxAbs < (int64_t(1) << 53))
            CorrelateRecord<i128>(x, y, size, offset, coder, o);
        else
            CorrelateRecord<long double>(x, y, size, offset, coder, o);
    }
    return true;
}

bool ZTMathBuffer::Convolution()
{
    PutVoltRange();
    m_data->put_Scale(1.0);
    const int64_t length = m_sourceLength.load();
    const int64_t L = m_templateLength.load();
    if (length == 0 || L == 0)
        return true;
    const int64_t offset = m_templateOffset.load();
    const auto* d1 = static_cast<const int32_t*>(m_side1.info.sampleData);
    const auto* d2 = static_cast<const int32_t*>(m_side2.info.sampleData);
    auto* out = static_cast<int32_t*>(m_info.sampleData);
    const int64_t size = m_info.samplesPerRecord;
    const int64_t size1 = m_side1.info.samplesPerRecord;
    const int32_t res2 = m_side2.info.resolution;
    const bool negate = (m_side1.info.invert != 0) != (m_side2.info.invert != 0);

    std::vector<int64_t> reversed(static_cast<size_t>(L));
    for (int64_t l = 0; l < L; ++l)
        reversed[size_t(l)] = d2[L - 1 - l];
    const int64_t maxT = MaxMagnitude(reversed);

    std::vector<int64_t> c(static_cast<size_t>(length + 2 * L), 0);
    for (uint32_t r = 0; r < m_info.recordCount; ++r) {
        const int32_t* a = d1 + int64_t(r) * size1;
        for (int64_t i = 0; i < length; ++i)
            c[size_t(L + i)] = a[i];
        const int64_t maxC = MaxMagnitude(c);
        int32_t* o = out + int64_t(r) * size;
        // Codes of up to 31 bits make products of 62 bits; a sum of L of them may need more.
        if (i128(maxC) * maxT * L < (i128(1) << 63))
            ConvolveRecord<int64_t>(c, reversed, size, offset, res2, negate, o);
        else
            ConvolveRecord<i128>(c, reversed, size, offset, res2, negate, o);
    }
    return true;
}
