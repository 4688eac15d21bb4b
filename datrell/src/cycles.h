#pragma once
// The periods of a range's signal, built from its middle-level crossings.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/errorinfo.h"
#include "vornimpl.h"
#include "vornitems.h"
#include "vornranges.h"
#include "win/sync.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zt::datrell {

class CCycle final : public zt::com::Object<CCycle, IVornComCollectionItemImpl<CCycle, ICycle>,
                                            zt::com::SupportErrorInfoImpl<ICycle>> {
public:
    ~CCycle() override { endLife(); }
    static const zt::com::DispatchTable<CCycle>& dispatchTable();

    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    HRESULT get_Index(std::int32_t* pIndex) override;
    HRESULT get_Start(double* pStart) override;
    HRESULT get_Finish(double* pFinish) override;
    HRESULT get_Next(ICycle** pp) override;
    HRESULT get_Previous(ICycle** pp) override;
    HRESULT FindPoint(PointType Type, enumRefType RefType, IVornPoint* pStartPoint, IVornPoint** ppPoint) override;

    void setSpan(std::shared_ptr<zt::win::CriticalSection> lock, double start, double finish)
    {
        lock_ = std::move(lock);
        start_ = start;
        finish_ = finish;
    }

private:
    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    double start_ = 0.0;
    double finish_ = 0.0;
};

class CCycles final : public zt::com::Object<CCycles, IVornComCollectionImpl<CCycles, ICycles, ICycle>,
                                             zt::com::SupportErrorInfoImpl<ICycles>> {
public:
    static const zt::com::DispatchTable<CCycles>& dispatchTable();

    HRESULT get_Count(std::int32_t* pCount) override;
    HRESULT get__NewEnum(IUnknown** ppEnum) override;
    HRESULT get_Buffer(IVornBuffer** pp) override { return getOwningBuffer(pp); }
    HRESULT get_Item(std::int32_t Index, ICycle** pp) override;
    HRESULT get_DataID(std::int32_t* pDataID) override;

    // The record the cycles were built for.
    std::int32_t record() const { return record_; }

    // Fills this new, empty collection from range: S_OK when at least one period was found.
    HRESULT BuildCycles(IRange* range);

private:
    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    std::atomic<std::int32_t> dataId_{0};
    std::atomic<std::int32_t> record_{-1};
};

// The factory's maker: a new collection built from range, with a reference.
HRESULT buildCyclesOf(IRange* range, ICycles** ppCycles);

HRESULT createCycle(REFIID riid, void** ppv);
HRESULT createCycles(REFIID riid, void** ppv);

} // namespace zt::datrell
