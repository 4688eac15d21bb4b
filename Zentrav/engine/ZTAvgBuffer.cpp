#include "engine/ZTAvgBuffer.h"

#include "win/pages.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using zt::win::INFINITE;

namespace {

// Samples per record that the source really holds: none without sample memory or records.
int64_t HeldSize(const ZTBufferInfo& s)
{
    return s.sampleData && s.recordCount > 0 && s.samplesPerRecord > 0 ? s.samplesPerRecord : 0;
}

int32_t ClampCode(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, -ZTAvgBuffer::kCodeLimit, ZTAvgBuffer::kCodeLimit));
}

// The two hot loops run in independent lanes that the compiler keeps in vector registers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) &&               \
    !defined(__SANITIZE_ADDRESS__)
#define ZT_AVG_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZT_AVG_CLONES
#endif

constexpr int64_t kLanes = 8;

// The newest window enters the running total as the oldest one, in `cells`, leaves it; `cells`
// then holds the newest.
ZT_AVG_CLONES void RingStep(const int32_t* __restrict in, int32_t* __restrict cells, int64_t* __restrict total,
                            int64_t n)
{
    auto step = [&](int64_t j) {
        const int32_t v = in[j];
        total[j] += int64_t{v} - cells[j];
        cells[j] = v;
    };
    int64_t j = 0;
    for (; j + kLanes <= n; j += kLanes)
        for (int64_t k = 0; k < kLanes; ++k)
            step(j + k);
    for (; j < n; ++j)
        step(j);
}

// The vector means take sums below 2^51: a sum of fewer 32-bit codes than this stays below it.
constexpr int64_t kMeanDivisorLimit = int64_t(1) << 20;
// Below this divisor one product by a reciprocal raised a few units of its last place above 1/h
// gives the exact quotient of |sum| by h through the conversion's truncation alone: the raised
// reciprocal exceeds 1/h by 3 to 9 parts in 2^53, so that, with the product's own rounding, the
// product is never below |sum| / h and exceeds it by less than 10 x 2^-22 for quotients below 2^31,
// less than 1/h, the least distance from a quotient that is no integer to the next integer.
// Larger quotients are clamped anyway.
constexpr int64_t kReciprocalDivisorLimit = int64_t(1) << 18;

using I64x4 = int64_t __attribute__((vector_size(32)));
using F64x4 = double __attribute__((vector_size(32)));
using I32x4 = int32_t __attribute__((vector_size(16)));

constexpr int64_t kMagicBits = 0x4338000000000000;
constexpr double kMagic = 6755399441055744.0;

// Four sums below 2^51 as doubles, exactly: through the bits of 1.5 x 2^52.
inline __attribute__((always_inline)) void SumsAsDoubles(const int64_t* sums, F64x4* a)
{
    I64x4 bits;
    std::memcpy(&bits, sums, sizeof bits);
    bits += kMagicBits;
    *a = (F64x4)bits - kMagic;
}

// The codes go straight to memory: the next reader is another thread, after the publish.
struct CodeStore {
    int32_t* out;
#if defined(__SSE2__)
    bool stream = reinterpret_cast<std::uintptr_t>(out) % 16 == 0;
#endif
    inline __attribute__((always_inline)) void put(int64_t j, I32x4 codes) const
    {
#if defined(__SSE2__)
        if (stream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + j), (__m128i)codes);
            return;
        }
#endif
        std::memcpy(out + j, &codes, sizeof codes);
    }
    ~CodeStore()
    {
#if defined(__SSE2__)
        _mm_sfence();
#endif
    }
};

// out = trunc(sum / h), clamped, for 1 <= h < kReciprocalDivisorLimit and sums of at most h codes,
// four lanes at a time: the magnitude times the raised reciprocal, the sign put back.
ZT_AVG_CLONES int64_t MeanCodesByReciprocal(const int64_t* sums, int32_t* out, int64_t n, int64_t h)
{
    double inverse = 1.0 / static_cast<double>(h);
    for (int i = 0; i < 4; ++i)
        inverse = std::nextafter(inverse, 2.0);
    const double limit = static_cast<double>(ZTAvgBuffer::kCodeLimit);
    const int64_t signBits = std::bit_cast<int64_t>(-0.0);
    const CodeStore store{out};
    int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        F64x4 d;
        SumsAsDoubles(sums + j, &d);
        const I64x4 a = (I64x4)d;
        const I64x4 sign = a & signBits;
        F64x4 q = (F64x4)(a ^ sign) * inverse;
        q = q > limit ? F64x4{} + limit : q;
        store.put(j, __builtin_convertvector((F64x4)((I64x4)q | sign), I32x4));
    }
    return j;
}

// The same for 1 <= h < kMeanDivisorLimit: the quotient is estimated through the reciprocal and
// rounded; its exact remainder (every value involved is an integer below 2^52) moves it by one
// where the estimate is one off.
ZT_AVG_CLONES int64_t MeanCodesCorrected(const int64_t* sums, int32_t* out, int64_t n, int64_t h)
{
    const double dh = static_cast<double>(h);
    const double inverse = 1.0 / dh;
    const double limit = static_cast<double>(ZTAvgBuffer::kCodeLimit);
    const int64_t oneBits = std::bit_cast<int64_t>(1.0);
    const CodeStore store{out};
    int64_t j = 0;
    for (; j + 4 <= n; j += 4) {
        F64x4 a;
        SumsAsDoubles(sums + j, &a);
        F64x4 q = (a * inverse + kMagic) - kMagic;
        const F64x4 r = a - q * dh;
        const I64x4 positive = a >= 0;
        const I64x4 down = positive ? I64x4(r < 0) : I64x4(r <= -dh);
        const I64x4 up = positive ? I64x4(r >= dh) : I64x4(r > 0);
        q += (F64x4)(up & oneBits) - (F64x4)(down & oneBits);
        q = q > limit ? F64x4{} + limit : q;
        q = q < -limit ? F64x4{} - limit : q;
        store.put(j, __builtin_convertvector(q, I32x4));
    }
    return j;
}

} // namespace

void ZTAvgBuffer::MeanCodes(const int64_t* sums, int32_t* out, int64_t n, int64_t h)
{
    int64_t j = 0;
    if (h < kReciprocalDivisorLimit)
        j = MeanCodesByReciprocal(sums, out, n, h);
    else if (h < kMeanDivisorLimit)
        j = MeanCodesCorrected(sums, out, n, h);
    for (; j < n; ++j)
        out[j] = ClampCode(sums[j] / h);
}

// ---- construction ------------------------------------------------------------------------------

ZTAvgBuffer::ZTAvgBuffer(std::shared_ptr<IDirectVornBuffer> source, const ZTControlVertAvgInfo& settings)
    : ZTPCBuffer(kAvgMutexName), m_sourceOwner(std::move(source)), m_requestedAvg(settings)
{
    IDirectVornBuffer* s = m_sourceOwner.get();
    AddSource(s);
    // The channel shows its source at once: an average of the one acquisition at hand. That is
    // what it shows until its worker first runs, which may be long after for a channel nobody
    // displays: an average across records already has its whole acquisition.
    if (s && LockSourceShared(s, nullptr)) {
        if (!settings.AvgOnMulRec)
            m_requestedAvg.NumAcq = 1;
        if (Compute())
            Publish();
        s->Unlock(kLockShared);
    }
    m_requestedAvg.Assign(settings);
}

ZTAvgBuffer::~ZTAvgBuffer()
{
    StopThread();
    ReleaseBlocks();
}

void ZTAvgBuffer::OnCreated() { StartOnFirstNeed(); }

// ---- the page's access -------------------------------------------------------------------------

bool ZTAvgBuffer::GetRequested(ZTControlVertAvgInfo& settings)
{
    if (!Lock(kLockExclusive, INFINITE))
        return false;
    settings = m_requestedAvg;
    Unlock(kLockExclusive);
    return true;
}

bool ZTAvgBuffer::SetRequested(const ZTControlVertAvgInfo& settings)
{
    if (!Lock(kLockExclusive, INFINITE))
        return false;
    m_requestedAvg = settings;
    Unlock(kLockExclusive);
    return true;
}

void ZTAvgBuffer::RequestRestart()
{
    if (!Lock(kLockExclusive, INFINITE))
        return;
    // The pending cycle recomputes from the data at hand; the reset mark makes it a full restart.
    m_neverPublished.store(true);
    m_requestedAvg.ResetCount = true;
    m_restartPending.store(true);
    Unlock(kLockExclusive);
    SignalUpdate();
}

// ---- the source ----------------------------------------------------------------------------------

ZTControlVertAvgInfo ZTAvgBuffer::ClampToSource(const ZTControlVertAvgInfo& request, const ZTBufferInfo& source)
{
    ZTControlVertAvgInfo c;
    c.Assign(request);
    if (c.NumAcq == 0)
        c.NumAcq = 1;
    const int64_t size = HeldSize(source);
    const uint32_t records = size > 0 ? source.recordCount : 0;
    const int64_t trigger = source.triggerIndex;
    const int64_t lowest = trigger == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : -trigger;
    if (c.Start < lowest)
        c.Start = lowest;
    int64_t first = 0;
    if (__builtin_add_overflow(trigger, c.Start, &first) || first > size)
        c.Depth = 0;
    else if (c.Depth > size - first)
        c.Depth = size - first;
    if (c.Depth < 0)
        c.Depth = 0;
    if (records == 0)
        c.RecNum = 0;
    else if (c.RecNum >= records)
        c.RecNum = records - 1;
    if (c.AvgOnMulRec)
        c.NumAcq = std::max<uint32_t>(1, std::min(c.NumAcq, records));
    return c;
}

bool ZTAvgBuffer::CheckSources()
{
    IDirectVornBuffer* source = GetFirstSource();
    ZTBufferInfo s;
    if (!source || !LockSourceShared(source, &s))
        return true;
    source->Unlock(kLockShared);
    int64_t start = 0;
    const bool fits = !__builtin_sub_overflow(s.triggerIndex, m_windowOffset, &start) && start >= 0 &&
                      m_activeAvg.Depth <= HeldSize(s) - start;
    const bool same = s.inputRange == m_sourceInfo.inputRange && s.sampleInterval == m_sourceInfo.sampleInterval &&
                      s.impedCoupling == m_sourceInfo.impedCoupling && s.recordCount >= m_sourceInfo.recordCount;
    if (fits && same)
        return true;
    m_restartPending.store(true);
    m_resetPending.store(true);
    return false;
}

// ---- restart -------------------------------------------------------------------------------------

bool ZTAvgBuffer::PrepareAccumulation(const ZTBufferInfo& source)
{
    // Without a class mutex (it could not be opened) the buffer still averages, unserialised.
    const bool serialised = HasClassMutex();
    if (serialised && !LockClassMutex())
        return false;

    bool ok = true;
    const ZTControlVertAvgInfo clamped = ClampToSource(m_requestedAvg, source);
    // The request is compared as it was applied, before clamping, and the clamped window with
    // the one in force: a clamped window alone does not restart every acquisition, and a record
    // that grows again gets the requested window back.
    if (m_restartPending.load() || m_resetPending.load() || m_requestedAvg.IsDifferent(m_appliedAvg) ||
        clamped.IsDifferent(m_activeAvg)) {
        const bool fullReset = m_resetPending.load() || m_requestedAvg.ResetCount;
        bool cleared = true;
        if (AllocateBlocks(clamped, source, !fullReset, &cleared)) {
            m_activeAvg = clamped;
            m_appliedAvg.Assign(m_requestedAvg);
            m_requestedAvg.ResetCount = false; // applied once, not at every acquisition
            m_sourceInfo = source;
            m_windowOffset = -clamped.Start;
            m_restartPending.store(false);
            m_resetPending.store(false);
            if (cleared) {
                m_accumulated = 0;
                m_accumulatedSequence.reset();
            }
        } else {
            // The sums are gone; the next acquisition tries again from nothing.
            m_restartPending.store(true);
            m_resetPending.store(true);
            ok = false;
        }
    }

    if (serialised)
        UnlockClassMutex();
    return ok;
}

void ZTAvgBuffer::ReleaseBlocks()
{
    for (void* b : m_blocks)
        zt::win::releasePages(b);
    m_blocks.clear();
    if (m_total)
        zt::win::releasePages(m_total);
    m_total = nullptr;
    m_blockLength = 0;
    m_cellBytes = 0;
    m_ring = false;
}

bool ZTAvgBuffer::AllocateBlocks(const ZTControlVertAvgInfo& settings, const ZTBufferInfo& source, bool keep,
                                 bool* cleared)
{
    m_recordCount = settings.AvgOnMulRec || settings.Running ? 1 : std::max<uint32_t>(source.recordCount, 1);
    const bool ring = settings.Running && settings.AverageMethod == 0;
    const size_t cellBytes = ring && !settings.AvgOnMulRec ? sizeof(int32_t) : sizeof(int64_t);
    const size_t wanted = ring ? settings.NumAcq : 1;
    int64_t n = 0;
    if (settings.Depth > 0 && __builtin_mul_overflow(settings.Depth, int64_t{m_recordCount}, &n))
        n = -1;
    *cleared = true;
    if (n == 0) {
        ReleaseBlocks(); // an empty window needs no memory
        return true;
    }

    const bool sameLayout = n == m_blockLength && cellBytes == m_cellBytes && ring == m_ring && (!ring || m_total);
    if (sameLayout && m_blocks.size() == wanted && keep && ring) {
        *cleared = false;
        return true;
    }
    auto commit = [&](size_t cell) { return n > 0 ? zt::win::commitPages(static_cast<size_t>(n), cell) : nullptr; };
    if (!sameLayout) {
        ReleaseBlocks();
        if (ring && !(m_total = static_cast<int64_t*>(commit(sizeof(int64_t))))) {
            ReleaseBlocks();
            return false;
        }
    } else {
        while (m_blocks.size() > wanted) {
            zt::win::releasePages(m_blocks.back());
            m_blocks.pop_back();
        }
        for (void* b : m_blocks)
            std::memset(b, 0, static_cast<size_t>(n) * cellBytes);
        if (m_total)
            std::memset(m_total, 0, static_cast<size_t>(n) * sizeof(int64_t));
    }
    m_blockLength = n;
    m_cellBytes = cellBytes;
    m_ring = ring;
    while (m_blocks.size() < wanted) {
        void* b = commit(cellBytes);
        if (!b) {
            ReleaseBlocks();
            return false;
        }
        m_blocks.push_back(b);
    }
    return true;
}

void* ZTAvgBuffer::NextBlock(bool zero)
{
    if (m_blocks.empty())
        return nullptr;
    void* b = m_blocks.back();
    m_blocks.pop_back();
    m_blocks.push_front(b);
    if (zero)
        std::memset(b, 0, static_cast<size_t>(m_blockLength) * m_cellBytes);
    return b;
}

// ---- computation ---------------------------------------------------------------------------------

bool ZTAvgBuffer::Compute()
{
    IDirectVornBuffer* source = GetFirstSource();
    if (!source || !Lock(kLockExclusive, INFINITE))
        return false;
    ZTBufferInfo s;
    if (!LockSourceShared(source, &s)) {
        Unlock(kLockExclusive);
        return false;
    }
    CheckSources(); // its answer only marks the restart
    const bool ok = PrepareAccumulation(s) && Accumulate(s, source->GetProducedSequence());
    source->Unlock(kLockShared);
    Unlock(kLockExclusive);
    return ok;
}

bool ZTAvgBuffer::Accumulate(const ZTBufferInfo& source, int64_t sequence)
{
    ZTControlVertAvgInfo& a = m_activeAvg;
    const auto count = [&](int64_t added) {
        a.AccumulatedCount = static_cast<int32_t>(std::min<int64_t>(int64_t{a.AccumulatedCount} + added, INT32_MAX));
    };
    if (a.Depth <= 0) {
        count(1); // nothing to add up: every acquisition publishes the empty window
        return true;
    }
    if (m_blocks.empty() || m_accumulatedSequence == sequence)
        return false;
    m_accumulatedSequence = sequence;

    const int64_t depth = a.Depth;
    const int64_t size = source.samplesPerRecord;
    const int32_t* data = static_cast<const int32_t*>(source.sampleData) + (source.triggerIndex - m_windowOffset);

    if (a.AvgOnMulRec) {
        int64_t* b = static_cast<int64_t*>(NextBlock(false));
        if (m_ring) {
            for (int64_t j = 0; j < depth; ++j) {
                m_total[j] -= b[j];
                b[j] = 0;
            }
        }
        for (uint32_t r = 0; r < a.NumAcq; ++r) {
            const int32_t* rec = data + int64_t{r} * size;
            for (int64_t j = 0; j < depth; ++j)
                b[j] += rec[j];
        }
        if (m_ring)
            for (int64_t j = 0; j < depth; ++j)
                m_total[j] += b[j];
        m_accumulated = static_cast<int32_t>(std::min<uint32_t>(a.NumAcq, INT32_MAX));
        count(a.NumAcq);
        return true;
    }

    if (m_ring) {
        // The oldest window leaves the total as the newest enters it.
        RingStep(data + int64_t{a.RecNum} * size, static_cast<int32_t*>(NextBlock(false)), m_total, depth);
        m_accumulated = static_cast<int32_t>(std::min<size_t>(size_t(m_accumulated) + 1, m_blocks.size()));
    } else {
        int64_t* b = static_cast<int64_t*>(NextBlock(false));
        for (uint32_t k = 0; k < m_recordCount; ++k) {
            const int32_t* rec = data + (int64_t{a.RecNum} + k) * size;
            int64_t* sums = b + int64_t{k} * depth;
            for (int64_t j = 0; j < depth; ++j)
                sums[j] += rec[j];
        }
        m_accumulated = m_accumulated < INT32_MAX ? m_accumulated + 1 : INT32_MAX;
    }
    count(1);
    return true;
}

// ---- publishing ----------------------------------------------------------------------------------

bool ZTAvgBuffer::Publish()
{
    if (!Lock(kLockExclusive, INFINITE))
        return false;
    const ZTControlVertAvgInfo& a = m_activeAvg;
    const bool complete = int64_t{a.AccumulatedCount} >= int64_t{a.NumAcq} || a.ResetCount;
    bool published = false;
    if (complete || a.Running || a.Depth <= 0) {
        if (ConfigureResult()) {
            int32_t* out = static_cast<int32_t*>(m_info.sampleData);
            const int64_t n = a.Depth > 0 ? m_blockLength : 0;
            const void* s = m_ring ? m_total : (m_blocks.empty() ? nullptr : m_blocks.front());
            if (out && s && n > 0) {
                const int64_t* sums = static_cast<const int64_t*>(s);
                const int64_t h = std::max<int64_t>(1, std::min<int64_t>(m_accumulated, a.NumAcq));
                // A ring of record sums (averaged across records while running) holds more than h
                // codes in a sum.
                if (a.AverageMethod == 0 && h > 1 && !(m_ring && a.AvgOnMulRec)) {
                    MeanCodes(sums, out, n, h);
                } else if (a.AverageMethod == 0 && h > 1) {
                    for (int64_t j = 0; j < n; ++j)
                        out[j] = ClampCode(sums[j] / h);
                } else {
                    for (int64_t j = 0; j < n; ++j)
                        out[j] = ClampCode(sums[j]);
                }
            }
            FinishPublish();
            published = true;
        }
        if (complete)
            m_restartPending.store(true); // the next acquisition starts a new average
    }
    Unlock(kLockExclusive);
    return published;
}

bool ZTAvgBuffer::ConfigureResult()
{
    IDirectVornBuffer* source = GetFirstSource();
    ZTBufferInfo s;
    if (!m_data || !source || !LockSourceShared(source, &s))
        return false;
    source->Unlock(kLockShared);

    const int64_t depth = std::max<int64_t>(m_activeAvg.Depth, 0);
    const uint32_t records = std::max<uint32_t>(m_recordCount, 1);
    double scale = s.scale;
    if (m_activeAvg.AverageMethod == 1)
        scale *= m_accumulated;
    // The source's DC offset is in millivolts, its input range the full span in millivolts.
    const double half = s.inputRange / 2000.0;
    const double dc = s.dcOffset / 1000.0;

    m_info = s;
    m_info.invert = 0;
    m_info.recordCount = records;
    m_info.scale = scale;
    m_info.triggerIndex = m_windowOffset;
    // The time stamps belong to the source's records, not to the sums.
    m_info.timeStampsPresent = 0;
    m_info.timeStamps = nullptr;
    m_info.samplesPerRecord = 0;
    m_info.sampleData = nullptr;

    m_data->put_SampleBits(s.sampleBits);
    m_data->put_Records(static_cast<int32_t>(records));
    m_data->put_Scale(scale);
    m_data->put_Min(dc - half);
    m_data->put_Max(dc + half);
    m_data->put_Resolution(s.resolution);
    m_data->put_ImpedCoupling(s.impedCoupling);
    m_data->put_DateTime(s.captureDosTime);
    m_data->put_TrigConfig(s.trigConfig);
    m_data->put_MultiSampleCount(static_cast<int16_t>(s.multiSampleCount));
    std::intptr_t address = 0;
    if (FAILED(m_data->put_Size(depth)) || (depth > 0 && (FAILED(m_data->get_BaseData(&address)) || !address))) {
        m_data->put_Size(0);
        return false;
    }
    m_info.samplesPerRecord = depth;
    m_info.sampleData = reinterpret_cast<void*>(address);
    const double interval = static_cast<double>(s.sampleInterval);
    m_data->put_Start(-(interval * static_cast<double>(m_windowOffset)) * 1e-12);
    m_data->put_Finish(static_cast<double>(depth - m_windowOffset) * interval * 1e-12);
    return true;
}
