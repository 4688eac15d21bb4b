#include "points.h"

#include "bufferinternal.h"
#include "samples.h"
#include "scankernels.h"
#include "vornconv.h"
#include "vorngraphics.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <type_traits>

namespace zt::datrell {

using Hold = zt::win::CriticalSectionLock;

// ---- CVornPoint ------------------------------------------------------------------------------------------

HRESULT CVornPoint::get_Position(double* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    *p = current().position;
    return S_OK;
}

HRESULT CVornPoint::put_Position(double v)
{
    Hold hold(*lock_);
    if (!shared_) {
        own_.position = v;
        return S_OK;
    }
    shared_->columns.setPosition(place_, v);
    ++shared_->version;
    return S_OK;
}

HRESULT CVornPoint::get_Type(PointType* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    *p = current().type;
    return S_OK;
}

HRESULT CVornPoint::put_Type(PointType v)
{
    Hold hold(*lock_);
    if (!shared_) {
        own_.type = v;
        return S_OK;
    }
    shared_->columns.setKind(place_, v, shared_->columns.at(place_).ref);
    ++shared_->version;
    return S_OK;
}

HRESULT CVornPoint::get_Value(double* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    *p = current().value;
    return S_OK;
}

HRESULT CVornPoint::put_Value(double v)
{
    Hold hold(*lock_);
    if (!shared_) {
        own_.value = v;
        return S_OK;
    }
    shared_->columns.setValue(place_, v);
    return S_OK;
}

HRESULT CVornPoint::get_ReferenceType(enumRefType* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    *p = current().ref;
    return S_OK;
}

HRESULT CVornPoint::put_ReferenceType(enumRefType v)
{
    Hold hold(*lock_);
    if (!shared_) {
        own_.ref = v;
        return S_OK;
    }
    shared_->columns.setKind(place_, shared_->columns.at(place_).type, v);
    ++shared_->version;
    return S_OK;
}

HRESULT CVornPoint::get_Index(std::int32_t* p)
{
    if (!p)
        return E_POINTER;
    Hold hold(*lock_);
    if (!shared_)
        return E_FAIL;
    *p = saturate32(static_cast<std::int64_t>(place_) + 1);
    return S_OK;
}

HRESULT CVornPoint::neighbour(std::ptrdiff_t step, IVornPoint** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    Hold hold(*lock_);
    if (!shared_)
        return E_FAIL;
    const auto to = static_cast<std::ptrdiff_t>(place_) + step;
    if (to < 0 || to >= static_cast<std::ptrdiff_t>(shared_->columns.size()))
        return E_FAIL;
    // The neighbour's object comes from the collection, which makes it where it has none yet.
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

CVornPoints::CVornPoints() { addConnectionPoint(DIID__IVornGraphicsEvents, true); }

CVornPoints::~CVornPoints()
{
    endLife();
    Hold hold(*lock_);
    letObjectsGo();
}

void CVornPoints::letObjectsGo()
{
    // The objects outlive the collection where callers hold them: they keep their values themselves.
    std::map<std::size_t, CVornPoint*> objects;
    objects.swap(shared_->objects);
    for (auto& [place, p] : objects)
        p->detach(columns().at(place));
    for (auto& [place, p] : objects)
        static_cast<IVornPoint*>(p)->Release();
}

HRESULT CVornPoints::get_Count(std::int32_t* pCount)
{
    if (!pCount)
        return E_POINTER;
    Hold hold(*lock_);
    *pCount = saturate32(static_cast<std::int64_t>(columns().size()));
    return S_OK;
}

HRESULT CVornPoints::get__NewEnum(IUnknown** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    Hold hold(*lock_);
    // An enumeration hands out every point, over the points as they are now.
    std::vector<VARIANT> items(columns().size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ComPtr<IVornPoint> p;
        if (HRESULT h = pointOut(i, p.put()); FAILED(h))
            return h;
        VariantInit(&items[i]);
        items[i].vt = VT_DISPATCH;
        items[i].pdispVal = shared_->objects[i]->ownDispatch();
    }
    IEnumVARIANT* e = nullptr;
    HRESULT h = zt::com::createVariantEnumerator(items, &e);
    if (FAILED(h))
        return h;
    h = e->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppEnum));
    e->Release();
    return h;
}

HRESULT CVornPoints::get_Item(std::int32_t Index, IVornPoint** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    Hold hold(*lock_);
    if (Index < 1 || static_cast<std::size_t>(Index) > columns().size())
        return E_FAIL;
    return pointOut(static_cast<std::size_t>(Index) - 1, pp);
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

HRESULT CVornPoints::pointOut(std::size_t place, IVornPoint** pp)
{
    CVornPoint*& made = shared_->objects[place];
    if (!made) {
        ComPtr<CVornPoint> p = CVornPoint::create(lock_);
        if (!p) {
            shared_->objects.erase(place);
            return E_OUTOFMEMORY;
        }
        p->SetParent(ownDispatch());
        p->attach(shared_.get(), place);
        // The collection's own reference, let go with the collection.
        made = p.detach();
    }
    return made->QueryInterface(IID_IVornPoint, reinterpret_cast<void**>(pp));
}

std::ptrdiff_t CVornPoints::insert(const PointValue& v)
{
    const std::int32_t sorting = sorting_.load();
    if (sorting < SortByPosition || sorting > SortByValueDown)
        return -1;
    PointColumns& cols = shared_->columns;
    // Walk back to the first point that the new one belongs after, each point's rank in its column
    // known from the end.
    std::vector<std::size_t> ranks(cols.kindCount());
    for (Kind k = 0; k < ranks.size(); ++k)
        ranks[k] = cols.kind(k).size();
    std::size_t at = cols.size();
    for (; at > 0; --at) {
        const Kind k = cols.kindAt(at - 1);
        const std::size_t r = --ranks[k];
        const double key = sorting == SortByPosition ? cols.kind(k).position(r) : cols.kind(k).value(r);
        const bool after = sorting == SortByPosition  ? key < v.position
                           : sorting == SortByValueUp ? key < v.value
                                                      : key >= v.value;
        if (after)
            break;
    }
    cols.insert(at, v);
    // The objects of the points after it move on by one.
    if (!shared_->objects.empty() && shared_->objects.rbegin()->first >= at) {
        std::map<std::size_t, CVornPoint*> moved;
        for (auto& [place, p] : shared_->objects) {
            const std::size_t to = place >= at ? place + 1 : place;
            p->moveTo(to);
            moved.emplace_hint(moved.end(), to, p);
        }
        moved.swap(shared_->objects);
    }
    changed();
    return static_cast<std::ptrdiff_t>(at);
}

HRESULT CVornPoints::Add(double Position, double Value, PointType Type, enumRefType RefType)
{
    Hold hold(*lock_);
    if (insert(PointValue{Position, Value, Type, RefType}) < 0)
        return E_INVALIDARG;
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
    const PointColumns& cols = columns();
    const std::size_t from = Start < 1 ? 0 : static_cast<std::size_t>(Start) - 1;
    if (from >= cols.size())
        return E_FAIL;
    std::vector<bool> wanted(cols.kindCount());
    for (Kind k = 0; k < wanted.size(); ++k)
        wanted[k] = pointMatches(cols.kind(k).type, cols.kind(k).ref, Type, rtNone);
    std::int32_t seen = 0;
    std::size_t found = cols.size();
    cols.walk(from, [&](std::size_t i, Kind k, std::size_t) {
        if (wanted[k] && ++seen == Index) {
            found = i;
            return false;
        }
        return true;
    });
    if (found == cols.size())
        return E_FAIL;
    return pointOut(found, pp);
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

bool CVornPoints::ordered()
{
    if (orderVersion_ == shared_->version)
        return ordered_;
    orderVersion_ = shared_->version;
    const PointColumns& cols = columns();
    // A NaN position compares with nothing, so it also ends the order.
    bool inOrder = !(cols.size() == 1 && std::isnan(cols.at(0).position));
    double before = -HUGE_VAL;
    bool any = false;
    cols.walk(0, [&](std::size_t, Kind k, std::size_t r) {
        const double p = cols.kind(k).position(r);
        if (any && !(before <= p)) {
            inOrder = false;
            return false;
        }
        any = true;
        before = p;
        return true;
    });
    ordered_ = inOrder;
    return ordered_;
}

namespace {

// The ranks of a sorted column's points that start a position of their own: every rank below
// `shared` (the first whose position repeats the one before), and from there on each rank whose
// position differs from the one before.
void listStarts(const double* at, std::size_t shared, std::size_t n, RankList& starts)
{
    // Without a branch: whether a noisy signal's extremes share a position is a coin flip. Each
    // rank is written and kept only where a new position starts, so a rank not kept is written
    // where the next kept one goes: the walk stops once the piece's `kept` ranks are in, never
    // writing into the next piece's place.
    auto list = [at](std::size_t from, std::size_t to, std::size_t most, std::uint32_t* out) {
        std::size_t m = 0;
        for (std::size_t r = from; r < to && m < most; ++r) {
            out[m] = static_cast<std::uint32_t>(r);
            m += at[r] != at[r - 1];
        }
        return m;
    };
    auto count = [at](std::size_t from, std::size_t to) {
        std::size_t m = 0;
        for (std::size_t r = from; r < to; ++r)
            m += at[r] != at[r - 1];
        return m;
    };
    // A fast signal's column holds millions of points, more than one thread reads at the memory's
    // pace: counted in pieces first, then each piece listed where the counts put it.
    constexpr std::int64_t kPiece = scan::kPieceBytes / 16;
    const unsigned pieces = scan::piecesFor(static_cast<std::int64_t>((n - shared) * sizeof(double)), kPiece);
    starts.resize(n);
    std::uint32_t* out = starts.data();
    for (std::size_t q = 0; q < shared; ++q)
        out[q] = static_cast<std::uint32_t>(q);
    if (pieces < 2) {
        starts.resize(shared + list(shared, n, n - shared, out + shared));
        return;
    }
    auto bound = [&](unsigned k) { return shared + (n - shared) * k / pieces; };
    std::vector<std::size_t> kept(pieces), offsets(pieces + 1, shared);
    scan::runPieces(pieces, [&](unsigned k) { kept[k] = count(bound(k), bound(k + 1)); });
    for (unsigned k = 0; k < pieces; ++k)
        offsets[k + 1] = offsets[k] + kept[k];
    scan::runPieces(pieces, [&](unsigned k) { list(bound(k), bound(k + 1), kept[k], out + offsets[k]); });
    starts.resize(offsets[pieces]);
}

} // namespace

CVornPoints::KindOrder& CVornPoints::orderOf(Kind k)
{
    if (kindOrders_.size() < columns().kindCount())
        kindOrders_.resize(columns().kindCount());
    KindOrder& o = kindOrders_[k];
    if (o.version != shared_->version) {
        o.version = shared_->version;
        o.finger = false;
        o.starts.clear();
        const PointColumns::KindColumn& column = columns().kind(k);
        const PointColumns::Column& at = column.positions();
        const std::size_t n = at.size();
        // Where points share positions, each position's first point is listed: a search counts
        // positions, not points. Given up at once where none do, and not even looked for where
        // the column followed it as it grew.
        bool known = false;
        const bool repeats = column.repeats(known);
        std::size_t r = 1;
        if (known && !repeats)
            r = n;
        while (r < n && at[r] != at[r - 1])
            ++r;
        o.shared = r < n;
        if (o.shared)
            listStarts(at.data(), r, n, o.starts);
    }
    return o;
}

std::size_t CVornPoints::after(Kind k, double position)
{
    KindOrder& o = orderOf(k);
    const PointColumns::Column& at = columns().kind(k).positions();
    std::size_t found = 0;
    if (o.finger && o.fingerPosition <= position) {
        // Measurements walk a record in order: from where the last search ended, gallop on.
        std::size_t lo = o.fingerRank, step = 1;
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
    if (!std::isnan(position)) {
        o.finger = true;
        o.fingerPosition = position;
        o.fingerRank = found;
    }
    return found;
}

std::vector<CVornPoints::Kind> CVornPoints::matching(PointType type, enumRefType ref) const
{
    std::vector<Kind> kinds;
    for (Kind k = 0; k < columns().kindCount(); ++k)
        if (columns().kind(k).size() > 0 && pointMatches(columns().kind(k).type, columns().kind(k).ref, type, ref))
            kinds.push_back(k);
    return kinds;
}

HRESULT CVornPoints::stepSearch(double position, std::int64_t n, PointType type, enumRefType ref, Found& found)
{
    const PointColumns& cols = columns();
    std::vector<bool> wanted(cols.kindCount());
    for (Kind k = 0; k < wanted.size(); ++k)
        wanted[k] = pointMatches(cols.kind(k).type, cols.kind(k).ref, type, ref);
    const std::int64_t steps = n > 0 ? n : -n;
    for (std::int64_t s = 0; s < steps; ++s) {
        bool any = false;
        cols.walk(0, [&](std::size_t i, Kind k, std::size_t r) {
            if (!wanted[k])
                return true;
            const double p = cols.kind(k).position(r);
            if (n > 0 ? p > position : p < position) {
                found = Found{k, r, i};
                any = true;
                // Forward, the first in collection order; backward, the last.
                return n < 0;
            }
            return true;
        });
        if (!any)
            return E_FAIL;
        position = cols.kind(found.kind).position(found.rank);
    }
    return S_OK;
}

HRESULT CVornPoints::findNth(double position, std::int64_t n, PointType type, enumRefType ref, Found& found)
{
    if (n == 0)
        return E_FAIL;
    if (!ordered())
        return stepSearch(position, n, type, ref, found);
    const std::vector<Kind> kinds = matching(type, ref);
    if (kinds.empty())
        return E_FAIL;
    const PointColumns& cols = columns();
    // Strict comparisons: points at the searched position are not counted, and points sharing a
    // position count once, as repeated single steps see them.
    if (kinds.size() == 1) {
        const Kind k = kinds[0];
        const PointColumns::Column& at = cols.kind(k).positions();
        const KindOrder& o = orderOf(k);
        if (n > 0) {
            const std::size_t first = after(k, position);
            const auto steps = static_cast<std::uint64_t>(n - 1);
            if (!o.shared) {
                if (steps >= at.size() - first)
                    return E_FAIL;
                found = Found{k, first + static_cast<std::size_t>(steps)};
                return S_OK;
            }
            // `first` opens a position of its own.
            const auto t = static_cast<std::size_t>(
                std::lower_bound(o.starts.begin(), o.starts.end(), static_cast<std::uint32_t>(first)) - o.starts.begin());
            if (steps >= o.starts.size() - t)
                return E_FAIL;
            found = Found{k, o.starts[t + static_cast<std::size_t>(steps)]};
            return S_OK;
        }
        // Backwards: the last point before the position, then the last of each position before.
        const auto below = static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), position) - at.begin());
        const auto steps = static_cast<std::uint64_t>(-n);
        if (!o.shared) {
            if (steps > below)
                return E_FAIL;
            found = Found{k, below - static_cast<std::size_t>(steps)};
            return S_OK;
        }
        if (below == 0)
            return E_FAIL;
        // The position of point below - 1 is the t-th.
        const auto t = static_cast<std::size_t>(
            std::upper_bound(o.starts.begin(), o.starts.end(), static_cast<std::uint32_t>(below - 1)) - o.starts.begin() - 1);
        if (steps > t + 1)
            return E_FAIL;
        const std::size_t u = t + 1 - static_cast<std::size_t>(steps);
        found = Found{k, (u + 1 < o.starts.size() ? o.starts[u + 1] : at.size()) - 1};
        return S_OK;
    }
    // Several kinds: stepped through together, position by position. Where two kinds have a point
    // at the same position, the collection's order decides which is met first.
    std::vector<std::size_t> heads(kinds.size());
    for (std::size_t j = 0; j < kinds.size(); ++j) {
        const PointColumns::Column& at = cols.kind(kinds[j]).positions();
        heads[j] = n > 0 ? after(kinds[j], position)
                         : static_cast<std::size_t>(std::lower_bound(at.begin(), at.end(), position) - at.begin());
    }
    const std::int64_t steps = n > 0 ? n : -n;
    for (std::int64_t s = 0; s < steps; ++s) {
        std::size_t best = kinds.size();
        double bestAt = 0.0;
        std::size_t bestPlace = 0;
        for (std::size_t j = 0; j < kinds.size(); ++j) {
            const PointColumns::Column& at = cols.kind(kinds[j]).positions();
            if (n > 0 ? heads[j] >= at.size() : heads[j] == 0)
                continue;
            const std::size_t r = n > 0 ? heads[j] : heads[j] - 1;
            const double p = at[r];
            if (best == kinds.size() || (n > 0 ? p < bestAt : p > bestAt)) {
                best = j;
                bestAt = p;
                bestPlace = ~std::size_t{0};
            } else if (p == bestAt) {
                if (bestPlace == ~std::size_t{0})
                    bestPlace = cols.placeOf(kinds[best], n > 0 ? heads[best] : heads[best] - 1);
                const std::size_t place = cols.placeOf(kinds[j], r);
                if (n > 0 ? place < bestPlace : place > bestPlace) {
                    best = j;
                    bestPlace = place;
                }
            }
        }
        if (best == kinds.size())
            return E_FAIL;
        found = Found{kinds[best], n > 0 ? heads[best] : heads[best] - 1, bestPlace};
        if (s + 1 == steps)
            break;
        // On past every point at this position.
        for (std::size_t j = 0; j < kinds.size(); ++j) {
            const PointColumns::Column& at = cols.kind(kinds[j]).positions();
            if (n > 0) {
                while (heads[j] < at.size() && at[heads[j]] <= bestAt)
                    ++heads[j];
            } else {
                while (heads[j] > 0 && at[heads[j] - 1] >= bestAt)
                    --heads[j];
            }
        }
    }
    return S_OK;
}

HRESULT CVornPoints::FindNthByPosition(double Position, std::int64_t n, PointType Type, enumRefType RefType,
                                       IVornPoint** pp)
{
    if (!pp)
        return E_POINTER;
    *pp = nullptr;
    Hold hold(*lock_);
    Found f;
    if (HRESULT h = findNth(Position, n, Type, RefType, f); FAILED(h))
        return h;
    return pointOut(placeOf(f), pp);
}

HRESULT CVornPoints::FindNthValueByPosition(double Position, std::int64_t n, PointType Type, enumRefType RefType,
                                            PointValue* pFound)
{
    if (!pFound)
        return E_POINTER;
    Hold hold(*lock_);
    Found f;
    if (HRESULT h = findNth(Position, n, Type, RefType, f); FAILED(h))
        return h;
    *pFound = valueOf(f);
    return S_OK;
}

HRESULT CVornPoints::ValuesAfter(double Position, PointType Type, enumRefType RefType, std::vector<double>* pPositions,
                                 std::vector<double>* pValues)
{
    Hold hold(*lock_);
    if (!ordered())
        return E_NOTIMPL;
    KindRun run;
    if (SUCCEEDED(KindAfter(Position, Type, RefType, &run))) {
        if (pPositions) {
            pPositions->reserve(pPositions->size() + run.count);
            for (std::size_t j = 0; j < run.count; ++j)
                pPositions->push_back(run.position(j));
        }
        if (pValues) {
            pValues->reserve(pValues->size() + run.count);
            for (std::size_t j = 0; j < run.count; ++j)
                pValues->push_back(run.value(j));
        }
        return S_OK;
    }
    // Several kinds: what the single searches find for n = 1, 2, ... one after the other.
    double from = Position;
    Found f;
    while (SUCCEEDED(findNth(from, 1, Type, RefType, f))) {
        const PointValue v = valueOf(f);
        if (pPositions)
            pPositions->push_back(v.position);
        if (pValues)
            pValues->push_back(v.value);
        from = v.position;
    }
    return S_OK;
}

void CVornPoints::GiveRoom()
{
    Hold hold(*lock_);
    // The pieces' room is the search's own, whoever holds the points, and so is what it found.
    givePieceRoom(std::move(pieceRoom_), found_);
    pieceRoom_.clear();
    // Points handed out read the columns; a caller may hold the collection itself too.
    if (!shared_->objects.empty() || refCount() > 2)
        return;
    giveSearchRoom(std::move(shared_->columns));
    shared_->columns = PointColumns();
    changed();
    std::vector<RankList> lists;
    for (KindOrder& o : kindOrders_)
        lists.push_back(std::move(o.starts));
    kindOrders_.clear();
    giveRankRoom(std::move(lists));
}

std::uint64_t CVornPoints::PointsVersion()
{
    Hold hold(*lock_);
    return shared_->version;
}

HRESULT CVornPoints::KindAfter(double Position, PointType Type, enumRefType RefType, KindRun* pRun)
{
    if (!pRun)
        return E_POINTER;
    *pRun = KindRun{};
    Hold hold(*lock_);
    if (!ordered())
        return E_NOTIMPL;
    const std::vector<Kind> kinds = matching(Type, RefType);
    if (kinds.empty())
        return S_OK;
    if (kinds.size() > 1)
        return E_NOTIMPL;
    const Kind k = kinds[0];
    const PointColumns::KindColumn& c = columns().kind(k);
    const KindOrder& o = orderOf(k);
    const auto first = static_cast<std::size_t>(std::upper_bound(c.positions().begin(), c.positions().end(), Position) -
                                                c.positions().begin());
    pRun->positions = c.positions().data();
    pRun->values = c.values();
    pRun->common = c.common();
    if (!o.shared) {
        pRun->first = first;
        pRun->count = c.size() - first;
        return S_OK;
    }
    const auto t = static_cast<std::size_t>(
        std::lower_bound(o.starts.begin(), o.starts.end(), static_cast<std::uint32_t>(first)) - o.starts.begin());
    pRun->ranks = o.starts.data() + t;
    pRun->count = o.starts.size() - t;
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

    Trace(const RecordSamples& s, const T* data)
        : s_(s), data_(data), last_(s.count() - 1), start_(s.start()), width_(s.finish() - s.start()),
          size_(static_cast<double>(s.size())), lowest_(std::min(s.start(), s.finish())),
          highest_(std::max(s.start(), s.finish()))
    {
        // Dividing by a power of two is multiplying by its exact reciprocal: the same position
        // without a divide per point.
        if (s.size() > 0 && (s.size() & (s.size() - 1)) == 0)
            perSample_ = 1.0 / size_;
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
                // Subtracting a product is adding the product of the negated span, exactly.
                signedSpan_ = s.polarity() != 0 ? -span_ : span_;
            }
            rising_ = valueOfCode(kHighestCode) >= valueOfCode(kLowestCode);
            // Codes one apart lie a step apart that rounding cannot close anywhere in the codes'
            // span: no two codes share a value.
            if (reciprocal_ != 0.0) {
                const double most = std::fabs(mid_) + std::fabs(span_) * reciprocal_ *
                                                          std::max(std::fabs(static_cast<double>(kLowestCode)),
                                                                   std::fabs(static_cast<double>(kHighestCode)));
                const double ulp = std::nextafter(most, HUGE_VAL) - most;
                distinct_ = std::isfinite(most) && std::fabs(span_ * reciprocal_) > 8.0 * ulp;
            }
        }
    }
    [[gnu::always_inline]] double pos(std::int64_t i) const
    {
        const double along = width_ * static_cast<double>(i);
        const double p = start_ + (perSample_ != 0.0 ? along * perSample_ : along / size_);
        return std::clamp(p, lowest_, highest_);
    }
    // The value of sample i, inside the record.
    [[gnu::always_inline]] double valueIn(std::int64_t i) const
    {
        if constexpr (kCodes)
            return valueOfCode(RecordSamples::codeOf(data_[i]));
        else
            return s_.valueOf(data_[i]);
    }
    [[gnu::always_inline]] double value(std::int64_t i) const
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
    [[gnu::always_inline]] double valueOfCode(std::int64_t c) const
    {
        if (reciprocal_ != 0.0) {
            return mid_ + signedSpan_ * static_cast<double>(c) * reciprocal_;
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
    // Two runs of codes as runs of stored values, worked out once for a walk that looks for them
    // sample after sample: runs that overlap or touch are one run.
    struct StoredRuns {
        T alo, ahi, blo, bhi;
        // Without a branch: a noisy signal's samples fall in and out of a run at random.
        bool holds(T x) const { return within(x, alo, ahi) | within(x, blo, bhi); }
        bool holdsFirst(T x) const { return within(x, alo, ahi); }
        static bool within(T x, T lo, T hi)
        {
            using U = std::make_unsigned_t<T>;
            return (lo <= hi) & (static_cast<U>(static_cast<U>(x) - static_cast<U>(lo)) <=
                                 static_cast<U>(static_cast<U>(hi) - static_cast<U>(lo)));
        }
    };
    StoredRuns storedRuns(const Test& a, const Test& b) const
    {
        static_assert(kCodes);
        Stored ra = stored(a), rb = stored(b);
        if (rb.lo > rb.hi) {
            rb = ra;
        } else if (ra.lo > ra.hi) {
            ra = rb;
        } else if (std::max<std::int64_t>(ra.lo, rb.lo) <= std::min<std::int64_t>(ra.hi, rb.hi) + 1) {
            ra = rb = Stored{std::min(ra.lo, rb.lo), std::max(ra.hi, rb.hi)};
        }
        return StoredRuns{ra.lo, ra.hi, rb.lo, rb.hi};
    }
    StoredRuns storedRun(const Test& a) const { return storedRuns(a, a); }
    // The stored value of sample i, inside the record.
    T at(std::int64_t i) const { return data_[i]; }
    // Whether runBits answers for these samples.
    static constexpr bool kRunBits = std::is_same_v<T, std::int32_t>;
    // The first runs of r[0..3] that samples [i, i + 64) lie in, a bit a sample (see scan::runBits);
    // the samples must lie inside the record.
    void runBits(std::int64_t i, const StoredRuns* const (&r)[4], std::uint64_t (&bits)[4]) const
    {
        static_assert(kRunBits);
        const std::int32_t lo[4] = {r[0]->alo, r[1]->alo, r[2]->alo, r[3]->alo};
        const std::int32_t hi[4] = {r[0]->ahi, r[1]->ahi, r[2]->ahi, r[3]->ahi};
        scan::runBits(data_ + i, lo, hi, bits);
    }
    // The first sample in [from, to) whose stored value lies in the runs; `to` when none does.
    std::int64_t find(const StoredRuns& r, std::int64_t from, std::int64_t to) const
    {
        to = std::min(to, last_ + 1);
        if (from < 0)
            from = 0;
        // A fast signal's next crossing is a few samples on: looked for one by one before a vector
        // search is set up.
        const std::int64_t near = std::min(to, from + kNear);
        for (std::int64_t i = from; i < near; ++i)
            if (r.holds(data_[i]))
                return i;
        return near >= to ? to : scan::firstIn(data_, near, to, r.alo, r.ahi, r.blo, r.bhi);
    }
    // The first sample in [from, to) whose code lies in run a or in run b; `to` when none does. The
    // runs are turned into runs of stored values, which a vector loop compares.
    std::int64_t find(const Test& a, const Test& b, std::int64_t from, std::int64_t to) const
    {
        static_assert(kCodes);
        return find(storedRuns(a, b), from, to);
    }
    // The last sample in [from, to) whose code lies in run a; from - 1 when none does.
    std::int64_t findLast(const Test& a, std::int64_t from, std::int64_t to) const
    {
        static_assert(kCodes);
        to = std::min(to, last_ + 1);
        if (from < 0)
            from = 0;
        const Stored r = stored(a);
        const std::int64_t near = std::max(from, to - kNear);
        for (std::int64_t i = to - 1; i >= near; --i)
            if (data_[i] >= r.lo && data_[i] <= r.hi)
                return i;
        return near == from ? from - 1 : scan::lastIn(data_, from, near, r.lo, r.hi, r.lo, r.hi);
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
    // A short stretch of samples scanned on their stored values: the crossing is the first sample
    // met (forward from `from` up to `to` exclusive, or backward from `from` down to `to` inclusive)
    // whose code lies in run `beyond`, `end` when none does; the extreme is the first sample met with
    // the highest (`highest`) or lowest code forward, the earliest of them backward. Samples inside
    // the record only.
    struct CodeScan {
        std::int64_t crossing = 0;
        std::int64_t extremeAt = 0;
        std::int64_t extremeCode = 0;
    };
    CodeScan scanForward(const StoredRuns& b, bool highest, std::int64_t from, std::int64_t to) const
    {
        static_assert(kCodes);
        CodeScan r{to, from, 0};
        T best = data_[from];
        std::int64_t k = from;
        for (; k < to; ++k) {
            const T x = data_[k];
            if (x >= b.alo && x <= b.ahi) {
                r.crossing = k;
                break;
            }
            if (highest ? x > best : x < best) {
                best = x;
                r.extremeAt = k;
            }
        }
        for (; k < to; ++k) {
            const T x = data_[k];
            if (highest ? x > best : x < best) {
                best = x;
                r.extremeAt = k;
            }
        }
        r.extremeCode = RecordSamples::codeOf(best);
        return r;
    }
    CodeScan scanBackward(const StoredRuns& b, bool highest, std::int64_t from, std::int64_t to, std::int64_t none) const
    {
        static_assert(kCodes);
        CodeScan r{none, from, 0};
        T best = data_[from];
        std::int64_t k = from;
        for (; k >= to; --k) {
            const T x = data_[k];
            if (x >= b.alo && x <= b.ahi) {
                r.crossing = k;
                break;
            }
            if (highest ? x >= best : x <= best) {
                best = x;
                r.extremeAt = k;
            }
        }
        for (; k >= to; --k) {
            const T x = data_[k];
            if (highest ? x >= best : x <= best) {
                best = x;
                r.extremeAt = k;
            }
        }
        r.extremeCode = RecordSamples::codeOf(best);
        return r;
    }
    // Both scans of a phase between two middle crossings at once, over samples [from, forwardEnd)
    // forward and [from, backwardTop] backward: what scanForward and scanBackward give, the
    // backward crossing `from - 1` when there is none.
    struct BothScans {
        CodeScan forward, backward;
    };
    BothScans scanBoth(const StoredRuns& b, bool highest, std::int64_t from, std::int64_t forwardEnd,
                       std::int64_t backwardTop) const
    {
        static_assert(kCodes);
        return highest ? scanBoth<true>(b, from, forwardEnd, backwardTop)
                       : scanBoth<false>(b, from, forwardEnd, backwardTop);
    }
    // A few samples whose extreme and crossings fall anywhere: selected, not branched on, so that
    // a noisy signal's coin flips cost no mispredicted jumps.
    template <bool kHighest>
    BothScans scanBoth(const StoredRuns& b, std::int64_t from, std::int64_t forwardEnd, std::int64_t backwardTop) const
    {
        auto in = [&](T x) { return b.holdsFirst(x); };
        // Strictly beyond: the first of equal extremes forward, and backward the earliest, as a walk
        // back that takes each equal one finds.
        auto beyond = [](T x, T best) { return kHighest ? x > best : x < best; };
        std::int64_t fc = forwardEnd, bc = from - 1;
        T best = data_[from];
        std::int64_t at = from;
        const std::int64_t common = std::min(forwardEnd - 1, backwardTop);
        std::int64_t k = from;
        for (; k <= common; ++k) {
            const T x = data_[k];
            const bool i = in(x);
            fc = (i & (fc == forwardEnd)) ? k : fc;
            bc = i ? k : bc;
            const bool better = beyond(x, best);
            best = better ? x : best;
            at = better ? k : at;
        }
        T fBest = best, bBest = best;
        std::int64_t fAt = at, bAt = at;
        for (; k < forwardEnd; ++k) {
            const T x = data_[k];
            fc = (in(x) & (fc == forwardEnd)) ? k : fc;
            const bool better = beyond(x, fBest);
            fBest = better ? x : fBest;
            fAt = better ? k : fAt;
        }
        for (; k <= backwardTop; ++k) {
            const T x = data_[k];
            bc = in(x) ? k : bc;
            const bool better = beyond(x, bBest);
            bBest = better ? x : bBest;
            bAt = better ? k : bAt;
        }
        return BothScans{CodeScan{fc, fAt, RecordSamples::codeOf(fBest)},
                         CodeScan{bc, bAt, RecordSamples::codeOf(bBest)}};
    }
    // Whether no code next to code c, on the side away from the highest (`highest`) or lowest codes,
    // has the same value: then a sample with c's value has code c itself.
    [[gnu::always_inline]] bool alone(std::int64_t c, bool highest) const
    {
        if (distinct_)
            return true;
        const std::int64_t n = highest ? c - 1 : c + 1;
        return n < kLowestCode || n > kHighestCode || valueOfCode(n) != valueOfCode(c);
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
    // Samples looked at one by one before a search goes to the vector loops.
    static constexpr std::int64_t kNear = 16;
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
    double start_, width_, size_, lowest_, highest_;
    double perSample_ = 0.0; // 1 / Size when that is exact, else 0
    double reciprocal_ = 0.0; // 1 / (2 Resolution) when that is exact, else 0
    double span_ = 0.0;
    double mid_ = 0.0;
    double signedSpan_ = 0.0; // the span, negated where polarity turns the codes round
    bool rising_ = true; // values rise with the code
    bool distinct_ = false; // no two codes have the same value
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

namespace {

// Inserts v by position among entries [begin, end of list): right after the last one whose position
// lies below v's, else at begin.
template <class List>
[[gnu::always_inline]] inline void insertByPosition(List& list, std::size_t begin, const PointValue& v)
{
    std::size_t at = list.size();
    while (at > begin && !(list.position(at - 1) < v.position))
        --at;
    list.insert(at, v);
}

// One stretch's points (its opening middle crossing first), put in order among themselves before
// they go out: a stretch makes at most six. Kept field by field: a point is written where it is
// made, and read back a field at a time.
class StretchPoints {
public:
    static constexpr std::size_t kMost = 8;
    std::size_t size() const { return n_; }
    double position(std::size_t i) const { return position_[i]; }
    double value(std::size_t i) const { return value_[i]; }
    // The point's type and reference as SearchOut numbers them (a search's references lie below 4).
    std::uint32_t code(std::size_t i) const { return code_[i]; }
    static constexpr std::uint32_t codeOf(PointType type, enumRefType ref)
    {
        return static_cast<std::uint32_t>((type == ptUp ? 0 : type == ptDown ? 1 : type == ptTop ? 2 : 3) * 4 + ref);
    }
    // The crossing the last stretch closed at, and its sample.
    double closedAt = std::numeric_limits<double>::quiet_NaN();
    std::int64_t closedIndex = 0;

    // A stretch's points come mostly in order.
    [[gnu::always_inline]] void add(const PointValue& v) { insertByPosition(*this, 0, v); }
    [[gnu::always_inline]] void insert(std::size_t at, const PointValue& v)
    {
        // A point equal in every field to those at its place may as well go after them, which then
        // need not move.
        const std::uint32_t code = codeOf(v.type, v.ref);
        while (at < n_ && sameBits(position_[at], v.position) && sameBits(value_[at], v.value) && code_[at] == code)
            ++at;
        // Each point from `at` on moves up one, the new one taking the first place; carried in
        // registers rather than moved as a block, which for a point or two costs a call.
        double p = v.position, w = v.value;
        std::uint32_t c = code;
        for (std::size_t i = at; i < n_; ++i) {
            std::swap(p, position_[i]);
            std::swap(w, value_[i]);
            std::swap(c, code_[i]);
        }
        position_[n_] = p;
        value_[n_] = w;
        code_[n_] = c;
        ++n_;
    }
    void clear() { n_ = 0; }

private:
    double position_[kMost];
    double value_[kMost];
    // Wider than the codes need: a store of a byte may alias anything, and the compiler would
    // read every value of the search again after each point.
    std::uint32_t code_[kMost];
    std::size_t n_ = 0;
};

// The points of a search in collection order, in columns, and whether their positions rise.
struct SearchOut {
    static constexpr PointColumns::Kind kSearchKinds = 8;
    PointColumns columns;
    bool inOrder = true;
    bool any = false;
    // `last` starts below every position, so that only a NaN breaks the order at the first point.
    double first = 0.0, last = -HUGE_VAL;
    PointColumns::Kind kinds[16] = {};

    SearchOut()
    {
        // The kinds a search makes, numbered alike in every piece's output, so that joining the
        // pieces copies their kind numbers as they are.
        for (PointType type : {ptUp, ptDown})
            for (enumRefType ref : {rtMiddleReference, rtLowReference, rtHighReference})
                kinds[StretchPoints::codeOf(type, ref)] = columns.kindNumber(type, ref);
        kinds[StretchPoints::codeOf(ptTop, rtNone)] = columns.kindNumber(ptTop, rtNone);
        kinds[StretchPoints::codeOf(ptBottom, rtNone)] = columns.kindNumber(ptBottom, rtNone);
        static_assert(kSearchKinds <= PointColumns::Writer::kMostKinds);
    }
    void put(const StretchPoints& s)
    {
        const std::size_t n = s.size();
        static_assert(StretchPoints::kMost <= 8, "a stretch's kinds go to the order as one word");
        if (n == 0)
            return;
        if (!writer_.isOpen())
            writer_.open(columns);
        if (!any)
            first = s.position(0);
        any = true;
        bool rising = inOrder;
        double before = last;
        std::uint64_t order = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double p = s.position(i);
            // False for a NaN as well, which compares with nothing.
            rising &= before <= p;
            before = p;
            const PointColumns::Kind k = kinds[s.code(i)];
            writer_.put(columns, k, p, s.value(i));
            order |= std::uint64_t{k} << (8 * i);
        }
        writer_.order(columns, order, n);
        inOrder = rising;
        last = before;
    }
    // A stretch whose phase crosses the far level both ways, as stretchInto adds its points: the
    // opening middle crossing, the crossing out, the extreme forward, the crossing back and the
    // extreme backward; the two extremes are of one kind. Put in the order the stretch's insertion
    // gives them (by position, a later point before an earlier one at an equal position), without
    // the insertion's branches. No position may be a NaN.
    [[gnu::always_inline]] void putCrossed(const double (&position)[5], const double (&value)[5],
                                           const std::uint32_t (&code)[5])
    {
        if (!writer_.isOpen())
            writer_.open(columns);
        // Mostly the points lie in the order the phase passes them: the opening crossing, the crossing
        // out, the extreme forward, the extreme backward (the same sample or a later one), the
        // crossing back. Told by four comparisons; else, and where different points share a
        // position, each point's place is counted.
        std::uint64_t order = 0;
        double low = position[0], high = position[3];
        bool swap = false; // the backward extreme goes before the forward one
        if (position[0] < position[1] && position[1] < position[2] && position[2] < position[3] &&
            position[4] < position[3] &&
            (position[2] < position[4] || (sameBits(position[2], position[4]) && sameBits(value[2], value[4])))) {
            order = std::uint64_t{kinds[code[0]]} | std::uint64_t{kinds[code[1]]} << 8 |
                    std::uint64_t{kinds[code[2]]} << 16 | std::uint64_t{kinds[code[4]]} << 24 |
                    std::uint64_t{kinds[code[3]]} << 32;
        } else {
            // Of two points, the later one goes first unless its position lies above the earlier's.
            std::uint32_t rank[5] = {};
#pragma GCC unroll 5
            for (std::size_t i = 0; i < 5; ++i) {
#pragma GCC unroll 5
                for (std::size_t j = i + 1; j < 5; ++j) {
                    const bool before = position[j] <= position[i];
                    rank[i] += before;
                    rank[j] += !before;
                }
            }
#pragma GCC unroll 5
            for (std::size_t i = 0; i < 5; ++i) {
                low = std::min(low, position[i]);
                high = std::max(high, position[i]);
                order |= std::uint64_t{kinds[code[i]]} << (8 * rank[i]);
            }
            swap = rank[4] < rank[2];
        }
        if (!any)
            first = low;
        any = true;
        inOrder = inOrder && last <= low;
        last = high;
        // A column holds its points in collection order: the extremes, of one kind, go in by place.
        const std::size_t a = swap ? 4 : 2, b = swap ? 2 : 4;
        writer_.put(columns, kinds[code[0]], position[0], value[0]);
        writer_.put(columns, kinds[code[1]], position[1], value[1]);
        writer_.put(columns, kinds[code[a]], position[a], value[a]);
        writer_.put(columns, kinds[code[3]], position[3], value[3]);
        writer_.put(columns, kinds[code[b]], position[b], value[b]);
        writer_.order(columns, order, 5);
    }
    // Every point put out is in the columns.
    void flush() { writer_.close(columns); }
    // Notes that another search's points follow these: whether the positions still rise.
    void follow(const SearchOut& other)
    {
        if (!other.any)
            return;
        inOrder = inOrder && other.inOrder && (!any || last <= other.first);
        if (!any)
            first = other.first;
        any = true;
        last = other.last;
    }
    // What a search goes by and tells, read and told by its pieces at once.
    using Densities = std::array<std::atomic<KindDensity>, kSearchKinds>;
    // What a search of the points the collection before held goes by: what that search found, handed
    // on with its room; else what the last search of any range told, the best guess there is.
    static void start(Densities& into, const FoundDensity* handed)
    {
        for (PointColumns::Kind k = 0; k < kSearchKinds; ++k) {
            // A guess is not told: the search's first pieces tell what they find.
            KindDensity d = handed ? (*handed)[k] : lastTold()[k].load(std::memory_order_relaxed);
            d.told = d.told && handed;
            into[k].store(d, std::memory_order_relaxed);
        }
    }
    static FoundDensity found(const Densities& from)
    {
        FoundDensity f;
        for (PointColumns::Kind k = 0; k < kSearchKinds; ++k)
            f[k] = from[k].load(std::memory_order_relaxed);
        return f;
    }
    // Room for the points of a stretch of `samples` samples, as many as the searches before found
    // in as many samples: a fast signal's columns then grow without being moved.
    void expect(const Densities& by, std::int64_t samples)
    {
        for (PointColumns::Kind k = 0; k < kSearchKinds; ++k) {
            const KindDensity d = by[k].load(std::memory_order_relaxed);
            columns.reserveKind(k, expectedOf(d, samples), d.values);
        }
        columns.reserve(expectedAll(by, samples));
    }
    // Samples to make room for, where room is made anew for `samples`: the next search's pieces
    // differ from these by a few samples and its signal from this one by a few points, and room
    // made to the point would not hold them. Room not written to costs address space only.
    static std::int64_t roomy(std::int64_t samples) { return samples + samples / 32; }
    // The points expect() makes room for.
    static std::size_t expectedAll(const Densities& by, std::int64_t samples)
    {
        std::size_t all = 0;
        for (PointColumns::Kind k = 0; k < kSearchKinds; ++k)
            all += expectedOf(by[k].load(std::memory_order_relaxed), samples);
        return all;
    }
    // About the bytes that the columns of `samples` samples in `pieces` pieces take (points, their
    // values where they differ, their order), as the searches before found them, with room to spare.
    static std::size_t bytes(const Densities& by, std::int64_t samples, std::size_t pieces)
    {
        double all = 0.0;
        for (PointColumns::Kind k = 0; k < kSearchKinds; ++k) {
            const KindDensity d = by[k].load(std::memory_order_relaxed);
            // A position, a value where they differ, and a byte of order.
            const std::size_t point = sizeof(double) + (d.values ? sizeof(double) : 0) + sizeof(std::uint8_t);
            all += d.perSample * static_cast<double>(point);
        }
        // A quarter more for pieces denser than the whole, and the pages each piece's columns round to.
        const double room = 1.25 * all * static_cast<double>(samples) + static_cast<double>(pieces) * (64 << 10);
        return static_cast<std::size_t>(std::min(room, 1e12));
    }
    // About how many points of each kind a search of `samples` samples in `pieces` pieces makes, as
    // the searches before found them, with room to spare.
    static std::vector<std::size_t> expected(const Densities& by, std::int64_t samples, std::size_t pieces)
    {
        std::vector<std::size_t> points(kSearchKinds);
        for (PointColumns::Kind k = 0; k < kSearchKinds; ++k) {
            const double n = by[k].load(std::memory_order_relaxed).perSample * static_cast<double>(samples);
            points[k] = static_cast<std::size_t>(std::min(n * 1.02 + 16.0 * static_cast<double>(2 * pieces + 1), 1e12));
        }
        return points;
    }
    // What the search found, for the next search's room; `last` as well, for searches of ranges
    // that have none of their own yet.
    void tell(Densities& to, std::int64_t samples, bool last = false) const
    {
        if (samples <= 0)
            return;
        for (PointColumns::Kind k = 0; k < kSearchKinds; ++k) {
            const KindDensity d{static_cast<float>(static_cast<double>(columns.kind(k).size()) / static_cast<double>(samples)),
                            columns.kind(k).values() != nullptr, true};
            to[k].store(d, std::memory_order_relaxed);
            if (last)
                lastTold()[k].store(d, std::memory_order_relaxed);
        }
    }
    // Whether a search has told what it found.
    static bool told(const Densities& by) { return by[kSearchKinds - 1].load(std::memory_order_relaxed).told; }

private:
    PointColumns::Writer writer_;

    static std::size_t expectedOf(const KindDensity& d, std::int64_t samples)
    {
        const double n = d.perSample * static_cast<double>(samples);
        return static_cast<std::size_t>(std::min(n * 1.02 + 16.0, 1e12));
    }
    static Densities& lastTold()
    {
        static Densities kept{};
        return kept;
    }
};

static_assert(std::tuple_size_v<FoundDensity> == SearchOut::kSearchKinds);

// The points of a collection, with where each came from: its place in the collection before the
// search, or none for a point the search made.
struct Placed {
    static constexpr std::size_t kNew = ~std::size_t{0};
    PointValue v;
    std::size_t origin = kNew;
};

// A list of placed points that inserts by position like the collection does.
struct PlacedList {
    std::vector<Placed> items;
    std::size_t size() const { return items.size(); }
    double position(std::size_t i) const { return items[i].v.position; }
    void insert(std::size_t at, const PointValue& v)
    {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), Placed{v, Placed::kNew});
    }
};

// The points of one stretch inserted among entries [begin, end) of a placed list.
struct PlacedStretch {
    PlacedList& list;
    std::size_t begin;
    double closedAt = std::numeric_limits<double>::quiet_NaN();
    std::int64_t closedIndex = 0;
    void add(const PointValue& v) { insertByPosition(list, begin, v); }
};

} // namespace

template <class TraceT>
HRESULT CVornPoints::search(const TraceT& t, const RecordSamples& samples, double Level1, double Level2,
                            double Level3, double Start, double Finish, const FoundDensity* handed)
{
    const std::int64_t lastSample = samples.count() - 1;
    const std::int64_t s0 = t.index(Start);
    const std::int64_t f0 = t.index(Finish);

    typename TraceT::Test aboveHigh, belowLow;
    typename TraceT::StoredRuns storedAboveHigh{}, storedBelowLow{};
    if constexpr (TraceT::kCodes) {
        aboveHigh = t.test(Level3, true);
        belowLow = t.test(Level1, false);
        storedAboveHigh = t.storedRun(aboveHigh);
        storedBelowLow = t.storedRun(belowLow);
    }
    // A scan sample by sample, by the rules as they stand: for floating-point samples, where a NaN
    // orders differently each way, and for short stretches of codes, where a sample costs less than
    // setting up a vector search. Forward over samples [k0, e).
    auto forwardEach = [&](bool high, std::int64_t k0, std::int64_t e) {
        ScanResult r;
        const double level = high ? Level3 : Level1;
        for (std::int64_t k = k0; k < e && k <= lastSample; ++k) {
            const double y1 = t.value(k);
            if (!r.crossed && (high ? y1 > level : y1 < level)) {
                r.crossed = true;
                const double y0 = k == k0 ? y1 : t.value(k - 1);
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
    // Backward over samples from `from` down to `to`, inclusive.
    auto backwardEach = [&](bool high, std::int64_t from, std::int64_t to) {
        ScanResult r;
        const double level = high ? Level3 : Level1;
        const std::int64_t top = std::min(from, lastSample);
        for (std::int64_t s = top; s >= to && s >= 0; --s) {
            const double y1 = t.value(s);
            if (!r.crossed && (high ? y1 > level : y1 < level)) {
                r.crossed = true;
                const double y0 = s == top ? y1 : t.value(s + 1);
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
    // Stretches of codes up to this many samples are scanned sample by sample.
    constexpr std::int64_t kShortScan = 128;
    // Samples a walk looks at one by one for the next crossing before a vector search.
    constexpr std::int64_t kNearWalk = 16;
    // Forward scan over samples [k0, e).
    auto forward = [&](bool high, std::int64_t k0, std::int64_t e) {
        if constexpr (TraceT::kCodes) {
            const std::int64_t end = std::min(e, lastSample + 1);
            if (k0 < 0)
                return forwardEach(high, k0, e);
            if (end - k0 <= kShortScan) {
                if (k0 >= end)
                    return ScanResult{};
                // By codes, unless a neighbour of the extreme code shares its value.
                const bool highest = high == t.rising();
                const auto c = t.scanForward(high ? storedAboveHigh : storedBelowLow, highest, k0, end);
                if (!t.alone(c.extremeCode, highest))
                    return forwardEach(high, k0, e);
                ScanResult r;
                const double level = high ? Level3 : Level1;
                if (c.crossing < end) {
                    const std::int64_t k = c.crossing;
                    r.crossed = true;
                    const double y1 = t.value(k);
                    const double y0 = k == k0 ? y1 : t.value(k - 1);
                    r.crossing = k <= s0 ? t.pos(k) : interpolate(level, t.pos(k - 1), y0, t.pos(k), y1);
                }
                r.any = true;
                r.extremeAt = c.extremeAt;
                r.extreme = t.valueOfCode(c.extremeCode);
                r.extremePos = t.pos(r.extremeAt);
                return r;
            }
            // On codes: the crossing is the first sample beyond the level; the extreme is the first
            // sample whose value reaches that of the extreme code. Every sample before the crossing
            // lies short of it, so the extreme is at or after the crossing.
            ScanResult r;
            const double level = high ? Level3 : Level1;
            const auto beyond = high ? aboveHigh : belowLow;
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
        } else {
            return forwardEach(high, k0, e);
        }
    };
    // Backward scan over samples from `from` down to `to`, inclusive. `known` is the forward scan
    // over [to, knownEnd): once the crossing is found below knownEnd, the rest of the extreme is
    // the forward one.
    auto backward = [&](bool high, std::int64_t from, std::int64_t to, const ScanResult* known,
                        std::int64_t knownEnd) {
        if constexpr (TraceT::kCodes) {
            const std::int64_t hi = std::min(from, lastSample), lo = std::max<std::int64_t>(to, 0);
            if (hi - lo < kShortScan) {
                if (hi < lo)
                    return ScanResult{};
                const bool highest = high == t.rising();
                const auto c = t.scanBackward(high ? storedAboveHigh : storedBelowLow, highest, hi, lo, lo - 1);
                if (!t.alone(c.extremeCode, highest))
                    return backwardEach(high, from, to);
                ScanResult r;
                const double level = high ? Level3 : Level1;
                if (c.crossing >= lo) {
                    const std::int64_t k = c.crossing;
                    r.crossed = true;
                    const double y1 = t.value(k);
                    const double y0 = k == hi ? y1 : t.value(k + 1);
                    r.crossing = k >= f0 ? t.pos(k + 1) : interpolate(level, t.pos(k + 1), y0, t.pos(k), y1);
                }
                r.any = true;
                r.extremeAt = c.extremeAt;
                r.extreme = t.valueOfCode(c.extremeCode);
                r.extremePos = t.pos(r.extremeAt);
                return r;
            }
            ScanResult r;
            const double level = high ? Level3 : Level1;
            if (known && !known->any)
                known = nullptr;
            // On codes: the samples the walk back examines are those from `from` down to its
            // crossing (the last sample beyond the level) and, with a known forward scan, none below
            // knownEnd once crossed; their extreme is the earliest sample reaching the extreme code.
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
        } else {
            static_cast<void>(known);
            static_cast<void>(knownEnd);
            return backwardEach(high, from, to);
        }
    };

    // The sample before the one a stretch opens at: known when the stretch before closed there.
    auto openedAt = [&](const auto& sink, const PointValue& opening) {
        return std::max<std::int64_t>(
            0, (sink.closedAt == opening.position ? sink.closedIndex : t.index(opening.position)) - 1);
    };
    // A short phase between two middle crossings, samples k0 on to the closing one's sample e,
    // scanned both ways in one pass: what forward() and backward() give it. False, with f and b
    // left alone, where that pass does not apply.
    auto twoWay = [&](bool high, std::int64_t k0, std::int64_t e, ScanResult& f, ScanResult& b)
                      __attribute__((always_inline)) -> bool {
        if constexpr (TraceT::kCodes) {
            const std::int64_t forwardEnd = std::min(e, lastSample + 1);
            const std::int64_t backwardTop = std::min({f0, e + 1, lastSample});
            if (!(k0 >= 0 && k0 < forwardEnd && k0 <= backwardTop && forwardEnd - k0 <= kShortScan &&
                  backwardTop - k0 < kShortScan))
                return false;
            const bool highest = high == t.rising();
            const auto c = t.scanBoth(high ? storedAboveHigh : storedBelowLow, highest, k0, forwardEnd, backwardTop);
            if (!t.alone(c.forward.extremeCode, highest) || !t.alone(c.backward.extremeCode, highest))
                return false;
            const double level = high ? Level3 : Level1;
            f.any = b.any = true;
            if (c.forward.crossing < forwardEnd) {
                const std::int64_t k = c.forward.crossing;
                f.crossed = true;
                const double y1 = t.valueIn(k);
                const double y0 = k == k0 ? y1 : t.valueIn(k - 1);
                f.crossing = k <= s0 ? t.pos(k) : interpolate(level, t.pos(k - 1), y0, t.pos(k), y1);
            }
            f.extremeAt = c.forward.extremeAt;
            f.extreme = t.valueOfCode(c.forward.extremeCode);
            f.extremePos = t.pos(f.extremeAt);
            if (c.backward.crossing >= k0) {
                const std::int64_t k = c.backward.crossing;
                b.crossed = true;
                const double y1 = t.valueIn(k);
                const double y0 = k == backwardTop ? y1 : t.valueIn(k + 1);
                b.crossing = k >= f0 ? t.pos(k + 1) : interpolate(level, t.pos(k + 1), y0, t.pos(k), y1);
            }
            b.extremeAt = c.backward.extremeAt;
            b.extreme = t.valueOfCode(c.backward.extremeCode);
            b.extremePos = b.extremeAt == f.extremeAt ? f.extremePos : t.pos(b.extremeAt);
            return true;
        } else {
            static_cast<void>(high);
            static_cast<void>(k0);
            static_cast<void>(e);
            static_cast<void>(f);
            static_cast<void>(b);
            return false;
        }
    };
    // Fills the stretch after `opening` (none before the first middle crossing) up to `closing` (none
    // after the last): sink.add(v) puts each point in among the stretch's own.
    auto stretchInto = [&](auto& sink, const PointValue* opening, const PointValue* closing,
                           std::int64_t closingIndex = -1) {
        const bool beforeFirst = !opening;
        const bool afterLast = !closing;
        const bool high = opening ? opening->type == ptUp : closing->type == ptDown;
        auto add = [&](double pos, double value, PointType type, enumRefType ref) __attribute__((always_inline)) {
            sink.add(PointValue{pos, value, type, ref});
        };
        const PointType extremeType = high ? ptTop : ptBottom;
        // A stretch opens at the crossing the one before closed at: its sample is known.
        const std::int64_t k0 = opening ? openedAt(sink, *opening) : s0;
        const std::int64_t e = closing ? (closingIndex >= 0 ? closingIndex : t.index(closing->position)) : f0;
        if (closing) {
            sink.closedAt = closing->position;
            sink.closedIndex = e;
        }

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
        // Between two middle crossings, a short phase is scanned both ways in one pass.
        ScanResult f, b;
        const bool both = !afterLast && twoWay(high, k0, e, f, b);
        if (!both)
            f = forward(high, k0, e);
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
        if (!both)
            b = backward(high, std::min(f0, e + 1), k0, &f, std::min(e, lastSample + 1));
        if (b.crossed)
            add(b.crossing, high ? Level3 : Level1, high ? ptDown : ptUp, high ? rtHighReference : rtLowReference);
        if (b.any) {
            add(b.extremePos, b.extreme, extremeType, rtNone);
            if (!b.crossed)
                add(b.extremePos, b.extreme, high ? ptDown : ptUp, high ? rtHighReference : rtLowReference);
        }
    };
    // The stretch between two middle crossings of a fast signal, where the phase crosses the far
    // level both ways and the short two-way scan answers: straight out, as stretchInto and put
    // would give it. False, with nothing put and the sink as it was, for any other stretch.
    auto crossedStretch = [&](SearchOut& out, StretchPoints& sink, const PointValue& opening,
                              const PointValue& closing, std::int64_t e) -> bool {
        const bool high = opening.type == ptUp;
        ScanResult f, b;
        if (!twoWay(high, openedAt(sink, opening), e, f, b) || !f.crossed || !b.crossed)
            return false;
        const double level = high ? Level3 : Level1;
        const double position[5] = {opening.position, f.crossing, f.extremePos, b.crossing, b.extremePos};
        const double value[5] = {opening.value, level, f.extreme, level, b.extreme};
        // A NaN anywhere makes the sum one (as would infinities of both signs, left to the
        // stretch's insertion as well).
        if (std::isnan(position[0] + position[1] + position[2] + position[3] + position[4]))
            return false;
        const enumRefType ref = high ? rtHighReference : rtLowReference;
        const PointType extremeType = high ? ptTop : ptBottom;
        const std::uint32_t code[5] = {StretchPoints::codeOf(opening.type, opening.ref),
                                       StretchPoints::codeOf(high ? ptUp : ptDown, ref),
                                       StretchPoints::codeOf(extremeType, rtNone),
                                       StretchPoints::codeOf(high ? ptDown : ptUp, ref),
                                       StretchPoints::codeOf(extremeType, rtNone)};
        out.putCrossed(position, value, code);
        sink.closedAt = closing.position;
        sink.closedIndex = e;
        return true;
    };
    // A stretch of a search: its opening crossing and its points, in order, out after the points
    // before, `sink` holding them meanwhile; e is the closing crossing's sample where known.
    auto stretchOut = [&](SearchOut& out, StretchPoints& sink, const PointValue* opening, const PointValue* closing,
                          std::int64_t e = -1) {
        if (closing && e < 0)
            e = t.index(closing->position);
        if (opening && closing && crossedStretch(out, sink, *opening, *closing, e))
            return;
        sink.clear();
        if (opening)
            sink.add(*opening);
        stretchInto(sink, opening, closing, e);
        out.put(sink);
    };
    StretchPoints stretchPoints;

    // A collection that starts empty receives its middle crossings in the order the walk finds
    // them, each after the last, as long as their positions rise: then each stretch is filled as
    // soon as its closing crossing is found, while its samples are still in cache, the record is
    // read from memory once, and the points go out in order. A crossing that goes in anywhere else
    // (equal or falling positions, points of the collection's own) changes which stretches there
    // are: then the crossings are put in among the collection's points, and the stretches are
    // filled once all of them are in.
    SearchOut out;
    bool inStep = columns().empty();
    // The room of the searches' columns goes by what this range's search before found, handed on
    // with its room: two traces of different signals measured on one thread would otherwise each
    // go by the other's, and a fast signal's room would be let go of for a slow one's guess.
    SearchOut::Densities densities;
    SearchOut::start(densities, handed);
    // Out of step: the collection's points and the middle crossings, each where it came from.
    PlacedList all;
    if (!inStep) {
        const PointColumns& cols = columns();
        all.items.reserve(cols.size());
        cols.walk(0, [&](std::size_t i, Kind k, std::size_t r) {
            const PointColumns::KindColumn& c = cols.kind(k);
            all.items.push_back(Placed{PointValue{c.position(r), c.value(r), c.type, c.ref}, i});
            return true;
        });
    }
    // In step: the last middle crossing, which opens the stretch the next one closes.
    PointValue lastMiddle;
    bool anyMiddle = false;
    // The middle crossing at `candidate`, confirmed at sample i.
    auto add = [&](PointType type, std::int64_t, double candidate) {
        const PointValue m{candidate, Level2, type, rtMiddleReference};
        if (inStep && anyMiddle && !(lastMiddle.position < m.position)) {
            // Out of step: the crossings found so far are the openings gone out and the last one.
            out.flush();
            out.columns.walk(0, [&](std::size_t, Kind k, std::size_t r) {
                const PointColumns::KindColumn& c = out.columns.kind(k);
                if (c.ref == rtMiddleReference)
                    all.items.push_back(Placed{PointValue{c.position(r), c.value(r), c.type, c.ref}, Placed::kNew});
                return true;
            });
            all.items.push_back(Placed{lastMiddle, Placed::kNew});
            out = SearchOut{};
            inStep = false;
        }
        if (!inStep) {
            insertByPosition(all, 0, m);
            return;
        }
        stretchOut(out, stretchPoints, anyMiddle ? &lastMiddle : nullptr, &m);
        lastMiddle = m;
        anyMiddle = true;
    };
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
        if constexpr (TraceT::kCodes) {
            // The same steps with the comparisons made on codes; values only where a crossing is
            // interpolated.
            const auto above = t.test(Level2, true), aboveUpper = t.test(upper, true);
            const auto below = t.test(Level2, false), belowLower = t.test(lower, false);
            const typename TraceT::Test none;
            // Walks samples [from, to) on from state s, handing each crossing it confirms at sample i
            // to confirm(type, i, position).
            const auto sAbove = t.storedRun(above), sAboveUpper = t.storedRun(aboveUpper);
            const auto sBelow = t.storedRun(below), sBelowLower = t.storedRun(belowLower);
            const auto lowHeld = t.storedRuns(none, aboveUpper), lowFree = t.storedRuns(above, aboveUpper);
            const auto highHeld = t.storedRuns(none, belowLower), highFree = t.storedRuns(below, belowLower);
            // Where the band lies apart from the middle level on both sides, a side's band samples
            // all lie past the middle level on that side, and one confirmed crossing never opens
            // another at the same sample.
            const bool apart = h > 0;
            const typename TraceT::StoredRuns* const runs[4] = {&sAbove, &sAboveUpper, &sBelow, &sBelowLower};
            auto walk = [&](Walk& s, std::int64_t from, std::int64_t to, auto&& confirm) {
                // The middle crossing between samples i - 1 and i, held from now on.
                auto hold = [&](std::int64_t i) {
                    s.candidate = interpolate(Level2, t.pos(i - 1), t.valueIn(i - 1), t.pos(i), t.valueIn(i));
                    s.held = s.pending = true;
                };
                // The crossing held, confirmed at sample i: the walk is on `side` from now on.
                auto confirmAt = [&](PointType type, std::int64_t i, Side side) {
                    confirm(type, i, s.candidate);
                    s.held = s.pending = false;
                    s.state = side;
                };
                // Sample i past the middle level holds a crossing; past the band it confirms it.
                auto step = [&](std::int64_t i) {
                    const auto x = t.at(i);
                    auto toward = [&](const auto& middle, const auto& band, PointType type, Side side) {
                        if (!s.held && middle.holds(x))
                            hold(i);
                        if (band.holds(x))
                            confirmAt(type, i, side);
                    };
                    if (s.state != High)
                        toward(sAbove, sAboveUpper, ptUp, High);
                    if (s.state != Low)
                        toward(sBelow, sBelowLower, ptDown, Low);
                };
                // Once the state is known, a sample matters only where it can open or close a
                // crossing: the next such sample from i on.
                auto mattersFrom = [&](std::int64_t i) {
                    if (s.state == Low)
                        return t.find(s.held ? lowHeld : lowFree, i, to);
                    if (s.state == High)
                        return t.find(s.held ? highHeld : highFree, i, to);
                    return i;
                };
                std::int64_t i = from;
                // Steps the next sample from `next` on that can open or close a crossing; false
                // once none is left before `to`.
                auto stepNext = [&](std::int64_t next) {
                    i = mattersFrom(next);
                    if (i >= to)
                        return false;
                    step(i++);
                    return true;
                };
                while (i < to) {
                    if (s.state == Undecided || !apart) {
                        if (!stepNext(i))
                            break;
                        continue;
                    }
                    if constexpr (TraceT::kRunBits) {
                        // 64 samples at once as bits of the four runs, the crossings among them
                        // found by bit scans: a noisy fast signal's crossings fall a few samples
                        // apart at random, and a loop that stops at each one mispredicts it.
                        // A band sample lies past the middle level as well, so the one that
                        // confirms a crossing never comes before the one that opens it.
                        if (to - i >= 64) {
                            std::uint64_t bits[4];
                            t.runBits(i, runs, bits);
                            bool confirmed = false;
                            int q = 0;
                            while (q < 64) {
                                const bool up = s.state == Low;
                                const std::uint64_t rest = ~std::uint64_t{0} << q;
                                if (!s.held) {
                                    const std::uint64_t past = bits[up ? 0 : 2] & rest;
                                    if (!past)
                                        break;
                                    hold(i + std::countr_zero(past));
                                }
                                const std::uint64_t beyond = bits[up ? 1 : 3] & rest;
                                if (!beyond)
                                    break;
                                const int j = std::countr_zero(beyond);
                                confirmAt(up ? ptUp : ptDown, i + j, up ? High : Low);
                                confirmed = true;
                                q = j + 1;
                            }
                            i += 64;
                            if (confirmed)
                                continue;
                            // None among them: straight to the next sample that can open or
                            // close a crossing.
                            if (!stepNext(i))
                                break;
                            continue;
                        }
                    }
                    // A fast signal crosses again a few samples on: looked for sample by sample,
                    // with the one branch on the crossing confirmed, and the middle crossing
                    // worked out once the run ends.
                    const bool up = s.state == Low;
                    const auto& middle = up ? sAbove : sBelow;
                    const auto& band = up ? sAboveUpper : sBelowLower;
                    const std::int64_t end = std::min(to, i + kNearWalk);
                    std::int64_t opened = -1, j = i;
                    bool held = s.held;
                    for (; j < end; ++j) {
                        const auto x = t.at(j);
                        const bool past = middle.holdsFirst(x);
                        opened = !held & past ? j : opened;
                        held |= past;
                        if (band.holdsFirst(x))
                            break;
                    }
                    if (opened >= 0)
                        hold(opened);
                    if (j < end) {
                        confirmAt(up ? ptUp : ptDown, j, up ? High : Low);
                        i = j + 1;
                        continue;
                    }
                    // None near: straight to the next sample that can open or close a crossing.
                    if (!stepNext(end))
                        break;
                }
            };
            // A deep window is walked in pieces on the helper threads. Once the walk has passed a
            // sample beyond one side of the band and then a later one beyond the other, it has
            // confirmed a crossing at the second and holds none, whatever state it came with: a
            // piece starts after the first such pair in it, and the piece before walks on through
            // that sample. Each piece puts out its own crossings and the stretches between them; the
            // stretch from one piece's last crossing to the next one's first is filled when they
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
                // Several pieces a thread, of at least 2 MiB but for the last round: on a busy
                // machine one thread may run at half the pace of the others, and the walk waits for
                // its last piece. With small pieces the slow thread takes fewer; a piece costs only
                // two short searches for its start and one stretch filled at the join.
                // The last round of pieces (one a thread) is cut in four: pieces are taken in order,
                // and a thread held up by joining took its last one late; with a whole piece to walk
                // it kept the search waiting for milliseconds after the others had ended.
                const auto even = static_cast<std::size_t>(std::clamp<std::int64_t>(bytes / (kPiece / 4), threads, 4 * threads));
                constexpr std::size_t split = 4;
                const std::size_t head = even - std::min<std::size_t>(threads, even);
                const std::size_t n = head + (even - head) * split;
                // Where piece k starts, in quarters of an even piece.
                auto bound = [&](std::size_t k) -> std::int64_t {
                    const std::size_t quarters = k <= head ? k * split : head * split + (k - head);
                    return first + (last - first) * static_cast<std::int64_t>(quarters) / static_cast<std::int64_t>(even * split);
                };
                // On cache lines of its own: its thread moves its lists' ends with every point it
                // adds, and a line shared with the next piece would bounce between their threads.
                struct alignas(64) Piece {
                    std::int64_t from = -1;
                    Walk walked;
                    SearchOut out;
                    StretchPoints stretch;
                    PointValue firstMiddle, lastMiddle;
                    std::size_t middles = 0;
                    bool inStep = true;
                    std::int64_t samples = 0; // from `from` to the next piece's start
                };
                std::vector<Piece> pieces(n);
                // Room for the pieces' columns: what the search before left, and the room of each
                // piece once its points are copied to the search's columns. A piece takes room
                // that fits it as it starts. On a range's first search every page a piece writes
                // is fresh, and on a virtual machine its fault costs more than the points written
                // there: the pieces walked after the first few were joined write into their room.
                // Room far larger than a piece needs fits none (see PointColumns::roomFits): a slow
                // signal's pieces after a fast one's do not keep the fast one's.
                std::mutex spareLock;
                std::vector<PointColumns> spare;
                takePieceRoom(pieces[0].out.columns, spare);
                spare.reserve(spare.size() + n);
                // The smallest room that fits a piece of `samples` samples, if any.
                auto takeSpare = [&](PointColumns& into, std::int64_t samples) {
                    const std::size_t points = SearchOut::expectedAll(densities, samples);
                    const std::lock_guard<std::mutex> lock(spareLock);
                    std::size_t best = spare.size();
                    for (std::size_t j = 0; j < spare.size(); ++j)
                        if (spare[j].roomFits(points) && (best == spare.size() || spare[j].room() < spare[best].room()))
                            best = j;
                    if (best == spare.size())
                        return false;
                    into.swap(spare[best]);
                    spare[best] = std::move(spare.back());
                    spare.pop_back();
                    return true;
                };
                auto giveSpare = [&](PointColumns& room) {
                    const std::lock_guard<std::mutex> lock(spareLock);
                    spare.emplace_back();
                    spare.back().swap(room);
                };
                // Room the pieces reserve goes by the density told; the pieces that start before any
                // was told grow their own.
                std::optional<ColumnArena> arena;
                std::once_flag arenaMapped;
                auto arenaOnceTold = [&]() -> ColumnArena* {
                    if (!SearchOut::told(densities))
                        return nullptr;
                    std::call_once(arenaMapped, [&] { arena.emplace(SearchOut::bytes(densities, last - first, n)); });
                    return &*arena;
                };
                // Where each piece starts, found by the first thread that wants it: the piece's own
                // or the one before, which walks on to it. Piece 0 starts at the window's start.
                struct Begin {
                    std::int64_t from = -1;
                    Side state = Undecided;
                };
                std::vector<Begin> starts(n);
                const std::unique_ptr<std::once_flag[]> found(new std::once_flag[n]);
                starts[0] = Begin{first + 1, w.state};
                auto startOf = [&](std::size_t k) -> const Begin& {
                    if (k == 0)
                        return starts[0];
                    std::call_once(found[k], [&] {
                        const std::int64_t a = bound(k), b = bound(k + 1);
                        const std::int64_t d = t.find(aboveUpper, belowLower, a, b);
                        if (d >= b)
                            return;
                        const bool up = aboveUpper(t, d);
                        const std::int64_t e = t.find(up ? belowLower : aboveUpper, none, d + 1, b);
                        if (e >= b)
                            return;
                        starts[k] = Begin{e + 1, up ? Low : High};
                    });
                    return starts[k];
                };
                pieces[0].walked = w;
                auto walkPiece = [&](unsigned k) {
                    const Begin& start = startOf(k);
                    if (start.from < 0)
                        return;
                    std::optional<ColumnArena::Use> inArena;
                    if (ColumnArena* a = arenaOnceTold())
                        inArena.emplace(*a);
                    Piece& p = pieces[k];
                    p.from = start.from;
                    if (k > 0)
                        p.walked.state = start.state;
                    std::int64_t to = last;
                    for (std::size_t j = k + 1; j < n; ++j) {
                        if (const Begin& next = startOf(j); next.from >= 0) {
                            to = next.from;
                            break;
                        }
                    }
                    p.samples = to - p.from;
                    const bool spared = takeSpare(p.out.columns, p.samples);
                    p.out.expect(densities, spared ? p.samples : SearchOut::roomy(p.samples));
                    auto take = [&](PointType type, double position, std::int64_t index) {
                        const PointValue v{position, Level2, type, rtMiddleReference};
                        if (p.middles > 0 && !(p.lastMiddle.position < v.position))
                            p.inStep = false;
                        if (!p.inStep)
                            return;
                        // A later piece's first stretch opens in the piece before: it is filled at
                        // the join.
                        if (p.middles > 0 || k == 0)
                            stretchOut(p.out, p.stretch, p.middles > 0 ? &p.lastMiddle : nullptr, &v, index);
                        if (p.middles == 0)
                            p.firstMiddle = v;
                        p.lastMiddle = v;
                        ++p.middles;
                    };
                    // The walk's crossings are taken a batch at a time: the walk's loop runs apart
                    // from the filling's, and the samples the batch's crossings lie at are worked
                    // out together, their divisions under way at once.
                    constexpr std::size_t kBatch = 128;
                    PointType types[kBatch];
                    double positions[kBatch];
                    std::size_t batched = 0;
                    std::int64_t indices[kBatch];
                    auto drain = [&] {
                        for (std::size_t j = 0; j < batched; ++j)
                            indices[j] = t.index(positions[j]);
                        for (std::size_t j = 0; j < batched; ++j)
                            take(types[j], positions[j], indices[j]);
                        batched = 0;
                    };
                    walk(p.walked, p.from, to, [&](PointType type, std::int64_t, double position) {
                        types[batched] = type;
                        positions[batched] = position;
                        if (++batched == kBatch)
                            drain();
                    });
                    drain();
                };
                // The pieces are joined in order as they end: while later pieces are walked, the
                // points of those before go to their places in the search's columns (the room of
                // the search before, where its collection gave it).
                // Joining them only once all have ended leaves every thread but one waiting on the
                // copy, memory-bound, of hundreds of MiB. Parts that do not fit the room set aside
                // for the points expected are appended once all have ended. The room is set aside
                // at the first join: on a range's first search, what the first piece found is a
                // better guess than any before it.
                takeSearchRoom(out.columns);
                PointColumns::Assembly assembly;
                bool assemblyTried = false;
                // Densities found by a piece of this search, rather than handed on by the search
                // before over all of its samples, may fall a little short of the whole's.
                const std::int64_t roomFor = SearchOut::told(densities) ? last - first : SearchOut::roomy(last - first);
                std::mutex joining;
                std::vector<char> ended(n, 0);
                std::vector<SearchOut> joins(n);
                std::vector<PointColumns*> unplaced;
                std::size_t next = 0;
                bool failed = false, pendingBefore = false;
                const PointValue* previous = nullptr;
                struct Copy {
                    PointColumns* part;
                    PointColumns::Assembly::Place at;
                    bool piece; // a piece's own columns, whose room goes to the pieces after
                };
                auto join = [&](unsigned ending) {
                    std::vector<Copy> copies;
                    {
                        const std::lock_guard<std::mutex> lock(joining);
                        ended[ending] = 1;
                        if (!std::exchange(assemblyTried, true))
                            assembly.open(out.columns, SearchOut::expected(densities, roomFor, n));
                        auto put = [&](PointColumns& part, bool piece) {
                            Copy c{&part, {}, piece};
                            if (unplaced.empty() && assembly.isOpen() && assembly.place(part, c.at))
                                copies.push_back(c);
                            else
                                unplaced.push_back(&part);
                        };
                        for (; next < n && ended[next]; ++next) {
                            Piece& p = pieces[next];
                            if (failed || p.from < 0)
                                continue;
                            // Every piece but the last ends on a crossing it confirmed, holding none.
                            if (!p.inStep || pendingBefore) {
                                failed = true;
                                continue;
                            }
                            pendingBefore = p.walked.pending;
                            if (p.middles > 0) {
                                if (previous && !(previous->position < p.firstMiddle.position)) {
                                    failed = true;
                                    continue;
                                }
                                previous = &p.lastMiddle;
                            }
                            // The stretch where the piece joins the ones before (from the last
                            // crossing before it to its first) goes before the piece's own points.
                            if (next > 0 && p.middles > 0) {
                                SearchOut& j = joins[next];
                                stretchOut(j, stretchPoints, anyMiddle ? &lastMiddle : nullptr, &p.firstMiddle);
                                j.flush();
                                out.follow(j);
                                put(j.columns, false);
                            }
                            out.follow(p.out);
                            put(p.out.columns, true);
                            if (p.middles > 0) {
                                lastMiddle = p.lastMiddle;
                                anyMiddle = true;
                            }
                        }
                    }
                    for (const Copy& c : copies) {
                        assembly.copy(*c.part, c.at);
                        if (c.piece)
                            giveSpare(*c.part);
                    }
                };
                scan::runPieces(static_cast<unsigned>(n), [&](unsigned k) {
                    walkPiece(k);
                    Piece& p = pieces[k];
                    p.out.flush();
                    // The first search knows no density: what its first pieces found lets the
                    // later ones take their room at once rather than doubling it, a page fault
                    // for every page of every step.
                    if (!SearchOut::told(densities) && p.from >= 0 && p.inStep)
                        p.out.tell(densities, p.samples);
                    join(k);
                });
                assembly.close();
                if (failed) {
                    // Walked again in one piece, from the search's start.
                    out = SearchOut{};
                    stretchPoints = StretchPoints{};
                    lastMiddle = PointValue{};
                    anyMiddle = false;
                    return false;
                }
                out.flush();
                if (!unplaced.empty())
                    out.columns.appendAll(unplaced);
                // Kept, pages and all, for the next search. Not offered back to the system while it
                // waits (MADV_FREE): on a virtual machine the first write to each such page after
                // it traps to the host, and a fast signal's search took four times as long.
                // Room no piece took this time stays while it would fit the smallest: how many
                // pieces are walked at once varies from search to search.
                for (Piece& p : pieces)
                    giveSpare(p.out.columns);
                const std::size_t least = SearchOut::expectedAll(densities, (last - first) / static_cast<std::int64_t>(even * split));
                pieceRoom_.clear();
                for (PointColumns& room : spare)
                    if (room.roomFits(least)) {
                        room.emptyKeepingRoom();
                        pieceRoom_.emplace_back();
                        pieceRoom_.back().swap(room);
                    }
                for (std::size_t k = n; k-- > 0;)
                    if (pieces[k].from >= 0) {
                        w = pieces[k].walked;
                        break;
                    }
                return true;
            };
            if (!walkInPieces())
                walk(w, first + 1, last, add);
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

    if (inStep) {
        if (!anyMiddle)
            return S_FALSE;
        stretchOut(out, stretchPoints, &lastMiddle, nullptr);
        out.flush();
        out.tell(densities, std::max<std::int64_t>(f0 - s0, 1), true);
        found_ = SearchOut::found(densities);
        // A fresh collection: no point objects yet.
        shared_->columns.swap(out.columns);
        changed();
        orderVersion_ = shared_->version;
        ordered_ = out.inOrder && !(columns().size() == 1 && std::isnan(out.first));
        return S_OK;
    }

    // The stretches between the middle crossings as the collection now orders them, each written
    // out after the one before with the collection's own points, and a stretch's new points put in
    // among its own only, so that a long signal costs no shifting of the whole list per point.
    std::vector<std::size_t> middleAt;
    for (std::size_t i = 0; i < all.items.size(); ++i)
        if (all.items[i].v.ref == rtMiddleReference)
            middleAt.push_back(i);
    // Points of the collection's own but no middle crossing: there are no stretches to fill.
    const std::size_t n = middleAt.size();
    if (n == 0)
        return S_FALSE;
    PlacedList filled;
    filled.items.reserve(all.items.size() * 5 + 4);
    std::size_t copied = 0;
    for (std::size_t j = 0; j <= n; ++j) {
        // Stretch j lies before middle crossing j and, for j > 0, after crossing j - 1.
        const std::size_t begin = filled.size();
        const std::size_t sliceEnd = j == n ? all.items.size() : middleAt[j];
        filled.items.insert(filled.items.end(), all.items.begin() + static_cast<std::ptrdiff_t>(copied),
                            all.items.begin() + static_cast<std::ptrdiff_t>(sliceEnd));
        copied = sliceEnd;
        PlacedStretch sink{filled, begin};
        const PointValue opening = j == 0 ? PointValue{} : all.items[middleAt[j - 1]].v;
        const PointValue closing = j == n ? PointValue{} : all.items[middleAt[j]].v;
        stretchInto(sink, j == 0 ? nullptr : &opening, j == n ? nullptr : &closing);
    }
    PointColumns cols;
    cols.reserve(filled.size());
    std::map<std::size_t, CVornPoint*> objects;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        const Placed& p = filled.items[i];
        cols.append(p.v);
        // The collection's own points keep their objects where they go.
        if (p.origin != Placed::kNew)
            if (auto it = shared_->objects.find(p.origin); it != shared_->objects.end()) {
                it->second->moveTo(i);
                objects.emplace_hint(objects.end(), i, it->second);
            }
    }
    shared_->columns.swap(cols);
    shared_->objects.swap(objects);
    changed();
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
        for (auto& [place, p] : shared_->objects)
            p->useLock(lock_);
    }
    Hold hold(*lock_);
    // Taken whether or not a search follows (see takeFoundDensity).
    FoundDensity handed;
    const bool given = takeFoundDensity(handed);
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

    // The lists the collection before worked out of its points: room for those of these points.
    if (std::vector<RankList> lists; takeRankRoom(lists)) {
        kindOrders_.resize(std::max(kindOrders_.size(), lists.size()));
        for (std::size_t k = 0; k < lists.size(); ++k) {
            kindOrders_[k].starts.swap(lists[k]);
            kindOrders_[k].version = ~std::uint64_t{0};
        }
    }
    // Each sample width is read as its own type.
    HRESULT result = E_FAIL;
    samples.visit([&](const auto* data) {
        const Trace t(samples, data);
        result = search(t, samples, Level1, Level2, Level3, Start, Finish, given ? &handed : nullptr);
    });
    dropSearchRoom();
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
