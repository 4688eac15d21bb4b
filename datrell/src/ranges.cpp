#include "ranges.h"

#include "vornbuffer.h"

#include <utility>

namespace zt::datrell {

// ---- CRange -------------------------------------------------------------------------------------------

CRange::~CRange() { endLife(); }

HRESULT CRange::get_Buffer(IVornBuffer** ppBuffer) { return getOwningBuffer(ppBuffer); }

HRESULT CRange::bufferAxis(double& lo, double& hi)
{
    IVornBuffer* buffer = owningBuffer();
    if (!buffer)
        return E_FAIL;
    double start = 0.0, finish = 0.0;
    buffer->get_Start(&start);
    buffer->get_Finish(&finish);
    lo = start < finish ? start : finish;
    hi = start < finish ? finish : start;
    return S_OK;
}

HRESULT CRange::get_Start(double* pStart)
{
    *pStart = start_;
    return S_OK;
}

HRESULT CRange::put_Start(double Start)
{
    double lo, hi;
    if (HRESULT h = bufferAxis(lo, hi); FAILED(h))
        return h;
    start_ = Start < lo ? lo : (Start > hi ? hi : Start);
    if (start_ > finish_)
        std::swap(start_, finish_);
    return S_OK;
}

HRESULT CRange::get_Finish(double* pFinish)
{
    *pFinish = finish_;
    return S_OK;
}

HRESULT CRange::put_Finish(double Finish)
{
    double lo, hi;
    if (HRESULT h = bufferAxis(lo, hi); FAILED(h))
        return h;
    finish_ = Finish < lo ? lo : (Finish > hi ? hi : Finish);
    if (finish_ < start_)
        std::swap(start_, finish_);
    return S_OK;
}

HRESULT CRange::get_Cookie(std::intptr_t* pCookie)
{
    *pCookie = cookie_;
    return S_OK;
}

HRESULT CRange::put_Cookie(std::intptr_t Cookie)
{
    cookie_ = Cookie;
    return S_OK;
}

// The reference fractions and the reference method belong to the buffer.
HRESULT CRange::get_Reference(enumRefType Type, double* pValue)
{
    IVornBuffer* buffer = owningBuffer();
    return buffer ? buffer->get_Reference(Type, pValue) : E_FAIL;
}

HRESULT CRange::put_Reference(enumRefType Type, double Value)
{
    IVornBuffer* buffer = owningBuffer();
    return buffer ? buffer->put_Reference(Type, Value) : E_FAIL;
}

HRESULT CRange::get_CalculateReferencesMethod(CalculateRefMethod* pMethod)
{
    IVornBuffer* buffer = owningBuffer();
    return buffer ? buffer->get_RefMethod(pMethod) : E_FAIL;
}

HRESULT CRange::put_CalculateReferencesMethod(CalculateRefMethod Method)
{
    IVornBuffer* buffer = owningBuffer();
    return buffer ? buffer->put_RefMethod(Method) : E_FAIL;
}

// Stand-ins until the measurement classes exist (statistics, histogram flat levels, reference
// levels, crossings, cycles and parameters): each answers E_NOTIMPL and hands out nothing.
HRESULT CRange::get_Cycles(ICycles** ppCycles)
{
    if (ppCycles)
        *ppCycles = nullptr;
    return E_NOTIMPL;
}
HRESULT CRange::get_Parameters(IVornParameters** ppParameters)
{
    if (ppParameters)
        *ppParameters = nullptr;
    return E_NOTIMPL;
}
HRESULT CRange::get_MaxFlatValue(double*) { return E_NOTIMPL; }
HRESULT CRange::get_MinFlatValue(double*) { return E_NOTIMPL; }
HRESULT CRange::get_MinValue(double*) { return E_NOTIMPL; }
HRESULT CRange::get_MaxValue(double*) { return E_NOTIMPL; }
HRESULT CRange::GetReferenceCrossPoints(IVornPoints** ppPoints)
{
    if (ppPoints)
        *ppPoints = nullptr;
    return E_NOTIMPL;
}
HRESULT CRange::get_ReferenceValue(enumRefType, double*) { return E_NOTIMPL; }
HRESULT CRange::get_ParameterValue(VARIANT, VARIANT, VARIANT*) { return E_NOTIMPL; }
HRESULT CRange::get_RMS(double*) { return E_NOTIMPL; }
HRESULT CRange::get_Mean(double*) { return E_NOTIMPL; }
HRESULT CRange::FindPoint(std::int32_t, PointType, enumRefType, IVornPoint*, IVornPoint** ppPoint)
{
    if (ppPoint)
        *ppPoint = nullptr;
    return E_NOTIMPL;
}
HRESULT CRange::InvalidateCrossPoints() { return E_NOTIMPL; }

const zt::com::DispatchTable<CRange>& CRange::dispatchTable()
{
    using T = CRange;
    namespace d = dispid::range;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        IVornComCollectionItemImpl<T, IRange>::addBasicMembers(t);
        t.get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Start, "Start", &T::get_Start).put(d::Start, "Start", &T::put_Start)
            .get(d::Finish, "Finish", &T::get_Finish).put(d::Finish, "Finish", &T::put_Finish)
            .get(d::Cycles, "Cycles", &T::get_Cycles)
            .get(d::Parameters, "Parameters", &T::get_Parameters)
            .get(d::MaxFlatValue, "MaxFlatValue", &T::get_MaxFlatValue)
            .get(d::MinFlatValue, "MinFlatValue", &T::get_MinFlatValue)
            .get(d::MinValue, "MinValue", &T::get_MinValue)
            .get(d::MaxValue, "MaxValue", &T::get_MaxValue)
            .method(d::GetReferenceCrossPoints, "GetReferenceCrossPoints", &T::GetReferenceCrossPoints,
                    zt::com::withResult)
            .get(d::ReferenceValue, "ReferenceValue", &T::get_ReferenceValue)
            .get(d::CalculateReferencesMethod, "CalculateReferencesMethod", &T::get_CalculateReferencesMethod)
            .put(d::CalculateReferencesMethod, "CalculateReferencesMethod", &T::put_CalculateReferencesMethod)
            .get(d::ParameterValue, "ParameterValue", &T::get_ParameterValue)
            .get(d::RMS, "RMS", &T::get_RMS)
            .get(d::Mean, "Mean", &T::get_Mean)
            .method(d::FindPoint, "FindPoint", &T::FindPoint, zt::com::withResult)
            .get(d::Cookie, "Cookie", &T::get_Cookie).put(d::Cookie, "Cookie", &T::put_Cookie)
            .get(d::Reference, "Reference", &T::get_Reference).put(d::Reference, "Reference", &T::put_Reference)
            .method(d::InvalidateCrossPoints, "InvalidateCrossPoints", &T::InvalidateCrossPoints);
        return t;
    }();
    return table;
}

// ---- CRanges ------------------------------------------------------------------------------------------

HRESULT CRanges::get_Buffer(IVornBuffer** ppBuffer) { return getOwningBuffer(ppBuffer); }
HRESULT CRanges::get_Item(std::int32_t Index, IRange** ppRange) { return ItemAt(Index, ppRange); }
HRESULT CRanges::get_ActiveItem(IRange** ppRange) { return FirstItem(ppRange); }

HRESULT CRanges::Add(std::intptr_t Cookie, double Start, double Finish, IRange** ppRange)
{
    if (!ppRange)
        return E_POINTER;
    *ppRange = nullptr;
    // A window of (0, 0) stands for the buffer's extent, in the search as in the new range.
    if (Start == 0.0 && Finish == 0.0) {
        IVornBuffer* buffer = owningBuffer();
        if (buffer) {
            buffer->get_Start(&Start);
            buffer->get_Finish(&Finish);
        }
    }
    for (IDispatch* member : members()->items) {
        ComPtr<IRange> range;
        if (!member || FAILED(member->QueryInterface(IID_IRange, range.putVoid())) || !range)
            continue;
        double s = 0.0, f = 0.0;
        std::intptr_t c = 0;
        range->get_Start(&s);
        range->get_Finish(&f);
        range->get_Cookie(&c);
        if (s == Start && f == Finish && c == Cookie) {
            *ppRange = range.detach();
            return S_OK;
        }
    }
    ComPtr<CRange> range = CRange::create();
    if (!range)
        return E_FAIL;
    range->SetParent(ownDispatch());
    range->setWindow(Start, Finish);
    if (HRESULT h = range->AddToCollection(members()); FAILED(h))
        return h;
    range->put_Cookie(Cookie);
    return range->QueryInterface(IID_IRange, reinterpret_cast<void**>(ppRange));
}

const zt::com::DispatchTable<CRanges>& CRanges::dispatchTable()
{
    using T = CRanges;
    namespace d = dispid::ranges;
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        IVornComCollectionImpl<T, IRanges, IRange>::addCollectionMembers(t);
        t.get(d::Buffer, "Buffer", &T::get_Buffer)
            .get(d::Item, "Item", &T::get_Item)
            .get(d::ActiveItem, "ActiveItem", &T::get_ActiveItem)
            .method(d::Add, "Add", &T::Add, zt::com::withResult);
        return t;
    }();
    return table;
}

} // namespace zt::datrell
