/*
 * Cuts a range's signal into periods and hands them out as a COM collection. buildCyclesOf makes
 * the collection and BuildCycles fills it by walking the range's middle-reference crossings: the
 * first crossing sets the direction, and two successive crossings in that direction bound one
 * cycle, so neighbouring cycles share an edge. When the owning buffer has an object lock, the
 * collection adopts it and passes it to its cycles, so their guarded calls exclude each other. A
 * cycle's FindPoint goes the other way, up through its collection to the range.
 */
#include "cycles.h"

#include "bufferinternal.h"
#include "points.h"

namespace zt::datrell {

using Hold = zt::win::CriticalSectionLock;

// ---- CCycle ------------------------------------------------------------------------------------------

HRESULT CCycle::get_Index(std::int32_t* pIndex)
{
    Hold hold(*lock_);
    return IndexInCollection(pIndex);
}

// No lock is taken: BuildCycles sets the span before it appends the cycle.
HRESULT CCycle::get_Start(double* pStart)
{
    if (!pStart)
        return E_POINTER;
    *pStart = start_;
    return S_OK;
}

HRESULT CCycle::get_Finish(double* pFinish)
{
    if (!pFinish)
        return E_POINTER;
    *pFinish = finish_;
    return S_OK;
}

HRESULT CCycle::get_Next(ICycle** pp)
{
    Hold hold(*lock_);
    return Next(pp);
}

HRESULT CCycle::get_Previous(ICycle** pp)
{
    Hold hold(*lock_);
    return Previous(pp);
}

HRESULT CCycle::FindPoint(PointType Type, enumRefType RefType, IVornPoint* pStartPoint, IVornPoint** ppPoint)
{
    if (!ppPoint)
        return E_POINTER;
    *ppPoint = nullptr;
    Hold hold(*lock_);
    // Without a start point the search begins at the cycle's own start. finish_ plays no part
    // here, so it does not bound the result.
    double position = start_;
    if (pStartPoint)
        pStartPoint->get_Position(&position);
    // The range is the parent of the cycle's collection.
    IDispatch* collection = parent();
    if (!collection)
        return E_FAIL;
    ComPtr<IVornComBasic> basic;
    if (FAILED(collection->QueryInterface(IID_IVornComBasic, basic.putVoid())) || !basic)
        return E_FAIL;
    ComPtr<IDispatch> owner;
    basic->get_Parent(owner.put());
    ComPtr<IRange> range;
    if (!owner || FAILED(owner->QueryInterface(IID_IRange, range.putVoid())) || !range)
        return E_FAIL;
    ComPtr<IVornPoints> points;
    range->GetReferenceCrossPoints(points.put());
    // The call's own result is not looked at; a null pointer stands for failure.
    if (!points)
        return E_FAIL;
    return points->FindPointByPosition(position, Type, RefType, ppPoint);
}

const zt::com::DispatchTable<CCycle>& CCycle::dispatchTable()
{
    using T = CCycle;
    namespace d = dispid::cycle;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        addBasicMembers(t)
            .get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Index, "Index", &T::get_Index)
            .get(d::Start, "Start", &T::get_Start)
            .get(d::Finish, "Finish", &T::get_Finish)
            .get(d::Next, "Next", &T::get_Next)
            .get(d::Previous, "Previous", &T::get_Previous)
            .method(d::FindPoint, "FindPoint", &T::FindPoint, zt::com::withResult);
        return t;
    }();
    return table;
}

// ---- CCycles -----------------------------------------------------------------------------------------

HRESULT CCycles::get_Count(std::int32_t* pCount)
{
    Hold hold(*lock_);
    return IVornComCollectionImpl::get_Count(pCount);
}

HRESULT CCycles::get__NewEnum(IUnknown** ppEnum)
{
    Hold hold(*lock_);
    return IVornComCollectionImpl::get__NewEnum(ppEnum);
}

HRESULT CCycles::get_Item(std::int32_t Index, ICycle** pp)
{
    Hold hold(*lock_);
    return ItemAt(Index, pp);
}

HRESULT CCycles::get_DataID(std::int32_t* pDataID)
{
    // The id is atomic, so it is read without the lock.
    if (!pDataID)
        return E_POINTER;
    *pDataID = dataId_.load();
    return S_OK;
}

HRESULT CCycles::BuildCycles(IRange* range)
{
    if (!range)
        return E_POINTER;
    SetParent(range);
    IVornBuffer* buffer = owningBuffer();
    // The lock is swapped before it is taken. Replacing lock_ while Hold has the old section could
    // destroy a section that is still locked. Without a shared lock the collection keeps its own.
    if (std::shared_ptr<zt::win::CriticalSection> shared = objectLockOf(buffer))
        lock_ = shared;
    Hold hold(*lock_);
    double start = 0.0;
    range->get_Start(&start);
    ComPtr<IVornPoints> points;
    range->GetReferenceCrossPoints(points.put());
    // Without a buffer the id stays 0 and the record -1. Both are stored before the points are
    // checked, so a failed build still carries them.
    if (buffer) {
        std::int32_t id = 0, record = 0;
        buffer->get_DataID(&id);
        buffer->get_CurrentRecord(&record);
        dataId_ = id;
        record_ = record;
    }
    if (!points)
        return E_FAIL;
    ComPtr<IVornPoint> crossing;
    if (FAILED(points->FindPointByPosition(start, ptCross, rtMiddleReference, crossing.put())) || !crossing)
        return E_FAIL;
    // The first crossing's own type is the direction for the whole walk. With up crossings at 1.0,
    // 2.0 and 3.0 and down crossings at 1.5 and 2.5, the cycles are 1.0 to 2.0 and 2.0 to 3.0.
    PointType direction = ptUp;
    double p = 0.0;
    crossing->get_Type(&direction);
    crossing->get_Position(&p);
    // Our own collections answer each step without making a point object for it.
    ComPtr<IVornPointsSearch> search;
    if (FAILED(points->QueryInterface(IVornPointsSearch::iid, search.putVoid())))
        search = nullptr;
    // Finds the next crossing in the chosen direction, by value or through a point object. The
    // loop below ends when this returns false, so both ways must move past from.
    auto nextAfter = [&](double from, double& at) {
        if (search) {
            PointValue v;
            if (FAILED(search->FindNthValueByPosition(from, 1, direction, rtMiddleReference, &v)))
                return false;
            at = v.position;
            return true;
        }
        ComPtr<IVornPoint> next;
        if (FAILED(points->FindPointByPosition(from, direction, rtMiddleReference, next.put())) || !next)
            return false;
        next->get_Position(&at);
        return true;
    };
    // A crossing that is both up and down (only a hand-made point can be) keeps its own kind.
    bool found = false;
    for (;;) {
        double q = 0.0;
        if (!nextAfter(p, q))
            break;
        found = true;
        if (ComPtr<CCycle> cycle = CCycle::create()) {
            // The span and the shared lock are set first, so the cycle is complete when it enters
            // the collection.
            cycle->setSpan(lock_, p, q);
            Append(cycle.get());
        }
        p = q;
    }
    return found ? S_OK : E_FAIL;
}

const zt::com::DispatchTable<CCycles>& CCycles::dispatchTable()
{
    using T = CCycles;
    namespace d = dispid::cycles;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        addCollectionMembers(t)
            .get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Item, "Item", &T::get_Item)
            .get(d::DataID, "DataID", &T::get_DataID);
        return t;
    }();
    return table;
}

HRESULT buildCyclesOf(IRange* range, ICycles** ppCycles)
{
    if (!ppCycles)
        return E_POINTER;
    *ppCycles = nullptr;
    ComPtr<CCycles> cycles = CCycles::create();
    if (!cycles)
        return E_OUTOFMEMORY;
    // The result of the build is kept until the collection has been handed out. A caller can thus
    // get a failure code together with a valid, empty collection, and must release it all the
    // same.
    const HRESULT built = cycles->BuildCycles(range);
    if (HRESULT h = cycles->QueryInterface(IID_ICycles, reinterpret_cast<void**>(ppCycles)); FAILED(h))
        return h;
    return built;
}

HRESULT createCycle(REFIID riid, void** ppv) { return CCycle::createInstance(riid, ppv); }
HRESULT createCycles(REFIID riid, void** ppv) { return CCycles::createInstance(riid, ppv); }

} // namespace zt::datrell
