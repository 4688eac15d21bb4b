/*
 * Adapts a channel to the interface a trace draws from, forwarding most calls straight to the
 * channel and reaching the data object behind its buffer for scales, records and analysis ranges.
 * Sample access is bracketed by LockShared, which also refreshes the channel's description, and
 * UnlockShared. GetRange wraps a COM range in a RangeLink that keeps its own reference, so the
 * trace code works with plain types and bool results instead of COM interfaces. Scale reads take
 * the buffer lock themselves and fall back on the last scale read when the buffer stays busy.
 */
#include "model/ZTTraceChannelLink.h"

#include "engine/IDirectZentravBuffer.h"
#include "model/ZTCard.h"
#include "model/ZTChannel.h"

#include "com/bstr.h"
#include "com/variant.h"
#include "vornenums.h"
#include "vornitems.h"
#include "vornparameters.h"
#include "vornpoints.h"
#include "vornranges.h"

namespace {

// A channel without a buffer, or with a buffer of another kind, gives null, because dynamic_cast
// passes null through and yields null on a mismatch. Every caller here therefore tests the result
// before using it.
IVornBuffer* DataObjectOf(const ZTChannel* channel)
{
    auto* buffer = dynamic_cast<IDirectZentravBuffer*>(channel->GetBuffer());
    return buffer ? buffer->GetDataObject() : nullptr;
}

// A data object's analysis range as the trace reads it.
class RangeLink : public IZTTraceRange {
public:
    // Takes over the caller's reference by move, so the range stays alive as long as this object
    // does.
    explicit RangeLink(zt::com::ComPtr<IRange> range) : m_range(std::move(range)) {}

    bool GetTriggerPosition(double* seconds) override
    {
        zt::com::ComPtr<IVornPoint> point;
        // A successful call can still hand back no point, so both the result code and the pointer
        // are tested before the position is read.
        if (FAILED(m_range->FindPoint(0, ptTrig, static_cast<enumRefType>(0), nullptr, point.put())) || !point)
            return false;
        return SUCCEEDED(point->get_Position(seconds));
    }
    bool GetParameterValue(int32_t index, const std::string& name, double* value) override
    {
        // Each char becomes one UTF-16 unit with no decoding, so parameter names have to be plain
        // ASCII.
        const std::u16string wide(name.begin(), name.end());
        Variant result;
        if (FAILED(m_range->get_ParameterValue(Variant(std::u16string_view(wide)), Variant(index), &result)))
            return false;
        // The value may arrive in another variant type. Reading dblVal is valid only once the
        // variant has been converted to VT_R8; a value that cannot be converted counts as a
        // failure and leaves *value alone.
        if (FAILED(result.changeType(VT_R8)))
            return false;
        *value = result.dblVal;
        return true;
    }
    void CheckAll(bool check) override
    {
        zt::com::ComPtr<IVornParameters> parameters;
        if (SUCCEEDED(m_range->get_Parameters(parameters.put())) && parameters)
            parameters->CheckAll(check ? 1 : 0);
    }
    // Fills out in collection order, so out[0] belongs to item 1. A failure part way returns false
    // with the vector partly filled, so the contents count only when the result is true.
    bool GetParameterChecks(std::vector<bool>* out) override
    {
        zt::com::ComPtr<IVornParameters> parameters;
        int32_t count = 0;
        if (FAILED(m_range->get_Parameters(parameters.put())) || !parameters || FAILED(parameters->get_Count(&count)))
            return false;
        out->clear();
        // The collection is numbered from 1 to count inclusive.
        for (int32_t i = 1; i <= count; ++i) {
            zt::com::ComPtr<IVornParameter> parameter;
            int32_t checked = 0;
            if (FAILED(parameters->get_Item(Variant(i), parameter.put())) || !parameter ||
                FAILED(parameter->get_Checked(&checked)))
                return false;
            out->push_back(checked != 0);
        }
        return true;
    }
    // The place is the collection's own number, starting at 1, and goes to get_Item unchanged. A
    // caller that counts bits or vector elements from 0 must add 1.
    bool PutParameterChecked(int32_t place, bool checked) override
    {
        zt::com::ComPtr<IVornParameters> parameters;
        zt::com::ComPtr<IVornParameter> parameter;
        return SUCCEEDED(m_range->get_Parameters(parameters.put())) && parameters &&
               SUCCEEDED(parameters->get_Item(Variant(place), parameter.put())) && parameter &&
               SUCCEEDED(parameter->put_Checked(checked ? 1 : 0));
    }
    bool GetCalculateReferencesMethod(int32_t* method) override
    {
        CalculateRefMethod m{};
        if (FAILED(m_range->get_CalculateReferencesMethod(&m)))
            return false;
        *method = m;
        return true;
    }
    bool PutCalculateReferencesMethod(int32_t method) override
    {
        return SUCCEEDED(m_range->put_CalculateReferencesMethod(static_cast<CalculateRefMethod>(method)));
    }
    // The index is the numeric enumRefType value, passed through without a range check; the trace
    // settings use 3, 2 and 1 for the high, mid and low levels.
    bool GetReference(int32_t index, double* value) override
    {
        return SUCCEEDED(m_range->get_Reference(static_cast<enumRefType>(index), value));
    }
    bool PutReference(int32_t index, double value) override
    {
        return SUCCEEDED(m_range->put_Reference(static_cast<enumRefType>(index), value));
    }

private:
    zt::com::ComPtr<IRange> m_range;
};

} // namespace

int32_t ZTTraceChannelLink::GetObjectKind() const { return m_channel->GetObjectKind(); }

bool ZTTraceChannelLink::IsActive() const { return m_channel->IsActive(); }

bool ZTTraceChannelLink::IsBoardFed() const { return m_channel->IsBoardFed(); }

bool ZTTraceChannelLink::IsDeepMemory() const { return m_channel->IsDeepMemory(); }

int32_t ZTTraceChannelLink::GetDeepMemoryRecordCount() const { return m_channel->GetTotalRecordCount(); }

bool ZTTraceChannelLink::IsDecimated() const { return m_channel->IsDecimated(); }

void ZTTraceChannelLink::SignalUpdate()
{
    if (IDirectVornBuffer* buffer = m_channel->GetBuffer())
        buffer->SignalUpdate();
}

IDirectVornBuffer* ZTTraceChannelLink::GetRefreshBuffer() const { return m_channel->GetBuffer(); }

// Takes the lock in two steps: the timed wait happens on the buffer itself, then the channel locks
// again and reads its description. On success the channel's lock is what remains, and UnlockShared
// must release it once. After false the caller must not unlock.
bool ZTTraceChannelLink::LockShared(uint32_t timeoutMs)
{
    IDirectVornBuffer* buffer = m_channel->GetBuffer();
    if (!buffer || !buffer->Lock(IDirectVornBuffer::kLockShared, timeoutMs))
        return false;
    // Held: a second shared lock gets in at once and lets the channel take its description.
    const bool ok = m_channel->LockAndGetInfo(ZTChannel::kLockShared);
    // Drops only the first lock; the one the channel took keeps the buffer held for the caller.
    buffer->Unlock(IDirectVornBuffer::kLockShared);
    return ok;
}

void ZTTraceChannelLink::UnlockShared() { m_channel->UnlockBuffer(ZTChannel::kLockShared); }

// Copies what the channel has cached and takes no lock, so the values are as recent as the last
// LockShared that succeeded.
ZTTraceDataInfo ZTTraceChannelLink::GetInfo() const
{
    ZTTraceDataInfo info;
    info.samplePeriod = m_channel->GetSamplePeriod();
    info.preTriggerSamples = m_channel->GetPreTriggerSamples();
    info.samplesPerRecord = m_channel->GetSamplesPerRecord();
    info.recordCount = m_channel->GetRecordCount();
    info.valuesPerPoint = m_channel->GetValuesPerPoint();
    info.resolution = m_channel->GetResolution();
    info.dataInputRange = m_channel->GetDataInputRange();
    info.dcOffset = m_channel->GetOffset();
    info.unitFactor = m_channel->GetUnitFactor();
    info.dataFormat = m_channel->GetDataInvert();
    info.dataInverted = m_channel->GetDataInvert() != 0;
    return info;
}

// The outputs are written only on success; after false they still hold whatever the caller put
// there.
bool ZTTraceChannelLink::GetMinMax(int record, int64_t first, int64_t last, int32_t* min, int32_t* max)
{
    int lo = 0;
    int hi = 0;
    if (FAILED(m_channel->GetMinMax(record, first, last, &lo, &hi)))
        return false;
    *min = lo;
    *max = hi;
    return true;
}

int ZTTraceChannelLink::GetColumnsMinMax(int record, const int64_t* bounds, int columns, int32_t* min, int32_t* max)
{
    return m_channel->GetColumnsMinMax(record, bounds, columns, min, max);
}

bool ZTTraceChannelLink::GetMean(int record, int64_t first, int64_t last, int32_t* mean)
{
    int m = 0;
    if (FAILED(m_channel->GetMean(record, first, last, &m)))
        return false;
    *mean = m;
    return true;
}

// A failed read gives 0, which the caller cannot tell from a real sample code of 0.
int32_t ZTTraceChannelLink::GetSample(int record, int64_t index)
{
    int value = 0;
    if (FAILED(m_channel->GetSample(record, index, &value)))
        return 0;
    return value;
}

int32_t ZTTraceChannelLink::GetCurrentRecord() const { return m_channel->GetCurrentRecord(); }

void ZTTraceChannelLink::SetCurrentRecord(int32_t record) { m_channel->SetCurrentRecord(record, 0); }

int32_t ZTTraceChannelLink::GetLastRecordIndex() const { return m_channel->GetCurrentRecord(); }

std::string ZTTraceChannelLink::GetUnits() const { return m_channel->GetUnits(); }

// Returns false without touching *out when there is no data object, when a read fails, or when the
// buffer is busy and no scale was ever read.
bool ZTTraceChannelLink::GetBufferScale(ZTTraceBufferScale* out) const
{
    IVornBuffer* data = DataObjectOf(m_channel);
    IDirectVornBuffer* buffer = m_channel->GetBuffer();
    if (!data || !buffer)
        return false;
    // The wait is one lock slice, so a long fetch does not hold up the caller. Until the fetch
    // ends, each call answers with the remembered scale.
    if (!buffer->Lock(IDirectVornBuffer::kLockShared, IDirectVornBuffer::kLockSliceMs)) {
        if (m_hasScale)
            *out = m_lastScale;
        return m_hasScale;
    }
    int32_t resolution = 0;
    ZTTraceBufferScale read;
    // All four values are read under one lock so that they belong together. They go into a local
    // first, so a failure half way cannot leave a mixed scale in m_lastScale.
    const bool ok = SUCCEEDED(data->get_Min(&read.min)) && SUCCEEDED(data->get_Max(&read.max)) &&
                    SUCCEEDED(data->get_Scale(&read.scale)) && SUCCEEDED(data->get_Resolution(&resolution));
    buffer->Unlock(IDirectVornBuffer::kLockShared);
    if (!ok)
        return false;
    read.resolution = resolution;
    m_lastScale = read;
    m_hasScale = true;
    *out = read;
    return true;
}

int64_t ZTTraceChannelLink::SampleToValue(int32_t code) const { return m_channel->SampleToValue(code); }

bool ZTTraceChannelLink::HasTimeStampCounter() const
{
    return m_channel->GetCard() && m_channel->GetCard()->AreTimeStampsAvailable();
}

// Asks the data object, not the channel as GetCurrentRecord does. Without a data object the answer
// is 0.
int32_t ZTTraceChannelLink::GetDataCurrentRecord() const
{
    int32_t record = 0;
    if (IVornBuffer* data = DataObjectOf(m_channel))
        data->get_CurrentRecord(&record);
    return record;
}

void ZTTraceChannelLink::PutDataCurrentRecord(int32_t record)
{
    if (IVornBuffer* data = DataObjectOf(m_channel))
        data->put_CurrentRecord(record);
}

// Each call builds a new wrapper holding its own COM reference. The settings code calls this and
// uses the result only while the shared lock is held, since a fetch may resize the data object.
std::shared_ptr<IZTTraceRange> ZTTraceChannelLink::GetRange(intptr_t cookie) const
{
    IVornBuffer* data = DataObjectOf(m_channel);
    if (!data)
        return nullptr;
    zt::com::ComPtr<IRange> range;
    if (FAILED(data->get_Range(cookie, range.put())) || !range)
        return nullptr;
    return std::make_shared<RangeLink>(std::move(range));
}

int ZTTraceChannelLink::GetChannelNumber() const { return m_channel->GetNumber(); }

std::string ZTTraceChannelLink::GetChannelName() const
{
    std::string name;
    m_channel->GetName(&name);
    return name;
}

uint32_t ZTTraceChannelLink::GetTraceColor() const { return m_channel->GetColor(); }

void ZTTraceChannelLink::SetTraceColor(uint32_t color) { m_channel->SetColor(color, true); }

uint32_t ZTTraceChannelLink::GetPrintColor() const { return m_channel->GetPrintColor(); }

void ZTTraceChannelLink::SetPrintColor(uint32_t color) { m_channel->SetPrintColor(color); }

// Sets the number the channel already has. RestoreDefault relies on this single call for the name
// and both colors.
void ZTTraceChannelLink::RestoreStandardNumber() { m_channel->SetNumber(m_channel->GetNumber()); }
