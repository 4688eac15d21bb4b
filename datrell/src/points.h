#pragma once
// Points on a buffer's horizontal axis, their collection and the crossing search that fills it.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/connection.h"
#include "com/errorinfo.h"
#include "vornimpl.h"
#include "vornpoints.h"
#include "vornranges.h"
#include "win/sync.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace zt::datrell {

class RecordSamples;

// What a point holds, as a plain value.
struct PointValue {
    double position = 0.0;
    double value = 0.0;
    PointType type = static_cast<PointType>(0);
    enumRefType ref = rtNone;
};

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

    // Set by the collection that stores the point: its lock, its member list and the counter its
    // search index watches.
    void joinCollection(std::shared_ptr<zt::win::CriticalSection> lock, std::weak_ptr<MemberList> list,
                        std::shared_ptr<std::atomic<std::uint64_t>> version);

    // Field reads for the owning collection, which already holds the lock.
    double position() const { return position_; }
    double value() const { return value_; }
    PointType type() const { return type_; }
    enumRefType refType() const { return refType_; }
    void set(double position, double value, PointType type, enumRefType ref)
    {
        position_ = position;
        value_ = value;
        type_ = type;
        refType_ = ref;
    }

private:
    void touched();
    HRESULT neighbour(std::ptrdiff_t step, IVornPoint** pp);

    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    std::weak_ptr<MemberList> list_;
    std::shared_ptr<std::atomic<std::uint64_t>> version_;
    double position_ = 0.0;
    double value_ = 0.0;
    PointType type_ = static_cast<PointType>(0);
    enumRefType refType_ = rtNone;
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

    // A point is kept as a plain value until someone asks for the point itself.
    using PointValue = zt::datrell::PointValue;

private:
    // Index of the matching points of one kind while the collection is in position order: their
    // distinct positions, with the first and the last point (in collection order) at each.
    struct KindIndex {
        std::vector<double> positions;
        std::vector<std::size_t> first, last;
        // The first of the positions above `position`. Measurements walk a record in order, each
        // cycle searching from the range's start or from the point its search before found: the
        // last two searches are kept, and one from further on starts where they ended.
        std::size_t after(double position);
        struct Finger {
            double position;
            std::size_t after;
        } fingers[2] = {};
        unsigned fingersKept = 0, recent = 0;
    };

    // One pass over members: their order and exact kinds.
    struct KindPass;
    // Empties the index, keeping its lists' room for the next.
    void dropIndex();

    // Member i is values_[i] until its point object is made (items[i] not null), and from then on
    // the object, which callers may change.
    static PointValue valueOf(const IDispatch* item, const PointValue& kept);
    PointValue valueAt(std::size_t i) const
    {
        const IDispatch* item = members()->items[i];
        return item ? valueOf(item, values_[i]) : values_[i];
    }
    // Inserts a value among entries [begin, end) by the sorting; where it went, or -1 when the
    // sorting stores nothing. The caller marks the change (version_) once it is done.
    std::ptrdiff_t insert(std::vector<IDispatch*>& items, std::vector<PointValue>& values, std::ptrdiff_t begin,
                          std::ptrdiff_t end, const PointValue& v);
    // Member i's point object, made now if it was a value so far; null when it cannot be made.
    CVornPoint* pointAt(std::size_t i);
    HRESULT pointOut(std::size_t i, IVornPoint** pp);
    // With the lock held: the kind's index, null when the collection is not in position order.
    KindIndex* indexFor(PointType type, enumRefType ref);
    // Brings the members' order and kind numbers up to date with the collection; whether the
    // members lie in position order.
    bool readOrder();
    std::size_t matchingKinds(PointType type, enumRefType ref, bool* wanted, std::size_t& members) const;
    // The first member of a kind after a position, found without the kind's index where that is
    // quick: Unknown when it is not.
    enum class Near { Found, None, Unknown };
    Near firstNear(double position, PointType type, enumRefType ref, std::size_t& found);
    // The crossing search over the samples t reads.
    template <class TraceT>
    HRESULT search(const TraceT& t, const RecordSamples& samples, double Level1, double Level2, double Level3,
                   double Start, double Finish);
    // With the lock held: the member n matching steps from a position, or E_FAIL.
    HRESULT findNth(double position, std::int64_t n, PointType type, enumRefType ref, std::size_t& found);
    HRESULT stepSearch(double position, std::int64_t n, PointType type, enumRefType ref, std::size_t& found);

    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    std::shared_ptr<std::atomic<std::uint64_t>> version_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::atomic<std::int32_t> dataId_{0};
    std::atomic<std::int32_t> record_{-2};
    std::atomic<std::int32_t> sorting_{SortByPosition};

    std::vector<PointValue> values_;
    std::uint64_t indexVersion_ = ~std::uint64_t{0};
    bool ordered_ = false;
    std::map<std::pair<std::int32_t, std::int32_t>, KindIndex> index_;
    // The kinds asked for last, newest first (null when none).
    struct Recent {
        PointType type = static_cast<PointType>(0);
        enumRefType ref = rtNone;
        KindIndex* index = nullptr;
    } recent_[4];
    // While in position order: the exact kinds (type and reference) the members have, how many
    // members have each, and each member's exact kind as a number in that list. A kind asked for
    // is then gathered in one pass over the numbers rather than by matching every point again.
    struct ExactKind {
        PointType type;
        enumRefType ref;
        std::size_t members;
    };
    std::vector<ExactKind> exactKinds_;
    std::vector<std::uint8_t> exactOf_;
    // Each member's position, read once in that pass: a kind gathered later reads these rather
    // than every point again.
    std::vector<double> positionOf_;
    // More exact kinds than the numbers hold: a kind is gathered by matching every point.
    bool tooManyKinds_ = false;
};

HRESULT createVornPoint(REFIID riid, void** ppv);
HRESULT createVornPoints(REFIID riid, void** ppv);

} // namespace zt::datrell
