/*
 * Keeps a window on a buffer's axis and answers statistics, reference levels, crossings, cycles
 * and measurements for it, along with the collection that creates such windows. Results are worked
 * out on request and cached under the window and the buffer's data id and record, so moving the
 * window or changing the data makes the next read compute again. Sample extremes or histogram
 * levels lead to reference levels, these to the crossing search, and point lookups read its
 * result. The internal helpers expect the caller to hold the lock, which is the buffer's own when
 * one can be obtained from it.
 */
#include "ranges.h"

#include "buffer.h"
#include "bufferinternal.h"
#include "measure_factory.h"
#include "points.h"
#include "vornconv.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <utility>

namespace zt::datrell {

namespace {

using Hold = zt::win::CriticalSectionLock;

// The n-th matching point from a position by single steps through a collection's own interface, for
// collections that are not ours.
HRESULT stepThrough(IVornPoints* points, double position, std::int32_t n, PointType type, enumRefType ref,
                    ComPtr<IVornPoint>& found)
{
    // Widened before the sign is changed: negating the smallest 32-bit n in 32 bits would
    // overflow, while here it gives 2147483648 steps.
    const std::int64_t steps = n > 0 ? std::int64_t{n} : -std::int64_t{n};
    // Stays E_FAIL when n is 0 and the loop never runs.
    HRESULT h = E_FAIL;
    for (std::int64_t i = 0; i < steps; ++i) {
        found = nullptr;
        h = n > 0 ? points->FindPointByPosition(position, type, ref, found.put())
                          : points->RFindPointByPosition(position, type, ref, found.put());
        if (FAILED(h))
            return h;
        // A success status without a point also counts as not found, so the read of its position
        // below never meets a null pointer.
        if (!found)
            return E_FAIL;
        // The point just found is the origin of the next step. With points at 3, 5 and 9, a start
        // of 2 and n = 3, the origin goes 2, 3, 5 and the answer is the point at 9.
        found->get_Position(&position);
    }
    return found ? h : E_FAIL;
}

// Histogram bins are 2^SampleBits, at most 2^20 (4 MiB of counts): every capture has 16 bits or
// fewer, and a header claiming more must not cost gigabytes.
constexpr std::int32_t kMaxHistogramBits = 20;

// The window's histogram, rendered by the source buffer into the work buffer.
HRESULT histogramOf(IVornBuffer* source, double start, double finish, IVornBuffer* into)
{
    return source->Render(start, finish, rgHistogram, into);
}

std::int32_t dataIdOf(IVornBuffer* b)
{
    std::int32_t id = 0;
    b->get_DataID(&id);
    return id;
}

std::int32_t recordOf(IVornBuffer* b)
{
    std::int32_t r = 0;
    b->get_CurrentRecord(&r);
    return r;
}

} // namespace

// ---- CRange -------------------------------------------------------------------------------------------

CRange::~CRange()
{
    endLife();
    cycles_ = nullptr;
    // Checked measurements hold themselves; unchecking lets them go with the collection.
    if (parameters_)
        parameters_->CheckAll(0);
    // Released only after the unchecking above, which still needs the collection.
    parameters_ = nullptr;
    crossPoints_ = nullptr;
    // This pointer came from QueryInterface and holds a reference of its own, so clearing
    // crossPoints_ alone would not let the collection go.
    crossSearch_ = nullptr;
    histogram_ = nullptr;
}

HRESULT CRange::SetParent(IDispatch* parent)
{
    // The base takes the parent first, because the owning buffer asked for next is reached through
    // it.
    HRESULT h = IVornComCollectionItemImpl<CRange, IRange>::SetParent(parent);
    // Sharing the buffer's lock lets a range and its buffer be used together under one hold. When
    // no lock is returned, the range keeps the one it already has.
    if (std::shared_ptr<zt::win::CriticalSection> lock = objectLockOf(owningBuffer()))
        lock_ = std::move(lock);
    return h;
}

// Stores the window as given, neither clamped to the axis nor put in order, unlike put_Start and
// put_Finish.
void CRange::setWindow(double start, double finish)
{
    Hold hold(*lock_);
    start_ = start;
    finish_ = finish;
}

// The key that cached statistics, extremes, flat levels and cycles are checked against. A new data
// id or record makes it differ even when the window stays the same.
CRange::Key CRange::keyNow(IVornBuffer* buffer) const
{
    return Key{true, start_, finish_, dataIdOf(buffer), recordOf(buffer)};
}

HRESULT CRange::get_Buffer(IVornBuffer** ppBuffer) { return getOwningBuffer(ppBuffer); }

HRESULT CRange::bufferAxis(double& lo, double& hi)
{
    IVornBuffer* buffer = owningBuffer();
    if (!buffer)
        return E_FAIL;
    double start = 0.0, finish = 0.0;
    buffer->get_Start(&start);
    buffer->get_Finish(&finish);
    // The buffer's ends are put in order because std::clamp requires lo <= hi: an axis running
    // from 5 to 2 gives lo = 2 and hi = 5.
    lo = std::min(start, finish);
    hi = std::max(start, finish);
    return S_OK;
}

HRESULT CRange::get_Start(double* pStart)
{
    if (!pStart)
        return E_POINTER;
    Hold hold(*lock_);
    *pStart = start_;
    return S_OK;
}

HRESULT CRange::put_Start(double Start)
{
    Hold hold(*lock_);
    double lo, hi;
    // Without a buffer there is no axis to clamp to, so the call fails and leaves the window as it
    // was.
    if (HRESULT h = bufferAxis(lo, hi); FAILED(h))
        return h;
    start_ = std::clamp(Start, lo, hi);
    // Keeps start_ <= finish_ by exchanging the ends rather than refusing the value. On an axis of
    // 0 to 10 with the window 2 to 6, setting the start to 8 gives the window 6 to 8, so get_Start
    // then answers 6.
    if (start_ > finish_)
        std::swap(start_, finish_);
    return S_OK;
}

HRESULT CRange::get_Finish(double* pFinish)
{
    if (!pFinish)
        return E_POINTER;
    Hold hold(*lock_);
    *pFinish = finish_;
    return S_OK;
}

HRESULT CRange::put_Finish(double Finish)
{
    Hold hold(*lock_);
    double lo, hi;
    if (HRESULT h = bufferAxis(lo, hi); FAILED(h))
        return h;
    finish_ = std::clamp(Finish, lo, hi);
    // The mirror case of put_Start: with the window 2 to 6, setting the finish to 1 gives the
    // window 1 to 2.
    if (finish_ < start_)
        std::swap(start_, finish_);
    return S_OK;
}

HRESULT CRange::get_Cookie(std::intptr_t* pCookie)
{
    if (!pCookie)
        return E_POINTER;
    Hold hold(*lock_);
    *pCookie = cookie_;
    return S_OK;
}

HRESULT CRange::put_Cookie(std::intptr_t Cookie)
{
    Hold hold(*lock_);
    cookie_ = Cookie;
    return S_OK;
}

// The reference fractions and the reference method belong to the buffer: every range of a buffer
// measures with the same ones.
HRESULT CRange::get_Reference(enumRefType Type, double* pValue)
{
    if (!pValue)
        return E_POINTER;
    IVornBuffer* buffer = owningBuffer();
    // Passed on without taking lock_, as neither the window nor a cached result is touched.
    return buffer ? buffer->get_Reference(Type, pValue) : E_FAIL;
}

HRESULT CRange::put_Reference(enumRefType Type, double Value)
{
    IVornBuffer* buffer = owningBuffer();
    return buffer ? buffer->put_Reference(Type, Value) : E_FAIL;
}

HRESULT CRange::get_CalculateReferencesMethod(CalculateRefMethod* pMethod)
{
    if (!pMethod)
        return E_POINTER;
    IVornBuffer* buffer = owningBuffer();
    return buffer ? buffer->get_RefMethod(pMethod) : E_FAIL;
}

HRESULT CRange::put_CalculateReferencesMethod(CalculateRefMethod Method)
{
    IVornBuffer* buffer = owningBuffer();
    return buffer ? buffer->put_RefMethod(Method) : E_FAIL;
}

// ---- Statistics ------------------------------------------------------------------------------------------

HRESULT CRange::statistics(WindowStatistics& out)
{
    // The caller holds lock_, since the cached fields are read and written here; statistic() takes
    // it.
    IVornBuffer* buffer = owningBuffer();
    if (!buffer) {
        out = WindowStatistics{};
        return E_FAIL;
    }
    const Key key = keyNow(buffer);
    if (key != statsKey_) {
        // The key is stored before the samples are opened, so a failure is cached too: the same
        // window and data answer the same status without another attempt.
        statsKey_ = key;
        // Cleared first, so that a failed open leaves the default statistics and not those of the
        // previous window.
        stats_ = WindowStatistics{};
        RecordSamples samples;
        statsStatus_ = samples.open(buffer);
        if (SUCCEEDED(statsStatus_)) {
            // The sample at the window's end is not part of it.
            const std::int64_t first = positionToIndex(start_, samples.start(), samples.finish(), samples.size());
            const std::int64_t last = positionToIndex(finish_, samples.start(), samples.finish(), samples.size());
            stats_ = windowStatistics(samples, first, last);
        }
    }
    out = stats_;
    return statsStatus_;
}

HRESULT CRange::extremes(double& min, double& max)
{
    IVornBuffer* buffer = owningBuffer();
    const Key key = buffer ? keyNow(buffer) : Key{};
    // Statistics already computed for this key contain the extremes, so the samples need no second
    // pass. The buffer test matters because the empty key used without a buffer could equal a
    // statsKey_ that was never filled.
    if (buffer && key == statsKey_) {
        min = stats_.min;
        max = stats_.max;
        return statsStatus_;
    }
    if (!buffer) {
        const WindowStatistics none;
        min = none.min;
        max = none.max;
        return E_FAIL;
    }
    if (key != extremesKey_) {
        // The extremes have their own key, as they can be computed without the full statistics. As
        // in statistics(), it is set before the open, so a failed open is remembered.
        extremesKey_ = key;
        const WindowStatistics none;
        // Starts from the same defaults as an empty WindowStatistics, so both ways of getting the
        // extremes agree when the samples cannot be opened.
        extremes_[0] = none.min;
        extremes_[1] = none.max;
        RecordSamples samples;
        extremesStatus_ = samples.open(buffer);
        if (SUCCEEDED(extremesStatus_)) {
            const std::int64_t first = positionToIndex(start_, samples.start(), samples.finish(), samples.size());
            const std::int64_t last = positionToIndex(finish_, samples.start(), samples.finish(), samples.size());
            windowExtremes(samples, first, last, extremes_[0], extremes_[1]);
        }
    }
    min = extremes_[0];
    max = extremes_[1];
    return extremesStatus_;
}

HRESULT CRange::statistic(double WindowStatistics::*field, double* pValue)
{
    // The four getters differ only in the member pointer they pass. The value is written even when
    // the status is a failure, and then holds the field's default.
    if (!pValue)
        return E_POINTER;
    Hold hold(*lock_);
    WindowStatistics w;
    HRESULT h = statistics(w);
    *pValue = w.*field;
    return h;
}

HRESULT CRange::get_MinValue(double* pValue) { return statistic(&WindowStatistics::min, pValue); }

HRESULT CRange::get_MaxValue(double* pValue) { return statistic(&WindowStatistics::max, pValue); }

HRESULT CRange::get_Mean(double* pValue) { return statistic(&WindowStatistics::mean, pValue); }

HRESULT CRange::get_RMS(double* pValue) { return statistic(&WindowStatistics::rms, pValue); }

// ---- Flat levels ----------------------------------------------------------------------------------------

HRESULT CRange::flatLevels(double& base, double& top)
{
    // The outputs are set before any early return, because referenceValue ignores the status and
    // uses the levels as they are.
    base = top = 0.0;
    IVornBuffer* buffer = owningBuffer();
    if (!buffer)
        return E_FAIL;
    const Key key = keyNow(buffer);
    if (key != flatKey_) {
        // Storing the key and zeroing both levels up front makes a failure stick: a later call
        // with the same key skips the work, finds top_ equal to base_ and returns E_FAIL again.
        flatKey_ = key;
        base_ = top_ = 0.0;
        std::int32_t bits = 0;
        buffer->get_SampleBits(&bits);
        if (bits < 1)
            return E_FAIL;
        // One bin for each possible sample code: 8 bits give 256 bins, while a claim of 24 bits is
        // cut to 20 and gives 1048576.
        const std::int64_t n = std::int64_t{1} << std::min(bits, kMaxHistogramBits);
        // The work buffer is created once and then resized for each new window. It must hold
        // 32-bit integers, because its data is read below as an array of std::int32_t.
        if (!histogram_) {
            ComPtr<IVornBuffer> made;
            if (FAILED(createVornBuffer(IID_IVornBuffer, made.putVoid())) || !made ||
                FAILED(made->put_Type(dtInt32)))
                return E_FAIL;
            histogram_ = made;
        }
        // The size has to be set before rendering, and n is also the count passed to flatLevelsOf,
        // so the array read there must have this many entries.
        if (FAILED(histogram_->put_Size(n)) || FAILED(histogramOf(buffer, start_, finish_, histogram_.get())))
            return E_FAIL;
        std::intptr_t counts = 0;
        double hStart = 0.0, hFinish = 0.0;
        // The address is asked for after the resize and the rendering, and is not kept between
        // calls.
        if (FAILED(histogram_->get_Data(&counts)) || !counts)
            return E_FAIL;
        histogram_->get_Start(&hStart);
        histogram_->get_Finish(&hFinish);
        flatLevelsOf(reinterpret_cast<const std::int32_t*>(counts), n, hStart, hFinish, base_, top_);
    }
    base = base_;
    top = top_;
    // Equal levels count as a failure even when the histogram was evaluated: with base and top
    // both at 0.5, the caller gets 0.5 twice together with E_FAIL.
    return top_ != base_ ? S_OK : E_FAIL;
}

HRESULT CRange::get_MaxFlatValue(double* pValue)
{
    if (!pValue)
        return E_POINTER;
    Hold hold(*lock_);
    double base, top;
    HRESULT h = flatLevels(base, top);
    *pValue = top;
    return h;
}

HRESULT CRange::get_MinFlatValue(double* pValue)
{
    if (!pValue)
        return E_POINTER;
    Hold hold(*lock_);
    double base, top;
    HRESULT h = flatLevels(base, top);
    *pValue = base;
    return h;
}

// ---- Reference levels ---------------------------------------------------------------------------------

HRESULT CRange::referenceValue(enumRefType type, double& value)
{
    value = 0.0;
    IVornBuffer* buffer = owningBuffer();
    if (!buffer)
        return E_FAIL;
    // Used as it stands if the buffer does not supply a method.
    CalculateRefMethod method = crmHistogram;
    buffer->get_RefMethod(&method);
    double fraction = 0.0;
    if (FAILED(buffer->get_Reference(type, &fraction)))
        return E_FAIL;
    // A failed evaluation leaves both levels at 0.0, and so the reference level.
    double lower, upper;
    if (method == crmHistogram) {
        flatLevels(lower, upper);
    } else {
        extremes(lower, upper);
    }
    // Linear between the two levels: with lower = -2, upper = 2 and a fraction of 0.9, the level
    // is -2 + 4 * 0.9 = 1.6.
    value = lower + (upper - lower) * fraction;
    // Success here means that the fraction was read. It does not tell whether the levels could be
    // evaluated.
    return S_OK;
}

HRESULT CRange::get_ReferenceValue(enumRefType RefType, double* pValue)
{
    if (!pValue)
        return E_POINTER;
    Hold hold(*lock_);
    return referenceValue(RefType, *pValue);
}

// ---- Reference crossings ----------------------------------------------------------------------------

IVornPoints* CRange::updateCrossPoints(HRESULT& status)
{
    // The returned pointer is borrowed from crossPoints_ and stays good only while the lock is
    // held and no new search replaces it. Null means that there is no collection at all; a search
    // that failed still returns its collection, with the failure in status.
    status = E_FAIL;
    IVornBuffer* buffer = owningBuffer();
    if (!buffer)
        return nullptr;
    // Read once before the search, then used both to test the cached crossings and to stamp the
    // new ones.
    const std::int32_t dataId = dataIdOf(buffer);
    const std::int32_t record = recordOf(buffer);
    // The loops count up from rtLowReference, so they rely on the three reference kinds having
    // consecutive values.
    double fractions[3] = {0.0, 0.0, 0.0};
    for (int t = 0; t < 3; ++t)
        buffer->get_Reference(static_cast<enumRefType>(rtLowReference + t), &fractions[t]);
    CalculateRefMethod method = crmHistogram;
    buffer->get_RefMethod(&method);

    // The data id and record of the last search are kept in the collection itself, which is what
    // lets InvalidateCrossPoints force a new search by changing the id alone.
    if (crossPoints_) {
        std::int32_t heldId = 0, heldRecord = 0;
        crossPoints_->get_DataID(&heldId);
        crossPoints_->get_Record(&heldRecord);
        // Fractions and method are compared as well, since they move the levels without changing
        // the window or the data. Exact comparison is enough, as the stored values are plain
        // copies.
        if (heldId == dataId && heldRecord == record && crossWindow_[0] == start_ && crossWindow_[1] == finish_ &&
            std::equal(fractions, fractions + 3, crossFractions_) && crossMethod_ == method) {
            status = crossStatus_;
            return crossPoints_.get();
        }
    }

    // The statuses can be ignored because referenceValue sets its output to 0.0 before anything
    // can fail.
    double levels[3];
    for (int t = 0; t < 3; ++t)
        referenceValue(static_cast<enumRefType>(rtLowReference + t), levels[t]);
    // Let go of the crossings searched before first: unless a caller still holds them, their
    // columns' room is then this search's to fill, rather than fresh pages faulted in one by one.
    if (crossSearch_)
        crossSearch_->GiveRoom();
    // Both references have to go, and only after GiveRoom, which is called through the first of
    // them.
    crossSearch_ = nullptr;
    crossPoints_ = nullptr;
    // Held locally until the search is done. If no collection can be made, crossPoints_ stays null
    // and the next call tries again.
    ComPtr<IVornPoints> points;
    if (FAILED(measureFactory().newPoints(points.put())) || !points)
        return nullptr;
    const HRESULT h = points->GetCrossPoints(this, levels[0], levels[1], levels[2], start_, finish_);
    // Kept whether or not the search found anything: an unchanged range answers the same again.
    crossWindow_[0] = start_;
    crossWindow_[1] = finish_;
    std::copy(fractions, fractions + 3, crossFractions_);
    crossMethod_ = method;
    crossStatus_ = h;
    // Stamps the collection with the id and record read at the top, which the test on the next
    // call compares with the buffer's.
    points->put_DataID(dataId);
    points->put_Record(record);
    crossPoints_ = points;
    // Our own collections answer the n-th match at once from their index; others step through.
    crossSearch_ = nullptr;
    if (FAILED(points->QueryInterface(IVornPointsSearch::iid, crossSearch_.putVoid())))
        crossSearch_ = nullptr;
    status = h;
    return crossPoints_.get();
}

HRESULT CRange::crossPoints(ComPtr<IVornPoints>& out)
{
    HRESULT h = E_FAIL;
    out = updateCrossPoints(h);
    return h;
}

HRESULT CRange::GetReferenceCrossPoints(IVornPoints** ppPoints)
{
    if (!ppPoints)
        return E_POINTER;
    *ppPoints = nullptr;
    Hold hold(*lock_);
    ComPtr<IVornPoints> points;
    // The collection is handed out even if its search failed, so the caller can receive both a
    // failure status and a pointer to release.
    HRESULT h = crossPoints(points);
    *ppPoints = points.detach();
    return h;
}

HRESULT CRange::InvalidateCrossPoints()
{
    Hold hold(*lock_);
    // With no crossings held there is nothing to mark, and the next read searches anyway.
    if (!crossPoints_)
        return S_FALSE;
    IVornBuffer* buffer = owningBuffer();
    if (!buffer)
        return E_FAIL;
    // One behind the buffer's: the next read searches again. Wraps like the counter itself.
    const auto stale = static_cast<std::uint32_t>(dataIdOf(buffer)) - 1u;
    // Only the stamp changes, so callers holding the collection keep its points. Id 7 becomes 6,
    // and the smallest 32-bit id becomes the largest; the subtraction is unsigned because the
    // signed one would overflow there.
    crossPoints_->put_DataID(static_cast<std::int32_t>(stale));
    return S_OK;
}

// ---- Points ---------------------------------------------------------------------------------------------

HRESULT CRange::FindPoint(std::int32_t nIndex, PointType Type, enumRefType RefType, IVornPoint* pStartPoint,
                          IVornPoint** ppPoint)
{
    if (!ppPoint)
        return E_POINTER;
    *ppPoint = nullptr;
    Hold hold(*lock_);
    // The search begins at the given point, or at the window's start when there is none.
    double position = start_;
    if (pStartPoint)
        pStartPoint->get_Position(&position);

    // The window's markers are made, not searched for.
    if (Type >= ptStart) {
        // Each request makes a new marker object. The index and the start point have no influence
        // on it, so even index 0 succeeds for these types.
        ComPtr<IVornPoint> marker;
        if (FAILED(measureFactory().newPoint(marker.put())) || !marker)
            return E_FAIL;
        marker->put_Position(markerPosition(Type));
        marker->put_Value(0.0);
        marker->put_Type(Type);
        marker->put_ReferenceType(rtNone);
        *ppPoint = marker.detach();
        return S_OK;
    }
    // Tested after the markers, which accept 0. For searched points, 0 names neither a direction
    // nor a match.
    if (nIndex == 0)
        return E_FAIL;
    IVornPoints* points = nullptr;
    IVornPointsSearch* search = nullptr;
    // Fails only when there is no collection. A crossing search that failed still lets the lookup
    // run on whatever its collection holds.
    if (HRESULT h = pointSearch(points, search); FAILED(h))
        return h;
    if (search)
        return search->FindNthByPosition(position, nIndex, Type, RefType, ppPoint);
    ComPtr<IVornPoint> found;
    HRESULT h = stepThrough(points, position, nIndex, Type, RefType, found);
    if (FAILED(h))
        return h;
    *ppPoint = found.detach();
    return h;
}

HRESULT CRange::FindPointValue(std::int32_t n, PointType Type, enumRefType RefType, const double* pFrom,
                               PointValue* pFound)
{
    if (!pFound)
        return E_POINTER;
    Hold hold(*lock_);
    const double position = pFrom ? *pFrom : start_;
    // Follows the same order of cases as FindPoint, so both answer alike for markers, for index 0
    // and for searched points, but no marker object is made here.
    if (Type >= ptStart) {
        *pFound = PointValue{markerPosition(Type), 0.0, Type, rtNone};
        return S_OK;
    }
    if (n == 0)
        return E_FAIL;
    IVornPoints* points = nullptr;
    IVornPointsSearch* search = nullptr;
    if (HRESULT h = pointSearch(points, search); FAILED(h))
        return h;
    if (search)
        return search->FindNthValueByPosition(position, n, Type, RefType, pFound);
    // A foreign collection can only hand out point objects, so the last one reached is read into a
    // plain value and then released.
    ComPtr<IVornPoint> found;
    if (HRESULT h = stepThrough(points, position, n, Type, RefType, found); FAILED(h))
        return h;
    *pFound = pointValueOf(found.get());
    return S_OK;
}

HRESULT CRange::CurrentPointSearch(IVornPointsSearch** ppSearch, double* pStart)
{
    if (!ppSearch || !pStart)
        return E_POINTER;
    *ppSearch = nullptr;
    Hold hold(*lock_);
    IVornPoints* points = nullptr;
    IVornPointsSearch* search = nullptr;
    // A collection without the search interface is reported as a failure here, as there is nothing
    // to step through on the caller's behalf.
    if (FAILED(pointSearch(points, search)) || !search)
        return E_FAIL;
    // The range keeps its own reference in crossSearch_, so the caller gets another one and has to
    // release it. The start is read under the same hold, so it belongs to the window that was
    // searched.
    search->AddRef();
    *ppSearch = search;
    *pStart = start_;
    return S_OK;
}

HRESULT CRange::pointSearch(IVornPoints*& points, IVornPointsSearch*& search)
{
    HRESULT status = E_FAIL;
    // The search's status is dropped on purpose: callers need to know only whether there is a
    // collection to look in.
    points = updateCrossPoints(status);
    // Null together with S_OK tells the caller to fall back on stepThrough.
    search = points ? crossSearch_.get() : nullptr;
    return points ? S_OK : E_FAIL;
}

// ---- Cycles and measurements --------------------------------------------------------------------------

HRESULT CRange::get_Cycles(ICycles** ppCycles)
{
    if (!ppCycles)
        return E_POINTER;
    *ppCycles = nullptr;
    Hold hold(*lock_);
    IVornBuffer* buffer = owningBuffer();
    if (!buffer)
        return E_FAIL;
    const Key key = keyNow(buffer);
    // A failed build leaves cycles_ null, so the next call builds again even if the key has not
    // changed.
    if (!cycles_ || key != cyclesKey_) {
        cycles_ = nullptr;
        ComPtr<ICycles> built;
        // A range without two like crossings gets an empty collection: the building's answer is not
        // the range's.
        measureFactory().buildCycles(this, built.put());
        if (!built)
            return E_FAIL;
        cycles_ = built;
        cyclesKey_ = key;
    }
    return cycles_->QueryInterface(IID_ICycles, reinterpret_cast<void**>(ppCycles));
}

HRESULT CRange::get_Parameters(IVornParameters** ppParameters)
{
    if (!ppParameters)
        return E_POINTER;
    *ppParameters = nullptr;
    Hold hold(*lock_);
    // Made once and kept for the range's life. Unlike the cycles, the collection is not replaced
    // when the window or the data changes.
    if (!parameters_) {
        ComPtr<IVornParameters> made;
        HRESULT h = measureFactory().newParameters(this, made.put());
        if (FAILED(h) || !made)
            return FAILED(h) ? h : E_FAIL;
        parameters_ = made;
    }
    return parameters_->QueryInterface(IID_IVornParameters, reinterpret_cast<void**>(ppParameters));
}

HRESULT CRange::get_ParameterValue(VARIANT Index, VARIANT Cycle, VARIANT* pValue)
{
    if (!pValue)
        return E_POINTER;
    // get_Parameters takes the same lock again on this thread, so lock_ has to be re-entrant, as a
    // critical section is.
    Hold hold(*lock_);
    ComPtr<IVornParameters> parameters;
    if (HRESULT h = get_Parameters(parameters.put()); FAILED(h))
        return h;
    return parameters->get_Value(Index, Cycle, pValue);
}

const zt::com::DispatchTable<CRange>& CRange::dispatchTable()
{
    using T = CRange;
    namespace d = dispid::range;
    // Built on the first call and then shared by all ranges; the language makes the initialisation
    // of a local static happen once even with several threads.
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

HRESULT CRanges::SetParent(IDispatch* parent)
{
    // As for a single range, the parent has to be set before the owning buffer can be asked for
    // its lock.
    HRESULT h = IVornComCollectionImpl<CRanges, IRanges, IRange>::SetParent(parent);
    if (std::shared_ptr<zt::win::CriticalSection> lock = objectLockOf(owningBuffer()))
        lock_ = std::move(lock);
    return h;
}

HRESULT CRanges::get_Count(std::int32_t* pCount)
{
    zt::win::CriticalSectionLock hold(*lock_);
    return IVornComCollectionImpl<CRanges, IRanges, IRange>::get_Count(pCount);
}

HRESULT CRanges::get__NewEnum(IUnknown** ppEnum)
{
    zt::win::CriticalSectionLock hold(*lock_);
    return IVornComCollectionImpl<CRanges, IRanges, IRange>::get__NewEnum(ppEnum);
}

HRESULT CRanges::get_Buffer(IVornBuffer** ppBuffer) { return getOwningBuffer(ppBuffer); }

HRESULT CRanges::get_Item(std::int32_t Index, IRange** ppRange)
{
    zt::win::CriticalSectionLock hold(*lock_);
    return ItemAt(Index, ppRange);
}

HRESULT CRanges::get_ActiveItem(IRange** ppRange)
{
    if (!ppRange)
        return E_POINTER;
    zt::win::CriticalSectionLock hold(*lock_);
    // No active range is recorded: the first member of the collection is the answer.
    return FirstItem(ppRange);
}

HRESULT CRanges::Add(std::intptr_t Cookie, double Start, double Finish, IRange** ppRange)
{
    if (!ppRange)
        return E_POINTER;
    *ppRange = nullptr;
    zt::win::CriticalSectionLock hold(*lock_);
    // A window of (0, 0) stands for the buffer's extent, in the search as in the new range, so that
    // the same request finds the range it made before.
    if (Start == 0.0 && Finish == 0.0) {
        // Without a buffer the window stays (0, 0) and is searched for and stored as such.
        if (IVornBuffer* buffer = owningBuffer()) {
            buffer->get_Start(&Start);
            buffer->get_Finish(&Finish);
        }
    }
    // Looks for a range whose current window and cookie all equal the request. A range made for 0
    // to 10 and later shortened to 8 no longer matches, so asking for 0 to 10 again adds a second
    // one.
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
    // The parent comes first, so that the range has its buffer and shares its lock before it joins
    // the collection and others can reach it.
    range->SetParent(ownDispatch());
    // Set without clamping, so that an equal request matches later: on an axis of 0 to 10, a
    // request for 0 to 12 is stored with 12, whereas a clamped 10 would never equal it.
    range->setWindow(Start, Finish);
    range->put_Cookie(Cookie);
    // On failure the local pointer releases the new range, and the caller's pointer is still null
    // from the top.
    if (HRESULT h = range->AddToCollection(members()); FAILED(h))
        return h;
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

HRESULT createRange(REFIID riid, void** ppv) { return CRange::createInstance(riid, ppv); }
HRESULT createRanges(REFIID riid, void** ppv) { return CRanges::createInstance(riid, ppv); }

} // namespace zt::datrell
