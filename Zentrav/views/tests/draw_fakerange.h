/*
 * Stands in for the analysis range behind a trace, so a test can set levels and points as plain
 * fields and then read back what the drawing asked for. Levels come either from fixed volts or,
 * with limits on, from fractions of a low and a high value. Point searches start from the range's
 * start point and go forward through a list, handing out a new point object for each hit. The
 * window that is put and the position of each forward search are kept for the test to check.
 * Failure codes matter as much as values here, because the drawing has to cope with a range that
 * does not answer.
 */
#pragma once
// An analysis range whose reference levels and found points the test chooses. Only what the
// display's drawing reads answers; everything else says it is not there.
#include <utility>
#include <vector>

#include "com/unknown.h"
#include "vornenums.h"
#include "vornpoints.h"
#include "vornranges.h"

// A position and a value behind the point interface. FindPoint creates one for each hit, so
// changing a point through its setters does not alter the range's list.
class FakePoint final : public zt::com::Object<FakePoint, IVornPoint> {
public:
    FakePoint(double position, double value) : m_position(position), m_value(value) {}
    double position() const { return m_position; }

    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT get_Parent(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Creator(std::int32_t*) override { return S_OK; }
    std::weak_ptr<const void> LifeToken() override { return {}; }
    HRESULT get_Buffer(IVornBuffer**) override { return E_NOTIMPL; }
    // The comma operator stores the value first and then yields S_OK as the result; the other
    // one-line accessors here work the same way.
    HRESULT get_Position(double* p) override { return *p = m_position, S_OK; }
    HRESULT put_Position(double p) override { return m_position = p, S_OK; }
    HRESULT get_Type(PointType*) override { return E_NOTIMPL; }
    HRESULT put_Type(PointType) override { return E_NOTIMPL; }
    HRESULT get_Index(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT get_Value(double* v) override { return *v = m_value, S_OK; }
    HRESULT put_Value(double v) override { return m_value = v, S_OK; }
    HRESULT get_Next(IVornPoint**) override { return E_NOTIMPL; }
    HRESULT get_Previous(IVornPoint**) override { return E_NOTIMPL; }
    HRESULT get_ReferenceType(enumRefType*) override { return E_NOTIMPL; }
    HRESULT put_ReferenceType(enumRefType) override { return E_NOTIMPL; }

private:
    double m_position;
    double m_value;
};

class FakeRange final : public zt::com::Object<FakeRange, IRange> {
public:
    // A search matches on both type and reference, so a peak has to be listed with the reference
    // the drawing asks for, such as rtNone.
    struct Found {
        PointType type;
        enumRefType reference;
        double position;
        double value;
    };
    // Reached only through FindPoint with index 0 and ptStart; get_Start answers with the window
    // that was put instead.
    double start = 0.0;        // position of the range's start point
    // Indexed directly by the enum value, so element 0 is never read.
    double references[4] = {}; // by enumRefType 1..3, volts
    // Makes get_ReferenceValue fail for every type, with or without limits; the point searches
    // still answer.
    bool referencesFail = false;
    // With limits the levels follow fractions of MinValue..MaxValue (or the flat values for the
    // histogram method), as a data object computes them.
    bool limits = false;
    double minValue = 0.0, maxValue = 0.0, minFlat = 0.0, maxFlat = 0.0;
    double fractions[4] = {};
    CalculateRefMethod method = crmMinMax;
    // May be in any order, since FindPoint looks through the whole list for the nearest match.
    std::vector<Found> points;
    // What the drawing asked: the window put, and the start point it searched from.
    double putStart = 0.0, putFinish = 0.0;
    // Gets one entry for each forward search that has a starting point, including searches that
    // find nothing.
    std::vector<double> searchedFrom;

    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, std::uint32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT get_Parent(IDispatch**) override { return E_NOTIMPL; }
    HRESULT get_Creator(std::int32_t*) override { return S_OK; }
    std::weak_ptr<const void> LifeToken() override { return {}; }
    HRESULT get_Buffer(IVornBuffer**) override { return E_NOTIMPL; }
    HRESULT get_Start(double* p) override { return *p = putStart, S_OK; }
    HRESULT put_Start(double v) override { return putStart = v, S_OK; }
    HRESULT get_Finish(double* p) override { return *p = putFinish, S_OK; }
    HRESULT put_Finish(double v) override { return putFinish = v, S_OK; }
    HRESULT get_Cycles(ICycles**) override { return E_NOTIMPL; }
    HRESULT get_Parameters(IVornParameters**) override { return E_NOTIMPL; }
    // Without limits the four extremes report E_NOTIMPL and leave the output untouched, so a
    // caller cannot mistake the default zeros for measured values.
    HRESULT get_MaxFlatValue(double* v) override { return limits ? (*v = maxFlat, S_OK) : E_NOTIMPL; }
    HRESULT get_MinFlatValue(double* v) override { return limits ? (*v = minFlat, S_OK) : E_NOTIMPL; }
    HRESULT get_MinValue(double* v) override { return limits ? (*v = minValue, S_OK) : E_NOTIMPL; }
    HRESULT get_MaxValue(double* v) override { return limits ? (*v = maxValue, S_OK) : E_NOTIMPL; }
    HRESULT GetReferenceCrossPoints(IVornPoints**) override { return E_NOTIMPL; }
    HRESULT get_ReferenceValue(enumRefType type, double* v) override
    {
        if (referencesFail || type < 1 || type > 3)
            return E_FAIL;
        // With a minimum of -1, a maximum of 1 and a fraction of 0.75, the level is -1 + 0.75 * 2
        // = 0.5. The histogram method swaps in the flat values for both ends, never for one alone.
        const double low = method == crmHistogram ? minFlat : minValue;
        const double high = method == crmHistogram ? maxFlat : maxValue;
        *v = limits ? low + fractions[type] * (high - low) : references[type];
        return S_OK;
    }
    // A test selects the method through the field; the setter below refuses, so the drawing cannot
    // change it.
    HRESULT get_CalculateReferencesMethod(CalculateRefMethod* m) override { return limits ? (*m = method, S_OK) : E_NOTIMPL; }
    HRESULT put_CalculateReferencesMethod(CalculateRefMethod) override { return E_NOTIMPL; }
    HRESULT get_ParameterValue(VARIANT, VARIANT, VARIANT*) override { return E_NOTIMPL; }
    HRESULT get_RMS(double*) override { return E_NOTIMPL; }
    HRESULT get_Mean(double*) override { return E_NOTIMPL; }
    // Index 0 with ptStart yields the start point, and index 1 the nearest match after `from`.
    // Passing each hit back as `from` walks through the matches in order of position. A hit
    // carries a reference that the caller must release; on failure the output is null.
    HRESULT FindPoint(std::int32_t index, PointType type, enumRefType reference, IVornPoint* from,
                      IVornPoint** out) override
    {
        *out = nullptr;
        if (index == 0 && type == ptStart) {
            *out = new FakePoint(start, 0.0);
            (*out)->AddRef();
            return S_OK;
        }
        // Other indexes, and a forward search without a starting point, fail before anything is
        // recorded.
        if (index != 1 || !from)
            return E_FAIL;
        double after = 0.0;
        from->get_Position(&after);
        searchedFrom.push_back(after);
        const Found* best = nullptr;
        // The comparison is strict, so a point exactly at `from` is not found. A cross point on
        // the first sample at -50 us is therefore reached only by a search that begins earlier,
        // for example at -50.1 us. Strictness also keeps a repeated search from returning the same
        // point forever. Of two matches at one position the first listed wins, and the other is
        // then skipped.
        for (const Found& f : points)
            if (f.type == type && f.reference == reference && f.position > after && (!best || f.position < best->position))
                best = &f;
        if (!best)
            return E_FAIL;
        *out = new FakePoint(best->position, best->value);
        (*out)->AddRef();
        return S_OK;
    }
    HRESULT get_Cookie(std::intptr_t*) override { return E_NOTIMPL; }
    HRESULT put_Cookie(std::intptr_t) override { return E_NOTIMPL; }
    // Gives the fraction itself, where get_ReferenceValue gives the level in volts made from it.
    HRESULT get_Reference(enumRefType type, double* v) override
    {
        if (!limits || type < 1 || type > 3)
            return E_NOTIMPL;
        *v = fractions[type];
        return S_OK;
    }
    HRESULT put_Reference(enumRefType type, double v) override
    {
        if (!limits || type < 1 || type > 3)
            return E_NOTIMPL;
        // The level is computed anew on each read, so the next get_ReferenceValue already follows
        // this fraction.
        fractions[type] = v;
        return S_OK;
    }
    HRESULT InvalidateCrossPoints() override { return E_NOTIMPL; }
};
