// Stand-ins for the point, point collection, cycle collection and parameter collection classes, so
// that ranges can hand out what they own before those classes exist. Each holds what a range reads or
// writes and nothing more; the crossing search, the cycle building and the 22 measurements are not
// here. The classes that replace them fill defaultMeasureFactory() instead.
#include "measure_factory.h"

#include "com/errorinfo.h"
#include "vornimpl.h"

#include <cstddef>
#include <cstdint>

namespace zt::datrell {

namespace {

// Stands in for the point class: a position, a value, a kind and a reference level.
class StandInPoint final : public zt::com::Object<StandInPoint, IVornComCollectionItemImpl<StandInPoint, IVornPoint>,
                                                  zt::com::SupportErrorInfoImpl<IVornPoint>> {
public:
    // Runs in the most derived destructor, so position_ and the other members still exist during
    // the call.
    ~StandInPoint() override { endLife(); }

    // Gives all points one shared table. A property that can be written registers its getter and
    // setter under the same id; Buffer, Index, Next and Previous have a getter alone.
    static const zt::com::DispatchTable<StandInPoint>& dispatchTable()
    {
        using T = StandInPoint;
        namespace d = dispid::point;
        // The lambda runs once, on the first call, and the language makes that initialisation
        // thread-safe; the returned reference stays valid because the table is static.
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

    HRESULT get_Position(double* p) override { return out(p, position_); }
    // The comma expression stores first and then yields S_OK, so this setter accepts any value and
    // cannot fail; the other setters work the same way.
    HRESULT put_Position(double v) override { return (position_ = v, S_OK); }
    HRESULT get_Type(PointType* p) override { return out(p, type_); }
    HRESULT put_Type(PointType v) override { return (type_ = v, S_OK); }
    HRESULT get_Value(double* p) override { return out(p, value_); }
    HRESULT put_Value(double v) override { return (value_ = v, S_OK); }
    HRESULT get_ReferenceType(enumRefType* p) override { return out(p, refType_); }
    HRESULT put_ReferenceType(enumRefType v) override { return (refType_ = v, S_OK); }
    // The stand-in collection does not record a point's place.
    HRESULT get_Index(std::int32_t* p) override { return p ? E_NOTIMPL : E_POINTER; }
    HRESULT get_Next(IVornPoint** pp) override { return none(pp); }
    HRESULT get_Previous(IVornPoint** pp) override { return none(pp); }

private:
    // V is deduced from both arguments, so the caller's pointer and the member must have exactly
    // the same type or the call does not compile. On null nothing is written.
    template <class V>
    static HRESULT out(V* p, V v)
    {
        if (!p)
            return E_POINTER;
        *p = v;
        return S_OK;
    }
    // Clears the caller's pointer before failing, so a caller that ignores the status finds null
    // and not a stale pointer.
    static HRESULT none(IVornPoint** pp)
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        return E_NOTIMPL;
    }

    double position_ = 0.0;
    double value_ = 0.0;
    // Zero has no kind bit set, so matches() refuses a fresh point for any wanted kind until
    // put_Type() has been called.
    PointType type_ = static_cast<PointType>(0);
    enumRefType refType_ = rtNone;
};

HRESULT newStandInPoint(IVornPoint** ppPoint)
{
    // The cast hides the pointer's type from the compiler, so the IID must stay the one of
    // IVornPoint.
    return StandInPoint::createInstance(IID_IVornPoint, reinterpret_cast<void**>(ppPoint));
}

// Whether a point of kind type and reference ref is what a search for wantType and wantRef asks for.
bool matches(IVornPoint* p, PointType wantType, enumRefType wantRef)
{
    // Both start at zero, so a point whose get_Type() fails without writing has no kind bit and is
    // refused below.
    PointType type{};
    enumRefType ref{};
    p->get_Type(&type);
    p->get_ReferenceType(&ref);
    // Kinds are compared as bits: one shared bit is enough, so a mask of 3 accepts points of kind
    // 1 and of kind 2, while a mask of 0 finds nothing.
    if ((type & wantType) == 0)
        return false;
    // A combined reference accepts a point at any one of its single levels. A middle crossing is
    // refused here but accepted by the three-level case that follows.
    if (wantRef == rtLowHighReference)
        return ref == rtLowReference || ref == rtHighReference;
    if (wantRef == rtLowMiddleHighReference)
        return ref == rtLowReference || ref == rtMiddleReference || ref == rtHighReference;
    // Any other reference must be equal, so rtNone finds only points stored with rtNone; it does
    // not mean that the reference is ignored.
    return ref == wantRef;
}

// Stands in for the point collection: points kept in position order, the record and data they
// belong to, and the searches by position. Its crossing search finds nothing: it keeps what it was
// asked for and answers E_NOTIMPL.
class StandInPoints final
    : public zt::com::Object<StandInPoints, IVornComCollectionImpl<StandInPoints, IVornPoints, IVornPoint>,
                             zt::com::SupportErrorInfoImpl<IVornPoints>> {
public:
    // The three searches that hand back a point through their last argument are registered with
    // withResult; Add and GetCrossPoints, which return only a status, are not.
    static const zt::com::DispatchTable<StandInPoints>& dispatchTable()
    {
        using T = StandInPoints;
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
                .method(d::RFindPointByPosition, "RFindPointByPosition", &T::RFindPointByPosition,
                        zt::com::withResult);
            return t;
        }();
        return table;
    }

    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    HRESULT get_Item(std::int32_t Index, IVornPoint** pp) override { return ItemAt(Index, pp); }
    HRESULT get_DefaultSorting(PointSortBy* p) override { return p ? (*p = sorting_, S_OK) : E_POINTER; }
    // The choice is stored and read back, nothing more: Add() places points by position whatever
    // is set here.
    HRESULT put_DefaultSorting(PointSortBy v) override { return (sorting_ = v, S_OK); }
    HRESULT get_Record(std::int32_t* p) override { return p ? (*p = record_, S_OK) : E_POINTER; }
    HRESULT put_Record(std::int32_t v) override { return (record_ = v, S_OK); }
    HRESULT get_DataID(std::int32_t* p) override { return p ? (*p = dataId_, S_OK) : E_POINTER; }
    HRESULT put_DataID(std::int32_t v) override { return (dataId_ = v, S_OK); }

    // Inserts by position only: after the last point whose position is smaller, so before points at
    // the same position.
    HRESULT Add(double Position, double Value, PointType Type, enumRefType RefType) override
    {
        ComPtr<StandInPoint> p = StandInPoint::create();
        if (!p)
            return S_OK;
        // The parent and all four values are set before the point enters the list, so a point
        // added here is never listed half filled.
        p->SetParent(ownDispatch());
        p->put_Position(Position);
        p->put_Value(Value);
        p->put_Type(Type);
        p->put_ReferenceType(RefType);
        std::vector<IDispatch*>& items = members()->items;
        // Walks back from the end, so adding in ascending order costs one comparison. With points
        // at 1, 2, 2, 3, a new 2 passes the 3 and both 2s, stops at the 1 and goes in at index 1.
        // An empty list gives index 0.
        std::size_t at = items.size();
        while (at > 0 && positionOf(items[at - 1]) >= Position)
            --at;
        IDispatch* d = p->ownDispatch();
        // The list holds bare pointers, so its reference is counted by hand; p drops its own on
        // return and leaves that one. Inserting before AddRef() means that an exception from
        // insert() leaves no extra count behind.
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), d);
        d->AddRef();
        return S_OK;
    }

    HRESULT FindPoint(std::int32_t, std::int32_t, PointType, IVornPoint** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        return E_NOTIMPL;
    }

    HRESULT GetCrossPoints(IRange*, double Level1, double Level2, double Level3, double Start,
                           double Finish) override
    {
        // Only the numbers are kept, and the next call overwrites them. The range is not read, and
        // the points already in the list stay as they are.
        levels_[0] = Level1;
        levels_[1] = Level2;
        levels_[2] = Level3;
        window_[0] = Start;
        window_[1] = Finish;
        return E_NOTIMPL;
    }

    // Finds the nearest matching point strictly after Position. With matching points at 1, 2, 2,
    // 3, a search from 2 gives 3, so stepping on from a found position passes over others at the
    // same place.
    HRESULT FindPointByPosition(double Position, PointType Type, enumRefType RefType, IVornPoint** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        // The first match is the nearest one only because Add() keeps the list in ascending order.
        for (IDispatch* d : members()->items) {
            ComPtr<IVornPoint> p = pointOf(d);
            double at = 0.0;
            // The tests run left to right, so an entry that is no point, or whose position cannot
            // be read, is skipped before it is used. detach() then passes the reference held by p
            // to the caller, who must release it.
            if (p && SUCCEEDED(p->get_Position(&at)) && at > Position && matches(p.get(), Type, RefType)) {
                *pp = p.detach();
                return S_OK;
            }
        }
        // Finding nothing is a failure status with a null pointer, so SUCCEEDED() alone tells the
        // caller whether there is a point to release.
        return E_FAIL;
    }

    // The mirror of FindPointByPosition(): the nearest matching point strictly before Position.
    // With matching points at 1, 2, 2, 3, a search from 2 gives 1.
    HRESULT RFindPointByPosition(double Position, PointType Type, enumRefType RefType, IVornPoint** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        const std::vector<IDispatch*>& items = members()->items;
        // The index is unsigned, so i runs from the size down to 1 and i - 1 is read; counting
        // down to 0 itself would wrap round. An empty list skips the loop.
        for (std::size_t i = items.size(); i > 0; --i) {
            ComPtr<IVornPoint> p = pointOf(items[i - 1]);
            double at = 0.0;
            if (p && SUCCEEDED(p->get_Position(&at)) && at < Position && matches(p.get(), Type, RefType)) {
                *pp = p.detach();
                return S_OK;
            }
        }
        return E_FAIL;
    }

private:
    // Returns a counted reference that the ComPtr releases by itself; a null entry gives an empty
    // pointer, which callers must test.
    static ComPtr<IVornPoint> pointOf(IDispatch* d)
    {
        ComPtr<IVornPoint> p;
        if (d)
            d->QueryInterface(IID_IVornPoint, p.putVoid());
        return p;
    }
    // An entry that gives no point counts as position 0.0, and Add() orders new points against it
    // on that basis.
    static double positionOf(IDispatch* d)
    {
        double at = 0.0;
        if (ComPtr<IVornPoint> p = pointOf(d))
            p->get_Position(&at);
        return at;
    }

    PointSortBy sorting_ = SortByPosition;
    std::int32_t record_ = -2;
    std::int32_t dataId_ = 0;
    double levels_[3] = {0, 0, 0};
    double window_[2] = {0, 0};
};

HRESULT newStandInPoints(IVornPoints** ppPoints)
{
    return StandInPoints::createInstance(IID_IVornPoints, reinterpret_cast<void**>(ppPoints));
}

// Stands in for the cycle collection: always empty, as building it finds no period.
class StandInCycles final
    : public zt::com::Object<StandInCycles, IVornComCollectionImpl<StandInCycles, ICycles, ICycle>,
                             zt::com::SupportErrorInfoImpl<ICycles>> {
public:
    static const zt::com::DispatchTable<StandInCycles>& dispatchTable()
    {
        using T = StandInCycles;
        static const auto table = [] {
            zt::com::DispatchTable<T> t;
            // Besides the shared collection members only Buffer is registered; unlike the point
            // and parameter collections, there is no Item entry of its own here.
            addCollectionMembers(t).get(dispid::Buffer, "Buffer", &T::get_Buffer);
            return t;
        }();
        return table;
    }
    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
};

// A failure status here does not mean that there is no collection: E_NOTIMPL comes with a valid
// one, so the caller must go by the pointer and release it.
HRESULT buildStandInCycles(IRange* range, ICycles** ppCycles)
{
    if (!ppCycles)
        return E_POINTER;
    *ppCycles = nullptr;
    ComPtr<StandInCycles> cycles = StandInCycles::create();
    if (!cycles)
        return E_OUTOFMEMORY;
    // The parent is set before the caller receives the collection. The query below takes the
    // caller's reference, and the one held by cycles goes on return.
    cycles->SetParent(range);
    HRESULT h = cycles->QueryInterface(IID_ICycles, reinterpret_cast<void**>(ppCycles));
    // No period is looked for.
    return FAILED(h) ? h : E_NOTIMPL;
}

// Stands in for the parameter collection: no measurement is registered, so every item and value
// asked for does not exist.
class StandInParameters final
    : public zt::com::Object<StandInParameters,
                             IVornComCollectionImpl<StandInParameters, IVornParameters, IVornParameter>,
                             zt::com::SupportErrorInfoImpl<IVornParameters>> {
public:
    static const zt::com::DispatchTable<StandInParameters>& dispatchTable()
    {
        using T = StandInParameters;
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
    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    // The index is not examined, so a number and a name fail alike, with the caller's pointer
    // cleared.
    HRESULT get_Item(VARIANT, IVornParameter** pp) override
    {
        if (!pp)
            return E_POINTER;
        *pp = nullptr;
        return E_FAIL;
    }
    // With no measurement held there is nothing to check or uncheck, so this succeeds for any
    // argument.
    HRESULT CheckAll(std::int32_t) override { return S_OK; }
    // On E_FAIL the VARIANT is left unwritten, so the caller must have initialised it before
    // reading or clearing it.
    HRESULT get_Value(VARIANT, VARIANT, VARIANT* p) override { return p ? E_FAIL : E_POINTER; }
};

// Unlike buildStandInCycles(), this reports the status of the query itself, so success and a
// usable pointer go together.
HRESULT newStandInParameters(IRange* range, IVornParameters** ppParameters)
{
    if (!ppParameters)
        return E_POINTER;
    *ppParameters = nullptr;
    ComPtr<StandInParameters> parameters = StandInParameters::create();
    if (!parameters)
        return E_OUTOFMEMORY;
    parameters->SetParent(range);
    return parameters->QueryInterface(IID_IVornParameters, reinterpret_cast<void**>(ppParameters));
}

} // namespace

MeasureFactory defaultMeasureFactory()
{
    // The entries are matched to the fields by position. All four function types differ, so a
    // swapped pair does not compile.
    return MeasureFactory{&newStandInPoint, &newStandInPoints, &buildStandInCycles, &newStandInParameters};
}

} // namespace zt::datrell
