// The math buffer over scripted sources: result codes of every operation against hand-computed
// ones, the common time axis of two sources, the sliding operations, the empty result of sources
// that cannot be combined or would divide by zero, and the worker's recompute rules.
#include "derived_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <future>
#include <algorithm>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/ZTMathBuffer.h"
#include "vornconv.h"

using namespace derived_test;
using zt::win::INFINITE;

namespace {

// What a scripted source holds: all records one after another, its time axis from the trigger.
struct Src {
    std::vector<int32_t> codes;
    uint32_t records = 1;
    uint32_t range = 2000; // mV
    int32_t res = 32768;
    int32_t dc = 0; // mV
    uint32_t invert = 0;
    int64_t period = 1000; // ps
    int64_t trig = 0;
    double scale = 1.0;
    int32_t bits = 16;
    bool data = true;
};

void Load(TestSource& s, const Src& d)
{
    ASSERT_TRUE(s.Lock(IDirectVornBuffer::kLockExclusive, INFINITE));
    IVornBuffer* data = s.GetDataObject();
    const int64_t size = static_cast<int64_t>(d.codes.size()) / d.records;
    data->put_Records(static_cast<int32_t>(d.records));
    data->put_Size(size);
    std::intptr_t base = 0;
    data->get_BaseData(&base);
    if (base && !d.codes.empty())
        std::memcpy(reinterpret_cast<void*>(base), d.codes.data(), d.codes.size() * sizeof(int32_t));
    const double start = -double(d.trig) * double(d.period) * 1e-12;
    data->put_Start(start);
    data->put_Finish(start + double(size) * double(d.period) * 1e-12);
    ZTBufferInfo& info = s.info();
    info.sampleData = d.data ? reinterpret_cast<void*>(base) : nullptr;
    info.samplesPerRecord = size;
    info.recordCount = d.records;
    info.inputRange = d.range;
    info.resolution = d.res;
    info.dcOffset = d.dc;
    info.invert = d.invert;
    info.sampleInterval = d.period;
    info.triggerIndex = d.trig;
    info.scale = d.scale;
    info.sampleBits = d.bits;
    info.bytesPerSample = 4;
    s.Unlock(IDirectVornBuffer::kLockExclusive);
}

// A math buffer that reports to a recording link from its first cycle on: each "waiting" post
// marks the worker idle, each save a published result.
class LinkedMath : public ZTMathBuffer {
public:
    LinkedMath(IZTChannelLink* link, std::shared_ptr<IDirectVornBuffer> a, std::shared_ptr<IDirectVornBuffer> b,
               int opcode)
        : ZTMathBuffer(std::move(a), std::move(b), opcode)
    {
        SetChannelLink(link);
    }
    using ZTMathBuffer::SwapSources;
};

struct Result {
    ZTBufferInfo info;
    std::vector<int32_t> codes;
    int64_t size = -1;
    int32_t records = -1;
    int32_t dataId = 0;
    double start = 0, finish = 0, min = 0, max = 0, scale = 0;
    int32_t resolution = 0, polarity = -1;
};

Result Read(ZTMathBuffer& m)
{
    Result r;
    if (!m.LockAndGetInfo(&r.info, IDirectVornBuffer::kLockShared, 1000)) {
        ADD_FAILURE() << "the result stays locked";
        return r;
    }
    if (r.info.sampleData)
        r.codes.assign(static_cast<const int32_t*>(r.info.sampleData),
                       static_cast<const int32_t*>(r.info.sampleData) + r.info.samplesPerRecord * r.info.recordCount);
    IVornBuffer* d = m.GetDataObject();
    d->get_Size(&r.size);
    d->get_Records(&r.records);
    d->get_DataID(&r.dataId);
    d->get_Start(&r.start);
    d->get_Finish(&r.finish);
    d->get_Min(&r.min);
    d->get_Max(&r.max);
    d->get_Scale(&r.scale);
    d->get_Resolution(&r.resolution);
    d->get_Polarity(&r.polarity);
    m.Unlock(IDirectVornBuffer::kLockShared);
    return r;
}

struct Rig {
    RecordingLink link;
    std::shared_ptr<TestSource> a = IDirectVornBuffer::Create<TestSource>();
    std::shared_ptr<TestSource> b = IDirectVornBuffer::Create<TestSource>();
    std::shared_ptr<LinkedMath> math;
    int64_t sequence = 0;

    ~Rig()
    {
        if (math)
            math->StopThread();
    }
    // The buffer over a (and b when two) after its first cycles, started at once instead of at
    // the first request so that the link sees every cycle.
    void Start(int opcode, bool two = true)
    {
        math = IDirectVornBuffer::Create<LinkedMath>(&link, a, two ? b : nullptr, opcode);
        ASSERT_TRUE(math->StartWorker());
        ASSERT_TRUE(link.waitIdle(2));
    }
    // Requests the next sequence and waits until the worker is idle again.
    bool Drive()
    {
        const int idle = link.waiting.load();
        return waitSet(math->Request(++sequence), kEventually) && link.waitIdle(idle + 1);
    }
    Result Run(int opcode, const Src& s1, const Src* s2)
    {
        Load(*a, s1);
        if (s2)
            Load(*b, *s2);
        Start(opcode, s2 != nullptr);
        return Read(*math);
    }
};

std::vector<int32_t> Constant(int64_t n, int32_t code) { return std::vector<int32_t>(size_t(n), code); }

std::vector<int32_t> Ramp(int64_t n, int32_t from = 0)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// ---- value table -------------------------------------------------------------------------------

struct ValueRow {
    const char* name;
    int opcode;
    Src s1, s2;
    std::vector<int32_t> want;
    uint32_t range;
    int32_t resolution;
    double scale;
};

Src Codes(std::vector<int32_t> codes, uint32_t range = 2000, int32_t res = 32768, int32_t dc = 0, double scale = 1.0)
{
    Src s;
    s.codes = std::move(codes);
    s.range = range;
    s.res = res;
    s.dc = dc;
    s.scale = scale;
    return s;
}

Src Inverted(Src s)
{
    s.invert = 1;
    return s;
}

TEST(MathValues, TableOfHandComputedCodes)
{
    // V = c * range * 500 / res - dc * 1000 (microvolts, falling as the value rises);
    // code(v) = v * resR / (rangeR * 500).
    const ValueRow rows[] = {
        // m = 1000, u = 500: range 3000, resolution min(32768, 8192); V1 = 500000, V2 = -250000.
        {"add over different ranges", 1, Codes({16384, 0}, 2000, 32768, 0, 1.0),
         Codes({-4096, 4096}, 1000, 8192, 0, 4.0), {1365, 1365}, 3000, 8192, 2.0},
        {"subtract over different ranges", 2, Codes({16384, 0}, 2000, 32768, 0, 1.0),
         Codes({-4096, 4096}, 1000, 8192, 0, 4.0), {4096, -1365}, 3000, 8192, 2.0},
        // +0.5 V times +0.5 V: V = -500000 each, product / -1e6 = -250000; range 1000*1000*2/1000.
        {"product of two positive values", 3, Codes({-16384, 16384}, 2000, 32768, 0, 2.0),
         Codes({-16384, -16384}, 2000, 32768, 0, 3.0), {-8192, 8192}, 2000, 32768, 6.0},
        // -500000 * -1e6 / -250000 = -2000000.
        {"quotient of two positive values", 4, Codes({-16384}), Codes({-8192}), {-65536}, 2000, 32768, 1.0},
        {"division by a zero value", 4, Codes({100, -100, 0}), Codes({0, 0, 0}), {32768, -32768, 0}, 2000, 32768,
         1.0},
        // V = 2e12 each: the product and the quotient leave the code range on either side.
        {"clamped product", 3, Codes({2000000, -2000000}, 2000, 1), Codes({2000000, 2000000}, 2000, 1),
         {-2147483647, 2147483647}, 2000, 32768, 1.0},
        {"clamped quotient", 4, Codes({2000000}, 2000, 1), Codes({-1}, 2000, 1000000), {2147483647}, 2000, 32768, 1.0},
        // V1 = 500000 + 200000, V2 = -500000 - 300000; m = 1000 + 200, u = 2000 + 300. The sum
        // reads an inverted source as it is.
        {"offsets in millivolts and an inverted source", 1, Inverted(Codes({16384}, 2000, 32768, -200)),
         Codes({-8192}, 4000, 32768, 300), {-936}, 7000, 32768, 1.0},
    };
    for (const ValueRow& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        const Result r = rig.Run(row.opcode, row.s1, &row.s2);
        EXPECT_EQ(r.codes, row.want);
        EXPECT_EQ(r.info.inputRange, row.range);
        EXPECT_EQ(r.info.resolution, row.resolution);
        EXPECT_EQ(r.resolution, row.resolution);
        EXPECT_DOUBLE_EQ(r.scale, row.scale);
        EXPECT_DOUBLE_EQ(r.max, row.range / 2000.0);
        EXPECT_DOUBLE_EQ(r.min, -(row.range / 2000.0));
    }
}

TEST(MathValues, AnOffsetSourceAddedToZeroKeepsItsValues)
{
    // 1000 mV around +100 mV: the sum reads the source's own volts back through the data object.
    const std::vector<int32_t> codes = {-32768, -20000, -1, 0, 1, 12345, 32767};
    Rig rig;
    const Src s1 = Codes(codes, 1000, 32768, 100);
    const Src s2 = Codes(Constant(int64_t(codes.size()), 0), 2000, 32768, 0);
    const Result r = rig.Run(1, s1, &s2);
    ASSERT_EQ(r.codes.size(), codes.size());
    EXPECT_EQ(r.info.inputRange, 2u * 600u + 2u * 1000u);
    // One result code, and the microvolt to which the source's value is truncated.
    const double oneCode = (r.max - r.min) / (2.0 * r.resolution) + 1e-6;
    for (size_t i = 0; i < codes.size(); ++i) {
        const double source = zt::datrell::codeToValue(codes[i], 0.1 - 0.5, 0.1 + 0.5, 32768, 1);
        const double result = zt::datrell::codeToValue(r.codes[i], r.min, r.max, r.resolution, r.polarity);
        EXPECT_NEAR(result, source, oneCode) << "code " << codes[i];
    }
}


int64_t RefValue(int32_t c, const Src& s)
{
    return static_cast<int64_t>(__int128(c) * (int64_t(s.range) * 500) / s.res) - int64_t(s.dc) * 1000;
}

int32_t RefCode(int64_t v, int32_t resR, uint32_t rangeR)
{
    const __int128 q = __int128(v) * resR / (int64_t(rangeR) * 500);
    return static_cast<int32_t>(std::clamp<__int128>(q, -2147483647, 2147483647));
}

// The scaled value of a code by the rule, with the operations' own sign: derivative and integral
// read an inverted source negated.
int64_t RuleValue(int32_t c, const Src& s, bool signedByInvert)
{
    __int128 k = __int128(s.range) * 500;
    if (signedByInvert && s.invert)
        k = -k;
    const __int128 sub = (k > 0 ? 1 : k < 0 ? -1 : 0) * __int128(s.dc) * 1000;
    const __int128 v = __int128(c) * k / s.res - sub;
    return static_cast<int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
}

int64_t Saturated(__int128 v) { return static_cast<int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX)); }

// The records of a long value test: long enough for the per-code shortcuts, or deep enough to be
// worked out in pieces on several threads; the first so many of the test's setups run on them.
struct Shape {
    int64_t n; // samples per record
    uint32_t records;
    size_t setups;
    bool board = false; // codes of 16 bits alone
};

TEST(MathValues, LongSumsAndDifferencesMatchTheExactFormulaForEveryCode)
{
    // Long enough for the buffer's per-code shortcuts, and records deep enough to be worked out in
    // pieces on several threads. Codes over the whole of 16 bits, at both ends of it and just
    // beyond, and some anywhere in 32 bits, go the long way.
    const int32_t edges[] = {-32768, 32767, 32768, -32769, 0, INT32_MIN, INT32_MAX};
    const auto codes = [&edges](int64_t n, uint32_t x, int every) {
        std::vector<int32_t> c(static_cast<size_t>(n));
        for (size_t i = 0; i < c.size(); ++i) {
            x = x * 1103515245u + 12345u;
            if (i % 89 == 0)
                c[i] = edges[(i / 89) % std::size(edges)];
            else
                c[i] = i % every == 0 ? static_cast<int32_t>(x ^ 0x80000000u) : static_cast<int32_t>(x >> 16) - 32768;
        }
        return c;
    };
    struct Setup {
        uint32_t range1;
        int32_t res1, dc1;
        uint32_t range2;
        int32_t res2, dc2;
    } setups[] = {
        {2000, 32768, 0, 1000, 8192, 0},
        {2000, -32768, 100, 4000, 32767, -100},
        // Values beyond 64 bits: saturated values, sums and differences, and a result range held
        // to 32 bits.
        {4000000000u, 1, -3000, 4000000000u, -1, 2000000},
        {10000, 32768, -2500, 50, 2048, 7},
        {4000000, 3, 0, 20000, 1, 5000},
    };
    const Shape shapes[] = {{int64_t(1) << 17, 1, std::size(setups)}, {(int64_t(2) << 20) + 7, 2, 3}};
    for (const auto& shape : shapes) {
        const std::vector<int32_t> c1 = codes(shape.n * shape.records, 7, 101),
                                   c2 = codes(shape.n * shape.records, 8, 97);
        for (int opcode : {1, 2})
            for (size_t k = 0; k < shape.setups; ++k) {
                const Setup& u = setups[k];
                SCOPED_TRACE("opcode " + std::to_string(opcode) + ", ranges " + std::to_string(u.range1) + " and " +
                             std::to_string(u.range2) + ", " + std::to_string(shape.n) + " samples");
                Src s1 = Codes(c1, u.range1, u.res1, u.dc1);
                Src s2 = Codes(c2, u.range2, u.res2, u.dc2);
                s1.records = s2.records = shape.records;
                Rig rig;
                const Result r = rig.Run(opcode, s1, &s2);
                ASSERT_EQ(r.size, shape.n);
                ASSERT_EQ(r.codes.size(), c1.size());
                const int64_t m = u.range1 / 2 + std::abs(u.dc1), w = u.range2 / 2 + std::abs(u.dc2);
                const uint32_t rangeR = static_cast<uint32_t>(std::min<int64_t>(2 * m + 2 * w, UINT32_MAX));
                const int32_t resR = std::min(std::abs(u.res1), std::abs(u.res2));
                EXPECT_EQ(r.info.inputRange, rangeR);
                int wrong = 0;
                for (size_t i = 0; i < c1.size(); ++i) {
                    const int64_t v1 = RuleValue(c1[i], s1, false), v2 = RuleValue(c2[i], s2, false);
                    const int32_t want =
                        RefCode(Saturated(opcode == 1 ? __int128(v1) + v2 : __int128(v1) - v2), resR, rangeR);
                    if (r.codes[i] != want && wrong++ < 3)
                        ADD_FAILURE() << "sample " << i << ": codes " << c1[i] << ", " << c2[i] << " give "
                                      << r.codes[i] << ", want " << want;
                }
                EXPECT_EQ(wrong, 0);
            }
    }
}

// The integral's codes of the codes a[0 .. size) by the rule: the clamped running sum in
// microvolt-picoseconds, a code from its quotient by the result's code step.
std::vector<int32_t> IntegralByRule(const int32_t* a, int64_t size, const Src& s, int32_t resR, uint32_t rangeR)
{
    const __int128 perCode = __int128(rangeR) * 500 * 1000000;
    const __int128 limit = __int128(1) << 125;
    std::vector<int32_t> codes(static_cast<size_t>(size));
    __int128 sum = 0;
    for (int64_t i = 0; i < size; ++i) {
        sum = std::clamp<__int128>(sum + __int128(RuleValue(a[i], s, true)) * s.period, -limit, limit);
        const __int128 whole = sum / perCode;
        const __int128 code = whole > 2147483647 || whole < -2147483647 ? whole : sum * resR / perCode;
        codes[static_cast<size_t>(i)] = static_cast<int32_t>(std::clamp<__int128>(code, -2147483647, 2147483647));
    }
    return codes;
}

// Codes at every edge of the fast ways (0, the ends of 16 bits, of 31 bits) among random 14-bit
// board codes and random 32-bit ones; with `board`, the edges of 16 bits alone among board codes.
std::vector<int32_t> EdgeAndRandomCodes(int64_t n, uint32_t seed, bool board = false)
{
    const int32_t edges[] = {0, 1, -1, 4, -4, 32764, -32768, 32767, -32767, 65535, -65536, 1 << 20, -(1 << 20),
                             INT32_MAX, INT32_MIN, INT32_MIN + 1, INT32_MAX - 1};
    std::vector<int32_t> codes(static_cast<size_t>(n));
    uint32_t x = seed;
    for (size_t i = 0; i < codes.size(); ++i) {
        x = x * 1103515245u + 12345u;
        if (i % 89 == 0)
            codes[i] = edges[(x >> 8) % (board ? 9 : std::size(edges))];
        else if (i % 101 == 0 && !board)
            codes[i] = static_cast<int32_t>(x);
        else
            codes[i] = (static_cast<int32_t>((x >> 9) % 16384) - 8192) * 4;
    }
    return codes;
}

TEST(MathValues, LongProductsQuotientsSlopesAndSumsMatchTheExactFormula)
{
    // Long enough for every per-sample shortcut, and records long enough to be worked out in pieces
    // on several threads; ranges, resolutions and offsets from a board's to ones whose values need
    // more than 64 bits.
    struct Setup {
        uint32_t range1;
        int32_t res1, dc1;
        uint32_t invert1;
        int64_t period;
        uint32_t range2;
        int32_t res2, dc2;
    };
    const Setup setups[] = {
        {2000, 32768, 0, 0, 1000, 2000, 32768, 0},
        {2000, -32768, 0, 1, 1000, 1000, 8192, 0},
        {10000, 32768, -2500, 1, 7, 50, 2048, 7},
        {200, 32767, 100, 0, 333333, 4000, 3, -100},
        {4000000, 3, 0, 0, 1, 20000, 1, 5000},
        {4000000000u, 1, -3000, 1, 1000000000000, 4000000000u, -1, 2000000},
    };
    const Shape shapes[] = {{int64_t(1) << 16, 2, std::size(setups), false}, {(int64_t(3) << 20) + 5, 1, 2, true}};
    for (const auto& shape : shapes) {
        const int64_t n = shape.n;
        const std::vector<int32_t> c1 = EdgeAndRandomCodes(shape.records * n, 11, shape.board),
                                   c2 = EdgeAndRandomCodes(shape.records * n, 12, shape.board);
        for (size_t k = 0; k < shape.setups; ++k) {
            const Setup& u = setups[k];
            Src s1 = Codes(c1, u.range1, u.res1, u.dc1);
            s1.invert = u.invert1;
            s1.period = u.period;
            s1.records = shape.records;
            Src s2 = Codes(c2, u.range2, u.res2, u.dc2);
            s2.period = u.period;
            s2.records = shape.records;
            for (int opcode : {3, 4, 5, 6}) {
                SCOPED_TRACE("opcode " + std::to_string(opcode) + ", ranges " + std::to_string(u.range1) + " and " +
                             std::to_string(u.range2) + ", resolutions " + std::to_string(u.res1) + " and " +
                             std::to_string(u.res2) + ", period " + std::to_string(u.period) + ", " +
                             std::to_string(n) + " samples");
                Rig rig;
                const Result r = rig.Run(opcode, s1, opcode <= 4 ? &s2 : nullptr);
                const int32_t resR = r.info.resolution;
                const uint32_t rangeR = r.info.inputRange;
                const int64_t size = opcode == 5 ? n - 6 : n;
                ASSERT_EQ(r.size, size);
                ASSERT_EQ(r.codes.size(), static_cast<size_t>(shape.records * size));
                int wrong = 0;
                for (int64_t rec = 0; rec < shape.records; ++rec) {
                    const int32_t* a = c1.data() + rec * n;
                    const int32_t* b = c2.data() + rec * n;
                    const std::vector<int32_t> integral =
                        opcode == 6 ? IntegralByRule(a, size, s1, resR, rangeR) : std::vector<int32_t>();
                    for (int64_t i = 0; i < size; ++i) {
                        int32_t want = 0;
                        if (opcode == 3) {
                            want = RefCode(Saturated(__int128(RuleValue(a[i], s1, false)) *
                                                     RuleValue(b[i], s2, false) / -1000000),
                                           resR, rangeR);
                        } else if (opcode == 4) {
                            const int64_t v1 = RuleValue(a[i], s1, false), v2 = RuleValue(b[i], s2, false);
                            want = v2 == 0 ? (v1 > 0 ? resR : v1 < 0 ? -resR : 0)
                                           : RefCode(Saturated(__int128(v1) * -1000000 / v2), resR, rangeR);
                        } else if (opcode == 5) {
                            __int128 sy = 0, sxy = 0;
                            for (int x = 0; x < 6; ++x) {
                                sy += RuleValue(a[i + x], s1, true);
                                sxy += __int128(x) * RuleValue(a[i + x], s1, true);
                            }
                            want = RefCode(Saturated((6 * sxy - 15 * sy) * 1000000 / (__int128(105) * u.period)),
                                           resR, rangeR);
                        } else {
                            want = integral[static_cast<size_t>(i)];
                        }
                        const int32_t got = r.codes[static_cast<size_t>(rec * size + i)];
                        if (got != want && wrong++ < 3)
                            ADD_FAILURE() << "record " << rec << " sample " << i << ": codes " << a[i] << ", "
                                          << b[i] << " give " << got << ", want " << want;
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// A record long enough to be summed in pieces on several threads, with a lone code beyond the
// board's 16 bits in the first piece, a middle one or the last: every code, before it and after
// it, is the rule's.
TEST(MathValues, ALoneWideCodeInALongIntegralGivesTheRulesCodes)
{
    const int64_t n = (int64_t(3) << 20) + 5;
    for (const int64_t at : {int64_t(7), n / 2 + 3, n - 2}) {
        SCOPED_TRACE("wide code at " + std::to_string(at));
        std::vector<int32_t> codes = EdgeAndRandomCodes(n, 31, true);
        codes[static_cast<size_t>(at)] = 1 << 20;
        Src s = Codes(codes);
        s.period = 1000;
        Rig rig;
        const Result r = rig.Run(6, s, nullptr);
        ASSERT_EQ(r.size, n);
        const std::vector<int32_t> want = IntegralByRule(codes.data(), n, s, r.info.resolution, r.info.inputRange);
        int wrong = 0;
        for (int64_t i = 0; i < n; ++i)
            if (r.codes[static_cast<size_t>(i)] != want[static_cast<size_t>(i)] && wrong++ < 3)
                ADD_FAILURE() << "sample " << i << " gives " << r.codes[static_cast<size_t>(i)] << ", want "
                              << want[static_cast<size_t>(i)];
        EXPECT_EQ(wrong, 0);
    }
}

// ---- time axis ---------------------------------------------------------------------------------

TEST(MathTimeAxis, TheResultSpansTheOverlapAtTheCoarserPeriod)
{
    // [-1 us, 9 us) at 1 ns and [0, 20 us) at 2 ns.
    Src s1 = Codes(Ramp(10000, -5000));
    s1.trig = 1000;
    Src s2 = Codes(Ramp(10000, 100));
    s2.period = 2000;
    Rig rig;
    const Result r = rig.Run(1, s1, &s2);
    EXPECT_DOUBLE_EQ(r.start, 0.0);
    EXPECT_NEAR(r.finish, 9e-6, 1e-15);
    EXPECT_EQ(r.info.sampleInterval, 2000);
    EXPECT_EQ(r.size, 4500);
    EXPECT_EQ(r.info.samplesPerRecord, 4500);
    EXPECT_EQ(r.info.triggerIndex, 0);
    ASSERT_EQ(r.codes.size(), 4500u);
    // Time n * 2 ns is sample 1000 + 2n of source 1 and sample n of source 2.
    for (int64_t n : {0, 1, 2, 777, 4499}) {
        const int64_t v = RefValue(s1.codes[size_t(1000 + 2 * n)], s1) + RefValue(s2.codes[size_t(n)], s2);
        EXPECT_EQ(r.codes[size_t(n)], RefCode(v, 32768, 4000)) << "sample " << n;
    }
}

TEST(MathTimeAxis, UnalignedSourcesAreSampledAtTheResultsTimes)
{
    // Source 2 starts half a period of source 1 late: its samples fall between source 1's.
    Src s1 = Codes(Ramp(1000));
    s1.period = 3000;
    Src s2 = Codes(Ramp(1000, 5000));
    s2.period = 2000;
    s2.trig = -1;
    Rig rig;
    const Result r = rig.Run(2, s1, &s2);
    EXPECT_EQ(r.info.sampleInterval, 3000);
    EXPECT_DOUBLE_EQ(r.start, 2e-9);
    ASSERT_FALSE(r.codes.empty());
    for (int64_t n = 0; n < static_cast<int64_t>(r.codes.size()); n += 97) {
        const int64_t t = 2000 + n * 3000;
        const int64_t i1 = std::min<int64_t>(t / 3000, 999);
        const int64_t i2 = std::min<int64_t>((t - 2000) / 2000, 999);
        const int64_t v = RefValue(s1.codes[size_t(i1)], s1) - RefValue(s2.codes[size_t(i2)], s2);
        EXPECT_EQ(r.codes[size_t(n)], RefCode(v, 32768, 4000)) << "sample " << n;
    }
}

TEST(MathTimeAxis, RecordsFollowTheSmallerCountEachFromItsOwnRecord)
{
    Src s1 = Codes(Ramp(3 * 100));
    s1.records = 3;
    Src s2 = Codes(Ramp(5 * 100, 1000));
    s2.records = 5;
    Rig rig;
    const Result r = rig.Run(1, s1, &s2);
    EXPECT_EQ(r.records, 3);
    EXPECT_EQ(r.info.recordCount, 3u);
    ASSERT_EQ(r.codes.size(), 300u);
    for (size_t rec = 0; rec < 3; ++rec)
        for (size_t n : {size_t(0), size_t(57), size_t(99)}) {
            const int64_t v = RefValue(s1.codes[rec * 100 + n], s1) + RefValue(s2.codes[rec * 100 + n], s2);
            EXPECT_EQ(r.codes[rec * 100 + n], RefCode(v, 32768, 4000)) << "record " << rec << " sample " << n;
        }
}

// Codes mostly within 16 bits, every 89th anywhere in 32 bits.
std::vector<int32_t> Noise(int64_t n, uint32_t seed)
{
    std::vector<int32_t> v(static_cast<size_t>(n));
    for (size_t i = 0; i < v.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = i % 89 == 0 ? static_cast<int32_t>(seed ^ 0x80000000u) : static_cast<int32_t>(seed >> 16) - 32768;
    }
    return v;
}

TEST(MathTimeAxis, LongSourcesOfOtherPeriodsLengthsAndRecordsMatchTheExactFormula)
{
    struct Case {
        const char* what;
        Src s1, s2;
        int64_t size;
        uint32_t records;
        // The sample of each source read for result sample n.
        int64_t (*i1)(int64_t n);
        int64_t (*i2)(int64_t n);
    };
    // [-1 us, 69 us) at 1 ns in 3 records against [0, 100 us) at 2 ns in 5: 34500 samples at 2 ns.
    Src a1 = Codes(Noise(3 * 70000, 11), 2000, 32768, 40);
    a1.records = 3;
    a1.trig = 1000;
    Src a2 = Codes(Noise(5 * 50000, 12), 500, 8192, -3);
    a2.records = 5;
    a2.period = 2000;
    // [0, 3 N ns) at 3 ns against [2 ns, 4 N + 2 ns) at 2 ns: source 2 read between its samples, in
    // a record deep enough to be worked out in pieces on several threads.
    constexpr int64_t N = (int64_t(2) << 20) + 1;
    Src b1 = Codes(Noise(N, 13), 1000, 32768);
    b1.period = 3000;
    Src b2 = Codes(Noise(2 * N, 14), 1000, -32768, 12);
    b2.period = 2000;
    b2.trig = -1;
    const Case cases[] = {
        {"periods 1 and 2 ns, 3 and 5 records", a1, a2, 34500, 3, [](int64_t n) { return 1000 + 2 * n; },
         [](int64_t n) { return n; }},
        {"periods 3 and 2 ns, unaligned", b1, b2, N - 1, 1, [](int64_t n) { return n; },
         [](int64_t n) { return 3 * n / 2; }},
    };
    for (int opcode : {1, 2})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", opcode " + std::to_string(opcode));
            Rig rig;
            const Result r = rig.Run(opcode, c.s1, &c.s2);
            ASSERT_EQ(r.size, c.size);
            ASSERT_EQ(r.records, static_cast<int32_t>(c.records));
            ASSERT_EQ(r.codes.size(), size_t(c.size) * c.records);
            const int64_t size1 = int64_t(c.s1.codes.size()) / c.s1.records;
            const int64_t size2 = int64_t(c.s2.codes.size()) / c.s2.records;
            int wrong = 0;
            for (int64_t rec = 0; rec < int64_t(c.records); ++rec)
                for (int64_t n = 0; n < c.size; ++n) {
                    const int32_t code1 = c.s1.codes[size_t(rec * size1 + c.i1(n))];
                    const int32_t code2 = c.s2.codes[size_t(rec * size2 + c.i2(n))];
                    const int64_t v1 = RefValue(code1, c.s1), v2 = RefValue(code2, c.s2);
                    const int32_t want = RefCode(opcode == 1 ? v1 + v2 : v1 - v2, r.info.resolution, r.info.inputRange);
                    if (r.codes[size_t(rec * c.size + n)] != want && wrong++ < 3)
                        ADD_FAILURE() << "record " << rec << " sample " << n << ": codes " << code1 << ", " << code2
                                      << " give " << r.codes[size_t(rec * c.size + n)] << ", want " << want;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(MathTimeAxis, SourcesThatCannotBeCombinedPublishAnEmptyResultAsNew)
{
    struct Case {
        const char* name;
        std::function<void(Src&, Src&)> change;
    } cases[] = {
        {"windows without overlap", [](Src&, Src& b) { b.trig = -2000; }},
        {"source 2 without data", [](Src&, Src& b) { b.data = false; }},
        {"source 1 without data", [](Src& a, Src&) { a.data = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Src s1 = Codes(Ramp(2 * 1000));
        s1.records = 2;
        Src s2 = s1;
        Rig rig;
        const Result before = rig.Run(1, s1, &s2);
        ASSERT_EQ(before.size, 1000);
        ASSERT_EQ(before.records, 2);
        c.change(s1, s2);
        Load(*rig.a, s1);
        Load(*rig.b, s2);
        const int saves = rig.link.saves.load();
        ASSERT_TRUE(rig.Drive());
        const Result after = Read(*rig.math);
        EXPECT_EQ(after.info.samplesPerRecord, 0);
        EXPECT_EQ(after.info.recordCount, 1u);
        EXPECT_EQ(after.size, 0);
        EXPECT_EQ(after.records, 1);
        EXPECT_TRUE(after.codes.empty());
        EXPECT_NE(after.dataId, before.dataId);
        EXPECT_EQ(rig.link.saves.load(), saves + 1);
        EXPECT_EQ(rig.math->GetProducedSequence(), rig.sequence);
    }
}

// ---- derivative and integral -------------------------------------------------------------------

TEST(MathSlopes, TheDerivativeIsTheExactSlopeOfSixSamples)
{
    Src s = Codes(Ramp(200));
    s.trig = 10;
    Rig rig;
    const Result r = rig.Run(5, s, nullptr);
    EXPECT_EQ(r.size, 194);
    EXPECT_EQ(r.info.triggerIndex, 7);
    EXPECT_EQ(r.info.sampleBits, 32);
    EXPECT_EQ(r.info.resolution, 65536);
    EXPECT_NEAR(r.start, -7e-9, 1e-18);
    ASSERT_EQ(r.codes.size(), 194u);
    const double perCode = 2000 * 500.0 / 65536; // uV/us
    for (size_t n = 0; n < r.codes.size(); ++n) {
        double sy = 0, sxy = 0;
        for (int x = 0; x < 6; ++x) {
            const double y = double(RefValue(s.codes[n + size_t(x)], s));
            sy += y;
            sxy += x * y;
        }
        const double slope = (6 * sxy - 15 * sy) / 105 * 1e6 / 1000; // uV per us
        if (n == 0) {
            EXPECT_NEAR(slope, 30457.14, 0.01);
            // Truncating the slope per sample first would give 30000 uV/us, 30 codes lower.
            EXPECT_EQ(r.codes[0], 1996);
        }
        EXPECT_NEAR(r.codes[n] * perCode, slope, perCode) << "sample " << n;
    }

    // An inverted source falls where its codes rise.
    Rig inverted;
    s.invert = 1;
    const Result i = inverted.Run(5, s, nullptr);
    ASSERT_EQ(i.codes.size(), 194u);
    EXPECT_EQ(i.codes[0], -1996);
}

TEST(MathSlopes, TheIntegralRampsFromZeroInEveryRecordAndKeepsSmallLevels)
{
    // 500 uV at 1 GS/s: each sample adds half a microvolt-microsecond.
    Src s = Codes(Constant(2 * 3000, 1), 2000, 2000);
    s.records = 2;
    Rig rig;
    const Result r = rig.Run(6, s, nullptr);
    EXPECT_EQ(r.size, 3000);
    EXPECT_EQ(r.records, 2);
    ASSERT_EQ(r.codes.size(), 6000u);
    const double perCode = 2000 * 500.0 / 65536;
    for (size_t rec = 0; rec < 2; ++rec)
        for (size_t n : {size_t(0), size_t(1), size_t(99), size_t(999), size_t(2999)}) {
            const double exact = 0.5 * double(n + 1); // uV us
            EXPECT_NEAR(r.codes[rec * 3000 + n] * perCode, exact, perCode) << "record " << rec << " sample " << n;
        }
    EXPECT_EQ(r.codes[999], 32);
    EXPECT_EQ(r.codes[3000], 0);
}

// ---- correlation and convolution ---------------------------------------------------------------

TEST(MathSliding, ACorrelationCoefficientOfOneIsExactForAConstantSource)
{
    // 10 V range: L^2 a^2 far beyond 2^53.
    Rig rig;
    const Result r = rig.Run(7, Codes(Constant(4096, 32767), 10000), nullptr);
    EXPECT_EQ(rig.math->GetTemplateLength(), 1024);
    EXPECT_EQ(r.size, 4096);
    EXPECT_DOUBLE_EQ(r.min, -1.0);
    EXPECT_DOUBLE_EQ(r.max, 1.0);
    EXPECT_EQ(r.info.inputRange, 2000u);
    ASSERT_EQ(r.codes.size(), 4096u);
    // Every window inside the record; past 4096 - 1024 the missing samples count as nothing, the
    // window is no longer constant while the template is, and the coefficient is 0.
    for (size_t n = 0; n < r.codes.size(); ++n)
        ASSERT_EQ(r.codes[n], n <= 4096 - 1024 ? -32768 : 0) << "sample " << n;
}

TEST(MathSliding, AConstantAgainstAVaryingSourceCorrelatesToZero)
{
    std::vector<int32_t> varying(4096);
    for (size_t i = 0; i < varying.size(); ++i)
        varying[i] = int32_t(i % 7) * 1000 - 3000 + int32_t(i % 3);
    Rig rig;
    const Src template2 = Codes(Constant(1024, -500));
    const Result r = rig.Run(7, Codes(varying), &template2);
    ASSERT_EQ(r.codes.size(), 4096u);
    for (size_t n = 0; n < r.codes.size(); ++n)
        ASSERT_EQ(r.codes[n], 0) << "sample " << n;
}

TEST(MathSliding, TheTemplateIsAtMost1024SamplesOfTheSecondSourceOrHalfTheOnlyOne)
{
    {
        Rig rig;
        rig.Run(7, Codes(Ramp(100)), nullptr);
        EXPECT_EQ(rig.math->GetTemplateLength(), 50);
        EXPECT_EQ(rig.math->GetSourceLength(), 100);
    }
    // A second source of 1500 samples: only its first 1024 count.
    std::vector<int32_t> varying(4096);
    for (size_t i = 0; i < varying.size(); ++i)
        varying[i] = int32_t((i * 7919) % 2001) - 1000;
    for (int opcode : {7, 8}) {
        SCOPED_TRACE(opcode);
        Rig rig;
        Src t = Codes(Ramp(1500, -700));
        const Result first = rig.Run(opcode, Codes(varying), &t);
        EXPECT_EQ(rig.math->GetTemplateLength(), 1024);
        t.codes[1024] = 30000;
        Load(*rig.b, t);
        ASSERT_TRUE(rig.Drive());
        EXPECT_EQ(Read(*rig.math).codes, first.codes) << "sample 1025 of the template changed the result";
        t.codes[1023] = 30000;
        Load(*rig.b, t);
        ASSERT_TRUE(rig.Drive());
        EXPECT_NE(Read(*rig.math).codes, first.codes) << "sample 1024 of the template is part of it";
    }
}

TEST(MathSliding, APositiveFullScaleOneSampleTemplateReproducesTheSource)
{
    const std::vector<int32_t> codes = {-32768, -5, 0, 7, 1000, 32767, -1234, 42};
    struct Row {
        const char* name;
        int64_t trig2;     // the template's trigger index: its lag
        uint32_t invert1;  // an inverted source negates the result
        std::vector<int32_t> want;
    } rows[] = {
        {"no lag", 0, 0, codes},
        {"lag of one", 1, 0, {0, -32768, -5, 0, 7, 1000, 32767, -1234}},
        {"lag beyond the template", 5, 0, {0, -32768, -5, 0, 7, 1000, 32767, -1234}},
        {"inverted source", 0, 1, {32768, 5, 0, -7, -1000, -32767, 1234, -42}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Src s1 = Codes(codes);
        s1.invert = row.invert1;
        // A positive value reads as a negative code.
        Src t = Codes({-32768});
        t.trig = row.trig2;
        Rig rig;
        const Result r = rig.Run(8, s1, &t);
        EXPECT_EQ(rig.math->GetTemplateLength(), 1);
        EXPECT_EQ(rig.math->GetTemplateOffset(), std::min<int64_t>(row.trig2, 1));
        EXPECT_EQ(r.codes, row.want);
        EXPECT_EQ(r.resolution, 32768);
    }
}

TEST(MathSliding, AfterTheSourcesSwapEachStillRecomputesAlone)
{
    // Source 1 is the shorter one: the buffer slides over source 2 and takes source 1 as template.
    Rig rig;
    Load(*rig.a, Codes(Ramp(100)));
    Load(*rig.b, Codes(Ramp(400, 50)));
    rig.Start(7);
    EXPECT_EQ(rig.math->GetSourceLength(), 400);
    EXPECT_EQ(rig.math->GetTemplateLength(), 100);
    EXPECT_EQ(rig.math->GetFirstSource(), rig.b.get());
    EXPECT_EQ(rig.math->GetSource1(), rig.a.get());

    // From here on the sources only answer ready; each has its own sequence.
    rig.a->mode = TestSource::Mode::ReadyNoData;
    rig.b->mode = TestSource::Mode::ReadyNoData;
    rig.a->setProduced(1000);
    rig.b->setProduced(2000);
    ASSERT_TRUE(rig.Drive());
    int saves = rig.link.saves.load();
    const int32_t id = Read(*rig.math).dataId;

    ASSERT_TRUE(rig.Drive());
    EXPECT_EQ(rig.link.saves.load(), saves) << "a request without new source data computes nothing";
    EXPECT_EQ(Read(*rig.math).dataId, id);
    EXPECT_TRUE(isSet(rig.math->GetReadyEvent()));

    rig.a->setProduced(1001);
    ASSERT_TRUE(rig.Drive());
    EXPECT_EQ(rig.link.saves.load(), ++saves) << "source 1 alone";
    rig.b->setProduced(2001);
    ASSERT_TRUE(rig.Drive());
    EXPECT_EQ(rig.link.saves.load(), ++saves) << "source 2 alone";
    ASSERT_TRUE(rig.Drive());
    EXPECT_EQ(rig.link.saves.load(), saves);

    // A swap takes each source's last seen sequence along: nothing looks new afterwards.
    ASSERT_TRUE(rig.math->SwapSources());
    EXPECT_EQ(rig.math->GetFirstSource(), rig.a.get());
    EXPECT_FALSE(rig.math->SourcesChanged());
    rig.a->setProduced(1002);
    EXPECT_TRUE(rig.math->SourcesChanged());
}

// ---- zero divisors -----------------------------------------------------------------------------

TEST(MathZeroDivisors, PublishAnEmptyResult)
{
    struct Row {
        const char* name;
        int opcode;
        Src s1, s2;
    };
    Src zeroPeriod = Codes(Ramp(100));
    zeroPeriod.period = 0;
    const Src plain = Codes(Ramp(100, 1));
    const Row rows[] = {
        {"resolution 0, addition", 1, Codes(Ramp(100), 2000, 0), plain},
        {"resolution 0, correlation", 7, plain, Codes(Ramp(10), 2000, 0)},
        {"resolution 0, convolution", 8, plain, Codes(Ramp(10), 2000, 0)},
        {"product range 0", 3, Codes(Ramp(100), 20), Codes(Ramp(100), 20)},
        {"quotient range 0", 4, Codes(Ramp(100), 0), plain},
        {"sum of two zero ranges", 1, Codes(Ramp(100), 0), Codes(Ramp(100), 1)},
        {"period 0, addition", 1, zeroPeriod, plain},
        {"period 0, derivative", 5, zeroPeriod, plain},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        const bool two = row.opcode != 5;
        const Result r = rig.Run(row.opcode, row.s1, two ? &row.s2 : nullptr);
        EXPECT_EQ(r.size, 0);
        EXPECT_EQ(r.records, 1);
        EXPECT_EQ(r.info.samplesPerRecord, 0);
        EXPECT_FALSE(rig.math->IsNeverPublished());
        EXPECT_FALSE(rig.math->HasData());
    }
}

// ---- opcode, limits and serialisation ----------------------------------------------------------

TEST(MathBuffer, OpcodesOneToEightOnlyAndTheTemplateLimit)
{
    Rig rig;
    Load(*rig.a, Codes(Ramp(100)));
    Load(*rig.b, Codes(Ramp(100)));
    rig.Start(1);
    EXPECT_EQ(rig.math->GetOpcode(), 1);
    for (int bad : {0, 9, -1})
        EXPECT_FALSE(rig.math->SetOpcode(bad)) << bad;
    EXPECT_EQ(rig.math->GetOpcode(), 1);
    ASSERT_TRUE(rig.math->SetOpcode(2));
    ASSERT_TRUE(rig.Drive());
    const Result r = Read(*rig.math);
    EXPECT_EQ(rig.math->GetOpcode(), 2);
    EXPECT_EQ(r.codes, Constant(100, 0)) << "a source minus itself";

    EXPECT_EQ(ZTMathBuffer::GetMaxSourceLength(7), 1024u);
    EXPECT_EQ(ZTMathBuffer::GetMaxSourceLength(8), 1024u);
    for (int opcode : {1, 2, 3, 4, 5, 6})
        EXPECT_EQ(ZTMathBuffer::GetMaxSourceLength(opcode), UINT64_MAX) << opcode;
}

TEST(MathBuffer, OperationsOfTwoBuffersWaitForTheClassMutex)
{
    Rig one, two;
    for (Rig* rig : {&one, &two}) {
        Load(*rig->a, Codes(Ramp(1000)));
        Load(*rig->b, Codes(Ramp(1000)));
        rig->Start(3);
    }
    // A third buffer of the class holds the class mutex: neither can run its operation.
    Rig holder;
    holder.Start(1);
    ASSERT_TRUE(holder.math->LockClassMutex());
    const int saves1 = one.link.saves.load(), saves2 = two.link.saves.load();
    const zt::win::Event ready1 = one.math->Request(++one.sequence);
    const zt::win::Event ready2 = two.math->Request(++two.sequence);
    EXPECT_FALSE(waitSet(ready1, 300ms));
    EXPECT_FALSE(waitSet(ready2, 0ms));
    EXPECT_EQ(one.link.saves.load(), saves1);
    EXPECT_EQ(two.link.saves.load(), saves2);
    holder.math->UnlockClassMutex();
    EXPECT_TRUE(waitSet(ready1, kEventually));
    EXPECT_TRUE(waitSet(ready2, kEventually));
    EXPECT_TRUE(eventually([&] { return one.link.saves.load() == saves1 + 1 && two.link.saves.load() == saves2 + 1; }));
}

TEST(MathBuffer, MadeWhileACaptureHoldsItsSourceItStartsEmptyAndItsWorkerComputesItAfter)
{
    Rig rig;
    Load(*rig.a, Codes(Ramp(100)));
    Load(*rig.b, Codes(Ramp(100)));
    // A channel's fetch holds its buffer for as long as the capture it waits for: for ever when no
    // trigger comes. The operator's thread that makes the math channel must not wait for it.
    ASSERT_TRUE(rig.a->Lock(IDirectVornBuffer::kLockExclusive, 1000));
    auto made = std::async(std::launch::async,
                           [&] { return IDirectVornBuffer::Create<LinkedMath>(&rig.link, rig.a, rig.b, 1); });
    const bool returned = made.wait_for(kEventually) == std::future_status::ready;
    rig.a->Unlock(IDirectVornBuffer::kLockExclusive);
    ASSERT_TRUE(returned) << "making the channel waited for its held source";
    rig.math = made.get();
    EXPECT_EQ(Read(*rig.math).size, 0);
    ASSERT_TRUE(rig.math->StartWorker());
    ASSERT_TRUE(rig.link.waitIdle(2));
    Rig free;
    const Src ramp = Codes(Ramp(100));
    const Result want = free.Run(1, ramp, &ramp);
    ASSERT_EQ(want.size, 100);
    EXPECT_EQ(Read(*rig.math).codes, want.codes) << "the worker computes the sum once the source is free";
}

} // namespace
