#include "engine/ZTFFTBuffer.h"

#include "com/apartment.h"
#include "com/create.h"

using zt::win::INFINITE;

ComPtr<IFourvex> ZTFFTBuffer::CreateSpectrumObject()
{
    ComPtr<IFourvex> spectrum;
    if (FAILED(CoCreateInstance(CLSID_Fourvex, nullptr, CLSCTX_ALL, IID_IFourvex, spectrum.putVoid())))
        return nullptr;
    return spectrum;
}

ZTFFTBuffer::ZTFFTBuffer(IZTSpectrumView* view, const SpectrumFactory& factory) : m_view(view)
{
    // Not the pending first cycle of other derived buffers: a trace restored into a view that is
    // never painted (and a setting restored onto it) must not cost a spectrum, which at the
    // largest size takes the worker a good part of a second.
    m_request.reset();
    if (factory)
        m_spectrum = factory();
    if (m_spectrum && m_data)
        m_spectrum->put_ResBuffer(m_data.get());
}

ZTFFTBuffer::~ZTFFTBuffer()
{
    StopThread();
    m_spectrum = nullptr;
}

// ---- source ------------------------------------------------------------------------------------

void ZTFFTBuffer::SetSource(IDirectZentravBuffer* source)
{
    StopThread();
    // A worker that outlived StopThread's bounds must be gone before the source changes under it
    // and before a second worker starts.
    WaitForWorkerEnd();

    m_quit.reset();
    if (!Lock(kLockExclusive, INFINITE))
        return; // another thread stopped the buffer meanwhile: it stays without a worker
    if (IDirectVornBuffer* old = GetFirstSource())
        RemoveSource(old);
    m_source.store(source);
    if (source) {
        AddSource(source);
        if (m_spectrum && source->GetDataObject())
            m_spectrum->put_Buffer(source->GetDataObject());
        MarkEdited();
    }
    Unlock(kLockExclusive);
    if (source)
        StartWorker();
}

IDirectZentravBuffer* ZTFFTBuffer::GetSource() const { return m_source.load(); }

// ---- settings ----------------------------------------------------------------------------------
// The analysis object serialises its puts against a running calculation; the never-published flag
// makes the next request compute again even when the source has not moved. Only the GUI thread puts.

void ZTFFTBuffer::MarkEdited()
{
    m_edits.fetch_add(1);
    m_neverPublished.store(true);
}

ZTFFTBuffer::Settings ZTFFTBuffer::CurrentSettings() const
{
    return {GetWindowType(), GetSize(), GetOffset(), GetFFTType(), GetAverageCount(), GetAverageRunning()};
}

bool ZTFFTBuffer::Put(const std::function<void()>& put)
{
    if (!m_spectrum)
        return false;
    // The object clamps what it is given (and a change of averaging mode clamps the size and the
    // count again): only a setting that comes out different asks for another result, so a restore
    // of stored values the spectrum already has, or of values beyond its limits, computes nothing.
    const Settings before = CurrentSettings();
    put();
    if (CurrentSettings() == before)
        return false;
    MarkEdited();
    return true;
}

bool ZTFFTBuffer::SetWindowType(FFTWindowType type)
{
    return Put([&] { m_spectrum->put_WindowType(type); });
}

bool ZTFFTBuffer::SetSize(int64_t size)
{
    return Put([&] { m_spectrum->put_Size(size); });
}

bool ZTFFTBuffer::SetOffset(int64_t offset)
{
    return Put([&] { m_spectrum->put_Offset(offset); });
}

bool ZTFFTBuffer::SetFFTType(FFTType type)
{
    return Put([&] { m_spectrum->put_Type(type); });
}

bool ZTFFTBuffer::SetAverageCount(int32_t count)
{
    return Put([&] { m_spectrum->put_AverageCount(count); });
}

bool ZTFFTBuffer::SetAverageRunning(int32_t running)
{
    return Put([&] { m_spectrum->put_AverageRunning(running); });
}

FFTWindowType ZTFFTBuffer::GetWindowType() const
{
    FFTWindowType v = fft_Rect;
    if (m_spectrum)
        m_spectrum->get_WindowType(&v);
    return v;
}

int64_t ZTFFTBuffer::GetSize() const
{
    int64_t v = 0;
    if (m_spectrum)
        m_spectrum->get_Size(&v);
    return v;
}

int64_t ZTFFTBuffer::GetOffset() const
{
    int64_t v = 0;
    if (m_spectrum)
        m_spectrum->get_Offset(&v);
    return v;
}

FFTType ZTFFTBuffer::GetFFTType() const
{
    FFTType v = fft_dBfs;
    if (m_spectrum)
        m_spectrum->get_Type(&v);
    return v;
}

int32_t ZTFFTBuffer::GetAverageCount() const
{
    int32_t v = 1;
    if (m_spectrum)
        m_spectrum->get_AverageCount(&v);
    return v;
}

int32_t ZTFFTBuffer::GetAverageRunning() const
{
    int32_t v = 0;
    if (m_spectrum)
        m_spectrum->get_AverageRunning(&v);
    return v;
}

int32_t ZTFFTBuffer::GetMinSize() const
{
    int32_t v = kInitialMinSize;
    if (m_spectrum)
        m_spectrum->get_MinSize(&v);
    return v;
}

int64_t ZTFFTBuffer::GetMaxSize() const
{
    int64_t v = kInitialMaxSize;
    if (m_spectrum)
        m_spectrum->get_MaxSize(&v);
    return v;
}

int32_t ZTFFTBuffer::GetMaxAverageCount() const
{
    int32_t v = kInitialMaxAvgCount;
    if (m_spectrum)
        m_spectrum->get_MaxAvgCount(&v);
    return v;
}

bool ZTFFTBuffer::RequestIfEdited()
{
    const uint64_t edits = m_edits.load();
    if (m_askedEdit.exchange(edits) == edits)
        return false;
    SignalUpdate();
    return true;
}

bool ZTFFTBuffer::WaitAskAnswered(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> guard(m_answerLock);
    return m_answered.wait_until(guard, until, [this] { return IsAskAnswered(); });
}

void ZTFFTBuffer::Answer(uint64_t edit)
{
    {
        std::lock_guard<std::mutex> guard(m_answerLock);
        m_answeredEdit.store(edit);
    }
    m_answered.notify_all();
}

// ---- result ------------------------------------------------------------------------------------

ComPtr<IStream> ZTFFTBuffer::MarshalDataBuffer()
{
    if (!m_data || !Lock(kLockShared, INFINITE))
        return nullptr;
    IStream* stream = nullptr;
    const HRESULT hr = CoMarshalInterThreadInterfaceInStream(IID_IVornBuffer, m_data.get(), &stream);
    Unlock(kLockShared);
    if (FAILED(hr))
        return nullptr;
    return ComPtr<IStream>::adopt(stream);
}

bool ZTFFTBuffer::OnThreadStart() { return EnterApartment(COINIT_APARTMENTTHREADED); }

bool ZTFFTBuffer::Compute()
{
    // The settings this result is made with: an edit from now on asks for another one.
    m_computedEdit = m_edits.load();
    bool ok = false;
    if (!m_spectrum) {
        // Nothing can ever be computed: end the worker at its next look at quit.
        m_quit.set();
    } else if (Lock(kLockExclusive, INFINITE)) {
        IDirectVornBuffer* source = GetFirstSource();
        if (source && LockSourceShared(source, nullptr)) {
            // S_FALSE (a block average still gathering) is a success: the result is published as is.
            ok = SUCCEEDED(m_spectrum->Calculate());
            source->Unlock(kLockShared);
        }
        Unlock(kLockExclusive);
    }
    // A result is answered by its publish.
    if (!ok)
        Answer(m_computedEdit);
    return ok;
}

bool ZTFFTBuffer::Publish()
{
    if (m_view && m_view->IsAlive())
        m_view->OnTraceBufferUpdated(GetSource());
    FinishPublish();
    // A setting changed while the result was computed: FinishPublish cleared the flag that edit
    // set, and the next request would find nothing to compute (a source that does not move never
    // answers it), so the request would wait for good.
    if (m_computedEdit != m_edits.load())
        m_neverPublished.store(true);
    Answer(m_computedEdit);
    return true;
}
