/*
 * Drives a spectrum buffer that computes from one source buffer. Each setter remembers the
 * requested value, hands it to the buffer, which may clamp it, and invalidates the channel bar;
 * the getters read the buffer, so they can differ from the remembered request. Channel name,
 * colour and availability are looked up through the source at each call. Showing, hiding or
 * replacing a board-fed source is reported to the system.
 */
#include "views/CAxTrace.h"

#include "model/ZTChannel.h"
#include "model/ZTSystem.h"
#include "views/ZTAxView.h"

CAxTrace::CAxTrace(ZTAxView* view, IDirectZentravBuffer* source, int64_t pointCount, int64_t offset, int32_t fftType,
                   int32_t windowType, int32_t averageCount, int32_t averageRunning)
    : m_buffer(IDirectVornBuffer::Create<ZTFFTBuffer>(static_cast<IZTSpectrumView*>(view))), m_view(view),
      m_windowType(windowType), m_fftType(fftType), m_pointCount(pointCount), m_offset(offset)
{
    // Without a source the buffer keeps the settings it was made with; size, offset, window and
    // type are only remembered in the fields.
    if (!source)
        return;
    SetSource(source);
    ApplySettings(pointCount, offset, fftType, windowType, averageCount, averageRunning);
}

bool CAxTrace::ApplySettings(int64_t pointCount, int64_t offset, int32_t fftType, int32_t windowType,
                             int32_t averageCount, int32_t averageRunning)
{
    // The averaging mode first: it sets the limits the size and the count are clamped to, and a
    // size given under the other mode's limits would stay clamped to them.
    bool changed = m_buffer->SetAverageRunning(averageRunning);
    // Joined with |= and not ||, so that each setter runs even after an earlier one has reported a
    // change.
    changed |= SetNumPoint(pointCount);
    changed |= SetOffset(offset);
    changed |= SetWindowType(windowType);
    changed |= SetFFTType(fftType);
    changed |= m_buffer->SetAverageCount(averageCount);
    return changed;
}

CAxTrace::~CAxTrace()
{
    ZTAxGetViewBars().RemoveWatchBuffer(m_buffer.get());
    // Goes through SetSource and not straight to the buffer, so that a visible board-fed trace is
    // signed off with the system.
    SetSource(nullptr);
    m_bar.reset();
    // The worker holds its own reference while it runs; stopped here, it lets go at its end.
    m_buffer->StopThread();
    m_buffer.reset();
}

IDirectZentravBuffer* CAxTrace::GetSource() const { return m_buffer ? m_buffer->GetSource() : nullptr; }

ZTChannel* CAxTrace::GetSourceChannel() const
{
    IDirectZentravBuffer* source = GetSource();
    return source ? source->GetChannel(false) : nullptr;
}

int32_t CAxTrace::GetSourceImageCode() const
{
    ZTChannel* c = GetSourceChannel();
    return c ? c->GetObjectKind() : 0;
}

std::string CAxTrace::GetChannelName() const
{
    ZTChannel* c = GetSourceChannel();
    return c ? c->GetName() : std::string();
}

uint32_t CAxTrace::GetColor() const
{
    ZTChannel* c = GetSourceChannel();
    return c ? c->GetColor() : 0;
}

bool CAxTrace::IsSourceAvailable() const
{
    ZTChannel* c = GetSourceChannel();
    return c && c->IsActive();
}

bool CAxTrace::IsShown() const { return IsSourceAvailable() && m_visible.load() != 0; }

void CAxTrace::SetVisible(bool visible, bool redraw)
{
    const int32_t flag = visible ? 1 : 0;
    // Only a real change is reported; showing a shown trace again would otherwise announce it to
    // the system twice.
    if (flag != m_visible.load()) {
        m_visible.store(flag);
        ZTChannel* c = GetSourceChannel();
        if (c && c->IsBoardFed())
            if (ZTSystem* system = m_view ? m_view->GetSystem() : nullptr)
                system->SetHardwareTraceShown(visible);
    }
    if (redraw && m_view)
        m_view->RedrawNow();
}

int32_t CAxTrace::GetFFTType() const { return m_buffer->GetFFTType(); }
int32_t CAxTrace::GetWindowType() const { return m_buffer->GetWindowType(); }
int64_t CAxTrace::GetNumPoint() const { return m_buffer->GetSize(); }
int64_t CAxTrace::GetOffset() const { return m_buffer->GetOffset(); }

bool CAxTrace::SetFFTType(int32_t type)
{
    m_fftType = type;
    const bool changed = m_buffer->SetFFTType(static_cast<FFTType>(type));
    InvalidateBar();
    return changed;
}

bool CAxTrace::SetWindowType(int32_t type)
{
    m_windowType = type;
    const bool changed = m_buffer->SetWindowType(static_cast<FFTWindowType>(type));
    InvalidateBar();
    return changed;
}

bool CAxTrace::SetNumPoint(int64_t count)
{
    m_pointCount = count;
    const bool changed = m_buffer->SetSize(count);
    InvalidateBar();
    return changed;
}

bool CAxTrace::SetOffset(int64_t offset)
{
    m_offset = offset;
    const bool changed = m_buffer->SetOffset(offset);
    InvalidateBar();
    return changed;
}

bool CAxTrace::HasData() const { return m_buffer->IsDataValid(); }

IZTAxTracePage* CAxTrace::GetFFTTracePrprtDlg() const { return m_bar ? m_bar->GetTracePage() : nullptr; }

// The old source is signed off before the swap, because GetSourceChannel finds it through the
// buffer; the new one is announced after it. Swapping one board-fed source for another on a
// visible trace sends false and then true, which balance out. A hidden trace sends neither.
void CAxTrace::SetSource(IDirectZentravBuffer* source)
{
    ZTSystem* system = m_view ? m_view->GetSystem() : nullptr;
    if (ZTChannel* old = GetSourceChannel(); old && old->IsBoardFed() && m_visible.load() && system)
        system->SetHardwareTraceShown(false);
    m_buffer->SetSource(source);
    ZTChannel* now = source ? source->GetChannel(false) : nullptr;
    if (now && now->IsBoardFed() && m_visible.load() && system)
        system->SetHardwareTraceShown(true);
}

// Compares the buffer's real size with the remembered one. If 5000 had been requested and the
// buffer settled on 4096, the first call stores 4096 and answers true, the next answers false.
bool CAxTrace::PointCountChanged()
{
    const int64_t size = m_buffer->GetSize();
    if (size == m_pointCount)
        return false;
    m_pointCount = size;
    return true;
}

// The first call has nothing to compare with, so it only records the axis and answers false. Axes
// of 0 to 50, 0 to 50 and 0 to 100 answer false, false and true.
bool CAxTrace::AxisChanged(double start, double finish)
{
    const bool changed = m_fed && (start != m_fedStart || finish != m_fedFinish);
    m_fed = true;
    m_fedStart = start;
    m_fedFinish = finish;
    return changed;
}

void CAxTrace::InvalidateBar()
{
    // The bar is attached later through SetPrprtBar, so settings applied during construction find
    // none.
    if (m_bar)
        m_bar->Invalidate();
}
