#include "engine/ZTSubBuffer.h"

#include "vornpoints.h"
#include "vornranges.h"
#include "win/wait.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using zt::win::INFINITE;

namespace {

using i128 = __int128;

// Exact integer floor and ceiling of a / b for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }
int64_t CeilDiv(int64_t a, int64_t b) { return a / b + ((a % b != 0 && a > 0) ? 1 : 0); }

// What a condition looks for from its reference point.
struct Feature {
    PointType type;
    enumRefType level;
};

Feature FeatureOf(int32_t condition)
{
    switch (condition) {
    case 5:
        return {ptDown, rtMiddleReference};
    case 6:
        return {ptCross, rtMiddleReference};
    case 7:
        return {ptTop, rtNone};
    case 8:
        return {ptBottom, rtNone};
    default:
        return {ptUp, rtMiddleReference};
    }
}

PointType ReferenceOf(int32_t reference)
{
    switch (reference) {
    case 1:
        return ptStart;
    case 3:
        return ptEnd;
    default:
        return ptTrig;
    }
}

} // namespace

ZTSubBuffer::ZTSubBuffer(std::shared_ptr<IDirectVornBuffer> source, std::shared_ptr<ZTSubRangeCondition> start,
                         std::shared_ptr<ZTSubRangeCondition> end)
    : ZTPCBuffer(kSubMutexName),
      m_sourceOwner(std::move(source)),
      m_startCondition(start ? std::move(start) : std::make_shared<ZTSubRangeCondition>()),
      m_endCondition(end ? std::move(end) : std::make_shared<ZTSubRangeCondition>())
{
    m_source = dynamic_cast<IDirectZentravBuffer*>(m_sourceOwner.get());
    m_start = *m_startCondition;
    m_end = *m_endCondition;
    AddSource(m_sourceOwner.get());
    m_info.sampleData = nullptr;
    m_info.triggerIndex = 0;
    // The channel shows the cut of what the source already holds.
    if (m_source && LockSourceShared(m_source, nullptr)) {
        Compute();
        m_source->Unlock(kLockShared);
    }
}

ZTSubBuffer::~ZTSubBuffer() { StopThread(); }

void ZTSubBuffer::OnCreated()
{
    if (m_data)
        StartOnFirstNeed();
}

// ---- conditions --------------------------------------------------------------------------------

bool ZTSubBuffer::SetConditions(const ZTSubRangeCondition& start, const ZTSubRangeCondition& end, uint32_t timeoutMs)
{
    if (!Lock(kLockExclusive, timeoutMs))
        return false;
    *m_startCondition = start;
    *m_endCondition = end;
    ++m_conditionsEdit;
    m_neverPublished.store(true);
    Unlock(kLockExclusive);
    SignalUpdate();
    return true;
}

bool ZTSubBuffer::GetConditions(ZTSubRangeCondition* start, ZTSubRangeCondition* end)
{
    if (!Lock(kLockShared, INFINITE))
        return false;
    if (start)
        *start = *m_startCondition;
    if (end)
        *end = *m_endCondition;
    Unlock(kLockShared);
    return true;
}

int64_t ZTSubBuffer::GetStartIndex()
{
    if (!Lock(kLockShared, INFINITE))
        return 0;
    const int64_t index = m_startIndex;
    Unlock(kLockShared);
    return index;
}

// ---- computation -------------------------------------------------------------------------------

void ZTSubBuffer::EmptyResult()
{
    m_info.samplesPerRecord = 0;
    m_info.sampleData = nullptr;
    m_info.triggerIndex = 0;
    m_info.recordCount = 1;
    if (m_data)
        m_data->put_Size(0);
}

bool ZTSubBuffer::Compute()
{
    // Whether a channel owns the buffer decides the range's cookie. The owner may hold the channel
    // mutex while it stops this buffer, so quit ends the wait.
    bool owned = false;
    {
        const zt::win::WaitResult r = zt::win::waitAny({m_quit, m_channelMutex}, INFINITE);
        if (!r.acquired() || r.index != 1)
            return false;
        owned = GetChannel(false) != nullptr;
        m_channelMutex.release();
    }

    if (!Lock(kLockExclusive, INFINITE))
        return false;
    ZTBufferInfo source{};
    if (!m_data || !m_source || !LockSourceShared(m_source, &source)) {
        EmptyResult();
        Unlock(kLockExclusive);
        return false;
    }
    m_sourceInfo = source;
    m_rangeCookie = 0;
    if (owned) {
        int32_t record = 0;
        m_data->get_CurrentRecord(&record);
        m_rangeCookie = record;
    }
    // The source's ranges work on its current record, so the samples come from the same record.
    m_sourceRecord = 0;
    if (IVornBuffer* sourceData = m_source->GetDataObject())
        sourceData->get_CurrentRecord(&m_sourceRecord);
    m_sourceRecord = std::clamp<int32_t>(m_sourceRecord, 0, static_cast<int32_t>(std::max<uint32_t>(source.recordCount, 1)) - 1);

    bool copied = false;
    if (ConfigureResult() && source.sampleData && m_info.sampleData) {
        const int64_t perPoint = std::max<int64_t>(source.multiSampleCount, 1);
        const int64_t from = (static_cast<int64_t>(m_sourceRecord) * source.samplesPerRecord + m_startIndex) * perPoint;
        std::memcpy(m_info.sampleData, static_cast<const int32_t*>(source.sampleData) + from,
                    static_cast<size_t>(m_info.samplesPerRecord * perPoint) * sizeof(int32_t));
        copied = true;
    }
    if (!copied)
        EmptyResult();
    m_source->Unlock(kLockShared);
    Unlock(kLockExclusive);
    return true;
}

bool ZTSubBuffer::Publish()
{
    const bool ok = SUCCEEDED(FinishPublish());
    // An edit that came after the computation read the conditions: its update signal must find
    // the result still to be computed.
    if (m_computedEdit != m_conditionsEdit.load())
        m_neverPublished.store(true);
    return ok;
}

bool ZTSubBuffer::ConfigureResult()
{
    const ZTBufferInfo& source = m_sourceInfo;
    m_info = source;
    m_info.invert = 0;
    m_info.triggerIndex = 0;
    m_info.sampleData = nullptr;
    m_info.recordCount = 1;
    // The source's time stamps live in its memory, which this buffer reads only under its lock.
    m_info.timeStampsPresent = 0;
    m_info.timeStamps = nullptr;

    m_data->put_SampleBits(source.sampleBits);
    m_data->put_Records(1);
    m_data->put_Scale(source.scale);
    m_data->put_Min(source.dcOffset / 1000.0 - source.inputRange / 2000.0);
    m_data->put_Max(source.dcOffset / 1000.0 + source.inputRange / 2000.0);
    m_data->put_Resolution(source.resolution);
    m_data->put_ImpedCoupling(source.impedCoupling);
    m_data->put_DateTime(source.captureDosTime);
    m_data->put_TrigConfig(source.trigConfig);
    m_data->put_MultiSampleCount(static_cast<int16_t>(source.multiSampleCount));
    return CheckSources();
}

bool ZTSubBuffer::FindPointTime(IRange* range, const ZTSubRangeCondition& condition, int64_t interval, int64_t* timePs)
{
    ComPtr<IVornPoint> reference;
    if (FAILED(range->FindPoint(0, ReferenceOf(condition.reference), rtNone, nullptr, reference.put())) || !reference)
        return false;
    ComPtr<IVornPoint> point = reference;
    if (condition.condition != 0) {
        const Feature feature = FeatureOf(condition.condition);
        point = nullptr;
        if (FAILED(range->FindPoint(condition.count, feature.type, feature.level, reference.get(), point.put())) ||
            !point)
            return false;
    }
    double position = 0.0;
    if (FAILED(point->get_Position(&position)) || !std::isfinite(position))
        return false;
    // A far offset saturates; the caller limits the time to the record anyway.
    const i128 t = static_cast<i128>(std::llround(position * 1e12)) + static_cast<i128>(condition.offset) * interval;
    *timePs = static_cast<int64_t>(std::clamp<i128>(t, INT64_MIN, INT64_MAX));
    return true;
}

bool ZTSubBuffer::CheckSources()
{
    // The point search of every sub-range buffer runs alone. Without a class mutex (it could not be
    // opened) it runs unserialised rather than never.
    const bool serialised = HasClassMutex();
    if (serialised && !LockClassMutex())
        return false;
    m_start = *m_startCondition;
    m_end = *m_endCondition;
    m_computedEdit = m_conditionsEdit.load();

    bool found = false;
    int64_t startPs = 0, endPs = 0;
    const int64_t interval = m_sourceInfo.sampleInterval;
    IVornBuffer* sourceData = m_source->GetDataObject();
    if (interval > 0 && sourceData && m_sourceInfo.samplesPerRecord > 0) {
        double start = 0.0, finish = 0.0;
        sourceData->get_Start(&start);
        sourceData->get_Finish(&finish);
        ComPtr<IRange> range;
        if (FAILED(sourceData->get_Range(m_rangeCookie, range.put())) || !range) {
            ComPtr<IRanges> ranges;
            if (SUCCEEDED(sourceData->get_Ranges(ranges.put())) && ranges)
                ranges->Add(m_rangeCookie, start, finish, range.put());
        } else {
            // A put swaps the edges when they would cross the old window, so the start goes twice.
            range->put_Start(start);
            range->put_Finish(finish);
            range->put_Start(start);
        }
        found = range && FindPointTime(range.get(), m_start, interval, &startPs) &&
                FindPointTime(range.get(), m_end, interval, &endPs);
    }
    if (serialised)
        UnlockClassMutex();
    if (!found)
        return false;

    // The window in whole samples of the source record: from the sample at or before the start to
    // the one at or after the end, both within the record.
    const int64_t size = m_sourceInfo.samplesPerRecord;
    const int64_t trigger = m_sourceInfo.triggerIndex;
    if (startPs > endPs)
        std::swap(startPs, endPs);
    const int64_t first = static_cast<int64_t>(std::clamp<i128>(i128{FloorDiv(startPs, interval)} + trigger, 0, size - 1));
    const int64_t last = static_cast<int64_t>(std::clamp<i128>(i128{CeilDiv(endPs, interval)} + trigger, 0, size - 1));
    const int64_t count = last - first + 1;

    m_data->put_Start(static_cast<double>(first - trigger) * static_cast<double>(interval) * 1e-12);
    m_data->put_Finish(static_cast<double>(last + 1 - trigger) * static_cast<double>(interval) * 1e-12);
    std::intptr_t base = 0;
    if (FAILED(m_data->put_Size(count)) || FAILED(m_data->get_BaseData(&base)) || !base)
        return false;
    m_info.samplesPerRecord = count;
    m_info.sampleData = reinterpret_cast<void*>(base);
    m_info.triggerIndex = trigger - first;
    m_startIndex = first;
    return true;
}
