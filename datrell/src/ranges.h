#pragma once
// The buffer's range collection and its ranges: analysis windows with their cached statistics, flat
// and reference levels, reference crossings, cycles and measurements.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/errorinfo.h"
#include "levels.h"
#include "points.h"
#include "vornimpl.h"
#include "vornparameters.h"
#include "vornpoints.h"
#include "vornranges.h"
#include "win/sync.h"

#include <cstdint>
#include <memory>

namespace zt::datrell {

class CRange final : public zt::com::Object<CRange, IVornComCollectionItemImpl<CRange, IRange>,
                                            zt::com::SupportErrorInfoImpl<IRange>, IRangePointSearch> {
public:
    CRange() = default;
    ~CRange() override;

    static const zt::com::DispatchTable<CRange>& dispatchTable();

    HRESULT get_Buffer(IVornBuffer** ppBuffer) override;
    HRESULT get_Start(double* pStart) override;
    HRESULT put_Start(double Start) override;
    HRESULT get_Finish(double* pFinish) override;
    HRESULT put_Finish(double Finish) override;
    HRESULT get_Cycles(ICycles** ppCycles) override;
    HRESULT get_Parameters(IVornParameters** ppParameters) override;
    HRESULT get_MaxFlatValue(double* pValue) override;
    HRESULT get_MinFlatValue(double* pValue) override;
    HRESULT get_MinValue(double* pValue) override;
    HRESULT get_MaxValue(double* pValue) override;
    HRESULT GetReferenceCrossPoints(IVornPoints** ppPoints) override;
    HRESULT get_ReferenceValue(enumRefType RefType, double* pValue) override;
    HRESULT get_CalculateReferencesMethod(CalculateRefMethod* pMethod) override;
    HRESULT put_CalculateReferencesMethod(CalculateRefMethod Method) override;
    HRESULT get_ParameterValue(VARIANT Index, VARIANT Cycle, VARIANT* pValue) override;
    HRESULT get_RMS(double* pValue) override;
    HRESULT get_Mean(double* pValue) override;
    HRESULT FindPoint(std::int32_t nIndex, PointType Type, enumRefType RefType, IVornPoint* pStartPoint,
                      IVornPoint** ppPoint) override;
    HRESULT FindPointValue(std::int32_t n, PointType Type, enumRefType RefType, const double* pFrom,
                           PointValue* pFound) override;
    HRESULT CurrentPointSearch(IVornPointsSearch** ppSearch, double* pStart) override;
    HRESULT get_Cookie(std::intptr_t* pCookie) override;
    HRESULT put_Cookie(std::intptr_t Cookie) override;
    HRESULT get_Reference(enumRefType Type, double* pValue) override;
    HRESULT put_Reference(enumRefType Type, double Value) override;
    HRESULT InvalidateCrossPoints() override;

    // Stores the parent and, once the owning buffer is known, shares that buffer's object lock.
    HRESULT SetParent(IDispatch* parent);
    // Sets the window as given, without the clamping and ordering of the puts.
    void setWindow(double start, double finish);

private:
    // What a cached result was computed for.
    struct Key {
        bool valid = false;
        double start = 0.0, finish = 0.0;
        std::int32_t dataId = 0, record = 0;
        bool operator==(const Key&) const = default;
    };
    Key keyNow(IVornBuffer* buffer) const;

    // Each runs with the lock held.
    HRESULT statistics(WindowStatistics& out);
    // One value of the window statistics, under the object lock.
    HRESULT statistic(double WindowStatistics::*field, double* pValue);
    // The window's min and max: from the statistics when they are at hand, else from a pass of
    // their own.
    HRESULT extremes(double& min, double& max);
    HRESULT flatLevels(double& base, double& top);
    HRESULT referenceValue(enumRefType type, double& value);
    // With the lock held: brings crossPoints_ (and crossSearch_) up to date with the data and the
    // window. The search's status goes to `status`; the points are null when none could be made.
    IVornPoints* updateCrossPoints(HRESULT& status);
    HRESULT crossPoints(ComPtr<IVornPoints>& out);
    // With the lock held: the crossing points and, when the collection is ours, its search. Both
    // are borrowed from the range's members and stay valid while the lock is held.
    HRESULT pointSearch(IVornPoints*& points, IVornPointsSearch*& search);
    // Where the window's marker of a type (ptStart and after) stands.
    double markerPosition(PointType type) const
    {
        return type == ptStart ? start_ : type == ptTrig ? 0.0 : type == ptEnd ? finish_ : 0.0;
    }
    HRESULT bufferAxis(double& lo, double& hi);

    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    double start_ = 0.0;
    double finish_ = 0.0;
    std::intptr_t cookie_ = 0;

    ComPtr<IVornParameters> parameters_;
    ComPtr<ICycles> cycles_;
    Key cyclesKey_;

    // The private dtInt32 buffer the window's histogram is rendered into; made on first use.
    ComPtr<IVornBuffer> histogram_;
    Key flatKey_;
    double base_ = 0.0, top_ = 0.0;

    Key statsKey_;
    HRESULT statsStatus_ = E_FAIL;
    WindowStatistics stats_;

    Key extremesKey_;
    HRESULT extremesStatus_ = E_FAIL;
    double extremes_[2] = {DBL_MAX, -DBL_MAX};

    // The reference crossings, and the window, fractions and method they were searched with; the
    // data and record they belong to are kept by the collection itself.
    ComPtr<IVornPoints> crossPoints_;
    // crossPoints_'s own index search when the collection is ours: asked once per search, not per
    // point looked up (an average looks up thousands).
    ComPtr<IVornPointsSearch> crossSearch_;
    double crossWindow_[2] = {0.0, 0.0};
    double crossFractions_[3] = {0.0, 0.0, 0.0};
    CalculateRefMethod crossMethod_ = crmHistogram;
    HRESULT crossStatus_ = E_FAIL;
};

class CRanges final : public zt::com::Object<CRanges, IVornComCollectionImpl<CRanges, IRanges, IRange>,
                                             zt::com::SupportErrorInfoImpl<IRanges>> {
public:
    CRanges() = default;
    ~CRanges() override = default;

    static const zt::com::DispatchTable<CRanges>& dispatchTable();

    HRESULT get_Count(std::int32_t* pCount) override;
    HRESULT get__NewEnum(IUnknown** ppEnum) override;
    HRESULT get_Buffer(IVornBuffer** ppBuffer) override;
    HRESULT get_Item(std::int32_t Index, IRange** ppRange) override;
    HRESULT get_ActiveItem(IRange** ppRange) override;
    HRESULT Add(std::intptr_t Cookie, double Start, double Finish, IRange** ppRange) override;

    // Stores the parent and, once the owning buffer is known, shares that buffer's object lock.
    HRESULT SetParent(IDispatch* parent);

private:
    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
};

// Creation by class identifier (the class factories' CreateInstance).
HRESULT createRange(REFIID riid, void** ppv);
HRESULT createRanges(REFIID riid, void** ppv);

} // namespace zt::datrell
