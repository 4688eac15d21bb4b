#pragma once
// The buffer's range collection and its ranges: windows, cookies and membership. The measurements
// of a range (statistics, flat and reference levels, crossings, cycles, parameters) are stand-ins
// that answer E_NOTIMPL until the measurement classes exist.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/errorinfo.h"
#include "vornimpl.h"
#include "vornranges.h"

namespace zt::datrell {

class CRange final : public zt::com::Object<CRange, IVornComCollectionItemImpl<CRange, IRange>,
                                            zt::com::SupportErrorInfoImpl<IRange>> {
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
    HRESULT get_Cookie(std::intptr_t* pCookie) override;
    HRESULT put_Cookie(std::intptr_t Cookie) override;
    HRESULT get_Reference(enumRefType Type, double* pValue) override;
    HRESULT put_Reference(enumRefType Type, double Value) override;
    HRESULT InvalidateCrossPoints() override;

    // Sets the window as given, without the clamping and ordering of the puts.
    void setWindow(double start, double finish)
    {
        start_ = start;
        finish_ = finish;
    }

private:
    // The owning buffer's axis; E_FAIL without a (living) buffer.
    HRESULT bufferAxis(double& lo, double& hi);

    double start_ = 0.0;
    double finish_ = 0.0;
    std::intptr_t cookie_ = 0;
};

class CRanges final : public zt::com::Object<CRanges, IVornComCollectionImpl<CRanges, IRanges, IRange>,
                                             zt::com::SupportErrorInfoImpl<IRanges>> {
public:
    CRanges() = default;
    ~CRanges() override = default;

    static const zt::com::DispatchTable<CRanges>& dispatchTable();

    HRESULT get_Buffer(IVornBuffer** ppBuffer) override;
    HRESULT get_Item(std::int32_t Index, IRange** ppRange) override;
    HRESULT get_ActiveItem(IRange** ppRange) override;
    HRESULT Add(std::intptr_t Cookie, double Start, double Finish, IRange** ppRange) override;
};

} // namespace zt::datrell
