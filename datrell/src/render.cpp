#include "render.h"

#include "gdi/dc.h"
#include "gdi/objects.h"
#include "pages.h"
#include "picture.h"
#include "render_scan.h"
#include "scankernels.h"
#include "vornconv.h"
#include "vorngraphic.h"
#include "win/sinks.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zt::datrell {

using zt::gdi::POINT;

namespace {

// The stored sample of each type with storage: dtInt8 keeps code + 128 in a byte.
template <class T>
constexpr std::int64_t codeOf(T stored)
{
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return static_cast<std::int64_t>(stored) - 128;
    else
        return static_cast<std::int64_t>(stored);
}

// Calls f with the record's samples as a typed pointer; false for a record without samples.
template <class F>
bool withSamples(const SampleView& s, F&& f)
{
    if (!s.data || s.size <= 0)
        return false;
    switch (s.type) {
    case dtInt8:
        f(static_cast<const std::uint8_t*>(s.data));
        return true;
    case dtInt12:
    case dtInt16:
        f(static_cast<const std::int16_t*>(s.data));
        return true;
    case dtInt32:
        f(static_cast<const std::int32_t*>(s.data));
        return true;
    case dtFloat:
        f(static_cast<const float*>(s.data));
        return true;
    case dtDouble:
        f(static_cast<const double*>(s.data));
        return true;
    default:
        return false;
    }
}

// The value a stored sample is drawn at: integer codes through the sample conversion, stored
// floating-point values as they are (negated for Polarity 0).
template <class T>
double drawnValue(const SampleView& s, T stored)
{
    if constexpr (std::is_floating_point_v<T>)
        return s.polarity == 0 ? -static_cast<double>(stored) : static_cast<double>(stored);
    else
        return codeToValue(static_cast<double>(codeOf(stored)), s.min, s.max, s.resolution, s.polarity);
}

// The drawn value of the mean of n samples: the integer mean of the codes (64-bit sum, truncated
// toward zero), or the mean of the stored values.
template <class T>
double drawnMean(const SampleView& s, const T* p, std::int64_t n)
{
    if constexpr (std::is_floating_point_v<T>) {
        const double m = scanSum(p, n) / static_cast<double>(n);
        return s.polarity == 0 ? -m : m;
    } else {
        std::int64_t sum = scanSum(p, n);
        if constexpr (std::is_same_v<T, std::uint8_t>)
            sum -= 128 * n;
        return codeToValue(static_cast<double>(sum / n), s.min, s.max, s.resolution, s.polarity);
    }
}

template <class T>
Rendered renderTyped(const T* data, const SampleView& s, const ViewRect& r, const ViewWindow& w, bool twoPoints,
                     bool sparse, POINT* out, std::int64_t capacity)
{
    Rendered done;
    done.sparse = sparse;
    const std::int64_t width = r.width;
    const std::int64_t unit = twoPoints ? 2 : 1;
    auto put = [&](int x, int y) { out[done.points++] = POINT{x, y}; };

    if (sparse) {
        std::int64_t k = positionToIndex(w.start, s.start, s.finish, s.size);
        // One sample back, so that the line enters the view from its left edge.
        if (k > 0 && indexToPosition(static_cast<double>(k), s.start, s.finish, s.size) > w.start)
            --k;
        for (; k < s.size && done.points + unit <= capacity; ++k) {
            const double p = indexToPosition(static_cast<double>(k), s.start, s.finish, s.size);
            if (!(p < w.finish))
                break;
            const int x = r.left + static_cast<int>(positionToIndex(p, w.start, w.finish, width));
            const int y = r.top + rowOf(drawnValue(s, data[k]), w, r.height);
            put(x, y);
            if (twoPoints)
                put(x, y + 1);
        }
        return done;
    }

    const std::int64_t first = w.start > s.start ? 0 : positionToIndex(s.start, w.start, w.finish, width);
    for (std::int64_t i = first; i < width && done.points + unit <= capacity; ++i) {
        const double p0 = indexToPosition(static_cast<double>(i), w.start, w.finish, width);
        if (!(p0 < s.finish))
            break;
        const double p1 = indexToPosition(static_cast<double>(i + 1), w.start, w.finish, width);
        std::int64_t a = positionToIndex(p0, s.start, s.finish, s.size);
        std::int64_t b = positionToIndex(p1, s.start, s.finish, s.size);
        if (b < a)
            std::swap(a, b);
        const T* run = data + a;
        const std::int64_t n = b - a + 1;
        const int x = r.left + static_cast<int>(i);
        if (twoPoints) {
            T lo, hi;
            scanMinMax(run, n, lo, hi);
            const int y0 = rowOf(drawnValue(s, lo), w, r.height);
            int y1 = rowOf(drawnValue(s, hi), w, r.height);
            if (y1 == y0)
                ++y1;
            put(x, r.top + y0);
            put(x, r.top + y1);
        } else {
            put(x, r.top + rowOf(drawnMean(s, run, n), w, r.height));
        }
        ++done.columns;
    }
    return done;
}

// Point arrays come from the page service and go back after each drawing.
class PointArray {
public:
    explicit PointArray(std::int64_t points)
    {
        if (points > 0 && static_cast<std::uint64_t>(points) <= std::numeric_limits<std::size_t>::max() / sizeof(POINT))
            p_ = static_cast<POINT*>(pageMemory().commit(static_cast<std::size_t>(points) * sizeof(POINT)));
        if (p_)
            n_ = points;
    }
    ~PointArray()
    {
        if (p_)
            pageMemory().release(p_);
    }
    PointArray(const PointArray&) = delete;
    PointArray& operator=(const PointArray&) = delete;
    POINT* get() const { return p_; }
    std::int64_t capacity() const { return n_; }

private:
    POINT* p_ = nullptr;
    std::int64_t n_ = 0;
};

HRESULT checkedRead(HRESULT h, HRESULT& first)
{
    if (FAILED(h) && SUCCEEDED(first))
        first = h;
    return h;
}

} // namespace

SampleView sampleViewOf(IVornBuffer* b)
{
    SampleView s;
    std::intptr_t data = 0;
    if (SUCCEEDED(b->get_Data(&data)))
        s.data = reinterpret_cast<const void*>(data);
    b->get_Type(&s.type);
    b->get_Size(&s.size);
    b->get_Start(&s.start);
    b->get_Finish(&s.finish);
    b->get_Min(&s.min);
    b->get_Max(&s.max);
    b->get_Scale(&s.scale);
    b->get_Resolution(&s.resolution);
    b->get_Polarity(&s.polarity);
    return s;
}

int rowOf(double value, const ViewWindow& w, int height)
{
    const std::int64_t y = saturatingTrunc64((w.top - value) * height / (w.top - w.bottom));
    if (y < 0)
        return 0;
    return y > height ? height : static_cast<int>(y);
}

Rendered renderPoints(const SampleView& s, const ViewRect& r, const ViewWindow& w, renderOpCode type, POINT* out,
                      std::int64_t capacity)
{
    Rendered done;
    if (r.width <= 0 || r.height < 0)
        return done;
    done.sparse = stepOf(s.start, s.finish, s.size) > (w.finish - w.start) / r.width;
    // A view entirely beside the record shows nothing of it.
    if (!out || capacity <= 0 || w.finish < s.start || w.start > s.finish)
        return done;
    const bool twoPoints = type == rgMinMax;
    withSamples(s, [&](const auto* data) { done = renderTyped(data, s, r, w, twoPoints, done.sparse, out, capacity); });
    return done;
}

void drawCurve(zt::gdi::Dc& dc, const SampleView& s, const ViewRect& r, const ViewWindow& w, renderOpCode type,
               std::uint32_t oleColour)
{
    if (r.width <= 0)
        return;
    const std::optional<zt::gdi::COLORREF> colour = zt::gdi::translateOleColor(oleColour);
    if (!colour)
        return;
    // Room for every column's two ends and for the sparse points with the one before the view.
    PointArray points(2 * (static_cast<std::int64_t>(r.width) + 1));
    if (!points.get())
        return;
    const Rendered done = renderPoints(s, r, w, type, points.get(), points.capacity());
    if ((done.sparse ? done.points : done.columns) <= 1)
        return;
    zt::gdi::Pen pen(zt::gdi::PS_SOLID, 1, *colour);
    const zt::gdi::Pen* old = dc.SelectObject(&pen);
    if (done.sparse || type != rgMinMax) {
        dc.Polyline(points.get(), static_cast<int>(done.points));
    } else {
        // One vertical segment per column.
        for (std::int64_t i = 0; i + 1 < done.points; i += 2)
            dc.Polyline(points.get() + i, 2);
    }
    if (old)
        dc.SelectObject(old);
}

HRESULT renderGraphic(IVornBuffer* self, IVornGraphic* graphic)
{
    if (!graphic)
        return E_POINTER;
    renderOpCode type = rgMinMax;
    HRESULT h = graphic->get_RenderType(&type);
    if (FAILED(h))
        return h;
    ComPtr<IViewObjectEx> view;
    if (FAILED(graphic->QueryInterface(IID_IViewObjectEx, view.putVoid())) || !view)
        return E_FAIL;
    zt::gdi::RECT rc;
    h = view->GetRect(DVASPECT_CONTENT, &rc);
    if (FAILED(h))
        return h;
    ViewWindow w;
    HRESULT first = S_OK;
    checkedRead(graphic->get_Start(&w.start), first);
    checkedRead(graphic->get_Finish(&w.finish), first);
    checkedRead(graphic->get_Max(&w.top), first);
    checkedRead(graphic->get_Min(&w.bottom), first);
    POINT* points = nullptr;
    std::int32_t capacity = 0;
    checkedRead(graphic->GetPointArray(&points, &capacity), first);
    if (FAILED(first))
        return first;
    if (!points || capacity <= 0) {
        graphic->put_Ratio(10.0);
        graphic->put_NumPoints(0);
        return S_OK;
    }
    const ViewRect r{rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top};
    const Rendered done = renderPoints(sampleViewOf(self), r, w, type, points, capacity);
    graphic->put_Ratio(done.sparse ? 0.1 : 10.0);
    graphic->put_NumPoints(static_cast<std::int32_t>(done.sparse ? done.points : done.columns));
    return done.sparse ? S_FALSE : S_OK;
}

HRESULT drawBuffer(IVornBuffer* self, bool background, zt::gdi::Dc* dc, std::int32_t x, std::int32_t y,
                   std::int32_t width, std::int32_t height)
{
    if (!dc)
        return E_POINTER;
    const SampleView s = sampleViewOf(self);
    std::uint32_t colour = 0;
    self->get_Color(&colour);
    const int m = std::max(height / 20, 2);
    const int inner = height - 2 * m;
    if (background) {
        zt::gdi::Brush black(zt::gdi::RGB(0, 0, 0));
        dc->FillRect(zt::gdi::RECT{x, y, x + width, y + height}, &black);
    }
    drawCurve(*dc, s, ViewRect{x, y + m, width, inner}, ViewWindow{s.start, s.finish, s.max, s.min}, rgMinMax,
              colour);
    // The zero line; a record without vertical extent has no place for it.
    const std::optional<zt::gdi::COLORREF> pen = zt::gdi::translateOleColor(colour);
    if (background && pen && s.max != s.min) {
        const std::int64_t row = saturatingTrunc64(s.max / (s.max - s.min) * inner);
        const int zy = static_cast<int>(std::clamp<std::int64_t>(y + m + row, -zt::gdi::kCoordLimit, zt::gdi::kCoordLimit));
        zt::gdi::Pen dash(zt::gdi::PS_DASH, 1, *pen);
        const zt::gdi::Pen* old = dc->SelectObject(&dash);
        const int oldRop = dc->SetROP2(zt::gdi::R2_NOTMERGEPEN);
        dc->MoveTo(x, zy);
        dc->LineTo(x + width, zy);
        dc->SetROP2(oldRop);
        if (old)
            dc->SelectObject(old);
    }
    return S_OK;
}

HRESULT getPicture(IVornBuffer* self, zt::gdi::Bitmap& kept, std::int32_t width, std::int32_t height, double left,
                   double right, double top, double bottom, renderOpCode type, IUnknown** ppPicture)
{
    if (!ppPicture)
        return E_POINTER;
    *ppPicture = nullptr;
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    zt::gdi::Dc dc;
    if (!dc.CreateCompatibleDC(nullptr))
        return E_OUTOFMEMORY;
    if (!kept.isCreated() || kept.width() != width || kept.height() != height) {
        // Pictures handed out before keep the old pixels: they share them.
        zt::gdi::Bitmap fresh;
        if (!fresh.CreateCompatibleBitmap(&dc, width, height))
            return E_OUTOFMEMORY;
        kept = fresh;
    }
    if (!dc.SelectObject(&kept))
        return E_FAIL;
    zt::gdi::Brush face;
    face.CreateSysColorBrush(zt::gdi::COLOR_BTNFACE);
    dc.FillRect(zt::gdi::RECT{0, 0, width, height}, &face);
    std::uint32_t colour = 0;
    self->get_Color(&colour);
    drawCurve(dc, sampleViewOf(self), ViewRect{0, 0, width, height}, ViewWindow{left, right, top, bottom}, type,
              colour);
    dc.DeleteDC();
    return createBitmapPicture(kept, ppPicture);
}

// ---- Render into another buffer ---------------------------------------------------------------------

namespace {

// The value of a stored sample by the scale's full range (Polarity aside): codes through
// (Min + Max) / 2 + (Max - Min) x code / (2 Resolution), stored floating-point values negated.
template <class T>
double histogramValue(const SampleView& s, T stored)
{
    if constexpr (std::is_floating_point_v<T>) {
        return -static_cast<double>(stored);
    } else {
        const double mid = (s.min + s.max) / 2;
        if (s.resolution == 0)
            return mid;
        return mid + (s.max - s.min) * static_cast<double>(codeOf(stored)) / (2.0 * s.resolution);
    }
}

// The bin a value falls in, held to one beyond either end (so the flip cannot overflow) and turned
// round for polarity: -1 is an underflow, n an overflow.
struct BinRule {
    double low;
    double binWidth;
    std::int64_t n;
    bool flip;
    std::int64_t operator()(double v) const
    {
        std::int64_t u = saturatingTrunc64(std::floor((v - low) / binWidth));
        u = std::clamp<std::int64_t>(u, -1, n);
        return flip ? n - 1 - u : u;
    }
};

// Whether a block of eight samples all equal the last one counted. A flat stretch (a level's top,
// a clipped run) holds one code for many samples. After a block that was not flat the next few are
// not checked: noise pays for a check only now and then.
template <class T>
class FlatBlocks {
public:
    static constexpr std::int64_t kBlock = 8;

    bool flat(const T* p, T last)
    {
        if (unchecked_ > 0) {
            --unchecked_;
            return false;
        }
        if (same(p, last))
            return true;
        unchecked_ = kUncheckedAfterNoise;
        return false;
    }

private:
    static constexpr int kUncheckedAfterNoise = 3;

    // Whether all of a block equal `last`: one compare of each half-block's lanes and their mask.
    static bool same(const T* p, T last)
    {
#if defined(__SSE2__)
        if constexpr (std::is_same_v<T, std::int32_t>) {
            const __m128i l = _mm_set1_epi32(last);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4));
            return _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(a, l), _mm_cmpeq_epi32(b, l))) == 0xFFFF;
        }
#endif
        std::make_unsigned_t<T> differs = 0;
        for (std::int64_t k = 0; k < kBlock; ++k)
            differs |= static_cast<std::make_unsigned_t<T>>(p[k] ^ last);
        return differs == 0;
    }

    int unchecked_ = 0;
};

// A table of tallies for every 16-bit code, all zero, for one count; the count leaves them zero
// again and they are kept for the next: a deep record is counted after every capture, and fresh
// tables would fault their pages in each time.
class KeptTallies {
public:
    // Four tallies for each of 2^16 codes.
    static constexpr std::uint32_t kCodes = 65536;
    static constexpr std::size_t kEntries = std::size_t{kCodes} * 4;
    KeptTallies()
    {
        {
            std::lock_guard<std::mutex> lock(pool().mutex);
            if (!pool().kept.empty()) {
                p_ = std::move(pool().kept.back());
                pool().kept.pop_back();
            }
        }
        if (!p_)
            p_.reset(new std::uint32_t[kEntries]());
    }
    ~KeptTallies()
    {
        if (!p_)
            return;
        std::lock_guard<std::mutex> lock(pool().mutex);
        if (pool().kept.size() < kKept)
            pool().kept.push_back(std::move(p_));
    }
    KeptTallies(KeptTallies&& other) noexcept = default;
    KeptTallies& operator=(KeptTallies&&) = delete;
    KeptTallies(const KeptTallies&) = delete;
    KeptTallies& operator=(const KeptTallies&) = delete;
    std::uint32_t* get() const { return p_.get(); }

private:
    static constexpr std::size_t kKept = 8;
    struct Pool {
        std::mutex mutex;
        std::vector<std::unique_ptr<std::uint32_t[]>> kept;
    };
    static Pool& pool()
    {
        // Never destroyed: counts may still run while the program exits.
        static Pool* const p = new Pool;
        return *p;
    }
    std::unique_ptr<std::uint32_t[]> p_;
};

// Room of the counts' vectors, kept for the next count. A board's histogram has up to 2^16 bins
// (half a MiB of totals): freed after every capture, such a block goes back to the system and the
// next count faults its pages in one by one, which costs more than counting a record held in the
// caches. A few are kept, empty.
template <class T>
class KeptCountRoom {
public:
    // An empty vector with the room of one kept, or without room when none is.
    static std::vector<T> take()
    {
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.kept.empty())
            return {};
        std::vector<T> v = std::move(p.kept.back());
        p.kept.pop_back();
        return v;
    }
    // Keeps v's room (v is left empty); a vector without room, or larger than a board's counts
    // need, is not kept.
    static void give(std::vector<T>& v)
    {
        if (v.capacity() == 0 || v.capacity() > kMostBytes / sizeof(T)) {
            std::vector<T>().swap(v);
            return;
        }
        v.clear();
        Pool& p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.kept.size() < kKept)
            p.kept.push_back(std::move(v));
        std::vector<T>().swap(v);
    }

private:
    // As many as the pieces of one count and a count on another thread, each no larger than the
    // four tables of a 16-bit board's bins.
    static constexpr std::size_t kKept = 20;
    static constexpr std::size_t kMostBytes = (std::size_t{1} << 20) + 64;
    struct Pool {
        std::mutex mutex;
        std::vector<std::vector<T>> kept;
    };
    static Pool& pool()
    {
        // Never destroyed: counts may still run while the program exits.
        static Pool* const p = new Pool;
        return *p;
    }
};

// A vector in room taken from KeptCountRoom and given back at the end of its scope.
template <class T>
struct KeptCountVector {
    std::vector<T> v = KeptCountRoom<T>::take();
    KeptCountVector() = default;
    KeptCountVector(const KeptCountVector&) = delete;
    KeptCountVector& operator=(const KeptCountVector&) = delete;
    ~KeptCountVector() { KeptCountRoom<T>::give(v); }
};

// Counts bins -1 .. n of a stretch of samples. Neighbouring samples mostly share a bin, so four
// interleaved tables (when they are small) keep each increment from waiting on the one before.
class BinCounter {
public:
    explicit BinCounter(std::int64_t n)
        : n_(n), ways_(n <= 65536 ? 4 : 1), tables_(KeptCountRoom<std::uint32_t>::take()),
          totals_(KeptCountRoom<std::uint64_t>::take())
    {
        totals_.assign(static_cast<std::size_t>(n + 2), 0);
    }
    ~BinCounter()
    {
        dropCodes();
        KeptCountRoom<std::uint32_t>::give(tables_);
        KeptCountRoom<std::uint64_t>::give(totals_);
    }
    BinCounter(BinCounter&&) = default;
    BinCounter& operator=(BinCounter&&) = delete;
    BinCounter(const BinCounter&) = delete;
    BinCounter& operator=(const BinCounter&) = delete;

    // bin(i) gives the bin of sample i in -1 .. n.
    template <class Bin>
    void count(std::int64_t from, std::int64_t to, Bin&& bin)
    {
        const std::size_t stride = static_cast<std::size_t>(n_ + 2);
        makeTables();
        // 32-bit tables, emptied into the totals before any can overflow.
        constexpr std::int64_t kChunk = std::int64_t{1} << 30;
        for (std::int64_t a = from; a < to; a += kChunk) {
            const std::int64_t b = std::min(to, a + kChunk);
            std::uint32_t* t = tables_.data();
            std::int64_t i = a;
            if (ways_ == 4) {
                for (; i + 4 <= b; i += 4) {
                    ++t[static_cast<std::size_t>(bin(i) + 1)];
                    ++t[stride + static_cast<std::size_t>(bin(i + 1) + 1)];
                    ++t[2 * stride + static_cast<std::size_t>(bin(i + 2) + 1)];
                    ++t[3 * stride + static_cast<std::size_t>(bin(i + 3) + 1)];
                }
            }
            for (; i < b; ++i)
                ++t[static_cast<std::size_t>(bin(i) + 1)];
            flush();
        }
    }

    // As count(), for integer codes where bin(i) depends on samples[i] alone: a flat block goes to
    // its bin at once, any other block sample by sample.
    template <class T, class Bin>
    void countCodes(const T* samples, std::int64_t from, std::int64_t to, Bin&& bin)
    {
        constexpr std::int64_t kBlock = FlatBlocks<T>::kBlock;
        if (ways_ != 4 || to - from < 2 * kBlock) {
            count(from, to, bin);
            return;
        }
        const std::size_t stride = static_cast<std::size_t>(n_ + 2);
        makeTables();
        std::uint32_t* t = tables_.data();
        std::uint32_t* const way[4] = {t, t + stride, t + 2 * stride, t + 3 * stride};
        T last = samples[from];
        std::int64_t lastBin = bin(from);
        FlatBlocks<T> blocks;
        std::uint64_t pending = 0; // samples of `last` not yet in a table
        // 32-bit tables take at most four counts per block: emptied long before any can overflow.
        constexpr std::int64_t kChunk = std::int64_t{1} << 30;
        std::int64_t sinceFlush = 0;
        std::int64_t i = from;
        for (; i + kBlock <= to; i += kBlock) {
            const T* p = samples + i;
            if (blocks.flat(p, last)) {
                pending += kBlock;
                continue;
            }
            ++way[0][static_cast<std::size_t>(bin(i) + 1)];
            ++way[1][static_cast<std::size_t>(bin(i + 1) + 1)];
            ++way[2][static_cast<std::size_t>(bin(i + 2) + 1)];
            ++way[3][static_cast<std::size_t>(bin(i + 3) + 1)];
            ++way[0][static_cast<std::size_t>(bin(i + 4) + 1)];
            ++way[1][static_cast<std::size_t>(bin(i + 5) + 1)];
            ++way[2][static_cast<std::size_t>(bin(i + 6) + 1)];
            const std::int64_t endBin = bin(i + 7);
            ++way[3][static_cast<std::size_t>(endBin + 1)];
            totals_[static_cast<std::size_t>(lastBin + 1)] += pending;
            pending = 0;
            last = p[kBlock - 1];
            lastBin = endBin;
            if (++sinceFlush == kChunk / kBlock) {
                flush();
                sinceFlush = 0;
            }
        }
        totals_[static_cast<std::size_t>(lastBin + 1)] += pending;
        for (; i < to; ++i)
            ++t[static_cast<std::size_t>(bin(i) + 1)];
        flush();
    }

    // As count(), for 32-bit codes, where binOf(code) gives a code's bin. A record holds few
    // distinct codes (an ADC's, or sums of them), so codes are tallied by code in slots kept by
    // their low bits, and each tally goes to its bin when its slot is wanted for another code or
    // at the end: the bin of a code is worked out once per stretch, not once per sample. Four
    // interleaved sets of slots keep a repeated code's increments from waiting on each other, and
    // a flat block is tallied at once.
    template <class BinOf>
    void countDistinct(const std::int32_t* samples, std::int64_t from, std::int64_t to, BinOf&& binOf)
    {
        constexpr std::size_t kSlots = 4096, kSets = 4;
        constexpr std::int64_t kBlock = FlatBlocks<std::int32_t>::kBlock;
        // A short window costs less bin by bin than setting up and emptying the slots.
        if (to - from < 1024) {
            count(from, to, [&](std::int64_t i) { return binOf(samples[i]); });
            return;
        }
        struct Tally {
            std::int32_t code;
            std::uint32_t count;
        };
        // Sets lie a cache line more than 32 KiB apart: at exactly 32 KiB a code's slots in two
        // sets alias in the core's store buffer, and each increment waits for the one before.
        constexpr std::size_t kSetStride = kSlots + 8;
        // Slot k starts with code k + 1, which belongs elsewhere; the padding is never read.
        KeptCountVector<Tally> kept;
        std::vector<Tally>& tallies = kept.v;
        tallies.resize(kSetStride * kSets);
        for (std::size_t k = 0; k < tallies.size(); ++k)
            tallies[k] = Tally{static_cast<std::int32_t>((k % kSetStride) + 1), 0};
        auto spill = [&](Tally& t) {
            if (t.count != 0)
                totals_[static_cast<std::size_t>(binOf(t.code) + 1)] += t.count;
            t.count = 0;
        };
        Tally* const set0 = tallies.data();
        Tally* const set1 = set0 + kSetStride;
        Tally* const set2 = set1 + kSetStride;
        Tally* const set3 = set2 + kSetStride;
        auto tally = [&](Tally* set, std::int32_t c) __attribute__((always_inline)) {
            Tally& t = set[static_cast<std::uint32_t>(c) & (kSlots - 1)];
            if (t.code != c) [[unlikely]] {
                spill(t);
                t.code = c;
            }
            ++t.count;
        };
        // Tallies are 32-bit: every one is spilled before it could overflow.
        constexpr std::int64_t kChunk = std::int64_t{1} << 30;
        for (std::int64_t a = from; a < to; a += kChunk) {
            const std::int64_t b = std::min(to, a + kChunk);
            std::int64_t i = a;
            std::int32_t last = samples[a];
            std::uint64_t pending = 0; // samples of `last` not yet tallied
            FlatBlocks<std::int32_t> blocks;
            for (; i + kBlock <= b; i += kBlock) {
                const std::int32_t* p = samples + i;
                if (blocks.flat(p, last)) {
                    pending += kBlock;
                    continue;
                }
                tally(set0, p[0]);
                tally(set1, p[1]);
                tally(set2, p[2]);
                tally(set3, p[3]);
                tally(set0, p[4]);
                tally(set1, p[5]);
                tally(set2, p[6]);
                tally(set3, p[7]);
                if (pending != 0) {
                    totals_[static_cast<std::size_t>(binOf(last) + 1)] += pending;
                    pending = 0;
                }
                last = p[kBlock - 1];
            }
            if (pending != 0)
                totals_[static_cast<std::size_t>(binOf(last) + 1)] += pending;
            for (; i < b; ++i)
                tally(set0, samples[i]);
            for (Tally& t : tallies)
                spill(t);
        }
    }

    // As countDistinct(), for a board's record: codes of 16 bits or fewer, multiples of 2^shift on
    // a board of fewer bits. The window goes a stretch at a time; one vector pass over a stretch
    // tells its lowest and highest code and their common step, and the count that follows reads
    // the stretch again from the cache. Each sample is tallied in a table indexed by its code's
    // steps above a base code, and every code tallied goes to its bin once, when the table is
    // emptied: by settle(), or when a stretch's codes lie off the table's span or step, which is
    // then made to hold them. The table and its codes carry over from one call to the next, so
    // that a thread counting several pieces of a window works out each code's bin once, not once
    // a piece; settle() must follow the last. Each code has kCodeWays tallies side by side, which
    // the samples of a block take in turn, so that neighbouring samples of one code (a noisy
    // level) need not wait on each other's increments; a flat block is tallied at once. A stretch
    // whose codes span more than the table goes through countDistinct(). False, counting nothing,
    // when the first stretch does: codes that wide are not a board's.
    template <class BinOf>
    bool countSpan(const std::int32_t* samples, std::int64_t from, std::int64_t to, BinOf&& binOf)
    {
        constexpr std::uint32_t kWays = kCodeWays;
        constexpr std::int64_t kBlock = FlatBlocks<std::int32_t>::kBlock;
        constexpr std::uint32_t kCodes = KeptTallies::kCodes;
        static_assert(kBlock % kWays == 0 && std::size_t{kCodes} * kWays <= KeptTallies::kEntries);
        // Small enough to stay in the core's cache between the two passes.
        constexpr std::int64_t kStretch = std::int64_t{1} << 16;
        // Tallies are 32-bit: the table is emptied before any could overflow.
        constexpr std::int64_t kMostBetweenSpills = std::int64_t{1} << 30;

        // Whether codes lo .. hi, 2^step apart from lo on, lie on the table's codes.
        auto fits = [](std::int64_t base, int shift, std::int64_t lo, std::int64_t hi, int step) {
            return step >= shift && lo >= base && ((lo - base) & ((std::int64_t{1} << shift) - 1)) == 0 &&
                   ((hi - base) >> shift) < std::int64_t{kCodes};
        };
        // The step codes share: the lowest bit in which any differs, none coarser than 2^16.
        auto stepOf = [](std::uint64_t d) { return d == 0 ? 16 : std::min(16, std::countr_zero(d)); };
        std::int32_t lo = 0, hi = 0;
        std::uint32_t differs = 0;
        scan::span(samples + from, std::min(to, from + kStretch) - from, lo, hi, differs);
        if (!fits(lo, stepOf(differs), lo, hi, stepOf(differs)))
            return false;

        if (!codes_)
            codes_.emplace();
        std::uint32_t* const table = codes_->get();
        Frame& frame = frame_;
        for (std::int64_t a = from; a < to;) {
            const std::int64_t b = std::min(to, a + kStretch);
            if (a != from)
                scan::span(samples + a, b - a, lo, hi, differs);
            const int step = stepOf(differs);
            if (!fits(frame.base, frame.shift, lo, hi, step) || codesSinceSpill_ + (b - a) > kMostBetweenSpills) {
                // Emptied, and made again on the step both share from the lower of their lowest
                // codes where that holds the codes tallied so far too, so that stretches that take
                // turns do not empty it each time; else for the stretch alone.
                const std::int64_t usedLo = frame.used ? frame.lo : lo, usedHi = frame.used ? frame.hi : hi;
                const std::int64_t base = std::min<std::int64_t>(usedLo, lo);
                const int shift = std::min({frame.shift, step, stepOf(static_cast<std::uint64_t>(lo - usedLo))});
                spillCodes(binOf);
                if (fits(base, shift, base, std::max<std::int64_t>(usedHi, hi), shift)) {
                    frame = Frame{base, shift};
                } else if (fits(lo, step, lo, hi, step)) {
                    frame = Frame{lo, step};
                } else {
                    countDistinct(samples, a, b, binOf);
                    a = b;
                    continue;
                }
            }
            frame.lo = frame.used ? std::min<std::int64_t>(frame.lo, lo) : lo;
            frame.hi = frame.used ? std::max<std::int64_t>(frame.hi, hi) : hi;
            frame.used = true;
            const auto base = static_cast<std::uint32_t>(frame.base);
            const int shift = frame.shift;
            auto at = [&](std::int32_t c) __attribute__((always_inline)) {
                return std::size_t{(static_cast<std::uint32_t>(c) - base) >> shift} * kWays;
            };
            std::int64_t i = a;
            std::int32_t last = samples[a];
            std::uint32_t pending = 0; // samples of `last` not yet tallied
            FlatBlocks<std::int32_t> blocks;
            for (; i + kBlock <= b; i += kBlock) {
                const std::int32_t* p = samples + i;
                if (blocks.flat(p, last)) {
                    pending += kBlock;
                    continue;
                }
                ++table[at(p[0])];
                ++table[at(p[1]) + 1 % kWays];
                ++table[at(p[2]) + 2 % kWays];
                ++table[at(p[3]) + 3 % kWays];
                ++table[at(p[4]) + 4 % kWays];
                ++table[at(p[5]) + 5 % kWays];
                ++table[at(p[6]) + 6 % kWays];
                ++table[at(p[7]) + 7 % kWays];
                table[at(last)] += pending;
                pending = 0;
                last = p[kBlock - 1];
            }
            table[at(last)] += pending;
            for (; i < b; ++i)
                ++table[at(samples[i])];
            codesSinceSpill_ += b - a;
            a = b;
        }
        return true;
    }

    // What countSpan() left tallied by code goes to its bins, by the same binOf.
    template <class BinOf>
    void settle(BinOf&& binOf)
    {
        if (!codes_)
            return;
        spillCodes(binOf);
        codes_.reset();
        frame_ = Frame{};
    }

    // Adds what another counter of the same bins counted.
    void add(const BinCounter& other)
    {
        for (std::size_t k = 0; k < totals_.size(); ++k)
            totals_[k] += other.totals_[k];
    }

    // Into the destination's counts: under- and overflows go to the first and last bin, every
    // bin stops at the largest count it can hold.
    void store(std::int32_t* counts, bool& under, bool& over) const
    {
        under = totals_[0] > 0;
        over = totals_[static_cast<std::size_t>(n_ + 1)] > 0;
        for (std::int64_t u = 0; u < n_; ++u) {
            std::uint64_t c = totals_[static_cast<std::size_t>(u + 1)];
            if (u == 0)
                c += totals_[0];
            if (u == n_ - 1)
                c += totals_[static_cast<std::size_t>(n_ + 1)];
            counts[u] = static_cast<std::int32_t>(std::min<std::uint64_t>(c, std::numeric_limits<std::int32_t>::max()));
        }
    }

private:
    // Tallies by code side by side for each code in countSpan().
    static constexpr std::uint32_t kCodeWays = 2;

    // countSpan()'s table of tallies by code holds codes 2^shift apart from `base` on; lo .. hi are
    // those tallied since it was last emptied. Before any count it holds the codes that are
    // multiples of 2^16, which a board's first stretch then widens.
    struct Frame {
        std::int64_t base = 0;
        int shift = 16;
        bool used = false;
        std::int64_t lo = 0, hi = 0;
    };

    // Each code tallied in countSpan()'s table goes to its bin, and the table is left all zero.
    template <class BinOf>
    void spillCodes(BinOf& binOf)
    {
        if (frame_.used) {
            std::uint32_t* const table = codes_->get();
            const auto e0 = static_cast<std::uint32_t>((frame_.lo - frame_.base) >> frame_.shift);
            const auto e1 = static_cast<std::uint32_t>((frame_.hi - frame_.base) >> frame_.shift);
            for (std::uint32_t e = e0; e <= e1; ++e) {
                std::uint32_t* t = table + std::size_t{e} * kCodeWays;
                std::uint64_t k = 0;
                for (std::uint32_t w = 0; w < kCodeWays; ++w) {
                    k += t[w];
                    t[w] = 0;
                }
                if (k != 0)
                    totals_[static_cast<std::size_t>(
                        binOf(static_cast<std::int32_t>(frame_.base + (std::int64_t{e} << frame_.shift))) + 1)] += k;
            }
        }
        frame_.used = false;
        codesSinceSpill_ = 0;
    }

    // A counter given up before settle() (a piece threw) leaves its table all zero, unspilled.
    void dropCodes()
    {
        if (!codes_ || !codes_->get())
            return;
        if (frame_.used) {
            const auto e0 = static_cast<std::size_t>((frame_.lo - frame_.base) >> frame_.shift);
            const auto e1 = static_cast<std::size_t>((frame_.hi - frame_.base) >> frame_.shift);
            std::fill(codes_->get() + e0 * kCodeWays, codes_->get() + (e1 + 1) * kCodeWays, 0u);
        }
        codes_.reset();
    }

    // The tables the bin-by-bin counts go to, made when first wanted.
    void makeTables()
    {
        if (tables_.size() != static_cast<std::size_t>(ways_ * (n_ + 2)))
            tables_.assign(static_cast<std::size_t>(ways_ * (n_ + 2)), 0);
    }

    void flush()
    {
        const std::size_t stride = static_cast<std::size_t>(n_ + 2);
        for (std::size_t w = 0; w < static_cast<std::size_t>(ways_); ++w)
            for (std::size_t k = 0; k < stride; ++k) {
                totals_[k] += tables_[w * stride + k];
                tables_[w * stride + k] = 0;
            }
    }

    std::int64_t n_;
    std::int64_t ways_;
    std::vector<std::uint32_t> tables_;
    std::vector<std::uint64_t> totals_;
    std::optional<KeptTallies> codes_;
    Frame frame_;
    std::int64_t codesSinceSpill_ = 0;
};

// Windows of 32-bit codes long enough for a table of their codes to pay off.
constexpr std::int64_t kNarrowWindow = std::int64_t{1} << 16;

template <class T>
constexpr std::int64_t kTableCodes = std::int64_t{1} << (8 * sizeof(T));
template <class T>
constexpr std::int64_t kLowestCode = std::is_same_v<T, std::uint8_t> ? 0 : -(kTableCodes<T> / 2);

// For codes of 16 bits or fewer: the bin of every code, by the rule itself, into `table`, when a
// window of `count` samples is long enough for that to pay off; else `table` is left empty. Made
// once for all the pieces a window is counted in.
template <class T>
void codeBinsOf(const SampleView& s, const BinRule& rule, std::int64_t count, std::vector<std::int32_t>& table)
{
    table.clear();
    if constexpr (sizeof(T) <= 2) {
        // A short window is cheaper through the rule than through a table of every code.
        if (count < 4 * kTableCodes<T>)
            return;
        table.resize(static_cast<std::size_t>(kTableCodes<T>));
        for (std::int64_t c = 0; c < kTableCodes<T>; ++c)
            table[static_cast<std::size_t>(c)] =
                static_cast<std::int32_t>(rule(histogramValue(s, static_cast<T>(c + kLowestCode<T>))));
    }
}

// The bin of a code wider than 16 bits through the rule's own arithmetic refolded into one multiply
// and add, without a divide. That differs from the rule by a few units of the last place, so a
// result that lies that close to a bin edge is taken from the rule instead. Not usable where the
// scale makes no such multiply (no resolution, a product that overflows).
class WideCodeBin {
public:
    WideCodeBin(const SampleView& s, const BinRule& rule) : s_(&s), rule_(rule)
    {
        const double mid = (s.min + s.max) / 2;
        a_ = (s.max - s.min) / (2.0 * s.resolution) / rule.binWidth;
        b_ = (mid - rule.low) / rule.binWidth;
        // What the rule's own roundings scale with, in bins besides the result itself.
        lead_ = (std::fabs(mid) + std::fabs(rule.low)) / std::fabs(rule.binWidth) + std::fabs(b_) + 1.0;
        limit_ = static_cast<double>(rule.n) + 1.0;
        usable_ = s.resolution != 0 && std::isfinite(a_) && std::isfinite(b_);
    }
    bool usable() const { return usable_; }

    __attribute__((noinline)) std::int64_t operator()(std::int32_t c) const
    {
        const double x = static_cast<double>(codeOf(c)) * a_ + b_;
        // Far outside the bins: held as the rule holds it.
        if (x < -2.0 || x > limit_ + 1.0 || !(x == x))
            return exact(c);
        // Within a few bins of the table: truncation, put right below zero, is the floor without a
        // call.
        const double t = static_cast<double>(static_cast<std::int64_t>(x));
        const double f = t > x ? t - 1.0 : t;
        const double margin = 1e-12 * (std::fabs(x) + lead_);
        if (x - f < margin || f + 1.0 - x < margin)
            return exact(c);
        std::int64_t u = std::clamp<std::int64_t>(static_cast<std::int64_t>(f), -1, rule_.n);
        return rule_.flip ? rule_.n - 1 - u : u;
    }

private:
    __attribute__((noinline)) std::int64_t exact(std::int32_t c) const { return rule_(histogramValue(*s_, c)); }

    const SampleView* s_;
    BinRule rule_;
    double a_ = 0, b_ = 0, lead_ = 0, limit_ = 0;
    bool usable_ = false;
};

// Bins of integer codes without a divide per sample. Codes of 16 bits or fewer read a table built
// with the rule itself; wider codes go through WideCodeBin, and the counter must be settled with
// one once its last piece is counted.
template <class T>
void countCodes(const SampleView& s, const T* samples, std::int64_t from, std::int64_t to, const BinRule& rule,
                const std::vector<std::int32_t>& codeBins, BinCounter& counter)
{
    auto exact = [&](std::int64_t i) __attribute__((noinline)) { return rule(histogramValue(s, samples[i])); };
    const std::int64_t count = to - from;
    if constexpr (sizeof(T) <= 2) {
        if (codeBins.empty()) {
            counter.count(from, to, exact);
            return;
        }
        const std::int32_t* table = codeBins.data();
        counter.countCodes(samples, from, to, [&](std::int64_t i) __attribute__((always_inline)) {
            return static_cast<std::int64_t>(table[static_cast<std::size_t>(static_cast<std::int64_t>(samples[i]) - kLowestCode<T>)]);
        });
    } else {
        const WideCodeBin binOf(s, rule);
        if (!binOf.usable()) {
            counter.count(from, to, exact);
            return;
        }
        // A board's codes fit 16 bits: a long window of them is tallied by code.
        if (count >= kNarrowWindow && counter.countSpan(samples, from, to, binOf))
            return;
        counter.countDistinct(samples, from, to, binOf);
    }
}

HRESULT histogram(const SampleView& s, double startSrc, double finishSrc, IVornBuffer* dest)
{
    dataType type{};
    std::int64_t n = 0;
    std::intptr_t data = 0;
    dest->get_Type(&type);
    dest->get_Size(&n);
    if (type != dtInt32 || n < 2 || n > std::numeric_limits<std::int32_t>::max() || FAILED(dest->get_Data(&data)) ||
        !data)
        return E_FAIL;
    const double binWidth = (s.max - s.min) * s.scale / static_cast<double>(n - 1);
    // An inverted scale (Min above Max, or a negative Scale) gives a negative width and counts just
    // as well; only a width that places nothing is refused.
    if (!std::isfinite(binWidth) || binWidth == 0)
        return E_FAIL;
    const double low = s.scale * s.min;

    auto* counts = reinterpret_cast<std::int32_t*>(data);
    std::memset(counts, 0, static_cast<std::size_t>(n) * sizeof(std::int32_t));
    dest->put_Start(s.scale * s.min);
    dest->put_Finish(s.scale * s.max);

    const std::int64_t from = positionToIndex(startSrc, s.start, s.finish, s.size);
    const std::int64_t to = positionToIndex(finishSrc, s.start, s.finish, s.size);
    bool under = false, over = false;
    const BinRule rule{low, binWidth, n, s.polarity != 0};
    std::vector<BinCounter> counters;
    withSamples(s, [&](const auto* samples) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(samples)>>;
        // A long window is counted in pieces on a few threads; counts add up the same. Tallying
        // costs a few times a plain scan's work per sample, so threads pay off at a quarter of a
        // plain scan's size. Each thread counts into bins of its own, whatever pieces it takes:
        // the window is cut into more pieces than threads, at least 2 MiB each, so that a thread
        // that starts late or runs slowed by other work takes fewer of them and the others the
        // rest, and the pass does not wait on it.
        const std::int64_t bytes = std::max<std::int64_t>(0, to - from) * static_cast<std::int64_t>(sizeof(T));
        const unsigned threads = scan::piecesFor(bytes, scan::kPieceBytes / 4);
        const unsigned pieces =
            threads < 2 ? threads
                        : static_cast<unsigned>(std::clamp<std::int64_t>(bytes / (scan::kPieceBytes / 16), threads,
                                                                         4 * std::int64_t{threads}));
        // Each thread's bins are made (and emptied) by the thread itself, on its first piece.
        std::vector<std::optional<BinCounter>> perWorker(std::min(pieces, scan::kMaxWorkers));
        KeptCountVector<std::int32_t> codeBins;
        if constexpr (!std::is_floating_point_v<T>)
            codeBinsOf<T>(s, rule, to - from, codeBins.v);
        scan::runPiecesOn(
            pieces,
            [&](unsigned k, unsigned worker) {
                const std::int64_t a = from + (to - from) * k / pieces, b = from + (to - from) * (k + 1) / pieces;
                std::optional<BinCounter>& counter = perWorker[worker];
                if (!counter)
                    counter.emplace(n);
                if constexpr (std::is_floating_point_v<T>)
                    counter->count(a, b, [&](std::int64_t i) { return rule(histogramValue(s, samples[i])); });
                else
                    countCodes(s, samples, a, b, rule, codeBins.v, *counter);
            },
            [&](unsigned worker) {
                // Codes a thread tallied over all its pieces go to their bins once, on the thread.
                if constexpr (std::is_integral_v<T> && sizeof(T) > 2) {
                    if (perWorker[worker])
                        perWorker[worker]->settle(WideCodeBin(s, rule));
                }
            });
        for (std::optional<BinCounter>& counter : perWorker)
            if (counter)
                counters.push_back(std::move(*counter));
    });
    if (counters.empty())
        counters.emplace_back(n);
    for (std::size_t k = 1; k < counters.size(); ++k)
        counters[0].add(counters[k]);
    counters[0].store(counts, under, over);
    // Once per call: a clipped capture would otherwise send one line per sample.
    if (under)
        zt::win::debugOutput(kHistogramUnderflow);
    if (over)
        zt::win::debugOutput(kHistogramOverflow);

    // The highest and the lowest count of the bins that hold any. Counts are never negative, so
    // the highest of all is the highest of those; an empty bin's count less one wraps to the top
    // and so never is the lowest. No branch per bin: which bins are empty follows no pattern a
    // processor could predict.
    std::int32_t highest = 0;
    std::uint32_t lowestLess1 = std::numeric_limits<std::uint32_t>::max();
    for (std::int64_t i = 0; i < n; ++i) {
        highest = std::max(highest, counts[i]);
        lowestLess1 = std::min(lowestLess1, static_cast<std::uint32_t>(counts[i]) - 1u);
    }
    const std::int32_t lowest = highest > 0 ? static_cast<std::int32_t>(lowestLess1 + 1u) : 0;
    dest->put_Resolution(highest - lowest);
    dest->put_Min(highest);
    dest->put_Max(lowest);
    return S_OK;
}

// Rounds as +0.5 then truncation toward zero.
std::int64_t roundHalfUp(double x) { return saturatingTrunc64(x + 0.5); }

template <class D>
void storeCode(void* data, std::int64_t i, std::int64_t code)
{
    using L = std::numeric_limits<D>;
    if constexpr (std::is_same_v<D, std::uint8_t>) {
        code = std::clamp<std::int64_t>(code, -128, 127) + 128;
        static_cast<std::uint8_t*>(data)[i] = static_cast<std::uint8_t>(code);
    } else {
        static_cast<D*>(data)[i] = static_cast<D>(std::clamp<std::int64_t>(code, L::min(), L::max()));
    }
}

HRESULT resample(const SampleView& s, renderOpCode op, IVornBuffer* dest)
{
    dest->put_Resolution(s.resolution);
    std::int64_t n = 0;
    dest->get_Size(&n);
    if (n == 0) {
        HRESULT h = dest->put_Type(dtFloat);
        if (FAILED(h))
            return h;
        h = dest->put_Size(1024);
        if (FAILED(h))
            return h;
        dest->get_Size(&n);
    }
    SampleView d = sampleViewOf(dest);
    if (!d.data || d.size <= 0)
        return E_FAIL;
    if (d.finish == d.start || s.finish == s.start)
        return E_FAIL;
    const std::int64_t N = s.size;
    std::int64_t o = roundHalfUp(d.start * static_cast<double>(n) / (d.finish - d.start));
    const std::int64_t o2 = roundHalfUp(-s.start * static_cast<double>(N) / (s.finish - s.start));
    o = (o2 > 0 && o > std::numeric_limits<std::int64_t>::max() - o2) ||
                (o2 < 0 && o < std::numeric_limits<std::int64_t>::min() - o2)
            ? (o2 > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min())
            : o + o2;
    o = std::clamp<std::int64_t>(o, 0, std::max<std::int64_t>(N - n - 1, 0));
    auto sourceIndex = [&](std::int64_t i) { return std::min(i + o, N - 1); };

    const bool floatDest = d.type == dtFloat || d.type == dtDouble;
    const bool sameScale = d.min == s.min && d.max == s.max && d.resolution == s.resolution;
    if (!floatDest && op != rgOriginal && !sameScale && (d.max == d.min || d.resolution == 0))
        return E_FAIL;

    withSamples(s, [&](const auto* src) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(src)>>;
        if (floatDest) {
            for (std::int64_t i = 0; i < n; ++i) {
                const T v = src[sourceIndex(i)];
                double value;
                if constexpr (std::is_floating_point_v<T>)
                    value = static_cast<double>(v);
                else
                    value = codeToValue(static_cast<double>(codeOf(v)), s.min, s.max, s.resolution, 1);
                if (d.type == dtFloat)
                    static_cast<float*>(const_cast<void*>(d.data))[i] = static_cast<float>(value);
                else
                    static_cast<double*>(const_cast<void*>(d.data))[i] = value;
            }
            return;
        }
        void* out = const_cast<void*>(d.data);
        for (std::int64_t i = 0; i < n; ++i) {
            const double p = indexToPosition(static_cast<double>(i + o), d.start, d.finish, n);
            const T v = src[positionToIndex(p, s.start, s.finish, N)];
            std::int64_t code;
            if constexpr (std::is_floating_point_v<T>)
                code = saturatingTrunc64(static_cast<double>(v));
            else
                code = codeOf(v);
            if (op != rgOriginal && !sameScale) {
                double value;
                if constexpr (std::is_floating_point_v<T>)
                    value = static_cast<double>(v);
                else
                    value = (s.min + s.max) / 2 +
                            (s.resolution ? (s.max - s.min) * static_cast<double>(code) / (2.0 * s.resolution) : 0.0);
                code = saturatingTrunc64((value - (d.min + d.max) / 2) * 2.0 * d.resolution / (d.max - d.min));
            }
            switch (d.type) {
            case dtInt8:
                storeCode<std::uint8_t>(out, i, code);
                break;
            case dtInt12:
            case dtInt16:
                storeCode<std::int16_t>(out, i, code);
                break;
            default:
                storeCode<std::int32_t>(out, i, code);
                break;
            }
        }
    });
    if (op == rgOriginal) {
        dest->put_Min(-static_cast<double>(d.resolution));
        dest->put_Max(static_cast<double>(d.resolution));
    }
    return S_OK;
}

} // namespace

HRESULT renderBuffer(IVornBuffer* self, double startSrc, double finishSrc, renderOpCode type,
                     IVornBuffer* destination)
{
    if (!destination)
        return E_POINTER;
    const SampleView s = sampleViewOf(self);
    if (s.size <= 0 || !s.data)
        return E_FAIL;
    // Writing into the record being read would render half-overwritten samples.
    if (zt::com::sameObject(self, destination))
        return E_INVALIDARG;
    if (type == rgHistogram)
        return histogram(s, startSrc, finishSrc, destination);
    // An axis without extent places no sample: refused before the destination changes.
    if (finishSrc == startSrc || s.finish == s.start)
        return E_FAIL;
    destination->put_Start(startSrc);
    destination->put_Finish(finishSrc);
    destination->put_Min(s.min);
    destination->put_Max(s.max);
    std::int32_t bits = 0;
    self->get_SampleBits(&bits);
    HRESULT h = resample(s, type, destination);
    // After the destination has its type: the bits are checked against it.
    destination->put_SampleBits(bits);
    return h;
}

} // namespace zt::datrell
