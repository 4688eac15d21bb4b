#pragma once
// CVornBuffer: the data-object buffer class behind IVornBuffer.
#include "vornbase.h" // first: it includes the dispatch adapter
#include "com/connection.h"
#include "com/server.h"
#include "gdi/objects.h"
#include "vornbuffer.h"
#include "vornimpl.h"
#include "vornmeasurecopy.h"
#include "vornranges.h"
#include "bufferinternal.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zt::datrell {

// The clipboard data-object interface as the buffer offers it: nothing is ever transferred.
class DataObjectImpl : public IDataObject {
public:
    HRESULT GetData(FORMATETC*, STGMEDIUM*) override { return S_OK; }
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    HRESULT GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC*, STGMEDIUM*, std::int32_t) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(std::uint32_t, IEnumFORMATETC**) override { return E_NOTIMPL; }
    HRESULT DAdvise(FORMATETC*, std::uint32_t, IAdviseSink*, std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT DUnadvise(std::uint32_t) override { return E_NOTIMPL; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

protected:
    ~DataObjectImpl() = default;
};

// Bytes one sample of a type occupies; 0 for the types without storage.
std::int64_t bytesPerSample(std::int32_t type);
// Records x size x bytes per sample x multi-sample count, rounded up to whole pages; nothing for a
// record count below 1, a negative size or count, or a result beyond 64 bits.
std::optional<std::int64_t> bufferBytes(std::int32_t type, std::int32_t records, std::int64_t size,
                                        std::int16_t multiSampleCount);

// The seven trace colours (0x00BBGGRR) that new buffers take in turn, process-wide.
inline constexpr std::uint32_t kColourRing[7] = {0x00FFFF, 0x0000FF, 0x00FF00, 0xFFFF00, 0xFF8000, 0xFF00FF, 0x0080FF};

inline constexpr std::uint32_t kBackgroundFlag = 0x4000000;

class CVornBuffer final
    : public zt::com::Object<CVornBuffer, IVornComCollectionItemImpl<CVornBuffer, IVornBuffer>,
                             zt::com::SupportErrorInfoImpl<IVornBuffer>, zt::com::ConnectionPointContainerImpl,
                             DataObjectImpl, IVornBufferInternal, IVornMeasureCopy> {
public:
    CVornBuffer();
    ~CVornBuffer() override;

    static const zt::com::DispatchTable<CVornBuffer>& dispatchTable();

    HRESULT get_Name(BSTR* pName) override;
    HRESULT put_Name(BSTR Name) override;
    HRESULT get_Start(double* pStart) override;
    HRESULT put_Start(double Start) override;
    HRESULT get_Finish(double* pFinish) override;
    HRESULT put_Finish(double Finish) override;
    HRESULT get_Min(double* pMin) override;
    HRESULT put_Min(double Min) override;
    HRESULT get_Max(double* pMax) override;
    HRESULT put_Max(double Max) override;
    HRESULT get_Type(dataType* pType) override;
    HRESULT put_Type(dataType Type) override;
    HRESULT get_Comment(BSTR* pComment) override;
    HRESULT put_Comment(BSTR Comment) override;
    HRESULT get_Records(std::int32_t* pRecords) override;
    HRESULT put_Records(std::int32_t Records) override;
    HRESULT get_Size(std::int64_t* pSize) override;
    HRESULT put_Size(std::int64_t Size) override;
    HRESULT get_Resolution(std::int32_t* pResolution) override;
    HRESULT put_Resolution(std::int32_t Resolution) override;
    HRESULT get_Step(double* pStep) override;
    HRESULT RenderGraphic(IVornGraphic* pGraphic) override;
    HRESULT SaveAs(BSTR FileName) override;
    HRESULT Save() override;
    HRESULT GetPicture(std::int32_t Width, std::int32_t Height, double Left, double Right, double Top, double Bottom,
                       renderOpCode OpCode, std::uint32_t Color, IUnknown** ppPicture) override;
    HRESULT Render(double StartSrc, double FinishSrc, renderOpCode OpCode, IVornBuffer* pDestination) override;
    HRESULT GetIndex(VARIANT Value, VARIANT* pResult) override;
    HRESULT Load(BSTR FileName, std::int32_t lStartRecord, std::int32_t lRecords, std::int32_t lPre,
                 std::int32_t lPost) override;
    HRESULT BufferChanged() override;
    HRESULT get_DataID(std::int32_t* pDataID) override;
    HRESULT get_Ranges(IRanges** ppRanges) override;
    HRESULT get_Data(std::intptr_t* pData) override;
    HRESULT CreateEmpty(dataType Type, std::int32_t Size) override;
    HRESULT get_Color(std::uint32_t* pColor) override;
    HRESULT put_Color(std::uint32_t Color) override;
    HRESULT Draw(zt::gdi::Dc* dc, std::int32_t x, std::int32_t y, std::int32_t Width, std::int32_t Height) override;
    HRESULT get_CurrentRecord(std::int32_t* pRecord) override;
    HRESULT put_CurrentRecord(std::int32_t Record) override;
    HRESULT get_BaseData(std::intptr_t* pData) override;
    HRESULT get_SampleBits(std::int32_t* pBits) override;
    HRESULT put_SampleBits(std::int32_t Bits) override;
    HRESULT get_Scale(double* pScale) override;
    HRESULT put_Scale(double Scale) override;
    HRESULT get_ImpedCoupling(std::uint32_t* pValue) override;
    HRESULT put_ImpedCoupling(std::uint32_t Value) override;
    HRESULT get_DateTime(std::uint32_t* pValue) override;
    HRESULT put_DateTime(std::uint32_t Value) override;
    HRESULT get_TrigConfig(std::uint32_t* pValue) override;
    HRESULT put_TrigConfig(std::uint32_t Value) override;
    HRESULT GetBufferDescFromHeader(BSTR FileName, BufferDesc* pDesc) override;
    HRESULT get_MultiSampleCount(std::int16_t* pCount) override;
    HRESULT put_MultiSampleCount(std::int16_t Count) override;
    HRESULT OutUnits(BSTR* pUnits, double* pFactor) override;
    HRESULT InUnits(BSTR Units, double Factor) override;
    HRESULT get_Range(std::intptr_t Cookie, IRange** ppRange) override;
    HRESULT get_Polarity(std::int32_t* pPolarity) override;
    HRESULT put_Polarity(std::int32_t Polarity) override;
    HRESULT get_TMB(std::int32_t* pTmb) override;
    HRESULT put_TMB(std::int32_t Tmb) override;
    HRESULT get_TMBData(std::intptr_t* pData) override;
    HRESULT get_TMBDataByteSize(std::uint32_t* pBytes) override;
    HRESULT get_TimeStamp(std::int32_t lIndex, std::int32_t* pLow, std::int32_t* pHigh) override;
    HRESULT get_SaveWFPFile(std::int32_t* pValue) override;
    HRESULT put_SaveWFPFile(std::int32_t Value) override;
    HRESULT get_TMBEventCount(std::uint32_t* pCount) override;
    HRESULT put_TMBEventCount(std::uint32_t Count) override;
    HRESULT get_SaveOnlyWFPFile(std::int32_t* pValue) override;
    HRESULT put_SaveOnlyWFPFile(std::int32_t Value) override;
    HRESULT get_TimeStampInc(double* pValue) override;
    HRESULT put_TimeStampInc(double Value) override;
    HRESULT get_TmbCounterBits(std::int32_t* pValue) override;
    HRESULT put_TmbCounterBits(std::int32_t Value) override;
    HRESULT get_Reference(enumRefType Type, double* pValue) override;
    HRESULT put_Reference(enumRefType Type, double Value) override;
    HRESULT get_RefMethod(CalculateRefMethod* pMethod) override;
    HRESULT put_RefMethod(CalculateRefMethod Method) override;
    HRESULT get_SampleRate(std::int64_t* pRate) override;
    HRESULT put_SampleRate(std::int64_t Rate) override;
    HRESULT get_SampleOffset(std::int32_t* pValue) override;
    HRESULT put_SampleOffset(std::int32_t Value) override;
    HRESULT get_SkipCount(std::int32_t* pValue) override;
    HRESULT put_SkipCount(std::int32_t Value) override;
    HRESULT get_ExtClock(std::int32_t* pValue) override;
    HRESULT put_ExtClock(std::int32_t Value) override;

    HRESULT CopyForMeasuring(IVornBuffer* Target, StopCheck Stop, void* StopContext) override;

    // For the global object's CreateBuffer, on a new buffer: record 0 of one record over
    // [start, finish] with size samples of type, full scale [min, max] and the name, with its
    // sample memory committed. E_OUTOFMEMORY without memory, E_INVALIDARG for a size the storage
    // refuses.
    HRESULT Initialise(double start, double finish, double min, double max, dataType type, std::int32_t size,
                       BSTR name);

    // What rendering and the signal file read directly (the caller holds the buffer's lock).
    bool backgroundFlag() const { return background_ != 0; }
    void* sampleMemory() const { return memory_; }
    std::int64_t sampleBytes() const { return bytes_; }
    std::int64_t recordStride() const;
    // Resolution as an integer, as the sample conversion takes it.
    std::int32_t resolution() const;
    double unitsFactor() const { return unitsFactor_; }

    // For the ranges and what is built on them.
    std::shared_ptr<zt::win::CriticalSection> ObjectLock() override { return lock_; }
    void CommittedSamples(const void** pBase, std::int64_t* pBytes) override;

private:
    // What the ranges and measurements read of a buffer besides its samples, its shape and its
    // time stamps: what a copy for measuring takes over.
    struct MeasuredAttributes {
        double start = 0.0, finish = 0.0, min = 0.0, max = 0.0, scale = 0.0, resolution = 0.0;
        std::int32_t polarity = 0, sampleBits = 0, currentRecord = 0;
        double references[3] = {};
        CalculateRefMethod refMethod = crmHistogram;
        std::optional<std::u16string> units;
        double unitsFactor = 0.0;
        std::uint32_t impedCoupling = 0, dateTime = 0, trigConfig = 0;
        std::int32_t tmb = 0, tmbCounterBits = 0;
        std::uint32_t tmbEventCount = 0;
        double timeStampInc = 0.0;
        std::int64_t sampleRate = 0;
        std::int32_t sampleOffset = 0, skipCount = 0, extClock = 0;
        bool operator==(const MeasuredAttributes&) const = default;
    };
    template <class Attributes, class Buffer, class F>
    static void eachAttribute(Attributes& a, Buffer& b, F f);
    MeasuredAttributes measuredAttributes() const;
    void takeAttributes(const MeasuredAttributes& a);
    // Makes the time-stamp block a copy of `bytes` bytes at `from` (none for null); false when its
    // memory cannot be had.
    bool takeTimeStamps(const void* from, std::uint32_t bytes);
    // Gives the range collection one range per window, under the window's cookie, and no other.
    struct MirroredWindow {
        std::intptr_t cookie = 0;
        double start = 0.0, finish = 0.0;
    };
    HRESULT mirrorRanges(const std::vector<MirroredWindow>& windows);

    // Applies a new storage shape: commits, keeps or replaces the sample memory and stores the
    // counters. A refused shape or a failed release changes nothing.
    HRESULT applyStorage(dataType type, std::int32_t records, std::int64_t size, std::int16_t multiSampleCount);

    // Dispatch carries device contexts and record addresses as 64-bit integers.
    HRESULT dispDraw(std::int64_t dc, std::int32_t x, std::int32_t y, std::int32_t Width, std::int32_t Height);
    HRESULT dispGetBufferDescFromHeader(BSTR FileName, std::int64_t desc);

    // The object lock; see IVornBufferInternal.
    std::shared_ptr<zt::win::CriticalSection> lock_ = std::make_shared<zt::win::CriticalSection>();
    ComPtr<IRanges> ranges_;
    double references_[3] = {0.1, 0.5, 0.9};
    CalculateRefMethod refMethod_ = crmHistogram;
    std::atomic<std::int32_t> dataId_;
    std::uint32_t color_;
    std::uint8_t background_ = 0;
    zt::com::Bstr name_;
    zt::com::Bstr comment_;
    std::atomic<std::int32_t> records_ = 1;
    // Displays and measurements read the shape and extents on the user-interface thread while a
    // worker reshapes and refills the buffer.
    std::atomic<double> start_ = 0.0;
    std::atomic<double> finish_ = 0.0;
    std::atomic<std::int64_t> size_ = 0;
    std::atomic<double> min_ = 0.0;
    std::atomic<double> max_ = 0.0;
    double scale_ = 1.0;
    double resolution_ = 1024.0;
    std::uint32_t impedCoupling_ = 0;
    std::uint32_t dateTime_ = 0;
    std::uint32_t trigConfig_ = 0xE8002;
    std::int32_t sampleBits_ = 12;
    void* memory_ = nullptr;
    std::int64_t bytes_ = 0;
    std::int64_t reserved_ = 0;
    std::atomic<dataType> type_ = static_cast<dataType>(0);
    std::atomic<std::int16_t> multiSampleCount_ = 1;
    std::int32_t tmb_ = 0;
    std::uint32_t tmbEventCount_ = 1;
    void* tsMemory_ = nullptr;
    std::uint32_t tsBytes_ = 0;
    double timeStampInc_ = 0.0;
    std::int32_t tmbCounterBits_ = 0;
    std::int64_t sampleRate_ = 0;
    std::int32_t sampleOffset_ = 0;
    std::int32_t skipCount_ = 0;
    std::int32_t extClock_ = 0;
    // Kept by GetPicture and made again when a picture of another size is asked for; the pictures
    // handed out share it.
    zt::gdi::Bitmap picture_;
    std::int32_t currentRecord_ = 0;
    zt::com::Bstr units_;
    double unitsFactor_ = 1.0;
    std::int32_t polarity_ = 1;
    std::int32_t saveWfpFile_ = 0;
    std::int32_t saveOnlyWfpFile_ = 0;
    zt::com::Bstr filePath_;

    // On a copy for measuring: the buffer and data its samples are a whole copy of; none while they
    // are not (never copied, or the last copy was stopped).
    struct CopiedData {
        const CVornBuffer* source = nullptr;
        std::int32_t dataId = 0;
        dataType type = static_cast<dataType>(0);
        std::int32_t records = 0;
        std::int64_t size = 0;
        std::int16_t multiSampleCount = 0;
        bool operator==(const CopiedData&) const = default;
    };
    std::optional<CopiedData> copiedFrom_;
};

// Creation by class identifier (the class factory's CreateInstance).
HRESULT createVornBuffer(REFIID riid, void** ppv);

} // namespace zt::datrell
