#include "points.h"

#include "bufferinternal.h"
#include "samples.h"
#include "scankernels.h"
#include "vornconv.h"
#include "vorngraphics.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zt::datrell {

using Hold = zt::win::CriticalSectionLock;

// ---- CVornPoint ------------------------------------------------------------------------------------------

void CVornPoint::joinCollection(std::shared_ptr<zt::win::CriticalSection> lock, std::weak_ptr<MemberList> list,
                                std::shared_ptr<std::atomic<std::uint64_t>> version)
{
    lock_ = std::move(lock);
    list_ = std::move(list);
    version_ = std::move(version);
}

// A stored point that moves or changes kind makes its collection's search index stale.
void CVornPoint::touched()
{
    if (version_)
        version_->fetch_add(1, std::memory_order_relaxed);
}

HRESULT CVornPoint::get_Position(double* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    *p = position_;
    return S_OK;
}

HRESULT CVornPoint::put_Position(double v)
{
    Hold hold(*lock_);
    position_ = v;
    touched();
    return S_OK;
}

HRESULT CVornPoint::get_Type(PointType* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    *p = type_;
    return S_OK;
}

HRESULT CVornPoint::put_Type(PointType v)
{
    Hold hold(*lock_);
    type_ = v;
    touched();
    return S_OK;
}

HRESULT CVornPoint::get_Value(double* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    *p = value_;
    return S_OK;
}

HRESULT CVornPoint::put_Value(double v)
{
    Hold hold(*lock_);
    value_ = v;
    return S_OK;
}

HRESULT CVornPoint::get_ReferenceType(enumRefType* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    *p = refType_;
    return S_OK;
}

HRESULT CVornPoint::put_ReferenceType(enumRefType v)
{
    Hold hold(*lock_);
    refType_ = v;
    touched();
    return S_OK;
}

HRESULT CVornPoint::get_Index(std::int32_t* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    std::shared_ptr<MemberList> list = list_.lock();
    const std::ptrdiff_t at = list ? list->indexOf(ownDispatch()) : -1;
    if (at < 0)
        return E_FAIL;
    *p = saturate32(at + 1);
    return S_OK;
}

HRESULT CVornPoint::neighbour(std::ptrdiff_t step, IVornPoint** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    Hold hold(*lock_);
    std::shared_ptr<MemberList> list = list_.lock();
    const std::ptrdiff_t at = list ? list->indexOf(ownDispatch()) : -1;
    if (at < 0)
        return E_FAIL;
    const std::ptrdiff_t to = at + step;
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(list->items.size()))
        return E_FAIL;
    if (list->items[to])
        return list->items[to]->QueryInterface(IID_IVornPoint, reinterpret_cast<void**>(pp));
    // A neighbour still kept as a value: the collection makes its point.
    ComPtr<IDispatch> parent;
    ComPtr<IVornPoints> points;
    if (FAILED(get_Parent(parent.put())) || !parent ||
        FAILED(parent->QueryInterface(IID_IVornPoints, points.putVoid())) || !points)
        return E_FAIL;
    return points->get_Item(static_cast<std::int32_t>(to + 1), pp);
}

HRESULT CVornPoint::get_Next(IVornPoint** pp) { return neighbour(+1, pp); }
HRESULT CVornPoint::get_Previous(IVornPoint** pp) { return neighbour(-1, pp); }

const zt::com::DispatchTable<CVornPoint>& CVornPoint::dispatchTable()
{
    using T = CVornPoint;
    namespace d = dispid::point;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        addBasicMembers(t)
            .get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Position, "Position", &T::get_Position).put(d::Position, "Position", &T::put_Position)
            .get(d::Type, "Type", &T::get_Type).put(d::Type, "Type", &T::put_Type)
            .get(d::Index, "Index", &T::get_Index)
            .get(d::Value, "Value", &T::get_Value).put(d::Value, "Value", &T::put_Value)
            .get(d::Next, "Next", &T::get_Next)
            .get(d::Previous, "Previous", &T::get_Previous)
            .get(d::ReferenceType, "ReferenceType", &T::get_ReferenceType)
            .put(d::ReferenceType, "ReferenceType", &T::put_ReferenceType);
        return t;
    }();
    return table;
}

// ---- CVornPoints: plain members ------------------------------------------------------------------------

namespace {

// Room of the point lists and of their index, kept for the next search. A deep record's lists run
// to tens of MiB, and the allocator hands blocks of more than a few hundred KiB back to the system
// when they are freed: the next search's lists would then fault in fresh pages one by one, which
// costs more than the search itself on a record of 100 Mi samples. Lists of a few thousand points,
// searched again after every capture, would grow from nothing each time. A deep window searched in
// pieces has lists for each of its up to 32 pieces too. A few of the largest are kept, empty.
template <class T>
class KeptRoom {
public:
    static KeptRoom& instance()
    {
        // Never destroyed: collections may still be released while the program exits.
        static KeptRoom* const kept = new KeptRoom;
        return *kept;
    }
    // Keeps v's room when it is large enough to matter; v is left empty either way.
    void give(std::vector<T>& v)
    {
        v.clear();
        keep(kept_, v);
    }
    // As give(), for a collection's whole list: kept apart with the values it holds (plain
    // values, never read again: see sized()).
    void giveWhole(std::vector<T>& v)
    {
        static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
        keep(whole_, v);
    }
    // The largest room kept, as an empty list; a whole list's when no other is kept, so that
    // searches that never take whole lists back as such still find room; an empty list without
    // room when none is kept.
    std::vector<T> take()
    {
        std::vector<T> v = takeFrom(kept_, whole_);
        v.clear();
        return v;
    }
    // Room for a list of n values that the caller writes every one of itself: a whole list kept,
    // with the values it held left as they were up to n, so that a deep list is not first written
    // over once just to be written again; else the largest room kept.
    std::vector<T> sized(std::size_t n)
    {
        std::vector<T> v = takeFrom(whole_, kept_);
        v.resize(n);
        return v;
    }

private:
    void keep(std::vector<std::vector<T>>& into, std::vector<T>& v)
    {
        if (v.capacity() * sizeof(T) < kMinBytes) {
            std::vector<T>().swap(v);
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (into.size() < kKept) {
            into.push_back(std::move(v));
            return;
        }
        auto smallest = std::min_element(into.begin(), into.end(),
                                         [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        if (smallest->capacity() < v.capacity())
            smallest->swap(v);
        std::vector<T>().swap(v);
    }
    // The largest room kept in `first`, or in `second` when `first` holds none.
    std::vector<T> takeFrom(std::vector<std::vector<T>>& first, std::vector<std::vector<T>>& second)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::vector<T>>& from = first.empty() ? second : first;
        if (from.empty())
            return {};
        auto largest = std::max_element(from.begin(), from.end(),
                                        [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        std::vector<T> v = std::move(*largest);
        from.erase(largest);
        return v;
    }

    static constexpr std::size_t kMinBytes = std::size_t{16} << 10;
    static constexpr std::size_t kKept = 128;
    std::mutex mutex_;
    std::vector<std::vector<T>> kept_;
    std::vector<std::vector<T>> whole_;
};

template <class T>
std::vector<T> takeRoom()
{
    return KeptRoom<T>::instance().take();
}

template <class T>
std::vector<T> takeSizedRoom(std::size_t n)
{
    return KeptRoom<T>::instance().sized(n);
}

template <class T>
void giveRoom(std::vector<T>& v)
{
    KeptRoom<T>::instance().give(v);
}

template <class T>
void giveWholeRoom(std::vector<T>& v)
{
    KeptRoom<T>::instance().giveWhole(v);
}

// Gives a search's spare list back when the scope ends, whatever it then holds, as a whole list:
// a deep window's spare list is its middle crossings', the size the next search's will be.
template <class T>
struct RoomReturn {
    std::vector<T>& list;
    ~RoomReturn() { giveWholeRoom(list); }
};

} // namespace

CVornPoints::CVornPoints() { addConnectionPoint(DIID__IVornGraphicsEvents, true); }

CVornPoints::~CVornPoints()
{
    // As the collection base would, members released only once the list is empty, and the lists'
    // room kept for the next search.
    endLife();
    std::vector<IDispatch*> old;
    old.swap(members()->items);
    for (IDispatch* p : old)
        if (p)
            p->Release();
    giveWholeRoom(old);
    giveWholeRoom(values_);
    dropIndex();
}

void CVornPoints::dropIndex()
{
    for (auto& [kind, k] : index_) {
        giveRoom(k.positions);
        giveRoom(k.first);
        giveRoom(k.last);
    }
    index_.clear();
    giveWholeRoom(positionOf_);
    giveWholeRoom(exactOf_);
}

HRESULT CVornPoints::get_Count(std::int32_t* pCount)
{
    Hold hold(*lock_);
    return IVornComCollectionImpl::get_Count(pCount);
}

HRESULT CVornPoints::get__NewEnum(IUnknown** ppEnum)
{
    Hold hold(*lock_);
    // An enumeration hands out every point.
    for (std::size_t i = 0; i < members()->items.size(); ++i)
        if (!pointAt(i))
            return E_OUTOFMEMORY;
    return IVornComCollectionImpl::get__NewEnum(ppEnum);
}

HRESULT CVornPoints::get_Item(std::int32_t Index, IVornPoint** pp)
{
    Hold hold(*lock_);
    if (Index >= 1 && static_cast<std::size_t>(Index) <= members()->items.size())
        pointAt(static_cast<std::size_t>(Index) - 1);
    return ItemAt(Index, pp);
}

HRESULT CVornPoints::get_DefaultSorting(PointSortBy* p)
{
    if (!p)
        return E_POINTER;
    *p = static_cast<PointSortBy>(sorting_.load());
    return S_OK;
}

HRESULT CVornPoints::put_DefaultSorting(PointSortBy v)
{
    sorting_ = v;
    return S_OK;
}

HRESULT CVornPoints::get_Record(std::int32_t* p)
{
    if (!p)
        return E_POINTER;
    *p = record_.load();
    return S_OK;
}

HRESULT CVornPoints::put_Record(std::int32_t v)
{
    record_ = v;
    return S_OK;
}

HRESULT CVornPoints::get_DataID(std::int32_t* p)
{
    if (!p)
        return E_POINTER;
    *p = dataId_.load();
    return S_OK;
}

HRESULT CVornPoints::put_DataID(std::int32_t v)
{
    dataId_ = v;
    return S_OK;
}

CVornPoints::PointValue CVornPoints::valueOf(const IDispatch* item, const PointValue& kept)
{
    if (!item)
        return kept;
    // Every member object was made by pointAt() as a CVornPoint.
    const auto* p = static_cast<const CVornPoint*>(static_cast<const IVornPoint*>(item));
    return PointValue{p->position(), p->value(), p->type(), p->refType()};
}

CVornPoint* CVornPoints::pointAt(std::size_t i)
{
    IDispatch*& item = members()->items[i];
    if (!item) {
        ComPtr<CVornPoint> p = CVornPoint::create(lock_);
        if (!p)
            return nullptr;
        const PointValue& v = values_[i];
        p->SetParent(ownDispatch());
        p->set(v.position, v.value, v.type, v.ref);
        p->joinCollection(lock_, members(), version_);
        item = p->ownDispatch();
        item->AddRef();
    }
    return static_cast<CVornPoint*>(static_cast<IVornPoint*>(item));
}

HRESULT CVornPoints::pointOut(std::size_t i, IVornPoint** pp)
{
    CVornPoint* p = pointAt(i);
    if (!p)
        return E_OUTOFMEMORY;
    return p->QueryInterface(IID_IVornPoint, reinterpret_cast<void**>(pp));
}

std::ptrdiff_t CVornPoints::insert(std::vector<IDispatch*>& items, std::vector<PointValue>& values,
                                   std::ptrdiff_t begin, std::ptrdiff_t end, const PointValue& v)
{
    const std::int32_t sorting = sorting_.load();
    if (sorting < SortByPosition || sorting > SortByValueDown)
        return -1;
    std::ptrdiff_t at = end;
    // Walk back to the first point that the new one belongs after.
    for (; at > begin; --at) {
        const PointValue q = valueOf(items[at - 1], values[at - 1]);
        const bool after = sorting == SortByPosition  ? q.position < v.position
                           : sorting == SortByValueUp ? q.value < v.value
                                                      : q.value >= v.value;
        if (after)
            break;
    }
    items.insert(items.begin() + at, nullptr);
    values.insert(values.begin() + at, v);
    return at;
}

HRESULT CVornPoints::Add(double Position, double Value, PointType Type, enumRefType RefType)
{
    Hold hold(*lock_);
    const auto end = static_cast<std::ptrdiff_t>(members()->items.size());
    if (insert(members()->items, values_, 0, end, PointValue{Position, Value, Type, RefType}) < 0)
        return E_INVALIDARG;
    version_->fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CVornPoints::FindPoint(std::int32_t Start, std::int32_t Index, PointType Type, IVornPoint** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    if (Index < 1)
        return E_FAIL;
    Hold hold(*lock_);
    const std::size_t from = Start < 1 ? 0 : static_cast<std::size_t>(Start) - 1;
    std::int32_t seen = 0;
    for (std::size_t i = from; i < members()->items.size(); ++i) {
        const PointValue p = valueAt(i);
        if (pointMatches(p.type, p.ref, Type, rtNone) && ++seen == Index)
            return pointOut(i, pp);
    }
    return E_FAIL;
}

// ---- Searches by position ------------------------------------------------------------------------------

HRESULT CVornPoints::FindPointByPosition(double Position, PointType Type, enumRefType RefType, IVornPoint** pp)
{
    return FindNthByPosition(Position, 1, Type, RefType, pp);
}

HRESULT CVornPoints::RFindPointByPosition(double Position, PointType Type, enumRefType RefType, IVornPoint** pp)
{
    return FindNthByPosition(Position, -1, Type, RefType, pp);
}

namespace {

// Calls take(i), in order, for every i below n whose number of[i] is one of the `count` numbers
// marked in `wanted`. A kind is one of several a search makes, so most numbers are not wanted: a
// few are compared sixteen at a time.
template <class Take>
void eachOfKinds(const std::uint8_t* of, std::size_t n, const bool* wanted, std::size_t count, Take&& take)
{
    if (count == 0)
        return;
    std::size_t i = 0;
#if defined(__SSE2__)
    constexpr std::size_t kCompared = 4;
    if (count <= kCompared) {
        __m128i want[kCompared];
        std::size_t w = 0;
        for (std::size_t e = 0; e <= std::numeric_limits<std::uint8_t>::max(); ++e)
            if (wanted[e])
                want[w++] = _mm_set1_epi8(static_cast<char>(e));
        for (; i + 16 <= n; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(of + i));
            __m128i m = _mm_cmpeq_epi8(v, want[0]);
            for (std::size_t c = 1; c < count; ++c)
                m = _mm_or_si128(m, _mm_cmpeq_epi8(v, want[c]));
            for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(m)); bits != 0; bits &= bits - 1)
                take(i + static_cast<std::size_t>(std::countr_zero(bits)));
        }
    }
#endif
    for (; i < n; ++i)
        if (wanted[of[i]])
            take(i);
}

} // namespace

// The order and the exact kinds (type and reference) of members [a, b) of a collection: each
// member's position, and its kind as a number. A pass over a deep collection runs in parts on a few
// threads, which number kinds from one list they share: a kind is numbered when some part first
// meets it, under the list's lock, which a part takes only for a kind it has not met before.
struct CVornPoints::KindPass {
    static constexpr std::size_t kMost = std::size_t{std::numeric_limits<std::uint8_t>::max()} + 1;

    // The kinds numbered so far.
    struct Kinds {
        std::mutex mutex;
        PointType types[kMost];
        enumRefType refs[kMost];
        std::size_t count = 0;

        // A kind's number, given it when new; kMost when every number is taken.
        std::size_t numberOf(PointType type, enumRefType ref)
        {
            std::lock_guard<std::mutex> hold(mutex);
            std::size_t e = 0;
            while (e < count && (types[e] != type || refs[e] != ref))
                ++e;
            if (e == count && count < kMost) {
                types[e] = type;
                refs[e] = ref;
                ++count;
            }
            return e;
        }
    };

    // How many of the part's members have each kind, by number.
    std::size_t counts[kMost] = {};
    // The kinds beyond those looked up directly that the part has met, and their numbers.
    PointType metTypes[kMost];
    enumRefType metRefs[kMost];
    std::uint8_t metNumbers[kMost];
    std::size_t met = 0;

    // A kind's number, when first met by this part (or, for one not looked up directly, every
    // time); kMost when every number is taken.
    __attribute__((noinline)) std::size_t numberOf(PointType type, enumRefType ref, bool remembered, Kinds& kinds)
    {
        if (remembered)
            for (std::size_t m = 0; m < met; ++m)
                if (metTypes[m] == type && metRefs[m] == ref)
                    return metNumbers[m];
        const std::size_t e = kinds.numberOf(type, ref);
        if (remembered && e != kMost) {
            metTypes[met] = type;
            metRefs[met] = ref;
            metNumbers[met] = static_cast<std::uint8_t>(e);
            ++met;
        }
        return e;
    }
    // Whether the part's members lie in position order; whether they have more kinds than the
    // numbers hold.
    bool ordered = true, tooMany = false;

    // Reads every member: kept in locals, as the numbers written could otherwise alias anything.
    void run(IDispatch* const* items, const PointValue* kept, std::size_t a, std::size_t b, std::size_t n, double* at,
             std::uint8_t* of, Kinds& kinds)
    {
        // The kinds a search makes follow each other point by point: their numbers are looked up
        // by type and reference directly, any other kind among those the part has met.
        constexpr std::uint32_t kDirectTypes = 16, kDirectRefs = 8;
        std::uint16_t direct[kDirectTypes * kDirectRefs];
        std::fill(std::begin(direct), std::end(direct), static_cast<std::uint16_t>(kMost));
        std::size_t tally[kMost] = {};
        bool inOrder = true, many = false;
        double before = 0.0;
        for (std::size_t i = a; i < b; ++i) {
            const PointValue p = items[i] ? valueOf(items[i], kept[i]) : kept[i];
            // A NaN position compares with nothing, so it also ends the order; a part's first
            // member is compared with the one before it, where there is one, by the caller.
            if (i > a ? !(before <= p.position) : n == 1 && std::isnan(p.position)) {
                inOrder = false;
                break;
            }
            before = p.position;
            at[i] = p.position;
            if (many)
                continue;
            const auto t = static_cast<std::uint32_t>(p.type), r = static_cast<std::uint32_t>(p.ref);
            const bool isDirect = t < kDirectTypes && r < kDirectRefs;
            std::size_t e = isDirect ? direct[t * kDirectRefs + r] : kMost;
            if (e == kMost) [[unlikely]] {
                e = numberOf(p.type, p.ref, !isDirect, kinds);
                if (e == kMost) {
                    many = true;
                    continue;
                }
                if (isDirect)
                    direct[t * kDirectRefs + r] = static_cast<std::uint16_t>(e);
            }
            of[i] = static_cast<std::uint8_t>(e);
            ++tally[e];
        }
        std::copy(std::begin(tally), std::end(tally), std::begin(counts));
        ordered = inOrder;
        tooMany = many;
    }
};

bool CVornPoints::readOrder()
{
    const std::uint64_t version = version_->load(std::memory_order_relaxed);
    const std::size_t n = members()->items.size();
    if (version != indexVersion_) {
        dropIndex();
        std::fill(std::begin(recent_), std::end(recent_), Recent{});
        exactKinds_.clear();
        tooManyKinds_ = false;
        indexVersion_ = version;
        ordered_ = true;
        // One pass finds the order and numbers each member's exact kind. It reads every point of a
        // record, which on a deep record waits on memory more than it works: many points are read
        // in parts on a few threads.
        IDispatch* const* items = members()->items.data();
        const PointValue* kept = values_.data();
        // In room kept from an index before: fresh pages would fault in one by one. The pass
        // writes every entry (or finds the members out of order, and drops them).
        exactOf_ = takeSizedRoom<std::uint8_t>(n);
        positionOf_ = takeSizedRoom<double>(n);
        // Threads pay off on a pass longer than waking them takes.
        const auto bytes = static_cast<std::int64_t>(n * (sizeof(PointValue) + sizeof(IDispatch*)));
        const unsigned pieces = bytes < scan::kPieceBytes / 4 ? 1 : scan::piecesFor(bytes, scan::kPieceBytes / 16);
        std::vector<KindPass> passes(pieces);
        KindPass::Kinds numbered;
        scan::runPieces(pieces, [&](unsigned k) {
            passes[k].run(items, kept, n * k / pieces, n * (k + 1) / pieces, n, positionOf_.data(), exactOf_.data(),
                          numbered);
        });
        bool ordered = true, tooMany = false;
        for (unsigned k = 0; k < pieces && ordered; ++k) {
            const std::size_t a = n * k / pieces;
            // A NaN position compares with nothing, so it also ends the order.
            ordered = passes[k].ordered && (k == 0 || positionOf_[a - 1] <= positionOf_[a]);
            tooMany = tooMany || passes[k].tooMany;
        }
        const std::size_t kinds = numbered.count;
        const PointType* types = numbered.types;
        const enumRefType* refs = numbered.refs;
        std::size_t counts[KindPass::kMost] = {};
        for (const KindPass& piece : passes)
            for (std::size_t e = 0; e < kinds; ++e)
                counts[e] += piece.counts[e];
        ordered_ = ordered;
        tooManyKinds_ = tooMany;
        if (ordered && !tooMany)
            for (std::size_t e = 0; e < kinds; ++e)
                exactKinds_.push_back(ExactKind{types[e], refs[e], counts[e]});
        else
            exactOf_.clear();
        // With more kinds than numbers, a kind is gathered by matching every member, at the
        // positions read here.
        if (!ordered)
            positionOf_.clear();
    }
    return ordered_;
}

// Marks the kind numbers whose members match type and reference; how many there are and how many
// members have them.
std::size_t CVornPoints::matchingKinds(PointType type, enumRefType ref, bool* wanted, std::size_t& members) const
{
    std::size_t kinds = 0;
    members = 0;
    for (std::size_t e = 0; e < exactKinds_.size(); ++e)
        if (pointMatches(exactKinds_[e].type, exactKinds_[e].ref, type, ref)) {
            wanted[e] = true;
            members += exactKinds_[e].members;
            ++kinds;
        }
    return kinds;
}

CVornPoints::Near CVornPoints::firstNear(double position, PointType type, enumRefType ref, std::size_t& found)
{
    // A measurement asks once where the first crossing of a window lies, and never again: reading on
    // through the members' kind numbers costs far less than gathering the kind's whole index.
    constexpr std::size_t kNear = 4096;
    if (!readOrder() || tooManyKinds_)
        return Near::Unknown;
    // A kind already gathered answers from its index: a walk over cycles asks for the next point
    // thousands of times, most often of a kind asked for last.
    for (const Recent& r : recent_)
        if (r.index && r.type == type && r.ref == ref)
            return Near::Unknown;
    if (index_.contains({type, ref}))
        return Near::Unknown;
    bool wanted[std::numeric_limits<std::uint8_t>::max() + 1] = {};
    std::size_t members = 0;
    matchingKinds(type, ref, wanted, members);
    const std::size_t n = positionOf_.size();
    auto i = static_cast<std::size_t>(std::upper_bound(positionOf_.begin(), positionOf_.end(), position) -
                                      positionOf_.begin());
    const std::size_t end = std::min(n, i + kNear);
    for (; i < end; ++i)
        if (wanted[exactOf_[i]]) {
            found = i;
            return Near::Found;
        }
    return end == n ? Near::None : Near::Unknown;
}

CVornPoints::KindIndex* CVornPoints::indexFor(PointType type, enumRefType ref)
{
    if (!readOrder())
        return nullptr;
    const std::size_t n = members()->items.size();
    // A measurement asks for two or three kinds in turn, thousands of times over.
    for (const Recent& r : recent_)
        if (r.index && r.type == type && r.ref == ref)
            return r.index;
    auto [it, made] = index_.try_emplace({type, ref});
    KindIndex& k = it->second;
    std::move_backward(std::begin(recent_), std::end(recent_) - 1, std::end(recent_));
    recent_[0] = Recent{type, ref, &k};
    if (made) {
        k.positions = takeRoom<double>();
        k.first = takeRoom<std::size_t>();
        k.last = takeRoom<std::size_t>();
        const double* at = positionOf_.data();
        auto take = [&](std::size_t i) {
            const double position = at[i];
            if (!k.positions.empty() && k.positions.back() == position) {
                k.last.back() = i;
            } else {
                k.positions.push_back(position);
                k.first.push_back(i);
                k.last.push_back(i);
            }
        };
        if (tooManyKinds_) {
            for (std::size_t i = 0; i < n; ++i)
                if (const PointValue p = valueAt(i); pointMatches(p.type, p.ref, type, ref))
                    take(i);
        } else {
            bool wanted[std::numeric_limits<std::uint8_t>::max() + 1] = {};
            std::size_t count = 0;
            const std::size_t kinds = matchingKinds(type, ref, wanted, count);
            k.positions.reserve(count);
            k.first.reserve(count);
            k.last.reserve(count);
            // The matching members in collection order.
            eachOfKinds(exactOf_.data(), n, wanted, kinds, take);
        }
    }
    return &k;
}

std::size_t CVornPoints::KindIndex::after(double position)
{
    const std::vector<double>& at = positions;
    const Finger* from = nullptr;
    for (unsigned f = 0; f < fingersKept; ++f) {
        if (fingers[f].position == position) {
            recent = f;
            return fingers[f].after;
        }
        if (fingers[f].position < position && (!from || fingers[f].position > from->position))
            from = &fingers[f];
    }
    std::size_t found = 0;
    if (from) {
        // Every position before the finger's answer lies at or below this one: gallop from there.
        std::size_t lo = from->after, step = 1;
        while (lo + step <= at.size() && at[lo + step - 1] <= position) {
            lo += step;
            step *= 2;
        }
        const auto end = at.begin() + static_cast<std::ptrdiff_t>(std::min(at.size(), lo + step));
        found = static_cast<std::size_t>(std::upper_bound(at.begin() + static_cast<std::ptrdiff_t>(lo), end, position) -
                                         at.begin());
    } else {
        found = static_cast<std::size_t>(std::upper_bound(at.begin(), at.end(), position) - at.begin());
    }
    const unsigned slot = fingersKept < 2 ? fingersKept++ : 1 - recent;
    fingers[slot] = Finger{position, found};
    recent = slot;
    return found;
}

HRESULT CVornPoints::stepSearch(double position, std::int64_t n, PointType type, enumRefType ref, std::size_t& found)
{
    const std::size_t count = members()->items.size();
    constexpr std::size_t kNone = ~std::size_t{0};
    found = kNone;
    const std::int64_t steps = n > 0 ? n : -n;
    for (std::int64_t s = 0; s < steps; ++s) {
        found = kNone;
        if (n > 0) {
            for (std::size_t i = 0; i < count && found == kNone; ++i) {
                const PointValue p = valueAt(i);
                if (p.position > position && pointMatches(p.type, p.ref, type, ref))
                    found = i;
            }
        } else {
            for (std::size_t i = count; i > 0 && found == kNone; --i) {
                const PointValue p = valueAt(i - 1);
                if (p.position < position && pointMatches(p.type, p.ref, type, ref))
                    found = i - 1;
            }
        }
        if (found == kNone)
            return E_FAIL;
        position = valueAt(found).position;
    }
    return found == kNone ? E_FAIL : S_OK;
}

HRESULT CVornPoints::findNth(double position, std::int64_t n, PointType type, enumRefType ref, std::size_t& found)
{
    if (n == 0)
        return E_FAIL;
    if (n == 1)
        if (const Near near = firstNear(position, type, ref, found); near != Near::Unknown)
            return near == Near::Found ? S_OK : E_FAIL;
    KindIndex* k = indexFor(type, ref);
    if (!k)
        return stepSearch(position, n, type, ref, found);
    // Strict comparisons: points at the searched position are not counted, and points sharing a
    // position count once, as repeated single steps see them.
    const std::vector<double>& at = k->positions;
    if (n > 0) {
        const auto first = static_cast<std::int64_t>(k->after(position));
        if (n - 1 < static_cast<std::int64_t>(at.size()) - first) {
            found = k->first[static_cast<std::size_t>(first + n - 1)];
            return S_OK;
        }
    } else {
        const auto below = static_cast<std::int64_t>(std::lower_bound(at.begin(), at.end(), position) - at.begin());
        if (-n <= below) {
            found = k->last[static_cast<std::size_t>(below + n)];
            return S_OK;
        }
    }
    return E_FAIL;
}

HRESULT CVornPoints::FindNthByPosition(double Position, std::int64_t n, PointType Type, enumRefType RefType,
                                       IVornPoint** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    Hold hold(*lock_);
    std::size_t i = 0;
    if (HRESULT h = findNth(Position, n, Type, RefType, i); FAILED(h))
        return h;
    return pointOut(i, pp);
}

HRESULT CVornPoints::FindNthValueByPosition(double Position, std::int64_t n, PointType Type, enumRefType RefType,
                                            PointValue* pFound)
{
    if (!pFound)
        return E_POINTER;
    Hold hold(*lock_);
    std::size_t i = 0;
    if (HRESULT h = findNth(Position, n, Type, RefType, i); FAILED(h))
        return h;
    *pFound = valueAt(i);
    return S_OK;
}

HRESULT CVornPoints::ValuesAfter(double Position, PointType Type, enumRefType RefType, std::vector<double>* pPositions,
                                 std::vector<double>* pValues)
{
    Hold hold(*lock_);
    const KindIndex* k = indexFor(Type, RefType);
    if (!k)
        return E_NOTIMPL;
    // The same first point at each position that findNth answers, without moving its fingers.
    const auto from = static_cast<std::size_t>(std::upper_bound(k->positions.begin(), k->positions.end(), Position) -
                                               k->positions.begin());
    if (pValues)
        pValues->reserve(pValues->size() + (k->positions.size() - from));
    // The index's positions are those of its first points: it is made anew whenever a point changes.
    if (pPositions)
        pPositions->insert(pPositions->end(), k->positions.begin() + static_cast<std::ptrdiff_t>(from),
                           k->positions.end());
    if (pValues)
        for (std::size_t i = from; i < k->positions.size(); ++i)
            pValues->push_back(valueAt(k->first[i]).value);
    return S_OK;
}

// ---- The crossing search -------------------------------------------------------------------------------

namespace {

// Sample positions and values of the record being searched, at the record's own sample width.
template <class T>
class Trace {
public:
    using Sample = T;
    static constexpr bool kCodes = !std::is_floating_point_v<T>;
    static constexpr std::int64_t kLowestCode =
        std::is_same_v<T, std::uint8_t> ? -128 : kCodes ? std::numeric_limits<std::conditional_t<kCodes, T, int>>::min() : 0;
    static constexpr std::int64_t kHighestCode =
        std::is_same_v<T, std::uint8_t> ? 127 : kCodes ? std::numeric_limits<std::conditional_t<kCodes, T, int>>::max() : 0;

    Trace(const RecordSamples& s, const T* data) : s_(s), data_(data), last_(s.count() - 1)
    {
        // The sample conversion divides by twice the resolution. Resolutions are nearly always
        // powers of two, and dividing by a power of two is multiplying by its exact reciprocal: the
        // same value without a divide per sample.
        const std::int32_t r = s.resolution();
        if constexpr (!std::is_floating_point_v<T>) {
            const double twice = 2.0 * static_cast<double>(r);
            int exponent = 0;
            if (r != 0 && std::frexp(std::fabs(twice), &exponent) == 0.5 && exponent > -1000 && exponent < 1000) {
                reciprocal_ = 1.0 / twice;
                span_ = s.max() - s.min();
                mid_ = (s.max() + s.min()) / 2;
                negate_ = s.polarity() != 0;
            }
            rising_ = valueOfCode(kHighestCode) >= valueOfCode(kLowestCode);
        }
    }
    double pos(std::int64_t i) const
    {
        const double p = s_.start() + (s_.finish() - s_.start()) * static_cast<double>(i) / static_cast<double>(s_.size());
        return std::clamp(p, std::min(s_.start(), s_.finish()), std::max(s_.start(), s_.finish()));
    }
    double value(std::int64_t i) const
    {
        // Indices outside the record read the nearest sample.
        const T stored = data_[std::clamp<std::int64_t>(i, 0, last_)];
        if constexpr (kCodes)
            return valueOfCode(RecordSamples::codeOf(stored));
        else
            return s_.valueOf(stored);
    }
    std::int64_t code(std::int64_t i) const
    {
        return RecordSamples::codeOf(data_[std::clamp<std::int64_t>(i, 0, last_)]);
    }
    double valueOfCode(std::int64_t c) const
    {
        if (reciprocal_ != 0.0) {
            const double offset = span_ * static_cast<double>(c) * reciprocal_;
            return negate_ ? mid_ - offset : mid_ + offset;
        }
        return s_.valueOfCode(static_cast<double>(c));
    }

    // One comparison of sample values with a level. The value of a code is monotone in the code
    // (every step of the conversion is), so the codes whose values compare true are one run of
    // codes, found once by bisection: each sample then costs an integer test.
    struct Test {
        std::int64_t lo = 1, hi = 0; // the run; empty when lo > hi
        bool operator()(const Trace& t, std::int64_t i) const
        {
            const std::int64_t c = t.code(i);
            return c >= lo && c <= hi;
        }
    };
    Test test(double level, bool greater, bool orEqual = false) const
    {
        static_assert(kCodes);
        auto holds = [&](std::int64_t c) {
            const double v = valueOfCode(c);
            return greater ? (orEqual ? v >= level : v > level) : (orEqual ? v <= level : v < level);
        };
        const std::int64_t lo = kLowestCode, hi = kHighestCode;
        const bool a = holds(lo), b = holds(hi);
        if (a == b)
            return a ? Test{lo, hi} : Test{};
        std::int64_t l = lo, h = hi; // holds(l) == a, holds(h) == b
        while (h - l > 1) {
            const std::int64_t m = l + (h - l) / 2;
            (holds(m) == a ? l : h) = m;
        }
        return a ? Test{lo, l} : Test{h, hi};
    }
    // The codes whose value reaches that of code e: at or above it when `high`, else at or below.
    // The run found from e itself, as neighbouring codes seldom share a value; test() where many do.
    Test reaching(std::int64_t e, bool high) const
    {
        static_assert(kCodes);
        const double top = valueOfCode(e);
        auto holds = [&](std::int64_t c) {
            const double v = valueOfCode(c);
            return high ? v >= top : v <= top;
        };
        // The run holds e and runs to the end of the codes whose values lie beyond it.
        const bool up = holds(kHighestCode);
        if (up && holds(kLowestCode))
            return Test{kLowestCode, kHighestCode};
        std::int64_t edge = e;
        for (int step = 0; step < 16; ++step) {
            const std::int64_t next = up ? edge - 1 : edge + 1;
            if (next < kLowestCode || next > kHighestCode || !holds(next))
                return up ? Test{edge, kHighestCode} : Test{kLowestCode, edge};
            edge = next;
        }
        return test(top, high, true);
    }
    // The first sample in [from, to) whose code lies in run a or in run b; `to` when none does. The
    // runs are turned into runs of stored values, which a vector loop compares.
    std::int64_t find(const Test& a, const Test& b, std::int64_t from, std::int64_t to) const
    {
        static_assert(kCodes);
        to = std::min(to, last_ + 1);
        if (from < 0)
            from = 0;
        Stored ra = stored(a), rb = stored(b);
        // Runs that overlap or touch are one run, and a run that reaches an end of the stored
        // values needs one comparison per sample.
        if (rb.lo > rb.hi) {
            rb = ra;
        } else if (ra.lo > ra.hi) {
            ra = rb;
        } else if (std::max<std::int64_t>(ra.lo, rb.lo) <= std::min<std::int64_t>(ra.hi, rb.hi) + 1) {
            ra = rb = Stored{std::min(ra.lo, rb.lo), std::max(ra.hi, rb.hi)};
        }
        return scan::firstIn(data_, from, to, ra.lo, ra.hi, rb.lo, rb.hi);
    }
    // The last sample in [from, to) whose code lies in run a; from - 1 when none does.
    std::int64_t findLast(const Test& a, std::int64_t from, std::int64_t to) const
    {
        static_assert(kCodes);
        to = std::min(to, last_ + 1);
        if (from < 0)
            from = 0;
        const Stored r = stored(a);
        return scan::lastIn(data_, from, to, r.lo, r.hi, r.lo, r.hi);
    }
    // The code of the highest (when `highest`) or lowest code among samples [from, to), which must
    // not be empty.
    std::int64_t extremeCode(std::int64_t from, std::int64_t to, bool highest) const
    {
        static_assert(kCodes);
        to = std::min(to, last_ + 1);
        const T m = highest ? scan::highest(data_ + from, to - from) : scan::lowest(data_ + from, to - from);
        return RecordSamples::codeOf(m);
    }
    // Whether code c could have a value beyond (above when `greater`) that of code e: the value
    // comparison itself is needed only then.
    bool rising() const { return rising_; }
    bool mayPass(std::int64_t c, std::int64_t e, bool greater) const { return greater == rising_ ? c > e : c < e; }
    std::int64_t index(double position) const
    {
        return positionToIndex(position, s_.start(), s_.finish(), s_.size());
    }

private:
    // A run of codes as a run of stored values; an empty run is one no value falls in.
    struct Stored {
        T lo, hi;
    };
    using L = std::numeric_limits<std::conditional_t<kCodes, T, int>>;
    static Stored stored(const Test& r)
    {
        constexpr std::int64_t offset = std::is_same_v<T, std::uint8_t> ? 128 : 0;
        const std::int64_t lo = std::max<std::int64_t>(r.lo + offset, L::min());
        const std::int64_t hi = std::min<std::int64_t>(r.hi + offset, L::max());
        if (lo > hi)
            return Stored{T(1), T(0)};
        return Stored{static_cast<T>(lo), static_cast<T>(hi)};
    }

    const RecordSamples& s_;
    const T* data_;
    std::int64_t last_; // the last sample's index
    double reciprocal_ = 0.0; // 1 / (2 Resolution) when that is exact, else 0
    double span_ = 0.0;
    double mid_ = 0.0;
    bool negate_ = false;
    bool rising_ = true; // values rise with the code
};

double interpolate(double level, double x0, double y0, double x1, double y1)
{
    if (y1 == y0)
        return (x0 + x1) / 2;
    return x0 + (level - y0) / (y1 - y0) * (x1 - x0);
}

struct ScanResult {
    bool crossed = false;
    double crossing = 0.0;
    bool any = false; // a sample was scanned, so the extreme is set
    double extremePos = 0.0;
    double extreme = 0.0;
    std::int64_t extremeAt = 0; // the extreme's sample, turned into extremePos once the scan ends
};

} // namespace

template <class TraceT>
HRESULT CVornPoints::search(const TraceT& t, const RecordSamples& samples, double Level1, double Level2,
                            double Level3, double Start, double Finish)
{
    const std::int64_t lastSample = samples.count() - 1;
    const std::int64_t s0 = t.index(Start);
    const std::int64_t f0 = t.index(Finish);

    // The middle crossings with hysteresis come first; then, in each stretch between two of them,
    // the level crossings and the extremes. The points go out stretch by stretch into these.
    std::vector<IDispatch*> outItems = takeRoom<IDispatch*>();
    std::vector<PointValue> outValues = takeRoom<PointValue>();
    // Whatever they hold at the end (the lists the collection had before) is only room by then.
    const RoomReturn<IDispatch*> itemsBack{outItems};
    const RoomReturn<PointValue> valuesBack{outValues};
    if (members()->items.empty() && values_.empty()) {
        // A fresh collection's middle crossings go into kept room too.
        std::vector<IDispatch*> items = takeRoom<IDispatch*>();
        std::vector<PointValue> values = takeRoom<PointValue>();
        members()->items.swap(items);
        values_.swap(values);
    }

    typename TraceT::Test aboveHigh, belowLow;
    if constexpr (TraceT::kCodes) {
        aboveHigh = t.test(Level3, true);
        belowLow = t.test(Level1, false);
    }
    // Forward scan over samples [k0, e).
    auto forward = [&](bool high, std::int64_t k0, std::int64_t e) {
        ScanResult r;
        const double level = high ? Level3 : Level1;
        if constexpr (TraceT::kCodes) {
            // On codes: a sample is examined by value only where it crosses, or where its code could
            // pass the extreme so far.
            const auto beyond = high ? aboveHigh : belowLow;
            const std::int64_t end = std::min(e, lastSample + 1);
            if (k0 >= 0) {
                // The crossing is the first sample beyond the level; the extreme is the first
                // sample whose value reaches that of the extreme code. Every sample before the
                // crossing lies short of it, so the extreme is at or after the crossing.
                if (k0 >= end)
                    return r;
                const typename TraceT::Test none;
                std::int64_t from = k0;
                if (const std::int64_t k = t.find(beyond, none, k0, end); k < end) {
                    r.crossed = true;
                    const double y1 = t.value(k);
                    const double y0 = k == k0 ? y1 : t.value(k - 1);
                    r.crossing = k <= s0 ? t.pos(k) : interpolate(level, t.pos(k - 1), y0, t.pos(k), y1);
                    from = k;
                }
                r.any = true;
                r.extremeAt = t.find(t.reaching(t.extremeCode(from, end, high == t.rising()), high), none, from, end);
                r.extreme = t.value(r.extremeAt);
                r.extremePos = t.pos(r.extremeAt);
                return r;
            }
            std::int64_t extremeCode = 0;
            for (std::int64_t k = k0; k < e && k <= lastSample; ++k) {
                if (!r.crossed && beyond(t, k)) {
                    r.crossed = true;
                    const double y1 = t.value(k);
                    const double y0 = k == k0 ? y1 : t.value(k - 1);
                    r.crossing = k <= s0 ? t.pos(k) : interpolate(level, t.pos(k - 1), y0, t.pos(k), y1);
                }
                const std::int64_t c = t.code(k);
                if (!r.any || t.mayPass(c, extremeCode, high)) {
                    const double y1 = t.value(k);
                    if (!r.any || (high ? y1 > r.extreme : y1 < r.extreme)) {
                        r.any = true;
                        r.extreme = y1;
                        r.extremeAt = k;
                        extremeCode = c;
                    }
                }
            }
            if (r.any)
                r.extremePos = t.pos(r.extremeAt);
            return r;
        }
        for (std::int64_t k = k0; k < e && k <= lastSample; ++k) {
            const double y1 = t.value(k);
            const double y0 = k == k0 ? y1 : t.value(k - 1);
            if (!r.crossed && (high ? y1 > level : y1 < level)) {
                r.crossed = true;
                r.crossing = k <= s0 ? t.pos(k) : interpolate(level, t.pos(k - 1), y0, t.pos(k), y1);
            }
            if (!r.any || (high ? y1 > r.extreme : y1 < r.extreme)) {
                r.any = true;
                r.extreme = y1;
                r.extremeAt = k;
            }
        }
        if (r.any)
            r.extremePos = t.pos(r.extremeAt);
        return r;
    };
    // Backward scan over samples from `from` down to `to`, inclusive. `known` is the forward scan
    // over [to, knownEnd): once the crossing is found below knownEnd, the rest of the extreme is
    // the forward one. Codes only.
    auto backward = [&](bool high, std::int64_t from, std::int64_t to, const ScanResult* known,
                        std::int64_t knownEnd) {
        ScanResult r;
        const double level = high ? Level3 : Level1;
        if constexpr (TraceT::kCodes) {
            if (known && !known->any)
                known = nullptr;
            // On codes: the samples the walk back examines are those from `from` down to its
            // crossing (the last sample beyond the level) and, with a known forward scan, none below
            // knownEnd once crossed; their extreme is the earliest sample reaching the extreme code.
            const std::int64_t hi = std::min(from, lastSample), lo = std::max<std::int64_t>(to, 0);
            if (hi < lo)
                return r;
            // Every sample after the crossing lies short of it: the extreme is at or before it.
            std::int64_t examined = lo, through = hi;
            if (const std::int64_t k = t.findLast(high ? aboveHigh : belowLow, lo, hi + 1); k >= lo) {
                r.crossed = true;
                const double y1 = t.value(k);
                const double y0 = k == hi ? y1 : t.value(k + 1);
                r.crossing = k >= f0 ? t.pos(k + 1) : interpolate(level, t.pos(k + 1), y0, t.pos(k), y1);
                if (known)
                    examined = std::max(lo, std::min(k, knownEnd));
                through = k;
            }
            const typename TraceT::Test none;
            r.any = true;
            r.extremeAt = t.find(t.reaching(t.extremeCode(examined, through + 1, high == t.rising()), high), none,
                                 examined, through + 1);
            r.extreme = t.value(r.extremeAt);
            // The walk stopped short of `to`: the forward extreme covers the rest, and as the earliest
            // of its equals it wins a tie.
            if (known && examined > lo && (high ? known->extreme >= r.extreme : known->extreme <= r.extreme)) {
                r.extreme = known->extreme;
                r.extremeAt = known->extremeAt;
            }
            r.extremePos = t.pos(r.extremeAt);
            return r;
        }
        // Floating-point samples, one by one: a NaN orders differently each way.
        static_cast<void>(known);
        static_cast<void>(knownEnd);
        for (std::int64_t s = std::min(from, lastSample); s >= to && s >= 0; --s) {
            const double y1 = t.value(s);
            const double y0 = s == std::min(from, lastSample) ? y1 : t.value(s + 1);
            if (!r.crossed && (high ? y1 > level : y1 < level)) {
                r.crossed = true;
                r.crossing = s >= f0 ? t.pos(s + 1) : interpolate(level, t.pos(s + 1), y0, t.pos(s), y1);
            }
            if (!r.any || (high ? y1 >= r.extreme : y1 <= r.extreme)) {
                r.any = true;
                r.extreme = y1;
                r.extremeAt = s;
            }
        }
        if (r.any)
            r.extremePos = t.pos(r.extremeAt);
        return r;
    };

    // Fills the stretch after `opening` (none before the first middle crossing) up to `closing` (none
    // after the last) among the entries [begin, end of the lists) of `items` and `values`.
    auto stretchInto = [&](std::vector<IDispatch*>& items, std::vector<PointValue>& values,
                           const PointValue* opening, const PointValue* closing, std::ptrdiff_t begin) {
        const bool beforeFirst = !opening;
        const bool afterLast = !closing;
        const bool high = opening ? opening->type == ptUp : closing->type == ptDown;
        auto add = [&](double pos, double value, PointType type, enumRefType ref) {
            insert(items, values, begin, static_cast<std::ptrdiff_t>(items.size()), PointValue{pos, value, type, ref});
        };
        const PointType extremeType = high ? ptTop : ptBottom;
        const std::int64_t k0 = opening ? std::max<std::int64_t>(0, t.index(opening->position) - 1) : s0;
        const std::int64_t e = closing ? t.index(closing->position) : f0;

        if (beforeFirst) {
            const ScanResult b = backward(high, std::min(f0, e + 1), s0, nullptr, 0);
            if (b.crossed)
                add(b.crossing, high ? Level3 : Level1, high ? ptDown : ptUp, high ? rtHighReference : rtLowReference);
            if (b.any) {
                if (b.crossed)
                    add(b.extremePos, b.extreme, extremeType, rtNone);
                else
                    add(b.extremePos, b.extreme, high ? ptDown : ptUp, high ? rtHighReference : rtLowReference);
            }
            return;
        }
        const ScanResult f = forward(high, k0, e);
        if (f.crossed)
            add(f.crossing, high ? Level3 : Level1, high ? ptUp : ptDown, high ? rtHighReference : rtLowReference);
        if (afterLast) {
            if (f.any) {
                if (f.crossed)
                    add(f.extremePos, f.extreme, extremeType, rtNone);
                else
                    add(f.extremePos, f.extreme, high ? ptUp : ptDown, high ? rtHighReference : rtLowReference);
            }
            return;
        }
        if (f.any)
            add(f.extremePos, f.extreme, extremeType, rtNone);
        if (!f.crossed) {
            if (f.any)
                add(f.extremePos, f.extreme, high ? ptUp : ptDown, high ? rtHighReference : rtLowReference);
            return;
        }
        const ScanResult b = backward(high, std::min(f0, e + 1), k0, &f, std::min(e, lastSample + 1));
        if (b.crossed)
            add(b.crossing, high ? Level3 : Level1, high ? ptDown : ptUp, high ? rtHighReference : rtLowReference);
        if (b.any) {
            add(b.extremePos, b.extreme, extremeType, rtNone);
            if (!b.crossed)
                add(b.extremePos, b.extreme, high ? ptDown : ptUp, high ? rtHighReference : rtLowReference);
        }
    };
    auto stretch = [&](const PointValue* opening, const PointValue* closing, std::ptrdiff_t begin) {
        stretchInto(outItems, outValues, opening, closing, begin);
    };

    // A collection that starts empty receives its middle crossings in the order the scan finds them,
    // each after the last, as long as their positions rise: then each stretch is filled as soon as
    // its closing crossing is found, while its samples are still in cache, and the record is read
    // from memory once. A crossing that goes in anywhere else (equal or falling positions, points
    // of the collection's own) changes which stretches there are: the stretches are then filled
    // once all crossings are in.
    bool inStep = members()->items.empty();
    {
        const double h = 0.05 * (Level3 - Level1);
        const double upper = Level2 + h, lower = Level2 - h;
        const double ws = std::max(Start, samples.start()), we = std::min(Finish, samples.finish());
        const std::int64_t first = std::min(t.index(ws), lastSample);
        const std::int64_t last = std::min(t.index(we), lastSample + 1);
        // The walk's state between two samples: the side of the band it last confirmed, and the
        // middle crossing it holds since then, if any.
        enum Side { Low, Undecided, High };
        struct Walk {
            Side state = Undecided;
            bool held = false, pending = false;
            double candidate = 0.0;
        };
        Walk w;
        const double v0 = t.value(first);
        if (v0 > upper) {
            w.state = High;
        } else if (v0 < lower) {
            w.state = Low;
        } else {
            w.held = true;
            w.candidate = t.pos(first);
        }
        // The middle crossing at `candidate`, confirmed at sample i.
        auto add = [&](PointType type, std::int64_t i, double candidate) {
            const auto end = static_cast<std::ptrdiff_t>(members()->items.size());
            const std::ptrdiff_t at =
                insert(members()->items, values_, 0, end, PointValue{candidate, Level2, type, rtMiddleReference});
            if (!inStep)
                return;
            if (at != end) {
                inStep = false;
                return;
            }
            // Room for the stretch's points: the list grows by what the share of the window scanned
            // so far foretells rather than by doubling, so that a deep record's list is moved about
            // once; at most four times over at a step.
            if (outItems.capacity() - outItems.size() < 8) {
                const std::size_t had = std::max<std::size_t>(outItems.capacity(), 16);
                const double share = static_cast<double>(std::max<std::int64_t>(i - first, 1)) /
                                     static_cast<double>(std::max<std::int64_t>(last - first, 1));
                const double foretold = static_cast<double>(outItems.size() + 8) / share * 1.125;
                const std::size_t room = std::clamp(static_cast<std::size_t>(std::min(foretold, 1e15)), 2 * had, 4 * had);
                outItems.reserve(room);
                outValues.reserve(room);
            }
            // The stretch this crossing closes, while its samples are still in cache.
            const auto begin = static_cast<std::ptrdiff_t>(outItems.size());
            const PointValue closing = values_[static_cast<std::size_t>(at)];
            if (at == 0) {
                stretch(nullptr, &closing, begin);
            } else {
                const PointValue opening = values_[static_cast<std::size_t>(at) - 1];
                outItems.push_back(nullptr);
                outValues.push_back(opening);
                stretch(&opening, &closing, begin);
            }
        };
        if constexpr (TraceT::kCodes) {
            // The same steps with the comparisons made on codes; values only where a crossing is
            // interpolated.
            const auto above = t.test(Level2, true), aboveUpper = t.test(upper, true);
            const auto below = t.test(Level2, false), belowLower = t.test(lower, false);
            const typename TraceT::Test none;
            // Walks samples [from, to) on from state s, handing each crossing it confirms at sample i
            // to confirm(type, i, position).
            auto walk = [&](Walk& s, std::int64_t from, std::int64_t to, auto&& confirm) {
                for (std::int64_t i = from; i < to; ++i) {
                    // Once the state is known, a sample matters only where it can open or close a
                    // crossing: the search goes straight to the next such sample.
                    if (s.state == Low)
                        i = t.find(s.held ? none : above, aboveUpper, i, to);
                    else if (s.state == High)
                        i = t.find(s.held ? none : below, belowLower, i, to);
                    if (i >= to)
                        break;
                    // Sample i past the middle level holds a crossing; past the band it confirms it.
                    auto toward = [&](const auto& middle, const auto& band, PointType type, Side side) {
                        if (!s.held && middle(t, i)) {
                            s.candidate = interpolate(Level2, t.pos(i - 1), t.value(i - 1), t.pos(i), t.value(i));
                            s.held = s.pending = true;
                        }
                        if (band(t, i)) {
                            confirm(type, i, s.candidate);
                            s.held = s.pending = false;
                            s.state = side;
                        }
                    };
                    if (s.state != High)
                        toward(above, aboveUpper, ptUp, High);
                    if (s.state != Low)
                        toward(below, belowLower, ptDown, Low);
                }
            };
            // A deep window is walked in pieces on the helper threads. Once the walk has passed a
            // sample beyond one side of the band and then a later one beyond the other, it has
            // confirmed a crossing at the second and holds none, whatever state it came with: a
            // piece starts after the first such pair in it, and the piece before walks on through
            // that sample. Each piece lists its own crossings and fills the stretches between them;
            // the stretch from one piece's last crossing to the next one's first is filled once they
            // are joined. Crossings that do not rise from piece to piece (or within one) are left to
            // the walk in one piece, which orders them.
            auto walkInPieces = [&]() -> bool {
                // The band is a band only when the upper level lies above the lower one.
                if (!inStep || !(h > 0))
                    return false;
                constexpr std::int64_t kPiece = scan::kPieceBytes / 4;
                const std::int64_t bytes = (last - first) * static_cast<std::int64_t>(sizeof(typename TraceT::Sample));
                const unsigned threads = scan::piecesFor(bytes, kPiece);
                if (threads < 2)
                    return false;
                // Several pieces a thread, of at least 2 MiB: on a busy machine one thread may run at
                // half the pace of the others, and the walk waits for its last piece. With small
                // pieces the slow thread takes fewer; a piece costs only two short searches for its
                // start and one stretch filled at the join.
                const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(bytes / (kPiece / 4), threads, 4 * threads));
                // On cache lines of its own: its thread moves its lists' ends with every point it
                // adds, and a line shared with the next piece would bounce between their threads.
                struct alignas(64) Piece {
                    std::int64_t from = -1;
                    Walk walked;
                    std::vector<PointValue> middles = takeRoom<PointValue>();
                    std::vector<IDispatch*> items = takeRoom<IDispatch*>();
                    std::vector<PointValue> values = takeRoom<PointValue>();
                    bool inStep = true;

                    Piece() = default;
                    Piece(Piece&&) = default;
                    Piece& operator=(Piece&&) = default;
                    ~Piece()
                    {
                        giveRoom(middles);
                        giveRoom(items);
                        giveRoom(values);
                    }
                };
                std::vector<Piece> pieces(n);
                // Where each piece starts, found by the first thread that wants it: the piece's own
                // or the one before, which walks on to it. Piece 0 starts at the window's start.
                struct Start {
                    std::int64_t from = -1;
                    Side state = Undecided;
                };
                std::vector<Start> starts(n);
                const std::unique_ptr<std::once_flag[]> found(new std::once_flag[n]);
                starts[0] = Start{first + 1, w.state};
                auto startOf = [&](std::size_t k) -> const Start& {
                    if (k == 0)
                        return starts[0];
                    std::call_once(found[k], [&] {
                        const auto nk = static_cast<std::int64_t>(k), nn = static_cast<std::int64_t>(n);
                        const std::int64_t a = first + (last - first) * nk / nn;
                        const std::int64_t b = first + (last - first) * (nk + 1) / nn;
                        const std::int64_t d = t.find(aboveUpper, belowLower, a, b);
                        if (d >= b)
                            return;
                        const bool up = aboveUpper(t, d);
                        const std::int64_t e = t.find(up ? belowLower : aboveUpper, none, d + 1, b);
                        if (e >= b)
                            return;
                        starts[k] = Start{e + 1, up ? Low : High};
                    });
                    return starts[k];
                };
                pieces[0].walked = w;
                scan::runPieces(static_cast<unsigned>(n), [&](unsigned k) {
                    const Start& start = startOf(k);
                    if (start.from < 0)
                        return;
                    Piece& p = pieces[k];
                    p.from = start.from;
                    if (k > 0)
                        p.walked.state = start.state;
                    std::int64_t to = last;
                    for (std::size_t j = k + 1; j < n; ++j) {
                        if (const Start& next = startOf(j); next.from >= 0) {
                            to = next.from;
                            break;
                        }
                    }
                    walk(p.walked, p.from, to, [&](PointType type, std::int64_t, double position) {
                        const PointValue v{position, Level2, type, rtMiddleReference};
                        if (!p.middles.empty() && !(p.middles.back().position < v.position))
                            p.inStep = false;
                        p.middles.push_back(v);
                        if (!p.inStep)
                            return;
                        if (p.middles.size() == 1) {
                            // A later piece's first stretch opens in the piece before.
                            if (k == 0)
                                stretchInto(p.items, p.values, nullptr, &v, 0);
                            return;
                        }
                        const PointValue opening = p.middles[p.middles.size() - 2];
                        const auto begin = static_cast<std::ptrdiff_t>(p.items.size());
                        p.items.push_back(nullptr);
                        p.values.push_back(opening);
                        stretchInto(p.items, p.values, &opening, &v, begin);
                    });
                });
                std::erase_if(pieces, [](const Piece& p) { return p.from < 0; });
                const PointValue* previous = nullptr;
                for (std::size_t k = 0; k < pieces.size(); ++k) {
                    const Piece& p = pieces[k];
                    // Every piece but the last ends on a crossing it confirmed, holding none.
                    if (!p.inStep || (k + 1 < pieces.size() && p.walked.pending))
                        return false;
                    if (!p.middles.empty()) {
                        if (previous && !(previous->position < p.middles.front().position))
                            return false;
                        previous = &p.middles.back();
                    }
                }
                // The stretch where each piece joins the one before (from the last crossing before it
                // to its first) is filled here, in order; then every piece's crossings and points go
                // to their places in the lists at once, each piece's on a thread: copied one after
                // another, the lists of a deep record take longer than walking it in pieces did.
                struct Join {
                    std::vector<IDispatch*> items;
                    std::vector<PointValue> values;
                    std::size_t middlesAt = 0, valuesAt = 0;
                };
                std::vector<Join> joins(pieces.size());
                const PointValue* lastMiddle = nullptr;
                std::size_t middlesAt = 0, valuesAt = 0;
                for (std::size_t k = 0; k < pieces.size(); ++k) {
                    const Piece& p = pieces[k];
                    Join& j = joins[k];
                    if (k > 0 && !p.middles.empty()) {
                        if (lastMiddle) {
                            const PointValue opening = *lastMiddle;
                            j.items.push_back(nullptr);
                            j.values.push_back(opening);
                            stretchInto(j.items, j.values, &opening, &p.middles.front(), 0);
                        } else {
                            stretchInto(j.items, j.values, nullptr, &p.middles.front(), 0);
                        }
                    }
                    if (!p.middles.empty())
                        lastMiddle = &p.middles.back();
                    j.middlesAt = middlesAt;
                    j.valuesAt = valuesAt;
                    middlesAt += p.middles.size();
                    valuesAt += j.values.size() + p.values.size();
                }
                // Every entry of the lists is written below, each piece's by its own thread. The
                // whole lists of the collection searched before, where kept, go to the whole lists
                // of this one.
                auto sized = [](auto& list, std::size_t n) {
                    auto room = takeSizedRoom<typename std::remove_reference_t<decltype(list)>::value_type>(n);
                    list.swap(room);
                    giveRoom(room);
                };
                sized(outItems, valuesAt);
                sized(outValues, valuesAt);
                sized(members()->items, middlesAt);
                sized(values_, middlesAt);
                scan::runPieces(static_cast<unsigned>(pieces.size()), [&](unsigned k) {
                    const Piece& p = pieces[k];
                    const Join& j = joins[k];
                    std::fill_n(members()->items.begin() + static_cast<std::ptrdiff_t>(j.middlesAt), p.middles.size(),
                                nullptr);
                    std::copy(p.middles.begin(), p.middles.end(), values_.begin() + static_cast<std::ptrdiff_t>(j.middlesAt));
                    std::fill_n(outItems.begin() + static_cast<std::ptrdiff_t>(j.valuesAt),
                                j.values.size() + p.values.size(), nullptr);
                    const auto at = std::copy(j.values.begin(), j.values.end(),
                                              outValues.begin() + static_cast<std::ptrdiff_t>(j.valuesAt));
                    std::copy(p.values.begin(), p.values.end(), at);
                });
                w = pieces.back().walked;
                return true;
            };
            if (!walkInPieces())
                walk(w, first + 1, last, [&](PointType type, std::int64_t i, double position) { add(type, i, position); });
        } else {
        double y0 = v0;
        for (std::int64_t i = first + 1; i < last; ++i) {
            const double y1 = t.value(i);
            if (w.state != High) {
                if (!w.held && y1 > Level2) {
                    w.candidate = interpolate(Level2, t.pos(i - 1), y0, t.pos(i), y1);
                    w.held = w.pending = true;
                }
                if (y1 > upper) {
                    add(ptUp, i, w.candidate);
                    w.held = w.pending = false;
                    w.state = High;
                }
            }
            if (w.state != Low) {
                if (!w.held && y1 < Level2) {
                    w.candidate = interpolate(Level2, t.pos(i - 1), y0, t.pos(i), y1);
                    w.held = w.pending = true;
                }
                if (y1 < lower) {
                    add(ptDown, i, w.candidate);
                    w.held = w.pending = false;
                    w.state = Low;
                }
            }
            y0 = y1;
        }
        }
        if (w.pending)
            add(w.state == High ? ptDown : ptUp, last, w.candidate);
    }
    if (members()->items.empty())
        return S_FALSE;

    if (inStep) {
        const PointValue opening = values_.back();
        const auto begin = static_cast<std::ptrdiff_t>(outItems.size());
        outItems.push_back(nullptr);
        outValues.push_back(opening);
        stretch(&opening, nullptr, begin);
    } else {
        // The stretches between the middle crossings as the collection now orders them, each
        // written out after the one before with the collection's own points, and a stretch's new
        // points put in among its own only, so that a long signal costs no shifting of the whole
        // list per point.
        outItems.clear();
        outValues.clear();
        std::vector<PointValue> middles;
        std::vector<std::size_t> middleAt;
        for (std::size_t i = 0; i < members()->items.size(); ++i)
            if (const PointValue v = valueAt(i); v.ref == rtMiddleReference) {
                middles.push_back(v);
                middleAt.push_back(i);
            }
        // Points of the collection's own but no middle crossing: there are no stretches to fill.
        const std::size_t n = middles.size();
        if (n == 0)
            return S_FALSE;
        const std::vector<IDispatch*>& oldItems = members()->items;
        outItems.reserve(oldItems.size() * 5 + 4);
        outValues.reserve(oldItems.size() * 5 + 4);
        std::size_t copied = 0;
        for (std::size_t j = 0; j <= n; ++j) {
            // Stretch j lies before middles[j] and, for j > 0, after middles[j - 1].
            const auto begin = static_cast<std::ptrdiff_t>(outItems.size());
            const std::size_t sliceEnd = j == n ? oldItems.size() : middleAt[j];
            outItems.insert(outItems.end(), oldItems.begin() + static_cast<std::ptrdiff_t>(copied),
                            oldItems.begin() + static_cast<std::ptrdiff_t>(sliceEnd));
            outValues.insert(outValues.end(), values_.begin() + static_cast<std::ptrdiff_t>(copied),
                             values_.begin() + static_cast<std::ptrdiff_t>(sliceEnd));
            copied = sliceEnd;
            stretch(j == 0 ? nullptr : &middles[j - 1], j == n ? nullptr : &middles[j], begin);
        }
    }
    members()->items.swap(outItems);
    values_.swap(outValues);
    version_->fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

HRESULT CVornPoints::GetCrossPoints(IRange* pRange, double Level1, double Level2, double Level3, double Start,
                                    double Finish)
{
    if (!pRange)
        return E_POINTER;
    sorting_ = SortByPosition;
    ComPtr<IVornBuffer> buffer;
    pRange->get_Buffer(buffer.put());
    if (!buffer)
        return E_FAIL;
    // The collection reads the buffer's samples: it shares the buffer's lock from now on.
    if (std::shared_ptr<zt::win::CriticalSection> shared = objectLockOf(buffer.get()); shared && shared != lock_) {
        const std::shared_ptr<zt::win::CriticalSection> previous = lock_;
        Hold old(*previous);
        lock_ = shared;
        for (IDispatch* item : members()->items)
            if (item)
                static_cast<CVornPoint*>(static_cast<IVornPoint*>(item))->joinCollection(lock_, members(), version_);
    }
    Hold hold(*lock_);
    RecordSamples samples;
    if (FAILED(samples.open(buffer.get())) || samples.count() < 1 || samples.size() < 1)
        return E_FAIL;
    std::int32_t dataId = 0;
    buffer->get_DataID(&dataId);
    dataId_ = dataId;

    if (Start == 0.0 && Finish == 0.0) {
        Start = samples.start();
        Finish = samples.finish();
    }
    if (0.05 * std::fabs(samples.max() - samples.min()) > std::fabs(Level3 - Level1))
        return E_FAIL;

    // Each sample width is read as its own type.
    HRESULT result = E_FAIL;
    samples.visit([&](const auto* data) {
        const Trace t(samples, data);
        result = search(t, samples, Level1, Level2, Level3, Start, Finish);
    });
    return result;
}

const zt::com::DispatchTable<CVornPoints>& CVornPoints::dispatchTable()
{
    using T = CVornPoints;
    namespace d = dispid::points;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        addCollectionMembers(t)
            .get(d::Item, "Item", &T::get_Item)
            .get(d::DefaultSorting, "DefaultSorting", &T::get_DefaultSorting)
            .put(d::DefaultSorting, "DefaultSorting", &T::put_DefaultSorting)
            .get(d::Record, "Record", &T::get_Record).put(d::Record, "Record", &T::put_Record)
            .get(d::DataID, "DataID", &T::get_DataID).put(d::DataID, "DataID", &T::put_DataID)
            .get(d::Buffer, "Buffer", &T::get_Buffer)
            .method(d::Add, "Add", &T::Add)
            .method(d::FindPoint, "FindPoint", &T::FindPoint, zt::com::withResult)
            .method(d::GetCrossPoints, "GetCrossPoints", &T::GetCrossPoints)
            .method(d::FindPointByPosition, "FindPointByPosition", &T::FindPointByPosition, zt::com::withResult)
            .method(d::RFindPointByPosition, "RFindPointByPosition", &T::RFindPointByPosition, zt::com::withResult);
        return t;
    }();
    return table;
}

HRESULT createVornPoint(REFIID riid, void** ppv) { return CVornPoint::createInstance(riid, ppv); }
HRESULT createVornPoints(REFIID riid, void** ppv) { return CVornPoints::createInstance(riid, ppv); }

} // namespace zt::datrell
