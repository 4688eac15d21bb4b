#pragma once
// The data-object buffer: the sample buffer every captured, derived, loaded or computed signal
// lives in, with its axes, records, conversions and acquisition metadata; the buffer collection;
// and the description record of a signal file.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/bstr.h"
#include "com/dispatch.h"
#include "vornbase.h"
#include "vornenums.h"
#include "vornids.h"

#include <cstdint>

namespace zt::gdi {
class Dc;
}

struct IVornGraphic;
struct IRanges;
struct IRange;

// What a signal file's header describes, filled by IVornBuffer::GetBufferDescFromHeader. The
// record owns its two strings. The two memory fields are addresses inside the filling process.
struct BufferDesc {
    std::uint32_t color = 0;
    zt::com::Bstr name;
    zt::com::Bstr comment;
    std::int32_t records = 0;
    double start = 0.0;
    double finish = 0.0;
    std::int64_t size = 0;
    double min = 0.0;
    double max = 0.0;
    double scale = 0.0;
    double resolution = 0.0;
    std::uint32_t impedCoupling = 0;
    std::uint32_t dateTime = 0;
    std::uint32_t trigConfig = 0;
    std::int32_t sampleBits = 0;
    std::int64_t sampleBytes = 0;
    void* sampleMemory = nullptr;
    std::int32_t dataType = 0;
    std::int16_t multiSampleCount = 0;
    std::int32_t tmb = 0;
    std::uint32_t tmbEventCount = 0;
    void* tmbMemory = nullptr;
    std::uint32_t tmbBytes = 0;
    double timeStampInc = 0.0;
    std::int32_t tmbCounterBits = 0;
    std::int64_t sampleRate = 0;
    std::int32_t sampleOffset = 0;
    std::int32_t skipCount = 0;
    std::int32_t extClock = 0;
};

// Addresses cross the interface as pointer-sized integers; dispatch carries them as 64-bit values.
static_assert(sizeof(std::intptr_t) == sizeof(std::int64_t));

struct IVornBuffer : IVornComCollectionItem {
    static constexpr IID iid = zt::com::guid("{1E523EAF-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollectionItem;

    virtual HRESULT get_Name(BSTR* pName) = 0;
    virtual HRESULT put_Name(BSTR Name) = 0;
    // Puts also move the start or end of the buffer's default range (cookie 0).
    virtual HRESULT get_Start(double* pStart) = 0;
    virtual HRESULT put_Start(double Start) = 0;
    virtual HRESULT get_Finish(double* pFinish) = 0;
    virtual HRESULT put_Finish(double Finish) = 0;
    virtual HRESULT get_Min(double* pMin) = 0;
    virtual HRESULT put_Min(double Min) = 0;
    virtual HRESULT get_Max(double* pMax) = 0;
    virtual HRESULT put_Max(double Max) = 0;
    // A put re-applies the current Size for the new sample width and answers its status.
    virtual HRESULT get_Type(dataType* pType) = 0;
    virtual HRESULT put_Type(dataType Type) = 0;
    virtual HRESULT get_Comment(BSTR* pComment) = 0;
    virtual HRESULT put_Comment(BSTR Comment) = 0;
    // A put moves CurrentRecord back inside the new count and re-applies Size; E_INVALIDARG for a
    // count below 1.
    virtual HRESULT get_Records(std::int32_t* pRecords) = 0;
    virtual HRESULT put_Records(std::int32_t Records) = 0;
    // Samples per record. A put commits zero-filled whole pages for Records x Size samples, keeping
    // the samples when the page-rounded byte count is unchanged; E_OUTOFMEMORY without memory,
    // E_INVALIDARG for a negative size or a byte count beyond 64 bits.
    virtual HRESULT get_Size(std::int64_t* pSize) = 0;
    virtual HRESULT put_Size(std::int64_t Size) = 0;
    // Half the number of sample codes of full scale; a negative put sets Polarity 0 and stores the
    // magnitude.
    virtual HRESULT get_Resolution(std::int32_t* pResolution) = 0;
    virtual HRESULT put_Resolution(std::int32_t Resolution) = 0;
    virtual HRESULT get_Step(double* pStep) = 0;
    virtual HRESULT RenderGraphic(IVornGraphic* pGraphic) = 0;
    virtual HRESULT SaveAs(BSTR FileName) = 0;
    virtual HRESULT Save() = 0;
    // The picture object is handed out as IUnknown; query it for the picture interface.
    virtual HRESULT GetPicture(std::int32_t Width, std::int32_t Height, double Left, double Right, double Top,
                               double Bottom, renderOpCode OpCode, std::uint32_t Color, IUnknown** ppPicture) = 0;
    virtual HRESULT Render(double StartSrc, double FinishSrc, renderOpCode OpCode, IVornBuffer* pDestination) = 0;
    // VT_R4/VT_R8 positions give VT_I4 indexes; VT_I2/VT_I4/VT_UI1 indexes give VT_R8 positions.
    virtual HRESULT GetIndex(VARIANT Value, VARIANT* pResult) = 0;
    virtual HRESULT Load(BSTR FileName, std::int32_t lStartRecord, std::int32_t lRecords, std::int32_t lPre,
                         std::int32_t lPost) = 0;
    // Increments DataID, the key under which measurements cache their results.
    virtual HRESULT BufferChanged() = 0;
    virtual HRESULT get_DataID(std::int32_t* pDataID) = 0;
    virtual HRESULT get_Ranges(IRanges** ppRanges) = 0;
    // Address of the current record's first sample; E_FAIL and 0 without sample memory.
    virtual HRESULT get_Data(std::intptr_t* pData) = 0;
    virtual HRESULT CreateEmpty(dataType Type, std::int32_t Size) = 0;
    // Bit 0x4000000 of a put sets the background flag and is not stored with the colour.
    virtual HRESULT get_Color(std::uint32_t* pColor) = 0;
    virtual HRESULT put_Color(std::uint32_t Color) = 0;
    virtual HRESULT Draw(zt::gdi::Dc* dc, std::int32_t x, std::int32_t y, std::int32_t Width, std::int32_t Height) = 0;
    virtual HRESULT get_CurrentRecord(std::int32_t* pRecord) = 0;
    virtual HRESULT put_CurrentRecord(std::int32_t Record) = 0;
    // Address of record 0; E_FAIL and 0 without sample memory.
    virtual HRESULT get_BaseData(std::intptr_t* pData) = 0;
    virtual HRESULT get_SampleBits(std::int32_t* pBits) = 0;
    virtual HRESULT put_SampleBits(std::int32_t Bits) = 0;
    virtual HRESULT get_Scale(double* pScale) = 0;
    virtual HRESULT put_Scale(double Scale) = 0;
    virtual HRESULT get_ImpedCoupling(std::uint32_t* pValue) = 0;
    virtual HRESULT put_ImpedCoupling(std::uint32_t Value) = 0;
    virtual HRESULT get_DateTime(std::uint32_t* pValue) = 0;
    virtual HRESULT put_DateTime(std::uint32_t Value) = 0;
    virtual HRESULT get_TrigConfig(std::uint32_t* pValue) = 0;
    virtual HRESULT put_TrigConfig(std::uint32_t Value) = 0;
    // pDesc null: read the header without copying it out.
    virtual HRESULT GetBufferDescFromHeader(BSTR FileName, BufferDesc* pDesc) = 0;
    virtual HRESULT get_MultiSampleCount(std::int16_t* pCount) = 0;
    virtual HRESULT put_MultiSampleCount(std::int16_t Count) = 0;
    // Replaces the caller's string with a copy of Units and returns the units factor.
    virtual HRESULT OutUnits(BSTR* pUnits, double* pFactor) = 0;
    virtual HRESULT InUnits(BSTR Units, double Factor) = 0;
    // The range registered under Cookie, with a reference; E_FAIL and null when none is.
    virtual HRESULT get_Range(std::intptr_t Cookie, IRange** ppRange) = 0;
    virtual HRESULT get_Polarity(std::int32_t* pPolarity) = 0;
    virtual HRESULT put_Polarity(std::int32_t Polarity) = 0;
    virtual HRESULT get_TMB(std::int32_t* pTmb) = 0;
    virtual HRESULT put_TMB(std::int32_t Tmb) = 0;
    // Address of the time-stamp memory; E_FAIL and 0 when there is none.
    virtual HRESULT get_TMBData(std::intptr_t* pData) = 0;
    virtual HRESULT get_TMBDataByteSize(std::uint32_t* pBytes) = 0;
    // The two 32-bit halves of time stamp lIndex; E_FAIL outside the stamps held in memory.
    virtual HRESULT get_TimeStamp(std::int32_t lIndex, std::int32_t* pLow, std::int32_t* pHigh) = 0;
    virtual HRESULT get_SaveWFPFile(std::int32_t* pValue) = 0;
    virtual HRESULT put_SaveWFPFile(std::int32_t Value) = 0;
    // A put commits 8 bytes per stamp while TMB is set, else answers S_FALSE and allocates nothing.
    virtual HRESULT get_TMBEventCount(std::uint32_t* pCount) = 0;
    virtual HRESULT put_TMBEventCount(std::uint32_t Count) = 0;
    virtual HRESULT get_SaveOnlyWFPFile(std::int32_t* pValue) = 0;
    virtual HRESULT put_SaveOnlyWFPFile(std::int32_t Value) = 0;
    virtual HRESULT get_TimeStampInc(double* pValue) = 0;
    virtual HRESULT put_TimeStampInc(double Value) = 0;
    virtual HRESULT get_TmbCounterBits(std::int32_t* pValue) = 0;
    virtual HRESULT put_TmbCounterBits(std::int32_t Value) = 0;
    // Reference fraction of type 1, 2 or 3; E_FAIL for any other type.
    virtual HRESULT get_Reference(enumRefType Type, double* pValue) = 0;
    virtual HRESULT put_Reference(enumRefType Type, double Value) = 0;
    virtual HRESULT get_RefMethod(CalculateRefMethod* pMethod) = 0;
    virtual HRESULT put_RefMethod(CalculateRefMethod Method) = 0;
    virtual HRESULT get_SampleRate(std::int64_t* pRate) = 0;
    virtual HRESULT put_SampleRate(std::int64_t Rate) = 0;
    virtual HRESULT get_SampleOffset(std::int32_t* pValue) = 0;
    virtual HRESULT put_SampleOffset(std::int32_t Value) = 0;
    virtual HRESULT get_SkipCount(std::int32_t* pValue) = 0;
    virtual HRESULT put_SkipCount(std::int32_t Value) = 0;
    virtual HRESULT get_ExtClock(std::int32_t* pValue) = 0;
    virtual HRESULT put_ExtClock(std::int32_t Value) = 0;

protected:
    ~IVornBuffer() = default;
};
inline constexpr IID IID_IVornBuffer = IVornBuffer::iid;

// A collection of buffers that nothing fills: Add, Clear and Remove answer S_OK and do nothing.
struct IVornBuffers : IVornComCollection {
    static constexpr IID iid = zt::com::guid("{1E523EBB-5712-11D2-9578-966404F3F75A}");
    using Base = IVornComCollection;

    virtual HRESULT get_Item(std::int32_t Index, IVornBuffer** ppBuffer) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT Remove(std::int16_t Index) = 0;
    virtual HRESULT Add(dataType Type, double Start, double Finish, double Min, double Max, std::int64_t Size) = 0;

protected:
    ~IVornBuffers() = default;
};
inline constexpr IID IID_IVornBuffers = IVornBuffers::iid;

// The platform's clipboard data-object interface, as far as the buffer offers it: GetData answers
// S_OK without producing anything, every other member E_NOTIMPL. The format and medium records are
// never read, so they stay opaque here.
namespace zt::datrell {
struct FORMATETC;
struct STGMEDIUM;
struct IEnumFORMATETC;
struct IAdviseSink;
struct IEnumSTATDATA;

struct IDataObject : IUnknown {
    static constexpr IID iid = zt::com::guid("{0000010E-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* pformatetc) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
    virtual HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, std::int32_t fRelease) = 0;
    virtual HRESULT EnumFormatEtc(std::uint32_t dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
    virtual HRESULT DAdvise(FORMATETC* pformatetc, std::uint32_t advf, IAdviseSink* pAdvSink,
                            std::uint32_t* pdwConnection) = 0;
    virtual HRESULT DUnadvise(std::uint32_t dwConnection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;

protected:
    ~IDataObject() = default;
};
} // namespace zt::datrell

// DISPIDs of IVornBuffer, for callers that go through dispatch.
namespace zt::datrell::dispid::buffer {
inline constexpr DISPID Name = 0x0, Start = 0x1, Finish = 0x2, Min = 0x3, Max = 0x4, Type = 0x6, Comment = 0x7,
                        Records = 0x8, Size = 0x9, Resolution = 0xa, Step = 0xb, RenderGraphic = 0xc, SaveAs = 0xd,
                        Save = 0xe, GetPicture = 0xf, Render = 0x10, GetIndex = 0x11, Load = 0x12,
                        BufferChanged = 0x14, DataID = 0x17, Ranges = 0x18, Data = 0x1e, CreateEmpty = 0x1f,
                        Color = 0x20, Draw = 0x21, CurrentRecord = 0x22, BaseData = 0x23, SampleBits = 0x24,
                        Scale = 0x25, ImpedCoupling = 0x26, DateTime = 0x27, TrigConfig = 0x28,
                        GetBufferDescFromHeader = 0x29, MultiSampleCount = 0x2b, OutUnits = 0x32, InUnits = 0x33,
                        GetRange = 0x3a, Polarity = 0x3b, TMB = 0x3c, TMBData = 0x3d, TMBDataByteSize = 0x3e,
                        GetTimeStamp = 0x3f, SaveWFPFile = 0x40, TMBEventCount = 0x41, SaveOnlyWFPFile = 0x42,
                        TimeStampInc = 0x43, TmbCounterBits = 0x44, Reference = 0x45, RefMethod = 0x46,
                        SampleRate = 0x47, SampleOffset = 0x48, SkipCount = 0x49, ExtClock = 0x4a;
} // namespace zt::datrell::dispid::buffer
