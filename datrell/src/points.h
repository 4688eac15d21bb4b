#pragma once
// Points on a buffer's horizontal axis, their collection and the crossing search that fills it.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/connection.h"
#include "com/errorinfo.h"
#include "vornimpl.h"
#include "vornpoints.h"
#include "vornranges.h"
#include "win/sync.h"
#include "pointcolumns.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace zt::datrell {

class RecordSamples;

// What a point object holds, read through its interface.
inline PointValue pointValueOf(IVornPoint* p)
{
    PointValue v;
    p->get_Position(&v.position);
    p->get_Value(&v.value);
    p->get_Type(&v.type);
    p->get_ReferenceType(&v.ref);
    return v;
}

// Answers "the n-th matching point after (n > 0) or before (n < 0) a position", the same point that
// n strict steps of FindPointByPosition / RFindPointByPosition reach. Reached by a query, so ranges
// never assume the collection behind an IVornPoints is ours.
struct IVornPointsSearch : IUnknown {
    static constexpr IID iid = zt::com::guid("{A83F5D12-6C4E-4B7A-9D21-3E5F7A9C0B44}");
    using Base = IUnknown;

    virtual HRESULT FindNthByPosition(double Position, std::int64_t n, PointType Type, enumRefType RefType,
                                      IVornPoint** ppPoint) = 0;
    // The same point's contents, without making its object: measurements read thousands per record.
    virtual HRESULT FindNthValueByPosition(double Position, std::int64_t n, PointType Type, enumRefType RefType,
                                           PointValue* pFound) = 0;
    // Every point FindNthValueByPosition finds from a position for n = 1, 2, ... in that order, as
    // positions and values appended to the vectors given: an average reads a whole kind at once.
    // E_NOTIMPL when the points are not in position order: then ask for them one at a time.
    virtual HRESULT ValuesAfter(double Position, PointType Type, enumRefType RefType, std::vector<double>* pPositions,
                                std::vector<double>* pValues) = 0;

    // The same points in place, without a copy: what one kind's column holds from the first point
    // after a position on, the first point at each position. Valid while the caller holds the
    // collection's lock and nothing changes the points. E_NOTIMPL when the points are not in
    // position order or more than one kind matches: then ask ValuesAfter.
    struct KindRun {
        const double* positions = nullptr; // the whole column
        const double* values = nullptr;    // the whole column; null: every value is `common`
        double common = 0.0;
        // Where each point of the run lies in the column: from `first` on, one by one, or (where
        // points share positions) as listed here.
        const std::uint32_t* ranks = nullptr;
        std::size_t first = 0;
        std::size_t count = 0;

        std::size_t rank(std::size_t j) const { return ranks ? ranks[j] : first + j; }
        double position(std::size_t j) const { return positions[rank(j)]; }
        double value(std::size_t j) const { return values ? values[rank(j)] : common; }
    };
    virtual HRESULT KindAfter(double Position, PointType Type, enumRefType RefType, KindRun* pRun) = 0;
    // Moves on whenever a point goes in, moves or changes kind: what was read of the points before
    // holds as long as it stays.
    virtual std::uint64_t PointsVersion() = 0;
    // Called by the one holder of the points who is about to let go of them for a new search: the
    // points' room goes to that search when nobody else holds the points or any of them.
    virtual void GiveRoom() = 0;

protected:
    ~IVornPointsSearch() = default;
};

// A range's FindPoint answered as a value: the n-th matching point after (n > 0) or before (n < 0)
// the position *pFrom, or the range's start when pFrom is null. Reached by a query, as above.
struct IRangePointSearch : IUnknown {
    static constexpr IID iid = zt::com::guid("{5C0E7B31-9A2D-4F68-B1E4-7D3A6C92F015}");
    using Base = IUnknown;

    virtual HRESULT FindPointValue(std::int32_t n, PointType Type, enumRefType RefType, const double* pFrom,
                                   PointValue* pFound) = 0;
    // The range's crossings brought up to date, as their collection's own search (E_FAIL when the
    // collection is not ours), and the range's start. While the caller holds the buffer's lock,
    // FindNthValueByPosition on it from *pFrom, or from the start, answers as FindPointValue does for
    // every n but 0 and every type below ptStart.
    virtual HRESULT CurrentPointSearch(IVornPointsSearch** ppSearch, double* pStart) = 0;

protected:
    ~IRangePointSearch() = default;
};

// Whether a point of kind type at reference ref is what a search for wantType / wantRef asks for.
constexpr bool pointMatches(PointType type, enumRefType ref, PointType wantType, enumRefType wantRef)
{
    if ((type & wantType) == 0)
        return false;
    if (wantRef == rtLowHighReference)
        return ref == rtLowReference || ref == rtHighReference;
    if (wantRef == rtLowMiddleHighReference)
        return ref == rtLowReference || ref == rtMiddleReference || ref == rtHighReference;
    return ref == wantRef;
}

class CVornPoint;

// What a collection and the point objects it made share, under the collection's lock: the points,
// and the objects made of them so far by place (the collection holds a reference on each).
struct PointShared {
    PointColumns columns;
    std::map<std::size_t, CVornPoint*> objects;
    // Moves on whenever a point goes in, moves or changes kind: what was worked out from the points'
    // order is then worked out again.
    std::uint64_t version = 0;
};

class CVornPoint final : public zt::com::Object<CVornPoint, IVornComCollectionItemImpl<CVornPoint, IVornPoint>,
                                                zt::com::SupportErrorInfoImpl<IVornPoint>> {
public:
    CVornPoint() = default;
    // A point made by its collection shares the collection's lock from the start.
    explicit CVornPoint(std::shared_ptr<zt::win::CriticalSection> lock) : lock_(std::move(lock)) {}
    ~CVornPoint() override { endLife(); }
    static const zt::com::DispatchTable<CVornPoint>& dispatchTable();

    HRESULT get_Buffer(IVornBuffer** ppBuffer) override { return getOwningBuffer(ppBuffer); }
    HRESULT get_Position(double* p) override;
    HRESULT put_Position(double v) override;
    HRESULT get_Type(PointType* p) override;
    HRESULT put_Type(PointType v) override;
    HRESULT get_Index(std::int32_t* p) override;
    HRESULT get_Value(double* p) override;
    HRESULT put_Value(double v) override;
    HRESULT get_Next(IVornPoint** pp) override;
    HRESULT get_Previous(IVornPoint** pp) override;
    HRESULT get_ReferenceType(enumRefType* p) override;
    HRESULT put_ReferenceType(enumRefType v) override;

    // For the collection, which holds the lock: the point at a place of its points from now on; its
    // lock; the point's own values once the collection lets go of it.
    void attach(PointShared* shared, std::size_t place)
    {
        shared_ = shared;
        place_ = place;
    }
    void moveTo(std::size_t place) { place_ = place; }
    void useLock(std::shared_ptr<zt::win::CriticalSection> lock) { lock_ = std::move(lock); }
    void detach(const PointValue& v)
    {
        shared_ = nullptr;
        own_ = v;
    }

private:
    HRESULT neighbour(std::ptrdiff_t step, IVornPoint** pp);
    PointValue current() const { return shared_ ? shared_->columns.at(place_) : own_; }

    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    // The collection's points while it holds this one; null for a free point or once it let go.
    PointShared* shared_ = nullptr;
    std::size_t place_ = 0;
    PointValue own_;
};

class CVornPoints final
    : public zt::com::Object<CVornPoints, IVornComCollectionImpl<CVornPoints, IVornPoints, IVornPoint>,
                             zt::com::SupportErrorInfoImpl<IVornPoints>, zt::com::ConnectionPointContainerImpl,
                             IVornPointsSearch> {
public:
    CVornPoints();
    ~CVornPoints() override;
    static const zt::com::DispatchTable<CVornPoints>& dispatchTable();

    HRESULT get_Count(std::int32_t* pCount) override;
    HRESULT get__NewEnum(IUnknown** ppEnum) override;
    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    HRESULT get_Item(std::int32_t Index, IVornPoint** pp) override;
    HRESULT get_DefaultSorting(PointSortBy* p) override;
    HRESULT put_DefaultSorting(PointSortBy v) override;
    HRESULT get_Record(std::int32_t* p) override;
    HRESULT put_Record(std::int32_t v) override;
    HRESULT get_DataID(std::int32_t* p) override;
    HRESULT put_DataID(std::int32_t v) override;
    HRESULT Add(double Position, double Value, PointType Type, enumRefType RefType) override;
    HRESULT FindPoint(std::int32_t Start, std::int32_t Index, PointType Type, IVornPoint** pp) override;
    HRESULT GetCrossPoints(IRange* pRange, double Level1, double Level2, double Level3, double Start,
                           double Finish) override;
    HRESULT FindPointByPosition(double Position, PointType Type, enumRefType RefType, IVornPoint** pp) override;
    HRESULT RFindPointByPosition(double Position, PointType Type, enumRefType RefType, IVornPoint** pp) override;
    HRESULT FindNthByPosition(double Position, std::int64_t n, PointType Type, enumRefType RefType,
                              IVornPoint** pp) override;
    HRESULT FindNthValueByPosition(double Position, std::int64_t n, PointType Type, enumRefType RefType,
                                   PointValue* pFound) override;
    HRESULT ValuesAfter(double Position, PointType Type, enumRefType RefType, std::vector<double>* pPositions,
                        std::vector<double>* pValues) override;
    HRESULT KindAfter(double Position, PointType Type, enumRefType RefType, KindRun* pRun) override;
    std::uint64_t PointsVersion() override;
    void GiveRoom() override;

private:
    using Kind = PointColumns::Kind;
    // A point found: its kind and its rank in the kind's column, and its place when known.
    struct Found {
        Kind kind = PointColumns::kNoKind;
        std::size_t rank = 0;
        std::size_t place = ~std::size_t{0};
    };
    // What a kind's column tells while the points keep their order: whether two of its points share
    // a position, and if so where each position's first point lies; and where the last search
    // after a position ended, which a walk through the record starts the next one from.
    struct KindOrder {
        std::uint64_t version = ~std::uint64_t{0};
        bool shared = false;
        RankList starts;
        double fingerPosition = 0.0;
        std::size_t fingerRank = 0;
        bool finger = false;
    };

    const PointColumns& columns() const { return shared_->columns; }
    // Marks a change of the points' order, positions or kinds.
    void changed() { ++shared_->version; }
    // With the lock held: whether the points lie in position order.
    bool ordered();
    KindOrder& orderOf(Kind k);
    // The first rank of kind k whose position lies above `position`.
    std::size_t after(Kind k, double position);
    // The kinds a search for type and reference finds.
    std::vector<Kind> matching(PointType type, enumRefType ref) const;
    // Inserts a value by the sorting among the points; where it went, or -1 when the sorting stores
    // nothing.
    std::ptrdiff_t insert(const PointValue& v);
    // The object of the point at a place, made now if there is none yet.
    HRESULT pointOut(std::size_t place, IVornPoint** pp);
    std::size_t placeOf(const Found& f) const
    {
        return f.place != ~std::size_t{0} ? f.place : columns().placeOf(f.kind, f.rank);
    }
    PointValue valueOf(const Found& f) const
    {
        const PointColumns::KindColumn& c = columns().kind(f.kind);
        return PointValue{c.position(f.rank), c.value(f.rank), c.type, c.ref};
    }
    // With the lock held: the point n matching steps from a position, or E_FAIL.
    HRESULT findNth(double position, std::int64_t n, PointType type, enumRefType ref, Found& found);
    HRESULT stepSearch(double position, std::int64_t n, PointType type, enumRefType ref, Found& found);
    // The crossing search over the samples t reads.
    // `handed`: what the search of the points before found, where it was handed on.
    template <class TraceT>
    HRESULT search(const TraceT& t, const RecordSamples& samples, double Level1, double Level2, double Level3,
                   double Start, double Finish, const FoundDensity* handed);
    // Lets the objects made so far keep their values on their own, and releases them.
    void letObjectsGo();

    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    std::unique_ptr<PointShared> shared_ = std::make_unique<PointShared>();
    std::atomic<std::int32_t> dataId_{0};
    std::atomic<std::int32_t> record_{-2};
    std::atomic<std::int32_t> sorting_{SortByPosition};

    std::uint64_t orderVersion_ = ~std::uint64_t{0};
    bool ordered_ = false;
    // The room of the pieces the search was worked out in, emptied: handed on with the columns (see
    // GiveRoom) for the pieces of the range's next search.
    std::vector<PointColumns> pieceRoom_;
    std::vector<KindOrder> kindOrders_;
    // What the search found, handed on with the room.
    FoundDensity found_;
};

HRESULT createVornPoint(REFIID riid, void** ppv);
HRESULT createVornPoints(REFIID riid, void** ppv);

} // namespace zt::datrell
