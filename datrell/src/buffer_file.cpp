// Reading and writing a buffer as a signal file. The codec does the work on its own copies; the
// buffer takes the result over only when everything succeeded, so a failure changes nothing.
#include "buffer.h"
#include "pages.h"
#include "sigfile.h"
#include "wfpwriter.h"
#include "win/pages.h"

#include <string>

namespace zt::datrell {

namespace {

sig::Pages bufferPages()
{
    return {pageMemory().commit, pageMemory().release, &zt::win::prefaultPages};
}

std::unique_ptr<sig::FileSource> openSignalFile(BSTR fileName)
{
    std::optional<std::string> path = zt::com::pathFromBstr(fileName);
    if (!path || path->empty())
        return nullptr;
    return sig::FileSource::open(*path);
}

} // namespace

HRESULT CVornBuffer::Load(BSTR FileName, std::int32_t lStartRecord, std::int32_t lRecords, std::int32_t lPre,
                          std::int32_t lPost)
{
    std::unique_ptr<sig::FileSource> src = openSignalFile(FileName);
    if (!src)
        return E_FAIL;
    sig::Loaded loaded;
    HRESULT hr = sig::load(*src, {lStartRecord, lRecords, lPre, lPost}, bufferPages(), loaded);
    if (FAILED(hr))
        return hr;
    // The old samples go only now; a block that cannot be released keeps the buffer as it was.
    if (memory_ && !pageMemory().release(memory_)) {
        pageMemory().release(loaded.memory);
        return E_OUTOFMEMORY;
    }
    const sig::Description& d = loaded.plan.desc;
    memory_ = loaded.memory;
    bytes_ = reserved_ = loaded.bytes;
    type_ = dtInt32;
    multiSampleCount_ = 1;
    records_ = d.records;
    size_ = d.size;
    if (currentRecord_ >= records_)
        currentRecord_ = records_ - 1;
    start_ = d.start;
    finish_ = d.finish;
    min_ = d.min;
    max_ = d.max;
    scale_ = d.scale;
    polarity_ = d.resolution < 0 ? 0 : 1;
    resolution_ = d.resolution < 0 ? -static_cast<double>(d.resolution) : d.resolution;
    impedCoupling_ = d.impedCoupling;
    dateTime_ = d.dateTime;
    sampleBits_ = d.sampleBits;
    // A file without a sample offset leaves the channel's own in place.
    if (d.sampleOffset != 0)
        sampleOffset_ = d.sampleOffset;
    name_ = zt::com::bstrFromLatin1(d.name);
    comment_ = zt::com::bstrFromLatin1(d.comment);
    units_ = zt::com::bstrFromLatin1(d.units);
    unitsFactor_ = d.unitsFactor;
    // Counting on keeps the key of every cached measurement unique, also for two loads in one tick.
    dataId_.fetch_add(1, std::memory_order_relaxed);
    filePath_ = zt::com::Bstr::copyOf(FileName);
    return S_OK;
}

HRESULT CVornBuffer::SaveAs(BSTR FileName)
{
    HRESULT parameters = S_OK;
    if (saveWfpFile_) {
        parameters = writeWaveformParameterFile(*this, FileName);
        if (saveOnlyWfpFile_)
            return parameters;
    }
    std::optional<std::string> path = zt::com::pathFromBstr(FileName);
    if (!path || path->empty())
        return E_FAIL;

    sig::SaveSource s;
    s.name = zt::com::bstrToLatin1(name_.get());
    s.comment = zt::com::bstrToLatin1(comment_.get());
    s.units = zt::com::bstrToLatin1(units_.get());
    s.unitsFactor = unitsFactor_;
    s.type = type_;
    s.records = records_;
    s.start = start_;
    s.finish = finish_;
    s.size = size_;
    s.min = min_;
    s.max = max_;
    s.scale = scale_;
    s.resolution = resolution();
    s.polarity = polarity_;
    s.impedCoupling = impedCoupling_;
    s.dateTime = dateTime_;
    s.trigConfig = trigConfig_;
    s.sampleBits = sampleBits_;
    s.sampleRate = sampleRate_;
    s.multiSampleCount = multiSampleCount_;
    s.sampleOffset = sampleOffset_;
    s.samples = memory_;
    s.sampleBytes = memory_ ? bytes_ : 0;
    HRESULT hr = sig::writeFile(sig::signalFileName(*path), s);
    return FAILED(hr) ? hr : parameters;
}

HRESULT CVornBuffer::Save()
{
    if (name_.length() == 0)
        return E_FAIL;
    return SaveAs(name_.get());
}

HRESULT CVornBuffer::GetBufferDescFromHeader(BSTR FileName, BufferDesc* pDesc)
{
    std::unique_ptr<sig::FileSource> src = openSignalFile(FileName);
    if (!src)
        return E_FAIL;
    sig::ReadPlan plan;
    HRESULT hr = sig::readHeader(*src, {}, plan);
    if (FAILED(hr))
        return hr;
    const sig::Description& d = plan.desc;
    // The buffer's own resolution is kept as a magnitude, so its codes fall as the value rises.
    polarity_ = 1;
    units_ = zt::com::bstrFromLatin1(d.units);
    unitsFactor_ = d.unitsFactor;
    if (pDesc) {
        pDesc->color = 0;
        pDesc->name = zt::com::bstrFromLatin1(d.name);
        pDesc->comment = zt::com::bstrFromLatin1(d.comment);
        pDesc->records = d.records;
        pDesc->start = d.start;
        pDesc->finish = d.finish;
        pDesc->size = d.size;
        pDesc->min = d.min;
        pDesc->max = d.max;
        pDesc->scale = d.scale;
        pDesc->resolution = d.resolution;
        pDesc->impedCoupling = d.impedCoupling;
        pDesc->dateTime = d.dateTime;
        pDesc->trigConfig = 0;
        pDesc->sampleBits = d.sampleBits;
        pDesc->sampleBytes = 0;
        pDesc->sampleMemory = nullptr;
        pDesc->dataType = dtInt32;
        pDesc->multiSampleCount = 1;
    }
    return S_OK;
}

} // namespace zt::datrell
