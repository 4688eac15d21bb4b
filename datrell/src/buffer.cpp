/*
 * Keeps one waveform's samples and what describes them: shape, axes, scale, units, colour, time
 * stamps and analysis ranges. The shape setters go through applyStorage, which sizes the block
 * with bufferBytes and keeps or replaces it; get_Data then finds the current record in that block
 * through recordStride. Time stamps live in a second block, governed by TMB and TMBEventCount. The
 * ranges collection is made on first request, and put_Start and put_Finish pass the new edge on to
 * the range with cookie 0. Dispatch clients reach these methods through dispatchTable. A raw
 * pointer from get_Data, get_BaseData or get_TMBData holds only until the block behind it is
 * replaced.
 */
#include "buffer.h"

#include "pages.h"
#include "ranges.h"
#include "vornconv.h"
#include "win/clock.h"

#include <cstring>
#include <limits>

namespace zt::datrell {

namespace {

// Hands out the ring's seven colours in turn, so the eighth call answers the first colour again. A
// 32-bit counter would end on 4294967295 % 7 = 3 and then jump back to entry 0.
std::uint32_t nextRingColour()
{
    // 64 bits, so the ring never skips when the counter wraps.
    static std::atomic<std::uint64_t> next{0};
    // Relaxed order is enough: two threads must only draw different numbers, and no other data is
    // published through the counter.
    return kColourRing[next.fetch_add(1, std::memory_order_relaxed) % 7];
}

} // namespace

// The bytes one sample occupies in memory, which is not always its bit count: a 12-bit sample
// takes a full 16-bit slot. An unknown type gives 0, so bufferBytes then arrives at an empty block
// instead of refusing the type.
std::int64_t bytesPerSample(std::int32_t type)
{
    switch (type) {
    case dtInt8:
        return 1;
    case dtInt12:
    case dtInt16:
        return 2;
    case dtInt32:
    case dtFloat:
        return 4;
    case dtDouble:
        return 8;
    default:
        return 0;
    }
}

// The block size for a shape, rounded up to whole 4096-byte pages, or nullopt when the shape is
// invalid or too large for 64 bits. One record of 5000 dtInt16 samples with a multi-sample count
// of 1 needs 10000 bytes and gets 12288, three pages. A size or multi-sample count of zero is
// valid and gives 0; at least one record is required.
std::optional<std::int64_t> bufferBytes(std::int32_t type, std::int32_t records, std::int64_t size,
                                        std::int16_t multiSampleCount)
{
    if (records < 1 || size < 0 || multiSampleCount < 0)
        return std::nullopt;
    std::int64_t n = 0;
    // The builtin returns true on overflow. Each product is checked before it feeds the next, so a
    // wrapped value can never pass for a small valid size.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(records), size, &n) ||
        __builtin_mul_overflow(n, bytesPerSample(type), &n) ||
        __builtin_mul_overflow(n, static_cast<std::int64_t>(multiSampleCount), &n))
        return std::nullopt;
    constexpr std::int64_t page = 4096;
    // The rounding below adds page - 1 first, and that sum must not overflow either.
    if (n > std::numeric_limits<std::int64_t>::max() - (page - 1))
        return std::nullopt;
    return (n + page - 1) / page * page;
}

// The change counter starts from the tick count rather than from zero, and each new buffer takes
// the next ring colour. The units are volts until InUnits replaces them.
CVornBuffer::CVornBuffer()
    : dataId_(static_cast<std::int32_t>(zt::win::tickCount())), color_(nextRingColour()),
      units_(zt::com::Bstr(u"V"))
{
    addConnectionPoint(IID_IPropertyNotifySink, false);
}

CVornBuffer::~CVornBuffer()
{
    // Ranges that outlive the buffer must see it gone before anything is released.
    endLife();
    // Gives up only the buffer's own reference; a client that still holds the collection keeps it
    // alive.
    ranges_ = nullptr;
    if (memory_)
        pageMemory().release(memory_);
    if (tsMemory_)
        pageMemory().release(tsMemory_);
}

HRESULT createVornBuffer(REFIID riid, void** ppv) { return CVornBuffer::createInstance(riid, ppv); }

// ---- Storage ----------------------------------------------------------------------------------------

std::int64_t CVornBuffer::recordStride() const
{
    // Bytes from the start of one record to the start of the next. The product cannot overflow for
    // a shape that bufferBytes accepted, because there it was checked with the record count, at
    // least 1, multiplied in.
    return size_ * bytesPerSample(type_) * multiSampleCount_;
}

// The one place where type, records, size and multi-sample count change, always together with the
// block that has to hold them. E_INVALIDARG leaves everything as it was. If the new block cannot
// be committed, the new shape is stored all the same and E_OUTOFMEMORY returned; with memory_
// null, a repeat of the same call tries the commit again.
HRESULT CVornBuffer::applyStorage(dataType type, std::int32_t records, std::int64_t size,
                                  std::int16_t multiSampleCount)
{
    std::optional<std::int64_t> n = bufferBytes(type, records, size, multiSampleCount);
    if (!n)
        return E_INVALIDARG;
    // Stores the four shape fields together and pulls the current record back inside the new
    // count: with record 7 selected, a change to 4 records selects record 3. Since records is at
    // least 1 here, the result is never negative and get_Data stays inside the block.
    auto store = [&] {
        type_ = type;
        records_ = records;
        size_ = size;
        multiSampleCount_ = multiSampleCount;
        if (currentRecord_ >= records_)
            currentRecord_ = records_ - 1;
    };
    // The same page-rounded block: the samples stay.
    if (memory_ && *n == bytes_) {
        // Growing one record of dtInt16 from 5000 to 6000 samples needs 12000 bytes instead of
        // 10000; both round to 12288, so only the fields change. The bytes are not converted or
        // moved, even when the type or the record length is what changed.
        store();
        return S_OK;
    }
    // The old block goes before the new one is requested, so the two never take up memory
    // together; the old samples are not carried over.
    if (memory_) {
        // A block that cannot be released stays the buffer's, with the shape it was made for.
        if (!pageMemory().release(memory_))
            return E_OUTOFMEMORY;
        // Cleared at once, so that a failed commit below cannot leave the buffer pointing at
        // released pages.
        memory_ = nullptr;
        bytes_ = 0;
    }
    // From here the old block is gone and the new shape will be stored whether or not the commit
    // succeeds. A zero-byte shape asks for no memory at all.
    reserved_ = *n;
    memory_ = *n ? pageMemory().commit(static_cast<std::size_t>(*n)) : nullptr;
    bytes_ = *n;
    store();
    // Having no block is an error only when bytes were wanted. An empty shape answers S_OK, though
    // get_Data then answers E_FAIL.
    return !memory_ && bytes_ != 0 ? E_OUTOFMEMORY : S_OK;
}

HRESULT CVornBuffer::get_Size(std::int64_t* pSize)
{
    *pSize = size_;
    return S_OK;
}
HRESULT CVornBuffer::put_Size(std::int64_t Size) { return applyStorage(type_, records_, Size, multiSampleCount_); }

HRESULT CVornBuffer::get_Type(dataType* pType)
{
    *pType = type_;
    return S_OK;
}
// Existing samples are not converted to the new type. Going from dtInt16 to dtDouble with 5000
// samples in one record raises the block from 12288 to 40960 bytes, so it is replaced and its
// contents are lost.
HRESULT CVornBuffer::put_Type(dataType Type) { return applyStorage(Type, records_, size_, multiSampleCount_); }

HRESULT CVornBuffer::get_Records(std::int32_t* pRecords)
{
    *pRecords = records_;
    return S_OK;
}
HRESULT CVornBuffer::put_Records(std::int32_t Records)
{
    return applyStorage(type_, Records, size_, multiSampleCount_);
}

HRESULT CVornBuffer::get_MultiSampleCount(std::int16_t* pCount)
{
    *pCount = multiSampleCount_;
    return S_OK;
}
HRESULT CVornBuffer::put_MultiSampleCount(std::int16_t Count) { return applyStorage(type_, records_, size_, Count); }

// Sets the type first and the size second, so the block may be replaced twice; records and
// multi-sample count keep their values. Any failure of the first step is reported as E_FAIL and
// leaves the size alone, while a failure of the second is passed on unchanged.
HRESULT CVornBuffer::CreateEmpty(dataType Type, std::int32_t Size)
{
    if (FAILED(put_Type(Type)))
        return E_FAIL;
    return put_Size(Size);
}

// Sets up a single-record waveform in one call. The axis fields are written directly, so unlike
// put_Start and put_Finish this does not pass the edges on to the range with cookie 0.
HRESULT CVornBuffer::Initialise(double start, double finish, double min, double max, dataType type,
                                std::int32_t size, BSTR name)
{
    HRESULT h = applyStorage(type, 1, size, multiSampleCount_);
    // Only an invalid shape stops here, with nothing changed. After E_OUTOFMEMORY the axes, name
    // and limits are still set, and the failure is returned at the end.
    if (h == E_INVALIDARG)
        return h;
    currentRecord_ = 0;
    start_ = start;
    finish_ = finish;
    name_ = zt::com::Bstr::copyOf(name);
    min_ = min;
    max_ = max;
    return h;
}

// The address of the current record's first sample. With 1000 dtInt16 samples per record and a
// multi-sample count of 1 the stride is 2000 bytes, so record 3 starts at offset 6000. Without a
// block the answer is 0 and E_FAIL.
HRESULT CVornBuffer::get_Data(std::intptr_t* pData)
{
    if (!memory_) {
        *pData = 0;
        return E_FAIL;
    }
    *pData = reinterpret_cast<std::intptr_t>(static_cast<char*>(memory_) + recordStride() * currentRecord_);
    return S_OK;
}

// Reports the whole block, including the padding up to the page boundary. After a failed commit
// bytes_ still holds the size that was wanted, so the length is forced to 0 when there is no
// memory.
void CVornBuffer::CommittedSamples(const void** pBase, std::int64_t* pBytes)
{
    *pBase = memory_;
    *pBytes = memory_ ? bytes_ : 0;
}

// The start of the block, which is record 0 whatever the current record is.
HRESULT CVornBuffer::get_BaseData(std::intptr_t* pData)
{
    if (!memory_) {
        *pData = 0;
        return E_FAIL;
    }
    *pData = reinterpret_cast<std::intptr_t>(memory_);
    return S_OK;
}

HRESULT CVornBuffer::get_CurrentRecord(std::int32_t* pRecord)
{
    *pRecord = currentRecord_;
    return S_OK;
}
// Records count from 0 here, unlike the 1-based items of the collections. A refused number leaves
// the selection as it was.
HRESULT CVornBuffer::put_CurrentRecord(std::int32_t Record)
{
    if (Record < 0 || Record >= records_)
        return E_FAIL;
    currentRecord_ = Record;
    return S_OK;
}

HRESULT CVornBuffer::get_SampleBits(std::int32_t* pBits)
{
    *pBits = sampleBits_;
    return S_OK;
}
// The upper limit is the numeric value of the type in force at the time of the call. A later
// change of type does not revisit the stored bits.
HRESULT CVornBuffer::put_SampleBits(std::int32_t Bits)
{
    if (Bits > static_cast<std::int32_t>(type_))
        return E_FAIL;
    sampleBits_ = Bits;
    return S_OK;
}

// ---- Time stamps --------------------------------------------------------------------------------------

HRESULT CVornBuffer::get_TMBEventCount(std::uint32_t* pCount)
{
    *pCount = tmbEventCount_;
    return S_OK;
}

// Stores the count and sizes the time stamp block at 8 bytes per event. The largest accepted count
// is 536870911, which needs 4294967288 bytes; one more would need 2^32. Set TMB to nonzero before
// calling this, because put_TMB itself allocates nothing.
HRESULT CVornBuffer::put_TMBEventCount(std::uint32_t Count)
{
    const std::uint64_t n = static_cast<std::uint64_t>(Count) * 8;
    // The byte count is a 32-bit field: a block it cannot describe is refused.
    if (n > std::numeric_limits<std::uint32_t>::max())
        return E_INVALIDARG;
    tmbEventCount_ = Count;
    // S_FALSE means the count was stored but the block was not touched. SUCCEEDED accepts it, so a
    // caller that needs the memory must compare with S_OK.
    if (tmb_ == 0)
        return S_FALSE;
    // An unchanged size keeps the block and the stamps in it.
    if (n == tsBytes_)
        return S_OK;
    // A different size starts over with a new block; the old stamps are not copied.
    if (tsMemory_) {
        pageMemory().release(tsMemory_);
        tsMemory_ = nullptr;
        tsBytes_ = 0;
    }
    // With TMB on, a count of zero simply drops the block.
    if (n == 0)
        return S_OK;
    tsMemory_ = pageMemory().commit(static_cast<std::size_t>(n));
    if (!tsMemory_)
        return E_OUTOFMEMORY;
    // Set only after the commit succeeded. After a failure it stays 0, so the same count does not
    // match the early return above and is tried again.
    tsBytes_ = static_cast<std::uint32_t>(n);
    return S_OK;
}

HRESULT CVornBuffer::get_TMBData(std::intptr_t* pData)
{
    *pData = reinterpret_cast<std::intptr_t>(tsMemory_);
    return tsMemory_ ? S_OK : E_FAIL;
}

HRESULT CVornBuffer::get_TMBDataByteSize(std::uint32_t* pBytes)
{
    *pBytes = tsBytes_;
    return S_OK;
}

// Reads one 8-byte stamp by 0-based index as two 32-bit halves. If 4 events were allocated (32
// bytes) and the count was then raised to 10 with TMB at 0, index 4 would end at byte 40 and is
// refused. The outputs are written only on success.
HRESULT CVornBuffer::get_TimeStamp(std::int32_t lIndex, std::int32_t* pLow, std::int32_t* pHigh)
{
    // Bounded by the memory as well as the count: a count stored while TMB was 0 may exceed it.
    if (!tsMemory_ || lIndex < 0 || static_cast<std::uint32_t>(lIndex) >= tmbEventCount_ ||
        (static_cast<std::uint64_t>(lIndex) + 1) * 8 > tsBytes_)
        return E_FAIL;
    const char* at = static_cast<const char*>(tsMemory_) + static_cast<std::size_t>(lIndex) * 8;
    // Copied with memcpy because the block is raw bytes: the low half comes first, the high half 4
    // bytes on. Index 3 reads bytes 24 to 27 and 28 to 31.
    std::uint32_t low, high;
    std::memcpy(&low, at, 4);
    std::memcpy(&high, at + 4, 4);
    *pLow = static_cast<std::int32_t>(low);
    *pHigh = static_cast<std::int32_t>(high);
    return S_OK;
}

HRESULT CVornBuffer::get_TMB(std::int32_t* pTmb)
{
    *pTmb = tmb_;
    return S_OK;
}
// Changes the setting only. An existing time stamp block stays readable, and none appears until
// the next put_TMBEventCount.
HRESULT CVornBuffer::put_TMB(std::int32_t Tmb)
{
    tmb_ = Tmb;
    return S_OK;
}

// ---- Axes, scale and conversions -----------------------------------------------------------------------

HRESULT CVornBuffer::get_Start(double* pStart)
{
    *pStart = start_;
    return S_OK;
}
// Moves the left edge of the axis and takes the range with cookie 0 along. The result is S_OK even
// when no such range can be had.
HRESULT CVornBuffer::put_Start(double Start)
{
    // Must come before the range is told, since a range clamps to the buffer's extent. With an
    // axis of 0 to 10 and a new start of -5, a range told first would be held at 0.
    start_ = Start;
    ComPtr<IRange> range;
    // Looking up the range creates the collection if there is none yet; its first range is then
    // built from the start stored above.
    if (SUCCEEDED(get_Range(0, range.put())) && range)
        range->put_Start(Start);
    return S_OK;
}
HRESULT CVornBuffer::get_Finish(double* pFinish)
{
    *pFinish = finish_;
    return S_OK;
}
// The counterpart of put_Start for the right edge, with the same order: the buffer's field first,
// then the range that clamps against it.
HRESULT CVornBuffer::put_Finish(double Finish)
{
    finish_ = Finish;
    ComPtr<IRange> range;
    if (SUCCEEDED(get_Range(0, range.put())) && range)
        range->put_Finish(Finish);
    return S_OK;
}

HRESULT CVornBuffer::get_Min(double* pMin)
{
    *pMin = min_;
    return S_OK;
}
HRESULT CVornBuffer::put_Min(double Min)
{
    min_ = Min;
    return S_OK;
}
HRESULT CVornBuffer::get_Max(double* pMax)
{
    *pMax = max_;
    return S_OK;
}
HRESULT CVornBuffer::put_Max(double Max)
{
    max_ = Max;
    return S_OK;
}

// The stored double can be 2147483648, one more than a 32-bit integer holds, so it is read through
// saturatingTrunc32 and not by a plain cast, which would be undefined for that value.
std::int32_t CVornBuffer::resolution() const { return saturatingTrunc32(resolution_); }

HRESULT CVornBuffer::get_Resolution(std::int32_t* pResolution)
{
    *pResolution = resolution();
    return S_OK;
}
// Splits a signed number into magnitude and polarity, overwriting whatever put_Polarity set. -2048
// stores 2048 with polarity 0, and get_Resolution then answers 2048; the sign survives only in the
// polarity. Zero counts as positive.
HRESULT CVornBuffer::put_Resolution(std::int32_t Resolution)
{
    if (Resolution < 0) {
        polarity_ = 0;
        // Converted before it is negated: -2147483648 has no positive counterpart in 32 bits.
        resolution_ = -static_cast<double>(Resolution);
    } else {
        polarity_ = 1;
        resolution_ = Resolution;
    }
    return S_OK;
}

// Worked out from the axis and the size on each call, so it follows any change of Start, Finish or
// Size.
HRESULT CVornBuffer::get_Step(double* pStep)
{
    *pStep = stepOf(start_, finish_, size_);
    return S_OK;
}

// Converts in either direction, chosen by the type of the argument: a floating-point value is a
// position and gives an index as VT_I4, while an integer is an index and gives a position as
// VT_R8. A caller must therefore pass a whole-numbered position such as 5.0 as a floating-point
// variant, or it is taken for sample 5.
HRESULT CVornBuffer::GetIndex(VARIANT Value, VARIANT* pResult)
{
    if (!pResult)
        return E_POINTER;
    // Initialises without clearing, so whatever the variant held before is not freed.
    VariantInit(pResult);
    double position;
    switch (Value.vt) {
    case VT_R4:
    case VT_R8:
        // The variant's value is a union, so only the member that its vt names may be read.
        position = Value.vt == VT_R4 ? Value.fltVal : Value.dblVal;
        pResult->vt = VT_I4;
        pResult->lVal = saturate32(positionToIndex(position, start_, finish_, size_));
        return S_OK;
    case VT_I2:
        pResult->dblVal = indexToPosition(Value.iVal, start_, finish_, size_);
        break;
    case VT_I4:
        pResult->dblVal = indexToPosition(Value.lVal, start_, finish_, size_);
        break;
    case VT_UI1:
        pResult->dblVal = indexToPosition(Value.bVal, start_, finish_, size_);
        break;
    default:
        // Any other type, including a by-reference variant, is treated as index 0.
        pResult->dblVal = indexToPosition(0, start_, finish_, size_);
        break;
    }
    pResult->vt = VT_R8;
    return S_OK;
}

HRESULT CVornBuffer::get_Polarity(std::int32_t* pPolarity)
{
    *pPolarity = polarity_;
    return S_OK;
}
HRESULT CVornBuffer::put_Polarity(std::int32_t Polarity)
{
    polarity_ = Polarity;
    return S_OK;
}

HRESULT CVornBuffer::get_Scale(double* pScale)
{
    *pScale = scale_;
    return S_OK;
}
HRESULT CVornBuffer::put_Scale(double Scale)
{
    scale_ = Scale;
    return S_OK;
}

// ---- Names, colour, units ----------------------------------------------------------------------------

HRESULT CVornBuffer::get_Name(BSTR* pName) { return name_.copyTo(pName); }
HRESULT CVornBuffer::put_Name(BSTR Name)
{
    name_ = zt::com::Bstr::copyOf(Name);
    return S_OK;
}
HRESULT CVornBuffer::get_Comment(BSTR* pComment) { return comment_.copyTo(pComment); }
HRESULT CVornBuffer::put_Comment(BSTR Comment)
{
    comment_ = zt::com::Bstr::copyOf(Comment);
    return S_OK;
}

HRESULT CVornBuffer::get_Color(std::uint32_t* pColor)
{
    *pColor = color_;
    return S_OK;
}
// One argument carries two settings. The flag bit goes to background_ and is removed from the
// colour, so get_Color does not return it after this call.
HRESULT CVornBuffer::put_Color(std::uint32_t Color)
{
    background_ = (Color & kBackgroundFlag) ? 1 : 0;
    color_ = Color & ~kBackgroundFlag;
    return S_OK;
}

// Both outputs are optional. *pUnits is freed before it is replaced, so on entry it must be null
// or a valid BSTR, never an uninitialised variable.
HRESULT CVornBuffer::OutUnits(BSTR* pUnits, double* pFactor)
{
    if (pUnits) {
        SysFreeString(*pUnits);
        *pUnits = nullptr;
        // If the copy fails, *pUnits stays null and the factor is not written.
        HRESULT h = units_.copyTo(pUnits);
        if (FAILED(h))
            return h;
    }
    if (pFactor)
        *pFactor = unitsFactor_;
    return S_OK;
}
HRESULT CVornBuffer::InUnits(BSTR Units, double Factor)
{
    units_ = zt::com::Bstr::copyOf(Units);
    unitsFactor_ = Factor;
    return S_OK;
}

// ---- Change counter, references, ranges ------------------------------------------------------------

HRESULT CVornBuffer::BufferChanged()
{
    // The count moves only through this call; applyStorage and the property setters leave it
    // alone. It may wrap, so compare it for a difference and not for a larger value. Relaxed order
    // means it does not by itself make sample writes visible to another thread.
    dataId_.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}
HRESULT CVornBuffer::get_DataID(std::int32_t* pDataID)
{
    *pDataID = dataId_.load(std::memory_order_relaxed);
    return S_OK;
}

// The reference types count from rtLowReference to rtHighReference, both included, and Type - 1 is
// the array slot. The check must come first, or the index could leave the array.
HRESULT CVornBuffer::get_Reference(enumRefType Type, double* pValue)
{
    if (Type < rtLowReference || Type > rtHighReference)
        return E_FAIL;
    *pValue = references_[Type - 1];
    return S_OK;
}
HRESULT CVornBuffer::put_Reference(enumRefType Type, double Value)
{
    if (Type < rtLowReference || Type > rtHighReference)
        return E_FAIL;
    references_[Type - 1] = Value;
    return S_OK;
}
HRESULT CVornBuffer::get_RefMethod(CalculateRefMethod* pMethod)
{
    *pMethod = refMethod_;
    return S_OK;
}
HRESULT CVornBuffer::put_RefMethod(CalculateRefMethod Method)
{
    refMethod_ = Method;
    return S_OK;
}

// Creates the collection on first request, with one range that spans the current axis and has
// cookie 0, the one put_Start and put_Finish look for. Later calls answer the same collection,
// each with a reference of its own.
HRESULT CVornBuffer::get_Ranges(IRanges** ppRanges)
{
    if (!ppRanges)
        return E_POINTER;
    *ppRanges = nullptr;
    // Threads that meet on a new buffer make one collection between them.
    zt::win::CriticalSectionLock hold(*lock_);
    if (!ranges_) {
        ComPtr<CRanges> ranges = CRanges::create();
        if (!ranges)
            return E_OUTOFMEMORY;
        // The parent is set before Add, so the collection already knows its buffer when the first
        // range is made.
        ranges->SetParent(ownDispatch());
        ComPtr<IRange> first;
        HRESULT h = ranges->Add(0, start_, finish_, first.put());
        if (FAILED(h))
            return h;
        // Published only once the first range is in. If a step above fails, ranges_ stays null and
        // the next call starts afresh.
        ranges_ = ranges;
    }
    return ranges_->QueryInterface(IID_IRanges, reinterpret_cast<void**>(ppRanges));
}

// Searches the collection from item 1 upwards and answers the first range with the cookie, so
// among ranges that share one the earliest added wins. It creates the collection if needed, but
// never adds a range for an unknown cookie: that gives null and E_FAIL.
HRESULT CVornBuffer::get_Range(std::intptr_t Cookie, IRange** ppRange)
{
    if (!ppRange)
        return E_POINTER;
    *ppRange = nullptr;
    ComPtr<IRanges> ranges;
    HRESULT h = get_Ranges(ranges.put());
    if (FAILED(h))
        return h;
    for (std::int32_t i = 1;; ++i) {
        ComPtr<IRange> range;
        // There is no count to compare with: get_Item fails just past the last item, and that ends
        // the search.
        if (FAILED(ranges->get_Item(i, range.put())) || !range)
            break;
        std::intptr_t cookie = 0;
        if (SUCCEEDED(range->get_Cookie(&cookie)) && cookie == Cookie) {
            *ppRange = range.detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

// ---- Plain metadata --------------------------------------------------------------------------------------

#define ZT_PLAIN_PROPERTY(Name, Type, field)                                                                 \
    HRESULT CVornBuffer::get_##Name(Type* pValue)                                                            \
    {                                                                                                        \
        *pValue = field;                                                                                     \
        return S_OK;                                                                                         \
    }                                                                                                        \
    HRESULT CVornBuffer::put_##Name(Type Value)                                                              \
    {                                                                                                        \
        field = Value;                                                                                       \
        return S_OK;                                                                                         \
    }

// Each line defines a getter and a setter that only copy the field. Nothing is checked or
// recalculated: a new SampleRate, for example, does not change Step or the axis.
ZT_PLAIN_PROPERTY(ImpedCoupling, std::uint32_t, impedCoupling_)
ZT_PLAIN_PROPERTY(DateTime, std::uint32_t, dateTime_)
ZT_PLAIN_PROPERTY(TrigConfig, std::uint32_t, trigConfig_)
ZT_PLAIN_PROPERTY(SaveWFPFile, std::int32_t, saveWfpFile_)
ZT_PLAIN_PROPERTY(SaveOnlyWFPFile, std::int32_t, saveOnlyWfpFile_)
ZT_PLAIN_PROPERTY(TimeStampInc, double, timeStampInc_)
ZT_PLAIN_PROPERTY(TmbCounterBits, std::int32_t, tmbCounterBits_)
ZT_PLAIN_PROPERTY(SampleRate, std::int64_t, sampleRate_)
ZT_PLAIN_PROPERTY(SampleOffset, std::int32_t, sampleOffset_)
ZT_PLAIN_PROPERTY(SkipCount, std::int32_t, skipCount_)
ZT_PLAIN_PROPERTY(ExtClock, std::int32_t, extClock_)

#undef ZT_PLAIN_PROPERTY

// ---- Dispatch -------------------------------------------------------------------------------------------

HRESULT CVornBuffer::dispDraw(std::int64_t dc, std::int32_t x, std::int32_t y, std::int32_t Width,
                              std::int32_t Height)
{
    // Dispatch arguments have no pointer type, so the device context arrives as a 64-bit integer
    // and is narrowed to pointer width first. The address has to be valid in this process.
    return Draw(reinterpret_cast<zt::gdi::Dc*>(static_cast<std::intptr_t>(dc)), x, y, Width, Height);
}

HRESULT CVornBuffer::dispGetBufferDescFromHeader(BSTR FileName, std::int64_t desc)
{
    // The same passage from integer to pointer as in dispDraw, here for the caller's descriptor.
    return GetBufferDescFromHeader(FileName, reinterpret_cast<BufferDesc*>(static_cast<std::intptr_t>(desc)));
}

// The table that maps dispatch ids and names to methods, shared by all buffers. A new property
// needs its entry here as well as its methods, or dispatch clients cannot reach it.
const zt::com::DispatchTable<CVornBuffer>& CVornBuffer::dispatchTable()
{
    using T = CVornBuffer;
    namespace d = dispid::buffer;
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static const auto table = [] {
        zt::com::DispatchTable<T> t;
        IVornComCollectionItemImpl<T, IVornBuffer>::addBasicMembers(t);
        // Getter and setter of a property share one id and name. get_Range and get_TimeStamp are
        // registered as methods under their full names, and Draw and GetBufferDescFromHeader go
        // through wrappers that turn integers into pointers.
        t.get(d::Name, "Name", &T::get_Name).put(d::Name, "Name", &T::put_Name)
            .get(d::Start, "Start", &T::get_Start).put(d::Start, "Start", &T::put_Start)
            .get(d::Finish, "Finish", &T::get_Finish).put(d::Finish, "Finish", &T::put_Finish)
            .get(d::Min, "Min", &T::get_Min).put(d::Min, "Min", &T::put_Min)
            .get(d::Max, "Max", &T::get_Max).put(d::Max, "Max", &T::put_Max)
            .get(d::Type, "Type", &T::get_Type).put(d::Type, "Type", &T::put_Type)
            .get(d::Comment, "Comment", &T::get_Comment).put(d::Comment, "Comment", &T::put_Comment)
            .get(d::Records, "Records", &T::get_Records).put(d::Records, "Records", &T::put_Records)
            .get(d::Size, "Size", &T::get_Size).put(d::Size, "Size", &T::put_Size)
            .get(d::Resolution, "Resolution", &T::get_Resolution).put(d::Resolution, "Resolution", &T::put_Resolution)
            .get(d::Step, "Step", &T::get_Step)
            .method(d::RenderGraphic, "RenderGraphic", &T::RenderGraphic)
            .method(d::SaveAs, "SaveAs", &T::SaveAs)
            .method(d::Save, "Save", &T::Save)
            .method(d::GetPicture, "GetPicture", &T::GetPicture, zt::com::withResult)
            .method(d::Render, "Render", &T::Render)
            .method(d::GetIndex, "GetIndex", &T::GetIndex, zt::com::withResult)
            .method(d::Load, "Load", &T::Load)
            .method(d::BufferChanged, "BufferChanged", &T::BufferChanged)
            .get(d::DataID, "DataID", &T::get_DataID)
            .get(d::Ranges, "Ranges", &T::get_Ranges)
            .get(d::Data, "Data", &T::get_Data)
            .method(d::CreateEmpty, "CreateEmpty", &T::CreateEmpty)
            .get(d::Color, "Color", &T::get_Color).put(d::Color, "Color", &T::put_Color)
            .method(d::Draw, "Draw", &T::dispDraw)
            .get(d::CurrentRecord, "CurrentRecord", &T::get_CurrentRecord)
            .put(d::CurrentRecord, "CurrentRecord", &T::put_CurrentRecord)
            .get(d::BaseData, "BaseData", &T::get_BaseData)
            .get(d::SampleBits, "SampleBits", &T::get_SampleBits).put(d::SampleBits, "SampleBits", &T::put_SampleBits)
            .get(d::Scale, "Scale", &T::get_Scale).put(d::Scale, "Scale", &T::put_Scale)
            .get(d::ImpedCoupling, "ImpedCoupling", &T::get_ImpedCoupling)
            .put(d::ImpedCoupling, "ImpedCoupling", &T::put_ImpedCoupling)
            .get(d::DateTime, "DateTime", &T::get_DateTime).put(d::DateTime, "DateTime", &T::put_DateTime)
            .get(d::TrigConfig, "TrigConfig", &T::get_TrigConfig).put(d::TrigConfig, "TrigConfig", &T::put_TrigConfig)
            .method(d::GetBufferDescFromHeader, "GetBufferDescFromHeader", &T::dispGetBufferDescFromHeader)
            .get(d::MultiSampleCount, "MultiSampleCount", &T::get_MultiSampleCount)
            .put(d::MultiSampleCount, "MultiSampleCount", &T::put_MultiSampleCount)
            .method(d::OutUnits, "OutUnits", &T::OutUnits)
            .method(d::InUnits, "InUnits", &T::InUnits)
            .method(d::GetRange, "get_Range", &T::get_Range, zt::com::withResult)
            .get(d::Polarity, "Polarity", &T::get_Polarity).put(d::Polarity, "Polarity", &T::put_Polarity)
            .get(d::TMB, "TMB", &T::get_TMB).put(d::TMB, "TMB", &T::put_TMB)
            .get(d::TMBData, "TMBData", &T::get_TMBData)
            .get(d::TMBDataByteSize, "TMBDataByteSize", &T::get_TMBDataByteSize)
            .method(d::GetTimeStamp, "get_TimeStamp", &T::get_TimeStamp)
            .get(d::SaveWFPFile, "SaveWFPFile", &T::get_SaveWFPFile).put(d::SaveWFPFile, "SaveWFPFile", &T::put_SaveWFPFile)
            .get(d::TMBEventCount, "TMBEventCount", &T::get_TMBEventCount)
            .put(d::TMBEventCount, "TMBEventCount", &T::put_TMBEventCount)
            .get(d::SaveOnlyWFPFile, "SaveOnlyWFPFile", &T::get_SaveOnlyWFPFile)
            .put(d::SaveOnlyWFPFile, "SaveOnlyWFPFile", &T::put_SaveOnlyWFPFile)
            .get(d::TimeStampInc, "TimeStampInc", &T::get_TimeStampInc)
            .put(d::TimeStampInc, "TimeStampInc", &T::put_TimeStampInc)
            .get(d::TmbCounterBits, "TmbCounterBits", &T::get_TmbCounterBits)
            .put(d::TmbCounterBits, "TmbCounterBits", &T::put_TmbCounterBits)
            .get(d::Reference, "Reference", &T::get_Reference).put(d::Reference, "Reference", &T::put_Reference)
            .get(d::RefMethod, "RefMethod", &T::get_RefMethod).put(d::RefMethod, "RefMethod", &T::put_RefMethod)
            .get(d::SampleRate, "SampleRate", &T::get_SampleRate).put(d::SampleRate, "SampleRate", &T::put_SampleRate)
            .get(d::SampleOffset, "SampleOffset", &T::get_SampleOffset)
            .put(d::SampleOffset, "SampleOffset", &T::put_SampleOffset)
            .get(d::SkipCount, "SkipCount", &T::get_SkipCount).put(d::SkipCount, "SkipCount", &T::put_SkipCount)
            .get(d::ExtClock, "ExtClock", &T::get_ExtClock).put(d::ExtClock, "ExtClock", &T::put_ExtClock);
        return t;
    }();
    return table;
}

} // namespace zt::datrell
